/*
 * Measures the GUI's menu drawing and its screen script reader with Google Benchmark. Three
 * benchmarks share one page of gizmos, built on first use, and time frames of it: fully repainted,
 * with one gizmo changed, and untouched. Each lets the page settle first, then takes the
 * difference of a running draw counter to report gizmos drawn per frame. The fourth works apart
 * from that page: it writes a generated script to a scratch folder, points the options folder
 * there and times loading it into a new manager.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "game/hwinput.h"
#include "gui/app_gizmo_man.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/osc_reader.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/menu_content.h"
#include "presentation/vidman.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// 50 x 40 cells of 16 x 15 pixels: 2,000 gizmos over the whole menu screen.
constexpr int kColumns = 50;
constexpr int kRows = 40;
constexpr int kCellWidth = 16;
constexpr int kCellHeight = 15;
constexpr int kGizmos = kColumns * kRows;
// Every this many gizmos carries a two-letter caption in the built-in font.
constexpr int kCaptionEvery = 20;

// A gizmo whose contents are its caption, counting how often it drew.
class BenchGizmo : public Gizmo {
public:
    // The count goes up before the caption test, so a gizmo without a caption counts as drawn too,
    // although it returns 0 without drawing any text.
    int DrawContents(int& t, int& b, int& l, int& r) override {
        ++drawn;
        return caption1.Empty() ? 0 : DrawCaption(t, b, l, r);
    }
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override { return 0; }

    // One total for all gizmos, and it is never set back to zero. A benchmark therefore notes the
    // value before its loop and reports only the difference.
    static inline int64_t drawn = 0;
};

// Gives the base manager's callbacks empty answers. CreateGizmo can return null because the page
// makes its gizmos directly in Build and attaches them itself.
class BenchGizmoMan : public GizmoMan {
public:
    void SetPopupText(const char*) override {}
    const char* GetPopupText() override { return ""; }
    const char* GetScriptPath() override { return ""; }
    const char* GetDictionaryPath() override { return ""; }
    const char* GetArchivePath() override { return ""; }
    Gizmo* CreateGizmo(const char*) override { return nullptr; }
    Gizmo* GetUniqueGizmo(int) override { return nullptr; }
    void OnKeys(int, const uint16_t*, bool) override {}
    void SetupKeyRepeat() override {}
};

// The engine with an 800 x 600 device, the GUI's bitmaps, and one page: a background picture and 2,000
// picture gizmos with three state frames each, every twentieth with a caption.
class MenuPage {
public:
    // Any step that fails returns early and leaves ok_ false, which the benchmarks turn into a
    // skip. Only a Build that runs to its end sets it true.
    MenuPage() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/gui_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder_ = pattern;
        if (!WritePictures() || EngineHandle::Create(gVidMan.engine, 0, 0, 0, 0) != kEngineOk) {
            return;
        }
        Engine& engine = *gVidMan.engine.engine;
        // The count is tested first, so adapter 0 is asked for only when there is at least one.
        if (engine.GetCount() < 1 || gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, kWidth, kHeight,
                                                             8, GfxDevice::kDeviceWindowed, 0) != kEngineOk) {
            return;
        }
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        gGfxDevice.screenFormatCode = 8;
        // Build names its pictures without a folder, so the scratch folder must be on the search
        // path before Build runs.
        engine.AddSearchPath(folder_.c_str());
        if (gGizmoDraw.Init() != 0) {
            return;
        }
        gFrontEndState = kFrontEndFrameInProgress;
        man_ = std::make_unique<BenchGizmoMan>();
        ok_ = Build();
    }

    // Takes things down in the reverse of their construction: the manager with its page first,
    // then the drawing code, then the device and engine. The folder goes last, and the error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~MenuPage() {
        man_.reset();
        gGizmoDraw.Exit();
        if (gVidMan.engine.engine != nullptr) {
            gVidMan.engine.engine->RemoveSearchPath(folder_.c_str());
            gVidMan.engine.engine->CloseDevice();
            EngineHandle::Destroy(gVidMan.engine);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    MenuPage(const MenuPage&) = delete;
    MenuPage& operator=(const MenuPage&) = delete;

    bool ok() const { return ok_; }
    // The manager stays null when construction stopped early, so check ok() before calling this.
    GizmoMan& Manager() { return *man_; }
    // There is no range check: i must be from 0 to kGizmos - 1, and the page must have been built.
    Gizmo* At(int i) { return gizmos_[static_cast<size_t>(i)]; }

    // Frames until every repaint has aged out of the pool.
    void Settle() {
        // Five rounds outlast the four frames for which a changed area is repainted, so the next
        // frame starts with nothing pending.
        for (int i = 0; i < 5; ++i) {
            man_->Update();
            man_->Draw(false);
        }
    }

private:
    bool Write(const std::string& name, const tools::Image& image) const {
        return tools::WriteFileBytes(folder_ + "/" + name, tools::EncodeBmp(image, tools::BmpFormat::k24));
    }

    bool WritePictures() const {
        tools::Image back(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Packs alpha, red, green and blue from the top byte down; red grows to the right
                // and green downwards. At x = 400, y = 300 both are 127 (400 * 255 / 800 and 300 *
                // 255 / 600, rounded down), giving 0xFF7F7F60.
                back.At(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 255 / kWidth) << 16 |
                                static_cast<uint32_t>(y * 255 / kHeight) << 8 | 0x60u;
            }
        }
        tools::Image tiles(3 * kCellWidth, kCellHeight);
        const uint32_t colours[3] = {0xFF3050A0, 0xFF203070, 0xFFE0C040};
        for (int frame = 0; frame < 3; ++frame) {
            tiles.Fill(frame * kCellWidth, 0, kCellWidth, kCellHeight, colours[frame]);
            tiles.Fill(frame * kCellWidth + 2, 2, 4, 4, 0xFFFF00FF);
        }
        tools::Image font;
        // The chain stops at the first failure, and its order matters: BuildFontPage has to fill
        // the font image before the last Write saves it.
        return Write("BACK.BMP", back) && Write("TILES.BMP", tiles) &&
               tools::BuildFontPage(tools::BuiltInFontLayout(1), tools::BuiltInFontGlyphs(1, 0xFFFFFFFF),
                                    font) &&
               Write("BENCHFONT.BMP", font);
    }

    bool Build() {
        auto* set = new AttributeSet(man_.get());
        set->SetName("TILES");
        man_->attributeSets.Append(set);
        for (int frame = 0; frame < 3; ++frame) {
            // The three frames lie side by side in one picture, given as top, bottom, left and
            // right: frame 1 spans x from 16 to 32 over the full height of 15.
            if (set->AddFrame(0, kCellHeight, frame * kCellWidth, (frame + 1) * kCellWidth, "TILES.BMP",
                              false, false, nullptr) == nullptr) {
                return false;
            }
        }
        if (man_->LoadFont("BENCHFONT") != 0) {
            return false;
        }
        set->SetFont(1, "BENCHFONT");
        set->SetFont(2, "BENCHFONT");
        auto* layer = new GizmoLayer(false);
        layer->SetName("BASE");
        man_->AddLayer(layer);
        auto* page = new GizmoPage();
        page->SetName("BENCH");
        layer->AddPage(page);
        page->background = man_->LoadSurface("BACK.BMP", false);
        if (page->background == nullptr) {
            return false;
        }
        for (int i = 0; i < kGizmos; ++i) {
            auto* gizmo = new BenchGizmo();
            // Cells fill row by row. Gizmo 137 is in column 37 of row 2, so x = 592 and y = 30,
            // and its rectangle runs from 30 to 45 down and from 592 to 608 across.
            const int x = (i % kColumns) * kCellWidth;
            const int y = (i / kColumns) * kCellHeight;
            gizmo->SetRect(y, y + kCellHeight, x, x + kCellWidth);
            gizmo->attributeSet = set;
            if (i % kCaptionEvery == 0) {
                // Holds a letter, a digit and the terminator. Gizmo 540 is caption 27: 27 % 26 = 1
                // gives B and 27 % 10 = 7 gives "B7". Letter and digit together repeat only after
                // 130 captions, so the 100 on the page all differ.
                char caption[4];
                std::snprintf(caption, sizeof caption, "%c%d", 'A' + i / kCaptionEvery % 26,
                              i / kCaptionEvery % 10);
                gizmo->caption1.Assign(caption);
            }
            man_->AttachToPage(gizmo, layer, page);
            // Kept in creation order so that At(i) is the gizmo of cell i. These are plain
            // pointers and the vector does not delete what they point to.
            gizmos_.push_back(gizmo);
        }
        man_->ShowPage(page, GizmoMan::kTransitionNone);
        return true;
    }

    std::string folder_;
    std::unique_ptr<BenchGizmoMan> man_;
    std::vector<Gizmo*> gizmos_;
    bool ok_ = false;
};

// Built at the first call and kept until the program exits, so the page benchmarks share one
// device and a failed setup is not tried again. A run filtered to the script benchmark never
// builds it.
MenuPage& Page() {
    static MenuPage page;
    return page;
}

// Call this after the timing loop, when iterations() is the number of frames run. If 10 frames
// drew 20,000 gizmos, the counter shows 2,000.
void ReportDrawn(benchmark::State& state, int64_t before) {
    state.counters["gizmos_drawn_per_frame"] = benchmark::Counter(
        static_cast<double>(BenchGizmo::drawn - before) / static_cast<double>(state.iterations()));
}

// The whole page painted: the background, 2,000 gizmos and the upload of the whole menu picture.
void BM_GuiFullPage(benchmark::State& state) {
    MenuPage& page = Page();
    if (!page.ok()) {
        state.SkipWithError("no display device or pictures");
        return;
    }
    GizmoMan& man = page.Manager();
    page.Settle();
    // Read after Settle, so that the draws of the settling frames stay out of the average.
    const int64_t before = BenchGizmo::drawn;
    for (auto _ : state) {
        man.SetFullRedraw(true);
        man.Update();
        man.Draw(false);
    }
    ReportDrawn(state, before);
    page.Settle();
}
BENCHMARK(BM_GuiFullPage)->Unit(benchmark::kMillisecond);

// One gizmo changes its state each frame; only the changed areas (each repainted for four frames as the
// pool ages it) are drawn and uploaded.
void BM_GuiRedrawAfterOneChange(benchmark::State& state) {
    MenuPage& page = Page();
    if (!page.ok()) {
        state.SkipWithError("no display device or pictures");
        return;
    }
    GizmoMan& man = page.Manager();
    page.Settle();
    const int64_t before = BenchGizmo::drawn;
    int next = 0;
    for (auto _ : state) {
        man.Update();
        Gizmo* gizmo = page.At(next);
        gizmo->SetState(gizmo->GetState() == Gizmo::kStateNormal ? Gizmo::kStateHighlighted
                                                                 : Gizmo::kStateNormal);
        // 37 and 2,000 have no common factor, so the walk reaches each gizmo once before it
        // repeats: 0, 37, 74 and so on to 1998, then 35. The first pass highlights them and the
        // second sets them back to normal, so every frame has a real change.
        next = (next + 37) % kGizmos;
        man.Draw(false);
    }
    ReportDrawn(state, before);
    page.Settle();
}
BENCHMARK(BM_GuiRedrawAfterOneChange)->Unit(benchmark::kMicrosecond);

// A frame with nothing changed: every gizmo asks the pool whether it must draw, and the picture is shown.
void BM_GuiIdleFrame(benchmark::State& state) {
    MenuPage& page = Page();
    if (!page.ok()) {
        state.SkipWithError("no display device or pictures");
        return;
    }
    GizmoMan& man = page.Manager();
    page.Settle();
    const int64_t before = BenchGizmo::drawn;
    for (auto _ : state) {
        man.Update();
        man.Draw(false);
    }
    ReportDrawn(state, before);
}
BENCHMARK(BM_GuiIdleFrame)->Unit(benchmark::kMicrosecond);

// Reading a screen script of 2,000 gizmos (40 layers of one page, each gizmo with its rectangle, attribute
// set, captions, variable and two actions) into the game's manager; the manager's teardown is not timed.
void BM_GuiReadScript(benchmark::State& state) {
    constexpr int kScriptGizmos = 2000;
    char pattern[] = "/tmp/gui_bench_osc_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = pattern;
    const std::string script = tools::BuildLargeMenuScript(kScriptGizmos);
    if (std::FILE* file = std::fopen((folder + "/zorv2k2.osc").c_str(), "wb"); file != nullptr) {
        std::fwrite(script.data(), 1, script.size(), file);
        std::fclose(file);
    }
    // The folder setting is global, so a copy is taken here and put back after the loop; otherwise
    // later code would look for its options in a deleted folder.
    const std::string savedOptions = gConfig.OptionsFolder();
    gConfig.SetFolder(ConfigFolder::Options, folder.c_str());
    int64_t gizmos = 0;
    for (auto _ : state) {
        auto manager = std::make_unique<AppGizmoMan>();
        Options_OSC_Reader reader;
        reader.Load(manager.get());
        // The clock stands still while the gizmos are counted and the manager is destroyed. The
        // explicit reset has to come before ResumeTiming, because left to the end of the round the
        // destructor would run on the clock. Constructing the manager is part of the timed work.
        state.PauseTiming();
        GizmoIterator it(*manager);
        int read = 0;
        for (Gizmo* g = it.Next(); g != nullptr; g = it.Next()) {
            ++read;
        }
        if (read != kScriptGizmos) {
            state.SkipWithError("the script did not read whole");
        }
        gizmos += read;
        manager.reset();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the measured time: 200,000 gizmos in half a second show as
    // 400,000 per second.
    state.counters["gizmos/s"] = benchmark::Counter(static_cast<double>(gizmos), benchmark::Counter::kIsRate);
    state.counters["script bytes"] = static_cast<double>(script.size());
    gConfig.SetFolder(ConfigFolder::Options, savedOptions.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_GuiReadScript)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The page is drawn headless: SDL's offscreen driver and Mesa's software renderer, unless the
    // environment names another driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Initialize removes the flags it knows from argv, so whatever is left over is a mistake on
    // the command line and ends the run with status 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
