// The configuration file ("RuvoGT.ini"): read, written back and read again. The environment keeps every
// file in the scratch folder (no per-user copy in the documents folder).
#include <cstdint>
#include <string>

#include "core/auto_launch_settings.h"
#include "core/config.h"
#include "support.h"

namespace {

// Keeps what [AUTOLAUNCH] gives, as the game's attract mode does.
class Settings : public AutoLaunchSettings {
public:
    int ModeFromName(const char* name) const override { return name != nullptr && name[0] == 'V' ? 1 : 0; }
    const char* ModeName(int mode) const override { return mode == 1 ? "VCR" : "Off"; }
    int GetMode() const override { return mode_; }
    void SetMode(int mode) override { mode_ = mode; }
    float GetLaunchTime() const override { return seconds_; }
    void SetLaunchTime(float seconds) override { seconds_ = seconds; }
    void SetVcrCycle(bool on) override { cycle_ = on; }
    void AddVcrFile(const char* name) override { files_ += name != nullptr ? name : ""; }
    void SetIpAddress(const char* address) override { address_ = address != nullptr ? address : ""; }

private:
    int mode_ = 0;
    float seconds_ = 0.0f;
    bool cycle_ = false;
    std::string files_;
    std::string address_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.INI", data, size);
    Config config;
    ConfigEnvironment environment;
    environment.osName = [] { return std::string("Linux"); };
    environment.isAdministrator = [] { return true; };
    environment.documentsFolder = [] { return std::string(); };
    config.SetEnvironment(environment);
    Settings autoLaunch;
    config.SetAutoLaunch(&autoLaunch);
    config.Load("FUZZ.INI");
    config.Write("OUT.INI");
    Config again;
    again.SetEnvironment(environment);
    again.SetAutoLaunch(&autoLaunch);
    again.Load("OUT.INI");
    return 0;
}
