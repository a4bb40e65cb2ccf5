#include "sound_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>

extern char** environ;

namespace {

void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

} // namespace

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

std::string MakeWaveFile(int32_t rate, int32_t channels, const std::vector<int16_t>& samples, int bits) {
    const uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * bytesPerSample;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * bytesPerSample;
    std::string out = "RIFF";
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
            out.push_back(static_cast<char>((s >> 8) + 128));
        } else {
            PutU16(out, static_cast<uint16_t>(s));
        }
    }
    return out;
}

bool EncodeMp3(const std::string& wavePath, const std::string& mp3Path) {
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
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (firstCrossing < 0.0) {
                firstCrossing = at;
            } else {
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
