/*
 * Runs the file layer on real files in temporary folders, giving it paths with backslashes and in
 * letters that differ from those on disk. A typical test writes files, makes their folder current,
 * calls a platform function with such a path, and then looks at the result through
 * std::filesystem, which takes names literally and so shows which file was really touched. The
 * path mapping is tested first, and the finder and file operations after it rely on the same
 * mapping. The last tests cover the system information and the user's folders, where ScopedEnv
 * changes the process-wide environment and puts it back.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Works on its own copy of the path, so the caller's string keeps its slashes and can still be
// used with the standard library.
std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// The first entry is the access time and the second the write time; both get the same value, which
// a finder test relies on. A failed ASSERT leaves this helper but not the test that called it.
void SetWriteTime(const std::string& path, long long seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// File times count in steps of 100 nanoseconds, which makes ten million of them a second.
constexpr unsigned long long kTicksPerSecond = 10000000ULL;
// The reported file times start at 1601 and Unix times at 1970. The 369 years between hold 134774
// days, and 134774 * 86400 = 11644473600.
constexpr unsigned long long kSecondsFrom1601To1970 = 11644473600ULL;

// Sets an environment variable (or removes it with nullopt) and puts the old value back on destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The old value has to be copied before the change below, because setenv and unsetenv
            // may invalidate the pointer that getenv returned.
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the old value a second time, possibly over a newer setting, so copying
    // is ruled out.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Held as a bare pointer, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Collects the names in the order the finder gives them. One FindData is refilled at each step, so
// each name is copied into a string of its own. A search that finds nothing gives an empty list.
std::vector<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> names;
    platform::FileFinder finder;
    platform::FindData data;
    for (bool found = finder.First(pattern.c_str(), data); found; found = finder.Next(data)) {
        names.emplace_back(data.name);
    }
    return names;
}

} // namespace

TEST(NativePath, MapsSystemPathsToTheFilesWhateverTheirCase) {
    TempDir dir;
    dir.Write("Data/Sub/File.TXT", "x");
    fs::create_directories(dir.File("Twin"));
    fs::create_directories(dir.File("TWIN"));
    ScopedCurrentDir inside(dir.Path());

    struct Case {
        const char* what;
        bool absolute;
        const char* path;
        const char* expected;
    };
    // The absolute cases get the temporary folder put in front, itself written with backslashes;
    // the others depend on it being the current directory. In the last case "TWIN" wins over
    // "twin" because capital T (0x54) comes before small t (0x74) in byte order.
    const std::vector<Case> cases = {
        {"exact", true, "Data\\Sub\\File.TXT", "Data/Sub/File.TXT"},
        {"wrong case in folders and file", true, "dATA\\sub\\file.txt", "Data/Sub/File.TXT"},
        {"forward slashes and doubled separators", true, "data//SUB\\\\FILE.txt", "Data/Sub/File.TXT"},
        {"missing tail kept as written", true, "data\\sub\\New\\Name.Txt", "Data/Sub/New/Name.Txt"},
        {"rest after a missing component unchanged", true, "DATA\\Nope\\sub\\file.txt",
         "Data/Nope/sub/file.txt"},
        {"trailing separator", true, "data\\sub\\", "Data/Sub/"},
        {"relative", false, "data\\SUB\\file.txt", "Data/Sub/File.TXT"},
        {"dot components pass through", false, ".\\data\\.\\SUB\\..\\sub\\FILE.txt",
         "./Data/./Sub/../Sub/File.TXT"},
        {"relative missing file", false, "DATA\\Save.plr", "Data/Save.plr"},
        {"names differing only in case take the smallest in byte order", false, "twin", "TWIN"},
    };
    for (const Case& c : cases) {
        // For a temporary folder /tmp/t the second case asks for \tmp\t\dATA\sub\file.txt and
        // expects /tmp/t/Data/Sub/File.TXT.
        const std::string path = c.absolute ? Backslashed(dir.Path()) + "\\" + c.path : c.path;
        const std::string expected = c.absolute ? dir.Path() + "/" + c.expected : c.expected;
        EXPECT_EQ(platform::NativePath(path.c_str()), expected) << c.what;
    }
    EXPECT_EQ(platform::NativePath(""), "");
    EXPECT_EQ(platform::NativePath(nullptr), "");
}

// Folders are listed once and their listing kept while they do not change (a large field loads the same
// names from the same folders car after car); a folder that changes is read again.
TEST(NativePath, AKeptFolderListingFollowsTheFolderChanging) {
    TempDir dir;
    dir.Write("Cars/Body.MSH", "x");
    // A listing is kept only for a folder whose change times lie more than a second in the past.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string folder = Backslashed(dir.Path()) + "\\cars\\";
    // The second pass asks for the same name in an unchanged folder, where a kept listing may
    // answer, and must get the same result as the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(platform::NativePath((folder + "body.msh").c_str()), dir.Path() + "/Cars/Body.MSH") << i;
    }
    // A twin smaller in byte order now answers; a name that went is no longer found.
    dir.Write("Cars/BODY.MSH", "y");
    EXPECT_EQ(platform::NativePath((folder + "body.msh").c_str()), dir.Path() + "/Cars/BODY.MSH");
    fs::remove(dir.File("Cars/BODY.MSH"));
    fs::remove(dir.File("Cars/Body.MSH"));
    // With both files gone the last component comes back as it was asked for, while "cars" is
    // still corrected to the folder's own letters.
    EXPECT_EQ(platform::NativePath((folder + "body.msh").c_str()), dir.Path() + "/Cars/body.msh");
    EXPECT_FALSE(platform::FileExists((folder + "BODY.msh").c_str()));
}

TEST(NativePath, OpenAndExistenceFollowTheMapping) {
    TempDir dir;
    dir.Write("Data/File.TXT", "content");
    ScopedCurrentDir inside(dir.Path());

    EXPECT_TRUE(platform::FileExists("DATA\\file.txt"));
    EXPECT_FALSE(platform::FileExists("DATA\\other.txt"));
    EXPECT_TRUE(platform::IsDirectory("data\\"));
    EXPECT_FALSE(platform::IsDirectory("data\\FILE.TXT"));

    std::FILE* file = platform::OpenFile("data\\file.txt", "rb");
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    // Reading at most 15 bytes leaves the last zero of the array in place, so the text stays
    // terminated for the string comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 7u);
    std::fclose(file);
    EXPECT_STREQ(text, "content");

    // The folder is found despite its case, and the new file, having no match, is created with the
    // letters given here.
    file = platform::OpenFile("DATA\\New.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(dir.File("Data/New.txt")));
}

// Stands for the core services' naming: a component is made bracketed, and also looked for in braces.
std::vector<std::string> Bracketed(const std::string& component) {
    return {"[" + component + "]", "{" + component + "}"};
}

TEST(NativePath, ANamerNamesComponentsThatDoNotExistUnderTheirOwnName) {
    TempDir dir;
    dir.Write("Data/Plain/file.txt", "x");
    dir.Write("Data/[Mapped]/inner.txt", "y");
    dir.Write("Data/{Braced}/inner.txt", "z");
    ScopedCurrentDir inside(dir.Path());
    struct Case {
        const char* path;
        const char* expected;
    };
    // Take data\mapped\new.txt: "data" is found as Data. "mapped" does not exist under its own
    // name, but its made name "[mapped]" matches the folder [Mapped] without regard to case.
    // "new.txt" is there in none of its forms, so it takes the made one, [new.txt]. A dot
    // component is never handed to the namer's result.
    const Case cases[] = {
        // Found as written (any case): never mapped, however the mapper would name it.
        {"data\\plain\\FILE.TXT", "Data/Plain/file.txt"},
        // Missing under its own name but there under the made or the other name.
        {"DATA\\Mapped\\inner.TXT", "Data/[Mapped]/inner.txt"},
        {"DATA\\Braced\\inner.TXT", "Data/{Braced}/inner.txt"},
        {"data\\mapped\\new.txt", "Data/[Mapped]/[new.txt]"},
        // Missing under both: it and everything after it are mapped.
        {"data\\New\\Sub\\x.txt", "Data/[New]/[Sub]/[x.txt]"},
        {"data\\New\\.\\x.txt", "Data/[New]/./[x.txt]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::NativePath(c.path, &Bracketed), c.expected) << c.path;
    }
    // A null namer gives the plain mapping, in which missing components stay as written.
    EXPECT_EQ(platform::NativePath("data\\New\\x.txt", nullptr), "Data/New/x.txt");
    EXPECT_EQ(platform::NativePath(nullptr, &Bracketed), "");
}

TEST(FileOperations, DurableRenameReplacesTheTargetAndSyncsBothFiles) {
    TempDir dir;
    dir.Write("Save/Player.TMP", "fresh");
    dir.Write("Save/Player.PLR", "stale");
    ScopedCurrentDir inside(dir.Path());
    EXPECT_TRUE(platform::SyncFile("save\\player.tmp"));
    // Folders can be synced as well as files; a rename changes the folder's entries, not the
    // file's contents.
    EXPECT_TRUE(platform::SyncFile("save"));
    EXPECT_FALSE(platform::SyncFile("save\\missing"));
    EXPECT_TRUE(platform::RenameFileDurably("save\\player.tmp", "SAVE\\player.plr"));
    EXPECT_EQ(ReadAll(dir.File("Save/Player.PLR")), "fresh");
    EXPECT_FALSE(fs::exists(dir.File("Save/Player.TMP")));
    // The source is gone after the first rename, so the second must fail and leave the target's
    // content alone.
    EXPECT_FALSE(platform::RenameFileDurably("save\\player.tmp", "save\\player.plr"));
    EXPECT_EQ(ReadAll(dir.File("Save/Player.PLR")), "fresh");
    EXPECT_FALSE(platform::RenameFileDurably(nullptr, "x"));
}

class FileFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("a.rcd", "abc");
        dir_.Write("B.RCD", "12345");
        dir_.Write("c.txt", "");
        dir_.Write("README", "r");
        dir_.Write(".hidden", "h");
        dir_.Write("Sub/inner.dat", "inner");
        // On Linux a backslash may be part of a file name, but here it separates folders, so no
        // path could open this file. The finder has to leave it out, even where the pattern
        // "*.rcd" would match it.
        dir_.Write("odd\\name.rcd", "no system path names this");
    }

    TempDir dir_;
};

TEST_F(FileFinderTest, MatchesWildcardsWithoutRegardToCase) {
    ScopedCurrentDir inside(dir_.Path());
    // The expected order ignores case, which puts a.rcd before B.RCD, and starts with the two dot
    // entries. A sort by bytes would put the capitals first.
    const std::vector<std::string> everything = {".",     "..",    ".hidden", "a.rcd",
                                                 "B.RCD", "c.txt", "README",  "Sub"};
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // A pattern must cover the whole name, so "*.rc" does not match a.rcd. A dot before a final
    // star may match nothing: "*.*" and "readme.*" both find README, which has no extension. With
    // a folder in the pattern, the result is still the bare file name.
    const std::vector<Case> cases = {
        {"*.rcd", {"a.rcd", "B.RCD"}},
        {"*.*", everything},
        {"*", everything},
        {"?.TXT", {"c.txt"}},
        {"readme.*", {"README"}},
        {"r*e", {"README"}},
        {"SUB", {"Sub"}},
        {"sub\\*.DAT", {"inner.dat"}},
        {"*.rc", {}},
        {"missing\\*.*", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindAll(c.pattern), c.expected) << c.pattern;
    }
    EXPECT_EQ(FindAll(Backslashed(dir_.Path()) + "\\SUB\\*.*"),
              (std::vector<std::string>{".", "..", "inner.dat"}));
}

TEST_F(FileFinderTest, ReportsAttributesSizesAndTimes) {
    SetWriteTime(dir_.File("a.rcd"), 1022932800, 500000000);
    // With all three write bits cleared, B.RCD is expected to be reported as read-only.
    fs::permissions(dir_.File("B.RCD"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    platform::FileFinder finder;
    platform::FindData data;
    struct Expected {
        uint32_t attributes;
        uint64_t size;
    };
    const std::vector<std::pair<std::string, Expected>> expected = {
        {".", {platform::kAttrDirectory, 0}},    {"..", {platform::kAttrDirectory, 0}},
        {".hidden", {platform::kAttrHidden, 1}}, {"a.rcd", {platform::kAttrNormal, 3}},
        {"B.RCD", {platform::kAttrReadOnly, 5}}, {"c.txt", {platform::kAttrNormal, 0}},
        {"README", {platform::kAttrNormal, 1}},  {"Sub", {platform::kAttrDirectory, 0}},
    };
    size_t index = 0;
    for (bool found = finder.First((dir_.Path() + "/*.*").c_str(), data); found; found = finder.Next(data)) {
        // Stops the test before an unexpected extra entry would index past the end of the list;
        // the count after the loop catches missing entries.
        ASSERT_LT(index, expected.size());
        EXPECT_STREQ(data.name, expected[index].first.c_str());
        EXPECT_EQ(data.attributes, expected[index].second.attributes) << data.name;
        EXPECT_EQ(data.size, expected[index].second.size) << data.name;
        EXPECT_STREQ(data.shortName, "");
        if (expected[index].first == "a.rcd") {
            // 1022932800 + 11644473600 = 12667406400 seconds since 1601, times ten million, plus
            // 5000000 steps for the half second, gives 126674064005000000. The half second shows
            // that fractions are kept.
            EXPECT_EQ(data.lastWriteTime,
                      (1022932800ULL + kSecondsFrom1601To1970) * kTicksPerSecond + 5000000ULL);
            EXPECT_EQ(data.lastAccessTime, data.lastWriteTime);
            // The write time was set back far into the past, but that does not take the creation
            // time with it, so the creation time must be the later one.
            EXPECT_GT(data.creationTime, data.lastWriteTime);
        }
        ++index;
    }
    EXPECT_EQ(index, expected.size());
    EXPECT_FALSE(finder.Next(data));
}

TEST_F(FileFinderTest, SearchSurvivesAChangeOfCurrentDirectoryAndRestarts) {
    platform::FileFinder finder;
    platform::FindData data;
    {
        // The search starts with a relative pattern inside this block and goes on after it, with
        // another current directory. The finder must remember the folder it began in, both to list
        // names and to read the size checked below.
        ScopedCurrentDir inside(dir_.Path());
        ASSERT_TRUE(finder.First("*.rcd", data));
        EXPECT_STREQ(data.name, "a.rcd");
    }
    ASSERT_TRUE(finder.Next(data));
    EXPECT_STREQ(data.name, "B.RCD");
    EXPECT_EQ(data.size, 5u);
    EXPECT_FALSE(finder.Next(data));

    // A finder that has reached its end can be started again, and closing it in the middle of a
    // search ends that search.
    ASSERT_TRUE(finder.First((dir_.Path() + "/sub/*").c_str(), data));
    EXPECT_STREQ(data.name, ".");
    finder.Close();
    EXPECT_FALSE(finder.Next(data));
    EXPECT_FALSE(finder.First("", data));
    EXPECT_FALSE(finder.First(nullptr, data));
    // A path that ends in a separator has no pattern to match, so the search fails rather than
    // listing the folder.
    EXPECT_FALSE(finder.First((dir_.Path() + "/").c_str(), data));
}

TEST(FileOperations, CopyKeepsOrRefusesAnExistingTarget) {
    TempDir dir;
    const std::string source = dir.Write("Source.txt", "new content");
    // A distinct time in the past keeps the comparison below from passing just because both files
    // were written at nearly the same moment.
    SetWriteTime(source, 1000000000, 0);
    dir.Write("Existing.txt", "old");
    ScopedCurrentDir inside(dir.Path());

    EXPECT_TRUE(platform::CopyFile("source.TXT", "Copy.txt", true));
    EXPECT_EQ(ReadAll(dir.File("Copy.txt")), "new content");
    EXPECT_EQ(fs::last_write_time(dir.File("Copy.txt")), fs::last_write_time(source));

    // The last argument set to true refuses an existing target, and Existing.txt counts as
    // existing although it is asked for in capitals.
    EXPECT_FALSE(platform::CopyFile("source.txt", "EXISTING.TXT", true));
    EXPECT_EQ(ReadAll(dir.File("Existing.txt")), "old");
    EXPECT_TRUE(platform::CopyFile("source.txt", "EXISTING.TXT", false));
    EXPECT_EQ(ReadAll(dir.File("Existing.txt")), "new content");
    // The overwrite went into the file already there; no second file appeared in the letters of
    // the request.
    EXPECT_FALSE(fs::exists(dir.File("EXISTING.TXT")));

    // A copy without a source must fail before it creates the target, or an empty file would stay
    // behind.
    EXPECT_FALSE(platform::CopyFile("missing.txt", "Other.txt", false));
    EXPECT_FALSE(fs::exists(dir.File("Other.txt")));
    // Both names map to Source.txt. Opening it as the target would empty it before it was read, so
    // copying a file onto itself has to be refused.
    EXPECT_FALSE(platform::CopyFile("source.txt", "SOURCE.txt", false));
    EXPECT_EQ(ReadAll(source), "new content");
}

TEST(FileOperations, RenameReplacesAndRemoveDeletes) {
    TempDir dir;
    dir.Write("Player.tmp", "fresh");
    dir.Write("Player.plr", "stale");
    ScopedCurrentDir inside(dir.Path());

    // The target maps to the existing Player.plr, so the replaced file keeps those letters and not
    // the ones in the call. RenameFileAsWritten, tested below, differs in just this.
    EXPECT_TRUE(platform::RenameFile("player.TMP", "PLAYER.plr"));
    EXPECT_FALSE(fs::exists(dir.File("Player.tmp")));
    EXPECT_EQ(ReadAll(dir.File("Player.plr")), "fresh");
    EXPECT_FALSE(platform::RenameFile("player.tmp", "x.plr"));

    EXPECT_TRUE(platform::RemoveFile("player.PLR"));
    EXPECT_FALSE(fs::exists(dir.File("Player.plr")));
    EXPECT_FALSE(platform::RemoveFile("player.plr"));
}

// The moved file takes the letters the target was written in; a file found under that name in other letters
// is replaced, unless it is the moved file itself (a folder that ignores case, here two links to one file).
TEST(FileOperations, RenameAsWrittenKeepsTheTargetsLettersAndNeverRemovesTheMovedFile) {
    TempDir dir;
    fs::create_directory(dir.File("Replays"));
    dir.Write("Replays/Bob race 1.Vcr", "replaced");
    dir.Write("Replays/Other.Vcr", "moved");
    ScopedCurrentDir inside(dir.Path());
    const auto names = [&] {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.File("Replays"))) {
            found.push_back(entry.path().filename().string());
        }
        // Directory iteration has no set order, so the names are sorted to make the comparisons
        // stable.
        std::sort(found.begin(), found.end());
        return found;
    };

    // The folder part is still mapped to Replays; the last component alone is taken as written.
    // The old "Bob race 1.Vcr" has to go, or two names differing only in case would remain.
    EXPECT_TRUE(platform::RenameFileAsWritten("REPLAYS\\other.vcr", "replays\\bob RACE 1.Vcr"));
    EXPECT_EQ(names(), std::vector<std::string>{"bob RACE 1.Vcr"});
    EXPECT_EQ(ReadAll(dir.File("Replays/bob RACE 1.Vcr")), "moved");

    // The old target may be removed only if the move can succeed; here the source is missing, so
    // the existing replay must survive.
    EXPECT_FALSE(platform::RenameFileAsWritten("Replays\\missing.Vcr", "Replays\\BOB race 1.Vcr"));
    EXPECT_EQ(names(), std::vector<std::string>{"bob RACE 1.Vcr"}) << "a failed move removes nothing";

    // The file found under the target's name is the source itself. Removing it first would lose
    // the replay, so the name alone changes.
    EXPECT_TRUE(platform::RenameFileAsWritten("Replays\\bob race 1.vcr", "Replays\\BOB race 1.Vcr"));
    EXPECT_EQ(names(), std::vector<std::string>{"BOB race 1.Vcr"}) << "the same file in other letters";
    EXPECT_EQ(ReadAll(dir.File("Replays/BOB race 1.Vcr")), "moved");

    dir.Write("Replays/Source.Vcr", "linked");
    // A hard link gives one file two names, which imitates a case-blind folder on a file system
    // that respects case. The target same.Vcr matches Same.Vcr, which is the source under another
    // name and so must not be removed.
    ASSERT_EQ(link(dir.File("Replays/Source.Vcr").c_str(), dir.File("Replays/Same.Vcr").c_str()), 0);
    EXPECT_TRUE(platform::RenameFileAsWritten("Replays\\Source.Vcr", "Replays\\same.Vcr"));
    EXPECT_EQ(ReadAll(dir.File("Replays/same.Vcr")), "linked");
    EXPECT_EQ(ReadAll(dir.File("Replays/Same.Vcr")), "linked") << "one file under both names stays";
}

TEST(FileOperations, MakeWritableGivesTheOwnerWriteAccess) {
    TempDir dir;
    const std::string path = dir.Write("Locked.ini", "x");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ScopedCurrentDir inside(dir.Path());

    // Root may write to a file whatever its mode says, so the refusal can be checked for ordinary
    // users only.
    if (geteuid() != 0) {
        EXPECT_FALSE(platform::CanReadWrite("locked.ini"));
    }
    EXPECT_TRUE(platform::MakeWritable("LOCKED.INI"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    EXPECT_TRUE(platform::CanReadWrite("locked.ini"));

    EXPECT_FALSE(platform::MakeWritable("missing.ini"));
    EXPECT_FALSE(platform::CanReadWrite("missing.ini"));
}

TEST(FileOperations, DirectoriesAreMadeAndRemovedOneLevelAtATime) {
    TempDir dir;
    ScopedCurrentDir inside(dir.Path());

    // The parent folder is missing, and one call makes one level, so this fails until UserData
    // exists.
    EXPECT_FALSE(platform::CreateDirectory("UserData\\Save"));
    EXPECT_TRUE(platform::CreateDirectory("UserData"));
    // The name matches UserData in other letters, so it counts as already there and no twin is
    // made.
    EXPECT_FALSE(platform::CreateDirectory("userdata"));
    EXPECT_TRUE(platform::CreateDirectory("USERDATA\\Save"));
    EXPECT_TRUE(fs::is_directory(dir.File("UserData/Save")));

    // A folder that still holds something is not removed; Save has to go first.
    EXPECT_FALSE(platform::RemoveDirectory("userdata"));
    EXPECT_TRUE(platform::RemoveDirectory("userdata\\save"));
    EXPECT_TRUE(platform::RemoveDirectory("userdata"));
    EXPECT_FALSE(fs::exists(dir.File("UserData")));
}

TEST(FileOperations, CurrentDirectoryFollowsTheMapping) {
    TempDir dir;
    fs::create_directories(dir.File("Game/Sub"));
    ScopedCurrentDir inside(dir.Path());

    EXPECT_TRUE(platform::SetCurrentDirectory("GAME\\sub\\"));
    // The temporary folder may be reached through a symbolic link, while the system reports the
    // resolved path, so the expected path is resolved too.
    EXPECT_EQ(platform::GetCurrentDirectory(), fs::canonical(dir.File("Game/Sub")).string());
    EXPECT_FALSE(platform::SetCurrentDirectory("missing"));
    EXPECT_FALSE(platform::SetCurrentDirectory(""));
    // A single backslash stands for the root folder and must not be treated like the empty path
    // refused above.
    EXPECT_TRUE(platform::SetCurrentDirectory("\\"));
    EXPECT_EQ(platform::GetCurrentDirectory(), "/");
}

TEST(FileOperations, InstallFolderWriteTest) {
    TempDir dir;
    EXPECT_TRUE(platform::MayWriteInstallFolder(dir.Path().c_str()));
    EXPECT_FALSE(platform::MayWriteInstallFolder(dir.File("missing").c_str()));
    EXPECT_FALSE(platform::MayWriteInstallFolder(""));
}

TEST(SystemInfo, ModuleFileNameNamesThisProgram) {
    const std::string self = platform::ModuleFileName();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    // The expected name is that of the test executable, so renaming the build target means
    // changing it here too.
    EXPECT_EQ(fs::path(self).filename(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(self));
}

TEST(SystemInfo, OsVersionIsTheKernelRelease) {
    platform::OsVersion version;
    ASSERT_TRUE(platform::GetOsVersion(version));
    EXPECT_EQ(version.family, platform::OsFamily::Linux);
    EXPECT_GE(version.major, 2);
    EXPECT_GE(version.minor, 0);
}

TEST(DocumentsFolder, ComesFromTheUserDirsFileElseHomeDocuments) {
    struct Case {
        const char* what;
        bool configInXdgHome;
        const char* userDirs;
        std::string expectedUnderHome;
    };
    // In the first case the file holds \" inside the quoted value, which has to be read as a plain
    // quote, and $HOME becomes the home folder. A slash at the end of the setting is dropped. A
    // setting that is commented out, relative or unterminated counts as absent and gives Documents
    // under the home folder.
    const std::vector<Case> cases = {
        {"setting in XDG_CONFIG_HOME", true,
         "# written by a desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My "
         "\\\"Docs\\\"\"\n",
         "/My \"Docs\""},
        {"setting in ~/.config", false, "XDG_DOCUMENTS_DIR=\"$HOME/Papers/\"\n", "/Papers"},
        {"commented-out setting", true, "#XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/Documents"},
        {"relative setting is not valid", true, "XDG_DOCUMENTS_DIR=\"Papers\"\n", "/Documents"},
        {"unterminated quote", true, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\n", "/Documents"},
        {"no file", true, nullptr, "/Documents"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string home = dir.File("home");
        const std::string config = dir.File("config");
        fs::create_directories(home);
        if (c.userDirs != nullptr) {
            dir.Write(c.configInXdgHome ? "config/user-dirs.dirs" : "home/.config/user-dirs.dirs",
                      c.userDirs);
        }
        ScopedEnv homeEnv("HOME", home);
        // With the variable removed, the settings file must be looked for in .config under HOME,
        // which is where the second case writes it.
        ScopedEnv configEnv("XDG_CONFIG_HOME",
                            c.configInXdgHome ? std::optional<std::string>(config) : std::nullopt);

        const std::string folder = platform::DocumentsFolder();
        EXPECT_EQ(folder, home + c.expectedUnderHome) << c.what;
        // The test made no such folder itself, so this shows that asking for the documents folder
        // also creates it.
        EXPECT_TRUE(fs::is_directory(folder)) << c.what;
    }
}

TEST(DocumentsFolder, AbsoluteSettingAndNoHome) {
    TempDir dir;
    // Neither of these two levels exists yet, so the call has to make both.
    const std::string elsewhere = dir.File("elsewhere/docs");
    dir.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + elsewhere + "\"\n");
    {
        ScopedEnv homeEnv("HOME", dir.File("home"));
        ScopedEnv configEnv("XDG_CONFIG_HOME", dir.File("config"));
        EXPECT_EQ(platform::DocumentsFolder(), elsewhere);
        EXPECT_TRUE(fs::is_directory(elsewhere));
    }
    // Without HOME the result is empty, unlike HomeFolder below, which turns to the user database.
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(platform::DocumentsFolder(), "");
}

// A program started without HOME (a service, "env -i") finds the user's home as every other program does: in
// the user database.
TEST(HomeFolder, WithoutHomeItIsTheUserDatabasesEntry) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // The entry lies in storage that a later getpwuid call may overwrite, so the folder is copied
    // before HomeFolder is called.
    const std::string fromDatabase = entry->pw_dir;
    TempDir dir;
    // An empty HOME is treated like a missing one; a value that is set wins over the database.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {dir.Path(), dir.Path()},
        {std::string(), fromDatabase},
        {std::nullopt, fromDatabase},
    };
    for (const auto& [home, expected] : cases) {
        SCOPED_TRACE(home.value_or("(unset)"));
        ScopedEnv homeEnv("HOME", home);
        EXPECT_EQ(platform::HomeFolder(), expected);
    }
}

// A data folder that cannot be made (a file in its way) is still named, so that whoever makes the game's
// folder in it can say which folder and why rather than fall back to another.
TEST(DataHomeFolder, AFolderThatCannotBeMadeIsStillNamed) {
    TempDir dir;
    dir.Write("a file", "not a folder");
    // "a file" is a regular file, so no folder can be made beneath it, whatever rights the user
    // has.
    ScopedEnv dataEnv("XDG_DATA_HOME", dir.File("a file/share"));
    EXPECT_EQ(platform::DataHomeFolder(), dir.File("a file/share"));
}
