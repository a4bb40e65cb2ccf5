#pragma once

#include <cstdint>

#include "game/binding_capture.h"
#include "game/input_elements.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/text_gizmo.h"

class PlayerFile;

// The controls page's list: a row per control with its name and what it is bound to. A click on a row opens
// the prompt page, and the next key or controller element pressed there becomes that control's binding (the
// prompt text gizmo drives the capture each frame). Escape at the prompt unbinds the control; a reserved key
// is refused with a message and the prompt stays.
class ControlBindingList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 28;
    static constexpr const char* kPromptPage = "POPUP_CONTROL_SET";
    static constexpr int kPromptSize = 128;
    enum CaptureState : int { kIdle = 0, kStart = 1, kWaiting = 2, kApply = 3 };

    ControlBindingList() : AppCatalogued(kIndex) {}

    // Rebuilds the rows and selects none.
    int Refresh() override;
    // Rebuilds the rows when a binding changed under them; the row under the pointer becomes the selected
    // one.
    int SyncWithData() override;
    // A click on the rows (left of the scroll bar) starts a capture for the selected row.
    int OnClicked() override;

    // One step of the capture; start begins one for the selected row.
    void CaptureStep(bool start);
    const char* Prompt() const { return prompt; }
    int State() const { return captureState; }

    // Binds the control: every other control on the same key or element loses it (one input drives one
    // control); an axis half bound while the other half drives another control centres that axis at 0.5. The
    // controls preset becomes custom.
    static void ApplyBinding(PlayerFile& profile, int control, ControlBinding binding);

    char prompt[kPromptSize] = {};
    int controlIndex = -1;
    char returnPage[64] = {};
    int captureState = kIdle;
    ControlBinding captured{};
    bool firstPoll = false;

private:
    // Kept over the frames of a capture: it holds the axes' resting positions of its first poll.
    BindingCapture capture_;
    // The row of control i as the list shows it: its name, a tab and its binding's name, translated.
    static void FormatRow(int control, char* out, int size);
    void RebuildRows();
};

// The prompt page's text: every frame it runs the list's capture and shows the list's prompt.
class ControlQueryText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 468;

    ControlQueryText() : TextGizmo(kAlignCentre, -1, false), AppCatalogued(kIndex) {}
    int SyncWithData() override;
};

// The controls page's buttons: back from the page opened in a race (the input system made again from the
// profile, so that new bindings drive at once), and into and out of the input test.
class ControlsButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kBasicControlNav = 67;
    static constexpr int kTestInputEnter = 121;
    static constexpr int kTestInputExit = 122;

    explicit ControlsButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index) {
        return index == kBasicControlNav || index == kTestInputEnter || index == kTestInputExit;
    }
    int OnReleased() override;
};

// The game's classes of the controls page; null for an index they do not cover.
Gizmo* BuildControlsGizmo(int index);
