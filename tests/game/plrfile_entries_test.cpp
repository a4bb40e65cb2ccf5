/*
 * Checks the entries that read and write a player file, one line of the form key="value" per
 * entry. The tests go from the bare text converters, through parsing with range limits, to entries
 * reading and writing real files, and end with the list that gathers entries and handles them
 * together. The file tests share a fixture that makes a temporary directory current and keeps one
 * open file, whose position each read may move. That position matters: an entry whose line comes
 * next consumes it, while a line found further ahead is read and the position put back.
 */
#include "game/plrfile_entries.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "temp_dir.h"

namespace {

// Entries built outside a registering list; each test names and ranges them itself.
class EntryFileTest : public ::testing::Test {
protected:
    // Relative names such as "entries.plr" resolve inside the temporary directory because cwd_ is
    // built from its path.
    EntryFileTest() : cwd_(dir_.Path()) {}

    // Writes the bytes to "entries.plr" and opens it for reading.
    void Open(const std::string& bytes) {
        dir_.Write("entries.plr", bytes);
        // A failed ASSERT_TRUE leaves only this helper, not the test that called it, so the test
        // body would still run on.
        ASSERT_TRUE(file_.OpenRead("entries.plr", 1));
    }

    // Everything an entry writes, as the file holds it.
    static std::string Written(const PlayerFileEntry& entry) {
        // Written returns a string, so it can use only EXPECT checks; the fatal ASSERT forms need
        // a function returning void. The same file name serves each call, and every open has to
        // start the file afresh for the callers to see a single entry's text. The file is closed
        // before it is read back.
        TextFile out;
        EXPECT_TRUE(out.OpenWrite("written.plr", 0, 1, true));
        EXPECT_TRUE(entry.Write(out));
        EXPECT_TRUE(out.Close());
        return ReadAll("written.plr");
    }

    // The rest of the line at the file position (without its line end), or "<eof>".
    std::string NextLine() {
        char line[512];
        if (file_.GetLine(line, sizeof line) == nullptr) {
            return "<eof>";
        }
        std::string text(line);
        // Both characters are stripped, so a line ended by "\r\n" compares equal to one ended by
        // "\n".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return text;
    }

    // Declaration order matters: dir_ must exist before cwd_ takes its path. Destruction runs in
    // reverse, so file_ goes first, then cwd_, and the directory itself last.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    TextFile file_;
};

TEST(PlayerFileConverters, IntegerTextsReadTheirLeadingNumber) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Leading blanks and one sign are accepted and reading stops at the first character that is no
    // digit, so "12abc" gives 12. Text without digits, a lone "-" included, gives 0. Numbers too
    // large for 32 bits stop at the nearest limit instead of wrapping: "99999999999" becomes
    // INT32_MAX.
    const std::vector<Case> cases = {
        {"12", 12},
        {"  12", 12},
        {"\t-5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(TextToInt(nullptr), 0);
}

TEST(PlayerFileConverters, FloatTextsFollowTheNumberGrammarOnly) {
    struct Case {
        const char* text;
        float expected;
    };
    // Only decimal notation counts. "0x10" yields 0 because reading stops at the x, where the C
    // library's strtof would give 16, and "inf" and "nan" are not numbers here either. An exponent
    // without digits is dropped, so "1e" is 1. Overflow ends at plus or minus FLT_MAX, never at
    // infinity, and the written form of FLT_MAX reads back exactly.
    const std::vector<Case> cases = {
        {"0.6", 0.6f},        {" -1.5e2", -150.0f},
        {"2.5E-1", 0.25f},    {".5", 0.5f},
        {"7.", 7.0f},         {"1e", 1.0f},
        {"3x", 3.0f},         {"abc", 0.0f},
        {"0x10", 0.0f},       {"inf", 0.0f},
        {"nan", 0.0f},        {"1e999", FLT_MAX},
        {"-1e999", -FLT_MAX}, {"340282346638528859811704183484516925440.00000", FLT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToFloat(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(PlayerFileConverters, PortsKeepTheLow16BitsAndBoolsOnlyZeroForExactlyZero) {
    // 70000 - 65536 = 4464, and -1 has all low 16 bits set, which is 65535. The conversion wraps;
    // it does not limit.
    EXPECT_EQ(TextToPort("70000"), 4464);
    EXPECT_EQ(TextToPort("-1"), 65535);
    EXPECT_EQ(TextToPort("34297"), 34297);
    // The comparison is with the whole text "0", not with a number: "00" and a zero with a blank
    // beside it still count as 1, and so does "false".
    for (const char* text : {"00", "false", " 0", "0 ", "1", "x"}) {
        EXPECT_EQ(TextToBool(text), 1) << '"' << text << '"';
    }
    EXPECT_EQ(TextToBool("0"), 0);
}

TEST(PlayerFileConverters, NumbersAppendTheirFileTexts) {
    TextBuffer out;
    // The converters append and leave earlier text in place. The result is "v=" followed by "-1",
    // "34297", "0.60000", "1" and "0" with nothing between them. Any nonzero flag, here 7, is
    // written as "1".
    out.Assign("v=");
    IntToText(-1, out);
    PortToText(34297, out);
    FloatToText(0.6f, out);
    BoolToText(7, out);
    BoolToText(0, out);
    EXPECT_STREQ(out.Text(), "v=-1342970.6000010");

    TextBuffer largest;
    // The longest finite value needs 39 digits, a point and 5 decimals, 45 characters in all, so a
    // small fixed buffer for the number would not do.
    FloatToText(FLT_MAX, largest);
    EXPECT_STREQ(largest.Text(), "340282346638528859811704183484516925440.00000");
}

TEST(PlayerFileEntryParse, NumericKindsClampAndIgnoreEmptyTexts) {
    // The numbers after the name are the default, the lowest and the highest value. "abc" converts
    // to 0, which is then raised to 70, and Parse still reports success.
    IntEntry strength("AI Driver Strength", 75, 70, 120, nullptr, true);
    EXPECT_TRUE(strength.Parse("abc"));
    EXPECT_EQ(strength.value, 70);
    EXPECT_TRUE(strength.Parse("500"));
    EXPECT_EQ(strength.value, 120);
    // An empty or null text is refused before any conversion, so the 120 from the previous parse
    // stays instead of becoming the minimum.
    EXPECT_FALSE(strength.Parse(""));
    EXPECT_FALSE(strength.Parse(nullptr));
    EXPECT_EQ(strength.value, 120);

    PortEntry port("Port Start", 34397, 1025, 65535, nullptr, true);
    EXPECT_TRUE(port.Parse("80"));
    EXPECT_EQ(port.value, 1025);
    EXPECT_TRUE(port.Parse("65535"));
    EXPECT_EQ(port.value, 65535);
    // Wrapping to 16 bits comes before the range check: 70000 turns into 4464, which lies within
    // 1025 to 65535 and is kept, rather than being limited to 65535.
    EXPECT_TRUE(port.Parse("70000"));
    EXPECT_EQ(port.value, 4464);
    EXPECT_TRUE(port.Parse("-1"));
    EXPECT_EQ(port.value, 65535);

    FloatEntry thunder("Thunder Probability", 1.5f, 0.0f, 1.5f, nullptr, true);
    EXPECT_TRUE(thunder.Parse("2"));
    EXPECT_EQ(thunder.value, 1.5f);
    EXPECT_TRUE(thunder.Parse("-0.5"));
    EXPECT_EQ(thunder.value, 0.0f);
    EXPECT_TRUE(thunder.Parse("0.60000"));
    EXPECT_EQ(thunder.value, 0.6f);

    BoolEntry flag("Fines", 0, 0, 1, nullptr, true);
    EXPECT_TRUE(flag.Parse("00"));
    EXPECT_EQ(flag.value, 1);
    EXPECT_TRUE(flag.Parse("0"));
    EXPECT_EQ(flag.value, 0);
    // Flags go through the range as well: "1" converts to 1, and the highest allowed value of 0
    // brings it down to 0.
    BoolEntry alwaysOff("Always Off", 0, 0, 0, nullptr, true);
    EXPECT_TRUE(alwaysOff.Parse("1"));
    EXPECT_EQ(alwaysOff.value, 0);
}

TEST(PlayerFileEntryParse, TextAndSectionEntriesTakeAnything) {
    StringEntry text("Driver Name", "Somebody", "kept, never written");
    // Unlike the numeric kinds, a text entry accepts an empty text as a value.
    EXPECT_TRUE(text.Parse(""));
    EXPECT_STREQ(text.value.Text(), "");
    EXPECT_TRUE(text.Parse("A. Driver"));
    EXPECT_STREQ(text.value.Text(), "A. Driver");
    // Reset does not bring back "Somebody"; a text entry keeps its current value, unlike the
    // numeric and binding kinds.
    text.Reset();
    EXPECT_STREQ(text.value.Text(), "A. Driver");

    // The constructor wraps the given name in brackets and blanks, and that wrapped form is the
    // name the entry carries.
    SectionEntry section("SCENE");
    EXPECT_STREQ(section.Name(), "[ SCENE ]");
    EXPECT_TRUE(section.Parse("anything"));
}

TEST(PlayerFileEntryParse, BindingsScanTheirPairAndRejectKeyCodesOutsideTheKeyboard) {
    struct Case {
        const char* text;
        bool parsed;
        int32_t type;
        int32_t code;
    };
    // A binding is a pair of type and code, and Parse succeeds only when both were scanned. "(1)"
    // fails yet leaves type 1 with code 0, because the part scanned before the failure is stored.
    // For type 0 a code outside 0 to 255 is replaced by 89, and that still counts as success; type
    // 1 has no such limit, so 300 stays.
    const std::vector<Case> cases = {
        {"(0, 30)", true, 0, 30},  {"(1,13)", true, 1, 13},    {"(1,    42)", true, 1, 42},
        {"0, 30)", false, 0, 0},   {"(1)", false, 1, 0},       {"", false, 0, 0},
        {"(0, 256)", true, 0, 89}, {"(0, -1)", true, 0, 89},   {"(0, 255)", true, 0, 255},
        {"(0, 0)", true, 0, 0},    {"(1, 300)", true, 1, 300}, {"(0, 99999999999)", true, 0, 89},
    };
    for (const Case& c : cases) {
        BindingEntry binding("Control - Accelerate", 0, 30);
        // Starting from (1, 1) shows that a failed Parse really writes 0 to what it could not
        // scan, since neither the old pair nor the default (0, 30) would pass.
        binding.Set(1, 1);
        EXPECT_EQ(binding.Parse(c.text), c.parsed) << c.text;
        EXPECT_EQ(binding.valueType, c.type) << c.text;
        EXPECT_EQ(binding.valueCode, c.code) << c.text;
        binding.Reset();
        EXPECT_EQ(binding.valueType, 0);
        EXPECT_EQ(binding.valueCode, 30);
    }
}

TEST(PlayerFileEntryParse, SetClampsAndResetRestoresTheDefault) {
    IntEntry controls("Options Num Controls", 26, 26, 44, nullptr, true);
    controls.Set(20);
    EXPECT_EQ(controls.value, 26);
    controls.Set(50);
    EXPECT_EQ(controls.value, 44);
    controls.Set(30);
    EXPECT_EQ(controls.value, 30);
    controls.Reset();
    EXPECT_EQ(controls.value, 26);

    FloatEntry gain("FFB Gain", 1.0f, 0.0f, 1.0f, nullptr, true);
    // NaN compares false with both limits, so an ordinary clamp would let it through; Set has to
    // turn it into the lowest value, here 0.
    gain.Set(std::nanf(""));
    EXPECT_EQ(gain.value, 0.0f);
    gain.Set(3.0f);
    EXPECT_EQ(gain.value, 1.0f);

    // With false as the last argument the default of 5 is not applied at construction, and the
    // value starts at 0. The comment is stored all the same.
    IntEntry notSet("Not Set", 5, 0, 9, "comment", false);
    EXPECT_EQ(notSet.value, 0);
    EXPECT_STREQ(notSet.comment.Text(), "comment");
    IntEntry undefined;
    EXPECT_STREQ(undefined.Name(), "");
    // An entry made without arguments starts as (0, 89), the same pair that a type 0 code outside
    // the keyboard range becomes.
    BindingEntry unboundByDefault;
    EXPECT_EQ(unboundByDefault.valueType, 0);
    EXPECT_EQ(unboundByDefault.valueCode, 89);
}

// Numbers, flags, texts and bindings are all written between quotes. A comment follows after " //
// " only if it is neither null nor empty, as the flag with "" shows. Text entries leave their
// comment out even when they have one, and a section puts an empty line before its heading.
TEST_F(EntryFileTest, EveryKindWritesItsLineForm) {
    struct Case {
        std::string written;
        std::string expected;
    };
    IntEntry withComment("Telemetry Version", 0, 0, 99, "Version of telemetry to write out", true);
    IntEntry negative("Multi Allowed Aids", -1, INT32_MIN, INT32_MAX, nullptr, true);
    FloatEntry point6("Speed Sensitive Steering", 0.6f, 0.0f, 1.0f, nullptr, true);
    FloatEntry largest("Vehicle Flow Radius", FLT_MAX, 0.1f, FLT_MAX, "radius", true);
    BoolEntry flag("Pitcrew Push", 1, 0, 1, "", true);
    PortEntry port("Gamespy Query Port Start", 34297, 1025, 65535, "range is 1025 - 65535", true);
    StringEntry text("Player Livery", "", "Overrides default paint job for track");
    // The backslash is written as a single character, without escaping, and reading takes it back
    // the same way.
    StringEntry path("Telemetry EXE", "telemetry\\run.exe", nullptr);
    SectionEntry section("SCENE");
    BindingEntry binding("Control - Accelerate", 0, 30);
    const std::vector<Case> cases = {
        {Written(withComment), "Telemetry Version=\"0\" // Version of telemetry to write out\n"},
        {Written(negative), "Multi Allowed Aids=\"-1\"\n"},
        {Written(point6), "Speed Sensitive Steering=\"0.60000\"\n"},
        {Written(largest),
         "Vehicle Flow Radius=\"340282346638528859811704183484516925440.00000\" // radius\n"},
        {Written(flag), "Pitcrew Push=\"1\"\n"},
        {Written(port), "Gamespy Query Port Start=\"34297\" // range is 1025 - 65535\n"},
        {Written(text), "Player Livery=\"\"\n"},
        {Written(path), "Telemetry EXE=\"telemetry\\run.exe\"\n"},
        {Written(section), "\n[ SCENE ]\n"},
        {Written(binding), "Control - Accelerate=\"(0, 30)\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST_F(EntryFileTest, EntriesInFileOrderEachConsumeTheirOwnLine) {
    // Blank lines and lines starting with // between two entries are passed over by the next read,
    // so each entry here finds its own line as the first one that counts and leaves the position
    // behind it.
    Open("//*** banner ***\n"
         "\n"
         "[ DRIVING AIDS ]\n"
         "Steering Help=\"2\"\n"
         "// a remark line\n"
         "\n"
         "Speed Sensitive Steering=\"0.25000\" // with its comment\n"
         "Control - Brake=\"(1, 3)\"\n"
         "Driver Name=\"A. Driver\"\n");
    SectionEntry section("DRIVING AIDS");
    IntEntry help("Steering Help", 1, 0, 2, nullptr, true);
    FloatEntry steering("Speed Sensitive Steering", 0.6f, 0.0f, 1.0f, nullptr, true);
    BindingEntry brake("Control - Brake", 0, 44);
    StringEntry name("Driver Name", "", nullptr);

    EXPECT_TRUE(section.ReadFromText(file_));
    EXPECT_TRUE(help.ReadFromText(file_));
    EXPECT_TRUE(steering.ReadFromText(file_));
    EXPECT_TRUE(brake.ReadFromText(file_));
    EXPECT_TRUE(name.ReadFromText(file_));
    // Reaching the end proves that every read moved the file on; a read that had put the position
    // back would leave lines here.
    EXPECT_EQ(NextLine(), "<eof>");
    EXPECT_EQ(help.value, 2);
    EXPECT_EQ(steering.value, 0.25f);
    EXPECT_EQ(brake.valueType, 1);
    EXPECT_EQ(brake.valueCode, 3);
    EXPECT_STREQ(name.value.Text(), "A. Driver");
}

TEST_F(EntryFileTest, AMisplacedLineIsFoundAndThePositionReturns) {
    Open("Music=\"0\"\n"
         "Unknown Key=\"5\"\n"
         "Maximum Effects=\"20\"\n");
    IntEntry effects("Maximum Effects", 16, 1, 64, nullptr, true);
    IntEntry music("Music", 1, 0, 1, nullptr, true);
    IntEntry missing("Min Announcer Pause", 1, 0, 6, nullptr, true);

    // The line wanted is third, not next, so the entry searches ahead, takes 20 and returns to the
    // start. Without that return, "Music" would be skipped for the entry that still needs it.
    EXPECT_TRUE(effects.ReadFromText(file_));
    EXPECT_EQ(effects.value, 20);
    EXPECT_EQ(file_.Tell(), 0);
    // A search that reaches the end without a match changes neither the value nor the position, so
    // the default of 1 stands.
    EXPECT_FALSE(missing.ReadFromText(file_));
    EXPECT_EQ(missing.value, 1);
    EXPECT_EQ(file_.Tell(), 0);
    // This line is next at the position, so it is consumed, and the unknown key after it becomes
    // the next line.
    EXPECT_TRUE(music.ReadFromText(file_));
    EXPECT_EQ(music.value, 0);
    EXPECT_EQ(NextLine(), "Unknown Key=\"5\"");
}

TEST_F(EntryFileTest, AKeyMatchesOnlyWhenFollowedByEquals) {
    // Each pair: the shorter key's line is missing and the longer key's line comes next.
    struct Case {
        const char* shortKey;
        const char* longLine;
        const char* longKey;
    };
    const std::vector<Case> cases = {
        {"Steering Help", "Steering Help Functionality=\"3\"", "Steering Help Functionality"},
        {"Music", "Music Volume=\"3\"", "Music Volume"},
        {"Rearview", "Rearview Width=\"3\"", "Rearview Width"},
        {"Rearview", "Rearview Height=\"3\"", "Rearview Height"},
        {"Rearview", "Rearview Particles=\"3\"", "Rearview Particles"},
        {"Shadows", "Shadows In TV Cockpit=\"3\"", "Shadows In TV Cockpit"},
        {"Net Data Rate", "Net Data Rate Max=\"3\"", "Net Data Rate Max"},
    };
    for (const Case& c : cases) {
        // The fixture's file serves every case, so it is closed before being opened on new
        // contents.
        file_.Close();
        Open(std::string(c.longLine) + "\n");
        IntEntry shortEntry(c.shortKey, 1, 0, 99, nullptr, true);
        IntEntry longEntry(c.longKey, 1, 0, 99, nullptr, true);
        // A plain prefix comparison would let "Music" take the value of "Music Volume". After the
        // miss the position has to be back at the start, since the longer key then reads the very
        // same line.
        EXPECT_FALSE(shortEntry.ReadFromText(file_)) << c.shortKey;
        EXPECT_EQ(shortEntry.value, 1) << c.shortKey;
        EXPECT_TRUE(longEntry.ReadFromText(file_)) << c.longKey;
        EXPECT_EQ(longEntry.value, 3) << c.longKey;
    }
}

TEST_F(EntryFileTest, KeysIgnoreCaseAndBlanksAroundTheEqualsSign) {
    struct Case {
        const char* line;
        int32_t expected;
    };
    // The quotes are optional on either side, and a carriage return after the value is ignored.
    // The entry starts at 0, so a 2 can only have come from the line.
    const std::vector<Case> cases = {
        {"steering help=\"2\"", 2},      {"STEERING HELP=\"2\"", 2},   {"Steering Help = \"2\"", 2},
        {"Steering Help\t=\t\"2\"", 2},  {"Steering Help=2", 2},       {"Steering Help=\"2", 2},
        {"Steering Help=2\" // two", 2}, {"Steering Help=\"2\"\r", 2}, {"Steering Help  =2 // x", 2},
    };
    for (const Case& c : cases) {
        file_.Close();
        Open(std::string(c.line) + "\n");
        IntEntry help("Steering Help", 0, 0, 2, nullptr, true);
        EXPECT_TRUE(help.ReadFromText(file_)) << c.line;
        EXPECT_EQ(help.value, c.expected) << c.line;
        EXPECT_EQ(NextLine(), "<eof>") << c.line;
    }
}

TEST_F(EntryFileTest, TextValuesAreCutAtCommentsAndTheLastQuote) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // The text is first cut at //, even inside quotes, which is why the address keeps only
    // "http:". An opening quote is then dropped and the last remaining quote ends the value, so
    // inner quotes survive in "say "hi" now". A key at the end of its line matches even without an
    // equals sign and gives an empty text.
    const std::vector<Case> cases = {
        {"Scene File=\"tracks\\one.scn\"", "tracks\\one.scn"},
        {"Scene File=\"http://host/x\"", "http:"},
        {"Scene File=\"say \"hi\" now\" // remark", "say \"hi\" now"},
        {"Scene File=\"\"", ""},
        {"Scene File=", ""},
        {"Scene File", ""},
        {"Scene File=no quotes at all", "no quotes at all"},
        {"Scene File=   \"blanks first\"", "blanks first"},
    };
    for (const Case& c : cases) {
        file_.Close();
        Open(std::string(c.line) + "\n");
        // The initial "before" tells an empty value read from the file apart from a value never
        // set.
        StringEntry scene("Scene File", "before", nullptr);
        EXPECT_TRUE(scene.ReadFromText(file_)) << c.line;
        EXPECT_STREQ(scene.value.Text(), c.expected) << c.line;
    }
}

TEST_F(EntryFileTest, ALineThatDoesNotParseLeavesTheValueAndThePosition) {
    Open("Steering Help=\n"
         "Control - Brake=\"Z\"\n"
         "Throttle Control=\"0\"\n");
    IntEntry help("Steering Help", 1, 0, 2, nullptr, true);
    BindingEntry brake("Control - Brake", 0, 44);
    IntEntry throttle("Throttle Control", 1, 0, 2, nullptr, true);

    // The key is found, but the empty text is refused by Parse, so the read fails as if the line
    // were missing: the value stays 1 and the line is not consumed.
    EXPECT_FALSE(help.ReadFromText(file_));
    EXPECT_EQ(help.value, 1);
    EXPECT_EQ(file_.Tell(), 0);
    // An unscannable binding keeps what it scanned (nothing: 0, 0) and the position returns.
    EXPECT_FALSE(brake.ReadFromText(file_));
    EXPECT_EQ(brake.valueType, 0);
    EXPECT_EQ(brake.valueCode, 0);
    EXPECT_EQ(file_.Tell(), 0);
    // The two lines that failed still lie ahead of this one, so it counts as found further on, and
    // the position goes back to 0 even though the read succeeds.
    EXPECT_TRUE(throttle.ReadFromText(file_));
    EXPECT_EQ(throttle.value, 0);
    EXPECT_EQ(file_.Tell(), 0);
}

TEST_F(EntryFileTest, TheFirstOccurrenceOfADoubledKeyCounts) {
    Open("Autopit=\"0\"\nAutopit=\"1\"\n");
    IntEntry autopit("Autopit", 1, 0, 1, nullptr, true);
    // The first read consumes the first line, so only a second read by the same entry reaches the
    // "1". One pass over the entries therefore uses the earlier line.
    EXPECT_TRUE(autopit.ReadFromText(file_));
    EXPECT_EQ(autopit.value, 0);
    EXPECT_TRUE(autopit.ReadFromText(file_));
    EXPECT_EQ(autopit.value, 1);
}

TEST_F(EntryFileTest, KeyboardCodesOutsideTheScanCodeTableReadAsUnbound) {
    Open("Control - Accelerate=\"(0, 4000)\"\n"
         "Control - Brake=\"(0, -3)\"\n"
         "Control - Steer Left=\"(1, 4000)\"\n");
    BindingEntry accelerate("Control - Accelerate", 0, 30);
    BindingEntry brake("Control - Brake", 0, 44);
    BindingEntry steer("Control - Steer Left", 0, 51);
    // Replacing a bad code by 89 counts as a successful read, so the line is consumed and the next
    // entry finds its own line in place.
    EXPECT_TRUE(accelerate.ReadFromText(file_));
    EXPECT_TRUE(brake.ReadFromText(file_));
    EXPECT_TRUE(steer.ReadFromText(file_));
    EXPECT_EQ(accelerate.valueType, 0);
    EXPECT_EQ(accelerate.valueCode, 89);
    EXPECT_EQ(brake.valueType, 0);
    EXPECT_EQ(brake.valueCode, 89);
    EXPECT_EQ(steer.valueType, 1);
    EXPECT_EQ(steer.valueCode, 4000);
}

TEST_F(EntryFileTest, HostileLinesNeitherCrashNorStopTheEntriesAfterThem) {
    std::string bytes;
    bytes += std::string(5000, 'x') + "\n";                      // far over one line buffer
    bytes += "Driver Name=\"" + std::string(1000, 'n') + "\"\n"; // value longer than a line
    // The explicit length of 8 is needed: built from the literal alone, the string would end at
    // the leading NUL and be empty.
    bytes += std::string("\x00\xff\xfe=\"1\"\n", 8);             // binary bytes and a NUL
    bytes += "Throttle Control=\"\x01\x02\"\n";                  // no number inside
    bytes += "Brake Help=\"1\n";                                 // missing closing quote
    bytes += "Spin Recovery=\"\xff\xff\xff\xff\"\n";
    bytes += "Antilock Brakes=\"2\"\n";
    Open(bytes);
    // Throttle and spin start at 1, so the 0 expected later shows that a value without digits was
    // converted, not that the line was missed.
    StringEntry driver("Driver Name", "", nullptr);
    IntEntry throttle("Throttle Control", 1, 0, 2, nullptr, true);
    IntEntry brake("Brake Help", 0, 0, 2, nullptr, true);
    IntEntry spin("Spin Recovery", 1, 0, 2, nullptr, true);
    IntEntry antilock("Antilock Brakes", 1, 0, 2, nullptr, true);

    EXPECT_TRUE(driver.ReadFromText(file_));
    // The value keeps what fits into one line buffer after the key.
    EXPECT_GT(driver.value.Length(), 300);
    // The bounds allow 301 to 383 characters of the 1000 written, leaving the exact cut open; the
    // next check makes sure that all of them belong to the value.
    EXPECT_LT(driver.value.Length(), 384);
    EXPECT_EQ(std::string(driver.value.Text()), std::string(driver.value.Length(), 'n'));
    EXPECT_TRUE(throttle.ReadFromText(file_));
    EXPECT_EQ(throttle.value, 0);
    // Without a closing quote the value runs to the end of its line and no further, so the 1 is
    // read and the following line stays intact.
    EXPECT_TRUE(brake.ReadFromText(file_));
    EXPECT_EQ(brake.value, 1);
    EXPECT_TRUE(spin.ReadFromText(file_));
    EXPECT_EQ(spin.value, 0);
    EXPECT_TRUE(antilock.ReadFromText(file_));
    EXPECT_EQ(antilock.value, 2);
}

TEST_F(EntryFileTest, AnEntryWithoutANameFindsNothing) {
    // The line has nothing before its equals sign, so an empty name would match it if such names
    // were not refused.
    Open("=\"1\"\n");
    IntEntry undefined;
    EXPECT_FALSE(undefined.ReadFromText(file_));
    EXPECT_EQ(file_.Tell(), 0);
}

// A list collects entries only between SetRegistering(true) and SetRegistering(false), when
// constructing an entry is enough to add it. It holds pointers to the entries themselves, not
// copies, so they must live as long as the list uses them.
TEST(PlayerFileEntryList, OnlyTheRegisteringListCollectsEntriesInDefinitionOrder) {
    EntryList first;
    EntryList second;
    IntEntry before("Before", 0, 0, 1, nullptr, true);
    first.SetRegistering(true);
    EXPECT_TRUE(first.IsRegistering());
    IntEntry a("A", 0, 0, 1, nullptr, true);
    FloatEntry b("B", 0.0f, 0.0f, 1.0f, nullptr, true);
    // Adding null does nothing, as the count of 2 below confirms.
    first.Add(nullptr);
    first.SetRegistering(false);
    IntEntry after("After", 0, 0, 1, nullptr, true);
    // Add is ignored while the list is not registering, so "after" never joins and c is the only
    // entry of the second list.
    second.Add(&after);
    second.SetRegistering(true);
    SectionEntry c("C");
    second.SetRegistering(false);

    EXPECT_EQ(first.Count(), 2);
    // First starts the walk again at the beginning and Next moves on from there, returning null
    // after the last entry.
    EXPECT_EQ(first.First(), &a);
    EXPECT_EQ(first.Next(), &b);
    EXPECT_EQ(first.Next(), nullptr);
    EXPECT_EQ(second.Count(), 1);
    EXPECT_EQ(second.First(), &c);
}

TEST_F(EntryFileTest, WriteAllWritesTheHeaderThenEveryEntryAndReadAllReadsThemBack) {
    EntryList list;
    list.SetRegistering(true);
    SectionEntry section("Options");
    FloatEntry delay("ToolTip Delay", 1.05f, 0.0f, 100000.0f, nullptr, true);
    IntEntry transitions("Page Transitions", 1, 0, 1, "on or off", true);
    list.SetRegistering(false);

    TextFile out;
    ASSERT_TRUE(out.OpenWrite("list.plr", 0, 1, true));
    // The header is written exactly as given, including its own line end. The empty line after it
    // comes from the section entry, not from the list.
    EXPECT_TRUE(list.WriteAll(out, "// header\n"));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadAll("list.plr"), "// header\n"
                                   "\n"
                                   "[ Options ]\n"
                                   "ToolTip Delay=\"1.05000\"\n"
                                   "Page Transitions=\"1\" // on or off\n");

    // Both values are changed so that the checks below can pass only if ReadAll restores them from
    // the file. 1.05f survives the trip through "1.05000" exactly.
    delay.value = 7.0f;
    transitions.value = 0;
    ASSERT_TRUE(file_.OpenRead("list.plr", 1));
    list.ReadAll(file_);
    EXPECT_EQ(delay.value, 1.05f);
    EXPECT_EQ(transitions.value, 1);
    // The header was skipped as a comment and each entry consumed its line, so reading in the
    // order of writing leaves nothing behind.
    EXPECT_EQ(NextLine(), "<eof>");
}

} // namespace
