#pragma once

#include <string>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"
#include "gui/spin_box.h"

// The player profiles as the menus show them: every "*.PLR" below the save folder, newest first. The list is
// the (hidden) profile spin box; the drop-down shows its names and steps it; the buttons add a profile named
// by the new-profile field and delete the chosen one.
class ProfileSpinBox : public PictureSpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 3;

    ProfileSpinBox() : AppCatalogued(kIndex) {}

    // Rebuilds the list and hides the gizmo: the drop-down is what the player sees.
    int Refresh() override;
    // The profiles may have changed on disk since the last visit.
    void OnPageEnter() override { Refresh(); }
    int OnSync() override;
    void Step(bool forward) override;
    void OnIndexChanged(bool forward, int index) override;

    void RebuildList();
    // Loads the entry under the cursor into the global profile (nothing without one).
    void LoadSelected();
    // Selects the entry and loads it, saving the profile in use first.
    void Choose(int index);
    // Not empty, and no listed profile has the name, without regard to case; the name of the player the game
    // made for itself is free while that player is in use.
    bool IsNameFree(const char* candidate) const;
    int Count() const { return static_cast<int>(paths.size()); }
    // The shown name of an entry: the file name without folder and extension, escapes undone; "" outside
    // the list.
    std::string NameOf(int index) const;
    // The folder of an entry (up to and including its last "\").
    std::string FolderOf(int index) const;

    std::vector<std::string> paths;
    int cursor = -1;
    std::string loadedName;
    // The entry whose load failed last: reported once, not reloaded every frame.
    std::string damagedName;
    // Set by a failed load until the chooser shows the notice.
    bool reportDamage = false;
};

// The drop-down over the profile spin box's names.
class ProfileDropDown : public DropDownMenuSpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 131;

    ProfileDropDown() : AppCatalogued(kIndex) {}

    int OnRefresh() override;
    // Keeps the names in step with the profile list and applies the profile's announcer and music volumes.
    int OnSync() override;
    // A step or a menu row chooses that profile and loads it; the game, team and driver lists follow it.
    void OnChanged(bool forward) override;
    int OnClicked() override;
    void OnPageEnter() override;

    void Rebuild();
    // The game, team and driver lists select the rows of the profile in use, wherever they are.
    void FollowProfile();
};

// Add profile (50) and delete profile (53).
class ProfileButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kAddProfile = 50;
    static constexpr int kDeleteProfile = 53;
    static constexpr const char* kExistsPage = "PROFILE EXISTS PAGE";
    static constexpr const char* kDamagedPage = "PROFILE DAMAGED PAGE";
    // Where a player without a profile must name one: no way out but adding it.
    static constexpr const char* kForcedPage = "POPUP_ADDPROFILE_FORCED";

    explicit ProfileButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index) { return index == kAddProfile || index == kDeleteProfile; }

    int OnReleased() override;
    int OnSync() override;
};

// Adopts the flag chosen in the flag list as the profile's (unique gizmo 1, factory 51): its picture becomes
// the profile's icon and its name the profile's "Nationality"; the game chosen in the game list becomes the
// profile's season database.
class ProfileFlagButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kUnique = 1;
    static constexpr int kFactory = 51;
    static constexpr int kTeamSelectNav = 45;

    explicit ProfileFlagButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index) { return index == kUnique || index == kFactory; }

    int OnReleased() override;

    std::string database = "Zorv_2002.gdb";
};

// A button shown only where the dictionary's locale is "American" (any letter case); elsewhere it is hidden
// and disabled, whatever the page does.
class AmericanOnlyButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 52;

    AmericanOnlyButton() : ButtonGizmo(false, false), AppCatalogued(kIndex) {}

    int Refresh() override;
    int OnSync() override;
    static bool LocaleIsAmerican();
};

// The car of the profile in use: the current catalogue car's icon (its vehicle file with ".veh" made
// "Icon.bmp"), "DFCarIcon.bmp" when it has none. Shown again when the profile's season database, car or
// driver changes; the driver list is refreshed with it.
class DriverDisplay : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 132;
    static constexpr int kDriverSelectBox = 17;
    static constexpr size_t kMaxFileName = 255;

    DriverDisplay() : AppCatalogued(kIndex) {}

    int Refresh() override;
    AttributeFrame* GetPicture() override { return frame.picture != nullptr ? &frame : nullptr; }
    int OnPictureChanged() override;
    // The icon's file of a vehicle file: ".veh" (any letter case, the last one) made "Icon.bmp"; the name is
    // cut to 255 characters first.
    static std::string IconName(const char* vehicleFile);

    AttributeFrame frame;
    std::string gdb;
    std::string vehicleFile;
    std::string driverName;
};

// Creates a profile of the typed name, blanks around it dropped, through the manager's profile spin box and
// loads it: 0, or -1 when there is no spin box, or the name is empty (blanks alone) or taken (then the exists
// page shows).
int AddProfile(const char* typedName);
// Deletes the profile under the spin box's cursor with its folder and loads the newest one left: 0. After the
// last one a default player is made and the forced add-profile page shown: -1 (the page's own actions do
// not run), as when nothing was deleted.
int DeleteSelectedProfile();
