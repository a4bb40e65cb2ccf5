// Damage files: the [PHYSICAL] section of how a car suffers from damage.
#include <cstdint>

#include "physics/car/damage_params.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ_DAMAGE.INI", data, size);
    DamageParams damage;
    damage.ReadFile("FUZZ_DAMAGE.INI");
    return 0;
}
