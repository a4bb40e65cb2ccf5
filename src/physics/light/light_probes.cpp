#include <algorithm>
#include <cmath>

#include "physics/car/vehicle_params.h"
#include "physics/light/light_math.h"
#include "physics/light/light_model.h"

namespace {

using light_math::Dot;

// Share of the way a corner probe moves towards the box's corner, how far the low probes lie under the
// graphics origin, and the outward and upward moves of FeelerFlags 4 (m).
constexpr float kTowardsBox = 0.62f;
constexpr float kLowY = -0.015f;
constexpr float kCornerOutward = 0.06f;
constexpr float kSideOutward = 0.07f;
constexpr float kTopEdgeRaise = 0.2f;
constexpr float kTopEdgeForward = 0.25f;
constexpr float kRearTopRaise = 0.1f;

// The shape's farthest vertex of a component along a direction; false when the car has no such component or
// no shape was given.
bool Extent(const LightShapeQuery* shape, int component, const float (&direction)[3], float (&point)[3]) {
    point[0] = point[1] = point[2] = 0.0f;
    return shape != nullptr && shape->ExtentAlong(component, direction, point);
}

void Copy(const float (&from)[3], float (&to)[3]) {
    for (int k = 0; k < 3; ++k) {
        to[k] = from[k];
    }
}

void Add(float (&to)[3], const float (&offset)[3]) {
    for (int k = 0; k < 3; ++k) {
        to[k] += offset[k];
    }
}

// A damage-file point, or where the component sits when the file gives (0, 0, 0) and the car has it; then in
// the car frame.
void ReferencePoint(const float (&fromFile)[3], const LightShapeQuery* shape, int component,
                    const float (&offset)[3], float (&out)[3]) {
    Copy(fromFile, out);
    float position[3];
    if (out[0] == 0.0f && out[1] == 0.0f && out[2] == 0.0f && shape != nullptr &&
        shape->Position(component, position)) {
        Copy(position, out);
    }
    Add(out, offset);
}

} // namespace

void LightModel::SetUpReferencePoints(const VehicleParams& params, const LightSetupInputs& inputs,
                                      const float (&offset)[3]) {
    const int32_t flags = params.feelerFlags;
    const float(&lo)[3] = inputs.boxMin;
    const float(&hi)[3] = inputs.boxMax;
    const LightShapeQuery* shape = inputs.shape;

    // Corners front left, front right, rear left, rear right: +x is left and -z the front.
    const float cornerSide[4][2] = {{1.0f, -1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int c = 0; c < 4; ++c) {
        const float sx = cornerSide[c][0];
        const float sz = cornerSide[c][1];
        const float direction[3] = {sx, 0.0f, sz};
        float body[3];
        Extent(shape, LightShapeQuery::kBody, direction, body);
        float point[3];
        Copy(body, point);
        // The outermost x and z of the body, the corner's tyre and, at the front, the front wing.
        const int components[2] = {LightShapeQuery::kFirstTyre + c, c < 2 ? LightShapeQuery::kFrontWing : -1};
        for (int component : components) {
            float extent[3];
            if (component < 0 || !Extent(shape, component, direction, extent)) {
                continue;
            }
            if (sx * extent[0] > sx * point[0]) {
                point[0] = extent[0];
            }
            if (sz * extent[2] > sz * point[2]) {
                point[2] = extent[2];
            }
        }
        if ((flags & kFeelerTowardsBox) != 0) {
            const float boxX = sx > 0.0f ? hi[0] : lo[0];
            const float boxZ = sz > 0.0f ? hi[2] : lo[2];
            point[0] += kTowardsBox * (boxX - point[0]);
            point[2] += kTowardsBox * (boxZ - point[2]);
        }
        if ((flags & kFeelerLow) != 0) {
            point[1] = kLowY;
        }
        if ((flags & kFeelerOutward) != 0) {
            point[0] += sx * kCornerOutward;
        }
        Copy(point, probePoints[c]);
    }

    const float lowY = (flags & kFeelerLow) != 0 ? kLowY : 0.0f;
    const float front[3] = {0.0f, lowY, lo[2]};
    const float rear[3] = {0.0f, lowY, hi[2]};
    Copy(front, probePoints[4]);
    Copy(rear, probePoints[5]);
    const float sideOut = (flags & kFeelerOutward) != 0 ? kSideOutward : 0.0f;
    const float right[3] = {lo[0] - sideOut, lowY, 0.0f};
    const float left[3] = {hi[0] + sideOut, lowY, 0.0f};
    Copy(right, probePoints[6]);
    Copy(left, probePoints[7]);

    const bool wide = (flags & kFeelerWideTop) != 0;
    const bool outward = (flags & kFeelerOutward) != 0;
    rearWingProbes = 0;
    for (int side = 0; side < 2; ++side) {
        // Probes 8 and 10 on the right (-x), 9 and 11 on the left.
        const float sx = side == 0 ? -1.0f : 1.0f;
        const float edge[3] = {sx * (wide ? 0.5f : 0.1f), 1.0f, wide ? -0.1f : 0.0f};
        float point[3];
        Extent(shape, LightShapeQuery::kBody, edge, point);
        if (outward) {
            point[1] += kTopEdgeRaise;
            point[2] -= kTopEdgeForward;
        }
        Copy(point, probePoints[8 + side]);

        const float rearTop[3] = {sx * (wide ? 0.5f : 0.1f), 1.0f, 0.8f};
        Extent(shape, LightShapeQuery::kBody, rearTop, point);
        float wing[3];
        if (Extent(shape, LightShapeQuery::kRearWing, rearTop, wing) &&
            Dot(wing, rearTop) > Dot(point, rearTop)) {
            Copy(wing, point);
            rearWingProbes = 1;
        }
        if (outward) {
            point[1] += kRearTopRaise;
        }
        Copy(point, probePoints[10 + side]);
    }
    for (int p = 0; p < 12; ++p) {
        Add(probePoints[p], offset);
    }
    // The centre probe ends halfway between the centre of gravity and the bottom of the box, inside the car.
    // The height is one of the car frame already: taken as a graphics height it would lie as far below the
    // box as the centre of gravity lies above the graphics origin, under the ground for a car whose
    // graphics stand on it.
    const float centre[3] = {offset[0], (offset[1] + lo[1]) * 0.5f, offset[2]};
    Copy(centre, probePoints[12]);

    probeDistance = 0.0f;
    for (const float(&point)[3] : probePoints) {
        probeDistance = std::max(probeDistance, std::sqrt(Dot(point, point)));
    }
    probeRadius = probeDistance + kProbeRadiusMargin;

    // Reference points.
    damage = params.damage;
    ReferencePoint(damage.frontWingPos, shape, LightShapeQuery::kFrontWing, offset, frontWingPoint);
    ReferencePoint(damage.rearWingPos, shape, LightShapeQuery::kRearWing, offset, rearWingPoint);
    for (int p = 0; p < DamageParams::kParts; ++p) {
        ReferencePoint(damage.partPos[p], shape, LightShapeQuery::kFirstPart + p, offset, partPoints[p]);
    }
    for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (const LightWheel& wheel : wheels) {
            sum += wheel.centre[k];
        }
        wheelCentreMean[k] = sum * 0.25f;
    }
    const float rearX = (wheels[2].centre[0] + wheels[3].centre[0]) * 0.5f;
    const float rearZ = (wheels[2].centre[2] + wheels[3].centre[2]) * 0.5f;
    emissionPoint[0] = rearX + static_cast<float>(params.engine.engineEmission[0]);
    emissionPoint[1] =
        -static_cast<float>(params.cgHeight) + static_cast<float>(params.engine.engineEmission[1]);
    emissionPoint[2] = rearZ + static_cast<float>(params.engine.engineEmission[2]);
    for (int w = 0; w < kWheelCount; ++w) {
        const int first = w < 2 ? 0 : 2;
        for (int k = 0; k < 3; ++k) {
            undertrayPoints[w][k] = (wheels[first].centre[k] + wheels[first + 1].centre[k]) * 0.5f +
                                    static_cast<float>(params.wheels[w].undertray[k]);
        }
    }
}
