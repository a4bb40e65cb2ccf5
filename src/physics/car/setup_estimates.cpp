#include "core/check.h"
#include "physics/car/setup_words.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/data_text.h"
#include "physics/tire/tire_manager.h"

using car_detail::Print;
using car_detail::Word;
using physics_detail::RoundToInt;

namespace {

constexpr double kGravity = 9.81;     // m/s^2
constexpr double kFuelDensity = 0.75; // kg per litre
// Height (m) of the car above the ground that the aerodynamic estimate takes.
constexpr float kAeroHeight = 0.025f;
// A tyre rolls on a radius a little below its unloaded one.
constexpr double kRollingRadius = 0.98;
// Share of the weight on the driven axle under acceleration: rear drive gains, front drive loses.
constexpr double kRearTransfer = 1.18;
constexpr double kFrontTransfer = 0.82;
// Track (m) the cornering estimate transfers the load across.
constexpr double kInverseTrack = 1.1764705882352942;

// Time step (s) of the acceleration run, and the longest run (s) before it counts as never arriving.
constexpr double kRunStep = 0.04;
constexpr double kLongestRun = 600.0;
// Speed step (m/s) of the top-speed search, and the fastest speed (m/s) it looks at.
constexpr double kTopSpeedStep = 0.135;
constexpr double kFastestSpeed = 1000.0;
// Fraction of the rev range between two torque samples in first gear at idle.
constexpr double kIdleSampleStep = 0.04;
// Speed (m/s) the cornering estimate is made at.
constexpr double kCorneringSpeed = 75.0;

constexpr double kKphTarget = 41.66666666666667; // 150 km/h in m/s
constexpr double kMphTarget = 44.704;            // 100 mph in m/s
constexpr double kToKph = 3.6;
constexpr double kToMph = 2.236936292054402;
constexpr double kToG = 0.1019367991845056;

// Wheel drive of the vehicle physics file.
constexpr int32_t kRearDrive = 0;
constexpr int32_t kFourWheelDrive = 1;
constexpr int32_t kFrontDrive = 2;

// The compound the garage car stands on: the setup's tyre brand and its chosen compound; null when either
// is missing.
const TireCompound* GarageCompound(const VehicleSetup& setup, const SetupDisplayContext& context) {
    if (context.tires == nullptr) {
        return nullptr;
    }
    const TireBrand* brand = context.tires->FindBrand(setup.tireBrandName, true);
    const int index = setup.General(GeneralSetting::TireCompound).index;
    if (brand == nullptr || index < 0 || index >= brand->CompoundCount()) {
        return nullptr;
    }
    return &brand->Compound(index);
}

TireLoadSensitivity SensitivityOf(const double (&loadSens)[3]) {
    TireLoadSensitivity sensitivity;
    sensitivity.Fit(loadSens[0], loadSens[1], loadSens[2]);
    return sensitivity;
}

// The lateral force (N) of one axle carrying load (N) with share (N) of it moved to the outer wheel.
double AxleCorneringForce(double load, double share, double mu, const TireLoadSensitivity& sensitivity) {
    double inner = (load - share) / 2.0;
    double outer = (load + share) / 2.0;
    if (inner < 0.0) {
        outer += inner;
        inner = 0.0;
    }
    return mu * sensitivity.At(inner) * inner + mu * sensitivity.At(outer) * outer;
}

} // namespace

double VehicleSetup::GetGearSpeed(int gear, const SetupDisplayContext& context) const {
    VARONDA_ASSERT(gear >= 0 && gear < kForwardGearSlots, "forward gear out of range");
    const double ratio = GetGearRatio(GeneralSetting::Gear1 + gear);
    const TireCompound* compound = GarageCompound(*this, context);
    if (context.params == nullptr || compound == nullptr) {
        return 0.0;
    }
    double radius = 0.0;
    switch (context.params->wheelDrive) {
    case kRearDrive:
        radius = compound->rear.radius * kRollingRadius * kRollingRadius;
        break;
    case kFourWheelDrive:
        radius = (compound->front.radius + compound->rear.radius) * 0.5 * kRollingRadius;
        break;
    case kFrontDrive:
        radius = compound->front.radius * kRollingRadius;
        break;
    default:
        break;
    }
    // A gear without a ratio (an empty gear file) has no speed, rather than an infinite one.
    if (!(radius > 0.0) || !(ratio > 0.0)) {
        return 0.0;
    }
    return radius * general[GeneralSetting::RevLimit].Value() / ratio;
}

void VehicleSetup::EstimateAero(const VehicleParams& params, float* drag, float* lift) const {
    float leftDrag = 0.0f;
    float leftLift = 0.0f;
    params.leftFender.Evaluate(static_cast<float>(general[GeneralSetting::LeftFenderFlare].Value()),
                               &leftDrag, &leftLift);
    float rightDrag = 0.0f;
    float rightLift = 0.0f;
    params.rightFender.Evaluate(static_cast<float>(general[GeneralSetting::RightFenderFlare].Value()),
                                &rightDrag, &rightLift);
    float frontWing[3];
    float frontWingLift = 0.0f;
    params.GetFrontWingAero(static_cast<float>(general[GeneralSetting::FW].Value()), kAeroHeight, frontWing,
                            &frontWingLift);
    float rearWing[3];
    float rearWingLift = 0.0f;
    params.GetRearWingAero(static_cast<float>(general[GeneralSetting::RW].Value()), rearWing, &rearWingLift);
    float body[3];
    float bodyLift = 0.0f;
    params.GetBodyAero(static_cast<float>(general[GeneralSetting::BrakeDuct].Value()),
                       static_cast<float>(general[GeneralSetting::Radiator].Value()), kAeroHeight, body,
                       &bodyLift);
    float diffuser = 0.0f;
    params.GetDiffuserDownforce(kAeroHeight, &diffuser);
    *drag = leftDrag + rightDrag + frontWing[2] + rearWing[2] + body[2];
    *lift = diffuser + bodyLift + rearWingLift + frontWingLift + leftLift + rightLift;
}

double VehicleSetup::EstimateAcceleration(double v, const SetupDisplayContext& context) const {
    const TireCompound* compound = GarageCompound(*this, context);
    if (context.params == nullptr || compound == nullptr) {
        return 0.0;
    }
    const VehicleParams& params = *context.params;
    const TireCompoundAxle& front = compound->front;
    const TireCompoundAxle& rear = compound->rear;
    const double cg = general[GeneralSetting::CGRear].Value();

    double driven = 0.0;    // share of the weight on the driven wheels
    double mu = 0.0;        // their longitudinal grip
    double axleShare = 0.0; // share of the lift they carry
    int drivenWheels = 0;
    double radius = 0.0;
    TireLoadSensitivity sensitivity;
    switch (params.wheelDrive) {
    case kRearDrive:
        driven = cg * kRearTransfer;
        mu = rear.dryLatLong[1];
        sensitivity = SensitivityOf(rear.loadSens);
        axleShare = cg;
        drivenWheels = 2;
        radius = rear.radius * kRollingRadius;
        break;
    case kFrontDrive:
        driven = (1.0 - cg) * kFrontTransfer;
        mu = front.dryLatLong[1];
        sensitivity = SensitivityOf(front.loadSens);
        axleShare = 1.0 - cg;
        drivenWheels = 2;
        radius = front.radius;
        break;
    case kFourWheelDrive: {
        const double weights = (1.0 - cg) * kFrontTransfer + cg * kRearTransfer;
        if (weights == 0.0) {
            return 0.0;
        }
        driven = 1.0;
        mu = (cg * rear.dryLatLong[1] * kRearTransfer + (1.0 - cg) * front.dryLatLong[1] * kFrontTransfer) *
             0.5 / weights;
        double mean[3];
        for (int i = 0; i < 3; ++i) {
            mean[i] = (front.loadSens[i] + rear.loadSens[i]) * 0.5;
        }
        sensitivity = SensitivityOf(mean);
        axleShare = 1.0;
        drivenWheels = 4;
        radius = (front.radius + rear.radius) * 0.5;
        break;
    }
    default:
        return 0.0;
    }
    radius *= kRollingRadius;
    const double mass = params.mass + general[GeneralSetting::Fuel].Value() * kFuelDensity;
    if (!(radius > 0.0) || !(mass > 0.0)) {
        return 0.0;
    }
    float drag = 0.0f;
    float lift = 0.0f;
    EstimateAero(params, &drag, &lift);

    const double wheelLoad = (mass * driven * kGravity - lift * axleShare * v * v) / drivenWheels;
    const double traction = sensitivity.At(wheelLoad) * wheelLoad * drivenWheels * mu;
    const double revLimit = general[GeneralSetting::RevLimit].Value();
    const double idleHigh = params.engine.idleSpeed[1];

    double best = 0.0;
    for (int g = GeneralSetting::Gear1; g <= GeneralSetting::Gear7 && general[g].enabled; ++g) {
        const double ratio = GetGearRatio(g);
        if (!(ratio > 0.0)) {
            return 0.0;
        }
        const double engineSpeed = ratio * v / radius;
        if (engineSpeed > revLimit) {
            continue;
        }
        double brake = 0.0;
        double torque = 0.0;
        params.GetTorque(engineSpeed, &brake, &torque);
        if (g == GeneralSetting::Gear1) {
            // Pulling away the engine may rev beyond its speed at the wheels: the best torque up to the upper
            // idle speed counts. The samples cover the rev range, or the idle range when the rev limit lies
            // below it, so that there are a few dozen of them whatever the engine file says.
            double step = (revLimit - engineSpeed) * kIdleSampleStep;
            const double idleStep = (idleHigh - engineSpeed) * kIdleSampleStep;
            if (idleStep > step) {
                step = idleStep;
            }
            for (double sample = engineSpeed; sample <= idleHigh; sample += step) {
                double sampleBrake = 0.0;
                double sampleTorque = 0.0;
                params.GetTorque(sample, &sampleBrake, &sampleTorque);
                if (sampleTorque > torque) {
                    torque = sampleTorque;
                }
                if (!(step > 0.0)) {
                    break;
                }
            }
        }
        double force = torque * ratio / radius;
        if (force > traction) {
            force = traction;
        }
        if (force > best) {
            best = force;
        }
    }
    return (best - drag * v * v) / mass;
}

double VehicleSetup::EstimateCornering(double v, const SetupDisplayContext& context) const {
    const TireCompound* compound = GarageCompound(*this, context);
    if (context.params == nullptr || compound == nullptr) {
        return 0.0;
    }
    const VehicleParams& params = *context.params;
    const TireCompoundAxle& front = compound->front;
    const TireCompoundAxle& rear = compound->rear;
    const double cg = general[GeneralSetting::CGRear].Value();
    const double mass = params.mass + general[GeneralSetting::Fuel].Value() * kFuelDensity;
    if (!(mass > 0.0)) {
        return 0.0;
    }
    float drag = 0.0f;
    float lift = 0.0f;
    EstimateAero(params, &drag, &lift);

    const double load = mass * kGravity - lift * v * v;
    const double frontLoad = load * (1.0 - cg);
    const double rearLoad = load * cg;
    const double transfer = (rearLoad * rear.dryLatLong[0] + frontLoad * front.dryLatLong[0]) *
                            (params.cgHeight + static_cast<double>(kAeroHeight)) * kInverseTrack;
    const double force =
        AxleCorneringForce(frontLoad, transfer * (1.0 - cg), front.dryLatLong[0],
                           SensitivityOf(front.loadSens)) +
        AxleCorneringForce(rearLoad, transfer * cg, rear.dryLatLong[0], SensitivityOf(rear.loadSens));
    return force / mass;
}

void VehicleSetup::UpdateEstimates(const SetupDisplayContext& context) {
    const Dictionary* words = context.words;
    const Word colon(words, ":");
    for (char* value : estimateValues) {
        Print(value, kEstimateSize, "%s", "N/A");
    }
    estimatesInKph = context.kph ? 1 : 0;
    const double target = context.kph ? kKphTarget : kMphTarget;
    const Word unit(words, context.kph ? "kph" : "mph");

    // Time from rest to the target speed, by midpoint steps.
    Print(estimateLabels[kAccelerationEstimate], kEstimateSize, "%s (0-%d %s)%s",
          Word(words, "EST. ACCEL.").Text(), context.kph ? 150 : 100, unit.Text(), colon.Text());
    double v = 0.0;
    double t = 0.0;
    while (t < kLongestRun) {
        const double a1 = EstimateAcceleration(v, context);
        if (!(a1 > 0.0)) {
            break;
        }
        const double a2 = EstimateAcceleration(v + a1 * kRunStep * 0.5, context);
        if (!(a2 > 0.0)) {
            break;
        }
        const double dv = a2 * kRunStep;
        if (v + dv > target) {
            Print(estimateValues[kAccelerationEstimate], kEstimateSize, "%.2f %s",
                  t + (target - v) / dv * kRunStep, Word(words, "s").Text());
            break;
        }
        v += dv;
        t += kRunStep;
    }

    // Top speed: the first speed step at which the car no longer gains.
    Print(estimateLabels[kTopSpeedEstimate], kEstimateSize, "%s%s", Word(words, "EST. TOP SPEED").Text(),
          colon.Text());
    v = 0.0;
    if (EstimateAcceleration(0.0, context) > 0.0) {
        do {
            v += kTopSpeedStep;
        } while (EstimateAcceleration(v, context) > 0.0 && v < kFastestSpeed);
    }
    Print(estimateValues[kTopSpeedEstimate], kEstimateSize, "%d %s",
          RoundToInt(v * (context.kph ? kToKph : kToMph)), unit.Text());

    Print(estimateLabels[kCorneringEstimate], kEstimateSize, "%s%s", Word(words, "EST. CORNERING").Text(),
          colon.Text());
    Print(estimateValues[kCorneringEstimate], kEstimateSize, "%.2f %s",
          EstimateCornering(kCorneringSpeed, context) * kToG, Word(words, "g").Text());
}
