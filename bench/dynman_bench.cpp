#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "game/game_clock.h"
#include "session/game.h"
#include "vehicle/dynman.h"

// The vehicle manager's tick over a full field with nothing to simulate: 104 occupied slots, the local car
// in slot 0 and 103 AI cars, no track, no models. What is timed is what the schedule itself costs per
// frame: the tick loop, the all-car tick through the collision world's active list, and the wakes.
namespace {

constexpr int kCars = DynMan::kSlotCount;

// 104 cars spread round a circle of 500 m at 60 m/s, so that every car has a wake and a few neighbours.
void BuildField() {
    gGame.state = kStateRunning;
    gDynMan.ResetAllSlots();
    gDynMan.slots[0].vehicle.SetControl(kControlLocal, false);
    for (int i = 1; i < kCars; ++i) {
        gDynMan.slots[i].vehicle.SetControl(kControlAI, false);
    }
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    gClock.sessionTime = 0.0;
    gDynMan.Init();
    gDynMan.Restart();
    for (int i = 0; i < kCars; ++i) {
        Vehicle& car = gDynMan.slots[i].vehicle;
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kCars;
        car.position[0] = 500.0f * std::cos(angle);
        car.position[2] = 500.0f * std::sin(angle);
        car.velocity[0] = -60.0f * std::sin(angle);
        car.velocity[2] = 60.0f * std::cos(angle);
        car.acceleration[0] = -7.2f * std::cos(angle);
        car.acceleration[2] = -7.2f * std::sin(angle);
    }
}

// One frame of 0.025 s: nine ticks of the local car and one all-car tick.
void BM_FrameOfTenTicks(benchmark::State& state) {
    BuildField();
    for (auto _ : state) {
        gClock.sessionTime += 0.025;
        gDynMan.Update();
    }
    state.SetItemsProcessed(state.iterations() * 10);
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOfTenTicks);

// One second of simulation in two frames of 200 ticks: 40 all-car ticks, 8 of them with the wakes.
void BM_SecondInTwoFrames(benchmark::State& state) {
    BuildField();
    for (auto _ : state) {
        for (int frame = 0; frame < 2; ++frame) {
            gClock.sessionTime += 0.5;
            gDynMan.Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_SecondInTwoFrames);

// The wake update alone over the 104 moving cars.
void BM_Wakes(benchmark::State& state) {
    BuildField();
    for (auto _ : state) {
        gDynMan.UpdateWakes();
        benchmark::DoNotOptimize(gDynMan.slots[0].vehicle.wakeWind[0]);
    }
}
BENCHMARK(BM_Wakes);

} // namespace

BENCHMARK_MAIN();
