// Vehicle physics files (".hdv"): read with the demo car's engine, gear, damage and model files and its tyre
// brand beside them (an input naming them finds them, and reads the first three), in full and names only.
#include <cstdint>
#include <string>

#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/tire/tire_manager.h"
#include "support.h"

namespace {

constexpr const char* kDemoCar = "data/demo/SeasonData/Vehicles/Demo/";
TireManager gTires;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name :
         {"Demo_engine.ini", "Demo_gears.ini", "Demo_damage.ini", "Demo.pm", "Grooved.tbc"}) {
        fuzz::CopyIntoScratch((std::string(kDemoCar) + name).c_str(), name);
    }
    gTires.LoadAll("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.HDV", data, size);
    VehicleFileContext context;
    context.tires = &gTires;
    context.quiet = true;
    for (const int mode : {0, VehicleParams::kModeNamesOnly}) {
        VehicleParams params;
        VehicleSetup setup;
        if (params.ReadFile("FUZZ.HDV", setup, mode, context) != 0) {
            continue;
        }
        double brake = 0.0;
        double throttle = 0.0;
        params.GetTorque(500.0, &brake, &throttle);
        float out[3];
        float lift = 0.0f;
        params.GetFrontWingAero(1.0f, 0.05f, out, &lift);
        params.GetRearWingAero(1.0f, out, &lift);
        params.GetBodyAero(0.5f, 0.5f, 0.05f, out, &lift);
        params.GetDiffuserDownforce(0.05f, &lift);
        for (int gear = GeneralSetting::Reverse; gear <= GeneralSetting::Gear7; ++gear) {
            setup.GetGearRatio(gear);
        }
        setup.GetFinalDriveRatio();
        setup.WriteFile("OUT.SVM", true);
    }
    return 0;
}
