/*
 * Checks DirListing against real folder trees built in a TempDir: which files a scan picks up, in
 * which order and spelling, and how the cursor and sorting behave. A Scan replaces the listing and
 * leaves the cursor on the first entry; First and Next move it, and the accessors return null once
 * it is past the end. Trees are written with forward slashes while the listing answers with
 * backslashes, so expected full paths go through SystemForm. A scan must also leave the
 * process-wide current directory where it was.
 */
#include "core/dir_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "temp_dir.h"

namespace dir_listing_test {

namespace fs = std::filesystem;

namespace {

// Works on its own copy, so root_ keeps the slashes that std::filesystem needs. "/tmp/x" becomes
// "\tmp\x", with no drive letter put in front.
std::string SystemForm(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Every path the listing hands out, from the cursor on.
std::vector<std::string> Paths(DirListing& listing) {
    std::vector<std::string> paths;
    // Starts wherever the cursor stands, so a listing already moved on gives only its remainder.
    // Afterwards the cursor is past the end, and the accessors give null until First or a new
    // Scan.
    for (const char* path = listing.CurrentPath(); path != nullptr; path = listing.CurrentPath()) {
        paths.emplace_back(path);
        listing.Next();
    }
    return paths;
}

// Rewinds with First, so unlike Paths the result does not depend on the cursor; an empty listing
// makes First false and gives an empty vector.
std::vector<std::string> Names(DirListing& listing) {
    std::vector<std::string> names;
    for (bool more = listing.First(); more; more = listing.Next()) {
        names.emplace_back(listing.CurrentFindData()->name);
    }
    return names;
}

void SetAge(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

class DirListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("SeasonData/a.rcd", "aa");
        dir_.Write("SeasonData/sub/b.rcd", "bbb");
        dir_.Write("SeasonData/sub/deeper/c.rcd", "c");
        dir_.Write("SeasonData/sub/notes.txt", "n");
        // A folder whose name matches "*.rcd": if folders were listed as files, the recursive
        // scans would count four entries instead of three.
        fs::create_directories(dir_.File("SeasonData/folder.rcd"));
        // Resolves links in the temporary path, because the tests compare root_ with
        // fs::current_path(), which reports the real location.
        root_ = fs::canonical(dir_.Path()).string();
    }

    TempDir dir_;
    std::string root_;
};

} // namespace

TEST_F(DirListingTest, RecursiveScanListsSubFoldersDeepestFirstThenTheFiles) {
    ScopedCurrentDir inside(dir_.Path());
    const std::string season = SystemForm(root_) + "\\SeasonData";
    struct Case {
        const char* what;
        std::string folder;
        // The top folder's files carry the folder as it was given; those below carry the real names.
        std::string topFolder;
    };
    const std::vector<Case> cases = {
        {"relative folder", "SeasonData", season + "\\"},
        {"relative folder, other case and trailing backslash", "seasondata\\",
         SystemForm(root_) + "\\seasondata\\"},
        {"absolute native folder", root_ + "/SeasonData", season + "\\"},
        {"absolute system folder", season, season + "\\"},
    };
    for (const Case& c : cases) {
        DirListing listing;
        listing.Scan("*.rcd", true, c.folder.c_str(), false);
        const std::vector<std::string> expected = {season + "\\sub\\deeper\\c.rcd", season + "\\sub\\b.rcd",
                                                   c.topFolder + "a.rcd"};
        EXPECT_EQ(listing.Count(), 3) << c.what;
        const std::vector<std::string> paths = Paths(listing);
        EXPECT_EQ(paths, expected) << c.what;
        // Each path handed out must be found again through the platform layer, including the
        // "seasondata" spelling that does not exist literally on a case-sensitive disk.
        for (const std::string& path : paths) {
            EXPECT_TRUE(platform::FileExists(path.c_str())) << path;
        }
        EXPECT_EQ(fs::current_path(), fs::path(root_)) << c.what;
    }

    DirListing flat;
    flat.Scan("*.RCD", false, "SeasonData", false);
    EXPECT_EQ(Paths(flat), std::vector<std::string>{season + "\\a.rcd"});
}

TEST_F(DirListingTest, ScanWithoutFolderListsTheCurrentDirectory) {
    ScopedCurrentDir inside(dir_.File("SeasonData/sub"));
    DirListing listing;
    listing.Scan("*.*", false, nullptr, false);
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{SystemForm(root_) + "\\SeasonData\\sub\\b.rcd",
                                                        SystemForm(root_) + "\\SeasonData\\sub\\notes.txt"}));
}

TEST_F(DirListingTest, RelativeListingGivesPathsBelowTheStartingFolder) {
    dir_.Write("SeasonData/Vehicles/Brand/x.rcd", "x");
    ScopedCurrentDir inside(dir_.Path());
    struct Case {
        std::string folder;
        std::vector<std::string> expected;
    };
    // In byte order 'V' (86) comes before 's' (115), yet sub is expected ahead of Vehicles: the
    // order of these sibling folders ignores case.
    const std::vector<Case> cases = {
        {"SeasonData\\", {"sub\\deeper\\c.rcd", "sub\\b.rcd", "Vehicles\\Brand\\x.rcd", "a.rcd"}},
        {"SEASONDATA", {"sub\\deeper\\c.rcd", "sub\\b.rcd", "Vehicles\\Brand\\x.rcd", "a.rcd"}},
        {root_ + "/SeasonData", {"sub\\deeper\\c.rcd", "sub\\b.rcd", "Vehicles\\Brand\\x.rcd", "a.rcd"}},
        {"SeasonData\\Vehicles\\", {"Brand\\x.rcd"}},
        {"seasondata/vehicles", {"Brand\\x.rcd"}},
    };
    for (const Case& c : cases) {
        DirListing listing;
        listing.Scan("*.rcd", true, c.folder.c_str(), true);
        EXPECT_EQ(Paths(listing), c.expected) << c.folder;
    }

    DirListing listing;
    listing.Scan("*.rcd", true, "SeasonData\\", true);
    // The scan left the cursor on sub\deeper\c.rcd, so one step reaches sub\b.rcd. The size 3
    // checked below is the length of "bbb".
    ASSERT_TRUE(listing.Next());
    EXPECT_STREQ(listing.CurrentPath(), "sub\\b.rcd");
    EXPECT_STREQ(listing.CurrentFileName(), "b.rcd");
    const platform::FindData* data = listing.CurrentFindData();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "b.rcd");
    EXPECT_EQ(data->size, 3u);
}

TEST(DirListing, SortOrdersByNameBytesOrByTimeOfLastChange) {
    TempDir dir;
    SetAge(dir.Write("a.txt", ""), 10);
    SetAge(dir.Write("B.txt", ""), 200);
    SetAge(dir.Write("c.txt", ""), 3000);
    struct Case {
        int mode;
        std::vector<std::string> expected;
    };
    // 'B' is byte 66 and 'a' is 97, so B.txt leads by name. The ages 10, 200 and 3000 seconds make
    // a.txt the newest and c.txt the oldest. Mode 7, given as a bare number, must sort like
    // kDirSortByName.
    const std::vector<Case> cases = {
        {kDirSortByName, {"B.txt", "a.txt", "c.txt"}},
        {kDirSortByNameDescending, {"c.txt", "a.txt", "B.txt"}},
        {kDirSortNewestFirst, {"a.txt", "B.txt", "c.txt"}},
        {kDirSortOldestFirst, {"c.txt", "B.txt", "a.txt"}},
        {7, {"B.txt", "a.txt", "c.txt"}},
    };
    DirListing listing;
    listing.Scan("*.txt", false, dir.Path().c_str(), false);
    for (const Case& c : cases) {
        // Moves the cursor off its place, so the check below holds only if Sort itself puts it
        // back on the first entry. From the second pass on, Names has already left it past the
        // end.
        listing.Next();
        listing.Sort(c.mode);
        EXPECT_STREQ(listing.CurrentFindData()->name, c.expected.front().c_str()) << c.mode;
        EXPECT_EQ(Names(listing), c.expected) << c.mode;
        EXPECT_EQ(listing.Count(), 3);
    }
}

TEST(DirListing, SortIsTheUnstableMergeSort) {
    TempDir dir;
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Listed as n1..n5; n1, n3, n5 share the newer time, n2 and n4 the older one.
    for (int i = 1; i <= 5; ++i) {
        const std::string path = dir.Write("n" + std::to_string(i), "");
        fs::last_write_time(path, i % 2 == 1 ? stamp : stamp - std::chrono::minutes(5));
    }
    DirListing listing;
    listing.Scan("n*", false, dir.Path().c_str(), false);
    ASSERT_EQ(Names(listing), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
    listing.Sort(kDirSortNewestFirst);
    // Entries with equal times come out in reverse of their listed order: n1, n3, n5 become n5,
    // n3, n1, then n2, n4 become n4, n2. A stable sort would give n1, n3, n5, n2, n4 and fail
    // here.
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"n5", "n3", "n1", "n4", "n2"}));

    for (int i = 1; i <= 5; ++i) {
        fs::last_write_time(dir.File("n" + std::to_string(i)), stamp);
    }
    // The new scan restores the starting order n1 to n5. With all times equal, the sort has only
    // that order to work from.
    listing.Scan("n?", false, dir.Path().c_str(), false);
    listing.Sort(kDirSortOldestFirst);
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"n5", "n4", "n3", "n2", "n1"}));
}

TEST_F(DirListingTest, MissingFolderAddsNothingAndANewScanReplacesTheListing) {
    ScopedCurrentDir inside(dir_.Path());
    DirListing listing;
    listing.Scan("*.rcd", true, "SeasonData", false);
    ASSERT_EQ(listing.Count(), 3);

    listing.Scan("*.*", true, "Missing", false);
    EXPECT_EQ(listing.Count(), 0);
    EXPECT_FALSE(listing.First());
    EXPECT_EQ(listing.CurrentPath(), nullptr);
    EXPECT_EQ(fs::current_path(), fs::path(root_));

    listing.Scan("*.*", false, "seasondata\\SUB", true);
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"b.rcd", "notes.txt"}));

    listing.Clear();
    EXPECT_EQ(listing.Count(), 0);
    EXPECT_EQ(listing.CurrentPath(), nullptr);
}

TEST_F(DirListingTest, NextPastTheEndStaysPastTheEnd) {
    DirListing listing;
    listing.Scan("*.rcd", false, (root_ + "/SeasonData").c_str(), false);
    ASSERT_EQ(listing.Count(), 1);
    ASSERT_NE(listing.CurrentPath(), nullptr);
    EXPECT_FALSE(listing.Next());
    EXPECT_EQ(listing.CurrentPath(), nullptr);
    EXPECT_EQ(listing.CurrentFileName(), nullptr);
    EXPECT_EQ(listing.CurrentFindData(), nullptr);
    // A repeated Next must neither wrap round nor step further; First is the way back to the
    // entry.
    EXPECT_FALSE(listing.Next());
    EXPECT_EQ(listing.CurrentPath(), nullptr);
    EXPECT_TRUE(listing.First());
    EXPECT_STREQ(listing.CurrentFileName(), "a.rcd");
}

// Linux paths run to 4096 characters: neither a long current folder nor a long path loses files.
TEST(DirListing, LongPathsAndLongCurrentFoldersAreListed) {
    TempDir dir;
    const std::string root = fs::canonical(dir.Path()).string();
    // Each name stays below the usual 255-byte limit for a single name, so only the whole path is
    // long: 200 + 200 + 250 characters plus the root.
    const std::string outer(200, 'A');
    const std::string inner(200, 'B');
    const std::string longName(250, 'f');
    dir.Write("short.txt", "");
    dir.Write(outer + "/" + inner + "/" + longName, "");
    dir.Write(outer + "/" + inner + "/Deeper/lost.txt", "");
    const std::string innerFolder = SystemForm(root) + "\\" + outer + "\\" + inner + "\\";

    const fs::path before = fs::current_path();
    DirListing listing;
    listing.Scan("*", true, root.c_str(), false);
    EXPECT_EQ(Paths(listing),
              (std::vector<std::string>{innerFolder + "Deeper\\lost.txt", innerFolder + longName,
                                        SystemForm(root) + "\\short.txt"}));
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(listing.First());
    ASSERT_TRUE(listing.Next());
    EXPECT_STREQ(listing.CurrentFileName(), longName.c_str());

    // From a current folder of over 400 characters, relative and full listings alike.
    ScopedCurrentDir deep(dir.File(outer + "/" + inner));
    listing.Scan("*", true, nullptr, false);
    EXPECT_EQ(Paths(listing),
              (std::vector<std::string>{innerFolder + "Deeper\\lost.txt", innerFolder + longName}));
    listing.Scan("*.txt", true, "deeper", true);
    EXPECT_EQ(Paths(listing), std::vector<std::string>{"lost.txt"});
    EXPECT_EQ(fs::current_path(), fs::path(root + "/" + outer + "/" + inner));
}

// A relative listing hands out the path below the folder it started from, even when that folder's name
// (or ".") also occurs further up the full path.
TEST(DirListing, RelativePathsIgnoreTheStartingFolderNameHigherUp) {
    TempDir dir;
    // Save occurs several times, in two spellings, in the full path
    // "save\demo.1\Save\Save\Player", and the dot of demo.1 comes before the starting folder too.
    // Cutting at the first match of "Save\" or "." would leave too much in front.
    const std::string install = "save/demo.1/Save";
    dir.Write(install + "/Save/Player/Player.PLR", "p");
    dir.Write(install + "/Save/Top.PLR", "t");
    ScopedCurrentDir inside(dir.File(install));
    DirListing listing;
    listing.Scan("*.PLR", true, "Save\\", true);
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"Player\\Player.PLR", "Top.PLR"}));
    listing.Scan("*.PLR", true, ".", true);
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"Save\\Player\\Player.PLR", "Save\\Top.PLR"}));
}

TEST_F(DirListingTest, LinkBackToAParentIsNotFollowedAgain) {
    fs::create_directory_symlink("..", dir_.File("SeasonData/sub/up"));
    ScopedCurrentDir inside(dir_.Path());
    DirListing listing;
    listing.Scan("*.rcd", true, "SeasonData", true);
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"sub\\deeper\\c.rcd", "sub\\b.rcd", "a.rcd"}));
    EXPECT_EQ(fs::current_path(), fs::path(root_));
}

} // namespace dir_listing_test
