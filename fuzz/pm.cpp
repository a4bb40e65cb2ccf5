// Physical-model files (".pm"): the bodies and constraints of a car's multibody model, then one solve of
// the model as loaded.
#include <cstdint>

#include "physics/multibody/physics_model.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.PM", data, size);
    PhysicsModel model;
    if (model.Load("FUZZ.PM") != 0) {
        return 0;
    }
    model.FindBody("body");
    model.ClearForces();
    model.UpdateConstraints();
    model.Solve();
    return 0;
}
