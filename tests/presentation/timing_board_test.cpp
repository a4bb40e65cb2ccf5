/*
 * Checks the text a timing board shows for the viewed car and the gap calculation between two
 * cars. The tests write lap counts, line times and positions straight into the car slots, set the
 * clock, session rules and player options, then ask for one line's label or value as a string. The
 * board reads all of this from globals at the moment of the call, so changing one field and asking
 * again shows that field's effect. Fuel range and planned stops come through optional function
 * links.
 */
#include <gtest/gtest.h>

#include <string>

#include "../race/race_fixture.h"
#include "presentation/timing_board.h"
#include "track/session_rules.h"

namespace {

std::string LabelOf(int32_t line) {
    char text[64];
    TimingBoard::Label(line, text, sizeof text);
    return text;
}

std::string ValueOf(int32_t line) {
    char text[64];
    TimingBoard::Value(line, text, sizeof text);
    return text;
}

// Three cars are added on top of the race fixture, with comparison, units and links at their
// defaults. TearDown() puts these back before the base class undoes its own part.
class TimingBoardTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedComparison_ = gPlayerFile.timesComparison.value;
        savedUnits_ = gPlayerFile.measurementUnits.value;
        gPlayerFile.timesComparison.value = 0;
        gPlayerFile.measurementUnits.value = 0;
        savedLinks_ = TimingBoard::links;
        TimingBoard::links = TimingBoardLinks();
        AddCars(3);
        for (int i = 0; i < 3; ++i) {
            VehicleSlot& car = gDynMan.slots[i];
            car.scoring.AllocLaps();
            // The names end in a lower-case letter, so a line that shows upper case can be told
            // from one that shows the name as stored.
            std::snprintf(car.driverName, sizeof car.driverName, "Driver %c", 'a' + i);
        }
    }
    void TearDown() override {
        gPlayerFile.timesComparison.value = savedComparison_;
        gPlayerFile.measurementUnits.value = savedUnits_;
        TimingBoard::links = savedLinks_;
        RaceControlTest::TearDown();
    }
    int32_t savedComparison_ = 0;
    int32_t savedUnits_ = 0;
    TimingBoardLinks savedLinks_;
};

TEST(TimingBoardTimes, MinutesAndSecondsAreSplitAndFormattedBehindTheirSign) {
    struct Case {
        float seconds;
        char sign;
        const char* text;
    };
    // 59.9995 s rounds up at three decimals and has to carry into the minute, not read 60.000. The
    // sign is the caller's and the value prints without its own. Minutes run past 60, as 3725.5 =
    // 62 x 60 + 5.5, and a '\0' sign prints nothing.
    for (const Case& c : {Case{83.456f, ' ', " 01:23.456"}, Case{59.9995f, '+', "+01:00.000"},
                          Case{-4.25f, '-', "-00:04.250"}, Case{3725.5f, '\0', "62:05.500"}}) {
        char text[32];
        TimingBoard::FormatTime(c.sign, c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
    int32_t minutes = 0;
    float rest = 0.0f;
    TimingBoard::SplitMinutes(125.5f, &minutes, &rest);
    EXPECT_EQ(minutes, 2);
    EXPECT_FLOAT_EQ(rest, 5.5f);
}

TEST_F(TimingBoardTest, CurrentShowsThePreviousLapFor15SecondsThenTheRunningLap) {
    VehicleScoring& s = gDynMan.slots[0].scoring;
    gSession.sessionType = kSessionPractice1;
    s.laps = 1;
    // Index 0 is the finish line, so this is the whole last lap, 1:21.25. At 110 s the new lap is
    // 10 s old and the old time still shows; at 115.5 s it is past 15 s and the running time takes
    // over.
    s.lineTimes[0] = 81.25f;
    s.lapStart = 100.0f;
    s.timingState = VehicleScoring::kTimingLap;
    gClock.sessionTime = 110.0;
    EXPECT_EQ(LabelOf(TimingBoard::kCurrent), "CURRENT:");
    EXPECT_EQ(ValueOf(TimingBoard::kCurrent), " 01:21.250");
    gClock.sessionTime = 115.5;
    EXPECT_EQ(ValueOf(TimingBoard::kCurrent), " 00:15.500");
    // Not timing and not holding a lap: not available.
    s.timingState = VehicleScoring::kTimingOff;
    EXPECT_EQ(ValueOf(TimingBoard::kCurrent), TimingBoard::kNoTime);
}

TEST_F(TimingBoardTest, SplitSectorAndBestLinesCompareWithTheChosenCar) {
    VehicleScoring& s = gDynMan.slots[0].scoring;
    s.timingState = VehicleScoring::kTimingLap;
    s.currentSector = 1;
    s.lineTimes[1] = 30.5f;
    s.best[1] = 30.0f;
    s.best[2] = 61.0f;
    s.best[0] = 90.0f;
    EXPECT_EQ(ValueOf(TimingBoard::kSplit), "+00:00.500");
    EXPECT_EQ(LabelOf(TimingBoard::kNextSector), "SECTOR 2:");
    EXPECT_EQ(ValueOf(TimingBoard::kNextSector), " 01:01.000");
    EXPECT_EQ(ValueOf(TimingBoard::kBestLap), " 01:30.000");
    EXPECT_EQ(ValueOf(TimingBoard::kComparisonName), "DRIVER A");

    // Bit 0 compares the best times with the car running first; bit 1 the split.
    VehicleSlot& leader = gDynMan.slots[2];
    gSteward.runningOrder[0] = 2;
    leader.scoring.best[0] = 88.0f;
    leader.scoring.best[1] = 31.5f;
    // 3 sets both bits. The leader in slot 2 now supplies the best times, so the split becomes
    // 30.5 - 31.5 = -1.0.
    gPlayerFile.timesComparison.value = 3;
    EXPECT_EQ(ValueOf(TimingBoard::kBestLap), " 01:28.000");
    EXPECT_EQ(ValueOf(TimingBoard::kSplit), "-00:01.000");
    EXPECT_EQ(ValueOf(TimingBoard::kComparisonName), "DRIVER C");
    EXPECT_EQ(ValueOf(TimingBoard::kBestSector), TimingBoard::kNoTime) << "the leader has no sector 2 time";

    // The finish line is next after sector 2.
    s.currentSector = 2;
    EXPECT_EQ(LabelOf(TimingBoard::kNextSector), "SECTOR 3:");
}

TEST_F(TimingBoardTest, LapPositionFuelPitAndTimeLeftValues) {
    VehicleSlot& car = gDynMan.slots[0];
    car.scoring.laps = 4;
    // The lap shown is the one being driven, laps + 1, held at the limit. INT32_MAX stands for no
    // limit and shows as dashes.
    gSessionRules.lapLimit = 5;
    EXPECT_EQ(ValueOf(TimingBoard::kLap), " 5/5");
    car.scoring.laps = 5;
    EXPECT_EQ(ValueOf(TimingBoard::kLap), " 5/5") << "capped at the limit";
    gSessionRules.lapLimit = INT32_MAX;
    EXPECT_EQ(ValueOf(TimingBoard::kLap), " 6/--");

    car.vehicle.fuel = 40.4f;
    EXPECT_EQ(ValueOf(TimingBoard::kFuel), " 40/-");
    // 40.4 x 0.2 = 8.08, shown as 8 laps. With the other unit the amount reads 10.7 US gallons,
    // but the laps stay at 8 because they are worked out from the litres.
    TimingBoard::links.lapsPerLitre = [](const VehicleSlot&) { return 0.2f; };
    EXPECT_EQ(ValueOf(TimingBoard::kFuel), " 40/8");
    gPlayerFile.measurementUnits.value = 1;
    EXPECT_EQ(ValueOf(TimingBoard::kFuel), " 10.7/8");

    EXPECT_EQ(ValueOf(TimingBoard::kPit), "-");
    TimingBoard::links.nextPlannedStopLap = [](const VehicleSlot&) { return 12; };
    EXPECT_EQ(ValueOf(TimingBoard::kPit), "12");

    // A test day shows no time left: the game mode is a race weekend's, whatever an earlier suite left.
    const int32_t savedMode = gPlayerFile.settingsType.value;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gSession.sessionType = kSessionQualify;
    gSessionRules.phaseStart = 0.0f;
    gSessionRules.sessionEnd = 600.0f;
    gClock.sessionTime = 480.0;
    EXPECT_EQ(ValueOf(TimingBoard::kTimeLeft), " 02:00.000");
    gSession.sessionType = kSessionRace;
    EXPECT_EQ(ValueOf(TimingBoard::kTimeLeft), TimingBoard::kNoTime) << "no time left shown in a race";
    // The fixture does not restore the game mode, so the test does it here.
    gPlayerFile.settingsType.value = savedMode;
}

TEST_F(TimingBoardTest, GapsAreTimedAtTheLineTheCarBehindCrossedLastOrCountedInLaps) {
    VehicleSlot& a = gDynMan.slots[1];
    VehicleSlot& b = gDynMan.slots[2];
    struct Case {
        const char* what;
        int32_t lapsA, sectorA;
        float startA, distanceA;
        int32_t lapsB, sectorB;
        float startB, distanceB;
        int result;
        float seconds;
        int32_t laps;
    };
    const Case cases[] = {
        {"same lap, same last line", 3, 1, 200.0f, 900.0f, 3, 1, 202.0f, 800.0f, 0, 3.0f, 0},
        {"same lap, a one line further", 3, 2, 200.0f, 1900.0f, 3, 1, 203.0f, 1200.0f, 0, 4.0f, 0},
        {"b further along: not comparable", 3, 1, 200.0f, 900.0f, 3, 1, 202.0f, 950.0f, 1, 0.0f, 0},
        {"b a lap down and behind", 5, 1, 300.0f, 900.0f, 4, 1, 210.0f, 800.0f, 0, 0.0f, 1},
        {"b three laps down, past a's point", 6, 1, 300.0f, 900.0f, 3, 1, 210.0f, 1000.0f, 0, 0.0f, 2},
        {"b ahead on laps", 2, 1, 300.0f, 900.0f, 3, 1, 210.0f, 100.0f, 1, 0.0f, 0},
    };
    for (const Case& c : cases) {
        a.scoring.laps = c.lapsA;
        a.scoring.currentSector = c.sectorA;
        a.scoring.lapStart = c.startA;
        a.scoring.lapDistance = c.distanceA;
        a.scoring.lineTimes[1] = 20.0f;
        a.scoring.lineTimes[2] = 50.0f;
        b.scoring.laps = c.lapsB;
        b.scoring.currentSector = c.sectorB;
        b.scoring.lapStart = c.startB;
        b.scoring.lapDistance = c.distanceB;
        b.scoring.lineTimes[1] = 21.0f;
        // -1 is no valid result, so a 0 afterwards shows that ComputeGap() wrote it.
        float seconds = -1.0f;
        int32_t laps = -1;
        EXPECT_EQ(TimingBoard::ComputeGap(a, b, &seconds, &laps), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_FLOAT_EQ(seconds, c.seconds) << c.what;
            EXPECT_EQ(laps, c.laps) << c.what;
        }
    }

    // One lap apart just after a's finish line: a's splits are still those of the lap b is in.
    a.scoring.laps = 4;
    a.scoring.currentSector = 0;
    a.scoring.lapStart = 290.0f;
    a.scoring.lineTimes[0] = 90.0f; // a's last lap began at 200 and crossed line 1 at 220
    a.scoring.lapDistance = 10.0f;
    b.scoring.laps = 3;
    b.scoring.currentSector = 1;
    b.scoring.lapStart = 202.0f;
    b.scoring.lineTimes[1] = 21.0f; // b crossed line 1 at 223
    b.scoring.lapDistance = 800.0f;
    float seconds = 0.0f;
    int32_t laps = -1;
    ASSERT_EQ(TimingBoard::ComputeGap(a, b, &seconds, &laps), 0);
    EXPECT_FLOAT_EQ(seconds, 3.0f);
    EXPECT_EQ(laps, 0);
}

TEST_F(TimingBoardTest, TheNeighboursLinesNameTheCarsAndShowTheirGaps) {
    VehicleSlot& me = gDynMan.slots[1];
    VehicleSlot& ahead = gDynMan.slots[0];
    VehicleSlot& behind = gDynMan.slots[2];
    gDynMan.viewed = &me;
    me.scoring.carAhead = 0;
    me.scoring.carBehind = 2;
    for (VehicleSlot* car : {&ahead, &me, &behind}) {
        car->scoring.laps = 2;
        car->scoring.currentSector = 1;
        car->scoring.lineTimes[1] = 30.0f;
    }
    ahead.scoring.lapStart = 100.0f;
    ahead.scoring.lapDistance = 900.0f;
    me.scoring.lapStart = 101.5f;
    me.scoring.lapDistance = 850.0f;
    behind.scoring.lapStart = 104.0f;
    behind.scoring.lapDistance = 700.0f;
    EXPECT_EQ(LabelOf(TimingBoard::kCarAhead), "DRIVER A:");
    EXPECT_EQ(ValueOf(TimingBoard::kCarAhead), "-00:01.500");
    EXPECT_EQ(LabelOf(TimingBoard::kCarBehind), "Driver c:") << "the car behind keeps its name as stored";
    EXPECT_EQ(ValueOf(TimingBoard::kCarBehind), "+00:02.500");
    // The car behind is now a full lap down and also further back on the track, so the gap is
    // shown in laps instead of seconds.
    behind.scoring.laps = 1;
    EXPECT_EQ(ValueOf(TimingBoard::kCarBehind), " +1 LAP");
    behind.scoring.status = VehicleScoring::kStatusRetired;
    EXPECT_EQ(ValueOf(TimingBoard::kCarBehind), TimingBoard::kNoName);
    me.scoring.carAhead = VehicleScoring::kNoCar;
    EXPECT_EQ(LabelOf(TimingBoard::kCarAhead), "");
}

} // namespace
