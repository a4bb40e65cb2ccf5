#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"

namespace {

using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;

// Textures of one image surface each, filled and read back through their locks.
class TexturePixelsTest : public GfxDeviceTest {
protected:
    Texture& Make(int32_t width, int32_t height, uint32_t code) {
        textures_.push_back(std::make_unique<Texture>());
        Texture& texture = *textures_.back();
        EXPECT_EQ(texture.Create(width, height, code, Texture::kKindImage | Texture::kFlagExplicitFormat),
                  kEngineOk)
            << ErrorText();
        return texture;
    }

    void TearDown() override {
        for (auto& texture : textures_) {
            texture->Release();
        }
        textures_.clear();
        GfxDeviceTest::TearDown();
    }

    // Little-endian pixel words of the given size, row by row.
    static void Put(Texture& texture, const std::vector<uint32_t>& pixels, int32_t bytes) {
        auto* bits = static_cast<uint8_t*>(texture.Lock(0, 0));
        ASSERT_NE(bits, nullptr);
        for (int32_t y = 0; y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                const uint32_t value = pixels[static_cast<size_t>(y * texture.width + x)];
                std::memcpy(bits + y * texture.pitch + x * bytes, &value, static_cast<size_t>(bytes));
            }
        }
        texture.Unlock(0, 0);
    }
    static std::vector<uint32_t> Get(Texture& texture, int32_t bytes) {
        std::vector<uint32_t> pixels;
        auto* bits = static_cast<uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
        EXPECT_NE(bits, nullptr);
        for (int32_t y = 0; bits != nullptr && y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, bits + y * texture.pitch + x * bytes, static_cast<size_t>(bytes));
                pixels.push_back(value);
            }
        }
        texture.Unlock(Texture::kFlagReadOnly, 0);
        return pixels;
    }

    std::vector<std::unique_ptr<Texture>> textures_;
};

TEST_F(TexturePixelsTest, Rgb24ConvertsWithMagentaAndTheKeyTransparent) {
    Texture& source = Make(2, 2, 7);
    // 0x00RRGGBB: magenta, a grey, the key colour, white.
    Put(source, {0xFF00FF, 0x808080, 0x102030, 0xFFFFFF}, 3);
    Texture& rgb565 = Make(2, 2, 6);
    ASSERT_EQ(Texture::ConvertRgb24To16(&source, &rgb565, 0x0001), kEngineOk);
    EXPECT_EQ(Get(rgb565, 2), (std::vector<uint32_t>{0x0001, 0x8410, 0x1106, 0xFFFF}));
    EXPECT_NE(rgb565.flags & Texture::kFlagKeyColor, 0u);

    Texture& rgb555 = Make(2, 2, 5);
    const uint32_t key555 = ((0x10 >> 3) << 10) | ((0x20 >> 3) << 5) | (0x30 >> 3);
    ASSERT_EQ(Texture::ConvertRgb24To16(&source, &rgb555, key555), kEngineOk);
    // Magenta and the key value are the key without its opaque bit; the others are opaque.
    EXPECT_EQ(Get(rgb555, 2), (std::vector<uint32_t>{key555, 0x8000 | 0x4210, key555, 0xFFFF}));

    Texture& argb = Make(2, 2, 8);
    ASSERT_EQ(Texture::ConvertRgb24To32(&source, &argb, 0x102030), kEngineOk);
    EXPECT_EQ(Get(argb, 4), (std::vector<uint32_t>{0x102030, 0xFF808080, 0x102030, 0xFFFFFFFF}));
    EXPECT_EQ(argb.bitsPerPixel, 32u);

    // A destination smaller than the source, or of another format, is refused.
    Texture& small = Make(1, 1, 6);
    EXPECT_EQ(Texture::ConvertRgb24To16(&source, &small, 0), kEngineError);
    EXPECT_EQ(Texture::ConvertRgb24To32(&source, &rgb565, 0), kEngineError);
}

TEST_F(TexturePixelsTest, SixteenBitColoursSplitAndAverageByFormat) {
    Texture& rgb565 = Make(2, 2, 6);
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    rgb565.SplitColor16(0xFFFF, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 252);
    EXPECT_EQ(b, 248);
    Texture& rgb555 = Make(2, 2, 5);
    rgb555.SplitColor16(0x7C00, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 0);
    Texture& argb = Make(2, 2, 8);
    argb.SplitColor16(0xFFFF, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0);

    // Pixels of 0 are left out: the average of pure red and pure blue at 6-bit precision, times 4.
    Put(rgb565, {0xF800, 0x001F, 0, 0}, 2);
    EXPECT_EQ(rgb565.GetAverageColor(), (31u * 4) << 16 | (31u * 4));
    Put(rgb565, {0, 0, 0, 0}, 2);
    EXPECT_EQ(rgb565.GetAverageColor(), 0u);
    EXPECT_EQ(argb.GetAverageColor(), 0u);
}

TEST_F(TexturePixelsTest, MipLevelsAverageBlocksAndHonourTheKeyLimit) {
    Texture& source = Make(2, 2, 6);
    source.flags |= Texture::kFlagKeyColor;
    source.keyColor = 0xF81F;
    Texture& dest = Make(1, 1, 6);
    // Three key pixels of four at level 1 (limit 2): the key colour.
    Put(source, {0xF81F, 0xF81F, 0xF81F, 0x07E0}, 2);
    ASSERT_EQ(source.CreateMipLevel(&dest, 1, 0), kEngineOk);
    EXPECT_EQ(Get(dest, 2)[0], 0xF81Fu);
    EXPECT_NE(dest.flags & Texture::kFlagKeyColor, 0u);
    // Two key pixels: the average of the other two (green and black: half green, rounded).
    Put(source, {0xF81F, 0xF81F, 0x07E0, 0x0000}, 2);
    ASSERT_EQ(source.CreateMipLevel(&dest, 1, 0), kEngineOk);
    EXPECT_EQ(Get(dest, 2)[0], 32u << 5);

    // Level 0 copies pixel for pixel; a key pixel stays the key.
    Texture& copy = Make(2, 2, 6);
    ASSERT_EQ(source.CreateMipLevel(&copy, 0, 0), kEngineOk);
    EXPECT_EQ(Get(copy, 2), (std::vector<uint32_t>{0xF81F, 0xF81F, 0x07E0, 0x0000}));

    // A level past the texture's size averages it whole into one pixel made here.
    Texture& made = *textures_.emplace_back(std::make_unique<Texture>());
    made.flags = Texture::kKindImage;
    Texture& grey = Make(4, 2, 8);
    Put(grey,
        {0xFF000000, 0xFF000000, 0xFF404040, 0xFF404040, 0xFF000000, 0xFF000000, 0xFF404040, 0xFF404040}, 4);
    ASSERT_EQ(grey.CreateMipLevel(&made, 9, 1), kEngineOk) << ErrorText();
    EXPECT_EQ(made.width, 1);
    EXPECT_EQ(made.height, 1);
    EXPECT_EQ(Get(made, 4)[0], 0xFF202020u);

    EXPECT_EQ(source.CreateMipLevel(&dest, -1, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Illegal specification for MIP level");
}

TEST_F(TexturePixelsTest, FloatRectanglesClipToTheTexture) {
    Texture& texture = Make(64, 32, 8);
    float x = -10.0f;
    float y = 20.0f;
    float w = 30.0f;
    float h = 40.0f;
    texture.ClipRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(w, 20.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);
    EXPECT_FLOAT_EQ(h, 12.0f);
    EXPECT_EQ(texture.GetSurface(), texture.imageSurface);
    gGfxDevice.screenFormatCode = 8;
    EXPECT_EQ(texture.CheckScreenFormat16(), kEngineError);
    EXPECT_EQ(ErrorText(), "Unsupported format requested");
    gGfxDevice.screenFormatCode = 6;
    EXPECT_EQ(texture.CheckScreenFormat16(), kEngineOk);
}

} // namespace
