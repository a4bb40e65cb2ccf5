/*
 * Checks ReadWaveHeader on file images built in memory, either whole or with bytes inserted,
 * changed or cut off. Most offsets refer to the plain header MakeWaveFile writes: the format chunk
 * at 12, the data chunk at 36 and the samples at 44.
 */
#include "platform/audio/wave_file.h"

#include <gtest/gtest.h>

#include <string>

#include "sound_fixtures.h"

namespace platform::audio {
namespace {

bool Read(const std::string& image, WaveFormat& out) {
    return ReadWaveHeader(reinterpret_cast<const uint8_t*>(image.data()), image.size(), out);
}

TEST(WaveFile, ReadsTheFormatAndSkipsOtherChunks) {
    std::string image = MakeWaveFile(22050, 2, MakeTone(22050, 2, 10, 441.0, 0.5));
    // A "LIST" chunk of odd length (padded to even) between the format and the data.
    image.insert(36, std::string("LIST\x03\x00\x00\x00"
                                 "abc\x00",
                                 12));
    WaveFormat format;
    ASSERT_TRUE(Read(image, format));
    EXPECT_EQ(format.rate, 22050);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bits, 16);
    EXPECT_EQ(format.blockAlign, 4);
    // The 12 inserted bytes move the samples from 44 to 56.
    EXPECT_EQ(format.dataOffset, 56u);
    EXPECT_EQ(format.dataLength, 40u);
}

TEST(WaveFile, DataLengthIsCutToTheImageAndToWholeFrames) {
    std::string image = MakeWaveFile(22050, 2, MakeTone(22050, 2, 10, 441.0, 0.5));
    WaveFormat format;
    // Of 40 bytes of samples 33 remain, which makes eight whole frames of 4 bytes.
    ASSERT_TRUE(Read(image.substr(0, image.size() - 7), format));
    EXPECT_EQ(format.dataLength, 32u);
    image[40] = 0x27; // 39 bytes claimed
    ASSERT_TRUE(Read(image, format));
    EXPECT_EQ(format.dataLength, 36u);
}

TEST(WaveFile, RefusesDamagedHeaders) {
    const std::string good = MakeWaveFile(22050, 1, MakeTone(22050, 1, 10, 441.0, 0.5));
    struct Case {
        size_t at;
        char value;
        const char* what;
    };
    for (const Case c :
         {Case{0, 'X', "not RIFF"}, Case{8, 'X', "not WAVE"}, Case{20, 2, "not PCM"},
          Case{22, 3, "three channels"}, Case{22, 0, "no channels"}, Case{34, 24, "24 bits"},
          Case{32, 3, "block align"}, Case{24, 0, "rate 0"}, Case{12, 'X', "no format before data"}}) {
        std::string image = good;
        image[c.at] = c.value;
        // The rate 22050 is 0x5622, so clearing its low byte alone would leave 0x5600, a valid
        // rate.
        if (c.at == 24) {
            image[25] = 0;
        }
        WaveFormat format;
        EXPECT_FALSE(Read(image, format)) << c.what;
    }
    WaveFormat format;
    EXPECT_FALSE(Read(good.substr(0, 30), format)) << "truncated format";
    // The cut keeps the data chunk's name but not its length.
    EXPECT_FALSE(Read(good.substr(0, 40), format)) << "truncated data header";
    EXPECT_FALSE(Read("", format));
    // A format chunk that claims more than the file holds.
    std::string huge = good;
    // Stored lowest byte first, the four bytes make a length of 0x7FFFFFFF.
    huge[16] = '\xFF';
    huge[17] = '\xFF';
    huge[18] = '\xFF';
    huge[19] = '\x7F';
    EXPECT_FALSE(Read(huge, format));
}

} // namespace
} // namespace platform::audio
