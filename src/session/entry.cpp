#include "session/entry.h"

#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "gui/auto_launch.h"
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
    // The configuration file's [AUTOLAUNCH] section is the attract mode's.
    gConfig.SetAutoLaunch(&gAutoLaunch);
    gConfig.Load(nullptr);
    gTraceLog.ParseCommandLine(line, gConfig.LogFolder());
    gOptions.ParseCommandLine(line);
    gPlayerFile.ParseCommandLine(line);
    gNetComm.ParseCommandLine(line);

    bool go = gGame.Enter() == 0 && gGame.Setup() == 0;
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
    // Without the menus nobody sees the message centre for long: the refusal also ends the program with a
    // failure status.
    return refused && gOptions.skipOptions ? 1 : 0;
}
