#include "physics/tire/tire_curves.h"

#include <cfloat>
#include <cmath>

#include "core/math_helpers.h"
#include "core/trace_log.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Solves the 4 x 4 system of the rows given (each four coefficients and the right-hand side) and returns the
// solution through out; false when it is singular.
bool Solve4(double (&m)[4][5], double (&out)[4]) {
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
    Clear();
    if (p == nullptr || n < kMinSamples || p[0] != 0.0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(p[i])) {
            return false;
        }
    }
    std::vector<TireCurveSegment> segments(static_cast<size_t>(n));

    // The slope at sample 0: the central difference at sample 1 extrapolated back, or the plain difference
    // when there are too few samples for that.
    double slope;
    if (n < 4) {
        slope = p[1] - p[0];
    } else {
        const double d1 = (p[2] - p[0]) / 2.0;
        const double d2 = (p[3] - p[1]) / 2.0;
        slope = 2.0 * d1 - d2;
    }
    for (int i = 0; i + 1 < n; ++i) {
        const double end = i < n - 2 ? (p[i + 2] - p[i]) / 2.0 : 0.0;
        const double x0 = i;
        const double x1 = i + 1;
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
            const double rise = p[i + 1] - p[i];
            segment = {0.0, 0.0, rise, p[i] - rise * x0};
        }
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
            const double disc = b * b - 4.0 * a * s.c1;
            if (disc >= 0.0) {
                const double root = std::sqrt(disc);
                double r1 = (-b - root) / (2.0 * a);
                double r2 = (-b + root) / (2.0 * a);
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
    const double x = slip / peakSlip * peakPosition_;
    const size_t last = segments_.size() - 1;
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
    const double m = load < limitLoad ? load : limitLoad;
    return ((k3 * m + k2) * m + k1) * m + k0;
}

void TireLoadBlend::Set(double a, double b, double reference, bool quiet) {
    if (!(reference > 0.0) && !quiet) {
        TRACE(1, "Tire load factor should be positive");
    }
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
