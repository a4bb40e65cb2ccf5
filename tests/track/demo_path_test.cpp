#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_path_fixture.h"
#include "lib/images.h"
#include "lib/track_aiw.h"
#include "physics/ground/hat_tree.h"
#include "track/ai_db.h"

namespace fs = std::filesystem;

namespace {

// The demo content's AI file is what the track generator writes.
TEST(DemoPathFileTest, TheCommittedAIFileIsTheGeneratedOne) {
    const tools::TrackScene& track = demo_path::DemoTrack();
    EXPECT_EQ(tools::TrackAIWName(track), "Demo.aiw");
    const fs::path path =
        fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo" / tools::TrackAIWName(track);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::ReadFileBytes(path.string(), bytes)) << path;
    // Compared whole, not printed: the file is long.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == tools::BuildTrackAIW(track))
        << "run maketrack " << path.parent_path().string();
}

class DemoPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        demo_path::LoadDemoPath(db_);
        db_.PrepareSession(1.0f);
    }
    int Count(int branch) const {
        int n = 0;
        for (const Waypoint& w : db_.waypoints) {
            n += w.branchId == branch ? 1 : 0;
        }
        return n;
    }
    const tools::TrackGeometry& geometry_ = demo_path::DemoTrack().geometry;
    const tools::TrackAIWLayout aiw_ = tools::AIWLayoutOf(demo_path::DemoTrack());
    AIDatabase db_;
};

TEST_F(DemoPathTest, AClosedMainLoopAndAPitLaneThatLeavesAndRejoinsIt) {
    EXPECT_EQ(Count(0), 626);
    EXPECT_EQ(Count(1), 141);
    EXPECT_EQ(db_.leftHandedPits, 1);
    EXPECT_NEAR(db_.lapLength, aiw_.lapLength, 1e-2f);
    EXPECT_NEAR(db_.sector1Length, aiw_.lapLength / 3.0f, 1e-2f);
    EXPECT_NEAR(db_.sector2Length, 2.0f * aiw_.lapLength / 3.0f, 1e-2f);
    // The fuel use factor is the time of a racing lap at a single-seater's mean speed (s).
    EXPECT_NEAR(db_.fuelUse, aiw_.lapLength / 40.0f, 0.01f);

    // From the start line round the loop, the lap distance growing and the sector following it.
    const Waypoint* start = &db_.waypoints[0];
    const Waypoint* w = start;
    const Waypoint* entry = nullptr;
    int steps = 0;
    do {
        ASSERT_EQ(w->branchId, 0);
        // (The centreline spreads what is left of its closing gap along the lap: a point may lie a few
        // millimetres more than the spacing from the next.)
        ASSERT_LE(std::hypot(w->delta[0], w->delta[2]), aiw_.waypointSpacing + 1e-2f);
        EXPECT_EQ(w->score,
                  w->lapDistance <= db_.sector1Length ? 0 : (w->lapDistance <= db_.sector2Length ? 1 : 2));
        if (w->next != start) {
            EXPECT_GT(w->next->lapDistance, w->lapDistance);
        }
        if (w->branch != nullptr && w->branch->branchId == 1) {
            EXPECT_EQ(entry, nullptr) << "one pit entry";
            entry = w;
        }
        w = w->next;
    } while (w != start && ++steps < 1000);
    EXPECT_EQ(steps, 625);
    ASSERT_NE(entry, nullptr);

    // The pit lane runs from the entry along the main straight, its distance growing, to a point of the main
    // loop beyond the start line.
    const Waypoint* pit = entry->branch;
    EXPECT_EQ(pit->previous, entry);
    EXPECT_FLOAT_EQ(pit->pitLaneDistance, 0.0f);
    int lane = 1;
    for (; pit->next->branchId == 1; pit = pit->next, ++lane) {
        EXPECT_GT(pit->next->position[2], pit->position[2]);
        if (pit->next->next->branchId == 1) {
            EXPECT_NEAR(pit->next->pitLaneDistance, pit->pitLaneDistance + pit->segmentLength, 1e-3f);
        }
    }
    EXPECT_EQ(lane, 141);
    EXPECT_EQ(pit->next->branchId, 0);
    // The line the cars follow bends gently from the racing line into the lane and back out onto it: no
    // step across the road at either end, which would be a bend to take at walking pace.
    std::vector<const Waypoint*> way = {entry->previous, entry};
    for (const Waypoint* p = entry->branch; p->branchId == 1; p = p->next) {
        way.push_back(p);
    }
    way.push_back(pit->next);
    way.push_back(pit->next->next);
    float sharpest = 0.0f;
    for (size_t i = 2; i < way.size(); ++i) {
        const float* p0 = way[i - 2]->racingPoint;
        const float* p1 = way[i - 1]->racingPoint;
        const float* p2 = way[i]->racingPoint;
        const float a = std::atan2(p1[0] - p0[0], p1[2] - p0[2]);
        const float b = std::atan2(p2[0] - p1[0], p2[2] - p1[2]);
        sharpest = std::max(sharpest, std::fabs(std::remainder(b - a, 6.2831853f)));
    }
    EXPECT_LT(sharpest, 0.2f) << "rad between successive steps";
    EXPECT_GT(pit->next->lapDistance, 0.0f);
    EXPECT_LT(pit->next->lapDistance, db_.sector1Length);
    EXPECT_LT(entry->lapDistance, db_.lapLength);
    EXPECT_GT(entry->lapDistance, db_.sector2Length);
}

TEST_F(DemoPathTest, EachPitBoxHasASpurTiedToThePitLane) {
    int spurs = 0;
    for (const Waypoint& w : db_.waypoints) {
        if (w.branchId < db_.firstPitBoxBranch) {
            continue;
        }
        const int team = w.branchId - db_.firstPitBoxBranch;
        SCOPED_TRACE(team);
        ++spurs;
        const SpotPose box = db_.GetSpotPose(team);
        EXPECT_FLOAT_EQ(w.position[0], box.position[0]);
        EXPECT_FLOAT_EQ(w.position[2], box.position[2]);
        ASSERT_NE(w.branch, nullptr);
        EXPECT_EQ(w.branch->branchId, 1);
        EXPECT_NEAR(w.dryOffset, aiw_.spotOffset - aiw_.pitLaneOffset, 1e-3f)
            << "beside the lane, towards the wall";
        // Its pit-lane distance lies between those of the lane's points around it.
        EXPECT_GT(w.pitLaneDistance, w.branch->previous->previous->pitLaneDistance);
        EXPECT_LT(w.pitLaneDistance, w.branch->next->pitLaneDistance);
    }
    EXPECT_EQ(spurs, aiw_.teams);
}

// Points around the whole lap, across the track and the run-off, find the main loop's waypoint beside them,
// with and without the previous answer as a hint; points of the pit lane and its row of spots find the pit
// lane.
TEST_F(DemoPathTest, TheNearestWaypointAroundTheCircuitAndItsPitLane) {
    const std::vector<Waypoint*> loop = [&] {
        std::vector<Waypoint*> points;
        for (Waypoint& w : db_.waypoints) {
            if (w.branchId == 0) {
                points.push_back(&w);
            }
        }
        return points;
    }();
    const int n = static_cast<int>(loop.size());
    Waypoint* hint = nullptr;
    for (int i = 0; i < n; ++i) {
        const Waypoint& a = *loop[static_cast<size_t>(i)];
        const Waypoint& b = *a.next;
        for (float t : {0.0f, 0.5f}) {
            for (float offset : {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f, 12.0f}) {
                float p[3];
                for (int k = 0; k < 3; ++k) {
                    p[k] = a.position[k] + t * (b.position[k] - a.position[k]) + offset * a.lateral[k];
                }
                for (Waypoint* from : {static_cast<Waypoint*>(nullptr), hint}) {
                    const Waypoint* found = db_.FindNearestWaypoint(p, from);
                    ASSERT_NE(found, nullptr);
                    // Inside the main straight's ends the ramps of the pit lane share the road, leaving and
                    // joining the racing line: a pit-lane point beside the position answers as well.
                    const bool beside = found == &a || found == a.previous || found == &b;
                    const float apart = std::fabs(found->lapDistance - a.lapDistance);
                    const bool ramp = found->branchId == 1 && apart <= aiw_.waypointSpacing + 1e-2f;
                    EXPECT_TRUE(beside || ramp)
                        << "lap distance " << a.lapDistance << " + " << t << ", offset " << offset
                        << (from != nullptr ? " with a hint" : "") << ": found " << found->lapDistance
                        << " on branch " << found->branchId;
                }
                hint = db_.FindNearestWaypoint(p, hint);
            }
        }
    }

    // The pit lane lies beside the main straight, which runs along +z from the start line at the origin: a
    // lap distance there is its z.
    for (float z = aiw_.pitLaneFirst + 5.0f; z <= aiw_.pitLaneLast - 5.0f; z += 2.5f) {
        for (float offset : {aiw_.spotOffset, aiw_.pitLaneOffset, aiw_.pitLaneOffset + 1.5f}) {
            const tools::CentrePoint c = geometry_.Line().At(z);
            const float p[3] = {static_cast<float>(c.x + c.right.x * offset),
                                static_cast<float>(geometry_.GroundY(z, offset)),
                                static_cast<float>(c.z + c.right.z * offset)};
            for (Waypoint* from : {static_cast<Waypoint*>(nullptr), loop[0], &db_.waypoints[200]}) {
                const Waypoint* found = db_.FindNearestWaypoint(p, from);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->branchId, 1) << z << " " << offset;
                EXPECT_LE(std::fabs(found->position[2] - z), aiw_.waypointSpacing) << z << " " << offset;
            }
        }
    }
}

TEST_F(DemoPathTest, TheSpotsStandOnTheGroundApartAndFacingTheWayOfTravel) {
    const HatTree& ground = demo_path::DemoGround();
    struct Spot {
        SpotPose pose;
        bool grid;
    };
    std::vector<Spot> spots;
    for (int n = 0; n < aiw_.gridSlots; ++n) {
        ASSERT_TRUE(PoseIsSet(db_.gridSlots[static_cast<size_t>(n)])) << n;
        spots.push_back({db_.GetGridSlot(n), true});
    }
    for (int team = 0; team < aiw_.teams; ++team) {
        spots.push_back({db_.GetSpotPose(team), false});
        for (int g = 0; g < aiw_.garageSpots; ++g) {
            spots.push_back({db_.GetGarageSpotPose(team, g), false});
        }
    }
    EXPECT_FALSE(PoseIsSet(db_.GetSpotPose(aiw_.teams)));
    for (size_t i = 0; i < spots.size(); ++i) {
        const SpotPose& s = spots[i].pose;
        SCOPED_TRACE(i);
        ASSERT_TRUE(PoseIsSet(s));
        HatQuery query;
        query.x = s.position[0];
        query.y = s.position[1];
        query.z = s.position[2];
        query.riseLimit = 1.0;
        const HatPoly* patch = ground.GetHeight(query);
        ASSERT_NE(patch, nullptr) << "ground of the height tree under every spot";
        EXPECT_NEAR(query.height, s.position[1], 0.01);
        // The grid on the road, the pit boxes and garage spots on the pit lane's asphalt.
        EXPECT_EQ(patch->materialIndex, tools::kSurfaceRoad);
        // Facing the waypoint's direction of travel; the grid on the main track, the rest on the pit lane.
        const Waypoint* w = db_.FindNearestWaypoint(s.position, nullptr);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->branchId, spots[i].grid ? 0 : 1);
        const float forward[2] = {-std::sin(s.angles.yaw), -std::cos(s.angles.yaw)};
        EXPECT_GT(forward[0] * w->direction[0] + forward[1] * w->direction[2], 0.95f);
        // A car's length and width apart from every other spot.
        for (size_t j = i + 1; j < spots.size(); ++j) {
            const float dx = spots[j].pose.position[0] - s.position[0];
            const float dz = spots[j].pose.position[2] - s.position[2];
            EXPECT_GT(dx * dx + dz * dz, 4.5f * 4.5f) << j;
        }
    }
    // Pole ahead of the second place, which is ahead of the third.
    EXPECT_GT(db_.FindNearestWaypoint(spots[0].pose.position, nullptr)->lapDistance, db_.lapLength - 10.0f);
    EXPECT_GT(spots[0].pose.position[2], spots[1].pose.position[2]);
    EXPECT_GT(spots[1].pose.position[2], spots[2].pose.position[2]);
}

TEST_F(DemoPathTest, TheGrooveRunsRoundTheWholeLoopOnTheRoad) {
    struct Marks : MarkSets {
        void Clear(int32_t) override {}
        void AddSegment(int32_t kind, const MarkPoint& start, const MarkPoint&) override {
            (kind == 9 ? dry : wet).push_back(start);
        }
        std::vector<MarkPoint> dry;
        std::vector<MarkPoint> wet;
    } marks;
    db_.LayGroove(demo_path::DemoGround(), marks);
    ASSERT_EQ(marks.dry.size(), 626u);
    ASSERT_EQ(marks.wet.size(), 626u);
    for (const MarkPoint& m : marks.dry) {
        // Just above the ground of the height tree there, or above the kerb where an edge of the groove
        // reaches it.
        HatQuery q;
        q.x = m.position[0];
        q.y = m.position[1];
        q.z = m.position[2];
        q.riseLimit = 1.0;
        ASSERT_NE(demo_path::DemoGround().GetHeight(q), nullptr);
        const double above = m.position[1] - q.height;
        EXPECT_GE(above, 0.06 - 1e-3) << m.position[0] << ", " << m.position[2];
        EXPECT_LE(above, 0.06 + tools::TrackLift::kKerb - tools::TrackLift::kRoad + 1e-3)
            << m.position[0] << ", " << m.position[2];
        EXPECT_EQ(m.colour >> 24, static_cast<uint32_t>(0.8f * 254.0f));
    }
}

} // namespace
