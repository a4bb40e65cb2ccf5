#include "vehicle/vehicle_sound_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/effects_random.h"
#include "game/plrfile.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The request table alone: no sound system. Volume ratios 2 for the player and 0.5 for the others.
class VehicleSoundStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_[0] = gPlayerFile.playerVolumeRatio.value;
        saved_[1] = gPlayerFile.otherVolumeRatio.value;
        gPlayerFile.playerVolumeRatio.value = 2.0f;
        gPlayerFile.otherVolumeRatio.value = 0.5f;
        gRandomTable.SeedWith(7, 11);
        gEffectsRandom.SeedWith(7, 11);
    }

    // The one pending slot of the range [first, first + 3), or -1 when none or more than one is.
    static int PendingVariant(const VehicleSoundState& set, int first) {
        int found = -1;
        for (int k = first; k < first + 3; ++k) {
            if (set.requests[k].pending != 0) {
                if (found >= 0) {
                    return -1;
                }
                found = k;
            }
        }
        return found;
    }

    void TearDown() override {
        gPlayerFile.playerVolumeRatio.value = saved_[0];
        gPlayerFile.otherVolumeRatio.value = saved_[1];
    }

    float saved_[2] = {};
};

TEST_F(VehicleSoundStateTest, TriggerScalesByTheCarsVolumeRatioAndLimitsThePriority) {
    struct Case {
        uint8_t localCar;
        int priority;
        float gain;
        int wantPriority;
        float wantVolume;
    };
    const Case cases[] = {
        {1, 3, 0.5f, 3, 1.0f},  // the raise stays within 3
        {1, -1, 0.5f, 0, 1.0f}, // raised before it is limited
        {1, 1, 0.25f, 2, 0.5f}, // "Player Volume Ratio" 2
        {0, 1, 1.0f, 1, 0.5f},  // "Other Volume Ratio" 0.5, no raise
        {0, 7, 1.0f, 3, 0.5f},  // limited to 3
        {0, -4, 1.0f, 0, 0.5f}, // and to 0
    };
    for (const Case& c : cases) {
        VehicleSoundState set;
        set.localCar = c.localCar;
        set.Trigger(43, c.priority, c.gain, 1.25f);
        const VehicleSoundState::Request& request = set.requests[43];
        EXPECT_EQ(request.pending, 1);
        EXPECT_EQ(request.positional, 0);
        EXPECT_EQ(request.priority, c.wantPriority) << int(c.localCar) << " " << c.priority;
        EXPECT_FLOAT_EQ(request.volume, c.wantVolume);
        EXPECT_FLOAT_EQ(request.rate, 1.25f);
        EXPECT_FLOAT_EQ(set.SlotVolume(43), c.wantVolume);
    }
    // A positional request keeps its point; a plain one for the same slot replaces it.
    VehicleSoundState set;
    set.TriggerAt(37, 1, 1.0f, 1.0f, {0.5f, -0.25f, 2.0f});
    EXPECT_EQ(set.requests[37].positional, 1);
    EXPECT_FLOAT_EQ(set.requests[37].position[2], 2.0f);
    set.Trigger(37, 1, 0.5f, 1.0f);
    EXPECT_EQ(set.requests[37].positional, 0);
    EXPECT_FLOAT_EQ(set.SlotVolume(37), 0.25f);
    // Slots outside the set are ignored, never written past it.
    set.Trigger(-1, 1, 1.0f, 1.0f);
    set.Trigger(VehicleSoundState::kSlotCount, 1, 1.0f, 1.0f);
    set.TriggerAt(VehicleSoundState::kSlotCount, 1, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(set.SlotVolume(-1), 0.0f);
    EXPECT_EQ(set.SlotVolume(VehicleSoundState::kSlotCount), 0.0f);
    EXPECT_EQ(set.SlotVolume(5), 0.0f) << "nothing pending";
    // Withdrawing a request.
    set.ClearRequest(37);
    EXPECT_EQ(set.SlotVolume(37), 0.0f);
}

TEST_F(VehicleSoundStateTest, RandomVariantsOfGearChangesAndBackfires) {
    // The draw's thresholds: the third variant below 10922, the second below 21844, else the first.
    EXPECT_EQ(VehicleSoundState::Variant(0), 2);
    EXPECT_EQ(VehicleSoundState::Variant(10921), 2);
    EXPECT_EQ(VehicleSoundState::Variant(10922), 1);
    EXPECT_EQ(VehicleSoundState::Variant(21843), 1);
    EXPECT_EQ(VehicleSoundState::Variant(21844), 0);
    EXPECT_EQ(VehicleSoundState::Variant(32767), 0);

    // An upshift at the rev limit is loud, one at rest quiet; a fast-turning wheel raises the rate. Each
    // plays exactly one of the three gear-change slots of its kind, priority 1 on another car.
    VehicleSoundState loud;
    loud.PlayShiftUp(1.5f, 1.0f);
    const int up = PendingVariant(loud, VehicleSoundState::kSlotShiftUp);
    ASSERT_GE(up, VehicleSoundState::kSlotShiftUp);
    EXPECT_EQ(loud.requests[up].priority, 1);
    EXPECT_NEAR(loud.requests[up].volume, 1.0f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_NEAR(loud.requests[up].rate, 1.375f, 0.05f + 1e-6f);
    VehicleSoundState quiet;
    quiet.PlayShiftUp(-0.5f, 0.0f);
    const int quietUp = PendingVariant(quiet, VehicleSoundState::kSlotShiftUp);
    ASSERT_GE(quietUp, VehicleSoundState::kSlotShiftUp);
    EXPECT_NEAR(quiet.requests[quietUp].volume, 0.15f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_NEAR(quiet.requests[quietUp].rate, 0.875f, 0.05f + 1e-6f);

    VehicleSoundState down;
    down.PlayShiftDown(0.5f);
    const int shiftDown = PendingVariant(down, VehicleSoundState::kSlotShiftDown);
    ASSERT_GE(shiftDown, VehicleSoundState::kSlotShiftDown);
    EXPECT_NEAR(down.requests[shiftDown].volume, 0.575f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_EQ(PendingVariant(down, VehicleSoundState::kSlotShiftUp), -1);

    VehicleSoundState backfire;
    backfire.localCar = 1;
    backfire.PlayBackfire();
    const int bang = PendingVariant(backfire, VehicleSoundState::kSlotBackfire);
    ASSERT_GE(bang, VehicleSoundState::kSlotBackfire);
    EXPECT_EQ(backfire.requests[bang].priority, 3);
    EXPECT_FLOAT_EQ(backfire.requests[bang].volume, 2.0f);

    // Over many draws every variant is heard.
    bool heard[3] = {};
    for (int i = 0; i < 60; ++i) {
        VehicleSoundState set;
        set.PlayBackfire();
        const int slot = PendingVariant(set, VehicleSoundState::kSlotBackfire);
        ASSERT_GE(slot, VehicleSoundState::kSlotBackfire);
        heard[slot - VehicleSoundState::kSlotBackfire] = true;
    }
    EXPECT_TRUE(heard[0] && heard[1] && heard[2]);
}

// A car's state made afresh (assigned from a new one) drops every request and value but still belongs to its
// slot: the slot says whether the car is in the world and whether it is the player's.
TEST_F(VehicleSoundStateTest, AStateMadeAfreshKeepsItsSlot) {
    auto slot = std::make_unique<VehicleSlot>();
    VehicleSoundState& state = slot->vehicle.sounds;
    ASSERT_EQ(state.owner, slot.get());
    state.Trigger(VehicleSoundState::kSlotHorn, 1, 1.0f, 1.0f);
    state.engineSpeed = 900.0f;
    state = VehicleSoundState();
    EXPECT_EQ(state.owner, slot.get());
    EXPECT_EQ(state.SlotVolume(VehicleSoundState::kSlotHorn), 0.0f);
    EXPECT_EQ(state.engineSpeed, 0.0f);
}

} // namespace
