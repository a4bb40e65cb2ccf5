/*
 * Replaces the position inside a remote car's state message with one eased by a damped spring.
 * SmoothRemotePosition unpacks the message, picks the slot's spring, works out the time step and
 * the options, lets Step change the position in place and packs the state again. Step keeps the
 * last target and its velocity, so the calls for one slot must come in time order.
 */
#include "vehicle/remote_spring.h"

#include <algorithm>
#include <cmath>

#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/state_quantiser.h"

RemoteSpringLinks gRemoteSpringLinks;

namespace {

constexpr int kSpringCount = 104;
// The extra last entry is the spare that out-of-range slots share.
RemoteSpring gSprings[kSpringCount + 1];

} // namespace

RemoteSpring& RemoteSpringOf(int slot) {
    return gSprings[slot >= 0 && slot < kSpringCount ? slot : kSpringCount];
}

void SmoothRemotePosition(int slot, float t, GameMessage& out) {
    // Messages of another kind pass through unchanged.
    if (out.Class() != 1 || out.Subtype() != 0) {
        return;
    }
    VehicleStateMsg state;
    if (!state.Read(out.payload, GameMessage::kPayloadSize)) {
        return;
    }
    RemoteSpring& spring = RemoteSpringOf(slot);
    // The first smoothing (and one after the clock went back) only takes the target.
    const float h = spring.lastTime < 0.0f || t < spring.lastTime ? 0.0f : t - spring.lastTime;
    spring.lastTime = t;
    RemoteSpring::Options options;
    options.threshold = gPlayerFile.tendrixThreshold.value;
    options.collisionThreshold = gPlayerFile.collisionThreshold.value;
    options.minConstant = gPlayerFile.tendrixMinConstant.value;
    options.maxConstant = gPlayerFile.tendrixMaxConstant.value;
    options.dampingMultiplier = gPlayerFile.dampingMultiplier.value;
    float latency = 0.0f;
    // A latency that isn't finite counts as unknown, which switches the spring off for this step.
    const bool known = gRemoteSpringLinks.fullWindowLatency != nullptr &&
                       gRemoteSpringLinks.fullWindowLatency(slot, &latency) && std::isfinite(latency);
    if (h > 0.0f) {
        spring.Step(state.position, h, known, latency, options);
    } else {
        // Without elapsed time there is no velocity to derive, so the spring starts at rest on the
        // target.
        for (int i = 0; i < 3; ++i) {
            spring.targetPosition[i] = spring.position[i] = state.position[i];
            spring.velocity[i] = spring.targetVelocity[i] = 0.0f;
        }
    }
    state.Write(out.payload, GameMessage::kPayloadSize);
}

void RemoteSpring::Step(float p[3], float h, bool latencyKnown, float latency, const Options& options) {
    h = std::min(h, kLongestStep);
    // Written as a negation so that NaN is refused too.
    if (!(h > 0.0f)) {
        return;
    }
    float v[3];
    float a[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = (p[i] - targetPosition[i]) / h;
        a[i] = (v[i] - targetVelocity[i]) / h;
    }
    const float accel = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (accel > kMaxAcceleration) {
        for (float& component : a) {
            // Scales the whole vector, which keeps its direction.
            component *= kMaxAcceleration / accel;
        }
    }
    const float threshold = options.threshold;
    const float collision = options.collisionThreshold;
    // The last condition also keeps the divisor below positive.
    const bool on = latencyKnown && latency > threshold && collision > threshold;
    if (on) {
        const float f = std::min((latency - threshold) / (collision - threshold), 1.0f);
        // With the default options a latency of 0.2 gives f = 0.5 and k = 25 + 95 * 0.5 = 72.5.
        const float k = options.minConstant + (options.maxConstant - options.minConstant) * (1.0f - f);
        // Small changes are ignored, so jitter in the latency doesn't keep altering the spring.
        if (std::fabs(k - constant) > 5.0f) {
            constant = k;
            damping = 2.0f * std::sqrt(k) * options.dampingMultiplier;
        }
        float e[3];
        float distance = 0.0f;
        for (int i = 0; i < 3; ++i) {
            // The error is measured from where the spring would coast to in this step.
            e[i] = p[i] - (position[i] + h * velocity[i]);
            distance += e[i] * e[i];
        }
        const bool snap = distance > kSnapDistance * kSnapDistance;
        for (int i = 0; i < 3; ++i) {
            if (snap) {
                position[i] = p[i];
                velocity[i] = v[i];
                continue;
            }
            const float w = velocity[i];
            const float force = constant * e[i] + damping * (v[i] - w) + a[i];
            velocity[i] = w + h * force;
            // Uses the mean of the old and new velocity.
            position[i] += 0.5f * h * (w + velocity[i]);
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            position[i] = p[i];
            velocity[i] = v[i];
        }
    }
    // Stored last, because the differences above need the previous target.
    for (int i = 0; i < 3; ++i) {
        targetPosition[i] = p[i];
        targetVelocity[i] = v[i];
        p[i] = position[i];
    }
}
