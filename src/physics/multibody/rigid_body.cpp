/*
 * Holds the motion of one rigid body and its share of the constraint equations that tie bodies
 * together. Forces and torques are summed into the body, Predict saves the state and takes a trial
 * step, and Correct repeats the step from the saved state with the forces held by then. Angular
 * momentum is the quantity that gets integrated, and angular velocity is derived from it through
 * the world inverse inertia, which must be refreshed after every turn. Anchors are counted,
 * allocated and then added, in that order. AssembleConstraints uses them to add this body's terms
 * to a matrix and right-hand side that it does not own.
 */
#include "physics/multibody/rigid_body.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "physics/multibody/constraints.h"

namespace {

// The change of force or torque between Predict and Correct that a step tolerates: half of the start
// magnitude plus an acceleration scale of 128 times the mass (or the smallest moment).
constexpr double kRatioLimit = 0.5;
constexpr double kAccelerationScale = 128.0;

// Lowers ratio when the change from saved to now is too large, and otherwise returns it unchanged.
// With saved = 0, a mass of 1 and a change of 256, q = 256 / 128 = 2 and the result is 0.5 / 2 =
// 0.25.
double StepRatioFor(const Vec3d& now, const Vec3d& saved, double scale, double ratio) {
    const Vec3d change = now - saved;
    const double changeSquared = change.LengthSquared();
    // A cheap test that saves the square roots. q can exceed one half only if the change exceeds
    // half of the saved magnitude, so no case that matters is skipped. With no change at all it is
    // false, which also keeps 0 / 0 out.
    if (changeSquared > 0.25 * saved.LengthSquared()) {
        const double q = std::sqrt(changeSquared) / (saved.Length() + kAccelerationScale * scale);
        if (q > kRatioLimit && kRatioLimit / q < ratio) {
            ratio = kRatioLimit / q;
        }
    }
    return ratio;
}

// Linear parts of a joint's three rows, one for each world axis.
constexpr Vec3d kUnitAxes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

} // namespace

RigidBody::RigidBody() {
    Clear();
}

RigidBody::~RigidBody() {
    Clear();
}

// Leaves mass, inertia and the state of motion as they are. Pointers to this body's anchors are
// invalid afterwards.
void RigidBody::Clear() {
    name.clear();
    name.shrink_to_fit();
    jointAnchors.reset();
    hingeAnchors.reset();
    barAnchors.reset();
    rowTerms_.reset();
    jointAnchorCount = 0;
    hingeAnchorCount = 0;
    barAnchorCount = 0;
    jointAnchorCapacity_ = 0;
    hingeAnchorCapacity_ = 0;
    barAnchorCapacity_ = 0;
    rowTermCount_ = 0;
    rhs = nullptr;
    rows = nullptr;
}

// A null name becomes an empty one. This does not refresh worldInverseInertia, so SetOrientation
// or UpdateInverseInertia must follow before anything uses it.
void RigidBody::Init(const char* bodyName, double bodyMass, const Vec3d& principalMoments) {
    name = bodyName != nullptr ? bodyName : "";
    mass = bodyMass;
    inverseMass = 1.0 / bodyMass;
    inertia = principalMoments;
    inverseInertia = Vec3d(1.0 / principalMoments.x, 1.0 / principalMoments.y, 1.0 / principalMoments.z);
    UpdateAngularMomentum();
}

void RigidBody::SetOrientation(const Vec3d& angles) {
    orientation = Matrix3d::FromEuler(angles);
    // Must come between the two other steps: it needs the new orientation, and the angular
    // velocity needs its result.
    UpdateInverseInertia();
    angularVelocity = worldInverseInertia * angularMomentum;
}

void RigidBody::SetAngularVelocity(const Vec3d& w) {
    angularVelocity = w;
    UpdateAngularMomentum();
}

// Keeps the angular velocity and lets the momentum follow, the other way round from
// SetOrientation.
void RigidBody::SetInertia(const Vec3d& principalMoments) {
    inertia = principalMoments;
    inverseInertia = Vec3d(1.0 / principalMoments.x, 1.0 / principalMoments.y, 1.0 / principalMoments.z);
    UpdateAngularMomentum();
}

// Turns the inverse moments into world axes. For a rotation R the inverse of R · diag(I) · Rᵀ is R
// · diag(1/I) · Rᵀ, so no general matrix inversion is needed.
void RigidBody::UpdateInverseInertia() {
    worldInverseInertia = orientation.SandwichDiagonal(inverseInertia);
}

void RigidBody::UpdateAngularMomentum() {
    angularMomentum = orientation.SandwichDiagonal(inertia) * angularVelocity;
}

// The torque is the lever from the centre of mass crossed with the force. A force of 3 N along y,
// 2 m out along x, adds 6 N·m about z.
void RigidBody::AddForceAtPoint(const Vec3d& point, const Vec3d& f) {
    force += f;
    torque += (point - position).Cross(f);
}

Vec3d RigidBody::AddForceAtOffset(const Vec3d& offset, const Vec3d& f) {
    force += f;
    torque += offset.Cross(f);
    return f;
}

// Exact counterpart of AddForceAtOffset, for the other body of an action and reaction pair.
void RigidBody::SubtractForceAtOffset(const Vec3d& offset, const Vec3d& f) {
    force -= f;
    torque -= offset.Cross(f);
}

void RigidBody::PointResponse(const Vec3d& point, const Vec3d& n, double& normalVelocity,
                              double& inverseEffectiveMass, Vec3d* tangentialVelocity) const {
    const Vec3d r = point - position;
    const Vec3d u = velocity + angularVelocity.Cross(r);
    normalVelocity = u.Dot(n);
    // The second term is what turning adds to the response at the point, and it vanishes when n
    // passes through the centre of mass. With mass 2, all moments 2, r = (0,1,0) and n = (1,0,0)
    // the sum is 0.5 + 0.5 = 1.
    inverseEffectiveMass = inverseMass + n.Dot((worldInverseInertia * r.Cross(n)).Cross(r));
    if (tangentialVelocity != nullptr) {
        *tangentialVelocity = u - n * normalVelocity;
    }
}

void RigidBody::ApplyImpulse(const Vec3d& impulse, const Vec3d& lever) {
    velocity += impulse * inverseMass;
    // The lever points from the point of application to the centre, so impulse × lever equals the
    // usual r × impulse. Swapping the factors would reverse the spin.
    angularMomentum += impulse.Cross(lever);
    angularVelocity = worldInverseInertia * angularMomentum;
}

// The position moves with the velocity from the start of the step, so it is advanced before the
// velocity is. The turn likewise uses the old angular velocity. That one is not saved, because
// Restore can derive it from the saved momentum and orientation.
void RigidBody::Predict(double h) {
    savedPosition = position;
    position += velocity * h;
    savedOrientation = orientation;
    savedVelocity = velocity;
    velocity += force * (h * inverseMass);
    savedAngularMomentum = angularMomentum;
    savedForce = force;
    savedTorque = torque;
    orientation.RotateWorld(angularVelocity * h);
    angularMomentum += torque * h;
    UpdateInverseInertia();
    angularVelocity = worldInverseInertia * angularMomentum;
}

double RigidBody::Correct(double h) {
    double ratio = 1.0;
    ratio = StepRatioFor(force, savedForce, mass, ratio);
    // The smallest moment gives the smallest allowance, so the torque is judged by the axis that
    // is easiest to spin.
    const double smallestMoment = std::min({inertia.x, inertia.y, inertia.z});
    ratio = StepRatioFor(torque, savedTorque, smallestMoment, ratio);

    // Reads the velocity Predict reached, so it must run before the next line replaces it. The
    // turn below depends on the old angular velocity in the same way.
    position = savedPosition + velocity * h;
    velocity = savedVelocity + force * (h * inverseMass);
    orientation = savedOrientation;
    orientation.RotateWorld(angularVelocity * h);
    angularMomentum = savedAngularMomentum + torque * h;
    UpdateInverseInertia();
    angularVelocity = worldInverseInertia * angularMomentum;
    return ratio;
}

void RigidBody::Restore() {
    position = savedPosition;
    orientation = savedOrientation;
    velocity = savedVelocity;
    angularMomentum = savedAngularMomentum;
    force = savedForce;
    torque = savedTorque;
    UpdateInverseInertia();
    angularVelocity = worldInverseInertia * angularMomentum;
}

// A kind with no ends gets a null array. Calling this again frees the old anchors, so pointers
// returned by earlier Add calls become invalid.
void RigidBody::AllocateAnchors() {
    jointAnchors = jointAnchorCount > 0
                       ? std::make_unique<JointAnchor[]>(static_cast<size_t>(jointAnchorCount))
                       : nullptr;
    hingeAnchors = hingeAnchorCount > 0
                       ? std::make_unique<HingeAnchor[]>(static_cast<size_t>(hingeAnchorCount))
                       : nullptr;
    barAnchors =
        barAnchorCount > 0 ? std::make_unique<BarAnchor[]>(static_cast<size_t>(barAnchorCount)) : nullptr;
    jointAnchorCapacity_ = jointAnchorCount;
    hingeAnchorCapacity_ = hingeAnchorCount;
    barAnchorCapacity_ = barAnchorCount;
    // Three rows per joint end, two per hinge end and one per bar end. Two joints, a hinge and a
    // bar give 6 + 2 + 1 = 9 terms.
    rowTermCount_ = 3 * jointAnchorCount + 2 * hingeAnchorCount + barAnchorCount;
    rowTerms_ = rowTermCount_ > 0 ? std::make_unique<RowTerm[]>(static_cast<size_t>(rowTermCount_)) : nullptr;
    // Reset only after the capacities and the term count have been taken from them.
    jointAnchorCount = 0;
    hingeAnchorCount = 0;
    barAnchorCount = 0;
}

// The body must already stand at its loaded position and orientation, since the body-axes offset
// is fixed here. The returned pointer stays valid until the next AllocateAnchors or Clear.
JointAnchor* RigidBody::AddJointAnchor(const Vec3d& worldPoint, int32_t row, uint8_t positive) {
    VARONDA_ASSERT(jointAnchorCount < jointAnchorCapacity_, "joint anchor beyond the counted ends");
    JointAnchor& anchor = jointAnchors[static_cast<size_t>(jointAnchorCount++)];
    anchor.localOffset = orientation.TransposeTimes(worldPoint - position);
    anchor.worldOffset = worldPoint - position;
    anchor.row = row;
    anchor.positive = positive;
    return &anchor;
}

HingeAnchor* RigidBody::AddHingeAnchor(const Vec3d& worldAxis, int32_t row, uint8_t positive, Hinge* hinge) {
    VARONDA_ASSERT(hingeAnchorCount < hingeAnchorCapacity_, "hinge anchor beyond the counted ends");
    HingeAnchor& anchor = hingeAnchors[static_cast<size_t>(hingeAnchorCount++)];
    // The axis is brought into body axes first, so the basis built from it turns with the body.
    MakeBasis(orientation.TransposeTimes(worldAxis), anchor.axis, anchor.u, anchor.w);
    anchor.worldU = orientation * anchor.u;
    anchor.worldW = orientation * anchor.w;
    anchor.hinge = hinge;
    anchor.row = row;
    anchor.positive = positive;
    return &anchor;
}

// Does not set direction, which AssembleConstraints reads; it has to be filled in before the first
// assembly.
BarAnchor* RigidBody::AddBarAnchor(const Vec3d& worldPoint, int32_t row, uint8_t positive, double length) {
    VARONDA_ASSERT(barAnchorCount < barAnchorCapacity_, "bar anchor beyond the counted ends");
    BarAnchor& anchor = barAnchors[static_cast<size_t>(barAnchorCount++)];
    anchor.localOffset = orientation.TransposeTimes(worldPoint - position);
    anchor.worldOffset = worldPoint - position;
    anchor.row = row;
    anchor.positive = positive;
    anchor.length = length;
    return &anchor;
}

void RigidBody::MarkPattern(double** matrixRows) const {
    // Anchors in the order joints, hinges, bars; anchor i carries `count` rows from `first`.
    const int32_t anchorCount = jointAnchorCount + hingeAnchorCount + barAnchorCount;
    // Maps one running index over the three anchor arrays to the rows of that anchor.
    const auto anchorRows = [&](int32_t i, int32_t& first, int32_t& count) {
        if (i < jointAnchorCount) {
            first = jointAnchors[static_cast<size_t>(i)].row;
            count = 3;
        } else if (i < jointAnchorCount + hingeAnchorCount) {
            first = hingeAnchors[static_cast<size_t>(i - jointAnchorCount)].row;
            count = 2;
        } else {
            first = barAnchors[static_cast<size_t>(i - jointAnchorCount - hingeAnchorCount)].row;
            count = 1;
        }
    };
    for (int32_t a = 0; a < anchorCount; ++a) {
        int32_t firstA = 0;
        int32_t countA = 0;
        anchorRows(a, firstA, countA);
        // Starting at a includes the anchor's own block. A body with a joint at row 0 and a bar at
        // row 3 marks all 16 entries of rows 0 to 3. Entries are set and not added to, so bodies
        // that share a row can mark it in any order.
        for (int32_t b = a; b < anchorCount; ++b) {
            int32_t firstB = 0;
            int32_t countB = 0;
            anchorRows(b, firstB, countB);
            for (int32_t u = firstA; u < firstA + countA; ++u) {
                for (int32_t v = firstB; v < firstB + countB; ++v) {
                    matrixRows[u][v] = 1.0;
                    matrixRows[v][u] = 1.0;
                }
            }
        }
    }
}

// Everything is added to rows and rhs, so the caller must zero them before the first body. Both
// pointers must be set.
void RigidBody::AssembleConstraints(double velocityGain, double positionGain) {
    const Vec3d& w = angularVelocity;
    const Vec3d freeAcceleration = force * inverseMass;
    // The acceleration the body would have without constraints. The cross product is the
    // gyroscopic term, which vanishes when the momentum is parallel to the angular velocity.
    const Vec3d freeAngularAcceleration = worldInverseInertia * (torque - w.Cross(angularMomentum));
    // Acceleration of an attachment point at offset r, with the stabilisation terms of its velocity and
    // position added.
    const auto pointTerm = [&](const Vec3d& r) {
        // Uses the absolute velocity and position of the point. The two ends enter a row with
        // opposite signs, so only their difference remains: ends at x = 5.01 and 5.00 leave -0.01
        // · positionGain on the right-hand side.
        return freeAcceleration + freeAngularAcceleration.Cross(r) + w.Cross(w.Cross(r)) +
               (velocity + w.Cross(r)) * velocityGain + (position + r) * positionGain;
    };

    int32_t t = 0;
    for (int32_t i = 0; i < jointAnchorCount; ++i) {
        const JointAnchor& anchor = jointAnchors[static_cast<size_t>(i)];
        const double s = anchor.positive != 0 ? 1.0 : -1.0;
        const Vec3d& r = anchor.worldOffset;
        const Vec3d value = pointTerm(r);
        rhs[anchor.row] += -s * value.x;
        rhs[anchor.row + 1] += -s * value.y;
        rhs[anchor.row + 2] += -s * value.z;
        for (int k = 0; k < 3; ++k) {
            // The angular part is r × axis because (α × r) · e equals α · (r × e).
            rowTerms_[static_cast<size_t>(t++)] = {
                anchor.row + k, s, kUnitAxes[k], r.Cross(kUnitAxes[k]), {}};
        }
    }
    for (int32_t i = 0; i < hingeAnchorCount; ++i) {
        const HingeAnchor& anchor = hingeAnchors[static_cast<size_t>(i)];
        const double s = anchor.positive != 0 ? 1.0 : -1.0;
        Vec3d x = freeAngularAcceleration + w * velocityGain;
        // The angle between the two hinge axes already involves both bodies, so only the positive
        // end adds it. It reads the other body's orientation, so all bodies must be at the same
        // moment of the step when assembly starts.
        if (anchor.positive != 0) {
            const Hinge& hinge = *anchor.hinge;
            Vec3d theta;
            RotationVectorBetween(hinge.negBody->orientation * hinge.negAnchor->axis,
                                  orientation * anchor.axis, theta);
            x += theta * positionGain;
        }
        // n is the hinge axis in world axes and nw the spin about it. The products with nw below
        // vanish when the body turns about the hinge axis alone.
        const Vec3d n = anchor.worldU.Cross(anchor.worldW);
        const double nw = n.Dot(w);
        rhs[anchor.row] += -s * (anchor.worldU.Dot(x) - anchor.worldW.Dot(w) * nw);
        rhs[anchor.row + 1] += -s * (anchor.worldW.Dot(x) + anchor.worldU.Dot(w) * nw);
        // No linear part, as a hinge row restrains rotation only.
        rowTerms_[static_cast<size_t>(t++)] = {anchor.row, s, {}, anchor.worldU, {}};
        rowTerms_[static_cast<size_t>(t++)] = {anchor.row + 1, s, {}, anchor.worldW, {}};
    }
    for (int32_t i = 0; i < barAnchorCount; ++i) {
        const BarAnchor& anchor = barAnchors[static_cast<size_t>(i)];
        const Vec3d& d = anchor.direction;
        const Vec3d& r = anchor.worldOffset;
        const double value = d.Dot(pointTerm(r));
        // The rest length enters once, from the positive end. Together the two ends give
        // positionGain times rest length minus current length along d: 2 against 2.01 leaves -0.01
        // · positionGain.
        if (anchor.positive != 0) {
            rhs[anchor.row] += positionGain * anchor.length - value;
        } else {
            rhs[anchor.row] += value;
        }
        rowTerms_[static_cast<size_t>(t++)] = {
            anchor.row, anchor.positive != 0 ? 1.0 : -1.0, d, r.Cross(d), {}};
    }

    // Done once per term, so that the pair loop below needs only dot products.
    for (int32_t a = 0; a < t; ++a) {
        RowTerm& term = rowTerms_[static_cast<size_t>(a)];
        term.angularResponse = worldInverseInertia * term.angular;
    }
    for (int32_t a = 0; a < t; ++a) {
        const RowTerm& first = rowTerms_[static_cast<size_t>(a)];
        // Each pair is visited once, as the matrix is symmetric. This relies on a row occurring
        // only once per body, which the loader ensures by refusing a constraint that joins a body
        // to itself.
        for (int32_t b = a; b < t; ++b) {
            const RowTerm& second = rowTerms_[static_cast<size_t>(b)];
            const double value =
                first.sign * second.sign *
                (first.linear.Dot(second.linear) * inverseMass + first.angular.Dot(second.angularResponse));
            // Terms are ordered by anchor kind and not by row, so the larger row must be picked to
            // stay in the lower triangle. Rows 2 and 7 go to rows[7][2] in either order.
            const int32_t high = std::max(first.row, second.row);
            const int32_t low = std::min(first.row, second.row);
            rows[high][low] += value;
        }
    }
}
