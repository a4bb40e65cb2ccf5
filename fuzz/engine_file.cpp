// Engine files (the "Normal" and "RestrictorPlate" files a vehicle file names), then the torque curve they
// give sampled across the engine's range.
#include <cstdint>

#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ_ENGINE.INI", data, size);
    VehicleParams params;
    VehicleSetup setup;
    if (params.ReadEngineFile("FUZZ_ENGINE.INI", setup, true) != 0) {
        return 0;
    }
    for (double w = -100.0; w <= 2000.0; w += 100.0) {
        double brake = 0.0;
        double throttle = 0.0;
        params.GetTorque(w, &brake, &throttle);
    }
    setup.WriteFile("OUT.SVM", true);
    return 0;
}
