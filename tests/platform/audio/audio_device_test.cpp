/*
 * Opens a loopback audio device, renders its mix into float buffers and measures each side's level
 * and frequency to check voices, streams and feeds. A typical test obtains a player, gives it
 * sound, sets its parameters, starts it, renders and then reads the mix or the reported state.
 * Playback moves on by the number of frames rendered, not by waiting, so the frame counts serve as
 * the clock. The mix runs a few blocks ahead of what was rendered, which is why many measurements
 * leave out the first frames. DecodeSound is also tested by itself, on file images held in memory.
 */
#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "sound_fixtures.h"
#include "temp_dir.h"

namespace platform::audio {
namespace {

// The rate the loopback device is opened with, which is also passed to ToneFrequency: 44100
// rendered frames are one second of mix.
constexpr int32_t kRate = 44100;

// Builds a sound in memory as if it had come from a 16-bit file: one frame takes 2 bytes per
// channel, so a stereo tone gets a block align of 4. Tests that need another align make a copy, as
// the result is const.
std::shared_ptr<const PcmSound> Tone(int32_t rate, int32_t channels, int32_t frames, double hertz,
                                     double amplitude) {
    auto sound = std::make_shared<PcmSound>();
    sound->rate = rate;
    sound->channels = channels;
    sound->fileBlockAlign = 2 * channels;
    sound->samples = MakeTone(rate, channels, frames, hertz, amplitude);
    return sound;
}

// The buffer holds two interleaved floats per frame and starts at zero. ASSERT macros cannot be
// used in a function that returns a value, so a failed Render is recorded and the caller still
// gets a buffer.
std::vector<float> RenderFrames(Device& device, int32_t frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    EXPECT_TRUE(device.Render(out.data(), frames));
    return out;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own device and none of
// another test's voices, streams or feeds.
class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = Device::OpenLoopback(kRate);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // device without checking it.
        ASSERT_NE(device, nullptr);
    }
    std::unique_ptr<Device> device;
};

TEST_F(AudioDeviceTest, VoiceLevelsScaleEachSideLinearly) {
    struct Case {
        float left, right;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.2f, 0.8f}, Case{0.7f, 0.0f}}) {
        Voice* voice = device->AllocateVoice();
        ASSERT_NE(voice, nullptr);
        device->SetVoiceSound(voice, Tone(kRate, 1, kRate, 1000.0, 0.5));
        device->SetVoiceLevels(voice, c.left, c.right);
        device->StartVoice(voice);
        const std::vector<float> mix = RenderFrames(*device, 8192);
        // The RMS of a sine is its amplitude divided by the square root of 2, here about 0.354. At
        // a level of 0.2 a side should therefore measure about 0.071, and at 0.8 about 0.283.
        const double full = 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(ChannelRms(mix, 0, 1024, 8192), c.left * full, 0.01) << c.left << " " << c.right;
        EXPECT_NEAR(ChannelRms(mix, 1, 1024, 8192), c.right * full, 0.01) << c.left << " " << c.right;
        device->ReleaseVoice(voice);
        // Up to 768 frames may already be mixed when the voice is released. Rendering 1024 carries
        // them off before the next case starts.
        RenderFrames(*device, 1024);
    }
}

// Each side gets its own frequency, so swapped or blended sides show up as a wrong tone and not
// just as a wrong level.
TEST_F(AudioDeviceTest, StereoSoundKeepsItsSidesApart) {
    auto sound = std::make_shared<PcmSound>();
    sound->rate = kRate;
    sound->channels = 2;
    sound->fileBlockAlign = 4;
    const std::vector<int16_t> left = MakeTone(kRate, 1, kRate, 500.0, 0.4);
    const std::vector<int16_t> right = MakeTone(kRate, 1, kRate, 1500.0, 0.4);
    // Samples are interleaved with the left one first, so two mono tones make one stereo sound.
    for (size_t i = 0; i < left.size(); ++i) {
        sound->samples.push_back(left[i]);
        sound->samples.push_back(right[i]);
    }
    Voice* voice = device->AllocateVoice();
    device->SetVoiceSound(voice, sound);
    device->StartVoice(voice);
    const std::vector<float> mix = RenderFrames(*device, 16384);
    EXPECT_NEAR(ToneFrequency(mix, 0, 1024, 16384, kRate), 500.0, 2.0);
    EXPECT_NEAR(ToneFrequency(mix, 1, 1024, 16384, kRate), 1500.0, 4.0);
}

TEST_F(AudioDeviceTest, PlaybackRateScalesThePitch) {
    // A 441 Hz tone of a 22050 Hz sound: at its own rate, at 44100 (an octave up) and at 11025.
    struct Case {
        // A rate of -1 leaves SetVoiceRate uncalled, which tests the sound's own rate. The
        // expected pitch is 441 * rate / 22050, so 11025 gives 220.5 Hz.
        int32_t rate;
        double hertz;
    };
    for (const Case c : {Case{-1, 441.0}, Case{44100, 882.0}, Case{11025, 220.5}}) {
        Voice* voice = device->AllocateVoice();
        device->SetVoiceSound(voice, Tone(22050, 1, 22050, 441.0, 0.5));
        if (c.rate > 0) {
            device->SetVoiceRate(voice, c.rate);
        }
        device->StartVoice(voice);
        // Even at 44100, the fastest case, the 22050 frames of sound last 22050 frames of mix, so
        // the tone fills the 16384 rendered here.
        const std::vector<float> mix = RenderFrames(*device, 16384);
        // The tolerance is half a percent of the pitch, so it is equally strict for each case:
        // about 4.4 Hz at 882 and 1.1 Hz at 220.5.
        EXPECT_NEAR(ToneFrequency(mix, 0, 512, 16384, kRate), c.hertz, c.hertz * 0.005) << c.rate;
        device->ReleaseVoice(voice);
    }
}

TEST_F(AudioDeviceTest, LoopCountDecidesWhenAVoiceIsDone) {
    // 4000 frames of sound. The mix runs two to three blocks (512 to 768 frames) ahead of what was rendered,
    // so one play is done once 4096 frames were rendered, three once 12288 were, none ever.
    struct Case {
        // A count of 0 means endless: 65536 frames are more than 16 passes over the sound, and the
        // voice still plays.
        int32_t loops;
        int32_t frames;
        VoiceStatus status;
    };
    // The frame counts stay clear of the end whatever the lead is. One play: 2048 + 768 = 2816 is
    // short of 4000, and 4096 + 512 = 4608 is past it. Three plays: 10240 + 768 = 11008 is short
    // of 12000, and 12288 + 512 = 12800 is past it.
    for (const Case c : {Case{1, 2048, VoiceStatus::kPlaying}, Case{1, 4096, VoiceStatus::kDone},
                         Case{3, 10240, VoiceStatus::kPlaying}, Case{3, 12288, VoiceStatus::kDone},
                         Case{0, 65536, VoiceStatus::kPlaying}}) {
        Voice* voice = device->AllocateVoice();
        device->SetVoiceSound(voice, Tone(kRate, 1, 4000, 441.0, 0.5));
        device->SetVoiceLoopCount(voice, c.loops);
        device->StartVoice(voice);
        RenderFrames(*device, c.frames);
        EXPECT_EQ(device->GetVoiceStatus(voice), c.status) << c.loops << " " << c.frames;
        device->ReleaseVoice(voice);
    }
}

TEST_F(AudioDeviceTest, StopHoldsThePositionAndResumeGoesOn) {
    Voice* voice = device->AllocateVoice();
    device->SetVoiceSound(voice, Tone(kRate, 1, 8000, 441.0, 0.5));
    device->StartVoice(voice);
    RenderFrames(*device, 1024);
    device->StopVoice(voice);
    // The status changes with the call itself, before anything more is rendered.
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kStopped);
    const std::vector<float> quiet = RenderFrames(*device, 4096);
    // What was mixed before the stop is still heard, up to 768 frames of it, so silence is only
    // expected from frame 1024 on.
    EXPECT_LT(ChannelRms(quiet, 0, 1024, 4096), 1e-6);
    device->ResumeVoice(voice);
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kPlaying);
    // 1536 to 1792 frames had been mixed at the stop, so 6208 to 6464 are left.
    RenderFrames(*device, 4096);
    // This check shows that the position was held. Had it run on during the 4096 quiet frames, at
    // most 6464 - 4096 = 2368 frames would have been left and the voice would be done by now.
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kPlaying);
    RenderFrames(*device, 4096);
    // The two renders since the resume make 8192 frames, more than the 6464 that can have been
    // left.
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kDone);
}

TEST_F(AudioDeviceTest, PositionIsAByteOffsetOfTheFileData) {
    // An 8-bit mono file has one byte per frame, a 16-bit stereo one four: the same byte offset is a
    // different frame, so the same offset leaves different lengths to play.
    Voice* voice = device->AllocateVoice();
    // Tone returns a pointer to a const sound, so a copy is made whose block align can be set.
    auto sound = std::make_shared<PcmSound>(*Tone(kRate, 2, 4000, 441.0, 0.5));
    sound->fileBlockAlign = 4;
    device->SetVoiceSound(voice, sound);
    // The offset is divided by the block align: 12000 / 4 is frame 3000, which leaves 1000 frames,
    // fewer than the 1536 rendered below.
    device->SetVoicePosition(voice, 12000); // frame 3000 of 4000
    // ResumeVoice plays from the position just set, and it does so here for a voice that was never
    // started.
    device->ResumeVoice(voice);
    RenderFrames(*device, 1536);
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kDone);
    // The voice was handed the previous object, so the align is changed on a new copy and not
    // under the voice.
    sound = std::make_shared<PcmSound>(*sound);
    sound->fileBlockAlign = 1;
    device->SetVoiceSound(voice, sound);
    // With one byte per frame, offset 2000 is frame 2000. The 2000 frames left outlast the 1536
    // rendered, so the voice must still be playing.
    device->SetVoicePosition(voice, 2000); // frame 2000 of 4000
    device->ResumeVoice(voice);
    RenderFrames(*device, 1536);
    EXPECT_EQ(device->GetVoiceStatus(voice), VoiceStatus::kPlaying);
}

TEST_F(AudioDeviceTest, FiltersShapeTheTone) {
    // A one-pole low pass at 500 Hz passes a 100 Hz tone and cuts a 5000 Hz one; the high pass the reverse.
    struct Case {
        VoiceFilter filter;
        double hertz;
        // Bounds on the gain. An ideal one-pole low pass has 1 / sqrt(1 + (f / 500)^2), which is
        // about 0.98 at 100 Hz and 0.10 at 5000 Hz. The matching high pass has about 0.20 and
        // 0.995.
        double lowGain, highGain;
    };
    for (const Case c :
         {Case{VoiceFilter::kLowPass, 100.0, 0.95, 1.0}, Case{VoiceFilter::kLowPass, 5000.0, 0.0, 0.15},
          Case{VoiceFilter::kHighPass, 100.0, 0.0, 0.25}, Case{VoiceFilter::kHighPass, 5000.0, 0.95, 1.0}}) {
        Voice* voice = device->AllocateVoice();
        device->SetVoiceSound(voice, Tone(kRate, 1, kRate, c.hertz, 0.5));
        device->SetVoiceFilter(voice, c.filter, 500.0f);
        device->StartVoice(voice);
        const std::vector<float> mix = RenderFrames(*device, 16384);
        // Dividing by the RMS of the unfiltered tone turns the level into a gain. The window
        // starts at frame 4096 so that the filter has settled.
        const double gain = ChannelRms(mix, 0, 4096, 16384) / (0.5 / std::sqrt(2.0));
        EXPECT_GE(gain, c.lowGain) << c.hertz;
        EXPECT_LE(gain, c.highGain) << c.hertz;
        device->ReleaseVoice(voice);
    }
}

TEST_F(AudioDeviceTest, ReverbLeavesAFallingEcho) {
    // A 0.1 s burst with 1 s of reverb time: 0.2 s after the burst ends the echo still sounds, weaker than
    // the burst, and it is weaker again later.
    Voice* voice = device->AllocateVoice();
    std::vector<int16_t> burst = MakeTone(kRate, 1, kRate / 10, 1000.0, 0.5);
    // Silence fills the sound up to one second, so the voice keeps playing after the 4410 frames
    // of tone, and what is heard later comes from the reverb.
    burst.resize(kRate, 0);
    auto sound = std::make_shared<PcmSound>();
    sound->rate = kRate;
    sound->channels = 1;
    sound->fileBlockAlign = 2;
    sound->samples = burst;
    device->SetVoiceSound(voice, sound);
    // For the reverb the last argument is a time in seconds, where the other filters take a
    // frequency in hertz.
    device->SetVoiceFilter(voice, VoiceFilter::kReverb, 1.0f);
    device->StartVoice(voice);
    const std::vector<float> mix = RenderFrames(*device, kRate);
    // The first window lies inside the burst. The second starts 8590 frames, about 0.19 s, after
    // its end, and the third about 0.58 s after it.
    const double dry = ChannelRms(mix, 0, 1000, 4000);
    const double early = ChannelRms(mix, 0, 13000, 15000);
    const double late = ChannelRms(mix, 0, 30000, 32000);
    EXPECT_GT(early, 0.01 * dry);
    EXPECT_LT(early, dry);
    EXPECT_LT(late, early);
}

TEST_F(AudioDeviceTest, VoicesAreCappedAndReadingMissingFilesFails) {
    std::vector<Voice*> voices;
    // Running out of voices is reported as null. None is released inside the loop, so the number
    // collected is the device's limit.
    for (Voice* v = device->AllocateVoice(); v != nullptr; v = device->AllocateVoice()) {
        voices.push_back(v);
    }
    EXPECT_EQ(static_cast<int32_t>(voices.size()), Device::kMaxVoices);
    for (Voice* v : voices) {
        device->ReleaseVoice(v);
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(device->ReadFile("no such file.wav", bytes));
    EXPECT_FALSE(device->ReadFile(nullptr, bytes));
}

// The end callback is a plain function that receives only the stream's id, so the log has to be
// static, and the id tells which stream ended.
struct EndLog {
    static inline std::vector<uint32_t> ended;
    static void Record(uint32_t id) { ended.push_back(id); }
};

TEST_F(AudioDeviceTest, WaveStreamPlaysToItsEndAndReportsItOnce) {
    TempDir dir;
    // 11025 frames at 22050 Hz make half a second of sound, stored here with 8 bits per sample.
    const std::string path =
        dir.Write("tone.wav", MakeWaveFile(22050, 1, MakeTone(22050, 1, 11025, 441.0, 0.5), 8));
    // The static list outlives a test, so ids left from a repeated run would upset the count
    // below.
    EndLog::ended.clear();
    Stream* stream = device->OpenStream(path.c_str());
    ASSERT_NE(stream, nullptr);
    // Opening the same file twice must give two streams with ids of their own. This second one is
    // never started, so it adds nothing to the mix or the log.
    Stream* other = device->OpenStream(path.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(device->StreamId(stream), device->StreamId(other));
    device->SetStreamEndCallback(stream, EndLog::Record);
    device->SetStreamLevels(stream, 1.0f, 0.5f);
    const std::vector<float> before = RenderFrames(*device, 2048);
    EXPECT_LT(ChannelRms(before, 0, 0, 2048), 1e-6); // not started yet
    device->StartStream(stream);
    const std::vector<float> mix = RenderFrames(*device, 16384);
    EXPECT_NEAR(ToneFrequency(mix, 0, 1024, 16384, kRate), 441.0, 2.0);
    EXPECT_NEAR(ChannelRms(mix, 1, 1024, 16384) / ChannelRms(mix, 0, 1024, 16384), 0.5, 0.01);
    // Only 16384 of the 22050 frames of mix have been rendered since the start.
    EXPECT_FALSE(device->StreamEnded(stream));
    // This brings the total to 26624 frames, well past the end of the sound.
    RenderFrames(*device, 8192 + 2048); // 0.5 s of sound is 22050 frames of mix
    EXPECT_TRUE(device->StreamEnded(stream));
    // Rendering on after the end gives a repeated report the chance to appear. The log must still
    // hold a single entry.
    RenderFrames(*device, 4096);
    ASSERT_EQ(EndLog::ended.size(), 1u);
    EXPECT_EQ(EndLog::ended[0], device->StreamId(stream));
    device->CloseStream(stream);
    device->CloseStream(other);
}

TEST_F(AudioDeviceTest, Mp3StreamAndSoundDecode) {
    TempDir dir;
    const std::string wave =
        dir.Write("tone.wav", MakeWaveFile(kRate, 2, MakeTone(kRate, 2, kRate, 1000.0, 0.5)));
    const std::string mp3 = dir.File("tone.mp3");
    ASSERT_TRUE(EncodeMp3(wave, mp3));

    Stream* stream = device->OpenStream(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    device->StartStream(stream);
    const std::vector<float> mix = RenderFrames(*device, 16384);
    // Measuring from frame 4096 leaves out the silence the encoder puts in front.
    EXPECT_NEAR(ToneFrequency(mix, 0, 4096, 16384, kRate), 1000.0, 3.0);
    // MP3 is lossy, so the level gets a wider tolerance than in the voice tests.
    EXPECT_NEAR(ChannelRms(mix, 0, 4096, 16384), 0.5 / std::sqrt(2.0), 0.03);
    device->CloseStream(stream);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(device->ReadFile(mp3.c_str(), bytes));
    // The same file is now decoded as a whole from memory, as a sound for voices and not as a
    // stream.
    std::shared_ptr<const PcmSound> sound = DecodeSound(bytes.data(), bytes.size());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->rate, kRate);
    EXPECT_EQ(sound->channels, 2);
    // The encoder adds a little silence at both ends.
    EXPECT_GE(sound->Frames(), kRate);
    EXPECT_LT(sound->Frames(), kRate + 4096);
}

TEST(DecodeSound, ReadsWaveDataAndRefusesWhatIsNotSound) {
    const std::vector<int16_t> tone = MakeTone(11025, 1, 100, 441.0, 0.5);
    const std::string wave16 = MakeWaveFile(11025, 1, tone);
    auto sound = DecodeSound(reinterpret_cast<const uint8_t*>(wave16.data()), wave16.size());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->samples, tone);
    EXPECT_EQ(sound->fileBlockAlign, 2);
    const std::string wave8 = MakeWaveFile(11025, 1, tone, 8);
    sound = DecodeSound(reinterpret_cast<const uint8_t*>(wave8.data()), wave8.size());
    ASSERT_NE(sound, nullptr);
    // The block align describes the file, where a frame takes one byte, although the decoded
    // samples are 16-bit.
    EXPECT_EQ(sound->fileBlockAlign, 1);
    for (size_t i = 0; i < tone.size(); ++i) {
        // One step of an 8-bit sample equals 256 steps of a 16-bit one, so a sample may be off by
        // that much.
        EXPECT_NEAR(sound->samples[i], tone[i], 256) << i;
    }
    // A RIFF file of another encoding, noise, nothing.
    std::string other = wave16;
    other[20] = 3; // format tag 3: floating point
    EXPECT_EQ(DecodeSound(reinterpret_cast<const uint8_t*>(other.data()), other.size()), nullptr);
    const std::string noise(4000, '\x5A');
    EXPECT_EQ(DecodeSound(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()), nullptr);
    EXPECT_EQ(DecodeSound(nullptr, 0), nullptr);
}

} // namespace
} // namespace platform::audio

namespace platform::audio {
namespace {

// Interleaved stereo float frames of a tone on each side.
std::vector<float> StereoTone(int32_t frames, double leftHertz, double rightHertz, double amplitude) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        // The time comes from the frame index and is not summed up, so rounding errors do not grow
        // along the tone.
        const double t = static_cast<double>(i) / kRate;
        out[2 * static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * leftHertz * t));
        out[2 * static_cast<size_t>(i) + 1] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * rightHertz * t));
    }
    return out;
}

// A feed plays its frames in the order they were queued, each side at its level, and is silent once its
// queue has run dry, until more comes; a paused feed keeps its queue; a closed one plays out what it has.
TEST_F(AudioDeviceTest, FeedsPlayWhatIsQueuedInOrderThenFallSilent) {
    Feed* feed = device->OpenFeed();
    ASSERT_NE(feed, nullptr);
    const std::vector<float> first = StereoTone(8192, 500.0, 1500.0, 0.4);
    const std::vector<float> second = StereoTone(8192, 800.0, 800.0, 0.4);
    // QueueFeed returns the number of frames it took, counted in stereo frames and not in floats.
    ASSERT_EQ(device->QueueFeed(feed, first.data(), 8192), 8192);
    ASSERT_EQ(device->QueueFeed(feed, second.data(), 8192), 8192);
    EXPECT_EQ(device->FeedQueued(feed), 16384);
    device->SetFeedLevels(feed, 1.0f, 0.5f);
    const std::vector<float> mix = RenderFrames(*device, 16384 + 8192);
    // The windows stay 1024 frames clear of the change of tone at frame 8192, so each one holds a
    // single frequency despite the lead of the mix.
    EXPECT_NEAR(ToneFrequency(mix, 0, 1024, 7168, kRate), 500.0, 3.0);
    EXPECT_NEAR(ToneFrequency(mix, 1, 1024, 7168, kRate), 1500.0, 6.0);
    EXPECT_NEAR(ToneFrequency(mix, 0, 9216, 15360, kRate), 800.0, 4.0);
    const double full = 0.4 / std::sqrt(2.0);
    EXPECT_NEAR(ChannelRms(mix, 0, 1024, 7168), full, 0.01);
    EXPECT_NEAR(ChannelRms(mix, 1, 1024, 7168), 0.5 * full, 0.01);
    // The queue ends at frame 16384, and the window starts 1024 frames after that.
    EXPECT_LT(ChannelRms(mix, 0, 17408, 24576), 1e-6) << "the queue ran dry";
    EXPECT_EQ(device->FeedQueued(feed), 0);

    // More sound after a gap plays again; paused, it waits in the queue.
    ASSERT_EQ(device->QueueFeed(feed, second.data(), 4096), 4096);
    // Pausing before anything is rendered means that none of the 4096 frames is taken, so the
    // count below must be unchanged.
    device->PauseFeed(feed, true);
    EXPECT_LT(ChannelRms(RenderFrames(*device, 4096), 0, 0, 4096), 1e-6);
    EXPECT_EQ(device->FeedQueued(feed), 4096);
    device->PauseFeed(feed, false);
    // The left side plays at full level, about 0.28, so 0.2 is enough to show that the tone is
    // back.
    EXPECT_GT(ChannelRms(RenderFrames(*device, 4096), 0, 1024, 3072), 0.2);
    ASSERT_EQ(device->QueueFeed(feed, first.data(), 4096), 4096);
    device->CloseFeed(feed);
    const std::vector<float> tail = RenderFrames(*device, 8192);
    // The mix ran two blocks ahead of the last render, so the tone starts after them.
    EXPECT_NEAR(ToneFrequency(tail, 0, 1024, 4096, kRate), 500.0, 4.0) << "what was queued before the close";
    // Two blocks of lead and 4096 frames of tone end at 512 + 4096 = 4608, so it must be silent
    // from 5120 on.
    EXPECT_LT(ChannelRms(tail, 0, 5120, 8192), 1e-6);
}

// A full queue takes no more than it has room for; samples that are not numbers are heard as silence.
TEST_F(AudioDeviceTest, FeedQueueIsBoundedAndRefusesNonNumbers) {
    Feed* feed = device->OpenFeed();
    const std::vector<float> tone = StereoTone(Device::kMaxFeedFrames, 441.0, 441.0, 0.3);
    EXPECT_EQ(device->QueueFeed(feed, tone.data(), Device::kMaxFeedFrames - 100),
              Device::kMaxFeedFrames - 100);
    // Only 100 frames of room are left, so 100 of the 1000 offered are taken and the caller learns
    // this from the result.
    EXPECT_EQ(device->QueueFeed(feed, tone.data(), 1000), 100);
    EXPECT_EQ(device->QueueFeed(feed, tone.data(), 1000), 0);
    EXPECT_EQ(device->QueueFeed(feed, nullptr, 10), 0);
    EXPECT_EQ(device->QueueFeed(feed, tone.data(), -5), 0);
    // Closed while paused, its queue goes with it.
    device->PauseFeed(feed, true);
    device->CloseFeed(feed);

    feed = device->OpenFeed();
    std::vector<float> hostile(2 * 4096, std::numeric_limits<float>::quiet_NaN());
    // Odd indices are the right side, so NaN is queued on the left and infinity on the right.
    for (size_t i = 1; i < hostile.size(); i += 2) {
        hostile[i] = std::numeric_limits<float>::infinity();
    }
    // The frames are accepted and counted like any others. They turn to silence instead of being
    // refused.
    ASSERT_EQ(device->QueueFeed(feed, hostile.data(), 4096), 4096);
    const std::vector<float> mix = RenderFrames(*device, 4096);
    EXPECT_TRUE(AllFinite(mix));
    EXPECT_LT(ChannelRms(mix, 0, 0, 4096), 1e-6);
    device->CloseFeed(feed);
}

} // namespace
} // namespace platform::audio
