// The driving aids of the high-detail car that follow the AI path: braking help brakes before the speed the
// path allows and before the track's edge ahead, steering help steers towards the path, the automatic pit
// lane drives the car to its pit spot and out again behind the cars ahead, and spin recovery turns a car that
// stands off the track or across it back the way of the track. They run inside the driver's controls, on
// the values the earlier steps set.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "physics/hd/hd_path_aids.h"
#include "physics/hd/hdvehicle.h"

namespace {

// A path point is searched again once the chassis has moved 0.1 m (squared, as the distance is taken).
constexpr double kHintMoveSquared = 0.010000000000000002;
// Braking help keeps the brakes below this (K).
constexpr double kBrakeTemperatureCap = 1148.16;
// The braking help's look-ahead: below this speed (m/s) it is off; how many points it scans; how close an
// edge crossing must lie to the point of the edge (squared, m^2); the farthest edge (m).
constexpr double kLookAheadSpeed = 14.0;
constexpr int kLookAheadPoints = 25;
constexpr double kEdgeReachSquared = 400.0;
constexpr double kNoEdge = 500.0;
// Single-precision constants of the look-ahead's speed.
constexpr double kCentredSpeed = 3.1666667f;
constexpr double kAlignedSpeed = 269.99994f;
constexpr double kEdgeSpeedPerMetre = 0.8f;
constexpr double kAlignedCosine = 0.95f;
constexpr double kSpeedRamp = 0.07692308f;
// The steering help's aim walk ends after this many points even where segments have no length.
constexpr int kMaxAimWalk = 1024;
constexpr double kTwoPiF = 6.2831855f;
constexpr double kPiF = 3.1415927f;
constexpr double kDegree = 0.017453292519943295;
// Spin recovery: the heading error it turns a car at (rad), its torque (N m) and damping (N m s), its push
// (N).
constexpr double kRecoveryError = 0.3141592653589793;
constexpr double kRecoveryTorque = 19000.0;
constexpr double kRecoveryDamping = 1100.0;
constexpr double kRecoveryPush = 1000.0;

double Clamp01(double t) {
    // Not a number reads as 0.
    return t > 0.0 ? std::min(t, 1.0) : 0.0;
}

// Half the chassis's lateral offset from the point, along the point's lateral vector.
Vec3d HalfOffset(const HDPathPoint& point, const Vec3d& p) {
    return point.lateral * ((p - point.position).Dot(point.lateral) * 0.5);
}

// The throttle and brake that bring a speed error e (m/s, positive: room to go faster) down: full brake
// when stop says so or the error is far below, a ramp on either side otherwise, nothing from 5 m/s up.
void FollowSpeed(double e, bool stop, double& throttle, double& brake) {
    if (!(e < 5.0)) {
        return;
    }
    if (stop || e < -5.0) {
        throttle = 0.0;
        brake = 1.0;
    } else if (e >= 0.0) {
        throttle = e * 0.2;
    } else {
        throttle = 0.0;
        brake = std::max(brake, -e * 0.2);
    }
}

} // namespace

double LineIntersectXZ(const Vec3d& p0, const Vec3d& d0, const Vec3d& p1, const Vec3d& d1) {
    const double cross = d0.x * d1.z - d0.z * d1.x;
    if (cross == 0.0) {
        return 3.4028234663852886e38;
    }
    return ((p1.x - p0.x) * d1.z - (p1.z - p0.z) * d1.x) / cross;
}

void HDVehicle::ResetGripBoost(const HDStepContext& context) {
    const int functionality = context.pathAids != nullptr ? context.pathAids->steeringHelpFunctionality : 1;
    if ((functionality & 1) == 0) {
        return;
    }
    for (HDWheel& wheel : wheels) {
        wheel.dryLateral = wheel.boundDryLateral;
        wheel.dryLongitudinal = wheel.boundDryLongitudinal;
        wheel.rollingResistance = wheel.boundRollingResistance;
    }
}

void HDVehicle::ApplyPathAids(const int (&level)[kAidCount], double steeringInput, double speedFactor,
                              const HDStepContext& context) {
    if (chassis == nullptr || !(level[kSteeringHelp] > 0 || level[kBrakeHelp] > 0)) {
        return;
    }
    if (level[kBrakeHelp] > 0) {
        for (HDWheel& wheel : wheels) {
            wheel.brakeTemperature = std::min(wheel.brakeTemperature, kBrakeTemperatureCap);
        }
    }
    HDPathStep step;
    if (!FindPathPoint(context, step)) {
        return;
    }
    if (level[kBrakeHelp] > 0) {
        ApplyBrakingHelp(level[kBrakeHelp], step, context);
    }
    if (level[kAutoPit] > 0 && context.inPitLane) {
        ApplyPitLaneDriving(step, context);
    }
    if (level[kSteeringHelp] > 0) {
        ApplySteeringHelp(level[kSteeringHelp], steeringInput, speedFactor, step, context);
    }
}

bool HDVehicle::FindPathPoint(const HDStepContext& context, HDPathStep& step) {
    if (chassis == nullptr || context.pathAids == nullptr || context.pathAids->path == nullptr) {
        return false;
    }
    HDPath& path = *context.pathAids->path;
    const Vec3d p = chassis->position;
    const Vec3d moved = p - pathHintPosition;
    if (pathHint < 0 || moved.Dot(moved) > kHintMoveSquared) {
        pathHint = path.FindNearest(p, pathHint);
        pathHintPosition = p;
    }
    if (!path.GetPoint(pathHint, step.point)) {
        pathHint = -1;
        return false;
    }
    const HDPathPoint& w = step.point;
    step.along = w.direction.Dot(w.position - p);

    // The neighbour on the chassis's side of the point, and how far towards it the chassis is. At an open
    // end of the path, or over a segment without length, the point alone counts.
    HDPathPoint other;
    double t = 0.0;
    bool neighbour = false;
    if (step.along >= 0.0) {
        if (w.previous >= 0 && path.GetPoint(w.previous, other)) {
            neighbour = true;
            t = other.segmentLength > 0.0 ? step.along / other.segmentLength : 0.0;
        }
    } else if (w.next >= 0 && path.GetPoint(w.next, other)) {
        neighbour = true;
        t = w.segmentLength > 0.0 ? -step.along / w.segmentLength : 0.0;
    }
    if (!neighbour) {
        other = w;
    }
    t = Clamp01(t);
    const Vec3d near = HalfOffset(w, p);
    const Vec3d far = HalfOffset(other, p);
    step.targetOffset = Vec3d(near.x + t * (far.x - near.x), near.y, near.z + t * (far.z - near.z));
    step.targetSpeed = w.speed + t * (other.speed - w.speed);
    return true;
}

void HDVehicle::ApplyBrakingHelp(int level, HDPathStep& step, const HDStepContext& context) {
    // On a wet track the path's speeds come down with the grip the tyres keep in the wet.
    double allowed = step.targetSpeed;
    const double wetness = (context.wetnessOnPath + context.wetnessOffPath) * 0.5;
    if (wetness > 0.0) {
        const double wetGrip = 1.0 - wetGripLoss;
        const double x = (wetGrip - 1.0) * wetness + 1.0;
        if (x > 0.0) {
            allowed = allowed * (std::sqrt(x) + x) * 0.5;
        }
    }
    step.targetSpeed = allowed;

    const Vec3d& velocity = chassis->velocity;
    const double v = velocity.Length();
    if (v > allowed - 3.0) {
        const double c = v >= allowed ? 1.0 : (v - allowed) / 3.0 + 1.0;
        if (level == 1) {
            if (c > brake) {
                brake = (c + brake) * 0.5;
            }
            return;
        }
        if (c > brake) {
            brake = c;
        }
        throttle = 0.0;
    }
    if (level == 1 || !(v > kLookAheadSpeed)) {
        return;
    }

    // Level 2 also looks ahead along the car's heading for the track's edge it would cross, and keeps the
    // car slow enough to stop before it; a car near the path and along it may go fast.
    HDPath& path = *context.pathAids->path;
    const HDPathPoint& w = step.point;
    const Vec3d forward = -chassis->orientation.Column(2);
    const Vec3d p0(chassis->position.x, 0.0, chassis->position.z);
    double nearest = kNoEdge;
    HDPathPoint x;
    int32_t index = w.next;
    for (int n = 0; n < kLookAheadPoints && index >= 0 && path.GetPoint(index, x); ++n, index = x.next) {
        const Vec3d across(x.lateral.z, 0.0, -x.lateral.x);
        const Vec3d edge = forward.Dot(x.lateral) >= 0.0 ? x.position + x.lateral * x.widthPositive
                                                         : x.position - x.lateral * x.widthNegative;
        const double s = LineIntersectXZ(p0, forward, edge, across);
        if (s > 0.0) {
            const Vec3d miss = edge - (p0 + forward * s);
            if (miss.Dot(miss) < kEdgeReachSquared && s < nearest) {
                nearest = s;
            }
        }
    }
    const double lateral = std::fabs((p0 - w.position).Dot(w.lateral));
    double limit = kLookAheadSpeed;
    if (lateral < 3.0) {
        limit = (3.0 - lateral) * kCentredSpeed + kLookAheadSpeed;
    }
    const double aligned = std::fabs(forward.Dot(w.direction));
    if (aligned > kAlignedCosine) {
        limit += (aligned - kAlignedCosine) * kAlignedSpeed;
    }
    limit += nearest * kEdgeSpeedPerMetre;
    if (v > limit - 13.0) {
        if (v > limit) {
            throttle = 0.0;
            brake = std::max(brake, std::min((v - limit) * kSpeedRamp, 1.0));
        } else {
            throttle = std::min(throttle, (limit - v) * kSpeedRamp);
        }
    }
}

void HDVehicle::ApplyPitLaneDriving(HDPathStep& step, const HDStepContext& context) {
    // The automatic pit lane drives forwards only: out of reverse first.
    if (gear == -1) {
        SetGear(0, kShiftAutomatic);
    }
    const HDPathAidInputs& in = *context.pathAids;
    const HDPathPoint& w = step.point;
    const Vec3d p = chassis->position;
    const Vec3d& velocity = chassis->velocity;
    const double speed = velocity.Length();
    const bool red = in.pitExitLight == HDPathAidInputs::kPitExitRed;
    const int state = context.pitRequestState;

    if (state >= 2 && state <= 4) {
        const Vec3d& spot = in.pitSpot;
        const Vec3d along = -Matrix3d::FromEuler(in.pitSpotAngles).Column(2);
        const double dist = (spot - in.carPosition).Dot(along);
        const double forwardSpeed = std::max(0.0, velocity.Dot(along));
        bool allowOffset = true;
        if (state <= 3) {
            // Stopping on the spot: the speed falls with the distance left, full brakes once past it.
            const double e = (dist + 0.5) * 0.5 - forwardSpeed;
            FollowSpeed(e, dist < 0.0, throttle, brake);
            if (e < -10.0) {
                allowOffset = false;
            }
        } else {
            // Stop done: out of the box at the pit lane's speed, held while the director holds the car in
            // its garage, and stopping before the pit exit's red light.
            if (forwardSpeed > context.pitSpeedLimit) {
                allowOffset = false;
            }
            if (in.pitDirector &&
                (!in.pitDirectorWaving || in.pitDirectorTime <= in.pitDirectorFirstAnimation + 0.1)) {
                const Vec3d d = p - in.garageOrigin;
                if (d.Dot(d) < 1.0) {
                    throttle = 0.0;
                    brake = 1.0;
                }
            }
            if (red) {
                double ahead = 100.0;
                const Vec3d* marks[2] = {in.pitExitLightPlaced ? &in.pitExitLightCentre : nullptr,
                                         in.pitOutPlaced ? &in.pitOutCentre : nullptr};
                for (int k = 0; k < 2; ++k) {
                    if (marks[k] == nullptr) {
                        continue;
                    }
                    const Vec3d d = *marks[k] - p;
                    if (d.Dot(d) < 10000.0) {
                        const double a = d.Dot(w.direction);
                        ahead = k == 0 ? a : std::min(ahead, a);
                    }
                }
                FollowSpeed((ahead + 10.0) * 0.2 - speed, ahead < 10.0, throttle, brake);
            }
        }

        // Into the box and out of it the car aims beside the path, where the spot lies, easing in and out.
        if (pitSpotOffset == 0.0) {
            HDPath& path = *in.path;
            HDPathPoint x;
            if (path.GetPoint(path.FindNearest(spot, -1), x)) {
                pitSpotOffset = (spot - x.position).Dot(x.lateral);
            }
        }
        const double k = std::fabs(pitSpotOffset) * 2.0 + 11.5;
        if (allowOffset && 7.5 - k < dist && dist < k) {
            double h = 1.0;
            if (dist >= 7.5) {
                h = std::cos((dist - 7.5) * std::numbers::pi / (2.0 * (k - 7.5)));
            } else if (dist <= 0.0) {
                h = std::cos(dist * std::numbers::pi / (2.0 * (k - 7.5)));
            }
            step.targetOffset = w.lateral * (h * pitSpotOffset);
        }
    }

    // Behind a car ahead in the lane: no faster than it, and well behind it while the exit is open.
    const Vec3d forward = -chassis->orientation.Column(2);
    for (int32_t i = 0; i < in.carCount && in.cars != nullptr; ++i) {
        const HDNearbyCar& other = in.cars[i];
        // The driven car may be in the list at any place: it is told by its slot, never by its index.
        if (other.slot != nullptr && other.slot == owner) {
            continue;
        }
        const Vec3d rel = ToChassis(other.position);
        if (std::fabs(rel.x) < 3.0 && rel.z > -25.0 && rel.z < 0.0) {
            const double e = other.velocity.Dot(forward) - speed + (red ? 0.0 : 9.0);
            if (e < 5.0) {
                if (e < -5.0) {
                    throttle = 0.0;
                    brake = 1.0;
                } else if (e >= 0.0) {
                    throttle = std::min(throttle, e * 0.2);
                } else {
                    throttle = 0.0;
                    brake = std::max(brake, -e * 0.2);
                }
            }
        }
    }
}

void HDVehicle::ApplySteeringHelp(int level, double steeringInput, double speedFactor, const HDPathStep& step,
                                  const HDStepContext& context) {
    const HDPathAidInputs& in = *context.pathAids;
    HDPath& path = *in.path;
    const HDPathPoint& w = step.point;
    const Vec3d p = chassis->position;
    const Vec3d& velocity = chassis->velocity;
    const Vec3d rear = chassis->orientation.Column(2);
    const Vec3d forward = -rear;

    // The aim point lies ahead along the path, farther the faster the car goes along it.
    const double s = std::max(0.0, w.direction.Dot(velocity));
    const double look = s * 0.29 + 3.0;
    Vec3d aimPoint = w.position;
    if (look > step.along) {
        HDPathPoint x = w;
        double a = step.along;
        double l = w.direction.Length();
        bool end = false;
        for (int walked = 0; a + l < look && !end && walked < kMaxAimWalk; ++walked) {
            HDPathPoint next;
            if (x.next < 0 || !path.GetPoint(x.next, next)) {
                end = true;
                break;
            }
            l = x.segmentLength;
            x = next;
            a += l;
        }
        if (x.next < 0) {
            end = true;
        }
        aimPoint = end || l == 0.0 ? x.position : x.position + x.direction * (look - a);
    }
    const Vec3d& o = step.targetOffset;
    const double aimX = aimPoint.x + o.x - p.x;
    const double aimZ = aimPoint.z + o.z - p.z;
    double err = std::atan2(forward.z, forward.x) - std::atan2(aimZ, aimX);
    if (err > kPiF) {
        err -= kTwoPiF;
    } else if (err < -kPiF) {
        err += kTwoPiF;
    }
    double help = std::clamp(err * inverseSteeringLock, -1.0, 1.0);
    // Backing up the help steers the other way; near a standstill it fades out.
    const double backwards = rear.Dot(velocity);
    if (backwards > -1.0) {
        help = backwards <= 1.0 ? -(backwards * help) : -help;
    }
    if (level >= 3) {
        steering = help;
        return;
    }

    const int functionality = in.steeringHelpFunctionality;
    if ((functionality & 1) != 0) {
        // More grip while the help steers; the drag of the extra rolling resistance keeps the car honest.
        const double front = level == 1 ? 1.0399 : 1.0898;
        const double back = level == 1 ? 1.0469 : 1.1106;
        const double resistance = level == 1 ? 700.0 : 1477.0;
        for (int i = 0; i < kWheelCount; ++i) {
            HDWheel& wheel = wheels[i];
            const double gain = i < 2 ? front : back;
            wheel.dryLateral = wheel.boundDryLateral * gain;
            wheel.dryLongitudinal = wheel.boundDryLongitudinal * gain;
            wheel.rollingResistance = wheel.boundRollingResistance + resistance;
        }
    }

    if (functionality >= 2) {
        if (level == 1) {
            // The help's own steering follows the driver's, quickly where the help agrees.
            double& m = steeringHelpMemory;
            const double rate = std::fabs(steering - m) * stepLength;
            if (steering < m) {
                const double k = help < steering ? 20.0 : (help < m ? 10.0 : 1.0);
                m = std::max(m - rate * k, steering);
            } else {
                const double k = help > steering ? 20.0 : (help > m ? 10.0 : 1.0);
                m = std::min(m + rate * k, steering);
            }
            steering = m;
        } else if (steeringInput < 0.0) {
            const double g = help - speedFactor <= -0.2 ? speedFactor : help + 0.2;
            steering = std::max(help + steeringInput * g, -1.0);
        } else {
            const double g = help + speedFactor >= 0.2 ? speedFactor : 0.2 - help;
            steering = std::min(help + steeringInput * g, 1.0);
        }
        return;
    }

    // The limiting law: the driver's lock is held to a few degrees unless the help asks for more his way.
    const double lim = (level == 1 ? 9.5 : 6.5) * inverseSteeringLock * kDegree;
    double g = std::min(speedFactor, lim);
    const bool sameWay = (steeringInput > 0.0 && help > 0.0) || (steeringInput < 0.0 && help < 0.0);
    if (sameWay) {
        g = std::max(g, std::fabs(help));
    }
    steering = steeringInput * g;
}

void HDVehicle::ApplySpinRecovery(const int (&level)[kAidCount], const HDStepContext& context) {
    spinRecoveryForce = Vec3d();
    spinRecoveryTorque = Vec3d();
    const int recovery = level[kSpinRecovery];
    if (recovery <= 0 || chassis == nullptr || context.pathAids == nullptr ||
        context.pathAids->path == nullptr) {
        return;
    }
    const HDPathAidInputs& in = *context.pathAids;
    const Vec3d& velocity = chassis->velocity;
    const Vec3d up = chassis->orientation.Column(1);
    // Only a car that nearly stands, on its wheels, still in the race.
    if (!(velocity.Dot(velocity) < 4.0) || !(up.y > 0.5) || in.scoringStatus != 0) {
        return;
    }
    const Vec3d p = chassis->position;
    const Vec3d fromGarage = p - in.garageOrigin;
    if (fromGarage.Dot(fromGarage) < 9.0) {
        return;
    }
    HDPath& path = *in.path;
    const Vec3d moved = p - recoveryHintPosition;
    if (recoveryHint < 0 || moved.Dot(moved) > kHintMoveSquared) {
        recoveryHint = path.FindNearest(p, -1);
        recoveryHintPosition = p;
    }
    HDPathPoint x;
    if (!path.GetPoint(recoveryHint, x)) {
        recoveryHint = -1;
        return;
    }

    // Off the track the car turns towards the next point; on it, the way of the track.
    const double lateral = (p - x.position).Dot(x.lateral);
    const bool off = lateral < -x.widthNegative || lateral > x.widthPositive;
    double theta = std::atan2(-x.direction.z, x.direction.x);
    HDPathPoint next;
    if (off && x.next >= 0 && path.GetPoint(x.next, next)) {
        theta = std::atan2(-(next.position.z - p.z), next.position.x - p.x);
    }
    const Vec3d forward = -chassis->orientation.Column(2);
    double heading = std::atan2(-forward.z, forward.x);
    if (theta - std::numbers::pi > heading) {
        heading += kTwoPiF;
    } else if (theta + std::numbers::pi < heading) {
        heading -= kTwoPiF;
    }
    const double err = static_cast<float>(theta - heading);

    const bool pitDriving = level[kAutoPit] > 0 && context.inPitLane;
    if (std::fabs(err) > kRecoveryError) {
        if (pitDriving) {
            throttle = 0.0;
            brake = 1.0;
        }
        const double yawRate = chassis->angularVelocity.Dot(up);
        const double torque = -kRecoveryDamping * yawRate + (err > 0.0 ? kRecoveryTorque : -kRecoveryTorque);
        spinRecoveryTorque = up * torque;
    } else if (off && recovery >= 2 && !pitDriving) {
        spinRecoveryForce = forward * kRecoveryPush;
    }
}
