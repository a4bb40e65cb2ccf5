/*
 * Reads a tyre text file into slip curves and compounds and looks them up by name or index. Load
 * goes through the file twice: the first pass counts section headers to size the two arrays, the
 * second hands each section to ReadCurve or ReadCompound. These share Load's open file and consume
 * lines up to and including the one that ends the section, so Load resumes right after it.
 * Problems are reported only as trace lines, and keys that a file leaves out keep the defaults
 * from the header.
 */
#include "physics/tire/tire_brand.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/data_text.h"

using physics_detail::EqualNoCase;
using physics_detail::UpperAscii;

namespace {

// 60 / 2π. Multiplying a per-rpm rate by it gives the rate per rad/s: 1e-06 per rpm becomes about
// 9.55e-06 per rad/s.
constexpr double kRadPerSecToRpm = 9.549296585513721;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kInverseColdTemperature = 0.002778858444950814; // 1 / 359.86 K
constexpr double kCelsiusToKelvin = 273.16;
constexpr double kDefaultStep = 0.01;

// One line of the file, normalised; false at the end of the file.
bool NextLine(TextFile& file, FileLine& line, FileLineKind& kind) {
    if (file.GetLine(line.line, FileLine::kSize) == nullptr) {
        return false;
    }
    kind = line.ProcessStr();
    return true;
}

// Both section readers stop at these kinds. Other kinds that are not kLineNormal are skipped
// inside a section without ending it.
bool EndsSection(FileLineKind kind) {
    return kind == kLineEmpty || kind == kLineNothing;
}

// Reads a quoted value of the line's first pair into a text buffer.
void ReadName(FileLine& line, const char* key, TextBuffer& out) {
    char value[FileLine::kSize];
    // Without the key, out keeps its text, so a caller can offer every line of a section and a
    // name read earlier survives.
    if (line.GetString(key, value, FileLine::kSize)) {
        out.Assign(value);
    }
}

} // namespace

// Pressure is scaled by the ratio of absolute temperatures, as for a gas at constant volume. With
// the defaults and 150 kPa cold, 150 * 363.16 / 359.86 is about 151.4 kPa hot, and 50000 + 1000 *
// 151.4 gives roughly 201400 N/m.
double TireCompoundAxle::SpringRate(double coldPressure) const {
    return springBase + springKpa * coldPressure * (optimumTemp + kCelsiusToKelvin) * kInverseColdTemperature;
}

void TireCompoundAxle::ReadLine(FileLine& line) {
    line.GetDoubles("DryLatLong", &dryLatLong[0], &dryLatLong[1]);
    line.GetDoubles("WetLatLong", &wetLatLong[0], &wetLatLong[1]);
    line.GetDoubles("Radius", &radius);
    // The conversion must depend on the key being found: done for every line, it would multiply
    // the stored value again each time. The same holds for the camber angle below.
    if (line.GetDoubles("RadiusRPM", &radiusRpm)) {
        // Given per rpm, held per rad/s.
        radiusRpm *= kRadPerSecToRpm;
    }
    line.GetDoubles("Width", &width);
    line.GetDoubles("SpringBase", &springBase);
    line.GetDoubles("SpringkPa", &springKpa);
    line.GetDoubles("Damper", &damper);
    line.GetDoubles("LoadSens", &loadSens[0], &loadSens[1], &loadSens[2]);
    line.GetDoubles("LatPeak", &latPeak[0], &latPeak[1], &latPeak[2]);
    line.GetDoubles("LongPeak", &longPeak[0], &longPeak[1], &longPeak[2]);
    if (line.GetDoubles("CamberLatLong", &camberLatLong[0], &camberLatLong[1], &camberLatLong[2])) {
        // Only the first of the three numbers is an angle; the other two are stored as given.
        camberLatLong[0] *= kDegToRad;
    }
    line.GetDoubles("RollingResistance", &rollingResistance);
    line.GetDoubles("Heating", &heating[0], &heating[1]);
    line.GetDoubles("Transfer", &transfer[0], &transfer[1], &transfer[2]);
    line.GetDoubles("WearRate", &wearRate);
    line.GetDoubles("Softness", &softness);
    line.GetDoubles("AISens", &aiSens[0], &aiSens[1]);
    line.GetDoubles("AIGripMult", &aiGripMult);
    line.GetDoubles("AIPeakSlip", &aiPeakSlip);
    // The value passes through a float, so aiWear holds only single precision. The local leaves
    // aiWear untouched on lines without the key.
    float wear = 0.0f;
    if (line.GetFloats("AIWear", &wear)) {
        aiWear = wear;
    }
    line.GetDoubles("OptimumTemp", &optimumTemp);
    line.GetDoubles("OptimumPressureBase", &optimumPressureBase);
    line.GetDoubles("OptimumPressureMult", &optimumPressureMult);
    ReadName(line, "LatCurve", latCurve);
    ReadName(line, "BrakingCurve", brakingCurve);
    ReadName(line, "TractiveCurve", tractiveCurve);
}

// Must run after both blocks are read. The rating falls as softness rises: 0.5 on both axles gives
// 22.5 - 7.5 = 15, 0.75 on both gives 11.25, cut to 11, and 1.0 on both gives 7.5, cut to 7.
void TireCompound::Summarise() {
    meanDryGrip = static_cast<float>(
        (front.dryLatLong[0] + front.dryLatLong[1] + rear.dryLatLong[0] + rear.dryLatLong[1]) * 0.25);
    meanWetGrip = static_cast<float>(
        (front.wetLatLong[0] + front.wetLatLong[1] + rear.wetLatLong[0] + rear.wetLatLong[1]) * 0.25);
    // Limited before the conversion, so that an absurd softness cannot leave the int range.
    double rating = std::trunc(22.5 - 7.5 * (front.softness + rear.softness));
    // Written as a negation so that NaN also ends up at 7, because converting NaN to an integer is
    // undefined.
    if (!(rating >= 7.0)) {
        rating = 7.0;
    } else if (rating > 15.0) {
        rating = 15.0;
    }
    softnessRating = static_cast<int32_t>(rating);
}

// Frees both arrays, so pointers obtained from GetCompound or FindSlipCurve dangle after a Reset
// or a new Load.
void TireBrand::Reset() {
    name_.Reset();
    path_.Reset();
    checksum_ = -1;
    curveCount_ = 0;
    compoundCount_ = 0;
    curves_.reset();
    compounds_.reset();
}

void TireBrand::Load(const char* path) {
    Reset();
    path = path != nullptr ? path : "";
    path_.Assign(path);
    uint32_t sum = 0;
    // The checksum stays at -1 when this fails. Sums above the int32_t range show up as negative
    // numbers.
    if (FileChecksum(path, kChecksumPeriod, kChecksumSeed, &sum)) {
        checksum_ = static_cast<int32_t>(sum);
    }
    std::string name = physics_detail::FileNamePart(path);
    // Only the last extension is cut: "soft.v2.txt" becomes "soft.v2", then "SOFT.V2".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    if (name.size() > static_cast<size_t>(kMaxNameLength)) {
        name.resize(static_cast<size_t>(kMaxNameLength));
    }
    for (char& c : name) {
        c = UpperAscii(c);
    }
    name_.Assign(name.c_str());

    TextFile file;
    if (!file.OpenRead(path, 1)) {
        TRACE(1, "Could not open %s", path);
        // The brand keeps its name and path here, while both counts are 0, so lookups by index or
        // name return null.
        return;
    }

    FileLine line;
    FileLineKind kind = kLineNothing;
    int curvesCounted = 0;
    int compoundsCounted = 0;
    while (NextLine(file, line, kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        // Counts headers wherever they stand, even inside another section, where the second pass
        // will not see them as headers.
        if (std::strstr(line.line, "[SLIPCURVE]") != nullptr) {
            ++curvesCounted;
        } else if (std::strstr(line.line, "[COMPOUND]") != nullptr) {
            ++compoundsCounted;
        }
    }
    curves_ = std::make_unique<TireSlipCurve[]>(static_cast<size_t>(curvesCounted));
    compounds_ = std::make_unique<TireCompound[]>(static_cast<size_t>(compoundsCounted));
    if (compoundsCounted == 0) {
        TRACE(1, "No compounds found in %s", path);
    }

    file.Rewind();
    bool stopped = false;
    while (!stopped && NextLine(file, line, kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        const bool curveHeader = std::strstr(line.line, "[SLIPCURVE]") != nullptr;
        const bool compoundHeader = std::strstr(line.line, "[COMPOUND]") != nullptr;
        if (curveHeader) {
            // Keeps the second pass inside the array sized by the first; without it, one more
            // header would make ReadCurve write past the end.
            if (curveCount_ >= curvesCounted) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire slip curves", path);
                stopped = true;
                break;
            }
            // The curve counts even if ReadCurve rejects its data, so it can still be found by
            // name.
            ReadCurve(file, curves_[static_cast<size_t>(curveCount_++)]);
        }
        if (compoundHeader) {
            if (compoundCount_ >= compoundsCounted) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire compounds", path);
                stopped = true;
                break;
            }
            ReadCompound(file, compounds_[static_cast<size_t>(compoundCount_++)]);
        }
    }
    // Two [COMPOUND] headers with no section end between them are counted as 2, but ReadCompound
    // consumes the second as an ordinary line, so only 1 is filled. The spare element stays beyond
    // compoundCount_, and GetCompound refuses it.
    if (curveCount_ != curvesCounted || compoundCount_ != compoundsCounted) {
        TRACE(1, "Bad syntax in file %s caused miscount", path);
    }
    file.Close();
}

void TireBrand::ReadCurve(TextFile& file, TireSlipCurve& curve) {
    double step = kDefaultStep;
    bool data = false;
    std::vector<double> samples;
    samples.reserve(128);
    FileLine line;
    FileLineKind kind = kLineNothing;
    while (NextLine(file, line, kind) && !EndsSection(kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        if (!data) {
            // Switches from keys to numbers for the rest of the section. Anything else on the
            // marker line is ignored, and Name and Step are no longer recognised after it.
            if (std::strstr(line.line, "DATA:") != nullptr) {
                data = true;
                continue;
            }
            ReadName(line, "Name", curve.name);
            line.GetDoubles("Step", &step);
            continue;
        }
        char* context = nullptr;
        // strtok_r cuts up line.line in place, so the line cannot be searched for keys afterwards.
        // Samples may be spread over lines freely, since only their order counts.
        for (char* token = strtok_r(line.line, " ,\t", &context); token != nullptr;
             token = strtok_r(nullptr, " ,\t", &context)) {
            double value = 0.0;
            // Not-a-number and infinite samples would poison the whole fit: they are skipped like text.
            if (std::sscanf(token, "%lf", &value) == 1 && std::isfinite(value)) {
                if (samples.size() == samples.capacity()) {
                    samples.reserve(samples.size() + 128);
                }
                samples.push_back(value);
            } else {
                TRACE(1, "Skipping unexpected data point \"%s\" in tire slip curve \"%s\"", token,
                      curve.name.Text());
            }
        }
    }
    // The first failed check is traced and Fit is not called. The size check must precede the read
    // of samples[0], which does not exist in an empty list.
    if (!(step > 0.0)) {
        TRACE(1, "Tire slip curve step must be positive for curve \"%s\"", curve.name.Text());
    } else if (samples.size() < static_cast<size_t>(TireSlipCurve::kMinSamples)) {
        TRACE(1, "Need at least %d data points found for tire slip curve \"%s\"", TireSlipCurve::kMinSamples,
              curve.name.Text());
    } else if (samples[0] != 0.0) {
        TRACE(1, "First data point must be zero in tire slip curve \"%s\"", curve.name.Text());
    } else if (!curve.Fit(samples.data(), static_cast<int>(samples.size()))) {
        TRACE(1, "Tire slip curve \"%s\" has no positive peak", curve.name.Text());
    }
}

void TireBrand::ReadCompound(TextFile& file, TireCompound& compound) {
    // Lines before any REAR: or FRONT: marker belong to the front block.
    TireCompoundAxle* block = &compound.front;
    FileLine line;
    FileLineKind kind = kLineNothing;
    while (NextLine(file, line, kind) && !EndsSection(kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        if (std::strstr(line.line, "REAR:") != nullptr) {
            block = &compound.rear;
        } else if (std::strstr(line.line, "FRONT:") != nullptr) {
            block = &compound.front;
        }
        // There is no continue after a marker, so keys on the marker's own line are read too, into
        // the block just chosen. Name and WetWeather apply to the whole compound, whichever block
        // they stand in.
        ReadName(line, "Name", compound.name);
        int wet = 0;
        if (line.GetInts("WetWeather", &wet)) {
            compound.wetWeather = wet != 0 ? 1 : 0;
        }
        block->ReadLine(line);
    }
    compound.Summarise();
}

const TireCompound* TireBrand::GetCompound(int index) const {
    if (index < 0 || index >= compoundCount_) {
        TRACE(1, "Tire brand doesn't have compound index %d", index);
        return nullptr;
    }
    // The brand keeps ownership of the compound.
    return &compounds_[static_cast<size_t>(index)];
}

const TireSlipCurve* TireBrand::FindSlipCurve(const char* curveName) const {
    // Compares in file order, so among curves with equal names the earliest is returned.
    for (int i = 0; i < curveCount_; ++i) {
        if (EqualNoCase(curves_[static_cast<size_t>(i)].name.Text(), curveName)) {
            return &curves_[static_cast<size_t>(i)];
        }
    }
    TRACE(1, "Tire brand doesn't have curve name %s", curveName != nullptr ? curveName : "");
    return nullptr;
}
