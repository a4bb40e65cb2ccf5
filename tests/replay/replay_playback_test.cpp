#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/byte_io.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/race_control_message.h"
#include "replay/replay.h"
#include "replay/vcr_file.h"
#include "replay_support.h"
#include "track/weather.h"
#include "track/weather_message.h"

namespace replay_playback_test {

namespace {

namespace fs = std::filesystem;

constexpr int kCars = 3;
constexpr float kFrame = 0.02f; // s
constexpr int kFrames = 1000;   // 20 s: more than the ring holds
constexpr float kStart = 1.0f;  // s of session time at the first frame
constexpr int kEventEvery = 50; // frames: one event a second, at x.5 s
constexpr float kPi = std::numbers::pi_v<float>;

// The cars' motion: two circles at 24 and 20 m/s (the second over small bumps, nodding), and a straight
// line at 20 m/s.
Pose Motion(int car, float t) {
    Pose pose;
    if (car == 2) {
        pose.position[0] = 20.0f * t;
        pose.position[1] = 0.3f;
        pose.position[2] = 5.0f;
        pose.velocity[0] = 20.0f;
        pose.angles.yaw = -0.5f * kPi;
        return pose;
    }
    const float radius = car == 0 ? 60.0f : 40.0f;
    const float rate = car == 0 ? 0.4f : -0.5f; // rad/s
    const float a = rate * t;
    pose.position[0] = radius * std::cos(a);
    pose.position[1] = car == 0 ? 0.3f : 0.3f + 0.02f * std::sin(3.0f * t);
    pose.position[2] = radius * std::sin(a);
    pose.velocity[0] = -radius * rate * std::sin(a);
    pose.velocity[2] = radius * rate * std::cos(a);
    pose.angles.yaw = std::remainder(-a, 2.0f * kPi);
    pose.angles.pitch = car == 0 ? 0.0f : 0.02f * std::sin(2.0f * t);
    return pose;
}

float FrameTime(int frame) {
    return kStart + kFrame * static_cast<float>(frame);
}

// Every message of every indexed frame of an open replay.
std::vector<GameMessage> AllMessages(ReplayData& data) {
    std::vector<GameMessage> messages;
    for (const ReplayFrame& entry : data.FrameIndex()) {
        EXPECT_EQ(data.tempFile.Seek(static_cast<long>(entry.offset)), static_cast<long>(entry.offset));
        ReplayFrame frame;
        EXPECT_TRUE(ReplayFrameIo::ReadHeader(data.tempFile, frame));
        for (int m = 0; m < frame.count; ++m) {
            GameMessage message;
            EXPECT_TRUE(ReplayMessageIo::Read(data.tempFile, frame.time, message));
            messages.push_back(message);
        }
    }
    return messages;
}

// A session of three moving cars recorded into "out.Vcr", with a race-control event each second.
class RecordedSessionTest : public ReplayStoreTest {
protected:
    void SetUp() override {
        ReplayStoreTest::SetUp();
        NamedCar(0, "Ann", "CARS\\A.VEH");
        NamedCar(1, "Ben", "CARS\\B.VEH");
        NamedCar(2, "Cat", "CARS\\C.VEH");
        gGame.sessionType = kSessionQualify;
    }

    // extra posts what else race control says in frame f at time t.
    void Record(const std::function<void(int f, float t)>& extra = nullptr) {
        ASSERT_TRUE(data_->Open("out.Vcr", true));
        data_->Reset();
        data_->SetFidelity(2);
        for (int f = 0; f < kFrames; ++f) {
            const float t = FrameTime(f);
            gClock.sessionTime = t;
            for (int car = 0; car < kCars; ++car) {
                Place(gDynMan.slots[car], Motion(car, t));
            }
            data_->RecordFrame(gQueue1, nullptr, t);
            if (f % kEventEvery == kEventEvery / 2) {
                *gQueue2.Post() =
                    EventMessage(kMessageRaceControl, 33, 255, t, static_cast<uint8_t>(f / kEventEvery));
            }
            if (extra) {
                extra(f, t);
            }
            data_->RecordFrame(gQueue2, gDynMan.slots, t);
            gQueue2.Reset();
        }
        ASSERT_TRUE(data_->SaveRecording(true));
        ASSERT_FALSE(fs::exists(dir_.File("rec.tmp"))) << "the temporary file goes with the save";
    }

    // The recorded replay opened for playback in a second store.
    ReplayData& Play() {
        play_ = std::make_unique<ReplayData>();
        play_->SetTempFileName("play.tmp");
        EXPECT_TRUE(play_->OpenPlaybackCopy("out.Vcr"));
        return *play_;
    }

    std::unique_ptr<ReplayData> play_;
};

TEST_F(RecordedSessionTest, PlaybackGivesTheRecordedPosesAtTheRecordedTimes) {
    Record();
    ReplayData& play = Play();
    EXPECT_EQ(play.sessionType, kSessionQualify);
    for (int car = 0; car < kCars; ++car) {
        ASSERT_EQ(play.VehicleRecords(car).size(), 1u) << car;
        EXPECT_STREQ(play.VehicleRecords(car)[0]->vehicleFile,
                     (std::string(1, static_cast<char>('A' + car)) + ".VEH").c_str());
    }
    EXPECT_STREQ(play.VehicleRecords(1)[0]->driverName, "Ben");

    // What the file holds: each car's kept samples, and every event.
    std::map<int, std::vector<float>> sampleTimes;
    std::vector<int> events;
    for (const GameMessage& message : AllMessages(play)) {
        if (message.Class() == kMessageObjectState && message.Subtype() == 0) {
            sampleTimes[message.Slot()].push_back(message.time);
        } else if (message.Class() == kMessageRaceControl) {
            events.push_back(message.payload[0]);
        }
    }
    ASSERT_EQ(events.size(), static_cast<size_t>(kFrames / kEventEvery));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i], static_cast<int>(i));
    }
    // About one sample per 0.12 s was taken; the straight line is thinned far below that, the bumpy circle
    // keeps more of them.
    const size_t taken = kFrames / 6;
    EXPECT_LT(sampleTimes[2].size(), taken / 2);
    EXPECT_GT(sampleTimes[1].size(), sampleTimes[2].size());

    // At a kept sample the state is the recorded one, up to the quantisers' steps; anywhere else within the
    // thinning tolerance of fidelity 2 (the error allowed grows with the movement across a dropped sample).
    auto check = [&](int car, float t, float positionTolerance, float angleTolerance) {
        play.FillStateBuffers(t);
        GameMessage state;
        ASSERT_TRUE(play.StateAt(car, t, state)) << car << " at " << t;
        const VehicleStateFields got = Decode(state);
        const Pose want = Motion(car, t);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got.position[k], want.position[k], positionTolerance)
                << car << " at " << t << " axis " << k;
        }
        EXPECT_NEAR(AngleDifference(got.angles.yaw, want.angles.yaw), 0.0f, angleTolerance)
            << car << " at " << t;
        EXPECT_NEAR(AngleDifference(got.angles.pitch, want.angles.pitch), 0.0f, angleTolerance)
            << car << " at " << t;
    };
    constexpr float kAngleStep = 1.0f / 2048.0f;
    // A state's time after its frame's is kept in steps of 1/6000 s: half a step at 24 m/s.
    const float timeStep = 0.5f * VcrFile::kOffsetStep * 24.0f + 1e-4f;
    for (int car = 0; car < kCars; ++car) {
        for (float t : sampleTimes[car]) {
            check(car, t, timeStep, 2.0f * kAngleStep);
        }
    }
    for (int f = 0; f < kFrames; ++f) {
        const float t = FrameTime(f);
        if (t < play.windowStart || t > play.windowEnd) {
            continue;
        }
        for (int car = 0; car < kCars; ++car) {
            check(car, t, 0.12f, 0.05f);
        }
    }
}

// The game's frame takes the incoming queue before the cars' ticks move them and the local queue after,
// both at the frame's time, and a loaded machine draws long frames: every car must still be recorded where
// it stood at the time its sample is stamped with, or the replay shows the whole field a frame behind.
TEST_F(RecordedSessionTest, LongFramesInTheGamesOrderRecordEachCarWhereItWasAtItsSampleTime) {
    struct Case {
        float frame; // s
        int frames;
    };
    const Case cases[] = {{0.016f, 600}, {0.4f, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::string name = "frames" + std::to_string(static_cast<int>(c.frame * 1000.0f)) + ".Vcr";
        ASSERT_TRUE(data_->Open(name.c_str(), true));
        data_->Reset();
        data_->SetFidelity(2);
        for (int car = 0; car < kCars; ++car) {
            Place(gDynMan.slots[car], Motion(car, kStart - c.frame));
        }
        for (int f = 0; f < c.frames; ++f) {
            const float t = kStart + c.frame * static_cast<float>(f);
            gClock.sessionTime = t;
            data_->RecordFrame(gQueue1, nullptr, t);
            for (int car = 0; car < kCars; ++car) {
                Place(gDynMan.slots[car], Motion(car, t));
            }
            data_->RecordFrame(gQueue2, gDynMan.slots, t);
        }
        ASSERT_TRUE(data_->SaveRecording(true));

        ReplayData play;
        play.SetTempFileName("play.tmp");
        ASSERT_TRUE(play.OpenPlaybackCopy(name.c_str()));
        int samples = 0;
        for (const GameMessage& message : AllMessages(play)) {
            if (message.Class() == kMessageObjectState && message.Subtype() == 0) {
                const VehicleStateFields got = Decode(message);
                const Pose want = Motion(message.Slot(), message.time);
                EXPECT_NEAR(
                    std::hypot(got.position[0] - want.position[0], got.position[2] - want.position[2]), 0.0f,
                    1e-3f)
                    << "car " << message.Slot() << " sampled at " << message.time;
                ++samples;
            }
        }
        EXPECT_GE(samples, 3 * kCars);
        // Between the kept samples the replay holds the recorded motion within the thinning tolerance.
        for (int f = 0; f < c.frames; ++f) {
            const float t = kStart + c.frame * static_cast<float>(f);
            play.FillStateBuffers(t);
            for (int car = 0; car < kCars; ++car) {
                GameMessage state;
                ASSERT_TRUE(play.StateAt(car, t, state)) << car << " at " << t;
                const VehicleStateFields got = Decode(state);
                const Pose want = Motion(car, t);
                EXPECT_NEAR(
                    std::hypot(got.position[0] - want.position[0], got.position[2] - want.position[2]), 0.0f,
                    0.2f)
                    << car << " at " << t;
            }
        }
        play.SaveRecording(false);
    }
}

TEST_F(RecordedSessionTest, AJumpRepostsTheEventsItPassesUpToItsLastStretch) {
    Record();
    ReplayData& play = Play();
    // Events at 1.5, 2.5, ... s, tagged 0, 1, ...
    struct Case {
        float from;
        float to;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {3.0f, 13.0f, {10, 11}}, // forward: the last 1.667 s before the new time
        {13.0f, 3.0f, {2, 3}},   // back: the first 1.667 s after it
        {3.4f, 3.6f, {2}},       // a frame's step
        {3.6f, 3.6f, {}},        // no step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        gQueue2.Reset();
        play.PostSpanMessages(std::min(c.from, c.to), std::max(c.from, c.to), c.to >= c.from);
        std::vector<int> tags;
        for (int i = 0; i < gQueue2.Count(); ++i) {
            EXPECT_EQ(gQueue2.At(i).Class(), kMessageRaceControl) << "no state is posted again";
            tags.push_back(gQueue2.At(i).payload[0]);
        }
        EXPECT_EQ(tags, c.tags);
    }
}

TEST_F(RecordedSessionTest, MarksEditedInPlaybackAreWrittenIntoThePlayedFile) {
    Record();
    ReplayData& play = Play();
    const size_t messages = AllMessages(play).size();
    play.playbackName.Assign("out.Vcr");
    play.currentTime = 5.0f;
    play.AddMark();
    play.currentTime = 9.0f;
    play.AddMark();
    // While the new file cannot be written the played one stays as it was.
    const std::string before = ReadAll(dir_.File("out.Vcr"));
    fs::create_directory(dir_.File("out.Vcr.tmp"));
    EXPECT_FALSE(play.SaveRecording(true));
    EXPECT_EQ(ReadAll(dir_.File("out.Vcr")), before);
    fs::remove(dir_.File("out.Vcr.tmp"));

    Play();
    play_->playbackName.Assign("out.Vcr");
    play_->currentTime = 5.0f;
    play_->AddMark();
    play_->currentTime = 9.0f;
    play_->AddMark();
    EXPECT_TRUE(play_->SaveRecording(true));
    EXPECT_FALSE(fs::exists(dir_.File("out.Vcr.tmp")));
    EXPECT_FALSE(fs::exists(dir_.File("play.tmp")));

    ReplayData& again = Play();
    ASSERT_EQ(again.MarkCount(), 2);
    EXPECT_FLOAT_EQ(again.MarkTime(0), 5.0f);
    EXPECT_FLOAT_EQ(again.MarkTime(1), 9.0f);
    EXPECT_EQ(AllMessages(again).size(), messages);
}

// The playback reads a copy of the replay; the copy goes when the playback ends, whether or not its marks
// changed, and one a crash left behind neither stops the next playback nor is read by it.
TEST_F(RecordedSessionTest, ThePlaybackCopyGoesWhenThePlaybackEnds) {
    Record();
    const std::string recorded = ReadAll(dir_.File("out.Vcr"));
    {
        std::ofstream left(dir_.File("play.tmp"), std::ios::binary);
        left << "left by a crash";
    }
    ReplayData& play = Play();
    play.playbackName.Assign("out.Vcr");
    const size_t frames = play.FrameIndex().size();
    EXPECT_GT(frames, 0u);
    EXPECT_TRUE(fs::exists(dir_.File("play.tmp"))) << "the copy the playback seeks in";
    EXPECT_FALSE(play.SaveRecording(true)) << "nothing changed to write";
    EXPECT_FALSE(fs::exists(dir_.File("play.tmp")));
    EXPECT_EQ(ReadAll(dir_.File("out.Vcr")), recorded);

    // The replay plays again from a fresh copy.
    ReplayData& again = Play();
    EXPECT_EQ(again.FrameIndex().size(), frames);
    again.SaveRecording(true);
    EXPECT_FALSE(fs::exists(dir_.File("play.tmp")));
}

TEST_F(RecordedSessionTest, ASavedReplayIsReplacedOnlyByACompleteOne) {
    Record();
    const std::string first = ReadAll(dir_.File("out.Vcr"));
    // A second recording that cannot be written leaves the first replay.
    ASSERT_TRUE(data_->Open("out.Vcr", true));
    data_->Reset();
    data_->AddMessage(EventMessage(kMessageRaceControl, 33, 255, 30.0f, 1), 30.0f);
    data_->AddMessage(EventMessage(kMessageRaceControl, 33, 255, 30.5f, 2), 30.5f);
    fs::create_directory(dir_.File("out.Vcr.tmp"));
    EXPECT_FALSE(data_->SaveRecording(true));
    EXPECT_EQ(ReadAll(dir_.File("out.Vcr")), first);
    fs::remove(dir_.File("out.Vcr.tmp"));

    // A session restart discards the attempt, and an empty recording writes nothing.
    ASSERT_TRUE(data_->Open("restarted.Vcr", true));
    data_->Reset();
    data_->AddMessage(EventMessage(kMessageRaceControl, 33, 255, 30.0f, 1), 30.0f);
    data_->AddMessage(EventMessage(kMessageRaceControl, 33, 255, 30.5f, 2), 30.5f);
    gGame.state = kStateRestart;
    EXPECT_FALSE(data_->SaveRecording(true));
    gGame.state = kStateRunning;
    ASSERT_TRUE(data_->Open("empty.Vcr", true));
    EXPECT_FALSE(data_->SaveRecording(true));
    EXPECT_FALSE(fs::exists(dir_.File("restarted.Vcr")));
    EXPECT_FALSE(fs::exists(dir_.File("empty.Vcr")));
}

// The controller's playback clock on a window of [10, 110] s.
class PlaybackClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_.windowStart = 10.0f;
        data_.windowEnd = 110.0f;
        data_.currentTime = 50.0f;
        data_.previousTime = 50.0f;
        controller_.state = ReplayController::kPlayback;
    }
    void TearDown() override {
        gSound.SetRateScale(1.0f);
        gSound.ResumeAll();
    }

    ReplayController controller_;
    ReplayData& data_ = controller_.Data();
};

TEST_F(PlaybackClockTest, ArrowKeysMoveTheTimeAndSetTheSoundRate) {
    struct Case {
        int key;
        bool noClamp;
        float time;
        int mode;
        float rate;
        int paused;
    };
    const Case cases[] = {
        {ReplayController::kKeyRight, true, 50.0668f, ReplayData::kPlayForwardSlow, 1.67f, 0},
        {ReplayController::kKeyDown, true, 50.0016667f, ReplayData::kPlayForward, 0.5f, 0},
        {ReplayController::kKeyNone, true, 50.02f, ReplayData::kPlayForward, 1.0f, 0},
        {ReplayController::kKeyLeft, true, 49.98f, ReplayData::kPlayRewind, 1.0f, 0},
        {ReplayController::kKeyLeft, false, 49.99f, ReplayData::kPlayRewind, 1.0f, 0},
        {ReplayController::kKeyUp, true, 50.0f, ReplayData::kPlayPaused, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key * 10 + (c.noClamp ? 1 : 0));
        data_.currentTime = 50.0f;
        data_.previousTime = 40.0f;
        data_.viewerMinimumTime = 49.99f;
        gSound.SetRateScale(1.0f);
        controller_.ApplyViewerKey(c.key, c.noClamp, 0.02f);
        EXPECT_NEAR(controller_.GetCurrentTime(), c.time, 2e-5f);
        EXPECT_FLOAT_EQ(data_.previousTime, 50.0f);
        EXPECT_EQ(controller_.GetPlayMode(), c.mode);
        EXPECT_FLOAT_EQ(gSound.rateScale, c.rate);
        EXPECT_EQ(gSound.paused, c.paused);
    }
}

TEST_F(PlaybackClockTest, PlayModesStepOrJumpTheTime) {
    struct Case {
        int mode;
        float time;
        int modeAfter;
    };
    const Case cases[] = {
        {ReplayData::kPlayToStart, 10.001f, ReplayData::kPlayPaused},
        {ReplayData::kPlayToEnd, 109.999f, ReplayData::kPlayPaused},
        {ReplayData::kPlayRewindFast, 50.0f - 0.5f * 3.3333333f, ReplayData::kPlayRewindFast},
        {ReplayData::kPlayRewind, 49.5f, ReplayData::kPlayRewind},
        {ReplayData::kPlayPaused, 50.0f, ReplayData::kPlayPaused},
        {ReplayData::kPlayForwardSlow, 50.0f + 0.5f * 1.6666666f, ReplayData::kPlayForwardSlow},
        {ReplayData::kPlayForwardFast, 50.0f + 0.5f * 3.3333333f, ReplayData::kPlayForwardFast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        data_.currentTime = 50.0f;
        controller_.Command(c.mode);
        controller_.ApplyPlayMode(0.5f);
        EXPECT_NEAR(controller_.GetCurrentTime(), c.time, 1e-4f);
        EXPECT_EQ(controller_.GetPlayMode(), c.modeAfter);
        EXPECT_EQ(controller_.IsTimeRunning(), c.modeAfter >= ReplayData::kPlayForward);
    }
}

TEST_F(PlaybackClockTest, TimeWrapsIntoTheWindowOutsideTheViewerAndStopsAtItsEdgesInside) {
    struct Case {
        bool viewer;
        float set;
        float time;
        float previous;
    };
    const Case cases[] = {
        {false, 130.0f, 30.0f, 130.0f}, {false, 340.0f, 40.0f, 140.0f}, {false, 5.0f, 105.0f, 5.0f},
        {false, 60.0f, 60.0f, 50.0f},   {true, 130.0f, 110.0f, 50.0f},  {true, 5.0f, 10.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        data_.currentTime = 50.0f;
        data_.viewerActive = c.viewer ? 1 : 0;
        controller_.SetCurrentTime(c.set);
        EXPECT_NEAR(controller_.GetCurrentTime(), c.time, 1e-4f);
        EXPECT_NEAR(data_.previousTime, c.previous, 1e-4f);
    }
    // A window without length holds its one time.
    data_.viewerActive = 0;
    data_.windowEnd = data_.windowStart;
    controller_.SetCurrentTime(1e30f);
    EXPECT_FLOAT_EQ(controller_.GetCurrentTime(), 10.0f);
}

TEST_F(PlaybackClockTest, ProgressIsTheShareOfTheWindowPlayed) {
    data_.currentTime = 35.0f;
    EXPECT_FLOAT_EQ(controller_.GetProgress(), 0.25f);
    EXPECT_FLOAT_EQ(controller_.GetDuration(), 100.0f);
    data_.windowEnd = data_.windowStart;
    EXPECT_FLOAT_EQ(controller_.GetProgress(), 0.0f);
}

// Playback through the controller on the recorded session of the slots' cars.
class ControllerPlaybackTest : public RecordedSessionTest {
protected:
    void TearDown() override {
        gQueue2.SetDispatcher(&DispatchGameMessage);
        gReplayController.Data().SaveRecording(false);
        gReplayController.state = ReplayController::kOff;
        // A replay's weather messages set the program's weather.
        static_cast<WeatherState&>(gWeather) = WeatherState{};
        gWeather.sky.fairName[0] = '\0';
        gWeather.sky.rainName[0] = '\0';
        RecordedSessionTest::TearDown();
    }

    static int& Dispatched() {
        static int count = 0;
        return count;
    }
};

TEST_F(ControllerPlaybackTest, AStepPostsItsEventsOnceAndAHeldTimePostsNothingMore) {
    Record();
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    gReplayController.state = ReplayController::kPlayback;
    Dispatched() = 0;
    gQueue2.SetDispatcher([](GameMessage& message) {
        if (message.Class() == kMessageRaceControl) {
            ++Dispatched();
        }
    });
    data.currentTime = 4.4f;
    data.previousTime = 4.4f;
    gReplayController.SetCurrentTime(4.6f);
    gReplayController.AdvancePlayback();
    EXPECT_EQ(Dispatched(), 1) << "the event at 4.5 s";
    EXPECT_EQ(gQueue2.Count(), 0) << "re-posted events are dispatched at once";

    gReplayController.Command(ReplayData::kPlayPaused);
    for (int frame = 0; frame < 3; ++frame) {
        gReplayController.PlaybackStep();
    }
    EXPECT_EQ(Dispatched(), 1);
    EXPECT_FLOAT_EQ(gReplayController.GetCurrentTime(), 4.6f);

    // The cars take their states at the replay time.
    GameMessage state;
    ASSERT_TRUE(gReplayController.GetVehicleState(2, state, ReplayController::kCurrentTime));
    EXPECT_NEAR(Decode(state).position[0], Motion(2, 4.6f).position[0], 0.12f);
    EXPECT_FALSE(gReplayController.GetVehicleState(5, state, ReplayController::kCurrentTime));
}

// Race control posts the running order now and then; the replay shows the order in force at the replay time
// whichever way it moved and however far, so that the standings are the race's at that moment.
TEST_F(ControllerPlaybackTest, TheStandingsAreTheRecordedOrderInForceAtTheReplayTime) {
    // Cars 0, 1, 2 from 2 s; 2, 0, 1 from 12 s.
    Record([](int f, float t) {
        static constexpr uint8_t kFirst[] = {0, 1, 2};
        static constexpr uint8_t kSecond[] = {2, 0, 1};
        const float best[3] = {-1.0f, -1.0f, -1.0f};
        if (f == 50 || f == 550) {
            ASSERT_TRUE(
                WriteRunningOrder(*gQueue2.Post(), t, best, f == 50 ? kFirst : kSecond, 3, kSessionQualify));
        }
    });
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    ASSERT_EQ(data.RunningOrderCount(), 2);
    gReplayController.state = ReplayController::kPlayback;
    gQueue2.SetDispatcher(&DispatchGameMessage);
    struct Case {
        float from;
        float to;
        int places[kCars];
    };
    const Case cases[] = {
        {4.0f, 4.1f, {1, 2, 3}},   // a frame's step after the first order
        {4.1f, 16.0f, {2, 3, 1}},  // a long jump past the second
        {16.0f, 15.9f, {2, 3, 1}}, // a step back, still after it
        {15.9f, 3.0f, {1, 2, 3}},  // a long jump back before it
        {3.0f, 12.5f, {2, 3, 1}},  // a jump that passes both
        {12.5f, 11.0f, {1, 2, 3}}, // a short step back over the second: its order must not stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        data.currentTime = c.from;
        data.previousTime = c.from;
        gReplayController.SetCurrentTime(c.to);
        gReplayController.AdvancePlayback();
        for (int car = 0; car < kCars; ++car) {
            EXPECT_EQ(gDynMan.slots[car].scoring.place, c.places[car]) << car;
        }
    }
}

// The player moves a paused replay with the position bar, to its end or to a mark: the next frame shows the
// cars where they were at the new time and the standings and the weather of that moment, and the replay
// stays paused.
TEST_F(ControllerPlaybackTest, APausedReplayMovedByThePlayerShowsTheNewTime) {
    constexpr float kRainy = 0.6f; // before 11 s
    constexpr float kDrying = 0.1f;
    // Cars 0, 1, 2 from 2 s; 2, 0, 1 from 12 s. The weather's state every 2.5 s, as the weather posts it, and
    // its sky once, at the start.
    Record([](int f, float t) {
        static constexpr uint8_t kFirst[] = {0, 1, 2};
        static constexpr uint8_t kSecond[] = {2, 0, 1};
        const float best[3] = {-1.0f, -1.0f, -1.0f};
        if (f == 50 || f == 550) {
            ASSERT_TRUE(
                WriteRunningOrder(*gQueue2.Post(), t, best, f == 50 ? kFirst : kSecond, 3, kSessionQualify));
        }
        if (f % 125 == 0) {
            WeatherState weather{0.9f, t < 11.0f ? kRainy : kDrying, 0.5f, 0.5f, 15.0f, 16.0f};
            GameMessage* message = gQueue2.Post(kMessageVehicleEvent, kWeatherSubtypeState, kWeatherStateSize,
                                                255, t, 0, kSessionQualify);
            ASSERT_NE(message, nullptr);
            uint8_t packed[kWeatherStateSize];
            PackWeatherState(weather, packed);
            std::memcpy(message->payload, packed, sizeof packed);
        }
        if (f == 0) {
            uint8_t names[2 * kCloudNameSize];
            const int length = PackSkyNames("CLOUDS_GREY", "RAIN_HEAVY", names, sizeof names);
            GameMessage* message =
                gQueue2.Post(kMessageVehicleEvent, kWeatherSubtypeSky, length, 255, t, 0, kSessionQualify);
            ASSERT_NE(message, nullptr);
            std::memcpy(message->payload, names, static_cast<size_t>(length));
        }
    });
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    gReplayController.state = ReplayController::kPlayback;
    gQueue2.SetDispatcher(&DispatchGameMessage);
    gClock.frameTime = 0.02;
    // Loaded paused, a little in: the rain and the sky of the start show before anything is played.
    data.previousTime = 4.0f;
    data.SetTime(4.0f);
    data.refresh = 1;
    gReplayController.AdvancePlayback();
    gReplayController.Command(ReplayData::kPlayPaused);
    gReplayController.PlaybackStep();
    EXPECT_NEAR(gWeather.rain, kRainy, 0.001f);
    EXPECT_STREQ(gWeather.sky.fairName, "CLOUDS_GREY");
    EXPECT_STREQ(gWeather.sky.rainName, "RAIN_HEAVY");
    // Marks at 9 s and 14 s, dropped while paused.
    for (const float mark : {9.0f, 14.0f}) {
        gReplayController.SetCurrentTime(mark);
        gReplayController.PlaybackStep();
        gReplayController.Command(ReplayController::kCommandAddMark);
    }
    ASSERT_EQ(gReplayController.GetMarkCount(), 2);

    const float end = data.windowEnd - 0.001f;
    constexpr int kBar = -1;
    struct Move {
        const char* what;
        int command; // kBar: the position bar set to the time
        float to;
        int places[kCars];
        float rain;
    };
    const Move moves[] = {
        {"bar past the second order", kBar, 16.0f, {2, 3, 1}, kDrying},
        {"bar back before it", kBar, 3.0f, {1, 2, 3}, kRainy},
        {"bar a little past it", kBar, 13.0f, {2, 3, 1}, kDrying},
        {"to the end", ReplayData::kPlayToEnd, end, {2, 3, 1}, kDrying},
        {"previous mark from the end", ReplayController::kCommandPreviousMark, 14.0f, {2, 3, 1}, kDrying},
        {"previous mark over the order", ReplayController::kCommandPreviousMark, 9.0f, {1, 2, 3}, kRainy},
        {"next mark forward over it", ReplayController::kCommandNextMark, 14.0f, {2, 3, 1}, kDrying},
        {"next mark past the last: the first", ReplayController::kCommandNextMark, 9.0f, {1, 2, 3}, kRainy},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        if (move.command == kBar) {
            gReplayController.SetCurrentTime(move.to);
        } else {
            gReplayController.Command(move.command);
        }
        gReplayController.PlaybackStep();
        EXPECT_EQ(data.playMode, ReplayData::kPlayPaused);
        EXPECT_FLOAT_EQ(gReplayController.GetCurrentTime(), move.to);
        EXPECT_NEAR(gWeather.rain, move.rain, 0.001f);
        EXPECT_STREQ(gWeather.sky.fairName, "CLOUDS_GREY");
        for (int car = 0; car < kCars; ++car) {
            EXPECT_EQ(gDynMan.slots[car].scoring.place, move.places[car]) << car;
            GameMessage state;
            ASSERT_TRUE(gReplayController.GetVehicleState(car, state, ReplayController::kCurrentTime)) << car;
            EXPECT_NEAR(Decode(state).position[0], Motion(car, move.to).position[0], 0.12f) << car;
            EXPECT_NEAR(Decode(state).position[2], Motion(car, move.to).position[2], 0.12f) << car;
        }
    }
}

// Race control posts no order before a race starts: the recording keeps the order the cars stood in when it
// began, so that the standings before the first posted order are the grid, at the load, after a seek back
// from a later order and after a jump to the end and back to the start.
TEST_F(ControllerPlaybackTest, BeforeTheFirstPostedOrderTheStandingsAreTheOrderTheRecordingBeganWith) {
    gGame.sessionType = kSessionRace;
    // The grid: car 1 on pole, then car 2, then car 0; race control's first order, 0, 1, 2, at 12 s.
    const int grid[kCars] = {3, 1, 2};
    for (int car = 0; car < kCars; ++car) {
        gDynMan.slots[car].scoring.place = grid[car];
    }
    Record([](int f, float t) {
        static constexpr uint8_t kRaced[] = {0, 1, 2};
        const float best[3] = {-1.0f, -1.0f, -1.0f};
        if (f == 550) {
            ASSERT_TRUE(WriteRunningOrder(*gQueue2.Post(), t, best, kRaced, 3, kSessionRace));
        }
    });
    // The playback session arranges a grid of its own.
    for (int car = 0; car < kCars; ++car) {
        gDynMan.slots[car].scoring.place = car + 1;
    }
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    gReplayController.state = ReplayController::kPlayback;
    gQueue2.SetDispatcher(&DispatchGameMessage);
    gClock.frameTime = 0.02;
    const int raced[kCars] = {1, 2, 3};
    auto expectPlaces = [](const int(&places)[kCars]) {
        for (int car = 0; car < kCars; ++car) {
            EXPECT_EQ(gDynMan.slots[car].scoring.place, places[car]) << car;
        }
    };

    // As the replay loads, at its start.
    data.previousTime = data.windowStart;
    data.SetTime(data.windowStart);
    data.refresh = 1;
    gReplayController.AdvancePlayback();
    {
        SCOPED_TRACE("loaded");
        expectPlaces(grid);
    }
    struct Step {
        const char* what;
        int command;
        float seekTo; // s, from where the command plays on; none when negative
        const int (&places)[kCars];
    };
    const Step steps[] = {
        {"played a second in", ReplayData::kPlayForward, kStart + 1.0f, grid},
        {"at the end", ReplayData::kPlayToEnd, -1.0f, raced},
        {"back at the start", ReplayData::kPlayToStart, -1.0f, grid},
        {"past the order", ReplayData::kPlayForward, 14.0f, raced},
        {"moved back before it", ReplayData::kPlayRewind, 5.0f, grid},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.seekTo >= 0.0f) {
            gReplayController.SetCurrentTime(step.seekTo);
        }
        gReplayController.Command(step.command);
        gReplayController.PlaybackStep();
        expectPlaces(step.places);
    }
}

// The replayed cars' effects follow their packed state at every 1/40 s of replay time the playback passes,
// and only then.
TEST_F(ControllerPlaybackTest, ReplayedCarsShowTheirEffectsAtEachFortiethOfASecondPassed) {
    Record();
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    gReplayController.state = ReplayController::kPlayback;
    gReplayController.SetCurrentTime(4.4f);
    gReplayController.AdvancePlayback();
    Vehicle& car = gDynMan.slots[2].vehicle;
    car.SetControl(kControlReplay, false);
    const float& fire = car.geometry.smoke.sources[VehicleSmokeState::kFlames].intensity;
    // Each step: the replay time it goes to, the fire the state sends, the fire shown after it.
    struct Step {
        float time;
        uint8_t sent;
        float shown;
    };
    const Step steps[] = {
        {4.41f, 7, 0.0f},        // within the step of 4.4 s: no effects run
        {4.43f, 7, 1.0f},        // 4.425 s passed
        {4.44f, 0, 1.0f},        // still within that step
        {4.35f, 2, 2.0f / 7.0f}, // back over 4.425, 4.4 and 4.375 s
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        car.geometry.partsState[6] = static_cast<uint8_t>(step.sent << 5);
        gReplayController.SetCurrentTime(step.time);
        gReplayController.AdvancePlayback();
        EXPECT_NEAR(fire, step.shown, 1e-6f);
    }
}

TEST_F(ControllerPlaybackTest, PlaybackUnloadsACarWithoutARecordButTheViewerLeavesTheLiveCars) {
    Record();
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("play.tmp");
    ASSERT_TRUE(data.OpenPlaybackCopy("out.Vcr"));
    gReplayController.state = ReplayController::kPlayback;
    // A car of the live session that the recording never saw.
    NamedCar(7, "Gus", "CARS\\G.VEH");
    const int count = gDynMan.vehicleCount;
    data.viewerActive = 1;
    gReplayController.SetCurrentTime(5.0f);
    gReplayController.AdvancePlayback();
    EXPECT_TRUE(gDynMan.slots[7].IsOccupied());
    EXPECT_EQ(gDynMan.vehicleCount, count);
    data.viewerActive = 0;
    gReplayController.SetCurrentTime(6.0f);
    gReplayController.AdvancePlayback();
    EXPECT_FALSE(gDynMan.slots[7].IsOccupied());
    EXPECT_EQ(gDynMan.vehicleCount, count - 1);
    EXPECT_TRUE(gDynMan.slots[2].IsOccupied());
}

TEST_F(ControllerPlaybackTest, TheViewerDoesNotStartWithoutFramesAndPutsThePauseBack) {
    struct Case {
        bool overlay;
        bool paused;
    };
    const Case cases[] = {{false, false}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay * 2 + c.paused);
        ReplayController controller;
        controller.state = ReplayController::kRecording;
        gSession.overlayShown = c.overlay;
        gGame.paused = c.paused ? 1 : 0;
        controller.InstantReplay(30);
        EXPECT_EQ(controller.state, ReplayController::kRecording);
        EXPECT_EQ(gGame.IsPaused(), c.paused);
        EXPECT_FALSE(controller.IsPlaybackActive());
    }
    gSession.overlayShown = false;
    gGame.paused = 0;
}

TEST_F(ControllerPlaybackTest, TheHotLapHoldsTheWholeLapThoughItEndedInTheRing) {
    const int32_t saved[2] = {gPlayerFile.recordReplays.value, gPlayerFile.recordHotlaps.value};
    gPlayerFile.recordReplays.value = 1;
    gPlayerFile.recordHotlaps.value = 1;
    ReplayData& data = gReplayController.Data();
    data.SetTempFileName("rec.tmp");
    ASSERT_TRUE(data.Open("lap.Vcr", true));
    data.Reset();
    data.SetFidelity(2);
    gReplayController.state = ReplayController::kRecording;
    // The player's car crosses the finish line at 5 s (the end of its out-lap: timing starts) and at 12 s
    // (a lap of 7 s, its best): the crossings time the lap the hot lap is cut to.
    gDynMan.player = &gDynMan.slots[0];
    VehicleScoring& scoring = gDynMan.slots[0].scoring;
    // As at the session's start: no laps yet, room for the lap times.
    scoring.AllocLaps();
    const float crossings[] = {5.0f, 12.0f};
    size_t crossed = 0;
    for (int f = 0; f < 600; ++f) {
        const float t = FrameTime(f);
        gClock.sessionTime = t;
        for (int car = 0; car < kCars; ++car) {
            Place(gDynMan.slots[car], Motion(car, t));
        }
        if (crossed < std::size(crossings) && t >= crossings[crossed]) {
            const float elapsed =
                scoring.timingState == VehicleScoring::kTimingLap ? t - scoring.lapStart : -1.0f;
            scoring.CrossLine(elapsed, t, 0, scoring.laps);
            ++crossed;
        }
        gReplayController.RecordIncoming();
        gReplayController.RecordLocal();
    }
    // The best lap: from 5 s to 12 s; the ring still holds everything after 1.4 s.
    ASSERT_NEAR(scoring.bestLapStart, 5.0f, kFrame);
    ASSERT_NEAR(scoring.best[0], 7.0f, 2.0f * kFrame);
    ASSERT_LT(data.FrameIndex().size(), 40u);
    gReplayController.Post();
    gPlayerFile.recordReplays.value = saved[0];
    gPlayerFile.recordHotlaps.value = saved[1];

    ASSERT_TRUE(fs::exists(dir_.File("lap HOT LAP.Vcr")));
    ASSERT_TRUE(fs::exists(dir_.File("lap.Vcr")));
    ReplayData lap;
    lap.SetTempFileName("lap.tmp");
    ASSERT_TRUE(lap.OpenPlaybackCopy("lap HOT LAP.Vcr"));
    // The lap's first frame is the first sample kept after its start: thinning may have dropped one or two.
    EXPECT_GE(lap.windowStart, 5.0f - kFrame);
    EXPECT_LE(lap.windowStart, 5.0f + 2.0f * data.sampleInterval + kFrame);
    EXPECT_NEAR(lap.FrameIndex().back().time, 12.0f, 0.13f);
    EXPECT_FLOAT_EQ(lap.windowEnd - lap.windowStart, scoring.best[0]);
    EXPECT_EQ(lap.framesWritten, lap.FrameIndex().size());
}

TEST(ReplayNamesTest, ReplaysAreNamedAfterTheTrackAndHotLapsAfterTheirReplay) {
    struct Case {
        const char* track;
        const char* name;
    };
    const Case cases[] = {
        {"Monte Vista, Springfield", "Monte Vista"},
        {",Leading Comma, Town", ",Leading Comma, Town"},
        {"Plain", "Plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplayController::ReplayNameOfTrack(c.track), c.name);
    }
    EXPECT_EQ(ReplayController::ReplayNameOfTrack(std::string(300, 'x').c_str()).size(), 127u);
    EXPECT_EQ(ReplayController::HotLapName("REPLAYS\\Monte Vista.Vcr"), "REPLAYS\\Monte Vista HOT LAP.Vcr");
}

} // namespace

} // namespace replay_playback_test
