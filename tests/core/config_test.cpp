/*
 * Drives Config through real files in scratch folders: a text is written, loaded, queried through
 * the getters and often written back and compared. The ConfigTest fixture makes its scratch folder
 * the current one, so relative names resolve there, and a replaced ConfigEnvironment decides the
 * system name, the administrator right and the documents folder. That choice splits the tests: an
 * administrator works on the game folder itself, while PerUserConfigTest sends an ordinary user to
 * private copies under the documents folder. What went wrong is observed through the return
 * values, the trace log, Damage(), Refusal() and WriteProblem().
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/auto_launch_settings.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace config_test {

namespace fs = std::filesystem;

namespace {

// Records what the configuration hands to the attract mode.
class RecordingAutoLaunch : public AutoLaunchSettings {
public:
    // Matches whatever the case, so MODE=rEpLaY gives 2. A name outside the table gives 0, the
    // index of Off, which is what the test with MODE=Demo relies on.
    int ModeFromName(const char* name) const override {
        static const char* const kNames[] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};
        for (int index = 0; index < 5; ++index) {
            if (strcasecmp(name, kNames[index]) == 0) {
                return index;
            }
        }
        return 0;
    }
    // The inverse of ModeFromName: 2 gives Replay, the word the written file carries after MODE=.
    // An index outside 0 to 4 gives Off instead of reading beyond the table.
    const char* ModeName(int index) const override {
        static const char* const kNames[] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};
        return index >= 0 && index < 5 ? kNames[index] : "Off";
    }
    int GetMode() const override { return mode; }
    void SetMode(int value) override { mode = value; }
    float GetLaunchTime() const override { return launchTime; }
    void SetLaunchTime(float seconds) override { launchTime = seconds; }
    void SetVcrCycle(bool on) override { vcrCycle.push_back(on); }
    void AddVcrFile(const char* name) override { vcrFiles.emplace_back(name); }
    void SetIpAddress(const char* address) override { ipAddress = address; }

    int mode = 0;
    // None of the texts loaded here asks for 600 seconds, so a launch time that was never handed
    // over can be told from one that was.
    float launchTime = 600.0f;
    // Each call adds an entry, so a comparison also shows how often the key was handed over:
    // VCRCYCLE=2 must give exactly one entry, true.
    std::vector<bool> vcrCycle;
    // Kept in the order of the calls, because the tests compare the whole list with the order of
    // the VCRFILE= lines.
    std::vector<std::string> vcrFiles;
    std::string ipAddress;
};

// Gives fixed answers in place of the system's own. The documents text is captured as a copy, but
// osName is captured as a pointer, so the characters it points to must stay valid as long as the
// environment is used; the callers pass string literals.
ConfigEnvironment Environment(const char* osName, bool administrator, std::string documents) {
    ConfigEnvironment environment;
    environment.osName = [osName] { return std::string(osName); };
    environment.isAdministrator = [administrator] { return administrator; };
    environment.documentsFolder = [documents] { return documents; };
    return environment;
}

// The names of everything below a folder, relative to it, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    // The directory iterator gives entries in no defined order, and listings taken at different
    // times are compared as vectors, so without the sort equal folders could look different.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Upper(std::string text) {
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char holding a non-ASCII byte may have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The [COMPONENTS] and [INSTALL] sections exactly as Config writes them when nothing has been set.
// The empty line that closes [INSTALL] is not part of it: the tests append a line feed and then
// [VERSION] or [AUTOLAUNCH] themselves.
const char kDefaultComponents[] = "[COMPONENTS]\n"
                                  "SEASONDIR=SeasonData\\\n"
                                  "SOUNDDIR=Audio\\\n"
                                  "VEHICLESOUND=Audio\\Vehicle\\\n"
                                  "OPTIONSANIM=Options\\Anim\\\n"
                                  "OPTIONSFLAGS=Options\\Flags\\\n"
                                  "OPTIONSSOUNDS=Audio\\Options\\\n"
                                  "OPTIONSDIR=Options\\\n"
                                  "REPLAYDIR=Replays\\\n"
                                  "MOVIEDIR=Movies\\\n"
                                  "TRACKSDIR=Circuits\\\n"
                                  "VEHICLESDIR=Vehicles\\\n"
                                  "DRIVERSDIR=Drivers\\\n"
                                  "LOGDIR=Log\\\n"
                                  "SAVEDIR=Save\\\n"
                                  "MUSICDIR=Audio\\Music\\\n"
                                  "CAMERAEDITORRESOURCEDIR=DevFiles\\CamEd\\\n"
                                  "GRIDSIZE=22\n"
                                  "CPURATING=1\n"
                                  "SYSTEMRAM=0\n"
                                  "VIDEORAM=0\n"
                                  "OBJDETAIL=1\n"
                                  "TEXDETAIL=1\n"
                                  "VIDEOGUID=\n"
                                  "VIDEODRIVER=0\n"
                                  "VIDEOMODE=0\n"
                                  "VIDEOREFRESH=0\n"
                                  "WINDOWEDMODE=0\n"
                                  "RUNBENCHMARKS=1\n"
                                  "FSAA=0\n"
                                  "VSYNC=0\n"
                                  "VBSTRATEGY=1\n"
                                  "\n"
                                  "[INSTALL]\n"
                                  "INSTALLFROM=\n"
                                  "INSTALLTO=\n";

// Every test runs in a fresh game folder, as an administrator on Linux unless it says otherwise.
class ConfigTest : public ::testing::Test {
protected:
    // The answers are fixed as those of an administrator, so that Load stays with the file in the
    // game folder whatever user runs the tests; a user without that right would be redirected to a
    // private copy.
    ConfigTest() : inGame_(game_.Path()) { config_.SetEnvironment(Environment("Linux", true, "")); }

    // Loads the file text from the game folder's "RuvoGT.ini".
    bool LoadText(const std::string& text) {
        game_.Write("RuvoGT.ini", text);
        return config_.Load();
    }

    // The order of these members matters: inGame_ is built from the path of game_, and destruction
    // runs backwards, so inGame_ goes before the folder it refers to.
    TempDir game_;
    ScopedCurrentDir inGame_;
    Config config_;
};

// Opens the global trace log at level 1 in a scratch folder for the life of the object.
class CapturedTrace {
public:
    CapturedTrace() { gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str()); }
    // The log is one global object, so two captures must not overlap: the end of one would close
    // the log of the other. This body runs before dir_ is destroyed, so the log is closed while
    // its folder still exists.
    ~CapturedTrace() { gTraceLog.Close(); }
    // Called while the log is still open, so the checks depend on each message having reached the
    // file by the time it is read.
    std::string Text() const { return ReadAll(dir_.File("trace.txt")); }

private:
    TempDir dir_;
};

} // namespace

// With no file present, Load first writes one from the defaults and then reads that same file, so
// the values checked afterwards have been through the parser. The expected text also fixes that no
// line feed follows the version.
TEST_F(ConfigTest, NoFileIsWrittenWithTheDefaultsAndReadBack) {
    ASSERT_TRUE(config_.Load());
    EXPECT_EQ(ReadAll(game_.File("RuvoGT.ini")),
              std::string(kDefaultComponents) + "\n[VERSION]\nVERSION=-1.000000");
    EXPECT_EQ(config_.GetGridSize(), 22);
    EXPECT_FLOAT_EQ(config_.Version(), -1.0f);
    // Written unquoted, the folders come back upper-cased.
    EXPECT_STREQ(config_.SeasonDataFolder(), "SEASONDATA\\");
    EXPECT_STREQ(config_.CameraEditorFolder(), "DEVFILES\\CAMED\\");
    // No key of the file carries this folder, so reading the file back leaves its mixed case
    // alone.
    EXPECT_STREQ(config_.CommentaryFolder(), "Audio\\Commentary\\");
    EXPECT_STREQ(config_.IniPath(), "RuvoGT.ini");
}

// Load is not called here, so the folders still have their built-in mixed case, unlike the values
// seen once the default file has been read back.
TEST_F(ConfigTest, DefaultsBeforeAnyFile) {
    EXPECT_STREQ(config_.IniPath(), "RuvoGT.ini");
    EXPECT_STREQ(config_.SeasonDataFolder(), "SeasonData\\");
    EXPECT_STREQ(config_.VehicleSoundFolder(), "Audio\\Vehicle\\");
    EXPECT_STREQ(config_.OptionsSoundsFolder(), "Audio\\Options\\");
    EXPECT_STREQ(config_.TracksFolder(), "Circuits\\");
    EXPECT_STREQ(config_.MusicFolder(), "Audio\\Music\\");
    EXPECT_STREQ(config_.CameraEditorFolder(), "DevFiles\\CamEd\\");
    EXPECT_STREQ(config_.InstallSource(), "");
    EXPECT_STREQ(config_.PerUserFolder(), "");
    EXPECT_EQ(config_.GetGridSize(), 22);
    EXPECT_EQ(config_.CpuRating(), 1);
    EXPECT_TRUE(config_.RunBenchmarks());
    EXPECT_FALSE(config_.Windowed());
    EXPECT_EQ(config_.ObjectDetail(), 1);
    EXPECT_EQ(config_.TextureDetail(), 1);
    EXPECT_EQ(config_.VbStrategy(), 1);
    EXPECT_FLOAT_EQ(config_.Version(), -1.0f);
}

// Every value in the text differs from its default, and each folder has a name of its own, so a
// key that is skipped or stored in another key's place fails a check.
TEST_F(ConfigTest, EveryKeyIsRead) {
    ASSERT_TRUE(LoadText("[COMPONENTS]\n"
                         "SEASONDIR=\"Data\\Season\"\n"
                         "SOUNDDIR=snd\\\n"
                         "VEHICLESOUND=vs\\\n"
                         "OPTIONSANIM=oa\\\n"
                         "OPTIONSFLAGS=of\\\n"
                         "OPTIONSSOUNDS=os\\\n"
                         "OPTIONSDIR=od\\\n"
                         "REPLAYDIR=rp\\\n"
                         "MOVIEDIR=mv\\\n"
                         "TRACKSDIR=tr\\\n"
                         "VEHICLESDIR=vh\\\n"
                         "DRIVERSDIR=dr\\\n"
                         "LOGDIR=lg\\\n"
                         "SAVEDIR=sv\\\n"
                         "MUSICDIR=mu\\\n"
                         "CAMERAEDITORRESOURCEDIR=ce\n"
                         "GRIDSIZE=40\n"
                         "CPURATING=3\n"
                         "SYSTEMRAM=512\n"
                         "VIDEORAM=64\n"
                         "OBJDETAIL=2\n"
                         "TEXDETAIL=0\n"
                         "VIDEOGUID={a1b2-c3},second\n"
                         "VIDEODRIVER=1\n"
                         "VIDEOMODE=7\n"
                         "VIDEOREFRESH=85\n"
                         "WINDOWEDMODE=5\n"
                         "RUNBENCHMARKS=0\n"
                         "FSAA=2\n"
                         "VSYNC=1\n"
                         "VBSTRATEGY=(3)\n"
                         "\n"
                         "[INSTALL]\n"
                         "INSTALLFROM=\"D:\\Install\\\"\n"
                         "INSTALLTO=c:\\games\\\n"
                         "\n"
                         "[VERSION]\n"
                         "VERSION=1.026\n"));
    EXPECT_STREQ(config_.SeasonDataFolder(), "Data\\Season\\");
    EXPECT_STREQ(config_.SoundFolder(), "SND\\");
    EXPECT_STREQ(config_.VehicleSoundFolder(), "VS\\");
    EXPECT_STREQ(config_.OptionsAnimFolder(), "OA\\");
    EXPECT_STREQ(config_.OptionsFlagsFolder(), "OF\\");
    EXPECT_STREQ(config_.OptionsSoundsFolder(), "OS\\");
    EXPECT_STREQ(config_.OptionsFolder(), "OD\\");
    EXPECT_STREQ(config_.ReplayFolder(), "RP\\");
    EXPECT_STREQ(config_.MovieFolder(), "MV\\");
    EXPECT_STREQ(config_.TracksFolder(), "TR\\");
    EXPECT_STREQ(config_.VehiclesFolder(), "VH\\");
    EXPECT_STREQ(config_.DriversFolder(), "DR\\");
    EXPECT_STREQ(config_.LogFolder(), "LG\\");
    EXPECT_STREQ(config_.SaveFolder(), "SV\\");
    EXPECT_STREQ(config_.MusicFolder(), "MU\\");
    EXPECT_STREQ(config_.CameraEditorFolder(), "CE\\");
    EXPECT_EQ(config_.GetGridSize(), 40);
    EXPECT_EQ(config_.CpuRating(), 3);
    EXPECT_EQ(config_.SystemRam(), 512);
    EXPECT_EQ(config_.VideoRam(), 64);
    EXPECT_EQ(config_.ObjectDetail(), 2);
    EXPECT_EQ(config_.TextureDetail(), 0);
    // The value stops at the comma and its letters are upper-cased: {a1b2-c3},second leaves
    // {A1B2-C3}.
    EXPECT_STREQ(config_.VideoGuid(), "{A1B2-C3}");
    EXPECT_EQ(config_.VideoDriver(), 1);
    EXPECT_EQ(config_.VideoMode(), 7);
    EXPECT_EQ(config_.RefreshRate(), 85);
    // The key holds a number and the getter gives a flag: 5 reads as true, just as 1 would be the
    // form Write uses.
    EXPECT_TRUE(config_.Windowed());
    EXPECT_FALSE(config_.RunBenchmarks());
    EXPECT_EQ(config_.Fsaa(), 2);
    EXPECT_TRUE(config_.VSync());
    // The brackets around the number are passed over, so (3) gives 3 rather than the default 1.
    EXPECT_EQ(config_.VbStrategy(), 3);
    EXPECT_STREQ(config_.InstallSource(), "D:\\Install\\");
    EXPECT_STREQ(config_.InstallTarget(), "C:\\GAMES\\");
    EXPECT_FLOAT_EQ(config_.Version(), 1.026f);
}

// The range is 0 to 104 with both ends included: 150 becomes 104 and -3 becomes 0, while 37 passes
// unchanged. Text that is not a number is a different case: it leaves the default of 22 instead of
// counting as 0.
TEST_F(ConfigTest, GridSizeIsLimitedWhenRead) {
    struct Case {
        const char* line;
        int grid;
    };
    const Case cases[] = {
        {"GRIDSIZE=150", 104}, {"GRIDSIZE=-3", 0},  {"GRIDSIZE=104", 104},
        {"GRIDSIZE=0", 0},     {"GRIDSIZE=37", 37}, {"GRIDSIZE=many", 22},
    };
    for (const Case& c : cases) {
        // Each line gets a fresh Config. With a shared one, GRIDSIZE=many could show the 37 of the
        // case before instead of the default.
        Config config;
        config.SetEnvironment(Environment("Linux", true, ""));
        game_.Write("RuvoGT.ini", std::string("[COMPONENTS]\n") + c.line + "\n");
        ASSERT_TRUE(config.Load()) << c.line;
        EXPECT_EQ(config.GetGridSize(), c.grid) << c.line;
    }
}

// The key matches whatever its case, and blanks before it are skipped, but a blank between the key
// and the equals sign hides the key, so the default stays. An unquoted value ends at the blank
// before a comment; a quoted one keeps its blanks and its case. An empty value gives an empty
// folder, without an added backslash.
TEST_F(ConfigTest, HowAFolderValueIsWritten) {
    struct Case {
        const char* line;
        const char* folder;
    };
    const Case cases[] = {
        {"SEASONDIR=seasondata\\", "SEASONDATA\\"},
        {"SEASONDIR=\"seasonData\"", "seasonData\\"},
        {"SEASONDIR=\"My Season\\Data\\\"", "My Season\\Data\\"},
        {"seasondir=other", "OTHER\\"},
        {"SEASONDIR = blanks\\", "SeasonData\\"},
        {"SEASONDIR =blanks\\", "SeasonData\\"},
        {"SEASONDIR=", ""},
        {"  SEASONDIR=indented  // comment", "INDENTED\\"},
    };
    for (const Case& c : cases) {
        Config config;
        config.SetEnvironment(Environment("Linux", true, ""));
        game_.Write("RuvoGT.ini", std::string("[COMPONENTS]\n") + c.line + "\nGRIDSIZE=9\n");
        ASSERT_TRUE(config.Load()) << c.line;
        EXPECT_STREQ(config.SeasonDataFolder(), c.folder) << c.line;
        // The line does not end the section.
        EXPECT_EQ(config.GetGridSize(), 9) << c.line;
    }
}

// A number key must be followed directly by its equals sign: GRIDSIZE = 50 leaves 22 and OBJDETAIL
// =2 leaves 1. Such a line is passed over and does not make the load fail.
TEST_F(ConfigTest, ABlankAroundTheEqualsSignHidesANumberKey) {
    ASSERT_TRUE(LoadText("[COMPONENTS]\nGRIDSIZE = 50\nCPURATING= 4\nOBJDETAIL =2\n"));
    EXPECT_EQ(config_.GetGridSize(), 22);
    EXPECT_EQ(config_.ObjectDetail(), 1);
}

TEST_F(ConfigTest, SectionsRunToTheirFirstEmptyLine) {
    // [INSTALL] right after [COMPONENTS] is read as a line of [COMPONENTS]: its key is not one of them.
    ASSERT_TRUE(LoadText("[COMPONENTS]\n"
                         "GRIDSIZE=30\n"
                         "[INSTALL]\n"
                         "INSTALLFROM=D:\\\n"
                         "CPURATING=5\n"
                         "\n"
                         "GRIDSIZE=60\n"
                         "[VERSION]\n"
                         "VERSION=2.5\n"));
    // GRIDSIZE=60 stands after the empty line that closed [COMPONENTS] and so belongs to no
    // section; 30 is kept. CPURATING=5 comes before that empty line and still counts, although an
    // [INSTALL] line stands above it.
    EXPECT_EQ(config_.GetGridSize(), 30);
    EXPECT_STREQ(config_.InstallSource(), "");
    EXPECT_EQ(config_.CpuRating(), 5);
    EXPECT_FLOAT_EQ(config_.Version(), 2.5f);
}

// GRIDSIZE appears three times and only the last may count: 70 stands before any section and 71 in
// one that is not known. The lower-case [components] must still open the section, and neither the
// comment nor the lone brace may close it before 12 is reached.
TEST_F(ConfigTest, CommentsAndUnknownSectionsAreSkipped) {
    ASSERT_TRUE(LoadText("// configuration\n"
                         "GRIDSIZE=70\n"
                         "[OTHER]\n"
                         "GRIDSIZE=71\n"
                         "\n"
                         "[components]\n"
                         "// a comment does not end the section\n"
                         "}\n"
                         "GRIDSIZE=12\n"));
    EXPECT_EQ(config_.GetGridSize(), 12);
}

// The line between the sections holds nothing but its line end and must count as empty. If the
// carriage return were kept as text, [COMPONENTS] would run on and swallow [VERSION] as one of its
// lines. The last value ends with the file itself.
TEST_F(ConfigTest, CarriageReturnsAndAMissingFinalLineFeedRead) {
    ASSERT_TRUE(LoadText("[COMPONENTS]\r\nGRIDSIZE=14\r\n\r\n[VERSION]\r\nVERSION=3.25"));
    EXPECT_EQ(config_.GetGridSize(), 14);
    EXPECT_FLOAT_EQ(config_.Version(), 3.25f);
}

// Two carriage returns in a row are a line end followed by an empty line, so they close
// [COMPONENTS] just as two line feeds do.
TEST_F(ConfigTest, CarriageReturnOnlyLineEndsRead) {
    ASSERT_TRUE(LoadText("[COMPONENTS]\rGRIDSIZE=15\rCPURATING=3\r\r[VERSION]\rVERSION=2.5\r"));
    EXPECT_EQ(config_.GetGridSize(), 15);
    EXPECT_EQ(config_.CpuRating(), 3);
    EXPECT_FLOAT_EQ(config_.Version(), 2.5f);
}

// SOUNDDIR= has 9 characters, and 246 letters bring the line to 255, the longest one taken whole.
// The three line ends differ in length, so GRIDSIZE=33 behind the long line shows that the reader
// resumes at the right place after each of them.
TEST_F(ConfigTest, ALineOfExactly255CharactersIsReadWhole) {
    CapturedTrace trace;
    std::string line = "SOUNDDIR=" + std::string(246, 'a');
    ASSERT_EQ(line.size(), 255u);
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(LoadText(std::string("[COMPONENTS]") + end + line + end + "GRIDSIZE=33" + end));
        EXPECT_EQ(std::string(config_.SoundFolder()), std::string(246, 'A') + "\\");
        EXPECT_EQ(config_.GetGridSize(), 33);
    }
    // The limit itself is still allowed, so none of the three loads may have logged a refusal.
    EXPECT_EQ(trace.Text().find("Line longer"), std::string::npos);
}

// A quote that is never closed ends with its line: the folder holds no line break, and the file written
// back keeps one key per line.
TEST_F(ConfigTest, AnUnclosedQuoteEndsWithItsLine) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(LoadText(std::string("[COMPONENTS]") + end + "SEASONDIR=\"My Seasons" + end +
                             "GRIDSIZE=31" + end));
        // The opening quote counts even though nothing closes it: the blank and the case are kept,
        // where an unquoted value would end at the blank and be upper-cased.
        EXPECT_STREQ(config_.SeasonDataFolder(), "My Seasons\\");
        EXPECT_EQ(config_.GetGridSize(), 31);
        ASSERT_TRUE(config_.Write("back.ini"));
        // The text searched for runs across two keys. A line break kept inside the folder would
        // push SOUNDDIR= further away and make the search fail.
        EXPECT_NE(ReadAll(game_.File("back.ini")).find("\nSEASONDIR=My Seasons\\\nSOUNDDIR="),
                  std::string::npos);
    }
}

// A compressed configuration that is cut short is not read as a shorter, clean file: no value of it is
// taken, and the load reports the failure.
TEST_F(ConfigTest, ADamagedCompressedFileIsRefusedWhole) {
    CapturedTrace trace;
    std::string text = "[COMPONENTS]\nGRIDSIZE=40\n";
    // GRIDSIZE=40 stands at the very start, where even a short unpacked piece would hold it, so a
    // partial read would show. Of the repeated CPURATING lines the last one wins, which gives 199
    // for the complete file.
    for (int i = 0; i < 200; ++i) {
        text += "CPURATING=" + std::to_string(i) + "\n";
    }
    game_.WriteGzip("whole.ini", text);
    const std::string packed = ReadAll(game_.File("whole.ini"));
    // Dropping the last third also drops the gzip trailer with its checksum and length, so the end
    // of the data is plainly missing.
    game_.Write("RuvoGT.ini", packed.substr(0, packed.size() * 2 / 3));
    EXPECT_FALSE(config_.Load());
    EXPECT_EQ(config_.GetGridSize(), 22);
    EXPECT_EQ(config_.CpuRating(), 1);
    EXPECT_NE(trace.Text().find("Could not read config file \"RuvoGT.ini\""), std::string::npos);

    // The same object then reads the complete file, which shows that a refused load leaves it
    // usable.
    ASSERT_TRUE(config_.Load("whole.ini"));
    EXPECT_EQ(config_.GetGridSize(), 40);
    EXPECT_EQ(config_.CpuRating(), 199);
}

// Every write gives [COMPONENTS] first and VERSION= last: a file without either was emptied, overwritten or
// cut short (perhaps inside a folder's name), and says so, while a file the game wrote does not.
TEST_F(ConfigTest, AFileWithoutItsFoldersOrItsVersionIsDamaged) {
    ASSERT_TRUE(config_.Load());
    EXPECT_EQ(config_.Damage(), "");
    const std::string whole = ReadAll(game_.File("RuvoGT.ini"));
    // The first two texts have no [COMPONENTS]; the last two have it but end before VERSION=.
    // Those are the two reasons Damage() tells apart. Load returns true in all four cases, so a
    // caller that wants to know about damage must ask for it.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "[COMPONENTS]"},
        {"\x91\x02 SEASONDIR=X\n\xff==\n", "[COMPONENTS]"},
        {whole.substr(0, whole.find("SEASONDIR=") + 14), "cut short"},
        {whole.substr(0, whole.find("[VERSION]")), "cut short"},
    };
    for (const auto& c : cases) {
        // A new log for each case, so that the message found must come from this load and not from
        // the one before.
        CapturedTrace trace;
        EXPECT_TRUE(LoadText(c.text));
        EXPECT_NE(config_.Damage().find(c.why), std::string::npos) << config_.Damage();
        EXPECT_NE(trace.Text().find("The configuration file \"RuvoGT.ini\" is damaged"), std::string::npos);
    }
    // Cut inside the first folder: what was read is kept, to run on, but it says so.
    EXPECT_TRUE(LoadText(whole.substr(0, whole.find("SEASONDIR=") + 14)));
    // SEASONDIR= takes 10 of the 14 characters kept, which leaves Seas of the folder; being
    // unquoted it is upper-cased, and the backslash is added.
    EXPECT_STREQ(config_.SeasonDataFolder(), "SEAS\\");
    // A complete file clears the damage that the load before it reported on the same object.
    EXPECT_TRUE(LoadText(whole));
    EXPECT_EQ(config_.Damage(), "");
}

// The file is written beside its old copy and put in its place once complete.
TEST_F(ConfigTest, WriteNeverLeavesAPartFile) {
    game_.Write("RuvoGT.ini", "[COMPONENTS]\nGRIDSIZE=44\n");
    config_.SetGridSize(12);
    // With a null name Write goes to the file named by IniPath(), here RuvoGT.ini.
    ASSERT_TRUE(config_.Write(nullptr));
    EXPECT_NE(ReadAll(game_.File("RuvoGT.ini")).find("GRIDSIZE=12\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(game_.File("RuvoGT.ini.tmp")));

    // When the new copy cannot be made, the old file stays as it was.
    fs::create_directories(game_.File("RuvoGT.ini.tmp"));
    config_.SetGridSize(13);
    EXPECT_FALSE(config_.Write(nullptr));
    EXPECT_NE(ReadAll(game_.File("RuvoGT.ini")).find("GRIDSIZE=12\n"), std::string::npos);
}

// A value cut to the line's length would be taken for another (a folder cut short names a folder outside
// the one meant): the over-long line is refused whole, named, and its tail is never read as a line.
TEST_F(ConfigTest, AnOverLongLineIsRefusedAndItsTailSkipped) {
    CapturedTrace trace;
    // 255 characters reach the reader; the rest would read as a key of its own if it were not skipped.
    std::string longLine = "SOUNDDIR=" + std::string(246, 'a');
    // The first 255 characters look like a complete SOUNDDIR line and the remaining ones like a
    // complete GRIDSIZE line, so both ways of misreading the line would change a getter.
    ASSERT_EQ(longLine.size(), 255u);
    longLine += "GRIDSIZE=99\n";
    ASSERT_TRUE(LoadText("[COMPONENTS]\n" + longLine + "CPURATING=4\n\n[VERSION]\nVERSION=1.0\n"));
    EXPECT_STREQ(config_.SoundFolder(), "Audio\\");
    EXPECT_EQ(config_.GetGridSize(), 22);
    // Skipping ends with the over-long line: the next one is read as usual.
    EXPECT_EQ(config_.CpuRating(), 4);
    EXPECT_NE(trace.Text().find("Line longer than 255 characters refused"), std::string::npos);
    // The file has its [COMPONENTS] and its VERSION=, so the refused line alone is enough for
    // Damage() to report something, and the start of the line tells the user which one to mend.
    EXPECT_NE(config_.Damage().find("the line starting \"SOUNDDIR=aaa"), std::string::npos)
        << config_.Damage();
}

// A value too long for a line of the file could only be read back cut: the file is not written, and the one
// there stays as it was.
TEST_F(ConfigTest, AValueTooLongForItsLineIsNotWritten) {
    game_.Write("RuvoGT.ini", "[COMPONENTS]\nGRIDSIZE=44\n");
    // SAVEDIR= takes 8 characters and the added backslash 1, which leaves 246 for the folder. With
    // 247 letters the line would have 256 characters and could not be read back whole.
    const struct {
        std::string folder;
        bool written;
    } cases[] = {
        {std::string(255 - 8 - 1, 'f'), true}, // "SAVEDIR=" and the folder's backslash: 255 characters
        {std::string(255 - 8, 'f'), false},
    };
    for (const auto& c : cases) {
        config_.SetFolder(ConfigFolder::Save, c.folder.c_str());
        EXPECT_EQ(config_.Write(nullptr), c.written) << c.folder.size();
        const std::string file = ReadAll(game_.File("RuvoGT.ini"));
        // In the second case the file still holds the 246-letter folder of the first, so the
        // search for 247 letters must find nothing.
        EXPECT_EQ(file.find("SAVEDIR=" + c.folder + "\\\n") != std::string::npos, c.written);
        // A refused write has to clear its temporary copy away as well, not just keep the old
        // file.
        EXPECT_FALSE(fs::exists(game_.File("RuvoGT.ini.tmp")));
    }
}

// Fixes the order of the sections and keys, the single empty line between sections, flags written
// as 1 or 0, and a version with six decimals and no line feed behind it. [AUTOLAUNCH] holds just
// MODE and LAUNCHTIME, because no replay, cycle or address has been read from a file.
TEST_F(ConfigTest, WriteLayoutIsExact) {
    RecordingAutoLaunch autoLaunch;
    autoLaunch.mode = 2;
    // The seconds are written as a whole number with the fraction cut off, not rounded: 300.9
    // becomes 300.
    autoLaunch.launchTime = 300.9f;
    // Config keeps the pointer and uses it in later loads and writes, so the recorder must stay
    // alive for as long as config_ does either.
    config_.SetAutoLaunch(&autoLaunch);
    // A folder given through the setter keeps its case, unlike an unquoted one read from a file.
    // The backslash is added to My Seasons but not doubled on Cam, which already ends in one.
    config_.SetFolder(ConfigFolder::SeasonData, "My Seasons");
    config_.SetFolder(ConfigFolder::CameraEditor, "Cam\\");
    config_.SetGridSize(30);
    config_.SetCpuRating(4);
    config_.SetSystemRam(1024);
    config_.SetVideoRam(128);
    config_.SetObjectDetail(2);
    config_.SetTextureDetail(0);
    config_.SetVideoGuid("{1234}");
    config_.SetVideoDriver(1);
    config_.SetVideoMode(12);
    config_.SetRefreshRate(60);
    config_.SetWindowed(true);
    config_.SetRunBenchmarks(false);
    config_.SetFsaa(4);
    config_.SetVSync(true);
    config_.SetVbStrategy(2);
    config_.SetInstallSource("E:\\");
    config_.SetInstallTarget("C:\\Games\\Varonda\\");
    config_.SetVersion(1.026f);
    ASSERT_TRUE(config_.Write("out.ini"));
    EXPECT_EQ(ReadAll(game_.File("out.ini")), "[COMPONENTS]\n"
                                              "SEASONDIR=My Seasons\\\n"
                                              "SOUNDDIR=Audio\\\n"
                                              "VEHICLESOUND=Audio\\Vehicle\\\n"
                                              "OPTIONSANIM=Options\\Anim\\\n"
                                              "OPTIONSFLAGS=Options\\Flags\\\n"
                                              "OPTIONSSOUNDS=Audio\\Options\\\n"
                                              "OPTIONSDIR=Options\\\n"
                                              "REPLAYDIR=Replays\\\n"
                                              "MOVIEDIR=Movies\\\n"
                                              "TRACKSDIR=Circuits\\\n"
                                              "VEHICLESDIR=Vehicles\\\n"
                                              "DRIVERSDIR=Drivers\\\n"
                                              "LOGDIR=Log\\\n"
                                              "SAVEDIR=Save\\\n"
                                              "MUSICDIR=Audio\\Music\\\n"
                                              "CAMERAEDITORRESOURCEDIR=Cam\\\n"
                                              "GRIDSIZE=30\n"
                                              "CPURATING=4\n"
                                              "SYSTEMRAM=1024\n"
                                              "VIDEORAM=128\n"
                                              "OBJDETAIL=2\n"
                                              "TEXDETAIL=0\n"
                                              "VIDEOGUID={1234}\n"
                                              "VIDEODRIVER=1\n"
                                              "VIDEOMODE=12\n"
                                              "VIDEOREFRESH=60\n"
                                              "WINDOWEDMODE=1\n"
                                              "RUNBENCHMARKS=0\n"
                                              "FSAA=4\n"
                                              "VSYNC=1\n"
                                              "VBSTRATEGY=2\n"
                                              "\n"
                                              "[INSTALL]\n"
                                              "INSTALLFROM=E:\\\n"
                                              "INSTALLTO=C:\\Games\\Varonda\\\n"
                                              "\n"
                                              "[AUTOLAUNCH]\n"
                                              "MODE=Replay\n"
                                              "LAUNCHTIME=300\n"
                                              "\n"
                                              "[VERSION]\n"
                                              "VERSION=1.026000");
}

TEST_F(ConfigTest, WriteReplacesAReadOnlyFileAndFailsOnAMissingFolder) {
    const std::string path = game_.Write("locked.ini", "old");
    // The owner keeps the right to read and nobody has the right to write. The write succeeds all
    // the same, since the finished copy takes the old file's place instead of being written into
    // it.
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_TRUE(config_.Write("locked.ini"));
    EXPECT_EQ(ReadAll(path).rfind("[COMPONENTS]\n", 0), 0u);
    // Write does not create missing folders on the way; it returns false.
    EXPECT_FALSE(config_.Write("no\\such\\folder\\x.ini"));
}

TEST_F(ConfigTest, AutoLaunchSectionGoesToTheAttractMode) {
    RecordingAutoLaunch autoLaunch;
    config_.SetAutoLaunch(&autoLaunch);
    ASSERT_TRUE(LoadText("[AUTOLAUNCH]\n"
                         "MODE=rEpLaY\n"
                         "LAUNCHTIME=45\n"
                         "VCRCYCLE=2\n"
                         "VCRFILE=\"Monaco Race.Vcr\"\n"
                         "VCRFILE=second.vcr\n"
                         "IPADDRESS=\"127.0.0.1\"\n"
                         "\n"
                         "[VERSION]\n"
                         "VERSION=1.5\n"));
    EXPECT_EQ(autoLaunch.mode, 2);
    EXPECT_FLOAT_EQ(autoLaunch.launchTime, 45.0f);
    EXPECT_EQ(autoLaunch.vcrCycle, std::vector<bool>{true});
    // The same quoting rule as for folders applies to replay names: the quoted one keeps its case
    // and its blank, the unquoted one arrives upper-cased.
    EXPECT_EQ(autoLaunch.vcrFiles, (std::vector<std::string>{"Monaco Race.Vcr", "SECOND.VCR"}));
    EXPECT_EQ(autoLaunch.ipAddress, "127.0.0.1");

    // Written back on quitting, the replays and the server's address are kept as the user wrote them, and the
    // attract mode reads the same settings from the file the next time.
    ASSERT_TRUE(config_.Write());
    const std::string written = ReadAll(game_.File("RuvoGT.ini"));
    // MODE and LAUNCHTIME come from the attract mode, which turns rEpLaY into Replay. The other
    // lines are the ones read from the file, not the values handed over: second.vcr is still in
    // lower case although the attract mode received SECOND.VCR, and VCRCYCLE is still 2 although
    // it was handed over as true.
    EXPECT_NE(written.find("\n\n[AUTOLAUNCH]\nMODE=Replay\nLAUNCHTIME=45\nVCRCYCLE=2\n"
                           "VCRFILE=\"Monaco Race.Vcr\"\nVCRFILE=second.vcr\nIPADDRESS=\"127.0.0.1\"\n"
                           "\n[VERSION]\nVERSION=1.500000"),
              std::string::npos)
        << written;
    RecordingAutoLaunch again;
    config_.SetAutoLaunch(&again);
    // Reading the written text into a second recorder closes the circle: what was handed over the
    // first time must be handed over again.
    ASSERT_TRUE(LoadText(written));
    EXPECT_EQ(again.mode, 2);
    EXPECT_FLOAT_EQ(again.launchTime, 45.0f);
    EXPECT_EQ(again.vcrCycle, std::vector<bool>{true});
    EXPECT_EQ(again.vcrFiles, autoLaunch.vcrFiles);
    EXPECT_EQ(again.ipAddress, "127.0.0.1");
}

TEST_F(ConfigTest, AnUnknownModeNameIsOff) {
    RecordingAutoLaunch autoLaunch;
    // Starts from a mode other than 0, so that the 0 checked below can only come from the load. An
    // unknown name does not make the load fail; the 0 is the answer of ModeFromName.
    autoLaunch.mode = 3;
    config_.SetAutoLaunch(&autoLaunch);
    ASSERT_TRUE(LoadText("[AUTOLAUNCH]\nMODE=Demo\n"));
    EXPECT_EQ(autoLaunch.mode, 0);
}

// The configuration tool has no attract mode: it takes nothing from the section, but writes it back as it was,
// so running the tool keeps the game's attract-mode settings.
TEST_F(ConfigTest, WithoutAnAttractModeTheSectionIsNotReadButKeptAsItWas) {
    ASSERT_TRUE(LoadText("[AUTOLAUNCH]\n"
                         "MODE=QuickRace\n"
                         "LAUNCHTIME=10\n"
                         "VCRFILE=\"Night Race.Vcr\" // the one with the rain\n"
                         "GRIDSIZE=50\n"
                         "\n"
                         "[VERSION]\n"
                         "VERSION=1.026\n"));
    // GRIDSIZE is a key of [COMPONENTS] but stands in [AUTOLAUNCH] here. It must not be taken from
    // there, even though nobody reads the section.
    EXPECT_EQ(config_.GetGridSize(), 22);
    ASSERT_TRUE(config_.Write());
    const std::string written = ReadAll(game_.File("RuvoGT.ini"));
    // The whole file is compared, so the section has to come back line by line, with its trailing
    // comment and with the line that is no key of it, and in its place before [VERSION].
    EXPECT_EQ(written, std::string(kDefaultComponents) +
                           "\n[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=10\n"
                           "VCRFILE=\"Night Race.Vcr\" // the one with the rain\nGRIDSIZE=50\n"
                           "\n[VERSION]\nVERSION=1.026000");

    // The game, with its attract mode, reads what the tool kept.
    RecordingAutoLaunch autoLaunch;
    Config game;
    game.SetAutoLaunch(&autoLaunch);
    ASSERT_TRUE(game.Load());
    // QuickRace has index 1 in the recorder's table. GRIDSIZE=50 is ignored again, now that the
    // section is really read.
    EXPECT_EQ(autoLaunch.mode, 1);
    EXPECT_EQ(game.GetGridSize(), 22);
}

TEST_F(ConfigTest, CommandLineNamesTheFile) {
    struct Case {
        const char* commandLine;
        const char* iniPath;
    };
    // 79 characters are the longest name accepted and 80 are refused. Both strings must outlive
    // the table, which keeps pointers into the first one.
    const std::string longest = "config=" + std::string(79, 'n');
    const std::string tooLong = "config=" + std::string(80, 'n');
    // The key is matched in lower case only. Blanks and tabs after the equals sign are skipped,
    // and the name then ends at the next blank, so trace=2 is not part of it. With nothing but
    // blanks behind the key the default name stays. Adding 7 to the pointer steps over config= to
    // reach the bare name.
    const Case cases[] = {
        {"Varonda.exe config=other.ini trace=2", "other.ini"},
        {"config=\tspaced.ini", "spaced.ini"},
        {"config=Setups\\my.ini", "Setups\\my.ini"},
        {"noPlayer", "RuvoGT.ini"},
        {"config=", "RuvoGT.ini"},
        {"config=   ", "RuvoGT.ini"},
        {"CONFIG=upper.ini", "RuvoGT.ini"},
        {longest.c_str(), longest.c_str() + 7},
    };
    for (const Case& c : cases) {
        Config config;
        config.ParseCommandLine(c.commandLine);
        EXPECT_STREQ(config.IniPath(), c.iniPath) << c.commandLine;
    }
    // A null command line is accepted and leaves the name as it is.
    config_.ParseCommandLine(nullptr);
    EXPECT_STREQ(config_.IniPath(), "RuvoGT.ini");

    // The name must stay shorter than 80 characters: a longer one is refused, not cut.
    CapturedTrace trace;
    config_.ParseCommandLine((tooLong + " trace=1").c_str());
    // A cut name would silently point to another file, so the default has to remain.
    EXPECT_STREQ(config_.IniPath(), "RuvoGT.ini");
    EXPECT_NE(trace.Text().find("Configuration file name longer than 79 characters ignored"),
              std::string::npos);
}

TEST_F(ConfigTest, LoadUsesTheNamedFile) {
    config_.ParseCommandLine("config=named.ini");
    // named.ini does not exist yet, so this load creates it. Which file appears shows which name
    // was used.
    ASSERT_TRUE(config_.Load());
    EXPECT_TRUE(fs::exists(game_.File("named.ini")));
    EXPECT_FALSE(fs::exists(game_.File("RuvoGT.ini")));

    game_.Write("given.ini", "[COMPONENTS]\nGRIDSIZE=8\n");
    // A name given to Load wins over the one from the command line: 8 can only come from
    // given.ini, as named.ini holds the default 22.
    ASSERT_TRUE(config_.Load("given.ini"));
    EXPECT_EQ(config_.GetGridSize(), 8);
}

TEST_F(ConfigTest, AFileThatCanBeNeitherCreatedNorReadFails) {
    CapturedTrace trace;
    EXPECT_FALSE(config_.Load("no\\such\\folder\\RuvoGT.ini"));
    // A failed load leaves the defaults in force, so the object still gives usable values.
    EXPECT_EQ(config_.GetGridSize(), 22);
    // The caller passed backslashes and the message shows forward slashes: the log names the path
    // as this system was asked for it.
    EXPECT_NE(trace.Text().find("Could not create config file \"no/such/folder/RuvoGT.ini\""),
              std::string::npos);
}

TEST_F(ConfigTest, SetFolderEndsTheTextInABackslash) {
    struct Case {
        const char* text;
        const char* folder;
    };
    // Only a backslash counts as a proper ending, so x/ gets one added behind its slash. An empty
    // text stays empty and does not become a lone backslash.
    const Case cases[] = {
        {"Replays", "Replays\\"}, {"Replays\\", "Replays\\"}, {"", ""}, {"a\\b", "a\\b\\"}, {"x/", "x/\\"},
    };
    for (const Case& c : cases) {
        config_.SetFolder(ConfigFolder::Replay, c.text);
        EXPECT_STREQ(config_.ReplayFolder(), c.folder) << c.text;
    }
    // Null is ignored, so the folder set by the last case of the table is still there.
    config_.SetFolder(ConfigFolder::Replay, nullptr);
    EXPECT_STREQ(config_.ReplayFolder(), "x/\\");
}

TEST_F(ConfigTest, PrependInstallSourceStaysInsideTheBuffer) {
    char buffer[32];
    std::strcpy(buffer, "Movies\\intro.bik");
    // No install source has been set yet, so there is nothing to put in front: the call returns
    // false and the text stays as it is.
    EXPECT_FALSE(config_.PrependInstallSource(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Movies\\intro.bik");

    config_.SetInstallSource("D:\\Disc\\");
    EXPECT_FALSE(config_.PrependInstallSource(nullptr, 32));
    EXPECT_TRUE(config_.PrependInstallSource(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "D:\\Disc\\Movies\\intro.bik");

    // 8 + 16 characters and the terminator need 25 bytes.
    struct Case {
        int size;
        bool fits;
    };
    // The size passed in sets the limit, not the 32 bytes that small really has. Zero and a
    // negative size are refused, and a refusal leaves the old text complete instead of half
    // replaced.
    for (const Case& c : {Case{25, true}, Case{24, false}, Case{0, false}, Case{-1, false}}) {
        char small[32];
        std::strcpy(small, "Movies\\intro.bik");
        EXPECT_EQ(config_.PrependInstallSource(small, c.size), c.fits) << c.size;
        EXPECT_STREQ(small, c.fits ? "D:\\Disc\\Movies\\intro.bik" : "Movies\\intro.bik") << c.size;
    }

    // A buffer whose text is not terminated within its size is refused untouched.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(config_.PrependInstallSource(unterminated, sizeof unterminated));
    // memcmp is used because the array has no terminator, which a string comparison would look for
    // beyond its end.
    EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
}

TEST(ConfigOsName, NameTable) {
    using platform::OsFamily;
    struct Case {
        bool known;
        OsFamily family;
        int major;
        int minor;
        const char* name;
    };
    // Within Windows 9x both numbers count: 3.95 and 4.0 give Windows 95, 4.10 and 5.0 give
    // Windows 98, and 4.90 and 5.95 give Windows ME. On the NT side major versions 3 and 4 share
    // one name, 5.0 is Windows 2000, and 5.1 as well as 6.2 give Windows XP. In the last row the
    // version is not known, so its otherwise valid numbers must be ignored.
    const Case cases[] = {
        {true, OsFamily::Win32s, 3, 10, "Microsoft Win32s"},
        {true, OsFamily::Windows9x, 3, 95, "Windows 95"},
        {true, OsFamily::Windows9x, 4, 0, "Windows 95"},
        {true, OsFamily::Windows9x, 4, 10, "Windows 98"},
        {true, OsFamily::Windows9x, 4, 90, "Windows ME"},
        {true, OsFamily::Windows9x, 5, 0, "Windows 98"},
        {true, OsFamily::Windows9x, 5, 95, "Windows ME"},
        {true, OsFamily::WindowsNT, 3, 51, "Windows NT"},
        {true, OsFamily::WindowsNT, 4, 0, "Windows NT"},
        {true, OsFamily::WindowsNT, 5, 0, "Windows 2000"},
        {true, OsFamily::WindowsNT, 5, 1, "Windows XP"},
        {true, OsFamily::WindowsNT, 6, 2, "Windows XP"},
        {true, OsFamily::Linux, 6, 1, "Linux"},
        {true, OsFamily::Unknown, 1, 0, "Unknown"},
        {false, OsFamily::WindowsNT, 5, 1, "Unknown"},
    };
    for (const Case& c : cases) {
        platform::OsVersion version;
        version.family = c.family;
        version.major = c.major;
        version.minor = c.minor;
        EXPECT_STREQ(Config::OsNameFromVersion(c.known, version), c.name) << c.major << "." << c.minor;
    }
    // This part asks the running system rather than a table, so it holds only where the tests run
    // on Linux.
    TextBuffer running;
    Config::GetOSName(running);
    EXPECT_STREQ(running.Text(), "Linux");
}

TEST_F(ConfigTest, AnAdministratorOwnsTheGameFolder) {
    EXPECT_TRUE(IsUserAdministrator());
}

// A user without administrator rights on a multi-user system gets private copies under the documents
// folder; the game folder's files stay as they were.
class PerUserConfigTest : public ConfigTest {
protected:
    PerUserConfigTest() {
        documents_ = home_.Path() + "/Documents";
        fs::create_directories(documents_);
        // The same place is spelled in two ways: perUser_ uses backslashes as Config reports them,
        // while Private() uses forward slashes for the standard library. Tests that move
        // documents_ must set perUser_ again, as it is computed once here.
        perUser_ = documents_ + "\\Varonda\\";
        // Names the three folders that a first start makes private. GRIDSIZE=10 differs from the
        // default 22, so a getter that gives 10 proves that the values came from the game's file.
        gameIni_ = "[COMPONENTS]\n"
                   "REPLAYDIR=Replays\\\n"
                   "LOGDIR=Log\\\n"
                   "SAVEDIR=Save\\\n"
                   "GRIDSIZE=10\n"
                   "\n"
                   "[VERSION]\n"
                   "VERSION=1.026\n";
        game_.Write("RuvoGT.ini", gameIni_);
        game_.Write("Replays/first.Vcr", std::string(1300, 'r'));
        // A file one level down, to show that the first start copies the files of a folder but not
        // its subfolders.
        game_.Write("Replays/Hidden/deep.Vcr", "deep");
        game_.Write("Save/career.bch", "career");
        fs::create_directories(game_.File("Log"));
    }

    // Returns the Config it was given so that Load can be chained to it. The environment takes a
    // copy of documents_, so a test that changes the folder has to do so before this call.
    Config& NonAdministrator(Config& config, const char* osName = "Windows XP") {
        config.SetEnvironment(Environment(osName, false, documents_));
        return config;
    }

    std::string Private(const std::string& relative) const { return documents_ + "/Varonda/" + relative; }

    TempDir home_;
    std::string documents_;
    std::string perUser_;
    std::string gameIni_;
};

TEST_F(PerUserConfigTest, FirstStartCopiesTheFileAndMakesPrivateFolders) {
    // The name from the command line gives way to the redirect: the file used is the private
    // RuvoGT.ini, and elsewhere.ini is not created.
    NonAdministrator(config_).ParseCommandLine("config=elsewhere.ini");
    ASSERT_TRUE(config_.Load());

    EXPECT_STREQ(config_.PerUserFolder(), perUser_.c_str());
    EXPECT_EQ(config_.IniPath(), perUser_ + "RuvoGT.ini");
    // The game's file has these folders unquoted, which would upper-case them. They show mixed
    // case here because the redirect sets them itself after reading.
    EXPECT_EQ(config_.ReplayFolder(), perUser_ + "Replays\\");
    EXPECT_EQ(config_.LogFolder(), perUser_ + "Log\\");
    EXPECT_EQ(config_.SaveFolder(), perUser_ + "Save\\");
    EXPECT_EQ(config_.GetGridSize(), 10);

    EXPECT_EQ(ReadAll(Private("Replays/first.Vcr")), std::string(1300, 'r'));
    EXPECT_FALSE(fs::exists(Private("Replays/Hidden")));
    EXPECT_EQ(ReadAll(Private("Save/career.bch")), "career");
    EXPECT_TRUE(fs::is_directory(Private("Log")));

    // The private copy is written back at once with the private folders; the game folder is untouched.
    const std::string privateIni = ReadAll(Private("RuvoGT.ini"));
    EXPECT_NE(privateIni.find("REPLAYDIR=" + perUser_ + "Replays\\\n"), std::string::npos);
    EXPECT_NE(privateIni.find("LOGDIR=" + perUser_ + "Log\\\n"), std::string::npos);
    EXPECT_NE(privateIni.find("GRIDSIZE=10\n"), std::string::npos);
    EXPECT_EQ(ReadAll(game_.File("RuvoGT.ini")), gameIni_);
    EXPECT_FALSE(fs::exists(game_.File("elsewhere.ini")));
}

TEST_F(PerUserConfigTest, SecondStartKeepsThePrivateCopyAndFolders) {
    {
        // The block ends this Config before the second start, so whatever the second one knows
        // must come from the files.
        Config first;
        ASSERT_TRUE(NonAdministrator(first).Load());
    }
    // Both changes are made after the private copy exists. Neither may reach it, since the copying
    // belongs to the first start alone.
    game_.Write("RuvoGT.ini", "[COMPONENTS]\nGRIDSIZE=40\n");
    game_.Write("Replays/second.Vcr", "new");

    Config second;
    ASSERT_TRUE(NonAdministrator(second).Load());
    EXPECT_EQ(second.IniPath(), perUser_ + "RuvoGT.ini");
    EXPECT_EQ(second.GetGridSize(), 10);
    EXPECT_FALSE(fs::exists(Private("Replays/second.Vcr")));
    // The value read back (unquoted, so upper-cased) is kept and still names the private folder.
    EXPECT_EQ(second.ReplayFolder(), Upper(perUser_ + "Replays\\"));
    // The folder on disk has a mixed-case name, so on a case-sensitive file system these checks
    // pass only if the platform functions find names whatever their case.
    EXPECT_TRUE(platform::IsDirectory(second.ReplayFolder()));
    EXPECT_TRUE(platform::FileExists((std::string(second.ReplayFolder()) + "first.Vcr").c_str()));
}

// The data folder copied to another place (a new home, a new user name): the copy's file names the old
// private folders, which the game must no longer read or write; a folder of the user's own choosing stays.
TEST_F(PerUserConfigTest, APrivateFolderOfAnotherDocumentsFolderIsTheOneHere) {
    {
        Config first;
        ASSERT_TRUE(NonAdministrator(first).Load());
    }
    // Lies beside the documents folder, not below it, so it cannot be taken for one of the private
    // folders.
    const std::string chosen = home_.Path() + "/MyReplays\\";
    fs::create_directories(home_.Path() + "/MyReplays");
    {
        std::string text = ReadAll(Private("RuvoGT.ini"));
        const size_t at = text.find("REPLAYDIR=");
        // Replaces the line up to its line feed, which stays. The quotes keep the case of the
        // folder, so it can be compared exactly after the next load.
        text.replace(at, text.find('\n', at) - at, "REPLAYDIR=\"" + chosen + "\"");
        std::ofstream(Private("RuvoGT.ini"), std::ios::binary | std::ios::trunc) << text;
    }
    const std::string moved = home_.Path() + "/Moved";
    // The old folders stay where they are, so paths still leading there would work without any
    // error. That is why the names themselves are compared below.
    fs::copy(documents_, moved, fs::copy_options::recursive);
    const std::string old = documents_;
    // Private(), the environment and the expected names are all built from these two, so both must
    // change before the second start.
    documents_ = moved;
    perUser_ = moved + "\\Varonda\\";

    Config second;
    ASSERT_TRUE(NonAdministrator(second).Load());
    EXPECT_EQ(second.LogFolder(), perUser_ + "Log\\");
    EXPECT_EQ(second.SaveFolder(), perUser_ + "Save\\");
    EXPECT_EQ(second.ReplayFolder(), chosen);
    EXPECT_TRUE(platform::FileExists((std::string(second.SaveFolder()) + "career.bch").c_str()));
    const std::string ini = ReadAll(Private("RuvoGT.ini"));
    EXPECT_NE(ini.find("LOGDIR=" + perUser_ + "Log\\\n"), std::string::npos) << ini;
    // Both sides are upper-cased because a folder read back unquoted would be written in upper
    // case, and an old path in either form must be found.
    EXPECT_EQ(Upper(ini).find(Upper(old + "\\Varonda")), std::string::npos) << ini;
}

// A private folder left without the file (a first start stopped before the copy, the file removed by hand)
// gets the game's file, not the built-in defaults; the private folders it already has stay the player's,
// their files as they were, and the game's shared folders are neither read nor written.
TEST_F(PerUserConfigTest, APrivateFolderWithoutTheFileGetsTheGamesFile) {
    fs::create_directories(Private("Log"));
    fs::create_directories(Private("Save"));
    // The text differs from the game's career.bch, so copying either file over the other would
    // show in the last two checks.
    std::ofstream(Private("Save/career.bch"), std::ios::binary) << "the player's own";
    Config config;
    ASSERT_TRUE(NonAdministrator(config).Load());
    EXPECT_EQ(config.GetGridSize(), 10);
    const std::string ini = ReadAll(Private("RuvoGT.ini"));
    EXPECT_NE(ini.find("GRIDSIZE=10\n"), std::string::npos);
    EXPECT_EQ(config.SaveFolder(), perUser_ + "Save\\");
    EXPECT_EQ(config.LogFolder(), perUser_ + "Log\\");
    // The replay folder was not there beforehand, unlike the other two, and must still end up as
    // the private one.
    EXPECT_EQ(config.ReplayFolder(), perUser_ + "Replays\\");
    EXPECT_NE(ini.find("SAVEDIR=" + perUser_ + "Save\\\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("LOGDIR=" + perUser_ + "Log\\\n"), std::string::npos) << ini;
    EXPECT_EQ(ReadAll(Private("Save/career.bch")), "the player's own");
    EXPECT_EQ(ReadAll(game_.File("Save/career.bch")), "career");
}

// The private copy damaged (cut inside a folder's name): it is read for what it holds and reported, but never
// written back, or the cut folder would pass as good from then on.
TEST_F(PerUserConfigTest, ADamagedPrivateCopyIsNotWrittenBack) {
    {
        Config first;
        ASSERT_TRUE(NonAdministrator(first).Load());
    }
    const std::string whole = ReadAll(Private("RuvoGT.ini"));
    // LOGDIR= takes 7 of the 12 characters kept, which leaves five of the folder's path. VERSION=
    // is lost with the rest, and that is what marks the file as damaged.
    const std::string cut = whole.substr(0, whole.find("LOGDIR=") + 12);
    std::ofstream(Private("RuvoGT.ini"), std::ios::binary | std::ios::trunc) << cut;

    Config second;
    ASSERT_TRUE(NonAdministrator(second).Load());
    EXPECT_FALSE(second.Damage().empty());
    // Comparing the whole text catches any write: a new file would end in a proper [VERSION]
    // section and hide the damage from the next start.
    EXPECT_EQ(ReadAll(Private("RuvoGT.ini")), cut);
}

TEST_F(PerUserConfigTest, RedirectOnlyForNonAdministratorsOfMultiUserSystems) {
    struct Case {
        const char* osName;
        bool administrator;
        bool documents;
        bool redirect;
    };
    // The system's name is matched as a whole: Windows XP SP2 is not redirected although it begins
    // with a name that is. Linux appears twice, to show that the administrator right alone decides
    // there.
    const Case cases[] = {
        {"Windows XP", false, true, true},      {"Windows NT", false, true, true},
        {"Windows 2000", false, true, true},    {"Linux", false, true, true},
        {"Linux", true, true, false},           {"Windows 98", false, true, false},
        {"Windows XP SP2", false, true, false}, {"Unknown", false, true, false},
    };
    for (const Case& c : cases) {
        // The private folder of a case before must go, or the check for the file would find that
        // one even when this case does not redirect.
        fs::remove_all(documents_ + "/Varonda");
        Config config;
        config.SetEnvironment(Environment(c.osName, c.administrator, c.documents ? documents_ : ""));
        ASSERT_TRUE(config.Load()) << c.osName;
        EXPECT_EQ(fs::exists(Private("RuvoGT.ini")), c.redirect) << c.osName << c.administrator;
        EXPECT_EQ(config.IniPath(), c.redirect ? perUser_ + "RuvoGT.ini" : "RuvoGT.ini") << c.osName;
        // Without a redirect the folder is simply the unquoted value of the game's file, hence the
        // upper case.
        EXPECT_EQ(config.ReplayFolder(), c.redirect ? perUser_ + "Replays\\" : "REPLAYS\\") << c.osName;
    }
}

// A documents folder whose name holds non-ASCII letters: the private copy is made there, read and written
// back under the folder's own name.
TEST_F(PerUserConfigTest, ADocumentsFolderWithNonAsciiLettersHoldsThePrivateCopy) {
    // The Documents folder made by the fixture stays beside this one, which is why the count below
    // expects two entries in the home folder.
    documents_ = home_.Path() + "/Dokumente Z\xc3\xbcrich";
    fs::create_directories(documents_);
    perUser_ = documents_ + "\\Varonda\\";
    ASSERT_TRUE(NonAdministrator(config_, "Linux").Load());
    EXPECT_EQ(config_.IniPath(), perUser_ + "RuvoGT.ini");
    EXPECT_EQ(config_.GetGridSize(), 10);
    EXPECT_EQ(config_.SaveFolder(), perUser_ + "Save\\");
    EXPECT_EQ(ReadAll(Private("Save/career.bch")), "career");
    const std::string privateIni = ReadAll(Private("RuvoGT.ini"));
    EXPECT_NE(privateIni.find("GRIDSIZE=10\n"), std::string::npos);
    EXPECT_NE(privateIni.find("SAVEDIR=" + perUser_ + "Save\\\n"), std::string::npos);
    // Nothing was made under an escaped twin of the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_.Path()), fs::directory_iterator()), 2);

    // The second start takes the folders from the private file, so the letters must also survive
    // being written and read back.
    Config second;
    ASSERT_TRUE(NonAdministrator(second, "Linux").Load());
    EXPECT_EQ(second.GetGridSize(), 10);
    EXPECT_TRUE(IsFolderName(second.SaveFolder()));
}

// A documents folder whose files' paths the game cannot hold whole is refused before anything is made in it
// or read from the game folder: the refusal names the folder, its length and the most it takes.
TEST_F(PerUserConfigTest, ADocumentsFolderTooLongForTheGamesPathsIsRefused) {
    for (const bool tooLong : {false, true}) {
        SCOPED_TRACE(tooLong);
        const TempDir home;
        const std::string root = home.Path() + "/";
        // The first round is exactly at the limit and must load; the second is one character over.
        // The number of letters d makes the counted length come out right: root, 8 for the one
        // letter and the rest. On disk the path is six bytes shorter, as that letter takes two
        // bytes there.
        const int length = Config::kLongestDataFolder + (tooLong ? 1 : 0);
        // One letter outside ASCII (two bytes) counts as eight characters, escaped as the game's paths hold
        // it.
        const std::string documents =
            root + "\xc3\xa9" + std::string(static_cast<size_t>(length) - root.size() - 8, 'd');
        fs::create_directories(documents);
        Config config;
        config.SetEnvironment(Environment("Linux", false, documents));
        EXPECT_EQ(config.Load(), !tooLong);
        if (tooLong) {
            // The length in the message is the counted one with the escaped letter, not the number
            // of bytes, so that it can be set against the limit named beside it.
            EXPECT_NE(config.Refusal().find("\"" + documents + "\" is " + std::to_string(length) +
                                            " characters long"),
                      std::string::npos)
                << config.Refusal();
            EXPECT_NE(config.Refusal().find("at most " + std::to_string(Config::kLongestDataFolder)),
                      std::string::npos);
            EXPECT_NE(config.Refusal().find("set XDG_DATA_HOME to a shorter folder"), std::string::npos);
            EXPECT_TRUE(fs::is_empty(documents));
        } else {
            EXPECT_EQ(config.Refusal(), "");
            // At the limit the folder is used as it stands, with the private folder below it.
            EXPECT_EQ(config.SaveFolder(), documents + "\\Varonda\\Save\\");
        }
    }
}

// A user whose own folder cannot be had (no home folder at all, the game's folder name taken by a file, a
// data folder below a file) is refused with the folder and the reason named, and nothing is read from or
// written into the game folder in its stead.
TEST_F(PerUserConfigTest, AUsersFolderThatCannotBeHadIsRefusedAndTheGameFolderLeftAlone) {
    const std::string aFile = home_.Path() + "/a file";
    std::ofstream(aFile) << "not a folder";
    std::ofstream(documents_ + "/Varonda") << "not a folder";
    struct Case {
        std::string documents;
        std::vector<std::string> said;
    };
    // An empty documents folder stands for a user without a home, so the message must say where
    // one was looked for. In the second case the name is already taken by a file; in the third a
    // parent is a file, and the system's own error is quoted. Taking that text from strerror keeps
    // the check free of the library's exact wording.
    const Case cases[] = {
        {"", {"HOME is not set and the user database names no home folder", "XDG_DATA_HOME"}},
        {documents_, {"\"" + documents_ + "/Varonda/\"", "(a file has that name)"}},
        {aFile + "/share", {"\"" + aFile + "/share/Varonda/\"", std::strerror(ENOTDIR)}},
    };
    // Taken before the first load, so anything created or removed in the game folder shows as a
    // difference. The listing holds names only, which is why the text of the ini file is compared
    // separately.
    const std::vector<std::string> gameFolder = Listing(game_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.documents);
        Config config;
        config.SetEnvironment(Environment("Linux", false, c.documents));
        EXPECT_FALSE(config.Load());
        for (const std::string& said : c.said) {
            EXPECT_NE(config.Refusal().find(said), std::string::npos) << config.Refusal();
        }
        EXPECT_EQ(Listing(game_.Path()), gameFolder);
        EXPECT_EQ(ReadAll(game_.File("RuvoGT.ini")), gameIni_);
    }
}

// Whatever the private copy holds (emptied, garbage, cut before its folders, a folder key missing), every
// writable folder is the private one: a folder left at its default would be the game folder's.
TEST_F(PerUserConfigTest, EveryWritableFolderIsPrivateWhateverTheFileNames) {
    {
        Config first;
        ASSERT_TRUE(NonAdministrator(first, "Linux").Load());
    }
    const std::string whole = ReadAll(Private("RuvoGT.ini"));
    std::string withoutLog = whole;
    const size_t log = withoutLog.find("LOGDIR=");
    // The + 1 removes the line feed with the line. Left behind, it would be an empty line and
    // would close [COMPONENTS] before the keys that follow.
    withoutLog.erase(log, withoutLog.find('\n', log) + 1 - log);
    // Four characters of the section's name are kept, so the third text is a file cut before it
    // names any folder.
    const std::string texts[] = {"", "\x01garbage\xff\n\n", whole.substr(0, whole.find("[COMPONENTS]") + 4),
                                 withoutLog};
    const std::vector<std::string> gameFolder = Listing(game_.Path());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::ofstream(Private("RuvoGT.ini"), std::ios::binary | std::ios::trunc) << text;
        Config config;
        ASSERT_TRUE(NonAdministrator(config, "Linux").Load());
        // A folder read back unquoted is upper-cased; the file functions find it whatever its case.
        EXPECT_EQ(Upper(config.LogFolder()), Upper(perUser_ + "Log\\"));
        EXPECT_EQ(Upper(config.SaveFolder()), Upper(perUser_ + "Save\\"));
        EXPECT_EQ(Upper(config.ReplayFolder()), Upper(perUser_ + "Replays\\"));
        // The first start copied this file, so finding it shows that the folder is the player's
        // existing one and not merely a path that looks right.
        EXPECT_TRUE(platform::FileExists((std::string(config.SaveFolder()) + "career.bch").c_str()));
        EXPECT_EQ(Listing(game_.Path()), gameFolder);
    }
}

// A read-only private folder: the game still runs on the file, but the player is told which folder cannot be
// written and that nothing will be kept. Run as a user without the right to override permissions (root's
// right dropped in the forked run), as a player is.
TEST_F(PerUserConfigTest, AReadOnlyPrivateFolderIsToldAsNothingWillBeSaved) {
    {
        Config first;
        ASSERT_TRUE(NonAdministrator(first, "Linux").Load());
        EXPECT_EQ(first.WriteProblem(), "");
    }
    // Adds or removes only the bits given. Reading and searching stay allowed, so the iterator can
    // still walk the tree once the top folder has been changed.
    const auto permissions = [this](fs::perms perms, fs::perm_options how) {
        fs::permissions(documents_ + "/Varonda", perms, how);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(documents_ + "/Varonda")) {
            fs::permissions(entry.path(), perms, how);
        }
    };
    permissions(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
    const auto loadWithoutOverride = [this] {
        // The pid 0 stands for the calling thread. Version 3 of this call works on two data
        // elements of 32 capabilities each, so the array needs both, and the two bits dropped
        // below have low numbers and lie in the first.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        // The present sets are read first, so that capset takes away just the two rights and
        // leaves the others.
        syscall(SYS_capget, &header, caps);
        const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        caps[0].effective &= ~dropped;
        caps[0].permitted &= ~dropped;
        syscall(SYS_capset, &header, caps);
        Config config;
        const bool loaded = NonAdministrator(config, "Linux").Load();
        // EXPECT_EXIT sees only the exit code and the error output of the child process, so both
        // results travel as text. The 1 at the start of the expected pattern is the successful
        // load.
        std::fprintf(stderr, "%d %s\n", loaded ? 1 : 0, config.WriteProblem().c_str());
        std::exit(0);
    };
    EXPECT_EXIT(loadWithoutOverride(), ::testing::ExitedWithCode(0),
                "1 The folder \"[^\"]*/Varonda/\" cannot be written \\(Permission denied\\): nothing will be "
                "saved");
    // The right to write is given back because, without it, an ordinary user could not delete the
    // entries of these folders afterwards.
    permissions(fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PerUserConfigTest, WithoutAGameFileThePrivateFileIsMadeFromTheDefaults) {
    fs::remove(game_.File("RuvoGT.ini"));
    ASSERT_TRUE(NonAdministrator(config_, "Linux").Load());
    EXPECT_EQ(config_.GetGridSize(), 22);
    // The defaults written to the private file are read back and moved like any other value.
    EXPECT_EQ(config_.ReplayFolder(), perUser_ + "Replays\\");
    // The default replay folder has the same name as the one the fixture fills, so the game's
    // replay is found and copied even though no file named the folder.
    EXPECT_EQ(ReadAll(Private("Replays/first.Vcr")), std::string(1300, 'r'));
    EXPECT_NE(ReadAll(Private("RuvoGT.ini")).find("SAVEDIR=" + perUser_ + "Save\\\n"), std::string::npos);
    // The defaults go straight into the private file; the game folder does not get one on the way.
    EXPECT_FALSE(fs::exists(game_.File("RuvoGT.ini")));
}

TEST(ConfigFiles, CopyFolderFilesCopiesFilesOnly) {
    TempDir dir;
    ScopedCurrentDir inDir(dir.Path());
    // The zero byte in the middle shows that the copy goes by size and does not stop at a
    // terminator: 1025 + 5 bytes must arrive. The explicit 5 is needed because the literal alone
    // would give an empty string.
    dir.Write("From/big.bin", std::string(1025, '\x7f') + std::string("\0tail", 5));
    dir.Write("From/empty.txt", "");
    dir.Write("From/Sub/inner.txt", "inner");
    dir.Write("To/big.bin", "to be replaced");
    Config::CopyFolderFiles("From\\", "To\\");
    EXPECT_EQ(ReadAll(dir.File("To/big.bin")), std::string(1025, '\x7f') + std::string("\0tail", 5));
    EXPECT_TRUE(fs::exists(dir.File("To/empty.txt")));
    EXPECT_FALSE(fs::exists(dir.File("To/Sub")));

    // An empty source, a missing source and an empty target are each passed over without an error.
    // The count of two at the end shows that nothing was added to the target.
    Config::CopyFolderFiles("", "To\\");
    Config::CopyFolderFiles("Missing\\", "To\\");
    Config::CopyFolderFiles("From\\", "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("To")), fs::directory_iterator()), 2);
}

TEST(ConfigFiles, MakeDirectoriesCreatesEveryLevel) {
    TempDir dir;
    ScopedCurrentDir inDir(dir.Path());
    MakeDirectories("One\\Two\\Three\\");
    EXPECT_TRUE(fs::is_directory(dir.File("One/Two/Three")));
    // Both separators may appear in one path, and the last level is made whether or not a
    // separator follows it.
    MakeDirectories((dir.Path() + "/Native\\Mixed").c_str());
    EXPECT_TRUE(fs::is_directory(dir.File("Native/Mixed")));
    // Folders that already exist, an empty text and null must each be accepted quietly; the test
    // only asks that these calls return.
    MakeDirectories("One\\Two\\Three\\");
    MakeDirectories("");
    MakeDirectories(nullptr);
}

// On this system the writable files go to the user's data folder, and stay in the install folder only when
// the user asks for it and may write there.
TEST(ConfigSystemEnvironment, TheUsersDataFolderUnlessTheInstallFolderIsAsked) {
    TempDir home;
    const std::string data = home.Path() + "/data";
    ScopedCurrentDir cwd(home.Path());
    // Built before any of the variables are set, so its functions have to look at them on each
    // call. Values remembered from this moment would fail the checks below.
    const ConfigEnvironment system = ConfigEnvironment::FromSystem();
    {
        ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
        EXPECT_EQ(system.documentsFolder(), data);
        EXPECT_TRUE(fs::is_directory(data)) << "made when missing";
    }
    {
        // A relative path in this variable is ignored, as the XDG rules demand, and the place then
        // falls back to .local/share below HOME.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        ScopedEnv user("HOME", home.Path().c_str());
        EXPECT_EQ(system.documentsFolder(), home.Path() + "/.local/share");
    }
    struct Case {
        const char* asked;
        bool installFolder;
    };
    // The null entry leaves the variable unset. Unset, empty and 0 all mean no, while 1 and yes
    // both mean yes, so the value is more than a check for presence.
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        ScopedEnv install("VARONDA_INSTALL_FOLDER", c.asked);
        EXPECT_EQ(system.isAdministrator(), c.installFolder) << (c.asked != nullptr ? c.asked : "unset");
    }
}

} // namespace config_test
