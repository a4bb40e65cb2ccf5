/*
 * Simulates one rigid body that meets the static geometry only through its probes. Mass and
 * stiffness have to be set first, because the probe builders derive their margins from them and
 * then fix the probe points and the reach radius. Step is the tick: it holds a resting or expired
 * body still, or runs Integrate twice, which places the mesh, tests the probes and turns their
 * hits into forces before the body moves. The body's pose and the mesh's pose are separate, so
 * whatever moves the body must also place the mesh. restSince, expireTime and lastTime carry state
 * between ticks, car impulses and display frames.
 */
#include "physics/collide/loose_body.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"

namespace {

// The physical values of each kind. Friction values that the kinds were tuned with in single precision keep
// their float value.
struct KindValues {
    double mass;
    Vec3d inertia;
    double stiffness;
    double damping;
    double friction;
    double linearDrag;
    double angularDrag;
};

// Indexed directly by the kind number, so the rows must stay in the order of LooseKind.
constexpr KindValues kKinds[kLooseKindCount] = {
    {2.5, {0.25, 0.2, 0.25}, 1425.6, 72.0, static_cast<double>(0.8f), 0.001, 0.0005}, // cone
    {1.2, {0.5, 0.1, 0.5}, 400.0, 40.0, static_cast<double>(0.8f), 0.001, 0.0005},    // post
    {5.0, {1.0, 1.0, 1.0}, 1024.0, 44.8, static_cast<double>(0.7f), 0.005, 0.005},    // sign
    {15.0, {0.7, 0.5, 0.5}, 5625.0, 45.0, 1.0, 0.001, 0.0005},                        // wheel
    {10.0, {1.0, 0.5, 1.5}, 3600.0, 60.0, static_cast<double>(0.6f), 0.001, 0.0005},  // wing
    {10.0, {1.0, 0.5, 1.5}, 3600.0, 60.0, static_cast<double>(0.6f), 0.001, 0.0005},  // part
};

Vec3d ToVec(const float (&v)[3]) {
    return {v[0], v[1], v[2]};
}

void ToFloats(const Vec3d& v, float (&out)[3]) {
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

double Sign(double v) {
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

// The quadratic drag of a velocity: -sign(v_i) x coefficient x v_i^2, the squares limited together to the
// length kMaxDragSpeedSquared.
Vec3d QuadraticDrag(const Vec3d& v, double coefficient) {
    Vec3d s(v.x * v.x, v.y * v.y, v.z * v.z);
    const double lengthSquared = s.LengthSquared();
    // The vector already holds squared speeds, so its length is compared with the limit squared.
    // At 200 m/s along x it is 40000, cut to 16384, and a coefficient of 0.001 gives 16.384 N
    // instead of 40 N.
    if (lengthSquared > LooseBody::kMaxDragSpeedSquared * LooseBody::kMaxDragSpeedSquared) {
        s = s * (LooseBody::kMaxDragSpeedSquared / std::sqrt(lengthSquared));
    }
    return {-Sign(v.x) * coefficient * s.x, -Sign(v.y) * coefficient * s.y, -Sign(v.z) * coefficient * s.z};
}

} // namespace

LooseBody::LooseBody() {
    body.Init(nullptr, 10.0, Vec3d(1.0, 1.0, 1.0));
}

void LooseBody::SetKind(int32_t newKind) {
    VARONDA_ASSERT(newKind >= 0 && newKind < kLooseKindCount, "loose kind 0..5");
    kind = newKind;
    const KindValues& k = kKinds[newKind];
    SetMass(k.mass, k.inertia);
    SetCollParams(k.stiffness, k.damping, k.friction);
    linearDrag = k.linearDrag;
    angularDrag = k.angularDrag;
}

// Uses the current mass, so the kind or mass must be set first. For 5 kg and extents 0.6, 2, 0 the
// moments are about 1.67, 0.15 and 1.82: one zero extent still gives usable moments, and it takes
// two to make one of them 0.
void LooseBody::SetBoxInertia(const float (&extent)[3]) {
    const double dx = extent[0];
    const double dy = extent[1];
    const double dz = extent[2];
    const double factor = body.mass / 12.0;
    const Vec3d moments(factor * (dy * dy + dz * dz), factor * (dz * dz + dx * dx),
                        factor * (dx * dx + dy * dy));
    // A flat or empty mesh gives a moment of 0 about some axis, which no step could turn: its inertia stays.
    if (moments.x > 0.0 && moments.y > 0.0 && moments.z > 0.0) {
        body.SetInertia(moments);
        body.UpdateInverseInertia();
    }
}

// The inverses are stored beside the values and must change with them; the mass must not be 0,
// since it is divided by here.
void LooseBody::SetMass(double mass, const Vec3d& inertia) {
    body.mass = mass;
    body.inverseMass = 1.0 / mass;
    body.SetInertia(inertia);
    body.UpdateInverseInertia();
}

void LooseBody::SetCollParams(double newStiffness, double newDamping, double newFriction) {
    stiffness = newStiffness;
    damping = newDamping;
    friction = newFriction;
}

void LooseBody::SetPhysics(const PartPhysics& physics) {
    SetMass(physics.mass, Vec3d(physics.inertia[0], physics.inertia[1], physics.inertia[2]));
    SetCollParams(physics.stiffness, physics.damping, physics.friction);
}

void LooseBody::BuildMeshProbes(std::span<const float> vertices, LooseBodyWorld& world) {
    // Heavier or softer bodies get a wider margin. A cone of 2.5 kg and 1425.6 N/m gets 0.0025 +
    // 0.015, about 0.0175 m.
    const double margin = std::sqrt(2.0) * body.mass / stiffness + 0.015;
    const size_t vertexCount = vertices.size() / 3;
    const auto at = [&](size_t i) {
        return Vec3d(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    };
    constexpr int kChosenMax = kMaxProbes - 1;
    const int wanted = static_cast<int>(std::min<size_t>(kChosenMax, vertexCount));
    Vec3d chosen[kChosenMax];
    int count = 0;
    if (wanted > 0) {
        size_t best = 0;
        double bestDistance = -1.0;
        for (size_t i = 0; i < vertexCount; ++i) {
            const double d = at(i).LengthSquared();
            if (d > bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        chosen[count++] = at(best);
    }
    while (count < wanted) {
        size_t best = 0;
        // Starting below any squared distance means that some vertex is picked in each round, even
        // when every one left coincides with a chosen point (distance 0). Duplicates therefore
        // cannot stall the loop, and equal distances keep the lower index.
        double bestDistance = -1.0;
        for (size_t i = 0; i < vertexCount; ++i) {
            const Vec3d p = at(i);
            double nearest = (p - chosen[0]).LengthSquared();
            for (int c = 1; c < count; ++c) {
                nearest = std::min(nearest, (p - chosen[c]).LengthSquared());
            }
            if (nearest > bestDistance) {
                bestDistance = nearest;
                best = i;
            }
        }
        chosen[count++] = at(best);
    }

    radius = 0.0f;
    double largest = 0.0;
    for (int c = 0; c < count; ++c) {
        const double length = chosen[c].Length();
        // A vertex at the origin has no direction to be pushed along and stays there, though the
        // margin still counts towards the radius.
        if (length > 0.0) {
            chosen[c] = chosen[c] * ((length + margin) / length);
        }
        largest = std::max(largest, length + margin);
    }
    if (count > 0) {
        radius = static_cast<float>(largest);
    }
    // Entry 0 is the sweep probe at the origin; the first point chosen goes last.
    for (float& v : probePoints[0]) {
        v = 0.0f;
    }
    for (int c = 1; c < count; ++c) {
        ToFloats(chosen[c], probePoints[c]);
    }
    if (count > 0) {
        ToFloats(chosen[0], probePoints[count]);
    }
    // Eight chosen points give nine probes; an empty mesh leaves just the sweep probe and a radius
    // of 0.
    probeCount = count + 1;
    for (int i = count + 1; i < kMaxProbes; ++i) {
        probePoints[i][0] = probePoints[i][1] = probePoints[i][2] = 0.0f;
    }
    world.CreateProbes(probeCount);
    const float origin[3] = {};
    for (int i = 0; i < probeCount; ++i) {
        world.SetProbe(i, origin, probePoints[i]);
    }
}

void LooseBody::BuildWheelProbes(const float (&boxMin)[3], const float (&boxMax)[3], LooseBodyWorld& world) {
    const double margin = body.mass / stiffness;
    double extent[3];
    for (int k = 0; k < 3; ++k) {
        // An empty mesh's box is inverted: it has no extent.
        extent[k] = boxMax[k] >= boxMin[k] ? static_cast<double>(boxMax[k]) - boxMin[k] : 0.0;
    }
    halfWidth = extent[0] * 0.5 + margin;
    rimRadius = std::max(extent[1], extent[2]) * 0.5 + margin;
    // The distance from the centre to the rim's edge, so the sphere encloses the wheel in whatever
    // way it is turned.
    radius = static_cast<float>(std::sqrt(halfWidth * halfWidth + rimRadius * rimRadius));
    probeCount = kMaxProbes;
    for (float(&p)[3] : probePoints) {
        p[0] = p[1] = p[2] = 0.0f;
    }
    world.CreateProbes(probeCount);
    const float origin[3] = {};
    for (int i = 0; i < probeCount; ++i) {
        // The probes have no length until RefreshWheelProbes gives them end points, which
        // Integrate does on each pass.
        world.SetProbe(i, origin, origin);
    }
}

void LooseBody::RefreshWheelProbes(LooseBodyWorld& world) {
    const Matrix3d& r = body.orientation;
    // World up in the body frame is the matrix's second row; its part in the wheel's y-z plane, negated, is
    // down along the wheel's face.
    const double dy = -r(1, 1);
    const double dz = -r(1, 2);
    // r(1, 0) is the height component of the axle's +x direction: when it points up, the lower
    // face is the one at -x.
    const double e = r(1, 0) > 0.0 ? -halfWidth : halfWidth;
    const double d = std::sqrt(dy * dy + dz * dz);
    double y1 = rimRadius;
    double z1 = 0.0;
    // With the axle vertical no rim point is lowest, so the direction along body y chosen above
    // stands in and the division by 0 is avoided.
    if (d > 0.0) {
        y1 = dy * rimRadius / d;
        z1 = dz * rimRadius / d;
    }
    // For an upright, unturned wheel, y1 is -rimRadius and z1 is 0, so the first point is the
    // bottom of the rim. The other face leaves out its highest rim point, which keeps the total
    // within kMaxProbes.
    const double points[8][3] = {{e, y1, z1},   {e, z1, -y1}, {e, -y1, -z1}, {e, -z1, y1},
                                 {e, 0.0, 0.0}, {-e, y1, z1}, {-e, z1, -y1}, {-e, -z1, y1}};
    const float origin[3] = {};
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 3; ++k) {
            probePoints[i + 1][k] = static_cast<float>(points[i][k]);
        }
        world.SetProbe(i + 1, origin, probePoints[i + 1]);
    }
}

void LooseBody::SetInitialPose(const Vec3d& position, const Vec3d& angles) {
    initialPosition = position;
    initialAngles = angles;
}

Vec3d LooseBody::Reset(LooseBodyWorld& world) {
    world.Place(initialPosition, initialAngles);
    world.ClearAllProbeHits();
    // A body taken out in an earlier session would otherwise stand there unseen and still be hit.
    if (removed != 0) {
        world.Restore();
        removed = 0;
    }
    body.position = initialPosition;
    body.SetOrientation(initialAngles);
    body.velocity = Vec3d();
    body.SetAngularVelocity(Vec3d());
    // Without this the next corrector's sweep would run from the old place to the initial one and
    // could hit faces in between.
    lastCentre = initialPosition;
    return body.position;
}

bool LooseBody::TakenOut(LooseBodyWorld& world) const {
    if (kind == kLooseCone || kind == kLoosePost || kind == kLooseSign) {
        return world.IsOnTrack(body.position, radius);
    }
    return true;
}

bool LooseBody::Step(float now, float debrisRemoval, LooseBodyWorld& world, float (&centre)[3]) {
    lastTime = now;
    // Both times start at FLT_MAX, so a new body skips this branch until it has come to rest or
    // its expiry has passed.
    if (std::min(expireTime, restSince) < now) {
        // At rest since 100 s with a delay of 20 s, the body stays active but frozen up to 120 s
        // and leaves on the first tick after that. A passed expiry is itself the limit, so such a
        // body leaves at once.
        const float limit = std::min(expireTime, restSince + debrisRemoval);
        bool active = false;
        if (now <= limit) {
            active = true;
        } else if (TakenOut(world)) {
            world.Remove();
            removed = 1;
            const Vec3d far(kRemovedPosition, kRemovedPosition, kRemovedPosition);
            body.position = far;
            lastCentre = far;
        }
        body.velocity = Vec3d();
        body.SetAngularVelocity(Vec3d());
        ToFloats(body.position, centre);
        return active;
    }
    if (!world.HasMesh()) {
        ToFloats(body.position, centre);
        return false;
    }
    Integrate(kSubstep, world);
    Integrate(kSubstep, world);
    ToFloats(body.position, centre);
    // Integrate last placed the mesh before the corrector moved the body, so the final pose has to
    // be set again.
    world.Place(body.position, body.orientation.EulerAngles());

    if (body.velocity.y >= kFreeFallSpeed) {
        const Vec3d turn = body.worldInverseInertia * body.torque;
        // Force and torque count as well as speed, so that a body momentarily still at the top of
        // a bounce is not frozen in the air. The speed thresholds are 0.2 m/s and 0.02 rad/s.
        const bool moving = body.velocity.LengthSquared() >= kRestSpeedSquared ||
                            body.angularVelocity.LengthSquared() >= kRestTurnSquared ||
                            body.force.LengthSquared() * body.inverseMass >= kRestSpeedSquared ||
                            turn.LengthSquared() >= kRestTurnSquared;
        if (moving) {
            return true;
        }
    }
    body.velocity = Vec3d();
    body.SetAngularVelocity(Vec3d());
    // Reached by slow bodies and by those falling too fast; the freeze branch takes over from the
    // next tick.
    restSince = now;
    return true;
}

void LooseBody::AddProbeForces(LooseBodyWorld& world) {
    struct Force {
        double length;
        Vec3d direction;
        Vec3d offset;
    };
    Force forces[kMaxProbes];
    int count = 0;
    const Vec3d& position = body.position;
    const Vec3d& v = body.velocity;
    const Vec3d& w = body.angularVelocity;
    for (int i = 1; i < probeCount; ++i) {
        LooseBodyWorld::Hit hit;
        if (!world.GetProbeHit(i, hit)) {
            continue;
        }
        const Vec3d tip = position + body.orientation * ToVec(probePoints[i]);
        const Vec3d h = ToVec(hit.point);
        const Vec3d n = ToVec(hit.normal);
        const Vec3d q = (tip + h) * 0.5;
        const Vec3d r = q - position;
        // Positive when the probe's tip lies behind the face, measured along the face's normal.
        const double depth = (h - tip).Dot(n);
        const Vec3d u = v + w.Cross(r);
        const double vn = u.Dot(n);
        double normalForce = 0.0;
        if (depth >= 0.0) {
            // The spring pushes out and the damper opposes the normal speed. For a cone 0.01 m
            // deep, moving in at 0.5 m/s gives 14.3 + 36 = 50.3 N; moving out at that speed gives
            // -21.7 N, halved below to a pull of 10.9 N.
            normalForce = stiffness * depth - damping * vn;
            if (normalForce < 0.0) {
                normalForce *= 0.5;
            }
            normalForce = std::clamp(normalForce, -kMaxContactForce, kMaxContactForce);
        }
        Vec3d t = u - n * vn;
        const double tangentSquared = t.LengthSquared();
        // Below 1 m/s friction grows with the sliding speed, and above it stays at friction x
        // normal force. This lets it fade to 0 smoothly as the body stops.
        if (tangentSquared > 1.0) {
            t = t * (1.0 / std::sqrt(tangentSquared));
        }
        const Vec3d f = n * normalForce - t * (friction * normalForce);
        const double length = f.Length();
        forces[count++] = {length, length > 0.0 ? f * (1.0 / length) : Vec3d(), r};
        world.ClearProbeHit(i);
    }
    if (count >= 2) {
        double largest = 0.0;
        double sum = 0.0;
        for (int c = 0; c < count; ++c) {
            largest = std::max(largest, forces[c].length);
            sum += forces[c].length;
        }
        // Several probes on one face share the push of the deepest, so that a body resting on many points
        // is not held up harder than on one.
        const double factor = sum != 0.0 ? largest / sum : 0.0;
        // Forces of 30 and 10 N get the factor 0.75 and become 22.5 and 7.5 N, together the 30 N
        // of the larger.
        for (int c = 0; c < count; ++c) {
            forces[c].length *= factor;
        }
    }
    for (int c = 0; c < count; ++c) {
        body.AddForceAtOffset(forces[c].offset, forces[c].direction * forces[c].length);
    }
}

void LooseBody::Integrate(double dt, LooseBodyWorld& world) {
    // Forces are rebuilt from zero in each pass, so the corrector works with drag and contacts at
    // the state the predictor left. The predictor is given half the step, the corrector all of it.
    for (int pass = 0; pass < 2; ++pass) {
        const bool corrector = pass == 1;
        body.force = Vec3d(0.0, -body.mass * kGravity, 0.0);
        body.torque = Vec3d();
        body.force += QuadraticDrag(body.velocity, linearDrag);
        body.torque += QuadraticDrag(body.angularVelocity, angularDrag);

        // The sweep probe runs from the last corrector pass's centre to the origin, so that a centre that
        // crossed a face in between is caught.
        float sweepStart[3] = {};
        double queryRadius = radius;
        if (corrector) {
            // Probes are given in the body frame, so the old centre is turned back into it.
            const Vec3d c = body.orientation.TransposeTimes(lastCentre - body.position);
            ToFloats(c, sweepStart);
            lastCentre = body.position;
            // A fast body may have moved further than its own radius; the query must still reach
            // back to the old centre.
            queryRadius = std::max(c.Length(), static_cast<double>(radius));
        }
        const float origin[3] = {};
        world.SetProbe(0, sweepStart, origin);
        if (kind == kLooseWheel) {
            RefreshWheelProbes(world);
        }
        world.Place(body.position, body.orientation.EulerAngles());
        float centre[3];
        ToFloats(body.position, centre);
        world.TestNearStatic(centre, static_cast<float>(queryRadius));
        AddProbeForces(world);

        if (corrector) {
            body.Correct(dt);
        } else {
            body.Predict(dt * 0.5);
        }
    }
    LooseBodyWorld::Hit hit;
    if (world.GetProbeHit(0, hit)) {
        const Vec3d n = ToVec(hit.normal);
        // A centre 0.05 m behind the face gives 0.06 m, which puts it 0.01 m in front.
        const double depth = (ToVec(hit.point) - body.position).Dot(n) + kSweepClearance;
        float centre[3];
        Displace(static_cast<float>(depth), hit.normal, world, centre);
        body.velocity -= n * body.velocity.Dot(n);
        world.ClearProbeHit(0);
    }
}

void LooseBody::PlaceMesh(float now, LooseBodyWorld& world) const {
    if (!world.HasMesh()) {
        return;
    }
    // Step and ApplyCarImpulse set lastTime, so this is the time since the pose was last current.
    // The body itself is not changed: at 10 m/s, 0.01 s later, the mesh is drawn 0.1 m ahead.
    const double dt = static_cast<double>(now) - static_cast<double>(lastTime);
    Matrix3d turned = body.orientation;
    turned.RotateWorld(body.angularVelocity * dt);
    world.Place(body.position + body.velocity * dt, turned.EulerAngles());
}

void LooseBody::ApplyCarImpulse(float magnitude, const float (&point)[3], const float (&direction)[3],
                                float now) {
    lastTime = now;
    // A rest time in the future takes a frozen body out of Step's freeze branch, unless its expiry
    // has passed. Step brings the time back to now when the motion dies down earlier; otherwise
    // the body is frozen once the 100 s are over.
    restSince = now + kImpulseRestDelay;
    body.ApplyImpulse(ToVec(direction) * magnitude, body.position - ToVec(point));
}

// Moves the body and the mesh together but leaves velocity and lastCentre alone; Integrate removes
// the normal velocity itself.
void LooseBody::Displace(float depth, const float (&normal)[3], LooseBodyWorld& world, float (&centre)[3]) {
    body.position += ToVec(normal) * depth;
    world.MoveTo(body.position);
    ToFloats(body.position, centre);
}
