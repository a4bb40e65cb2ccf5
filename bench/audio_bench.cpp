// The sound system's costs: the mix of 64 playing voices at 44.1 kHz stereo with per-voice rate changes,
// rendered through the loopback device (CPU time per second of sound: under 0.05 s keeps real-time audio
// under 5 % of one core), the sample updates of 104 cars in one frame (every car playing its engine
// pair, wind, road and tyre loops from where it is, then the system's update), and a full field's sound sets
// per frame: 104 cars of the demo content strung out round a 2 km lap, each with its loaded set, its engine
// speed, throttle and pose changing every frame and its wind and road requested, voiced by the sets'
// frame step and the system's update (with and without the frame's 1/60 s of mix). Headless; run with the
// run_audio_bench target in the release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"
#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/audio/audio_device.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

constexpr int32_t kRate = 44100;

// A one-second mono 16-bit WAVE file of a tone, written once for the whole run.
std::string ToneFile() {
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "varonda_audio_bench.wav").string();
        std::vector<uint8_t> bytes(44 + 2 * kRate);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k) {
                bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
            }
        };
        std::copy_n("RIFF", 4, bytes.begin());
        put32(4, static_cast<uint32_t>(bytes.size() - 8));
        std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
        put32(16, 16);
        put32(20, 1 | 1 << 16);
        put32(24, kRate);
        put32(28, 2 * kRate);
        put32(32, 2 | 16 << 16);
        std::copy_n("data", 4, bytes.begin() + 36);
        put32(40, 2 * kRate);
        for (int32_t i = 0; i < kRate; ++i) {
            const auto v = static_cast<int16_t>(8000.0 * std::sin(6.283185307 * 220.0 * i / kRate));
            bytes[44 + 2 * static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
            bytes[45 + 2 * static_cast<size_t>(i)] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }();
    return path;
}

// The sound system on a loopback device with 64 voices, and loaded looping samples of the tone.
struct Bench {
    explicit Bench(int samples) : system(SoundSystem::Instance()) {
        system.SetLoopbackOutput(true);
        system.SetQuality(2);
        started = system.Startup() == 0;
        system.AllocateVoices(64);
        const StreamItem item(ToneFile().c_str(), -1, -1, 0);
        for (int i = 0; i < samples && started; ++i) {
            loops.emplace_back(system.CreateSample(&item, 1, 0));
            loops.back()->Load();
        }
        const float origin[3] = {};
        system.SetListener(origin, origin);
    }
    ~Bench() {
        loops.clear();
        system.Shutdown();
    }
    SoundSystem& system;
    bool started = false;
    std::vector<std::unique_ptr<SoundSample>> loops;
};

void BM_Mix64Voices(benchmark::State& state) {
    Bench bench(64);
    if (!bench.started) {
        state.SkipWithError("no loopback device");
        return;
    }
    const float still[3] = {};
    for (size_t i = 0; i < bench.loops.size(); ++i) {
        const float at[3] = {static_cast<float>(i) - 32.0f, 0.0f, 5.0f};
        bench.loops[i]->Play(0, at, still, 0.5f, 1.0f, 1);
    }
    constexpr int32_t kFrame = 1024; // frames of mix between two rate changes (23 ms)
    std::vector<float> mix(2 * kFrame);
    int frame = 0;
    for (auto _ : state) {
        // One second of sound.
        for (int32_t done = 0; done + kFrame <= kRate; done += kFrame) {
            for (size_t i = 0; i < bench.loops.size(); ++i) {
                const float rate = 0.5f + 0.01f * static_cast<float>((frame + static_cast<int>(i)) % 100);
                const float at[3] = {static_cast<float>(i) - 32.0f, 0.0f, 5.0f};
                bench.loops[i]->Play(0, at, still, 0.5f, rate, 0);
            }
            bench.system.Update();
            bench.system.Device()->Render(mix.data(), kFrame);
            ++frame;
        }
        benchmark::DoNotOptimize(mix.data());
    }
    state.counters["voices"] = bench.system.Device()->PlayingVoices();
    // CPU seconds per second of sound (x 100: percent of one core).
    state.counters["core_share"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix64Voices)->Unit(benchmark::kMillisecond);

void BM_CarSampleUpdates104(benchmark::State& state) {
    constexpr int kCars = 104;
    constexpr int kLoopsPerCar = 5; // two engine samples, wind, road noise, a tyre
    Bench bench(kCars * kLoopsPerCar);
    if (!bench.started) {
        state.SkipWithError("no loopback device");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        for (int car = 0; car < kCars; ++car) {
            // Cars spread along 2 km of track, moving at 60 m/s.
            const float along = std::fmod(static_cast<float>(car * 20 + frame), 2000.0f) - 1000.0f;
            const float at[3] = {along, 0.0f, static_cast<float>(car % 8) * 4.0f};
            const float velocity[3] = {60.0f, 0.0f, 0.0f};
            for (int k = 0; k < kLoopsPerCar; ++k) {
                SoundSample& sample = *bench.loops[static_cast<size_t>(car * kLoopsPerCar + k)];
                sample.Play(k < 2 ? 2 : 1, at, velocity, 0.8f, 1.0f + 0.1f * static_cast<float>(k), 0);
            }
        }
        bench.system.Update();
        ++frame;
    }
}
BENCHMARK(BM_CarSampleUpdates104)->Unit(benchmark::kMicrosecond);

// The sound sets of 104 demo cars in the vehicle manager's slots, loaded from the demo content (the current
// folder for the time of the benchmark) through the catalogue, on the sound system with the profile's
// voices.
struct Field {
    static constexpr int kCars = 104;
    Field() : system(SoundSystem::Instance()) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(VARONDA_DEMO_DIR);
        gConfig.SetDefaults();
        system.SetLoopbackOutput(true);
        system.SetQuality(2);
        started = system.Startup() == 0;
        if (!started) {
            return;
        }
        system.AllocateVoices(gPlayerFile.maximumEffects.value);
        gSound.system = &system;
        VehicleSoundSet::ResetShared();
        gVehicleList.Scan();
        const VehicleEntry* demo = gVehicleList.Entry(0);
        const auto begin = std::chrono::steady_clock::now();
        for (int car = 0; car < kCars; ++car) {
            VehicleSlot& slot = gDynMan.slots[car];
            std::snprintf(slot.vehicleFile, sizeof slot.vehicleFile, "%s",
                          demo != nullptr ? demo->vehicleFile.Text() : "");
            slot.flags |= VehicleSlot::kFlagInWorld;
            VehicleSoundState& set = slot.vehicle.sounds;
            set.owner = &slot;
            gSound.vehicleSets[car].Load(&slot);
            set.engineSpeedRange[0] = 3800.0f * 0.94f * 0.10471976f;
            set.engineSpeedRange[1] = 19000.0f * 1.02f * 0.10471976f;
            set.UpdateRpmScale();
        }
        loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const float origin[3] = {};
        system.SetListener(origin, origin);
    }
    ~Field() {
        for (VehicleSoundSet& samples : gSound.vehicleSets) {
            samples.ReleaseSamples();
        }
        gSound.system = nullptr;
        VehicleSoundSet::ResetShared();
        system.Shutdown();
        std::filesystem::current_path(previous);
    }
    // One frame: every car moves round the lap at its own pace with its revs rising and falling, and asks
    // for its wind and road noise, as the cars' presentation does.
    void Frame(int frame) {
        for (int car = 0; car < kCars; ++car) {
            VehicleSoundState& set = gDynMan.slots[car].vehicle.sounds;
            const float t = static_cast<float>(frame) / 60.0f;
            const float along = std::fmod(static_cast<float>(car) * 19.2f + t * 60.0f, 2000.0f);
            const float angle = along / 2000.0f * 6.2831853f;
            set.position[0] = 320.0f * std::cos(angle);
            set.position[2] = 320.0f * std::sin(angle);
            set.velocity[0] = -60.0f * std::sin(angle);
            set.velocity[2] = 60.0f * std::cos(angle);
            const float rpm = 11000.0f + 7000.0f * std::sin(t * 1.3f + static_cast<float>(car));
            set.engineSpeed = rpm * 0.10471976f;
            set.throttle = 0.5f + 0.5f * std::sin(t + static_cast<float>(car) * 0.5f);
            set.Trigger(VehicleSoundState::kSlotWind, 1, 0.6f, 1.1f);
            const float wheel[3] = {0.7f, 0.3f, 1.4f};
            set.TriggerAt(6, 1, 0.4f, 1.0f, wheel);
            gSound.vehicleSets[car].Update(set);
        }
        system.Update();
    }
    SoundSystem& system;
    std::filesystem::path previous;
    bool started = false;
    double loadSeconds = 0.0;
};

void BM_FieldSoundSetsPerFrame(benchmark::State& state) {
    Field field;
    if (!field.started) {
        state.SkipWithError("no loopback device");
        return;
    }
    const bool mix = state.range(0) != 0;
    constexpr int32_t kFrameMix = kRate / 60;
    std::vector<float> out(2 * kFrameMix);
    int frame = 0;
    for (auto _ : state) {
        field.Frame(frame++);
        if (mix) {
            field.system.Device()->Render(out.data(), kFrameMix);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = field.system.Device()->PlayingVoices();
    state.counters["load_s"] = field.loadSeconds;
}
BENCHMARK(BM_FieldSoundSetsPerFrame)->Arg(0)->Arg(1)->ArgName("mix")->Unit(benchmark::kMicrosecond);

} // namespace

// The session's and the menus' mix-ahead on a loaded machine: the sound system on a paced loopback device
// (its own mixer thread keeps the queue as for a sound card), 16 looping voices, and this thread playing the
// card, taking 256 frames every 5.8 ms of real time for four seconds, while three more threads spin and the
// game's frame updates the samples every 16 ms. "underruns" counts the card's
// takes that found the queue short (a gap heard); argument 1 is the session's mix, 0 the menus'.
void BM_MixAheadUnderLoad(benchmark::State& state) {
    Bench bench(16);
    if (!bench.started) {
        state.SkipWithError("no loopback device");
        return;
    }
    bench.system.Shutdown();
    bench.system.SetLoopbackOutput(true, true);
    bench.loops.clear();
    if (bench.system.Startup() != 0) {
        state.SkipWithError("no paced loopback device");
        return;
    }
    bench.system.AllocateVoices(64);
    const StreamItem item(ToneFile().c_str(), -1, -1, 0);
    for (int i = 0; i < 16; ++i) {
        bench.loops.emplace_back(bench.system.CreateSample(&item, 1, 0));
        bench.loops.back()->Load();
    }
    bench.system.SetMixPreference(static_cast<int>(state.range(0)));
    const float still[3] = {};
    for (size_t i = 0; i < bench.loops.size(); ++i) {
        const float at[3] = {static_cast<float>(i) - 8.0f, 0.0f, 5.0f};
        bench.loops[i]->Play(0, at, still, 0.5f, 1.0f, 1);
    }
    std::atomic<bool> spinning{true};
    std::vector<std::thread> load;
    // A few spinning threads on top of whatever else the machine runs (it is shared: not all of it).
    for (int i = 0; i < 3; ++i) {
        load.emplace_back([&spinning] {
            volatile uint64_t n = 0;
            while (spinning.load(std::memory_order_relaxed)) {
                n = n + 1;
            }
        });
    }
    constexpr int32_t kTake = platform::audio::Device::kBlockFrames;
    const auto period = std::chrono::nanoseconds(1000000000LL * kTake / kRate);
    std::vector<float> mix(2 * kTake);
    int64_t takes = 0;
    for (auto _ : state) {
        // The card starts playing once the mixer had its mix-ahead time to fill the queue, as a device does
        // after its first buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(bench.system.Device()->MixAhead() + 10));
        const int64_t before = bench.system.Device()->Underruns();
        auto next = std::chrono::steady_clock::now();
        auto frameDue = next;
        const auto end = next + std::chrono::seconds(4);
        int frame = 0;
        while (next < end) {
            std::this_thread::sleep_until(next);
            if (std::chrono::steady_clock::now() >= frameDue) {
                for (size_t i = 0; i < bench.loops.size(); ++i) {
                    const float rate = 0.5f + 0.01f * static_cast<float>((frame + static_cast<int>(i)) % 100);
                    const float at[3] = {static_cast<float>(i) - 8.0f, 0.0f, 5.0f};
                    bench.loops[i]->Play(0, at, still, 0.5f, rate, 0);
                }
                bench.system.Update();
                ++frame;
                frameDue += std::chrono::milliseconds(16);
            }
            bench.system.Device()->Render(mix.data(), kTake);
            ++takes;
            next += period;
        }
        state.counters["underruns"] = static_cast<double>(bench.system.Device()->Underruns() - before);
    }
    spinning = false;
    for (std::thread& t : load) {
        t.join();
    }
    state.counters["takes"] = static_cast<double>(takes);
    state.counters["mix_ahead_ms"] = bench.system.Device()->MixAhead();
    bench.loops.clear();
    bench.system.Shutdown();
    bench.system.SetLoopbackOutput(true, false);
}
BENCHMARK(BM_MixAheadUnderLoad)->Arg(1)->Arg(0)->ArgName("session")->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
