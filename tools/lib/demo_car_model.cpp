#include <cstdio>
#include <string>

#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "lib/demo_car_internal.h"

namespace tools {

namespace {

namespace geo = demo_car;

// Unsprung masses (kg) and inertias (kg m^2, about the spin axis x first). A 13-inch wheel with its
// grooved slick: a tyre of about 8.5 kg (front) or 10 kg (rear) lying near r = 0.29 m and a 2.5 kg rim,
// so I_spin = m_tyre r^2 + m_rim r_rim^2 = 0.85 (front), 1.05 (rear); about a diameter a ring has half of
// that plus m w^2 / 12 of its width. The upright with hub, caliper and disc weighs 8 to 9 kg.
constexpr double kFrontWheelMass = 11.0;
constexpr double kRearWheelMass = 13.0;
constexpr double kFrontWheelInertia[3] = {0.85, 0.43, 0.43};
constexpr double kRearWheelInertia[3] = {1.05, 0.55, 0.55};
constexpr double kFrontSpindleMass = 8.0;
constexpr double kRearSpindleMass = 9.0;
constexpr double kSpindleInertia[3] = {0.06, 0.05, 0.06};
// The tank is a body of 1 kg until the build fills it with the fuel; it hangs on a spring at its centre,
// so its own rotation does not matter.
constexpr double kEmptyTankMass = 1.0;
constexpr double kTankInertia[3] = {0.05, 0.05, 0.05};

// The suspension of one corner, for a left wheel (inboard is -x), relative to the wheel centre except the
// chassis pick-ups, whose x is absolute (distance from the car's centre line).
struct CornerGeometry {
    Vec3 spindle;   // upright centre, inside the rim
    Vec3 lowerBall; // outer ball joint of the lower wishbone
    Vec3 upperBall; // of the upper wishbone; the kingpin axis runs from the lower to the upper one
    Vec3 linkBall;  // outer end of the steering (front) or toe (rear) link
    Vec3 foreLower; // chassis pick-ups: x absolute, y and z from the wheel centre
    Vec3 aftLower;
    Vec3 foreUpper;
    Vec3 aftUpper;
    Vec3 linkInner;   // the rack end (front) or the toe link's inner end (rear)
    const char* link; // name of the fifth bar
};

// Double wishbones with push rods, as on every single-seater of the time. The kingpin leans inwards by
// about 8 degrees (front) and the wishbone legs spread about 0.5 m along the car at the chassis, so that
// each wishbone takes braking and cornering loads in both directions. The steering arm sits 0.13 m ahead
// of the kingpin: at a steering lock of 15 degrees the rack moves about 34 mm.
const CornerGeometry kFrontCorner = {
    {-0.06, 0.0, 0.0},   {-0.09, -0.14, 0.0}, {-0.13, 0.13, 0.0}, {-0.10, 0.01, -0.13}, {0.19, -0.12, -0.28},
    {0.21, -0.13, 0.30}, {0.24, 0.15, -0.26}, {0.26, 0.14, 0.22}, {0.20, 0.01, -0.13},  "steering",
};
const CornerGeometry kRearCorner = {
    {-0.06, 0.0, 0.0},   {-0.08, -0.14, 0.0}, {-0.11, 0.13, 0.0}, {-0.09, 0.01, 0.14}, {0.26, -0.13, -0.32},
    {0.24, -0.13, 0.22}, {0.30, 0.14, -0.28}, {0.28, 0.14, 0.20}, {0.25, 0.01, 0.14},  "toe",
};

const char* const kWheelPrefixes[4] = {"fl", "fr", "rl", "rr"};

Vec3 ToModel(Vec3 graphics) {
    return {graphics.x, graphics.y - geo::kCGHeight, graphics.z};
}

// A point of a left-wheel description for wheel i (right wheels mirror x).
Vec3 Corner(int wheel, Vec3 offset, bool absoluteX) {
    const Vec3 centre = {geo::kWheelCentre[wheel][0], geo::kWheelCentre[wheel][1],
                         geo::kWheelCentre[wheel][2]};
    const double side = wheel % 2 == 0 ? 1.0 : -1.0;
    Vec3 p = {0.0, centre.y + offset.y, centre.z + offset.z};
    p.x = absoluteX ? side * offset.x : centre.x + side * offset.x;
    return ToModel(p);
}

void Copy(double (&to)[3], Vec3 v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

void Copy(double (&to)[3], const double (&from)[3]) {
    for (int i = 0; i < 3; ++i) {
        to[i] = from[i];
    }
}

DemoModelBody Body(const std::string& name, double mass, const double (&inertia)[3], Vec3 position) {
    DemoModelBody body;
    body.name = name;
    body.mass = mass;
    Copy(body.inertia, inertia);
    Copy(body.position, position);
    return body;
}

DemoModelConstraint Bar(const std::string& name, const std::string& spindle, Vec3 spindleEnd,
                        Vec3 chassisEnd) {
    DemoModelConstraint bar;
    bar.kind = DemoModelConstraint::Bar;
    bar.name = name;
    bar.positiveBody = spindle;
    bar.negativeBody = "body";
    Copy(bar.position, spindleEnd);
    Copy(bar.negative, chassisEnd);
    return bar;
}

std::string Triple(const double (&v)[3]) {
    std::string text = "(";
    text += Num(v[0]) + "," + Num(v[1]) + "," + Num(v[2]) + ")";
    return text;
}

} // namespace

double DemoModelOriginY() {
    return geo::kCGHeight;
}

DemoModel BuildDemoModel() {
    DemoModel model;
    double unsprung = 0.0;
    std::vector<DemoModelBody> corners;
    for (int wheel = 0; wheel < 4; ++wheel) {
        const bool front = wheel < 2;
        const std::string prefix = kWheelPrefixes[wheel];
        const CornerGeometry& g = front ? kFrontCorner : kRearCorner;
        const double wheelMass = front ? kFrontWheelMass : kRearWheelMass;
        const double spindleMass = front ? kFrontSpindleMass : kRearSpindleMass;
        corners.push_back(Body(prefix + "_wheel", wheelMass, front ? kFrontWheelInertia : kRearWheelInertia,
                               Corner(wheel, {0.0, 0.0, 0.0}, false)));
        corners.push_back(
            Body(prefix + "_spindle", spindleMass, kSpindleInertia, Corner(wheel, g.spindle, false)));
        unsprung += wheelMass + spindleMass;
    }

    // The chassis carries everything else of the 600 kg car: its moments follow from the car's (the vehicle
    // file's Inertia) less each unsprung body's own moment and its parallel-axis term m d^2 about the centre
    // of gravity. The build derives the chassis values again from the vehicle file; these keep the model
    // file meaningful on its own.
    double chassisInertia[3] = {kCarInertia[0], kCarInertia[1], kCarInertia[2]};
    for (const DemoModelBody& b : corners) {
        const double* p = b.position;
        const double d2[3] = {p[1] * p[1] + p[2] * p[2], p[0] * p[0] + p[2] * p[2],
                              p[0] * p[0] + p[1] * p[1]};
        for (int axis = 0; axis < 3; ++axis) {
            chassisInertia[axis] -= b.inertia[axis] + b.mass * d2[axis];
        }
    }
    const double chassisMass = kCarMass - kEmptyTankMass - unsprung;
    model.bodies.push_back(Body("body", chassisMass, chassisInertia, {0.0, 0.0, 0.0}));
    model.bodies.push_back(
        Body("fuel_tank", kEmptyTankMass, kTankInertia, ToModel(FuelTankGraphicsPosition())));
    for (const DemoModelBody& b : corners) {
        model.bodies.push_back(b);
    }

    // Per corner: the wheel turns on its upright about the axle (x), and five bars hold the upright to the
    // chassis: the two legs of each wishbone and the steering or toe link.
    for (int wheel = 0; wheel < 4; ++wheel) {
        const std::string prefix = kWheelPrefixes[wheel];
        DemoModelConstraint hub;
        hub.kind = DemoModelConstraint::JointAndHinge;
        hub.name = prefix + "_hub";
        hub.positiveBody = prefix + "_wheel";
        hub.negativeBody = prefix + "_spindle";
        Copy(hub.position, Corner(wheel, {0.0, 0.0, 0.0}, false));
        Copy(hub.axis, Vec3{1.0, 0.0, 0.0});
        model.constraints.push_back(hub);
    }
    for (int wheel = 0; wheel < 4; ++wheel) {
        const std::string prefix = kWheelPrefixes[wheel];
        const std::string spindle = prefix + "_spindle";
        const CornerGeometry& g = wheel < 2 ? kFrontCorner : kRearCorner;
        const Vec3 lower = Corner(wheel, g.lowerBall, false);
        const Vec3 upper = Corner(wheel, g.upperBall, false);
        model.constraints.push_back(
            Bar(prefix + "_fore_lower", spindle, lower, Corner(wheel, g.foreLower, true)));
        model.constraints.push_back(
            Bar(prefix + "_aft_lower", spindle, lower, Corner(wheel, g.aftLower, true)));
        model.constraints.push_back(
            Bar(prefix + "_fore_upper", spindle, upper, Corner(wheel, g.foreUpper, true)));
        model.constraints.push_back(
            Bar(prefix + "_aft_upper", spindle, upper, Corner(wheel, g.aftUpper, true)));
        model.constraints.push_back(Bar(prefix + "_" + g.link, spindle, Corner(wheel, g.linkBall, false),
                                        Corner(wheel, g.linkInner, true)));
    }
    return model;
}

std::string DemoModelText(const DemoModel& model) {
    std::string text = "// Demo car: multibody model. Generated by tools/makecar; do not edit.\n"
                       "// Car frame (+x left, +y up, +z rear), origin at the centre of gravity.\n";
    for (const DemoModelBody& b : model.bodies) {
        text += "\n[BODY]\nname=" + b.name + " mass=" + Num(b.mass) + "\ninertia=" + Triple(b.inertia) +
                "\npos=" + Triple(b.position) + "\n";
    }
    for (const DemoModelConstraint& c : model.constraints) {
        if (c.kind == DemoModelConstraint::JointAndHinge) {
            text += "\n[JOINT&HINGE]\nname=" + c.name + " posbody=" + c.positiveBody +
                    " negbody=" + c.negativeBody + "\npos=" + Triple(c.position) + " axis=" + Triple(c.axis) +
                    "\n";
        } else {
            text += "\n[BAR]\nname=" + c.name + " posbody=" + c.positiveBody + " negbody=" + c.negativeBody +
                    "\npos=" + Triple(c.position) + " neg=" + Triple(c.negative) + "\n";
        }
    }
    return text;
}

} // namespace tools
