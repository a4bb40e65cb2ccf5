#include "track/waypoint.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

float WaypointDot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float WaypointLength(const float (&v)[3]) {
    return std::sqrt(WaypointDot(v, v));
}

void Difference(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = a[i] - b[i];
    }
}

// How far the point (v from this point) lies beyond the neighbour's end of the strip: along the unit vector
// to the neighbour, less the distance to it. False when the neighbour stands on this point.
bool BeyondNeighbour(const float (&v)[3], const float (&position)[3], const Waypoint& neighbour,
                     float& beyond) {
    float n[3];
    Difference(neighbour.position, position, n);
    const float length = WaypointLength(n);
    if (length == 0.0f) {
        return false;
    }
    beyond = WaypointDot(v, n) / length - length;
    return true;
}

} // namespace

void Waypoint::ComputeDelta() {
    if (next != nullptr) {
        Difference(next->position, position, delta);
    } else if (previous != nullptr) {
        Difference(position, previous->position, delta);
    } else {
        delta[0] = 0.0f;
        delta[1] = 0.0f;
        delta[2] = -1.0f;
    }
}

void Waypoint::PlaceRacingPoint(float dryness) {
    racingOffset = (1.0f - dryness) * wetOffset + dryness * dryOffset;
    for (int i = 0; i < 3; ++i) {
        racingPoint[i] = position[i] + racingOffset * lateral[i];
    }
}

void Waypoint::ComputeDirection(int32_t firstGridBranch) {
    if (branchId >= firstGridBranch) {
        return;
    }
    if (next != nullptr) {
        Difference(next->racingPoint, racingPoint, direction);
    } else if (previous != nullptr) {
        std::copy(previous->direction, previous->direction + 3, direction);
    }
    roomNegative = widths[0] - kEdgeMargin + racingOffset;
    roomPositive = widths[1] - kEdgeMargin - racingOffset;
    segmentLength = WaypointLength(direction);
    if (segmentLength != 0.0f) {
        for (float& d : direction) {
            d /= segmentLength;
        }
    }
    if (branch != nullptr) {
        float between[3];
        Difference(branch->racingPoint, racingPoint, between);
        branchDistance = WaypointLength(between);
    }
    if (direction[2] != 0.0f) {
        heading = std::atan(direction[0] / direction[2]);
        if (direction[2] > 0.0f) {
            heading += std::numbers::pi_v<float>;
        }
    } else {
        // Straight across x: the heading whose -sin is the direction's x (pi/2 when there is no direction).
        heading = direction[0] > 0.0f ? -0.5f * std::numbers::pi_v<float> : 0.5f * std::numbers::pi_v<float>;
    }
    if (next == nullptr) {
        return;
    }
    const float planar = std::hypot(direction[0], direction[2]);
    const Waypoint* ahead = next->next;
    for (int k = 0; k < kBendAngles && ahead != nullptr; ++k, ahead = ahead->next) {
        const float dx = ahead->racingPoint[0] - racingPoint[0];
        const float dz = ahead->racingPoint[2] - racingPoint[2];
        const float lengths = planar * std::hypot(dx, dz);
        float angle = kMinBendAngle;
        if (lengths != 0.0f) {
            const float cosine = (direction[0] * dx + direction[2] * dz) / lengths;
            if (cosine < 1.0f) {
                // Rounding may take the cosine of a reversal just below -1.
                angle = std::fmax(std::acos(std::fmax(cosine, -1.0f)), kMinBendAngle);
            }
        }
        bendAngles[k] = angle;
    }
}

void Waypoint::ComputeTurnRadius() {
    if (previous == nullptr || next == nullptr || next->next == nullptr) {
        return;
    }
    const float ax = direction[0];
    const float az = direction[2];
    const float bx = next->direction[0];
    const float bz = next->direction[2];
    const float cross = ax * bz - az * bx;
    if (std::fabs(cross) < 0.00001f) {
        turnRadius = next == this ? 0.0f : kStraightRadius;
        return;
    }
    // The normals through the two racing points, this + s (-az, ax) and next + t (-bz, bx), meet where
    // s (-az, ax) - t (-bz, bx) = next - this; by Cramer's rule, with the determinant -cross.
    const float px = next->racingPoint[0] - racingPoint[0];
    const float pz = next->racingPoint[2] - racingPoint[2];
    const float determinant = -cross;
    const float s = (-px * bx - bz * pz) / determinant;
    const float t = (-az * pz - ax * px) / determinant;
    const float toThis = std::fabs(s) * std::hypot(ax, az);
    const float toNext = std::fabs(t) * std::hypot(bx, bz);
    turnRadius = std::fmin(toThis, toNext);
}

void Waypoint::ComputeRoomTables(int32_t waypointCount) {
    if (next == nullptr) {
        return;
    }
    float x = segmentLength;
    const Waypoint* w = next;
    int kNegative = kRoomEntries - 1;
    int kPositive = kRoomEntries - 1;
    // A loop whose points do not add up to the look-ahead (points on top of each other) is walked once.
    for (int32_t steps = 0; x < kRoomLookAhead && steps <= waypointCount; ++steps) {
        while (kNegative >= 0 && w->roomNegative <= static_cast<float>(kNegative + 1)) {
            roomAheadNegative[kNegative--] = x;
        }
        while (kPositive >= 0 && w->roomPositive <= static_cast<float>(kPositive + 1)) {
            roomAheadPositive[kPositive--] = x;
        }
        if (w->next == nullptr) {
            return;
        }
        x += w->segmentLength;
        if (w->next->next == w->next) {
            break;
        }
        w = w->next;
    }
    if (x >= kRoomLookAhead) {
        for (; kNegative >= 0; --kNegative) {
            roomAheadNegative[kNegative] = kRoomLookAhead;
        }
        for (; kPositive >= 0; --kPositive) {
            roomAheadPositive[kPositive] = kRoomLookAhead;
        }
    }
}

float Waypoint::GetRoomAhead(float lateralPosition) const {
    // Limited before the truncation, which no number beyond the int range survives.
    const float limited = std::isnan(lateralPosition) ? 0.0f : std::clamp(lateralPosition, -8.0f, 8.0f);
    const int k = static_cast<int>(limited);
    if (k < 0) {
        return roomAheadNegative[std::min(-k, kRoomEntries - 1)];
    }
    return roomAheadPositive[std::min(k, kRoomEntries - 1)];
}

float Waypoint::OutsideDistance(const float (&point)[3]) const {
    float v[3];
    Difference(point, position, v);
    float f = WaypointDot(v, lateral);
    f = f < 0.0f ? -f - drivableWidths[0] : f - drivableWidths[1];
    // A neighbour on this very point leaves no strip.
    constexpr float kNoStrip = 10.0f;
    for (const Waypoint* neighbour : {next, previous}) {
        float beyond = 0.0f;
        if (neighbour == nullptr) {
            continue;
        }
        if (!BeyondNeighbour(v, position, *neighbour, beyond)) {
            return kNoStrip;
        }
        f = std::fmax(f, beyond);
    }
    return std::fmax(f, std::fabs(v[1]) - 3.0f);
}

float CurvatureThroughPoints(float x1, float y1, float x2, float y2, float x3, float y3) {
    // Twice the triangle's area over the product of its sides is 1/R of its circumcircle.
    const double ax = static_cast<double>(x1) - x2;
    const double ay = static_cast<double>(y1) - y2;
    const double bx = static_cast<double>(x3) - x2;
    const double by = static_cast<double>(y3) - y2;
    const double cross = ax * by - ay * bx;
    const double sides = std::hypot(ax, ay) * std::hypot(bx, by) * std::hypot(ax - bx, ay - by);
    if (cross == 0.0 || !(sides > 0.0)) {
        return 0.0f;
    }
    return static_cast<float>(2.0 * std::fabs(cross) / sides);
}
