/*
 * Pins down the byte layout and the failure rules of ByteWriter and ByteReader. A writer over a
 * vector grows it, one over a fixed buffer stops at the size given, and a reader takes the fields
 * back in the order written. On both sides an access that does not fit leaves the position alone
 * and turns Ok() false, even after a later access that fits.
 */
#include "core/byte_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ByteIoTest, FieldsRoundTripLittleEndian) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U8(0xAB);
    w.I16(-2);
    w.U32(0x01020304u);
    w.I32(std::numeric_limits<int32_t>::min());
    w.U64(0x1122334455667788ull);
    w.F32(-1.5f);
    w.F64(std::nan(""));
    w.Bytes("xyz", 3);
    ASSERT_TRUE(w.Ok());
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 4 + 8 + 4 + 8 + 3);
    // The 32-bit field is stored lowest byte first.
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(bytes[6], 0x01);

    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.I16(), -2);
    EXPECT_EQ(r.U32(), 0x01020304u);
    EXPECT_EQ(r.I32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.U64(), 0x1122334455667788ull);
    EXPECT_EQ(r.F32(), -1.5f);
    // A NaN compares unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(r.F64()));
    char text[3];
    EXPECT_TRUE(r.Bytes(text, 3));
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteIoTest, AReadPastTheEndFailsWithoutMovingOrReadingBeyond) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.U32(), 0x04030201u);
    uint32_t v = 99;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(r.Position(), 4u);
    EXPECT_FALSE(r.Ok());
    // A failed reader stays failed, but a read that fits still reads.
    EXPECT_EQ(r.U8(), 5);
    EXPECT_FALSE(r.Ok());

    ByteReader empty(nullptr, 100);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.U8(), 0);
    EXPECT_FALSE(empty.Ok());

    ByteReader seek(bytes, sizeof bytes);
    EXPECT_TRUE(seek.Seek(5));
    EXPECT_FALSE(seek.Seek(6));
    EXPECT_FALSE(seek.Skip(1));
}

TEST(ByteIoTest, AFixedBufferNeverOverflows) {
    uint8_t buffer[6] = {};
    ByteWriter w(buffer, 5);
    EXPECT_TRUE(w.U32(0xFFFFFFFFu));
    // One byte is left of five, so the two-byte field is refused whole, not half written.
    EXPECT_FALSE(w.U16(0x1234));
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_TRUE(w.U8(7));
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(w.Position(), 5u);
}

TEST(ByteIoTest, PatchFillsAFieldWrittenEarlier) {
    std::vector<uint8_t> bytes = {9};
    ByteWriter w(bytes);
    const size_t lengthAt = w.Position();
    w.U32(0);
    w.Zeros(3);
    EXPECT_TRUE(w.PatchU32(lengthAt, 3));
    EXPECT_EQ(LoadU32LE(bytes.data() + 1), 3u);
    // Two bytes are too few for a four-byte patch, and a patch does not grow the vector: 1 + 4 + 3
    // stays 8.
    EXPECT_FALSE(w.PatchU32(w.Position() - 2, 1));
    EXPECT_EQ(bytes.size(), 8u);
}
