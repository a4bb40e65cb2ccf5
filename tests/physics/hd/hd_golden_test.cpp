// The demo car's step against recorded values: a scripted drive of seven seconds at the game's half rate on
// the flat generated road (a launch with traction control, two gear changes, a turn, braking), whose final
// state must come out as it was recorded. Any change of the physics or of the driver's controls, meant or
// not, shows here.
//
// To record again after a change that is meant to alter the physics: run this test with the environment
// variable VARONDA_RECORD_HD_GOLDEN set to 1; it prints the table of expected values in C++, which replaces
// kRecorded below. Say in the commit why the physics changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

// A launch slipping the clutch with traction control on, changes up to 2nd and 3rd through the gearbox's own
// shifts, a turn to the right (positive steering, as the driver's input has it), then braking to a stop in
// neutral.
Controls Script(double t) {
    Controls c;
    c.forceGear = false;
    c.request = 1;
    c.throttle = 0.7;
    if (t < 0.3) {
        c.clutch = 1.0;
        return c;
    }
    c.clutch = std::clamp(0.9 - (t - 0.3) / 2.0, 0.0, 1.0);
    c.request = t < 2.0 ? 1 : (t < 3.0 ? 2 : 3);
    if (t >= 3.5 && t < 4.5) {
        c.throttle = 0.4;
        c.steering = 0.15;
    }
    if (t >= 4.5) {
        c.throttle = 0.0;
        c.brake = 0.8;
        c.request = 0;
    }
    return c;
}

struct Value {
    const char* name;
    double recorded;
};

// Recorded on x86-64 (GCC, any optimisation level: the step uses no contracted or reassociated arithmetic).
constexpr Value kRecorded[] = {
    {"position x", -9.3135934178067554},
    {"position y", 0.27868050878386791},
    {"position z", 1.1441713505563067},
    {"velocity x", -9.3320630738896529e-07},
    {"velocity y", -5.7576395212269331e-06},
    {"velocity z", -3.0287297396290002e-06},
    {"angle x", -0.0098520542675417655},
    {"angle y", 0.29958183745907124},
    {"angle z", -7.0034652578103123e-08},
    {"yaw rate", -5.3391296965832005e-09},
    {"engine speed", 415.00145637040077},
    {"clutch speed", 415.00145637040077},
    {"spin 0", 0},
    {"spin 1", 0},
    {"spin 2", 0},
    {"spin 3", 0},
    {"load 0", 1472.7588393599499},
    {"load 3", 1800.9233239581047},
    {"tread 2 middle", 361.53548965422124},
    {"brake 0", 310.83251347515863},
    {"time", 7.3000001907348633},
};

using HDGolden = HDDriveTest;

TEST_F(HDGolden, TheScriptedDriveEndsInTheRecordedState) {
    StartCar(1);
    HDAidSettings aids;
    aids.levels[0] = 2;
    aids.speedSensitiveSteering = 0.0;
    car_.SetupAids(aids);
    driver().Run(7.0, Script);
    const Vec3d angles = car_.chassis->orientation.EulerAngles();
    const Value state[] = {
        {"position x", car_.chassis->position.x},
        {"position y", car_.chassis->position.y},
        {"position z", car_.chassis->position.z},
        {"velocity x", car_.chassis->velocity.x},
        {"velocity y", car_.chassis->velocity.y},
        {"velocity z", car_.chassis->velocity.z},
        {"angle x", angles.x},
        {"angle y", angles.y},
        {"angle z", angles.z},
        {"yaw rate", car_.chassis->angularVelocity.y},
        {"engine speed", car_.engineSpeed},
        {"clutch speed", car_.clutchSpeed},
        {"spin 0", car_.wheels[0].spinRate},
        {"spin 1", car_.wheels[1].spinRate},
        {"spin 2", car_.wheels[2].spinRate},
        {"spin 3", car_.wheels[3].spinRate},
        {"load 0", car_.wheels[0].load},
        {"load 3", car_.wheels[3].load},
        {"tread 2 middle", car_.wheels[2].treadTemperature[1]},
        {"brake 0", car_.wheels[0].brakeTemperature},
        {"time", car_.time},
    };
    if (std::getenv("VARONDA_RECORD_HD_GOLDEN") != nullptr) {
        std::printf("constexpr Value kRecorded[] = {\n");
        for (const Value& v : state) {
            std::printf("    {\"%s\", %.17g},\n", v.name, v.recorded);
        }
        std::printf("};\n");
    }
    ASSERT_EQ(std::size(kRecorded), std::size(state)) << "record the drive (see the top of this file)";
    for (size_t i = 0; i < std::size(state); ++i) {
        EXPECT_STREQ(kRecorded[i].name, state[i].name);
        EXPECT_NEAR(state[i].recorded, kRecorded[i].recorded,
                    1e-9 * std::max(1.0, std::fabs(kRecorded[i].recorded)))
            << state[i].name;
    }
    // The drive did what its script says: some 80 m ahead, turned right (towards -x, the heading angle
    // grown), stopped in neutral with the engine idling.
    EXPECT_LT(car_.chassis->position.z, 10.0);
    EXPECT_LT(car_.chassis->position.x, -2.0);
    EXPECT_GT(angles.y, 0.1);
    EXPECT_LT(ForwardSpeed(car_), 0.1);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_GT(car_.engineSpeed, car_.idleSpeed[0]);
}

} // namespace
} // namespace hd_test
