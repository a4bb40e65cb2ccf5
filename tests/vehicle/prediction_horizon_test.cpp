/*
 * Checks how far ahead a car's state is predicted for a given speed, visibility and base: the
 * state interval times a factor that grows when the car is slow or unseen, capped at 0.5 s.
 */
#include <gtest/gtest.h>

#include "game/game.h"
#include "slots_fixture.h"

namespace {

using PredictionHorizonTest = SlotsTest;

TEST_F(PredictionHorizonTest, SlowOrUnseenCarsWaitLongerUpToHalfASecond) {
    VehicleSlot& car = AddCar(3, kControlAI);
    gSession.stateInterval = 1.0f / 12.0f;
    struct Case {
        const char* name;
        float speed; // m/s
        bool inWorld;
        float base;
        float horizon;
    };
    // A base of -1 takes the interval. Standing and unseen gives 2.25 x 4 / 12 = 0.75, cut to 0.5.
    const Case cases[] = {
        {"standing, unseen", 0.0f, false, -1.0f, 0.5f},
        {"standing, seen", 0.0f, true, -1.0f, 2.25f / 12.0f},
        {"10 mph", 10.0f / 2.2369363f, true, -1.0f, 1.75f / 12.0f},
        {"fast", 40.0f, true, -1.0f, 1.0f / 12.0f},
        {"fast, unseen", 40.0f, false, -1.0f, 4.0f / 12.0f},
        {"own base", 40.0f, true, 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        car.vehicle.velocity[2] = -c.speed;
        car.flags = c.inWorld ? VehicleSlot::kFlagsCleared : VehicleSlot::kFlagStepped;
        EXPECT_NEAR(car.PredictionHorizon(c.base), c.horizon, 1e-6f) << c.name;
    }
    gSession.stateInterval = 1.0f / 24.0f;
}

} // namespace
