#pragma once

#include <string>
#include <vector>

#include "core/auto_launch_settings.h"

// The attract mode: when the game sits unattended on its main menu for the configured idle time it starts a
// session by itself (a quick race the computer drives in the player's car, shown by the TV cameras between
// the cinema bars, with music) and returns to the main menu when the race ends or Escape is pressed. Its
// settings are the configuration file's [AUTOLAUNCH] section. One global object, main thread only; the menu
// loop and the race frame's menu step (Options) drive it.
class AutoLaunch : public AutoLaunchSettings {
public:
    enum Mode : int { kOff = 0, kQuickRace = 1, kReplay = 2, kMultiServer = 3, kMultiClient = 4 };
    static constexpr float kDefaultLaunchTime = 600.0f;
    // The most idle time one frame adds, s.
    static constexpr float kMaxIdleStep = 0.5f;
    // Race length (fraction of the full distance) of an attract-mode race.
    static constexpr float kRaceLength = 0.05f;
    static constexpr const char* kMainMenuPage = "MAIN MENU";

    int ModeFromName(const char* name) const override;
    const char* ModeName(int mode) const override;
    int GetMode() const override { return mode_; }
    void SetMode(int mode) override;
    float GetLaunchTime() const override { return launchTime_; }
    void SetLaunchTime(float seconds) override { launchTime_ = seconds; }
    // On: the replay list becomes every "*.Vcr" file of the replay folder, in listing order.
    void SetVcrCycle(bool on) override;
    void AddVcrFile(const char* name) override;
    void SetIpAddress(const char* address) override { serverAddress_ = address != nullptr ? address : ""; }

    // The menu loop starts: nothing launched, no idle time.
    void ResetIdle();
    // Once per frame of the menu loop and of a running session: counts the main menu's idle time (mouse
    // moves and clicks reset it, typing does not) and launches once it reaches the launch time; in a
    // launched session, the music's service and, on its first frame, the race presentation.
    void Update();
    bool IsLaunched() const { return launched_; }
    // Launched in a mode that runs on this machine alone (a quick race or a replay).
    bool IsLocalLaunch() const { return launched_ && (mode_ == kQuickRace || mode_ == kReplay); }
    // Ends a launched session: the race menu entered and left, the main menu shown, the settings the launch
    // changed put back.
    void Return();
    // The profile's settings a quick-race launch changed (the game mode, the race length and session, the
    // computer at the player's wheel) put back, once a launch: by Return, and before the profile is saved at
    // the program's end, which can come during the attract race (a quit, a termination signal, the display
    // lost). No graphics or sound call.
    void PutBackProfile();

    float IdleTime() const { return idleTime_; }
    const std::vector<std::string>& ReplayList() const { return replays_; }
    const std::string& ServerAddress() const { return serverAddress_; }
    // The replay the next Replay-mode launch plays: the list cycles, one file a launch; "" when empty.
    const std::string& NextReplay();

private:
    void Launch();
    void StartRacePresentation();
    void Restore();

    int mouse_[5] = {};
    bool launched_ = false;
    // A quick-race launch changed the profile's settings, and they are not put back yet.
    bool profileChanged_ = false;
    bool presentationStarted_ = false;
    float launchTime_ = kDefaultLaunchTime;
    float idleTime_ = 0.0f;
    int mode_ = kOff;
    bool vcrCycle_ = false;
    std::string serverAddress_;
    std::vector<std::string> replays_;
    size_t nextReplay_ = 0;
    int savedAiDrivesPlayer_ = 0;
    int savedGameMode_ = 0;
    float savedRaceLength_ = 0.0f;
    int savedRaceSession_ = 0;
};

extern AutoLaunch gAutoLaunch;

// What the attract mode starts in the layers beside the menus (the network session): filled by the program,
// a null member is skipped.
struct AutoLaunchLinks {
    // Mode MultiServer: host a session; MultiClient: join the server at the address.
    void (*hostSession)() = nullptr;
    void (*joinSession)(const char* address) = nullptr;
    // Mode Replay: play the replay file (its name in the replay folder); false when it cannot be played.
    bool (*playReplay)(const char* file) = nullptr;
};
extern AutoLaunchLinks gAutoLaunchLinks;
