// Benchmarks of the height tree on generated tracks, headless (the simulation library and the track
// generator only): ground queries along a lap, the whole build of a track's tree with its cache, and the
// load of that cache. The tracks are the demo circuit, the large circuit of track_bench (about 100,000
// faces, 91,000 of them ground) and a finer one of about a million ground triangles; the generator is
// deterministic, so the figures compare from one run to the next. Run with the run_ground_bench target.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/track_builder.h"
#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"

namespace {

namespace fs = std::filesystem;

enum TrackSize { kDemo, kLarge, kHuge, kTrackSizes };

tools::TrackOptions Options(int size) {
    tools::TrackOptions options;
    if (size == kLarge) {
        // bench/track_bench's large circuit.
        options.circuit = tools::OvalCircuitText(300.0, 60.0);
        options.groundTiles = 4;
        options.segmentLength = 0.4f;
        options.roadStrips = 16;
        options.sections = 64;
        options.groundCells = 10;
    } else if (size == kHuge) {
        // The same oval with the shortest segments the generator makes, and more strips: about a million
        // ground triangles.
        options.circuit = tools::OvalCircuitText(300.0, 60.0);
        options.groundTiles = 4;
        options.groundCells = 4;
        options.segmentLength = 0.05f;
        options.roadStrips = 22;
        options.sections = 256;
    }
    return options;
}

// One generated track: its geometry, ground faces and surfaces, and a scratch folder for its cache.
class Track {
public:
    explicit Track(int size) {
        const tools::TrackScene scene = tools::BuildTrack(Options(size));
        geometry = scene.geometry;
        faces = scene.groundFaces;
        const tools::TrackSurface* surfaces = tools::TrackSurfaces();
        for (int i = 0; i < tools::kTrackSurfaceCount; ++i) {
            GroundMaterial& m = materials_[i];
            m.dryGrip = surfaces[i].dry;
            m.wetGripReduction = surfaces[i].dry - surfaces[i].wet;
            m.sink = surfaces[i].sink;
            pointers_[i] = &materials_[i];
        }
        std::error_code error;
        folder_ = fs::temp_directory_path(error) / ("ground_bench_" + std::to_string(std::random_device{}()));
        fs::create_directory(folder_, error);
        cache = (folder_ / "track.hat").string();
    }
    ~Track() {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    GroundMaterials Materials() const { return GroundMaterials(pointers_, tools::kTrackSurfaceCount); }

    // The collection as the game does it from the scene's faces.
    void Collect(HatMesh& collected) const {
        for (const tools::GroundFace& f : faces) {
            collected.AddGroundTriangle({f.p[0][0], f.p[0][1], f.p[0][2]}, {f.p[1][0], f.p[1][1], f.p[1][2]},
                                        {f.p[2][0], f.p[2][1], f.p[2][2]}, static_cast<int16_t>(f.surface));
        }
    }

    // Builds the tree and writes the cache, as a session start without a fresh cache does (or, without
    // writing, builds the tree alone).
    HatOutcome Build(HatTree& tree, bool write = true) const {
        HatCacheFiles files;
        files.cache = write ? cache : std::string();
        files.alwaysRebuild = true;
        return tree.BuildOrLoad(files, Materials(), [this](HatMesh& final) {
            HatMesh collected;
            Collect(collected);
            BuildFinalGroundMesh(collected, final);
        });
    }

    tools::TrackGeometry geometry;
    std::vector<tools::GroundFace> faces;
    std::string cache;

private:
    GroundMaterial materials_[tools::kTrackSurfaceCount];
    const GroundMaterial* pointers_[tools::kTrackSurfaceCount] = {};
    fs::path folder_;
};

Track& TrackOf(int size) {
    static std::unique_ptr<Track> tracks[kTrackSizes];
    if (!tracks[size]) {
        tracks[size] = std::make_unique<Track>(size);
    }
    return *tracks[size];
}

// The tree of a track, built (overlap marks of the build) or read back from its cache (every patch marked
// overlapped, so no hint answers alone).
const HatTree& TreeOf(int size, bool fromCache) {
    static std::unique_ptr<HatTree> trees[kTrackSizes][2];
    std::unique_ptr<HatTree>& tree = trees[size][fromCache ? 1 : 0];
    if (!tree) {
        tree = std::make_unique<HatTree>();
        const Track& track = TrackOf(size);
        if (fromCache) {
            if (!fs::exists(track.cache)) {
                HatTree built;
                track.Build(built);
            }
            tree->ReadFile(track.cache.c_str(), track.Materials());
            tree->FillGrid();
        } else {
            track.Build(*tree);
        }
    }
    return *tree;
}

// Four wheels of a car driving a lap every 0.1 m (40 m/s at 400 Hz), weaving from kerb to kerb and onto the
// grass; each wheel keeps its query, so its last patch is its next hint (or, with hint 0, every query walks
// the tree).
struct WheelPath {
    std::vector<double> x, y, z; // four per step; y a little above the road's centre there
};

WheelPath LapOf(const tools::TrackGeometry& g) {
    WheelPath path;
    for (double s = 0; s < g.Length(); s += 0.1) {
        const tools::CentrePoint c = g.Line().At(s);
        // The car weaves over +-(road half width + 2 m).
        const double lateral = (c.halfWidth + 2.0) * std::sin(s / 37.0);
        const double y = g.GroundY(s, 0.0) + 0.3;
        for (double side : {-0.8, 0.8}) {
            for (double along : {-1.5, 1.5}) {
                path.x.push_back(c.x + c.right.x * (lateral + side) + c.heading.x * along);
                path.y.push_back(y);
                path.z.push_back(c.z + c.right.z * (lateral + side) + c.heading.z * along);
            }
        }
    }
    return path;
}

void BM_GroundQuery(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool fromCache = state.range(1) != 0;
    const Track& track = TrackOf(size);
    const HatTree& tree = TreeOf(size, fromCache);
    const WheelPath path = LapOf(track.geometry);
    const bool hinted = state.range(2) != 0;
    HatQuery wheels[4];
    for (HatQuery& q : wheels) {
        q.riseLimit = 1.2;
    }
    int64_t found = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < path.x.size(); ++i) {
            HatQuery& q = wheels[i % 4];
            q.x = path.x[i];
            q.z = path.z[i];
            q.y = path.y[i];
            q.tolerance = 1e37;
            if (!hinted) {
                q.patch = -1;
            }
            found += tree.GetHeight(q) != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(path.x.size()));
    state.counters["patches"] = tree.PatchCount();
    state.counters["found_share"] =
        static_cast<double>(found) /
        static_cast<double>(state.iterations() * static_cast<int64_t>(path.x.size()));
}
BENCHMARK(BM_GroundQuery)
    ->ArgNames({"track", "cached", "hint"})
    ->Args({kDemo, 0, 1})
    ->Args({kDemo, 1, 1})
    ->Args({kDemo, 1, 0})
    ->Args({kLarge, 0, 1})
    ->Args({kLarge, 1, 1})
    ->Args({kLarge, 1, 0});

// The whole rebuild of a track's tree: collection of the faces, smoothing, refinement, overlap marks, the
// tree and the level-9 cache (with write 0 the same without the cache, to show what compressing it costs).
void BM_GroundBuild(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool write = state.range(1) != 0;
    const Track& track = TrackOf(size);
    for (auto _ : state) {
        HatTree tree;
        if (track.Build(tree, write) != (write ? HatOutcome::kBuilt : HatOutcome::kBuiltUncached)) {
            state.SkipWithError("the cache was not written");
            return;
        }
        state.counters["patches"] = tree.PatchCount();
    }
    state.counters["ground_faces"] = static_cast<double>(track.faces.size());
    if (write) {
        state.counters["cache_bytes"] = static_cast<double>(fs::file_size(track.cache));
    }
}
BENCHMARK(BM_GroundBuild)
    ->ArgNames({"track", "write"})
    ->Args({kLarge, 1})
    ->Args({kLarge, 0})
    ->Args({kHuge, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Loading a fresh cache: reading, refitting every patch, the entry grid.
void BM_GroundLoad(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Track& track = TrackOf(size);
    if (!fs::exists(track.cache)) {
        HatTree built;
        track.Build(built);
    }
    for (auto _ : state) {
        HatTree tree;
        if (tree.ReadFile(track.cache.c_str(), track.Materials()) != 0) {
            state.SkipWithError("the cache did not load");
            return;
        }
        tree.FillGrid();
        state.counters["patches"] = tree.PatchCount();
    }
}
BENCHMARK(BM_GroundLoad)->ArgNames({"track"})->Arg(kLarge)->Arg(kHuge)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
