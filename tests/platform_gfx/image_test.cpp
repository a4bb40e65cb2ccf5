#include "gfx_test_util.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "largest_allocation.h"

namespace gfxtest {
namespace {

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutBytes(std::string& out, std::initializer_list<uint32_t> bytes) {
    for (uint32_t b : bytes) {
        out.push_back(static_cast<char>(b));
    }
}

// A BMP file: pixel rows are given top-down and written in the file's order; each row is padded here.
std::string Bmp(int32_t width, int32_t height, uint32_t bpp, uint32_t compression,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& palette,
                const std::vector<std::string>& rowsTopDown, uint32_t headerSize = 40) {
    std::string header;
    Put32(header, headerSize);
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    Put16(header, 1);
    Put16(header, bpp);
    Put32(header, compression);
    Put32(header, 0);
    Put32(header, 3780);
    Put32(header, 3780);
    Put32(header, static_cast<uint32_t>(palette.size()));
    Put32(header, 0);
    for (uint32_t m : masks) {
        Put32(header, m);
    }
    while (header.size() < headerSize) {
        header.push_back(0);
    }
    std::string table;
    for (uint32_t c : palette) {
        Put32(table, c);
    }
    std::string pixels;
    std::vector<std::string> rows = rowsTopDown;
    if (height > 0) {
        rows.assign(rowsTopDown.rbegin(), rowsTopDown.rend());
    }
    for (std::string row : rows) {
        while (row.size() % 4 != 0) {
            row.push_back(0);
        }
        pixels += row;
    }
    std::string file = "BM";
    uint32_t offset = static_cast<uint32_t>(14 + header.size() + table.size());
    Put32(file, offset + static_cast<uint32_t>(pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + header + table + pixels;
}

std::string Row24(std::initializer_list<uint32_t> rgb) {
    std::string row;
    for (uint32_t c : rgb) {
        PutBytes(row, {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
    }
    return row;
}

std::string Row16(std::initializer_list<uint32_t> words) {
    std::string row;
    for (uint32_t w : words) {
        Put16(row, w);
    }
    return row;
}

std::string Row32(std::initializer_list<uint32_t> words) {
    std::string row;
    for (uint32_t w : words) {
        Put32(row, w);
    }
    return row;
}

std::string TgaHeader(uint32_t type, uint32_t width, uint32_t height, uint32_t bits, uint32_t descriptor,
                      uint32_t mapLength = 0, uint32_t mapBits = 0) {
    std::string h;
    PutBytes(h, {0, mapLength != 0 ? 1u : 0u, type});
    Put16(h, 0);
    Put16(h, mapLength);
    PutBytes(h, {mapBits});
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, width);
    Put16(h, height);
    PutBytes(h, {bits, descriptor});
    return h;
}

void PngChunk(std::string& png, const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    uint32_t length = static_cast<uint32_t>(data.size());
    PutBytes(png, {length >> 24, (length >> 16) & 0xFF, (length >> 8) & 0xFF, length & 0xFF});
    png += body;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    PutBytes(png, {crc >> 24, (crc >> 16) & 0xFF, (crc >> 8) & 0xFF, crc & 0xFF});
}

// A PNG of 8-bit RGBA (channels 4) or RGB (3) pixels given as bytes, rows top-down.
std::string Png(uint32_t width, uint32_t height, uint32_t channels, const std::string& pixels) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    PutBytes(ihdr, {0, 0, 0, width, 0, 0, 0, height, 8, channels == 4 ? 6u : 2u, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw += pixels.substr(y * width * channels, width * channels);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    return png;
}

// A baseline JPEG of pixels given as bytes (grey: one a pixel; else R, G, B), rows top-down, at full quality
// and without subsampling: a flat 8x8 block comes back as it was.
std::string Jpeg(int width, int height, bool grey, const std::vector<uint8_t>& pixels) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                          grey ? TJSAMP_GRAY : TJSAMP_444, 100, 0),
              0);
    std::string out(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

std::vector<uint32_t> ToArgb(Format format, const void* data, int32_t pitch, uint32_t width,
                             uint32_t height) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(ConvertPixels(kFmtA8R8G8B8, out.data(), static_cast<int32_t>(width * 4), format, data, pitch,
                            width, height),
              kOk);
    return out;
}

TEST(ConvertPixelsTest, SixteenBitLayoutsSurviveTheTripThroughThirtyTwoBits) {
    struct Case {
        Format format;
        uint16_t keep;
    };
    // The bits each layout keeps; X1R5G5B5's top bit always reads back set.
    const Case cases[] = {
        {kFmtR5G6B5, 0xFFFF}, {kFmtA1R5G5B5, 0xFFFF}, {kFmtA4R4G4B4, 0xFFFF}, {kFmtX1R5G5B5, 0x7FFF}};
    std::vector<uint16_t> all(65536);
    for (uint32_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<uint16_t>(i);
    }
    for (const Case& c : cases) {
        std::vector<uint32_t> wide(all.size());
        ASSERT_EQ(ConvertPixels(kFmtA8R8G8B8, wide.data(), 256 * 4, c.format, all.data(), 256 * 2, 256, 256),
                  kOk);
        std::vector<uint16_t> back(all.size());
        ASSERT_EQ(ConvertPixels(c.format, back.data(), 256 * 2, kFmtA8R8G8B8, wide.data(), 256 * 4, 256, 256),
                  kOk);
        size_t mismatches = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            mismatches += (back[i] & c.keep) != (all[i] & c.keep);
        }
        EXPECT_EQ(mismatches, 0u) << "format " << c.format;
    }
}

TEST(ConvertPixelsTest, KnownColoursConvertBothWays) {
    struct Case {
        Format format;
        uint32_t raw;
        uint32_t argb;
    };
    const Case cases[] = {
        {kFmtR5G6B5, 0xF800, 0xFFFF0000},       {kFmtR5G6B5, 0x07E0, 0xFF00FF00},
        {kFmtR5G6B5, 0x001F, 0xFF0000FF},       {kFmtR5G6B5, 0x8410, 0xFF848284},
        {kFmtX1R5G5B5, 0xFC00, 0xFFFF0000},     {kFmtA1R5G5B5, 0x7C00, 0x00FF0000},
        {kFmtA1R5G5B5, 0x83E0, 0xFF00FF00},     {kFmtA4R4G4B4, 0x8F00, 0x88FF0000},
        {kFmtX8R8G8B8, 0x00123456, 0xFF123456}, {kFmtA8R8G8B8, 0x80123456, 0x80123456},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        ASSERT_EQ(ConvertPixels(kFmtA8R8G8B8, &out, 4, c.format, &c.raw, 4, 1, 1), kOk);
        EXPECT_EQ(out, c.argb) << std::hex << c.raw;
    }
    // Narrowing truncates each channel, as the engine's own 16-bit packing does.
    uint32_t colour = 0xFFFF8040;
    uint16_t packed = 0;
    ASSERT_EQ(ConvertPixels(kFmtR5G6B5, &packed, 2, kFmtA8R8G8B8, &colour, 4, 1, 1), kOk);
    EXPECT_EQ(packed, 0xFC08);
    ASSERT_EQ(ConvertPixels(kFmtX1R5G5B5, &packed, 2, kFmtA8R8G8B8, &colour, 4, 1, 1), kOk);
    EXPECT_EQ(packed & 0x7FFF, 0x7E08);
    uint8_t rgb[3] = {};
    ASSERT_EQ(ConvertPixels(kFmtR8G8B8, rgb, 3, kFmtA8R8G8B8, &colour, 4, 1, 1), kOk);
    EXPECT_EQ(rgb[0], 0x40);
    EXPECT_EQ(rgb[1], 0x80);
    EXPECT_EQ(rgb[2], 0xFF);
    EXPECT_EQ(ConvertPixels(kFmtD16, &packed, 2, kFmtA8R8G8B8, &colour, 4, 1, 1), kErrInvalidCall);
}

TEST(ConvertPixelsTest, DxtBlocksDecodeToTheirPalettes) {
    // Rows use colour indices 0, 1, 2, 3 in turn.
    const uint8_t fourColour[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::vector<uint32_t> p = ToArgb(kFmtDxt1, fourColour, 8, 4, 4);
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[4], 0xFF0000FFu);
    EXPECT_EQ(p[8], 0xFFAA0055u);
    EXPECT_EQ(p[15], 0xFF5500AAu);
    const uint8_t threeColour[8] = {0x1F, 0x00, 0x00, 0xF8, 0x00, 0x55, 0xAA, 0xFF};
    p = ToArgb(kFmtDxt1, threeColour, 8, 4, 4);
    EXPECT_EQ(p[0], 0xFF0000FFu);
    EXPECT_EQ(p[8], 0xFF7F007Fu);
    EXPECT_EQ(p[12], 0x00000000u) << "index 3 is transparent";

    uint8_t dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::copy(fourColour, fourColour + 8, dxt3 + 8);
    p = ToArgb(kFmtDxt3, dxt3, 16, 4, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i] >> 24, i * 17) << i;
    }
    // Alpha end points 255 and 0, pixel 0 uses index 0, pixel 1 index 1, pixel 2 index 2.
    uint8_t dxt5[16] = {255, 0, 0x88, 0x00, 0, 0, 0, 0};
    std::copy(fourColour, fourColour + 8, dxt5 + 8);
    p = ToArgb(kFmtDxt5, dxt5, 16, 4, 4);
    EXPECT_EQ(p[0] >> 24, 255u);
    EXPECT_EQ(p[1] >> 24, 0u);
    EXPECT_EQ(p[2] >> 24, 218u);
    EXPECT_EQ(p[3] >> 24, 255u);
}

TEST(ConvertPixelsTest, DxtEncodingKeepsColoursAndAlpha) {
    // 6 x 5 pixels: four solid quadrant colours that 5-6-5 holds exactly, the bottom-right one half
    // transparent.
    const uint32_t w = 6;
    const uint32_t h = 5;
    std::vector<uint32_t> image(w * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            image[y * w + x] = y < 4 ? (x < 4 ? 0xFFFF0000 : 0xFF00FF00) : (x < 4 ? 0xFF0000FF : 0x00FFFFFF);
        }
    }
    for (Format f : {kFmtDxt1, kFmtDxt3, kFmtDxt5}) {
        uint32_t blockBytes = f == kFmtDxt1 ? 8 : 16;
        std::vector<uint8_t> blocks(2 * 2 * blockBytes);
        ASSERT_EQ(ConvertPixels(f, blocks.data(), static_cast<int32_t>(2 * blockBytes), kFmtA8R8G8B8,
                                image.data(), w * 4, w, h),
                  kOk);
        std::vector<uint32_t> back = ToArgb(f, blocks.data(), static_cast<int32_t>(2 * blockBytes), w, h);
        for (uint32_t i = 0; i < w * h; ++i) {
            if ((image[i] >> 24) == 0) {
                EXPECT_EQ(back[i] >> 24, 0u) << "format " << f << " pixel " << i;
            } else {
                EXPECT_EQ(back[i], image[i]) << "format " << f << " pixel " << i;
            }
        }
    }
}

using ImageTest = DeviceTest;

// Decodes a file into an A8R8G8B8 image surface of its size and returns the pixels.
std::vector<uint32_t> LoadFile(Device* device, const std::string& file, ImageInfo* info) {
    ImageInfo probe;
    EXPECT_EQ(GetImageInfoFromFileInMemory(file.data(), file.size(), &probe), kOk);
    Held<Surface> surface;
    EXPECT_EQ(device->CreateImageSurface(probe.width, probe.height, kFmtA8R8G8B8, surface.out()), kOk);
    EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, file.data(), file.size(), nullptr,
                                          kFilterNone, 0, info),
              kOk);
    LockedRect locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    std::vector<uint32_t> pixels(static_cast<size_t>(probe.width) * probe.height);
    for (uint32_t y = 0; y < probe.height; ++y) {
        std::memcpy(&pixels[y * probe.width], static_cast<const uint8_t*>(locked.bits) + y * locked.pitch,
                    probe.width * 4);
    }
    surface->UnlockRect();
    return pixels;
}

struct PictureCase {
    const char* what;
    std::string file;
    ImageFileFormat fileFormat;
    Format format;
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> pixels;
};

std::vector<PictureCase> Pictures() {
    std::vector<PictureCase> cases;
    cases.push_back({"24-bit BMP, bottom-up, padded rows",
                     Bmp(3, 2, 24, 0, {}, {},
                         {Row24({0xFF0000, 0x00FF00, 0x0000FF}), Row24({0x123456, 0xFFFFFF, 0x000000})}),
                     kIffBmp,
                     kFmtR8G8B8,
                     3,
                     2,
                     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456, 0xFFFFFFFF, 0xFF000000}});
    cases.push_back(
        {"8-bit BMP, top-down, palette",
         Bmp(4, -2, 8, 0, {}, {0x000000, 0xFF0000, 0x00FF00},
             {std::string("\x00\x01\x02\x01", 4), std::string("\x02\x02\x00\x05", 4)}),
         kIffBmp,
         kFmtX8R8G8B8,
         4,
         2,
         {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF000000, 0xFF000000}});
    cases.push_back({"4-bit BMP",
                     Bmp(3, 1, 4, 0, {}, {0x000000, 0x0000FF}, {std::string("\x10\x10", 2)}),
                     kIffBmp,
                     kFmtX8R8G8B8,
                     3,
                     1,
                     {0xFF0000FF, 0xFF000000, 0xFF0000FF}});
    cases.push_back({"16-bit BMP with 5-6-5 fields",
                     Bmp(2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {Row16({0xF800, 0x07E0})}),
                     kIffBmp,
                     kFmtR5G6B5,
                     2,
                     1,
                     {0xFFFF0000, 0xFF00FF00}});
    cases.push_back({"16-bit BMP without fields is 5-5-5",
                     Bmp(2, 1, 16, 0, {}, {}, {Row16({0x7C00, 0x001F})}),
                     kIffBmp,
                     kFmtX1R5G5B5,
                     2,
                     1,
                     {0xFFFF0000, 0xFF0000FF}});
    cases.push_back({"32-bit BMP with an alpha field",
                     Bmp(2, 1, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {},
                         {Row32({0x80FF0000, 0x00123456})}, 108),
                     kIffBmp,
                     kFmtA8R8G8B8,
                     2,
                     1,
                     {0x80FF0000, 0x00123456}});
    cases.push_back({"32-bit BMP without fields",
                     Bmp(1, 1, 32, 0, {}, {}, {Row32({0x00ABCDEF})}),
                     kIffBmp,
                     kFmtX8R8G8B8,
                     1,
                     1,
                     {0xFFABCDEF}});

    std::string tga24 = TgaHeader(2, 2, 2, 24, 0) + Row24({0x0000FF, 0xFFFFFF}) + Row24({0xFF0000, 0x00FF00});
    cases.push_back({"24-bit TGA, bottom-up",
                     tga24,
                     kIffTga,
                     kFmtR8G8B8,
                     2,
                     2,
                     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}});
    std::string tga32 = TgaHeader(2, 2, 1, 32, 0x28) + Row32({0x80FF0000, 0xFF00FF00});
    cases.push_back(
        {"32-bit TGA, top-down, alpha", tga32, kIffTga, kFmtA8R8G8B8, 2, 1, {0x80FF0000, 0xFF00FF00}});
    std::string rle = TgaHeader(10, 4, 1, 32, 0x28);
    PutBytes(rle, {0x82});
    rle += Row32({0xFF112233});
    PutBytes(rle, {0x00});
    rle += Row32({0x40445566});
    cases.push_back(
        {"RLE TGA", rle, kIffTga, kFmtA8R8G8B8, 4, 1, {0xFF112233, 0xFF112233, 0xFF112233, 0x40445566}});
    std::string mapped = TgaHeader(1, 3, 1, 8, 0x20, 2, 24) + Row24({0x00FF00, 0x0000FF});
    PutBytes(mapped, {1, 0, 1});
    cases.push_back(
        {"colour-mapped TGA", mapped, kIffTga, kFmtX8R8G8B8, 3, 1, {0xFF0000FF, 0xFF00FF00, 0xFF0000FF}});
    std::string grey = TgaHeader(3, 2, 1, 8, 0x20);
    PutBytes(grey, {0x00, 0x80});
    cases.push_back({"grey TGA", grey, kIffTga, kFmtX8R8G8B8, 2, 1, {0xFF000000, 0xFF808080}});
    std::string tga16 = TgaHeader(2, 2, 1, 16, 0x21) + Row16({0xFC00, 0x03E0});
    cases.push_back(
        {"16-bit TGA with an alpha bit", tga16, kIffTga, kFmtA1R5G5B5, 2, 1, {0xFFFF0000, 0x0000FF00}});

    std::string rgba;
    PutBytes(rgba, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255});
    cases.push_back({"RGBA PNG",
                     Png(2, 2, 4, rgba),
                     kIffPng,
                     kFmtA8R8G8B8,
                     2,
                     2,
                     {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF}});
    std::string rgb;
    PutBytes(rgb, {1, 2, 3, 250, 251, 252});
    cases.push_back({"RGB PNG", Png(2, 1, 3, rgb), kIffPng, kFmtX8R8G8B8, 2, 1, {0xFF010203, 0xFFFAFBFC}});

    // Two flat blocks side by side: grey comes back exactly.
    std::vector<uint8_t> greyBlocks;
    std::vector<uint32_t> greyPixels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            greyBlocks.push_back(x < 8 ? 0x20 : 0xE0);
            greyPixels.push_back(x < 8 ? 0xFF202020 : 0xFFE0E0E0);
        }
    }
    cases.push_back({"grey JPEG", Jpeg(16, 8, true, greyBlocks), kIffJpg, kFmtX8R8G8B8, 16, 8, greyPixels});
    return cases;
}

TEST_F(ImageTest, PicturesDecodeInTheirStoredLayout) {
    for (const PictureCase& c : Pictures()) {
        SCOPED_TRACE(c.what);
        ImageInfo info;
        ASSERT_EQ(GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), kOk);
        EXPECT_EQ(info.imageFileFormat, c.fileFormat);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        ImageInfo loaded;
        EXPECT_EQ(LoadFile(device_, c.file, &loaded), c.pixels);
        EXPECT_EQ(loaded.format, c.format);
    }
}

// Colour goes through the YCbCr conversion and back, within a step of each channel: each channel lands in
// its own place.
TEST_F(ImageTest, AColourJpegKeepsItsChannelsInPlace) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 8; ++i) {
        pixels.insert(pixels.end(), {0x40, 0x80, 0xC0});
    }
    const std::string file = Jpeg(16, 8, false, pixels);
    ImageInfo info;
    const std::vector<uint32_t> loaded = LoadFile(device_, file, &info);
    EXPECT_EQ(info.imageFileFormat, kIffJpg);
    EXPECT_EQ(info.format, kFmtX8R8G8B8);
    ASSERT_EQ(loaded.size(), 16u * 8u);
    for (uint32_t argb : loaded) {
        EXPECT_EQ(argb >> 24, 0xFFu);
        EXPECT_NEAR(static_cast<int>((argb >> 16) & 0xFF), 0x40, 2);
        EXPECT_NEAR(static_cast<int>((argb >> 8) & 0xFF), 0x80, 2);
        EXPECT_NEAR(static_cast<int>(argb & 0xFF), 0xC0, 2);
    }
}

TEST_F(ImageTest, TruncatedAndHostilePicturesAreRefused) {
    Held<Surface> surface;
    ASSERT_EQ(device_->CreateImageSurface(8, 8, kFmtA8R8G8B8, surface.out()), kOk);
    for (const PictureCase& c : Pictures()) {
        SCOPED_TRACE(c.what);
        for (size_t length = 0; length < c.file.size(); ++length) {
            // PNG decoding of a truncated stream can still succeed on lenient readers; the others must not.
            Result r = LoadSurfaceFromFileInMemory(surface.get(), nullptr, c.file.data(), length, nullptr,
                                                   kFilterNone, 0, nullptr);
            if (c.fileFormat != kIffPng) {
                EXPECT_EQ(r, kErrInvalidData) << "length " << length;
            }
        }
    }
    std::string huge = TgaHeader(2, 60000, 60000, 24, 0);
    std::string wideBmp = Bmp(3, 2, 24, 0, {}, {}, {Row24({1, 2, 3}), Row24({1, 2, 3})});
    wideBmp[18] = '\xFF';
    wideBmp[19] = '\xFF';
    wideBmp[20] = '\xFF';
    wideBmp[21] = '\x7F';
    std::string farPixels = Bmp(1, 1, 24, 0, {}, {}, {Row24({1})});
    farPixels[10] = '\xF0';
    farPixels[13] = '\x7F';
    std::string longRun = TgaHeader(10, 2, 1, 24, 0);
    PutBytes(longRun, {0xFF, 1, 2, 3});
    std::string badDepth = TgaHeader(2, 2, 1, 12, 0) + "\x01\x02\x03\x04";
    std::string jpegHeaderOnly = "\xFF\xD8\xFF\xE0garbage";
    // A picture of ours with a few bits changed, whose Huffman tables and scan no longer agree: it once
    // took the JPEG decoder out of bounds.
    std::ifstream damagedFile(VARONDA_GFX_TEST_DATA "/damaged_stream.jpg", std::ios::binary);
    const std::string damaged{std::istreambuf_iterator<char>(damagedFile), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(damaged.empty());
    for (const std::string& bad : {huge, wideBmp, farPixels, longRun, badDepth, jpegHeaderOnly, damaged}) {
        ImageInfo info;
        Result r = GetImageInfoFromFileInMemory(bad.data(), bad.size(), &info);
        if (r == kOk) {
            r = LoadSurfaceFromFileInMemory(surface.get(), nullptr, bad.data(), bad.size(), nullptr,
                                            kFilterNone, 0, nullptr);
        }
        EXPECT_EQ(r, kErrInvalidData) << bad.size();
    }
}

// A header that promises a huge picture is refused before any buffer is sized for it: an 18-byte file
// must not cost hundreds of megabytes (and a second of zero-filling) to turn away.
TEST_F(ImageTest, AHeaderWithoutItsPixelsIsRefusedBeforeAnythingIsAllocatedForThem) {
    if (!LargestAllocation::Available()) {
        GTEST_SKIP() << "allocation sizes are watched through the address sanitizer's hooks";
    }
    Held<Surface> surface;
    ASSERT_EQ(device_->CreateImageSurface(8, 8, kFmtA8R8G8B8, surface.out()), kOk);
    std::string mapped = TgaHeader(1, 8192, 8192, 8, 0x20, 2, 24) + Row24({0x00FF00, 0x0000FF});
    // Run-length data for 8192 x 8192 pixels needs at least 524288 packets; a few are not enough.
    std::string fewRuns = TgaHeader(10, 8192, 8192, 32, 0x28);
    for (int i = 0; i < 64; ++i) {
        PutBytes(fewRuns, {0xFF, 1, 2, 3, 4});
    }
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"raw 32-bit", TgaHeader(2, 8192, 8192, 32, 0x28)},
        {"raw 24-bit with one row", TgaHeader(2, 8192, 8192, 24, 0) + std::string(8192 * 3, '\x10')},
        {"grey", TgaHeader(3, 8192, 8192, 8, 0x20)},
        {"colour-mapped", mapped},
        {"run-length", fewRuns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageInfo info;
        ASSERT_EQ(GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), kOk);
        EXPECT_EQ(info.width, 8192u);
        LargestAllocation::Watch();
        const Result r = LoadSurfaceFromFileInMemory(surface.get(), nullptr, c.file.data(), c.file.size(),
                                                     nullptr, kFilterNone, 0, nullptr);
        EXPECT_LT(LargestAllocation::Stop(), size_t{1} << 20);
        EXPECT_EQ(r, kErrInvalidData);
    }
}

TEST_F(ImageTest, ColourKeyMakesMatchingSourcePixelsTransparent) {
    std::string file = TgaHeader(2, 3, 1, 16, 0x20) + Row16({0x7C1F, 0x7C00, 0x001F});
    for (uint32_t key : {0u, 0xFFFF00FFu}) {
        Held<Surface> surface;
        ASSERT_EQ(device_->CreateImageSurface(3, 1, kFmtA8R8G8B8, surface.out()), kOk);
        ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, file.data(), file.size(), nullptr,
                                              kFilterNone, key, nullptr),
                  kOk);
        LockedRect locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        const uint32_t* p = static_cast<const uint32_t*>(locked.bits);
        EXPECT_EQ(p[0], key != 0 ? 0x00000000u : 0xFFFF00FFu) << "key " << key;
        EXPECT_EQ(p[1], 0xFFFF0000u);
        EXPECT_EQ(p[2], 0xFF0000FFu);
        surface->UnlockRect();
    }
}

TEST_F(ImageTest, SurfaceCopiesScaleWithTheFilter) {
    Held<Surface> source;
    ASSERT_EQ(device_->CreateImageSurface(4, 4, kFmtA8R8G8B8, source.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(source->LockRect(&locked, nullptr, 0), kOk);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // Red grows to the right, green downwards, blue is 0 or 100 in a checkerboard.
            static_cast<uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] =
                0xFF000000 | (x * 40) << 16 | (y * 40) << 8 | ((x + y) % 2) * 100;
        }
    }
    source->UnlockRect();

    Held<Surface> half;
    ASSERT_EQ(device_->CreateImageSurface(2, 2, kFmtA8R8G8B8, half.out()), kOk);
    ASSERT_EQ(LoadSurfaceFromSurface(half.get(), nullptr, source.get(), nullptr, kFilterBox, 0), kOk);
    ASSERT_EQ(half->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    const uint32_t* p = static_cast<const uint32_t*>(locked.bits);
    EXPECT_EQ(p[0], 0xFF141432u);
    EXPECT_EQ(p[1], 0xFF641432u);
    EXPECT_EQ(p[locked.pitch / 4 + 1], 0xFF646432u);
    half->UnlockRect();

    Held<Surface> larger;
    ASSERT_EQ(device_->CreateImageSurface(6, 6, kFmtR5G6B5, larger.out()), kOk);
    ASSERT_EQ(LoadSurfaceFromSurface(larger.get(), nullptr, half.get(), nullptr, kFilterNone, 0), kOk);
    ASSERT_EQ(larger->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    const uint16_t* q = static_cast<const uint16_t*>(locked.bits);
    EXPECT_EQ(q[0], 0x10A6) << "the overlap is copied";
    EXPECT_EQ(q[5], 0u) << "the rest is transparent black";
    larger->UnlockRect();

    Rect sourceRect{1, 1, 2, 2};
    Rect destRect{2, 2, 5, 5};
    ASSERT_EQ(LoadSurfaceFromSurface(larger.get(), &destRect, half.get(), &sourceRect, kFilterPoint, 0), kOk);
    ASSERT_EQ(larger->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    q = static_cast<const uint16_t*>(locked.bits);
    uint32_t row = static_cast<uint32_t>(locked.pitch / 2);
    EXPECT_EQ(q[2 * row + 2], q[4 * row + 4]);
    EXPECT_EQ(q[3 * row + 3], 0x6326);
    EXPECT_EQ(q[5 * row + 5], 0u);
    larger->UnlockRect();
    Rect outside{0, 0, 7, 7};
    EXPECT_EQ(LoadSurfaceFromSurface(larger.get(), &outside, half.get(), nullptr, kFilterPoint, 0),
              kErrInvalidCall);
}

TEST_F(ImageTest, FilterTextureBuildsEachLevelFromTheOneAbove) {
    Held<Texture> texture;
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, kFmtA8R8G8B8, kPoolSystemMem, texture.out()), kOk);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
    for (uint32_t i = 0; i < 16; ++i) {
        static_cast<uint32_t*>(locked.bits)[i] = i < 8 ? 0xFF000000 | (i * 16) : 0x80FF0000;
    }
    texture->UnlockRect(0);
    ASSERT_EQ(FilterTexture(texture.get(), 0, kFilterDefault), kOk);
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, kLockReadOnly), kOk);
    const uint32_t* p = static_cast<const uint32_t*>(locked.bits);
    // Top-left 2x2 block: blue 0, 16, 64, 80.
    EXPECT_EQ(p[0], 0xFF000028u);
    EXPECT_EQ(p[locked.pitch / 4], 0x80FF0000u);
    texture->UnlockRect(1);
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[0], 0xC080001Cu);
    texture->UnlockRect(2);
    EXPECT_EQ(FilterTexture(texture.get(), 3, kFilterBox), kErrInvalidCall);
}

TEST_F(ImageTest, PicturesLoadIntoCompressedAndDeviceSurfaces) {
    std::string file = Bmp(8, 8, 24, 0, {}, {},
                           std::vector<std::string>(8, Row24({0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                                                              0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF})));
    Held<Surface> dxt;
    ASSERT_EQ(device_->CreateImageSurface(8, 8, kFmtDxt1, dxt.out()), kOk);
    ASSERT_EQ(LoadSurfaceFromFileInMemory(dxt.get(), nullptr, file.data(), file.size(), nullptr, kFilterNone,
                                          0, nullptr),
              kOk);
    Rect offGrid{2, 2, 3, 3};
    Held<Surface> green;
    ASSERT_EQ(device_->CreateImageSurface(1, 1, kFmtR5G6B5, green.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(green->LockRect(&locked, nullptr, 0), kOk);
    *static_cast<uint16_t*>(locked.bits) = 0x07E0;
    green->UnlockRect();
    ASSERT_EQ(LoadSurfaceFromSurface(dxt.get(), &offGrid, green.get(), nullptr, kFilterNone, 0), kOk);
    ASSERT_EQ(dxt->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    std::vector<uint32_t> p = ToArgb(kFmtDxt1, locked.bits, locked.pitch, 8, 8);
    dxt->UnlockRect();
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[7], 0xFF0000FFu);
    EXPECT_EQ(p[2 * 8 + 2], 0xFF00FF00u);
    EXPECT_EQ(p[6 * 8 + 6], 0xFF0000FFu);

    // Straight into a default-pool texture, then drawn.
    Held<Texture> texture;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, kFmtX8R8G8B8, kPoolDefault, texture.out()), kOk);
    Held<Surface> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, level.out()), kOk);
    ASSERT_EQ(LoadSurfaceFromFileInMemory(level.get(), nullptr, file.data(), file.size(), nullptr,
                                          kFilterTriangle, 0, nullptr),
              kOk);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, texture.get());
    UsePointSampling(0);
    DrawRect(0, 0, 32, 32, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    std::vector<uint32_t> drawn = ReadTarget();
    EXPECT_EQ(At(drawn, 4, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(drawn, 28, 28) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ImageTest, BackBufferReadsBackIntoAnyColourFormat) {
    device_->Clear(0, nullptr, kClearTarget, 0xFF804020, 1.0f, 0);
    Rect corner{0, 0, 16, 16};
    device_->Clear(1, &corner, kClearTarget, 0xFF00FF00, 1.0f, 0);
    Held<Surface> backBuffer;
    ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, backBuffer.out()), kOk);
    Held<Surface> rgb;
    ASSERT_EQ(device_->CreateImageSurface(kWidth, kHeight, kFmtR8G8B8, rgb.out()), kOk);
    ASSERT_EQ(LoadSurfaceFromSurface(rgb.get(), nullptr, backBuffer.get(), nullptr, kFilterNone, 0), kOk);
    LockedRect locked;
    ASSERT_EQ(rgb->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    const uint8_t* p = static_cast<const uint8_t*>(locked.bits);
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0x00);
    const uint8_t* last = p + 63 * locked.pitch + 63 * 3;
    EXPECT_EQ(last[0], 0x20);
    EXPECT_EQ(last[1], 0x40);
    EXPECT_EQ(last[2], 0x80);
    rgb->UnlockRect();
}

} // namespace
} // namespace gfxtest
