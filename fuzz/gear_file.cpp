// Gear files: the gear pairs and final drives a car chooses from, then the overall ratios of every gear.
#include <cstdint>

#include "physics/car/vehicle_setup.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ_GEARS.INI", data, size);
    VehicleSetup setup;
    if (setup.LoadGearFile("FUZZ_GEARS.INI") != 0) {
        return 0;
    }
    for (int gear = GeneralSetting::Reverse; gear <= GeneralSetting::Gear7; ++gear) {
        setup.GetGearRatio(gear);
    }
    setup.GetFinalDriveRatio();
    setup.CountForwardGears();
    return 0;
}
