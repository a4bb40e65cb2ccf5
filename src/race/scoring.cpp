/*
 * Keeps the small state changes of a car's scoring record and hands out places by car number. The
 * place and the grid position are copied into each other in both directions, so SetGridFromPlace
 * has to save a grid before RestorePlaceFromGrid can bring it back.
 */
#include "race/scoring.h"

#include <algorithm>
#include <array>

#include "game/game_message.h"
#include "vehicle/dynman.h"

namespace {

constexpr int kRetirementSubtype = 26;

} // namespace

void VehicleScoring::Reset() {
    *this = VehicleScoring();
}

void VehicleScoring::ResetForStart() {
    status = 0;
    laps = 0;
    bestLapTime = -1.0f;
    bestLapStart = 0.0f;
    pendingPenalties = 0;
    retired = 0;
}

void VehicleScoring::SetPlace(int newPlace) {
    place = newPlace;
}

void VehicleScoring::SetGridFromPlace() {
    gridPosition = place;
}

void VehicleScoring::RestorePlaceFromGrid() {
    place = gridPosition;
}

void VehicleScoring::AddStopGoPenalty(const GameMessage&) {
    if (pendingPenalties < kMaxPendingPenalties) {
        ++pendingPenalties;
    }
}

void VehicleScoring::ServePenalty() {
    if (pendingPenalties > 0) {
        --pendingPenalties;
    }
}

void VehicleScoring::ApplyRetirementMessage(const GameMessage& message) {
    retired = message.Subtype() == kRetirementSubtype ? 1 : 0;
}

void VehicleScoring::CrossLine(int, float, int16_t, int16_t) {}

void AssignPlacesByCarNumber(int) {
    // Occupied slots in car-number order; equal numbers keep slot order.
    std::array<VehicleSlot*, DynMan::kSlotCount> cars{};
    int count = 0;
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied()) {
            cars[count++] = slot;
        }
    }
    // Only the first count entries are sorted: the rest of the array is null, and the comparison
    // reads through its pointers.
    std::stable_sort(cars.begin(), cars.begin() + count,
                     [](const VehicleSlot* a, const VehicleSlot* b) { return a->carNumber < b->carNumber; });
    // Cars numbered 7, 3 and 12 in slot order get places 2, 1 and 3.
    for (int i = 0; i < count; ++i) {
        cars[i]->scoring.SetPlace(i + 1);
    }
}
