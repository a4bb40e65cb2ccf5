#pragma once

// The demo car driven on generated ground: a long flat road along world -z (where a car at heading 0 points)
// with an optional strip of kerbs under its left wheels, and a driver that sets the car's controls before
// each step. Shared by the step's tests and its benchmark.
#include <cmath>
#include <functional>

#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"
#include "physics/hd/hdvehicle.h"

namespace hd_test {

// The road's surfaces: dry asphalt and a kerb that sparks.
struct TestSurfaces {
    GroundMaterial asphalt;
    GroundMaterial kerb;
    const GroundMaterial* list[2] = {&asphalt, &kerb};

    TestSurfaces() {
        asphalt.dryGrip = 1.0f;
        asphalt.wetGripReduction = 0.3f;
        asphalt.resistance = 0.0f;
        asphalt.collisionFriction = 0.6f;
        kerb = asphalt;
        kerb.dryGrip = 0.95f;
        kerb.sparks = 1;
    }
    GroundMaterials Materials() const { return GroundMaterials(list, 2); }
};

// Kerbs under the left wheels of a car driving along -z at x = 0: raised humps 25 mm high every 0.6 m.
struct KerbStrip {
    double zFrom = 0.0; // the strip runs from zFrom down to zTo (m)
    double zTo = 0.0;
};

// A flat road 24 m wide from z = 100 to z = -length (m) at height 0, or rising by grade (m per m) towards
// -z; with a kerb strip (and no grade), its left edge (x 0.3 to 1.5 m) carries the humps over the strip's
// length.
inline void BuildRoad(HatTree& tree, const TestSurfaces& surfaces, double length, const KerbStrip* kerbs,
                      double grade = 0.0) {
    HatMesh collected;
    const auto add = [&](double x0, double x1, double z0, double z1, double cellX, double cellZ,
                         int16_t material, const std::function<double(double, double)>& height) {
        const int nx = static_cast<int>(std::lround((x1 - x0) / cellX));
        const int nz = static_cast<int>(std::lround((z1 - z0) / cellZ));
        const auto at = [&](int i, int j) {
            const float x = static_cast<float>(x0 + i * cellX);
            const float z = static_cast<float>(z0 + j * cellZ);
            return HatPoint{x, height(x, z), z};
        };
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < nz; ++j) {
                collected.AddGroundTriangle(at(i, j), at(i + 1, j), at(i, j + 1), material);
                collected.AddGroundTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), material);
            }
        }
    };
    const auto flat = [](double, double) { return 0.0; };
    if (kerbs == nullptr) {
        add(-12.0, 12.0, -length, 100.0, 6.0, 10.0, 0, [grade](double, double z) { return -grade * z; });
    } else {
        // Around the kerb strip the road is cut so that the strip's own triangles meet it edge to edge.
        const double z0 = kerbs->zTo;
        const double z1 = kerbs->zFrom;
        add(-12.0, 12.0, -length, z0, 6.0, 10.0, 0, flat);
        add(-12.0, 12.0, z1, 100.0, 6.0, 10.0, 0, flat);
        add(-12.0, 0.3, z0, z1, 12.3, 0.6, 0, flat);
        add(1.5, 12.0, z0, z1, 10.5, 0.6, 0, flat);
        const auto hump = [](double x, double z) {
            const double edge = std::min(1.0, std::min(x - 0.3, 1.5 - x) / 0.1);
            return 0.025 * std::max(edge, 0.0) * std::fabs(std::sin(3.141592653589793 * z / 0.6));
        };
        add(0.3, 1.5, z0, z1, 0.1, 0.1, 1, hump);
    }
    HatMesh final;
    BuildFinalGroundMesh(collected, final);
    tree.Build(final, surfaces.Materials());
}

// The controls a scripted driver gives the model for a step: the pedals and steering as the driver's inputs,
// and the gear put straight in (no shift) unless the script leaves the gearbox to the car.
struct Controls {
    double throttle = 0.0;
    double brake = 0.0;
    double steering = 0.0;
    double clutch = 0.0;
    int gear = 0;
    bool forceGear = true;
    // The driver's direct gear request (-2 none), for a script that leaves the gearbox to the car.
    int request = -2;
};

// Steps a built car on a tree: tick times are the step count times the step length, as the game's clock
// gives them.
class Driver {
public:
    Driver(HDVehicle& car, const HatTree& ground) : car_(car) { context.ground = &ground; }

    // The car's reference point on (x, height, z) at heading 0 and at rest, its engine at idle.
    void Place(double x, double height, double z) {
        car_.SetPose(Vec3d(x, height, z), Vec3d());
        car_.StopMotion();
        car_.StartEngine(true);
        car_.clutchSpeed = car_.engineSpeed;
    }
    // Every body moving straight ahead at speed (m/s), the wheels rolling with it, the engine turning with
    // the gear's wheels (the clutch engaged); no longer held by the brakes of its start.
    void SetMoving(double speed, int gear) {
        car_.holdMode = 0;
        const Vec3d velocity = car_.chassis->orientation.Column(2) * -speed;
        for (int i = 0; i < car_.model.BodyCount(); ++i) {
            car_.model.Body(i).velocity = velocity;
        }
        double driven = 0.0;
        for (int i = 0; i < HDVehicle::kWheelCount; ++i) {
            HDWheel& wheel = car_.wheels[i];
            wheel.spinRate = -speed / (wheel.radius - wheel.deflection * 0.5);
            if (i >= 2) {
                driven += wheel.spinRate;
            }
        }
        car_.gear = car_.targetGear = gear;
        const double ratio = gear == -1 ? car_.gearRatio[0] : car_.gearRatio[gear];
        car_.engineSpeed = car_.clutchSpeed = -ratio * 0.5 * driven;
        car_.SeatWheelBodies();
    }
    void Step(const Controls& c) {
        HDDriverInputs& in = context.driver;
        in.throttle = static_cast<float>(c.throttle);
        in.brake = static_cast<float>(c.brake);
        in.steering = static_cast<float>(c.steering);
        in.clutch = static_cast<float>(c.clutch);
        in.gearRequest = c.request;
        if (c.forceGear) {
            car_.gear = car_.targetGear = c.gear;
            car_.shiftDirection = 0;
        }
        Step();
    }
    // One step with the driver's inputs as the context holds them.
    void Step() {
        ++steps_;
        context.sessionTime = steps_ * car_.stepLength;
        car_.Step(static_cast<float>(steps_ * car_.stepLength), context);
    }
    // Steps for seconds with the controls the script gives at each time since this run began (s).
    void Run(double seconds, const std::function<Controls(double)>& script) {
        const int count = static_cast<int>(std::lround(seconds / car_.stepLength));
        for (int i = 0; i < count; ++i) {
            Step(script(i * car_.stepLength));
        }
    }
    // Time stepped since the driver took the car (s).
    double Elapsed() const { return steps_ * car_.stepLength; }

    HDStepContext context;

private:
    HDVehicle& car_;
    int steps_ = 0;
};

// Forward speed (m/s) of the chassis: along its -z axis.
inline double ForwardSpeed(const HDVehicle& car) {
    return -car.chassis->velocity.Dot(car.chassis->orientation.Column(2));
}

} // namespace hd_test
