/*
 * Reads an engine file into the engine figures of VehicleParams and the engine settings of a
 * VehicleSetup. ReadEngineFile tries every key on each normal line and stops at the first empty
 * line; speeds in rpm become rad/s and marked temperatures become kelvin on the line that gives
 * them. ReadSpeedRange handles the two speed ranges the engine logic divides by.
 * ReadEngineSettings is separate because the [ENGINE] section of the vehicle file may hold the
 * same settings. Figures that the line reader refused are passed to the fault record at the end.
 */
#include <cmath>

#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/car/setting_keys.h"
#include "physics/car/vehicle_params.h"

using namespace car_detail;

namespace {

// The least gap kept between the two speeds of an idle or launch range (rad/s, 1 rpm): the engine logic
// divides by the difference.
constexpr double kMinSpeedRangeGap = kRpmToRadPerSec;

// Reads a (low, high) pair of engine speeds in rpm into rad/s. A range whose low end is not below its high
// end is reported; the two ends are then put in order and kept at least 1 rpm apart.
void ReadSpeedRange(FileLine& line, const char* key, const char* message, bool quiet, double (&range)[2]) {
    // Read into locals first, so that a line without the key leaves the stored range, already in
    // rad/s, untouched.
    double low = 0.0;
    double high = 0.0;
    if (!line.GetDoubles(key, &low, &high)) {
        return;
    }
    low *= kRpmToRadPerSec;
    high *= kRpmToRadPerSec;
    // Equal ends count as bad too. For example 1200 and 1000 rpm are swapped to 1000 and 1200,
    // while 900 and 900 become 900 and 901.
    if (!(low < high)) {
        if (!quiet) {
            TRACE(1, "%s", message);
        }
        if (high < low) {
            const double swap = low;
            low = high;
            high = swap;
        }
        if (!(high - low >= kMinSpeedRangeGap)) {
            high = low + kMinSpeedRangeGap;
        }
    }
    range[0] = low;
    range[1] = high;
}

} // namespace

void VehicleParams::ReadEngineSettings(FileLine& line, VehicleSetup& setup) {
    for (int i = 0; i < GeneralSetting::Count; ++i) {
        // The index i serves both the key table and setup.general, so the two must keep the same
        // order.
        const SettingKeys& keys = kGeneralKeys[i];
        if (keys.section == HdvSection::Engine) {
            setup.general[i].Read(line, keys.range, keys.setting, keys.scale);
        }
    }
}

int VehicleParams::ReadEngineFile(const char* path, VehicleSetup& setup, bool quiet) {
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        // -1 means only that the file could not be opened; a file that opens gives 0 whatever its
        // lines hold.
        return -1;
    }
    EngineParams& e = engine;
    int points = 0;
    FileLine line;
    // Set before the first line is parsed, since the limit applies to every figure read in the
    // loop.
    line.largest = VehicleFileFault::kLargestFigure;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        const FileLineKind kind = line.ProcessStr();
        if (kind == kLineEmpty) {
            // The file is one block: whatever follows the first empty line is not read.
            break;
        }
        if (kind != kLineNormal) {
            continue;
        }
        line.GetDoubles("FuelConsumption", &e.fuelConsumption);
        line.GetDoubles("FuelEstimate", &e.fuelEstimate);
        line.GetDoubles("EngineInertia", &e.engineInertia);
        if (line.GetDoubles("IdleThrottle", &e.idleThrottle)) {
            // The negated test also catches NaN, which becomes 0.
            if (!(e.idleThrottle >= 0.0)) {
                e.idleThrottle = 0.0;
            } else if (e.idleThrottle > 1.0) {
                e.idleThrottle = 1.0;
            }
        }
        ReadSpeedRange(line, "IdleRPMLogic", "Bad engine idle range", quiet, e.idleSpeed);
        line.GetDoubles("LaunchEfficiency", &e.launchEfficiency);
        ReadSpeedRange(line, "LaunchRPMLogic", "Bad engine launch range", quiet, e.launchSpeed);
        if (line.GetDoubles("RevLimitLogic", &e.revLimitLogic)) {
            // Converted only on the line that gave the value; outside the condition it would be
            // scaled again on every later line.
            e.revLimitLogic *= kRpmToRadPerSec;
        }
        EngineParams::TorquePoint point;
        if (line.GetDoubles("RPMTorque", &point.speed, &point.brake, &point.throttle)) {
            // Kept in rpm for the messages, as point.speed is converted next.
            const double rpm = point.speed;
            point.speed *= kRpmToRadPerSec;
            // The table holds 128 points; later lines are reported and dropped.
            if (points >= EngineParams::kMaxTorquePoints) {
                if (!quiet) {
                    TRACE(1, "Too many RPM-torque points @ %f", rpm);
                }
            } else {
                // This check and the next only report: the point is stored all the same, in file
                // order.
                if (!quiet && point.throttle < point.brake) {
                    TRACE(1, "RPM-torque brake > throttle @ %f", rpm);
                }
                if (!quiet && points > 0 && !(point.speed > e.torque[points - 1].speed)) {
                    TRACE(1, "RPM-torque curve out of order @ %f", rpm);
                }
                e.torque[points++] = point;
            }
        }
        // Pairs that are converted are taken whole, so that a half-read pair cannot mix units.
        double pair[2];
        if (line.GetDoubles("LifetimeEngineRPM", &pair[0], &pair[1])) {
            e.lifetimeEngineSpeed[0] = pair[0] * kRpmToRadPerSec;
            e.lifetimeEngineSpeed[1] = pair[1] * kRpmToRadPerSec;
        }
        if (line.GetDoubles("LifetimeOilTemp", &pair[0], &pair[1])) {
            // Only the first figure is shifted to kelvin; the second is stored as written.
            e.lifetimeOilTemp[0] = pair[0] + kCelsiusToKelvin;
            e.lifetimeOilTemp[1] = pair[1];
        }
        line.GetDoubles("LifetimeAvg", &e.lifetimeAvg);
        line.GetDoubles("LifetimeVar", &e.lifetimeVar);
        line.GetDoubles("EngineEmission", &e.engineEmission[0], &e.engineEmission[1], &e.engineEmission[2]);
        bool starter = false;
        if (line.GetBools("OnboardStarter", &starter)) {
            e.onboardStarter = starter ? 1 : 0;
        }
        line.GetDoubles("StarterTiming", &e.starterTiming[0], &e.starterTiming[1], &e.starterTiming[2]);
        if (line.GetDoubles("OptimumOilTemp", &e.optimumOilTemp)) {
            e.optimumOilTemp += kCelsiusToKelvin;
        }
        line.GetDoubles("CombustionHeat", &e.combustionHeat);
        line.GetDoubles("EngineSpeedHeat", &e.engineSpeedHeat);
        line.GetDoubles("OilMinimumCooling", &e.oilMinimumCooling);
        line.GetDoubles("OilWaterHeatTransfer", &e.oilWaterHeatTransfer[0], &e.oilWaterHeatTransfer[1]);
        line.GetDoubles("WaterMinimumCooling", &e.waterMinimumCooling);
        line.GetDoubles("RadiatorCooling", &e.radiatorCooling[0], &e.radiatorCooling[1]);
        ReadEngineSettings(line, setup);
    }
    // A file without torque lines keeps the table it had.
    if (points > 0) {
        // Set once at the end. If the table held 20 points and this file gives 12, the first 12
        // are replaced and the count hides the rest.
        e.torquePointCount = points;
    }
    fault.NoteRefused(path, line);
    file.Close();
    return 0;
}
