#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "apps/vizcal/setup_wizard.h"
#include "apps/vizcal/vizcal.h"
#include "core/config.h"
#include "core/dict.h"
#include "platform/dialog/dialog.h"
#include "scoped_env.h"
#include "temp_dir.h"

// A game folder for the tool's tests, made the current folder: the demo's configuration file with some
// settings replaced, and (unless left out) the benchmark archives in its options folder. The configuration
// object and the dictionary start from their defaults, dialogs are headless, and the quit request is clear.
class ToolFolder {
public:
    explicit ToolFolder(const std::map<std::string, std::string>& settings = {}, bool archives = true) {
        std::istringstream in(ReadAll(std::string(VARONDA_DEMO_DIR) + "/RuvoGT.ini"));
        std::string ini;
        std::string line;
        while (std::getline(in, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                const auto found = settings.find(line.substr(0, equals));
                if (found != settings.end()) {
                    line = found->first + "=" + found->second;
                }
            }
            ini += line + "\n";
        }
        iniText_ = ini;
        dir_.Write("RuvoGT.ini", ini);
        // The tool writes its configuration into the folder, not a per-user copy.
        installFolder_ = std::make_unique<ScopedEnv>("VARONDA_INSTALL_FOLDER", "1");
        if (archives) {
            for (const char* name : {"BMARK.MAS", "FONT.MAS"}) {
                dir_.Write(std::string("OPTIONS/") + name,
                           ReadAll(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/" + name));
            }
        }
        current_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        gConfig.SetDefaults();
        gDictionary.Clear();
        // No display for the suite's own dialogs: they run headless, whatever the shell had.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        platform::dialog::AllowHeadlessDialogs(true);
        platform::dialog::ResetQuit();
    }

    const TempDir& Dir() const { return dir_; }
    // The configuration file as written into the folder.
    const std::string& IniWritten() const { return iniText_; }
    std::string Ini() const { return ReadAll(dir_.File("RuvoGT.ini")); }
    std::string Sysinfo() const { return ReadAll(dir_.File("sysinfo.txt")); }

    // The value of KEY=value in the configuration file now; "" when absent.
    std::string Setting(const std::string& key) const {
        std::istringstream in(Ini());
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, key.size() + 1, key + "=") == 0) {
                return line.substr(key.size() + 1);
            }
        }
        return "";
    }

private:
    TempDir dir_;
    std::string iniText_;
    std::unique_ptr<ScopedCurrentDir> current_;
    std::unique_ptr<ScopedEnv> installFolder_;
};

inline std::string ItemText(platform::dialog::DialogHandle dialog, int32_t id) {
    char text[512];
    platform::dialog::GetItemText(dialog, id, text, sizeof text);
    return text;
}

inline std::string ListText(platform::dialog::DialogHandle dialog, int32_t id, int32_t index) {
    char text[512];
    platform::dialog::ListGetText(dialog, id, index, text, sizeof text);
    return text;
}
