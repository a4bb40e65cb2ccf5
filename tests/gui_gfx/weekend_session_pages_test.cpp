// The session monitor's ways to the gear chart and the qualifying order, read from the demo menus and drawn
// for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/chart_pictures.h"
#include "gui/options.h"
#include "gui/qual_order.h"
#include "gui/session_check_boxes.h"
#include "gui/theme_pictures.h"
#include "gui/weekend_flow.h"
#include "lib/demo_car.h"
#include "lib/menu_content_weekend.h"
#include "lib/team_pictures.h"
#include "menu_fixture.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"

namespace guigfx {
namespace {

class WeekendSessionPagesTest : public DemoScriptTest {
protected:
    void SetUp() override {
        savedSession_ = gSession.sessionType;
        DemoScriptTest::SetUp();
    }
    void TearDown() override {
        app_.reset();
        for (int i = 0; i < kCars; ++i) {
            gDynMan.slots[i].vehicle.control = kControlNone;
            gDynMan.slots[i].SetDriverName("");
            gDynMan.slots[i].scoring.Reset();
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = 0;
        gQualOrder.Clear();
        gSession.sessionType = savedSession_;
        DemoScriptTest::TearDown();
    }

    static constexpr int kCars = 3;
    int32_t savedSession_ = 0;
};

// From the monitor: the gear chart's page shows its ruled paper; back, and in the warm-up the grid order's
// page lists the field to place, and its Enact button gives the order to the grid once all are placed.
TEST_F(WeekendSessionPagesTest, TheMonitorLeadsToTheGearChartAndTheGridOrder) {
    for (int i = 0; i < kCars; ++i) {
        gDynMan.slots[i].SetSlotIndex(i);
        gDynMan.slots[i].vehicle.control = kControlAI;
        gDynMan.slots[i].SetDriverName(("Driver " + std::to_string(i)).c_str());
    }
    gDynMan.BuildVehicleList();
    gDynMan.vehicleCount = kCars;
    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    Gizmo* gears = app_->FindGizmo("MONITOR GEARS");
    ASSERT_NE(gears, nullptr);
    const tools::MenuPoint point = tools::MenuGearChartButton();
    EXPECT_TRUE(gears->HitTest(point.x, point.y));
    app_->SimulateClick("MONITOR GEARS");
    ASSERT_STREQ(app_->GetCurrentPageName(), "GEAR CHART");
    Gizmo* chart = app_->FindGizmo("GEAR CHART PICTURE");
    ASSERT_NE(chart, nullptr);
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadBackBuffer();
    EXPECT_EQ(At(drawn, chart->left + 5, chart->top + 5), 0xE8ECF4u) << "the chart's paper";
    app_->SimulateClick("GEAR CHART BACK");
    ASSERT_STREQ(app_->GetCurrentPageName(), "MONITORPAGE");

    Gizmo* way = app_->FindGizmo("MONITOR QUAL ORDER");
    ASSERT_NE(way, nullptr);
    gSession.sessionType = kSessionWarmup;
    app_->SyncFrame();
    EXPECT_FALSE(way->IsDisabled());
    app_->SimulateClick("MONITOR QUAL ORDER");
    ASSERT_STREQ(app_->GetCurrentPageName(), "QUAL ORDER");
    app_->SyncFrame();
    auto* left = dynamic_cast<QualOrderPane*>(app_->FindGizmo("QUAL ORDER PANE 0"));
    auto* right = dynamic_cast<QualOrderPane*>(app_->FindGizmo("QUAL ORDER PANE 1"));
    Gizmo* enact = app_->FindGizmo("QUAL ORDER ENACT");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(enact, nullptr);
    ASSERT_EQ(left->RowCount(), kCars);
    EXPECT_STREQ(left->GetRowText(0), "Driver 0");
    EXPECT_TRUE(enact->IsDisabled());
    for (int i = 0; i < kCars; ++i) {
        ASSERT_TRUE(gQualOrder.Move(true, kCars - 1 - i, false, QualOrder::kEntries));
    }
    app_->SyncFrame();
    EXPECT_EQ(right->RowCount(), kCars);
    EXPECT_FALSE(enact->IsDisabled());
    app_->SimulateClick("QUAL ORDER ENACT");
    EXPECT_EQ(gDynMan.slots[kCars - 1].scoring.gridPosition, 1);
    EXPECT_EQ(gDynMan.slots[0].scoring.gridPosition, kCars);
}

// The circuit page's Sessions button leads to a box per session of a race weekend: each shows and flips the
// profile's flag of its session, drawn ticked or empty; in a game mode without sessions to choose the boxes
// show nothing and change nothing. Back leads to the circuit page, whose Start leaves the track facts off.
TEST_F(WeekendSessionPagesTest, TheSessionsPageChoosesTheSessionsARaceWeekendRuns) {
    BoolEntry* flags[6] = {&gPlayerFile.runPractice1, &gPlayerFile.runPractice2, &gPlayerFile.runPractice3,
                           &gPlayerFile.runPractice4, &gPlayerFile.runQualify,   &gPlayerFile.runWarmup};
    uint8_t saved[6];
    for (int i = 0; i < 6; ++i) {
        saved[i] = flags[i]->value;
        flags[i]->Set(1);
    }
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const int savedState = gFrontEndState;
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::Race));

    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    Gizmo* entry = app_->FindGizmo("SELECTCIRCUITPAGE SESSIONS");
    ASSERT_NE(entry, nullptr);
    const tools::MenuPoint at = tools::MenuSessionsEntry();
    EXPECT_TRUE(entry->HitTest(at.x, at.y));
    app_->SimulateClick("SELECTCIRCUITPAGE SESSIONS");
    ASSERT_STREQ(app_->GetCurrentPageName(), tools::kSessionPage);
    SessionCheckBox* boxes[6] = {};
    for (int i = 0; i < 6; ++i) {
        boxes[i] =
            dynamic_cast<SessionCheckBox*>(app_->FindGizmo(("SESSION " + std::to_string(i + 1)).c_str()));
        ASSERT_NE(boxes[i], nullptr) << i;
        const tools::MenuPoint row = tools::MenuSessionRow(i + 1);
        EXPECT_TRUE(boxes[i]->HitTest(row.x, row.y)) << i;
        EXPECT_STREQ(boxes[i]->ShownText(), "Yes") << i;
        EXPECT_TRUE(boxes[i]->IsChecked()) << i;
    }
    auto tickColour = [&](const Gizmo& box) {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return At(ReadBackBuffer(), box.left + 17, box.top + 13);
    };
    EXPECT_EQ(tickColour(*boxes[4]), 0xFFD040u) << "the qualifying's box is ticked";

    app_->SimulateClick("SESSION 5");
    EXPECT_EQ(gPlayerFile.runQualify.value, 0);
    EXPECT_STREQ(boxes[4]->ShownText(), "No");
    EXPECT_FALSE(boxes[4]->IsChecked());
    EXPECT_EQ(tickColour(*boxes[4]), 0x101A2Cu) << "an empty box";
    EXPECT_EQ(gPlayerFile.runWarmup.value, 1) << "the other sessions are left as they were";
    app_->SimulateClick("SESSION 5");
    EXPECT_EQ(gPlayerFile.runQualify.value, 1);

    // A test day has no sessions to choose.
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::TestDay));
    ASSERT_EQ(app_->DoPage(tools::kSessionPage, GizmoMan::kTransitionNone), 1);
    EXPECT_STREQ(boxes[4]->ShownText(), "");
    EXPECT_EQ(boxes[4]->value, CheckBoxGizmo::kThird);
    app_->SimulateClick("SESSION 5");
    EXPECT_EQ(gPlayerFile.runQualify.value, 1);

    app_->SimulateClick((std::string(tools::kSessionPage) + " BACK").c_str());
    ASSERT_STREQ(app_->GetCurrentPageName(), "SELECTCIRCUITPAGE");
    gPlayerFile.displayTrackStats.Set(1);
    app_->SimulateClick("START");
    EXPECT_EQ(gPlayerFile.displayTrackStats.value, 0);
    EXPECT_EQ(gFrontEndState, Options::kFrontEndSession);

    gFrontEndState = savedState;
    gPlayerFile.settingsType.Set(savedMode);
    for (int i = 0; i < 6; ++i) {
        flags[i]->Set(saved[i]);
    }
}

// A pedal's picture drawn for real with the demo's upright set: the black frame round its points and, at full
// throttle, the red bar up to the row under the top edge.
TEST_F(WeekendSessionPagesTest, TheThrottlePictureDrawsItsFrameAndBar) {
    std::unique_ptr<Gizmo> made(app_->CreateGizmo("APP_Picture_TestThrottle"));
    auto* throttle = dynamic_cast<InputTestPicture*>(made.get());
    ASSERT_NE(throttle, nullptr);
    throttle->manager = app_.get();
    throttle->attributeSet = app_->attributeSets.Find("INPUTTESTTALL");
    ASSERT_NE(throttle->attributeSet, nullptr);
    throttle->left = 100;
    throttle->top = 100;
    throttle->right = 140;
    throttle->bottom = 220;
    // This frame's reading is taken: the picture shows it without asking the controls.
    InputTestPicture::reading.frame = gClock.frameCount;
    InputTestPicture::reading.runTime = gClock.runTime;
    InputTestPicture::reading.throttle = 1.0f;
    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    int top = 0;
    int bottom = 0;
    int leftEdge = 0;
    int rightEdge = 0;
    throttle->DrawContents(top, bottom, leftEdge, rightEdge);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    EXPECT_EQ(At(drawn, 100, 150), 0x000000u) << "the left edge";
    EXPECT_EQ(At(drawn, 120, 100), 0x000000u) << "the top edge";
    EXPECT_EQ(At(drawn, 120, 101), 0xFF0000u) << "the bar's top row";
    EXPECT_EQ(At(drawn, 120, 218), 0xFF0000u) << "the bar's foot";
    InputTestPicture::reading = {};
}

// The results page after a race: a retired car's row, greyed in the list's wider outlined font, names its
// reason in the gap column. Every reason word is drawn whole within that column, as wide as the word
// measures, not cut short at the time column.
TEST_F(WeekendSessionPagesTest, TheResultsShowEveryRetirementReasonWholeInItsColumn) {
    const int32_t savedLimit = gSessionRules.lapLimit;
    gSession.sessionType = kSessionRace;
    gSessionRules.lapLimit = 3;
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        car.SetSlotIndex(i);
        car.vehicle.control = kControlAI;
        car.SetDriverName(("Driver " + std::to_string(i)).c_str());
        car.scoring.place = i + 1;
        car.scoring.laps = i == 0 ? 3 : 1;
        car.scoring.status = i == 0 ? VehicleScoring::kStatusFinished : VehicleScoring::kStatusRetired;
        car.scoring.finishTime = i == 0 ? 300.0f : 0.0f;
    }
    gDynMan.BuildVehicleList();
    gDynMan.vehicleCount = kCars;
    ASSERT_EQ(app_->DoPage("POST RACE MONITOR", GizmoMan::kTransitionNone), 1);
    auto* grid = dynamic_cast<RaceGridList*>(app_->FindGizmo("POST RACE GRID"));
    ASSERT_NE(grid, nullptr);
    std::istringstream tabs(grid->caption2.Text());
    std::vector<int> stops;
    for (int stop = 0; tabs >> stop;) {
        stops.push_back(stop);
    }
    ASSERT_EQ(stops.size(), 6u) << "place, driver, team, laps, gap and time";
    const char* font = RaceGridList::kRowFonts[DynMan::kGapStatusWord];
    ASSERT_EQ(app_->HasFont(font) ? 0 : app_->LoadFont(font), 0);
    constexpr uint32_t kGlyphGrey = 0xA0A4AC;
    for (int reason = 1; reason <= 9; ++reason) {
        const char* word = GetRetirementReasonName(reason);
        SCOPED_TRACE(word);
        for (int i = 1; i < kCars; ++i) {
            gDynMan.slots[i].scoring.retirementReason = reason;
        }
        app_->SyncFrame();
        ASSERT_EQ(grid->RowCount(), kCars);
        app_->SetFullRedraw(true);
        ASSERT_EQ(app_->Draw(false), 0);
        const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
        app_->SetCurrentFont(font);
        int width = 0;
        int height = 0;
        app_->MeasureText(word, &width, &height, false);
        ASSERT_GT(width, 0);
        for (int i = 1; i < kCars; ++i) {
            const SelectBoxRow* row = grid->Row(i);
            ASSERT_NE(row, nullptr);
            ASSERT_STREQ(grid->GetRowVariable(i), font);
            // The grey of the glyphs themselves between the column's edges.
            int first = -1;
            int last = -1;
            for (int y = row->top; y < row->bottom; ++y) {
                for (int x = row->left + stops[4]; x < row->left + stops[5]; ++x) {
                    if (Near(At(drawn, x, y), kGlyphGrey, 8)) {
                        first = first < 0 ? x : std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            ASSERT_GE(first, 0) << "row " << i << ": no reason drawn";
            // The word's ink spans its measured width but for the outline and the spacing after it.
            EXPECT_GE(last - first + 1, width - 4) << "row " << i << ": the word is cut";
        }
    }
    gSessionRules.lapLimit = savedLimit;
}

// Every list of the running order heads its columns above the rows, each heading at its column's start,
// in the heading font: before the race a car's best lap and its gap to the fastest, in the race the gap
// and the average speed in the profile's units.
TEST_F(WeekendSessionPagesTest, TheRunningOrderListsHeadTheirColumnsForTheSession) {
    const auto savedUnits = gPlayerFile.speedUnits.value;
    gPlayerFile.speedUnits.value = 1;
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        car.SetSlotIndex(i);
        car.vehicle.control = kControlAI;
        car.SetDriverName(("Driver " + std::to_string(i)).c_str());
        car.scoring.place = i + 1;
    }
    gDynMan.BuildVehicleList();
    gDynMan.vehicleCount = kCars;
    const struct {
        int32_t session;
        const char* gap;
        const char* time;
    } sessions[] = {{kSessionPractice1, "Best", "Gap"},
                    {kSessionQualify, "Best", "Gap"},
                    {kSessionWarmup, "Best", "Gap"},
                    {kSessionRace, "Gap", "Avg kph"}};
    const struct {
        const char* page;
        const char* list;
    } lists[] = {{"MONITORPAGE", "RACE GRID"},
                 {"POST RACE MONITOR", "POST RACE GRID"},
                 {"MPHOSTGRID", "MPHOSTGRID GRID"},
                 {"MPCLIENTGRID", "MPCLIENTGRID GRID"}};
    constexpr uint32_t kHeadingYellow = 0xFFD040;
    for (const auto& list : lists) {
        ASSERT_EQ(app_->DoPage(list.page, GizmoMan::kTransitionNone), 1) << list.page;
        auto* grid = dynamic_cast<RaceGridList*>(app_->FindGizmo(list.list));
        ASSERT_NE(grid, nullptr) << list.list;
        std::istringstream tabs(grid->caption2.Text());
        std::vector<int> stops;
        for (int stop = 0; tabs >> stop;) {
            stops.push_back(stop);
        }
        ASSERT_EQ(stops.size(), 6u);
        const char* font = grid->FontName(3);
        ASSERT_NE(font, nullptr);
        for (const auto& session : sessions) {
            SCOPED_TRACE(std::string(list.list) + ", session " + std::to_string(session.session));
            gSession.sessionType = session.session;
            app_->SyncFrame();
            ASSERT_EQ(grid->RowCount(), kCars);
            app_->SetFullRedraw(true);
            ASSERT_EQ(app_->Draw(false), 0);
            const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
            const SelectBoxRow* first = grid->Row(0);
            ASSERT_NE(first, nullptr);
            const char* headings[6] = {"Pos", "Driver", "Team", "Laps", session.gap, session.time};
            for (int j = 0; j < 6; ++j) {
                SCOPED_TRACE(headings[j]);
                app_->SetCurrentFont(font);
                int width = 0;
                int height = 0;
                app_->MeasureText(headings[j], &width, &height, false);
                // The heading's ink: in the band above the first row, within its column.
                const int columnLeft = first->left + stops[static_cast<size_t>(j)];
                const int columnRight =
                    j < 5 ? first->left + stops[static_cast<size_t>(j) + 1] : first->right;
                int inkLeft = -1;
                int inkRight = -1;
                for (int y = grid->top; y < grid->bottom; ++y) {
                    for (int x = columnLeft; x < columnRight; ++x) {
                        if (Near(At(drawn, x, y), kHeadingYellow, 8)) {
                            EXPECT_LT(y, first->top) << "heading ink among the rows at " << x << "," << y;
                            inkLeft = inkLeft < 0 ? x : std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                    }
                }
                ASSERT_GE(inkLeft, 0) << "no heading drawn";
                EXPECT_LE(inkLeft, columnLeft + 2) << "the heading starts at its column";
                EXPECT_NEAR(inkRight - inkLeft + 1, width, 3) << "the heading is that word";
            }
        }
    }
    gPlayerFile.speedUnits.value = savedUnits;
}

// On the results page a retired car's row is greyed in the wider outlined font: every driver and team of the
// demo's field is drawn whole in its column and ends clear of the next column's start, and the list stays on
// the screen.
TEST_F(WeekendSessionPagesTest, TheResultsShowEveryRetiredDriverAndTeamClearOfTheNextColumn) {
    const int32_t savedLimit = gSessionRules.lapLimit;
    gSession.sessionType = kSessionRace;
    gSessionRules.lapLimit = 3;
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        car.SetSlotIndex(i);
        car.vehicle.control = kControlAI;
        car.scoring.place = i + 1;
        car.scoring.laps = i == 0 ? 3 : 1;
        car.scoring.status = i == 0 ? VehicleScoring::kStatusFinished : VehicleScoring::kStatusRetired;
        car.scoring.finishTime = i == 0 ? 300.0f : 0.0f;
        car.scoring.retirementReason = 1;
    }
    gDynMan.slots[0].SetDriverName("Leader");
    gDynMan.BuildVehicleList();
    gDynMan.vehicleCount = kCars;
    ASSERT_EQ(app_->DoPage("POST RACE MONITOR", GizmoMan::kTransitionNone), 1);
    auto* grid = dynamic_cast<RaceGridList*>(app_->FindGizmo("POST RACE GRID"));
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->left, 0);
    EXPECT_LE(grid->right, GizmoMan::kScreenWidth);
    std::istringstream tabs(grid->caption2.Text());
    std::vector<int> stops;
    for (int stop = 0; tabs >> stop;) {
        stops.push_back(stop);
    }
    ASSERT_EQ(stops.size(), 6u);
    const char* font = RaceGridList::kRowFonts[DynMan::kGapStatusWord];
    ASSERT_EQ(app_->HasFont(font) ? 0 : app_->LoadFont(font), 0);
    constexpr uint32_t kGlyphGrey = 0xA0A4AC;
    // Between a column's last glyph and the next column's start: more than a blank between two words, so
    // that the two columns do not read as one text.
    constexpr int kClearance = 8;
    const auto& cars = tools::DemoCarEntries();
    const auto& teams = tools::DemoTeams();
    for (const auto& entry : cars) {
        const char* texts[2] = {entry.driver, teams[static_cast<size_t>(entry.team)].name};
        SCOPED_TRACE(std::string(texts[0]) + ", " + texts[1]);
        for (int i = 1; i < kCars; ++i) {
            gDynMan.slots[i].SetDriverName(texts[0]);
            std::snprintf(gDynMan.slots[i].teamName, sizeof gDynMan.slots[i].teamName, "%s", texts[1]);
        }
        app_->SyncFrame();
        ASSERT_EQ(grid->RowCount(), kCars);
        app_->SetFullRedraw(true);
        ASSERT_EQ(app_->Draw(false), 0);
        const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
        const SelectBoxRow* row = grid->Row(1);
        ASSERT_NE(row, nullptr);
        ASSERT_STREQ(grid->GetRowVariable(1), font);
        app_->SetCurrentFont(font);
        for (int column = 1; column <= 2; ++column) {
            int width = 0;
            int height = 0;
            app_->MeasureText(texts[column - 1], &width, &height, false);
            // The column's glyphs from its start up to the next column's glyphs.
            const int start = row->left + stops[static_cast<size_t>(column)];
            const int next = row->left + stops[static_cast<size_t>(column) + 1];
            int first = -1;
            int last = -1;
            for (int y = row->top; y < row->bottom; ++y) {
                for (int x = start; x < next; ++x) {
                    if (Near(At(drawn, x, y), kGlyphGrey, 8)) {
                        first = first < 0 ? x : std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            ASSERT_GE(first, 0) << "column " << column << ": nothing drawn";
            EXPECT_GE(last - first + 1, width - 4) << "column " << column << ": cut short";
            EXPECT_LT(last, next - kClearance) << "column " << column << ": runs into the next";
        }
    }
    for (int i = 0; i < kCars; ++i) {
        gDynMan.slots[i].teamName[0] = '\0';
    }
    gSessionRules.lapLimit = savedLimit;
}

// The demo catalogue read from the demo folder, as the game reads it: the new season's page shows the
// season's card and the profile's team's card, which follows the profile's car.
class ThemePicturesPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        demo_.emplace();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        savedDriver_ = gPlayerFile.driverName.value.Text();
        ASSERT_GE(gVehicleList.Scan(), 20);
        app_ = std::make_unique<AppGizmoMan>();
        ASSERT_NO_FATAL_FAILURE(ReadDemoScript(*app_));
        app_->RefreshAll();
    }
    void TearDown() override {
        app_.reset();
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
        gPlayerFile.driverName.Set(savedDriver_.c_str());
        demo_.reset();
        GuiDrawTest::TearDown();
    }

    // The colour drawn at a point of a gizmo after a full redraw.
    uint32_t DrawnAt(const Gizmo& gizmo, int dx, int dy) {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return At(ReadBackBuffer(), gizmo.left + dx, gizmo.top + dy);
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<DemoFolderScope> demo_;
    std::string savedVehicle_;
    std::string savedDriver_;
};

TEST_F(ThemePicturesPageTest, TheNewSeasonPageShowsTheSeasonsAndTheProfilesTeamsCards) {
    const auto& teams = tools::DemoTeams();
    const auto& cars = tools::DemoCarEntries();
    ASSERT_GE(cars.size(), 3u);
    const auto chooseCar = [](const tools::DemoCarEntry& car) {
        for (int i = 0; i < gVehicleList.Count(); ++i) {
            const VehicleEntry* entry = gVehicleList.Entry(i);
            if (std::string(entry->driver) == car.driver) {
                gPlayerFile.vehicleFile.Set(entry->vehicleFile.Text());
                gPlayerFile.driverName.Set(entry->driver);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(chooseCar(cars[0]));
    ASSERT_EQ(app_->DoPage("CH NEW SEASON", GizmoMan::kTransitionNone), 1);
    Gizmo* season = app_->FindGizmo("NEW SEASON GAME");
    Gizmo* team = app_->FindGizmo("NEW SEASON TEAM");
    ASSERT_NE(season, nullptr);
    ASSERT_NE(team, nullptr);
    app_->SyncFrame();
    EXPECT_EQ(DrawnAt(*season, 2, 2), tools::DemoCarColors::kBody) << "the season's card";
    EXPECT_EQ(DrawnAt(*team, 2, 2), teams[static_cast<size_t>(cars[0].team)].base) << cars[0].driver;

    // Another team's driver: the card follows on the next frame.
    const tools::DemoCarEntry* other = nullptr;
    for (const tools::DemoCarEntry& car : cars) {
        if (teams[static_cast<size_t>(car.team)].base != teams[static_cast<size_t>(cars[0].team)].base) {
            other = &car;
            break;
        }
    }
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(chooseCar(*other));
    app_->SyncFrame();
    EXPECT_EQ(DrawnAt(*team, 2, 2), teams[static_cast<size_t>(other->team)].base) << other->driver;
}

// The circuit page plays the theme movie of the team chosen in its list: the name is built from the team's
// folder and manufacturer, the movie opens, and its pictures (a team's colours) are drawn in its box; the
// player's record at the circuit shows beside it.
TEST_F(ThemePicturesPageTest, TheCircuitPagePlaysTheChosenTeamsThemeMovie) {
    const auto& cars = tools::DemoCarEntries();
    ASSERT_FALSE(cars.empty());
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (std::string(entry->driver) == cars[0].driver) {
            gPlayerFile.vehicleFile.Set(entry->vehicleFile.Text());
            gPlayerFile.driverName.Set(entry->driver);
        }
    }
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    auto* movie = dynamic_cast<ThemeMovie*>(app_->FindGizmo("TEAM MOVIE"));
    ASSERT_NE(movie, nullptr);
    const std::string name = movie->caption1.Text();
    EXPECT_TRUE(name.ends_with(std::string("Demo") + tools::kTeamThemeMovieCaption)) << name;
    EXPECT_EQ(movie->openResult, 0) << name;
    ASSERT_NE(movie->video, nullptr) << name;
    const uint32_t drawn = DrawnAt(*movie, tools::kThemeMovieWidth / 2, tools::kThemeMovieHeight / 2);
    bool teamColour = false;
    for (const tools::DemoTeam& team : tools::DemoTeams()) {
        teamColour = teamColour || Near(drawn, team.base & 0xFFFFFF, 12);
    }
    EXPECT_TRUE(teamColour) << std::hex << drawn;

    // Beside it the player's record at the chosen circuit: none yet.
    auto* record = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo("TRACK RECORD"));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->RowCount(), 3);
    EXPECT_STREQ(record->GetRowText(1), "Experience (Laps):\t-");
    EXPECT_STREQ(record->GetRowText(2), "Best Lap:\t-");
}

} // namespace
} // namespace guigfx
