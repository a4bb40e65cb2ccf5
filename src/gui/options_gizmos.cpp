#include "gui/options_gizmos.h"

#include "gui/option_spin_boxes.h"
#include "gui/profile_gizmos.h"
#include "gui/rule_spin_boxes.h"
#include "gui/text_input_gizmos.h"

Gizmo* BuildOptionsGizmo(int index) {
    if (TextInputGizmo::Handles(index)) {
        return new TextInputGizmo(index);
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
    default:
        return nullptr;
    }
}
