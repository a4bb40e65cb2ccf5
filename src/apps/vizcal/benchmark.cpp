/*
 * Measures how many triangles per second the graphics device draws and derives detail settings
 * from the result. RunBenchmarks hides the setup dialog, starts BenchmarkThread and waits on the
 * request's busy counter, which goes from 1 to 0 on success and to -1 on failure. The thread opens
 * the archives, the windows and the device, then tests texture levels downward from the requested
 * one until a level is fast enough. Whatever it holds sits in RunResources, so that a failed run
 * gives it back through the same path as a finished one. After the join, RunBenchmarks reads the
 * results from the shared request and turns them into recommendations.
 */
#include "apps/vizcal/benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "apps/vizcal/setup_wizard.h"
#include "apps/vizcal/system_report.h"
#include "apps/vizcal/vizcal.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh_surface.h"
#include "engine/perf_timer.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "platform/gfx/gfx_device.h"

namespace vizcal {

using namespace platform::dialog;

namespace {

constexpr const char* kMeshName = "BMARK00.MTS";
constexpr const char* kFontFile = "FTIM16WHT.BMP";
constexpr const char* kFontName = "FTIM16WHT";
constexpr uint32_t kFontFlags = 0x20800; // batched, with the colour key
// The placing code in BenchmarkThread lays these out in rows of five, so 25 fills the grid
// exactly; another count would leave it uneven or off centre.
constexpr int32_t kInstances = 25;
// BenchmarkThread turns its triangle count into a rate by dividing by a literal 2, so the two
// values must change together.
constexpr double kMeasureSeconds = 2.0;
// At this step a full turn takes about 126 frames (6.283 / 0.05).
constexpr float kTurnPerFrame = 0.05f; // radians of the view's third angle
constexpr float kHalfPi = 1.57079632679f;
// A finished run can go unnoticed for up to this long, since RunBenchmarks looks at the busy
// counter only between sleeps.
constexpr auto kPollInterval = std::chrono::milliseconds(500);
// The surface flags the render traversal sets when it first draws a surface: lit, and vertices placed.
constexpr uint32_t kFirstDrawFlags = 0x20 | 0x01000000;

// Indexed by detail level, 0 to 3; the trailing blank is part of the text handed to the
// translation.
constexpr const char* kLevelNames[] = {"Minimum ", "Medium ", "High ", "Full "};
constexpr const char* kLoadingTexts[] = {"Loading min textures", "Loading med textures",
                                         "Loading high textures", "Loading full textures"};
constexpr const char* kTestingTexts[] = {"Testing min textures", "Testing med textures",
                                         "Testing high textures", "Testing full textures"};
// The report's rate lines, from level 3 down.
constexpr const char* kRateLabels[] = {
    "Minimum Triangle Rate:", "Medium Triangle Rate:", "High Triangle Rate:", "Full Triangle Rate:"};

// Padding that overwrites what a longer text left in a dialog item. The count must not be
// negative, as the cast would turn it into a huge length.
std::string Blanks(int count) {
    return std::string(static_cast<size_t>(count), ' ');
}

// Device flags of the benchmark's mode: windowed or full screen, the multisampling the configuration asks
// for, vertical sync.
uint32_t DeviceFlags(const BenchmarkSetup& setup) {
    uint32_t flags = setup.windowed != 0 ? GfxDevice::kDeviceWindowed : GfxDevice::kDeviceFullScreen;
    switch (setup.fsaa) {
    case 2:
        flags |= GfxDevice::kDeviceMultisample2;
        break;
    case 3:
        flags |= GfxDevice::kDeviceMultisample3;
        break;
    case 4:
        flags |= GfxDevice::kDeviceMultisample4;
        break;
    case 6:
        flags |= GfxDevice::kDeviceMultisample6;
        break;
    case 16:
        flags |= GfxDevice::kDeviceMultisample16;
        break;
    // A count without a flag of its own, such as 0 or 8, leaves multisampling out.
    default:
        break;
    }
    if (setup.vsync != 0) {
        flags |= GfxDevice::kDeviceVSync;
    }
    return flags;
}

// Delivers the thread's pending window messages to the render windows' procedure.
void PumpRenderWindows() {
    platform::Msg msg;
    while (platform::PeekMessage(&msg, true)) {
        // RenderWindowProc posts WM_QUIT when a window is destroyed. It is dropped here, because a
        // run ends by its own loop or the cancel flag and not through the message queue.
        if (msg.message != platform::WM_QUIT) {
            platform::DispatchMessage(msg);
        }
    }
}

// Clears the back buffer black, draws one or two lines of text and presents.
void ShowTexts(Engine& engine, const std::string& first, const std::string* second) {
    const bool tile = gGfxDevice.IsTileRenderer() != 0;
    if (tile) {
        gGfxDevice.BeginScene();
    }
    Texture* back = gGfxDevice.backBufferTexture;
    if (back != nullptr) {
        back->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
    }
    engine.DrawFontText(kFontName, first.c_str(), 4, 24, back);
    if (second != nullptr) {
        engine.DrawFontText(kFontName, second->c_str(), 4, 40, back);
    }
    if (tile) {
        gGfxDevice.EndScene();
    }
    engine.PresentFrame(0);
}

// What one run holds open; Release gives back whatever is still held, on every way out of the thread.
struct RunResources {
    Engine* engine = nullptr;
    void* instance = nullptr;
    MasArchive* fontArchive = nullptr;
    MasArchive* benchmarkArchive = nullptr;
    Font* font = nullptr;
    Scene* scene = nullptr;
    // Set before SelectMode is called, so that a mode that could not be set is followed by
    // CloseDevice as well.
    bool device = false;
    platform::WindowHandle mainWindow = nullptr;
    // The same handle as mainWindow in full screen, a child of it when windowed.
    platform::WindowHandle renderWindow = nullptr;

    // False when the scene could not be released (it stays held).
    bool ReleaseScene() {
        if (scene != nullptr) {
            if (engine->DestroyScene(scene) != kEngineOk) {
                return false;
            }
            scene = nullptr;
        }
        return true;
    }

    // The order matters: scene and font go while the device is still open, and the device closes
    // before the windows it renders into are destroyed. Each member is cleared once given back, so
    // members the thread has already released and cleared are skipped. With a null engine nothing
    // else may be held, because the later steps use the pointer unchecked.
    void Release() {
        // A run that ends inside a pass leaves the engine loading pictures again.
        if (engine != nullptr) {
            engine->EnableBitmapLoading(1);
        }
        if (!ReleaseScene()) {
            // The scene's contents stay; its record is unlinked so that no later frame draws it.
            engine->RemoveScene(scene);
            scene = nullptr;
        }
        if (fontArchive != nullptr) {
            Engine::CloseMasFile(fontArchive);
            fontArchive = nullptr;
        }
        if (benchmarkArchive != nullptr) {
            Engine::CloseMasFile(benchmarkArchive);
            benchmarkArchive = nullptr;
        }
        if (font != nullptr) {
            engine->FreeFont(font);
            font = nullptr;
        }
        if (device) {
            engine->CloseDevice();
            device = false;
        }
        if (renderWindow != nullptr || mainWindow != nullptr) {
            platform::ShowWindow(renderWindow, platform::SW_HIDE);
            if (mainWindow != renderWindow) {
                platform::ShowWindow(mainWindow, platform::SW_HIDE);
            }
            DestroyRenderWindows(instance, mainWindow, renderWindow);
            // The engine must not keep the handles of the windows just destroyed.
            engine->SetWindows(nullptr, nullptr, instance);
            mainWindow = nullptr;
            renderWindow = nullptr;
        }
    }
};

} // namespace

// Builds the scene with one directional light and one active view over the whole target. The out
// pointers are written only on success; if the light or the view cannot be made, the scene is
// destroyed again and the caller gets nothing to release.
int CreateBenchmarkScene(Engine& engine, Scene** out, View** viewOut) {
    Scene* scene = nullptr;
    if (engine.CreateScene(&scene) != kEngineOk) {
        return kEngineError;
    }
    Light* light = nullptr;
    View* view = nullptr;
    if (scene->CreateLight(&light, "FDIRECT00", Scene::kLightDirectional) != kEngineOk ||
        scene->CreateView(&view, "MAINVIEW") != kEngineOk) {
        engine.DestroyScene(scene);
        return kEngineError;
    }
    view->SetActive(1);
    view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, 0);
    view->SetClipPlanes(1.0f, 1000.0f);
    view->SetFieldOfView(kHalfPi, 0.0f, 0);
    // The view hangs 25 units above the centre of the grid. A 90 degree field reaches 25 units to
    // either side at that distance, and the instances' centres lie no further out than 20.
    view->SetPosition(0.0f, 25.0f, 0.0f);
    view->SetOrientation(kHalfPi, 0.0f, 0.0f);
    scene->AddView(view);
    *out = scene;
    *viewOut = view;
    return kEngineOk;
}

// Levels outside 0 to 3 take the nearest name, so -1 gives the minimum and 7 the full one.
const char* DetailLevelName(int32_t level) {
    return kLevelNames[std::clamp(level, 0, 3)];
}

// Shows the rate in millions with one decimal: 12345678 gives 12.3 before the translated unit.
std::string DialogRateText(uint32_t trianglesPerSecond) {
    char rate[96];
    std::snprintf(rate, sizeof rate, "%.1f %s", trianglesPerSecond / 1000000.0, Translate("MTri / second"));
    return rate;
}

// Starts from the processor rating (up to 2 gives level 1, 3 gives 2, higher gives 3), lets the
// triangle rate move it by one step at most, then lowers it for little memory. Rating 2 at 20
// million triangles rises from 1 to 2, and with 128 MB falls back to 1. Rating 4 at 25 million
// falls from 3 to 2, and with 64 MB ends at 0. For rating 3 the rate has no effect.
int32_t RecommendObjectDetail(int32_t cpuRating, uint32_t trianglesPerSecond, int32_t systemRamMb) {
    int32_t detail = cpuRating <= 2 ? 1 : cpuRating == 3 ? 2 : 3;
    const double millions = trianglesPerSecond / 1000000.0;
    if (detail == 1 && millions > 18.0) {
        detail += 1;
    } else if (detail == 3 && millions < 30.0) {
        detail -= 1;
    }
    if (systemRamMb <= 64) {
        detail = std::max(detail - 2, 0);
    } else if (systemRamMb <= 128) {
        // Up to 128 MB costs one level but never goes below 1; only the branch for 64 MB or less
        // can reach 0.
        detail = std::max(detail - 1, 1);
    }
    return detail;
}

// The limits are exclusive, so exactly 18000000 at level 3 is not enough. Level 0 passes at any
// rate, which is what ends the descent in BenchmarkThread before the level could turn negative.
bool LevelIsFastEnough(int32_t level, uint32_t trianglesPerSecond) {
    switch (level) {
    case 3:
        return trianglesPerSecond > 18000000u;
    case 2:
        return trianglesPerSecond > 10000000u;
    case 1:
        return trianglesPerSecond > 4000000u;
    default:
        return true;
    }
}

// Runs the benchmark and blocks until it ends, returning 0 when it finished and -1 when it failed
// or was cancelled. The detail levels and the rate are inputs as well as outputs, and are changed
// only by a finished run.
int RunBenchmarks(DialogHandle dialog, const BenchmarkSetup& setup, AdapterInfo* adapter,
                  int32_t& objectDetail, int32_t& textureDetail, uint32_t& triangleRate, int32_t cpuRating,
                  int32_t systemRamMb, const std::atomic<bool>& cancel) {
    const std::string description = adapter != nullptr ? adapter->description : "";
    SetItemText(dialog, kIdHeading,
                (std::string(Translate("Running benchmarks for")) + " " + description).c_str());
    for (int32_t id : {kIdBack, kIdNext, kIdAdvanced, kIdCancel}) {
        EnableItem(dialog, id, false);
    }
    SetItemText(dialog, kIdObjectDetailText, Blanks(17).c_str());
    SetItemText(dialog, kIdTextureDetailText, Blanks(17).c_str());

    // The request lives on this stack frame and holds pointers to the setup and the cancel flag,
    // so the thread has to be joined before the function returns.
    BenchmarkRequest request;
    request.dialog = dialog;
    request.instance = setup.instance;
    request.objectDetail = objectDetail;
    request.textureDetail = textureDetail;
    request.triangleRate = triangleRate;
    request.setup = &setup;
    request.cancel = &cancel;
    ShowDialog(dialog, false);
    platform::ShowCursor(false);
    // Must be 1 before the thread starts: the wait below ends on any other value, and the thread
    // only counts down from it.
    request.busy = 1;
    std::thread thread(BenchmarkThread, &request);
    while (request.busy.load() == 1) {
        std::this_thread::sleep_for(kPollInterval);
        // The dialog belongs to this thread, so its messages have to be handled here while the run
        // goes on.
        vizcal::PumpDialogMessages(dialog);
    }
    thread.join();
    SetItemText(dialog, kIdRateText, (request.statusText + Blanks(24)).c_str());
    vizcal::PumpDialogMessages(dialog);

    // Read after the join, when the thread has made its last change to the counter.
    const bool finished = request.busy.load() == 0;
    std::string outcome;
    if (finished) {
        objectDetail = request.objectDetail;
        textureDetail = request.textureDetail;
        triangleRate = request.triangleRate;
        SetItemText(dialog, kIdRateText, (DialogRateText(triangleRate) + Blanks(33)).c_str());
        SetItemText(dialog, kIdLevelRateText, Blanks(33).c_str());
        outcome = std::string(Translate("Benchmarks Completed.")) + Blanks(33);
    } else {
        // A run that did not finish says so, with its reason, instead of "Benchmarks Completed.".
        outcome = std::string(Translate("Benchmarks Failed.")) + " " + request.statusText;
    }
    for (int32_t id : {kIdBack, kIdNext, kIdAdvanced, kIdCancel}) {
        EnableItem(dialog, id, true);
    }
    SetItemText(dialog, kIdHeading, outcome.c_str());
    SetItemText(dialog, kIdNext, Translate("Finish"));

    if (finished) {
        // The level taken from the request is replaced by one computed from the measured rate; the
        // texture level stays the one the thread settled on.
        objectDetail = RecommendObjectDetail(cpuRating, triangleRate, systemRamMb);
        const std::string objectName = Translate(DetailLevelName(objectDetail));
        SetItemText(dialog, kIdObjectDetailText, objectName.c_str());
        const std::string textureName = Translate(DetailLevelName(textureDetail));
        SetItemText(dialog, kIdTextureDetailText, textureName.c_str());
        if (setup.report != nullptr) {
            setup.report->WriteLine("Recommended Object Detail:", objectName.c_str());
            setup.report->WriteLine("Recommended Texture Detail:", textureName.c_str());
        }
    }
    ShowDialog(dialog, true);
    platform::ShowCursor(true);
    return finished ? 0 : -1;
}

// The body of the worker thread. It reads its settings from the request, reports progress through
// statusText and the dialog's items, and leaves textureDetail, triangleRate and levelRates as
// results. No path may return without counting busy down, or RunBenchmarks would wait forever.
void BenchmarkThread(BenchmarkRequest* request) {
    const BenchmarkSetup& setup = *request->setup;
    std::fill(std::begin(request->levelRates), std::end(request->levelRates), 0u);
    RunResources held;
    held.engine = setup.engine;
    held.instance = setup.instance;
    // Every early end releases what the run holds and counts as failed: two decrements.
    auto fail = [&](const char* english) {
        held.Release();
        request->statusText = TranslateCopy(english);
        // The first decrement already ends the wait in RunBenchmarks, but that joins the thread
        // before it tests the counter, so it sees -1 and not the passing 0.
        request->busy.fetch_sub(1);
        request->busy.fetch_sub(1);
    };
    auto cancelled = [&]() { return request->cancel != nullptr && request->cancel->load(); };
    if (setup.engine == nullptr) {
        fail("The 3D engine did not start.");
        return;
    }
    Engine& engine = *setup.engine;

    engine.AddSearchPath(setup.optionsFolder.c_str());
    if (Engine::OpenMasFile(&held.fontArchive, (setup.optionsFolder + "FONT.MAS").c_str()) != kEngineOk) {
        fail("Cannot open FONT.MAS.");
        return;
    }
    if (Engine::OpenMasFile(&held.benchmarkArchive, (setup.optionsFolder + "BMARK.MAS").c_str()) !=
        kEngineOk) {
        fail("Cannot open BMARK.MAS.");
        return;
    }
    AdapterInfo* adapter = engine.GetAdapter(setup.adapterIndex);
    request->adapter = adapter;
    const DisplayMode* mode = adapter != nullptr ? adapter->GetMode(setup.modeIndex) : nullptr;
    // A missing adapter and a missing mode both end here, so mode and adapter can be used
    // unchecked from now on.
    if (mode == nullptr) {
        fail("Cannot set mode.");
        return;
    }
    const int32_t width = mode->GetWidth();
    const int32_t height = mode->GetHeight();

    // The device renders into the window's own OpenGL surface.
    platform::SetNativeWindowFlags(platform::gfx::PrepareDeviceWindow());
    const int windows = CreateRenderWindows(setup.instance, width, height, setup.windowed != 0 ? 1 : 2,
                                            &held.mainWindow, &held.renderWindow, platform::SW_SHOWNORMAL);
    // The flags are needed only by the windows just created; clearing them keeps them from later
    // ones.
    platform::SetNativeWindowFlags(0);
    if (windows != 0) {
        fail("Cannot create the benchmark window.");
        return;
    }
    engine.SetWindows(held.mainWindow, held.renderWindow, setup.instance);
    held.device = true;
    if (engine.SelectMode(setup.adapterIndex, width, height, mode->GetFormat(), DeviceFlags(setup),
                          mode->GetRefresh()) != kEngineOk) {
        fail("Cannot set mode.");
        return;
    }
    if (setup.report != nullptr && setup.report->IsOpen()) {
        char description[AdapterInfo::kDescriptionSize];
        uint32_t videoMemory = 0;
        adapter->GetDescription(description, sizeof description, nullptr, &videoMemory);
        setup.report->WriteLine("Video Card:", description);
        setup.report->WriteVideoRam("Video RAM:", videoMemory);
    }
    if (engine.LoadFont(&held.font, kFontFile, kFontFlags) == kEngineOk) {
        held.font->SetStyle(0, 0xC0);
    } else {
        held.font = nullptr;
    }
    Engine::CloseMasFile(held.fontArchive);
    // Cleared so that Release does not close the archive a second time.
    held.fontArchive = nullptr;

    const std::string analyzing = TranslateCopy("Analyzing your computer");
    // The level indexes the text tables and the levelRates array, so a request outside 0 to 3 has
    // to be brought into range first.
    int32_t level = std::clamp(request->textureDetail, 0, 3);
    // Each pass builds a fresh scene at one texture level, measures it and releases it. Starting
    // at 3 with 15 million triangles per second misses the limit of 18 million, so level 2 is
    // tried, where anything above 10 million is accepted.
    for (;;) {
        ShowTexts(engine, analyzing, nullptr);
        SetItemText(request->dialog, kIdObjectDetailText,
                    TranslateCopy(DetailLevelName(request->objectDetail)).c_str());
        std::string status = TranslateCopy(kLoadingTexts[level]);
        request->statusText = status;
        // Full detail loads every MIP level; each level below skips one more. The pictures are not decoded:
        // their textures are made at the level's sizes, blank, which is what the drawing rate depends on.
        engine.SetTextureReduction(3 - level);
        engine.EnableBitmapLoading(0);

        View* view = nullptr;
        bool created = false;
        for (int32_t attempt = 0; attempt < kSceneAttempts && !created; ++attempt) {
            created = setup.createScene(engine, &held.scene, &view) == kEngineOk;
        }
        if (!created) {
            // No attempt succeeded, so Release must not try to destroy a scene through this
            // pointer.
            held.scene = nullptr;
            fail("Cannot create the benchmark scene.");
            return;
        }
        Instance* instances[kInstances] = {};
        for (int32_t i = 0; i < kInstances; ++i) {
            char name[16];
            // The names run from INS00 to INS24, which keeps the instances of one mesh apart.
            std::snprintf(name, sizeof name, "INS%.2d", i);
            if (Instance::Load(&instances[i], name, kMeshName, 0) != kEngineOk) {
                fail("Cannot load the benchmark mesh.");
                return;
            }
            held.scene->AddInstance(instances[i]);
            // Prepared after each instance and not once at the end, so that the row of dots grows
            // with the loading and a cancel is noticed between two meshes.
            if (held.scene->Prepare() != kEngineOk) {
                fail("Cannot load the benchmark mesh.");
                return;
            }
            status += " .";
            request->statusText = status;
            ShowTexts(engine, analyzing, &status);
            PumpRenderWindows();
            if (cancelled()) {
                fail("Benchmark cancelled.");
                return;
            }
        }
        // A 5 x 5 grid, 10 units apart, centred under the view.
        for (int32_t i = 0; i < kInstances; ++i) {
            // Instance 0 lands at -20, -20, instance 7 at 0, -10 and instance 24 at 20, 20. They
            // are moveable only while being placed.
            instances[i]->SetMoveable(1);
            instances[i]->SetPositionAndOrientation(static_cast<float>((i % 5) * 10 - 20), 0.0f,
                                                    static_cast<float>((i / 5) * 10 - 20), 0.0f, 0.0f, 0.0f);
            if (MeshSurface* surface = instances[i]->GetSurface(0)) {
                // With these flags cleared, the next render lights and places the surface anew,
                // now at its grid position.
                surface->flags &= ~kFirstDrawFlags;
            }
        }
        // One frame outside the timing, so that the first-draw work does not count against the
        // measured rate.
        held.scene->Render();
        for (Instance* instance : instances) {
            instance->SetMoveable(0);
        }
        status = TranslateCopy(kTestingTexts[level]);
        request->statusText = status;
        ShowTexts(engine, analyzing, &status);

        // The measured frames are rendered but never presented: the refresh rate limits nothing.
        uint64_t triangles = 0;
        // Started after loading, the status text and the first frame, so only the loop below is
        // timed.
        PerfTimer timer;
        timer.SetSource(PerfTimer::kSourcePerformanceCounter);
        timer.Start();
        const bool tile = gGfxDevice.IsTileRenderer() != 0;
        while (timer.GetRunningSeconds() <= kMeasureSeconds) {
            if (tile) {
                gGfxDevice.BeginScene();
            }
            held.scene->Render();
            if (tile) {
                gGfxDevice.EndScene();
            }
            uint32_t frameTriangles = 0;
            // Only the slot at index 8 has a target, the triangle count of the frame just
            // rendered; it is added to the total before the next frame.
            uint32_t* const outs[Scene::kRenderStatCount] = {nullptr,         nullptr, nullptr, nullptr,
                                                             nullptr,         nullptr, nullptr, nullptr,
                                                             &frameTriangles, nullptr};
            held.scene->GetRenderStats(outs);
            triangles += frameTriangles;
            // The windows' messages are handled between frames, and this time is part of the
            // measured two seconds.
            PumpRenderWindows();
            float a = 0.0f;
            float b = 0.0f;
            float c = 0.0f;
            view->GetOrientation(&a, &b, &c);
            view->SetOrientation(a, b, c + kTurnPerFrame);
            if (cancelled()) {
                fail("Benchmark cancelled.");
                return;
            }
        }
        // The total over the two seconds becomes a rate: 30000000 triangles give 15000000 per
        // second. The sum is kept in 64 bits and limited only when stored.
        const uint64_t perSecond = triangles / 2;
        request->levelRates[level] = static_cast<uint32_t>(std::min<uint64_t>(perSecond, 0xFFFFFFFFu));
        char levelRate[48];
        std::snprintf(levelRate, sizeof levelRate, "%.1f MTri   ", request->levelRates[level] / 1000000.0);
        SetItemText(request->dialog, kIdLevelRateText, levelRate);

        const bool done = LevelIsFastEnough(level, request->levelRates[level]);
        // The next level creates its own scene, so this one has to go first. On failure it stays
        // held, and Release tries once more before unlinking it.
        if (!held.ReleaseScene()) {
            fail("Cannot release the benchmark scene.");
            return;
        }
        engine.EnableBitmapLoading(1);
        if (done) {
            break;
        }
        --level;
    }

    if (setup.report != nullptr) {
        // Levels the run did not test, above the starting one or below the accepted one, still
        // hold the zero set at the start and are written as such.
        for (int32_t l = 3; l >= 0; --l) {
            setup.report->WriteLine(kRateLabels[l], SystemReport::RateText(request->levelRates[l]).c_str());
        }
    }
    Engine::CloseMasFile(held.benchmarkArchive);
    held.benchmarkArchive = nullptr;
    engine.FreeFont(held.font);
    held.font = nullptr;
    // Presenting black twice leaves both buffers of a double-buffered device blank.
    for (int i = 0; i < 2; ++i) {
        if (Texture* back = gGfxDevice.backBufferTexture) {
            back->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
        }
        engine.PresentFrame(0);
    }
    held.Release();
    SetItemText(request->dialog, kIdRateText, Blanks(48).c_str());
    // The loop stopped at the first level that was fast enough, so the level and its rate belong
    // together.
    request->textureDetail = level;
    request->triangleRate = request->levelRates[level];
    // A single decrement takes the counter to 0, which means finished. It comes last, after the
    // results are stored and the resources released.
    request->busy.fetch_sub(1);
}

// Serves both window classes. WM_CLOSE must not reach DefWindowProc, which would destroy a window
// the run still draws into.
intptr_t RenderWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
    switch (message) {
    case platform::WM_DESTROY:
        platform::PostQuitMessage(0);
        return 0;
    case platform::WM_CLOSE:
        // The benchmark ends its windows itself.
        return 0;
    case platform::WM_ACTIVATE:
        if (platform::LoWord(wParam) != platform::WA_INACTIVE) {
            platform::SetForegroundWindow(window);
            platform::ShowWindow(window, platform::SW_SHOW);
        } else {
            // A window that loses activation lets the cursor move over the whole desktop again.
            platform::ClipCursor(nullptr);
        }
        return 1;
    default:
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

namespace {

constexpr const char* kAppClass = "DRAVApp";
constexpr const char* kRealtimeClass = "DRAVRealtime";
constexpr uint32_t kClassStyle = 11; // the class style word of both classes

} // namespace

// Kind 2 makes one topmost popup that serves as both windows; any other kind makes a captioned
// frame with a child to render into. Returns 0, or -1 with both handles null. A failed call has to
// undo its own windows and classes, because Release calls DestroyRenderWindows only when a handle
// is set.
int CreateRenderWindows(void* instance, int32_t width, int32_t height, int32_t kind,
                        platform::WindowHandle* mainWindow, platform::WindowHandle* renderWindow,
                        int showCommand) {
    using namespace platform;
    *mainWindow = nullptr;
    *renderWindow = nullptr;
    WindowClass realtime;
    realtime.style = kClassStyle;
    realtime.windowProc = RenderWindowProc;
    realtime.instance = instance;
    realtime.className = kRealtimeClass;
    if (kind == 2) {
        realtime.icon = IDI_APPLICATION;
        if (!RegisterClassEx(realtime)) {
            return -1;
        }
        WindowHandle window = CreateWindowEx(WS_EX_TOPMOST, kRealtimeClass, "", WS_POPUP, 0, 0, width, height,
                                             nullptr, instance);
        if (window == nullptr) {
            UnregisterClass(kRealtimeClass);
            return -1;
        }
        *mainWindow = window;
        *renderWindow = window;
    } else {
        WindowClass app = realtime;
        app.icon = IDI_APPLICATION;
        app.className = kAppClass;
        if (!RegisterClassEx(app)) {
            return -1;
        }
        const uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        platform::Rect rect{0, 0, width, height};
        // Grows the rectangle by the caption and borders, so that the client area keeps the full
        // width and height of the mode.
        AdjustWindowRectEx(&rect, style, false, WS_EX_DLGMODALFRAME);
        const int32_t frameWidth = rect.right - rect.left;
        const int32_t frameHeight = rect.bottom - rect.top;
        // Centres the frame: 806 wide on a 1920 screen starts at 960 - 403 = 557. A frame wider
        // than the screen would start at a negative position and is moved to 0, which keeps its
        // left edge visible.
        const int32_t x = std::max(0, GetSystemMetrics(SM_CXSCREEN) / 2 - frameWidth / 2);
        const int32_t y = std::max(0, GetSystemMetrics(SM_CYSCREEN) / 2 - frameHeight / 2);
        char title[128];
        std::snprintf(title, sizeof title, "%s v%s", TranslateCopy("DRAV 3D Setup").c_str(), "1.4");
        WindowHandle main = CreateWindowEx(WS_EX_DLGMODALFRAME, kAppClass, title, style, x, y, frameWidth,
                                           frameHeight, nullptr, instance);
        if (main == nullptr) {
            UnregisterClass(kAppClass);
            return -1;
        }
        if (!RegisterClassEx(realtime)) {
            DestroyWindow(main);
            UnregisterClass(kAppClass);
            return -1;
        }
        WindowHandle child = CreateWindowEx(0, kRealtimeClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                            0, width, height, main, instance);
        if (child == nullptr) {
            // Windows go before their classes, since a class cannot be unregistered while a window
            // of it exists.
            DestroyWindow(main);
            UnregisterClass(kRealtimeClass);
            UnregisterClass(kAppClass);
            return -1;
        }
        ClipCursor(nullptr);
        *mainWindow = main;
        *renderWindow = child;
    }
    SetFocus(*mainWindow);
    ShowWindow(*mainWindow, showCommand);
    return 0;
}

// Takes down what CreateRenderWindows made, the child before its parent and each window before its
// class. In full screen both handles are equal, and the comparison keeps the window from being
// destroyed twice.
void DestroyRenderWindows(void* /*instance*/, platform::WindowHandle mainWindow,
                          platform::WindowHandle renderWindow) {
    using namespace platform;
    if (renderWindow != nullptr) {
        DestroyWindow(renderWindow);
    }
    UnregisterClass(kRealtimeClass);
    if (mainWindow != nullptr && mainWindow != renderWindow) {
        DestroyWindow(mainWindow);
    }
    UnregisterClass(kAppClass);
    Msg msg;
    // Destroying the windows made RenderWindowProc post WM_QUIT. The queue is emptied up to that
    // message, so that a later message loop on this thread does not take it for its own end.
    while (PeekMessage(&msg, true)) {
        if (msg.message == WM_QUIT) {
            break;
        }
        DispatchMessage(msg);
    }
}

} // namespace vizcal
