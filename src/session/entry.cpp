#include "session/entry.h"

#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "platform/gfx/gfx_device.h"
#include "session/game.h"

int VarondaMain(int argc, char** argv) {
    // Chosen before any thread starts: the driver reads its thread count from the environment, which is
    // only safe to change while no other thread reads it.
    platform::gfx::ChooseSoftwareRasterizerThreads();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    return VarondaMain(commandLine.c_str());
}

int VarondaMain(const char* commandLine) {
    const char* line = commandLine != nullptr ? commandLine : "";
    gGame.version = Game::kVersion;
    gGame.authority = 3;

    gConfig.ParseCommandLine(line);
    gConfig.Load(nullptr);
    gTraceLog.ParseCommandLine(line, gConfig.LogFolder());
    gOptions.ParseCommandLine(line);
    gPlayerFile.ParseCommandLine(line);
    gNetComm.ParseCommandLine(line);

    bool go = gGame.Enter() == 0 && gGame.Setup() == 0;
    // Without the single-copy lock (another copy holds it) the program has said why; it ends failing.
    const bool locked = gOSMan.mutex.IsHeld();
    bool refused = false;
    while (go && gGame.Init() == 0) {
        // A session that was refused while it was being set up is not run: it is ended at once.
        bool restarted = true;
        while (!gSession.Refused()) {
            restarted = gGame.Restart() == 0;
            if (!restarted || gSession.Refused() || gGame.Run() != 0) {
                break;
            }
        }
        if (!restarted) {
            break;
        }
        refused = refused || gSession.Refused();
        gGame.Post();
        go = gGame.Setup() == 0;
    }
    refused = refused || gSession.Refused();
    gGame.Exit();
    if (!locked) {
        return 1;
    }
    // Without the menus nobody sees the message centre for long: the refusal also ends the program with a
    // failure status.
    return refused && gOptions.skipOptions ? 1 : 0;
}
