/*
 * Checks how the engine finds and reads a file by name: as given, then under the search paths,
 * then in the open archives. Each test lays out loose files and packed archives in a scratch
 * folder, registers them in the global engine records and compares the bytes, place and path that
 * come back. Loading stops at the first place that holds the file, while visiting goes on until a
 * callback accepts one. The last tests cover the bounded name and message helpers, which need no
 * files.
 */
#include "engine/engine_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/mas_archive.h"
#include "lib/mas_packer.h"
#include "temp_dir.h"

namespace {

std::string ErrorText() {
    return gEngineError.text;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Files live in a scratch folder that is also the current directory, so "as given" names are relative to it;
// search paths are sub-folders named relative to it. Every test starts and ends with no search paths and no
// open archives.
class EngineFilesTest : public testing::Test {
protected:
    // The search paths and archives are global records, so anything left by an earlier test would
    // change which file a search finds.
    void SetUp() override {
        gEngineRecords.searchPaths.Reset();
        gEngineRecords.masArchives.CloseAll();
    }
    // Runs before the fixture's members are destroyed, so the archives are closed while the
    // scratch folder still exists.
    void TearDown() override {
        gEngineRecords.masArchives.CloseAll();
        gEngineRecords.searchPaths.Reset();
    }

    // Packs the entries (name, content; compressed when the flag is set) and opens the archive in the engine.
    MasArchive* OpenArchive(const std::string& file,
                            const std::vector<std::pair<std::string, std::string>>& entries,
                            bool compress = false) {
        tools::MasPacker packer;
        for (const auto& [name, content] : entries) {
            // EXPECT is used here because the ASSERT macros return without a value and so cannot
            // stand in a function that returns a pointer.
            EXPECT_TRUE(packer.Add(name, Bytes(content), compress));
        }
        dir_.Write(file, AsString(packer.Build()));
        MasArchive* archive = nullptr;
        EXPECT_EQ(Engine::OpenMasFile(&archive, file.c_str()), kEngineOk) << ErrorText();
        // The caller doesn't close the archive; TearDown closes it with all the others.
        return archive;
    }

    TempDir dir_;
    // Declared after dir_ because it is initialised from its path; members are destroyed in
    // reverse, so it also goes first.
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(EngineFilesTest, FindsTheFileInEachPlaceOfTheOrder) {
    dir_.Write("given.bin", "as given");
    dir_.Write("paths/first/inpath.bin", "under a search path");
    gEngineRecords.searchPaths.Add("paths\\first");
    MasArchive* archive = OpenArchive("ARCH.MAS", {{"INARCH.BIN", "in an archive"}}, true);

    // One lookup with the place, content and reported path it must give.
    struct Case {
        const char* name;
        uint32_t place;
        const char* content;
        const char* path;
    };
    // Reported paths are upper-cased, and a search path is joined in front with a backslash. The
    // last case shows that archives are searched by the bare file name: the folder in
    // "Folder\InArch.Bin" is dropped and INARCH.BIN matches whatever the case asked for.
    const Case cases[] = {
        {"given.bin", kFindAsGiven, "as given", "GIVEN.BIN"},
        {"inpath.bin", kFindSearchPaths, "under a search path", "PATHS\\FIRST\\INPATH.BIN"},
        {"inarch.bin", kFindArchives, "in an archive", "INARCH.BIN"},
        {"Folder\\InArch.Bin", kFindArchives, "in an archive", "INARCH.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh result for each case, so no field can pass on a value left by the case before.
        EngineFile file;
        ASSERT_EQ(LoadEngineFile(c.name, file), kEngineOk) << ErrorText();
        EXPECT_EQ(file.place, c.place);
        EXPECT_EQ(AsString(file.bytes), c.content);
        EXPECT_STREQ(file.path, c.path);
        // Index 0 is the only search path added and the only entry packed; -1 marks a place that
        // did not supply the file.
        EXPECT_EQ(file.searchPath, c.place == kFindSearchPaths ? 0 : -1);
        EXPECT_EQ(file.archive, c.place == kFindArchives ? archive : nullptr);
        EXPECT_EQ(file.entry, c.place == kFindArchives ? 0 : -1);
    }
}

TEST_F(EngineFilesTest, EarlierPlacesWin) {
    dir_.Write("older/same.bin", "older search path");
    dir_.Write("newer/same.bin", "newer search path");
    OpenArchive("FIRST.MAS", {{"SAME.BIN", "first archive"}, {"ONLYARCH.BIN", "first archive"}});
    OpenArchive("SECOND.MAS", {{"SAME.BIN", "second archive"}, {"ONLYARCH.BIN", "second archive"}}, true);
    // The paths are added after the archives are opened, yet they still win: the kind of place
    // decides first, and the order of adding counts only within a kind.
    gEngineRecords.searchPaths.Add("older");
    gEngineRecords.searchPaths.Add("newer");

    EngineFile file;
    // The most recently added search path is searched first; archives in the order they were opened.
    ASSERT_EQ(LoadEngineFile("same.bin", file), kEngineOk);
    EXPECT_EQ(AsString(file.bytes), "newer search path");
    ASSERT_EQ(LoadEngineFile("onlyarch.bin", file), kEngineOk);
    EXPECT_EQ(AsString(file.bytes), "first archive");

    dir_.Write("same.bin", "as given");
    ASSERT_EQ(LoadEngineFile("SAME.BIN", file), kEngineOk);
    EXPECT_EQ(AsString(file.bytes), "as given");

    // Leaving places out.
    ASSERT_EQ(LoadEngineFile("same.bin", file, nullptr, kFindSearchPaths | kFindArchives), kEngineOk);
    EXPECT_EQ(AsString(file.bytes), "newer search path");
    ASSERT_EQ(LoadEngineFile("same.bin", file, nullptr, kFindArchives), kEngineOk);
    EXPECT_EQ(AsString(file.bytes), "first archive");
    // The file exists only in the archives, so a search without them must miss it.
    EXPECT_EQ(LoadEngineFile("onlyarch.bin", file, nullptr, kFindAsGiven | kFindSearchPaths),
              kEngineNotFound);
}

TEST_F(EngineFilesTest, LooseFilesMayBeGzipCompressed) {
    const std::string content = "a scene file stored gzip-compressed\n" + std::string(500, '#');
    dir_.WriteGzip("maps/scene.scn", content);
    gEngineRecords.searchPaths.Add("maps");
    EngineFile file;
    ASSERT_EQ(LoadEngineFile("SCENE.SCN", file), kEngineOk) << ErrorText();
    // The caller gets the unpacked content and needs no flag to ask for it.
    EXPECT_EQ(AsString(file.bytes), content);
}

TEST_F(EngineFilesTest, EmptyFilesAreFound) {
    dir_.Write("empty.bin", "");
    EngineFile file;
    // Old bytes are put in so the test proves that a load replaces them even when the file is
    // empty.
    file.bytes = {1, 2};
    ASSERT_EQ(LoadEngineFile("empty.bin", file), kEngineOk);
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(file.place, kFindAsGiven);
}

TEST_F(EngineFilesTest, MissingFilesAndBadNames) {
    gEngineRecords.searchPaths.Add("nowhere");
    OpenArchive("A.MAS", {{"OTHER.BIN", "x"}});
    EngineFile file;
    EXPECT_EQ(LoadEngineFile("mesh.mts", file), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Could not locate file MESH.MTS");
    // A failed search reports no place at all, which is 0, and leaves no bytes.
    EXPECT_EQ(file.place, 0u);
    EXPECT_TRUE(file.bytes.empty());

    EXPECT_EQ(LoadEngineFile("mesh.mts", file, "Could not locate mesh file %s"), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Could not locate mesh file MESH.MTS");
    // A stray conversion in the caller's text is copied, not interpreted.
    EXPECT_EQ(LoadEngineFile("mesh.mts", file, "%d of %s %n"), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "%d of MESH.MTS %n");

    EXPECT_EQ(LoadEngineFile("", file), kEngineNotFound);
    EXPECT_EQ(LoadEngineFile(nullptr, file), kEngineNotFound);

    // The name fills the whole buffer size and leaves no room for the terminator, so it is an
    // error rather than a file not found.
    const std::string longName(kEngineFileNameSize, 'N');
    EXPECT_EQ(LoadEngineFile(longName.c_str(), file), kEngineError);
    // Only the start is compared, because the full name would not fit in the error record.
    EXPECT_EQ(ErrorText().rfind("File name too long NNN", 0), 0u);
    EXPECT_LT(ErrorText().size(), EngineErrorRecord::kTextSize);
}

// A name that fits alone but not behind a search path skips that place and is still found in archives.
TEST_F(EngineFilesTest, NamesTooLongForASearchPathSkipThatPlace) {
    gEngineRecords.searchPaths.Add("sub");
    OpenArchive("A.MAS", {{"SHORT.BIN", "archive"}});
    // The two folder separators and the fixed names take 5 and 10 characters, so the whole is
    // kEngineFileNameSize - 3. Alone it fits with its terminator, but "SUB\" in front adds 4 and
    // makes it one character longer than the buffer.
    const std::string name = "LONG\\" + std::string(kEngineFileNameSize - 3 - 5 - 10, 'Q') + "\\SHORT.BIN";
    ASSERT_EQ(name.size(), kEngineFileNameSize - 3);
    EngineFile file;
    ASSERT_EQ(LoadEngineFile(name.c_str(), file), kEngineOk) << ErrorText();
    EXPECT_EQ(AsString(file.bytes), "archive");
    // With no archive entry to match, skipping the search path ends as not found, not as a name
    // error.
    EXPECT_EQ(LoadEngineFile(std::string(kEngineFileNameSize - 3, 'Q').c_str(), file), kEngineNotFound);
}

TEST_F(EngineFilesTest, FoldersOfTheNameAreNoFiles) {
    // This makes tex.bmp a folder in the current directory, where the as-given place looks first;
    // the search must pass over it.
    dir_.Write("tex.bmp/inside.txt", "a folder named like the file");
    dir_.Write("maps/tex.bmp", "the file");
    gEngineRecords.searchPaths.Add("maps");
    EngineFile file;
    ASSERT_EQ(LoadEngineFile("TEX.BMP", file), kEngineOk) << ErrorText();
    EXPECT_EQ(file.place, kFindSearchPaths);
    EXPECT_EQ(AsString(file.bytes), "the file");
}

// The first place that holds the file decides: a damaged entry there is an error, not a reason to go on.
TEST_F(EngineFilesTest, UnreadableFirstPlaceFailsTheLoad) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("DATA.BIN", Bytes(std::string(2000, 'd')), true));
    std::vector<uint8_t> bytes = packer.Build();
    bytes[8 + 24] ^= 0x01; // the recorded size no longer matches the stream
    dir_.Write("BROKEN.MAS", AsString(bytes));
    MasArchive* broken = nullptr;
    // Opening still succeeds; the damage shows only when the entry is read.
    ASSERT_EQ(Engine::OpenMasFile(&broken, "BROKEN.MAS"), kEngineOk);
    OpenArchive("GOOD.MAS", {{"DATA.BIN", "good"}});

    EngineFile file;
    EXPECT_EQ(LoadEngineFile("data.bin", file), kEngineError);
    EXPECT_EQ(ErrorText(), "Error reading MAS entry DATA.BIN");
    // After the error the result holds nothing of the failed entry, neither bytes nor archive.
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(file.archive, nullptr);

    // The visiting search skips it and goes on.
    std::vector<MasArchive*> seen;
    ASSERT_EQ(VisitEngineFiles("data.bin",
                               [&seen](EngineFile& found) {
                                   seen.push_back(found.archive);
                                   return AsString(found.bytes) == "good";
                               }),
              kEngineOk);
    // The callback saw only the good copy: an entry that cannot be read is never handed to it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], broken);
}

TEST_F(EngineFilesTest, VisitGoesOnUntilAPlaceIsAccepted) {
    dir_.Write("pic.bmp", "corrupt as given");
    dir_.Write("one/pic.bmp", "corrupt in one");
    dir_.Write("two/pic.bmp", "good in two");
    // "one" is added last and is therefore searched before "two".
    gEngineRecords.searchPaths.Add("two");
    gEngineRecords.searchPaths.Add("one");
    OpenArchive("PICS.MAS", {{"PIC.BMP", "good in the archive"}});

    std::vector<std::string> visited;
    auto acceptGood = [&visited](EngineFile& file) {
        visited.push_back(file.path);
        return AsString(file.bytes).rfind("good", 0) == 0;
    };
    ASSERT_EQ(VisitEngineFiles("pic.bmp", acceptGood), kEngineOk);
    // The visit ends at the first accepted file, so the archive's copy is not reached.
    EXPECT_EQ(visited, (std::vector<std::string>{"PIC.BMP", "ONE\\PIC.BMP", "TWO\\PIC.BMP"}));

    visited.clear();
    auto acceptNone = [&visited](EngineFile& file) {
        visited.push_back(file.path);
        return false;
    };
    // Files were found but all refused, which gives kEngineError; a name found nowhere gives
    // kEngineNotFound below. Both use the caller's text.
    EXPECT_EQ(VisitEngineFiles("pic.bmp", acceptNone, "Could not locate bitmap file %s"), kEngineError);
    // The final PIC.BMP is the archive's entry, whose path is its bare name.
    EXPECT_EQ(visited, (std::vector<std::string>{"PIC.BMP", "ONE\\PIC.BMP", "TWO\\PIC.BMP", "PIC.BMP"}));
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file PIC.BMP");

    visited.clear();
    EXPECT_EQ(VisitEngineFiles("absent.bmp", acceptNone, "Could not locate bitmap file %s"), kEngineNotFound);
    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file ABSENT.BMP");
}

TEST_F(EngineFilesTest, FindsPathsOfLooseFilesOnly) {
    dir_.Write("movies/intro.bik", "movie");
    OpenArchive("M.MAS", {{"PACKED.BIK", "in an archive"}});
    gEngineRecords.searchPaths.Add("movies");

    char path[64];
    ASSERT_EQ(FindEngineFilePath("intro.bik", path, sizeof path), kEngineOk);
    EXPECT_STREQ(path, "MOVIES\\INTRO.BIK");
    // The native form has forward slashes and the spelling on disk, unlike the upper-cased engine
    // path.
    EXPECT_EQ(EngineNativePath(path), "movies/intro.bik");

    dir_.Write("intro.bik", "as given");
    ASSERT_EQ(FindEngineFilePath("intro.bik", path, sizeof path), kEngineOk);
    EXPECT_STREQ(path, "INTRO.BIK");

    // An archive entry has no path of its own on disk, so a packed file counts as not found here.
    EXPECT_EQ(FindEngineFilePath("packed.bik", path, sizeof path, "Could not open movie %s"),
              kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Could not open movie PACKED.BIK");

    char tiny[8];
    // The 16 characters and terminator do not fit in 8 bytes; the call fails instead of returning
    // a cut path.
    EXPECT_EQ(FindEngineFilePath("MOVIES\\INTRO.BIK", tiny, sizeof tiny), kEngineError);
    EXPECT_EQ(ErrorText(), "File name too long MOVIES\\INTRO.BIK");
}

TEST_F(EngineFilesTest, OpensBinaryFilesAsGivenOrUnderSearchPaths) {
    dir_.Write("deep/er/raw.dat", "raw");
    // The file lies two folders down, so it cannot be opened until its folder is a search path.
    EXPECT_EQ(OpenEngineBinaryFile("RAW.DAT"), nullptr);
    EXPECT_EQ(OpenEngineBinaryFile(""), nullptr);
    gEngineRecords.searchPaths.Add("deep\\er");
    std::FILE* file = OpenEngineBinaryFile("RAW.DAT");
    ASSERT_NE(file, nullptr);
    // Zero-filled and larger than the file, so the three bytes read end up as a terminated string.
    char read[8] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, file), 3u);
    // The caller owns the opened file and must close it.
    std::fclose(file);
    EXPECT_STREQ(read, "raw");
}

TEST(EngineFileNames, CopyUpperCasedIsBounded) {
    // Room for five characters and the terminator: "ab.c1" just fits, "abcdef" is one too long. A
    // name that does not fit leaves an empty string, not a cut one.
    char out[6];
    EXPECT_TRUE(CopyUpperCased("ab.c1", out, sizeof out));
    EXPECT_STREQ(out, "AB.C1");
    EXPECT_FALSE(CopyUpperCased("abcdef", out, sizeof out));
    EXPECT_STREQ(out, "");
    // A null name fails, while an empty one below is a valid copy.
    EXPECT_FALSE(CopyUpperCased(nullptr, out, sizeof out));
    EXPECT_TRUE(CopyUpperCased("", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(EngineFileNames, ErrorTextsAreCutToTheRecord) {
    const std::string name(1000, 'x');
    SetEngineErrorName("Could not locate file %s", name.c_str());
    EXPECT_EQ(std::strlen(gEngineError.text), EngineErrorRecord::kTextSize - 1);
    SetEngineErrorName("Only the first %s is the name: %s", "NAME");
    // Only the first %s is replaced; a later one stays as plain text.
    EXPECT_STREQ(gEngineError.text, "Only the first NAME is the name: %s");
    SetEngineErrorName("No name here", nullptr);
    EXPECT_STREQ(gEngineError.text, "No name here");
}

} // namespace
