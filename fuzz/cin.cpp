// Cinematic scripts (".cin"): the file is read, its pre-race script prepared and run for a few seconds of
// frames against the game's camera manager and cars (none loaded), the grid walk included.
#include <cstdint>

#include "game/game_clock.h"
#include "presentation/cinematic_script.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.CIN", data, size);
    CinematicScript script;
    script.Reset();
    if (script.LoadScriptFile("FUZZ.CIN") && script.StartScript("PreRacePresentation") &&
        script.TakeCamera()) {
        gClock.frameTime = 0.25;
        gClock.scaledFrameTime = 0.25;
        for (int frame = 0; frame < 200 && script.IsRunning(); ++frame) {
            script.Frame();
        }
    }
    script.Finish();
    script.gridWalk.Reset();
    return 0;
}
