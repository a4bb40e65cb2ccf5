#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "physics/car/vehicle_params.h"
#include "physics/tire/tire_manager.h"
#include "temp_dir.h"

namespace {

namespace geo = tools::demo_car;

constexpr double kGravity = 9.81;
constexpr double kKmh = 3.6;

std::string CarFolder() {
    return std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/";
}

TEST(DemoCarTest, TheCommittedFilesAreTheGeneratedOnes) {
    const std::vector<tools::DemoCarFile> files = tools::BuildDemoCar();
    // The demo car's eleven files, the vehicle files of the field's 19 other cars and the drivers' file.
    ASSERT_EQ(files.size(), 31u);
    for (const tools::DemoCarFile& file : files) {
        EXPECT_EQ(ReadAll(CarFolder() + file.name), file.text)
            << file.name << ": run makecar data/demo/SeasonData/Vehicles/Demo";
    }
    EXPECT_EQ(ReadAll(CarFolder() + "../vview.scn"), tools::DemoShowroomText())
        << "the showroom: run makecar data/demo/SeasonData/Vehicles/Demo";
}

// The demo car read as the game reads it, with the figures a car of its kind shows.
class DemoCarFiguresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tires_.LoadAll(CarFolder().c_str()), 1);
        VehicleFileContext context;
        context.tires = &tires_;
        ASSERT_EQ(params_.ReadFile((CarFolder() + "Demo.hdv").c_str(), setup_, 0, context), 0);
        brand_ = tires_.FindBrand(params_.tireBrand, true);
        ASSERT_NE(brand_, nullptr);
    }

    double Value(int i) const { return setup_.General(i).Value(); }
    double RideHeight(int wheel) const { return setup_.Wheel(wheel, WheelSetting::RideHeight).Value(); }
    // With the default 90 l of fuel at 0.75 kg/l (kg).
    double RaceMass() const { return params_.mass + Value(GeneralSetting::Fuel) * 0.75; }
    double Weight() const { return RaceMass() * kGravity; }

    // Drag and lift coefficients (N per (m/s)^2) of the whole car at its default settings, the lift's
    // share on the front axle, and its lift from the aerodynamic evaluators.
    void Aero(double* drag, double* lift, double* frontShare) const {
        const double front = RideHeight(0);
        const double rear = RideHeight(2);
        float out[3];
        float wingLift = 0.0f;
        params_.GetFrontWingAero(static_cast<float>(Value(GeneralSetting::FW)), static_cast<float>(front),
                                 out, &wingLift);
        float rearLift = 0.0f;
        float rearOut[3];
        params_.GetRearWingAero(static_cast<float>(Value(GeneralSetting::RW)), rearOut, &rearLift);
        float bodyLift = 0.0f;
        float bodyOut[3];
        params_.GetBodyAero(static_cast<float>(Value(GeneralSetting::BrakeDuct)),
                            static_cast<float>(Value(GeneralSetting::Radiator)),
                            static_cast<float>(front + rear), bodyOut, &bodyLift);
        const double diffuser = params_.diffuserBase[0] + params_.diffuserBase[1] * rear +
                                params_.diffuserBase[2] * rear * rear + params_.diffuserFrontHeight * front;
        *drag = out[2] + rearOut[2] + params_.bodyDragBase +
                params_.bodyDragHeightAvg * (front + rear) * 0.5 +
                params_.bodyDragHeightDiff * std::fabs(front - rear) +
                Value(GeneralSetting::Radiator) * params_.radiatorDrag +
                Value(GeneralSetting::BrakeDuct) * params_.brakeDuctDrag;
        *lift = wingLift + rearLift + bodyLift + diffuser;
        const double zf = geo::kFrontAxleZ;
        const double zr = geo::kRearAxleZ;
        const struct {
            double lift;
            double z;
        } parts[] = {{wingLift, zf + params_.fwCenter[2]},
                     {rearLift, zr + params_.rwCenter[2]},
                     {bodyLift, zr + params_.bodyCenter[2]},
                     {diffuser, zr + params_.diffuserCenter[2]}};
        double frontLift = 0.0;
        for (const auto& part : parts) {
            frontLift += part.lift * (zr - part.z) / (zr - zf);
        }
        *frontShare = frontLift / *lift;
    }

    // Friction of a soft tyre of that axle at a load (N), its load sensitivity included.
    double Friction(int wheel, double load) const {
        const TireCompoundAxle& axle =
            brand_->Compound(setup_.General(GeneralSetting::TireCompound).index).Axle(wheel);
        TireLoadSensitivity sensitivity;
        sensitivity.Fit(axle.loadSens[0], axle.loadSens[1], axle.loadSens[2]);
        return axle.dryLatLong[0] * sensitivity.At(load);
    }

    // Lateral acceleration (g) a steady corner at that speed allows, the load shared evenly.
    double CorneringG(double speedKmh, double lift) const {
        const double v = speedKmh / kKmh;
        const double load = Weight() - lift * v * v;
        return 2.0 * (Friction(0, load / 4.0) + Friction(2, load / 4.0)) * (load / 4.0) / Weight();
    }

    TireManager tires_;
    VehicleParams params_;
    VehicleSetup setup_;
    const TireBrand* brand_ = nullptr;
};

TEST_F(DemoCarFiguresTest, FilesReadBackIntoTheRecords) {
    EXPECT_DOUBLE_EQ(params_.mass, 600.0);
    EXPECT_DOUBLE_EQ(params_.inertia[1], 750.0);
    EXPECT_NEAR(params_.cgHeight + (RideHeight(0) + 0.55 * (RideHeight(2) - RideHeight(0))), geo::kCGHeight,
                1e-9);
    EXPECT_EQ(std::string(params_.physicalModelFile.Text()), CarFolder() + "Demo.pm");
    EXPECT_STREQ(params_.tireBrandName.Text(), "GROOVED");
    EXPECT_EQ(setup_.General(GeneralSetting::TireCompound).count, 3);
    // The engine file: 21 torque points, idle and rev limit.
    EXPECT_EQ(params_.engine.torquePointCount, 21);
    EXPECT_GT(params_.engine.idleSpeed[1], params_.engine.idleSpeed[0]);
    EXPECT_NEAR(Value(GeneralSetting::RevLimit) * 9.549296585513721, 19000.0, 1e-6);
    // At racing pace it burns some 0.04 l/s (75 l per 100 km at 200 km/h): with a track's racing lap time
    // that is the garage's fuel a lap.
    EXPECT_NEAR(params_.engine.fuelEstimate * params_.engine.fuelConsumption, 0.042, 0.005);
    // The damage file: a touch breaks nothing, a heavy crash stops the engine.
    EXPECT_GE(params_.damage.engine, 10000.0f);
    EXPECT_GT(params_.damage.aeroMin, 1000.0f);
    // The gear file: seven gears, each taller than the one before.
    EXPECT_EQ(params_.forwardGears, 7);
    EXPECT_EQ(setup_.CountForwardGears(), 7);
    for (int i = GeneralSetting::Gear2; i <= GeneralSetting::Gear7; ++i) {
        EXPECT_LT(setup_.GetGearRatio(i), setup_.GetGearRatio(i - 1)) << i;
    }
    EXPECT_LT(setup_.GetGearRatio(GeneralSetting::Reverse), 0.0);
    // Every setting a car needs to move, stop and steer has a range.
    for (int i : {GeneralSetting::Fuel, GeneralSetting::CGRear, GeneralSetting::SteerLock,
                  GeneralSetting::RearBrake, GeneralSetting::BrakePressure, GeneralSetting::HandbrakePress,
                  GeneralSetting::RevLimit, GeneralSetting::FinalDrive, GeneralSetting::FrontAntiSway,
                  GeneralSetting::FrontToeIn, GeneralSetting::LeftCaster}) {
        EXPECT_GE(setup_.General(i).count, 1) << i;
    }
    for (int wheel = 0; wheel < 4; ++wheel) {
        EXPECT_GT(setup_.Wheel(wheel, WheelSetting::BrakeDisc).Value(), 0.0) << wheel;
        EXPECT_GT(setup_.Wheel(wheel, WheelSetting::Spring).Value(), 0.0) << wheel;
        EXPECT_GT(params_.wheels[wheel].brakeTorque, 0.0) << wheel;
        EXPECT_GT(params_.wheels[wheel].spinInertia, 0.0) << wheel;
    }
}

TEST_F(DemoCarFiguresTest, TheTyreCurvesPeakAtOneAndTheCompoundsNameThem) {
    ASSERT_EQ(brand_->CurveCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TireSlipCurve& curve = brand_->Curve(i);
        ASSERT_FALSE(curve.Empty()) << i;
        EXPECT_NEAR(curve.Evaluate(0.1, 0.1), 1.0, 1e-12) << i;
        for (int step = 0; step <= 400; ++step) {
            EXPECT_LE(curve.Evaluate(0.1, step * 0.001), 1.0 + 1e-12) << i << " " << step;
        }
    }
    for (int c = 0; c < brand_->CompoundCount(); ++c) {
        for (int wheel : {0, 2}) {
            EXPECT_EQ(tires_.ChooseAxle(brand_, c, wheel).missingCurves, 0) << c << " " << wheel;
        }
    }
    EXPECT_EQ(brand_->Compound(2).wetWeather, 1);
    // Grip of a grooved slick at a front tyre's static load, and its vertical stiffness.
    const double staticFrontLoad = Weight() * (1.0 - Value(GeneralSetting::CGRear)) / 2.0;
    EXPECT_GT(Friction(0, staticFrontLoad), 1.6);
    EXPECT_LT(Friction(0, staticFrontLoad), 1.9);
    EXPECT_LT(Friction(0, 2.0 * staticFrontLoad), Friction(0, staticFrontLoad));
    const double stiffness =
        brand_->Compound(0).front.SpringRate(setup_.Wheel(0, WheelSetting::Pressure).Value());
    EXPECT_GT(stiffness, 250000.0);
    EXPECT_LT(stiffness, 300000.0);
}

// The computer's cars grip as the player's: the light model's straight line of grip against load (AISens)
// follows the high-detail tyre's curve (LoadSens) within 4 per cent over the loads a tyre carries, and its
// friction at no load is the mean of the dry lateral and longitudinal ones, 3 per cent less for the light
// tyre's friction circle holding its peak where the real curves fall away.
TEST_F(DemoCarFiguresTest, TheLightTyreGripsAsTheHighDetailOneOverItsLoads) {
    for (int c = 0; c < brand_->CompoundCount(); ++c) {
        for (int wheel : {0, 2}) {
            SCOPED_TRACE(c * 10 + wheel);
            const TireCompoundAxle& axle = brand_->Compound(c).Axle(wheel);
            TireLoadSensitivity curve;
            curve.Fit(axle.loadSens[0], axle.loadSens[1], axle.loadSens[2]);
            TireRamp ramp;
            ramp.Set(static_cast<float>(axle.aiSens[0]), static_cast<float>(axle.aiSens[1]));
            for (double load = 800.0; load <= 10000.0; load += 100.0) {
                const double line = 1.0 + ramp.slope * std::min(load, static_cast<double>(ramp.range));
                EXPECT_NEAR(line / curve.At(load), 1.0, 0.04) << load;
            }
            EXPECT_NEAR(axle.aiGripMult, 0.97, 1e-12);
        }
    }
}

TEST_F(DemoCarFiguresTest, ItGoesStopsAndCornersLikeASingleSeaterOfItsTime) {
    // 43 to 47 per cent of the weight on the front axle.
    EXPECT_GE(1.0 - Value(GeneralSetting::CGRear), 0.43);
    EXPECT_LE(1.0 - Value(GeneralSetting::CGRear), 0.47);

    // Engine: 610 to 650 kW at its best, 350 N m peak torque.
    double power = 0.0;
    double torque = 0.0;
    for (int i = 0; i < params_.engine.torquePointCount; ++i) {
        const EngineParams::TorquePoint& p = params_.engine.torque[i];
        power = std::max(power, p.speed * p.throttle);
        torque = std::max(torque, p.throttle);
    }
    EXPECT_GE(power, 610000.0);
    EXPECT_LE(power, 650000.0);
    EXPECT_NEAR(torque, 350.0, 10.0);

    double drag = 0.0;
    double lift = 0.0;
    double frontShare = 0.0;
    Aero(&drag, &lift, &frontShare);
    // Drag area 1.0 to 1.4 m^2 and lift area -3.0 to -4.5 m^2 (coefficients are 0.6 times the areas).
    EXPECT_GE(drag / 0.6, 1.0);
    EXPECT_LE(drag / 0.6, 1.4);
    EXPECT_LE(lift / 0.6, -3.0);
    EXPECT_GE(lift / 0.6, -4.5);
    EXPECT_GE(frontShare, 0.40);
    EXPECT_LE(frontShare, 0.45);
    // Downforce at 300 km/h: 2.5 to 3 times the weight.
    const double v300 = 300.0 / kKmh;
    EXPECT_GE(-lift * v300 * v300 / Weight(), 2.5);
    EXPECT_LE(-lift * v300 * v300 / Weight(), 3.0);

    // Top speed, set by power against drag: 320 to 360 km/h; top gear reaches the rev limit just beyond.
    const double topSpeed = std::cbrt(power / drag) * kKmh;
    EXPECT_GE(topSpeed, 320.0);
    EXPECT_LE(topSpeed, 360.0);
    const double radius = brand_->Compound(0).rear.radius;
    const double limitSpeed =
        Value(GeneralSetting::RevLimit) / setup_.GetGearRatio(GeneralSetting::Gear7) * radius;
    EXPECT_GE(limitSpeed * kKmh, topSpeed);
    EXPECT_LE(limitSpeed * kKmh, 365.0);

    // Traction-limited start: the rear tyres' grip on the static rear load gives 0-100 km/h in 2.5 to 3 s
    // (the load moving back under acceleration makes up for the lift of the nose).
    const double rearLoad = Weight() * Value(GeneralSetting::CGRear);
    const double launch = 2.0 * Friction(2, rearLoad / 2.0) * (rearLoad / 2.0) / RaceMass();
    EXPECT_GE(100.0 / kKmh / launch, 2.4);
    EXPECT_LE(100.0 / kKmh / launch, 3.2);
    // First gear holds the engine's torque on the rear tyres only above about 100 km/h: a tyre-limited
    // start.
    const double firstGearForce = torque * setup_.GetGearRatio(GeneralSetting::Gear1) / radius;
    EXPECT_GT(firstGearForce, launch * RaceMass());

    // Braking: the brakes at full pressure give 4 to 5 g.
    double brakeForce = 0.0;
    const double rearBias = Value(GeneralSetting::RearBrake);
    for (int wheel = 0; wheel < 4; ++wheel) {
        const double share = wheel < 2 ? 1.0 - rearBias : rearBias;
        brakeForce +=
            params_.wheels[wheel].brakeTorque * Value(GeneralSetting::BrakePressure) * share / radius;
    }
    EXPECT_GE(brakeForce / Weight(), 4.0);
    EXPECT_LE(brakeForce / Weight(), 5.0);

    // Cornering: about 2 g in a slow corner, 3.5 to 4.5 g in a fast one.
    EXPECT_GE(CorneringG(80.0, lift), 1.8);
    EXPECT_LE(CorneringG(80.0, lift), 2.4);
    EXPECT_GE(CorneringG(250.0, lift), 3.5);
    EXPECT_LE(CorneringG(250.0, lift), 4.5);
}

// The constraint ordering of the multibody model (joints, then hinges, then bars in file order; local
// swaps that lower the squared row distances of coupled constraints) and the structure it leaves, to
// check that the demo model has the 40-row structure its generated solver handles.
struct Constraint {
    int rows;
    std::string a;
    std::string b;
};

std::vector<Constraint> ConstraintsInNumberOrder(const tools::DemoModel& model) {
    std::vector<Constraint> joints;
    std::vector<Constraint> hinges;
    std::vector<Constraint> bars;
    for (const tools::DemoModelConstraint& c : model.constraints) {
        if (c.kind == tools::DemoModelConstraint::JointAndHinge) {
            joints.push_back({3, c.positiveBody, c.negativeBody});
            hinges.push_back({2, c.positiveBody, c.negativeBody});
        } else {
            bars.push_back({1, c.positiveBody, c.negativeBody});
        }
    }
    joints.insert(joints.end(), hinges.begin(), hinges.end());
    joints.insert(joints.end(), bars.begin(), bars.end());
    return joints;
}

bool Coupled(const Constraint& x, const Constraint& y) {
    return x.a == y.a || x.a == y.b || x.b == y.a || x.b == y.b;
}

std::vector<std::set<int>> RowSets(const std::vector<Constraint>& constraints) {
    const int n = static_cast<int>(constraints.size());
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        order[static_cast<size_t>(i)] = i;
    }
    auto firstRows = [&](std::vector<int>& first) {
        first.assign(static_cast<size_t>(n), 0);
        int row = 0;
        for (int c : order) {
            first[static_cast<size_t>(c)] = row;
            row += constraints[static_cast<size_t>(c)].rows;
        }
    };
    auto cost = [&]() {
        std::vector<int> first;
        firstRows(first);
        long long total = 0;
        for (int c = 0; c < n; ++c) {
            for (int d = c + 1; d < n; ++d) {
                if (Coupled(constraints[static_cast<size_t>(c)], constraints[static_cast<size_t>(d)])) {
                    const long long gap = first[static_cast<size_t>(c)] - first[static_cast<size_t>(d)];
                    total += gap * gap;
                }
            }
        }
        return total;
    };
    long long best = cost();
    bool kept = true;
    while (kept) {
        kept = false;
        for (int c = 0; c < n; ++c) {
            for (int direction : {-1, 1}) {
                for (;;) {
                    const int place =
                        static_cast<int>(std::find(order.begin(), order.end(), c) - order.begin());
                    const int other = place + direction;
                    if (other < 0 || other >= n) {
                        break;
                    }
                    std::swap(order[static_cast<size_t>(place)], order[static_cast<size_t>(other)]);
                    const long long now = cost();
                    if (now < best) {
                        best = now;
                        kept = true;
                        continue;
                    }
                    std::swap(order[static_cast<size_t>(place)], order[static_cast<size_t>(other)]);
                    break;
                }
            }
        }
    }
    // Rows of each constraint, then the rows coupled to each row.
    std::vector<int> first;
    firstRows(first);
    std::vector<std::set<int>> coupled;
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < constraints[static_cast<size_t>(c)].rows; ++r) {
            std::set<int> rows;
            for (int d = 0; d < n; ++d) {
                if (Coupled(constraints[static_cast<size_t>(c)], constraints[static_cast<size_t>(d)])) {
                    for (int s = 0; s < constraints[static_cast<size_t>(d)].rows; ++s) {
                        rows.insert(first[static_cast<size_t>(d)] + s);
                    }
                }
            }
            coupled.resize(
                std::max(coupled.size(), static_cast<size_t>(first[static_cast<size_t>(c)] + r + 1)));
            coupled[static_cast<size_t>(first[static_cast<size_t>(c)] + r)] = rows;
        }
    }
    return coupled;
}

TEST(DemoModelTest, BodiesAndConstraintsMakeTheFortyRowStructure) {
    const tools::DemoModel model = tools::BuildDemoModel();
    std::set<std::string> bodies;
    double mass = 0.0;
    for (const tools::DemoModelBody& b : model.bodies) {
        bodies.insert(b.name);
        mass += b.mass;
        for (double moment : b.inertia) {
            EXPECT_GT(moment, 0.0) << b.name;
        }
    }
    EXPECT_EQ(bodies,
              (std::set<std::string>{"body", "fuel_tank", "fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel",
                                     "fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"}));
    EXPECT_NEAR(mass, 600.0, 1e-9);

    std::set<std::string> names;
    for (const tools::DemoModelConstraint& c : model.constraints) {
        names.insert(c.name);
        if (c.kind == tools::DemoModelConstraint::JointAndHinge) {
            EXPECT_EQ(c.axis[0], 1.0);
            EXPECT_EQ(c.axis[1], 0.0);
            EXPECT_EQ(c.axis[2], 0.0);
        } else {
            const double length = std::hypot(c.position[0] - c.negative[0], c.position[1] - c.negative[1],
                                             c.position[2] - c.negative[2]);
            EXPECT_GT(length, 0.1) << c.name;
        }
    }
    for (const char* name :
         {"fl_steering", "fl_fore_lower", "fl_fore_upper", "fr_steering", "fr_fore_lower", "fr_fore_upper"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }

    // The 40-row pattern: rows are coupled exactly within these sets.
    const std::vector<std::vector<int>> pattern = {
        {0, 1, 2, 6, 7, 20, 21, 22, 23, 24},
        {3, 4, 5, 8, 9, 25, 26, 27, 28, 29},
        {10, 11, 12, 16, 17, 30, 31, 32, 33, 34},
        {13, 14, 15, 18, 19, 35, 36, 37, 38, 39},
        {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39},
    };
    const std::vector<std::set<int>> coupled = RowSets(ConstraintsInNumberOrder(model));
    ASSERT_EQ(coupled.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        std::set<int> expected;
        for (const std::vector<int>& set : pattern) {
            if (std::find(set.begin(), set.end(), i) != set.end()) {
                expected.insert(set.begin(), set.end());
            }
        }
        EXPECT_EQ(coupled[static_cast<size_t>(i)], expected) << "row " << i;
    }
}

TEST(DemoModelTest, WheelsStandAtTheMeshesWheelCentres) {
    const tools::DemoModel model = tools::BuildDemoModel();
    const char* const wheels[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
    for (int i = 0; i < 4; ++i) {
        const auto body = std::find_if(model.bodies.begin(), model.bodies.end(),
                                       [&](const tools::DemoModelBody& b) { return b.name == wheels[i]; });
        ASSERT_NE(body, model.bodies.end());
        EXPECT_DOUBLE_EQ(body->position[0], geo::kWheelCentre[i][0]) << i;
        EXPECT_DOUBLE_EQ(body->position[1] + tools::DemoModelOriginY(), geo::kWheelCentre[i][1]) << i;
        EXPECT_DOUBLE_EQ(body->position[2], geo::kWheelCentre[i][2]) << i;
        EXPECT_NE(body->position[0], 0.0);
        EXPECT_NE(body->position[2], 0.0);
    }
}

} // namespace
