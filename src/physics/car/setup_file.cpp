/*
 * Renders a car setup as sectioned key=value text, saves it to disk, and derives detailed settings
 * from four basic sliders. WriteFile takes the text from FileText and hands it to WriteWholeFile,
 * which swaps it in for the old file. The halves meet in the shared setup record: SetBasicSetting
 * stores a slider, marks the record dirty and runs DeriveFromSliders, which sets many of the
 * indices that FileText later writes. The file holds choice indices rather than physical values,
 * so what a line means depends on the car's ranges and gear tables. Building the text is not a
 * pure read, since it can raise gear indices.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/check.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/car/vehicle_setup.h"

namespace {

// Characters of one notes line in the setup file.
constexpr size_t kNotesChunk = 128;

// The format attribute lets the compiler check the arguments against the printf format; it sits on
// a separate declaration because GCC does not accept it after the parameter list of a definition.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void AppendFormat(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0) {
        // vsnprintf returns the length the full text would need, not what it stored. A result of
        // 300 therefore appends the 255 characters that fit, and a negative result, an encoding
        // error, appends nothing.
        out.append(buffer, static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length)
                                                                       : sizeof buffer - 1);
    }
}

// A notes text as the setup file can hold it: a line break would end the quoted value and a double quote
// would cut it, so line breaks become blanks and double quotes single ones.
std::string NotesForFile(const char* notes) {
    std::string text = notes != nullptr ? notes : "";
    for (char& c : text) {
        // Each replacement is one character for one, so the length stays the same and a CR LF pair
        // becomes two blanks.
        if (c == '\n' || c == '\r') {
            c = ' ';
        } else if (c == '"') {
            c = '\'';
        }
    }
    return text;
}

// Writes the text to path through a temporary file that is flushed to the disk and renamed over the old
// file, so that the old file stays whole until the new one is.
bool WriteWholeFile(const char* path, const std::string& text) {
    // The temporary file sits beside the target, in the same directory, so that the final step can
    // be a rename and not a copy.
    const std::string temporary = std::string(path) + ".TMP";
    const std::string nativeTemporary = FileSystemPath(temporary.c_str());
    if (nativeTemporary.empty()) {
        return false;
    }
    // Done before the replacement, since a write-protected old file could otherwise refuse it.
    MakeFileWritable(path);
    std::FILE* file = std::fopen(nativeTemporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It runs
    // even after a short fwrite, so the handle is not leaked.
    const bool closed = std::fclose(file) == 0;
    // ReplaceFile writes the temporary file through to the disk before it renames it over the old one.
    if (!written || !closed || !ReplaceFile(temporary.c_str(), path)) {
        // The old file is left in place on failure; only the partial temporary is cleared away.
        RemoveFile(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// Not const, because the gear pass below edits the record. The text is built in memory as a whole,
// so nothing touches the disk until every section is ready.
std::string VehicleSetup::FileText() {
    std::string out;
    auto setting = [&](const char* key, int i) {
        AppendFormat(out, "%sSetting=%d\n", key, general[i].index);
    };

    out += "[GENERAL]\n";
    const std::string text = NotesForFile(notes.Text());
    // At least one line; a text filling whole lines ends with an empty one.
    for (size_t at = 0;; at += kNotesChunk) {
        // Long notes are spread over repeated Notes lines: 300 characters give lines of 128, 128
        // and 44, exactly 128 give a full line and an empty one, and no notes give Notes="". The
        // break comes before at can pass text.size(), which would make substr throw and the
        // unsigned subtraction wrap.
        out += "Notes=\"" + text.substr(at, kNotesChunk) + "\"\n";
        if (text.size() - at < kNotesChunk) {
            break;
        }
    }
    AppendFormat(out, "Symmetric=%d\n", symmetric);
    setting("CGRight", GeneralSetting::CGRight);
    setting("CGRear", GeneralSetting::CGRear);
    setting("Wedge", GeneralSetting::Wedge);
    setting("TireCompound", GeneralSetting::TireCompound);
    setting("Fuel", GeneralSetting::Fuel);
    setting("NumPitstops", GeneralSetting::NumPitstops);
    setting("Pitstop1", GeneralSetting::Pitstop1);
    setting("Pitstop2", GeneralSetting::Pitstop2);
    setting("Pitstop3", GeneralSetting::Pitstop3);
    out += "\n[LEFTFENDER]\n";
    setting("FenderFlare", GeneralSetting::LeftFenderFlare);
    out += "\n[RIGHTFENDER]\n";
    setting("FenderFlare", GeneralSetting::RightFenderFlare);
    out += "\n[FRONTWING]\n";
    setting("FW", GeneralSetting::FW);
    out += "\n[REARWING]\n";
    setting("RW", GeneralSetting::RW);
    out += "\n[BODYAERO]\n";
    setting("Radiator", GeneralSetting::Radiator);
    setting("BrakeDuct", GeneralSetting::BrakeDuct);
    out += "\n[SUSPENSION]\n";
    const struct {
        const char* key;
        int index;
    } suspension[] = {
        {"FrontAntiSway", GeneralSetting::FrontAntiSway},
        {"RearAntiSway", GeneralSetting::RearAntiSway},
        {"FrontToeIn", GeneralSetting::FrontToeIn},
        {"RearToeIn", GeneralSetting::RearToeIn},
        {"LeftCaster", GeneralSetting::LeftCaster},
        {"RightCaster", GeneralSetting::RightCaster},
        {"LeftTrackBar", GeneralSetting::LeftTrackBar},
        {"RightTrackBar", GeneralSetting::RightTrackBar},
        {"Front3rdPacker", GeneralSetting::Front3rdPacker},
        {"Front3rdSpring", GeneralSetting::Front3rdSpring},
        {"Front3rdSlowBump", GeneralSetting::Front3rdSlowBump},
        {"Front3rdFastBump", GeneralSetting::Front3rdFastBump},
        {"Front3rdSlowRebound", GeneralSetting::Front3rdSlowRebound},
        {"Front3rdFastRebound", GeneralSetting::Front3rdFastRebound},
        {"Rear3rdPacker", GeneralSetting::Rear3rdPacker},
        {"Rear3rdSpring", GeneralSetting::Rear3rdSpring},
        {"Rear3rdSlowBump", GeneralSetting::Rear3rdSlowBump},
        {"Rear3rdFastBump", GeneralSetting::Rear3rdFastBump},
        {"Rear3rdSlowRebound", GeneralSetting::Rear3rdSlowRebound},
        {"Rear3rdFastRebound", GeneralSetting::Rear3rdFastRebound},
    };
    for (const auto& entry : suspension) {
        setting(entry.key, entry.index);
    }
    out += "\n[CONTROLS]\n";
    setting("SteerLock", GeneralSetting::SteerLock);
    setting("RearBrake", GeneralSetting::RearBrake);
    setting("BrakePressure", GeneralSetting::BrakePressure);
    setting("HandbrakePress", GeneralSetting::HandbrakePress);
    out += "\n[ENGINE]\n";
    setting("RevLimit", GeneralSetting::RevLimit);
    setting("EngineMap", GeneralSetting::EngineMap);
    setting("EngineBrakingMap", GeneralSetting::EngineBrakingMap);

    // The record itself is changed: no gear may stand below the one before it.
    for (int i = GeneralSetting::Gear2; i <= GeneralSetting::Gear7; ++i) {
        // Runs upwards so that a raise carries on to later gears: indices 3, 5, 4, 4 become 3, 5,
        // 5, 5. It has to come before the gear lines are written, and it relies on the gear
        // enumerators being consecutive.
        if (general[i].index < general[i - 1].index) {
            general[i].index = general[i - 1].index;
        }
    }
    out += "\n[DRIVELINE]\n";
    setting("FinalDrive", GeneralSetting::FinalDrive);
    setting("Reverse", GeneralSetting::Reverse);
    for (int gear = 1; gear <= kForwardGearSlots; ++gear) {
        const SetupSetting& s = general[GeneralSetting::Gear1 + gear - 1];
        // A gear the car does not have gets no line at all, whereas the other settings are written
        // without looking at enabled.
        if (s.enabled) {
            AppendFormat(out, "Gear%dSetting=%d\n", gear, s.index);
        }
    }
    setting("DiffPump", GeneralSetting::DiffPump);
    setting("DiffPower", GeneralSetting::DiffPower);
    setting("DiffCoast", GeneralSetting::DiffCoast);
    setting("DiffPreload", GeneralSetting::DiffPreload);

    // The order must match the wheel index used throughout: 0 front left, 1 front right, 2 rear
    // left, 3 rear right.
    static const char* const kWheelSections[4] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
    const struct {
        const char* key;
        int k;
    } wheelKeys[] = {
        {"Camber", WheelSetting::Camber},           {"Pressure", WheelSetting::Pressure},
        {"Packer", WheelSetting::Packer},           {"Spring", WheelSetting::Spring},
        {"RideHeight", WheelSetting::RideHeight},   {"SlowBump", WheelSetting::SlowBump},
        {"FastBump", WheelSetting::FastBump},       {"SlowRebound", WheelSetting::SlowRebound},
        {"FastRebound", WheelSetting::FastRebound}, {"BrakeDisc", WheelSetting::BrakeDisc},
        {"BrakePad", WheelSetting::BrakePad},
    };
    for (int wheel = 0; wheel < 4; ++wheel) {
        out += "\n";
        out += kWheelSections[wheel];
        out += "\n";
        for (const auto& entry : wheelKeys) {
            AppendFormat(out, "%sSetting=%d\n", entry.key, wheels[wheel][entry.k].index);
        }
    }
    out += "\n[BASIC]\n";
    AppendFormat(out, "Downforce=%f\n", static_cast<double>(sliders[0]));
    AppendFormat(out, "Balance=%f\n", static_cast<double>(sliders[1]));
    AppendFormat(out, "Ride=%f\n", static_cast<double>(sliders[2]));
    AppendFormat(out, "Gearing=%f\n", static_cast<double>(sliders[3]));
    AppendFormat(out, "Custom=%d\n", custom);
    out += "\n";
    return out;
}

// Returns 0 both after a successful save and when there was nothing to save, and -1 on failure.
// With force set, an unchanged setup is written too.
int VehicleSetup::WriteFile(const char* path, bool force) {
    if (!force && !dirty) {
        return 0;
    }
    if (path == nullptr || !WriteWholeFile(path, FileText())) {
        TRACE(1, "Failed to open %s for writing", FileSystemPath(path).c_str());
        return -1;
    }
    // Cleared only after the replacement succeeded, so after a failure the next unforced call
    // tries again.
    dirty = 0;
    return 0;
}

// Stores the parsed number straight into the slider. Unlike SetBasicSetting it leaves custom,
// dirty and the derived settings alone, so loading sliders does not overwrite the detailed
// settings.
bool VehicleSetup::ReadBasicSlider(FileLine& line, int slider, const char* key) {
    VARONDA_ASSERT(slider >= 0 && slider < kSliders, "slider out of range");
    return line.GetFloats(key, &sliders[slider]);
}

void VehicleSetup::SetBasicSetting(int slider, float value) {
    VARONDA_ASSERT(slider >= 0 && slider < kSliders, "slider out of range");
    custom = 0;
    dirty = 1;
    sliders[slider] = value;
    // The slider must be stored first, since the derivation reads all four from the record. It
    // also overwrites detailed settings that were chosen by hand.
    DeriveFromSliders();
}

void VehicleSetup::DeriveFromSliders() {
    const double d = sliders[0];
    const double b = sliders[1];
    const double r = sliders[2];
    const double g = sliders[3];
    // Balance moves downforce between the ends while their mean stays at d: d = 0.6 and b = 0.7
    // give 0.7 in front and 0.5 at the rear. The result can leave 0..1, as d = 1 and b = 1 give
    // 1.25.
    general[GeneralSetting::FW].SetFromSlider(d + (b - 0.5) * 0.5);
    general[GeneralSetting::LeftFenderFlare].SetFromSlider(d + (b - 0.5) * 0.5);
    general[GeneralSetting::RightFenderFlare].SetFromSlider(d + (b - 0.5) * 0.5);
    general[GeneralSetting::RW].SetFromSlider(d + (0.5 - b) * 0.5);
    general[GeneralSetting::RearBrake].SetFromSlider(b);
    // Balance shifts anti-sway from front to rear, and the two positions always add up to r + 0.5:
    // b = 0.7 and r = 0.6 give 0.45 and 0.65.
    general[GeneralSetting::FrontAntiSway].SetFromSlider((1.0 - b + r) * 0.5);
    general[GeneralSetting::RearAntiSway].SetFromSlider((r + b) * 0.5);
    for (auto& wheel : wheels) {
        for (int k : {WheelSetting::Spring, WheelSetting::SlowBump, WheelSetting::FastBump,
                      WheelSetting::SlowRebound, WheelSetting::FastRebound}) {
            wheel[k].SetFromSlider(r);
        }
    }

    // Gearing: every ratio is the overall one (gear x final drive x bevel).
    SetupSetting& finalDrive = general[GeneralSetting::FinalDrive];
    SetupSetting& gear1 = general[GeneralSetting::Gear1];
    // The default ratios have to be measured with the final drive at its default, because each
    // overall ratio includes it.
    finalDrive.index = finalDrive.defaultIndex;
    double defaultRatio[kForwardGearSlots];
    int top = GeneralSetting::Gear1;
    for (int i = 0; i < kForwardGearSlots; ++i) {
        SetupSetting& gear = general[GeneralSetting::Gear1 + i];
        gear.index = gear.defaultIndex;
        defaultRatio[i] = GetGearRatio(GeneralSetting::Gear1 + i);
        // Ends at the highest enabled gear, or stays at first gear if none is enabled.
        if (gear.enabled) {
            top = GeneralSetting::Gear1 + i;
        }
    }
    SetupSetting& topGear = general[top];
    // First gear and final drive at index 0 give one end of the gearing range; top gear and final
    // drive at their last index give the other. These gear indices are also left standing for the
    // final drive search below.
    gear1.index = 0;
    finalDrive.index = 0;
    const double shortest = GetGearRatio(GeneralSetting::Gear1);
    topGear.index = topGear.count - 1;
    finalDrive.index = finalDrive.count - 1;
    const double tallest = GetGearRatio(top);
    // A default ratio of 0 (no gear table) has nothing to scale: the targets stay the default ratios.
    double scale = 1.0;
    // Both branches blend linearly from the default at 0.5, where scale is 1, to an end of the
    // range. With a default first ratio of 12 and a shortest of 15, g = 0 gives 1.25 and g = 0.25
    // gives 1.125. One factor for all gears keeps their spacing in proportion.
    if (g < 0.5) {
        if (defaultRatio[0] > 0.0) {
            scale = 2.0 * g + (1.0 - 2.0 * g) * (shortest / defaultRatio[0]);
        }
    } else if (defaultRatio[top - GeneralSetting::Gear1] > 0.0) {
        scale =
            (2.0 * g - 1.0) * (tallest / defaultRatio[top - GeneralSetting::Gear1]) + (1.0 - (2.0 * g - 1.0));
    }
    double target[kForwardGearSlots];
    for (int i = 0; i < kForwardGearSlots; ++i) {
        target[i] = scale * defaultRatio[i];
    }

    // The final drive that lets first and top gear come closest to their targets.
    int bestFinal = finalDrive.defaultIndex;
    double bestError = 0.0;
    bool found = false;
    for (int f = 0; f < finalDrive.count; ++f) {
        finalDrive.index = f;
        double error = 0.0;
        // Only misses count: first gear at index 0 staying below its target, or top gear at its
        // last index staying above. An error of 0 means that this final drive leaves both targets
        // within reach.
        const double firstShort = target[0] - GetGearRatio(GeneralSetting::Gear1);
        const double topLong = GetGearRatio(top) - target[top - GeneralSetting::Gear1];
        error = firstShort > error ? firstShort : error;
        error = topLong > error ? topLong : error;
        // found is needed because bestError starts at 0, which no error could beat. Equal errors
        // go to the final drive nearest the default, so several that fit do not pull it away
        // needlessly.
        const bool better = !found || error < bestError ||
                            (error == bestError && std::abs(f - finalDrive.defaultIndex) <
                                                       std::abs(bestFinal - finalDrive.defaultIndex));
        if (better) {
            bestFinal = f;
            bestError = error;
            found = true;
        }
    }
    // The search leaves the index at the last candidate, so the winner must be put back before the
    // gears are matched against it.
    finalDrive.index = finalDrive.Clamped(bestFinal);

    for (int i = 0; i < kForwardGearSlots; ++i) {
        SetupSetting& gear = general[GeneralSetting::Gear1 + i];
        int best = 0;
        double bestDistance = 0.0;
        for (int j = 0; j < gear.count; ++j) {
            gear.index = j;
            const double distance = std::fabs(GetGearRatio(GeneralSetting::Gear1 + i) - target[i]);
            // The strict comparison keeps the lower index when two pairs are equally close.
            if (j == 0 || distance < bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        gear.index = best;
        if (i > 0) {
            const SetupSetting& previous = general[GeneralSetting::Gear1 + i - 1];
            // Each gear should stand above the one before: with the previous at 4, a best match of
            // 3 becomes 5. If 4 is already the last index, the gear stays at 4 and repeats it.
            if (gear.index <= previous.index) {
                const int raised = previous.index + 1;
                gear.index = gear.Clamped(raised < gear.count - 1 ? raised : gear.count - 1);
            }
        }
    }
}
