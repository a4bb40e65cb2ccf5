/*
 * Exercises the vehicle and scene catalogues from files on disk up to the filtered lists the menus
 * work with. Each test writes small .veh, .scn and .gdb files into a temporary folder that is also
 * the current directory, then reads one file or scans the tree into the global gVehicleList,
 * gSceneList and gGameDatabase. Selection, lookups and the two filters work on those globals, so
 * files and database nodes must be in place before Scan, and Scan must come before a filter's
 * Apply. The fixtures build on one another, and the profile and game state they change are shared
 * by the whole process, so each test has to put them back.
 */
#include "game/setup.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/career.h"
#include "game/plrfile.h"
#include "game_support/catalogue_scope.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace fs = std::filesystem;

namespace {

// A game folder of its own for each test: the current directory, the configuration's season, vehicle and
// track folders, the catalogues (empty), the trace log and the profile values the filters read are set for
// the test and put back afterwards.
class CatalogueTest : public ::testing::Test {
protected:
    // The folders are relative, so they resolve inside the temporary directory that cwd_ has
    // already made current. The neutralizer must be 0 because a value of 1 outside multiplayer
    // makes the filters drop their expression, and the state must not be kStateRunning because
    // failed file lookups are not logged there.
    void SetUp() override {
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gConfig.SetFolder(ConfigFolder::Tracks, "Tracks\\");
        savedNeutralizer_ = gPlayerFile.fidelityUnilateralNeutralizer.value;
        savedSettingsType_ = gPlayerFile.settingsType.value;
        savedGameState_ = gGame.state;
        gPlayerFile.fidelityUnilateralNeutralizer.value = 0;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        gGame.state = kStateEnter;
    }

    // Closes the log while its folder still exists: the fixture's members, dir_ among them, are
    // destroyed after TearDown has run. Closing here also covers tests that start a log and never
    // call TraceText.
    void TearDown() override {
        gTraceLog.Close();
        gPlayerFile.fidelityUnilateralNeutralizer.value = savedNeutralizer_;
        gPlayerFile.settingsType.value = savedSettingsType_;
        gGame.state = savedGameState_;
    }

    // Takes a path with forward slashes, relative to the vehicles folder, and creates the file for
    // a later Read or Scan.
    void WriteVehicle(const std::string& relative, const std::string& text) {
        dir_.Write("SeasonData/Vehicles/" + relative, text);
    }

    // Reads one .veh file of the test folder through the catalogue's reader.
    bool ReadVehicle(const std::string& relative, const std::string& text, VehicleEntry& entry) {
        // The file is written with forward slashes, while the reader is given the game's backslash
        // form. "TeamA/car.veh" is therefore read as "SeasonData\Vehicles\TeamA\car.veh".
        WriteVehicle(relative, text);
        std::string path = "SeasonData\\Vehicles\\" + relative;
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return entry.Read(path.c_str());
    }

    // Must run before the action whose messages a test wants to see, since TraceText reads the
    // file this call sets up.
    void StartTraceLog() { gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/Log\\").c_str()); }
    std::string TraceText() {
        // The log is closed before its file is read, so that text still held in a buffer is on
        // disk. Tests that look for several messages keep the returned string and search that.
        gTraceLog.Close();
        return ReadAll(dir_.File("Log/trace.txt"));
    }

    CatalogueScope catalogues_;
    TempDir dir_;
    // Needs dir_ to be declared above it, because members are initialised in order of declaration.
    // Destruction runs the other way round, so the current directory is released before the folder
    // it points to goes.
    ScopedCurrentDir cwd_{dir_.Path()};
    int32_t savedNeutralizer_ = 0;
    int32_t savedSettingsType_ = 0;
    int savedGameState_ = 0;
};

void ExpectVector(const float (&actual)[3], float x, float y, float z, const std::string& context) {
    EXPECT_FLOAT_EQ(actual[0], x) << context;
    EXPECT_FLOAT_EQ(actual[1], y) << context;
    EXPECT_FLOAT_EQ(actual[2], z) << context;
}

// Flattens the liveries to "track|livery" in their stored order, so one comparison checks content,
// count and order together. An entry with both parts empty shows up as "|".
std::vector<std::string> TrackLiveries(const VehicleEntry& entry) {
    std::vector<std::string> liveries;
    for (const TrackLivery& livery : entry.trackLiveries) {
        liveries.push_back(std::string(livery.track.Text()) + "|" + livery.livery.Text());
    }
    return liveries;
}

TEST_F(CatalogueTest, ReadsEveryKeyOfAVehicleFile) {
    VehicleEntry entry;
    // The first line and the text after Team's closing quote are comments, which must neither fail
    // the read nor end up in a value.
    ASSERT_TRUE(ReadVehicle("TeamA/car.veh",
                            "// a comment line\n"
                            "GenString=\"F1\"\n"
                            "Eyepoint=(0.1, 0.9, -0.3)\n"
                            "MirrorNorm=(0.0,0.2,-1.0)\n"
                            "SteeringWheelAxis=(0.0,0.5,0.8)\n"
                            "Number=\"27\"\n"
                            "Team=\"Scuderia Test\"  // trailing comment\n"
                            "Driver=\"Ann Driver\"\n"
                            "Description=\"Test Car\"\n"
                            "Engine=\"V10 3.0\"\n"
                            "Manufacturer=\"Maker\"\n"
                            "Classes=\"F1 Season2002\"\n"
                            "FullTeamName=\"Scuderia Test Racing\"\n"
                            "TeamFounded=\"1950\"\n"
                            "TeamHeadquarters=\"Somewhere\"\n"
                            "TeamStarts=\"600\"\n"
                            "TeamPoles=\"150\"\n"
                            "TeamWins=\"140\"\n"
                            "TeamWorldChampionships=\"12\"\n"
                            "DefaultLivery=\"car_default.tga\"\n"
                            "PitcrewLivery=\"crew.tga\"\n",
                            entry));
    EXPECT_STREQ(entry.vehicleFile.Text(), "SeasonData\\Vehicles\\TeamA\\car.veh");
    EXPECT_STREQ(entry.genString, "F1");
    ExpectVector(entry.eyepoint, 0.1f, 0.9f, -0.3f, "eye");
    ExpectVector(entry.mirrorNorm, 0.0f, 0.2f, -1.0f, "mirror normal");
    ExpectVector(entry.steeringWheelAxis, 0.0f, 0.5f, 0.8f, "wheel axis");
    EXPECT_STREQ(entry.number, "27");
    EXPECT_STREQ(entry.team, "Scuderia Test");
    EXPECT_STREQ(entry.driver, "Ann Driver");
    EXPECT_STREQ(entry.description, "Test Car");
    EXPECT_STREQ(entry.engine, "V10 3.0");
    EXPECT_STREQ(entry.manufacturer, "Maker");
    EXPECT_STREQ(entry.classes, "F1 Season2002");
    EXPECT_STREQ(entry.fullTeamName, "Scuderia Test Racing");
    EXPECT_STREQ(entry.teamFounded, "1950");
    EXPECT_STREQ(entry.teamHeadquarters, "Somewhere");
    EXPECT_STREQ(entry.teamStarts, "600");
    EXPECT_STREQ(entry.teamPoles, "150");
    EXPECT_STREQ(entry.teamWins, "140");
    EXPECT_STREQ(entry.teamWorldChampionships, "12");
    EXPECT_STREQ(entry.defaultLivery.Text(), "car_default.tga");
    EXPECT_STREQ(entry.pitcrewLivery.Text(), "crew.tga");
    // No key in the file sets this one: it is the vehicle file's base name with the extension
    // .tga, so car.veh gives car.tga.
    EXPECT_STREQ(entry.ownLivery, "car.tga");
}

// An eye point also fills the camera target and the mirror position, the mirror 0.08 lower in y:
// an eye height of 1.0 gives 0.92. Each of the two is held back on its own once its key has been
// read, whichever side of the eye point that key stands on. A value that was merely filled in does
// not count as read, so a second Eyepoint line moves it again, to 2.0 and 1.92 in the last case.
TEST_F(CatalogueTest, CameraTargetAndMirrorDefaultFromTheEyePointUnlessReadBefore) {
    struct Case {
        const char* name;
        std::string lines;
        float target[3];
        float mirror[3];
    };
    const std::vector<Case> cases = {
        {"eye only", "Eyepoint=(0.5,1.0,2.0)\n", {0.5f, 1.0f, 2.0f}, {0.5f, 0.92f, 2.0f}},
        {"no eye", "Number=\"1\"\n", {0, 0, 0}, {0, 0, 0}},
        {"target and mirror before the eye",
         "CameraTarget=(1,2,3)\nMirrorPos=(4,5,6)\nEyepoint=(0.5,1.0,2.0)\n",
         {1, 2, 3},
         {4, 5, 6}},
        {"target and mirror after the eye",
         "Eyepoint=(0.5,1.0,2.0)\nCameraTarget=(1,2,3)\nMirrorPos=(4,5,6)\n",
         {1, 2, 3},
         {4, 5, 6}},
        {"mirror before, target defaulted",
         "MirrorPos=(4,5,6)\nEyepoint=(0.5,1.0,2.0)\n",
         {0.5f, 1.0f, 2.0f},
         {4, 5, 6}},
        {"a later eye point moves the defaults",
         "Eyepoint=(0.5,1.0,2.0)\nEyepoint=(1.5,2.0,3.0)\n",
         {1.5f, 2.0f, 3.0f},
         {1.5f, 1.92f, 3.0f}},
    };
    for (const Case& c : cases) {
        // A new entry for each case, so that no vector or default from the case before can carry
        // over.
        VehicleEntry entry;
        ASSERT_TRUE(ReadVehicle("v.veh", c.lines, entry)) << c.name;
        ExpectVector(entry.cameraTarget, c.target[0], c.target[1], c.target[2], c.name);
        ExpectVector(entry.mirrorPos, c.mirror[0], c.mirror[1], c.mirror[2], c.name);
        // None of the cases names these two keys, so they show the starting values: a wheel axis
        // along z and a zero mirror normal, both untouched by the eye point.
        ExpectVector(entry.steeringWheelAxis, 0, 0, 1, c.name);
        ExpectVector(entry.mirrorNorm, 0, 0, 0, c.name);
    }
}

// The made-up text is "#", the number cut to four characters, a space and the team cut to fifty.
// "123456" with sixty T therefore gives "#1234 " and fifty T, 56 characters in all. With neither
// key present just "# " is left, and an explicit empty Description counts the same as a missing
// one.
TEST_F(CatalogueTest, EmptyDescriptionIsMadeOfNumberAndTeam) {
    const std::string longTeam(60, 'T');
    struct Case {
        std::string lines;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Number=\"123456\"\nTeam=\"" + longTeam + "\"\n", "#1234 " + std::string(50, 'T')},
        {"Number=\"7\"\nTeam=\"Blue\"\n", "#7 Blue"},
        {"Number=\"7\"\nTeam=\"Blue\"\nDescription=\"\"\n", "#7 Blue"},
        {"", "# "},
        {"Number=\"7\"\nDescription=\"Own Text\"\n", "Own Text"},
    };
    for (const Case& c : cases) {
        VehicleEntry entry;
        ASSERT_TRUE(ReadVehicle("v.veh", c.lines, entry));
        EXPECT_EQ(entry.description, c.expected) << c.lines;
    }
}

TEST_F(CatalogueTest, OverlongValuesAreCutToTheirFields) {
    // 300 characters exceed the widest limit in the table below, the 255 of Classes, so every
    // field listed has to cut its value.
    const std::string text(300, 'x');
    std::string lines;
    for (const char* key : {"GenString", "Number", "Team", "Driver", "Description", "Engine", "Manufacturer",
                            "Classes", "FullTeamName", "TeamFounded", "TeamHeadquarters", "TeamStarts",
                            "TeamPoles", "TeamWins", "TeamWorldChampionships"}) {
        lines += std::string(key) + "=\"" + text + "\"\n";
    }
    VehicleEntry entry;
    ASSERT_TRUE(ReadVehicle("v.veh", lines, entry));
    struct Field {
        const char* name;
        const char* value;
        size_t length;
    };
    // The lengths are the characters kept, without the terminator. A change to a field's size in
    // VehicleEntry has to be matched here.
    const Field fields[] = {
        {"GenString", entry.genString, 15},
        {"Number", entry.number, 7},
        {"Team", entry.team, 63},
        {"Driver", entry.driver, 63},
        {"Description", entry.description, 63},
        {"Engine", entry.engine, 63},
        {"Manufacturer", entry.manufacturer, 63},
        {"Classes", entry.classes, 255},
        {"FullTeamName", entry.fullTeamName, 127},
        {"TeamFounded", entry.teamFounded, 15},
        {"TeamHeadquarters", entry.teamHeadquarters, 63},
        {"TeamStarts", entry.teamStarts, 15},
        {"TeamPoles", entry.teamPoles, 15},
        {"TeamWins", entry.teamWins, 15},
        {"TeamWorldChampionships", entry.teamWorldChampionships, 15},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(std::string(field.value), std::string(field.length, 'x')) << field.name;
    }
}

TEST_F(CatalogueTest, DataFileNamesAreCutTo63CharactersBeforeTheyAreResolved) {
    const std::string name(63, 'h');
    // A file with the bare 63-character name exists from the start. The lookup still has to come
    // back empty, which shows that the extension is added before anything is opened.
    dir_.Write("SeasonData/Vehicles/" + name, "physics");
    VehicleEntry entry;
    ASSERT_TRUE(ReadVehicle("v.veh", "HDVehicle=\"" + name + "tail.hdv\"\n", entry));
    // The cut name has no "." left, so ".HDV" is appended; that file does not exist.
    EXPECT_STREQ(entry.hdvFile.Text(), "");
    dir_.Write("SeasonData/Vehicles/" + name + ".HDV", "physics");
    // The same .veh file is read again into the same entry. Just the .HDV file is new, so the path
    // found now comes from that file alone.
    ASSERT_TRUE(entry.Read("SeasonData\\Vehicles\\v.veh"));
    EXPECT_EQ(std::string(entry.hdvFile.Text()), "SeasonData\\Vehicles\\" + name + ".HDV");
}

TEST_F(CatalogueTest, DataFilesAreFoundBesideTheVehicleThenInTheVehiclesFolderThenInCommon) {
    struct Case {
        const char* name;
        std::vector<std::string> files; // relative to SeasonData
        std::string soundsValue;
        std::string expected; // "" when not found
    };
    // Candidates are tried in the order of the first three cases, and the extension .SFX is added
    // when the value has none of its own. The result spells the name as it was asked for, not as
    // it is on disk: common/ENGINE.sfx is reported as engine.SFX. In the last case writing
    // "inside" turns engine.SFX into a directory, which must not pass for a sound file.
    const std::vector<Case> cases = {
        {"beside wins",
         {"Vehicles/TeamA/engine.SFX", "Vehicles/engine.SFX", "common/engine.SFX"},
         "engine",
         "SeasonData\\Vehicles\\TeamA\\engine.SFX"},
        {"vehicles folder next",
         {"Vehicles/engine.SFX", "common/engine.SFX"},
         "engine",
         "SeasonData\\Vehicles\\engine.SFX"},
        {"common last", {"common/engine.SFX"}, "engine", "SeasonData\\common\\engine.SFX"},
        {"any letter case", {"common/ENGINE.sfx"}, "engine", "SeasonData\\common\\engine.SFX"},
        {"own extension kept",
         {"Vehicles/TeamA/engine.snd", "Vehicles/TeamA/engine.SFX"},
         "engine.snd",
         "SeasonData\\Vehicles\\TeamA\\engine.snd"},
        {"nowhere", {}, "engine", ""},
        {"a folder is no file", {"Vehicles/TeamA/engine.SFX/inside"}, "engine", ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own root and current directory, since a file left over from an
        // earlier case could satisfy a later lookup.
        TempDir root;
        ScopedCurrentDir cwd(root.Path());
        for (const std::string& file : c.files) {
            root.Write("SeasonData/" + file, "sound set");
        }
        root.Write("SeasonData/Vehicles/TeamA/car.veh", "Sounds=\"" + c.soundsValue + "\"\n");
        VehicleEntry entry;
        ASSERT_TRUE(entry.Read("SEASONDATA\\VEHICLES\\TEAMA\\CAR.VEH")) << c.name;
        // The first candidate keeps the folder of the (upper-cased) vehicle path.
        std::string expected = c.expected;
        // The prefix "SeasonData\Vehicles\TeamA\" is 26 characters long. Paths in the vehicles
        // folder or in common do not start with it and stay as written, because those folders do
        // not come from the vehicle's own path.
        if (expected.rfind("SeasonData\\Vehicles\\TeamA\\", 0) == 0) {
            expected.replace(0, 26, "SEASONDATA\\VEHICLES\\TEAMA\\");
        }
        EXPECT_EQ(std::string(entry.soundFile.Text()), expected) << c.name;
    }
}

// The return value tells success (0) from failure (-1). The path alone does not, because after a
// failure it still holds whatever the caller had in it.
TEST_F(CatalogueTest, FindVehicleDataFileKeepsThePathWhenNothingOpens) {
    TextBuffer path;
    path.Assign("previous");
    EXPECT_EQ(FindVehicleDataFile("missing", ".GEN", "SeasonData\\Vehicles\\", path), -1);
    EXPECT_STREQ(path.Text(), "previous");
    dir_.Write("SeasonData/Vehicles/found.GEN", "template");
    EXPECT_EQ(FindVehicleDataFile("found", ".GEN", "SeasonData\\Vehicles\\", path), 0);
    EXPECT_STREQ(path.Text(), "SeasonData\\Vehicles\\found.GEN");
}

TEST_F(CatalogueTest, AbsentDataFileKeysAreNotLookedUp) {
    // If an absent key were looked up as an empty name, adding the extension would give ".HDV" and
    // find this very file. An empty hdvFile thus proves that the lookup was skipped, and the trace
    // shows that no other data file was searched for in vain either.
    WriteVehicle(".HDV", "a file named only by the extension");
    StartTraceLog();
    VehicleEntry entry;
    ASSERT_TRUE(ReadVehicle("v.veh", "Number=\"1\"\n", entry));
    EXPECT_STREQ(entry.hdvFile.Text(), "");
    EXPECT_EQ(TraceText().find("Could not find"), std::string::npos);
}

TEST_F(CatalogueTest, MissingDataFilesAreLoggedOnlyOutsideTheFrameLoop) {
    StartTraceLog();
    TextBuffer path;
    // The same kind of failed lookup runs once in each state, with different names, so one reading
    // of the log can tell which of the two was reported.
    gGame.state = kStateRunning;
    FindVehicleDataFile("quiet", ".HDV", "", path);
    gGame.state = kStateEnter;
    FindVehicleDataFile("loud", ".HDV", "", path);
    const std::string trace = TraceText();
    EXPECT_EQ(trace.find("Could not find quiet.HDV"), std::string::npos);
    EXPECT_NE(trace.find("Could not find loud.HDV"), std::string::npos);
}

TEST_F(CatalogueTest, TrackLiveriesAccumulateNewestFirst) {
    StartTraceLog();
    VehicleEntry entry;
    ASSERT_TRUE(ReadVehicle("v.veh",
                            "TrackLivery=\"Monza , monza_red.tga\"\n"
                            "TrackLivery=\"NoCommaHere\"\n"
                            "TrackLivery=\"Spa,spa_blue.tga\"\n"
                            "TrackLivery=\"Monza,monza_gold.tga\"\n",
                            entry));
    // Blanks around the comma are dropped, so "Monza , monza_red.tga" gives "Monza|monza_red.tga".
    // The line without a comma adds nothing, and a second livery for a track is added in front of
    // the first without replacing it.
    EXPECT_EQ(TrackLiveries(entry),
              (std::vector<std::string>{"Monza|monza_gold.tga", "Spa|spa_blue.tga", "Monza|monza_red.tga"}));
    // Both Monza liveries are still stored; the search takes the first match from the front, so
    // the line read last wins. Letter case of the track does not matter.
    EXPECT_STREQ(entry.FindTrackLivery("MONZA"), "monza_gold.tga");
    EXPECT_STREQ(entry.FindTrackLivery("spa"), "spa_blue.tga");
    EXPECT_EQ(entry.FindTrackLivery("Imola"), nullptr);
    // The rejected line is reported with the expected format and the file it came from, while the
    // read as a whole still succeeds.
    EXPECT_NE(TraceText().find("Format is: TrackLivery=\"<trackname>,<liveryname>\" in file "
                               "\"SeasonData\\Vehicles\\v.veh\""),
              std::string::npos);
}

TEST_F(CatalogueTest, LiveriesCountPicturesNamedLikeTheirFolder) {
    WriteVehicle("TeamA/car.veh", "Number=\"1\"\n");
    // A picture counts when its base name equals the folder directly around it, whatever the
    // letter case. car.tga and red.tga fail on the name, Deep/blue.tga matches the folder one
    // level too high, and green.bmp has the right name but is not a .tga.
    for (const char* picture :
         {"TeamA/teama.tga", "TeamA/car.tga", "TeamA/Blue/BLUE.TGA", "TeamA/Blue/red.tga",
          "TeamA/Blue/Deep/deep.tga", "TeamA/Blue/Deep/blue.tga", "TeamA/Green/green.bmp"}) {
        WriteVehicle(picture, "picture");
    }
    VehicleEntry entry;
    ASSERT_TRUE(entry.Read("SEASONDATA\\VEHICLES\\TEAMA\\CAR.VEH"));
    // The base name is taken from the path as passed in, here in capitals, and just the extension
    // is added in small letters.
    EXPECT_STREQ(entry.ownLivery, "CAR.tga");
    // teama.tga in TeamA, BLUE.TGA in Blue and deep.tga in Deep.
    EXPECT_EQ(entry.liveryCount, 3);
}

TEST_F(CatalogueTest, HostileVehicleFilesReadWithoutHarm) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string binary = "Number=\"9\"\n";
    for (int i = 0; i < 2048; ++i) {
        // 37 is odd, so each run of 256 steps produces every byte value once: zero bytes, quotes
        // and line ends are all included, eight times over.
        binary += static_cast<char>((i * 37) & 0xFF);
    }
    binary += "\nTeam=\"After\"\n";
    const std::vector<Case> cases = {
        {"binary bytes", binary},
        {"very long line", "Team=\"" + std::string(5000, 'L') + "\"\nDriver=\"D\"\n"},
        {"missing quotes", "Team=NoQuotes\nDriver=\"Open ended\nNumber=\"\n"},
        {"broken vectors", "Eyepoint=(1,2\nCameraTarget=nan\nMirrorPos=(nan,inf,3)\nMirrorNorm=()\n"},
        {"separator soup", "TrackLivery=\",\"\nTrackLivery=\"\"\nClasses=\"\"\"\"\n===\n\"\n"},
    };
    for (const Case& c : cases) {
        VehicleEntry entry;
        ASSERT_TRUE(ReadVehicle("v.veh", c.text, entry)) << c.name;
        // A length strictly below the array size means that the terminator lies inside the field,
        // even after a 5000-character value or raw bytes.
        EXPECT_LT(std::string(entry.team).size(), sizeof entry.team) << c.name;
        EXPECT_LT(std::string(entry.description).size(), sizeof entry.description) << c.name;
    }

    VehicleEntry quotes;
    ASSERT_TRUE(ReadVehicle("v.veh", cases[2].text, quotes));
    // A value without quotes is still taken, but in capitals. One whose closing quote is missing
    // runs to the end of its line.
    EXPECT_STREQ(quotes.team, "NOQUOTES");
    EXPECT_STREQ(quotes.driver, "Open ended");

    VehicleEntry vectors;
    ASSERT_TRUE(ReadVehicle("v.veh", cases[3].text, vectors));
    // Figures that are missing at the end of a vector leave their components at 0, so "(1,2" is
    // read as (1, 2, 0).
    ExpectVector(vectors.eyepoint, 1, 2, 0, "partial eye point");
    // MirrorPos=(nan,inf,3) is dropped as a whole, its valid 3 included. What remains is the
    // default from the eye point (1, 2, 0), with y lowered by 0.08 to 1.92.
    ExpectVector(vectors.mirrorPos, 1, 1.92f, 0,
                 "a vector with a figure that is no number keeps the default");

    VehicleEntry soup;
    ASSERT_TRUE(ReadVehicle("v.veh", cases[4].text, soup));
    // The value "," has a comma, so it is stored with an empty track and an empty livery. The
    // empty value has none and is rejected.
    EXPECT_EQ(TrackLiveries(soup), std::vector<std::string>{"|"});
}

TEST_F(CatalogueTest, CarNumberValues) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so "12A" is 12 and "A12" is 0. Null and empty text also give 0, and figures beyond
    // the range of int are held at its ends.
    const Case cases[] = {{"12", 12},
                          {" 7", 7},
                          {"-3", -3},
                          {"12A", 12},
                          {"A12", 0},
                          {"", 0},
                          {nullptr, 0},
                          {"99999999999", INT_MAX},
                          {"-99999999999", INT_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(CarNumberValue(c.text), c.value) << (c.text != nullptr ? c.text : "null");
    }
}

TEST_F(CatalogueTest, ScanReadsTheVehicleTreeSortedByCarNumber) {
    WriteVehicle("TeamA/twelve.veh", "Number=\"12\"\nDriver=\"Twelve\"\nTrackLivery=\"Spa,twelve.tga\"\n");
    WriteVehicle("TeamB/three.veh", "Number=\"3\"\nDriver=\"Three\"\n");
    // "XX" has the value 0, which puts this car before number 3 in the sorted catalogue.
    WriteVehicle("letters.veh", "Number=\"XX\"\nDriver=\"Letters\"\nTrackLivery=\"Spa,letters.tga\"\n");
    WriteVehicle("TeamB/notes.txt", "Number=\"1\"\n");
    // The link is listed like any other .veh file, but its target does not exist, so it cannot be
    // opened. Scan has to log it, leave it out of the count and carry on with the others.
    fs::create_symlink(dir_.File("nowhere.veh"), dir_.File("SeasonData/Vehicles/broken.veh"));
    StartTraceLog();

    ASSERT_EQ(gVehicleList.Scan(), 3);
    ASSERT_EQ(gVehicleList.Count(), 3);
    EXPECT_STREQ(gVehicleList.Entry(0)->driver, "Letters");
    EXPECT_STREQ(gVehicleList.Entry(1)->driver, "Three");
    EXPECT_STREQ(gVehicleList.Entry(2)->driver, "Twelve");
    // The first index past the end answers with null, so callers can test the result and need not
    // check the range themselves.
    EXPECT_EQ(gVehicleList.Entry(3), nullptr);
    // Scan stores its paths in capitals, unlike a direct Read, which keeps the spelling it was
    // given. Code that compares vehicle paths has to ignore letter case.
    EXPECT_STREQ(gVehicleList.Entry(0)->vehicleFile.Text(), "SEASONDATA\\VEHICLES\\LETTERS.VEH");
    EXPECT_STREQ(gVehicleList.Entry(2)->vehicleFile.Text(), "SEASONDATA\\VEHICLES\\TEAMA\\TWELVE.VEH");
    // Entries move whole, each with its own track liveries.
    EXPECT_STREQ(gVehicleList.Entry(0)->FindTrackLivery("Spa"), "letters.tga");
    // Sorting has moved the entries away from their listing order, so this also shows that the
    // list of liveries travelled with its car.
    EXPECT_STREQ(gVehicleList.Entry(2)->FindTrackLivery("Spa"), "twelve.tga");
    EXPECT_TRUE(gVehicleList.Entry(1)->trackLiveries.empty());
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("Could not open SEASONDATA\\VEHICLES\\BROKEN.VEH"), std::string::npos);
    EXPECT_NE(trace.find("Failed reading data for SEASONDATA\\VEHICLES\\BROKEN.VEH"), std::string::npos);
}

TEST_F(CatalogueTest, EqualCarNumbersFollowTheExchangesOfTheSelectionSort) {
    // In listing order a(0) b(5) c(5) d(0): d is exchanged with b, so b ends up behind c.
    WriteVehicle("a.veh", "Number=\"0\"\nDriver=\"a\"\n");
    WriteVehicle("b.veh", "Number=\"5\"\nDriver=\"b\"\n");
    WriteVehicle("c.veh", "Number=\"5\"\nDriver=\"c\"\n");
    WriteVehicle("d.veh", "Number=\"zero\"\nDriver=\"d\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 4);
    std::string order;
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        order += gVehicleList.Entry(i)->driver;
    }
    // The result depends on the sort method: a stable sort would give "adbc". Replacing the
    // selection sort would therefore change which of two equally numbered cars comes first, and
    // with it the catalogue indices.
    EXPECT_EQ(order, "adcb");
}

TEST_F(CatalogueTest, RescanReplacesTheCatalogue) {
    WriteVehicle("a.veh", "Number=\"1\"\n");
    WriteVehicle("b.veh", "Number=\"2\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 2);
    fs::remove(dir_.File("SeasonData/Vehicles/a.veh"));
    // The second scan must start from an empty list; if it added to the old one, the deleted car
    // would still be counted.
    ASSERT_EQ(gVehicleList.Scan(), 1);
    EXPECT_STREQ(gVehicleList.Entry(0)->number, "2");
    gConfig.SetFolder(ConfigFolder::Vehicles, "Empty\\");
    // The folder "Empty" was never created, and scanning it counts as finding no cars. The earlier
    // entries must go in that case too, leaving no current entry.
    EXPECT_EQ(gVehicleList.Scan(), 0);
    EXPECT_EQ(gVehicleList.GetCurrent(), nullptr);
}

TEST_F(CatalogueTest, VehicleSelection) {
    WriteVehicle("alpha.veh", "Number=\"1\"\nDriver=\"Alpha\"\n");
    WriteVehicle("Sub/beta.veh", "Number=\"2\"\nDriver=\"Beta\"\n");
    WriteVehicle("bravo.veh", "Number=\"3\"\nDriver=\"Bravo\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 3);

    gVehicleList.SelectByFile("seasondata\\vehicles\\sub\\BETA.veh");
    EXPECT_EQ(gVehicleList.CurrentIndex(), 1);
    // A file that is not in the catalogue leaves the selection where it was, on Beta.
    gVehicleList.SelectByFile("SEASONDATA\\VEHICLES\\NONE.VEH");
    EXPECT_EQ(gVehicleList.CurrentIndex(), 1);

    gVehicleList.SelectByPrefix("BR");
    EXPECT_EQ(gVehicleList.CurrentIndex(), 2);
    // Both Beta and Bravo start with "b", and the first in catalogue order is taken, index 1. When
    // nothing matches, as with "zulu", the selection goes back to 0, whereas SelectByFile keeps
    // it.
    gVehicleList.SelectByPrefix("b");
    EXPECT_EQ(gVehicleList.CurrentIndex(), 1);
    gVehicleList.SelectByPrefix("zulu");
    EXPECT_EQ(gVehicleList.CurrentIndex(), 0);

    // Null gives null even though an entry is current at this point; the fallback to the current
    // entry is for names that are merely unknown.
    EXPECT_EQ(gVehicleList.FindByFile(nullptr), nullptr);
    // The lookup also makes Bravo the current entry, which is what the unknown file further down
    // is answered with. Code that just wants to look must not use it if the player's choice has to
    // stay.
    VehicleEntry* bravo = gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\BRAVO.VEH");
    ASSERT_NE(bravo, nullptr);
    EXPECT_STREQ(bravo->driver, "Bravo");
    // An unknown file keeps the selection and answers with the current entry.
    EXPECT_EQ(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\NONE.VEH"), bravo);
    EXPECT_EQ(gVehicleList.IndexOf(bravo), 2);
    EXPECT_EQ(gVehicleList.IndexOf(nullptr), -1);

    // An index outside the three entries is not brought back into range, so GetCurrent can return
    // null and its callers have to expect that.
    gVehicleList.SetCurrentIndex(7);
    EXPECT_EQ(gVehicleList.GetCurrent(), nullptr);
}

// A replay's cars, a season's field and the standings' teams are looked up in the catalogue, but its current
// entry is the car the player chose (the one a new profile takes): none of them may move it.
TEST_F(CatalogueTest, LookingUpOtherCarsLeavesThePlayersChosenCarCurrent) {
    WriteVehicle("alpha.veh", "Number=\"1\"\nDriver=\"Alpha\"\nTeam=\"Red\"\n");
    WriteVehicle("bravo.veh", "Number=\"2\"\nDriver=\"Bravo\"\nTeam=\"Blue\"\n");
    WriteVehicle("charlie.veh", "Number=\"3\"\nDriver=\"Charlie\"\nTeam=\"Purple\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 3);
    // Career::links is shared by the whole process. It is kept before Game::LinkManagers runs and
    // put back at the end of the test, where the slots are reset as well.
    const CareerLinks savedLinks = Career::links;
    Game::LinkManagers();
    VehicleSlot& slot = gDynMan.slots[3];
    SeasonDriver driver;
    driver.active = 1;
    // Must equal the index of the slot taken above, because the last case calls ApplyToSlot and
    // then reads the team name from that slot.
    driver.originalGridPosition = 3;
    driver.name.Assign("Charlie");
    // The lambdas capture slot and driver by reference, so they see the vehicle file that the loop
    // assigns just before each call. The two replay cases pass their short name to the slot
    // directly.
    const struct {
        const char* what;
        const char* vehicleFile;
        std::function<std::string()> lookUp;
        std::string team;
    } cases[] = {
        {"a replayed car", "CHARLIE",
         [&] {
             slot.SetEntryByFile("CHARLIE");
             return std::string(slot.teamName);
         },
         "Purple"},
        {"a replayed car not installed takes the first entry", "ZULU",
         [&] {
             slot.SetEntryByFile("ZULU");
             return std::string(slot.teamName);
         },
         "Red"},
        {"a season driver's team", "SEASONDATA\\VEHICLES\\CHARLIE.VEH",
         [&] { return std::string(driver.GetTeamNamePtr()); }, "Purple"},
        {"a season driver put into its slot", "SEASONDATA\\VEHICLES\\CHARLIE.VEH",
         [&] {
             driver.ApplyToSlot();
             return std::string(slot.teamName);
         },
         "Purple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the team that the case before put into the slot, which could otherwise pass as
        // this case's answer.
        slot.ClearIdentity();
        driver.vehicleFile.Assign(c.vehicleFile);
        // Bravo's team is Blue, and no case expects Blue. A lookup that wrongly answered with the
        // current entry would fail on the team, and one that moved the selection would fail on the
        // driver below.
        gVehicleList.SelectByFile("SEASONDATA\\VEHICLES\\BRAVO.VEH");
        EXPECT_EQ(c.lookUp(), c.team);
        ASSERT_NE(gVehicleList.GetCurrent(), nullptr);
        EXPECT_STREQ(gVehicleList.GetCurrent()->driver, "Bravo");
    }
    // A season driver whose car is not installed has no team, not the player's.
    driver.vehicleFile.Assign("SEASONDATA\\VEHICLES\\ZULU.VEH");
    // Null, not the first entry's team: a season driver is treated differently from the replayed
    // car ZULU above, which falls back to Red.
    EXPECT_EQ(driver.GetTeamNamePtr(), nullptr);
    Career::links = savedLinks;
    gDynMan.ResetAllSlots();
}

// Vehicles by driver name (one letter each) with their classes, in catalogue (car number) order.
class VehicleFilterTest : public CatalogueTest {
protected:
    void SetUp() override {
        // The base fixture sets the folders and the profile values, so it has to run before files
        // are written and scanned.
        CatalogueTest::SetUp();
        const char* classes[] = {"F1 NotAI", "F1 GT", "GTX", "F3", "Historic", "f1 gt notai"};
        for (int i = 0; i < 6; ++i) {
            const std::string driver(1, static_cast<char>('a' + i));
            // Car numbers run from 1 to 6 in letter order, so driver a has catalogue index 0 and f
            // has index 5. The expected strings in the tests can thus be read as lists of indices.
            WriteVehicle(driver + ".veh", "Number=\"" + std::to_string(i + 1) + "\"\nDriver=\"" + driver +
                                              "\"\nClasses=\"" + classes[i] + "\"\n");
        }
        ASSERT_EQ(gVehicleList.Scan(), 6);
    }

    // Joins the drivers in the filter's own order, so a test can check membership and order with
    // one string. It goes through GetEntry, which also moves the filter's cursor.
    static std::string Listed(VehicleFilter& filter) {
        std::string drivers;
        for (int n = 0; n < filter.Count(); ++n) {
            drivers += filter.GetEntry(n)->driver;
        }
        return drivers;
    }
};

TEST_F(VehicleFilterTest, ClassExpressions) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Words before any switch belong to the AND group, and a car needs all of them. OR: adds cars
    // with at least one of its words, and NOT: removes cars with any of its words but lists
    // nothing by itself. The AND matches come first and the OR matches follow, so "F1 OR: F3
    // Historic" gives abf and then de. "GT" also matches GTX. A null or empty expression lists all
    // cars, but one made of separators alone lists none.
    const Case cases[] = {
        {"", "abcdef"},
        {nullptr, "abcdef"},
        {"F1", "abf"},
        {"f1 GT", "bf"},
        {"AND: F1, GT", "bf"},
        {"GT", "bcf"},
        {"OR: GT F3 NOT: NotAI", "bcd"},
        {"or:\tgt\nf3 not: notai", "bcd"},
        {"NOT: NotAI", ""},
        {"F1 OR: F3 Historic", "abfde"},
        {"OR: Historic F1", "abef"},
        {"F1 NOT: GT", "a"},
        {"Nothing OR: Nothing", ""},
        {", ,\t", ""},
    };
    VehicleFilter filter;
    for (const Case& c : cases) {
        // Apply returns the number of cars listed, which has to agree with the one-letter drivers
        // in the expected string.
        EXPECT_EQ(filter.Apply(c.expression), static_cast<int>(std::string(c.expected).size()))
            << (c.expression != nullptr ? c.expression : "null");
        EXPECT_EQ(Listed(filter), c.expected) << (c.expression != nullptr ? c.expression : "null");
    }
}

TEST_F(VehicleFilterTest, EachGroupKeepsAtMost49Words) {
    std::string fortyNine;
    for (int i = 0; i < 49; ++i) {
        // No class contains "Zzz", so these words use up the places of a group without changing
        // what it matches.
        fortyNine += "Zzz ";
    }
    struct Case {
        std::string expression;
        const char* expected;
    };
    // In the second and third cases Historic is the 50th word of its group and is dropped, so it
    // neither adds car e nor removes it. With a single Zzz before it, it counts and removes e. The
    // last case returns to the NOT group after other switches: the group is still full, so going
    // back to it does not start its count afresh.
    const std::vector<Case> cases = {
        // The 50th AND word would match nothing, but it is not kept.
        {"F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F "
         "Missing",
         "abdf"},
        {"OR: " + fortyNine + "Historic", ""},
        {"OR: Historic NOT: " + fortyNine + "Historic", "e"},
        {"OR: Historic NOT: Zzz Historic", ""},
        // Group switches are not words of a group.
        {"OR: Historic NOT: " + fortyNine + "AND: OR: NOT: Historic", "e"},
    };
    VehicleFilter filter;
    // A filter lists nothing until Apply has been called, which differs from applying an empty
    // expression.
    EXPECT_EQ(Listed(filter), "");
    for (const Case& c : cases) {
        filter.Apply(c.expression.c_str());
        EXPECT_EQ(Listed(filter), c.expected) << c.expression;
    }
}

TEST_F(VehicleFilterTest, TheProfileMayListEveryVehicleOutsideMultiplayer) {
    VehicleFilter filter;
    // With this profile value the expression is not merely ignored but stored as empty, so
    // Expression reports what is really in force.
    gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
    EXPECT_EQ(filter.Apply("F3"), 6);
    EXPECT_STREQ(filter.Expression(), "");
    // In multiplayer the expression holds again although the profile value is still 1, and F3
    // leaves just car d.
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Multiplayer);
    EXPECT_EQ(filter.Apply("F3"), 1);
    EXPECT_STREQ(filter.Expression(), "F3");
}

TEST_F(VehicleFilterTest, PositionsCursorAndSelection) {
    VehicleFilter filter;
    // "GT" lists b, c and f, which are catalogue indices 1, 2 and 5. From here on a position in
    // the filter and an index in the catalogue are different numbers.
    ASSERT_EQ(filter.Apply("GT"), 3);
    EXPECT_EQ(filter.GetIndex(0), 1);
    EXPECT_EQ(filter.GetIndex(2), 5);
    // A position outside the list answers 0, which is also the index of a real car. GetEntry
    // returns null for the same position and can tell the two apart.
    EXPECT_EQ(filter.GetIndex(3), 0);
    EXPECT_EQ(filter.GetIndex(-1), 0);
    EXPECT_EQ(filter.GetEntry(3), nullptr);
    ASSERT_NE(filter.GetEntry(1), nullptr);
    // The cursor has followed the successful GetEntry(1).
    EXPECT_EQ(filter.Cursor(), 1);

    EXPECT_EQ(filter.GetSelectedIndex(), 1);
    filter.SelectByFile("seasondata\\vehicles\\F.VEH");
    EXPECT_EQ(filter.SelectedPosition(), 2);
    EXPECT_EQ(filter.GetSelectedIndex(), 5);
    // Car a is in the catalogue but not among the GT cars, so the selection falls back to position
    // 0, which is car b at index 1.
    filter.SelectByFile("SEASONDATA\\VEHICLES\\A.VEH");
    EXPECT_EQ(filter.SelectedPosition(), 0);
    EXPECT_EQ(filter.GetSelectedIndex(), 1);

    filter.Apply("F3");
    EXPECT_EQ(filter.SelectedPosition(), 0);
    EXPECT_EQ(filter.GetSelectedIndex(), 3);
    // With nothing listed, the selected index is 0 and says nothing about a car; Count has to be
    // checked first.
    filter.Clear();
    EXPECT_EQ(filter.Count(), 0);
    EXPECT_EQ(filter.GetSelectedIndex(), 0);
}

// A track folder with its .gdb files; the season database names the races in its own order.
class SceneCatalogueTest : public CatalogueTest {
protected:
    // The .scn file is what makes a scene. With empty text no .gdb is written, which gives a scene
    // that has no race data of its own and a checksum of -1.
    void WriteScene(const std::string& relative, const std::string& gdb) {
        dir_.Write("SeasonData/Tracks/" + relative + ".scn", "scene");
        if (!gdb.empty()) {
            dir_.Write("SeasonData/Tracks/" + relative + ".gdb", gdb);
        }
    }

    // The closing brace follows the body directly, so each line of the body has to bring its own
    // line end.
    static std::string RaceNode(const std::string& name, const std::string& body) {
        return name + "\n{\n" + body + "}\n";
    }

    static std::string SceneNames() {
        std::string names;
        for (int i = 0; i < gSceneList.Count(); ++i) {
            names += std::string(gSceneList.Entry(i)->name) + ";";
        }
        return names;
    }
};

TEST_F(SceneCatalogueTest, ScanMergesTheDatabasesAndOrdersLikeTheSeason) {
    // The season database names Spa before Monza; the scene .gdb files add their races behind.
    NameTreeNode* races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
    NameTreeNode* spa = gGameDatabase.Add("Spa", nullptr, nullptr, races);
    gGameDatabase.Add("TrackName", "Spa Circuit", nullptr, spa);
    gGameDatabase.Add("EventName", "Grand Prix", nullptr, spa);
    NameTreeNode* monza = gGameDatabase.Add("Monza", nullptr, nullptr, races);
    gGameDatabase.Add("TrackName", "Autodromo", nullptr, monza);
    WriteScene("A/Monza", "");
    // Differs from A/Monza just in letter case and counts as the same scene. The four .scn files
    // therefore give three entries.
    WriteScene("B/monza", RaceNode("Zeltweg", "TrackName=A1-Ring\n"));
    WriteScene("Imola", "");
    WriteScene("Spa", "");
    dir_.Write("SeasonData/Tracks/readme.txt", "not a scene");

    ASSERT_EQ(gSceneList.Scan(), 3);
    // Races of "SeasonRaces" in their order; a scene without a race node last.
    EXPECT_EQ(SceneNames(), "Spa;Monza;Imola;");
    // The later of the two files named Monza (sub-folders are listed deepest first, in name order).
    EXPECT_STREQ(gSceneList.Entry(1)->path, "SeasonData\\Tracks\\B\\monza");
    EXPECT_STREQ(gSceneList.Entry(0)->path, "SeasonData\\Tracks\\Spa");
    EXPECT_EQ(gSceneList.Entry(0)->checksum, -1);
    EXPECT_EQ(gSceneList.Entry(2)->checksum, -1);

    // The .gdb checksum: each byte weighted, the weight stepping from 211 by +1 modulo 115.
    const std::string gdb = ReadAll(dir_.File("SeasonData/Tracks/B/monza.gdb"));
    uint32_t sum = 0;
    int weight = 211;
    for (unsigned char byte : gdb) {
        // Weights run 211, 97, 98 and so on, since 212 % 115 = 97; after 114 comes 0. The first
        // two bytes, "Ze", add 90 x 211 + 101 x 97 = 28787. Bytes are taken as unsigned, because a
        // negative value above 127 would change the sum.
        sum += byte * static_cast<uint32_t>(weight);
        weight = (weight + 1) % 115;
    }
    EXPECT_EQ(gSceneList.Entry(1)->checksum, static_cast<int>(sum));

    char text[64];
    // GetString returns 0 when the value was found and 1 when it was not. Race and key names are
    // matched without regard to letter case.
    EXPECT_EQ(SeasonRaces::GetString(text, sizeof text, "TrackName", "SPA"), 0);
    EXPECT_STREQ(text, "Spa Circuit");
    EXPECT_EQ(SeasonRaces::GetString(text, sizeof text, "trackname", "zeltweg"), 0);
    EXPECT_STREQ(text, "A1-Ring");
    // A buffer of 4 holds three characters and the terminator, so "Spa Circuit" is cut to "Spa",
    // and that still counts as found.
    EXPECT_EQ(SeasonRaces::GetString(text, 4, "TrackName", "Spa"), 0);
    EXPECT_STREQ(text, "Spa");
    // Monza has a race node but no EventName. The buffer is emptied, so the "Spa" from the call
    // before does not linger as a false answer.
    EXPECT_EQ(SeasonRaces::GetString(text, sizeof text, "EventName", "Monza"), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SeasonRaces::GetString(text, sizeof text, "TrackName", "Imola"), 1);
    EXPECT_EQ(SeasonRaces::GetString(nullptr, 10, "TrackName", "Spa"), 1);
    EXPECT_EQ(SeasonRaces::Find("Imola"), nullptr);
    // The pointer is the one from before the scan: merging a .gdb file extends the existing tree
    // and does not rebuild its nodes.
    EXPECT_EQ(SeasonRaces::Find("monza"), monza);
    EXPECT_EQ(gGameDatabase.Find("SeasonRaces"), races);
    // Spa, Monza and Zeltweg. Zeltweg came from the .gdb file beside monza.scn and stays a race
    // although no scene has that name.
    EXPECT_EQ(races->ChildCount(), 3);
}

TEST_F(SceneCatalogueTest, TheSeasonRacesNodeIsCreatedWhenMissing) {
    // Estoril's file, listed first, names Zolder first; that order, not the listing, orders the scenes.
    WriteScene("Estoril",
               RaceNode("Zolder", "TrackName=Zolder\n") + RaceNode("Estoril", "TrackName=Estoril\n"));
    // This file names Zolder a second time. Its data joins the node already made from Estoril's
    // file, so there are two races and not three.
    WriteScene("Zolder", RaceNode("Zolder", "Laps=70\n"));
    ASSERT_EQ(gSceneList.Scan(), 2);
    const NameTreeNode* races = gGameDatabase.Find("SeasonRaces");
    ASSERT_NE(races, nullptr);
    EXPECT_EQ(races->ChildCount(), 2);
    EXPECT_EQ(SceneNames(), "Zolder;Estoril;");
}

TEST_F(SceneCatalogueTest, NoSceneFilesLeavesAnEmptyCatalogueAndSaysWhy) {
    StartTraceLog();
    // Not even the tracks folder exists here. That must count as no scenes, with the likely causes
    // written to the log, and must not stop the program.
    EXPECT_EQ(gSceneList.Scan(), 0);
    EXPECT_EQ(gSceneList.GetCurrent(), nullptr);
    const std::string trace = TraceText();
    for (const char* line :
         {"Could not find any scene files.  Possible problems:",
          "  1) Incorrect season or tracks directory specified in RuvoGT.ini",
          "  2) We do not have read permission for those directories", "  3) There are no scene files!"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

TEST_F(SceneCatalogueTest, SelectionAndTheCurrentSceneTexts) {
    WriteScene("Road/Brands", RaceNode("Brands", "TrackName=Brands Hatch\nEventName=Spring Cup\n"));
    WriteScene("Road/BrandsIndy", RaceNode("BrandsIndy", "TrackName=Brands Indy\n"));
    WriteScene("Oval", "");
    ASSERT_EQ(gSceneList.Scan(), 3);
    // Both Road scenes have race nodes and keep that order; Oval has none and comes last. The
    // indices 0, 1 and 2 used below rest on this.
    ASSERT_EQ(SceneNames(), "Brands;BrandsIndy;Oval;");

    gSceneList.SelectByName("BRANDSINDY");
    EXPECT_EQ(gSceneList.CurrentIndex(), 1);
    EXPECT_STREQ(gSceneList.CurrentName(), "BrandsIndy");
    EXPECT_STREQ(gSceneList.CurrentSceneFile(), "SeasonData\\Tracks\\Road\\BrandsIndy.SCN");
    EXPECT_STREQ(gSceneList.CurrentAIFile(), "SeasonData\\Tracks\\Road\\BrandsIndy.AIW");
    // The whole name has to match, apart from letter case, so "Brand" selects neither Brands nor
    // BrandsIndy. An unknown name and null both leave the selection alone.
    gSceneList.SelectByName("Brand");
    EXPECT_EQ(gSceneList.CurrentIndex(), 1);
    gSceneList.SelectByName(nullptr);
    EXPECT_EQ(gSceneList.CurrentIndex(), 1);

    char text[64];
    // Takes no race name: the current scene, BrandsIndy, decides whose text is returned.
    EXPECT_EQ(SeasonRaces::GetTrackName(text, sizeof text), 0);
    EXPECT_STREQ(text, "Brands Indy");
    EXPECT_EQ(SeasonRaces::GetEventName(text, sizeof text), 1);

    // The first scene whose name prefixes the file's base name.
    gSceneList.SelectByFile("Other\\Folder\\oval_night.scn");
    EXPECT_EQ(gSceneList.CurrentIndex(), 2);
    // Brands is already a prefix of "brandsindy" and stands first, so index 0 is chosen although
    // BrandsIndy would match in full. The result depends on the order of the catalogue.
    gSceneList.SelectByFile("c:\\x\\brandsindy.SCN");
    EXPECT_EQ(gSceneList.CurrentIndex(), 0);
    gSceneList.SelectByFile("Daytona.scn");
    EXPECT_EQ(gSceneList.CurrentIndex(), 0);
    EXPECT_EQ(SeasonRaces::GetEventName(text, sizeof text), 0);
    EXPECT_STREQ(text, "Spring Cup");
    // Null stands for the race of the current scene, which is Brands at this point.
    EXPECT_EQ(SeasonRaces::Find(nullptr), SeasonRaces::Find("Brands"));

    // A profile of its own, so this test leaves the global gPlayerFile alone.
    PlayerFile profile(22);
    gSceneList.SetCurrentIndex(2);
    gSceneList.ApplyCurrent(&profile);
    EXPECT_STREQ(profile.sceneFile.value.Text(), "SeasonData\\Tracks\\Oval.SCN");
    EXPECT_STREQ(profile.sceneDescription.value.Text(), "Oval");
    EXPECT_STREQ(profile.aiDatabaseFile.value.Text(), "SeasonData\\Tracks\\Oval.AIW");

    // An index past the end leaves no current scene. The name is then empty text and not null, the
    // race lookup gives null, and ApplyCurrent must leave the profile as it is instead of writing
    // empty paths over it.
    gSceneList.SetCurrentIndex(9);
    EXPECT_EQ(gSceneList.GetCurrent(), nullptr);
    EXPECT_STREQ(gSceneList.CurrentName(), "");
    EXPECT_EQ(SeasonRaces::Find(nullptr), nullptr);
    profile.sceneDescription.Set("kept");
    gSceneList.ApplyCurrent(&profile);
    EXPECT_STREQ(profile.sceneDescription.value.Text(), "kept");
}

TEST_F(SceneCatalogueTest, ApplyCurrentWithoutAProfileWritesTheGlobalOne) {
    WriteScene("Hill", "");
    ASSERT_EQ(gSceneList.Scan(), 1);
    // Copied into strings before ApplyCurrent(nullptr) overwrites the fields of the global
    // profile. They are put back at the end, since the fixture does not restore these three.
    const std::string saved[] = {gPlayerFile.sceneFile.value.Text(),
                                 gPlayerFile.sceneDescription.value.Text(),
                                 gPlayerFile.aiDatabaseFile.value.Text()};
    gSceneList.SetCurrentIndex(0);
    gSceneList.ApplyCurrent(nullptr);
    EXPECT_STREQ(gPlayerFile.sceneFile.value.Text(), "SeasonData\\Tracks\\Hill.SCN");
    EXPECT_STREQ(gPlayerFile.sceneDescription.value.Text(), "Hill");
    EXPECT_STREQ(gPlayerFile.aiDatabaseFile.value.Text(), "SeasonData\\Tracks\\Hill.AIW");
    gPlayerFile.sceneFile.Set(saved[0].c_str());
    gPlayerFile.sceneDescription.Set(saved[1].c_str());
    gPlayerFile.aiDatabaseFile.Set(saved[2].c_str());
}

TEST_F(SceneCatalogueTest, UnusableScenesAreSkippedAndLongNamesCut) {
    // Creating a link does not create the folders above it, so the tracks folder has to be made
    // first.
    fs::create_directories(dir_.File("SeasonData/Tracks"));
    fs::create_symlink(dir_.File("nowhere.scn"), dir_.File("SeasonData/Tracks/broken.scn"));
    const std::string longFolder(240, 'f');
    // The path without its extension is 18 + 240 + 6 = 264 characters long, which is too much for
    // an entry, so the scene is left out and not stored with a cut path.
    WriteScene(longFolder + "/Track", "");
    const std::string longName(200, 'n');
    WriteScene(longName, "");
    ASSERT_EQ(gSceneList.Scan(), 1);
    // The name is cut to 131 characters, but the path keeps all 200, because it has to open the
    // real file. That path, 218 characters without its extension, still fits.
    EXPECT_EQ(std::string(gSceneList.Entry(0)->name), std::string(131, 'n'));
    EXPECT_EQ(std::string(gSceneList.Entry(0)->path), "SeasonData\\Tracks\\" + longName);
}

class SceneFilterTest : public SceneCatalogueTest {
protected:
    void SetUp() override {
        SceneCatalogueTest::SetUp();
        WriteScene("Spa", RaceNode("Spa", "Filter Properties=F1 GT\n"));
        WriteScene("Monza", RaceNode("Monza", "Filter Properties=f1\n"));
        WriteScene("Imola", RaceNode("Imola", "TrackName=Imola\n"));
        WriteScene("Zandvoort", RaceNode("Zandvoort", "Filter Properties=Historic\n"));
        WriteScene("Aintree", RaceNode("Aintree", "Filter Properties=Historic GT\n"));
        // Names just two of the five races, so that the tests see both listed and unlisted scenes.
        // Like the scene files, the node is in place before the scan.
        NameTreeNode* order = gGameDatabase.Add("SceneOrder", nullptr, nullptr, nullptr);
        gGameDatabase.Add("Monza", nullptr, nullptr, order);
        gGameDatabase.Add("Spa", nullptr, nullptr, order);
        ASSERT_EQ(gSceneList.Scan(), 5);
    }

    // Joins the scene names in the filter's order, each followed by a semicolon, to check
    // membership and order together.
    static std::string Listed(SceneFilter& filter) {
        std::string names;
        for (int n = 0; n < filter.Count(); ++n) {
            names += std::string(filter.GetScene(n)->name) + ";";
        }
        return names;
    }
};

TEST_F(SceneFilterTest, PropertyExpressionsInSeasonOrder) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Expressions work as they do for vehicles but are matched against the text of "Filter
    // Properties". Imola has no such text, so it appears for the empty expression alone, and "OR:
    // TrackName Imola" shows that other keys and the scene's name are not searched. In "OR: GT
    // Historic NOT: F1" Spa has GT but is removed by its F1.
    const Case cases[] = {
        // SceneOrder first, then the unlisted races by name.
        {"", "Monza;Spa;Aintree;Imola;Zandvoort;"},
        {"F1", "Monza;Spa;"},
        {"GT", "Spa;Aintree;"},
        {"OR: GT Historic NOT: F1", "Aintree;Zandvoort;"},
        {"NOT: F1", ""},
        {"OR: TrackName Imola", ""},
        {"F1 OR: Historic", "Monza;Spa;Aintree;Zandvoort;"},
    };
    SceneFilter filter;
    for (const Case& c : cases) {
        filter.Apply(c.expression);
        EXPECT_EQ(Listed(filter), c.expected) << c.expression;
    }
}

TEST_F(SceneFilterTest, ItemsCarryPropertiesAndOrder) {
    SceneFilter filter;
    ASSERT_EQ(filter.Apply(nullptr), 5);
    const SceneFilter::Item* monza = filter.GetItem(0);
    ASSERT_NE(monza, nullptr);
    EXPECT_EQ(monza->properties, "f1");
    EXPECT_EQ(monza->order, 0);
    // Position 3 follows from the order Monza, Spa, Aintree, Imola, Zandvoort.
    const SceneFilter::Item* imola = filter.GetItem(3);
    ASSERT_NE(imola, nullptr);
    EXPECT_EQ(imola->properties, "");
    // A race that SceneOrder does not name gets the largest int, which sorts it behind all the
    // named ones; a named race gets its place counted from 0.
    EXPECT_EQ(imola->order, INT_MAX);
    EXPECT_EQ(filter.GetItem(5), nullptr);
    EXPECT_EQ(filter.GetScene(5), nullptr);
    filter.SetCursor(2);
    EXPECT_EQ(filter.Cursor(), 2);

    // The profile value that lists every vehicle does the same for scenes, and here too the
    // expression is stored as empty.
    gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
    EXPECT_EQ(filter.Apply("Historic"), 5);
    EXPECT_STREQ(filter.Expression(), "");
    filter.Clear();
    EXPECT_EQ(filter.Count(), 0);
}

} // namespace
