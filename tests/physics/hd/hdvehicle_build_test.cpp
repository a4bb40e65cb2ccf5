#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

#include "hd_fixture.h"

namespace hd_test::hdvehicle_build_test {
namespace {

constexpr double kG = 9.81;
constexpr double kDeg = 0.017453292519943295;

Vec3d WorldOf(const RigidBody& body, const Vec3d& local) {
    return body.position + body.orientation * local;
}

// The pushrod of a wheel as built: its two ends in world and its length.
struct Pushrod {
    Vec3d carrierEnd;
    Vec3d chassisEnd;
    double Length() const { return (carrierEnd - chassisEnd).Length(); }
    double Rise() const { return (carrierEnd.y - chassisEnd.y) / Length(); }
};

Pushrod PushrodOf(const HDVehicle& car, int w) {
    const HDWheel& wheel = car.wheels[w];
    const RigidBody& carrier = wheel.spindle != nullptr ? *wheel.spindle : *car.rearAxle;
    return {WorldOf(carrier, wheel.pushrodSpindle), WorldOf(*car.chassis, wheel.pushrodBody)};
}

// Every ball joint's two ends meet and every bar has its rest length: the model starts without strain.
void ExpectConstraintsHold(HDVehicle& car) {
    PhysicsModel& model = car.model;
    for (int i = 0; i < model.JointCount(); ++i) {
        const Joint& joint = model.GetJoint(i);
        const Vec3d a = WorldOf(*joint.posBody, joint.posAnchor->localOffset);
        const Vec3d b = WorldOf(*joint.negBody, joint.negAnchor->localOffset);
        EXPECT_NEAR((a - b).Length(), 0.0, 1e-12) << "joint " << joint.name;
    }
    for (int i = 0; i < model.BarCount(); ++i) {
        const Bar& bar = model.GetBar(i);
        const Vec3d a = WorldOf(*bar.posBody, bar.posAnchor->localOffset);
        const Vec3d b = WorldOf(*bar.negBody, bar.negAnchor->localOffset);
        EXPECT_NEAR((a - b).Length(), bar.posAnchor->length, 1e-12) << "bar " << bar.name;
    }
    for (int i = 0; i < model.HingeCount(); ++i) {
        const Hinge& hinge = model.GetHinge(i);
        const Vec3d a = hinge.posBody->orientation * hinge.posAnchor->axis;
        const Vec3d b = hinge.negBody->orientation * hinge.negAnchor->axis;
        EXPECT_NEAR(a.Cross(b).Length(), 0.0, 1e-12) << "hinge " << hinge.name;
    }
}

using DemoCarBuild = HDBuildTest;

TEST_F(DemoCarBuild, TheCarBuildsWithItsMasses) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    ASSERT_NE(car_.chassis, nullptr);
    ASSERT_NE(car_.fuelTank, nullptr);
    EXPECT_EQ(car_.rearAxle, nullptr);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_NE(wheel.body, nullptr);
        EXPECT_NE(wheel.spindle, nullptr);
    }
    // 600 kg dry, of which the wheels and uprights weigh 82 and the empty tank 1; 90 l of fuel at 0.75 kg/l.
    EXPECT_DOUBLE_EQ(car_.chassis->mass, 517.0);
    EXPECT_DOUBLE_EQ(car_.fuelTank->mass, 68.5);
    EXPECT_DOUBLE_EQ(car_.fuel, 90.0);
    EXPECT_DOUBLE_EQ(car_.fuelCapacity, 150.0);
    EXPECT_DOUBLE_EQ(car_.totalMass, 667.5);
    EXPECT_DOUBLE_EQ(car_.chassis->inverseMass, 1.0 / 517.0);
    EXPECT_DOUBLE_EQ(car_.stepLength, 0.0025);
    EXPECT_EQ(car_.savedOutsideForces.size(), static_cast<size_t>(car_.model.BodyCount()));
    // The engine file's 21 points reach 19,500 rpm: a table to twice that, a row every 32 rad/s.
    EXPECT_EQ(car_.torqueTable.size(), static_cast<size_t>(2 + static_cast<int>(car_.torqueTopSpeed / 32.0)));
    EXPECT_GT(car_.torqueTable[100].fullThrottleGain, 0.0f);
    ExpectConstraintsHold(car_);
}

TEST_F(DemoCarBuild, CornerLoadsCarryTheWholeWeight) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    const double sprung = (car_.chassis->mass + car_.fuelTank->mass) * kG;
    double springs = 0.0;
    double tyres = 0.0;
    for (int w = 0; w < 4; ++w) {
        springs += car_.staticLoad[w];
        tyres += car_.wheels[w].load;
        // Each tyre stands squashed by its load on its own spring rate.
        EXPECT_NEAR(car_.wheels[w].deflection *
                        car_.tires->ChooseAxle(car_.tireBrand, 0, w).SpringRate(130.0 - 5.0 * (w / 2)),
                    car_.wheels[w].load, 1e-6);
    }
    EXPECT_NEAR(springs, sprung, 1e-9);
    EXPECT_NEAR(tyres, car_.totalMass * kG, 1e-9);
    // Symmetric side to side; 55 % of the weight behind the front axle, a little more with the tank behind
    // the centre of gravity.
    EXPECT_NEAR(car_.staticLoad[0], car_.staticLoad[1], 1e-9);
    EXPECT_NEAR(car_.staticLoad[2], car_.staticLoad[3], 1e-9);
    const double rear = (car_.staticLoad[2] + car_.staticLoad[3]) / springs;
    EXPECT_GT(rear, 0.55);
    EXPECT_LT(rear, 0.57);
}

TEST_F(DemoCarBuild, TheCentreOfGravityLiesWhereTheFilesPutIt) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    // Vehicle file CGHeight 0.2335 above the graphics offset's -0.0465: the geometry's 0.28 m above ground.
    EXPECT_NEAR(car_.graphicsOffset.y, -geo::kCGHeight, 1e-12);
    // CGRear 0.55: the reference point lies 0.55 of the wheelbase behind the front axle, on the centre line.
    const Vec3d& ref = car_.referencePoint;
    // (The graphics give their positions in single precision.)
    EXPECT_NEAR(ref.z - car_.wheels[0].restPosition.z, 0.55 * geo::kWheelbase, 1e-6);
    EXPECT_NEAR(ref.x - (car_.wheels[0].restPosition.x + car_.wheels[1].restPosition.x) * 0.5, 0.0, 1e-12);
    // All the masses together, the tank where its spring holds it, balance on the reference point (the
    // uprights, turned with the wheels' toe, move a few micrometres).
    double mass = 0.0;
    Vec3d moment;
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        const RigidBody& body = car_.model.Body(i);
        const Vec3d at = &body == car_.fuelTank ? car_.fuelTankPosition : body.position;
        mass += body.mass;
        moment += at * body.mass;
    }
    EXPECT_NEAR(moment.x / mass, ref.x, 1e-9);
    EXPECT_NEAR(moment.z / mass, ref.z, 1e-5);
    // The tank's spot: above the rear axle's base, FuelTankPos ahead of it.
    EXPECT_NEAR(car_.fuelTankPosition.z - car_.wheels[2].restPosition.z, -1.2725, 1e-12);
    EXPECT_NEAR(car_.fuelTankPosition.y, 0.0, 1e-12);
}

TEST_F(DemoCarBuild, WheelsStandWhereTheGraphicsShowThemAtTheRideHeights) {
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    const double rideHeight[4] = {0.03, 0.03, 0.06, 0.06};
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const HDWheel& wheel = car_.wheels[w];
        // Across and along the car as its graphics; the ground under the squashed tyre lies the ride height
        // below the floor, which is CGHeight below the chassis frame's origin.
        const double x = static_cast<float>(geo::kWheelCentre[w][0]);
        const double z = static_cast<float>(geo::kWheelCentre[w][2]);
        EXPECT_NEAR(wheel.restPosition.x, x + car_.graphicsOffset.x, 1e-12);
        EXPECT_NEAR(wheel.restPosition.z, z + car_.graphicsOffset.z, 1e-12);
        const double ground = wheel.restPosition.y - (0.33 - wheel.deflection);
        EXPECT_NEAR(ground + rideHeight[w], -params.cgHeight, 1e-12);
        EXPECT_NEAR((wheel.body->position - car_.chassis->position - wheel.restPosition).Length(), 0.0,
                    1e-12);
        // The upright stays 6 cm inside the wheel, turned with it by camber and toe.
        EXPECT_NEAR((wheel.spindle->position - wheel.body->position).Length(), 0.06, 1e-12);
        EXPECT_LT(std::fabs(wheel.spindle->position.x - wheel.body->position.x), 0.06);
    }
    // The tyres' static squash is a few millimetres.
    EXPECT_GT(car_.wheels[0].deflection, 0.003);
    EXPECT_LT(car_.wheels[3].deflection, 0.01);
}

TEST_F(DemoCarBuild, SpringsHoldTheCornerLoadsAtTheBuiltPose) {
    for (const int halfRate : {0, 1}) {
        SCOPED_TRACE(halfRate);
        HDBuildInputs inputs = Inputs();
        inputs.halfRate = halfRate;
        car_.Release(nullptr);
        car_.Build(inputs);
        ASSERT_TRUE(car_.Ready());
        for (int w = 0; w < 4; ++w) {
            SCOPED_TRACE(w);
            const HDWheel& wheel = car_.wheels[w];
            const Pushrod rod = PushrodOf(car_, w);
            const double force = wheel.spring.Force(wheel.springRestLength - rod.Length(), 0.0);
            EXPECT_NEAR(force * std::fabs(rod.Rise()), car_.staticLoad[w], 1e-6);
        }
    }
}

TEST_F(DemoCarBuild, HalfRateSoftensSpringsDampersAndTyres) {
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    HDBuildInputs inputs = Inputs();
    inputs.halfRate = 1;
    auto half = std::make_unique<HDVehicle>();
    half->Build(inputs);
    ASSERT_TRUE(half->Ready());

    EXPECT_DOUBLE_EQ(car_.stepLength, 1.0 / 400.0);
    EXPECT_DOUBLE_EQ(half->stepLength, 1.0 / 200.0);
    EXPECT_DOUBLE_EQ(car_.model.VelocityGain(), 640.0);
    EXPECT_DOUBLE_EQ(car_.model.PositionGain(), 320.0 * 320.0);
    EXPECT_DOUBLE_EQ(half->model.VelocityGain(), 320.0);
    EXPECT_DOUBLE_EQ(half->model.PositionGain(), 160.0 * 160.0);

    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const SpringUnit& full = car_.wheels[w].spring;
        const SpringUnit& soft = half->wheels[w].spring;
        // At full rate the unit's rate is the setup's wheel rate over the motion ratio squared.
        const double motion = params.wheels[w].derived[0];
        EXPECT_NEAR(full.rate, setup.Wheel(w, WheelSetting::Spring).Value() / motion, 1e-6);
        EXPECT_NEAR(soft.rate / full.rate, 0.605, 1e-12);
        EXPECT_NEAR(soft.slowBump / full.slowBump, 0.73, 1e-12);
        EXPECT_NEAR(soft.fastRebound / full.fastRebound, 0.73, 1e-12);
        EXPECT_NEAR(soft.bumpStopSpring / full.bumpStopSpring, 0.605, 1e-12);
        const HDWheel& a = car_.wheels[w];
        const HDWheel& b = half->wheels[w];
        EXPECT_DOUBLE_EQ(a.referenceSpeed, 14.0);
        EXPECT_DOUBLE_EQ(b.referenceSpeed, 17.5);
        EXPECT_NEAR(b.springBase / a.springBase, 0.92, 1e-12);
        EXPECT_NEAR(b.springKpa / a.springKpa, 0.92, 1e-12);
        EXPECT_NEAR(b.verticalDamping / a.verticalDamping, 0.92, 1e-12);
        EXPECT_NEAR(b.verticalRate / a.verticalRate, 0.92, 1e-12);
    }
    EXPECT_NEAR(half->frontAntiRoll / car_.frontAntiRoll, 0.605, 1e-12);
    EXPECT_NEAR(half->rearAntiRoll / car_.rearAntiRoll, 0.605, 1e-12);
    // The speed-squared pushrod forces stand in for the softer springs only at half rate; the car has
    // downforce, so they push down.
    EXPECT_EQ(car_.frontHalfRateDownforce, 0.0);
    EXPECT_EQ(car_.rearHalfRateDownforce, 0.0);
    EXPECT_GT(half->frontHalfRateDownforce, 0.0);
    EXPECT_GT(half->rearHalfRateDownforce, 0.0);
    EXPECT_LT(HDVehicle::TotalLift(setup, params), 0.0);
}

TEST_F(DemoCarBuild, CasterLeansTheKingpinBack) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(w);
        const char* prefix = w == 0 ? "fl" : "fr";
        const RigidBody* spindle = car_.wheels[w].spindle;
        const Vec3d lower = car_.FindBarAnchor((std::string(prefix) + "_fore_lower").c_str(), spindle);
        const Vec3d upper = car_.FindBarAnchor((std::string(prefix) + "_fore_upper").c_str(), spindle);
        // The two legs of each wishbone still meet in one ball joint.
        EXPECT_NEAR(
            (car_.FindBarAnchor((std::string(prefix) + "_aft_upper").c_str(), spindle) - upper).Length(), 0.0,
            1e-12);
        EXPECT_NEAR((upper.z - lower.z) / (upper.y - lower.y), std::tan(5.0 * kDeg), 1e-12);
    }
}

TEST_F(DemoCarBuild, CasterNeedsFourWishboneLegs) {
    // Without one leg the front left corner has three links: its kingpin stays as the model file has it (the
    // file's is upright), the right one leans.
    Write("Demo.pm", WithoutBody(Replace(Read("Demo.pm"), "name=fl_aft_upper posbody=fl_spindle",
                                         "name=fl_aft_upper posbody=gone"),
                                 "gone"));
    StartTraceLog();
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    EXPECT_NE(TraceText().find("Sorry, only support independent 5-link front suspensions right now"),
              std::string::npos);
    const auto lean = [&](int w, const char* lower, const char* upper) {
        const Vec3d l = car_.FindBarAnchor(lower, car_.wheels[w].spindle);
        const Vec3d u = car_.FindBarAnchor(upper, car_.wheels[w].spindle);
        return (u.z - l.z) / (u.y - l.y);
    };
    EXPECT_NEAR(lean(0, "fl_fore_lower", "fl_fore_upper"), 0.0, 1e-12);
    EXPECT_NEAR(lean(1, "fr_fore_lower", "fr_fore_upper"), std::tan(5.0 * kDeg), 1e-12);
}

TEST_F(DemoCarBuild, SteeringGeometryFollowsTheLock) {
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    // SteerLock 15 degrees of a range up to 20.
    const double lock = 15.0 * kDeg;
    EXPECT_NEAR(car_.inverseSteeringLock, 1.0 / lock, 1e-9);
    EXPECT_NEAR(car_.steeringLockRatio, 0.75, 1e-12);
    EXPECT_NEAR(car_.halfSteeringLock, -lock / 2, 1e-12);
    // The steering arm sits 0.13 m ahead of the kingpin: at 15 degrees the rack moves about 34 mm, to the
    // car's right (-x) for a turn to the right.
    for (int w = 0; w < 2; ++w) {
        EXPECT_LT(car_.rackTravel[w], -0.030);
        EXPECT_GT(car_.rackTravel[w], -0.040);
        ASSERT_NE(car_.steeringAnchor[w], nullptr);
        EXPECT_NEAR(std::fabs(car_.steeringRestX[w]), 0.2, 1e-6);
    }
    EXPECT_NEAR(car_.rackTravel[0], car_.rackTravel[1], 1e-12);

    // No lock at all: no inverse and no rack travel.
    setup.General(GeneralSetting::SteerLock).base = 0.0;
    setup.General(GeneralSetting::SteerLock).index = 0;
    car_.SetupSteering(setup);
    EXPECT_EQ(car_.inverseSteeringLock, 0.0);
    EXPECT_EQ(car_.steeringLockRatio, 0.0);
    EXPECT_EQ(car_.rackTravel[0], 0.0);
    EXPECT_EQ(car_.rackTravel[1], 0.0);
}

TEST_F(DemoCarBuild, ChassisInertiaLosesEachBodysMassTimesItsDistance) {
    // A 10 kg ballast of its own negligible moments, first at the model origin, then 0.5 m above it: it
    // sits 0.5 m from the x and z axes and on the y axis. It changes nothing else of the build.
    const std::string ballast = "\n[BODY]\nname=ballast mass=10.0\ninertia=(1e-9,1e-9,1e-9)\npos=";
    const std::string model = Read("Demo.pm");
    Write("Demo.pm", model + ballast + "(0.0,0.0,0.0)\n");
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    const Vec3d atOrigin = car_.chassis->inertia;
    car_.Release(nullptr);
    Write("Demo.pm", model + ballast + "(0.0,0.5,0.0)\n");
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    const Vec3d raised = car_.chassis->inertia;
    EXPECT_NEAR(atOrigin.x - raised.x, 5.0, 1e-9);
    EXPECT_NEAR(atOrigin.y - raised.y, 0.0, 1e-9);
    EXPECT_NEAR(atOrigin.z - raised.z, 5.0, 1e-9);
    EXPECT_EQ(car_.hdvInertia, Vec3d(700.0, 750.0, 120.0));
    // The wheels' spin moments are the vehicle file's.
    EXPECT_DOUBLE_EQ(car_.wheels[0].body->inertia.x, 0.85 + 0.57 * 0.032);
    EXPECT_DOUBLE_EQ(car_.wheels[3].spinInertia, 1.05);
}

TEST_F(DemoCarBuild, AWheelWithoutSpinInertiaKeepsItsBodysMoment) {
    Write("Demo.hdv",
          Replace(Read("Demo.hdv"), "SpinInertia=1.05 FrictionTorque=12.0", "FrictionTorque=12.0"));
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    // The rear-left wheel body's moment from the model file, 1.05 as it happens; the rear right still has
    // its line.
    EXPECT_DOUBLE_EQ(car_.wheels[2].spinInertia, 1.05);
    EXPECT_GT(car_.wheels[2].inverseSpinInertia, 0.0);
    EXPECT_TRUE(std::isfinite(car_.wheels[2].inverseSpinInertia));
}

TEST_F(DemoCarBuild, TheDriversHeadRestsAtTheEyePoint) {
    Write("Demo.pm", Read("Demo.pm") + "\n[BODY]\nname=driver_head mass=5.0\ninertia=(0.03,0.03,0.03)\n"
                                       "pos=(0.0,0.5,-0.3)\n");
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    ASSERT_NE(car_.driverHeadBody, nullptr);
    EXPECT_EQ(car_.driverHead.body, car_.driverHeadBody);
    // The head is no part of the car's mass distribution.
    EXPECT_DOUBLE_EQ(car_.chassis->mass, 517.0);
    EXPECT_DOUBLE_EQ(car_.totalMass, 667.5);
    // The eye point is given in the graphics frame; the head file sets its mass and three springs.
    const Vec3d eye(geo::kEyePoint[0], static_cast<float>(geo::kEyePoint[1]),
                    static_cast<float>(geo::kEyePoint[2]));
    EXPECT_NEAR((car_.driverHead.restPosition - (car_.graphicsOffset + eye)).Length(), 0.0, 1e-12);
    EXPECT_NEAR(
        (car_.driverHeadBody->position - car_.chassis->position - car_.driverHead.restPosition).Length(), 0.0,
        1e-12);
    EXPECT_DOUBLE_EQ(car_.driverHeadBody->mass, 6.5);
    EXPECT_EQ(car_.driverHead.SpringCount(), 3);
    Vec3d position(1.0, 1.0, 1.0);
    Vec3d rotation(1.0, 1.0, 1.0);
    car_.driverHead.GetViewOffset(*car_.chassis, 0.75, 1.0, position, rotation);
    EXPECT_NEAR(position.Length(), 0.0, 1e-12);
    EXPECT_NEAR(rotation.Length(), 0.0, 1e-12);
}

TEST_F(DemoCarBuild, AlignedWheelsTakeTheTracksAndWheelbasesOfTheFile) {
    Write("Demo.hdv", Replace(Read("Demo.hdv"), "AlignWheels=1",
                              "AlignWheels=1 FrontWheelTrack=1.5 LeftWheelBase=3.2 RightWheelBase=3.2"));
    HDBuildInputs inputs = Inputs();
    // Graphics a little off: the left front wheel 2 cm out and 1 cm back.
    inputs.wheelPositions[0][0] += 0.02f;
    inputs.wheelPositions[0][2] += 0.01f;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    const HDWheel* w = car_.wheels;
    EXPECT_NEAR(w[0].restPosition.x - w[1].restPosition.x, 1.5, 1e-6);
    EXPECT_NEAR(w[0].restPosition.x + w[1].restPosition.x, 2.0 * car_.graphicsOffset.x, 1e-6);
    EXPECT_NEAR(w[2].restPosition.x - w[3].restPosition.x, geo::kRearTrack, 1e-6);
    EXPECT_NEAR(w[0].restPosition.z, w[1].restPosition.z, 1e-12);
    EXPECT_NEAR(w[2].restPosition.z - w[0].restPosition.z, 3.2, 1e-6);
    EXPECT_NEAR(w[3].restPosition.z - w[1].restPosition.z, 3.2, 1e-6);
}

TEST_F(DemoCarBuild, AidsFollowThePlayersSettingsAndTheGamesRules) {
    enum { kTraction, kAntiLock, kStability, kShift, kClutch, kBrakeHelp = 8 };
    struct Case {
        const char* name;
        int levels[11];
        bool forbidden[11];
        int antiLock;
        int clutch;
    };
    const Case cases[] = {
        {"as set", {1, 1, 0, 0, 0}, {}, 1, 0},
        {"stability control needs anti-lock", {0, 0, 1, 0, 0}, {}, 2, 0},
        {"braking help needs anti-lock", {0, 0, 0, 0, 0, 0, 0, 0, 2}, {}, 2, 0},
        {"a forbidden anti-lock comes back with stability", {0, 1, 1, 0, 0}, {false, true}, 2, 0},
        {"a forbidden stability control does not", {0, 0, 1, 0, 0}, {false, false, true}, 0, 0},
        {"automatic shifting needs the automatic clutch", {0, 0, 0, 3, 0}, {}, 0, 1},
        {"a forbidden shift mode does not", {0, 0, 0, 3, 0}, {false, false, false, true}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDAidSettings aids;
        for (int i = 0; i < 11; ++i) {
            aids.levels[i] = c.levels[i];
            aids.allowed[i] = !c.forbidden[i];
        }
        aids.autoBlip = true;
        aids.speedSensitiveSteering = 0.6;
        car_.SetupAids(aids);
        EXPECT_EQ(car_.aids[kAntiLock], c.antiLock);
        EXPECT_EQ(car_.aids[kClutch], c.clutch);
        EXPECT_EQ(car_.aids[kTraction], c.forbidden[kTraction] ? 0 : c.levels[kTraction]);
        EXPECT_EQ(car_.autoLiftBlip, 2);
        EXPECT_NEAR(car_.speedSensitiveSteering, 0.57, 1e-12);
    }
}

TEST_F(DemoCarBuild, ReleaseLeavesTheGarageItsReadoutsOnce) {
    HDBuildInputs inputs = Inputs();
    inputs.ambientTemperature = 25.0;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    car_.wheels[1].treadTemperature[2] = 370.0;
    VehicleSetup garage;
    car_.Release(&garage);
    EXPECT_FALSE(car_.Ready());
    EXPECT_EQ(car_.model.BodyCount(), 0);
    EXPECT_EQ(car_.chassis, nullptr);
    EXPECT_TRUE(car_.torqueTable.empty());
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(car_.wheels[w].index, w);
        for (double t : car_.wheels[w].treadTemperature) {
            EXPECT_DOUBLE_EQ(t, 359.86);
        }
        EXPECT_FLOAT_EQ(garage.wheelTemperatureReadout[w], 298.16f);
        EXPECT_FLOAT_EQ(garage.wheelLengthReadout[w], 0.032f);
    }
    EXPECT_FLOAT_EQ(garage.tireTemperatureReadout[1][2], 370.0f);
    EXPECT_FLOAT_EQ(garage.carTemperatureReadout, static_cast<float>((298.16 + 373.16) / 2));
    // Releasing the empty model again keeps what the run left.
    car_.Release(&garage);
    EXPECT_FLOAT_EQ(garage.wheelTemperatureReadout[0], 298.16f);
}

// Each of these cars cannot be driven: the build says why and leaves a model that nothing can move.
TEST_F(DemoCarBuild, RefusedBuildsLeaveNothingToStep) {
    struct Case {
        const char* name;
        std::function<void(HDBuildInputs&)> edit;
        const char* trace;
    };
    const auto model = [this](const char* body) {
        return [this, body](HDBuildInputs&) { Write("Demo.pm", WithoutBody(Read("Demo.pm"), body)); };
    };
    const auto vehicle = [this](const char* from, const char* to) {
        return [this, from, to](HDBuildInputs&) { Write("Demo.hdv", Replace(Read("Demo.hdv"), from, to)); };
    };
    const Case cases[] = {
        {"no chassis", model("body"), "has no body \"body\""},
        {"no fuel tank", model("fuel_tank"), "has no body \"fuel_tank\""},
        {"no rear left wheel", model("rl_wheel"), "has no body \"rl_wheel\""},
        {"no front right upright", model("fr_spindle"), "has no body \"fr_spindle\""},
        {"no rear upright and no rear axle", model("rr_spindle"), "has no body \"rear_axle\""},
        {"no model file", vehicle("\"Demo.pm\"", "\"Missing.pm\""), "Could not load physical model"},
        {"inertia too small for the wheels",
         vehicle("Inertia=(700.0,750.0,120.0)", "Inertia=(100.0,750.0,120.0)"),
         "Vehicle has zero or negative inertia in at least one direction"},
        {"no inertia", vehicle("Inertia=(700.0,750.0,120.0)", ""),
         "Vehicle has zero or negative inertia in at least one direction"},
        {"mass below the other bodies'", vehicle("Mass=600.0", "Mass=80.0"),
         "leaves no mass for the chassis"},
        {"flat pushrod", vehicle("PushrodSpindle=(-0.09,-0.11,0.0)", "PushrodSpindle=(-0.09,0.17,0.0)"),
         "Suspension of wheel 0 cannot carry its load"},
        {"no spring", vehicle("SpringRange=(150000.0,5000.0,31) SpringSetting=12", "SpringRange=(0.0,0.0,1)"),
         "Suspension of wheel 0 cannot carry its load"},
        {"a tyre that does not spring",
         [this](HDBuildInputs&) {
             Write("Grooved.tbc", Replace(Read("Grooved.tbc"), "SpringBase=100000", "SpringBase=-500000"));
             tires_.LoadAll((dir_.Path() + "/car/").c_str());
         },
         "Tire of wheel 0 has no vertical spring rate"},
        {"graphics without wheels",
         [](HDBuildInputs& inputs) {
             for (auto& wheel : inputs.wheelPositions) {
                 wheel[0] = wheel[1] = wheel[2] = 0.0f;
             }
         },
         "no wheelbase or no track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        HDBuildInputs inputs = Inputs();
        c.edit(inputs);
        StartTraceLog();
        car_.Release(nullptr);
        car_.Build(inputs);
        EXPECT_NE(TraceText().find(c.trace), std::string::npos);
        EXPECT_FALSE(car_.Ready());
        EXPECT_EQ(car_.model.BodyCount(), 0);
        EXPECT_EQ(car_.chassis, nullptr);
        EXPECT_EQ(car_.fuelTank, nullptr);
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_EQ(wheel.body, nullptr);
            EXPECT_EQ(wheel.spindle, nullptr);
        }
        EXPECT_EQ(car_.steeringAnchor[0], nullptr);
        EXPECT_EQ(car_.driverHead.body, nullptr);
        EXPECT_TRUE(car_.savedOutsideForces.empty());
        // Pit changes and a release find nothing to move and no readouts to give.
        for (int setting = 0; setting < GeneralSetting::Count; ++setting) {
            car_.ApplyPitSetting(setting, 1.0);
        }
        VehicleSetup garage;
        car_.Release(&garage);
        EXPECT_EQ(garage.carTemperatureReadout, VehicleSetup::kRoomTemperature);
    }
}

} // namespace
} // namespace hd_test::hdvehicle_build_test
