#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_support/adapter_identity.h"
#include "lib/menu_content.h"
#include "lib/menu_content_garage.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

fs::path FindBelow(const fs::path& folder, const std::string& name) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return {};
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (Lower(entry.path().filename().string()) == Lower(name)) {
            return entry.path();
        }
    }
    return {};
}

// Each click waits two seconds first, so that the page is up and its frames come quickly enough to see the
// press and the release under the sanitizers on a loaded machine.
std::string Click(const tools::MenuPoint& point) {
    return "sleep 2\nclick " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
}

// Every text after the mark up to the end of its line, in order.
std::vector<std::string> LinesAfter(const std::string& trace, const std::string& mark) {
    std::vector<std::string> found;
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        found.push_back(trace.substr(start, trace.find_first_of("\r\n", start) - start));
    }
    return found;
}

// The value of a car or setup file's key, which may follow another on its line ("" when it has none).
std::string KeyValue(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + key.size() + 1;
    return text.substr(start, text.find_first_of(" \r\n", start) - start);
}

// The real program played by its driver thread on a scratch install of the demo content (as the front end's
// end-to-end test does).
class GarageEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(install_);
        fs::create_directories(home_);
        std::string ini = ReadAll((demo_ / "RuvoGT.ini").string());
        const size_t at = ini.find("VIDEOGUID=");
        ini.replace(at, ini.find_first_of("\r\n", at) - at, "VIDEOGUID=" + MachineAdapterIdentity());
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary) << ini;
        for (const char* folder : {"SeasonData", "OPTIONS", "SAVE"}) {
            fs::copy(demo_ / folder, install_ / folder, fs::copy_options::recursive);
        }
    }

    int Play(const std::string& script) {
        std::ofstream(dir_.File("drive.txt")) << script;
        const std::string command =
            "cd " + Quoted(install_.string()) + " && timeout -s KILL 400 env SDL_VIDEODRIVER=offscreen" +
            " XDG_RUNTIME_DIR=" + Quoted(dir_.Path()) + " XDG_DATA_HOME=" + Quoted(home_.string()) +
            " VARONDA_DRIVE=" + Quoted(dir_.File("drive.txt")) +
            " VARONDA_DRIVE_LOGS=" + Quoted(home_.string()) +
            " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 " + Quoted(VARONDA_DRIVEN_PROGRAM) + " trace=2 >" +
            Quoted(dir_.File("game.out")) + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return ReadAll(dir_.File("game.out")); }
    std::string Trace() const { return ReadAll(FindBelow(home_, "trace.txt").string()); }

    TempDir dir_;
    const fs::path demo_{VARONDA_DEMO_DIR};
    const fs::path install_{dir_.File("install")};
    const fs::path home_{dir_.File("home")};
};

// Before a quick race the player opens the garage from the session monitor (the car turning on its display),
// adds rear wing with two clicks on its value and takes one click off the front camber, saves the setup
// under a typed name, looks at the readings page and goes back: the garage showed each new value, the named
// file holds them, and the car the player drives next reads them from the working copy.
TEST_F(GarageEndToEndTest, APlayerSetsUpTheCarSavesTheSetupAndTheCarTakesIt) {
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    ASSERT_STREQ(quickRace.caption, "Quick Race");
    const tools::MenuPoint rearWing = tools::GarageSettingPoint("RearWing", true);
    const tools::MenuPoint camber = tools::GarageSettingPoint("FLCamber", false);
    ASSERT_NE(rearWing.x, 0);
    ASSERT_NE(camber.x, 0);
    const std::string script =
        "page MAIN MENU\n" + Click({quickRace.x, quickRace.y}) + "page SELECTCIRCUITPAGE\n" +
        Click(tools::MenuStartButton()) + "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" +
        Click(tools::MenuGarageButton()) + "page GARAGE\nwait The car display shows\n" + Click(rearWing) +
        "wait The garage sets RearWing\n" + Click(rearWing) + "wait The garage sets RearWing\n" +
        Click(camber) + "wait The garage sets FLCamber\n" + Click(tools::GarageSetupsButton()) +
        "page GARAGE SETUPS\n" + Click(tools::GarageNameField()) + "type Quick\n" +
        Click(tools::GarageSaveButton()) + "wait The garage saved the setup\n" +
        Click(tools::GarageReadingsButton()) + "page GARAGE READINGS\n" + Click(tools::GarageAdjustButton()) +
        "page GARAGE SETUPS\n" + Click(tools::GarageAdjustButton()) + "page GARAGE\n" +
        Click(tools::GarageBackButton()) +
        "wait The player's car takes the garage setup\npage MONITORPAGE\n" +
        Click(tools::MenuMainMenuButton()) + "page MAIN MENU\n" + Click(tools::MenuQuitButton());
    const int status = Play(script);
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();

    // What the adjusters showed: two steps of rear wing, each a new value.
    const std::vector<std::string> wings = LinesAfter(trace, "The garage sets RearWing to ");
    ASSERT_EQ(wings.size(), 2u) << Output();
    EXPECT_NE(wings[0], wings[1]);
    EXPECT_EQ(LinesAfter(trace, "The garage sets FLCamber to ").size(), 1u);

    // The saved file (named as typed: a key lost on a loaded machine shortens the name, so the path is taken
    // from the trace) and the working copy the car reads hold the new choices.
    const std::vector<std::string> saves = LinesAfter(trace, "The garage saved the setup ");
    ASSERT_EQ(saves.size(), 1u) << Output();
    std::string savedPath = saves[0];
    std::replace(savedPath.begin(), savedPath.end(), '\\', '/');
    const fs::path saved(savedPath);
    ASSERT_TRUE(fs::exists(saved)) << savedPath;
    EXPECT_EQ(Lower(saved.filename().string())[0], 'q') << "the typed name: " << savedPath;
    EXPECT_EQ(saved.parent_path().filename().string(), "Demo") << "the track's folder: " << savedPath;
    const std::string text = ReadAll(saved.string());
    const fs::path working = FindBelow(home_, "tempGarage.svm");
    ASSERT_FALSE(working.empty());
    EXPECT_EQ(ReadAll(working.string()), text);
    const std::string demoCar = ReadAll((demo_ / "SeasonData/Vehicles/Demo/Demo.hdv").string());
    EXPECT_EQ(KeyValue(text, "RWSetting"), std::to_string(std::stoi(KeyValue(demoCar, "RWSetting")) + 2))
        << text;
    EXPECT_NE(trace.find("The player's car takes the garage setup"), std::string::npos);
    // The car turned on its display: the player's car, built from the showroom once.
    const std::vector<std::string> shown = LinesAfter(trace, "The car display shows ");
    ASSERT_EQ(shown.size(), 1u) << Output();
    EXPECT_NE(Lower(shown[0]).find(".veh"), std::string::npos) << shown[0];
    EXPECT_EQ(trace.find("DRAV error loading scene file"), std::string::npos);
}

} // namespace
