/*
 * Shows the standings and a summary of the current season, and moves the player through the pages
 * around a championship race. The buttons act in OnReleased: they stop the commentary, call the
 * season steps of gOptions and may choose the next page themselves. FillStandings finds a list by
 * its unique index and fills it from the career's current season, while the summary reads the same
 * season on every sync and rebuilds its rows only when their text differs.
 */
#include "gui/championship_gizmos.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "audio/commentary.h"
#include "core/trace_log.h"
#include "game/career.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/options.h"

namespace {

// Counts the terminator, so team names are cut to 31 characters.
constexpr int kTeamSize = 32;
constexpr int kRaceNameSize = 64;

// The advance buttons call this before anything else, so that speech from the page being left is
// stopped before new facts are started.
void StopCommentary() {
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

// A missing team gives an empty text. The cut name is used both for display and to look up the
// team's points and position.
std::string TeamOf(const SeasonDriver& driver) {
    const char* team = driver.GetTeamNamePtr();
    std::string text = team != nullptr ? team : "";
    if (text.size() > kTeamSize - 1) {
        text.resize(kTeamSize - 1);
    }
    return text;
}

} // namespace

// Standings.

int StandingsList::Refresh() {
    // The offset is cleared before the base Refresh and set again after it, because the height of
    // the heading strip is one row and is read from rowHeight once the base has run.
    extraTopOffset = 0;
    SelectBoxGizmo::Refresh();
    if (rowHeight > 0) {
        extraTopOffset = rowHeight;
        Layout();
    }
    // The list starts empty; its rows arrive through Fill.
    Clear();
    return 0;
}

const char* StandingsList::ColumnHeadings() const {
    // The columns must match the rows FillFrom builds, tab for tab.
    return kind == kDrivers ? "Driver\tTeam\tPoints" : "Team\tPoints";
}

int StandingsList::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager != nullptr && extraTopOffset > 0) {
        // In the heading font when the list's attribute set names one, else in the rows' own.
        const char* font = FontName(3);
        manager->SetCurrentFont(font != nullptr && font[0] != '\0' ? font : FontName(1));
        // The headings are drawn as a temporary row in the strip the offset keeps free. With top
        // at 100, a margin of 4 and rows 20 high it spans 104 to 124.
        SelectBoxRow headings;
        headings.manager = manager;
        headings.caption1.Assign(ColumnHeadings());
        headings.caption2.Assign(caption2.Text());
        headings.translate = rowTranslate;
        headings.SetRect(top + topMargin, top + topMargin + rowHeight, left + rowIndent,
                         RowsRightEdge() - rowIndent);
        headings.DrawContents(outTop, outBottom, outLeft, outRight);
    }
    return SelectBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
}

void StandingsList::Fill(int fillKind) {
    FillFrom(gPlayerFile.career.CurrentSeason(), fillKind);
}

void StandingsList::FillFrom(CareerSeason* season, int fillKind) {
    Clear();
    kind = fillKind;
    // Without a season the old rows are already gone, and the box is still repainted to show that.
    if (season == nullptr) {
        Invalidate(true);
        return;
    }
    const int opponents = season->CountOpponents();
    // Index 0 is the player and index i is opponent i - 1, so 19 opponents give 20 passes. Taking
    // the player first is what puts his row at index 0 before the sort.
    for (int i = 0; i <= opponents; ++i) {
        SeasonDriver* driver = i == 0 ? season->GetPlayer() : season->GetOpponent(i - 1);
        if (driver == nullptr) {
            continue;
        }
        const std::string team = TeamOf(*driver);
        std::string row;
        if (kind == kDrivers) {
            row =
                std::string(driver->name.Text()) + "\t" + team + "\t" + std::to_string(driver->seasonPoints);
        } else {
            row = team + "\t" + std::to_string(season->GetTeamPoints(team.c_str()));
        }
        // A constructor's row comes once, from its first driver.
        if (FindRow(row.c_str(), nullptr) == nullptr) {
            AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
        }
    }
    if (RowCount() > 0) {
        // The player's row has to be marked before sorting, while it is still at index 0; after
        // the sort that index is the leader's.
        SetRowVariable(0, kPlayerFont);
        // Sorts by the points column, counted from 0: the third column for drivers and the second
        // for constructors.
        Sort(kNumbersDescending, kind == kDrivers ? 2 : 1);
        SetRowVariable(0, kLeaderFont);
    }
    // Joins the sorted rows with semicolons for the trace line below.
    std::string order;
    for (int i = 0; i < RowCount(); ++i) {
        order += std::string(i > 0 ? "; " : "") + GetRowText(i);
    }
    TRACE(2, "The %s standings: %s", kind == kDrivers ? "drivers'" : "constructors'", order.c_str());
    Invalidate(true);
}

// Does nothing when there is no gizmo manager, or when the index yields no gizmo or one of another
// type.
void FillStandings(int uniqueIndex, int kind) {
    if (gAppGizmoMan == nullptr) {
        return;
    }
    if (auto* list = dynamic_cast<StandingsList*>(gAppGizmoMan->GetUniqueGizmo(uniqueIndex))) {
        list->Fill(kind);
    }
}

// Season summary.

int SeasonSummaryList::Refresh() {
    SelectBoxGizmo::Refresh();
    // An emptied list fails the seven-row test in FillFrom, so the next sync builds it again.
    Clear();
    return 0;
}

int SeasonSummaryList::SyncWithData() {
    Career& career = gPlayerFile.career;
    const int status = career.GetSeasonStatus();
    const bool shown = status == CareerSeason::kStatusInProgress || status == CareerSeason::kStatusFinished;
    // Any other status passes null, which turns all four values into dashes.
    FillFrom(shown ? career.CurrentSeason() : nullptr);
    return 0;
}

void SeasonSummaryList::FillFrom(CareerSeason* season) {
    std::string player = "-";
    std::string drivers = "-";
    std::string constructors = "-";
    std::string nextRace = "-";
    // A finished season is kept with its final standings: they show, with no race to come.
    const bool over = season != nullptr && season->seasonStatus == CareerSeason::kStatusFinished;
    // The race's information selects its scene in the catalogue; the list only reads it.
    const int scene = gSceneList.CurrentIndex();
    // The tests run in this order so that the race is asked for only when the season exists and is
    // not over. When this is true, raceInfo is used for the next race below.
    const bool known = season != nullptr && !over && season->GetRaceInfo(season->GetCurrentRace());
    gSceneList.SetCurrentIndex(scene);
    if (known || over) {
        char playerName[64];
        gPlayerFile.GetPlayerName(playerName, sizeof playerName);
        player = playerName;
        const SeasonDriver& me = *season->GetPlayer();
        // The stored position counts from 0, so a leader with 25 points reads "1/25". The team's
        // position below is shown just as GetTeamPosition returns it.
        drivers = std::to_string(me.pointsPosition + 1) + "/" + std::to_string(me.seasonPoints);
        const std::string team = TeamOf(me);
        constructors = std::to_string(season->GetTeamPosition(team.c_str())) + "/" +
                       std::to_string(season->GetTeamPoints(team.c_str()));
    }
    if (known) {
        char race[kRaceNameSize];
        // A result of 0 means the season supplied a track name; otherwise the scene's own name is
        // shown.
        if (SeasonRaces::GetString(race, sizeof race, "TrackName", season->raceInfo.sceneName.Text()) == 0) {
            nextRace = race;
        } else {
            nextRace = season->raceInfo.sceneName.Text();
        }
    }
    const std::string rows[4] = {"Selected Player:\t" + player, "Drivers Position/Points:\t" + drivers,
                                 "Constructors Position/Points:\t" + constructors, "Next Race:\t" + nextRace};
    // Unchanged rows stay, so that the list is not redrawn every frame.
    bool same = RowCount() == 7;
    // The seven rows are four texts with three empty ones between them, so text i sits at row 2 *
    // i.
    for (int i = 0; i < 4 && same; ++i) {
        const char* text = GetRowText(i * 2);
        same = text != nullptr && rows[i] == text;
    }
    if (same) {
        return;
    }
    Clear();
    for (int i = 0; i < 4; ++i) {
        AddRow(rows[i].c_str(), nullptr, nullptr, nullptr, false);
        if (i < 3) {
            AddRow("", nullptr, nullptr, nullptr, false);
        }
    }
    Invalidate(true);
}

// Buttons.

int ChampionshipButton::OnReleased() {
    Career& career = gPlayerFile.career;
    switch (typeIndex) {
    case kNewSeason:
        // A season in progress leads to the page named here instead of being replaced straight
        // away.
        if (career.CurrentSeason() != nullptr &&
            career.GetSeasonStatus() == CareerSeason::kStatusInProgress && manager != nullptr) {
            manager->DoPage("CHAMPIONSHIP START NEW SEASON WANING", GizmoMan::kTransitionNone);
            return -1;
        }
        return 0;
    case kResumeSeason:
        gOptions.StartSeasonRace();
        return 0;
    case kAdvanceTrackIntro:
        StopCommentary();
        // Both tables are filled now, so they are ready before their pages are reached.
        FillStandings(StandingsList::kPreRaceDrivers, StandingsList::kDrivers);
        FillStandings(StandingsList::kPreRaceConstructors, StandingsList::kConstructors);
        gCommentary.SayDriverFacts();
        return 0;
    case kAdvancePreRaceDriverStandings:
        StopCommentary();
        gCommentary.SayTeamFacts();
        return 0;
    case kAdvancePreRaceConstructorStandings:
        StopCommentary();
        gOptions.ResumeSeason();
        return 0;
    case kAdvancePostRaceMonitor:
        StopCommentary();
        gOptions.FinishSeasonRace();
        return 0;
    case kAdvancePostRaceDriverStandings:
        StopCommentary();
        gOptions.CheckConstructorsTitle();
        return 0;
    case kAdvancePostRaceConstructorStandings:
        StopCommentary();
        gOptions.StartSeasonTrackIntro();
        // The status is read only after StartSeasonTrackIntro, so the test sees whatever that call
        // did to the season.
        if (career.GetSeasonStatus() == CareerSeason::kStatusFinished) {
            TRACE(2, "The season is over");
            if (manager != nullptr) {
                manager->DoPage("CHAMPIONSHIP MAIN", GizmoMan::kTransitionNone);
            }
            return -1;
        }
        return 0;
    default:
        return 0;
    }
}

int ChampionshipButton::OnSync() {
    if (typeIndex == kResumeSeason) {
        // A season just begun or over has no race to resume.
        const Career& career = gPlayerFile.career;
        SetDisabled(career.GetSeasonStatus() != CareerSeason::kStatusInProgress);
    } else {
        // Runs on each sync, so the other buttons are enabled again even if something else
        // disabled them.
        SetDisabled(false);
    }
    return 0;
}

Gizmo* BuildChampionshipGizmo(int index) {
    if (ChampionshipButton::Handles(index)) {
        return new ChampionshipButton(index);
    }
    // Every index between the two ends becomes a standings list, so the range must hold no other
    // gizmo's index.
    if (index >= StandingsList::kPreRaceDrivers && index <= StandingsList::kPostRaceConstructors) {
        return new StandingsList(index);
    }
    if (index == SeasonSummaryList::kIndex) {
        return new SeasonSummaryList(index);
    }
    // Null tells the caller that the index belongs to none of these types.
    return nullptr;
}
