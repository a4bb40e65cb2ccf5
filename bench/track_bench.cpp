// Benchmarks of a whole generated track scene on the engine's device, headless (SDL's offscreen driver,
// Mesa's software renderer): loading the track from its SCN file and MAS archive, and one frame of the
// scene (traversal, culling and queueing, then the device's drawing) of a track of more than 100,000 faces
// with 104 moveable cars, the start camera over the full grid of those cars, and a lap of the demo circuit
// with its field of 104 cars timed frame by frame. The scenes are generated with fixed options, so the
// figures compare from one run to the next. Run with the run_track_bench target, or start track_bench with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "lib/track_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The demo circuit, and the large one: an oval of two 300 m straights and two turns of 60 m radius, with 16
// road strips over 0.4 m segments in 64 sections, 4 x 4 land tiles of 10 x 10 cells, 104 cars casting
// shadows.
tools::TrackOptions Options(bool large) {
    tools::TrackOptions options;
    if (large) {
        options.name = "Large";
        options.circuit = tools::OvalCircuitText(300.0, 60.0);
        options.groundTiles = 4;
        options.segmentLength = 0.4f;
        options.roadStrips = 16;
        options.sections = 64;
        options.groundCells = 10;
        options.cars = 104;
        options.carShadows = true;
    }
    return options;
}

// The demo circuit with the full field of 104 cars casting shadows, spread over the lap.
tools::TrackOptions FieldOptions() {
    tools::TrackOptions options;
    options.name = "Field";
    options.cars = 104;
    options.carShadows = true;
    return options;
}

// An engine with a windowed 640 x 480 device of 32-bit pixels, and a scratch folder holding both tracks as
// a search path. Made once for the whole run.
class Bench {
public:
    static Bench& Get() {
        if (instance_ == nullptr) {
            instance_ = new Bench();
        }
        return *instance_;
    }
    // Closes the device and the engine before the program's globals go.
    static void Close() {
        delete instance_;
        instance_ = nullptr;
    }

    bool ok() const { return ok_; }
    Engine& engine() { return *handle_.engine; }
    const tools::TrackScene& track(bool large) const { return large ? large_ : demo_; }
    const tools::TrackScene& field() const { return field_; }

    ~Bench() {
        if (handle_.engine != nullptr) {
            handle_.engine->RemoveSearchPath(folder_.c_str());
            handle_.engine->CloseDevice();
            EngineHandle::Destroy(handle_);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

private:
    Bench() {
        std::error_code error;
        const fs::path folder =
            fs::temp_directory_path(error) / ("track_bench_" + std::to_string(std::random_device{}()));
        if (error || !fs::create_directory(folder, error)) {
            return;
        }
        folder_ = folder.string();
        demo_ = tools::BuildTrack(Options(false));
        large_ = tools::BuildTrack(Options(true));
        field_ = tools::BuildTrack(FieldOptions());
        if (!tools::WriteTrack(demo_, folder_, true) || !tools::WriteTrack(large_, folder_, true) ||
            !tools::WriteTrack(field_, folder_, true)) {
            return;
        }
        if (EngineHandle::Create(handle_, 0, 0, 0, 0) != kEngineOk || handle_.engine->GetCount() < 1) {
            return;
        }
        gGfxDevice.SetVertexBufferStrategy(2);
        if (gGfxDevice.CreateDevice(handle_.engine->GetAdapter(0), nullptr, kWidth, kHeight, 8,
                                    GfxDevice::kDeviceWindowed, 0) != kEngineOk) {
            return;
        }
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        handle_.engine->AddSearchPath(folder_.c_str());
        ok_ = true;
    }

    static Bench* instance_;

    std::string folder_;
    tools::TrackScene demo_;
    tools::TrackScene large_;
    tools::TrackScene field_;
    EngineHandle handle_;
    bool ok_ = false;
};

Bench* Bench::instance_ = nullptr;

// The calling thread's processor time, ms: the game's own work of a frame and the driver's on that thread,
// without the rasterizer's threads or the time other programs take the processors away.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// The processor time of all the program's threads, ms: the frame's work including the rasterizer's
// threads, without the time spent waiting for processors other programs hold.
double ProcessCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

void SkipWithEngineError(benchmark::State& state, const char* what) {
    const std::string text = std::string(what) + ": " + gEngineError.text;
    state.SkipWithError(text.c_str());
}

// Loading a track as the game does: the SCN file from disk, the meshes and bitmaps from the archive it opens;
// surfaces, textures, device buffers and render records prepared. The scene is destroyed outside the timing.
void BM_LoadTrack(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.ok()) {
        state.SkipWithError("no device");
        return;
    }
    const tools::TrackScene& track = bench.track(state.range(0) != 0);
    for (auto _ : state) {
        Scene* scene = nullptr;
        if (bench.engine().LoadScene(&scene, track.scnName.c_str(), 0) != kEngineOk) {
            SkipWithEngineError(state, "LoadScene");
            return;
        }
        state.PauseTiming();
        bench.engine().DestroyScene(scene);
        state.ResumeTiming();
    }
    state.counters["track_faces"] = track.faceCount;
    state.counters["car_faces"] = track.carFaceCount;
    state.counters["instances"] = track.instanceCount;
}
BENCHMARK(BM_LoadTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A track loaded for the frame benchmarks (the large one unless another is given), with its views and cars
// at hand.
class LoadedTrack {
public:
    LoadedTrack(Bench& bench, int viewIndex) : LoadedTrack(bench, bench.track(true), viewIndex) {}
    LoadedTrack(Bench& bench, const tools::TrackScene& track, int viewIndex) : engine_(bench.engine()) {
        faces_ = track.faceCount;
        if (engine_.LoadScene(&scene_, track.scnName.c_str(), 0) != kEngineOk) {
            scene_ = nullptr;
            return;
        }
        view_ = scene_->FindView(viewIndex == 0 ? "MAINVIEW" : "TV1");
        for (View* view = scene_->GetFirstView(); view != nullptr; view = view->next) {
            view->SetActive(view == view_ ? 1 : 0);
        }
        for (int c = 0;; ++c) {
            char name[16];
            std::snprintf(name, sizeof name, "CAR%.2d", c);
            Instance* car = scene_->FindInstance(name, nullptr);
            if (car == nullptr) {
                break;
            }
            cars_.push_back(car);
        }
        scene_->SetRenderMode(2);
        // The first frame lights every surface and makes the textures resident.
        scene_->Render();
        engine_.Present(0);
    }
    ~LoadedTrack() {
        if (scene_ != nullptr) {
            engine_.DestroyScene(scene_);
        }
    }
    LoadedTrack(const LoadedTrack&) = delete;
    LoadedTrack& operator=(const LoadedTrack&) = delete;

    Scene* scene() const { return scene_; }
    View* view() const { return view_; }
    // Faces of the track without the cars.
    int32_t faces() const { return faces_; }
    size_t carCount() const { return cars_.size(); }

    // The cars lined up on the grid behind the start line, in front of the start camera (which looks back at
    // it), four abreast (staggered by 1.5 m) in rows 6 m apart from 8 m behind the line, facing along the
    // straight (+z): the whole field in view.
    void LineUpOnGrid(const tools::TrackGeometry& geometry) {
        for (size_t i = 0; i < cars_.size(); ++i) {
            const auto column = static_cast<double>(i % 4);
            const auto row = static_cast<double>(i / 4);
            const double s = -8.0 - 6.0 * row - 1.5 * column;
            const double lateral = -4.5 + 3.0 * column;
            const tools::CentrePoint p = geometry.Line().At(s);
            const double x = p.x + p.right.x * lateral;
            const double z = p.z + p.right.z * lateral;
            cars_[i]->SetPositionAndOrientation(static_cast<float>(x),
                                                static_cast<float>(geometry.GroundY(s, lateral)),
                                                static_cast<float>(z), 0.0f, 0.0f, 0.0f);
        }
    }

    // Every car moves a centimetre, forward and back on alternate frames, as driven cars move every frame:
    // their world matrices, centres and corners are rebuilt.
    void MoveCars(int64_t frame) {
        const float step = frame % 2 == 0 ? 0.01f : -0.01f;
        for (Instance* car : cars_) {
            car->MoveBy(0.0f, 0.0f, step);
        }
    }

private:
    Engine& engine_;
    Scene* scene_ = nullptr;
    View* view_ = nullptr;
    std::vector<Instance*> cars_;
    int32_t faces_ = 0;
};

// The chunks queued for the view in the last traversal.
int32_t QueuedChunks(const Scene& scene) {
    int32_t queued = 0;
    for (const std::vector<RenderRecord>& list : scene.renderLists) {
        for (const RenderRecord& record : list) {
            queued += record.queuedCount;
        }
    }
    return queued;
}

void QueueList(Scene* scene, View* view, Instance* first) {
    for (Instance* instance = first; instance != nullptr; instance = instance->nextSibling) {
        if ((instance->flags & Instance::kFlagHidden) == 0) {
            instance->RenderTree(scene, view);
        }
    }
}

// The traversal of one frame of the large track without the device's drawing: the view's world planes,
// then every ungrouped instance and every group the view sees culled, placed and queued, as the scene's
// render does it for the view (group method DYNAMIC), with the 104 cars moving.
void BM_TrackTraversal(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.ok()) {
        state.SkipWithError("no device");
        return;
    }
    LoadedTrack track(bench, static_cast<int>(state.range(0)));
    if (track.scene() == nullptr || track.view() == nullptr) {
        SkipWithEngineError(state, "LoadScene");
        return;
    }
    Scene* scene = track.scene();
    View* view = track.view();
    int64_t frame = 0;
    for (auto _ : state) {
        track.MoveCars(frame++);
        scene->ResetRenderQueues();
        view->UpdateWorldPlanes();
        QueueList(scene, view, scene->firstInstance);
        for (VisGroup* group = scene->firstGroup; group != nullptr; group = group->next) {
            if (group->IsStorage()) {
                continue;
            }
            uint32_t seen = group->CullSphere(*view);
            if (seen == VisGroup::kStatePartial) {
                seen = group->CullBox(*view);
            }
            if ((seen & (VisGroup::kStateInside | VisGroup::kStatePartial)) != 0 && !group->IsEmpty()) {
                QueueList(scene, view, group->firstInstance);
            }
        }
        benchmark::DoNotOptimize(QueuedChunks(*scene));
    }
    state.counters["track_faces"] = track.faces();
    state.counters["cars"] = static_cast<double>(track.carCount());
    state.counters["queued"] = QueuedChunks(*scene);
}
BENCHMARK(BM_TrackTraversal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One whole frame of the large track through one view (0 the main camera on the start straight, 1 the high
// camera beyond the far turn, which sees most of the circuit), with the 104 cars moving: Scene::Render
// culls, queues and draws through the device. The CPU column is the calling thread's time, which includes
// the OpenGL driver's work on that thread (Mesa's vertex processing); Mesa rasterizes on threads of its
// own, which only the wall time sees. The present is not timed. The second argument switches the cars'
// shadows on (1) or off (0): with them every car renders its shadow texture and draws its receiver faces.
void BM_TrackFrame(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.ok()) {
        state.SkipWithError("no device");
        return;
    }
    LoadedTrack track(bench, static_cast<int>(state.range(0)));
    if (track.scene() == nullptr || track.view() == nullptr) {
        SkipWithEngineError(state, "LoadScene");
        return;
    }
    if (state.range(1) == 0) {
        track.scene()->settings |= Scene::kSettingShadowsOff;
    }
    gGfxDevice.ResetSendCounters();
    int64_t frame = 0;
    for (auto _ : state) {
        track.MoveCars(frame++);
        track.scene()->Render();
        state.PauseTiming();
        bench.engine().Present(0);
        state.ResumeTiming();
    }
    state.counters["track_faces"] = track.faces();
    state.counters["draws"] =
        benchmark::Counter(static_cast<double>(gGfxDevice.drawCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrackFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The game's hardest frame: the start camera of the large track over the full grid of 104 cars, shadows off
// (0) or on (1). Each frame is timed whole, its drawing and its present, as the player waits for it; the
// counters give the median and the fastest frame (the fastest is what the machine does when no other load
// takes its processors) and the frame rate at the median.
void BM_StartGrid(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.ok()) {
        state.SkipWithError("no device");
        return;
    }
    LoadedTrack track(bench, 0);
    if (track.scene() == nullptr || track.view() == nullptr) {
        SkipWithEngineError(state, "LoadScene");
        return;
    }
    track.LineUpOnGrid(bench.track(true).geometry);
    if (state.range(0) == 0) {
        track.scene()->settings |= Scene::kSettingShadowsOff;
    }
    track.scene()->Render();
    bench.engine().Present(0);
    gGfxDevice.ResetSendCounters();
    int64_t frame = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        track.MoveCars(frame++);
        track.scene()->Render();
        bench.engine().Present(0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000.0);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["min_ms"] = times.empty() ? 0.0 : times.front();
    state.counters["fps_at_median"] = median > 0.0 ? 1000.0 / median : 0.0;
    state.counters["cars"] = static_cast<double>(track.carCount());
    state.counters["draws"] =
        benchmark::Counter(static_cast<double>(gGfxDevice.drawCalls), benchmark::Counter::kAvgIterations);
    // The main view's triangles of the last frame (the shadow pass not counted).
    state.counters["triangles"] = track.scene()->renderStats[Scene::kStatTriangles];
}
BENCHMARK(BM_StartGrid)->Arg(0)->Arg(1)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);

// A lap of the demo circuit with the field of 104 shadow-casting cars spread over it: the main camera goes
// round the centreline 1.5 m up, looking 30 m ahead, in kLapFrames frames, the cars moving as in
// BM_TrackFrame. Every frame is timed whole, its drawing and its present (the wall time a player waits for
// it); a first lap, not timed, makes every texture and surface ready. The figures are the median and the
// slowest frame of the timed lap and their ratio, and the median and largest processor time of the calling
// thread in a frame (a slow frame whose own time is not large waited for the rasterizer's threads), and the
// ratio of the largest to the median processor time of all the program's threads in a frame.
void BM_DemoLap(benchmark::State& state) {
    constexpr int kLapFrames = 240;
    Bench& bench = Bench::Get();
    if (!bench.ok()) {
        state.SkipWithError("no device");
        return;
    }
    const tools::TrackScene& field = bench.field();
    LoadedTrack track(bench, field, 0);
    if (track.scene() == nullptr || track.view() == nullptr) {
        SkipWithEngineError(state, "LoadScene");
        return;
    }
    // The camera follows the circuit's centreline.
    const tools::Centreline& line = field.geometry.Line();
    const auto length = static_cast<float>(line.Length());
    View* view = track.view();
    auto frameAt = [&](int i, int64_t frame) {
        const float d = length * static_cast<float>(i) / static_cast<float>(kLapFrames);
        const tools::CentrePoint eye = line.At(d);
        const tools::CentrePoint ahead = line.At(d + 30.0f);
        // 1.5 m over the centreline; views keep the negated points.
        const auto eyeY = static_cast<float>(eye.y + 1.5);
        view->SetPosition(-static_cast<float>(eye.x), -eyeY, -static_cast<float>(eye.z));
        view->LookAt(-static_cast<float>(ahead.x), -static_cast<float>(ahead.y + 1.5),
                     -static_cast<float>(ahead.z));
        track.MoveCars(frame);
        track.scene()->Render();
        bench.engine().Present(0);
    };
    std::vector<double> times(kLapFrames);
    std::vector<double> cpuTimes(kLapFrames);
    std::vector<double> workTimes(kLapFrames);
    int64_t frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLapFrames; ++i) {
            frameAt(i, frame++);
        }
        for (int i = 0; i < kLapFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMilliseconds();
            const double workStart = ProcessCpuMilliseconds();
            frameAt(i, frame++);
            cpuTimes[static_cast<size_t>(i)] = ThreadCpuMilliseconds() - cpuStart;
            workTimes[static_cast<size_t>(i)] = ProcessCpuMilliseconds() - workStart;
            times[static_cast<size_t>(i)] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double slowest = sorted.back();
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = slowest;
    state.counters["max_over_median"] = median > 0.0 ? slowest / median : 0.0;
    // The frames over twice the median: one stray wait, or a stretch of heavy frames.
    state.counters["frames_over_2x"] = static_cast<double>(
        std::count_if(sorted.begin(), sorted.end(), [&](double t) { return t > 2.0 * median; }));
    const auto slowestFrame =
        static_cast<size_t>(std::max_element(times.begin(), times.end()) - times.begin());
    state.counters["slowest_frame"] = static_cast<double>(slowestFrame);
    // Small beside max_ms: the slowest frame waited for the rasterizer's threads (or for the processors).
    state.counters["slowest_cpu_ms"] = cpuTimes[slowestFrame];
    std::sort(cpuTimes.begin(), cpuTimes.end());
    state.counters["cpu_median_ms"] = cpuTimes[cpuTimes.size() / 2];
    state.counters["cpu_max_ms"] = cpuTimes.back();
    // The frames' own work (every thread's processor time): how much heavier the heaviest frame is, apart
    // from waits for processors that other programs hold.
    std::sort(workTimes.begin(), workTimes.end());
    const double workMedian = workTimes[workTimes.size() / 2];
    state.counters["work_max_over_median"] = workMedian > 0.0 ? workTimes.back() / workMedian : 0.0;
}
BENCHMARK(BM_DemoLap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench::Close();
    return 0;
}
