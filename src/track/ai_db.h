#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math_helpers.h"
#include "track/mark_sets.h"
#include "track/waypoint.h"

class HatTree;
class LightModel;
class TextFile;

// A stored place on the track: position (m) and the Euler angles a car placed there takes.
struct SpotPose {
    float position[3] = {};
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
};

// True when the position's x or z or any angle is non-zero; a spot of all zeros was never set.
bool PoseIsSet(const SpotPose& pose);

// The AI database: everything the track tells the computer drivers. The waypoint path (main track, pit lanes
// and short spurs to grid slots, pit boxes and garages), the grid, pit-box and garage spots, the lap and
// sector lengths, the track's fuel-use factor, the groove widths and the scaling of the AI's strength; all
// read from the track's AIW file at Init. Restart derives the path's geometry for the session's wetness,
// Update re-derives the racing line over a few frames when the wetness changes, and the first car restarted
// on a new track has its speed profile computed (ComputeWaypointSpeeds). One global object; main thread only.
// World axes x, z horizontal and y up; m, s, m/s, rad.
class AIDatabase {
public:
    // Tables are at least this large whatever the file says.
    static constexpr int32_t kMinGridSlots = 104;
    static constexpr int32_t kMinPitSpots = 52;
    static constexpr int32_t kMinGarageSpots = 3;
    // The spots a file can set: grid slots and pit boxes below these, whatever the counts.
    static constexpr int32_t kSettableGridSlots = 104;
    static constexpr int32_t kSettablePitSpots = 52;
    // Counts beyond these are limited to them: the tables and the branch ids they number stay of a sane size.
    static constexpr int32_t kMaxGridSlots = 1024;
    static constexpr int32_t kMaxPitSpots = 1024;
    static constexpr int32_t kMaxGarageSpots = 64;
    static constexpr int32_t kMaxPitLanes = 1024;
    // The surface-mark kinds of the dry groove and the wet line.
    static constexpr int32_t kGrooveMarks = 9;
    static constexpr int32_t kWetGrooveMarks = 10;
    // The groove is laid only for a loop from waypoint 0 that passes fewer other waypoints.
    static constexpr int32_t kMaxGrooveLoop = 12001;
    // The wetness-driven re-derivation: waypoints per frame and pass, and the change of dryness that starts
    // one.
    static constexpr int32_t kUpdateBatch = 20;
    static constexpr float kDrynessChange = 0.05f;
    // The corner-speed search step the speed profile asks for (m/s).
    static constexpr float kCornerSearchStep = 16.0f;
    // The dry groove and the wet line: widths (m) at program start.
    static constexpr float kGrooveWidth = 4.75f;
    static constexpr float kGrooveWidthWet = 4.3125f;

    // The tables of the default counts, the groove widths and the strength bounds; branch ids 1, 2, 3, 4.
    AIDatabase();
    // The waypoints link into their own array: a copy would point into the original.
    AIDatabase(const AIDatabase&) = delete;
    AIDatabase& operator=(const AIDatabase&) = delete;
    AIDatabase(AIDatabase&&) = default;
    AIDatabase& operator=(AIDatabase&&) = default;

    // Per track, after the scene is loaded: resets lengths, counts and bounds, reads the AIW file the race
    // names ("AI Database File"; otherwise the profile's) when it opens, and computes the strength adjust.
    int Init();
    // Per session, before the cars are placed: PrepareSession with the weather's dryness.
    int Restart();
    // Per frame: UpdateDryness with the weather's dryness.
    void Update();
    // At the session's end: frees the waypoints and unsets every spot; estimated lap time -1.
    int Post();

    // The parser of the AIW file on an open text file: frees the waypoints, allocates the spot tables for
    // the present counts, reads the file; without waypoints a two-point loop at the origin stands in. Then
    // links the waypoints and gives every completely read one its delta. Bad numbers, indices and counts are
    // skipped or limited with a level-1 trace line; nothing in the file can make it fail. The number of
    // waypoints the file gave: 0 when the stand-in loop took their place.
    int32_t ReadFile(TextFile& file);
    // Turns the link indices into pointers; an index outside the array means no link (and becomes -1).
    void LinkWaypoints();
    // The strength adjust for an "AI Driver Strength" of s (70..120): WorstAdjust at 70, MidAdjust at 100,
    // BestAdjust at 120, linear between.
    void ComputeStrengthAdjust(int32_t strength);
    // 1 - (on-path + off-path wetness) / 2 of the weather: 1 dry, 0 wet.
    static float CurrentDryness();
    // Racing points for dryness d, directions, turn radii, pit-lane distances and room tables; spurs tied to
    // the pit lane, pit-lane points to the main track beside them.
    void PrepareSession(float dryness);
    // When dryness d is more than 0.05 from the one the racing line was placed for, or a re-derivation runs:
    // the next 20 waypoints of the running pass (racing points, directions, turn radii).
    void UpdateDryness(float dryness);

    // The waypoint of the main track or a pit lane that best contains the position: from a hint the walk
    // along the links, else (or when the walk's point does not contain it) a scan by dx^2 + dz^2 + 4 dy^2
    // that prefers the point the position lies least outside of. Null only while there are no waypoints.
    Waypoint* FindNearestWaypoint(const float (&position)[3], Waypoint* hint);
    // The nearest racing point on a branch (-1 any), moved one point on when it lies behind the position;
    // null when the branch has no waypoint.
    Waypoint* FindNearestOnBranch(const float (&position)[3], int32_t branch);
    // A local search along the links of the wanted branch from a hint (3-D distance to the racing points),
    // falling back to FindNearestOnBranch; with ahead, never a point behind the position.
    Waypoint* FindNearestFrom(const float (&position)[3], Waypoint* hint, int32_t branch, bool ahead);
    // Walks forward from a waypoint while the racing points come closer to the position (planar), at most
    // 200 m.
    Waypoint* AdvanceTowards(const float (&position)[3], Waypoint* from);

    // The pose of grid slot n (0-based): as stored when set; else extrapolated from the nearest set slots of
    // its side (n - 2, n - 4 ...); else slot 0's.
    SpotPose GetGridSlot(int n) const;
    // The pose of pit box n; unset outside the table.
    SpotPose GetSpotPose(int pit) const;
    // The pose of a team's garage spot; unset outside the table.
    SpotPose GetGarageSpotPose(int team, int garage) const;

    // Lays the dry groove (kind 9) and the wet line (kind 10) along the main loop from waypoint 0 on the
    // ground. An open chain writes "Incomplete waypoint path" (level 2) and lays nothing; so does, silently,
    // a chain that has not come back after kMaxGrooveLoop other points.
    void LayGroove(const HatTree& ground, MarkSets& marks) const;
    // The mark section of a waypoint: centred offset (m) along its lateral vector, half the width across,
    // lifted onto the ground and following its slope.
    MarkPoint GrooveSection(const HatTree& ground, const Waypoint& waypoint, float offset, float halfWidth,
                            uint32_t colour) const;

    // Derived path data (ai_path.cpp).
    // Distances along the pit lanes from their entries; a spur's from the pit-lane points beside it.
    void ComputePitLaneDistances();
    // Curvatures and the gravity of the surface frame from the height tree at the racing points; null: all.
    void ComputeCurvature(const HatTree& ground, Waypoint* waypoint);
    // The dry line moved by up to 4.5 cm where that raises the slowest corner speed around a point; the
    // racing points are left there for the speed profile.
    void TuneRacingLine(const LightModel& car, const HatTree& ground);
    // The speed profile of the car (its estimates; the caller sets its tables to estimate mode): corner
    // speeds, braking into and accelerating out of them, lap times and the estimated lap time; then the
    // racing line back for the present wetness.
    void ComputeWaypointSpeeds(const LightModel& car, const HatTree& ground);

    int32_t WaypointCount() const { return static_cast<int32_t>(waypoints.size()); }
    // The branch ids the present counts number, and the spot tables of those counts, cleared.
    void AllocateSpotTables();

    float grooveWidth = kGrooveWidth;       // m, full width of the dry groove
    float grooveWidthWet = kGrooveWidthWet; // m, full width of the wet line
    // Branch ids: the first pit lane, the first grid slot's spur, the first pit box's, the first garage's.
    int32_t firstPitLaneBranch = 1;
    int32_t firstGridBranch = 2;
    int32_t firstPitBoxBranch = 3;
    int32_t firstGarageBranch = 4;
    std::string fileName; // the AIW file last opened
    // The AI's performance scale from the "AI Driver Strength" option.
    float strengthAdjust = 0.0f;
    float worstAdjust = 0.5f;
    float midAdjust = 1.0f;
    float bestAdjust = 1.3f;
    // Race pace relative to qualifying; a file without it keeps the previous track's.
    float raceQualRatio = 0.995f;
    int32_t leftHandedPits = 0; // the pit lane on the left
    // The path; the links point into this array.
    std::vector<Waypoint> waypoints;
    float lapLength = 3.0f;         // m
    float sector1Length = 1.0f;     // m from the line to the end of sector 1
    float sector2Length = 2.0f;     // m from the line to the end of sector 2
    float estimatedLapTime = -1.0f; // s; -1 until the speed profile is computed
    // The track's fuel-use factor; a file without it keeps the previous track's.
    float fuelUse = 0.0f;
    // Grid places (index = grid position - 1), pit boxes (one per team), and garage spots [team][garage].
    std::vector<SpotPose> gridSlots;
    std::vector<SpotPose> pitSpots;
    std::vector<std::vector<SpotPose>> garageSpots;
    int32_t pitLaneCount = 1;
    int32_t gridSlotCount = kMinGridSlots;
    int32_t pitSpotCount = kMinPitSpots;
    int32_t garageSpotCount = kMinGarageSpots;
    // The wetness re-derivation: its pass (0 racing points, 1 directions, 2 turn radii), the dryness the
    // racing points were last placed for, and the next waypoint of the pass (-1: none runs).
    int32_t updatePass = 0;
    float builtDryness = 0.0f;
    int32_t updatePosition = -1;
    // A new value whenever the waypoints may have changed (read, linked, their racing points, directions or
    // branches derived again), never given to another path in the program's run: an answer of a search kept
    // with it and the array's address holds while both are the same.
    uint32_t pathStamp = NewPathStamp();
    void PathChanged() { pathStamp = NewPathStamp(); }
    static uint32_t NewPathStamp();
};

extern AIDatabase gAIDatabase;
