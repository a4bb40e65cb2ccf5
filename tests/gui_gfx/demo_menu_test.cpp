#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/view.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/button_gizmo.h"
#include "gui/championship_gizmos.h"
#include "gui/gizmo_layer.h"
#include "gui/media_gizmo.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/osc_reader.h"
#include "gui/select_box.h"
#include "gui/weekend_flow.h"
#include "lib/images.h"
#include "lib/menu_content.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

std::vector<std::string>& EndTexts() {
    static std::vector<std::string> texts;
    return texts;
}

// The demo content's screen script read by the game's manager from the demo options folder, drawn for real.
class DemoMenuTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        options_.emplace(FolderTexts{{ConfigFolder::Options, DemoFolder("OPTIONS")}});
        savedEnd_ = Options_OSC_Reader::EndProgram;
        EndTexts().clear();
        Options_OSC_Reader::EndProgram = [](GizmoMan*, const char* text) { EndTexts().emplace_back(text); };
        app_ = std::make_unique<AppGizmoMan>();
    }
    void TearDown() override {
        app_.reset();
        Options_OSC_Reader::EndProgram = savedEnd_;
        options_.reset();
        ResetMouse();
        GuiDrawTest::TearDown();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<ConfigFoldersScope> options_;
    Options_OSC_Reader::EndProgramHook savedEnd_ = nullptr;
};

TEST_F(DemoMenuTest, TheDemoScriptLoadsWithoutErrorsAndDrawsTheMainMenu) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    EXPECT_FALSE(reader.Stopped());
    EXPECT_TRUE(EndTexts().empty()) << EndTexts().front();
    app_->MarkLoaded();
    app_->RefreshAll();

    const AttributeSet* set = app_->attributeSets.Find("MENUBUTTON");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->frameCount, tools::kMenuButtonStates) << "every frame's picture loaded from MENUS.MAS";
    EXPECT_TRUE(app_->HasFont("MENUFONT"));
    EXPECT_TRUE(app_->HasFont("MENUFONTHI"));
    EXPECT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
    const GizmoPage* page = app_->FindPage("MAIN MENU");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->background, nullptr);
    EXPECT_EQ(page->left, 0) << "the 800 x 600 picture is centred";
    int entries = 0;
    const tools::MenuEntry* entry = tools::MenuMainEntries(&entries);
    EXPECT_EQ(page->gizmoCount, 1 + entries + 1 + 1 + 2)
        << "the title, the entries, Quit, the player's car, and the player's name and record";
    for (int i = 0; i < entries; ++i) {
        Gizmo* button = app_->FindGizmo(entry[i].caption);
        ASSERT_NE(dynamic_cast<ButtonGizmo*>(button), nullptr) << entry[i].caption;
        EXPECT_TRUE(button->HitTest(entry[i].x, entry[i].y)) << entry[i].caption;
    }
    for (const char* other : {"SELECTCIRCUITPAGE", "MONITORPAGE", "POST RACE MONITOR", "CHAMPIONSHIP MAIN",
                              "REPLAYS", "MPLOBBY", "OPTIONS", "CREDITS", "LOADING"}) {
        EXPECT_NE(app_->FindPage(other), nullptr) << other;
    }

    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    Gizmo* race = app_->FindGizmo("QUICK RACE");
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(At(drawn, race->left + 6, race->top + 6), 0x20304Au) << "the normal frame's fill";
    EXPECT_EQ(At(drawn, race->left, race->top), 0x6080B0u) << "its edge";
    int white = 0;
    for (int y = race->top; y < race->bottom; ++y) {
        for (int x = race->left; x < race->right; ++x) {
            white += At(drawn, x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20) << "the caption's glyphs in FONT1";
    int yellow = 0;
    for (int y = 70; y < 110; ++y) {
        for (int x = 200; x < 600; ++x) {
            yellow += At(drawn, x, y) == 0xFFD040 ? 1 : 0;
        }
    }
    EXPECT_GT(yellow, 20) << "the title";
    // What the player sees: the menu picture on the screen.
    const Picture screen = ReadBackBuffer();
    EXPECT_EQ(At(screen, race->left + 6, race->top + 6), 0x20304Au)
        << std::hex << At(screen, race->left + 6, race->top + 6);
    EXPECT_EQ(At(screen, 10, 130), 0xC02018u) << "the stripe under the title";
    // The README's picture of the main menu (scripts/screenshot).
    if (const char* path = std::getenv("VARONDA_README_MENU_SCREENSHOT")) {
        tools::Image image(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                image.At(x, y) = 0xFF000000u | At(screen, x, y);
            }
        }
        ASSERT_TRUE(tools::WriteFileBytes(path, tools::EncodePng(image)));
    }

    // A game mode's entry chooses the mode and opens the circuit page, whose Start goes to the session;
    // Quit on the main menu quits the front end.
    const int32_t savedMode = gPlayerFile.settingsType.value;
    gPlayerFile.settingsType.Set(1);
    gFrontEndState = kFrontEndFrameInProgress;
    app_->SimulateClick("QUICK RACE");
    EXPECT_EQ(gPlayerFile.settingsType.value, 2);
    EXPECT_STREQ(app_->GetCurrentPageName(), "SELECTCIRCUITPAGE");
    app_->SimulateClick("START");
    EXPECT_EQ(gFrontEndState, 1);
    app_->DoPage("MAIN MENU", GizmoMan::kTransitionNone);
    gFrontEndState = kFrontEndFrameInProgress;
    app_->SimulateClick("EXIT");
    EXPECT_EQ(gFrontEndState, kFrontEndQuitState);
    gFrontEndState = kFrontEndFrameInProgress;
    gPlayerFile.settingsType.Set(savedMode);
}

// The display modes the configuration tool offers: 16-bit 5-6-5 (and 5-5-5, which a display may give) and
// 32-bit. The font pages take the display's format while the menu picture is 32-bit in every mode; the
// main menu's title and every entry's caption are drawn all the same, the entries' frames keyed around them.
class DemoMenuDisplayModeTest : public DemoMenuTest, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        DemoMenuTest::SetUp();
        // The device reopened in the mode, as the game opens it.
        gGizmoDraw.Exit();
        Engine& engine = *gVidMan.engine.engine;
        engine.CloseDevice();
        ASSERT_EQ(gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, kWidth, kHeight, GetParam(),
                                          GfxDevice::kDeviceWindowed, 0),
                  kEngineOk)
            << gEngineError.text;
        gGfxDevice.screenFormatCode = GetParam();
        ASSERT_EQ(gGizmoDraw.Init(), 0) << gEngineError.text;
    }
};

TEST_P(DemoMenuDisplayModeTest, TheMainMenuShowsItsTitleAndCaptions) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    // A 16-bit page holds the glyphs' colours a few steps off.
    auto count = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                n += Near(At(drawn, x, y), colour, 8) ? 1 : 0;
            }
        }
        return n;
    };
    int entries = 0;
    const tools::MenuEntry* entry = tools::MenuMainEntries(&entries);
    ASSERT_GT(entries, 0);
    for (int i = 0; i < entries; ++i) {
        const Gizmo* button = app_->FindGizmo(entry[i].caption);
        ASSERT_NE(button, nullptr) << entry[i].caption;
        EXPECT_GT(count(button->left, button->top, button->right, button->bottom, 0xFFFFFF), 20)
            << entry[i].caption << ": the caption's glyphs";
        EXPECT_EQ(At(drawn, button->left + 6, button->top + 6), 0x20304Au)
            << entry[i].caption << ": the frame's fill beside the caption";
    }
    EXPECT_GT(count(200, 70, 600, 110, 0xFFD040), 20) << "the title, yellow";
    // On the screen, the caption of the first entry in the display's colours: near white.
    const Picture screen = ReadBackBuffer();
    const Gizmo* first = app_->FindGizmo(entry[0].caption);
    int light = 0;
    for (int32_t y = first->top; y < first->bottom; ++y) {
        for (int32_t x = first->left; x < first->right; ++x) {
            light += Near(At(screen, x, y), 0xFFFFFF, 8) ? 1 : 0;
        }
    }
    EXPECT_GT(light, 20) << "the caption on the screen";
}

INSTANTIATE_TEST_SUITE_P(DisplayModes, DemoMenuDisplayModeTest, testing::Values(8, 6, 5));

// A select box with the built-in font: rows, the thumb and scrolling.
// Every font the lists set as a row's font (the running order, the standings, the game list) loads from
// the demo's menu archive by the name the code gives it: a name over the engine's 15 characters never does.
// Drawn in its row of a list of the lists' font, a marked row keeps within it and does not cover the next.
TEST_F(DemoMenuTest, TheListsRowFontsLoadFromTheMenuArchive) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    std::vector<const char*> fonts;
    for (const char* font : RaceGridList::kRowFonts) {
        if (font != nullptr) {
            fonts.push_back(font);
        }
    }
    fonts.insert(fonts.end(), {StandingsList::kPlayerFont, StandingsList::kLeaderFont,
                               GameListBox::kClosedFont, GameListBox::kPasswordFont, GameListBox::kOpenFont});
    const auto lineHeight = [this](const char* font) {
        app_->SetCurrentFont(font);
        int width = 0;
        int height = 0;
        app_->MeasureText("Ttgjz", &width, &height, false);
        return height;
    };
    ASSERT_EQ(app_->HasFont("GRIDFONT.BMP") ? 0 : app_->LoadFont("GRIDFONT.BMP"), 0);
    const int rowHeight = lineHeight("GRIDFONT.BMP");
    ASSERT_GT(rowHeight, 0);
    for (const char* font : fonts) {
        const int loaded = app_->HasFont(font) ? 0 : app_->LoadFont(font);
        EXPECT_EQ(loaded, 0) << font;
        EXPECT_TRUE(app_->HasFont(font)) << font;
        EXPECT_LE(lineHeight(font), rowHeight) << font;
    }
}

TEST_F(DemoMenuTest, ASelectBoxScrollsItsRowsWithItsThumb) {
    WriteFont();
    ASSERT_EQ(man_->LoadFont("GUIFONT"), 0);
    tools::Image thumb(10, 20, 0xFFFF0000);
    WriteBmp("THUMB.BMP", thumb);
    auto* set = new AttributeSet(man_.get());
    set->SetName("LIST");
    set->SetFont(1, "GUIFONT");
    set->SetFont(2, "GUIFONT");
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(set->AddFrame(0, 20, 0, 10, "THUMB.BMP", false, true, nullptr), nullptr);
    }
    man_->attributeSets.Append(set);
    auto* layer = new GizmoLayer(false);
    man_->AddLayer(layer);
    auto* page = new GizmoPage();
    layer->AddPage(page);
    WriteBmp("BACK.BMP", tools::Image(kWidth, kHeight, 0xFF102030));
    page->background = man_->LoadSurface("BACK.BMP", true);
    auto* box = new SelectBoxGizmo();
    box->SetRect(100, 300, 100, 400);
    box->attributeSet = set;
    box->points.Append(280, 20);  // the scroll bar's column from x 380
    box->points.Append(300, 180); // its track from y 120 to 280
    man_->AttachToPage(box, layer, page);
    man_->ShowPage(page, GizmoMan::kTransitionNone);

    for (int i = 0; i < 3; ++i) {
        box->AddRow(("Row " + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, false);
    }
    box->Layout();
    ASSERT_GT(box->rowHeight, 0);
    EXPECT_GT(box->visibleRows, 3);
    EXPECT_EQ(box->lastFirstRow, 0) << "three rows with room for more: no scrolling";
    EXPECT_EQ(box->trackLength, 180 - 20 - 20);

    for (int i = 3; i < 40; ++i) {
        box->AddRow(("Row " + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, false);
    }
    box->Layout();
    EXPECT_EQ(box->lastFirstRow, 40 - box->visibleRows);
    box->ScrollDown();
    EXPECT_EQ(box->firstRow, 1);
    EXPECT_EQ(box->thumbPosition, static_cast<int>(1.0f / static_cast<float>(box->lastFirstRow) *
                                                       static_cast<float>(box->trackLength) +
                                                   0.5f));
    box->PageDown();
    EXPECT_EQ(box->firstRow, 1 + box->visibleRows);
    box->Select(40, true);
    EXPECT_EQ(box->firstRow, box->lastFirstRow) << "the last row scrolled into view";
    EXPECT_EQ(box->thumbPosition, box->trackLength);

    // Clicks: on the track above the thumb pages up; a row selects and writes the box's symbol.
    box->variable.Assign("PICKED");
    auto point = [this](int x, int y) {
        gHWInput.mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
        gHWInput.mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
        man_->ReadPointer();
    };
    const int before = box->firstRow;
    point(390, 130);
    box->OnClick();
    EXPECT_EQ(box->firstRow, before - box->visibleRows);
    box->OnRelease();
    point(390, 110);
    box->OnClick();
    EXPECT_EQ(box->state, 1) << "the up button";
    EXPECT_EQ(box->firstRow, before - box->visibleRows - 1);
    box->OnRelease();
    point(200, box->top + box->topMargin + box->rowHeight / 2);
    box->OnClick();
    EXPECT_EQ(box->GetSelectedIndex(), box->firstRow);
    EXPECT_STREQ(man_->symbols.GetValue("PICKED"), box->GetSelectedText());

    man_->SetFullRedraw(true);
    ASSERT_EQ(man_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    EXPECT_EQ(At(drawn, 385, 120 + box->thumbPosition + 5), 0xFF0000u) << "the thumb on the track";
}

// A 3D gizmo renders its scene through the scene's first view into its own rectangle of the screen, after the
// menu picture; around it the menu picture shows.
TEST_F(DemoMenuTest, A3DGizmoRendersItsSceneInsideItsRectangle) {
    ScopedCurrentDir cwd(dir_.Path());
    WriteBmp("BACK.BMP", tools::Image(kWidth, kHeight, 0xFF102030));
    dir_.Write("view.scn", "VIEW=Main\n{\npos=(0,10,0) dir=(0,-1,0.01)\nclear=TRUE color=(51,102,204)\n}\n");
    auto* layer = new GizmoLayer(false);
    man_->AddLayer(layer);
    auto* page = new GizmoPage();
    layer->AddPage(page);
    page->background = man_->LoadSurface("BACK.BMP", true);
    auto* object = new Object3DGizmo();
    object->SetRect(200, 400, 300, 600);
    man_->AttachToPage(object, layer, page);
    man_->ShowPage(page, GizmoMan::kTransitionNone);
    object->Refresh();

    object->caption2.Assign("view.scn");
    object->SyncWithData();
    ASSERT_NE(object->scene, nullptr) << gEngineError.text;
    ASSERT_NE(object->view, nullptr);
    EXPECT_EQ(object->view->flags & View::kFlagActive, 0u) << "the view shows nowhere else";
    man_->SetFullRedraw(true);
    ASSERT_EQ(man_->Draw(false), 0);
    const Picture screen = ReadBackBuffer();
    EXPECT_TRUE(Near(At(screen, 450, 300), 0x3366CC, 8)) << std::hex << At(screen, 450, 300);
    EXPECT_TRUE(Near(At(screen, 100, 100), 0x102030)) << std::hex << At(screen, 100, 100);
    EXPECT_TRUE(Near(At(screen, 450, 450), 0x102030)) << std::hex << At(screen, 450, 450);

    // The tick releases the scene and keeps its name, so the same file loads again only after a change.
    object->Tick();
    EXPECT_EQ(object->scene, nullptr);
    EXPECT_STREQ(object->sceneName.Text(), "view.scn");
}

} // namespace
} // namespace guigfx
