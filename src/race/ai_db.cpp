/*
 * Finds the waypoint nearest to a point and hands out the stored poses of the grid, pit and garage
 * places. The waypoint search walks the path's links from a hint when the caller has one and scans
 * all the waypoints otherwise. The pose getters return copies, with a default-constructed pose for
 * an index out of range.
 */
#include "race/ai_db.h"

#include "core/trace_log.h"

AIDatabase gAIDatabase;

namespace {

float PlanarDistanceSquared(const Waypoint& waypoint, const float (&position)[3]) {
    const float dx = waypoint.position[0] - position[0];
    const float dz = waypoint.position[2] - position[2];
    return dx * dx + dz * dz;
}

} // namespace

// The height is left out of the test, so a pose with nothing but a height counts as unset.
bool PoseIsSet(const SpotPose& pose) {
    return pose.position[0] != 0.0f || pose.position[2] != 0.0f || pose.angles.pitch != 0.0f ||
           pose.angles.yaw != 0.0f || pose.angles.roll != 0.0f;
}

int AIDatabase::Init() {
    TRACE(2, "Entered AIDatabase::Init()");
    return 0;
}

int AIDatabase::Restart() {
    TRACE(2, "Entered AIDatabase::Restart()");
    return 0;
}

void AIDatabase::Update() {}

int AIDatabase::Post() {
    TRACE(2, "Entered AIDatabase::Post()");
    return 0;
}

Waypoint* AIDatabase::FindNearestWaypoint(const float (&position)[3], Waypoint* hint) {
    if (waypoints.empty()) {
        return nullptr;
    }
    // The walk compares plan distance only and stops where neither neighbour is nearer, so its
    // result depends on the hint and can be a local nearest point.
    if (hint != nullptr) {
        Waypoint* best = hint;
        float bestDistance = PlanarDistanceSquared(*best, position);
        // Each step moves to a strictly nearer neighbour, so the walk ends.
        for (;;) {
            Waypoint* nearer = nullptr;
            for (Waypoint* candidate : {best->next, best->previous}) {
                if (candidate == nullptr) {
                    continue;
                }
                const float d = PlanarDistanceSquared(*candidate, position);
                if (d < bestDistance) {
                    bestDistance = d;
                    nearer = candidate;
                }
            }
            if (nearer == nullptr) {
                return best;
            }
            best = nearer;
        }
    }
    Waypoint* best = nullptr;
    float bestDistance = 0.0f;
    for (Waypoint& waypoint : waypoints) {
        const float dy = waypoint.position[1] - position[1];
        // Height counts double: a waypoint 3 m aside and 6 m above scores 9 + 4 * 36 = 153 and
        // loses to a level one 12 m away with 144.
        const float d = PlanarDistanceSquared(waypoint, position) + 4.0f * dy * dy;
        if (best == nullptr || d < bestDistance) {
            best = &waypoint;
            bestDistance = d;
        }
    }
    return best;
}

SpotPose AIDatabase::GetGridSlot(int n) const {
    return n >= 0 && n < kGridSlots ? gridSlots[n] : SpotPose();
}

SpotPose AIDatabase::GetSpotPose(int pit) const {
    return pit >= 0 && pit < kPitSpots ? pitSpots[pit] : SpotPose();
}

SpotPose AIDatabase::GetPitSpotPose(int pit, int garage) const {
    if (pit < 0 || pit >= kPitSpots || garage < 0 || garage >= kGaragePlaces) {
        return SpotPose();
    }
    return garageSpots[pit][garage];
}
