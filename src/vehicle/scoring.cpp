/*
 * Keeps one car's record of laps, times, penalties and place, and enforces the driving rules. A
 * timing line hit enters at OnTimingLine, is posted as a message and goes on to CrossLine and
 * CrossFinishLine, which count laps, store times and finish the car. CheckRules runs per time step
 * and judges pit speed, cut corners, wrong-way driving and blue flags. GiveStopGo and Disqualify
 * only post messages; pending stop/go penalties are stored by AddStopGoPenalty and removed by
 * ServePenalty. The compare functions at the end order cars for a race or by best lap.
 */
#include "vehicle/scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/dict.h"
#include "engine/actor_manager.h"
#include "engine/instance.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "track/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/telemetry_log.h"

// Each hook is tested for null before its call, so scoring also works while the table is empty.
ScoringLinks VehicleScoring::links;

namespace {

using ScoringRC = RaceControlMessage;

// Texts are cut to 63 characters before they are formatted into a line.
constexpr int kTextLimit = 63;

bool IsLocal(const VehicleSlot* car) {
    return car != nullptr && car->vehicle.control == kControlLocal;
}

// "<translated prefix> <translated text>" for the local car's message centre.
void PostScoringNotice(const char* prefix, const char* text, int level) {
    char head[Dictionary::kOutputSize];
    char body[Dictionary::kOutputSize];
    gDictionary.Translate(prefix, head, sizeof head);
    gDictionary.Translate(text != nullptr ? text : "", body, sizeof body);
    // Post splits a text longer than a line.
    char line[2 * kTextLimit + 2];
    // Two texts of 63 characters, the blank and the terminator come to 128, exactly the size of
    // the line.
    std::snprintf(line, sizeof line, "%.*s %.*s", kTextLimit, head, kTextLimit, body);
    gMessageCenter.Post(line, level, MessageCenter::kLevelColour);
}

bool FlagRulesOn() {
    return gPlayerFile.flagRules[0].value != 0;
}

float ScoringDot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Gives 0 for equal values and also when either is NaN; the callers then go on to their next
// criterion.
int Compare(float a, float b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Equal by the ranks: the previous place first (an unset place after a set one), then the slot.
int TieBreak(const VehicleScoring& a, const VehicleScoring& b) {
    const auto rank = [](int place) { return place > 0 ? place : INT32_MAX; };
    if (rank(a.place) != rank(b.place)) {
        return rank(a.place) < rank(b.place) ? -1 : 1;
    }
    // Two cars in different slots never come out equal, so a sort has one definite result.
    return a.slotIndex < b.slotIndex ? -1 : (a.slotIndex > b.slotIndex ? 1 : 0);
}

} // namespace

// The owner and the slot index tie the record to its place in the slot list; all other members
// return to their defaults.
void VehicleScoring::Reset() {
    VehicleSlot* const keptOwner = owner;
    const int32_t keptIndex = slotIndex;
    *this = VehicleScoring();
    owner = keptOwner;
    slotIndex = keptIndex;
}

// Laps led are counted into lapsLed before the table goes. Only entries below the lap count are
// looked at, and a second call finds empty tables and adds nothing.
void VehicleScoring::FreeLaps() {
    for (size_t i = 0; i < lapPlaces.size() && static_cast<int>(i) < laps; ++i) {
        if (lapPlaces[i] == 1) {
            ++lapsLed;
        }
    }
    lapEndTimes.clear();
    lapTimes.clear();
    lapPlaces.clear();
    lapCapacity = 0;
}

void VehicleScoring::Clear() {
    // Has to come before laps is set to 0, because FreeLaps uses the count to tell which places
    // are real.
    FreeLaps();
    laps = 0;
    currentSector = 0;
    lapDistance = 0.0f;
    orderDistance = 0.0f;
    // A negative distance marks that there is no earlier step, so CheckRules skips its sector
    // comparison the first time.
    previousLapDistance = -1.0f;
    std::fill(std::begin(lineTimes), std::end(lineTimes), -1.0f);
    penaltyCount = 0;
    std::fill(std::begin(penalties), std::end(penalties), Penalty());
    timingState = kTimingOff;
    lapStart = -1.0f;
    finishTime = -1.0f;
    carAhead = kNoCar;
    carBehind = kNoCar;
    placementFlag = 0;
    ClearRuleChecks();
    std::fill(std::begin(markedLaps), std::end(markedLaps), -1);
}

// Setting offTrack to 0 drops an excursion in progress without judging it, and blueTarget -1
// matches no slot.
void VehicleScoring::ClearRuleChecks() {
    wrongWay = 0.0f;
    pitLaneSeen = 0;
    pitExcess = 0.0f;
    offTrack = 0;
    cuts = 0;
    blueFlag = 0;
    blueTarget = -1;
    blueTime = 0.0f;
}

void VehicleScoring::ClearPending() {
    status = kStatusRunning;
    fines = 0.0f;
}

void VehicleScoring::AllocLaps() {
    Clear();
    status = kStatusRunning;
    std::fill(std::begin(best), std::end(best), -1.0f);
    std::fill(std::begin(bestLapLines), std::end(bestLapLines), -1.0f);
    bestLapStart = -1.0f;
    if (gSession.sessionType == kSessionRace) {
        currentSector = 2;
        timingState = kTimingOff;
    } else {
        currentSector = 0;
        timingState = kTimingArmed;
    }
    // A lap limit of 0 or less keeps no laps.
    lapCapacity = std::clamp(gSessionRules.lapLimit, 0, kMaxLaps);
    // The value -1 stands for a time not set, and place 0 for no place.
    lapEndTimes.assign(static_cast<size_t>(lapCapacity), -1.0f);
    lapTimes.assign(static_cast<size_t>(lapCapacity), -1.0f);
    lapPlaces.assign(static_cast<size_t>(lapCapacity), 0);
}

// Starts a timed lap at t without a crossing: the next valid line is 1, and the following finish
// line completes a lap.
void VehicleScoring::SetStartTime(float t) {
    currentSector = 0;
    lapStart = t;
    timingState = kTimingLap;
}

// Has two uses. With jump set it tests whether the car still stands in its grid slot and punishes
// it if not; otherwise it tests, within tighter limits, whether the car is lined up, and can tell
// the driver. Without an owner it returns false.
bool VehicleScoring::CheckStart(bool jump, bool message) {
    if (owner == nullptr) {
        return false;
    }
    const Vehicle& car = owner->vehicle;
    const float speedSquared = car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                               car.velocity[2] * car.velocity[2];
    float slotPosition[3];
    EulerAngles slotAngles;
    owner->GetGridPosition(slotPosition, slotAngles);
    float reference[3];
    EulerAngles angles;
    car.GetPose(reference, angles);
    const Matrix3 slotAxes = EulerToMatrix(slotAngles);
    // Forward is along -z of the car frame; the forward axis is column 2 negated.
    float along = 0.0f;
    float align = 0.0f;
    float distanceSquared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = reference[i] - slotPosition[i];
        // Positive when the car is ahead of its slot. Only overrunning forwards has this extra
        // limit; standing back is bounded by the distance alone.
        along -= d * slotAxes.m[i][2];
        // The dot product of the two axes is the cosine of the angle between car and slot: 0.75
        // allows about 41 degrees, 0.85 about 32.
        align += car.orientation.m[i][2] * slotAxes.m[i][2];
        distanceSquared += d * d;
    }
    if (jump) {
        // The distance is compared squared, so 5.0625 stands for 2.25 m and the 3.0625 further
        // down for 1.75 m.
        const bool stood =
            speedSquared <= 1.0f && distanceSquared <= 5.0625f && along <= 1.5f && align >= 0.75f;
        // AI cars are never punished here, but the result still tells the caller that they moved.
        if (!stood && FlagRulesOn() && car.control != kControlAI) {
            // Within 15 m of the slot the jump costs a stop/go; further away it means
            // disqualification.
            if (distanceSquared <= 225.0f) {
                GiveStopGo("Jumped start", 10);
            } else {
                Disqualify("Jumped start");
            }
        }
        return stood;
    }
    const bool linedUp =
        speedSquared <= 1.0f && distanceSquared <= 3.0625f && along <= 1.25f && align >= 0.85f;
    if (message) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("Not Lined Up Properly", text, sizeof(text));
        // The notice is taken down once the car stands right. It is posted only within 20 m of the
        // slot, so a car still on its way there isn't nagged.
        if (linedUp) {
            gMessageCenter.Remove(text, 0);
        } else if (distanceSquared < 400.0f) {
            gMessageCenter.Post(text, 2, MessageCenter::kLevelColour);
        }
    }
    return linedUp;
}

// An unknown reason gives an empty text rather than null, so the result can be printed directly.
const char* GetRetirementReasonName(int reason) {
    switch (reason) {
    case 1:
        return "Engine";
    case 2:
        return "Gearbox";
    case 3:
    case 7:
        return "Clutch";
    case 4:
        return "Suspension";
    case 5:
        return "Brakes";
    case 6:
        return "Accident";
    case 8:
        return "Electronics";
    case 9:
        return "Fuel";
    default:
        return "";
    }
}

void VehicleScoring::SetPlace(int newPlace) {
    // The commentary hears of real changes only; setting the same place again has no effect.
    if (newPlace != place) {
        const int old = place;
        place = newPlace;
        gCommentaryStats.OnPositionChange(slotIndex, old, newPlace);
    }
}

void VehicleScoring::SetGridFromPlace() {
    gridPosition = place;
    // Takes the best lap as it stands, which is -1 for a car without a timed lap.
    qualifyingTime = best[0];
}

void VehicleScoring::RestorePlaceFromGrid() {
    // Writes the place directly instead of through SetPlace, so no change of position is reported.
    place = gridPosition;
}

// Laps are numbered from 1 here, so lap n lies at index n - 1. The lap after the last completed
// one may be asked for too; numbers outside that range or the table give -1.
float VehicleScoring::GetLapEndTime(int n) const {
    if (n < 1 || n > laps + 1 || n > lapCapacity) {
        return -1.0f;
    }
    return lapEndTimes[static_cast<size_t>(n - 1)];
}

// Counts from 0, unlike GetLapEndTime: the first lap's duration is number 0.
float VehicleScoring::GetLapDuration(int i) const {
    if (i < 0 || i >= laps || i >= lapCapacity) {
        return -1.0f;
    }
    return lapTimes[static_cast<size_t>(i)];
}

bool VehicleScoring::RulesApply() const {
    const int phase = gSession.racePhase;
    if (gSession.state != kStateRunning ||
        (phase != kPhaseRacing && phase != kPhaseFromMessage && phase != kPhaseOver)) {
        return false;
    }
    // A car that has finished qualifying stays under the rules while the flag rules are on. Its
    // crossings are therefore still counted, which CrossFinishLine needs to notice laps beyond the
    // limit.
    return status == kStatusRunning || status == kStatusRetired ||
           (status == kStatusFinished && gSession.sessionType == kSessionQualify && FlagRulesOn());
}

// Clears the rule checks in each case, but returns the car to its garage only up to the warm-up
// and only for local and AI cars.
void VehicleScoring::ResetForPlacement() {
    ClearRuleChecks();
    if (owner == nullptr || gSession.sessionType > kSessionWarmup) {
        return;
    }
    Vehicle& car = owner->vehicle;
    if (car.control != kControlLocal && car.control != kControlAI) {
        return;
    }
    car.MoveToGarage();
    if (timingState == kTimingLap) {
        // The lap was broken off by the move, so the next finish line must not produce a time for
        // it.
        timingState = kTimingArmed;
    }
    std::fill(std::begin(lineTimes), std::end(lineTimes), -1.0f);
}

// Refuses a car more than 10 m into driving the wrong way, so reversing over a line can't score.
void VehicleScoring::OnTimingLine(const CollisionEvent& event) {
    if (owner == nullptr || wrongWay > 10.0f) {
        return;
    }
    // Stays -1 when no instance was hit, and -1 fits none of the expected lines.
    int32_t line = -1;
    if (event.hitInstance != nullptr) {
        event.hitInstance->GetSpecialValue(&line, Instance::kFlagSpecial1);
    }
    // The lines are crossed in order: a crossing out of turn (a short cut, a car driving back) counts for
    // nothing.
    const bool inOrder = (line == 0 && currentSector == 2) || (line == 1 && currentSector == 0) ||
                         (line == 2 && currentSector == 1);
    if (!inOrder || !RulesApply()) {
        return;
    }
    // The time comes from the collision event, and the same t is used for the log, the message and
    // the record.
    const float t = owner->vehicle.GetLineCrossingTime(event);
    // A crossing outside a timed lap carries -1, which the methods below read as no time.
    const float elapsed = timingState == kTimingLap ? t - lapStart : -1.0f;
    if (owner->IsPlayer() && gTelemetryLog.IsOpen()) {
        gTelemetryLog.WriteSplit(line, t);
    }
    TimingLinePayload crossing;
    crossing.elapsed = elapsed;
    crossing.line = static_cast<int16_t>(line);
    // The message carries the count before this crossing; the clamp makes it fit 16 bits.
    crossing.laps = static_cast<int16_t>(std::clamp(laps, 0, 32767));
    PostTimingLine(slotIndex, t, crossing);
    CrossLine(elapsed, t, line, laps);
}

void VehicleScoring::CrossLine(float elapsed, float t, int line, int lapsBefore) {
    if (owner == nullptr || line < 0 || line > 2) {
        return;
    }
    // The crossing's machine counted the laps before it; a message lost on the way cannot leave this
    // record behind.
    if (lapsBefore >= 0) {
        // A negative count leaves the record's own count in place.
        laps = lapsBefore;
    }
    if (line != 0) {
        currentSector = line;
        // The player's planned stops are asked for at the sector lines of the lap they fall on.
        if (IsLocal(owner) && owner->IsPlayer()) {
            owner->vehicle.pit.OnSectorLine();
        }
        if (elapsed > 0.0f) {
            if (best[line] < 0.0f || elapsed < best[line]) {
                best[line] = elapsed;
            }
            lineTimes[line] = elapsed;
            SetSectorBest(line, slotIndex, false);
            gCommentaryStats.OnSplitTime(slotIndex, line);
        }
        // A car whose clock never started is armed here, so its next finish line crossing counts
        // as a lap without a time.
        if (timingState == kTimingOff && line == 1) {
            timingState = kTimingArmed;
        }
        if (line == 2) {
            for (int i = 0; i < penaltyCount; ++i) {
                if (penalties[i].crossingsLeft == 1) {
                    gCommentaryStats.OnStopGoServed(slotIndex);
                    break;
                }
            }
        }
        return;
    }
    CrossFinishLine(elapsed, t);
}

// Stores the lap just ended, counts it, applies the session's rules and then starts the next lap.
// The order matters: the table index uses the old lap count, and the best lap uses the old
// lapStart.
void VehicleScoring::CrossFinishLine(float elapsed, float t) {
    const SessionRules& rules = gSessionRules;
    currentSector = 0;
    // Each lap has its own entry; laps past the table keep nothing rather than overwrite the last one's.
    const int entry = laps;
    // The index is the count before this crossing, so the first lap goes to entry 0.
    if (entry >= 0 && entry < lapCapacity) {
        if (elapsed > 0.0f) {
            lapTimes[static_cast<size_t>(entry)] = elapsed;
            if (best[0] < 0.0f || best[0] > elapsed) {
                // Must be read before lapStart is moved to this crossing at the end of the method.
                bestLapStart = lapStart;
                best[0] = elapsed;
                SetSectorBest(0, slotIndex, false);
            }
            lineTimes[0] = elapsed;
            // The whole set of line times is copied once its finish time is in, so the splits and
            // the total come from the same lap.
            if (bestLapLines[0] <= 0.0f || bestLapLines[0] > elapsed) {
                std::copy(std::begin(lineTimes), std::end(lineTimes), std::begin(bestLapLines));
            }
        }
        // The place at the moment of crossing, limited to what a byte holds. FreeLaps later counts
        // the entries equal to 1 as laps led.
        lapPlaces[static_cast<size_t>(entry)] =
            static_cast<uint8_t>(std::clamp(GetSessionPlace(*owner), 0, 255));
    }
    // With timing off this crossing only starts the clock, as on the way from the grid over the
    // line.
    if (timingState != kTimingOff) {
        ++laps;
        const int session = gSession.sessionType;
        if (session == kSessionTestDay) {
            if (owner->IsPlayer()) {
                gCommentaryStats.OnPlayerLapCompleted(slotIndex);
            }
        } else if (session == kSessionRace) {
            // Once the race is over, each car finishes at its next crossing, however many laps it
            // has done.
            if (gSession.racePhase == kPhaseOver) {
                Finish(t);
            } else if (laps >= rules.lapLimit || t >= rules.sessionEnd) {
                // The first car to reach the lap limit or the session's end finishes and then
                // declares the race over for the others.
                Finish(t);
                if (links.setRacePhase != nullptr) {
                    links.setRacePhase(kPhaseOver);
                }
            } else {
                if (links.onVehicleLap != nullptr) {
                    links.onVehicleLap(*owner);
                }
                if (owner->IsPlayer()) {
                    gCommentaryStats.OnPlayerLapCompleted(slotIndex);
                }
            }
            // Each stop/go counts down at the line; one not served in time disqualifies its car.
            for (int i = 0; i < penaltyCount; ++i) {
                // A new penalty starts at 3. Two crossings bring it to 1; at the third the car is
                // disqualified unless it is in the pit lane, where the count drops to 0 and the
                // next crossing disqualifies it if the penalty is still unserved.
                Penalty& penalty = penalties[i];
                const bool lastChance = penalty.crossingsLeft == 1 && owner->vehicle.pit.inPitLane == 0;
                if (penalty.crossingsLeft == 0 || lastChance) {
                    // Remote cars have their penalties counted but are not disqualified from here.
                    if (owner->vehicle.control == kControlLocal || owner->vehicle.control == kControlAI) {
                        Disqualify("Ignored Stop/Go Penalty");
                    }
                    penalty.crossingsLeft = 0;
                } else {
                    --penalty.crossingsLeft;
                }
            }
            // Penalties left over at the finish become time: each adds its value and 15 seconds,
            // so a stop/go of 10 costs 25. This follows Finish, which sets the finish time afresh.
            if (status != kStatusRunning) {
                for (int i = 0; i < penaltyCount; ++i) {
                    finishTime += static_cast<float>(penalties[i].value) + 15.0f;
                }
            }
        } else if (status == kStatusRunning) {
            if (timingState == kTimingLap) {
                if (owner->IsPlayer()) {
                    gCommentaryStats.OnPlayerLapCompleted(slotIndex);
                }
            }
            // Reaching either limit ends this car's session only; the phase for the others isn't
            // touched.
            if (laps >= rules.lapLimit || t >= rules.sessionEnd) {
                status = kStatusFinished;
            }
            // In qualifying the player's countdown is asked for one lap before the limit, or once
            // time is up.
            if (session == kSessionQualify && owner->IsPlayer() &&
                (laps >= rules.lapLimit - 1 || t >= rules.sessionEnd) && links.startEndCountdown != nullptr) {
                links.startEndCountdown();
            }
        } else if (status == kStatusFinished && session == kSessionQualify && laps > rules.lapLimit &&
                   gPlayerFile.noAIControl.value != 0 &&
                   (owner->vehicle.control == kControlLocal || owner->vehicle.control == kControlAI)) {
            // The car went on past the limit after finishing; with a limit of 12, its 13th lap
            // gives the text "13" and the word for laps.
            char word[Dictionary::kOutputSize];
            gDictionary.Translate("Laps", word, sizeof word);
            char text[Dictionary::kOutputSize + 16];
            std::snprintf(text, sizeof text, "%d %s", laps, word);
            Disqualify(text);
        }
        // Half distance is rounded up: a limit of 5 is reached at 3 laps. The sum is made in 64
        // bits so that adding 1 can't overflow.
        if (static_cast<int64_t>(laps) >= (static_cast<int64_t>(rules.lapLimit) + 1) / 2) {
            gSessionRules.halfFlag = 1;
        }
    }
    // The crossing that ends one lap starts the next, so no time is lost between them.
    lapStart = t;
    timingState = kTimingLap;
    if (laps > 0 && laps <= lapCapacity) {
        // The count already includes the lap just ended, so its end time goes to laps - 1. A
        // crossing that only started the clock has a count of 0 and stores nothing.
        lapEndTimes[static_cast<size_t>(laps - 1)] = t;
    }
    if (gSession.sessionType != kSessionRace && owner->vehicle.pit.inPitLane != 0) {
        // In- and out-laps are not timed.
        timingState = kTimingArmed;
    }
}

// A disqualified car keeps that status but still gets a finish time, measured from the start of
// the phase and not of the session.
void VehicleScoring::Finish(float t) {
    if (status != kStatusDisqualified) {
        status = kStatusFinished;
    }
    finishTime = t - gSessionRules.phaseStart;
    if (links.onVehicleFinish != nullptr) {
        links.onVehicleFinish(*owner);
    }
}

// Tells the local driver and the commentary and posts the penalty as a message; the list of
// pending penalties isn't changed here. Cars no longer running are left alone.
void VehicleScoring::GiveStopGo(const char* text, int value) {
    if (status != kStatusRunning || owner == nullptr) {
        return;
    }
    if (IsLocal(owner)) {
        PostScoringNotice("Stop/Go Penalty:", text, 3);
    }
    PostStopGo(slotIndex, static_cast<float>(gClock.sessionTime),
               static_cast<int8_t>(std::clamp(value, -128, 127)));
    gCommentaryStats.OnPenalty(slotIndex, text);
}

// Posts the disqualification without setting the status itself. A car already disqualified gets no
// second notice.
void VehicleScoring::Disqualify(const char* text) {
    if (status == kStatusDisqualified || owner == nullptr) {
        return;
    }
    if (IsLocal(owner)) {
        PostScoringNotice("Disqualified:", text, 3);
    }
    PostBareMessage(kMessageRaceControl, ScoringRC::kDisqualified, slotIndex,
                    static_cast<float>(gClock.sessionTime));
    gCommentaryStats.OnDisqualified(slotIndex, text);
}

// Rule-check limits.
namespace {
// Share of a sector past which the commentary hears of the car.
constexpr float kSectorCommentShare = 0.666f;
// Distance (m) above the pit speed limit that goes unpunished in one pit visit.
constexpr float kPitExcessAllowed = 7.5f;
// An excursion begins this far (m) beyond the edge and ends back within the second.
constexpr float kExcursionStart = 2.5f;
// Lower than the starting limit, so a car running along the edge doesn't begin and end excursions
// in quick turn.
constexpr float kExcursionEnd = 1.0f;
// A cut scoring above the first value is punished. In a race one above the second skips the
// warning and costs a stop/go at once.
constexpr float kCutScore = 1.75f;
constexpr float kCutWarnScore = 2.75f;
// Wrong-way distances (m): the warning (and no timing), and disqualification.
constexpr float kWrongWayWarning = 10.0f;
constexpr float kWrongWayLimit = 125.0f;

// How long (s) the speed profile takes from the start of the lap to a path distance (m) near the
// waypoint; unset where the profile is not known. Near the finish line the path distance runs a lap
// ahead of or behind the waypoint's lap distance, and the time moves by a lap's time with it.
std::optional<float> PathTime(const Waypoint& waypoint, float pathDistance) {
    const float lapLength = gAIDatabase.lapLength;
    const float lapTime = gAIDatabase.estimatedLapTime;
    // The negated comparisons turn away zero, negative values and NaN alike, so the divisions
    // below are defined.
    if (waypoint.lapTime < 0.0f || !(lapTime > 0.0f) || !(lapLength > 0.0f) ||
        !(waypoint.reachableSpeed > 0.0f)) {
        return std::nullopt;
    }
    // Lap length 5000, lap time 90, waypoint at 10 m and 0.2 s, speed 50: a path distance of 5020
    // is one lap apart with 10 m beyond, so the result is 0.2 + 90 + 0.2 = 90.4 s.
    const float lapsApart = std::round((pathDistance - waypoint.lapDistance) / lapLength);
    const float beyond = pathDistance - waypoint.lapDistance - lapsApart * lapLength;
    return waypoint.lapTime + lapsApart * lapTime + beyond / waypoint.reachableSpeed;
}
} // namespace

// Runs the checks for one time step. The offset from the track's edge is worked out once and
// shared by the track limit and blue flag checks; without a waypoint it stays at -1, which counts
// as on the track.
void VehicleScoring::CheckRules(float dt) {
    // The negated test also refuses NaN, which would otherwise stay in the accumulated distances
    // and times.
    if (owner == nullptr || !(dt >= 0.0f) || !std::isfinite(dt)) {
        return;
    }
    Vehicle& car = owner->vehicle;
    const float speed = std::sqrt(ScoringDot(car.velocity, car.velocity));
    const float now = car.GetLapDistance();
    if (previousLapDistance >= 0.0f) {
        int before = -1;
        int after = -1;
        const float from = gTrackSectors.FractionInSector(previousLapDistance, &before);
        const float to = gTrackSectors.FractionInSector(now, &after);
        // True only in the step that passes the share inside one sector, so the event isn't
        // repeated while the car drives on.
        if (before == after && from < kSectorCommentShare && to >= kSectorCommentShare) {
            gCommentaryStats.OnSectorFlag(slotIndex, after);
        }
    }
    previousLapDistance = now;

    CheckPitSpeed(dt, speed);
    // How far the car is beyond the edge of the track at its waypoint (negative inside).
    float offset = -1.0f;
    const Waypoint* waypoint = car.GetCurrentWaypoint();
    if (waypoint != nullptr) {
        float d[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = car.position[k] - waypoint->position[k];
        }
        const float lateral = ScoringDot(d, waypoint->lateral);
        // The larger excess of the two sides, with lateral positive towards widths[1]. With widths
        // 5 and 6, a lateral of 7 gives max(1, -12) = 1 and a lateral of -8 gives max(-14, 3) = 3.
        offset = std::max(lateral - waypoint->widths[1], -(waypoint->widths[0] + lateral));
        // Called only when there is a waypoint, because the method reads it without a test.
        CheckTrackLimits(dt, offset, car.GetPathDistance());
    }
    CheckWrongWay(dt);
    CheckBlueFlag(dt, offset, speed);
}

// Adds up the distance driven above the limit during the visit and judges it as the car leaves.
// Two metres per second too fast is forgiven for 3 seconds (6 m) but not for 4 (8 m).
void VehicleScoring::CheckPitSpeed(float dt, float speed) {
    const bool inPitLane = owner->vehicle.pit.inPitLane != 0;
    if (inPitLane) {
        if (pitLaneSeen == 0) {
            pitExcess = 0.0f;
        }
        pitExcess += std::max(0.0f, speed - gSessionRules.pitSpeedLimit) * dt;
    } else if (pitLaneSeen != 0) {
        if (pitExcess > kPitExcessAllowed && FlagRulesOn()) {
            if (gSession.sessionType == kSessionRace) {
                GiveStopGo("Speeding In Pitlane", 10);
            } else {
                const int steps =
                    static_cast<int>(std::min((pitExcess - kPitExcessAllowed) * 0.025f, 1.0e6f));
                Penalise("Speeding In Pitlane", 1500 + 500 * steps);
            }
        }
        pitExcess = 0.0f;
    }
    // Remembered for the next step, where a difference shows that the car has entered or left.
    pitLaneSeen = inPitLane ? 1 : 0;
}

// Follows one excursion from the moment the car goes clearly off until it is back, then scores
// what it gained. The starting values are stored once at the beginning and compared at the end.
void VehicleScoring::CheckTrackLimits(float dt, float offset, float pathDistance) {
    Vehicle& car = owner->vehicle;
    if (!RulesApply()) {
        // An excursion in progress is dropped when the rules stop applying, not judged later.
        offTrack = 0;
        return;
    }
    const Waypoint* waypoint = car.currentWaypoint;
    if (offTrack == 0) {
        if (offset > kExcursionStart) {
            offTrack = 1;
            excursionPlace = place;
            excursionLaps = laps;
            excursionBranch = waypoint->branchId;
            excursionPathDistance = pathDistance;
            excursionPathTime = PathTime(*waypoint, pathDistance);
            excursionSpeed = std::sqrt(ScoringDot(car.velocity, car.velocity));
            excursionTime = 0.0f;
            excursionAlignment = car.GetHeadingAlignment();
        }
        return;
    }
    // Keeps the lowest alignment seen, so a car that spins or slides sideways scores less than one
    // that drives straight across.
    excursionAlignment = std::min(excursionAlignment, car.GetHeadingAlignment());
    excursionTime += dt;
    if (offset >= kExcursionEnd) {
        return;
    }
    offTrack = 0;
    const bool race = gSession.sessionType == kSessionRace;
    // In a race each place won counts 0.725: from fifth to third is 1.45. Places lost make the
    // gain negative.
    float gain = race ? 0.725f * static_cast<float>(excursionPlace - place) : 0.0f;
    // Path distances are compared only if the car left and returned on branch 0; otherwise places
    // alone make up the gain.
    if (excursionBranch == 0 && waypoint->branchId == 0) {
        // The stretch of path the excursion covered, in the seconds it takes at the speed profile's pace
        // (without a profile, at the car's speed as it went off): dist / time is then the excursion's pace
        // against the normal one, and dist - time the seconds it gained.
        const float lapsGone = static_cast<float>(laps - excursionLaps);
        const std::optional<float> endTime = PathTime(*waypoint, pathDistance);
        float dist = 0.0f;
        if (excursionPathTime.has_value() && endTime.has_value()) {
            dist = lapsGone * gAIDatabase.estimatedLapTime + (*endTime - *excursionPathTime);
        } else if (excursionSpeed > 0.0f) {
            dist =
                (lapsGone * gAIDatabase.lapLength + (pathDistance - excursionPathDistance)) / excursionSpeed;
        }
        // Covering a stretch worth 10 seconds in 8 gives 0.375 * (1.25 - 0.9), about 0.13, and
        // 0.675 * 2 = 1.35 below: 1.48 in all.
        if (excursionTime > 0.0f) {
            gain += 0.375f * std::max(0.0f, dist / excursionTime - 0.9f);
        }
        gain += 0.675f * (dist - excursionTime);
    }
    const float speed = std::sqrt(ScoringDot(car.velocity, car.velocity));
    float heading = 0.0f;
    if (speed > 0.0f) {
        // The cosine between the car's motion and the track's direction: 1 along the track, 0
        // across it; a standing car keeps 0.
        heading = ScoringDot(car.velocity, waypoint->direction) / speed;
    }
    // Rejoining along the track with an alignment of 1 leaves 1 + gain, so a gain of more than
    // 0.75 is needed to pass the limit. The 1.48 from above scores 2.48, which is a warning while
    // fewer than two cuts stand against the car.
    const float score = (heading - 1.0f) + excursionAlignment + gain;
    if (!(score > kCutScore) || !FlagRulesOn()) {
        return;
    }
    // In a race the first two cuts up to the second limit are warned and later ones cost a
    // stop/go. Other sessions only warn, since there the lap's time is taken away.
    if ((cuts < 2 && score <= kCutWarnScore) || !race) {
        Warn("Cut Track");
    } else {
        GiveStopGo("Cut Track", 10);
    }
    ++cuts;
    if (timingState == kTimingLap) {
        // The lap will still be counted at the finish line but get no time.
        timingState = kTimingArmed;
        if (!race) {
            char text[Dictionary::kOutputSize];
            gDictionary.Translate("Lap Will Not Count", text, sizeof text);
            gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
        }
    }
}

// Adds up the distance driven away from the next waypoint. A single step with no backward motion
// sets it to 0 again, so only unbroken wrong-way driving reaches the limits.
void VehicleScoring::CheckWrongWay(float dt) {
    Vehicle& car = owner->vehicle;
    const Waypoint* waypoint = car.currentWaypoint;
    float along = 0.0f;
    if (waypoint != nullptr && waypoint->next != nullptr) {
        float to[3];
        for (int k = 0; k < 3; ++k) {
            to[k] = waypoint->next->position[k] - car.position[k];
        }
        const float length = std::sqrt(ScoringDot(to, to));
        if (length > 0.0f) {
            // The part of the velocity that points at the next waypoint; negative when the car
            // moves away from it.
            along = ScoringDot(car.velocity, to) / length;
        }
    }
    const float before = wrongWay;
    if (along < 0.0f) {
        // Speed times time, hence metres: 20 m/s backwards for 0.6 s makes 12 and passes the
        // warning at 10.
        wrongWay += dt * -along;
    } else {
        wrongWay = 0.0f;
    }
    // Comparing the values before and after the step makes the warning, and the disqualification
    // below, fire once per run.
    if (before <= kWrongWayWarning && wrongWay > kWrongWayWarning) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("Wrong Way", text, sizeof text);
        gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
        if (gDynMan.viewed == owner && owner->IsPlayer() && car.GetHeadingAlignment() > 0.0f) {
            gCommentaryStats.OnWrongWay();
        }
    }
    if (before <= kWrongWayLimit && wrongWay > kWrongWayLimit && FlagRulesOn()) {
        Disqualify("Wrong Way");
    }
}

// Gives how far the other car is behind on the lap if it deserves a blue flag, or -1 if it
// doesn't. The caller widens radius and window once a flag is out.
float VehicleScoring::BlueFlagDistance(const VehicleSlot& other, float radius, float window,
                                       float speed) const {
    const Vehicle& car = owner->vehicle;
    const Vehicle& them = other.vehicle;
    if (&other == owner || !other.IsOccupied() || them.pit.inPitLane != 0) {
        return -1.0f;
    }
    const float theirSpeed = std::sqrt(ScoringDot(them.velocity, them.velocity));
    float apart[3];
    for (int k = 0; k < 3; ++k) {
        apart[k] = them.position[k] - car.position[k];
    }
    // Sorts out slow and distant cars by straight-line distance first. The lower speed limit also
    // keeps the division by theirSpeed below defined.
    if (theirSpeed < 5.0f || ScoringDot(apart, apart) > radius * radius) {
        return -1.0f;
    }
    const VehicleScoring& theirs = other.scoring;
    float behind = theirs.lapDistance;
    if (behind > lapDistance) {
        // A car still before the finish line has the larger lap distance: on a lap of 5000, with
        // this car at 20 and the other at 4990, it becomes -10 and the distance is 30.
        behind -= gAIDatabase.lapLength;
    }
    const float d = lapDistance - behind;
    if (d < 0.0f || d >= radius || d / theirSpeed >= window) {
        return -1.0f;
    }
    if (gSession.sessionType == kSessionRace) {
        // It is lapping this car.
        const bool ahead = theirs.place > 0 && (place <= 0 || theirs.place < place);
        // The other must be placed ahead and have more laps or be in another sector; two cars
        // fighting on the same lap and sector raise no flag.
        if (!ahead || (theirs.laps <= laps && theirs.currentSector == currentSector)) {
            return -1.0f;
        }
    } else {
        const Waypoint* waypoint = car.currentWaypoint;
        const float pathSpeed = waypoint != nullptr ? waypoint->reachableSpeed : 0.0f;
        // Outside a race the flag protects a timed lap: the other car must be on one, this car
        // not, and this car must be moving at more than half the speed the waypoint allows.
        if (timingState == kTimingLap || theirs.timingState != kTimingLap || !(speed > 0.5f * pathSpeed)) {
            return -1.0f;
        }
    }
    return d;
}

// Looks for the nearest car entitled to pass and keeps the time this car has held it up. That time
// counts towards a penalty in a race only.
void VehicleScoring::CheckBlueFlag(float dt, float offset, float speed) {
    const Vehicle& car = owner->vehicle;
    const bool qualifying = gSession.sessionType == kSessionQualify;
    int target = -1;
    if (gSession.racePhase == kPhaseRacing && car.pit.inPitLane == 0 && offset < 8.0f && speed > 1.0f) {
        // A flag already out is held a little longer, 40 m and 1.0 s instead of 37 m and 0.8 s in
        // a race, so it doesn't flicker at the limit.
        const float radius = (qualifying ? 87.0f : 37.0f) + (blueFlag != 0 ? 3.0f : 0.0f);
        const float window = (qualifying ? 1.9f : 0.8f) + (blueFlag != 0 ? 0.2f : 0.0f);
        float nearest = 0.0f;
        for (const VehicleSlot* other : gDynMan.slotList) {
            if (other == nullptr || !other->IsOccupied()) {
                continue;
            }
            const float d = BlueFlagDistance(*other, radius, window, speed);
            if (d >= 0.0f && (target < 0 || d < nearest)) {
                target = other->index;
                nearest = d;
            }
        }
    }
    // The time belongs to one particular car behind: a new target, or none, starts it from 0.
    if (target < 0 || target != blueTarget) {
        if (blueTime != 0.0f) {
            gCommentaryStats.OnFlag(0, 5, lapDistance, slotIndex, 0);
        }
        blueTime = 0.0f;
    }
    blueFlag = target >= 0 ? 1 : 0;
    blueTarget = target;
    // In the other sessions blueFlag and blueTarget are set, but nothing is timed or punished.
    if (target < 0 || gSession.sessionType != kSessionRace) {
        return;
    }
    const float before = blueTime;
    if (before == 0.0f) {
        gCommentaryStats.OnFlag(5, 0, lapDistance, slotIndex, 1);
    }
    blueTime += dt;
    // The before and after values let each stage, at 10 and at 20 seconds, be reported once.
    if (before < 10.0f && blueTime >= 10.0f) {
        gCommentaryStats.OnFlag(5, 5, lapDistance, slotIndex, 2);
    }
    if (before < 20.0f && blueTime >= 20.0f) {
        gCommentaryStats.OnFlag(5, 5, lapDistance, slotIndex, 3);
    }
    if (blueTime > 30.0f && FlagRulesOn()) {
        GiveStopGo("Ignored Blue Flags", 10);
        // Starts the count again, so holding the same car up for another 30 seconds brings another
        // penalty.
        blueTime = 0.0f;
    }
}

// A warning is shown and leaves no trace in the record; counting cuts is left to the caller.
void VehicleScoring::Warn(const char* text) {
    if (IsLocal(owner) && status == kStatusRunning && text != nullptr && text[0] != '\0') {
        PostScoringNotice("Warning:", text, 3);
    }
}

// The amount is added to the car's fines whichever text is shown, and for cars that aren't local
// as well.
void VehicleScoring::Penalise(const char* text, int amount) {
    if (status != kStatusRunning) {
        return;
    }
    if (IsLocal(owner)) {
        if (gPlayerFile.fines.value != 0) {
            char head[Dictionary::kOutputSize];
            char body[Dictionary::kOutputSize];
            gDictionary.Translate("Fined US$", head, sizeof head);
            gDictionary.Translate(text != nullptr ? text : "", body, sizeof body);
            char line[2 * kTextLimit + 16];
            std::snprintf(line, sizeof line, "%.*s%d %.*s", kTextLimit, head, amount, kTextLimit, body);
            gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
        } else {
            PostScoringNotice("Penalty:", text, 3);
        }
    }
    fines += static_cast<float>(amount);
}

// The 3 is the number of finish line crossings left. When the list is full the value is added to
// the last entry, so a 10 on top of a 10 becomes one stop of 20 and that entry's countdown goes
// on.
void VehicleScoring::AddStopGoPenalty(int value) {
    if (penaltyCount < kMaxPendingPenalties) {
        penalties[penaltyCount++] = Penalty{3, value};
    } else {
        penalties[kMaxPendingPenalties - 1].value += value;
    }
    if (owner != nullptr) {
        owner->vehicle.pit.SetStopGoItem(true);
    }
}

// Announces that the first penalty was served and returns its value, or 0 when none is pending.
// The entry stays in the list until ServePenalty removes it.
int VehicleScoring::PostPenaltyServed() {
    PostBareMessage(kMessageRaceControl, ScoringRC::kPenaltyServed, slotIndex,
                    static_cast<float>(gClock.sessionTime));
    return penaltyCount > 0 ? penalties[0].value : 0;
}

void VehicleScoring::ServePenalty() {
    if (penaltyCount <= 0) {
        return;
    }
    // Moves the later penalties down by one, so that the oldest is served first and the next
    // becomes number 0.
    std::copy(std::begin(penalties) + 1, std::begin(penalties) + penaltyCount, std::begin(penalties));
    --penaltyCount;
    penalties[penaltyCount] = Penalty();
    if (owner != nullptr) {
        // The pit item stays on while another penalty is waiting.
        owner->vehicle.pit.SetStopGoItem(penaltyCount > 0);
    }
}

void VehicleScoring::PostRetirement(bool retired) {
    if (gSession.sessionType != kSessionRace) {
        return;
    }
    const float now = static_cast<float>(gClock.sessionTime);
    // The leading :: below selects the free function; the plain name would find this method
    // instead. The reason is clamped to what the message's signed byte can hold.
    if (retired) {
        ::PostRetirement(slotIndex, now, static_cast<int8_t>(std::clamp(retirementReason, 0, 127)));
    } else {
        PostBareMessage(kMessageRaceControl, ScoringRC::kRejoined, slotIndex, now);
    }
}

void VehicleScoring::ApplyRetirementMessage(const GameMessage& message) {
    if (message.Subtype() == ScoringRC::kRetired) {
        int8_t reason = 0;
        // Only a running car can retire, so a repeated message or one for a finished car changes
        // nothing.
        if (!ReadRetirement(message, reason) || status != kStatusRunning) {
            return;
        }
        status = kStatusRetired;
        // A reason already recorded on this machine takes precedence over the one in the message.
        if (retirementReason == 0) {
            retirementReason = reason;
        }
        if (owner != nullptr && links.onRetirementApplied != nullptr) {
            links.onRetirementApplied(*owner, true);
        }
    } else if (message.Subtype() == ScoringRC::kRejoined && status == kStatusRetired) {
        status = kStatusRunning;
        if (owner != nullptr && links.onRetirementApplied != nullptr) {
            links.onRetirementApplied(*owner, false);
        }
    }
}

void VehicleScoring::MarkLap() {
    // Takes the first free entry, marked by -1; when the list is full the lap isn't recorded.
    for (int32_t& mark : markedLaps) {
        if (mark == -1) {
            mark = laps;
            return;
        }
    }
}

// Negative means that a goes before b. The criteria are disqualification, laps, having finished,
// then finish time or position on the track; TieBreak settles the rest, and also the order among
// disqualified cars.
int RaceOrderCompare(const VehicleScoring& a, const VehicleScoring& b) {
    using S = VehicleScoring;
    const bool aOut = a.status == S::kStatusDisqualified;
    const bool bOut = b.status == S::kStatusDisqualified;
    if (aOut != bOut) {
        return aOut ? 1 : -1;
    }
    if (!aOut) {
        // Laps come before the finished status, so a car still running with more laps stands ahead
        // of one that finished with fewer.
        if (a.laps != b.laps) {
            return a.laps > b.laps ? -1 : 1;
        }
        const bool aDone = a.status == S::kStatusFinished;
        const bool bDone = b.status == S::kStatusFinished;
        if (aDone && bDone) {
            if (const int c = Compare(a.finishTime, b.finishTime)) {
                return c;
            }
        } else if (aDone != bDone) {
            return aDone ? -1 : 1;
        } else {
            // On equal laps the car in the later sector leads, and within one sector the greater
            // orderDistance; the arguments are swapped below because Compare puts the smaller
            // value first.
            if (a.currentSector != b.currentSector) {
                return a.currentSector > b.currentSector ? -1 : 1;
            }
            if (const int c = Compare(b.orderDistance, a.orderDistance)) {
                return c;
            }
        }
    }
    return TieBreak(a, b);
}

int BestLapOrderCompare(const VehicleScoring& a, const VehicleScoring& b) {
    using S = VehicleScoring;
    const bool aOut = a.status == S::kStatusDisqualified;
    const bool bOut = b.status == S::kStatusDisqualified;
    if (aOut != bOut) {
        return aOut ? 1 : -1;
    }
    // A best time of 0 or less means no timed lap, and such cars follow the timed ones.
    const bool aTimed = a.best[0] > 0.0f;
    const bool bTimed = b.best[0] > 0.0f;
    if (aTimed != bTimed) {
        return aTimed ? -1 : 1;
    }
    if (aTimed) {
        if (const int c = Compare(a.best[0], b.best[0])) {
            return c;
        }
    }
    return TieBreak(a, b);
}

// A race uses the stored place. Other sessions count the cars with a better claim at this moment:
// two ahead give place 3.
int GetSessionPlace(const VehicleSlot& car) {
    if (gSession.sessionType == kSessionRace) {
        return car.scoring.place;
    }
    int place = 1;
    for (const VehicleSlot* other : gDynMan.slotList) {
        if (other != &car && other->IsOccupied() && BestLapOrderCompare(other->scoring, car.scoring) < 0) {
            ++place;
        }
    }
    return place;
}

bool SetSectorBest(int line, int slot, bool force) {
    if (line < 0 || line > 2) {
        return false;
    }
    // Holds the slot of the car with the best time for this line, or kNoCar while there is none.
    uint8_t& holder = gSessionRules.sectorBest[line];
    const int old = holder;
    if (!force) {
        const VehicleSlot* held = gDynMan.Slot(old);
        const VehicleSlot* car = gDynMan.Slot(slot);
        if (old != VehicleScoring::kNoCar && old < gDynMan.vehicleCount && held != nullptr) {
            const float mine = car != nullptr ? car->scoring.best[line] : -1.0f;
            // Only a slower or unset time is turned away; an equal one takes over. The caller must
            // have stored the new time in best[line] first, since that is what is compared.
            if (mine == -1.0f || mine > held->scoring.best[line]) {
                return false;
            }
        }
        gCommentaryStats.OnLapEvent(line, slot, old);
    }
    // A slot outside the list clears the holder, which together with force serves to reset it.
    holder = static_cast<uint8_t>(slot >= 0 && slot < DynMan::kSlotCount ? slot : VehicleScoring::kNoCar);
    return true;
}

void AssignPlacesByCarNumber(int) {
    // Occupied slots in car-number order; equal numbers keep slot order.
    std::array<VehicleSlot*, DynMan::kSlotCount> cars{};
    int count = 0;
    // Cars numbered 999 or more take no place.
    constexpr int kUnnumbered = 999;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() && slot->carNumber < kUnnumbered) {
            cars[count++] = slot;
        }
    }
    // Stable, so that cars with the same number keep their slot order and the result doesn't vary.
    std::stable_sort(cars.begin(), cars.begin() + count,
                     [](const VehicleSlot* a, const VehicleSlot* b) { return a->carNumber < b->carNumber; });
    for (int i = 0; i < count; ++i) {
        // Places run from 1 without holes, because cars that were left out never entered the
        // array. SetPlace reports the changes to the commentary.
        cars[i]->scoring.SetPlace(i + 1);
    }
}
