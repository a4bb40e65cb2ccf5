// The replay pages' gizmos over a scratch replay folder: a replay recorded from the slots' cars, a damaged
// copy of it and a file that is no replay at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../replay/replay_support.h"
#include "core/config.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/replay_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "replay/replay.h"

namespace {

namespace fs = std::filesystem;

class ReplayGizmosTest : public ReplayStoreTest {
protected:
    void SetUp() override {
        ReplayStoreTest::SetUp();
        savedFolder_ = gConfig.ReplayFolder();
        savedMode_ = gPlayerFile.settingsType.value;
        savedState_ = gFrontEndState;
        gConfig.SetFolder(ConfigFolder::Replay, "REPLAYS\\");
        fs::create_directory(dir_.File("REPLAYS"));
        // The circuit the replays are of is installed.
        savedScene_ = gPlayerFile.sceneFile.value.Text();
        gPlayerFile.sceneFile.Set("TRACKS\\Harbour.SCN");
        ASSERT_TRUE(gSceneList.AddSceneFile(dir_.Write("TRACKS/Harbour.SCN", "// a track\n").c_str()));
        // A few seconds of one car moving, saved as "Demo.Vcr".
        ASSERT_NO_FATAL_FAILURE(Record("REPLAYS\\Demo.Vcr"));
        const fs::path demo = dir_.File("REPLAYS/Demo.Vcr");
        ASSERT_TRUE(fs::exists(demo));
        // Cut off half-way, and not a replay at all.
        fs::copy_file(demo, dir_.File("REPLAYS/Broken.Vcr"));
        fs::resize_file(dir_.File("REPLAYS/Broken.Vcr"), fs::file_size(demo) / 2);
        std::ofstream(dir_.File("REPLAYS/Junk.Vcr"), std::ios::binary) << "no replay here";
    }
    void TearDown() override {
        gPlayerFile.sceneFile.Set(savedScene_.c_str());
        gConfig.SetFolder(ConfigFolder::Replay, savedFolder_.c_str());
        gPlayerFile.settingsType.Set(savedMode_);
        gFrontEndState = savedState_;
        gReplayController.state = ReplayController::kOff;
        gReplayController.SetName("");
        ReplayStoreTest::TearDown();
    }

    // Ten seconds of one car moving, at the profile's circuit, saved as the file given.
    void Record(const char* file) {
        VehicleSlot& car = NamedCar(0, "Ann", "CARS\\A.VEH");
        ASSERT_TRUE(data_->Open(file, true));
        data_->Reset();
        Pose pose;
        pose.velocity[0] = 10.0f;
        for (int f = 0; f <= 200; ++f) {
            const float t = 0.05f * static_cast<float>(f);
            gClock.sessionTime = t;
            pose.position[0] = 10.0f * t;
            Place(car, pose);
            data_->RecordFrame(gQueue2, gDynMan.slots, t);
        }
        ASSERT_TRUE(data_->SaveRecording(true));
    }

    std::string savedFolder_;
    std::string savedScene_;
    int32_t savedMode_ = 0;
    int savedState_ = 0;
};

TEST_F(ReplayGizmosTest, TheListShowsEachReplayAndMarksTheDamagedOnesUnreadable) {
    ReplayFileList list;
    list.Rebuild();
    ASSERT_EQ(list.RowCount(), 3);
    // By name; a replay's track, date and length; the others unreadable.
    EXPECT_EQ(std::string(list.GetRowText(0)).rfind("Broken\tunreadable\t", 0), 0u) << list.GetRowText(0);
    const std::string demo = list.GetRowText(1);
    EXPECT_EQ(demo.rfind("Demo\t", 0), 0u) << demo;
    const std::string length = demo.substr(demo.rfind('\t') + 1);
    EXPECT_TRUE(length == "0:10" || length == "0:09") << "about ten seconds: " << demo;
    EXPECT_EQ(demo.find("unreadable"), std::string::npos) << demo;
    EXPECT_EQ(std::string(list.GetRowText(2)).rfind("Junk\tunreadable\t", 0), 0u) << list.GetRowText(2);

    // The selection stays on its replay when a new one comes into the list before it.
    list.Select(2, false);
    fs::copy_file(dir_.File("REPLAYS/Demo.Vcr"), dir_.File("REPLAYS/Another.Vcr"));
    list.Rebuild();
    ASSERT_EQ(list.RowCount(), 4);
    ASSERT_NE(list.SelectedName(), nullptr);
    EXPECT_STREQ(list.SelectedName(), "Demo");
    EXPECT_TRUE(list.SelectedReadable());
    list.OnPageLeave();
    EXPECT_STREQ(gTextInputs.replayRename, "Demo") << "the rename field starts from the selection";
}

// A replay of a circuit that is not installed would play its cars over whichever circuit is chosen: the list
// says so in place of its length and it cannot be played, from the list or otherwise.
TEST_F(ReplayGizmosTest, AReplayOfACircuitNotInstalledIsListedAsSuchAndDoesNotPlay) {
    gPlayerFile.sceneFile.Set("TRACKS\\Nowhere.SCN");
    ASSERT_NO_FATAL_FAILURE(Record("REPLAYS\\Elsewhere.Vcr"));
    ReplayFileList list;
    list.Rebuild();
    ASSERT_EQ(list.RowCount(), 4);
    const std::string elsewhere = list.GetRowText(2);
    EXPECT_EQ(elsewhere.rfind("Elsewhere\tNowhere\t", 0), 0u) << elsewhere;
    EXPECT_EQ(elsewhere.substr(elsewhere.rfind('\t') + 1), "not installed") << elsewhere;
    list.Select(3, false);
    ASSERT_STREQ(list.SelectedName(), "Elsewhere");
    EXPECT_FALSE(list.SelectedReadable());
    list.Select(2, false);
    EXPECT_TRUE(list.SelectedReadable()) << "the installed circuit's replay plays";

    gReplayController.SetName("REPLAYS\\Elsewhere.Vcr");
    gReplayController.state = ReplayController::kPlayback;
    ASSERT_EQ(gReplayController.Init(), 0);
    EXPECT_EQ(gReplayController.state, ReplayController::kOff);
}

TEST_F(ReplayGizmosTest, PlayStartsTheSelectedReplayAndDeleteRemovesItsFile) {
    ReplayFileList list;
    list.Rebuild();
    ReplayListButton play(ReplayListButton::kPlay);
    ReplayListButton remove(ReplayListButton::kDelete);
    play.OnSync();
    remove.OnSync();
    EXPECT_TRUE(play.IsDisabled()) << "nothing selected";
    EXPECT_TRUE(remove.IsDisabled());
    EXPECT_EQ(play.OnReleased(), -1);

    // A damaged replay cannot be played, but it can be deleted; the others stay.
    list.Select(1, false);
    play.OnSync();
    remove.OnSync();
    EXPECT_TRUE(play.IsDisabled());
    EXPECT_FALSE(remove.IsDisabled());
    EXPECT_EQ(play.OnReleased(), -1);
    EXPECT_EQ(gReplayController.state, ReplayController::kOff);
    EXPECT_EQ(remove.OnReleased(), 0);
    EXPECT_FALSE(fs::exists(dir_.File("REPLAYS/Broken.Vcr")));
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_TRUE(fs::exists(dir_.File("REPLAYS/Demo.Vcr")));

    // The good one goes to the session as the replay to play.
    list.Select(1, false);
    play.OnSync();
    EXPECT_FALSE(play.IsDisabled());
    EXPECT_EQ(play.OnReleased(), 0);
    EXPECT_EQ(gReplayController.state, ReplayController::kPlayback);
    EXPECT_EQ(gFrontEndState, Options::kFrontEndSession);
    EXPECT_EQ(gDynMan.keepVehicles, 1);
    const ReplayData& data = gReplayController.Data();
    EXPECT_NE(std::string(data.playbackName.Text()).find("Demo.Vcr"), std::string::npos);
    ReplayData opened;
    opened.SetTempFileName("check.tmp");
    EXPECT_TRUE(opened.OpenPlaybackCopy(data.playbackName.Text())) << "the name leads to the file";
    opened.SaveRecording(false);
}

// The viewer's buttons send the controller's play modes; rewind and fast forward go one step faster when
// pressed again.
TEST_F(ReplayGizmosTest, TheViewerButtonsSetThePlayModes) {
    struct Case {
        int button;
        int before;
        int after;
    };
    using D = ReplayData;
    const Case cases[] = {
        {ReplayControlButton::kPlay, D::kPlayPaused, D::kPlayForward},
        {ReplayControlButton::kStop, D::kPlayForward, D::kPlayPaused},
        {ReplayControlButton::kRewind, D::kPlayForward, D::kPlayRewindSlow},
        {ReplayControlButton::kRewind, D::kPlayRewindSlow, D::kPlayRewindFast},
        {ReplayControlButton::kFastForward, D::kPlayPaused, D::kPlayForwardSlow},
        {ReplayControlButton::kFastForward, D::kPlayForwardSlow, D::kPlayForwardFast},
        {ReplayControlButton::kToBeginning, D::kPlayForward, D::kPlayToStart},
        {ReplayControlButton::kToEnd, D::kPlayForward, D::kPlayToEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        gReplayController.Command(c.before);
        ReplayControlButton button(c.button);
        EXPECT_EQ(button.OnReleased(), -1) << "no script actions";
        EXPECT_EQ(gReplayController.GetPlayMode(), c.after);
    }
}

// The bar fades in when its page shows: its corners' alphas grow with the square of the time the page has
// been up, to 170 on the left and 68 on the right after 0.88 s, and start again on the next visit.
TEST_F(ReplayGizmosTest, TheViewerButtonsFadeInAtTheirCorners) {
    struct Case {
        float seconds; // the frames' time since the page showed
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {{0.0f, 0, 0}, {0.44f, 42, 17}, {0.66f, 95, 38}, {2.0f, 170, 68}};
    ReplayControlButton button(ReplayControlButton::kPlay);
    const double frame = gClock.frameTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        button.OnPageEnter();
        gClock.frameTime = c.seconds;
        button.OnSync();
        uint32_t colours[4] = {};
        button.GetCornerColors(colours);
        EXPECT_EQ(colours[0], (c.left << 24) | 0xFFFFFFu);
        EXPECT_EQ(colours[1], (c.right << 24) | 0xFFFFFFu);
        EXPECT_EQ(colours[2], colours[1]);
        EXPECT_EQ(colours[3], colours[0]);
    }
    gClock.frameTime = frame;
}

// The status texts and the position follow the replay's window.
TEST_F(ReplayGizmosTest, TheStatusTextsAndThePositionFollowTheReplay) {
    ReplayData& data = gReplayController.Data();
    data.windowStart = 10.0f;
    data.windowEnd = 50.0f;
    data.currentTime = 20.0f;
    gReplayController.Command(ReplayData::kPlayForwardFast);
    EXPECT_EQ(ReplayStatusText(ReplayStatusText::kMode).Format(), "Forward scan fast");
    EXPECT_EQ(ReplayStatusText(ReplayStatusText::kPosition).Format(), "10.000");
    EXPECT_EQ(ReplayStatusText(ReplayStatusText::kLength).Format(), "40.000");
    gDynMan.viewed = &gDynMan.slots[0];
    gDynMan.slots[0].scoring.place = 2;
    EXPECT_EQ(ReplayStatusText(ReplayStatusText::kDriver).Format(), "(2) Ann");
    gDynMan.viewed = nullptr;
    EXPECT_EQ(ReplayStatusText(ReplayStatusText::kDriver).Format(), "---");

    ReplayPositionSlider slider;
    slider.UpdateValueText();
    EXPECT_FLOAT_EQ(slider.fraction, 0.25f);
    data.windowEnd = data.windowStart;
    slider.UpdateValueText();
    EXPECT_FLOAT_EQ(slider.fraction, 0.0f) << "a window without length";
    data.windowEnd = 0.0f;
    data.windowStart = 0.0f;
    data.currentTime = 0.0f;
    gReplayController.Command(ReplayData::kPlayPaused);
}

TEST_F(ReplayGizmosTest, TheSoundSlidersShowTheirLevelAndChooseCustomAudio) {
    const float saved = gPlayerFile.engineVolume.value;
    const int32_t basic = gPlayerFile.basicAudio.value;
    gPlayerFile.engineVolume.value = 0.5f;
    gPlayerFile.basicAudio.value = 2;
    VolumeSlider engine(VolumeSlider::kEngine);
    ASSERT_EQ(engine.GetValuePointer(), &gPlayerFile.engineVolume.value);
    engine.UpdateValueText();
    EXPECT_STREQ(engine.caption2.Text(), "50%");
    engine.OnClicked();
    EXPECT_EQ(gPlayerFile.basicAudio.value, 0);
    gPlayerFile.engineVolume.value = saved;
    gPlayerFile.basicAudio.value = basic;
}

// Renaming the selected replay: no name leaves the button disabled, the same name in other letters renames
// nothing, a name another replay has is asked about once (the first press answers -1 for the question's
// page, the second replaces that replay), and a free name moves the file without a question.
TEST_F(ReplayGizmosTest, RenameMovesTheReplayAndAsksOnceBeforeReplacingAnother) {
    ReplayFileList list;
    list.Rebuild();
    ReplayRenameButton select(ReplayRenameButton::kSelect);
    ReplayRenameButton confirm(ReplayRenameButton::kConfirm);
    list.Select(2, false);
    ASSERT_STREQ(list.SelectedName(), "Demo");
    const auto size = fs::file_size(dir_.File("REPLAYS/Demo.Vcr"));

    gTextInputs.replayRename[0] = '\0';
    confirm.OnSync();
    EXPECT_TRUE(confirm.IsDisabled());
    EXPECT_EQ(confirm.OnReleased(), -1);
    std::snprintf(gTextInputs.replayRename, sizeof gTextInputs.replayRename, "DEMO");
    confirm.OnSync();
    EXPECT_FALSE(confirm.IsDisabled());
    EXPECT_EQ(confirm.OnReleased(), 0);
    EXPECT_TRUE(fs::exists(dir_.File("REPLAYS/Demo.Vcr")));
    EXPECT_FALSE(fs::exists(dir_.File("REPLAYS/DEMO.Vcr")));

    EXPECT_EQ(select.OnReleased(), 0);
    std::snprintf(gTextInputs.replayRename, sizeof gTextInputs.replayRename, "Junk");
    EXPECT_EQ(confirm.OnReleased(), -1) << "the question first";
    EXPECT_TRUE(ReplayRenameButton::overwriteConfirmed);
    EXPECT_EQ(fs::file_size(dir_.File("REPLAYS/Junk.Vcr")), std::string("no replay here").size());
    EXPECT_TRUE(fs::exists(dir_.File("REPLAYS/Demo.Vcr")));
    EXPECT_EQ(confirm.OnReleased(), 0) << "the answer";
    EXPECT_FALSE(fs::exists(dir_.File("REPLAYS/Demo.Vcr")));
    EXPECT_EQ(fs::file_size(dir_.File("REPLAYS/Junk.Vcr")), size);
    ASSERT_EQ(list.RowCount(), 2) << "the list follows at once";
    list.Select(2, false);
    ASSERT_STREQ(list.SelectedName(), "Junk");
    EXPECT_TRUE(list.SelectedReadable());

    std::snprintf(gTextInputs.replayRename, sizeof gTextInputs.replayRename, "Fresh");
    EXPECT_EQ(select.OnReleased(), 0);
    EXPECT_EQ(confirm.OnReleased(), 0);
    EXPECT_FALSE(ReplayRenameButton::overwriteConfirmed);
    EXPECT_FALSE(fs::exists(dir_.File("REPLAYS/Junk.Vcr")));
    EXPECT_EQ(fs::file_size(dir_.File("REPLAYS/Fresh.Vcr")), size);
    gTextInputs.replayRename[0] = '\0';
}

// A replay renamed to the name of another in other letters, once the question is answered, is the one left,
// under the name as typed: in the folder and in the list.
TEST_F(ReplayGizmosTest, ReplacingAReplayNamedInOtherLettersKeepsTheTypedName) {
    std::ofstream(dir_.File("REPLAYS/Bob race 1.Vcr"), std::ios::binary) << "no replay here";
    const auto size = fs::file_size(dir_.File("REPLAYS/Demo.Vcr"));
    ReplayFileList list;
    list.Rebuild();
    ReplayRenameButton select(ReplayRenameButton::kSelect);
    ReplayRenameButton confirm(ReplayRenameButton::kConfirm);
    list.Select(3, false);
    ASSERT_STREQ(list.SelectedName(), "Demo");
    EXPECT_EQ(select.OnReleased(), 0);
    std::snprintf(gTextInputs.replayRename, sizeof gTextInputs.replayRename, "bob RACE 1");
    EXPECT_EQ(confirm.OnReleased(), -1) << "the question first";
    EXPECT_EQ(confirm.OnReleased(), 0) << "the answer";

    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.File("REPLAYS"))) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Broken.Vcr", "Junk.Vcr", "bob RACE 1.Vcr"}));
    EXPECT_EQ(fs::file_size(dir_.File("REPLAYS/bob RACE 1.Vcr")), size) << "the renamed replay";
    ASSERT_EQ(list.RowCount(), 3);
    std::vector<std::string> names;
    for (int row = 1; row <= list.RowCount(); ++row) {
        list.Select(row, false);
        names.push_back(list.SelectedName());
        EXPECT_EQ(list.SelectedReadable(), names.back() == "bob RACE 1") << names.back();
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "bob RACE 1"), 1);
    gTextInputs.replayRename[0] = '\0';
}

// The channel count steps one at a time and stops at 8 and 32; any step, even one that changes nothing,
// chooses custom audio; above 16 the value shows in the third font.
TEST_F(ReplayGizmosTest, TheChannelCountStepsBetweenItsBoundsAndChoosesCustomAudio) {
    struct Case {
        int start;
        bool up;
        int shown;
        int font;
    };
    const Case cases[] = {
        {16, true, 17, 2}, {17, false, 16, 0}, {32, true, 32, 2}, {8, false, 8, 0}, {9, false, 8, 0}};
    IntEntry& channels = gPlayerFile.maximumEffects;
    const int32_t savedChannels = channels.value;
    const int32_t savedAudio = gPlayerFile.basicAudio.value;
    SoundChannelsSpinBox box;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        channels.Set(c.start);
        gPlayerFile.basicAudio.Set(1);
        box.Step(c.up);
        EXPECT_EQ(channels.value, c.shown);
        EXPECT_STREQ(box.GetText(), std::to_string(c.shown).c_str());
        EXPECT_EQ(box.valueFont, c.font);
        EXPECT_EQ(gPlayerFile.basicAudio.value, 0);
    }
    channels.Set(savedChannels);
    gPlayerFile.basicAudio.Set(savedAudio);
}

} // namespace
