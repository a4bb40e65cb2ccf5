#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/replay_gizmos.h"
#include "lib/menu_content_controls.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

// The demo's menus read by the game's manager from the demo options folder, walked with the pointer and
// drawn for real; the sound entries of the profile are put back after each test.
class SoundPagesTest : public DemoProfileMenusTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoProfileMenusTest::SetUp());
        saved_.musicVolume.value = gPlayerFile.musicVolume.value;
        saved_.engineVolume.value = gPlayerFile.engineVolume.value;
        saved_.maximumEffects.value = gPlayerFile.maximumEffects.value;
    }
    void TearDown() override {
        gPlayerFile.musicVolume.value = saved_.musicVolume.value;
        gPlayerFile.engineVolume.value = saved_.engineVolume.value;
        gPlayerFile.maximumEffects.value = saved_.maximumEffects.value;
        DemoProfileMenusTest::TearDown();
    }

    Picture DrawPage() {
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadBackBuffer();
    }
    // One frame of the manager with the pointer at (x, y) and the left button as given, then its draw.
    Picture Frame(int x, int y, bool down) {
        SetPointer(x, y, down);
        app_->Update();
        return DrawPage();
    }
    Picture Click(int x, int y) {
        Frame(x, y, true);
        return Frame(x, y, false);
    }
    Picture ClickGizmo(const char* name) {
        Gizmo* gizmo = app_->FindGizmo(name);
        EXPECT_NE(gizmo, nullptr) << name;
        return gizmo != nullptr ? Click((gizmo->left + gizmo->right) / 2, (gizmo->top + gizmo->bottom) / 2)
                                : Picture{};
    }

    PlayerFile saved_;
};

// The options menu offers the sound page in its column, clear of the other entries and of Back; there the
// volumes are sliders that a click sets, the channels a spin box, and Back leads to the options again.
TEST_F(SoundPagesTest, TheOptionsMenuLeadsToASoundPageWhereTheVolumesAreSet) {
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    app_->SetFullRedraw(true);
    DrawPage();
    const char* entries[] = {
        "OPTIONS PROFILES", "OPTIONS Game",  "OPTIONS Display",  "OPTIONS Difficulty",
        "OPTIONS Rules",    "OPTIONS Sound", "OPTIONS Controls", "OPTIONS Control Settings",
        "OPTIONS BACK"};
    for (size_t i = 1; i < std::size(entries); ++i) {
        const Gizmo* above = app_->FindGizmo(entries[i - 1]);
        const Gizmo* below = app_->FindGizmo(entries[i]);
        ASSERT_NE(above, nullptr) << entries[i - 1];
        ASSERT_NE(below, nullptr) << entries[i];
        EXPECT_LT(above->bottom, below->top) << entries[i - 1] << " over " << entries[i];
    }
    ClickGizmo("OPTIONS Sound");
    ASSERT_STREQ(app_->GetCurrentPageName(), "SOUND OPTIONS");

    const tools::SoundPagePoints points = tools::SoundPage();
    ASSERT_EQ(points.volumeCount, 4);
    for (int row = 0; row < points.volumeCount; ++row) {
        EXPECT_NE(dynamic_cast<VolumeSlider*>(app_->FindGizmo(tools::SoundRowName(row).c_str())), nullptr)
            << tools::SoundRowName(row);
    }
    auto* music = dynamic_cast<VolumeSlider*>(app_->FindGizmo("SOUND OPTIONS Music"));
    ASSERT_NE(music, nullptr);
    gPlayerFile.musicVolume.value = 1.0f;
    const int y = (music->top + music->bottom) / 2;
    const int at25 = music->GetInnerLeft() + music->TrackWidth() / 4;
    Click(at25, y);
    EXPECT_NEAR(gPlayerFile.musicVolume.value, 0.25f, 0.02f) << "a click a quarter along the track";
    EXPECT_EQ(std::string(music->caption2.Text()), "25%");

    auto* channels = dynamic_cast<SoundChannelsSpinBox*>(app_->FindGizmo("SOUND OPTIONS Channels"));
    ASSERT_NE(channels, nullptr);
    EXPECT_TRUE(channels->HitTest(points.channels.x, points.channels.y));
    gPlayerFile.maximumEffects.value = 16;
    channels->Refresh();
    Click(channels->right - 20, points.channels.y);
    EXPECT_GT(gPlayerFile.maximumEffects.value, 16) << "a click on the value: more channels";

    Click(points.backButton.x, points.backButton.y);
    EXPECT_STREQ(app_->GetCurrentPageName(), "OPTIONS");
}

// Knob pixels (the knob's colour) in a band of rows across a gizmo, from x0 to x1.
int KnobPixels(const Picture& picture, const Gizmo& gizmo, int x0, int x1) {
    int count = 0;
    for (int y = gizmo.top; y < gizmo.bottom; ++y) {
        for (int x = x0; x < x1; ++x) {
            count += At(picture, x, y) == 0xFFD040u ? 1 : 0;
        }
    }
    return count;
}

// The sound page's value text keeps a clear gap right of the knob wherever the knob stands, at the track's
// right end ("100%", the widest value) too.
TEST_F(SoundPagesTest, TheVolumeTextStandsClearOfTheKnobAtEveryPosition) {
    ASSERT_EQ(app_->DoPage("SOUND OPTIONS", GizmoMan::kTransitionNone), 1);
    auto* music = dynamic_cast<VolumeSlider*>(app_->FindGizmo("SOUND OPTIONS Music"));
    ASSERT_NE(music, nullptr);
    constexpr int kClearGap = 10; // blank columns between the knob and the text: a knob's width
    for (int percent = 0; percent <= 100; percent += 5) {
        gPlayerFile.musicVolume.value = static_cast<float>(percent) / 100.0f;
        app_->SetFullRedraw(true);
        Frame(0, 0, false);
        const Picture picture = DrawPage();
        int knobRight = -1;
        int textLeft = kWidth;
        for (int y = music->top; y < music->bottom; ++y) {
            for (int x = music->left; x < music->right; ++x) {
                if (At(picture, x, y) == 0xE0E8FFu) {
                    knobRight = std::max(knobRight, x);
                }
            }
        }
        ASSERT_GE(knobRight, 0) << percent << "%: the knob is drawn";
        for (int y = music->top; y < music->bottom; ++y) {
            for (int x = knobRight - 12; x < music->right; ++x) {
                if (Near(At(picture, x, y), 0xFFFFFF)) {
                    textLeft = std::min(textLeft, x);
                }
            }
        }
        ASSERT_LT(textLeft, kWidth) << percent << "%: the value is drawn";
        EXPECT_GE(textLeft - knobRight - 1, kClearGap) << music->caption2.Text();
    }
}

// The replay page's volume sliders: a click on the first pixels of one gives 0% and on its last pixels 100%,
// and the knob moved from one end to the other leaves nothing of itself drawn at the end it left.
TEST_F(SoundPagesTest, TheReplayPagesVolumeKnobReachesBothEndsAndLeavesNoTrace) {
    ASSERT_EQ(app_->DoPage("REPLAY VIEWER", GizmoMan::kTransitionNone), 1);
    auto* engines = dynamic_cast<VolumeSlider*>(app_->FindGizmo("REPLAY VOLUME Engines"));
    ASSERT_NE(engines, nullptr);
    const int y = (engines->top + engines->bottom) / 2;
    gPlayerFile.engineVolume.value = 1.0f;
    app_->SetFullRedraw(true);
    Frame(0, 0, false);
    const int width = engines->right - engines->left;
    const Picture full = DrawPage();
    ASSERT_GT(KnobPixels(full, *engines, engines->right - width / 4, engines->right + 8), 20)
        << "the knob at the right end";

    const Picture low = Click(engines->left + 2, y);
    EXPECT_EQ(gPlayerFile.engineVolume.value, 0.0f) << "a click on the slider's first pixels";
    EXPECT_EQ(std::string(engines->caption2.Text()), "0%");
    EXPECT_EQ(KnobPixels(low, *engines, engines->right - width / 4, engines->right + 8), 0)
        << "nothing of the knob left at the right end";
    EXPECT_GT(KnobPixels(low, *engines, engines->left - 8, engines->left + width / 4), 20)
        << "the knob at the left end";

    const Picture high = Click(engines->right - 2, y);
    EXPECT_EQ(gPlayerFile.engineVolume.value, 1.0f) << "a click on the slider's last pixels";
    EXPECT_EQ(std::string(engines->caption2.Text()), "100%");
    EXPECT_EQ(KnobPixels(high, *engines, engines->left - 8, engines->left + width / 4), 0)
        << "nothing of the knob left at the left end";
}

} // namespace
} // namespace guigfx
