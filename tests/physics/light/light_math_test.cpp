#include "physics/light/light_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The light model's inline turns stand in for the core's in the sub-step, and the race must not move by a
// bit for it: every component must come out with the core's bits, signed zeros included.
TEST(LightMathTest, InlineTurnsGiveTheCoresBits) {
    Matrix3 turned = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    turned.RotateAxis(0.3f, -1.1f, 0.07f);
    const std::vector<Matrix3> matrices = {
        {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}},
        {{{-1.0f, 0.0f, -0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, -0.0f, -1.0f}}},
        turned,
    };
    const std::vector<std::vector<float>> vectors = {
        {0.0f, -0.0f, 0.0f},     {-0.0f, -0.0f, -0.0f},     {1.0f, 2.0f, 3.0f},
        {-9.81f, 1e-30f, 4e30f}, {123456.7f, -0.1f, 1e-3f}, {1e-45f, -1e-45f, 3.4e38f},
    };
    for (size_t m = 0; m < matrices.size(); ++m) {
        for (size_t v = 0; v < vectors.size(); ++v) {
            SCOPED_TRACE(testing::Message() << "matrix " << m << ", vector " << v);
            const float in[3] = {vectors[v][0], vectors[v][1], vectors[v][2]};
            float core[3];
            float written[3];
            Rotate(matrices[m], in, core);
            light_math::RotateInline(matrices[m], in, written);
            EXPECT_EQ(0, std::memcmp(core, written, sizeof core));
            RotateBack(matrices[m], in, core);
            light_math::RotateBackInline(matrices[m], in, written);
            EXPECT_EQ(0, std::memcmp(core, written, sizeof core));
        }
    }
}

// The sub-steps before a tick's last turn the body without reading its angles back; the orientation must
// end where the core's turn takes it, bit for bit, through a run of turns as the sub-steps make them.
TEST(LightMathTest, TurnWithoutAnglesGivesTheCoresOrientation) {
    const std::vector<std::vector<float>> turns = {
        {0.0f, 0.0f, 0.0f},     {0.01f, 0.0f, 0.0f},        {0.0f, -0.02f, 0.0f}, {0.0f, 0.0f, 0.3f},
        {1e-7f, -2e-7f, 3e-8f}, {0.004f, -0.011f, 0.0007f}, {-2.5f, 1.0f, 0.25f},
    };
    Matrix3 core = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    Matrix3 light = core;
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < turns.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", turn " << k);
            core.RotateAxis(turns[k][0], turns[k][1], turns[k][2]);
            light_math::TurnAxis(light, turns[k][0], turns[k][1], turns[k][2]);
            EXPECT_EQ(0, std::memcmp(&core, &light, sizeof core));
        }
    }
}

} // namespace
