/*
 * Builds game messages by hand, dispatches them and checks what they change in the global car
 * slots, steward, session rules, game, weather and sound. A test gives slots a control, which
 * decides whether a message about a car is applied or ignored, then fills a payload and header,
 * calls Dispatch and reads the globals back. As these globals outlive a test, the fixture empties
 * the slots and renews the steward and rules before and after each one. Many cases send short,
 * out-of-range or non-numeric payloads, which must leave the state as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "audio/sound.h"
#include "core/byte_io.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "game/state_quantiser.h"
#include "game_support/reset_menus.h"
#include "gui/options.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace message_dispatch_test {

namespace {

// Every slot empty and without what an earlier test's cars left in it.
void EmptySlots() {
    // The tests count on the values this leaves: no control, place -1, best times of -1, no
    // penalties, zeroed parts state and empty remote buffers. Tests that loop over controls call
    // it again for each case, so that one case's result can't pass for the next one's.
    gDynMan.ResetAllSlots();
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.ClearIdentity();
        slot.scoring.Reset();
        slot.remoteState.Reset();
        slot.vehicle.geometry.Unload();
        // A pit request another suite left (shuffled into the same process) would read as this suite's.
        slot.vehicle.pit.Reset();
    }
}

// Holds the shared set-up for tests that work on process-wide objects. Anything a test changes
// beyond what TearDown puts back, such as the replay hook, the lightning flash or the sound's held
// notice, has to be put back by that test itself.
class MessageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmptySlots();
        // Built after the slots are emptied, so that the list starts without cars. A test that
        // needs cars in the list sets their control first and then builds it again.
        gDynMan.BuildVehicleList();
        // Half a second later than the 9.5 that Make puts in a header by default, so a default
        // message comes from the recent past of the session.
        gClock.sessionTime = 10.0;
        ResetMenus();
        gSteward = Steward();
        gSessionRules = SessionRules();
        gGame.state = kStateSetup;
        // Saved because tests set the session type and phase to suit their message; TearDown hands
        // both back to whatever suite runs next in the process.
        savedType_ = gGame.sessionType;
        savedPhase_ = gGame.racePhase;
    }
    void TearDown() override {
        gGame.sessionType = savedType_;
        gGame.racePhase = savedPhase_;
        gSteward = Steward();
        gSessionRules = SessionRules();
        EmptySlots();
        gDynMan.BuildVehicleList();
    }

    // A message in a slot whose payload still holds fill from an earlier message, as queue slots do.
    static GameMessage Make(int messageClass, int subtype, int length, int slot, float time = 9.5f,
                            uint8_t fill = 0) {
        GameMessage message;
        // The fill goes over the whole payload, not just the announced length. A handler that
        // reads past the length then meets the fill, which a test can tell from a real value.
        std::memset(message.payload, fill, sizeof(message.payload));
        EXPECT_TRUE(message.SetHeader(messageClass, subtype, length, slot, time, 0, 1));
        return message;
    }

    int savedType_ = 0;
    int savedPhase_ = 0;
};

TEST_F(MessageDispatchTest, VehicleStateReachesOnlyRemoteCars) {
    struct Case {
        int subtype;
        int control;
        bool stored;
    };
    const std::vector<Case> cases = {
        {0, kControlNone, false},  {0, kControlLocal, false},  {0, kControlAI, false},
        {0, kControlRemote, true}, {0, kControlReplay, false}, {7, kControlLocal, false},
        {7, kControlAI, false},    {7, kControlRemote, true},
    };
    // The table pairs the full state (subtype 0, 52 bytes) with the compact one (subtype 7, 19
    // bytes). A replay car refuses the full state here although it accepts parts state, timing
    // lines and pit requests in the tests below, so "driven elsewhere" is not one rule for all
    // messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << c.subtype << " control " << c.control);
        EmptySlots();
        VehicleSlot& car = gDynMan.slots[5];
        car.vehicle.control = c.control;

        VehicleStateMsg state;
        state.SetControlState(5);
        GameMessage message = Make(1, c.subtype, c.subtype == 0 ? 52 : 19, 5);
        // The control state sits at the full layout's place; a compact message finds what the slot holds.
        ASSERT_TRUE(state.Write(message.payload, GameMessage::kPayloadSize));
        message.Dispatch();

        EXPECT_EQ(car.remoteControlState, c.stored ? 5 : 0);
        // The first state a buffer receives is its newer sample, a compact one expanded to a full state.
        EXPECT_EQ(car.remoteState.HasNewer(), c.stored);
        EXPECT_FALSE(car.remoteState.HasOlder());
        if (c.stored) {
            // The sample takes its time from the message header, 9.5 from Make, and not from the
            // session clock at 10. Its subtype is 0 even when the message was a 7.
            EXPECT_FLOAT_EQ(car.remoteState.newer.time, 9.5f);
            EXPECT_EQ(car.remoteState.newer.Subtype(), 0);
        }
    }
}

TEST_F(MessageDispatchTest, VehicleStateForNoCarIsDropped) {
    VehicleStateMsg state;
    state.SetControlState(5);
    // Every car is made remote so that control can't be the reason a message is dropped: only the
    // slot byte is left to stop it. 104 is the first value past the last slot, 103, and 255 the
    // largest a byte holds.
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.vehicle.control = kControlRemote;
    }
    // Slot bytes past the 104 cars name no car, whatever car the byte would reach past the slots.
    for (int slotByte : {104, 180, 255}) {
        GameMessage message = Make(1, 0, 52, slotByte);
        ASSERT_TRUE(state.Write(message.payload, GameMessage::kPayloadSize));
        message.Dispatch();
    }
    for (const VehicleSlot& slot : gDynMan.slots) {
        EXPECT_EQ(slot.remoteControlState, 0);
        EXPECT_FALSE(slot.remoteState.HasOlder());
        EXPECT_FALSE(slot.remoteState.HasNewer());
    }
}

TEST_F(MessageDispatchTest, PartsStateShortFormClearsByteSixAndWordAtEight) {
    VehicleSlot& car = gDynMan.slots[2];
    car.vehicle.control = kControlRemote;
    // A short message in a slot whose bytes 6 to 17 still hold 0xAA from an earlier message.
    GameMessage message = Make(2, 2, 6, 2, 9.5f, 0xAA);
    // Bytes 0 to 5 become 1 to 6, while the rest of the payload stays 0xAA. If the handler copied
    // 18 bytes whatever the length, parts[6] would read 170 instead of 0.
    for (int i = 0; i < 6; ++i) {
        message.payload[i] = static_cast<uint8_t>(i + 1);
    }
    message.Dispatch();

    const uint8_t* parts = car.vehicle.geometry.partsState;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parts[i], i + 1) << i;
    }
    EXPECT_EQ(parts[6], 0);
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(parts[i], 0) << i;
    }
    // Nor does anything else the short form leaves out come from whatever the slot held.
    EXPECT_EQ(parts[7], 0);
    for (int i = 12; i < VehicleGeometry::kPartsStateSize; ++i) {
        EXPECT_EQ(parts[i], 0) << i;
    }
}

TEST_F(MessageDispatchTest, PartsStateFullFormCopiesEighteenBytesForCarsDrivenElsewhere) {
    struct Case {
        int control;
        bool applied;
    };
    const std::vector<Case> cases = {
        {kControlNone, false},  {kControlLocal, false}, {kControlAI, false},
        {kControlRemote, true}, {kControlReplay, true},
    };
    // The bytes run from 0x40 to 0x51, all different and none zero, so a missing, shifted or
    // unapplied byte shows against the zeroes of an emptied slot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EmptySlots();
        VehicleSlot& car = gDynMan.slots[9];
        car.vehicle.control = c.control;
        GameMessage message = Make(2, 2, 18, 9);
        for (int i = 0; i < 18; ++i) {
            message.payload[i] = static_cast<uint8_t>(0x40 + i);
        }
        message.Dispatch();
        for (int i = 0; i < 18; ++i) {
            EXPECT_EQ(car.vehicle.geometry.partsState[i], c.applied ? 0x40 + i : 0) << i;
        }
    }
}

// Writes the leader's floats and the running order into a 4/7 message.
GameMessage RunningOrder(const float (&leader)[3], const std::vector<uint8_t>& order, int length) {
    GameMessage message;
    std::memset(message.payload, 0, sizeof(message.payload));
    // The length is the caller's and needn't match the order's size, which lets a test announce
    // less than it writes. Slot 255 names no car, as the message is about the whole field.
    EXPECT_TRUE(message.SetHeader(4, 7, length, 255, 1.0f, 0, 7));
    std::memcpy(message.payload, leader, sizeof(leader));
    // The order follows the three floats, 3 * 4 = 12 bytes in. The copy has no bound of its own:
    // an order may hold at most kPayloadSize - 12 entries.
    std::memcpy(&message.payload[12], order.data(), order.size());
    return message;
}

// The slots hold AI cars.
void Occupy(std::initializer_list<int> slots) {
    for (int slot : slots) {
        gDynMan.slots[slot].vehicle.control = kControlAI;
    }
    // The list is built once the controls are set, so that it reflects the cars just added. Slots
    // given here must lie in 0 to 103.
    gDynMan.BuildVehicleList();
}

// The order 4, 1, 7 differs from slot order, so places can't come out right by accident. Each
// car's neighbours are the entries beside it: car 1 has 4 ahead and 7 behind, and the two ends get
// kNoCar. The steward keeps the same order, with kNoCar after the last car.
TEST_F(MessageDispatchTest, RunningOrderGivesPlacesAndNeighbours) {
    Occupy({1, 4, 7});
    const float leader[3] = {81.5f, 22.5f, 53.5f};
    GameMessage message = RunningOrder(leader, {4, 1, 7}, 12 + 3);
    message.Dispatch();

    EXPECT_EQ(gDynMan.slots[4].scoring.place, 1);
    EXPECT_EQ(gDynMan.slots[1].scoring.place, 2);
    EXPECT_EQ(gDynMan.slots[7].scoring.place, 3);
    EXPECT_EQ(gDynMan.slots[4].scoring.carAhead, VehicleScoring::kNoCar);
    EXPECT_EQ(gDynMan.slots[4].scoring.carBehind, 1);
    EXPECT_EQ(gDynMan.slots[1].scoring.carAhead, 4);
    EXPECT_EQ(gDynMan.slots[1].scoring.carBehind, 7);
    EXPECT_EQ(gDynMan.slots[7].scoring.carBehind, VehicleScoring::kNoCar);
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.bestLapLines[0], 81.5f);
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.bestLapLines[2], 53.5f);
    EXPECT_FLOAT_EQ(gDynMan.slots[1].scoring.bestLapLines[0], -1.0f) << "only the leader's record";
    EXPECT_EQ(gSteward.runningOrder[0], 4);
    EXPECT_EQ(gSteward.runningOrder[2], 7);
    EXPECT_EQ(gSteward.runningOrder[3], Steward::kNoCar);
}

// A first float of 0 marks the leader's times as absent: car 4 still gets place 1, but the 2.5 is
// not stored and its line time stays at -1.
TEST_F(MessageDispatchTest, RunningOrderLeaderDataOnlyWithPositiveFirstFloat) {
    Occupy({4});
    const float leader[3] = {0.0f, 2.5f, 3.5f};
    GameMessage message = RunningOrder(leader, {4}, 13);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[4].scoring.place, 1);
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.bestLapLines[1], -1.0f);
}

TEST_F(MessageDispatchTest, RunningOrderCountIsLimitedToTheSlotCount) {
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.vehicle.control = kControlAI;
    }
    gDynMan.BuildVehicleList();
    // The longest payload announces 408 cars; only the first 104 bytes are an order.
    std::vector<uint8_t> order(GameMessage::kPayloadSize - 12);
    // The order counts down from 103 to 0 and then starts again, so entry 104 names car 103 a
    // second time. Reading on past the slot count would give cars new places and write beyond the
    // running order.
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint8_t>(103 - (i % 104));
    }
    const float leader[3] = {1.0f, 1.0f, 1.0f};
    GameMessage message = RunningOrder(leader, order, GameMessage::kPayloadSize);
    message.Dispatch();
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        EXPECT_EQ(gDynMan.slots[103 - i].scoring.place, i + 1) << i;
        EXPECT_EQ(gSteward.runningOrder[i], 103 - i);
    }
}

// Places are counted over the cars accepted, not over the bytes: car 3 is the second byte yet
// takes place 1, and car 8, the fifth, takes place 2 with car 3 directly ahead.
TEST_F(MessageDispatchTest, RunningOrderSkipsBytesThatNameNoCar) {
    Occupy({3, 8});
    const float leader[3] = {1.0f, 1.0f, 1.0f};
    // 104 and 255 name no slot and slot 5 holds no car: they take no place and are nobody's neighbour.
    GameMessage message = RunningOrder(leader, {104, 3, 255, 5, 8}, 12 + 5);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[3].scoring.place, 1);
    EXPECT_EQ(gDynMan.slots[3].scoring.carAhead, VehicleScoring::kNoCar);
    EXPECT_EQ(gDynMan.slots[3].scoring.carBehind, 8);
    EXPECT_EQ(gDynMan.slots[8].scoring.place, 2);
    EXPECT_EQ(gDynMan.slots[8].scoring.carAhead, 3);
    EXPECT_EQ(gDynMan.slots[5].scoring.place, -1);
    EXPECT_EQ(gSteward.runningOrder[0], 3);
    EXPECT_EQ(gSteward.runningOrder[1], 8);
    EXPECT_EQ(gSteward.runningOrder[2], Steward::kNoCar);
}

// Eight bytes don't even cover the 12 of the leader's floats, so the number of cars would come to
// 8 - 12 = -4. The message must be dropped before that count is used.
TEST_F(MessageDispatchTest, RunningOrderShorterThanTheLeaderDataChangesNothing) {
    Occupy({0});
    const float leader[3] = {1.0f, 1.0f, 1.0f};
    GameMessage message = RunningOrder(leader, {0}, 8);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[0].scoring.place, -1);
    EXPECT_EQ(gSteward.runningOrder[0], Steward::kNoCar);
}

TEST_F(MessageDispatchTest, TimingLineReachesOnlyCarsDrivenElsewhere) {
    struct Case {
        int32_t control;
        bool timed;
    };
    const std::vector<Case> cases = {
        {kControlLocal, false}, {kControlAI, false}, {kControlRemote, true}, {kControlReplay, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EmptySlots();
        VehicleSlot& car = gDynMan.slots[6];
        car.vehicle.control = c.control;
        gDynMan.BuildVehicleList();
        car.scoring.currentSector = 0;
        car.scoring.timingState = VehicleScoring::kTimingLap;
        GameMessage message;
        ASSERT_TRUE(WriteTimingLine(message, 6, 40.0f, TimingLinePayload{31.25f, 1, 0}, 7));
        message.Dispatch();
        EXPECT_EQ(car.scoring.currentSector, c.timed ? 1 : 0);
        EXPECT_FLOAT_EQ(car.scoring.best[1], c.timed ? 31.25f : -1.0f);
    }
}

TEST_F(MessageDispatchTest, HostileRaceControlPayloadsAreIgnored) {
    Occupy({2});
    VehicleSlot& car = gDynMan.slots[2];
    // Occupy made it an AI car, which ignores timing lines and pit requests anyway. As a remote
    // car it would accept valid ones, so what is tested here is the payload check.
    car.vehicle.control = kControlRemote;
    gSteward.BuildFlagSegments(5000.0f);
    gGame.racePhase = kPhaseBeforeStart;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // A crossing of line 3, with negative laps or a NaN lap time times nothing.
    for (const TimingLinePayload& bad :
         {TimingLinePayload{5.0f, 3, 0}, TimingLinePayload{5.0f, 0, -1}, TimingLinePayload{nan, 1, 0}}) {
        GameMessage message;
        WriteTimingLine(message, 2, 40.0f, bad, 7);
        message.Dispatch();
    }
    EXPECT_EQ(car.scoring.laps, 0);
    EXPECT_FLOAT_EQ(car.scoring.best[1], -1.0f);

    // Flags for segments the 26-segment lap does not have change nothing; the others apply.
    const uint16_t flags[3] = {26 * 64 + 2, 1023 * 64 + 2, 4 * 64 + 2};
    GameMessage message;
    WriteFlags(message, RaceControlMessage::kFlagsReset, 1.0f, flags, 3, 7);
    message.Dispatch();
    ASSERT_EQ(gSteward.segments.size(), 26u);
    for (size_t i = 0; i < gSteward.segments.size(); ++i) {
        EXPECT_EQ(gSteward.segments[i].state, i == 4 ? 2 : 0) << i;
    }
    // A continuation keeps what the reset set.
    const uint16_t more[1] = {7 * 64 + 2};
    WriteFlags(message, RaceControlMessage::kFlagsMore, 1.0f, more, 1, 7);
    message.Dispatch();
    EXPECT_EQ(gSteward.segments[4].state, 2);
    EXPECT_EQ(gSteward.segments[7].state, 2);

    // Phase 9 and a phase without its end time are no phase.
    for (int32_t phase : {9, -1}) {
        WriteRacePhase(message, 1.0f, RacePhasePayload{phase, 100.0f}, 7);
        message.Dispatch();
        EXPECT_EQ(gGame.racePhase, kPhaseBeforeStart);
    }
    WriteRacePhase(message, 1.0f, RacePhasePayload{kPhaseGridWalk, 400.0f}, 7);
    // The phase itself is valid, but the rewritten header announces just 4 bytes, which cuts off
    // the end time. The handler has to go by the length, although the bytes are still in the
    // payload.
    message.SetHeader(4, 21, 4, 255, 1.0f, kMessageGlobal, 7);
    message.Dispatch();
    EXPECT_EQ(gGame.racePhase, kPhaseBeforeStart);

    // A pit request state beyond 4 is no state.
    WritePitRequest(message, 2, 1.0f, 5, 7);
    message.Dispatch();
    EXPECT_EQ(car.vehicle.pit.requestState, VehiclePitState::kRequestNone);
}

TEST_F(MessageDispatchTest, PhaseAndStartLightMessagesSetTheRace) {
    Occupy({1, 2});
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseBeforeStart;
    GameMessage message;
    WriteRacePhase(message, 10.0f, RacePhasePayload{kPhaseGridWalk, 310.0f}, 7);
    message.Dispatch();
    EXPECT_EQ(gGame.racePhase, kPhaseGridWalk);
    EXPECT_FLOAT_EQ(gSessionRules.phaseStart, 10.0f) << "the session time when applied";
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, 310.0f);

    // The start lies ahead of the message: lights at 14, start at 20.5. The phase start and every
    // car's lap start take the 20.5, and the session end is counted from it, so the race time
    // doesn't include the wait at the lights.
    WriteStartLights(message, 11.0f, StartLightsPayload{14.0f, 20.5f}, 7);
    message.Dispatch();
    EXPECT_EQ(gGame.racePhase, kPhaseStartLights);
    EXPECT_FLOAT_EQ(gSteward.lightsOn, 14.0f);
    EXPECT_FLOAT_EQ(gSessionRules.phaseStart, 20.5f);
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, 20.5f + gSteward.raceTime);
    for (int slot : {1, 2}) {
        EXPECT_EQ(gDynMan.slots[slot].scoring.timingState, VehicleScoring::kTimingLap);
        EXPECT_FLOAT_EQ(gDynMan.slots[slot].scoring.lapStart, 20.5f);
    }
}

TEST_F(MessageDispatchTest, StartLightsAreNotTakenFromAReplay) {
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseGridWalk;
    // The replay state is a replaceable hook that the fixture doesn't restore, so the test keeps
    // the old one and puts it back right after the dispatch.
    const auto savedState = gReplayStatus.state;
    gReplayStatus.state = [] { return static_cast<int>(ReplayStatus::kPlayback); };
    GameMessage message;
    WriteStartLights(message, 11.0f, StartLightsPayload{14.0f, 20.5f}, 7);
    message.Dispatch();
    gReplayStatus.state = savedState;
    EXPECT_EQ(gGame.racePhase, kPhaseGridWalk);
}

TEST_F(MessageDispatchTest, PitRequestsReachCarsDrivenElsewhere) {
    struct Case {
        int32_t control;
        bool applied;
    };
    for (const Case& c : {Case{kControlLocal, false}, Case{kControlAI, false}, Case{kControlRemote, true},
                          Case{kControlReplay, true}}) {
        SCOPED_TRACE(c.control);
        EmptySlots();
        VehicleSlot& car = gDynMan.slots[5];
        car.vehicle.control = c.control;
        gDynMan.BuildVehicleList();
        GameMessage message;
        WritePitRequest(message, 5, 12.0f, VehiclePitState::kRequestEntering, 7);
        message.Dispatch();
        EXPECT_EQ(car.vehicle.pit.requestState, c.applied ? VehiclePitState::kRequestEntering : 0);
        EXPECT_EQ(car.vehicle.pit.inPitLane, c.applied ? 1 : 0)
            << "a car driven elsewhere enters the pit lane";
    }
}

TEST_F(MessageDispatchTest, ScoringMessagesNeedAValidSlot) {
    struct Case {
        int subtype;
        int length;
    };
    const std::vector<Case> cases = {{23, 1}, {24, 0}, {26, 1}, {27, 0}, {28, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        for (int slot : {104, 200, 255}) {
            GameMessage message = Make(4, c.subtype, c.length, slot);
            message.Dispatch();
        }
        // Every slot is checked, not just one, because a slot byte that was wrapped or clamped
        // could land on any car.
        for (const VehicleSlot& car : gDynMan.slots) {
            EXPECT_EQ(car.scoring.penaltyCount, 0);
            EXPECT_EQ(car.scoring.status, 0);
        }
    }
}

TEST_F(MessageDispatchTest, ScoringMessagesReachTheirCar) {
    Occupy({3});
    VehicleScoring& scoring = gDynMan.slots[3].scoring;
    GameMessage message;
    // Six penalties of 10 meet room for four. The first three keep their own entries and the
    // fourth collects 10 + 10 + 10 = 30. Serving one removes the front entry and moves the others
    // down, so the 30 is then found at index 2.
    for (int i = 0; i < 6; ++i) {
        WriteStopGo(message, 3, 1.0f, 10, 7);
        message.Dispatch();
    }
    ASSERT_EQ(scoring.penaltyCount, VehicleScoring::kMaxPendingPenalties);
    EXPECT_EQ(scoring.penalties[0].crossingsLeft, 3);
    EXPECT_EQ(scoring.penalties[3].value, 30) << "the fifth and sixth add to the fourth";
    Make(4, 24, 0, 3).Dispatch();
    EXPECT_EQ(scoring.penaltyCount, VehicleScoring::kMaxPendingPenalties - 1);
    EXPECT_EQ(scoring.penalties[2].value, 30) << "the oldest was served";
    // A stop/go without its value is no penalty.
    Make(4, 23, 0, 3).Dispatch();
    EXPECT_EQ(scoring.penaltyCount, VehicleScoring::kMaxPendingPenalties - 1);

    WriteRetirement(message, 3, 1.0f, VehicleScoring::kRetiredBrakes, 7);
    message.Dispatch();
    EXPECT_EQ(scoring.status, VehicleScoring::kStatusRetired);
    EXPECT_EQ(scoring.retirementReason, VehicleScoring::kRetiredBrakes);
    // Subtype 27 sets a retired car running again but keeps its reason, which is why the later
    // engine retirement still reads as brakes. It does not lift a disqualification, as the last
    // step shows.
    Make(4, 27, 0, 3).Dispatch();
    EXPECT_EQ(scoring.status, VehicleScoring::kStatusRunning);
    WriteRetirement(message, 3, 1.0f, VehicleScoring::kRetiredEngine, 7);
    message.Dispatch();
    EXPECT_EQ(scoring.retirementReason, VehicleScoring::kRetiredBrakes) << "the first reason stays";
    Make(4, 28, 0, 3).Dispatch();
    EXPECT_EQ(scoring.status, VehicleScoring::kStatusDisqualified);
    Make(4, 27, 0, 3).Dispatch();
    EXPECT_EQ(scoring.status, VehicleScoring::kStatusDisqualified) << "disqualified for the session";
}

// A timing-line crossing (4/8: the elapsed lap time f32, the line i16, the laps before it i16; the header's
// time the crossing's) of a car driven elsewhere is timed in its scoring record: the finish line starts a
// lap, the next one ends it as the car's best, with the time it started. Cars driven here were timed
// directly and ignore the echo; an elapsed time that is no number is dropped.
TEST_F(MessageDispatchTest, TimingLineCrossingsTimeTheLapsOfCarsDrivenElsewhere) {
    // Writes the fields one by one, 4 + 2 + 2 = 8 bytes, instead of using WriteTimingLine, so the
    // byte layout itself is tested too.
    const auto crossing = [](int slot, float time, float elapsed, int line, int laps) {
        GameMessage message = Make(4, 8, 8, slot, time);
        ByteWriter payload(message.payload, sizeof message.payload);
        payload.F32(elapsed);
        payload.I16(static_cast<int16_t>(line));
        payload.I16(static_cast<int16_t>(laps));
        message.Dispatch();
    };
    gDynMan.slots[3].vehicle.SetControl(kControlRemote, false);
    gDynMan.slots[4].vehicle.SetControl(kControlAI, false);
    gDynMan.BuildVehicleList();
    // As at the start of a practice session: no laps yet, room for the lap times.
    gGame.sessionType = kSessionPractice1;
    for (int slot : {3, 4}) {
        gDynMan.slots[slot].scoring.AllocLaps();
    }
    for (int slot : {3, 4}) {
        crossing(slot, 20.0f, -1.0f, 0, 0);
        crossing(slot, 45.0f, 25.0f, 1, 0);
        crossing(slot, 91.5f, std::nanf(""), 0, 0);
        crossing(slot, 91.5f, 71.5f, 0, 0);
    }
    const VehicleScoring& remote = gDynMan.slots[3].scoring;
    EXPECT_FLOAT_EQ(remote.best[0], 71.5f);
    EXPECT_FLOAT_EQ(remote.bestLapStart, 20.0f);
    EXPECT_FLOAT_EQ(remote.lapStart, 91.5f);
    EXPECT_EQ(remote.laps, 1);
    EXPECT_EQ(remote.currentSector, 0);
    EXPECT_EQ(gDynMan.slots[4].scoring.best[0], -1.0f);
    EXPECT_EQ(gDynMan.slots[4].scoring.laps, 0);
}

TEST_F(MessageDispatchTest, WorldAndStewardFlags) {
    // The byte is a fraction of 255, so 51 gives 51 / 255 = 0.2. The empty message below holds 200
    // in its unused payload, which would show as about 0.78 if the length were not checked.
    GameMessage flash = Make(2, 6, 1, 255);
    flash.payload[0] = 51;
    flash.Dispatch();
    EXPECT_FLOAT_EQ(gWeather.lightningFlash, 0.2f);
    // Without its byte the message changes nothing.
    GameMessage empty = Make(2, 6, 0, 255, 9.5f, 200);
    empty.Dispatch();
    EXPECT_FLOAT_EQ(gWeather.lightningFlash, 0.2f);
    gWeather.lightningFlash = 0.0f;

    Make(4, 33, 0, 255).Dispatch();
    EXPECT_EQ(gSteward.pitExitTraffic, 1);
    Make(4, 34, 0, 255).Dispatch();
    EXPECT_EQ(gSteward.pitExitTraffic, 0);
}

// Thunder (3/6) under the in-race menu waits for the menu to close; on the track it is heard at once.
TEST_F(MessageDispatchTest, ThunderUnderTheRaceMenuIsHeldForTheTrack) {
    // The menu round comes first, so the loop leaves the overlay hidden for later tests.
    // Restarting the sound each round drops a notice held by the one before. The held notice may
    // be any of the ambient ones, hence a range and not a number; -1 means none is held.
    for (const bool menu : {true, false}) {
        gSound.Restart();
        gSession.overlayShown = menu;
        GameMessage message = Make(3, 6, 1, 0);
        message.payload[0] = 255;
        message.Dispatch();
        if (menu) {
            EXPECT_GE(gSound.HeldNotice(), Sound::kFirstAmbientNotice);
            EXPECT_LT(gSound.HeldNotice(), Sound::kFirstAmbientNotice + Sound::kAmbientNoticeCount);
        } else {
            EXPECT_EQ(gSound.HeldNotice(), -1);
        }
    }
    gSound.Restart();
}

TEST_F(MessageDispatchTest, UnhandledClassesAndSubtypesDoNothing) {
    VehicleSlot& car = gDynMan.slots[1];
    car.vehicle.control = kControlRemote;
    for (int messageClass : {0, 5, 7}) {
        // Subtype 2 with 18 bytes is a valid parts state in class 2, and the car is remote. If the
        // class were not checked, 0x55 would end up in its parts state.
        GameMessage message = Make(messageClass, 2, 18, 1, 9.5f, 0x55);
        message.Dispatch();
    }
    // Network session subtypes of class 4 are the network layer's.
    for (int subtype : {2, 3, 4, 5, 6, 32, 35, 41, 42, 63}) {
        Make(4, subtype, 0, 1).Dispatch();
    }
    EXPECT_EQ(car.vehicle.geometry.partsState[0], 0);
    EXPECT_EQ(car.scoring.place, -1);
    EXPECT_EQ(car.scoring.status, 0);
}

} // namespace

} // namespace message_dispatch_test
