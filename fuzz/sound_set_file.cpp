// Vehicle sound-set files (".sfx"): the slots' file names inside and out, the engine bands' blocks (read
// once and, after a seek back, again), the engine weights and the falloff keys.
#include <cstdint>

#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.SFX", data, size);
    VehicleSoundSet::ResetShared();
    VehicleSoundSet::NameTable inside;
    VehicleSoundSet::NameTable outside;
    EngineSoundBank insideBank;
    EngineSoundBank outsideBank;
    VehicleSoundSet::ParseSfx("FUZZ.SFX", inside, outside, insideBank, outsideBank);
    return 0;
}
