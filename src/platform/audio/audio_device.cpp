/*
 * Mixes voices, decoded file streams and caller-fed float queues into stereo float blocks in
 * software, and uses OpenAL only to play the finished blocks through one source. MixBlock sums the
 * sounds and QueueBlocks hands the result to OpenAL, driven by the RunMixer thread, or by Render
 * itself on a loopback device that is not paced. Changes to shared state in Output are made under
 * its mutex, which mixing also holds, so a change lands between blocks. The thread starts only
 * after OpenOutput has succeeded, and the destructor joins it before freeing what it uses.
 */
#include "platform/audio/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/mp3_decoder.h"
#include "platform/audio/wave_file.h"
#include "platform/file_descriptor.h"

namespace platform::audio {
namespace {

// One whole frame in the 32.32 positions below: the high 32 bits are the frame index, the low 32
// the fraction, so frame 3.25 is 3 x 2^32 + 2^30.
constexpr uint64_t kFracOne = uint64_t{1} << 32;
// Turns the low 32 bits of a position into the fraction used for interpolation: 2^31 becomes 0.5.
constexpr float kFracScale = 1.0f / 4294967296.0f;
// Brings 16-bit samples into the mix's float range: -32768 becomes -1.0 and 16384 becomes 0.5.
constexpr float kPcmScale = 1.0f / 32768.0f;
// Buffers the real output may have queued; more than the longest mix-ahead needs.
constexpr int32_t kMaxQueuedBlocks = 64;
// Frames a stream decodes ahead of what it plays, besides what one block needs.
constexpr int64_t kStreamAheadFrames = 4096;
// Length of a voice's reverb delay (s).
constexpr float kReverbDelay = 0.05f;
// Share of the delayed signal added on top of the voice, which itself stays at full level.
constexpr float kReverbWet = 0.35f;

// The loopback and thread-context entry points are extensions, reached through alcGetProcAddress.
struct AlcExtensions {
    LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    PFNALCSETTHREADCONTEXTPROC setThreadContext = nullptr;
};

// Looks the entry points up once, on the first call; a function-local static is initialised
// thread-safely, so several threads may ask at the same time. A pointer stays null when its
// extension is absent: OpenOutput then refuses a loopback device, which lets Render call its
// pointer untested, and Bind falls back to the process-wide context.
const AlcExtensions& Extensions() {
    static const AlcExtensions extensions = [] {
        AlcExtensions e;
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE) {
            e.loopbackOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            e.render =
                reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        }
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") == ALC_TRUE) {
            e.setThreadContext = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(
                alcGetProcAddress(nullptr, "alcSetThreadContext"));
        }
        return e;
    }();
    return extensions;
}

// Plain files, for a device without the game's callbacks.
bool PlainOpen(const char* name, int32_t* handle) {
    const int32_t fd = platform::OpenReadDescriptor(name);
    if (fd < 0) {
        return false;
    }
    *handle = fd;
    return true;
}

void PlainClose(int32_t handle) {
    platform::CloseDescriptor(handle);
}

int32_t PlainSeek(int32_t handle, int32_t offset, int32_t whence) {
    const int64_t at = platform::SeekDescriptor(handle, offset, whence);
    // The callback interface carries positions in 32 bits, so one beyond INT32_MAX is reported as
    // a failure rather than wrapped to a negative number.
    return at < 0 || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
}

uint32_t PlainRead(int32_t handle, void* buffer, uint32_t count) {
    return static_cast<uint32_t>(platform::ReadDescriptor(handle, buffer, count));
}

const FileCallbacks kPlainFiles{PlainOpen, PlainClose, PlainSeek, PlainRead};

// A file opened through the callbacks, read by a decoder. Closes it when destroyed.
class CallbackFile final : public ByteSource {
public:
    CallbackFile(const FileCallbacks& callbacks, int32_t handle) : callbacks_(callbacks), handle_(handle) {}
    ~CallbackFile() override { callbacks_.close(handle_); }
    CallbackFile(const CallbackFile&) = delete;
    CallbackFile& operator=(const CallbackFile&) = delete;

    size_t Read(void* out, size_t count) override {
        // The callbacks count in 32 bits; a larger request is cut here and simply comes back
        // short.
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(count, INT32_MAX));
        const uint32_t got = callbacks_.read(handle_, out, want);
        return std::min(got, want);
    }
    int64_t Seek(int64_t offset, int whence) override {
        // An offset the 32-bit callback cannot express fails before the file is touched.
        if (offset < INT32_MIN || offset > INT32_MAX) {
            return -1;
        }
        return callbacks_.seek(handle_, static_cast<int32_t>(offset), whence);
    }

private:
    // A copy, so that a file is read and closed by the same functions that opened it, even if
    // SetFileCallbacks installs others meanwhile.
    FileCallbacks callbacks_;
    int32_t handle_;
};

// What a stream decodes: interleaved 16-bit frames.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Returns the number of frames written, at most maxFrames. RefillStream takes 0 as the end of
    // the source and does not ask again.
    virtual int32_t Read(int16_t* out, int32_t maxFrames) = 0;
    int32_t rate = 0;
    int32_t channels = 0;
};

// Reads on from wherever the file stands when handed over, without seeking, so the header must
// have been read just before.
class WaveStreamSource final : public StreamSource {
public:
    WaveStreamSource(std::unique_ptr<CallbackFile> file, const WaveFormat& format)
        : file_(std::move(file)), format_(format), remaining_(format.dataLength) {
        rate = format.rate;
        channels = format.channels;
    }
    int32_t Read(int16_t* out, int32_t maxFrames) override {
        const uint32_t align = static_cast<uint32_t>(format_.blockAlign);
        // Only whole frames are read: with 10 bytes remaining and a blockAlign of 4 this gives 2
        // frames, and the last 2 bytes are left alone.
        const uint32_t frames = std::min(static_cast<uint32_t>(maxFrames), remaining_ / align);
        const size_t bytes = static_cast<size_t>(frames) * align;
        scratch_.resize(bytes);
        const size_t got = file_->Read(scratch_.data(), bytes);
        const uint32_t whole = static_cast<uint32_t>(got / align);
        const size_t count = static_cast<size_t>(whole) * static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i) {
            // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512. Otherwise two bytes form a little-endian sample: 0x34, 0x12 gives
            // 0x1234.
            out[i] = format_.bits == 8 ? static_cast<int16_t>((scratch_[i] - 128) * 256)
                                       : static_cast<int16_t>(scratch_[2 * i] | scratch_[2 * i + 1] << 8);
        }
        // A short read means the file is shorter than its header claims; zeroing the count makes
        // the next call return 0, which ends the stream.
        remaining_ = whole < frames ? 0 : remaining_ - whole * align;
        return static_cast<int32_t>(whole);
    }

private:
    std::unique_ptr<CallbackFile> file_;
    WaveFormat format_;
    uint32_t remaining_;
    std::vector<uint8_t> scratch_;
};

class MpegStreamSource final : public StreamSource {
public:
    static std::unique_ptr<MpegStreamSource> Open(std::unique_ptr<CallbackFile> file) {
        std::unique_ptr<MpegStreamSource> source(new MpegStreamSource());
        source->file_ = std::move(file);
        // The decoder gets a reference to the file, so the source must own the file first and keep
        // it for as long as the decoder lives.
        source->decoder_ = Mp3Decoder::Open(*source->file_);
        if (!source->decoder_) {
            // Dropping the half-built source also closes the file it has taken over.
            return nullptr;
        }
        source->rate = source->decoder_->Rate();
        source->channels = source->decoder_->Channels();
        return source;
    }
    int32_t Read(int16_t* out, int32_t maxFrames) override { return decoder_->Read(out, maxFrames); }

private:
    MpegStreamSource() = default;
    // Declared first so that the decoder, which reads the file, goes before it.
    std::unique_ptr<CallbackFile> file_;
    std::unique_ptr<Mp3Decoder> decoder_;
};

// NaN and both infinities become 0, so a bad level silences the sound instead of spoiling the sum
// it is mixed into.
float Clamp01(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

void NameThisThread(const char* name) {
    // Linux allows 15 characters for a thread name and refuses longer ones.
    pthread_setname_np(pthread_self(), name);
}

} // namespace

// State of one playing sound, changed by the caller's methods and advanced by MixVoice, all under
// the device's mutex. A loopCount of 0 loops without end; otherwise loopsLeft starts from it and
// falls by one with each pass over the end of the sound.
class Voice {
public:
    std::shared_ptr<const PcmSound> sound;
    int32_t loopCount = 1;
    int32_t loopsLeft = 1;
    float left = 1.0f;
    float right = 1.0f;
    int32_t rate = -1;     // -1: the sound's own
    uint64_t position = 0; // frames of the sound, 32.32 fixed point
    VoiceStatus status = VoiceStatus::kDone;
    VoiceFilter filter = VoiceFilter::kNone;
    float filterValue = 0.0f;
    // The running low-pass value of each channel, carried from block to block so that the filter
    // does not click at block borders.
    float filterState[2] = {};
    // The reverb's delay line (frames x 2), made when the filter is chosen.
    std::vector<float> echo;
    // The frame of the delay line that is read and then overwritten next.
    size_t echoAt = 0;
    float echoFeedback = 0.0f;
};

// A file being decoded a little ahead of its play position. RefillStream appends to buffer and
// drops what has been played, MixStream moves position through it.
class Stream {
public:
    uint32_t id = 0;
    std::unique_ptr<StreamSource> source;
    // Decoded frames not yet played: buffer[0 .. frames x channels), the play position relative to its start.
    std::vector<int16_t> buffer;
    int64_t frames = 0;
    uint64_t position = 0; // 32.32 fixed point
    // Set when the source has no more frames to give. Frames already decoded may still be waiting,
    // so ended follows only once those have been played.
    bool sourceEnded = false;
    bool started = false;
    bool paused = false;
    bool ended = false;
    float left = 1.0f;
    float right = 1.0f;
    StreamEndFn onEnd = nullptr;
};

// A ring of stereo frames at the device's rate: queue[(start + i) % capacity] for i below count.
class Feed {
public:
    std::vector<float> queue = std::vector<float>(2 * static_cast<size_t>(Device::kMaxFeedFrames));
    int64_t start = 0;
    int64_t count = 0;
    bool paused = false;
    bool closing = false; // freed once its queue has played out
    float left = 1.0f;
    float right = 1.0f;
};

struct Device::Output {
    // Guards everything below but the OpenAL objects, which only the thread holding it touches.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread mixer;
    bool stop = false;

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    std::vector<ALuint> buffers;     // every buffer made
    // Used as a stack: QueueBlocks takes from the back and puts back what OpenAL has finished
    // with. Its size plus queuedBlocks is the number of buffers made.
    std::vector<ALuint> freeBuffers; // those not queued
    // Also counts blocks that have been played but not yet unqueued, which is why RunMixer
    // subtracts the processed ones.
    int32_t queuedBlocks = 0;
    // Loopback: frames mixed into the queue that OpenAL has not rendered yet.
    int64_t lead = 0;
    // Paced loopback: renders that found the queue short.
    int64_t underruns = 0;

    FileCallbacks callbacks = kPlainFiles;
    int32_t mixAheadMs = kDefaultMixAhead;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<std::unique_ptr<Feed>> feeds;
    uint32_t nextStreamId = 1;
    std::vector<float> block;   // one block of the mix
    std::vector<float> scratch; // one voice's frames of a block, before its levels

    // Makes this output's context current on the calling thread.
    void Bind() const {
        if (Extensions().setThreadContext != nullptr) {
            Extensions().setThreadContext(context);
        } else {
            // Without the extension the context becomes current for the whole process, and Unbind
            // leaves it that way.
            alcMakeContextCurrent(context);
        }
    }
    void Unbind() const {
        if (Extensions().setThreadContext != nullptr) {
            Extensions().setThreadContext(nullptr);
        }
    }
};

// Shuts down in dependency order: the mixer thread first, then the sounds, then the OpenAL
// objects, the context and the device. It also cleans up after an OpenOutput that failed halfway,
// hence the test of each handle. No other thread may be using the device by now.
Device::~Device() {
    if (!output_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        // Set under the mutex so that the mixer cannot test the flag, miss the change and then go
        // to sleep past the notification.
        output_->stop = true;
    }
    output_->wake.notify_all();
    if (output_->mixer.joinable()) {
        output_->mixer.join();
    }
    // Streams close their files through the callbacks, on this thread.
    output_->streams.clear();
    output_->feeds.clear();
    output_->voices.clear();
    if (output_->context != nullptr) {
        output_->Bind();
        if (output_->source != 0) {
            alSourceStop(output_->source);
            // Detaches the queued buffers; OpenAL refuses to delete a buffer that a source still
            // holds.
            alSourcei(output_->source, AL_BUFFER, 0);
            alDeleteSources(1, &output_->source);
        }
        if (!output_->buffers.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(output_->buffers.size()), output_->buffers.data());
        }
        output_->Unbind();
        // Covers the case where Bind made the context current for the process, since a context
        // should not be destroyed while it is current.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(output_->context);
    }
    if (output_->device != nullptr) {
        alcCloseDevice(output_->device);
    }
}

std::unique_ptr<Device> Device::Open(int32_t rate) {
    std::unique_ptr<Device> device(new Device());
    if (!device->OpenOutput(false, rate)) {
        return nullptr;
    }
    Output* output = device->output_.get();
    Device* self = device.get();
    // The thread keeps a plain pointer. That holds because the Device lives on the heap, so moving
    // the unique_ptr does not move it, and its destructor joins the thread.
    output->mixer = std::thread([self] { self->RunMixer(); });
    return device;
}

// Starts no thread: blocks are mixed inside Render, on the thread that calls it, exactly as far as
// they are needed.
std::unique_ptr<Device> Device::OpenLoopback(int32_t rate) {
    std::unique_ptr<Device> device(new Device());
    if (!device->OpenOutput(true, rate)) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<Device> Device::OpenPacedLoopback(int32_t rate) {
    std::unique_ptr<Device> device = OpenLoopback(rate);
    if (!device) {
        return nullptr;
    }
    // Must be set before the thread starts, since from then on the thread fills the queue and
    // Render only takes from it.
    device->paced_ = true;
    Device* self = device.get();
    device->output_->mixer = std::thread([self] { self->RunMixer(); });
    return device;
}

int64_t Device::Underruns() const {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return output_->underruns;
}

// Builds the device, the context, the source and its buffers. On failure it returns at once and
// leaves what was made in output_, for the destructor to release along with the discarded Device.
bool Device::OpenOutput(bool loopback, int32_t rate) {
    if (rate < kMinRate || rate > kMaxRate) {
        return false;
    }
    const AlcExtensions& ext = Extensions();
    if (loopback && (ext.loopbackOpen == nullptr || ext.render == nullptr)) {
        return false;
    }
    output_ = std::make_unique<Output>();
    Output& out = *output_;
    out.device = loopback ? ext.loopbackOpen(nullptr) : alcOpenDevice(nullptr);
    if (out.device == nullptr) {
        return false;
    }
    std::vector<ALCint> attributes = {ALC_FREQUENCY, rate};
    if (loopback) {
        attributes.insert(attributes.end(),
                          {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
    }
    // The mix arrives finished: no head-related filtering and no limiter over it.
    if (alcIsExtensionPresent(out.device, "ALC_SOFT_HRTF") == ALC_TRUE) {
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    }
    if (alcIsExtensionPresent(out.device, "ALC_SOFT_output_limiter") == ALC_TRUE) {
        attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // OpenAL reads the attribute list as key and value pairs up to a 0.
    attributes.push_back(0);
    out.context = alcCreateContext(out.device, attributes.data());
    if (out.context == nullptr) {
        return false;
    }
    out.Bind();
    const bool usable = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE &&
                        alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
    if (usable) {
        // Clears any earlier error, so that the check below speaks only for the calls in between.
        alGetError();
        alGenSources(1, &out.source);
        out.buffers.resize(kMaxQueuedBlocks);
        alGenBuffers(kMaxQueuedBlocks, out.buffers.data());
        out.freeBuffers = out.buffers;
        // With no distance attenuation, a listener-relative source, direct channels and a gain of
        // 1, OpenAL passes the two mixed channels on without placing them in space.
        alDistanceModel(AL_NONE);
        alSourcei(out.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(out.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcef(out.source, AL_GAIN, 1.0f);
    }
    const bool ok = usable && alGetError() == AL_NO_ERROR;
    out.Unbind();
    if (!ok) {
        return false;
    }
    rate_ = rate;
    loopback_ = loopback;
    // Two floats per frame, since a block is stereo and a voice's sound may have up to two
    // channels.
    out.block.resize(2 * static_cast<size_t>(kBlockFrames));
    out.scratch.resize(2 * static_cast<size_t>(kBlockFrames));
    return true;
}

void Device::SetMixAhead(int32_t milliseconds) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // RunMixer reads the value anew on each turn, so a change takes effect while sounds play. Even
    // at 0 it keeps at least two blocks queued.
    output_->mixAheadMs = std::clamp(milliseconds, 0, 1000);
}

int32_t Device::MixAhead() const {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return output_->mixAheadMs;
}

void Device::SetFileCallbacks(const FileCallbacks* callbacks) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // The four functions are taken together or not at all; null, or a table with one missing,
    // brings back the plain files.
    const bool complete = callbacks != nullptr && callbacks->open != nullptr && callbacks->close != nullptr &&
                          callbacks->seek != nullptr && callbacks->read != nullptr;
    output_->callbacks = complete ? *callbacks : kPlainFiles;
}

// Reads a whole file into out. An empty file counts as a failure, as does one above kMaxReadFile,
// and after a short read out is left empty rather than partly filled.
bool Device::ReadFile(const char* name, std::vector<uint8_t>& out) {
    if (name == nullptr) {
        return false;
    }
    FileCallbacks callbacks;
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        // Copied so that the file work below runs without the lock and a slow read does not hold
        // up the mixer.
        callbacks = output_->callbacks;
    }
    int32_t handle = -1;
    if (!callbacks.open(name, &handle)) {
        return false;
    }
    CallbackFile file(callbacks, handle);
    // Seeking to the end yields the size; the file has to be rewound before it is read.
    const int64_t size = file.Seek(0, 2);
    if (size <= 0 || size > kMaxReadFile || file.Seek(0, 0) != 0) {
        return false;
    }
    out.resize(static_cast<size_t>(size));
    if (file.Read(out.data(), out.size()) != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

Voice* Device::AllocateVoice() {
    std::lock_guard<std::mutex> lock(output_->mutex);
    if (static_cast<int32_t>(output_->voices.size()) >= kMaxVoices) {
        return nullptr;
    }
    // The vector holds pointers, so the address handed to the caller stays valid when the vector
    // grows or other voices are released.
    output_->voices.push_back(std::make_unique<Voice>());
    return output_->voices.back().get();
}

void Device::ReleaseVoice(Voice* voice) {
    std::unique_ptr<Voice> released;
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        auto& voices = output_->voices;
        auto it =
            std::find_if(voices.begin(), voices.end(), [voice](const auto& v) { return v.get() == voice; });
        // A pointer the device does not own is ignored, so releasing a voice twice in a row does
        // nothing the second time.
        if (it == voices.end()) {
            return;
        }
        // Moved out so that the voice, and perhaps the last reference to its samples, is freed
        // after the lock is gone.
        released = std::move(*it);
        voices.erase(it);
    }
}

void Device::SetVoiceSound(Voice* voice, std::shared_ptr<const PcmSound> sound) {
    // Declared before the lock and therefore destroyed after it: if this was the last reference,
    // the samples are freed without keeping the mixer waiting.
    std::shared_ptr<const PcmSound> previous;
    std::lock_guard<std::mutex> lock(output_->mutex);
    previous = std::move(voice->sound);
    voice->sound = std::move(sound);
    // A new sound starts from the beginning and waits for StartVoice or ResumeVoice; levels, rate,
    // loop count and filter choice stay.
    voice->position = 0;
    voice->status = VoiceStatus::kDone;
    voice->filterState[0] = voice->filterState[1] = 0.0f;
}

void Device::SetVoiceLoopCount(Voice* voice, int32_t count) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // 0 means loop without end, and negative counts are treated the same way.
    voice->loopCount = std::max(count, 0);
    voice->loopsLeft = voice->loopCount;
}

void Device::SetVoiceLevels(Voice* voice, float left, float right) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    voice->left = Clamp01(left);
    voice->right = Clamp01(right);
}

void Device::SetVoiceRate(Voice* voice, int32_t framesPerSecond) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // A rate of 0 freezes the voice on its current frame while it still counts as playing. The
    // clamp keeps out negative values, so only ResetVoice returns to the sound's own rate.
    voice->rate = std::clamp(framesPerSecond, 0, kMaxVoiceRate);
}

// The offset counts bytes in the sound file's own format, not in the decoded samples: with a
// fileBlockAlign of 4, byte 4002 means frame 1000. Offsets outside the sound are pulled to its
// start or end.
void Device::SetVoicePosition(Voice* voice, int64_t byteOffset) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    if (!voice->sound) {
        return;
    }
    const int64_t frame =
        std::clamp<int64_t>(byteOffset / voice->sound->fileBlockAlign, 0, voice->sound->Frames());
    voice->position = static_cast<uint64_t>(frame) << 32;
}

void Device::StartVoice(Voice* voice) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // Starting always rewinds; to play from a chosen position, set it and use ResumeVoice.
    voice->position = 0;
    voice->loopsLeft = voice->loopCount;
    voice->status = voice->sound ? VoiceStatus::kPlaying : VoiceStatus::kDone;
    output_->wake.notify_all();
}

void Device::StopVoice(Voice* voice) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // Only a playing voice can become stopped; a finished one stays done, which ResumeVoice treats
    // differently.
    if (voice->status == VoiceStatus::kPlaying) {
        voice->status = VoiceStatus::kStopped;
    }
}

// Continues from the current position. A stopped voice keeps the loops it had left, a finished one
// gets its full count again.
void Device::ResumeVoice(Voice* voice) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    if (voice->status == VoiceStatus::kDone) {
        voice->loopsLeft = voice->loopCount;
    }
    // A voice that played to its end has its position just past the last frame, so it does not
    // restart until SetVoicePosition moves it back.
    if (voice->sound && (voice->position >> 32) < static_cast<uint64_t>(voice->sound->Frames())) {
        voice->status = VoiceStatus::kPlaying;
    }
    output_->wake.notify_all();
}

void Device::EndVoice(Voice* voice) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    // The position is kept, so a later ResumeVoice goes on from here but with a full loop count.
    voice->status = VoiceStatus::kDone;
}

void Device::ResetVoice(Voice* voice) {
    std::shared_ptr<const PcmSound> previous;
    std::lock_guard<std::mutex> lock(output_->mutex);
    // Taken out first so that overwriting the voice below does not free the samples under the
    // lock.
    previous = std::move(voice->sound);
    *voice = Voice();
}

VoiceStatus Device::GetVoiceStatus(const Voice* voice) const {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return voice->status;
}

// Choosing a filter, even the same one again, clears its memory. The value is the cutoff in Hz for
// low-pass and high-pass and the decay time in seconds for the reverb.
void Device::SetVoiceFilter(Voice* voice, VoiceFilter filter, float value) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    voice->filter = filter;
    voice->filterValue = std::isfinite(value) ? value : 0.0f;
    voice->filterState[0] = voice->filterState[1] = 0.0f;
    voice->echo.clear();
    voice->echoAt = 0;
    if (filter == VoiceFilter::kReverb) {
        // At 48000 frames per second the delay is 2400 frames, stored as 4800 floats because the
        // line always has room for two channels.
        const size_t delay = static_cast<size_t>(kReverbDelay * static_cast<float>(rate_));
        voice->echo.assign(2 * delay, 0.0f);
        // Each pass through the delay falls by 60 dB x delay / time.
        const float time = std::max(voice->filterValue, kReverbDelay);
        // A decay time of 1 s gives 10^-0.15, about 0.71 per pass; after 20 passes of 0.05 s the
        // echo is down to a thousandth, which is 60 dB. Since time is at least one delay, the
        // factor stays below 1 and the echo dies away.
        voice->echoFeedback = std::pow(10.0f, -3.0f * kReverbDelay / time);
    }
}

// Opens the file and reads its header on the calling thread without the lock, then adds the
// stream, still silent until StartStream. Later reads happen while mixing, with the lock held, so
// the file callbacks must not call back into locking methods of this device.
Stream* Device::OpenStream(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    FileCallbacks callbacks;
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        callbacks = output_->callbacks;
    }
    int32_t handle = -1;
    if (!callbacks.open(name, &handle)) {
        return nullptr;
    }
    auto file = std::make_unique<CallbackFile>(callbacks, handle);
    std::unique_ptr<StreamSource> source;
    WaveFormat format;
    // The header reader has moved the file even when it finds no wave data, so the file is rewound
    // before the MPEG decoder tries it.
    if (ReadWaveHeader(*file, format)) {
        source = std::make_unique<WaveStreamSource>(std::move(file), format);
    } else if (file->Seek(0, 0) == 0) {
        source = MpegStreamSource::Open(std::move(file));
    }
    if (!source) {
        return nullptr;
    }
    auto stream = std::make_unique<Stream>();
    // Room for what one block of the fastest playback needs, plus the decoding ahead.
    const int64_t perBlock = static_cast<int64_t>(source->rate) * kBlockFrames / rate_ + 2;
    // Allocated once and never resized, so mixing needs no allocation for it; RefillStream derives
    // its capacity from this size.
    stream->buffer.resize(static_cast<size_t>((perBlock + 2 * kStreamAheadFrames) * source->channels));
    stream->source = std::move(source);
    std::lock_guard<std::mutex> lock(output_->mutex);
    stream->id = output_->nextStreamId++;
    // 0 is what StreamId returns for a null stream, so the counter skips it when it wraps.
    if (output_->nextStreamId == 0) {
        output_->nextStreamId = 1;
    }
    output_->streams.push_back(std::move(stream));
    return output_->streams.back().get();
}

uint32_t Device::StreamId(const Stream* stream) const {
    return stream != nullptr ? stream->id : 0;
}

void Device::SetStreamEndCallback(Stream* stream, StreamEndFn callback) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    stream->onEnd = callback;
}

void Device::StartStream(Stream* stream) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    stream->started = true;
    stream->paused = false;
    output_->wake.notify_all();
}

void Device::PauseStream(Stream* stream, bool pause) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    stream->paused = pause;
    output_->wake.notify_all();
}

void Device::SetStreamLevels(Stream* stream, float left, float right) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    stream->left = Clamp01(left);
    stream->right = Clamp01(right);
}

bool Device::StreamEnded(const Stream* stream) const {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return stream->ended;
}

void Device::CloseStream(Stream* stream) {
    // Declared outside the locked scope, so the stream found below outlives the lock.
    std::unique_ptr<Stream> closed;
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        auto& streams = output_->streams;
        auto it = std::find_if(streams.begin(), streams.end(),
                               [stream](const auto& s) { return s.get() == stream; });
        if (it == streams.end()) {
            return;
        }
        closed = std::move(*it);
        streams.erase(it);
    }
    // The file is closed here, through the callbacks, without the lock.
}

Feed* Device::OpenFeed() {
    auto feed = std::make_unique<Feed>();
    std::lock_guard<std::mutex> lock(output_->mutex);
    output_->feeds.push_back(std::move(feed));
    return output_->feeds.back().get();
}

// Copies as many frames as fit and returns that number, which is below count when the ring is
// nearly full and 0 when it is full. The caller offers the rest again later.
int32_t Device::QueueFeed(Feed* feed, const float* frames, int32_t count) {
    if (feed == nullptr || frames == nullptr || count <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(output_->mutex);
    const int64_t capacity = kMaxFeedFrames;
    const int64_t taken = std::min<int64_t>(count, capacity - feed->count);
    for (int64_t i = 0; i < taken; ++i) {
        // The write place wraps around: with start at capacity - 1 and an empty ring, the first
        // frame goes to the last slot and the second to slot 0.
        const int64_t at = (feed->start + feed->count + i) % capacity;
        const float l = frames[2 * i];
        const float r = frames[2 * i + 1];
        // A NaN or infinity would carry over into the sum of all sounds for that frame, so it is
        // stored as silence.
        feed->queue[static_cast<size_t>(2 * at)] = std::isfinite(l) ? l : 0.0f;
        feed->queue[static_cast<size_t>(2 * at + 1)] = std::isfinite(r) ? r : 0.0f;
    }
    feed->count += taken;
    if (taken > 0) {
        output_->wake.notify_all();
    }
    return static_cast<int32_t>(taken);
}

int32_t Device::FeedQueued(const Feed* feed) const {
    if (feed == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(output_->mutex);
    // Frames not yet mixed. Those already mixed but still queued in OpenAL are not counted, so 0
    // does not mean that all has been heard.
    return static_cast<int32_t>(feed->count);
}

void Device::PauseFeed(Feed* feed, bool pause) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    feed->paused = pause;
    output_->wake.notify_all();
}

void Device::SetFeedLevels(Feed* feed, float left, float right) {
    std::lock_guard<std::mutex> lock(output_->mutex);
    feed->left = Clamp01(left);
    feed->right = Clamp01(right);
}

// Lets a running feed play out what it holds and leaves its removal to MixBlock. The caller must
// not use the pointer afterwards, as it can vanish with any mixed block.
void Device::CloseFeed(Feed* feed) {
    std::unique_ptr<Feed> closed;
    std::lock_guard<std::mutex> lock(output_->mutex);
    auto& feeds = output_->feeds;
    auto it = std::find_if(feeds.begin(), feeds.end(), [feed](const auto& f) { return f.get() == feed; });
    if (it == feeds.end()) {
        return;
    }
    // A paused feed would never drain, so it is dropped at once together with what it holds.
    if (feed->count > 0 && !feed->paused) {
        feed->closing = true;
        return;
    }
    closed = std::move(*it);
    feeds.erase(it);
}

int32_t Device::PlayingVoices() const {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return static_cast<int32_t>(
        std::count_if(output_->voices.begin(), output_->voices.end(),
                      [](const auto& v) { return v->status == VoiceStatus::kPlaying; }));
}

// Mixing. All of it runs with the lock held.

bool Device::Audible() const {
    // Tells RunMixer whether mixing would advance anything. Paused feeds, stopped voices and
    // streams that have ended do not count, so the thread can idle while they exist.
    for (const auto& voice : output_->voices) {
        if (voice->status == VoiceStatus::kPlaying) {
            return true;
        }
    }
    for (const auto& stream : output_->streams) {
        if (stream->started && !stream->paused && !stream->ended) {
            return true;
        }
    }
    for (const auto& feed : output_->feeds) {
        if (!feed->paused && feed->count > 0) {
            return true;
        }
    }
    return false;
}

// Resamples one block of the voice into scratch, filters it there, then adds it to out with the
// voice's levels. The voice must have a sound. If the sound ends inside the block, the rest of the
// block gets nothing from it.
void Device::MixVoice(Voice& voice, float* out) {
    const PcmSound& sound = *voice.sound;
    const int64_t frames = sound.Frames();
    if (frames == 0) {
        voice.status = VoiceStatus::kDone;
        return;
    }
    const int32_t channels = sound.channels;
    const int16_t* data = sound.samples.data();
    const int32_t rate = voice.rate < 0 ? sound.rate : voice.rate;
    // Sound frames per output frame in 32.32: a 22050 sound on a 44100 device steps by 2^31, half
    // a frame, so each source frame spans two output frames.
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / static_cast<uint64_t>(rate_);
    float* mix = output_->scratch.data();
    const bool cubic = voice.filter == VoiceFilter::kCubic;
    int32_t produced = 0;
    while (produced < kBlockFrames) {
        int64_t index = static_cast<int64_t>(voice.position >> 32);
        if (index >= frames) {
            // The passes over the end since the last frame (more than one when the rate is far above the
            // device's and the sound is short).
            const int64_t passes = index / frames;
            // In a sound of 10 frames, index 25 means 2 passes. With 2 loops left the voice is
            // done; with 3 it goes on at frame 5 with 1 left.
            if (voice.loopCount != 0 && voice.loopsLeft <= passes) {
                voice.status = VoiceStatus::kDone;
                // Parks the position exactly at the end, whatever the overshoot, which is what
                // ResumeVoice checks for.
                voice.position = static_cast<uint64_t>(frames) << 32;
                break;
            }
            if (voice.loopCount != 0) {
                voice.loopsLeft -= static_cast<int32_t>(passes);
            }
            // Takes off whole passes only, so the fraction survives and the loop does not drift in
            // pitch or time.
            voice.position -= static_cast<uint64_t>(passes * frames) << 32;
            index -= passes * frames;
        }
        const bool looping = voice.loopCount == 0 || voice.loopsLeft > 1;
        // Neighbours of a frame: past the end they come from the start again when the sound loops on, else
        // the last frame is held.
        auto at = [&](int64_t i, int32_t c) -> float {
            if (i >= frames) {
                i = looping ? i - frames : frames - 1;
            } else if (i < 0) {
                i = 0;
            }
            return static_cast<float>(data[i * channels + c]);
        };
        const float t = static_cast<float>(voice.position & (kFracOne - 1)) * kFracScale;
        for (int32_t c = 0; c < channels; ++c) {
            float value;
            if (cubic) {
                // A cubic through four neighbouring frames. It gives y1 at t = 0 and approaches y2
                // at t = 1; halfway between them it is (-y0 + 9 y1 + 9 y2 - y3) / 16.
                const float y0 = at(index - 1, c);
                const float y1 = at(index, c);
                const float y2 = at(index + 1, c);
                const float y3 = at(index + 2, c);
                value = y1 + t * (-y0 / 3.0f - y1 / 2.0f + y2 - y3 / 6.0f +
                                  t * ((y0 + y2) / 2.0f - y1 + t * ((y3 - y0) / 6.0f + (y1 - y2) / 2.0f)));
            } else if (index + 1 < frames) {
                // The common case inside the sound reads the samples directly; only the last frame
                // needs the look past the end that at() provides.
                const float y1 = static_cast<float>(data[index * channels + c]);
                const float y2 = static_cast<float>(data[(index + 1) * channels + c]);
                value = y1 + (y2 - y1) * t;
            } else {
                const float y1 = at(index, c);
                value = y1 + (at(index + 1, c) - y1) * t;
            }
            mix[produced * channels + c] = value * kPcmScale;
        }
        ++produced;
        voice.position += step;
    }
    if (voice.filter == VoiceFilter::kLowPass || voice.filter == VoiceFilter::kHighPass) {
        // Keeps the cutoff between 1 Hz and half the device rate.
        const float cutoff = std::clamp(voice.filterValue, 1.0f, 0.5f * static_cast<float>(rate_));
        // Smoothing factor of a one-pole filter: a cutoff of 1000 Hz at 48000 gives 1 -
        // exp(-0.131), about 0.12, so the state moves 12% of the way to each new sample.
        const float a = 1.0f - std::exp(-6.2831853f * cutoff / static_cast<float>(rate_));
        const bool high = voice.filter == VoiceFilter::kHighPass;
        for (int32_t i = 0; i < produced; ++i) {
            for (int32_t c = 0; c < channels; ++c) {
                float& x = mix[i * channels + c];
                float& low = voice.filterState[c];
                low += a * (x - low);
                // The high-pass is what the low-pass leaves over, so one state value serves both.
                x = high ? x - low : low;
            }
        }
    } else if (voice.filter == VoiceFilter::kReverb && !voice.echo.empty()) {
        const size_t length = voice.echo.size() / 2;
        for (int32_t i = 0; i < produced; ++i) {
            for (int32_t c = 0; c < channels; ++c) {
                float& x = mix[i * channels + c];
                float& delayed = voice.echo[2 * voice.echoAt + static_cast<size_t>(c)];
                // The old value must be saved before its slot is overwritten: it left the line one
                // full delay ago, is heard now, and goes back in weakened along with the new
                // sample.
                const float wet = delayed;
                delayed = x + wet * voice.echoFeedback;
                x += kReverbWet * wet;
            }
            voice.echoAt = voice.echoAt + 1 == length ? 0 : voice.echoAt + 1;
        }
    }
    // Levels come after the filter, so changing them does not disturb the filter's state or the
    // echo. A mono sound goes to both sides, each with its own level.
    const float left = voice.left;
    const float right = voice.right;
    if (channels == 1) {
        for (int32_t i = 0; i < produced; ++i) {
            out[2 * i] += mix[i] * left;
            out[2 * i + 1] += mix[i] * right;
        }
    } else {
        for (int32_t i = 0; i < produced; ++i) {
            out[2 * i] += mix[2 * i] * left;
            out[2 * i + 1] += mix[2 * i + 1] * right;
        }
    }
}

// Makes room at the front of the buffer and decodes until neededFrames plus the frames ahead are
// there, the buffer is full or the source ends.
void Device::RefillStream(Stream& stream, int64_t neededFrames) {
    const int32_t channels = stream.source->channels;
    // Drop what has been played, keeping the frame before the position for interpolation.
    const int64_t played = std::max<int64_t>(0, static_cast<int64_t>(stream.position >> 32) - 1);
    // At position 10.5, 9 frames are dropped and the position becomes 1.5, still between the same
    // two frames.
    if (played > 0) {
        const int64_t keep = std::max<int64_t>(0, stream.frames - played);
        std::memmove(stream.buffer.data(), stream.buffer.data() + played * channels,
                     static_cast<size_t>(keep * channels) * sizeof(int16_t));
        stream.frames = keep;
        stream.position -= static_cast<uint64_t>(played) << 32;
    }
    const int64_t capacity = static_cast<int64_t>(stream.buffer.size()) / channels;
    const int64_t target = std::min(capacity, neededFrames + kStreamAheadFrames);
    while (!stream.sourceEnded && stream.frames < target) {
        // Asks for all the free room, not just up to the target, so one long read can spare
        // several later blocks a refill.
        const int32_t want = static_cast<int32_t>(capacity - stream.frames);
        const int32_t got = stream.source->Read(stream.buffer.data() + stream.frames * channels, want);
        stream.frames += got;
        // A short read is not the end, only an empty one is.
        if (got == 0) {
            stream.sourceEnded = true;
        }
    }
}

// Adds one block of the stream to out, interpolating linearly between decoded frames, and marks
// the stream ended once the last of them has been passed.
void Device::MixStream(Stream& stream, float* out) {
    const int32_t channels = stream.source->channels;
    const uint64_t step = (static_cast<uint64_t>(stream.source->rate) << 32) / static_cast<uint64_t>(rate_);
    // The last index this block can reach, plus 2: one turns an index into a count, the other is
    // the neighbour needed for interpolation.
    const int64_t needed = static_cast<int64_t>((stream.position + step * kBlockFrames) >> 32) + 2;
    if (stream.frames < needed) {
        RefillStream(stream, needed);
    }
    const int16_t* data = stream.buffer.data();
    for (int32_t i = 0; i < kBlockFrames; ++i) {
        const int64_t index = static_cast<int64_t>(stream.position >> 32);
        if (index >= stream.frames) {
            if (stream.sourceEnded) {
                stream.ended = true;
            }
            // A decoder that falls behind leaves a gap rather than a wait.
            break;
        }
        const float t = static_cast<float>(stream.position & (kFracOne - 1)) * kFracScale;
        // The last decoded frame has no successor yet and is held instead.
        const int64_t next = index + 1 < stream.frames ? index + 1 : index;
        float value[2] = {};
        for (int32_t c = 0; c < channels; ++c) {
            const float y1 = static_cast<float>(data[index * channels + c]);
            const float y2 = static_cast<float>(data[next * channels + c]);
            value[c] = (y1 + (y2 - y1) * t) * kPcmScale;
        }
        if (channels == 1) {
            value[1] = value[0];
        }
        out[2 * i] += value[0] * stream.left;
        out[2 * i + 1] += value[1] * stream.right;
        stream.position += step;
    }
    // Catches a stream that runs out exactly at the end of a block, so that its end is reported
    // now and not one block later.
    if (!stream.ended && stream.sourceEnded && static_cast<int64_t>(stream.position >> 32) >= stream.frames) {
        stream.ended = true;
    }
}

void Device::MixFeed(Feed& feed, float* out) {
    const int64_t capacity = kMaxFeedFrames;
    // A feed holding less than a block plays what it has and leaves the rest silent; it stays open
    // and goes on when more is queued.
    const int64_t frames = std::min<int64_t>(kBlockFrames, feed.count);
    for (int64_t i = 0; i < frames; ++i) {
        const size_t at = static_cast<size_t>(2 * ((feed.start + i) % capacity));
        out[2 * i] += feed.queue[at] * feed.left;
        out[2 * i + 1] += feed.queue[at + 1] * feed.right;
    }
    feed.start = (feed.start + frames) % capacity;
    feed.count -= frames;
}

// Starts from silence and adds every active sound. The sum is not clipped here, so loud mixes can
// go beyond 1.0.
void Device::MixBlock(float* out) {
    std::fill(out, out + 2 * kBlockFrames, 0.0f);
    for (const auto& voice : output_->voices) {
        if (voice->status == VoiceStatus::kPlaying && voice->sound) {
            MixVoice(*voice, out);
        }
    }
    for (const auto& stream : output_->streams) {
        if (!stream->started || stream->paused || stream->ended) {
            continue;
        }
        MixStream(*stream, out);
        // Called once per stream, since an ended stream is skipped from then on. It runs on the
        // mixing thread with the mutex held, and the mutex is not recursive, so the callback must
        // not call a locking method of this device. The stream's last frames are only mixed by now
        // and may not have been heard.
        if (stream->ended && stream->onEnd != nullptr) {
            stream->onEnd(stream->id);
        }
    }
    for (const auto& feed : output_->feeds) {
        if (!feed->paused) {
            MixFeed(*feed, out);
        }
    }
    // Removes closed feeds only after the loop over the feeds, when their last frames are in the
    // block.
    std::erase_if(output_->feeds, [](const auto& feed) { return feed->closing && feed->count == 0; });
}

// Mixes blocks into OpenAL buffers and queues them on the output source (lock held, context bound).
void Device::QueueBlocks(int32_t blocks) {
    Output& out = *output_;
    ALint processed = 0;
    alGetSourcei(out.source, AL_BUFFERS_PROCESSED, &processed);
    // Buffers come back in the order they were queued; collecting them first gives the loop below
    // free buffers to fill.
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(out.source, 1, &buffer);
        out.freeBuffers.push_back(buffer);
        --out.queuedBlocks;
    }
    // When no buffer is free, the remaining blocks are not mixed at all, so no sound advances
    // unheard.
    for (int32_t i = 0; i < blocks && !out.freeBuffers.empty(); ++i) {
        MixBlock(out.block.data());
        const ALuint buffer = out.freeBuffers.back();
        out.freeBuffers.pop_back();
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, out.block.data(),
                     static_cast<ALsizei>(out.block.size() * sizeof(float)), rate_);
        alSourceQueueBuffers(out.source, 1, &buffer);
        ++out.queuedBlocks;
        out.lead += kBlockFrames;
    }
    ALint state = 0;
    alGetSourcei(out.source, AL_SOURCE_STATE, &state);
    // A source that has run dry stops by itself and does not resume when buffers are added, so it
    // has to be started again.
    if (state != AL_PLAYING && out.queuedBlocks > 0) {
        alSourcePlay(out.source);
    }
}

// Writes interleaved stereo floats for a loopback device, at most one block per turn. It holds the
// mutex throughout, so on a paced device the mixer thread waits meanwhile.
bool Device::Render(float* out, int32_t frames) {
    if (!loopback_ || out == nullptr || frames < 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(output_->mutex);
    output_->Bind();
    int32_t done = 0;
    while (done < frames) {
        const int32_t chunk = std::min(kBlockFrames, frames - done);
        if (paced_) {
            // The mixer thread keeps the queue; what it has not filled plays as a gap.
            if (output_->lead < chunk) {
                // Counted once per chunk, so a single long call can add several.
                ++output_->underruns;
            }
        } else {
            // Two blocks stay queued beyond what is rendered, so the source never runs dry and restarts.
            const int64_t missing = chunk + 2 * kBlockFrames - output_->lead;
            // On the first full block with nothing queued, three blocks are missing; later, with
            // two left over, just one is. Part blocks are rounded up.
            if (missing > 0) {
                QueueBlocks(static_cast<int32_t>((missing + kBlockFrames - 1) / kBlockFrames));
            }
        }
        Extensions().render(output_->device, out + 2 * static_cast<size_t>(done), chunk);
        // After a short queue the lead stops at 0, since the silence OpenAL rendered in its place
        // is not owed by later blocks.
        output_->lead = std::max<int64_t>(output_->lead - chunk, 0);
        done += chunk;
    }
    output_->Unbind();
    return true;
}

// Body of the mixer thread. It holds the mutex except while waiting, so the waits are where other
// threads get in and where the pace is set.
void Device::RunMixer() {
    NameThisThread("audio mixer");
    Output& out = *output_;
    std::unique_lock<std::mutex> lock(out.mutex);
    out.Bind();
    while (!out.stop) {
        if (!Audible()) {
            // Nothing to mix: the output may run dry and stop. The next start wakes the thread.
            out.wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return out.stop || Audible(); });
            continue;
        }
        const int64_t aheadFrames = static_cast<int64_t>(out.mixAheadMs) * rate_ / 1000;
        // The mix-ahead rounded up to whole blocks, at least 2 and never more than there are
        // buffers. At 48000 frames per second, 100 ms means 4800 frames.
        const int32_t target = static_cast<int32_t>(
            std::clamp<int64_t>((aheadFrames + kBlockFrames - 1) / kBlockFrames, 2, kMaxQueuedBlocks));
        ALint processed = 0;
        alGetSourcei(out.source, AL_BUFFERS_PROCESSED, &processed);
        // Blocks already played still count as queued until QueueBlocks takes them back, so they
        // are left out here.
        const int32_t pending = out.queuedBlocks - processed;
        // Called even when nothing is missing, because it also takes back played buffers and
        // restarts a source that has stopped.
        QueueBlocks(std::max(0, target - pending));
        // Wake twice a block: often enough to keep two blocks queued.
        const auto halfBlock = std::chrono::microseconds(500000LL * kBlockFrames / rate_);
        // Only stop ends this wait early. A sound started while others play is therefore picked up
        // on the next turn, behind the blocks already queued.
        out.wake.wait_for(lock, halfBlock, [&out] { return out.stop; });
    }
    alSourceStop(out.source);
    out.Unbind();
}

} // namespace platform::audio
