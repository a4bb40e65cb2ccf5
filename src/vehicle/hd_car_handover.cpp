/*
 * Moves a car's state between its record and the high-detail model: taking over gives the model
 * the record's pose and velocity, presenting gives the graphics the model's head and wheel poses.
 * Both reach the model only while it is ready and has the car's owner; the takeover first tries to
 * bring that about through LoadPhysics.
 */
#include "vehicle/hd_car_handover.h"

#include "game/plrfile.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The double matrix is flat, row by row: row 1, column 2 comes from m[5].
Matrix3 ToMatrix3(const Matrix3d& m) {
    Matrix3 out;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            out.m[row][column] = static_cast<float>(m.m[row * 3 + column]);
        }
    }
    return out;
}

} // namespace

void TakeOverLocalCar(Vehicle& car) {
    float reference[3];
    EulerAngles pose;
    car.GetPose(reference, pose);
    // Copied before LoadPhysics can change the record, for TakeOverMotion once the car is placed.
    const Vec3d velocity(car.velocity[0], car.velocity[1], car.velocity[2]);
    if (!gHDVehicle.Ready() || gHDVehicle.owner != car.owner) {
        // The car's physics for a locally driven car; its motion and pose are given back below.
        car.LoadPhysics();
    }
    car.SetPose(reference, pose);
    // Checked again because loading may have left no model for this car; its pose is restored by
    // then.
    if (!gHDVehicle.Ready() || gHDVehicle.owner != car.owner) {
        return;
    }
    gHDVehicle.TakeOverMotion(velocity);
    car.MirrorHDVehicle(MirrorStateOf(gHDVehicle));
}

void PresentLocalCar(Vehicle& car) {
    if (!gHDVehicle.Ready() || gHDVehicle.owner != car.owner) {
        return;
    }
    VehicleGeometry& geometry = car.geometry;
    gHDVehicle.GetDriverHeadPose(gPlayerFile.headPhysics.value, gPlayerFile.headRotation.value,
                                 geometry.headOffset, geometry.headRotation);
    for (int w = 0; w < HDVehicle::kWheelCount; ++w) {
        if (!geometry.IsPartAttached(w)) {
            continue;
        }
        Vec3d offset;
        Matrix3d wheel;
        Matrix3d spindle;
        gHDVehicle.GetWheelPose(w, offset, wheel, spindle);
        const float centre[3] = {static_cast<float>(offset.x), static_cast<float>(offset.y),
                                 static_cast<float>(offset.z)};
        geometry.SetWheelFromMatrices(w, centre, ToMatrix3(wheel), ToMatrix3(spindle));
        geometry.SetWheelBlur(w, static_cast<float>(gHDVehicle.wheels[w].spinRate));
    }
}
