#include <gtest/gtest.h>

#include <cstdio>

#include "engine/scene.h"
#include "engine/view.h"
#include "gui/gizmo_layer.h"
#include "gui/replay_display.h"
#include "gui_fixture.h"
#include "lib/menu_content_replays.h"
#include "replay/replay.h"

namespace guigfx {
namespace {

constexpr uint32_t kPage = 0x102030;
constexpr uint32_t kTrack = 0xC82828; // the main view's clear colour: what its render leaves in the box

// The viewer page's replay picture in its demo rectangle, over a scene with a main view (the session's track
// stands in), drawn for real.
class ReplayDisplayTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        WriteBmp("BACK.BMP", tools::Image(kWidth, kHeight, 0xFF000000u | kPage));
        auto* layer = new GizmoLayer(false);
        man_->AddLayer(layer);
        auto* page = new GizmoPage();
        layer->AddPage(page);
        page->background = man_->LoadSurface("BACK.BMP", true);
        const auto box = tools::ReplayPage().display;
        display_ = new ReplayDisplayGizmo();
        display_->SetRect(box.top, box.top + box.height, box.left, box.left + box.width);
        man_->AttachToPage(display_, layer, page);
        man_->ShowPage(page, GizmoMan::kTransitionNone);

        Engine& engine = *gVidMan.engine.engine;
        ASSERT_EQ(engine.CreateScene(&scene_), kEngineOk);
        ASSERT_EQ(scene_->CreateView(&view_, "MAINVIEW"), kEngineOk);
        view_->SetActive(1);
        view_->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, 0);
        view_->SetClipPlanes(1.0f, 1000.0f);
        view_->SetColor((kTrack >> 16) & 0xFF, (kTrack >> 8) & 0xFF, kTrack & 0xFF);
        scene_->AddView(view_);
        gVidMan.scene = scene_;
        gReplayController.state = ReplayController::kPlayback;
    }
    void TearDown() override {
        gReplayController.state = ReplayController::kOff;
        gVidMan.scene = nullptr;
        if (scene_ != nullptr) {
            gVidMan.engine.engine->DestroyScene(scene_);
        }
        GuiDrawTest::TearDown();
    }

    // One front-end frame: the gizmos synchronised, the menus drawn and presented with what goes over them.
    Picture Frame() {
        display_->SyncWithData();
        man_->SetFullRedraw(true);
        EXPECT_EQ(man_->Draw(false), 0);
        return ReadBackBuffer();
    }

    // How many pixels of the box and of a band round it show the track.
    void CountTrack(const Picture& picture, int& inside, int& around) const {
        const auto box = tools::ReplayPage().display;
        inside = 0;
        around = 0;
        for (int y = box.top - 10; y < box.top + box.height + 10; ++y) {
            for (int x = box.left - 10; x < box.left + box.width + 10; ++x) {
                const bool in =
                    x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height;
                if (Near(At(picture, x, y), kTrack, 8)) {
                    (in ? inside : around) += 1;
                }
            }
        }
    }

    ReplayDisplayGizmo* display_ = nullptr; // the page's
    Scene* scene_ = nullptr;
    View* view_ = nullptr;
};

// While a replay plays the track shows in the box and only there, each frame, and the main view keeps the
// whole screen for the session's own frames; without a replay, a main view or a scene the page shows through.
TEST_F(ReplayDisplayTest, TheReplayShowsInItsBoxOnlyWhileOnePlays) {
    const auto box = tools::ReplayPage().display;
    int inside = 0;
    int around = 0;
    CountTrack(Frame(), inside, around);
    EXPECT_EQ(inside, box.width * box.height);
    EXPECT_EQ(around, 0);
    EXPECT_EQ(display_->framesDrawn, 1);
    CountTrack(Frame(), inside, around);
    EXPECT_EQ(inside, box.width * box.height) << "every frame, not once";
    EXPECT_TRUE(Near(At(ReadBackBuffer(), 5, 5), kPage)) << "the page round the box";

    int32_t x = -1;
    int32_t y = -1;
    int32_t width = 0;
    int32_t height = 0;
    view_->GetViewport(&x, &y, &width, &height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    struct Case {
        const char* what;
        int replayState;
        const char* viewName;
        bool scene;
    };
    const Case cases[] = {
        {"no replay plays", ReplayController::kRecording, "MAINVIEW", true},
        {"the track has no main view", ReplayController::kPlayback, "OTHERVIEW", true},
        {"no track is loaded", ReplayController::kPlayback, "MAINVIEW", false},
    };
    for (const Case& c : cases) {
        gReplayController.state = c.replayState;
        std::snprintf(view_->name, sizeof view_->name, "%s", c.viewName);
        gVidMan.scene = c.scene ? scene_ : nullptr;
        const int before = display_->framesDrawn;
        CountTrack(Frame(), inside, around);
        EXPECT_EQ(inside + around, 0) << c.what;
        EXPECT_EQ(display_->framesDrawn, before) << c.what;
        std::snprintf(view_->name, sizeof view_->name, "MAINVIEW");
        gVidMan.scene = scene_;
    }
}

} // namespace
} // namespace guigfx
