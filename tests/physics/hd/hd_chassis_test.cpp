// The chassis set-up of the demo car: brakes with their heat, wear and failure, engine life by the game's
// failure rules, aerodynamic elements and pit changes, a car without tyre data, and a car on a rigid rear
// axle.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "hd_fixture.h"

namespace hd_test {
namespace {

constexpr double kPi = 3.141592653589793;

using DemoCarChassis = HDBuildTest;

TEST_F(DemoCarChassis, BrakesStartAtTheAirTemperatureWithTheirDrawnFailurePoint) {
    // Draws for the four discs, then the engine life.
    draws_.values = {100.0, -100.0, 1.0, 0.0, 1.0};
    HDBuildInputs inputs = Inputs();
    inputs.ambientTemperature = 25.0;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    const double disc = 0.032; // the thickest of the range, chosen
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_DOUBLE_EQ(wheel.brakeTemperature, 298.16);
        EXPECT_DOUBLE_EQ(wheel.discThickness, disc);
        EXPECT_DOUBLE_EQ(wheel.brakeTorque, 5000.0);
        EXPECT_DOUBLE_EQ(wheel.brakeOptimumTemperature, 973.16);
        EXPECT_DOUBLE_EQ(wheel.brakeWearFactor, 4e-12 / (973.16 * 973.16 * 973.16));
        EXPECT_DOUBLE_EQ(wheel.brakeFadeScale, kPi / 650.0);
        EXPECT_DOUBLE_EQ(wheel.brakeCooling, disc * 0.03);
        EXPECT_DOUBLE_EQ(wheel.brakeAirflowCooling, (1.0 * 0.0004 + 0.0006) * disc);
    }
    // FailureThickness is BrakeFailure's mean plus a draw of its spread, kept within 1 and 99 % of the disc.
    EXPECT_DOUBLE_EQ(car_.wheels[0].failureThickness, 0.99 * disc);
    EXPECT_DOUBLE_EQ(car_.wheels[1].failureThickness, 0.01 * disc);
    EXPECT_DOUBLE_EQ(car_.wheels[2].failureThickness, 0.0205);
    EXPECT_DOUBLE_EQ(car_.wheels[3].failureThickness, 0.02);
    EXPECT_DOUBLE_EQ(car_.engineLife, 9000.0 + 1200.0);
    EXPECT_DOUBLE_EQ(car_.oilTemperature, (298.16 + 373.16) / 2);
}

TEST_F(DemoCarChassis, TheFailureRulesSetBrakeWearAndEngineLife) {
    struct Case {
        const char* name;
        int failureRate;
        bool race;
        double wear; // times the car's own
        double life;
    };
    const Case cases[] = {
        {"none", 0, true, 0.0, DBL_MAX},
        {"normal", 1, true, 1.0, 9000.0},
        {"time-scaled race", 2, true, 4.0, 2250.0},
        {"time-scaled practice", 2, false, 4.0, 9000.0},
        {"season race", 3, true, 4.0, 2250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDBuildInputs inputs = Inputs();
        inputs.failureRate = c.failureRate;
        inputs.raceSession = c.race;
        inputs.raceTimeScale = 4.0;
        car_.Release(nullptr);
        car_.Build(inputs);
        ASSERT_TRUE(car_.Ready());
        EXPECT_DOUBLE_EQ(car_.engineLife, c.life);
        EXPECT_DOUBLE_EQ(car_.wheels[2].brakeWearFactor, c.wear * 4e-12 / (973.16 * 973.16 * 973.16));
    }
}

TEST_F(DemoCarChassis, BrakesFadeAwayFromTheirOptimumTemperature) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    HDWheel& wheel = car_.wheels[0];
    // A round optimum, 650 K of fade range as the car's.
    wheel.brakeOptimumTemperature = 1000.0;
    struct Case {
        double temperature;
        double share;
        bool fadeBegins;
    };
    const Case cases[] = {
        {1000.0, 1.0, false}, {1325.0, 0.75, false}, {350.0, 0.5, false},
        {1650.0, 0.5, false}, {1651.0, 0.5, true},   {349.0, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        wheel.brakeTorque = wheel.maxBrakeTorque;
        wheel.brakeTemperature = c.temperature;
        const int events = wheel.UpdateBrake(0.0, wheel.spindle, 293.16, 293.16);
        EXPECT_NEAR(wheel.brakeTorque, c.share * 5000.0, 1e-9);
        EXPECT_EQ((events & HDWheel::kBrakeFadeBegan) != 0, c.fadeBegins);
    }
    // Already faded: no second report.
    EXPECT_EQ(wheel.UpdateBrake(0.0, wheel.spindle, 293.16, 293.16), 0);
}

TEST_F(DemoCarChassis, BrakesHeatCoolAndWearThrough) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    HDWheel& wheel = car_.wheels[1];
    const double dt = 0.0025;
    // Braking hard at 100 rad/s: 5000 N m turns into heat.
    wheel.spinRate = 100.0;
    wheel.appliedBrakeTorque = 5000.0;
    // (Cold brakes, 680 K below their optimum, have faded to half: start them warm.)
    wheel.brakeTemperature = wheel.brakeOptimumTemperature;
    const double before = wheel.brakeTemperature;
    const double thickness = wheel.discThickness;
    EXPECT_EQ(wheel.UpdateBrake(dt, wheel.spindle, 293.16, 293.16), 0);
    EXPECT_GT(wheel.brakeTemperature, before);
    EXPECT_LT(wheel.discThickness, thickness);
    EXPECT_DOUBLE_EQ(wheel.body->inertia.x, 0.85 + 0.57 * wheel.discThickness);
    // Released and cooling in the air stream of 50 m/s forward.
    wheel.appliedBrakeTorque = 0.0;
    wheel.brakeTemperature = 900.0;
    wheel.spindle->velocity = car_.chassis->orientation * Vec3d(0.0, 0.0, -50.0);
    wheel.UpdateBrake(dt, wheel.spindle, 293.16, 293.16);
    const double airCooled = 900.0 - wheel.brakeTemperature;
    wheel.brakeTemperature = 900.0;
    wheel.spindle->velocity = Vec3d();
    wheel.UpdateBrake(dt, wheel.spindle, 293.16, 293.16);
    EXPECT_GT(airCooled, 900.0 - wheel.brakeTemperature);
    EXPECT_GT(900.0 - wheel.brakeTemperature, 0.0);

    // Worn to its failure point: the brake is gone, reported once, and its remains keep a temperature.
    wheel.discThickness = wheel.failureThickness + 1e-9;
    wheel.appliedBrakeTorque = 5000.0;
    wheel.brakeTemperature = 900.0;
    EXPECT_EQ(wheel.UpdateBrake(dt, wheel.spindle, 293.16, 293.16), HDWheel::kBrakeFailed);
    EXPECT_EQ(wheel.discThickness, 0.0);
    EXPECT_EQ(wheel.brakeTorque, 0.0);
    EXPECT_EQ(wheel.brakeTemperature, 900.0);
    EXPECT_EQ(wheel.UpdateBrake(dt, wheel.spindle, 293.16, 293.16), 0);
    EXPECT_EQ(wheel.brakeTorque, 0.0);
    EXPECT_GT(wheel.brakeTemperature, 900.0);
    EXPECT_TRUE(std::isfinite(wheel.brakeTemperature));
}

TEST_F(DemoCarChassis, ADiscOfNoThicknessIsAFailedBrake) {
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    SetupSetting& disc = setup.Wheel(3, WheelSetting::BrakeDisc);
    disc.base = 0.0;
    disc.step = 0.0;
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    HDWheel& wheel = car_.wheels[3];
    EXPECT_EQ(wheel.discThickness, 0.0);
    EXPECT_EQ(wheel.brakeTorque, 0.0);
    const double start = wheel.brakeTemperature;
    wheel.spinRate = 100.0;
    wheel.appliedBrakeTorque = 5000.0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(wheel.UpdateBrake(0.0025, wheel.spindle, 293.16, 293.16), 0);
    }
    EXPECT_EQ(wheel.brakeTemperature, start);
    EXPECT_EQ(wheel.brakeTorque, 0.0);
    EXPECT_DOUBLE_EQ(wheel.inverseSpinInertia, 1.0 / 1.05);
}

TEST_F(DemoCarChassis, EngineAndDrivelineComeFromTheirFiles) {
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    EXPECT_EQ(car_.forwardGears, 7);
    EXPECT_LT(car_.gearRatio[0], 0.0);
    for (int g = 1; g <= 7; ++g) {
        EXPECT_DOUBLE_EQ(car_.gearRatio[g], setup.GetGearRatio(GeneralSetting::Reverse + g));
        // Each gear is longer than the one below, and the shift down happens where the lower gear is
        // still below its soft limit.
        if (g >= 2) {
            EXPECT_LT(car_.gearRatio[g], car_.gearRatio[g - 1]);
            EXPECT_LT(car_.shiftDownSpeed[g] * car_.gearRatio[g - 1] / car_.gearRatio[g], car_.softRevLimit);
        }
    }
    EXPECT_DOUBLE_EQ(car_.inverseFinalDrive, 1.0 / setup.GetFinalDriveRatio());
    EXPECT_DOUBLE_EQ(car_.revLimit, 19000.0 * 0.10471975511965977);
    EXPECT_DOUBLE_EQ(car_.softRevLimit, car_.revLimit * 0.975);
    EXPECT_EQ(car_.lastDirectGear, -2);
    EXPECT_EQ(car_.lastShiftKind, 3);
    EXPECT_EQ(car_.holdMode, 1);
    EXPECT_DOUBLE_EQ(car_.launchEfficiency, 0.92);
    EXPECT_DOUBLE_EQ(car_.upshiftClutchTime, -0.03);
    EXPECT_DOUBLE_EQ(car_.diffPump, 0.3 * 100.0);
    EXPECT_DOUBLE_EQ(car_.fuelTankMotion[1], 1.4);
    EXPECT_EQ(car_.controlsEnabled, 1);
    // The torque table follows the engine file's curve every 32 rad/s.
    for (const int row : {0, 10, 40}) {
        double closed = 0.0;
        double full = 0.0;
        params.GetTorque(row * 32.0, &closed, &full);
        EXPECT_FLOAT_EQ(car_.torqueTable[static_cast<size_t>(row)].closedThrottle,
                        static_cast<float>(closed));
        EXPECT_FLOAT_EQ(car_.torqueTable[static_cast<size_t>(row)].fullThrottleGain,
                        static_cast<float>(full - closed));
    }

    // A menu over the session starts the controls off; a file asking for nine gears gets seven.
    HDBuildInputs inputs = Inputs();
    inputs.menuOverlay = true;
    params.forwardGears = 9;
    car_.Release(nullptr);
    car_.BuildFrom(params, setup, inputs);
    EXPECT_EQ(car_.controlsEnabled, 0);
    EXPECT_EQ(car_.forwardGears, 7);
}

TEST_F(DemoCarChassis, AeroElementsTakeTheirSettingsAndPitChanges) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    const double frontAxle = car_.wheels[0].restPosition.z;
    const double rearAxle = car_.wheels[2].restPosition.z;
    // FW 7, RW 12, radiator 2, brake duct 1 at the build.
    EXPECT_NEAR(car_.frontWing.lift, -0.7 - 0.04 * 7, 1e-12);
    EXPECT_NEAR(car_.frontWing.drag, 0.085 + 0.0065 * 7, 1e-12);
    EXPECT_NEAR(car_.rearWing.lift, -0.45 - 0.05 * 12, 1e-12);
    EXPECT_NEAR(car_.bodyAero.drag, 0.26 + 0.005 + 2 * 0.01, 1e-12);
    EXPECT_NEAR(car_.bodyAero.lift, -0.05, 1e-12);
    EXPECT_NEAR(car_.radiatorCooling, 0.00015 + 2 * 0.00007, 1e-15);
    EXPECT_NEAR(car_.frontWing.center.z - frontAxle, -1.0225, 1e-12);
    EXPECT_NEAR(car_.rearWing.center.z - rearAxle, 0.6275, 1e-12);
    EXPECT_NEAR(car_.rearWing.center.y, -0.2335 + 0.74, 1e-12);
    EXPECT_NEAR(car_.diffuser.center.z - rearAxle, -0.45, 1e-12);
    EXPECT_EQ(car_.leftFender.present, 0);

    struct Change {
        int setting;
        double value;
    };
    const auto snapshot = [&]() {
        return std::vector<double>{car_.frontWing.lift,
                                   car_.frontWing.drag,
                                   car_.rearWing.lift,
                                   car_.rearWing.drag,
                                   car_.bodyAero.drag,
                                   car_.bodyAero.lift,
                                   car_.radiatorCooling,
                                   car_.leftFender.lift,
                                   car_.rightFender.drag,
                                   car_.wedge,
                                   car_.wheels[2].springRestLength};
    };
    // Settings a pit stop does not change on a running car leave everything.
    const std::vector<double> before = snapshot();
    for (const int other : {-1, 0, 1, 2, 4, 8, 11, 13, 15, 26, 30, 31, 42, 54, 55}) {
        car_.ApplyPitSetting(other, 3.0);
        EXPECT_EQ(snapshot(), before) << other;
    }
    // A setting of 0 leaves each quadratic its constant term.
    car_.ApplyPitSetting(GeneralSetting::FW, 0.0);
    EXPECT_DOUBLE_EQ(car_.frontWing.lift, -0.7);
    EXPECT_DOUBLE_EQ(car_.frontWing.drag, 0.085);
    car_.ApplyPitSetting(GeneralSetting::RW, 4.0);
    EXPECT_NEAR(car_.rearWing.drag, 0.06 + 0.021 * 4, 1e-12);
    car_.ApplyPitSetting(GeneralSetting::Radiator, 0.0);
    EXPECT_NEAR(car_.bodyAero.drag, 0.265, 1e-12);
    EXPECT_NEAR(car_.radiatorCooling, 0.00015, 1e-15);
    // The car has no fenders: their settings add nothing.
    car_.ApplyPitSetting(GeneralSetting::LeftFenderFlare, 2.0);
    car_.ApplyPitSetting(GeneralSetting::RightFenderFlare, 2.0);
    EXPECT_EQ(car_.leftFender.lift, 0.0);
    EXPECT_EQ(car_.rightFender.drag, 0.0);
    EXPECT_EQ(car_.leftFender.setting, 2.0);
    // The wedge turns the rear-left spring's platform by the change of setting.
    car_.wedgeFactor = -0.5;
    const double rest = car_.wheels[2].springRestLength;
    car_.ApplyPitSetting(GeneralSetting::Wedge, 0.02);
    car_.ApplyPitSetting(GeneralSetting::Wedge, 0.03);
    EXPECT_NEAR(car_.wheels[2].springRestLength - rest, -0.015, 1e-12);
    EXPECT_DOUBLE_EQ(car_.wedge, 0.03);
}

// Values of a broken or hostile file that would give the model infinities or a huge table are held back;
// the car still builds.
TEST_F(DemoCarChassis, BrokenFileValuesGiveNoInfinities) {
    struct Case {
        const char* name;
        const char* file;
        const char* from;
        const char* to;
        std::function<void(const HDVehicle&)> check;
    };
    const Case cases[] = {
        {"a torque curve to 10^12 rpm", "Demo_engine.ini", "RPMTorque=(20000.0,", "RPMTorque=(1e12,",
         [](const HDVehicle& car) {
             EXPECT_EQ(car.torqueTable.size(), 1024u);
             EXPECT_DOUBLE_EQ(car.torqueTopSpeed, 1022.0 * 32.0);
         }},
        {"no engine and clutch inertia", "Demo_engine.ini", "EngineInertia=0.07", "EngineInertia=0.0",
         [](const HDVehicle& car) {
             EXPECT_EQ(car.inverseEngineInertia, 0.0);
             EXPECT_DOUBLE_EQ(car.inverseClutchInertia, 1.0 / 0.005);
         }},
        {"a tank spring of no rate", "Demo.hdv", "FuelTankMotion=(560.0,0.7)", "FuelTankMotion=(0.0,0.7)",
         [](const HDVehicle& car) {
             EXPECT_TRUE(std::isfinite(car.referencePoint.y));
             EXPECT_TRUE(std::isfinite(car.staticLoad[0]));
         }},
        {"a fuel range below empty", "Demo.hdv", "FuelRange=(1.0,1.0,150) FuelSetting=89",
         "FuelRange=(-10.0,1.0,5) FuelSetting=0",
         [](const HDVehicle& car) {
             EXPECT_EQ(car.fuel, 0.0);
             EXPECT_EQ(car.fuelTank->mass, 1.0);
         }},
        {"no fade range", "Demo.hdv", "BrakeFadeRange=650.0", "BrakeFadeRange=0.0",
         [](const HDVehicle& car) {
             HDWheel wheel = car.wheels[0];
             wheel.body = nullptr;
             wheel.brakeTemperature = wheel.brakeOptimumTemperature;
             wheel.UpdateBrake(0.0025, nullptr, 293.16, 293.16);
             EXPECT_DOUBLE_EQ(wheel.brakeTorque, 5000.0);
         }},
        {"no final drive ratios", "Demo_gears.ini", "[FINAL_DRIVE]", "[NONE]",
         [](const HDVehicle& car) {
             EXPECT_EQ(car.inverseFinalDrive, 0.0);
             for (const double speed : car.shiftDownSpeed) {
                 EXPECT_TRUE(std::isfinite(speed));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Write(c.file, Replace(Read(c.file), c.from, c.to));
        car_.Release(nullptr);
        car_.Build(Inputs());
        ASSERT_TRUE(car_.Ready());
        c.check(car_);
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_TRUE(std::isfinite(wheel.springRestLength));
            EXPECT_TRUE(std::isfinite(wheel.restPosition.y));
        }
    }
}

TEST(AeroResponse, EachAxisTakesTheRowOfItsDirectionOfMotion) {
    AeroResponse response;
    for (int i = 0; i < 3; ++i) {
        response.left[i] = 1.0 + i;
        response.right[i] = 10.0 + i;
        response.up[i] = 100.0 + i;
        response.down[i] = 1000.0 + i;
        response.aft[i] = 1e4 + i;
        response.fore[i] = 1e5 + i;
    }
    response.rot[0] = 2.0;
    response.rot[1] = 3.0;
    response.rot[2] = 4.0;
    Vec3d force;
    Vec3d torque;
    response.Evaluate(Vec3d(), Vec3d(), force, torque);
    EXPECT_EQ(force, Vec3d());
    EXPECT_EQ(torque, Vec3d());
    // Moving left (4 m/s), down (1) and forward (2): 16 x Left + 1 x Down + 4 x Fore; turning opposes.
    response.Evaluate(Vec3d(4.0, -1.0, -2.0), Vec3d(1.0, -2.0, 0.0), force, torque);
    EXPECT_DOUBLE_EQ(force.x, 16.0 * 1.0 + 1000.0 + 4.0 * 1e5);
    EXPECT_DOUBLE_EQ(force.z, 16.0 * 3.0 + 1002.0 + 4.0 * (1e5 + 2));
    EXPECT_EQ(torque, Vec3d(-2.0, 12.0, 0.0));
    response.Evaluate(Vec3d(-4.0, 1.0, 2.0), Vec3d(), force, torque);
    EXPECT_DOUBLE_EQ(force.y, 16.0 * 11.0 + 101.0 + 4.0 * (1e4 + 1));
}

TEST_F(DemoCarChassis, WithoutTyreDataTheCarStandsOnTheFallbackTyre) {
    Write("Demo.hdv", Replace(Read("Demo.hdv"), "TireBrand=\"Grooved.tbc\"", "TireBrand=\"Nothing.tbc\""));
    StartTraceLog();
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    car_.BuildFrom(params, setup, Inputs());
    ASSERT_TRUE(car_.Ready());
    EXPECT_NE(TraceText().find("*.hdv file references unknown tire compound \"Nothing\""), std::string::npos);
    EXPECT_EQ(car_.tireBrand, nullptr);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const HDWheel& wheel = car_.wheels[w];
        EXPECT_DOUBLE_EQ(wheel.radius, 0.325);
        EXPECT_DOUBLE_EQ(wheel.verticalRate, 275000.0);
        EXPECT_NEAR(wheel.deflection * 275000.0, wheel.load, 1e-9);
        // Still at its ride height.
        const double ground = wheel.restPosition.y - (0.325 - wheel.deflection);
        EXPECT_NEAR(ground + setup.Wheel(w, WheelSetting::RideHeight).Value(), -params.cgHeight, 1e-12);
        EXPECT_NE(wheel.lateralCurve, nullptr);
        EXPECT_GT(wheel.inverseInitialSlope, 0.0);
    }
}

TEST_F(DemoCarChassis, TyresBindTheirCompound) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    const TireCompound& soft = car_.tireBrand->Compound(0);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const HDWheel& wheel = car_.wheels[w];
        const TireCompoundAxle& block = soft.Axle(w);
        EXPECT_DOUBLE_EQ(wheel.radius, 0.33);
        EXPECT_DOUBLE_EQ(wheel.contactHalfWidth, 0.45 * block.width);
        EXPECT_DOUBLE_EQ(wheel.coldPressure, w < 2 ? 130.0 : 125.0);
        // Cold tyres: the hot pressure is the cold one and the spring follows it.
        EXPECT_DOUBLE_EQ(wheel.carcassTemperature, 359.86);
        EXPECT_NEAR(wheel.hotPressure, wheel.coldPressure, 1e-12);
        EXPECT_NEAR(wheel.verticalRate, block.springBase + block.springKpa * wheel.coldPressure, 1e-6);
        EXPECT_EQ(wheel.lateralCurve, car_.tireBrand->FindSlipCurve("Lateral"));
        EXPECT_EQ(wheel.tractiveCurve, car_.tireBrand->FindSlipCurve("Tractive"));
        // The initial slope of the lateral curve: 10000 times its value at a ten-thousandth of the peak.
        EXPECT_NEAR(wheel.inverseInitialSlope, 1.0 / (10000.0 * wheel.lateralCurve->Evaluate(1.0, 0.0001)),
                    1e-12);
        EXPECT_DOUBLE_EQ(wheel.tread, 1.0);
        EXPECT_DOUBLE_EQ(wheel.optimumTemperature, 373.16);
        EXPECT_DOUBLE_EQ(wheel.anchorTime, HDWheel::kNoAnchor);
        EXPECT_DOUBLE_EQ(wheel.slipUsage, 1.0);
    }
}

// The demo car with a rigid rear axle in place of its rear uprights: the axle hangs from a pivot ahead of it
// and is located sideways by a track bar.
TEST_F(DemoCarChassis, ARigidRearAxleCarriesTheRearWheels) {
    std::string model = WithoutBody(WithoutBody(Read("Demo.pm"), "rl_spindle"), "rr_spindle");
    model += "\n[BODY]\nname=rear_axle mass=30.0\ninertia=(3.0,3.0,0.5)\npos=(0.0,0.046,1.3725)\n"
             "\n[JOINT&HINGE]\nname=rl_hub posbody=rl_wheel negbody=rear_axle\n"
             "pos=(0.705,0.046,1.3725) axis=(1.0,0.0,0.0)\n"
             "\n[JOINT&HINGE]\nname=rr_hub posbody=rr_wheel negbody=rear_axle\n"
             "pos=(-0.705,0.046,1.3725) axis=(1.0,0.0,0.0)\n"
             "\n[JOINT]\nname=pivot posbody=rear_axle negbody=body\npos=(0.0,0.1,0.6)\n"
             "\n[BAR]\nname=track_bar posbody=rear_axle negbody=body\n"
             "pos=(0.5,0.046,1.3725) neg=(-0.4,0.046,1.3725)\n";
    Write("Demo.pm", model);
    Write("Demo.hdv", Replace(Read("Demo.hdv"), "[SUSPENSION]\n",
                              "[SUSPENSION]\nLeftTrackBarRange=(0.0,0.01,11) LeftTrackBarSetting=3\n"
                              "RightTrackBarRange=(0.0,0.01,11) RightTrackBarSetting=5\n"));
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    ASSERT_NE(car_.rearAxle, nullptr);
    for (int w = 2; w < 4; ++w) {
        EXPECT_EQ(car_.wheels[w].spindle, nullptr);
        EXPECT_EQ(car_.wheels[w].carriedByRearAxle, 1);
        // The wheel keeps its toe and camber relative to the axle.
        EXPECT_EQ(car_.wheels[w].carrierRotation, 1);
        EXPECT_NE(car_.wheels[w].carrierRotationAngles, Vec3d());
    }
    // The axle lies across the car between its wheels, upright, and every constraint holds.
    const Vec3d across = (car_.wheels[2].restPosition - car_.wheels[3].restPosition).Normalised();
    EXPECT_NEAR((car_.rearAxle->orientation.Column(0) - across).Length(), 0.0, 1e-12);
    EXPECT_GT(car_.rearAxle->orientation(1, 1), 0.99);
    const PhysicsModel& m = car_.model;
    for (int i = 0; i < m.JointCount(); ++i) {
        const Joint& joint = const_cast<PhysicsModel&>(m).GetJoint(i);
        const Vec3d a = joint.posBody->position + joint.posBody->orientation * joint.posAnchor->localOffset;
        const Vec3d b = joint.negBody->position + joint.negBody->orientation * joint.negAnchor->localOffset;
        EXPECT_NEAR((a - b).Length(), 0.0, 1e-12) << joint.name;
    }
    // The tyres carry the whole car, the axle's mass shared by its two wheels.
    double tyres = 0.0;
    for (const HDWheel& wheel : car_.wheels) {
        tyres += wheel.load;
    }
    EXPECT_NEAR(tyres, car_.totalMass * 9.81, 1e-9);
    // The track bar's ends stand 5 and 3 cm above the ground line under the rear wheels.
    Bar* bar = car_.model.FindBar("track_bar");
    ASSERT_NE(bar, nullptr);
    const double ground = -(0.06 + 0.2335);
    EXPECT_NEAR(bar->negAnchor->localOffset.y, ground + 0.05, 1e-12);
    EXPECT_NEAR(car_.trackBarHeightBase, ground, 1e-12);
    const Vec3d axleEnd = car_.rearAxle->position + car_.rearAxle->orientation * bar->posAnchor->localOffset;
    EXPECT_NEAR(axleEnd.y, ground + 0.03, 1e-12);
    // A pit stop raises the chassis end; the bar takes its new length.
    car_.ApplyPitSetting(GeneralSetting::RightTrackBar, 0.08);
    EXPECT_NEAR(bar->negAnchor->localOffset.y, ground + 0.08, 1e-12);
    const Vec3d chassisEnd = car_.chassis->position + car_.chassis->orientation * bar->negAnchor->localOffset;
    EXPECT_NEAR(bar->posAnchor->length, (axleEnd - chassisEnd).Length(), 1e-12);
    EXPECT_EQ(bar->negAnchor->worldOffset, car_.chassis->orientation * bar->negAnchor->localOffset);
}

} // namespace
} // namespace hd_test
