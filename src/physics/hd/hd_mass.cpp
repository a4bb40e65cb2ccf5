// The mass distribution and static set-up of the build: per-body masses and inertias from the whole-car
// figures, the wheels placed where the car's graphics show them, static corner loads and the spring rest
// lengths that hold the car at its ride heights.
#include <algorithm>
#include <cmath>

#include "core/trace_log.h"
#include "physics/hd/hdvehicle.h"

namespace {

// Turns whole-car figures into a car standing at rest. DistributeMass corrects the graphics' wheel
// positions, gives the chassis the mass and later the inertia the other bodies leave over, and
// puts the chassis's centre where the whole car balances at the wanted point. From that come
// static corner loads, tyre deflections and a target for each wheel in the chassis frame.
// PlaceRearAxle must then run before PlaceWheels, because it measures the wheels' old places and
// supplies the axle pose the wheels are attached to. Inertia, bar lengths and spring rest lengths
// come last, since they read the finished positions.
constexpr double kGravity = HDVehicle::kGravity;

bool Finite(const Vec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Left x minus right x becomes track, the pair's midpoint kept.
void SetTrack(Vec3d& left, Vec3d& right, double track) {
    // With left.x 0.7, right.x -0.9 and a track of 1.5 the middle is -0.1, so the wheels go to
    // 0.65 and -0.85.
    const double middle = (left.x + right.x) * 0.5;
    left.x = middle + track * 0.5;
    right.x = middle - track * 0.5;
}

// Rear z minus front z becomes base, the front wheel moving forward as far as the rear one moves back.
void SetWheelBase(Vec3d& front, Vec3d& rear, double base) {
    // Forward is -z, so a front wheel at -1.2 and a rear one at 1.4 with a base of 2.8 give a
    // change of 0.2 and end at -1.3 and 1.5.
    const double change = base - (rear.z - front.z);
    front.z -= change * 0.5;
    rear.z += change * 0.5;
}

// Either body may be the positive side of a joint, bar or hinge, so the pair is matched both ways
// round; callers then test which side is which before touching an anchor.
bool Joins(const RigidBody* a, const RigidBody* b, const RigidBody* x, const RigidBody* y) {
    return (a == x && b == y) || (a == y && b == x);
}

double Value(const VehicleSetup& setup, int general) {
    return setup.General(general).Value();
}

double WheelValue(const VehicleSetup& setup, int wheel, int k) {
    return setup.Wheel(wheel, k).Value();
}

} // namespace

// Adds the lift of fenders, wings, body and diffuser at the set-up's ride heights; drag and
// coefficients are thrown away. Upward is positive, which is why DistributeMass negates the result
// to get downforce.
double HDVehicle::TotalLift(const VehicleSetup& setup, const VehicleParams& params) {
    double rideHeights = 0.0;
    for (int i = 0; i < kWheelCount; ++i) {
        rideHeights += WheelValue(setup, i, WheelSetting::RideHeight);
    }
    // A tenth of the sum of four heights is 0.4 of their mean: four wheels at 0.05 give 0.02.
    const float h = static_cast<float>(0.1 * rideHeights);
    float drag = 0.0f;
    float lift = 0.0f;
    double total = 0.0;
    params.leftFender.Evaluate(static_cast<float>(Value(setup, GeneralSetting::LeftFenderFlare)), &drag,
                               &lift);
    total += lift;
    params.rightFender.Evaluate(static_cast<float>(Value(setup, GeneralSetting::RightFenderFlare)), &drag,
                                &lift);
    total += lift;
    float coefficients[3];
    params.GetFrontWingAero(static_cast<float>(Value(setup, GeneralSetting::FW)), h, coefficients, &lift);
    total += lift;
    params.GetRearWingAero(static_cast<float>(Value(setup, GeneralSetting::RW)), coefficients, &lift);
    total += lift;
    params.GetBodyAero(static_cast<float>(Value(setup, GeneralSetting::BrakeDuct)),
                       static_cast<float>(Value(setup, GeneralSetting::Radiator)), h, coefficients, &lift);
    total += lift;
    params.GetDiffuserDownforce(h, &lift);
    total += lift;
    return total;
}

bool HDVehicle::DistributeMass(const VehicleSetup& setup, VehicleParams& params,
                               const HDBuildInputs& inputs) {
    const float(&graphics)[4][3] = inputs.wheelPositions;
    // Taken from the raw graphics positions, before alignment, track and wheelbase corrections, so
    // those parameters do not alter it. Each x and z has its own weight; heights do not count.
    wheelSignature = 1.13f * graphics[0][0] + 1.31f * graphics[0][2] + 2.13f * graphics[1][0] +
                     2.31f * graphics[1][2] + 3.13f * graphics[2][0] + 3.31f * graphics[2][2] +
                     4.13f * graphics[3][0] + 4.31f * graphics[3][2];
    Vec3d p[kWheelCount];
    for (int i = 0; i < kWheelCount; ++i) {
        p[i] = Vec3d(graphics[i][0], graphics[i][1], graphics[i][2]);
    }
    // Alignment comes first, so the track settings after it widen or narrow a pair that is already
    // centred on x = 0. Wheels at 0.8 and -0.7 become 0.75 and -0.75.
    if (params.alignWheels) {
        for (int left = 0; left < kWheelCount; left += 2) {
            Vec3d& l = p[left];
            Vec3d& r = p[left + 1];
            l.z = r.z = (l.z + r.z) * 0.5;
            const double half = (l.x - r.x) * 0.5;
            l.x = half;
            r.x = -half;
        }
    }
    if (params.frontWheelTrack != 0.0) {
        SetTrack(p[0], p[1], params.frontWheelTrack);
    }
    if (params.rearWheelTrack != 0.0) {
        SetTrack(p[2], p[3], params.rearWheelTrack);
    }
    // Each side has its own wheelbase, so setting only one, or two different ones, leaves the
    // wheels of a pair at different z again even after alignment. The means below allow for that.
    if (params.leftWheelBase != 0.0) {
        SetWheelBase(p[0], p[2], params.leftWheelBase);
    }
    if (params.rightWheelBase != 0.0) {
        SetWheelBase(p[1], p[3], params.rightWheelBase);
    }
    const double zFront = (p[0].z + p[1].z) * 0.5;
    const double zRear = (p[2].z + p[3].z) * 0.5;
    const double xLeft = (p[0].x + p[2].x) * 0.5;
    const double xRight = (p[1].x + p[3].x) * 0.5;
    // The static loads divide by the wheelbase and the track: graphics without wheels (all at the origin)
    // cannot place the car.
    if (!(std::fabs(zFront - zRear) > 0.0) || !(std::fabs(xLeft - xRight) > 0.0) ||
        !std::isfinite(zFront - zRear + xLeft - xRight)) {
        Fail(BuildFault::kWheelPositions, nullptr,
             "The car's wheel positions give it no wheelbase or no track");
        return false;
    }

    // The tank weighs 1 kg while the chassis takes what the other bodies leave of the car's mass.
    fuelTank->mass = 1.0;
    fuelTank->inverseMass = 1.0;
    double others = 0.0;
    for (int i = 0; i < model.BodyCount(); ++i) {
        const RigidBody& body = model.Body(i);
        // The driver's head is left out here, in the inertia sum and in totalMass, so its mass
        // never counts as part of the car.
        if (&body != chassis && &body != driverHeadBody) {
            others += body.mass;
        }
    }
    // The car's mass includes the 1 kg empty tank but not the fuel. With 600 kg and 80 kg of other
    // bodies the chassis gets 520 kg; 40 litres later bring the tank to 31 kg and the car to 630
    // kg.
    const double chassisMass = params.mass - others;
    // Written as a negated comparison so that a NaN mass is refused along with zero and negative
    // ones.
    if (!(chassisMass > 0.0) || !std::isfinite(chassisMass)) {
        Fail(BuildFault::kCarFigures, nullptr,
             "Vehicle mass %g kg leaves no mass for the chassis after its other bodies (%g kg)", params.mass,
             others);
        return false;
    }
    chassis->mass = chassisMass;
    chassis->inverseMass = 1.0 / chassisMass;

    // The other bodies' mass and moment, in the graphics frame: wheels and spindles at their wheel's place.
    double sumMass = 0.0;
    Vec3d sumMoment;
    for (int i = 0; i < kWheelCount; ++i) {
        sumMass += wheels[i].body->mass;
        // Uses the corrected graphics place rather than the body's position, because the bodies
        // are not moved until PlaceRearAxle and PlaceWheels.
        sumMoment += p[i] * wheels[i].body->mass;
        if (wheels[i].spindle != nullptr) {
            sumMass += wheels[i].spindle->mass;
            sumMoment += p[i] * wheels[i].spindle->mass;
        }
    }
    if (rearAxle != nullptr) {
        // The axle follows the mean move of its two wheels, the same rule PlaceRearAxle applies to
        // the body itself.
        const Vec3d d = ((p[2] - wheels[2].body->position) + (p[3] - wheels[3].body->position)) * 0.5;
        sumMass += rearAxle->mass;
        sumMoment += (rearAxle->position + d) * rearAxle->mass;
    }

    // The height in the graphics frame from which the tank's height and the centre of mass height
    // are both counted.
    const double groundToOrigin = inputs.heightReference - params.graphicalOffset[1];
    // The tank's x and z are offsets from the midpoint between the rear wheels, so track and
    // wheelbase corrections carry it along.
    const Vec3d tank((p[2].x + p[3].x) * 0.5 + params.fuelTankPos[0], groundToOrigin + params.fuelTankPos[1],
                     (p[2].z + p[3].z) * 0.5 + params.fuelTankPos[2]);
    // Litres; a range that reaches below empty is taken as empty, so the tank keeps its own kilogram.
    fuel = std::max(Value(setup, GeneralSetting::Fuel), 0.0);
    // Fuel weighs 0.75 kg per litre on top of the empty tank's kilogram: 60 litres give 46 kg.
    const double tankMass = fuel * 0.75 + 1.0;
    fuelTank->mass = tankMass;
    fuelTank->inverseMass = 1.0 / tankMass;
    // The tank hangs on its spring (rate tank mass x FuelTankMotion) and sags by g / FuelTankMotion.
    const double sag = params.fuelTankMotion[0] > 0.0 ? kGravity / params.fuelTankMotion[0] : 0.0;
    sumMass += tankMass;
    sumMoment += (tank - Vec3d(0.0, sag, 0.0)) * tankMass;

    // Both are fractions between the wheel pairs: cgRight 0 is the left wheels' line and 1 the
    // right's, cgRear 0 the front and 1 the rear. With zFront -1.2, zRear 1.5 and cgRear 0.55 the
    // target's z is 0.285.
    const double cgRight = Value(setup, GeneralSetting::CGRight);
    const double cgRear = Value(setup, GeneralSetting::CGRear);
    const Vec3d target(xLeft + cgRight * (xRight - xLeft), groundToOrigin + params.cgHeight,
                       zFront + cgRear * (zRear - zFront));
    // The chassis goes where it brings the centre of the whole car to the target.
    const Vec3d othersCentre = sumMoment * (1.0 / sumMass);
    // Solves the balance of moments about the target. If 200 kg of other bodies centre 0.3 behind
    // it, a 400 kg chassis must sit 0.15 ahead of it.
    const Vec3d chassisCentre = target + (othersCentre - target) * (-sumMass / chassisMass);

    // The whole car's centre as seen from the chassis's own centre; GetWheelPose subtracts it
    // again from the wheel positions it reports.
    referencePoint = target - chassisCentre;
    graphicsOffset = Vec3d(params.graphicalOffset[0] - chassisCentre.x, -target.y,
                           params.graphicalOffset[2] - chassisCentre.z);

    // Only chassis and tank rest on the springs; the weight of wheels, spindles and axle is added
    // per tyre further down.
    const double sprungWeight = (chassisMass + tankMass) * kGravity;
    // A lever rule along the car: a position at zFront gives 0 and one at zRear gives 1. The
    // checked wheelbase keeps the divisor from being zero.
    const double rearShare =
        (zFront - (tankMass * tank.z * kGravity / sprungWeight - graphicsOffset.z)) / (zFront - zRear);
    const double rightShare =
        (xLeft - (tankMass * tank.x * kGravity / sprungWeight - graphicsOffset.x)) / (xLeft - xRight);
    // The products of the two shares always add up to sprungWeight. With 6000 N, rearShare 0.55
    // and rightShare 0.5 each front corner carries 1350 N and each rear one 1650 N.
    staticLoad[0] = (1.0 - rightShare) * (1.0 - rearShare) * sprungWeight;
    staticLoad[1] = rightShare * (1.0 - rearShare) * sprungWeight;
    staticLoad[2] = (1.0 - rightShare) * rearShare * sprungWeight;
    staticLoad[3] = rightShare * rearShare * sprungWeight;

    // The tyres: each wheel hangs its centre so that, squashed by its load, the tyre stands the chassis at
    // its ride height.
    tireBrand = tires->FindBrand(params.tireBrand, true);
    compound = setup.General(GeneralSetting::TireCompound).index;
    Vec3d target3[kWheelCount];
    double loadedRadius[kWheelCount] = {};
    for (int i = 0; i < kWheelCount; ++i) {
        HDWheel& wheel = wheels[i];
        const TireAxleChoice choice = tires->ChooseAxle(tireBrand, compound, i);
        const double radius = choice.Radius();
        const double tyreRate = choice.SpringRate(WheelValue(setup, i, WheelSetting::Pressure));
        // The deflection divides by this rate, so a tyre without one stops the build.
        if (!(tyreRate > 0.0)) {
            Fail(BuildFault::kTyre, tireBrand != nullptr ? tireBrand->Path() : nullptr,
                 "Tire of wheel %d has no vertical spring rate", i);
            return false;
        }
        double carrierMass;
        if (wheel.spindle != nullptr) {
            carrierMass = wheel.spindle->mass;
            wheel.carriedByRearAxle = 0;
        } else {
            // Each wheel of the solid axle bears half its weight. A wheel without a spindle
            // therefore requires a rear axle to exist.
            carrierMass = rearAxle->mass * 0.5;
            wheel.carriedByRearAxle = 1;
        }
        // The tyre carries the corner's unsprung weight as well as the sprung load; staticLoad
        // alone, without it, sizes the spring later. A load of 2900 N on a rate of 200000 N/m
        // squashes the tyre by 0.0145 m.
        const double tyreLoad = (carrierMass + wheel.body->mass) * kGravity + staticLoad[i];
        const double tyreDeflection = tyreLoad / tyreRate;
        const Vec3d graphicsPlace = p[i] + graphicsOffset;
        // Only x and z come from the graphics. For radius 0.33, ride height 0.05, centre height
        // 0.30 and deflection 0.0145 the wheel's y in the chassis frame is -0.0345.
        target3[i] =
            Vec3d(graphicsPlace.x,
                  radius - WheelValue(setup, i, WheelSetting::RideHeight) - params.cgHeight - tyreDeflection,
                  graphicsPlace.z);
        // The wheel centre's height above the ground, which PlaceRearAxle takes off again to find
        // the ground line.
        loadedRadius[i] = radius - tyreDeflection;
        wheel.load = tyreLoad;
        wheel.deflection = tyreDeflection;
        wheel.bend = 0.0;
        const bool front = i < 2;
        const bool left = i % 2 == 0;
        const double toe = Value(setup, front ? GeneralSetting::FrontToeIn : GeneralSetting::RearToeIn);
        const double camber = WheelValue(setup, i, WheelSetting::Camber);
        // Toe is one setting for the pair, so each wheel gets half with opposite sign: 0.004
        // becomes 0.002 on the left and -0.002 on the right. Camber is set per wheel and only
        // mirrored, so equal settings lean the two sides symmetrically.
        wheel.carrierRotationAngles = Vec3d(0.0, (left ? toe : -toe) * 0.5, left ? -camber : camber);
    }

    Vec3d axleAngles;
    if (rearAxle != nullptr) {
        PlaceRearAxle(setup, target3, loadedRadius, axleAngles);
    }
    PlaceWheels(target3, axleAngles);

    for (int i = 0; i < kWheelCount; ++i) {
        RigidBody& body = *wheels[i].body;
        // A car file without a spin inertia keeps the wheel body's own moment about its axle rather than
        // a zero that the solver would invert.
        const double spin =
            params.wheels[i].spinInertia > 0.0 ? params.wheels[i].spinInertia : body.inertia.x;
        // Written back to the parameters too, so that they, the wheel and its body agree on one
        // value.
        params.wheels[i].spinInertia = spin;
        wheels[i].spinInertia = spin;
        body.SetInertia(Vec3d(spin, body.inertia.y, body.inertia.z));
        body.UpdateInverseInertia();
    }

    // The .hdv Inertia is the car's; the chassis keeps what the other bodies leave of it. Each body takes
    // its own moment and its mass times its distance from the axis (the distance, not its square: the car
    // files are written for this measure).
    hdvInertia = Vec3d(params.inertia[0], params.inertia[1], params.inertia[2]);
    Vec3d inertia = hdvInertia;
    for (int i = 0; i < model.BodyCount(); ++i) {
        const RigidBody& body = model.Body(i);
        // The tank's and the head's moments are not taken off, so the chassis keeps that part of
        // the car's figure.
        if (&body == chassis || &body == fuelTank || &body == driverHeadBody) {
            continue;
        }
        const Vec3d& c = body.position;
        // Reads the positions just set by the placement calls, so it has to follow them. A 20 kg
        // body at y -0.3 and z 0.4 takes 20 x 0.5 = 10 off inertia.x besides its own moment.
        inertia.x -= body.inertia.x + body.mass * std::sqrt(c.y * c.y + c.z * c.z);
        inertia.y -= body.inertia.y + body.mass * std::sqrt(c.x * c.x + c.z * c.z);
        inertia.z -= body.inertia.z + body.mass * std::sqrt(c.x * c.x + c.y * c.y);
    }
    if (!(inertia.x > 0.0) || !(inertia.y > 0.0) || !(inertia.z > 0.0) || !Finite(inertia)) {
        Fail(BuildFault::kCarFigures, nullptr,
             "Vehicle has zero or negative inertia in at least one direction");
        return false;
    }
    chassis->SetInertia(inertia);
    chassis->UpdateInverseInertia();

    SetupCaster(setup);
    SetupSteering(setup);
    // Bar lengths are taken only after placement, caster and steering, because anchors moved
    // afterwards would leave the bars with lengths that no longer fit.
    for (int i = 0; i < model.BarCount(); ++i) {
        model.GetBar(i).SetLengthToCurrent();
    }
    model.UpdateConstraints();

    springFactor = halfRate != 0 ? 0.605 : 1.0;
    damperFactor = halfRate != 0 ? 0.73 : 1.0;

    double motionRatioSquared[kWheelCount] = {};
    for (int i = 0; i < kWheelCount; ++i) {
        HDWheel& wheel = wheels[i];
        const RigidBody& carrier = wheel.spindle != nullptr ? *wheel.spindle : *rearAxle;
        const Vec3d hub = wheel.body->position;
        const WheelParams& corner = params.wheels[i];
        const Vec3d spindleEnd =
            hub + Vec3d(corner.pushrodSpindle[0], corner.pushrodSpindle[1], corner.pushrodSpindle[2]);
        const Vec3d bodyEnd =
            hub + Vec3d(corner.pushrodBody[0], corner.pushrodBody[1], corner.pushrodBody[2]);
        // Each pushrod end is kept in the frame of the body that carries it, spindle or axle on
        // one side and chassis on the other, so it moves with that body.
        wheel.pushrodSpindle = carrier.orientation.TransposeTimes(spindleEnd - carrier.position);
        wheel.pushrodBody = ToChassis(bodyEnd);
        const double length = (spindleEnd - bodyEnd).Length();
        // The vertical part of the pushrod's direction; its size is the motion ratio between wheel
        // and spring, its sign only tells which end is higher.
        const double c = length > 0.0 ? (spindleEnd.y - bodyEnd.y) / length : 0.0;
        const double thirdRate =
            Value(setup, i < 2 ? GeneralSetting::Front3rdSpring : GeneralSetting::Rear3rdSpring);
        // The third spring is shared by the axle's two wheels, so each counts half: 40000 and a
        // corner spring of 100000 make 120000 at full rate.
        const double wheelRate =
            (thirdRate * 0.5 + WheelValue(setup, i, WheelSetting::Spring)) * springFactor;
        // A pushrod lying flat, or no spring at all, cannot hold the corner up: its rest length and rates
        // would be infinite.
        if (!(std::fabs(c) > 0.0) || !(wheelRate > 0.0)) {
            Fail(BuildFault::kCarFigures, nullptr,
                 "Suspension of wheel %d cannot carry its load (pushrod rise %g, spring rate %g)", i, c,
                 wheelRate);
            return false;
        }
        motionRatioSquared[i] = c * c;
        params.wheels[i].derived[0] = motionRatioSquared[i];
        params.wheels[i].derived[1] = staticLoad[i] / wheelRate;
        // The rest length is the present length plus the compression under static load. With 3000
        // N, c 0.8, wheel rate 120000 and length 0.5, the rate along the rod is 187500, the
        // compression 3000 / (0.8 x 187500) = 0.02 and the rest length 0.52.
        wheel.springRestLength = staticLoad[i] / (std::fabs(c) * wheelRate / (c * c)) + length;
    }

    wedge = 0.0;
    wedgeFactor = -std::sqrt(motionRatioSquared[2]) * params.wedgePushrod;
    SetWedge(Value(setup, GeneralSetting::Wedge));

    const double downforce = -TotalLift(setup, params) * 0.88;
    // Zero at full rate, which makes both half-rate downforces zero; with the factor 0.605 it is
    // 0.1975.
    const double slowSprings = (1.0 - springFactor) * 0.5;
    frontHalfRateDownforce = downforce *
                             std::sqrt(0.5 / motionRatioSquared[1] + 0.5 / motionRatioSquared[0]) *
                             (1.0 - cgRear) * slowSprings;
    rearHalfRateDownforce = downforce * std::sqrt(0.5 / motionRatioSquared[3] + 0.5 / motionRatioSquared[2]) *
                            cgRear * slowSprings;

    const Vec3d middle = (wheels[2].body->position + wheels[3].body->position) * 0.5;
    const Vec3d local = chassis->orientation.TransposeTimes(middle);
    // Only x and z start from the rear wheels' midpoint; the height is the file's own figure less
    // the centre of mass height.
    exhaustPoint =
        Vec3d(local.x + params.engine.engineEmission[0], params.engine.engineEmission[1] - params.cgHeight,
              local.z + params.engine.engineEmission[2]);

    // Summed after the tank has its fuel, so it exceeds the file's vehicle mass by the fuel's
    // weight.
    totalMass = 0.0;
    for (int i = 0; i < model.BodyCount(); ++i) {
        if (&model.Body(i) != driverHeadBody) {
            totalMass += model.Body(i).mass;
        }
    }
    return true;
}

// Moves the axle by the mean shift of its wheels, carries the chassis-side anchors along, turns
// the axle to line up with its wheel targets and finally sets the track bars. Without a pivot
// joint the axle keeps its orientation and axleAngles stays zero.
void HDVehicle::PlaceRearAxle(const VehicleSetup& setup, const Vec3d (&target)[kWheelCount],
                              const double (&loadedRadius)[kWheelCount], Vec3d& axleAngles) {
    axleAngles = Vec3d();
    // The wheel bodies must still be at their old places here; after PlaceWheels the difference
    // would vanish and the axle would stay behind.
    const Vec3d d =
        ((ToWorld(target[2]) - wheels[2].body->position) + (ToWorld(target[3]) - wheels[3].body->position)) *
        0.5;
    rearAxle->position += d;
    const Vec3d chassisShift = chassis->orientation.TransposeTimes(d);

    Joint* pivot = nullptr;
    for (int i = 0; i < model.JointCount(); ++i) {
        Joint& joint = model.GetJoint(i);
        if (!Joins(joint.posBody, joint.negBody, chassis, rearAxle)) {
            continue;
        }
        JointAnchor* onChassis = joint.posBody == chassis ? joint.posAnchor : joint.negAnchor;
        onChassis->localOffset += chassisShift;
        // Every joint between chassis and axle has its chassis anchor shifted, but the last one
        // found becomes the pivot that sets the axle's turn.
        pivot = &joint;
    }
    if (pivot != nullptr) {
        const bool chassisPositive = pivot->posBody == chassis;
        const JointAnchor& onChassis = chassisPositive ? *pivot->posAnchor : *pivot->negAnchor;
        JointAnchor& onAxle = chassisPositive ? *pivot->negAnchor : *pivot->posAnchor;
        const Vec3d j = chassis->position + chassis->orientation * onChassis.localOffset;
        const Vec3d r = rearAxle->position - j;
        const Vec3d x = (ToWorld(target[2]) - ToWorld(target[3])).Normalised();
        // With the axle straight behind the pivot, r is (0, 0, 1) and x is (1, 0, 0), which gives
        // y (0, 1, 0), pointing up; z then completes a right-handed set.
        Vec3d y = r.Cross(x);
        // When r runs along x the cross product shrinks to nothing and could not be normalised.
        if (!(y.LengthSquared() > 1e-24)) {
            // The pivot lies on the axle's own line: the axle's up is the chassis's, square to its axis.
            const Vec3d up = chassis->orientation.Column(1);
            y = up - x * up.Dot(x);
        }
        y = y.Normalised();
        const Vec3d z = x.Cross(y).Normalised();
        // The axle's axes in world coordinates are the columns of its orientation.
        Matrix3d axes;
        const Vec3d columns[3] = {x, y, z};
        for (int column = 0; column < 3; ++column) {
            axes(0, column) = columns[column].x;
            axes(1, column) = columns[column].y;
            axes(2, column) = columns[column].z;
        }
        axleAngles = axes.EulerAngles();
        rearAxle->SetOrientation(axleAngles);
        // The turned axle gets its anchor recomputed from the pivot's world point, so both halves
        // of the joint meet and it starts without an error to correct.
        onAxle.localOffset = rearAxle->orientation.TransposeTimes(j - rearAxle->position);
    }

    // Track bars: both ends are set at heights above the ground line under the rear wheels.
    const Vec3d left = target[2];
    const Vec3d right = target[3];
    const double groundLeft = left.y - loadedRadius[2];
    const double groundRight = right.y - loadedRadius[3];
    // Interpolates the ground height between the rear wheels and extends the line beyond them.
    // Heights of -0.30 at x 0.8 and -0.32 at x -0.8 give -0.31 at x 0. Equal x values would divide
    // by zero, so they take the mean.
    const auto groundAt = [&](double x) {
        if (left.x == right.x) {
            return (groundLeft + groundRight) * 0.5;
        }
        return groundRight + (groundLeft - groundRight) * (x - right.x) / (left.x - right.x);
    };
    const double rightSetting = Value(setup, GeneralSetting::RightTrackBar);
    const double leftSetting = Value(setup, GeneralSetting::LeftTrackBar);
    bool first = true;
    for (int i = 0; i < model.BarCount(); ++i) {
        Bar& bar = model.GetBar(i);
        if (!Joins(bar.posBody, bar.negBody, chassis, rearAxle)) {
            continue;
        }
        const bool chassisPositive = bar.posBody == chassis;
        BarAnchor& onChassis = chassisPositive ? *bar.posAnchor : *bar.negAnchor;
        BarAnchor& onAxle = chassisPositive ? *bar.negAnchor : *bar.posAnchor;
        Vec3d chassisEnd = onChassis.localOffset + chassisShift;
        chassisEnd.y = groundAt(chassisEnd.x) + rightSetting;
        onChassis.localOffset = chassisEnd;
        // The axle end is brought into the chassis frame, where the ground line is defined, given
        // its height and taken back. This needs the axle's final position and orientation.
        Vec3d axleEnd = ToChassis(rearAxle->position + rearAxle->orientation * onAxle.localOffset);
        axleEnd.y = groundAt(axleEnd.x) + leftSetting;
        onAxle.localOffset = rearAxle->orientation.TransposeTimes(ToWorld(axleEnd) - rearAxle->position);
        if (first) {
            // What remains is the ground height under the first bar's chassis end, the base its
            // right-hand setting was added to; later bars do not change it.
            trackBarHeightBase = chassisEnd.y - rightSetting;
            first = false;
        }
    }
}

// Sets each wheel body to its target and brings its carrier into line: a spindle is moved with the
// wheel, while the rear axle stays put and has its anchors fitted to the wheel.
void HDVehicle::PlaceWheels(const Vec3d (&target)[kWheelCount], const Vec3d& axleAngles) {
    for (int i = 0; i < kWheelCount; ++i) {
        HDWheel& wheel = wheels[i];
        const bool carriedByAxle = wheel.spindle == nullptr;
        Matrix3d turn = Matrix3d::FromEuler(carriedByAxle ? axleAngles : Vec3d());
        Vec3d angles;
        // Toe and camber are applied on top of the axle's turn, or on no turn at all for a spindle
        // wheel. The resulting angles become restAngles, from which TakeOverMotion later
        // straightens the front spindles.
        turn.RotateLocal(wheel.carrierRotationAngles, &angles);
        wheel.restPosition = target[i];
        wheel.restAngles = angles;

        RigidBody& body = *wheel.body;
        // The old pose is saved before the body moves, because the spindle's offset and the anchor
        // shift are both measured from it.
        const Vec3d oldPosition = body.position;
        const Matrix3d oldOrientation = body.orientation;
        Matrix3d world;
        Matrix3d::Multiply(chassis->orientation, turn, world);
        const Vec3d worldAngles = world.EulerAngles();
        body.position = ToWorld(target[i]);
        body.SetOrientation(worldAngles);
        const Vec3d displacement = body.position - oldPosition;

        if (!carriedByAxle) {
            RigidBody& spindle = *wheel.spindle;
            // The spindle's offset is expressed in the wheel's old axes and reapplied in the new
            // ones, so the two keep their relative position while moving and turning together.
            const Vec3d relative = oldOrientation.TransposeTimes(spindle.position - oldPosition);
            spindle.position = body.position + body.orientation * relative;
            spindle.SetOrientation(worldAngles);
            // Chassis-side bar anchors follow the wheel's displacement, but not its turn, so the
            // suspension's mounting points move with the corner instead of stretching the bars
            // across the change of track or wheelbase.
            const Vec3d shift = chassis->orientation.TransposeTimes(displacement);
            for (int b = 0; b < model.BarCount(); ++b) {
                Bar& bar = model.GetBar(b);
                if (Joins(bar.posBody, bar.negBody, chassis, &spindle)) {
                    (bar.posBody == chassis ? bar.posAnchor : bar.negAnchor)->localOffset += shift;
                }
            }
            // The spindle carries toe and camber now.
            wheel.carrierRotation = 0;
            wheel.carrierRotationAngles = Vec3d();
            continue;
        }

        // A wheel on the rear axle: its joints and hinges take their place on the axle at the wheel's new
        // pose, and the wheel keeps its toe and camber relative to the axle.
        for (int j = 0; j < model.JointCount(); ++j) {
            Joint& joint = model.GetJoint(j);
            if (!Joins(joint.posBody, joint.negBody, &body, rearAxle)) {
                continue;
            }
            const bool wheelPositive = joint.posBody == &body;
            const JointAnchor& onWheel = wheelPositive ? *joint.posAnchor : *joint.negAnchor;
            JointAnchor& onAxle = wheelPositive ? *joint.negAnchor : *joint.posAnchor;
            // The wheel's anchor is the reference and the axle's is recomputed to the same world
            // point, so toe, camber and the new place open no gap in the joint.
            const Vec3d point = body.position + body.orientation * onWheel.localOffset;
            onAxle.localOffset = rearAxle->orientation.TransposeTimes(point - rearAxle->position);
        }
        for (int h = 0; h < model.HingeCount(); ++h) {
            Hinge& hinge = model.GetHinge(h);
            if (!Joins(hinge.posBody, hinge.negBody, &body, rearAxle)) {
                continue;
            }
            const bool wheelPositive = hinge.posBody == &body;
            const HingeAnchor& onWheel = wheelPositive ? *hinge.posAnchor : *hinge.negAnchor;
            HingeAnchor& onAxle = wheelPositive ? *hinge.negAnchor : *hinge.posAnchor;
            const Vec3d axis = rearAxle->orientation.TransposeTimes(body.orientation * onWheel.axis);
            // The axle's hinge axis follows the wheel's cambered and toed one; u and w are rebuilt
            // along with it, since the old pair would belong to the previous axis.
            MakeBasis(axis, onAxle.axis, onAxle.u, onAxle.w);
        }
        wheel.carrierRotation = 1;
    }
}
