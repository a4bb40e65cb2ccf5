#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "gui/options.h"
#include "platform/files.h"
#include "presentation/broadcast_displays.h"
#include "presentation/letterbox.h"
#include "replay/replay.h"
#include "session/game.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_state_message.h"

namespace {

// One car's position at a session time, as its state message posted it.
struct Sample {
    float time;
    float position[3];
};

// Every state message the cars post into queue 2 while a session is recorded, by slot: where each car was
// drawn at each frame's time. The messages then go on to the game's dispatcher.
std::map<int, std::vector<Sample>>& Posted() {
    static std::map<int, std::vector<Sample>> posted;
    return posted;
}

// Where each computer car was drawn, by slot, when it was sent off.
std::map<int, std::vector<float>>& Launched() {
    static std::map<int, std::vector<float>> launched;
    return launched;
}

void CaptureStates(GameMessage& message) {
    if (message.Class() == kMessageObjectState && message.Subtype() == 0) {
        VehicleStateFields fields;
        if (ReadVehicleStatePayload(message.payload, GameMessage::kPayloadSize, fields)) {
            Posted()[message.Slot()].push_back(
                {message.time, {fields.position[0], fields.position[1], fields.position[2]}});
        }
    }
    DispatchGameMessage(message);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the car was at t, between the two posted positions around it.
bool PostedAt(const std::vector<Sample>& samples, float t, float (&position)[3]) {
    for (size_t i = 1; i < samples.size(); ++i) {
        const Sample& a = samples[i - 1];
        const Sample& b = samples[i];
        if (a.time <= t && t <= b.time) {
            const float w = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0.0f;
            for (int k = 0; k < 3; ++k) {
                position[k] = a.position[k] + w * (b.position[k] - a.position[k]);
            }
            return true;
        }
    }
    return false;
}

// The whole game on a scratch copy of the demo content, sessions without menus, the trace at level 2.
class ReplaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_ = std::make_unique<DemoGameScope>(2);
        Posted().clear();
        Launched().clear();
    }
    void TearDown() override {
        // A test that stopped half-way still ends its session and the game.
        if (gGame.state >= kStateInit && gGame.state <= kStateRunning) {
            gGame.Post();
        }
        if (gGame.state != kStateExit && gGame.state != kStateEnter) {
            gGame.Exit();
        }
        gDynMan.aiDrivesPlayer = 0;
        gQueue2.SetDispatcher(&DispatchGameMessage);
        scope_.reset();
        gReplayController.state = ReplayController::kOff;
    }

    // The game's own frame loop until a frame was drawn the seconds given into the session and at least the
    // frames given were drawn. Each run of the loop draws one frame (a race-menu request put off by a frame
    // ends it): a countdown in wall time would end a run before its first frame after a slow one on a loaded
    // machine. A frame moves, records and posts the session as it stands at the frame's start; the clock
    // moves on by the frame's length only at its end, so a long last frame leaves the clock seconds past
    // anything the session recorded.
    static void RunFor(float seconds, int frames = 10) {
        constexpr int kMostFrames = 5000;
        const int32_t first = gClock.frameCount;
        const double until = gClock.sessionTime + seconds;
        for (int run = 0; run < kMostFrames; ++run) {
            gGame.state = kStateRunning;
            gOptions.countdownActive = false;
            gSession.raceMenuRequest = 2;
            const double drawnAt = gClock.sessionTime;
            EXPECT_EQ(gGame.Run(), 1);
            // A frame count below the first is a session restarted on the way (the instant replay).
            if (gClock.frameCount < first || HasFailure() ||
                (gClock.frameCount - first >= frames && drawnAt >= until)) {
                break;
            }
        }
        gSession.raceMenuRequest = 0;
    }

    // Sends every computer-driven car off along its heading at 20 m/s, its wheels rolling with it: the
    // cars coast and slow down, nobody drives them.
    static int LaunchComputerCars() {
        constexpr float kLaunchSpeed = 20.0f; // m/s
        int launched = 0;
        for (int i = 0; i < gDynMan.vehicleCount; ++i) {
            Vehicle& car = gDynMan.slotList[i]->vehicle;
            if (car.control != kControlAI) {
                continue;
            }
            const float forward[3] = {-car.orientation.m[0][2] * kLaunchSpeed,
                                      -car.orientation.m[1][2] * kLaunchSpeed,
                                      -car.orientation.m[2][2] * kLaunchSpeed};
            const float none[3] = {};
            const float* placed = car.geometry.placedPosition;
            Launched()[gDynMan.slotList[i]->slotNumber].assign(placed, placed + 3);
            car.SetKinematicState(car.position, car.angles, car.orientation, forward, none, none, car.gear);
            for (LightWheel& wheel : car.wheels) {
                wheel.spinRate = wheel.radius > 0.0f ? kLaunchSpeed / wheel.radius : 0.0f;
            }
            ++launched;
        }
        return launched;
    }

    // A session that records: from Setup to the end of its Restart. The player's car is driven by the
    // computer (nobody drives it: it coasts), as the demo's only car the catalogue has.
    static void StartRecordedSession() {
        gDynMan.aiDrivesPlayer = 1;
        ASSERT_EQ(gGame.Setup(), 0);
        // One computer car of the demo field beside the player's is enough to replay, and keeps the load and
        // the frames quick.
        gDynMan.vehicleCount = 2;
        gDynMan.BuildVehicleList();
        gPlayerFile.recordReplays.value = 1;
        gPlayerFile.recordHotlaps.value = 0;
        gPlayerFile.replayFidelity.value = 2;
        // The race goes straight to its start lights, which stay red for more than 8 s: the launched cars
        // coast meanwhile and nothing puts them back on the grid.
        gPlayerFile.reconnaissance[0].value = 0;
        gPlayerFile.gridWalkthrough[0].value = 0;
        gPlayerFile.formationLap[0].value = 0;
        ASSERT_EQ(gGame.Init(), 0);
        ASSERT_EQ(gReplayController.state, ReplayController::kRecording);
        ASSERT_EQ(gGame.Restart(), 0);
        // The cars set off after the session's first frames, which a loaded machine draws slowly (each can
        // take more than the half second in which a car stops): their whole run then lies within the replay.
        RunFor(0.01f, 3);
        ASSERT_GT(LaunchComputerCars(), 0) << "the demo session has computer cars";
        gQueue2.SetDispatcher(&CaptureStates);
    }

    std::unique_ptr<DemoGameScope> scope_;
};

TEST_F(ReplaySessionTest, ARecordedSessionPlaysBackThroughTheGame) {
    ASSERT_EQ(gGame.Enter(), 0);
    StartRecordedSession();
    RunFor(3.0f);
    gQueue2.SetDispatcher(&DispatchGameMessage);
    gGame.Post();
    const std::string replay = std::string(gConfig.ReplayFolder()) + "Demo Circuit.Vcr";
    ASSERT_TRUE(FileNameExists(replay.c_str())) << replay;
    EXPECT_FALSE(FileNameExists(ReplayController::TempFileName().c_str()));
    // What the race kept of itself: its results file.
    const std::string results =
        FileSystemPath((std::string(gConfig.LogFolder()) + "Results\\raceresults.txt").c_str());
    const std::string raceResults = ReadWholeFile(results);
    ASSERT_FALSE(raceResults.empty()) << results;

    // The menus ask for the replay before the next session starts.
    gOptions.firstSkipPass = true;
    ASSERT_EQ(gGame.Setup(), 0);
    gReplayController.SetName(replay.c_str());
    gReplayController.state = ReplayController::kPlayback;
    ASSERT_EQ(gGame.Init(), 0);
    ASSERT_EQ(gReplayController.state, ReplayController::kPlayback);
    int replayed = 0;
    for (const auto& [slot, samples] : Posted()) {
        EXPECT_EQ(gDynMan.slots[slot].vehicle.control, kControlReplay) << slot;
        replayed += gDynMan.slots[slot].vehicle.control == kControlReplay ? 1 : 0;
    }
    EXPECT_EQ(gDynMan.vehicleCount, replayed);
    ASSERT_EQ(gGame.Restart(), 0);
    const float start = gReplayController.GetStartTime();
    // The replay plays in real time: the session's first frames, which on a loaded machine may take
    // seconds each, pass with the replay still paused, as it was loaded.
    RunFor(0.0f, 3);
    ASSERT_FLOAT_EQ(gReplayController.GetCurrentTime(), start);
    gReplayController.Command(ReplayData::kPlayForward);
    // The cars were first posted when they set off, which on a loaded machine is several seconds into the
    // recording. The replay plays on a frame at a time until it is half a second past the last car's first
    // post: runs of many frames could carry it past the recording's end, where it starts over.
    float firstPosted = start;
    for (const auto& [slot, samples] : Posted()) {
        firstPosted = std::max(firstPosted, samples.front().time);
    }
    constexpr int kMostFrames = 5000;
    for (int frame = 0; frame < kMostFrames && gReplayController.GetCurrentTime() < firstPosted + 0.5f;
         ++frame) {
        RunFor(0.0f, 1);
    }

    // The replay has moved on, and every car stands where it was at that time of the recorded session.
    const float t = gReplayController.GetCurrentTime();
    EXPECT_GT(t, start + 0.5f);
    int moving = 0;
    for (const auto& [slot, samples] : Posted()) {
        SCOPED_TRACE(slot);
        float want[3];
        ASSERT_TRUE(PostedAt(samples, t, want))
            << t << " posted " << samples.front().time << " .. " << samples.back().time << " n "
            << samples.size() << " start " << start;
        const float* got = gDynMan.slots[slot].vehicle.geometry.placedPosition;
        // The car was placed in the last frame, at that frame's replay time: on a loaded machine a frame may
        // be long, so the place is matched against the recording over the last frame's length (at least a
        // quarter second).
        const float lastFrame = std::max(0.25f, 1.5f * static_cast<float>(gClock.frameTime));
        float nearest = 1e9f;
        for (float back = 0.0f; back <= lastFrame; back += 0.001f) {
            float at[3];
            if (PostedAt(samples, t - back, at)) {
                nearest = std::min(nearest, std::hypot(got[0] - at[0], got[1] - at[1], got[2] - at[2]));
            }
        }
        EXPECT_LT(nearest, 0.15f) << "placed at " << got[0] << " " << got[1] << " " << got[2];
        // Away from where it was sent off, well beyond the places' tolerance. Its first post may come after
        // a long frame on a loaded machine, by when the car has slowed to a stop.
        const auto launched = Launched().find(slot);
        if (launched != Launched().end()) {
            moving += std::hypot(want[0] - launched->second[0], want[2] - launched->second[2]) > 1.0f ? 1 : 0;
        }
    }
    EXPECT_GT(moving, 0) << "the computer cars moved";

    gGame.Post();
    // The copy the playback read from goes with it; the replay stays.
    EXPECT_FALSE(FileNameExists(ReplayController::TempFileName().c_str()));
    EXPECT_TRUE(FileNameExists(replay.c_str()));
    // Watching the race is not racing it again: its results stand as the race left them.
    EXPECT_EQ(ReadWholeFile(results), raceResults);
    EXPECT_EQ(gGame.Setup(), 1);
    gGame.Exit();
}

TEST_F(ReplaySessionTest, TheInstantReplayPlaysTheLastSecondsAndHandsTheSessionBack) {
    ASSERT_EQ(gGame.Enter(), 0);
    StartRecordedSession();
    // Three seconds, so that more than one lies before the instant replay however long the session's first
    // frame took to draw (up to two seconds on a loaded machine).
    RunFor(3.0f);
    gGame.state = kStateRunning;
    gSession.raceMenuRequest = 0;

    std::vector<int32_t> controls;
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        controls.push_back(gDynMan.slotList[i]->vehicle.control);
    }
    const double session = gClock.sessionTime;
    // The banner up on every frame the viewer's bars show: the instant replay's, gone with the bars.
    // The first frame of the bars' closing stalls for longer than the whole closing takes, as a loaded
    // machine may: the seconds the closing counts are then gone before the bars have moved by that frame's
    // time.
    static std::vector<int32_t> banners;
    static bool stalled;
    banners.clear();
    stalled = false;
    const Letterbox::Links savedLetterbox = Letterbox::links;
    Letterbox::links.hudShown = [] {
        banners.push_back(gBroadcastDisplays.persistent);
        if (gLetterbox.target <= 0.0f && !stalled) {
            stalled = true;
            std::this_thread::sleep_for(
                std::chrono::duration<double>(ReplayController::kViewerClosing + 0.1));
        }
        return false;
    };
    gReplayController.InstantReplay(5);
    Letterbox::links = savedLetterbox;
    ASSERT_TRUE(stalled) << "the bars closed";
    ASSERT_FALSE(banners.empty());
    EXPECT_EQ(std::count(banners.begin(), banners.end(), BroadcastDisplays::kBannerInstantReplay),
              static_cast<std::ptrdiff_t>(banners.size()));
    EXPECT_EQ(gBroadcastDisplays.persistent, -1);
    EXPECT_EQ(gReplayController.state, ReplayController::kRecording);
    EXPECT_FALSE(gReplayController.IsPlaybackActive());
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_DOUBLE_EQ(gClock.sessionTime, session) << "the session stood still while the viewer ran";
    EXPECT_GE(gReplayController.GetCurrentTime(), gReplayController.GetEndTime() - 0.001f);
    for (int i = 0; i < gDynMan.vehicleCount; ++i) {
        EXPECT_EQ(gDynMan.slotList[i]->vehicle.control, controls[static_cast<size_t>(i)]) << i;
    }

    // Recording goes on, and the replay saved at the end holds the time before and after the viewer, up to
    // the last frame drawn, two seconds after it. The viewer's own frames moved no session time.
    RunFor(2.0f);
    gQueue2.SetDispatcher(&DispatchGameMessage);
    gGame.Post();
    ReplayData saved;
    saved.SetTempFileName("check.tmp");
    const std::string replay = std::string(gConfig.ReplayFolder()) + "Demo Circuit.Vcr";
    ASSERT_TRUE(saved.OpenPlaybackCopy(replay.c_str()));
    EXPECT_LT(saved.windowStart, static_cast<float>(session) - 1.0f);
    EXPECT_GT(saved.windowEnd, static_cast<float>(session) + 0.5f);
    saved.SaveRecording(false);
    EXPECT_EQ(gGame.Setup(), 1);
    gGame.Exit();
}

} // namespace
