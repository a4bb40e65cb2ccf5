/*
 * Checks the path from an input binding to an active game control. The first tests take the parts
 * alone: the name tables for elements and keys, the axis and button descriptors, and the press
 * logic of a button. The rest drive a whole HWInput through a fixture: key events are posted, a
 * frame pumps and polls them, and the controls are read back. Bindings come from the global
 * gPlayerFile and reach the controls only once Init or SetControlModes has run. The descriptors,
 * the player file, the game state and the local launch query outlive a test, so the fixture puts
 * them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/hwinput.h"
#include "game/input_elements.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "session/game.h"

namespace {

namespace di = platform::input;

// Stands in for the local launch query, which HWInput takes as a plain function pointer; passing
// nullptr removes it again.
bool AlwaysLocalLaunch() {
    return true;
}

// The cases sit on the edges of each block of ids: axes run from 1 to 12 and buttons from 13 to 28
// for the first stick, with the same layout from 30 for the second. An unused id inside the table
// reads "-EMPTY-", while an id outside it gives an empty string and not a null pointer.
TEST(InputElementTest, NamesByIdAsTheTableGivesThem) {
    struct Case {
        int32_t id;
        const char* name;
    };
    const std::vector<Case> cases = {
        {0, "-EMPTY-"},    {1, "JOY1 X+"},    {2, "JOY1 X-"},    {12, "JOY1 RZ-"},  {13, "JOY1 B1"},
        {28, "JOY1 B16"},  {29, "-EMPTY-"},   {30, "JOY2 X+"},   {41, "JOY2 RZ-"},  {42, "JOY2 B1"},
        {57, "JOY2 B16"},  {58, "-EMPTY-"},   {59, "-EMPTY-"},   {60, "MOUSE X+"},  {65, "MOUSE Z-"},
        {66, "MOUSE A"},   {69, "MOUSE D"},   {70, "JOY1 P0U"},  {71, "JOY1 P0R"},  {72, "JOY1 P0D"},
        {73, "JOY1 P0L"},  {75, "JOY1 P1R"},  {85, "JOY1 P3L"},  {86, "JOY2 P0U"},  {101, "JOY2 P3L"},
        {102, "JOY1 S0+"}, {103, "JOY1 S0-"}, {105, "JOY1 S1-"}, {106, "JOY2 S0+"}, {109, "JOY2 S1-"},
        {110, ""},         {-1, ""},          {1000, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ElementName(c.id), c.name) << c.id;
    }
    // Eight characters is the length of the longest names, such as "JOY1 RZ-".
    for (int32_t id = 0; id < kElementCount; ++id) {
        EXPECT_LE(std::strlen(ElementName(id)), 8u) << id;
    }
}

// Names exist for codes 0 to 89 and 128 to 215. The cases step over each edge: 89 is "-EMPTY-" but
// 90 is "", 127 is "" but 128 is "-EMPTY-", and 215 is "-EMPTY-" but 216 is "".
TEST(InputElementTest, KeyNamesCoverTheTwoRangesOfTheTable) {
    struct Case {
        int32_t code;
        const char* name;
    };
    const std::vector<Case> cases = {
        {0, "PAUSE"},     {1, "ESC"},       {2, "NUM_1"},     {11, "NUM_0"},   {14, "BACKSP"},
        {16, "Q_KEY"},    {29, "CTRL"},     {30, "A_KEY"},    {41, "TILDE"},   {44, "Z_KEY"},
        {53, "FR_SLSH"},  {55, "KP_STAR"},  {57, "SPACE"},    {59, "F1"},      {68, "F10"},
        {69, "NUM_LK"},   {74, "KP MNUS"},  {83, "KP DOT"},   {84, "-EMPTY-"}, {86, "OEM_102"},
        {87, "F11"},      {88, "F12"},      {89, "-EMPTY-"},  {90, ""},        {127, ""},
        {128, "-EMPTY-"}, {155, "-EMPTY-"}, {156, "KP ENT"},  {157, "CTRL"},   {181, "KP SLSH"},
        {183, "PRT_SCR"}, {184, "RT ALT"},  {187, "F1"},      {196, "F10"},    {197, "NUM_LK"},
        {199, "HOME"},    {200, "UP_ARR"},  {202, "-EMPTY-"}, {203, "LF_ARR"}, {205, "RT_ARR"},
        {208, "DN_ARR"},  {211, "DELETE"},  {212, "LF WIN"},  {213, "RT_WIN"}, {214, "APPS"},
        {215, "-EMPTY-"}, {216, ""},        {255, ""},        {-1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KeyName(c.code), c.name) << c.code;
    }
    for (int32_t code = 0; code < 256; ++code) {
        EXPECT_LT(std::strlen(KeyName(code)), 16u) << code;
    }
}

TEST(InputElementTest, DescriptorsExistForTheElementsWithInputs) {
    ResetInputElements();
    int axes = 0;
    int buttons = 0;
    // The loop starts two ids early and ends two late, so a stray descriptor outside the table
    // would raise the totals checked below.
    for (int32_t id = -2; id < kElementCount + 2; ++id) {
        AxisElement* axis = FindAxisElement(id);
        ButtonElement* button = FindButtonElement(id);
        // An id may have an axis or a button, or neither, but not both; Bind can then choose the
        // kind of a control from the id alone.
        EXPECT_FALSE(axis != nullptr && button != nullptr) << id;
        if (axis != nullptr) {
            ++axes;
            EXPECT_EQ(axis->id, id);
            // Each direction of an axis is its own element, and the sign ending its name gives its
            // range: "JOY1 X+" covers 0 to 1 and "JOY1 X-" covers -1 to 0. This ties the name
            // table to the descriptor table, so changing one alone fails here.
            const std::string name = ElementName(id);
            const bool plus = name.back() == '+';
            EXPECT_FLOAT_EQ(axis->minimum, plus ? 0.0f : -1.0f) << id;
            EXPECT_FLOAT_EQ(axis->maximum, plus ? 1.0f : 0.0f) << id;
            EXPECT_FLOAT_EQ(axis->value, 0.0f);
        }
        if (button != nullptr) {
            ++buttons;
            EXPECT_EQ(button->id, id);
        }
    }
    // 12 axes for each of two sticks, 4 for the mouse and 8 slider halves make 36. For buttons, 16
    // for each stick, 4 for the mouse and 32 POV directions make 68.
    EXPECT_EQ(axes, 36);
    EXPECT_EQ(buttons, 68);
    // Ids 64 and 65 are the odd ones here: 65 has a name, "MOUSE Z-", yet neither has a
    // descriptor.
    for (int32_t id : {0, 29, 58, 59, 64, 65, 110}) {
        EXPECT_EQ(FindAxisElement(id), nullptr) << id;
        EXPECT_EQ(FindButtonElement(id), nullptr) << id;
    }
    // POV directions carry their angle, buttons 0.
    EXPECT_EQ(FindButtonElement(70)->povAngle, 0);
    // Angles are in hundredths of a degree, clockwise from up, and repeat every four ids. Id 99 is
    // 13 past the first direction of the second stick, 86, and 13 modulo 4 is 1, so it is a right
    // direction with 9000.
    EXPECT_EQ(FindButtonElement(71)->povAngle, 9000);
    EXPECT_EQ(FindButtonElement(72)->povAngle, 18000);
    EXPECT_EQ(FindButtonElement(73)->povAngle, 27000);
    EXPECT_EQ(FindButtonElement(99)->povAngle, 9000);
    EXPECT_EQ(FindButtonElement(13)->povAngle, 0);
    EXPECT_EQ(FindButtonElement(66)->povAngle, 0);
}

// With the flag at 0 the state is 1 only on the first down after an up, so three downs in a row
// give 1, 0, 0. With the flag at 1 the state simply follows the button.
TEST(InputElementTest, ButtonStateFollowsTheHeldFlag) {
    ButtonElement button;
    // Presses: down, down, down, up, down.
    const std::vector<bool> presses = {true, true, true, false, true};
    const std::vector<int32_t> latched = {1, 0, 0, 0, 1};
    const std::vector<int32_t> held = {1, 1, 1, 0, 1};
    for (int32_t flag : {0, 1}) {
        // A new element for each flag value, since the latched state depends on the presses that
        // came before.
        button = ButtonElement{};
        button.held = flag;
        for (size_t i = 0; i < presses.size(); ++i) {
            button.SetButtonState(presses[i]);
            EXPECT_EQ(button.state, flag != 0 ? held[i] : latched[i]) << flag << " " << i;
        }
    }
}

// An input manager with its keyboard, the bindings and modes of the player file, read from real SDL key
// events.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputElements();
        // These globals keep what an earlier test left in them, so they get known values before
        // the manager starts.
        gGame.state = kStateEnter;
        gWindowFocus = 1;
        HWInput::SetLocalLaunchQuery(nullptr);
        input_->SetControlNames();
        input_->Setup();
        // A fatal failure here skips Init and the test body, but TearDown still runs.
        ASSERT_NE(input_->keyboard.device, nullptr);
        input_->Init();
    }
    void TearDown() override {
        // Release erases from pressed_, so the loop walks a copy; walking the set itself would use
        // an iterator that has just been erased.
        for (int code : std::set<int>(pressed_)) {
            Release(code);
        }
        // One more frame takes the key releases out of the queue, so that the next test does not
        // begin with them. It also runs after a test that has already called Post, when the
        // keyboard has no device.
        Frame();
        input_->Post();
        for (BindingEntry& entry : gPlayerFile.controlBindings) {
            entry.Reset();
        }
        gPlayerFile.gearSelectButtonHold.Reset();
        ResetInputElements();
        gGame.state = kStateEnter;
        HWInput::SetLocalLaunchQuery(nullptr);
    }

    // A failed assertion in this helper returns from the helper only, not from the test. The code
    // is then not recorded as pressed, and TearDown does not release it.
    void Press(int code) {
        ASSERT_TRUE(di::PostKeyEvent(code, true));
        pressed_.insert(code);
    }
    void Release(int code) {
        ASSERT_TRUE(di::PostKeyEvent(code, false));
        pressed_.erase(code);
    }
    // The order matters: the messages are drained first, then Poll reads the devices, then
    // UpdateControls derives the controls from what was polled. Each call counts as 0.01 s, which
    // is the clock that key repeat runs on.
    void Frame() {
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
        input_->Poll(0.01f);
        input_->UpdateControls();
    }
    const Control& Ctl(ControlId id) const { return input_->controls[id]; }
    KeyMode ModeOfKey(int code) const { return static_cast<KeyMode>(input_->keyboard.keyModes[code]); }

    // Googletest builds a new fixture object for each test, so every test gets its own manager,
    // which lives until after TearDown.
    std::unique_ptr<HWInput> input_ = std::make_unique<HWInput>();
    std::set<int> pressed_;
};

TEST_F(ControlsTest, NamesOfControlsBindingsAndKeys) {
    EXPECT_STREQ(input_->GetControlName(kControlAccelerate), "Accelerate");
    EXPECT_STREQ(input_->GetControlName(kControlClutchIn), "Clutch");
    EXPECT_STREQ(input_->GetControlName(kControlDisplayMode), "LCD Mode");
    EXPECT_STREQ(input_->GetControlName(kControlSpeedLimiter), "RPM Limiter");
    EXPECT_STREQ(input_->GetControlName(kControlRearLook), "Look Behind");
    EXPECT_STREQ(input_->GetControlName(kControlSeventhGear), "Seventh Gear");
    EXPECT_STREQ(input_->GetControlName(kControlZeroHMD), "Zero Head Tracker");
    EXPECT_STREQ(input_->GetControlName(kControlLookRollRight), "Look Roll Right");
    EXPECT_EQ(input_->GetControlName(44), nullptr);
    EXPECT_EQ(input_->GetControlName(-1), nullptr);
    // This manager has had no SetControlNames call, which the fixture makes for input_ in SetUp.
    HWInput unnamed;
    EXPECT_STREQ(unnamed.GetControlName(0), "") << "before Enter every name is empty";

    EXPECT_STREQ(input_->GetBindingName(ControlBinding{0, 89}), "-EMPTY-");
    EXPECT_STREQ(input_->GetBindingName(ControlBinding{1, 75}), "JOY1 P1R");
    EXPECT_STREQ(input_->GetBindingName(ControlBinding{0, 30}), "A_KEY");
    // An id out of range still gives an empty string, but a binding type other than 0 (key) or 1
    // (element) gives a null pointer, so callers must tell the two apart.
    EXPECT_STREQ(input_->GetBindingName(ControlBinding{1, 200}), "");
    EXPECT_EQ(input_->GetBindingName(ControlBinding{2, 1}), nullptr);
    EXPECT_STREQ(input_->GetKeyName(200), "UP_ARR");
    EXPECT_STREQ(input_->GetElementName(1), "JOY1 X+");
}

TEST_F(ControlsTest, DefaultBindingsAreTheKeysOfThePlayerFile) {
    EXPECT_EQ(Ctl(kControlAccelerate).kind, Control::kKindKey);
    EXPECT_EQ(Ctl(kControlAccelerate).keyCode, 30);
    EXPECT_EQ(Ctl(kControlAccelerate).keyMode, KeyMode::Held);
    EXPECT_EQ(Ctl(kControlShiftDown).keyCode, 184);
    EXPECT_EQ(Ctl(kControlPitRequest).keyMode, KeyMode::Once);
    EXPECT_EQ(Ctl(kControlPitMenuUp).keyMode, KeyMode::Repeat);
    EXPECT_EQ(Ctl(kControlNeutral).keyCode, kUnboundKey);
    EXPECT_EQ(Ctl(kControlReverseGear).keyMode, KeyMode::Once) << "gear mode without the hold option";
}

TEST_F(ControlsTest, KeyModesAfterInitAndPost) {
    struct Case {
        int code;
        KeyMode mode;
    };
    const std::vector<Case> cases = {
        {29, KeyMode::Held},
        {157, KeyMode::Held},
        {14, KeyMode::Held},
        {181, KeyMode::Held},
        {210, KeyMode::Once},
        {197, KeyMode::Once},
        {2, KeyMode::Once},
        {88, KeyMode::Once},
        {57, KeyMode::Once},
        {13, KeyMode::Repeat},
        {12, KeyMode::Repeat},
        {50, KeyMode::Repeat},
        // A key bound to a control takes the control's mode over the fixed one.
        {200, KeyMode::Repeat},
        {208, KeyMode::Repeat},
        {203, KeyMode::Repeat},
        {30, KeyMode::Held},
        {31, KeyMode::Once},
        {28, KeyMode::Repeat},
        {56, KeyMode::Held},
        {26, KeyMode::Repeat},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModeOfKey(c.code), c.mode) << c.code;
    }
    // TearDown calls Post again, so a second call on a manager already shut down has to be
    // harmless.
    input_->Post();
    EXPECT_EQ(input_->keyboard.device, nullptr);
    EXPECT_EQ(input_->keyboard.deviceType, 0);
    EXPECT_EQ(input_->directInput, nullptr);
    for (int code = 0; code < Keyboard::kKeyCount; ++code) {
        EXPECT_EQ(ModeOfKey(code), KeyMode::Repeat) << code;
    }
}

TEST_F(ControlsTest, KeyControlsActByTheirModes) {
    // Pause (Once) on P, Look Left (Held) on V, LCD Up (Repeat) on the up arrow.
    Press(25);
    Press(47);
    Press(200);
    std::vector<int> pause;
    std::vector<int> look;
    std::vector<int> lcd;
    // 70 frames make 0.7 s. The repeating key acts at about frames 0, 50 and 60; a fourth time
    // would fall at about frame 70, just past the end of the loop.
    for (int frame = 0; frame < 70; ++frame) {
        Frame();
        pause.push_back(Ctl(kControlPause).active);
        look.push_back(Ctl(kControlLookLeft).active);
        lcd.push_back(Ctl(kControlPitMenuUp).active);
        EXPECT_EQ(Ctl(kControlLookLeft).value, 1.0f);
    }
    EXPECT_EQ(std::count(pause.begin(), pause.end(), 1), 1);
    EXPECT_EQ(pause[0], 1);
    EXPECT_EQ(std::count(look.begin(), look.end(), 1), 70);
    // Repeat: the first frame, then after 0.5 s of 0.01 s frames, then one more after 0.1 s.
    EXPECT_EQ(lcd[0], 1);
    EXPECT_EQ(std::count(lcd.begin(), lcd.end(), 1), 3);
    Release(47);
    Frame();
    EXPECT_EQ(Ctl(kControlLookLeft).active, 0);
    EXPECT_EQ(Ctl(kControlLookLeft).value, 0.0f);
}

TEST_F(ControlsTest, TwoControlsOnOneKeyAndRebinding) {
    // Look Left (Held) and Pause (Once) on V: Pause is bound later, so V is Once.
    gPlayerFile.controlBindings[kControlLookLeft].Set(0, 47);
    gPlayerFile.controlBindings[kControlPause].Set(0, 47);
    // Editing the player file does not touch the controls; this call binds them again. A mode is
    // stored once for each key, not for each control, so when two controls share a key the last
    // one bound decides for both.
    input_->SetControlModes();
    EXPECT_EQ(ModeOfKey(47), KeyMode::Once);

    // Pause moves to B: its old key V goes back to Once although Look Left still uses it.
    gPlayerFile.controlBindings[kControlPause].Set(0, 48);
    input_->SetControlModes();
    EXPECT_EQ(Ctl(kControlLookLeft).keyCode, 47);
    EXPECT_EQ(ModeOfKey(47), KeyMode::Once);
    EXPECT_EQ(ModeOfKey(48), KeyMode::Once);
    // Init gives every bound key its control's mode again.
    input_->Init();
    EXPECT_EQ(ModeOfKey(47), KeyMode::Held);
}

TEST_F(ControlsTest, ElementBindingsThatNameNoElementLeaveTheControlUnbound) {
    for (int32_t id : {0, 29, 58, 59, 64, 65, 110, -4}) {
        SCOPED_TRACE(id);
        Control& control = input_->controls[kControlHorn];
        // A failed Bind returns -1 and leaves the control as a key control on the unbound key with
        // both element pointers null, so no earlier binding survives it.
        EXPECT_EQ(control.Bind(ControlBinding{1, id}, KeyMode::Held), -1);
        EXPECT_EQ(control.kind, Control::kKindKey);
        EXPECT_EQ(control.keyCode, kUnboundKey);
        EXPECT_EQ(control.buttonElement, nullptr);
        EXPECT_EQ(control.axisElement, nullptr);
    }
    Control& control = input_->controls[kControlHorn];
    EXPECT_EQ(control.Bind(ControlBinding{1, 13}, KeyMode::Held), 0);
    EXPECT_EQ(control.kind, Control::kKindButton);
    EXPECT_EQ(control.keyCode, kUnboundKey);
    // For a button element the requested Held goes into the held flag of the element, while the
    // key mode of the control itself reads Once.
    EXPECT_EQ(control.keyMode, KeyMode::Once);
    EXPECT_EQ(control.buttonElement->held, 1);
    EXPECT_EQ(control.Bind(ControlBinding{1, 104}, KeyMode::Held), 0);
    EXPECT_EQ(control.kind, Control::kKindAxis);
    // Going from a button to an axis must clear the old pointer, so that only the one matching the
    // kind is set.
    EXPECT_EQ(control.buttonElement, nullptr);
    EXPECT_EQ(control.axisElement->id, 104);
    // Another type changes nothing.
    EXPECT_EQ(control.Bind(ControlBinding{5, 30}, KeyMode::Held), 0);
    EXPECT_EQ(control.kind, Control::kKindAxis);
}

TEST_F(ControlsTest, MouseElementsBindButNeverAct) {
    gPlayerFile.controlBindings[kControlHorn].Set(1, 66);
    gPlayerFile.controlBindings[kControlLookUp].Set(1, 62);
    input_->SetControlModes();
    EXPECT_EQ(Ctl(kControlHorn).kind, Control::kKindButton);
    EXPECT_EQ(Ctl(kControlLookUp).kind, Control::kKindAxis);
    Frame();
    EXPECT_EQ(Ctl(kControlHorn).active, 0);
    EXPECT_EQ(Ctl(kControlLookUp).active, 0);
}

TEST_F(ControlsTest, AutoLaunchedRaceMakesEveryControlInactive) {
    // The value is written straight into the shared descriptor, in place of a joystick. It has to
    // survive the frames below, because the last check expects the control to be active again
    // without a new write.
    FindAxisElement(1)->value = 1.0f;
    gPlayerFile.controlBindings[kControlSteerRight].Set(1, 1);
    input_->SetControlModes();
    Press(30);
    Frame();
    // Both controls must be seen active first, or the zeros checked later would prove nothing.
    ASSERT_EQ(Ctl(kControlAccelerate).active, 1);
    ASSERT_EQ(Ctl(kControlSteerRight).active, 1);

    // Two conditions silence the controls together: the query answers true and the game state is
    // kStateRunning. The query stays set when the state changes to kStateSetup below, so the state
    // alone brings the controls back.
    HWInput::SetLocalLaunchQuery(AlwaysLocalLaunch);
    gGame.state = kStateRunning;
    Frame();
    for (const Control& control : input_->controls) {
        EXPECT_EQ(control.active, 0);
        EXPECT_EQ(control.value, 0.0f);
    }
    gGame.state = kStateSetup;
    Frame();
    EXPECT_EQ(Ctl(kControlSteerRight).active, 1) << "only in the frame loop";
}

} // namespace
