#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/pcm_sound.h"

// The sound side of the platform layer: one audio device with voices (sounds held in memory, each with its
// own left and right level, playback rate, position and loop count) and streams (files decoded while they
// play), mixed into 32-bit float stereo and played through OpenAL Soft. Nothing of OpenAL shows here.
//
// The device mixes the voices itself: the game pans with linear left and right levels, which an OpenAL
// source cannot be given (its panning is by direction). The mix reaches OpenAL Soft as one stereo source
// played without panning, either on the system's output, refilled by the device's own thread "audio
// mixer", or on a loopback device that renders only when asked (Render), on the caller's thread; tests and
// benchmarks measure that mix without a sound card.
//
// Threads: every operation may be called from the game's main thread while the mixer runs; the device's
// lock (mutex_) guards the voices, streams and feeds and is held while the mixer reads stream files through
// the file callbacks and while it calls a stream's end callback. So the callbacks must not call the device,
// and whoever calls the device must not hold a lock that the callbacks take.
namespace platform::audio {

// The file access the device uses for every file it opens by name (streams, ReadFile). The game installs
// its own so that names can stand for parts of other files. Handles are the callbacks' own numbers.
struct FileCallbacks {
    // True, with *handle set, when the name could be opened.
    bool (*open)(const char* name, int32_t* handle) = nullptr;
    void (*close)(int32_t handle) = nullptr;
    // whence 0 from the start, 1 from the current position, 2 from the end; the new position (-1 when the
    // handle cannot move).
    int32_t (*seek)(int32_t handle, int32_t offset, int32_t whence) = nullptr;
    // Bytes delivered into buffer, at most count.
    uint32_t (*read)(int32_t handle, void* buffer, uint32_t count) = nullptr;
};

enum class VoiceStatus {
    kDone, // never started, played to its end, or ended
    kPlaying,
    kStopped, // stopped where it was; ResumeVoice goes on from there
};

// Processing stages a voice may have (one at a time).
enum class VoiceFilter {
    kNone,
    kLowPass,  // one-pole low pass; value: cutoff frequency in Hz
    kHighPass, // one-pole high pass; value: cutoff frequency in Hz
    kCubic,    // four-point Lagrange interpolation in place of linear; value unused
    kReverb,   // a feedback echo behind the dry sound; value: the time in seconds for it to fall by 60 dB
};

class Voice;
class Stream;
class Feed;

// Called with a stream's id when it has played its last frame; see the thread note above.
using StreamEndFn = void (*)(uint32_t streamId);

class Device {
public:
    // The mix is made in blocks of this many frames.
    static constexpr int32_t kBlockFrames = 256;
    // Rates a device may be opened at (frames per second).
    static constexpr int32_t kMinRate = 8000;
    static constexpr int32_t kMaxRate = 192000;
    // Voices a device holds at most.
    static constexpr int32_t kMaxVoices = 256;
    // Default time the mix runs ahead of what is heard (ms).
    static constexpr int32_t kDefaultMixAhead = 50;

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the system's default output at rate frames per second and starts the mixer thread. Null when
    // OpenAL has no output device or the rate is outside kMinRate..kMaxRate.
    static std::unique_ptr<Device> Open(int32_t rate);
    // A device that plays nothing and mixes only in Render. Null when OpenAL lacks the loopback extension.
    static std::unique_ptr<Device> OpenLoopback(int32_t rate);
    // A loopback device mixed ahead by its own mixer thread as an output device is, whose caller takes the
    // role of the sound card: each Render consumes frames of what the mixer queued, and counts an underrun
    // when the mixer had not queued enough (the card would have played a gap). For measuring the mix-ahead
    // under load.
    static std::unique_ptr<Device> OpenPacedLoopback(int32_t rate);
    // Renders that found fewer frames queued than they took (paced loopback devices only).
    int64_t Underruns() const;

    int32_t Rate() const { return rate_; }
    bool IsLoopback() const { return loopback_; }

    // Renders frames of the mix, as OpenAL Soft outputs it, into out (interleaved left, right). Loopback
    // devices only; false on others. Streams are read and their ends reported on the calling thread.
    bool Render(float* out, int32_t frames);

    // How far the mix runs ahead of the output (ms, at least two blocks are kept): more survives a busy
    // machine, less answers sooner.
    void SetMixAhead(int32_t milliseconds);
    int32_t MixAhead() const;

    // Null for plain files (the name mapped like every platform path).
    void SetFileCallbacks(const FileCallbacks* callbacks);
    // Reads a whole file through the file callbacks; false when it cannot be opened or read, or is larger
    // than kMaxReadFile.
    static constexpr int64_t kMaxReadFile = int64_t{1} << 28;
    bool ReadFile(const char* name, std::vector<uint8_t>& out);

    // Voices. A new voice holds no sound and is done; its levels are 1 and its rate is its sound's own.
    // Null when kMaxVoices are allocated. A released voice must not be used again.
    Voice* AllocateVoice();
    void ReleaseVoice(Voice* voice);
    // Gives the voice a sound (null for none), stopped at its start; loop count, levels and rate stay.
    void SetVoiceSound(Voice* voice, std::shared_ptr<const PcmSound> sound);
    // Times the sound plays from StartVoice: 0 for ever.
    void SetVoiceLoopCount(Voice* voice, int32_t count);
    // Gains of the left and right output, 0..1 (a mono sound goes to both, a stereo one side by side).
    void SetVoiceLevels(Voice* voice, float left, float right);
    // Playback rate in frames of the sound per second (0 holds it still); clamped to 0..kMaxVoiceRate.
    static constexpr int32_t kMaxVoiceRate = 4000000;
    void SetVoiceRate(Voice* voice, int32_t framesPerSecond);
    // Moves to a byte offset of the sound's file data (the frame holding it; the end at most).
    void SetVoicePosition(Voice* voice, int64_t byteOffset);
    // Plays from the start.
    void StartVoice(Voice* voice);
    // Stops where it is.
    void StopVoice(Voice* voice);
    // Plays on from where it is (also a done voice whose position was set).
    void ResumeVoice(Voice* voice);
    // Stops and marks it done.
    void EndVoice(Voice* voice);
    // Back to a new voice's state: no sound, no filter, levels 1, own rate, one play.
    void ResetVoice(Voice* voice);
    VoiceStatus GetVoiceStatus(const Voice* voice) const;
    void SetVoiceFilter(Voice* voice, VoiceFilter filter, float value);

    // Streams. Opens a file through the callbacks, a PCM WAVE file or MPEG audio, paused until StartStream
    // and at levels 1. Null when it cannot be opened or decoded.
    Stream* OpenStream(const char* name);
    // A number no other stream of this device has had.
    uint32_t StreamId(const Stream* stream) const;
    void SetStreamEndCallback(Stream* stream, StreamEndFn callback);
    void StartStream(Stream* stream);
    void PauseStream(Stream* stream, bool pause);
    void SetStreamLevels(Stream* stream, float left, float right);
    // True once the stream has played its last frame.
    bool StreamEnded(const Stream* stream) const;
    // Stops and closes the stream's file; the pointer is invalid afterwards.
    void CloseStream(Stream* stream);

    // Feeds: sound the caller decodes itself (a movie's track), stereo float frames at the device's rate
    // played in the order they were queued; a feed whose queue runs dry is silent until more comes. A new
    // feed is empty, playing, at levels 1.
    static constexpr int32_t kMaxFeedFrames = 1 << 17; // frames a feed's queue holds at most
    Feed* OpenFeed();
    // Appends count frames (interleaved left, right): the number taken, fewer when the queue is full or
    // for a closed device. Non-finite samples are taken as silence.
    int32_t QueueFeed(Feed* feed, const float* frames, int32_t count);
    // Frames queued and not yet mixed.
    int32_t FeedQueued(const Feed* feed) const;
    void PauseFeed(Feed* feed, bool pause);
    void SetFeedLevels(Feed* feed, float left, float right);
    // The feed plays out what it has queued (unless paused: then that is dropped) and goes; the pointer is
    // invalid afterwards.
    void CloseFeed(Feed* feed);

    // Counts for the benchmark and the tests: voices playing now.
    int32_t PlayingVoices() const;

private:
    Device() = default;
    struct Output;
    bool OpenOutput(bool loopback, int32_t rate);
    // Some voice or stream would add to the mix.
    bool Audible() const;
    void MixBlock(float* out);
    void MixVoice(Voice& voice, float* out);
    void MixStream(Stream& stream, float* out);
    void MixFeed(Feed& feed, float* out);
    void RefillStream(Stream& stream, int64_t neededFrames);
    void QueueBlocks(int32_t blocks);
    void RunMixer();

    int32_t rate_ = 0;
    bool loopback_ = false;
    bool paced_ = false;
    std::unique_ptr<Output> output_;
};

} // namespace platform::audio
