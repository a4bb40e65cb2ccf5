#include "audio/mpeg/mpeg_layers.h"

#include <algorithm>
#include <cstring>

#include "audio/mpeg/mpeg_tables.h"

namespace mpeg_detail {
namespace {

constexpr int kScaleFactorBits = 6;
constexpr int kCrcBits = 16;

// The subband from which joint-stereo frames carry one sample set for both channels.
int JointBound(const FrameFormat& format, int subbandLimit) {
    if (format.channels == 2 && format.mode == 1) {
        return std::min(4 * (format.modeExtension + 1), subbandLimit);
    }
    return subbandLimit;
}

// Requantisation: a code c of a quantiser with s steps stands for (2c - s + 1) / s of the scale factor.
// The integer part is exact in a float, so each sample costs one multiplication by scale / s.
inline float Level(uint32_t code, int steps) {
    return static_cast<float>(2 * static_cast<int>(code) - steps + 1);
}

inline float Factor(int scaleIndex, int steps) {
    return static_cast<float>(kScaleFactors[static_cast<size_t>(scaleIndex)] / steps);
}

// One subband's samples in a Layer II frame: where they come from and where they go. A subband above the
// joint-stereo bound carries one sample set for both channels, each scaled by its channel's factors.
struct SampleSource {
    int subband = 0;
    int channel = 0;   // the channel that owns the codes
    bool both = false; // the samples go to both channels
    int bits = 0;
    int steps = 0;
    const Degrouped* degroup = nullptr; // grouped: three samples per codeword
};

} // namespace

int DecodeLayer1(const FrameFormat& format, BitReader& bits, SubbandSamples& out) {
    constexpr int kBlocks = 12;
    const int channels = format.channels;
    const int bound = JointBound(format, 32);
    if (format.crc) {
        bits.Skip(kCrcBits);
    }

    int allocation[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                allocation[ch][sb] = static_cast<int>(bits.Get(4));
            }
        } else {
            allocation[0][sb] = allocation[1][sb] = static_cast<int>(bits.Get(4));
        }
    }
    // Allocation 15 is forbidden: it would make a 16-bit code that can imitate the sync word.
    for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < 32; ++sb) {
            if (allocation[ch][sb] == 15) {
                return -1;
            }
        }
    }

    float factor[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (allocation[ch][sb] != 0) {
                const int steps = (2 << allocation[ch][sb]) - 1;
                factor[ch][sb] = Factor(static_cast<int>(bits.Get(kScaleFactorBits)), steps);
            }
        }
    }

    for (int block = 0; block < kBlocks; ++block) {
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int a = allocation[ch][sb];
                    out[ch][block][sb] =
                        a == 0 ? 0.0f : Level(bits.Get(a + 1), (2 << a) - 1) * factor[ch][sb];
                }
                continue;
            }
            const int a = allocation[0][sb];
            const float level = a == 0 ? 0.0f : Level(bits.Get(a + 1), (2 << a) - 1);
            out[0][block][sb] = level * factor[0][sb];
            out[1][block][sb] = level * factor[1][sb];
        }
    }
    return bits.Overrun() ? -1 : kBlocks;
}

int DecodeLayer2(const FrameFormat& format, BitReader& bits, SubbandSamples& out) {
    constexpr int kGranules = 12;
    const AllocationTable& table =
        SelectAllocationTable(format.lowerRate, format.sampleRate, format.bitrate, format.channels);
    const int limit = table.subbandLimit;
    const int channels = format.channels;
    const int bound = JointBound(format, limit);
    if (format.crc) {
        bits.Skip(kCrcBits);
    }

    // Quantisation class by channel and subband (0: no samples).
    uint8_t classes[2][32] = {};
    for (int sb = 0; sb < limit; ++sb) {
        const AllocationRow& row = *table.rows[static_cast<size_t>(sb)];
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                classes[ch][sb] = row.classes[bits.Get(row.bits)];
            }
        } else {
            classes[0][sb] = classes[1][sb] = row.classes[bits.Get(row.bits)];
        }
    }

    uint32_t selection[2][32] = {};
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (classes[ch][sb] != 0) {
                selection[ch][sb] = bits.Get(2);
            }
        }
    }

    // Scale / steps for each of the frame's three parts of 12 samples.
    float factor[2][32][3] = {};
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (classes[ch][sb] == 0) {
                continue;
            }
            int index[3];
            switch (selection[ch][sb]) {
            case 0:
                index[0] = static_cast<int>(bits.Get(kScaleFactorBits));
                index[1] = static_cast<int>(bits.Get(kScaleFactorBits));
                index[2] = static_cast<int>(bits.Get(kScaleFactorBits));
                break;
            case 1:
                index[0] = index[1] = static_cast<int>(bits.Get(kScaleFactorBits));
                index[2] = static_cast<int>(bits.Get(kScaleFactorBits));
                break;
            case 2:
                index[0] = index[1] = index[2] = static_cast<int>(bits.Get(kScaleFactorBits));
                break;
            default:
                index[0] = static_cast<int>(bits.Get(kScaleFactorBits));
                index[1] = index[2] = static_cast<int>(bits.Get(kScaleFactorBits));
                break;
            }
            const int steps = kQuantClasses[classes[ch][sb]].steps;
            for (int part = 0; part < 3; ++part) {
                factor[ch][sb][part] = Factor(index[part], steps);
            }
        }
    }

    // The subbands with samples, in the order their codes follow each other in a granule.
    SampleSource sources[64];
    int sourceCount = 0;
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            const QuantClass& q = kQuantClasses[classes[ch][sb]];
            if (q.steps == 0) {
                continue;
            }
            SampleSource& source = sources[sourceCount++];
            source.subband = sb;
            source.channel = ch;
            source.both = sb >= bound && channels == 2;
            source.bits = q.bits;
            source.steps = q.steps;
            source.degroup = !q.grouped     ? nullptr
                             : q.steps == 3 ? kDegroup3.data()
                             : q.steps == 5 ? kDegroup5.data()
                                            : kDegroup9.data();
        }
    }

    std::memset(out, 0, sizeof out);
    for (int granule = 0; granule < kGranules; ++granule) {
        const int part = granule / 4;
        const int block = granule * 3;
        for (int i = 0; i < sourceCount; ++i) {
            const SampleSource& source = sources[i];
            float levels[3];
            if (source.degroup != nullptr) {
                const Degrouped& d = source.degroup[bits.Get(source.bits)];
                for (int k = 0; k < 3; ++k) {
                    levels[k] = Level(d.v[k], source.steps);
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    levels[k] = Level(bits.Get(source.bits), source.steps);
                }
            }
            const int sb = source.subband;
            const float scale = factor[source.channel][sb][part];
            for (int k = 0; k < 3; ++k) {
                out[source.channel][block + k][sb] = levels[k] * scale;
            }
            if (source.both) {
                const float scale1 = factor[1][sb][part];
                for (int k = 0; k < 3; ++k) {
                    out[1][block + k][sb] = levels[k] * scale1;
                }
            }
        }
    }
    return bits.Overrun() ? -1 : 3 * kGranules;
}

} // namespace mpeg_detail
