// The poses and visual state a car's geometry record holds for drawing: where the car and its wheels are
// drawn, and the packed visual state other machines show the car with.
#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "engine/instance.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/parts_state.h"
#include "vehicle/vehicle_geometry.h"
#include "vehicle/vehicle_slot.h"

namespace {

// A turn about one axis of the car frame (0 x, 1 y, 2 z) by angle (rad), as the Euler matrices turn.
Matrix3 AxisTurn(int axis, float angle) {
    EulerAngles angles{0.0f, 0.0f, 0.0f};
    (axis == 0 ? angles.pitch : axis == 1 ? angles.yaw : angles.roll) = angle;
    return EulerToMatrix(angles);
}

} // namespace

void VehicleGeometry::PlaceAttachPoint(const float (&position)[3], const EulerAngles& angles,
                                       const Matrix3& orientation) {
    for (int k = 0; k < 3; ++k) {
        placedPosition[k] = position[k];
    }
    placedAngles = angles;
    placedOrientation = orientation;
    float turned[3];
    Rotate(orientation, referenceOffset, turned);
    for (int k = 0; k < 3; ++k) {
        referencePoint[k] = turned[k] + position[k];
    }
}

void VehicleGeometry::SetWheelPose(int wheel, float height, float rotation, float steer) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    Wheel& w = wheels[wheel];
    wheelHeight[wheel] = height - heightReference;
    wheelSpinAngle[wheel] = rotation;
    wheelSteer[wheel] = steer;
    w.centre[1] = height;
    w.fromMatrices = false;
    // Headless no frame draws the wheel: its turns (six sines and cosines and two products a wheel, every
    // frame for every car) wait until a detached wheel is placed from them.
    w.turnsBehind = true;
    if (!gSession.headless) {
        SettleWheelTurns(wheel);
    }
}

void VehicleGeometry::SettleWheelTurns(int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    Wheel& w = wheels[wheel];
    if (!w.turnsBehind) {
        return;
    }
    w.turnsBehind = false;
    const float steer = wheelSteer[wheel];
    if (steer != w.steerMatrixAngle) {
        w.steerMatrix = AxisTurn(1, steer + w.toe);
        w.steerMatrixAngle = steer;
    }
    const Matrix3 spindle = Multiply(w.steerMatrix, AxisTurn(2, w.camber));
    w.spindleOrientation = spindle;
    w.orientation = Multiply(spindle, AxisTurn(0, wheelSpinAngle[wheel]));
}

void VehicleGeometry::InitWheel(int wheel, const float (&centre)[3], float toe, float camber) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    Wheel& w = wheels[wheel];
    for (int k = 0; k < 3; ++k) {
        w.centre[k] = centre[k];
    }
    w.toe = toe;
    w.camber = camber;
    // Forces the steering turn to be rebuilt with the new toe.
    w.steerMatrixAngle = 1.0e30f;
    SetWheelPose(wheel, centre[1], 0.0f, 0.0f);
    // The graphics read the rest pose while they are built, headless too.
    SettleWheelTurns(wheel);
}

void VehicleGeometry::SetWheelFromMatrices(int wheel, const float (&centre)[3],
                                           const Matrix3& wheelOrientation,
                                           const Matrix3& spindleOrientation) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    Wheel& w = wheels[wheel];
    for (int k = 0; k < 3; ++k) {
        w.centre[k] = centre[k];
    }
    wheelHeight[wheel] = centre[1] - heightReference;
    w.turnsBehind = false;
    w.orientation = wheelOrientation;
    w.spindleOrientation = spindleOrientation;
    w.fromMatrices = true;
}

void VehicleGeometry::SetWheelBlur(int wheel, float spinRate) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    wheelBlurRate[wheel] = spinRate;
}

EulerAngles VehicleGeometry::InstanceAngles(const Matrix3& orientation) {
    // pitch = -asin(m[1][2]); with the nose straight up or down the whole turn about y is the heading and
    // the roll is 0.
    const float(&m)[3][3] = orientation.m;
    EulerAngles angles{};
    angles.pitch = -std::asin(std::clamp(m[1][2], -1.0f, 1.0f));
    if (std::fabs(m[1][2]) >= 1.0f) {
        angles.yaw = std::atan2(-m[2][0], m[0][0]);
        angles.roll = 0.0f;
    } else {
        angles.yaw = std::atan2(m[0][2], m[2][2]);
        angles.roll = std::atan2(m[1][0], m[1][1]);
    }
    return angles;
}

void VehicleGeometry::PlaceWheelInstances(int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    SettleWheelTurns(wheel);
    const Wheel& pose = wheels[wheel];
    const VehiclePart& tyre = parts[wheel];
    if (tyre.instance == nullptr || tyre.attached == 0) {
        return;
    }
    float centre[3] = {pose.centre[0], pose.centre[1], pose.centre[2]};
    if (!pose.fromMatrices) {
        centre[1] = wheelHeight[wheel] + heightReference;
    }
    const float x = centre[0] - graphicsOffset[0];
    const float y = centre[1] - graphicsOffset[1];
    const float z = centre[2] - graphicsOffset[2];
    tyre.instance->SetPosition(x, y, z);
    const EulerAngles turn = InstanceAngles(pose.orientation);
    tyre.instance->SetOrientation(turn.pitch, turn.yaw, turn.roll);
    if (pose.ownSpindle && pose.spindle.instance != nullptr && pose.spindle.attached != 0) {
        pose.spindle.instance->SetPosition(x, y, z);
        const EulerAngles spindleTurn = InstanceAngles(pose.spindleOrientation);
        pose.spindle.instance->SetOrientation(spindleTurn.pitch, spindleTurn.yaw, spindleTurn.roll);
    }
}

void VehicleGeometry::UpdateFrame() {
    // Headless no frame draws the car: its parts stay where they are until something needs their pose.
    if (gSession.headless) {
        return;
    }
    if (owner != nullptr && VehicleSlot::links.poseGraphics != nullptr) {
        VehicleSlot::links.poseGraphics(*owner);
    }
}

void VehicleGeometry::StartBackfire() {
    backfireStart = static_cast<float>(gClock.sessionTime);
}

const uint8_t* VehicleGeometry::PackState() {
    VehiclePartsState state;
    for (int w = 0; w < kWheelCount; ++w) {
        // The record's first two values are the wheel's smoke and skid.
        const WheelFXState& fx = wheels[w].fx;
        state.wheels |=
            static_cast<uint32_t>(VehiclePartsState::WheelByteOf(fx.skid, fx.softSkid, fx.effectCounter))
            << (8 * (3 - w));
        state.glows = static_cast<uint16_t>(state.glows | VehiclePartsState::Level(wheels[w].glow, 15.0f)
                                                              << (4 * (3 - w)));
    }
    const VehicleSmokeState::Source* s = smoke.sources;
    state.engine = static_cast<uint8_t>(
        VehiclePartsState::Level(s[VehicleSmokeState::kFlames].intensity, 7.0f) << 5 |
        VehiclePartsState::Level(s[VehicleSmokeState::kBlackSmoke].intensity, 7.0f) << 2 |
        VehiclePartsState::Level(s[VehicleSmokeState::kWhiteSmoke].intensity, 3.0f));
    if (partEmitterFlag != 0) {
        const PartEmitter* last = nullptr;
        for (int n = 0; n < kPartEmitterCount; ++n) {
            if (partEmitters[n].count != 0) {
                state.emitterMask |= 1u << n;
                last = &partEmitters[n];
            }
        }
        if (last != nullptr) {
            state.emitterLook =
                static_cast<uint8_t>(std::min<int>(last->count, 15) << 4 | std::min<int>(last->spread, 15));
            for (int k = 0; k < 3; ++k) {
                state.emitterVelocity[k] = VehiclePartsState::VelocityCode(last->velocity[k]);
            }
        }
    }
    state.Write(partsState, kPartsStateSize);
    return partsState;
}

int VehicleGeometry::PackedStateLength() const {
    VehiclePartsState state;
    state.Read(partsState, kPartsStateSize, kPartsStateSize);
    return state.Length();
}
