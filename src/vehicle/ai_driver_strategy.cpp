// The computer driver's strategy: the plan of pit stops (or, outside the race, of runs out of the garage),
// the tyres for the weather, the fuel to carry, the checks at the finish line and every 4 s that send the
// car into the pit lane, the track events, and parking or retiring the car.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "physics/tire/tire_manager.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/ai_driver.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The value every planned stop's fuel starts from in PlanPitStops; a slot that no later step fills
// keeps it. Decide caps what it reads from the plan at the tank's capacity.
constexpr float kNoFuelPlanned = 9999.9f;
// Read by IsFinalStop outside the race. In the race the laps done and the session phase decide
// instead, whatever the flag says.
constexpr int32_t kFinalStopFlag = 8;

bool Race() {
    return gSession.sessionType == kSessionRace;
}

int32_t LapLimit() {
    return gSessionRules.lapLimit;
}

float FuelMultiplier() {
    return static_cast<float>(gPlayerFile.fuelConsumptionMultiplier[0].value);
}

// The compound code wanted at the box for wetness w (0 = the dry one).
int32_t BoxCompound(float w, int32_t dry) {
    // These limits have no overlap, but LapCheck changes tyres by the same limits with some slack,
    // so the set chosen here is not rejected at the next check. At w = 0.4 this gives 5, and
    // LapCheck keeps a 5 there.
    return w < 0.01f ? dry : w < 0.33f ? 4 : w < 0.66f ? 5 : 6;
}

// The car is put on its garage place as it stands, inside the drivers' tick: the slot's physics and
// graphics stay as they are (rebuilding them is the session's restart, not the driver's). With finishStop
// its pit state stands in the garage too; a stop under way keeps its own.
void ParkInGarage(AIDriver& ai, bool finishStop) {
    VehicleSlot& slot = *ai.owner;
    float position[3];
    EulerAngles angles;
    slot.GetGaragePosition(position, angles);
    slot.vehicle.StopMotion();
    slot.vehicle.SetPose(position, angles);
    if (finishStop) {
        slot.vehicle.pit.FinishStop();
    }
    ai.ClearLookahead();
    ai.mode = Race() ? AIDriver::kModeGarageRace : AIDriver::kModeGarage;
    // Written directly and not through SetBranch, so parking does not itself call setPitOccupant.
    ai.branch = 1;
    ai.brake = 1.0f;
    ai.throttle = 0.0f;
}

// A race without a strategy of its own that a tank of `capacity` litres cannot run: stops spread evenly over
// it, each stint within a tank less two laps of fuel.
void PlanFuelStops(AIDriver& ai, float capacity) {
    const float fuelPerLap = ai.fuelPerLap;
    AIPlannedStop(&plannedStops)[AIDriver::kPlannedStops] = ai.plannedStops;
    constexpr int32_t kPlannedStops = AIDriver::kPlannedStops;
    const int32_t limit = LapLimit();
    // Two laps of fuel are kept in hand: a stop may come a lap late when a box-mate is being served.
    const int32_t tankLaps = capacity > 0.0f ? static_cast<int32_t>(capacity / fuelPerLap) - 2 : 0;
    // No plan is made for a tank too small to be split into stints, for a limit so high that it
    // means no lap limit, or when one tank covers the race plus two laps. With 100 litres at 2.5 a
    // lap the tank holds 40 laps, so tankLaps is 38 and a race of 38 laps needs no stop.
    if (tankLaps < 2 || limit <= 0 || limit >= 100000 ||
        static_cast<float>(limit) + 2.0f <= capacity / fuelPerLap) {
        return;
    }
    // A rounded-up division gives the number of stints, and one fewer is the number of stops: 60
    // laps with tankLaps 38 is 97 / 38 = 2 stints, so one stop. The cap leaves a free slot after
    // the last stop, which the final flag below needs.
    const int32_t count = std::min((limit + tankLaps - 1) / tankLaps - 1, kPlannedStops - 1);
    if (count < 1) {
        return;
    }
    // The stints share the race evenly; each car moves its stops a lap either way at random, so that a
    // field with one plan does not queue at the boxes on one lap.
    const int32_t shift = static_cast<int32_t>(gRandomTable.Rand() % 3) - 1;
    int32_t previous = 0;
    for (int32_t k = 0; k < count; ++k) {
        // One shift serves the whole plan, so the middle stints keep their length. With 60 laps,
        // one stop and a shift of -1 the stop falls on lap 29.
        int32_t lap = (limit * (k + 1)) / (count + 1) + shift;
        // Keeps the laps rising and no stint before a stop longer than tankLaps. The last stint is
        // not clamped: 76 laps with tankLaps 38 and a shift of -1 leaves 39 laps after the stop,
        // which the two laps in hand cover.
        lap = std::clamp(lap, previous + 1, previous + tankLaps);
        plannedStops[k].lap = lap;
        plannedStops[k].flags = 0;
        previous = lap;
    }
    ai.stopCount = count;
    // Unused slots stand at the race's end, so the subtraction below gives the last stop the laps
    // to the finish and the slots after it zero.
    for (int32_t k = count; k < kPlannedStops; ++k) {
        plannedStops[k].lap = limit;
    }
    for (int32_t k = 0; k + 1 < kPlannedStops; ++k) {
        // A stop on lap 30 of 60 at 2.5 litres a lap gets 75 litres. ServiceAtBox works the amount
        // out again from the lap the car really stops on and writes it over this one.
        plannedStops[k].fuel = static_cast<float>(plannedStops[k + 1].lap - plannedStops[k].lap) * fuelPerLap;
    }
    plannedStops[count].flags = kFinalStopFlag;
}

} // namespace

// The first character gives the number of stops, and anything other than 1, 2 or 3 counts as 4.
// Laps that cannot be read keep what the caller put in the array, so it must be filled beforehand.
int32_t ReadStrategyLaps(const char* text, int32_t (&laps)[4]) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    const int32_t count = text[0] == '1' ? 1 : text[0] == '2' ? 2 : text[0] == '3' ? 3 : 4;
    // The laps start at the fourth character ("2: 20,41"): a shorter text has none.
    if (std::strlen(text) < 4) {
        return count;
    }
    const char* formats[] = {"%d", "%d,%d", "%d,%d,%d", "%d,%d,%d,%d"};
    // The format picks how many numbers are read; sscanf ignores the surplus pointers. "2: 20,41"
    // reads from "20,41" and gives 20 and 41.
    std::sscanf(text + 3, formats[count - 1], &laps[0], &laps[1], &laps[2], &laps[3]);
    return count;
}

// An event acts in two steps: the switch does what belongs to its kind at once, then the event is
// queued, handled by ProcessEvents and the queue emptied. Kind 4, for example, reports the pit
// occupant in the switch and gets its speed limit in ProcessEvents.
void AIDriver::OnTrackEvent(int32_t kind, int32_t value) {
    VehicleSlot* car = owner;
    switch (kind) {
    case 4:
        if (car != nullptr && links.setPitOccupant != nullptr) {
            links.setPitOccupant(*car, 1, 1);
        }
        break;
    case 5:
        holdLine = 0;
        if (car != nullptr && links.setPitOccupant != nullptr) {
            links.setPitOccupant(*car, 0, 0);
        }
        break;
    case 1:
        lapCheckTime = now + 2.0f;
        break;
    case 15:
        if (car != nullptr) {
            // In the race the car's own status decides whether it drives on; in other sessions it
            // is enough that the session is not over.
            const bool running = Race() ? car->scoring.status == VehicleScoring::kStatusRunning
                                        : gSession.racePhase != kPhaseOver;
            if (running) {
                StartDriving();
            } else {
                ParkInGarage(*this, true);
                car->vehicle.pit.SetRequest(VehiclePitState::kRequestNone);
            }
        }
        // These come after StartDriving or ParkInGarage, so both ways end on branch 1, under the
        // pit speed limit and holding the line.
        racing = 0;
        speedLimit = gSessionRules.pitSpeedLimit;
        SetBranch(1);
        holdLine = 1;
        break;
    default:
        break;
    }
    // A kind already queued is not added twice, though its step in the switch above has run by
    // then.
    if (HasEvent(kind)) {
        return;
    }
    if (eventCount >= kEventCapacity) {
        return;
    }
    events[eventCount].kind = kind;
    events[eventCount].value = value;
    ++eventCount;
    lastEvent = eventCount - 1;
    ProcessEvents();
    eventCount = 0;
    lastEvent = -1;
    // Tested after ProcessEvents, so nothing done there can set a retired car driving again.
    if (kind == 0 && car != nullptr && car->scoring.status == VehicleScoring::kStatusRetired) {
        driving = 0;
    }
}

bool AIDriver::HasEvent(int32_t kind) const {
    for (int i = 0; i < eventCount; ++i) {
        if (events[i].kind == kind) {
            return true;
        }
    }
    return false;
}

// The blocks run in a fixed order and a later one overrides an earlier one, whatever order the
// events came in. The first and last depend on the session phase and not on a kind, so any event
// that gets here sets them off.
void AIDriver::ProcessEvents() {
    const bool race = Race();
    if (race && gSession.racePhase == kPhaseFormationLap) {
        StartDriving();
        // Must follow StartDriving: the formation lap is driven without racing.
        racing = 0;
        SetTargetBranchToGrid();
    }
    if (!race && HasEvent(0)) {
        racing = 0;
        speedLimit = gSessionRules.pitSpeedLimit;
        mode = kModeGarage;
        SetBranch(1);
    }
    if (HasEvent(5)) {
        speedLimit = kNoCap;
        racing = 1;
    }
    if (HasEvent(4)) {
        approachingStop = 1;
        speedLimit = gSessionRules.pitSpeedLimit;
    }
    if (HasEvent(14)) {
        racing = 0;
        approachingStop = 1;
    }
    if (race && gSession.racePhase == kPhaseStartLights) {
        SetBranch(0);
        speedLimit = kNoCap;
        racing = 1;
    }
}

void AIDriver::SetTargetBranch(int32_t b) {
    if (b == 0 || b == 1) {
        targetBranch = b;
    }
}

void AIDriver::SetBranch(int32_t b) {
    if (b != 0 && b != 1) {
        return;
    }
    branch = b;
    // Only the change to branch 1 is reported here; the pit occupant is cleared by event 5 in
    // OnTrackEvent.
    if (b == 1 && owner != nullptr && links.setPitOccupant != nullptr) {
        links.setPitOccupant(*owner, 1, 1);
    }
}

void AIDriver::SetSpeedLimit(float v) {
    // Exactly 18.0 stands for "the pit limit" and is replaced by the session's own; any other
    // speed is taken as it is.
    speedLimit = v == 18.0f ? gSessionRules.pitSpeedLimit : v;
}

void AIDriver::SetTargetBranchToGrid() {
    if (owner != nullptr) {
        SetTargetBranch(owner->index + gAIDatabase.firstGridBranch);
    }
}

// The order matters: the fuel per lap comes first because every plan is measured in it, then the
// stops for the session type, and last the starting fuel, which depends on the first stop. Only a
// car under AI control has its tank and tyres changed.
void AIDriver::PlanPitStops() {
    Vehicle* car = owner != nullptr ? &owner->vehicle : nullptr;
    // The compound on the car at this moment is taken as its dry one, so it has to be read before
    // SetTireCompound at the end.
    dryCompound = car != nullptr ? ParseTyreCompound(car->GetTireCompoundName()) : 0;
    const int32_t limit = LapLimit();
    for (AIPlannedStop& s : plannedStops) {
        s = AIPlannedStop();
        s.lap = limit;
        s.fuel = kNoFuelPlanned;
    }
    const float lapsPerLitre = car != nullptr ? car->pit.lapsPerLitre : 0.0f;
    // The car's laps per litre already count the track's fuel use (the car file is read with it).
    const float use = lapsPerLitre > 0.0f ? 1.0f / lapsPerLitre : 0.0f;
    // At least one litre a lap, which also keeps the divisions in PlanFuelStops away from zero.
    // 0.4 laps per litre gives 2.5 litres; a multiplier of 3 then raises it to 3.6, while a
    // multiplier of 1 gives 1.2 and changes nothing.
    fuelPerLap = std::max(1.0f, use);
    const float multiplier = FuelMultiplier();
    if (multiplier * 1.2f > fuelPerLap) {
        fuelPerLap = std::max(multiplier * 1.2f, 1.0f);
    }
    nextStop = 0;
    startFuel = 9999.0f;
    const int32_t type = gSession.sessionType;
    // In float: a lap limit of "no limit" (INT32_MAX) plus two laps must not overflow.
    const auto fuelFor = [this](float laps) { return laps * fuelPerLap; };
    if (type == kSessionRace) {
        const NameTreeNode* race = SeasonRaces::Find(nullptr);
        const NameTreeNode* strategies = race != nullptr ? race->FindChild("PitStopStrategies") : nullptr;
        const NameTreeNode* mine =
            strategies != nullptr && owner != nullptr ? strategies->FindChild(owner->driverName) : nullptr;
        if (mine != nullptr) {
            int32_t laps[4] = {limit, limit, limit, limit};
            stopCount = ReadStrategyLaps(mine->GetValue(), laps);
            for (int i = 0; i < stopCount; ++i) {
                // The listed laps are for normal fuel use, so lap 20 becomes lap 10 at a
                // multiplier of 2. A multiplier of 0 gives lap 0 instead of a division by zero.
                const float scaled = multiplier != 0.0f ? static_cast<float>(laps[i]) / multiplier : 0.0f;
                plannedStops[i].lap = static_cast<int32_t>(scaled);
            }
            for (int i = 0; i < stopCount; ++i) {
                // A stop in the last five laps is dropped together with all that follow it. In a
                // race of 60 laps a stop on lap 55 stays and one on lap 56 goes.
                if (plannedStops[i].lap > limit - 5) {
                    stopCount = i;
                    for (int k = i; k < kPlannedStops; ++k) {
                        plannedStops[k].lap = limit;
                    }
                    break;
                }
            }
            // Done after the cut, so the last stop that remains is fuelled to the race's end:
            // stops on 20 and 41 of 60 laps get 21 and 19 laps.
            for (int i = 0; i + 1 < kPlannedStops; ++i) {
                plannedStops[i].fuel = fuelFor(static_cast<float>(plannedStops[i + 1].lap) -
                                               static_cast<float>(plannedStops[i].lap));
            }
            // With neither fuel use nor tyre wear there is nothing to stop for, so the listed plan
            // is dropped.
            if (multiplier == 0.0f && gPlayerFile.tireWearMultiplier[0].value == 0) {
                stopCount = 0;
                plannedStops[0].lap = limit;
            }
            plannedStops[std::min(stopCount, kPlannedStops - 1)].flags = kFinalStopFlag;
        } else if (multiplier == 0.0f && gPlayerFile.tireWearMultiplier[0].value == 0) {
            plannedStops[0].flags = kFinalStopFlag;
        } else {
            // No stop of an earlier session's plan (its runs out of the garage) carries into the race.
            stopCount = 0;
            // Holds if PlanFuelStops returns without a plan; if it does plan stops, it clears this
            // flag and sets it on the slot after the last one.
            plannedStops[0].flags = kFinalStopFlag;
            if (car != nullptr) {
                PlanFuelStops(*this, car->fuelCapacity);
            }
        }
    } else if (type == kSessionTestDay || type == kSessionPractice1 || type == kSessionPractice2 ||
               type == kSessionWarmup) {
        // Three or four runs of 3 to 7 laps each, stored as running totals: runs of 7, 3 and 5
        // laps end on laps 7, 10 and 15.
        stopCount = gRandomTable.Rand() % 2 == 0 ? 3 : 4;
        int32_t end = 0;
        for (int k = 0; k < stopCount; ++k) {
            end += static_cast<int32_t>(gRandomTable.Rand() % 5) + 3;
            plannedStops[k].lap = end;
            plannedStops[k].flags = kFinalStopFlag;
        }
        for (int k = 0; k < stopCount; ++k) {
            const int32_t next = k + 1 < kPlannedStops ? plannedStops[k + 1].lap : plannedStops[k].lap;
            // Fuel for the run that starts after this stop, plus two laps: from lap 7 to lap 10
            // that is 5 laps. A stop in the last slot has no next lap to measure to and gets the
            // two laps alone.
            plannedStops[k].fuel = fuelFor(static_cast<float>(next - plannedStops[k].lap) + 2.0f);
        }
    } else {
        stopCount = gRandomTable.Rand() % 21 == 0 ? 3 : 4;
        // Both counts end on lap 11: four stops fall on laps 2, 5, 8 and 11, three on 3, 7 and 11.
        const int32_t x = 12 / stopCount;
        for (int k = 0; k < stopCount; ++k) {
            plannedStops[k].lap = (k + 1) * x - 1;
            plannedStops[k].flags = kFinalStopFlag;
        }
        for (int k = 0; k < stopCount; ++k) {
            const int32_t next = k + 1 < kPlannedStops ? plannedStops[k + 1].lap : plannedStops[k].lap;
            plannedStops[k].fuel = fuelFor(static_cast<float>(next - plannedStops[k].lap) + 2.0f);
        }
    }
    // A first stop on lap 0 would be due before the car had done a lap; from lap 1 the starting
    // fuel covers at least three laps.
    plannedStops[0].lap = std::max(plannedStops[0].lap, 1);
    startFuel = fuelFor(static_cast<float>(plannedStops[0].lap) + 2.0f);
    if (multiplier == 0.0f) {
        // One litre is enough when none is used, but it may not be zero: Decide treats an empty
        // tank as a stranded car.
        startFuel = 1.0f;
    }
    if (car != nullptr && car->fuelCapacity > 0.0f) {
        startFuel = std::min(startFuel, car->fuelCapacity);
    }
    if (car != nullptr && car->control == kControlAI) {
        car->SetFuel(startFuel);
        if (car->tireBrand != nullptr) {
            car->SetTireCompound(ChooseCompound(), true);
        }
    }
}

// Returns the set's index in the brand's list, not its compound code. It is 0 when there is no
// brand or no match, and the last of several matches wins.
int32_t AIDriver::ChooseCompound() {
    const float w = gWeather.wetnessOnPath;
    const auto either = [](int32_t a, int32_t b) { return gRandomTable.Rand() % 2 == 0 ? a : b; };
    // In the narrow bands between two compounds a random draw decides, so cars in the same weather
    // can start on different sets. At w = 0.17 it is the dry set or 4, and LapCheck accepts both.
    const int32_t wanted = w < 0.15f   ? dryCompound
                           : w < 0.2f  ? either(dryCompound, 4)
                           : w < 0.5f  ? 4
                           : w < 0.55f ? either(4, 5)
                           : w < 0.8f  ? 5
                           : w < 0.85f ? either(5, 6)
                                       : 6;
    const int32_t code = AvailableCompound(wanted);
    const TireBrand* brand = owner != nullptr ? owner->vehicle.tireBrand : nullptr;
    int32_t found = 0;
    for (int i = 0; brand != nullptr && i < brand->CompoundCount(); ++i) {
        const TireCompound* c = brand->GetCompound(i);
        if (c != nullptr && ParseTyreCompound(c->name.Text()) == code) {
            found = i;
        }
    }
    return found;
}

int32_t AIDriver::AvailableCompound(int32_t wanted) const {
    constexpr int32_t kFirstWet = 4;
    if (wanted < kFirstWet) {
        return dryCompound;
    }
    const TireBrand* brand = owner != nullptr ? owner->vehicle.tireBrand : nullptr;
    int32_t best = dryCompound;
    for (int i = 0; brand != nullptr && i < brand->CompoundCount(); ++i) {
        const TireCompound* c = brand->GetCompound(i);
        const int32_t code = c != nullptr ? ParseTyreCompound(c->name.Text()) : 0;
        // The first wet set found replaces the dry one however far it is from the wanted code;
        // after that only a strictly nearer one does. Wanted 6 with 4 and 5 in the list takes 4,
        // then 5. A brand with no wet set leaves the dry compound.
        if (code >= kFirstWet && (best < kFirstWet || std::abs(code - wanted) < std::abs(best - wanted))) {
            best = code;
        }
    }
    return best;
}

// Pace and rain factor are refreshed first, even for a car already heading for the pit. After that
// the planned stop, the tyres for the weather and the wear are tried in turn, and the first that
// applies ends the check.
void AIDriver::LapCheck() {
    if (owner == nullptr || owner->vehicle.control != kControlAI) {
        return;
    }
    const VehicleScoring& scoring = owner->scoring;
    if (!Race()) {
        // Outside the race the pace grows with the laps done, by at most 10 * 0.003 = 0.03 a
        // check, up to the base pace plus its bonus.
        pace = std::min(basePace + paceBonus, pace + static_cast<float>(std::min(scoring.laps, 10)) * 0.003f);
    }
    const float w = gWeather.wetnessOnPath;
    rainFactor = std::max(1.0f - w * rainSensitivity, 0.5f);
    if (targetBranch == 1) {
        return;
    }
    if (nextStop < kPlannedStops && plannedStops[nextStop].lap <= scoring.laps) {
        RequestPitStop();
        return;
    }
    const int32_t c = ParseTyreCompound(owner->vehicle.GetTireCompoundName());
    int32_t wanted = c;
    if (w < 0.01f) {
        wanted = dryCompound;
    } else if (w < 0.33f) {
        // The limits overlap so that a small change in wetness does not call the car in again. At
        // w = 0.25 a car on 5 stays on 5; at w = 0.15 it changes to 4, while a car on the dry set
        // stays out until 0.2.
        if (!(c == 5 && w > 0.2f)) {
            wanted = (c == dryCompound && w < 0.2f) ? dryCompound : 4;
        }
    } else if (w < 0.66f) {
        // The same slack in this band: 4 is kept below 0.55 and 6 above 0.6.
        const bool keep = (c == 4 && w < 0.55f) || (c == 6 && w > 0.6f);
        wanted = keep ? c : 5;
    } else {
        wanted = (c == 5 && w < 0.9f) ? c : 6;
    }
    // A set the car's brand does not make is never asked for: the stop would change nothing, lap after lap.
    wanted = AvailableCompound(wanted);
    if (wanted != 0 && wanted != c) {
        RequestPitStop();
        return;
    }
    float wear = 0.0f;
    for (const auto& wheel : owner->vehicle.wheels) {
        wear += wheel.wear;
    }
    // The mean over the wheels, where a lower figure means a more worn tyre: 0.95, 0.9, 0.85 and
    // 0.86 give 0.89 and call the car in.
    if (wear * 0.25f < 0.9f) {
        RequestPitStop();
    }
}

// Later steps override earlier ones: the flag sets throttle and pace, then a finished car, a
// stranded one and a damaged one replace what they need to. Requests for a stop come last, once
// the car's state is settled.
void AIDriver::Decide() {
    if (owner == nullptr || owner->vehicle.control != kControlAI) {
        return;
    }
    Vehicle& car = owner->vehicle;
    VehicleScoring& scoring = owner->scoring;
    const bool race = Race();
    const float strength = GetAIStrengthFactor();
    racing = 1;
    const int flag = links.flagAtDistance != nullptr ? links.flagAtDistance(lapDistance) : 0;
    if (flag == 2) {
        racing = 0;
        throttleCap = strength * 0.75f;
    } else if (flag == 0 || flag == 1) {
        throttleCap = strength;
        if (race) {
            const float most = basePace + paceBonus;
            if (trafficCounter == 0.0f) {
                // With no traffic counted the pace falls back to its base. This also lifts a pace
                // that the rival step below has pushed under the base.
                pace = std::max(pace - 0.01f, basePace);
            } else {
                pace = std::min(most, pace + 0.01f);
            }
            if (rivalAbility != 0.0f) {
                // A percentage compared with a draw from 0 to 99: raceFactorB 0.75 against a rival
                // of 0.5 gives 50, so 51 draws in 100 raise the pace. The stronger the rival, the
                // more often it drops.
                const float chance = (raceFactorB - rivalAbility * 0.5f) * 100.0f;
                if (static_cast<float>(gRandomTable.Rand() % 100) <= chance) {
                    pace = std::min(most, pace + 0.01f);
                } else {
                    pace = std::max(basePace * 0.5f, pace - 0.01f);
                }
            }
        }
    }
    // Both are used up by each decision, so the next one sees only what has been gathered since.
    trafficCounter = 0.0f;
    rivalAbility = 0.0f;
    if (scoring.status == VehicleScoring::kStatusFinished) {
        racing = 0;
        throttleCap = strength * 0.75f;
    }
    if (car.damageState == Vehicle::kDamageWheelLost || car.fuel <= 0.0f) {
        const int32_t sector = scoring.currentSector;
        // A car in trouble near the end of its last race lap is left to roll home as long as it
        // still does 5 or more.
        const bool lastLapHome =
            race && scoring.laps == LapLimit() - 1 && (sector == 2 || sector == -1) && speed >= 5.0f;
        if (!lastLapHome) {
            garageWaitTime = now + 120.0f;
            if (look[0] != nullptr) {
                const Waypoint& w = *look[0];
                // Chooses the edge to pull over to. With equal widths it is the one on the car's
                // own side: lateral -2 and widths of 5 compare 3 with 7 and give -5.
                preferredLateral =
                    lateral + w.widths[3] >= w.widths[2] - lateral ? w.widths[3] : -w.widths[2];
            }
            passing = 0;
            if (race) {
                car.StopEngine();
            }
            if (speed < 1.0f) {
                if (race) {
                    driving = 0;
                } else {
                    ServiceAtBox();
                    // ServiceAtBox has just written this slot's fuel, and FinishService may move
                    // nextStop on, so the amount must be read between the two. At least one litre
                    // is asked for, as an empty tank would bring the car straight back here.
                    const int32_t i = std::min(nextStop, kPlannedStops - 1);
                    car.SetFuel(std::min(std::max(plannedStops[i].fuel, 1.0f), car.fuelCapacity));
                    FinishService();
                    racing = 0;
                    speedLimit = gSessionRules.pitSpeedLimit;
                    branch = 1;
                    holdLine = 1;
                    for (float& v : car.velocity) {
                        v = 0.0f;
                    }
                    mode = kModeGarage;
                    brake = 1.0f;
                    throttle = 0.0f;
                    ClearLookahead();
                    garageWaitTime = now + 180.0f;
                }
            }
        }
    } else if (car.damageState == Vehicle::kDamageBodywork) {
        if (race && LapLimit() - scoring.laps > 2) {
            RequestPitStop();
        }
        // Replaces whatever pace was worked out above, in every session and at each decision while
        // the damage lasts.
        pace = basePace * 0.85f;
    }
    if (race && teamMate != nullptr && FuelLaps() < 2) {
        const int32_t theirs = teamMate->ai.FuelLaps();
        // If both cars are about to run dry and neither can reach the finish, this one asks at
        // once, because RequestPitStop refuses a car while its box-mate's stop is under way.
        if ((theirs == 1 || theirs == 2) && !EnoughFuel() && !teamMate->ai.EnoughFuel()) {
            RequestPitStop();
        }
    }
    // A planned stop asked for while the box-mate's stop ran was refused: it is asked for again until the
    // box is free.
    if (race && targetBranch != 1 && nextStop < std::min(stopCount, kPlannedStops) &&
        plannedStops[nextStop].lap <= scoring.laps && scoring.status == VehicleScoring::kStatusRunning) {
        RequestPitStop();
    }
    CheckFuel();
    eventCount = 0;
}

// In the race a stop is refused once only the last lap remains (from 59 laps done out of 60) or
// while the box-mate has a request open. A refusal leaves targetBranch alone, so later checks can
// ask again.
void AIDriver::RequestPitStop() {
    if (owner == nullptr) {
        return;
    }
    VehiclePitState& pit = owner->vehicle.pit;
    if (Race()) {
        if (owner->scoring.laps >= LapLimit() - 1) {
            return;
        }
        const int32_t mate = pit.TeamMateRequestState();
        if (mate != VehiclePitState::kRequestNone && mate != VehiclePitState::kRequestInGarage &&
            owner->scoring.status != VehicleScoring::kStatusFinished) {
            return;
        }
    }
    pit.RequestIfIdle();
    targetBranch = 1;
}

void AIDriver::CheckFuel() {
    // FuelLaps reaches 0 below 0.7 laps of fuel. Only a car on branch 0 in the racing phase asks,
    // so one already in the pit lane does not.
    if (FuelLaps() <= 0 && branch == 0 && gSession.racePhase == kPhaseRacing) {
        RequestPitStop();
    }
}

// Sets up the service, and FinishService must follow it to move the plan on. Fuel is measured from
// the laps really done, not from the planned lap.
bool AIDriver::ServiceAtBox() {
    if (owner == nullptr) {
        return false;
    }
    Vehicle& car = owner->vehicle;
    VehicleScoring& scoring = owner->scoring;
    const bool race = Race();
    const int32_t i = std::clamp(nextStop, 0, kPlannedStops - 1);
    holdLine = 1;
    lastStint = 0;
    float f = 0.0f;
    if (stopCount < i + 1) {
        if (race) {
            if (gSession.racePhase != kPhaseOver) {
                // No planned stop is left, so FinishService will not advance nextStop.
                lastStint = 1;
            }
            f = static_cast<float>(LapLimit() - scoring.laps) + 1.5f;
        } else {
            f = static_cast<float>(plannedStops[i].lap - scoring.laps);
        }
    } else if (i + 1 < kPlannedStops) {
        // Up to the next planned stop with a lap and a half in hand: served after 21 laps with the
        // next stop on 41, it takes 21.5 laps of fuel.
        f = static_cast<float>(plannedStops[i + 1].lap - scoring.laps) + 1.5f;
    } else {
        f = static_cast<float>(LapLimit() - scoring.laps) + 1.5f;
    }
    // Outside the race every service ends in the garage; in the race only one made after its end
    // does, and that also retires the car.
    if (IsFinalStop() || !race) {
        ParkInGarage(*this, false);
        garageWaitTime = now + 180.0f;
        if (race) {
            parked = 1;
            driving = 0;
            scoring.PostRetirement(true);
        }
    }
    // The minimum of three laps also covers a planned lap that has already passed, where f is zero
    // or negative.
    float fuel = std::max(f, 3.0f) * fuelPerLap;
    if (car.fuelCapacity > 0.0f) {
        fuel = std::min(fuel, car.fuelCapacity);
    }
    plannedStops[i].fuel = fuel;
    car.pit.SetFuelAmount(fuel);
    if (car.damageState == Vehicle::kDamageBodywork) {
        car.pit.SetDamageRepair(true);
    }
    const int32_t wanted = AvailableCompound(BoxCompound(gWeather.wetnessOnPath, dryCompound));
    VehiclePitState& pit = car.pit;
    constexpr int item = VehiclePitState::kItemTyres;
    const auto codeNow = [&pit] { return pit.TyreCompoundOf(pit.menu[item].valueIndex); };
    // Step the menu towards the set whose compound is wanted: the nearer way round, 8 steps at most.
    int target = -1;
    // Menu values count from 1. If none has the wanted compound, target stays at -1 and the menu
    // is left as it is.
    for (int n = 1; n <= pit.menu[item].count; ++n) {
        if (pit.TyreCompoundOf(n) == wanted) {
            target = n;
        }
    }
    for (int step = 0; target >= 0 && step < 8 && codeNow() != wanted; ++step) {
        if (pit.menu[item].valueIndex < target) {
            pit.NextMenuValue(item);
        } else {
            pit.PrevMenuValue(item);
        }
    }
    return true;
}

void AIDriver::FinishService() {
    if (owner == nullptr) {
        return;
    }
    owner->scoring.MarkLap();
    // An extra stop made after the last planned one does not use up a slot.
    if (lastStint == 0) {
        ++nextStop;
    }
    if (Race()) {
        garageWaitTime = 0.0f;
    }
    stuckCheckTime = now + 4.0f;
}

// Stops the car where it stands: unlike the final service, it neither moves it to the garage nor
// posts a retirement.
void AIDriver::Retire() {
    if (owner == nullptr) {
        return;
    }
    owner->vehicle.pit.SetRequest(VehiclePitState::kRequestNone);
    owner->vehicle.StopEngine();
    parked = 1;
    driving = 0;
}

bool AIDriver::IsFinalStop() const {
    if (owner == nullptr) {
        return false;
    }
    if (!Race()) {
        const int32_t i = std::clamp(nextStop, 0, kPlannedStops - 1);
        return (plannedStops[i].flags & kFinalStopFlag) != 0;
    }
    // The car has no wing to test: it is parked only once the race is run.
    return !(owner->scoring.laps < LapLimit() && gSession.racePhase != kPhaseOver);
}

// Holds back a fifth of a lap and rounds to the nearest: 10 litres at 0.4 laps per litre is 3.8,
// so 4 laps. It is 100 when no fuel is used, which keeps the low-fuel tests quiet.
int32_t AIDriver::FuelLaps() const {
    if (FuelMultiplier() == 0.0f || owner == nullptr) {
        return 100;
    }
    const double laps = owner->vehicle.fuel * owner->vehicle.pit.lapsPerLitre - 0.2;
    return static_cast<int32_t>(std::lround(laps));
}

bool AIDriver::EnoughFuel() const {
    if (FuelMultiplier() == 0.0f || owner == nullptr) {
        return true;
    }
    // Each sector counts as a third of a lap: after 57 of 60 laps, in sector 1, 2.67 laps remain
    // and the tank must hold more than about 3.02.
    const float togo = static_cast<float>(LapLimit() - owner->scoring.laps) -
                       static_cast<float>(owner->scoring.currentSector) * (1.0f / 3.0f);
    return togo < static_cast<float>(owner->vehicle.fuel * owner->vehicle.pit.lapsPerLitre) - 0.35f;
}

int32_t AIDriver::GetLastStopLap() const {
    // With no stops this is the first slot's lap, which a race plan without stops leaves at the
    // lap limit.
    return plannedStops[std::clamp(stopCount - 1, 0, kPlannedStops - 1)].lap;
}

int32_t AIDriver::GetFailureAtLap(int32_t lap) const {
    for (const AIFailureEvent& f : failures) {
        // A negative lap marks an entry that does not apply, so it cannot match even a negative
        // argument. The first match wins.
        if (f.lap >= 0 && f.lap == lap) {
            return f.kind;
        }
    }
    return -1;
}

float AIDriver::PitLaneDistanceTo(const Waypoint* w) const {
    if (w == nullptr) {
        return 0.0f;
    }
    if (look[0] == nullptr) {
        return -1.0f;
    }
    // Signed: negative when the waypoint lies before the car's current one along the pit lane.
    return w->pitLaneDistance - look[0]->pitLaneDistance;
}
