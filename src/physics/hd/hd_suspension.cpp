// Suspension geometry and spring units: caster and steering from the setup, the corner and third-spring
// units, anti-roll bars and the rear axle's track bar.
#include <algorithm>
#include <cmath>
#include <strings.h>

#include "core/trace_log.h"
#include "physics/hd/hdvehicle.h"

namespace {

// The value comes back in whatever unit the setting holds; the caster and steering lock read this
// way go straight into std::tan and std::sin, so those two must be in radians.
double SuspensionValue(const VehicleSetup& setup, int general) {
    return setup.General(general).Value();
}

// A bar's positive and negative ends may be attached either way round in the model, so both orders
// count as a match.
bool SuspensionJoins(const RigidBody* a, const RigidBody* b, const RigidBody* x, const RigidBody* y) {
    return (a == x && b == y) || (a == y && b == x);
}

// Indexed by front wheel, 0 for left and 1 for right. The names must match the model's bars:
// SetupCaster uses the steering names to leave the link out, and SetupSteering looks up all three
// sets.
const char* const kSuspensionSteeringBarNames[2] = {"fl_steering", "fr_steering"};
const char* const kForeLowerNames[2] = {"fl_fore_lower", "fr_fore_lower"};
const char* const kForeUpperNames[2] = {"fl_fore_upper", "fr_fore_upper"};

} // namespace

// Turns a spring length and its rate of change into compression terms: both are positive while the
// spring shortens. With a rest length of 0.30, a length of 0.28 and a rate of -0.1, the deflection
// is 0.02 and the velocity 0.1.
void HDWheel::SuspensionForce(double length, double rate) {
    springDeflection = springRestLength - length;
    springVelocity = -rate;
    springForce = spring.Force(springDeflection, springVelocity);
}

// Gives the world position of the bar's end on the given body. A missing bar yields the zero
// vector rather than an error, and SetupSteering relies on that: two missing wishbones give a
// kingpin axis of zero length, which it skips.
Vec3d HDVehicle::FindBarAnchor(const char* barName, const RigidBody* body) {
    const Bar* bar = model.FindBar(barName);
    if (bar == nullptr) {
        if (!quiet) {
            TRACE(1, "Could not find suspension bar %s", barName);
        }
        return Vec3d();
    }
    // Any body other than the positive one selects the negative end; the bar is not checked for
    // touching the body at all.
    const RigidBody& end = bar->posBody == body ? *bar->posBody : *bar->negBody;
    const BarAnchor& anchor = bar->posBody == body ? *bar->posAnchor : *bar->negAnchor;
    return end.position + end.orientation * anchor.localOffset;
}

// Sets each front wheel's caster by moving the spindle ends of its wishbone legs along z, in four
// stages: collect the ends, pair them into two ball joints, find the shift that gives the wanted
// lean, and write the shifted points back as local offsets. The chassis ends stay where they are.
void HDVehicle::SetupCaster(const VehicleSetup& setup) {
    // Four wishbone legs give eight anchor points; the steering link is left out.
    constexpr int kLinks = 4;
    for (int w = 0; w < 2; ++w) {
        RigidBody* spindle = wheels[w].spindle;
        if (spindle == nullptr) {
            continue;
        }
        BarAnchor* ends[kLinks] = {};
        int bars = 0;
        for (int i = 0; i < model.BarCount(); ++i) {
            Bar& bar = model.GetBar(i);
            if (!SuspensionJoins(bar.posBody, bar.negBody, spindle, chassis) ||
                strcasecmp(bar.name.c_str(), kSuspensionSteeringBarNames[w]) == 0) {
                continue;
            }
            // Bars beyond the fourth are still counted though not stored, so that a spindle with
            // five or more such links fails the test below instead of passing as four.
            if (bars < kLinks) {
                ends[bars] = bar.posBody == spindle ? bar.posAnchor : bar.negAnchor;
            }
            ++bars;
        }
        // Only two ball joints of two links each have a kingpin axis to lean: any other layout is left as
        // its model file has it.
        if (bars != kLinks) {
            if (!quiet) {
                TRACE(1, "Sorry, only support independent 5-link front suspensions right now");
            }
            continue;
        }
        Vec3d points[kLinks];
        for (int k = 0; k < kLinks; ++k) {
            // The points are taken to world axes because the lean is measured in world y and z;
            // the transpose at the end of the loop brings them back to the spindle's own axes.
            points[k] = spindle->position + spindle->orientation * ends[k]->localOffset;
        }
        // The two nearest spindle ends make one ball joint, the other two the second.
        int a = 0;
        int b = 1;
        double nearest = (points[0] - points[1]).LengthSquared();
        for (int i = 0; i < kLinks; ++i) {
            for (int j = i + 1; j < kLinks; ++j) {
                const double d = (points[i] - points[j]).LengthSquared();
                if (d < nearest) {
                    nearest = d;
                    a = i;
                    b = j;
                }
            }
        }
        // The indices not in the nearest pair: with a = 0 and b = 2, rest becomes {1, 3}.
        int rest[2] = {};
        for (int k = 0, n = 0; k < kLinks; ++k) {
            if (k != a && k != b) {
                rest[n++] = k;
            }
        }
        const int c = rest[0];
        const int d = rest[1];
        const Vec3d first = (points[a] + points[b]) * 0.5;
        const Vec3d second = (points[c] + points[d]) * 0.5;
        const bool firstUpper = first.y > second.y;
        const Vec3d& upper = firstUpper ? first : second;
        const Vec3d& lower = firstUpper ? second : first;
        const double caster =
            SuspensionValue(setup, w == 0 ? GeneralSetting::LeftCaster : GeneralSetting::RightCaster);
        // The upper joint moves back and the lower one forward by v each, so that the kingpin leans back by
        // the caster angle.
        const double v = (std::tan(caster) * (upper.y - lower.y) - (upper.z - lower.z)) * 0.5;
        const int upperPair[2] = {firstUpper ? a : c, firstUpper ? b : d};
        for (int k = 0; k < kLinks; ++k) {
            const bool isUpper = k == upperPair[0] || k == upperPair[1];
            // Both legs of a joint move alike, so its midpoint moves by exactly v. With a height
            // gap of 0.3, a z gap of 0.01 and a caster tangent of 0.1, v is (0.03 - 0.01) / 2 =
            // 0.01, and the new z gap is 0.03, a tenth of the height. The present lean is
            // subtracted in v, so the caster is set outright, not added to what the model had.
            points[k].z += isUpper ? v : -v;
            ends[k]->localOffset = spindle->orientation.TransposeTimes(points[k] - spindle->position);
        }
    }
}

void HDVehicle::SetupSteering(const VehicleSetup& setup) {
    Vec3d link[2];
    for (int w = 0; w < 2; ++w) {
        link[w] = FindBarAnchor(kSuspensionSteeringBarNames[w], wheels[w].spindle);
        steeringRestX[w] = steeringAnchor[w] != nullptr ? steeringAnchor[w]->localOffset.x : 0.0;
    }
    const SetupSetting& lockSetting = setup.General(GeneralSetting::SteerLock);
    const double lock = lockSetting.Value();
    inverseSteeringLock = lock > 0.0 ? 1.0 / lock : 0.0;
    // The top step of the setting's range: a base of 0.1, a step of 0.01 and a count of 21 give
    // 0.3, so a lock of 0.15 has a ratio of 0.5.
    const double largest = lockSetting.base + lockSetting.step * (lockSetting.count - 1);
    steeringLockRatio = largest > 0.0 ? lock / largest : 0.0;
    halfSteeringLock = -lock * 0.5;
    steeringSpare[0] = steeringSpare[1] = 0.0;

    for (int w = 0; w < 2; ++w) {
        const Vec3d lower = FindBarAnchor(kForeLowerNames[w], wheels[w].spindle);
        const Vec3d upper = FindBarAnchor(kForeUpperNames[w], wheels[w].spindle);
        const Vec3d axis = upper - lower;
        const double length = axis.Length();
        // Cleared first, so a wheel without a kingpin axis keeps no travel from an earlier setup.
        rackTravel[w] = 0.0;
        // Without the wishbone ends there is no kingpin to turn about.
        if (length > 0.0) {
            const Vec3d d = axis * (1.0 / length);
            // Measuring from the upper joint is enough: any point on the axis gives the same
            // lever, since a shift along d adds nothing to the cross product.
            const Vec3d r = link[w] - upper;
            // The lever of a sideways push at the link's end about the kingpin axis, negative for a link
            // ahead of the kingpin. Its sign sets the rack's way so that positive steering turns the wheels
            // right, as the driver's input and the aids have it, whether the link is ahead or behind.
            const double arm = d.y * r.z - d.z * r.y;
            // The absolute value leaves the sign to the lever alone. For an upright kingpin with
            // the link 0.12 towards -z, the lever is -0.12, and a lock of 0.3 rad gives a travel
            // of about -0.035.
            rackTravel[w] = arm * std::fabs(std::sin(lock));
        }
    }
}

// Acts on the first bar in the model that joins the chassis and the rear axle, then returns, so
// the order of the model's bars matters if several join them. Without a rear axle it does nothing.
void HDVehicle::SetTrackBarHeight(double value) {
    if (rearAxle == nullptr || chassis == nullptr) {
        return;
    }
    for (int i = 0; i < model.BarCount(); ++i) {
        Bar& bar = model.GetBar(i);
        if (!SuspensionJoins(bar.posBody, bar.negBody, chassis, rearAxle)) {
            continue;
        }
        BarAnchor& onChassis = bar.posBody == chassis ? *bar.posAnchor : *bar.negAnchor;
        onChassis.localOffset.y = value + trackBarHeightBase;
        // The world offset is the local one rotated by the chassis, so it must follow the change
        // before the bar takes its new length from where its ends now are.
        onChassis.worldOffset = chassis->orientation * onChassis.localOffset;
        bar.SetLengthToCurrent();
        bar.Update();
        return;
    }
}

void HDVehicle::SetupSuspensionUnits(const VehicleSetup& setup, const VehicleParams& params) {
    double motionRatioSquared[kWheelCount];
    double staticDeflection[kWheelCount];
    double rideHeight[kWheelCount];
    for (int i = 0; i < kWheelCount; ++i) {
        motionRatioSquared[i] = params.wheels[i].derived[0];
        staticDeflection[i] = params.wheels[i].derived[1];
        rideHeight[i] = setup.Wheel(i, WheelSetting::RideHeight).Value();
    }
    for (int i = 0; i < kWheelCount; ++i) {
        // The division happens only when rates are adjusted, so an unset motion ratio does no harm
        // otherwise. A squared ratio of 0.64 gives a factor of 1.5625.
        const double a = params.adjustSuspRates ? 1.0 / motionRatioSquared[i] : 1.0;
        const auto wheel = [&](int k) { return setup.Wheel(i, k).Value(); };
        wheels[i].spring.Set(a, a * springFactor, a * damperFactor, params.wheels[i].unit,
                             wheel(WheelSetting::Spring), wheel(WheelSetting::Packer),
                             wheel(WheelSetting::FastBump), wheel(WheelSetting::SlowBump),
                             wheel(WheelSetting::FastRebound), wheel(WheelSetting::SlowRebound),
                             rideHeight[i], staticDeflection[i]);
    }

    // Each axle's third spring and anti-roll bar work on the mean of its two wheels.
    const double aFront =
        params.adjustSuspRates ? 0.5 / motionRatioSquared[0] + 0.5 / motionRatioSquared[1] : 1.0;
    // This is the mean of the two reciprocals, not the reciprocal of the mean: squared ratios of
    // 0.5 and 1.0 give 1.5, not 1.33.
    const double aRear =
        params.adjustSuspRates ? 0.5 / motionRatioSquared[2] + 0.5 / motionRatioSquared[3] : 1.0;
    const bool front = frontThirdSpring.Set(
        aFront, aFront * springFactor, aFront * damperFactor, params.front3rd,
        SuspensionValue(setup, GeneralSetting::Front3rdSpring),
        SuspensionValue(setup, GeneralSetting::Front3rdPacker),
        SuspensionValue(setup, GeneralSetting::Front3rdFastBump),
        SuspensionValue(setup, GeneralSetting::Front3rdSlowBump),
        SuspensionValue(setup, GeneralSetting::Front3rdFastRebound),
        SuspensionValue(setup, GeneralSetting::Front3rdSlowRebound), (rideHeight[0] + rideHeight[1]) * 0.5,
        (staticDeflection[0] + staticDeflection[1]) * 0.5);
    const bool rear = rearThirdSpring.Set(aRear, aRear * springFactor, aRear * damperFactor, params.rear3rd,
                                          SuspensionValue(setup, GeneralSetting::Rear3rdSpring),
                                          SuspensionValue(setup, GeneralSetting::Rear3rdPacker),
                                          SuspensionValue(setup, GeneralSetting::Rear3rdFastBump),
                                          SuspensionValue(setup, GeneralSetting::Rear3rdSlowBump),
                                          SuspensionValue(setup, GeneralSetting::Rear3rdFastRebound),
                                          SuspensionValue(setup, GeneralSetting::Rear3rdSlowRebound),
                                          (rideHeight[2] + rideHeight[3]) * 0.5,
                                          (staticDeflection[2] + staticDeflection[3]) * 0.5);
    // Both results are taken beforehand, so the rear unit is set up even when the front one
    // already decides this flag.
    thirdSprings = front || rear ? 1 : 0;

    // The params turn the setting into a rate, which is then scaled like the springs and halved: a
    // rate of 100000 with aFront 1.5 and a spring factor of 1 gives 75000. The damper factor plays
    // no part.
    frontAntiRoll = params.GetFrontAntiSway(SuspensionValue(setup, GeneralSetting::FrontAntiSway)) * aFront *
                    springFactor * 0.5;
    rearAntiRoll = params.GetRearAntiSway(SuspensionValue(setup, GeneralSetting::RearAntiSway)) * aRear *
                   springFactor * 0.5;
}
