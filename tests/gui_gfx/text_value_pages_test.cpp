// The value displays on the demo's own pages, read from its screen script and reached with the pointer: the
// player's name on the main page, the facts page of the circuit page (team, driver, track, last year's race),
// the session and weather on the session monitor, the host's allowed aids and the joined player's view of the
// game's aids and rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/rule_spin_boxes.h"
#include "gui/select_box.h"
#include "gui/settings_scroll_box.h"
#include "gui/text_value_gizmos.h"
#include "lib/demo_car.h"
#include "lib/menu_content_values.h"
#include "lib/track_circuit.h"
#include "lib/track_previous_year.h"
#include "menu_fixture.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/garage_browser.h"
#include "vehicle/garage_setup.h"

namespace guigfx {
namespace {

class TextValuePagesTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        demo_.emplace();
        profile_.emplace();
        saves_.emplace(FolderTexts{{ConfigFolder::Save, dir_.Path() + "/"}});
        // A new profile takes the catalogues' current car and circuit, which the lists of whatever ran before
        // moved: the demo car and circuit, whose facts the pages below show.
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        ASSERT_GE(gSceneList.Scan(), 1);
        gSceneList.SelectByFile("Demo.scn");
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        gPlayerFile.LoadFirstProfile();
        session_.emplace();
        savedSession_ = gSession.sessionType;
        savedAir_ = gWeather.airTemperature;
        NewProgramMenus(app_);
        ASSERT_NO_FATAL_FAILURE(ReadDemoScript(*app_));
        app_->RefreshAll();
    }
    void TearDown() override {
        EndProgramMenus(app_);
        session_.reset();
        gSession.sessionType = savedSession_;
        gWeather.airTemperature = savedAir_;
        saves_.reset();
        profile_.reset();
        gGameDatabase.Clear();
        demo_.reset();
        GuiDrawTest::TearDown();
    }

    // A click on a gizmo of the current page, which must take the point the menus' tool gives for it.
    void ClickAt(const char* name, tools::MenuPoint at) {
        Gizmo* gizmo = app_->FindGizmo(name);
        ASSERT_NE(gizmo, nullptr) << name;
        EXPECT_TRUE(gizmo->HitTest(at.x, at.y)) << name;
        app_->SimulateClick(name);
    }

    // One frame of the manager: the page's gizmos synchronise with the game.
    void Frame() {
        app_->Update();
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
    }

    // The facts page, reached from the circuit page with the menus' own button.
    void OpenFacts() {
        ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
        Frame();
        ClickAt("SELECTCIRCUITPAGE FACTS", tools::MenuSelectionStatsButton());
        ASSERT_STREQ(app_->GetCurrentPageName(), "SELECTION FACTS");
        Frame();
    }

    std::string Text(const char* name) {
        auto* text = dynamic_cast<TextGizmo*>(app_->FindGizmo(name));
        return text != nullptr ? text->caption1.Text() : std::string("(none: ") + name + ")";
    }

    static std::string Row(const SelectBoxGizmo* box, int i) {
        const char* text = box != nullptr ? box->GetRowText(i) : nullptr;
        return text != nullptr ? text : "";
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<DemoFolderScope> demo_;
    std::optional<ProfilePathScope> profile_;
    std::optional<ConfigFoldersScope> saves_;
    std::optional<MenusSessionScope> session_;
    int savedSession_ = 0;
    float savedAir_ = 0.0f;
};

TEST_F(TextValuePagesTest, TheValuesShowOnThePagesThePlayerReads) {
    // The main page names the player over the car.
    ASSERT_EQ(app_->DoPage("MAIN MENU", GizmoMan::kTransitionNone), 1);
    Frame();
    EXPECT_EQ(Text("MAIN PLAYER"), "Alpha");

    // Last year's race and the track's facts come from the current race's node in the season database: the
    // demo circuit's, as maketrack wrote it.
    NameTreeNode* race = SeasonRaces::Find(nullptr);
    ASSERT_NE(race, nullptr) << gSceneList.CurrentName();
    ASSERT_NO_FATAL_FAILURE(OpenFacts());
    auto* team = dynamic_cast<TextValueTable*>(app_->FindGizmo("SELECTION FACTS TEAM"));
    auto* driver = dynamic_cast<TextValueTable*>(app_->FindGizmo("SELECTION FACTS DRIVER"));
    auto* track = dynamic_cast<TextValueTable*>(app_->FindGizmo("SELECTION FACTS TRACK"));
    auto* lastGrid = dynamic_cast<TextValueTable*>(app_->FindGizmo("SELECTION FACTS GRID"));
    auto* lastResults = dynamic_cast<TextValueTable*>(app_->FindGizmo("SELECTION FACTS RESULTS"));
    ASSERT_TRUE(team != nullptr && driver != nullptr && track != nullptr && lastGrid != nullptr &&
                lastResults != nullptr);
    // The chosen team's record, closed by a lone tab; the driver's table opens with one.
    // The demo content's team and circuit have their facts.
    ASSERT_EQ(team->RowCount(), 8);
    EXPECT_EQ(Row(team, 0), "Team:\tDemo Team");
    EXPECT_EQ(Row(team, 1), "Founded:\t1994");
    EXPECT_EQ(Row(team, 6), "Constructor Championships:\t0");
    EXPECT_EQ(Row(team, 7), "\t");
    ASSERT_GE(driver->RowCount(), 1);
    EXPECT_EQ(Row(driver, 0), "\t");
    ASSERT_EQ(track->RowCount(), 4);
    EXPECT_EQ(Row(track, 0), "First Grand Prix:\t1987");
    EXPECT_EQ(Row(track, 1), "Circuit Length:\t3.127 km");
    EXPECT_EQ(Row(track, 2), "Lap Record:\t0:55.912 (2001)");
    EXPECT_EQ(Row(track, 3), "Race Laps (100%):\t5");
    // Last year's grid and results: the whole field, each driver with his time, in the order the tools
    // made them from the demo circuit's description.
    tools::CircuitDescription demo;
    ASSERT_TRUE(tools::ParseCircuit(tools::DemoCircuitText(), demo));
    const tools::PreviousYear lastYear = tools::BuildPreviousYear(demo);
    const int field = static_cast<int>(tools::DemoCarEntries().size());
    for (const auto& [table, box, rows] : {std::tuple{"grid", lastGrid, &lastYear.grid},
                                           std::tuple{"results", lastResults, &lastYear.results}}) {
        SCOPED_TRACE(table);
        ASSERT_EQ(box->RowCount(), field);
        ASSERT_EQ(rows->size(), static_cast<size_t>(field));
        for (int i = 0; i < field; ++i) {
            const tools::PreviousYearRow& row = (*rows)[static_cast<size_t>(i)];
            EXPECT_EQ(Row(box, i), row.driver + "\t" + row.time);
        }
    }

    // A race node of other lists: a table shows only when its two lists are of one length.
    ASSERT_NE(race->FindChild("PrevYear"), nullptr);
    gGameDatabase.RemoveNode(race->FindChild("PrevYear"));
    NameTreeNode* year = gGameDatabase.Add("PrevYear", "", nullptr, race);
    NameTreeNode* grid = gGameDatabase.Add("Grid", "", nullptr, year);
    NameTreeNode* drivers = gGameDatabase.Add("Drivers", "", nullptr, grid);
    NameTreeNode* times = gGameDatabase.Add("Times", "", nullptr, grid);
    gGameDatabase.Add("Driver", "Ada Lane", nullptr, drivers);
    gGameDatabase.Add("Driver", "Bo Reed", nullptr, drivers);
    gGameDatabase.Add("Time", "1:21.004", nullptr, times);
    gGameDatabase.Add("Time", "1:21.350", nullptr, times);
    // The results' lists differ in length: no rows.
    NameTreeNode* results = gGameDatabase.Add("Results", "", nullptr, year);
    gGameDatabase.Add("Driver", "Ada Lane", nullptr, gGameDatabase.Add("Drivers", "", nullptr, results));
    gGameDatabase.Add("Times", "", nullptr, results);
    ASSERT_NO_FATAL_FAILURE(OpenFacts());
    ASSERT_EQ(lastGrid->RowCount(), 2);
    EXPECT_EQ(Row(lastGrid, 0), "Ada Lane\t1:21.004");
    EXPECT_EQ(Row(lastGrid, 1), "Bo Reed\t1:21.350");
    EXPECT_EQ(lastResults->RowCount(), 0);

    // The session monitor: the session, its clock and the weather in the player's units.
    gSession.sessionType = kSessionPractice1;
    gWeather.airTemperature = 20.0f;
    gPlayerFile.measurementUnits.value = 1;
    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    Frame();
    EXPECT_EQ(Text("MONITOR SESSION"), "PRACTICE 1");
    EXPECT_EQ(Text("MONITOR AIR"), "68 F.");
    EXPECT_EQ(Text("MONITOR AIR HEADING"), "Ambient Temperature:");
    // Its help says what Escape on track does, also where it is no way back (a race under way), within its
    // box.
    EXPECT_EQ(Text("MONITOR HELP"),
              "Escape on track brings you back here; in a race under way it retires you.");
    const Gizmo* help = app_->FindGizmo("MONITOR HELP");
    ASSERT_NE(help, nullptr);
    app_->SetCurrentFont(help->FontName(1));
    int helpWidth = 0;
    app_->MeasureText(Text("MONITOR HELP").c_str(), &helpWidth, nullptr, false);
    EXPECT_GT(helpWidth, 0);
    EXPECT_LE(helpWidth, help->right - help->left);
    gPlayerFile.measurementUnits.value = 0;

    // The host chooses the aids the players may use on a page of its own; each row is one bit.
    ASSERT_EQ(app_->DoPage("MULTIPLAYER_CREATEGAME", GizmoMan::kTransitionNone), 1);
    Frame();
    ClickAt("MP CREATE AIDS", tools::MenuHostAidsButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MP HOST AIDS");
    Frame();
    auto* aidsBox = dynamic_cast<SettingsScrollBox*>(app_->FindGizmo("MP HOST AIDS BOX"));
    ASSERT_NE(aidsBox, nullptr);
    EXPECT_EQ(aidsBox->typeIndex, SettingsScrollBox::kMultiplayerDifficulty);
    EXPECT_EQ(aidsBox->ItemCount(), tools::MenuHostAidRowCount());
    auto* braking = dynamic_cast<RuleSpinBox*>(app_->FindGizmo("MP HOST AIDS Braking Help"));
    ASSERT_NE(braking, nullptr);
    const int32_t aids = gPlayerFile.multiAllowedAids.value;
    braking->Step(true);
    EXPECT_EQ(gPlayerFile.multiAllowedAids.value, aids ^ 256);

    // The joined player reads them, and the game's rules, on two pages of its lobby.
    const int multi = static_cast<int>(GameMode::Multiplayer);
    const int32_t savedMode = gPlayerFile.settingsType.value;
    gPlayerFile.settingsType.Set(multi);
    gPlayerFile.fuelConsumptionMultiplier[multi].Set(3);
    ASSERT_EQ(app_->DoPage("Client Team Select", GizmoMan::kTransitionNone), 1);
    Frame();
    ClickAt("MP CLIENT RULES", tools::MenuClientRulesButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MP CLIENT RULES");
    Frame();
    auto* rulesBox = dynamic_cast<SettingsScrollBox*>(app_->FindGizmo("MP CLIENT RULES BOX"));
    ASSERT_NE(rulesBox, nullptr);
    EXPECT_EQ(rulesBox->ItemCount(), tools::MenuClientSettingRowCount(true));
    auto* fuel = dynamic_cast<MultiplayerSettingText*>(app_->FindGizmo("MP CLIENT RULES Fuel Usage"));
    ASSERT_NE(fuel, nullptr);
    EXPECT_STREQ(fuel->value.Text(), "3x");
    EXPECT_TRUE(app_->FindGizmo(tools::MenuClientSettingRowName(true, 0).c_str())->IsVisible());

    ASSERT_EQ(app_->DoPage("Client Team Select", GizmoMan::kTransitionNone), 1);
    Frame();
    ClickAt("MP CLIENT AIDS", tools::MenuClientAidsButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MP CLIENT AIDS");
    Frame();
    auto* clientAids = dynamic_cast<SettingsScrollBox*>(app_->FindGizmo("MP CLIENT AIDS BOX"));
    ASSERT_NE(clientAids, nullptr);
    EXPECT_EQ(clientAids->ItemCount(), tools::MenuClientSettingRowCount(false));
    auto* clientBraking =
        dynamic_cast<MultiplayerSettingText*>(app_->FindGizmo("MP CLIENT AIDS Braking Help"));
    ASSERT_NE(clientBraking, nullptr);
    EXPECT_STREQ(clientBraking->value.Text(), (aids ^ 256) & 256 ? "Allowed" : "Disallowed");
    gPlayerFile.multiAllowedAids.Set(aids);
    gPlayerFile.fuelConsumptionMultiplier[multi].Set(1);
    gPlayerFile.settingsType.Set(savedMode);
}

// The monitor's current-setup line keeps to its box at the screen's right edge however long the setup's
// folder and name: a line too long loses the folder, then the name's last letters, keeping the mark of a
// changed setup; nothing of it is drawn right of the box.
TEST_F(TextValuePagesTest, TheMonitorsSetupLineKeepsToItsBox) {
    gSetupBrowser.Init();
    const std::string root = gSetupBrowser.GetRootFolder();
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    auto* line = dynamic_cast<TextValueGizmo*>(app_->FindGizmo("MONITOR SETUP"));
    ASSERT_NE(line, nullptr);
    const int boxLeft = line->left;
    const int boxRight = line->right;
    const auto drawn = [&](const std::string& file, bool changed) {
        gAutoLoadList.currentFile.Assign(file.c_str());
        gGarageSetup.dirty = changed ? 1 : 0;
        Frame();
        return ReadBackBuffer();
    };
    const auto width = [&](const std::string& text) {
        app_->SetCurrentFont(line->FontName(1));
        int w = 0;
        app_->MeasureText(text.c_str(), &w, nullptr, false);
        return w;
    };
    const Picture empty = drawn("", false);
    ASSERT_GT(width(Text("MONITOR SETUP")), 0);

    struct Case {
        const char* file;
        bool changed;
        const char* shownName; // the whole name, or "" where only its first letters fit
    };
    const Case cases[] = {
        {"Kestrel\\w1.svm", false, "Kestrel\\w1"},
        {"Kestrel Wet Weather Setups\\wet1.svm", false, "wet1"},
        {"Kestrel Wet Weather Setups\\wet1.svm", true, "wet1*"},
        {"Kestrel\\wet race setup for the long back straight.svm", false, ""},
        {"Kestrel\\wet race setup for the long back straight.svm", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Picture screen = drawn(root + c.file, c.changed);
        const std::string shown = Text("MONITOR SETUP");
        const std::string caption = "CURRENT SETUP: ";
        ASSERT_EQ(shown.rfind(caption, 0), 0u) << shown;
        const std::string name = shown.substr(caption.size());
        if (c.shownName[0] != '\0') {
            EXPECT_EQ(name, c.shownName);
        } else {
            // The name's first letters, as many as the box holds.
            const std::string whole = "wet race setup for the long back straight";
            const std::string mark = c.changed ? "*" : "";
            ASSERT_GT(name.size(), mark.size() + 2) << name;
            ASSERT_EQ(name.substr(name.size() - mark.size()), mark) << name;
            const std::string stem = name.substr(0, name.size() - mark.size());
            EXPECT_EQ(whole.rfind(stem, 0), 0u) << name;
            EXPECT_GT(width(caption + whole.substr(0, stem.size() + 1) + mark), boxRight - boxLeft);
        }
        EXPECT_LE(width(shown), boxRight - boxLeft) << shown;
        EXPECT_EQ(line->left, boxLeft);
        EXPECT_EQ(line->right, boxRight);
        for (int y = line->top; y < line->bottom; ++y) {
            for (int x = boxRight; x < kWidth; ++x) {
                EXPECT_EQ(At(screen, x, y), At(empty, x, y)) << x << ", " << y;
            }
        }
    }
    gAutoLoadList.currentFile.Reset();
    gGarageSetup.dirty = 0;
}

} // namespace
} // namespace guigfx
