#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game_support/adapter_identity.h"
#include "game_support/catalogue_scope.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "scoped_env.h"
#include "session/game.h"
#include "temp_dir.h"

// The game's phases on a scratch copy of the demo content, as the game starts in skip-options mode: the
// copy is the current directory and holds the single-instance lock, its RuvoGT.ini is the configuration
// (naming this machine's graphics adapter),
// the game is offline in its first state, and with a trace level the trace log is written into the copy's log
// folder. When the object goes, the game, the options, the configuration, the catalogues, the current
// directory, the player's career and the environment are as a fresh program has them again, whatever the
// phases left.
class DemoGameScope {
public:
    // copySaves: the demo's profiles come along; traceLevel 0 opens no trace log.
    explicit DemoGameScope(int traceLevel, bool copySaves = false) {
        CopyDemo(dir_.Path(), copySaves);
        Start(dir_.Path(), traceLevel);
    }
    // The phases in a copy that CopyDemo made earlier (shared by a suite's tests, so that the content is
    // copied once); the game writes into it as into its own.
    DemoGameScope(int traceLevel, const std::string& copy) { Start(copy, traceLevel); }
    ~DemoGameScope() {
        gTraceLog.Close();
        cwd_.reset();
        gConfig.SetDefaults();
        ResetMenus();
        gGame = Game();
        ResetRaceControl();
        gPlayerFile.career.Reset();
    }
    DemoGameScope(const DemoGameScope&) = delete;
    DemoGameScope& operator=(const DemoGameScope&) = delete;

    // The demo's configuration and content (and with copySaves its profiles) copied into a folder.
    static void CopyDemo(const std::string& folder, bool copySaves = false) {
        const std::filesystem::path demo(VARONDA_DEMO_DIR);
        const std::filesystem::path copy(folder);
        std::filesystem::copy_file(demo / "RuvoGT.ini", copy / "RuvoGT.ini");
        std::filesystem::copy(demo / "SeasonData", copy / "SeasonData",
                              std::filesystem::copy_options::recursive);
        if (copySaves) {
            std::filesystem::copy(demo / "SAVE", copy / "SAVE", std::filesystem::copy_options::recursive);
        }
    }

    const TempDir& Dir() const { return dir_; }

private:
    void Start(const std::string& folder, int traceLevel) {
        cwd_ = std::make_unique<ScopedCurrentDir>(folder);
        gGame = Game();
        ResetRaceControl();
        // The player's career of an earlier suite (its races, wins and seasons) does not carry over.
        gPlayerFile.career.Reset();
        // Nor the game mode an earlier test's menus chose: the menus' mode box, which offers no quick race,
        // leaves a race weekend's mode behind, whose session starts at the first practice. The demo's
        // sessions start as a new profile's do, in a quick race.
        gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::QuickRace));
        gGame.version = Game::kVersion;
        ResetMenus();
        gSession.netMode = NetComm::kModeOffline;
        gConfig.SetDefaults();
        gConfig.Load(nullptr);
        // The configuration names this machine's adapter, as the configuration tool would have written it.
        gConfig.SetVideoGuid(MachineAdapterIdentity().c_str());
        if (traceLevel > 0) {
            gTraceLog.ParseCommandLine(("trace=" + std::to_string(traceLevel)).c_str(), gConfig.LogFolder());
        }
        gOptions.ParseCommandLine("skipoptions");
    }

    CatalogueScope catalogues_;
    TempDir dir_;
    ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", dir_.Path().c_str()};
    // The phases write into the copy (the install folder), not a per-user folder.
    ScopedEnv installFolder_{"VARONDA_INSTALL_FOLDER", "1"};
    std::unique_ptr<ScopedCurrentDir> cwd_;
};
