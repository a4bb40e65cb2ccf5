#include "race/pitstop_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/random_table.h"
#include "track/session_rules.h"
#include "track/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

static_assert(PitStopManager::kSlotCount == VehicleSlot::kSlotCount);

PitStopManager gPitStopManager;
PitStopManagerLinks PitStopManager::links;

namespace {

// A moving car in the pit lane closer than this (m) behind a car in its garage keeps it in.
constexpr float kTrafficGap = 55.0f;
constexpr float kMovingSquared = 4.0f; // (2 m/s)^2
// The AI modes of a car standing or parked in the pit lane.
constexpr int kModeStanding = 4;
constexpr int kModeParked = 5;

const PitStopManagerLinks& Links() {
    return PitStopManager::links;
}

bool InPitLaneState(const VehicleSlot& car) {
    return Links().inPitLaneState != nullptr ? Links().inPitLaneState(car) : car.vehicle.pit.inPitLane != 0;
}

int AIMode(const VehicleSlot& car) {
    return Links().aiMode != nullptr ? Links().aiMode(car) : 0;
}

// Distance (m) of the car along the pit lane, from its nearest waypoint; false without a path.
bool PitLaneDistance(VehicleSlot& car, float& d) {
    const Waypoint* w = car.vehicle.GetCurrentWaypoint();
    if (w == nullptr) {
        return false;
    }
    d = w->pitLaneDistance;
    return true;
}

// Distance (m) along the path: the pit lane's for a car in the table, the lap's otherwise.
bool PathDistance(VehicleSlot& car, bool inTable, float& d) {
    if (inTable) {
        return PitLaneDistance(car, d);
    }
    const Waypoint* w = car.vehicle.GetCurrentWaypoint();
    if (w == nullptr) {
        return false;
    }
    d = w->lapDistance;
    return true;
}

// A set of slots by their place in the slot array.
struct SlotMask {
    static constexpr int kWords = (VehicleSlot::kSlotCount + 63) / 64;
    uint64_t bits[kWords] = {};
    void Set(int place) { bits[place / 64] |= uint64_t{1} << (place % 64); }
    bool Has(int place) const { return (bits[place / 64] >> (place % 64) & 1) != 0; }
};

// What the car-ahead search reads of every slot, in one small table so that a search reads the 15-KB slot
// records only of the cars it measures: control kind and slot index, and the occupied slots the computer
// does not drive. Neither changes while the computer drivers step (DynMan::driversStep is odd then): the
// table is made once for all the searches of that loop, and afresh for a search outside it.
struct SlotKinds {
    int32_t control[VehicleSlot::kSlotCount];
    int32_t index[VehicleSlot::kSlotCount];
    SlotMask notAI;
    // The drivers' loop it was made in; even: none.
    uint64_t step = 0;
};
SlotKinds gSlotKinds;

const SlotKinds& CurrentSlotKinds() {
    SlotKinds& kinds = gSlotKinds;
    const uint64_t step = gDynMan.driversStep;
    if (step % 2 == 1 && kinds.step == step) {
        return kinds;
    }
    kinds.notAI = SlotMask();
    for (int place = 0; place < VehicleSlot::kSlotCount; ++place) {
        const VehicleSlot& slot = gDynMan.slots[place];
        const int32_t control = slot.vehicle.control;
        kinds.control[place] = control;
        kinds.index[place] = slot.index;
        if (control != kControlNone && control != kControlAI) {
            kinds.notAI.Set(place);
        }
    }
    kinds.step = step;
    return kinds;
}

} // namespace

void PitStopManager::WriteEntry(int entry, VehicleSlot* car) {
    occupants_[entry] = car;
    const uint64_t bit = uint64_t{1} << (entry % 64);
    held_[entry / 64] = car != nullptr ? held_[entry / 64] | bit : held_[entry / 64] & ~bit;
}

void PitStopManager::ClearTable() {
    std::fill(std::begin(occupants_), std::end(occupants_), nullptr);
    std::fill(std::begin(held_), std::end(held_), uint64_t{0});
}

int PitStopManager::Init() {
    TRACE(2, "Entered PitStopManager::Init()");
    ClearTable();
    nextDeparture = 0.0f;
    return 0;
}

int PitStopManager::Restart() {
    TRACE(2, "Entered PitStopManager::Restart()");
    ClearTable();
    nextDeparture = 0.0f;
    return 0;
}

void PitStopManager::SetOccupant(VehicleSlot& car, bool in) {
    if (car.index < 0 || car.index >= kSlotCount) {
        return;
    }
    WriteEntry(car.index, in ? &car : nullptr);
}

float PitStopManager::Room() const {
    int out = 0;
    for (const VehicleSlot& car : gDynMan.slots) {
        if (car.IsOccupied() &&
            (car.index < 0 || car.index >= kSlotCount || occupants_[car.index] == nullptr)) {
            ++out;
        }
    }
    const int session = gSession.SessionType();
    const bool busy =
        session == kSessionPractice3 || session == kSessionPractice4 || session == kSessionQualify;
    const float crowd = static_cast<float>(out) / (busy ? 11.0f : 14.0f);
    return std::max(0.01f, 1.0f - crowd);
}

float PitStopManager::Eagerness(VehicleSlot& car, float f, float room, float now) {
    const float driven = Links().plannedLapsDriven != nullptr ? Links().plannedLapsDriven(car) : 0.0f;
    const int box = car.pitIndex;
    const auto byRoom = [room](float high, float middle) {
        return room > 0.8f ? high : room > 0.4f ? middle : 0.01f;
    };
    if (f < 0.25f) {
        if (driven >= 0.35f) {
            return byRoom(0.8f, 0.1f);
        }
        return box >= 0 && box <= 3 ? 0.25f : box >= 4 && box <= 7 ? 0.7f : 0.85f;
    }
    if (f < 0.5f) {
        if (driven >= 0.7f) {
            return byRoom(0.8f, 0.2f);
        }
        return box >= 0 && box <= 3 ? 0.4f : 0.66f;
    }
    if (f < 0.75f) {
        if (driven < 0.5f) {
            return 1.0f;
        }
        const int lapsLeft = Links().lapsLeftInRun != nullptr ? Links().lapsLeftInRun(car) : 0;
        const float bestLap = std::max(0.0f, car.scoring.best[0]);
        const float need = std::max(360.0f, static_cast<float>(lapsLeft) * bestLap);
        const float start = gSessionRules.phaseStart;
        const float left = std::max(1.0f, std::min(start + 7200.0f, gSessionRules.sessionEnd) - now);
        return need <= left ? need / left : 1.0f;
    }
    return now > nextDeparture ? -1.0f : 1.0f;
}

bool PitStopManager::MayLeaveGarage(VehicleSlot& car) {
    const float now = static_cast<float>(gClock.sessionTime);
    // 1. Cars that left the pit lane leave the table; moving traffic close behind keeps the car in.
    float here = 0.0f;
    const bool placed = PitLaneDistance(car, here);
    for (int k = 0; k < kSlotCount; ++k) {
        VehicleSlot* const entry = occupants_[k];
        if (entry == nullptr) {
            continue;
        }
        if (!InPitLaneState(*entry)) {
            WriteEntry(k, nullptr);
            continue;
        }
        const Vehicle& other = entry->vehicle;
        const int mode = AIMode(*entry);
        const float speed2 = other.velocity[0] * other.velocity[0] + other.velocity[1] * other.velocity[1] +
                             other.velocity[2] * other.velocity[2];
        float there = 0.0f;
        if (entry != &car && placed && mode != kModeStanding && mode != kModeParked &&
            speed2 > kMovingSquared && PitLaneDistance(*entry, there) && here - there >= 0.0f &&
            here - there < kTrafficGap) {
            return false;
        }
    }
    // 2. In a race every car goes when it likes.
    if (gSession.SessionType() == kSessionRace) {
        return true;
    }
    // 3. Its runs are done.
    if (Links().doneAllRuns != nullptr && Links().doneAllRuns(car)) {
        return false;
    }
    // 4. The crowd out on the track.
    const float room = Room();
    // 5. How eager the car is at this point of the session.
    const float start = gSessionRules.phaseStart;
    const float duration = gSessionRules.sessionEnd - start;
    const float f = (now - start) / std::max(1.0f, std::min(duration, 3600.0f));
    const float a = Eagerness(car, f, room, now);
    bool yes = a < 0.0f;
    if (!yes) {
        // 6. Eager cars in an empty session go at once; the others at random, one every 18 s at most.
        float p = a * room * 18.0f;
        if (p == 0.0f) {
            p = 0.001f;
        }
        const float span = std::max(1.0f, std::min(start + 1300.0f, gSessionRules.sessionEnd) - start);
        const float w = span * 0.25f / p;
        if (w >= 1.0f) {
            const int divisor = static_cast<int>(std::min(w, 2.0e9f));
            if (gRandomTable.Rand() % divisor != 0 || now < nextDeparture) {
                return false;
            }
        } else if (!(now > nextDeparture)) {
            return false;
        }
        yes = true;
    }
    // 7. The next car waits its turn.
    nextDeparture = now + kDepartureGap;
    return yes;
}

VehicleSlot* PitStopManager::FindCarAhead(int index) {
    if (index < 0 || index >= kSlotCount || occupants_[index] == nullptr) {
        return nullptr;
    }
    VehicleSlot& car = *occupants_[index];
    float here = 0.0f;
    if (!PathDistance(car, true, here)) {
        return nullptr;
    }
    const SlotKinds& kinds = CurrentSlotKinds();
    // The slots measured, by place in the slot array: the occupied ones in the table (an entry holds its car
    // when the car's slot index names the entry) and the occupied ones the computer does not drive. A
    // table entry that is no slot of the array is never among them.
    SlotMask table;
    VehicleSlot* const slots = gDynMan.slots;
    for (int word = 0; word < kMaskWords; ++word) {
        for (uint64_t bits = held_[word]; bits != 0; bits &= bits - 1) {
            const int k = word * 64 + std::countr_zero(bits);
            VehicleSlot* const entry = occupants_[k];
            // Mostly the entry's own slot; else found by its distance from the array's start.
            int place = k;
            if (entry != &slots[k]) {
                const std::uintptr_t offset =
                    reinterpret_cast<std::uintptr_t>(entry) - reinterpret_cast<std::uintptr_t>(slots);
                if (offset >= sizeof(gDynMan.slots) || offset % sizeof(VehicleSlot) != 0) {
                    continue;
                }
                place = static_cast<int>(offset / sizeof(VehicleSlot));
            }
            if (kinds.index[place] == k && kinds.control[place] != kControlNone) {
                table.Set(place);
            }
        }
    }
    VehicleSlot* best = nullptr;
    float bestGap = 0.0f;
    // In slot order: asking a car not in the table for its place moves its nearest waypoint on.
    for (int word = 0; word < SlotMask::kWords; ++word) {
        for (uint64_t bits = table.bits[word] | kinds.notAI.bits[word]; bits != 0; bits &= bits - 1) {
            const int place = word * 64 + std::countr_zero(bits);
            VehicleSlot* other = &slots[place];
            if (other == &car) {
                continue;
            }
            float there = 0.0f;
            if (!PathDistance(*other, table.Has(place), there)) {
                continue;
            }
            const float gap = there - here;
            if (gap > 0.0f && (best == nullptr || gap < bestGap)) {
                best = other;
                bestGap = gap;
            }
        }
    }
    return best;
}
