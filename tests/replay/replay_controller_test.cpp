/*
 * Drives the global replay controller through the start of a session and checks whether it records
 * and what it tells the player. Each test sets the player's settings, the session globals and the
 * controller's state, calls Init, Restart or AnnounceRecording, then reads back the state, the
 * file mode or the message centre. The controller and the message centre outlive a test, so state
 * has to be set before each call and undone after it.
 */
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "replay_support.h"

namespace {

namespace fs = std::filesystem;

// Compares whole lines at any position, so a notice left from an earlier step counts too; clear
// the message centre before the call under test.
bool NoticeShown(const char* text) {
    for (int i = 0; i < gMessageCenter.Count(); ++i) {
        if (std::strcmp(gMessageCenter.GetLine(i)->text, text) == 0) {
            return true;
        }
    }
    return false;
}

// The controller's decisions of a session, with the replay folder "Replays\" in a scratch folder; every
// setting and global they read is put back afterwards.
class ReplayDecisionTest : public ReplayStoreTest {
protected:
    void SetUp() override {
        ReplayStoreTest::SetUp();
        // The folder and both settings are read before anything changes them, since TearDown
        // writes these copies back.
        saved_.folder = gConfig.ReplayFolder();
        saved_.replays = gPlayerFile.recordReplays.value;
        saved_.hotlaps = gPlayerFile.recordHotlaps.value;
        gConfig.SetFolder(ConfigFolder::Replay, "Replays\\");
        NamedCar(0, "Fay", "CARS\\F.VEH");
    }
    void TearDown() override {
        // Ends a recording that a test may have left open, while the replay folder still points
        // into the scratch folder.
        gReplayController.Data().SaveRecording(false);
        gReplayController.Exit();
        gReplayController.state = ReplayController::kOff;
        HWInput::SetLocalLaunchQuery(nullptr);
        gConfig.SetFolder(ConfigFolder::Replay, saved_.folder.c_str());
        gPlayerFile.recordReplays.value = saved_.replays;
        gPlayerFile.recordHotlaps.value = saved_.hotlaps;
        ReplayStoreTest::TearDown();
    }

    struct Saved {
        std::string folder;
        int32_t replays;
        int32_t hotlaps;
    } saved_;
};

TEST_F(ReplayDecisionTest, ASessionRecordsWhenEitherRecordingIsWantedAndNoUnattendedRaceRuns) {
    struct Case {
        int replays;
        int hotlaps;
        bool unattended;
        int state;
    };
    const Case cases[] = {
        {0, 0, false, ReplayController::kOff},
        {1, 0, false, ReplayController::kRecording},
        {0, 1, false, ReplayController::kRecording},
        {1, 1, true, ReplayController::kOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replays * 4 + c.hotlaps * 2 + c.unattended);
        gPlayerFile.recordReplays.value = c.replays;
        gPlayerFile.recordHotlaps.value = c.hotlaps;
        // The unary plus turns the lambda into a plain function pointer; without it the two arms
        // of the conditional have no common type.
        HWInput::SetLocalLaunchQuery(c.unattended ? +[] { return true; } : nullptr);
        // Starting from recording means that the rows expecting kOff pass only if Init itself
        // switches the state.
        gReplayController.state = ReplayController::kRecording;
        gReplayController.Init();
        EXPECT_EQ(gReplayController.state, c.state);
    }
}

TEST_F(ReplayDecisionTest, TheRestartOpensTheRecordingOrSaysThatNoneRuns) {
    struct Case {
        GameMode mode;
        bool multiplayer;
        int session;
        int stateBefore;
        int stateAfter;
        bool notice;
    };
    const Case cases[] = {
        {GameMode::QuickRace, false, kSessionRace, ReplayController::kRecording, ReplayController::kRecording,
         false},
        {GameMode::QuickRace, false, kSessionRace, ReplayController::kOff, ReplayController::kOff, true},
        {GameMode::TestDay, false, kSessionTestDay, ReplayController::kOff, ReplayController::kOff, true},
        {GameMode::DrivingSchool, false, kSessionTestDay, ReplayController::kOff, ReplayController::kOff,
         false},
        // A multiplayer practice is never recorded; its race is.
        {GameMode::Multiplayer, true, kSessionPractice1, ReplayController::kRecording, ReplayController::kOff,
         false},
        {GameMode::Multiplayer, true, kSessionRace, ReplayController::kOff, ReplayController::kRecording,
         false},
    };
    gPlayerFile.recordReplays.value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 100 + c.session * 10 + c.stateBefore);
        // NoticeShown looks at every line, so without this the notice of the second and third rows
        // would still be found in the driving school row, which expects none.
        gMessageCenter.Clear();
        gPlayerFile.settingsType.value = static_cast<int32_t>(c.mode);
        gSession.netMode = c.multiplayer ? NetComm::kModeClient : NetComm::kModeOffline;
        gGame.sessionType = c.session;
        gReplayController.state = c.stateBefore;
        gReplayController.Restart();
        EXPECT_EQ(gReplayController.state, c.stateAfter);
        // Compares two truth values: the data must be in recording mode exactly when the
        // controller ends up recording, so neither may change alone.
        EXPECT_EQ(gReplayController.Data().fileMode == ReplayData::kFileRecording,
                  c.stateAfter == ReplayController::kRecording);
        EXPECT_EQ(NoticeShown("Replay Recording - Off"), c.notice);
        gReplayController.Data().SaveRecording(false);
    }
    // The last row leaves the session in client mode, and Saved holds no copy of the net mode.
    gSession.netMode = NetComm::kModeOffline;
    // The test never makes this folder itself; it has to come from opening a recording.
    EXPECT_TRUE(fs::is_directory(dir_.File("Replays")));
}

TEST_F(ReplayDecisionTest, AReplayThatCannotBeMadeLeavesTheSessionUnrecordedWithoutANotice) {
    // A file where the replay folder should be.
    dir_.Write("Replays", "not a folder");
    gMessageCenter.Clear();
    gReplayController.state = ReplayController::kRecording;
    gReplayController.Restart();
    EXPECT_EQ(gReplayController.state, ReplayController::kOff);
    // Counts lines instead of looking for one text, so a notice with any wording fails the test.
    EXPECT_EQ(gMessageCenter.Count(), 0);
}

TEST_F(ReplayDecisionTest, TheRecordingIsAnnouncedOncePerSession) {
    gPlayerFile.recordReplays.value = 1;
    gReplayController.state = ReplayController::kRecording;
    gReplayController.announced = 0;
    gMessageCenter.Clear();
    gReplayController.AnnounceRecording();
    EXPECT_TRUE(NoticeShown("Replay Recording - On"));
    // NoticeShown would stay true after a repeat, so the second call is checked by the number of
    // lines.
    const int lines = gMessageCenter.Count();
    gReplayController.AnnounceRecording();
    EXPECT_EQ(gMessageCenter.Count(), lines);
    gReplayController.announced = 0;
}

} // namespace
