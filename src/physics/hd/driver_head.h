#pragma once

#include <cstdint>
#include <memory>

#include "physics/multibody/vector_math.h"

class RigidBody;

// One spring between the driver's head and the car.
struct HeadSpring {
    static constexpr int32_t kUnset = -1;
    static constexpr int32_t kSliding = 0;     // acts along its direction, turned with the car
    static constexpr int32_t kNormal = 1;      // acts along the line between its two points
    static constexpr int32_t kFreeDamping = 2; // damps every relative motion, springs along that line

    int32_t kind = kUnset;
    Vec3d direction{0.0, 1.0, 0.0}; // chassis frame
    Vec3d headPoint;                // head frame (m)
    Vec3d bodyPoint;                // chassis frame (m)
    double collisionLength = 0.0;   // m; within it along the spring the head moves freely
    double rate = 0.0;              // N/m
    double damping = 0.0;           // N s/m
};

// The driver's head: a body of the car's multibody model held to the chassis by springs from the car's
// head-physics file, whose motion relative to the car moves the cockpit view. Main thread only.
class DriverHead {
public:
    DriverHead() = default;
    ~DriverHead() = default;
    DriverHead(const DriverHead&) = delete;
    DriverHead& operator=(const DriverHead&) = delete;

    // Clears the record, keeps the rest pose (chassis frame, m and Euler angles) and the body; with a body
    // reads the head-physics file (a file that does not open leaves no springs, silently). The body belongs
    // to the car's model and must outlive this record's use of it.
    void Load(RigidBody* head, const char* file, const Vec3d& restPosition, const Vec3d& restRotation);
    // Zeroes the record and frees the springs.
    void Clear();
    // Adds every spring's force to the head body; the chassis takes no reaction.
    void ApplyForces(const RigidBody& chassis);
    // The view offsets of the head from its rest pose relative to the chassis: position (m) scaled by
    // positionScale, rotation (Euler angles) by positionScale x rotationScale, each limited to its range;
    // both zero without a head body.
    void GetViewOffset(const RigidBody& chassis, double positionScale, double rotationScale, Vec3d& position,
                       Vec3d& rotation) const;

    int SpringCount() const { return springCount_; }
    const HeadSpring& Spring(int i) const;

    RigidBody* body = nullptr;
    Vec3d restPosition;
    Vec3d minPosition;
    Vec3d maxPosition;
    Vec3d restRotation;
    Vec3d minRotation; // rad
    Vec3d maxRotation;

private:
    void ReadFile(const char* file);
    HeadSpring* StartSpring(int32_t kind);

    int32_t springCapacity_ = 0;
    int32_t springCount_ = 0;
    std::unique_ptr<HeadSpring[]> springs_;
};
