#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "physics/multibody/vector_math.h"

struct Hinge;

// One end of a ball joint on a body.
struct JointAnchor {
    Vec3d localOffset; // attachment point from the centre of mass, body axes (m)
    Vec3d worldOffset; // the same in world axes, refreshed by Joint::Update (m)
    int32_t row = 0;   // the joint's first row in the constraint system
    uint8_t positive = 0;
};

// One end of a hinge on a body: the hinge axis and two perpendiculars that the two rows measure about.
struct HingeAnchor {
    Vec3d axis; // unit hinge axis, body axes
    Vec3d u;    // perpendiculars, body axes; (axis, u, w) right-handed
    Vec3d w;
    Vec3d worldU; // u and w in world axes, refreshed by Hinge::Update
    Vec3d worldW;
    Hinge* hinge = nullptr; // the owning hinge (owned by the model)
    int32_t row = 0;
    uint8_t positive = 0;
};

// One end of a bar on a body. Both ends of a bar hold the same length and direction.
struct BarAnchor {
    Vec3d localOffset; // m, body axes
    Vec3d worldOffset; // m, world axes
    int32_t row = 0;
    uint8_t positive = 0;
    double length = 0.0; // rest length (m)
    Vec3d direction;     // unit vector from the negative attachment point to the positive one
};

// A double-precision rigid body. Translation follows the velocity, rotation the angular momentum; forces and
// torques are accumulated by the owner between steps. A step is Predict then Correct (which also rates the
// step), and Restore returns to the state Predict saved so that the owner can retry with a shorter time.
//
// Invariants: angularVelocity = worldInverseInertia · angularMomentum after SetOrientation, Predict, Correct,
// Restore and ApplyImpulse; angularMomentum = R · diag(inertia) · Rᵀ · angularVelocity after Init,
// SetAngularVelocity and SetInertia. SetInertia leaves worldInverseInertia to the next UpdateInverseInertia.
class RigidBody {
public:
    std::string name; // upper-cased by the model loader; empty for none

    Vec3d position;        // centre of mass, world (m)
    Matrix3d orientation;  // body to world
    Vec3d velocity;        // m/s
    Vec3d angularVelocity; // rad/s, world frame
    Vec3d angularMomentum; // kg·m²/s, world frame, about the centre of mass
    double mass = 0.0;     // kg
    double inverseMass = 0.0;
    Vec3d inertia;        // principal moments about the body's x, y, z axes (kg·m²)
    Vec3d inverseInertia; // 1 / each principal moment
    Matrix3d worldInverseInertia;
    Vec3d force;  // accumulated force, world (N)
    Vec3d torque; // accumulated torque about the centre of mass, world (N·m)

    Vec3d savedPosition;
    Matrix3d savedOrientation;
    Vec3d savedVelocity;
    Vec3d savedAngularMomentum;
    Vec3d savedForce;
    Vec3d savedTorque;

    // The owning model's right-hand side (n values) and row pointers into its constraint matrix; null for a
    // stand-alone body. Not owned.
    double* rhs = nullptr;
    double** rows = nullptr;

    int32_t jointAnchorCount = 0;
    std::unique_ptr<JointAnchor[]> jointAnchors;
    int32_t hingeAnchorCount = 0;
    std::unique_ptr<HingeAnchor[]> hingeAnchors;
    int32_t barAnchorCount = 0;
    std::unique_ptr<BarAnchor[]> barAnchors;

    RigidBody();
    ~RigidBody();
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;

    // Frees the name and the anchors; detaches the body from its model's system.
    void Clear();
    // mass in kg, principal moments in kg·m²; both must be positive (the loader checks).
    void Init(const char* bodyName, double bodyMass, const Vec3d& principalMoments);
    // Sets the orientation from Euler angles (rad); keeps the angular momentum, so an unequal body's angular
    // velocity changes with the turn.
    void SetOrientation(const Vec3d& angles);
    void SetAngularVelocity(const Vec3d& w);
    void SetInertia(const Vec3d& principalMoments);
    void UpdateInverseInertia();
    void UpdateAngularMomentum();

    void AddForceAtPoint(const Vec3d& point, const Vec3d& f);
    // offset: from the centre of mass to the point of application, world axes. Returns f.
    Vec3d AddForceAtOffset(const Vec3d& offset, const Vec3d& f);
    void SubtractForceAtOffset(const Vec3d& offset, const Vec3d& f);
    // At a world point with unit normal n: the normal velocity of the body's material point, the inverse
    // effective mass along n and, when asked, the tangential velocity.
    void PointResponse(const Vec3d& point, const Vec3d& n, double& normalVelocity,
                       double& inverseEffectiveMass, Vec3d* tangentialVelocity) const;
    // lever = position - point of application (world, m); impulse in N·s.
    void ApplyImpulse(const Vec3d& impulse, const Vec3d& lever);

    // Saves the state and advances it by h (s) with the current force, torque and angular velocity.
    void Predict(double h);
    // Advances from the saved state by h (s) with the velocities Predict reached and the forces now held.
    // Returns the step ratio in (0, 1]: 1 when force and torque changed little since Predict, less when the
    // step should be repeated shorter.
    double Correct(double h);
    // Back to the state saved by Predict, forces included.
    void Restore();

    // Constraint ends. The loader counts a body's ends of each kind into the three counts, then
    // AllocateAnchors makes room for them and resets the counts, which the Add operations count up again.
    void AllocateAnchors();
    JointAnchor* AddJointAnchor(const Vec3d& worldPoint, int32_t row, uint8_t positive);
    HingeAnchor* AddHingeAnchor(const Vec3d& worldAxis, int32_t row, uint8_t positive, Hinge* hinge);
    BarAnchor* AddBarAnchor(const Vec3d& worldPoint, int32_t row, uint8_t positive, double length);
    // Marks the structure this body's anchors give the constraint matrix: 1.0 at (u, v) and (v, u) for every
    // two rows its anchors carry.
    void MarkPattern(double** matrixRows) const;
    // Adds this body's share of J · M⁻¹ · Jᵀ (lower triangle and diagonal) and of the right-hand side into
    // rows and rhs. The anchors' world fields must be current (PhysicsModel::UpdateConstraints).
    void AssembleConstraints(double velocityGain, double positionGain);

private:
    // One constraint row seen from this body: its sign, linear part j, angular part q and Iw⁻¹ · q.
    struct RowTerm {
        int32_t row;
        double sign;
        Vec3d linear;
        Vec3d angular;
        Vec3d angularResponse;
    };

    int32_t jointAnchorCapacity_ = 0;
    int32_t hingeAnchorCapacity_ = 0;
    int32_t barAnchorCapacity_ = 0;
    // Work space of AssembleConstraints, one entry per row the anchors carry; sized by AllocateAnchors so
    // that the per-step assembly allocates nothing.
    int32_t rowTermCount_ = 0;
    std::unique_ptr<RowTerm[]> rowTerms_;
};
