#include "audio/vehicle_sound_set.h"

#include <gtest/gtest.h>

#include "game/plrfile.h"
#include "game/random_table.h"

namespace {

// Sets the player's two volume ratios for one test and puts the old ones back.
class VehicleSoundSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPlayer_ = gPlayerFile.playerVolumeRatio.value;
        savedOther_ = gPlayerFile.otherVolumeRatio.value;
        gPlayerFile.playerVolumeRatio.value = 2.0f;
        gPlayerFile.otherVolumeRatio.value = 0.5f;
        gRandomTable.SeedWith(7, 11);
    }
    void TearDown() override {
        gPlayerFile.playerVolumeRatio.value = savedPlayer_;
        gPlayerFile.otherVolumeRatio.value = savedOther_;
    }

    // The one pending slot of the range [first, first + 3), or -1 when none or more than one is.
    static int PendingVariant(const VehicleSoundSet& set, int first) {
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

    float savedPlayer_ = 1.0f;
    float savedOther_ = 1.0f;
};

TEST_F(VehicleSoundSetTest, TriggerScalesByTheCarsVolumeRatioAndLimitsThePriority) {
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
        VehicleSoundSet set;
        set.localCar = c.localCar;
        set.Trigger(43, c.priority, c.gain, 1.25f);
        const VehicleSoundSet::Request& request = set.requests[43];
        EXPECT_EQ(request.pending, 1);
        EXPECT_EQ(request.positional, 0);
        EXPECT_EQ(request.priority, c.wantPriority) << int(c.localCar) << " " << c.priority;
        EXPECT_FLOAT_EQ(request.volume, c.wantVolume);
        EXPECT_FLOAT_EQ(request.rate, 1.25f);
        EXPECT_FLOAT_EQ(set.SlotVolume(43), c.wantVolume);
    }
    // A positional request keeps its point; a plain one for the same slot replaces it.
    VehicleSoundSet set;
    set.TriggerAt(37, 1, 1.0f, 1.0f, {0.5f, -0.25f, 2.0f});
    EXPECT_EQ(set.requests[37].positional, 1);
    EXPECT_FLOAT_EQ(set.requests[37].position[2], 2.0f);
    set.Trigger(37, 1, 0.5f, 1.0f);
    EXPECT_EQ(set.requests[37].positional, 0);
    EXPECT_FLOAT_EQ(set.SlotVolume(37), 0.25f);
    // Slots outside the set are ignored, never written past it.
    set.Trigger(-1, 1, 1.0f, 1.0f);
    set.Trigger(VehicleSoundSet::kSlotCount, 1, 1.0f, 1.0f);
    set.TriggerAt(VehicleSoundSet::kSlotCount, 1, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(set.SlotVolume(-1), 0.0f);
    EXPECT_EQ(set.SlotVolume(VehicleSoundSet::kSlotCount), 0.0f);
    EXPECT_EQ(set.SlotVolume(5), 0.0f) << "nothing pending";
}

TEST_F(VehicleSoundSetTest, RandomVariantsOfGearChangesAndBackfires) {
    // The draw's thresholds: the third variant below 10922, the second below 21844, else the first.
    EXPECT_EQ(VehicleSoundSet::Variant(0), 2);
    EXPECT_EQ(VehicleSoundSet::Variant(10921), 2);
    EXPECT_EQ(VehicleSoundSet::Variant(10922), 1);
    EXPECT_EQ(VehicleSoundSet::Variant(21843), 1);
    EXPECT_EQ(VehicleSoundSet::Variant(21844), 0);
    EXPECT_EQ(VehicleSoundSet::Variant(32767), 0);

    // An upshift at the rev limit is loud, one at rest quiet; a fast-turning wheel raises the rate. Each
    // plays exactly one of the three gear-change slots of its kind, priority 1 on another car.
    VehicleSoundSet loud;
    loud.PlayShiftUp(1.5f, 1.0f);
    const int up = PendingVariant(loud, VehicleSoundSet::kSlotShiftUp);
    ASSERT_GE(up, VehicleSoundSet::kSlotShiftUp);
    EXPECT_EQ(loud.requests[up].priority, 1);
    EXPECT_NEAR(loud.requests[up].volume, 1.0f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_NEAR(loud.requests[up].rate, 1.375f, 0.05f + 1e-6f);
    VehicleSoundSet quiet;
    quiet.PlayShiftUp(-0.5f, 0.0f);
    const int quietUp = PendingVariant(quiet, VehicleSoundSet::kSlotShiftUp);
    ASSERT_GE(quietUp, VehicleSoundSet::kSlotShiftUp);
    EXPECT_NEAR(quiet.requests[quietUp].volume, 0.15f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_NEAR(quiet.requests[quietUp].rate, 0.875f, 0.05f + 1e-6f);

    VehicleSoundSet down;
    down.PlayShiftDown(0.5f);
    const int shiftDown = PendingVariant(down, VehicleSoundSet::kSlotShiftDown);
    ASSERT_GE(shiftDown, VehicleSoundSet::kSlotShiftDown);
    EXPECT_NEAR(down.requests[shiftDown].volume, 0.575f * 0.5f, 0.05f * 0.5f + 1e-6f);
    EXPECT_EQ(PendingVariant(down, VehicleSoundSet::kSlotShiftUp), -1);

    VehicleSoundSet backfire;
    backfire.localCar = 1;
    backfire.PlayBackfire();
    const int bang = PendingVariant(backfire, VehicleSoundSet::kSlotBackfire);
    ASSERT_GE(bang, VehicleSoundSet::kSlotBackfire);
    EXPECT_EQ(backfire.requests[bang].priority, 3);
    EXPECT_FLOAT_EQ(backfire.requests[bang].volume, 2.0f);

    // Over many draws every variant is heard.
    bool heard[3] = {};
    for (int i = 0; i < 60; ++i) {
        VehicleSoundSet set;
        set.PlayBackfire();
        const int slot = PendingVariant(set, VehicleSoundSet::kSlotBackfire);
        ASSERT_GE(slot, VehicleSoundSet::kSlotBackfire);
        heard[slot - VehicleSoundSet::kSlotBackfire] = true;
    }
    EXPECT_TRUE(heard[0] && heard[1] && heard[2]);
}

} // namespace
