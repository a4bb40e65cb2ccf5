#include "net/NetComm.h"

#include <algorithm>
#include <cmath>

#include "core/trace_log.h"
#include "game/game.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"

NetComm gNetComm;

void NetComm::ParseCommandLine(const char*) {}

int NetComm::Enter() {
    TRACE(2, "Entered NetComm::Enter()");
    return 0;
}

int NetComm::Setup() {
    TRACE(2, "Entered NetComm::Setup()");
    return 0;
}

int NetComm::Init() {
    TRACE(2, "Entered NetComm::Init()");
    if (IsServer()) {
        gSession.authority = 3;
    } else if (IsMultiplayer()) {
        gSession.authority = 2;
    }
    return 0;
}

int NetComm::Restart() {
    TRACE(2, "Entered NetComm::Restart()");
    return 0;
}

int NetComm::Post() {
    TRACE(2, "Entered NetComm::Post()");
    return 0;
}

int NetComm::Exit() {
    TRACE(2, "Entered NetComm::Exit()");
    return 0;
}

void NetComm::ReceiveStep() {}

void NetComm::UpdateStep() {}

void NetComm::RelayStep() {}

bool NetComm::StoreRemoteState(int slot, const GameMessage& message) {
    VehicleSlot* target = gDynMan.Slot(slot);
    return target != nullptr && target->remoteState.Receive(message);
}

const VehicleStateBuffer* NetComm::RemoteVehicleState(int slot) const {
    const VehicleSlot* target = gDynMan.Slot(slot);
    if (target == nullptr || !target->remoteState.HasNewer()) {
        return nullptr;
    }
    return &target->remoteState;
}

bool NetComm::ExtrapolateRemote(int slot, float t, GameMessage& out) {
    VehicleSlot* target = gDynMan.Slot(slot);
    if (target == nullptr) {
        return false;
    }
    return target->remoteState.Predict(t, out, target->vehicle.GroundClearance(), true);
}

void NetComm::BuildPlaceTable() {}

void NetComm::ApplyQualifyingOrder() {}

float NetComm::PredictionHorizon(int slot, float base) const {
    float b = base > 0.0f ? base : stateInterval;
    const VehicleSlot* car = gDynMan.Slot(slot);
    if (car == nullptr) {
        return std::clamp(b, 0.0f, 0.5f);
    }
    const float* v = car->vehicle.velocity;
    // Miles per hour.
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 2.2369363f;
    if (speed < 25.0f) {
        b *= 2.25f - 0.05f * speed;
    }
    if ((car->flags & VehicleSlot::kFlagInWorld) == 0) {
        b *= 4.0f;
    }
    return std::clamp(b, 0.0f, 0.5f);
}
