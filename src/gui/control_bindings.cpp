/*
 * Shows what each control is bound to and lets the player bind it anew. A click on the list starts
 * a capture and opens the prompt page, whose text gizmo then advances the capture by one step at
 * each sync. The captured input is written to the player's profile, the earlier page comes back,
 * and the list rebuilds its rows once their text no longer matches the profile. The buttons remake
 * the input system on the way back to a race and switch the key handling for the input test.
 */
#include "gui/control_bindings.h"

#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "core/text_buffer.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/settings_scroll_box.h"

namespace {

// Fits two halves of up to 79 characters, the tab between them and the terminator: 79 + 1 + 79 + 1
// = 160.
constexpr int kRowSize = 160;

// The partner half of an axis's element id and where the axis lies; false for an element that is no axis
// half.
bool AxisHalf(int32_t code, int32_t& partner, int& controller, int& axis) {
    for (int c = 0; c < 2; ++c) {
        const int32_t(&plus)[8] = c == 0 ? kFirstAxisPlusIds : kSecondAxisPlusIds;
        for (int a = 0; a < 8; ++a) {
            // An axis has two ids in a row, the plus half and the one after it. If the plus id
            // were 40, code 40 would give partner 41 and code 41 partner 40. The outputs are left
            // untouched when no axis matches.
            if (code == plus[a] || code == plus[a] + 1) {
                partner = code == plus[a] ? plus[a] + 1 : plus[a];
                controller = c;
                axis = a;
                return true;
            }
        }
    }
    return false;
}

// Type and code must both match, so a key never counts as an element with the same number.
bool Holds(const BindingEntry& entry, const ControlBinding& binding) {
    return entry.valueType == binding.type && entry.valueCode == binding.code;
}

} // namespace

void ControlBindingList::ApplyBinding(PlayerFile& profile, int control, ControlBinding binding) {
    if (control < 0 || control >= PlayerFile::kBindingCount) {
        return;
    }
    // Clearing comes before setting, or the control's new binding would be wiped with the others.
    // A control given the input it already has is cleared here and set again below.
    for (BindingEntry& entry : profile.controlBindings) {
        if (Holds(entry, binding)) {
            entry.Set(ControlBinding::kKey, kUnboundKey);
        }
    }
    profile.controlBindings[control].Set(binding.type, binding.code);
    // A binding of the player's own makes the controls preset custom, so that no preset overrides it.
    profile.basicControls.Set(0);
    int32_t partner = 0;
    int controller = 0;
    int axis = 0;
    if (binding.type != ControlBinding::kElement || !AxisHalf(binding.code, partner, controller, axis)) {
        return;
    }
    // Two controls on the two halves of one axis, such as steering left and right, share its
    // travel, so its rest lies in the middle. With the partner half unused the stored centre stays
    // as it was.
    for (int other = 0; other < PlayerFile::kBindingCount; ++other) {
        if (other != control && Holds(profile.controlBindings[other], {ControlBinding::kElement, partner})) {
            profile.axisCenter[controller][axis].Set(0.5f);
            return;
        }
    }
}

void ControlBindingList::FormatRow(int control, char* out, int size) {
    const char* name = gHWInput.GetControlName(control);
    char translatedName[kRowSize / 2];
    gDictionary.Translate(name != nullptr ? name : "", translatedName, sizeof translatedName);
    const BindingEntry& entry = gPlayerFile.controlBindings[control];
    const char* binding = gHWInput.GetBindingName({entry.valueType, entry.valueCode});
    char translatedBinding[kRowSize / 2] = {};
    // An entry without a binding name leaves the second column empty, but the tab is still
    // written.
    if (binding != nullptr) {
        gDictionary.Translate(binding, translatedBinding, sizeof translatedBinding);
    }
    std::snprintf(out, static_cast<size_t>(size), "%s\t%s", translatedName, translatedBinding);
}

void ControlBindingList::RebuildRows() {
    Clear();
    char row[kRowSize];
    // Rows are added in control order, so a row's number is its control's index. CaptureStep and
    // SyncWithData both rely on that.
    for (int control = 0; control < PlayerFile::kBindingCount; ++control) {
        FormatRow(control, row, sizeof row);
        // The rows are translated here already.
        AddRow(row, nullptr, "", "", false);
        if (SelectBoxRow* added = Row(RowCount() - 1); added != nullptr) {
            added->translate = 0;
        }
    }
    Layout();
}

int ControlBindingList::Refresh() {
    SelectBoxGizmo::Refresh();
    RebuildRows();
    selectedRow = -1;
    return 0;
}

int ControlBindingList::SyncWithData() {
    char row[kRowSize];
    for (int control = 0; control < PlayerFile::kBindingCount; ++control) {
        FormatRow(control, row, sizeof row);
        // Compares the text shown rather than the stored codes. A missing row counts as changed,
        // so an empty list gets filled here too.
        const char* shown = GetRowText(control);
        if (shown == nullptr || std::strcmp(shown, row) != 0) {
            // The scroll position is kept over the rebuild, so the list does not move under the
            // player.
            const int first = firstRow;
            RebuildRows();
            firstRow = first;
            break;
        }
    }
    if (manager != nullptr) {
        int px = 0;
        int py = 0;
        manager->GetPointer(px, py);
        // Only the pointer's height counts here; OnClicked checks the horizontal position before
        // it uses the row.
        selectedRow = RowAt(py);
    }
    Invalidate(true);
    return 0;
}

int ControlBindingList::OnClicked() {
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    if (px < GetInnerLeft()) {
        CaptureStep(true);
    }
    return 0;
}

void ControlBindingList::CaptureStep(bool start) {
    if (start) {
        captureState = kStart;
    }
    // The row is read only at the start. Later steps use the stored controlIndex, because
    // selectedRow follows the pointer and may change during the capture.
    const int b = start ? selectedRow : controlIndex;
    if (b < 0 || b >= PlayerFile::kBindingCount || manager == nullptr) {
        // A start without a valid row or a manager drops back to idle, while a later step that
        // fails the same test leaves the state alone.
        if (start) {
            captureState = kIdle;
        }
        return;
    }
    switch (captureState) {
    case kStart: {
        controlIndex = b;
        // The page name must be copied before DoPage, after which the prompt would be the current
        // page and the way back would be lost.
        const char* current = manager->GetCurrentPageName();
        std::snprintf(returnPage, sizeof returnPage, "%s", current != nullptr ? current : "");
        manager->DoPage(kPromptPage, GizmoMan::kTransitionNone);
        char ask[kPromptSize];
        gDictionary.Translate("Press key or controller (ESC to skip) -", ask, sizeof ask);
        char control[kPromptSize];
        const char* controlName = gHWInput.GetControlName(b);
        gDictionary.Translate(controlName != nullptr ? controlName : "", control, sizeof control);
        // A translation too long for the prompt is cut at its end.
        std::snprintf(prompt, sizeof prompt, "%s", ask);
        // The text just written is at most 127 characters long, so at least one byte is left for
        // the second write and the size cannot wrap below zero.
        const size_t used = std::strlen(prompt);
        std::snprintf(prompt + used, sizeof prompt - used, " %s", control);
        firstPoll = true;
        captureState = kWaiting;
        TRACE(2, "The player binds \"%s\"", controlName != nullptr ? controlName : "");
        break;
    }
    case kWaiting: {
        TextBuffer pressed;
        ControlBinding binding{ControlBinding::kKey, kUnboundKey};
        const bool found = capture_.Capture(pressed, binding, firstPoll);
        // Cleared after the first poll whatever it found, so the resting positions taken then
        // serve for the rest of this capture.
        firstPoll = false;
        if (!found) {
            break;
        }
        // Only keys go through the filter; a controller element is taken as it is. After a
        // reserved key the state remains kWaiting, so the next call polls again without a new
        // first poll.
        if (binding.type == ControlBinding::kKey) {
            const int32_t code = BindingCapture::FilterKey(binding.code);
            if (code == BindingCapture::kReservedKey) {
                char reserved[64];
                gDictionary.Translate("Reserved Key", reserved, sizeof reserved);
                manager->AddMessage(reserved);
                captured = {ControlBinding::kKey, kUnboundKey};
                break;
            }
            binding.code = code;
        }
        captured = binding;
        captureState = kApply;
        break;
    }
    // Runs in the call after the one that found the input, which is why the binding is kept in a
    // member. The profile is written before the list's page returns.
    case kApply: {
        ApplyBinding(gPlayerFile, controlIndex, captured);
        const char* bound = gHWInput.GetBindingName(captured);
        TRACE(2, "Control \"%s\" bound to \"%s\"", gHWInput.GetControlName(controlIndex),
              bound != nullptr ? bound : "");
        manager->DoPage(returnPage, GizmoMan::kTransitionNone);
        captureState = kIdle;
        break;
    }
    default:
        break;
    }
}

int ControlQueryText::SyncWithData() {
    auto* list = manager != nullptr
                     ? dynamic_cast<ControlBindingList*>(manager->GetUniqueGizmo(ControlBindingList::kIndex))
                     : nullptr;
    if (list == nullptr) {
        return 0;
    }
    // The step comes before the text is read, so the prompt shown is the current one. With no
    // capture under way the step changes nothing.
    list->CaptureStep(false);
    SetText(list->Prompt());
    return 0;
}

int ControlsButton::OnReleased() {
    switch (typeIndex) {
    case kBasicControlNav: {
        // Only the in-race menus have a session to go back to.
        if (gSession.state != kStateRunning || manager == nullptr) {
            return 0;
        }
        const bool multiplayer =
            gPlayerFile.settingsType.value == static_cast<int32_t>(GameMode::Multiplayer);
        // The link may be unset, and the player then counts as a client.
        const bool host = gOptionsLinks.isServer != nullptr && gOptionsLinks.isServer();
        manager->DoPage(multiplayer ? (host ? "MPHOSTGRID" : "MPCLIENTGRID") : "MONITORPAGE",
                        GizmoMan::kTransitionNone);
        // The input system is remade first and the menus' key repeat set up after it, as a menu
        // page is still on show. Returning -1 then keeps the button's own release actions from
        // running on top of the page change made here.
        gHWInput.Post();
        gHWInput.Setup();
        gHWInput.Init();
        gHWInput.Restart();
        manager->SetupKeyRepeat();
        return -1;
    }
    case kTestInputEnter:
        // The game's own key handling, so that the test shows the controls as they drive.
        gHWInput.ApplyAxisSettings();
        gHWInput.SetControlModes();
        gHWInput.SetKeyModes();
        return 0;
    case kTestInputExit:
        if (manager != nullptr) {
            manager->SetupKeyRepeat();
        }
        return 0;
    default:
        return 0;
    }
}

Gizmo* BuildControlsGizmo(int index) {
    // The settings boxes are asked first, so an index they build never reaches the classes below.
    if (Gizmo* gizmo = BuildSettingsBoxGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (ControlsButton::Handles(index)) {
        return new ControlsButton(index);
    }
    switch (index) {
    case ControlBindingList::kIndex:
        return new ControlBindingList();
    case ControlQueryText::kIndex:
        return new ControlQueryText();
    default:
        return nullptr;
    }
}
