// The multibody library's constraint work on the test car (body, fuel tank, four spindles and four wheels;
// 40 constraint rows): one 40-row solve by the generated pattern solver and by the general sparse solver,
// and the whole car's constraint solve as a physics step performs it. Headless; run with run_physics_bench.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "physics/multibody/general_solver.h"
#include "physics/multibody/physics_model.h"
#include "physics_support/model_fixtures.h"

namespace {

constexpr double kStep = 1.0 / 400.0; // s

// The test car loaded from a scratch file, with the forces of a cornering car on its bodies.
class Car {
public:
    explicit Car(bool patternSolvers) {
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("varonda_physics_bench_" + std::to_string(getpid()) + ".pm");
        std::ofstream(file) << model_fixtures::IndependentCar();
        model_.SetGains(2.0 * 320.0, 320.0 * 320.0);
        model_.SetPatternSolversAllowed(patternSolvers);
        ok_ = model_.Load(file.string().c_str()) == 0 && model_.RowCount() == 40 &&
              (model_.PatternSolver() != nullptr) == patternSolvers;
        std::filesystem::remove(file);
        if (!ok_) {
            return;
        }
        model_.ClearForces();
        model_fixtures::AddCarForces(model_);
        for (int i = 0; i < model_.BodyCount(); ++i) {
            forces_.push_back(model_.Body(i).force);
            torques_.push_back(model_.Body(i).torque);
        }
    }

    bool ok() const { return ok_; }
    PhysicsModel& model() { return model_; }

    // The external forces of the car, as the force gathering leaves them.
    void SetForces() {
        for (int i = 0; i < model_.BodyCount(); ++i) {
            model_.Body(i).force = forces_[static_cast<size_t>(i)];
            model_.Body(i).torque = torques_[static_cast<size_t>(i)];
        }
    }

    // The system of the current state: lower triangle and diagonal of A, and b, not yet solved.
    void Assemble() {
        SetForces();
        if (model_.PatternSolver() != nullptr) {
            model_.PatternSolver()->Clear();
        } else {
            for (int i = 0; i < model_.RowCount(); ++i) {
                std::memset(model_.Rows()[i], 0, sizeof(double) * static_cast<size_t>(model_.RowCount()));
                model_.Rhs()[i] = 0.0;
            }
        }
        model_.UpdateConstraints();
        for (int i = 0; i < model_.BodyCount(); ++i) {
            model_.Body(i).AssembleConstraints(model_.VelocityGain(), model_.PositionGain());
        }
    }

private:
    PhysicsModel model_;
    std::vector<Vec3d> forces_;
    std::vector<Vec3d> torques_;
    bool ok_ = false;
};

// One 40-row solve of the car's system by its generated solver. Each round first restores the assembled
// system (BM_Restore40 measures that copy alone).
void SolveGenerated(benchmark::State& state, bool solve) {
    Car car(true);
    if (!car.ok()) {
        state.SkipWithError("the car did not load with its pattern solver");
        return;
    }
    car.Assemble();
    SparseSolver& solver = *car.model().PatternSolver();
    // Row 39 ends with the last stored element.
    const size_t stored = static_cast<size_t>(&solver.Rows()[39][39] - solver.Storage() + 1);
    const std::vector<double> matrix(solver.Storage(), solver.Storage() + stored);
    const std::vector<double> rhs(solver.Rhs(), solver.Rhs() + 40);
    for (auto _ : state) {
        std::memcpy(solver.Storage(), matrix.data(), stored * sizeof(double));
        std::memcpy(solver.Rhs(), rhs.data(), 40 * sizeof(double));
        if (solve) {
            solver.Solve();
        }
        benchmark::DoNotOptimize(solver.Rhs());
        benchmark::ClobberMemory();
    }
}

// The same system through the general solver's lists, set up once from the car's structure.
void SolveGeneral(benchmark::State& state, bool solve) {
    Car car(false);
    if (!car.ok()) {
        state.SkipWithError("the car did not load");
        return;
    }
    constexpr int n = 40;
    std::vector<double> data(n * n);
    std::vector<double*> rows(n);
    for (int i = 0; i < n; ++i) {
        rows[static_cast<size_t>(i)] = data.data() + i * n;
    }
    std::vector<double> rhs(n);
    car.model().ResetPattern(rows.data(), n);
    GeneralSolver solver;
    if (solver.Setup(rows.data(), rhs.data(), n) != 0) {
        state.SkipWithError("the general solver refused the structure");
        return;
    }
    car.Assemble();
    // The solve reads the lower triangle and the diagonal only: restore those.
    std::vector<double> lower;
    for (int i = 0; i < n; ++i) {
        lower.insert(lower.end(), car.model().Rows()[i], car.model().Rows()[i] + i + 1);
    }
    const std::vector<double> b(car.model().Rhs(), car.model().Rhs() + n);
    for (auto _ : state) {
        const double* source = lower.data();
        for (int i = 0; i < n; ++i) {
            std::memcpy(rows[static_cast<size_t>(i)], source, static_cast<size_t>(i + 1) * sizeof(double));
            source += i + 1;
        }
        std::memcpy(rhs.data(), b.data(), n * sizeof(double));
        if (solve) {
            solver.Solve(rows.data(), rhs.data(), n);
        }
        benchmark::DoNotOptimize(rhs.data());
        benchmark::ClobberMemory();
    }
}

void BM_Solve40Generated(benchmark::State& state) {
    SolveGenerated(state, true);
}
void BM_Solve40General(benchmark::State& state) {
    SolveGeneral(state, true);
}
void BM_Restore40Generated(benchmark::State& state) {
    SolveGenerated(state, false);
}
void BM_Restore40General(benchmark::State& state) {
    SolveGeneral(state, false);
}

// The whole car's constraint solve as the step calls it: zero the system, update every constraint, assemble
// every body's share, solve, and apply the multipliers to the bodies. Argument: 1 generated, 0 general.
void BM_CarConstraintSolve(benchmark::State& state) {
    Car car(state.range(0) != 0);
    if (!car.ok()) {
        state.SkipWithError("the car did not load");
        return;
    }
    for (auto _ : state) {
        car.SetForces();
        car.model().Solve();
        car.model().ApplyConstraintForces();
        benchmark::DoNotOptimize(car.model().Rhs());
    }
}

// The constraint work of one whole step of 1/400 s: two solves with their forces, the predictor and the
// corrector; the state is restored afterwards so that every round steps the same car.
void BM_CarStep(benchmark::State& state) {
    Car car(state.range(0) != 0);
    if (!car.ok()) {
        state.SkipWithError("the car did not load");
        return;
    }
    PhysicsModel& model = car.model();
    for (auto _ : state) {
        car.SetForces();
        model.Solve();
        model.ApplyConstraintForces();
        model.Predict(0.5 * kStep);
        car.SetForces();
        model.Solve();
        model.ApplyConstraintForces();
        benchmark::DoNotOptimize(model.Correct(kStep));
        model.Restore();
    }
}

} // namespace

BENCHMARK(BM_Solve40Generated);
BENCHMARK(BM_Solve40General);
BENCHMARK(BM_Restore40Generated);
BENCHMARK(BM_Restore40General);
BENCHMARK(BM_CarConstraintSolve)->ArgName("generated")->Arg(1)->Arg(0);
BENCHMARK(BM_CarStep)->ArgName("generated")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
