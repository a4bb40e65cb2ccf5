#pragma once

struct ThirdSpringParams;

// A spring-damper unit of the suspension: a corner's spring along its pushrod, or an axle's third spring.
// Linear spring, two-stage bump and rebound damping, and a progressive bump stop at each end of its travel.
// Deflection x in m (positive compresses the unit), velocity v in m/s (positive compresses), force in N
// (positive pushes the wheel away from the chassis).
struct SpringUnit {
    double rate = 0.0; // N/m
    // Bump damping (N s/m): the slow rate up to the threshold velocity, the fast rate beyond it; the offset
    // threshold x (slow - fast) joins the two stages without a step.
    double fastBump = 0.0;
    double slowBump = 0.0;
    double bumpThreshold = 0.0; // m/s
    double bumpOffset = 0.0;    // N
    double fastRebound = 0.0;
    double slowRebound = 0.0;
    double reboundThreshold = 0.0; // m/s, negative in use
    double reboundOffset = 0.0;
    // The stop's spring (N/m) and damper (N s/m) grow by the rising values (N/m^2, N s/m^2) per metre of
    // its own compression.
    double bumpStopSpring = 0.0;
    double bumpStopRisingSpring = 0.0;
    double bumpStopDamper = 0.0;
    double bumpStopRisingDamper = 0.0;
    // Deflections (m) at which the stop engages in bump and in rebound.
    double bumpLimit = 0.0;
    double reboundLimit = 0.0;

    // a: the motion factor (1 / motion ratio squared, or 1); b := a x spring factor; c := a x damper factor.
    // spring and the dampers are the setup's rates at the wheel, packer, rideHeight and staticDeflection in
    // m. True when the unit has any spring, damping or bump-stop rate.
    bool Set(double a, double b, double c, const ThirdSpringParams& travel, double spring, double packer,
             double fastBumpRate, double slowBumpRate, double fastReboundRate, double slowReboundRate,
             double rideHeight, double staticDeflection);
    double Force(double x, double v) const;
};
