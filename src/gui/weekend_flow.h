#pragma once

#include <string>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"

struct VehicleSlot;

// The running order between and after sessions: every car by place with its laps, gap and time, and the
// running of the rest of a session by simulation when the player leaves it.
class RaceGridList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kRaceGrid = 30;
    static constexpr int kHostRaceGrid = 31;
    static constexpr int kClientRaceGrid = 32;
    static constexpr int kPostRaceGrid = 33;
    static constexpr int kMiniGrid = 49;
    static constexpr int kColumnSize = 48;
    // A row's font by the kind of its gap text (0: the list's own); a car out of the running (a status word)
    // is greyed. The outlined fonts go by short names: the engine keeps a font's name in 15 characters,
    // which "FTIM14GREENOUTLINED" would overflow.
    static constexpr const char* kRowFonts[4] = {nullptr, "FTIM14REDOUT.BMP", "FTIM14GREENOUT.BMP",
                                                 "FTIM14GREYOUT.BMP"};

    explicit RaceGridList(int index);

    void OnPageEnter() override;
    int SyncWithData() override;
    // The rows start a row lower: the full list keeps its first line for the column headings.
    int Refresh() override;
    // The column headings above the rows (not on the mini grid), then the rows.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // On the grid: the car under the pointer shows its laps, when it has done one; on a lap list: the grid
    // again.
    int OnRightClick() override;

    // Rows of the cars by place, the slot index as each row's value; unless forced, an unchanged order
    // keeps the rows (and the selection and scroll position).
    void FillGrid(bool force);
    // The laps of the car in that slot instead of the grid: lap by lap its place, driver, team, lap number,
    // time and difference to its best lap, the best lap selected. False (the grid stays) when the slot holds
    // no car or the car has no lap done.
    bool ShowLapList(int slot);
    // The lap list of the car shown, rebuilt only when it changed; back to the grid when the car went.
    void FillLapList();
    // The post-race grid finishes the race by simulation two frames later.
    void StartCountdown() { simulationCountdown = 2; }

    // A car's row: place, driver, team, laps, gap and time joined by tabs (the mini grid: place, driver and
    // gap).
    static std::string FormatRow(int listIndex, bool mini);
    // What the columns of the list shown hold, joined by tabs like a row: they change with the session (a
    // best lap and its gap to the fastest before the race, the gap and the average speed in the race) and on
    // a car's lap list.
    std::string ColumnHeadings() const;
    // The font of a car's row by the kind of its gap text: null (the list's own) for a time or a gap.
    static const char* RowFont(int listIndex);
    // The rest of the session by the session simulator: the cars' scoring as if it had been driven. With
    // redraw, the grid of the page is filled again afterwards.
    static void RunRestOfSession(bool redraw);

    int simulationCountdown = 0;
    int lapListCar = -1;
    bool mini = false;
    // The headings last drawn: the list is drawn again when they change.
    std::string drawnHeadings;
};

// The session buttons of a weekend: choosing the team and driver, finishing a session by simulation and
// moving on to the next one.
class WeekendFlowButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kTeamDriver = 69;
    static constexpr int kFinishSession = 73;
    static constexpr int kNextSession = 74;

    explicit WeekendFlowButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index);

    int OnReleased() override;
    int OnSync() override;
};

// Moves the weekend to its next session: in a network game only the host does, through the network
// session; offline a qualifying the player runs is completed by simulation first. 0 when the session
// restarts as the next one, 1 when nothing changed.
int AdvanceSession(bool redraw);

// What the session buttons ask of the network session beside the menus: filled by the program, a null
// member refuses.
struct WeekendLinks {
    // The host asks the network session to move every machine to the next session; false refuses.
    bool (*requestNextSession)() = nullptr;
    // The network session's mode (3: joined to a host); null reads as offline.
    int (*netMode)() = nullptr;
    // A joined player takes the host's session description for its own settings; false when it cannot be
    // read.
    bool (*applyHostSettings)() = nullptr;
};
extern WeekendLinks gWeekendLinks;

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildWeekendGizmo(int index);
