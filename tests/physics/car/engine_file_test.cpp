/*
 * Checks the engine file reader, the torque lookup and the damage file reader. The engine tests
 * write a few lines to the fixture's folder and pass them straight to ReadEngineFile, without
 * going through car.hdv, then look at the stored values and, where messages matter, at the trace
 * log. The lookup test fills the torque table by hand. Within a test the same params object is
 * read into repeatedly, so some checks depend on what an earlier step left there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "car_fixture.h"

namespace {

// Radians per second in one rpm, 2 * pi / 60. Files give engine speeds in rpm and the parameters
// hold rad/s: 3800 rpm becomes about 397.9.
constexpr double kRpm = 0.10471975511965977;

using EngineFileTest = CarFilesTest;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(EngineFileTest, ReadsTheEngineBlockWithItsConversions) {
    const std::string path = dir_.Write("e.ini", "FuelConsumption=4.0e-05 EngineInertia=0.07\n"
                                                 "LaunchEfficiency=0.9 LaunchRPMLogic=(11500,13000)\n"
                                                 "RevLimitLogic=250 LifetimeEngineRPM=(17500,500)\n"
                                                 "LifetimeOilTemp=(115,4) OptimumOilTemp=100\n"
                                                 "OnboardStarter=0 StarterTiming=(1.0,0.3,1.2)\n"
                                                 "RPMTorque=(0,-30,0)\n"
                                                 "EngineBrakingMapRange=(0,1,5) EngineBrakingMapSetting=3\n"
                                                 "\n"
                                                 "EngineInertia=9.0\n");
    ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, false), 0);
    const EngineParams& e = params_.engine;
    EXPECT_DOUBLE_EQ(e.fuelConsumption, 4.0e-05);
    EXPECT_DOUBLE_EQ(e.engineInertia, 0.07); // the empty line ends the file's values
    EXPECT_DOUBLE_EQ(e.launchSpeed[1], 13000.0 * kRpm);
    EXPECT_DOUBLE_EQ(e.revLimitLogic, 250.0 * kRpm);
    EXPECT_DOUBLE_EQ(e.lifetimeEngineSpeed[1], 500.0 * kRpm);
    // Only the temperature itself gets the Kelvin offset, 115 + 273.16 = 388.16. The second number
    // is treated as a difference and stays 4, while the second engine speed above is scaled, since
    // a factor applies to differences as well.
    EXPECT_DOUBLE_EQ(e.lifetimeOilTemp[0], 388.16);
    EXPECT_DOUBLE_EQ(e.lifetimeOilTemp[1], 4.0);
    EXPECT_DOUBLE_EQ(e.optimumOilTemp, 373.16);
    EXPECT_EQ(e.onboardStarter, 0);
    EXPECT_DOUBLE_EQ(e.starterTiming[2], 1.2);
    EXPECT_EQ(e.torquePointCount, 1);
    // An adjustable value lands in the setup rather than in the engine parameters, with the file's
    // setting as its index.
    EXPECT_EQ(setup_.General(GeneralSetting::EngineBrakingMap).index, 3);

    // An engine file whose first line is empty gives nothing at all.
    const std::string empty = dir_.Write("empty.ini", "\nEngineInertia=5.0\nRPMTorque=(1000,0,10)\n");
    ASSERT_EQ(params_.ReadEngineFile(empty.c_str(), setup_, false), 0);
    // These values are left from the first read: a file that gives nothing still returns 0 and
    // resets nothing. Only a file that is not there returns -1.
    EXPECT_DOUBLE_EQ(e.engineInertia, 0.07);
    EXPECT_EQ(e.torquePointCount, 1);
    EXPECT_EQ(params_.ReadEngineFile(dir_.File("none.ini").c_str(), setup_, false), -1);
}

TEST_F(EngineFileTest, IdleThrottleIsLimitedToItsRange) {
    // An out-of-range value is moved to the nearer end of 0 to 1, and the read still succeeds.
    const struct {
        const char* value;
        double expected;
    } cases[] = {{"1.5", 1.0}, {"-0.2", 0.0}, {"0.05", 0.05}};
    for (const auto& c : cases) {
        const std::string path = dir_.Write("idle.ini", std::string("IdleThrottle=") + c.value + "\n");
        ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, false), 0);
        EXPECT_DOUBLE_EQ(params_.engine.idleThrottle, c.expected) << c.value;
    }
}

// The idle and launch logic divide by the width of their speed range: a bad range is reported and made
// usable.
TEST_F(EngineFileTest, SpeedRangesAreKeptInOrderAndApart) {
    // A reversed range is swapped, so (4000,3000) becomes 3000 to 4000. An empty one has its upper
    // end raised by 1 rpm, so (4000,4000) becomes 4000 to 4001.
    const struct {
        const char* line;
        double low;
        double high;
        bool reported;
    } cases[] = {
        {"IdleRPMLogic=(3800,4200)", 3800.0 * kRpm, 4200.0 * kRpm, false},
        {"IdleRPMLogic=(4000,3000)", 3000.0 * kRpm, 4000.0 * kRpm, true},
        {"IdleRPMLogic=(4000,4000)", 4000.0 * kRpm, 4001.0 * kRpm, true},
    };
    for (const auto& c : cases) {
        // A new log for each case keeps an earlier case's report from being found in this one.
        StartTraceLog();
        const std::string path = dir_.Write("idle.ini", std::string(c.line) + "\n");
        ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, false), 0);
        EXPECT_NEAR(params_.engine.idleSpeed[0], c.low, 1e-9) << c.line;
        EXPECT_NEAR(params_.engine.idleSpeed[1], c.high, 1e-9) << c.line;
        // The smallest width left is 1 rpm, about 0.105 rad/s, which is just above this bound.
        EXPECT_GT(params_.engine.idleSpeed[1] - params_.engine.idleSpeed[0], 0.1) << c.line;
        EXPECT_EQ(TraceText().find("Bad engine idle range") != std::string::npos, c.reported) << c.line;
    }
    StartTraceLog();
    const std::string launch = dir_.Write("launch.ini", "LaunchRPMLogic=(9000,9000)\n");
    ASSERT_EQ(params_.ReadEngineFile(launch.c_str(), setup_, false), 0);
    EXPECT_GT(params_.engine.launchSpeed[1], params_.engine.launchSpeed[0]);
    EXPECT_NE(TraceText().find("Bad engine launch range"), std::string::npos);
}

TEST_F(EngineFileTest, TheTorqueTableHolds128PointsAndReportsOnlyTheRest) {
    // With 130 lines, numbers 0 to 127 fill the table and 128 and 129 are reported. Both cases
    // read into the same params_, so exactly two reports also show that a file with points refills
    // the table from the start instead of adding to the 128 already there.
    const struct {
        int lines;
        int reports;
    } cases[] = {{128, 0}, {130, 2}};
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < c.lines; ++i) {
            text += "RPMTorque=(" + std::to_string(i * 100) + ",-10," + std::to_string(100 + i) + ")\n";
        }
        StartTraceLog();
        const std::string path = dir_.Write("many.ini", text);
        ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, false), 0);
        EXPECT_EQ(params_.engine.torquePointCount, 128) << c.lines;
        // Each line has its own throttle torque, so 100 + 127 = 227 shows that the surplus lines
        // did not overwrite the last point.
        EXPECT_DOUBLE_EQ(params_.engine.torque[127].throttle, 227.0) << c.lines;
        const std::string trace = TraceText();
        EXPECT_EQ(Occurrences(trace, "Too many RPM-torque points"), c.reports) << c.lines;
        // The message gives the speed in rpm as the file has it, not in rad/s: the first surplus
        // line is number 128, at 128 * 100 = 12800.
        EXPECT_EQ(Occurrences(trace, "Too many RPM-torque points @ 12800.000000"), c.reports > 0 ? 1 : 0);
    }
}

TEST_F(EngineFileTest, SuspiciousPointsAreReportedAndKept) {
    StartTraceLog();
    // The third line sets off both reports: its speed repeats the one before, and its brake torque
    // of 50 exceeds its throttle torque of 20.
    const std::string path = dir_.Write("odd.ini", "RPMTorque=(1000,-10,100)\nRPMTorque=(2000,-10,150)\n"
                                                   "RPMTorque=(2000,50,20)\n");
    ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, false), 0);
    EXPECT_EQ(params_.engine.torquePointCount, 3);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("RPM-torque curve out of order @ 2000.000000"), std::string::npos);
    EXPECT_NE(trace.find("RPM-torque brake > throttle @ 2000.000000"), std::string::npos);
    // Quiet while racing.
    StartTraceLog();
    // The last argument silences the reports. The check needs the restarted log to begin empty, as
    // the first read of this same file wrote matching lines.
    ASSERT_EQ(params_.ReadEngineFile(path.c_str(), setup_, true), 0);
    EXPECT_EQ(TraceText().find("RPM-torque"), std::string::npos);
}

TEST(GetTorqueTest, InterpolatesExtrapolatesAndStepsAtARepeatedSpeed) {
    VehicleParams params;
    EngineParams& e = params.engine;
    // Starting from 1.0 shows that an empty table writes zeros to both outputs rather than leaving
    // them alone.
    double brake = 1.0;
    double throttle = 1.0;
    params.GetTorque(500.0, &brake, &throttle);
    EXPECT_EQ(brake, 0.0);
    EXPECT_EQ(throttle, 0.0);

    e.torque[0] = {100.0, -10.0, 200.0};
    e.torquePointCount = 1;
    // A single point has no slope, so its torques hold at every speed.
    for (double w : {0.0, 100.0, 5000.0}) {
        params.GetTorque(w, &brake, &throttle);
        EXPECT_EQ(throttle, 200.0) << w;
        EXPECT_EQ(brake, -10.0) << w;
    }

    e.torque[1] = {200.0, -20.0, 300.0};
    e.torquePointCount = 2;
    // Between the points the throttle torque rises by 1 and the brake torque falls by 0.1 per
    // rad/s. The same line runs on past both ends: at 0 the throttle is 200 - 100 = 100, at 300 it
    // is 300 + 100 = 400.
    const struct {
        double w;
        double brake;
        double throttle;
    } line[] = {{150.0, -15.0, 250.0}, {0.0, 0.0, 100.0}, {300.0, -30.0, 400.0}};
    for (const auto& c : line) {
        params.GetTorque(c.w, &brake, &throttle);
        EXPECT_DOUBLE_EQ(brake, c.brake) << c.w;
        EXPECT_DOUBLE_EQ(throttle, c.throttle) << c.w;
    }

    // A repeated speed is a step, never a division by zero.
    e.torque[2] = {200.0, -40.0, 350.0};
    e.torquePointCount = 3;
    // Just below the step the first two points still apply, 200 + 99 = 299. At 200 the later point
    // wins, and beyond it 350 holds, because the last two points share a speed and give no slope.
    const struct {
        double w;
        double throttle;
    } step[] = {{199.0, 299.0}, {200.0, 350.0}, {250.0, 350.0}};
    for (const auto& c : step) {
        params.GetTorque(c.w, &brake, &throttle);
        EXPECT_TRUE(std::isfinite(throttle) && std::isfinite(brake)) << c.w;
        EXPECT_DOUBLE_EQ(throttle, c.throttle) << c.w;
    }
    e.torque[1] = {100.0, -20.0, 300.0};
    e.torquePointCount = 2;
    // Both points now stand at 100, so there is no slope to follow down to 50 and the first
    // point's torque is used.
    params.GetTorque(50.0, &brake, &throttle);
    EXPECT_DOUBLE_EQ(throttle, 200.0);

    // A throttle torque below the brake torque meets it halfway.
    e.torque[0] = {100.0, 50.0, 10.0};
    e.torquePointCount = 1;
    // The file reader keeps such a point, so the lookup evens it out: (50 + 10) / 2 = 30 for both
    // outputs.
    params.GetTorque(100.0, &brake, &throttle);
    EXPECT_DOUBLE_EQ(brake, 30.0);
    EXPECT_DOUBLE_EQ(throttle, 30.0);
}

TEST(DamageFileTest, PhysicalSectionsOverwriteInFileOrder) {
    TempDir dir;
    // The second [PHYSICAL] header is found although text stands before it on its line. Two value
    // lines in the first section and three in the second make the 5 returned; headers, empty lines
    // and the [GRAPHICS] section do not count.
    const std::string path =
        dir.Write("d.ini", "[PHYSICAL]\nEngine=0.2 AeroDiv=3\nWheel2CollParams=(900,30,0.5)\n\n"
                           "[GRAPHICS]\nEngine=0.9\n\n"
                           "x [PHYSICAL]\nEngine=0.4\nPart7Pos=(1,2,3) Part7MassInertia=(5,2)\n"
                           "FrontWingMassInertia=(6,0.5,0.6,0.7)\n");
    DamageParams damage;
    ASSERT_EQ(damage.ReadFile(path.c_str()), 5) << "the [PHYSICAL] sections' lines";
    EXPECT_FLOAT_EQ(damage.engine, 0.4f);
    // Set only in the first section, so it outlives the second, which replaces just the values it
    // names.
    EXPECT_FLOAT_EQ(damage.aeroDiv, 3.0f);
    EXPECT_FLOAT_EQ(damage.wheels[2].collParams[0], 900.0f);
    // The digit in the key is the array index, so Wheel2 fills wheels[2] and its neighbours keep
    // their defaults.
    EXPECT_FLOAT_EQ(damage.wheels[1].collParams[0], 2500.0f);
    EXPECT_FLOAT_EQ(damage.wheels[3].collParams[2], 0.7f);
    EXPECT_FLOAT_EQ(damage.partPos[7][2], 3.0f);
    // A short tuple writes what it holds.
    EXPECT_FLOAT_EQ(damage.parts[7].massInertia[1], 2.0f);
    // Part7MassInertia gave two numbers, so the third element keeps its default.
    EXPECT_FLOAT_EQ(damage.parts[7].massInertia[2], 1.0f);
    EXPECT_FLOAT_EQ(damage.frontWing.massInertia[3], 0.7f);
    EXPECT_EQ(damage.ReadFile(dir.File("none.ini").c_str()), -1);
    // Emptied, or without a [PHYSICAL] section: nothing read, which the car's reader refuses.
    for (const char* bytes : {"", "[GRAPHICS]\nEngine=0.9\n", "\x01\x02 random\n"}) {
        EXPECT_EQ(DamageParams().ReadFile(dir.Write("bad.ini", bytes).c_str()), 0) << bytes;
    }
}

} // namespace
