/*
 * Feeds a GizmoMan made-up mouse and keyboard states, one frame at a time, and checks which gizmos
 * hear about them. Frame writes the input into the global gHWInput and the frame length into
 * gClock, calls Update and returns the event code; Over does the same with the pointer at the
 * middle of a gizmo. The test gizmos count the calls they get, and a recorder keeps the names of
 * the sounds played. The manager remembers buttons, focus and drag time between updates, so the
 * order of the frames in a test matters, and the fixture resets the globals around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/media_gizmo.h"
#include "gui/select_box.h"

namespace {

// One page with gizmos A (0..100 x 0..100) and B (200..300 x 0..100), both with an attribute set whose
// sounds are named after the event; a frame of input is the mouse and keyboard as the input step left them.
class GizmoInputTest : public testing::Test {
protected:
    void SetUp() override {
        // Update syncs the gizmos and Draw paints only while this state is set.
        gFrontEndState = kFrontEndFrameInProgress;
        gFullRepaintCountdown = 0;
        gHWInput.keyboard = Keyboard();
        ResetMouse();
        set_ = new AttributeSet(&man_);
        set_->SetName("SOUNDS");
        set_->SetClickSound("click");
        set_->SetReleaseSound("release");
        set_->SetFocusSound("focus");
        set_->SetDragSound("drag");
        man_.attributeSets.Append(set_);
        for (const char* sound : {"click", "release", "focus", "drag"}) {
            man_.LoadSound(sound);
        }
        layer_ = new GizmoLayer(false);
        layer_->SetName("BASE");
        man_.AddLayer(layer_);
        page_ = new GizmoPage();
        page_->SetName("PAGE");
        layer_->AddPage(page_);
        a_ = Add("A", 0, 0);
        b_ = Add("B", 200, 0);
        man_.ShowPage(page_, GizmoMan::kTransitionNone);
    }
    void TearDown() override {
        gFrontEndState = -2;
        gFullRepaintCountdown = 2;
        gHWInput.keyboard = Keyboard();
        ResetMouse();
        gClock.frameTime = 0.0;
    }
    // The mouse is a global shared by all tests, so pressedSinceTaken is cleared along with the
    // buttons; a press noted by one test must not turn up in the next.
    static void ResetMouse() {
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = 0.0f;
        mouse.scaledY = 0.0f;
        mouse.leftButton = mouse.middleButton = mouse.rightButton = 0;
        mouse.wheel = 0;
        mouse.pressedSinceTaken = 0;
    }

    TestGizmo* Add(const char* name, int x, int y) {
        auto* gizmo = new TestGizmo(x, y, 100, 100);
        gizmo->SetName(name);
        gizmo->attributeSet = set_;
        man_.AttachToPage(gizmo, layer_, page_);
        return gizmo;
    }

    // The defaults put the pointer at the middle of A with no button down, for a frame of 0.02 s.
    struct Input {
        int x = 50;
        int y = 50;
        int left = 0;
        int middle = 0;
        int right = 0;
        int wheel = 0;
        double dt = 0.02;
    };
    // One update with this input; the event code it made.
    int Frame(const Input& in, std::vector<uint16_t> keys = {}) {
        Mouse& mouse = gHWInput.mouse;
        // The mouse holds scaled coordinates in which 400 pixels across or 300 down make 1.0, so x
        // = 50 is stored as 0.125.
        mouse.scaledX = static_cast<float>(in.x) / 400.0f;
        mouse.scaledY = static_cast<float>(in.y) / 300.0f;
        mouse.leftButton = in.left;
        mouse.middleButton = in.middle;
        mouse.rightButton = in.right;
        mouse.wheel = in.wheel;
        // The keyboard starts empty each frame, so keys from an earlier call are not seen twice;
        // the new ones are queued in the order given.
        gHWInput.keyboard = Keyboard();
        for (uint16_t key : keys) {
            gHWInput.keyboard.AddEvent(key);
        }
        gClock.frameTime = in.dt;
        man_.Update();
        return man_.Pointer().eventCode;
    }
    int Over(TestGizmo* g, int left = 0, int right = 0, double dt = 0.02) {
        Input in;
        // Gizmos made by Add are 100 by 100, so 50 in from the left and top is the middle.
        in.x = g->left + 50;
        in.y = g->top + 50;
        in.left = left;
        in.right = right;
        in.dt = dt;
        return Frame(in);
    }

    // The recorder and the pool are declared ahead of the manager, so they exist before it is
    // built and are destroyed after it.
    GuiSoundRecorder sounds_;
    DirtyRectPoolScope pool_;
    TestGizmoMan man_;
    AttributeSet* set_ = nullptr;
    GizmoLayer* layer_ = nullptr;
    GizmoPage* page_ = nullptr;
    TestGizmo* a_ = nullptr;
    TestGizmo* b_ = nullptr;
};

TEST_F(GizmoInputTest, ButtonsAndTheWheelMakeOneEventCodePerFrame) {
    struct Step {
        const char* what;
        int left;
        int middle;
        int right;
        int wheel;
        double dt;
        int code;
    };
    // A frame yields one code, and the rows fix the precedence: the wheel beats the right button,
    // which beats the middle, which beats the left. What loses is dropped, not postponed: when
    // right and middle are let go together, only the right release is reported. The third press
    // comes 0.05 + 0.05 = 0.1 s after the double click and is still a plain press, so a double
    // click does not start another.
    const std::vector<Step> steps = {
        {"nothing", 0, 0, 0, 0, 1.0, GizmoMan::kNoButton},
        {"the first press of the menus", 1, 0, 0, 0, 0.02, GizmoMan::kLeftPressed},
        {"held", 1, 0, 0, 0, 0.02, GizmoMan::kLeftHeld},
        {"released", 0, 0, 0, 0, 0.23, GizmoMan::kLeftReleased},
        {"pressed again 0.5 s after the first", 1, 0, 0, 0, 0.23, GizmoMan::kLeftDoubleClick},
        {"released", 0, 0, 0, 0, 0.05, GizmoMan::kLeftReleased},
        {"a third press 0.1 s later", 1, 0, 0, 0, 0.05, GizmoMan::kLeftPressed},
        {"middle with the left held", 1, 1, 0, 0, 0.02, GizmoMan::kMiddlePressed},
        {"middle still held", 1, 1, 0, 0, 0.02, GizmoMan::kMiddleHeld},
        {"middle let go", 1, 0, 0, 0, 0.02, GizmoMan::kMiddleReleased},
        {"right over the others", 1, 1, 1, 0, 0.02, GizmoMan::kRightPressed},
        {"right held", 0, 1, 1, 0, 0.02, GizmoMan::kRightHeld},
        {"right let go", 0, 0, 0, 0, 0.02, GizmoMan::kRightReleased},
        {"a wheel turn with a click", 1, 0, 0, 2, 1.0, GizmoMan::kWheelForward},
        {"the wheel back", 1, 0, 0, -1, 0.02, GizmoMan::kWheelBack},
        {"the click lost to the wheel is not seen again", 1, 0, 0, 0, 0.02, GizmoMan::kLeftHeld},
    };
    Input in;
    // x = 500 is off both gizmos, so only the event codes are at work here.
    in.x = 500;
    for (const Step& s : steps) {
        in.left = s.left;
        in.middle = s.middle;
        in.right = s.right;
        in.wheel = s.wheel;
        in.dt = s.dt;
        EXPECT_EQ(Frame(in), s.code) << s.what;
    }
}

// A click whose press and release both came between two frames (a slow frame, a quick tap) still presses and
// then releases the gizmo under the pointer.
TEST_F(GizmoInputTest, AClickWithinOneFrameStillReachesTheGizmo) {
    Over(a_);
    gHWInput.mouse.OnEvent(0, 0, Mouse::kLeftButton, 1);
    gHWInput.mouse.OnEvent(0, 0, Mouse::kLeftButton, 0);
    // Update is called directly from here on, because Frame would overwrite the button state that
    // the two OnEvent calls left behind. The press comes out of the first update and the release
    // out of the second.
    gClock.frameTime = 0.02;
    man_.Update();
    EXPECT_EQ(man_.Pointer().eventCode, GizmoMan::kLeftPressed);
    EXPECT_EQ(a_->clicks, 1);
    man_.Update();
    EXPECT_EQ(man_.Pointer().eventCode, GizmoMan::kLeftReleased);
    EXPECT_EQ(a_->releases, 1);
}

TEST_F(GizmoInputTest, PressAndReleaseReachTheGizmoUnderThePointerWithItsSounds) {
    Over(a_);
    Over(a_, 1);
    EXPECT_EQ(a_->clicks, 1);
    EXPECT_EQ(man_.GetKeyboardFocus(), a_) << "a left press gives the keyboard focus";
    Over(a_);
    EXPECT_EQ(a_->releases, 1);
    EXPECT_EQ(sounds_.played, (std::vector<std::string>{"focus", "click", "release"}));

    // A hook answering -1 keeps its sound from playing; a double click also reaches OnDoubleClick.
    sounds_.played.clear();
    a_->clickAnswer = -1;
    // This press follows the first by 0.02 + 0.1 = 0.12 s, which makes it a double click; it
    // counts as a click as well, so clicks goes to 2.
    Over(a_, 1, 0, 0.1);
    EXPECT_EQ(a_->clicks, 2);
    EXPECT_EQ(a_->doubleClicks, 1);
    EXPECT_TRUE(sounds_.played.empty());

    // The middle button reaches no gizmo; the wheel does.
    Over(a_);
    Input in;
    in.middle = 1;
    Frame(in);
    in.middle = 0;
    Frame(in);
    EXPECT_EQ(a_->clicks, 2);
    EXPECT_EQ(a_->releases, 2);
    in.wheel = 1;
    Frame(in);
    // The size of the turn does not matter: -3 still makes a single wheelBack call.
    in.wheel = -3;
    Frame(in);
    EXPECT_EQ(a_->wheelForward, 1);
    EXPECT_EQ(a_->wheelBack, 1);
}

TEST_F(GizmoInputTest, ThePointerStaysCapturedUntilTheButtonIsReleased) {
    Over(a_);
    Over(a_, 1);
    Over(b_, 1);
    EXPECT_EQ(man_.HoveredGizmo(), a_) << "held: still the gizmo pressed";
    EXPECT_EQ(b_->enters, 0);
    Over(b_);
    EXPECT_EQ(a_->releases, 1) << "released over B: A hears it";
    EXPECT_EQ(b_->releases, 0);
    // The release frame itself still belongs to A. Only the next frame, with no button down, picks
    // the gizmo under the pointer afresh, so the leave of A and the enter of B come one frame
    // later.
    Over(b_);
    EXPECT_EQ(a_->leaves, 1);
    EXPECT_EQ(b_->enters, 1);
    EXPECT_EQ(man_.HoveredGizmo(), b_);
}

TEST_F(GizmoInputTest, ALeftDragHeldLongerThanTheLimitDropsOnTheGizmoUnderThePointer) {
    b_->acceptedType = "CAR";
    struct Case {
        const char* what;
        int heldFrames;
        double dt;
        bool dropped;
    };
    // The drag time grows in held frames only: frames x dt of holding.
    const std::vector<Case> cases = {
        {"held 0.3 s", 3, 0.1, true},
        {"held exactly 0.2 s", 2, 0.1, false},
    };
    // The limit is 0.2 s and must be exceeded: three held frames of 0.1 s make 0.3 s and drop,
    // while two make exactly 0.2 s and do not. The press frame adds nothing, otherwise the second
    // case would reach 0.3 s too.
    for (const Case& c : cases) {
        b_->drops = 0;
        // Brings the pointer back to A with no button down, since the previous case ended over B.
        Over(a_, 0, 0, 1.0);
        Over(a_, 1, 0, c.dt);
        int dummy = 0;
        man_.SetDragData("CAR", &dummy, 7, nullptr);
        for (int i = 0; i < c.heldFrames; ++i) {
            // The pointer goes to B only on the last held frame. A keeps the capture until the
            // release, so the drop has to go by the pointer's position and not by the hovered
            // gizmo.
            Over(i + 1 == c.heldFrames ? b_ : a_, 1, 0, c.dt);
        }
        Over(b_, 0, 0, c.dt);
        EXPECT_EQ(b_->drops, c.dropped ? 1 : 0) << c.what;
        if (c.dropped) {
            EXPECT_EQ(b_->droppedType, "CAR");
            EXPECT_EQ(b_->droppedData, &dummy);
            EXPECT_EQ(b_->droppedValue, 7);
        }
        EXPECT_STREQ(man_.DragType(), "") << c.what << ": the drag data is cleared in every case";
    }
    EXPECT_EQ(a_->dragStarts, 2) << "once per left drag: the drag time is 0 only on its first held frame";
    EXPECT_GT(a_->drags, 2);

    // The right button: OnDragStart on every held frame and never a drop.
    b_->drops = 0;
    const int starts = a_->dragStarts;
    Over(a_);
    Over(a_, 0, 1);
    int dummy = 0;
    man_.SetDragData("CAR", &dummy, 1, nullptr);
    // Ten frames of 0.1 s are far beyond the limit for a left drag and B accepts CAR, so only the
    // choice of button can explain why nothing is dropped.
    for (int i = 0; i < 10; ++i) {
        Over(b_, 0, 1, 0.1);
    }
    Over(b_, 0, 0, 0.1);
    EXPECT_EQ(a_->dragStarts, starts + 10);
    EXPECT_EQ(a_->rightClicks, 1);
    EXPECT_EQ(a_->rightReleases, 1);
    EXPECT_EQ(b_->drops, 0);
    EXPECT_EQ(man_.GetDragTime(), 0.0f);
    man_.SetDragData("", &dummy, 1, nullptr);
    EXPECT_STREQ(man_.DragType(), "") << "an empty type is not stored";
}

TEST_F(GizmoInputTest, KeysGoToTheFocusAndEscapeAndEnterClickThePageTargets) {
    auto* ok = Add("OK", 400, 400);
    auto* cancel = Add("CANCEL", 400, 200);
    // The targets are written in lower case while the gizmos are named in capitals, so the names
    // have to match regardless of case.
    page_->enterTarget.Assign("ok");
    page_->escTarget.Assign("cancel");
    // A full click on A gives it the keyboard focus before any key is sent.
    Over(a_);
    Over(a_, 1);
    Over(a_);
    a_->consumeKeys = true;
    Input in;
    // Shift is the top bit of the key code: 0x1E with Shift arrives as 0x801E, which is why the
    // third expectation below, plain Enter, is just 28.
    Frame(in, {0x1E, Keyboard::kShift | 0x1E, GizmoMan::kKeyEnter});
    EXPECT_EQ(a_->keys, (std::vector<uint16_t>{0x1E, 0x801E, 28}));
    EXPECT_EQ(ok->clicks, 1) << "Enter clicks the target even when the focus took the keys";
    EXPECT_EQ(ok->releases, 1);
    EXPECT_EQ(man_.GetKeyboardFocus(), ok) << "a simulated click moves the focus";
    // The three Over frames without keys count as well: the hook runs once per update, and
    // lastKeyCount tells how many keys that update had.
    EXPECT_EQ(man_.keyCalls, 3 + 1);
    EXPECT_EQ(man_.lastKeyCount, 3);
    EXPECT_TRUE(man_.lastConsumed);
    int x = 0;
    int y = 0;
    man_.GetPointer(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(400, 400)) << "the pointer goes to the clicked gizmo";

    Frame(in, {static_cast<uint16_t>(Keyboard::kShift | GizmoMan::kKeyEscape)});
    EXPECT_EQ(cancel->clicks, 0) << "Shift+Escape is not Escape";
    Frame(in, {GizmoMan::kKeyEscape, GizmoMan::kKeyEscape});
    EXPECT_EQ(cancel->clicks, 2) << "each Escape of the frame";
    // The Enter click moved the focus from A to OK, and consumeKeys was set on A alone, so nobody
    // takes these keys.
    EXPECT_FALSE(man_.lastConsumed);

    // An empty name and a name no gizmo has both click nothing.
    man_.SimulateClick("");
    man_.SimulateClick("NOBODY");
    EXPECT_EQ(cancel->clicks, 2);
}

TEST_F(GizmoInputTest, ToolTipsWaitForTheDelayAndStayOverGizmosWithoutText) {
    a_->toolTip.Assign("Help");
    // 0.125 is exact in binary, so the added frame times meet the delay without rounding errors.
    Over(a_, 0, 0, 0.125);
    for (int i = 0; i < 3; ++i) {
        Over(a_, 0, 0, 0.125);
        man_.Draw(true);
        EXPECT_EQ(man_.GetToolTipTarget(), nullptr) << "before the delay";
    }
    Over(a_, 0, 0, 0.125);
    man_.Draw(true);
    ASSERT_EQ(man_.GetToolTipTarget(), a_);
    int x = 0;
    int y = 0;
    man_.GetToolTipPosition(x, y);
    EXPECT_EQ(y, a_->bottom + 5);
    EXPECT_EQ(x, 50 - 4) << "centred on the pointer: no font, so the box is 8 wide";
    // Five more frames add 0.625 s, more than the tip needs to grow, so the hover time stops at
    // its upper limit.
    for (int i = 0; i < 5; ++i) {
        Over(a_, 0, 0, 0.125);
    }
    EXPECT_FLOAT_EQ(man_.ToolTipHoverTime(), GizmoMan::kToolTipDelay + GizmoMan::kToolTipGrowTime);
    // Onto B, which has no tool tip: the target stays.
    Over(b_, 0, 0, 0.05);
    man_.Draw(true);
    EXPECT_EQ(man_.HoveredGizmo(), b_);
    EXPECT_FLOAT_EQ(man_.ToolTipHoverTime(), 0.65f) << "a change of gizmo takes twice the frame time off";
    EXPECT_EQ(man_.GetToolTipTarget(), a_);
    // Off every gizmo the target goes.
    Input between;
    // This point lies between A and B across and below both of them.
    between.x = 150;
    between.y = 250;
    Frame(between);
    man_.Draw(true);
    EXPECT_EQ(man_.GetToolTipTarget(), nullptr);
    man_.toolTipsEnabled = false;
    Over(a_, 0, 0, 1.0);
    Over(a_, 0, 0, 1.0);
    man_.Draw(true);
    EXPECT_EQ(man_.GetToolTipTarget(), nullptr) << "tool tips off";
}

// The tool-tip gizmo shows the tool tip of the gizmo the manager shows one for, once the delay is over, and
// keeps it when the pointer leaves; over a scroll box, that is the name of the item under the pointer.
TEST_F(GizmoInputTest, TheToolTipGizmoShowsTheTipOfTheGizmoUnderThePointer) {
    auto* tip = new ToolTipGizmo();
    // SetRect takes top, bottom, left, right, so the tip covers y 280 to 295 and x 0 to 300, clear
    // of A, B and the scroll box.
    tip->SetRect(280, 295, 0, 300);
    man_.AttachToPage(tip, layer_, page_);
    auto* box = new ScrollBoxGizmo();
    box->SetRect(150, 250, 0, 100);
    man_.AttachToPage(box, layer_, page_);
    // Points 4 and 5 are given the box's top left and bottom right corners, and have to be set
    // before ComputeGrid runs.
    box->pointX[4] = box->left;
    box->pointY[4] = box->top;
    box->pointX[5] = box->right;
    box->pointY[5] = box->bottom;
    for (const char* name : {"Left", "Right"}) {
        auto* item = new ScrollBoxItem();
        item->width = 40;
        item->height = 40;
        item->name.Assign(name);
        box->AddItem(item, true);
    }
    box->ComputeGrid();
    a_->toolTip.Assign("Help");

    // One frame of 0.125 s with its drawing. Update has already synced the gizmos by the time Draw
    // runs, so both are synced again here to reflect what Draw left behind.
    const auto hover = [&](int x, int y) {
        Input in;
        in.x = x;
        in.y = y;
        in.dt = 0.125;
        Frame(in);
        man_.Draw(true);
        box->SyncWithData();
        tip->SyncWithData();
    };
    hover(50, 50);
    EXPECT_EQ(tip->source, nullptr) << "before the delay";
    EXPECT_STREQ(tip->caption1.Text(), "");
    // With the first hover this makes five frames over A, the same number after which the manager
    // showed its tip in the test before.
    for (int i = 0; i < 4; ++i) {
        hover(50, 50);
    }
    EXPECT_EQ(tip->source, a_);
    EXPECT_STREQ(tip->caption1.Text(), "Help");
    // This point is right of A and above the scroll box. The manager drops its target off every
    // gizmo, but the tip gizmo holds on to the last text.
    hover(150, 120);
    EXPECT_STREQ(tip->caption1.Text(), "Help") << "off every gizmo the text stays";
    for (int i = 0; i < 6; ++i) {
        // Items are 40 by 40, so adding 20 aims at the middle; Item counts from 0, which makes
        // this the second one, "Right".
        hover(box->Item(1)->x + 20, box->Item(1)->y + 20);
    }
    EXPECT_EQ(tip->source, box);
    EXPECT_STREQ(tip->caption1.Text(), "Right");
}

TEST_F(GizmoInputTest, EachFrontEndFrameSyncsTheScreenAndPublishesIt) {
    auto* global = new TestGizmo();
    man_.AddGlobalGizmo(global, "GLOBAL");
    Input in;
    Frame(in);
    // The global gizmo belongs to no layer or page and is still synced once, just like A on the
    // current page.
    EXPECT_EQ(global->syncs, 1);
    EXPECT_EQ(a_->syncs, 1);
    EXPECT_STREQ(man_.symbols.GetValue("CURRENT_PAGE"), "PAGE");
    EXPECT_STREQ(man_.symbols.GetValue("CURRENT_LAYER"), "BASE");
    gFrontEndState = 0;
    Frame(in);
    EXPECT_EQ(a_->syncs, 1) << "only while a front-end frame is in progress";
}

} // namespace
