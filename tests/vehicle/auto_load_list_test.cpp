/*
 * Checks how the list of auto-load entries is written to a text file beside the player profile,
 * read back and named. The fixture points the global profile at a scratch folder that is also the
 * current directory, so Save and Load, which work out the file name from the profile, stay inside
 * it. The tests cover a round trip, lenient parsing, the naming rule with its length limit, and a
 * save that fails.
 */
#include "vehicle/auto_load_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/plrfile.h"
#include "temp_dir.h"

namespace {

// As a raw string it keeps single backslashes, matching the escaped paths given to MakeEntry. The
// blank line after the last entry counts too, as the saved file is compared with the whole text.
constexpr char kList[] = R"(AutoLoadEntry
{
  Track="Demo Circuit"
  Classes="F1 GT"
  Session=5
  File="Save\Tester\Settings\Demo\Quali.svm"
}

AutoLoadEntry
{
  Track="Other"
  Classes=""
  Session=7
  File="Save\Tester\Settings\Other\Race.svm"
}

)";

AutoLoadEntry MakeEntry(const char* track, const char* classes, int32_t session, const char* file) {
    AutoLoadEntry entry;
    entry.track.Assign(track);
    entry.classes.Assign(classes);
    entry.session = session;
    entry.file.Assign(file);
    return entry;
}

// The list of the global profile "Save\Tester\Tester.PLR" in a scratch folder.
class AutoLoadListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile is global, so its path is kept here and put back in TearDown for whatever
        // test runs next.
        savedPath_ = gPlayerFile.GetProfilePath();
        gPlayerFile.SetProfilePath("Save\\Tester\\Tester.PLR");
        dir_.Write("Save/Tester/README", "");
        list_.Clear();
    }
    void TearDown() override { gPlayerFile.SetProfilePath(savedPath_.c_str()); }

    TempDir dir_;
    // Must stay declared after dir_: it is built from that folder's path and is destroyed before
    // it.
    ScopedCurrentDir cwd_{dir_.Path()};
    AutoLoadList list_;
    std::string savedPath_;
};

TEST_F(AutoLoadListTest, SavedEntriesReadBackInOrder) {
    list_.Append(MakeEntry("Demo Circuit", "F1 GT", 5, "Save\\Tester\\Settings\\Demo\\Quali.svm"));
    list_.Append(MakeEntry("Other", "", 7, "Save\\Tester\\Settings\\Other\\Race.svm"));
    ASSERT_TRUE(list_.Save(gPlayerFile));
    EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Tester.gal")), kList);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("Save/Tester/Tester.gal.TMP")));

    // Reading into a second list ensures that the entries come from the file and not from memory.
    AutoLoadList read;
    read.Load();
    EXPECT_EQ(read.loaded, 1);
    ASSERT_EQ(read.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(read.Entry(i)->track.Text(), list_.Entry(i)->track.Text());
        EXPECT_STREQ(read.Entry(i)->classes.Text(), list_.Entry(i)->classes.Text());
        EXPECT_EQ(read.Entry(i)->session, list_.Entry(i)->session);
        EXPECT_STREQ(read.Entry(i)->file.Text(), list_.Entry(i)->file.Text());
    }
    EXPECT_EQ(read.Entry(2), nullptr);
}

TEST_F(AutoLoadListTest, ReadingTakesEntriesByNameInAnyCaseAndKeepsDefaultsForMissingKeys) {
    // A stray key, an unknown key and a block whose name merely starts like an entry's are
    // skipped. The last entry counts although it lacks braces and a final newline.
    dir_.Write("Save/Tester/Tester.gal",
               "// a note\nstray=1\nautoloadentry\n{\nFILE=\"a.svm\"\nOther=3\n}\n\n"
               "AutoLoadEntryX\n{\nFile=\"not an entry\"\n}\n\n"
               "AUTOLOADENTRY\nTrack=\"Last\"\nSession=5");
    list_.chosenFile.Assign("kept until cleared");
    list_.Load();
    ASSERT_EQ(list_.Count(), 2);
    EXPECT_STREQ(list_.Entry(0)->file.Text(), "a.svm");
    EXPECT_STREQ(list_.Entry(0)->track.Text(), "");
    EXPECT_EQ(list_.Entry(0)->session, AutoLoadEntry::kGroupOther);
    EXPECT_STREQ(list_.Entry(1)->track.Text(), "Last");
    EXPECT_EQ(list_.Entry(1)->session, 5);

    list_.Clear();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.loaded, 0);
    EXPECT_STREQ(list_.chosenFile.Text(), "");

    // A profile without a list file has an empty list.
    std::filesystem::remove(dir_.File("Save/Tester/Tester.gal"));
    // With this entry in memory, a count of 0 shows that Load empties the list first; loaded still
    // becomes 1.
    list_.Append(MakeEntry("T", "", 7, "f"));
    list_.Load();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.loaded, 1);
}

TEST_F(AutoLoadListTest, TheListFileIsNamedAfterTheProfileFile) {
    struct Case {
        const char* profile;
        const char* list; // null: none
    };
    const std::string longName(260, 'x');
    // "Save\\", the name, ".gal": 255 characters fit, 256 do not.
    const std::string fits = std::string(AutoLoadList::kPathLimit - 10, 'y');
    const std::string fitsProfile = "Save\\" + fits + ".PLR";
    const std::string fitsList = "Save\\" + fits + ".gal";
    const std::string over = "Save\\" + fits + "y.PLR";
    // The cases hold bare pointers into the strings above, which must outlive them.
    const Case cases[] = {
        {"Save\\Tester\\Tester.PLR", "Save\\Tester\\Tester.gal"},
        {"Save\\Mr.X\\MrX", "Save\\Mr.X\\MrX.gal"},
        {"Save\\Mr.X\\Mr.X.PLR", "Save\\Mr.X\\Mr.X.gal"},
        {longName.c_str(), nullptr},
        {fitsProfile.c_str(), fitsList.c_str()},
        {over.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        PlayerFile profile(22);
        profile.SetProfilePath(c.profile);
        char name[AutoLoadList::kPathLimit];
        EXPECT_EQ(AutoLoadList::ListFileName(profile, name, sizeof name), c.list != nullptr) << c.profile;
        // On failure the buffer must still hold an empty string.
        EXPECT_STREQ(name, c.list != nullptr ? c.list : "");
    }
}

TEST_F(AutoLoadListTest, AFailedSaveKeepsTheOldList) {
    dir_.Write("Save/Tester/Tester.gal", kList);
    // A folder at the temporary name blocks writing there, so Save has to fail with the real list
    // untouched.
    std::filesystem::create_directory(dir_.File("Save/Tester/Tester.gal.TMP"));
    list_.Append(MakeEntry("New", "", 7, "new.svm"));
    EXPECT_FALSE(list_.Save(gPlayerFile));
    EXPECT_EQ(ReadAll(dir_.File("Save/Tester/Tester.gal")), kList);
}

} // namespace
