/*
 * Imitates force-feedback controllers in memory: calls append a HapticCall to the backend's list
 * and answer from the Controller set-up instead of moving a motor. Open hands out devices and a
 * device's CreateEffect hands out effects; both keep a raw pointer to the backend and so share its
 * list, set-up, effect numbering and live counts. The set-up is read again at each call, so a test
 * can change a controller while devices and effects exist. Destruction leaves an entry too, Close
 * for a device and Release for an effect.
 */
#include "platform/input/haptic_recording.h"

#include <algorithm>

namespace platform::input {

// Holds no description and no playing state, so the order of calls is not policed: a Start without
// a Download succeeds as well. Start is the one call here that the set-up can make fail.
class RecordingHapticEffect final : public HapticEffect {
public:
    RecordingHapticEffect(RecordingHapticBackend* backend, int controller, int32_t number,
                          HapticEffectKind kind)
        : backend_(backend), controller_(controller), number_(number), kind_(kind) {
        ++backend_->liveEffects_;
    }
    ~RecordingHapticEffect() override {
        // Letting go of the effect shows up in the list under its number, so a test can check when
        // it happened relative to other calls.
        Record(HapticCallKind::Release, DI_OK);
        --backend_->liveEffects_;
    }
    RecordingHapticEffect(const RecordingHapticEffect&) = delete;
    RecordingHapticEffect& operator=(const RecordingHapticEffect&) = delete;

    HRESULT Download() override { return Record(HapticCallKind::Download, DI_OK).result; }

    HRESULT Start(uint32_t iterations, uint32_t flags) override {
        // The mask is tested at Start and not at creation, so setting failStart to KindBit(Sine)
        // also affects sine effects that already exist, while other kinds still start.
        const bool fails =
            (backend_->controllers[controller_].failStart & RecordingHapticBackend::KindBit(kind_));
        HapticCall& call = Record(HapticCallKind::Start, fails ? DIERR_GENERIC : DI_OK);
        call.value = iterations;
        call.flags = flags;
        return call.result;
    }

    HRESULT Stop() override { return Record(HapticCallKind::Stop, DI_OK).result; }

    HRESULT SetParameters(const DIEFFECT& effect, uint32_t flags) override {
        // The flags are only noted: DIEP_START here adds no Start entry of its own.
        HapticCall& call = Record(HapticCallKind::SetParameters, DI_OK);
        call.description = effect;
        call.flags = flags;
        return call.result;
    }

    HRESULT Unload() override { return Record(HapticCallKind::Unload, DI_OK).result; }

private:
    // Appends an entry that carries the effect's number and kind, and returns a reference so the
    // caller can fill in what is particular to its call. The reference points into a vector and
    // holds only until the next entry is appended.
    HapticCall& Record(HapticCallKind kind, HRESULT result) {
        HapticCall call;
        call.call = kind;
        call.controller = controller_;
        call.effect = number_;
        call.kind = kind_;
        call.result = result;
        backend_->calls.push_back(call);
        return backend_->calls.back();
    }

    RecordingHapticBackend* backend_;
    int controller_;
    int32_t number_;
    HapticEffectKind kind_;
};

// One opened controller. HasForceFeedback is the one public call that leaves no entry.
class RecordingHapticDevice final : public HapticDevice {
public:
    RecordingHapticDevice(RecordingHapticBackend* backend, int controller)
        : backend_(backend), controller_(controller) {
        ++backend_->liveDevices_;
    }
    ~RecordingHapticDevice() override {
        Record(HapticCallKind::Close, DI_OK);
        --backend_->liveDevices_;
    }
    RecordingHapticDevice(const RecordingHapticDevice&) = delete;
    RecordingHapticDevice& operator=(const RecordingHapticDevice&) = delete;

    bool HasForceFeedback() const override { return Setup().forceFeedback; }

    // An axis sits at offset 4 times its index. With three axes, offset 8 gives axis 2, while 6
    // (not a multiple of 4) and 12 (axis 3) give DIERR_OBJECTNOTFOUND. On failure the caller's
    // object is left as it was, and the attempt is recorded all the same.
    HRESULT GetObjectInfo(uint32_t offset, HapticObjectInfo* object) override {
        HRESULT result = DI_OK;
        if (object == nullptr) {
            result = DIERR_INVALIDPARAM;
        } else if (offset % 4 != 0 || offset / 4 >= static_cast<uint32_t>(Axes())) {
            result = DIERR_OBJECTNOTFOUND;
        } else {
            *object = AxisInfo(static_cast<int>(offset / 4));
        }
        HapticCall& call = Record(HapticCallKind::GetObjectInfo, result);
        call.value = offset;
        return result;
    }

    HRESULT EnumObjects(EnumHapticObjectsCallback callback, void* reference, uint32_t objectTypes) override {
        HapticCall& call =
            Record(HapticCallKind::EnumObjects, callback == nullptr ? DIERR_INVALIDPARAM : DI_OK);
        // Filled in before the walk, because a callback may call back into the device, and a new
        // entry can move the vector's storage.
        call.value = objectTypes;
        if (callback == nullptr || (objectTypes & DIDFT_AXIS) == 0) {
            return callback == nullptr ? DIERR_INVALIDPARAM : DI_OK;
        }
        for (int axis = 0; axis < Axes(); ++axis) {
            const HapticObjectInfo object = AxisInfo(axis);
            if (callback(&object, reference) == DIENUM_STOP) {
                break;
            }
        }
        return DI_OK;
    }

    HRESULT Acquire() override { return Record(HapticCallKind::Acquire, DI_OK).result; }
    HRESULT Unacquire() override { return Record(HapticCallKind::Unacquire, DI_OK).result; }

    HRESULT SetGain(uint32_t gain) override {
        HapticCall& call = Record(HapticCallKind::SetGain, DI_OK);
        call.value = gain;
        return call.result;
    }

    HRESULT SetAutocenter(bool on) override {
        // The answer comes from the set-up for both on and off, so a test can play a controller
        // that refuses the change.
        HapticCall& call = Record(HapticCallKind::SetAutocenter, Setup().autocenterResult);
        call.value = on ? 1 : 0;
        return call.result;
    }

    HRESULT SendForceFeedbackCommand(uint32_t command) override {
        HapticCall& call = Record(HapticCallKind::SendForceFeedbackCommand, DI_OK);
        call.value = command;
        return call.result;
    }

    HRESULT CreateEffect(HapticEffectKind kind, const DIEFFECT& effect,
                         std::unique_ptr<HapticEffect>* out) override {
        HRESULT result = DI_OK;
        // A null out or a bad axis count is reported ahead of an unsupported kind, so
        // DIERR_INVALIDPARAM wins when both apply.
        if (out == nullptr || effect.cAxes < 0 || effect.cAxes > DIEFFECT::kMaxAxes) {
            result = DIERR_INVALIDPARAM;
        } else if (!Setup().forceFeedback ||
                   (Setup().failCreate & RecordingHapticBackend::KindBit(kind)) != 0) {
            result = DIERR_UNSUPPORTED;
        }
        HapticCall& call = Record(HapticCallKind::CreateEffect, result);
        // Kind and description are kept for refused creations too, so a test can see what was
        // asked for.
        call.kind = kind;
        call.description = effect;
        if (out != nullptr) {
            out->reset();
        }
        // The effect counter moves only past this point, so a refusal uses up no number: a
        // success, a refusal and a success take 1, none and 2.
        if (Failed(result)) {
            return result;
        }
        call.effect = backend_->nextEffect_++;
        *out = std::make_unique<RecordingHapticEffect>(backend_, controller_, call.effect, kind);
        return DI_OK;
    }

private:
    // The index is in range because Open makes a device only for controller 0 or 1.
    const RecordingHapticBackend::Controller& Setup() const { return backend_->controllers[controller_]; }
    // A set-up of 12 axes counts as 8 and one of -1 as 0, which also keeps the shift in AxisInfo
    // within the mask.
    int Axes() const { return std::clamp(Setup().axes, 0, 8); }

    HapticObjectInfo AxisInfo(int axis) const {
        // With actuators 0x3, axes 0 and 1 have motors and axis 2 does not (1 << 2 is 4, and 4 & 3
        // is 0). Without force feedback the mask is ignored.
        const bool actuator = Setup().forceFeedback && (Setup().actuators & (1u << axis)) != 0;
        HapticObjectInfo object;
        object.dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<uint32_t>(axis)) |
                        (actuator ? DIDFT_FFACTUATOR : 0);
        object.dwOfs = static_cast<uint32_t>(axis) * 4;
        object.dwFlags = actuator ? DIDOI_FFACTUATOR : 0;
        return object;
    }

    // Leaves the effect number at 0, the mark of a device call; CreateEffect puts in the number
    // after a success.
    HapticCall& Record(HapticCallKind kind, HRESULT result) {
        HapticCall call;
        call.call = kind;
        call.controller = controller_;
        call.result = result;
        backend_->calls.push_back(call);
        return backend_->calls.back();
    }

    RecordingHapticBackend* backend_;
    int controller_;
};

std::unique_ptr<HapticDevice> RecordingHapticBackend::Open(int controller, DirectInputDevice8*) {
    // The range tests come first so that a number such as 5 never indexes the array. The failed
    // attempt is still recorded, with the number as given.
    const bool valid = controller >= 0 && controller < 2 && controllers[controller].present;
    HapticCall call;
    call.call = HapticCallKind::Open;
    call.controller = controller;
    call.result = valid ? DI_OK : DIERR_DEVICENOTREG;
    calls.push_back(call);
    if (!valid) {
        return nullptr;
    }
    return std::make_unique<RecordingHapticDevice>(this, controller);
}

// Returns copies, which stay usable after ClearCalls.
std::vector<HapticCall> RecordingHapticBackend::CallsOf(HapticCallKind kind) const {
    std::vector<HapticCall> out;
    for (const HapticCall& call : calls) {
        if (call.call == kind) {
            out.push_back(call);
        }
    }
    return out;
}

std::vector<HapticCall> RecordingHapticBackend::CallsOfEffect(int32_t effect) const {
    std::vector<HapticCall> out;
    for (const HapticCall& call : calls) {
        // Number 0 is shared by device calls and refused creations, so asking for it gives an
        // empty list rather than a mixture.
        if (call.effect == effect && effect != 0) {
            out.push_back(call);
        }
    }
    return out;
}

} // namespace platform::input
