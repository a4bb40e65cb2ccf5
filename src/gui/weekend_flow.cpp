/*
 * Shows the running order of a race weekend and moves the weekend from one session to the next.
 * The grid turns the occupied cars of gDynMan's list into tab-separated rows by place, or lists
 * the laps of one car, and rebuilds its rows only when their text or slot has changed. The buttons
 * simulate what is left of a session or step on to the next one, and both paths end in the same
 * free and static functions. Those have no gizmo of their own and reach the menus through
 * gLastManager, which the gizmos set whenever they are synchronised.
 */
#include "gui/weekend_flow.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/qual_order.h"
#include "gui/session_check_boxes.h"
#include "gui/track_page_gizmos.h"
#include "race/session_simulator.h"
#include "race/steward.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

// Hooks into the network game. Each may be null, and the code here tests a hook before calling it.
WeekendLinks gWeekendLinks;

namespace {

constexpr const char* kWeekendNoTime = "--:--.---";
GameMode WeekendGameMode() {
    return static_cast<GameMode>(gPlayerFile.settingsType.value);
}

// Counts the occupied cars from the front of the list and stops at the first gap, so a car behind
// an empty entry does not count. The bounds are tested before the entry is read. Every index below
// the result can be dereferenced without a further test, which the functions below rely on.
int ListedCars() {
    int listed = 0;
    while (listed < gDynMan.vehicleCount && listed < DynMan::kSlotCount &&
           gDynMan.slotList[listed] != nullptr && gDynMan.slotList[listed]->IsOccupied()) {
        ++listed;
    }
    return listed;
}

// The list index of the car in that place; -1 when none holds it.
int ListIndexAtPlace(int place) {
    const int listed = ListedCars();
    for (int i = 0; i < listed; ++i) {
        if (gDynMan.slotList[i]->scoring.place == place) {
            return i;
        }
    }
    return -1;
}

// 83.456 seconds give "01:23.456": whole minutes first, then the remainder padded to six
// characters.
std::string MinutesSeconds(float seconds) {
    char text[RaceGridList::kColumnSize];
    std::snprintf(text, sizeof text, "%02d:%06.3f", static_cast<int>(seconds / 60.0f),
                  static_cast<double>(std::fmod(seconds, 60.0f)));
    return text;
}

// Limits a text to what a buffer of kColumnSize holds beside its terminator; null gives an empty
// text.
std::string Cut(const char* text) {
    std::string cut = text != nullptr ? text : "";
    if (cut.size() > RaceGridList::kColumnSize - 1) {
        cut.resize(RaceGridList::kColumnSize - 1);
    }
    return cut;
}

// A range test: it needs the practice, qualifying and warm-up constants to be numbered without a
// foreign session between them.
bool InWeekendSession() {
    return gSession.sessionType >= kSessionPractice1 && gSession.sessionType <= kSessionWarmup;
}

// A session finished by the simulation stands exactly at its end: that is over too.
bool SessionPastItsEnd() {
    return static_cast<float>(gClock.sessionTime) >= gSessionRules.sessionEnd;
}

// The run flag of a session before the race; null for the others.
const BoolEntry* RunFlag(int session) {
    switch (session) {
    case kSessionPractice1:
        return &gPlayerFile.runPractice1;
    case kSessionPractice2:
        return &gPlayerFile.runPractice2;
    case kSessionPractice3:
        return &gPlayerFile.runPractice3;
    case kSessionPractice4:
        return &gPlayerFile.runPractice4;
    case kSessionQualify:
        return &gPlayerFile.runQualify;
    case kSessionWarmup:
        return &gPlayerFile.runWarmup;
    default:
        return nullptr;
    }
}

bool AllPracticeAndQualifyingOff() {
    for (int session = kSessionPractice1; session <= kSessionQualify; ++session) {
        // The result is used without a null test because RunFlag has a case for each session in
        // this range. A session added between the two ends needs its own case there.
        if (RunFlag(session)->value != 0) {
            return false;
        }
    }
    return true;
}

void StopWeekendCommentary() {
    // The phrase to stop is read from the commentary itself, so this comes before the reset.
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

// "1 <driver>, 2 <driver>, ..." by place, for the trace.
std::string RunningOrder() {
    std::string order;
    for (int place = 1; place <= ListedCars(); ++place) {
        // A place that no car holds is passed over here, whereas FillGrid ends its rows at it.
        if (const int i = ListIndexAtPlace(place); i >= 0) {
            if (!order.empty()) {
                order += ", ";
            }
            order += std::to_string(place);
            order += ' ';
            order += gDynMan.slotList[i]->driverName;
        }
    }
    return order;
}

// The manager of the gizmo last synchronised, for RunRestOfSession and AdvanceSession, which
// belong to no gizmo. It is null until the first sync, so users test it.
GizmoMan* gLastManager = nullptr;

// The joined player's driver list (the selection lists' unique gizmo).
constexpr int kMultiplayerDriverList = 24;

// The menus are drawn again this often while a session is simulated: the running order moves for the
// player, and the drawing does not slow the simulation down.
constexpr std::chrono::milliseconds kSimulationRedrawInterval{50};

// The grids shown take the running order so far and the screen is drawn whole. The manager's input is not
// read: the button that started the simulation is in the middle of its release. The tool tip goes on with the
// seconds since the last drawing, so that a tip still growing at the click grows whole rather than staying an
// empty box for as long as the simulation runs.
void RedrawWhileSimulating(GizmoMan& menus, float seconds) {
    menus.StepToolTip(seconds);
    for (const int index : {RaceGridList::kRaceGrid, RaceGridList::kPostRaceGrid}) {
        if (auto* grid = dynamic_cast<RaceGridList*>(menus.GetUniqueGizmo(index)); grid != nullptr) {
            grid->FillGrid(false);
        }
    }
    menus.SetFullRedraw(true);
    menus.Draw(true);
}

} // namespace

// Only the kind that FormatGapText returns matters here; the text is thrown away. Kinds 1 to 3
// index kRowFonts, and any other gives null, so that the row is added without a font of its own.
const char* RaceGridList::RowFont(int listIndex) {
    char gap[kColumnSize] = {};
    const int kind = gDynMan.FormatGapText(listIndex, gap, sizeof gap);
    return kind >= 1 && kind <= 3 ? kRowFonts[kind] : nullptr;
}

// Grid.

RaceGridList::RaceGridList(int index) : AppCatalogued(index), mini(index == kMiniGrid) {
    SetSelectable(index == kHostRaceGrid);
}

void RaceGridList::OnPageEnter() {
    Clear();
    lapListCar = -1;
    if (WeekendGameMode() == GameMode::Multiplayer) {
        // This row stays until the first FillGrid, whose comparison it cannot pass. SyncWithData
        // holds that call back while the front end is in its session state.
        AddRow("Loading Grid...", nullptr, nullptr, nullptr, false);
    }
}

int RaceGridList::Refresh() {
    // The offset is cleared before the base class refreshes and set from rowHeight afterwards. The
    // second Layout then moves the rows down by one row to make space for the headings.
    extraTopOffset = 0;
    SelectBoxGizmo::Refresh();
    if (!mini && rowHeight > 0) {
        extraTopOffset = rowHeight;
        Layout();
    }
    return 0;
}

// The order of the names must follow the columns that FormatRow and FillLapList write. Outside a
// race the text of FormatGapText stands under "Best" and the difference to the leader under "Gap";
// in a race the same two columns hold the gap and the average speed.
std::string RaceGridList::ColumnHeadings() const {
    if (lapListCar >= 0) {
        return "Pos\tDriver\tTeam\tLap\tTime\tTo Best";
    }
    if (gSession.sessionType == kSessionRace) {
        return gPlayerFile.speedUnits.value != 0 ? "Pos\tDriver\tTeam\tLaps\tGap\tAvg kph"
                                                 : "Pos\tDriver\tTeam\tLaps\tGap\tAvg mph";
    }
    return "Pos\tDriver\tTeam\tLaps\tBest\tGap";
}

int RaceGridList::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager != nullptr && !mini && extraTopOffset > 0) {
        // In the heading font when the list's attribute set names one, else in the rows' own.
        const char* font = FontName(3);
        manager->SetCurrentFont(font != nullptr && font[0] != '\0' ? font : FontName(1));
        // Remembered so that SyncWithData can notice when the session, the speed unit or the kind
        // of list calls for other headings.
        drawnHeadings = ColumnHeadings();
        // The headings are drawn as a temporary row with the list's own captions, translation and
        // indent, which lines them up with the columns below.
        SelectBoxRow headings;
        headings.manager = manager;
        headings.caption1.Assign(drawnHeadings.c_str());
        headings.caption2.Assign(caption2.Text());
        headings.translate = rowTranslate;
        headings.SetRect(top + topMargin, top + topMargin + rowHeight, left + rowIndent,
                         RowsRightEdge() - rowIndent);
        headings.DrawContents(outTop, outBottom, outLeft, outRight);
    }
    return SelectBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
}

int RaceGridList::SyncWithData() {
    gLastManager = manager;
    // Counts syncs down and fires once, on reaching 0: a countdown of 2 starts the simulation at
    // the second sync. At 0 it rests. The manager is stored above first because the simulation
    // draws through it.
    if (simulationCountdown > 0 && --simulationCountdown == 0) {
        RunRestOfSession(true);
    }
    if (gFrontEndState != Options::kFrontEndSession) {
        if (lapListCar < 0) {
            FillGrid(false);
        } else {
            FillLapList();
        }
    }
    // FillGrid and FillLapList compare rows only, so a change that touches nothing but the
    // headings is caught here.
    if (!mini && extraTopOffset > 0 && ColumnHeadings() != drawnHeadings) {
        Invalidate(true);
    }
    return 0;
}

int RaceGridList::OnRightClick() {
    // While a car's laps are shown, a right click anywhere on the list leads back to the grid. The
    // fill is forced, so the lap rows are replaced without a comparison.
    if (lapListCar >= 0) {
        lapListCar = -1;
        FillGrid(true);
        return 0;
    }
    if (manager != nullptr) {
        int x = 0;
        int y = 0;
        manager->GetPointer(x, y);
        // RowAt knows only the height of the pointer, so the left edge is tested apart.
        if (const int row = x >= left ? RowAt(y) : -1; row >= 0) {
            const char* value = Row(row)->variableValue.Text();
            char* end = nullptr;
            const long slot = std::strtol(value, &end, 10);
            // FillGrid stores the car's slot number as the row's value. A text without a number at
            // its start leaves end equal to value and is ignored.
            if (end != value && slot >= 0 && slot < DynMan::kSlotCount) {
                ShowLapList(static_cast<int>(slot));
            }
        }
    }
    Select(0, false);
    return 0;
}

namespace {

// A lap time as "m:ss.sss", the difference with its sign; "--:--.---" when not above 0.
std::string LapTime(float seconds, const char* sign) {
    // Only a plain time has the placeholder. With a sign, 0 is a valid difference and comes out as
    // "+0:00.000".
    if (!(seconds > 0.0f) && sign == nullptr) {
        return kWeekendNoTime;
    }
    // The sign is printed apart, so the digits are made from the magnitude: -0.25 with "-" gives
    // "-0:00.250", and 83.5 without a sign gives "1:23.500".
    const float magnitude = std::fabs(seconds);
    const int minutes = static_cast<int>(magnitude / 60.0f);
    char text[RaceGridList::kColumnSize];
    std::snprintf(text, sizeof text, "%s%d:%06.3f", sign != nullptr ? sign : "", minutes,
                  static_cast<double>(magnitude - 60.0f * static_cast<float>(minutes)));
    return text;
}

// The slot's car with at least one lap done; null otherwise.
const VehicleSlot* CarWithLaps(int slot) {
    const VehicleSlot* car = gDynMan.Slot(slot);
    return car != nullptr && car->IsOccupied() && car->scoring.laps >= 1 && !car->scoring.lapTimes.empty()
               ? car
               : nullptr;
}

} // namespace

bool RaceGridList::ShowLapList(int slot) {
    // A car without laps is refused before anything changes, so the list goes on showing what it
    // did.
    if (CarWithLaps(slot) == nullptr) {
        return false;
    }
    lapListCar = slot;
    // With no rows left, the comparison in FillLapList must fail, since the car has at least one
    // lap. The new rows are therefore laid out and drawn for certain.
    Clear();
    FillLapList();
    return true;
}

void RaceGridList::FillLapList() {
    // Looked up again at each call, since the car may be gone or its laps reset. In that case
    // lapListCar falls back to -1 and the next sync fills the grid instead.
    const VehicleSlot* car = CarWithLaps(lapListCar);
    if (car == nullptr) {
        lapListCar = -1;
        return;
    }
    const VehicleScoring& scoring = car->scoring;
    // The lap counter and the recorded times are separate values; the smaller one keeps the index
    // below within the times.
    const int laps = std::min(scoring.laps, static_cast<int>(scoring.lapTimes.size()));
    const float best = scoring.best[0];
    std::vector<std::string> rows;
    int bestRow = -1;
    for (int lap = 1; lap <= laps; ++lap) {
        const float time = scoring.lapTimes[static_cast<size_t>(lap - 1)];
        // The places may be fewer than the times; a lap without one shows place 0.
        const int place = lap - 1 < static_cast<int>(scoring.lapPlaces.size())
                              ? scoring.lapPlaces[static_cast<size_t>(lap - 1)]
                              : 0;
        std::string difference = kWeekendNoTime;
        if (time > 0.0f && best > 0.0f) {
            const float delta = time - best;
            difference = LapTime(delta, delta >= 0.0f ? "+" : "-");
            // Exact equality marks the best lap, and the first of several equal laps is kept. When
            // no lap matches, nothing is selected.
            if (delta == 0.0f && bestRow < 0) {
                bestRow = lap - 1;
            }
        }
        const std::string first = std::to_string(place) + "\t" + Cut(car->driverName);
        if (mini) {
            rows.push_back(first + "\t" + LapTime(time, nullptr));
        } else {
            rows.push_back(first + "\t" + Cut(car->teamName) + "\t" + std::to_string(lap) + "\t" +
                           LapTime(time, nullptr) + "\t" + difference);
        }
    }
    // The row count is compared first, which keeps the index valid for both lists. Equal rows end
    // the call before the list is cleared, laid out and drawn again.
    bool same = static_cast<int>(rows.size()) == RowCount();
    for (int i = 0; same && i < RowCount(); ++i) {
        same = rows[static_cast<size_t>(i)] == GetRowText(i);
    }
    if (same) {
        return;
    }
    Clear();
    for (const std::string& row : rows) {
        AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
    }
    // The scroll bar's thumb and the last first row follow the new rows.
    Layout();
    if (bestRow >= 0) {
        // bestRow counts from 0 and Select is given one more: lap 3 as the best is bestRow 2 and
        // Select(3, false).
        Select(bestRow + 1, false);
    }
    Invalidate(true);
}

// Makes the text of one grid row. FillGrid uses it both to build rows and to detect changes, so it
// must depend on the race's state alone. The index must be below ListedCars, as the entry is
// dereferenced untested.
std::string RaceGridList::FormatRow(int listIndex, bool mini) {
    const VehicleSlot& car = *gDynMan.slotList[listIndex];
    const VehicleScoring& scoring = car.scoring;
    const int session = gSession.sessionType;
    char text[kColumnSize];
    std::snprintf(text, sizeof text, "%d", scoring.place);
    const std::string place = text;
    char gap[kColumnSize] = {};
    gDynMan.FormatGapText(listIndex, gap, sizeof gap);
    if (mini) {
        return place + "\t" + Cut(car.driverName) + "\t" + gap;
    }
    const int done = std::max(0, scoring.laps);
    const int limit = gSessionRules.lapLimit;
    if (session == kSessionQualify || session == kSessionRace) {
        // INT32_MAX stands for no lap limit and is shown as "12/--".
        const bool limited = limit != INT32_MAX;
        // Laps beyond the limit are hidden unless noAIControl is set: 52 laps done of 50 read
        // "50/50", or "52/50" with the option on.
        const int shown = limited && done > limit && gPlayerFile.noAIControl.value == 0 ? limit : done;
        if (limited) {
            std::snprintf(text, sizeof text, "%d/%d", shown, limit);
        } else {
            std::snprintf(text, sizeof text, "%d/--", shown);
        }
    } else {
        std::snprintf(text, sizeof text, "%d", done);
    }
    const std::string laps = text;
    std::string time = kWeekendNoTime;
    if (session != kSessionRace) {
        const int leader = ListIndexAtPlace(1);
        // Without a car in first place, -1 fails the test below and the placeholder stays.
        const float leaderBest = leader >= 0 ? gDynMan.slotList[leader]->scoring.best[0] : -1.0f;
        if (scoring.status != VehicleScoring::kStatusDisqualified && scoring.best[0] > 0.0f &&
            leaderBest > 0.0f) {
            // The leader's own row reads "00:00.000".
            time = MinutesSeconds(scoring.best[0] - leaderBest);
        }
    } else if (scoring.status == VehicleScoring::kStatusFinished && scoring.finishTime > 0.0f) {
        // The average speed of a finished car: 10 laps of 5000 m in 1000 s are 50 m/s, or 180000 m
        // an hour, shown as 180.00 kph or 111.85 mph. A car that has not finished keeps the
        // placeholder.
        const float metres = static_cast<float>(scoring.laps) * gAIDatabase.lapLength;
        const float perHour = metres / scoring.finishTime * 3600.0f;
        const double speed =
            gPlayerFile.speedUnits.value != 0 ? perHour * 0.001 : perHour * 0.0006213711922373339;
        std::snprintf(text, sizeof text, "%6.2f", speed);
        time = text;
    }
    return place + "\t" + Cut(car.driverName) + "\t" + Cut(car.teamName) + "\t" + laps + "\t" + gap + "\t" +
           time;
}

// Brings the rows into line with the running order. Unless forced, it first walks the places as
// the rebuild would and returns when each row already has the right text and slot. Both passes end
// at the first place that no car holds, so they agree on the number of rows.
void RaceGridList::FillGrid(bool force) {
    const int listed = ListedCars();
    if (!force) {
        bool same = true;
        int row = 0;
        for (int place = 1; place <= listed && same; ++place) {
            const int i = ListIndexAtPlace(place);
            if (i < 0) {
                break;
            }
            char slot[16];
            std::snprintf(slot, sizeof slot, "%d", gDynMan.slotList[i]->index);
            const char* text = GetRowText(row);
            const char* value = row < RowCount() ? Row(row)->variableValue.Text() : nullptr;
            // The slot is compared too, because OnRightClick finds the car by it: two cars may
            // produce the same text.
            same = text != nullptr && FormatRow(i, mini) == text && value != nullptr &&
                   std::strcmp(value, slot) == 0;
            ++row;
        }
        // The count catches rows left over at the end after cars have gone, which the loop does
        // not visit.
        if (same && row == RowCount()) {
            return;
        }
    }
    Clear();
    for (int place = 1; place <= listed; ++place) {
        const int i = ListIndexAtPlace(place);
        if (i < 0) {
            break;
        }
        char slot[16];
        std::snprintf(slot, sizeof slot, "%d", gDynMan.slotList[i]->index);
        AddRow(FormatRow(i, mini).c_str(), nullptr, RowFont(i), slot, false);
    }
    // The scroll bar's thumb and the last first row follow the new rows.
    Layout();
    Invalidate(true);
}

// Simulates the session in one blocking call. Sounds are off meanwhile and come back on at the
// single exit, so an early return added here would have to restore them.
void RaceGridList::RunRestOfSession(bool redraw) {
    gSound.StopAll();
    const bool race = gSession.sessionType == kSessionRace;
    // A race gets a limit so large that it ends by other means; other sessions get their own
    // length, so a phase start of 600 and an end of 4200 give 3600 seconds.
    const float limit = race ? 1.0e9f : gSessionRules.sessionEnd - gSessionRules.phaseStart;
    GizmoMan* const menus = gLastManager;
    if (menus != nullptr) {
        menus->SetSoundsOn(false);
    }
    SessionSimulator simulator;
    bool abort = false;
    // Set one interval back, so that the first step already draws the menus.
    auto lastDrawn = std::chrono::steady_clock::now() - kSimulationRedrawInterval;
    // A bound on the steps keeps a session that never ends (no time, no laps) from hanging the menus.
    for (int steps = 0; steps < 1000000 && simulator.Advance(abort, limit) && !abort; ++steps) {
        // The loop holds up the normal frame loop, so window messages are handled here.
        gOSMan.PumpMessages();
        const auto now = std::chrono::steady_clock::now();
        if (redraw && menus != nullptr && now - lastDrawn >= kSimulationRedrawInterval) {
            RedrawWhileSimulating(*menus, std::chrono::duration<float>(now - lastDrawn).count());
            lastDrawn = now;
        }
    }
    TRACE(2, "The rest of session %d was simulated to %.0f s", gSession.sessionType,
          static_cast<double>(simulator.elapsed));
    if (race) {
        // What the commentary was saying belongs to the race before the simulation and is cut off
        // before the track information starts.
        StopWeekendCommentary();
        gCommentary.SayTrackInfo(false);
        TRACE(2, "The race's results: %s", RunningOrder().c_str());
    }
    if (redraw && menus != nullptr) {
        if (auto* grid = dynamic_cast<RaceGridList*>(menus->GetUniqueGizmo(kRaceGrid))) {
            // Forced, so the final order is built even when the last redraw during the simulation
            // left equal rows.
            grid->FillGrid(true);
        }
    }
    if (menus != nullptr) {
        menus->SetSoundsOn(true);
        menus->SetFullRedraw(true);
    }
}

// Session buttons.

int AdvanceSession(bool redraw) {
    gSound.StopAll();
    if (gSession.IsMultiplayer()) {
        if (!gSession.IsServer() || gWeekendLinks.requestNextSession == nullptr ||
            !gWeekendLinks.requestNextSession()) {
            return 1;
        }
    } else {
        gSession.SetPaused(true);
        // Qualifying that is switched on is run to its end before it is left; when switched off,
        // it is skipped without being simulated.
        if (gSession.sessionType == kSessionQualify && gPlayerFile.runQualify.value != 0) {
            RaceGridList::RunRestOfSession(redraw);
            gSteward.FinishNextRunning();
        }
        if (gLastManager != nullptr) {
            gLastManager->SetFullRedraw(true);
        }
        if (gOptions.NextSession() != 0) {
            return 1;
        }
    }
    TRACE(2, "The weekend moves on to session %d", gSession.sessionType);
    if (gSession.sessionType == kSessionRace) {
        TRACE(2, "The race grid: %s", RunningOrder().c_str());
    }
    gFrontEndState = Options::kFrontEndRestart;
    return 0;
}

// BuildWeekendGizmo creates buttons for these indices alone, so a new button needs its index here
// as well as a case in OnReleased.
bool WeekendFlowButton::Handles(int index) {
    return index == kTeamDriver || index == kFinishSession || index == kNextSession;
}

// Branches that open another page return -1, as does a network player who is not a client and
// stays where he is. The session buttons return 0 even when AdvanceSession refuses.
int WeekendFlowButton::OnReleased() {
    const GameMode mode = WeekendGameMode();
    switch (typeIndex) {
    case kTeamDriver:
        StopWeekendCommentary();
        if (mode == GameMode::TestDay || mode == GameMode::QuickRace || mode == GameMode::Race) {
            if (manager != nullptr) {
                manager->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone);
            }
            return -1;
        }
        if (mode == GameMode::Championship) {
            gOptions.StartNewSeason();
            if (manager != nullptr) {
                manager->DoPage("CH_RESUME", GizmoMan::kTransitionNone);
            }
            return -1;
        }
        if (mode == GameMode::Multiplayer) {
            // A joined player starts from the host's settings, with the drivers the host's game offers.
            if (gWeekendLinks.netMode == nullptr || gWeekendLinks.netMode() != kNetClient) {
                return -1;
            }
            if (manager != nullptr) {
                manager->DoPage("MPCLIENTGRID", GizmoMan::kTransitionNone);
            }
            if (gWeekendLinks.applyHostSettings != nullptr) {
                gWeekendLinks.applyHostSettings();
            }
            // Refreshed after the host's settings are applied, so that the driver list is built
            // from those and not from the player's earlier ones.
            if (Gizmo* drivers =
                    manager != nullptr ? manager->GetUniqueGizmo(kMultiplayerDriverList) : nullptr) {
                drivers->Refresh();
            }
            gFrontEndState = Options::kFrontEndSession;
            return -1;
        }
        return 0;
    case kFinishSession:
        gSession.SetPaused(true);
        RaceGridList::RunRestOfSession(true);
        gSteward.FinishNextRunning();
        // Takes effect at once; the following syncs decide anew from the session and its clock.
        SetDisabled(true);
        return 0;
    case kNextSession:
        AdvanceSession(true);
        return 0;
    default:
        return 0;
    }
}

int WeekendFlowButton::OnSync() {
    gLastManager = manager;
    const GameMode mode = WeekendGameMode();
    const bool weekendMode = mode == GameMode::Race || mode == GameMode::Championship;
    switch (typeIndex) {
    case kFinishSession:
        // Finishing is offered in the race and championship modes only, before the race itself,
        // and while the session has time left.
        SetDisabled(!(weekendMode && gSession.sessionType != kSessionRace && !SessionPastItsEnd()));
        return 0;
    case kNextSession: {
        if (!InWeekendSession()) {
            SetDisabled(true);
            return 0;
        }
        const bool host = gSession.IsMultiplayer() && gSession.IsServer();
        // A host left alone takes every machine on once the session has been over for long enough.
        const double past = gClock.sessionTime - static_cast<double>(gSessionRules.sessionEnd);
        // The timeout must be exceeded, not just reached: with an end at 3600 and a timeout of 60,
        // the session moves on after 3660 seconds.
        if (host && past > static_cast<double>(gPlayerFile.serverSessionEndTimeout.value)) {
            TRACE(2, "Auto Advancing Server Session (%d) at et %.3f after %d seconds past session end",
                  gSession.sessionType, gClock.sessionTime, static_cast<int>(past));
            AdvanceSession(true);
            return 0;
        }
        SetDisabled(!weekendMode && !host);
        if (mode != GameMode::Championship) {
            // Sessions switched off are passed by at once.
            while (InWeekendSession()) {
                const BoolEntry* flag = RunFlag(gSession.sessionType);
                if (flag == nullptr || flag->value != 0) {
                    break;
                }
                // A host who has switched off all practice and qualifying still stops at the
                // warm-up, even when that is off too.
                if (gSession.sessionType == kSessionWarmup && host && AllPracticeAndQualifyingOff()) {
                    break;
                }
                // No redraw is needed: only sessions that are switched off get here, and
                // AdvanceSession does not simulate those.
                if (AdvanceSession(false) != 0) {
                    break;
                }
            }
        }
        return 0;
    }
    default:
        SetDisabled(false);
        return 0;
    }
}

// Asks the builders of the other weekend gizmos first and makes its own kinds after them. Null
// tells the caller that the index belongs to none of them; a gizmo made here is handed over
// without being kept.
Gizmo* BuildWeekendGizmo(int index) {
    if (Gizmo* gizmo = BuildQualOrderGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildTrackPageGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (WeekendFlowButton::Handles(index)) {
        return new WeekendFlowButton(index);
    }
    if (SessionCheckBox::Handles(index)) {
        return new SessionCheckBox(index);
    }
    if (index == RaceGridList::kRaceGrid || index == RaceGridList::kHostRaceGrid ||
        index == RaceGridList::kClientRaceGrid || index == RaceGridList::kPostRaceGrid ||
        index == RaceGridList::kMiniGrid) {
        return new RaceGridList(index);
    }
    return nullptr;
}
