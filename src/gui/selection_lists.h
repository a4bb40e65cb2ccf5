#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "game/setup.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/select_box.h"

// The lists a player chooses a team, a driver (and so the car) and a track from, with the pictures that show
// the rows chosen. The rows write the profile's "Vehicle File", "Driver Name" and scene entries; the lists
// follow each other (the team's row lists its drivers).

// A row picture with its caption written over it in the system font, so that rows sharing the fallback
// picture can be told apart.
class CaptionedRowItem : public ScrollBoxPictureItem {
public:
    void DrawAt(int atX, int atY) override;
    virtual const char* Caption() const { return name.Text(); }

    // The font of the caption (the list's FONT1); the system font when empty.
    TextBuffer font;
};

// A driver of a team row: the catalogue's vehicle entry it stands for.
class DriverRowItem : public CaptionedRowItem {
public:
    VehicleEntry* entry = nullptr; // the catalogue owns it
};

// A team: its drivers, the physics file of its first vehicle and its manufacturer.
class TeamRowItem : public CaptionedRowItem {
public:
    std::vector<std::unique_ptr<DriverRowItem>> drivers;
    const TextBuffer* physicsFile = nullptr; // of the first vehicle's catalogue entry
    std::string manufacturer;
};

// A track: the scene's catalogue entry; the item name is the scene name, the tool tip the race's track name.
class TrackRowItem : public CaptionedRowItem {
public:
    const char* GetName() const override { return displayName.Text(); }
    const char* Caption() const override { return displayName.Text(); }

    SceneEntry* scene = nullptr; // the catalogue owns it
    TextBuffer displayName;
};

// The team list (unique gizmos 21 and 23): one row per team name among the vehicles the game's filter lets
// through.
class TeamSelectBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kSingle = 21;
    static constexpr int kMultiplayer = 23;
    static constexpr int kFilterSize = 512;

    explicit TeamSelectBox(int index) : AppCatalogued(index) {}

    int Refresh() override;
    void OnPageEnter() override;
    int OnClicked() override;

    // The game's filter; dropped while "Fidelity Unilateral Neutralizer" is set outside multiplayer.
    void SetGameFilter(const char* text);
    // The game-mode set's "Allowed Vehicles", a blank and the game filter, cut to size - 1 characters.
    void BuildFilter(int set, char* out, int size) const;
    // Refreshes and makes the row of the profile's vehicle's team current.
    void SelectPlayerTeam();
    TeamRowItem* CurrentTeam() const;
    // The team's first car becomes the profile's, unless the profile's car is one of the team's.
    static void ChooseTeamCar(const TeamRowItem& team);

    TextBuffer gameFilter;
    // Counts the refreshes: a driver list that saw another count refers to rows that are gone.
    int generation = 0;
};

// The driver list (unique gizmos 17 and 24): the drivers of the team box's current row, which owns them.
class DriverSelectBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kSingle = 17;
    static constexpr int kMultiplayer = 24;

    explicit DriverSelectBox(int index) : AppCatalogued(index) {}

    int Refresh() override;
    void OnPageEnter() override;
    int OnSync() override;
    // Every way into the rows follows the team box first: its refresh destroys the rows listed here.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int SyncWithData() override;
    int OnClick() override;
    int OnWheelForward() override;
    int OnWheelBack() override;
    // Rebuilds the rows when the team box has another current row or has rebuilt its own.
    void FollowTeamBox();
    // Remembers the row and makes its car the profile's.
    int OnClicked() override;

    TeamSelectBox* GetTeamBox() const;
    // The current row's vehicle becomes the profile's "Vehicle File" and "Driver Name".
    void ApplySelection();
    // The same through the opponent filter, whose selected vehicle becomes the catalogue's current one.
    void ApplySelectionFiltered();
    // The team box and this list select the profile's car again.
    void Reselect();
    DriverRowItem* CurrentDriver() const;

    int lastTeamRow = -1;
    int lastTeamGeneration = -1;
    int lastClicked = -1;
};

// The track list (unique gizmos 16 and 22): the scenes the game database's "Game Filter" lets through.
class TrackSelectBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kMultiplayer = 16;
    static constexpr int kSingle = 22;

    explicit TrackSelectBox(int index) : AppCatalogued(index) {}

    int Refresh() override;
    int OnSync() override;
    int OnClicked() override;

    // The row of the profile's "Scene Description" (else row 0) becomes current and its scene the profile's.
    void SelectPlayerTrack();

    SceneFilter filter;
};

// The picture of the row chosen in a list (types 137 to 142), drawn at the gizmo's top-left. The team's and
// the driver's pictures on a page without their lists show the profile's team and driver: nobody chooses
// there, so the lists are made to hold the profile's car when the page opens and when that car changes.
class SelectionIconGizmo : public ScrollBoxSelectionGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 137;
    static constexpr int kLast = 142;
    static constexpr int kTeam = 138;
    static constexpr int kDriver = 139;
    static constexpr int kFlag = 142;

    explicit SelectionIconGizmo(int index) : AppCatalogued(index) {}

    int Refresh() override;
    int OnSync() override;
    void OnPageEnter() override;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The unique index of the list this picture follows.
    int SourceIndex() const;
    // The flag picture (142): the flag list's current row becomes the flag the profile's button adopts.
    void CopyChosenFlag();
    // The team's or driver's list, when it is on another page, selects the profile's car again if that car
    // is not the one it last followed.
    void FollowProfileCar();
    int keptFlagRow = -1;
    std::string followedCar;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildSelectionGizmo(int index);
