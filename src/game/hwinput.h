#pragma once

#include <cstdint>

// The keyboard's key events of one frame: the triggered keys as 16-bit codes, the scan code in bits 0-7
// and the modifiers above it.
struct Keyboard {
    static constexpr int kMaxEvents = 24;
    static constexpr uint16_t kScanCodeMask = 0x00FF;
    static constexpr uint16_t kCtrl = 0x1000;
    static constexpr uint16_t kAlt = 0x2000;
    static constexpr uint16_t kNumLock = 0x4000;
    static constexpr uint16_t kShift = 0x8000;
    static constexpr uint8_t kScanEscape = 1;

    // Adds a key event; further events of a full frame are dropped.
    void AddEvent(uint16_t code);

    int32_t eventCount = 0;
    uint16_t keyEvents[kMaxEvents] = {};
};

// The input manager: keyboard, mouse, up to two game controllers, force feedback and the 44 player
// controls. One global object, main thread only. Setup, Init, Restart and Post write their trace lines only
// outside the frame loop, because the menus re-run them after a change of controls.
//
// Test-only switch until the keyboard reader exists: with the environment variable
// VARONDA_TEST_ESCAPE_AFTER_FRAMES set to n > 0, the n-th frame of every session gets one Escape key event,
// so that an unattended skip-options run ends like one where the player pressed Escape.
class HWInput {
public:
    static constexpr const char* kTestEscapeVariable = "VARONDA_TEST_ESCAPE_AFTER_FRAMES";

    // Always 0.
    int Enter();
    int Setup();
    int Init();
    int Restart();
    // Once per frame, after the steward: this frame's key events, then the controls.
    void Update();
    int Post();
    int Exit();

    Keyboard keyboard;

private:
    // Frames since the session's Restart, and the frame that gets the test Escape (0: none).
    int32_t sessionFrames_ = 0;
    int32_t testEscapeFrame_ = 0;
};

extern HWInput gHWInput;
