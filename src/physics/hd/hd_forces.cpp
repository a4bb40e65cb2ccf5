// Force gathering of the high-detail car: everything that acts on its bodies except the constraints. The
// tyres, the undertray on the ground and the pit jacks, the suspension's pushrods with anti-roll bars and
// third springs, the aerodynamic elements, the pit crew's push, gravity, the fuel tank's spring, the driver's
// head and the outside forces.
#include <algorithm>
#include <cmath>

#include "physics/ground/hat_tree.h"
#include "physics/hd/hdvehicle.h"

namespace {

// Ground queries of the undertray and the front wing start this far above the point (m) and take no ground
// higher than kPointRise above that.
constexpr double kPointLift = 0.15;
constexpr double kPointRise = 0.35;
// Passed as the query tolerance for both the wing and the undertray; the limit on how high the
// ground may lie comes from kPointRise instead.
constexpr double kAnyHeight = static_cast<double>(1e37f);
// The undertray on the ground: spring (N/m) and damper (N s/m) of the contact.
constexpr double kUndertrayRate = 385000.0;
constexpr double kUndertrayDamping = 17500.0;
// Pit jacks: spring and damper of each of the four, and the sag of one under a quarter of the car
// (9.81 / 640000 per kg of the car).
constexpr double kJackRate = 160000.0;
constexpr double kJackDamping = 6500.0;
// Four jacks of 160000 N/m share the weight, so a 600 kg car sinks about 9.2 mm on them.
// SetJackHeights raises its targets by this amount so that the car settles at the height asked
// for.
constexpr double kJackSagPerKg = 1.5328125e-05;
// The pit crew pushes a car out of fuel with up to 750 N, fading out at 8 m/s.
constexpr double kPushSpeed = 8.0;
constexpr double kPushPerSpeed = 93.75;
// Spacing of the wetness table beside the racing line (m).
constexpr double kWetnessStep = 0.25;

// The share of a wing's or diffuser's lift left at a yaw angle: 1 straight ahead, 1 - sideways at 90
// degrees.
double YawFactor(double sideways, const Vec3d& airspeed) {
    const double planar = airspeed.x * airspeed.x + airspeed.z * airspeed.z;
    // Without air movement in the car's horizontal plane there is no yaw angle; returning early
    // also avoids dividing zero by zero.
    if (!(planar > 0.0)) {
        return 1.0;
    }
    // The squared cosine of the yaw angle, so the result falls with the cosine's eighth power:
    // flat near straight ahead, then steep. At 45 degrees this is 0.5, its fourth power 0.0625,
    // and a sideways value of 0.8 leaves 1 - 0.9375 * 0.8 = 0.25 of the lift. Air from behind
    // counts like air from ahead, so callers check the direction where it matters.
    const double rho = airspeed.z * airspeed.z / planar;
    const double rho2 = rho * rho;
    return 1.0 - (1.0 - rho2 * rho2) * sideways;
}

// The wetness at a distance (m) from the racing line: linear between the table's points, the last value
// beyond them.
double WetnessAt(const float (&table)[HDStepContext::kLineWetnessPoints], double distance) {
    constexpr int kLast = HDStepContext::kLineWetnessPoints - 1;
    const double x = distance / kWetnessStep;
    // Written as a negation so that a NaN distance also ends here and never reaches the integer
    // conversion below.
    if (!(x < kLast)) {
        return static_cast<double>(table[kLast]);
    }
    if (!(x > 0.0)) {
        return static_cast<double>(table[0]);
    }
    // The checks above keep i + 1 within the table. A distance of 0.6 m gives x = 2.4, so the
    // result is 60 % of point 2 and 40 % of point 3.
    const int i = static_cast<int>(x);
    const double t = x - i;
    return static_cast<double>(table[i]) + (static_cast<double>(table[i + 1]) - table[i]) * t;
}

} // namespace

// The contributions accumulate on the bodies, so the clearing comes first. The ground contacts
// must precede the aerodynamics, which read the undertray clearances and the front wing's offset
// and clearance found there.
void HDVehicle::ComputeForces(const HDStepContext& context) {
    ++stepEvaluations;
    model.ClearForces();
    GatherGroundContacts(context);
    GatherSuspensionForces();
    GatherAeroForces(context);
    // The exact comparison works because UpdateEngineCondition sets the fuel to exactly zero when
    // the tank runs dry.
    if (fuel == 0.0) {
        ApplyPitcrewPush(context);
    }
    for (int i = 0; i < model.BodyCount(); ++i) {
        // Gravity goes on the separate bodies, so the fuel's weight reaches the chassis only
        // through the tank's spring.
        RigidBody& body = model.Body(i);
        body.force.y -= body.mass * kGravity;
    }
    ApplyFuelTankSpring();
    driverHead.ApplyForces(*chassis);
    chassis->force += spinRecoveryForce;
    chassis->torque += spinRecoveryTorque;
    chassis->force += outsideForce;
    chassis->torque += outsideTorque;
}

void HDVehicle::GatherGroundContacts(const HDStepContext& context) {
    const Matrix3d& orientation = chassis->orientation;
    const HatTree* ground = context.ground;

    // With equal wetness on and off the path, or no line to measure from, one value serves all
    // wheels and the table is not read.
    if (context.wetnessOnPath == context.wetnessOffPath || !context.racingLine) {
        for (HDWheel& wheel : wheels) {
            wheel.wetness = context.wetnessOnPath;
        }
    } else {
        for (HDWheel& wheel : wheels) {
            // The projection on the lateral direction less the line's offset is signed by side;
            // the absolute value gives both sides of the line the same wetness.
            const double distance =
                std::fabs(context.lineLateral.Dot(wheel.body->position) - context.lineOffset);
            wheel.wetness = WetnessAt(context.lineWetness, distance);
        }
    }

    // Stored even when the ground query below is skipped, because GatherAeroForces applies the
    // wing's force at this offset.
    frontWingOffset = orientation * frontWing.center;
    if (context.frontWingPart && context.frontWingAttached) {
        const Vec3d q = chassis->position + frontWingOffset;
        HatQuery query;
        query.x = q.x;
        query.y = q.y + kPointLift;
        query.z = q.z;
        query.riseLimit = kPointRise;
        query.tolerance = kAnyHeight;
        // The patch of the previous query goes in as a hint, and the query's patch is kept for the
        // next one.
        query.patch = frontWingHint;
        const HatPoly* found = ground != nullptr ? ground->GetHeight(query) : nullptr;
        frontWingHint = query.patch;
        // Over no ground the wing counts as being at its greatest height, the upper end of the
        // range GatherAeroForces clamps to.
        frontWingClearance = found != nullptr ? q.y - query.height : frontWing.maxHeight;
    }

    for (HDWheel& wheel : wheels) {
        wheel.ComputeTireForce(time, ground, context.fiveTireSamples);
    }

    for (int i = 0; i < kWheelCount && ground != nullptr; ++i) {
        const Vec3d offset = orientation * undertrayPoint[i];
        const Vec3d q = chassis->position + offset;
        HatQuery query;
        query.x = q.x;
        query.y = q.y + kPointLift;
        query.z = q.z;
        query.riseLimit = kPointRise;
        query.tolerance = kAnyHeight;
        query.patch = undertrayHint[i];
        const HatPoly* found = ground->GetHeight(query);
        undertrayHint[i] = query.patch;
        if (found == nullptr) {
            // No ground below: the point keeps its last clearance.
            continue;
        }
        const GroundMaterial* surface = found->material;
        double bump = 0.0;
        double friction = 0.0;
        bool sparks = false;
        if (surface != nullptr) {
            if (surface->bumpAmplitude != 0.0f) {
                const double k = surface->bumpWaveNumber;
                // The two sines together span twice the amplitude either way: 0.005 m makes bumps
                // between -0.01 and +0.01 m.
                bump = (std::sin(k * q.x) + std::sin(k * q.z)) * static_cast<double>(surface->bumpAmplitude);
            }
            friction = surface->collisionFriction;
            sparks = surface->sparks != 0;
        }
        double clearance = q.y - (query.height + bump);
        if (halfRate != 0) {
            clearance += 0.01;
        }
        // Stored before the contact test, since the ride heights of the aerodynamics, the jack
        // targets, the sparks and the telemetry need it for points clear of the ground too.
        undertrayClearance[i] = clearance;
        if (clearance >= 0.0) {
            continue;
        }
        undertrayTouched = 1;
        const double* c = found->c;
        // Slopes of the patch's quadratic height along x and z. They give the surface normal
        // below; the bumps change the height but not the normal.
        const double gx = 2.0 * c[0] * q.x + c[2] * q.z + c[3];
        const double gz = 2.0 * c[1] * q.z + c[2] * q.x + c[4];
        const Vec3d m = Vec3d(-gx, 1.0, -gz) * (1.0 / std::sqrt(1.0 + gx * gx + gz * gz));
        const Vec3d v = chassis->velocity + chassis->angularVelocity.Cross(offset);
        const double vn = v.Dot(m);
        // Both terms push up while the point sinks: 1 cm deep and closing at 0.1 m/s gives 3850 +
        // 1750 = 5600 N.
        const double push = clearance * -kUndertrayRate - vn * kUndertrayDamping;
        // The ground can't pull. At 1 cm depth, a point leaving faster than 0.22 m/s has more
        // damping than spring force and gets nothing.
        if (!(push > 0.0)) {
            continue;
        }
        Vec3d slide = v - m * vn;
        const double speed = slide.Length();
        // Above 1 m/s the slide becomes a unit vector and friction no longer depends on speed.
        // Below that it keeps its length, so friction fades to zero at rest instead of flipping
        // direction from step to step.
        if (speed > 1.0) {
            slide = slide * (1.0 / speed);
        }
        chassis->AddForceAtOffset(offset, (m - slide * (2.0 * friction)) * push);
        // Of the contacts on sparking ground since the last TakeScrape, only one pressed harder
        // than those before can replace the record, and then only if its intensity is higher as
        // well.
        if (push > scrapeForce && sparks) {
            scrapeForce = push;
            // Sliding speed and contact force multiply: 32 m/s under 4096 N gives 0.25 * 2 = 0.5,
            // capped at 1.
            const double intensity = std::min(speed / 128.0 * (push / 2048.0), 1.0);
            if (scrapeIntensity < intensity) {
                scrapeIntensity = intensity;
                scrapeSize = std::min(speed * 0.01 + 0.5, 2.0);
                // Kept in the car's own frame, so it stays valid while the car moves on before the
                // scrape is taken.
                scrapePoint = undertrayPoint[i];
            }
        }
    }

    if (jacksOn) {
        for (int i = 0; i < kWheelCount; ++i) {
            const Vec3d offset = orientation * undertrayPoint[i];
            const Vec3d v = chassis->velocity + chassis->angularVelocity.Cross(offset);
            // Spring and damper act towards a target fixed in the world, in all three directions,
            // so the jacks also hold the car against rolling and sliding.
            const Vec3d force = (jackTarget[i] - (chassis->position + offset)) * kJackRate - v * kJackDamping;
            chassis->AddForceAtOffset(offset, force);
        }
    }
}

// Taking the scrape also resets it, so the next one is measured from zero; a second call straight
// after returns zeros.
HDScrape HDVehicle::TakeScrape() {
    HDScrape scrape;
    scrape.intensity = scrapeIntensity;
    scrape.size = scrapeSize;
    scrape.point = scrapePoint;
    scrapeForce = 0.0;
    scrapeIntensity = 0.0;
    scrapeSize = 0.0;
    scrapePoint = Vec3d();
    return scrape;
}

void HDVehicle::SetJackHeights(const float (&lifts)[kWheelCount]) {
    // The jacks are on if at least one lift is nonzero; four zeros release the car.
    jacksOn = 0;
    for (const float lift : lifts) {
        if (lift != 0.0f) {
            jacksOn = 1;
        }
    }
    if (!jacksOn || chassis == nullptr) {
        return;
    }
    for (int i = 0; i < kWheelCount; ++i) {
        const Vec3d q = ToWorld(undertrayPoint[i]);
        // The point's height less its clearance is the ground height. With ground at 2.0 m, a lift
        // of 0.1, a ride height of 0.05 and a 600 kg car the target is about 2.159 m. It stays
        // fixed until the next call, so the clearances must be current here.
        jackTarget[i] = Vec3d(q.x,
                              (q.y - undertrayClearance[i]) + lifts[i] + undertrayRideHeight[i] +
                                  totalMass * kJackSagPerKg,
                              q.z);
    }
}

// Works in three passes: spring forces per wheel, then the changes that need both wheels of an
// axle, then the application to the bodies. Applying earlier would lose the anti-roll and
// third-spring shares.
void HDVehicle::GatherSuspensionForces() {
    const RigidBody& body = *chassis;
    for (HDWheel& wheel : wheels) {
        if (wheel.pushrodBroken) {
            continue;
        }
        // A wheel without its own spindle hangs on the rear axle body, which both rear wheels may
        // then share.
        const RigidBody& carrier = wheel.spindle != nullptr ? *wheel.spindle : *rearAxle;
        const Vec3d onCarrier = carrier.orientation * wheel.pushrodSpindle;
        const Vec3d onChassis = body.orientation * wheel.pushrodBody;
        const Vec3d span = (carrier.position + onCarrier) - (body.position + onChassis);
        const double length = span.Length();
        // A pushrod of zero length has no direction; the zero vector makes its force vanish
        // instead of dividing by zero.
        const Vec3d direction = length > 0.0 ? span * (1.0 / length) : Vec3d();
        const Vec3d carrierVelocity = carrier.velocity + carrier.angularVelocity.Cross(onCarrier);
        const Vec3d chassisVelocity = body.velocity + body.angularVelocity.Cross(onChassis);
        wheel.pushrodCarrierOffset = onCarrier;
        wheel.pushrodChassisOffset = onChassis;
        wheel.pushrodDirection = direction;
        // The speed is positive while the pushrod lengthens, as the direction runs from chassis to
        // carrier.
        wheel.SuspensionForce(length, (carrierVelocity - chassisVelocity).Dot(direction));
    }

    if (halfRate != 0) {
        // At half rate the springs are softer; the downforce's share of the wheel load goes straight to the
        // pushrods instead.
        const double speedSquared = body.velocity.LengthSquared();
        for (int i = 0; i < kWheelCount; ++i) {
            wheels[i].springForce += speedSquared * (i < 2 ? frontHalfRateDownforce : rearHalfRateDownforce);
        }
    }

    // Anti-roll bars act on the difference of the two pushrod lengths, third springs on their mean travel.
    const auto axle = [&](HDWheel& left, HDWheel& right, double antiRoll, const SpringUnit& third) {
        // One broken pushrod disconnects the bar and the third spring for both sides, since the
        // broken side's deflection is no longer updated.
        if (left.pushrodBroken || right.pushrodBroken) {
            return;
        }
        // Travel is counted from each side's rest length. A difference of 0.01 m at 100000 N/m
        // moves 1000 N from one side to the other and leaves the axle's sum unchanged.
        const double roll = ((left.springDeflection - left.springRestLength) -
                             (right.springDeflection - right.springRestLength)) *
                            antiRoll;
        left.springForce += roll;
        right.springForce -= roll;
        if (thirdSprings) {
            const double g = third.Force((left.springDeflection + right.springDeflection) * 0.5,
                                         (left.springVelocity + right.springVelocity) * 0.5);
            left.springForce += g * 0.5;
            right.springForce += g * 0.5;
        }
    };
    axle(wheels[0], wheels[1], frontAntiRoll, frontThirdSpring);
    axle(wheels[2], wheels[3], rearAntiRoll, rearThirdSpring);

    for (HDWheel& wheel : wheels) {
        if (wheel.pushrodBroken) {
            continue;
        }
        RigidBody& carrier = wheel.spindle != nullptr ? *wheel.spindle : *rearAxle;
        const Vec3d force = wheel.pushrodDirection * wheel.springForce;
        // Equal and opposite forces at the two ends, so the suspension adds no net force to the
        // car.
        carrier.AddForceAtOffset(wheel.pushrodCarrierOffset, force);
        chassis->SubtractForceAtOffset(wheel.pushrodChassisOffset, force);
    }
}

void HDVehicle::GatherAeroForces(const HDStepContext& context) {
    const Matrix3d& orientation = chassis->orientation;
    // A point pressed into the ground counts as height zero. The inner maximum keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    const double frontHeight = std::clamp((undertrayClearance[0] + undertrayClearance[1]) * 0.5, 0.0,
                                          std::max(bodyAero.maxHeight, 0.0));
    const double rearHeight = std::clamp((undertrayClearance[2] + undertrayClearance[3]) * 0.5, 0.0,
                                         std::max(bodyAero.maxHeight, 0.0));
    const Vec3d wind = orientation.TransposeTimes(context.wakeWind);
    const Vec3d airspeed = orientation.TransposeTimes(chassis->velocity) - wind;
    const Vec3d rotation = orientation.TransposeTimes(chassis->angularVelocity);
    Vec3d force;
    Vec3d torque;

    // The body's drag grows with its height above the ground and with its rake. Its forward lift and drag
    // follow the settings (radiator, brake ducts) and damage.
    AeroResponse& bodyResponse = bodyAero.response;
    // Rebuilt from the base values on each call, so the height terms don't pile up in the
    // response.
    bodyResponse.fore[2] = bodyAero.drag + (frontHeight + rearHeight) * bodyAero.dragHeightAverage * 0.5 +
                           std::fabs(frontHeight - rearHeight) * bodyAero.dragHeightDifference;
    bodyResponse.fore[1] = bodyAero.lift;
    bodyResponse.Evaluate(airspeed, rotation, force, torque);
    chassis->AddForceAtOffset(orientation * bodyAero.center, orientation * force);
    // The torques are summed in the car's frame and turned to the world once at the end, while the
    // forces are turned as they are applied.
    Vec3d heldTorque = torque;

    // Forward is -z, so the diffuser works only with air coming from ahead.
    if (diffuser.present && airspeed.z < 0.0) {
        const double c = (diffuser.base[0] + diffuser.base[1] * rearHeight +
                          diffuser.base[2] * rearHeight * rearHeight + diffuser.frontHeight * frontHeight) *
                         YawFactor(diffuser.sideways, airspeed);
        // Only a negative coefficient, which is downforce, is applied; heights that would turn it
        // into lift give no force.
        if (c < 0.0) {
            chassis->AddForceAtOffset(orientation * diffuser.center,
                                      orientation.Column(1) * (c * airspeed.z * airspeed.z));
        }
    }

    ApplyFenderForce(leftFender, wind);
    ApplyFenderForce(rightFender, wind);

    // A wing's forward lift and drag follow its setting and damage; the front wing's lift also its height.
    if (frontWing.present && (!context.frontWingPart || context.frontWingAttached)) {
        const Vec3d& offset = frontWingOffset;
        // The wing's own speed includes the car's rotation, so pitching and yawing change the air
        // it meets.
        const Vec3d local =
            orientation.TransposeTimes(chassis->velocity + chassis->angularVelocity.Cross(offset)) - wind;
        frontWingClearance = std::clamp(frontWingClearance, 0.0, std::max(frontWing.maxHeight, 0.0));
        frontWing.response.fore[1] = YawFactor(frontWing.liftSideways, local) *
                                     (frontWing.liftHeight * frontWingClearance + frontWing.lift);
        frontWing.response.fore[2] = frontWing.drag;
        frontWing.response.Evaluate(local, rotation, force, torque);
        chassis->AddForceAtOffset(offset, orientation * force);
        heldTorque += torque;
    }
    if (rearWing.present && (!context.rearWingPart || context.rearWingAttached)) {
        const Vec3d offset = orientation * rearWing.center;
        const Vec3d local =
            orientation.TransposeTimes(chassis->velocity + chassis->angularVelocity.Cross(offset)) - wind;
        rearWing.response.fore[1] = YawFactor(rearWing.liftSideways, local) * rearWing.lift;
        rearWing.response.fore[2] = rearWing.drag;
        rearWing.response.Evaluate(local, rotation, force, torque);
        chassis->AddForceAtOffset(offset, orientation * force);
        heldTorque += torque;
    }
    chassis->torque += orientation * heldTorque;
}

void HDVehicle::ApplyFenderForce(const HDFenderFlare& flare, const Vec3d& wind) {
    if (!flare.present) {
        return;
    }
    const Matrix3d& orientation = chassis->orientation;
    const Vec3d offset = orientation * flare.center;
    Vec3d v = orientation.TransposeTimes(chassis->velocity + chassis->angularVelocity.Cross(offset));
    // Only the horizontal part of the wake wind is taken off; the fender's force does not use
    // vertical air speed.
    v.x -= wind.x;
    v.z -= wind.z;
    if (!(v.z < 0.0)) {
        return;
    }
    const double q = v.z * v.z;
    const double lift = YawFactor(flare.sideways, v) * flare.lift * q;
    // A positive drag points along +z, backwards, because the flare acts only while moving forward
    // through the air.
    chassis->AddForceAtOffset(offset, orientation * Vec3d(0.0, lift, flare.drag * q));
}

void HDVehicle::ApplyPitcrewPush(const HDStepContext& context) {
    if (!context.inPitLane || context.pitRequestState == 3 || !context.pitcrewPush) {
        return;
    }
    // At 3 m/s the crew gives 5 * 93.75 = 468.75 N at full throttle. The speed counts in any
    // direction, and from 8 m/s there is no push.
    const double push = (kPushSpeed - chassis->velocity.Length()) * kPushPerSpeed;
    if (push > 0.0) {
        // Forward (along -z) in a forward gear or neutral, backward in reverse.
        const double direction = gear == -1 ? 1.0 : -1.0;
        chassis->force += chassis->orientation.Column(2) * (push * rawThrottle * direction);
    }
}

void HDVehicle::ApplyFuelTankSpring() {
    RigidBody& tank = *fuelTank;
    const Vec3d offset = chassis->orientation * fuelTankPosition;
    // Stiffness and damping both scale with the tank's mass, so the tank swings at the same rate
    // and dies down equally fast whether full or nearly empty. A first value of 400 would mean 20
    // rad/s at any fuel load, with the chassis held still.
    const double k = tank.mass * fuelTankMotion[0];
    const double c = std::sqrt(k * tank.mass) * fuelTankMotion[1];
    const Vec3d pointVelocity = chassis->velocity + chassis->angularVelocity.Cross(offset);
    const Vec3d force =
        ((chassis->position + offset) - tank.position) * k + (pointVelocity - tank.velocity) * c;
    tank.force += force;
    // The reaction acts at the tank's mounting point, so the moving fuel also pitches and rolls
    // the chassis.
    chassis->SubtractForceAtOffset(offset, force);
}
