#include "gui/control_preset_boxes.h"

#include <algorithm>
#include <cstring>

#include "game/hwinput.h"
#include "game/plrfile.h"
#include "vehicle/garage_setup.h"

namespace {

IntEntry& BasicControlsEntry(PlayerFile& profile) {
    return profile.basicControls;
}

// The arrows step through the presets; 0 (custom) is reached only by a change of a single binding.
const SettingSpinRule kBasicControlsRule = {
    BasicControlsSpinBox::kIndex, BasicControlsEntry, 1, 3, 1, nullptr, 0, SettingPreset::kNone};

constexpr size_t kLongestName = 27;
constexpr size_t kKeptTail = 28;

} // namespace

BasicControlsSpinBox::BasicControlsSpinBox() : SettingSpinBox(kBasicControlsRule) {
    // The controllers' product names are shown as they are.
    translateText = 0;
}

std::string BasicControlsSpinBox::ShortName(const char* name, int controller) {
    if (name == nullptr || name[0] == '\0') {
        return controller == 0 ? "Controller 1" : "Controller 2";
    }
    const std::string full(name);
    if (full.size() <= kLongestName) {
        return full;
    }
    const std::string tail = full.substr(full.size() - kKeptTail);
    const size_t blank = tail.find(' ');
    return blank == std::string::npos ? tail : tail.substr(blank + 1);
}

int BasicControlsSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    texts.clear();
    Gizmo::SetText("Custom", 0);
    Gizmo::SetText("Keyboard", 0);
    for (int c = 0; c < HWInput::kControllers; ++c) {
        Gizmo::SetText(ShortName(gHWInput.controllers[c].GetName(), c).c_str(), 0);
    }
    ShowValue();
    return 0;
}

int BasicControlsSpinBox::OnSync() {
    if (gPlayerFile.basicControls.value != shownLevel) {
        ShowValue();
    }
    return 0;
}

void BasicControlsSpinBox::Step(bool forward) {
    const int32_t next = gPlayerFile.basicControls.value + (forward ? 1 : -1);
    gPlayerFile.SetBasicControls(std::clamp(next, kBasicControlsRule.minimum, kBasicControlsRule.maximum));
    ShowValue();
}

void BasicControlsSpinBox::ShowValue() {
    shownLevel = gPlayerFile.basicControls.value;
    gameModeSeen = gPlayerFile.settingsType.value;
    const char* item = shownLevel >= 0 && shownLevel < TextCount() ? Gizmo::GetText(shownLevel) : "";
    if (std::strcmp(item, GetText()) != 0) {
        SetText(item);
    }
}

// The garage boxes' layout: a click on the label or on the value steps (and so toggles); the layout that puts
// the buttons beside the value would open the value for typing on a click.
SymmetricSpinBox::SymmetricSpinBox() : SpinBoxGizmo(1), AppCatalogued(kIndex) {}

int SymmetricSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    Show();
    return 0;
}

int SymmetricSpinBox::OnSync() {
    Show();
    return 0;
}

void SymmetricSpinBox::Step(bool /*forward*/) {
    gGarageSetup.symmetric = gGarageSetup.symmetric != 0 ? 0 : 1;
    Show();
}

void SymmetricSpinBox::Show() {
    const char* shown = gGarageSetup.symmetric != 0 ? "Yes" : "No";
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
}

Gizmo* BuildControlPresetGizmo(int index) {
    switch (index) {
    case BasicControlsSpinBox::kIndex:
        return new BasicControlsSpinBox();
    case SymmetricSpinBox::kIndex:
        return new SymmetricSpinBox();
    default:
        return nullptr;
    }
}
