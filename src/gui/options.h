#pragma once

#include <cstdint>

struct VehicleSlot;

// The glue between the menu front end and the phase machine: runs the menus inside Game::Setup, decides once
// per race frame whether the session goes on, restarts or ends, and collects the requests other subsystems
// raise. One global object, main thread only. Its Enter, Init and Exit are EmptyMethod.
//
// Skip-options mode ("skipoptions" on the command line) runs one session without menus: the first Setup
// starts it at once, Escape (where the race menu would open) ends it, and the next Setup quits.
class Options {
public:
    // The answers of the front end's step.
    enum FrontEndAnswer : int {
        kFrontEndQuit = -1,
        kFrontEndStay = 0,
        kFrontEndSession = 1,
        kFrontEndDrive = 2,
        kFrontEndLeave = 3,
        kFrontEndRestart = 4,
        kFrontEndInProgress = 5,
    };
    // What NextState returns besides the game state.
    static constexpr int kNextRestart = 4;
    static constexpr int kNextEnd = 6;
    // Seconds of the end-of-session countdown.
    static constexpr float kCountdownStart = 5.0f;

    // "altosc" sets the alternate script flag, "skipoptions" the skip-options mode (case-sensitive substring
    // tests).
    void ParseCommandLine(const char* commandLine);

    // 0 to start a session, 1 to quit the program (at once once a quit was requested).
    int Setup();
    // Clears the frame counter, the race-menu and session-advance requests and the countdown.
    int Restart();
    // Once per race frame: 4 restart the session, 6 end it (always once a quit was requested), otherwise
    // the game state (5 while racing).
    int NextState();
    // The same on a dedicated host, which has neither menus nor keys: only the requests restart or end the
    // session, a quit request among them.
    int NextHostState();
    // Clears the frame counter.
    int Post();

    void RequestExitMenus() { exitMenusRequest = true; }
    void RequestRestart() { restartRequest = true; }
    void RequestLeave() { leaveRequest = true; }
    void RequestSessionAdvance() { sessionAdvanceRequest = true; }
    // A car finished its session: the commentary hears of it, and in first place the broadcast shows the
    // classification.
    void OnVehicleFinish(const VehicleSlot& car);
    // A car completed a lap of a race: the broadcast shows the gap caption on laps 1, 6, 11, ... of the
    // viewed car and the classification on laps 2, 7, 12, ... of the car in first place.
    void OnVehicleLap(const VehicleSlot& car);
    // The count-down that closes the session for the local player (kCountdownStart seconds), unless one
    // runs.
    void StartEndCountdown();
    // Stores the flag and resets the frame counter when it changes.
    void SetMenuOverlay(bool shown);
    // Opens the in-race menu over the session: the cursor shown, the player's car stopped in its place, the
    // sounds stopped, the cameras back on the player's car; a race that has started is over for the player
    // (the results page), one that has not is restarted, paused, when the player drives on.
    void EnterRaceMenu();
    // A quit raised outside the menus (the network layer, the system): the program ends after the session.
    void RequestQuit();

    // The entry points the front end and the game's screens call.
    // The session is about to load (front-end state 1): the overlay on with the session monitor page.
    void StartSessionMonitor();
    // A replay being played: its viewer's page over it, the pointer shown; WatchReplay hides the page to show
    // the replay on the whole screen (Escape brings the page back).
    void ShowReplayViewer();
    void WatchReplay();
    // The player leaves the monitor to drive (front-end state 2): the overlay off, the clock running, the
    // player's camera and car ready. The movie's result, else 0.
    int StartDriving();
    // Back on the menus between sessions: the cursor, the music, the career statistics.
    void ResumeMenus();
    // The first overlay frame while a session runs: a race paused, the whole screen repainted.
    void OpenRaceOverlay();
    // The page that shows the session's grid.
    void ShowGridPage();
    // From a session or a menu page back to the main menu: a running session ends (front-end state 3), the
    // commentary and the cars are reset.
    void GoToMainMenu();
    // The next session type of the weekend: 0, or 1 (nothing changed) when the session is not 1 to 6. A
    // championship's season follows it.
    int NextSession();
    // The championship's steps, called by its pages (each stops the commentary first). A new season from its
    // first race, its weekend starting with the first practice; the season's current race chosen again;
    // that race's weekend started (front-end state 1) at the session the season is in; the race over: the
    // season scored and moved on, the standings filled, the title won or the next race prepared (front-end
    // state 3, the session ends); the constructors' title after the last race; the next race's intro, 1
    // without a season.
    void StartNewSeason();
    void StartSeasonRace();
    void ResumeSeason();
    void FinishSeasonRace();
    void CheckConstructorsTitle();
    int StartSeasonTrackIntro();
    // The current scene's movie from the movie folder when "Play Movies" is on: the player's result, 1
    // without a scene or a movie.
    int PlayTrackMovie();

    // Draws the text over the menus at once when they are shown; false otherwise.
    bool ShowStatusMessage(const char* text);
    // A joined network game's team list (unique gizmo 23) takes the game database's "Game Filter" (none when
    // the database has no such value); nothing without the menus or that list.
    void ApplyGameFilter();
    // The end of the session for the player: the countdown when the player's car has finished.
    void CheckEndOfSession();

    // The menu flags (the overlay shown over a running session, the race-menu and quit requests) are the
    // session's: gSession.overlayShown, raceMenuRequest, quitRequest.
    int frameCounter = 0;
    bool exitMenusRequest = false;
    bool restartRequest = false;
    bool leaveRequest = false;
    bool sessionAdvanceRequest = false;
    bool skipOptions = false;
    // Set by "altosc"; nothing reads it.
    bool alternateScripts = false;
    bool firstSkipPass = true;
    bool countdownActive = false;
    float countdown = 0.0f;

private:
    // One front-end frame with the frame counter, counted.
    int FrontEndFrame();
    // A pending restart (4) or leave or session advance (6), taken; 0 when none is pending.
    int TakeRequest();
};

extern Options gOptions;

// What the menu glue calls of the layers beside it (the network session): filled by the program, a null
// member is skipped.
struct OptionsLinks {
    // Before driving: the host hears whether this machine's files match.
    void (*sendFileCheckResult)() = nullptr;
    // Back to the main menu from a network game.
    void (*leaveNetworkSession)() = nullptr;
    // This machine hosts the network session.
    bool (*isServer)() = nullptr;
};
extern OptionsLinks gOptionsLinks;
