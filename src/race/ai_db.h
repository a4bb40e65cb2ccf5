#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"

// One point of the AI path: the main track and the pit lanes are chains of waypoints. Metres in world axes.
struct Waypoint {
    float position[3] = {};
    float lateral[3] = {}; // unit, to the plus-lateral side
    float travel[3] = {};  // unit, along the path
    // Widths to the minus- and the plus-lateral side ("wp_width") and their changes ("wp_dwidth").
    float width[2] = {};
    float widthChange[2] = {};
    // The racing line's lateral offset (the second "wp_path" value).
    float pathOffset = 0.0f;
    int32_t sector = 0;   // from "wp_score"
    int32_t branchId = 0; // "wp_branchID": 0 main track, 1 the pit lane
    float segmentLength = 0.0f;
    float speed = 0.0f; // m/s
    float pathDistance = 0.0f;
    Waypoint* previous = nullptr;
    Waypoint* next = nullptr;
    Waypoint* cross = nullptr;
};

// A stored place on the track: position (m) and the Euler angles a car placed there takes.
struct SpotPose {
    float position[3] = {};
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
};

// True when the position's x or z or any angle is non-zero; a spot of all zeros was never set.
bool PoseIsSet(const SpotPose& pose);

// The AI database: the session's waypoint paths, grid, pit and garage positions and the per-waypoint data the
// AI drivers follow. One global object; Enter and Exit are EmptyMethod. The track's AI file fills it.
class AIDatabase {
public:
    static constexpr int kGridSlots = 104;
    static constexpr int kPitSpots = 52;
    static constexpr int kGaragePlaces = 3;

    int Init();
    int Restart();
    void Update();
    int Post();

    // The waypoint nearest to the position: from a hint, the walk along the chain (both ways) while the
    // horizontal distance shrinks; without one, a scan of every waypoint by dx^2 + dz^2 + 4 dy^2. Null only
    // while there are no waypoints.
    Waypoint* FindNearestWaypoint(const float (&position)[3], Waypoint* hint);

    // Copies of the stored spots; an index outside the tables gives an unset pose.
    SpotPose GetGridSlot(int n) const;
    SpotPose GetSpotPose(int pit) const;
    SpotPose GetPitSpotPose(int pit, int garage) const;

    // Every waypoint of the track, the links between them pointing into this array.
    std::vector<Waypoint> waypoints;
    // Metres; -1 until the waypoint speeds are computed.
    float lapLength = -1.0f;
    SpotPose gridSlots[kGridSlots];
    SpotPose pitSpots[kPitSpots];
    SpotPose garageSpots[kPitSpots][kGaragePlaces];
};

extern AIDatabase gAIDatabase;
