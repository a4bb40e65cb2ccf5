#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/state_quantiser.h"
#include "game_support/reset_menus.h"
#include "gui/options.h"
#include "race/steward.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace {

// Every slot empty and without what an earlier test's cars left in it.
void EmptySlots() {
    gDynMan.ResetAllSlots();
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.ClearIdentity();
        slot.scoring.Reset();
        slot.remoteState.Reset();
        slot.vehicle.graphics.Unload();
    }
}

class MessageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmptySlots();
        gDynMan.BuildVehicleList();
        gClock.sessionTime = 10.0;
        ResetMenus();
        gSteward = Steward();
    }
    void TearDown() override {
        EmptySlots();
        gDynMan.BuildVehicleList();
    }

    // A message in a slot whose payload still holds fill from an earlier message, as queue slots do.
    static GameMessage Make(int messageClass, int subtype, int length, int slot, float time = 9.5f,
                            uint8_t fill = 0) {
        GameMessage message;
        std::memset(message.payload, fill, sizeof(message.payload));
        EXPECT_TRUE(message.SetHeader(messageClass, subtype, length, slot, time, 0, 1));
        return message;
    }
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
            EXPECT_FLOAT_EQ(car.remoteState.newer.time, 9.5f);
            EXPECT_EQ(car.remoteState.newer.Subtype(), 0);
        }
    }
}

TEST_F(MessageDispatchTest, VehicleStateForNoCarIsDropped) {
    VehicleStateMsg state;
    state.SetControlState(5);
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
    for (int i = 0; i < 6; ++i) {
        message.payload[i] = static_cast<uint8_t>(i + 1);
    }
    message.Dispatch();

    const uint8_t* parts = car.vehicle.graphics.partsState;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parts[i], i + 1) << i;
    }
    EXPECT_EQ(parts[6], 0);
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(parts[i], 0) << i;
    }
    // Nor does anything else the short form leaves out come from whatever the slot held.
    EXPECT_EQ(parts[7], 0);
    for (int i = 12; i < VehicleGraphics::kPartsStateSize; ++i) {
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
            EXPECT_EQ(car.vehicle.graphics.partsState[i], c.applied ? 0x40 + i : 0) << i;
        }
    }
}

// Writes the leader's floats and the running order into a 4/7 message.
GameMessage RunningOrder(const float (&leader)[3], const std::vector<uint8_t>& order, int length) {
    GameMessage message;
    std::memset(message.payload, 0, sizeof(message.payload));
    EXPECT_TRUE(message.SetHeader(4, 7, length, 255, 1.0f, 0, 7));
    std::memcpy(message.payload, leader, sizeof(leader));
    std::memcpy(&message.payload[12], order.data(), order.size());
    return message;
}

TEST_F(MessageDispatchTest, RunningOrderGivesPlacesAndNeighbours) {
    const float leader[3] = {1.5f, 2.5f, 3.5f};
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
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.leaderData[0], 1.5f);
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.leaderData[2], 3.5f);
    EXPECT_FLOAT_EQ(gDynMan.slots[1].scoring.leaderData[0], 0.0f);
    EXPECT_EQ(gSteward.runningOrder[0], 4);
    EXPECT_EQ(gSteward.runningOrder[2], 7);
}

TEST_F(MessageDispatchTest, RunningOrderLeaderDataOnlyWithPositiveFirstFloat) {
    const float leader[3] = {0.0f, 2.5f, 3.5f};
    GameMessage message = RunningOrder(leader, {4}, 13);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[4].scoring.place, 1);
    EXPECT_FLOAT_EQ(gDynMan.slots[4].scoring.leaderData[1], 0.0f);
}

TEST_F(MessageDispatchTest, RunningOrderCountIsLimitedToTheSlotCount) {
    // The longest payload announces 408 cars; only the first 104 bytes are an order.
    std::vector<uint8_t> order(GameMessage::kPayloadSize - 12);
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

TEST_F(MessageDispatchTest, RunningOrderSkipsBytesThatNameNoSlot) {
    const float leader[3] = {1.0f, 1.0f, 1.0f};
    // 104 and 255 name no car: they take no place and are nobody's neighbour.
    GameMessage message = RunningOrder(leader, {104, 3, 255, 8}, 12 + 4);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[3].scoring.place, 2);
    EXPECT_EQ(gDynMan.slots[3].scoring.carAhead, VehicleScoring::kNoCar);
    EXPECT_EQ(gDynMan.slots[3].scoring.carBehind, VehicleScoring::kNoCar);
    EXPECT_EQ(gDynMan.slots[8].scoring.place, 4);
    EXPECT_EQ(gSteward.runningOrder[0], Steward::kNoCar);
    EXPECT_EQ(gSteward.runningOrder[2], Steward::kNoCar);
    EXPECT_EQ(gSteward.runningOrder[3], 8);
}

TEST_F(MessageDispatchTest, RunningOrderShorterThanTheLeaderDataChangesNothing) {
    const float leader[3] = {1.0f, 1.0f, 1.0f};
    GameMessage message = RunningOrder(leader, {0}, 8);
    message.Dispatch();
    EXPECT_EQ(gDynMan.slots[0].scoring.place, 0);
    EXPECT_EQ(gSteward.runningOrder[0], Steward::kNoCar);
}

TEST_F(MessageDispatchTest, ScoringMessagesNeedAValidSlot) {
    struct Case {
        int subtype;
        int length;
    };
    const std::vector<Case> cases = {{23, 4}, {24, 0}, {26, 4}, {27, 4}, {28, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        for (int slot : {104, 200, 255}) {
            GameMessage message = Make(4, c.subtype, c.length, slot);
            message.Dispatch();
        }
        for (const VehicleSlot& car : gDynMan.slots) {
            EXPECT_EQ(car.scoring.pendingPenalties, 0);
            EXPECT_EQ(car.scoring.retired, 0);
            EXPECT_EQ(car.scoring.status, 0);
        }
    }
}

TEST_F(MessageDispatchTest, ScoringMessagesReachTheirCar) {
    VehicleScoring& scoring = gDynMan.slots[3].scoring;
    for (int i = 0; i < 6; ++i) {
        Make(4, 23, 4, 3).Dispatch();
    }
    EXPECT_EQ(scoring.pendingPenalties, VehicleScoring::kMaxPendingPenalties);
    Make(4, 24, 0, 3).Dispatch();
    EXPECT_EQ(scoring.pendingPenalties, VehicleScoring::kMaxPendingPenalties - 1);
    Make(4, 26, 4, 3).Dispatch();
    EXPECT_EQ(scoring.retired, 1);
    Make(4, 27, 4, 3).Dispatch();
    EXPECT_EQ(scoring.retired, 0);
    Make(4, 28, 0, 3).Dispatch();
    EXPECT_EQ(scoring.status, VehicleScoring::kStatusDisqualified);
}

TEST_F(MessageDispatchTest, WorldAndStewardFlags) {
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
    EXPECT_EQ(gSteward.messageFlag, 1);
    Make(4, 34, 0, 255).Dispatch();
    EXPECT_EQ(gSteward.messageFlag, 0);
}

TEST_F(MessageDispatchTest, UnhandledClassesAndSubtypesDoNothing) {
    VehicleSlot& car = gDynMan.slots[1];
    car.vehicle.control = kControlRemote;
    for (int messageClass : {0, 5, 7}) {
        GameMessage message = Make(messageClass, 2, 18, 1, 9.5f, 0x55);
        message.Dispatch();
    }
    // Network session subtypes of class 4 are the network layer's.
    for (int subtype : {2, 3, 4, 5, 6, 32, 35, 41, 42, 63}) {
        Make(4, subtype, 0, 1).Dispatch();
    }
    EXPECT_EQ(car.vehicle.graphics.partsState[0], 0);
    EXPECT_EQ(car.scoring.place, 0);
    EXPECT_EQ(car.scoring.status, 0);
}

} // namespace
