/*
 * Checks the player profile as a table of typed entries: which sections and keys exist, their
 * defaults and ranges, and how they are written to text and read back. The schema tests look at a
 * freshly built PlayerFile in memory, while those on the fixture save and load real files in a
 * temporary folder. Describe turns an entry of whatever kind into plain numbers and text, so one
 * loop can compare them all. Saving covers two files, the profile and the career file named after
 * the season database, and several tests check what remains of both after damaged input or a
 * failed write. The trace log, session refusal, player notices and link hooks are global, so tests
 * that touch them also have to reset them.
 */
#include "game/plrfile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/player_notices.h"
#include "scoped_file_size_limit.h"
#include "temp_dir.h"

namespace plrfile_test {

namespace {

namespace fs = std::filesystem;

// The opponents defaults of three modes come from this number, so the 21 expected in the tables
// below is 22 - 1.
constexpr int kGridSize = 22;

// A profile's path inside the test folder, as the system names it.
constexpr const char* kProfilePath = "Save\\Tester\\Tester.PLR";
// The same file as above, seen from the test folder for direct reading and writing.
constexpr const char* kProfileFile = "Save/Tester/Tester.PLR";

// Names are compared exactly, including case, and section headings are found like other entries.
// Returns null when no entry has the key, so callers have to check before they use it.
PlayerFileEntry* FindEntry(PlayerFile& profile, const std::string& key) {
    // Next takes no argument, so the list itself keeps the place of the walk. A second walk
    // started inside this loop would move that place.
    for (PlayerFileEntry* entry = profile.entryList.First(); entry != nullptr;
         entry = profile.entryList.Next()) {
        if (key == entry->Name()) {
            return entry;
        }
    }
    return nullptr;
}

// Gathers the pointers first, so callers can loop, or go through two profiles side by side,
// without relying on the list's own walking position. The entries still belong to the profile and
// must not be used after it is gone.
std::vector<PlayerFileEntry*> Entries(PlayerFile& profile) {
    std::vector<PlayerFileEntry*> entries;
    for (PlayerFileEntry* entry = profile.entryList.First(); entry != nullptr;
         entry = profile.entryList.Next()) {
        entries.push_back(entry);
    }
    return entries;
}

// Keeps empty lines, which matters for the layout tests, since each section is preceded by one. A
// newline at the end of the text adds no further element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Kind and numbers of an entry, for tables that cover every kind.
struct Described {
    // Stays empty for an entry that matches none of the known kinds, so an unexpected kind shows
    // up in the totals under an empty name. Doubles hold 32-bit integers and floats exactly, so
    // one set of fields serves both without rounding.
    std::string kind;
    double value = 0;
    double defaultValue = 0;
    double minimum = 0;
    double maximum = 0;
    std::string comment;
    std::string text;
};

// Finds the kind by trying casts one after the other. Enum is tried before int, so an entry that
// answers to both casts is reported as an enum.
Described Describe(const PlayerFileEntry* entry) {
    Described d;
    if (auto* e = dynamic_cast<const EnumEntry*>(entry)) {
        d = {"enum",
             double(e->value),
             double(e->defaultValue),
             double(e->minimum),
             double(e->maximum),
             e->comment.Text(),
             ""};
    } else if (auto* i = dynamic_cast<const IntEntry*>(entry)) {
        d = {"int",
             double(i->value),
             double(i->defaultValue),
             double(i->minimum),
             double(i->maximum),
             i->comment.Text(),
             ""};
    } else if (auto* f = dynamic_cast<const FloatEntry*>(entry)) {
        d = {"float", f->value, f->defaultValue, f->minimum, f->maximum, f->comment.Text(), ""};
    } else if (auto* b = dynamic_cast<const BoolEntry*>(entry)) {
        d = {"bool",
             double(b->value),
             double(b->defaultValue),
             double(b->minimum),
             double(b->maximum),
             b->comment.Text(),
             ""};
    } else if (auto* p = dynamic_cast<const PortEntry*>(entry)) {
        d = {"u16",
             double(p->value),
             double(p->defaultValue),
             double(p->minimum),
             double(p->maximum),
             p->comment.Text(),
             ""};
    } else if (auto* s = dynamic_cast<const StringEntry*>(entry)) {
        // Text entries have no range, so their numbers stay 0 and just the text and the comment
        // carry information.
        d = {"text", 0, 0, 0, 0, s->comment.Text(), s->value.Text()};
    } else if (auto* k = dynamic_cast<const BindingEntry*>(entry)) {
        // A binding has two numbers, a type and a code, and no range. The code goes into the value
        // fields, while the type and its default take the places of minimum and maximum, so
        // comparing those two compares the types.
        d = {"binding",
             double(k->valueCode),
             double(k->defaultCode),
             double(k->valueType),
             double(k->defaultType),
             "",
             ""};
    } else if (dynamic_cast<const SectionEntry*>(entry) != nullptr) {
        d.kind = "section";
    }
    return d;
}

// Runs in a fresh folder with the profile's folder in place; restores the links and the trace log.
class PlayerFileTest : public ::testing::Test {
protected:
    PlayerFileTest() : cwd_(dir_.Path()) {
        // Save does not make missing folders, so without this one the saves in these tests would
        // write nothing.
        fs::create_directories(dir_.File("Save/Tester"));
        savedLinks_ = PlayerFile::links;
    }
    ~PlayerFileTest() override {
        PlayerFile::links = savedLinks_;
        // The log is global and its file lies in the folder of this test. Closing it here also
        // covers a test that ended before it reached StopTrace.
        gTraceLog.Close();
    }

    // Starts the global trace log at the level in the test folder.
    void StartTrace(int level) {
        // Sets the level through the same option text that the command line uses. The folder is
        // relative, so the log lands in the test folder as logs/trace.txt.
        const std::string option = "trace=" + std::to_string(level);
        gTraceLog.ParseCommandLine(option.c_str(), "logs\\");
    }
    std::string StopTrace() {
        // Closed before it is read, so the text holds the messages written so far.
        gTraceLog.Close();
        return ReadAll(dir_.File("logs/trace.txt"));
    }

    // Declared before cwd_, so that the folder exists when the working directory is changed to it
    // and is destroyed after cwd_.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    PlayerFileLinks savedLinks_;
};

// Entries belong to the section heading before them in the list, so moving an entry shifts two
// counts even when the total stays the same. The table adds up to 540 entries, and with the 11
// headings that gives the 551 checked at the end.
TEST(PlayerFileSchema, EverySectionHoldsTheEntriesOfItsTable) {
    PlayerFile profile(kGridSize);
    const std::vector<std::pair<std::string, int>> expected = {
        {"[ SCENE ]", 3},
        {"[ DRIVER ]", 4},
        {"[ DRIVING AIDS ]", 28},
        {"[ Mechanical Failures ]", 7},
        {"[ Race Conditions ]", 53},
        {"[ Sound Options ]", 29},
        {"[ Graphic Options ]", 66},
        {"[ Game Options ]", 113},
        {"[ Multiplayer Options ]", 30},
        {"[ Options ]", 3},
        {"[ Controls ]", 204},
    };
    std::vector<std::pair<std::string, int>> actual;
    for (PlayerFileEntry* entry : Entries(profile)) {
        if (dynamic_cast<SectionEntry*>(entry) != nullptr) {
            // A heading opens a new count at 0, and each following entry adds to the last one
            // opened.
            actual.emplace_back(entry->Name(), 0);
        } else {
            // Stops here when there is no heading yet, because back() on an empty vector is
            // undefined.
            ASSERT_FALSE(actual.empty()) << entry->Name() << " comes before the first section";
            ++actual.back().second;
        }
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(profile.entryList.Count(), 551);
}

// Sorts the same 551 list items by type. A setting that changes its type but keeps its place
// passes the section test and is caught here.
TEST(PlayerFileSchema, KindsAddUpToTheSchemaTotals) {
    PlayerFile profile(kGridSize);
    std::map<std::string, int> kinds;
    for (PlayerFileEntry* entry : Entries(profile)) {
        ++kinds[Describe(entry).kind];
    }
    const std::map<std::string, int> expected = {
        {"section", 11}, {"int", 205 - 33}, {"enum", 33}, {"float", 218},
        {"bool", 51},    {"u16", 2},        {"text", 20}, {"binding", 44},
    };
    EXPECT_EQ(kinds, expected);
}

// Keys are collected in a map, so a repeated key would make it smaller than 551. For text entries
// the number fields are 0 on both sides, so the comparison of value and default tells something
// for the numeric kinds and bindings.
TEST(PlayerFileSchema, AFreshProfileHoldsItsDefaultsAndEveryKeyOnce) {
    PlayerFile profile(kGridSize);
    std::map<std::string, int> keys;
    for (PlayerFileEntry* entry : Entries(profile)) {
        ++keys[entry->Name()];
        const Described d = Describe(entry);
        EXPECT_EQ(d.value, d.defaultValue) << entry->Name();
        if (d.kind == "binding") {
            // For a binding these two fields hold the type and the default type, so this completes
            // the comparison of the codes above.
            EXPECT_EQ(d.minimum, d.maximum) << entry->Name();
        }
    }
    EXPECT_EQ(keys.size(), 551u);
}

// Checks chosen rows in full: kind, default, range and the comment that is written behind the
// value. Rows are looked up by key, so their order here is free. The comments are compared letter
// by letter, as they are part of the saved file.
TEST(PlayerFileSchema, SpotCheckedEntriesMatchTheirTableRows) {
    PlayerFile profile(kGridSize);
    struct Row {
        const char* key;
        const char* kind;
        double defaultValue;
        double minimum;
        double maximum;
        const char* comment;
    };
    // Stands for a float setting without a practical limit. The float literals in the rows keep
    // their suffix because 0.6f and 0.6 differ once widened to double, and the comparison is
    // exact.
    const double kLargest = FLT_MAX;
    const std::vector<Row> rows = {
        {"Steering Help", "int", 1, 0, 2, ""},
        {"Steering Help Functionality", "int", 1, 0, 3,
         "0 = new help, 1 = new help + grip, 2 = original Zorv 2001, 3 = original + grip"},
        {"Pitcrew Push", "bool", 1, 0, 1,
         "When out of fuel in pitlane, allows pitcrew to push car (use throttle and gear selection to "
         "direct)"},
        {"Manual Shift Override Time", "float", 0.6f, 0, 9999,
         "How long after a manual shift until auto shifting resumes (if auto-shifting is enabled)"},
        {"CURNT Failure Rate", "enum", 2, 0, 3,
         "Mechanical failure rate (0-none, 1-normal, 2-timescaled, 3-season)"},
        {"RPLAY Failure Rate", "enum", 2, 0, 3,
         "Mechanical failure rate (0-none, 1-normal, 2-timescaled, 3-season)"},
        {"Race Timer", "int", 0, 0, 2147483647,
         "Seconds between displaying time remaining in race (zero disables)"},
        {"Recon Pit Open", "int", 300, 30, 900,
         "Time that pits remain open for recon laps (real-life is 900 seconds)"},
        {"MULTI Grid Walkthrough", "int", 0, 0, 1, ""},
        {"CHAMP Grid Walkthrough", "int", 1, 0, 1, ""},
        {"GPRIX Weather", "enum", 0, 0, 5, "Random/season/sunny/etc."},
        {"PRACT TimeScaledWeather", "bool", 1, 0, 1, "Whether weather time is scaled with session length"},
        {"Traction Control", "float", 1.75f, 0, 16, "Volume multiplier"},
        {"Sound Detail", "enum", 0, 0, 3, ""},
        {"Crowd Ambient", "float", 2.5f, 0.1f, 1024, "Ambient range where volume is maximum"},
        {"Cloud Scroll", "float", 0, 0, 0.01f, "Maximum cloud scrolling rate (0.000-0.010)"},
        {"Vehicle Flow Offset", "float", 3.1f, -kLargest, kLargest,
         "Offset below vehicle where sphere center is located"},
        {"Max Visible Vehicles", "int", 104, 1, 104, ""},
        {"Display Icons", "enum", 1, 0, 3,
         "Icons displayed if HUD is off: 0 = none, 1 = flags only, 2 = all"},
        {"Night Lighting", "float", 1, 0, 1,
         "0.0 (night light level) to 1.0 (disabled): sunrise 4-6am, sunset 6-8pm, all lights named "
         "\"nightlightXXX\" are toggled at 5:30am and 6:30pm"},
        {"AI Driver Strength", "int", 75, 70, 120, ""},
        {"AI Max Load", "float", 40000, 0.1f, kLargest,
         "Maximum total load to set up theoretical performance tables"},
        {"Race Stint Offset", "int", 0, -2147483648.0, 2147483647,
         "Offset each scheduled pitstop in case you want to carry extra fuel"},
        {"Settings Type", "enum", 2, 0, 6, ""},
        {"QUICK Opponents", "int", 21, 0, 103, ""},
        {"CHAMP Opponents", "int", 21, 0, 103, ""},
        {"CURNT Opponents", "int", 0, 0, 103, ""},
        {"MULTI Opponents", "int", 0, 0, 103, ""},
        {"RPLAY Race Time", "int", 32767, 0, 32767, ""},
        {"CURNT Race Length", "float", 0.1f, 0, 1, ""},
        {"Inactive Sleep Time", "int", 25, -1, 250,
         "number of milliseconds to sleep each message loop if the game is not the active application (-1 to "
         "disable, 250 max).  will give more CPU to other apps when minimized, etc."},
        {"Net Connection Type", "enum", 1, 0, 4, "0 - 28K, 1 - 56k, 2 - ISDN, 3 - cable/dsl, 4 - LAN"},
        {"Multi Allowed Aids", "int", -1, -2147483648.0, 2147483647, ""},
        {"Gamespy Query Port Start", "u16", 34297, 1025, 65535, "range is 1025 - 65535"},
        {"Port Start", "u16", 34397, 1025, 65535, "range is 1025 - 65535"},
        {"Spline Generate DT", "float", 0.1f, 0.02f, 0.333f,
         "how often (in seconds) the guiding splines are generated for remote controlled vehicles"},
        {"ToolTip Delay", "float", 1.05f, 0, 100000, ""},
        {"Options Num Controls", "int", 26, 26, 44, "Number of configurable controls displayed in options"},
        {"HMD Yaw Exponent", "float", 1, -kLargest, kLargest,
         "Exponent to apply to yaw tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes "
         "tracking near-center faster."},
        {"Axis [00, 00] Dead Zone", "float", 0.05f, 0, 1, "Controller 1 X"},
        {"Axis [01, 07] Dead Zone", "float", 0.05f, 0, 1, "Controller 2 S1"},
        {"Axis [00, 03] Sensitivity", "float", 0.5f, 0, 1, ""},
        {"Axis [01, 00] Center", "float", 0.5f, 0, 1,
         "0.0=min, 0.5=center, 1.0=max (use to correct centering or split-axis issues)"},
        {"Axis [01, 01] Center", "float", 0.5f, 0, 1, ""},
        {"FFB Device Type", "enum", 0, 0, 3,
         "Type of FFB controller: 0=none 1=wheel, 2=stick/custom, 3=rumble pad."},
        {"FFB steer force exponent", "float", 1, 0, 100000000,
         "Steering force output \"sensitivity\".  Range 0.0 to infinity.  0.0 to 1.0 = higher sensitivity, "
         "greater than 1.0 = lower sensitivity."},
        {"FFB brake vibe zero magnitude", "float", 0.175f, 0, 1,
         "Magnitude of brake vibration at 0mph (reference point)."},
        {"FFB rumble strip wave type", "enum", 0, 0, 5,
         "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down."},
        {"FFB Joy[00] Axis[00] Spring Saturation Pos", "float", 1, 0, 1,
         "DirectInput Saturation to use for spring"},
        {"FFB Joy[01] Axis[07] Spring Coefficient Neg", "float", 0.5f, 0, 1,
         "DirectInput Coefficient to use for spring"},
    };
    for (const Row& row : rows) {
        const PlayerFileEntry* entry = FindEntry(profile, row.key);
        // The entry is read right after this, so a missing key has to end the test and not merely
        // be noted.
        ASSERT_NE(entry, nullptr) << row.key;
        const Described d = Describe(entry);
        EXPECT_EQ(d.kind, row.kind) << row.key;
        EXPECT_EQ(d.defaultValue, row.defaultValue) << row.key;
        EXPECT_EQ(d.minimum, row.minimum) << row.key;
        EXPECT_EQ(d.maximum, row.maximum) << row.key;
        EXPECT_EQ(d.comment, row.comment) << row.key;
    }

    struct TextRow {
        const char* key;
        const char* value;
        const char* comment;
    };
    const std::vector<TextRow> texts = {
        {"Scene File", "", ""},
        {"Telemetry EXE", "telemetry\\zorv_telemetry.exe", ""},
        {"Telemetry File", "telemetry\\telemetry.spt", ""},
        {"Player Livery", "", "Overrides default paint job for track"},
        {"GDB", "Zorv_2002.gdb", "The current GDB file to load"},
        {"MULTI Allowed Vehicles", "AND: Zorv OpenWheel", ""},
        {"Previous Vehicle File", "", "Used to restore the vehicle used prior to joining a multiplayer game"},
    };
    for (const TextRow& row : texts) {
        const PlayerFileEntry* entry = FindEntry(profile, row.key);
        ASSERT_NE(entry, nullptr) << row.key;
        const Described d = Describe(entry);
        EXPECT_EQ(d.kind, "text") << row.key;
        EXPECT_EQ(d.text, row.value) << row.key;
        EXPECT_EQ(d.comment, row.comment) << row.key;
    }
}

// The array index is the number of the control, which is not its place in the file: control 22 is
// written after control 34, as the order test shows. Code that picks a binding by number must
// therefore not count lines.
TEST(PlayerFileSchema, BindingsAreIndexedByControlAndWrittenInFileOrder) {
    PlayerFile profile(kGridSize);
    struct Row {
        int control;
        const char* key;
        int32_t type;
        int32_t code;
    };
    const std::vector<Row> rows = {
        {0, "Control - Accelerate", 0, 30},
        {5, "Control - Shift Down", 0, 184},
        {6, "Control - Neutral", 0, 89},
        {7, "Control - Clutch In", 0, 16},
        {22, "Control - Display Vehicle Labels", 0, 15},
        {26, "Control - Reverse Gear", 0, 89},
        {33, "Control - Seventh Gear", 0, 89},
        {34, "Control - Zero HMD", 0, 89},
        {43, "Control - Look Roll Right", 0, 89},
    };
    for (const Row& row : rows) {
        const BindingEntry& binding = profile.controlBindings[row.control];
        EXPECT_STREQ(binding.Name(), row.key);
        EXPECT_EQ(binding.valueType, row.type) << row.key;
        EXPECT_EQ(binding.valueCode, row.code) << row.key;
    }
}

// The defaults at indexes 2 to 4, the QUICK, GPRIX and CHAMP copies, are the grid size less one. A
// grid of 0 gives -1, which lies below the entry's minimum of 0 and is still stored as it is;
// clamping belongs to reading a file, not to building the table.
TEST(PlayerFileSchema, OpponentsDefaultsFollowTheGridSizeEvenOutsideTheRange) {
    PlayerFile full(kGridSize);
    PlayerFile empty(0);
    const std::vector<int> fullDefaults = {0, 0, 21, 21, 21, 0, 0};
    const std::vector<int> emptyDefaults = {0, 0, -1, -1, -1, 0, 0};
    for (int i = 0; i < PlayerFile::kModeCopies; ++i) {
        EXPECT_EQ(full.opponents[i].value, fullDefaults[i]) << i;
        EXPECT_EQ(empty.opponents[i].defaultValue, emptyDefaults[i]) << i;
    }
}

// Index 0 to 6 selects the prefix, and the same index picks the copy in arrays such as opponents
// and weather. An index outside that range fails and empties the buffer.
TEST(PlayerFileSchema, ModeKeysCarryTheirPrefix) {
    char key[32];
    const char* expected[] = {"CURNT Weather", "PRACT Weather", "QUICK Weather", "GPRIX Weather",
                              "CHAMP Weather", "MULTI Weather", "RPLAY Weather"};
    for (int i = 0; i < PlayerFile::kModeCopies; ++i) {
        EXPECT_TRUE(FormatModeKey(i, "Weather", key, sizeof key));
        EXPECT_STREQ(key, expected[i]);
    }
    for (int index : {-1, 7}) {
        // Filled before each call, so an empty result shows that the function cleared the buffer
        // and did not just leave it alone.
        std::strcpy(key, "old");
        EXPECT_FALSE(FormatModeKey(index, "Weather", key, sizeof key));
        EXPECT_STREQ(key, "");
    }
    // "CURNT Weather" needs 14 bytes with its terminator. In 8 bytes it is refused as a whole and
    // not cut short, since a shortened key would name a different entry or none.
    char small[8];
    EXPECT_FALSE(FormatModeKey(0, "Weather", small, sizeof small));
    EXPECT_STREQ(small, "");
}

// Pins the banner's exact size, on which other tests here rely when they skip 680 characters. Ten
// lines of 67 characters and a newline each give 10 * 68 = 680.
TEST(PlayerFileBanner, TenLinesOf67CharactersWithTheFixedTexts) {
    const std::string banner = PlayerFile::kBanner;
    ASSERT_EQ(banner.size(), 680u);
    const std::vector<std::string> lines = Lines(banner);
    ASSERT_EQ(lines.size(), 10u);
    // Two slashes and 65 stars make the 67 characters of a full line.
    const std::string stars = "//" + std::string(65, '*');
    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[9], stars);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(lines[i].size(), 67u) << i;
        EXPECT_EQ(lines[i].substr(0, 3), "//*") << i;
        EXPECT_EQ(lines[i].back(), '*') << i;
    }
    // Three characters in front, 63 in the middle and one star at the end again give 67. In the
    // title line, two spaces and "Player File" take 13 of the 63, so 50 spaces follow.
    const std::string blank = "//*" + std::string(63, ' ') + "*";
    for (int i : {1, 3, 5, 8}) {
        EXPECT_EQ(lines[i], blank) << i;
    }
    EXPECT_EQ(lines[2], "//*  Player File" + std::string(63 - 13, ' ') + "*");
    EXPECT_EQ(lines[4], "//*  Edit at your own risk!" + std::string(63 - 24, ' ') + "*");
    // For these two lines just the start is fixed here; their length and closing star were checked
    // in the loop above.
    EXPECT_EQ(lines[6].substr(0, 5), "//*  ");
    EXPECT_EQ(lines[7].substr(0, 5), "//*  ");
}

// Checks the text of a profile that still has its defaults. The file starts with the banner, then
// each section brings an empty line and its heading, followed by its entries as key, quoted value
// and, where there is one, the comment. Floats are written with five decimals.
TEST_F(PlayerFileTest, AFreshProfileIsWrittenInSchemaOrder) {
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    EXPECT_EQ(profile.Save(), 0);
    const std::string text = ReadAll(dir_.File(kProfileFile));
    ASSERT_EQ(text.substr(0, 680), PlayerFile::kBanner);
    const std::vector<std::string> lines = Lines(text.substr(680));
    // Every entry has a line; each section adds an empty line before its own.
    ASSERT_EQ(lines.size(), 551u + 11u);
    const std::vector<std::string> head = {
        "", "[ SCENE ]", "Scene File=\"\"", "Scene Description=\"\"", "AI Database File=\"\"",
        "", "[ DRIVER ]"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), head);
    EXPECT_EQ(lines.back(),
              "FFB Joy[01] Axis[07] Spring Coefficient Neg=\"0.50000\" // DirectInput Coefficient to "
              "use for spring");

    // Returns the first line with the prefix, or -1. In the neighbour checks below a pair of
    // missing keys does not pass by accident, because -1 is not equal to -1 + 1. The prefixes
    // include the equals sign, so a key that merely begins with another one is not taken for it.
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, prefix.size(), prefix) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // The heading's line is the base, and the seven mode copies have to follow it directly in
    // index order.
    const int failures = at("[ Mechanical Failures ]");
    const char* prefixes[] = {"CURNT ", "PRACT ", "QUICK ", "GPRIX ", "CHAMP ", "MULTI ", "RPLAY "};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[failures + 1 + i],
                  std::string(prefixes[i]) +
                      "Failure Rate=\"2\" // Mechanical failure rate (0-none, 1-normal, "
                      "2-timescaled, 3-season)");
    }
    // Fixes neighbours at places where the order is not obvious from the names, such as a single
    // enum among the volumes or the vehicle label control behind the head-mounted display one.
    EXPECT_EQ(at("Sound Detail="), at("Announcer Volume=") + 1);
    EXPECT_EQ(at("Crowd Range="), at("Sound Detail=") + 1);
    EXPECT_EQ(at("AI Realism="), at("Default Player Setup=") + 1);
    EXPECT_EQ(at("Display Driver Stats="), at("AI Realism=") + 1);
    EXPECT_EQ(at("Display Track Stats="), at("Display Driver Stats=") + 1);
    EXPECT_EQ(at("Control - Display Vehicle Labels="), at("Control - Zero HMD=") + 1);
    EXPECT_EQ(at("Axis [00, 00] Dead Zone="), at("Options Num Controls=") + 1);
    EXPECT_EQ(at("Control - Accelerate="), at("Axis [01, 07] Center=") + 1);
    EXPECT_EQ(at("FFB Device Type="), at("Control - Look Roll Right=") + 1);
    EXPECT_EQ(lines[at("Steering Help=")], "Steering Help=\"1\"");
    EXPECT_EQ(lines[at("Speed Sensitive Steering=")], "Speed Sensitive Steering=\"0.60000\"");
    EXPECT_EQ(lines[at("Mipmap LOD Speed=")],
              "Mipmap LOD Speed=\"100.00000\" // Speed (MPH) at which maximum mipmap bias is used");
    EXPECT_EQ(lines[at("Vehicle Flow Offset=")],
              "Vehicle Flow Offset=\"3.10000\" // Offset below vehicle where sphere center is located");
    EXPECT_EQ(lines[at("Control - Shift Down=")], "Control - Shift Down=\"(0, 184)\"");
    // The save goes through a temporary file beside the profile, which must be gone once it has
    // taken the profile's name.
    EXPECT_FALSE(fs::exists(dir_.File("Save/Tester/Tester.TMP")));
}

// Gives every entry a value other than its default, inside its range.
void ChangeEveryValue(PlayerFile& profile) {
    // Counts all list items from 1, not just bindings, so each binding gets a code that no other
    // one has. Two bindings swapped on loading would therefore be noticed.
    int index = 0;
    for (PlayerFileEntry* entry : Entries(profile)) {
        ++index;
        if (auto* i = dynamic_cast<IntEntry*>(entry)) {
            // Takes the maximum, or the minimum where the default already is the maximum. Steering
            // Help goes from 1 to 2, while Max Visible Vehicles, with 104 as both default and
            // maximum, goes to 1.
            i->value = i->defaultValue != i->maximum ? i->maximum : i->minimum;
        } else if (auto* f = dynamic_cast<FloatEntry*>(entry)) {
            f->value = f->defaultValue != f->maximum ? f->maximum : f->minimum;
        } else if (auto* b = dynamic_cast<BoolEntry*>(entry)) {
            b->value = b->defaultValue != b->maximum ? b->maximum : b->minimum;
        } else if (auto* p = dynamic_cast<PortEntry*>(entry)) {
            p->value = p->defaultValue != p->maximum ? p->maximum : p->minimum;
        } else if (auto* s = dynamic_cast<StringEntry*>(entry)) {
            // The key is part of the text and keys are unique, so each text differs and a value
            // stored under the wrong key would show.
            s->value.Assign((std::string("value of ") + s->Name()).c_str());
        } else if (auto* k = dynamic_cast<BindingEntry*>(entry)) {
            k->Set(1, index);
        }
    }
    // Values that loading re-derives or acts on keep their loaded form: no game mode is chosen and the
    // neutralizer stays 0 or 1.
    profile.settingsType.value = 0;
    profile.fidelityUnilateralNeutralizer.value = 1;
    // Has more digits than the file keeps, so the round trip must bring back 0.12346.
    profile.speedSensitiveSteering.value = 0.123456f;
    // This entry names the career file, so a save after this call writes Season.bch beside the
    // profile.
    profile.gdb.Set("Season.gdb");
}

// Saves a profile full of changed values, loads it into a second object and compares the entries
// pair by pair. Both lists come from the same table, so equal positions mean equal keys.
TEST_F(PlayerFileTest, ASavedProfileLoadsBackEveryValue) {
    PlayerFile saved(kGridSize);
    ChangeEveryValue(saved);
    saved.SetProfilePath(kProfilePath);
    ASSERT_EQ(saved.Save(), 0);

    PlayerFile loaded(kGridSize);
    loaded.SetProfilePath(kProfilePath);
    ASSERT_EQ(loaded.Load(), 0);
    const std::vector<PlayerFileEntry*> before = Entries(saved);
    const std::vector<PlayerFileEntry*> after = Entries(loaded);
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const Described b = Describe(before[i]);
        const Described a = Describe(after[i]);
        double expected = b.value;
        // Floats lose digits in the file, so the original value cannot be expected back. It is
        // sent through the same two conversions as in saving and loading: 0.123456 becomes
        // "0.12346" and then the float nearest to that.
        if (b.kind == "float") {
            TextBuffer text;
            FloatToText(static_cast<float>(b.value), text);
            expected = TextToFloat(text.Text());
        }
        EXPECT_EQ(a.value, expected) << before[i]->Name();
        EXPECT_EQ(a.text, b.text) << before[i]->Name();
        // The value field holds the code of a binding; this compares its type.
        if (b.kind == "binding") {
            EXPECT_EQ(a.minimum, b.minimum) << before[i]->Name();
        }
        // Guards the test itself: if few values differed from their defaults, a loader that
        // ignored the file would still match. Requiring more than 400 rules that out.
        changed += (a.value != a.defaultValue || !a.text.empty()) ? 1 : 0;
    }
    EXPECT_EQ(loaded.speedSensitiveSteering.value, TextToFloat("0.12346"));
    // The largest values have to survive as text as well, without being cut by a fixed width or
    // turned into an overflow.
    EXPECT_EQ(loaded.ffbJoltMagnitude.value, 100000000.0f);
    EXPECT_EQ(loaded.vehicleFlowRadius.value, FLT_MAX);
    EXPECT_GT(changed, 400);
}

// The control preset that a successful load applies must not run either, which is why
// basicControls is set to a value that the preset would replace.
TEST_F(PlayerFileTest, AMissingProfileFileFailsAndChangesNothing) {
    PlayerFile profile(kGridSize);
    profile.SetProfilePath("Save\\Nobody\\Nobody.PLR");
    profile.basicControls.value = 3;
    EXPECT_EQ(profile.Load(), -1);
    EXPECT_EQ(profile.basicControls.value, 3);
    EXPECT_STREQ(profile.GetProfilePath(), "Save\\Nobody\\Nobody.PLR");
}

// Separates what a load leaves alone from what it works out again. The file names one setting, so
// the music volume stays at 0.9. Basic Controls nevertheless goes from 3 to 1, with control 3 back
// at (0, 52), and the derived values are brought into line with the settings they depend on.
TEST_F(PlayerFileTest, AFileOfOneEntryKeepsTheOtherValuesButAppliesTheControlPresetAndDerivations) {
    dir_.Write(kProfileFile, std::string(PlayerFile::kBanner) + "Settings Type=\"0\"\n");
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    profile.musicVolume.value = 0.9f;
    profile.basicControls.value = 3;
    profile.controlBindings[3].Set(1, 30);
    profile.vfx3DHeadTracking.value = 1;
    profile.fidelityUnilateralNeutralizer.value = 7;
    profile.settingsType.value = 0;
    EXPECT_EQ(profile.Load(), 0);
    EXPECT_EQ(profile.musicVolume.value, 0.9f);
    EXPECT_EQ(profile.basicControls.value, 1);
    EXPECT_EQ(profile.controlBindings[3].valueType, 0);
    EXPECT_EQ(profile.controlBindings[3].valueCode, 52);
    // Nothing in the file asks for this. Head tracking was switched on in memory, and that lifts
    // the number of listed controls from 26 to 34.
    EXPECT_EQ(profile.optionsNumControls.value, 34);
    EXPECT_EQ(profile.fidelityUnilateralNeutralizer.value, 1);
}

// The number of controls is raised to at least 34 with head tracking and to at least 33 with the
// gear button hold; with both the larger one counts. It is not lowered, so 40 stays 40. The
// neutralizer is reduced to 0 or 1, and 9999 becomes 1.
TEST_F(PlayerFileTest, LoadingReDerivesDependentValues) {
    struct Case {
        int headTracking;
        int gearHold;
        int numControls;
        int neutralizer;
        int expectedControls;
        int expectedNeutralizer;
    };
    const std::vector<Case> cases = {
        {1, 0, 26, 7, 34, 1},    {0, 1, 26, 0, 33, 0}, {1, 1, 26, 1, 34, 1},
        {0, 0, 26, 9999, 26, 1}, {1, 1, 40, 0, 40, 0}, {0, 1, 33, 2, 33, 1},
    };
    for (const Case& c : cases) {
        std::string text = PlayerFile::kBanner;
        // The dependent numbers stand in the text before the switches that change them. Deriving
        // them while the lines are read would miss the switches, so it has to happen after the
        // whole file is in.
        text += "Fidelity Unilateral Neutralizer=\"" + std::to_string(c.neutralizer) + "\"\n";
        text += "Options Num Controls=\"" + std::to_string(c.numControls) + "\"\n";
        text += "Gear Select Button Hold=\"" + std::to_string(c.gearHold) + "\"\n";
        text += "VFX-3D Head Tracking=\"" + std::to_string(c.headTracking) + "\"\n";
        dir_.Write(kProfileFile, text);
        PlayerFile profile(kGridSize);
        profile.SetProfilePath(kProfilePath);
        profile.settingsType.value = 0;
        ASSERT_EQ(profile.Load(), 0);
        EXPECT_EQ(profile.optionsNumControls.value, c.expectedControls) << text;
        EXPECT_EQ(profile.fidelityUnilateralNeutralizer.value, c.expectedNeutralizer) << text;
    }
}

// A value outside its range is moved to the nearest limit and the load still succeeds: 10 becomes
// 30, 80 becomes 1025, 50 becomes 44. Values on a limit, such as port 65535, are kept. Text that
// is no number ends at the minimum, here 70, and not at the default of 75.
TEST_F(PlayerFileTest, OutOfRangeValuesAreClampedOnLoad) {
    std::string text = PlayerFile::kBanner;
    text += "Recon Pit Open=\"10\"\n"
            "Thunder Probability=\"2\"\n"
            "Port Start=\"80\"\n"
            "Gamespy Query Port Start=\"65535\"\n"
            "Options Num Controls=\"50\"\n"
            "AI Driver Strength=\"abc\"\n"
            "Settings Type=\"9\"\n";
    dir_.Write(kProfileFile, text);
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(profile.reconPitOpen.value, 30);
    EXPECT_EQ(profile.thunderProbability.value, 1.5f);
    EXPECT_EQ(profile.portStart.value, 1025);
    EXPECT_EQ(profile.queryPortStart.value, 65535);
    EXPECT_EQ(profile.optionsNumControls.value, 44);
    EXPECT_EQ(profile.aiDriverStrength.value, 70);
    EXPECT_EQ(profile.settingsType.value, 6);

    // The same object holds 44 from the first load. The lower limit of 26 is applied to the 20 in
    // the file, so the earlier value has no part in the result.
    dir_.Write(kProfileFile, std::string(PlayerFile::kBanner) + "Options Num Controls=\"20\"\n");
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(profile.optionsNumControls.value, 26);
}

// Loading does not reset the profile first, it lays the file's values over those in memory.
// Whoever wants defaults for the keys that are missing has to start from a new PlayerFile.
TEST_F(PlayerFileTest, ALaterLoadKeepsValuesTheNewFileDoesNotName) {
    dir_.Write(kProfileFile, "Music Volume=\"0.25\"\nSettings Type=\"0\"\n");
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(profile.musicVolume.value, 0.25f);
    dir_.Write(kProfileFile, "Pit Volume=\"0.75\"\nSettings Type=\"0\"\n");
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(profile.musicVolume.value, 0.25f);
    EXPECT_EQ(profile.pitVolume.value, 0.75f);
}

// The file keeps its usual name, so the loader has to recognise the compressed form by the
// content. The extra empty line and heading check that the layout of a normal save is accepted as
// well.
TEST_F(PlayerFileTest, ACompressedProfileLoads) {
    dir_.WriteGzip(kProfileFile, std::string(PlayerFile::kBanner) +
                                     "\n[ SCENE ]\nScene File=\"tracks\\one.scn\"\nSettings Type=\"0\"\n");
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_STREQ(profile.sceneFile.value.Text(), "tracks\\one.scn");
}

// A compressed profile or career file that was cut short is a failed read: no value of it is taken.
TEST_F(PlayerFileTest, ADamagedCompressedProfileOrCareerChangesNothing) {
    // Gives both files a value that differs from the default, so that taking even one line from a
    // damaged file would be seen: the music volume in the profile and the championship opponents
    // in the career.
    PlayerFile saved(kGridSize);
    saved.SetProfilePath(kProfilePath);
    saved.musicVolume.value = 0.125f;
    saved.opponents[4].value = 17;
    ASSERT_EQ(saved.Save(), 0);
    // The changed values lie early in each file, so a cut in the middle keeps them.
    for (const char* file : {kProfileFile, "Save/Tester/Zorv_2002.bch"}) {
        const std::string whole = ReadAll(dir_.File(file));
        const std::string packed = ReadAll(dir_.WriteGzip("packed.gz", whole));
        // Half of the packed bytes still unpack to a good first part. A loader that used lines as
        // they came would take 0.125 before it met the end, so the file has to be read completely
        // before a value is set.
        dir_.Write(file, packed.substr(0, packed.size() / 2));
    }

    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    profile.basicControls.value = 3;
    StartTrace(1);
    EXPECT_EQ(profile.Load(), -1);
    // Compared with the default of a new object, since this profile's volume was not touched
    // before the load.
    EXPECT_EQ(profile.musicVolume.value, PlayerFile(kGridSize).musicVolume.value);
    EXPECT_EQ(profile.basicControls.value, 3);

    // The career is tried separately, because the failed load of the profile says nothing about
    // how LoadCareer handles a damaged file of its own.
    profile.opponents[4].value = 5;
    profile.LoadCareer();
    EXPECT_EQ(profile.opponents[4].value, 5);
    const std::string trace = StopTrace();
    EXPECT_NE(trace.find("The profile Save/Tester/Tester.PLR is damaged"), std::string::npos) << trace;
    EXPECT_NE(trace.find("The career file Save/Tester/Zorv_2002.bch is damaged"), std::string::npos) << trace;
    // The refusal sits in the global session and would still be in force in later tests, so it is
    // cleared after the check.
    EXPECT_TRUE(gSession.Refused());
    gSession.ClearRefusal();
}

// A profile emptied or overwritten with garbage gives no setting: the session is refused with the profile
// named, and neither it nor its career is saved over, however often the game saves. A damaged career alone
// is said and kept, and the profile is saved without it. Each is named as the file system has it, whatever
// the case of the system name it was loaded by (the save folder's listing gives names upper-cased), and is
// kept for the menus to show the player.
TEST_F(PlayerFileTest, ADamagedProfileOrCareerIsKeptAndNamed) {
    constexpr const char* kListedPath = "SAVE\\TESTER\\TESTER.PLR";
    // Notices are kept globally, so those of earlier tests have to go before the exact lists below
    // can be compared.
    gPlayerNotices.Clear();
    PlayerFile saved(kGridSize);
    saved.SetProfilePath(kProfilePath);
    ASSERT_EQ(saved.Save(), 0);
    const std::string career = ReadAll(dir_.File("Save/Tester/Zorv_2002.bch"));
    // Remembered here and put back at the end, because the session is shared and the refusals in
    // this test may leave a menu request behind.
    const int menuRequest = gSession.raceMenuRequest;
    // An empty file and one of unreadable bytes are both taken as damaged. Neither is treated as a
    // profile that simply names no settings, which would load with the defaults.
    for (const std::string& damaged : {std::string(), std::string("\x97\x02\xff garbage ==\n\x01\n")}) {
        dir_.Write(kProfileFile, damaged);
        gSession.ClearRefusal();
        PlayerFile profile(kGridSize);
        profile.SetProfilePath(kListedPath);
        EXPECT_EQ(profile.Load(), -1);
        EXPECT_NE(std::string(gSession.refusal).find("The profile Save/Tester/Tester.PLR is damaged"),
                  std::string::npos)
            << gSession.refusal;
        // Changes a championship value, so a career written by the save below would differ from
        // the one kept in the variable.
        profile.opponents[4].value = 3;
        // Save answers 0 although it writes nothing here, so its result does not tell whether the
        // files changed. The contents have to be compared, as the next lines do.
        EXPECT_EQ(profile.Save(), 0);
        EXPECT_EQ(ReadAll(dir_.File(kProfileFile)), damaged);
        EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Zorv_2002.bch")), career);
        // The loads and saves of one round may leave one notice, and it has to carry the same
        // words as the refusal.
        EXPECT_EQ(gPlayerNotices.Take(), std::vector<std::string>{gSession.refusal});
        // Both rounds report the same profile, so the notices already shown are forgotten to let
        // the second round report it again.
        gPlayerNotices.ForgetShown();
    }
    gSession.ClearRefusal();

    // The career alone damaged: the profile loads, the career is not taken and not saved over.
    ASSERT_EQ(saved.Save(), 0);
    // Looks for the first line end past the middle and keeps it together with two characters of
    // the next line. The cut thus falls inside a line, and what comes before it still reads like a
    // proper career.
    const std::string cut = career.substr(0, career.find('\n', career.size() / 2) + 3);
    dir_.Write("Save/Tester/Zorv_2002.bch", cut);
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kListedPath);
    StartTrace(1);
    EXPECT_EQ(profile.Load(), 0);
    // Gives the save a career worth writing, so the unchanged file below shows that it was held
    // back and not just identical.
    profile.career.totalLaps = 9;
    EXPECT_EQ(profile.Save(), 0);
    const std::string trace = StopTrace();
    // A damaged career does not stop the session, unlike a damaged profile: the player can go on
    // with the settings that were read.
    EXPECT_FALSE(gSession.Refused());
    EXPECT_NE(trace.find("The career file Save/Tester/Zorv_2002.bch is damaged (it is cut short"),
              std::string::npos)
        << trace;
    EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Zorv_2002.bch")), cut);
    const std::vector<std::string> notices = gPlayerNotices.Take();
    // Loading and saving both meet the damaged career, yet the player is told once.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("The career file Save/Tester/Zorv_2002.bch is damaged (it is cut short", 0),
              0u)
        << notices[0];
    EXPECT_NE(notices[0].find("a new career is not saved over it"), std::string::npos) << notices[0];
    gPlayerNotices.Clear();
    gSession.raceMenuRequest = menuRequest;
}

// A save that runs out of room (here the process's file-size limit) leaves the last good profile and
// career as they were: both are written to temporary files and only then put in place.
TEST_F(PlayerFileTest, ASaveThatRunsOutOfRoomKeepsTheOldProfileAndCareer) {
    // Leaves a good pair of files behind, with 17 championship opponents, which the failing save
    // tries to replace by 9.
    PlayerFile first(kGridSize);
    first.SetProfilePath(kProfilePath);
    first.opponents[4].value = 17;
    ASSERT_EQ(first.Save(), 0);
    const std::string profileBefore = ReadAll(dir_.File(kProfileFile));
    const std::string careerBefore = ReadAll(dir_.File("Save/Tester/Zorv_2002.bch"));
    // Makes sure that the limit of 200 bytes below really stops the career too. For the profile
    // the banner alone, with 680 characters, is larger.
    ASSERT_GT(careerBefore.size(), 200u);

    first.opponents[4].value = 9;
    {
        // Lives in a block of its own, so the limit is lifted before the files are read and
        // further ones are written.
        ScopedFileSizeLimit limit(200);
        EXPECT_EQ(first.Save(), 0);
    }
    EXPECT_EQ(ReadAll(dir_.File(kProfileFile)), profileBefore);
    EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Zorv_2002.bch")), careerBefore);
    for (const auto& entry : fs::directory_iterator(dir_.File("Save/Tester"))) {
        // Both spellings are checked, so neither the profile's temporary file nor a career's may
        // stay behind after the failure.
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        EXPECT_NE(entry.path().extension(), ".TMP") << entry.path();
    }

    // Reads the career with a new object, which proves that the kept file is still usable and
    // holds 17, not 9.
    PlayerFile second(kGridSize);
    second.SetProfilePath(kProfilePath);
    second.LoadCareer();
    EXPECT_EQ(second.opponents[4].value, 17);
}

// The career goes in place only after its profile: when the profile cannot be saved (here its temporary
// file's name is taken by a folder) the career stays as it was, never a save ahead of its profile.
TEST_F(PlayerFileTest, ACareerIsNeverSavedAheadOfItsProfile) {
    // The changed opponents are part of both files: the profile lists them among its settings and
    // the career carries the championship copy. Each file would therefore look different after a
    // successful save.
    PlayerFile first(kGridSize);
    first.SetProfilePath(kProfilePath);
    first.opponents[4].value = 17;
    ASSERT_EQ(first.Save(), 0);
    const std::string profileBefore = ReadAll(dir_.File(kProfileFile));
    const std::string careerBefore = ReadAll(dir_.File("Save/Tester/Zorv_2002.bch"));

    std::string temporary = dir_.File(kProfileFile);
    // Builds the name that Save uses, with the last extension replaced: Tester.PLR becomes
    // Tester.TMP. A folder of that name cannot be opened for writing.
    temporary = temporary.substr(0, temporary.rfind('.')) + ".TMP";
    fs::create_directory(temporary);
    first.opponents[4].value = 9;
    EXPECT_EQ(first.Save(), 0);
    EXPECT_EQ(ReadAll(dir_.File(kProfileFile)), profileBefore);
    EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Zorv_2002.bch")), careerBefore);

    // With the folder out of the way the same object saves both files, so the failed attempt
    // leaves nothing in it that blocks later ones.
    fs::remove(temporary);
    EXPECT_EQ(first.Save(), 0);
    EXPECT_NE(ReadAll(dir_.File(kProfileFile)), profileBefore);
    EXPECT_NE(ReadAll(dir_.File("Save/Tester/Zorv_2002.bch")), careerBefore);
}

// Puts overlong, binary and badly quoted lines in one file and expects the load to succeed. A line
// that cannot be used must not stop those after it from being read.
TEST_F(PlayerFileTest, HostileProfileLinesAreAbsorbed) {
    std::string text = PlayerFile::kBanner;
    text += std::string(100000, 'A') + "\n";
    // The length is given because the text starts with a zero byte, at which a plain literal would
    // end. Four bytes, the eight of " garbage" and the newline make 13.
    text += std::string("\x00\x01\x02\xff garbage\n", 13);
    text += "Driver Name=\"" + std::string(4000, 'd') + "\"\n";
    text += "Nationality=unquoted\n";
    text += "Steering Help=\"2\n";
    text += "Control - Brake=\"(0, 100000)\"\n";
    text += "Control - Steer Left=(1, 2\n";
    text += "Settings Type=\"0\"\n";
    text += "Music Volume=\"" + std::string(500, '9') + "\"\n";
    dir_.Write(kProfileFile, text);
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    ASSERT_EQ(profile.Load(), 0);
    // A text of 4000 characters is cut and not refused. The bounds leave the exact length open and
    // fix just that most of the available room is used and the limit is kept.
    EXPECT_GT(profile.driverName.value.Length(), 300);
    EXPECT_LT(profile.driverName.value.Length(), 384);
    EXPECT_STREQ(profile.nationality.value.Text(), "unquoted");
    // Quotes are optional on reading: the missing pair around the nationality and the missing
    // closing quote here both leave the value usable.
    EXPECT_EQ(profile.steeringHelp.value, 2);
    // The code 100000 is not taken over for the Brake control, which ends up with the pair (0,
    // 89).
    EXPECT_EQ(profile.controlBindings[1].valueType, 0);
    EXPECT_EQ(profile.controlBindings[1].valueCode, 89);
    // No closing parenthesis still scans both numbers.
    EXPECT_EQ(profile.controlBindings[2].valueType, 1);
    EXPECT_EQ(profile.controlBindings[2].valueCode, 2);
    // A number of 500 digits is far beyond a float and is brought down to the entry's maximum of
    // 1.
    EXPECT_EQ(profile.musicVolume.value, 1.0f);
}

TEST_F(PlayerFileTest, AFailedSaveKeepsTheOldProfileAndSaysSo) {
    dir_.Write(kProfileFile, "old profile\n");
    // A folder with the temporary file's name makes opening it for writing fail, even for a user
    // with full rights.
    fs::create_directories(dir_.File("Save/Tester/Tester.TMP"));
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    StartTrace(1);
    EXPECT_EQ(profile.Save(), 0);
    const std::string trace = StopTrace();
    EXPECT_EQ(ReadAll(dir_.File(kProfileFile)), "old profile\n");
    EXPECT_NE(trace.find("Could not write Save/Tester/Tester.TMP"), std::string::npos) << trace;
    // The rename is reported with a return code. Its absence shows that the save gave up before it
    // tried to replace the old file.
    EXPECT_EQ(trace.find("Retcode"), std::string::npos) << trace;
}

// Save neither makes the player's folder nor reports an error. Creating the folder belongs to
// CreatePlayer, so a profile whose folder is gone is not brought back by a late save.
TEST_F(PlayerFileTest, ASaveIntoAMissingFolderCreatesNothing) {
    PlayerFile profile(kGridSize);
    profile.SetProfilePath("Save\\Nobody\\Nobody.PLR");
    EXPECT_EQ(profile.Save(), 0);
    EXPECT_FALSE(fs::exists(dir_.File("Save/Nobody")));

    PlayerFile withoutPath(kGridSize);
    EXPECT_EQ(withoutPath.Save(), 0);
    // An empty path would lead to the bare name ".TMP" in the working directory, so the save must
    // notice the missing path before it forms that name.
    EXPECT_FALSE(fs::exists(dir_.File(".TMP")));
}

// The extension is replaced by .TMP, or .TMP is added where there is none. For a file called just
// ".PLR" the whole name counts as the extension. The trace shows both steps in turn: writing the
// temporary file, then renaming it to the profile.
TEST_F(PlayerFileTest, ASuccessfulSaveReplacesTheProfileThroughTheTemporaryFile) {
    struct Case {
        const char* path;
        const char* temporary;
        const char* file;
    };
    const std::vector<Case> cases = {
        {"Save\\Tester\\Tester.PLR", "Save/Tester/Tester.TMP", "Save/Tester/Tester.PLR"},
        {"Save\\Tester\\Tester", "Save/Tester/Tester.TMP", "Save/Tester/Tester"},
        {"Save\\Tester\\.PLR", "Save/Tester/.TMP", "Save/Tester/.PLR"},
    };
    for (const Case& c : cases) {
        // An older file already has the final name, so the rename has to replace an existing file
        // and not just fill an empty place.
        dir_.Write(c.file, "old profile\n");
        PlayerFile profile(kGridSize);
        profile.SetProfilePath(c.path);
        // Level 2 is used because the messages about the attempt and the rename are expected here,
        // not just a failure.
        StartTrace(2);
        EXPECT_EQ(profile.Save(), 0);
        const std::string trace = StopTrace();
        EXPECT_NE(trace.find(std::string("Attempting to save to ") + c.temporary), std::string::npos)
            << trace;
        EXPECT_NE(trace.find(std::string("Retcode: 0 for renaming to ") + c.file), std::string::npos)
            << trace;
        EXPECT_EQ(ReadAll(dir_.File(c.file)).substr(0, 680), PlayerFile::kBanner) << c.path;
        EXPECT_FALSE(fs::exists(dir_.File("Save/Tester/Tester.TMP"))) << c.path;
    }
}

// The name is the profile's folder plus the database name with its last extension changed to .bch,
// so "a.b.gdb" gives "a.b.bch". A dot at the very start does not begin an extension, which turns
// ".gdb" into ".gdb.bch".
TEST_F(PlayerFileTest, TheCareerFileIsNamedAfterTheSeasonDatabase) {
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    struct Case {
        const char* gdb;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Zorv_2002.gdb", "Save\\Tester\\Zorv_2002.bch"},
        {"a.b.gdb", "Save\\Tester\\a.b.bch"},
        {".gdb", "Save\\Tester\\.gdb.bch"},
        {"Season", "Save\\Tester\\Season.bch"},
    };
    char name[256];
    for (const Case& c : cases) {
        profile.gdb.Set(c.gdb);
        EXPECT_EQ(profile.GetCareerFileName(name, sizeof name), 0) << c.gdb;
        EXPECT_STREQ(name, c.expected) << c.gdb;
    }
    profile.gdb.Set("Zorv_2002.gdb");
    // The path has 25 characters. A buffer of 27 is accepted while 26 is refused, although 26
    // would hold the text and its terminator, so callers have to allow one byte more than that.
    const int length = static_cast<int>(std::strlen("Save\\Tester\\Zorv_2002.bch"));
    EXPECT_EQ(profile.GetCareerFileName(name, length + 2), 0);
    // Old text in the buffer shows that a refused call empties it, so a stale name cannot be
    // mistaken for a result.
    std::strcpy(name, "old");
    EXPECT_EQ(profile.GetCareerFileName(name, length + 1), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(profile.GetCareerFileName(nullptr, 10), -1);
    EXPECT_EQ(profile.GetCareerFileName(name, 0), -1);

    // Without a folder in the profile path the career file is named relative to the working
    // directory.
    profile.SetProfilePath("Tester.PLR");
    EXPECT_EQ(profile.GetCareerFileName(name, sizeof name), 0);
    EXPECT_STREQ(name, "Zorv_2002.bch");
}

// Index 4 is the championship mode. Its copies of opponents, race length, weather and weather
// scaling belong to a season, so they are stored with the career and come back with it.
TEST_F(PlayerFileTest, TheChampionshipCopiesTravelWithTheCareerFile) {
    PlayerFile saved(kGridSize);
    saved.SetProfilePath(kProfilePath);
    saved.opponents[4].value = 17;
    saved.raceLength[4].value = 0.75f;
    saved.timeScaledWeather[4].value = 0;
    saved.weather[4].value = 3;
    ASSERT_EQ(saved.Save(), 0);
    const std::string career = ReadAll(dir_.File("Save/Tester/Zorv_2002.bch"));
    EXPECT_EQ(career.substr(0, 9), "[CAREER]\n") << career;

    // Calls LoadCareer and not Load, so the values found below can have come from the .bch file
    // alone and not from the profile, which holds them as well.
    PlayerFile other(kGridSize);
    other.SetProfilePath(kProfilePath);
    other.LoadCareer();
    EXPECT_EQ(other.opponents[4].value, 17);
    EXPECT_EQ(other.raceLength[4].value, 0.75f);
    EXPECT_EQ(other.timeScaledWeather[4].value, 0);
    EXPECT_EQ(other.weather[4].value, 3);

    // Without a career file the championship copies stay as they are.
    other.gdb.Set("Other.gdb");
    other.opponents[4].value = 5;
    other.LoadCareer();
    EXPECT_EQ(other.opponents[4].value, 5);
}

// The code 63 in hexadecimal is the letter c, so "+~63on" stands for "con", a device name on
// Windows that is stored escaped. After loading, the path holds the readable form, which keeps the
// escape out of the player name and from being escaped a second time.
TEST_F(PlayerFileTest, EscapedProfilePathsAreKeptUnescapedAfterLoading) {
    fs::create_directories(dir_.File("Save/+~63on"));
    dir_.Write("Save/+~63on/+~63on.PLR", std::string(PlayerFile::kBanner) + "Settings Type=\"0\"\n");
    PlayerFile profile(kGridSize);
    profile.SetProfilePath("Save\\+~63on\\+~63on.PLR");
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_STREQ(profile.GetProfilePath(), "Save\\con\\con.PLR");
}

// At namespace scope so that the hooks below, lambdas without captures, can reach them. The count
// starts at a number that no case expects, so a hook that did not run is noticed.
bool gFakeLocalDriver = true;
int gFakeVehicleCount = -7;

// The count is the number of opponents in the chosen mode plus one for a local driver: 21 gives
// 22, and 7 without a driver stays 7. No opponents and no driver still gives 1, while the
// multiplayer mode, index 5, gives 0 whatever its opponents entry says.
TEST_F(PlayerFileTest, TheSessionVehicleCountFollowsTheCurrentModesOpponents) {
    struct Case {
        int mode;
        int opponents;
        bool localDriver;
        int expected;
    };
    const std::vector<Case> cases = {
        {4, 21, true, 22},   {4, 0, false, 1}, {5, 21, true, 0},
        {0, 103, true, 104}, {2, 7, false, 7}, {6, 3, true, 4},
    };
    PlayerFile::links.hasLocalDriver = [] { return gFakeLocalDriver; };
    PlayerFile::links.setVehicleCount = [](int count) { gFakeVehicleCount = count; };
    for (const Case& c : cases) {
        PlayerFile profile(kGridSize);
        profile.settingsType.value = c.mode;
        // The mode is the index of the copy that counts, so a value stored under another index
        // would not affect the result.
        profile.opponents[c.mode].value = c.opponents;
        EXPECT_EQ(profile.SessionVehicleCount(c.localDriver), c.expected) << c.mode << " " << c.opponents;
    }

    std::string text = PlayerFile::kBanner;
    // Loading works out the count by itself and passes it on through setVehicleCount, after the
    // mode and its opponents are both known.
    text += "Settings Type=\"4\"\nCHAMP Opponents=\"21\"\n";
    dir_.Write(kProfileFile, text);
    PlayerFile profile(kGridSize);
    profile.SetProfilePath(kProfilePath);
    gFakeLocalDriver = true;
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(gFakeVehicleCount, 22);
    // The same file is loaded again with just the driver's answer changed, so the hook is asked on
    // each load and the count drops from 22 to 21.
    gFakeLocalDriver = false;
    ASSERT_EQ(profile.Load(), 0);
    EXPECT_EQ(gFakeVehicleCount, 21);
}

} // namespace

} // namespace plrfile_test
