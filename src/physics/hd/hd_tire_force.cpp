// The tyres of the high-detail car: the ground under each tyre, its load, slip and friction force with the
// low-speed anchor, its upkeep once per step (temperatures, pressure, wear, grip), and the seating of a
// wheel body on its carrier.
#include <algorithm>
#include <cmath>

#include "core/math_helpers.h"
#include "physics/ground/hat_tree.h"
#include "physics/hd/hdwheel.h"
#include "physics/multibody/rigid_body.h"

namespace {

constexpr double kForceHalfPi = 1.5707963267948966;
// A ground sample asks from this far above itself (m) and takes no ground higher than this above that.
constexpr double kSampleLift = 0.2;
constexpr double kSampleRise = 0.3;
// Any ground height is near enough (the single-precision 1e37 of the height tree's callers).
constexpr double kForceAnyHeight = static_cast<double>(1e37f);
// Where a tyre has too few ground samples for a plane, the missing ones are taken this far (m) beside the
// first.
constexpr double kPlaneStep = 0.01;
// Beyond this |axle . ground normal| the wheel lies flat and its axle gives no rolling direction.
constexpr double kFlatWheel = 0.99609375;
// The static-friction anchor: its spring (N/m) holds within kAnchorReach (m) of the contact, fading to zero
// from kAnchorFade, and only while the tread slips slower than kAnchorSlip (m/s).
constexpr double kAnchorRate = 55000.0;
constexpr double kAnchorReach = 0.022;
constexpr double kAnchorFade = 0.011;
constexpr double kAnchorFadeScale = 90.90909090909092; // 1 / kAnchorFade
constexpr double kAnchorSlip = 5.0;
constexpr double kAnchorSlipScale = 0.2; // 1 / kAnchorSlip
// Below this slip speed (m/s) the direction of the slip fades out of the friction's blend of lateral and
// longitudinal.
constexpr double kDirectionSlip = 0.02;
constexpr double kInverseDirectionSlip = 50.0;
// Carcass temperature limits (K).
constexpr double kColdestCarcass = 273.16;
constexpr double kHottestCarcass = 546.32;
// 1 / 359.86 K.
constexpr double kForceInverseColdTyreTemperature = 0.002778858444950814;

// The ripple of a surface material at (x, z) (m); none without a material or on a smooth one.
double Bump(const GroundMaterial* material, double x, double z) {
    if (material == nullptr || material->bumpAmplitude == 0.0f) {
        return 0.0;
    }
    const double k = material->bumpWaveNumber;
    return (std::sin(k * z) + std::sin(k * x)) * static_cast<double>(material->bumpAmplitude);
}

struct GroundSample {
    Vec3d point;
    const HatPoly* patch = nullptr;
    int32_t index = -1;
};

} // namespace

void FitGroundPlane(const Vec3d* points, int count, Vec3d& normal, double& offset) {
    // Normal equations of y = g1 x + g2 z + g3; the solution is left in the last column.
    double m[3][4] = {};
    for (int i = 0; i < count; ++i) {
        const Vec3d& p = points[i];
        const double row[3] = {p.x, p.z, 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] += row[r] * row[c];
            }
            m[r][3] += row[r] * p.y;
        }
    }
    double* rows[3] = {m[0], m[1], m[2]};
    if (count < 3 || SolveLinearSystem(rows, 3) != 0 || !std::isfinite(m[0][3] + m[1][3] + m[2][3])) {
        normal = Vec3d(0.0, 1.0, 0.0);
        offset = count > 0 ? points[0].y : 0.0;
        return;
    }
    const double g1 = m[0][3];
    const double g2 = m[1][3];
    const double scale = 1.0 / std::sqrt(g1 * g1 + g2 * g2 + 1.0);
    normal = Vec3d(-g1 * scale, scale, -g2 * scale);
    offset = m[2][3] * scale;
}

void HDWheel::ComputeTireForce(double t, const HatTree* ground, bool fiveSamples) {
    load = 0.0;
    slipSpeed = 0.0;
    frictionLimit = 0.0;
    slipUsage = 0.0;
    slipUsageRoot = 0.0;
    deflection = 0.0;
    lateralForce = 0.0;
    surfaceGrip = 1.0;
    if (detached) {
        patch = nullptr;
        patchIndex = -1;
        material = nullptr;
        anchorTime = kNoAnchor;
        return;
    }
    RigidBody& wheel = *body;
    const Vec3d centre = wheel.position;

    // The wheel's frame: a along its axle (tilted up), f its horizontal rolling direction, u its up in the
    // wheel plane.
    Vec3d a = wheel.orientation.Column(0);
    Vec3d f;
    Vec3d u(0.0, 0.0, 1.0);
    // -1 when a points against the wheel body's axle, about which the spin rate turns.
    double axleSense = 1.0;
    const double horizontal = std::sqrt(a.z * a.z + a.x * a.x);
    if (horizontal > 0.0) {
        f = Vec3d(a.z, 0.0, -a.x) * (1.0 / horizontal);
        u = f.Cross(a);
        if (u.y < 0.0) {
            u = -u;
        }
        if (a.y < 0.0) {
            a = -a;
            axleSense = -1.0;
        }
    } else {
        a = Vec3d(0.0, 1.0, 0.0);
        f = Vec3d();
    }

    const double r = std::fabs(spinRate) * radiusRpm + radius;
    const Vec3d bottom = centre - u * r;
    const Vec3d across = a * contactHalfWidth;
    const Vec3d along = f * contactHalfLength;
    const Vec3d samples[5] = {bottom - across - along, bottom - across + along, bottom + across - along,
                              bottom + across + along, centre};
    const int sampleCount = fiveSamples ? 5 : 3;

    GroundSample hits[5];
    int hitCount = 0;
    for (int i = 0; i < sampleCount && ground != nullptr; ++i) {
        const Vec3d& s = samples[i];
        HatQuery query;
        query.x = s.x;
        query.y = s.y + kSampleLift;
        query.z = s.z;
        query.riseLimit = kSampleRise;
        query.tolerance = kForceAnyHeight;
        query.patch = sampleHint[i] >= 0 ? sampleHint[i] : patchIndex;
        const HatPoly* found = ground->GetHeight(query);
        sampleHint[i] = query.patch;
        if (found == nullptr) {
            continue;
        }
        patchIndex = query.patch;
        GroundSample& hit = hits[hitCount++];
        hit.point = Vec3d(s.x, query.height + Bump(found->material, s.x, s.z), s.z);
        hit.patch = found;
        hit.index = query.patch;
    }
    if (hitCount == 0) {
        patch = nullptr;
        patchIndex = -1;
        material = nullptr;
        anchorTime = kNoAnchor;
        return;
    }

    // The ground plane: n . X = d.
    Vec3d plane[5];
    int planeCount = hitCount;
    for (int i = 0; i < hitCount; ++i) {
        plane[i] = hits[i].point;
    }
    const auto groundAt = [&](double x, double z) {
        return Vec3d(x, hits[0].patch->HeightAt(x, z) + Bump(hits[0].patch->material, x, z), z);
    };
    const Vec3d& first = hits[0].point;
    if (planeCount == 1) {
        plane[planeCount++] = groundAt(first.x + kPlaneStep, first.z);
    }
    if (planeCount == 2) {
        plane[planeCount++] = groundAt(first.x, first.z + kPlaneStep);
    }
    Vec3d n;
    double d = 0.0;
    if (planeCount == 3) {
        TriangleNormal(plane[0], plane[1], plane[2], n);
        if (n.y < 0.0) {
            n = -n;
        }
        d = n.Dot(plane[0]);
    } else {
        FitGroundPlane(plane, planeCount, n, d);
    }

    // Two spheres meet the plane: the tread (about the hub) and the shoulder on the lower side of a
    // cambered tyre; the one pressed deeper less far decides.
    const double w = contactHalfWidth;
    Vec3d c1 = centre;
    double r1 = r;
    if (r <= w) {
        c1 = centre + u * (w - r);
        r1 = w;
    }
    const double h = r > w ? std::sqrt(r * r - w * w) : 0.0;
    const Vec3d c2 = centre + a * (w + 1.0);
    const double r2 = std::sqrt((2.0 * w + 1.0) * (2.0 * w + 1.0) + h * h);
    const double p1 = d - n.Dot(c1) + r1;
    const double p2 = d - n.Dot(c2) + r2;
    Vec3d contact;
    double pressed;
    if (p1 < p2) {
        pressed = p1;
        contact = c1 + n * (p1 - r1);
    } else {
        pressed = p2;
        contact = c2 + n * (p2 - r2);
    }

    // The contact's ground: the patch of the sample nearest to it.
    int nearest = 0;
    for (int i = 1; i < hitCount; ++i) {
        if ((hits[i].point - contact).LengthSquared() < (hits[nearest].point - contact).LengthSquared()) {
            nearest = i;
        }
    }
    patch = hits[nearest].patch;
    patchIndex = hits[nearest].index;
    material = patch->material;

    if (!(pressed >= 0.0)) {
        anchorTime = kNoAnchor;
        return;
    }
    deflection = pressed;
    const double normalLoad = verticalRate * deflection - verticalDamping * wheel.velocity.Dot(n);
    if (!(normalLoad >= 0.0)) {
        anchorTime = kNoAnchor;
        return;
    }
    load = normalLoad;

    // Contact frame: L along the ground in the rolling direction, T across it.
    const double axleUp = a.Dot(n);
    Vec3d lengthwise;
    if (std::fabs(axleUp) > kFlatWheel) {
        const Vec3d z = wheel.orientation.Column(2);
        lengthwise = (z - n * n.Dot(z)).Normalised();
    } else {
        lengthwise = n.Cross(a).Normalised();
    }
    const Vec3d sideways = n.Cross(lengthwise);
    camber = std::asin(std::clamp(axleUp, -1.0, 1.0));

    // Slip of the tread against the ground, measured against the hub speed (or the reference speed below
    // it).
    const Vec3d lever = contact - n * (deflection * 0.5) - centre;
    const Vec3d treadVelocity = wheel.velocity + wheel.angularVelocity.Cross(lever);
    const double treadL = treadVelocity.Dot(lengthwise);
    const double treadT = treadVelocity.Dot(sideways);
    slipSpeed = std::sqrt(treadL * treadL + treadT * treadT);
    const double hubL = wheel.velocity.Dot(lengthwise);
    const double hubT = wheel.velocity.Dot(sideways);
    const double hubSpeed = std::sqrt(hubL * hubL + hubT * hubT);
    const bool slow = hubSpeed < referenceSpeed;
    double slipScale = inverseReferenceSpeed;
    if (!slow) {
        anchorTime = kNoAnchor;
        slipScale = 1.0 / hubSpeed;
    }
    const double sx = treadL * slipScale;
    const double sy = treadT * slipScale;
    const double s = std::sqrt(sx * sx + sy * sy);
    // The share of the slip along the tread. Where the tread barely slips its direction is noise, and a
    // share that jumped with it would shake the friction limit (and the camber thrust that follows it)
    // from step to step: below kDirectionSlip it fades to an even share.
    double share = s > 0.0 ? std::fabs(sx) / (std::fabs(sx) + std::fabs(sy)) : 0.0;
    if (slipSpeed < kDirectionSlip) {
        share = 0.5 + (share - 0.5) * slipSpeed * kInverseDirectionSlip;
    }

    // Normalised force over slip from the curves at this load's peak slip.
    const double lateralPeakSlip = lateralPeak.At(load);
    const double peakSlip = lateralPeakSlip + (longitudinalPeak.At(load) - lateralPeakSlip) * share;
    const auto curveValue = [&](const TireSlipCurve* curve) {
        return curve != nullptr ? curve->Evaluate(peakSlip, s) : 0.0;
    };
    const double lateralValue = curveValue(lateralCurve);
    double longitudinalValue;
    const double v = hubL;
    if (std::fabs(v) < 1.0) {
        // Near standstill braking and traction blend, so that the force does not jump as the hub stops.
        const double weight = v * sx > 0.0 ? (1.0 - std::fabs(v)) * 0.5 : (std::fabs(v) + 1.0) * 0.5;
        const double braking = curveValue(brakingCurve);
        longitudinalValue = braking + (curveValue(tractiveCurve) - braking) * weight;
    } else {
        longitudinalValue = curveValue(v * sx > 0.0 ? brakingCurve : tractiveCurve);
    }
    const double g = s > 0.0 ? (lateralValue + (longitudinalValue - lateralValue) * share) / s : 0.0;
    slipUsage = std::min(1.0, g * inverseInitialSlope * peakSlip);
    slipUsageRoot = std::sqrt(std::max(slipUsage, 0.0));

    // The friction limit.
    if (material != nullptr) {
        surfaceGrip = static_cast<double>(material->dryGrip) -
                      wetness * static_cast<double>(material->wetGripReduction);
    }
    const double lateralMu = dryLateral - wetness * dryMinusWetLateral;
    const double longitudinalMu = dryLongitudinal - wetness * dryMinusWetLongitudinal;
    const double mu = lateralMu + (longitudinalMu - lateralMu) * share;
    const double limit = surfaceGrip * mu * gripFactor * load * loadSensitivity.At(load);
    frictionLimit = limit;

    double fy = -g * limit * sy;
    double fx = -g * limit * sx;

    // Below the reference speed the tread sticks to an anchor on the ground while the force it needs stays
    // within the friction limit.
    if (slow) {
        if (anchorTime != kNoAnchor) {
            // The anchor rolls along with the tread, so that a tyre rolling without slip does not stretch
            // it: the tread's contact moves along L by the spin about a (the axle as L was built from it)
            // times the rolling radius.
            if (spinRate != 0.0) {
                anchorPoint +=
                    lengthwise * (-axleSense * spinRate * (r - deflection * 0.5) * (t - anchorTime));
            }
            anchorTime = t;
            const Vec3d e = anchorPoint - contact;
            const double reach = e.Length();
            bool held = false;
            if (reach < kAnchorReach && slipSpeed < kAnchorSlip) {
                double k = (1.0 - hubSpeed * inverseReferenceSpeed) * (1.0 - slipSpeed * kAnchorSlipScale) *
                           kAnchorRate;
                if (reach > kAnchorFade) {
                    k *= 2.0 - reach * kAnchorFadeScale;
                }
                const double heldY = k * e.Dot(sideways) + fy;
                const double heldX = fx + k * e.Dot(lengthwise);
                if (heldX * heldX + heldY * heldY <= limit * limit) {
                    fx = heldX;
                    fy = heldY;
                    held = true;
                }
            }
            if (!held) {
                anchorTime = kNoAnchor;
            }
        }
        if (anchorTime == kNoAnchor) {
            anchorPoint = contact;
            anchorTime = t;
        }
    }

    // Camber thrust grows to the optimum camber and fades to nothing at 90 degrees; camber costs
    // longitudinal grip. The thrust pushes the tyre towards the side its top leans to: a is turned so that
    // its end on the other side is up, and T points away from that end, so a positive camber thrusts along
    // +T.
    const double thrust = camberThrust * limit * slipUsage;
    const double lean = std::fabs(camber);
    if (lean < optimumCamber) {
        fy += thrust * std::sin(camber * camberScale);
    } else if (lean < kForceHalfPi) {
        const double fade = thrust * (std::cos((lean - optimumCamber) * camberFalloff) + 1.0) * 0.5;
        fy += camber > 0.0 ? fade : -fade;
    }
    fx *= 1.0 - lean * camberGripLoss;

    wheel.force += n * load;
    const double resistance =
        ((material != nullptr ? static_cast<double>(material->resistance) : 0.0) + rollingResistance) *
        deflection;
    const Vec3d& spin = wheel.angularVelocity;
    const double spinSquared = spin.LengthSquared();
    if (spinSquared > 1.0) {
        wheel.torque -= spin * (resistance / std::sqrt(spinSquared));
    } else {
        wheel.torque -= spin * resistance;
    }
    wheel.AddForceAtPoint(contact, lengthwise * fx + sideways * fy);
    lateralForce = fy;
}

void HDWheel::UpdateGripFactor() {
    const double optimumPressure = optimumPressureMult * load + optimumPressureBase;
    const double meanTread = (treadTemperature[0] + treadTemperature[1] + treadTemperature[2]) / 3.0;
    double e = 0.0;
    // A tyre file without an optimum pressure or temperature has nothing to be away from.
    if (optimumPressure > 0.0) {
        e += std::fabs(hotPressure - optimumPressure) / optimumPressure * 0.6;
    }
    if (optimumTemperature > 0.0) {
        e += std::fabs(meanTread - optimumTemperature) / optimumTemperature * 0.9;
    }
    if (!(e <= 1.0)) {
        e = 1.0;
    }
    gripFactor = (1.0 - e * e * 0.5) * tread;
}

int HDWheel::UpdateTire(double dt, double trackTemperature, double airTemperature, double rain) {
    int result = 0;
    const double rolling = deflection > 0.0 ? std::fabs(spinRate) * rollingHeating * deflection : 0.0;
    const double slidingPower = load > 0.0 ? (1.0 - slipUsageRoot) * surfaceGrip * load : 0.0;
    const double sliding = slidingPower * slidingHeating;

    // Camber heats the inner or outer zone, pressure below its optimum the shoulders, above it the middle.
    const double c = std::clamp(camber * 5.555555555555555, -1.0, 1.0);
    const double optimumPressure = optimumPressureMult * load + optimumPressureBase;
    const double p = std::clamp((optimumPressure - hotPressure) * 0.027777777777777776, -1.0, 1.0);
    const double weights[3] = {(p * 0.5 - c + 1.5) / 3.0, (1.5 - p) / 3.0, (p * 0.5 + c + 1.5) / 3.0};
    const double cooling = rain + wetness + 1.0;
    const double airflow = body != nullptr ? body->velocity.Length() : 0.0;
    for (int zone = 0; zone < 3; ++zone) {
        double temperature = treadTemperature[zone];
        const double weight = weights[zone];
        temperature += dt * weight * (rolling + sliding);
        if (deflection > 0.0) {
            temperature += (trackTemperature - temperature) * dt * weight * cooling * transfer[0];
        }
        const double toCarcass = (carcassTemperature - temperature) * dt * 0.005;
        temperature +=
            (airTemperature - temperature) * (airflow * transfer[2] + transfer[1]) * cooling * dt + toCarcass;
        carcassTemperature -= toCarcass;
        treadTemperature[zone] = temperature;
    }
    carcassTemperature = std::clamp(carcassTemperature, kColdestCarcass, kHottestCarcass);
    UpdatePressure();

    const double meanTread = (treadTemperature[0] + treadTemperature[1] + treadTemperature[2]) / 3.0;
    const double heat = optimumTemperature > 0.0 ? meanTread / optimumTemperature : 0.0;
    const double wear =
        (std::fabs(c) + std::fabs(p) + 4.0) / 6.0 * wearRate * heat * heat * slidingPower * dt;

    // The tread's usable share (1 new, 0 worn out), compared in single precision as the commentary keeps it.
    const float before = static_cast<float>((tread - 0.75) * 4.0);
    const float after = static_cast<float>((tread - wear - 0.75) * 4.0);
    if (before == 1.0f) {
        result |= kTreadNew;
    }
    if (before > 0.7f && 0.7f >= after) {
        result |= kTyreWorn;
    }
    if (before > 0.4f && 0.4f >= after) {
        result |= kTyreBadlyWorn;
    }

    if (tread > 0.75) {
        tread -= wear;
        if (tread <= 0.75) {
            // Worn through: the tyre deflates and loses much of its grip.
            tread = 0.75;
            springBase *= 0.18;
            verticalDamping *= 4.0;
            dryLateral *= 0.7;
            dryLongitudinal *= 0.7;
            boundDryLateral *= 0.7;
            boundDryLongitudinal *= 0.7;
            coldPressureRatio = std::min(coldPressure * 0.25, 10.0) * kForceInverseColdTyreTemperature;
        }
    }
    UpdateGripFactor();
    return result;
}

void HDWheel::SeatBody(const RigidBody& carrier) {
    if (body == nullptr) {
        return;
    }
    if (detached) {
        // A wheel torn off is parked at the origin with its spindle, at rest.
        for (RigidBody* parked : {body, spindle}) {
            if (parked == nullptr) {
                continue;
            }
            parked->position = Vec3d();
            parked->velocity = Vec3d();
            parked->orientation = Matrix3d();
            parked->UpdateInverseInertia();
            parked->angularVelocity = Vec3d();
            parked->UpdateAngularMomentum();
        }
        return;
    }
    RigidBody& wheel = *body;
    wheel.orientation = carrier.orientation;
    if (carrierRotation) {
        wheel.orientation.RotateLocal(carrierRotationAngles, nullptr);
    }
    wheel.orientation.RotateX(spinAngle, nullptr);
    wheel.angularVelocity = carrier.angularVelocity + wheel.orientation.Column(0) * spinRate;
    wheel.UpdateInverseInertia();
    wheel.UpdateAngularMomentum();
}

double HDWheel::TakeSpinTorque() {
    const Vec3d axle = body->orientation.Column(0);
    const double spin = body->torque.Dot(axle);
    body->torque -= axle * spin;
    return spin;
}
