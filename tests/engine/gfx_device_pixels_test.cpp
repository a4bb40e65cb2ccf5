/*
 * Checks the rectangle copies and line routines that work on plain memory, so no device or fixture
 * is needed. Each test fills a small buffer, runs one routine and compares the whole buffer or
 * chosen elements, which also shows writes outside the intended area. The copies take byte
 * pointers and byte pitches, and Bytes and Pixels convert between those and typed pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gfx_device.h"
#include "engine/line_spans.h"

namespace {

template <typename Pixel> std::vector<uint8_t> Bytes(const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> bytes(pixels.size() * sizeof(Pixel));
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

// The byte count must be a whole multiple of the pixel size, because the copy moves every byte
// into a vector sized by the rounded-down division.
template <typename Pixel> std::vector<Pixel> Pixels(const std::vector<uint8_t>& bytes) {
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

TEST(PixelCopyTest, SixteenBitCopiesHonourTheKey) {
    struct Case {
        const char* name;
        uint32_t key;
        std::vector<uint16_t> expected;
    };
    // Two rows of three pixels in a source pitch of 4 pixels; the destination starts as 0x1111.
    const std::vector<uint16_t> source = {0x0001, 0xF81F, 0x0003, 0xAAAA, 0xF81F, 0x0005, 0x0006, 0xBBBB};
    // The fourth column is padding: 0xAAAA and 0xBBBB must not arrive, so 0x1111 stays there in
    // each case. Only the low 16 bits of the key count, which makes 0x1234FFFF the same as 0xFFFF,
    // no key. The source has no pixel of value 0, so key 0 leaves nothing out.
    const Case cases[] = {
        {"no key", 0xFFFF, {0x0001, 0xF81F, 0x0003, 0x1111, 0xF81F, 0x0005, 0x0006, 0x1111}},
        {"no key in the low bits",
         0x1234FFFF,
         {0x0001, 0xF81F, 0x0003, 0x1111, 0xF81F, 0x0005, 0x0006, 0x1111}},
        {"key 0xF81F", 0xF81F, {0x0001, 0x1111, 0x0003, 0x1111, 0x1111, 0x0005, 0x0006, 0x1111}},
        {"key 0", 0, {0x0001, 0xF81F, 0x0003, 0x1111, 0xF81F, 0x0005, 0x0006, 0x1111}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src = Bytes(source);
        std::vector<uint8_t> dst = Bytes(std::vector<uint16_t>(8, 0x1111));
        // Both pitches are in bytes: 8 bytes are 4 pixels, of which 3 are copied in each of 2
        // rows.
        GfxDevice::CopyRect16(src.data(), 8, dst.data(), 8, 3, 2, c.key);
        EXPECT_EQ(Pixels<uint16_t>(dst), c.expected) << c.name;
    }
}

TEST(PixelCopyTest, ThirtyTwoBitKeysCompareTheWholePixel) {
    const std::vector<uint32_t> source = {0xFFFF00FF, 0x00FF00FF, 0x00000000, 0x12345678};
    struct Case {
        const char* name;
        uint32_t key;
        std::vector<uint32_t> expected;
    };
    // The key loses its top byte but the pixel does not. Key 0xAAFF00FF therefore becomes
    // 0x00FF00FF, which skips the second pixel and still copies 0xFFFF00FF. 0xFFFFFFFF means no
    // key and has to be recognised before that masking.
    const Case cases[] = {
        {"key 0x00FF00FF", 0x00FF00FF, {0xFFFF00FF, 0x99999999, 0x00000000, 0x12345678}},
        {"a top byte in the key is ignored", 0xAAFF00FF, {0xFFFF00FF, 0x99999999, 0x00000000, 0x12345678}},
        {"key 0 skips black", 0, {0xFFFF00FF, 0x00FF00FF, 0x99999999, 0x12345678}},
        {"no key", 0xFFFFFFFF, {0xFFFF00FF, 0x00FF00FF, 0x00000000, 0x12345678}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src = Bytes(source);
        std::vector<uint8_t> dst = Bytes(std::vector<uint32_t>(4, 0x99999999));
        GfxDevice::CopyRect32(src.data(), 8, dst.data(), 8, 2, 2, c.key);
        EXPECT_EQ(Pixels<uint32_t>(dst), c.expected) << c.name;
    }
}

TEST(PixelCopyTest, TwentyFourBitKeysCompareThreeBytes) {
    // Pixels 0xFF00FF and 0x123456, first byte lowest.
    const std::vector<uint8_t> source = {0xFF, 0x00, 0xFF, 0x56, 0x34, 0x12};
    std::vector<uint8_t> dst(6, 0x77);
    // The key's top byte plays no part, so 0xFFFF00FF matches the pixel 0xFF00FF, and its three
    // bytes keep 0x77.
    GfxDevice::CopyRect24(source.data(), 6, dst.data(), 6, 2, 1, 0xFFFF00FF);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x56, 0x34, 0x12}));
    std::vector<uint8_t> all(6, 0x77);
    // 0xFFFFFF is the no-key value at this depth, so both pixels are copied.
    GfxDevice::CopyRect24(source.data(), 6, all.data(), 6, 2, 1, 0xFFFFFF);
    EXPECT_EQ(all, source);
}

TEST(LineSpanTest, SpansWriteTheirCountOfPixels) {
    std::vector<uint16_t> surface(16, 0);
    // A count of 0 must write nothing, not even the start pixel.
    kLineSpans16.horizontalSpan(surface.data(), 5, 0, 0xABCD);
    EXPECT_EQ(surface, std::vector<uint16_t>(16, 0));
    // Starts at element 5 and writes 3 pixels, 5 to 7. The colour is cut to its low 16 bits,
    // 0xABCD.
    kLineSpans16.horizontalSpan(surface.data(), 5, 3, 0x1234ABCD);
    EXPECT_EQ(surface[4], 0);
    EXPECT_EQ(surface[5], 0xABCD);
    EXPECT_EQ(surface[7], 0xABCD);
    EXPECT_EQ(surface[8], 0);
    std::vector<uint32_t> tall(16, 0);
    // The last argument is the distance between rows in pixels: from element 1 in steps of 4,
    // three pixels land on 1, 5 and 9.
    LineSpansFor(4).verticalSpan(tall.data(), 1, 3, 0xFF00FF00, 4);
    EXPECT_EQ(tall, (std::vector<uint32_t>{0, 0xFF00FF00, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0xFF00FF00, 0, 0, 0,
                                           0, 0, 0}));
    EXPECT_EQ(&LineSpansFor(2), &kLineSpans16);
}

TEST(LineSpanTest, LinesStepByTheirErrorTerms) {
    // From (0, 0) to (7, 3) on an 8 x 8 surface: dx 7, dy 3, error 2dy - dx, steps 2dy and 2(dy - dx).
    std::vector<uint16_t> surface(64, 0);
    // The error starts at 2 * 3 - 7 = -1 and 8 pixels are drawn. A negative error adds 6 and stays
    // in the row; otherwise it adds -8 and moves down by 8 elements. It runs -1, 5, -3, 3, -5, 1,
    // -7, -1, so the row changes after the second, fourth and sixth pixel.
    kLineSpans16.xMajorLine(surface.data(), -1, 8, 6, -8, 8, 0, 1);
    const int expected[8][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}};
    std::vector<uint16_t> want(64, 0);
    for (const auto& p : expected) {
        want[static_cast<size_t>(p[1] * 8 + p[0])] = 1;
    }
    EXPECT_EQ(surface, want);

    // The same line mirrored about the diagonal, drawn y-major.
    std::vector<uint32_t> steep(64, 0);
    // The error terms are unchanged; the minor step is now 1 element and the major step 8. The
    // expected points are reused with x and y swapped.
    kLineSpans32.yMajorLine(steep.data(), -1, 8, 6, -8, 1, 0, 7, 8);
    std::vector<uint32_t> wantSteep(64, 0);
    for (const auto& p : expected) {
        wantSteep[static_cast<size_t>(p[0] * 8 + p[1])] = 7;
    }
    EXPECT_EQ(steep, wantSteep);
}

} // namespace
