#pragma once

#include <string>

// Shared by the demo car's generator sources only.
namespace tools {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The car with its driver and no fuel: the regulation minimum (kg).
constexpr double kCarMass = 600.0;
// Its moments of inertia (kg m^2) about the car's x (pitch), y (yaw) and z (roll) axes through the centre
// of gravity: pitch ~700, yaw ~750, roll ~120 for a car of this size and mass.
constexpr double kCarInertia[3] = {700.0, 750.0, 120.0};

// Where the fuel tank's centre sits in the graphics frame: in the monocoque behind the driver's seat, just
// behind the centre of gravity and level with it.
Vec3 FuelTankGraphicsPosition();

// A number as the car files write it: "0" for zero, up to six decimals without trailing zeros, and the
// shortest exponent form for tiny values.
std::string Num(double value);

// The tyre brand file (.tbc) of the car.
std::string DemoTyreText();

} // namespace tools
