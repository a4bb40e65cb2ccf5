/*
 * Exercises one file object that reads, writes and appends plain and gzip files, together with the
 * functions that turn requested names into names on disk. Each fixture test works in its own
 * temporary folder as the current directory, opens a file, uses it and closes it or opens the next
 * one over it. A requested name first goes to an existing file that matches it, ignoring ASCII
 * case, and otherwise becomes an escaped name. The last tests call the escaping functions directly
 * on small buffers, where escaping an already escaped name must change nothing.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Mixes the endings that line reading has to keep apart: a carriage return with a feed, a plain
// feed, an empty line, and a last line with no feed.
const std::string kLines = "first line\r\nKEY=(1,2)\n\n  indented\tand tabbed\nlast line without feed";

// Every line GetLine returns, until the end of the file.
std::vector<std::string> ReadLines(const char* name, int size) {
    TextFile file;
    std::vector<std::string> lines;
    // A failed open gives an empty vector, the same as an empty file, so callers compare against
    // expected content to tell success.
    if (!file.OpenRead(name, 1)) {
        return lines;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    while (file.GetLine(buffer.data(), size) != nullptr) {
        lines.emplace_back(buffer.data());
    }
    return lines;
}

// Looks for the two gzip magic bytes. The minimum of 10 is the length of the fixed gzip header,
// which also means byte 8 exists when a caller reads it after a true result.
bool IsGzip(const std::string& bytes) {
    return bytes.size() >= 10 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

class TextFileTest : public ::testing::Test {
protected:
    // Must stay declared before cwd, whose initializer reads dir.Path(). Members are destroyed in
    // reverse order, so cwd also goes before the folder does.
    TempDir dir;
    // Relative names keep the random temporary folder out of the escaped names.
    ScopedCurrentDir cwd{dir.Path()};
};

TEST_F(TextFileTest, GzipAndPlainFilesReadTheSameLineByLine) {
    dir.Write("plain.txt", kLines);
    dir.WriteGzip("packed.txt", kLines);
    const auto plain = ReadLines("plain.txt", 256);
    const auto packed = ReadLines("packed.txt", 256);
    // Each line keeps its ending as stored, including the carriage return, and the last one comes
    // back without a feed being added.
    const std::vector<std::string> expected = {"first line\r\n", "KEY=(1,2)\n", "\n",
                                               "  indented\tand tabbed\n", "last line without feed"};
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(packed, expected);
}

TEST_F(TextFileTest, GetLineSplitsALineLongerThanTheBuffer) {
    dir.Write("long.txt", std::string(20, 'a') + "\nb\n");
    const auto lines = ReadLines("long.txt", 8);
    // A buffer of 8 holds 7 characters and the terminator, so 20 letters come back as 7, 7 and 6
    // with the feed. A piece without a feed tells the caller that the line goes on.
    const std::vector<std::string> expected = {"aaaaaaa", "aaaaaaa", "aaaaaa\n", "b\n"};
    EXPECT_EQ(lines, expected);

    TextFile file;
    ASSERT_TRUE(file.OpenRead("long.txt", 1));
    char one[1] = {'x'};
    // A one-byte buffer holds only the terminator; nothing is read past it.
    file.GetLine(one, 1);
    char none[1] = {'x'};
    // With size 0 there is no room even for a terminator, so the call returns null and must leave
    // the byte alone.
    EXPECT_EQ(file.GetLine(none, 0), nullptr);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(TextFileTest, GetLineSkippingRestDropsWhatALongLineHasPastTheBuffer) {
    // Longer than the buffer by more than the skipping reads at a time, then a line that just fits, a short
    // one and a long last line without a feed; plain and compressed alike.
    const std::string text =
        std::string(600, 'a') + "\n" + std::string(6, 'c') + "\nb\n" + std::string(30, 'd');
    dir.Write("long.txt", text);
    dir.WriteGzip("long.gz", text);
    for (const char* name : {"long.txt", "long.gz"}) {
        SCOPED_TRACE(name);
        TextFile file;
        ASSERT_TRUE(file.OpenRead(name, 1));
        std::vector<std::string> lines;
        char buffer[8];
        while (file.GetLineSkippingRest(buffer, 8) != nullptr) {
            lines.emplace_back(buffer);
        }
        // The six c's and their feed fill the 7 usable characters exactly. Since the feed was
        // already read, nothing may be skipped there, or the line "b" would be lost. The line of
        // 600 a's keeps 7 and drops the remaining 593 and the feed.
        const std::vector<std::string> expected = {"aaaaaaa", "cccccc\n", "b\n", "ddddddd"};
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(TextFileTest, WriteModesFollowCompressionAndText) {
    struct Case {
        int compression;
        int text;
        const char* mode;
    };
    // Compression 0 gives a plain stream open for update. Values 1 to 4 become the zlib levels 1,
    // 4, 7 and 9, and values outside 0 to 4 fall back to level 1. Text mode needs the value 1
    // exactly, so the 2 in the last row counts as binary.
    const std::vector<Case> cases = {
        {0, 1, "wt+"}, {0, 0, "wb+"}, {1, 0, "wb1"}, {2, 0, "wb4"},  {3, 0, "wb7"}, {4, 0, "wb9"},
        {1, 1, "wt1"}, {4, 1, "wt9"}, {5, 0, "wb1"}, {-1, 1, "wt1"}, {2, 2, "wb4"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(TextFile::WriteMode(c.compression, c.text), c.mode) << c.compression << "," << c.text;
    }
}

TEST_F(TextFileTest, EveryCompressionLevelWritesAFileThatReadsBack) {
    // The extra-flags byte of the gzip header tells the fastest (4) and the best (2) levels apart.
    struct Case {
        int compression;
        int text;
        bool gzip;
        int extraFlags;
    };
    const std::vector<Case> cases = {
        {0, 1, false, 0}, {0, 0, false, 0}, {1, 1, true, 4}, {1, 0, true, 4},
        {2, 1, true, 0},  {3, 0, true, 0},  {4, 1, true, 2}, {4, 0, true, 2},
    };
    const std::string body = "Line one\nLine two with a tab\t\n" + std::string(3000, 'z') + "\nend\n";
    for (const auto& c : cases) {
        // The name holds both parameters, so the cases write separate files, for instance
        // out41.txt for compression 4 as text.
        const std::string name = "out" + std::to_string(c.compression) + std::to_string(c.text) + ".txt";
        TextFile file;
        ASSERT_TRUE(file.OpenWrite(name.c_str(), c.compression, c.text, true));
        EXPECT_FALSE(file.Reading());
        EXPECT_EQ(file.Compression(), c.compression);
        EXPECT_STREQ(file.Name(), name.c_str());
        EXPECT_TRUE(file.PutString("Line one\n"));
        file.Printf("Line %s with a tab\t\n", "two");
        // PutString wrote 9 bytes and Printf 21, which are the first 30 bytes of body. Writing
        // from offset 30 completes it, so all three ways of writing must land in order in one
        // stream.
        EXPECT_EQ(file.Write(body.data() + 30, static_cast<int>(body.size() - 30)),
                  static_cast<int>(body.size() - 30));
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(file.IsOpen());

        const std::string bytes = ReadAll(name);
        EXPECT_EQ(IsGzip(bytes), c.gzip) << name;
        if (c.gzip) {
            EXPECT_EQ(static_cast<unsigned char>(bytes[8]), c.extraFlags) << name;
        } else {
            // Text streams write line feeds as they are.
            EXPECT_EQ(bytes, body) << name;
        }
        EXPECT_EQ(ReadGzip(name), body) << name;

        TextFile reader;
        ASSERT_TRUE(reader.OpenRead(name.c_str(), 1));
        EXPECT_TRUE(reader.Reading());
        // Reading reports compression 1 even for the rows written plain, so this value does not
        // tell whether the file on disk is packed.
        EXPECT_EQ(reader.Compression(), 1);
        // Ten bytes more than the file holds. The read must return the real length instead of the
        // length asked for, which also shows that nothing follows the body.
        std::string back(body.size() + 10, '\0');
        EXPECT_EQ(reader.Read(back.data(), static_cast<int>(back.size())), static_cast<int>(body.size()));
        back.resize(body.size());
        EXPECT_EQ(back, body) << name;
    }
}

TEST_F(TextFileTest, CompressedPrintfWritesLongTextWhole) {
    const std::string longText(5000, 'q');
    TextFile file;
    ASSERT_TRUE(file.OpenWrite("long.gz", 2, 0, false));
    // Formatting to empty text must write nothing and leave the stream usable for the calls after
    // it.
    file.Printf("%s", "");
    // The result is over 5000 characters long, so formatting through a small fixed buffer would
    // cut it. The closing bracket, the 7 and the tail show that the end arrived too.
    file.Printf("[%s]%d\n", longText.c_str(), 7);
    file.Printf("%s", "tail");
    file.Close();
    EXPECT_EQ(ReadGzip("long.gz"), "[" + longText + "]7\ntail");
}

TEST_F(TextFileTest, AppendAddsToThePlainFile) {
    dir.Write("log.txt", "one\n");
    TextFile file;
    // A compression value asked for an append is not kept: appending is always to a plain stream.
    ASSERT_TRUE(file.OpenAppend("log.txt", 3, 1, true));
    EXPECT_EQ(file.Compression(), 0);
    file.Printf("%s=%d\n", "two", 2);
    EXPECT_TRUE(file.Close());
    // The same object opens the file again after Close. The earlier lines must still be there,
    // since an append adds to the end and never truncates.
    ASSERT_TRUE(file.OpenAppend("log.txt", 0, 0, false));
    EXPECT_TRUE(file.PutString("three"));
    file.Close();
    EXPECT_EQ(ReadAll("log.txt"), "one\ntwo=2\nthree");
}

TEST_F(TextFileTest, SeekAndTellOnPlainAndCompressedFiles) {
    dir.Write("plain.bin", "0123456789");
    dir.WriteGzip("packed.bin", "0123456789");
    for (const char* name : {"plain.bin", "packed.bin"}) {
        TextFile file;
        ASSERT_TRUE(file.OpenRead(name, 0)) << name;
        // Four zeroed bytes, so two characters read into them are already terminated for the
        // string comparison.
        char c[4] = {};
        EXPECT_EQ(file.Seek(4), 4) << name;
        EXPECT_EQ(file.Read(c, 2), 2);
        EXPECT_STREQ(c, "45");
        // The position follows the unpacked text: seek to 4, read 2 to reach 6, skip 2 to reach 8,
        // where the next byte is '8'. The packed file must give the same numbers.
        EXPECT_EQ(file.Tell(), 6);
        file.Skip(2);
        EXPECT_EQ(file.Tell(), 8);
        EXPECT_EQ(file.Read(c, 1), 1);
        EXPECT_EQ(c[0], '8');
        EXPECT_TRUE(file.Rewind());
        EXPECT_EQ(file.Tell(), 0);
        EXPECT_EQ(file.Read(c, 1), 1);
        EXPECT_EQ(c[0], '0');
        // Both are read through zlib, which cannot seek from the end.
        EXPECT_FALSE(file.SeekEnd());
    }

    TextFile plain;
    // A plain write opens in an update mode, so the same object can read back what it wrote.
    ASSERT_TRUE(plain.OpenWrite("w.bin", 0, 0, false));
    plain.PutString("abcdef");
    EXPECT_TRUE(plain.Rewind());
    EXPECT_TRUE(plain.SeekEnd());
    EXPECT_EQ(plain.Tell(), 6);
    // Besides moving, this seek is needed before the read: C streams require a positioning call or
    // a flush between writing and reading. The read then takes the c and d at offsets 2 and 3.
    EXPECT_EQ(plain.Seek(2), 2);
    char c[3] = {};
    EXPECT_EQ(plain.Read(c, 2), 2);
    EXPECT_STREQ(c, "cd");
}

TEST_F(TextFileTest, FailedOpensLeaveTheFileClosed) {
    TextFile file;
    EXPECT_FALSE(file.OpenRead("missing.txt", 1));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ(file.Name(), "");
    EXPECT_FALSE(file.OpenRead(nullptr, 1));
    // Opening for writing does not create missing folders, so plain and compressed writes both
    // fail here.
    EXPECT_FALSE(file.OpenWrite("no/such/folder/x.txt", 0, 1, false));
    EXPECT_FALSE(file.OpenWrite("no/such/folder/x.gz", 4, 0, false));
    EXPECT_FALSE(file.OpenAppend("no/such/folder/x.txt", 0, 1, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Close());

    // Calls on a closed file report failure instead of touching a handle.
    char buffer[8] = "x";
    // A closed file reads 0 bytes. That differs from the -1 that a damaged stream gives, so a
    // caller can tell the two apart.
    EXPECT_EQ(file.Read(buffer, 8), 0);
    EXPECT_EQ(file.Write(buffer, 1), 0);
    EXPECT_EQ(file.GetLine(buffer, 8), nullptr);
    EXPECT_FALSE(file.PutString("x"));
    // Printf gives no result to check; the call only has to return without using a handle.
    file.Printf("%d", 1);
    EXPECT_FALSE(file.Rewind());
    EXPECT_FALSE(file.SeekEnd());
    EXPECT_EQ(file.Seek(0), -1);
    EXPECT_EQ(file.Tell(), -1);
}

TEST_F(TextFileTest, OpensUseTheEscapedName) {
    TextFile file;
    ASSERT_TRUE(file.OpenWrite("what?.txt", 0, 1, false));
    // The question mark is byte 0x3f, so it becomes "+~3f". Name returns this escaped form and not
    // the name that was asked for.
    EXPECT_STREQ(file.Name(), "what+~3f.txt");
    file.PutString("data");
    file.Close();
    EXPECT_TRUE(fs::exists("what+~3f.txt"));
    EXPECT_FALSE(fs::exists("what?.txt"));

    // Written under one logical name, found again under the same one; also through a backslash path.
    fs::create_directory("sub");
    ASSERT_TRUE(file.OpenWrite("sub\\con.txt", 1, 1, false));
    // A device word is broken up by escaping its first letter, here c as 63. Name keeps the
    // backslash of the request, while on disk the file lands in the folder sub.
    EXPECT_STREQ(file.Name(), "sub\\+~63on.txt");
    file.PutString("device");
    file.Close();
    EXPECT_TRUE(fs::exists("sub/+~63on.txt"));
    ASSERT_TRUE(file.OpenRead("sub\\con.txt", 1));
    char line[16] = {};
    ASSERT_NE(file.GetLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "device");
}

// Data files keep the names the file system holds: non-ASCII letters and names ending in a device word open
// as they are, whatever case the game asks in; only names that do not exist are made escaped.
TEST_F(TextFileTest, ExistingFilesOpenByTheNamesTheyHave) {
    dir.Write("Z\xc3\xbcrich/falcon.veh", "veh\n");
    dir.Write("Data/nul.gdb", "gdb\n");
    struct Case {
        const char* asked;
        const char* content;
    };
    // Escaping these names first would look for files that do not exist. The lookup has to try the
    // names on disk, ignoring ASCII case in both the folder and the file part and taking a
    // backslash as a separator.
    const Case cases[] = {
        {"Z\xc3\xbcrich\\FALCON.VEH", "veh\n"},
        {"z\xc3\xbcrich\\falcon.veh", "veh\n"},
        {"data\\NUL.gdb", "gdb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_TRUE(FileNameExists(c.asked));
        EXPECT_EQ(ReadLines(c.asked, 64), std::vector<std::string>{c.content});
        uint32_t sum = 0;
        EXPECT_TRUE(FileChecksum(c.asked, 65, 7, &sum));
        EXPECT_NE(sum, 0u);
    }
    EXPECT_TRUE(IsFolderName("Z\xc3\xbcrich"));
    EXPECT_FALSE(IsFolderName("Z\xc3\xbcrich\\falcon.veh"));

    // A new file in an existing non-ASCII folder is made there under its escaped name and found again.
    TextFile file;
    ASSERT_TRUE(file.OpenWrite("Z\xc3\xbcrich\\Con.PLR", 0, 1, false));
    // Name reports the folder in escaped form as well, although the existing folder was used on
    // disk. The check below that no folder with the escaped name appeared covers that difference.
    EXPECT_STREQ(file.Name(), "Z+~c3+~bcrich\\+~43on.PLR");
    file.PutString("profile\n");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadAll("Z\xc3\xbcrich/+~43on.PLR"), "profile\n");
    EXPECT_FALSE(fs::exists("Z+~c3+~bcrich"));
    EXPECT_EQ(ReadLines("Z\xc3\xbcrich\\Con.PLR", 64), std::vector<std::string>{"profile\n"});

    // The other file functions follow the same names.
    EXPECT_TRUE(CopyFileData("Z\xc3\xbcrich\\falcon.veh", "Z\xc3\xbcrich\\nul.bak"));
    // No nul.bak existed, so the copy is made with its n escaped as 6e. The calls below ask for
    // nul.gdb, which does exist under its plain name, and so act on that file.
    EXPECT_EQ(ReadAll("Z\xc3\xbcrich/+~6eul.bak"), "veh\n");
    EXPECT_TRUE(MakeFileWritable("data\\nul.gdb"));
    EXPECT_TRUE(RemoveFile("data\\nul.gdb"));
    EXPECT_FALSE(fs::exists("Data/nul.gdb"));
    // Parts that exist keep their disk names and the first missing part onwards is escaped, with
    // slashes throughout. Here only the question mark of the missing folder changes.
    EXPECT_EQ(FileSystemPath("Z\xc3\xbcrich\\new?\\x.txt"), "Z\xc3\xbcrich/new+~3f/x.txt");
    // A name handed out escaped (as Name() gives it) finds the file under the name it stands for.
    EXPECT_EQ(FileSystemPath("Z+~c3+~bcrich\\FAL+~43ON.veh"), "Z\xc3\xbcrich/falcon.veh");
    // Closes the loop: a name taken from Name can be passed back to an open and reaches the same
    // file.
    EXPECT_EQ(ReadLines(file.Name(), 64), std::vector<std::string>{"profile\n"});
    // An escape that decodes to a separator or a dot name never leaves its folder.
    fs::create_directories("Up/Down");
    // The escapes would decode to "..", which would climb out of Down, so the part stays as
    // written.
    EXPECT_EQ(FileSystemPath("Up\\Down\\+~2e+~2e\\x.txt"), "Up/Down/+~2e+~2e/x.txt");
    // Here 2f stands for a slash. Up/Down exists, so decoding would reach a folder that the single
    // name did not ask for.
    EXPECT_EQ(FileSystemPath("Up+~2fDown"), "Up+~2fDown");
    EXPECT_EQ(FileSystemPath(""), "");
    EXPECT_EQ(FileSystemPath(nullptr), "");
}

TEST_F(TextFileTest, ReplaceFilePutsTheNewFileInPlace) {
    dir.Write("Z\xc3\xbcrich/old.ini", "old");
    dir.Write("Z\xc3\xbcrich/new.tmp", "new");
    EXPECT_TRUE(ReplaceFile("z\xc3\xbcrich\\new.tmp", "Z\xc3\xbcrich\\OLD.ini"));
    // The target was asked for in another letter case, yet the existing old.ini has to receive the
    // bytes.
    EXPECT_EQ(ReadAll("Z\xc3\xbcrich/old.ini"), "new");
    EXPECT_FALSE(fs::exists("Z\xc3\xbcrich/new.tmp"));
    EXPECT_FALSE(ReplaceFile("Z\xc3\xbcrich\\missing.tmp", "Z\xc3\xbcrich\\old.ini"));
    // A replace whose source is missing must leave the target's content untouched.
    EXPECT_EQ(ReadAll("Z\xc3\xbcrich/old.ini"), "new");
}

// A compressed file cut short or corrupted is reported as damaged, never read as a clean, shorter file.
TEST_F(TextFileTest, DamagedCompressedStreamsAreReported) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "Line " + std::to_string(i) + "=\"" + std::to_string(i * 37) + "\"\n";
    }
    dir.WriteGzip("whole.gz", text);
    const std::string packed = ReadAll("whole.gz");
    std::string corrupt = packed;
    // Flips bits in the middle of the packed data. An exclusive or with a non-zero value always
    // changes the byte, whatever it was.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    std::string badCheck = packed;
    // A gzip file ends with a 4-byte checksum followed by a 4-byte length. The sixth byte from the
    // end lies in the checksum, so the data still unpacks and only the check can show the damage.
    badCheck[badCheck.size() - 6] = static_cast<char>(badCheck[badCheck.size() - 6] ^ 1);
    dir.Write("cut.gz", packed.substr(0, packed.size() / 2));
    // Dropping the last 4 bytes removes just the length field, so all the text is present but the
    // stream is incomplete.
    dir.Write("tail.gz", packed.substr(0, packed.size() - 4));
    dir.Write("corrupt.gz", corrupt);
    dir.Write("check.gz", badCheck);
    dir.Write("plain.txt", text);

    struct Case {
        const char* name;
        bool whole;
    };
    const Case cases[] = {{"whole.gz", true}, {"plain.txt", true},   {"cut.gz", false},
                          {"tail.gz", false}, {"corrupt.gz", false}, {"check.gz", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile file;
        ASSERT_TRUE(file.OpenRead(c.name, 1));
        EXPECT_EQ(file.ReadsWhole(), c.whole);
        if (c.whole) {
            // Back at the start: the whole text reads again.
            std::string read(text.size() + 1, '\0');
            // The string is one byte larger than the text, so the read has to run into the end of
            // the file and still report a clean end.
            EXPECT_EQ(file.Read(read.data(), static_cast<int>(read.size())), static_cast<int>(text.size()));
            EXPECT_FALSE(file.Failed());
            continue;
        }
        // Opened afresh, so the failure seen below comes from these reads and not from the
        // ReadsWhole call before them.
        ASSERT_TRUE(file.OpenRead(c.name, 1));
        char block[512];
        int got;
        while ((got = file.Read(block, sizeof block)) > 0) {
        }
        // The loop stops on 0 as well as on -1. Only -1 marks damage, so treating every
        // non-positive result as the end would hide it.
        EXPECT_EQ(got, -1);
        EXPECT_TRUE(file.Failed());
        // Line reading ends early too, and the damage stays visible to the caller.
        ASSERT_TRUE(file.OpenRead(c.name, 1));
        char line[64];
        while (file.GetLine(line, sizeof line) != nullptr) {
        }
        // GetLine returns null both at a clean end and at damage, so a caller reading lines has to
        // ask Failed after the loop.
        EXPECT_TRUE(file.Failed());
    }
    TextFile closed;
    EXPECT_FALSE(closed.Failed());
    // With nothing open there is no failure to report, but the file does not count as whole
    // either.
    EXPECT_FALSE(closed.ReadsWhole());
}

TEST_F(TextFileTest, OpeningAgainClosesTheFirstFile) {
    dir.Write("a.txt", "A\n");
    dir.Write("b.txt", "B\n");
    TextFile file;
    ASSERT_TRUE(file.OpenRead("a.txt", 1));
    // Opened with no Close in between. The line read next must come from b.txt, with no leftover
    // text from the first file.
    ASSERT_TRUE(file.OpenRead("b.txt", 1));
    char line[8] = {};
    ASSERT_NE(file.GetLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "B\n");
    ASSERT_TRUE(file.OpenWrite("c.txt", 0, 1, false));
    // The value 1 set by the read before it must not carry over into this plain write.
    EXPECT_EQ(file.Compression(), 0);
    file.PutString("C");
    file.Close();
    EXPECT_EQ(ReadAll("c.txt"), "C");
}

TEST_F(TextFileTest, MakeFileWritableAndRemoveFile) {
    // A missing file counts as success, as nothing stands in the way of writing it, and the call
    // must not create it.
    EXPECT_TRUE(MakeFileWritable("missing.txt"));
    EXPECT_FALSE(fs::exists("missing.txt"));

    dir.Write("locked.txt", "old");
    fs::permissions("locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(MakeFileWritable("locked.txt"));
    TextFile file;
    ASSERT_TRUE(file.OpenWrite("locked.txt", 0, 1, true));
    file.PutString("new");
    file.Close();
    EXPECT_EQ(ReadAll("locked.txt"), "new");

    // Made under the escaped name and removed below through the plain one. It is also read-only,
    // which must not stop the removal; the second removal then reports that nothing is left.
    dir.Write("gone+~3f.txt", "x");
    fs::permissions("gone+~3f.txt", fs::perms::owner_read);
    EXPECT_TRUE(RemoveFile("gone?.txt"));
    EXPECT_FALSE(fs::exists("gone+~3f.txt"));
    EXPECT_FALSE(RemoveFile("gone?.txt"));
}

// Modification times order files by age whatever the letter case and separators of their names; a missing
// file has none. A replaced file takes the new file's bytes in one step.
TEST_F(TextFileTest, ModificationTimesAndReplacing) {
    EXPECT_EQ(FileModTime("missing.txt"), -1);
    dir.Write("Sub/Old.txt", "old");
    dir.Write("Sub/new.txt", "new");
    // Read once and used for both files, so their times differ by exactly 10 seconds and the
    // equality below can hold.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time("Sub/Old.txt", now - std::chrono::seconds(10));
    fs::last_write_time("Sub/new.txt", now);
    const int64_t old = FileModTime("SUB\\OLD.TXT");
    ASSERT_GT(old, 0);
    // Times are counted in units of 100 ns, which makes 10000000 per second.
    EXPECT_EQ(FileModTime("Sub/new.txt") - old, 10 * 10000000LL);

    EXPECT_TRUE(SyncFileData("Sub/new.txt"));
    EXPECT_FALSE(SyncFileData("missing.txt"));
    EXPECT_TRUE(ReplaceFile("Sub/new.txt", "Sub/Old.txt"));
    EXPECT_EQ(ReadAll("Sub/Old.txt"), "new");
    EXPECT_FALSE(fs::exists("Sub/new.txt"));
    EXPECT_FALSE(ReplaceFile("Sub/new.txt", "Sub/Old.txt"));
    EXPECT_EQ(ReadAll("Sub/Old.txt"), "new");
}

TEST_F(TextFileTest, CopyFileDataCopiesBytesExactly) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        // Steps of 7 run through all 256 byte values, because 7 and 256 share no factor. Zero
        // bytes, feeds and carriage returns therefore all have to survive the copy.
        bytes.push_back(static_cast<char>(i * 7));
    }
    dir.Write("source.bin", bytes);
    dir.WriteGzip("packed.gz", "content");
    dir.Write("empty.bin", "");
    EXPECT_TRUE(CopyFileData("source.bin", "target.bin"));
    EXPECT_EQ(ReadAll("target.bin"), bytes);
    // Compressed files are copied as they are, not unpacked.
    EXPECT_TRUE(CopyFileData("packed.gz", "copy.gz"));
    EXPECT_EQ(ReadAll("copy.gz"), ReadAll("packed.gz"));
    EXPECT_TRUE(CopyFileData("empty.bin", "empty2.bin"));
    EXPECT_TRUE(fs::exists("empty2.bin"));
    EXPECT_EQ(ReadAll("empty2.bin"), "");

    EXPECT_FALSE(CopyFileData("missing.bin", "never.bin"));
    // The source has to be found before the target is created, or a failed copy would leave an
    // empty file behind.
    EXPECT_FALSE(fs::exists("never.bin"));
    EXPECT_FALSE(CopyFileData("source.bin", "no/such/folder/t.bin"));
}

TEST_F(TextFileTest, FileChecksumWeightsEveryByte) {
    // The explicit length gives exactly the bytes 1 and 2. With seed 7 and period 65 they sum to 1
    // * 7 + 2 * 8 = 23.
    dir.Write("two.bin", std::string("\x01\x02", 2));
    dir.Write("empty.bin", "");
    std::string ramp;
    for (int i = 0; i < 130; ++i) {
        ramp.push_back(static_cast<char>(0xff));
    }
    dir.Write("ramp.bin", ramp);
    // Many blocks of bytes that differ, so that a byte summed with another's weight shows.
    std::string big;
    for (int i = 0; i < 70001; ++i) {
        // The i / 509 term shifts the pattern as it goes, so it does not simply repeat every 256
        // bytes.
        big.push_back(static_cast<char>((i * 131 + i / 509) & 0xff));
    }
    dir.Write("big.bin", big);
    // Byte by byte, each weight the one before plus one, wrapped into the period.
    const auto weighted = [&big](uint32_t period, uint32_t seed) {
        uint32_t total = 0;
        // The seed is used for the first byte without being wrapped. With seed 5 and period 3 the
        // first weight is 5 and the next is (5 + 1) % 3 = 0.
        uint32_t weight = seed;
        for (char c : big) {
            total += static_cast<unsigned char>(c) * weight;
            weight = (weight + 1) % period;
        }
        return total;
    };
    struct Case {
        const char* name;
        uint8_t period;
        uint8_t seed;
        uint32_t sum;
    };
    const std::vector<Case> cases = {
        {"two.bin", 65, 7, 23},
        {"empty.bin", 65, 7, 0},
        // Weights 7..64, 0..64, 0..6 over 130 bytes: as much as two full periods 0..64 (2080 each).
        {"ramp.bin", 65, 7, 255u * 2080u * 2u},
        // Period 0 counts as 1: the first byte weighs the seed, every later one 0.
        {"two.bin", 0, 9, 9},
        {"two.bin", 1, 5, 5},
        // A seed past the period still weighs the first byte; the next weight wraps.
        {"two.bin", 3, 5, 1 * 5 + 2 * 0},
        {"big.bin", 251, 200, weighted(251, 200)},
        {"big.bin", 94, 181, weighted(94, 181)},
        {"big.bin", 1, 9, 9u * static_cast<unsigned char>(big[0])},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so the call has to overwrite it, even for the empty
        // file whose sum is 0.
        uint32_t sum = 12345;
        EXPECT_TRUE(FileChecksum(c.name, c.period, c.seed, &sum)) << c.name;
        EXPECT_EQ(sum, c.sum) << c.name << " " << int(c.period) << " " << int(c.seed);
    }
    uint32_t sum = 12345;
    EXPECT_FALSE(FileChecksum("missing.bin", 65, 7, &sum));
    // A failed call still sets the sum, to 0, so a caller never sees its old value.
    EXPECT_EQ(sum, 0u);
    EXPECT_FALSE(FileChecksum("two.bin", 65, 7, nullptr));
}

struct EscapeCase {
    const char* name;
    const char* escaped;
};

TEST(FileNames, EscapeTable) {
    // A device word is escaped when it ends a name part or stands before a dot or colon, even
    // inside a longer word: FALCON ends in CON, so its C becomes "+~43". SECONDS, COM10 and
    // AUXILIARY go on with further characters and stay. A complete escape is kept as it is, and an
    // incomplete one such as "+~4" passes because its characters need no escaping.
    const std::vector<EscapeCase> cases = {
        {"plain_Name-1.txt", "plain_Name-1.txt"},
        {"what?.txt", "what+~3f.txt"},
        {"a*b\"c<d>e|f", "a+~2ab+~22c+~3cd+~3ee+~7cf"},
        {"C:\\Data\\Track 1\\file.gmt", "C:\\Data\\Track 1\\file.gmt"},
        {"dir/sub/x.txt", "dir/sub/x.txt"},
        {"FALCON.txt", "FAL+~43ON.txt"},
        {"CON.txt", "+~43ON.txt"},
        {"con", "+~63on"},
        {"SECONDS.txt", "SECONDS.txt"},
        {"data\\nul\\x", "data\\+~6eul\\x"},
        {"COM1", "+~43OM1"},
        {"COM10", "COM10"},
        {"LPT9:", "+~4cPT9:"},
        {"clock$.x", "+~63lock$.x"},
        {"AUXILIARY", "AUXILIARY"},
        {"PRN/x", "+~50RN/x"},
        {"a+b", "a+b"},
        {"+~", "+~"},
        {"+~4", "+~4"},
        {"+~zz", "+~zz"},
        {"keep+~3fescape", "keep+~3fescape"},
        {"tab\there", "tab+~09here"},
        {"\xe9t\xe9", "+~e9t+~e9"},
        {"\x7f", "+~7f"},
        {"", ""},
        {" !#$%&'(),-./:;=@[]\\^_`{}~", " !#$%&'(),-./:;=@[]\\^_`{}~"},
    };
    for (const auto& c : cases) {
        char out[128];
        ASSERT_TRUE(EscapeFileName(c.name, out, sizeof out)) << c.name;
        EXPECT_STREQ(out, c.escaped) << c.name;
        char again[128];
        ASSERT_TRUE(EscapeFileName(out, again, sizeof again));
        EXPECT_STREQ(again, c.escaped) << "escaping twice: " << c.name;
    }
}

TEST(FileNames, UnescapeRestoresTheNames) {
    // None of these names holds an escape of its own. A name like "keep+~3fescape" would not come
    // back, since escaping leaves it alone and unescaping decodes it.
    const std::vector<std::string> names = {
        "what?.txt",     "a*b\"c<d>e|f", "FALCON.txt", "CON.txt",      "tab\there",
        "\xe9t\xe9\x01", "x<>y",         "plain",      "dir\\COM3\\x", "",
    };
    for (const auto& name : names) {
        char escaped[128];
        ASSERT_TRUE(EscapeFileName(name.c_str(), escaped, sizeof escaped));
        char back[128];
        ASSERT_TRUE(UnescapeFileName(escaped, back, sizeof back)) << name;
        EXPECT_EQ(std::string(back), name);
    }
    char back[16];
    // Hex digits are accepted in either case, although escaping writes them in lower case.
    EXPECT_TRUE(UnescapeFileName("+~3F+~4a", back, sizeof back));
    EXPECT_STREQ(back, "?J");
    // "+~00" would end the name, so it stays as written.
    EXPECT_TRUE(UnescapeFileName("a+~00b", back, sizeof back));
    EXPECT_STREQ(back, "a+~00b");
}

TEST(FileNames, ShortOutputs) {
    char out[8];
    // "ab" then "+~3f" fit (6 characters); the next escape does not, and it and the rest are dropped.
    EXPECT_TRUE(EscapeFileName("ab??c", out, sizeof out));
    EXPECT_STREQ(out, "ab+~3f");
    // The escape of the second C does not fit; appending "ON" after it would end the name in a device word.
    char six[6];
    // The whole escape is "xC+~43ON". After "xC" only 3 of the 5 usable characters remain, so the
    // 4-character escape is left out together with everything behind it.
    EXPECT_TRUE(EscapeFileName("xCCON", six, sizeof six));
    EXPECT_STREQ(six, "xC");
    // "NULL" is no device word, but cut to "NUL" it would be: the cut goes back before it.
    char five[5];
    EXPECT_TRUE(EscapeFileName("NULL", five, sizeof five));
    // Five bytes hold all four letters and the terminator, so nothing is cut and no device word
    // arises.
    EXPECT_STREQ(five, "NULL");
    char four[4];
    EXPECT_TRUE(EscapeFileName("NULL", four, sizeof four));
    EXPECT_STREQ(four, "");
    // Shortening still returns true, so a caller cannot learn from the result that a name was cut.
    // UnescapeFileName differs: it returns false when the output is too small, but still fills in
    // what fits.
    EXPECT_TRUE(EscapeFileName("abcdefghijk", out, sizeof out));
    EXPECT_STREQ(out, "abcdefg");
    char one[1] = {'x'};
    EXPECT_TRUE(EscapeFileName("abc", one, 1));
    EXPECT_STREQ(one, "");
    EXPECT_FALSE(EscapeFileName(nullptr, out, sizeof out));
    EXPECT_FALSE(EscapeFileName("abc", nullptr, 8));
    EXPECT_FALSE(EscapeFileName("abc", out, 0));

    char small[4];
    EXPECT_FALSE(UnescapeFileName("+~3fabcd", small, sizeof small));
    EXPECT_STREQ(small, "?ab");
    EXPECT_TRUE(UnescapeFileName("+~3fab", small, sizeof small));
    EXPECT_STREQ(small, "?ab");
    EXPECT_FALSE(UnescapeFileName(nullptr, small, sizeof small));
    EXPECT_FALSE(UnescapeFileName("a", small, 0));
}

// Whatever the output size, a shortened name is a start of the whole escape, cut between pieces, and
// escaping it again changes nothing.
TEST(FileNames, ShortenedNamesEscapeToThemselves) {
    // The names put device words, escapes and separators where a cut may fall. One literal is
    // written in two parts because the C of COM1 is a hex digit and would otherwise join the \xbc
    // escape.
    const char* const names[] = {"xCCON",
                                 "a?b?c?NUL.txt",
                                 "Save\\con\\con.PLR",
                                 "+~3f+x~+~4eUL",
                                 ("\xe4\xbc"
                                  "COM1"),
                                 "clock$CLOCK$:aux.c",
                                 "NULL.NUL.NULL"};
    for (const char* name : names) {
        char whole[256];
        ASSERT_TRUE(EscapeFileName(name, whole, sizeof whole));
        // Runs from room for the terminator alone up to the size that holds the whole escape.
        for (int size = 1; size <= static_cast<int>(std::strlen(whole)) + 1; ++size) {
            SCOPED_TRACE(std::string(name) + " in " + std::to_string(size));
            std::vector<char> out(static_cast<size_t>(size));
            ASSERT_TRUE(EscapeFileName(name, out.data(), size));
            const std::string cut(out.data());
            EXPECT_LT(cut.size(), static_cast<size_t>(size));
            EXPECT_EQ(std::string(whole).compare(0, cut.size(), cut), 0);
            char again[256];
            ASSERT_TRUE(EscapeFileName(cut.c_str(), again, sizeof again));
            EXPECT_EQ(std::string(again), cut);
        }
    }
}

TEST(FileNames, LongNamesAreShortenedIntoTheOpenBuffer) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    // Every "?" escapes to four characters: the escaped name would need 4000, the opens keep 1023.
    const std::string name(1000, '?');
    char out[1024];
    ASSERT_TRUE(EscapeFileName(name.c_str(), out, sizeof out));
    // Of the 1023 usable characters only 255 complete escapes of 4 fit, which makes 1020. The last
    // 3 places stay empty, as an escape is never split.
    EXPECT_EQ(std::strlen(out), 1020u);
    TextFile file;
    // Even the shortened name is one component of 1020 characters, more than common file systems
    // accept, so the open fails.
    EXPECT_FALSE(file.OpenWrite(name.c_str(), 0, 1, false));
    EXPECT_FALSE(file.IsOpen());
}

TEST(FileNames, FlattenMakesOneComponent) {
    struct Case {
        const char* text;
        const char* flat;
    };
    // Separators and dots become underscores. The plus of a complete escape becomes a minus so
    // that the result no longer decodes, while a plus that starts no complete escape stays.
    const std::vector<Case> cases = {
        {"a\\b.c", "a_b_c"}, {"+~3f", "-~3f"}, {"dir/x+~3fy.txt", "dir_x-~3fy_txt"},
        {"a+b+~", "a+b+~"},  {"", ""},
    };
    for (const auto& c : cases) {
        char text[64];
        // The function edits the text in place, so it needs a writable copy and not the literal
        // itself.
        std::strcpy(text, c.text);
        FlattenFileName(text);
        EXPECT_STREQ(text, c.flat) << c.text;
    }
    FlattenFileName(nullptr);
}

TEST(FileNames, CharacterClasses) {
    const std::string safe = " !#$%&'(),-./:;=@[]\\^_`{}~";
    EXPECT_EQ(safe.size(), 26u);
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool expected = alnum || (c != 0 && safe.find(ch) != std::string::npos);
        EXPECT_EQ(IsSafeFileChar(ch), expected) << c;
        count += IsSafeFileChar(ch) ? 1 : 0;
    }
    // Counting as well as comparing fixes the size of the set: 62 letters and digits and the 26
    // others.
    EXPECT_EQ(count, 62 + 26);

    EXPECT_TRUE(IsEscapeSequence("+~3f"));
    // Only the first four characters are looked at, so text may follow, and the digits may mix
    // upper and lower case.
    EXPECT_TRUE(IsEscapeSequence("+~AbX"));
    EXPECT_FALSE(IsEscapeSequence("+~3"));
    EXPECT_FALSE(IsEscapeSequence("+~g0"));
    EXPECT_FALSE(IsEscapeSequence("-~3f"));
    EXPECT_FALSE(IsEscapeSequence("+-3f"));
    EXPECT_FALSE(IsEscapeSequence(""));
    EXPECT_FALSE(IsEscapeSequence(nullptr));

    const std::vector<std::string> devices = {"CON", "PRN", "AUX", "CLOCK$", "NUL"};
    for (const auto& device : devices) {
        EXPECT_TRUE(IsReservedDeviceName(device.c_str())) << device;
    }
    // Only the digits 1 to 9 make a device of COM and LPT, in any letter case and with an
    // extension allowed. COM0 and a bare LPT are ordinary names.
    for (int i = 1; i <= 9; ++i) {
        EXPECT_TRUE(IsReservedDeviceName(("com" + std::to_string(i)).c_str()));
        EXPECT_TRUE(IsReservedDeviceName(("Lpt" + std::to_string(i) + ".txt").c_str()));
    }
    for (const char* position : {"con\\x", "con/x", "con:x", "CON.x"}) {
        EXPECT_TRUE(IsReservedDeviceName(position)) << position;
    }
    // A space before or after the word makes it ordinary, unlike the separators, colon and dot
    // tested above.
    for (const char* position : {"COM0", "LPT", "CONS", "CO", "", " CON", "CON ", "CLOCK"}) {
        EXPECT_FALSE(IsReservedDeviceName(position)) << position;
    }
    EXPECT_FALSE(IsReservedDeviceName(nullptr));
}

} // namespace
