#include "audio/sound_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_bank.h"
#include "audio/sound_system.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

class SoundStreamTest : public SoundSystemTest {
protected:
    // A file of a 0.25 s tone at the given frequency.
    std::string ToneFile(const std::string& name, double hertz) {
        return dir.Write(name, MakeWaveFile(22050, 1, MakeTone(22050, 1, 22050 / 4, hertz, 0.5)));
    }
    TempDir dir;
};

TEST_F(SoundStreamTest, PlaysItsQueueInOrderAndReportsEachEnd) {
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    ASSERT_NE(stream, nullptr);
    StreamItem items[3];
    items[0].name.Assign(ToneFile("a.wav", 300.0).c_str());
    items[1].name.Assign(ToneFile("b.wav", 600.0).c_str());
    items[2].name.Assign(ToneFile("c.wav", 1200.0).c_str());
    ASSERT_EQ(stream->Queue(items, 3, 0), 0);
    EXPECT_EQ(stream->GetState(), SoundStream::kPlaying);
    // Each frame: the update, then a frame of mix. The items follow each other; each end moves the queue
    // on by one, and after the last the stream is idle.
    std::vector<float> mix;
    std::vector<std::string> heard;
    int ends = 0;
    std::string current = stream->Item(0).name.Text();
    for (int frame = 0; frame < 40 && stream->IsPlaying(); ++frame) {
        const std::vector<float> part = Frames(kFrame);
        mix.insert(mix.end(), part.begin(), part.end());
        if (stream->IsPlaying() && current != stream->Item(0).name.Text()) {
            ++ends;
            current = stream->Item(0).name.Text();
        }
    }
    system->Update();
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(stream->Item(0).Empty());
    // 0.25 s each: the three tones in their order, about 11025 frames of mix apart.
    const size_t quarter = kRate / 4;
    EXPECT_NEAR(ToneFrequency(mix, 0, 1000, quarter - 1000, kRate), 300.0, 2.0);
    EXPECT_NEAR(ToneFrequency(mix, 0, quarter + 2500, 2 * quarter - 1000, kRate), 600.0, 3.0);
    EXPECT_NEAR(ToneFrequency(mix, 0, 2 * quarter + 2500, 3 * quarter - 1000, kRate), 1200.0, 6.0);
}

TEST_F(SoundStreamTest, QueueFillsFreePlacesOrReplaces) {
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    StreamItem items[4];
    items[0].name.Assign(ToneFile("a.wav", 300.0).c_str());
    items[1].name.Assign(ToneFile("b.wav", 600.0).c_str());
    items[2].name.Assign(ToneFile("c.wav", 900.0).c_str());
    items[3].name.Assign(ToneFile("d.wav", 1200.0).c_str());
    // Counts outside 1..3 change nothing.
    EXPECT_EQ(stream->Queue(items, 0, 0), 0);
    EXPECT_EQ(stream->Queue(items, 4, 0), 0);
    EXPECT_EQ(stream->Queue(nullptr, 1, 0), 0);
    EXPECT_FALSE(stream->IsPlaying());
    // Appending to an idle stream starts it at once.
    EXPECT_EQ(stream->Queue(items, 2, 1), 0);
    EXPECT_EQ(stream->GetState(), SoundStream::kPlaying);
    // One free place: the first of two is kept, the second dropped.
    EXPECT_EQ(stream->Queue(items + 2, 2, 1), 0);
    EXPECT_STREQ(stream->Item(2).name.Text(), items[2].name.Text());
    // Replacing cuts the playing item off at once.
    EXPECT_EQ(stream->Queue(items + 3, 1, 0), 0);
    EXPECT_STREQ(stream->Item(0).name.Text(), items[3].name.Text());
    EXPECT_TRUE(stream->Item(1).Empty());
    const std::vector<float> mix = Frames(4 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, kFrame, 4 * kFrame, kRate), 1200.0, 6.0);
    // A missing file leaves the stream idle with its queue dropped; the replacing call reports it.
    StreamItem missing("nowhere.wav", -1, -1, 0);
    StreamItem pair[2];
    pair[0].Assign(missing);
    pair[1].Assign(items[0]);
    EXPECT_EQ(stream->Queue(pair, 2, 0), 1);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_TRUE(stream->Item(1).Empty());
}

TEST_F(SoundStreamTest, VolumeZeroStopsAPlayingStreamOnly) {
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    stream->SetVolume(0.0f);
    EXPECT_FLOAT_EQ(stream->Volume(), 0.0f);
    EXPECT_FALSE(stream->IsPlaying());
    stream->SetVolume(0.5f);
    StreamItem item(ToneFile("a.wav", 300.0).c_str(), -1, -1, 0);
    ASSERT_EQ(stream->Queue(&item, 1, 0), 0);
    std::vector<float> mix = Frames(4 * kFrame);
    EXPECT_NEAR(ChannelRms(mix, 0, kFrame, 4 * kFrame), 0.5 * 0.5 / 1.41421356, 0.01);
    stream->SetVolume(0.0f);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_TRUE(stream->Item(0).Empty());
    // What was mixed ahead of the output (under a frame) still sounds; then silence.
    mix = Frames(3 * kFrame);
    EXPECT_LT(ChannelRms(mix, 0, kFrame, 3 * kFrame), 1e-6);
}

TEST_F(SoundStreamTest, PauseHoldsAndResumeGoesOn) {
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    StreamItem item(ToneFile("a.wav", 300.0).c_str(), -1, -1, 0);
    ASSERT_EQ(stream->Queue(&item, 1, 0), 0);
    Frames(kFrame);
    system->PauseAll();
    std::vector<float> mix(2 * 4 * kFrame);
    system->Device()->Render(mix.data(), 4 * kFrame);
    EXPECT_LT(ChannelRms(mix, 0, 2 * kFrame, 4 * kFrame), 1e-6);
    system->ResumeAll();
    mix = Frames(2 * kFrame);
    EXPECT_GT(ChannelRms(mix, 0, 0, 2 * kFrame), 0.1);
    EXPECT_TRUE(stream->IsPlaying());
}

TEST_F(SoundStreamTest, PlainFileItemPlaysTheMpegDataAtItsOffset) {
    const std::string wave =
        dir.Write("tone.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate / 2, 800.0, 0.5)));
    const std::string mp3 = dir.File("tone.mp3");
    ASSERT_TRUE(EncodeMp3(wave, mp3));
    const std::string data = ReadAll(mp3);
    // The MPEG data sits between 1000 bytes of other things and a tail that must not be played.
    const std::string packed = std::string(1000, 'x') + data + std::string(5000, '\0');
    const std::string path = dir.Write("radio.bin", packed);
    std::unique_ptr<SoundStream> stream(system->CreateStream());
    StreamItem item(path.c_str(), 1000, static_cast<int32_t>(data.size()), 1);
    ASSERT_EQ(stream->Queue(&item, 1, 0), 0);
    EXPECT_GE(stream->PlainFile(), 0);
    const std::vector<float> mix = Frames(12 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, 3 * kFrame, 12 * kFrame, kRate), 800.0, 3.0);
    for (int frame = 0; frame < 40 && stream->IsPlaying(); ++frame) {
        Frames(kFrame);
    }
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(stream->PlainFile(), -1);
    // A length of 0 is refused.
    StreamItem empty(path.c_str(), 1000, 0, 1);
    EXPECT_EQ(stream->Queue(&empty, 1, 0), 1);
}

// Stream ends come on the mixer thread of a real output while the main thread makes and deletes streams;
// they reach only the stream they belong to, through the queue drained by the frame's update.
TEST(SoundStreamMixerThread, EndsArriveWhileStreamsComeAndGo) {
    SoundSystem& system = SoundSystem::Instance();
    system.SetQuality(2);
    if (system.Startup() != 0) {
        GTEST_SKIP() << "no output device, not even OpenAL's null output";
    }
    ASSERT_FALSE(system.Device()->IsLoopback());
    TempDir dir;
    const std::string blip =
        dir.Write("blip.wav", MakeWaveFile(22050, 1, MakeTone(22050, 1, 220, 1000.0, 0.5)));
    StreamItem item(blip.c_str(), -1, -1, 0);
    std::vector<std::unique_ptr<SoundStream>> streams;
    int finished = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until && finished < 30) {
        streams.emplace_back(system.CreateStream());
        ASSERT_EQ(streams.back()->Queue(&item, 1, 0), 0);
        if (streams.size() > 4) {
            streams.erase(streams.begin());
        }
        system.Update();
        for (auto& stream : streams) {
            if (!stream->IsPlaying()) {
                ++finished;
                stream->Queue(&item, 1, 0);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(finished, 0);
    streams.clear();
    system.Shutdown();
}

} // namespace
