#pragma once

#include <cstdint>

#include "core/name_tree.h"

// Game states: each phase of the phase machine sets its number on entry; the frame loop is 5.
enum GameState : int {
    kStateEnter = 1,
    kStateSetup = 2,
    kStateInit = 3,
    kStateRestart = 4,
    kStateRunning = 5,
    kStatePost = 6,
    kStateExit = 7,
};

// Session types, packed into every game message header.
enum SessionType : int {
    kSessionTestDay = 0,
    kSessionPractice1 = 1,
    kSessionPractice2 = 2,
    kSessionPractice3 = 3,
    kSessionPractice4 = 4,
    kSessionQualify = 5,
    kSessionWarmup = 6,
    kSessionRace = 7,
};

enum RacePhase : int {
    kPhaseBeforeStart = 0,
    kPhaseReconnaissance = 1,
    kPhaseGridWalk = 2,
    kPhaseFormationLap = 3,
    kPhaseStartLights = 4,
    kPhaseRacing = 5,
    kPhaseFromMessage = 6,
    kPhaseSuspended = 7,
    kPhaseOver = 8,
};

// The network mode of the session: offline until a network game is hosted or joined.
enum NetMode : int {
    kNetOffline = 0,
    kNetDedicated = 1,
    kNetHost = 2,
    kNetClient = 3,
    kNetJoining = 4,
};

// The session-wide values every subsystem reads in place: the phase the phase machine is in, the session
// type and race phase, the pause flag, the network mode, the menus' flags. The phase machine (src/session) is
// this record's one object and writes it; the layers below it read and write it as gSession. Main thread
// only.
struct GameSession {
    static constexpr float kVersion = 1.026f;

    // Un-pausing removes the message-centre line "PAUSED"; pausing only sets the flag.
    void SetPaused(bool paused);

    int State() const { return state; }
    int SessionType() const { return sessionType; }
    int RacePhase() const { return racePhase; }
    bool IsPaused() const { return paused != 0; }
    bool IsMultiplayer() const { return netMode != kNetOffline; }
    bool IsServer() const { return netMode == kNetDedicated || netMode == kNetHost; }
    // The program quits once the running session or the menus end.
    void RequestQuit() { quitRequest = true; }
    // Something the session cannot run with (a track without ground, a car whose files cannot be used, a
    // car whose state stopped being a number): the first one is kept, shown in the message centre, written
    // to stderr and the trace log, and the session ends as soon as the phase machine sees it (back to the
    // menus; the program ends with status 1 when they are skipped). The text names the file and the value.
    void Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Refused() const { return refusal[0] != '\0'; }
    // Forgets the refusal (a new session starts).
    void ClearRefusal() { refusal[0] = '\0'; }
    // Damaged content the game goes on without (a file skipped, kept aside or replaced by a fallback): the
    // text, which names the file and the value, goes to the message centre, stderr and the trace log, and
    // the session runs on.
    void Warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A warning about the player's own files (the profile, the career, the configuration, the user's
    // folder): as Warn, and kept for the menus (gPlayerNotices), which show it to a player who never sees the
    // terminal.
    void WarnPlayer(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Fields in the order the rest of the game knows them; read in place.
    int state = kStateEnter;
    // Bit 0 set: this machine takes the session-wide decisions (3 offline or hosting, 2 as a client).
    int authority = 3;
    int sessionType = kSessionPractice1;
    int racePhase = kPhaseBeforeStart;
    uint8_t paused = 0;
    float version = 0.0f;
    // Checksum of the running program file, -1 until computed.
    int32_t ownChecksum = -1;
    // The network mode (NetMode), which the network session sets.
    int netMode = kNetOffline;
    // Seconds between two state messages of a car at the network session's effective vehicle-state rate.
    float stateInterval = 1.0f / 24.0f;
    // The menus are shown over a running session (the in-race menu); the menu glue (Options) sets it.
    bool overlayShown = false;
    // The in-race menu: 0 none, 1 open it now, 2 open it on the next frame.
    int raceMenuRequest = 0;
    bool quitRequest = false;
    // No frame of this program draws the world (the race benchmark, a host without a window): the cars'
    // parts are not posed for drawing each frame, and what reads a part's pose takes it from the cars'
    // own state when it needs it.
    bool headless = false;
    // The session's refusal; empty while there is none.
    static constexpr int kRefusalSize = 512;
    char refusal[kRefusalSize] = {};
};

// The phase machine's session record (gGame), as the layers below the program see it.
extern GameSession& gSession;

// The season database with every driver and pit file, loaded at Game::Enter; read by name.
using GameDatabase = NameTree;
extern GameDatabase gGameDatabase;

// "Test Day", "Practice 1" ... "Race" in display form, "TestDay", "Practice1" ... "Race" in key form;
// "Unknown" for any other value.
const char* GetSessionName(int sessionType, bool displayForm);

// The shared body of every phase a manager does not need.
int EmptyMethod();
