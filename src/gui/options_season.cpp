// The championship's steps between its pages and its race weekends.
#include <string>

#include "audio/commentary.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/career.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/championship_gizmos.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "vehicle/dynman.h"

namespace {

void StopSeasonCommentary() {
    // currentPhrase is read before Reset runs, so the stop is asked for the phrase that was
    // current on entry.
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

// A movie of the movie folder when "Play Movies" is on: the player's result, 1 when it does not play.
int PlayMenuMovie(const char* name) {
    if (gPlayerFile.playMovies.value == 0) {
        return 1;
    }
    // Folder and name are joined as they are, so MovieFolder has to end with its own separator.
    const std::string path = std::string(gConfig.MovieFolder()) + name;
    return gVidMan.PlayMovie(path.c_str(), 1);
}

// The name of the team the player's season driver races for; empty without one.
std::string PlayerTeam(CareerSeason& season) {
    // A std::string cannot be built from a null pointer, so a missing team name becomes an empty
    // string.
    const char* team = season.GetPlayer()->GetTeamNamePtr();
    return team != nullptr ? team : "";
}

} // namespace

int Options::PlayTrackMovie() {
    const SceneEntry* scene = gSceneList.GetCurrent();
    if (scene == nullptr || gPlayerFile.playMovies.value == 0) {
        return 1;
    }
    std::string name = scene->path;
    // Only the part after the last slash of either kind is kept: a scene path ending in north\ring
    // gives ring, and the movie asked for is ring.bik. An extension in the path would stay in
    // front of .bik.
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    return PlayMenuMovie((name + ".bik").c_str());
}

void Options::StartNewSeason() {
    gSteward.SetSession(kSessionPractice1);
    gPlayerFile.career.NewSeason();
    gPlayerFile.career.StartCurrentRace();
    // Read only after StartCurrentRace, so a description changed by that call is the one selected
    // here; PlayTrackMovie below then works from the selected scene.
    gSceneList.SelectByName(gPlayerFile.sceneDescription.value.Text());
    TRACE(2, "A new season begins with %d opponents at %s",
          gPlayerFile.career.CurrentSeason()->CountOpponents(), gPlayerFile.sceneDescription.value.Text());
    StopSeasonCommentary();
    PlayTrackMovie();
}

void Options::StartSeasonRace() {
    gPlayerFile.career.StartCurrentRace();
    gSceneList.SelectByName(gPlayerFile.sceneDescription.value.Text());
    StopSeasonCommentary();
    PlayTrackMovie();
}

void Options::ResumeSeason() {
    StopSeasonCommentary();
    // The settings type and the replay state are written before the race is looked up, so they
    // stay changed even when there is no race and the function returns early.
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::Championship));
    gReplayController.state =
        gPlayerFile.recordReplays.value != 0 ? ReplayController::kRecording : ReplayController::kOff;
    Career& career = gPlayerFile.career;
    if (!career.StartCurrentRace()) {
        TRACE(1, "The season has no race to run");
        return;
    }
    gDynMan.keepVehicles = 1;
    CareerSeason& season = *career.CurrentSeason();
    gSteward.SetSession(season.GetRaceSession());
    TRACE(2, "The season's race %d begins at session %d at %s", season.GetCurrentRace() + 1,
          season.GetRaceSession(), gPlayerFile.sceneDescription.value.Text());
    // Set last: the race and the steward's session are in place before the front end is told to
    // start.
    gFrontEndState = kFrontEndSession;
}

void Options::FinishSeasonRace() {
    StopSeasonCommentary();
    Career& career = gPlayerFile.career;
    CareerSeason* season = career.CurrentSeason();
    // Without a season nothing is scored and gFrontEndState is left alone; only the commentary has
    // been stopped.
    if (season == nullptr) {
        return;
    }
    gPlayerFile.ScoreChampionshipRace();
    const VehicleSlot* player = gDynMan.player;
    if (gDynMan.HasLocalDriver() && player != nullptr && player->scoring.place == 1) {
        PlayMenuMovie("winRace.bik");
    }
    // Taken before AdvanceSession, which can move the season on: the trace names the scored race
    // from this copy and the next one from a fresh read. Both are indices from 0, printed with 1
    // added.
    const int race = season->GetCurrentRace();
    season->AdvanceSession();
    TRACE(2, "The season's race %d is scored: %d points for the player, race %d of %d next", race + 1,
          season->GetPlayer()->seasonPoints, season->GetCurrentRace() + 1, CareerSeason::GetRaceCount());
    // The next race's drivers go to their slots when its weekend starts: this race's cars keep their
    // places until its results are written. The race that wins the title counts in the career as any other.
    career.RecordSession();
    // pointsPosition counts from 0, so 0 is the leader, while scoring.place above and
    // GetTeamPosition count from 1. The status is tested after AdvanceSession so that the last
    // race can close the season.
    if (season->seasonStatus == CareerSeason::kStatusFinished && season->GetPlayer()->pointsPosition == 0) {
        career.AddChampionship();
        PlayMenuMovie("windrivers.bik");
    }
    FillStandings(StandingsList::kPostRaceDrivers, StandingsList::kDrivers);
    FillStandings(StandingsList::kPostRaceConstructors, StandingsList::kConstructors);
    gCommentary.SayChampionshipWin();
    // Comes after the scoring, the advance and the career record, so the player file is written
    // with their results in place.
    gPlayerFile.Save();
    gFrontEndState = kFrontEndLeave;
}

void Options::CheckConstructorsTitle() {
    CareerSeason* season = gPlayerFile.career.CurrentSeason();
    if (season != nullptr && season->seasonStatus == CareerSeason::kStatusFinished &&
        season->GetTeamPosition(PlayerTeam(*season).c_str()) == 1) {
        PlayMenuMovie("winconstructors.bik");
    }
    // Called whether or not the title was won; only the movie depends on the test above.
    gCommentary.SayConstructorsWin();
}

int Options::StartSeasonTrackIntro() {
    CareerSeason* season = gPlayerFile.career.CurrentSeason();
    if (season == nullptr) {
        return 1;
    }
    // raceInfo is used only when this succeeds. On failure the scene stays as it was, and the
    // movie played is that of the scene already selected.
    if (season->GetRaceInfo(season->GetCurrentRace())) {
        gSceneList.SelectByFile(season->raceInfo.scenePath.Text());
        // The intro's pages show the circuit coming next.
        gSceneList.ApplyCurrent(&gPlayerFile);
        TRACE(2, "The season's next race is race %d at %s", season->GetCurrentRace() + 1,
              season->raceInfo.sceneName.Text());
    }
    return PlayTrackMovie();
}
