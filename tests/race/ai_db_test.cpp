/*
 * Checks the AI database's spot lookups and its nearest-waypoint search. The spot tests write
 * entries directly and read them back through the getters and PoseIsSet. The waypoint tests share
 * a fixture whose links point into the database's own vector, and they compare addresses, so a
 * result must be the stored element itself.
 */
#include "race/ai_db.h"

#include <gtest/gtest.h>

namespace {

TEST(SpotPoseTest, ASpotIsSetByItsGroundPositionOrAnyAngle) {
    SpotPose pose;
    EXPECT_FALSE(PoseIsSet(pose));
    // The height alone does not set a spot.
    pose.position[1] = 3.0f;
    EXPECT_FALSE(PoseIsSet(pose));
    for (int field = 0; field < 5; ++field) {
        SpotPose one;
        // A fresh pose each pass leaves one field non-zero, so no field can pass on another's
        // value; the negative value rules out a plain "greater than zero" test.
        float* values[] = {&one.position[0], &one.position[2], &one.angles.pitch, &one.angles.yaw,
                           &one.angles.roll};
        *values[field] = -0.5f;
        EXPECT_TRUE(PoseIsSet(one)) << field;
    }
}

TEST(SpotPoseTest, SpotsOutsideTheTablesReadAsUnset) {
    AIDatabase db;
    // The last valid indices: 51 of 52 spots, 2 of 3 garages, 103 of 104 grid slots.
    db.pitSpots[51].position[0] = 1.0f;
    db.garageSpots[51][2].position[0] = 2.0f;
    db.gridSlots[103].position[0] = 3.0f;
    EXPECT_TRUE(PoseIsSet(db.GetSpotPose(51)));
    EXPECT_TRUE(PoseIsSet(db.GetPitSpotPose(51, 2)));
    EXPECT_TRUE(PoseIsSet(db.GetGridSlot(103)));
    for (int bad : {-1, 52, 1000}) {
        EXPECT_FALSE(PoseIsSet(db.GetSpotPose(bad)));
        EXPECT_FALSE(PoseIsSet(db.GetPitSpotPose(bad, 0)));
    }
    EXPECT_FALSE(PoseIsSet(db.GetPitSpotPose(51, 3)));
    EXPECT_FALSE(PoseIsSet(db.GetGridSlot(104)));
}

// A chain of ten waypoints 10 m apart along x, and a bridge 1 m above waypoint 3 that belongs to no chain.
class WaypointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sized before any link is taken: growing the vector later could move the waypoints and
        // leave next and previous dangling.
        db_.waypoints.resize(11);
        for (int i = 0; i < 10; ++i) {
            Waypoint& w = db_.waypoints[static_cast<size_t>(i)];
            w.position[0] = 10.0f * static_cast<float>(i);
            w.next = i < 9 ? &db_.waypoints[static_cast<size_t>(i + 1)] : nullptr;
            w.previous = i > 0 ? &db_.waypoints[static_cast<size_t>(i - 1)] : nullptr;
        }
        // No link leads here, so a walk along the chain cannot reach it.
        Waypoint& bridge = db_.waypoints[10];
        bridge.position[0] = 31.0f;
        bridge.position[1] = 8.0f;
    }
    AIDatabase db_;
};

TEST_F(WaypointTest, WithoutAHintTheNearestCountsHeightFourfold) {
    const float onTrack[3] = {32.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestWaypoint(onTrack, nullptr), &db_.waypoints[3]);
    const float onBridge[3] = {32.0f, 8.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestWaypoint(onBridge, nullptr), &db_.waypoints[10]);
}

TEST_F(WaypointTest, FromAHintTheWalkFollowsTheChainBothWays) {
    const float ahead[3] = {71.0f, 0.0f, 2.0f};
    // Five links forward, from x = 20 to x = 70, 1 m short of the point.
    EXPECT_EQ(db_.FindNearestWaypoint(ahead, &db_.waypoints[2]), &db_.waypoints[7]);
    const float behind[3] = {9.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestWaypoint(behind, &db_.waypoints[8]), &db_.waypoints[1]);
}

TEST(WaypointSearchTest, NoWaypointsNoAnswer) {
    AIDatabase db;
    const float p[3] = {};
    EXPECT_EQ(db.FindNearestWaypoint(p, nullptr), nullptr);
}

} // namespace
