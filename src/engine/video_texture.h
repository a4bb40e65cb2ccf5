#pragma once

#include <cstdint>
#include <memory>

namespace platform::movie {
class Movie;
}
struct Texture;

// A movie played into a texture, one frame each time the movie's clock says the next one is due. Material
// stages of the video type and the game's menus own one each. Main thread only.
//
// In an engine started without video (Engine::kStartWithoutVideo, the configuration tool) the operations keep
// their objects and nothing more: OpenFile opens nothing and succeeds (width and height stay 0), Update and
// UpdateSystemTexture change nothing (Update returns 0) and SetVolume is ignored.
//
// Sound: with a sound flag (kFlagMilesSound or kFlagDirectSound) the sound handle is the sound system's
// movie output (a platform::movie::SoundOutput, which outlives the movie); the movie's audio track then
// plays through it in step with the pictures, at the volume. Without a flag or a handle, or for a movie
// without a playable audio track, the pictures play silent.
class VideoTexture {
public:
    // Open flags.
    static constexpr uint32_t kFlagMilesSound = 0x1;  // with a sound handle
    static constexpr uint32_t kFlagDirectSound = 0x2; // with a sound handle
    static constexpr uint32_t kFlagDoubleWidth = 0x4;
    static constexpr uint32_t kFlagDoubleHeight = 0x8;
    static constexpr uint32_t kFlagInterlaced = 0x10;
    // Update flags: copy every pixel (every copy here does); UpdateSystemTexture only: an interlaced copy.
    static constexpr uint32_t kUpdateCopyAll = 0x20;
    static constexpr uint32_t kUpdateInterlaced = 0x10;

    // Movie file names get this extension when they do not contain it.
    static constexpr const char* kExtension = ".BIK";

    // Clears the engine's last-error text.
    VideoTexture();
    // Closes the movie.
    ~VideoTexture();
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;

    // Makes a video texture and opens the movie into it: kEngineOk with *out set (free it with Destroy), or
    // kEngineError with *out null (also for a null out).
    static int32_t Open(VideoTexture** out, const char* name, uint32_t flags, void* soundHandle);
    // Opens the movie NAME.BIK (upper-cased; the extension added unless the name contains it): the name as
    // given, then "%s\\%s" under each engine search path in order. kEngineOk, or kEngineError with "Error:
    // %s for BINK file %s" as the last-error text. A movie already open is closed first.
    int32_t OpenFile(const char* name, uint32_t flags, void* soundHandle);

    // When the next frame is due, decodes it and advances the frame counter (modulo the frame count); then
    // copies the picture with its top-left corner at (x, y) into the texture's own kinds, level 0, and
    // clears the texture's kResident flag. Returns 1 when the frame counter is 0 afterwards (the movie
    // wrapped), else 0. Textures of format codes other than 5 to 8 are not written.
    int32_t Update(Texture* texture, int32_t x, int32_t y, uint32_t flags);
    // Update into the system texture (kind 4); flag kUpdateInterlaced copies every other row.
    void UpdateSystemTexture(Texture* texture, int32_t x, int32_t y, uint32_t flags);

    // Ignored when equal to the current volume or outside 0..1; otherwise stored, and track 0 of the movie
    // gets volume x 32768 (truncated).
    void SetVolume(float newVolume);

    // Always kEngineOk.
    int32_t Close();
    // Closes and frees a video texture made by Open; null is ignored.
    static void Destroy(VideoTexture* video);

    std::unique_ptr<platform::movie::Movie> movie; // null while closed
    int32_t frame = 0;                             // 0 .. frame count - 1
    int32_t width = 0;                             // pixels, of the movie's picture
    int32_t height = 0;
    float volume = 1.0f;

private:
    void AdvanceFrame();
    void CopyInto(Texture* texture, uint32_t kindSelector, int32_t x, int32_t y, uint32_t copyMode);
};
