/*
 * Creates, loads, copies, fills, locks and releases the pixel storage behind engine textures, and
 * moves textures in and out of device memory. A texture can hold up to four kinds of storage
 * (image surface, render target surface, system texture, device texture), and kind bits in its
 * flags tell CreateSurfaces which ones to make. Pixels are normally written to the lockable kinds;
 * writing drops the resident flag, and MakeTextureResident later uploads the system texture into
 * the device texture. Device calls leave their outcome in lastResult, which later calls overwrite,
 * so a method that must clean up first saves it. Render targets go another way: their picture
 * exists only on the device, so they are left out of eviction and have their own release and
 * restore pair.
 */
#include "engine/gfx_device.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device_internal.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/pixel_formats.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "platform/gfx/gfx_image.h"

using namespace platform::gfx;
using gfxdevice::SetResultError;

namespace gfxdevice {

// kPixelRgb is looked up as kPixelArgb, so both codes lead to the same format. The no-alpha flag
// then swaps the alpha format for its X twin, for example A8R8G8B8 for X8R8G8B8; the twin has the
// same pixel size, so row sizes stay valid. Formats outside the two tested ones, such as A4R4G4B4,
// pass through unchanged.
Format TextureFormatOf(uint32_t code, uint32_t textureFlags) {
    Format format = kFmtUnknown;
    CodeToFormat(&format, code == kPixelRgb ? kPixelArgb : static_cast<int32_t>(code), 0);
    if ((textureFlags & ::Texture::kFlagNoAlpha) != 0) {
        if (format == kFmtA8R8G8B8) {
            format = kFmtX8R8G8B8;
        } else if (format == kFmtA1R5G5B5) {
            format = kFmtX1R5G5B5;
        }
    }
    return format;
}

// Returns 0 for a format that is not listed, kFmtUnknown included. Callers must test for 0 before
// comparing two sizes, or two unknown formats would count as equal and be copied byte for byte.
int32_t BytesPerPixel(Format format) {
    switch (format) {
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
    case kFmtA4R4G4B4:
        return 2;
    case kFmtR8G8B8:
        return 3;
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
        return 4;
    default:
        return 0;
    }
}

} // namespace gfxdevice

namespace {

constexpr char kSurfaceError[] = "Could not allocate DirectDraw surface";

// Holds one reference on a level surface and releases it when it goes.
class LevelSurface {
public:
    LevelSurface() = default;
    ~LevelSurface() {
        if (surface_ != nullptr) {
            surface_->Release();
        }
    }
    LevelSurface(const LevelSurface&) = delete;
    LevelSurface& operator=(const LevelSurface&) = delete;

    // The surface of a kind of the texture (level n of kinds 4 and 8); null when it does not exist.
    Surface* Take(::Texture* texture, uint32_t kind, int32_t level) {
        // A negative level would turn into a huge unsigned one in the cast in FromTexture.
        if (level < 0) {
            return nullptr;
        }
        // The switch compares the whole value, so kind must be exactly one kind bit; 0 from
        // FirstAvailableKind or a combination of bits gives null. Image and render target surfaces
        // have no mip chain, hence the level 0 test.
        switch (kind) {
        case ::Texture::kKindImage:
            return Hold(level == 0 ? texture->imageSurface : nullptr);
        case ::Texture::kKindRenderTarget:
            return Hold(level == 0 ? texture->renderTargetSurface : nullptr);
        case ::Texture::kKindSystem:
            return FromTexture(texture->systemTexture, level);
        case ::Texture::kKindDevice:
            return FromTexture(texture->deviceTexture, level);
        default:
            return nullptr;
        }
    }

    Surface* get() const { return surface_; }

private:
    // The texture keeps its own reference to this surface, so one is added here to balance the
    // Release in the destructor. The earlier value of surface_ is overwritten without a release,
    // so Take may be called again only after it returned null, as SetRenderTarget does.
    Surface* Hold(Surface* surface) {
        if (surface != nullptr) {
            surface->AddRef();
        }
        surface_ = surface;
        return surface;
    }
    // GetSurfaceLevel already hands out a counted reference, so no AddRef follows. The pointer is
    // reset on failure so that the destructor does not release something that was never obtained.
    Surface* FromTexture(platform::gfx::Texture* texture, int32_t level) {
        if (texture == nullptr || Failed(texture->GetSurfaceLevel(static_cast<uint32_t>(level), &surface_))) {
            surface_ = nullptr;
        }
        return surface_;
    }

    Surface* surface_ = nullptr;
};

// The first kind the texture holds, in the order system texture, device texture, image, render target.
uint32_t FirstAvailableKind(const ::Texture& texture) {
    // The order matters to Blit and CopySurface, which work on whatever this picks: a texture with
    // both a system and a device copy is changed in system memory, and the device copy is
    // refreshed by a later upload.
    if (texture.systemTexture != nullptr) {
        return ::Texture::kKindSystem;
    }
    if (texture.deviceTexture != nullptr) {
        return ::Texture::kKindDevice;
    }
    if (texture.imageSurface != nullptr) {
        return ::Texture::kKindImage;
    }
    if (texture.renderTargetSurface != nullptr) {
        return ::Texture::kKindRenderTarget;
    }
    // Matches no case in LevelSurface::Take, so a texture without storage ends as a null surface
    // there.
    return 0;
}

// A null surface and a failed query both give kFmtUnknown, for which BytesPerPixel returns 0, so
// callers need only that one check.
Format SurfaceFormat(Surface* surface) {
    SurfaceDesc desc;
    if (surface == nullptr || Failed(surface->GetDesc(&desc))) {
        return kFmtUnknown;
    }
    return desc.format;
}

// Whether a rectangle lies inside a texture.
bool Inside(const ::Texture& texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The sums are made in 64 bits: x = 2147483647 with width 1 gives 2147483648 and is refused,
    // where a 32-bit sum would overflow. Zero sizes are accepted, even on the far edge.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
           static_cast<int64_t>(x) + width <= texture.width &&
           static_cast<int64_t>(y) + height <= texture.height;
}

// A colour key copy of rows of 4-byte pixels whose engine code is 7 (8-8-8 kept in 32 bits): the key is
// the low 24 bits, 0xFFFFFF meaning none, and a pixel is skipped when its three colour bytes equal it.
void CopyRect24In32(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                    int32_t width, int32_t height, uint32_t key) {
    // Dropping the top byte lets a key of -1 (0xFFFFFFFF) become 0xFFFFFF, the value for no key.
    // White can therefore not be used as a key here.
    key &= 0xFFFFFF;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(row) * sourcePitch;
        uint8_t* d = dest + static_cast<ptrdiff_t>(row) * destPitch;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            // The first byte in memory is the lowest of the value: bytes FF 00 00 make 0x0000FF
            // and match the key 0x0000FF. The fourth byte takes no part in the test.
            const uint32_t value = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                                   static_cast<uint32_t>(s[2]) << 16;
            if (key == 0xFFFFFF || value != key) {
                // All four bytes are copied, so the fourth byte of the source replaces that of the
                // destination as well.
                std::memcpy(d, s, 4);
            }
        }
    }
}

// Whether the software blitter of the source format code skips at least one pixel of the rectangle: the key
// rules of the row copies (code 7 its colour bytes, code 8 the whole 32-bit pixel against the key's low 24
// bits, every other code the 16-bit pixel).
bool HasKeyedPixel(uint32_t sourceCode, int32_t bytes, const uint8_t* source, int32_t pitch, int32_t width,
                   int32_t height, uint32_t key) {
    // These tests must stay in step with the routines CopyKeyedRows selects. A false result makes
    // CopyThroughScratch take the unkeyed copy, so a keyed pixel missed here would overwrite the
    // destination.
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(row) * pitch;
        for (int32_t x = 0; x < width; ++x, s += bytes) {
            if (sourceCode == 7 && (bytes == 3 || bytes == 4)) {
                const uint32_t value = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                                       static_cast<uint32_t>(s[2]) << 16;
                if ((key & 0xFFFFFF) != 0xFFFFFF && value == (key & 0xFFFFFF)) {
                    return true;
                }
            } else if (sourceCode == 8 && bytes == 4) {
                uint32_t value;
                std::memcpy(&value, s, 4);
                // The pixel is compared with all its 32 bits, so only one whose top byte is 0 can
                // match: key 0x00FF00FF skips the pixel 0x00FF00FF but not 0xFFFF00FF. No key
                // means all 32 bits set here, not just the low 24.
                if (key != 0xFFFFFFFF && value == (key & 0xFFFFFF)) {
                    return true;
                }
            } else if (bytes == 2) {
                uint16_t value;
                std::memcpy(&value, s, 2);
                // Only the low 16 bits of the key count, so -1 becomes 0xFFFF and switches keying
                // off. A real key must already be packed in the 16-bit layout of the pixels.
                if ((key & 0xFFFF) != 0xFFFF && value == (key & 0xFFFF)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Copies rows of equal pixel size with the software blitter the source format code selects. False when the
// pixel size has no routine for that code.
bool CopyKeyedRows(uint32_t sourceCode, int32_t bytes, const uint8_t* source, int32_t sourcePitch,
                   uint8_t* dest, int32_t destPitch, int32_t width, int32_t height, uint32_t key) {
    // The code alone does not settle the pixel size, which comes from the real surface format;
    // hence both are tested. When false is returned nothing has been written, and callers rely on
    // that to report an error without a half-finished copy.
    if (sourceCode == 7) {
        // Code 7 pixels are kept in 32 bits; the key applies to their colour bytes.
        if (bytes == 4) {
            CopyRect24In32(source, sourcePitch, dest, destPitch, width, height, key);
            return true;
        }
        if (bytes == 3) {
            GfxDevice::CopyRect24(source, sourcePitch, dest, destPitch, width, height, key);
            return true;
        }
        return false;
    }
    if (sourceCode == 8 && bytes == 4) {
        GfxDevice::CopyRect32(source, sourcePitch, dest, destPitch, width, height, key);
        return true;
    }
    // Reached by every code except 7, so all 16-bit layouts share one routine; the comparison is
    // on raw bits and needs no knowledge of the channels.
    if (bytes == 2) {
        GfxDevice::CopyRect16(source, sourcePitch, dest, destPitch, width, height, key);
        return true;
    }
    return false;
}

// A lockable image surface made for one copy, released when it goes.
class ScratchSurface {
public:
    ScratchSurface(Device* device, Format format, int32_t width, int32_t height) {
        // A null device and a failed creation both leave get() null, which is the only sign of
        // failure, so the user must test it before locking or copying.
        if (device != nullptr &&
            Failed(device->CreateImageSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                              format, &surface_))) {
            surface_ = nullptr;
        }
    }
    ~ScratchSurface() {
        if (surface_ != nullptr) {
            surface_->Release();
        }
    }
    ScratchSurface(const ScratchSurface&) = delete;
    ScratchSurface& operator=(const ScratchSurface&) = delete;

    Surface* get() const { return surface_; }

private:
    Surface* surface_ = nullptr;
};

// The copy for a rectangle of which one side cannot be locked (a render target such as the back buffer).
// Without a key, when the source holds no keyed pixel, or when the pixel sizes differ (the software blitter
// has no routine for that), one converting device copy does. Otherwise the keyed pixels must keep what the
// destination shows: its rectangle is read into a scratch surface, the source is copied over it with the key
// and the result written back.
Result CopyThroughScratch(Device* device, Surface* from, const Rect& sourceRect, Surface* to,
                          const Rect& destRect, uint32_t sourceCode, uint32_t key) {
    // The formats are read from the surfaces rather than from the textures' codes, since a render
    // target may have been created in a format other than its code suggests.
    const Format sourceFormat = SurfaceFormat(from);
    const Format destFormat = SurfaceFormat(to);
    const int32_t bytes = gfxdevice::BytesPerPixel(sourceFormat);
    // No scratch surface is needed on this path, and the key is not applied:
    // LoadSurfaceFromSurface converts between the formats and writes every pixel of the rectangle.
    if (device == nullptr || bytes == 0 || bytes != gfxdevice::BytesPerPixel(destFormat)) {
        return LoadSurfaceFromSurface(to, &destRect, from, &sourceRect, kFilterNone, 0);
    }
    const int32_t width = sourceRect.right - sourceRect.left;
    const int32_t height = sourceRect.bottom - sourceRect.top;
    const Point origin{0, 0};
    // CopyRects does not convert formats, so each scratch surface is made in the format of the
    // surface it exchanges pixels with: this one in the source's, merged in the destination's.
    ScratchSurface source(device, sourceFormat, width, height);
    if (source.get() == nullptr) {
        return kErrOutOfVideoMemory;
    }
    Result result = device->CopyRects(from, &sourceRect, 1, source.get(), &origin);
    if (Failed(result)) {
        return result;
    }
    LockedRect in;
    // The image surface can be locked even where the original could not. From here on every way
    // out has to unlock it.
    result = source.get()->LockRect(&in, nullptr, kLockReadOnly);
    if (Failed(result)) {
        return result;
    }
    const auto* s = static_cast<const uint8_t*>(in.bits);
    if (!HasKeyedPixel(sourceCode, bytes, s, in.pitch, width, height, key)) {
        // The lock must be given back on this early way out; the copy then reads from the original
        // surface, not from the scratch one.
        source.get()->UnlockRect();
        return LoadSurfaceFromSurface(to, &destRect, from, &sourceRect, kFilterNone, 0);
    }
    ScratchSurface merged(device, destFormat, width, height);
    LockedRect out;
    // The destination is read before the keyed copy, so that pixels skipped by the key already
    // hold what the destination shows. Without this step they would be written back with undefined
    // contents.
    result = merged.get() == nullptr ? kErrOutOfVideoMemory
                                     : device->CopyRects(to, &destRect, 1, merged.get(), &origin);
    if (Succeeded(result)) {
        result = merged.get()->LockRect(&out, nullptr, 0);
    }
    if (Failed(result)) {
        source.get()->UnlockRect();
        return result;
    }
    const bool copied = CopyKeyedRows(sourceCode, bytes, s, in.pitch, static_cast<uint8_t*>(out.bits),
                                      out.pitch, width, height, key);
    // Both locks end before the write-back because CopyRects cannot read a locked surface.
    merged.get()->UnlockRect();
    source.get()->UnlockRect();
    // CopyKeyedRows has no routine for this code and size, for instance code 7 with 2-byte pixels.
    // Leaving here keeps the destination as it was.
    if (!copied) {
        return kErrInvalidCall;
    }
    // Null rectangles stand for the whole scratch surface, which is exactly as large as the
    // rectangle. With destRect {10, 20, 42, 52} and a source rectangle of the same size, a 32 by
    // 32 picture is written back at (10, 20).
    const Point at{destRect.left, destRect.top};
    return device->CopyRects(merged.get(), nullptr, 1, to, &at);
}

} // namespace

// Goes through the kinds in a fixed order: image, render target surface, device texture, system
// texture. The system texture has to come last because a device texture that cannot be made as a
// render target sets the system bit on the way. On failure, kinds made earlier in the call stay
// with the texture, and ReleaseSurfaces frees them.
int GfxDevice::CreateSurfaces(::Texture* texture, int32_t levels) {
    if (texture == nullptr || device == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // A level count of 0 would make CreateTexture build the full mip chain, so anything below 1
    // becomes a single level.
    if (levels <= 0) {
        levels = 1;
    }
    const auto width = static_cast<uint32_t>(texture->width > 0 ? texture->width : 0);
    const auto height = static_cast<uint32_t>(texture->height > 0 ? texture->height : 0);
    const Format format = gfxdevice::TextureFormatOf(texture->format, texture->flags);
    // Stores the result itself because some failures, such as kErrNotAvailable below, come from a
    // check here and not from a device call that has set lastResult.
    auto fail = [&](Result result) {
        lastResult = result;
        SetResultError(kSurfaceError, result, false);
        return kEngineError;
    };
    // Kinds that exist already are kept: a second call for the same texture adds only what is missing.
    if ((texture->flags & ::Texture::kKindImage) != 0 && texture->imageSurface == nullptr) {
        lastResult = device->CreateImageSurface(width, height, format, &texture->imageSurface);
        if (Failed(lastResult)) {
            return fail(lastResult);
        }
    }
    if ((texture->flags & ::Texture::kKindRenderTarget) != 0 && texture->renderTargetSurface == nullptr) {
        Format target = backBufferFormat;
        // Without the render target flag the surface takes the back buffer's format, whatever the
        // texture's own code says. With it, the texture's depth selects one of the device's two
        // render target formats.
        if ((texture->flags & ::Texture::kFlagRenderTarget) != 0) {
            target = texture->bitsPerPixel == 32   ? renderTargetFormat32
                     : texture->bitsPerPixel == 16 ? renderTargetFormat16
                                                   : backBufferFormat;
        }
        if (!CheckRenderTargetFormat(backBufferFormat, target, kRTypeSurface)) {
            return fail(kErrNotAvailable);
        }
        lastResult = device->CreateRenderTarget(width, height, target, kMultiSampleNone, false,
                                                &texture->renderTargetSurface);
        if (Failed(lastResult)) {
            return fail(lastResult);
        }
    }
    Format deviceFormat = format;
    uint32_t usage = 0;
    int32_t deviceLevels = levels;
    // Both bits must be set for a texture that can be rendered to; the device bit alone means an
    // ordinary texture, which skips the format search.
    const uint32_t renderTexture = ::Texture::kFlagRenderTarget | ::Texture::kKindDevice;
    // Clearing both bits and setting the system bit turns the texture into an ordinary one, and
    // the last block of the method then creates its storage. Later calls no longer treat it as a
    // render target either.
    auto fallBackToSystem = [&]() {
        texture->flags = (texture->flags & ~renderTexture) | ::Texture::kKindSystem;
    };
    if ((texture->flags & renderTexture) == renderTexture && texture->deviceTexture == nullptr) {
        const Format first = texture->bitsPerPixel == 32   ? renderTargetFormat32
                             : texture->bitsPerPixel == 16 ? renderTargetFormat16
                                                           : backBufferFormat;
        // The second choice is the other depth. With 16 bits per pixel the 16-bit format is tried
        // first and the 32-bit one next; with 32 it is the reverse; for other depths the back
        // buffer's format comes first and the 16-bit one next.
        const Format other = texture->bitsPerPixel == 16 ? renderTargetFormat32 : renderTargetFormat16;
        Format accepted = kFmtUnknown;
        if (CheckRenderTargetFormat(backBufferFormat, first, kRTypeTexture)) {
            accepted = first;
        } else if (CheckRenderTargetFormat(backBufferFormat, other, kRTypeTexture)) {
            accepted = other;
        }
        if (accepted != kFmtUnknown) {
            // Marked resident at once because there is no system copy to upload. The usage flag
            // keeps FindResidentVictim and UnbindSceneTextures away from it, since its picture
            // could not be loaded again.
            texture->flags |= ::Texture::kFlagRenderTargetUsage | ::Texture::kFlagResident;
            usage = kUsageRenderTarget;
            deviceLevels = 1;
            deviceFormat = accepted;
            int32_t bits = 0;
            int32_t code = 0;
            // The texture's code and depth are rewritten to the accepted format, so later users of
            // the pixels, and a later rebuild of the target, go by what the device really holds.
            FormatToCode(accepted, &bits, &code);
            texture->format = static_cast<uint32_t>(code);
            texture->bitsPerPixel = static_cast<uint32_t>(bits);
        } else {
            fallBackToSystem();
        }
    }
    if ((texture->flags & ::Texture::kKindDevice) != 0 && texture->deviceTexture == nullptr) {
        lastResult = device->CreateTexture(width, height, static_cast<uint32_t>(deviceLevels), usage,
                                           deviceFormat, kPoolDefault, &texture->deviceTexture);
        if (Failed(lastResult)) {
            texture->deviceTexture = nullptr;
            // Only a render target may fall back to system memory. For an ordinary texture a
            // failed device copy ends the call.
            if ((texture->flags & ::Texture::kFlagRenderTarget) == 0) {
                return fail(lastResult);
            }
            fallBackToSystem();
        } else if ((texture->flags & ::Texture::kFlagRenderTarget) != 0 &&
                   (texture->flags & ::Texture::kFlagNoDepthSurface) == 0) {
            texture->depthSurface = std::make_unique<::Texture>();
            // Still a success: with depthSurface empty, SetRenderTarget uses the main depth
            // surface for this texture.
            if (CreateDepthSurface(nullptr, texture, texture->depthSurface.get(), 0) != kEngineOk) {
                // The target renders with the device's main depth surface.
                texture->depthSurface.reset();
                return kEngineOk;
            }
            // A new device texture has undefined contents, so it is cleared to 0. This goes
            // through the render target branch of FillTextureRect, which leaves the back buffer as
            // the current target; a caller in the middle of rendering elsewhere must set its
            // target again.
            FillTextureRect(texture, 0, 0, texture->width, texture->height, 0);
        }
    }
    if ((texture->flags & ::Texture::kKindSystem) != 0 && texture->systemTexture == nullptr) {
        // Uses levels and format, not the device variants, so a render target that was refused
        // above gets its requested mip chain and the format of its original code.
        lastResult = device->CreateTexture(width, height, static_cast<uint32_t>(levels), 0, format,
                                           kPoolSystemMem, &texture->systemTexture);
        if (Failed(lastResult)) {
            texture->systemTexture = nullptr;
            return fail(lastResult);
        }
    }
    return kEngineOk;
}

// Every kind bit is cleared even where nothing was held, so a following CreateSurfaces makes
// nothing until the caller sets the bits for the kinds wanted. Calling it twice is harmless, since
// pointers are nulled as they are released.
int GfxDevice::ReleaseSurfaces(::Texture* texture) {
    if (texture == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    if (texture->systemTexture != nullptr) {
        texture->systemTexture->Release();
        texture->systemTexture = nullptr;
    }
    texture->flags &= ~::Texture::kKindSystem;
    if (texture->deviceTexture != nullptr) {
        // The depth surface belongs to the render target and goes first, while the device texture
        // still exists. The depthSurface object itself stays with the texture.
        if ((texture->flags & ::Texture::kFlagRenderTarget) != 0 && texture->depthSurface != nullptr &&
            texture->depthSurface->renderTargetSurface != nullptr) {
            ReleaseDepthSurface(texture->depthSurface.get());
        }
        // A plain Release would leave a stage cache remembering a texture that is gone;
        // UnbindDeviceTexture clears those entries first.
        UnbindDeviceTexture(texture);
    }
    texture->flags &= ~::Texture::kKindDevice;
    if (texture->imageSurface != nullptr) {
        texture->imageSurface->Release();
        texture->imageSurface = nullptr;
    }
    texture->flags &= ~::Texture::kKindImage;
    if (texture->renderTargetSurface != nullptr) {
        texture->renderTargetSurface->Release();
        texture->renderTargetSurface = nullptr;
    }
    texture->flags &= ~::Texture::kKindRenderTarget;
    return kEngineOk;
}

// Each side uses its own first available kind, so the copy may run between different kinds and
// formats. The same level is used on both sides; for an image or render target surface only level
// 0 exists, and other levels end in the parameter error.
int GfxDevice::CopySurface(::Texture* source, ::Texture* dest, int32_t level) {
    if (source == nullptr || dest == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    LevelSurface from;
    LevelSurface to;
    if (from.Take(source, FirstAvailableKind(*source), level) == nullptr ||
        to.Take(dest, FirstAvailableKind(*dest), level) == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    lastResult = LoadSurfaceFromSurface(to.get(), nullptr, from.get(), nullptr, kFilterNone, 0);
    return Succeeded(lastResult) ? kEngineOk : kEngineError;
}

int GfxDevice::CopyIntoTexture(::Texture* source, uint32_t sourceKind, ::Texture* dest, uint32_t destKind,
                               uint32_t flags) {
    if (source == nullptr || dest == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // Creates only the kinds named in dest's flags that are missing, so destKind must be among
    // them, or Take finds no surface below.
    if (CreateSurfaces(dest, dest->mipLevels) != kEngineOk) {
        return kEngineError;
    }
    // With this flag the call serves only to create the storage, and neither surface is looked at.
    if ((flags & ::Texture::kFlagNoCopy) != 0) {
        return kEngineOk;
    }
    LevelSurface from;
    LevelSurface to;
    if (from.Take(source, sourceKind, 0) == nullptr || to.Take(dest, destKind, 0) == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // The keys carry full alpha, so they stand for opaque black and opaque magenta. The source's
    // keyColor is not consulted.
    const Color key = (dest->flags & ::Texture::kFlagKeyColor) != 0 ? 0xFF000000 : 0xFFFF00FF;
    lastResult = LoadSurfaceFromSurface(to.get(), nullptr, from.get(), nullptr, kFilterTriangle, key);
    if (Failed(lastResult)) {
        return kEngineError;
    }
    // Level 0 has just changed, so the smaller levels are rebuilt from it with a box filter. Only
    // the system texture is treated; a device texture receives its levels through the upload in
    // MakeTextureResident.
    if (dest->mipLevels > 1 && dest->systemTexture != nullptr) {
        lastResult = FilterTexture(dest->systemTexture, 0, kFilterBox);
        if (Failed(lastResult)) {
            return kEngineError;
        }
    }
    return kEngineOk;
}

// Level 0 must be loaded first: it alone takes over the picture's size and format and creates the
// storage, while other levels need a surface that already exists.
int GfxDevice::LoadImageFromMemory(const void* data, size_t size, ::Texture* texture, uint32_t kind,
                                   int32_t level) {
    if (data == nullptr || size == 0 || texture == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // A key of 0 switches keying off, and that happens only for a texture with its own alpha and
    // no key flag. With the key flag, a keyColor of 0x00FF00 becomes 0xFF00FF00, because the
    // loader compares alpha too, and a keyColor of 0 stands for magenta.
    Color key = 0;
    if ((texture->flags & ::Texture::kFlagKeyColor) != 0) {
        key = texture->keyColor == 0 ? 0xFFFF00FF : (texture->keyColor | 0xFF000000);
    } else if ((texture->flags & ::Texture::kFlagOwnAlpha) == 0) {
        key = 0xFFFF00FF;
    }
    ImageInfo info;
    lastResult = GetImageInfoFromFileInMemory(data, size, &info);
    if (Failed(lastResult)) {
        return kEngineError;
    }
    if (level == 0) {
        texture->width = static_cast<int32_t>(info.width);
        texture->height = static_cast<int32_t>(info.height);
        // The kind bit has to be set before CreateSurfaces, which creates only what the flags
        // name. Surfaces that exist already are kept at their old size, so a picture of another
        // size needs ReleaseSurfaces beforehand.
        texture->flags |= kind;
        int32_t bits = 0;
        int32_t code = 0;
        FormatToCode(info.format, &bits, &code);
        texture->bitsPerPixel = static_cast<uint32_t>(bits);
        texture->format = static_cast<uint32_t>(code);
        if (CreateSurfaces(texture, texture->mipLevels) != kEngineOk) {
            return kEngineError;
        }
    }
    LevelSurface target;
    if (target.Take(texture, kind, level) == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    lastResult =
        LoadSurfaceFromFileInMemory(target.get(), nullptr, data, size, nullptr, kFilterNone, key, nullptr);
    return Succeeded(lastResult) ? kEngineOk : kEngineError;
}

// Each output pointer may be null when the value is not wanted, and none is written on failure.
// Empty data is turned into kErrInvalidCall, so lastResult explains the failure in both cases.
int GfxDevice::GetImageInfoFromMemory(const void* data, size_t size, int32_t* width, int32_t* height,
                                      int32_t* formatCode) {
    ImageInfo info;
    lastResult =
        data != nullptr && size != 0 ? GetImageInfoFromFileInMemory(data, size, &info) : kErrInvalidCall;
    if (Failed(lastResult)) {
        return kEngineError;
    }
    if (width != nullptr) {
        *width = static_cast<int32_t>(info.width);
    }
    if (height != nullptr) {
        *height = static_cast<int32_t>(info.height);
    }
    if (formatCode != nullptr) {
        FormatToCode(info.format, nullptr, formatCode);
    }
    return kEngineOk;
}

// Tries image, render target, then system texture, and takes the first that is both named in kind
// and present; the device texture is never locked here. The caller steps through rows with
// texture->pitch, which is set only on success, and must call UnlockSurface with the same level
// and kind.
void* GfxDevice::LockSurface(::Texture* texture, int32_t level, uint32_t kind) {
    if (texture == nullptr || level < 0) {
        return nullptr;
    }
    if ((kind & ::Texture::kKindMask) == 0) {
        // No kind named (0, or only the read-only bit): the texture's own kinds.
        kind |= texture->flags;
    }
    const uint32_t flags = (kind & ::Texture::kFlagReadOnly) != 0 ? uint32_t{kLockReadOnly} : 0u;
    LockedRect locked;
    // The level counts only for the system texture; the other two kinds have a single picture and
    // ignore it.
    if ((kind & ::Texture::kKindImage) != 0 && texture->imageSurface != nullptr) {
        lastResult = texture->imageSurface->LockRect(&locked, nullptr, flags);
    } else if ((kind & ::Texture::kKindRenderTarget) != 0 && texture->renderTargetSurface != nullptr) {
        lastResult = texture->renderTargetSurface->LockRect(&locked, nullptr, flags);
    } else if ((kind & ::Texture::kKindSystem) != 0 && texture->systemTexture != nullptr) {
        lastResult = texture->systemTexture->LockRect(static_cast<uint32_t>(level), &locked, nullptr, flags);
    } else {
        return nullptr;
    }
    if (Failed(lastResult)) {
        return nullptr;
    }
    texture->pitch = locked.pitch;
    return locked.bits;
}

Result GfxDevice::UnlockSurface(::Texture* texture, int32_t level, uint32_t kind) {
    if (texture == nullptr || level < 0) {
        return kErrInvalidCall;
    }
    // Repeats the selection of LockSurface, so kind, the texture's flags and its surfaces must not
    // change between the two calls, or a different surface would be unlocked.
    if ((kind & ::Texture::kKindMask) == 0) {
        kind |= texture->flags;
    }
    if ((kind & ::Texture::kKindImage) != 0 && texture->imageSurface != nullptr) {
        lastResult = texture->imageSurface->UnlockRect();
    } else if ((kind & ::Texture::kKindRenderTarget) != 0 && texture->renderTargetSurface != nullptr) {
        lastResult = texture->renderTargetSurface->UnlockRect();
    } else if ((kind & ::Texture::kKindSystem) != 0 && texture->systemTexture != nullptr) {
        lastResult = texture->systemTexture->UnlockRect(static_cast<uint32_t>(level));
    } else {
        lastResult = kErrInvalidCall;
    }
    return lastResult;
}

// Takes one of three ways: a plain device copy, a keyed row copy between two locked surfaces, or
// CopyThroughScratch when one of them cannot be locked. A key of -1 copies every pixel, and -2
// asks for the device copy.
int GfxDevice::Blit(::Texture* source, int32_t sx, int32_t sy, ::Texture* dest, int32_t dx, int32_t dy,
                    int32_t width, int32_t height, int32_t key) {
    if (source == nullptr || dest == nullptr || !Inside(*source, sx, sy, width, height) ||
        !Inside(*dest, dx, dy, width, height)) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // The device copy no longer matches once the pixels change; without the flag
    // MakeTextureResident uploads again before the next use.
    dest->flags &= ~::Texture::kFlagResident;
    if (width == 0 || height == 0) {
        return kEngineOk;
    }
    LevelSurface from;
    LevelSurface to;
    from.Take(source, FirstAvailableKind(*source), 0);
    to.Take(dest, FirstAvailableKind(*dest), 0);
    if (from.get() == nullptr || to.get() == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const Rect sourceRect{sx, sy, sx + width, sy + height};
    const Format sourceFormat = SurfaceFormat(from.get());
    const Format destFormat = SurfaceFormat(to.get());
    // CopyRects knows neither keys nor conversion, so on this path the key is ignored and both
    // surfaces need the same format.
    if (source->format > 8 || dest->format > 8 || key == -2) {
        const Point point{dx, dy};
        lastResult = device != nullptr ? device->CopyRects(from.get(), &sourceRect, 1, to.get(), &point)
                                       : kErrInvalidCall;
        return Succeeded(lastResult) ? kEngineOk : kEngineError;
    }
    LockedRect in;
    LockedRect out;
    const Rect destRect{dx, dy, dx + width, dy + height};
    const uint32_t k = static_cast<uint32_t>(key);
    const bool sourceLocked = Succeeded(from.get()->LockRect(&in, &sourceRect, kLockReadOnly));
    // The destination is locked only if the source lock worked, and a source lock that did succeed
    // is given back before the scratch path, since a locked surface cannot take part in device
    // copies.
    if (!sourceLocked || Failed(to.get()->LockRect(&out, &destRect, 0))) {
        if (sourceLocked) {
            from.get()->UnlockRect();
        }
        lastResult =
            CopyThroughScratch(device, from.get(), sourceRect, to.get(), destRect, source->format, k);
        return Succeeded(lastResult) ? kEngineOk : kEngineError;
    }
    const int32_t bytes = gfxdevice::BytesPerPixel(sourceFormat);
    int result = kEngineOk;
    // Rows of different pixel sizes cannot be copied byte for byte.
    if (bytes == 0 || bytes != gfxdevice::BytesPerPixel(destFormat) ||
        !CopyKeyedRows(source->format, bytes, static_cast<const uint8_t*>(in.bits), in.pitch,
                       static_cast<uint8_t*>(out.bits), out.pitch, width, height, k)) {
        SetEngineErrorText(kInvalidParameters);
        result = kEngineError;
    }
    to.get()->UnlockRect();
    from.get()->UnlockRect();
    return result;
}

int GfxDevice::FillTextureRect(::Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                               uint32_t colour) {
    if (texture == nullptr || device == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // Only the part inside the texture is filled.
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    // With x = -4 and width = 10 the fill runs from 0 to 6: the right edge is computed from the
    // unclipped x, so the part cut off on the left does not widen the rest. A negative width
    // yields right <= left and fills nothing, which counts as success.
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, texture->width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, texture->height);
    if (right <= left || bottom <= top) {
        return kEngineOk;
    }
    const Rect rect{left, top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    if ((texture->flags & ::Texture::kFlagRenderTarget) != 0) {
        // A render target's picture lives in its device texture, so it stays resident.
        SetRenderTarget(texture, 0);
        lastResult = device->Clear(1, &rect, kClearTarget, colour, 1.0f, 0);
        // Switching back to the back buffer overwrites lastResult, so the outcome of the clear is
        // saved first.
        const Result cleared = lastResult;
        SetRenderTarget(nullptr, 0);
        return Succeeded(cleared) ? kEngineOk : kEngineError;
    }
    texture->flags &= ~::Texture::kFlagResident;
    LockedRect locked;
    // The same order is repeated for the unlock below. If one changes, the other has to follow, or
    // a surface stays locked.
    if (texture->imageSurface != nullptr) {
        lastResult = texture->imageSurface->LockRect(&locked, &rect, 0);
    } else if (texture->renderTargetSurface != nullptr) {
        lastResult = texture->renderTargetSurface->LockRect(&locked, &rect, 0);
    } else if (texture->systemTexture != nullptr) {
        lastResult = texture->systemTexture->LockRect(0, &locked, &rect, 0);
    } else if (texture->deviceTexture != nullptr) {
        lastResult = texture->deviceTexture->LockRect(0, &locked, &rect, 0);
    } else {
        lastResult = kErrInvalidCall;
    }
    if (Failed(lastResult)) {
        return kEngineError;
    }
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    // Rows are stepped by pitch, which may be larger than the width times the pixel size. Only
    // codes 555, 565 and ARGB are written: the first two with the colour packed into 16 bits, the
    // last with the 32-bit colour as given.
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* line = static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(row) * locked.pitch;
        if (texture->format == kPixel555 || texture->format == kPixel565) {
            const uint16_t pixel = PackColour(static_cast<int32_t>(texture->format), colour);
            for (int32_t i = 0; i < w; ++i) {
                std::memcpy(line + i * 2, &pixel, 2);
            }
        } else if (texture->format == kPixelArgb) {
            for (int32_t i = 0; i < w; ++i) {
                std::memcpy(line + i * 4, &colour, 4);
            }
        }
    }
    if (texture->imageSurface != nullptr) {
        texture->imageSurface->UnlockRect();
    } else if (texture->renderTargetSurface != nullptr) {
        texture->renderTargetSurface->UnlockRect();
    } else if (texture->systemTexture != nullptr) {
        texture->systemTexture->UnlockRect(0);
    } else {
        // One of the four pointers must exist here because a lock succeeded, so the remaining case
        // can only be the device texture.
        texture->deviceTexture->UnlockRect(0);
    }
    return kEngineOk;
}

// Draws on whichever target is current, so the caller selects it with SetRenderTarget first. The
// coordinates go into the vertices with a reciprocal w of 1 and are not scaled or clipped here.
Result GfxDevice::DrawLineOnTarget(::Texture* /*unused*/, float x0, float y0, float x1, float y1,
                                   uint32_t colour) {
    if (device == nullptr || quadBuffer == nullptr) {
        return kErrInvalidCall;
    }
    auto* vertices = static_cast<uint8_t*>(LockVertexBuffer(quadBuffer, 0, 0, 2));
    if (vertices == nullptr) {
        return lastResult;
    }
    const float points[2][2] = {{x0, y0}, {x1, y1}};
    for (int i = 0; i < 2; ++i) {
        // x, y, z, reciprocal w, colour, u, v: the whole vertex, as a discarding lock keeps nothing.
        const float position[4] = {points[i][0], points[i][1], 1.0f, 1.0f};
        const float uv[2] = {0.0f, 0.0f};
        // One vertex takes 28 bytes: 16 for the position, 4 for the colour and 8 for u and v. The
        // second vertex therefore starts at byte 28.
        uint8_t* v = vertices + i * 28;
        std::memcpy(v, position, sizeof position);
        std::memcpy(v + 16, &colour, 4);
        std::memcpy(v + 20, uv, sizeof uv);
    }
    UnlockVertexBuffer(quadBuffer);
    // With a nonzero tileRenderer neither BeginScene nor EndScene is called, so the caller must
    // have the scene open. Both tests must stay alike to keep the calls paired.
    if (tileRenderer == 0) {
        BeginScene();
    }
    // The depth test is switched off so that the line shows over whatever was drawn; zEnableValue
    // is sent again after the draw.
    SendRenderState(kRsZEnable, 0);
    stageCaches[0].stage = 0;
    stageCaches[0].SetColorMode(0);
    SetRenderFlags(RenderRecord::kFlagGouraud, blendCache, alphaRefCache);
    // The state is sent only when the cached value differs, and the cache is updated with it;
    // setting one without the other would make later calls skip a needed change.
    if (clippingCache != 1) {
        SendRenderState(kRsClipping, 1);
        clippingCache = 1;
    }
    SetVertexBuffer(quadBuffer);
    lastResult = device->DrawPrimitive(kPtLineList, 0, 1);
    ++drawCalls;
    // Saved before the state is restored and the scene ended, as those calls may replace
    // lastResult.
    const Result drawn = lastResult;
    SendRenderState(kRsZEnable, zEnableValue);
    if (tileRenderer == 0) {
        EndScene();
    }
    return drawn;
}

// Null, or a texture without the render target flag, selects the back buffer together with the
// main depth surface; setViewport has no effect in that case. For a target, the reference in the
// local LevelSurface ends on return, while the device keeps its own on the surface it was given.
Result GfxDevice::SetRenderTarget(::Texture* texture, int32_t setViewport) {
    if (device == nullptr) {
        return kErrInvalidCall;
    }
    Surface* mainDepth = depthTexture != nullptr ? depthTexture->renderTargetSurface : nullptr;
    if (texture == nullptr || (texture->flags & ::Texture::kFlagRenderTarget) == 0) {
        Surface* back = backBufferTexture != nullptr ? backBufferTexture->renderTargetSurface : nullptr;
        lastResult = back != nullptr ? device->SetRenderTarget(back, mainDepth) : kErrInvalidCall;
        return lastResult;
    }
    LevelSurface colour;
    // A separate render target surface is preferred; otherwise rendering goes straight into level
    // 0 of the device texture.
    if (colour.Take(texture, ::Texture::kKindRenderTarget, 0) == nullptr) {
        colour.Take(texture, ::Texture::kKindDevice, 0);
    }
    if (colour.get() == nullptr) {
        lastResult = kErrInvalidCall;
        return lastResult;
    }
    // Three cases: none when the texture asks for no depth, its own depth surface when it has one,
    // and the main one otherwise.
    Surface* depth = mainDepth;
    if ((texture->flags & ::Texture::kFlagNoDepthSurface) != 0) {
        depth = nullptr;
    } else if (texture->depthSurface != nullptr && texture->depthSurface->renderTargetSurface != nullptr) {
        depth = texture->depthSurface->renderTargetSurface;
    }
    lastResult = device->SetRenderTarget(colour.get(), depth);
    if (Failed(lastResult)) {
        // A main depth surface smaller than the target: render without depth.
        lastResult = device->SetRenderTarget(colour.get(), nullptr);
    }
    if (Succeeded(lastResult) && setViewport != 0) {
        Viewport viewport;
        // Taken from the texture, not from the back buffer, so drawing covers the whole target
        // even when the two sizes differ.
        viewport.width = static_cast<uint32_t>(texture->width);
        viewport.height = static_cast<uint32_t>(texture->height);
        lastResult = device->SetViewport(&viewport);
    }
    return lastResult;
}

// Reads the format from the surface itself, not from texture->format, so it tells what the device
// really created. The flags choose the surface, and a texture with only system or device storage
// gives kUndefinedFormat.
int32_t GfxDevice::GetSurfaceFormatCode(::Texture* texture) {
    if (texture == nullptr) {
        return static_cast<int32_t>(::Texture::kUndefinedFormat);
    }
    Surface* surface = nullptr;
    if ((texture->flags & ::Texture::kKindImage) != 0) {
        surface = texture->imageSurface;
    } else if ((texture->flags & ::Texture::kKindRenderTarget) != 0) {
        surface = texture->renderTargetSurface;
    }
    SurfaceDesc desc;
    if (surface == nullptr || Failed(surface->GetDesc(&desc))) {
        return static_cast<int32_t>(::Texture::kUndefinedFormat);
    }
    int32_t code = 0;
    DisplayFormatToCode(desc.format, nullptr, &code);
    return code;
}

// Answers 1 when the texture is ready for use and 0 when not, unlike the neighbouring methods that
// return engine result codes. The level count comes from the bitmap, not from the texture.
int GfxDevice::MakeResident(Scene* scene, Bitmap2D* bitmap) {
    if (bitmap == nullptr || bitmap->texture == nullptr) {
        return 0;
    }
    return MakeTextureResident(scene, bitmap->texture, bitmap->mipCount);
}

int GfxDevice::CreateDeviceTexture(Bitmap2D* bitmap) {
    if (bitmap == nullptr || bitmap->texture == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    return CreateDeviceTextureFor(bitmap->texture, bitmap->mipCount);
}

// Creates the device texture without filling it and leaves the resident flag alone; the upload is
// left to MakeTextureResident. The texture must not be null.
int GfxDevice::CreateDeviceTextureFor(::Texture* texture, int32_t mipCount) {
    // Already having a device texture is told apart from failure, so MakeTextureResident, which
    // tests for kEngineError alone, goes on to the upload.
    if (texture->deviceTexture != nullptr) {
        return kEngineNotFound;
    }
    if (device == nullptr) {
        return kEngineError;
    }
    Format format = gfxdevice::TextureFormatOf(texture->format, texture->flags);
    if (texture->systemTexture != nullptr) {
        // UpdateTexture transfers only dirty regions. A new device texture is empty, so the whole
        // system texture is marked, or parts unchanged since the last upload would be missing.
        texture->systemTexture->AddDirtyRect(nullptr);
        SurfaceDesc desc;
        if (Succeeded(texture->systemTexture->GetLevelDesc(0, &desc))) {
            // UpdateTexture needs equal formats on both sides, so the format found in the system
            // texture wins over the one derived from the code.
            format = desc.format;
        }
    }
    lastResult = device->CreateTexture(
        static_cast<uint32_t>(texture->width), static_cast<uint32_t>(texture->height),
        static_cast<uint32_t>(mipCount > 0 ? mipCount : 1), 0, format, kPoolDefault, &texture->deviceTexture);
    if (Failed(lastResult)) {
        texture->deviceTexture = nullptr;
        return kEngineError;
    }
    texture->flags |= ::Texture::kKindDevice;
    return kEngineOk;
}

::Texture* GfxDevice::FindResidentVictim(Scene* scene, const ::Texture* texture) const {
    if (scene == nullptr) {
        return nullptr;
    }
    // Each list entry is the first element of an array of animation frames, and only that
    // element's next leads on. A frameCount of 0 or less still means one bitmap.
    for (Bitmap2D* array = scene->materialLib.firstBitmapArray; array != nullptr; array = array->next) {
        const int32_t frames = array->frameCount > 0 ? array->frameCount : 1;
        for (int32_t i = 0; i < frames; ++i) {
            ::Texture* candidate = array[i].texture;
            if (candidate == nullptr || candidate == texture || candidate->deviceTexture == nullptr) {
                continue;
            }
            // The device texture changes hands as it is, so levels, format and size must all
            // agree. An idleTime above 0 rules out a texture just used (0) and one without a
            // device copy (-1). The first match is taken, not the one idle for longest.
            if ((candidate->flags & ::Texture::kFlagRenderTargetUsage) == 0 &&
                (candidate->flags & ::Texture::kFlagResident) != 0 && candidate->idleTime > 0.0f &&
                candidate->mipLevels == texture->mipLevels && candidate->format == texture->format &&
                candidate->width == texture->width && candidate->height == texture->height) {
                return candidate;
            }
        }
    }
    return nullptr;
}

int GfxDevice::MakeTextureResident(Scene* scene, ::Texture* texture, int32_t mipCount) {
    if (texture == nullptr) {
        return 0;
    }
    // A texture whose resident flag is set skips creation and upload and only has its idle time
    // reset.
    if ((texture->flags & ::Texture::kFlagResident) == 0) {
        if (CreateDeviceTextureFor(texture, mipCount) == kEngineError) {
            ::Texture* victim = FindResidentVictim(scene, texture);
            if (victim != nullptr) {
                // The single reference moves from the victim to this texture without AddRef or
                // Release, so the victim's pointer must be cleared, or both would release it.
                texture->deviceTexture = victim->deviceTexture;
                texture->flags |= ::Texture::kKindDevice;
                victim->deviceTexture = nullptr;
                victim->idleTime = -1.0f;
                // Without these bits the victim goes through the full path the next time it is
                // needed and is uploaded again from its system copy.
                victim->flags &= ~(::Texture::kFlagResident | ::Texture::kKindDevice);
                if (texture->systemTexture != nullptr) {
                    // The adopted texture still shows the victim's picture, so all of it has to be
                    // replaced in the upload below.
                    texture->systemTexture->AddDirtyRect(nullptr);
                }
            } else {
                if (tileRenderer != 0) {
                    return 0;
                }
                // The last resort frees the device textures of the whole scene apart from render
                // targets and tries once more. Freed textures come back one by one as they are
                // next made resident. With a nonzero tileRenderer this step is not taken and the
                // call gives up.
                UnbindSceneTextures(scene);
                if (CreateDeviceTextureFor(texture, mipCount) == kEngineError) {
                    return 0;
                }
            }
        }
        // Without a system copy there is nothing to upload, so the resident flag stays clear while
        // the call still succeeds.
        if (texture->systemTexture != nullptr) {
            lastResult = device->UpdateTexture(texture->systemTexture, texture->deviceTexture);
            if (Failed(lastResult)) {
                return 0;
            }
            texture->flags |= ::Texture::kFlagResident;
        }
    }
    // Zero marks the texture as just used, which keeps FindResidentVictim from choosing it.
    texture->idleTime = 0.0f;
    return 1;
}

// Expects a non-null texture. Flags and idle time are reset even if there was no device texture,
// so the state afterwards is the same either way and a repeated call does no harm.
void GfxDevice::UnbindDeviceTexture(::Texture* texture) {
    if (texture->deviceTexture != nullptr) {
        for (int32_t stage = 0; stage < kStageCacheCount; ++stage) {
            platform::gfx::Texture* bound = nullptr;
            // GetTexture adds a reference to what it returns, so bound is released for every
            // stage, whether it is the wanted texture or not.
            if (device != nullptr && Succeeded(device->GetTexture(static_cast<uint32_t>(stage), &bound)) &&
                bound != nullptr) {
                if (bound == texture->deviceTexture) {
                    // Must happen before the final Release: a later texture could be created at
                    // the same address, and a cache still holding the old pointer could take it
                    // for already bound.
                    stageCaches[stage].ForgetTexture();
                }
                bound->Release();
            }
        }
        texture->deviceTexture->Release();
        texture->deviceTexture = nullptr;
    }
    texture->flags &= ~(::Texture::kFlagResident | ::Texture::kKindDevice);
    texture->idleTime = -1.0f;
}

void GfxDevice::UnbindTexture(Bitmap2D* bitmap) {
    if (bitmap != nullptr && bitmap->texture != nullptr) {
        UnbindDeviceTexture(bitmap->texture);
    }
}

void GfxDevice::UnbindSceneTextures(Scene* scene) {
    // All stage caches are cleared up front, even with a null scene, instead of leaving it to the
    // comparison made for each texture.
    for (RenderStateCache& cache : stageCaches) {
        cache.ForgetTexture();
    }
    if (scene == nullptr) {
        return;
    }
    for (Bitmap2D* array = scene->materialLib.firstBitmapArray; array != nullptr; array = array->next) {
        // The first frame decides for the whole array. Render targets are passed over because
        // their picture has no system copy to be reloaded from.
        if (array->texture != nullptr && (array->texture->flags & ::Texture::kFlagRenderTargetUsage) != 0) {
            continue;
        }
        const int32_t frames = array->frameCount > 0 ? array->frameCount : 1;
        for (int32_t i = 0; i < frames; ++i) {
            UnbindTexture(&array[i]);
        }
    }
}

// Gives up the device texture and depth surface of each render target stage but keeps the stage
// flags, the bitmaps and the texture's render target flag, by which RestoreRenderTargetStages
// finds and rebuilds them.
void GfxDevice::ReleaseRenderTargetStages(MaterialLib* library) {
    if (library == nullptr) {
        return;
    }
    for (::Material* material = library->firstMaterial; material != nullptr; material = material->next) {
        for (MaterialStage& stage : material->stages) {
            if ((stage.flags & MaterialStage::kFlagRenderTarget) == 0 || stage.bitmaps == nullptr ||
                stage.bitmaps->texture == nullptr) {
                continue;
            }
            ::Texture* texture = stage.bitmaps->texture;
            if (texture->depthSurface != nullptr) {
                // The surface inside is released before the object that holds it is destroyed. If
                // two stages share a texture, the second visit finds nothing left and changes
                // nothing.
                if (texture->depthSurface->renderTargetSurface != nullptr) {
                    ReleaseDepthSurface(texture->depthSurface.get());
                }
                texture->depthSurface.reset();
            }
            UnbindTexture(stage.bitmaps);
        }
    }
}

void GfxDevice::RestoreRenderTargetStages(MaterialLib* library) {
    if (library == nullptr) {
        return;
    }
    for (::Material* material = library->firstMaterial; material != nullptr; material = material->next) {
        for (MaterialStage& stage : material->stages) {
            // A device texture that exists is left alone, so a texture shared by several stages is
            // rebuilt only once.
            if ((stage.flags & MaterialStage::kFlagRenderTarget) == 0 || stage.bitmaps == nullptr ||
                stage.bitmaps->texture == nullptr || stage.bitmaps->texture->deviceTexture != nullptr) {
                continue;
            }
            ::Texture* texture = stage.bitmaps->texture;
            // The image bit is hidden during the call so that CreateSurfaces does not make an
            // image surface as well, and the device bit, cleared by the release, is set again.
            // Afterwards only the image bit is put back, not the whole old flags, because
            // CreateSurfaces may have changed others, for example when falling back to a system
            // texture.
            const uint32_t image = texture->flags & ::Texture::kKindImage;
            texture->flags = (texture->flags & ~::Texture::kKindImage) | ::Texture::kKindDevice;
            CreateSurfaces(texture, texture->mipLevels);
            texture->flags |= image;
        }
    }
}
