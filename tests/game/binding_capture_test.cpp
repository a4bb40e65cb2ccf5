/*
 * Checks how a key press or a controller movement becomes a stored control binding, and how scan
 * codes and typed text become characters in the fonts' code page. Some tests fill a local HWInput
 * by hand; the rest use the SDL fixture, where Press, SetAxis and the like change a virtual
 * device, Frame carries the change into gHWInput, and the capture or translation call then reads
 * it. Axis detection needs a first call with its last argument true, which records the resting
 * positions, and later calls with false, which compare against them. Captured bindings and axis
 * centres land in the shared gPlayerFile, so several tests reset entries there between cases.
 */
#include "game/binding_capture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/input/direct_input.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "sdl_input_session.h"

namespace {

using Result = BindingCapture::PromptResult;

using BindingCaptureTest = SdlInputTest;

// Reads back what CaptureControl wrote to the player file, in the same type and code pair that
// Capture fills. The index is not checked, so pass one of the kControl constants.
ControlBinding StoredBinding(int control) {
    return {gPlayerFile.controlBindings[control].valueType, gPlayerFile.controlBindings[control].valueCode};
}

// A result of -1 means the key is refused, 89 is the code that stands for unbound, and other keys
// come back unchanged.
TEST(BindingCaptureFilterTest, FilterKeyUnbindsEscapeAndRefusesReservedKeys) {
    struct Case {
        int32_t code;
        int32_t expected;
    };
    // Many rows sit on either side of a boundary: 41 passes, 42 is refused, 43 passes. The last
    // row shows that the filter sets no upper limit, since 1000 comes back as 1000.
    const std::vector<Case> cases = {
        {0, 0},       {1, 89},    {2, -1},    {6, -1},    {11, -1},   {12, -1},   {13, -1},   {14, 14},
        {16, 16},     {30, 30},   {41, 41},   {42, -1},   {43, 43},   {53, 53},   {54, -1},   {55, 55},
        {56, 56},     {57, 57},   {58, -1},   {59, -1},   {68, -1},   {69, -1},   {70, -1},   {71, -1},
        {78, -1},     {83, -1},   {84, 84},   {86, 86},   {87, -1},   {88, -1},   {89, 89},   {155, 155},
        {156, -1},    {157, 157}, {181, 181}, {182, 182}, {183, -1},  {184, 184}, {196, 196}, {197, -1},
        {198, 198},   {199, -1},  {200, 200}, {201, -1},  {202, 202}, {203, 203}, {205, 205}, {206, 206},
        {207, -1},    {208, 208}, {209, -1},  {210, -1},  {211, -1},  {212, 212}, {215, 215}, {255, 255},
        {1000, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BindingCapture::FilterKey(c.code), c.expected) << "code " << c.code;
    }
}

// GetFirstKey writes the code before it looks for a name, so a key without a name still changes
// the code while the name and the false result tell the caller nothing was found.
TEST(BindingCaptureFilterTest, FirstKeyTakesTheScanCodeOfTheFirstEventAndOnlyNamedKeys) {
    struct Case {
        // Needs at least one entry, because the failure messages read events[0].
        std::vector<uint16_t> events;
        bool found;
        int32_t code; // written whenever there is an event
        const char* name;
    };
    // In the last row, 255 has no name and the search stops there: the 30 behind it is not tried.
    // Code 0 counts as a real key here, named PAUSE.
    const std::vector<Case> cases = {
        {{30}, true, 30, "A_KEY"},
        {{0x801E, 44}, true, 30, "A_KEY"}, // modifiers dropped, first
                                           // event only
        {{0x1000 | 157}, true, 157, "CTRL"},
        {{0}, true, 0, "PAUSE"},
        {{89}, true, 89, "-EMPTY-"},
        {{90}, false, 90, nullptr},
        {{128}, false, 128, nullptr},
        {{129}, true, 129, "-EMPTY-"},
        {{156}, true, 156, "KP ENT"},
        {{214}, true, 214, "APPS"},
        {{215}, true, 215, "-EMPTY-"},
        {{216}, false, 216, nullptr},
        {{255, 30}, false, 255, nullptr},
    };
    HWInput input;
    PlayerFile profile;
    BindingCapture capture(input, profile);
    for (const Case& c : cases) {
        // The count decides what is read, since older entries stay in the array: after the second
        // row keyEvents[1] still holds 44 while the count goes back to 1.
        input.keyboard.eventCount = static_cast<int32_t>(c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            input.keyboard.keyEvents[i] = c.events[i];
        }
        // The name and the code start with values that no row expects, so an untouched output can
        // be told from a written one. For event 90 the code becomes 90 and the name stays as it
        // was.
        TextBuffer name;
        name.Assign("before");
        int32_t code = -7;
        EXPECT_EQ(capture.GetFirstKey(name, code), c.found) << c.events[0];
        EXPECT_EQ(code, c.code) << c.events[0];
        EXPECT_STREQ(name.Text(), c.found ? c.name : "before") << c.events[0];
    }
    // With no events there is no first key to report, so the code is left alone as well, unlike
    // the case of a key without a name.
    input.keyboard.eventCount = 0;
    TextBuffer name;
    int32_t code = -7;
    EXPECT_FALSE(capture.GetFirstKey(name, code));
    EXPECT_EQ(code, -7);
}

TEST(BindingCaptureFilterTest, AxisTestsRefuseIndicesOutsideTheControllersAndAxes) {
    HWInput input;
    PlayerFile profile;
    BindingCapture capture(input, profile);
    // Far from every baseline, so any axis that was read would count as moved.
    input.controllers[1].raw[7] = 65535.0f;
    // A position is the raw value less the minimum, times this factor, so 65535 becomes about 1.0,
    // the far end from the zero baselines below.
    input.controllers[1].inverseRange[7] = 1.0f / 65535.0f;
    const float baselines[2][8] = {};
    struct Case {
        int axis;
        int controller;
    };
    // Each pair breaks just one bound, on one side: {8, 0} is one past the last axis of a valid
    // controller, {7, 7} a valid axis of a controller that does not exist.
    for (const Case& c : std::vector<Case>{{8, 0}, {-1, 0}, {0, 2}, {0, -1}, {1000, 1}, {7, 7}}) {
        EXPECT_FALSE(capture.AxisMovedUp(c.axis, c.controller, baselines)) << c.axis << "," << c.controller;
        EXPECT_FALSE(capture.AxisMovedDown(c.axis, c.controller, baselines)) << c.axis << "," << c.controller;
    }
    // The counterpart to the loop: with valid indices the same data does count as moved, so the
    // refusals above come from the index check and not from an axis at rest. The baseline of 0 is
    // a resting end, hence the centre of 0.
    EXPECT_TRUE(capture.AxisMovedUp(7, 1, baselines));
    EXPECT_EQ(profile.axisCenter[1][7].value, 0.0f);
}

// Two thresholds are pinned down. A move of 0.34 (0.5 to 0.84) is too small and one of 0.4 (0.5 to
// 0.9) counts; a baseline of 0.07 or 0.93 is taken as an end, while 0.08 and 0.92 give the middle,
// 0.5, and not the baseline itself.
TEST(BindingCaptureFilterTest, CentreGoesToTheRestingEndOnlyNearTheEnds) {
    struct Case {
        float baseline;
        float position;
        bool up;
        bool down;
        float centre; // -1: unchanged
    };
    const std::vector<Case> cases = {
        {0.0f, 0.5f, true, false, 0.0f}, {0.07f, 0.5f, true, false, 0.0f}, {0.08f, 0.5f, true, false, 0.5f},
        {0.5f, 0.9f, true, false, 0.5f}, {0.5f, 0.84f, false, false, -1},  {0.5f, 0.1f, false, true, 0.5f},
        {1.0f, 0.5f, false, true, 1.0f}, {0.93f, 0.5f, false, true, 1.0f}, {0.92f, 0.5f, false, true, 0.5f},
        {0.3f, 0.3f, false, false, -1},
    };
    for (const Case& c : cases) {
        HWInput input;
        PlayerFile profile;
        // No row expects 0.25 as a new centre, so finding it afterwards proves that nothing was
        // written.
        profile.axisCenter[0][3].Set(0.25f);
        BindingCapture capture(input, profile);
        input.controllers[0].minimum[3] = 1000.0f;
        input.controllers[0].inverseRange[3] = 1.0f / 2000.0f;
        // The inverse of the scaling under test: for position 0.9 the raw value is 2800, and (2800
        // - 1000) / 2000 gives 0.9 again.
        input.controllers[0].raw[3] = 1000.0f + c.position * 2000.0f;
        float baselines[2][8] = {};
        baselines[0][3] = c.baseline;
        const std::string what = std::to_string(c.baseline) + " -> " + std::to_string(c.position);
        // Both calls do more than answer: the one that finds a movement also writes the axis
        // centre to the profile. The centre is therefore read after the two of them.
        EXPECT_EQ(capture.AxisMovedUp(3, 0, baselines), c.up) << what;
        EXPECT_EQ(capture.AxisMovedDown(3, 0, baselines), c.down) << what;
        EXPECT_EQ(profile.axisCenter[0][3].value, c.centre < 0 ? 0.25f : c.centre) << what;
    }
}

// A refused key does not leave the old binding in place; it stores {0, 89}, the same as Escape.
// The name handed back is that of the key pressed, even when it was refused or, as with ESC,
// stored as unbound.
TEST_F(BindingCaptureTest, KeysAtThePromptAreStoredUnboundOrRefused) {
    struct Case {
        int code;
        Result result;
        ControlBinding stored;
        const char* name;
    };
    const std::vector<Case> cases = {
        {30, Result::kStored, {0, 30}, "A_KEY"},     {1, Result::kStored, {0, 89}, "ESC"},
        {6, Result::kReserved, {0, 89}, "NUM_5"},    {42, Result::kReserved, {0, 89}, "LF_SHFT"},
        {59, Result::kReserved, {0, 89}, "F1"},      {88, Result::kReserved, {0, 89}, "F12"},
        {156, Result::kReserved, {0, 89}, "KP ENT"}, {199, Result::kReserved, {0, 89}, "HOME"},
        {211, Result::kReserved, {0, 89}, "DELETE"}, {200, Result::kStored, {0, 200}, "UP_ARR"},
        {157, Result::kStored, {0, 157}, "CTRL"},    {184, Result::kStored, {0, 184}, "RT ALT"},
        {28, Result::kStored, {0, 28}, "ENTER"},
    };
    StartInput();
    BindingCapture capture;
    for (const Case& c : cases) {
        // Starts from a controller binding, so that both the type and the code have to be
        // overwritten for a row to pass, in the refused rows too.
        gPlayerFile.controlBindings[kControlHorn].Set(1, 13);
        Press(c.code);
        Frame();
        TextBuffer name;
        // Passing true does not delay the capture: a key that is already down is taken in the same
        // call that records the baselines.
        EXPECT_EQ(capture.CaptureControl(kControlHorn, name, true), c.result) << c.code;
        EXPECT_EQ(StoredBinding(kControlHorn).type, c.stored.type) << c.code;
        EXPECT_EQ(StoredBinding(kControlHorn).code, c.stored.code) << c.code;
        EXPECT_STREQ(name.Text(), c.name) << c.code;
        // Lets the key go and runs a frame, so the next row's key is not competing with this one.
        Release(c.code);
        Frame();
    }
}

TEST_F(BindingCaptureTest, EscapeStoresTheUnboundKeyAndTheRowShowsEmpty) {
    gPlayerFile.controlBindings[kControlBrake].Set(0, 44);
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    // With no input the prompt waits and the old binding, key 44, stays in force until something
    // is pressed.
    EXPECT_EQ(capture.CaptureControl(kControlBrake, name, true), Result::kWaiting);
    EXPECT_EQ(StoredBinding(kControlBrake).code, 44);
    Press(1);
    Frame();
    EXPECT_EQ(capture.CaptureControl(kControlBrake, name, false), Result::kStored);
    const ControlBinding stored = StoredBinding(kControlBrake);
    EXPECT_EQ(stored.type, 0);
    EXPECT_EQ(stored.code, 89);
    // The row looks up the stored code, 89, and not the key that was pressed, which is why it does
    // not show ESC.
    EXPECT_STREQ(gHWInput.GetBindingName(stored), "-EMPTY-");
}

TEST_F(BindingCaptureTest, AReservedKeyKeepsThePromptOpenUntilAnAllowedKey) {
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    Press(6); // the 5 key
    Frame();
    EXPECT_EQ(capture.CaptureControl(kControlAccelerate, name, true), Result::kReserved);
    // The refusal has already unbound the control at this point; the allowed key further down then
    // replaces that 89.
    EXPECT_EQ(StoredBinding(kControlAccelerate).code, 89);
    // Still held: the digit keys trigger once, so the prompt waits on.
    Frame();
    EXPECT_EQ(capture.CaptureControl(kControlAccelerate, name, false), Result::kWaiting);
    Release(6);
    Press(31);
    Frame();
    EXPECT_EQ(capture.CaptureControl(kControlAccelerate, name, false), Result::kStored);
    EXPECT_EQ(StoredBinding(kControlAccelerate).type, 0);
    EXPECT_EQ(StoredBinding(kControlAccelerate).code, 31);
    EXPECT_STREQ(name.Text(), "S_KEY");
}

TEST_F(BindingCaptureTest, AKeyWithoutANameIsNotCaptured) {
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    ControlBinding binding{0, 89};
    Press(0xDB); // left Windows key: scan code 219, beyond the named keys
    Frame();
    // Makes sure the key did arrive as an event. Without this the false result below could simply
    // mean that there was nothing to read.
    ASSERT_GT(gHWInput.keyboard.eventCount, 0);
    EXPECT_FALSE(capture.Capture(name, binding, true));
    EXPECT_EQ(binding.type, 0);
    EXPECT_EQ(binding.code, 89);
}

TEST_F(BindingCaptureTest, NoControllerAndNoKeyCapturesNothing) {
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    name.Assign("kept");
    // A binding that no input here could produce, so any write to it would show.
    ControlBinding binding{1, 77};
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(capture.Capture(name, binding, frame == 0));
        Frame();
    }
    EXPECT_EQ(binding.type, 1);
    EXPECT_EQ(binding.code, 77);
    EXPECT_STREQ(name.Text(), "kept");
}

// The half that moved decides the binding and the resting position decides the centre: a pedal
// resting at an end gets that end, a wheel resting in the middle gets 0.5.
TEST_F(BindingCaptureTest, PedalsAndWheelAxesAreCapturedAsTheirHalvesWithTheirCentres) {
    struct Case {
        const char* name;
        int axis;
        int16_t rest;
        // Full travel is not needed: slider 0 goes just to the middle, and slider 1 stops at
        // -20000, short of its minimum.
        int16_t moved;
        // In these rows axes 0 to 5 give 2 * axis + 1 for the plus half and one more for the minus
        // half, so axis 2 up is 5 and axis 5 down is 12. The sliders, axes 6 and 7, count from 102
        // in the same way: axis 7 down is 102 + 2 + 1 = 105.
        int32_t id;
        const char* element;
        float centre;
    };
    const std::vector<Case> cases = {
        {"brake pedal resting at its minimum", 2, kAxisMin, kAxisMax, 5, "JOY1 Z+", 0.0f},
        {"wheel turned left from the middle", 0, kAxisMid, kAxisMin, 2, "JOY1 X-", 0.5f},
        {"wheel turned right from the middle", 0, kAxisMid, kAxisMax, 1, "JOY1 X+", 0.5f},
        {"pedal resting at its maximum", 5, kAxisMax, kAxisMin, 12, "JOY1 RZ-", 1.0f},
        {"slider 0 pushed up", 6, kAxisMin, kAxisMid, 102, "JOY1 S0+", 0.0f},
        {"slider 1 pulled down", 7, kAxisMax, -20000, 105, "JOY1 S1-", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other axes rest in the middle and stay there, so the axis of this row is the one
        // that can match.
        std::vector<int16_t> rest(8, kAxisMid);
        rest[c.axis] = c.rest;
        VirtualController& wheel = Plug(rest);
        StartInput();
        BindingCapture capture;
        TextBuffer name;
        // This call has to come before the axis moves, because it records the resting position
        // that the next call compares with.
        EXPECT_EQ(capture.CaptureControl(kControlBrake, name, true), Result::kWaiting);
        wheel.SetAxis(c.axis, c.moved);
        Frame();
        EXPECT_EQ(capture.CaptureControl(kControlBrake, name, false), Result::kStored);
        EXPECT_EQ(StoredBinding(kControlBrake).type, 1);
        EXPECT_EQ(StoredBinding(kControlBrake).code, c.id);
        EXPECT_STREQ(name.Text(), c.element);
        EXPECT_EQ(gPlayerFile.axisCenter[0][c.axis].value, c.centre);
        // The new centre takes effect when the menus re-run Init: the half then covers the whole travel.
        gHWInput.Post();
        gHWInput.Setup();
        gHWInput.Init();
        Frame();
        EXPECT_EQ(gHWInput.controllers[0].centre[c.axis], c.centre);
        gHWInput.Post();
        // Unplugs the wheel once input has been shut down, so that the next row's wheel is the
        // first controller again; the expected names all say JOY1.
        controllers_.clear();
        // The player file outlives the row, and axis 0 is used by two of them, so the centre goes
        // back to the middle.
        gPlayerFile.axisCenter[0][c.axis].Set(0.5f);
    }
}

TEST_F(BindingCaptureTest, BaselinesAreTakenOnlyWhenAsked) {
    VirtualController& pedal = Plug({kAxisMid, kAxisMin});
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    int32_t id = 0;
    EXPECT_FALSE(capture.ScanJoysticks(name, id, true));
    // A scan without a match writes -1 over the id that was passed in; it does not keep the old
    // value as Capture does with its binding.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(capture.Baselines()[0][1], 0.0f);
    // The middle of the integer range does not scale to exactly 0.5, hence the tolerance.
    EXPECT_NEAR(capture.Baselines()[0][0], 0.5f, 1e-4f);
    pedal.SetAxis(1, kAxisMax);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    EXPECT_EQ(id, 3);
    // Still pressed: against the first baseline it still counts; a fresh baseline makes it the rest.
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    // The baselines are renewed before the comparison, so the pressed pedal is measured against
    // itself and no longer counts as moved.
    EXPECT_FALSE(capture.ScanJoysticks(name, id, true));
    EXPECT_NEAR(capture.Baselines()[0][1], 1.0f, 1e-6f);
}

TEST_F(BindingCaptureTest, AControllerButtonWinsOverAKeyInTheSameFrame) {
    VirtualController& pad = Plug({});
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    ControlBinding binding{0, 89};
    EXPECT_FALSE(capture.Capture(name, binding, true));
    pad.SetButton(3, true);
    Press(30);
    Frame();
    // Confirms that the key really was there to be chosen, so the button won and was not merely
    // alone.
    ASSERT_GT(gHWInput.keyboard.eventCount, 0);
    EXPECT_TRUE(capture.Capture(name, binding, false));
    EXPECT_EQ(binding.type, 1);
    // Buttons of the first controller count from 13 here, so button index 3 gives 16, while its
    // name counts from one: B4.
    EXPECT_EQ(binding.code, 16);
    EXPECT_STREQ(name.Text(), "JOY1 B4");
    // With the button up again a key counts.
    pad.SetButton(3, false);
    // The release gets a frame of its own before key 32 goes down, since a key capture looks no
    // further than the first event.
    Release(30);
    Frame();
    Press(32);
    Frame();
    EXPECT_TRUE(capture.Capture(name, binding, false));
    EXPECT_EQ(binding.type, 0);
    EXPECT_EQ(binding.code, 32);
}

// Each match overwrites the id and name of the one before, so the scan order settles which input
// is reported, while the centres are written along the way for the axes that lost too.
TEST_F(BindingCaptureTest, TheLastMatchInScanOrderWinsAndEveryMovedAxisGetsItsCentre) {
    VirtualController& first =
        Plug({kAxisMin, kAxisMid, kAxisMid, kAxisMid, kAxisMid, kAxisMid, kAxisMid, kAxisMid});
    VirtualController& second = Plug({kAxisMid, kAxisMax});
    StartInput();
    ASSERT_EQ(gHWInput.controllerCount, 2);
    BindingCapture capture;
    TextBuffer name;
    int32_t id = 0;
    EXPECT_FALSE(capture.ScanJoysticks(name, id, true));

    // X before S1 on one controller.
    first.SetAxis(0, kAxisMax);
    first.SetAxis(7, kAxisMin);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    // X+ would be id 1, but the slider is scanned later and replaces it. Both centres are set: X
    // rested at its minimum, S1 in the middle.
    EXPECT_EQ(id, 105);
    EXPECT_STREQ(name.Text(), "JOY1 S1-");
    EXPECT_EQ(gPlayerFile.axisCenter[0][0].value, 0.0f);
    EXPECT_EQ(gPlayerFile.axisCenter[0][7].value, 0.5f);

    // Controller 2 after controller 1, and buttons and hats after the axes.
    second.SetAxis(1, kAxisMin);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    // The axes of controller 1 are still away from their baselines and match again, but controller
    // 2 is scanned after them. Its axis ids lie 29 higher: Y- is 4 on the first controller and 33
    // here.
    EXPECT_EQ(id, 33);
    EXPECT_STREQ(name.Text(), "JOY2 Y-");
    EXPECT_EQ(gPlayerFile.axisCenter[1][1].value, 1.0f);
    first.SetButton(15, true);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    // A button on controller 1 changes nothing, because that controller's buttons are scanned
    // before controller 2's axes.
    EXPECT_EQ(id, 33);
    second.SetButton(0, true);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    EXPECT_EQ(id, 42);
    EXPECT_STREQ(name.Text(), "JOY2 B1");
    second.SetHat(0, 27000);
    Frame();
    EXPECT_TRUE(capture.ScanJoysticks(name, id, false));
    // Hat ids of the second controller lie 16 above the first's: left on hat 0 is 73 there and 89
    // here.
    EXPECT_EQ(id, 89);
    EXPECT_STREQ(name.Text(), "JOY2 P0L");
}

TEST_F(BindingCaptureTest, HatDirectionsAreCapturedOnlyWhenStraight) {
    VirtualController& stick = Plug({}, 2);
    StartInput();
    BindingCapture capture;
    TextBuffer name;
    int32_t id = 0;
    EXPECT_FALSE(capture.ScanJoysticks(name, id, true));
    struct Case {
        int hat;
        // The direction in hundredths of a degree, clockwise from up, so 9000 is right and 4500
        // lies between up and right.
        uint32_t pov;
        int32_t id;
        const char* element;
    };
    // A straight direction gives 70 + 4 * hat + quarter turns: hat 1 pointing down is 70 + 4 + 2 =
    // 76. Diagonals belong to no single direction and give -1.
    const std::vector<Case> cases = {
        {0, 0, 70, "JOY1 P0U"},     {0, 9000, 71, "JOY1 P0R"},  {0, 18000, 72, "JOY1 P0D"},
        {0, 27000, 73, "JOY1 P0L"}, {0, 4500, -1, nullptr},     {0, 31500, -1, nullptr},
        {1, 0, 74, "JOY1 P1U"},     {1, 18000, 76, "JOY1 P1D"}, {1, 13500, -1, nullptr},
    };
    for (const Case& c : cases) {
        // Both hats are centred first, or a direction left over from an earlier row could still
        // match.
        stick.SetHat(0, platform::input::kPovCentred);
        stick.SetHat(1, platform::input::kPovCentred);
        stick.SetHat(c.hat, c.pov);
        Frame();
        EXPECT_EQ(capture.ScanJoysticks(name, id, false), c.id != -1) << c.hat << " " << c.pov;
        EXPECT_EQ(id, c.id) << c.hat << " " << c.pov;
        if (c.element != nullptr) {
            EXPECT_STREQ(name.Text(), c.element);
        }
    }
}

TEST(KeyboardTextTest, CodePageTableMatchesTheSystemConverter) {
    // The published Windows-1252 to code page 850 mapping, from the C library's converter.
    iconv_t converter = iconv_open("CP850", "CP1252");
    // iconv_open reports failure as -1 cast to its handle type. Which code pages exist depends on
    // the system, so a missing one skips the test.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no CP1252 to CP850 converter here";
    }
    // Starts at 161 because TranslateChar leaves 160 as it is.
    for (int c = 161; c <= 255; ++c) {
        if (c == 166) {
            continue;
        }
        char in[1] = {static_cast<char>(c)};
        char out[4] = {};
        // iconv advances these pointers and lowers the byte counts below, so they are set up anew
        // for each character.
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << c;
        // Three of the four output bytes must be left over, meaning that the character became
        // exactly one byte.
        ASSERT_EQ(outLeft, sizeof out - 1) << c;
        EXPECT_EQ(HWInput::TranslateChar(static_cast<uint8_t>(c), 0), static_cast<uint8_t>(out[0])) << c;
    }
    iconv_close(converter);
}

// The input is a Unicode code point and not a Windows-1252 byte: ƒ arrives as 0x192, and 0x9F is a
// control character without a glyph. A result of 0 means that the fonts cannot show the character.
TEST(KeyboardTextTest, UnicodeCharactersBecomeTheFontsCodePage) {
    struct Case {
        int codePoint;
        int expected;
    };
    const std::vector<Case> cases = {
        {'a', 'a'},
        {'@', '@'},
        {0xE9, 0x82} /* é */,
        {0xEA, 0x88} /* ê */,
        {0xDF, 0xE1} /* ß */,
        {0xA0, 0xFF} /* no-break space */,
        {0x192, 0x9F} /* ƒ */,
        {0x20AC, 0} /* € has no glyph */,
        {0x100, 0},
        {0x9F, 0},
        {-1, 0},
        {0x1F600, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HWInput::UnicodeToFontChar(c.codePoint), c.expected) << std::hex << c.codePoint;
    }
    // Above the no-break space Latin-1 is Windows-1252, whose table the code page converter checks.
    for (int cp = 161; cp <= 255; ++cp) {
        EXPECT_EQ(HWInput::UnicodeToFontChar(cp), HWInput::TranslateChar(static_cast<uint8_t>(cp), 0)) << cp;
    }
}

// Text from the system is remembered for the key whose press it followed, and it outranks both the
// layout and the modifier bits. The layout is the fallback when no complete character arrived.
TEST_F(BindingCaptureTest, TheSystemsTextForAKeyComesBeforeItsLayoutCharacter) {
    StartInput();
    struct Case {
        const char* what;
        int key;
        const char* text; // null: the key gives none
        uint16_t modifiers;
        int expected;
    };
    // Of several characters the last one counts: the dead key row types an acute accent and then
    // ê, and gives 0x88. The euro sign is complete text, so it gives 0 for its missing glyph and
    // does not fall back to the layout's e, while the lone lead byte 0xC3 does.
    const std::vector<Case> cases = {
        {"an accented letter", 18, "\xC3\xA9", 0, 0x82},
        {"AltGr's character on the Q key", 16, "@", 0x2000, '@'},
        {"a dead key's mark before the letter", 18, "\xC2\xB4\xC3\xAA", 0, 0x88},
        {"a character the fonts lack", 18, "\xE2\x82\xAC", 0, 0},
        {"a press that typed nothing: the layout's letter", 18, nullptr, 0, 'e'},
        {"text cut inside a character: the layout's letter", 18, "\xC3", 0, 'e'},
        {"Ctrl with a letter types nothing", 30, nullptr, 0x1000, 0},
    };
    for (const Case& c : cases) {
        Press(c.key);
        if (c.text != nullptr) {
            // Posted between the press and the frame, so that the text follows the key it belongs
            // to.
            ASSERT_TRUE(platform::input::PostTextInput(c.text));
        }
        Frame();
        EXPECT_EQ(gHWInput.ScanCodeToChar(static_cast<uint16_t>(c.modifiers | c.key)), c.expected) << c.what;
        Release(c.key);
        Frame();
        EXPECT_EQ(gHWInput.ScanCodeToChar(static_cast<uint16_t>(c.modifiers | c.key)), c.expected)
            << c.what << ": still the key's text after it went up";
    }
    // A new press without text forgets the text, so no later reader sees it.
    for (int key : {16, 18}) {
        Press(key);
        Release(key);
    }
    Frame();
    // This key last carried the text @; after a press without text the layout's own letter is
    // back.
    EXPECT_EQ(gHWInput.ScanCodeToChar(16), 'q');
}

// The code page table is asked first, then, if the Shift bit is set, the shifted character of the
// scan code; if neither has an answer the character comes back as it was.
TEST(KeyboardTextTest, TranslateCharMapsLatinCharactersAndShiftedKeys) {
    struct Case {
        int character;
        // Bit 0x8000 is Shift and 0x1000 is Ctrl, with the scan code in the low 12 bits. All 12
        // count: 0x811E holds code 0x11E, not 0x1E, so it gives 7 back and not the A of key 30.
        uint16_t event;
        int expected;
    };
    const std::vector<Case> cases = {
        {233, 0, 0x82},      // é
        {233, 0x801E, 0x82}, // the code page wins over the Shift table
        {199, 0, 0x80},      // Ç
        {252, 0, 0x81},      // ü
        {223, 0, 0xE1},      // ß
        {163, 0, 0x9C},      // £
        {255, 0, 0x98},      // ÿ
        {131, 0, 0x9F},      // ƒ
        {166, 0, 0xB3},      // broken bar: the box-drawing line, not the code page's own broken bar
        {132, 0, 132},       // 132..160 are not mapped
        {150, 0, 150},
        {160, 0, 160},
        {128, 0, 128},
        {130, 0, 130},
        {'a', 30, 'a'},
        {0, 0, 0},
        {0, 0x8000 | 30, 'A'},
        {'a', 0x8000 | 30, 'A'},
        {0, 0x8000 | 2, '!'},
        {0, 0x8000 | 3, '@'},
        {0, 0x8000 | 4, '#'},
        {0, 0x8000 | 5, '$'},
        {0, 0x8000 | 6, '%'},
        {0, 0x8000 | 7, '^'},
        {0, 0x8000 | 8, '&'},
        {0, 0x8000 | 9, '*'},
        {0, 0x8000 | 10, '('},
        {0, 0x8000 | 11, ')'},
        {0, 0x8000 | 12, '_'},
        {0, 0x8000 | 13, '+'},
        {0, 0x8000 | 16, 'Q'},
        {0, 0x8000 | 25, 'P'},
        {0, 0x8000 | 26, '{'},
        {0, 0x8000 | 27, '}'},
        {0, 0x8000 | 38, 'L'},
        {0, 0x8000 | 39, ':'},
        {0, 0x8000 | 40, '"'},
        {0, 0x8000 | 41, '~'},
        {0, 0x8000 | 43, '|'},
        {0, 0x8000 | 44, 'Z'},
        {0, 0x8000 | 50, 'M'},
        {0, 0x8000 | 51, '<'},
        {0, 0x8000 | 52, '>'},
        {0, 0x8000 | 53, '?'},
        {0, 0x8000 | 14, 0}, // Backspace has no shifted character
        {0, 0x8000 | 28, 0},
        {0, 0x8000 | 42, 0},
        {0, 0x8000 | 54, 0},
        {'x', 0x8000 | 57, 'x'},
        {0, 0x9000 | 30, 'A'}, // Ctrl is above the low 12 bits
        {0, 0x4000 | 30, 0},   // no Shift bit
        {0, 30, 0},
        {7, 0x8000 | 0x0FFF, 7}, // low 12 bits far beyond any scan code
        {7, 0x8000 | 0x0F1E, 7},
        {7, 0x8000 | 0x011E, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HWInput::TranslateChar(static_cast<uint8_t>(c.character), c.event), c.expected)
            << c.character << " / 0x" << std::hex << c.event;
    }
}

// Ctrl, Alt and the 0x4000 bit suppress the character. Shift goes to the shifted table, where
// Enter has no entry and gives 0, although the bare key gives a carriage return; Space stays a
// space.
TEST_F(BindingCaptureTest, ScanCodeToCharUsesTheLayoutForBareKeysAndTheShiftTableForShifted) {
    StartInput();
    struct Case {
        uint16_t event;
        int expected;
    };
    const std::vector<Case> cases = {
        {30, 'a'},          // the layout's character (SDL's default layout under the dummy driver)
        {0x8000 | 30, 'A'}, // Shift + A
        {2, '1'},
        {0x8000 | 3, '@'},
        {57, ' '},
        {0x8039, ' '}, // Shift + Space is a space
        {28, '\r'},
        {1, 27},
        {14, 8},
        {0x1000 | 30, 0}, // Ctrl + A
        {0x2000 | 30, 0}, // Alt + A
        {0x4000 | 2, 0},
        {0x8000 | 28, 0},
        {59, 0},  // F1
        {200, 0}, // up arrow
        {71, 0},  // keypad 7 (without NumLock's own translation)
        {0xFFFF, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gHWInput.ScanCodeToChar(c.event), c.expected) << "0x" << std::hex << c.event;
        // The result is also kept as the last character, including a 0, so a key without a
        // character clears the one before.
        EXPECT_EQ(gHWInput.keyboardText.lastCharacter, c.expected) << "0x" << std::hex << c.event;
    }
}

TEST_F(BindingCaptureTest, TypedShiftedLettersComeThroughTheKeyEvents) {
    StartInput();
    // Shift goes down a frame earlier, so it is already held when the event for key 30 is made and
    // that event carries the 0x8000 bit.
    Press(42);
    Frame();
    Press(30);
    Frame();
    int found = -1;
    for (int i = 0; i < gHWInput.keyboard.eventCount; ++i) {
        // The mask drops the modifier bits to find the key; the check after the loop then compares
        // the whole event, Shift bit included.
        if ((gHWInput.keyboard.keyEvents[i] & 0xFF) == 30) {
            found = i;
        }
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(gHWInput.keyboard.keyEvents[found], 0x8000 | 30);
    EXPECT_EQ(gHWInput.ScanCodeToChar(gHWInput.keyboard.keyEvents[found]), 'A');
    // A bare code while Shift is down in the keyboard state: the layout's letter in upper case.
    EXPECT_EQ(gHWInput.ScanCodeToChar(31), 'S');
    Release(42);
    Release(30);
    Frame();
    // With Shift up the same bare code gives the small letter again, so the case follows the
    // current keyboard state and not the earlier call.
    EXPECT_EQ(gHWInput.ScanCodeToChar(31), 's');
}

} // namespace
