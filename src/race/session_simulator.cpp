/*
 * Runs a session in 45 s steps of session time instead of driving it. The first Advance calls
 * Start, which finds a base lap, takes each running car to its next line crossing and lines up the
 * cars' time balances. Each Advance then adds a step to the balances and turns a balance larger
 * than the drawn lap into a lap or a retirement. Once the time, the laps or the running cars are
 * used up, Finish completes the laps under way. The arrays nextLap and spent are indexed by slot
 * number, and -1 in nextLap means that no lap is drawn.
 */
#include "race/session_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/name_tree.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

SessionSimulatorLinks SessionSimulator::links;

namespace {

// The step Start sets (s of session time).
constexpr float kStep = 45.0f;

bool Simulated(const VehicleSlot& car) {
    return car.vehicle.control != kControlNone && car.vehicle.control != kControlLocal;
}

// Narrower than Simulated: a remote car is simulated too, but its laps do not count towards the
// base lap.
bool ComputerDriven(const VehicleSlot& car) {
    return car.vehicle.control == kControlAI;
}

float Factor(const VehicleSlot& car, int32_t session) {
    return session == kSessionRace ? car.ai.raceFactor : car.ai.qualifyingFactor;
}

float Uniform() {
    return static_cast<float>(gRandomTable.Rand()) / 32767.0f;
}

} // namespace

SessionSimulator::SessionSimulator() {
    std::fill(std::begin(nextLap), std::end(nextLap), -1.0f);
    std::fill(std::begin(spent), std::end(spent), 0.0f);
}

// Relies on targetLaps and sessionType, which Advance refreshes before it or Start asks.
bool SessionSimulator::Runs(const VehicleSlot& car) const {
    const VehicleScoring& s = car.scoring;
    if (!Simulated(car) || s.laps >= targetLaps) {
        return false;
    }
    // Outside the race a car goes on until its laps pass its last stop lap: with a last stop on
    // lap 12 it still runs at 12 laps and no longer at 13.
    if (sessionType != kSessionRace && car.ai.GetLastStopLap() < s.laps) {
        return false;
    }
    return s.status == VehicleScoring::kStatusRunning;
}

bool SessionSimulator::Advance(bool& abort, float length) {
    abort = false;
    targetLaps = gSessionRules.lapLimit;
    sessionType = gSession.sessionType;
    // A new simulator has sessionLength 0 until Start sets it, so its first call cannot be over in
    // time.
    over = sessionLength > 0.0f && elapsed >= sessionLength ? 1 : 0;
    // Looked up once, before any car moves: when a car had already finished the race, each car
    // that completes a lap in this call finishes at that line.
    bool finishNow = false;
    if (over == 0 && sessionType == kSessionRace) {
        for (int i = 0; i < gDynMan.vehicleCount; ++i) {
            finishNow = finishNow || gDynMan.slotList[i]->scoring.status == VehicleScoring::kStatusFinished;
        }
    }
    if (baseComputed == 0) {
        Start(length, finishNow);
    }
    elapsed += step;
    bool running = false;
    if (over == 0) {
        for (int i = 0; i < gDynMan.vehicleCount; ++i) {
            VehicleSlot& car = *gDynMan.slotList[i];
            const int n = car.index;
            if (n < 0 || n >= kSlotCount) {
                continue;
            }
            // The step is credited before Runs is asked, so the balances of cars that do not run
            // grow as well, without effect.
            spent[n] += step;
            if (!Runs(car)) {
                continue;
            }
            running = true;
            // A drawn lap stays until it is used up, over several steps if need be; drawing again
            // each step would change a lap half done.
            if (nextLap[n] == -1.0f) {
                nextLap[n] = DrawLapTime(car, baseLap);
            }
            // With a lap of 80 s the balance is 45 after one step and 90 after two: the second
            // step completes the lap.
            if (nextLap[n] >= spent[n]) {
                continue;
            }
            const int failure = RollFailure(car, 1.0f);
            if (failure != kNoFailure) {
                int8_t reason = VehicleScoring::kRetiredAccident;
                if (failure == kMechanical) {
                    // The results name every retirement: a breakdown of no part of its own is the engine's,
                    // as for a car taken away.
                    const float u = Uniform();
                    // The bounds are cumulative: 0.5 lies between 0.45 and 0.6 and gives reason 3,
                    // while 0.96 and above gives the engine.
                    reason = u < 0.3f    ? 1
                             : u < 0.45f ? 2
                             : u < 0.6f  ? 3
                             : u < 0.75f ? 4
                             : u < 0.89f ? 5
                             : u < 0.91f ? 7
                             : u < 0.93f ? 8
                             : u < 0.96f ? 9
                                         : VehicleScoring::kRetiredEngine;
                }
                RetireCar(car, reason);
            } else {
                VehicleScoring& s = car.scoring;
                ++s.laps;
                ReachLine(s);
                // The time since the car crossed the line. With 90 s spent on a lap of 80 s at
                // elapsed 400, the crossing was 10 s ago, at 390, and the next lap starts there.
                const float o = spent[n] - nextLap[n];
                s.lapStart = std::max(elapsed - o, 0.0f);
                if (s.best[0] <= 0.0f || nextLap[n] < s.best[0]) {
                    s.best[0] = nextLap[n];
                }
                s.finishTime = elapsed - gSessionRules.phaseStart - o;
                // Must follow the new lap count, lap start and best lap, which the comparison in
                // ReorderCar reads.
                ReorderCar(car);
                if (s.laps >= targetLaps || finishNow) {
                    FinishCar(car);
                    // The first finisher ends the race. The cars after it in the list still get
                    // their step, then Finish closes the laps of the others.
                    if (sessionType == kSessionRace) {
                        over = 1;
                    }
                }
                // The remainder belongs to the next lap; setting the balance to 0 would lose up to
                // a step of time per lap.
                spent[n] -= nextLap[n];
            }
            // Asks for a new draw in the next step. For a car that has just retired or finished it
            // also tells Finish that no lap is under way.
            nextLap[n] = -1.0f;
        }
    }
    gClock.sessionTime += step;
    if (over != 0 || !running) {
        Finish();
        // The clock goes to the session's nominal end, however many steps were needed.
        gClock.sessionTime = static_cast<double>(gSessionRules.phaseStart) + static_cast<double>(length);
        return false;
    }
    return true;
}

void SessionSimulator::Start(float length, bool finishNow) {
    if (links.suspendRecording != nullptr) {
        links.suspendRecording();
    }
    elapsed = static_cast<float>(gClock.sessionTime);
    sessionLength = length;
    // The setting is scaled by 120: 120 gives 1.0 and 60 gives 0.5.
    const float strength = static_cast<float>(gPlayerFile.aiDriverStrength.value) / 120.0f;
    // Has to come before the wetness is set, because it decides referenceBase.
    baseLap = ComputeBaseLapTime(sessionType, gPlayerFile.sceneDescription.value.Text(), strength);
    baseComputed = 1;
    wetness = referenceBase != 0 ? std::clamp(gWeather.wetnessOnPath, 0.0f, 1.0f) : 0.0f;
    const int32_t rate = gPlayerFile.failureRate[0].value;
    if (rate == 1 && sessionType == kSessionRace) {
        // A shortened race lowers the breakdown chance in proportion: 60 database laps run as 15
        // give a lapsScale of 4 and a multiplier of 0.25. A scale of 0 turns breakdowns off rather
        // than dividing by it.
        failureMultiplier = gSessionRules.lapsScale != 0.0f ? 1.0f / gSessionRules.lapsScale : 0.0f;
        mechanicalFailures = failureMultiplier != 0.0f ? 1 : 0;
    } else if (rate == 1 || rate == 2) {
        failureMultiplier = 1.0f;
        mechanicalFailures = 1;
    } else {
        failureMultiplier = 0.0f;
        mechanicalFailures = 0;
    }
    // Without failures ("Failure Rate" 0) no car retires: no accidents either.
    accidents = rate != 0 ? 1 : 0;
    step = kStep;
    std::fill(std::begin(nextLap), std::end(nextLap), -1.0f);
    std::fill(std::begin(spent), std::end(spent), 0.0f);
    const float lap = gAIDatabase.lapLength > 0.0f ? gAIDatabase.lapLength : 1.0f;
    float most = 0.0f;
    // Seconds from now until each car reaches the line; 0 for cars that do not run.
    float b[kSlotCount] = {};
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot& car = *gDynMan.slotList[i];
        const int n = car.index;
        if (n < 0 || n >= kSlotCount || !Runs(car)) {
            continue;
        }
        VehicleScoring& s = car.scoring;
        const float t = DrawLapTime(car, baseLap);
        const float d =
            s.timingState > VehicleScoring::kTimingArmed ? std::clamp(s.lapDistance, 0.0f, lap) : 0.0f;
        float toRun = lap - d;
        // A car still on its way from the grid to the line began its lap at the green, beyond the last
        // timing line: the line ahead of it does not end that lap, so a whole lap follows it.
        const float lastLine = gAIDatabase.sector2Length;
        if (s.timingState == VehicleScoring::kTimingLap && s.currentSector == 0 && lastLine > 0.0f &&
            lastLine < lap && d > lastLine) {
            // On a 5000 m lap with the last line at 3500 m, a car at 4900 m has 100 + 5000 m to
            // run.
            toRun += lap;
        }
        // The lap under way is counted as completed at once, with no failure rolled for it.
        ++s.laps;
        ReachLine(s);
        // The drawn time is shared out by distance: 3000 m left of a 4000 m lap at 80 s takes 60
        // s.
        b[n] = toRun * t / lap;
        s.lapStart = std::max(elapsed + b[n], 0.0f);
        if (s.best[0] <= 0.0f || t < s.best[0]) {
            s.best[0] = t;
        }
        s.finishTime = elapsed - gSessionRules.phaseStart + b[n];
        ReorderCar(car);
        if (s.laps >= targetLaps || finishNow) {
            FinishCar(car);
            nextLap[n] = -1.0f;
        }
        most = std::max(most, b[n]);
    }
    // Time jumps to the moment the last car reaches the line, and the others have already spent
    // the difference on their next lap. With 60 s and 20 s to go, elapsed grows by 60 and the
    // balances become 0 and 40.
    elapsed += most;
    for (int n = 0; n < kSlotCount; ++n) {
        spent[n] = most - b[n];
    }
}

// Prefers laps the computer cars have set in this session and falls back on the race's database
// time, or on 600 s when there is none. Only the fallback sets referenceBase and applies the
// strength.
float SessionSimulator::ComputeBaseLapTime(int32_t session, const char* raceName, float strength) {
    float base = 600.0f;
    float e = 0.0f;
    float k = 0.0f;
    bool found = false;
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        const VehicleSlot& car = *gDynMan.slotList[i];
        const float best = car.scoring.best[0];
        if (ComputerDriven(car) && best > 1.0f && best < 99999.9f && (!found || best < e)) {
            e = best;
            k = Factor(car, session);
            found = true;
        }
    }
    if (found && e < 9000.0f) {
        float g = 0.0f;
        float f = 0.0f;
        for (int i = 0; i < gDynMan.vehicleCount; ++i) {
            const VehicleSlot& car = *gDynMan.slotList[i];
            const float best = car.scoring.best[0];
            // Laps of 15 percent or more over the fastest are left out: with a fastest lap of 80
            // s, those from 92 s up.
            if (ComputerDriven(car) && best > 0.0f && best < 1.15f * e && best > g) {
                g = best;
                f = Factor(car, session);
            }
        }
        // A single usable lap time gives no slope to extrapolate, so the database time is used
        // instead.
        if (g > 1.0f && g != e) {
            // Extrapolated to a driver of factor 1.0 from the fastest and the slowest near it.
            base = e - (g - e) / std::max(k - f, 0.01f) * (1.0f - k);
            referenceBase = 0;
            // With 80 s at factor 0.9 and 82 s at 0.8 the base is 78 s. The floor of 97 percent,
            // here 77.6 s, holds it when two close factors make the slope steep.
            return std::max(base, 0.97f * e);
        }
    }
    const NameTreeNode* race =
        raceName != nullptr && raceName[0] != '\0' ? SeasonRaces::Find(raceName) : nullptr;
    if (race != nullptr) {
        const bool qualifyingPace =
            session == kSessionPractice3 || session == kSessionPractice4 || session == kSessionQualify;
        const NameTreeNode* lapTime = race->FindChild(qualifyingPace ? "Qualify Laptime" : "Race Laptime");
        if (lapTime != nullptr) {
            const float v = std::strtof(lapTime->GetValue(), nullptr);
            if (std::isfinite(v) && v > 0.0f) {
                base = v;
            }
        }
    }
    strengthFactor = strength;
    referenceBase = 1;
    // A reference of 80 s at strength 0.5 becomes 86 s; at strength 1.0 it stays 80 s.
    return base + base * 0.15f * (1.0f - strength);
}

float SessionSimulator::DrawLapTime(const VehicleSlot& car, float base) const {
    const float k = Factor(car, sessionType);
    const float r1 = static_cast<float>(gRandomTable.Rand() % 40);
    // The lower bound matters: a factor of 1.0 with a draw of 0 gives -0.01, and a negative number
    // raised to 1.334 is not a number.
    const float c = std::clamp(r1 * 0.01f - 0.01f + (1.0f - k), 0.0f, 1.0f);
    const float r2 = static_cast<float>(gRandomTable.Rand() % 50);
    const float w = r2 * 0.01f + 0.5f;
    // Base 80 s, factor 0.95 and draws of 20 and 25 give c 0.24 and w 0.75, so about 82.0 s in the
    // dry. A wet pace below 1 lengthens the lap.
    return (base + base * 0.25f * std::pow(c, 1.334f) * w - 0.25f) / WetPace(car);
}

float SessionSimulator::WetPace(const VehicleSlot& car) const {
    if (wetness <= 0.0f) {
        return 1.0f;
    }
    // As a driven computer car slows: the track's grip blended from dry to wet by the wetness limits its
    // corner speeds (as the square root of the grip), and its driver's rain factor scales every corner
    // target. A wet track never makes a car faster, whatever the track's grip values say.
    const float dry = gWeather.trackGripDry;
    const float track = dry + wetness * (gWeather.trackGripWet - dry);
    const float grip = dry > 0.0f ? std::clamp(track / dry, 0.25f, 1.0f) : 1.0f;
    const float rain = std::clamp(1.0f - wetness * car.ai.rainSensitivity, 0.5f, 1.0f);
    // A grip share of 0.81 gives 0.9; half wetness with a sensitivity of 0.1 gives 0.95. The pace
    // is 0.855, and a lap of 80 s takes about 93.6 s.
    return std::sqrt(grip) * rain;
}

int SessionSimulator::RollFailure(const VehicleSlot& car, float x) const {
    if (sessionType != kSessionRace) {
        return kNoFailure;
    }
    // The car's own lost-wheel state: the graphics' parts are not loaded for a session nobody watches.
    if (car.vehicle.damageState == Vehicle::kDamageWheelLost) {
        return kAccident;
    }
    if (car.vehicle.failureState != 0) {
        return kMechanical;
    }
    const int32_t rate = gPlayerFile.failureRate[0].value;
    // At this setting the car's own schedule decides and no random number is drawn; the lookup
    // uses the laps completed before the current one.
    if (rate == 3) {
        return car.ai.GetFailureAtLap(car.scoring.laps) != -1 ? kMechanical : kNoFailure;
    }
    // The chance for a whole race is spread over its laps: a crash value of 5 over 50 laps is
    // 0.001 per lap. The minimum of 1 keeps the division valid.
    const float laps = static_cast<float>(std::max(targetLaps, 1));
    if (accidents != 0 && Uniform() <= car.ai.crash * 0.01f / laps * x) {
        return kAccident;
    }
    // A completedLaps of 80 leaves 0.2 for the race, or 0.004 per lap over 50 laps, before the
    // multiplier.
    if (mechanicalFailures != 0 &&
        Uniform() <= x * (1.0f - car.ai.completedLaps * 0.01f) / laps * failureMultiplier) {
        return kMechanical;
    }
    return kNoFailure;
}

// Moves a car forward only, past the first car from the front that it beats; the cars between drop
// one place. A car without a place is left alone.
void SessionSimulator::ReorderCar(VehicleSlot& car) {
    const int old = car.scoring.place;
    if (old < 1) {
        return;
    }
    const bool race = sessionType == kSessionRace;
    const auto beats = [race](const VehicleScoring& a, const VehicleScoring& b) {
        if (race) {
            // Equal laps and equal lap starts beat nobody, so a tie keeps the existing order.
            return a.laps > b.laps || (a.laps == b.laps && a.lapStart < b.lapStart);
        }
        return a.best[0] > 0.0f && (b.best[0] <= 0.0f || a.best[0] < b.best[0]);
    };
    VehicleSlot* byPlace[kSlotCount + 1] = {};
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot* s = gDynMan.slotList[i];
        const int p = s->scoring.place;
        if (p >= 1 && p <= kSlotCount) {
            byPlace[p] = s;
        }
    }
    int to = old;
    for (int p = 1; p < old; ++p) {
        if (byPlace[p] != nullptr && beats(car.scoring, byPlace[p]->scoring)) {
            to = p;
            break;
        }
    }
    if (to == old) {
        return;
    }
    // A car in fifth that beats the third takes place 3, while the old third and fourth become 4
    // and 5. Reading from byPlace keeps the renumbering from disturbing the walk.
    for (int p = old - 1; p >= to; --p) {
        if (byPlace[p] != nullptr) {
            byPlace[p]->scoring.SetPlace(p + 1);
        }
    }
    car.scoring.SetPlace(to);
}

void SessionSimulator::Finish() {
    gSessionRules.halfFlag = 1;
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot& car = *gDynMan.slotList[i];
        const int n = car.index;
        VehicleScoring& s = car.scoring;
        if (n < 0 || n >= kSlotCount || s.status == VehicleScoring::kStatusRetired ||
            s.status == VehicleScoring::kStatusDisqualified || nextLap[n] == -1.0f) {
            continue;
        }
        // The time at which the lap under way ends: a lap of 80 s with 50 s spent at elapsed 400
        // ends at 430.
        const float end = nextLap[n] - spent[n] + elapsed;
        ++s.laps;
        ReachLine(s);
        s.lapStart = std::max(end, 0.0f);
        s.finishTime = end - gSessionRules.phaseStart;
        FinishCar(car);
        ReorderCar(car);
    }
    // Cars without a lap under way get no extra lap, but nobody may stay running, the player's car
    // included.
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot& car = *gDynMan.slotList[i];
        if (car.scoring.status == VehicleScoring::kStatusRunning) {
            FinishCar(car);
        }
    }
    gQueue1.Reset();
    gQueue2.Reset();
}

void SessionSimulator::ReachLine(VehicleScoring& scoring) const {
    if (sessionType != kSessionRace) {
        return;
    }
    scoring.currentSector = 0;
    scoring.lapDistance = 0.0f;
    scoring.orderDistance = 0.0f;
}

// Goes through a retirement message, so that the scoring record changes by its own rule; when the
// message cannot be written, the car stays as it is.
void SessionSimulator::RetireCar(VehicleSlot& car, int8_t reason) {
    GameMessage message;
    if (WriteRetirement(message, car.index, static_cast<float>(gClock.sessionTime), reason, sessionType)) {
        car.scoring.ApplyRetirementMessage(message);
    }
}

void SessionSimulator::FinishCar(VehicleSlot& car) {
    if (car.scoring.status != VehicleScoring::kStatusDisqualified) {
        car.scoring.status = VehicleScoring::kStatusFinished;
    }
}
