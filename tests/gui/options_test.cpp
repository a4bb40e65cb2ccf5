/*
 * Runs the global gOptions through simulated frames and checks the code that Setup and NextState
 * return, together with what they change in shared globals such as gSession, gGame, gDynMan and
 * gPlayerFile. A test usually arranges those globals, raises a request or feeds a key, and then
 * calls NextState once per frame, because several requests take effect a frame after they are
 * made. The globals outlive a test, so the fixture resets the common ones on both sides of it.
 * Tests that change the profile, the attract mode, the camera or the steward's links put those
 * back themselves. The later tests cover the broadcast captions, the attract-mode race and mouse
 * clicks carried over into the menus.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/app_gizmo_man.h"
#include "gui/auto_launch.h"
#include "gui/gizmo_layer.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace {

// SetUp and TearDown both reset the shared globals, so a test depends neither on the one before it
// nor on the order they run in. A global missing from both functions, such as gPlayerFile or
// gAutoLaunch, has to be restored by the test that changes it.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMenus();
        gGame = Game();
        // NextState hands this state back when nothing has been requested, so kStateRunning is
        // what the tests below read as "the session goes on".
        gGame.state = kStateRunning;
        gSession.netMode = NetComm::kModeOffline;
        gDynMan.ResetAllSlots();
        gDynMan.aiDrivesPlayer = 0;
        gDynMan.keepVehicles = 0;
        // The list is built from the slots, so it is rebuilt after they are emptied. For the same
        // reason, tests that put cars into slots call it again afterwards.
        gDynMan.BuildVehicleList();
        // With no time passing per frame, a countdown stands still unless the test sets a frame
        // time of its own.
        gClock.frameTime = 0.0;
        gClock.timeScale = 1.0;
        gHWInput.keyboard = Keyboard();
        // Race control as no session has left it: a session left for another is not ended again.
        ResetRaceControl();
        // A restart writes the session's results: into a folder of the test's own.
        savedLogFolder_ = gConfig.LogFolder();
        gConfig.SetFolder(ConfigFolder::Log, (logs_.Path() + "/").c_str());
    }
    void TearDown() override {
        // The folder goes back here, while logs_ still exists, as members are destroyed after
        // TearDown. The config is then not left naming the test's temporary folder.
        gConfig.SetFolder(ConfigFolder::Log, savedLogFolder_.c_str());
        ResetMenus();
        gGame = Game();
        gDynMan.ResetAllSlots();
        gDynMan.BuildVehicleList();
        gDynMan.aiDrivesPlayer = 0;
        gDynMan.keepVehicles = 0;
        gHWInput.keyboard = Keyboard();
        gClock.timeScale = 1.0;
        ResetRaceControl();
    }

    // The key events the last input step left.
    static void Keys(const std::vector<uint16_t>& codes) {
        // Starting from an empty keyboard drops the events of the frame before, so Keys({}) stands
        // for a frame in which no key was pressed.
        gHWInput.keyboard = Keyboard();
        for (uint16_t code : codes) {
            gHWInput.keyboard.AddEvent(code);
        }
    }

    // googletest builds a new fixture object for each test, so results written by one test are not
    // found by the next.
    TempDir logs_;
    std::string savedLogFolder_;
};

// The switches are found in the middle of a word, as in "noskipoptionsplease", and the capitals of
// "SkipOptions AltOsc" match neither. Each row parses into a new Options, so a flag set by one row
// cannot carry over into the next.
TEST_F(OptionsTest, ParseCommandLineFindsBothSwitchesAsCaseSensitiveSubstrings) {
    struct Case {
        const char* line;
        bool skip;
        bool alternate;
    };
    const std::vector<Case> cases = {
        {"", false, false},
        {"skipoptions", true, false},
        {"trace=2 skipoptions config=x.ini", true, false},
        {"altosc", false, true},
        {"noskipoptionsplease altosc", true, true},
        {"SkipOptions AltOsc", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Options options;
        options.ParseCommandLine(c.line);
        EXPECT_EQ(options.skipOptions, c.skip);
        EXPECT_EQ(options.alternateScripts, c.alternate);
    }
    Options options;
    // A null line is accepted and leaves the switch off, just as an empty one does.
    options.ParseCommandLine(nullptr);
    EXPECT_FALSE(options.skipOptions);
}

// Setup returns 0 when there is a session to run and 1 when the program is to end. The third call
// shows that the answer stays 1 after the first refusal.
TEST_F(OptionsTest, SkipOptionsSetupStartsOneSessionThenQuits) {
    gOptions.ParseCommandLine("skipoptions");
    EXPECT_EQ(gOptions.Setup(), 0);
    EXPECT_EQ(gOptions.Setup(), 1);
    EXPECT_EQ(gOptions.Setup(), 1);
}

// Run without the menus after a network game (the profile's game mode left at multiplayer), the session,
// which hosts or joins nothing, is a quick race: the multiplayer mode would give it no car at all. With a
// network role the mode stays.
TEST_F(OptionsTest, SkipOptionsOfflineAfterANetworkGameRacesAQuickRace) {
    const int32_t saved = gPlayerFile.settingsType.value;
    const auto multiplayer = static_cast<int32_t>(GameMode::Multiplayer);
    for (const int32_t mode : {NetComm::kModeOffline, NetComm::kModeHost}) {
        SCOPED_TRACE(mode);
        // The Setup of each round has to count as the first one, since with skipoptions a second
        // Setup returns 1 and runs no session.
        ResetMenus();
        gSession.netMode = mode;
        gPlayerFile.SetSettingsType(multiplayer);
        gOptions.ParseCommandLine("skipoptions");
        EXPECT_EQ(gOptions.Setup(), 0);
        EXPECT_EQ(gPlayerFile.settingsType.value,
                  mode == NetComm::kModeOffline ? static_cast<int32_t>(GameMode::QuickRace) : multiplayer);
    }
    // The loop ends with the host role still set, and the profile's game mode is not among the
    // things the fixture resets, so both are put back here.
    gSession.netMode = NetComm::kModeOffline;
    gPlayerFile.SetSettingsType(saved);
}

// With skipoptions a second Setup would return 1. A pending session advance makes it return 0
// instead and sets keepVehicles, so the next session starts with the cars kept.
TEST_F(OptionsTest, SessionAdvancePassesSetupStraightThroughAndKeepsTheVehicles) {
    gOptions.ParseCommandLine("skipoptions");
    EXPECT_EQ(gOptions.Setup(), 0);
    gOptions.RequestSessionAdvance();
    EXPECT_EQ(gOptions.Setup(), 0);
    EXPECT_EQ(gDynMan.keepVehicles, 1);
    // NextState ends every frame until Restart clears the request.
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    gOptions.Restart();
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    // Restart has cleared the request, so the rule of one session per run holds again and Setup
    // asks to quit.
    EXPECT_EQ(gOptions.Setup(), 1);
}

// Two frames are run for either value of the switch, to show that a frame without requests leaves
// nothing behind that would end the session on the next one.
TEST_F(OptionsTest, NextStateKeepsRacingWithoutRequests) {
    for (bool skip : {false, true}) {
        ResetMenus();
        gOptions.skipOptions = skip;
        EXPECT_EQ(gOptions.NextState(), kStateRunning);
        EXPECT_EQ(gOptions.NextState(), kStateRunning);
    }
}

// Both requests are pending at once. The restart is answered first and the leave is kept for the
// frame after it; the third frame shows that each was used up by its answer.
TEST_F(OptionsTest, RestartRequestGivesFourAndWinsOverLeave) {
    gOptions.RequestLeave();
    gOptions.RequestRestart();
    EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
}

// The places and grid positions all differ, so a mixed-up copy would show: the player goes from
// place 5 to 2, the other car from 1 to 4. The player's car returns from the AI to local control
// because aiDrivesPlayer is 0, while the other car stays with the AI.
TEST_F(OptionsTest, RestartInARaceRestoresGridPlacesAndGivesThePlayerBackTheCar) {
    gGame.sessionType = kSessionRace;
    VehicleSlot& player = gDynMan.slots[0];
    VehicleSlot& other = gDynMan.slots[1];
    player.vehicle.control = kControlAI;
    other.vehicle.control = kControlAI;
    player.scoring.place = 5;
    player.scoring.gridPosition = 2;
    other.scoring.place = 1;
    other.scoring.gridPosition = 4;
    gDynMan.BuildVehicleList();
    gDynMan.SetPlayerVehicle(0);

    gOptions.RequestRestart();
    EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
    EXPECT_EQ(player.scoring.place, 2);
    EXPECT_EQ(other.scoring.place, 4);
    EXPECT_EQ(player.vehicle.control, kControlLocal);
    EXPECT_EQ(other.vehicle.control, kControlAI);
}

// A race restarted from the menus has ended as one left for the main menu does: its results file holds the
// places the cars finished in, written before they go back to their grid places.
TEST_F(OptionsTest, RestartingARaceWritesItsResultsBeforeTheGridPlacesReturn) {
    gGame.sessionType = kSessionRace;
    const char* names[2] = {"Ann Able", "Ben Baker"};
    for (int i = 0; i < 2; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        car.vehicle.control = kControlAI;
        std::snprintf(car.driverName, sizeof car.driverName, "%s", names[i]);
        car.scoring.gridPosition = i + 1;
        car.scoring.laps = 5;
        car.scoring.status = VehicleScoring::kStatusFinished;
    }
    // The second on the grid won.
    gDynMan.slots[0].scoring.place = 2;
    // The times agree with the places: 402 seconds for the car placed second, 400 for the winner.
    gDynMan.slots[0].scoring.finishTime = 402.0f;
    gDynMan.slots[1].scoring.place = 1;
    gDynMan.slots[1].scoring.finishTime = 400.0f;
    gDynMan.BuildVehicleList();

    gOptions.RequestRestart();
    EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
    const std::string results = ReadAll(logs_.File("Results/raceresults.txt"));
    const size_t winner = results.find("Driver=Ben Baker\n");
    const size_t second = results.find("Driver=Ann Able\n");
    // The two offsets serve as starting points for the searches below, so the test stops here if
    // either driver is missing.
    ASSERT_NE(winner, std::string::npos) << results;
    ASSERT_NE(second, std::string::npos) << results;
    EXPECT_LT(winner, second) << results;
    EXPECT_NE(results.find("RacePlace=1\n", winner), std::string::npos) << results;
    // The first RacePlace=1 after the winner's name must come before the second driver's entry
    // starts. Otherwise the match could belong to the other driver.
    EXPECT_LT(results.find("RacePlace=1\n", winner), second) << results;
    EXPECT_NE(results.find("RacePlace=2\n", second), std::string::npos) << results;
    // The grid order is the reverse of the finishing order. A file written after this change would
    // have given Ann Able place 1, so the checks above also prove the order of the two steps.
    EXPECT_EQ(gDynMan.slots[0].scoring.place, 1);
    EXPECT_EQ(gDynMan.slots[1].scoring.place, 2);
}

// A network session's machine follows its host into the next session as its session goes on (the session
// changes, then the restart): the session it ran ends before the session type and the places change, so a
// qualifying followed by the race writes no results file, and a race followed by the next weekend writes its
// own, with the places the host gave its cars and their laps, which the restart does not write over.
TEST_F(OptionsTest, AFollowedSessionChangeWritesTheRacesResultsAndNoneForTheQualifying) {
    // The links are static and shared by the whole process, so they are saved, reset for this test
    // and put back at its end.
    const StewardLinks savedLinks = Steward::links;
    Steward::links = {};
    struct Case {
        int ran;
        int next;
        bool written;
    };
    for (const Case& c :
         {Case{kSessionQualify, kSessionRace, false}, Case{kSessionRace, kSessionQualify, true}}) {
        SCOPED_TRACE(c.ran);
        ResetRaceControl();
        // A file left by an earlier round would be read as this round's own, so it is removed
        // first. The qualifying round then expects ReadAll to give an empty string.
        std::remove(logs_.File("Results/raceresults.txt").c_str());
        gSession.netMode = NetComm::kModeClient;
        gSession.authority = 2;
        gGame.sessionType = c.ran;
        const char* names[2] = {"Ann Able", "Ben Baker"};
        for (int i = 0; i < 2; ++i) {
            VehicleSlot& car = gDynMan.slots[i];
            car.vehicle.control = i == 0 ? kControlAI : kControlRemote;
            std::snprintf(car.driverName, sizeof car.driverName, "%s", names[i]);
            car.scoring.gridPosition = i + 1;
            // The race round has finished cars with three laps each. The qualifying round has cars
            // still running with none, so there is no race result to write.
            car.scoring.laps = c.ran == kSessionRace ? 3 : 0;
            car.scoring.status =
                c.ran == kSessionRace ? VehicleScoring::kStatusFinished : VehicleScoring::kStatusRunning;
        }
        // The host's places: the second on the grid ahead.
        gDynMan.slots[0].scoring.place = 2;
        gDynMan.slots[0].scoring.finishTime = 190.0f;
        gDynMan.slots[1].scoring.place = 1;
        gDynMan.slots[1].scoring.finishTime = 185.5f;
        gDynMan.BuildVehicleList();

        // The session type changes before the restart is requested, as on a machine that follows
        // its host. By the time NextState handles the restart, gGame no longer tells which session
        // was run, so the results cannot be decided from it there.
        gSteward.SetSession(c.next);
        gOptions.RequestRestart();
        EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
        const std::string results = ReadAll(logs_.File("Results/raceresults.txt"));
        if (!c.written) {
            EXPECT_EQ(results, "");
            continue;
        }
        const size_t winner = results.find("Driver=Ben Baker\n");
        const size_t second = results.find("Driver=Ann Able\n");
        ASSERT_NE(winner, std::string::npos) << results;
        ASSERT_LT(winner, second) << results;
        EXPECT_NE(results.find("RacePlace=1\nRaceLaps=3\n", winner), std::string::npos) << results;
        // The finish time is written as hours, minutes and seconds with three decimals: 185.5
        // seconds is 3 minutes and 5.5 seconds, hence 0:03:05.500. The other car's 190 seconds
        // give 0:03:10.000.
        EXPECT_NE(results.find("RaceTime=0:03:05.500\n", winner), std::string::npos) << results;
        EXPECT_NE(results.find("RacePlace=2\nRaceLaps=3\n", second), std::string::npos) << results;
        EXPECT_NE(results.find("RaceTime=0:03:10.000\n", second), std::string::npos) << results;
    }
    Steward::links = savedLinks;
}

// This is the counterpart of the race restart above. In qualifying the place stays 5 instead of
// falling back to grid position 2, and with aiDrivesPlayer set the restart leaves the player's car
// to the AI.
TEST_F(OptionsTest, RestartOutsideARaceKeepsPlacesAndAnAIDrivenPlayerWithoutLocalDriver) {
    gGame.sessionType = kSessionQualify;
    VehicleSlot& player = gDynMan.slots[0];
    player.vehicle.control = kControlAI;
    player.scoring.place = 5;
    player.scoring.gridPosition = 2;
    gDynMan.BuildVehicleList();
    gDynMan.SetPlayerVehicle(0);
    gDynMan.aiDrivesPlayer = 1;

    gOptions.RequestRestart();
    EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
    EXPECT_EQ(player.scoring.place, 5);
    EXPECT_EQ(player.vehicle.control, kControlAI);
}

// The request counts down by one per frame. Without skipoptions a request that has reached 1 shows
// the overlay on the next frame; with it, that same frame returns kNextEnd and the overlay stays
// hidden.
TEST_F(OptionsTest, SkipOptionsEndsTheSessionWhereTheRaceMenuWouldOpen) {
    gOptions.ParseCommandLine("skipoptions");
    gSession.raceMenuRequest = 2;
    // Request 2 becomes 1 on this frame and ends the session on the next.
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_EQ(gSession.raceMenuRequest, 1);
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_FALSE(gSession.overlayShown);
}

// The first frame takes 0.5 from 0.75 and leaves 0.25, so the session goes on. The second would
// take it below zero, which ends the session: NextState returns kNextEnd, the game state becomes
// kStatePost and the countdown is switched off.
TEST_F(OptionsTest, CountdownEndingInSkipOptionsModeSetsGameStateSix) {
    gOptions.ParseCommandLine("skipoptions");
    gOptions.countdownActive = true;
    gOptions.countdown = 0.75f;
    gClock.frameTime = 0.5;
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_FLOAT_EQ(gOptions.countdown, 0.25f);
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gGame.state, kStatePost);
    EXPECT_FALSE(gOptions.countdownActive);
}

// A frame of 0.1 seconds at a time scale of 30 takes 3 seconds off the countdown. The 2 seconds
// left mean that it starts from 5. The comparison allows a small error because 0.1 has no exact
// binary form.
TEST_F(OptionsTest, CountdownUsesTheScaledFrameTime) {
    gOptions.ParseCommandLine("skipoptions");
    gOptions.countdownActive = true;
    gOptions.countdown = Options::kCountdownStart;
    gClock.frameTime = 0.1;
    gClock.timeScale = 30.0;
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_NEAR(gOptions.countdown, 2.0f, 1e-5f);
}

// Escape sets the race menu request to 1, and the session ends when the next frame finds it. The
// key is released in between, so the second frame acts on the stored request. Unlike the end of a
// countdown, this leaves gGame.state at kStateRunning and reports the end through the return
// value.
TEST_F(OptionsTest, EscapeEndsASkipOptionsSessionOnTheNextFrame) {
    gOptions.ParseCommandLine("skipoptions");
    Keys({Keyboard::kScanEscape});
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_EQ(gSession.raceMenuRequest, 1);
    Keys({});
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gGame.state, kStateRunning);
}

// Only the low byte of a code decides. 0x8001 and 0x3001 end in 01 and count as Escape, while
// 0x0102 has its 01 in the high byte and does not. Escape also counts when it comes after another
// key or appears twice.
TEST_F(OptionsTest, EscapeIsScanCodeOneWhateverTheModifiers) {
    struct Case {
        std::vector<uint16_t> codes;
        bool escape;
    };
    const std::vector<Case> cases = {
        {{}, false},      {{0x0002}, false}, {{0x0102}, false},        {{0x0001}, true},
        {{0x8001}, true}, {{0x3001}, true},  {{0x0010, 0x0001}, true}, {{0x0001, 0x0001}, true},
    };
    for (const Case& c : cases) {
        // Each row must start without a pending request, since one left at 1 would end the session
        // on the row's first frame.
        ResetMenus();
        gOptions.ParseCommandLine("skipoptions");
        Keys(c.codes);
        EXPECT_EQ(gOptions.NextState(), kStateRunning);
        EXPECT_EQ(gSession.raceMenuRequest, c.escape ? 1 : 0) << c.codes.size();
    }
}

// A second Escape in the same frame neither adds to the request nor cancels it: it stands at 1.
// Without skipoptions the next frame then shows the overlay and sets the request back to 0.
TEST_F(OptionsTest, EscapeTwiceInOneFrameOpensTheRaceMenuOnce) {
    Keys({Keyboard::kScanEscape, Keyboard::kScanEscape});
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_EQ(gSession.raceMenuRequest, 1);
    Keys({});
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_TRUE(gSession.overlayShown);
    EXPECT_EQ(gSession.raceMenuRequest, 0);
}

// With the overlay already up, NextState makes no request out of the key, so the session is not
// ended by an Escape that the menus are to handle.
TEST_F(OptionsTest, EscapeWhileTheOverlayIsShownIsLeftToTheMenus) {
    gOptions.ParseCommandLine("skipoptions");
    gSession.overlayShown = true;
    Keys({Keyboard::kScanEscape});
    EXPECT_EQ(gOptions.NextState(), kStateRunning);
    EXPECT_EQ(gSession.raceMenuRequest, 0);
}

TEST_F(OptionsTest, NextStatePassesOnAGameStateOthersWrote) {
    gGame.state = kStatePost;
    EXPECT_EQ(gOptions.NextState(), kStatePost);
}

// The fields are first given values other than their cleared ones, so a field that Restart forgets
// would show.
TEST_F(OptionsTest, RestartAndPostClearTheirState) {
    gOptions.frameCounter = 7;
    gSession.raceMenuRequest = 2;
    gOptions.sessionAdvanceRequest = true;
    gOptions.countdownActive = true;
    gOptions.countdown = 3.0f;
    gOptions.leaveRequest = true;
    gOptions.Restart();
    EXPECT_EQ(gOptions.frameCounter, 0);
    EXPECT_EQ(gSession.raceMenuRequest, 0);
    EXPECT_FALSE(gOptions.sessionAdvanceRequest);
    EXPECT_FALSE(gOptions.countdownActive);
    EXPECT_FLOAT_EQ(gOptions.countdown, 0.0f);
    // A leave request is not the session's to clear.
    EXPECT_TRUE(gOptions.leaveRequest);

    gOptions.frameCounter = 4;
    gOptions.Post();
    EXPECT_EQ(gOptions.frameCounter, 0);
}

// Hiding an overlay that is already hidden is no change, so the counter keeps its 9. Showing it is
// a change and sets the counter to 0.
TEST_F(OptionsTest, MenuOverlayChangeResetsTheFrameCounter) {
    gOptions.frameCounter = 9;
    gOptions.SetMenuOverlay(false);
    EXPECT_EQ(gOptions.frameCounter, 9);
    gOptions.SetMenuOverlay(true);
    EXPECT_TRUE(gSession.overlayShown);
    EXPECT_EQ(gOptions.frameCounter, 0);
}

} // namespace

namespace {

// The race's lap and finish events show the gap caption and the classification of the broadcast overlay.
TEST_F(OptionsTest, LapsAndTheLeadersFinishShowTheGapAndClassificationCaptions) {
    // The profile's game mode and overlay setting are not reset by the fixture, so they are saved
    // here and restored at the end of the test.
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const int32_t savedOverlay = gPlayerFile.broadcastOverlay.value;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gPlayerFile.broadcastOverlay.value = 1;
    gSession.sessionType = kSessionRace;
    gBroadcastDisplays.Init();
    VehicleSlot& viewed = gDynMan.slots[0];
    VehicleSlot& leader = gDynMan.slots[1];
    viewed.vehicle.control = kControlAI;
    leader.vehicle.control = kControlAI;
    viewed.scoring.place = 2;
    leader.scoring.place = 1;
    gDynMan.BuildVehicleList();
    // Slot 0 is the car being watched but runs second, so the events of the viewed car and those
    // of the leader can be told apart.
    gDynMan.viewed = &viewed;
    struct Case {
        VehicleSlot* car;
        int32_t laps;
        int32_t shown; // the current caption after the event, -1 none
    };
    // The viewed car brings up caption 13 on laps 1 and 6 but not on lap 2. The leader brings up
    // caption 19 on laps 2 and 7 but not on 1 or 6. Both captions thus return after five laps, the
    // leader's one lap later than the other.
    for (const Case& c :
         {Case{&viewed, 1, 13}, Case{&viewed, 2, -1}, Case{&viewed, 6, 13}, Case{&leader, 2, 19},
          Case{&leader, 7, 19}, Case{&leader, 6, -1}, Case{&leader, 1, -1}}) {
        // Clears the caption of the row before, so that a -1 afterwards means that this lap showed
        // nothing.
        gBroadcastDisplays.Show(-1, false);
        c.car->scoring.laps = c.laps;
        gOptions.OnVehicleLap(*c.car);
        EXPECT_EQ(gBroadcastDisplays.current, c.shown) << "slot " << c.car->index << " lap " << c.laps;
    }
    gBroadcastDisplays.Show(-1, false);
    gOptions.OnVehicleFinish(viewed);
    EXPECT_EQ(gBroadcastDisplays.current, -1) << "second place finishing shows nothing";
    gOptions.OnVehicleFinish(leader);
    EXPECT_EQ(gBroadcastDisplays.current, 19);
    gBroadcastDisplays.Post();
    gPlayerFile.settingsType.value = savedMode;
    gPlayerFile.broadcastOverlay.value = savedOverlay;
}

} // namespace

namespace {

// Where a player's race would count down to its end, an attract-mode race ends at once and the menus come
// back with the player's game mode.
TEST_F(OptionsTest, TheEndOfAnAttractModeRaceReturnsToTheMenusAtOnce) {
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const float savedLength = gPlayerFile.raceLength[0].value;
    // TestDay differs from the game mode an attract race puts into the profile, so the check below
    // can tell that the player's own mode came back.
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::TestDay));
    gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
    // With a launch time of 0 and the idle time reset, the first Update in the setup state starts
    // the race, and the test need not wait.
    gAutoLaunch.SetLaunchTime(0.0f);
    gAutoLaunch.ResetIdle();
    gGame.state = kStateSetup;
    gAutoLaunch.Update();
    ASSERT_TRUE(gAutoLaunch.IsLaunched());
    gGame.state = kStateRunning;
    // For an attract race this starts no countdown. It moves the game to kStatePost in the same
    // call, restores the profile's game mode and takes the AI off the player's car.
    gOptions.StartEndCountdown();
    EXPECT_EQ(gGame.state, kStatePost);
    EXPECT_FALSE(gOptions.countdownActive);
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::TestDay));
    EXPECT_EQ(gDynMan.aiDrivesPlayer, 0);

    // The fixture does not touch the attract mode or the camera, so a launch time of 0 left here
    // would reach later tests.
    gAutoLaunch.SetMode(AutoLaunch::kOff);
    gAutoLaunch.SetLaunchTime(AutoLaunch::kDefaultLaunchTime);
    gAutoLaunch.ResetIdle();
    gCamMan.autoCycle = false;
    gPlayerFile.settingsType.Set(savedMode);
    gPlayerFile.raceLength[0].Set(savedLength);
}

// The program can end during an attract race (a quit, a termination signal, the display lost): the profile
// it saves on the way out has the player's own game mode and race length, not the attract race's.
TEST_F(OptionsTest, TheProfileSavedAtTheEndOfTheProgramDuringAnAttractRaceIsThePlayers) {
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const float savedLength = gPlayerFile.raceLength[0].value;
    const std::string savedPath = gPlayerFile.GetProfilePath();
    const std::string profile = logs_.Path() + "/Player.PLR";
    // The profile is redirected into the temporary folder before anything is saved, so the test
    // neither reads nor overwrites the one that was in use.
    gPlayerFile.SetProfilePath(profile.c_str());
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::TestDay));
    gPlayerFile.raceLength[0].Set(1.0f);
    gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
    gAutoLaunch.SetLaunchTime(0.0f);
    gAutoLaunch.ResetIdle();
    gGame.state = kStateSetup;
    gAutoLaunch.Update();
    ASSERT_TRUE(gAutoLaunch.IsLaunched());
    // Confirms that the launch really replaced the game mode. Without this, the saved file could
    // hold TestDay simply because nothing had changed it.
    ASSERT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::QuickRace));
    gGame.state = kStateRunning;

    FrontEndExit();
    const std::string saved = ReadAll(profile);
    EXPECT_NE(saved.find("Settings Type=\"" + std::to_string(static_cast<int>(GameMode::TestDay)) + "\""),
              std::string::npos)
        << saved;
    // The pattern stops after the first digit, without a closing quote, so it does not depend on
    // how many decimals the file holds.
    EXPECT_NE(saved.find("CURNT Race Length=\"1"), std::string::npos) << saved;
    EXPECT_EQ(gDynMan.aiDrivesPlayer, 0);

    gAutoLaunch.SetMode(AutoLaunch::kOff);
    gAutoLaunch.SetLaunchTime(AutoLaunch::kDefaultLaunchTime);
    gAutoLaunch.ResetIdle();
    gCamMan.autoCycle = false;
    gPlayerFile.SetProfilePath(savedPath.c_str());
    gPlayerFile.settingsType.Set(savedMode);
    gPlayerFile.raceLength[0].Set(savedLength);
}

// A quit asked during a session (the window closed, a termination signal) ends the program at the next
// Setup: the menus go, their profile saved, without another front-end frame.
TEST_F(OptionsTest, AQuitDuringTheSessionEndsTheMenusAtTheNextSetup) {
    // The manager is not deleted by the test: Setup is expected to do that and to set the pointer
    // to null. The skipoptions switch is not given, so the 1 from Setup comes from the quit
    // request.
    gAppGizmoMan = new AppGizmoMan();
    gSession.quitRequest = true;
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gOptions.Setup(), 1);
    EXPECT_EQ(gAppGizmoMan, nullptr);
}

} // namespace

namespace {

// The main menu with its Credits button under the pointer, a mouse button used in the session that runs
// without the menus, and Escape: the menus that come back must not take that button's use as a click, while
// a click made on them afterwards is one.
TEST_F(OptionsTest, AClickMadeWhileTheMenusWereAwayDoesNotClickTheMenusThatComeBack) {
    struct Case {
        const char* what;
        bool attractRace;
        bool heldThroughEscape;
    };
    const Case cases[] = {
        {"a click during the attract race", true, false},
        {"a button held through Escape from the attract race", true, true},
        {"a click while driving the player's own session", false, false},
        {"a button held through Escape from the player's own session", false, true},
    };
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const float savedLength = gPlayerFile.raceLength[0].value;
    Mouse& mouse = gHWInput.mouse;
    // The pointer rests on the button in every frame; the mouse is left as the other tests expect it.
    struct MouseAtRest {
        // As a destructor this also runs when an ASSERT leaves the test early, so a moved pointer
        // or a pressed button does not reach later tests.
        ~MouseAtRest() {
            Mouse& m = gHWInput.mouse;
            m.scaledX = m.scaledY = 0.0f;
            m.leftButton = 0;
            m.pressedSinceTaken = 0;
            m.heldThroughDiscard = 0;
            gFrontEndState = -2;
        }
    } mouseAtRest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMenus();
        gGame.state = c.attractRace ? kStateSetup : kStateRunning;
        // The pool lasts for one round and outlives the manager, which is deleted at the end of
        // the loop body.
        DirtyRectPoolScope pool;
        gAppGizmoMan = new AppGizmoMan();
        auto* layer = new GizmoLayer(false);
        layer->SetName("BASE");
        gAppGizmoMan->AddLayer(layer);
        auto* page = new GizmoPage();
        page->SetName("MAIN MENU");
        layer->AddPage(page);
        auto* credits = new TestGizmo(0, 0, 100, 100);
        credits->SetName("CREDITS");
        gAppGizmoMan->AttachToPage(credits, layer, page);
        gAppGizmoMan->ShowPage(page, GizmoMan::kTransitionNone);
        // Multiplied by 400 and 300, these give the point 50.5, 50.5, well inside the button's
        // square from 0 to 100.
        mouse.scaledX = 50.5f / 400.0f;
        mouse.scaledY = 50.5f / 300.0f;
        mouse.leftButton = 0;
        mouse.pressedSinceTaken = 0;
        // One front-end frame with no key pressed. The manager's Update looks at the mouse here,
        // so a button event is not seen by the menus until menuFrame runs.
        const auto menuFrame = [] {
            gHWInput.keyboard = Keyboard();
            gFrontEndState = kFrontEndFrameInProgress;
            gAppGizmoMan->Update();
        };
        menuFrame();
        if (c.attractRace) {
            gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
            gAutoLaunch.SetLaunchTime(0.0f);
            gAutoLaunch.ResetIdle();
            gAutoLaunch.Update();
            ASSERT_TRUE(gAutoLaunch.IsLaunched());
            gGame.state = kStateRunning;
        }

        // The session runs without the menus: no front-end frame takes the button.
        mouse.OnEvent(0, 0, Mouse::kLeftButton, 1);
        // In the click cases the button is up again before Escape. In the held cases its release
        // waits until the menus are back, which is the harder case, as the menus see a release
        // whose press they never saw.
        if (!c.heldThroughEscape) {
            mouse.OnEvent(0, 0, Mouse::kLeftButton, 0);
        }
        Keys({});
        gOptions.NextState();
        Keys({Keyboard::kScanEscape});
        gOptions.NextState();
        Keys({});
        // Escape ends an attract race in the frame that reads it. In the player's own session it
        // only makes a request, and the race menu needs one more NextState to appear.
        if (c.attractRace) {
            EXPECT_EQ(gGame.state, kStatePost);
        } else {
            gOptions.NextState();
            EXPECT_TRUE(gSession.overlayShown) << "the race menu";
        }
        ASSERT_STREQ(gAppGizmoMan->GetCurrentPageName(), "MAIN MENU");

        // Two frames are run, so that a click acted on a frame late would be counted as well.
        menuFrame();
        menuFrame();
        if (c.heldThroughEscape) {
            mouse.OnEvent(0, 0, Mouse::kLeftButton, 0);
            menuFrame();
            menuFrame();
        }
        EXPECT_EQ(credits->clicks, 0);
        EXPECT_EQ(credits->releases, 0);

        // The press and the release get a frame each, so the menus see both changes. The button
        // object is new in each round, so one click and one release are the full count.
        mouse.OnEvent(0, 0, Mouse::kLeftButton, 1);
        menuFrame();
        mouse.OnEvent(0, 0, Mouse::kLeftButton, 0);
        menuFrame();
        EXPECT_EQ(credits->clicks, 1) << "a click on the menus";
        EXPECT_EQ(credits->releases, 1);

        delete gAppGizmoMan;
        gAppGizmoMan = nullptr;
        // Switched off inside the loop, so that the launch time of 0 does not carry over into the
        // next round.
        gAutoLaunch.SetMode(AutoLaunch::kOff);
        gAutoLaunch.SetLaunchTime(AutoLaunch::kDefaultLaunchTime);
        gAutoLaunch.ResetIdle();
        gCamMan.autoCycle = false;
    }
    gPlayerFile.settingsType.Set(savedMode);
    gPlayerFile.raceLength[0].Set(savedLength);
}

} // namespace
