#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/sound.h"
#include "core/byte_io.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_message.h"
#include "game/parts_state.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "game/state_quantiser.h"
#include "presentation/render.h"
#include "race/steward.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"
#include "vehicle/vehicle_impact.h"

namespace {

// DispatchPayload fields are little-endian whatever the host; the handlers read them from the whole payload.
ByteReader DispatchPayload(const GameMessage& message) {
    return ByteReader(message.payload, sizeof message.payload);
}

// The payload bytes a message may claim: never more than the slot holds.
int DispatchPayloadLength(const GameMessage& message) {
    return std::min(message.Length(), GameMessage::kPayloadSize);
}

constexpr int kDispatchSubtypeVehicleState = 0;
constexpr int kDispatchSubtypeCompactState = 7;

// Class 1 subtype 0 and 7 vehicle states, 1 to 6 loose objects: only for cars driven from elsewhere.
void DispatchObjectState(GameMessage& message, int subtype, VehicleSlot* car) {
    if (car == nullptr || car->vehicle.control != kControlRemote) {
        return;
    }
    if (subtype == kDispatchSubtypeVehicleState || subtype == kDispatchSubtypeCompactState) {
        car->StoreRemoteState(message);
        // A compact state carries no control state: the bytes of the full layout's word are whatever the
        // queue slot holds there.
        VehicleStateMsg state;
        state.Read(message.payload, GameMessage::kPayloadSize);
        car->SetRemoteFlags(state.GetControlState());
    } else if (subtype >= 1 && subtype <= 6) {
        gLooseObjectMan.ApplyStateMessage(message);
    }
}

// A car shown from elsewhere takes the packed parts state as its graphics' own: the short (6-byte) form
// without engine effects and emitters, or the whole 18 bytes. Any other length is refused.
void ApplyPartsState(const GameMessage& message, VehicleSlot& car) {
    VehiclePartsState state;
    if (!state.Read(message.payload, GameMessage::kPayloadSize, message.Length())) {
        return;
    }
    state.Write(car.vehicle.geometry.partsState, VehicleGeometry::kPartsStateSize);
}

void DispatchVehicleEvent(GameMessage& message, int subtype, VehicleSlot* car) {
    switch (subtype) {
    case 0:
        if (car != nullptr) {
            car->vehicle.geometry.StartBackfire();
            car->vehicle.sounds.PlayBackfire();
        }
        break;
    case 2:
        if (car != nullptr &&
            (car->vehicle.control == kControlRemote || car->vehicle.control == kControlReplay)) {
            ApplyPartsState(message, *car);
        }
        break;
    case 4:
        gWeather.ApplyWeatherMessage(message);
        break;
    case 5:
        gWeather.sky.ApplySkyMessage(message);
        break;
    case 6:
        gWeather.ApplyLightningMessage(message);
        break;
    case kImpactSubtype: {
        // Only the bytes the header claims were received: a short impact is dropped.
        ImpactPayload impact;
        if (car != nullptr &&
            ReadImpactPayload(message.payload, static_cast<size_t>(DispatchPayloadLength(message)), impact)) {
            if (VehicleGraphics* graphics = gRender.CarGraphics(car->slotNumber)) {
                graphics->ApplyImpact(impact.time, impact.point, impact.direction);
            }
        }
        break;
    }
    case 8:
        if (car != nullptr) {
            if (VehicleGraphics* graphics = gRender.CarGraphics(car->slotNumber)) {
                graphics->PostDeformEvent2(DispatchPayload(message).F32At(0));
            }
        }
        break;
    default:
        break;
    }
}

void DispatchSound(const GameMessage& message, int subtype) {
    if (subtype == 6) {
        const int notice = Sound::kFirstAmbientNotice + gEffectsRandom.Rand() % Sound::kAmbientNoticeCount;
        const float volume = static_cast<float>(message.payload[0]) / 255.0f;
        // Under the in-race menu the thunder waits for the player to come back to the track.
        if (gSession.overlayShown) {
            gSound.HoldNotice(notice, volume);
        } else {
            gSound.PlayNotice(notice, volume);
        }
    } else if (subtype == 7) {
        gSound.ambient.TriggerPitHorn();
        gSound.ambient.lastEventTime = message.time;
    }
}

// Cars driven on another machine or replayed take their timing and pit requests from messages; this
// machine's own and AI cars were timed directly.
bool DrivenElsewhere(const VehicleSlot& car) {
    return car.vehicle.control == kControlRemote || car.vehicle.control == kControlReplay;
}

// 4/7: the leader's best-lap record, then the cars in position order. A byte that names no slot, or a slot
// without a car, takes no place and is nobody's neighbour; the cars after it move up.
void ApplyRunningOrder(const GameMessage& message) {
    RunningOrderPayload payload;
    if (!ReadRunningOrder(message, payload)) {
        return;
    }
    VehicleSlot* cars[DynMan::kSlotCount];
    int count = 0;
    for (int i = 0; i < payload.count; ++i) {
        VehicleSlot* car = gDynMan.Slot(payload.slots[i]);
        if (car != nullptr && car->IsOccupied()) {
            cars[count++] = car;
        }
    }
    for (int i = 0; i < count; ++i) {
        VehicleScoring& scoring = cars[i]->scoring;
        gSteward.runningOrder[i] = static_cast<uint8_t>(cars[i]->index);
        scoring.SetPlace(i + 1);
        scoring.carAhead = i > 0 ? cars[i - 1]->index : VehicleScoring::kNoCar;
        scoring.carBehind = i + 1 < count ? cars[i + 1]->index : VehicleScoring::kNoCar;
    }
    for (int i = count; i < Steward::kSlotCount; ++i) {
        gSteward.runningOrder[i] = Steward::kNoCar;
    }
    if (count > 0 && payload.leaderBest[0] > 0.0f) {
        for (int k = 0; k < 3; ++k) {
            cars[0]->scoring.bestLapLines[k] = payload.leaderBest[k];
        }
    }
}

// Class 4. The network session subtypes (2 to 6, 32, 35 to 38, 41, 42) are handled by the network layer on
// arrival. Penalty, retirement and status messages name a car; one that names none is dropped, and so is a
// payload that does not read.
void DispatchRaceControl(const GameMessage& message, int subtype, VehicleSlot* car) {
    using RC = RaceControlMessage;
    switch (subtype) {
    case RC::kRunningOrder:
        ApplyRunningOrder(message);
        break;
    case RC::kTimingLine: {
        TimingLinePayload crossing;
        if (car != nullptr && DrivenElsewhere(*car) && ReadTimingLine(message, crossing)) {
            car->scoring.CrossLine(crossing.elapsed, message.time, crossing.line, crossing.laps);
        }
        break;
    }
    case RC::kFlagsReset:
    case RC::kFlagsMore:
        gSteward.ApplyFlagMessage(message);
        break;
    case RC::kStartLights:
        if (!gReplayStatus.IsPlayingBack()) {
            gSteward.ApplyStartMessage(message);
        }
        break;
    case RC::kRacePhase:
        gSteward.ApplyPhaseMessage(message);
        break;
    case RC::kStopGo: {
        int8_t value = 0;
        if (car != nullptr && ReadStopGo(message, value)) {
            car->scoring.AddStopGoPenalty(value);
        }
        break;
    }
    case RC::kPenaltyServed:
        if (car != nullptr) {
            car->scoring.ServePenalty();
        }
        break;
    case RC::kRetired:
    case RC::kRejoined:
        if (car != nullptr) {
            car->scoring.ApplyRetirementMessage(message);
        }
        break;
    case RC::kDisqualified:
        if (car != nullptr) {
            car->scoring.status = VehicleScoring::kStatusDisqualified;
        }
        break;
    case RC::kPitTrafficOn:
        gSteward.pitExitTraffic = 1;
        break;
    case RC::kPitTrafficOff:
        gSteward.pitExitTraffic = 0;
        break;
    default:
        break;
    }
}

void DispatchPitStop(const GameMessage& message, int subtype, VehicleSlot* car) {
    if (car == nullptr) {
        return;
    }
    if (subtype == RaceControlMessage::kBodyworkRepaired) {
        float repairTime = 0.0f;
        if (ReadBodyworkRepaired(message, repairTime)) {
            car->vehicle.RepairBodywork();
            if (VehicleGraphics* graphics = gRender.CarGraphics(car->slotNumber)) {
                graphics->PostDeformEvent1(repairTime);
            }
        }
    } else if (subtype == RaceControlMessage::kPitRequest && DrivenElsewhere(*car)) {
        uint8_t state = 0;
        if (ReadPitRequest(message, state)) {
            car->vehicle.pit.ApplyRequest(state, message.time);
        }
    }
}

} // namespace

void GameMessage::Dispatch() {
    const int subtype = Subtype();
    // Null unless the slot is 0..103: messages "for a car" need one.
    VehicleSlot* car = gDynMan.Slot(Slot());
    switch (Class()) {
    case kMessageObjectState:
        DispatchObjectState(*this, subtype, car);
        break;
    case kMessageVehicleEvent:
        DispatchVehicleEvent(*this, subtype, car);
        break;
    case kMessageSound:
        DispatchSound(*this, subtype);
        break;
    case kMessageRaceControl:
        DispatchRaceControl(*this, subtype, car);
        break;
    case kMessagePitStop:
        DispatchPitStop(*this, subtype, car);
        break;
    default:
        break;
    }
}
