#include "vehicle/scoring.h"

#include <algorithm>
#include <array>

#include "core/dict.h"
#include "game/game_message.h"
#include "game/message_center.h"
#include "race/steward.h"
#include "vehicle/dynman.h"

namespace {

constexpr int kRetirementSubtype = 26;

} // namespace

void VehicleScoring::Reset() {
    VehicleSlot* const keptOwner = owner;
    const int32_t keptIndex = slotIndex;
    *this = VehicleScoring();
    owner = keptOwner;
    slotIndex = keptIndex;
}

void VehicleScoring::ClearPending() {
    status = kStatusRunning;
    fines = 0;
}

bool VehicleScoring::CheckStart(bool jump, bool message) {
    if (owner == nullptr) {
        return false;
    }
    const Vehicle& car = owner->vehicle;
    const float speedSquared = car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                               car.velocity[2] * car.velocity[2];
    float slotPosition[3];
    EulerAngles slotAngles;
    gSteward.GetGridPosition(*owner, slotPosition, slotAngles);
    float reference[3];
    EulerAngles angles;
    car.GetPose(reference, angles);
    const Matrix3 slotAxes = EulerToMatrix(slotAngles);
    // Forward is along -z of the car frame; the forward axis is column 2 negated.
    float d[3];
    float along = 0.0f;
    float align = 0.0f;
    float distanceSquared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        d[i] = reference[i] - slotPosition[i];
        along -= d[i] * slotAxes.m[i][2];
        align += car.orientation.m[i][2] * slotAxes.m[i][2];
        distanceSquared += d[i] * d[i];
    }
    if (jump) {
        return speedSquared <= 1.0f && distanceSquared <= 5.0625f && along <= 1.5f && align >= 0.75f;
    }
    const bool linedUp =
        speedSquared <= 1.0f && distanceSquared <= 3.0625f && along <= 1.25f && align >= 0.85f;
    if (message) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("Not Lined Up Properly", text, sizeof(text));
        if (linedUp) {
            gMessageCenter.Remove(text, 0);
        } else if (distanceSquared < 400.0f) {
            gMessageCenter.Post(text, 2, MessageCenter::kLevelColour);
        }
    }
    return linedUp;
}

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
    std::stable_sort(cars.begin(), cars.begin() + count,
                     [](const VehicleSlot* a, const VehicleSlot* b) { return a->carNumber < b->carNumber; });
    for (int i = 0; i < count; ++i) {
        cars[i]->scoring.SetPlace(i + 1);
    }
}
