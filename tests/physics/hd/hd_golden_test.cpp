// The demo car's step against recorded values: a scripted drive of six seconds at the game's half rate on
// the flat generated road (a launch, two gear changes, a turn, braking), whose final state must come out as
// it was recorded. Any change of the physics, meant or not, shows here.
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

// A launch from the revved engine slipping the clutch, changes up to 2nd and 3rd lifting the throttle, a turn
// to the right, then braking to a stop in neutral.
Controls Script(double t) {
    Controls c;
    if (t < 0.3) {
        c.throttle = 0.6;
        c.clutch = 1.0;
        c.gear = 1;
        return c;
    }
    c.clutch = std::clamp(0.5 - (t - 0.3) / 2.0, 0.0, 1.0);
    c.gear = t < 1.5 ? 1 : (t < 2.5 ? 2 : 3);
    c.throttle = t < 1.5 ? 0.7 : (t < 2.5 ? 0.5 : 0.45);
    if ((t >= 1.45 && t < 1.5) || (t >= 2.45 && t < 2.5)) {
        c.throttle = 0.0;
    }
    if (t >= 3.2 && t < 4.2) {
        c.throttle = 0.4;
        c.steering = 0.15;
    }
    if (t >= 4.2) {
        c.throttle = 0.0;
        c.brake = 0.6;
        c.gear = 0;
    }
    return c;
}

struct Value {
    const char* name;
    double recorded;
};

// Recorded on x86-64 (GCC, any optimisation level: the step uses no contracted or reassociated arithmetic).
constexpr Value kRecorded[] = {
    {"position x", -5.5076413533807802},
    {"position y", 0.27876868644618574},
    {"position z", 11.854678605047878},
    {"velocity x", 0.0020027482314812638},
    {"velocity y", 0.001190463268015259},
    {"velocity z", 0.01237720027426728},
    {"angle x", -0.0097052678930945081},
    {"angle y", 0.22264251645566172},
    {"angle z", -0.00018420681639860312},
    {"yaw rate", -0.0020902361330597942},
    {"engine speed", 108.96583963906589},
    {"clutch speed", 108.96583963906589},
    {"spin 0", 0},
    {"spin 1", 0},
    {"spin 2", 0},
    {"spin 3", 0},
    {"load 0", 1462.9434349265725},
    {"load 3", 1788.8932441469969},
    {"tread 2 middle", 362.84840188380736},
    {"brake 0", 312.83664024969448},
    {"time", 6.3000001907348633},
};

using HDGolden = HDDriveTest;

TEST_F(HDGolden, TheScriptedDriveEndsInTheRecordedState) {
    StartCar(1);
    driver().Run(6.0, Script);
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
    // The drive did what its script says: some 70 m ahead, turned right (towards -x) and stopped.
    EXPECT_LT(car_.chassis->position.z, 20.0);
    EXPECT_LT(car_.chassis->position.x, -2.0);
    EXPECT_LT(ForwardSpeed(car_), 0.1);
}

} // namespace
} // namespace hd_test
