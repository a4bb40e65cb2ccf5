#pragma once

#include <cfloat>
#include <cstdint>
#include <span>

#include "physics/multibody/rigid_body.h"

// The physics of one loose trackside object: a traffic cone, a post, a sign, or a wheel, wing or body part
// that lies on the track or has broken off a car. A stand-alone rigid body pushed out of the track's static
// collision geometry by penalty springs at probe points on its surface, pulled down by gravity and slowed
// by quadratic drag. It comes to rest when its motion falls below fixed thresholds, stays frozen for the
// debris delay and then is either left where it lies or taken out of the world.
//
// The probes and the mesh that shows the body belong to the game: every operation that touches them goes
// through a LooseBodyWorld given to the call. Units m, kg, s, rad, N; simulation times are the session time
// (s). Nothing here reads a clock; the step takes its time step as an argument.

// Kinds of loose body, as the loose-object manager numbers them.
enum LooseKind : int32_t {
    kLooseCone = 0,
    kLoosePost = 1,
    kLooseSign = 2,
    kLooseWheel = 3,
    kLooseWing = 4,
    kLoosePart = 5,
    kLooseKindCount = 6,
};

// The physical values of a car part that can come off, from the car's damage file.
struct PartPhysics {
    float mass = 10.0f;
    float inertia[3] = {1.0f, 1.0f, 1.0f};
    float stiffness = 2500.0f;
    float damping = 60.0f;
    float friction = 0.7f;
};

// What a loose body does through its mesh: the engine instance that shows it and carries its probes, and
// the static collision geometry around it. Probe points are in the body's frame (the instance's mesh
// coordinates); hits are world points with the unit normal of the face hit.
class LooseBodyWorld {
public:
    struct Hit {
        float point[3] = {};
        float normal[3] = {};
    };

    // False when the body shows no mesh: such a body is never stepped or placed.
    virtual bool HasMesh() const = 0;
    // Replaces the mesh's probes with count probes of zero length.
    virtual void CreateProbes(int count) = 0;
    // Probe i runs from start to end (body frame).
    virtual void SetProbe(int i, const float (&start)[3], const float (&end)[3]) = 0;
    // The mesh at a pose: position (m) and Euler angles (rad, x then y then z as Matrix3d::FromEuler).
    virtual void Place(const Vec3d& position, const Vec3d& angles) = 0;
    // The mesh's origin moves to the position; its orientation stays.
    virtual void MoveTo(const Vec3d& position) = 0;
    // Tests the body's probes against the static collision geometry near the sphere (m, world).
    virtual void TestNearStatic(const float (&centre)[3], float radius) = 0;
    virtual bool GetProbeHit(int i, Hit& hit) const = 0;
    virtual void ClearProbeHit(int i) = 0;
    virtual void ClearAllProbeHits() = 0;
    // Takes the mesh out of the world: far away, hidden and disabled.
    virtual void Remove() = 0;
    // Shows and enables the mesh again after a Remove.
    virtual void Restore() = 0;
    // Whether a body of that reach (m) at the position lies within 1 m of the track's band.
    virtual bool IsOnTrack(const Vec3d& position, double radius) = 0;

protected:
    ~LooseBodyWorld() = default;
};

class LooseBody {
public:
    static constexpr int kMaxProbes = 9;
    // Where a body taken out of the world is put (m, on every axis).
    static constexpr double kRemovedPosition = 1e9;
    static constexpr double kGravity = 9.81;
    // The sub-steps of a step: two of 0.0125 s in every 0.025-s tick.
    static constexpr double kSubstep = 0.0125;
    static constexpr double kMaxContactForce = 65536.0; // N
    // Drag works on squared speeds no longer than this ((m/s)^2).
    static constexpr double kMaxDragSpeedSquared = 16384.0;
    static constexpr double kRestSpeedSquared = 0.04;  // (m/s)^2
    static constexpr double kRestTurnSquared = 0.0004; // (rad/s)^2
    static constexpr double kFreeFallSpeed = -100.0;   // m/s: stopped at once when falling faster
    static constexpr float kImpulseRestDelay = 100.0f; // s a car impulse puts the rest time ahead
    static constexpr double kSweepClearance = 0.01;    // m in front of a face crossed by the centre

    // Constructed as a cone-like body of no kind yet: 10 kg, unit inertia, the default contact and drag
    // values, no probes, never expiring, not at rest.
    LooseBody();
    LooseBody(const LooseBody&) = delete;
    LooseBody& operator=(const LooseBody&) = delete;

    // Gives the body a kind and that kind's mass, inertia, contact values and drag. The sign's inertia is
    // that of a solid box of its mass: give its mesh extents (m) with SetBoxInertia afterwards.
    void SetKind(int32_t kind);
    void SetBoxInertia(const float (&extent)[3]);
    // Mass (kg) and principal moments (kg m^2).
    void SetMass(double mass, const Vec3d& inertia);
    void SetCollParams(double stiffness, double damping, double friction);
    // A car part's values (the probes are not rebuilt).
    void SetPhysics(const PartPhysics& physics);

    // The probes of a body other than a wheel from the vertex positions (x, y, z triples, body frame) of its
    // mesh surface with the most vertices: up to eight points spread over the mesh by farthest-point
    // sampling, each pushed out by a margin; entry 0 is the sweep probe at the origin. The world gets the
    // probes (entry 0 of zero length) from the origin to each point.
    void BuildMeshProbes(std::span<const float> vertices, LooseBodyWorld& world);
    // A wheel's probes from its mesh box (body frame, m): its half width along its axle (x) and its rim
    // radius, each with a margin, and nine probes of zero length.
    void BuildWheelProbes(const float (&boxMin)[3], const float (&boxMax)[3], LooseBodyWorld& world);
    // A wheel's probes follow its roll: four rim points 90 degrees apart and the hub on its lower face, three
    // rim points on the other face, the lowest rim point first.
    void RefreshWheelProbes(LooseBodyWorld& world);

    // The pose the body returns to at a reset: position (m) and Euler angles (rad), from the mesh.
    void SetInitialPose(const Vec3d& position, const Vec3d& angles);
    // Back to the initial pose at rest, the probe hits cleared and the mesh shown again when the body had
    // been taken out of the world; the rest and expiry times stay. Returns the position.
    Vec3d Reset(LooseBodyWorld& world);

    // One 0.025-s tick of an active body at session time now (s), with the player's debris delay (s):
    // true while the body stays active. centre receives the position. A body at rest or past its expiry
    // stays frozen until min(expiry, rest + debris delay); then it leaves the active set, taken out of the
    // world when it is a wheel, wing or part or lies on the track.
    bool Step(float now, float debrisRemoval, LooseBodyWorld& world, float (&centre)[3]);
    // One simulated step of dt (s): a predictor and a corrector pass, each with the contacts of its probes.
    void Integrate(double dt, LooseBodyWorld& world);
    // The per-frame display pose at session time now (s): the last pose carried on by the motion.
    void PlaceMesh(float now, LooseBodyWorld& world) const;

    // A car's impulse (N s) at a world point along a unit direction, at session time now (s): the body
    // moves and counts as moving for the next 100 s.
    void ApplyCarImpulse(float magnitude, const float (&point)[3], const float (&direction)[3], float now);
    // Pushed by depth (m) along a unit normal; centre receives the new position.
    void Displace(float depth, const float (&normal)[3], LooseBodyWorld& world, float (&centre)[3]);

    // Whether a body of this kind at rest leaves the world (otherwise it stays where it lies).
    bool TakenOut(LooseBodyWorld& world) const;

    int32_t kind = kLooseCone;
    // The pose of the mesh when the body was bound to it.
    Vec3d initialPosition;
    Vec3d initialAngles;
    float expireTime = FLT_MAX;
    float restSince = FLT_MAX;
    // Session time (s) of the last step, impulse or applied state.
    float lastTime = 0.0f;
    double stiffness = 256.0; // N/m
    double damping = 64.0;    // N s/m
    double friction = 0.5;
    double linearDrag = 0.001;   // N per (m/s)^2
    double angularDrag = 0.0005; // N m per (rad/s)^2
    int32_t probeCount = 0;
    float probePoints[kMaxProbes][3] = {};
    // The centre at the previous corrector pass: where the sweep probe starts (m, world).
    Vec3d lastCentre;
    // The largest distance of a probe point from the origin (m).
    float radius = 0.0f;
    RigidBody body;
    // Wheels: half the width along the axle and the rim radius, margins included (m).
    double halfWidth = 0.0;
    double rimRadius = 0.0;
    // The body was taken out of the world (its mesh hidden far away).
    uint8_t removed = 0;

private:
    // The contact forces of the probes that hit, balanced and added to the body.
    void AddProbeForces(LooseBodyWorld& world);
};
