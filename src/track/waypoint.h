#pragma once

#include <cstddef>
#include <cstdint>

// One point of the AI path: a centre-line position with the track's widths, the lateral offsets of a dry
// and a wet racing line, links to its neighbours and to a branch, and what is derived from them: the racing
// point for the present wetness, the direction and length of the segment to the next point, the room beside
// the line, curvature, the speed profile and a lap-time estimate, and how far ahead the room shrinks. The
// records live in one array owned by the AI database, which links them and runs the derivations.
//
// World axes x, z horizontal and y up; lengths in m, speeds in m/s, angles in rad, curvatures in 1/m.
struct alignas(64) Waypoint {
    static constexpr int kBendAngles = 4;
    static constexpr int kRoomEntries = 8;
    // Room kept between a racing point and the track's edge (m).
    static constexpr float kEdgeMargin = 1.5f;
    // The least bend angle (rad); a straight reads it too.
    static constexpr float kMinBendAngle = 0.02411f;
    // The turn radius of two parallel directions (m).
    static constexpr float kStraightRadius = 1000000.0f;
    // How far the room tables look ahead (m).
    static constexpr float kRoomLookAhead = 500.0f;

    // The segment vector to the next centre-line point; without a next, from the previous one; without
    // either, (0, 0, -1).
    void ComputeDelta();
    // Racing offset := the wet and the dry offset blended by dryness d (1 dry, 0 wet); the racing point lies
    // that far along the lateral vector from the centre line.
    void PlaceRacingPoint(float dryness);
    // Direction, segment length, room beside the racing point, branch distance, heading and bend angles;
    // only for the main track and the pit lanes (branch ids below the first grid branch).
    void ComputeDirection(int32_t firstGridBranch);
    // The radius (m, planar) of the turn between this direction and the next one.
    void ComputeTurnRadius();
    // For each side and k = 0..7: the distance ahead to the first point whose room is at most k + 1 m.
    // waypointCount bounds the walk: a loop shorter than the look-ahead is gone round once at most.
    void ComputeRoomTables(int32_t waypointCount);
    // The room-ahead entry for a lateral position (m along the lateral vector from the racing point).
    float GetRoomAhead(float lateralPosition) const;
    // How far (m) the position lies outside this point's strip of the drivable area: across the lateral
    // vector beyond the drivable widths, along the path beyond the neighbouring points, or more than 3 m
    // above or below; negative inside. A missing neighbour leaves that end of the strip open.
    float OutsideDistance(const float (&point)[3]) const;

    // The members are grouped by who reads them, one cache line per group: a driver's braking look-ahead
    // walks a dozen points ahead of its car every step, and the drivers' searches and steering read a few
    // points around it, in a field of cars whose walks push each other's lines out of the nearest cache.

    // The braking look-ahead's line: the links it follows, the speed limit, and what its corner and
    // braking estimates read.
    // Into the database's array; null when none.
    Waypoint* next = nullptr;
    Waypoint* branch = nullptr;
    Waypoint* previous = nullptr;
    float segmentLength = 0.0f; // racing point to the next racing point
    // Signed: a left-hand bend and a crest are positive.
    float horizontalCurvature = 0.0f;
    float verticalCurvature = 0.0f;
    // Gravity in the surface frame (lateral, normal, along the path), m/s^2.
    float gravity[3] = {0.0f, -9.81f, 0.0f};
    float eventFactor = 1.0f; // speed factor ("wp_event")
    // {kind, speed}: kind 1 marks a speed-limited point ("wp_wpse").
    int32_t speedLimit[2] = {};
    float lapDistance = 0.0f; // from the start line (second "wp_score" value)

    // The searches' and the steering's line.
    // "wp_branchID": 0 main track, 1 the first pit lane, higher ids spurs.
    int32_t branchId = -1;
    float racingPoint[3] = {};
    float direction[3] = {}; // unit, racing point to the next racing point
    // Unit vector across the track ("wp_perp"); offsets are positive along it.
    float lateral[3] = {};
    // The nearest-point search walks along the links comparing the centre-line positions.
    float position[3] = {}; // centre line ("wp_pos")
    // Room beside the racing point to the track's edges less the margin.
    float roomNegative = 0.0f;
    float roomPositive = 0.0f;
    // Yaw of the direction as the cars take it: direction x = -sin(heading), z = -cos(heading).
    float heading = 0.0f;

    float delta[3] = {}; // centre-line vector to the next point
    // "wp_dwidth": [0], [1] limits of the drivable area on the negative and the positive side; [2], [3]
    // kept.
    float drivableWidths[4] = {};
    // Angles between the direction and the racing points 2 to 5 points ahead.
    float bendAngles[kBendAngles] = {};
    float racingOffset = 0.0f;
    // Lateral offsets of the dry and the wet racing line from the centre line ("wp_path").
    float dryOffset = 0.0f;
    float wetOffset = 0.0f;
    float turnRadius = 0.0f;
    float branchDistance = 0.0f; // racing point to the branch waypoint's racing point

    // "wp_width": [0], [1] from the centre line to the track's edge on the negative and the positive side;
    // [2], [3] to the pull-off lines.
    float widths[4] = {};
    int32_t score = 0; // first "wp_score" value
    float pitLaneDistance = 0.0f;
    // Limit from the cornering grip and the braking into the following points.
    float cornerSpeed = 0.0f;
    // The corner speed further limited by the acceleration from the previous points.
    float reachableSpeed = 0.0f;
    float lapTime = 0.0f;       // s from the start line; -1 while unknown
    float grooveOpacity = 0.0f; // 0..1 ("wp_galpha")
    float grooveShift = 0.0f;   // of the groove mark from the dry line ("wp_groove_lat")
    // "wp_ptrs"; -1 none.
    int32_t previousIndex = -1;
    int32_t nextIndex = -1;
    int32_t branchIndex = -1;
    int32_t bitFlags = 0; // "wp_bitfields", kept

    float roomAheadNegative[kRoomEntries] = {};
    float roomAheadPositive[kRoomEntries] = {};
};

// The braking look-ahead's members on the first line, the searches' on the second.
static_assert(offsetof(Waypoint, lapDistance) + sizeof(float) <= 64);
static_assert(offsetof(Waypoint, branchId) == 64 && offsetof(Waypoint, heading) + sizeof(float) <= 128);
static_assert(offsetof(Waypoint, position) >= 64 && offsetof(Waypoint, position) + 3 * sizeof(float) <= 128);
static_assert(sizeof(Waypoint) == 320);

// 1/R of the circle through three points of a plane, R measured from the middle point; 0 when the points
// are collinear or two of them coincide.
float CurvatureThroughPoints(float x1, float y1, float x2, float y2, float x3, float y3);
