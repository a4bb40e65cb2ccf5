/*
 * Exercises the GUI manager through its name lookups, layer stack, page changes, partial redraws,
 * messages, frame-rate counter, sounds and fonts. Most tests build layers, pages and call-counting
 * gizmos with the fixture's helpers, show a page, and then call Update and Draw by hand, each Draw
 * standing for one frame. Whether Draw paints, and how much, depends on the globals gFrontEndState
 * and gFullRepaintCountdown, which the fixture sets before and after each test. The sound tests
 * create managers of their own, since a sound loads only while a sound system or a recorder is in
 * place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "platform/audio/audio_device.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

class GizmoManTest : public testing::Test {
protected:
    void SetUp() override {
        // In another state Draw returns -1 without painting, and a countdown above 0 would repaint
        // everything and hide which gizmos a change really redraws.
        gFrontEndState = kFrontEndFrameInProgress;
        gFullRepaintCountdown = 0;
    }
    void TearDown() override {
        gFrontEndState = -2;
        gFullRepaintCountdown = 2;
    }

    GizmoLayer* AddLayer(const char* name, bool modal) {
        auto* layer = new GizmoLayer(modal);
        layer->SetName(name);
        man_.AddLayer(layer);
        return layer;
    }
    static GizmoPage* AddPage(GizmoLayer* layer, const char* name) {
        auto* page = new GizmoPage();
        page->SetName(name);
        layer->AddPage(page);
        return page;
    }
    // With a null page the gizmo hangs on the layer itself, so it takes part in whichever page of
    // that layer is shown. It is 10 by 10 at the top left corner of its container.
    TestGizmo* AddGizmo(GizmoLayer* layer, GizmoPage* page, const char* name) {
        auto* gizmo = new TestGizmo(0, 0, 10, 10);
        gizmo->SetName(name);
        if (page != nullptr) {
            man_.AttachToPage(gizmo, layer, page);
        } else {
            man_.AttachToLayer(gizmo, layer);
        }
        return gizmo;
    }
    // Follows stackNext up from the bottom layer, so the names run from bottom to top. Layers that
    // were added but have not been shown are not in this list.
    std::vector<std::string> Stack() const {
        std::vector<std::string> names;
        for (const GizmoLayer* layer = man_.BottomLayer(); layer != nullptr; layer = layer->stackNext) {
            names.emplace_back(layer->Name());
        }
        return names;
    }

    DirtyRectPoolScope pool_;
    TestGizmoMan man_;
};

TEST_F(GizmoManTest, LookupsFollowLoadOrder) {
    GizmoLayer* a = AddLayer("A", false);
    GizmoLayer* b = AddLayer("b", false);
    GizmoPage* first = AddPage(a, "Same");
    GizmoPage* second = AddPage(b, "SAME");
    EXPECT_EQ(man_.FindLayer("B"), b);
    EXPECT_EQ(man_.FindLayer(nullptr), nullptr);
    EXPECT_EQ(man_.FindPage("same"), second) << "the page loaded last wins";
    EXPECT_NE(first, second);
    EXPECT_EQ(man_.FindPage(nullptr), nullptr);
    // DoPage answers 1 when it found the page and 0 for an unknown or null name; it makes the page
    // current in the layer that owns it, here b.
    EXPECT_EQ(man_.DoPage("same", GizmoMan::kTransitionNone), 1);
    EXPECT_EQ(b->currentPage, second);
    EXPECT_EQ(man_.DoPage("missing", GizmoMan::kTransitionNone), 0);
    EXPECT_EQ(man_.DoPage(nullptr, GizmoMan::kTransitionNone), 0);

    // Global gizmos come first, then each layer's gizmos and its pages' gizmos.
    auto* global = new TestGizmo();
    // The name is stored in capitals, as the check of Name below shows.
    man_.AddGlobalGizmo(global, "twin");
    // Shares its name with the global gizmo. FindGizmo returns the first match in walking order,
    // whereas FindPage returns the page loaded last.
    TestGizmo* layerGizmo = AddGizmo(a, nullptr, "TWIN");
    TestGizmo* pageGizmo = AddGizmo(b, second, "ONLY");
    EXPECT_STREQ(global->Name(), "TWIN");
    EXPECT_EQ(global->layer, nullptr);
    EXPECT_EQ(man_.FindGizmo("twin"), global);
    EXPECT_EQ(man_.FindGizmo("only"), pageGizmo);
    std::vector<Gizmo*> walked;
    GizmoIterator it(man_);
    for (Gizmo* g = it.Next(); g != nullptr; g = it.Next()) {
        walked.push_back(g);
    }
    EXPECT_EQ(walked, (std::vector<Gizmo*>{global, layerGizmo, pageGizmo}));
}

TEST_F(GizmoManTest, GizmosTakeTheirContainersPosition) {
    GizmoLayer* layer = AddLayer("L", false);
    GizmoPage* page = AddPage(layer, "P");
    // The order is top, bottom, left, right, so the page starts at x = 100, y = 50, and a gizmo
    // made at (10, 20) ends up at (110, 70).
    page->SetRect(50, 300, 100, 500);
    auto* gizmo = new TestGizmo(10, 20, 30, 40);
    auto* child = new TestGizmo(12, 22, 5, 5);
    // The child is added before the gizmo is attached and has to move along with it: its left goes
    // from 12 to 112.
    gizmo->AddChild(child, false);
    man_.AttachToPage(gizmo, layer, page);
    EXPECT_EQ(gizmo->left, 110);
    EXPECT_EQ(gizmo->top, 70);
    EXPECT_EQ(child->left, 112);
    EXPECT_EQ(gizmo->manager, &man_);
    EXPECT_EQ(gizmo->page, page);
    EXPECT_EQ(page->gizmoCount, 1);
}

TEST_F(GizmoManTest, ModalLayersStackOnceAndDropTogether) {
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoLayer* popup = AddLayer("POPUP", true);
    GizmoLayer* question = AddLayer("QUESTION", true);
    GizmoPage* menu = AddPage(base, "MENU");
    GizmoPage* confirm = AddPage(popup, "CONFIRM");
    GizmoPage* ask = AddPage(question, "ASK");
    // Nothing has been shown yet, so the stack is empty and dropping pop-ups must cope with that.
    man_.DropPopups();
    EXPECT_TRUE(Stack().empty());
    ASSERT_TRUE(man_.ShowPage(menu, GizmoMan::kTransitionNone));
    man_.DropPopups();
    EXPECT_EQ(Stack(), std::vector<std::string>{"BASE"}) << "the last layer is never popped";
    man_.ShowPage(confirm, GizmoMan::kTransitionNone);
    man_.ShowPage(confirm, GizmoMan::kTransitionNone);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"BASE", "POPUP"})) << "a layer is stacked once";
    man_.ShowPage(ask, GizmoMan::kTransitionNone);
    man_.ShowPage(confirm, GizmoMan::kTransitionNone);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"BASE", "QUESTION", "POPUP"}))
        << "shown again, it moves on top";
    EXPECT_STREQ(man_.GetCurrentPageName(), "CONFIRM");
    // One call removes both modal layers, and the current page becomes that of the layer now on
    // top.
    man_.DropPopups();
    EXPECT_EQ(Stack(), std::vector<std::string>{"BASE"});
    EXPECT_STREQ(man_.GetCurrentPageName(), "MENU");
    // This page was not added to a layer, so there is nothing to stack and ShowPage refuses it.
    GizmoPage stray;
    EXPECT_FALSE(man_.ShowPage(&stray, GizmoMan::kTransitionNone));
}

TEST_F(GizmoManTest, ShowingAPageSendsLeaveThenEnter) {
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoPage* one = AddPage(base, "ONE");
    GizmoPage* two = AddPage(base, "TWO");
    TestGizmo* onLayer = AddGizmo(base, nullptr, "HEADER");
    TestGizmo* onOne = AddGizmo(base, one, "A");
    TestGizmo* onTwo = AddGizmo(base, two, "B");
    man_.ShowPage(one, GizmoMan::kTransitionNone);
    EXPECT_EQ(onLayer->pageEnters, 1);
    EXPECT_EQ(onOne->pageEnters, 1);
    EXPECT_EQ(onTwo->pageEnters, 0);
    // HEADER sits on the layer and not on a page, so going from ONE to TWO gives it both calls: a
    // leave together with A and an enter together with B.
    man_.ShowPage(two, GizmoMan::kTransitionNone);
    EXPECT_EQ(onOne->pageLeaves, 1);
    EXPECT_EQ(onLayer->pageLeaves, 1);
    EXPECT_EQ(onTwo->pageEnters, 1);
    EXPECT_EQ(onLayer->pageEnters, 2);
    // A is on page ONE, which is no longer shown, so RefreshAll has to reach pages that are not
    // current too.
    man_.RefreshAll();
    EXPECT_GE(onOne->refreshes, 2) << "moved into place, then refreshed";
    man_.AddTick(onTwo);
    man_.RunTicks();
    EXPECT_EQ(onTwo->ticks, 1);
}

TEST_F(GizmoManTest, TheEaseTableRisesFromZeroToOne) {
    EXPECT_FLOAT_EQ(man_.Ease(0.0f, GizmoMan::kNoExponent), 0.0f);
    EXPECT_FLOAT_EQ(man_.Ease(1.0f, GizmoMan::kNoExponent), 1.0f);
    // An input below 0 answers 1, not 0, so a caller with a negative fraction gets the end of the
    // curve.
    EXPECT_FLOAT_EQ(man_.Ease(-0.5f, GizmoMan::kNoExponent), 1.0f);
    EXPECT_NEAR(man_.Ease(0.5f, GizmoMan::kNoExponent), std::pow(0.5f, 1.75f), 1e-6);
    // Halfway between two entries.
    const float a = std::pow(0.25f, 1.75f);
    const float b = std::pow(0.3125f, 1.75f);
    EXPECT_NEAR(man_.Ease(0.28125f, GizmoMan::kNoExponent), (a + b) / 2.0f, 1e-6);
    // The exponent is applied to the table's value, not to the input: 0.5 gives 0.5^1.75, and
    // squaring that gives about 0.088.
    EXPECT_NEAR(man_.Ease(0.5f, 2.0f), std::pow(std::pow(0.5f, 1.75f), 2.0f), 1e-6);
    float previous = -1.0f;
    for (int i = 0; i <= 100; ++i) {
        const float e = man_.Ease(static_cast<float>(i) / 100.0f, 1.3f);
        EXPECT_GE(e, previous) << i;
        previous = e;
    }
}

TEST_F(GizmoManTest, ATransitionRunsForItsHundredthOfASecond) {
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoPage* one = AddPage(base, "ONE");
    GizmoPage* two = AddPage(base, "TWO");
    man_.ShowPage(one, GizmoMan::kTransitionNone);
    gClock.frameTime = 0.006;
    man_.Update();
    man_.DoPage("TWO", GizmoMan::kTransitionSlide);
    // The new page becomes current at once; the transition only concerns what is on the screen.
    EXPECT_EQ(base->currentPage, two);
    EXPECT_TRUE(man_.IsTransitionRunning());
    TestGizmo* late = AddGizmo(base, two, "LATE");
    gHWInput.mouse.leftButton = 1;
    man_.Update();
    EXPECT_EQ(late->clicks, 0) << "no input reaches the gizmos during a transition";
    EXPECT_EQ(man_.Draw(false), 0);
    EXPECT_TRUE(man_.IsTransitionRunning()) << "0.006 s of 0.01 s";
    // The second draw brings the transition to 0.012 s, past its 0.01 s, so it ends and asks for a
    // full redraw of the new page.
    EXPECT_EQ(man_.Draw(false), 0);
    EXPECT_FALSE(man_.IsTransitionRunning());
    EXPECT_TRUE(man_.GetFullRedraw());
    gHWInput.mouse.leftButton = 0;
    gClock.frameTime = 0.0;

    // The attribute kind draws twice at once and runs no timer.
    man_.DoPage("ONE", GizmoMan::kTransitionAttribute);
    EXPECT_FALSE(man_.IsTransitionRunning());
    EXPECT_EQ(base->currentPage, one);
}

TEST_F(GizmoManTest, DrawingNeedsALayerAndAFrameInProgress) {
    EXPECT_EQ(man_.Draw(true), -1) << "no layer: the empty screen";
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoPage* page = AddPage(base, "P");
    // A layer gizmo: a page without a background picture draws none of its gizmos.
    TestGizmo* gizmo = AddGizmo(base, nullptr, "G");
    TestGizmo* onBarePage = AddGizmo(base, page, "H");
    man_.ShowPage(page, GizmoMan::kTransitionNone);
    gFrontEndState = 0;
    EXPECT_EQ(man_.Draw(true), -1);
    EXPECT_EQ(gizmo->contentsDrawn, 0);
    gFrontEndState = kFrontEndFrameInProgress;
    man_.SetFullRedraw(true);
    EXPECT_EQ(man_.Draw(true), 0);
    EXPECT_EQ(gizmo->contentsDrawn, 1);
    EXPECT_EQ(onBarePage->contentsDrawn, 0);
    EXPECT_FALSE(man_.GetFullRedraw());
    // Nothing changed: the full repaint ages in the buffer list for three more frames, then nothing redraws.
    for (int frame = 0; frame < 5; ++frame) {
        man_.Draw(true);
    }
    // One draw for the full redraw and three while it ages make 4; the last two of the five frames
    // paint nothing.
    EXPECT_EQ(gizmo->contentsDrawn, 4);
    // The repaint countdown of the menus repaints the whole screen on each draw while it lasts.
    gFullRepaintCountdown = 1;
    man_.Draw(true);
    EXPECT_EQ(gFullRepaintCountdown, 0);
    EXPECT_EQ(gizmo->contentsDrawn, 5);
}

TEST_F(GizmoManTest, LayersBelowAPopupRedrawOnlyWhatItsPageLeavesUncovered) {
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoLayer* popup = AddLayer("POPUP", true);
    GizmoPage* menu = AddPage(base, "MENU");
    GizmoPage* ask = AddPage(popup, "ASK");
    EXPECT_EQ(ask->right, 799) << "a page takes its layer's rectangle";
    // Shrinks the page to y 0 to 300 and x 0 to 400, while its layer keeps the full screen. HIDDEN
    // at (10, 10) falls under the page and BESIDE at (500, 500) does not, so it is the page's
    // rectangle that decides what is covered.
    ask->SetRect(0, 300, 0, 400);
    TestGizmo* hidden = AddGizmo(base, nullptr, "HIDDEN");
    hidden->MoveBy(10, 10);
    TestGizmo* beside = AddGizmo(base, nullptr, "BESIDE");
    beside->MoveBy(500, 500);
    TestGizmo* onTop = AddGizmo(popup, nullptr, "ONTOP");
    onTop->MoveBy(20, 20);
    man_.ShowPage(menu, GizmoMan::kTransitionNone);
    man_.ShowPage(ask, GizmoMan::kTransitionNone);
    man_.SetFullRedraw(true);
    man_.Draw(true);
    EXPECT_EQ(hidden->contentsDrawn, 0) << "under the pop-up's page";
    EXPECT_EQ(beside->contentsDrawn, 1);
    EXPECT_EQ(onTop->contentsDrawn, 1);
    // Closing the pop-up repaints what it covered.
    man_.Update();
    man_.DropPopups();
    man_.Draw(true);
    // HIDDEN gets its first painting here, although no new full redraw was requested.
    EXPECT_EQ(hidden->contentsDrawn, 1);
}

TEST_F(GizmoManTest, TopDrawGizmosDrawOnceAfterThePictureAndCanSkipTheLayers) {
    GizmoLayer* base = AddLayer("BASE", false);
    GizmoPage* page = AddPage(base, "P");
    // Attached to the layer despite the variable's name, because a page without a background
    // picture would not draw it.
    TestGizmo* onPage = AddGizmo(base, nullptr, "G");
    man_.ShowPage(page, GizmoMan::kTransitionNone);
    man_.SetFullRedraw(true);
    auto* overlay = new TestGizmo(0, 0, 5, 5);
    // Attaching a gizmo to a container sets its manager; these two are handed over for drawing
    // without a container, so it is set by hand.
    overlay->manager = &man_;
    man_.AddTopDraw(overlay, true, true);
    TestGizmo post(0, 0, 5, 5);
    post.manager = &man_;
    man_.AddPostDraw(&post);
    man_.Draw(true);
    EXPECT_EQ(onPage->contentsDrawn, 0) << "skip-layers-once: only the frame end";
    EXPECT_EQ(post.contentsDrawn, 1) << "drawn in the texture-drawing mode, whatever the pool says";
    // The frame that skipped the layers did not use up the full redraw, so G is painted in this
    // one.
    man_.Draw(true);
    EXPECT_EQ(onPage->contentsDrawn, 1);
    EXPECT_EQ(post.contentsDrawn, 1) << "the lists are emptied after one frame";
}

TEST_F(GizmoManTest, MessagesAgeOutAndNeverRepeat) {
    GizmoLayer* base = AddLayer("BASE", false);
    man_.ShowPage(AddPage(base, "P"), GizmoMan::kTransitionNone);
    // The repeated "one" and the null are ignored, leaving "one" and "two". "three" fills the
    // third slot, and "four" then pushes out "one", so the list reads "two", "three", "four".
    man_.AddMessage("one");
    man_.AddMessage("one");
    man_.AddMessage(nullptr);
    man_.AddMessage("two");
    EXPECT_STREQ(man_.MessageText(0), "one");
    EXPECT_STREQ(man_.MessageText(1), "two");
    EXPECT_STREQ(man_.MessageText(2), "");
    man_.AddMessage("three");
    man_.AddMessage("four");
    EXPECT_STREQ(man_.MessageText(0), "two")
        << "the oldest goes when the fourth slot would be the first free";
    EXPECT_STREQ(man_.MessageText(2), "four");
    // Each Draw ages the messages by one frame time: two draws make 2 s, short of the 2.5 s limit,
    // and the third makes 3 s.
    man_.SetFrameTime(1.0f);
    man_.Draw(true);
    man_.Draw(true);
    EXPECT_STREQ(man_.MessageText(0), "two");
    man_.Draw(true);
    EXPECT_STREQ(man_.MessageText(0), "") << "gone after 2.5 s";
}

TEST_F(GizmoManTest, TheFrameRateCounterTogglesWithCtrlAndItsKey) {
    GizmoLayer* base = AddLayer("BASE", false);
    man_.ShowPage(AddPage(base, "P"), GizmoMan::kTransitionNone);
    gHWInput.keyboard = Keyboard();
    gHWInput.keyboard.AddEvent(0x21);
    man_.Update();
    EXPECT_FALSE(man_.FrameRateShown()) << "without Ctrl the key is an ordinary one";
    gHWInput.keyboard = Keyboard();
    gHWInput.keyboard.AddEvent(GizmoMan::kKeyFrameRate);
    man_.Update();
    EXPECT_TRUE(man_.FrameRateShown());
    // Empties the queue, so that the next toggle finds one key press and not two.
    gHWInput.keyboard = Keyboard();
    man_.SetFrameTime(0.125f);
    // Four frames make exactly 0.5 s, which is not yet enough. The fifth makes 0.625 s, and 5 /
    // 0.625 gives 8 frames per second.
    for (int frame = 0; frame < 4; ++frame) {
        man_.Draw(true);
        EXPECT_EQ(man_.FrameRateValue(), 0) << "no value before more than 0.5 s";
    }
    man_.Draw(true);
    EXPECT_EQ(man_.FrameRateValue(), 8) << "5 frames in 0.625 s";
    gHWInput.keyboard.AddEvent(GizmoMan::kKeyFrameRate);
    man_.Update();
    EXPECT_FALSE(man_.FrameRateShown());
    EXPECT_EQ(man_.FrameRateValue(), 0);
    gHWInput.keyboard = Keyboard();
}

TEST_F(GizmoManTest, SoundsLoadOnceAndPlayAtTheProfilesVolume) {
    {
        TestGizmoMan silent;
        EXPECT_FALSE(silent.LoadSound("click.wav")) << "no sound system: nothing loads";
        silent.PlaySound(nullptr);
    }
    // The recorder is created before the manager, since a manager without any sound system refuses
    // to load.
    GuiSoundRecorder sounds;
    TestGizmoMan man;
    EXPECT_TRUE(man.LoadSound("click.wav"));
    GuiSample* sample = man.FindSound("CLICK.WAV");
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(man.LoadSound("Click.wav"));
    EXPECT_EQ(man.FindSound("click.wav"), sample) << "cached";
    EXPECT_FALSE(man.LoadSound(""));
    const float saved = gPlayerFile.soundFXVolume.value;
    // A volume above the range is limited: 3.0 in the profile reaches the sound as 1.0.
    gPlayerFile.soundFXVolume.value = 3.0f;
    man.PlaySound(sample);
    EXPECT_EQ(gGuiVolume, 1.0f);
    gPlayerFile.soundFXVolume.value = saved;
    EXPECT_EQ(sounds.played, std::vector<std::string>{"click.wav"});
}

TEST_F(GizmoManTest, MenuSoundsPlayThroughTheSoundSystemAtTheProfilesVolume) {
    TempDir dir;
    constexpr int32_t kRate = 44100;
    constexpr int32_t kFrame = 1024;
    // 44100 / 20 is 2205 frames, a click of 50 ms.
    dir.Write("click.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate / 20, 440.0, 0.5)));
    const std::string savedFolder = gConfig.OptionsSoundsFolder();
    gConfig.SetFolder(ConfigFolder::OptionsSounds, (dir.Path() + "/").c_str());
    SoundSystem& system = SoundSystem::Instance();
    // With loopback output the test fetches the mix itself through Render, so it can measure what
    // would be heard.
    system.SetLoopbackOutput(true);
    system.SetQuality(2);
    ASSERT_EQ(system.Startup(), 0);
    const float origin[3] = {};
    system.SetListener(origin, origin);
    gSound.system = &system;
    const float savedVolume = gPlayerFile.soundFXVolume.value;
    // The mix of a few frames after each play (longer than the 50 ms click): its loudness on the left.
    const auto playAndMeasure = [&](TestGizmoMan& man, float volume) {
        gPlayerFile.soundFXVolume.value = volume;
        man.PlaySound(man.FindSound("click.wav"));
        // Two interleaved channels of four 1024-frame blocks make 8192 floats. That is 4096 frames
        // per channel, enough to hold the whole click, and each block is written at 2 * done
        // because of the interleaving.
        std::vector<float> mix(2 * 4 * kFrame);
        for (int32_t done = 0; done < 4 * kFrame; done += kFrame) {
            system.Update();
            system.Device()->Render(mix.data() + 2 * done, kFrame);
        }
        return ChannelRms(mix, 0, 0, 4 * kFrame);
    };
    {
        // The inner scope destroys the manager, and its samples with it, before the sound system
        // is detached and shut down.
        TestGizmoMan man;
        ASSERT_TRUE(man.LoadSound("click.wav"));
        EXPECT_FALSE(man.LoadSound("missing.wav")) << "a sample that cannot load is not kept";
        EXPECT_EQ(man.FindSound("missing.wav"), nullptr);
        const double full = playAndMeasure(man, 1.0f);
        EXPECT_GT(full, 0.05);
        const double half = playAndMeasure(man, 0.5f);
        // Comparing the two measurements, and not their absolute levels, shows that loudness
        // follows the volume in proportion.
        EXPECT_NEAR(half / full, 0.5, 0.1);
        EXPECT_LT(playAndMeasure(man, 0.0f), 1e-4) << "silent at volume 0";
    }
    gPlayerFile.soundFXVolume.value = savedVolume;
    gSound.system = nullptr;
    system.Shutdown();
    system.SetLoopbackOutput(false);
    gConfig.SetFolder(ConfigFolder::OptionsSounds, savedFolder.c_str());
}

TEST_F(GizmoManTest, FontsNeedAFontToSetTheSystemFont) {
    // Without a display device no font loads: the names are refused and the box says so.
    EXPECT_EQ(man_.LoadFont(""), -1);
    EXPECT_EQ(man_.LoadFont("FONT8"), -1);
    EXPECT_FALSE(man_.HasFont("font8.bmp"));
    // Setting the system font needs a loaded font, so the name stays empty here. SetCurrentFont
    // below takes its name without one and only cuts off the extension.
    man_.SetSystemFont("FONT8");
    EXPECT_STREQ(man_.SystemFont(), "");
    man_.SetCurrentFont("ftim28blk.bmp");
    EXPECT_STREQ(man_.CurrentFont(), "ftim28blk");
    int w = -1;
    int h = -1;
    // Null text is an error and answers -1. Real text without a font answers 0 with a width of 0,
    // which replaces the -1 that w started with.
    EXPECT_EQ(man_.MeasureText(nullptr, &w, &h, false), -1);
    EXPECT_EQ(man_.MeasureText("abc", &w, &h, false), 0);
    EXPECT_EQ(w, 0);
}

} // namespace
