#pragma once

// The demo car's shape in one place, so that its physics files (the multibody model, the vehicle file) and
// its meshes (body, wheels, wings) agree: a top-class single-seater of 2002.
//
// Graphics frame = car frame axes: +x to the car's left, +y up, +z to the rear (forward is -z). Its origin
// lies on the ground when the car stands at its static ride height, midway between the left and right
// wheels, level with the centre of gravity along the car. Lengths in metres.
namespace tools::demo_car {

constexpr double kWheelbase = 3.05;
constexpr double kFrontTrack = 1.46; // between the front wheel centres
constexpr double kRearTrack = 1.41;
// 45 % of the weight on the front axle: the centre of gravity lies 0.55 of the wheelbase behind the front
// axle.
constexpr double kFrontAxleZ = -0.55 * kWheelbase;
constexpr double kRearAxleZ = 0.45 * kWheelbase;

constexpr double kTyreRadius = 0.33; // unloaded, front and rear
constexpr double kFrontTyreWidth = 0.27;
constexpr double kRearTyreWidth = 0.355;
// Wheel-centre height at static ride height: the tyre's radius less its static squash (about 4 mm under
// the corner's weight at a vertical stiffness near 275 kN/m).
constexpr double kWheelCentreY = 0.326;

// Wheel centres in the graphics frame, wheels 0 front left, 1 front right, 2 rear left, 3 rear right.
constexpr double kWheelCentre[4][3] = {
    {kFrontTrack / 2, kWheelCentreY, kFrontAxleZ},
    {-kFrontTrack / 2, kWheelCentreY, kFrontAxleZ},
    {kRearTrack / 2, kWheelCentreY, kRearAxleZ},
    {-kRearTrack / 2, kWheelCentreY, kRearAxleZ},
};

constexpr double kCGHeight = 0.28;        // above the ground
constexpr double kRideHeightFront = 0.03; // ground to the floor's front edge
constexpr double kRideHeightRear = 0.06;

// The body's box (monocoque, sidepods, engine cover) without the wheels and wings.
constexpr double kBodyMin[3] = {-0.70, 0.03, -2.45};
constexpr double kBodyMax[3] = {0.70, 0.95, 1.85};
// The wings: span (x), chord (z) and height (y) of each, centred on x = 0.
constexpr double kFrontWingCentre[3] = {0.0, 0.10, -2.70};
constexpr double kFrontWingSize[3] = {1.40, 0.08, 0.45};
constexpr double kRearWingCentre[3] = {0.0, 0.80, 2.00};
constexpr double kRearWingSize[3] = {1.00, 0.25, 0.40};
// The driver's eye, for the cockpit view.
constexpr double kEyePoint[3] = {0.0, 0.72, -0.35};

// The pieces that can break off besides wheels and wings: barge boards, sidepod wings, mirrors, the nose tip
// and the engine cover's fin. Centre (m, car frame with its origin at the centre of gravity: the graphics
// frame moved up by kCGHeight), mass (kg) and the impulse (N s) that breaks each off.
struct DebrisPart {
    double position[3];
    double mass;
    double detach;
};
constexpr DebrisPart kDebris[8] = {
    {{0.55, -0.1, -1.1}, 2.0, 4000.0}, {{-0.55, -0.1, -1.1}, 2.0, 4000.0}, {{0.6, 0.2, 0.0}, 1.5, 5000.0},
    {{-0.6, 0.2, 0.0}, 1.5, 5000.0},   {{0.35, 0.45, -0.6}, 0.5, 3500.0},  {{-0.35, 0.45, -0.6}, 0.5, 3500.0},
    {{0.0, -0.05, -2.3}, 3.0, 6000.0}, {{0.0, 0.6, 1.0}, 2.5, 8000.0},
};

} // namespace tools::demo_car
