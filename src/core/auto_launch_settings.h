#pragma once

// The attract-mode settings as the configuration file sees them ([AUTOLAUNCH]). The attract-mode object
// lives in the game and implements this; core only knows the interface, so the configuration tool, which
// has no attract mode, links core without it.
class AutoLaunchSettings {
public:
    virtual ~AutoLaunchSettings() = default;

    // MODE conversion: names matched without regard to case, an unknown name is 0 (Off).
    virtual int ModeFromName(const char* name) const = 0;
    virtual const char* ModeName(int mode) const = 0;

    virtual int GetMode() const = 0;
    virtual void SetMode(int mode) = 0;
    // Idle time before a launch, s.
    virtual float GetLaunchTime() const = 0;
    virtual void SetLaunchTime(float seconds) = 0;
    virtual void SetVcrCycle(bool on) = 0;
    // Appends one replay file name; each VCRFILE line adds one.
    virtual void AddVcrFile(const char* name) = 0;
    virtual void SetIpAddress(const char* address) = 0;
};
