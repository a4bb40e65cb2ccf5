/*
 * Owns one texture under an upper-cased file name, created blank or loaded from an image. Both
 * ways go through Prepare, which drops the old texture and makes a new one, and a later failure
 * unloads again so no half-built texture stays. Loading first settles the size, mip count and
 * format code, then passes them to the texture.
 */
#include "engine/bitmap2d.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"

namespace {

bool IsSide(int32_t side) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    return side >= 1 && side <= Bitmap2D::kMaxSide && (side & (side - 1)) == 0;
}

// log2 of a side rounded to the nearest whole number.
int32_t LevelsOf(int32_t side) {
    return side > 0 ? static_cast<int32_t>(std::lround(std::log2(static_cast<double>(side)))) : 0;
}

int32_t Halve(int32_t side) {
    return side > 1 ? side / 2 : 1;
}

} // namespace

Bitmap2D::Bitmap2D() {
    ClearEngineErrorText();
}

int Bitmap2D::Prepare(const char* path) {
    Unload();
    const char* base = path != nullptr ? path : "";
    if (const char* slash = std::strrchr(base, '\\'); slash != nullptr) {
        base = slash + 1;
    }
    const size_t length = std::strlen(base);
    // The test leaves room for the terminator, which the loop below copies as well.
    if (length >= sizeof name) {
        char text[EngineErrorRecord::kTextSize];
        std::snprintf(text, sizeof text, "Bitmap name too long %s", base);
        SetEngineErrorText(text);
        return kEngineError;
    }
    for (size_t i = 0; i <= length; ++i) {
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
    }
    texture = new Texture();
    return kEngineOk;
}

void Bitmap2D::Unload() {
    if (texture != nullptr) {
        texture->Release();
        delete texture;
        texture = nullptr;
    }
    name[0] = '\0';
}

int Bitmap2D::Create(const char* bitmapName, int32_t width, int32_t height, uint32_t code,
                     uint32_t textureFlags) {
    // The sides are checked before Prepare, so a refused size leaves the current bitmap in place.
    if (!IsSide(width) || !IsSide(height)) {
        char text[EngineErrorRecord::kTextSize];
        std::snprintf(text, sizeof text, "Texture %s size not power of 2",
                      bitmapName != nullptr ? bitmapName : "");
        SetEngineErrorText(text);
        return kEngineError;
    }
    if (Prepare(bitmapName) != kEngineOk || texture->Create(width, height, code, textureFlags) != kEngineOk) {
        Unload();
        return kEngineError;
    }
    return kEngineOk;
}

int Bitmap2D::Load(const char* imageName, uint32_t keyColor, uint32_t textureFlags) {
    if (Prepare(imageName) != kEngineOk) {
        return kEngineError;
    }
    int32_t w = 0;
    int32_t h = 0;
    // Prepare accepts a null name as an empty one, so null has to be caught here before the image
    // is opened.
    if (imageName == nullptr || texture->ReadImageInfo(imageName, &w, &h, nullptr) != kEngineOk || w <= 0 ||
        h <= 0) {
        Unload();
        return kEngineError;
    }
    const int32_t lw = LevelsOf(w);
    const int32_t lh = LevelsOf(h);
    // A nonzero mipCount acts as a request, including one left by an earlier load. For 256 x 64
    // the levels are 8 and 6, so a request of 4 stays and 7 becomes 6.
    if (mipCount == 0 || lw < mipCount || lh < mipCount) {
        mipCount = std::min(lw, lh);
    }

    const bool fullResolution = (flags & kFlagFullResolution) != 0;
    if (!fullResolution) {
        int32_t maxWidth = 0;
        int32_t maxHeight = 0;
        if (const DeviceAdapter* adapter = gGfxDevice.GetAdapter(gGfxDevice.selectedAdapter)) {
            maxWidth = adapter->maxTextureWidth;
            maxHeight = adapter->maxTextureHeight;
        }
        bool halved = false;
        // An adapter that reports no limit (0) leaves the size alone.
        while ((maxWidth > 0 && w > maxWidth) || (maxHeight > 0 && h > maxHeight)) {
            if (w == 1 && h == 1) {
                break;
            }
            // Both sides shrink together to keep the proportions: 4096 x 1024 under a limit of
            // 2048 becomes 2048 x 512, with one mip level fewer.
            w = Halve(w);
            h = Halve(h);
            mipCount = std::max(mipCount - 1, 1);
            halved = true;
        }
        // The reduction setting applies only when the adapter limit has not already shrunk the
        // image. A setting of 2 turns 256 x 64 into 64 x 16.
        if (!halved) {
            // More halvings than a side has bits change nothing further.
            const int32_t reduction = std::min(gEngineRecords.textureReduction, 31);
            for (int32_t i = 0; i < reduction; ++i) {
                w = Halve(w);
                h = Halve(h);
                if (mipCount > 1) {
                    --mipCount;
                }
            }
        }
    }

    uint32_t code = 9; // DXT1
    // Own alpha decides first. DXT1 then stands only if compression is on, the device supports it,
    // full resolution is off and both reduced sides are at least 8. Key colour and render target
    // matter only once DXT1 is ruled out.
    if ((textureFlags & Texture::kFlagOwnAlpha) != 0) {
        code = 8;
    } else if (gEngineRecords.textureCompression == 0 ||
               (gGfxDevice.capabilityFlags & GfxDevice::kCapDxt1) == 0 || fullResolution || w < 8 || h < 8) {
        if ((textureFlags & Texture::kFlagKeyColor) != 0) {
            code = 5;
        } else if ((textureFlags & Texture::kFlagRenderTarget) != 0) {
            code =
                static_cast<uint32_t>(gGfxDevice.backBufferBits == 16 ? gGfxDevice.GetRenderTargetFormat16()
                                                                      : gGfxDevice.GetRenderTargetFormat32());
        } else {
            code = gGfxDevice.backBufferTexture != nullptr ? gGfxDevice.backBufferTexture->format : 0;
        }
    }

    if ((textureFlags & Texture::kFlagKeyColor) != 0) {
        // A keyColor of 0 means none was given and selects 0xFF00FF, so black cannot be asked for
        // by passing 0.
        texture->SetKeyColor(keyColor != 0 ? keyColor : 0xFF00FF);
    }
    texture->mipLevels = mipCount;
    if (texture->LoadFile(imageName, w, h, code, textureFlags) != kEngineOk) {
        Unload();
        return kEngineError;
    }
    // The count is read back from the texture, so mipCount holds what the texture reports after
    // loading.
    mipCount = texture->mipLevels;
    return kEngineOk;
}
