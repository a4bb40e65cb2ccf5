/*
 * Checks how a video manager drives the game's clock: the step of a frame, the time scale keys,
 * pausing, the time read between frames, and restarting. The manager belongs to the fixture, but
 * its results land in the globals gClock, gSession and gMessageCenter, so the fixture gives these
 * known values before a test and puts them back after it. Input is written straight into gHWInput,
 * and Frame acts on it. Time arrives both as the argument of AdvanceClock and through a counter
 * moved by hand; where TimeRelative is tested, the counter has to move first and by the same
 * amount as the step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/vidman.h"

namespace {

// A counter the test moves by hand: a million counts a second.
struct FakeCounter {
    static constexpr uint64_t kFrequency = 1000000;
    // Atomic because the reader thread of the TimeRelative test loads it while the main thread
    // advances it.
    std::atomic<uint64_t> now{5000000};

    // The source carries a bare pointer to this counter, so the counter must outlive any clock
    // that uses it.
    CounterSource Source() {
        return {this, [](void*) { return kFrequency; },
                [](void* self) { return static_cast<FakeCounter*>(self)->now.load(); }};
    }
    // Rounded, not truncated: a product such as 0.001 * 1000000 that fell just under a whole
    // number would otherwise lose a count.
    void Advance(double seconds) { now += static_cast<uint64_t>(std::llround(seconds * kFrequency)); }
};

// A video manager of its own (no engine, no device) driving the game's clock; the session, the clock, the
// keyboard, the controls, the replay status and the message centre are put back afterwards.
class VidManClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedClock_ = gClock;
        savedSession_ = gSession;
        savedReplay_ = gReplayStatus.state;
        savedDetail_ = gPlayerFile.messageCenterDetail.value;
        gPlayerFile.messageCenterDetail.value = 3;
        gSession.paused = 0;
        gSession.netMode = kNetOffline;
        gSession.overlayShown = false;
        gSession.sessionType = kSessionPractice1;
        gClock = GameClock();
        // Session and run time start at different values, so a step added to the wrong one shows
        // up in the checks.
        gClock.sessionTime = 100.0;
        gClock.runTime = 50.0;
        gMessageCenter.Clear();
        ReleaseKeys();
        clock_.UseCounter(counter_.Source());
        // The first frame's set-up is not under test here.
        clock_.firstFrameDone = 1;
        savedLinks_ = VidMan::links;
        // Empty links keep the program's own hooks out of these tests; a test fills in just the
        // ones it counts.
        VidMan::links = VidManLinks();
    }
    void TearDown() override {
        ReleaseKeys();
        // The program's links, as the game filled them, for the suites that run after.
        VidMan::links = savedLinks_;
        gMessageCenter.Clear();
        gPlayerFile.messageCenterDetail.value = savedDetail_;
        gReplayStatus.state = savedReplay_;
        gSession = savedSession_;
        gClock = savedClock_;
    }

    static void ReleaseKeys() {
        Keyboard& keyboard = gHWInput.keyboard;
        for (uint8_t& state : keyboard.keyStates) {
            state = 0;
        }
        keyboard.eventCount = 0;
        gHWInput.controls[kControlPause].active = 0;
    }
    // Left Control held and the key triggered this frame.
    static void ControlWith(int key) {
        gHWInput.keyboard.keyStates[VidMan::kKeyLeftControl] = Keyboard::kDown;
        gHWInput.keyboard.keyStates[key] = Keyboard::kDown | Keyboard::kTriggered;
    }
    // Has the signature of gReplayStatus.state: a test installs its address to stand for a running
    // replay, and null for none.
    static int Playback() { return ReplayStatus::kPlayback; }

    // Declared before clock_, which holds a pointer to it: members are destroyed in reverse order,
    // so the clock goes first.
    FakeCounter counter_;
    VidMan clock_;
    GameClock savedClock_;
    GameSession savedSession_;
    VidManLinks savedLinks_;
    int (*savedReplay_)() = nullptr;
    int savedDetail_ = 0;
};

TEST_F(VidManClockTest, AFrameAddsItsTimeScaledAndCappedToTheSessionUnlessPaused) {
    struct StepCase {
        const char* what;
        int scale; // SetTimeScale index
        bool paused;
        double frame;
        // The session's step and the scaled frame time are separate columns because they part in
        // one case: at real time a 0.8 s frame moves the session by 0.8 but gives a scaled frame
        // time of 0.5. In fast forward both are capped: 0.05 * 30 = 1.5 becomes 0.5, while 0.01 *
        // 30 = 0.3 passes whole.
        double sessionStep;
        double scaledStep;
        double runStep;
    };
    for (const StepCase& c : {
             StepCase{"real time", 0, false, 0.02, 0.02, 0.02, 0.02},
             StepCase{"real time, a long frame: the session keeps up", 0, false, 0.8, 0.8, 0.5, 0.8},
             StepCase{"fast forward: the step is capped", 1, false, 0.05, 0.5, 0.5, 0.05},
             StepCase{"fast forward, a short frame", 1, false, 0.01, 0.3, 0.3, 0.01},
             StepCase{"slow motion", 2, false, 0.05, 0.006, 0.006, 0.05},
             StepCase{"paused", 0, true, 0.25, 0.0, 0.0, 0.25},
             StepCase{"paused in fast forward", 1, true, 0.25, 0.0, 0.0, 0.25},
             StepCase{"a frame of no time", 0, false, 0.0, 0.0, 0.0, 0.0},
             StepCase{"a negative frame is no time", 0, false, -1.0, 0.0, 0.0, 0.0},
             StepCase{"a frame that is not a number is no time", 1, false, std::nan(""), 0.0, 0.0, 0.0},
         }) {
        // Put back for each case, as the steps would otherwise add up across the table.
        gClock.sessionTime = 100.0;
        gClock.runTime = 50.0;
        gSession.paused = c.paused ? 1 : 0;
        clock_.SetTimeScale(c.scale);
        clock_.AdvanceClock(c.frame);
        EXPECT_NEAR(gClock.sessionTime, 100.0 + c.sessionStep, 1e-9) << c.what;
        EXPECT_NEAR(gClock.scaledFrameTime, c.scaledStep, 1e-9) << c.what;
        EXPECT_NEAR(gClock.runTime, 50.0 + c.runStep, 1e-9) << c.what;
        // The frame time is the unscaled step and is not reset between cases, so the frames of no
        // time also prove that the 0.25 of the case before is overwritten with zero.
        EXPECT_NEAR(gClock.frameTime, c.runStep, 1e-9) << c.what;
    }
    // Indices outside the three scales change nothing.
    clock_.SetTimeScale(1);
    clock_.SetTimeScale(3);
    clock_.SetTimeScale(-1);
    // Index 1 set 30.0, and neither 3 nor -1 may replace it or fall back to real time.
    EXPECT_EQ(gClock.timeScale, 30.0);
}

TEST_F(VidManClockTest, TheScaleKeysSwitchThroughRealTimeAndHaveNoEffectOnlineOrInAReplay) {
    struct KeyCase {
        const char* what;
        double before;
        std::vector<int> keys;
        bool online;
        bool replay;
        double after;
    };
    for (const KeyCase& c : {
             KeyCase{"Ctrl+G at real time", 1.0, {VidMan::kKeyG}, false, false, 0.12},
             KeyCase{"Ctrl+G in fast forward", 30.0, {VidMan::kKeyG}, false, false, 1.0},
             KeyCase{"Ctrl+T at real time", 1.0, {VidMan::kKeyT}, false, false, 30.0},
             KeyCase{"Ctrl+T in slow motion", 0.12, {VidMan::kKeyT}, false, false, 1.0},
             KeyCase{"both at real time", 1.0, {VidMan::kKeyG, VidMan::kKeyT}, false, false, 1.0},
             KeyCase{"no key", 0.12, {}, false, false, 0.12},
             KeyCase{"online", 1.0, {VidMan::kKeyT}, true, false, 1.0},
             KeyCase{"online in slow motion, no key", 0.12, {}, true, false, 1.0},
             KeyCase{"in a replay", 1.0, {VidMan::kKeyG}, false, true, 1.0},
         }) {
        // The triggered bits of the previous case would otherwise still count in this one.
        ReleaseKeys();
        gClock.timeScale = c.before;
        for (const int key : c.keys) {
            // With both keys down the order they are handled in does not matter: 1.0 to 0.12 and
            // back, or 1.0 to 30.0 and back, ends at 1.0.
            ControlWith(key);
        }
        gSession.netMode = c.online ? kNetClient : kNetOffline;
        gReplayStatus.state = c.replay ? &Playback : nullptr;
        clock_.Frame();
        // Online, the scale is forced to real time even without a key: the case that starts at
        // 0.12 must end at 1.0.
        EXPECT_EQ(gClock.timeScale, c.after) << c.what;
    }
}

TEST_F(VidManClockTest, PauseTogglesWithTheSoundAndPostsPausedEveryFrame) {
    struct PauseCase {
        const char* what;
        int session;
        bool overlay;
        bool online;
        bool replay;
        bool pauses;
    };
    // Static so that the lambdas below can count without capturing, which lets them convert to
    // plain function pointers.
    static int paused;
    static int resumed;
    VidMan::links.pauseSounds = [] { ++paused; };
    VidMan::links.resumeSounds = [] { ++resumed; };
    for (const PauseCase& c : {
             PauseCase{"practice", kSessionPractice1, false, false, false, true},
             PauseCase{"practice with the menus over it", kSessionPractice1, true, false, false, true},
             PauseCase{"race", kSessionRace, false, false, false, true},
             PauseCase{"race with the menus over it", kSessionRace, true, false, false, false},
             PauseCase{"online", kSessionPractice1, false, true, false, false},
             PauseCase{"replay", kSessionPractice1, false, false, true, false},
         }) {
        paused = resumed = 0;
        gSession.paused = 0;
        gMessageCenter.Clear();
        gSession.sessionType = c.session;
        gSession.overlayShown = c.overlay;
        gSession.netMode = c.online ? kNetHost : kNetOffline;
        gReplayStatus.state = c.replay ? &Playback : nullptr;
        // Stays active until the test clears it, so each Frame call made meanwhile sees a press.
        gHWInput.controls[kControlPause].active = 1;
        clock_.Frame();
        EXPECT_EQ(gSession.IsPaused(), c.pauses) << c.what;
        EXPECT_EQ(paused, c.pauses ? 1 : 0) << c.what;
        EXPECT_EQ(gMessageCenter.Count(), c.pauses ? 1 : 0) << c.what;
        // The refused cases end here, since there is nothing to resume.
        if (!c.pauses) {
            continue;
        }
        EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "PAUSED");
        // Held paused: frame and run time go on, the session stands, "PAUSED" stays one line.
        gHWInput.controls[kControlPause].active = 0;
        const double session = gClock.sessionTime;
        const double run = gClock.runTime;
        // AdvanceClock gives the held pause 0.1 s to pass, which must reach the run time alone.
        clock_.AdvanceClock(0.1);
        clock_.Frame();
        EXPECT_EQ(gClock.sessionTime, session) << c.what;
        EXPECT_GT(gClock.runTime, run) << c.what;
        EXPECT_EQ(gMessageCenter.Count(), 1) << c.what;
        // Pressed again: resumed, with the sound, and the notice taken away.
        gHWInput.controls[kControlPause].active = 1;
        clock_.Frame();
        EXPECT_FALSE(gSession.IsPaused()) << c.what;
        EXPECT_EQ(resumed, 1) << c.what;
        EXPECT_EQ(gMessageCenter.Count(), 0) << c.what;
    }
}

TEST_F(VidManClockTest, TimeRelativeAddsTheTimeSinceTheSessionTimeWasLastBroughtUpToDate) {
    clock_.SetClock(10.0f);
    EXPECT_DOUBLE_EQ(clock_.TimeRelative(), 10.0);
    // Halfway through the next frame at real time.
    counter_.Advance(0.02);
    // The step takes the session to 10.02 and notes the counter's present value, so TimeRelative
    // adds nothing yet. The next 0.01 s moves the counter alone, and the reading becomes 10.03
    // with no step made.
    clock_.AdvanceClock(0.02);
    EXPECT_NEAR(clock_.TimeRelative(), 10.02, 1e-9);
    counter_.Advance(0.01);
    EXPECT_NEAR(clock_.TimeRelative(), 10.03, 1e-9);

    // The menus' clock step brings the session time up to date as well: nothing is counted twice.
    clock_.UpdateClock();
    // The session time is moved by hand while the counter stands still. Had UpdateClock not noted
    // the counter, the 0.01 s counted since the last step would be added on top of the session
    // time.
    gClock.sessionTime += 0.01;
    clock_.UpdateClock();
    EXPECT_NEAR(clock_.TimeRelative(), gClock.sessionTime, 1e-9);

    // Read from another thread while the main thread steps the clock, it never goes back in time.
    std::atomic<bool> stop{false};
    std::atomic<bool> backwards{false};
    std::thread reader([&] {
        double last = clock_.TimeRelative();
        while (!stop.load()) {
            const double now = clock_.TimeRelative();
            // The allowance covers rounding, since the same instant may be summed from different
            // parts before and after a step.
            if (now < last - 1e-9) {
                backwards = true;
            }
            last = now;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        counter_.Advance(0.001);
        // The step moves a millisecond from the counted part into the session time, so the sum
        // must stay the same. A reader that saw the new counter mark with the old session time
        // would fall back by 0.001 s, far beyond the allowance.
        clock_.AdvanceClock(0.001);
    }
    // Must come before the join, as the reader loops until it sees this.
    stop = true;
    reader.join();
    EXPECT_FALSE(backwards.load());
}

TEST_F(VidManClockTest, RestartStartsTheSessionClockAfreshAndARaceUnderTheMenusPaused) {
    struct RestartCase {
        int session;
        bool overlay;
        bool paused;
    };
    for (const RestartCase& c :
         {RestartCase{kSessionPractice1, true, false}, RestartCase{kSessionRace, false, false},
          RestartCase{kSessionRace, true, true}}) {
        // Starts paused so that the cases expecting a running session show that Restart lifts the
        // pause.
        gSession.paused = 1;
        gSession.sessionType = c.session;
        gSession.overlayShown = c.overlay;
        gClock.timeScale = 30.0;
        gClock.frameCount = 12;
        gClock.sessionTime = 77.0;
        clock_.Restart();
        EXPECT_EQ(gSession.IsPaused(), c.paused) << c.session << "/" << c.overlay;
        EXPECT_EQ(gClock.sessionTime, 0.0);
        EXPECT_EQ(gClock.runTime, 0.0);
        EXPECT_EQ(gClock.frameCount, 0);
        EXPECT_EQ(gClock.timeScale, 1.0);
    }
    // The last case left a race paused under the menus; both are cleared before counting ordinary
    // frames. The count itself starts from the zero that Restart left.
    gSession.paused = 0;
    gSession.overlayShown = false;
    for (int i = 0; i < 3; ++i) {
        clock_.Frame();
    }
    EXPECT_EQ(gClock.frameCount, 3);
    clock_.UpdateClock();
    EXPECT_EQ(gClock.frameCount, 3) << "the menus' clock step is no frame of the session";
}

} // namespace
