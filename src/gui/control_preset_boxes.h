#pragma once

#include <cstdint>
#include <string>

#include "gui/app_gizmo_catalogue.h"
#include "gui/option_spin_boxes.h"
#include "gui/spin_box.h"

// The controls preset: "Custom", "Keyboard", then the two game controllers by their product names (each cut
// to fit, or "Controller 1" and "Controller 2" without a name). Stepping it binds the controls as the preset
// says; showing it never rebinds, so a rebinding made on the controls page (which turns the preset custom)
// stays, and a custom preset shows as "Custom" rather than being forced back into the arrows' range.
class BasicControlsSpinBox : public SettingSpinBox {
public:
    static constexpr int kIndex = 259;

    BasicControlsSpinBox();

    // Rebuilds the items from the controllers present.
    int Refresh() override;
    // Shows the value again when it changed elsewhere.
    int OnSync() override;
    void Step(bool forward) override;
    void ShowValue() override;

    // A controller's name as the box shows it: longer than 27 characters, the text after the first blank
    // within its last 28 characters (those 28 characters when they hold no blank).
    static std::string ShortName(const char* name, int controller);

    int32_t shownLevel = -1;
};

// The garage's symmetric-setup switch: "Yes" while the setup mirrors left and right, "No" otherwise; either
// arrow toggles it.
class SymmetricSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 334;

    SymmetricSpinBox();

    int Refresh() override;
    int OnSync() override;
    void Step(bool forward) override;
    void Show();
};

// The classes above; null for the other indices.
Gizmo* BuildControlPresetGizmo(int index);
