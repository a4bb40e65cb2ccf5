/*
 * Runs an AutoLaunch object frame by frame through Update() with a faked clock and mouse, and
 * checks when it starts a demo, which shared settings a launch changes and what Return() puts
 * back. The launcher reads and writes globals that outlive a test, so the fixture sets them up
 * before each test and restores or resets them after it. Idle time grows by the frame time until
 * it reaches the launch time; ResetIdle() then makes the launcher ready for another launch.
 * Replays go through a hook in gAutoLaunchLinks, which the last test replaces.
 */
#include "gui/auto_launch.h"

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/reset_menus.h"
#include "gui/options.h"
#include "presentation/camera.h"
#include "session/game.h"
#include "vehicle/dynman.h"

namespace {

// The attract mode in the menu loop (game state 2) without a gizmo manager, so every frame counts as the
// main menu's; the settings it changes are put back afterwards.
class AutoLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMenus();
        gGame.state = kStateSetup;
        savedMode_ = gPlayerFile.settingsType.value;
        savedLength_ = gPlayerFile.raceLength[0].value;
        savedSession_ = gPlayerFile.raceSession.value;
        // A mode other than QuickRace, so that both the launch's change and its undoing by
        // Return() can be seen.
        gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::TestDay));
        gDynMan.aiDrivesPlayer = 0;
        gHWInput.mouse.x = 100;
        gHWInput.mouse.y = 100;
        gHWInput.mouse.leftButton = 0;
        gClock.frameTime = 0.1;
        launch_.SetMode(AutoLaunch::kQuickRace);
        launch_.SetLaunchTime(1.0f);
        launch_.ResetIdle();
    }
    void TearDown() override {
        gPlayerFile.settingsType.Set(savedMode_);
        gPlayerFile.raceLength[0].Set(savedLength_);
        gPlayerFile.raceSession.Set(savedSession_);
        // A test stopped by a failed ASSERT never reaches Return(), so what a launch sets is
        // cleared here as well.
        gDynMan.aiDrivesPlayer = 0;
        gCamMan.autoCycle = false;
        gClock.frameTime = 0.0;
        gGame.state = kStateEnter;
        ResetMenus();
    }

    // gtest builds a new fixture object for each test, so idle time and the replay list do not
    // carry over.
    AutoLaunch launch_;
    int32_t savedMode_ = 0;
    float savedLength_ = 0.0f;
    int32_t savedSession_ = 0;
};

TEST_F(AutoLaunchTest, ModeNamesAreMatchedWithoutCaseAndAnUnknownOneIsOff) {
    struct Case {
        const char* name;
        int mode;
    };
    // "Race" is only the tail of "QuickRace" and gives 0: the whole name has to match.
    const Case cases[] = {{"Off", 0},         {"QuickRace", 1},   {"REPLAY", 2}, {"rEpLaY", 2},
                          {"MultiServer", 3}, {"multiclient", 4}, {"Race", 0},   {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(launch_.ModeFromName(c.name), c.mode) << c.name;
    }
    EXPECT_EQ(launch_.ModeFromName(nullptr), 0);
    EXPECT_STREQ(launch_.ModeName(2), "Replay");
    EXPECT_STREQ(launch_.ModeName(9), "Off");
}

TEST_F(AutoLaunchTest, TheMouseResetsTheIdleTimeTypingDoesNotAndAFrameAddsAtMostHalfASecond) {
    // Far above the 0.7 s this test reaches, so no launch interferes.
    launch_.SetLaunchTime(100.0f);
    launch_.Update(); // the first frame takes the mouse's state
    launch_.ResetIdle();
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.1f);
    gHWInput.keyboard.AddEvent(Keyboard::kScanEscape);
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.2f) << "a key is no activity";
    // The keyboard is global; a fresh one drops the key event before later tests can see it.
    gHWInput.keyboard = Keyboard();
    // Only 0.5 of the 3 seconds count: 0.2 + 0.5 = 0.7. The negative frame time after it adds
    // nothing and takes nothing away.
    gClock.frameTime = 3.0;
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.7f);
    gClock.frameTime = -1.0;
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.7f);
    gClock.frameTime = 0.1;
    gHWInput.mouse.x = 101;
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.0f) << "moved";
    // Idle time starts to grow again with the mouse at rest, so the zero checked next comes from
    // the button alone.
    launch_.Update();
    gHWInput.mouse.leftButton = 1;
    launch_.Update();
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.0f) << "clicked";
}

TEST_F(AutoLaunchTest, AQuickRaceLaunchesAfterTheIdleTimeAndReturnPutsTheGameModeBack) {
    // The player's own race length and session, which the profile saved after the demo must keep.
    gPlayerFile.raceLength[0].Set(0.5f);
    // Read back from the field, so the comparison after Return() holds whatever Set() made of 0.5.
    const float playersLength = gPlayerFile.raceLength[0].value;
    gPlayerFile.raceSession.Set(kSessionPractice1);
    // The first frame goes to taking the mouse's state, so ten frames of 0.1 s give about 0.9 s,
    // short of the 1 s launch time. The eleventh reaches about 1.0 and the twelfth passes it,
    // which keeps float rounding from deciding the result.
    for (int frame = 0; frame < 10; ++frame) {
        launch_.Update();
        ASSERT_FALSE(launch_.IsLaunched()) << frame;
    }
    launch_.Update();
    launch_.Update();
    ASSERT_TRUE(launch_.IsLaunched());
    EXPECT_TRUE(launch_.IsLocalLaunch());
    EXPECT_EQ(gDynMan.aiDrivesPlayer, 1) << "the computer drives the player's car";
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::QuickRace));
    EXPECT_TRUE(gOptions.exitMenusRequest) << "the menu loop ends with a session";
    EXPECT_TRUE(gCamMan.autoCycle) << "the TV cameras cut by themselves";
    EXPECT_FLOAT_EQ(gPlayerFile.raceLength[0].value,
                    gPlayerFile.raceLength[0].ClampToRange(AutoLaunch::kRaceLength));

    // The demo's race session is stored in the profile as any session is.
    gPlayerFile.raceSession.Set(kSessionRace);

    gGame.state = kStatePost;
    launch_.Return();
    EXPECT_EQ(gDynMan.aiDrivesPlayer, 0);
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::TestDay));
    EXPECT_FLOAT_EQ(gPlayerFile.raceLength[0].value, playersLength);
    EXPECT_EQ(gPlayerFile.raceSession.value, kSessionPractice1);
    EXPECT_FALSE(gCamMan.autoCycle);
    launch_.ResetIdle();
    EXPECT_FALSE(launch_.IsLaunched());
}

TEST_F(AutoLaunchTest, OffNeverLaunches) {
    launch_.SetMode(AutoLaunch::kOff);
    // Thirty frames of 0.1 s are three times the launch time, yet in this mode the idle time does
    // not even count.
    for (int frame = 0; frame < 30; ++frame) {
        launch_.Update();
    }
    EXPECT_FALSE(launch_.IsLaunched());
    EXPECT_FLOAT_EQ(launch_.IdleTime(), 0.0f);
}

// The Replay mode plays one replay a launch, the list cycling; without a replay that plays it launches
// nothing.
TEST_F(AutoLaunchTest, TheReplayModeCyclesItsReplays) {
    launch_.SetMode(AutoLaunch::kReplay);
    // With a launch time of zero, one Update() after ResetIdle() is enough to launch.
    launch_.SetLaunchTime(0.0f);
    launch_.AddVcrFile("one.Vcr");
    launch_.AddVcrFile("two.Vcr");
    // Static because the hook's lambda captures nothing and can reach only static storage; cleared
    // so that a repeated run starts empty.
    static std::vector<std::string> played;
    played.clear();
    const AutoLaunchLinks saved = gAutoLaunchLinks;
    gAutoLaunchLinks.playReplay = [](const char* file) {
        played.emplace_back(file);
        return true;
    };
    // Three launches over two files show the list wrapping back to its first entry.
    for (int i = 0; i < 3; ++i) {
        launch_.ResetIdle();
        launch_.Update();
        EXPECT_TRUE(launch_.IsLaunched());
    }
    EXPECT_EQ(played, (std::vector<std::string>{"one.Vcr", "two.Vcr", "one.Vcr"}));
    gAutoLaunchLinks.playReplay = [](const char*) { return false; };
    launch_.ResetIdle();
    launch_.Update();
    EXPECT_FALSE(launch_.IsLaunched());
    // No ASSERT stands between the swap and this line, so the hooks are put back even when a check
    // fails.
    gAutoLaunchLinks = saved;
}

} // namespace
