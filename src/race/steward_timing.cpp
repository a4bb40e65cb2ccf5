/*
 * Turns line crossings into scoring and pit-lane changes, and keeps the running order and the flag
 * state of the lap. The two trigger handlers act as cars hit timing and pit lines, while
 * UpdateRunningOrder works on a timer: lap distances first, then pit-exit traffic and the sort
 * that read them, then the yellow flags. Results go out as messages; ApplyFlagMessage writes
 * received flags into the segments that the Get methods read. BuildFlagSegments has to size those
 * segments before flags can be stored or worked out.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/actor_manager.h"
#include "engine/instance.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "race/steward.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"

namespace {

using TimingRC = RaceControlMessage;

float TimingNow() {
    return static_cast<float>(gClock.sessionTime);
}

// The SPECIAL1 word of an instance; fallback when it has none.
int32_t SpecialValue(const Instance* instance, int32_t fallback) {
    int32_t value = fallback;
    if (instance != nullptr) {
        instance->GetSpecialValue(&value, Instance::kFlagSpecial1);
    }
    return value;
}

// The car whose probe raised the event (its body's SPECIAL1 is the slot); null for any other probe.
VehicleSlot* CarOfEvent(const CollisionEvent& event) {
    VehicleSlot* car = gDynMan.Slot(SpecialValue(event.probingInstance, -1));
    return car != nullptr && car->IsOccupied() ? car : nullptr;
}

// The local player's slot, the car the flag commentary is about; -1 without one.
int TimingPlayerSlot() {
    return gDynMan.player != nullptr && gDynMan.player->IsOccupied() ? gDynMan.player->index : -1;
}

float Speed(const Vehicle& car) {
    return std::sqrt(car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                     car.velocity[2] * car.velocity[2]);
}

} // namespace

// Passes a car's crossing to its scoring, then clears the probe's hits whether or not a car was
// found.
int32_t Steward::OnTimingTrigger(const CollisionEvent& event) {
    if (VehicleSlot* car = CarOfEvent(event)) {
        // Lap and sector are copied before OnTimingLine changes them, so a computer driver hears
        // nothing of a crossing that left both as they were.
        const int32_t laps = car->scoring.laps;
        const int32_t sector = car->scoring.currentSector;
        car->scoring.OnTimingLine(event);
        // The computer driver hears of the line it crossed (1 finish, 2 and 3 the sector lines).
        if (car->vehicle.control == kControlAI &&
            (car->scoring.laps != laps || car->scoring.currentSector != sector)) {
            car->ai.OnTrackEvent(car->scoring.currentSector + 1, 0);
        }
    }
    if (event.probingInstance != nullptr) {
        event.probingInstance->ClearProbeHits(event.probeIndex);
    }
    return 0;
}

// Only the pit-in value of the line means entry; any other value, including a line without one, is
// handled as an exit.
int32_t Steward::OnPitTrigger(const CollisionEvent& event) {
    if (VehicleSlot* car = CarOfEvent(event)) {
        if (SpecialValue(event.hitInstance, 0) == kLinePitIn) {
            car->vehicle.pit.EnterPitLane();
            if (car->vehicle.control == kControlAI) {
                car->ai.OnTrackEvent(4, 0);
            }
            const float now = TimingNow();
            // One entry sound serves cars that come in close together: entries at 100, 102 and 104
            // s sound at 100 and 104. The absolute difference lets the sound play again after the
            // session clock has jumped back by more than 3 s.
            if (std::fabs(now - gSteward.lastPitEntrySound) > 3.0f) {
                PostBareMessage(kMessageSound, TimingRC::kPitEntrySound, car->index, now);
                gSteward.lastPitEntrySound = now;
            }
        } else {
            car->vehicle.pit.ExitPitLane();
            if (car->vehicle.control == kControlAI) {
                car->ai.OnTrackEvent(5, 0);
            }
            if (car->IsPlayer() && links.restoreCockpitMode != nullptr) {
                links.restoreCockpitMode();
            }
        }
    }
    if (event.probingInstance != nullptr) {
        event.probingInstance->ClearProbeHits(event.probeIndex);
    }
    return 0;
}

// Splits the lap into equal segments of just under 200 m: 4000 m gives trunc(20 + 1) = 21 segments
// of about 190 m. Without a usable length there is one segment and a scale of 0, so finite
// distances still map to a valid index. Existing flags and the record of sent ones are wiped.
void Steward::BuildFlagSegments(float lapLength) {
    // A flag entry carries segment x 64 in 16 bits: 1024 segments at most (a lap of 204 km).
    constexpr int kMaxSegments = 1024;
    int count = 1;
    if (lapLength > 0.0f && std::isfinite(lapLength)) {
        const double n = std::trunc(static_cast<double>(lapLength) * 0.005 + 1.0);
        // The clamp is done in double, before the cast, because a huge length would not fit an
        // int.
        count = static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxSegments)));
    }
    segments.assign(static_cast<size_t>(count), FlagSegment());
    lastSent.assign(static_cast<size_t>(count), 0);
    const bool hasLength = lapLength > 0.0f && std::isfinite(lapLength);
    for (int i = 0; i < count; ++i) {
        segments[static_cast<size_t>(i)].endDistance =
            hasLength ? static_cast<float>(static_cast<double>(i + 1) * lapLength / count) : 0.0f;
    }
    // Rounding could leave the last end slightly off the lap length, so it is set exactly.
    if (hasLength) {
        segments.back().endDistance = lapLength;
    }
    segmentsPerMetre = hasLength ? static_cast<float>(count) / lapLength : 0.0f;
}

// Reads the segment before the one that holds d, the same shift UpdateYellowFlags uses when it
// marks a slow car. On a 1000 m lap with 6 segments, 200 m gives floor(1.2) - 1 = 0, and 100 m
// gives -1, which wraps to segment 5.
int Steward::GetFlagAtDistance(float d) const {
    const int n = static_cast<int>(segments.size());
    // A NaN would pass through the clamp and make the cast to an index undefined.
    if (n == 0 || !std::isfinite(d)) {
        return 0;
    }
    double index = std::floor(static_cast<double>(d) * segmentsPerMetre) - 1.0;
    if (index < 0.0) {
        index += n;
    }
    index = std::clamp(index, 0.0, static_cast<double>(n - 1));
    return segments[static_cast<size_t>(index)].state;
}

// Reads the segment that holds d itself, without the shift back; distances outside the lap take
// the first or last segment instead of wrapping.
int Steward::GetFlagAtDistanceClamped(float d) const {
    const int n = static_cast<int>(segments.size());
    if (n == 0 || !std::isfinite(d)) {
        return 0;
    }
    const double index =
        std::clamp(std::floor(static_cast<double>(d) * segmentsPerMetre), 0.0, static_cast<double>(n - 1));
    return segments[static_cast<size_t>(index)].state;
}

// Reduces a sector's segments to one state by rank: 3 ends the search at once, then 8 outranks 2.
// Other states count as 0, as does a sector without segments.
int Steward::GetSectorFlag(int sector) const {
    const int first = gTrackSectors.FirstSegment(sector);
    const int last = gTrackSectors.LastSegment(sector);
    const int n = static_cast<int>(segments.size());
    bool yellow = false;
    bool eight = false;
    if (first < 0 || last < 0) {
        return 0;
    }
    for (int i = std::max(first, 0); i <= last && i < n; ++i) {
        const int state = segments[static_cast<size_t>(i)].state;
        if (state == 3) {
            return 3;
        }
        eight = eight || state == 8;
        yellow = yellow || state == 2;
    }
    return eight ? 8 : (yellow ? 2 : 0);
}

int Steward::GetPlace(const VehicleSlot& car) const {
    return GetSessionPlace(car);
}

void Steward::ApplyFlagMessage(const GameMessage& message) {
    FlagPayload payload;
    if (!ReadFlags(message, payload)) {
        return;
    }
    // A reset clears the whole lap before its entries are applied; other flag messages change just
    // the segments they list.
    if (message.Subtype() == TimingRC::kFlagsReset) {
        for (FlagSegment& segment : segments) {
            segment.state = 0;
        }
    }
    for (int i = 0; i < payload.count; ++i) {
        // An entry packs segment and state in one number: with 64 states, 322 is segment 5, state
        // 2. Segments beyond the current lap's count are dropped.
        const size_t segment = payload.entries[i] / TimingRC::kFlagStates;
        if (segment < segments.size()) {
            segments[segment].state = payload.entries[i] % TimingRC::kFlagStates;
        }
    }
}

// Projects each car onto the line between its waypoint's neighbours to get a distance finer than
// the waypoint spacing. A car without a waypoint keeps its old distances.
void Steward::UpdateLapDistances() {
    const float lapLength = gAIDatabase.lapLength;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (!slot->IsOccupied()) {
            continue;
        }
        VehicleScoring& scoring = slot->scoring;
        const Waypoint* waypoint = slot->vehicle.GetCurrentWaypoint();
        if (waypoint == nullptr) {
            continue;
        }
        // At an open end of the path the waypoint stands in for its missing neighbour; if both are
        // missing the length is 0 and the offset stays 0.
        const Waypoint* previous = waypoint->previous != nullptr ? waypoint->previous : waypoint;
        const Waypoint* next = waypoint->next != nullptr ? waypoint->next : waypoint;
        float direction[3];
        float length = 0.0f;
        for (int k = 0; k < 3; ++k) {
            direction[k] = next->position[k] - previous->position[k];
            length += direction[k] * direction[k];
        }
        length = std::sqrt(length);
        float along = 0.0f;
        if (length > 0.0f) {
            for (int k = 0; k < 3; ++k) {
                along += (slot->vehicle.position[k] - waypoint->position[k]) * direction[k] / length;
            }
        }
        const float onPath = waypoint->lapDistance + along;
        // The waypoint is already past the line but the scoring still has the car in the last
        // sector, so it is held at a full lap; a small distance here would drop it down the order.
        if (scoring.currentSector == 2 && waypoint->score == 0) {
            scoring.lapDistance = lapLength;
            scoring.orderDistance = lapLength;
        } else if (scoring.currentSector == 0 && waypoint->score == 2) {
            // Still behind the line (the grid at the start): no distance into the lap yet, but the order
            // needs how far short of the line the car is, or the field there keeps its grid places.
            scoring.lapDistance = 0.0f;
            // On a 4000 m lap a car at 3950 m gets -50, which sorts behind one at -20.
            scoring.orderDistance = onPath - lapLength;
        } else {
            scoring.lapDistance = onPath;
            scoring.orderDistance = onPath;
        }
    }
}

// Tells whether a car on the main path is within five seconds, at its present speed, of the pit
// exit. It reads lapDistance, so UpdateLapDistances must have run first.
bool Steward::PitExitTrafficNow() const {
    const float lapLength = gAIDatabase.lapLength;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (!slot->IsOccupied()) {
            continue;
        }
        const Waypoint* waypoint = slot->vehicle.currentWaypoint;
        if (waypoint == nullptr || waypoint->branchId != 0) {
            continue;
        }
        const float d = slot->scoring.lapDistance;
        const float look = pitExitDistance - 5.0f * Speed(slot->vehicle);
        // A negative look reaches back over the line. With the exit at 100 m, a 4000 m lap and a
        // car at 60 m/s, look is -200, so the car counts above 3800 m or below 100 m.
        if (look >= 0.0f) {
            if (look < d && d < pitExitDistance) {
                return true;
            }
        } else if (d < pitExitDistance || d > lapLength + look) {
            return true;
        }
    }
    return false;
}

int Steward::SortOccupiedSlots(uint8_t (&order)[kSlotCount]) {
    int count = 0;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() && count < kSlotCount) {
            order[count++] = static_cast<uint8_t>(slot->index);
        }
    }
    const bool race = gSession.sessionType == kSessionRace;
    std::sort(order, order + count, [race](uint8_t a, uint8_t b) {
        const VehicleScoring& first = gDynMan.slots[a].scoring;
        const VehicleScoring& second = gDynMan.slots[b].scoring;
        return (race ? RaceOrderCompare(first, second) : BestLapOrderCompare(first, second)) < 0;
    });
    return count;
}

// Does its work once per kOrderPeriod and returns early on the frames between.
void Steward::UpdateRunningOrder() {
    orderTimer -= static_cast<float>(gClock.frameTime);
    if (orderTimer > 0.0f) {
        return;
    }
    orderTimer = kOrderPeriod;
    const float now = TimingNow();

    UpdateLapDistances();
    const bool traffic = PitExitTrafficNow();
    if (traffic != (pitExitTraffic != 0)) {
        PostBareMessage(kMessageRaceControl, traffic ? TimingRC::kPitTrafficOn : TimingRC::kPitTrafficOff,
                        TimingRC::kNoCar, now);
    }

    uint8_t order[kSlotCount];
    const int count = SortOccupiedSlots(order);
    // The second test catches a car that left from the end: 3, 1 matches the start of 3, 1, 5, but
    // the old third entry is not kNoCar. It relies on the unused tail being filled with kNoCar
    // below.
    const bool changed = std::memcmp(order, runningOrder, static_cast<size_t>(count)) != 0 ||
                         (count < kSlotCount && runningOrder[count] != kNoCar);
    bool send = changed;
    if (changed) {
        std::memset(runningOrder, kNoCar, sizeof runningOrder);
        std::memcpy(runningOrder, order, static_cast<size_t>(count));
    } else if (++orderCounter % kOrderResend == 0) {
        send = true;
    }
    // A replay's order is the one it recorded (the playback posts it): an order worked out from the replayed
    // cars would override it.
    if (send && !gReplayStatus.IsPlayingBack()) {
        orderCounter = 0;
        float leader[3] = {-1.0f, -1.0f, -1.0f};
        if (count > 0) {
            const VehicleScoring& first = gDynMan.slots[order[0]].scoring;
            for (int k = 0; k < 3; ++k) {
                leader[k] = first.bestLapLines[k];
            }
        }
        PostRunningOrder(now, leader, order, count);
    }
    UpdateYellowFlags();
}

// Marks state 2 behind cars moving too slowly along the track, and posts the list when it differs
// from the last one sent or kFlagResend has passed. The comparison is with lastSent, since
// segments change through messages.
void Steward::UpdateYellowFlags() {
    const int n = static_cast<int>(segments.size());
    if (n == 0) {
        return;
    }
    const float now = TimingNow();
    const SessionRules& rules = gSessionRules;
    // The working state of this update; the segments keep what the messages set.
    int32_t working[1024] = {};
    const bool startPhase = gSession.sessionType == kSessionRace && gSession.racePhase == kPhaseRacing &&
                            now - rules.phaseStart < 20.0f;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (!slot->IsOccupied() || slot->scoring.status == VehicleScoring::kStatusRetired) {
            continue;
        }
        Vehicle& car = slot->vehicle;
        const Waypoint* waypoint = car.GetCurrentWaypoint();
        if (waypoint == nullptr) {
            continue;
        }
        float threshold = 0.0f;
        if (waypoint->branchId == 0) {
            const float v = waypoint->reachableSpeed;
            // A reachable speed of 80 gives max(20, 18) = 20, and 50 gives max(-10, 11.25) =
            // 11.25, so slow corners keep a positive limit.
            threshold = std::max(v - 60.0f, v * 0.225f);
        } else {
            // In the pit lane a car may stand still; just one rolling backwards faster than 1
            // falls below the limit.
            threshold = car.pit.inPitLane != 0 ? -1.0f : rules.pitSpeedLimit * 0.5f;
        }
        if (startPhase) {
            // Keeps the standing field from raising flags at the start: the limit is -10 at first,
            // -4 after 1 s and 20 after 5 s, unless the normal one is lower.
            threshold = std::min(threshold, (now - rules.phaseStart) * 6.0f - 10.0f);
        }
        float along = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Speed is measured along the waypoint's direction, so a car facing or sliding the
            // wrong way counts as negative.
            along += car.velocity[k] * waypoint->direction[k];
        }
        if (along < threshold) {
            double index = std::floor(static_cast<double>(car.GetLapDistance()) * segmentsPerMetre) - 1.0;
            if (index < 0.0) {
                index += n;
            }
            working[static_cast<int>(std::clamp(index, 0.0, static_cast<double>(n - 1)))] = 2;
        }
    }
    bool anyChanged = false;
    uint16_t entries[1024];
    int entryCount = 0;
    for (int i = 0; i < n; ++i) {
        if (working[i] != lastSent[static_cast<size_t>(i)]) {
            gCommentaryStats.OnFlag(working[i], lastSent[static_cast<size_t>(i)],
                                    segments[static_cast<size_t>(i)].endDistance, TimingPlayerSlot(), 0);
            lastSent[static_cast<size_t>(i)] = working[i];
            anyChanged = true;
        }
        if (working[i] != 0) {
            // Segment 1023 with state 2 packs to 65474, which still fits 16 bits.
            entries[entryCount++] = static_cast<uint16_t>(i * TimingRC::kFlagStates + working[i]);
        }
    }
    if (anyChanged || now - lastFlagSend > kFlagResend) {
        lastFlagSend = now;
        PostFlags(now, entries, entryCount);
    }
}
