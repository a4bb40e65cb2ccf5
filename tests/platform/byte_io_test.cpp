/*
 * Checks the little-endian ByteWriter and ByteReader, first against each other and then at their
 * limits. Both carry a sticky Ok flag: an access that does not fit clears it and changes nothing
 * else in the data or position, and later ones that fit still work. A caller can therefore run a
 * whole series of fields and test Ok once at the end.
 */
#include "platform/byte_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ByteIoTest, FieldsRoundTripLittleEndian) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U8(0xAB);
    w.I16(-2);
    w.U32(0x01020304u);
    w.U24(0xFFABCDEFu);
    w.I32(std::numeric_limits<int32_t>::min());
    w.U64(0x1122334455667788ull);
    w.F32(-1.5f);
    w.F64(std::nan(""));
    w.Bytes("xyz", 3);
    ASSERT_TRUE(w.Ok());
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 3 + 4 + 8 + 4 + 8 + 3);
    // The 32-bit field is stored lowest byte first.
    EXPECT_EQ(bytes[3], 0x04);
    // The field follows one byte and a 16-bit value, so it takes up bytes 3 to 6.
    EXPECT_EQ(bytes[6], 0x01);

    // The fields carry no marks of their type or width, so they must be read in the order they
    // were written.
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.I16(), -2);
    EXPECT_EQ(r.U32(), 0x01020304u);
    // Only the low 24 bits travel.
    EXPECT_EQ(r.U24(), 0xABCDEFu);
    EXPECT_EQ(r.I32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.U64(), 0x1122334455667788ull);
    EXPECT_EQ(r.F32(), -1.5f);
    // NaN is unequal even to itself, so it cannot be compared like the other fields.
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
    // The starting value of 99 shows that a failed read sets its output to zero.
    uint32_t v = 99;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(r.Position(), 4u);
    EXPECT_FALSE(r.Ok());
    // A failed reader stays failed, but a read that fits still reads.
    EXPECT_EQ(r.U8(), 5);
    EXPECT_FALSE(r.Ok());

    // A null pointer makes an empty range, whatever length is passed with it.
    ByteReader empty(nullptr, 100);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.U8(), 0);
    EXPECT_FALSE(empty.Ok());

    ByteReader seek(bytes, sizeof bytes);
    // The end itself is a valid position, although nothing can be read there.
    EXPECT_TRUE(seek.Seek(5));
    EXPECT_FALSE(seek.Seek(6));
    EXPECT_FALSE(seek.Skip(1));
}

TEST(ByteIoTest, AFixedBufferNeverOverflows) {
    // The writer is told of five bytes only, and the sixth shows whether it writes past them.
    uint8_t buffer[6] = {};
    ByteWriter w(buffer, 5);
    EXPECT_TRUE(w.U32(0xFFFFFFFFu));
    // One byte is left for a two-byte field. Not even half of it may be written.
    EXPECT_FALSE(w.U16(0x1234));
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_TRUE(w.U8(7));
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(w.Position(), 5u);
}

TEST(ByteIoTest, PatchFillsAFieldWrittenEarlier) {
    // The writer appends to what the vector holds, so the length field starts at index 1 and the
    // total is 1 + 4 + 3 = 8 bytes.
    std::vector<uint8_t> bytes = {9};
    ByteWriter w(bytes);
    const size_t lengthAt = w.Position();
    w.U32(0);
    w.Zeros(3);
    EXPECT_TRUE(w.PatchU32(lengthAt, 3));
    EXPECT_EQ(LoadU32LE(bytes.data() + 1), 3u);
    // A patch may not make the buffer longer: four bytes do not fit into the last two.
    EXPECT_FALSE(w.PatchU32(w.Position() - 2, 1));
    EXPECT_EQ(bytes.size(), 8u);
}

TEST(ByteIoTest, FixedLayoutFieldsAndRecordsAreReadInPlaceWithinTheRange) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U16(0xBEEF);
    w.U32(0xDEADBEEFu);
    w.F32(2.5f);
    ByteReader r(bytes.data(), bytes.size());
    // Moves the reader to position 1. The reads below still count from the start of the range and
    // leave that position alone.
    r.U8();
    EXPECT_EQ(r.U16At(0), 0xBEEF);
    EXPECT_EQ(r.U32At(2), 0xDEADBEEFu);
    EXPECT_EQ(r.I32At(2), static_cast<int32_t>(0xDEADBEEFu));
    EXPECT_EQ(r.F32At(6), 2.5f);
    EXPECT_EQ(r.Position(), 1u);
    EXPECT_TRUE(r.Ok());

    // The record has its own range and position, so using it up does not affect the outer reader.
    ByteReader record = r.Sub(2, 8);
    EXPECT_EQ(record.Size(), 8u);
    EXPECT_EQ(record.U32(), 0xDEADBEEFu);
    EXPECT_EQ(record.F32(), 2.5f);
    EXPECT_FALSE(record.Has(1));
    EXPECT_TRUE(r.Ok());

    // A field or record that only starts inside the range, or lies so far off that position + size would
    // wrap around, fails.
    for (const size_t position : {size_t{7}, size_t{10}, std::numeric_limits<size_t>::max() - 1}) {
        // Failure sticks, so each check gets a fresh reader. In the 10 bytes, a 4-byte field at 7
        // ends at 11, and one at the largest position wraps around to 2, which would pass a plain
        // comparison of the sum.
        ByteReader probe(bytes.data(), bytes.size());
        EXPECT_EQ(probe.U32At(position), 0u) << position;
        EXPECT_FALSE(probe.Ok()) << position;
        ByteReader outer(bytes.data(), bytes.size());
        ByteReader beyond = outer.Sub(position, 4);
        EXPECT_FALSE(outer.Ok()) << position;
        EXPECT_FALSE(beyond.Ok()) << position;
        EXPECT_EQ(beyond.Size(), 0u) << position;
    }
}

TEST(ByteIoTest, TextFieldsEndInsideThemAndPaddingFillsToAPosition) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    // A text field keeps its last byte for the terminating zero, so four bytes hold three letters.
    w.Text("ABCDEFG", 4);
    w.Text("AB", 4);
    w.PadTo(12);
    w.U8(1);
    ASSERT_TRUE(w.Ok());
    const std::vector<uint8_t> expected = {'A', 'B', 'C', 0, 'A', 'B', 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(bytes, expected);
    // Padding never moves backwards over what was written.
    EXPECT_FALSE(w.PadTo(12));
    EXPECT_FALSE(w.Ok());
    EXPECT_EQ(bytes.size(), 13u);

    // A text field that does not fit is refused as a whole, so the first byte keeps its 9.
    uint8_t fixed[3] = {9, 9, 9};
    ByteWriter small(fixed, sizeof fixed);
    EXPECT_FALSE(small.Text("text", 4));
    EXPECT_EQ(fixed[0], 9);
}
