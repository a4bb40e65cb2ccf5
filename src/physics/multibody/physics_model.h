#pragma once

#include <cstdint>
#include <memory>

#include "physics/multibody/constraints.h"
#include "physics/multibody/general_solver.h"
#include "physics/multibody/rigid_body.h"
#include "physics/multibody/sparse_solver.h"
#include "physics/multibody/vector_math.h"

class TextFile;

// The bodies and constraints of one multibody model, loaded from a model file, and the operations of a
// physics step: clear the forces, solve for the constraint forces, apply them, and advance every body with
// predictor, corrector and restore.
//
// The constraint system has one row per constraint degree (3 per joint, 2 per hinge, 1 per bar) and one
// multiplier per row: A · λ = b with A = J · M⁻¹ · Jᵀ. The rows are ordered once at load time so that coupled
// rows lie close together; a structure that equals a generated pattern is solved by that pattern's
// straight-line solver, any other by the general sparse solver.
//
// One step as the car takes it (h in s): ClearForces, add the external forces, Solve, ApplyConstraintForces,
// Predict(h / 2); add the forces again at the predicted state, Solve, ApplyConstraintForces, Correct(h); a
// ratio below 1 asks for Restore and a shorter step. Nothing here allocates after Load.
class PhysicsModel {
public:
    // Limits a model file must keep; Load fails with a message in the error file otherwise.
    static constexpr int kMaxConstraints = 128;
    static constexpr int kMaxBodies = 32;

    // The stabilisation gains of the constraint rows start at a drift-correction rate of 128 per second
    // (2 · 128 /s and 128² /s²); the car sets 2σ and σ² for its own step rate.
    static constexpr double kDefaultVelocityGain = 256.0;
    static constexpr double kDefaultPositionGain = 16384.0;

    // The file that collects the messages of the latest Load, in the current folder.
    static constexpr const char* kErrorFile = "pmodel_error.txt";

    PhysicsModel();
    ~PhysicsModel();
    PhysicsModel(const PhysicsModel&) = delete;
    PhysicsModel& operator=(const PhysicsModel&) = delete;

    // Releases everything; the model is then empty (the gains and the solver choice switch are kept).
    void Clear();
    // Reads a model file (plain or gzip). 0 on success; -1 with the reason in the error file otherwise.
    int Load(const char* path);
    // Appends text to the error file; nothing when it cannot be opened.
    static void LogError(const char* text);

    // Case-insensitive; null when absent.
    RigidBody* FindBody(const char* name);
    Bar* FindBar(const char* name);

    void ClearForces();
    void UpdateConstraints();
    // Leaves the multipliers in Rhs(): rows start at each constraint's first row (the row of its positive
    // anchor). Released constraints get 0.
    void Solve();
    void ApplyConstraintForces();
    void Predict(double h);
    // The smallest step ratio of the bodies (1.0 when none is lower).
    double Correct(double h);
    void Restore();
    // Row k becomes the identity row with right-hand side 0, so its multiplier is 0. Nothing for k outside
    // 0 … n-1.
    void FixRow(int k);
    // Moves reference to position p (m) and Euler angles (rad), and with it every body (connectedOnly false)
    // or the bodies joined to it through constraints that are not released (connectedOnly true), as one rigid
    // assembly. Velocities and angular momenta keep their world values.
    void MoveAssembly(RigidBody* reference, const Vec3d& p, const Vec3d& angles, bool connectedOnly);

    // Orders the constraints so that the rows of constraints sharing a body lie close together, starting from
    // the numbering joints, hinges, bars and improving it by swapping neighbours; stores every constraint's
    // first row in its flags and returns the row count. Deterministic: the same model gives the same rows.
    int OrderConstraints();
    // Zeroes the n × n matrix and marks the structure of the model's constraints in it.
    void ResetPattern(double** matrixRows, int n) const;

    int BodyCount() const { return bodyCount_; }
    RigidBody& Body(int i);
    int JointCount() const { return jointCount_; }
    Joint& GetJoint(int i);
    int HingeCount() const { return hingeCount_; }
    Hinge& GetHinge(int i);
    int BarCount() const { return barCount_; }
    Bar& GetBar(int i);
    int RowCount() const { return rowCount_; }
    double* Rhs() { return rhs_; }
    double** Rows() { return rows_; }
    // The generated solver in use and its pattern index, or null and -1 on the general path.
    SparseSolver* PatternSolver() { return patternSolver_.get(); }
    int PatternIndex() const { return patternIndex_; }

    // The gains apply to every later Solve; they are per model, not shared between models.
    void SetGains(double velocityGain, double positionGain);
    double VelocityGain() const { return velocityGain_; }
    double PositionGain() const { return positionGain_; }
    // With false, later loads always take the general solver (to compare the two, or to measure them).
    void SetPatternSolversAllowed(bool allowed) { patternSolversAllowed_ = allowed; }

private:
    int LoadFile(TextFile& file, const char* path);
    int BuildSystem();

    int32_t bodyCount_ = 0;
    std::unique_ptr<RigidBody[]> bodies_;
    int32_t jointCount_ = 0;
    std::unique_ptr<Joint[]> joints_;
    int32_t hingeCount_ = 0;
    std::unique_ptr<Hinge[]> hinges_;
    int32_t barCount_ = 0;
    std::unique_ptr<Bar[]> bars_;
    int32_t rowCount_ = 0;

    // The general path owns the dense n × n matrix, its row pointers and the right-hand side; a generated
    // solver owns its own, and rows_ and rhs_ then point into it.
    std::unique_ptr<double[]> matrixData_;
    std::unique_ptr<double*[]> ownRows_;
    std::unique_ptr<double[]> ownRhs_;
    double** rows_ = nullptr;
    double* rhs_ = nullptr;
    std::unique_ptr<SparseSolver> patternSolver_;
    int patternIndex_ = -1;
    GeneralSolver generalSolver_;

    double velocityGain_ = kDefaultVelocityGain;
    double positionGain_ = kDefaultPositionGain;
    bool patternSolversAllowed_ = true;
};
