// The two models of the demo car, the high-detail one of the player's car and the light one of the computer's
// cars, driven through the same manoeuvres on flat ground by the same drivers: a launch to 100 km/h, a
// standing start to 200 km/h, braking from 300 km/h to 100 km/h, and the fastest steady speed on circles of
// 50 m and 200 m. A race is fair only when they agree: a computer's car must grip neither more nor less than
// the player's car can. The AI's own estimate of a corner's speed is checked against what its model really
// takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "../hd/hd_fixture.h"
#include "../light/light_fixture.h"
#include "physics/hd/hdvehicle.h"
#include "physics/light/light_model.h"

namespace model_agreement_test {

namespace {

constexpr double kG = 9.81;
constexpr double kKmh = 1.0 / 3.6;

// What the drivers see of a car: its position on the ground plane (m), its forward direction (unit, x and z),
// its forward speed (m/s), and the slip ratios of its driven (rear) wheels and of its most braked wheel.
struct CarView {
    double x = 0.0;
    double z = 0.0;
    double forwardX = 0.0;
    double forwardZ = -1.0;
    double speed = 0.0;
    double driveSlip = 0.0;
    double brakeSlip = 0.0;
};

// The pedals and steering (units of the steering lock, positive to the right) for the next step.
struct Pedals {
    double throttle = 0.0;
    double brake = 0.0;
    double steering = 0.0;
};

double SlipRatio(double surfaceSpeed, double speed) {
    return (surfaceSpeed - speed) / std::max(std::fabs(speed), 1.0);
}

// A model as the drivers drive it. Its gearbox shifts up by itself at the model's own shift point unless a
// gear is held.
class DrivenCar {
public:
    virtual ~DrivenCar() = default;
    virtual double StepLength() const = 0;
    virtual void Step(const Pedals& pedals) = 0;
    virtual CarView View() const = 0;
    // The slip ratio at which the model's tyres give most force along the road.
    virtual double PeakSlip() const = 0;
    // Rolling straight ahead at speed (m/s), in neutral or in the gear that suits the speed.
    virtual void SetMoving(double speed, bool neutral) = 0;
    // From now on in the lowest gear that reaches the speed (m/s) below its shift point; no more shifts.
    virtual void HoldGearFor(double speed) = 0;
    // At rest in neutral, ready to leave as the model's drivers start.
    virtual void StartFromRest() = 0;
};

class LightCar : public DrivenCar {
public:
    LightCar(const VehicleParams& params, const VehicleSetup& setup, const LightSetupInputs& inputs,
             const HatTree& ground)
        : ground_(ground) {
        car_.SetPace({params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold)}, 0.0f);
        LightSetupResult result;
        car_.SetUpLightModel(params, setup, inputs, result);
        car_.BuildGripTables(false, LightGripUsage());
        car_.position[1] = car_.wheels[0].radius - car_.wheels[0].restHeight;
        for (int i = 0; i < 40; ++i) {
            Tick();
        }
        car_.engineSpeed = car_.idleSpeed;
    }
    double StepLength() const override { return light_test::kTick; }
    void Step(const Pedals& pedals) override {
        if (held_ == 0 && car_.shiftTimer <= 0.0f && car_.gear >= 1 && car_.gear < car_.forwardGears &&
            car_.engineSpeed >= car_.upshiftSpeed) {
            car_.ShiftGear(car_.gear + 1);
        }
        car_.throttle = static_cast<float>(pedals.throttle);
        car_.brake = static_cast<float>(pedals.brake);
        car_.steering = static_cast<float>(pedals.steering);
        Tick();
    }
    CarView View() const override {
        CarView v;
        v.x = car_.position[0];
        v.z = car_.position[2];
        v.forwardX = -car_.orientation.m[0][2];
        v.forwardZ = -car_.orientation.m[2][2];
        v.speed = -car_.localVelocity[2];
        const auto surface = [&](int i) { return -car_.wheels[i].spinRate * car_.wheels[i].radius; };
        v.driveSlip = (SlipRatio(surface(2), v.speed) + SlipRatio(surface(3), v.speed)) * 0.5;
        for (int i = 0; i < 4; ++i) {
            v.brakeSlip = std::min(v.brakeSlip, SlipRatio(surface(i), v.speed));
        }
        return v;
    }
    double PeakSlip() const override { return 1.0 / car_.wheels[2].slipStiffness; }
    void SetMoving(double speed, bool neutral) override {
        car_.velocity[2] = car_.localVelocity[2] = static_cast<float>(-speed);
        for (LightWheel& w : car_.wheels) {
            w.spinRate = static_cast<float>(-speed) / w.radius;
        }
        Engage(neutral ? 0 : GearFor(speed * 1.1));
    }
    void HoldGearFor(double speed) override {
        held_ = GearFor(speed);
        Engage(held_);
    }
    // First gear from neutral arms the launch.
    void StartFromRest() override {
        SetMoving(0.0, true);
        car_.ShiftGear(1);
    }

    LightModel car_;

private:
    int GearFor(double speed) const {
        const float wheel = static_cast<float>(speed) / car_.wheels[2].radius;
        int gear = 1;
        while (gear < car_.forwardGears && wheel * car_.gearRatios[gear] > car_.upshiftSpeed) {
            ++gear;
        }
        return gear;
    }
    void Engage(int gear) {
        car_.ShiftGear(0);
        car_.gear = car_.requestedGear = gear;
        car_.engineSpeed = gear == 0
                               ? car_.idleSpeed
                               : std::max(car_.idleSpeed, -car_.wheels[2].spinRate * car_.gearRatios[gear]);
    }
    void Tick() {
        t_ += light_test::kTick;
        car_.StepLightModel(t_, &ground_);
    }
    const HatTree& ground_;
    float t_ = 0.0f;
    int held_ = 0;
};

class HDCar : public DrivenCar {
public:
    HDCar(HDVehicle& car, const HatTree& ground) : car_(car) {
        context_.ground = &ground;
        Aids(3); // the automatic gearbox, with its automatic clutch
        car_.SetPose(Vec3d(0.0, 0.285, 0.0), Vec3d());
        car_.StopMotion();
        car_.StartEngine(true);
        car_.clutchSpeed = car_.engineSpeed;
        context_.driver.brake = 1.0f;
        for (int i = 0; i < 60; ++i) {
            Tick();
        }
        context_.driver = HDDriverInputs();
        // Brakes at their working temperature, as after the first laps of a race (the light model's brakes
        // do not fade).
        for (HDWheel& w : car_.wheels) {
            w.brakeTemperature = w.brakeOptimumTemperature;
        }
    }
    double StepLength() const override { return car_.stepLength; }
    // Launch control: armed in neutral with the button held and the throttle open, then the button let go.
    void StartFromRest() override {
        SetMoving(0.0, true);
        context_.driver.launchControl = true;
        context_.driver.throttle = 1.0f;
        for (int i = 0; i < 100; ++i) {
            Tick();
        }
        context_.driver.launchControl = false;
        neutral_ = false;
    }
    void Step(const Pedals& pedals) override {
        HDDriverInputs& in = context_.driver;
        in.throttle = static_cast<float>(pedals.throttle);
        in.brake = static_cast<float>(pedals.brake);
        in.steering = static_cast<float>(pedals.steering);
        in.gearRequest = neutral_ ? 0 : (held_ != 0 ? held_ : -2);
        Tick();
    }
    CarView View() const override {
        CarView v;
        const Vec3d forward = car_.chassis->orientation.Column(2) * -1.0;
        const double h = std::hypot(forward.x, forward.z);
        v.x = car_.chassis->position.x;
        v.z = car_.chassis->position.z;
        v.forwardX = forward.x / h;
        v.forwardZ = forward.z / h;
        v.speed = car_.chassis->velocity.Dot(forward);
        const auto surface = [&](int i) { return -car_.wheels[i].spinRate * RollingRadius(i); };
        v.driveSlip = (SlipRatio(surface(2), v.speed) + SlipRatio(surface(3), v.speed)) * 0.5;
        for (int i = 0; i < 4; ++i) {
            v.brakeSlip = std::min(v.brakeSlip, SlipRatio(surface(i), v.speed));
        }
        return v;
    }
    // The middle of the tyre file's longitudinal peak slips at the loads of these manoeuvres.
    double PeakSlip() const override { return 0.09; }
    void SetMoving(double speed, bool neutral) override {
        neutral_ = neutral;
        car_.holdMode = 0;
        const Vec3d velocity = car_.chassis->orientation.Column(2) * -speed;
        for (int i = 0; i < car_.model.BodyCount(); ++i) {
            car_.model.Body(i).velocity = velocity;
        }
        for (int i = 0; i < HDVehicle::kWheelCount; ++i) {
            car_.wheels[i].spinRate = -speed / RollingRadius(i);
        }
        Engage(neutral ? 0 : GearFor(speed * 1.1));
        car_.SeatWheelBodies();
    }
    void HoldGearFor(double speed) override {
        Aids(0);
        held_ = GearFor(speed);
        Engage(held_);
    }

private:
    double RollingRadius(int i) const { return car_.wheels[i].radius - car_.wheels[i].deflection * 0.5; }
    int GearFor(double speed) const {
        const double wheel = speed / RollingRadius(2);
        int gear = 1;
        while (gear < car_.forwardGears && wheel * car_.gearRatio[gear] > car_.upperRevBand) {
            ++gear;
        }
        return gear;
    }
    void Engage(int gear) {
        car_.gear = car_.targetGear = car_.lastDirectGear = gear;
        const double wheel = -(car_.wheels[2].spinRate + car_.wheels[3].spinRate) * 0.5;
        car_.engineSpeed = car_.clutchSpeed =
            gear == 0 ? car_.idleSpeed[0] : std::max(car_.idleSpeed[0], wheel * car_.gearRatio[gear]);
    }
    void Aids(int shiftMode) {
        HDAidSettings aids;
        aids.levels[3] = shiftMode;
        aids.speedSensitiveSteering = 0.0;
        car_.SetupAids(aids);
    }
    void Tick() {
        ++steps_;
        context_.sessionTime = steps_ * car_.stepLength;
        car_.Step(static_cast<float>(context_.sessionTime), context_);
    }
    HDVehicle& car_;
    HDStepContext context_;
    int steps_ = 0;
    bool neutral_ = false;
    int held_ = 0;
};

// From a roll at 10 km/h, the throttle held where the driven tyres are at their peak slip: the time (s) to
// 100 km/h.
double LaunchTime(DrivenCar& car) {
    car.SetMoving(10.0 * kKmh, false);
    const double dt = car.StepLength();
    double throttle = 0.3;
    double t = 0.0;
    for (; t < 10.0 && car.View().speed < 100.0 * kKmh; t += dt) {
        throttle = std::clamp(throttle + dt * 40.0 * (car.PeakSlip() - car.View().driveSlip), 0.0, 1.0);
        car.Step({throttle, 0.0, 0.0});
    }
    return t;
}

// In neutral from 300 km/h, the pedal held where the most braked wheel is at its peak slip: the mean
// deceleration (m/s^2) down to 100 km/h.
double BrakingDecel(DrivenCar& car) {
    car.SetMoving(300.0 * kKmh, true);
    const double dt = car.StepLength();
    double brake = 1.0;
    double t = 0.0;
    for (; t < 10.0 && car.View().speed > 100.0 * kKmh; t += dt) {
        brake = std::clamp(brake + dt * 40.0 * (car.View().brakeSlip + car.PeakSlip()), 0.0, 1.0);
        car.Step({0.0, brake, 0.0});
    }
    return (300.0 - 100.0) * kKmh / t;
}

// Round a circle of the radius (m) to the right in the gear for the top speed (m/s), the speed raised by
// 0.5 m/s every second from the start: the largest lateral acceleration (m/s^2) held within a metre of the
// line before the car leaves it (its grip is used up) or can no longer follow the rising speed (its power
// is).
double CorneringLimit(DrivenCar& car, double radius, double startSpeed, double topSpeed) {
    car.SetMoving(startSpeed, false);
    car.HoldGearFor(topSpeed);
    const CarView start = car.View();
    const double cx = start.x + start.forwardZ * radius;
    const double cz = start.z - start.forwardX * radius;
    const double dt = car.StepLength();
    double integral = 0.0;
    double throttle = 0.5;
    double best = 0.0;
    double offLine = 0.0;
    double behind = 0.0;
    for (double t = 0.0; t < 120.0 && offLine < 1.0 && behind < 5.0; t += dt) {
        const CarView v = car.View();
        const double rx = v.x - cx;
        const double rz = v.z - cz;
        const double r = std::hypot(rx, rz);
        const double error = r - radius;
        // Pure pursuit of a point on the circle ahead (the wheelbase 3.05 m, the lock about 0.3 rad), with
        // the error's integral for what the tyres' slip takes away.
        const double ahead = std::max(8.0, 0.4 * v.speed) / radius;
        const double angle = std::atan2(rz, rx) - ahead;
        const double tx = cx + radius * std::cos(angle) - v.x;
        const double tz = cz + radius * std::sin(angle) - v.z;
        const double d = std::hypot(tx, tz);
        const double sine = (v.forwardZ * tx - v.forwardX * tz) / d;
        integral += error * dt;
        const double steer = std::atan(2.0 * sine / d * 3.05) / 0.3 + 0.02 * integral;
        const double target = startSpeed + 0.5 * t;
        throttle = std::clamp(throttle + dt * 2.0 * (target - v.speed), 0.0, 1.0);
        car.Step({throttle, 0.0, std::clamp(steer, -1.0, 1.0)});
        if (std::fabs(error) < 1.0 && t > 3.0) {
            best = std::max(best, v.speed * v.speed / r);
        }
        offLine = std::fabs(error) > 5.0 ? offLine + dt : 0.0;
        behind = target - v.speed > 3.0 ? behind + dt : 0.0;
    }
    return best;
}

// From a standstill, the throttle held wide open as the computer's drivers and the player's launch control
// do: the times (s) to 100 and to 200 km/h.
struct StandingStart {
    double to100 = 0.0;
    double to200 = 0.0;
};
StandingStart LaunchFromRest(DrivenCar& car) {
    car.StartFromRest();
    const double dt = car.StepLength();
    StandingStart r;
    double t = 0.0;
    for (; t < 20.0 && car.View().speed < 200.0 * kKmh; t += dt) {
        car.Step({1.0, 0.0, 0.0});
        if (r.to100 == 0.0 && car.View().speed >= 100.0 * kKmh) {
            r.to100 = t;
        }
    }
    r.to200 = t;
    return r;
}

class ModelAgreementTest : public hd_test::HDBuildTest {
protected:
    std::unique_ptr<LightCar> Light() {
        VehicleParams params;
        VehicleSetup setup;
        ReadCar(params, setup);
        const TireBrand* brand = tires_.FindBrand(params.tireBrand, true);
        EXPECT_NE(brand, nullptr);
        LightSetupInputs inputs;
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                inputs.wheelCentres[w][i] = static_cast<float>(hd_test::geo::kWheelCentre[w][i]);
            }
        }
        inputs.compound = setup.General(GeneralSetting::TireCompound).index;
        for (int w = 0; w < 4; ++w) {
            inputs.axles[w] = tires_.ChooseAxle(brand, inputs.compound, w).axle;
        }
        inputs.airTemperature = 20.0f;
        return std::make_unique<LightCar>(params, setup, inputs, light_test::FlatGround());
    }
    // The player's car at his default rate of 200 steps a second.
    std::unique_ptr<HDCar> HD() {
        car_.Release(nullptr);
        HDBuildInputs inputs = Inputs();
        inputs.halfRate = 1;
        car_.Build(inputs);
        EXPECT_TRUE(car_.Ready());
        return std::make_unique<HDCar>(car_, light_test::FlatGround());
    }
};

// A standing start at full throttle: the light model's launch from neutral into first gear, as the computer's
// drivers leave the grid, against the player's car with its launch control. A tyre spun past its peak slip
// grips less in both.
TEST_F(ModelAgreementTest, BothModelsLaunchFromAStandstillAlikeWithinTenPerCent) {
    const StandingStart light = LaunchFromRest(*Light());
    const StandingStart hd = LaunchFromRest(*HD());
    EXPECT_NEAR(light.to100 / hd.to100, 1.0, 0.1) << light.to100 << " s against " << hd.to100 << " s to 100";
    EXPECT_NEAR(light.to200 / hd.to200, 1.0, 0.1) << light.to200 << " s against " << hd.to200 << " s to 200";
    EXPECT_LT(hd.to200, 8.0);
}

TEST_F(ModelAgreementTest, BothModelsLaunchBrakeAndCornerAlikeWithinTenPerCent) {
    const double launchLight = LaunchTime(*Light());
    const double launchHD = LaunchTime(*HD());
    EXPECT_NEAR(launchLight / launchHD, 1.0, 0.1) << launchLight << " s against " << launchHD << " s";
    // Traction-limited, as a car of its kind.
    EXPECT_GT(launchHD, 2.0);
    EXPECT_LT(launchHD, 3.5);

    const double brakingLight = BrakingDecel(*Light());
    const double brakingHD = BrakingDecel(*HD());
    EXPECT_NEAR(brakingLight / brakingHD, 1.0, 0.1) << brakingLight / kG << " g against " << brakingHD / kG;
    EXPECT_GT(brakingHD, 2.5 * kG);

    const struct {
        double radius;
        double start;
        double top;
    } circles[] = {{50.0, 25.0, 45.0}, {200.0, 65.0, 95.0}};
    for (const auto& c : circles) {
        const double light = CorneringLimit(*Light(), c.radius, c.start, c.top);
        const double hd = CorneringLimit(*HD(), c.radius, c.start, c.top);
        EXPECT_NEAR(light / hd, 1.0, 0.1) << c.radius << " m: " << light / kG << " g against " << hd / kG;
        EXPECT_GT(hd, 2.0 * kG) << c.radius;
    }
}

// The speed the AI plans for a corner (its speed profile's estimate, with the planning's usage of the grip)
// lies a little below what its light model really holds there, in a slow corner and in a fast one: it
// neither plans corners flat out that its car cannot take nor brakes far too early. (Corners of 160 m and
// more are taken at the car's power limit, flat out.)
TEST_F(ModelAgreementTest, TheAIsPlannedCornerSpeedFollowsWhatItsModelHolds) {
    const float gravity[3] = {0.0f, static_cast<float>(-kG), 0.0f};
    for (const double radius : {50.0, 120.0}) {
        std::unique_ptr<LightCar> car = Light();
        car->car_.BuildGripTables(true, LightGripUsage());
        const double planned =
            car->car_.EstimateCornerSpeed(0.0f, gravity, static_cast<float>(1.0 / radius), 16.0f);
        car->car_.BuildGripTables(false, LightGripUsage());
        const double held = std::sqrt(CorneringLimit(*car, radius, radius * 0.4, radius * 0.6) * radius);
        EXPECT_LT(planned, held) << radius;
        EXPECT_GT(planned, 0.85 * held) << radius;
    }
}

} // namespace

} // namespace model_agreement_test
