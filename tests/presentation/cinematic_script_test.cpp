#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "camera_fixture.h"
#include "core/trace_log.h"
#include "game/effects_random.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "presentation/cinematic_script.h"
#include "presentation/grid_walk.h"

namespace cinematic_script_test {

namespace {

// Two tracking cameras and a static one along +x (see CamManTest).
const char* const kTrackCameras = "TrackingCam=Near\n{\n  Position=(0, -10, 20)\n  Fov=(40, 30)\n"
                                  "  ActivationLocation=(0, 0, 0)\n  ActivationRadius=(50)\n}\n"
                                  "StaticCam=Side\n{\n  Position=(-60, -10, 20)\n  Fov=(50, 30)\n"
                                  "  ActivationLocation=(-60, 0, 0)\n  ActivationRadius=(30)\n}\n"
                                  "TrackingCam=Wide\n{\n  Position=(-300, -30, 40)\n  Fov=(30, 20)\n"
                                  "  ActivationLocation=(-300, 0, 0)\n  ActivationRadius=(200)\n}\n";

// What the script and the walk asked of the commentary and the displays, in order.
std::vector<std::string> gCalls;
bool gBusy = false;
bool gGridPhrase = false;

class CinematicScriptTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_EQ(cams_.Init(), 0);
        cams_.Restart();
        dir_.Write("track.cam", kTrackCameras);
        ASSERT_EQ(cams_.StaticSet()->Load("track.cam"), 0);
        ASSERT_EQ(cams_.TrackingSet()->Load("track.cam"), 0);
        script_.camMan = &cams_;
        script_.gridWalk.camMan = &cams_;
        script_.Reset();
        savedLinks_ = GridWalk::links;
        gCalls.clear();
        gBusy = false;
        gGridPhrase = false;
        CinematicLinks& links = GridWalk::links;
        links.sayBroadcast = [](int kind) { gCalls.push_back("say " + std::to_string(kind)); };
        links.commentaryBusy = [] { return gBusy; };
        links.phraseEnabled = [](int phrase) { return phrase == GridWalk::kGridOrderPhrase && gGridPhrase; };
        links.sayGridOrder = [](int index) { gCalls.push_back("grid " + std::to_string(index)); };
        links.stopSpeech = [] { gCalls.push_back("stop"); };
        links.showBroadcastDisplay = [](int kind, bool on) {
            gCalls.push_back("show " + std::to_string(kind) + (on ? " on" : " off"));
        };
        links.stepBroadcastDisplay = [] { gCalls.push_back("step"); };
        gRandomTable.SeedWith(17, 5);
        gEffectsRandom.SeedWith(17, 5);
        gAIDatabase = AIDatabase();
        gAIDatabase.AllocateSpotTables();
        for (size_t i = 0; i < gAIDatabase.gridSlots.size(); ++i) {
            SpotPose& slot = gAIDatabase.gridSlots[i];
            slot.position[0] = (i % 2 == 0) ? -2.0f : 2.0f;
            slot.position[2] = -8.0f * static_cast<float>(i) - 1.0f;
        }
    }

    void TearDown() override {
        script_.Reset();
        script_.gridWalk.Reset();
        GridWalk::links = savedLinks_;
        gAIDatabase = AIDatabase();
        CameraTest::TearDown();
    }

    // Writes the scripts and prepares the named one.
    bool Prepare(const std::string& text, const char* name = "PreRacePresentation") {
        dir_.Write("track.cin", text);
        EXPECT_TRUE(script_.LoadScriptFile("track.cin"));
        return script_.StartScript(name);
    }

    // One frame of t seconds: the script, then the cameras.
    int Run(float t) {
        gClock.frameTime = t;
        gClock.scaledFrameTime = t;
        const int state = script_.Frame();
        cams_.Update();
        return state;
    }

    const char* Shown() const {
        const CameraDef* camera = cams_.CurrentCameraOf();
        return camera != nullptr ? camera->name.Text() : "";
    }

    CinematicScript script_;
    CinematicLinks savedLinks_;
};

std::string Event(const std::string& keys) {
    return "  CinematicEvent\n  {\n" + keys + "  }\n";
}

// A whole pre-race script: it holds the camera, cuts between named cameras on the event timer, repeats an
// event, skips what cannot happen (probability 0, no camera), speaks, and ends.
TEST_F(CinematicScriptTest, AScriptCutsSpeaksAndRunsToItsEnd) {
    VehicleSlot& second = AddCar(3, kControlAI);
    second.scoring.place = 2;
    Player().scoring.place = 1;
    const std::string text = "PreRacePresentation\n{\n" + Event("    Type=CAMERA_ACQUIRE_CONTROL\n") +
                             Event("    Type=CAMERA_SELECT\n    Camera=wide\n    Time=1.0\n") +
                             Event("    Type=CAMERA_SELECT\n    Camera=Side\n    Probability=0\n") +
                             Event("    Type=CAMERA_SELECT\n    Camera=<any trackside>\n") +
                             Event("    Type=CAMERA_TARGET_SELECT\n    Position=2\n") +
                             Event("    Type=COMMENTARY_START\n    Commentary=weather\n    Time=0.5\n"
                                   "    Iterations=3\n") +
                             Event("    Type=COMMENTARY_START\n    Commentary=GOSSIP\n") +
                             Event("    Type=COMMENTARY_STOP\n") + Event("    Type=FLY_OVER\n") +
                             Event("    Type=SCRIPT_END\n") +
                             Event("    Type=CAMERA_SELECT\n    Camera=Near\n") + "}\nOther\n{\n}\n";
    ASSERT_TRUE(Prepare(text));
    EXPECT_EQ(script_.state, CinematicScript::kPrepared);
    EXPECT_EQ(Run(0.1f), CinematicScript::kPrepared) << "nothing runs before the script takes the camera";
    CameraDef* before = cams_.CurrentCameraOf();
    ASSERT_TRUE(script_.TakeCamera());
    EXPECT_EQ(script_.startingCamera, before);
    EXPECT_EQ(script_.startingFocus, 0);

    struct Expect {
        float t;           // frame length (s)
        const char* shown; // the camera after the frame
        size_t calls;      // commentary requests so far
    };
    const Expect frames[] = {
        {0.5f, "TVCOCKPIT", 0}, // held; WIDE waits for 1 s on the restarted event timer
        {1.0f, "WIDE", 0},      // the cut; the next events are zero-time, up to 10 steps this frame
        {0.1f, "WIDE", 0},      // the weather line waits 0.5 s, and again 0.5 s after each of its 3 runs
        {0.4f, "WIDE", 1},      {0.5f, "WIDE", 2},
        {0.5f, "WIDE", 4}, // the third line, then on to COMMENTARY_STOP, which stops the speech
    };
    for (const Expect& f : frames) {
        SCOPED_TRACE(f.t);
        Run(f.t);
        EXPECT_STREQ(Shown(), f.shown);
        EXPECT_EQ(gCalls.size(), f.calls);
        EXPECT_TRUE(cams_.hold);
    }
    EXPECT_EQ(gDynMan.viewed, &second) << "the car in second place is in focus";
    for (int i = 0; i < 3 && script_.IsRunning(); ++i) {
        Run(0.1f);
    }
    // The unknown commentary word was skipped; after COMMENTARY_STOP the script went on to SCRIPT_END, which
    // ends it before the last cut.
    EXPECT_EQ(script_.state, CinematicScript::kEnded);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"say 3", "say 3", "say 3", "stop"}));
    EXPECT_STREQ(Shown(), "WIDE");

    // The reset gives back the camera, the focus and the keys.
    script_.Reset();
    EXPECT_FALSE(cams_.hold);
    EXPECT_EQ(gDynMan.viewed, &Player());
    EXPECT_EQ(cams_.CurrentCameraOf(), before);
    EXPECT_EQ(script_.scripts->Find("PreRacePresentation"), nullptr) << "the scripts are freed";
}

// Zero-time events take three steps each (ready, act, next), and a frame takes at most ten: a chain of ten
// spreads over three frames.
TEST_F(CinematicScriptTest, AFrameTakesAtMostTenStepsAndWaitStopsTheFrame) {
    std::string text = "PreRacePresentation\n{\n";
    for (int i = 0; i < 10; ++i) {
        text += Event("    Type=FLY_OVER\n    Wait=NO\n");
    }
    text += Event("    Type=WAIT\n") + Event("    Type=COMMENTARY_START\n    Commentary=crowd\n") +
            Event("    Type=SCRIPT_END\n") + "}\n";
    ASSERT_TRUE(Prepare(text));
    ASSERT_TRUE(script_.TakeCamera());
    std::vector<int> states;
    int frames = 0;
    while (script_.IsRunning() && frames < 20) {
        Run(0.0f);
        ++frames;
        if (frames == 4) {
            EXPECT_TRUE(gCalls.empty()) << "the WAIT event ends the fourth frame";
        }
    }
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(script_.state, CinematicScript::kEnded);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"say 4"}));
}

// Without its file, its script or a first event with a Type nothing is prepared, and nothing runs.
TEST_F(CinematicScriptTest, AMissingFileOrScriptLeavesNothingToRun) {
    EXPECT_FALSE(script_.LoadScriptFile("nosuch.cin"));
    EXPECT_FALSE(script_.StartScript("PreRacePresentation"));
    EXPECT_EQ(script_.state, CinematicScript::kReset);
    EXPECT_FALSE(Prepare("Other\n{\n}\n"));
    EXPECT_FALSE(Prepare("PreRacePresentation\n{\n  CinematicEvent\n  {\n    Time=1\n  }\n}\n"));
    EXPECT_EQ(script_.state, CinematicScript::kIdle);
    EXPECT_FALSE(script_.TakeCamera());
    EXPECT_EQ(Run(1.0f), CinematicScript::kIdle);
    EXPECT_FALSE(cams_.hold);
    // The script of the player's scene: its scene file with ".cin" in place of the extension.
    gPlayerFile.sceneFile.Set("folder.v2\\track.scn");
    dir_.Write("folder.v2/track.cin", "PreRacePresentation\n{\n" + Event("    Type=WAIT\n") + "}\n");
    EXPECT_TRUE(script_.LoadScripts());
    EXPECT_TRUE(script_.StartScript("PreRacePresentation"));
    gPlayerFile.sceneFile.Set("");
}

// The race's presentation from a script file that is missing, emptied or garbage: the race starts
// without it, and the player is told which track's script failed and how.
TEST_F(CinematicScriptTest, ADamagedPreRaceScriptIsTold) {
    gPlayerFile.sceneFile.Set("folder\\track.scn");
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {nullptr, "(its .cin file) is missing or cannot be read"},
        {"", "(its .cin file) is missing or cannot be read"},
        {"\x01\xfe{{ garbage\n}\n", "gives no PreRacePresentation"},
    };
    for (const auto& c : cases) {
        if (c.text != nullptr) {
            dir_.Write("folder/track.cin", c.text);
        }
        gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
        EXPECT_FALSE(script_.StartPreRacePresentation());
        gTraceLog.Close();
        const std::string trace = ReadAll(dir_.File("trace.txt"));
        EXPECT_NE(trace.find(std::string("The pre-race script of folder\\track.scn ") + c.said),
                  std::string::npos)
            << trace;
    }
    // Cut short inside its first event: told, and what was read plays.
    dir_.Write("folder/track.cin", "PreRacePresentation\n{\n  CinematicEvent\n  {\n    Type=WAIT\n");
    gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    EXPECT_TRUE(script_.StartPreRacePresentation());
    gTraceLog.Close();
    const std::string trace = ReadAll(dir_.File("trace.txt"));
    EXPECT_NE(trace.find("The pre-race script of folder\\track.scn is cut short (2 blocks not closed"),
              std::string::npos)
        << trace;
    dir_.Write("folder/track.cin", "PreRacePresentation\n{\n" + Event("    Type=WAIT\n") + "}\n");
    EXPECT_TRUE(script_.StartPreRacePresentation());
    gPlayerFile.sceneFile.Set("");
}

// The grid walk: the display and the countdown, the wait for the commentary, one stop per car (2.25 s each
// when the commentary does not name the drivers, at once after each name when it does), the final pause.
TEST_F(CinematicScriptTest, TheGridWalkStepsDownTheGridAndEndsOnce) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        gGridPhrase = named;
        gCalls.clear();
        for (int slot = 1; slot < 3; ++slot) {
            AddCar(slot, kControlAI);
        }
        for (int slot = 0; slot < 3; ++slot) {
            gDynMan.slots[static_cast<size_t>(slot)].scoring.gridPosition = 3 - slot;
            gDynMan.slots[static_cast<size_t>(slot)].scoring.place = 3 - slot;
        }
        GridWalk& walk = script_.gridWalk;
        walk.Reset();
        CameraDef* before = cams_.CurrentCameraOf();
        gClock.scaledFrameTime = 0.25;
        gClock.frameTime = 0.25;
        EXPECT_EQ(walk.Frame(), 0);
        ASSERT_TRUE(walk.started);
        ASSERT_NE(walk.Camera(), nullptr);
        EXPECT_EQ(walk.Camera()->path.Count(), 3 + 5) << "the cars + 5 points";
        EXPECT_EQ(walk.returnCamera, before);
        EXPECT_EQ(cams_.GetMode(), CamMan::kModeTV);
        // The path (view convention, negated): three lead-in points rising 2.25, 0.75 and 0.25 m more,
        // then the midpoints of the grid slots, all 0.65 m above the grid; the cars + 5 of them.
        const float expected[8][3] = {{0.0f, -2.9f, -19.0f}, {0.0f, -1.4f, -11.0f}, {0.0f, -0.9f, -3.0f},
                                      {0.0f, -0.65f, 5.0f},  {0.0f, -0.65f, 13.0f}, {0.0f, -0.65f, 21.0f},
                                      {0.0f, -0.65f, 29.0f}, {0.0f, -0.65f, 37.0f}};
        for (int k = 0; k < walk.Camera()->path.Count(); ++k) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(walk.Camera()->path.points[static_cast<size_t>(k)].position[i], expected[k][i],
                            1e-4f)
                    << "point " << k << " axis " << i;
            }
        }

        std::vector<int> stops; // grid index at each frame
        float t = 0.0f;
        int result = 0;
        gBusy = true;
        while (result == 0 && t < 60.0f) {
            if (walk.state == GridWalk::kWaitForCommentary && t > 6.0f) {
                gBusy = false;
            }
            result = walk.Frame();
            cams_.Update();
            EXPECT_EQ(cams_.CurrentCameraOf(), walk.Camera()) << "the walk's camera is shown";
            t += 0.25f;
            stops.push_back(walk.gridIndex);
            if (walk.state == GridWalk::kWalk && named) {
                gBusy = !gBusy; // the name takes a frame to say
            }
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(walk.gridIndex, 2);
        // From the walk's start to each step: 2.25 s a car unnamed; named, a frame of speech per car.
        const auto first = std::find(stops.begin(), stops.end(), 0);
        const auto second = std::find(stops.begin(), stops.end(), 1);
        const auto third = std::find(stops.begin(), stops.end(), 2);
        ASSERT_TRUE(first != stops.end() && second != stops.end() && third != stops.end());
        EXPECT_EQ(second - first, named ? 2 : 9);
        EXPECT_EQ(third - second, named ? 2 : 9);
        const std::vector<std::string> shown =
            named ? std::vector<std::string>{"show 2 on", "show 0 on", "grid 0", "step",
                                             "grid 1",    "step",      "grid 2", "step"}
                  : std::vector<std::string>{"show 2 on", "show 0 on", "step", "step", "step"};
        EXPECT_EQ(gCalls, shown);
        // The camera went down the grid (-z) from its lead-in past the first cars, at the walk's height.
        EXPECT_LT(-walk.Camera()->position[2], -5.0f);
        EXPECT_NEAR(walk.Camera()->position[1], -0.65f, 0.05f);
        gCalls.clear();
        walk.End();
        walk.End();
        EXPECT_EQ(gCalls, (std::vector<std::string>{"show -1 off", "show 1 on", "stop"}));
        EXPECT_EQ(cams_.CurrentCameraOf(), before);
    }
}

// With the program's own links and no sound device the commentary cannot speak: the walk does not count it
// as naming the drivers and pauses 2.25 s at each car, whatever the commentary amount.
TEST_F(CinematicScriptTest, WithoutASoundDeviceTheGridWalkPausesAtEachCar) {
    GridWalk::links = savedLinks_;
    ASSERT_FALSE(gCommentary.CanSpeak());
    const int32_t savedDetail = gPlayerFile.commentaryDetail.value;
    gPlayerFile.commentaryDetail.value = 3;
    ASSERT_TRUE(Commentary::IsPhraseEnabled(GridWalk::kGridOrderPhrase));
    for (int slot = 1; slot < 3; ++slot) {
        AddCar(slot, kControlAI);
    }
    for (int slot = 0; slot < 3; ++slot) {
        gDynMan.slots[static_cast<size_t>(slot)].scoring.gridPosition = 3 - slot;
    }
    GridWalk& walk = script_.gridWalk;
    walk.Reset();
    gClock.scaledFrameTime = 0.25;
    gClock.frameTime = 0.25;
    std::vector<int> stops;
    int result = 0;
    for (int frame = 0; result == 0 && frame < 240; ++frame) {
        result = walk.Frame();
        stops.push_back(walk.gridIndex);
    }
    gPlayerFile.commentaryDetail.value = savedDetail;
    EXPECT_EQ(result, 1);
    const auto first = std::find(stops.begin(), stops.end(), 0);
    const auto second = std::find(stops.begin(), stops.end(), 1);
    const auto third = std::find(stops.begin(), stops.end(), 2);
    ASSERT_TRUE(first != stops.end() && second != stops.end() && third != stops.end());
    EXPECT_EQ(second - first, 9) << "2.25 s at 0.25 s a frame";
    EXPECT_EQ(third - second, 9);
}

// A GRIDWALK event runs the walk to its end inside a script, and finishing the script mid-walk ends it.
TEST_F(CinematicScriptTest, AGridWalkEventRunsTheWalkAndFinishEndsIt) {
    ASSERT_TRUE(Prepare("PreRacePresentation\n{\n" + Event("    Type=GRIDWALK\n") +
                        Event("    Type=SCRIPT_END\n") + "}\n"));
    ASSERT_TRUE(script_.TakeCamera());
    int frames = 0;
    while (script_.IsRunning() && frames < 400) {
        Run(0.1f);
        ++frames;
    }
    EXPECT_EQ(script_.state, CinematicScript::kEnded);
    EXPECT_TRUE(script_.gridWalk.ended);
    // One car: the countdown (3 s), 2.25 s to its place and 2.25 s there, the final pause (3 s), and a
    // frame for each hand-over.
    EXPECT_NEAR(static_cast<float>(frames) * 0.1f, 11.0f, 0.5f);

    ASSERT_TRUE(Prepare("PreRacePresentation\n{\n" + Event("    Type=GRIDWALK\n") + "}\n"));
    ASSERT_TRUE(script_.TakeCamera());
    Run(0.1f);
    Run(0.1f);
    ASSERT_TRUE(script_.gridWalk.started);
    gCalls.clear();
    script_.Finish();
    EXPECT_TRUE(script_.gridWalk.ended);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"show -1 off", "show 1 on", "stop", "stop"}));
    EXPECT_EQ(script_.state, CinematicScript::kReset);
    cams_.Update();
    EXPECT_NE(cams_.CurrentCameraOf(), script_.gridWalk.Camera());
}

} // namespace

} // namespace cinematic_script_test
