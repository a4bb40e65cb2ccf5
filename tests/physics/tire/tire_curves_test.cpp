#include "physics/tire/tire_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The largest value of the fitted curve over a fine grid of its abscissa.
double GridMaximum(const TireSlipCurve& curve, int samples) {
    double best = -1.0;
    for (int i = 0; i <= samples * 100; ++i) {
        const double x = i / 100.0;
        best = std::fmax(best, curve.Evaluate(curve.PeakPosition(), x));
    }
    return best;
}

TEST(TireSlipCurveTest, FittedCurvesPeakAtExactlyOneWhereverTheMaximumLies) {
    const struct {
        const char* name;
        std::vector<double> samples;
    } cases[] = {
        {"peak on a sample", {0.0, 0.5, 0.9, 1.2, 0.9, 0.8}},
        // Two equal neighbours put the maximum between them.
        {"peak between samples", {0.0, 0.6, 1.1, 1.1, 0.7, 0.6}},
        {"rising to the end", {0.0, 0.3, 0.5, 0.6}},
        {"three samples", {0.0, 2.0, 3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TireSlipCurve curve;
        ASSERT_TRUE(curve.Fit(c.samples.data(), static_cast<int>(c.samples.size())));
        const int n = static_cast<int>(c.samples.size());
        EXPECT_EQ(curve.SegmentCount(), n);
        // Slip equal to the peak slip lands on the peak.
        EXPECT_NEAR(curve.Evaluate(0.1, 0.1), 1.0, 1e-12);
        EXPECT_LE(GridMaximum(curve, n), 1.0 + 1e-12);
        // The curve passes through the samples divided by the fitted maximum, which is at least the largest
        // sample.
        int top = 0;
        for (int i = 1; i < n; ++i) {
            top = c.samples[static_cast<size_t>(i)] > c.samples[static_cast<size_t>(top)] ? i : top;
        }
        const double fittedMaximum = c.samples[static_cast<size_t>(top)] / curve.Segment(top).At(top);
        EXPECT_GE(fittedMaximum, c.samples[static_cast<size_t>(top)] - 1e-12);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(curve.Segment(i).At(i) * fittedMaximum, c.samples[static_cast<size_t>(i)], 1e-9) << i;
        }
    }
}

TEST(TireSlipCurveTest, PeakBetweenEqualSamplesLiesInsideTheSegment) {
    const double samples[] = {0.0, 0.6, 1.1, 1.1, 0.7, 0.6};
    TireSlipCurve curve;
    ASSERT_TRUE(curve.Fit(samples, 6));
    EXPECT_GT(curve.PeakPosition(), 2.0);
    EXPECT_LT(curve.PeakPosition(), 3.0);
    // The samples themselves lie below the fitted maximum.
    EXPECT_LT(curve.Segment(2).At(2.0), 1.0);
}

TEST(TireSlipCurveTest, ThreeSamplesStartWithTheirPlainDifference) {
    const double samples[] = {0.0, 2.0, 3.0};
    TireSlipCurve curve;
    ASSERT_TRUE(curve.Fit(samples, 3));
    // Slope at 0 of the first cubic, in units of the maximum (3 at x = 2 with zero end slope).
    const TireCurveSegment& first = curve.Segment(0);
    EXPECT_NEAR(first.c1, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(first.c0, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(curve.PeakPosition(), 2.0);
}

TEST(TireSlipCurveTest, EverySlipOutsideTheSamplesReadsTheLastSample) {
    const double samples[] = {0.0, 0.8, 1.0, 0.9, 0.75};
    TireSlipCurve curve;
    ASSERT_TRUE(curve.Fit(samples, 5));
    // The constant last entry: the last sample divided by the fitted maximum.
    const double last = curve.Segment(4).c0;
    EXPECT_NEAR(last, 0.75 * curve.Segment(2).At(2.0), 1e-12); // sample 2 is 1.0
    const double slips[] = {10.0, -0.05, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (double slip : slips) {
        EXPECT_DOUBLE_EQ(curve.Evaluate(0.1, slip), last) << slip;
    }
    // A zero peak slip divides to infinity and falls on the last segment as well.
    EXPECT_DOUBLE_EQ(curve.Evaluate(0.0, 0.05), last);
}

TEST(TireSlipCurveTest, UnusableSamplesLeaveTheCurveEmptyAndEvaluatingIt0) {
    const struct {
        const char* name;
        std::vector<double> samples;
    } cases[] = {
        {"two samples", {0.0, 1.0}},
        {"first not zero", {0.1, 1.0, 0.9}},
        {"no positive maximum", {0.0, 0.0, 0.0, 0.0}},
        {"falling below zero", {0.0, -1.0, -2.0}},
        {"not a number", {0.0, std::numeric_limits<double>::quiet_NaN(), 1.0}},
    };
    for (const auto& c : cases) {
        TireSlipCurve curve;
        EXPECT_FALSE(curve.Fit(c.samples.data(), static_cast<int>(c.samples.size()))) << c.name;
        EXPECT_TRUE(curve.Empty()) << c.name;
        EXPECT_EQ(curve.Evaluate(0.1, 0.1), 0.0) << c.name;
    }
}

TEST(TireLoadSensitivityTest, CubicRunsFromOneToTheLevelAndHoldsBeyondTheLimit) {
    TireLoadSensitivity s;
    s.Fit(2e-05, 0.6, 10000.0); // a positive slope is taken as falling
    EXPECT_DOUBLE_EQ(s.At(0.0), 1.0);
    EXPECT_NEAR(s.k1, -2e-05, 1e-18);
    EXPECT_NEAR(s.At(10000.0), 0.6, 1e-12);
    EXPECT_NEAR(s.At(25000.0), 0.6, 1e-12);
    // Zero slope at the limit: just below it the factor is flat.
    EXPECT_NEAR(s.At(9999.0), 0.6, 1e-6);

    const struct {
        double level;
        double expected;
    } levels[] = {{1.7, 1.0}, {-0.3, 0.0}};
    for (const auto& l : levels) {
        s.Fit(-1e-05, l.level, 5000.0);
        EXPECT_NEAR(s.At(5000.0), l.expected, 1e-12) << l.level;
    }

    s.Fit(-1e-05, 0.5, 0.0); // no limit load: cannot be solved
    EXPECT_DOUBLE_EQ(s.At(0.0), 1.0);
    EXPECT_DOUBLE_EQ(s.At(8000.0), 1.0);
}

TEST(TireLoadBlendTest, RunsFromAAtZeroLoadToBAtTheReferenceAndBeyond) {
    TireLoadBlend blend;
    blend.Set(0.1, 0.2, 30000.0, true);
    EXPECT_DOUBLE_EQ(blend.At(0.0), 0.1);
    EXPECT_NEAR(blend.At(15000.0), 0.15, 1e-12);
    EXPECT_NEAR(blend.At(30000.0), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(blend.At(90000.0), 0.2);

    // A zero reference load is kept, and every load answers b rather than a division by zero.
    blend.Set(0.1, 0.2, 0.0, true);
    EXPECT_DOUBLE_EQ(blend.At(0.0), 0.2);
    EXPECT_DOUBLE_EQ(blend.At(5000.0), 0.2);
}

TEST(TireRampTest, RangeDefaultsToTheLargestFloat) {
    TireRamp ramp;
    ramp.Set(1.5f, 2.0f);
    EXPECT_FLOAT_EQ(ramp.range, 2.0f);
    EXPECT_FLOAT_EQ(ramp.slope, 0.25f);
    ramp.Set(3.0f, 0.0f);
    EXPECT_EQ(ramp.range, std::numeric_limits<float>::max());
    EXPECT_FLOAT_EQ(ramp.slope, 2.0f / std::numeric_limits<float>::max());
}

} // namespace
