#pragma once

#include <cstdint>
#include <memory>

#include "core/text_buffer.h"
#include "physics/tire/tire_curves.h"

class TextFile;
struct FileLine;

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
