/*
 * Holds a computer car still until a session phase lets it go, and controls its speed and path
 * until the race starts. While driving is 0, Update calls StartHold instead of the driving step;
 * it waits out a reaction time, revs the engine under the start lights and fires the failures due
 * at the start. Once the car drives in a race session, LimitThrottle calls PreRace before it
 * applies the speed cap, so the caps set here count in the same step. PreRace brings the car to
 * its grid place and clears driving, which hands it back to StartHold.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/ai_driver.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

// sin(0.05 k) to four decimals, k = 0..25: the throttle of a blip on the grid.
constexpr float kBlip[26] = {0.0f,    0.05f,   0.0998f, 0.1494f, 0.1987f, 0.2474f, 0.2955f, 0.3429f, 0.3894f,
                             0.435f,  0.4794f, 0.5227f, 0.5646f, 0.6052f, 0.6442f, 0.6816f, 0.7174f, 0.7513f,
                             0.7833f, 0.8134f, 0.8415f, 0.8674f, 0.8912f, 0.9128f, 0.932f,  0.949f};

// Steering (-1..1) towards a world point (x, z) for a car with that lock.
float SteerTowards(const Vehicle& car, float x, float z, float lock) {
    const float dx = x - car.position[0];
    const float dz = z - car.position[2];
    const float yaw = car.angles.yaw;
    const float fx = -std::sin(yaw);
    const float fz = -std::cos(yaw);
    const float ahead = dx * fx + dz * fz;
    // The car's left (+x of its frame) is the forward direction turned a quarter to the left.
    const float left = dx * -fz + dz * fx;
    if (lock <= 0.0f) {
        return 0.0f;
    }
    // Steering is negative towards the left.
    return std::clamp(-std::atan2(left, ahead) / lock, -1.0f, 1.0f);
}

} // namespace

void AIDriver::StartHold() {
    Vehicle& car = owner->vehicle;
    car.tractionLevel = 0.0f;
    throttle = 0.0f;
    const int phase = gSession.racePhase;
    // The timer runs only while the phase differs from the one last acted on. Until it falls below
    // zero the car goes on behaving as in the old phase, which is its reaction time.
    if (phase != actedPhase) {
        reactionTimer -= kStep;
        if (reactionTimer < 0.0f) {
            RollStartDelay();
            // The formation lap is driven too: the cars pace it and find their grid places.
            if (phase == kPhaseRacing || phase == kPhaseReconnaissance || phase == kPhaseFormationLap) {
                StartDriving();
            }
            actedPhase = phase;
            if (driving != 0 && startFlag != 0) {
                lapCheckTime = now + 2.0f;
                FireStartFailures();
            }
        }
    }
    // The phase acted on decides, not the session's: the car keeps revving for its reaction time
    // after the lights phase has ended.
    if (actedPhase == kPhaseStartLights) {
        startFlag = 1;
        if (car.gear != 0) {
            car.ShiftGear(0);
        }
        // Without the callback the lights count as not yet on: the difference below is hugely
        // negative and the blips go on.
        const float lightsOn = links.lightsOnTime != nullptr ? links.lightsOnTime() : FLT_MAX;
        if (now - lightsOn <= 0.2f) {
            if (now < blipNext) {
                // The table is read forwards on a rise and backwards on a fall. Half a second in,
                // k = 12: a rise gives 0.5646, a fall takes entry 13, 0.6052. The limit of 1 keeps
                // k at 25 or less.
                const float f = std::min(now - blipTime, 1.0f);
                const int k = static_cast<int>(25.0f * f);
                throttle = kBlip[blipToggle == 0 ? 25 - k : k];
            } else {
                blipTime = now;
                blipToggle = blipToggle == 0 ? 1 : 0;
                const int r = gRandomTable.Rand() % 100;
                blipNext = blipToggle != 0 ? now + static_cast<float>(r) * 0.01f
                                           : now + 1.0f + static_cast<float>(r) * 0.02f;
            }
        } else {
            // From 0.2 s to 2 s after the lights come on the divisor falls from 1250 to 250,
            // holding the engine ever closer to launchSpeed. Running 100 below it asks for 0.58
            // throttle at first and 0.9 at the end.
            const float x = (now - lightsOn - 0.2f) / 1.8f;
            const float d = x <= 1.0f ? 1250.0f - 1000.0f * x : 250.0f;
            throttle = std::clamp((car.launchSpeed - car.engineSpeed) / d + 0.5f, 0.0f, 1.0f);
        }
    }
    brake = 1.0f;
    steering = 0.0f;
}

// Fires only the stall and no-start events of lap 0; DriveStep takes the kinds below kFailStall.
void AIDriver::FireStartFailures() {
    Vehicle& car = owner->vehicle;
    for (const AIFailureEvent& f : failures) {
        if (f.lap != 0) {
            continue;
        }
        if (f.kind == kFailStall) {
            car.StopEngine();
            const int r = gRandomTable.Rand();
            // The two bits add 0 or 4 and 0 or 16, so DriveStep calls StallRestart 10, 14, 26 or
            // 30 s from now.
            stallRestartTime = now + 10.0f + static_cast<float>(r & 4) + static_cast<float>(r & 16);
        } else if (f.kind == kFailNoStart) {
            car.StopEngine();
            if (owner->scoring.retirementReason == 0) {
                const int r = gRandomTable.Rand() % 4;
                owner->scoring.retirementReason = r == 0 ? 7 : r == 1 ? 3 : 8;
            }
        }
    }
}

void AIDriver::PreRace() {
    Vehicle& car = owner->vehicle;
    const int phase = gSession.racePhase;
    const float S = gSessionRules.sessionEnd;
    if (phase == kPhaseFormationLap) {
        const int place = owner->scoring.place;
        VehicleSlot* ahead = CarAtPlace(place - 1);
        if (ahead != nullptr && ahead != owner) {
            const float length = gAIDatabase.lapLength > 0.0f ? gAIDatabase.lapLength : 1.0f;
            float gap = ahead->vehicle.GetLapDistance() - car.GetLapDistance();
            // Brings the gap to within half a lap either way: on a 5000 m lap, 50 against 4950 is
            // -4900 and becomes 100. A gap of 20 then caps the speed at 40; from 7.5 down to -200
            // the cap is 15.
            gap = std::remainder(gap, length);
            if (gap > -200.0f) {
                CapSpeed(std::max(2.0f * gap, 15.0f));
                const float aheadSpeed = std::hypot(ahead->vehicle.velocity[0], ahead->vehicle.velocity[2]);
                // Standing cars are let go by place: the third waits until 2.8 s after S, the
                // tenth until 5.6 s.
                if (speed < 1.0f && aheadSpeed < 0.2f && now < S + static_cast<float>(place + 4) * 0.4f) {
                    throttle = 0.0f;
                }
            }
        } else {
            CapSpeed(49.0f);
        }
        throttle = std::min(throttle, 0.9f);
    }
    const Waypoint* at = look[0];
    if ((phase == kPhaseReconnaissance || (phase == kPhaseFormationLap && now >= S + 30.0f)) &&
        (at == nullptr || at->branchId == 0)) {
        float grid[3];
        EulerAngles gridAngles;
        owner->GetGridPosition(grid, gridAngles);
        float reference[3];
        EulerAngles angles;
        car.GetPose(reference, angles);
        const float dx = grid[0] - reference[0];
        const float dy = grid[1] - reference[1];
        const float dz = grid[2] - reference[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        CapSpeed(0.4f * d + 3.0f);
        if (gPlayerFile.aiFollowGrid.value != 0) {
            const int slots = std::min(gDynMan.vehicleCount + 2, VehicleSlot::kSlotCount);
            int nearest = -1;
            float e = 1e30f;
            for (int n = 0; n < slots; ++n) {
                const SpotPose s = gAIDatabase.GetGridSlot(n);
                const float dd = std::hypot(s.position[0] - reference[0], s.position[2] - reference[2]);
                if (dd < e) {
                    e = dd;
                    nearest = n;
                }
            }
            if (nearest >= 0 && e < 80.0f) {
                CapSpeed(std::max(e - 20.0f, 35.0f));
            }
            if (nearest >= 0 && e < 35.0f) {
                // The aim is the midpoint of the two slots numbered just before the nearest: 3 and
                // 4 for slot 5. Slot 1 gives slot 0 twice, slot 0 the middle of 0 and 1.
                const int a = nearest <= 1 ? 0 : nearest - 2;
                const int b = nearest == 0 ? 1 : nearest - 1;
                const SpotPose sa = gAIDatabase.GetGridSlot(a);
                const SpotPose sb = gAIDatabase.GetGridSlot(b);
                steering = SteerTowards(car, 0.5f * (sa.position[0] + sb.position[0]),
                                        0.5f * (sa.position[2] + sb.position[2]), steeringLock);
            }
        }
        if (d < 40.0f) {
            const float fx = -std::sin(gridAngles.yaw);
            const float fz = -std::cos(gridAngles.yaw);
            // f is how far the place still lies ahead along the grid's own heading. Once it is
            // negative the car has passed the place and is set exactly on it; the 40 m limit keeps
            // this from happening elsewhere on the track.
            const float f = dx * fx + dz * fz;
            if (f < 0.0f) {
                car.StopMotion();
                car.SetPose(grid, gridAngles);
                driving = 0;
                if (phase == kPhaseReconnaissance) {
                    car.StopEngine();
                }
            } else if (f < 15.0f) {
                steering = SteerTowards(car, grid[0], grid[2], steeringLock);
            }
        }
    }
    // The car's own waypoint tells where it stands: its look-ahead follows the main track until the car is
    // sent into the pit lane.
    const Waypoint* here = car.GetCurrentWaypoint();
    if (here == nullptr) {
        here = at;
    }
    if (phase == kPhaseReconnaissance && here != nullptr && here->branchId != 0 && car.IsAtGarageSpot() &&
        car.engineSpeed < car.idleSpeed) {
        if (std::fabs(now - garageLeaveTime) > 10.0f) {
            const float p = static_cast<float>(std::max(gPlayerFile.reconPitOpen.value - 30, 20));
            // Spreads the departures by car index: with p = 20, index 3 gives 25.5 mod 20 = 5.5 s,
            // to which 1 s and twenty times reactionTimer are added.
            const float c = std::fmod(static_cast<float>(owner->index) * 8.5f, p);
            if (now > gSessionRules.phaseStart + c + 1.0f + reactionTimer * 20.0f) {
                car.SetFuel(std::min(fuelPerLap * 1.5f + car.fuel, car.fuelCapacity));
                car.StartEngine(false);
                // Emptying the look-ahead makes UpdateLookahead search afresh on branch 1, set
                // below. In kModeGarage DriveStep then asks leave, starts the engine and sends the
                // car out of its box.
                look[0] = nullptr;
                look[1] = nullptr;
                garageLeaveTime = now;
                mode = kModeGarage;
                branch = 1;
                speedLimit = gSessionRules.pitSpeedLimit;
            } else {
                steering = 0.0f;
            }
        }
    }
}
