#include "lib/demo_sounds.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "lib/sound_synth.h"

extern char** environ;

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double Square(double x) {
    return x * x;
}

size_t Frames(double seconds, double rate) {
    return static_cast<size_t>(std::lround(seconds * rate));
}

// --- the engine -----------------------------------------------------------------------------------------

// How the pulses sound from where the listener is: outside the exhaust's resonance lifts the upper
// harmonics; inside the body and the helmet take the top off and the intake adds a low hum.
double EngineTimbre(double hertz, bool inside) {
    if (inside) {
        return (1.0 + 0.6 * std::exp(-Square((hertz - 700.0) / 400.0))) / (1.0 + Square(hertz / 1800.0));
    }
    return (1.0 + 1.0 * std::exp(-Square((hertz - 2400.0) / 1000.0))) / (1.0 + Square(hertz / 7000.0));
}

// The highest frequency an engine sample holds, so that it stays clear of 11025 Hz when played up to 1.36
// times faster than recorded and clear of aliasing at its own rate.
constexpr double kEngineTopHertz = 9500.0;

} // namespace

std::vector<double> DemoEngineSample(int band, bool inside) {
    const DemoEngineBand& b = kDemoEngineBands[std::clamp(band, 0, kDemoEngineBandCount - 1)];
    const double rate = kDemoEngineRate;
    const size_t frames = static_cast<size_t>(kDemoEngineLoopFrames);
    // One engine cycle is two turns of the crank; every cylinder fires once in it.
    const double cycle = b.natural / 120.0;

    // Each cylinder's pulse: the second bank's exhaust runs a little longer (later, softer), and no two
    // cylinders burn quite alike. Fixed for the engine, so every sample is the same engine.
    SynthRandom engine(0xE0E10);
    double amplitude[kDemoCylinders];
    double firingAt[kDemoCylinders]; // fraction of the cycle
    for (int slot = 0; slot < kDemoCylinders; ++slot) {
        const int cylinder = kDemoFiringOrder[slot] - 1;
        const bool secondBank = cylinder >= kDemoCylinders / 2;
        amplitude[cylinder] = (secondBank ? 0.93 : 1.0) * (1.0 + 0.03 * engine.Signed());
        firingAt[cylinder] = static_cast<double>(slot) / kDemoCylinders + (secondBank ? 0.0035 : 0.0);
    }

    // The pulse's harmonics of the cycle frequency fall as 1/h with the timbre over them; the phases of a
    // band's pulse are its own (the same inside and out), which keeps the sound from a plain buzz.
    SynthRandom phases(0xBA4D00 + static_cast<uint64_t>(band));
    Signal out(frames, 0.0);
    const int harmonics = static_cast<int>(kEngineTopHertz / cycle);
    for (int h = 1; h <= harmonics; ++h) {
        const double phase = kTwoPi * phases.Uniform();
        std::complex<double> sum = 0.0;
        for (int c = 0; c < kDemoCylinders; ++c) {
            sum += amplitude[c] * std::polar(1.0, -kTwoPi * h * firingAt[c]);
        }
        const double gain = std::abs(sum) / kDemoCylinders / h * EngineTimbre(h * cycle, inside);
        const double offset = std::arg(sum) + phase;
        const double step = kTwoPi * h * cycle / rate;
        for (size_t i = 0; i < frames; ++i) {
            out[i] += gain * std::cos(step * static_cast<double>(i) + offset);
        }
    }

    // The gearbox's whine: the 27th order of the crank, louder in the cockpit.
    const double fundamental = EngineTimbre(kDemoCylinders * cycle, inside) / kDemoCylinders;
    const double whine = (inside ? 0.3 : 0.1) * fundamental;
    const double whineStep = kTwoPi * 54.0 * cycle / rate;
    for (size_t i = 0; i < frames; ++i) {
        out[i] += whine * std::sin(whineStep * static_cast<double>(i));
    }

    // Combustion and intake noise, pulsing with the firing.
    SynthRandom hiss(0x415500 + static_cast<uint64_t>(band) * 2 + (inside ? 1 : 0));
    Signal noise = Noise(hiss, frames);
    Biquad::BandPass(rate, inside ? 900.0 : 1800.0, 0.7).Run(noise, true);
    const double firing = kTwoPi * kDemoCylinders * cycle / rate;
    const double noiseGain = 0.6 * fundamental / std::max(Rms(noise), 1e-9);
    for (size_t i = 0; i < frames; ++i) {
        out[i] += noiseGain * noise[i] * (0.6 + 0.4 * std::cos(firing * static_cast<double>(i)));
    }

    // Every band equally loud, so that the crossfade between two of them keeps the level.
    Scale(out, 0.2 / Rms(out));
    return out;
}

namespace {

// --- car sounds -----------------------------------------------------------------------------------------

constexpr int32_t kCarRate = 22050;
constexpr int32_t kLowRate = 11025;

// Filtered noise made to loop: the filters run round the loop.
Signal LoopNoise(uint64_t seed, size_t frames, const Biquad& filter) {
    SynthRandom random(seed);
    Signal s = Noise(random, frames);
    filter.Run(s, true);
    return s;
}

// A noise burst that starts at once and fades: the attack of clicks, bangs and knocks.
Signal Burst(uint64_t seed, double rate, double seconds, double decay, const Biquad& filter) {
    SynthRandom random(seed);
    const size_t frames = Frames(seconds, rate);
    Signal s = Noise(random, frames);
    filter.Run(s, false);
    Multiply(s, AttackDecay(rate, frames, 0.0005, decay));
    return s;
}

// A decaying sine: knocks and booms.
Signal Knock(double rate, double seconds, double hertz, double decay) {
    const size_t frames = Frames(seconds, rate);
    Signal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s[i] = std::sin(kTwoPi * hertz * static_cast<double>(i) / rate);
    }
    Multiply(s, AttackDecay(rate, frames, 0.001, decay));
    return s;
}

Signal Finish(Signal s, double rate, double peak) {
    FadeEnds(s, rate, 0.003);
    Normalize(s, peak);
    return s;
}

Signal Wind() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s = LoopNoise(0x3131, frames, Biquad::LowPass(kLowRate, 700.0, 0.7));
    Signal low = LoopNoise(0x3132, frames, Biquad::BandPass(kLowRate, 300.0, 1.0));
    MixInto(s, low, 0, 1.5);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kLowRate;
        s[i] *= 1.0 + 0.25 * std::sin(kTwoPi * 2.0 * t) + 0.15 * std::sin(kTwoPi * 3.0 * t + 1.0);
    }
    Normalize(s, 0.7);
    return s;
}

Signal RoadDry() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s = LoopNoise(0x4101, frames, Biquad::LowPass(kLowRate, 250.0, 0.7));
    MixInto(s, LoopNoise(0x4102, frames, Biquad::BandPass(kLowRate, 900.0, 1.0)), 0, 0.5);
    Normalize(s, 0.7);
    return s;
}

Signal RoadWet() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s = RoadDry();
    Scale(s, 0.5);
    Signal hiss = LoopNoise(0x4201, frames, Biquad::HighPass(kLowRate, 2500.0, 0.7));
    Normalize(hiss, 0.5);
    MixInto(s, hiss, 0, 1.0);
    Normalize(s, 0.7);
    return s;
}

// Grit under the tyres: a dense rattle of tiny knocks round the loop over a low roar.
Signal Crunch(uint64_t seed, double seconds, double density, double hertz) {
    const size_t frames = Frames(seconds, kLowRate);
    Signal s = LoopNoise(seed, frames, Biquad::LowPass(kLowRate, 400.0, 0.7));
    Normalize(s, 0.3);
    SynthRandom random(seed + 1);
    const int count = static_cast<int>(density * seconds);
    const Biquad click = Biquad::BandPass(kLowRate, hertz, 2.0);
    for (int k = 0; k < count; ++k) {
        const size_t at = static_cast<size_t>(random.Uniform() * static_cast<double>(frames));
        Signal grain = Burst(seed + 100 + static_cast<uint64_t>(k), kLowRate, 0.02, 0.004, click);
        const double gain = 0.3 + 0.7 * random.Uniform();
        for (size_t i = 0; i < grain.size(); ++i) {
            s[(at + i) % frames] += gain * grain[i];
        }
    }
    Normalize(s, 0.7);
    return s;
}

// Kerbs: a thump every 40 ms.
Signal Rumble() {
    const size_t frames = Frames(0.4, kLowRate);
    Signal s(frames, 0.0);
    for (int k = 0; k < 10; ++k) {
        const size_t at = frames * static_cast<size_t>(k) / 10;
        MixInto(s, Knock(kLowRate, 0.035, 65.0, 0.012), at, 1.0);
        MixInto(s,
                Burst(0x4400 + static_cast<uint64_t>(k), kLowRate, 0.01, 0.002,
                      Biquad::BandPass(kLowRate, 1200.0, 1.0)),
                at, 0.3);
    }
    Normalize(s, 0.8);
    return s;
}

// Tyre squeal: a wavering tone near 1.1 kHz with its overtones in a hissing scrub; every wavering completes
// whole cycles in the loop. Kept below the engine: the tyres are heard under it, not over it.
Signal SquealDry() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kLowRate;
        const double phase = kTwoPi * 1100.0 * t - (60.0 / 3.0) * std::cos(kTwoPi * 3.0 * t) -
                             (25.0 / 7.0) * std::cos(kTwoPi * 7.0 * t + 1.0);
        const double level = 0.8 + 0.2 * std::sin(kTwoPi * 5.0 * t);
        s[i] = level * (std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase));
    }
    Normalize(s, 0.15);
    Signal scrub = LoopNoise(0x5101, frames, Biquad::BandPass(kLowRate, 1100.0, 1.0));
    Normalize(scrub, 1.0);
    MixInto(s, scrub, 0, 1.0);
    Normalize(s, 0.25);
    return s;
}

Signal SquealWet() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s = LoopNoise(0x5201, frames, Biquad::HighPass(kLowRate, 1500.0, 0.7));
    Normalize(s, 0.6);
    Signal squeal = SquealDry();
    MixInto(s, squeal, 0, 0.5);
    Normalize(s, 0.5);
    return s;
}

Signal Scraping() {
    const size_t frames = Frames(0.5, kCarRate);
    Signal s(frames, 0.0);
    const double resonances[][2] = {{1700.0, 8.0}, {2900.0, 10.0}, {4300.0, 12.0}};
    uint64_t seed = 0x6101;
    for (const auto& r : resonances) {
        Signal ring = LoopNoise(seed++, frames, Biquad::BandPass(kCarRate, r[0], r[1]));
        Normalize(ring, 1.0);
        MixInto(s, ring, 0, 1.0);
    }
    Signal grind = LoopNoise(seed, frames, Biquad::LowPass(kCarRate, 300.0, 0.7));
    Normalize(grind, 0.5);
    MixInto(s, grind, 0, 1.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kCarRate;
        s[i] *= 1.0 + 0.3 * std::sin(kTwoPi * 6.0 * t) + 0.2 * std::sin(kTwoPi * 14.0 * t);
    }
    Normalize(s, 0.8);
    return s;
}

Signal Hit(uint64_t seed, double boomHertz, double boomDecay, double crack) {
    const double seconds = 0.4;
    Signal s = Knock(kCarRate, seconds, boomHertz, boomDecay);
    MixInto(s, Burst(seed, kCarRate, seconds, 0.05, Biquad::LowPass(kCarRate, 1500.0, 0.7)), 0, 0.8);
    MixInto(s, Burst(seed + 1, kCarRate, seconds, 0.08, Biquad::BandPass(kCarRate, 2300.0, 4.0)), 0, crack);
    return Finish(s, kCarRate, 0.95);
}

Signal HitCone() {
    Signal s = Burst(0x7301, kCarRate, 0.2, 0.04, Biquad::BandPass(kCarRate, 900.0, 6.0));
    MixInto(s, Knock(kCarRate, 0.2, 420.0, 0.03), 0, 0.6);
    return Finish(s, kCarRate, 0.9);
}

// A band-limited sawtooth at a whole number of cycles per loop.
Signal Saw(double rate, size_t frames, double hertz, double topHertz) {
    Signal s(frames, 0.0);
    for (int k = 1; k * hertz < topHertz; ++k) {
        const double step = kTwoPi * k * hertz / rate;
        for (size_t i = 0; i < frames; ++i) {
            s[i] += std::sin(step * static_cast<double>(i)) / k;
        }
    }
    return s;
}

Signal Starter() {
    const size_t frames = Frames(0.5, kCarRate);
    Signal s = Saw(kCarRate, frames, 180.0, 4000.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kCarRate;
        // The crank comes up on compression eight times a second.
        const double chug = 0.5 + 0.5 * std::cos(kTwoPi * 8.0 * t);
        s[i] *= 0.6 + 0.4 * chug * chug;
    }
    Normalize(s, 0.7);
    return s;
}

// The engine catching: the starter's whir, a cough, and the firing rising to idle.
Signal EngineStarting() {
    const double rate = kCarRate;
    const size_t frames = Frames(1.0, rate);
    Signal s(frames, 0.0);
    Signal whir = Saw(rate, Frames(0.35, rate), 180.0, 4000.0);
    Multiply(whir, AttackDecay(rate, whir.size(), 0.02, 0.5));
    MixInto(s, whir, 0, 0.4);
    const size_t caught = Frames(0.3, rate);
    double phase = 0.0;
    for (size_t i = caught; i < frames; ++i) {
        const double t = static_cast<double>(i - caught) / rate;
        const double rpm = 4200.0 - 2200.0 * std::exp(-t / 0.12);
        phase += kTwoPi * rpm * kDemoCylinders / 120.0 / rate;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k) {
            v += std::sin(k * phase) / k;
        }
        s[i] += 0.5 * v * std::min(1.0, t / 0.03);
    }
    MixInto(s, Burst(0x8101, rate, 0.15, 0.04, Biquad::LowPass(rate, 2000.0, 0.7)), caught, 0.8);
    FadeEnds(s, rate, 0.05);
    Normalize(s, 0.9);
    return s;
}

Signal Toggle() {
    Signal s = Burst(0x8201, kCarRate, 0.06, 0.002, Biquad::HighPass(kCarRate, 2000.0, 0.7));
    MixInto(s, Knock(kCarRate, 0.06, 2200.0, 0.015), 0, 0.5);
    return Finish(s, kCarRate, 0.7);
}

Signal Fire() {
    const size_t frames = Frames(1.0, kLowRate);
    Signal s = LoopNoise(0x8301, frames, Biquad::LowPass(kLowRate, 300.0, 0.7));
    Normalize(s, 0.5);
    SynthRandom random(0x8302);
    for (int k = 0; k < 30; ++k) {
        const size_t at = static_cast<size_t>(random.Uniform() * static_cast<double>(frames));
        Signal pop = Burst(0x8400 + static_cast<uint64_t>(k), kLowRate, 0.03, 0.006,
                           Biquad::HighPass(kLowRate, 1500.0, 0.7));
        const double gain = 0.4 + 0.6 * random.Uniform();
        for (size_t i = 0; i < pop.size(); ++i) {
            s[(at + i) % frames] += gain * pop[i];
        }
    }
    Normalize(s, 0.8);
    return s;
}

// A band-limited square wave (odd harmonics) at a whole number of cycles per loop.
Signal SquareWave(double rate, size_t frames, double hertz, double topHertz) {
    Signal s(frames, 0.0);
    for (int k = 1; k * hertz < topHertz; k += 2) {
        const double step = kTwoPi * k * hertz / rate;
        for (size_t i = 0; i < frames; ++i) {
            s[i] += std::sin(step * static_cast<double>(i)) / k;
        }
    }
    return s;
}

Signal Horn() {
    const size_t frames = Frames(0.5, kCarRate);
    Signal s = SquareWave(kCarRate, frames, 420.0, 5000.0);
    MixInto(s, SquareWave(kCarRate, frames, 500.0, 5000.0), 0, 1.0);
    Normalize(s, 1.0);
    Saturate(s, 1.5);
    Normalize(s, 0.7);
    return s;
}

// Traction control cutting the ignition: the exhaust's pops, 25 a second, as a crackle with no pitch of
// its own.
Signal Traction() {
    const size_t frames = Frames(0.2, kCarRate);
    Signal s(frames, 0.0);
    for (int k = 0; k < 5; ++k) {
        const size_t at = frames * static_cast<size_t>(k) / 5;
        MixInto(s,
                Burst(0x8500 + static_cast<uint64_t>(k), kCarRate, 0.03, 0.006,
                      Biquad::BandPass(kCarRate, 1500.0, 0.5)),
                at, 1.0);
    }
    Normalize(s, 0.6);
    return s;
}

// A gear change: the dogs' bright tick and clack, the driveline's thunk, the shift's hiss; going down, the
// throttle's blip as well. Each variant sounds a little different.
Signal Shift(int variant, bool down) {
    const double rate = kCarRate;
    const uint64_t seed = 0x9100 + static_cast<uint64_t>(variant) * 16 + (down ? 8 : 0);
    const double seconds = down ? 0.22 : 0.18;
    Signal s = Burst(seed, rate, seconds, 0.02, Biquad::BandPass(rate, 3200.0 + 300.0 * variant, 2.0));
    MixInto(s, Knock(rate, seconds, 70.0 + 10.0 * variant, 0.04), 0, 0.7);
    MixInto(s, Burst(seed + 2, rate, 0.02, 0.004, Biquad::HighPass(rate, 6000.0, 0.7)), 0, 1.2);
    MixInto(s, Burst(seed + 1, rate, 0.04, 0.015, Biquad::HighPass(rate, 4000.0, 0.7)), Frames(0.02, rate),
            0.5);
    if (down) {
        Signal blip(Frames(0.12, rate), 0.0);
        double phase = 0.0;
        for (size_t i = 0; i < blip.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += kTwoPi * (380.0 + 1500.0 * t + 20.0 * variant) / rate;
            blip[i] = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
        }
        Multiply(blip, AttackDecay(rate, blip.size(), 0.01, 0.04));
        MixInto(s, blip, Frames(0.03, rate), 0.5);
    }
    return Finish(s, rate, 0.95);
}

Signal Backfire(int variant) {
    const double rate = kCarRate;
    const uint64_t seed = 0x9300 + static_cast<uint64_t>(variant) * 4;
    const double seconds = 0.3;
    Signal s = Burst(seed, rate, seconds, 0.025, Biquad::LowPass(rate, 3000.0, 0.7));
    MixInto(s, Knock(rate, seconds, 45.0 + 7.0 * variant, 0.09), 0, 0.9);
    if (variant > 0) {
        MixInto(s, Burst(seed + 1, rate, 0.1, 0.015, Biquad::LowPass(rate, 2500.0, 0.7)),
                Frames(0.06 + 0.03 * variant, rate), 0.5);
    }
    return Finish(s, rate, 0.95);
}

// --- the track ------------------------------------------------------------------------------------------

// The crowd in a grandstand: two dozen voices, each a formant of noise that rises and falls with its
// syllables, over a murmur, the whole swelling now and then. Every rate is a multiple of 0.25 Hz, so
// that the four-second loop has no seam.
Signal Crowd() {
    const double rate = kLowRate;
    const size_t frames = Frames(4.0, rate);
    Signal s = LoopNoise(0xA100, frames, Biquad::LowPass(rate, 800.0, 0.7));
    Normalize(s, 0.4);
    SynthRandom random(0xA101);
    for (int v = 0; v < 24; ++v) {
        const double formant = 350.0 + 2150.0 * random.Uniform();
        Signal voice =
            LoopNoise(0xA200 + static_cast<uint64_t>(v), frames, Biquad::BandPass(rate, formant, 4.0));
        Normalize(voice, 1.0);
        const double syllables = 3.0 + 0.25 * std::floor(12.0 * random.Uniform());
        const double offset = kTwoPi * random.Uniform();
        const double level = 0.3 + 0.7 * random.Uniform();
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = 0.5 + 0.5 * std::sin(kTwoPi * syllables * t + offset);
            s[i] += level * 0.25 * env * env * voice[i];
        }
    }
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] *= 0.8 + 0.2 * std::sin(kTwoPi * 0.25 * t);
    }
    Normalize(s, 0.8);
    return s;
}

// An air horn in the crowd: a major third of band-limited saws, blown in the variant's pattern.
Signal AirHorn(int variant) {
    const double rate = kLowRate;
    const double roots[] = {392.0, 440.0, 349.0};
    // Blasts: start and length (s).
    const double patterns[3][3][2] = {{{0.0, 0.15}, {0.25, 0.15}, {0.5, 0.15}},
                                      {{0.0, 0.9}, {0.0, 0.0}, {0.0, 0.0}},
                                      {{0.0, 0.15}, {0.25, 0.15}, {0.5, 0.7}}};
    const size_t frames = Frames(1.4, rate);
    const double root = roots[variant];
    Signal tone(frames, 0.0);
    for (const double hertz : {root, root * 1.26}) {
        double phase = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += kTwoPi * hertz * (1.0 + 0.004 * std::sin(kTwoPi * 5.0 * t)) / rate;
            for (int k = 1; k * hertz < 5000.0; ++k) {
                tone[i] += std::sin(k * phase) / k;
            }
        }
    }
    Signal s(frames, 0.0);
    for (const auto& blast : patterns[variant]) {
        if (blast[1] <= 0.0) {
            continue;
        }
        const size_t start = Frames(blast[0], rate);
        const size_t length = Frames(blast[1], rate);
        for (size_t i = 0; i < length && start + i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = std::min({1.0, t / 0.01, (blast[1] - t) / 0.04});
            s[start + i] += env * tone[start + i];
        }
    }
    Normalize(s, 1.0);
    Saturate(s, 1.8);
    return Finish(s, rate, 0.9);
}

Signal PitHorn() {
    const double rate = kLowRate;
    const size_t frames = Frames(0.9, rate);
    Signal tone = SquareWave(rate, frames, 310.0, 5000.0);
    MixInto(tone, SquareWave(rate, frames, 465.0, 5000.0), 0, 0.8);
    Normalize(tone, 1.0);
    Saturate(tone, 2.5);
    Biquad::BandPass(rate, 1000.0, 0.8).Run(tone, false);
    Signal s(frames, 0.0);
    for (const double start : {0.0, 0.45}) {
        const size_t at = Frames(start, rate);
        const size_t length = Frames(0.3, rate);
        for (size_t i = 0; i < length && at + i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            s[at + i] = std::min({1.0, t / 0.005, (0.3 - t) / 0.02}) * tone[at + i];
        }
    }
    return Finish(s, rate, 0.9);
}

// The TV helicopter overhead: the main rotor's blade slap (four blades at five turns a second, a thump of
// low noise twenty times a second, every other one a little stronger), the turbine's whine with its
// harmonic, and the exhaust's rush. Every rate is a multiple of 0.5 Hz and the noise loops, so that the
// two-second loop has no seam.
Signal Helicopter() {
    const double rate = kCarRate;
    const size_t frames = Frames(2.0, rate);
    Signal s = LoopNoise(0xC100, frames, Biquad::LowPass(rate, 400.0, 0.7));
    Normalize(s, 0.25);
    Signal slap = LoopNoise(0xC101, frames, Biquad::LowPass(rate, 180.0, 1.2));
    Normalize(slap, 1.0);
    constexpr double kSlapsPerSecond = 20.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = t * kSlapsPerSecond;
        const double into = (beat - std::floor(beat)) / kSlapsPerSecond; // s since the last slap
        const double strength = static_cast<int64_t>(std::floor(beat)) % 2 == 0 ? 1.0 : 0.8;
        s[i] += strength * std::exp(-into / 0.008) * slap[i];
        s[i] += 0.35 * std::exp(-into / 0.006) * std::sin(kTwoPi * 70.0 * t);
    }
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double whine = std::sin(kTwoPi * 1850.0 * t) + 0.4 * std::sin(kTwoPi * 3700.0 * t);
        s[i] += 0.06 * (0.9 + 0.1 * std::sin(kTwoPi * 0.5 * t)) * whine;
    }
    Normalize(s, 0.8);
    return s;
}

// Thunder: the crack (for the near strokes), then a rumble of deep noise in swells.
Signal Thunder(int variant) {
    const double rate = 8000.0;
    const size_t frames = Frames(2.2, rate);
    SynthRandom random(0xB100 + static_cast<uint64_t>(variant));
    Signal rumble = Noise(random, frames);
    double level = 0.0;
    for (double& v : rumble) {
        // Brown noise: a leaky sum.
        level = 0.995 * level + 0.05 * v;
        v = level;
    }
    Biquad::LowPass(rate, 150.0 + 40.0 * variant, 0.7).Run(rumble, false);
    Signal envelope(frames, 0.0);
    const int swells = 3 + variant;
    for (int k = 0; k < swells; ++k) {
        const double at = 0.1 + 1.4 * random.Uniform();
        const double width = 0.15 + 0.3 * random.Uniform();
        const double height = 0.5 + 0.5 * random.Uniform();
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            envelope[i] += height * std::exp(-Square((t - at) / width));
        }
    }
    Multiply(rumble, envelope);
    Normalize(rumble, 1.0);
    if (variant < 2) {
        MixInto(rumble,
                Burst(0xB200 + static_cast<uint64_t>(variant), rate, 0.3, 0.05,
                      Biquad::HighPass(rate, 800.0, 0.7)),
                0, variant == 0 ? 0.9 : 0.5);
    }
    FadeEnds(rumble, rate, 0.1);
    Normalize(rumble, 0.9);
    return rumble;
}

Signal Chime() {
    const double rate = kCarRate;
    const size_t frames = Frames(0.35, rate);
    Signal s(frames, 0.0);
    const double notes[][2] = {{988.0, 0.0}, {1319.0, 0.1}};
    for (const auto& note : notes) {
        const size_t at = Frames(note[1], rate);
        Signal tone = Knock(rate, 0.35 - note[1], note[0], 0.08);
        MixInto(tone, Knock(rate, 0.35 - note[1], 2.0 * note[0], 0.04), 0, 0.2);
        MixInto(s, tone, at, 1.0);
    }
    return Finish(s, rate, 0.7);
}

// --- sound-set files ------------------------------------------------------------------------------------

const char* const kSlotNames[] = {"ENGINE_1",
                                  "ENGINE_2",
                                  "ENGINE_3",
                                  "ENGINE_4",
                                  "ENGINE_5",
                                  "WIND_NOISE",
                                  "ROADNOISE_DRY",
                                  "ROADNOISE_WET",
                                  "ROADNOISE_GRASS",
                                  "ROADNOISE_DIRT",
                                  "ROADNOISE_GRAVEL",
                                  "ROADNOISE_RUMBLESTRIP",
                                  "SHIFT_UP_1",
                                  "SHIFT_UP_2",
                                  "SHIFT_UP_3",
                                  "SHIFT_DOWN_1",
                                  "SHIFT_DOWN_2",
                                  "SHIFT_DOWN_3",
                                  "BACKFIRE_1",
                                  "BACKFIRE_2",
                                  "BACKFIRE_3",
                                  "SKID_DRY",
                                  "SKID_WET",
                                  "SKID_GRASS",
                                  "SKID_DIRT",
                                  "SKID_GRAVEL",
                                  "SCRAPING",
                                  "HIT_WALL_1",
                                  "HIT_WALL_2",
                                  "HIT_WALL_3",
                                  "HIT_WALL_4",
                                  "HIT_WALL_5",
                                  "HIT_OTHERCAR_1",
                                  "HIT_OTHERCAR_2",
                                  "HIT_OTHERCAR_3",
                                  "HIT_OTHERCAR_4",
                                  "HIT_OTHERCAR_5",
                                  "HIT_CONE",
                                  "ENGINE_STARTER",
                                  "ENGINE_STARTING",
                                  "SPEED_LIMITER_TOGGLE",
                                  "LAUNCH_CONTROL_TOGGLE",
                                  "ON_FIRE",
                                  "HORN",
                                  "TRACTION_CONTROL"};

std::string SlotLines(const char* slot, const std::string& inside, const std::string& outside) {
    return std::string("VS_INSIDE_") + slot + "=" + inside + "\nVS_OUTSIDE_" + slot + "=" + outside + "\n";
}

// The shared file: what every car sounds like unless its own file says otherwise, and the mix's weights
// and distances.
std::string SharedSoundSet() {
    std::string text =
        "// The shared vehicle sound set of the demo content. Generated by tools/makesounds; do not edit.\n"
        "// Names are looked up in the vehicle sound folder; the car's own .sfx file adds its engine.\n"
        "playerEngineVolumeMinimum=0.2\nplayerEngineVolumeThrottleFraction=0.5\n"
        "playerEngineVolumeRevFraction=0.3\n"
        "non-playerEngineVolumeMinimum=0.5\nnon-playerEngineVolumeThrottleFraction=0.3\n"
        "non-playerEngineVolumeRevFraction=0.2\n"
        "EngineRange=75.0\nEngineShape=0.5\nEngineAmbient=2.5\n"
        "ShiftRange=70.0\nShiftShape=0.5\nShiftAmbient=2.5\n"
        "OtherRange=20.0\nOtherShape=0.5\nOtherAmbient=2.5\n";
    const struct {
        const char* slot;
        const char* file;
    } shared[] = {
        {"WIND_NOISE", "wind.wav"},
        {"ROADNOISE_DRY", "road_dry.wav"},
        {"ROADNOISE_WET", "road_wet.wav"},
        {"ROADNOISE_GRASS", "road_offroad.wav"},
        {"ROADNOISE_DIRT", "road_offroad.wav"},
        {"ROADNOISE_GRAVEL", "road_gravel.wav"},
        {"ROADNOISE_RUMBLESTRIP", "rumble.wav"},
        {"SKID_DRY", "skid_dry.wav"},
        {"SKID_WET", "skid_wet.wav"},
        {"SKID_GRASS", "skid_offroad.wav"},
        {"SKID_DIRT", "skid_offroad.wav"},
        {"SKID_GRAVEL", "skid_offroad.wav"},
        {"SCRAPING", "scraping.wav"},
        {"HIT_WALL_1", "hit_heavy.wav"},
        {"HIT_WALL_2", "hit_heavy.wav"},
        {"HIT_WALL_3", "hit_light.wav"},
        {"HIT_WALL_4", "hit_light.wav"},
        {"HIT_WALL_5", "hit_light.wav"},
        {"HIT_OTHERCAR_1", "hit_car.wav"},
        {"HIT_OTHERCAR_2", "hit_car.wav"},
        {"HIT_OTHERCAR_3", "hit_car.wav"},
        {"HIT_OTHERCAR_4", "hit_light.wav"},
        {"HIT_OTHERCAR_5", "hit_light.wav"},
        {"HIT_CONE", "hit_cone.wav"},
        {"ENGINE_STARTER", "starter.wav"},
        {"SPEED_LIMITER_TOGGLE", "toggle.wav"},
        {"LAUNCH_CONTROL_TOGGLE", "toggle.wav"},
        {"ON_FIRE", "fire.wav"},
        {"HORN", "horn.wav"},
        {"TRACTION_CONTROL", "traction.wav"},
    };
    for (const auto& s : shared) {
        const std::string name = std::string("Common\\") + s.file;
        text += SlotLines(s.slot, name, name);
    }
    return text;
}

// The demo car's own file: its engine in five bands, inside and out, its gearbox, exhaust and starter.
std::string CarSoundSet() {
    std::string text = "// The demo car's sounds. Generated by tools/makesounds; do not edit.\n";
    for (int b = 0; b < kDemoEngineBandCount; ++b) {
        char inside[64];
        char outside[64];
        std::snprintf(inside, sizeof inside, "Demo\\engine_in_%d.wav", b + 1);
        std::snprintf(outside, sizeof outside, "Demo\\engine_out_%d.wav", b + 1);
        text += SlotLines(kSlotNames[b], inside, outside);
    }
    for (int v = 0; v < 3; ++v) {
        char name[64];
        std::snprintf(name, sizeof name, "Demo\\shift_up_%d.wav", v + 1);
        text += SlotLines(kSlotNames[12 + v], name, name);
        std::snprintf(name, sizeof name, "Demo\\shift_down_%d.wav", v + 1);
        text += SlotLines(kSlotNames[15 + v], name, name);
        std::snprintf(name, sizeof name, "Demo\\backfire_%d.wav", v + 1);
        text += SlotLines(kSlotNames[18 + v], name, name);
    }
    text += SlotLines("ENGINE_STARTING", "Demo\\starting.wav", "Demo\\starting.wav");
    text += "// Engine speeds of each sample (rpm): where it is heard and the speed it was recorded at.\n";
    for (int b = 0; b < kDemoEngineBandCount; ++b) {
        const DemoEngineBand& band = kDemoEngineBands[b];
        char block[160];
        std::snprintf(block, sizeof block,
                      "EngineRPMSound=%d\n{\n  MinimumRPM=%d\n  MaximumRPM=%d\n  NaturalRPM=%d\n}\n", b,
                      band.minimum, band.maximum, band.natural);
        text += block;
    }
    return text;
}

// --- programs -------------------------------------------------------------------------------------------

bool RunProgram(const std::vector<std::string>& words, std::string* error) {
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& w : copies) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *error = "cannot run " + words[0] + " (is it installed?)";
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = words[0] + " failed";
        return false;
    }
    return true;
}

bool ReadFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Writes beside the file and then replaces it, so that a failed write leaves the old file whole.
bool ReplaceFile(const fs::path& path, const std::string& bytes) {
    fs::path temporary = path;
    temporary += ".new";
    std::error_code code;
    if (!WriteFile(temporary, bytes)) {
        fs::remove(temporary, code);
        return false;
    }
    fs::rename(temporary, path, code);
    return !code;
}

// A scratch folder for the programs' files, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "makesounds.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool Ok() const { return !path_.empty(); }
    fs::path File(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Spoken text: espeak-ng's voice (its 22050 Hz output) as a signal.
bool Speak(const ScratchFolder& scratch, const char* voice, int wordsPerMinute, int pitch, const char* text,
           Signal& out, std::string* error) {
    const fs::path file = scratch.File("speech.wav");
    if (!RunProgram({"espeak-ng", "-v", voice, "-s", std::to_string(wordsPerMinute), "-p",
                     std::to_string(pitch), "-w", file.string(), text},
                    error)) {
        return false;
    }
    std::string bytes;
    int32_t rate = 0;
    if (!ReadFile(file, bytes) || !ReadWave16(bytes, out, rate) || rate != 22050) {
        *error = "espeak-ng wrote no 22050 Hz speech";
        return false;
    }
    return true;
}

// MPEG Layer III of a WAVE file's bytes by lame at a bit rate (kbit/s).
bool EncodeMp3(const ScratchFolder& scratch, const std::string& wave, int kbits, bool mono, std::string& out,
               std::string* error) {
    const fs::path in = scratch.File("encode.wav");
    const fs::path mp3 = scratch.File("encode.mp3");
    if (!WriteFile(in, wave)) {
        *error = "cannot write " + in.string();
        return false;
    }
    if (!RunProgram({"lame", "--quiet", "-m", mono ? "m" : "j", "-b", std::to_string(kbits), in.string(),
                     mp3.string()},
                    error)) {
        return false;
    }
    if (!ReadFile(mp3, out)) {
        *error = "lame wrote nothing";
        return false;
    }
    return true;
}

// Speech for the notices: halved to 11025 Hz.
bool Notice(const ScratchFolder& scratch, const char* text, std::string& out, std::string* error) {
    Signal speech;
    if (!Speak(scratch, "en", 150, 50, text, speech, error)) {
        return false;
    }
    Signal s = HalveRate(speech);
    TrimSilence(s, kLowRate, 0.02, 0.05);
    FadeEnds(s, kLowRate, 0.005);
    Normalize(s, 0.9);
    out = WaveBytes(s, kLowRate);
    return true;
}

// The announcer over the public address: a telephone band, a little overdriven, with the stands' echo; at
// 8000 Hz, looped with a pause after the words.
bool Announcer(const ScratchFolder& scratch, std::string& out, std::string* error) {
    Signal speech;
    if (!Speak(scratch, "en-us", 140, 35, "Welcome to the demo circuit. The session is under way.", speech,
               error)) {
        return false;
    }
    const double rate = 8000.0;
    Signal s = Resample(speech, 22050.0, rate);
    TrimSilence(s, rate, 0.02, 0.05);
    Biquad::HighPass(rate, 300.0, 0.7).Run(s, false);
    Biquad::LowPass(rate, 3400.0, 0.7).Run(s, false);
    Normalize(s, 1.0);
    Saturate(s, 2.0);
    s.resize(s.size() + Frames(1.5, rate), 0.0);
    Echo(s, rate, 0.13, 0.35, 3);
    FadeEnds(s, rate, 0.01);
    Normalize(s, 0.9);
    out = WaveBytes(s, static_cast<int32_t>(rate));
    return true;
}

// The pit radio: the engineer's calls through a radio's band, static and squelch, as MP3.
bool PitRadio(const ScratchFolder& scratch, std::string& out, std::string* error) {
    const char* const calls[] = {"Radio check.", "Box, box. Box this lap.", "Fuel is good.",
                                 "Tyres look fine. Push now."};
    const double rate = kLowRate;
    Signal s(Frames(0.5, rate), 0.0);
    uint64_t seed = 0xC100;
    for (const char* call : calls) {
        Signal speech;
        if (!Speak(scratch, "en", 165, 50, call, speech, error)) {
            return false;
        }
        Signal voice = HalveRate(speech);
        TrimSilence(voice, rate, 0.02, 0.05);
        Biquad::HighPass(rate, 400.0, 0.7).Run(voice, false);
        Biquad::LowPass(rate, 2800.0, 0.7).Run(voice, false);
        Normalize(voice, 1.0);
        Saturate(voice, 3.0);
        SynthRandom random(seed++);
        const size_t open = Frames(0.15, rate);
        Signal transmission(open + voice.size() + open, 0.0);
        MixInto(transmission, voice, open, 0.8);
        for (double& v : transmission) {
            v += 0.04 * random.Signed();
        }
        MixInto(transmission, Burst(seed++, rate, 0.04, 0.01, Biquad::HighPass(rate, 2000.0, 0.7)), 0, 0.4);
        MixInto(transmission, Burst(seed++, rate, 0.06, 0.02, Biquad::HighPass(rate, 2000.0, 0.7)),
                transmission.size() - Frames(0.06, rate), 0.5);
        s.insert(s.end(), transmission.begin(), transmission.end());
        s.resize(s.size() + Frames(1.2, rate), 0.0);
    }
    Normalize(s, 0.9);
    return EncodeMp3(scratch, WaveBytes(s, static_cast<int32_t>(rate)), 24, true, out, error);
}

// --- music ----------------------------------------------------------------------------------------------

double NoteHertz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// The menu music: eight bars at 120 beats a minute in A minor (Am F C G, Am F G E) with drums, bass, a pad
// and an arpeggio, in stereo at 22050 Hz, then MP3.
Signal MusicVoice(double rate, size_t frames, double hertz, double seconds, double brightness) {
    Signal s(std::min(frames, Frames(seconds, rate)), 0.0);
    for (int k = 1; k * hertz < 6000.0; ++k) {
        const double step = kTwoPi * k * hertz / rate;
        const double gain = std::pow(static_cast<double>(k), -1.0 - (1.0 - brightness));
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] += gain * std::sin(step * static_cast<double>(i));
        }
    }
    return s;
}

bool Music(const ScratchFolder& scratch, std::string& out, std::string* error) {
    const double rate = kCarRate;
    const double beat = 0.5;
    const int bars = 8;
    const size_t frames = Frames(bars * 4 * beat + 1.5, rate);
    Signal left(frames, 0.0);
    Signal right(frames, 0.0);
    // Chord roots (MIDI) and whether the third is major.
    const int roots[bars] = {57, 53, 48, 55, 57, 53, 55, 52};
    const bool major[bars] = {false, true, true, true, false, true, true, true};
    SynthRandom random(0xD100);
    auto add = [&](const Signal& s, size_t at, double gain, double pan) {
        MixInto(left, s, at, gain * (1.0 - pan));
        MixInto(right, s, at, gain * pan);
    };
    for (int bar = 0; bar < bars; ++bar) {
        const int root = roots[bar];
        const int chord[3] = {root, root + (major[bar] ? 4 : 3), root + 7};
        const size_t barStart = Frames(bar * 4 * beat, rate);
        // Pad: the chord held through the bar.
        for (const int note : chord) {
            Signal pad = MusicVoice(rate, frames, NoteHertz(note), 4 * beat, 0.2);
            Multiply(pad, AttackDecay(rate, pad.size(), 0.3, 1.5));
            FadeEnds(pad, rate, 0.05);
            add(pad, barStart, 0.08, 0.5);
        }
        for (int b = 0; b < 4; ++b) {
            const size_t at = barStart + Frames(b * beat, rate);
            // Bass on every beat, up an octave on the off-beats.
            Signal bass = MusicVoice(rate, frames, NoteHertz(root - 24 + (b % 2 == 1 ? 12 : 0)), beat, 0.4);
            Multiply(bass, AttackDecay(rate, bass.size(), 0.005, 0.25));
            FadeEnds(bass, rate, 0.005);
            add(bass, at, 0.35, 0.5);
            // Kick on 1 and 3, snare on 2 and 4.
            if (b % 2 == 0) {
                Signal kick(Frames(0.25, rate), 0.0);
                double phase = 0.0;
                for (size_t i = 0; i < kick.size(); ++i) {
                    const double t = static_cast<double>(i) / rate;
                    phase += kTwoPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
                    kick[i] = std::sin(phase) * std::exp(-t / 0.12);
                }
                add(kick, at, 0.6, 0.5);
            } else {
                add(Burst(random.Next(), rate, 0.2, 0.06, Biquad::BandPass(rate, 1800.0, 0.8)), at, 0.35,
                    0.45);
            }
            // Hats on the eighths.
            for (int e = 0; e < 2; ++e) {
                add(Burst(random.Next(), rate, 0.06, 0.015, Biquad::HighPass(rate, 7000.0, 0.7)),
                    at + Frames(e * beat / 2, rate), 0.12, 0.7);
            }
            // Arpeggio in sixteenths over two octaves.
            for (int q = 0; q < 4; ++q) {
                const int note = chord[(b * 4 + q) % 3] + 12 * (1 + (q / 2));
                Signal arp = MusicVoice(rate, frames, NoteHertz(note), beat / 4, 0.7);
                Multiply(arp, AttackDecay(rate, arp.size(), 0.003, 0.06));
                FadeEnds(arp, rate, 0.003);
                add(arp, at + Frames(q * beat / 4, rate), 0.12, 0.3);
            }
        }
    }
    const double peak = std::max(Peak(left), Peak(right));
    Scale(left, 0.9 / peak);
    Scale(right, 0.9 / peak);
    FadeEnds(left, rate, 0.02);
    FadeEnds(right, rate, 0.02);
    return EncodeMp3(scratch,
                     WaveBytes(std::vector<const Signal*>{&left, &right}, static_cast<int32_t>(rate)), 48,
                     false, out, error);
}

} // namespace

std::vector<DemoSound> BuildSynthesisedSounds() {
    std::vector<DemoSound> out;
    auto add = [&out](const std::string& path, const Signal& s, double rate) {
        out.push_back({path, WaveBytes(s, static_cast<int32_t>(rate))});
    };
    const std::string car = "Audio/Vehicle/Demo/";
    for (int b = 0; b < kDemoEngineBandCount; ++b) {
        add(car + "engine_in_" + std::to_string(b + 1) + ".wav", DemoEngineSample(b, true), kDemoEngineRate);
        add(car + "engine_out_" + std::to_string(b + 1) + ".wav", DemoEngineSample(b, false),
            kDemoEngineRate);
    }
    for (int v = 0; v < 3; ++v) {
        add(car + "shift_up_" + std::to_string(v + 1) + ".wav", Shift(v, false), kCarRate);
        add(car + "shift_down_" + std::to_string(v + 1) + ".wav", Shift(v, true), kCarRate);
        add(car + "backfire_" + std::to_string(v + 1) + ".wav", Backfire(v), kCarRate);
    }
    add(car + "starting.wav", EngineStarting(), kCarRate);

    const std::string common = "Audio/Vehicle/Common/";
    add(common + "wind.wav", Wind(), kLowRate);
    add(common + "road_dry.wav", RoadDry(), kLowRate);
    add(common + "road_wet.wav", RoadWet(), kLowRate);
    add(common + "road_offroad.wav", Crunch(0x4301, 1.0, 40.0, 900.0), kLowRate);
    add(common + "road_gravel.wav", Crunch(0x4351, 1.0, 150.0, 1600.0), kLowRate);
    add(common + "rumble.wav", Rumble(), kLowRate);
    add(common + "skid_dry.wav", SquealDry(), kLowRate);
    add(common + "skid_wet.wav", SquealWet(), kLowRate);
    add(common + "skid_offroad.wav", Crunch(0x5301, 1.0, 250.0, 700.0), kLowRate);
    add(common + "scraping.wav", Scraping(), kCarRate);
    add(common + "hit_heavy.wav", Hit(0x7101, 55.0, 0.12, 0.4), kCarRate);
    add(common + "hit_light.wav", Hit(0x7111, 90.0, 0.06, 0.8), kCarRate);
    add(common + "hit_car.wav", Hit(0x7121, 70.0, 0.08, 1.0), kCarRate);
    add(common + "hit_cone.wav", HitCone(), kCarRate);
    add(common + "starter.wav", Starter(), kCarRate);
    add(common + "toggle.wav", Toggle(), kCarRate);
    add(common + "fire.wav", Fire(), kLowRate);
    add(common + "horn.wav", Horn(), kCarRate);
    add(common + "traction.wav", Traction(), kCarRate);

    const std::string ambient = "Audio/Ambient/";
    add(ambient + "fans_normal_1.wav", Crowd(), kLowRate);
    for (int v = 0; v < 3; ++v) {
        add(ambient + "air_horns_" + std::to_string(v + 1) + ".wav", AirHorn(v), kLowRate);
        add(ambient + "thunder_" + std::to_string(v + 1) + ".wav", Thunder(v), 8000.0);
    }
    add(ambient + "pithorn.wav", PitHorn(), kLowRate);
    add(ambient + "helicopter.wav", Helicopter(), kCarRate);
    add("Audio/options/chatMessageIn.wav", Chime(), kCarRate);

    out.push_back({"SeasonData/Vehicles/zorvsounds.sfx", SharedSoundSet()});
    out.push_back({"SeasonData/Vehicles/Demo/Demo.sfx", CarSoundSet()});
    return out;
}

bool BuildDemoSounds(std::vector<DemoSound>& out, std::string* error) {
    std::string ignored;
    if (error == nullptr) {
        error = &ignored;
    }
    out = BuildSynthesisedSounds();
    ScratchFolder scratch;
    if (!scratch.Ok()) {
        *error = "cannot make a scratch folder";
        return false;
    }
    const struct {
        const char* file;
        const char* text;
    } notices[] = {{"welcome.wav", "Welcome to the session."},
                   {"playerJoined.wav", "A player has joined."},
                   {"playerLeft.wav", "A player has left."},
                   {"playerKicked.wav", "A player was removed."}};
    for (const auto& n : notices) {
        std::string bytes;
        if (!Notice(scratch, n.text, bytes, error)) {
            return false;
        }
        out.push_back({std::string("Audio/options/") + n.file, bytes});
    }
    std::string bytes;
    if (!Announcer(scratch, bytes, error)) {
        return false;
    }
    out.push_back({"Audio/Ambient/announcer_1.wav", bytes});
    if (!PitRadio(scratch, bytes, error)) {
        return false;
    }
    out.push_back({"Audio/Pit/pitSounds.mp3", bytes});
    if (!Music(scratch, bytes, error)) {
        return false;
    }
    out.push_back({"Audio/Music/demo_theme.mp3", bytes});
    return true;
}

bool WriteDemoSounds(const std::vector<DemoSound>& sounds, const std::string& root, std::string* error) {
    for (const DemoSound& sound : sounds) {
        const fs::path path = fs::path(root) / sound.path;
        std::error_code code;
        fs::create_directories(path.parent_path(), code);
        if (code || !ReplaceFile(path, sound.bytes)) {
            if (error != nullptr) {
                *error = "cannot write " + path.string();
            }
            return false;
        }
    }
    return true;
}

} // namespace tools
