// The high-detail car's step at the game's default rate (1/200 s): the demo car driven along a flat road,
// and the same car with its left wheels over a strip of kerbs. Each benchmark reports the mean time of a
// step, and as counters the median and the 99th percentile of single steps (microseconds) and the force
// evaluations a step took on average (two per piece, two more per retried piece). Headless, fixed scenario;
// run with run_hd_step_bench in the release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lib/demo_car_geometry.h"
#include "physics/tire/tire_manager.h"
#include "physics_support/hd_drive_fixture.h"

namespace {

namespace geo = tools::demo_car;
using hd_test::Controls;
using hd_test::Driver;

const std::string kCarFolder = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/";

// The demo car at half rate on a road, cruising in a gear at a speed, gently weaving.
class Scenario {
public:
    Scenario(const hd_test::KerbStrip* kerbs, double length)
        : length_(length), weave_(kerbs != nullptr ? 0.0 : 1.0) {
        hd_test::BuildRoad(tree_, surfaces_, length, kerbs);
        tires_.LoadAll(kCarFolder.c_str());
        const std::string hdv = kCarFolder + "Demo.hdv";
        HDBuildInputs inputs;
        inputs.vehicleFile = hdv.c_str();
        inputs.files.tires = &tires_;
        inputs.files.quiet = true;
        inputs.halfRate = 1;
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                inputs.wheelPositions[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        car_.Build(inputs);
        driver_ = std::make_unique<Driver>(car_, tree_);
    }

    bool Ready() const { return car_.Ready(); }
    int Evaluations() const { return car_.stepEvaluations; }

    // Back to the start of the road, rolling at speed (m/s) in gear.
    void Restart(double speed, int gear) {
        speed_ = speed;
        gear_ = gear;
        driver_->Place(0.0, 0.285, 90.0);
        driver_->Run(0.2, [](double) {
            Controls c;
            c.brake = 1.0;
            return c;
        });
        driver_->SetMoving(speed, gear);
        time_ = 0.0;
    }

    void Step() {
        if (-car_.chassis->position.z > length_ - 200.0) {
            Restart(speed_, gear_);
        }
        Controls c;
        c.gear = gear_;
        // Hold the speed and a line: along x = 0 (the left wheels on the kerbs, when there are any), or
        // weaving a metre either side of it every 12 s.
        c.throttle = std::clamp(0.4 + (speed_ - hd_test::ForwardSpeed(car_)) * 0.2, 0.0, 1.0);
        const double line = weave_ * std::sin(time_ * 0.5);
        const double drift = car_.chassis->velocity.x / std::max(car_.chassis->velocity.Length(), 1.0);
        c.steering = std::clamp((car_.chassis->position.x - line) * 0.05 + drift * 2.0, -0.2, 0.2);
        time_ += car_.stepLength;
        driver_->Step(c);
    }

private:
    hd_test::TestSurfaces surfaces_;
    HatTree tree_;
    TireManager tires_;
    HDVehicle car_;
    std::unique_ptr<Driver> driver_;
    double length_ = 0.0;
    double weave_ = 0.0; // m
    double speed_ = 0.0;
    int gear_ = 1;
    double time_ = 0.0;
};

void RunSteps(benchmark::State& state, Scenario& scenario, double speed, int gear) {
    if (!scenario.Ready()) {
        state.SkipWithError("the demo car did not build");
        return;
    }
    scenario.Restart(speed, gear);
    // Settle into the cruise before timing.
    for (int i = 0; i < 400; ++i) {
        scenario.Step();
    }
    std::vector<double> times;
    times.reserve(1 << 20);
    double evaluations = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scenario.Step();
        evaluations += scenario.Evaluations();
        if (times.size() < times.capacity()) {
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[times.size() * 99 / 100];
    }
    state.counters["evaluations"] = benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
}

void FlatRoad(benchmark::State& state) {
    static Scenario scenario(nullptr, 3000.0);
    RunSteps(state, scenario, 60.0, 6);
}

void Kerbs(benchmark::State& state) {
    static const hd_test::KerbStrip strip{0.0, -700.0};
    static Scenario scenario(&strip, 800.0);
    RunSteps(state, scenario, 30.0, 4);
}

BENCHMARK(FlatRoad)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(Kerbs)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
