/*
 * Makes, shapes and stores sampled sound held as plain vectors of doubles. A sound can start as
 * noise or silence, is shaped in place by filters, envelopes, gain and mixing, may be moved to
 * another rate, and leaves as WAVE bytes; ReadWave16 takes such bytes back in. The generator
 * passed to Noise is the one piece of state that lasts between calls, so the order of draws from
 * it fixes the result. HalveRate and Resample both filter through LowPassKernel and Convolve
 * first, because frequencies above the new limit would fold back as false tones once frames are
 * dropped.
 */
#include "lib/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools {
namespace {

constexpr double kPi = std::numbers::pi;

void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Starts at the highest byte and shifts down to the lowest, which undoes PutU32's little-endian
// order. The caller must have checked that four bytes exist from at.
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
    }
    return v;
}

uint32_t GetU16(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// A windowed-sinc low pass of 2 half + 1 taps at cutoff (fraction of the rate), unit gain at 0 Hz.
Signal LowPassKernel(double cutoff, int half) {
    Signal taps(static_cast<size_t>(2 * half + 1));
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double x = 2.0 * cutoff * i;
        // The centre tap is set by hand, since the formula would divide zero by zero there; 1 is
        // its limit.
        const double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double window =
            0.42 + 0.5 * std::cos(kPi * i / (half + 1)) + 0.08 * std::cos(2.0 * kPi * i / (half + 1));
        taps[static_cast<size_t>(i + half)] = sinc * window;
        sum += sinc * window;
    }
    // Dividing by the sum makes the taps add up to 1, so a constant signal keeps its level away
    // from the ends.
    for (double& t : taps) {
        t /= sum;
    }
    return taps;
}

// The output is as long as the input and not delayed, because the taps are centred on each frame;
// this needs an odd number of taps. Frames outside the signal count as zero, so the first and last
// half frames lose some level.
Signal Convolve(const Signal& signal, const Signal& taps) {
    const int half = static_cast<int>(taps.size() / 2);
    const int n = static_cast<int>(signal.size());
    Signal out(signal.size(), 0.0);
    for (int i = 0; i < n; ++i) {
        double acc = 0.0;
        for (int k = -half; k <= half; ++k) {
            const int j = i - k;
            if (j >= 0 && j < n) {
                acc += taps[static_cast<size_t>(k + half)] * signal[static_cast<size_t>(j)];
            }
        }
        out[static_cast<size_t>(i)] = acc;
    }
    return out;
}

} // namespace

uint64_t SynthRandom::Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

double SynthRandom::Uniform() {
    // The top 53 bits fill a double's precision exactly. Scaling by 2 to the power -53 makes the
    // largest result 1 - 2^-53, so 1 itself is never returned.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

// Dividing by a0 lets Run leave out that factor. The b terms and 1 + a1 + a2 both come to 2(1 - c)
// / a0, which gives unit gain at 0 Hz. hertz should lie between 0 and half the rate, and q above
// 0.
Biquad Biquad::LowPass(double rate, double hertz, double q) {
    const double w = 2.0 * kPi * hertz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 - c) / 2.0 / a0;
    f.b1 = (1.0 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// Shares its a terms with LowPass. Here the b terms add up to zero, so a constant offset is
// removed, and the gain is 1 at half the rate.
Biquad Biquad::HighPass(double rate, double hertz, double q) {
    const double w = 2.0 * kPi * hertz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 + c) / 2.0 / a0;
    f.b1 = -(1.0 + c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

Biquad Biquad::BandPass(double rate, double hertz, double q) {
    const double w = 2.0 * kPi * hertz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = alpha / a0;
    f.b1 = 0.0;
    f.b2 = -alpha / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

void Biquad::Run(Signal& signal, bool loop) const {
    // The four memories live outside the pass loop, so the second pass starts with the state that
    // the end of the signal left behind.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    const int passes = loop ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Only the last pass writes: the one before it brings the state round the loop.
        const bool keep = pass == passes - 1;
        for (double& s : signal) {
            // The input is copied before s may be overwritten, because x1 and x2 must hold
            // unfiltered samples.
            const double x = s;
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            if (keep) {
                s = y;
            }
        }
    }
}

Signal Noise(SynthRandom& random, size_t frames) {
    Signal out(frames);
    for (double& s : out) {
        s = random.Signed();
    }
    return out;
}

Signal Silence(size_t frames) {
    return Signal(frames, 0.0);
}

void MixInto(Signal& target, const Signal& source, size_t at, double gain) {
    // A start beyond the target's end adds nothing, and the target never grows.
    for (size_t i = 0; i < source.size() && at + i < target.size(); ++i) {
        target[at + i] += gain * source[i];
    }
}

void Scale(Signal& signal, double gain) {
    for (double& s : signal) {
        s *= gain;
    }
}

double Peak(const Signal& signal) {
    double peak = 0.0;
    for (double s : signal) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

double Rms(const Signal& signal) {
    double sum = 0.0;
    for (double s : signal) {
        sum += s * s;
    }
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

void Normalize(Signal& signal, double peak) {
    const double p = Peak(signal);
    if (p > 0.0) {
        Scale(signal, peak / p);
    }
}

Signal AttackDecay(double rate, size_t frames, double attackSeconds, double decaySeconds) {
    Signal out(frames);
    // At least one frame of attack keeps t / attack defined when the attack time is 0. At rate
    // 1000 with 0.01 s the attack is 10 frames: frame 5 gives 0.5 and frame 10 gives exp(0) = 1.
    const double attack = std::max(1.0, attackSeconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        out[i] = t < attack ? t / attack : std::exp(-(t - attack) / (decaySeconds * rate));
    }
    return out;
}

void Multiply(Signal& signal, const Signal& by) {
    for (size_t i = 0; i < signal.size() && i < by.size(); ++i) {
        signal[i] *= by[i];
    }
}

void FadeEnds(Signal& signal, double rate, double seconds) {
    // Capped at half the length so that the two fades never overlap. With n of 0 the loop is
    // skipped, and so is its division by n.
    const size_t n = std::min(signal.size() / 2, static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < n; ++i) {
        const double g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(n));
        signal[i] *= g;
        signal[signal.size() - 1 - i] *= g;
    }
}

void TrimSilence(Signal& signal, double rate, double threshold, double margin) {
    // The level is relative to the peak, so the cut does not depend on loudness. In a silent
    // signal everything counts as quiet, and at most margin seconds of it remain.
    const double level = threshold * Peak(signal);
    size_t first = 0;
    while (first < signal.size() && std::fabs(signal[first]) <= level) {
        ++first;
    }
    size_t end = signal.size();
    while (end > first && std::fabs(signal[end - 1]) <= level) {
        --end;
    }
    const size_t keep = static_cast<size_t>(margin * rate);
    first = first > keep ? first - keep : 0;
    end = std::min(signal.size(), end + keep);
    signal = Signal(signal.begin() + static_cast<std::ptrdiff_t>(first),
                    signal.begin() + static_cast<std::ptrdiff_t>(end));
}

void Saturate(Signal& signal, double drive) {
    // Dividing by tanh(drive) maps an input of 1 back to 1. drive must not be 0, which would make
    // the divisor 0.
    const double norm = std::tanh(drive);
    for (double& s : signal) {
        s = std::tanh(drive * s) / norm;
    }
}

Signal HalveRate(const Signal& signal) {
    // 0.22 of the old rate is 0.44 of the new one, leaving the filter room to fall off before the
    // new limit of 0.5. An odd last frame is dropped.
    const Signal filtered = Convolve(signal, LowPassKernel(0.22, 32));
    Signal out(signal.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = filtered[2 * i];
    }
    return out;
}

Signal Resample(const Signal& signal, double fromRate, double toRate) {
    // The cutoff is a fraction of the source rate, as the filter runs before the rate changes.
    // Going from 44100 to 22050 gives 0.225; going up in rate gives 0.45.
    const double cutoff = 0.45 * std::min(fromRate, toRate) / fromRate;
    const Signal filtered = Convolve(signal, LowPassKernel(cutoff, 32));
    const size_t frames = static_cast<size_t>(static_cast<double>(signal.size()) * toRate / fromRate);
    Signal out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double at = static_cast<double>(i) * fromRate / toRate;
        const size_t j = static_cast<size_t>(at);
        const double f = at - static_cast<double>(j);
        const double a = j < filtered.size() ? filtered[j] : 0.0;
        const double b = j + 1 < filtered.size() ? filtered[j + 1] : 0.0;
        out[i] = a + (b - a) * f;
    }
    return out;
}

void Echo(Signal& signal, double rate, double delaySeconds, double gain, int repeats) {
    // Repeats are taken from a copy of the original, or each echo would echo the earlier ones too.
    // A gain of 0.5 gives copies at 0.5, 0.25 and 0.125; what runs past the end is cut off.
    const Signal dry = signal;
    const size_t delay = static_cast<size_t>(delaySeconds * rate);
    double g = gain;
    for (int r = 1; r <= repeats; ++r, g *= gain) {
        MixInto(signal, dry, delay * static_cast<size_t>(r), g);
    }
}

std::string WaveBytes(const std::vector<const Signal*>& channels, int32_t rate) {
    const uint32_t count = static_cast<uint32_t>(channels.size());
    const size_t frames = channels.empty() ? 0 : channels[0]->size();
    const uint32_t dataSize = static_cast<uint32_t>(frames) * count * 2;
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for the WAVE tag, 24 for the format chunk and 8
    // for the data header make 36. Two channels of 100 frames give 400 data bytes and a size of
    // 436.
    PutU32(out, 36 + dataSize);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, count);
    PutU32(out, static_cast<uint32_t>(rate));
    PutU32(out, static_cast<uint32_t>(rate) * count * 2);
    PutU16(out, count * 2);
    PutU16(out, 16);
    out += "data";
    PutU32(out, dataSize);
    for (size_t i = 0; i < frames; ++i) {
        for (const Signal* channel : channels) {
            // Clamped before rounding, so that a sample beyond full scale flattens out and does
            // not wrap to the opposite sign.
            const double v = std::clamp((*channel)[i] * 32767.0, -32768.0, 32767.0);
            PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
        }
    }
    return out;
}

std::string WaveBytes(const Signal& mono, int32_t rate) {
    return WaveBytes(std::vector<const Signal*>{&mono}, rate);
}

// Walks the chunks until the data chunk, which must come after the format chunk because channels
// and bits are still 0 before it. rate may already be set when the result is false.
bool ReadWave16(const std::string& bytes, Signal& out, int32_t& rate) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return false;
    }
    uint32_t channels = 0;
    uint32_t bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = GetU32(bytes, at + 4);
        const size_t body = at + 8;
        // The loop condition guarantees body is within the bytes, so this subtraction cannot wrap.
        if (size > bytes.size() - body) {
            // espeak-ng writes the data chunk's size as "as long as it goes" when it writes to a pipe.
            if (id != "data") {
                return false;
            }
        }
        if (id == "fmt " && size >= 16) {
            if (GetU16(bytes, body) != 1) {
                return false;
            }
            channels = GetU16(bytes, body + 2);
            rate = static_cast<int32_t>(GetU32(bytes, body + 4));
            bits = GetU16(bytes, body + 14);
        } else if (id == "data") {
            if (channels == 0 || bits != 16) {
                return false;
            }
            const size_t length = std::min<size_t>(size, bytes.size() - body);
            const size_t frames = length / (2 * channels);
            out.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                // Stepping by a whole frame of 2 * channels bytes picks the first channel and
                // skips the others.
                const auto v = static_cast<int16_t>(GetU16(bytes, body + 2 * channels * i));
                out[i] = v / 32768.0;
            }
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by one padding byte.
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace tools
