/*
 * Tests how the global graphics device makes, locks, fills, copies, loads and binds textures,
 * checking the results pixel by pixel. MakeTexture builds a record and its surfaces, and the test
 * usually passes it to Hold; records declared on the stack are released by hand. The Read and
 * Write helpers move whole pictures between a locked surface and a tightly packed vector, so
 * expectations can index pixels as y * width + x. Two flags run through the tests: the kind bits
 * say which surfaces a texture has, and the resident flag says that the device copy matches the
 * picture, so writes must clear it.
 */
#include "gfx_device_fixture.h"

#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/scene.h"

namespace gfxdevicetest {
namespace {

// A texture record of the kinds and code, its surfaces made.
std::unique_ptr<Texture> MakeTexture(int32_t width, int32_t height, uint32_t code, uint32_t flags,
                                     int32_t levels = 1) {
    // The same level count goes into the record and into CreateSurfaces. Failure is only recorded,
    // because a fatal assertion cannot be used in a function that returns a value, so callers
    // still receive the record and must check the surface they need.
    auto texture = std::make_unique<Texture>();
    texture->width = width;
    texture->height = height;
    texture->format = code;
    // Code 7 is recorded as 24 bits, the depth of its source images, although its surfaces hold
    // 32-bit pixels. That is why the tests read and write code 7 with Read32 and Write32.
    texture->bitsPerPixel = code == 5 || code == 6 ? 16 : code == 7 ? 24 : 32;
    texture->mipLevels = levels;
    texture->flags = flags;
    EXPECT_EQ(gGfxDevice.CreateSurfaces(texture.get(), levels), kEngineOk) << ErrorText();
    return texture;
}

gfx::Format SurfaceFormat(gfx::Surface* surface) {
    gfx::SurfaceDesc desc;
    surface->GetDesc(&desc);
    return desc.format;
}

// The 16-bit pixels of an image surface, row by row without padding.
std::vector<uint16_t> Read16(Texture& texture) {
    // Locking also sets texture.pitch, so the pitch may be used only after this call. The readers
    // add 0x100 to the lock flags and the writers leave it out.
    auto* bits =
        static_cast<const uint8_t*>(gGfxDevice.LockSurface(&texture, 0, Texture::kKindImage | 0x100));
    // Sized before the null check so that a failed lock still returns a full picture of zeros, and
    // callers that index into it stay within bounds.
    std::vector<uint16_t> pixels(static_cast<size_t>(texture.width) * texture.height);
    if (bits == nullptr) {
        ADD_FAILURE() << "texture cannot be locked";
        return pixels;
    }
    // The pitch counts bytes and may exceed width * 2, so each row is copied by itself: the
    // surface advances by the pitch, the vector by the width in pixels.
    for (int32_t y = 0; y < texture.height; ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y) * texture.width], bits + y * texture.pitch,
                    static_cast<size_t>(texture.width) * 2);
    }
    gGfxDevice.UnlockSurface(&texture, 0, Texture::kKindImage);
    return pixels;
}

// The vector must hold width * height pixels, since each row is copied without a size check. The
// fatal assertion leaves only this helper; the calling test carries on after it.
void Write16(Texture& texture, const std::vector<uint16_t>& pixels) {
    auto* bits = static_cast<uint8_t*>(gGfxDevice.LockSurface(&texture, 0, Texture::kKindImage));
    ASSERT_NE(bits, nullptr);
    for (int32_t y = 0; y < texture.height; ++y) {
        std::memcpy(bits + y * texture.pitch, &pixels[static_cast<size_t>(y) * texture.width],
                    static_cast<size_t>(texture.width) * 2);
    }
    gGfxDevice.UnlockSurface(&texture, 0, Texture::kKindImage);
}

// Works for codes whose surfaces store four bytes per pixel, such as 7 and 8. No kind is named in
// the lock flags, so the device picks the surface to lock.
std::vector<uint32_t> Read32(Texture& texture) {
    auto* bits = static_cast<const uint8_t*>(gGfxDevice.LockSurface(&texture, 0, 0x100));
    std::vector<uint32_t> pixels(static_cast<size_t>(texture.width) * texture.height);
    if (bits == nullptr) {
        ADD_FAILURE() << "texture cannot be locked";
        return pixels;
    }
    for (int32_t y = 0; y < texture.height; ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y) * texture.width], bits + y * texture.pitch,
                    static_cast<size_t>(texture.width) * 4);
    }
    gGfxDevice.UnlockSurface(&texture, 0, 0);
    return pixels;
}

// The counterpart of Read32, with the same need for four-byte pixels and a vector of width *
// height entries.
void Write32(Texture& texture, const std::vector<uint32_t>& pixels) {
    auto* bits = static_cast<uint8_t*>(gGfxDevice.LockSurface(&texture, 0, 0));
    ASSERT_NE(bits, nullptr);
    for (int32_t y = 0; y < texture.height; ++y) {
        std::memcpy(bits + y * texture.pitch, &pixels[static_cast<size_t>(y) * texture.width],
                    static_cast<size_t>(texture.width) * 4);
    }
    gGfxDevice.UnlockSurface(&texture, 0, 0);
}

// A 24-bit BMP of 2 x 2 pixels: magenta, red (bottom row), green, blue (top row).
std::vector<uint8_t> TinyBmp() {
    // The file is a 14-byte file header, a 40-byte info header and the pixels, so the order of the
    // calls below is the file layout itself.
    std::vector<uint8_t> file = {'B', 'M'};
    // BMP fields are little-endian, so the lowest byte goes out first: 70 becomes 46 00 00 00 in
    // hexadecimal.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto put16 = [&](uint16_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Total size: 54 bytes of headers plus two rows of 8 bytes, 70 in all. A row is 2 * 3 = 6
    // colour bytes, padded to 8.
    put32(54 + 16);
    put32(0);
    // Offset of the pixels, just behind both headers: 14 + 40.
    put32(54);
    put32(40);
    put32(2);
    // A positive height means the rows are stored bottom-up, so the first row in the file is the
    // lower one of the picture.
    put32(2);
    put16(1);
    put16(24);
    put32(0);
    put32(16);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // Rows bottom-up, BGR, padded to 4 bytes.
    const uint8_t rows[16] = {0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0, 0,
                              0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0};
    file.insert(file.end(), rows, rows + 16);
    return file;
}

TEST_F(GfxDeviceTest, SurfacesAreMadeForEachKindInTheFormatOfTheCode) {
    // Code 7 has no alpha in its images, yet its surface is the 32-bit format with alpha, which
    // gives the colour key somewhere to store transparency.
    HeldTexture image = Hold(MakeTexture(8, 4, 7, Texture::kKindImage));
    ASSERT_NE(image->imageSurface, nullptr);
    EXPECT_EQ(SurfaceFormat(image->imageSurface), gfx::kFmtA8R8G8B8);
    // The no-alpha flag swaps the format for its X variant of the same size: A8R8G8B8 becomes
    // X8R8G8B8 here, and code 5 becomes X1R5G5B5 below.
    HeldTexture opaque = Hold(MakeTexture(8, 4, 8, Texture::kKindSystem | Texture::kFlagNoAlpha, 3));
    ASSERT_NE(opaque->systemTexture, nullptr);
    EXPECT_EQ(opaque->systemTexture->GetLevelCount(), 3u);
    gfx::SurfaceDesc desc;
    opaque->systemTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.format, gfx::kFmtX8R8G8B8);
    HeldTexture packed = Hold(MakeTexture(4, 4, 5, Texture::kKindSystem | Texture::kFlagNoAlpha));
    packed->systemTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.format, gfx::kFmtX1R5G5B5);
    // A level count of 0 is passed on purpose; the system texture must then come out with exactly
    // one level, not a full chain.
    HeldTexture both = Hold(MakeTexture(4, 4, 6, Texture::kKindSystem | Texture::kKindDevice, 0));
    EXPECT_NE(both->deviceTexture, nullptr);
    EXPECT_EQ(both->systemTexture->GetLevelCount(), 1u);

    // A second call adds what is missing and keeps what exists.
    gfx::Texture* system = both->systemTexture;
    // The image kind is added to a texture that already has its system and device surfaces. An
    // unchanged system pointer afterwards shows that the old texture was not made anew.
    both->flags |= Texture::kKindImage;
    ASSERT_EQ(gGfxDevice.CreateSurfaces(both.get(), 1), kEngineOk);
    EXPECT_EQ(both->systemTexture, system);
    EXPECT_NE(both->imageSurface, nullptr);

    EXPECT_EQ(gGfxDevice.ReleaseSurfaces(both.get()), kEngineOk);
    // Releasing clears the kind bits together with the pointers, so the flags do not claim
    // surfaces that are gone.
    EXPECT_EQ(both->flags & Texture::kKindMask, 0u);
    EXPECT_EQ(both->systemTexture, nullptr);
    EXPECT_EQ(gGfxDevice.ReleaseSurfaces(nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");
}

TEST_F(GfxDeviceTest, RefusedSurfacesReportTheResult) {
    Texture bad;
    bad.width = 4;
    bad.height = 4;
    bad.format = 3; // a code without a format
    bad.flags = Texture::kKindSystem;
    EXPECT_EQ(gGfxDevice.CreateSurfaces(&bad, 1), kEngineError);
    // rfind with position 0 is a prefix test. Only the fixed text is pinned, because the result
    // code after it depends on the device.
    EXPECT_EQ(ErrorText().rfind("Could not allocate DirectDraw surface - 0x", 0), 0u) << ErrorText();
    // The result is printed in lower-case hexadecimal.
    const std::string text = ErrorText();
    for (char c : text.substr(text.find("0x") + 2)) {
        EXPECT_FALSE(c >= 'A' && c <= 'F') << text;
    }
}

TEST_F(GfxDeviceTest, RenderTargetTexturesGetADepthSurfaceAndStartBlack) {
    // Flags 0x40008 ask for a render target. Creation adds both bits of 0x80400, and comparing
    // with the whole mask fails if either one is absent.
    HeldTexture target = Hold(MakeTexture(32, 32, 8, 0x40008));
    EXPECT_EQ(target->flags & 0x80400u, 0x80400u);
    ASSERT_NE(target->deviceTexture, nullptr);
    EXPECT_EQ(target->deviceTexture->GetLevelCount(), 1u);
    ASSERT_NE(target->depthSurface, nullptr);
    EXPECT_NE(target->depthSurface->renderTargetSurface, nullptr);
    gfx::Surface* level = nullptr;
    // GetSurfaceLevel adds a reference, which is held over both reads and given back after the
    // second.
    ASSERT_EQ(target->deviceTexture->GetSurfaceLevel(0, &level), gfx::kOk);
    std::vector<uint32_t> pixels = ReadSurface(level);
    // Alpha is masked off, as only the colour has to start black.
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);

    EXPECT_EQ(gGfxDevice.FillTextureRect(target.get(), 0, 0, 16, 32, 0x00FF00), kEngineOk);
    pixels = ReadSurface(level);
    level->Release();
    // The fill covers columns 0 to 15 of a 32-pixel row, so pixel 5 is green and pixel 20 is still
    // black.
    EXPECT_EQ(pixels[5] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixels[20] & 0xFFFFFF, 0u);
    // The fill put the back buffer back as the render target.
    gfx::Surface* current = nullptr;
    Device()->GetRenderTarget(&current);
    EXPECT_EQ(current, gGfxDevice.backBufferTexture->renderTargetSurface);
    // GetRenderTarget also adds a reference, so the pointer is released even though it was fetched
    // only for comparison.
    current->Release();

    HeldTexture shared = Hold(MakeTexture(16, 16, 8, 0x40008 | Texture::kFlagNoDepthSurface));
    EXPECT_EQ(shared->depthSurface, nullptr);
}

TEST_F(GfxDeviceTest, ARenderTargetRefusedInBothFormatsBecomesASystemTexture) {
    // With both formats unknown, the first choice and the fallback to the other depth are refused
    // alike, which leaves only the system texture.
    gGfxDevice.renderTargetFormat16 = gfx::kFmtUnknown;
    gGfxDevice.renderTargetFormat32 = gfx::kFmtUnknown;
    HeldTexture target = Hold(MakeTexture(16, 16, 8, 0x40008, 3));
    EXPECT_EQ(target->flags & (0x40000u | Texture::kKindDevice), 0u);
    EXPECT_NE(target->flags & Texture::kKindSystem, 0u);
    ASSERT_NE(target->systemTexture, nullptr);
    // The requested three levels are kept here, whereas a real render target gets a single level
    // whatever its other properties.
    EXPECT_EQ(target->systemTexture->GetLevelCount(), 3u);
    EXPECT_EQ(target->deviceTexture, nullptr);
    EXPECT_EQ(target->depthSurface, nullptr);
}

TEST_F(GfxDeviceTest, FillsWriteEachCodeAsItsPixelsHold) {
    struct Case {
        uint32_t code;
        uint32_t colour;
        uint32_t expected; // first pixel after the fill; 16-bit codes in the low half
    };
    // For 0xFF8040, 5-6-5 gives 31 << 11 | 32 << 5 | 8 = 0xFC08. With 5-5-5 it is 31 << 10 | 16 <<
    // 5 | 8 = 0x7E08, the top bit staying clear. Code 8 stores the colour unchanged, alpha
    // included.
    const Case cases[] = {{6, 0xFF8040, 0xFC08}, {5, 0xFF8040, 0x7E08}, {8, 0x80FF8040, 0x80FF8040}};
    for (const Case& c : cases) {
        HeldTexture texture = Hold(MakeTexture(4, 4, c.code, Texture::kKindImage));
        // Set by hand so that the fill has something to clear; a write must mark the device copy
        // as out of date.
        texture->flags |= Texture::kFlagResident;
        ASSERT_EQ(gGfxDevice.FillTextureRect(texture.get(), 1, 1, 2, 2, c.colour), kEngineOk);
        EXPECT_EQ(texture->flags & Texture::kFlagResident, 0u);
        if (c.code == 8) {
            std::vector<uint32_t> pixels = Read32(*texture);
            EXPECT_EQ(pixels[5], c.expected);
            EXPECT_EQ(pixels[0], 0u);
        } else {
            std::vector<uint16_t> pixels = Read16(*texture);
            // The 2 x 2 rectangle at (1, 1) covers indices 5, 6, 9 and 10 of the 4 x 4 picture.
            // Both its corners are checked, and the picture's corners 0 and 15 must stay
            // untouched.
            EXPECT_EQ(pixels[5], c.expected) << c.code;
            EXPECT_EQ(pixels[10], c.expected) << c.code;
            EXPECT_EQ(pixels[0], 0) << c.code;
            EXPECT_EQ(pixels[15], 0) << c.code;
        }
    }
    // Code 7 keeps its pixels.
    HeldTexture rgb = Hold(MakeTexture(2, 2, 7, Texture::kKindImage));
    Write32(*rgb, {1, 2, 3, 4});
    EXPECT_EQ(gGfxDevice.FillTextureRect(rgb.get(), 0, 0, 2, 2, 0xFF8040), kEngineOk);
    EXPECT_EQ(Read32(*rgb), (std::vector<uint32_t>{1, 2, 3, 4}));
    // Only what lies inside is filled; a rectangle wholly outside changes nothing at all.
    HeldTexture clipped = Hold(MakeTexture(4, 4, 6, Texture::kKindImage));
    // Columns -2 to 1 and rows 3 to 11 are cut down to columns 0 and 1 of row 3, which are indices
    // 12 and 13. Index 14 lies just right of the fill and 8 just above it.
    ASSERT_EQ(gGfxDevice.FillTextureRect(clipped.get(), -2, 3, 4, 9, 0xFFFFFF), kEngineOk);
    std::vector<uint16_t> pixels = Read16(*clipped);
    EXPECT_EQ(pixels[12], 0xFFFF);
    EXPECT_EQ(pixels[13], 0xFFFF);
    EXPECT_EQ(pixels[14], 0);
    EXPECT_EQ(pixels[8], 0);
    // The flag must survive a fill that writes no pixel, or the next binding would upload an
    // unchanged picture.
    clipped->flags |= Texture::kFlagResident;
    EXPECT_EQ(gGfxDevice.FillTextureRect(clipped.get(), 10, 10, 4, 4, 0), kEngineOk);
    EXPECT_NE(clipped->flags & Texture::kFlagResident, 0u);
}

TEST_F(GfxDeviceTest, LockingNeedsALockableKind) {
    // A texture with only a device copy has no surface the processor can reach, so locking gives
    // null and unlocking reports failure.
    HeldTexture device = Hold(MakeTexture(4, 4, 6, Texture::kKindDevice));
    EXPECT_EQ(gGfxDevice.LockSurface(device.get(), 0, 0), nullptr);
    EXPECT_NE(gGfxDevice.UnlockSurface(device.get(), 0, 0), gfx::kOk);
    HeldTexture system = Hold(MakeTexture(8, 8, 6, Texture::kKindSystem | Texture::kKindDevice, 2));
    void* level1 = gGfxDevice.LockSurface(system.get(), 1, 0);
    EXPECT_NE(level1, nullptr);
    // The pitch belongs to the level last locked: level 1 of an 8 x 8 texture is 4 pixels wide, at
    // 2 bytes each.
    EXPECT_EQ(system->pitch, 8);
    EXPECT_EQ(gGfxDevice.UnlockSurface(system.get(), 1, 0), gfx::kOk);
    // Level 5 lies beyond the two levels made, and it is refused with null just like a null
    // texture.
    EXPECT_EQ(gGfxDevice.LockSurface(system.get(), 5, 0), nullptr);
    EXPECT_EQ(gGfxDevice.LockSurface(nullptr, 0, 0), nullptr);
}

TEST_F(GfxDeviceTest, BlitsCopyWithTheSourceKey) {
    HeldTexture source = Hold(MakeTexture(3, 2, 6, Texture::kKindImage));
    HeldTexture dest = Hold(MakeTexture(4, 4, 6, Texture::kKindImage));
    Write16(*source, {1, 0xF81F, 3, 0xF81F, 5, 6});
    Write16(*dest, std::vector<uint16_t>(16, 0x1111));
    dest->flags |= Texture::kFlagResident;
    // The arguments are source and its corner, destination and its corner, size, then key. The 3 x
    // 2 picture lands at (1, 2), and its two 0xF81F pixels leave the 0x1111 below them visible.
    ASSERT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), 1, 2, 3, 2, 0xF81F), kEngineOk);
    EXPECT_EQ(dest->flags & Texture::kFlagResident, 0u);
    std::vector<uint16_t> pixels = Read16(*dest);
    // Index 8 starts row 2, so the comparison covers the two rows written, including their
    // untouched first column.
    EXPECT_EQ(std::vector<uint16_t>(pixels.begin() + 8, pixels.end()),
              (std::vector<uint16_t>{0x1111, 1, 0x1111, 3, 0x1111, 0x1111, 5, 6}));
    // Key -2 is the device copy: every pixel.
    ASSERT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), 0, 0, 3, 2, -2), kEngineOk);
    pixels = Read16(*dest);
    // Source pixel 1 holds the former key value and now arrives, which shows that no key was
    // applied.
    EXPECT_EQ(pixels[1], 0xF81F);
    // Rectangles outside either texture are refused.
    EXPECT_EQ(gGfxDevice.Blit(source.get(), 1, 0, dest.get(), 0, 0, 3, 2, 0), kEngineError);
    EXPECT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), 2, 3, 3, 2, 0), kEngineError);
    EXPECT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), -1, 0, 3, 2, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");
}

TEST_F(GfxDeviceTest, BlitsOfCompressedTexturesUseTheDeviceCopy) {
    HeldTexture source = Hold(MakeTexture(8, 8, 9, Texture::kKindImage));
    HeldTexture dest = Hold(MakeTexture(8, 8, 9, Texture::kKindImage));
    // Two DXT1 blocks of the top row, then the rest.
    auto* bits = static_cast<uint8_t*>(gGfxDevice.LockSurface(source.get(), 0, 0));
    ASSERT_NE(bits, nullptr);
    // A DXT1 block holds 4 x 4 pixels in 8 bytes, so the top four rows of this 8-pixel-wide
    // picture are exactly 16 bytes.
    for (int i = 0; i < 16; ++i) {
        bits[i] = static_cast<uint8_t>(i + 1);
    }
    gGfxDevice.UnlockSurface(source.get(), 0, 0);
    ASSERT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), 0, 4, 8, 4, 0), kEngineOk);
    const auto* out = static_cast<const uint8_t*>(gGfxDevice.LockSurface(dest.get(), 0, 0x100));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 16; ++i) {
        // Pixel row 4 is the second row of blocks, and the pitch of a compressed surface spans one
        // row of blocks, so the copy begins one pitch into the data.
        EXPECT_EQ(out[dest->pitch + i], i + 1) << i;
    }
    gGfxDevice.UnlockSurface(dest.get(), 0, 0);
}

TEST_F(GfxDeviceTest, CodeSevenBlitsKeyTheColourBytesOfTheirThirtyTwoBitPixels) {
    HeldTexture source = Hold(MakeTexture(2, 1, 7, Texture::kKindImage));
    HeldTexture dest = Hold(MakeTexture(2, 1, 7, Texture::kKindImage));
    Write32(*source, {0xFFFF00FF, 0xFF123456});
    Write32(*dest, {0x11111111, 0x22222222});
    // The key 0xFF00FF matches 0xFFFF00FF because the top byte is ignored. That pixel is skipped
    // and the destination keeps 0x11111111, while the other is copied with its top byte.
    ASSERT_EQ(gGfxDevice.Blit(source.get(), 0, 0, dest.get(), 0, 0, 2, 1, 0xFF00FF), kEngineOk);
    EXPECT_EQ(Read32(*dest), (std::vector<uint32_t>{0x11111111, 0xFF123456}));
    // Pixels of another size cannot be copied byte for byte.
    HeldTexture narrow = Hold(MakeTexture(2, 1, 6, Texture::kKindImage));
    EXPECT_EQ(gGfxDevice.Blit(source.get(), 0, 0, narrow.get(), 0, 0, 2, 1, 0), kEngineError);
}

TEST_F(GfxDeviceTest, ImagesDecodeIntoTheirKindWithTheMagentaKey) {
    const std::vector<uint8_t> bmp = TinyBmp();
    int32_t width = 0;
    int32_t height = 0;
    int32_t code = 0;
    ASSERT_EQ(gGfxDevice.GetImageInfoFromMemory(bmp.data(), bmp.size(), &width, &height, &code), kEngineOk);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(code, 7);
    const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(gGfxDevice.GetImageInfoFromMemory(garbage, sizeof garbage, &width, nullptr, nullptr),
              kEngineError);
    EXPECT_EQ(gGfxDevice.GetImageInfoFromMemory(nullptr, 0, nullptr, nullptr, nullptr), kEngineError);

    struct Case {
        uint32_t flags;
        uint32_t keyColour;
        uint32_t magentaBecomes;
        uint32_t redBecomes;
    };
    const Case cases[] = {
        {0, 0, 0x00000000, 0xFFFF0000},                      // magenta is the default key
        {Texture::kFlagOwnAlpha, 0, 0xFFFF00FF, 0xFFFF0000}, // the image's own alpha: no key
        {Texture::kFlagKeyColor, 0xFF0000, 0xFFFF00FF, 0x00000000},
        {Texture::kFlagKeyColor, 0, 0x00000000, 0xFFFF0000}, // key colour 0 means magenta
    };
    for (const Case& c : cases) {
        Texture texture;
        texture.flags = c.flags;
        texture.keyColor = c.keyColour;
        ASSERT_EQ(gGfxDevice.LoadImageFromMemory(bmp.data(), bmp.size(), &texture, Texture::kKindImage, 0),
                  kEngineOk);
        EXPECT_EQ(texture.width, 2);
        EXPECT_EQ(texture.format, 7u);
        EXPECT_NE(texture.flags & Texture::kKindImage, 0u);
        std::vector<uint32_t> pixels = Read32(texture);
        // The decoded picture is top-down: green and blue come first, then magenta and red from
        // the lower row. Colours that are not the key get full alpha, and the key becomes 0,
        // losing its colour as well.
        EXPECT_EQ(pixels[0], 0xFF00FF00u) << std::hex << c.flags;
        EXPECT_EQ(pixels[1], 0xFF0000FFu) << std::hex << c.flags;
        EXPECT_EQ(pixels[2], c.magentaBecomes) << std::hex << c.flags;
        EXPECT_EQ(pixels[3], c.redBecomes) << std::hex << c.flags;
        // The record lives on the stack for one case only, so its surfaces are released before the
        // next case begins.
        gGfxDevice.ReleaseSurfaces(&texture);
    }
    Texture empty;
    EXPECT_EQ(gGfxDevice.LoadImageFromMemory(garbage, sizeof garbage, &empty, Texture::kKindImage, 0),
              kEngineError);
}

TEST_F(GfxDeviceTest, CopiesIntoTexturesScaleAndRebuildTheMipLevels) {
    HeldTexture source = Hold(MakeTexture(8, 8, 8, Texture::kKindImage));
    // One solid colour makes the check independent of the scaling filter: any averaging of equal
    // pixels gives the same value.
    Write32(*source, std::vector<uint32_t>(64, 0xFF204080));
    Texture dest;
    dest.width = 4;
    dest.height = 4;
    dest.format = 8;
    dest.bitsPerPixel = 32;
    dest.mipLevels = 3;
    dest.flags = Texture::kKindSystem;
    // The destination has no surfaces yet; the copy makes them from the size, format and level
    // count in the record.
    ASSERT_EQ(gGfxDevice.CopyIntoTexture(source.get(), Texture::kKindImage, &dest, Texture::kKindSystem,
                                         dest.flags),
              kEngineOk);
    gfx::Texture* system = dest.systemTexture;
    gfx::LockedRect locked;
    // Level 2 of a 4 x 4 texture is a single pixel, so its first value is the whole level. It is
    // right only if the chain was rebuilt down to the end.
    ASSERT_EQ(system->LockRect(2, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.bits), 0xFF204080u);
    system->UnlockRect(2);
    // A second copy keeps the surfaces; with flag 0x1000000 it only makes them.
    ASSERT_EQ(gGfxDevice.CopyIntoTexture(source.get(), Texture::kKindImage, &dest, Texture::kKindSystem,
                                         Texture::kFlagNoCopy),
              kEngineOk);
    EXPECT_EQ(dest.systemTexture, system);

    Texture image;
    image.width = 4;
    image.height = 4;
    image.format = 8;
    image.flags = Texture::kKindImage;
    ASSERT_EQ(gGfxDevice.CreateSurfaces(&image, 1), kEngineOk);
    ASSERT_EQ(gGfxDevice.CopySurface(&dest, &image, 0), kEngineOk);
    EXPECT_EQ(Read32(image)[15], 0xFF204080u);
    // The image was made with one level, so level 1 exists in the source but has no counterpart to
    // receive it.
    EXPECT_EQ(gGfxDevice.CopySurface(&dest, &image, 1), kEngineError);
    gGfxDevice.ReleaseSurfaces(&image);
    gGfxDevice.ReleaseSurfaces(&dest);
}

TEST_F(GfxDeviceTest, LinesAreDrawnIntoTheRenderTarget) {
    ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0), gfx::kOk);
    // Pixel centres lie at half coordinates, so y = 10.5 runs through the middle of row 10. The
    // line ends at x = 40, which leaves column 50 black.
    ASSERT_EQ(gGfxDevice.DrawLineOnTarget(nullptr, 4.0f, 10.5f, 40.0f, 10.5f, 0xFFFF0000), gfx::kOk);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 5, 10), 0xFF0000u);
    EXPECT_EQ(At(pixels, 30, 10), 0xFF0000u);
    EXPECT_EQ(At(pixels, 30, 12), 0u);
    EXPECT_EQ(At(pixels, 50, 10), 0u);
    EXPECT_EQ(RenderState(gfx::kRsZEnable), gGfxDevice.zEnableValue);
    // The scene bracket was closed again.
    EXPECT_EQ(gGfxDevice.BeginScene(), gfx::kOk);
    gGfxDevice.EndScene();
}

TEST_F(GfxDeviceTest, RenderTargetsSwitchWithTheirViewport) {
    HeldTexture target = Hold(MakeTexture(32, 16, 8, 0x40008));
    ASSERT_EQ(gGfxDevice.SetRenderTarget(target.get(), 1), gfx::kOk);
    gfx::Viewport viewport;
    Device()->GetViewport(&viewport);
    // The viewport has to follow the target's size, or drawing would still be laid out for the
    // back buffer.
    EXPECT_EQ(viewport.width, 32u);
    EXPECT_EQ(viewport.height, 16u);
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), gfx::kOk);
    EXPECT_EQ(depth, target->depthSurface->renderTargetSurface);
    depth->Release();
    // A null texture selects the back buffer again.
    ASSERT_EQ(gGfxDevice.SetRenderTarget(nullptr, 0), gfx::kOk);
    gfx::Surface* current = nullptr;
    Device()->GetRenderTarget(&current);
    EXPECT_EQ(current, gGfxDevice.backBufferTexture->renderTargetSurface);
    current->Release();

    EXPECT_EQ(gGfxDevice.GetSurfaceFormatCode(gGfxDevice.backBufferTexture), 8);
    Texture none;
    // A record without surfaces yields 255, not the code in its format field.
    EXPECT_EQ(gGfxDevice.GetSurfaceFormatCode(&none), 255);
    HeldTexture image = Hold(MakeTexture(2, 2, 6, Texture::kKindImage));
    EXPECT_EQ(gGfxDevice.GetSurfaceFormatCode(image.get()), 6);
}

TEST_F(GfxDeviceTest, ResidentTexturesUploadAgainAfterAWrite) {
    HeldTexture texture = Hold(SolidTexture(4, 4, 0xFFFF0000, 6));
    Bitmap2D bitmap;
    bitmap.texture = texture.get();
    EXPECT_EQ(gGfxDevice.MakeResident(nullptr, &bitmap), 1);
    EXPECT_NE(texture->flags & (Texture::kFlagResident | Texture::kKindDevice), 0u);
    EXPECT_EQ(texture->idleTime, 0.0f);
    EXPECT_EQ(gGfxDevice.CreateDeviceTexture(&bitmap), kEngineNotFound);
    // This reference is kept over the fill and the second upload. The new colour can show up
    // through it only if the upload reuses the same device texture.
    gfx::Surface* level = nullptr;
    ASSERT_EQ(texture->deviceTexture->GetSurfaceLevel(0, &level), gfx::kOk);
    // Pure red and pure blue fill their 5-bit channels completely, so they pass through the 16-bit
    // format without rounding.
    EXPECT_EQ(ReadSurface(level)[0] & 0xFFFFFF, 0xFF0000u);
    ASSERT_EQ(gGfxDevice.FillTextureRect(texture.get(), 0, 0, 4, 4, 0x0000FF), kEngineOk);
    EXPECT_EQ(texture->flags & Texture::kFlagResident, 0u);
    // Not resident: the device copy still shows the old picture until the next binding uploads.
    EXPECT_EQ(ReadSurface(level)[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(gGfxDevice.MakeResident(nullptr, &bitmap), 1);
    EXPECT_EQ(ReadSurface(level)[0] & 0xFFFFFF, 0x0000FFu);
    level->Release();
    EXPECT_EQ(gGfxDevice.MakeResident(nullptr, nullptr), 0);
}

TEST_F(GfxDeviceTest, OnlyAnIdleTextureOfTheSameShapeGivesUpItsDeviceCopy) {
    Scene scene;
    Bitmap2D array[3];
    // The count in the first bitmap covers the whole array of three.
    array[0].frameCount = 3;
    HeldTexture a = Hold(SolidTexture(8, 8, 0xFFFFFFFF, 6, 4));
    HeldTexture b = Hold(SolidTexture(8, 8, 0xFFFFFFFF, 6, 2));
    HeldTexture c = Hold(SolidTexture(8, 8, 0xFFFFFFFF, 6, 4));
    array[0].texture = a.get();
    array[1].texture = b.get();
    array[2].texture = c.get();
    array[0].mipCount = 4;
    array[1].mipCount = 2;
    scene.materialLib.firstBitmapArray = &array[0];
    // The array lives on the stack: take it out of the library before the library frees its arrays.
    struct Detach {
        MaterialLib& library;
        // Destructors run in reverse order, so this one runs before those of the array and the
        // scene, and the library no longer points at stack memory when it is destroyed.
        ~Detach() { library.firstBitmapArray = nullptr; }
    } detach{scene.materialLib};
    HeldTexture wanting = Hold(SolidTexture(8, 8, 0xFFFFFFFF, 6, 4));
    // Only the first two bitmaps are bound. The third texture has the wanted shape but no device
    // copy to give up, so it must not be chosen.
    ASSERT_EQ(gGfxDevice.MakeResident(&scene, &array[0]), 1);
    ASSERT_EQ(gGfxDevice.MakeResident(&scene, &array[1]), 1);
    // Bound in this frame (idle 0): not taken.
    EXPECT_EQ(gGfxDevice.FindResidentVictim(&scene, wanting.get()), nullptr);
    a->idleTime = 0.5f;
    b->idleTime = 0.5f;
    // Both textures are idle now, but only the first matches the four levels wanted; the second
    // has two.
    EXPECT_EQ(gGfxDevice.FindResidentVictim(&scene, wanting.get()), a.get());
    a->flags |= Texture::kFlagRenderTargetUsage;
    EXPECT_EQ(gGfxDevice.FindResidentVictim(&scene, wanting.get()), nullptr); // b has other MIP levels
    a->flags &= ~Texture::kFlagRenderTargetUsage;
    EXPECT_EQ(gGfxDevice.FindResidentVictim(nullptr, wanting.get()), nullptr);

    gGfxDevice.UnbindSceneTextures(&scene);
    EXPECT_EQ(a->deviceTexture, nullptr);
    EXPECT_EQ(b->deviceTexture, nullptr);
    EXPECT_EQ(a->flags & (Texture::kFlagResident | Texture::kKindDevice), 0u);
    // The idle time becomes -1, which differs from the 0 of a texture bound in this frame.
    EXPECT_EQ(a->idleTime, -1.0f);
}

} // namespace
} // namespace gfxdevicetest
