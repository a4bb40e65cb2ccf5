#include "session/entry.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/auto_launch.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "platform/gfx/gfx_device.h"
#include "session/game.h"

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string JoinCommandLine(int argc, char** argv) {
    std::string commandLine;
    bool quoteNext = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        const std::string_view argument = argv[i];
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        if (quoteNext && argument.find('"') == std::string_view::npos) {
            commandLine += '"';
            commandLine += argument;
            commandLine += '"';
        } else {
            commandLine += argument;
        }
        quoteNext = EqualsIgnoringCase(argument, "+password") || EqualsIgnoringCase(argument, "+gamename") ||
                    EqualsIgnoringCase(argument, "+name");
    }
    return commandLine;
}

int VarondaMain(int argc, char** argv) {
    // Chosen before any thread starts: the driver reads its thread count from the environment, which is
    // only safe to change while no other thread reads it.
    platform::gfx::ChooseSoftwareRasterizerThreads();
    const std::string commandLine = JoinCommandLine(argc, argv);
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
    // A user data folder the game cannot use (none found, one the game's paths cannot hold whole, one that
    // cannot be made or holds no configuration): the game would make its files elsewhere, in the install
    // folder or in folders cut from it. It says why and ends before it writes anything, the trace log
    // included.
    if (!gConfig.Refusal().empty()) {
        std::fprintf(stderr, "varonda: %s\n", gConfig.Refusal().c_str());
        std::fflush(stderr);
        return 1;
    }
    gTraceLog.ParseCommandLine(line, gConfig.LogFolder());
    gOptions.ParseCommandLine(line);
    gPlayerFile.ParseCommandLine(line);
    gNetComm.ParseCommandLine(line);
    // A password the command line cannot carry: rather than a game hosted open or a join without it, the
    // program says why and ends before it starts.
    if (gNetComm.Options().passwordRefused) {
        const char* text =
            "+password needs a password after it, without a double quote (+password \"secret\", "
            "of which the first 15 characters count): the game is not started";
        TRACE(1, "%s", text);
        std::fprintf(stderr, "varonda: %s\n", text);
        std::fflush(stderr);
        return 1;
    }
    // A port no address can have: joining on some other port would find another game, or none.
    if (gNetComm.Options().connectPortRefused) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "+connect %s: the port after the colon must be a number from 1 to 65535 (0 or none for "
                      "the profile's Port Start): the game is not started",
                      gNetComm.Options().connectAddress);
        TRACE(1, "%s", text);
        std::fprintf(stderr, "varonda: %s\n", text);
        std::fflush(stderr);
        return 1;
    }
    // A save cut short (a crash, a kill, the power) leaves its temporary file beside the file it was to
    // replace, which stays as it was; nothing will finish it, so it goes now rather than pile up.
    for (const char* folder : {gConfig.SaveFolder(), gConfig.LogFolder(), gConfig.ReplayFolder()}) {
        RemoveLeftoverTemporaries(folder);
    }
    const std::string configTemporary = std::string(gConfig.IniPath()) + ".tmp";
    if (const std::string native = FileSystemPath(configTemporary.c_str());
        FileNameExists(configTemporary.c_str()) && RemoveFile(configTemporary.c_str())) {
        TRACE(1, "Removed %s, left by a save that did not finish", native.c_str());
    }
    if (!gConfig.Damage().empty()) {
        gSession.WarnPlayer(
            "The configuration file %s is damaged (%s): the game runs on what it holds and the "
            "defaults, and does not write it back; mend it or run the configuration tool",
            FileSystemPath(gConfig.IniPath()).c_str(), gConfig.Damage().c_str());
    }

    // A read-only folder of the user's: the game runs, but the player is told at once that nothing of it
    // will be kept, rather than finding settings and profiles gone next time.
    if (!gConfig.WriteProblem().empty()) {
        gSession.WarnPlayer("%s", gConfig.WriteProblem().c_str());
    }

    bool go = gGame.Enter() == 0 && gGame.Setup() == 0;
    // Without the single-copy lock (another copy holds it) the program has said why; it ends failing.
    const bool locked = gOSMan.mutex.IsHeld();
    // Refused before any session (the content cannot be found, the profile is damaged): no menu is shown,
    // the program ends with a failure status whether the menus were to run or not.
    const bool refusedAtStart = !go && gSession.Refused();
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
    return refusedAtStart || (refused && gOptions.skipOptions) ? 1 : 0;
}
