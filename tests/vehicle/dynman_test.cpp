#include <gtest/gtest.h>

#include <vector>

#include "game/plrfile.h"
#include "net/NetComm.h"
#include "vehicle/dynman.h"

namespace {

class DynManTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        gDynMan.ResetAllSlots();
        gDynMan.aiDrivesPlayer = 0;
        gDynMan.viewed = nullptr;
        gDynMan.player = nullptr;
        gDynMan.BuildVehicleList();
        gNetComm.mode = NetComm::kModeOffline;
        gPlayerFile.noLocalDriver = 0;
    }
};

TEST_F(DynManTest, EnterEmptiesAllSlots) {
    gDynMan.slots[3].vehicle.control = kControlAI;
    gDynMan.slots[3].driverId = 3;
    gDynMan.Enter();
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        EXPECT_EQ(gDynMan.slots[i].vehicle.control, kControlNone);
        EXPECT_EQ(gDynMan.slots[i].index, i);
        EXPECT_EQ(gDynMan.slots[i].driverId, -1);
    }
}

TEST_F(DynManTest, VehicleListPutsOccupiedSlotsFirstInSlotOrder) {
    for (int slot : {40, 2, 103}) {
        gDynMan.slots[slot].vehicle.control = kControlAI;
    }
    gDynMan.slots[17].vehicle.control = kControlLocal;
    gDynMan.SetPlayerVehicle(17);
    gDynMan.SetViewedVehicle(40);
    gDynMan.vehicleCount = 9;

    EXPECT_EQ(gDynMan.BuildVehicleList(), 4);
    const std::vector<int> first = {gDynMan.slotList[0]->index, gDynMan.slotList[1]->index,
                                    gDynMan.slotList[2]->index, gDynMan.slotList[3]->index};
    EXPECT_EQ(first, std::vector<int>({2, 17, 40, 103}));
    EXPECT_EQ(gDynMan.slotList[4]->index, 0);
    EXPECT_EQ(gDynMan.slotList[103]->index, 102);
    EXPECT_EQ(gDynMan.playerIndex, 1);
    EXPECT_EQ(gDynMan.viewedIndex, 2);
    // The count of listed cars is the player file's to set.
    EXPECT_EQ(gDynMan.vehicleCount, 9);
}

TEST_F(DynManTest, ViewedVehicleOfAnAbsentSlotStaysUnchanged) {
    gDynMan.slots[5].vehicle.control = kControlAI;
    gDynMan.BuildVehicleList();
    EXPECT_EQ(gDynMan.SetViewedVehicle(5), 0);
    EXPECT_EQ(gDynMan.SetViewedVehicle(255), 0);
    EXPECT_EQ(gDynMan.viewed, &gDynMan.slots[5]);
}

TEST_F(DynManTest, InitMakesTheFirstLocalCarThePlayerElseSlotZero) {
    gDynMan.slots[8].vehicle.control = kControlAI;
    gDynMan.slots[11].vehicle.control = kControlLocal;
    gDynMan.Init();
    EXPECT_EQ(gDynMan.player, &gDynMan.slots[11]);
    EXPECT_EQ(gDynMan.viewed, &gDynMan.slots[11]);
    EXPECT_EQ(gDynMan.playerIndex, 1);

    gDynMan.slots[11].vehicle.control = kControlAI;
    gDynMan.Init();
    EXPECT_EQ(gDynMan.player, &gDynMan.slots[0]);
}

TEST_F(DynManTest, LocalDriverUnlessTheAIDrivesOrThisIsADedicatedHost) {
    EXPECT_TRUE(gDynMan.HasLocalDriver());
    gNetComm.mode = NetComm::kModeHost;
    EXPECT_TRUE(gDynMan.HasLocalDriver());
    gNetComm.mode = NetComm::kModeDedicated;
    EXPECT_FALSE(gDynMan.HasLocalDriver());
    gNetComm.mode = NetComm::kModeOffline;
    gDynMan.aiDrivesPlayer = 1;
    EXPECT_FALSE(gDynMan.HasLocalDriver());
    gDynMan.aiDrivesPlayer = 0;
    gPlayerFile.noLocalDriver = 1;
    EXPECT_FALSE(gDynMan.HasLocalDriver());
}

TEST_F(DynManTest, PitSpotsShareAPitUpToThreeGarages) {
    // Without a season pit order the pit is the slot index modulo 52: slots 0 and 52 share pit 0.
    for (int slot : {0, 52, 1}) {
        gDynMan.slots[slot].vehicle.control = kControlAI;
    }
    EXPECT_EQ(gDynMan.slots[0].AssignPitSpot(), 0);
    EXPECT_EQ(gDynMan.slots[52].AssignPitSpot(), 1);
    EXPECT_EQ(gDynMan.slots[1].AssignPitSpot(), 0);
    EXPECT_EQ(gDynMan.slots[52].pit.pitIndex, 0);
    EXPECT_EQ(gDynMan.slots[1].pit.pitIndex, 1);
    // Assigning again finds the car's own garage free.
    EXPECT_EQ(gDynMan.slots[52].AssignPitSpot(), 1);
}

GameMessage Sample(float time) {
    GameMessage message;
    message.SetHeader(1, 0, 52, 4, time, 0, 1);
    return message;
}

TEST(VehicleStateBufferTest, KeepsTheSamplesThatBracketTheTime) {
    VehicleStateBuffer buffer;
    EXPECT_FALSE(buffer.HasOlder());
    EXPECT_FALSE(buffer.HasNewer());

    buffer.Insert(10.0f, Sample(9.0f));
    EXPECT_TRUE(buffer.HasOlder());
    EXPECT_FLOAT_EQ(buffer.older.time, 9.0f);
    // A later sample at or before t replaces the older one; an earlier one does not.
    buffer.Insert(10.0f, Sample(10.0f));
    EXPECT_FLOAT_EQ(buffer.older.time, 10.0f);
    buffer.Insert(10.0f, Sample(9.5f));
    EXPECT_FLOAT_EQ(buffer.older.time, 10.0f);

    // After t: the first fills the newer sample, then only one not later than it.
    buffer.Insert(10.0f, Sample(12.0f));
    EXPECT_FLOAT_EQ(buffer.newer.time, 12.0f);
    buffer.Insert(10.0f, Sample(11.0f));
    EXPECT_FLOAT_EQ(buffer.newer.time, 11.0f);
    buffer.Insert(10.0f, Sample(11.5f));
    EXPECT_FLOAT_EQ(buffer.newer.time, 11.0f);

    buffer.ClearOlder();
    EXPECT_FALSE(buffer.HasOlder());
    EXPECT_TRUE(buffer.HasNewer());
    buffer.Reset();
    EXPECT_FALSE(buffer.HasNewer());
}

} // namespace
