#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/screenshot.h"
#include "engine/texture.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game_support/demo_game_scope.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/gizmo_draw.h"
#include "gui/osc_reader.h"
#include "lib/images.h"
#include "lib/movie_content.h"
#include "platform/files.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "platform/input/virtual_devices.h"
#include "platform/movie/movie.h"
#include "platform/movie/writer/movie_writer.h"
#include "presentation/loading_screen.h"
#include "presentation/render.h"
#include "presentation/screen_page.h"
#include "presentation/vehgfx.h"
#include "presentation/vidman.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"
#include "vehicle/vehicle_slot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// The space bar's scan code: a key that skips a movie.
constexpr int kScanSpace = 57;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The back buffer as 0xRRGGBB words, rows top-down.
std::vector<uint32_t> ReadBackBuffer(int32_t* width) {
    gfx::Surface* surface = gGfxDevice.backBufferTexture->renderTargetSurface;
    gfx::SurfaceDesc desc;
    EXPECT_EQ(surface->GetDesc(&desc), gfx::kOk);
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(gGfxDevice.device->CreateImageSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8, &copy),
              gfx::kOk);
    EXPECT_EQ(gfx::LoadSurfaceFromSurface(copy, nullptr, surface, nullptr, gfx::kFilterNone, 0), gfx::kOk);
    gfx::LockedRect locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    std::vector<uint32_t> pixels(static_cast<size_t>(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t word = 0;
            std::memcpy(
                &word,
                static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + 4 * x, 4);
            pixels[static_cast<size_t>(y) * desc.width + x] = word & 0xFFFFFF;
        }
    }
    copy->UnlockRect();
    copy->Release();
    *width = static_cast<int32_t>(desc.width);
    return pixels;
}

bool Bluish(uint32_t rgb) {
    const auto r = static_cast<int>(rgb >> 16 & 0xFF);
    const auto b = static_cast<int>(rgb & 0xFF);
    return b > 120 && b > r + 30;
}

TEST(LoadingScreenTest, TheStepCountThePictureStemAndTheBarFollowTheLoad) {
    struct StepCase {
        int32_t vehicles;
        int32_t steps;
    };
    for (const StepCase& c : {StepCase{22, 146}, StepCase{0, 113}, StepCase{1, 114}, StepCase{104, 269}}) {
        EXPECT_EQ(LoadingScreen::StepCount(c.vehicles), c.steps) << c.vehicles;
    }
    struct StemCase {
        const char* scene;
        const char* stem;
    };
    for (const StemCase& c :
         {StemCase{"SEASONDATA\\CIRCUITS\\River\\RIVERSIDE.SCN", "SEASONDATA\\CIRCUITS\\River\\RIVE"},
          StemCase{"CIRCUITS\\AB.SCN", "CIRCUITS\\AB"},
          StemCase{"CIRCUITS\\Demo\\Demo.scn", "CIRCUITS\\Demo\\Demo"}, StemCase{"A.B\\NOEXT", "A.B\\NOEX"},
          StemCase{"", ""}, StemCase{nullptr, ""}}) {
        EXPECT_EQ(LoadingScreen::PictureStem(c.scene), c.stem) << (c.scene != nullptr ? c.scene : "null");
    }
    // 101 of 146 steps is about 69 % of the 800-pixel bar.
    EXPECT_EQ(LoadingScreen::BarEnd(101.0f, 146), 553);
    EXPECT_EQ(LoadingScreen::BarEnd(146.0f, 146), 800);
    EXPECT_EQ(LoadingScreen::BarEnd(50.0f, 0), 0);
}

// The body skin files the field's cars wear (empty for a car whose skins were not loaded).
std::vector<std::string> FieldLiveries() {
    std::vector<std::string> out;
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        const VehicleSlot* slot = gDynMan.slotList[i];
        const VehicleGraphics* graphics = slot != nullptr ? gRender.CarGraphics(slot->slotNumber) : nullptr;
        if (slot != nullptr && slot->IsOccupied() && graphics != nullptr) {
            out.emplace_back(graphics->livery.Text());
        }
    }
    return out;
}

// The phases of the demo session on a device, as the game runs them.
class VidManSessionTest : public ::testing::Test {
protected:
    void SetUp() override { Reports().clear(); }
    void TearDown() override {
        if (programLoadingPage_ != nullptr) {
            VidMan::links.drawLoadingPage = programLoadingPage_;
        }
        if (gAppGizmoMan != nullptr) {
            gAppGizmoMan->Cleanup();
            delete gAppGizmoMan;
            gAppGizmoMan = nullptr;
        }
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
    }

    void Start() {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_TRUE(gVidMan.HasDevice());
        ASSERT_EQ(gGame.Setup(), 0);
        // The load's reports are recorded in place of the menus' loading page the program linked.
        programLoadingPage_ = VidMan::links.drawLoadingPage;
        VidMan::links.drawLoadingPage = [](float progress) { Reports().push_back(progress); };
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        ASSERT_EQ(gGame.Restart(), 0);
    }

    // The demo's menus read from its script as the program reads them, with their own loading page (the
    // session's options folder is put back: the copy of the demo has none).
    void LoadMenus() {
        const std::string options = gConfig.OptionsFolder();
        gConfig.SetFolder(ConfigFolder::Options, (std::string(VARONDA_DEMO_DIR) + "/OPTIONS").c_str());
        gAppGizmoMan = new AppGizmoMan();
        Options_OSC_Reader reader;
        const int read = reader.Load(gAppGizmoMan);
        gConfig.SetFolder(ConfigFolder::Options, options.c_str());
        ASSERT_EQ(read, 0);
        gAppGizmoMan->MarkLoaded();
        ASSERT_NE(gAppGizmoMan->FindPage("LOADING"), nullptr);
    }

    static std::vector<float>& Reports() {
        static std::vector<float> reports;
        return reports;
    }

    DemoGameScope game_{1};
    const TempDir& dir_ = game_.Dir();
    DirtyRectPoolScope pool_;
    void (*programLoadingPage_)(float) = nullptr;
    bool entered_ = false;
    bool started_ = false;
};

TEST_F(VidManSessionTest, TheTrackLoadsBehindItsLoadingScreenUpToTheLastStep) {
    Start();
    const std::vector<float>& reports = Reports();
    ASSERT_GT(reports.size(), 3u);
    // The scene's reports up to 100, then 101 and the cars' up to the last step, never back.
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i], reports[i - 1]) << i;
    }
    const float steps = static_cast<float>(LoadingScreen::StepCount(gDynMan.vehicleCount));
    EXPECT_EQ(reports.back(), steps);
    EXPECT_NE(std::find(reports.begin(), reports.end(), LoadingScreen::kSceneDone), reports.end());
    // Every car wears its team's skin.
    const std::vector<std::string> liveries = FieldLiveries();
    ASSERT_FALSE(liveries.empty());
    for (const std::string& livery : liveries) {
        EXPECT_FALSE(livery.empty());
    }
    // The load is over: its pictures are freed, and the last picture shown is the second one (its sky).
    EXPECT_EQ(gVidMan.loading.trackPicture, nullptr);
    EXPECT_FALSE(gVidMan.loading.Page().Ready());
    int32_t width = 0;
    const std::vector<uint32_t> shown = ReadBackBuffer(&width);
    ASSERT_GT(width, 0);
    EXPECT_TRUE(Bluish(shown[static_cast<size_t>(width) * 4 + static_cast<size_t>(width) / 2]))
        << std::hex << shown[static_cast<size_t>(width) * 4 + static_cast<size_t>(width) / 2];
}

// The loading screen is drawn in the menus' BBUF, which the program lends: read back while the cars load,
// with the demo's menus (which have a loading page of their own) following the load as in the game, its
// top band holds the track picture's strip up to the bar's end and black after it, and the track picture
// stays below the band for the next frame to show.
TEST_F(VidManSessionTest, TheLoadingPageIsTheMenusBitmapWithItsBar) {
    struct Seen {
        bool borrowed = false;
        int32_t bar = LoadingScreen::kNoBar;
        // Row 50 of the page, of the track picture and of the logo (empty when there is none), 0xRRGGBB.
        std::vector<uint32_t> band;
        std::vector<uint32_t> picture;
        std::vector<uint32_t> logo;
        // A row below the band and clear of the texts, of the page and of the track picture.
        std::vector<uint32_t> below;
        std::vector<uint32_t> pictureBelow;
    };
    static Seen seen;
    seen = Seen();
    static void (*program)(float) = nullptr;
    static constexpr int32_t kRow = 50;
    static constexpr int32_t kRowBelow = 300;
    ASSERT_EQ(gGame.Enter(), 0);
    entered_ = true;
    ASSERT_NE(gGizmoDraw.GetBBufTexture(), nullptr);
    ASSERT_EQ(gGame.Setup(), 0);
    LoadMenus();
    programLoadingPage_ = VidMan::links.drawLoadingPage;
    program = programLoadingPage_;
    VidMan::links.drawLoadingPage = [](float progress) {
        program(progress);
        const ScreenPage& page = gVidMan.loading.Page();
        if (progress < LoadingScreen::kSceneDone || !seen.band.empty() || !page.Ready()) {
            return;
        }
        seen.borrowed = page.Borrowed() && page.Target() == gGizmoDraw.GetBBufTexture();
        seen.bar = gVidMan.loading.lastBarEnd;
        const auto row = [](Texture* texture, int32_t y) {
            std::vector<uint32_t> out;
            if (texture == nullptr || texture->height <= y) {
                return out;
            }
            const auto* bits = static_cast<const uint8_t*>(
                gGfxDevice.LockSurface(texture, 0, Texture::kKindSystem | Texture::kFlagReadOnly));
            if (bits == nullptr) {
                return out;
            }
            for (int32_t x = 0; x < std::min(texture->width, LoadingScreen::kPageWidth); ++x) {
                uint32_t word = 0;
                std::memcpy(&word,
                            bits + static_cast<size_t>(y) * texture->pitch + 4 * static_cast<size_t>(x), 4);
                out.push_back(word & 0xFFFFFF);
            }
            gGfxDevice.UnlockSurface(texture, 0, Texture::kKindSystem);
            return out;
        };
        seen.band = row(page.Target(), kRow);
        seen.picture = row(gVidMan.loading.trackPicture, kRow);
        seen.logo = row(gVidMan.loading.logo, kRow);
        seen.below = row(page.Target(), kRowBelow);
        seen.pictureBelow = row(gVidMan.loading.trackPicture, kRowBelow);
    };
    ASSERT_EQ(gGame.Init(), 0);
    started_ = true;
    EXPECT_TRUE(seen.borrowed);
    ASSERT_EQ(seen.band.size(), static_cast<size_t>(LoadingScreen::kPageWidth));
    ASSERT_EQ(seen.picture.size(), static_cast<size_t>(LoadingScreen::kPageWidth))
        << "the demo's track picture";
    // 101 of the steps of this field's load: the bar ends past half the page.
    ASSERT_GT(seen.bar, LoadingScreen::kPageWidth / 2);
    ASSERT_LT(seen.bar, LoadingScreen::kPageWidth - 10);
    int logoPixels = 0;
    for (int32_t x = 0; x < seen.bar; ++x) {
        const auto i = static_cast<size_t>(x);
        // The logo's black is transparent.
        const bool logo = i < seen.logo.size() && seen.logo[i] != 0;
        logoPixels += logo ? 1 : 0;
        ASSERT_EQ(seen.band[i], logo ? seen.logo[i] : seen.picture[i])
            << x << " logo " << seen.logo.size() << " " << (i < seen.logo.size() ? seen.logo[i] : 7u);
    }
    EXPECT_LT(logoPixels, seen.bar / 2);
    for (int32_t x = seen.bar; x < LoadingScreen::kPageWidth; ++x) {
        ASSERT_EQ(seen.band[static_cast<size_t>(x)], 0u) << x;
    }
    ASSERT_EQ(seen.pictureBelow.size(), static_cast<size_t>(LoadingScreen::kPageWidth));
    EXPECT_EQ(seen.below, seen.pictureBelow) << "the menus' own loading page painted over the track picture";
    // Once the load is over the page is let go, and the bitmap stays the menus'.
    EXPECT_FALSE(gVidMan.loading.Page().Ready());
    EXPECT_NE(gGizmoDraw.GetBBufTexture(), nullptr);
}

TEST_F(VidManSessionTest, AHostileOrMissingLoadingPictureIsSkipped) {
    const fs::path circuit = fs::path(dir_.Path()) / "SeasonData/Circuits/Demo";
    std::ofstream(circuit / "Demo_LOD.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0garbage", 11);
    fs::remove(circuit / "Demo_LOD_2.jpg");
    std::ofstream(circuit / "logo_LOD.bmp", std::ios::binary) << "BM\x10\x00";
    Start();
    EXPECT_EQ(Reports().back(), static_cast<float>(LoadingScreen::StepCount(gDynMan.vehicleCount)));
    EXPECT_EQ(gVidMan.loading.trackPicture, nullptr);
    EXPECT_EQ(gVidMan.loading.logo, nullptr);
}

// Headless (the race benchmark, a host without a window) no frame shows the page: the load reports every
// step as ever, but no picture is read and nothing is drawn for it, and the cars' skins are not loaded.
TEST_F(VidManSessionTest, AHeadlessLoadDrawsNoLoadingPage) {
    struct Headless {
        Headless() { gSession.headless = true; }
        ~Headless() { gSession.headless = false; }
    } headless;
    static bool drawn;
    drawn = false;
    ASSERT_EQ(gGame.Enter(), 0);
    entered_ = true;
    ASSERT_EQ(gGame.Setup(), 0);
    programLoadingPage_ = VidMan::links.drawLoadingPage;
    VidMan::links.drawLoadingPage = [](float progress) {
        Reports().push_back(progress);
        drawn = drawn || gVidMan.loading.Page().Ready() || gVidMan.loading.trackPicture != nullptr ||
                gVidMan.loading.logo != nullptr || gVidMan.loading.lastBarEnd != LoadingScreen::kNoBar;
    };
    ASSERT_EQ(gGame.Init(), 0);
    started_ = true;
    ASSERT_GT(Reports().size(), 3u);
    EXPECT_EQ(Reports().back(), static_cast<float>(LoadingScreen::StepCount(gDynMan.vehicleCount)));
    EXPECT_NE(std::find(Reports().begin(), Reports().end(), LoadingScreen::kSceneDone), Reports().end());
    EXPECT_FALSE(drawn);
    // Nothing draws the scene, so it is loaded without a device; the field still loads and every car is
    // on the collision world's list, which steps it.
    const Scene* scene = gVidMan.scene;
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(scene->settings & Scene::kSettingNoDevice, 0u);
    EXPECT_FALSE(gSession.Refused()) << gSession.refusal;
    int occupied = 0;
    for (int i = 0; i < std::min(gDynMan.vehicleCount, DynMan::kSlotCount); ++i) {
        occupied += gDynMan.slotList[i]->IsOccupied() ? 1 : 0;
    }
    EXPECT_GT(occupied, 0);
    EXPECT_GE(gLooseObjectMan.ActiveCount(), occupied);
    const std::vector<std::string> liveries = FieldLiveries();
    ASSERT_FALSE(liveries.empty());
    for (const std::string& livery : liveries) {
        EXPECT_TRUE(livery.empty()) << livery;
    }
}

// A session's frame is shown on the screen, a dedicated host's is not: it shows nothing, and each frame
// presented by the software renderer would take time from the session it hosts.
TEST_F(VidManSessionTest, ADedicatedHostPresentsNoFrame) {
    Start();
    const bool overlay = gSession.overlayShown;
    const int netMode = gSession.netMode;
    gSession.overlayShown = false;
    struct Case {
        int netMode;
        uint64_t presented;
    };
    for (const Case c : {Case{kNetOffline, 1}, Case{kNetDedicated, 0}, Case{kNetHost, 1}}) {
        gSession.netMode = c.netMode;
        const uint64_t before = platform::gfx::PresentedFrames();
        gVidMan.BeginFrame();
        gVidMan.EndFrame();
        gVidMan.Frame();
        EXPECT_EQ(platform::gfx::PresentedFrames() - before, c.presented) << "net mode " << c.netMode;
    }
    gSession.netMode = netMode;
    gSession.overlayShown = overlay;
}

TEST_F(VidManSessionTest, F12WritesAReadableScreenshotAndSaysSo) {
    Start();
    gPlayerFile.messageCenterDetail.value = 3;
    gMessageCenter.Clear();
    Keyboard& keyboard = gHWInput.keyboard;
    keyboard.eventCount = 2;
    keyboard.keyEvents[0] = Render::kScreenshotKey;
    keyboard.keyEvents[1] = Render::kScreenshotKey | Keyboard::kShift;
    gVidMan.BeginFrame();
    gRender.Frame();
    gVidMan.EndFrame();
    keyboard.eventCount = 0;
    // One screenshot (Shift+F12 is another key), with its 54 header bytes and the rows of the screen.
    const std::string folder = gConfig.PerUserFolder();
    fs::path shot;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(dir_.Path(), fs::directory_options::skip_permission_denied)) {
        if (entry.path().filename().string().rfind("GRAB_", 0) == 0) {
            EXPECT_TRUE(shot.empty()) << "a second screenshot " << entry.path();
            shot = entry.path();
        }
    }
    ASSERT_FALSE(shot.empty());
    const std::string bytes = ReadFile(shot);
    ASSERT_GE(bytes.size(), static_cast<size_t>(kScreenshotHeaderSize));
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kScreenshotHeaderSize) +
                                static_cast<size_t>(ScreenshotRowSize(gVidMan.displayWidth)) *
                                    static_cast<size_t>(gVidMan.displayHeight));
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "Screen Saved");
}

// A movie's sound goes to the output the program's link gives, all of its track while its pictures play;
// a movie cut inside its header is refused before any sound; the link is left as the program filled it.
TEST_F(VidManSessionTest, AMoviesSoundGoesThroughTheMovieSoundLink) {
    Start();
    struct Heard {
        int channels = 0;
        int64_t frames = 0;
        double energy = 0.0;
    };
    static Heard heard;
    heard = Heard();
    static platform::movie::SoundOutput output;
    output = platform::movie::SoundOutput();
    output.rate = 22050;
    output.open = [](void*) -> void* {
        ++heard.channels;
        return &heard;
    };
    output.write = [](void*, void*, const float* frames, int32_t count) {
        heard.frames += count;
        for (int32_t i = 0; i < 2 * count; ++i) {
            heard.energy += static_cast<double>(frames[i]) * frames[i];
        }
        return count;
    };
    output.close = [](void*, void*) {};
    // The program's link comes back whatever happens below.
    struct Restore {
        void* (*program)() = VidMan::links.movieSoundDriver;
        ~Restore() { VidMan::links.movieSoundDriver = program; }
    } restore;
    ASSERT_NE(restore.program, nullptr);
    VidMan::links.movieSoundDriver = [] { return static_cast<void*>(&output); };

    const std::string movie = dir_.File("SOUND.BIK");
    platform::movie::WriterFormat format;
    format.width = 16;
    format.height = 16;
    format.framesPerSecond = 25;
    format.soundChannels = 1;
    format.soundRate = 11025;
    std::vector<uint32_t> pixels(static_cast<size_t>(16 * 16 * 10), 0xFF0000FF);
    std::vector<int16_t> sound(11025 * 10 / 25, 8000);
    std::string error;
    ASSERT_TRUE(platform::movie::WriteMovie(movie.c_str(), format, pixels, &error, sound)) << error;
    EXPECT_EQ(gVidMan.PlayMovie(movie.c_str(), 0), 0);
    EXPECT_EQ(heard.channels, 1);
    // 0.4 s of the track at the output's rate, a constant 8000 / 32768 on both sides.
    EXPECT_NEAR(static_cast<double>(heard.frames), 0.4 * 22050, 16.0);
    EXPECT_NEAR(heard.energy / (2.0 * static_cast<double>(heard.frames)), (8000.0 / 32768) * (8000.0 / 32768),
                0.01);

    heard = Heard();
    std::ifstream in(movie, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir_.File("CUT.BIK"), std::ios::binary) << bytes.substr(0, 48);
    EXPECT_EQ(gVidMan.PlayMovie(dir_.File("CUT.BIK").c_str(), 0), 1);
    EXPECT_EQ(heard.frames, 0);
}

TEST_F(VidManSessionTest, MoviesAndPicturesPlayToTheirEndOrAreRefused) {
    Start();
    const std::string movie = dir_.File("CLIP.BIK");
    platform::movie::WriterFormat format;
    format.width = 32;
    format.height = 16;
    format.framesPerSecond = 25;
    std::vector<uint32_t> pixels(static_cast<size_t>(32 * 16 * 5), 0xFF00FF00);
    std::string error;
    ASSERT_TRUE(platform::movie::WriteMovie(movie.c_str(), format, pixels, &error)) << error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gVidMan.PlayMovie(movie.c_str(), 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
        << "five frames at 25 a second";
    int32_t width = 0;
    const std::vector<uint32_t> shown = ReadBackBuffer(&width);
    const size_t middle = shown.size() / 2 + static_cast<size_t>(width) / 2;
    EXPECT_EQ(shown[middle], 0x00FF00u) << std::hex << shown[middle];

    // The demo's short intro as its tool writes it (50 frames, 2 s): played whole it ends on its last
    // picture, the band across the screen's middle; a key pressed as it starts skips it at its first picture.
    const std::string intro = dir_.File(tools::IntroMovieName(1));
    ASSERT_TRUE(tools::WriteFileBytes(intro, tools::BuildIntroMovie(1)));
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
                12) {
                return false;
            }
        }
        return true;
    };
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(gVidMan.PlayMovie(intro.c_str(), 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1900));
    const std::vector<uint32_t> screen = ReadBackBuffer(&width);
    const size_t rows = screen.size() / static_cast<size_t>(width);
    const uint32_t bandRight =
        screen[rows / 2 * static_cast<size_t>(width) + static_cast<size_t>(width) * 3 / 4];
    EXPECT_TRUE(near(bandRight, tools::IntroMovieBandColour(1))) << std::hex << bandRight;
    // The key is held while the movie starts (the keyboard reads its state), let go after.
    ASSERT_TRUE(platform::input::PostKeyEvent(kScanSpace, true));
    begin = std::chrono::steady_clock::now();
    EXPECT_EQ(gVidMan.PlayMovie(intro.c_str(), 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500)) << "skipped";
    ASSERT_TRUE(platform::input::PostKeyEvent(kScanSpace, false));

    std::ofstream(dir_.File("BAD.BIK"), std::ios::binary) << "not a movie at all";
    EXPECT_EQ(gVidMan.PlayMovie(dir_.File("BAD.BIK").c_str(), 1), 1);
    EXPECT_EQ(gVidMan.PlayMovie("NOSUCH.BIK", 1), 1);

    tools::Image picture(64, 48, 0xFF0000FF);
    ASSERT_TRUE(
        tools::WriteFileBytes(dir_.File("STILL.BMP"), tools::EncodeBmp(picture, tools::BmpFormat::k24)));
    EXPECT_TRUE(gVidMan.ShowPicture("STILL.BMP", 0.0f, 1));
    EXPECT_FALSE(gVidMan.ShowPicture("NOSUCH.BMP", 0.0f, 1));
    std::ofstream(dir_.File("BROKEN.BMP"), std::ios::binary) << "BM broken";
    EXPECT_FALSE(gVidMan.ShowPicture("BROKEN.BMP", 0.0f, 1));
}

TEST_F(VidManSessionTest, AModeIndexOutsideTheListFallsBackToTheFirstMode) {
    gConfig.SetVideoMode(999);
    ASSERT_EQ(gGame.Enter(), 0);
    entered_ = true;
    EXPECT_EQ(gConfig.VideoMode(), 0);
    int width = 0;
    gVidMan.GetModeInfo(0, &width, nullptr, nullptr, nullptr);
    EXPECT_EQ(gVidMan.displayWidth, width);
    EXPECT_TRUE(gVidMan.HasDevice());
    gTraceLog.Close();
    EXPECT_NE(
        ReadFile(platform::NativePath("Log\\trace.txt")).find("VIDEOMODE 999 is not a mode of the adapter"),
        std::string::npos);
}

// A configuration that names no adapter (one the tool never wrote) sends a player's game to the tool, but
// a dedicated host or a game the computer drives ("noPlayer"), either of which may run on a server without a
// display, starts with the adapter it finds.
TEST_F(VidManSessionTest, AGameWithoutAPlayerStartsWithoutTheConfigurationTool) {
    gConfig.SetVideoGuid("");
    const struct {
        const char* name;
        int32_t netMode;
        int32_t noPlayer;
        bool starts;
    } cases[] = {{"a player's game", kNetOffline, 0, false},
                 {"a dedicated host", kNetDedicated, 0, true},
                 {"noPlayer", kNetClient, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSession.netMode = c.netMode;
        gPlayerFile.noLocalDriver = c.noPlayer;
        testing::internal::CaptureStderr();
        const int entered = gVidMan.Enter();
        const std::string said = testing::internal::GetCapturedStderr();
        gVidMan.Exit();
        EXPECT_EQ(entered, c.starts ? 0 : 1) << said;
        EXPECT_EQ(said.find("configuration tool") == std::string::npos, c.starts) << said;
    }
    gSession.netMode = kNetOffline;
    gPlayerFile.noLocalDriver = 0;
}

TEST_F(VidManSessionTest, ADeviceThatCannotBeOpenedIsAFailure) {
    ASSERT_EQ(gGame.Enter(), 0);
    entered_ = true;
    // A mode no adapter can open.
    gVidMan.displayWidth = 100000;
    gVidMan.displayHeight = 100000;
    EXPECT_EQ(gVidMan.CreateDevice(gVidMan.modeIndex), 1);
    gTraceLog.Close();
    EXPECT_NE(ReadFile(platform::NativePath("Log\\trace.txt")).find("DRAV error : "), std::string::npos);
}

// The configuration tool: a script beside a stand-in game program that writes its arguments to a file.
TEST(VidManHandOverTest, TheToolBesideTheGameIsStartedWithTheGamesPathOrTheGameSaysItIsMissing) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    const fs::path bin = fs::path(dir.Path()) / "my games" / "bin";
    fs::create_directories(bin);
    const fs::path game = bin / "varonda";
    std::ofstream(game) << "";
    gConfig.SetDefaults();
    const std::string ini = dir.File("RuvoGT.ini");

    // No tool beside the game (nor in a sibling tool folder): the configuration is still written.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gVidMan.HandOverToConfigTool("ABC", game.string()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("found \"ABC\""), std::string::npos) << said;
    EXPECT_NE(said.find("vizcal is not beside the game"), std::string::npos) << said;
    // Nothing takes over from the game: its start is refused, which ends the program failing.
    EXPECT_NE(std::string(gSession.refusal).find("vizcal is not beside the game"), std::string::npos);
    gSession.ClearRefusal();
    EXPECT_TRUE(fs::exists(ini));
    // The file to edit is named as the file system has it, not in the configuration's own spelling.
    {
        fs::create_directories(dir.File("PlayerData"));
        gConfig.ParseCommandLine("config=PLAYERDATA\\Game.ini");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gVidMan.HandOverToConfigTool("ABC", game.string()));
        const std::string named = testing::internal::GetCapturedStderr();
        EXPECT_NE(named.find("in PlayerData/Game.ini"), std::string::npos) << named;
        gSession.ClearRefusal();
        gSession.raceMenuRequest = 0;
        gConfig.SetDefaults();
    }

    const fs::path args = fs::path(dir.Path()) / "args.txt";
    for (const fs::path& tool : {bin / "vizcal", bin.parent_path() / "vizcal" / "vizcal"}) {
        fs::remove(bin / "vizcal");
        fs::remove_all(bin.parent_path() / "vizcal");
        fs::remove(args);
        fs::create_directories(tool.parent_path());
        std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << args.string()
                            << ".tmp\"\nmv \"" << args.string() << ".tmp\" \"" << args.string() << "\"\n";
        fs::permissions(tool, fs::perms::owner_all);
        EXPECT_FALSE(VidMan::FindConfigTool(game.string()).empty()) << tool;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(gVidMan.HandOverToConfigTool("ABC", game.string()));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(gSession.Refused()) << "the tool takes over: the game ends without a failure";
        for (int i = 0; i < 200 && !fs::exists(args); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One argument, the game's own path, blanks and all.
        EXPECT_EQ(ReadFile(args), game.string() + "\n") << tool;
    }
    gConfig.SetDefaults();
}

} // namespace
