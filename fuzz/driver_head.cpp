// The driver's head-physics files ("_head.ini"): loaded onto a head body near its rest pose in a turned,
// moving chassis, then a few steps of every spring's force moving the head, each followed by the view
// offset the head gives within the file's limits.
#include <cstdint>

#include "physics/hd/driver_head.h"
#include "physics/multibody/rigid_body.h"
#include "support.h"

namespace {

constexpr Vec3d kRest{0.0, 0.45, -0.35};
constexpr double kStep = 1.0 / 400.0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ_HEAD.INI", data, size);
    RigidBody chassis;
    chassis.Init("body", 500.0, Vec3d(500.0, 500.0, 100.0));
    chassis.SetOrientation(Vec3d(0.02, 0.3, -0.01));
    chassis.velocity = Vec3d(0.0, 0.0, 40.0);
    RigidBody body;
    body.Init("driver_head", 5.0, Vec3d(0.03, 0.03, 0.03));
    // Off its rest point and moving, so that every kind of spring has a stretch and a speed to act on.
    body.position = chassis.orientation * kRest + Vec3d(0.01, -0.005, 0.02);
    body.velocity = Vec3d(0.1, 0.0, 39.8);
    body.SetOrientation(Vec3d(0.0, 0.32, 0.05));

    DriverHead head;
    head.Load(&body, "FUZZ_HEAD.INI", kRest, Vec3d(0.0, 0.1, 0.0));
    for (int step = 0; step < 4; ++step) {
        body.force = Vec3d();
        body.torque = Vec3d();
        head.ApplyForces(chassis);
        body.Predict(kStep);
        Vec3d position;
        Vec3d rotation;
        head.GetViewOffset(chassis, 0.75, 1.0, position, rotation);
    }
    return 0;
}
