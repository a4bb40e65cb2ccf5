#pragma once

#include <cstddef>
#include <vector>

#include "core/text_buffer.h"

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
