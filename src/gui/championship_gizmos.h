#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"

class CareerSeason;

// The championship's standings: the drivers' (name, team, points) or the constructors' (team, points) of
// the current season, most points first, the player's row marked before the sort and the leader's after;
// their column headings in the list's first line.
class StandingsList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kPreRaceDrivers = 39;
    static constexpr int kPostRaceDrivers = 40;
    static constexpr int kPreRaceConstructors = 41;
    static constexpr int kPostRaceConstructors = 42;
    static constexpr int kDrivers = 1;
    static constexpr int kConstructors = 0;
    // Short names: the engine keeps a font's name in 15 characters.
    static constexpr const char* kPlayerFont = "FTIM14REDOUT.BMP";
    static constexpr const char* kLeaderFont = "FTIM14BLKOUT.BMP";

    explicit StandingsList(int index)
        : AppCatalogued(index),
          kind(index == kPreRaceConstructors || index == kPostRaceConstructors ? kConstructors : kDrivers) {}

    // Empties the rows and the selection; the rows start a row lower, below the column headings.
    int Refresh() override;
    // The column headings, then the rows.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // What the columns of the kind hold, joined by tabs like a row.
    const char* ColumnHeadings() const;
    // The rows of the kind (kDrivers or kConstructors) from the career's current season; none without one.
    void Fill(int kind);
    // The same rows of a season: the player first, then its opponents; each team once.
    void FillFrom(CareerSeason* season, int kind);

    int kind;
};

// The season's summary: the player, the drivers' and the constructors' place and points, and the next race;
// a finished season's final places and points with no next race; "-" without a season. Rebuilt each frame.
class SeasonSummaryList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 46;

    explicit SeasonSummaryList(int index) : AppCatalogued(index) {}

    int Refresh() override;
    int SyncWithData() override;
    // The rows of the season (null: none under way or finished).
    void FillFrom(CareerSeason* season);
};

// The buttons that start a season and step through each race of it: the next race's intro, the standings
// before the weekend, the weekend itself, the standings after the race and the next race.
class ChampionshipButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kNewSeason = 57;
    static constexpr int kResumeSeason = 58;
    static constexpr int kAdvanceTrackIntro = 59;
    static constexpr int kAdvancePreRaceDriverStandings = 60;
    static constexpr int kAdvancePreRaceConstructorStandings = 61;
    static constexpr int kAdvancePostRaceMonitor = 62;
    static constexpr int kAdvancePostRaceDriverStandings = 63;
    static constexpr int kAdvancePostRaceConstructorStandings = 64;

    explicit ChampionshipButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index) {
        return index >= kNewSeason && index <= kAdvancePostRaceConstructorStandings;
    }

    // 0 lets the button's RELEASE actions run, -1 keeps them back.
    int OnReleased() override;
    int OnSync() override;
};

// Fills the standings list of that unique index, when the menus have it, with the kind.
void FillStandings(int uniqueIndex, int kind);

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildChampionshipGizmo(int index);
