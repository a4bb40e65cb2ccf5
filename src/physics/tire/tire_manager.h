#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text_buffer.h"

class TextFile;
struct FileLine;

// The game's tyre data: one brand per tyre file (.tbc), each with its slip curves and compounds, and the
// manager that loads every brand of the tyre folder and lets vehicles, the garage and race control look them
// up. Main thread only.

// The curves of the tyre model: the normalised force-versus-slip curve of a tyre file, the fall of grip
// with load, the blend of the peak slip over load and the light model's sensitivity ramp.

// One segment of a slip curve: value at the absolute abscissa x (sample units) is ((c3 x + c2) x + c1) x +
// c0.
struct TireCurveSegment {
    double c3 = 0.0;
    double c2 = 0.0;
    double c1 = 0.0;
    double c0 = 0.0;

    double At(double x) const { return ((c3 * x + c2) * x + c1) * x + c0; }
};

// A normalised force-versus-slip curve: a Hermite spline through equally spaced samples, scaled so that its
// maximum is exactly 1.0 at peakPosition (in sample units). A curve whose samples were unusable stays empty
// (no segments) and must not be relied on for forces; Evaluate still answers 0 for it.
class TireSlipCurve {
public:
    // The least number of samples a curve needs.
    static constexpr int kMinSamples = 3;

    TireSlipCurve() = default;
    TireSlipCurve(const TireSlipCurve&) = delete;
    TireSlipCurve& operator=(const TireSlipCurve&) = delete;
    TireSlipCurve(TireSlipCurve&&) = default;
    TireSlipCurve& operator=(TireSlipCurve&&) = default;

    // Fits the curve to samples p[0..n-1] (n >= 3, p[0] == 0, every sample finite) and normalises it. False,
    // with the curve left empty, when the samples cannot make a curve: too few, a first sample other than 0,
    // or no positive maximum.
    bool Fit(const double* samples, int count);
    void Clear();

    // Normalised force at slip s of a tyre whose force peaks at slip p: x = s / p x peakPosition; segment
    // floor(x), the constant last segment for x beyond the samples, below zero or not finite. 0 for an empty
    // curve.
    double Evaluate(double peakSlip, double slip) const;

    bool Empty() const { return segments_.empty(); }
    int SegmentCount() const { return static_cast<int>(segments_.size()); }
    const TireCurveSegment& Segment(int k) const { return segments_[static_cast<size_t>(k)]; }
    double PeakPosition() const { return peakPosition_; }

    TextBuffer name;

private:
    double peakPosition_ = 0.0;
    std::vector<TireCurveSegment> segments_;
};

// The factor by which a tyre's friction falls with load: a cubic f(N) = ((k3 N + k2) N + k1) N + k0 from
// f(0) = 1 with slope `slope` to f(L) = level with zero slope, held at f(L) above the limit load L (N).
struct TireLoadSensitivity {
    double k3 = 0.0;
    double k2 = 0.0;
    double k1 = 0.0;
    double k0 = 1.0;
    double limitLoad = 0.0;

    // A positive slope is taken as its negative, the level is limited to 0..1; when the cubic cannot be
    // solved (a limit load of 0) the factor is 1 at every load.
    void Fit(double slope, double level, double limit);
    double At(double load) const;
};

// The peak slip over load: from `a` at zero load along half a cosine to `b` at the reference load R (N),
// then `b`.
struct TireLoadBlend {
    double mid = 0.0;
    double half = 0.0;
    double referenceLoad = 0.0;
    double inverseReference = 0.0;

    // A reference load that is not positive is reported (trace, unless quiet) and kept; every load then
    // lies beyond it and the blend answers b.
    void Set(double a, double b, double reference, bool quiet);
    double At(double load) const;
};

// The light model's sensitivity ramp: slope and range (single precision) from a pair (a, b).
struct TireRamp {
    float slope = 0.0f;
    float range = 0.0f;

    void Set(float a, float b);
};

// One axle's block of a tyre compound: the numbers the wheels of that axle are built from. Lengths in m,
// loads in N, rates in N/m, angles in rad, temperatures in degrees Celsius as the file gives them.
struct TireCompoundAxle {
    // The radius (m) and vertical spring rate (N/m) a wheel stands on when its car has no tyre brand or no
    // such compound.
    static constexpr double kFallbackRadius = 0.325;
    static constexpr double kFallbackSpringRate = 275000.0;

    double dryLatLong[2] = {1.3, 1.3};
    double wetLatLong[2] = {1.0, 1.0};
    double radius = kFallbackRadius;
    double radiusRpm = 4e-06; // radius growth per rad/s of wheel spin (the file gives it per rpm)
    double width = 0.365;
    double springBase = 50000.0; // N/m at zero pressure
    double springKpa = 1000.0;   // N/m per kPa of hot pressure
    double damper = 500.0;
    double loadSens[3] = {-2e-05, 0.1, 45000.0}; // slope, level, limit load
    double latPeak[3] = {0.1, 0.2, 30000.0};     // peak slip at zero and at reference load, reference load
    double longPeak[3] = {0.1, 0.2, 30000.0};
    double camberLatLong[3] = {0.04363323129985824, 0.1, 0.0}; // optimum camber (rad), thrust, grip loss
    double rollingResistance = 1000.0;
    double heating[2] = {0.487, 0.01};
    double transfer[3] = {0.006, 0.004, 0.0001};
    double wearRate = 3.72e-08;
    double softness = 0.5;
    double aiSens[2] = {1.0, 1.0};
    double aiGripMult = 1.0;
    double aiPeakSlip = 0.0625;
    double aiWear = static_cast<double>(1e-08f);
    double optimumTemp = 90.0; // degrees Celsius
    double optimumPressureBase = 139.0;
    double optimumPressureMult = 0.0;
    TextBuffer latCurve;
    TextBuffer brakingCurve;
    TextBuffer tractiveCurve;

    // Vertical spring rate (N/m) at a cold pressure (kPa): the rate at the pressure the tyre reaches at its
    // optimum temperature, cold pressures being given at 359.86 K.
    double SpringRate(double coldPressure) const;
    // Offers one line of a [COMPOUND] section to every key of the block.
    void ReadLine(FileLine& line);
};

// One compound of a brand: the FRONT block for wheels 0 and 1, the REAR block for wheels 2 and 3.
struct TireCompound {
    TextBuffer name;
    float meanDryGrip = 1.0f;
    float meanWetGrip = 1.0f;
    int32_t softnessRating = 10; // 7 (hard) .. 15 (soft)
    uint8_t wetWeather = 0;
    TireCompoundAxle front;
    TireCompoundAxle rear;

    const TireCompoundAxle& Axle(int wheel) const { return wheel < 2 ? front : rear; }
    // The mean grips and the softness rating from the two blocks.
    void Summarise();
};

// One tyre file: its slip curves and compounds. A compound's index is its number everywhere else.
class TireBrand {
public:
    static constexpr int kMaxNameLength = 63;
    // FileChecksum parameters of a tyre file.
    static constexpr uint8_t kChecksumPeriod = 38;
    static constexpr uint8_t kChecksumSeed = 91;

    TireBrand() = default;
    TireBrand(const TireBrand&) = delete;
    TireBrand& operator=(const TireBrand&) = delete;

    // Reads a tyre file. A missing file, a bad curve or a miscounted section leave a partly filled brand,
    // with a trace line; nothing fails.
    void Load(const char* path);
    void Reset();

    // The compound of that number, or null (with a trace line) outside 0..count-1.
    const TireCompound* GetCompound(int index) const;
    // The first curve of that name (letter case ignored), or null with a trace line. The curve may be empty.
    const TireSlipCurve* FindSlipCurve(const char* curveName) const;

    const char* Name() const { return name_.Text(); }
    const char* Path() const { return path_.Text(); }
    int32_t Checksum() const { return checksum_; }
    // The first figure of the file that was no usable number ("KEY=value is not a usable number"), refused
    // where it was read; empty when there was none. A car on this brand is refused.
    std::string fault;
    int CurveCount() const { return curveCount_; }
    int CompoundCount() const { return compoundCount_; }
    const TireSlipCurve& Curve(int i) const { return curves_[static_cast<size_t>(i)]; }
    const TireCompound& Compound(int i) const { return compounds_[static_cast<size_t>(i)]; }

private:
    // Read the lines of one section, from the line after its header to its end.
    void ReadCurve(TextFile& file, TireSlipCurve& curve);
    void ReadCompound(TextFile& file, TireCompound& compound);

    TextBuffer name_;
    TextBuffer path_;
    int32_t checksum_ = -1;
    int curveCount_ = 0;
    int compoundCount_ = 0;
    std::unique_ptr<TireSlipCurve[]> curves_;
    std::unique_ptr<TireCompound[]> compounds_;
};

// What one wheel is built from: the axle block of its compound and its three slip curves. Every pointer is
// valid and every curve holds segments, whatever the car's files lack, so a wheel never evaluates a missing
// or empty curve.
struct TireAxleChoice {
    const TireCompoundAxle* axle = nullptr;
    const TireSlipCurve* lateral = nullptr;
    const TireSlipCurve* braking = nullptr;
    const TireSlipCurve* tractive = nullptr;
    // No brand, or no such compound: the axle is the default block and the wheel stands on the fallback
    // radius and spring rate.
    bool noCompound = false;
    // How many of the three curves the compound named but the brand lacks or could not fit; each of them is
    // the manager's fallback curve.
    int missingCurves = 0;

    // Unloaded radius (m).
    double Radius() const;
    // Vertical spring rate (N/m) at a cold pressure (kPa).
    double SpringRate(double coldPressure) const;
};

// The tyre brands of the game, one per "*.tbc" file of the tyre folder. Brands, compounds and curves stay
// where they are from one LoadAll to the next Clear, so pointers to them may be kept in between.
class TireManager {
public:
    TireManager();
    TireManager(const TireManager&) = delete;
    TireManager& operator=(const TireManager&) = delete;

    // Clears the manager and loads every "*.tbc" in folder (a system path ending in a separator; "" is the
    // current folder) and its sub-folders, in listing order. Returns the number of brands.
    int LoadAll(const char* folder);
    void Clear();

    // The first brand whose name equals name (letter case ignored); null, with a trace line unless quiet,
    // when there is none. Callers pass the name without a file extension.
    const TireBrand* FindBrand(const char* name, bool quiet) const;
    int Count() const { return count_; }
    const TireBrand& Brand(int i) const { return brands_[static_cast<size_t>(i)]; }

    // What wheel 0..3 is built from with that brand (null for none) and compound number.
    TireAxleChoice ChooseAxle(const TireBrand* brand, int compound, int wheel) const;
    // The curve a wheel falls back to: a smooth normalised curve that peaks at 1.0.
    const TireSlipCurve& FallbackCurve() const { return fallbackCurve_; }

private:
    std::unique_ptr<TireBrand[]> brands_;
    int count_ = 0;
    TireCompoundAxle fallbackAxle_;
    TireSlipCurve fallbackCurve_;
};
