// The profile's flag and game page and the main menu's record of the player, read from the demo menus,
// walked with synthesized pointer input and drawn for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/name_tree.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/career_stats.h"
#include "gui/game_flag_lists.h"
#include "lib/menu_content_flags.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new profile "Ada" in a scratch save folder; the demo's menus, seasons and flags read from the demo
// folder.
class ProfileFlagPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        seasons_.emplace(FolderTexts{{ConfigFolder::OptionsFlags, DemoFolder("OPTIONS/FLAGS\\")},
                                     {ConfigFolder::SeasonData, DemoFolder("SeasonData\\")}});
        savedGdb_ = gPlayerFile.gdb.value.Text();
        savedNationality_ = gPlayerFile.nationality.value.Text();
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Ada"), 0);
        session_.emplace();
        ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_));
    }
    void TearDown() override {
        EndProgramMenus(app_);
        session_.reset();
        seasons_.reset();
        gPlayerFile.gdb.Set(savedGdb_.c_str());
        gPlayerFile.nationality.Set(savedNationality_.c_str());
        gPlayerFile.displayDriverStats.Set(0);
        gSelectedFlagPicture = kDefaultProfileIcon;
        ResetMouse();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    Picture DrawPage() {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadBackBuffer();
    }
    // One frame of the manager with the pointer at the point and the button (0 left, 1 middle) as given.
    void Frame(tools::MenuPoint at, int button, bool down) {
        SetPointer(at);
        Mouse& mouse = gHWInput.mouse;
        (button == Mouse::kMiddleButton ? mouse.middleButton : mouse.leftButton) = down ? 1 : 0;
        mouse.pressedSinceTaken = 0;
        app_->Update();
        // Drawn, so that the gizmos take the pointer where they drew; nothing read back.
        EXPECT_EQ(app_->Draw(false), 0);
    }
    // The pointer comes over the point first: a list takes the row under it before the press.
    void Click(tools::MenuPoint at, int button = Mouse::kLeftButton) {
        Frame(at, button, false);
        Frame(at, button, true);
        Frame(at, button, false);
    }
    // The colour drawn one pixel inside a gizmo's top-left corner.
    uint32_t DrawnAt(const char* name, int dx = 2, int dy = 2) {
        const Gizmo* gizmo = app_->FindGizmo(name);
        EXPECT_NE(gizmo, nullptr) << name;
        return gizmo != nullptr ? At(DrawPage(), gizmo->left + dx, gizmo->top + dy) : 0;
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<ConfigFoldersScope> seasons_;
    std::optional<MenusSessionScope> session_;
    std::string savedGdb_;
    std::string savedNationality_;
};

// From the profiles page: the page lists the demo season under its game name and every flag; a click on the
// second flag shows it under the list, and Use Flag makes it the profile's icon (a copy of the flag's file,
// nothing left beside it) and its name the profile's nationality; the profile's icon on the page follows.
TEST_F(ProfileFlagPageTest, TheChosenFlagBecomesTheProfilesIconAndNationality) {
    const tools::FlagPagePoints points = tools::FlagPage();
    const std::vector<tools::NamedFile> flags = tools::FlagPictureFiles();
    ASSERT_GE(flags.size(), 2u);
    ASSERT_EQ(app_->DoPage("PROFILES", GizmoMan::kTransitionNone), 1);
    Click(points.entry);
    ASSERT_STREQ(app_->GetCurrentPageName(), tools::kFlagPage);

    auto* games = dynamic_cast<GameSelectBox*>(app_->GetUniqueGizmo(GameSelectBox::kIndex));
    auto* flagList = dynamic_cast<FlagSelectBox*>(app_->GetUniqueGizmo(FlagSelectBox::kIndex));
    ASSERT_NE(games, nullptr);
    ASSERT_NE(flagList, nullptr);
    NameTree season;
    ASSERT_TRUE(
        season.LoadFile((std::string(VARONDA_DEMO_DIR) + "/SeasonData/Zorv_2002.gdb").c_str(), nullptr));
    ASSERT_EQ(games->ItemCount(), 1);
    ASSERT_NE(games->CurrentGame(), nullptr);
    EXPECT_EQ(games->CurrentGame()->fileName, "Zorv_2002.gdb");
    EXPECT_EQ(season.GetValue("Game Name"), nullptr) << "the demo season has no name of its own";
    EXPECT_STREQ(games->CurrentGame()->name.Text(), "Zorv_2002.gdb");
    ASSERT_EQ(flagList->ItemCount(), static_cast<int>(flags.size()));
    EXPECT_STREQ(flagList->Item(0)->name.Text(), "Arvenia");
    EXPECT_EQ(DrawnAt("PROFILE FLAG NOW"), 0x808890u) << "no flag yet: the default icon";

    Click(points.flagRow[1]);
    EXPECT_EQ(flagList->selectedItem, 1);
    EXPECT_EQ(DrawnAt("PROFILE FLAG ICON"), tools::FlagCornerColour(1) & 0xFFFFFF) << "the chosen flag";
    EXPECT_TRUE(gSelectedFlagPicture.ends_with("Belmora.bmp")) << gSelectedFlagPicture;

    Click(points.useFlag);
    EXPECT_STREQ(gPlayerFile.nationality.value.Text(), "Belmora");
    EXPECT_STREQ(gPlayerFile.gdb.value.Text(), "Zorv_2002.gdb");
    // Under its own name, where the picture loader finds it.
    const std::vector<uint8_t> icon = ReadBytes(dir_.File("Save/Ada/ProfileIcon.bmp"));
    EXPECT_EQ(icon, flags[1].bytes);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.File("Save/Ada"))) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    EXPECT_EQ(DrawnAt("PROFILE FLAG NOW"), tools::FlagCornerColour(1) & 0xFFFFFF) << "the profile's new icon";

    Click(points.back);
    EXPECT_STREQ(app_->GetCurrentPageName(), "PROFILES");
}

// The season's row shows its name whole with the season's flag beside it, not under it; the first flag's
// selection frame is whole inside the flag list, as far from its left edge as the last column's from its
// right.
TEST_F(ProfileFlagPageTest, TheSeasonsNameAndTheFirstFlagsFrameAreDrawnWhole) {
    ASSERT_EQ(app_->DoPage(tools::kFlagPage, GizmoMan::kTransitionNone), 1);
    auto* games = dynamic_cast<GameSelectBox*>(app_->GetUniqueGizmo(GameSelectBox::kIndex));
    auto* flagList = dynamic_cast<FlagSelectBox*>(app_->GetUniqueGizmo(FlagSelectBox::kIndex));
    ASSERT_NE(games, nullptr);
    ASSERT_NE(flagList, nullptr);
    ASSERT_EQ(flagList->selectedItem, 0);
    const Picture page = DrawPage();

    // The name's span on its row: the caption starts 8 pixels in, in the list's font.
    const ScrollBoxItem* row = games->Item(0);
    ASSERT_NE(row, nullptr);
    app_->SetCurrentFont(games->attributeSet->fonts[0].Text());
    int nameWidth = 0;
    app_->MeasureText(row->name.Text(), &nameWidth, nullptr, false);
    ASSERT_GT(nameWidth, 0);
    ASSERT_LT(nameWidth, row->width - 16) << "the demo's name fits its row";
    constexpr uint32_t kChequerDark = 0x101010;
    bool darkUnderName = false;
    bool flagBeside = false;
    for (int y = row->y; y < row->y + row->height; ++y) {
        for (int x = row->x + 8; x < row->x + row->width; ++x) {
            const bool dark = At(page, x, y) == kChequerDark;
            (x <= row->x + 8 + nameWidth ? darkUnderName : flagBeside) |= dark;
        }
    }
    EXPECT_FALSE(darkUnderName) << "the season's flag lies under its name";
    EXPECT_TRUE(flagBeside) << "the season's flag is not on its row";

    // The selection frame reaches 8 pixels left of its flag; its yellow edge is drawn there.
    const ScrollBoxItem* first = flagList->Item(0);
    const ScrollBoxItem* last = flagList->Item(flagList->columns - 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_GE(first->x - 8, flagList->pointX[4]);
    EXPECT_EQ(first->x - flagList->pointX[4], flagList->pointX[5] - (last->x + last->width));
    EXPECT_EQ(At(page, first->x - 8, first->y + first->height / 2), 0xFFD040u) << "the frame's left edge";
    EXPECT_EQ(At(page, first->x + first->width + 7, first->y + first->height / 2), 0xFFD040u)
        << "the frame's right edge";
}

// A middle click on the player's name on the main menu puts the player's record in the car's place, and a
// second one the car again; entering the menus starts with the car.
TEST_F(ProfileFlagPageTest, AMiddleClickOnThePlayersNameShowsTheRecordInPlaceOfTheCar) {
    const tools::FlagPagePoints points = tools::FlagPage();
    ASSERT_EQ(app_->DoPage("MAIN MENU", GizmoMan::kTransitionNone), 1);
    auto* name = dynamic_cast<ProfileNameText*>(app_->FindGizmo("MAIN PLAYER"));
    auto* record = dynamic_cast<CareerStatsText*>(app_->FindGizmo("MAIN RECORD"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(record, nullptr);
    Frame(points.playerName, Mouse::kLeftButton, false);
    EXPECT_STREQ(name->caption1.Text(), "Ada");
    EXPECT_EQ(gPlayerFile.displayDriverStats.value, 0);
    EXPECT_FALSE(record->IsVisible());

    // A left click does nothing; the middle one turns the record on.
    Click(points.playerName);
    EXPECT_EQ(gPlayerFile.displayDriverStats.value, 0);
    Click(points.playerName, Mouse::kMiddleButton);
    EXPECT_EQ(gPlayerFile.displayDriverStats.value, 1);
    EXPECT_TRUE(record->IsVisible());
    ASSERT_GE(record->RowCount(), 10);
    EXPECT_STREQ(record->GetRowText(0), "Experience (Laps):\t0");

    Click(points.playerName, Mouse::kMiddleButton);
    EXPECT_EQ(gPlayerFile.displayDriverStats.value, 0);
    EXPECT_FALSE(record->IsVisible());
}

// A name typed with an accented letter (the letter kept in the fonts' code page: 0x84 for "ä") shows on the
// main menu with the letter's glyph in its place: beside "Zoe andrik" the picture only gains the two dots
// above the a; without a glyph the rest of the name would close up over the gap.
TEST_F(ProfileFlagPageTest, TheMainMenuShowsAnAccentedLetterOfThePlayersNameInItsPlace) {
    ASSERT_EQ(app_->DoPage("MAIN MENU", GizmoMan::kTransitionNone), 1);
    const Gizmo* box = app_->FindGizmo("MAIN PLAYER");
    ASSERT_NE(box, nullptr);
    auto shown = [&](const char* player) {
        PlayerFile profile;
        EXPECT_EQ(profile.CreatePlayer(player), 0);
        EXPECT_EQ(profile.Save(), 0);
        gPlayerFile.SetProfilePath(profile.GetProfilePath());
        app_->RefreshAll();
        char name[64] = {};
        gPlayerFile.GetPlayerName(name, sizeof name);
        EXPECT_STREQ(name, player);
        return DrawPage();
    };
    const Picture plain = shown("Zoe andrik");
    const Picture accented = shown("Zoe \x84ndrik");
    int added = 0;
    int lowestAdded = -1;
    int left = box->right;
    int right = box->left;
    uint32_t ink = 0;
    for (int y = box->top; y < box->bottom; ++y) {
        for (int x = box->left; x < box->right; ++x) {
            if (At(plain, x, y) == At(accented, x, y)) {
                continue;
            }
            if (added == 0) {
                ink = At(accented, x, y);
            }
            ASSERT_EQ(At(accented, x, y), ink) << x << "," << y << ": only ink in one colour is added";
            ++added;
            lowestAdded = std::max(lowestAdded, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GT(added, 0) << "the dots are drawn";
    // The dots sit above the a: its ink in their columns starts below them.
    int aTop = box->bottom;
    for (int y = box->top; y < box->bottom && aTop == box->bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (At(plain, x, y) == ink) {
                aTop = y;
                break;
            }
        }
    }
    EXPECT_LT(lowestAdded, aTop);
    EXPECT_LT(right - left, 6 * 2) << "within one letter";
}

// The committed flags are what the menus' tool makes.
TEST(FlagPicturesTest, TheCommittedFlagsAreTheGeneratedOnes) {
    const std::vector<tools::NamedFile> flags = tools::FlagPictureFiles();
    for (const tools::NamedFile& flag : flags) {
        EXPECT_EQ(ReadBytes(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/" + flag.name), flag.bytes)
            << flag.name;
    }
    EXPECT_EQ(tools::FlagPictureFiles()[0].bytes, flags[0].bytes) << "the same bytes each run";
}

} // namespace
} // namespace guigfx
