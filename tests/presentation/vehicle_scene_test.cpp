/*
 * Tests how a car template is turned into a scene file. The base fixture writes template text to a
 * scratch folder, has VehicleScene::Write make the scene and compares the whole result as a
 * string, so blank lines and trailing newlines count too. Tags are filled in by hand there; the
 * catalogue fixture goes through VehicleScene::Generate instead, where the list entry and the
 * control kind of slot 5 decide them. Game state, player settings and the trace log are globals,
 * so the fixtures set them up before each test and put back the state, the detail settings and the
 * slot's control afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "presentation/vehicle_scene.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace {

// Templates written to a scratch folder and the scene files VehicleScene writes from them; the trace log
// goes to the same folder.
class VehicleSceneTest : public ::testing::Test {
protected:
    // The state matters to the trace: a template that can't be opened is reported in kStateInit
    // but not in kStateRunning.
    void SetUp() override {
        gGame.state = kStateInit;
        gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    }
    // The log's file lies in dir_, so it is closed here, before the fixture and its folder are
    // destroyed.
    void TearDown() override {
        gTraceLog.Close();
        gGame.state = state_;
    }

    // The scene written from the template text with the tags; "" when Write failed.
    std::string Written(const std::string& text, const VehicleScene::Tags& tags,
                        const char* include = nullptr) {
        // Both file names are the same on each call, so a test that writes two cars uses one
        // template path for both, and trace checks can name car.gen.
        const std::string input = dir_.Write("car.gen", text);
        const std::string output = dir_.File("vehgen.scn");
        if (!VehicleScene::Write(input.c_str(), output.c_str(), tags, include)) {
            return "";
        }
        return ReadAll(output);
    }

    // Closes the log so that the file is complete when read. Call it after the last Write whose
    // messages matter.
    std::string Trace() {
        gTraceLog.Close();
        return ReadAll(dir_.File("trace.txt"));
    }

    // Initialised when the fixture is constructed, which is before SetUp changes the state.
    const int state_ = gGame.state;
    TempDir dir_;
};

// Detail 0 to 3 selects LOW, MED, HIGH or MAX. The showroom flag keeps its default; a test that
// needs it sets it on the result.
VehicleScene::Tags TagsFor(int slot, int detail, bool local) {
    VehicleScene::Tags tags;
    tags.slot = slot;
    tags.vehiclesFolder = "SEASONDATA\\VEHICLES\\";
    tags.teamFolder = "SEASONDATA\\VEHICLES\\TEAM1\\";
    tags.detail = detail;
    tags.localCar = local;
    return tags;
}

TEST_F(VehicleSceneTest, TagsAreReplacedAndSwitchesDisableTheRestOfTheirLine) {
    struct Case {
        const char* line;
        int slot;
        int detail;
        bool local;
        const char* expected;
    };
    // A detail switch passes only at its own level, not at higher ones: HIGH is off at 1 and on at
    // 2. A switch that fails becomes "//", one that passes or is unknown just vanishes. Letters
    // come out in upper case, spaces inside brackets go, and the slot is padded to three digits, 7
    // giving 007.
    const Case cases[] = {
        {"INSTANCE=SLOT<ID>", 7, 2, false, "INSTANCE=SLOT007"},
        {"INSTANCE=SLOT<id>", 103, 2, false, "INSTANCE=SLOT103"},
        {"MASFILE=<TEAMDIR>car.mas", 0, 0, false, "MASFILE=SEASONDATA\\VEHICLES\\TEAM1\\CAR.MAS"},
        {"SEARCHPATH=<VEHDIR>", 0, 0, false, "SEARCHPATH=SEASONDATA\\VEHICLES\\"},
        {"<HIGH>MESHFILE=Body_Hi.mts", 0, 1, false, "//MESHFILE=BODY_HI.MTS"},
        {"<HIGH>MESHFILE=Body_Hi.mts", 0, 2, false, "MESHFILE=BODY_HI.MTS"},
        {"<LOW>MESHFILE=B.MTS", 0, 0, false, "MESHFILE=B.MTS"},
        {"<MED>MESHFILE=B.MTS", 0, 0, false, "//MESHFILE=B.MTS"},
        {"<MAX>MESHFILE=B.MTS", 0, 3, false, "MESHFILE=B.MTS"},
        // What stands before a switch stays in force: only what follows it goes.
        {"MESHFILE=DASH.MTS <DASHHIGH>SHADOWCASTER=TRUE", 0, 2, false,
         "MESHFILE=DASH.MTS //SHADOWCASTER=TRUE"},
        {"MESHFILE=DASH.MTS <DASHHIGH>SHADOWCASTER=TRUE", 0, 2, true, "MESHFILE=DASH.MTS SHADOWCASTER=TRUE"},
        {"<DASHLOW>MESHFILE=LOWDASH.MTS", 0, 2, true, "//MESHFILE=LOWDASH.MTS"},
        {"<DASHLOW>MESHFILE=LOWDASH.MTS", 0, 2, false, "MESHFILE=LOWDASH.MTS"},
        {"<NOTSPIN>MESHFILE=X.MTS", 0, 2, false, "MESHFILE=X.MTS"},
        {"<SPIN>MESHFILE=X.MTS", 0, 2, false, "//MESHFILE=X.MTS"},
        {"POS=( 0.1, 0.2 ,0.3 ) // front", 0, 2, false, "POS=(0.1,0.2,0.3)"},
        {"<UNKNOWN>MESHFILE=X.MTS", 0, 2, false, "MESHFILE=X.MTS"},
    };
    for (const Case& c : cases) {
        // Of the two newlines expected, the first ends the line itself and the second is the empty
        // line that closes the scene.
        EXPECT_EQ(Written(std::string(c.line) + "\n", TagsFor(c.slot, c.detail, c.local)),
                  std::string(c.expected) + "\n\n")
            << c.line;
    }
}

TEST_F(VehicleSceneTest, CommentLinesAreDroppedAndTheSceneEndsWithAnEmptyLine) {
    const std::string text = "// a car\nINSTANCE=SLOT<ID>\n{\n  // the body\n\n  MESHFILE=body.mts\n}";
    // The comment line leaves no trace, while the blank line after it is kept. Indentation is
    // stripped, and the last brace gets the newline the template lacks.
    EXPECT_EQ(Written(text, TagsFor(4, 2, false)), "INSTANCE=SLOT004\n{\n\nMESHFILE=BODY.MTS\n}\n\n");
}

TEST_F(VehicleSceneTest, TheShowroomSceneFollowsItsIncludeFileAndDropsEveryDetailLine) {
    const std::string include = dir_.Write("vview.scn", "// the showroom\nVIEW=MAIN\n{\n}\n");
    // Detail -1 equals none of the four levels, so each detail line is disabled.
    VehicleScene::Tags tags = TagsFor(0, -1, false);
    tags.showroom = true;
    const std::string text =
        "<SPIN>ANIMFILE=TURN.ANM\n<NOTSPIN>MESHFILE=A.MTS\n<LOW>L\n<MED>M\n<HIGH>H\n<MAX>X\n";
    // The include's text comes first, without its comment line and with no blank line before the
    // template. The showroom flag turns SPIN on and NOTSPIN off, the reverse of a car on track.
    EXPECT_EQ(Written(text, tags, include.c_str()),
              "VIEW=MAIN\n{\n}\nANIMFILE=TURN.ANM\n//MESHFILE=A.MTS\n//L\n//M\n//H\n//X\n\n");
}

TEST_F(VehicleSceneTest, ALessThanWithoutItsEndIsTracedAndTheRestOfTheLineLeftOut) {
    // The text before the stray "<" survives with its trailing space, and the next line is read
    // normally.
    EXPECT_EQ(Written("MESHFILE=A.MTS <HIGH\nPOS=(1,2,3)\n", TagsFor(0, 2, false)),
              "MESHFILE=A.MTS \nPOS=(1,2,3)\n\n");
    EXPECT_NE(Trace().find("< does not have matching > in " + dir_.File("car.gen")), std::string::npos);
}

// A template cut short inside its instances: what was read is written, and the cut is told once for the
// template, not once for each car made from it.
TEST_F(VehicleSceneTest, ATemplateCutShortIsToldOnceAndWhatWasReadIsWritten) {
    // Two braces are opened and none closed, hence the 2 blocks in the message.
    const std::string cut = "INSTANCE=SLOT<ID>\n{\n  MESHFILE=body.mts\n  INSTANCE=LFTIRE\n  {\n";
    EXPECT_EQ(Written(cut, TagsFor(1, 2, false)),
              "INSTANCE=SLOT001\n{\nMESHFILE=BODY.MTS\nINSTANCE=LFTIRE\n{\n\n");
    Written(cut, TagsFor(2, 2, false));
    const std::string trace = Trace();
    const std::string told =
        "The car graphics file " + dir_.File("car.gen") + " is cut short (2 blocks not closed";
    ASSERT_NE(trace.find(told), std::string::npos) << trace;
    // Searching from one past the first match finds only a second report.
    EXPECT_EQ(trace.find(told, trace.find(told) + 1), std::string::npos) << "told twice: " << trace;
}

TEST_F(VehicleSceneTest, AMissingTemplateWritesNothingAndIsTracedOutsideTheRaceLoop) {
    const std::string missing = dir_.File("none.gen");
    const std::string output = dir_.File("vehgen.scn");
    EXPECT_FALSE(VehicleScene::Write(missing.c_str(), output.c_str(), TagsFor(0, 2, false), nullptr));
    EXPECT_EQ(ReadAll(output), "");
    // From here a failed open must stay silent; the second file name lets the trace show which
    // call was reported.
    gGame.state = kStateRunning;
    const std::string quiet = dir_.File("quiet.gen");
    EXPECT_FALSE(VehicleScene::Write(quiet.c_str(), output.c_str(), TagsFor(0, 2, false), nullptr));
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Could not open " + missing), std::string::npos) << trace;
    EXPECT_EQ(trace.find("quiet.gen"), std::string::npos) << trace;
}

TEST_F(VehicleSceneTest, AnOverlongTemplateLineIsCutAndTheNextLineReadWhole) {
    const std::string longLine = "MESHFILE=" + std::string(500, 'A') + "\n";
    const std::string written = Written(longLine + "POS=(1,2,3)\n", TagsFor(0, 2, false));
    // The line is cut to 383 characters: 9 for "MESHFILE=" and 374 of the 500 letters. The other
    // 126 are discarded rather than read as a line of their own.
    EXPECT_EQ(written, "MESHFILE=" + std::string(383 - 9, 'A') + "\nPOS=(1,2,3)\n\n");
}

// The demo car through the catalogue: the slot's number, the car's folder, and the detail and dashboard the
// control kind of the slot chooses.
class VehicleSceneCatalogueTest : public VehicleSceneTest {
protected:
    void SetUp() override {
        VehicleSceneTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        // The scan has to come before the selection, and an empty list ends the setup here.
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        entry_ = gVehicleList.CurrentIndex();
        detail_[0] = gPlayerFile.playerDetail.value;
        detail_[1] = gPlayerFile.opponentDetail.value;
    }
    void TearDown() override {
        gDynMan.slots[5].vehicle.SetControl(kControlNone, false);
        gPlayerFile.playerDetail.value = detail_[0];
        gPlayerFile.opponentDetail.value = detail_[1];
        VehicleSceneTest::TearDown();
    }

    std::string Generated(int32_t control) {
        // Generate is given only the slot number, so the control kind must be in the slot before
        // the call.
        gDynMan.slots[5].vehicle.SetControl(control, false);
        const std::string output = dir_.File("vehgen.scn");
        EXPECT_TRUE(VehicleScene::Generate(output.c_str(), entry_, 5, nullptr));
        return ReadAll(output);
    }

    CatalogueScope catalogues_;
    // Entered during construction, so the relative folders set in SetUp already resolve against
    // the demo directory when the list is scanned.
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
    int entry_ = -1;
    int32_t detail_[2] = {};
};

TEST_F(VehicleSceneCatalogueTest, TheDemoCarsSceneNamesItsSlotItsArchiveAndItsDashboardForTheLocalCarOnly) {
    const std::string local = Generated(kControlLocal);
    EXPECT_NE(local.find("MASFILE=SEASONDATA\\VEHICLES\\DEMO\\DEMO.MAS\n"), std::string::npos) << local;
    EXPECT_NE(local.find("INSTANCE=SLOT005\n"), std::string::npos);
    // The leading newline makes this match an active line only; a disabled one has "//" after the
    // newline.
    EXPECT_NE(local.find("\nMESHFILE=DEMOCOCKPIT.MTS\n"), std::string::npos);
    const std::string other = Generated(kControlAI);
    EXPECT_NE(other.find("\n//MESHFILE=DEMOCOCKPIT.MTS\n"), std::string::npos) << other;
}

TEST_F(VehicleSceneCatalogueTest,
       TheDetailLevelIsThePlayersForTheLocalAndReplayedCarAndTheOpponentsOtherwise) {
    // One line for each level, so the output shows directly which detail was chosen.
    const std::string templ = dir_.Write("detail.gen", "<LOW>L\n<MED>M\n<HIGH>H\n<MAX>X\n");
    VehicleEntry* entry = gVehicleList.Entry(entry_);
    ASSERT_NE(entry, nullptr);
    entry->graphicsFile.Assign(templ.c_str());
    // The two settings take opposite ends of the range, so a mix-up between player and opponent
    // changes the output.
    gPlayerFile.playerDetail.value = 3;
    gPlayerFile.opponentDetail.value = 0;
    EXPECT_EQ(Generated(kControlLocal), "//L\n//M\n//H\nX\n\n");
    EXPECT_EQ(Generated(kControlReplay), "//L\n//M\n//H\nX\n\n");
    EXPECT_EQ(Generated(kControlAI), "L\n//M\n//H\n//X\n\n");
    EXPECT_EQ(Generated(kControlRemote), "L\n//M\n//H\n//X\n\n");
}

} // namespace
