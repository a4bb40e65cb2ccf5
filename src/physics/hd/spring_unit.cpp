/*
 * Turns the setup's rates into those of the unit and works out its force from deflection and
 * velocity. Set has to come first: Force reads the stored rates, thresholds and limits and changes
 * nothing. The force is the sum of a linear spring, two-stage damping and, past a travel limit, a
 * stop that stiffens as it is compressed.
 */
#include "physics/hd/spring_unit.h"

#include <cmath>

#include "physics/car/vehicle_params.h"

// a must be above zero, because its root divides the travel limits.
bool SpringUnit::Set(double a, double b, double c, const ThirdSpringParams& travel, double spring,
                     double packer, double fastBumpRate, double slowBumpRate, double fastReboundRate,
                     double slowReboundRate, double rideHeight, double staticDeflection) {
    rate = b * spring;
    fastBump = c * fastBumpRate;
    slowBump = c * slowBumpRate;
    bumpThreshold = a * travel.bumpStage2;
    // With slow 5000, fast 2000 and threshold 0.1 the offset is 300 N, so both stages give 500 N
    // at 0.1 m/s.
    bumpOffset = bumpThreshold * (slowBump - fastBump);
    fastRebound = c * fastReboundRate;
    slowRebound = c * slowReboundRate;
    reboundThreshold = a * travel.reboundStage2;
    reboundOffset = reboundThreshold * (slowRebound - fastRebound);

    bumpStopSpring = b * travel.bumpStopSpring;
    bumpStopRisingSpring = b * travel.bumpStopRisingSpring;
    bumpStopDamper = c * travel.bumpStopDamper;
    bumpStopRisingDamper = c * travel.bumpStopRisingDamper;

    // The travel limits are wheel travels; a unit on a pushrod moves sqrt(motion ratio squared) as far.
    const double s = 1.0 / std::sqrt(a);
    bumpLimit = s * (rideHeight + travel.bumpTravel + staticDeflection - packer);
    reboundLimit = s * (staticDeflection + rideHeight + travel.reboundTravel);

    return rate != 0.0 || fastBump != 0.0 || slowBump != 0.0 || fastRebound != 0.0 || slowRebound != 0.0 ||
           bumpStopSpring != 0.0 || bumpStopRisingSpring != 0.0 || bumpStopDamper != 0.0 ||
           bumpStopRisingDamper != 0.0;
}

double SpringUnit::Force(double x, double v) const {
    double damping;
    if (v > 0.0) {
        damping = v > bumpThreshold ? v * fastBump + bumpOffset : v * slowBump;
    } else {
        damping = v < reboundThreshold ? v * fastRebound + reboundOffset : v * slowRebound;
    }
    double force = rate * x + damping;

    // A negative rebound travel puts the rebound limit below the bump limit: between the two the unit runs
    // free of its stop.
    const double e = x > reboundLimit ? x - bumpLimit : reboundLimit - x;
    // With limits 0.05 and -0.03, x = 0.06 gives e = 0.01, while x = 0 gives -0.05 and no stop
    // force.
    if (e > 0.0) {
        const double stopSpring = e * bumpStopRisingSpring + bumpStopSpring;
        const double stopDamper = e * bumpStopRisingDamper + bumpStopDamper;
        // The stop only ever pushes, never pulls.
        if (x > 0.0) {
            // A unit extending fast makes the damper term negative; once it outweighs the spring
            // term the sum is dropped.
            const double g = stopDamper * v + stopSpring * e;
            if (g > 0.0) {
                force += g;
            }
        } else {
            const double g = stopDamper * v - stopSpring * e;
            if (g < 0.0) {
                force += g;
            }
        }
    }
    return force;
}
