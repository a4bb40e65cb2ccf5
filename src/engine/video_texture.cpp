/*
 * Plays a movie into a texture: a file is opened by name or through the engine's search paths, and
 * each update decodes at most one due frame and copies the current picture into a locked surface.
 * Open and Destroy manage whole objects, while OpenFile and Close replace or drop the movie inside
 * one. Both update methods share the same movie and frame counter, so a call to either advances
 * playback for both. With engine video playback off, opening succeeds without a movie and the
 * updates do nothing.
 */
#include "engine/video_texture.h"

#include <cctype>
#include <new>
#include <string>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/texture.h"
#include "platform/files.h"
#include "platform/gfx/gfx_device.h"
#include "platform/movie/movie.h"

namespace {

using platform::movie::PixelLayout;

// The copy mode of the open flags' doubling and interlace bits.
uint32_t CopyModeOf(uint32_t flags) {
    const bool doubleWidth = (flags & VideoTexture::kFlagDoubleWidth) != 0;
    const bool doubleHeight = (flags & VideoTexture::kFlagDoubleHeight) != 0;
    // The doubling bits choose within two parallel sets of modes, plain and interlaced. Both bits
    // together are tested first, since the width test below would otherwise win. Flags 0x1C, for
    // example, give the interlaced mode doubled both ways.
    if ((flags & VideoTexture::kFlagInterlaced) == 0) {
        if (doubleWidth && doubleHeight) {
            return platform::movie::kCopyDoubleBoth;
        }
        return doubleWidth    ? platform::movie::kCopyDoubleWidth
               : doubleHeight ? platform::movie::kCopyDoubleHeight
                              : platform::movie::kCopyNormal;
    }
    if (doubleWidth && doubleHeight) {
        return platform::movie::kCopyDoubleBothInterlaced;
    }
    return doubleWidth    ? platform::movie::kCopyDoubleWidthInterlaced
           : doubleHeight ? platform::movie::kCopyDoubleHeightInterlaced
                          : platform::movie::kCopyInterlaced;
}

// The description of the surface Texture::Lock picks for the selector (0: the texture's own kinds).
bool LockedSurfaceDesc(const Texture& texture, uint32_t kindSelector, platform::gfx::SurfaceDesc* desc) {
    const uint32_t kinds = (kindSelector & Texture::kKindMask) != 0 ? kindSelector : texture.flags;
    // Kinds are tried in the order image, render target, system. A requested kind whose surface is
    // null falls through to the next, but a failed description query ends the search with false.
    if ((kinds & Texture::kKindImage) != 0 && texture.imageSurface != nullptr) {
        return texture.imageSurface->GetDesc(desc) == platform::gfx::kOk;
    }
    if ((kinds & Texture::kKindRenderTarget) != 0 && texture.renderTargetSurface != nullptr) {
        return texture.renderTargetSurface->GetDesc(desc) == platform::gfx::kOk;
    }
    if ((kinds & Texture::kKindSystem) != 0 && texture.systemTexture != nullptr) {
        return texture.systemTexture->GetLevelDesc(0, desc) == platform::gfx::kOk;
    }
    return false;
}

// The movie's layout for a surface. Code 7 textures are created 32-bit, and only images read from 24-bit
// files are 24-bit, so the surface's own format decides rather than the code alone.
bool LayoutOf(platform::gfx::Format format, PixelLayout* layout) {
    switch (format) {
    case platform::gfx::kFmtA1R5G5B5:
    // The formats with an unused top bit or byte place their colours as the alpha formats do, so
    // each pair shares one layout.
    case platform::gfx::kFmtX1R5G5B5:
        *layout = PixelLayout::kA1R5G5B5;
        return true;
    case platform::gfx::kFmtR5G6B5:
        *layout = PixelLayout::kR5G6B5;
        return true;
    case platform::gfx::kFmtR8G8B8:
        *layout = PixelLayout::kR8G8B8;
        return true;
    case platform::gfx::kFmtA8R8G8B8:
    case platform::gfx::kFmtX8R8G8B8:
        *layout = PixelLayout::kA8R8G8B8;
        return true;
    default:
        // The layout stays unwritten here, so callers may read it only after a true result.
        return false;
    }
}

} // namespace

VideoTexture::VideoTexture() {
    ClearEngineErrorText();
}

// Defined here because destroying the movie pointer needs the complete Movie type, which the
// header only forward-declares.
VideoTexture::~VideoTexture() = default;

int32_t VideoTexture::Open(VideoTexture** out, const char* name, uint32_t flags, void* soundHandle) {
    if (out == nullptr) {
        return kEngineError;
    }
    *out = nullptr;
    VideoTexture* video = new (std::nothrow) VideoTexture();
    if (video == nullptr) {
        return kEngineError;
    }
    // The constructor cleared the error text, so a text present after a failure comes from this
    // attempt. The half-made object is freed and the caller's pointer stays null.
    if (video->OpenFile(name, flags, soundHandle) != kEngineOk) {
        delete video;
        return kEngineError;
    }
    *out = video;
    return kEngineOk;
}

int32_t VideoTexture::OpenFile(const char* name, uint32_t flags, void* soundHandle) {
    // Runs before the playback test, so the old movie is gone whatever the outcome of this call.
    Close();
    if (gEngineRecords.videoPlayback == 0) {
        return kEngineOk;
    }
    // A null name is treated as empty. "intro" becomes "INTRO.BIK".
    std::string upper = name != nullptr ? name : "";
    for (char& c : upper) {
        // The cast to unsigned char matters: passing a negative char to toupper is undefined.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The extension is looked for anywhere in the name, so "A.BIK.OLD" is left as it is.
    if (upper.find(kExtension) == std::string::npos) {
        upper += kExtension;
    }
    // A sound output that cannot play the track leaves the movie silent rather than failing it.
    const auto* sound = (flags & (kFlagMilesSound | kFlagDirectSound)) != 0
                            ? static_cast<const platform::movie::SoundOutput*>(soundHandle)
                            : nullptr;
    const uint32_t copyMode = CopyModeOf(flags);

    std::string error;
    std::string reported; // the first failure of a file that exists says more than "not found"
    movie = platform::movie::Movie::Open(upper.c_str(), copyMode, &error, sound);
    if (movie == nullptr && platform::FileExists(upper.c_str())) {
        reported = error;
    }
    const SearchPathTable& paths = gEngineRecords.searchPaths;
    // The loop stops at the first path whose file opens, so earlier search paths take precedence.
    // It is skipped when the name as given has already opened.
    for (int32_t i = 0; movie == nullptr && i < paths.Count(); ++i) {
        const std::string candidate = std::string(paths.Entry(i).path) + "\\" + upper;
        movie = platform::movie::Movie::Open(candidate.c_str(), copyMode, &error, sound);
        // Only the first failure of an existing file is kept; later ones do not replace it.
        if (movie == nullptr && reported.empty() && platform::FileExists(candidate.c_str())) {
            reported = error;
        }
    }
    if (movie == nullptr) {
        const std::string text =
            "Error: " + (reported.empty() ? error : reported) + " for BINK file " + upper;
        SetEngineErrorText(text.c_str());
        return kEngineError;
    }
    frame = 0;
    width = movie->Width();
    height = movie->Height();
    // The volume outlives the movie, so it is applied again to each new one. A volume of 0.5
    // becomes 16384.
    movie->SetVolume(0, static_cast<int32_t>(volume * 32768.0f));
    return kEngineOk;
}

void VideoTexture::AdvanceFrame() {
    // At most one frame is decoded per call, even if the caller is late. With three frames the
    // counter runs 0, 1, 2, 0.
    if (movie != nullptr && movie->FrameDue()) {
        movie->DecodeFrame();
        movie->NextFrame();
        // Read after the decode: a stream that ended early lowers the count.
        frame = (frame + 1) % movie->FrameCount();
    }
}

void VideoTexture::CopyInto(Texture* texture, uint32_t kindSelector, int32_t x, int32_t y,
                            uint32_t copyMode) {
    if (movie == nullptr || texture == nullptr || texture->format < 5 || texture->format > 8) {
        return;
    }
    platform::gfx::SurfaceDesc desc;
    PixelLayout layout;
    // Checked before locking, so these early returns have no lock to release.
    if (!LockedSurfaceDesc(*texture, kindSelector, &desc) || !LayoutOf(desc.format, &layout)) {
        return;
    }
    void* pixels = texture->Lock(kindSelector, 0);
    if (pixels == nullptr) {
        return;
    }
    // The surface's own size bounds the copy: the texture's fields may name a larger picture.
    movie->CopyFrame(pixels, texture->pitch, static_cast<int32_t>(desc.width),
                     static_cast<int32_t>(desc.height), x, y, layout, copyMode);
    // The unlock must name the same selector and level as the lock. The flag below is cleared only
    // once a copy has been made.
    texture->Unlock(kindSelector, 0);
    texture->flags &= ~Texture::kFlagResident;
}

int32_t VideoTexture::Update(Texture* texture, int32_t x, int32_t y, uint32_t flags) {
    // kUpdateCopyAll changes nothing: every copy writes every pixel.
    (void)flags;
    if (gEngineRecords.videoPlayback == 0) {
        return 0;
    }
    AdvanceFrame();
    // The copy is made even when no new frame was due, so the texture gets the current picture on
    // each call.
    CopyInto(texture, 0, x, y, platform::movie::kCopyNormal);
    // This reports a state, not an event: repeated calls return 1 for as long as the counter stays
    // at 0, including before the first frame falls due.
    return frame == 0 ? 1 : 0;
}

void VideoTexture::UpdateSystemTexture(Texture* texture, int32_t x, int32_t y, uint32_t flags) {
    if (gEngineRecords.videoPlayback == 0) {
        return;
    }
    AdvanceFrame();
    CopyInto(texture, Texture::kKindSystem, x, y,
             (flags & kUpdateInterlaced) != 0 ? platform::movie::kCopyInterlaced
                                              : platform::movie::kCopyNormal);
}

void VideoTexture::SetVolume(float newVolume) {
    if (gEngineRecords.videoPlayback == 0) {
        return;
    }
    // Written so that NaN is ignored too.
    if (newVolume == volume || !(newVolume >= 0.0f && newVolume <= 1.0f)) {
        return;
    }
    // Stored even without a movie, so that the next OpenFile can apply it.
    volume = newVolume;
    if (movie != nullptr) {
        movie->SetVolume(0, static_cast<int32_t>(newVolume * 32768.0f));
    }
}

int32_t VideoTexture::Close() {
    // Only the movie is released. The frame, width, height and volume keep their values, and the
    // first three change when another movie opens.
    movie.reset();
    return kEngineOk;
}

void VideoTexture::Destroy(VideoTexture* video) {
    if (video != nullptr) {
        video->Close();
        delete video;
    }
}
