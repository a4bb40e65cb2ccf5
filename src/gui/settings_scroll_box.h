#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"

// A scroll box whose rows are option gizmos of its own page (spin boxes, sliders, check boxes): the gizmos
// attach themselves when they refresh, the box lays them out on its grid, shows those inside its view and
// hands the pointer to the row under it. It owns the rows' items, not the gizmos. No selection is drawn.
class SettingsScrollBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kAdvancedDisplay = 11;
    static constexpr int kJoystickOne = 12;
    static constexpr int kJoystickTwo = 13;
    static constexpr int kDifficulty = 14;
    static constexpr int kMultiplayerDifficulty = 15;
    static constexpr int kRules = 19;
    static constexpr int kClientDifficulty = 25;
    static constexpr int kClientRules = 26;

    explicit SettingsScrollBox(int index) : AppCatalogued(index) {}
    static bool Handles(int index) {
        return (index >= kAdvancedDisplay && index <= kMultiplayerDifficulty) || index == kRules ||
               index == kClientDifficulty || index == kClientRules;
    }

    // Adds the gizmo as a row when it lies on the box's page (pages compared by name); a gizmo already a row
    // is only bound again.
    void Attach(Gizmo* gizmo);
    // Attach to the settings box of that unique index, when the menus have one.
    static void AttachTo(int uniqueIndex, Gizmo* gizmo);

    int Refresh() override;
    // Shows only the rows wholly inside the view: a row is a gizmo, drawn whole, and one half outside would
    // lie over the box's frame and the gizmos beside the box.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;

    // The gizmo of the row under the pointer inside the view; null elsewhere.
    Gizmo* RowGizmoUnderPointer() const;

private:
    Gizmo* pressedRow_ = nullptr; // not owned
};

// The settings box an option spin box of that catalogue index joins: the advanced display (11) for the
// graphics and units boxes, the difficulty box (14) for the driving aids, the rules box (19) for the
// quick-race rules, the multiplayer difficulty box (15) for the allowed aids; 0 for the others.
int SettingsBoxOfSpinBox(int typeIndex);

// The lock boxes of the controller pages: while one is checked, dragging one axis's sensitivity (or dead
// zone) slider of that controller sets all eight axes alike. Each is a row of its controller's settings box.
class JoystickLockBox : public CheckBoxGizmo, public AppCatalogued {
public:
    static constexpr int kJoyOneSensitivity = 7;
    static constexpr int kJoyOneDeadZone = 8;
    static constexpr int kJoyTwoSensitivity = 9;
    static constexpr int kJoyTwoDeadZone = 10;

    explicit JoystickLockBox(int index);
    static bool Handles(int index) { return index >= kJoyOneSensitivity && index <= kJoyTwoDeadZone; }

    // Joins its controller's settings box. The box's scrolling moves (and so refreshes) its rows: the lock
    // keeps what the player set; it starts as it was built, the sensitivity locks checked, the dead-zone
    // locks clear.
    int Refresh() override;
};

// The settings boxes and lock boxes; null for an index they do not cover.
Gizmo* BuildSettingsBoxGizmo(int index);
