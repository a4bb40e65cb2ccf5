#include <gtest/gtest.h>

#include <cmath>

#include "light_fixture.h"

namespace {

using light_test::DemoCarTest;

// A car drawn as boxes (graphics frame, m): the body x +-0.7, y 0.1..0.9, z -2..2; four 0.33-m tyres 0.3 m
// wide at the demo car's wheel centres; a front wing x +-0.9 at z -2.6..-2.3, y 0.05..0.2; a rear wing
// x +-0.5 at z 1.9..2.3, y 0.8..1.0 when the car has one. The farthest vertex along a direction is the box
// corner with the largest projection, as for a box mesh.
class BoxCar final : public LightShapeQuery {
public:
    bool ExtentAlong(int component, const float (&direction)[3], float (&point)[3]) const override {
        float lo[3];
        float hi[3];
        if (!Box(component, lo, hi)) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            point[k] = direction[k] >= 0.0f ? hi[k] : lo[k];
        }
        return true;
    }
    bool Position(int component, float (&point)[3]) const override {
        float lo[3];
        float hi[3];
        if (!Box(component, lo, hi)) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            point[k] = (lo[k] + hi[k]) * 0.5f;
        }
        return true;
    }

    bool rearWing = true;

private:
    bool Box(int component, float (&lo)[3], float (&hi)[3]) const {
        const auto set = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
            lo[0] = x0;
            lo[1] = y0;
            lo[2] = z0;
            hi[0] = x1;
            hi[1] = y1;
            hi[2] = z1;
        };
        if (component == kBody) {
            set(-0.7f, 0.1f, -2.0f, 0.7f, 0.9f, 2.0f);
        } else if (component >= kFirstTyre && component < kFirstTyre + 4) {
            const double(&c)[3] = light_test::geo::kWheelCentre[component - kFirstTyre];
            const float x = static_cast<float>(c[0]);
            const float y = static_cast<float>(c[1]);
            const float z = static_cast<float>(c[2]);
            set(x - 0.15f, y - 0.33f, z - 0.33f, x + 0.15f, y + 0.33f, z + 0.33f);
        } else if (component == kFrontWing) {
            set(-0.9f, 0.05f, -2.6f, 0.9f, 0.2f, -2.3f);
        } else if (component == kRearWing && rearWing) {
            set(-0.5f, 0.8f, 1.9f, 0.5f, 1.0f, 2.3f);
        } else {
            return false;
        }
        return true;
    }
};

class LightProbesTest : public DemoCarTest {
protected:
    // Sets the car up on the box shape with the feeler flags; the box is the union of the components.
    void BuildWith(int32_t flags, bool rearWing = true) {
        shape_.rearWing = rearWing;
        params_.feelerFlags = flags;
        LightSetupInputs inputs = Inputs();
        const float lo[3] = {-0.9f, 0.0f, -2.6f};
        const float hi[3] = {0.9f, rearWing ? 1.0f : 0.9f, 2.3f};
        for (int k = 0; k < 3; ++k) {
            inputs.boxMin[k] = lo[k];
            inputs.boxMax[k] = hi[k];
        }
        inputs.boxMeanX = 0.0f;
        inputs.boxY = lo[1];
        inputs.shape = &shape_;
        Build(inputs);
    }

    // A probe point back in the graphics frame.
    float Graphics(int probe, int k) const { return car_.probePoints[probe][k] - result_.graphicsOffset[k]; }

    BoxCar shape_;
};

// The front-left corner probe lies at the outermost x and z of the body, its tyre and the front wing; the
// feeler flags pull it towards the box's corner, lower it to the ground and push it out.
TEST_F(LightProbesTest, CornerProbesFollowTheShapeAndTheFeelerFlags) {
    struct Case {
        int32_t flags;
        float x;
        float y;
        float z;
    };
    const float tyreX = static_cast<float>(light_test::geo::kWheelCentre[0][0]) + 0.15f;
    const float outerX = std::fmax(tyreX, 0.9f);
    const Case cases[] = {
        {0, outerX, 0.9f, -2.6f},
        {LightModel::kFeelerTowardsBox, outerX + 0.62f * (0.9f - outerX), 0.9f, -2.6f},
        {LightModel::kFeelerLow, outerX, -0.015f, -2.6f},
        {LightModel::kFeelerOutward, outerX + 0.06f, 0.9f, -2.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        BuildWith(c.flags);
        EXPECT_NEAR(Graphics(0, 0), c.x, 1e-5f);
        EXPECT_NEAR(Graphics(0, 1), c.y, 1e-5f);
        EXPECT_NEAR(Graphics(0, 2), c.z, 1e-5f);
        // The right rear corner mirrors it on x and lies at the tail of the body or its tyre.
        EXPECT_LT(Graphics(3, 0), 0.0f);
        EXPECT_GT(Graphics(3, 2), 1.9f);
    }
}

TEST_F(LightProbesTest, SideAndTopProbesAndTheRadius) {
    BuildWith(15);
    // Front and rear centre on the box's ends, 1.5 cm low; the sides 7 cm outside the box.
    EXPECT_NEAR(Graphics(4, 2), -2.6f, 1e-5f);
    EXPECT_NEAR(Graphics(5, 2), 2.3f, 1e-5f);
    EXPECT_NEAR(Graphics(4, 1), -0.015f, 1e-5f);
    EXPECT_NEAR(Graphics(6, 0), -0.97f, 1e-5f);
    EXPECT_NEAR(Graphics(7, 0), 0.97f, 1e-5f);
    // Top edges on the body's upper side edges, raised 0.2 m and moved 0.25 m forward.
    EXPECT_NEAR(Graphics(8, 0), -0.7f, 1e-5f);
    EXPECT_NEAR(Graphics(9, 0), 0.7f, 1e-5f);
    EXPECT_NEAR(Graphics(8, 1), 1.1f, 1e-5f);
    EXPECT_NEAR(Graphics(8, 2), -2.25f, 1e-5f);
    // The centre probe halfway between the centre of gravity and the box's bottom, straight under it: inside
    // the car, above the ground its graphics stand on.
    const float bottom = result_.graphicsOffset[1] + 0.0f;
    EXPECT_NEAR(car_.probePoints[12][1], bottom * 0.5f, 1e-5f);
    EXPECT_NEAR(car_.probePoints[12][0], result_.graphicsOffset[0], 1e-5f);
    EXPECT_LT(bottom, car_.probePoints[12][1]);
    float farthest = 0.0f;
    for (const float(&p)[3] : car_.probePoints) {
        farthest = std::fmax(farthest, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    EXPECT_FLOAT_EQ(car_.probeDistance, farthest);
    EXPECT_FLOAT_EQ(car_.probeRadius, farthest + 0.1f);
}

// The rear wing carries the rear top probes when it reaches farther along their direction than the body.
TEST_F(LightProbesTest, TheRearWingCarriesTheRearTopProbes) {
    BuildWith(15);
    EXPECT_EQ(car_.rearWingProbes, 1);
    EXPECT_NEAR(Graphics(10, 1), 1.0f + 0.1f, 1e-5f);
    EXPECT_NEAR(Graphics(10, 2), 2.3f, 1e-5f);
    BuildWith(15, false);
    EXPECT_EQ(car_.rearWingProbes, 0);
    EXPECT_NEAR(Graphics(11, 1), 0.9f + 0.1f, 1e-5f);
    EXPECT_NEAR(Graphics(11, 2), 2.0f, 1e-5f);
}

TEST_F(LightProbesTest, ReferencePointsComeFromTheDamageFileOrTheShape) {
    BuildWith(15);
    // The demo car's damage file gives the front wing's point.
    const float(&offset)[3] = result_.graphicsOffset;
    EXPECT_FLOAT_EQ(car_.frontWingPoint[2], params_.damage.frontWingPos[2] + offset[2]);
    // Where it gives none the component's place is used.
    params_.damage.rearWingPos[0] = params_.damage.rearWingPos[1] = params_.damage.rearWingPos[2] = 0.0f;
    BuildWith(15);
    EXPECT_NEAR(car_.rearWingPoint[1], 0.9f + offset[1], 1e-5f);
    EXPECT_NEAR(car_.rearWingPoint[2], 2.1f + offset[2], 1e-5f);
    for (int k = 0; k < 3; ++k) {
        const float mean = (car_.wheels[0].centre[k] + car_.wheels[1].centre[k] + car_.wheels[2].centre[k] +
                            car_.wheels[3].centre[k]) /
                           4.0f;
        EXPECT_NEAR(car_.wheelCentreMean[k], mean, 1e-5f);
    }
}

} // namespace
