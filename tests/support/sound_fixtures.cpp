/*
 * Makes short test sounds and measures what comes out of sound code. On the making side, a sine as
 * 16-bit samples can be wrapped into WAVE bytes, and a WAVE file on disk can be turned into an MP3
 * by an external encoder. On the measuring side, the functions that take a stereo buffer read
 * interleaved float pairs over frames from first up to but not including end, so the buffer must
 * hold at least 2 * end values. They keep no state between calls, and a range with nothing to
 * measure gives 0.
 */
#include "sound_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>

// POSIX leaves this declaration to the program; it hands the encoder process this process's
// environment.
extern char** environ;

namespace {

// Low byte first, as RIFF requires whatever the host's byte order; bits above the sixteenth are
// dropped.
void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

} // namespace

// Amplitude is a fraction of full scale and must stay within 1, or the rounded value no longer
// fits 16 bits. Each channel of a frame gets the same sample.
std::vector<int16_t> MakeTone(int32_t rate, int32_t channels, int32_t frames, double hertz,
                              double amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    constexpr double kTwoPi = 6.283185307179586;
    for (int32_t i = 0; i < frames; ++i) {
        const double v = amplitude * 32767.0 * std::sin(kTwoPi * hertz * i / rate);
        for (int32_t c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(v));
        }
    }
    return samples;
}

// The samples come interleaved by channel. Only 8 and 16 agree with the data written: any other
// value of bits goes into the header while the samples still take two bytes.
std::string MakeWaveFile(int32_t rate, int32_t channels, const std::vector<int16_t>& samples, int bits) {
    const uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * bytesPerSample;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * bytesPerSample;
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: the header is 44 bytes, so 36 of them
    // count along with the data.
    PutU32(out, 36 + dataSize);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(channels));
    PutU32(out, static_cast<uint32_t>(rate));
    PutU32(out, static_cast<uint32_t>(rate) * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, static_cast<uint32_t>(bits));
    out += "data";
    PutU32(out, dataSize);
    for (int16_t s : samples) {
        if (bits == 8) {
            // 8-bit WAVE samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128
            // and 32767 becomes 255.
            out.push_back(static_cast<char>((s >> 8) + 128));
        } else {
            PutU16(out, static_cast<uint16_t>(s));
        }
    }
    return out;
}

// Blocks until the encoder ends. False if it can't be started, is killed by a signal or exits with
// a nonzero status, so a machine without lame on its PATH gets false.
bool EncodeMp3(const std::string& wavePath, const std::string& mp3Path) {
    // The argument array takes non-const pointers, so each argument lives in a local string that
    // outlasts the spawn.
    std::string program = "lame";
    std::string quiet = "--quiet";
    std::string bitrate = "-b";
    std::string kbits = "128";
    std::string in = wavePath;
    std::string out = mp3Path;
    char* argv[] = {program.data(), quiet.data(), bitrate.data(), kbits.data(),
                    in.data(),      out.data(),   nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "lame", nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ChannelRms(const std::vector<float>& stereo, int channel, size_t first, size_t end) {
    double sum = 0.0;
    for (size_t i = first; i < end; ++i) {
        const double v = stereo[2 * i + static_cast<size_t>(channel)];
        sum += v * v;
    }
    return end > first ? std::sqrt(sum / static_cast<double>(end - first)) : 0.0;
}

double ToneFrequency(const std::vector<float>& stereo, int channel, size_t first, size_t end, int32_t rate) {
    // Fractional crossing positions, so that the count of whole periods between the first and the last
    // crossing gives the frequency without an error of one period.
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (size_t i = first + 1; i < end; ++i) {
        const float a = stereo[2 * (i - 1) + static_cast<size_t>(channel)];
        const float b = stereo[2 * i + static_cast<size_t>(channel)];
        if (a < 0.0f && b >= 0.0f) {
            // Linear interpolation between the two samples: a = -0.25 at frame 10 and b = 0.75 at
            // frame 11 give 10.25. As a is below zero and b is not, the divisor is never zero.
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (firstCrossing < 0.0) {
                firstCrossing = at;
            } else {
                // The first crossing only opens the count, so this counts whole periods: crossings
                // at 10.25, 110.25 and 210.25 make 2 periods in 200 frames, 480 Hz at a rate of
                // 48000.
                ++crossings;
            }
            lastCrossing = at;
        }
    }
    if (crossings == 0) {
        return 0.0;
    }
    return crossings * rate / (lastCrossing - firstCrossing);
}

namespace {

// In place, radix 2, on the real and imaginary parts apart; the size is a power of two. The suites run this
// code unoptimised under the sanitizers, where each operator of std::complex is a call of its own and a
// twiddle factor carried along by multiplication costs a multiplication per butterfly: with plain doubles
// and a table of the factors the long spectra of the lap's mix cost a fraction of what they did.
void Fft(std::vector<double>& re, std::vector<double>& im) {
    const size_t n = re.size();
    double* const r = re.data();
    double* const m = im.data();
    // Puts the input in bit-reversed order, which the in-place stages below need. j counts up with
    // its bits mirrored (for n = 8: 4, 2, 6, 1, ...), and i < j swaps each pair once instead of
    // swapping it back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(r[i], r[j]);
            std::swap(m[i], m[j]);
        }
    }
    constexpr double kTwoPi = 6.283185307179586;
    // The factors of the last stage, e^(-2 pi i k / n); a stage of length L takes every (n / L)-th.
    const size_t half = n / 2;
    std::vector<double> cosines(half);
    std::vector<double> sines(half);
    for (size_t k = 0; k < half; ++k) {
        const double angle = -kTwoPi * static_cast<double>(k) / static_cast<double>(n);
        cosines[k] = std::cos(angle);
        sines[k] = std::sin(angle);
    }
    const double* const wr = cosines.data();
    const double* const wi = sines.data();
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t span = length / 2;
        const size_t stride = n / length;
        for (size_t i = 0; i < n; i += length) {
            for (size_t k = 0; k < span; ++k) {
                const size_t a = i + k;
                const size_t b = a + span;
                const double cr = wr[k * stride];
                const double ci = wi[k * stride];
                const double vr = r[b] * cr - m[b] * ci;
                const double vi = r[b] * ci + m[b] * cr;
                // The b half is written first because it needs the a half's old values.
                r[b] = r[a] - vr;
                m[b] = m[a] - vi;
                r[a] += vr;
                m[a] += vi;
            }
        }
    }
}

} // namespace

// Adds both channels before the transform, so a tone in opposite phase on the two cancels out.
double DominantFrequency(const std::vector<float>& stereo, size_t first, size_t end, int32_t rate,
                         double lowest, double highest) {
    if (end <= first + 2) {
        return 0.0;
    }
    const size_t frames = end - first;
    // Zero padding to at least 16384 points keeps the bins narrow for short ranges, and doubling
    // keeps the size a power of two for Fft.
    size_t n = 16384;
    while (n < frames) {
        n <<= 1;
    }
    std::vector<double> re(n, 0.0);
    std::vector<double> im(n, 0.0);
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < frames; ++i) {
        // A Hann window fades both ends to zero, which limits the leakage of a strong tone into
        // distant bins.
        const double window =
            0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(frames - 1));
        re[i] = window * (stereo[2 * (first + i)] + stereo[2 * (first + i) + 1]);
    }
    Fft(re, im);
    const auto magnitude = [&](size_t k) { return std::hypot(re[k], im[k]); };
    const double binHertz = static_cast<double>(rate) / static_cast<double>(n);
    // Bin 0 (the constant offset) is left out, and both limits leave a neighbour on each side of
    // the peak for the interpolation below. At 48000 Hz and 16384 points, 100 to 1000 Hz searches
    // bins 34 to 342.
    const size_t low = std::max<size_t>(1, static_cast<size_t>(lowest / binHertz));
    const size_t high = std::min(n / 2 - 1, static_cast<size_t>(highest / binHertz) + 1);
    size_t best = 0;
    double bestMagnitude = 0.0;
    for (size_t k = low; k <= high; ++k) {
        const double m = magnitude(k);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = k;
        }
    }
    if (best == 0 || bestMagnitude <= 1e-9) {
        return 0.0;
    }
    // The vertex of a parabola through the log magnitudes of the peak and its neighbours places it
    // between bins: 1, 2 and 1.5 give a shift of about 0.17 towards the louder side. The small
    // addend keeps the logarithm finite for an empty bin.
    const double a = std::log(magnitude(best - 1) + 1e-12);
    const double b = std::log(bestMagnitude);
    const double c = std::log(magnitude(best + 1) + 1e-12);
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (static_cast<double>(best) + shift) * binHertz;
}

bool AllFinite(const std::vector<float>& values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}
