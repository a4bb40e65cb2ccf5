#include "gui/control_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"

namespace {

ControlBinding Bound(const PlayerFile& profile, int control) {
    return {profile.controlBindings[control].valueType, profile.controlBindings[control].valueCode};
}

// One physical input drives one control: binding a key or an element takes it from every other control
// that held it, and leaves the rest alone; the controls preset turns custom.
TEST(ControlBindingApplyTest, AnInputBoundToOneControlLeavesEveryOtherControlThatHeldIt) {
    PlayerFile profile;
    profile.controlBindings[kControlBrake].Set(ControlBinding::kKey, 38);
    profile.controlBindings[kControlHorn].Set(ControlBinding::kKey, 38);
    profile.controlBindings[kControlPause].Set(ControlBinding::kElement, 38);
    profile.controlBindings[kControlShiftUp].Set(ControlBinding::kKey, 40);
    profile.basicControls.Set(1);
    ControlBindingList::ApplyBinding(profile, kControlAccelerate, {ControlBinding::kKey, 38});
    EXPECT_EQ(Bound(profile, kControlAccelerate).code, 38);
    EXPECT_EQ(profile.basicControls.value, 0) << "the controls preset is custom";
    for (int control : {kControlBrake, kControlHorn}) {
        EXPECT_EQ(Bound(profile, control).type, ControlBinding::kKey) << control;
        EXPECT_EQ(Bound(profile, control).code, kUnboundKey) << control;
    }
    EXPECT_EQ(Bound(profile, kControlPause).type, ControlBinding::kElement) << "an element of the same code";
    EXPECT_EQ(Bound(profile, kControlPause).code, 38);
    EXPECT_EQ(Bound(profile, kControlShiftUp).code, 40);

    // Bound again to the control that has it, it stays.
    ControlBindingList::ApplyBinding(profile, kControlAccelerate, {ControlBinding::kKey, 38});
    EXPECT_EQ(Bound(profile, kControlAccelerate).code, 38);
    // Out of range, nothing changes.
    ControlBindingList::ApplyBinding(profile, PlayerFile::kBindingCount, {ControlBinding::kKey, 40});
    EXPECT_EQ(Bound(profile, kControlShiftUp).code, 40);
}

// An axis's two halves on two controls (a wheel's left and right) make that axis centred at 0.5, for each
// axis of either controller; a half whose partner drives nothing, a button and a key leave the centres.
TEST(ControlBindingApplyTest, TwoHalvesOfAnAxisOnTwoControlsCentreThatAxis) {
    struct Case {
        int32_t bound;   // element bound to Steer Right
        int32_t partner; // element Steer Left holds (0: none)
        int controller;
        int axis; // -1: no centre changes
    };
    const std::vector<Case> cases = {
        {1, 2, 0, 0},     {2, 1, 0, 0},   {4, 3, 0, 1},    {12, 11, 0, 5},   {102, 103, 0, 6},
        {105, 104, 0, 7}, {30, 31, 1, 0}, {41, 40, 1, 5},  {106, 107, 1, 6}, {109, 108, 1, 7},
        {1, 0, 0, -1},    {1, 3, 0, -1},  {13, 14, 0, -1}, {29, 30, 0, -1},  {2, 31, 0, -1},
    };
    for (const Case& c : cases) {
        PlayerFile profile;
        for (auto& controller : profile.axisCenter) {
            for (auto& centre : controller) {
                centre.Set(0.25f);
            }
        }
        if (c.partner != 0) {
            profile.controlBindings[kControlSteerLeft].Set(ControlBinding::kElement, c.partner);
        }
        ControlBindingList::ApplyBinding(profile, kControlSteerRight, {ControlBinding::kElement, c.bound});
        const std::string what = std::to_string(c.bound) + " beside " + std::to_string(c.partner);
        for (int controller = 0; controller < PlayerFile::kControllers; ++controller) {
            for (int axis = 0; axis < PlayerFile::kAxes; ++axis) {
                const bool centred = controller == c.controller && axis == c.axis;
                EXPECT_EQ(profile.axisCenter[controller][axis].value, centred ? 0.5f : 0.25f)
                    << what << " axis " << controller << "," << axis;
            }
        }
    }
    // The same element bound twice is the same half, not a pair.
    PlayerFile profile;
    profile.axisCenter[0][0].Set(0.25f);
    profile.controlBindings[kControlSteerLeft].Set(ControlBinding::kElement, 1);
    ControlBindingList::ApplyBinding(profile, kControlSteerRight, {ControlBinding::kElement, 1});
    EXPECT_EQ(profile.axisCenter[0][0].value, 0.25f);
    EXPECT_EQ(Bound(profile, kControlSteerLeft).code, kUnboundKey);
}

} // namespace

namespace {

// Entering the input test binds the controls from the profile with the game's key handling: a key newly
// bound to a held control is held, where the menus let every key repeat. The way back from the controls
// page re-reads the input system only from the in-race menus: in the front end it leaves the page to its
// script.
TEST(ControlsButtonTest, TheInputTestTakesTheGamesKeyHandlingAndTheWayBackWaitsForARace) {
    const BindingEntry& accelerate = gPlayerFile.controlBindings[kControlAccelerate];
    const ControlBinding saved{accelerate.valueType, accelerate.valueCode};
    gPlayerFile.controlBindings[kControlAccelerate].Set(ControlBinding::kKey, 37); // K, bound to nothing else
    Keyboard& keyboard = gHWInput.keyboard;
    keyboard.SetAllKeyModes(KeyMode::Repeat);

    ControlsButton enter(ControlsButton::kTestInputEnter);
    EXPECT_EQ(enter.OnReleased(), 0);
    EXPECT_EQ(keyboard.keyModes[37], static_cast<uint8_t>(KeyMode::Held));
    EXPECT_EQ(gHWInput.controls[kControlAccelerate].keyCode, 37);

    ControlsButton back(ControlsButton::kBasicControlNav);
    const auto savedState = gSession.state;
    gSession.state = kStateSetup;
    EXPECT_EQ(back.OnReleased(), 0) << "outside a race the script's actions run";
    gSession.state = savedState;

    keyboard.SetAllKeyModes(KeyMode::Repeat);
    gPlayerFile.controlBindings[kControlAccelerate].Set(saved.type, saved.code);
    gHWInput.SetControlModes();
    keyboard.SetAllKeyModes(KeyMode::Repeat);
}

} // namespace
