/*
 * Drives a car for one step, from finding its place on the track to writing steering, brake and
 * throttle to the vehicle. Update sends a held computer car to StartHold and the others to
 * DriveStep. There the look-ahead points are refreshed first, because speed, line and steering are
 * worked out from them; LimitThrottle then trims the throttle, and ModeStep may override the
 * controls before Output copies them. Steering, brake and throttle are kept between steps and
 * partly ramped from their last values, so the order of the calls matters.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/random_table.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/ai_driver.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The spin recovery brakes until the car is slower than this (m/s) or its rear tyres grip again.
constexpr float kSpinRecoveryEndSpeed = 4.0f;

// A computer car its driver stopped at its box in a race while no stop runs for it (its request lost, or
// the car short of its box's spot): the stop is taken where the car stands, served and released as any.
void TakeStopWhereStanding(VehiclePitState& pit, float t) {
    // A stop already begun must not begin a second time.
    if (pit.requestState == VehiclePitState::kRequestInBox) {
        return;
    }
    pit.inPitLane = 1;
    pit.reachedPitLane = 1;
    if (pit.requestState != VehiclePitState::kRequestEntering) {
        pit.SetRequest(VehiclePitState::kRequestEntering);
    }
    pit.stopped = 0;
    pit.SetRequest(VehiclePitState::kRequestInBox);
    pit.BeginStop(t);
}

// The look-ahead may go this many points ahead of the car in the braking search: more than a lap of any
// track the path can hold at the speeds a car reaches.
constexpr int kMaxBrakingPoints = 4096;

// The corner-speed cache's key of a waypoint: its address in waypoints, which within the database's array
// is its place plus a constant, so that the points of a braking look-ahead, which follow one another in the
// array, take neighbouring entries and never evict each other. With the path's stamp it names the point's
// curvatures and gravity: those change only with the stamp.
uint32_t CornerSpeedKey(const Waypoint& w) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&w) / sizeof(Waypoint));
}

// AIDriver::CornerTarget, inline: the braking look-ahead asks it at every point it passes, and its loop then
// keeps its values in registers instead of saving them around a call. The car's corner speeds must have been
// refreshed (LightModel::RefreshCornerSpeeds) with no change to the car since.
[[gnu::always_inline]] inline float CornerTargetOf(const AIDriver& driver, const LightModel& car,
                                                   const Waypoint& w) {
    const float c =
        car.RefreshedCornerSpeed(w.verticalCurvature, w.gravity, w.horizontalCurvature, CornerSpeedKey(w));
    // corneringAdd stands inside the bracket, so rain, pace and the point's event factor scale it
    // too: c = 50, a multiplier of 1, an addition of 2 and rain 0.9, the rest 1, give 46.8.
    return (c * driver.corneringMult + driver.corneringAdd) * driver.rainFactor * driver.pace * w.eventFactor;
}

// Brings an angle into -pi..pi by whole turns: 3.5 becomes about -2.78. It takes one turn per
// pass, so it expects finite angles of a few turns at most.
float Wrap(float a) {
    while (a > std::numbers::pi_v<float>) {
        a -= 2.0f * std::numbers::pi_v<float>;
    }
    while (a < -std::numbers::pi_v<float>) {
        a += 2.0f * std::numbers::pi_v<float>;
    }
    return a;
}

float PlanarDistance(const float (&a)[3], const float (&b)[3]) {
    return std::hypot(a[0] - b[0], a[2] - b[2]);
}

// Where a ray from (px, pz) in heading h crosses the line through the point along the unit lateral
// (lx, lz): the position along the lateral; 0 when the ray runs along the line.
float RayCrossing(float px, float pz, float h, const float (&point)[3], float lx, float lz) {
    // Solves the two plane equations by cross products. With the point at the origin, lateral (1,
    // 0), heading 0 and the car at (2, 10), det is -1 and the result 2. The sign of t is not
    // looked at, so a line behind the car is crossed as well.
    const float dx = -std::sin(h);
    const float dz = -std::cos(h);
    const float det = lx * dz - lz * dx;
    if (std::fabs(det) < 1e-6f) {
        return 0.0f;
    }
    const float rx = px - point[0];
    const float rz = pz - point[2];
    // point + s L = p + t d  =>  s L - t d = r
    return (rx * dz - rz * dx) / det;
}

} // namespace

bool AIDriver::Disabled() const {
    const Vehicle& car = owner->vehicle;
    return car.damageState == Vehicle::kDamageWheelLost || car.fuel <= 0.001f;
}

// Picks the next point of the path: the side branch where it is the one wanted, else the main
// continuation. A targetBranch of 0 means that no branch is wanted. Null gives null, so calls can
// be chained past a dead end.
const Waypoint* AIDriver::Follow(const Waypoint* w) const {
    if (w == nullptr) {
        return nullptr;
    }
    if (targetBranch != 0 && w->branch != nullptr && w->branch->branchId == targetBranch) {
        return w->branch;
    }
    return w->next;
}

float AIDriver::CornerTarget(const Waypoint& w) const {
    owner->vehicle.RefreshCornerSpeeds(AIDatabase::kCornerSearchStep, gAIDatabase.pathStamp);
    return CornerTargetOf(*this, owner->vehicle, w);
}

// Entry point of the step. The session time is read once into now, and everything after it in the
// step compares with that value. A local car also goes to DriveStep, which leaves it after the
// look-ahead.
void AIDriver::Update() {
    if (owner == nullptr) {
        return;
    }
    Vehicle& car = owner->vehicle;
    if (car.control != kControlLocal && car.control != kControlAI) {
        return;
    }
    now = static_cast<float>(gClock.sessionTime);
    if (car.control == kControlAI && driving == 0) {
        StartHold();
        Output();
        return;
    }
    DriveStep();
}

// Keeps look[] starting near the car and following the wanted path. The points are found again
// when there are none, when the car is over 56.6 m from the first one, or when it has passed it;
// otherwise only dirty bounds are recomputed. refind stays set until PlanLine clears it. On false
// no usable point was found, and DriveStep gives up the step without writing controls.
bool AIDriver::UpdateLookahead() {
    if (owner == nullptr) {
        return false;
    }
    Vehicle& car = owner->vehicle;
    AIDatabase& db = gAIDatabase;
    const float(&p)[3] = car.position;
    speed = std::sqrt(car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                      car.velocity[2] * car.velocity[2]);
    Waypoint* current = look[0];
    if (current == nullptr) {
        current = db.FindNearestOnBranch(p, branch);
        if (current == nullptr) {
            return false;
        }
        refind = 1;
    } else if (PlanarDistance(current->racingPoint, p) > std::sqrt(3200.0f)) {
        current = db.FindNearestOnBranch(p, branch);
        if (current == nullptr) {
            return false;
        }
        look[0] = current;
        refind = 1;
    } else {
        const float ax = current->racingPoint[0] - p[0];
        const float az = current->racingPoint[2] - p[2];
        if (current->delta[0] * ax + current->delta[2] * az < 0.0f) {
            // The car has just passed current. A next point with a smaller lap distance, say 10
            // after 4990, means that the lap line lies between the two.
            if (look[1] != nullptr && look[1]->lapDistance < current->lapDistance) {
                ++lapCount;
            }
            refind = 1;
        }
    }
    if (refind == 0 && boundsDirty == 0) {
        return true;
    }
    Waypoint* const passed = current;
    if (refind != 0) {
        lapDistance = current->lapDistance;
        Waypoint* entry = db.FindNearestFrom(p, look[1] != nullptr ? look[1] : current, branch, true);
        if (entry == nullptr) {
            return false;
        }
        // The rest of the row follows from the entry through targetBranch, so a changed target
        // takes effect only at the next refind. Past a dead end the remaining entries are null.
        look[0] = entry;
        for (int i = 1; i < kLookahead; ++i) {
            look[i] = const_cast<Waypoint*>(Follow(look[i - 1]));
        }
        // The branch is taken from the second point, so the pit lane counts as entered or left one
        // point early. The callbacks run only on a change between 0 and 1, because branch is
        // updated after them.
        if (look[1] != nullptr) {
            const int32_t next = look[1]->branchId;
            if (branch == 0 && next == 1) {
                OnTrackEvent(14, 0);
                if (links.setPitOccupant != nullptr) {
                    links.setPitOccupant(*owner, 1, 1);
                }
            } else if (branch == 1 && next == 0 && links.setPitOccupant != nullptr) {
                links.setPitOccupant(*owner, 0, 0);
            }
            branch = next;
        }
        const bool pitLane = branch == 1;
        float c = CornerTargetCap(*look[0]);
        if (pitLane) {
            c = gSessionRules.pitSpeedLimit;
        }
        speedRatio = c > 0.0f ? std::min(speed / c, 1.0f) : 1.0f;
        pathDistance = static_cast<float>(lapCount) * db.lapLength + lapDistance;
        // Faster cars steer at a farther point: 10 m/s uses the first, 40 m/s the third. In the
        // pit lane the first is not chosen here, however slow the car.
        steerIndex = (speed < 15.0f && !pitLane) ? 0 : speed < 30.0f ? 1 : speed < 65.0f ? 2 : 3;
        refindPosition[0] = p[0];
        refindPosition[1] = p[1];
        refindPosition[2] = p[2];
        pointDistance = PlanarDistance(look[0]->racingPoint, p);
    }
    if (look[steerIndex] != nullptr) {
        ComputeBounds(*passed);
    }
    return true;
}

float AIDriver::CornerTargetCap(const Waypoint& w) const {
    const float c = owner->vehicle.CachedCornerSpeed(w.verticalCurvature, w.gravity, w.horizontalCurvature,
                                                     AIDatabase::kCornerSearchStep, CornerSpeedKey(w),
                                                     gAIDatabase.pathStamp);
    return std::min(c * corneringMult + corneringAdd, 75.0f);
}

// Works out how far to each side the car can get by the time it reaches the steering point. It
// opens a fan of headings about the yaw, trims it against the track's heading and crosses its
// edges with the point's lateral line; that gives minBound and maxBound, which PlanLine uses as
// limits. A local car gets only its lateral position and the bend signs.
void AIDriver::ComputeBounds(const Waypoint& w) {
    const Vehicle& car = owner->vehicle;
    const float(&p)[3] = car.position;
    const float yaw = car.angles.yaw;
    negativeBendSign = 1.0f;
    positiveBendSign = 1.0f;
    lateral = (p[0] - w.racingPoint[0]) * w.lateral[0] + (p[2] - w.racingPoint[2]) * w.lateral[2];
    const float b = look[1] != nullptr ? look[1]->bendAngles[steerIndex] : Waypoint::kMinBendAngle;
    // A slow car may turn more: at a speed ratio of 0.6 and a bend angle of 0.05 the fan is 0.11
    // rad to each side.
    const float a = (1.0f - speedRatio) * 0.15f + b;
    float high = yaw + a;
    float low = yaw - a;
    const bool disabled = Disabled();
    if (!disabled) {
        float r = look[1] != nullptr ? look[1]->heading : look[0]->heading;
        if (b > 0.02421f && look[1] != nullptr) {
            const float dh = look[4] != nullptr ? Wrap(look[4]->heading - look[0]->heading) : 0.0f;
            if (dh > 0.0f) {
                r = look[1]->heading + b;
                negativeBendSign = -1.0f;
            } else {
                r = look[1]->heading - b;
                positiveBendSign = -1.0f;
            }
        }
        if (car.control == kControlLocal) {
            return;
        }
        // The fan may not open further away from the track's heading r. With a = 0.1 and the yaw
        // 0.04 above r, high drops from r + 0.14 to r + 0.1. With the yaw 0.3 above r, high
        // becomes the yaw itself, so the car can only turn back.
        if (Wrap(high - r) > a) {
            const float y = Wrap(yaw - r);
            high = (y >= 0.0f && y <= a) ? r + a : yaw;
        }
        if (Wrap(r - low) > a) {
            const float y = Wrap(r - yaw);
            low = (y >= 0.0f && y <= a) ? r - a : yaw;
        }
    } else if (car.control == kControlLocal) {
        return;
    }
    const Waypoint& t = *look[steerIndex];
    float lx = t.lateral[0];
    float lz = t.lateral[2];
    const float ln = std::hypot(lx, lz);
    if (ln > 0.0f) {
        lx /= ln;
        lz /= ln;
    }
    maxBound = RayCrossing(p[0], p[2], high, t.racingPoint, lx, lz);
    minBound = RayCrossing(p[0], p[2], low, t.racingPoint, lx, lz);
    headingLateral = RayCrossing(p[0], p[2], yaw, t.racingPoint, lx, lz);
    if (!disabled) {
        float rp = 1e30f;
        float rn = 1e30f;
        for (int i = 0; i < 6 && look[i] != nullptr; ++i) {
            rp = std::min(rp, look[i]->roomPositive);
            rn = std::min(rn, look[i]->roomNegative);
        }
        // The narrowest room among the first six points trims the bounds, but neither is moved
        // past the other, so minBound <= maxBound survives if it held before: -2..6 with rooms of
        // 4 and 3 becomes -2..4. A disabled car skips this and may leave the track.
        if (rp < maxBound) {
            maxBound = std::max(rp, minBound);
        }
        if (-rn > minBound) {
            minBound = -rn < maxBound ? -rn : maxBound;
        }
    }
    boundsDirty = 0;
}

// Runs a driving car's step in a fixed order: look-ahead, timed checks, garage wait, traffic,
// speed, line, steering, throttle limits, gears, mode. Each part overwrites or trims what the
// earlier ones left in steering, brake and throttle. The forward vector is set first because Steer
// needs it.
void AIDriver::DriveStep() {
    Vehicle& car = owner->vehicle;
    const float yaw = car.angles.yaw;
    forward[0] = -std::sin(yaw);
    forward[1] = 0.0f;
    forward[2] = -std::cos(yaw);
    if (!UpdateLookahead()) {
        return;
    }
    if (car.control == kControlLocal) {
        return;
    }
    const bool race = gSession.sessionType == kSessionRace;
    if (now >= lapCheckTime) {
        lapCheckTime = kLargest;
        // Once the race is over a car heads for the pit lane after its flag. The check comes 2 s after the
        // line: a car that crossed it just before the winner has a lap to run to its flag, and in the pit
        // lane it would stop at its box short of the line and count as retired.
        const bool flagTaken = !race || owner->scoring.status != VehicleScoring::kStatusRunning;
        if (gSession.racePhase == kPhaseOver && flagTaken) {
            targetBranch = 1;
        } else {
            LapCheck();
        }
        for (const AIFailureEvent& f : failures) {
            if (f.lap >= 0 && f.lap == owner->scoring.laps && f.kind < kFailStall) {
                // Sets the failure off at a whole second within about one best lap: a best of 90.7
                // s gives a remainder by 90. The floor of 40 covers a car with no lap time yet and
                // keeps the divisor from being 0.
                const float best = std::max(owner->scoring.best[0], 40.0f);
                car.failureTimers[f.kind] = static_cast<float>(gRandomTable.Rand() % static_cast<int>(best));
            }
        }
    }
    if (now >= decisionTime) {
        decisionTime = now + 4.0f;
        Decide();
    }
    if (now >= stallRestartTime) {
        StallRestart();
    }
    if (mode == kModeGarageRace || mode == kModeGarage) {
        // A garage car is asked about again only every 4 s, a race car at its box on each step.
        // With no callback it may always leave. Clearing driving hands a computer car to StartHold
        // from the next step. Even a car released here stays braked for this step.
        if (now >= garageWaitTime || mode == kModeGarageRace) {
            if ((!race && nextStop >= stopCount) || owner->scoring.status == VehicleScoring::kStatusRetired) {
                driving = 0;
            }
            const bool allowed = links.mayLeaveGarage == nullptr || links.mayLeaveGarage(*owner);
            if (!allowed || driving == 0) {
                garageWaitTime = now + 4.0f;
            } else if (mode == kModeGarage) {
                car.StartEngine(false);
                mode = kModeLeavingBox;
            } else {
                mode = kModeDriving;
            }
        }
        steering = 0.0f;
        brake = 1.0f;
        throttle = 0.0f;
        Output();
        return;
    }
    if (passTarget == nullptr && !Disabled()) {
        preferredLateral = 0.0f;
    }
    TrafficTable traffic = ScanTraffic();
    // The cap is built anew in each step, so a call to CapSpeed must come between here and the
    // comparison in LimitThrottle to count.
    speedCap = kNoCap;
    ControlSpeed();
    if (branch < gAIDatabase.firstGridBranch) {
        PlanLine(traffic);
    }
    Steer();
    LimitThrottle();
    ShiftGears();
    // On false Output is skipped, so the vehicle keeps the controls of the step before.
    if (!ModeStep()) {
        return;
    }
    Output();
}

// Puts a stalled car back on the main track. The look-ahead is emptied and branch set to 0 before
// UpdateLookahead, which then searches there. In a race the garage mode leads on to driving
// without starting the engine, so the engine is started here.
void AIDriver::StallRestart() {
    approachingStop = 0;
    brakeWaypoint = nullptr;
    ClearLookahead();
    mode = gSession.sessionType == kSessionRace ? kModeGarageRace : kModeGarage;
    stopDistance = 0.0f;
    brake = 1.0f;
    throttle = 0.0f;
    targetBranch = 0;
    // The car stands on the main track: it finds its way from there.
    branch = 0;
    forcedLateral = 0.0f;
    UpdateLookahead();
    stallRestartTime = kLargest;
    stuckCheckTime = now + 4.0f;
    owner->vehicle.StartEngine(false);
}

// Chooses throttle and brake for the path ahead. A positive stopDistance means the car is stopping
// at stopWaypoint; otherwise it drives freely and brakes only for what the look-ahead demands.
// While a stop is being approached, the first part decides when to change over, by setting
// stopDistance. If no nearest point is found, the values of the last step stand.
void AIDriver::ControlSpeed() {
    Vehicle& car = owner->vehicle;
    AIDatabase& db = gAIDatabase;
    const Waypoint* P = db.FindNearestFrom(car.position, look[0], branch, false);
    if (P == nullptr) {
        return;
    }
    const Waypoint* Q = Follow(P);
    const Waypoint* R = Follow(Q);

    if (approachingStop != 0 && stopWaypoint != nullptr) {
        const float d = PlanarDistance(stopWaypoint->position, car.position);
        if (car.EstimateBrakingSpeed(speed, 0.4f * d, 0.75f) > 0.0f) {
            approachingStop = 0;
            stopDistance = 0.4f * d;
        }
        const Waypoint* B = stopWaypoint->branch;
        if (forcedLateral == 0.0f && B != nullptr) {
            const float e = PlanarDistance(B->racingPoint, car.position);
            // The car moves over to its box in two stages. With a dryOffset of 5, lim is 24 m:
            // nearer than that it takes half the offset, 2.5, and within 16.08 m all of it.
            const float lim = std::min(std::fabs(stopWaypoint->dryOffset) + 19.0f, 28.0f);
            if (e < 0.67f * lim) {
                approachingStop = 0;
                forcedLateral = stopWaypoint->dryOffset;
                stopDistance = 0.4f * d;
            } else if (e < lim) {
                approachingStop = 0;
                forcedLateral = 0.5f * stopWaypoint->dryOffset;
                stopDistance = 0.4f * d;
            }
        }
    }

    if (stopDistance <= 0.0f) {
        // Nothing below changes the car: its corner speeds are refreshed once for all the targets.
        car.RefreshCornerSpeeds(AIDatabase::kCornerSearchStep, gAIDatabase.pathStamp);
        bool over = CornerTargetOf(*this, car, *P) < 1.05f * speed;
        if (!over && P->next != nullptr) {
            over = CornerTargetOf(*this, car, *P->next) < 1.05f * speed;
        }
        bool mustBrake = false;
        if (R == nullptr) {
            mustBrake = speed > 0.0f;
        } else {
            float target = R->speedLimit[0] == 1 ? static_cast<float>(R->speedLimit[1])
                                                 : CornerTargetOf(*this, car, *R) * speedScale;
            lookSpeeds[0] = speed;
            lookSpeeds[1] = speed;
            int index = 2;
            brakeWaypoint = nullptr;
            brakeSpeed = 9999.0f;
            float v = speed;
            const Waypoint* w = R;
            // Supposes the car brakes from R onwards and follows the speed v it would have at each
            // point. If a target is reached or undercut even so, braking can wait no longer. If v
            // sinks to 0 below all targets, there is still room and the car need not brake yet.
            for (int n = 0; v > 0.0f && n < kMaxBrakingPoints; ++n) {
                if (target <= v) {
                    float previous = lookSpeeds[std::max(index, 1)];
                    for (int i = std::max(index + 1, 1); i < kLookahead; ++i) {
                        previous -= 1.8f;
                        lookSpeeds[i] = previous;
                    }
                    // The first point that calls for braking ends the start: from here raceFactor
                    // and throttleCap govern the throttle in place of startSkill.
                    startFlag = 0;
                    brakeWaypoint = const_cast<Waypoint*>(w);
                    brakeSpeed = target;
                    mustBrake = true;
                    break;
                }
                w = Follow(w);
                if (w == nullptr) {
                    mustBrake = true;
                    break;
                }
                if (w->speedLimit[0] == 1) {
                    target = gSessionRules.pitSpeedLimit;
                } else if (w->branch != nullptr && w->branch->branchId == targetBranch && targetBranch != 1 &&
                           w->branch->branchId != 0) {
                    target = 12.0f;
                } else {
                    target = CornerTargetOf(*this, car, *w);
                }
                if (v <= 1.0f) {
                    v = 0.0f;
                } else {
                    const float decel =
                        car.EstimateBrakingDecel(v, w->verticalCurvature, w->gravity, w->horizontalCurvature);
                    // Time over the segment times deceleration: 10 m at 50 m/s take 0.2 s, and at
                    // a deceleration of 20 and a passingFactor of 1 the car loses 3.66 m/s. Speeds
                    // of 1 or less go straight to 0 above, so the division never meets a tiny v.
                    v -= (w->segmentLength / v) * passingFactor * decel * 0.915f;
                    if (v < 0.5f) {
                        v = 0.0f;
                    }
                }
                if (index + 1 < kLookahead) {
                    lookSpeeds[++index] = v;
                }
            }
        }
        if (look[0] != nullptr) {
            onTrack = (lateral >= -(look[0]->roomNegative + 1.5f) && lateral <= look[0]->roomPositive + 1.5f)
                          ? 1
                          : 0;
        }
        if (mustBrake) {
            // The brake comes on by at most 0.2 a step, five steps from 0 to 1, but drops at once
            // when the traction limit is lower.
            brake = std::min(car.GetTractionUsage(), brake + 0.2f);
            throttle = 0.0f;
        } else {
            brake = 0.0f;
            if (!over) {
                float t = 1.0f;
                if (onTrack == 0) {
                    t = speed <= 25.0f ? 0.4f : 0.5f;
                } else if (slideCounter != 0) {
                    t = car.GetDragBalanceThrottle();
                }
                // The throttle may rise by r at most per step but falls at once: a raceFactor of
                // 0.9 gives 0.18, so 0.2 becomes 0.38 on the way to 1.
                const float r = 0.2f * (startFlag != 0 ? startSkill : raceFactor);
                throttle = t - throttle > r ? throttle + r : t;
            } else {
                throttle = car.GetDragBalanceThrottle();
            }
        }
        return;
    }

    // Stopping at the stop waypoint.
    const Waypoint* S = stopWaypoint;
    if (S == nullptr) {
        stopDistance = 0.0f;
        return;
    }
    const Waypoint* B = S->branch;
    if (B != nullptr) {
        const float e = PlanarDistance(B->racingPoint, car.position);
        const float lim = std::min(std::fabs(S->dryOffset) * 1.2f + 17.0f, 28.0f);
        if (e < 0.67f * lim) {
            steerIndex = 0;
            approachingStop = 0;
            forcedLateral = S->dryOffset;
        } else if (e < lim) {
            steerIndex = 0;
            approachingStop = 0;
            forcedLateral = 0.5f * S->dryOffset;
        }
    }
    const float d = PlanarDistance(S->position, car.position);
    bool arrived = false;
    // With a branch, the car has arrived once the stop point no longer lies ahead along the
    // branch's direction. Without one, it has arrived when the distance has grown since the last
    // step, which is why stopDistance is set to d below.
    if (B != nullptr) {
        arrived = (S->position[0] - car.position[0]) * B->delta[0] +
                      (S->position[2] - car.position[2]) * B->delta[2] <=
                  0.0f;
    } else {
        arrived = d > stopDistance;
    }
    if (!arrived && d > 0.5f) {
        stopDistance = d;
        if (car.EstimateBrakingSpeed(speed, 0.3f * d, 0.7f) > 0.0f) {
            throttle = 0.0f;
            brake = 1.0f;
        } else {
            brake = 0.0f;
            throttle = car.GetDragBalanceThrottle();
        }
        return;
    }
    // Only a car within 5 m of the point really stops there. One that passed it farther off keeps
    // driving set, so the garage mode can send it on.
    if (d < 5.0f) {
        driving = 0;
    }
    approachingStop = 0;
    for (float& v : car.velocity) {
        v = 0.0f;
    }
    // In a race the car waits at its box for the stop's release: one the pit stop did not register (its
    // request lost, or the car short of the box's spot) is taken where the car stands.
    if (driving == 0 && gSession.sessionType == kSessionRace &&
        owner->scoring.status == VehicleScoring::kStatusRunning &&
        car.pit.requestState != VehiclePitState::kRequestInBox) {
        TakeStopWhereStanding(car.pit, now);
    }
    brakeWaypoint = nullptr;
    ClearLookahead();
    mode = gSession.sessionType == kSessionRace ? kModeGarageRace : kModeGarage;
    stopDistance = 0.0f;
    brake = 1.0f;
    throttle = 0.0f;
    targetBranch = 0;
    // The branch must be set before UpdateLookahead below, which searches for the nearest point on
    // it after the look-ahead was emptied.
    branch = 1;
    forcedLateral = 0.0f;
    UpdateLookahead();
}

// Chooses the lateral position the car steers for. The limits start at the bounds from
// ComputeBounds, PlanTraffic may change them for the cars about, and the preferred line is then
// fitted between them. The start of a race, holdLine and forcedLateral override that in turn, the
// last one winning.
void AIDriver::PlanLine(TrafficTable& traffic) {
    passing = 0;
    wasSqueezed = squeezed;
    squeezed = 0;
    blockedNegative = 0;
    blockedPositive = 0;
    trafficCount = 0;
    upperLimit = maxBound;
    lowerLimit = minBound;
    upperMark = 0;
    lowerMark = 0;
    followMark = 0;
    scaleNegative = 1.0f;
    scalePositive = 1.0f;
    float rp = 1e30f;
    float rn = 1e30f;
    for (int i = 0; i < 6 && look[i] != nullptr; ++i) {
        rp = std::min(rp, look[i]->roomPositive);
        rn = std::min(rn, look[i]->roomNegative);
    }
    if (rp < 1e29f) {
        const float half = (rp + rn) * 0.5f;
        if (half > 0.0f) {
            // Each scale is the share of half the track's width left between the car's heading and
            // that edge. With rooms of 6 and 4 and a heading lateral of -2, half is 5, the
            // negative scale 2 / 5 = 0.4 and the positive one stays 1.
            if (rn + headingLateral < half) {
                scaleNegative = std::max(rn + headingLateral, 0.0f) / half;
            }
            if (rp - headingLateral < half) {
                scalePositive = std::max(rp - headingLateral, 0.0f) / half;
            }
        }
    }
    PlanTraffic(traffic);
    float wanted = preferredLateral;
    float lo = lowerLimit;
    float hi = upperLimit;
    if (hi < lo) {
        // The limits have crossed and leave no gap: a band about the preferred line replaces them,
        // which also keeps clamp's bounds in order.
        lo = preferredLateral - 2.0f;
        hi = preferredLateral + 2.0f;
    }
    const float clamped = std::clamp(wanted, lo, hi);
    if (passing != 0 && std::fabs(clamped - preferredLateral) <= 0.2f) {
        wanted = preferredLateral;
    } else if (passing != 0) {
        // While passing, the line goes 0.2 beyond the limit towards the preferred one: preferred 3
        // with an upper limit of 1 gives 1.2.
        wanted = clamped + (preferredLateral > clamped ? 0.2f : -0.2f);
    } else {
        wanted = clamped;
    }
    const float sinceStart = now - gSessionRules.phaseStart;
    if (gSession.sessionType == kSessionRace && gSession.racePhase == kPhaseRacing && sinceStart >= 0.0f &&
        sinceStart < 6.5f && look[steerIndex] != nullptr && look[0] != nullptr) {
        const bool positive = headingLateral >= 0.0f;
        const float roomSteer = positive ? look[steerIndex]->roomPositive : look[steerIndex]->roomNegative;
        const float roomHere = positive ? look[0]->roomPositive : look[0]->roomNegative;
        // Where the track narrows, the line is drawn in with it: a heading lateral of 4, with a
        // room of 7 here and 5 at the steering point, gives 2.5.
        wanted = headingLateral * std::min(1.0f, roomSteer / (roomHere + 1.0f));
        if (sinceStart < 2.5f) {
            wanted = startLane == 0 ? lateral - 1.0f : startLane == 2 ? lateral + 1.0f : lateral;
        }
        // The cars about narrow the start's line too: a car left standing on the grid ahead is gone round,
        // not driven into. Where no car narrowed the limits, the line may lie beyond the bounds as before.
        if (lowerLimit <= upperLimit) {
            if (upperLimit < maxBound) {
                wanted = std::min(wanted, upperLimit);
            }
            if (lowerLimit > minBound) {
                wanted = std::max(wanted, lowerLimit);
            }
        }
    }
    wantedLateral = wanted;
    lateralTarget = wanted;
    if (holdLine != 0) {
        lateralTarget = preferredLateral;
    }
    if (forcedLateral != 0.0f) {
        lateralTarget = forcedLateral;
    }
    // A target on or beyond a bound makes UpdateLookahead compute the bounds again in the next
    // step, even if no point has been passed.
    if (!(lateralTarget > minBound && lateralTarget < maxBound)) {
        boundsDirty = 1;
    }
    refind = 0;
}

void AIDriver::Steer() {
    const Vehicle& car = owner->vehicle;
    const Waypoint* t = look[steerIndex];
    if (t == nullptr) {
        // A dead end ahead: the car steers at the last point it has.
        for (int i = steerIndex; i >= 0 && t == nullptr; --i) {
            t = look[i];
        }
        if (t == nullptr) {
            return;
        }
    }
    // Between refinds the look-ahead points stand still while the car closes in on them. Moving
    // the aim on by the distance travelled keeps it ahead of the car.
    travelled = PlanarDistance(refindPosition, car.position);
    float ax = t->racingPoint[0] + lateralTarget * t->lateral[0] + travelled * t->direction[0];
    float az = t->racingPoint[2] + lateralTarget * t->lateral[2] + travelled * t->direction[2];
    if (mode == kModeReversing && look[0] != nullptr) {
        // Backing out of the place where it stuck, the car turns its nose to the nearest point of the line,
        // whose bearing ends the reversing: the look-ahead's aim lies beyond whatever stopped it, and
        // steering for that turned the car so little that it drove into the same thing again and again.
        ax = look[0]->racingPoint[0];
        az = look[0]->racingPoint[2];
    }
    const float vx = ax - car.position[0];
    const float vz = az - car.position[2];
    const float length = std::hypot(vx, vz);
    float s = 0.0f;
    if (length > 0.0f && steeringLock > 0.0f) {
        const float c = (vx * forward[0] + vz * forward[2]) / length;
        if (c < 1.0f) {
            // The arccosine gives only the size of the angle; the cross product below gives the
            // side, negative for a point towards +x at yaw 0, as in SteerTowards. Rounding can put
            // c just outside -1..1, where acos has no value, hence the two guards.
            s = std::acos(std::max(c, -1.0f)) / steeringLock;
            if (vz * forward[0] - vx * forward[2] > 0.0f) {
                s = -s;
            }
            if (mode == kModeReversing) {
                s = -s;
            }
        }
    }
    // The wheel moves by at most 0.1 a step, ten steps from straight to full lock. The result
    // feeds the next step, so a NaN is replaced by 0 or it would stay for good.
    float next = steering + std::clamp(s - steering, -0.1f, 0.1f);
    next = std::clamp(next, -1.0f, 1.0f);
    steering = std::isnan(next) ? 0.0f : next;
}

void AIDriver::LimitThrottle() {
    Vehicle& car = owner->vehicle;
    if (passTarget != nullptr) {
        throttleCap = GetAIStrengthFactor() * 0.75f;
    }
    if (std::fabs(steering) > 0.1f && speed > 20.0f) {
        throttle *= 1.0f - std::fabs(steering) * 0.7f;
    }
    const float g2 = car.wheels[2].frictionUsage;
    const float g3 = car.wheels[3].frictionUsage;
    // The rear wheel with the lower value weighs more: 0.6 and 1.0 give 0.72. Averaging with the
    // last step's value smooths the reaction.
    const float m = 0.7f * std::min(g2, g3) + 0.3f * std::max(g2, g3);
    const float g = (m + rearGripMix) * 0.5f;
    float intervention = 0.0f;
    if (g < 0.9f && (speed > 4.0f || slideCounter > 0)) {
        // At g = 0.72, k is 0.4: a throttle of 1 with a zero-drag throttle of 0.2 becomes 0.68. At
        // 0.45 or less the zero-drag throttle takes over entirely.
        const float k = std::clamp((1.0f - g / 0.9f) * 2.0f, 0.0f, 1.0f);
        const float t = throttle + (car.GetZeroDragThrottle() - throttle) * k;
        if (t < throttle) {
            intervention = std::clamp((throttle - t) * 4.0f, 0.0f, 1.0f);
        }
        throttle = t;
    }
    car.tractionLevel = intervention;
    rearGripMix = m;
    if (gSession.sessionType == kSessionRace && gSession.racePhase < kPhaseRacing) {
        // Must come before speedCap is read below, or the caps set for the formation lap and the
        // grid would have no effect.
        PreRace();
    }
    CapSpeed(speedLimit);
    if (now - gSessionRules.phaseStart >= 2.5f) {
        // The braking the tyres allow is asked only when far enough over the cap: it reads every wheel's
        // records, which the step has left cold by now.
        const float over = speed - speedCap;
        // The answer grows with the excess: at a cap of 20, a speed of 20.5 eases the throttle, 22
        // shuts it, 24 brakes at half the traction limit or more, and 31 at all of it. In the
        // first 2.5 s of a phase the cap is not applied and the brake is released.
        if (over > 10.0f) {
            brake = car.GetTractionUsage();
            throttle = 0.0f;
        } else if (over > 3.0f) {
            brake = std::max(brake, 0.5f * car.GetTractionUsage());
            throttle = 0.0f;
        } else if (over > 1.0f) {
            throttle = 0.0f;
        } else if (over > 0.0f && brake <= 0.0f) {
            throttle = 0.8f * car.GetDragBalanceThrottle();
        }
    } else {
        brake = 0.0f;
    }
    if (startFlag == 0) {
        throttle = std::min(throttle, throttleCap);
    } else {
        throttle = std::min({throttle, startSkill, 1.0f});
    }
}

// Makes at most one shift a step and none while shiftTimer runs, so a car in reverse passes
// through neutral before first. Shifts by engine speed need both rear wheels above 0.8, since a
// spinning wheel would mislead them.
void AIDriver::ShiftGears() {
    Vehicle& car = owner->vehicle;
    if (car.shiftTimer > 0.0f) {
        return;
    }
    const bool rearGrip = car.wheels[2].frictionUsage > 0.8f && car.wheels[3].frictionUsage > 0.8f;
    if (mode == kModeReversing && car.gear != -1) {
        car.ShiftGear(-1);
    } else if (car.damageState == Vehicle::kDamageWheelLost) {
        if (car.gear != 0) {
            car.ShiftGear(0);
        }
    } else if (car.gear == 0 || car.gear == -1) {
        if (mode != kModeReversing && car.gear < car.forwardGears) {
            car.ShiftGear(car.gear + 1);
        }
    } else if (car.engineSpeed > car.upshiftSpeed && rearGrip) {
        if (car.gear < car.forwardGears) {
            car.ShiftGear(car.gear + 1);
        }
    } else if (car.gear > 1 && car.gear <= LightModel::kSetupForwardGears &&
               car.engineSpeed < car.downshiftSpeed[car.gear] && rearGrip) {
        car.ShiftGear(car.gear - 1);
    }
}

// Moves between the driving modes and overrides the controls where a mode needs it. A stuck car
// reverses, stops and drives on; a sliding one brakes in kModeSpin, passes through kModeSpinEnd
// and drives on. It returns false only from kModeSpinEnd.
bool AIDriver::ModeStep() {
    Vehicle& car = owner->vehicle;
    switch (mode) {
    case kModeDriving:
    case kModeReversing: {
        if (mode == kModeReversing) {
            const Waypoint* w = look[0];
            float dy = 0.0f;
            if (w != nullptr) {
                const float to = std::atan2(-(w->racingPoint[0] - car.position[0]),
                                            -(w->racingPoint[2] - car.position[2]));
                dy = Wrap(to - car.angles.yaw);
            }
            // Reversing ends once the nose points within 0.5 rad of the nearest point, or when the
            // time is up.
            if (std::fabs(dy) < 0.5f || now >= stuckCheckTime) {
                mode = kModeStopping;
                break;
            }
        } else {
            float dy = 0.0f;
            if (speed > 0.0f) {
                const float heading = std::atan2(-car.velocity[0], -car.velocity[2]);
                dy = Wrap(heading - car.angles.yaw);
            }
            // Below the speed at which the recovery's braking ends, a car moving off its heading is not
            // sliding but turning round or rolling back after a spin: counted as a slide, it braked for one
            // step and drove on, again and again, while it tried to turn.
            if (std::fabs(dy) > 0.5f && speed > kSpinRecoveryEndSpeed) {
                // A sliding step counts five and a steady one takes one back, so brief twitches
                // fade away. With a slideLimit of 20, five sliding steps in a row from 0 start the
                // recovery.
                slideCounter += 5;
            } else if (slideCounter > 0) {
                --slideCounter;
            }
            if (slideCounter > slideLimit) {
                if (car.gear > 2) {
                    car.ShiftGear(car.gear - 1);
                }
                slideCounter = 0;
                ClearLookahead();
                mode = kModeSpin;
                break;
            }
        }
        // Reversing has already left above when the time is up, so only a driving car gets here.
        // If it moved less than 1 m since the last check, it starts to reverse. A reversal that
        // ran out of time leaves stuckCheckTime in the past, so the first driving step afterwards
        // checks again at once.
        if (now >= stuckCheckTime) {
            const float dx = car.position[0] - stuckPosition[0];
            const float dyy = car.position[1] - stuckPosition[1];
            const float dz = car.position[2] - stuckPosition[2];
            if (dx * dx + dyy * dyy + dz * dz < 1.0f) {
                mode = mode == kModeDriving ? kModeReversing : kModeDriving;
            }
            stuckPosition[0] = car.position[0];
            stuckPosition[1] = car.position[1];
            stuckPosition[2] = car.position[2];
            stuckCheckTime = now + 4.0f;
        }
        break;
    }
    case kModeSpin:
        // Only the pedals are overridden: the steering chosen by Steer still applies during the
        // spin.
        brake = 1.0f;
        throttle = 0.0f;
        if (speed < kSpinRecoveryEndSpeed ||
            (car.wheels[2].frictionUsage > 0.9f && car.wheels[3].frictionUsage > 0.9f)) {
            mode = kModeSpinEnd;
        }
        break;
    case kModeSpinEnd:
        // Output is skipped for this one step, so the full brake written in the last step of
        // kModeSpin stays on the car.
        mode = kModeDriving;
        return false;
    case kModeLeavingBox: {
        const SpotPose box = gAIDatabase.GetSpotPose(owner->pitIndex);
        const float dx = car.position[0] - box.position[0];
        const float dz = car.position[2] - box.position[2];
        const float d = dx * dx + dz * dz;
        // d and pitBoxDistance are both squares. The car first closes in on its box's spot; once
        // the distance no longer shrinks it is on its way out, and the normal checks for slides
        // and being stuck begin.
        if (d >= pitBoxDistance) {
            mode = kModeDriving;
        } else {
            pitBoxDistance = d;
        }
        break;
    }
    case kModeStopping:
        steering = 0.0f;
        brake = 1.0f;
        throttle = 0.0f;
        if (speed < 0.2f) {
            mode = kModeDriving;
        }
        break;
    default:
        break;
    }
    return true;
}

// Hands the step's controls to the vehicle. A disabled car that is still driving coasts instead,
// braking harder the farther it is from the line: 0.01 within 5 m, 0.11 at 6 m, 0.21 beyond 7 m. A
// held car is left out and keeps StartHold's full brake. passTarget is cleared, so it has to be
// chosen anew for each step.
void AIDriver::Output() {
    Vehicle& car = owner->vehicle;
    if (Disabled() && driving != 0) {
        throttle = 0.0f;
        const float off = std::fabs(lateral);
        brake = off < 5.0f ? 0.01f : off <= 7.0f ? (off - 5.0f) * 0.1f + 0.01f : 0.21f;
    }
    car.steering = steering;
    car.brake = brake;
    car.throttle = throttle;
    passTarget = nullptr;
}
