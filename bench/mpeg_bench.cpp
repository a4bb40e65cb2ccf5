// The MPEG audio decoder against libmpg123 on the same Layer II streams, which twolame encodes when the
// benchmark starts (20 s each: tones and noise, or speech). Each iteration decodes a whole stream from memory
// to 16-bit PCM, a frame per read; the rate is in PCM bytes made per second, and "x_realtime" says how many
// times faster than playback. Run with the run_mpeg_bench target in the release build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mpeg_support/mpeg_reference.h"

namespace {

struct BenchStream {
    const char* name;
    int rate;
    char mode;
    int bitrate;
    bool speech;
};

constexpr BenchStream kStreams[] = {
    {"Stereo44k192", 44100, 's', 192, false},
    {"Joint44k128", 44100, 'j', 128, false},
    {"Mono48k64Speech", 48000, 'm', 64, true},
    {"Stereo24k96", 24000, 's', 96, false},
};

constexpr double kSeconds = 20.0;

// The encoded streams, made once; the benchmark stops when twolame or espeak-ng cannot make them.
const std::vector<uint8_t>& Stream(const BenchStream& s) {
    static std::map<std::string, std::vector<uint8_t>> streams;
    std::vector<uint8_t>& stream = streams[s.name];
    if (!stream.empty()) {
        return stream;
    }
    const int channels = s.mode == 'm' ? 1 : 2;
    mpeg_test::Pcm pcm;
    if (s.speech) {
        pcm = mpeg_test::MakeSpeech(
            s.rate, channels,
            "And into the final lap now. He has held the lead since the pit stops, but the "
            "gap is coming down, half a second, four tenths, and they are side by side "
            "into the last corner. What a finish to the season this is.");
    } else {
        pcm = mpeg_test::MakeTones(s.rate, channels, kSeconds);
        const mpeg_test::Pcm noise = mpeg_test::MakeNoise(s.rate, channels, kSeconds, 99u);
        for (size_t i = 0; i < pcm.samples.size(); ++i) {
            pcm.samples[i] = static_cast<int16_t>(pcm.samples[i] / 2 + noise.samples[i] / 2);
        }
    }
    std::string error = pcm.error;
    if (error.empty()) {
        stream = mpeg_test::EncodeWithTwolame(pcm, s.mode, s.bitrate, false, &error);
    }
    if (stream.empty()) {
        std::fprintf(stderr, "mpeg_bench: cannot make %s: %s\n", s.name, error.c_str());
        std::exit(1);
    }
    return stream;
}

template <size_t (*Decode)(const std::vector<uint8_t>&)> void DecodeStream(benchmark::State& state) {
    const BenchStream& s = kStreams[state.range(0)];
    const std::vector<uint8_t>& stream = Stream(s);
    state.SetLabel(s.name);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = Decode(stream);
        benchmark::DoNotOptimize(bytes);
    }
    const int channels = s.mode == 'm' ? 1 : 2;
    const double seconds = static_cast<double>(bytes) / (2.0 * channels * s.rate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MpegStream(benchmark::State& state) {
    DecodeStream<mpeg_test::DecodeAndDiscard>(state);
}

void Libmpg123(benchmark::State& state) {
    DecodeStream<mpeg_test::ReferenceDecodeAndDiscard>(state);
}

BENCHMARK(MpegStream)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Libmpg123)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
