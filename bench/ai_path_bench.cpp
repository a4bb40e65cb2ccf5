// Nearest-waypoint queries on the AI path of generated circuits: a car weaving round a lap asks for the
// waypoint it is at every metre, as a car's waypoint cache does once it has moved; with the previous answer
// as the hint (the walk along the links) and without one (the scan of the whole path). The circuits are the
// demo circuit (266 waypoints) and a long one of the same shape (about 1,700); the generator is
// deterministic, so the figures compare from one run to the next. Run with the run_ai_path_bench target in
// the release build.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "lib/images.h"
#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "track/ai_db.h"

namespace {

namespace fs = std::filesystem;

enum TrackSize { kDemo, kLong, kTrackSizes };

// A circuit's AI path read through the game's parser, its session data derived on a dry track.
std::unique_ptr<AIDatabase> LoadPath(int size) {
    tools::TrackOptions options;
    if (size == kLong) {
        options.circuit = tools::OvalCircuitText(2400.0, 400.0);
    }
    const std::string text = tools::BuildTrackAIW(tools::BuildTrack(options));
    std::error_code error;
    const fs::path path = fs::temp_directory_path(error) / ("ai_path_bench_" + std::to_string(size) + ".aiw");
    auto db = std::make_unique<AIDatabase>();
    if (tools::WriteFileBytes(path.string(), std::vector<uint8_t>(text.begin(), text.end()))) {
        TextFile file;
        if (file.OpenRead(path.string().c_str(), 1)) {
            db->ReadFile(file);
        }
    }
    fs::remove(path, error);
    db->PrepareSession(1.0f);
    return db;
}

AIDatabase& PathOf(int size) {
    static std::unique_ptr<AIDatabase> paths[kTrackSizes];
    if (!paths[size]) {
        paths[size] = LoadPath(size);
    }
    return *paths[size];
}

// A lap of the main loop in steps of 1 m, weaving over the road, the kerbs and the run-off (+-9 m).
std::vector<std::array<float, 3>> LapOf(const AIDatabase& db) {
    std::vector<std::array<float, 3>> lap;
    const Waypoint* start = &db.waypoints[0];
    const Waypoint* w = start;
    float travelled = 0.0f;
    do {
        const Waypoint& b = *w->next;
        const float length = std::hypot(b.position[0] - w->position[0], b.position[2] - w->position[2]);
        for (float s = 0.0f; s < length; s += 1.0f) {
            const float t = s / length;
            const float lateral = 9.0f * std::sin((travelled + s) / 37.0f);
            std::array<float, 3> p{};
            for (int k = 0; k < 3; ++k) {
                p[static_cast<size_t>(k)] =
                    w->position[k] + t * (b.position[k] - w->position[k]) + lateral * w->lateral[k];
            }
            lap.push_back(p);
        }
        travelled += length;
        w = &b;
    } while (w != start);
    return lap;
}

void BM_NearestWaypoint(benchmark::State& state) {
    AIDatabase& db = PathOf(static_cast<int>(state.range(0)));
    const bool hinted = state.range(1) != 0;
    const std::vector<std::array<float, 3>> lap = LapOf(db);
    Waypoint* hint = nullptr;
    int64_t queries = 0;
    for (auto _ : state) {
        for (const std::array<float, 3>& p : lap) {
            const float position[3] = {p[0], p[1], p[2]};
            Waypoint* found = db.FindNearestWaypoint(position, hinted ? hint : nullptr);
            benchmark::DoNotOptimize(found);
            hint = found;
        }
        queries += static_cast<int64_t>(lap.size());
    }
    state.SetItemsProcessed(queries);
    state.counters["waypoints"] = static_cast<double>(db.WaypointCount());
}
BENCHMARK(BM_NearestWaypoint)
    ->ArgNames({"track", "hint"})
    ->Args({kDemo, 1})
    ->Args({kDemo, 0})
    ->Args({kLong, 1})
    ->Args({kLong, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
