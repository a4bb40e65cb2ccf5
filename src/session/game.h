#pragma once

#include "game/game.h"

// The phase machine: drives every manager through the same seven phases in fixed orders. One global object,
// main thread only; its session-wide values (GameSession) are what the lower layers read as gSession.
class Game : public GameSession {
public:
    // Each returns 0 for success and nonzero to stop the program.
    int Enter();
    int Setup();
    int Init();
    // Always 0.
    int Restart();
    // The frame loop: 0 restarts the session, 1 ends it.
    int Run();
    void Post();
    void Exit();

    // Steps of Enter and Exit.
    int LoadDatabases();
    void SaveOnExit();
    // The display went away under the game, which ends as soon as this returns: what the phases up to the
    // exit would save is written without a graphics or sound call (the session's results, career record and
    // replay when one runs or is ending and Post has not yet kept them, the profile, the configuration).
    void SaveWithoutDisplay();
    // Fills the hooks through which the lower layers reach the managers above them (the profile's links, the
    // OS manager's switching away and back, race control's network step); Enter does it before the profile
    // is loaded.
    static void LinkManagers();
    // The hooks of the menus, the menu glue and the attract mode (LinkManagers calls it).
    static void LinkFrontEnd();

    // What a session that ran leaves, and whether it is kept yet: Run clears both, Post sets each once it
    // wrote its part. Post talks to the display before its results are written (the effects' buffers, say),
    // and a display lost there still keeps them.
    bool replayKept = true;
    bool resultsKept = true;
};

extern Game gGame;
