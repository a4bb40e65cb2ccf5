// Vehicle scene templates (".gen"): the game writes each car's scene from its template, with the tags of a
// raced car and of the showroom.
#include <cstdint>

#include "presentation/vehicle_scene.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.GEN", data, size);
    VehicleScene::Tags raced;
    raced.slot = 3;
    raced.vehiclesFolder = "SEASONDATA\\VEHICLES\\";
    raced.teamFolder = "SEASONDATA\\VEHICLES\\DEMO\\";
    raced.detail = 2;
    raced.localCar = true;
    VehicleScene::Write("FUZZ.GEN", "OUT.SCN", raced, nullptr);
    VehicleScene::Tags showroom;
    showroom.showroom = true;
    showroom.detail = -1;
    VehicleScene::Write("FUZZ.GEN", "SHOW.SCN", showroom, "FUZZ.GEN");
    return 0;
}
