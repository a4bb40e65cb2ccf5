#include "track/ai_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "physics/ground/hat_tree.h"
#include "physics_support/ground_fixtures.h"
#include "temp_dir.h"
#include "track/weather.h"

namespace {

// One waypoint record of an AI file: centre at (x, 0, z), lateral vector +z, 4 m to the track's edges and
// 6 m to the drivable edges on both sides, the branch and the three link indices.
std::string Record(float x, float z, int branch, int previous, int next, int link = -1) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "wp_pos=(%g,0,%g)\nwp_perp=(0,0,1)\nwp_path=(1,-1)\nwp_width=(4,4,5,5)\n"
                  "wp_dwidth=(6,6,6,6)\nwp_score=(1,%g)\nwp_branchID=(%d)\nwp_ptrs=(%d,%d,%d)\n",
                  x, z, x, branch, previous, next, link);
    return text;
}

// A grid section that sets the first start spot.
constexpr const char* kGrid = "[GRID]\nGridIndex=(0)\nPos=(0,0,5)\nOri=(0,3.1416,0)\n\n";

// A closed loop of n records 10 m apart along x (the last one links back to the first).
std::string Loop(int n) {
    std::string text = "number_waypoints=(" + std::to_string(n) + ")\n";
    for (int i = 0; i < n; ++i) {
        text += Record(10.0f * static_cast<float>(i), 0.0f, 0, (i + n - 1) % n, (i + 1) % n);
    }
    return text;
}

// Parsing through a scratch file, with the trace log at level 2 in the same folder; the weather's fog put
// back afterwards.
class AIFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        gTraceLog.Close();
        gWeather.fog = WeatherFog();
    }

    void Parse(const std::string& text) {
        const std::string path = dir_.Write("track.aiw", text);
        TextFile file;
        ASSERT_TRUE(file.OpenRead(path.c_str(), 1));
        db_.fileName = "track.aiw";
        db_.ReadFile(file);
    }

    void StartTrace() { gTraceLog.ParseCommandLine("trace=2", (dir_.Path() + "/").c_str()); }
    std::string TraceText() {
        gTraceLog.Close();
        return ReadAll(dir_.File("trace.txt"));
    }

    const Waypoint& W(int i) const { return db_.waypoints[static_cast<size_t>(i)]; }

    TempDir dir_;
    AIDatabase db_;
};

TEST(SpotPoseTest, ASpotIsSetByItsGroundPositionOrAnyAngle) {
    SpotPose pose;
    EXPECT_FALSE(PoseIsSet(pose));
    // The height alone does not set a spot.
    pose.position[1] = 3.0f;
    EXPECT_FALSE(PoseIsSet(pose));
    for (int field = 0; field < 5; ++field) {
        SpotPose one;
        float* values[] = {&one.position[0], &one.position[2], &one.angles.pitch, &one.angles.yaw,
                           &one.angles.roll};
        *values[field] = -0.5f;
        EXPECT_TRUE(PoseIsSet(one)) << field;
    }
}

TEST(SpotPoseTest, PitAndGarageSpotsOutsideTheTablesReadAsUnset) {
    AIDatabase db;
    db.pitSpots[51].position[0] = 1.0f;
    db.garageSpots[51][2].position[0] = 2.0f;
    EXPECT_TRUE(PoseIsSet(db.GetSpotPose(51)));
    EXPECT_TRUE(PoseIsSet(db.GetGarageSpotPose(51, 2)));
    for (int bad : {-1, 52, 1000}) {
        EXPECT_FALSE(PoseIsSet(db.GetSpotPose(bad)));
        EXPECT_FALSE(PoseIsSet(db.GetGarageSpotPose(bad, 0)));
    }
    EXPECT_FALSE(PoseIsSet(db.GetGarageSpotPose(51, 3)));
    // The session's end unsets every spot; the tables keep their size.
    db.gridSlots[0].position[0] = 3.0f;
    db.Post();
    EXPECT_FALSE(PoseIsSet(db.GetSpotPose(51)));
    EXPECT_FALSE(PoseIsSet(db.GetGarageSpotPose(51, 2)));
    EXPECT_FALSE(PoseIsSet(db.GetGridSlot(0)));
    EXPECT_EQ(db.pitSpots.size(), 52u);
}

TEST(SpotPoseTest, AnUnsetGridSlotFollowsTheSlotsOfItsSide) {
    AIDatabase db;
    auto set = [&](int n, float z) {
        db.gridSlots[static_cast<size_t>(n)].position[0] = n % 2 == 0 ? 2.0f : -2.0f;
        db.gridSlots[static_cast<size_t>(n)].position[2] = z;
        db.gridSlots[static_cast<size_t>(n)].angles.yaw = 0.1f * static_cast<float>(n);
    };
    set(0, -6.0f);
    set(1, -10.0f);
    set(3, -26.0f);
    set(5, -42.0f);
    struct Case {
        int n;
        float x, z, yaw;
    };
    const Case cases[] = {
        {5, -2.0f, -42.0f, 0.5f},  // set: as stored
        {7, -2.0f, -58.0f, 0.5f},  // slot 5 + (slot 5 - slot 3), slot 5's angles
        {11, -2.0f, -90.0f, 0.5f}, // three steps on
        {2, 2.0f, -6.0f, 0.0f},    // slot 0 set but nothing before it: slot 0
        {4, 2.0f, -6.0f, 0.0f},    // slot 2 unset, slot 0 without slot -2: slot 0
        {-1, 2.0f, -6.0f, 0.0f},   // no grid place: slot 0
        {500, 2.0f, -6.0f, 0.0f},  // beyond the table: slot 0
    };
    for (const Case& c : cases) {
        const SpotPose pose = db.GetGridSlot(c.n);
        EXPECT_FLOAT_EQ(pose.position[0], c.x) << c.n;
        EXPECT_FLOAT_EQ(pose.position[2], c.z) << c.n;
        EXPECT_FLOAT_EQ(pose.angles.yaw, c.yaw) << c.n;
    }
    // Only slot 1 of the odd side set (i = 1 is not above 1): slot 0's pose.
    AIDatabase odd;
    odd.gridSlots[0].position[0] = 4.0f;
    odd.gridSlots[1].position[0] = -4.0f;
    EXPECT_FLOAT_EQ(odd.GetGridSlot(3).position[0], 4.0f);
}

TEST_F(AIFileTest, TheFeaturesCountsSizeTheSpotTables) {
    Parse("[Features]\nstartinggrid=(90)\npitspots=(60)\ngaragespots=(2)\npitlanes=(2)\n\n"
          "[PITS]\nTeamIndex=(51)\nPitPos=(1,0,2)\nGarPos=(2,5,0,6)\nTeamIndex=(55)\nPitPos=(3,0,4)\n"
          "GarPos=(0,7,0,8)\nGarOri=(2.9,0,1.5,0)\nTeamIndex=(60)\nGarPos=(0,9,0,9)\n\n"
          "[GRID]\nGridIndex=(103)\nPos=(1,0,1)\nGridIndex=(104)\nPos=(2,0,2)\n");
    EXPECT_EQ(db_.gridSlots.size(), 104u) << "raised to 104";
    EXPECT_EQ(db_.pitSpots.size(), 60u);
    ASSERT_EQ(db_.garageSpots.size(), 60u);
    EXPECT_EQ(db_.garageSpots[0].size(), 3u) << "raised to 3";
    EXPECT_EQ(db_.firstGridBranch, 3);
    EXPECT_EQ(db_.firstPitBoxBranch, 3 + 104);
    EXPECT_EQ(db_.firstGarageBranch, 3 + 104 + 60);
    EXPECT_FLOAT_EQ(db_.GetSpotPose(51).position[2], 2.0f);
    EXPECT_FLOAT_EQ(db_.GetGarageSpotPose(51, 2).position[0], 5.0f);
    // Pit boxes of teams 52 and up cannot be set, their garage spots can; garage 2.9 is garage 2.
    EXPECT_FALSE(PoseIsSet(db_.GetSpotPose(55)));
    EXPECT_FLOAT_EQ(db_.GetGarageSpotPose(55, 0).position[2], 8.0f);
    EXPECT_FLOAT_EQ(db_.GetGarageSpotPose(55, 2).angles.yaw, 1.5f);
    EXPECT_FLOAT_EQ(db_.GetGridSlot(103).position[0], 1.0f);
}

TEST_F(AIFileTest, HostileCountsAreLimitedAndNamed) {
    StartTrace();
    Parse("[Features]\nstartinggrid=(2000000000)\npitspots=(999999)\ngaragespots=(99999)\n"
          "pitlanes=(-2000000000)\n\n[PITS]\nTeamIndex=(3)\nGarPos=(1e30,1,0,1)\nGarPos=(nan,1,0,1)\n");
    EXPECT_EQ(db_.gridSlotCount, AIDatabase::kMaxGridSlots);
    EXPECT_EQ(db_.pitSpotCount, AIDatabase::kMaxPitSpots);
    EXPECT_EQ(db_.garageSpotCount, AIDatabase::kMaxGarageSpots);
    EXPECT_EQ(db_.pitLaneCount, -AIDatabase::kMaxPitLanes);
    EXPECT_EQ(db_.gridSlots.size(), static_cast<size_t>(AIDatabase::kMaxGridSlots));
    EXPECT_FALSE(PoseIsSet(db_.GetGarageSpotPose(3, 0)));
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("startinggrid 2000000000 limited to 1024"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GarPos is no number"), std::string::npos) << trace;
}

TEST_F(AIFileTest, SpotsReadBeforeTheFeaturesAreClearedByThem) {
    Parse("[GRID]\nGridIndex=(0)\nPos=(5,0,5)\n\n[Features]\nstartinggrid=(104)\n\n[GRID]\nGridIndex=(1)\n"
          "Pos=(6,0,6)\nOri=(0,3.1416,0)\n// a comment inside the section\nGridIndex=(2) Pos=(7,0,7)\n");
    EXPECT_FALSE(PoseIsSet(db_.gridSlots[0]));
    EXPECT_FLOAT_EQ(db_.gridSlots[1].position[0], 6.0f);
    EXPECT_FLOAT_EQ(db_.gridSlots[1].angles.yaw, 3.1416f);
    EXPECT_FLOAT_EQ(db_.gridSlots[2].position[0], 7.0f) << "keys share a line";
}

TEST_F(AIFileTest, GlobalKeysAndTheirBounds) {
    db_.raceQualRatio = 0.5f;
    Parse("WorstAdjust=0.3\nMidAdjust=(0.9)\nBestAdjust=(1.5)\nRaceQualRatio=(0.98)\nlap_length=(977)\n"
          "sector_1_length=(300)\nsector_2_length=(600)\nFuelUse=(1.2)\nGrooveWidth=(5)\nGrooveWidthWet=(4)\n"
          "LeftHandedPits=(7)\nIntermediateFogLevel=(2)\nIntermediateFogPlanes=(100,500)\nRainyFogPlanes=(0,"
          "90)\n"
          "IntermediateFogColor=(255,127.5,0)\nRainyFogColor=(51,51,51)\nFogDensity=(0.002,0.02)\n"
          "RainyDarkness=(0.25,0.5)\nlap_length=(inf)\n");
    EXPECT_FLOAT_EQ(db_.worstAdjust, 0.5f);
    EXPECT_FLOAT_EQ(db_.midAdjust, 0.9f);
    EXPECT_FLOAT_EQ(db_.bestAdjust, 1.3f);
    EXPECT_FLOAT_EQ(db_.raceQualRatio, 0.98f);
    EXPECT_FLOAT_EQ(db_.lapLength, 977.0f) << "a value that is no number is ignored";
    EXPECT_FLOAT_EQ(db_.sector1Length, 300.0f);
    EXPECT_FLOAT_EQ(db_.sector2Length, 600.0f);
    EXPECT_FLOAT_EQ(db_.fuelUse, 1.2f);
    EXPECT_FLOAT_EQ(db_.grooveWidth, 5.0f);
    EXPECT_FLOAT_EQ(db_.grooveWidthWet, 4.0f);
    EXPECT_EQ(db_.leftHandedPits, 1);
    const WeatherFog& fog = gWeather.fog;
    EXPECT_FLOAT_EQ(fog.intermediateLevel, 0.99f);
    EXPECT_NEAR(fog.inverseRemainder, 100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(fog.intermediateStart, 100.0f);
    EXPECT_FLOAT_EQ(fog.intermediateEnd, 500.0f);
    EXPECT_FLOAT_EQ(fog.rainyEnd, 90.0f);
    EXPECT_FLOAT_EQ(fog.intermediateColour[1], 0.5f);
    EXPECT_FLOAT_EQ(fog.rainyColour[2], 0.2f);
    EXPECT_FLOAT_EQ(fog.intermediateDensity, 0.002f);
    EXPECT_FLOAT_EQ(fog.rainyDensity, 0.02f);
    EXPECT_FLOAT_EQ(fog.cloudDarkness, 0.75f);
    EXPECT_FLOAT_EQ(fog.rainDarkness, 0.75f) << "1 - 0.5 raised to the cloud darkness";
    // A later file without the side of the pits has them on the right again.
    Parse("number_waypoints=(0)\n");
    EXPECT_EQ(db_.leftHandedPits, 0);
}

TEST_F(AIFileTest, WaypointRecordsFillTheirFieldsAndLinks) {
    Parse("number_waypoints=(3)\n"
          "wp_pos=(1,2,3)\nwp_perp=(1,0,0)\nwp_path=(1.5,-0.5)\nwp_width=(5,6,7,8)\nwp_dwidth=(9,10,11,12)\n"
          "wp_galpha=(0.5)\nwp_groove_lat=(0.25)\nwp_score=(2.9,123.5)\nwp_branchID=(1)\nwp_bitfields=(6)\n"
          "wp_event=(0.8,1.4,20.6)\nwp_ptrs=(2,1,-1)\n" +
          Record(10.0f, 0.0f, 0, 0, 2) + "wp_wpse=(1,30)\nwp_pos=(20,0,0)\nwp_galpha=(7)\nwp_ptrs=(1,0,5)\n");
    ASSERT_EQ(db_.WaypointCount(), 3);
    const Waypoint& w = W(0);
    EXPECT_FLOAT_EQ(w.position[1], 2.0f);
    EXPECT_FLOAT_EQ(w.racingPoint[2], 3.0f) << "the racing point starts on the centre line";
    EXPECT_FLOAT_EQ(w.lateral[0], 1.0f);
    EXPECT_FLOAT_EQ(w.dryOffset, 1.5f);
    EXPECT_FLOAT_EQ(w.wetOffset, -0.5f);
    EXPECT_FLOAT_EQ(w.widths[3], 8.0f);
    EXPECT_FLOAT_EQ(w.drivableWidths[0], 9.0f);
    EXPECT_FLOAT_EQ(w.grooveOpacity, 0.5f);
    EXPECT_FLOAT_EQ(w.grooveShift, 0.25f);
    EXPECT_EQ(w.score, 2);
    EXPECT_FLOAT_EQ(w.lapDistance, 123.5f);
    EXPECT_EQ(w.branchId, 1);
    EXPECT_EQ(w.bitFlags, 6);
    EXPECT_FLOAT_EQ(w.eventFactor, 0.8f);
    EXPECT_EQ(w.speedLimit[0], 1);
    EXPECT_EQ(w.speedLimit[1], 21);
    EXPECT_EQ(w.previous, &W(2));
    EXPECT_EQ(w.next, &W(1));
    EXPECT_EQ(w.branch, nullptr);
    EXPECT_EQ(W(2).speedLimit[1], 30);
    EXPECT_FLOAT_EQ(W(2).grooveOpacity, 1.0f) << "opacity 0..1";
    // A link beyond the array is no link.
    EXPECT_EQ(W(2).branch, nullptr);
    EXPECT_EQ(W(2).branchIndex, -1);
    // Deltas to the next centre-line point.
    EXPECT_FLOAT_EQ(w.delta[0], 9.0f);
    EXPECT_FLOAT_EQ(W(2).delta[0], -19.0f);
}

TEST_F(AIFileTest, RepeatedAndMissingKeys) {
    // A key given twice in a record: the later value. A record without "wp_ptrs" goes on into the keys after
    // it. A record with none of the keys keeps the defaults.
    Parse("number_waypoints=(2)\nwp_pos=(1,0,0)\nwp_pos=(2,0,0)\nwp_branchID=(0)\nwp_score=(1,5)\n"
          "wp_branchID=(1)\nwp_ptrs=(1,1,-1)\nwp_ptrs=(0,0,-1)\n");
    ASSERT_EQ(db_.WaypointCount(), 2);
    EXPECT_FLOAT_EQ(W(0).position[0], 2.0f);
    EXPECT_EQ(W(0).branchId, 1);
    EXPECT_EQ(W(0).next, &W(1));
    EXPECT_EQ(W(1).branchId, -1);
    EXPECT_FLOAT_EQ(W(1).gravity[1], -9.81f);
    EXPECT_FLOAT_EQ(W(1).eventFactor, 1.0f);
    EXPECT_FLOAT_EQ(W(1).delta[0], 2.0f) << "a record read to its end gets its delta";

    // A second count starts the path afresh.
    Parse(Loop(4) + "number_waypoints=(1)\n" + Record(5.0f, 0.0f, 0, 0, 0));
    ASSERT_EQ(db_.WaypointCount(), 1);
    EXPECT_FLOAT_EQ(W(0).position[0], 5.0f);
    EXPECT_EQ(W(0).next, &W(0));
}

TEST_F(AIFileTest, CountsBeyondTheDataGiveWhatWasRead) {
    StartTrace();
    Parse("number_waypoints=(2000000000)\n" + Record(0.0f, 0.0f, 0, 1, 1) + Record(10.0f, 0.0f, 0, 0, 7));
    ASSERT_EQ(db_.WaypointCount(), 2);
    EXPECT_EQ(W(1).next, nullptr);
    EXPECT_EQ(W(1).nextIndex, -1);
    EXPECT_NE(TraceText().find("2000000000 waypoints declared, 2 read"), std::string::npos);

    // Records beyond the declared count are not stored.
    Parse("number_waypoints=(1)\n" + Record(0.0f, 0.0f, 0, 0, 0) + Record(10.0f, 0.0f, 0, 0, 0));
    EXPECT_EQ(db_.WaypointCount(), 1);
    // Numbers that are no numbers leave the field as it was.
    Parse("number_waypoints=(1)\nwp_pos=(nan,1,2)\nwp_score=(1e30,4)\nwp_ptrs=(0,0,-1)\n");
    EXPECT_FLOAT_EQ(W(0).position[1], 0.0f);
    EXPECT_EQ(W(0).score, 0) << "no whole number";
    EXPECT_FLOAT_EQ(W(0).lapDistance, 4.0f);
}

TEST_F(AIFileTest, WithoutWaypointsATwoPointLoopStandsIn) {
    for (const char* text : {"lap_length=(5)\n", "number_waypoints=(0)\n", "number_waypoints=(-4)\n",
                             "number_waypoints=(3)\n"}) {
        Parse(text);
        ASSERT_EQ(db_.WaypointCount(), 2) << text;
        EXPECT_EQ(W(0).next, &W(1));
        EXPECT_EQ(W(0).previous, &W(1));
        EXPECT_EQ(W(1).next, &W(0));
        EXPECT_FLOAT_EQ(W(1).racingPoint[2], 1.0f);
        EXPECT_FLOAT_EQ(W(0).delta[0], 0.0f) << "not read from the file: no delta";
        // It derives and answers like any path.
        db_.PrepareSession(1.0f);
        const float p[3] = {3.0f, 0.0f, 4.0f};
        EXPECT_NE(db_.FindNearestWaypoint(p, nullptr), nullptr);
    }
}

TEST_F(AIFileTest, APitLaneThatDoesNotRejoinIsAnOpenChain) {
    // A main loop of 8 points along x and a pit lane of 3 from point 1 that ends without rejoining.
    std::string text = "number_waypoints=(11)\n";
    for (int i = 0; i < 8; ++i) {
        text += Record(10.0f * static_cast<float>(i), 0.0f, 0, (i + 7) % 8, (i + 1) % 8, i == 1 ? 8 : -1);
    }
    for (int k = 0; k < 3; ++k) {
        text +=
            Record(15.0f + 10.0f * static_cast<float>(k), -6.0f, 1, k == 0 ? 1 : 7 + k, k == 2 ? -1 : 9 + k);
    }
    Parse(text);
    db_.PrepareSession(1.0f);
    EXPECT_FLOAT_EQ(W(8).pitLaneDistance, 0.0f);
    EXPECT_FLOAT_EQ(W(9).pitLaneDistance, W(8).segmentLength);
    EXPECT_FLOAT_EQ(W(10).pitLaneDistance, 0.0f) << "the lane's last point has no next: no distance";
    EXPECT_FLOAT_EQ(W(10).segmentLength, 1.0f) << "the end takes the direction before it";
    EXPECT_FLOAT_EQ(W(10).direction[0], 1.0f);
    const float beyond[3] = {60.0f, 0.0f, -6.0f};
    EXPECT_EQ(db_.FindNearestWaypoint(beyond, &db_.waypoints[9]), &W(10));
    // The groove follows the main loop only.
    struct Count : MarkSets {
        void Clear(int32_t) override {}
        void AddSegment(int32_t kind, const MarkPoint&, const MarkPoint&) override {
            n += kind == 10 ? 1 : 0;
        }
        int n = 0;
    } marks;
    db_.LayGroove(HatTree(), marks);
    EXPECT_EQ(marks.n, 8);
}

TEST(AIDatabaseTest, StrengthAdjustRunsLinearlyThroughTheThreeBounds) {
    AIDatabase db;
    const struct {
        int strength;
        float adjust;
    } cases[] = {{70, 0.5f}, {85, 0.75f}, {100, 1.0f}, {110, 1.15f}, {120, 1.3f}, {130, 1.45f}};
    for (const auto& c : cases) {
        db.ComputeStrengthAdjust(c.strength);
        EXPECT_NEAR(db.strengthAdjust, c.adjust, 1e-6f) << c.strength;
    }
}

TEST_F(AIFileTest, AWetnessChangeRederivesTheLineOverFrames) {
    std::string text = "number_waypoints=(45)\n";
    for (int i = 0; i < 45; ++i) {
        text += Record(10.0f * static_cast<float>(i), 0.0f, 0, i - 1, i + 1 < 45 ? i + 1 : -1);
    }
    Parse(text);
    db_.PrepareSession(1.0f);
    EXPECT_FLOAT_EQ(W(44).racingPoint[2], 1.0f) << "dry offset";
    db_.UpdateDryness(0.96f);
    EXPECT_EQ(db_.updatePosition, -1) << "0.04 is no change";
    int frames = 0;
    do {
        db_.UpdateDryness(0.94f);
        ++frames;
    } while (db_.updatePosition >= 0 && frames < 100);
    EXPECT_EQ(frames, 3 * 3) << "ceil(45 / 20) frames for each of three passes";
    EXPECT_FLOAT_EQ(db_.builtDryness, 0.94f);
    EXPECT_FLOAT_EQ(W(44).racingOffset, 0.94f * 1.0f + 0.06f * -1.0f);
    // Back at the built dryness nothing runs.
    db_.UpdateDryness(0.95f);
    EXPECT_EQ(db_.updatePosition, -1);
}

// The session's database read through Init: the race's file or the profile's, and what a track without a
// value keeps.
TEST_F(AIFileTest, InitReadsTheProfilesFileAndKeepsTheRatioAndFuelUse) {
    const std::string saved = gPlayerFile.aiDatabaseFile.value.Text();
    const int32_t strength = gPlayerFile.aiDriverStrength.value;
    gPlayerFile.aiDriverStrength.value = 85;
    gSession.ClearRefusal();
    const int menuRequest = gSession.raceMenuRequest;
    gPlayerFile.aiDatabaseFile.Set(dir_.Write("first.aiw", "RaceQualRatio=(0.97)\nFuelUse=(1.1)\n" + Loop(3) +
                                                               "lap_length=(30)\n" + kGrid)
                                       .c_str());
    db_.Init();
    EXPECT_EQ(db_.WaypointCount(), 3);
    EXPECT_FLOAT_EQ(db_.lapLength, 30.0f);
    EXPECT_FLOAT_EQ(db_.strengthAdjust, 0.75f);
    EXPECT_FLOAT_EQ(db_.estimatedLapTime, -1.0f);
    gPlayerFile.aiDatabaseFile.Set(dir_.Write("second.aiw", kGrid + Loop(4)).c_str());
    db_.Init();
    EXPECT_EQ(db_.WaypointCount(), 4);
    EXPECT_FLOAT_EQ(db_.lapLength, 3.0f);
    EXPECT_FLOAT_EQ(db_.raceQualRatio, 0.97f);
    EXPECT_FLOAT_EQ(db_.fuelUse, 1.1f);
    EXPECT_FALSE(gSession.Refused()) << gSession.refusal;
    // A missing file: no waypoints, and the session is refused with the file named (a track without its
    // path has no start spots and no line for the computer's drivers).
    gPlayerFile.aiDatabaseFile.Set(dir_.File("missing.aiw").c_str());
    db_.Init();
    EXPECT_EQ(db_.WaypointCount(), 0);
    EXPECT_TRUE(gSession.Refused());
    EXPECT_NE(std::string(gSession.refusal).find("missing.aiw"), std::string::npos) << gSession.refusal;
    gSession.ClearRefusal();
    gSession.raceMenuRequest = menuRequest;
    const float p[3] = {};
    EXPECT_EQ(db_.FindNearestWaypoint(p, nullptr), nullptr);

    // A file emptied, zeroed, of garbage or without its grid reads without a fault, but the stand-in loop
    // or the unset grid would start every car at the origin: the session is refused with the file named.
    const std::string path = Loop(3);
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } damaged[] = {
        {"empty.aiw", "", "holds no waypoints"},
        {"zeroed.aiw", std::string(4096, '\0'), "holds no waypoints"},
        {"garbage.aiw", "\x93\x01[GRID]\nPos=(\xff\n==)(\n" + std::string(300, '\x7f'), "holds no waypoints"},
        {"nogrid.aiw", path, "GridIndex=(0)"},
        {"cutgrid.aiw", path + "[GRID]\nGridIndex=(0)\n", "GridIndex=(0)"},
    };
    for (const auto& d : damaged) {
        gPlayerFile.aiDatabaseFile.Set(dir_.Write(d.name, d.text).c_str());
        db_.Init();
        EXPECT_TRUE(gSession.Refused()) << d.name;
        EXPECT_NE(std::string(gSession.refusal).find(d.name), std::string::npos) << gSession.refusal;
        EXPECT_NE(std::string(gSession.refusal).find(d.said), std::string::npos) << gSession.refusal;
        gSession.ClearRefusal();
    }
    gSession.raceMenuRequest = menuRequest;
    gPlayerFile.aiDatabaseFile.Set(saved.c_str());
    gPlayerFile.aiDriverStrength.value = strength;
}

// Two strips side by side: the main track along x at z = 0 (drivable 1 m each side) and a pit lane at z = 3
// (drivable 2.5 m each side), and a bridge of the main track 8 m above it.
class NearestTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.waypoints.resize(21);
        for (int i = 0; i < 21; ++i) {
            Waypoint& w = db_.waypoints[static_cast<size_t>(i)];
            const bool pit = i >= 10 && i < 20;
            const int k = pit ? i - 10 : i;
            w.position[0] = 10.0f * static_cast<float>(k);
            w.position[2] = pit ? 3.0f : 0.0f;
            w.lateral[2] = 1.0f;
            w.drivableWidths[0] = w.drivableWidths[1] = pit ? 2.5f : 1.0f;
            w.branchId = pit ? 1 : 0;
            const int first = pit ? 10 : 0;
            const int last = pit ? 19 : 9;
            w.next = i < last ? &db_.waypoints[static_cast<size_t>(i + 1)] : nullptr;
            w.previous = i > first ? &db_.waypoints[static_cast<size_t>(i - 1)] : nullptr;
        }
        Waypoint& bridge = db_.waypoints[20];
        bridge.position[0] = 31.0f;
        bridge.position[1] = 8.0f;
        bridge.lateral[2] = 1.0f;
        bridge.drivableWidths[0] = bridge.drivableWidths[1] = 3.0f;
        bridge.branchId = 0;
        for (Waypoint& w : db_.waypoints) {
            std::copy(w.position, w.position + 3, w.racingPoint);
        }
        db_.PrepareSession(1.0f);
    }
    Waypoint* W(int i) { return &db_.waypoints[static_cast<size_t>(i)]; }
    AIDatabase db_;
};

TEST_F(NearestTest, ThePointThatContainsThePositionWins) {
    const struct {
        float x, y, z;
        int hint;
        int expected;
    } cases[] = {
        {32.0f, 0.0f, 0.2f, -1, 3},  // on the main track
        {32.0f, 0.0f, 1.2f, -1, 13}, // nearer the main centre line but inside the pit lane's strip only
        {32.0f, 0.0f, 1.2f, 3, 13},  // from a hint on the main track too
        {71.0f, 0.0f, 0.5f, 2, 7},   // the walk from the hint along the chain
        {9.0f, 0.0f, -0.5f, 8, 1},   // and back
        {46.0f, 0.0f, 4.0f, 11, 15}, // along the pit lane
        {44.0f, 0.0f, -3.0f, 7, 4},  // outside everything: the least outside
        {31.0f, 8.0f, 0.2f, -1, 20}, // on the bridge above the main track
        {31.0f, 0.0f, 0.2f, 20, 3},  // under it
    };
    for (const auto& c : cases) {
        const float p[3] = {c.x, c.y, c.z};
        EXPECT_EQ(db_.FindNearestWaypoint(p, c.hint >= 0 ? W(c.hint) : nullptr), W(c.expected))
            << c.x << " " << c.z << " hint " << c.hint;
    }
}

TEST_F(NearestTest, ALoadedTrackAlwaysAnswers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float p[3] = {nan, 0.0f, nan};
    EXPECT_NE(db_.FindNearestWaypoint(p, nullptr), nullptr);
    EXPECT_NE(db_.FindNearestWaypoint(p, W(4)), nullptr);
    // Only spur points: the nearest of them.
    for (Waypoint& w : db_.waypoints) {
        w.branchId = 200;
    }
    const float q[3] = {50.0f, 0.0f, 3.0f};
    EXPECT_EQ(db_.FindNearestWaypoint(q, nullptr), W(15));
}

TEST_F(NearestTest, BranchSearches) {
    // On a branch, a nearest point behind the position gives way to the next.
    const float ahead[3] = {42.0f, 0.0f, 3.0f};
    EXPECT_EQ(db_.FindNearestOnBranch(ahead, 1), W(15));
    EXPECT_EQ(db_.FindNearestOnBranch(ahead, 0), W(5));
    EXPECT_EQ(db_.FindNearestOnBranch(ahead, -1), W(15));
    EXPECT_EQ(db_.FindNearestOnBranch(ahead, 7), nullptr);
    // From a hint: along the wanted branch, through the hint's branch link when that is on it.
    const float p[3] = {58.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestFrom(p, W(2), 0, false), W(6));
    EXPECT_EQ(db_.FindNearestFrom(p, W(2), 0, true), W(6));
    const float q[3] = {62.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestFrom(q, W(2), 0, true), W(7)) << "point 6 lies behind";
    W(12)->branch = W(2);
    EXPECT_EQ(db_.FindNearestFrom(p, W(12), 0, false), W(6));
    // A walk that reaches the end of its chain falls back to the branch search.
    const float end[3] = {95.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.FindNearestFrom(end, W(6), 0, true), W(9));
    EXPECT_EQ(db_.FindNearestFrom(end, nullptr, 0, false), W(9));
    // Forward while coming closer, at most 200 m.
    const float far[3] = {5000.0f, 0.0f, 0.0f};
    EXPECT_EQ(db_.AdvanceTowards(far, W(0)), W(9));
    EXPECT_EQ(db_.AdvanceTowards(p, W(0)), W(6));
    EXPECT_EQ(db_.AdvanceTowards(p, nullptr), nullptr);
}

TEST(AdvanceTest, TheWalkTowardsAPositionStopsAfter200Metres) {
    AIDatabase db;
    db.waypoints.resize(50);
    for (size_t i = 0; i < db.waypoints.size(); ++i) {
        Waypoint& w = db.waypoints[i];
        w.racingPoint[0] = 10.0f * static_cast<float>(i);
        w.segmentLength = 10.0f;
        w.next = i + 1 < db.waypoints.size() ? &w + 1 : nullptr;
    }
    const float far[3] = {5000.0f, 0.0f, 0.0f};
    EXPECT_EQ(db.AdvanceTowards(far, &db.waypoints[3]), &db.waypoints[23]);
    const float behind[3] = {-50.0f, 0.0f, 0.0f};
    EXPECT_EQ(db.AdvanceTowards(behind, &db.waypoints[3]), &db.waypoints[3]);
}

// Records every segment laid.
struct RecordedMarks : MarkSets {
    struct Segment {
        int32_t kind;
        MarkPoint start;
        MarkPoint end;
    };
    void Clear(int32_t kind) override { cleared.push_back(kind); }
    void AddSegment(int32_t kind, const MarkPoint& start, const MarkPoint& end) override {
        segments.push_back({kind, start, end});
    }
    std::vector<int32_t> cleared;
    std::vector<Segment> segments;
};

TEST(GrooveTest, TheLoopFromWaypointZeroIsLaidWhenItCloses) {
    const struct {
        int count;
        bool closed;
        bool laid;
    } cases[] = {{12001, true, true}, {12002, true, false}, {50, false, false}};
    for (const auto& c : cases) {
        TempDir dir;
        gTraceLog.ParseCommandLine("trace=2", (dir.Path() + "/").c_str());
        AIDatabase db;
        db.waypoints.resize(static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            Waypoint& w = db.waypoints[static_cast<size_t>(i)];
            w.position[0] = static_cast<float>(i);
            w.lateral[2] = 1.0f;
            w.grooveOpacity = i == 1 ? 0.5f : 0.0f;
            w.next = i + 1 < c.count ? &w + 1 : (c.closed ? &db.waypoints[0] : nullptr);
        }
        RecordedMarks marks;
        db.LayGroove(HatTree(), marks);
        gTraceLog.Close();
        const std::string trace = ReadAll(dir.File("trace.txt"));
        EXPECT_EQ(trace.find("Incomplete waypoint path") != std::string::npos, !c.closed) << c.count;
        if (!c.laid) {
            EXPECT_TRUE(marks.segments.empty()) << c.count;
            continue;
        }
        EXPECT_EQ(marks.cleared, (std::vector<int32_t>{9, 10}));
        // Every link of the wet line; the dry groove only where an end has some opacity (0 -> 1 and 1 -> 2).
        ASSERT_EQ(marks.segments.size(), static_cast<size_t>(c.count) + 2);
        int dry = 0;
        for (const RecordedMarks::Segment& s : marks.segments) {
            if (s.kind == 9) {
                ++dry;
                EXPECT_TRUE(s.start.colour == 0x7FFFFFFFu || s.end.colour == 0x7FFFFFFFu);
            } else {
                EXPECT_EQ(s.start.colour, 0x00FFFFFFu);
            }
        }
        EXPECT_EQ(dry, 2);
    }
}

TEST(GrooveTest, ASectionFollowsTheGroundAndMirrorsAnEdgeThatBreaksTheSlope) {
    const struct {
        const char* ground;
        double (*height)(double x, double z);
        float centre;   // section height
        float halfRise; // the half-width vector's height
    } cases[] = {
        {"level", [](double, double) { return 0.0; }, 0.06f, 0.0f},
        {"even slope", [](double, double z) { return 0.1 * z; }, 0.06f, 0.2375f},
        {"wall on the right", [](double, double z) { return z > 2.0 ? 1.5 : 0.0; }, 0.06f, 0.0f},
        {"kerb on the right", [](double, double z) { return z > 2.0 ? 0.2 : 0.0; }, 0.16f, 0.1f},
    };
    for (const auto& c : cases) {
        HatTree ground;
        HatMesh mesh;
        ground_test::AddGrid(mesh, -5.0, -5.0, 40, 40, 0.25, c.height);
        ground_test::BuildTree(ground, mesh, GroundMaterials());
        AIDatabase db;
        Waypoint w;
        w.lateral[2] = 1.0f;
        const MarkPoint section = db.GrooveSection(ground, w, 0.0f, 2.375f, 0x12345678u);
        EXPECT_NEAR(section.position[1], c.centre, 2e-3f) << c.ground;
        EXPECT_NEAR(section.halfWidth[1], c.halfRise, 2e-3f) << c.ground;
        EXPECT_FLOAT_EQ(section.halfWidth[2], 2.375f) << c.ground;
        EXPECT_EQ(section.colour, 0x12345678u);
    }
    // No ground under the centre: the section stays where the waypoint puts it.
    AIDatabase db;
    Waypoint w;
    w.position[1] = 3.0f;
    w.lateral[0] = 1.0f;
    const MarkPoint section = db.GrooveSection(HatTree(), w, 1.0f, 2.0f, 0);
    EXPECT_FLOAT_EQ(section.position[0], 1.0f);
    EXPECT_FLOAT_EQ(section.position[1], 3.0f);
}

} // namespace
