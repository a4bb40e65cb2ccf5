/*
 * Carries a car's pit request from the call to the pit exit. SetRequest posts each change and
 * ApplyRequest stores it and directs the crew. Update moves an asked request on to the box once
 * the car has entered the lane: BeginStop waits for a standstill, ComputeStopTime makes the tyre
 * and wing changes and fixes the length, and RunStop fills the tank and releases the car at
 * stopEnd. The fields requestState, stopped, stopStart and stopEnd carry the stop from one tick to
 * the next. A local car that is not racing goes to its garage instead, where GarageStep guides the
 * player's director.
 */
#include <algorithm>
#include <cmath>

#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/random_table.h"
#include "physics/car/vehicle_setup.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/pit_state.h"
#include "vehicle/pitcrew.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The box: within 5 m of the spot, at most 1.5 m short of it and 1.5 m to its side, facing its way.
constexpr float kBoxReachSquared = 25.0f;
constexpr float kBoxShort = 1.5f;
constexpr float kBoxSide = 1.5f;
// Cosine of the angle between car and spot: 0.85 allows about 32 degrees either way.
constexpr float kBoxAlignment = 0.85f;
// Speeds (squared, m^2/s^2) at which a car counts as standing: past the spot's centre and short of it.
constexpr float kRollingPastSquared = 4.0f;
// A car short of the centre must be below 0.2 m/s, so it can still creep forward, while one past
// it counts from 2 m/s down.
constexpr float kStandingSquared = 0.04f;
// The jacks lift at 0.16 m/s up to 0.096 m.
constexpr float kJackRate = 0.16f;
constexpr float kJackTop = 0.096f;
// Outside a race a red pit light costs a fine (US$) instead of the race.
constexpr int kRedLightFine = 1000;
// A director waves the car out only when no car in the pit lane comes by within this (s).
constexpr float kDirectorClearTime = 5.5f;

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float SpeedSquared(const Vehicle& car) {
    return Dot(car.velocity, car.velocity);
}

bool IsLocalPlayer(const VehicleSlot& car) {
    return car.vehicle.control == kControlLocal && car.IsPlayer();
}

float Uniform() {
    return gRandomTable.Uniform();
}

// Height in metres, clamped at both ends: 0 before the start time, 0.048 after 0.3 s and the full
// 0.096 from 0.6 s on.
float JackLift(float t, float from) {
    return std::clamp((t - from) * kJackRate, 0.0f, kJackTop);
}

} // namespace

void VehiclePitState::ApplyRequest(int32_t state, float time) {
    const bool changed = state != requestState;
    // Stored before anything else, because the calls below lead back into SetRequest with this
    // same state. It then finds nothing changed and returns, so no second message is posted and
    // the calls do not go round in circles.
    requestState = state;
    requestMessageTime = time;
    if (owner == nullptr) {
        return;
    }
    if (changed) {
        gCommentaryStats.OnPlayerPitRequest(owner->index);
    }
    // A car driven elsewhere enters and leaves the lane by its messages, so its lane flag and
    // visit count are kept up here.
    if (owner->vehicle.control == kControlRemote || owner->vehicle.control == kControlReplay) {
        if (state == kRequestNone) {
            ExitPitLane();
        } else if (state == kRequestEntering) {
            EnterPitLane();
        }
    }
    // The crew is chosen before it is started or stopped, so the order reaches the one that will
    // serve. States 3 and 4 give the crew no new order: it carries on until the request goes back
    // to 0.
    SelectCrewFor();
    if (currentCrew == nullptr) {
        return;
    }
    if (state == kRequestNone) {
        currentCrew->Stop();
    } else if (state == kRequestAsked || state == kRequestEntering) {
        currentCrew->Start(!IsRacing());
        PlaceCrews();
    }
}

void VehiclePitState::SetRequest(int32_t state) {
    if (state == requestState) {
        return;
    }
    const float now = static_cast<float>(gClock.sessionTime);
    // Entering after a request keeps the earlier time. Asked at 100 s and entering at 130 s leaves
    // requestTime at 100, and ComputeStopTime measures the crew's notice from there. Entering
    // unasked starts the notice at the entry.
    if (state == kRequestAsked || (state == kRequestEntering && requestState != kRequestAsked)) {
        requestTime = now;
    }
    if (owner != nullptr) {
        PostPitRequest(owner->index, now, static_cast<uint8_t>(state));
    }
    ApplyRequest(state, now);
}

void VehiclePitState::Punish(const char* text) {
    // With the first flag rule set to 0 a red light costs nothing in any session.
    if (owner == nullptr || gPlayerFile.flagRules[0].value == 0) {
        return;
    }
    if (gSession.SessionType() == kSessionRace) {
        owner->scoring.Disqualify(text);
    } else {
        owner->scoring.Penalise(text, kRedLightFine);
    }
}

void VehiclePitState::EnterPitLane() {
    if (inPitLane != 0) {
        return;
    }
    // This comes before the flag is set, and for a car whose state is already 2 it does nothing,
    // which is how the call from ApplyRequest ends.
    SetRequest(kRequestEntering);
    inPitLane = 1;
    reachedPitLane = 0;
    if (owner != nullptr) {
        gCommentaryStats.OnPitEntry(owner->index);
    }
    // In- and out-laps are not timed outside a race.
    if (owner != nullptr && gSession.sessionType != kSessionRace &&
        owner->scoring.timingState == VehicleScoring::kTimingLap) {
        owner->scoring.timingState = VehicleScoring::kTimingArmed;
    }
    if (links.pitLight != nullptr && links.pitLight(0) == 2) {
        Punish("Entering Pits Under Red");
    }
}

void VehiclePitState::ExitPitLane() {
    if (inPitLane != 0) {
        SetRequest(kRequestNone);
        inPitLane = 0;
        ++pitVisits;
        if (owner != nullptr) {
            gCommentaryStats.OnPitExit(owner->index);
        }
        if (links.pitLight != nullptr && links.pitLight(1) == 2) {
            Punish("Exiting Pits Under Red");
        }
    }
    // Done even for a car that was not in the lane, so the figure is cleared either way; only the
    // visit count and the red-light check depend on the flag.
    directorState = kDirectorHidden;
    if (director != nullptr) {
        director->Hide();
    }
}

void VehiclePitState::ToggleRequest() {
    // States 2 and 3 fall through both tests, so pressing the control on the way into the box or
    // during the service has no effect.
    if (requestState == kRequestNone || requestState == kRequestInGarage) {
        SetRequest(kRequestAsked);
    } else if (requestState == kRequestAsked) {
        SetRequest(kRequestNone);
    }
}

void VehiclePitState::RequestIfIdle() {
    if (requestState == kRequestNone || requestState == kRequestInGarage) {
        SetRequest(kRequestAsked);
    }
}

void VehiclePitState::ClearStop() {
    // The fields are written directly: no message is posted, no crew is started or stopped and no
    // pit visit is counted, since the car was placed and did not drive.
    requestState = kRequestNone;
    inPitLane = 0;
    reachedPitLane = 0;
    directorState = kDirectorHidden;
    if (director != nullptr) {
        director->Hide();
    }
}

void VehiclePitState::FinishStop() {
    requestState = kRequestInGarage;
    inPitLane = 1;
    // The car already stands in the pits, so the first main-track waypoint it reaches afterwards
    // counts as leaving them.
    reachedPitLane = 1;
    directorState = kDirectorHidden;
    if (director != nullptr) {
        director->Hide();
    }
}

bool VehiclePitState::IsRacing() const {
    const int session = gSession.SessionType();
    if (owner == nullptr || (session != kSessionRace && session != kSessionTestDay)) {
        return false;
    }
    const int32_t status = owner->scoring.status;
    if (status == VehicleScoring::kStatusFinished || status == VehicleScoring::kStatusDisqualified) {
        return false;
    }
    bool allWheels = true;
    for (int w = 0; w < 4; ++w) {
        allWheels = allWheels && owner->vehicle.geometry.IsPartAttached(w);
    }
    // A missing wheel ends racing only while noAIControl is 0; with any other value the car still
    // counts.
    if (!allWheels && gPlayerFile.noAIControl.value == 0) {
        return false;
    }
    return gSession.RacePhase() >= kPhaseRacing;
}

void VehiclePitState::OnSectorLine() {
    if (owner == nullptr || gSession.SessionType() != kSessionRace) {
        return;
    }
    // The lap being driven is one more than the laps completed: a stop planned for lap 12 is
    // requested once 11 are done.
    const int32_t driving = owner->scoring.laps + 1;
    const int32_t count = std::min(plannedStopCount, kMaxPlannedStops);
    for (int n = 0; n < count; ++n) {
        if (plannedStops[n].lap == driving) {
            SetRequest(kRequestAsked);
            return;
        }
    }
}

void VehiclePitState::SelectCrewFor() {
    // Without a stop/go crew the normal one serves the penalty too. Either may be null, which
    // leaves the car without a crew.
    PitCrew* wanted = StopGoWanted() && stopGoCrew != nullptr ? stopGoCrew.get() : normalCrew.get();
    SelectCrew(wanted);
}

void VehiclePitState::SelectCrew(PitCrew* crew) {
    if (crew == currentCrew) {
        return;
    }
    // The crew at work stays until the car leaves.
    if ((requestState == kRequestInBox && stopped != 0) || requestState == kRequestInGarage) {
        return;
    }
    PitCrew* old = currentCrew;
    currentCrew = crew;
    // A crew already out hands over to the new one, which starts at once; an idle crew is
    // exchanged without starting the other.
    if (old != nullptr && old->Running()) {
        old->Stop();
        if (crew != nullptr) {
            crew->Start(!IsRacing());
        }
    }
}

void VehiclePitState::PlaceCrews() {
    if (owner == nullptr || (normalCrew == nullptr && stopGoCrew == nullptr)) {
        return;
    }
    float spot[3];
    EulerAngles angles;
    owner->GetPitPosition(spot, angles);
    // Both crews are placed, not just the current one, so a later swap finds the other already at
    // the spot.
    for (PitCrew* crew : {normalCrew.get(), stopGoCrew.get()}) {
        if (crew != nullptr) {
            crew->PlaceAt(spot, angles);
        }
    }
}

void VehiclePitState::SetCrewAnimation(float dt, float t) {
    // Crews are posed from absolute session time, the director from elapsed frame time. The idle
    // crew is advanced as well.
    for (PitCrew* crew : {normalCrew.get(), stopGoCrew.get()}) {
        if (crew != nullptr) {
            crew->Advance(t);
        }
    }
    if (director != nullptr) {
        director->AdvanceBy(dt);
    }
}

bool VehiclePitState::IsInPitBox() {
    if (owner == nullptr) {
        return false;
    }
    Vehicle& car = owner->vehicle;
    float spot[3];
    EulerAngles spotAngles;
    owner->GetPitPosition(spot, spotAngles);
    float reference[3];
    EulerAngles pose;
    car.GetPose(reference, pose);
    const float d[3] = {reference[0] - spot[0], reference[1] - spot[1], reference[2] - spot[2]};
    // The car frame's +z points backwards: a car short of the spot lies along +z of the spot's frame.
    const Matrix3 axes = EulerToMatrix(spotAngles);
    const float back[3] = {axes.m[0][2], axes.m[1][2], axes.m[2][2]};
    const float side[3] = {axes.m[0][0], axes.m[1][0], axes.m[2][0]};
    const float carBack[3] = {car.orientation.m[0][2], car.orientation.m[1][2], car.orientation.m[2][2]};
    // Positive while the car has yet to reach the spot, negative once it is past. The 1.5 m limit
    // applies only to the short side; past the spot the 5 m reach is the limit.
    const float shortOf = Dot(d, back);
    const float speed2 = SpeedSquared(car);
    bool in = false;
    if (Dot(d, d) <= kBoxReachSquared && shortOf <= kBoxShort) {
        // The car must also be close to the spot's line and face its way. At 1 m/s, half a metre
        // past the centre counts as in the box and half a metre short does not.
        if (std::fabs(Dot(d, side)) <= kBoxSide && Dot(back, carBack) >= kBoxAlignment) {
            in = shortOf < 0.0f ? speed2 <= kRollingPastSquared : speed2 <= kStandingSquared;
        }
    }
    // A player's automatic pit lane that overshot the spot gives the attempt up.
    if (!in && shortOf < 0.0f && IsLocalPlayer(*owner) && gPlayerFile.autopit.value != 0 &&
        requestState == kRequestEntering) {
        // The test can therefore change the request, so callers must read requestState again after
        // it returns false.
        SetRequest(kRequestInGarage);
    }
    return in;
}

void VehiclePitState::Update(float t, int tick) {
    if (owner == nullptr) {
        return;
    }
    Vehicle& car = owner->vehicle;
    // Idle cars, and those done with their stop, are looked at on tick 0 alone. The garage step
    // and the check for leaving the lane below then run once a second at most.
    if (requestState == kRequestNone || requestState == kRequestInGarage) {
        if (tick != 0) {
            return;
        }
        if (requestState == kRequestInGarage) {
            GarageStep();
        }
    }
    const bool local = car.control == kControlLocal;
    if (local && !IsRacing()) {
        // No service is run here: arriving at the box ends in the garage with the request marked
        // done, and an unanswered request does not expire.
        if (requestState == kRequestEntering && IsInPitBox()) {
            if (links.returnToGarageMonitor != nullptr) {
                links.returnToGarageMonitor();
            }
            SetRequest(kRequestInGarage);
        }
    } else if (local || car.control == kControlAI) {
        if (requestState == kRequestAsked) {
            // Counted from the request's last application: asked at 600 s, it is dropped once the
            // time passes 750 s. AI cars take this path whether or not they are racing.
            if (t - requestMessageTime > kRequestExpiry) {
                SetRequest(kRequestNone);
            }
        } else if (requestState == kRequestEntering) {
            if (IsInPitBox()) {
                // Cleared before the state changes, because SelectCrew refuses to swap for a car
                // in the box with stopped set. A value left from the previous stop would hold on
                // to the old crew.
                stopped = 0;
                SetRequest(kRequestInBox);
                if (owner == gDynMan.viewed && links.setPersistentDisplay != nullptr) {
                    links.setPersistentDisplay(2);
                }
                BeginStop(t);
            }
        } else if (requestState == kRequestInBox) {
            // BeginStop is tried again on each update until the car stands and is ready; only then
            // does RunStop take over.
            if (stopped == 0) {
                BeginStop(t);
            } else {
                RunStop(t);
            }
        }
    }
    // The spurs to the boxes and garages belong to the pit lane: only the main track takes the car out.
    if (inPitLane != 0) {
        // A null waypoint changes nothing, so a car without one keeps its last known lane state.
        const Waypoint* w = car.GetCurrentWaypoint();
        if (w != nullptr && w->branchId != 0) {
            reachedPitLane = 1;
        } else if (w != nullptr && reachedPitLane != 0) {
            ExitPitLane();
        }
    }
    // Covers a request that leaves the box state before RunStop has handed the view back.
    if (pitCamera != 0 && requestState != kRequestInBox) {
        pitCamera = 0;
        if (links.endCinematicView != nullptr) {
            links.endCinematicView();
        }
    }
}

void VehiclePitState::BeginStop(float t) {
    Vehicle& car = owner->vehicle;
    stopped = SpeedSquared(car) <= kStandingSquared ? 1 : 0;
    // The car is held from the first try, even while it still rolls, which brings it to the
    // standstill the next try needs.
    car.HoldInPit(true);
    if (car.control == kControlAI) {
        car.ShiftGear(0);
        // For an AI car the link's answer replaces the speed test. For others an open pit menu
        // holds the stop back, so the choices are read only after it closes.
        if (links.serviceAtBox != nullptr) {
            stopped = links.serviceAtBox(*owner) ? 1 : 0;
        }
    } else if (links.onscreenMode != nullptr && links.onscreenMode() == 1) {
        stopped = 0;
    }
    if (stopped == 0) {
        return;
    }
    // Must be set before ComputeStopTime, which bases the crew, fuel and tyre times on it.
    stopStart = t;
    stopEnd = t + ComputeStopTime();
    if (currentCrew != nullptr) {
        float reference[3];
        EulerAngles pose;
        car.GetPose(reference, pose);
        // Placed around the car as it actually stands, which can be off the painted spot by the
        // box's tolerance.
        currentCrew->PlaceAt(reference, pose);
    }
    if (IsLocalPlayer(*owner) && pitCamera == 0 && gPlayerFile.noAIControl.value == 0) {
        pitCamera = 1;
        if (links.startCinematicView != nullptr) {
            links.startCinematicView(gAIDatabase.leftHandedPits != 0 ? 10 : 9);
        }
    }
}

// Call this once per stop: besides timing the work it serves the penalty, fits tyres, moves the
// wing and uses up a planned stop. The jobs run side by side, so the duration is the longest of
// them, not their sum.
float VehiclePitState::ComputeStopTime() {
    std::fill(std::begin(service), std::end(service), 0);
    Vehicle& car = owner->vehicle;
    const bool local = car.control == kControlLocal;
    const float now = static_cast<float>(gClock.sessionTime);
    float duration = 0.0f;
    if (StopGoWanted()) {
        // A stop/go serves the oldest penalty and nothing else.
        const int32_t value = owner->scoring.PostPenaltyServed();
        service[kServiceStopGo] = 1;
        duration = static_cast<float>(value);
        if (currentCrew != nullptr) {
            currentCrew->PlanStopGo(duration);
            currentCrew->SetStartTime(stopStart);
        }
    } else {
        PitStopPlan plan;
        float b = 0.0f;
        // The wait is half of what is missing from 25 s of notice. Asked 20 s ago it is 2.5 s,
        // asked 10 s ago it would be 7.5 s and is held at 4.5 s, and after 25 s it is 0. Other
        // cars do not wait.
        if (local) {
            // A late request keeps the crew waiting: up to 4.5 s.
            b = std::clamp((requestTime + 25.0f - now) * 0.5f, 0.0f, 4.5f);
            const int32_t count = std::min(plannedStopCount, kMaxPlannedStops);
            const int32_t next = NextPlannedStopLap();
            for (int n = 0; n < count && next >= 0; ++n) {
                if (plannedStops[n].lap != next) {
                    continue;
                }
                const int32_t driving = owner->scoring.laps + (owner->scoring.currentSector == 2 ? 1 : 0);
                // A stop well before the next planned lap drops that one and those after it; a
                // stop close to it uses it up and moves the later ones forward. With lap 20 next,
                // stopping at 15 drops the plan from there, while 18 laps done in sector 2 counts
                // as 19 and uses the stop up.
                if (driving < next - 1) {
                    plannedStopCount = n;
                } else {
                    std::copy(plannedStops + n + 1, plannedStops + count, plannedStops + n);
                    plannedStopCount = count - 1;
                }
                break;
            }
        }
        plan.delay = b;
        fuelInCar = car.fuel;
        fuelTarget = FuelTarget();
        // The hose needs 1 s before fuel flows and 0.5 s to come off. Going from 20 to 80 litres
        // takes 60 / 12 = 5 s; with a hose delay of 1 s and no wait, fuel flows from 2 s to 7 s
        // and the job takes 7.5 s. A lower target removes fuel only outside a race.
        if (fuelTarget > fuelInCar) {
            service[kServiceFuel] = 1;
            plan.refuel = 1;
            plan.hoseDelay = 2.0f * Uniform();
            plan.fillTime = (fuelTarget - fuelInCar) / kFuelRate;
            duration = std::max(duration, b + plan.hoseDelay + plan.fillTime + 1.5f);
            fuelStartTime = stopStart + b + plan.hoseDelay + 1.0f;
        } else if (gSession.SessionType() != kSessionRace) {
            car.SetFuel(fuelTarget);
            fuelInCar = fuelTarget;
        }
        const int32_t compound = TyreSetCompound(menu[kItemTyres].valueIndex);
        if (compound >= 0) {
            service[kServiceTyres] = 1;
            plan.tyres = 1;
            float latest = 0.0f;
            for (float& w : plan.wheelTimes) {
                const float u = Uniform();
                // The cube keeps typical delays short with now and then a slow wheel: 0.5 gives
                // 0.25 s and 0.9 gives about 1.46 s.
                w = 2.0f * u * u * u;
                latest = std::max(latest, w);
            }
            // The slowest wheel decides. The car comes off the jacks at tyreEnd, 1 s before the
            // tyre work's share of the stop is over. The new compound is fitted now, not when the
            // wheels are done.
            duration = std::max(duration, latest + b + 6.5f);
            car.SetTireCompound(compound, true);
            currentCompound = compound;
            tyreStart = stopStart;
            tyreEnd = stopStart + latest + b + 5.5f;
        }
        PitMenuItem& wing = menu[kItemWing];
        if (wing.count > 0 && wing.valueIndex != currentWing) {
            service[kServiceWing] = 1;
            duration = std::max(duration, b + 8.0f);
            plan.otherWork = std::max(plan.otherWork, 8.0f);
            // Remembering the new index makes the menu show no pending change and keeps the next
            // stop from charging 8 s again.
            currentWing = wing.valueIndex;
            car.ApplyPitSetting(GeneralSetting::RW, wing.valueIndex * wing.step + wing.minimum);
        }
        if (RepairWanted()) {
            service[kServiceDamage] = 1;
            PostBodyworkRepaired(owner->index, now);
            // A missing rear wing raises the repair from 8.5 s to 39 s, before the random part is
            // added.
            float r = b + (car.geometry.IsPartAttached(VehicleGeometry::kRearWing) ? 8.5f : 39.0f);
            r += Uniform();
            duration = std::max(duration, r);
            plan.otherWork = std::max(plan.otherWork, r - b);
        }
        if (currentCrew != nullptr) {
            currentCrew->PlanStop(plan);
            currentCrew->SetStartTime(stopStart);
            currentCrew->RefreshVisibility(true);
            if (links.refreshViewMode != nullptr) {
                links.refreshViewMode(*owner);
            }
        }
    }
    // A final stop ends at once, since stopEnd equals the start and the next RunStop releases the
    // car. The changes above have been made all the same.
    if (car.control == kControlAI && links.isFinalStop != nullptr && links.isFinalStop(*owner)) {
        return 0.0f;
    }
    return duration;
}

void VehiclePitState::RunStop(float t) {
    Vehicle& car = owner->vehicle;
    if (t < stopEnd) {
        // The view goes back to the player 2 s before the release.
        if (pitCamera != 0 && t > stopEnd - 2.0f) {
            pitCamera = 0;
            if (links.endCinematicView != nullptr) {
                links.endCinematicView();
            }
        }
        if (service[kServiceFuel] != 0 && t > fuelStartTime) {
            // Worked out from the level at the start and not added up tick by tick, so the update
            // rate does not matter. From 20 litres, 3 s of flow gives 56, and the target is the
            // cap.
            car.SetFuel(std::min(fuelTarget, fuelInCar + (t - fuelStartTime) * kFuelRate));
        }
        if (service[kServiceTyres] != 0) {
            float lifts[4] = {};
            if (t < tyreEnd) {
                // The front rises from 0.2 s and the rear from 1.4 s, each taking 0.6 s. From
                // tyreEnd the heights are all zero, so both ends drop together.
                const float front = t < tyreStart + 0.2f ? 0.0f : JackLift(t, tyreStart + 0.2f);
                const float rear = t < tyreStart + 1.4f ? 0.0f : JackLift(t, tyreStart + 1.4f);
                lifts[0] = lifts[1] = front;
                lifts[2] = lifts[3] = rear;
            }
            car.SetJackHeights(lifts);
        }
        return;
    }
    // Sets the exact target, since the last tick before the end may fall just short of it and a
    // stop cut to zero length has not filled at all.
    if (service[kServiceFuel] != 0) {
        car.SetFuel(fuelTarget);
    }
    // A car that had retired for lack of fuel is back in once there is some in the tank.
    if (owner->scoring.retirementReason == VehicleScoring::kRetiredFuel && car.fuel > 0.0f) {
        owner->scoring.retirementReason = 0;
    }
    // With the request done, SelectCrew keeps this crew in place until the car leaves the lane.
    SetRequest(kRequestInGarage);
    stopDuration = t - stopStart;
    if (owner == gDynMan.viewed && owner->scoring.status != VehicleScoring::kStatusFinished &&
        links.showBroadcastDisplay != nullptr) {
        links.showBroadcastDisplay(6);
    }
    if (car.control == kControlAI) {
        if (links.finishService != nullptr) {
            links.finishService(*owner);
        }
        if (links.onTrackEvent != nullptr) {
            links.onTrackEvent(*owner, 15, 0);
        }
    }
    // Lowered and released for every stop, including those with no tyre change.
    const float down[4] = {};
    car.SetJackHeights(down);
    car.HoldInPit(false);
    if (currentCrew != nullptr) {
        currentCrew->RefreshVisibility(false);
    }
    if (links.refreshViewMode != nullptr) {
        links.refreshViewMode(*owner);
    }
}

void VehiclePitState::GarageStep() {
    if (director == nullptr || owner == nullptr || !IsLocalPlayer(*owner)) {
        return;
    }
    Vehicle& car = owner->vehicle;
    // With the engine off the director does not wave, whatever the traffic.
    bool clear = car.engineSpeed > 0.0f;
    const Waypoint* w = car.GetCurrentWaypoint();
    if (clear && w != nullptr && w->next != nullptr) {
        float along[3] = {w->next->position[0] - w->position[0], w->next->position[1] - w->position[1],
                          w->next->position[2] - w->position[2]};
        // Scaled to length 1 so that the products below are metres and metres per second along the
        // lane. If both points coincide the vector stays zero and no car blocks the way.
        const float length = std::sqrt(Dot(along, along));
        for (int k = 0; k < 3 && length > 0.0f; ++k) {
            along[k] /= length;
        }
        for (const VehicleSlot& other : gDynMan.slots) {
            if (&other == owner || !other.IsOccupied() || other.vehicle.pit.inPitLane == 0) {
                continue;
            }
            const float gap[3] = {car.position[0] - other.vehicle.position[0],
                                  car.position[1] - other.vehicle.position[1],
                                  car.position[2] - other.vehicle.position[2]};
            const float ahead = Dot(gap, along);
            const float closing = Dot(other.vehicle.velocity, along);
            // Only a car behind or level and moving this way counts. At 10 m/s it blocks within 55
            // m: one 40 m back makes the director wait, one 60 m back does not.
            if (ahead >= 0.0f && closing > 0.0f && ahead < closing * kDirectorClearTime) {
                clear = false;
                break;
            }
        }
    }
    // Acts only when the state has to change, so a wave under way is not restarted. A hidden
    // figure is left hidden.
    if (clear && director->state == PitDirector::kStanding) {
        director->ShowWaving();
    } else if (!clear && director->state == PitDirector::kWaving) {
        director->Show();
    }
    directorState = director->state;
}
