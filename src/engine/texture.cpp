#include "engine/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/engine.h"
#include "engine/engine_files.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/mas_archive.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"

namespace gfx = platform::gfx;

namespace {

constexpr char kNotFoundFormat[] = "Could not locate bitmap file %s";
constexpr char kUndefinedFormatText[] = "Undefined video format";
constexpr char kReleaseRefused[] = "Error deallocating DX surface memory";

// The colour keys of the copies into a loaded texture: opaque black for a colour-keyed texture (its key
// colour became transparent black when the image was decoded), else magenta.
constexpr gfx::Color kKeyBlack = 0xFF000000;
constexpr gfx::Color kKeyMagenta = 0xFFFF00FF;

void SetErrorWithName(const char* format, const std::string& name) {
    char text[EngineErrorRecord::kTextSize];
    std::snprintf(text, sizeof text, format, name.c_str());
    SetEngineErrorText(text);
}

// The name the image search works on: upper-cased, and cut to kMaxNameLength - 1 characters when longer
// than kMaxNameLength.
std::string SearchName(const char* name) {
    size_t length = std::strlen(name);
    if (length > Texture::kMaxNameLength) {
        length = Texture::kMaxNameLength - 1;
    }
    std::string upper(name, length);
    for (char& c : upper) {
        c = UpperAscii(c);
    }
    return upper;
}

// A float coordinate as whole pixels, truncated toward zero; values beyond the int32 range are held at its
// ends (NaN gives 0) so that clipping can take them off.
int32_t ToPixels(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is the first float past the int32 range; -2^31 is exact.
    constexpr float kHigh = 2147483648.0f;
    constexpr float kLow = -2147483648.0f;
    if (value >= kHigh) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(std::max(value, kLow));
}

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A texture the loader makes for itself; its surfaces are released when it goes.
struct TemporaryTexture {
    Texture texture;
    TemporaryTexture() = default;
    TemporaryTexture(const TemporaryTexture&) = delete;
    TemporaryTexture& operator=(const TemporaryTexture&) = delete;
    ~TemporaryTexture() { texture.Release(); }
};

bool HoldsResources(const Texture& texture) {
    return texture.imageSurface != nullptr || texture.renderTargetSurface != nullptr ||
           texture.systemTexture != nullptr || texture.deviceTexture != nullptr;
}

// Copies the image surface of source into level `level` of dest's system texture, pixel for pixel (no
// filter) with the colour key. 0 or -1.
int CopyImageIntoLevel(Texture& source, Texture& dest, int32_t level, gfx::Color key) {
    gfx::Surface* to = nullptr;
    if (source.imageSurface == nullptr || dest.systemTexture == nullptr ||
        gfx::Failed(dest.systemTexture->GetSurfaceLevel(static_cast<uint32_t>(level), &to))) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const gfx::Result result =
        gfx::LoadSurfaceFromSurface(to, nullptr, source.imageSurface, nullptr, gfx::kFilterNone, key);
    to->Release();
    return gfx::Succeeded(result) ? kEngineOk : kEngineError;
}

// Copies levels 1 and down of source's system texture into dest's, as far as both have them.
int CopyLowerLevels(Texture& source, Texture& dest, gfx::Color key) {
    if (source.systemTexture == nullptr || dest.systemTexture == nullptr) {
        return kEngineOk;
    }
    const uint32_t levels =
        std::min(source.systemTexture->GetLevelCount(), dest.systemTexture->GetLevelCount());
    for (uint32_t level = 1; level < levels; ++level) {
        gfx::Surface* from = nullptr;
        gfx::Surface* to = nullptr;
        gfx::Result result = source.systemTexture->GetSurfaceLevel(level, &from);
        if (gfx::Succeeded(result)) {
            result = dest.systemTexture->GetSurfaceLevel(level, &to);
        }
        if (gfx::Succeeded(result)) {
            result = gfx::LoadSurfaceFromSurface(to, nullptr, from, nullptr, gfx::kFilterNone, key);
        }
        if (from != nullptr) {
            from->Release();
        }
        if (to != nullptr) {
            to->Release();
        }
        if (gfx::Failed(result)) {
            return kEngineError;
        }
    }
    return kEngineOk;
}

// Whether an open archive holds the picture; its entry is not read.
bool ArchiveHoldsImage(const std::string& upper) {
    for (const MasArchive* archive = gEngineRecords.masArchives.Head(); archive != nullptr;
         archive = archive->Next()) {
        if (archive->FindEntry(upper.c_str()) >= 0) {
            return true;
        }
    }
    return false;
}

} // namespace

uint32_t Texture::BitsOfFormat(uint32_t code) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 5:
    case 6:
        return 16;
    case 7:
        return 24;
    case 8:
        return 32;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        return 1;
    default:
        return 0;
    }
}

int Texture::SetFormat(uint32_t code, uint32_t requestFlags) {
    if (code == 0 && (requestFlags & kFlagExplicitFormat) == 0) {
        // The display format the device was opened in. Before any device (code 0) there is none, as when
        // the device recorded none (255).
        int32_t display = gGfxDevice.screenFormatCode;
        if (display == 0 && gGfxDevice.device != nullptr && gGfxDevice.backBufferTexture != nullptr) {
            display = static_cast<int32_t>(gGfxDevice.backBufferTexture->format);
        }
        if (display <= 0 || static_cast<uint32_t>(display) == kUndefinedFormat) {
            SetEngineErrorText(kUndefinedFormatText);
            return kEngineError;
        }
        code = static_cast<uint32_t>(display);
    }
    const uint32_t bits = BitsOfFormat(code);
    format = bits != 0 ? code : kUndefinedFormat;
    bitsPerPixel = bits;
    return kEngineOk;
}

int Texture::Create(int32_t newWidth, int32_t newHeight, uint32_t code, uint32_t newFlags) {
    if (SetFormat(code, newFlags) != kEngineOk) {
        return kEngineError;
    }
    // Surfaces of an earlier picture would be kept at their old size by the creation below.
    if (HoldsResources(*this) && gGfxDevice.ReleaseSurfaces(this) != kEngineOk) {
        return kEngineError;
    }
    width = newWidth;
    height = newHeight;
    flags = newFlags;
    if ((flags & kKindMask) != 0 && gGfxDevice.CreateSurfaces(this, 1) != kEngineOk) {
        gGfxDevice.ReleaseSurfaces(this);
        return kEngineError;
    }
    return kEngineOk;
}

int Texture::ReadImageInfo(const char* name, int32_t* outWidth, int32_t* outHeight, int32_t* outCode) {
    if (name == nullptr) {
        return kEngineOk;
    }
    const std::string upper = SearchName(name);
    int32_t w = 0;
    int32_t h = 0;
    int32_t c = 0;
    const int32_t found = VisitEngineFiles(
        upper.c_str(),
        [&](EngineFile& file) {
            return gGfxDevice.GetImageInfoFromMemory(file.bytes.data(), file.bytes.size(), &w, &h, &c) ==
                   kEngineOk;
        },
        kNotFoundFormat);
    if (found != kEngineOk) {
        SetErrorWithName(kNotFoundFormat, upper);
        return kEngineError;
    }
    if (outWidth != nullptr) {
        *outWidth = w;
    }
    if (outHeight != nullptr) {
        *outHeight = h;
    }
    if (outCode != nullptr) {
        *outCode = c;
    }
    return kEngineOk;
}

int Texture::LoadImage(const char* name, uint32_t kind, int32_t level) {
    if (name == nullptr) {
        return kEngineError;
    }
    const std::string upper = SearchName(name);
    if (gEngineRecords.imageLoading == 0) {
        // Loading is off: an archived picture counts as loaded, unread; a loose file is not read at all.
        if (ArchiveHoldsImage(upper)) {
            return kEngineOk;
        }
        SetErrorWithName(kNotFoundFormat, upper);
        return kEngineError;
    }
    const int32_t found = VisitEngineFiles(
        upper.c_str(),
        [&](EngineFile& file) {
            if (gGfxDevice.LoadImageFromMemory(file.bytes.data(), file.bytes.size(), this, kind, level) ==
                kEngineOk) {
                return true;
            }
            // A picture that failed after its surfaces were made at its size must not leave them for the
            // next place's picture.
            if (level == 0) {
                gGfxDevice.ReleaseSurfaces(this);
            }
            return false;
        },
        kNotFoundFormat);
    if (found != kEngineOk) {
        SetErrorWithName(kNotFoundFormat, upper);
        return kEngineError;
    }
    return kEngineOk;
}

int Texture::LoadFile(const char* name, int32_t requestedWidth, int32_t requestedHeight, uint32_t code,
                      uint32_t requestFlags) {
    if ((requestFlags & kKindMask) == 0) {
        return kEngineOk;
    }
    if (gEngineRecords.imageLoading == 0) {
        return LoadBlank(name, requestedWidth, requestedHeight, code, requestFlags);
    }
    const uint32_t keyFlags = requestFlags & (kFlagKeyColor | kFlagOwnAlpha);
    TemporaryTexture held;
    Texture& t = held.texture;
    t.flags = keyFlags;
    if ((requestFlags & kFlagKeyColor) != 0) {
        t.keyColor = keyColor;
    }
    uint32_t sourceKind = kKindImage;
    if ((requestFlags & kFlagMipFiles) == 0) {
        t.flags |= kKindImage;
        if (t.LoadImage(name, kKindImage, 0) != kEngineOk) {
            return kEngineError;
        }
    } else {
        if (name == nullptr) {
            return kEngineError;
        }
        const std::string upper = SearchName(name);
        sourceKind = kKindSystem;
        {
            TemporaryTexture level0;
            level0.texture.flags = keyFlags | kKindImage;
            level0.texture.keyColor = t.keyColor;
            if (level0.texture.LoadImage(upper.c_str(), kKindImage, 0) != kEngineOk) {
                return kEngineError;
            }
            t.flags |= kKindSystem;
            t.width = level0.texture.width;
            t.height = level0.texture.height;
            t.format = level0.texture.format;
            t.bitsPerPixel = level0.texture.bitsPerPixel;
            t.mipLevels = mipLevels;
            if (gGfxDevice.CreateSurfaces(&t, t.mipLevels) != kEngineOk ||
                gGfxDevice.CopySurface(&level0.texture, &t, 0) != kEngineOk) {
                return kEngineError;
            }
        }
        // NAME.BMP level i is NAME_MIPii.BMP; a name without '.' is all extension.
        const size_t dot = upper.rfind('.');
        const std::string base = dot == std::string::npos ? std::string() : upper.substr(0, dot);
        const std::string extension = dot == std::string::npos ? upper : upper.substr(dot);
        for (int32_t level = 1; level < mipLevels; ++level) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_MIP%.2d", level);
            const std::string levelName = base + suffix + extension;
            TemporaryTexture image;
            image.texture.flags = keyFlags | kKindImage;
            image.texture.keyColor = t.keyColor;
            if (image.texture.LoadImage(levelName.c_str(), kKindImage, 0) != kEngineOk ||
                CopyImageIntoLevel(image.texture, t, level, 0) != kEngineOk) {
                return kEngineError;
            }
        }
    }
    if ((requestFlags & kFlagKeyColor) != 0) {
        keyColor = 0; // handed to the temporary
    }
    if (t.format == 8u) {
        code = 8;
    }
    if (SetFormat(code, requestFlags) != kEngineOk) {
        return kEngineError;
    }
    // Surfaces of an earlier picture would keep their old size and be copied into instead.
    if (HoldsResources(*this) && gGfxDevice.ReleaseSurfaces(this) != kEngineOk) {
        return kEngineError;
    }
    width = requestedWidth != 0 ? requestedWidth : t.width;
    height = requestedHeight != 0 ? requestedHeight : t.height;
    flags = requestFlags;
    // The surfaces are made first: a render-target texture that the device refuses becomes a system
    // texture, and the copies go to the kinds the texture then really has.
    if (gGfxDevice.CreateSurfaces(this, mipLevels) != kEngineOk) {
        gGfxDevice.ReleaseSurfaces(this);
        return kEngineError;
    }
    for (const uint32_t kind : {kKindImage, kKindRenderTarget, kKindSystem, kKindDevice}) {
        if ((flags & kind) != 0 &&
            gGfxDevice.CopyIntoTexture(&t, sourceKind, this, kind, flags) != kEngineOk) {
            gGfxDevice.ReleaseSurfaces(this);
            return kEngineError;
        }
    }
    // Levels read from MIP files replace the generated ones when the picture kept its size.
    if ((requestFlags & kFlagMipFiles) != 0 && (requestFlags & kFlagNoCopy) == 0 && width == t.width &&
        height == t.height) {
        const gfx::Color key = (flags & kFlagKeyColor) != 0 ? kKeyBlack : kKeyMagenta;
        if (CopyLowerLevels(t, *this, key) != kEngineOk) {
            gGfxDevice.ReleaseSurfaces(this);
            return kEngineError;
        }
    }
    return kEngineOk;
}

int Texture::LoadBlank(const char* name, int32_t requestedWidth, int32_t requestedHeight, uint32_t code,
                       uint32_t requestFlags) {
    if (LoadImage(name, kKindImage, 0) != kEngineOk) {
        return kEngineError;
    }
    int32_t w = requestedWidth;
    int32_t h = requestedHeight;
    if ((w == 0 || h == 0) &&
        ReadImageInfo(name, w == 0 ? &w : nullptr, h == 0 ? &h : nullptr, nullptr) != kEngineOk) {
        return kEngineError;
    }
    if (w <= 0 || h <= 0) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    if ((requestFlags & kFlagKeyColor) != 0) {
        keyColor = 0; // as after a decode, which takes it over
    }
    if (SetFormat(code, requestFlags) != kEngineOk) {
        return kEngineError;
    }
    if (HoldsResources(*this) && gGfxDevice.ReleaseSurfaces(this) != kEngineOk) {
        return kEngineError;
    }
    width = w;
    height = h;
    flags = requestFlags;
    if (gGfxDevice.CreateSurfaces(this, mipLevels) != kEngineOk) {
        gGfxDevice.ReleaseSurfaces(this);
        return kEngineError;
    }
    return kEngineOk;
}

int Texture::Release() {
    if (gGfxDevice.ReleaseSurfaces(this) != kEngineOk) {
        SetEngineErrorText(kReleaseRefused);
        return kEngineError;
    }
    if (depthSurface != nullptr) {
        if (depthSurface->renderTargetSurface != nullptr) {
            gGfxDevice.ReleaseDepthSurface(depthSurface.get());
        }
        depthSurface.reset();
    }
    flags = 0;
    lockedBits = nullptr;
    width = 0;
    height = 0;
    bitsPerPixel = 0;
    pitch = 0;
    keyColor = 0;
    format = kDefaultFormat;
    return kEngineOk;
}

void* Texture::Lock(uint32_t kindSelector, int32_t level) {
    lockedBits = gGfxDevice.LockSurface(this, level, kindSelector);
    return lockedBits;
}

int Texture::Unlock(uint32_t kindSelector, int32_t level) {
    const gfx::Result result = gGfxDevice.UnlockSurface(this, level, kindSelector);
    lockedBits = nullptr;
    return gfx::Succeeded(result) ? kEngineOk : kEngineError;
}

void Texture::ClipRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    auto clip = [](int32_t& position, int32_t& extent, int32_t limit) {
        int64_t p = position;
        int64_t e = extent;
        if (p < 0) {
            e += p;
            p = 0;
        }
        if (p + e > limit) {
            e = limit - p;
        }
        if (e > limit) {
            e = limit;
        }
        position = Saturate(p);
        extent = Saturate(e);
    };
    clip(x, w, width);
    clip(y, h, height);
}

int Texture::FillRect(::FillRect rect) {
    ClipRect(rect.x, rect.y, rect.width, rect.height);
    if (rect.width <= 0 || rect.height <= 0) {
        return kEngineOk;
    }
    const int result = gGfxDevice.FillTextureRect(this, rect.x, rect.y, rect.width, rect.height, rect.colour);
    flags &= ~kFlagResident;
    return result;
}

int Texture::FillRectRelative(FillRectF rect) {
    ::FillRect pixels;
    // Single precision, as the fractions are given.
    pixels.x = ToPixels(rect.x * static_cast<float>(width));
    pixels.y = ToPixels(rect.y * static_cast<float>(height));
    pixels.width = ToPixels(rect.width * static_cast<float>(width));
    pixels.height = ToPixels(rect.height * static_cast<float>(height));
    pixels.colour = rect.colour;
    return FillRect(pixels);
}

int Texture::BlitFrom(BlitRect rect) {
    Texture* dest = rect.dest;
    if (dest == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    int64_t sx = rect.sourceX;
    int64_t sy = rect.sourceY;
    int64_t dx = rect.destX;
    int64_t dy = rect.destY;
    int64_t w = rect.width;
    int64_t h = rect.height;
    // What lies off the left or top of either texture is taken off both rectangles together, so that every
    // copied pixel keeps its place relative to the others.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min({w, static_cast<int64_t>(width) - sx, static_cast<int64_t>(dest->width) - dx});
    h = std::min({h, static_cast<int64_t>(height) - sy, static_cast<int64_t>(dest->height) - dy});
    if (w <= 0 || h <= 0) {
        return kEngineOk;
    }
    const int result = gGfxDevice.Blit(this, static_cast<int32_t>(sx), static_cast<int32_t>(sy), dest,
                                       static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                                       static_cast<int32_t>(w), static_cast<int32_t>(h), rect.key);
    dest->flags &= ~kFlagResident;
    return result;
}

int Texture::BlitScaled(BlitRectF rect) {
    BlitRect pixels;
    pixels.dest = rect.dest;
    pixels.key = rect.key;
    pixels.unused = rect.mode;
    if (rect.mode < 0 || rect.dest == nullptr) {
        pixels.sourceX = ToPixels(rect.sourceX);
        pixels.sourceY = ToPixels(rect.sourceY);
        pixels.destX = ToPixels(rect.destX);
        pixels.destY = ToPixels(rect.destY);
        pixels.width = ToPixels(rect.width);
        pixels.height = ToPixels(rect.height);
    } else {
        pixels.sourceX = ToPixels(rect.sourceX * static_cast<float>(width));
        pixels.sourceY = ToPixels(rect.sourceY * static_cast<float>(height));
        pixels.width = ToPixels(rect.width * static_cast<float>(width));
        pixels.height = ToPixels(rect.height * static_cast<float>(height));
        pixels.destX = ToPixels(rect.destX * static_cast<float>(rect.dest->width));
        pixels.destY = ToPixels(rect.destY * static_cast<float>(rect.dest->height));
    }
    return BlitFrom(pixels);
}
