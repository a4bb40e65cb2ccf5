/*
 * Builds and solves the linear system that holds a set of rigid bodies together, and turns its
 * solution into forces on them. OrderConstraints chooses where each constraint's rows lie, and
 * BuildSystem then picks a solver and hands its matrix and right-hand side to the bodies. From
 * then on rows_ and rhs_ are the shared state: Solve has the bodies fill them and leaves the
 * multipliers in rhs_, where ApplyConstraintForces reads them. So Solve must run before
 * ApplyConstraintForces, and the forces must be applied before Predict or Correct moves the
 * bodies.
 */
#include "physics/multibody/physics_model.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/check.h"

namespace {

// Folds only the letters a to z, so other bytes must match exactly whatever the locale. The
// mismatch test comes before the end test, so a shorter string stops the loop at its terminator:
// "Ab" against "abc" compares '\0' with 'C' and gives false. Neither pointer may be null; the Find
// methods check their argument first.
bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        const char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (ca != cb) {
            return false;
        }
        if (ca == '\0') {
            return true;
        }
    }
}

} // namespace

PhysicsModel::PhysicsModel() = default;

PhysicsModel::~PhysicsModel() {
    Clear();
    generalSolver_.Free();
}

void PhysicsModel::Clear() {
    bodies_.reset();
    joints_.reset();
    hinges_.reset();
    bars_.reset();
    bodyCount_ = 0;
    jointCount_ = 0;
    hingeCount_ = 0;
    barCount_ = 0;
    rowCount_ = 0;
    matrixData_.reset();
    ownRows_.reset();
    ownRhs_.reset();
    // These two point into the arrays or the pattern solver released here, so they must not
    // outlive them.
    rows_ = nullptr;
    rhs_ = nullptr;
    patternSolver_.reset();
    patternIndex_ = -1;
    generalSolver_.Free();
}

RigidBody* PhysicsModel::FindBody(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // With duplicate names the body with the lowest index wins.
    for (int32_t i = 0; i < bodyCount_; ++i) {
        if (EqualNoCase(bodies_[static_cast<size_t>(i)].name.c_str(), name)) {
            return &bodies_[static_cast<size_t>(i)];
        }
    }
    return nullptr;
}

Bar* PhysicsModel::FindBar(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < barCount_; ++i) {
        Bar& bar = bars_[static_cast<size_t>(i)];
        // A bar without a name is skipped, so even a search for an empty name finds none.
        if (!bar.name.empty() && EqualNoCase(bar.name.c_str(), name)) {
            return &bar;
        }
    }
    return nullptr;
}

RigidBody& PhysicsModel::Body(int i) {
    VARONDA_ASSERT(i >= 0 && i < bodyCount_, "body index out of range");
    return bodies_[static_cast<size_t>(i)];
}

Joint& PhysicsModel::GetJoint(int i) {
    VARONDA_ASSERT(i >= 0 && i < jointCount_, "joint index out of range");
    return joints_[static_cast<size_t>(i)];
}

Hinge& PhysicsModel::GetHinge(int i) {
    VARONDA_ASSERT(i >= 0 && i < hingeCount_, "hinge index out of range");
    return hinges_[static_cast<size_t>(i)];
}

Bar& PhysicsModel::GetBar(int i) {
    VARONDA_ASSERT(i >= 0 && i < barCount_, "bar index out of range");
    return bars_[static_cast<size_t>(i)];
}

void PhysicsModel::SetGains(double velocityGain, double positionGain) {
    velocityGain_ = velocityGain;
    positionGain_ = positionGain;
}

// Hinge torques are added with +=, so whatever a body still holds here would count a second time
// in the next evaluation.
void PhysicsModel::ClearForces() {
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].force = Vec3d();
        bodies_[static_cast<size_t>(i)].torque = Vec3d();
    }
}

void PhysicsModel::UpdateConstraints() {
    for (int32_t i = 0; i < jointCount_; ++i) {
        joints_[static_cast<size_t>(i)].Update();
    }
    for (int32_t i = 0; i < hingeCount_; ++i) {
        hinges_[static_cast<size_t>(i)].Update();
    }
    for (int32_t i = 0; i < barCount_; ++i) {
        bars_[static_cast<size_t>(i)].Update();
    }
}

void PhysicsModel::Solve() {
    if (rowCount_ == 0) {
        return;
    }
    // The bodies assemble one after another into one shared system, and rhs_ still holds the
    // multipliers of the previous Solve, so both matrix and right-hand side start from zero on
    // either path.
    if (patternSolver_ != nullptr) {
        patternSolver_->Clear();
    } else {
        const size_t n = static_cast<size_t>(rowCount_);
        std::fill(matrixData_.get(), matrixData_.get() + n * n, 0.0);
        std::fill(rhs_, rhs_ + n, 0.0);
    }
    // The constraints are refreshed first so that the assembly below works with their state at the
    // bodies' present position.
    UpdateConstraints();
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].AssembleConstraints(velocityGain_, positionGain_);
    }
    // Released rows are overridden only after every body has assembled, since a later assembly
    // could write into them again, and before the solver runs. A joint whose first row is 5 has
    // rows 5, 6 and 7 fixed.
    for (int32_t i = 0; i < jointCount_; ++i) {
        const Joint& joint = joints_[static_cast<size_t>(i)];
        if (joint.Released()) {
            for (int k = 0; k < 3; ++k) {
                FixRow(joint.posAnchor->row + k);
            }
        }
    }
    for (int32_t i = 0; i < hingeCount_; ++i) {
        const Hinge& hinge = hinges_[static_cast<size_t>(i)];
        if (hinge.Released()) {
            FixRow(hinge.posAnchor->row);
            FixRow(hinge.posAnchor->row + 1);
        }
    }
    for (int32_t i = 0; i < barCount_; ++i) {
        const Bar& bar = bars_[static_cast<size_t>(i)];
        if (bar.Released()) {
            FixRow(bar.posAnchor->row);
        }
    }
    if (patternSolver_ != nullptr) {
        patternSolver_->Solve();
    } else {
        generalSolver_.Solve(rows_, rhs_, rowCount_);
    }
}

void PhysicsModel::ApplyConstraintForces() {
    if (rowCount_ == 0) {
        return;
    }
    // Both bodies get the same force with opposite sign, each at its own anchor offset. Released
    // constraints need no test here because their multipliers are 0.
    for (int32_t i = 0; i < jointCount_; ++i) {
        const Joint& joint = joints_[static_cast<size_t>(i)];
        const double* lambda = rhs_ + joint.posAnchor->row;
        const Vec3d f(lambda[0], lambda[1], lambda[2]);
        joint.posBody->AddForceAtOffset(joint.posAnchor->worldOffset, f);
        joint.negBody->SubtractForceAtOffset(joint.negAnchor->worldOffset, f);
    }
    // A hinge carries no force of its own, only a torque about two axes, one multiplier for each.
    // Each body uses the axes of its own anchor.
    for (int32_t i = 0; i < hingeCount_; ++i) {
        const Hinge& hinge = hinges_[static_cast<size_t>(i)];
        const double* lambda = rhs_ + hinge.posAnchor->row;
        hinge.posBody->torque += hinge.posAnchor->worldU * lambda[0] + hinge.posAnchor->worldW * lambda[1];
        hinge.negBody->torque -= hinge.negAnchor->worldU * lambda[0] + hinge.negAnchor->worldW * lambda[1];
    }
    for (int32_t i = 0; i < barCount_; ++i) {
        const Bar& bar = bars_[static_cast<size_t>(i)];
        // A single multiplier scales the direction held by the positive anchor. The negative side
        // reuses this vector, so the two forces cancel exactly.
        const Vec3d f = bar.posAnchor->direction * rhs_[bar.posAnchor->row];
        bar.posBody->AddForceAtOffset(bar.posAnchor->worldOffset, f);
        bar.negBody->SubtractForceAtOffset(bar.negAnchor->worldOffset, f);
    }
}

void PhysicsModel::Predict(double h) {
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].Predict(h);
    }
}

double PhysicsModel::Correct(double h) {
    double ratio = 1.0;
    for (int32_t i = 0; i < bodyCount_; ++i) {
        // Every body is corrected even after one has returned a low ratio, so all of them are in
        // the same phase when the caller decides on Restore.
        ratio = std::min(ratio, bodies_[static_cast<size_t>(i)].Correct(h));
    }
    return ratio;
}

void PhysicsModel::Restore() {
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].Restore();
    }
}

void PhysicsModel::FixRow(int k) {
    if (k < 0 || k >= rowCount_) {
        return;
    }
    if (patternSolver_ != nullptr) {
        patternSolver_->FixRow(k);
        return;
    }
    // Clearing the column as well as the row keeps a symmetric matrix symmetric and takes
    // multiplier k out of the other equations. The loop also zeroes the diagonal, so the 1 has to
    // be written after it.
    for (int j = 0; j < rowCount_; ++j) {
        rows_[k][j] = 0.0;
        rows_[j][k] = 0.0;
    }
    rows_[k][k] = 1.0;
    rhs_[k] = 0.0;
}

void PhysicsModel::MoveAssembly(RigidBody* reference, const Vec3d& p, const Vec3d& angles,
                                bool connectedOnly) {
    VARONDA_ASSERT(reference != nullptr && reference >= bodies_.get() &&
                       reference < bodies_.get() + bodyCount_,
                   "reference body of another model");
    VARONDA_ASSERT(bodyCount_ <= kMaxBodies, "more bodies than a model may hold");
    // Gives a body's place in bodies_ by pointer difference, which is valid only for pointers into
    // that array; hence the check on reference above.
    const auto indexOf = [&](const RigidBody* body) { return static_cast<size_t>(body - bodies_.get()); };

    bool marks[kMaxBodies] = {};
    if (!connectedOnly) {
        std::fill(marks, marks + bodyCount_, true);
    } else {
        marks[indexOf(reference)] = true;
        // Spread the marks over the constraints that still act until a pass marks nothing new.
        bool spread = true;
        // Marks both ends when exactly one is marked. Two unmarked ends stay as they are for now,
        // because a later constraint may still reach one of them.
        const auto join = [&](const RigidBody* a, const RigidBody* b) {
            const size_t ia = indexOf(a);
            const size_t ib = indexOf(b);
            if (marks[ia] != marks[ib]) {
                marks[ia] = true;
                marks[ib] = true;
                spread = true;
            }
        };
        // Constraints may be stored in any order. With A as reference and the joints B-C and A-B
        // in that order, the first pass marks B, the second C, and the third changes nothing. Each
        // repeated pass has marked at least one more body, so there are at most bodyCount_ passes.
        while (spread) {
            spread = false;
            for (int32_t i = 0; i < jointCount_; ++i) {
                const Joint& c = joints_[static_cast<size_t>(i)];
                if (!c.Released()) {
                    join(c.posBody, c.negBody);
                }
            }
            for (int32_t i = 0; i < hingeCount_; ++i) {
                const Hinge& c = hinges_[static_cast<size_t>(i)];
                if (!c.Released()) {
                    join(c.posBody, c.negBody);
                }
            }
            for (int32_t i = 0; i < barCount_; ++i) {
                const Bar& c = bars_[static_cast<size_t>(i)];
                if (!c.Released()) {
                    join(c.posBody, c.negBody);
                }
            }
        }
    }

    // Copies, not references: the reference body is itself moved in the loop below, and the bodies
    // after it still need its old pose.
    const Vec3d x0 = reference->position;
    const Matrix3d r0 = reference->orientation;
    const Matrix3d r1 = Matrix3d::FromEuler(angles);
    // The rotation from the old to the new orientation, r1 · r0ᵀ. Applied to the reference itself
    // it gives r1 · r0ᵀ · r0 = r1.
    Matrix3d turn;
    Matrix3d::Multiply(r1, r0.Transposed(), turn);
    for (int32_t i = 0; i < bodyCount_; ++i) {
        if (!marks[i]) {
            continue;
        }
        RigidBody& body = bodies_[static_cast<size_t>(i)];
        // Takes the offset from the reference into its old local frame, turns it with the new
        // orientation and adds it to p. If the orientation stays the same and the reference goes
        // from (1, 0, 0) to (5, 0, 0), a body at (3, 0, 0) has offset (2, 0, 0) and lands at (7,
        // 0, 0). The reference has offset zero and lands on p.
        body.position = r1 * r0.TransposeTimes(body.position - x0) + p;
        Matrix3d turned;
        Matrix3d::Multiply(turn, body.orientation, turned);
        body.SetOrientation(turned.EulerAngles());
    }
}

int PhysicsModel::OrderConstraints() {
    const int total = jointCount_ + hingeCount_ + barCount_;
    std::vector<RigidBody*> posBodies(static_cast<size_t>(total));
    std::vector<RigidBody*> negBodies(static_cast<size_t>(total));
    std::vector<int> rowCounts(static_cast<size_t>(total));
    // One running index c covers all constraints: joints first, then hinges, then bars. With 2
    // joints, 1 hinge and 1 bar, c = 2 is hinge 0 and c = 3 is bar 0. The last loop of this method
    // decodes c in the same way, so the two must stay in step.
    for (int c = 0; c < total; ++c) {
        const size_t i = static_cast<size_t>(c);
        if (c < jointCount_) {
            posBodies[i] = joints_[i].posBody;
            negBodies[i] = joints_[i].negBody;
            rowCounts[i] = 3;
        } else if (c < jointCount_ + hingeCount_) {
            const size_t h = static_cast<size_t>(c - jointCount_);
            posBodies[i] = hinges_[h].posBody;
            negBodies[i] = hinges_[h].negBody;
            rowCounts[i] = 2;
        } else {
            const size_t b = static_cast<size_t>(c - jointCount_ - hingeCount_);
            posBodies[i] = bars_[b].posBody;
            negBodies[i] = bars_[b].negBody;
            rowCounts[i] = 1;
        }
    }

    // Constraints that share a body couple their rows.
    std::vector<std::pair<int, int>> coupled;
    for (int c = 0; c < total; ++c) {
        // Starting at c + 1 lists each pair once and never pairs a constraint with itself.
        for (int d = c + 1; d < total; ++d) {
            const size_t ic = static_cast<size_t>(c);
            const size_t id = static_cast<size_t>(d);
            if (posBodies[ic] == posBodies[id] || posBodies[ic] == negBodies[id] ||
                negBodies[ic] == posBodies[id] || negBodies[ic] == negBodies[id]) {
                coupled.emplace_back(c, d);
            }
        }
    }

    std::vector<int> order(static_cast<size_t>(total));
    // The inverse of order: place[order[p]] is p at all times, and swapPlaces updates both
    // together.
    std::vector<int> place(static_cast<size_t>(total));
    std::vector<int64_t> firstRow(static_cast<size_t>(total));
    for (int c = 0; c < total; ++c) {
        order[static_cast<size_t>(c)] = c;
        place[static_cast<size_t>(c)] = c;
    }
    // The sum over coupled pairs of the squared distance of their first rows.
    const auto cost = [&]() {
        int64_t row = 0;
        for (int p = 0; p < total; ++p) {
            const size_t c = static_cast<size_t>(order[static_cast<size_t>(p)]);
            firstRow[c] = row;
            row += rowCounts[c];
        }
        int64_t sum = 0;
        for (const auto& [c, d] : coupled) {
            const int64_t distance = firstRow[static_cast<size_t>(c)] - firstRow[static_cast<size_t>(d)];
            sum += distance * distance;
        }
        return sum;
    };
    const auto swapPlaces = [&](int p, int q) {
        std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(q)]);
        place[static_cast<size_t>(order[static_cast<size_t>(p)])] = p;
        place[static_cast<size_t>(order[static_cast<size_t>(q)])] = q;
    };

    // Local search: move each constraint one place earlier, then later, for as long as that lowers the
    // cost; repeat the passes until one keeps no move. Every kept move lowers the cost, so this ends.
    int64_t best = cost();
    bool kept = true;
    while (kept) {
        kept = false;
        for (int c = 0; c < total; ++c) {
            for (const int direction : {-1, 1}) {
                for (;;) {
                    // Read again on every turn, because a kept swap has moved c.
                    const int p = place[static_cast<size_t>(c)];
                    const int q = p + direction;
                    if (q < 0 || q >= total) {
                        break;
                    }
                    swapPlaces(p, q);
                    const int64_t trial = cost();
                    // The comparison is strict, so a swap that leaves the cost equal is undone;
                    // keeping it could make two equal orders alternate forever.
                    if (trial < best) {
                        best = trial;
                        kept = true;
                        continue;
                    }
                    // Swapping the same two places again restores the order that best belongs to.
                    swapPlaces(p, q);
                    break;
                }
            }
        }
    }

    // Hands out the rows in the final order, so each constraint's rows are contiguous and the
    // whole range has no gaps.
    int row = 0;
    for (int p = 0; p < total; ++p) {
        const int c = order[static_cast<size_t>(p)];
        if (c < jointCount_) {
            joints_[static_cast<size_t>(c)].flags = row;
        } else if (c < jointCount_ + hingeCount_) {
            hinges_[static_cast<size_t>(c - jointCount_)].flags = row;
        } else {
            bars_[static_cast<size_t>(c - jointCount_ - hingeCount_)].flags = row;
        }
        row += rowCounts[static_cast<size_t>(c)];
    }
    return row;
}

// Works on the matrix passed in, not on rows_; it must have at least n rows of n columns.
void PhysicsModel::ResetPattern(double** matrixRows, int n) const {
    for (int i = 0; i < n; ++i) {
        std::fill(matrixRows[i], matrixRows[i] + n, 0.0);
    }
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].MarkPattern(matrixRows);
    }
}

// Needs the bodies, the constraints and rowCount_ in place, and patternSolver_ null as Clear
// leaves it: a solver kept from before would suppress the general path below. Returns 0 on success
// and -1 when the general solver's setup fails, in which case the bodies are not connected to the
// system.
int PhysicsModel::BuildSystem() {
    const int n = rowCount_;
    const size_t size = static_cast<size_t>(n);
    // The extra element keeps the arrays non-empty for a model without constraints, where n is 0.
    matrixData_ = std::make_unique<double[]>(size * size + 1);
    ownRows_ = std::make_unique<double*[]>(size + 1);
    for (size_t i = 0; i < size; ++i) {
        // Rows lie one after another in a single block: with n = 4, row 2 starts at element 8.
        // Solve relies on this when it zeroes n · n values in one fill.
        ownRows_[i] = matrixData_.get() + i * size;
    }
    rows_ = ownRows_.get();
    ResetPattern(rows_, n);

    // Tries the candidates by rising index until one accepts the structure or none is left. The
    // first match wins, so the order of the indices matters.
    for (int index = 0; patternSolversAllowed_; ++index) {
        std::unique_ptr<SparseSolver> solver = CreatePatternSolver(index);
        if (solver == nullptr) {
            break;
        }
        if (solver->Accepts(rows_, n)) {
            // The dense matrix served only for the comparison. Once it is freed rows_ dangles
            // until it is pointed at the solver's own rows just below.
            matrixData_.reset();
            ownRows_.reset();
            patternSolver_ = std::move(solver);
            patternIndex_ = index;
            rows_ = patternSolver_->Rows();
            rhs_ = patternSolver_->Rhs();
            break;
        }
    }
    if (patternSolver_ == nullptr) {
        // Marks the structure afresh, so that Setup sees exactly the model's pattern whatever the
        // trials above did with the matrix.
        ResetPattern(rows_, n);
        ownRhs_ = std::make_unique<double[]>(size + 1);
        rhs_ = ownRhs_.get();
        if (generalSolver_.Setup(rows_, rhs_, n) != 0) {
            return -1;
        }
    }
    // Comes last because only now is it settled which storage is in use. The bodies keep plain
    // pointers into it and do not own it, so they must be set again whenever the system is
    // rebuilt.
    for (int32_t i = 0; i < bodyCount_; ++i) {
        bodies_[static_cast<size_t>(i)].rhs = rhs_;
        bodies_[static_cast<size_t>(i)].rows = rows_;
    }
    return 0;
}
