#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/sound.h"
#include "core/byte_io.h"
#include "game/game.h"
#include "game/game_message.h"
#include "game/parts_state.h"
#include "game/random_table.h"
#include "game/state_quantiser.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"
#include "vehicle/vehicle_impact.h"

namespace {

// Payload fields are little-endian whatever the host; the handlers read them from the whole payload.
ByteReader Payload(const GameMessage& message) {
    return ByteReader(message.payload, sizeof message.payload);
}

// The payload bytes a message may claim: never more than the slot holds.
int PayloadLength(const GameMessage& message) {
    return std::min(message.Length(), GameMessage::kPayloadSize);
}

constexpr int kSubtypeVehicleState = 0;
constexpr int kSubtypeCompactState = 7;
constexpr int kSubtypeRetire = 26;

// Class 1 subtype 0 and 7 vehicle states, 1 to 6 loose objects: only for cars driven from elsewhere.
void DispatchObjectState(GameMessage& message, int subtype, VehicleSlot* car) {
    if (car == nullptr || car->vehicle.control != kControlRemote) {
        return;
    }
    if (subtype == kSubtypeVehicleState || subtype == kSubtypeCompactState) {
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
    state.Write(car.vehicle.graphics.partsState, VehicleGraphics::kPartsStateSize);
}

void DispatchVehicleEvent(GameMessage& message, int subtype, VehicleSlot* car) {
    switch (subtype) {
    case 0:
        if (car != nullptr) {
            car->vehicle.graphics.StartBackfire();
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
            ReadImpactPayload(message.payload, static_cast<size_t>(PayloadLength(message)), impact)) {
            car->vehicle.graphics.ApplyImpact(impact.time, impact.point, impact.direction);
        }
        break;
    }
    case 8:
        if (car != nullptr) {
            car->vehicle.graphics.PostDeformEvent2(Payload(message).F32At(0));
        }
        break;
    default:
        break;
    }
}

void DispatchSound(const GameMessage& message, int subtype) {
    if (subtype == 6) {
        if (!gSession.overlayShown) {
            const int notice = Sound::kFirstAmbientNotice + gRandomTable.Rand() % Sound::kAmbientNoticeCount;
            gSound.PlayNotice(notice, static_cast<float>(message.payload[0]) / 255.0f);
        }
    } else if (subtype == 7) {
        gSound.ambient.TriggerPitHorn();
        gSound.ambient.lastEventTime = message.time;
    }
}

// 4/7: three floats for the leader, then the slots in running order. The count is limited to the 104 cars
// a session can hold, and a byte that names no slot takes no place and is nobody's neighbour.
void ApplyRunningOrder(const GameMessage& message) {
    constexpr int kLeaderBytes = 12;
    const int count = std::clamp(PayloadLength(message) - kLeaderBytes, 0, DynMan::kSlotCount);
    const uint8_t* order = &message.payload[kLeaderBytes];
    for (int i = 0; i < count; ++i) {
        VehicleSlot* car = gDynMan.Slot(order[i]);
        gSteward.runningOrder[i] = car != nullptr ? order[i] : Steward::kNoCar;
        if (car == nullptr) {
            continue;
        }
        VehicleScoring& scoring = car->scoring;
        scoring.SetPlace(i + 1);
        const VehicleSlot* ahead = i > 0 ? gDynMan.Slot(order[i - 1]) : nullptr;
        const VehicleSlot* behind = i + 1 < count ? gDynMan.Slot(order[i + 1]) : nullptr;
        scoring.carAhead = ahead != nullptr ? ahead->index : VehicleScoring::kNoCar;
        scoring.carBehind = behind != nullptr ? behind->index : VehicleScoring::kNoCar;
        ByteReader leader = Payload(message);
        if (i == 0 && leader.F32At(0) > 0.0f) {
            for (float& value : scoring.leaderData) {
                value = leader.F32();
            }
        }
    }
}

// Class 4. The network session subtypes (2 to 6, 32, 35 to 38, 41, 42) are handled by the network layer on
// arrival. Penalty, retirement and status messages name a car; one that names none is dropped.
void DispatchRaceControl(const GameMessage& message, int subtype, VehicleSlot* car) {
    switch (subtype) {
    case 7:
        ApplyRunningOrder(message);
        break;
    case 8:
        if (car != nullptr &&
            (car->vehicle.control == kControlRemote || car->vehicle.control == kControlReplay)) {
            ByteReader crossing = Payload(message);
            const int32_t line = crossing.I32();
            const int16_t first = crossing.I16();
            const int16_t second = crossing.I16();
            car->scoring.CrossLine(line, message.time, first, second);
        }
        break;
    case 10:
    case 11:
        gSteward.ApplyFlagMessage(message);
        break;
    case 20:
        if (!gReplayController.IsPlayingBack()) {
            gSteward.ApplyStartMessage(message);
        }
        break;
    case 21:
        gSteward.ApplyPhaseMessage(message);
        break;
    case 23:
        if (car != nullptr) {
            car->scoring.AddStopGoPenalty(message);
        }
        break;
    case 24:
        if (car != nullptr) {
            car->scoring.ServePenalty();
        }
        break;
    case kSubtypeRetire:
    case 27:
        if (car != nullptr) {
            car->scoring.ApplyRetirementMessage(message);
        }
        break;
    case 28:
        if (car != nullptr) {
            car->scoring.status = VehicleScoring::kStatusDisqualified;
        }
        break;
    case 33:
        gSteward.messageFlag = 1;
        break;
    case 34:
        gSteward.messageFlag = 0;
        break;
    default:
        break;
    }
}

void DispatchPitStop(const GameMessage& message, int subtype, VehicleSlot* car) {
    if (car == nullptr) {
        return;
    }
    if (subtype == 0) {
        car->vehicle.RepairBodywork();
        car->vehicle.graphics.PostDeformEvent1(message.time);
    } else if (subtype == 1 && car->vehicle.control == kControlRemote) {
        car->vehicle.pit.ApplyRequest(message);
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
