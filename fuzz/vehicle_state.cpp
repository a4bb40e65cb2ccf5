// The two vehicle-state payloads of remote cars: the full 52-byte form and the compact 19-byte form, read and
// turned back into poses.
#include <cstdint>

#include "game/game_message.h"
#include "game/state_quantiser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VehicleStateMsg full;
    if (full.Read(data, size)) {
        float pos[3];
        float v[3];
        EulerAngles angles{};
        full.GetPose(pos, angles);
        full.GetVelocity(v);
        for (int wheel = 0; wheel < 4; ++wheel) {
            float a = 0.0f;
            float b = 0.0f;
            full.GetWheel(wheel, a, b);
        }
        full.GetThrottle();
        full.GetGear();
        full.GetSteering();
        full.GetViewerSlot();
        CompactVehicleState compact;
        compact.Pack(full);
    }
    CompactVehicleState compact;
    if (compact.Read(data, size)) {
        GameMessage out;
        compact.Expand(out, 1.0f);
        compact.ExpandSimple(out, 2.0f);
        compact.GetEngineSpeed();
        compact.GetThrottleLevel();
    }
    if (size >= 9) {
        float pos[3];
        UnpackPosition24(data, pos);
    }
    return 0;
}
