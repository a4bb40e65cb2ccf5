#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The movie side of the platform layer, backed by FFmpeg (libavformat, libavcodec, libswscale): it opens
// the game's movie files (and any other movie FFmpeg reads), paces them by their frame rate, decodes one
// frame at a time and copies the picture into a caller's locked pixels in the engine's 16-, 24- and 32-bit
// layouts. Nothing of FFmpeg shows in this header.
//
// Sound: when the owner gives a sound output at open, the movie's audio track (its best audio stream) is
// decoded as the file is read, converted to stereo float frames at the output's rate and written to the
// output in step with the pictures: when a frame becomes current, the sound up to the end of that frame and
// kSoundLead beyond it has been written. A movie without audio, or whose audio does not decode or convert,
// plays its pictures silent. Track 0's volume is the output's; the volumes of the other tracks are kept and
// nothing more.
//
// A movie is used from one thread at a time; it starts no threads of its own.
namespace platform::movie {

// Pixel layouts of CopyFrame, as little-endian words (the 24-bit one as blue, green, red bytes). Every pixel
// written is opaque.
enum class PixelLayout {
    kA1R5G5B5, // 16 bits: top bit (alpha) set, then 5 bits each of red, green, blue
    kR5G6B5,   // 16 bits
    kR8G8B8,   // 24 bits
    kA8R8G8B8, // 32 bits: alpha 0xFF
};

// Bytes per pixel of a layout.
int32_t BytesPerPixel(PixelLayout layout);

// How a picture is laid into the destination: each source pixel may be doubled across or down, and an
// interlaced copy writes only every other destination row (rows 0, 2, 4 ...), leaving the others as they
// were. The values are the mode field (bits 28 to 30) of a copy-mode word.
enum CopyMode : uint32_t {
    kCopyNormal = 0x00000000,
    kCopyDoubleHeight = 0x10000000,
    kCopyDoubleHeightInterlaced = 0x20000000,
    kCopyDoubleWidth = 0x30000000,
    kCopyDoubleBoth = 0x40000000,
    kCopyDoubleBothInterlaced = 0x50000000,
    kCopyInterlaced = 0x60000000,
    kCopyDoubleWidthInterlaced = 0x70000000,
    kCopyModeMask = 0x70000000,
};

// Where a movie's sound goes: stereo float frames (interleaved left, right) at rate frames per second,
// through the owner's functions, each given context. open makes a channel for one movie (null: none), write
// queues frames on it and returns how many it took, close frees it. The output outlives every movie given it.
struct SoundOutput {
    int32_t rate = 0;
    void* context = nullptr;
    void* (*open)(void* context) = nullptr;
    int32_t (*write)(void* context, void* channel, const float* frames, int32_t count) = nullptr;
    void (*setVolume)(void* context, void* channel, float volume) = nullptr;
    void (*close)(void* context, void* channel) = nullptr;
};

class Movie {
public:
    // Frame rates outside (0, 1000] frames per second, or unknown, are played at this rate.
    static constexpr double kDefaultFrameRate = 25.0;
    // Movies larger than this across or down are refused.
    static constexpr int32_t kMaxSide = 16384;
    // A frame this late (seconds) restarts the pacing from now instead of hurrying to catch up.
    static constexpr double kMaxLag = 0.25;
    // Sound written ahead of the current picture's end, seconds.
    static constexpr double kSoundLead = 0.15;
    // Decoded sound held waiting for its pictures, seconds; more is dropped (a track far ahead of its
    // pictures in the file, or one that claims far more samples than it has time).
    static constexpr double kMaxSoundHeld = 8.0;
    // Sound outputs' rates a movie accepts, frames per second.
    static constexpr int32_t kMinSoundRate = 8000;
    static constexpr int32_t kMaxSoundRate = 192000;

    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens the movie at a system path (mapped like every platform path: '\\' to '/', components matched
    // without regard to case) and decodes its first frame to prove that it plays. copyMode is the mode the
    // pictures are copied with when CopyFrame names none (kCopyModeMask bits; other bits are ignored).
    // Null on failure, with the reason in *error (which may be null): the text of the failing step, e.g.
    // "No such file or directory" or "Invalid data found when processing input".
    // sound (may be null: silent) receives the audio track.
    static std::unique_ptr<Movie> Open(const char* path, uint32_t copyMode, std::string* error,
                                       const SoundOutput* sound = nullptr);

    // True while the audio track plays through the sound output (false without one, without an audio
    // track, or once the track turned out not to decode).
    bool HasSound() const;
    // Frames of sound written to the output since the movie (or its latest pass) started.
    int64_t SoundFramesWritten() const;

    // Picture size in pixels, before doubling.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Frames per second.
    double FrameRate() const { return frameRate_; }
    // Frames in the movie (at least 1). From the file's header, else counted at open; lowered to the
    // number that really decoded when the stream ends early.
    int32_t FrameCount() const { return frameCount_; }
    // The frame the next DecodeFrame makes current: 0 .. FrameCount() - 1.
    int32_t CurrentFrame() const { return frameIndex_; }

    // True when the current frame is due by the movie's clock. The first call starts the clock, so the
    // first frame is due at once; frame n is due n frame periods later.
    bool FrameDue();
    // Makes the current frame the picture CopyFrame copies (again until NextFrame: a second call changes
    // nothing). False when it does not decode; the previous picture stays.
    bool DecodeFrame();
    // Moves on to the next frame; after the last one the movie seeks back to its first frame.
    void NextFrame();
    // Seeks back to the first frame; the next DecodeFrame decodes it. The clock is not touched.
    bool Rewind();

    // Copies the picture into the caller's pixels: width x height pixels of the layout, pitch bytes apart
    // (the caller's buffer holds height rows of pitch bytes). The picture's top-left corner goes to (x, y);
    // whatever falls outside the buffer is left out. copyMode 0 takes the mode given at open. Nothing is
    // written when no frame was decoded yet, when the arguments do not describe a buffer, or when the
    // conversion fails (false).
    bool CopyFrame(void* pixels, int32_t pitch, int32_t width, int32_t height, int32_t x, int32_t y,
                   PixelLayout layout, uint32_t copyMode = 0);

    // Volume of an audio track, 0 to 32768 (32768 is full volume); tracks 0 to 7 are kept, track 0's is the
    // sound output's.
    void SetVolume(int32_t track, int32_t volume);
    int32_t Volume(int32_t track) const;

    // Seconds from a clock of the caller's instead of the monotonic clock (tests drive the pacing with
    // it); an empty function restores the monotonic clock. Either way the clock starts again at the next
    // FrameDue.
    void SetTimeSource(std::function<double()> seconds);

private:
    struct Impl;
    explicit Movie(std::unique_ptr<Impl> impl);
    double Now() const;
    // Writes the sound due by the end of the current frame (and the lead) to the output.
    void WriteSound();

    std::unique_ptr<Impl> impl_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double frameRate_ = kDefaultFrameRate;
    int32_t frameCount_ = 1;
    int32_t frameIndex_ = 0;
    uint32_t copyMode_ = kCopyNormal;
    int32_t volumes_[8] = {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768};
    std::function<double()> timeSource_;
    bool clockStarted_ = false;
    // The next frame is due framesSinceAnchor_ frame periods after clockAnchor_ (seconds).
    double clockAnchor_ = 0.0;
    int64_t framesSinceAnchor_ = 0;
};

} // namespace platform::movie
