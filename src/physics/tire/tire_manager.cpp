/*
 * Loads tyre files into brands of slip curves and compounds, and picks from them what a wheel is
 * built from. LoadAll hands each listed file to a brand, whose Load reads it twice: once to count
 * the section headers and size the arrays, once to fill them. Curve samples become a normalised
 * cubic spline, while compound lines fill a front or rear block that refers to its curves by name.
 * ChooseAxle resolves those names after loading, so curves and compounds may stand in either
 * order, and it puts the manager's own default axle and fallback curve in place of what is
 * lacking. The pointers it hands out lead into arrays that the next LoadAll or Clear destroys.
 */
#include "physics/tire/tire_manager.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dir_listing.h"
#include "core/file_line.h"
#include "core/math_helpers.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/data_text.h"

using physics_detail::EqualNoCase;
using physics_detail::UpperAscii;

namespace {

constexpr double kPi = 3.141592653589793;

// Solves the 4 x 4 system of the rows given (each four coefficients and the right-hand side) and returns the
// solution through out; false when it is singular.
bool Solve4(double (&m)[4][5], double (&out)[4]) {
    // The solver works on row pointers and leaves the solution in the fifth column. Reading it
    // back through the same pointers stays right even if rows were exchanged by swapping pointers;
    // m itself is only scratch afterwards.
    double* rows[4] = {m[0], m[1], m[2], m[3]};
    if (SolveLinearSystem(rows, 4) != 0) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = rows[i][4];
    }
    return true;
}

} // namespace

void TireSlipCurve::Clear() {
    segments_.clear();
    peakPosition_ = 0.0;
}

bool TireSlipCurve::Fit(const double* p, int n) {
    // Clearing first and building in a local vector means that every failing return leaves the
    // curve empty, never half fitted. The name is not touched.
    Clear();
    if (p == nullptr || n < kMinSamples || p[0] != 0.0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(p[i])) {
            return false;
        }
    }
    // n samples give n - 1 cubics and one constant tail, so 31 samples make segments 0 to 29
    // between the samples and segment 30 for everything beyond.
    std::vector<TireCurveSegment> segments(static_cast<size_t>(n));

    // The slope at sample 0: the central difference at sample 1 extrapolated back, or the plain difference
    // when there are too few samples for that.
    double slope;
    if (n < 4) {
        slope = p[1] - p[0];
    } else {
        const double d1 = (p[2] - p[0]) / 2.0;
        const double d2 = (p[3] - p[1]) / 2.0;
        // Continues the change from d1 to d2 one sample back: d1 - (d2 - d1). Samples 0, 1, 1.5,
        // 1.6 give d1 = 0.75 and d2 = 0.3, hence a starting slope of 1.2.
        slope = 2.0 * d1 - d2;
    }
    for (int i = 0; i + 1 < n; ++i) {
        // The slope at the segment's right end is the central difference there. The last cubic has
        // no sample to its right and ends level, so that it meets the constant tail without a
        // kink.
        const double end = i < n - 2 ? (p[i + 2] - p[i]) / 2.0 : 0.0;
        const double x0 = i;
        const double x1 = i + 1;
        // Four conditions fix the cubic: value and slope at x0, value and slope at x1. The
        // abscissas are absolute, not relative to the segment, which is why At is given the whole
        // x and not its fraction.
        double m[4][5] = {
            {x0 * x0 * x0, x0 * x0, x0, 1.0, p[i]},
            {3.0 * x0 * x0, 2.0 * x0, 1.0, 0.0, slope},
            {x1 * x1 * x1, x1 * x1, x1, 1.0, p[i + 1]},
            {3.0 * x1 * x1, 2.0 * x1, 1.0, 0.0, end},
        };
        double c[4];
        TireCurveSegment& segment = segments[static_cast<size_t>(i)];
        if (Solve4(m, c)) {
            segment = {c[0], c[1], c[2], c[3]};
        } else {
            // The straight line through both samples, again in absolute x. For i = 2 with samples
            // 1.5 and 1.6 it is 0.1 x + 1.3, which gives 1.5 at x = 2.
            const double rise = p[i + 1] - p[i];
            segment = {0.0, 0.0, rise, p[i] - rise * x0};
        }
        // The next segment starts with the slope this one ended on; without this hand-over the
        // curve would have a corner at each sample.
        slope = end;
    }
    segments.back() = {0.0, 0.0, 0.0, p[n - 1]};

    // The maximum over every segment: its ends and the stationary points strictly inside it. A later
    // candidate must be strictly larger to win.
    double best = segments[0].At(0.0);
    double bestX = 0.0;
    auto consider = [&](double value, double x) {
        if (value > best) {
            best = value;
            bestX = x;
        }
    };
    for (int j = 0; j < n; ++j) {
        const TireCurveSegment& s = segments[static_cast<size_t>(j)];
        const double x0 = j;
        const double x1 = j + 1;
        consider(s.At(x0), x0);
        if (s.c3 != 0.0) {
            const double a = 3.0 * s.c3;
            const double b = 2.0 * s.c2;
            // Discriminant of the derivative 3 c3 x^2 + 2 c2 x + c1. A negative one means that the
            // segment has no level point and its ends are enough.
            const double disc = b * b - 4.0 * a * s.c1;
            if (disc >= 0.0) {
                const double root = std::sqrt(disc);
                double r1 = (-b - root) / (2.0 * a);
                double r2 = (-b + root) / (2.0 * a);
                // With a negative c3 the divisor is negative and the roots come out in descending
                // order. They are sorted so that candidates are offered from left to right, where
                // an equal value keeps the earlier x.
                if (r2 < r1) {
                    const double t = r1;
                    r1 = r2;
                    r2 = t;
                }
                for (double r : {r1, r2}) {
                    if (r > x0 && r < x1) {
                        consider(s.At(r), r);
                    }
                }
            }
        }
        consider(s.At(x1), x1);
    }
    // A curve without a positive maximum cannot be normalised: it would give no force or an infinite one.
    if (!(best > 0.0) || !std::isfinite(best)) {
        return false;
    }
    // Scaling all four coefficients scales the value at every x alike, so the peak becomes 1.0 and
    // bestX stays where it was found.
    for (TireCurveSegment& s : segments) {
        s.c3 /= best;
        s.c2 /= best;
        s.c1 /= best;
        s.c0 /= best;
    }
    segments_ = std::move(segments);
    peakPosition_ = bestX;
    return true;
}

double TireSlipCurve::Evaluate(double peakSlip, double slip) const {
    if (segments_.empty()) {
        return 0.0;
    }
    // Stretches the curve so that its peak falls on peakSlip. With the peak at x = 7.5 and a
    // peakSlip of 0.1, a slip of 0.05 gives x = 3.75 and reads segment 3. A peakSlip of zero
    // yields infinity or not a number, and both end in the constant segment below.
    const double x = slip / peakSlip * peakPosition_;
    const size_t last = segments_.size() - 1;
    // The range is checked before the conversion to an index, because converting a negative, huge
    // or undefined double to size_t has no defined result.
    if (x >= 0.0 && x < static_cast<double>(last)) {
        return segments_[static_cast<size_t>(x)].At(x);
    }
    // Below zero, beyond the samples and not a number all read the constant last segment, which is not
    // multiplied by x so that an infinite or undefined slip still gives its value.
    return segments_[last].c0;
}

void TireLoadSensitivity::Fit(double slope, double level, double limit) {
    if (slope > 0.0) {
        slope = -slope;
    }
    if (level < 0.0) {
        level = 0.0;
    } else if (level > 1.0) {
        level = 1.0;
    }
    limitLoad = limit;
    const double L = limit;
    // The rows state f(0) = 1, f'(0) = slope, f(L) = level and f'(L) = 0. With slope -2e-05, level
    // 0.1 and L = 45000 the factor at 22500 is 0.5 - 0.1125 + 0.05 = 0.4375.
    double m[4][5] = {
        {0.0, 0.0, 0.0, 1.0, 1.0},
        {0.0, 0.0, 1.0, 0.0, slope},
        {L * L * L, L * L, L, 1.0, level},
        {3.0 * L * L, 2.0 * L, 1.0, 0.0, 0.0},
    };
    double c[4];
    if (Solve4(m, c)) {
        k3 = c[0];
        k2 = c[1];
        k1 = c[2];
        k0 = c[3];
    } else {
        k3 = k2 = k1 = 0.0;
        k0 = 1.0;
    }
}

double TireLoadSensitivity::At(double load) const {
    // The cubic is level only at the limit itself and would bend away again beyond it, so larger
    // loads are held there. A load that is not a number fails the comparison and also reads the
    // limit.
    const double m = load < limitLoad ? load : limitLoad;
    return ((k3 * m + k2) * m + k1) * m + k0;
}

void TireLoadBlend::Set(double a, double b, double reference, bool quiet) {
    // The negated comparison also catches a reference that is not a number.
    if (!(reference > 0.0) && !quiet) {
        TRACE(1, "Tire load factor should be positive");
    }
    // Centre and signed half-width of the cosine: a factor of 1 gives mid + half = a, a factor of
    // -1 gives mid - half = b. For a = 0.1 and b = 0.2 they are 0.15 and -0.05, so half the
    // reference load gives 0.15.
    mid = (a + b) / 2.0;
    half = (a - b) / 2.0;
    referenceLoad = reference;
    inverseReference = reference != 0.0 ? 1.0 / reference : 0.0;
}

double TireLoadBlend::At(double load) const {
    // At the reference load the cosine gives b as well, so "below" and "at most" agree; testing below keeps a
    // zero reference from dividing.
    if (load < referenceLoad) {
        return mid + half * std::cos(kPi * load * inverseReference);
    }
    return mid - half;
}

void TireRamp::Set(float a, float b) {
    range = b > 0.0f ? b : FLT_MAX;
    slope = (a - 1.0f) / range;
}

namespace {

// One rad/s is 60 / (2 pi) rpm, so a growth per rpm times this is the growth per rad/s.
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

// Sections end at a line of either kind, and that line is consumed. ReadCurve and ReadCompound
// step over other lines that are not normal without ending the section.
bool EndsSection(FileLineKind kind) {
    return kind == kLineEmpty || kind == kLineNothing;
}

// Reads a quoted value of the line's first pair into a text buffer.
void ReadName(FileLine& line, const char* key, TextBuffer& out) {
    char value[FileLine::kSize];
    // The target changes only when the line supplied the value, so offering later lines cannot
    // wipe a name already read.
    if (line.GetString(key, value, FileLine::kSize)) {
        out.Assign(value);
    }
}

} // namespace

double TireCompoundAxle::SpringRate(double coldPressure) const {
    // Pressure grows with absolute temperature, so the cold pressure is scaled by the ratio of the
    // optimum temperature to 359.86 K. With the default block and 150 kPa: 363.16 / 359.86 =
    // 1.00917, and 50000 + 1000 * 151.376 is about 201376 N/m.
    return springBase + springKpa * coldPressure * (optimumTemp + kCelsiusToKelvin) * kInverseColdTemperature;
}

void TireCompoundAxle::ReadLine(FileLine& line) {
    line.GetDoubles("DryLatLong", &dryLatLong[0], &dryLatLong[1]);
    line.GetDoubles("WetLatLong", &wetLatLong[0], &wetLatLong[1]);
    line.GetDoubles("Radius", &radius);
    // The conversion must run only for the line that supplied the value. ReadLine is called for
    // each normal line of the section, and an unconditional multiplication would compound at each
    // of them.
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
    // Only the first figure is an angle; 2.5 degrees becomes 0.0436 rad. The other two are stored
    // as read.
    if (line.GetDoubles("CamberLatLong", &camberLatLong[0], &camberLatLong[1], &camberLatLong[2])) {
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
    // Read in single precision and then widened, so a figure from the file is rounded to float
    // just as the member's default is. The local keeps aiWear unchanged when the key is not in the
    // line.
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

void TireCompound::Summarise() {
    meanDryGrip = static_cast<float>(
        (front.dryLatLong[0] + front.dryLatLong[1] + rear.dryLatLong[0] + rear.dryLatLong[1]) * 0.25);
    meanWetGrip = static_cast<float>(
        (front.wetLatLong[0] + front.wetLatLong[1] + rear.wetLatLong[0] + rear.wetLatLong[1]) * 0.25);
    // Limited before the conversion, so that an absurd softness cannot leave the int range.
    double rating = std::trunc(22.5 - 7.5 * (front.softness + rear.softness));
    // Written as a negation so that a rating that is not a number also becomes 7 before the
    // integer conversion.
    if (!(rating >= 7.0)) {
        rating = 7.0;
    } else if (rating > 15.0) {
        rating = 15.0;
    }
    softnessRating = static_cast<int32_t>(rating);
}

// Destroys the curves and compounds, so pointers taken from this brand end here. A checksum of -1
// stands until Load obtains one.
void TireBrand::Reset() {
    name_.Reset();
    path_.Reset();
    checksum_ = -1;
    curveCount_ = 0;
    compoundCount_ = 0;
    curves_.reset();
    compounds_.reset();
    fault.clear();
}

void TireBrand::Load(const char* path) {
    Reset();
    path = path != nullptr ? path : "";
    path_.Assign(path);
    uint32_t sum = 0;
    if (FileChecksum(path, kChecksumPeriod, kChecksumSeed, &sum)) {
        checksum_ = static_cast<int32_t>(sum);
    }
    std::string name = physics_detail::FileNamePart(path);
    // Only the last extension goes: "slick.v2.tbc" becomes the brand SLICK.V2.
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
    // Path, checksum and name are set before this point, so a brand whose file cannot be opened
    // can still be found by name. Its arrays stay null with both counts at 0, which keeps the
    // lookups from touching them.
    if (!file.OpenRead(path, 1)) {
        TRACE(1, "Could not open %s", path);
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
        if (std::strstr(line.line, "[SLIPCURVE]") != nullptr) {
            ++curvesCounted;
        } else if (std::strstr(line.line, "[COMPOUND]") != nullptr) {
            ++compoundsCounted;
        }
    }
    // Sized once from the first pass and never grown, so the elements do not move while pointers
    // to them are in use.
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
            // Keeps the index inside the array should the two passes disagree.
            if (curveCount_ >= curvesCounted) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire slip curves", path);
                stopped = true;
                break;
            }
            // The curve counts even when its samples turn out unusable. It then stays in the list
            // under its name but empty, and UsableCurve turns it down.
            ReadCurve(file, curves_[static_cast<size_t>(curveCount_++)]);
        }
        if (compoundHeader) {
            // The counting pass takes a line bearing both tags as a curve only, whereas here it
            // also opens a compound, so this limit can really be reached.
            if (compoundCount_ >= compoundsCounted) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire compounds", path);
                stopped = true;
                break;
            }
            ReadCompound(file, compounds_[static_cast<size_t>(compoundCount_++)]);
        }
    }
    // A header inside a section that has not ended is read as one of its lines. Two [COMPOUND]
    // sections with no separating line count as 2 in the first pass but fill only 1 here.
    if (curveCount_ != curvesCounted || compoundCount_ != compoundsCounted) {
        TRACE(1, "Bad syntax in file %s caused miscount", path);
    }
    file.Close();
}

void TireBrand::ReadCurve(TextFile& file, TireSlipCurve& curve) {
    // The step is checked for being positive but does not enter the fit. The spline works in
    // sample units and Evaluate rescales by the peak position, so the spacing cancels out.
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
        // The section has two phases: Name and Step are looked for up to the DATA: line, and from
        // the next line on each token is a sample, over as many lines as the section has.
        if (!data) {
            if (std::strstr(line.line, "DATA:") != nullptr) {
                data = true;
                continue;
            }
            ReadName(line, "Name", curve.name);
            line.GetDoubles("Step", &step);
            continue;
        }
        char* context = nullptr;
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
    // The order matters: the size is checked before samples[0] is read. Since the earlier branches
    // and the token filter have dealt with Fit's other conditions, a failure of Fit itself comes
    // down to the peak. Each failing branch leaves the curve empty.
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
    // Figures that precede any FRONT: or REAR: marker go to the front block.
    TireCompoundAxle* block = &compound.front;
    FileLine line;
    // No figure of a tyre comes near a million million.
    line.largest = 1e12;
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
        ReadName(line, "Name", compound.name);
        int wet = 0;
        if (line.GetInts("WetWeather", &wet)) {
            compound.wetWeather = wet != 0 ? 1 : 0;
        }
        block->ReadLine(line);
    }
    // One FileLine serves the whole section, so a refusal on an earlier line is still known here.
    // The first fault of the brand is kept and later compounds do not overwrite it.
    if (line.refused && fault.empty()) {
        fault = std::string(line.refusedPair) + " is not a usable number";
    }
    // Runs after the last line because it needs both blocks. A section without figures still gets
    // its summary from the block defaults: mean dry grip 1.3 and rating 15.
    compound.Summarise();
}

const TireCompound* TireBrand::GetCompound(int index) const {
    if (index < 0 || index >= compoundCount_) {
        TRACE(1, "Tire brand doesn't have compound index %d", index);
        return nullptr;
    }
    return &compounds_[static_cast<size_t>(index)];
}

const TireSlipCurve* TireBrand::FindSlipCurve(const char* curveName) const {
    for (int i = 0; i < curveCount_; ++i) {
        if (EqualNoCase(curves_[static_cast<size_t>(i)].name.Text(), curveName)) {
            return &curves_[static_cast<size_t>(i)];
        }
    }
    TRACE(1, "Tire brand doesn't have curve name %s", curveName != nullptr ? curveName : "");
    return nullptr;
}

namespace {

// The fallback curve's samples: sin(1.6 atan(x)) at x = 0, 0.2, ... 6, the classic shape of a tyre's force
// over slip: a steep linear rise, a rounded peak near x = 1.5 and a slow fall to about 0.78 of the peak.
constexpr int kFallbackSamples = 31;
constexpr double kFallbackSampleStep = 0.2;
// The sine reaches 1 where 1.6 atan(x) is a quarter turn, at x = tan(pi / 3.2) = 1.497, which is
// about 7.48 in sample units.
constexpr double kFallbackShape = 1.6;

// Treats a curve that exists but could not be fitted like one that is missing, since an empty
// curve would evaluate to no force at all.
const TireSlipCurve* UsableCurve(const TireBrand* brand, const TextBuffer& curveName) {
    if (brand == nullptr) {
        return nullptr;
    }
    const TireSlipCurve* curve = brand->FindSlipCurve(curveName.Text());
    return (curve != nullptr && !curve->Empty()) ? curve : nullptr;
}

} // namespace

double TireAxleChoice::Radius() const {
    return noCompound ? TireCompoundAxle::kFallbackRadius : axle->radius;
}

double TireAxleChoice::SpringRate(double coldPressure) const {
    // The flag has to be tested here although axle points to the default block: that block would
    // give about 201376 N/m at 150 kPa, not the fixed 275000, which ignores the pressure.
    return noCompound ? TireCompoundAxle::kFallbackSpringRate : axle->SpringRate(coldPressure);
}

TireManager::TireManager() {
    double samples[kFallbackSamples];
    for (int i = 0; i < kFallbackSamples; ++i) {
        // The first sample is sin(0) = 0 exactly, as Fit demands.
        samples[i] = std::sin(kFallbackShape * std::atan(i * kFallbackSampleStep));
    }
    fallbackCurve_.Fit(samples, kFallbackSamples);
}

// Invalidates each brand, compound and curve pointer handed out so far. The fallback axle and
// curve belong to the manager and survive.
void TireManager::Clear() {
    brands_.reset();
    count_ = 0;
}

int TireManager::LoadAll(const char* folder) {
    Clear();
    // Parsing and fitting run under this setting, and the value returned here is what gets
    // restored at the end. A return added in between would leave the caller with the changed
    // precision.
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    const std::string base = folder != nullptr ? folder : "";
    DirListing listing;
    listing.Scan("*.tbc", true, base.empty() ? nullptr : base.c_str(), !base.empty());
    const int found = listing.Count();
    brands_ = std::make_unique<TireBrand[]>(static_cast<size_t>(found > 0 ? found : 0));
    // A listing entry without a path is skipped, so count_ can end below found; the brands after
    // it stay blank and are not counted.
    for (bool more = listing.First(); more && count_ < found; more = listing.Next()) {
        const char* relative = listing.CurrentPath();
        if (relative == nullptr) {
            continue;
        }
        brands_[static_cast<size_t>(count_++)].Load((base + relative).c_str());
    }
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
    return count_;
}

const TireBrand* TireManager::FindBrand(const char* name, bool quiet) const {
    // Linear search in listing order, so of two files with the same name in different sub-folders
    // the one listed first wins.
    for (int i = 0; i < count_; ++i) {
        if (EqualNoCase(brands_[static_cast<size_t>(i)].Name(), name)) {
            return &brands_[static_cast<size_t>(i)];
        }
    }
    if (!quiet) {
        TRACE(1, "Non-existent tire brand \"%s\"", name != nullptr ? name : "");
    }
    return nullptr;
}

TireAxleChoice TireManager::ChooseAxle(const TireBrand* brand, int compound, int wheel) const {
    TireAxleChoice choice;
    const TireCompound* found = brand != nullptr ? brand->GetCompound(compound) : nullptr;
    choice.noCompound = found == nullptr;
    // The choice holds pointers, not copies: into the brand's compound, or to the manager's
    // default block. It must not outlive either.
    choice.axle = found != nullptr ? &found->Axle(wheel) : &fallbackAxle_;
    // Pairs each curve field of the result with the name that fills it, so both lists must keep
    // the same order.
    const TireSlipCurve** curves[] = {&choice.lateral, &choice.braking, &choice.tractive};
    const TextBuffer* names[] = {&choice.axle->latCurve, &choice.axle->brakingCurve,
                                 &choice.axle->tractiveCurve};
    for (int i = 0; i < 3; ++i) {
        const TireSlipCurve* curve = found != nullptr ? UsableCurve(brand, *names[i]) : nullptr;
        if (curve == nullptr) {
            curve = &fallbackCurve_;
            // Counted only when a compound was found. Without one all three curves are the
            // fallback and missingCurves stays 0, so noCompound has to be checked as well.
            if (found != nullptr) {
                ++choice.missingCurves;
            }
        }
        *curves[i] = curve;
    }
    return choice;
}
