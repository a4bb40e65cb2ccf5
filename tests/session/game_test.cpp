#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/name_samples.h"
#include "audio/sound.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/message_center.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/app_gizmo_man.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "phase_trace.h"
#include "platform/files.h"
#include "platform/window/window.h"
#include "presentation/reaction_particles.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

namespace game_test {

namespace {

namespace fs = std::filesystem;

TEST(GameTest, SessionNamesInBothForms) {
    struct Case {
        int type;
        const char* display;
        const char* key;
    };
    const std::vector<Case> cases = {
        {0, "Test Day", "TestDay"},     {1, "Practice 1", "Practice1"},
        {2, "Practice 2", "Practice2"}, {3, "Practice 3", "Practice3"},
        {4, "Practice 4", "Practice4"}, {5, "Qualify", "Qualify"},
        {6, "Warmup", "Warmup"},        {7, "Race", "Race"},
        {8, "Unknown", "Unknown"},      {-1, "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetSessionName(c.type, true), c.display) << c.type;
        EXPECT_STREQ(GetSessionName(c.type, false), c.key) << c.type;
    }
}

TEST(GameTest, InitialValues) {
    const Game game;
    EXPECT_EQ(game.state, kStateEnter);
    EXPECT_EQ(game.authority, 3);
    EXPECT_EQ(game.sessionType, kSessionPractice1);
    EXPECT_EQ(game.racePhase, kPhaseBeforeStart);
    EXPECT_EQ(game.paused, 0);
    EXPECT_EQ(game.version, 0.0f);
    EXPECT_EQ(game.ownChecksum, -1);
}

// The video manager's scene and loading links reach race control and the menus.
TEST(GameLinksTest, TheLoadedScenesPitBoxesAreRaceControlsAndTheMenusFollowTheLoad) {
    ASSERT_NE(VidMan::links.findPitBoxes, nullptr);
    Scene scene;
    Instance* door = nullptr;
    Instance* tent = nullptr;
    ASSERT_EQ(scene.CreateInstanceNamed(&door, "PDOOR03", Scene::kCreateWithSurface), 0);
    scene.AddInstance(door);
    ASSERT_EQ(scene.CreateInstanceNamed(&tent, "PTENT51", Scene::kCreateWithSurface), 0);
    scene.AddInstance(tent);
    VidMan::links.findPitBoxes(&scene);
    EXPECT_EQ(gSteward.pitDoors[3], door);
    EXPECT_EQ(gSteward.pitTents[51], tent);
    EXPECT_EQ(gSteward.pitTents[3], nullptr);
    EXPECT_EQ(gSteward.pitDoors[51], nullptr);
    // No scene (it went): the boxes are forgotten.
    VidMan::links.findPitBoxes(nullptr);
    EXPECT_EQ(gSteward.pitDoors[3], nullptr);
    EXPECT_EQ(gSteward.pitTents[51], nullptr);

    ASSERT_NE(VidMan::links.drawLoadingPage, nullptr);
    ASSERT_EQ(gAppGizmoMan, nullptr);
    // Without the menus nothing is drawn; with them their loading page takes the progress.
    VidMan::links.drawLoadingPage(50.0f);
    gAppGizmoMan = new AppGizmoMan();
    VidMan::links.drawLoadingPage(101.5f);
    EXPECT_EQ(gAppGizmoMan->LoadingProgress(), 101);
    delete gAppGizmoMan;
    gAppGizmoMan = nullptr;
}

TEST(GamePauseTest, UnpausingRemovesThePausedLine) {
    gPlayerFile.messageCenterDetail.value = gPlayerFile.messageCenterDetail.maximum;
    gMessageCenter.Clear();
    gMessageCenter.Post("PAUSED", 1, MessageCenter::kLevelColour);
    gMessageCenter.Post("Other", 1, MessageCenter::kLevelColour);
    gGame.SetPaused(true);
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_EQ(gMessageCenter.Count(), 2);
    gGame.SetPaused(false);
    EXPECT_FALSE(gGame.IsPaused());
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "Other");
    gMessageCenter.Clear();
}

// Runs the phases in a scratch copy of the demo content, with the trace log at level 2 and the
// single-instance lock in the scratch folder.
class PhaseMachineTest : public ::testing::Test {
protected:
    // Folders the game creates take the case of the configuration's upper-cased values.
    static std::string Native(const char* systemPath) { return platform::NativePath(systemPath); }
    std::string Trace() const { return ReadAll(Native("Log\\trace.txt")); }
    // After Setup: the player's car alone. What these tests check is the phases, the track and the weather,
    // which the demo field would only make slower to load.
    static void PlayerAlone() {
        gDynMan.vehicleCount = 1;
        gDynMan.BuildVehicleList();
    }

    DemoGameScope game_{2};
    const TempDir& dir_ = game_.Dir();
};

TEST_F(PhaseMachineTest, WholeSkipOptionsRunCallsEveryManagerInOrder) {
    // A sound system on a loopback device, to see the session's mix chosen.
    SoundSystem::Instance().SetLoopbackOutput(true);
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_NE(gSound.system, nullptr);
    EXPECT_EQ(gGame.state, kStateEnter);
    EXPECT_NE(gGame.ownChecksum, -1);
    EXPECT_GT(gSceneList.Count(), 0);
    EXPECT_GT(gVehicleList.Count(), 0);
    EXPECT_NE(gGameDatabase.Find("SceneOrder"), nullptr);
    ASSERT_EQ(gGame.Setup(), 0);
    PlayerAlone();
    EXPECT_EQ(gGame.state, kStateSetup);
    ASSERT_EQ(gGame.Init(), 0);
    EXPECT_EQ(gGame.state, kStateInit);
    // The session began with the player's setup folders and the garage's working copy for the local car.
    EXPECT_TRUE(platform::IsDirectory(Native("Save\\Tester\\Settings\\Demo").c_str()));
    EXPECT_STRCASEEQ(gDynMan.player->setupFile, "Save\\Tester\\tempGarage.svm");

    // A restart request restarts the session without Init.
    EXPECT_EQ(gGame.Restart(), 0);
    EXPECT_EQ(gGame.state, kStateRestart);
    gOptions.RequestRestart();
    gSound.SetMixPreference(0);
    EXPECT_EQ(gGame.Run(), 0);
    EXPECT_EQ(gGame.state, kStateRunning);
    // The running session mixes its sound with the session's mix-ahead, not the menus' shorter one.
    EXPECT_EQ(gSound.system->GetMixPreference(), SoundSystem::kSessionMixAhead);

    // The race menu requested for the next frame: one frame runs (its queue-2 message is dispatched),
    // then skip-options mode ends the session. What stays queued is what the weather's first step of the
    // frame posted after the dispatch, for the next frame: the sky's cloud names and the weather state, and a
    // lightning flash when the day's forecast brought a storm.
    EXPECT_EQ(gGame.Restart(), 0);
    // The session's sky chose its fair-weather and rain pictures from the circuits' cloud archive.
    EXPECT_EQ(std::string(gWeather.sky.fairName).rfind("CLOUDS", 0), 0u) << gWeather.sky.fairName;
    EXPECT_EQ(std::string(gWeather.sky.rainName).rfind("CLOUDR", 0), 0u) << gWeather.sky.rainName;
    gSteward.pitExitTraffic = 0;
    ASSERT_NE(gQueue2.Post(4, 33, 0, 255, 0.0f, 0, gGame.sessionType), nullptr);
    gSession.raceMenuRequest = 2;
    EXPECT_EQ(gGame.Run(), 1);
    EXPECT_EQ(gSteward.pitExitTraffic, 1);
    std::vector<int> left;
    GameMessage queued;
    while (gQueue2.ReadNext(&queued) != 0) {
        const int kind = queued.Class() * 100 + queued.Subtype();
        if (kind != 206) {
            left.push_back(kind);
        }
    }
    EXPECT_EQ(left, (std::vector<int>{205, 204}));

    gGame.authority = 2;
    gGame.Post();
    EXPECT_EQ(gGame.state, kStatePost);
    EXPECT_EQ(gGame.authority, 3);
    EXPECT_EQ(gGame.Setup(), 1);
    gGame.Exit();
    SoundSystem::Instance().SetLoopbackOutput(false);
    EXPECT_EQ(gGame.state, kStateExit);
    gTraceLog.Close();

    const std::vector<std::string> expected = ExpectedSkipOptionsRun(1);
    EXPECT_EQ(JoinLines(EnteredLines(Trace())), JoinLines(expected));
    EXPECT_TRUE(platform::FileExists("Save\\Tester\\Tester.PLR"));
}

// The session's track scene lives from VidMan::Init to VidMan::Post. Without a display adapter (SDL's dummy
// driver) it is loaded without device resources, and the track's first view shows it.
TEST_F(PhaseMachineTest, TheSessionLoadsTheDemoTrackAndFreesItAfterwards) {
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    PlayerAlone();
    EXPECT_EQ(gVidMan.scene, nullptr);
    const int32_t effects = gPlayerFile.specialFX.value;
    gPlayerFile.specialFX.value = 4;
    ASSERT_EQ(gGame.Init(), 0);
    gPlayerFile.specialFX.value = effects;
    // The surfaces' effects: every reaction of the demo terrain has its particle system, its picture loaded
    // from the circuits' effects archive, and the cars' own sparks, rain, smoke and flames are among them.
    ASSERT_GT(gSpecialFX.ReactionCount(), 0);
    for (int i = 0; i < gSpecialFX.ReactionCount(); ++i) {
        const ReactionParticles* particles = gSpecialFX.Particles(*gSpecialFX.Reaction(i));
        ASSERT_NE(particles, nullptr) << i;
        EXPECT_NE(particles->System(), nullptr) << "reaction " << i;
    }
    EXPECT_NE(gSpecialFX.sparkReaction, nullptr);
    EXPECT_NE(gSpecialFX.rainReaction, nullptr);
    EXPECT_NE(gSpecialFX.whiteSmokeReaction, nullptr);
    EXPECT_NE(gSpecialFX.blackSmokeReaction, nullptr);
    EXPECT_NE(gSpecialFX.flamesReaction, nullptr);
    ASSERT_NE(gVidMan.scene, nullptr);
    EXPECT_EQ(gVidMan.engine.engine->GetCurrentScene(), gVidMan.scene);
    // The five timing lines are race control's and the collision world's fixed lines; the walls, the pit
    // wall, the garages' front and the loose objects' floor are its static geometry, the cones and the tyre
    // stack its loose bodies.
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindFixed), SessionRules::kTimingLineCount);
    for (int i = 0; i < SessionRules::kTimingLineCount; ++i) {
        const Instance* line = gVidMan.scene->FindInstance(SessionRules::kTimingLineNames[i], nullptr);
        ASSERT_NE(line, nullptr) << SessionRules::kTimingLineNames[i];
        EXPECT_EQ(gSessionRules.timingLines[i], line);
        EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindFixed, i).instance, line);
    }
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindStatic), 16 + 3)
        << "16 wall sections, the pit wall, the garages' front, the floor";
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 6);
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindWheel),
              LooseObjectMan::kVehicleRecords * LooseObjectMan::kWheelsPerCar + 1);
    const View* view = gVidMan.scene->FindView("MAINVIEW");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, gVidMan.scene->GetFirstView());
    EXPECT_NE(view->flags & View::kFlagActive, 0u);
    // The player's car, the demo car, is loaded into the track scene (and leaves it with the session).
    const Instance* car = gVidMan.scene->FindInstance("SLOT000", nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(gDynMan.slots[0].vehicle.geometry.body.instance, car);
    EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlLocal);

    gGame.Post();
    EXPECT_EQ(gDynMan.slots[0].vehicle.geometry.body.instance, nullptr);
    EXPECT_EQ(gVidMan.scene, nullptr);
    EXPECT_EQ(gVidMan.engine.engine->GetCurrentScene(), nullptr);
    gGame.Exit();
    EXPECT_EQ(gVidMan.engine.engine, nullptr);
}

// The weather through the phases: the track's load writes the weekend's forecast; a session with the rain
// forced soaks the track, gives the computer-driven cars the demo road's wet grip, and its first frame
// darkens the sun and greys the fog.
TEST_F(PhaseMachineTest, ARainySessionSoaksTheTrackDarkensTheSunAndGreysTheFog) {
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    PlayerAlone();
    gPlayerFile.weather[0].value = Weather::kWeatherRandom;
    ASSERT_EQ(gGame.Init(), 0);
    EXPECT_EQ(ReadAll(Native("Log\\weather.txt")).rfind("Weather\n{\n TestDay\n {\n  Conditions=", 0), 0u);
    // The demo road: grip 1.0 dry, 0.78 wet (terrain.ini).
    EXPECT_FLOAT_EQ(gWeather.trackGripDry, 1.0f);
    EXPECT_FLOAT_EQ(gWeather.trackGripWet, 0.78f);

    gPlayerFile.weather[0].value = 5; // fixed: monsoon
    ASSERT_EQ(gGame.Restart(), 0);
    EXPECT_FLOAT_EQ(gWeather.cloudCover, 1.0f);
    EXPECT_NEAR(gWeather.rain, 0.8f, 1e-5f);
    EXPECT_EQ(gWeather.wetnessOnPath, gWeather.rain);
    EXPECT_EQ(gWeather.wetnessOffPath, gWeather.rain);
    gSession.raceMenuRequest = 2;
    EXPECT_EQ(gGame.Run(), 1);
    // Full cloud and 0.8 of full rain: 1 - 0.5 - (1 - 0.5) x 0.8 of the light.
    Light* sun = gVidMan.scene->GetDirectionalLight(0);
    ASSERT_NE(sun, nullptr);
    float light = -1.0f;
    sun->GetIntensity(Light::kDiffuse, &light);
    EXPECT_NEAR(light, 0.1f, 1e-4f);
    int32_t rgb[3] = {};
    gVidMan.scene->GetFogColor(&rgb[0], &rgb[1], &rgb[2]);
    for (int32_t channel : rgb) {
        EXPECT_GE(channel, 127);
        EXPECT_LE(channel, 150);
    }
    float start = -1.0f;
    float end = -1.0f;
    gVidMan.scene->GetFogRange(&start, &end);
    EXPECT_LT(end, 675.0f);
    gPlayerFile.weather[0].value = Weather::kWeatherRandom;
    gGame.Post();
    gGame.Exit();
}

TEST_F(PhaseMachineTest, ATrackThatDoesNotLoadStopsInit) {
    // The scene file names its archive, which is gone.
    fs::remove(fs::path(dir_.Path()) / "SeasonData/Circuits/Demo/Demo.mas");
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    EXPECT_EQ(gGame.Init(), 1);
    EXPECT_EQ(gVidMan.scene, nullptr);
    gGame.Exit();
    gTraceLog.Close();
    EXPECT_NE(
        Trace().find(
            "DRAV error loading scene file SEASONDATA\\CIRCUITS\\Demo\\Demo.SCN: Error opening MAS file"),
        std::string::npos)
        << Trace();
}

TEST_F(PhaseMachineTest, SecondInstanceEndsAtOnceAndStillWritesTheConfiguration) {
    platform::NamedMutex firstInstance;
    ASSERT_EQ(firstInstance.Create(kAppMutexName), platform::NamedMutex::Result::kCreated);
    fs::remove(fs::path(dir_.Path()) / "RuvoGT.ini");

    EXPECT_EQ(gGame.Enter(), 1);
    gGame.Exit();
    gTraceLog.Close();

    std::vector<std::string> expected;
    AppendEntered(expected, {"Game::Enter", "OSMan::Enter"});
    AppendGameExit(expected);
    EXPECT_EQ(JoinLines(EnteredLines(Trace())), JoinLines(expected));
    EXPECT_NE(ReadAll(dir_.File("RuvoGT.ini")).find("[COMPONENTS]"), std::string::npos);
    EXPECT_FALSE(platform::IsDirectory("Save"));
}

TEST_F(PhaseMachineTest, MissingCatalogueStopsEnter) {
    struct Case {
        const char* removed;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"SeasonData/Circuits", "No track (.scn file) found"},
        {"SeasonData/Vehicles", "No usable car (.veh file) found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        // One start is refused once: the case before left its refusal standing.
        gSession.ClearRefusal();
        const fs::path removed = fs::path(dir_.Path()) / c.removed;
        const fs::path kept = fs::path(dir_.Path()) / "kept";
        fs::rename(removed, kept);
        gTraceLog.Close();
        gTraceLog.ParseCommandLine("trace=2", gConfig.LogFolder());

        EXPECT_EQ(gGame.Enter(), 1);
        gGame.Exit();
        gTraceLog.Close();
        const std::string trace = Trace();
        EXPECT_NE(trace.find(c.message), std::string::npos);
        EXPECT_EQ(trace.find("Entered VidMan::Enter()"), std::string::npos);
        fs::rename(kept, removed);
    }
}

// A dedicated host stays in its frame loop: no menus, no restart after every frame. Only a request of the
// network layer restarts or ends its session; the quit message ends the session and then the program.
TEST_F(PhaseMachineTest, ADedicatedHostRunsItsSessionUntilARequestEndsIt) {
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    PlayerAlone();
    ASSERT_EQ(gGame.Init(), 0);
    gSession.netMode = NetComm::kModeDedicated;
    struct Case {
        const char* label;
        void (*request)();
        int result;
    };
    const Case cases[] = {
        {"restart", [] { gOptions.RequestRestart(); }, 0},
        {"leave", [] { gOptions.RequestLeave(); }, 1},
        {"next session", [] { gOptions.RequestSessionAdvance(); }, 1},
        {"quit", [] { gSession.RequestQuit(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetMenus();
        EXPECT_EQ(gGame.Restart(), 0);
        c.request();
        EXPECT_EQ(gGame.Run(), c.result);
    }

    // The quit message, taken in a frame, ends the session at the next one; the menus then end the program.
    ResetMenus();
    EXPECT_EQ(gGame.Restart(), 0);
    platform::PostQuitMessage(0);
    gSteward.pitExitTraffic = 0;
    ASSERT_NE(gQueue2.Post(4, 33, 0, 255, 0.0f, 0, gGame.sessionType), nullptr);
    EXPECT_EQ(gGame.Run(), 1);
    EXPECT_EQ(gSteward.pitExitTraffic, 1) << "the frame ran";
    EXPECT_TRUE(gSession.quitRequest);
    gGame.Post();
    EXPECT_EQ(gGame.Setup(), 1);
    gGame.Exit();
    gSession.netMode = NetComm::kModeOffline;
}

// The display lost while the session ends: Post's first steps (the effects' buffers, say) talk to the display
// before the results are written, and what Post has not kept yet is kept then, once. What a whole Post kept
// is not written again. (The program ends once the hook returns; here the game is only put away after.)
class DisplayLostAtTheEndTest : public PhaseMachineTest {
protected:
    // One session run to its end by a request to leave it.
    void RunSessionToItsEnd() {
        ASSERT_EQ(gGame.Enter(), 0);
        ASSERT_EQ(gGame.Setup(), 0);
        PlayerAlone();
        ASSERT_EQ(gGame.Init(), 0);
        EXPECT_EQ(gGame.Restart(), 0);
        gOptions.RequestLeave();
        EXPECT_EQ(gGame.Run(), 1);
    }
    // How many results files the trace says were written.
    int ResultsWritten() const {
        const std::string trace = Trace();
        int count = 0;
        for (size_t at = trace.find("results file is written"); at != std::string::npos;
             at = trace.find("results file is written", at + 1)) {
            ++count;
        }
        return count;
    }
    void PutAway() {
        gGame.Post();
        gGame.Exit();
    }
};

TEST_F(DisplayLostAtTheEndTest, AsPostBeginsTheSessionsResultsAreKeptOnce) {
    RunSessionToItsEnd();
    EXPECT_EQ(ResultsWritten(), 0);
    // Post's first step: nothing of the session is kept yet.
    gGame.state = kStatePost;
    gGame.SaveWithoutDisplay();
    EXPECT_EQ(ResultsWritten(), 1) << "the results of the session being ended";
    gGame.SaveWithoutDisplay();
    EXPECT_EQ(ResultsWritten(), 1) << "kept once";
    PutAway();
}

TEST_F(DisplayLostAtTheEndTest, AfterAWholePostNothingIsWrittenAgain) {
    RunSessionToItsEnd();
    gGame.Post();
    EXPECT_EQ(ResultsWritten(), 1);
    gGame.SaveWithoutDisplay();
    EXPECT_EQ(ResultsWritten(), 1);
    gGame.Exit();
}

// The profile brings its auto-load list along (read, written back, cleared for a new player) and marks the
// commentary name of its car's driver.
TEST_F(PhaseMachineTest, TheProfileCarriesItsAutoLoadListAndMarksItsDriversName) {
    ASSERT_EQ(gGame.Enter(), 0);
    const std::string list = Native("Save\\Tester\\Tester.gal");
    std::ofstream(list) << "AutoLoadEntry\n{\n  Track=\"Demo\"\n  File=\"quali.svm\"\n}\n\n";
    ASSERT_EQ(gPlayerFile.Load(), 0);
    ASSERT_EQ(gAutoLoadList.Count(), 1);
    EXPECT_STREQ(gAutoLoadList.Entry(0)->file.Text(), "quali.svm");

    // Setup saves the profile and reads it again: the list goes to its file and comes back, and the demo
    // car's driver is the one in use now that the commentary knows the drivers.
    ASSERT_EQ(gGame.Setup(), 0);
    EXPECT_NE(ReadAll(list).find("File=\"quali.svm\""), std::string::npos);
    ASSERT_EQ(gAutoLoadList.Count(), 1);
    // The catalogue's drivers: the demo car's and the season's field.
    int demoDriver = -1;
    for (int i = 0; i < gNameSamples.DriverCount(); ++i) {
        if (std::strcmp(gNameSamples.GetDriver(i)->name.Text(), "Demo Driver") == 0) {
            demoDriver = i;
        }
    }
    ASSERT_GE(demoDriver, 0);
    EXPECT_EQ(gNameSamples.GetDriver(demoDriver)->inUse, 1);

    // A new player starts without the old player's list.
    ASSERT_EQ(gPlayerFile.CreatePlayer("Newcomer"), 0);
    EXPECT_EQ(gAutoLoadList.Count(), 0);
    const std::string newList = Native("Save\\Newcomer\\Newcomer.gal");
    EXPECT_TRUE(fs::exists(newList)) << newList;
    EXPECT_EQ(ReadAll(newList), "");
    gGame.Exit();
    EXPECT_EQ(gNameSamples.DriverCount(), 0);
}

TEST_F(PhaseMachineTest, UnknownSeasonDatabaseFallsBackToTheDefault) {
    ASSERT_EQ(gGame.Enter(), 0);
    EXPECT_STREQ(gPlayerFile.gdb.value.Text(), "Zorv_2002.gdb");
    gGame.Exit();

    // A profile naming a database that does not exist gets the default one back.
    gGameDatabase.Clear();
    gPlayerFile.gdb.Set("Missing.gdb");
    ASSERT_EQ(gPlayerFile.Save(), 0);
    ASSERT_EQ(gGame.Enter(), 0);
    EXPECT_STREQ(gPlayerFile.gdb.value.Text(), "Zorv_2002.gdb");
    EXPECT_NE(gGameDatabase.Find("SceneOrder"), nullptr);
    gGame.Exit();
}

} // namespace

} // namespace game_test
