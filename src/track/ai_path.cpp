// The AI database's derived path data: pit-lane distances, curvature and the surface frame from the height
// tree, the tuned racing line and the speed profile with a car's estimates.
#include <algorithm>
#include <cmath>

#include "physics/ground/hat_tree.h"
#include "physics/light/light_model.h"
#include "track/ai_db.h"

namespace {

// The tuning tries offsets of the dry line from -0.045 to +0.045 m in steps of 0.01 m.
constexpr int kTuneTrials = 10;
constexpr float kTuneFirstOffset = -0.045f;
constexpr float kTuneStep = 0.01f;
// A surface may lie this much above a racing point and still be its ground (m).
constexpr double kCurvatureRise = 1.0;
constexpr float kPathGravity = 9.81f;

float PathDot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void PathCross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Distance(const float (&a)[3], const float (&b)[3]) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The ground under a racing point: its height, and the normal when asked; false without a surface.
bool PathGroundAt(const HatTree& ground, const float (&point)[3], float (&out)[3], float* normal) {
    HatQuery query;
    query.x = point[0];
    query.y = point[1];
    query.z = point[2];
    query.riseLimit = kCurvatureRise;
    const HatPoly* patch =
        normal != nullptr ? ground.GetHeightAndNormal(query, normal) : ground.GetHeight(query);
    if (patch == nullptr) {
        return false;
    }
    out[0] = point[0];
    out[1] = static_cast<float>(query.height);
    out[2] = point[2];
    return true;
}

float CornerSpeedOf(const LightModel& car, const Waypoint& w) {
    return car.EstimateCornerSpeed(w.verticalCurvature, w.gravity, w.horizontalCurvature,
                                   AIDatabase::kCornerSearchStep);
}

void PlaceAt(Waypoint& w, float offset) {
    for (int i = 0; i < 3; ++i) {
        w.racingPoint[i] = w.position[i] + offset * w.lateral[i];
    }
}

} // namespace

void AIDatabase::ComputePitLaneDistances() {
    PathChanged();
    const int32_t count = WaypointCount();
    for (Waypoint& w : waypoints) {
        Waypoint* b = w.branch;
        if (b == nullptr) {
            continue;
        }
        if (b->branchId >= firstPitBoxBranch) {
            const Waypoint* r = FindNearestOnBranch(b->position, 1);
            if (r != nullptr && r->previous != nullptr) {
                b->pitLaneDistance = (r->pitLaneDistance + r->previous->pitLaneDistance) * 0.5f;
            }
        } else if (b->branchId == 1 && w.branchId == 0) {
            // A pit entry: the distance runs from the lane's first point along its chain.
            b->pitLaneDistance = 0.0f;
            Waypoint* u = b->next;
            for (int32_t steps = 0; u != nullptr && u != b && steps < count; ++steps, u = u->next) {
                if (u->next == nullptr || u->next->previous != u) {
                    break;
                }
                u->pitLaneDistance = u->previous->pitLaneDistance + u->previous->segmentLength;
            }
        }
    }
}

void AIDatabase::ComputeCurvature(const HatTree& ground, Waypoint* waypoint) {
    PathChanged();
    if (waypoint == nullptr) {
        for (Waypoint& w : waypoints) {
            ComputeCurvature(ground, &w);
        }
        return;
    }
    Waypoint& w = *waypoint;
    w.horizontalCurvature = 0.0f;
    w.verticalCurvature = 0.0f;
    w.gravity[0] = 0.0f;
    w.gravity[1] = -kPathGravity;
    w.gravity[2] = 0.0f;
    if (w.previous == nullptr || w.next == nullptr) {
        return;
    }
    float before[3];
    float here[3];
    float after[3];
    float normal[3] = {0.0f, 1.0f, 0.0f};
    if (!PathGroundAt(ground, w.previous->racingPoint, before, nullptr) ||
        !PathGroundAt(ground, w.racingPoint, here, normal) ||
        !PathGroundAt(ground, w.next->racingPoint, after, nullptr)) {
        return;
    }
    const float back[3] = {before[0] - after[0], before[1] - after[1], before[2] - after[2]};
    if (PathDot(back, back) == 0.0f) {
        return;
    }
    // The surface frame: W across the path (to the left of travel), T along it (backwards), N the normal.
    float across[3];
    PathCross(normal, back, across);
    const float length = std::sqrt(PathDot(across, across));
    if (!(length > 0.0f)) {
        return;
    }
    for (float& c : across) {
        c /= length;
    }
    float along[3];
    PathCross(across, normal, along);
    const float down[3] = {0.0f, -kPathGravity, 0.0f};
    w.gravity[0] = PathDot(across, down);
    w.gravity[1] = PathDot(normal, down);
    w.gravity[2] = PathDot(along, down);
    const float a[3] = {before[0] - here[0], before[1] - here[1], before[2] - here[2]};
    const float b[3] = {after[0] - here[0], after[1] - here[1], after[2] - here[2]};
    const float wa = PathDot(across, a);
    const float wb = PathDot(across, b);
    const float ta = PathDot(along, a);
    const float tb = PathDot(along, b);
    const float na = PathDot(normal, a);
    const float nb = PathDot(normal, b);
    w.horizontalCurvature = CurvatureThroughPoints(wa, ta, 0.0f, 0.0f, wb, tb);
    if (wa + wb < 0.0f) {
        w.horizontalCurvature = -w.horizontalCurvature;
    }
    w.verticalCurvature = CurvatureThroughPoints(na, ta, 0.0f, 0.0f, nb, tb);
    if (na + nb > 0.0f) {
        w.verticalCurvature = -w.verticalCurvature;
    }
}

void AIDatabase::TuneRacingLine(const LightModel& car, const HatTree& ground) {
    PathChanged();
    for (Waypoint& w : waypoints) {
        PlaceAt(w, w.dryOffset);
    }
    // The slowest corner speed of a point and its two neighbours, their curvature taken afresh.
    auto slowest = [&](Waypoint& p) {
        Waypoint* three[3] = {p.previous, &p, p.next};
        float speed = 0.0f;
        for (int i = 0; i < 3; ++i) {
            ComputeCurvature(ground, three[i]);
            const float v = CornerSpeedOf(car, *three[i]);
            speed = i == 0 ? v : std::fmin(speed, v);
        }
        return speed;
    };
    for (Waypoint& p : waypoints) {
        if (p.previous == nullptr || p.next == nullptr) {
            continue;
        }
        float best = slowest(p);
        float kept = p.dryOffset;
        for (int k = 0; k < kTuneTrials; ++k) {
            const float m = p.dryOffset + kTuneFirstOffset + kTuneStep * static_cast<float>(k);
            PlaceAt(p, m);
            const float speed = slowest(p);
            if (speed > best) {
                best = speed;
                kept = m;
            }
        }
        PlaceAt(p, kept);
    }
}

void AIDatabase::ComputeWaypointSpeeds(const LightModel& car, const HatTree& ground) {
    PathChanged();
    const int32_t count = WaypointCount();
    TuneRacingLine(car, ground);
    ComputeCurvature(ground, nullptr);
    for (Waypoint& w : waypoints) {
        w.cornerSpeed = CornerSpeedOf(car, w);
    }

    // Braking: walking back from every point, the speed from which the car can still brake to it lowers
    // the corner speeds before it. A walk goes round a loop once at most.
    for (Waypoint& i : waypoints) {
        Waypoint* s = &i;
        for (int32_t steps = 0; steps < count; ++steps) {
            Waypoint* r = s->previous;
            if (r == nullptr || r->next != s) {
                break;
            }
            const float v = s->cornerSpeed;
            if (v <= 0.0f) {
                break;
            }
            const float length = Distance(r->racingPoint, s->racingPoint);
            const float mid =
                v + car.EstimateBrakingDecel(v, r->verticalCurvature, r->gravity, r->horizontalCurvature) *
                        (length / v) * 0.5f;
            if (!(mid > 0.0f)) {
                break;
            }
            const float vr =
                v + car.EstimateBrakingDecel(mid, r->verticalCurvature, r->gravity, r->horizontalCurvature) *
                        length / mid;
            if (!(vr <= r->cornerSpeed)) {
                break;
            }
            r->cornerSpeed = std::fmax(vr, 0.0f);
            s = r;
        }
    }

    // Acceleration: walking on from every point, the speed the car can reach from it.
    for (Waypoint& w : waypoints) {
        w.reachableSpeed = w.cornerSpeed;
    }
    for (Waypoint& i : waypoints) {
        Waypoint* s = &i;
        for (int32_t steps = 0; steps < count; ++steps) {
            Waypoint* r = s->next;
            if (r == nullptr || r->previous != s) {
                break;
            }
            const float v = s->reachableSpeed;
            if (v <= 0.0f) {
                break;
            }
            const float length = Distance(r->racingPoint, s->racingPoint);
            const float mid =
                v + car.EstimateDriveAccel(v, s->verticalCurvature, s->gravity, s->horizontalCurvature) *
                        (length / v) * 0.5f;
            if (!(mid > 0.0f)) {
                break;
            }
            const float vr =
                v + car.EstimateDriveAccel(mid, s->verticalCurvature, s->gravity, s->horizontalCurvature) *
                        length / mid;
            if (!(vr < r->reachableSpeed)) {
                break;
            }
            r->reachableSpeed = std::fmax(vr, 0.0f);
            s = r;
        }
    }

    // Lap times from the start line along the path; the estimated lap time is the main track's longest.
    for (Waypoint& w : waypoints) {
        w.lapTime = -1.0f;
    }
    estimatedLapTime = 0.0f;
    for (Waypoint& i : waypoints) {
        Waypoint* s = &i;
        for (int32_t steps = 0; s != nullptr && steps < count; ++steps, s = s->next) {
            const Waypoint* p = s->previous;
            if (p == nullptr || !(s->lapTime < 0.0f)) {
                break;
            }
            const float mean = (p->reachableSpeed + s->reachableSpeed) * 0.5f;
            if (s->lapDistance < p->lapDistance) {
                // Just past the start line.
                s->lapTime = mean > 0.0f ? s->lapDistance / mean : 0.0f;
                continue;
            }
            if (p->lapTime < 0.0f) {
                break;
            }
            s->lapTime =
                mean > 0.0f ? p->lapTime + Distance(p->racingPoint, s->racingPoint) / mean : p->lapTime;
            if (s->branchId == 0) {
                estimatedLapTime = std::fmax(estimatedLapTime, s->lapTime);
            }
        }
    }

    // The racing line back where the present wetness puts it.
    for (Waypoint& w : waypoints) {
        w.PlaceRacingPoint(builtDryness);
    }
    for (Waypoint& w : waypoints) {
        w.ComputeDirection(firstGridBranch);
    }
}
