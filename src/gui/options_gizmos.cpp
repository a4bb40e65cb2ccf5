/*
 * Turns a gizmo index into a new object by asking one family of gizmo classes after another, the
 * first that knows the index winning, and returns null when none does.
 */
#include "gui/options_gizmos.h"

#include "gui/control_preset_boxes.h"
#include "gui/option_spin_boxes.h"
#include "gui/profile_gizmos.h"
#include "gui/rule_spin_boxes.h"
#include "gui/text_input_gizmos.h"

Gizmo* BuildOptionsGizmo(int index) {
    // The order decides only where two families accept the same index: the earlier test then wins
    // and the later one is not reached.
    if (Gizmo* box = BuildControlPresetGizmo(index); box != nullptr) {
        return box;
    }
    if (TextInputGizmo::Handles(index)) {
        return new TextInputGizmo(index);
    }
    if (index == ForceFeedbackFxSpinBox::kIndex) {
        return new ForceFeedbackFxSpinBox();
    }
    if (const SettingSpinRule* rule = SettingSpinBox::Find(index); rule != nullptr) {
        return new SettingSpinBox(*rule);
    }
    if (Gizmo* box = BuildRuleSpinBox(index); box != nullptr) {
        return box;
    }
    if (ProfileButton::Handles(index)) {
        return new ProfileButton(index);
    }
    switch (index) {
    case ProfileSpinBox::kIndex:
        return new ProfileSpinBox();
    case ProfileDropDown::kIndex:
        return new ProfileDropDown();
    case AmericanOnlyButton::kIndex:
        return new AmericanOnlyButton();
    case DriverDisplay::kIndex:
        return new DriverDisplay();
    default:
        return nullptr;
    }
}
