#include "vehicle/dynman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "slots_fixture.h"
#include "temp_dir.h"

namespace {

using DynManTest = SlotsTest;

std::vector<int> ListedSlots(int count) {
    std::vector<int> slots;
    for (int i = 0; i < count; ++i) {
        slots.push_back(gDynMan.slotList[i]->index);
    }
    return slots;
}

TEST_F(DynManTest, VehicleListPutsOccupiedSlotsFirstThenEveryOtherInSlotOrder) {
    AddCar(7, kControlAI);
    AddCar(3, kControlRemote);
    gDynMan.vehicleCount = 9;

    EXPECT_EQ(gDynMan.BuildVehicleList(), 2);
    std::vector<int> expected = {3, 7};
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        if (i != 3 && i != 7) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(ListedSlots(DynMan::kSlotCount), expected);
    // The count of listed cars is the filling code's to set.
    EXPECT_EQ(gDynMan.vehicleCount, 9);
}

TEST_F(DynManTest, VehicleListRefindsThePlayerAndTheViewedCar) {
    AddCar(2, kControlAI);
    AddCar(17, kControlLocal);
    AddCar(40, kControlAI);
    gDynMan.player = &gDynMan.slots[17];
    gDynMan.viewed = &gDynMan.slots[40];
    gDynMan.BuildVehicleList();
    EXPECT_EQ(gDynMan.playerIndex, 1);
    EXPECT_EQ(gDynMan.viewedIndex, 2);

    // A car that left the list is found nowhere: index 0.
    gDynMan.slots[40].vehicle.SetControl(kControlNone, false);
    gDynMan.BuildVehicleList();
    EXPECT_EQ(gDynMan.viewedIndex, 0);
    EXPECT_EQ(gDynMan.playerIndex, 1);
}

TEST_F(DynManTest, PlayerAndViewedCarOutsideTheSlotsChangeNothing) {
    AddCar(5, kControlAI);
    AddCar(9, kControlAI);
    EXPECT_EQ(gDynMan.SetViewedVehicle(9), 1);
    gDynMan.SetPlayerVehicle(5);
    for (int bad : {-1, 104, 255, 100000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(gDynMan.SetViewedVehicle(bad), DynMan::kSlotCount);
        gDynMan.SetPlayerVehicle(bad);
        EXPECT_EQ(gDynMan.viewed, &gDynMan.slots[9]);
        EXPECT_EQ(gDynMan.viewedIndex, 1);
        EXPECT_EQ(gDynMan.player, &gDynMan.slots[5]);
        EXPECT_EQ(gDynMan.playerIndex, 0);
    }
}

TEST_F(DynManTest, ResetAllSlotsEmptiesEverySlotAndNumbersIt) {
    AddCar(3, kControlAI);
    gDynMan.keepVehicles = 1;
    gDynMan.ResetAllSlots();
    EXPECT_EQ(gDynMan.keepVehicles, 0);
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        EXPECT_EQ(gDynMan.slots[i].vehicle.control, kControlNone);
        EXPECT_EQ(gDynMan.slots[i].slotNumber, i);
        EXPECT_EQ(gDynMan.slots[i].vehicle.slotIndex, i);
        EXPECT_EQ(gDynMan.slots[i].scoring.slotIndex, i);
    }
}

TEST_F(DynManTest, InitMakesTheFirstLocalCarThePlayerElseSlotZero) {
    AddCar(8, kControlAI);
    AddCar(11, kControlLocal);
    // Slots filled before the session (network, replay, menus) are kept.
    gDynMan.keepVehicles = 1;
    gDynMan.Init();
    EXPECT_EQ(gDynMan.player, &gDynMan.slots[11]);
    EXPECT_EQ(gDynMan.viewed, &gDynMan.slots[11]);
    EXPECT_EQ(gDynMan.playerIndex, 1);
    // Start orders are given up to the local car; the walk stops there.
    EXPECT_EQ(gDynMan.slots[0].scoring.startOrder, 1);
    EXPECT_EQ(gDynMan.slots[11].scoring.startOrder, 12);
    EXPECT_EQ(gDynMan.slots[12].scoring.startOrder, 0);
    // Both listed cars are in the collision world.
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 2);

    gDynMan.slots[11].vehicle.SetControl(kControlAI, false);
    gDynMan.Init();
    EXPECT_EQ(gDynMan.player, &gDynMan.slots[0]);
}

// A championship keeps the slots its season filled: its field is those cars, not the count the profile's
// opponents setting gave, which would list emptied slots with an earlier race's results as cars.
TEST_F(DynManTest, AChampionshipsFieldIsTheCarsItsSeasonPutInTheSlots) {
    const int32_t mode = gPlayerFile.settingsType.value;
    for (const int32_t game :
         {static_cast<int32_t>(GameMode::Championship), static_cast<int32_t>(GameMode::Race)}) {
        SCOPED_TRACE(game);
        gPlayerFile.settingsType.value = game;
        AddCar(0, kControlAI);
        AddCar(1, kControlAI);
        AddCar(2, kControlLocal);
        gDynMan.slots[3].scoring.status = VehicleScoring::kStatusFinished;
        gDynMan.vehicleCount = 5;
        gDynMan.keepVehicles = 1;
        gDynMan.Init();
        EXPECT_EQ(gDynMan.vehicleCount, game == static_cast<int32_t>(GameMode::Championship) ? 3 : 5);
        gDynMan.ResetAllSlots();
    }
    gPlayerFile.settingsType.value = mode;
}

// With nobody at the machine the computer drives a championship's player's car, which the season puts in the
// slot after its opponents: that car, not the first opponent's in slot 0, is the player's and the viewed
// car. A season without the player's car in the slots leaves slot 0.
TEST_F(DynManTest, AChampionshipsComputerDrivenPlayersCarIsStillThePlayersCar) {
    TempDir dir;
    const std::string career =
        dir.Write("career.bch", "[CAREER]\n[CAREERSEASON]\nSeasonStatus=2\n[PLAYER]\n"
                                "Name=\"Tester\"\nOriginalGridPosition=2\nActive=1\n\n\n");
    gPlayerFile.career.Reset();
    ASSERT_TRUE(gPlayerFile.career.Load(career.c_str()));
    const int32_t mode = gPlayerFile.settingsType.value;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Championship);
    for (const bool playersCar : {true, false}) {
        SCOPED_TRACE(playersCar);
        AddCar(0, kControlAI);
        AddCar(1, kControlAI);
        if (playersCar) {
            AddCar(2, kControlAI);
        }
        gDynMan.keepVehicles = 1;
        gDynMan.Init();
        VehicleSlot* expected = &gDynMan.slots[playersCar ? 2 : 0];
        EXPECT_EQ(gDynMan.player, expected);
        EXPECT_EQ(gDynMan.viewed, expected);
        EXPECT_EQ(gDynMan.playerIndex, playersCar ? 2 : 0);
        gDynMan.ResetAllSlots();
    }
    gPlayerFile.career.Reset();
    gPlayerFile.settingsType.value = mode;
}

TEST_F(DynManTest, LocalDriverUnlessTheAIDrivesOrThisIsADedicatedHost) {
    EXPECT_TRUE(gDynMan.HasLocalDriver());
    gSession.netMode = NetComm::kModeHost;
    EXPECT_TRUE(gDynMan.HasLocalDriver());
    gSession.netMode = NetComm::kModeDedicated;
    EXPECT_FALSE(gDynMan.HasLocalDriver());
    gSession.netMode = NetComm::kModeOffline;
    gDynMan.aiDrivesPlayer = 1;
    EXPECT_FALSE(gDynMan.HasLocalDriver());
}

TEST_F(DynManTest, SetClockCountsWholeTicks) {
    gDynMan.tickNumber = 17;
    gDynMan.SetClock(12.34567);
    EXPECT_EQ(gDynMan.doneTicks, 4938);
    EXPECT_EQ(gDynMan.tickNumber, 17);
    gDynMan.SetClock(std::nan(""));
    EXPECT_EQ(gDynMan.doneTicks, 0);
    gDynMan.SetClock(1e300);
    EXPECT_EQ(gDynMan.doneTicks, INT32_MAX);
}

TEST_F(DynManTest, OnlyOneCarMayBeDrivenLocally) {
    AddCar(1, kControlLocal);
    EXPECT_DEATH(gDynMan.slots[2].vehicle.SetControl(kControlLocal, false), "only one car");
    gDynMan.slots[4].vehicle.control = kControlLocal;
    EXPECT_DEATH(gDynMan.BuildVehicleList(), "only one car");
    gDynMan.slots[4].vehicle.control = kControlNone;
}

// The schedule: the local car in slot 0 and a remote car in slot 1, both in the collision world, so that
// every step of either shows in its time of last update. The cars have no files: what their physics loads
// write about it goes to a scratch folder, not into the folder the suites share.
class TickTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        AddCar(0, kControlLocal);
        AddCar(1, kControlRemote);
        gDynMan.Init();
        gDynMan.Restart();
    }
    static const Vehicle& Local() { return gDynMan.slots[0].vehicle; }
    static const Vehicle& Remote() { return gDynMan.slots[1].vehicle; }
    static void Frame(double sessionTime) {
        gClock.sessionTime = sessionTime;
        gDynMan.Update();
    }
    // The ticks 0..count-1 on which the local car stepped, one frame per tick.
    static std::vector<int> LocalSteps(int count) {
        std::vector<int> stepped;
        for (int n = 0; n < count; ++n) {
            Frame((n + 1) * 0.0025 + 0.0001);
            if (Local().lastUpdateTime == static_cast<float>((n + 1) * 0.0025)) {
                stepped.push_back(n);
            }
        }
        return stepped;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(TickTest, AFrameOf0_0124SecondsRunsFourTicksEndingAt0_01) {
    Frame(0.0124);
    EXPECT_EQ(gDynMan.doneTicks, 4);
    EXPECT_EQ(gDynMan.tickNumber, 4);
    // Tick 0 is the all-car tick, which steps the remote car at its end time; ticks 1 to 3 only the local
    // one.
    EXPECT_EQ(Remote().lastUpdateTime, 0.0025f);
    EXPECT_EQ(Local().lastUpdateTime, 0.01f);

    // A frame that adds no whole tick runs none.
    Frame(0.0124999);
    EXPECT_EQ(gDynMan.doneTicks, 4);
}

TEST_F(TickTest, AFrameTwoSecondsBehindRunsOnlyTheNewest201Ticks) {
    Frame(2.0);
    EXPECT_EQ(gDynMan.doneTicks, 800);
    // The tick number counts on from 0: ticks 0 to 200 ran, the older 599 were dropped.
    EXPECT_EQ(gDynMan.tickNumber, 201);
    EXPECT_EQ(Local().lastUpdateTime, 2.0f);
    // The last all-car tick was number 200, at 599 + 201 ticks.
    EXPECT_EQ(Remote().lastUpdateTime, 2.0f);
}

TEST_F(TickTest, TickNumberWrapsAfter400) {
    for (int frame = 1; frame <= 5; ++frame) {
        Frame(frame * 0.5);
    }
    EXPECT_EQ(gDynMan.doneTicks, 1000);
    EXPECT_EQ(gDynMan.tickNumber, 1000 % 400);
}

TEST_F(TickTest, HalfRateStepsTheLocalCarOnEvenTicksOnly) {
    gPlayerFile.halfRate.value = 1;
    // Ticks 0 and 10 step it with every other car, 2 to 8 on their own.
    EXPECT_EQ(LocalSteps(12), std::vector<int>({0, 2, 4, 6, 8, 10}));
}

TEST_F(TickTest, FullRateStepsTheLocalCarOnEveryTick) {
    gPlayerFile.halfRate.value = 0;
    std::vector<int> all(12);
    for (int n = 0; n < 12; ++n) {
        all[n] = n;
    }
    EXPECT_EQ(LocalSteps(12), all);
}

TEST_F(TickTest, ACarWithoutItsSteppedFlagIsNeverStepped) {
    gDynMan.slots[0].flags &= ~VehicleSlot::kFlagStepped;
    gDynMan.slots[1].flags &= ~VehicleSlot::kFlagStepped;
    Frame(0.1);
    EXPECT_EQ(gDynMan.doneTicks, 40);
    EXPECT_EQ(Local().lastUpdateTime, 0.0f);
    EXPECT_EQ(Remote().lastUpdateTime, 0.0f);
}

TEST_F(TickTest, ReplayPlaybackRunsNoTickAndIgnoresTheAidKeys) {
    gReplayController.state = ReplayController::kPlayback;
    gHWInput.keyboard.eventCount = 1;
    gHWInput.keyboard.keyEvents[0] = 59;
    gPlayerFile.steeringHelp.value = 0;
    Frame(1.0);
    EXPECT_EQ(gDynMan.doneTicks, 0);
    EXPECT_EQ(Local().lastUpdateTime, 0.0f);
    EXPECT_EQ(gPlayerFile.steeringHelp.value, 0);
}

TEST_F(TickTest, RestartPutsTheCountersBackAndTheCameraOnThePlayer) {
    Frame(0.5);
    gDynMan.SetViewedVehicle(1);
    gDynMan.Restart();
    EXPECT_EQ(gDynMan.doneTicks, 0);
    EXPECT_EQ(gDynMan.tickNumber, 0);
    EXPECT_EQ(gDynMan.viewed, gDynMan.player);
    EXPECT_EQ(gDynMan.viewedIndex, gDynMan.playerIndex);
}

// The aid keys of the local player's car.
class AidKeyTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        AddCar(0, kControlLocal);
        gDynMan.SetPlayerVehicle(0);
        gPlayerFile.shiftMode.value = 0;
        gPlayerFile.oppositeLock.value = 0;
        gPlayerFile.steeringHelp.value = 0;
    }
    static std::string PressAndRead(uint16_t key) {
        gHWInput.keyboard.eventCount = 1;
        gHWInput.keyboard.keyEvents[0] = key;
        gDynMan.HandleAidKeys();
        const MessageCenter::Line* line = gMessageCenter.GetLine(gMessageCenter.Count() - 1);
        return line != nullptr ? line->text : "";
    }
};

TEST_F(AidKeyTest, F7CyclesTheShiftModeThroughItsFourStates) {
    const std::vector<std::string> expected = {"Auto Shifting: Upshifts", "Auto Shifting: Downshifts",
                                               "Auto Shifting: On", "Auto Shifting: Off"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(PressAndRead(65), expected[i]);
        EXPECT_EQ(gPlayerFile.shiftMode.value, static_cast<int>((i + 1) % 4));
        // Each new state replaces the last line.
        EXPECT_EQ(gMessageCenter.Count(), 1);
    }
}

TEST_F(AidKeyTest, OnOffAndThreeLevelAidsWordTheirStates) {
    EXPECT_EQ(PressAndRead(60), "Opposite Lock Assistance: On");
    EXPECT_EQ(PressAndRead(60), "Opposite Lock Assistance: Off");
    EXPECT_EQ(PressAndRead(59), "Steering Assistance: Low");
    EXPECT_EQ(PressAndRead(59), "Steering Assistance: High");
    EXPECT_EQ(PressAndRead(59), "Steering Assistance: Off");
}

TEST_F(AidKeyTest, ADisallowedAidStaysAndSaysSo) {
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Multiplayer);
    // Every aid but opposite lock (aid 6) allowed.
    gPlayerFile.multiAllowedAids.value = ~(1 << 6);
    EXPECT_EQ(PressAndRead(60), "Opposite Lock Assistance: Disallowed");
    EXPECT_EQ(gPlayerFile.oppositeLock.value, 0);
    EXPECT_EQ(PressAndRead(59), "Steering Assistance: Low");
}

TEST_F(AidKeyTest, NoAidKeyWhileTheMenuIsUpOrTheCarIsNotDrivenHere) {
    gSession.overlayShown = true;
    PressAndRead(59);
    EXPECT_EQ(gPlayerFile.steeringHelp.value, 0);
    gSession.overlayShown = false;
    gDynMan.slots[0].vehicle.SetControl(kControlAI, false);
    PressAndRead(59);
    EXPECT_EQ(gPlayerFile.steeringHelp.value, 0);
    // A modified key is another key.
    gDynMan.slots[0].vehicle.SetControl(kControlLocal, false);
    PressAndRead(59 | Keyboard::kShift);
    EXPECT_EQ(gPlayerFile.steeringHelp.value, 0);
    EXPECT_EQ(gMessageCenter.Count(), 0);
}

TEST_F(AidKeyTest, RequestPitTogglesThePlayersPitRequest) {
    gHWInput.controls[kControlPitRequest].active = 1;
    gDynMan.HandleAidKeys();
    EXPECT_EQ(gDynMan.slots[0].vehicle.pit.requestState, VehiclePitState::kRequestAsked);
    gDynMan.HandleAidKeys();
    EXPECT_EQ(gDynMan.slots[0].vehicle.pit.requestState, VehiclePitState::kRequestNone);
}

// FormatGapText over a two-car field: slot 0 is the leader, slot 1 the car whose text is asked for.
class GapTextTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        AddCar(0, kControlAI);
        AddCar(1, kControlAI);
        VehicleScoring& leader = gDynMan.slots[0].scoring;
        leader.place = 1;
        leader.laps = 50;
        leader.finishTime = 5000.0f;
        leader.status = VehicleScoring::kStatusFinished;
    }
};

TEST_F(GapTextTest, TextsOfEveryStanding) {
    struct Case {
        const char* name;
        int session;
        int place;
        int laps;
        float raceTime;
        int status;
        int reason;
        float bestLap;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"practice best lap", kSessionPractice1, 2, 3, 0.0f, 0, 0, 83.456f, "1:23.456", 0},
        {"practice without a lap", kSessionQualify, 2, 0, 0.0f, 0, 0, -1.0f, "--:--.---", 0},
        {"running in the race", kSessionRace, 2, 12, 900.0f, 0, 0, 80.0f, "--:--.---", 0},
        {"winner", kSessionRace, 1, 50, 3725.5f, 1, 0, 80.0f, "1:02:05.500", 0},
        {"one lap down", kSessionRace, 2, 49, 5001.0f, 1, 0, 80.0f, "+1 Lap", 0},
        {"two laps down", kSessionRace, 2, 48, 5001.0f, 1, 0, 80.0f, "+2 Laps", 0},
        {"same lap", kSessionRace, 2, 50, 5072.25f, 1, 0, 80.0f, "+1:12.250", 0},
        {"disqualified", kSessionPractice2, 2, 3, 0.0f, 3, 0, 83.0f, "DQ", 3},
        {"retired in the race", kSessionRace, 2, 10, 0.0f, 2, 1, 80.0f, "Engine", 3},
        {"retired in practice", kSessionPractice2, 2, 3, 0.0f, 2, 1, 61.0f, "1:01.000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gGame.sessionType = c.session;
        VehicleScoring& car = gDynMan.slots[1].scoring;
        car.place = c.place;
        car.laps = c.laps;
        car.finishTime = c.raceTime;
        car.status = c.status;
        car.retirementReason = c.reason;
        car.best[0] = c.bestLap;
        char text[64] = "untouched";
        EXPECT_EQ(gDynMan.FormatGapText(1, text, sizeof(text)), c.result);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(GapTextTest, ListIndexOutsideTheListedCarsLeavesTheTextAlone) {
    for (int index : {-1, 2, 104}) {
        char text[16] = "untouched";
        EXPECT_EQ(gDynMan.FormatGapText(index, text, sizeof(text)), 0);
        EXPECT_STREQ(text, "untouched");
    }
}

TEST_F(GapTextTest, FinishedCarWithoutALeaderShowsNoTime) {
    gGame.sessionType = kSessionRace;
    gDynMan.slots[0].scoring.place = 3;
    VehicleScoring& car = gDynMan.slots[1].scoring;
    car.place = 2;
    car.laps = 40;
    car.status = VehicleScoring::kStatusFinished;
    char text[16];
    gDynMan.FormatGapText(1, text, sizeof(text));
    EXPECT_STREQ(text, "--:--.---");
}

// Wakes of cars travelling along -x, the direction of the column, at 50 m/s.
class WakeTest : public SlotsTest {
protected:
    static VehicleSlot& Car(int slot, float x, float z, float speed) {
        VehicleSlot& car = AddCar(slot, kControlAI);
        car.vehicle.position[0] = x;
        car.vehicle.position[2] = z;
        car.vehicle.velocity[0] = -speed;
        return car;
    }
    static const float* Wake(int slot) { return gDynMan.slots[slot].vehicle.wakeWind; }
};

TEST_F(WakeTest, ACarBehindFeelsATowAlongItsTravelAndTheCarAheadNothing) {
    Car(0, 0.0f, 0.0f, 50.0f);
    Car(1, 10.0f, 0.0f, 50.0f);
    gDynMan.UpdateWakes();
    EXPECT_LT(Wake(1)[0], -1.0f);
    EXPECT_NEAR(Wake(1)[2], 0.0f, 0.01f);
    EXPECT_EQ(Wake(1)[1], 0.0f);
    EXPECT_EQ(Wake(0)[0], 0.0f);
    EXPECT_EQ(Wake(0)[2], 0.0f);
}

TEST_F(WakeTest, TheTowFadesWithDistanceAndEndsBeyondTheWake) {
    // The wake of a car at 50 m/s is 55 m long and about 1.8 m wide close behind it.
    Car(0, 0.0f, 0.0f, 50.0f);
    Car(1, 5.0f, 0.0f, 50.0f);
    Car(2, 30.0f, 0.0f, 0.0f);
    Car(3, 60.0f, 0.0f, 0.0f);
    Car(4, 5.0f, 4.0f, 0.0f);
    gDynMan.UpdateWakes();
    EXPECT_LT(Wake(1)[0], Wake(2)[0]);
    EXPECT_LT(Wake(2)[0], 0.0f);
    EXPECT_EQ(Wake(3)[0], 0.0f);
    EXPECT_EQ(Wake(4)[0], 0.0f);
}

TEST_F(WakeTest, EachWakeReachesItsOwnLengthOnEitherAxisWhateverTheLongest) {
    // At 50 m/s the wake is 55 m long: a car 54 m behind still feels it, one 56 m behind does not (the arc's
    // angle rounds to within a few tenths of a metre there), along x and along z; a far car at 100 m/s makes
    // the longest wake twice as long.
    Car(0, 0.0f, 0.0f, 50.0f);
    Car(1, 54.0f, 0.0f, 0.0f);
    Car(2, 56.0f, 0.0f, 0.0f);
    VehicleSlot& alongZ = Car(3, 1000.0f, 0.0f, 0.0f);
    alongZ.vehicle.velocity[2] = -50.0f;
    Car(4, 1000.0f, 54.0f, 0.0f);
    Car(5, 1000.0f, 56.0f, 0.0f);
    Car(6, -3000.0f, 2000.0f, 100.0f);
    gDynMan.UpdateWakes();
    EXPECT_LT(Wake(1)[0], 0.0f);
    EXPECT_EQ(Wake(2)[0], 0.0f);
    EXPECT_LT(Wake(4)[2], 0.0f);
    EXPECT_EQ(Wake(5)[2], 0.0f);
}

TEST_F(WakeTest, AStandingCarLeavesNoWake) {
    Car(0, 0.0f, 0.0f, 0.0f);
    Car(1, 5.0f, 0.0f, 0.0f);
    gDynMan.UpdateWakes();
    EXPECT_EQ(Wake(1)[0], 0.0f);
    EXPECT_EQ(Wake(1)[2], 0.0f);
}

TEST_F(WakeTest, EveryCarOfALongColumnFeelsTheOneAhead) {
    // Listed in slot order, the column runs the other way round in x, so the neighbours come from the
    // sorted order and not the list order.
    for (int i = 0; i < 30; ++i) {
        Car(i, 300.0f - 10.0f * static_cast<float>(i), 0.0f, 50.0f);
    }
    gDynMan.UpdateWakes();
    EXPECT_EQ(Wake(29)[0], 0.0f);
    for (int i = 0; i < 29; ++i) {
        EXPECT_LT(Wake(i)[0], -1.0f) << i;
    }
}

TEST_F(WakeTest, ABunchFeelsTheSameTowBitForBitWhateverStandsFarOff) {
    // A bunch of cars on bending paths in every direction, some close enough to tow each other; then, far
    // off, cars that move and stretch the area the wakes are looked for in (and a fast one that makes the
    // longest wake longer): the bunch's wakes keep every bit.
    constexpr int kBunch = 24;
    const auto bunch = [] {
        for (int i = 0; i < kBunch; ++i) {
            const float a = 0.7f * static_cast<float>(i);
            VehicleSlot& car = Car(i, 9.0f * std::sin(1.3f * a) + 0.37f * static_cast<float>(i),
                                   11.0f * std::cos(a) - 0.53f * static_cast<float>(i), 0.0f);
            car.vehicle.velocity[0] = 40.0f * std::cos(0.2f * a) + static_cast<float>(i % 3);
            car.vehicle.velocity[2] = 30.0f * std::sin(0.2f * a) - static_cast<float>(i % 5);
            car.vehicle.acceleration[0] = static_cast<float>(i % 7) - 3.0f;
            car.vehicle.acceleration[2] = static_cast<float>(i % 4) - 1.5f;
        }
    };
    bunch();
    gDynMan.UpdateWakes();
    float alone[kBunch][3];
    int towed = 0;
    for (int i = 0; i < kBunch; ++i) {
        std::copy(Wake(i), Wake(i) + 3, alone[i]);
        towed += alone[i][0] != 0.0f || alone[i][2] != 0.0f ? 1 : 0;
    }
    EXPECT_GE(towed, kBunch / 3);
    struct FarOff {
        const char* what;
        float x;
        float z;
        float speed;
    };
    const FarOff cases[] = {
        {"a standing car 300 m along x", 300.0f, 0.0f, 0.0f},
        {"a standing car 270 m back along z", 0.0f, -270.0f, 0.0f},
        {"a car 2.5 km off at 90 m/s", 2500.0f, 1700.0f, 90.0f},
        {"a car 40 km off at 5 m/s", -40000.0f, 30000.0f, 5.0f},
    };
    for (const FarOff& c : cases) {
        Clean();
        bunch();
        Car(kBunch, c.x, c.z, c.speed);
        Car(kBunch + 1, -0.5f * c.z - 137.0f, 0.5f * c.x + 141.0f, 0.0f);
        gDynMan.UpdateWakes();
        for (int i = 0; i < kBunch; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(std::bit_cast<uint32_t>(Wake(i)[k]), std::bit_cast<uint32_t>(alone[i][k]))
                    << c.what << ": car " << i << " axis " << k;
            }
        }
    }
}

TEST_F(WakeTest, AColumnAlongZFeelsTheSameTowAsOneAlongX) {
    // The same column turned a quarter round (travel along -z: the cars share their x), with a car at that
    // x far off on z: each car feels the tow the matching car of the column along x feels.
    constexpr int kColumn = 6;
    float along[kColumn][3];
    for (int i = 0; i < kColumn; ++i) {
        Car(i, 10.0f * static_cast<float>(i), 0.0f, 50.0f);
    }
    gDynMan.UpdateWakes();
    for (int i = 0; i < kColumn; ++i) {
        std::copy(Wake(i), Wake(i) + 3, along[i]);
    }
    Clean();
    for (int i = 0; i < kColumn; ++i) {
        VehicleSlot& car = Car(i, 0.0f, 10.0f * static_cast<float>(i), 0.0f);
        car.vehicle.velocity[2] = -50.0f;
    }
    Car(kColumn, 0.0f, -400.0f, 50.0f);
    gDynMan.UpdateWakes();
    for (int i = 1; i < kColumn; ++i) {
        EXPECT_LT(along[i][0], -1.0f) << i;
        // The arcs' angles round differently a quarter round: within a tenth.
        EXPECT_NEAR(Wake(i)[2], along[i][0], 0.1f * std::fabs(along[i][0])) << i;
        EXPECT_NEAR(Wake(i)[0], 0.0f, 0.01f) << i;
    }
    EXPECT_EQ(Wake(0)[2], 0.0f);
}

} // namespace
