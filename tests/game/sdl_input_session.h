#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "session/game.h"

using platform::input::PostKeyEvent;
using platform::input::VirtualController;

// SDL's axis readings: the layer reports value + 32768 on a 0..65535 range.
constexpr int16_t kAxisMin = -32768;
constexpr int16_t kAxisMid = 0;
constexpr int16_t kAxisMax = 32767;

// Runs the input manager through real SDL devices under the dummy video driver: key presses are SDL key
// events taken by the window layer's queue, controllers are SDL virtual joysticks. Restores the player
// file's bindings, axis centres and driving settings, and releases the devices afterwards.
class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gWindowFocus = 1;
        savedState_ = gGame.state;
        gGame.state = kStateSetup;
        savedRates_[0] = gPlayerFile.keyboardSteering.value;
        savedRates_[1] = gPlayerFile.keyboardThrottle.value;
        savedRates_[2] = gPlayerFile.keyboardBrake.value;
        savedRates_[3] = gPlayerFile.keyboardClutch.value;
        savedGearHold_ = gPlayerFile.gearSelectButtonHold.value;
        gPlayerFile.keyboardSteering.Reset();
        gPlayerFile.keyboardThrottle.Reset();
        gPlayerFile.keyboardBrake.Reset();
        gPlayerFile.keyboardClutch.Reset();
        gPlayerFile.gearSelectButtonHold.Reset();
        gHWInput.driving = DrivingInputs();
        std::copy(std::begin(gHWInput.controls), std::end(gHWInput.controls), std::begin(savedControls_));
        for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
            savedBindings_[i] = {gPlayerFile.controlBindings[i].valueType,
                                 gPlayerFile.controlBindings[i].valueCode};
            gPlayerFile.controlBindings[i].Reset();
        }
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                savedCentres_[c][a] = gPlayerFile.axisCenter[c][a].value;
                gPlayerFile.axisCenter[c][a].Set(0.5f);
            }
        }
    }

    void TearDown() override {
        for (int code : pressed_) {
            PostKeyEvent(code, false);
        }
        Pump();
        gHWInput.Post();
        controllers_.clear();
        ResetInputElements();
        // A released controller keeps its last readings (and a later session that finds no controller
        // never overwrites them); start the next test from a process's zeros.
        for (Joystick& joystick : gHWInput.controllers) {
            std::fill(std::begin(joystick.raw), std::end(joystick.raw), 0.0f);
            std::fill(std::begin(joystick.value), std::end(joystick.value), 0.0f);
            std::fill(std::begin(joystick.buttons), std::end(joystick.buttons), 0);
            std::fill(std::begin(joystick.pov), std::end(joystick.pov), 0u);
            joystick.elementFlags = 0;
        }
        // Nor may a control keep the reading it had: a later test's car would drive on it.
        for (Control& control : gHWInput.controls) {
            control.active = 0;
            control.value = 0.0f;
        }
        for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
            gPlayerFile.controlBindings[i].Set(savedBindings_[i].type, savedBindings_[i].code);
        }
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                gPlayerFile.axisCenter[c][a].Set(savedCentres_[c][a]);
            }
        }
        gPlayerFile.keyboardSteering.value = savedRates_[0];
        gPlayerFile.keyboardThrottle.value = savedRates_[1];
        gPlayerFile.keyboardBrake.value = savedRates_[2];
        gPlayerFile.keyboardClutch.value = savedRates_[3];
        gPlayerFile.gearSelectButtonHold.value = savedGearHold_;
        gHWInput.driving = DrivingInputs();
        // The controls' readings too: a pedal left pressed would brake the next test's car.
        std::copy(std::begin(savedControls_), std::end(savedControls_), std::begin(gHWInput.controls));
        gGame.state = savedState_;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A controller with 8 axes (X, Y, Z, RX, RY, RZ, S0, S1), 16 buttons and the given hats, plugged in
    // before the devices are created; axes rest at the given readings.
    VirtualController& Plug(const std::vector<int16_t>& rest, int hats = 1) {
        controllers_.push_back(std::make_unique<VirtualController>());
        VirtualController& controller = *controllers_.back();
        EXPECT_TRUE(controller.Attach("Test Wheel", 8, 16, hats)) << SDL_GetError();
        for (int a = 0; a < static_cast<int>(rest.size()); ++a) {
            controller.SetAxis(a, rest[a]);
        }
        return controller;
    }

    // Creates the devices and binds the controls as the menus do after a change of controls.
    void StartInput() {
        gHWInput.Setup();
        gHWInput.Init();
        gHWInput.Restart();
        Frame();
    }

    static void Pump() {
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
    }

    // One frame: the window layer takes the SDL events, then the input manager polls.
    static void Frame() {
        Pump();
        gHWInput.Update();
    }

    void Press(int code) {
        ASSERT_TRUE(PostKeyEvent(code, true)) << code;
        pressed_.push_back(code);
    }
    void Release(int code) { ASSERT_TRUE(PostKeyEvent(code, false)) << code; }

    std::vector<std::unique_ptr<VirtualController>> controllers_;
    std::vector<int> pressed_;
    ControlBinding savedBindings_[PlayerFile::kBindingCount];
    float savedCentres_[PlayerFile::kControllers][PlayerFile::kAxes] = {};
    float savedRates_[4] = {};
    uint8_t savedGearHold_ = 0;
    Control savedControls_[kControlCount];
    int savedState_ = kStateEnter;
};
