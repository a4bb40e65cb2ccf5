/*
 * Exercises a reader that keeps an in-memory image and a cursor over it. The image comes either
 * from Open, which replaces the previous one and puts the cursor at 0, or from packed bytes placed
 * in CompressedBuffer and unpacked by Inflate, which must be told the exact unpacked size. A read,
 * skip or seek that does not fit leaves the cursor alone. Inflate empties the packed buffer on
 * success and on failure, so it has to be filled again before another call.
 */
#include "engine/image_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

// compressBound gives the worst-case length and compress writes the real one back into size. The
// resize cuts the unused tail, which would otherwise follow the stream as extra bytes.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(ImageReaderTest, ReadsLittleEndianFieldsInOrder) {
    ImageReader reader;
    // The low byte comes first: 34 12 is 0x1234, FE FF FF FF is -2, and 00 00 80 3F is 0x3F800000,
    // the bits of 1.0f. The fields take 2 + 4 + 4 + 4 = 14 bytes.
    reader.Open(std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                     0x80, 0x3F});
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    float f32 = 0.0f;
    ASSERT_TRUE(reader.ReadU16(u16));
    ASSERT_TRUE(reader.ReadU32(u32));
    ASSERT_TRUE(reader.ReadI32(i32));
    ASSERT_TRUE(reader.ReadF32(f32));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f32, 1.0f);
    EXPECT_EQ(reader.Tell(), 14u);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ImageReaderTest, AReadThatDoesNotFitCopiesNothingAndKeepsTheCursor) {
    ImageReader reader;
    reader.Open("abcdef", 6);
    char out[8] = "xxxxxxx";
    ASSERT_EQ(reader.Read(out, 4), 4u);
    EXPECT_EQ(std::memcmp(out, "abcdxxx", 7), 0);

    // Two bytes are left, so a request for three is refused whole and not shortened to two.
    EXPECT_EQ(reader.Read(out, 3), 0u);
    EXPECT_EQ(std::memcmp(out, "abcdxxx", 7), 0);
    EXPECT_EQ(reader.Tell(), 4u);
    uint32_t value = 0xAAAAAAAA;
    EXPECT_FALSE(reader.ReadU32(value));
    EXPECT_EQ(value, 0xAAAAAAAAu);
    EXPECT_FALSE(reader.Skip(3));
    EXPECT_EQ(reader.Tell(), 4u);

    EXPECT_EQ(reader.Read(out, 2), 2u);
    EXPECT_EQ(reader.Read(out, 0), 0u);
    EXPECT_EQ(reader.Tell(), 6u);
}

TEST(ImageReaderTest, SeeksWithinTheImageOnly) {
    ImageReader reader;
    reader.Open("0123456789", 10);
    EXPECT_EQ(reader.Seek(7), 0);
    char c = 0;
    ASSERT_EQ(reader.Read(&c, 1), 1u);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(reader.Seek(10), 0); // the end itself is a place
    EXPECT_EQ(reader.Seek(11), -1);
    EXPECT_EQ(reader.Seek(static_cast<size_t>(-1)), -1);
    EXPECT_EQ(reader.Tell(), 10u);
    EXPECT_EQ(reader.Seek(0), 0);
    EXPECT_EQ(reader.Remaining(), 10u);
}

TEST(ImageReaderTest, OpeningReplacesTheImageAndClosingEmptiesIt) {
    ImageReader reader;
    reader.Open("abc", 3);
    reader.Skip(2);
    reader.Open("wxyz", 4);
    EXPECT_EQ(reader.Tell(), 0u);
    EXPECT_EQ(reader.Size(), 4u);
    reader.Close();
    EXPECT_EQ(reader.Size(), 0u);
    char c = 0;
    EXPECT_EQ(reader.Read(&c, 1), 0u);
}

TEST(ImageReaderTest, InflatesAnEntryToItsStatedSize) {
    std::vector<uint8_t> original(5000);
    for (size_t i = 0; i < original.size(); ++i) {
        // The pattern repeats every 251 bytes, so it packs well, yet neighbouring bytes differ and
        // a shifted or lost byte would show.
        original[i] = static_cast<uint8_t>(i * 7 % 251);
    }
    ImageReader reader;
    reader.CompressedBuffer() = Deflate(original);
    ASSERT_EQ(reader.Inflate(original.size()), 0);
    ASSERT_EQ(reader.Size(), original.size());
    EXPECT_EQ(std::memcmp(reader.Data(), original.data(), original.size()), 0);
    EXPECT_TRUE(reader.CompressedBuffer().empty());
    EXPECT_EQ(reader.Tell(), 0u);
}

TEST(ImageReaderTest, RefusesEntriesThatDoNotInflateToTheirStatedSize) {
    const std::vector<uint8_t> original(1000, 0x41);
    const std::vector<uint8_t> packed = Deflate(original);
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        size_t size;
    };
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    std::vector<uint8_t> garbage(64, 0x5A);
    const Case cases[] = {
        {"stated size too small", packed, 999},
        {"stated size too large", packed, 1001},
        {"stream cut short", cut, 1000},
        {"not a zlib stream", garbage, 1000},
        {"nothing stored", {}, 1000},
        {"a size no stream could expand to", packed, static_cast<size_t>(1) << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageReader reader;
        // An image is already open, so the size of 0 below shows that a failed Inflate drops the
        // old image too.
        reader.Open("old", 3);
        reader.CompressedBuffer() = c.stored;
        EXPECT_EQ(reader.Inflate(c.size), -1);
        EXPECT_EQ(reader.Size(), 0u);
        EXPECT_TRUE(reader.CompressedBuffer().empty());
    }
}

} // namespace
