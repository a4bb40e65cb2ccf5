// The running order's lap list, the qualifying order's panes and buttons, and the lines of the gear chart and
// the controller-test pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../race/race_fixture.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "gui/chart_pictures.h"
#include "gui/gizmo_man.h"
#include "gui/qual_order.h"
#include "gui/weekend_flow.h"

namespace {

class GridPanesTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        AddCars(kCars);
        gDynMan.vehicleCount = kCars;
        for (int i = 0; i < kCars; ++i) {
            gDynMan.slots[i].SetDriverName(("Driver " + std::to_string(i)).c_str());
        }
        savedSession_ = gSession.sessionType;
        gQualOrder.Clear();
    }
    void TearDown() override {
        gQualOrder.Clear();
        gSession.sessionType = savedSession_;
        gDynMan.vehicleCount = 0;
        RaceControlTest::TearDown();
    }

    static std::vector<std::string> Rows(const SelectBoxGizmo& box) {
        std::vector<std::string> rows;
        for (int i = 0; i < box.RowCount(); ++i) {
            rows.emplace_back(box.GetRowText(i));
        }
        return rows;
    }

    static constexpr int kCars = 4;
    int32_t savedSession_ = 0;
};

// A car with laps shows them instead of the grid: place at each lap's end, lap number, time and the
// difference to its best, the best lap selected; a car without a lap, or an empty slot, keeps the grid.
TEST_F(GridPanesTest, TheLapListShowsOneCarsLapsAndKeepsTheGridForACarWithoutAny) {
    VehicleScoring& scoring = gDynMan.slots[2].scoring;
    scoring.laps = 3;
    scoring.lapTimes = {95.5f, 83.456f, -1.0f};
    scoring.lapPlaces = {4, 3, 3};
    scoring.best[0] = 83.456f;
    gDynMan.slots[2].SetDriverName("Ana Ruiz");

    RaceGridList grid(RaceGridList::kRaceGrid);
    grid.FillGrid(true);
    const std::vector<std::string> order = Rows(grid);
    EXPECT_FALSE(grid.ShowLapList(1)) << "no lap done";
    EXPECT_FALSE(grid.ShowLapList(60)) << "no car";
    EXPECT_EQ(grid.lapListCar, -1);
    EXPECT_EQ(Rows(grid), order);

    ASSERT_TRUE(grid.ShowLapList(2));
    EXPECT_EQ(grid.lapListCar, 2);
    EXPECT_EQ(Rows(grid), (std::vector<std::string>{"4\tAna Ruiz\t\t1\t1:35.500\t+0:12.044",
                                                    "3\tAna Ruiz\t\t2\t1:23.456\t+0:00.000",
                                                    "3\tAna Ruiz\t\t3\t--:--.---\t--:--.---"}));
    EXPECT_EQ(grid.GetSelectedIndex(), 1) << "the best lap";
    grid.FillLapList();
    EXPECT_EQ(grid.GetSelectedIndex(), 1) << "unchanged laps keep the rows";

    RaceGridList mini(RaceGridList::kMiniGrid);
    ASSERT_TRUE(mini.ShowLapList(2));
    EXPECT_EQ(mini.GetRowText(1), std::string("3\tAna Ruiz\t1:23.456"));

    // The car leaves the session: back to the grid.
    gDynMan.slots[2].vehicle.control = kControlNone;
    grid.FillLapList();
    EXPECT_EQ(grid.lapListCar, -1);
}

// The field starts on the left; moves put drivers where they are dropped (past the end: appended), a
// driver who left drops out, and the order becomes the grid only once every car is placed.
TEST_F(GridPanesTest, TheQualifyingOrderIsArrangedAndEnactedOnlyWhenEveryCarIsPlaced) {
    QualOrderPane left(QualOrderPane::kLeftPane);
    QualOrderPane right(QualOrderPane::kRightPane);
    QualOrderButton enact(QualOrderButton::kEnact);
    QualOrderButton way(QualOrderButton::kGotoEnact);
    left.OnPageEnter();
    right.OnPageEnter();
    left.SyncWithData();
    right.SyncWithData();
    EXPECT_EQ(Rows(left), (std::vector<std::string>{"Driver 0", "Driver 1", "Driver 2", "Driver 3"}));
    EXPECT_EQ(right.RowCount(), 0);
    enact.OnSync();
    EXPECT_TRUE(enact.IsDisabled());

    ASSERT_TRUE(gQualOrder.Move(true, 2, false, 0));                   // Driver 2 first
    ASSERT_TRUE(gQualOrder.Move(true, 0, false, QualOrder::kEntries)); // Driver 0 appended
    ASSERT_TRUE(gQualOrder.Move(true, 1, false, 1));                   // Driver 3 between them
    EXPECT_FALSE(gQualOrder.Move(true, 5, false, 0)) << "no such row";
    gDynMan.slots[1].driverName[0] = '\0';
    left.SyncWithData();
    right.SyncWithData();
    EXPECT_EQ(left.RowCount(), 0) << "the driver who left is no longer listed";
    EXPECT_EQ(Rows(right), (std::vector<std::string>{"Driver 2", "Driver 3", "Driver 0"}));
    enact.OnSync();
    EXPECT_FALSE(enact.IsDisabled());
    enact.OnReleased();
    EXPECT_EQ(gDynMan.slots[2].scoring.gridPosition, 1);
    EXPECT_EQ(gDynMan.slots[3].scoring.gridPosition, 2);
    EXPECT_EQ(gDynMan.slots[0].scoring.gridPosition, 3);

    // The way to the page is open in the warm-up only.
    for (const auto& [session, disabled] :
         {std::pair{kSessionWarmup, false}, std::pair{kSessionQualify, true}}) {
        gSession.sessionType = session;
        way.OnSync();
        EXPECT_EQ(way.IsDisabled(), disabled) << session;
    }
}

// A host whose session has been over longer than the profile's timeout moves every machine on by itself;
// before that, and for a joined machine, nothing moves.
TEST_F(GridPanesTest, AHostLeftAloneAdvancesOnceTheSessionIsOverForLongEnough) {
    const WeekendLinks savedLinks = gWeekendLinks;
    const int32_t savedNet = gSession.netMode;
    const int32_t savedTimeout = gPlayerFile.serverSessionEndTimeout.value;
    const double savedTime = gClock.sessionTime;
    const int savedState = gFrontEndState;
    static int requests = 0;
    requests = 0;
    gWeekendLinks.requestNextSession = [] {
        ++requests;
        return true;
    };
    const uint8_t savedRun = gPlayerFile.runPractice2.value;
    gPlayerFile.runPractice2.value = 1; // a session that runs: only the timeout moves it on
    gPlayerFile.serverSessionEndTimeout.Set(30);
    gSession.sessionType = kSessionPractice2;
    gSessionRules.sessionEnd = 600.0f;
    WeekendFlowButton next(WeekendFlowButton::kNextSession);
    struct Case {
        int32_t net;
        double time;
        int requests;
    };
    for (const Case& c : {Case{kNetHost, 620.0, 0}, Case{kNetClient, 700.0, 0}, Case{kNetHost, 631.0, 1}}) {
        requests = 0;
        gSession.netMode = c.net;
        gClock.sessionTime = c.time;
        next.OnSync();
        EXPECT_EQ(requests, c.requests) << "mode " << c.net << " at " << c.time;
    }
    gClock.sessionTime = savedTime;
    gFrontEndState = savedState;
    gPlayerFile.runPractice2.value = savedRun;
    gPlayerFile.serverSessionEndTimeout.Set(savedTimeout);
    gSession.netMode = savedNet;
    gWeekendLinks = savedLinks;
}

// Engine speed over road speed: a rise to the rev limit in first, then per gear a drop to the revolutions
// at the previous gear's speed and a rise again; no gears, no lines.
TEST(ChartPicturesTest, TheGearChartIsASawToothThroughTheGears) {
    EXPECT_TRUE(GearChartLines(0, 200, 100, 100, 12000, {}).empty());
    // Origin (0, 200); 100 km/h at x 100 and 10000 rpm 100 up: the limit of 12000 rpm is at y 80.
    const std::vector<ChartLine> lines = GearChartLines(0, 200, 100, 100, 12000, {50.0, 100.0});
    const std::vector<ChartLine> expected = {
        {0, 200, 50, 80, 0xFF0000},
        {50, 80, 50, 140, 0xFF0000},
        {50, 140, 100, 80, 0xFF0000},
    };
    EXPECT_EQ(lines, expected);
}

// The frame, then a pedal's bar from the bottom up, or the steering's from the centre line to one side.
TEST(ChartPicturesTest, TheInputTestBarsShowTheValue) {
    const auto bars = [](TestInput input, float value) {
        std::vector<ChartLine> lines = InputTestLines(input, value, 40, 30, 10, 10);
        EXPECT_EQ(lines[0], (ChartLine{10, 10, 40, 10, 0x000000})) << "corners in any order";
        lines.erase(lines.begin(), lines.begin() + 4);
        return lines;
    };
    // Full throttle: every row from y 11 (under the top edge) to 29.
    const std::vector<ChartLine> full = bars(TestInput::kThrottle, 1.0f);
    ASSERT_EQ(full.size(), 19u);
    EXPECT_EQ(full.front(), (ChartLine{11, 11, 39, 11, 0xFF0000}));
    EXPECT_EQ(full.back(), (ChartLine{11, 29, 39, 29, 0xFF0000}));
    EXPECT_TRUE(bars(TestInput::kBrake, 0.0f).empty());
    EXPECT_EQ(bars(TestInput::kClutch, 0.5f).size(), 10u);

    const std::vector<ChartLine> centred = bars(TestInput::kSteering, 0.0f);
    ASSERT_EQ(centred.size(), 1u) << "only the centre line";
    EXPECT_EQ(centred[0], (ChartLine{25, 11, 25, 29, 0x0000FF}));
    const std::vector<ChartLine> right = bars(TestInput::kSteering, 1.0f);
    ASSERT_EQ(right.size(), 20u);
    EXPECT_EQ(right[1], (ChartLine{26, 11, 39, 11, 0xFF0000}));
    const std::vector<ChartLine> left = bars(TestInput::kSteering, -0.5f);
    EXPECT_EQ(left[1], (ChartLine{24, 11, 18, 11, 0xFF0000}));
}

} // namespace
