#include "mpeg_test_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "audio/mpeg/mpeg_tables.h"

namespace mpeg_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Packs values with the most significant bit first. A zero byte is added whenever bits reaches a
// multiple of 8, so just the ones need setting: Put(5, 3) on an empty writer leaves the single
// byte 0xA0.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;

    // The count may be 0 to 32, and bits of the value above it are dropped.
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                // The shift binds tighter than the or: at bit position 3 of a byte this sets 0x10.
                bytes.back() = static_cast<uint8_t>(bytes.back() | 0x80 >> (bits % 8));
            }
            ++bits;
        }
    }
};

// The check word: CRC-16 with polynomial 0x8005 from 0xFFFF over the given bits, first bit first.
struct Crc16 {
    uint32_t value = 0xFFFF;

    void Put(uint32_t data, int count) {
        for (int i = count - 1; i >= 0; --i) {
            const uint32_t top = (value >> 15) & 1;
            value = (value << 1) & 0xFFFF;
            // The polynomial goes in when the bit shifted out differs from the incoming one. From
            // 0xFFFF, a first bit of 1 leaves 0xFFFE, while a 0 gives 0xFFFE ^ 0x8005 = 0x7FFB.
            if (top != ((data >> i) & 1)) {
                value ^= 0x8005;
            }
        }
    }
};

// What goes into a frame after the header; the check word covers the first of these fields (allocation
// and, in Layer II, the scale-factor selection), so fields are collected first and written in order.
struct Fields {
    // Each pair is a value and its width in bits, in the order of the stream.
    std::vector<std::pair<uint32_t, int>> protectedFields;
    std::vector<std::pair<uint32_t, int>> rest;
};

// The analysis filterbank of one channel: 32 new samples (full scale 1.0) in, 32 subband samples out.
class Analysis {
public:
    Analysis() {
        for (int i = 0; i < 512; ++i) {
            // The analysis window is the synthesis window over 32 (the decoder's table is in 16-bit units).
            window_[static_cast<size_t>(i)] =
                mpeg_detail::kSynthesisWindow[static_cast<size_t>(i)] / 32768.0 / 32.0;
        }
        // The cosines are worked out once per object, so that Run has nothing but products and
        // sums to do.
        for (int k = 0; k < 32; ++k) {
            for (int i = 0; i < 64; ++i) {
                matrix_[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                    std::cos((2 * k + 1) * (i - 16) * kPi / 64.0);
            }
        }
    }

    // The result depends on the 480 samples before the new ones as well, so each channel needs its
    // own object and must pass its blocks in order, without gaps.
    void Run(const double* input, double* subbands) {
        // Runs from the top down so that a value is read before it is overwritten: x_[511] takes
        // x_[479] first. Upwards, the old x_[0] would be copied on to x_[64], x_[96] and so forth.
        for (int i = 511; i >= 32; --i) {
            x_[static_cast<size_t>(i)] = x_[static_cast<size_t>(i - 32)];
        }
        // The newest sample comes first: input[31] lands in x_[0] and input[0] in x_[31].
        for (int i = 31; i >= 0; --i) {
            x_[static_cast<size_t>(i)] = input[31 - i];
        }
        double y[64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0.0;
            // Folds the 512 windowed samples into 64 sums of eight values that lie 64 apart; y[3]
            // gathers positions 3, 67 and on to 451.
            for (int j = 0; j < 8; ++j) {
                const auto at = static_cast<size_t>(i + 64 * j);
                sum += window_[at] * x_[at];
            }
            y[i] = sum;
        }
        for (int k = 0; k < 32; ++k) {
            double sum = 0.0;
            for (int i = 0; i < 64; ++i) {
                sum += matrix_[static_cast<size_t>(k)][static_cast<size_t>(i)] * y[i];
            }
            subbands[k] = sum;
        }
    }

private:
    std::array<double, 512> x_{};
    std::array<double, 512> window_{};
    std::array<std::array<double, 64>, 32> matrix_{};
};

// The order carries meaning: index / 3 is the version and index % 3 the header's rate field. 24000
// has index 4, so version 1 and rate field 1.
constexpr int kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// Row 0 serves MPEG-1 and row 1 both groups of lower rates. The position in a row is the value
// written to the header.
constexpr int kLayer1Rates[2][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
constexpr int kLayer2Rates[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};

// Three index steps halve the factor: index 0 is 2.0, index 3 is 1.0 and index 6 is 0.5.
double ScaleFactor(int index) {
    return std::pow(2.0, 1.0 - index / 3.0);
}

// The largest index (smallest factor) whose scale factor still covers the peak.
int ScaleIndex(double peak) {
    int index = 0;
    // A peak of 0.9 stops at index 3, since its factor 1.0 covers the peak and the next, about
    // 0.794, does not. Silence runs through to 62, the last index tried.
    while (index < 62 && ScaleFactor(index + 1) >= peak) {
        ++index;
    }
    return index;
}

// The code of a sample normalised by its scale factor, for a quantiser of the given steps: the inverse of
// the decoder's (2c - steps + 1) / steps.
uint32_t Quantise(double x, int steps) {
    // With 3 steps, x = 0.5 gives round(1.75) = 2, which decodes to 2/3, and x = 0 gives the
    // middle code 1. The clamp is needed at x = 1, where 2.5 rounds to 3, one past the top code.
    const double c = std::round((x * steps + steps - 1) / 2.0);
    return static_cast<uint32_t>(std::clamp(c, 0.0, static_cast<double>(steps - 1)));
}

// The signal-to-noise ratio of a quantiser, in dB.
double QuantiserSnr(int steps) {
    // 3 steps count as about 9.5 dB and 9 steps as about 19.1 dB.
    return 20.0 * std::log10(static_cast<double>(steps));
}

// Subband samples of one frame: [channel][block][subband], blocks of 32 subband samples.
using FrameSubbands = std::vector<std::array<std::array<double, 32>, 36>>;

} // namespace

// An empty result stands for an unlisted rate, layer or bitrate, for a channel count that does not
// fit the mode, and for PCM without samples. The rate is taken from the settings, so the caller
// must have made the PCM at that rate.
std::vector<uint8_t> EncodeTestStream(const Pcm& pcm, const EncoderSettings& s) {
    const int rateIndex =
        static_cast<int>(std::find(std::begin(kRates), std::end(kRates), s.rate) - std::begin(kRates));
    if (rateIndex >= 9 || (s.layer != 1 && s.layer != 2)) {
        return {};
    }
    const int version = rateIndex / 3; // 0 MPEG-1, 1 lower rates, 2 further-halved
    const bool lowerRate = version > 0;
    const int(&bitrates)[15] =
        s.layer == 1 ? kLayer1Rates[lowerRate ? 1 : 0] : kLayer2Rates[lowerRate ? 1 : 0];
    // The search starts behind the leading 0, so a bitrate of 0 is refused like an unlisted one:
    // both give index 15.
    const int bitrateIndex = static_cast<int>(
        std::find(std::begin(bitrates) + 1, std::end(bitrates), s.bitrate) - std::begin(bitrates));
    if (bitrateIndex >= 15) {
        return {};
    }
    const int channels = s.mode == 3 ? 1 : 2;
    if (pcm.channels != channels) {
        return {};
    }
    const int blocks = s.layer == 1 ? 12 : 36;
    const int frameSamples = blocks * 32;
    const size_t totalFrames = pcm.samples.size() / static_cast<size_t>(channels);
    // Rounds up, so that a started frame counts as a whole one: 1153 samples in Layer II make 2
    // frames.
    const size_t frames =
        (totalFrames + static_cast<size_t>(frameSamples) - 1) / static_cast<size_t>(frameSamples);

    const mpeg_detail::AllocationTable* table =
        s.layer == 2 ? &mpeg_detail::SelectAllocationTable(lowerRate, s.rate, s.bitrate, channels) : nullptr;
    const int limit = table != nullptr ? table->subbandLimit : 32;
    // Subbands from the bound up are coded once for both channels. Outside joint stereo the bound
    // equals the limit, so no coded subband is shared.
    const int bound = s.mode == 1 ? std::min(4 * (s.modeExtension + 1), limit) : limit;

    // Bytes per frame: slots of 4 bytes in Layer I, of 1 byte in Layer II, with padding spreading the rest.
    const int slotFactor = s.layer == 1 ? 12000 : 144000;
    const int slotBytes = s.layer == 1 ? 4 : 1;
    // The factors are a frame's samples over 8 bits and over the slot's bytes, times 1000 for
    // kbit: 384 / 8 / 4 gives 12000 and 1152 / 8 gives 144000. Layer II at 128 kbit/s and 44100 Hz
    // has 417 whole slots and a remainder of 42300.
    const int wholeSlots = s.bitrate * slotFactor / s.rate;
    const int restPerFrame = s.bitrate * slotFactor % s.rate;
    int rest = 0;

    // Kept outside the frame loop, because the filterbank's memory has to carry over the edge
    // between frames.
    std::vector<Analysis> analysis(static_cast<size_t>(channels));
    std::vector<uint8_t> stream;
    for (size_t frame = 0; frame < frames; ++frame) {
        FrameSubbands sub(static_cast<size_t>(channels));
        for (int block = 0; block < blocks; ++block) {
            for (int ch = 0; ch < channels; ++ch) {
                double input[32];
                for (int i = 0; i < 32; ++i) {
                    const size_t at =
                        frame * static_cast<size_t>(frameSamples) + static_cast<size_t>(block * 32 + i);
                    // The PCM is interleaved by channel. Dividing by 32768 brings it to the full
                    // scale of 1.0, and positions past the end read as silence to fill the last
                    // frame.
                    input[i] =
                        at < totalFrames
                            ? pcm.samples[at * static_cast<size_t>(channels) + static_cast<size_t>(ch)] /
                                  32768.0
                            : 0.0;
                }
                analysis[static_cast<size_t>(ch)].Run(
                    input, sub[static_cast<size_t>(ch)][static_cast<size_t>(block)].data());
            }
        }
        int padding = 0;
        rest += restPerFrame;
        // With a remainder of 42300 at 44100 Hz the first frame gets no padding; the second
        // reaches 84600, gets one slot and leaves 40500. In this way the average length meets the
        // bitrate.
        if (rest >= s.rate && s.padding) {
            rest -= s.rate;
            padding = 1;
        }
        const int frameBytes = (wholeSlots + padding) * slotBytes;

        // Scale-factor indices by channel, subband and part (3 parts of 12 samples in Layer II, 1 in Layer
        // I).
        const int parts = s.layer == 1 ? 1 : 3;
        int scale[2][32][3] = {};
        // Joint stereo: above the bound both channels carry the mean of the two, normalised per part to its
        // own peak; each channel's scale factor keeps that channel's own peak.
        double shared[36][32] = {};
        for (int ch = 0; ch < channels; ++ch) {
            for (int sb = 0; sb < 32; ++sb) {
                for (int part = 0; part < parts; ++part) {
                    double peak = 0.0;
                    for (int i = 0; i < 12; ++i) {
                        peak = std::max(peak, std::abs(sub[static_cast<size_t>(ch)][static_cast<size_t>(
                                                  part * 12 + i)][static_cast<size_t>(sb)]));
                    }
                    scale[ch][sb][part] = ScaleIndex(peak);
                }
            }
        }
        if (channels == 2) {
            for (int sb = bound; sb < 32; ++sb) {
                for (int part = 0; part < parts; ++part) {
                    double peak = 0.0;
                    for (int i = 0; i < 12; ++i) {
                        const auto b = static_cast<size_t>(part * 12 + i);
                        const auto k = static_cast<size_t>(sb);
                        peak = std::max(peak, std::abs(0.5 * (sub[0][b][k] + sub[1][b][k])));
                    }
                    for (int i = 0; i < 12; ++i) {
                        const auto b = static_cast<size_t>(part * 12 + i);
                        const auto k = static_cast<size_t>(sb);
                        // Dividing by the peak of the mean keeps the value within -1 to 1, the
                        // range that Quantise takes: channels at 0.6 and 0.2 have the mean 0.4,
                        // and under a peak of 0.8 that becomes 0.5. A silent part stays 0, which
                        // avoids a division by zero.
                        shared[part * 12 + i][sb] =
                            peak > 0.0 ? 0.5 * (sub[0][b][k] + sub[1][b][k]) / peak : 0.0;
                    }
                }
            }
        }

        // Layer II scale-factor selection: parts whose indices lie within 2 share the smallest index.
        int selection[2][32] = {};
        if (s.layer == 2) {
            for (int ch = 0; ch < channels; ++ch) {
                for (int sb = 0; sb < 32; ++sb) {
                    // Points into scale, so a merged index also reaches the allocation and the
                    // quantising below. The smallest index is the largest factor and thus covers
                    // the peaks of the merged parts.
                    int* f = scale[ch][sb];
                    const bool near01 = std::abs(f[0] - f[1]) <= 2;
                    const bool near12 = std::abs(f[1] - f[2]) <= 2;
                    // The outer pair needs its own test: 10, 12, 14 passes both neighbour tests,
                    // but 10 and 14 are 4 apart. Such a set falls to the next branch and becomes
                    // 10, 10, 14 with selection 1.
                    if (near01 && near12 && std::abs(f[0] - f[2]) <= 2) {
                        selection[ch][sb] = 2;
                        f[0] = f[1] = f[2] = std::min({f[0], f[1], f[2]});
                    } else if (near01) {
                        selection[ch][sb] = 1;
                        f[0] = f[1] = std::min(f[0], f[1]);
                    } else if (near12) {
                        selection[ch][sb] = 3;
                        f[1] = f[2] = std::min(f[1], f[2]);
                    }
                }
            }
        }
        // The number of scale factors sent for selections 0 to 3. It must agree with the lists
        // built in sent below, or the bit budget goes wrong.
        const int scaleCount[4] = {3, 2, 1, 2};

        // Greedy allocation: raise the subband whose noise (its level less the quantiser's ratio) is loudest
        // while the bits last.
        int headerBits = 32 + (s.crc ? 16 : 0);
        // Allocation fields are written even for subbands without bits, so their size is taken off
        // beforehand. A shared subband has one field for both channels.
        for (int sb = 0; sb < limit; ++sb) {
            const int fieldBits = table != nullptr ? table->rows[static_cast<size_t>(sb)]->bits : 4;
            headerBits += fieldBits * (sb < bound ? channels : 1);
        }
        int available = frameBytes * 8 - headerBits;
        int allocation[2][32] = {};
        // In Layer I, allocation 1 means 3 steps and 14 means 32767; Layer II looks the number up
        // in the table's class for that subband.
        auto steps = [&](int sb, int a) {
            if (table == nullptr) {
                return a == 0 ? 0 : (2 << a) - 1;
            }
            return mpeg_detail::kQuantClasses[table->rows[static_cast<size_t>(sb)]
                                                  ->classes[static_cast<size_t>(a)]]
                .steps;
        };
        // The bits of one subband's samples over the whole frame: 12 codes of a + 1 bits in Layer
        // I, 36 codes in Layer II, or 12 when three samples share a grouped code.
        auto sampleBits = [&](int sb, int a) {
            if (a == 0) {
                return 0;
            }
            if (table == nullptr) {
                return 12 * (a + 1);
            }
            const mpeg_detail::QuantClass& q =
                mpeg_detail::kQuantClasses[table->rows[static_cast<size_t>(sb)]
                                               ->classes[static_cast<size_t>(a)]];
            return q.grouped ? 12 * q.bits : 36 * q.bits;
        };
        auto maxAllocation = [&](int sb) {
            if (table == nullptr) {
                return 14;
            }
            return (1 << table->rows[static_cast<size_t>(sb)]->bits) - 1;
        };
        // The smallest index belongs to the loudest part, so that part stands for the subband.
        auto level = [&](int ch, int sb) {
            return 20.0 * std::log10(ScaleFactor(*std::min_element(scale[ch][sb], scale[ch][sb] + parts)));
        };
        // Each pass raises one allocation by a single step and pays for it, until no candidate is
        // left. A step that costs too much rules out just that candidate, so a cheaper subband can
        // still use the remaining bits.
        for (;;) {
            double worst = -1e9;
            int bestCh = -1;
            int bestSb = -1;
            int bestCost = 0;
            for (int sb = 0; sb < limit; ++sb) {
                for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                    const int a = allocation[ch][sb];
                    if (a >= maxAllocation(sb)) {
                        continue;
                    }
                    // A shared subband is judged by the louder channel, as its one allocation has
                    // to serve both.
                    const double signal =
                        sb < bound ? level(ch, sb) : std::max(level(0, sb), level(1 % channels, sb));
                    // Silence has scale index 62, about -118 dB, and so falls under this limit and
                    // takes no bits.
                    if (signal < -90.0) {
                        continue;
                    }
                    // A subband without bits counts its whole level as noise: at -10 dB it stands
                    // at -10, and with 3 steps at about -19.5.
                    const double noise = signal - (a == 0 ? 0.0 : QuantiserSnr(steps(sb, a)));
                    // Bits for this step: samples, and on the first step the scale factors (and selection).
                    int cost = sampleBits(sb, a + 1) - sampleBits(sb, a);
                    if (a == 0) {
                        // A shared subband still sends scale factors for each channel, so its
                        // first step pays for both. In Layer II a channel pays 20 bits with
                        // selection 0 and 8 bits with selection 2.
                        const int owners = sb < bound ? 1 : channels;
                        for (int o = 0; o < owners; ++o) {
                            const int c = sb < bound ? ch : o;
                            cost += table == nullptr ? 6 : 2 + 6 * scaleCount[selection[c][sb]];
                        }
                    }
                    // The comparison is strict, so among equals the lowest subband wins, and
                    // within it the first channel.
                    if (cost <= available && noise > worst) {
                        worst = noise;
                        bestCh = ch;
                        bestSb = sb;
                        bestCost = cost;
                    }
                }
            }
            if (bestCh < 0) {
                break;
            }
            available -= bestCost;
            ++allocation[bestCh][bestSb];
            // Channel 1 has to follow, because the selection and scale-factor loops test the
            // allocation of each channel separately.
            if (bestSb >= bound && channels == 2) {
                allocation[1][bestSb] = allocation[0][bestSb];
            }
        }

        // The frame.
        BitWriter out;
        const uint32_t versionBits = version == 0 ? 3 : version == 1 ? 2 : 0;
        // The layer is stored as 4 less its number, and the protection bit is 0 when a check word
        // follows. MPEG-1 Layer II stereo at 44100 Hz and 192 kbit/s, without check word or
        // padding, gives 0xFFFDA000.
        const uint32_t header = 0xFFE00000u | versionBits << 19 | static_cast<uint32_t>(4 - s.layer) << 17 |
                                (s.crc ? 0u : 1u) << 16 | static_cast<uint32_t>(bitrateIndex) << 12 |
                                static_cast<uint32_t>(rateIndex % 3) << 10 |
                                static_cast<uint32_t>(padding) << 9 | static_cast<uint32_t>(s.mode) << 6 |
                                static_cast<uint32_t>(s.modeExtension & 3) << 4;
        Fields fields;
        for (int sb = 0; sb < limit; ++sb) {
            const int fieldBits = table != nullptr ? table->rows[static_cast<size_t>(sb)]->bits : 4;
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                fields.protectedFields.push_back({static_cast<uint32_t>(allocation[ch][sb]), fieldBits});
            }
        }
        if (s.layer == 2) {
            // Selections are sent for both channels even above the bound, but not for subbands
            // without bits, for which a decoder expects none.
            for (int sb = 0; sb < limit; ++sb) {
                for (int ch = 0; ch < channels; ++ch) {
                    if (allocation[ch][sb] != 0) {
                        fields.protectedFields.push_back({static_cast<uint32_t>(selection[ch][sb]), 2});
                    }
                }
            }
        }
        for (int sb = 0; sb < limit; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                if (allocation[ch][sb] == 0) {
                    continue;
                }
                const int* f = scale[ch][sb];
                const int sel = selection[ch][sb];
                // Just the distinct indices go out. Selection 1 joins parts 0 and 1 and sends f[0]
                // and f[2]; selection 3 joins parts 1 and 2 and sends f[0] and f[1].
                std::vector<int> sent;
                if (s.layer == 1) {
                    sent = {f[0]};
                } else if (sel == 0) {
                    sent = {f[0], f[1], f[2]};
                } else if (sel == 1) {
                    sent = {f[0], f[2]};
                } else if (sel == 2) {
                    sent = {f[0]};
                } else {
                    sent = {f[0], f[1]};
                }
                for (int index : sent) {
                    fields.rest.push_back({static_cast<uint32_t>(index), 6});
                }
            }
        }
        // Samples: Layer I 12 blocks of one sample per subband, Layer II 12 granules of three.
        const int granules = 12;
        const int perGranule = s.layer == 1 ? 1 : 3;
        for (int g = 0; g < granules; ++g) {
            // Four granules of three samples fill a part of 12, so granules 4 to 7 use the scale
            // factor of part 1.
            const int part = s.layer == 1 ? 0 : g / 4;
            for (int sb = 0; sb < limit; ++sb) {
                for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                    const int a = allocation[ch][sb];
                    if (a == 0) {
                        continue;
                    }
                    const int n = steps(sb, a);
                    uint32_t codes[3] = {};
                    for (int k = 0; k < perGranule; ++k) {
                        const int block = g * perGranule + k;
                        // Shared samples were already divided by their peak, so the scale factor
                        // is applied to separately coded ones alone.
                        const double x = sb < bound ? sub[static_cast<size_t>(ch)][static_cast<size_t>(block)]
                                                         [static_cast<size_t>(sb)] /
                                                          ScaleFactor(scale[ch][sb][part])
                                                    : shared[block][sb];
                        codes[k] = Quantise(x, n);
                    }
                    if (s.layer == 1) {
                        fields.rest.push_back({codes[0], a + 1});
                        continue;
                    }
                    const mpeg_detail::QuantClass& q =
                        mpeg_detail::kQuantClasses[table->rows[static_cast<size_t>(sb)]
                                                       ->classes[static_cast<size_t>(a)]];
                    if (q.grouped) {
                        // Three codes become one number in base n: with 3 steps the codes 2, 0, 1
                        // give 2 + 0 + 9 = 11, and the highest possible number is 26.
                        fields.rest.push_back({codes[0] + codes[1] * static_cast<uint32_t>(n) +
                                                   codes[2] * static_cast<uint32_t>(n * n),
                                               q.bits});
                    } else {
                        for (uint32_t code : codes) {
                            fields.rest.push_back({code, q.bits});
                        }
                    }
                }
            }
        }

        out.Put(header, 32);
        if (s.crc) {
            Crc16 crc;
            // The check word covers the last 16 bits of the header and then the protected fields.
            // It stands before those fields in the stream, which is why they are gathered first.
            crc.Put(header & 0xFFFF, 16);
            for (const auto& [value, bits] : fields.protectedFields) {
                crc.Put(value, bits);
            }
            out.Put(crc.value, 16);
        }
        for (const auto& [value, bits] : fields.protectedFields) {
            out.Put(value, bits);
        }
        for (const auto& [value, bits] : fields.rest) {
            out.Put(value, bits);
        }
        // Bits left over by the allocation become zeros, so the next header starts exactly where
        // this frame's length puts it.
        out.bytes.resize(static_cast<size_t>(frameBytes), 0);
        stream.insert(stream.end(), out.bytes.begin(), out.bytes.end());
    }
    return stream;
}

// Tries the delays one after another and keeps the best ratio. Differing channel counts return a
// ratio of -1e9, which fails any sensible minimum.
RoundTrip MeasureRoundTrip(const Pcm& input, const Pcm& decoded) {
    RoundTrip best;
    best.snr = -1e9;
    if (input.channels != decoded.channels || input.channels <= 0) {
        return best;
    }
    const auto channels = static_cast<size_t>(input.channels);
    const size_t inFrames = input.samples.size() / channels;
    const size_t outFrames = decoded.samples.size() / channels;
    for (int delay = 0; delay <= 1000; ++delay) {
        const auto d = static_cast<size_t>(delay);
        if (outFrames <= d) {
            break;
        }
        // Compares just the stretch both signals have at this delay, with decoded frame i + d
        // against input frame i.
        const size_t count = std::min(inFrames, outFrames - d);
        double signal = 0.0;
        double noise = 0.0;
        for (size_t i = 0; i < count * channels; ++i) {
            const double x = input.samples[i];
            const double y = decoded.samples[i + d * channels];
            signal += x * x;
            noise += (x - y) * (x - y);
        }
        // An exact match has no noise to divide by and counts as 200 dB. As the comparison below
        // is strict, the shortest of equally good delays is kept.
        const double snr = noise > 0.0 ? 10.0 * std::log10(signal / noise) : 200.0;
        if (snr > best.snr) {
            best.snr = snr;
            best.delay = delay;
        }
    }
    return best;
}

} // namespace mpeg_test
