#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/haptic.h"

// A force-feedback backend for tests: controllers that exist as the test sets them up, and a record of
// every call made to them and to their effects, in order, with the description each call carried.
namespace platform::input {

enum class HapticCallKind : int32_t {
    Open,
    Close,
    GetObjectInfo,
    EnumObjects,
    Acquire,
    Unacquire,
    SetGain,
    SetAutocenter,
    SendForceFeedbackCommand,
    CreateEffect,
    Download,
    Start,
    Stop,
    SetParameters,
    Unload,
    Release,
};

struct HapticCall {
    HapticCallKind call = HapticCallKind::Open;
    int32_t controller = -1;
    // The effect's number, 1, 2, ... in creation order over the backend's life; 0 for device calls and for
    // a CreateEffect that failed.
    int32_t effect = 0;
    HapticEffectKind kind = HapticEffectKind::ConstantForce;
    // CreateEffect and SetParameters: the description passed.
    DIEFFECT description;
    // SetParameters and Start: the flags passed.
    uint32_t flags = 0;
    // SetGain: the gain; SetAutocenter: 1 on, 0 off; SendForceFeedbackCommand: the command; Start: the
    // iterations; GetObjectInfo: the offset.
    uint32_t value = 0;
    HRESULT result = DI_OK;
};

class RecordingHapticBackend final : public HapticBackend {
public:
    // What a controller is like. Each HapticEffectKind is one bit of the failure masks.
    struct Controller {
        // Open gives a device only for a present controller.
        bool present = false;
        bool forceFeedback = true;
        // Axes in data-offset order (X, Y, Z, RX, RY, RZ, slider 0, slider 1), at most 8.
        int axes = 8;
        // Bit i: axis i (data offset 4 i) has a motor.
        uint32_t actuators = 0x1;
        HRESULT autocenterResult = DI_OK;
        uint32_t failCreate = 0;
        uint32_t failStart = 0;
    };

    static constexpr uint32_t KindBit(HapticEffectKind kind) { return 1u << static_cast<int>(kind); }

    RecordingHapticBackend() = default;
    // Devices and effects it opened hold a pointer to it: they must be gone first.
    ~RecordingHapticBackend() override = default;
    RecordingHapticBackend(const RecordingHapticBackend&) = delete;
    RecordingHapticBackend& operator=(const RecordingHapticBackend&) = delete;

    // The input device is not used: the controller set-up decides.
    std::unique_ptr<HapticDevice> Open(int controller, DirectInputDevice8* device) override;

    // The recorded calls of one kind, in order.
    std::vector<HapticCall> CallsOf(HapticCallKind kind) const;
    // The recorded calls of one effect, in order.
    std::vector<HapticCall> CallsOfEffect(int32_t effect) const;
    int LiveEffects() const { return liveEffects_; }
    int LiveDevices() const { return liveDevices_; }
    void ClearCalls() { calls.clear(); }

    Controller controllers[2];
    std::vector<HapticCall> calls;

private:
    friend class RecordingHapticDevice;
    friend class RecordingHapticEffect;

    int32_t nextEffect_ = 1;
    int liveEffects_ = 0;
    int liveDevices_ = 0;
};

} // namespace platform::input
