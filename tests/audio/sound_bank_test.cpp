#include "audio/sound_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "core/byte_io.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

constexpr int kBankId = 7;

class SoundBankTest : public SoundSystemTest {
protected:
    // Opens a bank file of these bytes under kBankId.
    bool Open(const std::string& bytes, int id = kBankId) {
        const std::string path = dir.Write("bank" + std::to_string(files++) + ".sdt", bytes);
        SoundBankLocation location;
        location.folder.Assign((dir.Path() + "/").c_str());
        location.file.Assign(path.substr(dir.Path().size() + 1).c_str());
        return system->OpenBank(location, id) == 1;
    }
    // The current entry's virtual name.
    std::string Name(SoundBank* bank) {
        char name[64];
        bank->VirtualName(name, sizeof name);
        return name;
    }

    TempDir dir;
    int files = 0;
};

TEST_F(SoundBankTest, PcmEntryReadsAsAWaveFileWithAHeaderMadeInMemory) {
    // Mono 16-bit 22050 Hz, 1000 bytes of data.
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    // An entry with bit 4 of its flags set and bit 5 clear is PCM too.
    ASSERT_TRUE(Open(MakeBank({{0x10, 22050, 16, data}, {0x20, 0, 0, "mpeg"}})));
    SoundBank* bank = system->FindBank(kBankId);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->SelectEntry(0), 0);
    EXPECT_EQ(bank->kind, SoundBank::kKindPcm);
    EXPECT_EQ(bank->virtualLength, 1044u);
    const uint8_t* h = bank->waveHeader;
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    EXPECT_EQ(LoadU32LE(h + 4), 1036u);
    EXPECT_EQ(LoadU16LE(h + 22), 1);      // channels
    EXPECT_EQ(LoadU32LE(h + 24), 22050u); // rate
    EXPECT_EQ(LoadU32LE(h + 28), 44100u); // byte rate
    EXPECT_EQ(LoadU16LE(h + 32), 2);      // block align
    EXPECT_EQ(LoadU32LE(h + 40), 1000u);

    // Through the callbacks, 10 bytes at a time: the header over five calls (the fifth 4 header bytes and 6
    // data bytes), then the data.
    int32_t handle = -1;
    ASSERT_TRUE(SoundSystem::FileOpenCallback(Name(bank).c_str(), &handle));
    EXPECT_EQ(handle, bank->descriptor);
    std::string read;
    char chunk[10];
    for (int call = 0; call < 5; ++call) {
        ASSERT_EQ(SoundSystem::FileReadCallback(handle, chunk, sizeof chunk), 10u);
        read.append(chunk, sizeof chunk);
    }
    EXPECT_EQ(std::memcmp(read.data(), h, 44), 0);
    EXPECT_EQ(read.substr(44), data.substr(0, 6));
    // A seek from the end gives the virtual length; a seek into the data is where the next read begins.
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 0, 2), 1044);
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 144, 0), 144);
    ASSERT_EQ(SoundSystem::FileReadCallback(handle, chunk, sizeof chunk), 10u);
    EXPECT_EQ(std::string(chunk, 10), data.substr(100, 10));
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, -20, 1), 134);
    ASSERT_EQ(SoundSystem::FileReadCallback(handle, chunk, sizeof chunk), 10u);
    EXPECT_EQ(std::string(chunk, 10), data.substr(90, 10));
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 5, 2), 0); // other end offsets move nothing
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 2000, 0), -1);
    // Past the end: what is missing is zeros.
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 1040, 0), 1040);
    std::memset(chunk, 'x', sizeof chunk);
    EXPECT_EQ(SoundSystem::FileReadCallback(handle, chunk, sizeof chunk), 4u);
    EXPECT_EQ(std::string(chunk + 4, 6), std::string(6, '\0'));
    // Closing through the callback closes the entry; the bank serves the next one.
    SoundSystem::FileCloseCallback(handle);
    EXPECT_EQ(bank->currentEntry, -1);
    ASSERT_EQ(bank->SelectEntry(1), 0);
    EXPECT_EQ(bank->kind, SoundBank::kKindMpeg);
    EXPECT_EQ(Name(bank), "\\\\\\\\" + std::to_string(bank->descriptor) + ",4.mp3");
}

TEST_F(SoundBankTest, MpegEntryIsItsBareDataAndEndsWithIt) {
    ASSERT_TRUE(Open(MakeBank({{0x20, 0, 0, "ABCDEFGHIJ"}, {0x00, 22050, 16, "next entry"}})));
    SoundBank* bank = system->FindBank(kBankId);
    ASSERT_EQ(bank->SelectEntry(0), 0);
    int32_t handle = -1;
    ASSERT_TRUE(SoundSystem::FileOpenCallback(Name(bank).c_str(), &handle));
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 0, 2), 10);
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 2, 0), 2);
    char out[32];
    EXPECT_EQ(SoundSystem::FileReadCallback(handle, out, sizeof out), 8u);
    EXPECT_EQ(std::string(out, 8), "CDEFGHIJ");
    EXPECT_EQ(out[8], '\0');
    // The flagged alternative size (bits 5 and 2) is read from offset 32 of the header.
    uint8_t header[40] = {};
    StoreU32LE(header + 4, 100);
    StoreU32LE(header + 32, 60);
    header[27] = 0x24;
    EXPECT_EQ(SoundBank::DataSize(header), 60u);
    header[27] = 0x04;
    EXPECT_EQ(SoundBank::DataSize(header), 100u);
}

TEST_F(SoundBankTest, MpegEntryDecodesAsASampleAndAsAStream) {
    const std::string wave =
        dir.Write("tone.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate / 2, 1000.0, 0.5)));
    ASSERT_TRUE(EncodeMp3(wave, dir.File("tone.mp3")));
    const std::string mp3 = ReadAll(dir.File("tone.mp3"));
    const std::string pcm = PcmBytes(MakeTone(22050, 1, 22050 / 2, 500.0, 0.5));
    ASSERT_TRUE(Open(MakeBank({{0x00, 22050, 16, pcm}, {0x20, 0, 0, mp3}})));

    const StreamItem entry(nullptr, 1, kBankId, 0);
    std::unique_ptr<SoundSample> sample(system->CreateSample(&entry, 1, SoundSample::kCentred));
    ASSERT_EQ(sample->Load(), 0);
    EXPECT_FALSE(sample->Data()->waveInfo);
    EXPECT_EQ(system->FindBank(kBankId)->currentEntry, -1); // read and closed again
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    ASSERT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    std::vector<float> mix = Frames(8 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, 2 * kFrame, 8 * kFrame, kRate), 1000.0, 3.0);
    sample.reset();

    std::unique_ptr<SoundStream> stream(system->CreateStream());
    StreamItem items[2] = {StreamItem(nullptr, 1, kBankId, 0), StreamItem(nullptr, 0, kBankId, 0)};
    ASSERT_EQ(stream->Queue(items, 2, 0), 0);
    mix = Frames(16 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, 2 * kFrame, 16 * kFrame, kRate), 1000.0, 3.0);
    // Then the PCM entry, 500 Hz, through its made-up WAVE header.
    for (int frame = 0; frame < 20 && stream->Item(0).entry == 1; ++frame) {
        Frames(kFrame);
    }
    ASSERT_EQ(stream->Item(0).entry, 0);
    mix = Frames(8 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, 2 * kFrame, 8 * kFrame, kRate), 500.0, 2.0);
}

TEST_F(SoundBankTest, DamagedOrDuplicateBanksAreRefused) {
    const std::string good = MakeBank({{0x00, 22050, 16, "abcd"}});
    // An entry count the file cannot hold.
    std::string huge = good;
    huge[0] = huge[1] = huge[2] = '\xFF';
    huge[3] = '\x3F';
    EXPECT_FALSE(Open(huge));
    EXPECT_FALSE(Open(good.substr(0, 6))); // truncated offset table
    EXPECT_FALSE(Open(std::string("\x01\x00", 2)));
    EXPECT_FALSE(Open(""));
    SoundBankLocation nowhere;
    nowhere.folder.Assign((dir.Path() + "/").c_str());
    nowhere.file.Assign("missing.sdt");
    EXPECT_EQ(system->OpenBank(nowhere, kBankId), 0);
    EXPECT_EQ(system->OpenBank(SoundBankLocation(), kBankId), 0);
    // A second bank under an id in use is refused and the first stays.
    ASSERT_TRUE(Open(good));
    const int32_t first = system->FindBank(kBankId)->descriptor;
    EXPECT_FALSE(Open(good));
    EXPECT_EQ(system->FindBank(kBankId)->descriptor, first);

    // Entries that cannot be served: out of range, an offset past the end, data past the end.
    std::string badOffset = MakeBank({{0x00, 22050, 16, "abcd"}, {0x00, 22050, 16, "efgh"}});
    badOffset[8] = '\x7F';
    std::string longData = MakeBank({{0x00, 22050, 16, "abcd"}});
    longData[8 + 4] = '\x10';
    ASSERT_TRUE(Open(badOffset, 8));
    ASSERT_TRUE(Open(longData, 9));
    EXPECT_EQ(system->FindBank(kBankId)->SelectEntry(1), 1);
    EXPECT_EQ(system->FindBank(kBankId)->SelectEntry(-1), 1);
    EXPECT_EQ(system->FindBank(8)->SelectEntry(1), 1);
    EXPECT_EQ(system->FindBank(8)->SelectEntry(0), 0);
    EXPECT_EQ(system->FindBank(9)->SelectEntry(0), 1);
    // A stream of a missing entry stays idle.
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    const StreamItem missing(nullptr, 5, kBankId, 0);
    EXPECT_EQ(stream->Queue(&missing, 1, 0), 1);
    EXPECT_FALSE(stream->IsPlaying());
    system->CloseBank(kBankId);
    EXPECT_EQ(system->FindBank(kBankId), nullptr);
}

TEST_F(SoundBankTest, ShutdownEndsStreamsBeforeItClosesTheirBanks) {
    ASSERT_TRUE(Open(MakeBank({{0x00, 22050, 16, PcmBytes(MakeTone(22050, 1, 22050, 500.0, 0.5))}})));
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    const StreamItem entry(nullptr, 0, kBankId, 0);
    ASSERT_EQ(stream->Queue(&entry, 1, 0), 0);
    Frames(2 * kFrame);
    ASSERT_TRUE(stream->IsPlaying());
    system->Shutdown();
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(system->FindBank(kBankId), nullptr);
    // The stream outlives the system and is still safe to use and delete.
    EXPECT_EQ(stream->Queue(&entry, 1, 0), 1);
    stream->Service();
    stream.reset();
    ASSERT_EQ(system->Startup(), 0);
}

TEST_F(SoundBankTest, OtherNamesAreOrdinaryFiles) {
    dir.Write("ambient/thunder_1.wav", "RIFF....");
    int32_t handle = -1;
    ASSERT_TRUE(SoundSystem::FileOpenCallback((dir.Path() + "\\AMBIENT\\thunder_1.wav").c_str(), &handle));
    char out[4];
    EXPECT_EQ(SoundSystem::FileReadCallback(handle, out, 4), 4u);
    EXPECT_EQ(SoundSystem::FileSeekCallback(handle, 0, 2), 8);
    SoundSystem::FileCloseCallback(handle);
    // The virtual prefix naming no open bank is an ordinary name too, and no such file exists.
    EXPECT_FALSE(SoundSystem::FileOpenCallback("\\\\\\\\999,10.mp3", &handle));
    EXPECT_FALSE(SoundSystem::FileOpenCallback(nullptr, &handle));
}

} // namespace
