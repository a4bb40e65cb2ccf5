#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/light/light_model.h"

namespace light_grip_test {

namespace {

constexpr float kGravity = 9.81f;
const float kLevelGravity[3] = {0.0f, -kGravity, 0.0f};

// A car simple enough to work its figures by hand: 600 kg on four wheels of radius 0.3 m with friction 1.5
// independent of load, a quarter of the weight each, its centre of gravity on the ground (no load moves),
// downforce 2 and drag 0.5 N per (m/s)^2, brakes of 1500 N m a wheel, rear drive through gears 12 and 8
// and an engine of 300 N m at full throttle (-20 closed) up to 1000 rad/s. Tables at the default usage:
// braking 0.97, cornering 0.93, traction 0.97, brake power 0.98.
class LightGripTest : public ::testing::Test {
protected:
    void SetUp() override {
        const float x[4] = {0.8f, -0.8f, 0.8f, -0.8f};
        const float z[4] = {-1.5f, -1.5f, 1.5f, 1.5f};
        for (int w = 0; w < 4; ++w) {
            LightWheel& wheel = car_.wheels[w];
            wheel.gripAtZeroLoad = 1.5f;
            wheel.staticWeightFraction = 0.25f;
            wheel.radius = 0.3f;
            wheel.centre[0] = x[w];
            wheel.centre[2] = z[w];
            wheel.inverseAxleBrakeTorque = 1.0f / 1500.0f;
        }
        car_.mass = 600.0f;
        car_.inverseMass = 1.0f / 600.0f;
        car_.downforce = 2.0f;
        car_.dragZ = 0.5f;
        car_.brakes[0].maxTorque = car_.brakes[1].maxTorque = 1500.0f;
        car_.forwardGears = 2;
        car_.gearRatios[1] = 12.0f;
        car_.gearRatios[2] = 8.0f;
        car_.revLimit = 1000.0f;
        car_.torqueTable.assign(33, LightTorqueEntry{-20.0f, 320.0f});
        car_.BuildGripTables(false, LightGripUsage());
    }

    // Total vertical load at a speed on level ground (N).
    float Load(float v) const { return 2.0f * v * v + 600.0f * kGravity; }

    LightModel car_;
};

TEST_F(LightGripTest, TablesHoldTheGripOfTheLoad) {
    const LightGripTables& t = car_.gripTables;
    EXPECT_FLOAT_EQ(t.inverseLoadStep, 14.0f / 40000.0f);
    EXPECT_FLOAT_EQ(t.inverseCurvatureStep, 14.0f * 20.0f);
    for (int i = 0; i < 15; ++i) {
        const float load = static_cast<float>(i) * 40000.0f / 14.0f;
        EXPECT_NEAR(t.grip[LightGripTables::kBraking][i], 0.97f * 1.5f * load, 0.5f);
        EXPECT_NEAR(t.grip[LightGripTables::kCorneringLeft][i], 0.93f * 1.5f * load, 0.5f);
        EXPECT_NEAR(t.grip[LightGripTables::kCorneringRight][i], 0.93f * 1.5f * load, 0.5f);
        // The rear wheels carry half the load.
        EXPECT_NEAR(t.grip[LightGripTables::kTraction][i], 0.97f * 1.5f * 0.5f * load, 0.5f);
    }
    // 4 x 1500 / 0.3 N on 600 kg, at 98 %.
    EXPECT_FLOAT_EQ(t.brakeDecelLimit, 0.98f * 20000.0f / 600.0f);
    EXPECT_FLOAT_EQ(t.drivenRadius, 0.3f);
    EXPECT_FLOAT_EQ(t.effectiveDrag, 0.5f);
}

// Load moves forward under braking and across in a corner by the centre of gravity's height over the
// wheelbase and the track; with load-sensitive tyres that costs grip.
TEST_F(LightGripTest, LoadTransferCostsGripOfLoadSensitiveTyres) {
    for (LightWheel& w : car_.wheels) {
        w.loadSensitivity = -1e-5f;
        w.loadCap = 1e5f;
    }
    car_.BuildGripTables(false, LightGripUsage());
    const float level[4] = {car_.gripTables.grip[0][7], car_.gripTables.grip[1][7],
                            car_.gripTables.grip[2][7], car_.gripTables.grip[3][7]};
    car_.cgHeight = 0.3f;
    car_.BuildGripTables(false, LightGripUsage());
    for (int table = 0; table < 3; ++table) {
        EXPECT_LT(car_.gripTables.grip[table][7], level[table]) << table;
    }
    // Under drive the load moves onto the driven rear wheels: more traction.
    EXPECT_GT(car_.gripTables.grip[LightGripTables::kTraction][7], level[LightGripTables::kTraction]);
}

// The corner speed on level ground is where the cornering grip 0.93 x 1.5 (2 v^2 + 600 g) meets the
// demand 600 v^2 k: v^2 = 1.395 x 600 g / (600 k - 2.79). The search interpolates the margin, a - b v^2,
// linearly over 8 m/s around the table's speed: it falls short by at most 4 x 4 / (2 v).
TEST_F(LightGripTest, CornerSpeedMeetsTheGripOfTheLoad) {
    for (float radius : {30.0f, 50.0f, 120.0f}) {
        SCOPED_TRACE(radius);
        const float k = 1.0f / radius;
        const float expected = std::sqrt(1.395f * 600.0f * kGravity / (600.0f * k - 2.79f));
        const float shortfall = 16.0f / (2.0f * expected);
        for (float curvature : {k, -k}) {
            const float v = car_.EstimateCornerSpeed(0.0f, kLevelGravity, curvature, 16.0f);
            EXPECT_LE(v, expected + 0.02f);
            EXPECT_GE(v, expected - shortfall - 0.02f);
        }
    }
    // A straight never runs out of grip; nor does a curve where the downforce outgrows the demand.
    EXPECT_EQ(car_.EstimateCornerSpeed(0.0f, kLevelGravity, 0.0f, 16.0f), 128.0f);
    EXPECT_EQ(car_.EstimateCornerSpeed(0.0f, kLevelGravity, 0.004f, 16.0f), 128.0f);
    // A crest (vertical curvature) unloads the car: slower.
    EXPECT_LT(car_.EstimateCornerSpeed(0.005f, kLevelGravity, 0.02f, 16.0f),
              car_.EstimateCornerSpeed(0.0f, kLevelGravity, 0.02f, 16.0f));
}

// A search step that is no step (zero, negative, too small to move or no number) still ends the search,
// with an answer in 0..128; a banked curve makes the search widen.
TEST_F(LightGripTest, TheCornerSearchEndsWhateverTheStep) {
    const float banked[3] = {-6.0f, -kGravity, 0.0f};
    for (float step : {16.0f, 0.0f, -4.0f, 1e-30f, std::nanf("")}) {
        SCOPED_TRACE(step);
        for (float k : {0.02f, -0.02f, 0.001f}) {
            const float v = car_.EstimateCornerSpeed(0.0f, banked, k, step);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 128.0f);
        }
    }
    const float v = car_.EstimateCornerSpeed(0.0f, kLevelGravity, std::nanf(""), 16.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 128.0f);
}

TEST_F(LightGripTest, BrakingAndDrivingEstimates) {
    // Braking at 30 m/s on a straight: the braking grip 0.97 x 1.5 x 7686 N on 600 kg, plus drag.
    const float brakeGrip = 0.97f * 1.5f * Load(30.0f) / 600.0f;
    EXPECT_NEAR(car_.EstimateBrakingDecel(30.0f, 0.0f, kLevelGravity, 0.0f), brakeGrip + 0.75f, 0.01f);
    // In a curve of radius 100 m the lateral demand takes its share of the friction circle.
    const float grip = 0.93f * 1.5f * Load(30.0f);
    const float lateral = 900.0f * 0.01f * 600.0f;
    EXPECT_NEAR(car_.EstimateBrakingDecel(30.0f, 0.0f, kLevelGravity, 0.01f),
                brakeGrip * std::sqrt(grip * grip - lateral * lateral) / grip + 0.75f, 0.01f);
    // Uphill (gravity along the road backwards) helps.
    const float uphill[3] = {0.0f, -kGravity, 1.0f};
    EXPECT_NEAR(car_.EstimateBrakingDecel(30.0f, 0.0f, uphill, 0.0f), brakeGrip + 1.75f, 0.01f);

    // Driving at 30 m/s: first gear would turn the engine at 1200 rad/s, above its limit, so second: 300 x
    // 8 / 0.3 / 600 = 13.3; traction 0.97 x 1.5 x half the load = 9.32 is less.
    const float traction = 0.97f * 1.5f * 0.5f * Load(30.0f) / 600.0f;
    EXPECT_NEAR(car_.EstimateDriveAccel(30.0f, 0.0f, kLevelGravity, 0.0f), traction - 0.75f, 0.01f);
    // At 10 m/s first gear: 300 x 12 / 0.3 / 600 = 20, traction 0.97 x 1.5 x (200 + 5886) / 1200 = 7.38.
    EXPECT_NEAR(car_.EstimateDriveAccel(10.0f, 0.0f, kLevelGravity, 0.0f),
                0.97f * 1.5f * 0.5f * Load(10.0f) / 600.0f - 50.0f / 600.0f, 0.01f);
    // Above the rev limit in every gear: no engine, only drag.
    EXPECT_NEAR(car_.EstimateDriveAccel(50.0f, 0.0f, kLevelGravity, 0.0f), -0.5f * 2500.0f / 600.0f, 0.001f);
    // With a weak engine the engine decides: 30 N m in second gear.
    car_.torqueTable.assign(33, LightTorqueEntry{0.0f, 30.0f});
    EXPECT_NEAR(car_.EstimateDriveAccel(30.0f, 0.0f, kLevelGravity, 0.0f),
                30.0f * 8.0f / 0.3f / 600.0f - 0.75f, 0.01f);
}

TEST_F(LightGripTest, BrakingSpeedOverADistance) {
    struct Case {
        float speed;
        float distance;
        float factor;
    };
    for (const Case& c : {Case{30.0f, 10.0f, 1.0f}, Case{30.0f, 10.0f, 0.5f}, Case{30.0f, 30.0f, 1.0f}}) {
        SCOPED_TRACE(c.distance);
        const float decel = 0.97f * 1.5f * Load(c.speed) / 600.0f + 0.5f * c.speed * c.speed / 600.0f;
        const float disc = c.speed * c.speed - 2.0f * decel * c.distance;
        const float expected = disc <= 0.0f ? 0.0f : c.speed + c.factor * (std::sqrt(disc) - c.speed);
        EXPECT_NEAR(car_.EstimateBrakingSpeed(c.speed, c.distance, c.factor), expected, 0.01f);
    }
    // Without brakes and drag nothing slows the car: the speed stays, and below 1 m/s counts as stopped.
    car_.brakes[0].maxTorque = car_.brakes[1].maxTorque = 0.0f;
    car_.dragZ = 0.0f;
    car_.BuildGripTables(false, LightGripUsage());
    EXPECT_EQ(car_.EstimateBrakingSpeed(20.0f, 50.0f, 1.0f), 20.0f);
    EXPECT_EQ(car_.EstimateBrakingSpeed(0.5f, 50.0f, 1.0f), 0.0f);
}

// Loads beyond the table's end extrapolate its last segment; a negative load reads the first entry.
TEST_F(LightGripTest, LoadsBeyondTheTableExtrapolate) {
    // Brakes strong enough that the tyres decide.
    car_.brakes[0].maxTorque = car_.brakes[1].maxTorque = 1e6f;
    car_.BuildGripTables(false, LightGripUsage());
    const float flat[3] = {0.0f, 0.0f, 0.0f};
    // No gravity: the load is the downforce alone, 2 v^2; 200 m/s gives 80000 N, twice the table.
    const float decel = car_.EstimateBrakingDecel(200.0f, 0.0f, flat, 0.0f) - 0.5f * 40000.0f / 600.0f;
    EXPECT_NEAR(decel, 0.97f * 1.5f * 80000.0f / 600.0f, 0.05f);
    // Gravity pulling up: a negative load, no grip.
    const float up[3] = {0.0f, kGravity, 0.0f};
    EXPECT_EQ(car_.EstimateBrakingDecel(10.0f, 0.0f, up, 0.0f), 0.5f * 100.0f / 600.0f);
}

// The speed plan is built without the AI factor the wheels' grip carries; the driving tables take the
// player's usage.
TEST_F(LightGripTest, EstimateModeUndoesTheAIFactor) {
    car_.BuildGripTables(true, LightGripUsage());
    const LightGripTables plan = car_.gripTables;
    for (LightWheel& w : car_.wheels) {
        w.gripAtZeroLoad *= 1.2f;
    }
    car_.aiGripFactor = 1.2f;
    car_.BuildGripTables(true, LightGripUsage());
    for (int table = 0; table < LightGripTables::kTableCount; ++table) {
        for (int i = 0; i < LightGripTables::kEntries; ++i) {
            EXPECT_NEAR(car_.gripTables.grip[table][i], plan.grip[table][i],
                        0.01f * plan.grip[table][i] + 0.01f);
        }
    }
    EXPECT_NEAR(plan.grip[LightGripTables::kCorneringLeft][14], 0.84f * 1.5f * 40000.0f, 1.0f);
    LightGripUsage usage;
    usage.cornerGrip = 0.5f;
    car_.BuildGripTables(false, usage);
    EXPECT_NEAR(car_.gripTables.grip[LightGripTables::kCorneringLeft][14], 0.5f * 1.8f * 40000.0f, 1.0f);
}

// What the AI driver asks of the engine and the brakes.
TEST_F(LightGripTest, ThrottleAndBrakeBalances) {
    car_.closedThrottleTorque = -20.0f;
    car_.throttleSpan = 320.0f;
    EXPECT_FLOAT_EQ(car_.GetZeroDragThrottle(), 20.0f / 320.0f);
    EXPECT_EQ(car_.GetDragBalanceThrottle(), 0.0f); // neutral
    car_.totalRatio = 8.0f;
    car_.localVelocity[2] = -30.0f;
    // 900 x 0.5 x 0.3 / 8 = 16.875 N m at the engine, plus its 20 of drag.
    EXPECT_FLOAT_EQ(car_.GetDragBalanceThrottle(), (16.875f + 20.0f) / 320.0f);
    for (LightWheel& w : car_.wheels) {
        w.frictionLimit = 3000.0f;
    }
    // 0.3 x 3000 / 1500 on the front wheels; the rear ones lose the engine's drag.
    EXPECT_FLOAT_EQ(car_.GetTractionUsage(), 0.6f);
    car_.throttleSpan = 0.0f;
    EXPECT_EQ(car_.GetZeroDragThrottle(), 0.0f);
}

// The cached corner speed is the estimate itself, bit for bit: over more places than the cache holds, asked
// again and again, and after each change the answer depends on (mass, downforce, rebuilt tables, the search
// step, and the keys' stamp under which a key names other places); whether the keys of neighbouring places
// follow one another or lie far apart with the same low bits.
TEST_F(LightGripTest, TheCachedCornerSpeedIsTheEstimateWhateverChanged) {
    struct Question {
        float vertical;
        float gravity[3];
        float curvature;
    };
    // Places under one stamp, and as many others that the next stamp gives the same keys.
    std::vector<Question> places[2];
    for (int i = 0; i < 150; ++i) {
        const float k = (static_cast<float>(i % 50) - 25.0f) * 0.0013f;
        const float lateral = static_cast<float>(i % 7) - 3.0f;
        places[0].push_back(Question{static_cast<float>(i % 5) * 0.001f, {lateral, -kGravity, 0.3f}, k});
        places[1].push_back(Question{0.002f, {-lateral, -kGravity, 0.0f}, -0.5f * k});
    }
    places[0].push_back(Question{0.0f, {0.0f, -kGravity, 0.0f}, std::nanf("")});
    places[1].push_back(Question{0.0f, {0.0f, -kGravity, 0.0f}, 0.01f});
    float step = 16.0f;
    uint32_t stamp = 1;
    const auto expectSame = [&](const char* after) {
        // Spacing 1: consecutive keys; 128: every place on the same entry.
        for (const uint32_t spacing : {1u, 128u}) {
            for (int pass = 0; pass < 2; ++pass) {
                const std::vector<Question>& asked = places[stamp % 2];
                for (size_t i = 0; i < asked.size(); ++i) {
                    const Question& q = asked[i];
                    const uint32_t key = 1000u + static_cast<uint32_t>(i) * spacing;
                    const float cached = car_.CachedCornerSpeed(q.vertical, q.gravity, q.curvature, step, key,
                                                                stamp * spacing);
                    const float estimate = car_.EstimateCornerSpeed(q.vertical, q.gravity, q.curvature, step);
                    ASSERT_EQ(std::bit_cast<uint32_t>(cached), std::bit_cast<uint32_t>(estimate))
                        << after << ", spacing " << spacing << ", pass " << pass << ", curvature "
                        << q.curvature;
                }
            }
        }
    };
    expectSame("first");
    car_.mass = 540.0f;
    expectSame("a lighter car");
    car_.downforce = 0.5f;
    expectSame("a wing lost");
    for (LightWheel& wheel : car_.wheels) {
        wheel.gripAtZeroLoad = 1.1f;
    }
    car_.BuildGripTables(false, LightGripUsage());
    expectSame("rebuilt tables");
    step = 4.0f;
    expectSame("another step");
    stamp = 2;
    expectSame("the keys naming other places");
    // A copy answers as the car it was copied from.
    const LightModel copy = car_;
    car_.mass = 700.0f;
    EXPECT_EQ(copy.CachedCornerSpeed(0.0f, kLevelGravity, 0.02f, 16.0f, 5, 9),
              copy.EstimateCornerSpeed(0.0f, kLevelGravity, 0.02f, 16.0f));
    EXPECT_NE(copy.CachedCornerSpeed(0.0f, kLevelGravity, 0.02f, 16.0f, 5, 9),
              car_.CachedCornerSpeed(0.0f, kLevelGravity, 0.02f, 16.0f, 5, 9));
}

} // namespace

} // namespace light_grip_test
