/*
 * Turns a contact of a car into a change of the car's motion. CarResponseAt gives the velocity and
 * inverse effective mass of a point of the car; the relative velocities and summed inverse masses
 * of the two parties go into ProbeContactImpulse or BoxContactImpulse, which differ in how they
 * limit friction and share ImpulseOf. ApplyCarImpulse then adds an impulse to the car and is the
 * one function here that changes it. BoxVertexPush stands apart: it works on positions alone and
 * returns a displacement. No state is kept between calls.
 */
#include "physics/collide/car_contact.h"

#include <algorithm>
#include <cmath>

#include "physics/light/light_math.h"
#include "physics/light/light_model.h"

namespace {

using light_math::Cross;
using light_math::Dot;
using light_math::Rotate;
using light_math::RotateBack;

// The friction factor of a contact found by the box test.
constexpr float kBoxFriction = 0.2f;
// A probe contact's friction stops at most this tangential speed (m/s) per unit of approach speed.
constexpr float kMaxFrictionSpeed = 8.0f;
// A box contact removes this share of the overlap per pass.
constexpr float kBoxPushShare = 0.1f;

// g n - f g t as a size and direction, with g = -vn / w; nothing when w carries no mass.
ContactImpulse ImpulseOf(float vn, float w, const float (&t)[3], const float (&n)[3], float f) {
    ContactImpulse result;
    // With vn = -2 and w = 0.001, g is 2000 N s; a unit t and f = 0.2 then add 400 N s of
    // friction, a magnitude of about 2040. A w of 0 gives g = 0, so the direction stays zero as
    // well.
    const float g = w > 0.0f ? -vn / w : 0.0f;
    float j[3];
    for (int k = 0; k < 3; ++k) {
        j[k] = g * n[k] - f * g * t[k];
    }
    const float length = std::sqrt(Dot(j, j));
    result.normalImpulse = g;
    result.magnitude = length;
    if (length > 0.0f) {
        for (int k = 0; k < 3; ++k) {
            result.direction[k] = j[k] / length;
        }
    }
    return result;
}

} // namespace

CarPointResponse CarResponseAt(const LightModel& car, uint32_t tyresOn, const float (&point)[3],
                               const float (&normal)[3]) {
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = point[k] - car.position[k];
    }
    float r[3];
    RotateBack(car.orientation, offset, r);
    float n[3];
    RotateBack(car.orientation, normal, n);
    float spin[3];
    Cross(car.angularVelocity, r, spin);
    float u[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = car.localVelocity[k] + spin[k];
    }
    for (int i = 0; i < LightModel::kWheelCount; ++i) {
        const LightWheel& wheel = car.wheels[i];
        float d[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = r[k] - wheel.centre[k];
        }
        if ((tyresOn & (1u << i)) == 0 || !(Dot(d, d) < wheel.radius * wheel.radius)) {
            continue;
        }
        // The tyre turns about its axle (x): its rim moves across the normal with it.
        const float rim[3] = {0.0f, -wheel.spinRate * d[2], wheel.spinRate * d[1]};
        // The part of the rim's velocity along the normal is taken out, so a spinning wheel alters
        // the tangent but never normalVelocity, and so never the approach speed.
        const float along = Dot(rim, n);
        for (int k = 0; k < 3; ++k) {
            u[k] += rim[k] - along * n[k];
        }
        // Stopping at the first match keeps a point inside two tyre spheres from gaining both rim
        // speeds.
        break;
    }
    CarPointResponse result;
    result.normalVelocity = Dot(u, n);
    // The inverse effective mass is 1/m + n . ((I^-1 (r x n)) x r), with the inertia diagonal in
    // the car frame. When r is parallel to n the second term vanishes and the car resists with its
    // full mass.
    float rn[3];
    Cross(r, n, rn);
    const float turned[3] = {car.inverseInertia[0] * rn[0], car.inverseInertia[1] * rn[1],
                             car.inverseInertia[2] * rn[2]};
    float lever[3];
    Cross(turned, r, lever);
    result.inverseMass = car.inverseMass + Dot(n, lever);
    float across[3];
    for (int k = 0; k < 3; ++k) {
        across[k] = u[k] - result.normalVelocity * n[k];
    }
    Rotate(car.orientation, across, result.tangent);
    return result;
}

ContactImpulse ProbeContactImpulse(float vn, float w, const float (&t)[3], const float (&n)[3], float f) {
    float c = 0.0f;
    if (vn >= 0.0f) {
        vn = 0.0f;
    } else {
        c = -1.0f / vn;
    }
    const float e = std::sqrt(Dot(t, t));
    // c is the longest tangential vector passed on: min(e, 8) / approach speed, at most 1. With e
    // = 5, vn = -10 gives c = 0.5 and vn = -2 gives c = 1. A separating contact keeps c = 0.
    c = std::min(1.0f, c * std::min(e, kMaxFrictionSpeed));
    float limited[3] = {t[0], t[1], t[2]};
    if (e > c) {
        for (float& v : limited) {
            v *= c / e;
        }
    }
    ContactImpulse result = ImpulseOf(vn, w, limited, n, f);
    result.slideSpeed = e;
    return result;
}

ContactImpulse BoxContactImpulse(float vn, float w, const float (&t)[3], const float (&n)[3]) {
    vn = std::min(vn, 0.0f);
    float limited[3] = {t[0], t[1], t[2]};
    const float squared = Dot(t, t);
    // Below 1 m/s the vector keeps its length, so friction fades with the sliding speed: at 0.5
    // m/s it is half the full amount.
    if (squared > 1.0f) {
        const float length = std::sqrt(squared);
        for (float& v : limited) {
            v /= length;
        }
    }
    ContactImpulse result = ImpulseOf(vn, w, limited, n, kBoxFriction);
    result.slideSpeed = std::sqrt(squared);
    return result;
}

void ApplyCarImpulse(LightModel& car, const float (&point)[3], const float (&impulse)[3], float (&r)[3],
                     float (&j)[3]) {
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = point[k] - car.position[k];
    }
    RotateBack(car.orientation, offset, r);
    RotateBack(car.orientation, impulse, j);
    for (int k = 0; k < 3; ++k) {
        car.localVelocity[k] += j[k] * car.inverseMass;
    }
    // The world velocity is rebuilt from the updated local one, not given its own increment, so
    // the two frames cannot drift apart.
    Rotate(car.orientation, car.localVelocity, car.velocity);
    float moment[3];
    Cross(r, j, moment);
    for (int k = 0; k < 3; ++k) {
        car.angularVelocity[k] += moment[k] * car.inverseInertia[k];
    }
}

void BoxVertexPush(const float (&boxMin)[3], const float (&boxMax)[3], float probeRadius,
                   const float (&vertex)[3], float (&push)[3]) {
    const float e = std::sqrt(Dot(vertex, vertex));
    float radial[3] = {};
    if (e > 0.0f) {
        // The radial push points from the vertex towards the car's origin and on through it, with
        // length probeRadius - e; it is zero outside the sphere, and also at the origin, where no
        // direction exists.
        const float scale = -std::max(probeRadius - e, 0.0f) / e;
        for (int k = 0; k < 3; ++k) {
            radial[k] = vertex[k] * scale;
        }
    }
    // The distances to the nearer side faces, positive inside; the car moves away from the vertex along the
    // axis that needs the shorter move.
    const bool nearMaxX = boxMax[0] - vertex[0] < vertex[0] - boxMin[0];
    const bool nearMaxZ = boxMax[2] - vertex[2] < vertex[2] - boxMin[2];
    const float ax = nearMaxX ? boxMax[0] - vertex[0] : vertex[0] - boxMin[0];
    const float az = nearMaxZ ? boxMax[2] - vertex[2] : vertex[2] - boxMin[2];
    float side[3] = {};
    // The signs point away from the nearer face: a vertex 0.2 m inside the +x face, with az
    // larger, gives side[0] = -0.2, which adds -0.02 to the push. Height plays no part in this
    // choice, and a tie goes to z.
    if (az > ax) {
        side[0] = nearMaxX ? -ax : ax;
    } else {
        side[2] = nearMaxZ ? -az : az;
    }
    for (int k = 0; k < 3; ++k) {
        push[k] = kBoxPushShare * (side[k] + radial[k]);
    }
}
