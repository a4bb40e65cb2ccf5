/*
 * Runs the game's controller input from end to end over virtual joysticks. A test plugs in
 * devices, calls Setup, then Init where settings from the player file matter, and moves axes,
 * buttons and hats. Frame carries a raw reading through the Joystick into numbered axis and button
 * elements and from there into a Control. Elements, player file, game state and window focus are
 * globals, so the fixture sets them up before a test and clears the bindings and settings after
 * it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/hwinput.h"
#include "game/input_elements.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/input/direct_input.h"
#include "platform/input/virtual_devices.h"
#include "session/game.h"

namespace {

namespace di = platform::input;
using di::VirtualController;

// SDL's axis value for a raw reading of the layer (0..65535).
int16_t SdlValue(int raw) {
    return static_cast<int16_t>(raw - 32768);
}

// Returns -1 when DirectInput cannot be created, which SetUp treats as a failure and not as zero
// controllers. The callback captures nothing, so that it converts to a function pointer; the count
// reaches it through the reference argument.
int CountAttachedControllers() {
    std::unique_ptr<di::DirectInput8> input;
    if (di::DirectInput8Create(nullptr, di::DIRECTINPUT_VERSION, &input) != di::DI_OK) {
        return -1;
    }
    int count = 0;
    input->EnumDevices(
        di::DI8DEVCLASS_GAMECTRL,
        [](const di::DIDEVICEINSTANCEA*, void* reference) {
            ++*static_cast<int*>(reference);
            return di::DIENUM_CONTINUE;
        },
        &count, di::DIEDFL_ATTACHEDONLY);
    return count;
}

// An input manager over SDL virtual joysticks: each test plugs in the controllers it needs before Setup.
// A machine with controllers of its own attached would change the enumeration, so the tests skip there.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int attached = CountAttachedControllers();
        ASSERT_GE(attached, 0);
        if (attached > 0) {
            GTEST_SKIP() << "controllers are attached to this machine";
        }
        ResetInputElements();
        gGame.state = kStateEnter;
        gWindowFocus = 1;
    }
    // GoogleTest calls this after a skip or a failed assertion too. The virtual controllers are
    // locals of the test body, so they are already out of scope when Post runs. A binding or axis
    // setting left in the player file would change the next test.
    void TearDown() override {
        input_->Post();
        for (BindingEntry& entry : gPlayerFile.controlBindings) {
            entry.Reset();
        }
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                gPlayerFile.axisDeadZone[c][a].Reset();
                gPlayerFile.axisSensitivity[c][a].Reset();
                gPlayerFile.axisCenter[c][a].Reset();
            }
        }
        gPlayerFile.gearSelectButtonHold.Reset();
        ResetInputElements();
        gGame.state = kStateEnter;
    }

    void Plug(VirtualController& controller, const char* name, int hats = 4) {
        ASSERT_TRUE(controller.Attach(name, 8, 16, hats)) << name;
    }
    // The order matters: controls are worked out from what Poll has just read, so swapping the
    // calls would make checks on controls lag by a frame.
    void Frame() {
        input_->Poll(0.01f);
        input_->UpdateControls();
    }
    Joystick& Joy(int index) { return input_->controllers[index]; }
    const Control& Ctl(ControlId id) const { return input_->controls[id]; }

    std::unique_ptr<HWInput> input_ = std::make_unique<HWInput>();
};

TEST_F(ControllerTest, NoControllerMeansNoneIsRead) {
    input_->Setup();
    EXPECT_EQ(input_->controllerCount, 0);
    for (int i = 0; i < HWInput::kControllers; ++i) {
        EXPECT_EQ(Joy(i).device, nullptr);
        EXPECT_EQ(Joy(i).elementFlags, 0u);
        EXPECT_EQ(Joy(i).GetName(), nullptr);
    }
    Frame();
    EXPECT_EQ(Ctl(kControlAccelerate).active, 0);
}

TEST_F(ControllerTest, AxisReadingsThroughTheDeadZoneAndRange) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    input_->Setup();
    ASSERT_EQ(input_->controllerCount, 1);
    EXPECT_STREQ(Joy(0).GetName(), "Varonda Test Wheel");
    EXPECT_EQ(Joy(0).elementFlags, 0x187Fu | 0x780u);
    // The settings are fractions of the travel of 65535: 0.5 * 65535 = 32767.5 for the centre, and
    // 0.05 * 65535 / 2 = 1638.375 on either side of it.
    EXPECT_FLOAT_EQ(Joy(0).centreValue[0], 32767.5f);
    EXPECT_FLOAT_EQ(Joy(0).halfDeadZone[0], 1638.375f);
    EXPECT_FLOAT_EQ(Joy(0).inverseRange[0], 1.0f / 65535.0f);

    // What is left outside the dead zone is stretched to full scale, so the value starts near 0 at
    // the edge and does not jump. The lower edge is 32767.5 - 1638.375 = 31129.125, and reading
    // 15565 gives (15565 - 31129.125) / 31129.125, just above -0.5.
    struct Case {
        int raw;
        float low;
        float high;
    };
    // Default centre 0.5, dead zone 0.05, sensitivity 1: readings 31130 to 34405 are the dead zone.
    const std::vector<Case> cases = {
        {0, -1.0f, -1.0f},      {1, -1.0f, -0.9999f},   {15565, -0.5f, -0.4999f}, {31129, -1e-4f, -1e-9f},
        {31130, 0.0f, 0.0f},    {32768, 0.0f, 0.0f},    {34405, 0.0f, 0.0f},      {34406, 1e-9f, 1e-4f},
        {49970, 0.4999f, 0.5f}, {65535, 0.9999f, 1.0f},
    };
    for (int axis = 0; axis < Joystick::kAxes; ++axis) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " raw " << c.raw);
            ASSERT_TRUE(wheel.SetAxis(axis, SdlValue(c.raw)));
            Frame();
            EXPECT_FLOAT_EQ(Joy(0).raw[axis], static_cast<float>(c.raw));
            EXPECT_GE(Joy(0).value[axis], c.low);
            EXPECT_LE(Joy(0).value[axis], c.high);
        }
    }
}

// The results fit s * x + (1 - s) * x * x for deflection x and sensitivity s: at x = 0.5, a
// sensitivity of 0.5 gives 0.25 + 0.125 = 0.375, 2 gives 1 - 0.25 = 0.75, and 0 gives the pure
// square 0.25. At x = 1 the sum is 1 whatever s is.
TEST_F(ControllerTest, SensitivityBendsTheCurve) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    input_->Setup();
    struct Case {
        float sensitivity;
        float half; // reading at half deflection
    };
    const std::vector<Case> cases = {{1.0f, 0.5f}, {0.5f, 0.375f}, {2.0f, 0.75f}, {0.0f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        Joy(0).SetAxis(0, c.sensitivity, 0.05f, 0.5f);
        // 49970 and 15565 lie half-way between an edge of the dead zone and the end of the travel,
        // so the curve sees a deflection of 0.5 on both sides.
        ASSERT_TRUE(wheel.SetAxis(0, SdlValue(49970)));
        Frame();
        EXPECT_NEAR(Joy(0).value[0], c.half, 1e-3f);
        ASSERT_TRUE(wheel.SetAxis(0, SdlValue(15565)));
        Frame();
        EXPECT_NEAR(Joy(0).value[0], -c.half, 1e-3f);
        ASSERT_TRUE(wheel.SetAxis(0, SdlValue(65535)));
        Frame();
        EXPECT_NEAR(Joy(0).value[0], 1.0f, 1e-6f) << "full travel stays 1";
    }
    // Out-of-range settings are clamped; sensitivity has no upper bound.
    Joy(0).SetAxis(1, 5.0f, -1.0f, 2.0f);
    EXPECT_FLOAT_EQ(Joy(0).sensitivity[1], 5.0f);
    EXPECT_FLOAT_EQ(Joy(0).deadZone[1], 0.0f);
    EXPECT_FLOAT_EQ(Joy(0).centre[1], 1.0f);
    Joy(0).SetAxis(1, -1.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(Joy(0).sensitivity[1], 0.0f);
}

TEST_F(ControllerTest, InitAppliesThePlayerFileAxisSettingsWithSensitivityDoubled) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    gPlayerFile.axisSensitivity[0][2].Set(0.25f);
    gPlayerFile.axisDeadZone[0][2].Set(0.0f);
    gPlayerFile.axisCenter[0][2].Set(0.0f);
    input_->Setup();
    input_->Init();
    EXPECT_FLOAT_EQ(Joy(0).sensitivity[2], 0.5f);
    EXPECT_FLOAT_EQ(Joy(0).sensitivity[0], 1.0f) << "the default 0.5, doubled";
    EXPECT_FLOAT_EQ(Joy(0).deadZone[2], 0.0f);
    EXPECT_FLOAT_EQ(Joy(0).centreValue[2], 0.0f);
    // A pedal resting at its minimum uses the whole travel: half-way reads x = 0.5 through the curve.
    ASSERT_TRUE(wheel.SetAxis(2, SdlValue(32768)));
    Frame();
    EXPECT_NEAR(Joy(0).value[2], 0.375f, 1e-3f);
    // Exactly 0 reads -1 whatever the range.
    ASSERT_TRUE(wheel.SetAxis(2, SdlValue(0)));
    Frame();
    EXPECT_FLOAT_EQ(Joy(0).value[2], -1.0f);
}

TEST_F(ControllerTest, PovReadingsActivateOnlyTheirExactDirection) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    input_->Setup();
    // Hat positions are hundredths of a degree clockwise from up, so 4500 is the diagonal between
    // up and right.
    struct Case {
        uint32_t pov;
        int direction; // 0 up, 1 right, 2 down, 3 left; -1 none
    };
    const std::vector<Case> cases = {
        {di::kPovCentred, -1}, {0, 0},     {4500, -1},  {9000, 1}, {13500, -1}, {18000, 2},
        {22500, -1},           {27000, 3}, {31500, -1},
    };
    for (int hat = 0; hat < Joystick::kPovs; ++hat) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "hat " << hat << " pov " << c.pov);
            ASSERT_TRUE(wheel.SetHat(hat, c.pov));
            Frame();
            EXPECT_EQ(Joy(0).pov[hat], c.pov);
            for (int d = 0; d < 4; ++d) {
                // A hat owns four successive elements from 70 on: hat 2 pressed left is 70 + 2 * 4
                // + 3 = 81. The other three directions must read 0 at the same time.
                EXPECT_EQ(FindButtonElement(70 + hat * 4 + d)->state, d == c.direction ? 1 : 0) << d;
            }
        }
        ASSERT_TRUE(wheel.SetHat(hat, di::kPovCentred));
    }
}

TEST_F(ControllerTest, HatsBeyondTheControllersAreNotRead) {
    VirtualController pad;
    Plug(pad, "Varonda Test Pad", 1);
    input_->Setup();
    EXPECT_EQ(Joy(0).elementFlags, 0x187Fu | 0x80u);
    // Element 74 is 70 + 1 * 4 + 0, the up direction of hat 1. A poll that took the missing hat as
    // centred would write 0 here, so the planted 1 tells skipping from clearing.
    FindButtonElement(74)->state = 1;
    Frame();
    EXPECT_EQ(Joy(0).pov[1], di::kPovCentred);
    EXPECT_EQ(FindButtonElement(74)->state, 1) << "hat 1 is absent, its elements are left alone";
}

// Elements 1 and 2 are the two halves of one axis. The minus half keeps its sign, and the control
// bound to it takes the magnitude, so both steering controls read from 0 to 1.
TEST_F(ControllerTest, SteeringHalvesGiveEachControlItsMagnitude) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    gPlayerFile.controlBindings[kControlSteerLeft].Set(1, 2);  // JOY1 X-
    gPlayerFile.controlBindings[kControlSteerRight].Set(1, 1); // JOY1 X+
    input_->Setup();
    input_->Init();
    ASSERT_EQ(Ctl(kControlSteerLeft).kind, Control::kKindAxis);

    struct Case {
        int raw;
        float left;
        float right;
        int leftActive;
        int rightActive;
    };
    // With the default settings, 12000 gives (31129.125 - 12000) / 31129.125 = 0.6145. Reading
    // 15565 stops just short of 0.5 and leaves the control inactive, while 0.5652 activates it, so
    // the threshold lies between the two.
    const std::vector<Case> cases = {
        {0, 1.0f, 0.0f, 1, 0},     {32768, 0.0f, 0.0f, 0, 0},    {65535, 0.0f, 1.0f, 0, 1},
        {15565, 0.5f, 0.0f, 0, 0}, {12000, 0.6145f, 0.0f, 1, 0}, {52000, 0.0f, 0.5652f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        ASSERT_TRUE(wheel.SetAxis(0, SdlValue(c.raw)));
        Frame();
        EXPECT_NEAR(Ctl(kControlSteerLeft).value, c.left, 1e-3f);
        EXPECT_NEAR(Ctl(kControlSteerRight).value, c.right, 1e-3f);
        EXPECT_EQ(Ctl(kControlSteerLeft).active, c.leftActive);
        EXPECT_EQ(Ctl(kControlSteerRight).active, c.rightActive);
        EXPECT_LE(FindAxisElement(2)->value, 0.0f) << "the minus half holds a negative number";
    }
}

TEST_F(ControllerTest, ButtonControlsFollowTheirModeAndTheGearOption) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    gPlayerFile.controlBindings[kControlPause].Set(1, 13);     // JOY1 B1, mode Once
    gPlayerFile.controlBindings[kControlLookLeft].Set(1, 14);  // JOY1 B2, mode Held
    gPlayerFile.controlBindings[kControlFirstGear].Set(1, 15); // JOY1 B3, a gear
    gPlayerFile.controlBindings[kControlHorn].Set(1, 70);      // JOY1 P0U, mode Held

    // The second round reuses the same HWInput after Post, so the gear must follow the option's
    // new value and not the one from the first round.
    for (uint8_t gearHold : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(gearHold));
        gPlayerFile.gearSelectButtonHold.Set(gearHold);
        input_->Setup();
        input_->Init();
        // The buttons stay down through the five frames. A Once control is active on the first of
        // them, a Held one on all five, and the option decides which way the gear behaves.
        for (int button : {0, 1, 2}) {
            ASSERT_TRUE(wheel.SetButton(button, true));
        }
        std::vector<int> pause;
        std::vector<int> look;
        std::vector<int> gear;
        for (int frame = 0; frame < 5; ++frame) {
            Frame();
            pause.push_back(Ctl(kControlPause).active);
            look.push_back(Ctl(kControlLookLeft).active);
            gear.push_back(Ctl(kControlFirstGear).active);
        }
        EXPECT_EQ(pause, (std::vector<int>{1, 0, 0, 0, 0}));
        EXPECT_EQ(look, (std::vector<int>{1, 1, 1, 1, 1}));
        EXPECT_EQ(gear,
                  gearHold == 1 ? (std::vector<int>{1, 1, 1, 1, 1}) : (std::vector<int>{1, 0, 0, 0, 0}));
        EXPECT_EQ(Ctl(kControlLookLeft).value, 1.0f);

        // Released and pressed again: the Once control acts once more.
        ASSERT_TRUE(wheel.SetButton(0, false));
        Frame();
        EXPECT_EQ(Ctl(kControlPause).active, 0);
        ASSERT_TRUE(wheel.SetButton(0, true));
        Frame();
        EXPECT_EQ(Ctl(kControlPause).active, 1);

        // A diagonal hat activates no direction.
        ASSERT_TRUE(wheel.SetHat(0, 4500));
        Frame();
        EXPECT_EQ(Ctl(kControlHorn).active, 0);
        ASSERT_TRUE(wheel.SetHat(0, 0));
        Frame();
        EXPECT_EQ(Ctl(kControlHorn).active, 1);

        // Lets go of everything and polls once more. The element states are global, and a button
        // left down could make the next round's press look like one already under way.
        for (int button : {0, 1, 2}) {
            ASSERT_TRUE(wheel.SetButton(button, false));
        }
        ASSERT_TRUE(wheel.SetHat(0, di::kPovCentred));
        Frame();
        input_->Post();
    }
}

// The held flag belongs to the button element, not to the control. Pause comes later in the order
// and leaves the flag at 0, so Look Left is inactive on the second frame although its own mode is
// Held.
TEST_F(ControllerTest, TheLastControlBoundToAButtonDecidesItsHeldFlag) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    // Look Left (Held) is bound before Pause (Once) in the binding order.
    gPlayerFile.controlBindings[kControlLookLeft].Set(1, 13);
    gPlayerFile.controlBindings[kControlPause].Set(1, 13);
    input_->Setup();
    input_->Init();
    EXPECT_EQ(FindButtonElement(13)->held, 0);
    ASSERT_TRUE(wheel.SetButton(0, true));
    Frame();
    Frame();
    EXPECT_EQ(Ctl(kControlLookLeft).active, 0) << "both act on the press frame only";
}

TEST_F(ControllerTest, UnpluggedControllerKeepsItsReadingsUntilPluggedInAgain) {
    VirtualController wheel;
    Plug(wheel, "Varonda Test Wheel");
    gPlayerFile.controlBindings[kControlAccelerate].Set(1, 1); // JOY1 X+
    input_->Setup();
    input_->Init();
    ASSERT_TRUE(wheel.SetAxis(0, SdlValue(65535)));
    ASSERT_TRUE(wheel.SetButton(3, true));
    Frame();
    ASSERT_FLOAT_EQ(Joy(0).value[0], 1.0f);
    ASSERT_EQ(Ctl(kControlAccelerate).active, 1);

    // No new Setup follows the unplugging. The last readings are kept rather than zeroed, so a
    // control active at that moment remains active while the device is away.
    wheel.Detach();
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_FLOAT_EQ(Joy(0).value[0], 1.0f) << "the last reading stays";
        EXPECT_EQ(Joy(0).buttons[3], 1);
        EXPECT_EQ(Ctl(kControlAccelerate).active, 1);
        EXPECT_NE(Joy(0).elementFlags & 1, 0u) << "still polled, so that it comes back";
    }
    EXPECT_STREQ(Joy(0).GetName(), "Varonda Test Wheel");

    // The controller comes back without Setup being called: the next frame reads it again, and
    // button 3, which was down before, is now up.
    Plug(wheel, "Varonda Test Wheel");
    ASSERT_TRUE(wheel.SetAxis(0, SdlValue(32768)));
    Frame();
    EXPECT_FLOAT_EQ(Joy(0).value[0], 0.0f) << "read again after the replug";
    EXPECT_EQ(Joy(0).buttons[3], 0);
    EXPECT_EQ(Ctl(kControlAccelerate).active, 0);
    ASSERT_TRUE(wheel.SetAxis(0, SdlValue(0)));
    Frame();
    EXPECT_FLOAT_EQ(Joy(0).value[0], -1.0f);
}

TEST_F(ControllerTest, TwoControllersAreReadAThirdIsIgnoredAndSetupRenumbers) {
    VirtualController first;
    VirtualController second;
    VirtualController third;
    Plug(first, "Varonda Test First");
    Plug(second, "Varonda Test Second");
    Plug(third, "Varonda Test Third");
    input_->Setup();
    ASSERT_EQ(input_->controllerCount, 2);
    EXPECT_STREQ(Joy(0).GetName(), "Varonda Test First");
    EXPECT_STREQ(Joy(1).GetName(), "Varonda Test Second");

    // The second controller drives the JOY2 elements.
    ASSERT_TRUE(second.SetButton(15, true));
    ASSERT_TRUE(second.SetAxis(7, SdlValue(0)));
    ASSERT_TRUE(second.SetHat(3, 27000));
    ASSERT_TRUE(third.SetButton(0, true));
    Frame();
    EXPECT_EQ(FindButtonElement(57)->state, 1);
    EXPECT_EQ(FindButtonElement(28)->state, 0);
    EXPECT_EQ(FindButtonElement(13)->state, 0) << "the third controller is not read";
    EXPECT_FLOAT_EQ(FindAxisElement(109)->value, -1.0f);
    EXPECT_FLOAT_EQ(FindAxisElement(108)->value, 0.0f);
    EXPECT_EQ(FindButtonElement(101)->state, 1);

    // Unplugging the first makes the second JOY1 after the next Setup.
    input_->Post();
    first.Detach();
    input_->Setup();
    ASSERT_EQ(input_->controllerCount, 2);
    EXPECT_STREQ(Joy(0).GetName(), "Varonda Test Second");
    EXPECT_STREQ(Joy(1).GetName(), "Varonda Test Third");
}

} // namespace
