#include "gui/weekend_flow.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "race/session_simulator.h"
#include "race/steward.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

WeekendLinks gWeekendLinks;

namespace {

constexpr const char* kNoTime = "--:--.---";
// Row pictures by the gap text's kind.
constexpr const char* kRowPictures[] = {nullptr, "FTIM14REDOUTLINED.BMP", "FTIM14GREENOUTLINED.BMP",
                                        "FTIM14GreyOutlined.bmp"};

GameMode CurrentGameMode() {
    return static_cast<GameMode>(gPlayerFile.settingsType.value);
}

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

std::string MinutesSeconds(float seconds) {
    char text[RaceGridList::kColumnSize];
    std::snprintf(text, sizeof text, "%02d:%06.3f", static_cast<int>(seconds / 60.0f),
                  static_cast<double>(std::fmod(seconds, 60.0f)));
    return text;
}

std::string Cut(const char* text) {
    std::string cut = text != nullptr ? text : "";
    if (cut.size() > RaceGridList::kColumnSize - 1) {
        cut.resize(RaceGridList::kColumnSize - 1);
    }
    return cut;
}

bool InWeekendSession() {
    return gSession.sessionType >= kSessionPractice1 && gSession.sessionType <= kSessionWarmup;
}

bool SessionPastItsEnd() {
    return static_cast<float>(gClock.sessionTime) > gSessionRules.sessionEnd;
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
        if (RunFlag(session)->value != 0) {
            return false;
        }
    }
    return true;
}

void StopCommentary() {
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

GizmoMan* gLastManager = nullptr;

} // namespace

// Grid.

RaceGridList::RaceGridList(int index) : AppCatalogued(index), mini(index == kMiniGrid) {
    SetSelectable(index == kHostRaceGrid);
}

void RaceGridList::OnPageEnter() {
    Clear();
    lapListCar = -1;
    if (CurrentGameMode() == GameMode::Multiplayer) {
        AddRow("Loading Grid...", nullptr, nullptr, nullptr, false);
    }
}

int RaceGridList::SyncWithData() {
    gLastManager = manager;
    if (simulationCountdown > 0 && --simulationCountdown == 0) {
        RunRestOfSession(true);
    }
    if (gFrontEndState != Options::kFrontEndSession) {
        FillGrid(false);
    }
    return 0;
}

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
        const bool limited = limit != INT32_MAX;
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
    std::string time = kNoTime;
    if (session != kSessionRace) {
        const int leader = ListIndexAtPlace(1);
        const float leaderBest = leader >= 0 ? gDynMan.slotList[leader]->scoring.best[0] : -1.0f;
        if (scoring.status != VehicleScoring::kStatusDisqualified && scoring.best[0] > 0.0f &&
            leaderBest > 0.0f) {
            time = MinutesSeconds(scoring.best[0] - leaderBest);
        }
    } else if (scoring.status == VehicleScoring::kStatusFinished && scoring.finishTime > 0.0f) {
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
            same = text != nullptr && FormatRow(i, mini) == text && value != nullptr &&
                   std::strcmp(value, slot) == 0;
            ++row;
        }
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
        AddRow(FormatRow(i, mini).c_str(), nullptr, nullptr, slot, false);
    }
    Invalidate(true);
}

void RaceGridList::RunRestOfSession(bool redraw) {
    gSound.StopAll();
    const bool race = gSession.sessionType == kSessionRace;
    const float limit = race ? 1.0e9f : gSessionRules.sessionEnd - gSessionRules.phaseStart;
    SessionSimulator simulator;
    bool abort = false;
    // A bound on the steps keeps a session that never ends (no time, no laps) from hanging the menus.
    for (int steps = 0; steps < 1000000 && simulator.Advance(abort, limit) && !abort; ++steps) {
    }
    TRACE(2, "The rest of session %d was simulated to %.0f s", gSession.sessionType,
          static_cast<double>(simulator.elapsed));
    if (race) {
        StopCommentary();
        gCommentary.SayTrackInfo(false);
    }
    if (redraw && gLastManager != nullptr) {
        if (auto* grid = dynamic_cast<RaceGridList*>(gLastManager->GetUniqueGizmo(kRaceGrid))) {
            grid->FillGrid(true);
        }
        gLastManager->SetFullRedraw(true);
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
        std::string order;
        for (int place = 1; place <= ListedCars(); ++place) {
            if (const int i = ListIndexAtPlace(place); i >= 0) {
                order += (order.empty() ? "" : ", ") + std::to_string(place) + " " +
                         gDynMan.slotList[i]->driverName;
            }
        }
        TRACE(2, "The race grid: %s", order.c_str());
    }
    gFrontEndState = Options::kFrontEndRestart;
    return 0;
}

bool WeekendFlowButton::Handles(int index) {
    return index == kTeamDriver || index == kFinishSession || index == kNextSession;
}

int WeekendFlowButton::OnReleased() {
    const GameMode mode = CurrentGameMode();
    switch (typeIndex) {
    case kTeamDriver:
        StopCommentary();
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
        return 0;
    case kFinishSession:
        gSession.SetPaused(true);
        RaceGridList::RunRestOfSession(true);
        gSteward.FinishNextRunning();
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
    const GameMode mode = CurrentGameMode();
    const bool weekendMode = mode == GameMode::Race || mode == GameMode::Championship;
    switch (typeIndex) {
    case kFinishSession:
        SetDisabled(!(weekendMode && gSession.sessionType != kSessionRace && !SessionPastItsEnd()));
        return 0;
    case kNextSession: {
        if (!InWeekendSession()) {
            SetDisabled(true);
            return 0;
        }
        const bool host = gSession.IsMultiplayer() && gSession.IsServer();
        SetDisabled(!weekendMode && !host);
        if (mode != GameMode::Championship) {
            // Sessions switched off are passed by at once.
            while (InWeekendSession()) {
                const BoolEntry* flag = RunFlag(gSession.sessionType);
                if (flag == nullptr || flag->value != 0) {
                    break;
                }
                if (gSession.sessionType == kSessionWarmup && host && AllPracticeAndQualifyingOff()) {
                    break;
                }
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

Gizmo* BuildWeekendGizmo(int index) {
    if (WeekendFlowButton::Handles(index)) {
        return new WeekendFlowButton(index);
    }
    if (index == RaceGridList::kRaceGrid || index == RaceGridList::kHostRaceGrid ||
        index == RaceGridList::kClientRaceGrid || index == RaceGridList::kPostRaceGrid ||
        index == RaceGridList::kMiniGrid) {
        return new RaceGridList(index);
    }
    return nullptr;
}
