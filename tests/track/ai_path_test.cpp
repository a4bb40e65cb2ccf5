#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "demo_path_fixture.h"
#include "physics/ground/hat_tree.h"
#include "physics/light/light_model.h"
#include "physics_support/ground_fixtures.h"
#include "track/ai_db.h"

namespace {

constexpr float kPi = 3.14159265f;

// Ground of a height function, 200 m across around the origin.
HatTree GroundOf(const ground_test::HeightFunction& height) {
    HatTree tree;
    HatMesh mesh;
    ground_test::AddGrid(mesh, -100.0, -100.0, 40, 40, 5.0, height);
    ground_test::BuildTree(tree, mesh, GroundMaterials());
    return tree;
}

// An open chain of waypoints at the points, linked both ways, racing points on the centre line.
void MakeChain(AIDatabase& db, const std::vector<std::array<float, 3>>& points) {
    db.waypoints.assign(points.size(), Waypoint());
    for (size_t i = 0; i < points.size(); ++i) {
        Waypoint& w = db.waypoints[i];
        for (int k = 0; k < 3; ++k) {
            w.position[k] = w.racingPoint[k] = points[i][static_cast<size_t>(k)];
        }
        w.branchId = 0;
        w.previous = i > 0 ? &db.waypoints[i - 1] : nullptr;
        w.next = i + 1 < points.size() ? &db.waypoints[i + 1] : nullptr;
    }
}

TEST(CurvatureTest, ACircleOnLevelGroundCurvesByItsRadiusSignedByItsSide) {
    const HatTree ground = GroundOf([](double, double) { return 0.0; });
    constexpr float kRadius = 50.0f;
    for (float sense : {1.0f, -1.0f}) {
        // Counter-clockwise seen from above (sense 1) the centre lies to the left of travel.
        std::vector<std::array<float, 3>> points;
        for (int i = 0; i < 20; ++i) {
            const float a = sense * 0.1f * static_cast<float>(i);
            points.push_back({kRadius * std::cos(a), 0.0f, kRadius * std::sin(a)});
        }
        AIDatabase db;
        MakeChain(db, points);
        db.ComputeCurvature(ground, nullptr);
        for (int i = 1; i < 19; ++i) {
            const Waypoint& w = db.waypoints[static_cast<size_t>(i)];
            EXPECT_NEAR(w.horizontalCurvature, sense / kRadius, 1e-4f) << i;
            EXPECT_NEAR(w.verticalCurvature, 0.0f, 1e-4f) << i;
            EXPECT_NEAR(w.gravity[0], 0.0f, 1e-4f);
            EXPECT_NEAR(w.gravity[1], -9.81f, 1e-4f);
            EXPECT_NEAR(w.gravity[2], 0.0f, 1e-4f);
        }
        EXPECT_FLOAT_EQ(db.waypoints[0].horizontalCurvature, 0.0f) << "no previous point";
    }
}

TEST(CurvatureTest, ACrestCurvesUpAndASlopeTiltsGravity) {
    constexpr double kCrest = 200.0; // m, radius of the crest and of the dip
    const struct {
        const char* ground;
        std::function<double(double, double)> height;
        float vertical; // 1/m
        float along;    // gravity along the path, m/s^2
    } cases[] = {
        {"crest", [](double, double z) { return -z * z / (2.0 * kCrest); }, 1.0f / 200.0f, 0.0f},
        {"dip", [](double, double z) { return z * z / (2.0 * kCrest); }, -1.0f / 200.0f, 0.0f},
        // Uphill the along-path gravity is positive: it brakes the car.
        {"uphill", [](double, double z) { return 0.1 * z; }, 0.0f, 9.81f * 0.1f / std::sqrt(1.01f)},
    };
    for (const auto& c : cases) {
        const HatTree ground = GroundOf(c.height);
        std::vector<std::array<float, 3>> points;
        for (int i = -2; i <= 2; ++i) {
            const float z = 5.0f * static_cast<float>(i);
            points.push_back({0.0f, static_cast<float>(c.height(0.0, z)), z});
        }
        AIDatabase db;
        MakeChain(db, points);
        db.ComputeCurvature(ground, &db.waypoints[2]);
        const Waypoint& w = db.waypoints[2];
        EXPECT_NEAR(w.verticalCurvature, c.vertical, 2e-4f) << c.ground;
        EXPECT_NEAR(w.horizontalCurvature, 0.0f, 1e-5f) << c.ground;
        EXPECT_NEAR(w.gravity[2], c.along, 0.02f) << c.ground;
        EXPECT_FLOAT_EQ(db.waypoints[1].verticalCurvature, 0.0f) << "only the one asked for";
    }
}

TEST(CurvatureTest, WithoutGroundUnderAPointItIsStraightAndLevel) {
    const HatTree ground = GroundOf([](double, double) { return 0.0; });
    AIDatabase db;
    MakeChain(db, {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 3.0f}, {500.0f, 0.0f, 0.0f}});
    Waypoint& w = db.waypoints[1];
    w.horizontalCurvature = 0.3f;
    w.gravity[0] = 2.0f;
    db.ComputeCurvature(ground, &w);
    EXPECT_FLOAT_EQ(w.horizontalCurvature, 0.0f);
    EXPECT_FLOAT_EQ(w.gravity[0], 0.0f);
    EXPECT_FLOAT_EQ(w.gravity[1], -9.81f);
}

// The demo car's speed profile on the demo circuit, from the path as the track generator writes it.
class SpeedProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        demo_path::BuildDemoCar(car_);
        demo_path::LoadDemoPath(db_);
        db_.PrepareSession(1.0f);
        db_.ComputeWaypointSpeeds(car_, demo_path::DemoGround());
    }
    // The main loop's waypoints in the order of travel from the start line.
    std::vector<const Waypoint*> MainLoop() const {
        std::vector<const Waypoint*> loop;
        const Waypoint* w = &db_.waypoints[0];
        do {
            loop.push_back(w);
            w = w->next;
        } while (w != &db_.waypoints[0] && loop.size() < db_.waypoints.size());
        return loop;
    }
    LightModel car_;
    AIDatabase db_;
};

// The car brakes into the turns and accelerates out of them: the speed falls over the last stretch before the
// hairpin and turn 7 to a minimum inside each and rises after it; the corners rank by their speeds, the
// hairpin slowest, then turn 7, turn 8, the sweeper; the main straight is the fastest place of the lap.
TEST_F(SpeedProfileTest, TheCarSlowsBeforeEachTurnAndGathersSpeedAfterIt) {
    const tools::TrackGeometry& geometry = demo_path::DemoTrack().geometry;
    const tools::CircuitDescription& d = geometry.Description();
    const std::vector<const Waypoint*> loop = MainLoop();
    ASSERT_EQ(loop.size(), static_cast<size_t>(std::ceil(geometry.Length() / 5.0)));
    auto speedAt = [&](double s) {
        s = std::fmod(s + geometry.Length(), geometry.Length());
        const Waypoint* nearest = loop[0];
        for (const Waypoint* w : loop) {
            if (std::fabs(w->lapDistance - s) < std::fabs(nearest->lapDistance - s)) {
                nearest = w;
            }
        }
        return nearest->reachableSpeed;
    };
    // The lap distances where the named corner's first arc begins and its last ends.
    auto corner = [&](const char* name, double& entry, double& exit) {
        entry = -1.0;
        for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
            if (d.elements[static_cast<size_t>(e)].name == name) {
                entry = entry < 0.0 ? geometry.Line().ElementStart(e) : entry;
                exit = geometry.Line().ElementEnd(e);
            }
        }
        ASSERT_GE(entry, 0.0) << name;
    };
    auto slowestIn = [&](double entry, double exit) {
        float slowest = 1e9f;
        for (const Waypoint* w : loop) {
            if (w->lapDistance >= entry && w->lapDistance <= exit) {
                slowest = std::fmin(slowest, w->reachableSpeed);
            }
        }
        return slowest;
    };
    float fastest = 0.0f;
    const Waypoint* fastestAt = nullptr;
    for (const Waypoint* w : loop) {
        if (w->reachableSpeed > fastest) {
            fastest = w->reachableSpeed;
            fastestAt = w;
        }
    }
    for (const char* name : {"Hairpin", "Turn 7"}) {
        SCOPED_TRACE(name);
        double entry = 0.0;
        double exit = 0.0;
        ASSERT_NO_FATAL_FAILURE(corner(name, entry, exit));
        const float slowest = slowestIn(entry, exit);
        // Braking: every point of the last 50 m before the turn slower than the one before it.
        for (double s = entry - 50.0; s < entry; s += 5.0) {
            EXPECT_LT(speedAt(s + 5.0), speedAt(s)) << s;
        }
        EXPECT_GT(speedAt(entry - 50.0), 1.5f * slowest);
        // Accelerating out: faster every 5 m over the first 100 m of the next straight.
        for (double s = exit; s < exit + 100.0; s += 5.0) {
            EXPECT_GT(speedAt(s + 5.0), speedAt(s)) << s;
        }
        EXPECT_LT(speedAt(entry - 50.0), fastest);
    }
    // The corners by the speed the car can take them at on the racing line, wherever it comes from.
    float speeds[4] = {};
    const char* ranked[4] = {"Hairpin", "Turn 7", "Turn 8", "Sweeper"};
    for (int i = 0; i < 4; ++i) {
        double entry = 0.0;
        double exit = 0.0;
        ASSERT_NO_FATAL_FAILURE(corner(ranked[i], entry, exit));
        speeds[i] = 1e9f;
        for (const Waypoint* w : loop) {
            if (w->lapDistance >= entry && w->lapDistance <= exit) {
                speeds[i] = std::fmin(speeds[i], car_.EstimateCornerSpeed(w->verticalCurvature, w->gravity,
                                                                          w->horizontalCurvature, 16.0f));
            }
        }
    }
    EXPECT_GT(speeds[0], 8.0f) << "m/s through the hairpin";
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(speeds[i], speeds[i - 1] + 3.0f) << ranked[i] << " faster than " << ranked[i - 1];
    }
    // The main straight runs from its start, before the start line, to the hairpin.
    ASSERT_NE(fastestAt, nullptr);
    const double mainStraightStart = geometry.Length() - d.startDistance;
    EXPECT_TRUE(fastestAt->lapDistance > mainStraightStart ||
                fastestAt->lapDistance < d.elements[0].length - d.startDistance)
        << "the fastest point at lap distance " << fastestAt->lapDistance;
}

// No speed change between two points asks more of the car than its estimates allow, and no point is faster
// than the car can corner there.
TEST_F(SpeedProfileTest, TheProfileStaysWithinTheCarsGrip) {
    const std::vector<const Waypoint*> loop = MainLoop();
    for (size_t i = 0; i < loop.size(); ++i) {
        const Waypoint& a = *loop[i];
        const Waypoint& b = *loop[(i + 1) % loop.size()];
        SCOPED_TRACE(a.lapDistance);
        EXPECT_GT(a.reachableSpeed, 0.0f);
        EXPECT_LE(a.reachableSpeed, a.cornerSpeed);
        EXPECT_LE(a.cornerSpeed,
                  car_.EstimateCornerSpeed(a.verticalCurvature, a.gravity, a.horizontalCurvature, 16.0f) +
                      1e-3f);
        const float length = a.segmentLength;
        const float va = a.reachableSpeed;
        const float vb = b.reachableSpeed;
        const float change = (vb * vb - va * va) / (2.0f * length);
        auto estimate = [&](auto fn) {
            return std::fmax((car_.*fn)(va, a.verticalCurvature, a.gravity, a.horizontalCurvature),
                             (car_.*fn)(vb, a.verticalCurvature, a.gravity, a.horizontalCurvature));
        };
        if (change < 0.0f) {
            EXPECT_LE(-change, 1.05f * estimate(&LightModel::EstimateBrakingDecel));
        } else {
            EXPECT_LE(change, 1.05f * estimate(&LightModel::EstimateDriveAccel));
        }
    }
}

TEST_F(SpeedProfileTest, LapTimesGrowFromTheStartLineToTheLapEstimate) {
    const std::vector<const Waypoint*> loop = MainLoop();
    EXPECT_FLOAT_EQ(loop[0]->lapTime, 0.0f);
    for (size_t i = 1; i < loop.size(); ++i) {
        EXPECT_GT(loop[i]->lapTime, loop[i - 1]->lapTime) << i;
    }
    EXPECT_FLOAT_EQ(db_.estimatedLapTime, loop.back()->lapTime);
    // The lap at an average between 35 and 70 m/s: a circuit of slow, medium and fast corners.
    const float average = tools::AIWLayoutOf(demo_path::DemoTrack()).lapLength / db_.estimatedLapTime;
    EXPECT_GT(average, 35.0f);
    EXPECT_LT(average, 70.0f);
}

TEST_F(SpeedProfileTest, TheSpeedsComeFromTheDryLineEvenInTheWet) {
    AIDatabase wet;
    demo_path::LoadDemoPath(wet);
    wet.PrepareSession(0.0f);
    wet.ComputeWaypointSpeeds(car_, demo_path::DemoGround());
    for (size_t i = 0; i < db_.waypoints.size(); ++i) {
        const Waypoint& dry = db_.waypoints[i];
        const Waypoint& w = wet.waypoints[i];
        ASSERT_FLOAT_EQ(w.cornerSpeed, dry.cornerSpeed) << i;
        ASSERT_FLOAT_EQ(w.reachableSpeed, dry.reachableSpeed) << i;
        // Afterwards each racing line is back where its session's wetness puts it.
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(dry.racingPoint[k], dry.position[k] + dry.dryOffset * dry.lateral[k], 1e-4f) << i;
            ASSERT_NEAR(w.racingPoint[k], w.position[k] + w.wetOffset * w.lateral[k], 1e-4f) << i;
        }
    }
    EXPECT_FLOAT_EQ(wet.estimatedLapTime, db_.estimatedLapTime);
}

} // namespace
