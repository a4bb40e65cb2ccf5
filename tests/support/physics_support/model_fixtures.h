#pragma once

// Small writers of multibody model files for the tests and the benchmarks: a car with independent
// suspension (body, fuel tank, four spindles, four wheels; per corner a wheel-spindle joint-and-hinge about
// the axle and five bars from the spindle to the body) and the same car with a rigid rear axle, and the
// external forces of a car cornering on them. Car frame: +x left, +y up, +z rear; lengths in m, masses in
// kg, moments in kg·m².
#include <cstdio>
#include <string>

#include "physics/multibody/physics_model.h"

namespace model_fixtures {

constexpr double kWheelbase = 3.05;
constexpr double kFrontTrack = 1.46;
constexpr double kRearTrack = 1.41;
constexpr double kFrontAxleZ = -0.55 * kWheelbase;
constexpr double kRearAxleZ = 0.45 * kWheelbase;
constexpr double kWheelCentreY = 0.326;
constexpr const char* kCorners[4] = {"FL", "FR", "RL", "RR"};

inline std::string Triple(double x, double y, double z) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6f,%.6f,%.6f)", x, y, z);
    return text;
}

inline std::string BodySection(const std::string& name, double mass, const std::string& inertia,
                               const std::string& pos) {
    return "[BODY]\nname=" + name + " mass=" + std::to_string(mass) + "\ninertia=" + inertia +
           "\npos=" + pos + "\n\n";
}

inline double CornerX(int corner) {
    const double track = corner < 2 ? kFrontTrack : kRearTrack;
    return (corner % 2 == 0 ? 0.5 : -0.5) * track; // left wheels at +x
}

inline double CornerZ(int corner) {
    return corner < 2 ? kFrontAxleZ : kRearAxleZ;
}

// The wheel on its carrier (a spindle, or the rigid axle): a joint at the wheel centre and a hinge about the
// car's x axis.
inline std::string WheelBearing(int corner, const std::string& carrier) {
    const std::string prefix = kCorners[corner];
    return "[JOINT&HINGE]\nname=" + prefix + "_bearing posbody=" + prefix + "_WHEEL negbody=" + carrier +
           "\npos=" + prefix + "_WHEEL axis=(1,0,0)\n\n";
}

// Five bars from the spindle of a corner to the body: two wishbones of two legs each and a steering (or
// toe) link.
inline std::string CornerBars(int corner) {
    const std::string prefix = kCorners[corner];
    std::string lower = prefix;
    for (char& c : lower) {
        c = static_cast<char>(c - 'A' + 'a');
    }
    const double side = corner % 2 == 0 ? 1.0 : -1.0;
    const double x = CornerX(corner);
    const double z = CornerZ(corner);
    const double uprightX = x - side * 0.16;
    const double innerX = side * 0.22;
    struct Leg {
        const char* name;
        double spindle[3];
        double body[3];
    };
    const Leg legs[5] = {
        {"steering", {uprightX, 0.20, z + 0.12}, {innerX, 0.22, z + 0.14}},
        {"fore_lower", {uprightX, 0.12, z}, {innerX, 0.10, z - 0.25}},
        {"fore_upper", {uprightX + side * 0.03, 0.50, z}, {innerX + side * 0.05, 0.45, z - 0.22}},
        {"aft_lower", {uprightX, 0.12, z}, {innerX, 0.12, z + 0.25}},
        {"aft_upper", {uprightX + side * 0.03, 0.50, z}, {innerX + side * 0.05, 0.47, z + 0.22}},
    };
    std::string text;
    for (const Leg& leg : legs) {
        text += "[BAR]\nname=" + lower + "_" + leg.name + "\nposbody=" + prefix +
                "_SPINDLE negbody=BODY\npos=" + Triple(leg.spindle[0], leg.spindle[1], leg.spindle[2]) +
                "\nneg=" + Triple(leg.body[0], leg.body[1], leg.body[2]) + "\n\n";
    }
    return text;
}

inline std::string CarBodies(bool rigidRearAxle) {
    std::string text = "// test car\n" + BodySection("BODY", 560.0, "(800,850,150)", Triple(0.0, 0.28, 0.0));
    text += BodySection("FUEL_TANK", 60.0, "(2,2,1.5)", Triple(0.0, 0.30, -0.35));
    for (int corner = 0; corner < 4; ++corner) {
        const std::string prefix = kCorners[corner];
        const double x = CornerX(corner);
        const double z = CornerZ(corner);
        const bool front = corner < 2;
        text += BodySection(prefix + "_WHEEL", front ? 11.0 : 13.0, front ? "(1.1,0.7,0.7)" : "(1.4,0.9,0.9)",
                            Triple(x, kWheelCentreY, z));
        if (front || !rigidRearAxle) {
            const double side = corner % 2 == 0 ? 1.0 : -1.0;
            text += BodySection(prefix + "_SPINDLE", 7.0, "(0.12,0.1,0.1)",
                                Triple(x - side * 0.12, kWheelCentreY, z));
        }
    }
    if (rigidRearAxle) {
        text += BodySection("REAR_AXLE", 45.0, "(6,6,0.3)", Triple(0.0, kWheelCentreY, kRearAxleZ));
    }
    return text;
}

// 40 constraint rows: four joints, four hinges and twenty bars.
inline std::string IndependentCar() {
    std::string text = CarBodies(false);
    for (int corner = 0; corner < 4; ++corner) {
        text += WheelBearing(corner, std::string(kCorners[corner]) + "_SPINDLE");
        text += CornerBars(corner);
    }
    return text;
}

// 34 constraint rows: the rear wheels turn on one axle held to the body by a ball joint at the front of its
// torque tube and a lateral (Panhard) bar, which leaves it heave and roll.
inline std::string RigidAxleCar() {
    std::string text = CarBodies(true);
    text += WheelBearing(2, "REAR_AXLE");
    text += WheelBearing(3, "REAR_AXLE");
    text +=
        "[JOINT]\nname=torque_tube posbody=REAR_AXLE negbody=BODY\npos=" + Triple(0.0, 0.30, 0.40) + "\n\n";
    text += "[BAR]\nname=panhard posbody=REAR_AXLE negbody=BODY\npos=" + Triple(0.55, 0.30, kRearAxleZ) +
            "\nneg=" + Triple(-0.45, 0.36, kRearAxleZ) + "\n\n";
    for (int corner = 0; corner < 2; ++corner) {
        text += WheelBearing(corner, std::string(kCorners[corner]) + "_SPINDLE");
        text += CornerBars(corner);
    }
    return text;
}

// Forces of either car cornering and accelerating: gravity, a contact force under each wheel, drive torque on
// the rear wheels (balanced by their contact forces), a spring and damper between each spindle and the body,
// and downforce.
inline void AddCarForces(PhysicsModel& model) {
    for (int i = 0; i < model.BodyCount(); ++i) {
        model.Body(i).force += Vec3d(0.0, -9.81 * model.Body(i).mass, 0.0);
    }
    RigidBody& body = *model.FindBody("BODY");
    const char* wheels[4] = {"FL_WHEEL", "FR_WHEEL", "RL_WHEEL", "RR_WHEEL"};
    const char* spindles[4] = {"FL_SPINDLE", "FR_SPINDLE", "RL_SPINDLE", "RR_SPINDLE"};
    const double driveTorque = 200.0; // N·m per rear wheel
    for (int i = 0; i < 4; ++i) {
        RigidBody& wheel = *model.FindBody(wheels[i]);
        const Vec3d contact = wheel.position - Vec3d(0.0, kWheelCentreY, 0.0);
        const bool rear = i >= 2;
        wheel.AddForceAtPoint(
            contact, Vec3d(500.0 + 40.0 * i, 1750.0 - 30.0 * i, rear ? -driveTorque / kWheelCentreY : 150.0));
        if (rear) {
            wheel.torque += Vec3d(-driveTorque, 0.0, 0.0);
        }
        RigidBody* spindle = model.FindBody(spindles[i]);
        if (spindle != nullptr) {
            const Vec3d up = body.orientation.Column(1);
            const Vec3d r = spindle->position - body.position;
            const double travel = r.Dot(up) - (kWheelCentreY - 0.28); // m from the static place
            const double speed = (spindle->velocity - body.velocity - body.angularVelocity.Cross(r)).Dot(up);
            const Vec3d f = up * (-150000.0 * travel - 4000.0 * speed);
            spindle->force += f;
            body.AddForceAtPoint(spindle->position, -f);
        }
    }
    body.AddForceAtPoint(body.position + Vec3d(0.0, 0.2, 0.4), Vec3d(0.0, -300.0, 100.0));
}

} // namespace model_fixtures
