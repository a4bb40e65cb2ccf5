#pragma once

#include <cstdint>

#include "game/input_elements.h"

class HWInput;
class PlayerFile;
class TextBuffer;

// Waits for the player to press a key or move a controller and tells which binding that makes, for the
// menus' controls page. On the way it learns where each pedal axis rests and moves the axis "Center"
// setting of the player file to the resting end, so that a pedal resting at one end uses its full travel
// (the new centre takes effect when the menus re-run HWInput::Init). Reads the devices only as
// HWInput::Poll left them this frame. Main thread only.
class BindingCapture {
public:
    // What one frame of the prompt around a capture came to (see CaptureControl).
    enum class PromptResult {
        kWaiting,  // nothing pressed or moved; call again next frame
        kReserved, // a reserved key: the control is now unbound, the prompt shows "Reserved Key" and waits on
        kStored,   // the binding is stored (Escape stores the unbound key); the prompt closes
    };

    // Movement of an axis from its resting position (0..1 of its range) that counts as a deliberate move.
    static constexpr float kAxisMoveThreshold = 0.35f;
    // A resting position nearer an end than this is taken as resting at that end.
    static constexpr float kAxisEndMargin = 0.075f;
    static constexpr int32_t kEscape = 1;
    static constexpr int32_t kReservedKey = -1;

    // Uses gHWInput and gPlayerFile.
    BindingCapture();
    // Both are used in place and must outlive the capture.
    BindingCapture(HWInput& input, PlayerFile& profile);

    // True when an input was found this frame: binding := {1, element id} or {0, scan code} and name holds
    // its display name; else binding and name are untouched. Controllers win over keys in the same frame.
    // takeBaselines: 1 on the first call after opening the prompt (the axes' resting positions), 0 after.
    bool Capture(TextBuffer& name, ControlBinding& binding, bool takeBaselines);
    // 89 (unbound) for Escape, -1 for a key the game reserves, the code itself otherwise.
    static int32_t FilterKey(int32_t code);
    // The last matching element of both controllers in scan order (axes X..S1 up then down, buttons, POV
    // directions; controller 1 before 2); writes the "Center" setting of every axis that moved. id := -1
    // when nothing matched.
    bool ScanJoysticks(TextBuffer& name, int32_t& id, bool takeBaselines);
    // The first key of this frame's key events, modifiers dropped. code is written whenever there is an
    // event; true only for a key with a name (codes 0-89 and 129-215).
    bool GetFirstKey(TextBuffer& name, int32_t& code);
    // Whether the axis (0..7) of controller 0 or 1 lies more than 0.35 of its range above / below its
    // baseline; when it does, its "Center" setting goes to the end it rests at, else 0.5. False for an axis
    // or controller out of range.
    bool AxisMovedUp(int axis, int controller, const float (&baselines)[2][8]);
    bool AxisMovedDown(int axis, int controller, const float (&baselines)[2][8]);

    // One frame of the prompt for control index (0..43): Capture with the binding preset to the unbound key,
    // keys through FilterKey, and the result stored as the control's player-file binding. name holds the
    // display name of what was captured. kWaiting for an index out of range.
    PromptResult CaptureControl(int control, TextBuffer& name, bool takeBaselines);

    // The resting positions taken by the last capture that took them, [controller][axis].
    const float (&Baselines() const)[2][8] { return baselines_; }

private:
    // (raw - minimum) x inverse range of an axis, as polled this frame.
    float Position(int axis, int controller) const;

    HWInput* input_;
    PlayerFile* profile_;
    float baselines_[2][8] = {};
};

// The keyboard-text state of the input manager: the last character ScanCodeToChar produced.
struct KeyboardText {
    uint8_t lastCharacter = 0;
};
