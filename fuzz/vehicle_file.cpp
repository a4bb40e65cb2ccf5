// Vehicle definitions (".veh") as the vehicle catalogue reads them.
#include <cstdint>

#include "game/setup.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.VEH", data, size);
    VehicleEntry entry;
    if (entry.Read("FUZZ.VEH")) {
        entry.FindTrackLivery("Demo");
        CarNumberValue(entry.number);
    }
    return 0;
}
