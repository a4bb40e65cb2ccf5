/*
 * Takes a pit crew from script text to visible, posed actors. Each fixture test writes a script to
 * a temporary file and parses it into actors with clips, each clip tied to an event by name.
 * Planning a stop or a stop/go then turns the events into start times, from which actors are posed
 * and shown. Parsing has to come first, since planning works on the parsed clips and their
 * lengths. The last test checks the committed demo files against their generator.
 */
#include "vehicle/pitcrew.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_file.h"
#include "lib/pit_crew_content.h"
#include "temp_dir.h"
#include "vehicle/pit_state.h"

namespace {

// A crew of a lollipop man, a jack man, a fuel man and the front-left wheel props.
const char* const kScript = R"(// crew of the test
ACTOR "lman"
DETAIL 0
MESH LMAN.MTS
POSITION 1.0 0.0 -3.5
ROTATE 90
MOVE LOLLI lollipop_down 0.0
MOVE LOLLI Lollipop_Up 2.0

ACTOR JACK
DETAIL 2
MESH JACKMAN.MTS
MOVE JACKF FRONT_JACK_UP 0
MOVE JACKF FRONT_JACK_DOWN 1.5
MOVE WAIT NO_SUCH_EVENT 0

ACTOR FUEL
MESH FUELMAN.MTS
MOVE HOSE FUEL_IN 0
MOVE HOSE FUEL_OUT 3

ACTOR WHEEL1
MESH LFWHEELOFF.MTS
MOVE WOFF FRONT_LEFT_WHEEL 0
ACTOR WHEEL2
MESH lfwheelon.mts
MOVE WON FRONT_LEFT_WHEEL 0
)";

class PitCrewTest : public ::testing::Test {
protected:
    // The crew of the script, each clip given `length` s of animation after its first frame.
    void Parse(const std::string& text, float length = 1.0f) {
        TextFile file;
        ASSERT_TRUE(file.OpenRead(dir_.Write("PITCREW.SCR", text).c_str(), 1));
        crew_.Parse(file);
        // The length is set by hand before any planning, because clip ends follow from it: a wheel
        // clip that starts at 1.5 with length 1 ends at 2.5. One unit of frame lasts one second
        // here.
        for (auto& actor : crew_.actors) {
            for (PitCrewClip& clip : actor->clips) {
                clip.lastFrame = clip.firstFrame + length;
            }
        }
    }
    const PitCrewActor& Actor(int i) const { return *crew_.actors[static_cast<size_t>(i)]; }

    TempDir dir_;
    PitCrew crew_;
};

TEST_F(PitCrewTest, ScriptGivesActorsWheelPropsAndClips) {
    Parse(kScript);
    ASSERT_EQ(crew_.actors.size(), 5u);
    const PitCrewActor& lollipop = Actor(0);
    EXPECT_STREQ(lollipop.name, "LMAN");
    EXPECT_STREQ(lollipop.mesh, "LMAN.MTS");
    EXPECT_EQ(lollipop.lollipop, 1);
    EXPECT_FLOAT_EQ(lollipop.position[2], -3.5f);
    EXPECT_FLOAT_EQ(lollipop.orientation[1], 90.0f * 0.01745433f);
    ASSERT_EQ(lollipop.clips.size(), 2u);
    EXPECT_EQ(lollipop.clips[0].event, kPitEventLollipopDown);
    EXPECT_EQ(lollipop.clips[1].event, kPitEventLollipopUp);
    EXPECT_FLOAT_EQ(lollipop.clips[1].firstFrame, 2.0f);
    EXPECT_EQ(Actor(1).minimumDetail, 2);
    EXPECT_EQ(Actor(1).lollipop, 0);
    // An unknown event keeps its clip, and its index, but marks it as one that never happens.
    EXPECT_EQ(Actor(1).clips[2].event, kPitEventNever);
    EXPECT_EQ(Actor(1).wheel, -1);
    EXPECT_EQ(Actor(3).wheel, 0);
    // The OFF and ON props belong to the same wheel 0, but just the ON one shows at the start.
    EXPECT_EQ(Actor(3).startVisible, 0);
    EXPECT_EQ(Actor(4).wheel, 0);
    EXPECT_EQ(Actor(4).startVisible, 1);
    // kPitEventNever ends the range of real events, so a name added before it must parse back to
    // its own number.
    for (int e = 0; e < kPitEventNever; ++e) {
        EXPECT_EQ(ParsePitCrewEvent(GetPitCrewEventName(e)), e);
    }
    EXPECT_EQ(ParsePitCrewEvent(nullptr), kPitEventNever);
}

TEST_F(PitCrewTest, OverlongWordsAndLinesAreCutNeverOverrun) {
    const std::string longName(300, 'N');
    const std::string longEvent(100, 'E');
    // The mesh extension falls past the cut and is lost. The event, though cut, must not swallow
    // the 1.5 that follows it, and the digits after POSITION must not spill into the next line,
    // which still opens a second actor.
    std::string script = "ACTOR " + longName + "\nMESH " + longName + ".MTS\nMOVE " + std::string(100, 'F') +
                         " " + longEvent + " 1.5\nPOSITION 1 2 3 " + std::string(600, '9') + "\nACTOR \"" +
                         longName + "\"\n";
    Parse(script);
    ASSERT_EQ(crew_.actors.size(), 2u);
    EXPECT_EQ(std::string(Actor(0).name), std::string(PitCrewActor::kNameSize - 1, 'N'));
    EXPECT_EQ(std::string(Actor(0).mesh), std::string(PitCrewActor::kNameSize - 1, 'N'));
    ASSERT_EQ(Actor(0).clips.size(), 1u);
    EXPECT_EQ(Actor(0).clips[0].event, kPitEventNever);
    EXPECT_FLOAT_EQ(Actor(0).clips[0].firstFrame, 1.5f);
    EXPECT_FLOAT_EQ(Actor(0).position[2], 3.0f);
    EXPECT_EQ(std::string(Actor(1).name).size(), static_cast<size_t>(PitCrewActor::kNameSize - 1));
}

TEST_F(PitCrewTest, AFullStopTimesEveryEvent) {
    Parse(kScript, 1.0f);
    PitStopPlan plan;
    plan.delay = 1.0f;
    plan.tyres = 1;
    plan.wheelTimes[0] = 0.5f;
    plan.wheelTimes[3] = 1.5f;
    plan.refuel = 1;
    plan.hoseDelay = 0.5f;
    plan.fillTime = 5.0f;
    crew_.PlanStop(plan);
    // Wheels at 1.5 and 2.5: jacks down at 2.5 + 5.5 - 1 = 7; fuel in at 1.5, out at 6.5; the stop ends at
    // max(8 + 1, 1.5 + 5 + 1.5) = 9, so the lollipop rises at 5.4.
    EXPECT_FLOAT_EQ(Actor(0).clips[0].start, 0.0f);
    EXPECT_FLOAT_EQ(Actor(0).clips[1].start, 9.0f - 3.6f);
    EXPECT_FLOAT_EQ(Actor(1).clips[0].start, 0.0f);
    EXPECT_FLOAT_EQ(Actor(1).clips[1].start, 7.0f);
    EXPECT_FLOAT_EQ(Actor(1).clips[2].start, VehiclePitState::kNever);
    EXPECT_FLOAT_EQ(Actor(2).clips[0].start, 1.5f);
    EXPECT_FLOAT_EQ(Actor(2).clips[1].start, 6.5f);
    EXPECT_FLOAT_EQ(Actor(3).clips[0].start, 1.5f);
    EXPECT_FLOAT_EQ(Actor(3).clips[0].end, 2.5f);

    // Without tyres the wheel props never move: ON wheels stay, OFF wheels go once the stop is over.
    PitStopPlan fuelOnly;
    fuelOnly.refuel = 1;
    fuelOnly.fillTime = 2.0f;
    crew_.PlanStop(fuelOnly);
    EXPECT_FLOAT_EQ(Actor(3).clips[0].start, VehiclePitState::kNever);
    // With no delay and no hose wait the stop ends at 2 + 1.5 = 3.5, so the lollipop's start is
    // -0.1; it is not clamped to 0.
    EXPECT_FLOAT_EQ(Actor(0).clips[1].start, 3.5f - 3.6f);
    // The argument tells whether the stop is still under way: the OFF wheel shows during it and is
    // hidden after.
    crew_.RefreshVisibility(true);
    EXPECT_EQ(Actor(3).visible, 1);
    crew_.RefreshVisibility(false);
    EXPECT_EQ(Actor(3).visible, 0);
    EXPECT_EQ(Actor(4).visible, 1);
    // Planned again with tyres, the same call shows the opposite pair: visibility depends on the
    // last plan as well as on the argument.
    crew_.PlanStop(plan);
    crew_.RefreshVisibility(false);
    EXPECT_EQ(Actor(3).visible, 1) << "the old wheel lies on the ground after a tyre change";
    EXPECT_EQ(Actor(4).visible, 0);
}

TEST_F(PitCrewTest, AStopGoOfTenSecondsRaisesTheLollipopAt6Point4) {
    Parse(
        "ACTOR LOLLIPOP\nMOVE UP 10SEC_LOLLIPOP_UP 0\nMOVE DOWN 10SEC_LOLLIPOP_DOWN 0\n"
        "ACTOR S\nMOVE A 10SEC_SMAN2 0\nMOVE B 10SEC_SMAN3 0\nMOVE C 10SEC_SMAN4 0\nMOVE D LOLLIPOP_UP 0\n");
    crew_.PlanStopGo(10.0f);
    // 10 - 3.6 = 6.4, the same lead before the end as in a full stop. Clips keep the script's
    // order, so UP comes first although it starts later.
    EXPECT_FLOAT_EQ(Actor(0).clips[0].start, 6.4f);
    EXPECT_FLOAT_EQ(Actor(0).clips[1].start, 0.0f);
    EXPECT_FLOAT_EQ(Actor(1).clips[0].start, 2.5f);
    EXPECT_FLOAT_EQ(Actor(1).clips[1].start, 5.0f);
    EXPECT_FLOAT_EQ(Actor(1).clips[2].start, 7.5f);
    // The plain LOLLIPOP_UP belongs to an ordinary stop, so a stop/go leaves it without a time.
    EXPECT_FLOAT_EQ(Actor(1).clips[3].start, VehiclePitState::kNever);
}

TEST_F(PitCrewTest, ActorsPoseBetweenAndAfterTheirClips) {
    Parse("ACTOR A\nMOVE X FUEL_IN 1\nMOVE Y FUEL_OUT 10\nACTOR NEVER\nMOVE Z NO_EVENT 4\n", 2.0f);
    PitStopPlan plan;
    plan.refuel = 1;
    plan.hoseDelay = 1.0f;
    plan.fillTime = 4.0f;
    crew_.PlanStop(plan); // X over [1, 3], Y over [5, 7]
    PitCrewActor& a = *crew_.actors[0];
    struct Case {
        float t;
        int clip;
        float frame;
    };
    // Before X starts its first frame is held (1), and between the clips its last one (3). Inside
    // a clip the frame runs with the time: at 6 s Y is 1 s in, so 10 + 1 = 11. After Y the pose
    // stays at 12.
    for (const Case& c : {Case{0.0f, 0, 1.0f}, Case{2.0f, 0, 2.0f}, Case{4.0f, 0, 3.0f}, Case{6.0f, 1, 11.0f},
                          Case{9.0f, 1, 12.0f}}) {
        a.SetAnimTime(c.t);
        EXPECT_EQ(a.posedClip, c.clip) << c.t;
        EXPECT_FLOAT_EQ(a.posedFrame, c.frame) << c.t;
    }
    // The same time twice poses nothing again.
    a.posedFrame = -5.0f;
    // Neither clip reaches frame -5, so the value survives only if the call returns without
    // posing.
    a.SetAnimTime(9.0f);
    EXPECT_FLOAT_EQ(a.posedFrame, -5.0f);
    // An actor whose clips never happen keeps its first frame.
    PitCrewActor& never = *crew_.actors[1];
    for (float t : {0.0f, 50.0f, 500.0f}) {
        never.SetAnimTime(t);
        EXPECT_FLOAT_EQ(never.posedFrame, 4.0f) << t;
    }
}

TEST_F(PitCrewTest, StartShowsByStartFlagAndLollipopOnly) {
    Parse(kScript);
    // With true the lollipop man alone appears; even the ON wheel, visible by its start flag,
    // stays hidden.
    crew_.Start(true);
    EXPECT_TRUE(crew_.Running());
    EXPECT_EQ(Actor(0).visible, 1);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(Actor(i).visible, 0) << i;
    }
    crew_.Start(false);
    EXPECT_EQ(Actor(1).visible, 0) << "a running crew is not started again";
    crew_.Stop();
    crew_.Start(false);
    EXPECT_EQ(Actor(1).visible, 1);
    EXPECT_EQ(Actor(3).visible, 0);
    EXPECT_EQ(Actor(4).visible, 1);
    crew_.SetStartTime(100.0f);
    crew_.Advance(101.0f);
    // Advance takes absolute time: 101 less the start time of 100 gives 1 s of animation.
    EXPECT_FLOAT_EQ(Actor(0).animationTime, 1.0f);
    crew_.Stop();
    EXPECT_FALSE(crew_.Running());
    EXPECT_EQ(crew_.flags, 0u);
    EXPECT_EQ(Actor(0).visible, 0);
}

} // namespace

namespace {

TEST(DemoPitCrewTest, TheCommittedFilesAreTheGeneratedOnesAndTheirScriptsReadWhole) {
    const std::string season = std::string(VARONDA_DEMO_DIR) + "/SeasonData/";
    const std::vector<tools::PitCrewFile> files = tools::BuildPitCrew();
    ASSERT_EQ(files.size(), 6u);
    std::vector<tools::PitCrewFile> all = files;
    for (tools::PitCrewFile& grid : tools::BuildGridFigures()) {
        all.push_back(std::move(grid));
    }
    for (const tools::PitCrewFile& file : all) {
        EXPECT_EQ(ReadAll(season + file.path), std::string(file.bytes.begin(), file.bytes.end()))
            << file.path << ": run makepits data/demo/SeasonData";
    }
    struct Case {
        const char* script;
        size_t actors;
    };
    for (const Case& c : {Case{"PITS/NORMAL/PITCREW.SCR", 10}, Case{"PITS/LEFT/PITCREW.SCR", 10},
                          Case{"PITS/10SEC/PITCREW.SCR", 3}}) {
        TextFile file;
        ASSERT_TRUE(file.OpenRead((season + c.script).c_str(), 1)) << c.script;
        PitCrew crew;
        EXPECT_EQ(static_cast<size_t>(crew.Parse(file)), c.actors) << c.script;
        for (const auto& actor : crew.actors) {
            EXPECT_FALSE(actor->clips.empty()) << actor->name;
            for (const PitCrewClip& clip : actor->clips) {
                // A misspelt event parses without an error and its clip would never play, so this
                // check is what brings it to light.
                EXPECT_NE(clip.event, kPitEventNever) << c.script << " " << actor->name;
            }
        }
    }
}

} // namespace
