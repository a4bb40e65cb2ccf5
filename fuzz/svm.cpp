// Setup files (".svm") as the garage loads them over the demo car: the car is read from its files, then the
// input as a setup file, then the setup is written out again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"Demo.hdv", "Demo_engine.ini", "Demo_gears.ini", "Demo_damage.ini"}) {
        fuzz::CopyIntoScratch((std::string("data/demo/SeasonData/Vehicles/Demo/") + name).c_str(), name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.SVM", data, size);
    VehicleFileContext context;
    context.quiet = true;
    VehicleParams params;
    VehicleSetup setup;
    if (params.ReadFile("Demo.hdv", setup, 0, context) != 0) {
        std::abort();
    }
    if (params.ReadFile("FUZZ.SVM", setup, VehicleParams::kModeSetupFile, context) != 0) {
        return 0;
    }
    for (int gear = GeneralSetting::Reverse; gear <= GeneralSetting::Gear7; ++gear) {
        setup.GetGearRatio(gear);
    }
    setup.GetFinalDriveRatio();
    setup.WriteFile("OUT.SVM", true);
    return 0;
}
