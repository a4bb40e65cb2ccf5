// The race operations of a Vehicle: engine and pit commands handed to the high-detail model for the locally
// driven car, placement queries, the AI car's slow upkeep (fuel, mass, tyre wear, grip, mechanical failures,
// brake temperatures), the engine effects, distance along the path, and the recovery of overturned, lost or
// stuck cars.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/actor_manager.h"
#include "engine/instance.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "physics/collide/car_contact.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/hd_car.h"
#include "vehicle/scoring.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_contact.h"
#include "vehicle/vehicle_slot.h"

namespace {

// An engine-effect level that follows the engine's load instead of a fixed value.
constexpr float kFollowLoad = -789.0f;
constexpr float kRaceNever = FLT_MAX;
// How much of its speed away from the mapped ground a car half off it keeps, turned back.
constexpr float kRecoveryRestitution = 0.5f;

float RaceLength(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float VehicleDistanceSquared(const float (&a)[3], const float (&b)[3]) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    }
    return sum;
}

// The failures run only once the race is under way: in a race from its green light, in every other session
// from its start.
bool RaceHasStarted() {
    return gSession.SessionType() != kSessionRace || gSession.RacePhase() >= kPhaseRacing;
}

} // namespace

int32_t Vehicle::StopEngine() {
    if (control == kControlLocal) {
        gHDVehicle.StopEngine();
    } else {
        engineSpeed = 0.0f;
    }
    return control;
}

void Vehicle::SetFuel(float value) {
    fuel = value;
    if (control == kControlLocal) {
        gHDVehicle.fuel = value;
    }
}

void Vehicle::SetRpmLimiter(bool on) {
    if (control == kControlLocal) {
        gHDVehicle.SetRpmLimiter(on, true);
    }
}

void Vehicle::HoldInPit(bool on) {
    if (on) {
        if (control == kControlLocal) {
            gHDVehicle.holdMode = 2;
        } else {
            for (int k = 0; k < 3; ++k) {
                velocity[k] = localVelocity[k] = 0.0f;
            }
        }
    } else if (control == kControlLocal) {
        gHDVehicle.holdMode = 0;
    }
}

void Vehicle::SetJackHeights(const float (&lifts)[kWheelCount]) {
    if (control == kControlLocal) {
        gHDVehicle.SetJackHeights(lifts);
    }
}

void Vehicle::ApplyPitSetting(int settingIndex, double value) {
    if (control == kControlLocal) {
        gHDVehicle.ApplyPitSetting(settingIndex, value);
    }
}

void Vehicle::StopMotion() {
    for (int k = 0; k < 3; ++k) {
        velocity[k] = localVelocity[k] = angularVelocity[k] = 0.0f;
    }
    for (LightWheel& wheel : wheels) {
        wheel.spinRate = 0.0f;
    }
    if (control == kControlLocal) {
        gHDVehicle.StopMotion();
    }
}

bool Vehicle::IsAtGarageSpot() const {
    if (owner == nullptr) {
        return false;
    }
    float garage[3];
    EulerAngles garageAngles;
    owner->GetGaragePosition(garage, garageAngles);
    float reference[3];
    EulerAngles pose;
    GetPose(reference, pose);
    return VehicleDistanceSquared(garage, reference) < 4.0f;
}

void Vehicle::MoveToGarage() {
    if (owner == nullptr || !owner->scoring.RulesApply()) {
        return;
    }
    VehicleSlot& slot = *owner;
    float garage[3];
    EulerAngles garageAngles;
    slot.GetGaragePosition(garage, garageAngles);
    SpotPose spot;
    std::copy(std::begin(garage), std::end(garage), std::begin(spot.position));
    spot.angles = garageAngles;
    float reference[3];
    EulerAngles pose;
    GetPose(reference, pose);
    // A car without a garage spot has nowhere to go.
    if (!PoseIsSet(spot) || VehicleDistanceSquared(garage, reference) < 0.25f) {
        return;
    }
    // Every walk below is bounded: a path whose links go round in circles never ends the search.
    const int limit = 2 * static_cast<int>(gAIDatabase.waypoints.size());
    Waypoint* start = gAIDatabase.FindNearestWaypoint(position, nullptr);
    currentWaypoint = start;
    for (int k = 0; k < 3; ++k) {
        waypointQueryPosition[k] = position[k];
    }
    // From where the car's present sector began, so that the lines it passes come in the order timed.
    for (int steps = 0; start != nullptr && start->score != slot.scoring.currentSector; ++steps) {
        if (steps >= limit) {
            return;
        }
        start = start->previous;
    }
    if (start == nullptr) {
        return;
    }
    float target[3];
    OriginForReferencePoint(garage, garageAngles, target);
    Waypoint* garageWaypoint = gAIDatabase.FindNearestWaypoint(target, nullptr);
    for (int steps = 0; garageWaypoint != nullptr; ++steps) {
        const Waypoint* next = garageWaypoint->next;
        float along = 0.0f;
        for (int k = 0; next != nullptr && k < 3; ++k) {
            along +=
                (target[k] - garageWaypoint->position[k]) * (next->position[k] - garageWaypoint->position[k]);
        }
        if (!(along < 0.0f)) {
            break;
        }
        if (steps >= limit) {
            return;
        }
        garageWaypoint = garageWaypoint->previous;
    }
    if (garageWaypoint == nullptr) {
        return;
    }
    // A car in the pit lane goes to its garage along the pit lane only.
    if (pit.inPitLane != 0) {
        const Waypoint* n = start;
        for (int steps = 0;; ++steps) {
            if (n == nullptr || n->branchId == 0 || steps > limit) {
                return;
            }
            if (n == garageWaypoint) {
                break;
            }
            n = n->next;
        }
    }
    angles = garageAngles;
    orientation = EulerToMatrix(garageAngles);
    Instance* const lines[kTimedLineCount] = {gSessionRules.timingLines[SessionRules::kFinishLine],
                                              gSessionRules.timingLines[SessionRules::kSectorLine1],
                                              gSessionRules.timingLines[SessionRules::kSectorLine2]};
    // Into the pit lane where the path offers it, up to the garage, then on to the first waypoint past the
    // finish line.
    bool pastGarage = false;
    Waypoint* n = start;
    for (int count = 0; n != nullptr && count <= limit; ++count) {
        for (int k = 0; k < 3; ++k) {
            position[k] = n->position[k];
        }
        SyncGraphics();
        slot.scoring.placementFlag = 1;
        CrossTimingLines(lines);
        if (!pastGarage) {
            pastGarage = n == garageWaypoint;
            n = n->branch != nullptr && n->branch->branchId == 1 ? n->branch : n->next;
        } else if (n->score == 0) {
            break;
        } else {
            n = n->next;
        }
    }
    if (Instance* body = geometry.body.instance) {
        body->ClearProbeHits(ProbeTable::kAllProbes);
    }
}

bool Vehicle::IsInPitBranch() const {
    return currentWaypoint != nullptr && currentWaypoint->branchId == 1;
}

bool Vehicle::IsPitLimiterOn() const {
    if (control == kControlLocal) {
        return gHDVehicle.rpmLimiter != 0;
    }
    const int32_t request = pit.requestState;
    return request >= 2 && request <= 4 && RaceLength(velocity) < 1.0f && IsAtGarageSpot();
}

float Vehicle::GetHeadingAlignment() const {
    const float speed = RaceLength(velocity);
    if (speed == 0.0f) {
        return 0.0f;
    }
    // The forward axis is the car frame's -z: minus the matrix's third column.
    const float forward[3] = {-orientation.m[0][2], -orientation.m[1][2], -orientation.m[2][2]};
    return (velocity[0] * forward[0] + velocity[1] * forward[1] + velocity[2] * forward[2]) / speed;
}

float Vehicle::GetPathDistance() {
    Waypoint* w = GetCurrentWaypoint();
    if (w == nullptr || w->previous == nullptr || w->next == nullptr) {
        return 0.0f;
    }
    const Waypoint& previous = *w->previous;
    const Waypoint& next = *w->next;
    float p = previous.lapDistance;
    float c = w->lapDistance;
    float n = next.lapDistance;
    // Near the line the distances are made continuous across it.
    const int32_t sector = owner != nullptr ? owner->scoring.currentSector : 0;
    const float lap = gAIDatabase.lapLength;
    const auto across = [&](const Waypoint& waypoint, float& d) {
        if (sector == 0 && waypoint.score == 2) {
            d -= lap;
        } else if (sector == 2 && waypoint.score == 0) {
            d += lap;
        }
    };
    across(previous, p);
    across(*w, c);
    across(next, n);
    float u[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = next.position[k] - previous.position[k];
    }
    const float h = RaceLength(u);
    if (h == 0.0f) {
        return c;
    }
    for (float& k : u) {
        k /= h;
    }
    float m = 0.0f;
    float e = 0.0f;
    for (int k = 0; k < 3; ++k) {
        m += (position[k] - previous.position[k]) * u[k];
        e += (w->position[k] - previous.position[k]) * u[k];
    }
    if (m <= 0.0f) {
        return p;
    }
    if (m < e) {
        return p + m / e * (c - p);
    }
    if (m < h) {
        return c + (m - e) / (h - e) * (n - c);
    }
    return n;
}

float Vehicle::GetWheelRevFraction() const {
    if (topGearWheelSpeed == 0.0f) {
        return 0.0f;
    }
    return std::clamp(std::fabs(drivenWheelSpin / topGearWheelSpeed), 0.0f, 1.0f);
}

const char* Vehicle::GetTireCompoundName() const {
    if (tireBrand == nullptr) {
        return "";
    }
    const int32_t compound = wheels[0].compound;
    if (compound < 0 || compound >= tireBrand->CompoundCount()) {
        return "";
    }
    return tireBrand->Compound(compound).name.Text();
}

void Vehicle::SetAIPerformance(float factor) {
    const float b = aiGripFactor != 0.0f ? factor / aiGripFactor : 1.0f;
    for (LightWheel& wheel : wheels) {
        wheel.gripAtZeroLoad *= b;
    }
    const int32_t bits = gPlayerFile.aiPowerCalibration.value;
    if ((bits & 1) != 0) {
        // Full-throttle torque scaled by b^0.45; the closed-throttle torque stays.
        const float power = std::pow(b, 0.45f);
        for (LightTorqueEntry& entry : torqueTable) {
            entry.throttleSpan = power * (entry.closedThrottle + entry.throttleSpan) - entry.closedThrottle;
        }
    }
    if ((bits & 2) != 0) {
        const float gearing = std::pow(b, 0.27f);
        for (int g = 1; g <= std::min(forwardGears, static_cast<int32_t>(kMaxForwardGears)); ++g) {
            gearRatios[g] /= gearing;
        }
    }
    if ((bits & 4) != 0) {
        fuelUsePerRevolution *= std::pow(b, 0.25f);
    }
    aiGripFactor = factor;
    BuildGripTables(false);
}

void Vehicle::SetUpAIFailures(const VehicleParams& params) {
    for (float& timer : failureTimers) {
        timer = kRaceNever;
    }
    const int32_t rate = gPlayerFile.failureRate[0].value;
    if (rate != 1 && rate != 2) {
        return;
    }
    const bool race = gSession.SessionType() == kSessionRace;
    for (float& timer : failureTimers) {
        double life = 3.0 * params.engine.lifetimeAvg +
                      3.0 * params.engine.lifetimeVar * static_cast<double>(gRandomTable.Gaussian());
        // A race run at a fraction of its real length fails as much sooner.
        if (race && rate == 2 && gSessionRules.lapsScale > 0.0f) {
            life /= static_cast<double>(gSessionRules.lapsScale);
        }
        timer = life > static_cast<double>(kRaceNever) ? kRaceNever : static_cast<float>(life);
    }
}

void Vehicle::ApplyTrackGrip() {
    // Grip of the wet track, of the tyres in the wet and of their wear: the track's own grip, dry to wet,
    // scales the tyres' blend of their dry and wet grip.
    const float w = gWeather.wetnessOnPath;
    const float track = gWeather.trackGripDry + w * (gWeather.trackGripWet - gWeather.trackGripDry);
    for (LightWheel& wheel : wheels) {
        wheel.gripAtZeroLoad =
            track * (wheel.dryGrip + w * (wheel.wetGrip - wheel.dryGrip)) * wheel.wear * aiGripFactor;
    }
}

void Vehicle::UpdateAIFuel(float dt) {
    VehicleScoring* scoring = owner != nullptr ? &owner->scoring : nullptr;
    const auto retire = [&](int32_t reason) {
        if (scoring != nullptr && scoring->retirementReason == 0) {
            scoring->retirementReason = reason;
        }
    };
    if (fuel > 0.0f) {
        fuel -= engineSpeed * fuelUsePerRevolution * throttle * dt;
        if (fuel <= 0.0f) {
            fuel = 0.0f;
            retire(VehicleScoring::kRetiredFuel);
        }
    }
    mass = baseMass + 0.75f * fuel;
    inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;

    // Tyre wear: faster the more of their grip the tyres use; never below 0.75 of a new tread.
    if (RaceLength(velocity) > 1.0f) {
        float usage = 0.0f;
        for (const LightWheel& wheel : wheels) {
            usage += wheel.frictionUsage;
        }
        const float f = 1.0f - 0.2325f * usage;
        const float multiplier = static_cast<float>(gPlayerFile.tireWearMultiplier[0].value);
        for (LightWheel& wheel : wheels) {
            if (wheel.load > 0.0f) {
                wheel.wear = std::max(wheel.wear - f * wheel.load * wheel.aiWear * multiplier * dt, 0.75f);
            }
        }
    }
    ApplyTrackGrip();
    const float now = static_cast<float>(gClock.sessionTime);
    if (std::fabs(now - gripRefreshTime) > 5.5f) {
        gripRefreshTime = now + 2.0f * gRandomTable.Signed();
        BuildGripTables(false);
    }

    if (!RaceHasStarted()) {
        return;
    }
    const int slot = owner != nullptr ? owner->index : slotIndex;
    for (int i = 0; i < 4; ++i) {
        float& timer = failureTimers[i];
        if (!(timer >= 0.0f)) {
            continue;
        }
        timer -= dt;
        if (timer >= 0.0f) {
            continue;
        }
        switch (i) {
        case kFailureEngine:
            retire(VehicleScoring::kRetiredEngine);
            if (engineSpeed < revLimit * 0.5f) {
                timer = 0.0f; // waits for high revs
            } else if (engineEffects[0] == 0.0f && engineEffects[1] == 0.0f &&
                       gRandomTable.Uniform() < 0.5f) {
                // A failure that shows first and kills later.
                for (LightTorqueEntry& entry : torqueTable) {
                    entry.throttleSpan *= 0.9f;
                }
                const float v = gRandomTable.Uniform();
                if (v < 0.3f) {
                    timer = v * 1000.0f;
                    engineEffects[0] = kFollowLoad;
                } else if (v < 0.4f) {
                    timer = (v - 0.3f) * 450.0f;
                    engineEffects[1] = kFollowLoad;
                } else {
                    timer = (v - 0.4f) * 50.0f;
                    engineEffects[2] = kFollowLoad;
                }
                if (gPlayerFile.failureRate[0].value == 3) {
                    timer = std::min(timer, 60.0f);
                }
            } else {
                KillAIEngine();
                gCommentaryStats.OnRetirement(slot, 0);
            }
            break;
        case kFailureBrakes:
            retire(VehicleScoring::kRetiredBrakes);
            if (brake <= 0.0f || RaceLength(velocity) < 10.0f) {
                timer = 0.0f;
            } else {
                LightBrakeAxle& axle = brakes[gRandomTable.Signed() > 0.6f ? 1 : 0];
                axle.maxTorque *= 1.0f / 32.0f;
                failureState = 2;
                gCommentaryStats.OnRetirement(slot, 1);
            }
            break;
        case kFailureGearbox:
            retire(2);
            if (engineSpeed < revLimit * 0.5f) {
                timer = 0.0f;
            } else {
                gearboxStuck = 1;
                if (failureState == 0) {
                    failureState = 1;
                }
                gCommentaryStats.OnRetirement(slot, 2);
            }
            break;
        default:
            retire(VehicleScoring::kRetiredSuspension);
            if (RaceLength(velocity) < 10.0f) {
                timer = 0.0f;
            } else {
                LightWheel& wheel = wheels[gRandomTable.Rand() % 4];
                wheel.restHeight += 0.05f;
                failureState = 2;
                gCommentaryStats.OnRetirement(slot, 3);
            }
            break;
        }
    }
}

void Vehicle::KillAIEngine() {
    float& smokeA = engineEffects[0];
    float& smokeB = engineEffects[1];
    float& fire = engineEffects[2];
    if (smokeA != kFollowLoad && smokeB != kFollowLoad && fire != kFollowLoad) {
        const float v = gRandomTable.Uniform();
        if (v < 0.4f) {
            smokeA = kFollowLoad;
        } else if (v < 0.65f) {
            smokeB = kFollowLoad;
        } else if (v < 0.9f) {
            fire = kFollowLoad;
        }
    }
    if (smokeA == kFollowLoad) {
        smokeA = 1.0f - 0.3f * gRandomTable.Uniform();
        const float u = gRandomTable.Uniform();
        if (u < 0.2f) {
            smokeB = u + 0.1f;
        }
    } else if (smokeB == kFollowLoad) {
        smokeB = 1.0f - 0.3f * gRandomTable.Uniform();
        const float u = gRandomTable.Uniform();
        if (u < 0.2f) {
            smokeA = u + 0.1f;
        } else if (u < 0.8f) {
            fire = 1.0f - 0.3f * u;
        }
    } else if (fire == kFollowLoad) {
        fire = 1.0f - 0.3f * gRandomTable.Uniform();
        smokeB = 1.0f - 0.3f * gRandomTable.Uniform();
    }
    for (LightTorqueEntry& entry : torqueTable) {
        entry.throttleSpan = 0.0f;
    }
    failureState = 2;
}

void Vehicle::UpdateEngineEffects() {
    const float load = revLimit > 0.0f ? engineSpeed / revLimit : 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float level = engineEffects[k];
        geometry.smoke.sources[k].intensity =
            level == kFollowLoad ? 0.5f * throttle * load * load * load : level;
    }
}

void Vehicle::UpdateAIBrakeTemperatures(float dt) {
    const float ambient = gWeather.airTemperature + 273.16f;
    const float speed = std::fabs(localVelocity[2]);
    for (int axle = 0; axle < 2; ++axle) {
        const LightBrakeAxle& coefficients = brakes[axle];
        LightWheel& left = wheels[axle * 2];
        LightWheel& right = wheels[axle * 2 + 1];
        float t = left.brakeTemperature;
        const float work =
            std::fabs(left.spinRate) * left.brakeTorque + std::fabs(right.spinRate) * right.brakeTorque;
        t += dt * (work * coefficients.heating * 0.5f +
                   (speed * coefficients.speedCooling + coefficients.cooling) * (ambient - t));
        left.brakeTemperature = right.brakeTemperature = t;
    }
    // Glow from 750 to 1000 degrees Celsius. A brake that stays cool leaves its wheel's look alone: in a
    // large field that line is cold here, and most brakes never glow.
    for (int w = 0; w < kWheelCount; ++w) {
        const float glow = std::clamp((wheels[w].brakeTemperature - 1023.16f) * 0.004f, 0.0f, 1.0f);
        const auto bit = static_cast<uint8_t>(1u << w);
        if (glow == 0.0f && (coolBrakes & bit) != 0) {
            continue;
        }
        geometry.wheels[w].glow = glow;
        coolBrakes = static_cast<uint8_t>(glow == 0.0f ? coolBrakes | bit : coolBrakes & ~bit);
    }
}

void Vehicle::CheckFlipRecovery(float dt) {
    // Only the cars this machine moves by its own models are set upright or pulled back; every car (the
    // remote ones too) is checked for being stuck.
    const bool ownModel = (control == kControlLocal || control == kControlAI) && owner != nullptr &&
                          (owner->flags & VehicleSlot::kFlagStepped) != 0;
    if (ownModel && gPlayerFile.crashRecovery.value) {
        // Tilted by more than 45 degrees: set upright once it has lain so for a while, slowly enough.
        if (orientation.m[1][1] < 0.70710677f) {
            flipTimer += dt;
            const bool quick = control == kControlLocal && (gHDVehicle.aids[5] > 0 || gHDVehicle.aids[9] > 0);
            const float speedSquared =
                velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
            if (speedSquared < 25.0f && flipTimer > (quick ? 3.0f : 5.0f)) {
                StopMotion();
                PutUpright();
                flipTimer = 0.0f;
            }
        } else {
            flipTimer = 0.0f;
        }
        // Lost off the mapped ground: back to where it last stood on it.
        int attached = 0;
        int off = 0;
        for (int w = 0; w < kWheelCount; ++w) {
            if (geometry.IsPartAttached(w)) {
                ++attached;
                off += wheels[w].patch < 0 ? 1 : 0;
            }
        }
        if (off == 0 && attached >= 3) {
            for (int k = 0; k < 3; ++k) {
                lastGoodPosition[k] = position[k];
            }
            hasGoodPosition = 1;
        } else if (attached > 0 && off == attached && hasGoodPosition) {
            // (A car that never stood on the mapped ground has nowhere to go back to.) It goes back as it
            // stood there, upright: a car put down as it tumbled would stand in the ground and be thrown
            // out of it.
            StopMotion();
            for (int k = 0; k < 3; ++k) {
                position[k] = lastGoodPosition[k];
            }
            PutUpright();
        } else if (off >= 2 && hasGoodPosition) {
            PushTowardsLastGoodPosition();
        }
    }
    RemoveIfStuck(dt);
}

void Vehicle::PutUpright() {
    const EulerAngles upright{0.0f, std::atan2(orientation.m[0][2], orientation.m[2][2]), 0.0f};
    angles = upright;
    orientation = EulerToMatrix(upright);
    float reference[3];
    EulerAngles pose;
    GetPose(reference, pose);
    SetPose(reference, pose);
}

void Vehicle::PushTowardsLastGoodPosition() {
    float d[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = lastGoodPosition[k] - position[k];
    }
    // Back and a little up, over an edge it hangs across.
    Contact contact;
    float n[3] = {d[0], d[1] + 0.1f * std::sqrt(d[0] * d[0] + d[2] * d[2]), d[2]};
    const float length = RaceLength(n);
    if (length > 0.0f) {
        for (float& v : n) {
            v /= length;
        }
    } else {
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
    }
    for (int k = 0; k < 3; ++k) {
        contact.point[k] = position[k];
        contact.normal[k] = n[k];
    }
    const CarPointResponse response = PointResponse(contact.point, contact.normal);
    // Only a car moving away is held, and sent back at half that speed.
    if (!(response.normalVelocity < 0.0f) || !(response.inverseMass > 0.0f)) {
        return;
    }
    contact.impulse = -(1.0f + kRecoveryRestitution) * response.normalVelocity / response.inverseMass;
    for (int k = 0; k < 3; ++k) {
        contact.impulseDir[k] = n[k];
    }
    // A push back towards the ground is no blow: it does no damage.
    ApplyContactImpulse(contact, false);
}

void Vehicle::RemoveIfStuck(float dt) {
    float carried = stuckTimer;
    stuckTimer = 0.0f;
    if (owner == nullptr) {
        return;
    }
    VehicleSlot& slot = *owner;
    const VehicleScoring& scoring = slot.scoring;
    const bool moved = VehicleDistanceSquared(position, stuckReference) > 1.0f;
    const auto remember = [&]() {
        for (int k = 0; k < 3; ++k) {
            stuckReference[k] = position[k];
        }
    };
    if (scoring.status != VehicleScoring::kStatusRunning) {
        const bool done = scoring.status == VehicleScoring::kStatusFinished ||
                          scoring.status == VehicleScoring::kStatusDisqualified;
        if (control != kControlAI || !done) {
            return;
        }
        if (moved) {
            remember();
            return;
        }
        carried += dt;
        if (carried > 15.0f) {
            carried = 0.0f;
            engineEffects[0] = engineEffects[1] = engineEffects[2] = 0.0f;
            // In a race the driver gets out of a car that has done its race.
            if (gSession.SessionType() == kSessionRace && geometry.driverPresent != 0) {
                geometry.driverPresent = 0;
                geometry.SetViewMode(geometry.viewMode);
            }
        }
        stuckTimer = carried;
        return;
    }
    if (moved) {
        remember();
        return;
    }
    if (control == kControlLocal) {
        bool allWheels = true;
        for (int w = 0; w < kWheelCount; ++w) {
            allWheels = allWheels && geometry.IsPartAttached(w);
        }
        if (gPlayerFile.noAIControl.value != 0 || (allWheels && gHDVehicle.engineSpeed > 0.1)) {
            return;
        }
    } else if (control != kControlAI) {
        // A remote car is judged by the machine that drives it, which knows whether its engine runs; its
        // retirement reaches this one in the race's messages. Taken away here, a player who stood a few
        // seconds at the pit exit or after a spin was retired by the others while driving on.
        return;
    } else if (slot.ai.stallRestartTime < AIDriver::kLargest) {
        // A stalled car waits to start its engine again: it is not stuck.
        return;
    }
    if (!RaceHasStarted() || pit.requestState == 3 || IsAtGarageSpot()) {
        return;
    }
    carried += dt;
    stuckTimer = carried;
    if (!(carried > gPlayerFile.vehicleRemoval.value)) {
        return;
    }
    stuckTimer = 0.0f;
    engineEffects[0] = engineEffects[1] = engineEffects[2] = 0.0f;
    // Near the track (or where the path tells nothing) the car is taken away; far off it, it only retires.
    bool nearTrack = true;
    currentWaypoint = nullptr;
    if (const Waypoint* w = GetCurrentWaypoint()) {
        float e = 0.0f;
        for (int k = 0; k < 3; ++k) {
            e += (position[k] - w->position[k]) * w->lateral[k];
        }
        const int side = e < 0.0f ? 0 : 1;
        const float f = std::fabs(e) - w->widths[side];
        nearTrack = f < 7.0f || !(w->drivableWidths[side] > w->widths[side]);
    }
    gCommentaryStats.OnPlayerFinish(slotIndex);
    if (nearTrack) {
        failureState = 2;
        if (gSession.SessionType() == kSessionRace) {
            float garage[3];
            EulerAngles garageAngles;
            slot.GetGaragePosition(garage, garageAngles);
            SetPose(garage, garageAngles);
            pit.requestState = 0;
        }
    }
    // Only a race retires a car taken away: in practice, qualifying or the warm-up it is still in the
    // session (its later laps count, and a session finished from the menus goes on with it).
    if (gSession.SessionType() == kSessionRace) {
        if (slot.scoring.retirementReason == 0) {
            slot.scoring.retirementReason = VehicleScoring::kRetiredEngine;
        }
        slot.scoring.status = VehicleScoring::kStatusRetired;
    }
    // The player's own car: the race menu opens so that the player can go on.
    if (control == kControlLocal) {
        gSession.raceMenuRequest = 1;
    }
}

namespace {

float Dot3(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross3(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

float Vehicle::GetLapDistance() {
    const Waypoint* waypoint = GetCurrentWaypoint();
    if (waypoint == nullptr) {
        return 0.0f;
    }
    const Waypoint* previous = waypoint->previous != nullptr ? waypoint->previous : waypoint;
    const Waypoint* next = waypoint->next != nullptr ? waypoint->next : waypoint;
    float direction[3];
    for (int k = 0; k < 3; ++k) {
        direction[k] = next->position[k] - previous->position[k];
    }
    const float length = std::sqrt(Dot3(direction, direction));
    if (!(length > 0.0f)) {
        return waypoint->lapDistance;
    }
    float along = 0.0f;
    for (int k = 0; k < 3; ++k) {
        along += (position[k] - waypoint->position[k]) * direction[k];
    }
    float d = along / length + waypoint->lapDistance;
    const float lapLength = gAIDatabase.lapLength;
    if (d < 0.0f) {
        d = std::max(d + lapLength, 0.0f);
    } else if (d > lapLength) {
        d = std::min(d - lapLength, lapLength);
    }
    return d;
}

float Vehicle::GetLineCrossingTime(const CollisionEvent& event) const {
    const float normal[3] = {event.normal.x, event.normal.y, event.normal.z};
    const float plane =
        normal[0] * event.hitPoint.x + normal[1] * event.hitPoint.y + normal[2] * event.hitPoint.z;
    // Seconds since a point of the car (car frame offset) crossed the plane, going by its present velocity.
    const auto sinceCrossing = [&](const float(&offset)[3]) {
        float spin[3];
        Cross3(angularVelocity, offset, spin);
        float local[3];
        for (int k = 0; k < 3; ++k) {
            local[k] = localVelocity[k] + spin[k];
        }
        float world[3];
        float point[3];
        for (int i = 0; i < 3; ++i) {
            world[i] = 0.0f;
            point[i] = position[i];
            for (int k = 0; k < 3; ++k) {
                world[i] += orientation.m[i][k] * local[k];
                point[i] += orientation.m[i][k] * offset[k];
            }
        }
        const float speed = Dot3(normal, world);
        return speed != 0.0f ? (Dot3(normal, point) - plane) / speed : 0.0f;
    };
    const int probe = event.probeIndex;
    float probeTime = 0.0f;
    if (probe >= 0 && probe < kProbeCount) {
        probeTime = sinceCrossing(probePoints[probe]);
    }
    float reference[3];
    GetReferenceOffset(reference);
    const float since = std::max(probeTime, sinceCrossing(reference));
    if (!(since >= 0.0f)) {
        return lastUpdateTime;
    }
    return lastUpdateTime - std::min(since, kCrossingLookBack);
}
