/*
 * Builds the constant tables that requantisation and synthesis read. Scale factors, degrouping
 * tables, the window and the cosine factors are computed by constexpr functions; the rest is
 * written out. For a Layer II frame, SelectAllocationTable gives a table, the table a row for each
 * subband, the row a class number for the allocation read, and the class its steps and code size.
 * The decoding code relies on the order and size of these tables, so both have to change together.
 */
#include "audio/mpeg/mpeg_tables.h"

namespace mpeg_detail {
namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;

// cos(x) for 0 <= x <= pi/2 by its Taylor series, exact to double precision there; the standard library's
// cosine is not usable in constant expressions.
constexpr double Cosine(double x) {
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 15; ++k) {
        // Each term comes from the one before: k = 1 turns 1 into -x^2/2, and k = 2 turns that
        // into x^4/24. No factorial is formed, so the integers stay small (at most 29 x 30).
        term = -term * x2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

constexpr std::array<double, 64> MakeScaleFactors() {
    // 2^(1 - i/3) = 2^(1 - q) x 2^(-m/3) for i = 3q + m: a power of two times one of three constants.
    constexpr double kThirds[3] = {1.0, 0.79370052598409973737585281963615,
                                   0.62996052494743658238360530363911};
    std::array<double, 64> table{};
    // For i = 4, q = 1 and m = 1: 2 is halved once and the entry is 0.7937. Index 63 is left to
    // the line after the loop; a 6-bit field can hold it, and its 0 silences the samples it
    // scales.
    for (int i = 0; i < 63; ++i) {
        double power = 2.0;
        for (int q = 0; q < i / 3; ++q) {
            power *= 0.5;
        }
        table[static_cast<size_t>(i)] = power * kThirds[i % 3];
    }
    table[63] = 0.0;
    return table;
}

// Splits a grouped codeword into three digits in base steps, the first sample lowest: with 3
// steps, 14 = 2 + 1 x 3 + 1 x 9 gives 2, 1, 1. N is a full power of two, not steps cubed (32
// against 27), so a codeword of that many bits cannot index past the end.
template <size_t N> constexpr std::array<Degrouped, N> MakeDegroup(int steps) {
    std::array<Degrouped, N> table{};
    for (size_t code = 0; code < N; ++code) {
        const int c = static_cast<int>(code);
        table[code] = {{static_cast<uint8_t>(c % steps), static_cast<uint8_t>(c / steps % steps),
                        static_cast<uint8_t>(c / (steps * steps))}};
    }
    return table;
}

// The first half of the standard's synthesis window (Annex B, table 3-B.3) in units of 2^-16: D[i] for
// i = 0..256. The window is the 512-tap prototype low-pass with the sign of every other block of 64 taps
// turned, and the prototype is symmetric about tap 256, which gives the second half.
constexpr int kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,
    218,    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,    189,
    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,    -72,    -111,   -153,
    -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
    -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,
    -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,
    4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
    -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112,
    -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590,
    -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038};

constexpr std::array<float, 512> MakeSynthesisWindow() {
    std::array<float, 512> window{};
    for (int i = 0; i < 512; ++i) {
        int value = 0;
        if (i <= 256) {
            value = kWindowHalf[i];
        } else {
            // The prototype h[i] = D[i] (-1)^(i / 64) is symmetric: h[512 - i] = h[i].
            const int mirror = 512 - i;
            // Inside a block of 64 the two block numbers add up to 7, so the value is negated: 300
            // mirrors 212, blocks 4 and 3. Only at 320, 384 and 448 do they add up to 8 and the
            // sign stays, as for 448, which takes D[64] = 213.
            const bool sameSign = ((i / 64) + (mirror / 64)) % 2 == 0;
            value = sameSign ? kWindowHalf[mirror] : -kWindowHalf[mirror];
        }
        // 2^-16 units to 16-bit sample units: a factor of 32768 / 65536.
        window[static_cast<size_t>(i)] = static_cast<float>(value) * 0.5f;
    }
    return window;
}

// Holds 1 / (2 cos((2i + 1) pi / 2n)) for each stage of the cosine transform, largest first: 16,
// 8, 4, 2 and 1 factors starting at 0, 16, 24, 28 and 30. FactorOffset in the synthesis code
// repeats these offsets. The angles stay below pi/2 (at most 31 pi / 64), within Cosine's range
// and clear of a division by zero. The last of the 32 elements stays 0.
constexpr std::array<float, 32> MakeCosineFactors() {
    std::array<float, 32> factors{};
    size_t at = 0;
    for (int n = 32; n >= 2; n /= 2) {
        for (int i = 0; i < n / 2; ++i) {
            const double angle = static_cast<double>(2 * i + 1) * kPi / static_cast<double>(2 * n);
            factors[at++] = static_cast<float>(1.0 / (2.0 * Cosine(angle)));
        }
    }
    return factors;
}

// The rows of the allocation tables, as quantisation-class numbers by allocation index. Class n has the
// steps of kQuantClasses[n].
constexpr AllocationRow kRowHigh0 = {4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
constexpr AllocationRow kRowHigh1 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}};
constexpr AllocationRow kRowHigh2 = {3, {0, 1, 2, 3, 4, 5, 6, 17}};
// A row of b bits lists 2^b classes, so each value of its field has an entry. The short rows still
// end in the finest class: a field of 3 means class 17 here, but class 5 in kRowHigh0.
constexpr AllocationRow kRowHigh3 = {2, {0, 1, 2, 17}};
constexpr AllocationRow kRowLow0 = {4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocationRow kRowLow1 = {3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr AllocationRow kRowLsf0 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocationRow kRowLsf1 = {3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr AllocationRow kRowLsf2 = {2, {0, 1, 2, 4}};

// Rows by subband: the first `counts[k]` subbands after the previous ones take `rows[k]`.
template <size_t K>
constexpr AllocationTable MakeTable(const AllocationRow* const (&rows)[K], const int (&counts)[K]) {
    AllocationTable table{};
    int subband = 0;
    for (size_t k = 0; k < K; ++k) {
        for (int n = 0; n < counts[k]; ++n) {
            table.rows[static_cast<size_t>(subband++)] = rows[k];
        }
    }
    // The counts add up to the limit, 3 + 8 + 12 + 4 = 27 for kTableA. Rows from there on stay
    // null, so a reader has to stop at subbandLimit, as DecodeLayer2 does.
    table.subbandLimit = subband;
    return table;
}

constexpr const AllocationRow* kHighRows[] = {&kRowHigh0, &kRowHigh1, &kRowHigh2, &kRowHigh3};
constexpr const AllocationRow* kLowRows[] = {&kRowLow0, &kRowLow1};
constexpr const AllocationRow* kLsfRows[] = {&kRowLsf0, &kRowLsf1, &kRowLsf2};

// MPEG-1 tables 3-B.2a (27 subbands) to 3-B.2d (12), and the lower-rate extension's table (30).
constexpr AllocationTable kTableA = MakeTable(kHighRows, {3, 8, 12, 4});
constexpr AllocationTable kTableB = MakeTable(kHighRows, {3, 8, 12, 7});
constexpr AllocationTable kTableC = MakeTable(kLowRows, {2, 6});
constexpr AllocationTable kTableD = MakeTable(kLowRows, {2, 10});
constexpr AllocationTable kTableLsf = MakeTable(kLsfRows, {4, 7, 19});

} // namespace

const std::array<int, 9> kSampleRates = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Rates in kbit/s, with one row each for Layers I, II and III in either half. Entries 0 and 15
// name no rate and hold 0.
const std::array<std::array<std::array<int, 16>, 3>, 2> kBitrates = {{
    {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}},
    {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}},
}};

// Steps, bits per code, and whether one code carries three samples. Grouping saves bits where the
// steps fall well short of a power of two: three samples of 5 steps make 125 combinations, which
// fit 7 bits instead of 3 x 3. Ungrouped classes have 2^bits - 1 steps. Class 0, with 0 steps,
// marks a subband without samples.
const std::array<QuantClass, 18> kQuantClasses = {{{0, 0, false},
                                                   {3, 5, true},
                                                   {5, 7, true},
                                                   {7, 3, false},
                                                   {9, 10, true},
                                                   {15, 4, false},
                                                   {31, 5, false},
                                                   {63, 6, false},
                                                   {127, 7, false},
                                                   {255, 8, false},
                                                   {511, 9, false},
                                                   {1023, 10, false},
                                                   {2047, 11, false},
                                                   {4095, 12, false},
                                                   {8191, 13, false},
                                                   {16383, 14, false},
                                                   {32767, 15, false},
                                                   {65535, 16, false}}};

const std::array<double, 64> kScaleFactors = MakeScaleFactors();
const std::array<Degrouped, 32> kDegroup3 = MakeDegroup<32>(3);
const std::array<Degrouped, 128> kDegroup5 = MakeDegroup<128>(5);
const std::array<Degrouped, 1024> kDegroup9 = MakeDegroup<1024>(9);
// Synthesis reads this table and the next with aligned SSE loads, which need at least 16-byte
// alignment.
alignas(64) const std::array<float, 512> kSynthesisWindow = MakeSynthesisWindow();
alignas(64) const std::array<float, 32> kCosineFactors = MakeCosineFactors();

const AllocationTable& SelectAllocationTable(bool lowerRate, int sampleRate, int bitrate, int channels) {
    if (lowerRate) {
        return kTableLsf;
    }
    // The choice goes by the rate of one channel: 96 kbit/s in stereo counts as 48 and gets 8
    // subbands, or 12 at 32000 Hz.
    const int perChannel = channels == 1 ? bitrate : bitrate / 2;
    if (perChannel <= 48) {
        return sampleRate == 32000 ? kTableD : kTableC;
    }
    // At 192 kbit/s in stereo, 44100 Hz takes the 30 subbands of kTableB, while 48000 Hz stays at
    // 27, where each subband is wider (750 Hz against 689).
    if (perChannel <= 80 || sampleRate == 48000) {
        return kTableA;
    }
    return kTableB;
}

} // namespace mpeg_detail
