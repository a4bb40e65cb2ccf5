/*
 * Makes PCM signals, has twolame turn them into MPEG audio, and decodes such streams from memory
 * through either mpg123 or MpegStream, so that Compare can tell how far the two results lie apart.
 * The outside programs are located by FindProgram, started by Run, and exchange data with the
 * caller through files in a ScratchFolder, which goes away when the calling function returns.
 * Failures come back in the result: an error text in the Pcm, or an empty stream with the reason
 * in the caller's string. The two discarding decoders return a byte count alone, 0 when the stream
 * cannot be opened.
 */
#include "mpeg_reference.h"

#include <fcntl.h>
#include <mpg123.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "audio/mpeg/mpeg_input.h"
#include "audio/mpeg/mpeg_stream.h"

// POSIX leaves this declaration to the program. Run passes it on, so a child sees the same
// environment as the tests.
extern char** environ;

namespace mpeg_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps before narrowing, because a value out of range would wrap around: 40000 becomes 32767
// here, where a bare cast to 16 bits would give -25536.
int16_t ToSample(double value) {
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// A scratch folder of its own under TMPDIR (or /tmp), removed with its files.
class ScratchFolder {
public:
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern. When it fails, path_ stays empty, and callers must ask Ok() before they use File().
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/mpegXXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (mkdtemp(text.data()) != nullptr) {
            path_ = text.data();
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
    // path_ means that no folder was made, so there is nothing to remove.
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    // A copy would delete the same folder a second time, and while the other object still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    std::string File(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that cannot be opened leaves the stream in a failed state; the write then does nothing
// and the result is false.
bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// A missing file reads as an empty vector. Both callers turn that into an error: ParseWave refuses
// fewer than 12 bytes, and EncodeWithTwolame reports an empty stream.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with its arguments and waits for it; its standard output goes to /dev/null. True when it
// exits with 0.
bool Run(const std::vector<std::string>& words, std::string* error) {
    // The pointers refer to the strings in words, which outlive the spawn. The const_cast only
    // satisfies the parameter type; posix_spawn does not modify the arguments.
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn does not search PATH, so words[0] must already be a path, as FindProgram returns
    // it. It reports failure by returning the error number, which is why strerror gets started and
    // not errno.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        *error = words[0] + " could not be started: " + std::strerror(started);
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs. Giving up then would read the
    // output file too early and leave the child unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = words[0] + ": waitpid failed";
            return false;
        }
    }
    // A child killed by a signal has no exit code and counts as failed too. The message shows the
    // raw wait status, so an exit code of 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = words[0] + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// The caller must make sure that four bytes exist from at onwards. Bytes 44 AC 00 00 (hex) give
// 0xAC44, which is 44100. Each byte is widened to unsigned first, so that shifting the top one by
// 24 cannot run into a sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The 16-bit samples and rate of a RIFF WAVE file; empty when it is not one.
Pcm ParseWave(const std::vector<uint8_t>& bytes) {
    Pcm pcm;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        pcm.error = "not a WAVE file";
        return pcm;
    }
    size_t at = 12;
    // Walks the chunks, each a four-byte name and a four-byte size ahead of its body. Unknown
    // chunks are stepped over, and a tail too short for a chunk header ends the walk.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(bytes, at + 4);
        const size_t body = at + 8;
        // A chunk may claim more bytes than the file holds. Cutting the claim to what is there
        // keeps the reads below inside the buffer.
        const size_t available = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16) {
            pcm.channels = bytes[body + 2] | bytes[body + 3] << 8;
            pcm.rate = static_cast<int>(Le32(bytes, body + 4));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // Two bytes make a sample; an odd last byte is left out.
            pcm.samples.resize(available / 2);
            for (size_t i = 0; i < pcm.samples.size(); ++i) {
                pcm.samples[i] = static_cast<int16_t>(bytes[body + 2 * i] | bytes[body + 2 * i + 1] << 8);
            }
            break;
        }
        // Chunk bodies are padded to an even length, and the padding is not part of size: a body
        // of 5 bytes at 20 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    // The walk stops at the data chunk, so a format chunk that came after it would leave rate at 0
    // and the file would be refused here. The samples may be filled even so, which is why callers
    // go by error.
    if (pcm.samples.empty() || pcm.rate <= 0 || pcm.channels != 1) {
        pcm.error = "no mono 16-bit data in the WAVE file";
    }
    return pcm;
}

// Linear interpolation of mono samples from one rate to another.
std::vector<double> Resample(const std::vector<int16_t>& in, int from, int to) {
    // from must not be 0; ParseWave has already refused such a rate. An empty input gives a count
    // of 0, so the loop never reaches in.size() - 1, which would wrap.
    const size_t count = in.size() * static_cast<size_t>(to) / static_cast<size_t>(from);
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double position = static_cast<double>(i) * from / to;
        const auto k = static_cast<size_t>(position);
        const double f = position - static_cast<double>(k);
        // Going from 22050 to 44100, output 3 lies at position 1.5, halfway between inputs 1 and
        // 2. Past the last input both indexes are held at the end, so the final sample repeats.
        const double a = in[std::min(k, in.size() - 1)];
        const double b = in[std::min(k + 1, in.size() - 1)];
        out[i] = a + (b - a) * f;
    }
    return out;
}

// The reader state handed to mpg123. It borrows the bytes, which must outlive the handle's use of
// them, and position never exceeds their size: ReadMemory subtracts the two without a check.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

// At the end of the bytes n is 0, which mpg123 takes as the end of the file.
mpg123_ssize_t ReadMemory(void* handle, void* buffer, size_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    const size_t n = std::min(count, file->bytes->size() - file->position);
    std::memcpy(buffer, file->bytes->data() + file->position, n);
    file->position += n;
    return static_cast<mpg123_ssize_t>(n);
}

// A target equal to the size is allowed and means the end. One outside the bytes returns -1 and
// leaves position where it was, which keeps the rule that ReadMemory relies on.
off_t SeekMemory(void* handle, off_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const off_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off_t>(file->position)
                                            : static_cast<off_t>(file->bytes->size());
    const off_t target = base + offset;
    if (target < 0 || target > static_cast<off_t>(file->bytes->size())) {
        return -1;
    }
    file->position = static_cast<size_t>(target);
    return target;
}

} // namespace

Pcm MakeTones(int rate, int channels, double seconds) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    const auto frames = static_cast<size_t>(seconds * rate);
    pcm.samples.resize(frames * static_cast<size_t>(channels));
    // Half the rate is the highest frequency the samples can carry. It caps the third tone below:
    // at 8000 Hz the second channel's 554.37 * 7.3 = 4047 Hz would fold back, so 3600 Hz is used.
    const double nyquist = rate / 2.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int ch = 0; ch < channels; ++ch) {
            const double base = ch == 0 ? 440.0 : 554.37;
            // A sweep from 100 Hz to 0.45 of the sample rate over the signal's length.
            const double sweepEnd = 0.45 * nyquist * 2.0;
            // The phase is the integral of a frequency that rises linearly, hence the division by
            // 2. Multiplying the momentary frequency by t instead would make the sweep rise twice
            // as fast: at 44100 Hz it would end at 39590 Hz, not 19845.
            const double sweepPhase = 2.0 * kPi * (100.0 * t + (sweepEnd - 100.0) * t * t / (2.0 * seconds));
            // The four amplitudes add up to 0.32, so the sum stays within about 10486 of 32767 and
            // ToSample never has to clip.
            const double value = 0.12 * std::sin(2.0 * kPi * base * t) +
                                 0.08 * std::sin(2.0 * kPi * base * 2.5 * t) +
                                 0.05 * std::sin(2.0 * kPi * std::min(base * 7.3, nyquist * 0.9) * t) +
                                 0.07 * std::sin(sweepPhase);
            pcm.samples[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                ToSample(value * 32768.0);
        }
    }
    return pcm;
}

Pcm MakeNoise(int rate, int channels, double seconds, uint32_t seed) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.resize(static_cast<size_t>(seconds * rate) * static_cast<size_t>(channels));
    uint32_t state = seed;
    for (int16_t& sample : pcm.samples) {
        // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32, so a seed
        // gives the same samples on any machine. Interleaved channels take successive numbers and
        // therefore differ.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones of such a generator, and maps the other 24
        // to -1 up to but not including 1: a state of 0x80000000 gives 0.5, which becomes 0.
        const double uniform = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        sample = ToSample(uniform * 0.35 * 32768.0);
    }
    return pcm;
}

Pcm MakeSpeech(int rate, int channels, const char* text) {
    Pcm pcm;
    const std::string espeak = FindProgram("espeak-ng");
    if (espeak.empty()) {
        pcm.error = "espeak-ng is not installed (scripts/setup installs it)";
        return pcm;
    }
    ScratchFolder folder;
    if (!folder.Ok()) {
        pcm.error = "no scratch folder";
        return pcm;
    }
    const std::string wave = folder.File("speech.wav");
    // The text travels as a single argument with no shell between, so spaces and quotes in it need
    // no escaping.
    if (!Run({espeak, "-w", wave, text}, &pcm.error)) {
        return pcm;
    }
    const Pcm spoken = ParseWave(ReadBytes(wave));
    if (!spoken.error.empty()) {
        pcm.error = spoken.error;
        return pcm;
    }
    const std::vector<double> mono = Resample(spoken.samples, spoken.rate, rate);
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.resize(mono.size() * static_cast<size_t>(channels));
    // One 200th of a second in samples: 220 at 44100 Hz.
    const size_t delay = static_cast<size_t>(rate) / 200;
    for (size_t i = 0; i < mono.size(); ++i) {
        pcm.samples[i * static_cast<size_t>(channels)] = ToSample(mono[i]);
        if (channels == 2) {
            // The test on i also keeps the unsigned i - delay from wrapping. The second channel
            // starts with silence and loses its last delay samples, so both channels keep the same
            // length.
            pcm.samples[i * 2 + 1] = ToSample(i >= delay ? 0.7 * mono[i - delay] : 0.0);
        }
    }
    return pcm;
}

// Writes the samples to a headerless file, runs the encoder on it and reads back the result. error
// must point to a string; it is set on failure and otherwise left alone.
std::vector<uint8_t> EncodeWithTwolame(const Pcm& pcm, char mode, int bitrate, bool crc, std::string* error) {
    const std::string twolame = FindProgram("twolame");
    if (twolame.empty()) {
        *error = "twolame is not installed (scripts/setup installs it)";
        return {};
    }
    ScratchFolder folder;
    if (!folder.Ok()) {
        *error = "no scratch folder";
        return {};
    }
    const std::string in = folder.File("in.raw");
    const std::string out = folder.File("out.mp2");
    if (!WriteBytes(in, pcm.samples.data(), pcm.samples.size() * sizeof(int16_t))) {
        *error = "cannot write " + in;
        return {};
    }
    // Raw input carries no format of its own, so the rate and the channel count have to be given,
    // and they must match how pcm.samples is interleaved.
    std::vector<std::string> words = {twolame,
                                      "--quiet",
                                      "-r",
                                      "-s",
                                      std::to_string(pcm.rate),
                                      "-N",
                                      std::to_string(pcm.channels),
                                      "-m",
                                      std::string(1, mode),
                                      "-b",
                                      std::to_string(bitrate)};
    if (crc) {
        words.push_back("-p");
    }
    words.push_back(in);
    words.push_back(out);
    if (!Run(words, error)) {
        return {};
    }
    // An exit code of 0 does not prove that there is output, so an empty file is reported as a
    // failure as well. The folder is still alive here and is removed on return.
    std::vector<uint8_t> stream = ReadBytes(out);
    if (stream.empty()) {
        *error = "twolame wrote nothing";
    }
    return stream;
}

Pcm ReferenceDecode(const std::vector<uint8_t>& stream) {
    Pcm pcm;
    int status = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &status);
    if (handle == nullptr) {
        pcm.error = std::string("mpg123_new: ") + mpg123_plain_strerror(status);
        return pcm;
    }
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate, both channel counts, signed 16-bit only: the stream's own format comes out unchanged.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // With all formats cleared, just the ones added here are possible. Any rate is accepted at 16
    // bits, so mpg123 has no reason to convert to another rate.
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    MemoryFile file{&stream, 0};
    // The callbacks must be in place before the handle is opened. No cleanup callback is given,
    // because file lives on this stack and its bytes belong to the caller.
    mpg123_replace_reader_handle(handle, ReadMemory, SeekMemory, nullptr);
    if (mpg123_open_handle(handle, &file) != MPG123_OK) {
        pcm.error = std::string("mpg123_open_handle: ") + mpg123_strerror(handle);
        mpg123_delete(handle);
        return pcm;
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        status = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        const auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
        // Appended before the status is looked at, so samples that arrive together with the end or
        // an error are kept. done counts bytes: 4608 of them are 2304 samples.
        pcm.samples.insert(pcm.samples.end(), samples, samples + done / 2);
        // Not an error: mpg123 announces the format this way before the first samples. If the
        // format changes later, rate and channels hold the last one.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            pcm.rate = static_cast<int>(rate);
            pcm.channels = channels;
            continue;
        }
        if (status == MPG123_DONE) {
            break;
        }
        if (status != MPG123_OK) {
            pcm.error = std::string("mpg123_read: ") + mpg123_strerror(handle);
            break;
        }
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return pcm;
}

Pcm Decode(const std::vector<uint8_t>& stream) {
    Pcm pcm;
    MpegMemoryInput input(stream.data(), stream.size());
    MpegStream decoder;
    decoder.SetReportHooks(MpegReportHooks{});
    if (!decoder.Open(input, 0, static_cast<uint32_t>(stream.size()))) {
        pcm.error = "MpegStream::Open failed";
        return pcm;
    }
    pcm.rate = decoder.SampleRate();
    pcm.channels = decoder.Channels();
    const size_t frameSamples =
        static_cast<size_t>(decoder.Layer() == 1 ? 384 : 1152) * static_cast<size_t>(pcm.channels);
    for (;;) {
        const size_t at = pcm.samples.size();
        // Makes room first, so that Read can write straight into the vector. A read that brings
        // nothing or fails gives its room back and ends the loop.
        pcm.samples.resize(at + frameSamples);
        const int bytes = decoder.Read(pcm.samples.data() + at, static_cast<int>(frameSamples * 2));
        if (bytes <= 0) {
            pcm.samples.resize(at);
            break;
        }
    }
    return pcm;
}

size_t DecodeAndDiscard(const std::vector<uint8_t>& stream) {
    MpegMemoryInput input(stream.data(), stream.size());
    MpegStream decoder;
    decoder.SetReportHooks(MpegReportHooks{});
    if (!decoder.Open(input, 0, static_cast<uint32_t>(stream.size()))) {
        return 0;
    }
    // The frame sizes of Decode in bytes: 384 * 2 = 768 and 1152 * 2 = 2304 per channel. Two
    // channels of the larger fill pcm's 4608 bytes exactly.
    const int frameBytes = (decoder.Layer() == 1 ? 768 : 2304) * decoder.Channels();
    uint8_t pcm[4608];
    size_t total = 0;
    for (int bytes = 0; (bytes = decoder.Read(pcm, frameBytes)) > 0;) {
        total += static_cast<size_t>(bytes);
    }
    return total;
}

// Sets no output formats, unlike ReferenceDecode, and so counts the bytes of whatever format
// mpg123 picks by default.
size_t ReferenceDecodeAndDiscard(const std::vector<uint8_t>& stream) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr) {
        return 0;
    }
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    MemoryFile file{&stream, 0};
    mpg123_replace_reader_handle(handle, ReadMemory, SeekMemory, nullptr);
    size_t total = 0;
    if (mpg123_open_handle(handle, &file) == MPG123_OK) {
        unsigned char pcm[4608];
        for (;;) {
            size_t done = 0;
            const int status = mpg123_read(handle, pcm, sizeof pcm, &done);
            total += done;
            // A format announcement comes before the samples and must not end the loop. The end of
            // the stream and an error both do, and the bytes counted up to then are returned.
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
                break;
            }
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return total;
}

// Samples beyond the shorter stream are ignored, so a caller that cares about length must check
// compared. For {0, 3} and {4, 3, 9} it is 2, with max 4 and rms sqrt(16 / 2), about 2.83. With
// nothing to compare, max and rms are 0, just as for equal streams.
PcmDifference Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    PcmDifference difference;
    difference.compared = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < difference.compared; ++i) {
        const int d = std::abs(a[i] - b[i]);
        difference.max = std::max(difference.max, d);
        // The difference can reach 65535, whose square does not fit an int, so the product is
        // taken in double.
        sum += static_cast<double>(d) * d;
    }
    difference.rms =
        difference.compared > 0 ? std::sqrt(sum / static_cast<double>(difference.compared)) : 0.0;
    return difference;
}

// The first match along PATH wins, as in a shell. An empty entry stands for the current folder.
std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

} // namespace mpeg_test
