/*
 * Exercises how player profiles are found, created, named, moved between season databases and
 * saved through the game's phases, using real files in a temporary folder. A typical test builds a
 * PlayerFile, gives it a profile path or lets it find one, calls one operation, and then compares
 * the return code, the fields in memory and the files on disk. The configuration, session, game
 * database and link hooks are process-wide, so the tests depend on the fixture to set them before
 * each body and put them back afterwards. PlayerFile is given system-style paths with backslashes,
 * while the checks on disk reach the same files through dir_.File with forward slashes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/name_tree.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "net/NetComm.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace plrfile_profiles_test {

namespace {

namespace fs = std::filesystem;

// Passed to each PlayerFile that is built here. The opponents defaults derive from it: a grid of
// 22 gives 21 opponents in the modes that race a full grid.
constexpr int kGridSize = 22;
// The login name every suite runs under (test_main).
constexpr const char* kDefaultPlayer = "Tester";

// Splits at newlines and drops them. Empty lines are kept, but a final newline adds no extra
// element: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts whole-line prefixes, not occurrences anywhere in the text, so "Vehicle File=" does not
// count the line "Previous Vehicle File=".
int CountLinesStartingWith(const std::string& text, const std::string& start) {
    int count = 0;
    for (const std::string& line : Lines(text)) {
        // With a start position of 0, rfind can match only at the beginning of the line, which
        // makes it a prefix test that does not scan the rest.
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Every test runs in a fresh folder with "Save\" and "Season\" as the configuration's folders; the
// configuration, the links, the network mode and the game-database files a test loads are restored.
class ProfileTest : public ::testing::Test {
protected:
    // The initialisers run in the order the members are declared, so the temporary folder exists
    // before cwd_ is given its path. The old settings are copied there too, before the body below
    // overwrites them.
    ProfileTest()
        : cwd_(dir_.Path()), savedLinks_(PlayerFile::links), savedSaveFolder_(gConfig.SaveFolder()),
          savedSeasonFolder_(gConfig.SeasonDataFolder()), savedNetMode_(gSession.netMode) {
        // Default links drop the hooks that an earlier test or the test program may have set, so a
        // test sees just the hooks it installs itself.
        PlayerFile::links = PlayerFileLinks();
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        gConfig.SetFolder(ConfigFolder::SeasonData, "Season\\");
        // The mode belongs to the global session, so a test that ran in another mode would
        // otherwise decide how the profile code behaves here.
        gSession.netMode = NetComm::kModeOffline;
    }
    ~ProfileTest() override {
        // The game database outlives the fixture, so definitions loaded by one test would still be
        // found by the next one. The list names both season files, whichever of them is loaded
        // when the test ends.
        for (const std::string& file : databaseFiles_) {
            gGameDatabase.RemoveFile(file.c_str());
        }
        PlayerFile::links = savedLinks_;
        gConfig.SetFolder(ConfigFolder::Save, savedSaveFolder_.c_str());
        gConfig.SetFolder(ConfigFolder::SeasonData, savedSeasonFolder_.c_str());
        gSession.netMode = savedNetMode_;
    }

    // Hands out a separate object for each load, so values left in one profile cannot pass for
    // values read from the file by another.
    static std::unique_ptr<PlayerFile> NewProfile() { return std::make_unique<PlayerFile>(kGridSize); }

    // Creates a player on a temporary profile, as the add-profile page does, with a driver name to tell the
    // players apart; returns the profile file's native path.
    std::string CreatePlayer(const std::string& name, const std::string& driver) {
        // CreatePlayer already writes the profile and sets its path. The driver name is set after
        // that, so the second Save is what brings it into the file. The returned path assumes the
        // "Save\" folder and a name that needs no escaping.
        auto temporary = NewProfile();
        EXPECT_EQ(temporary->CreatePlayer(name.c_str()), 0);
        temporary->driverName.Set(driver.c_str());
        temporary->Save();
        return dir_.File("Save/" + name + "/" + name + ".PLR");
    }

    // Two season databases, each with a value of its own; "One.gdb" is loaded as the current one.
    void WriteSeasonDatabases() {
        dir_.Write("Season/One.gdb", "OneValue=1\n");
        dir_.Write("Season/Two.gdb", "TwoValue=2\n");
        // Recorded before the load, so the destructor clears up even when the assertion below ends
        // this helper early. The helper has to return void, because a failing ASSERT_TRUE returns
        // from the function it stands in.
        databaseFiles_ = {"Season\\One.gdb", "Season\\Two.gdb"};
        ASSERT_TRUE(gGameDatabase.LoadFile("Season\\One.gdb", nullptr));
    }

    // The order of these members matters: dir_ comes before cwd_, so it is built first and
    // destroyed last, after cwd_ has been destroyed.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    PlayerFileLinks savedLinks_;
    // Held as strings of their own, since the configuration's folders are overwritten while the
    // test runs.
    std::string savedSaveFolder_;
    std::string savedSeasonFolder_;
    int savedNetMode_;
    std::vector<std::string> databaseFiles_;
};

// Builds folder and profile paths from a bare player name. The configured save folder is looked up
// on each call, so a PlayerFile made before the folder changes still formats paths under the new
// one.
TEST_F(ProfileTest, FolderAndProfilePathsFollowTheSaveFolder) {
    auto p = NewProfile();
    char buffer[64];
    EXPECT_EQ(p->FormatPlayerFolder("Bob", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Save\\Bob\\");
    EXPECT_EQ(p->FormatProfilePath("Bob", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Save\\Bob\\Bob.PLR");
    // A short buffer is not an error here: eight bytes hold the seven characters of "Save\Bo" and
    // the terminator, and the result is still 0. A return of 0 therefore does not prove that the
    // whole path fitted.
    EXPECT_EQ(p->FormatProfilePath("Bob", buffer, 8), 0);
    EXPECT_STREQ(buffer, "Save\\Bo");
    EXPECT_EQ(p->FormatProfilePath(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(p->FormatProfilePath("Bob", nullptr, 10), -1);

    gConfig.SetFolder(ConfigFolder::Save, "Profiles\\Users\\");
    EXPECT_EQ(p->FormatProfilePath("Eve", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Profiles\\Users\\Eve\\Eve.PLR");
}

// The result is the part of the profile path up to and including its last backslash, with
// characters that cannot stand in a file name escaped. An asterisk has the code 2a in hexadecimal,
// so "Star*" becomes "Star+~2a". A path without a folder gives an empty string and still succeeds.
TEST_F(ProfileTest, SafeProfileNameIsTheEscapedPlayerFolder) {
    struct Case {
        const char* path;
        int size;
        int result;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Save\\Bob\\Bob.PLR", 64, 0, "Save\\Bob\\"},
        {"Save\\Star*\\Star*.PLR", 64, 0, "Save\\Star+~2a\\"},
        {"NoFolder.PLR", 64, 0, ""},
        {"Save\\Bob\\Bob.PLR", 6, 0, "Save\\"},
        {"Save\\Bob\\Bob.PLR", 0, -1, "untouched"},
    };
    auto p = NewProfile();
    for (const Case& c : cases) {
        p->SetProfilePath(c.path);
        // Refilled for each case, so the row with size 0 can show that a refused call leaves the
        // buffer as it was.
        char buffer[64] = "untouched";
        EXPECT_EQ(p->GetSafeProfileName(buffer, c.size), c.result) << c.path;
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
    EXPECT_EQ(p->GetSafeProfileName(nullptr, 10), -1);
}

// The name is taken from the last path part, whatever the case of the extension. "Ann.Plr.old"
// loses both of its endings and gives "Ann"; a file without an extension or without a folder works
// as well.
TEST_F(ProfileTest, PlayerNameIsTheFileNameWithoutItsExtension) {
    struct Case {
        const char* path;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"Save\\Bob\\Bob.PLR", "Bob"}, {"Save\\Bob\\Bob.plr", "Bob"}, {"Save\\Ann\\Ann.Plr.old", "Ann"},
        {"Save\\Cid\\Cid", "Cid"},     {"Loose.PLR", "Loose"},
    };
    auto p = NewProfile();
    for (const Case& c : cases) {
        p->SetProfilePath(c.path);
        char buffer[64] = "x";
        EXPECT_EQ(p->GetPlayerName(buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, c.name) << c.path;
    }
    EXPECT_EQ(p->GetPlayerName(nullptr, 64), -1);
}

// The folder is dropped if there is one, and a plain file name comes back unchanged. With four
// bytes "Plain.veh" is cut to "Pla" plus the terminator, and the call still reports success.
TEST_F(ProfileTest, VehicleFileNameIsThePartAfterTheLastBackslash) {
    auto p = NewProfile();
    char buffer[64];
    p->vehicleFile.Set("Vehicles\\Team\\Car.veh");
    EXPECT_TRUE(p->GetVehicleFileName(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Car.veh");
    p->vehicleFile.Set("Plain.veh");
    EXPECT_TRUE(p->GetVehicleFileName(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Plain.veh");
    EXPECT_TRUE(p->GetVehicleFileName(buffer, 4));
    EXPECT_STREQ(buffer, "Pla");
}

// The start picks a profile by its file time. "Newer" is created first on purpose: if creation
// order or directory order decided, "Older" or the nested copy could be chosen instead.
TEST_F(ProfileTest, StartLoadsTheProfileWrittenLast) {
    const std::string newer = CreatePlayer("Newer", "New Driver");
    const std::string older = CreatePlayer("Older", "Old Driver");
    const std::string nested = dir_.File("Save/Team/Deep/Deep.PLR");
    fs::create_directories(dir_.File("Save/Team/Deep"));
    // The nested profile is a copy of Older's, so loading it shows up as the driver name "Old
    // Driver" together with the nested path.
    fs::copy_file(older, nested);
    // Times are set by hand, because files written one after the other may get the same time on a
    // coarse file system. The order is now: newer at 0 hours, nested at -1 and older at -2.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(older, now - std::chrono::hours(2));
    fs::last_write_time(nested, now - std::chrono::hours(1));
    fs::last_write_time(newer, now);

    auto p = NewProfile();
    EXPECT_EQ(p->LoadFirstProfile(), 0);
    EXPECT_STREQ(p->GetProfilePath(), "Save\\Newer\\Newer.PLR");
    EXPECT_STREQ(p->driverName.value.Text(), "New Driver");
    EXPECT_EQ(p->newProfilePrompt, 0);
    EXPECT_EQ(p->defaultProfileCleanup, 0);

    // Profiles in deeper folders count as well.
    fs::last_write_time(nested, now + std::chrono::hours(1));
    auto q = NewProfile();
    EXPECT_EQ(q->LoadFirstProfile(), 0);
    EXPECT_STREQ(q->GetProfilePath(), "Save\\Team\\Deep\\Deep.PLR");
    EXPECT_STREQ(q->driverName.value.Text(), "Old Driver");
}

// With an empty save folder the start makes a player named after the login, loads it and copies
// the shared quick-chat text into the player's folder. The returned 0 means that a profile is
// loaded, whether it was found or just created.
TEST_F(ProfileTest, WithoutAProfileTheDefaultPlayerIsCreatedAndLoaded) {
    dir_.Write("Save/quickChatText.txt", "Good race!\n");
    auto p = NewProfile();
    EXPECT_EQ(p->LoadFirstProfile(), 0);

    const std::string folder = dir_.File(std::string("Save/") + kDefaultPlayer);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_regular_file(folder + "/" + kDefaultPlayer + ".PLR"));
    EXPECT_EQ(ReadAll(folder + "/quickChatText.txt"), "Good race!\n");
    EXPECT_EQ(std::string(p->GetProfilePath()),
              std::string("Save\\") + kDefaultPlayer + "\\" + kDefaultPlayer + ".PLR");
    EXPECT_EQ(p->newProfilePrompt, 0) << "named after the login: no name to ask for";
    EXPECT_EQ(p->defaultProfileCleanup, 0) << "played at once, so the player's own";
}

// The first profile takes the login name; one that cannot name a profile folder gives "Player", and only
// then is the player asked for a name.
TEST_F(ProfileTest, TheFirstProfileIsNamedAfterTheLoginName) {
    struct Case {
        const char* user;
        const char* logname;
        const char* profile;
        uint8_t prompt;
    };
    // Covers an accepted USER, an empty USER for which LOGNAME steps in, and four names that are
    // turned down: one with a space, one with path parts, one with a leading dot and one of 29
    // characters.
    const Case cases[] = {
        {"alice", nullptr, "alice", 0},    {"", "bob", "bob", 0},
        {"dr who", nullptr, "Player", 1},  {"../etc", nullptr, "Player", 1},
        {".hidden", nullptr, "Player", 1}, {"a-very-long-login-name-indeed", nullptr, "Player", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ScopedEnv user("USER", c.user);
        ScopedEnv logname("LOGNAME", c.logname);
        // Each case needs a save folder without profiles, otherwise the start would load the one
        // made by the case before. The counter moves on in this line, so the first case uses
        // "Save0\" and the check below has to name n - 1.
        gConfig.SetFolder(ConfigFolder::Save, ("Save" + std::to_string(n++) + "\\").c_str());
        auto p = NewProfile();
        EXPECT_EQ(p->LoadFirstProfile(), 0);
        EXPECT_EQ(std::string(p->GetProfilePath()),
                  std::string("Save") + std::to_string(n - 1) + "\\" + c.profile + "\\" + c.profile + ".PLR");
        EXPECT_EQ(p->newProfilePrompt, c.prompt);
        EXPECT_EQ(p->defaultProfileCleanup, c.prompt) << "only the stand-in gives way to a named profile";
    }
}

// When the default player cannot be made, the start returns -1 but has already set the prompt
// flag. The blocking file has to keep its content, so the attempt may not replace it with a
// folder.
TEST_F(ProfileTest, DefaultPlayerThatCannotBeCreatedFailsOnce) {
    // A file where the save folder should be: no folder can be made below it, whoever runs the test.
    dir_.Write("Save", "not a folder");
    auto p = NewProfile();
    EXPECT_EQ(p->LoadFirstProfile(), -1);
    EXPECT_EQ(p->newProfilePrompt, 1);
    EXPECT_EQ(ReadAll(dir_.File("Save")), "not a folder");

    // The same failure seen through the phases: Enter passes on the -1, and Setup answers 1
    // because there is no profile to save and reload.
    auto q = NewProfile();
    EXPECT_EQ(q->Enter(), -1);
    // The game then stops at its set-up phase.
    EXPECT_EQ(q->Setup(), 1);
}

// A bare name is expanded to the player's folder and file, while text with a folder is used as a
// path. Lookup ignores case, but the path is kept as it was typed. The path is also set when the
// load fails, as the "Nobody" row shows, and the driver name then stays empty.
TEST_F(ProfileTest, LoadFromPathTakesAPlayerNameOrAPathInTheSaveFolder) {
    CreatePlayer("Ann", "Ann Driver");
    // Save does not create a missing folder, so the one for the custom profile has to exist first.
    fs::create_directories(dir_.File("Save/Other"));
    {
        auto custom = NewProfile();
        custom->driverName.Set("Custom Driver");
        custom->SetProfilePath("Save\\Other\\Custom.PLR");
        custom->Save();
    }
    struct Case {
        const char* text;
        int result;
        const char* path;
        const char* driver;
    };
    const std::vector<Case> cases = {
        {"Ann", 0, "Save\\Ann\\Ann.PLR", "Ann Driver"},
        {"Save\\Other\\Custom.PLR", 0, "Save\\Other\\Custom.PLR", "Custom Driver"},
        {"save\\other\\CUSTOM.plr", 0, "save\\other\\CUSTOM.plr", "Custom Driver"},
        {"Nobody", -1, "Save\\Nobody\\Nobody.PLR", ""},
    };
    for (const Case& c : cases) {
        auto p = NewProfile();
        EXPECT_EQ(p->LoadFromPath(c.text), c.result) << c.text;
        EXPECT_STREQ(p->GetProfilePath(), c.path) << c.text;
        EXPECT_STREQ(p->driverName.value.Text(), c.driver) << c.text;
    }
    auto p = NewProfile();
    EXPECT_EQ(p->LoadFromPath(nullptr), -1);
    // The object's own path may be handed back to it.
    p->SetProfilePath("Save\\Ann\\Ann.PLR");
    EXPECT_EQ(p->LoadFromPath(p->GetProfilePath()), 0);
    EXPECT_STREQ(p->driverName.value.Text(), "Ann Driver");
}

TEST_F(ProfileTest, CreatePlayerWritesTheProfileFolderAndReplacesTheQuickChatCopy) {
    dir_.Write("Save/quickChatText.txt", "fresh text\n");
    // The old copy is longer than the new text on purpose: a copy that overwrote it without
    // shortening the file would leave the end of the old text behind.
    dir_.Write("Save/Zed/quickChatText.txt", "stale text that is longer\n");
    // Reports a controller at index 0 alone, so the presets have one device to bind. The checks
    // below expect the binding pair (1, 4) for Accelerate and 2 for Basic Controls in the saved
    // file.
    PlayerFile::links.isControllerPresent = [](int controller) { return controller == 0; };

    auto p = NewProfile();
    EXPECT_EQ(p->CreatePlayer("Zed"), 0);
    EXPECT_STREQ(p->GetProfilePath(), "Save\\Zed\\Zed.PLR");
    EXPECT_EQ(ReadAll(dir_.File("Save/Zed/quickChatText.txt")), "fresh text\n");
    const std::string written = ReadAll(dir_.File("Save/Zed/Zed.PLR"));
    // The presets ran: the first controller's bindings are saved.
    EXPECT_EQ(CountLinesStartingWith(written, "Control - Accelerate=\"(1, 4)\""), 1);
    EXPECT_EQ(CountLinesStartingWith(written, "Basic Controls=\"2\""), 1);

    // Without a name there is no folder to make, and the call reports -1.
    EXPECT_EQ(p->CreatePlayer(nullptr), -1);
}

// A save folder below a folder with non-ASCII letters (a private copy in a documents folder named so): the
// player's folder is made there, under the escaped name of a device-word player, and the profile and its
// quick-chat copy are found again by the start.
TEST_F(ProfileTest, PlayersAreMadeAndFoundInASaveFolderWithNonAsciiLetters) {
    // The two bytes c3 bc are the UTF-8 form of the umlaut. The "r" that follows is no hexadecimal
    // digit, so it ends the escape and belongs to the name.
    dir_.Write("Z\xc3\xbcrich/Save/quickChatText.txt", "chat\n");
    gConfig.SetFolder(ConfigFolder::Save, "Z\xc3\xbcrich\\Save\\");
    auto created = NewProfile();
    ASSERT_EQ(created->CreatePlayer("Con"), 0);
    EXPECT_STREQ(created->GetProfilePath(), "Z\xc3\xbcrich\\Save\\Con\\Con.PLR");
    // "Con" is a reserved device name on Windows, so its first letter is stored as an escape: C
    // has the code 43, which gives "+~43on". The path held in memory keeps the readable name.
    EXPECT_TRUE(fs::exists(dir_.File("Z\xc3\xbcrich/Save/+~43on/+~43on.PLR")));
    EXPECT_EQ(ReadAll(dir_.File("Z\xc3\xbcrich/Save/+~43on/quickChatText.txt")), "chat\n");
    // This is the name the parent folder would get if escaping were applied to it as well. Just
    // the player's part is escaped; the configured save folder is used as it stands.
    EXPECT_FALSE(fs::exists(dir_.File("Z+~c3+~bcrich")));

    auto started = NewProfile();
    EXPECT_EQ(started->LoadFirstProfile(), 0);
    EXPECT_STREQ(started->GetProfilePath(), "Z\xc3\xbcrich\\Save\\Con\\Con.PLR");
}

// Each season database has a career file of its own beside the profile. A switch writes the old
// database's career, replaces the loaded definitions, and then reads the new database's career if
// there is one. opponents[4] is the championship copy, which travels with that file, so its value
// shows which career is in force.
TEST_F(ProfileTest, SwitchingTheGameDatabaseSwapsDefinitionsAndCareers) {
    WriteSeasonDatabases();
    // The profile itself is not saved in this test, so the folder for the career files has to be
    // made by hand.
    fs::create_directories(dir_.File("Save/Sw"));
    auto p = NewProfile();
    p->SetProfilePath("Save\\Sw\\Sw.PLR");
    p->gdb.Set("One.gdb");
    p->opponents[4].Set(11);

    // The current database in other letters: nothing happens.
    EXPECT_FALSE(p->SwitchGameDatabase("one.GDB"));
    EXPECT_STREQ(p->gdb.value.Text(), "One.gdb");
    EXPECT_NE(gGameDatabase.Find("OneValue"), nullptr);
    EXPECT_FALSE(fs::exists(dir_.File("Save/Sw/One.bch")));

    EXPECT_TRUE(p->SwitchGameDatabase("Two.gdb"));
    EXPECT_STREQ(p->gdb.value.Text(), "Two.gdb");
    EXPECT_EQ(gGameDatabase.Find("OneValue"), nullptr);
    EXPECT_NE(gGameDatabase.Find("TwoValue"), nullptr);
    // The old career was saved; the new database has none yet, so the championship copy stays.
    EXPECT_TRUE(fs::exists(dir_.File("Save/Sw/One.bch")));
    EXPECT_EQ(p->opponents[4].value, 11);

    // Two.bch now gets the 5 when the next switch leaves that database. Going back to One brings
    // the 11 from One.bch, and the last switch reads the 5 again.
    p->opponents[4].Set(5);
    EXPECT_TRUE(p->SwitchGameDatabase("One.gdb"));
    EXPECT_EQ(p->opponents[4].value, 11);
    EXPECT_TRUE(p->SwitchGameDatabase("Two.gdb"));
    EXPECT_EQ(p->opponents[4].value, 5);
}

// A null name is turned down before anything is touched. A file that cannot be loaded is noticed
// later: the old definitions are already gone by then, while the stored name still says "One.gdb"
// and no career has been written. Callers therefore cannot take a false result to mean that
// nothing has changed.
TEST_F(ProfileTest, SwitchingToAMissingDatabaseKeepsTheNameButDropsTheOldDefinitions) {
    WriteSeasonDatabases();
    fs::create_directories(dir_.File("Save/Sw"));
    auto p = NewProfile();
    p->SetProfilePath("Save\\Sw\\Sw.PLR");
    p->gdb.Set("One.gdb");

    EXPECT_FALSE(p->SwitchGameDatabase(nullptr));
    EXPECT_NE(gGameDatabase.Find("OneValue"), nullptr);

    EXPECT_FALSE(p->SwitchGameDatabase("Missing.gdb"));
    EXPECT_STREQ(p->gdb.value.Text(), "One.gdb");
    EXPECT_EQ(gGameDatabase.Find("OneValue"), nullptr);
    EXPECT_FALSE(fs::exists(dir_.File("Save/Sw/One.bch")));

    // A name too long for a season path fails the same way, after the current database was dropped.
    ASSERT_TRUE(gGameDatabase.LoadFile("Season\\One.gdb", nullptr));
    const std::string tooLong(300, 'x');
    EXPECT_FALSE(p->SwitchGameDatabase(tooLong.c_str()));
    EXPECT_STREQ(p->gdb.value.Text(), "One.gdb");
    EXPECT_EQ(gGameDatabase.Find("OneValue"), nullptr);
}

// Follows one trip into another database: the selection is remembered, replaced, saved and
// restored. Restoring switches the database for real, so the definitions change along with the
// names, and it then empties the remembered values.
TEST_F(ProfileTest, LeavingMultiplayerRestoresTheDatabaseAndVehicle) {
    WriteSeasonDatabases();
    fs::create_directories(dir_.File("Save/Mp"));
    auto p = NewProfile();
    p->SetProfilePath("Save\\Mp\\Mp.PLR");
    p->gdb.Set("One.gdb");
    p->vehicleFile.Set("Vehicles\\A.veh");

    p->SavePreviousSelection();
    EXPECT_STREQ(p->previousGameDatabase.value.Text(), "One.gdb");
    EXPECT_STREQ(p->previousVehicleFile.value.Text(), "Vehicles\\A.veh");
    EXPECT_STREQ(p->previousGameDatabase.Name(), "Previous Game Database");

    ASSERT_TRUE(p->SwitchGameDatabase("Two.gdb"));
    p->vehicleFile.Set("Vehicles\\B.veh");
    ASSERT_EQ(p->Save(), 0);
    const std::string written = ReadAll(dir_.File("Save/Mp/Mp.PLR"));
    // The file must hold the current and the remembered selection side by side, so that both are
    // still known after the game has been left and started again.
    EXPECT_EQ(CountLinesStartingWith(written, "GDB=\"Two.gdb\""), 1);
    EXPECT_EQ(CountLinesStartingWith(written, "Vehicle File=\"Vehicles\\B.veh\""), 1);
    EXPECT_EQ(CountLinesStartingWith(written, "Previous Game Database=\"One.gdb\""), 1);
    EXPECT_EQ(CountLinesStartingWith(written, "Previous Vehicle File=\"Vehicles\\A.veh\""), 1);
    // Counts by key alone, to catch a second line that carries a different value. The four
    // prefixes do not overlap, because the remembered keys start with "Previous".
    for (const char* key : {"GDB=", "Vehicle File=", "Previous Game Database=", "Previous Vehicle File="}) {
        EXPECT_EQ(CountLinesStartingWith(written, key), 1) << key;
    }

    p->RestorePreviousSelection();
    EXPECT_STREQ(p->gdb.value.Text(), "One.gdb");
    EXPECT_STREQ(p->vehicleFile.value.Text(), "Vehicles\\A.veh");
    EXPECT_STREQ(p->previousGameDatabase.value.Text(), "");
    EXPECT_STREQ(p->previousVehicleFile.value.Text(), "");
    EXPECT_NE(gGameDatabase.Find("OneValue"), nullptr);
    EXPECT_EQ(gGameDatabase.Find("TwoValue"), nullptr);

    // Nothing remembered: nothing changes.
    p->vehicleFile.Set("Vehicles\\C.veh");
    p->RestorePreviousSelection();
    EXPECT_STREQ(p->gdb.value.Text(), "One.gdb");
    EXPECT_STREQ(p->vehicleFile.value.Text(), "Vehicles\\C.veh");
}

// The word is found in any letter case and at either place tried in the line. With a space, "no
// player" is not the switch, and a null command line counts as one without it.
TEST_F(ProfileTest, CommandLineSwitchTurnsOffTheLocalDriver) {
    struct Case {
        const char* commandLine;
        int noLocalDriver;
    };
    const std::vector<Case> cases = {
        {"game.exe noplayer", 1}, {"game.exe NOPLAYER trace=2", 1},
        {"-x noPlayer", 1},       {"game.exe trace=2", 0},
        {"no player", 0},         {nullptr, 0},
    };
    for (const Case& c : cases) {
        auto p = NewProfile();
        p->ParseCommandLine(c.commandLine);
        // A null pointer cannot be streamed as text, so the message for that row uses a
        // substitute.
        EXPECT_EQ(p->noLocalDriver, c.noLocalDriver) << (c.commandLine != nullptr ? c.commandLine : "(null)");
    }
}

// Drives one profile through Enter, Setup, Restart and Post in the order of play. Enter has to
// come first: it creates and loads the default player, whose path the later saves use.
TEST_F(ProfileTest, PhasesSaveAndReloadTheProfile) {
    auto p = NewProfile();
    ASSERT_EQ(p->Enter(), 0);

    // Setup saves what the menus changed, then reloads it with the load's re-derivations.
    p->fidelityUnilateralNeutralizer.Set(7);
    p->driverName.Set("Menu Driver");
    EXPECT_EQ(p->Setup(), 0);
    EXPECT_EQ(p->fidelityUnilateralNeutralizer.value, 1);
    EXPECT_EQ(p->Restart(), 0);

    p->driverName.Set("Race Driver");
    EXPECT_EQ(p->Post(), 0);
    // A separate object reads the file, so the name it finds must have been written by Post.
    auto reloaded = NewProfile();
    EXPECT_EQ(reloaded->LoadFromPath(kDefaultPlayer), 0);
    EXPECT_STREQ(reloaded->driverName.value.Text(), "Race Driver");

    // A profile whose folder has gone cannot be saved or reloaded: the set-up phase fails.
    p->SetProfilePath("Save\\Gone\\Gone.PLR");
    EXPECT_EQ(p->Setup(), 1);
}

} // namespace

} // namespace plrfile_profiles_test
