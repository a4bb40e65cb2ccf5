#include "lib/demo_car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "lib/demo_car_geometry.h"
#include "lib/demo_car_internal.h"

namespace tools {

namespace {

namespace geo = demo_car;

constexpr double kPi = 3.141592653589793;
constexpr double kRpmToRadPerSec = kPi / 30.0;

// Ride heights (m, ground to floor) as the setup chooses them by default: front 30 mm, rear 60 mm of rake.
// The geometry's centre of gravity stands kCGHeight above the ground; the vehicle file measures it from the
// floor's plane, which lies at the interpolated ride height under it (0.55 of the wheelbase behind the
// front axle): 0.03 + 0.55 x 0.03 = 0.0465 m. The models find that plane from the graphics' height
// reference, the lowest point of the car's meshes, less GraphicalOffset.y; the tyres' meshes have their
// loaded radius (demo_car_graphics.cpp), so that point is the ground and GraphicalOffset.y = -0.0465.
constexpr double kFrontRideHeight = geo::kRideHeightFront;
constexpr double kRearRideHeight = geo::kRideHeightRear;
constexpr double kRearShare = 0.55; // of the wheelbase, front axle to centre of gravity
constexpr double kRideHeightAtCG = kFrontRideHeight + kRearShare * (kRearRideHeight - kFrontRideHeight);
constexpr double kCGAboveFloor = geo::kCGHeight - kRideHeightAtCG;

// Engine: a 3.0 l V10 of 2002. Rev limit 19,000 rpm; full-throttle torque (N m) every 1000 rpm, peaking at
// 350 N m at 15,000 rpm; power 629 kW (844 hp) at 18,000 rpm (334 N m x 1885 rad/s) and falling beyond.
// Closed-throttle torque (engine braking, friction and pumping) grows with speed to about 120 N m.
constexpr double kRevLimitRpm = 19000.0;
constexpr double kTorqueRpmStep = 1000.0;
constexpr double kThrottleTorque[] = {0.0,   40.0,  80.0,  120.0, 160.0, 195.0, 225.0,
                                      250.0, 270.0, 288.0, 303.0, 316.0, 327.0, 337.0,
                                      345.0, 350.0, 348.0, 343.0, 334.0, 305.0, 270.0};
constexpr double kBrakeTorque[] = {-30.0, -32.0, -34.0, -36.0, -38.0,  -40.0,  -43.0,
                                   -46.0, -50.0, -54.0, -58.0, -62.0,  -67.0,  -72.0,
                                   -77.0, -83.0, -89.0, -95.0, -102.0, -110.0, -118.0};

// Gearbox: seven forward gears chosen from pairs of tooth counts whose sums stay near 50 (one centre
// distance of the shafts), ratios from 3.55 down to 1.0; a final drive of about 3.8 and the bevel's 42/30.
// Each gear's default pair is the one whose overall ratio takes the car to its speed below at the rev
// limit, on the tyre's rolling radius at speed (0.325 m: 0.33 less the squash under downforce).
constexpr int kToothSums[] = {48, 49, 50, 51};
constexpr int kMinDrivingTeeth = 11;
constexpr double kRollingRadius = 0.325;
constexpr double kLoadedRollingRadius = 0.315;
constexpr double kGearSpeedsKmh[7] = {125.0, 162.0, 198.0, 233.0, 268.0, 305.0, 345.0};
struct TeethPair {
    int a;
    int b;
};
constexpr TeethPair kFinalPairs[] = {{10, 39}, {11, 42}, {10, 38}, {11, 41}, {10, 37}, {11, 40}};
constexpr int kDefaultFinal = 2; // 38/10
constexpr TeethPair kBevel = {30, 42};

double Ratio(TeethPair p) {
    return static_cast<double>(p.b) / p.a;
}

// The gear pairs, largest ratio first as the game sorts them; no two with the same ratio.
std::vector<TeethPair> GearPairs() {
    std::vector<TeethPair> pairs;
    for (int sum : kToothSums) {
        for (int a = kMinDrivingTeeth; 2 * a <= sum; ++a) {
            const TeethPair pair = {a, sum - a};
            const bool known = std::any_of(pairs.begin(), pairs.end(),
                                           [&](TeethPair p) { return p.a * pair.b == p.b * pair.a; });
            if (!known) {
                pairs.push_back(pair);
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](TeethPair x, TeethPair y) { return Ratio(x) > Ratio(y); });
    return pairs;
}

// The default pair of each forward gear: the nearest overall ratio to the one that reaches the gear's
// speed at the rev limit, each gear above the one before.
std::vector<int> DefaultGears(const std::vector<TeethPair>& pairs) {
    const double finalRatio = Ratio(kFinalPairs[kDefaultFinal]) * Ratio(kBevel);
    const double limit = kRevLimitRpm * kRpmToRadPerSec;
    std::vector<int> chosen;
    for (size_t g = 0; g < std::size(kGearSpeedsKmh); ++g) {
        // At its top speed the car's downforce squashes the tyres to 0.31-0.32 m: top gear is chosen on that
        // radius, so that air drag and not the rev limiter sets the top speed.
        const double radius = g + 1 == std::size(kGearSpeedsKmh) ? kLoadedRollingRadius : kRollingRadius;
        const double wheelSpeed = kGearSpeedsKmh[g] / 3.6 / radius; // rad/s
        const double target = limit / wheelSpeed / finalRatio;
        int best = 0;
        for (size_t i = 1; i < pairs.size(); ++i) {
            if (std::fabs(Ratio(pairs[i]) - target) <
                std::fabs(Ratio(pairs[static_cast<size_t>(best)]) - target)) {
                best = static_cast<int>(i);
            }
        }
        if (!chosen.empty() && best <= chosen.back()) {
            best = chosen.back() + 1;
        }
        chosen.push_back(best);
    }
    return chosen;
}

std::string Triple(double x, double y, double z) {
    std::string text = "(";
    text += Num(x) + "," + Num(y) + "," + Num(z) + ")";
    return text;
}

std::string Range(const char* name, double base, double step, int count, int setting) {
    return std::string(name) + "Range=(" + Num(base) + "," + Num(step) + "," + std::to_string(count) + ") " +
           name + "Setting=" + std::to_string(setting) + "\n";
}

std::string VehText() {
    char eye[96];
    std::snprintf(eye, sizeof eye, "Eyepoint=(%s,%s,%s)\n", Num(geo::kEyePoint[0]).c_str(),
                  Num(geo::kEyePoint[1]).c_str(), Num(geo::kEyePoint[2]).c_str());
    std::string t = "// The demo car. Generated by tools/makecar; do not edit.\n"
                    "HDVehicle=\"Demo.hdv\"\n"
                    "HeadPhysics=\"Demo_head.ini\"\n"
                    "Sounds=\"Demo.sfx\"\n";
    t += eye;
    t += "Graphics=\"";
    t += kDemoCarTemplate;
    t += "\"\n"
         "DefaultLivery=\"Demo.bmp\"\n"
         "Number=\"1\"\n"
         "Team=\"Demo Team\"\n"
         "Driver=\"Demo Driver\"\n"
         "Description=\"Demo Car\"\n"
         "Engine=\"Demo\"\n"
         "Manufacturer=\"Demo\"\n"
         "Classes=\"Zorv OpenWheel Demo\"\n";
    t += DemoTeamRecordText(DemoTeams()[0]);
    return t;
}

std::string GeneralSection() {
    std::string t = "[GENERAL]\n";
    t += "Rules=0 GarageDisplayFlags=2 FeelerFlags=15\n";
    // 600 kg with the driver and no fuel; the moments of inertia of such a car.
    t +=
        "Mass=" + Num(kCarMass) + " Inertia=" + Triple(kCarInertia[0], kCarInertia[1], kCarInertia[2]) + "\n";
    t += "CGHeight=" + Num(kCGAboveFloor) + " GraphicalOffset=" + Triple(0.0, -kRideHeightAtCG, 0.0) + "\n";
    t += "WedgePushrod=0.0\n";
    // The skid block under the floor: from 0.45 m behind the front axle to 0.4 m ahead of the rear one,
    // 0.3 m either side of the centre line, on the floor's plane.
    t += "FLUndertray=(0.3,0.0,0.45) FRUndertray=(-0.3,0.0,0.45)\n";
    t += "RLUndertray=(0.3,0.0,-0.4) RRUndertray=(-0.3,0.0,-0.4)\n";
    t += "TireBrand=\"Grooved.tbc\"\n";
    // The tank's centre from the rear axle base (the floor's plane under the rear axle's middle).
    const Vec3 tank = FuelTankGraphicsPosition();
    t += "FuelTankPos=" + Triple(tank.x, tank.y - kRideHeightAtCG, tank.z - geo::kRearAxleZ) + "\n";
    // The fuel sloshes on a spring of 560 N/m per kg (3.8 Hz), damped at 0.7 of critical.
    t += "FuelTankMotion=(560.0,0.7)\n";
    t += "AIMinPassesPerTick=2 AIRotationThreshold=0.03 AIEvenSuspension=0.5\n";
    t += "AISpringRate=0.4 AIDamperSlow=1.2 AIDamperFast=0.5 AIDownforceZArm=0.225 AIDownforceBias=1.0\n";
    t += "AITorqueStab=(1.0,1.0,1.0)\n";
    t += "DamageFile=\"Demo_damage\"\n";
    t += "Symmetric=1\n";
    // Weight: 45 per cent on the front axle, ballast moves it by 0.5 per cent a step; centred across.
    t += Range("CGRight", 0.5, 0.0, 1, 0);
    t += Range("CGRear", 0.5, 0.005, 21, 10);
    t += Range("Wedge", 0.0, 0.0, 1, 0);
    // Tank of 150 l; 90 l by default: a stint of about 120 km at 0.75 l/km.
    t += Range("Fuel", 1.0, 1.0, 150, 89);
    t += "TireCompoundSetting=0\n";
    t += Range("NumPitstops", 0.0, 1.0, 4, 1);
    t += Range("Pitstop1", 10.0, 5.0, 25, 10);
    t += Range("Pitstop2", 10.0, 5.0, 25, 10);
    t += Range("Pitstop3", 10.0, 5.0, 25, 10);
    return t + "\n";
}

// Aerodynamics, coefficients in N per (m/s)^2, that is 0.5 x 1.2 kg/m^3 x C x A. At the default settings
// the car's drag area is 1.28 m^2 (drag 0.765: front wing 0.13, rear wing 0.31, body 0.32) and its lift
// area -4.2 m^2 (downforce 2.52: front wing 0.88, rear wing 1.05, diffuser 0.54, body 0.05). So:
// - top speed: 629 kW against 0.765 v^2 gives v^3 = 822,000, v = 94 m/s, 337 km/h (before rolling
//   resistance);
// - downforce at 300 km/h: 2.52 x 83.3^2 = 17.5 kN, 2.7 times the car's weight with 90 l of fuel;
// - balance: the front wing sits 1.02 m ahead of the front axle, the rear wing 0.63 m behind the rear one,
//   the diffuser 0.45 m ahead of it: 42 per cent of the downforce on the front axle.
std::string AeroSections() {
    const double frontWingAboveFloor = geo::kFrontWingCentre[1] - kFrontRideHeight;
    const double rearWingAboveFloor = geo::kRearWingCentre[1] - kRearRideHeight;
    std::string t = "[FRONTWING]\n";
    // Flap angle in 15 steps: lift -0.70 - 0.04 x, drag 0.085 + 0.0065 x; at the default step 7 and 0.1 m
    // above the ground (the lift weakens by 1.0 per metre of height): -0.88 and 0.13.
    t += Range("FW", 0.0, 1.0, 15, 7);
    t += "FWDragParams=(0.085,0.0065,0.0) FWLiftParams=(-0.7,-0.04,0.0)\n";
    t += "FWLiftHeight=1.0 FWMaxHeight=0.25 FWLiftSideways=0.3\n";
    // Moving sideways the end plates push back; moving up or down the wing is a flat plate of 0.5 m^2.
    t += "FWLeft=(-0.05,0.0,0.0) FWRight=(0.05,0.0,0.0) FWUp=(0.0,-0.36,0.0) FWDown=(0.0,0.36,0.0)\n";
    t += "FWAft=(0.0,0.0,-0.15) FWFore=(0.0,-0.88,0.1305) FWRot=(0.0,0.0,0.0)\n";
    t += "FWCenter=" +
         Triple(geo::kFrontWingCentre[0], frontWingAboveFloor, geo::kFrontWingCentre[2] - geo::kFrontAxleZ) +
         "\n\n";

    t += "[REARWING]\n";
    // Wing angle in degrees, 4 to 20: lift -0.45 - 0.05 x, drag 0.06 + 0.021 x; at 12 degrees -1.05 and
    // 0.312.
    t += Range("RW", 4.0, 1.0, 17, 8);
    t += "RWDragParams=(0.06,0.021,0.0) RWLiftParams=(-0.45,-0.05,0.0) RWLiftSideways=0.3\n";
    t += "RWLeft=(-0.1,0.0,0.0) RWRight=(0.1,0.0,0.0) RWUp=(0.0,-0.5,0.0) RWDown=(0.0,0.5,0.0)\n";
    t += "RWAft=(0.0,0.0,-0.3) RWFore=(0.0,-1.05,0.312) RWRot=(0.0,0.0,0.0)\n";
    t += "RWCenter=" +
         Triple(geo::kRearWingCentre[0], rearWingAboveFloor, geo::kRearWingCentre[2] - geo::kRearAxleZ) +
         "\n\n";

    t += "[BODYAERO]\n";
    // Body drag 0.26 plus 0.5 per metre of mean ride height and of rake, plus the radiator openings (0.01
    // a step) and brake ducts (0.005 a step). Moving sideways the car shows about 2 m^2 at C 1.0, moving
    // up or down about 4 m^2 at C 1.2, backwards about 1.5 m^2.
    t += "BodyDragBase=0.26 BodyDragHeightAvg=0.5 BodyDragHeightDiff=0.5 BodyMaxHeight=0.15\n";
    t += "BodyLeft=(-1.2,0.0,0.0) BodyRight=(1.2,0.0,0.0) BodyUp=(0.0,-2.9,0.0) BodyDown=(0.0,2.9,0.0)\n";
    t += "BodyAft=(0.0,0.0,-0.9) BodyFore=(0.0,-0.05,0.26) BodyRot=(60.0,120.0,20.0)\n";
    t += "BodyCenter=(0.0,0.2,-1.4)\n";
    t += "RadiatorDrag=0.01 RadiatorLift=0.0 BrakeDuctDrag=0.005 BrakeDuctLift=0.0\n";
    t += Range("Radiator", 0.0, 1.0, 5, 2);
    t += Range("BrakeDuct", 0.0, 1.0, 3, 1);
    t += "\n";

    t += "[DIFFUSER]\n";
    // -0.75 at the ground, weakening by 3.0 per metre of rear and 1.0 per metre of front height: -0.54 at
    // the default 60 and 30 mm.
    t += "DiffuserBase=(-0.75,3.0,0.0) DiffuserFrontHeight=1.0 DiffuserSideways=0.4\n";
    t += "DiffuserCenter=(0.0,0.05,-0.45)\n\n";
    return t;
}

std::string SuspensionSection() {
    std::string t = "[SUSPENSION]\n";
    t += "PhysicalModelFile=\"Demo.pm\"\n";
    t += "ApplySlowToFastDampers=0 AdjustSuspRates=1 AlignWheels=1\n";
    // Anti-roll bars as wheel rates (N/m): front 130 kN/m, rear 80 kN/m by default.
    t += "SpringBasedAntiSway=1 FrontAntiSwayBase=0.0 RearAntiSwayBase=0.0\n";
    t += Range("FrontAntiSway", 40000.0, 10000.0, 21, 9);
    t += Range("RearAntiSway", 20000.0, 10000.0, 21, 6);
    // Toe in degrees: none at the front, 0.2 in at the rear for stability.
    t += Range("FrontToeIn", -0.5, 0.05, 21, 10);
    t += Range("RearToeIn", -0.2, 0.05, 13, 8);
    // Caster 5 degrees.
    t += Range("LeftCaster", 3.0, 0.25, 17, 8);
    t += Range("RightCaster", 3.0, 0.25, 17, 8);
    return t + "\n";
}

std::string ControlsSection() {
    std::string t = "[CONTROLS]\n";
    t += "AutoUpshiftGripThresh=0.63 AutoDownshiftGripThresh=0.63\n";
    t += "TractionControlGrip=(1.0,0.2) TractionControlLevel=(0.3,0.9)\n";
    t += "ABS4Wheel=1 ABSGrip=(1.0,0.2) ABSLevel=(0.3,0.9)\n";
    // Steering lock at the wheels, degrees: 15 by default.
    t += Range("SteerLock", 10.0, 1.0, 11, 5);
    // 40 per cent of the braking on the rear axle, as the car's weight moves forward under braking.
    t += Range("RearBrake", 0.35, 0.005, 21, 10);
    t += Range("BrakePressure", 0.7, 0.01, 31, 30);
    // A racing car has no handbrake: 0 by default.
    t += Range("HandbrakePress", 0.0, 0.05, 11, 0);
    return t + "\n";
}

std::string EngineSection() {
    std::string t = "[ENGINE]\n";
    t += "Normal=\"Demo_engine\"\n";
    // Rev limit 18,500 to 19,000 rpm; 19,000 by default.
    t += Range("RevLimit", 18500.0, 250.0, 3, 2);
    t += Range("EngineMap", 0.0, 1.0, 1, 0);
    // The engine-braking map keeps a throttle of p / (p + 1) open when the driver lifts, p = the map value x
    // 0.0955 x the engine speed (rad/s): 1e-4 per notch gives 1.4 per cent at 14,000 rpm, a mild softening
    // of the closed-throttle drag; a whole unit would hold the throttle near full at any speed.
    t += Range("EngineBrakingMap", 0.0, 0.0001, 6, 1);
    return t + "\n";
}

std::string DrivelineSection(const std::vector<TeethPair>& pairs) {
    std::string t = "[DRIVELINE]\n";
    // A carbon clutch of 700 N m (twice the engine's torque) on a light gearbox input (0.005 kg m^2: more
    // would kick a car at rest forward when first gear goes in); a baulk torque of 300 N m brings a 400
    // rad/s gap together within a few milliseconds; shifts of 30 to 60 ms.
    t += "ClutchInertia=0.005 ClutchTorque=700.0 ClutchWear=0.0 ClutchFriction=5.0 BaulkTorque=300.0\n";
    t += "AllowManualOverride=1 SemiAutomatic=1\n";
    t += "UpshiftDelay=0.03 UpshiftClutchTime=0.03 DownshiftDelay=0.04 DownshiftClutchTime=0.06\n";
    t += "WheelDrive=\"REAR\"\n";
    t += "GearFile=\"Demo_gears\"\n";
    t += "ForwardGears=7\n";
    t += "FinalDriveSetting=" + std::to_string(kDefaultFinal) + " ReverseSetting=0\n";
    const std::vector<int> gears = DefaultGears(pairs);
    for (size_t i = 0; i < gears.size(); ++i) {
        t += "Gear" + std::to_string(i + 1) + "Setting=" + std::to_string(gears[i]) + "\n";
    }
    // A limited-slip differential: 100 N m per rad/s of speed difference at pump 1.0 (0.3 by default),
    // locking 30 per cent of the drive torque on power and 20 on the overrun, 50 N m preload.
    t += "DiffPumpTorque=100.0\n";
    t += Range("DiffPump", 0.0, 0.1, 11, 3);
    t += Range("DiffPower", 0.0, 0.05, 21, 6);
    t += Range("DiffCoast", 0.0, 0.05, 21, 4);
    t += Range("DiffPreload", 0.0, 10.0, 21, 5);
    return t + "\n";
}

// One wheel's section. Springs are wheel rates (the push rod's motion ratio is taken out): front 210 kN/m,
// rear 180 kN/m by default, so that a front corner of 132 kg sprung mass rides at sqrt(210000 / 132) / 2 pi
// = 6.3 Hz and a rear one of 161 kg at 5.3 Hz. Dampers near critical for those masses (2 sqrt(k m) = 10.5
// kN s/m front): slow bump 5250 (0.5 of critical), slow rebound 7250 (0.7), fast ones lower beyond 0.1 m/s.
std::string WheelSection(int wheel) {
    static const char* const kNames[4] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
    const bool front = wheel < 2;
    const double inward = wheel % 2 == 0 ? -1.0 : 1.0; // towards the centre line along x
    std::string t = std::string(kNames[wheel]) + "\n";
    // Bump stops: the wheel travels about 25 mm (front) or 35 mm (rear) up from its ride height and 40 mm
    // down before it meets them; they are 2.5 times stiffer than the springs and rise steeply.
    t += front ? "BumpTravel=-0.005 ReboundTravel=-0.07\n" : "BumpTravel=-0.025 ReboundTravel=-0.1\n";
    t += "BumpStopSpring=500000.0 BumpStopRisingSpring=50000000.0 BumpStopDamper=2000.0 "
         "BumpStopRisingDamper=200000.0\n";
    t += "BumpStage2=0.1 ReboundStage2=-0.1 CGOffsetX=0.0\n";
    // Push rods from the lower wishbone's outer end up to a rocker on the chassis.
    t += "PushrodSpindle=" + Triple(inward * (front ? 0.09 : 0.07), -0.11, 0.0) +
         " PushrodBody=" + Triple(inward * (front ? 0.52 : 0.45), front ? 0.17 : 0.2, 0.0) + "\n";
    // Wheel, tyre and hub spin inertia; the disc adds 0.57 kg m^2 per metre of thickness (a 1.3 kg carbon
    // disc of 278 mm: 0.5 m (r_o^2 + r_i^2) = 0.018 kg m^2 at 32 mm).
    t += std::string("SpinInertia=") + (front ? "0.85" : "1.05") +
         " FrictionTorque=" + (front ? "8.0" : "12.0") + "\n";
    // Braking: a pedal at full pressure asks 0.6 of 5000 N m at each front wheel and 0.4 at each rear one:
    // (2 x 3000 + 2 x 2000) / 0.33 m = 30 kN, 4.6 g for the car with 90 l of fuel, the deceleration of
    // such a car from 300 km/h.
    t += "BrakeTorque=5000.0 BrakeDiscInertia=0.57\n";
    // Carbon brakes work from 400 to 1000 degrees: best at 700, half the torque 650 degrees away (so cold
    // brakes and brakes above 1100 degrees are weak). Heating and cooling keep a disc near 750 degrees over
    // a lap; wear takes about 2 mm over a race distance (some 5e8 J per disc at 4e-12 m/J); a disc fails
    // below about 20 mm.
    t += "BrakeOptimumTemp=700.0 BrakeFadeRange=650.0 BrakeHeating=0.0005 BrakeCooling=(0.03,0.0006)\n";
    t += "BrakeDuctCooling=0.0004 BrakeWearRate=4e-12 BrakeFailure=(0.02,0.0005)\n";
    // Camber in degrees: -3.0 front, -1.5 rear by default.
    t += front ? Range("Camber", -4.5, 0.1, 46, 15) : Range("Camber", -3.0, 0.1, 31, 15);
    // Cold pressures, kPa: 130 front, 125 rear.
    t += Range("Pressure", 100.0, 1.0, 61, front ? 30 : 25);
    t += front ? Range("RideHeight", 0.02, 0.0025, 9, 4) : Range("RideHeight", 0.04, 0.0025, 13, 8);
    t += Range("Packer", 0.0, 0.002, 11, 0);
    t += front ? Range("Spring", 150000.0, 5000.0, 31, 12) : Range("Spring", 120000.0, 5000.0, 31, 12);
    t += Range("SlowBump", 2000.0, 250.0, 41, 13);
    t += Range("FastBump", 1000.0, 250.0, 41, 8);
    t += Range("SlowRebound", 3000.0, 250.0, 41, 17);
    t += Range("FastRebound", 1500.0, 250.0, 41, 10);
    // Disc thickness 28 to 32 mm, new discs by default.
    t += Range("BrakeDisc", 0.028, 0.001, 5, 4);
    t += Range("BrakePad", 0.0, 1.0, 3, 1);
    return t + "\n";
}

std::string BasicSection() {
    return "[BASIC]\nDownforce=0.5 Balance=0.5 Ride=0.5 Gearing=0.5\nCustom=1\n";
}

std::string HdvText(const std::vector<TeethPair>& pairs) {
    std::string t = "// Demo car: vehicle physics. Generated by tools/makecar; do not edit.\n\n";
    t += GeneralSection();
    t += AeroSections();
    t += SuspensionSection();
    t += ControlsSection();
    t += EngineSection();
    t += DrivelineSection(pairs);
    for (int wheel = 0; wheel < 4; ++wheel) {
        t += WheelSection(wheel);
    }
    return t + BasicSection();
}

std::string EngineText() {
    std::string t = "// Demo car: 3.0 l V10. Generated by tools/makecar; do not edit.\n";
    // Fuel: about 75 l per 100 km at an average of 200 km/h is 0.042 l/s; at an average of 65 per cent
    // throttle and 1600 rad/s that is 4.0e-5 l per rad of engine turn at full throttle. The estimate is that
    // mean of throttle x engine speed (rad/s): with a track's racing lap time it tells the garage the laps a
    // litre lasts (about one on the demo circuit).
    t += "FuelConsumption=4.0e-05 FuelEstimate=1040.0\n";
    // The crank with its pistons: 0.07 kg m^2, revving from idle to the limit in a fraction of a second.
    t += "EngineInertia=0.07\n";
    // Idle: the closed-throttle drag near idle is about -38 N m and the clutch's own drag 5 N m more; 30 per
    // cent throttle holds the idle against both and brings back an engine dragged down to 3000 rpm (8 per
    // cent would stall it, 22 only just holds it at the idle speed).
    t += "IdleRPMLogic=(3800,4400) IdleThrottle=0.3\n";
    t += "LaunchEfficiency=0.92 LaunchRPMLogic=(11000,13000)\n";
    t += "RevLimitLogic=250\n";
    for (size_t i = 0; i < std::size(kThrottleTorque); ++i) {
        t += "RPMTorque=(" + Num(static_cast<double>(i) * kTorqueRpmStep) + "," + Num(kBrakeTorque[i]) + "," +
             Num(kThrottleTorque[i]) + ")\n";
    }
    // Wear doubles every 600 rpm above 17,500 and every 4 degrees of oil above 118: a race engine lasts
    // about one race weekend at unit rate, much less held at the limiter.
    t += "LifetimeEngineRPM=(17500,600) LifetimeOilTemp=(118,4) LifetimeAvg=9000 LifetimeVar=1200\n";
    // Heat (kelvin per second on the oil, whose heat capacity the figures fold in): flat out at 18,500 rpm
    // the fuel (0.0775 l/s) and the friction give 2.3 K/s, three quarters of it from the fuel. The water
    // takes it through the radiator at 0.03/s at 90 m/s in air (the middle radiator setting) and 0.004/s
    // standing: flat out in 20 degree air the water settles near 95 degrees and the oil near 110, below the
    // 118 where the engine starts to wear faster, within three minutes; at a lap's mean (two thirds throttle
    // at 60 m/s) the oil stays near 95, idling in the garage near 80, and flat out on a 35 degree day near
    // 125.
    t += "OptimumOilTemp=100 CombustionHeat=22.0 EngineSpeedHeat=0.0003 OilMinimumCooling=0.0005\n";
    t += "OilWaterHeatTransfer=(0.014,7e-05) WaterMinimumCooling=0.004 RadiatorCooling=(0.00015,7e-05)\n";
    // The exhausts leave the engine cover 0.45 m ahead of the rear axle, 0.55 m above the floor.
    t += "EngineEmission=(0.0,0.55,-0.45)\n";
    // The game lets the driver restart a stalled engine: a short delay, then a second of cranking.
    t += "OnboardStarter=1 StarterTiming=(0.3,0.1,1.0)\n";
    return t;
}

std::string GearText(const std::vector<TeethPair>& pairs) {
    std::string t =
        "// Demo car: gear and final-drive pairs. Generated by tools/makecar; do not edit.\n[GEAR_RATIOS]\n";
    for (TeethPair p : pairs) {
        t += "Ratio=(" + std::to_string(p.a) + "," + std::to_string(p.b) + ")\n";
    }
    t += "\n[FINAL_DRIVE]\n";
    for (TeethPair p : kFinalPairs) {
        t += "Ratio=(" + std::to_string(p.a) + "," + std::to_string(p.b) + ")\n";
    }
    return t + "Bevel=(" + std::to_string(kBevel.a) + "," + std::to_string(kBevel.b) + ")\n";
}

// Damage thresholds are impulses (N s) at the game's default damage multiplier. A touch (a few hundred
// N s) does nothing; a front wing breaks at about 3000 N s (a 660 kg car stopping from 16 km/h), the engine
// only in a heavy crash (12000 N s, 65 km/h into a wall). Parts lie in the car frame from the centre of
// gravity.
std::string DamageText() {
    std::string t = "// Demo car: damage. Generated by tools/makecar; do not edit.\n[PHYSICAL]\n";
    t += "RadiusAdd=0.3 RadiusMult=5e-05 RadiusMax=1.2 Engine=12000.0\n";
    t += "AeroDiv=5e-05 AeroMin=1500.0 VertMult=1.0\n";
    const double cg = geo::kCGHeight;
    t += "FrontWingDetach=3000.0 FrontWingRandom=0.6 FrontWingPos=" +
         Triple(0.0, geo::kFrontWingCentre[1] - cg, geo::kFrontWingCentre[2]) + "\n";
    // A 7 kg wing of 1.4 m span: m L^2 / 12 = 1.14 about y and z, 0.12 about x.
    t += "FrontWingMassInertia=(7.0,0.12,1.14,1.14) FrontWingCollParams=(2500.0,60.0,0.7)\n";
    t += "RearWingDetach=6000.0 RearWingRandom=0.5 RearWingPos=" +
         Triple(0.0, geo::kRearWingCentre[1] - cg, geo::kRearWingCentre[2]) + "\n";
    t += "RearWingMassInertia=(8.0,0.25,0.7,0.7) RearWingCollParams=(2500.0,60.0,0.7)\n";
    t += "WheelBend=5000.0 WheelDetach=14000.0 WheelRandom=0.5\n";
    for (int i = 0; i < 4; ++i) {
        t += "Wheel" + std::to_string(i) +
             (i < 2 ? "MassInertia=(11.0,0.85,0.43,0.43)" : "MassInertia=(13.0,1.05,0.55,0.55)") + " Wheel" +
             std::to_string(i) + "CollParams=(2500.0,60.0,0.7)\n";
    }
    // Debris: barge boards, sidepod wings, mirrors, the nose tip and the engine cover's fin.
    const auto& parts = geo::kDebris;
    for (int i = 0; i < 8; ++i) {
        const std::string k = "Part" + std::to_string(i);
        const double m = parts[i].mass;
        t += k + "Detach=" + Num(parts[i].detach) + " " + k + "Random=0.5 " + k +
             "Pos=" + Triple(parts[i].position[0], parts[i].position[1], parts[i].position[2]) + "\n";
        t += k + "MassInertia=(" + Num(m) + "," + Num(0.05 * m) + "," + Num(0.05 * m) + "," + Num(0.05 * m) +
             ") " + k + "CollParams=(2500.0,60.0,0.7)\n";
    }
    return t;
}

// The driver's head: 6.5 kg with helmet, held by three sliding springs along the car's axes at 3 Hz
// (6.5 x (2 pi 3)^2 = 2300 N/m), damped at half of critical (2 x 0.5 x sqrt(2300 x 6.5) = 122 N s/m); the
// view moves by at most 2 cm and 3 degrees.
std::string HeadText() {
    std::string t = "// Demo car: driver head. Generated by tools/makecar; do not edit.\n";
    t += "HeadMass=6.5 HeadInertia=(0.035,0.03,0.035)\n";
    t += "MinPos=(-0.02,-0.02,-0.02) MaxPos=(0.02,0.02,0.02)\n";
    t += "MinOri=(-3.0,-3.0,-3.0) MaxOri=(3.0,3.0,3.0)\n";
    const char* directions[3] = {"(1.0,0.0,0.0)", "(0.0,1.0,0.0)", "(0.0,0.0,1.0)"};
    for (const char* direction : directions) {
        t += std::string("Spring=SLIDING\nSpringDir=") + direction +
             " SpringHead=(0.0,0.0,0.0) SpringBody=(0.0,0.0,0.0)\nSpringCollLen=0.0 "
             "SpringParams=(2300.0,122.0)\n";
    }
    return t;
}

} // namespace

Vec3 FuelTankGraphicsPosition() {
    return {0.0, geo::kCGHeight, 0.1};
}

std::string Num(double value) {
    if (value == 0.0) {
        return "0.0";
    }
    char text[32];
    if (std::fabs(value) < 1e-3) {
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') {
        s.pop_back();
    }
    return s;
}

std::vector<DemoCarFile> BuildDemoCar() {
    const std::vector<TeethPair> pairs = GearPairs();
    std::vector<DemoCarFile> files = {
        {"Demo.veh", VehText()},           {"Demo.hdv", HdvText(pairs)},
        {"Demo_engine.ini", EngineText()}, {"Demo_gears.ini", GearText(pairs)},
        {"Demo_damage.ini", DamageText()}, {"Demo_head.ini", HeadText()},
        {"Grooved.tbc", DemoTyreText()},   {"Demo.pm", DemoModelText(BuildDemoModel())},
    };
    for (DemoCarFile& file : BuildDemoCarGraphics()) {
        files.push_back(std::move(file));
    }
    return files;
}

std::string DemoShowroomText() {
    return "// The garage display's showroom, written before the car's scene. Generated by tools/makecar; do "
           "not edit.\n"
           "AMBIENTCOLOR=(96,98,104)\n"
           "VIEW=SHOWROOM\n"
           "{\n"
           "  POS=(0.000,0.000,0.000)\n"
           "  FOV=(62.0,0)\n"
           "  COLOR=(24,28,36) CLEAR=TRUE\n"
           "  SIZE=(1.0,1.0) CENTER=(0.5,0.5)\n"
           "  CLIPPLANES=(0.20,100.0)\n"
           "}\n"
           "LIGHT=KEY\n"
           "{\n"
           "  TYPE=DIRECTIONAL\n"
           "  DIR=(-0.4000,-0.7500,0.5300)\n"
           "  COLOR=(255,248,236)\n"
           "  INTENSITY=(0.90)\n"
           "}\n"
           "LIGHT=FILL\n"
           "{\n"
           "  TYPE=DIRECTIONAL\n"
           "  DIR=(0.5500,-0.3000,-0.7800)\n"
           "  COLOR=(200,210,255)\n"
           "  INTENSITY=(0.45)\n"
           "}\n";
}

bool WriteDemoCar(const std::vector<DemoCarFile>& files, const std::string& folder, std::string* error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    for (const DemoCarFile& file : files) {
        const std::string path = folder + "/" + file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.text;
        out.close();
        if (!out) {
            if (error != nullptr) {
                *error = "cannot write " + path;
            }
            return false;
        }
    }
    return true;
}

} // namespace tools
