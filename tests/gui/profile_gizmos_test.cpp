#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/profile_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with "Save\" as the save folder, the menus' manager with its profile list, and the
// global profile, configuration and links put back afterwards.
class ProfileGizmoTest : public ::testing::Test {
protected:
    ProfileGizmoTest()
        : cwd_(dir_.Path()), savedLinks_(PlayerFile::links), savedSaveFolder_(gConfig.SaveFolder()),
          savedProfile_(gPlayerFile.GetProfilePath()) {
        PlayerFile::links = PlayerFileLinks();
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        fs::create_directories(dir_.File("Save"));
        gAppGizmoMan = new AppGizmoMan();
        box_ =
            dynamic_cast<ProfileSpinBox*>(gAppGizmoMan->CreateGizmo("APP_Unique_SpinBox_ProfileWithHelmet"));
    }
    ~ProfileGizmoTest() override {
        delete gAppGizmoMan;
        gAppGizmoMan = nullptr;
        PlayerFile::links = savedLinks_;
        gConfig.SetFolder(ConfigFolder::Save, savedSaveFolder_.c_str());
        gPlayerFile.SetProfilePath(savedProfile_.c_str());
        gPlayerFile.defaultProfileCleanup = 0;
        gPlayerFile.newProfilePrompt = 0;
    }

    // The profile files below the scratch folder, relative to it, sorted.
    std::vector<std::string> ProfileFiles() const {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.Path())) {
            if (entry.is_regular_file() && entry.path().extension() == ".PLR") {
                files.push_back(fs::relative(entry.path(), dir_.Path()).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < box_->Count(); ++i) {
            names.push_back(box_->NameOf(i));
        }
        return names;
    }

    DirtyRectPoolScope pool_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
    PlayerFileLinks savedLinks_;
    std::string savedSaveFolder_;
    std::string savedProfile_;
    ProfileSpinBox* box_ = nullptr;
};

// Whatever the player types, the profile is one folder below the save folder holding one file, and the list
// shows it by a name that stands for what was typed.
TEST_F(ProfileGizmoTest, TypedNamesMakeOneProfileFolderInsideTheSaveFolder) {
    ASSERT_NE(box_, nullptr);
    struct Case {
        const char* typed;
        const char* listed;
    };
    const Case cases[] = {
        {"../../outside", "______outside"},
        {"a/b\\c", "a_b_c"},
        {"..", "__"},
        {".hidden", "_hidden"},
        {"con", "con"},
        {"x+~2fy", "x-~2fy"},
        {"Ann Lee: #1*?", "Ann Lee_ #1*?"},
        {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddProfile(c.typed), 0) << c.typed;
        ASSERT_GT(box_->Count(), 0);
        EXPECT_EQ(box_->NameOf(box_->cursor), c.listed) << "the new profile is the one in use";
        char name[128];
        gPlayerFile.GetPlayerName(name, sizeof name);
        EXPECT_STREQ(name, c.listed);
    }
    const std::vector<std::string> files = ProfileFiles();
    EXPECT_EQ(files.size(), std::size(cases));
    for (const std::string& file : files) {
        const fs::path path(file);
        EXPECT_EQ(path.begin()->string(), "Save") << file;
        EXPECT_EQ(std::distance(path.begin(), path.end()), 3) << file;
    }
    EXPECT_FALSE(fs::exists(dir_.File("outside"))) << "nothing escapes the scratch folder";
}

// A name is refused when it is empty or differs from a listed one only in letter case: nothing is made and
// the notice says why.
TEST_F(ProfileGizmoTest, EmptyAndTakenNamesAreRefused) {
    ASSERT_EQ(AddProfile("Maria"), 0);
    const std::vector<std::string> before = ProfileFiles();
    for (const char* typed : {"", "MARIA", "maria"}) {
        gAppGizmoMan->SetPopupText("");
        EXPECT_EQ(AddProfile(typed), -1) << typed;
        EXPECT_STREQ(gAppGizmoMan->GetPopupText(), "Profile already exists") << typed;
    }
    EXPECT_EQ(ProfileFiles(), before);
}

// The list is newest first; choosing loads that profile; deleting removes its folder and loads the newest
// one left.
TEST_F(ProfileGizmoTest, ChooseAndDeleteKeepTheListAndTheProfileInUseInStep) {
    ASSERT_EQ(AddProfile("First"), 0);
    gPlayerFile.driverName.Set("Driver One");
    gPlayerFile.Save();
    ASSERT_EQ(AddProfile("Second"), 0);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Second", "First"}));

    box_->Step(true);
    EXPECT_EQ(box_->NameOf(box_->cursor), "First");
    EXPECT_STREQ(gPlayerFile.driverName.value.Text(), "Driver One") << "the chosen profile's settings";

    EXPECT_EQ(DeleteSelectedProfile(), 0);
    EXPECT_FALSE(fs::exists(dir_.File("Save/First")));
    EXPECT_EQ(Names(), std::vector<std::string>{"Second"});
    char name[64];
    gPlayerFile.GetPlayerName(name, sizeof name);
    EXPECT_STREQ(name, "Second");
    EXPECT_TRUE(fs::exists(dir_.File("Save/Second/Second.PLR")));
}

// A profile file that is cut or garbage is reported; the list still opens with every profile in it, and
// another can be chosen.
TEST_F(ProfileGizmoTest, ADamagedProfileIsReportedAndTheListStillOpens) {
    ASSERT_EQ(AddProfile("Good"), 0);
    dir_.Write("Save/Broken/Broken.PLR", "\x01\x02 not a profile");
    box_->Refresh();
    ASSERT_EQ(box_->Count(), 2);
    const std::vector<std::string> names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Broken"), names.end());
    const int broken = names[0] == "Broken" ? 0 : 1;
    gAppGizmoMan->SetPopupText("");
    box_->Choose(broken);
    EXPECT_STREQ(gAppGizmoMan->GetPopupText(), "This profile is damaged");
    box_->OnSync();
    box_->Choose(1 - broken);
    char name[64];
    gPlayerFile.GetPlayerName(name, sizeof name);
    EXPECT_STREQ(name, "Good");
    // The damaged profile refused the session to come; the next session's start clears that.
    EXPECT_TRUE(gSession.Refused());
    gSession.ClearRefusal();
}

// The new-profile field edits the buffer the add button reads, emptied on each visit; the button is
// disabled while the buffer is empty.
TEST_F(ProfileGizmoTest, TheNameFieldFeedsTheAddButton) {
    auto* field = dynamic_cast<TextInputGizmo*>(gAppGizmoMan->CreateGizmo("Zorv_TextInput_NewProfileName"));
    auto* add = dynamic_cast<ProfileButton*>(gAppGizmoMan->CreateGizmo("APP_Button_AddProfile"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(add, nullptr);
    field->Refresh();
    add->OnSync();
    EXPECT_TRUE(add->IsDisabled());
    field->SetText("Typed Name");
    EXPECT_STREQ(gTextInputs.newProfileName, "Typed Name");
    add->OnSync();
    EXPECT_FALSE(add->IsDisabled());
    EXPECT_EQ(add->OnReleased(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"Typed Name"});
    field->Refresh();
    EXPECT_STREQ(gTextInputs.newProfileName, "");
    delete field;
    delete add;
}

// The stand-in the game made when it had no name for the player ("Player") gives way to the first profile the
// player names, even one of its own name in another letter case; after that the name is taken. A profile
// named after the login is played at once and stays: adding another keeps it and what it holds.
TEST_F(ProfileGizmoTest, OnlyTheStandInPlayerGivesWayToTheFirstNamedProfile) {
    {
        ScopedEnv user("USER", "dr who");
        ScopedEnv logname("LOGNAME", nullptr);
        ASSERT_EQ(gPlayerFile.LoadFirstProfile(), 0);
    }
    ASSERT_EQ(gPlayerFile.defaultProfileCleanup, 1);
    box_->Refresh();
    ASSERT_EQ(Names(), std::vector<std::string>{"Player"});
    EXPECT_EQ(AddProfile("player"), 0);
    EXPECT_EQ(gPlayerFile.defaultProfileCleanup, 0);
    EXPECT_EQ(ProfileFiles(), std::vector<std::string>{"Save/player/player.PLR"});
    EXPECT_EQ(AddProfile("PLAYER"), -1) << "now the player's own";

    fs::remove_all(dir_.File("Save"));
    fs::create_directories(dir_.File("Save"));
    ASSERT_EQ(gPlayerFile.LoadFirstProfile(), 0);
    ASSERT_EQ(gPlayerFile.defaultProfileCleanup, 0);
    box_->Refresh();
    ASSERT_EQ(Names(), std::vector<std::string>{"Tester"});
    dir_.Write("Save/Tester/Zorv_2002.bch", "career");
    EXPECT_EQ(AddProfile("tester"), -1) << "the login's profile is taken";
    EXPECT_EQ(AddProfile("Alice"), 0);
    EXPECT_EQ(ProfileFiles(), (std::vector<std::string>{"Save/Alice/Alice.PLR", "Save/Tester/Tester.PLR"}));
    EXPECT_TRUE(fs::exists(dir_.File("Save/Tester/Zorv_2002.bch")));
}

// A profile added (or refused) leaves the team choice disabled until the profile has its flag. (The
// manager owns its unique gizmos.)
TEST_F(ProfileGizmoTest, AddingAProfileDisablesTheTeamChoice) {
    Gizmo* nav = gAppGizmoMan->CreateGizmo("APP_Unique_Button_TeamSelectNav");
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(gAppGizmoMan->GetUniqueGizmo(45), nav);
    ASSERT_FALSE(nav->IsDisabled());
    EXPECT_EQ(AddProfile("Eve"), 0);
    EXPECT_TRUE(nav->IsDisabled());
    nav->SetDisabled(false);
    EXPECT_EQ(AddProfile("EVE"), -1);
    EXPECT_TRUE(nav->IsDisabled());
}

// The career rows follow the profile in use: filled as a profile is made and again as one is chosen.
TEST_F(ProfileGizmoTest, TheCareerRowsFollowTheProfileInUse) {
    auto* career = dynamic_cast<SelectBoxGizmo*>(gAppGizmoMan->CreateGizmo("APP_Unique_Display_CareerStats"));
    ASSERT_NE(career, nullptr);
    ASSERT_EQ(career->RowCount(), 0);
    ASSERT_EQ(AddProfile("Ruth"), 0);
    EXPECT_GT(career->RowCount(), 0) << "filled for the new profile";
    ASSERT_EQ(AddProfile("Sam"), 0);
    career->Clear();
    box_->Step(true);
    EXPECT_GT(career->RowCount(), 0) << "filled again for the chosen one";
    career->Clear();
    ASSERT_EQ(DeleteSelectedProfile(), 0);
    EXPECT_GT(career->RowCount(), 0) << "filled again for the profile left in use";
}

} // namespace
