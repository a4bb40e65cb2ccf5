#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The constant tables of the Layer I and II decoder: sample rates, bitrates, the Layer II bit-allocation
// tables and quantisation classes, scale factors, the synthesis window and the cosine-transform factors.
// Immutable data, computed at compile time where the standard gives a formula; for the decoder's own
// sources only.
namespace mpeg_detail {

// Hz, by the header's sample-rate index (0..2) plus the version offset: 0 MPEG-1, 3 lower-rate extension,
// 6 further-halved extension.
extern const std::array<int, 9> kSampleRates;

// kbit/s by [lower-rate or further-halved][layer - 1][bitrate index]. Index 0 (free format) and 15
// (forbidden) hold 0.
extern const std::array<std::array<std::array<int, 16>, 3>, 2> kBitrates;

// One quantisation class of Layer II: the number of steps, the bits of one code (of the codeword of three
// samples when grouped) and whether three samples share one codeword.
struct QuantClass {
    int steps = 0;
    int bits = 0;
    bool grouped = false;
};

// The classes 1..17 of the standard; index 0 is "nothing allocated".
extern const std::array<QuantClass, 18> kQuantClasses;

// The possible allocations of one subband: the width of its allocation field and, by allocation index, the
// quantisation class (0: no samples).
struct AllocationRow {
    int bits = 0;
    std::array<uint8_t, 16> classes{};
};

// One of the Layer II bit-allocation tables: how many subbands carry samples and each one's row.
struct AllocationTable {
    int subbandLimit = 0;
    std::array<const AllocationRow*, 32> rows{};
};

// The table a Layer II frame uses: for MPEG-1 by the bitrate per channel and the sample rate, for the
// lower rates always the one table of the extension.
const AllocationTable& SelectAllocationTable(bool lowerRate, int sampleRate, int bitrate, int channels);

// 2^(1 - i/3) for scale-factor index i; index 63, which the standard does not use, gives silence.
extern const std::array<double, 64> kScaleFactors;

// Grouped codewords of three samples split into their three values, by codeword, for 3, 5 and 9 steps. The
// tables span every codeword the field can hold, so a hostile code reads inside them (its third value then
// lies beyond the steps and only makes a louder sample).
struct Degrouped {
    uint8_t v[3];
};
extern const std::array<Degrouped, 32> kDegroup3;
extern const std::array<Degrouped, 128> kDegroup5;
extern const std::array<Degrouped, 1024> kDegroup9;

// The synthesis window D[i] of the standard, i = 0..511, scaled by 32768 so that the filter's output is in
// 16-bit sample units. Aligned for vector loads.
alignas(64) extern const std::array<float, 512> kSynthesisWindow;

// The factors 1 / (2 cos((2i + 1) pi / 2n)) of each stage of the fast 32-point cosine transform: n = 32 at
// [0..15] (0.500603, 0.505471, 0.515447, ...), 16 at [16..23], 8 at [24..27], 4 at [28..29], 2 at [30].
// Aligned for vector loads.
alignas(64) extern const std::array<float, 32> kCosineFactors;

} // namespace mpeg_detail
