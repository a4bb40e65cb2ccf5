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
    // Opens the in-race menu over the session.
    void EnterRaceMenu();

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
    // A pending restart (4) or leave or session advance (6), taken; 0 when none is pending.
    int TakeRequest();
};

extern Options gOptions;
