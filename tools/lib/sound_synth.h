#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small signal tools for the content tools that make sounds: a deterministic noise source, filters that
// can run round a loop, envelopes, resampling, and the 16-bit PCM WAVE form. Signals are doubles in -1..1
// at a rate the caller keeps; nothing here reads a clock or the system's random generator, so the same calls
// give the same bytes on every run.
namespace tools {

using Signal = std::vector<double>;

// xorshift64*: the same sequence on every machine.
class SynthRandom {
public:
    explicit SynthRandom(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next();
    // [0, 1)
    double Uniform();
    // [-1, 1)
    double Signed() { return 2.0 * Uniform() - 1.0; }

private:
    uint64_t state_;
};

// A second-order section (the usual cookbook forms). Run filters a signal in place; with loop set it
// runs over the signal once to settle and then again, so that a looping signal has no seam where it wraps
// (the filter's memory must fade well within the signal's length).
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static Biquad LowPass(double rate, double hertz, double q);
    static Biquad HighPass(double rate, double hertz, double q);
    // Unit gain at the centre.
    static Biquad BandPass(double rate, double hertz, double q);
    void Run(Signal& signal, bool loop) const;
};

Signal Noise(SynthRandom& random, size_t frames);
// frames of silence.
Signal Silence(size_t frames);
// Adds source into target from frame at (clipped to the target), scaled.
void MixInto(Signal& target, const Signal& source, size_t at, double gain);
void Scale(Signal& signal, double gain);
double Peak(const Signal& signal);
double Rms(const Signal& signal);
// Scales the signal so that its peak is peak (a silent signal stays silent).
void Normalize(Signal& signal, double peak);
// An attack-decay envelope over frames: linear rise over attack frames, then exp(-t / decay seconds).
Signal AttackDecay(double rate, size_t frames, double attackSeconds, double decaySeconds);
// Multiplies in place, frame by frame (the shorter length counts).
void Multiply(Signal& signal, const Signal& by);
// A short raised-cosine fade in and out (seconds) so that a one-shot sound starts and ends at rest.
void FadeEnds(Signal& signal, double rate, double seconds);
// Cuts the quiet lead-in and tail (below threshold of the peak) down to margin seconds each.
void TrimSilence(Signal& signal, double rate, double threshold, double margin);
// Soft saturation: tanh(drive x) / tanh(drive).
void Saturate(Signal& signal, double drive);
// Halves the rate with a windowed-sinc low pass (cut just below the new Nyquist frequency).
Signal HalveRate(const Signal& signal);
// Resamples by linear interpolation to a new rate after a low pass at 0.45 of the lower rate.
Signal Resample(const Signal& signal, double fromRate, double toRate);
// Adds delayed, scaled copies: an echo chain (delay seconds, gain per repeat, repeats).
void Echo(Signal& signal, double rate, double delaySeconds, double gain, int repeats);

// The bytes of a PCM WAVE file of 16-bit samples, channels interleaved from equally long signals (rounded,
// clipped to the 16-bit range).
std::string WaveBytes(const std::vector<const Signal*>& channels, int32_t rate);
std::string WaveBytes(const Signal& mono, int32_t rate);
// Reads a 16-bit PCM WAVE file (the first channel); false when it is not one.
bool ReadWave16(const std::string& bytes, Signal& out, int32_t& rate);

} // namespace tools
