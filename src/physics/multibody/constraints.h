#pragma once

#include <cstdint>
#include <string>

#include "physics/multibody/rigid_body.h"

// The three constraints that hold the bodies of a model together, each between a positive and a negative
// body. The records are owned by the PhysicsModel; the anchors they point to are owned by the bodies.

// Bit 0 of a constraint's flags once the model is loaded: the constraint no longer acts (its multipliers are
// forced to 0). While the model loads, flags carries the constraint's first row instead.
constexpr int32_t kConstraintReleased = 1;

// Ball joint: the two attachment points coincide. 3 rows (the joint force along world x, y, z).
struct Joint {
    std::string name; // empty when the file gave none
    RigidBody* posBody = nullptr;
    JointAnchor* posAnchor = nullptr;
    RigidBody* negBody = nullptr;
    JointAnchor* negAnchor = nullptr;
    Vec3d point; // world position at load time (m)
    int32_t flags = 0;

    bool Released() const { return (flags & kConstraintReleased) != 0; }
    // worldOffset of both anchors from their bodies' orientations.
    void Update();
};

// Hinge: the two bodies keep one axis aligned. 2 rows (torques across the axis).
struct Hinge {
    std::string name;
    RigidBody* posBody = nullptr;
    HingeAnchor* posAnchor = nullptr;
    RigidBody* negBody = nullptr;
    HingeAnchor* negAnchor = nullptr;
    Vec3d axis; // world direction at load time
    int32_t flags = 0;

    bool Released() const { return (flags & kConstraintReleased) != 0; }
    // The positive anchor's perpendiculars in world axes; the negative anchor's perpendiculars follow them,
    // so both bodies' rows measure rotation about the same two directions.
    void Update();
};

// Bar: the distance between two attachment points stays at the rest length. 1 row (the tension; positive
// pushes the points apart).
struct Bar {
    std::string name;
    RigidBody* posBody = nullptr;
    BarAnchor* posAnchor = nullptr;
    RigidBody* negBody = nullptr;
    BarAnchor* negAnchor = nullptr;
    Vec3d posPoint; // world attachment point on the positive body at load time (m)
    Vec3d negPoint; // on the negative body
    int32_t flags = 0;

    bool Released() const { return (flags & kConstraintReleased) != 0; }
    // worldOffset of both anchors and the common direction from the negative point to the positive one.
    void Update();
    // The rest length becomes the current distance of the attachment points (after an anchor was moved).
    void SetLengthToCurrent();
};
