/*
 * Tests the benchmark step of the setup wizard: the rules that turn a triangle rate into detail
 * levels, and whole runs on a started engine. BenchmarkRunTest builds a tool folder, an engine
 * without video, a dialog and an open report, and Run then calls RunBenchmarks directly. The tests
 * compare its return value, the dialog's texts, the report and the engine's global records, for
 * finished and for failed runs. The last test sets up windows, device and scene by hand to see
 * what the benchmark scene draws.
 */
#include "apps/vizcal/benchmark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vizcal/setup_wizard.h"
#include "apps/vizcal/system_report.h"
#include "apps/vizcal/vizcal.h"
#include "core/config.h"
#include "engine/adapter_list.h"
#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine_support/surface_pixels.h"
#include "lib/benchmark_content.h"
#include "platform/dialog/dialog.h"
#include "platform/gfx/gfx_image.h"
#include "platform/window/window.h"
#include "tool_folder.h"

namespace {

using namespace platform::dialog;
using namespace vizcal;

constexpr const char* kGuid = "01234567-89AB-CDEF-0123-456789ABCDEF";

// The rating gives a base detail, the rate moves base 1 up or base 3 down, and little memory takes
// levels off. Row {4, 25 million, 64 MB}: base 3, one less for the rate, two less for the memory,
// so 0. Other rows sit on both sides of a limit, such as 30 and 29 million.
TEST(RecommendationTest, ObjectDetailFromRatingRateAndMemory) {
    constexpr uint32_t kM = 1000000;
    const struct {
        int32_t rating;
        uint32_t rate;
        int32_t ram;
        int32_t detail;
    } cases[] = {
        {0, 19 * kM, 256, 2},                      // base 1, a fast card adds one
        {0, 18 * kM, 256, 1},                      // 18 million exactly is not above 18
        {2, 50 * kM, 256, 2}, {3, 1 * kM, 256, 2}, // base 2 stays
        {4, 25 * kM, 64, 0},                       // base 3, a slow card, little memory
        {4, 30 * kM, 256, 3}, {4, 29 * kM, 256, 2}, {4, 40 * kM, 128, 2}, // up to 128 MB: one less
        {0, 1 * kM, 128, 1},                                              // but not below 1
        {0, 1 * kM, 64, 0}, // up to 64 MB: two less, not below 0
        {3, 20 * kM, 65, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecommendObjectDetail(c.rating, c.rate, c.ram), c.detail)
            << c.rating << " " << c.rate << " " << c.ram;
    }
}

// Each limit is exclusive: level 3 refuses a rate of 18,000,000 and accepts one more. Level 0
// accepts even a rate of 0, so a search down the levels ends there at the latest.
TEST(RecommendationTest, EachLevelHasItsThreshold) {
    EXPECT_FALSE(LevelIsFastEnough(3, 18000000));
    EXPECT_TRUE(LevelIsFastEnough(3, 18000001));
    EXPECT_FALSE(LevelIsFastEnough(2, 10000000));
    EXPECT_TRUE(LevelIsFastEnough(2, 10000001));
    EXPECT_FALSE(LevelIsFastEnough(1, 4000000));
    EXPECT_TRUE(LevelIsFastEnough(1, 4000001));
    EXPECT_TRUE(LevelIsFastEnough(0, 0));
    EXPECT_STREQ(DetailLevelName(0), "Minimum ");
    EXPECT_STREQ(DetailLevelName(3), "Full ");
}

// Returning 0 leaves each message to the dialog's default handling, so the texts the tests read
// come from the run itself.
intptr_t IgnoreMessages(DialogHandle, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// The benchmark run straight on a headless wizard dialog and a started engine.
class BenchmarkRunTest : public testing::Test {
protected:
    // With archives false the folder is made without the content archives, which is how a test
    // gets the missing-file failure.
    void Start(bool archives) {
        folder_ = std::make_unique<ToolFolder>(std::map<std::string, std::string>{}, archives);
        ASSERT_EQ(EngineHandle::Create(engine_, 0, 0, 0, Engine::kStartWithoutVideo), 0);
        ASSERT_GT(engine_.engine->GetCount(), 0);
        dialog_ = CreateDialog(SetupDialogTemplate(), IgnoreMessages, 0);
        ASSERT_NE(dialog_, nullptr);
        ShowDialog(dialog_, true);
        ASSERT_TRUE(report_.Open(""));
        setup_.engine = engine_.engine;
        setup_.adapterIndex = 0;
        setup_.windowed = 1;
        setup_.optionsFolder = "OPTIONS\\";
        setup_.report = &report_;
        const AdapterInfo* adapter = engine_.engine->GetAdapter(0);
        for (int32_t i = 0; i < adapter->GetModeCount(); ++i) {
            if (adapter->GetMode(i)->bits == 32) {
                setup_.modeIndex = i;
                break;
            }
        }
    }

    // Also runs after a Start that stopped half way, so the dialog is tested before it is
    // destroyed. The folder goes last, once the report is closed.
    void TearDown() override {
        report_.Close();
        if (IsDialog(dialog_)) {
            DestroyDialog(dialog_);
        }
        EngineHandle::Destroy(engine_);
        folder_.reset();
    }

    // Texture detail goes in as the level to start from; both details and the rate come back
    // changed when the run succeeds. 4 is the adapter's rating and 512 its memory in MB, the same
    // numbers the next test gives RecommendObjectDetail.
    int Run() {
        return RunBenchmarks(dialog_, setup_, engine_.engine->GetAdapter(0), objectDetail_, textureDetail_,
                             rate_, 4, 512, cancel_);
    }

    // A failed run gives back everything it held: the archives, the device and both window classes.
    void ExpectReleased() {
        EXPECT_EQ(gEngineRecords.masArchives.Head(), nullptr);
        EXPECT_EQ(gGfxDevice.device, nullptr);
        EXPECT_EQ(gEngineRecords.sceneListHead, nullptr);
        for (const char* name : {"DRAVApp", "DRAVRealtime"}) {
            platform::WindowClass windowClass;
            windowClass.windowProc = RenderWindowProc;
            windowClass.className = name;
            // Registering a name that is still taken fails, so success shows that the run
            // unregistered its class. The name is freed again at once for the next run.
            EXPECT_TRUE(platform::RegisterClassEx(windowClass)) << name;
            platform::UnregisterClass(name);
        }
    }

    std::unique_ptr<ToolFolder> folder_;
    EngineHandle engine_;
    DialogHandle dialog_ = nullptr;
    SystemReport report_;
    BenchmarkSetup setup_;
    std::atomic<bool> cancel_{false};
    // Values a failed run must leave alone: the failure tests look for them afterwards. A test
    // that needs a finished run sets textureDetail_ to 0 first, where any rate passes.
    int32_t objectDetail_ = 2;
    int32_t textureDetail_ = 1;
    uint32_t rate_ = 1234;
};

TEST_F(BenchmarkRunTest, MeasuresATriangleRateOnMesaAndRecommends) {
    Start(true);
    textureDetail_ = 0;
    ASSERT_EQ(Run(), 0);
    EXPECT_GT(rate_, 0u);
    // Level 0 ends the search whatever its rate.
    EXPECT_EQ(textureDetail_, 0);
    // The rate depends on the machine, so the expected level is computed from it: rating 4 with
    // this much memory gives 3 at 30 million and 2 at 29 million.
    EXPECT_EQ(objectDetail_, RecommendObjectDetail(4, rate_, 512));
    std::printf("[ benchmark ] %.2f MTri/sec at texture level %d on %s\n", rate_ / 1000000.0, textureDetail_,
                engine_.engine->GetAdapter(0)->description);
    EXPECT_EQ(ItemText(dialog_, kIdHeading).rfind("Benchmarks Completed.", 0), 0u);
    char rateText[64];
    std::snprintf(rateText, sizeof rateText, "%.1f MTri / second", rate_ / 1000000.0);
    EXPECT_EQ(ItemText(dialog_, kIdRateText).rfind(rateText, 0), 0u);
    EXPECT_EQ(ItemText(dialog_, kIdObjectDetailText), DetailLevelName(objectDetail_));
    EXPECT_EQ(ItemText(dialog_, kIdTextureDetailText), DetailLevelName(textureDetail_));
    EXPECT_EQ(ItemText(dialog_, kIdNext), "Finish");
    EXPECT_TRUE(IsDialogVisible(dialog_));
    EXPECT_TRUE(IsItemEnabled(dialog_, kIdCancel));
    ExpectReleased();

    report_.Close();
    std::istringstream lines(folder_->Sysinfo());
    std::vector<std::string> got;
    std::string line;
    while (std::getline(lines, line)) {
        got.push_back(line);
    }
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].rfind("Video Card: ", 0), 0u);
    EXPECT_EQ(got[1].rfind("Video RAM: ", 0), 0u);
    EXPECT_EQ(got[1].substr(got[1].size() - 7), " MBytes");
    // Levels 3 to 1 were never measured.
    EXPECT_EQ(got[2], "Full Triangle Rate: N/A");
    EXPECT_EQ(got[3], "High Triangle Rate: N/A");
    EXPECT_EQ(got[4], "Medium Triangle Rate: N/A");
    EXPECT_EQ(got[5], "Minimum Triangle Rate: " + SystemReport::RateText(rate_));
    EXPECT_EQ(got[6], std::string("Recommended Object Detail: ") + DetailLevelName(objectDetail_));
    EXPECT_EQ(got[7], std::string("Recommended Texture Detail: ") + DetailLevelName(textureDetail_));
}

// The run stops at the font archive, before a line reaches the report, and shows the same reason
// in the heading and the rate text. Next must be enabled so that the wizard can go on.
TEST_F(BenchmarkRunTest, MissingContentFailsReleasesAndRecommendsNothing) {
    Start(false);
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(objectDetail_, 2);
    EXPECT_EQ(textureDetail_, 1);
    EXPECT_EQ(rate_, 1234u);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Benchmarks Failed. Cannot open FONT.MAS.");
    EXPECT_EQ(ItemText(dialog_, kIdRateText).rfind("Cannot open FONT.MAS.", 0), 0u);
    EXPECT_TRUE(IsItemEnabled(dialog_, kIdNext));
    ExpectReleased();
    report_.Close();
    EXPECT_EQ(folder_->Sysinfo(), "");
}

// A global because FailingScene is a free function without access to the fixture. The count
// outlives a test, so each user sets it to 0 first.
int gSceneCalls = 0;
int FailingScene(Engine&, Scene**, View**) {
    ++gSceneCalls;
    return -1;
}

TEST_F(BenchmarkRunTest, ASceneThatCannotBeMadeIsTriedABoundedNumberOfTimes) {
    Start(true);
    gSceneCalls = 0;
    setup_.createScene = FailingScene;
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(gSceneCalls, kSceneAttempts);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Benchmarks Failed. Cannot create the benchmark scene.");
    EXPECT_EQ(rate_, 1234u);
    ExpectReleased();
    report_.Close();
    // The adapter's lines were written; no rate, no recommendation.
    EXPECT_EQ(folder_->Sysinfo().find("Triangle Rate"), std::string::npos);
    EXPECT_EQ(folder_->Sysinfo().find("Recommended"), std::string::npos);
}

int32_t gLoadingDuringPass = -1;
int SceneNotingBitmapLoading(Engine& engine, Scene** out, View** view) {
    // Reads the switch in the middle of a pass, then makes the usual scene so that the run can
    // finish and measure.
    gLoadingDuringPass = gEngineRecords.imageLoading;
    return CreateBenchmarkScene(engine, out, view);
}

// The pictures of a pass are not decoded; loading is on again after the run, whether it finished or not.
TEST_F(BenchmarkRunTest, APassLoadsNoPicturesAndLoadingIsOnAgainAfterTheRun) {
    Start(true);
    textureDetail_ = 0;
    gLoadingDuringPass = -1;
    setup_.createScene = SceneNotingBitmapLoading;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(gLoadingDuringPass, 0);
    EXPECT_EQ(gEngineRecords.imageLoading, 1);
    EXPECT_GT(rate_, 0u);

    // The second run fails on the same engine, so the restoring is checked on the failure path
    // too.
    gSceneCalls = 0;
    setup_.createScene = FailingScene;
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(gEngineRecords.imageLoading, 1);
}

TEST_F(BenchmarkRunTest, AModeThatCannotBeSetFails) {
    Start(true);
    setup_.modeIndex = 1000;
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Benchmarks Failed. Cannot set mode.");
    ExpectReleased();
}

TEST_F(BenchmarkRunTest, ACancelledRunEndsEarly) {
    Start(true);
    cancel_ = true;
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Benchmarks Failed. Benchmark cancelled.");
    ExpectReleased();
}

// The scene the benchmark measures draws its 25 meshes whole: every triangle counted is on the screen.
TEST_F(BenchmarkRunTest, TheSceneDrawsTwentyFiveMeshes) {
    Start(true);
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, "OPTIONS\\BMARK.MAS"), 0);
    const DisplayMode* mode = engine_.engine->GetAdapter(0)->GetMode(setup_.modeIndex);
    platform::WindowHandle main = nullptr;
    platform::WindowHandle render = nullptr;
    // The flags must be in force when the windows are created, as the device will draw into them.
    // They go back to 0 right after so that later windows are ordinary ones.
    platform::SetNativeWindowFlags(platform::gfx::PrepareDeviceWindow());
    ASSERT_EQ(CreateRenderWindows(nullptr, mode->width, mode->height, 1, &main, &render, platform::SW_SHOW),
              0);
    platform::SetNativeWindowFlags(0);
    engine_.engine->SetWindows(main, render, nullptr);
    ASSERT_EQ(engine_.engine->SelectMode(0, mode->width, mode->height, mode->format,
                                         GfxDevice::kDeviceWindowed, mode->refresh),
              0);
    Scene* scene = nullptr;
    View* view = nullptr;
    ASSERT_EQ(CreateBenchmarkScene(*engine_.engine, &scene, &view), 0);
    // Both start at 1 so that reading 0 before the first Render proves that GetRenderStats wrote
    // them.
    uint32_t triangles = 1;
    uint32_t chunks = 1;
    // One pointer per statistic, null for those not wanted: entry 6 is the chunk count, entry 8
    // the triangle count. The same array is used again after Render and both values are
    // overwritten.
    uint32_t* const before[Scene::kRenderStatCount] = {nullptr, nullptr, nullptr, nullptr,    nullptr,
                                                       nullptr, &chunks, nullptr, &triangles, nullptr};
    scene->GetRenderStats(before);
    EXPECT_EQ(triangles, 0u);
    EXPECT_EQ(chunks, 0u);
    for (int i = 0; i < 25; ++i) {
        Instance* instance = nullptr;
        ASSERT_EQ(Instance::Load(&instance, ("INS" + std::to_string(i)).c_str(), "BMARK00.MTS", 0), 0);
        scene->AddInstance(instance);
        // A 5 by 5 grid, 10 units apart and centred on the origin: i = 7 lands at x = 0, z = -10.
        instance->SetPositionAndOrientation(static_cast<float>((i % 5) * 10 - 20), 0.0f,
                                            static_cast<float>((i / 5) * 10 - 20), 0.0f, 0.0f, 0.0f);
    }
    ASSERT_EQ(scene->Prepare(), 0);
    scene->Render();
    scene->GetRenderStats(before);
    EXPECT_EQ(triangles, 25u * tools::kBenchmarkTriangles);
    EXPECT_EQ(chunks, 25u);
    // Drawn, not only counted: the picture holds far more lit pixels than the texts ever would.
    Texture* back = gGfxDevice.backBufferTexture;
    ASSERT_NE(back, nullptr);
    platform::gfx::Surface* surface = back->renderTargetSurface;
    ASSERT_NE(surface, nullptr);
    platform::gfx::SurfaceDesc desc;
    ASSERT_EQ(surface->GetDesc(&desc), platform::gfx::kOk);
    const std::vector<uint32_t> pixels = ReadSurfacePixels(surface);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(desc.width) * desc.height);
    int lit = 0;
    // Every fourth pixel of every fourth row is enough: a 640 by 480 picture gives 160 * 120 =
    // 19200 samples, of which more than 1920 must be lit.
    for (uint32_t y = 0; y < desc.height; y += 4) {
        for (uint32_t x = 0; x < desc.width; x += 4) {
            if (pixels[static_cast<size_t>(y) * desc.width + x] != 0) {
                ++lit;
            }
        }
    }
    const int samples = static_cast<int>((desc.width / 4) * (desc.height / 4));
    EXPECT_GT(lit, samples / 10) << lit << " of " << samples;
    // Undone by hand, as RunBenchmarks is not involved: the scene goes before the archive and
    // device it used, the device before its windows, and last the engine drops the window handles.
    EXPECT_EQ(engine_.engine->DestroyScene(scene), 0);
    Engine::CloseMasFile(archive);
    engine_.engine->CloseDevice();
    DestroyRenderWindows(nullptr, main, render);
    engine_.engine->SetWindows(nullptr, nullptr, nullptr);
}

} // namespace
