/*
 * Turns setup values and live readouts into the short texts a garage screen shows, in metric or,
 * when unitSystem is 1, imperial units. SetUnitLabels looks up the unit names once and keeps them
 * in the record; most formatters convert the number themselves and append one of those labels, so
 * it must run again after the unit system or language changes. FormatWheelSetting and
 * FormatGeneralSetting pick a format by setting and fill the text field of that setting, sharing
 * the length, spring, damper and fuel helpers. The temperature and wheel length functions write to
 * a buffer of the caller instead. All output goes through Print, which cuts it to the size given.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/check.h"
#include "core/dict.h"
#include "physics/car/setup_words.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/data_text.h"
#include "physics/tire/tire_manager.h"

using car_detail::Print;
using car_detail::Word;
using physics_detail::RoundToInt;
using physics_detail::TruncateToInt;

namespace {

// Angles are stored in radians and shown in degrees.
constexpr double kRadToDeg = 57.29577951308232;
// Pressures are stored in kPa: 200 becomes 29.0 psi.
constexpr double kKpaToPsi = 0.14503773773870307;
// Applied after metres have been multiplied by 100, so it expects centimetres.
constexpr double kCmToInch = 0.39370078740157477;
// US gallons: 40 litres become 10.6.
constexpr double kLitreToGallon = 0.26417203728418465;
constexpr double kTextRadPerSecToRpm = 9.549296585513721;
// N/mm to lbs/in, and N s/m to lbs s/in.
constexpr double kSpringToImperial = 5.710147155067049;
// Takes N s/m directly, without the step to millimetres that the spring rate goes through first.
constexpr double kDamperToImperial = 0.00571014715506705;
constexpr double kKelvinToCelsius = 273.16;

// GarageDisplayFlags: the rear wing and the radiator as step numbers, the gears as tooth counts.
constexpr int kRearWingSteps = 0x1;
constexpr int kRadiatorSteps = 0x2;
constexpr int kGearTeeth = 0x4;

// Both scales meet at -40, so shifting by 40 leaves a plain factor: 100 gives 140 * 1.8 - 40 =
// 212.
double Fahrenheit(double celsius) {
    return (celsius + 40.0) * 1.8 - 40.0;
}

// Joins the looked-up parts of a unit label ("N" "/" "mm").
void JoinLabel(char* out, size_t size, const Dictionary* words, std::initializer_list<const char*> parts) {
    out[0] = '\0';
    for (const char* part : parts) {
        const Word word(words, part);
        // Each part goes behind the text so far and gets only the room that is left. This is why
        // out must start as an empty string.
        const size_t used = std::strlen(out);
        physics_detail::CopyBounded(out + used, size - used, word.Text());
    }
}

} // namespace

namespace car_detail {

// The word is copied into the object, in English when there is no dictionary. Callers mostly use a
// temporary as a Print argument; it lives until that call has finished, so a pointer to its text
// must not be kept any longer.
Word::Word(const Dictionary* words, const char* english) {
    if (words != nullptr) {
        words->Translate(english, text_, kSize);
    } else {
        physics_detail::CopyBounded(text_, kSize, english);
    }
}

// A null buffer or a size of 0 is ignored; otherwise the text is cut to fit and terminated. The
// public formatters rely on this by turning a negative size into 0.
void Print(char* out, size_t size, const char* format, ...) {
    if (out == nullptr || size == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

} // namespace car_detail

// The formatters read unitSystem anew for the number but take the unit name from here. Changing
// the system without calling this would pair converted numbers with the old names.
void VehicleSetup::SetUnitLabels(const Dictionary* words) {
    const bool imperial = unitSystem == 1;
    JoinLabel(unitLabels[kPressureLabel], kUnitLabelSize, words, {imperial ? "psi" : "kPa"});
    JoinLabel(unitLabels[kLengthLabel], kUnitLabelSize, words, {imperial ? "in" : "cm"});
    JoinLabel(unitLabels[kAngleLabel], kUnitLabelSize, words, {"deg"});
    if (imperial) {
        JoinLabel(unitLabels[kSpringLabel], kUnitLabelSize, words, {"lbs", "/", "in"});
        JoinLabel(unitLabels[kDamperLabel], kUnitLabelSize, words, {"lbs", "/", "in", "/", "s"});
    } else {
        JoinLabel(unitLabels[kSpringLabel], kUnitLabelSize, words, {"N", "/", "mm"});
        JoinLabel(unitLabels[kDamperLabel], kUnitLabelSize, words, {"N", "/", "m", "/", "s"});
    }
    JoinLabel(unitLabels[kVolumeLabel], kUnitLabelSize, words, {imperial ? "gal" : "L"});
}

// Values are in metres. The offset is the share of the wedge that this corner carries, and 0
// leaves the wedge out.
void VehicleSetup::FormatLength(SetupSetting& setting, double offset) {
    double x = setting.Value();
    if (offset != 0.0) {
        // Only the shown number moves, not the stored one. With 2 turns of wedge, 0.002 m per turn
        // and an offset of 0.5, a height of 0.050 m reads 5.2 cm. Ride height texts therefore have
        // to be formatted again after the wedge changes.
        x += general[GeneralSetting::Wedge].Value() * wedgePushrod * offset;
    }
    if (unitSystem == 1) {
        Print(setting.text, sizeof setting.text, "%.3f %s", x * 100.0 * kCmToInch, unitLabels[kLengthLabel]);
    } else {
        Print(setting.text, sizeof setting.text, "%.1f %s", x * 100.0, unitLabels[kLengthLabel]);
    }
}

void VehicleSetup::FormatSpringRate(SetupSetting& setting) {
    // From N/m to N/mm, the unit the imperial factor starts from: 100000 N/m shows as 100 N/mm or
    // 571 lbs/in.
    double x = setting.Value() * 0.001;
    if (unitSystem == 1) {
        x *= kSpringToImperial;
    }
    Print(setting.text, sizeof setting.text, "%d %s", RoundToInt(x), unitLabels[kSpringLabel]);
}

void VehicleSetup::FormatDamperRate(SetupSetting& setting) {
    if (unitSystem == 1) {
        // Imperial figures are about 175 times smaller, so they keep a decimal: 5000 N s/m reads
        // 28.6.
        Print(setting.text, sizeof setting.text, "%.1f %s", setting.Value() * kDamperToImperial,
              unitLabels[kDamperLabel]);
    } else {
        Print(setting.text, sizeof setting.text, "%d %s", RoundToInt(setting.Value()),
              unitLabels[kDamperLabel]);
    }
}

void VehicleSetup::FormatFuel(SetupSetting& setting, const Dictionary* words) {
    const double litres = setting.Value();
    char laps[2 * Word::kSize];
    // fuelFactor is laps per litre; 0 means that no estimate exists, so N/A is shown and not a
    // misleading 0 laps.
    if (fuelFactor == 0.0) {
        Print(laps, sizeof laps, "(%s)", Word(words, "N/A").Text());
    } else {
        // Cut down and not rounded, because only full laps count: 40 litres at 0.31 make 12.4,
        // shown as 12 laps.
        const int n = TruncateToInt(litres * fuelFactor);
        if (n == 1) {
            Print(laps, sizeof laps, "(1 %s)", Word(words, "lap").Text());
        } else {
            Print(laps, sizeof laps, "(%d %s)", n, Word(words, "laps").Text());
        }
    }
    if (unitSystem == 1) {
        Print(setting.text, sizeof setting.text, "%4.1f %s %s", litres * kLitreToGallon,
              unitLabels[kVolumeLabel], laps);
    } else {
        Print(setting.text, sizeof setting.text, "%d %s %s", RoundToInt(litres), unitLabels[kVolumeLabel],
              laps);
    }
}

// Writes into the text of the setting itself. A k outside the cases leaves the old text standing.
void VehicleSetup::FormatWheelSetting(int wheel, int k) {
    SetupSetting& setting = Wheel(wheel, k);
    char* text = setting.text;
    const size_t size = sizeof setting.text;
    const double value = setting.Value();
    switch (k) {
    case WheelSetting::Camber:
        Print(text, size, "%.1f %s", value * kRadToDeg, unitLabels[kAngleLabel]);
        break;
    case WheelSetting::Pressure:
        if (unitSystem == 1) {
            Print(text, size, "%.1f %s", value * kKpaToPsi, unitLabels[kPressureLabel]);
        } else {
            Print(text, size, "%d %s", RoundToInt(value), unitLabels[kPressureLabel]);
        }
        break;
    case WheelSetting::RideHeight:
        // The front right and rear left carry half of the wedge each, in opposite directions.
        FormatLength(setting, wheel == 1 ? -0.5 : wheel == 2 ? 0.5 : 0.0);
        break;
    case WheelSetting::Packer:
    case WheelSetting::BrakeDisc:
        FormatLength(setting, 0.0);
        break;
    case WheelSetting::Spring:
        FormatSpringRate(setting);
        break;
    case WheelSetting::SlowBump:
    case WheelSetting::FastBump:
    case WheelSetting::SlowRebound:
    case WheelSetting::FastRebound:
        FormatDamperRate(setting);
        break;
    case WheelSetting::BrakePad:
        // Pads are numbered from 1 on screen, while the index starts at 0.
        Print(text, size, "%d", setting.index + 1);
        break;
    default:
        break;
    }
}

// Some texts depend on other settings as well: the gears on the final drive, the pit stops on
// their number. After a change to one of those, the dependent texts need formatting again too.
void VehicleSetup::FormatGeneralSetting(int i, const SetupDisplayContext& context) {
    SetupSetting& setting = General(i);
    char* text = setting.text;
    const size_t size = sizeof setting.text;
    const double value = setting.Value();
    const bool imperial = unitSystem == 1;
    const Dictionary* words = context.words;
    switch (i) {
    case GeneralSetting::TireCompound: {
        const TireBrand* brand =
            context.tires != nullptr ? context.tires->FindBrand(tireBrandName, true) : nullptr;
        // The index is checked against this brand's own list, as brands may offer different
        // numbers of compounds. A missing tire manager, a missing brand or an index outside the
        // list all end in Unknown.
        if (brand != nullptr && setting.index >= 0 && setting.index < brand->CompoundCount()) {
            Print(text, size, "%s", Word(words, brand->Compound(setting.index).name.Text()).Text());
        } else {
            Print(text, size, "%s", Word(words, "Unknown").Text());
        }
        break;
    }
    case GeneralSetting::CGRight:
    case GeneralSetting::CGRear:
    case GeneralSetting::RearBrake:
        // The value is the right or rear share as a fraction, and its complement comes first: 0.4
        // reads 60.0:40.0.
        Print(text, size, "%4.1f:%4.1f", 100.0 - value * 100.0, value * 100.0);
        break;
    case GeneralSetting::Wedge:
        Print(text, size, "%.2f %s", value, Word(words, "turns").Text());
        break;
    case GeneralSetting::Fuel:
        FormatFuel(setting, words);
        break;
    case GeneralSetting::FrontAntiSway:
    case GeneralSetting::RearAntiSway:
        // The same setting holds a spring rate on some cars and a length in metres on others; the
        // flag decides which.
        if (springBasedAntiSway) {
            FormatSpringRate(setting);
        } else if (imperial) {
            Print(text, size, "%.3f %s", value * 100.0 * kCmToInch, unitLabels[kLengthLabel]);
        } else {
            Print(text, size, "%.2f %s", value * 100.0, unitLabels[kLengthLabel]);
        }
        break;
    case GeneralSetting::FrontToeIn:
    case GeneralSetting::RearToeIn:
        Print(text, size, "%.2f %s", value * kRadToDeg, unitLabels[kAngleLabel]);
        break;
    case GeneralSetting::LeftFenderFlare:
    case GeneralSetting::RightFenderFlare:
        if (imperial) {
            Print(text, size, "%.2f %s", value * 100.0 * kCmToInch, unitLabels[kLengthLabel]);
        } else {
            Print(text, size, "%.1f %s", value * 100.0, unitLabels[kLengthLabel]);
        }
        break;
    case GeneralSetting::LeftCaster:
    case GeneralSetting::RightCaster:
    case GeneralSetting::SteerLock:
        Print(text, size, "%.1f %s", value * kRadToDeg, unitLabels[kAngleLabel]);
        break;
    case GeneralSetting::LeftTrackBar:
    case GeneralSetting::RightTrackBar:
    case GeneralSetting::Front3rdPacker:
    case GeneralSetting::Rear3rdPacker:
        FormatLength(setting, 0.0);
        break;
    case GeneralSetting::Front3rdSpring:
    case GeneralSetting::Rear3rdSpring:
        FormatSpringRate(setting);
        break;
    case GeneralSetting::Front3rdSlowBump:
    case GeneralSetting::Front3rdFastBump:
    case GeneralSetting::Front3rdSlowRebound:
    case GeneralSetting::Front3rdFastRebound:
    case GeneralSetting::Rear3rdSlowBump:
    case GeneralSetting::Rear3rdFastBump:
    case GeneralSetting::Rear3rdSlowRebound:
    case GeneralSetting::Rear3rdFastRebound:
        FormatDamperRate(setting);
        break;
    case GeneralSetting::FW:
    case GeneralSetting::BrakeDuct:
    case GeneralSetting::DiffPreload:
    case GeneralSetting::EngineMap:
        Print(text, size, "%d", setting.index + 1);
        break;
    case GeneralSetting::RW:
        if ((garageDisplayFlags & kRearWingSteps) != 0) {
            Print(text, size, "%d", setting.index + 1);
        } else {
            Print(text, size, "%d %s", RoundToInt(value), unitLabels[kAngleLabel]);
        }
        break;
    case GeneralSetting::Radiator:
        if ((garageDisplayFlags & kRadiatorSteps) != 0) {
            Print(text, size, "%d", setting.index + 1);
        } else {
            // The value is already a percentage and its complement is shown: 30 reads 70%.
            Print(text, size, "%d%%", RoundToInt(100.0 - value));
        }
        break;
    case GeneralSetting::BrakePressure:
    case GeneralSetting::HandbrakePress:
    case GeneralSetting::DiffPump:
    case GeneralSetting::DiffPower:
    case GeneralSetting::DiffCoast:
        Print(text, size, "%d%%", RoundToInt(value * 100.0));
        break;
    case GeneralSetting::RevLimit: {
        const int rpm = RoundToInt(value * kTextRadPerSecToRpm);
        // The thousands and the rest are printed apart, and the zero padding keeps the places
        // right: 7050 is 7 and 050. Below 1000 a leading zero shows, as in 0800.
        Print(text, size, "%d%03d", rpm / 1000, rpm % 1000);
        break;
    }
    case GeneralSetting::EngineBrakingMap:
    case GeneralSetting::NumPitstops:
        // Shown without the +1 used for numbered steps, because index 0 really means none: with
        // NumPitstops at 0, all three stops read N/A.
        Print(text, size, "%d", setting.index);
        break;
    case GeneralSetting::FinalDrive: {
        const int f = setting.index;
        if ((garageDisplayFlags & kGearTeeth) != 0) {
            // Tooth counts of the chosen pair, followed by those of the bevel gear, which is also
            // part of the overall ratio.
            Print(text, size, "%2d/%2d (%s %2d/%2d)", gearTable.GetFinalTeeth(f, 0),
                  gearTable.GetFinalTeeth(f, 1), Word(words, "bevel").Text(), gearTable.bevel.a,
                  gearTable.bevel.b);
        } else {
            Print(text, size, "%.2f:1", GetFinalDriveRatio());
        }
        break;
    }
    case GeneralSetting::Reverse:
    case GeneralSetting::Gear1:
    case GeneralSetting::Gear2:
    case GeneralSetting::Gear3:
    case GeneralSetting::Gear4:
    case GeneralSetting::Gear5:
    case GeneralSetting::Gear6:
    case GeneralSetting::Gear7: {
        // Must come before the table lookups, since a disabled gear has no ratio worth showing.
        if (!setting.enabled) {
            Print(text, size, "%s", Word(words, "N/A").Text());
            break;
        }
        const int g = setting.index;
        const int32_t a = gearTable.GetGearTeeth(g, 0);
        const int32_t b = gearTable.GetGearTeeth(g, 1);
        // Shown as a positive ratio for reverse too; 0 where the gear file has no such pair.
        const double overall = gearTable.OverallRatio(g, general[GeneralSetting::FinalDrive].index);
        if ((garageDisplayFlags & kGearTeeth) != 0) {
            Print(text, size, "%2d/%2d (%.3f)", a, b, overall);
        } else {
            // The gear's own ratio comes first, then the overall one with the current final drive.
            // Teeth of 12 and 30 give 2.50; the test on a avoids dividing by zero when the table
            // has no such pair.
            Print(text, size, "%.2f (%.2f)", a > 0 ? static_cast<double>(b) / a : 0.0, overall);
        }
        break;
    }
    case GeneralSetting::Pitstop1:
    case GeneralSetting::Pitstop2:
    case GeneralSetting::Pitstop3:
        // Stop 2 needs a count of at least 2: i - Pitstop1 + 1 is the number of the stop, from 1.
        if (general[GeneralSetting::NumPitstops].index < i - GeneralSetting::Pitstop1 + 1) {
            Print(text, size, "%s", Word(words, "N/A").Text());
        } else {
            FormatFuel(setting, words);
        }
        break;
    default:
        break;
    }
}

void VehicleSetup::FormatTemperatureUnit(char* out, int size, const Dictionary* words) const {
    // The leading blank lets the unit be appended directly to a number.
    Print(out, size > 0 ? static_cast<size_t>(size) : 0, " %s",
          Word(words, unitSystem == 1 ? "F." : "C.").Text());
}

// Input is in kelvin and goes through Celsius in both systems; 363.16 reads 90 C. or 194 F.
void VehicleSetup::FormatTemperature(float kelvin, char* out, int size) const {
    const double celsius = static_cast<double>(kelvin) - kKelvinToCelsius;
    const size_t bounded = size > 0 ? static_cast<size_t>(size) : 0;
    if (unitSystem == 1) {
        Print(out, bounded, "%d %s", RoundToInt(Fahrenheit(celsius)), "F.");
    } else {
        Print(out, bounded, "%d %s", RoundToInt(celsius), "C.");
    }
}

// The readout is in metres: 0.0512 reads 5.12 cm or 2.016 in.
void VehicleSetup::FormatWheelLength(int wheel, char* out, int size) const {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4, "wheel out of range");
    const double centimetres = static_cast<double>(wheelLengthReadout[wheel]) * 100.0;
    const size_t bounded = size > 0 ? static_cast<size_t>(size) : 0;
    if (unitSystem == 1) {
        Print(out, bounded, "%.3f %s", centimetres * kCmToInch, unitLabels[kLengthLabel]);
    } else {
        Print(out, bounded, "%.2f %s", centimetres, unitLabels[kLengthLabel]);
    }
}

// A which of 0 to 2 gives one of the wheel's three readings as a bare number, and 3 gives all of
// them with the unit.
void VehicleSetup::FormatTireTemperatures(int wheel, int which, char* out, int size) {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4 && which >= 0 && which <= 3, "tyre temperature out of range");
    const bool imperial = unitSystem == 1;
    int degrees[3];
    for (int j = 0; j < 3; ++j) {
        const double celsius = static_cast<double>(tireTemperatureReadout[wheel][j]) - kKelvinToCelsius;
        degrees[j] = RoundToInt(imperial ? Fahrenheit(celsius) : celsius);
    }
    const size_t bounded = size > 0 ? static_cast<size_t>(size) : 0;
    if (which == 3) {
        Print(out, bounded, "%3d/%3d/%3d %s", degrees[0], degrees[1], degrees[2], imperial ? "F." : "C.");
    } else {
        Print(out, bounded, "%3d", degrees[which]);
    }
    // Any call clears the mark for the whole wheel, even if it formatted a single reading. A
    // caller that shows the three separately has to check the mark before the first call.
    tireTemperatureChanged[wheel] = 0;
}
