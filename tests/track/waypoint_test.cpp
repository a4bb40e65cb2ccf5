#include "track/waypoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A chain of waypoints at the given centre-line points (x, z), each linked to its neighbours, lateral
// vector to the right of travel along +x (+z), racing points on the centre line.
std::vector<Waypoint> Chain(const std::vector<std::pair<float, float>>& points, bool closed = false) {
    std::vector<Waypoint> chain(points.size());
    const size_t n = chain.size();
    for (size_t i = 0; i < n; ++i) {
        Waypoint& w = chain[i];
        w.position[0] = w.racingPoint[0] = points[i].first;
        w.position[2] = w.racingPoint[2] = points[i].second;
        w.lateral[2] = 1.0f;
        w.branchId = 0;
        w.next = i + 1 < n ? &chain[i + 1] : (closed ? &chain[0] : nullptr);
        w.previous = i > 0 ? &chain[i - 1] : (closed ? &chain[n - 1] : nullptr);
    }
    for (Waypoint& w : chain) {
        w.ComputeDirection(2);
    }
    return chain;
}

TEST(WaypointTest, TheRacingPointBlendsTheWetAndTheDryLineByDryness) {
    Waypoint w;
    w.position[0] = 10.0f;
    w.lateral[2] = 1.0f;
    w.dryOffset = 2.0f;
    w.wetOffset = -1.0f;
    const struct {
        float dryness;
        float offset;
    } cases[] = {{1.0f, 2.0f}, {0.0f, -1.0f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        w.PlaceRacingPoint(c.dryness);
        EXPECT_FLOAT_EQ(w.racingOffset, c.offset) << c.dryness;
        EXPECT_FLOAT_EQ(w.racingPoint[2], c.offset) << c.dryness;
        EXPECT_FLOAT_EQ(w.racingPoint[0], 10.0f);
    }
}

TEST(WaypointTest, DeltaGoesToTheNextPointElseFromThePrevious) {
    std::vector<Waypoint> chain = Chain({{0.0f, 0.0f}, {3.0f, 4.0f}});
    chain[0].ComputeDelta();
    chain[1].ComputeDelta();
    EXPECT_FLOAT_EQ(chain[0].delta[2], 4.0f);
    EXPECT_FLOAT_EQ(chain[1].delta[0], 3.0f);
    Waypoint alone;
    alone.ComputeDelta();
    EXPECT_FLOAT_EQ(alone.delta[2], -1.0f);
}

TEST(WaypointTest, AStraightHasTheLargestRadiusAndTheLeastBends) {
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(0.0f, 7.0f * static_cast<float>(i));
    }
    std::vector<Waypoint> chain = Chain(points);
    for (Waypoint& w : chain) {
        w.ComputeTurnRadius();
    }
    const Waypoint& w = chain[2];
    EXPECT_FLOAT_EQ(w.segmentLength, 7.0f);
    EXPECT_FLOAT_EQ(w.turnRadius, Waypoint::kStraightRadius);
    for (float angle : w.bendAngles) {
        EXPECT_FLOAT_EQ(angle, Waypoint::kMinBendAngle);
    }
    EXPECT_FLOAT_EQ(chain[0].turnRadius, 0.0f) << "no previous point: not computed";
    EXPECT_FLOAT_EQ(chain[8].turnRadius, 0.0f) << "the next point ends the chain";
}

TEST(WaypointTest, TheHeadingIsTheYawOfTheCarsThatTravelAlongTheDirection) {
    const struct {
        float x, z;
    } directions[] = {{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}, {0.6f, -0.8f}, {-0.6f, 0.8f}};
    for (const auto& d : directions) {
        std::vector<Waypoint> chain = Chain({{0.0f, 0.0f}, {d.x * 5.0f, d.z * 5.0f}});
        const float h = chain[0].heading;
        EXPECT_NEAR(-std::sin(h), d.x, 1e-5f) << d.x << " " << d.z;
        EXPECT_NEAR(-std::cos(h), d.z, 1e-5f) << d.x << " " << d.z;
    }
}

TEST(WaypointTest, ACircleGivesItsRadiusAndGrowingBends) {
    // 5-m chords of a circle of 60 m.
    constexpr float kRadius = 60.0f;
    const float step = 2.0f * std::asin(2.5f / kRadius);
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 12; ++i) {
        const float a = step * static_cast<float>(i);
        points.emplace_back(kRadius * std::cos(a), kRadius * std::sin(a));
    }
    std::vector<Waypoint> chain = Chain(points);
    for (Waypoint& w : chain) {
        w.ComputeTurnRadius();
    }
    const Waypoint& w = chain[3];
    EXPECT_NEAR(w.turnRadius, kRadius, 0.01f * kRadius);
    // The chords to the next point and to the point k + 2 ahead span half the arc between their ends.
    for (int k = 0; k < Waypoint::kBendAngles; ++k) {
        EXPECT_NEAR(w.bendAngles[k], (static_cast<float>(k) + 1.0f) * step * 0.5f, 1e-4f) << k;
    }
}

TEST(WaypointTest, RoomTablesHoldTheDistanceToWhereTheRoomShrinks) {
    // Points 10 m apart; the room on the negative side shrinks from the first point on: 3.2, 2.5, 1.8, 0.5 m.
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 60; ++i) {
        points.emplace_back(10.0f * static_cast<float>(i), 0.0f);
    }
    std::vector<Waypoint> chain = Chain(points);
    const float rooms[] = {9.0f, 3.2f, 2.5f, 1.8f, 0.5f};
    for (Waypoint& w : chain) {
        w.roomNegative = 9.0f;
        w.roomPositive = 20.0f;
    }
    for (int i = 0; i < 5; ++i) {
        chain[static_cast<size_t>(i)].roomNegative = rooms[i];
    }
    Waypoint& w = chain[0];
    w.ComputeRoomTables(60);
    const float negative[] = {40.0f, 30.0f, 20.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f};
    for (int k = 0; k < Waypoint::kRoomEntries; ++k) {
        EXPECT_FLOAT_EQ(w.roomAheadNegative[k], negative[k]) << k;
        EXPECT_FLOAT_EQ(w.roomAheadPositive[k], Waypoint::kRoomLookAhead) << "never shrinks within 500 m";
    }
    // An open chain shorter than the look-ahead leaves what it did not reach as it was.
    Waypoint& late = chain[50];
    late.roomAheadPositive[3] = 77.0f;
    late.ComputeRoomTables(60);
    EXPECT_FLOAT_EQ(late.roomAheadPositive[3], 77.0f);
    EXPECT_FLOAT_EQ(late.roomAheadNegative[0], 0.0f);
    // Two points on top of each other in a loop: the walk ends.
    std::vector<Waypoint> stuck = Chain({{0.0f, 0.0f}, {0.0f, 0.0f}}, true);
    stuck[0].ComputeRoomTables(2);
    EXPECT_FLOAT_EQ(stuck[0].roomAheadNegative[7], 0.0f);
}

TEST(WaypointTest, RoomAheadReadsTheTableOfTheLateralSide) {
    Waypoint w;
    for (int k = 0; k < Waypoint::kRoomEntries; ++k) {
        w.roomAheadNegative[k] = -1.0f - static_cast<float>(k);
        w.roomAheadPositive[k] = 1.0f + static_cast<float>(k);
    }
    const struct {
        float lateral;
        float room;
    } cases[] = {{-9.0f, -8.0f},
                 {2.9f, 3.0f},
                 {-0.5f, 1.0f},
                 {-1.5f, -2.0f},
                 {1e30f, 8.0f},
                 {-1e30f, -8.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(w.GetRoomAhead(c.lateral), c.room) << c.lateral;
    }
}

TEST(WaypointTest, OutsideDistanceMeasuresBeyondTheStrip) {
    std::vector<Waypoint> chain = Chain({{0.0f, 0.0f}, {10.0f, 0.0f}, {20.0f, 0.0f}});
    for (Waypoint& w : chain) {
        w.drivableWidths[0] = 5.0f;
        w.drivableWidths[1] = 6.0f;
    }
    const Waypoint& w = chain[1];
    const struct {
        float x, y, z;
        float outside;
    } cases[] = {
        {12.0f, 0.0f, 7.0f, 1.0f},  // 1 m beyond the positive drivable width, between the points
        {12.0f, 0.0f, -6.0f, 1.0f}, // and the negative one
        {10.0f, 4.0f, 0.0f, 1.0f},  // 4 m above the point
        {23.0f, 0.0f, 0.0f, 3.0f},  // 3 m beyond the next point
        {4.0f, 0.0f, 0.0f, -3.0f},  // inside: by the height limit
        {12.0f, 0.0f, 4.5f, -1.5f}, // inside
    };
    for (const auto& c : cases) {
        const float p[3] = {c.x, c.y, c.z};
        EXPECT_NEAR(w.OutsideDistance(p), c.outside, 1e-5f) << c.x << " " << c.y << " " << c.z;
    }
    // The end of an open chain is open beyond it; a neighbour on the point itself leaves no strip.
    const float far[3] = {80.0f, 0.0f, 0.0f};
    EXPECT_LT(chain[2].OutsideDistance(far), 0.0f);
    chain[0].position[0] = 10.0f;
    const float p[3] = {10.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(w.OutsideDistance(p), 10.0f);
}

TEST(WaypointTest, CurvatureThroughThreePoints) {
    const float r = 50.0f;
    const struct {
        float a0, a1, a2; // angles on the circle
    } arcs[] = {{0.0f, 0.1f, 0.2f}, {1.0f, 0.9f, 0.3f}, {-2.0f, 0.0f, 2.5f}};
    for (const auto& a : arcs) {
        EXPECT_NEAR(CurvatureThroughPoints(r * std::cos(a.a0), r * std::sin(a.a0), r * std::cos(a.a1),
                                           r * std::sin(a.a1), r * std::cos(a.a2), r * std::sin(a.a2)),
                    1.0f / r, 1e-6f);
    }
    EXPECT_FLOAT_EQ(CurvatureThroughPoints(0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f), 0.0f) << "collinear";
    EXPECT_FLOAT_EQ(CurvatureThroughPoints(1.0f, 2.0f, 1.0f, 2.0f, 5.0f, 0.0f), 0.0f) << "coincide";
    EXPECT_NEAR(CurvatureThroughPoints(-1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f), 1.0f, 1e-6f);
}

} // namespace
