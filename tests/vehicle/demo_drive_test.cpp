// The player's demo car driven through the real session on the demo circuit, headless: the game's phases
// load the track, its collision world and the car onto its garage spot, and the frame loop's managers run
// with the session clock moved by the test. A driver works the controls as a controller's axes would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/adapter_identity.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "lib/track_builder.h"
#include "net/NetComm.h"
#include "physics/hd/hdvehicle.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/loose_objects.h"
#include "vehicle/scoring.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 60.0; // s

// The controls the driver works, and what they were before.
constexpr ControlId kDriven[] = {kControlAccelerate, kControlBrake, kControlSteerLeft, kControlSteerRight};

// How far (m) a point lies from the demo circuit's centreline across the track, positive outside: the
// straights run along z at x = +-R over |z| <= half, the turns are half circles about (0, +-half).
float AcrossCentreline(const tools::TrackLayout& layout, float x, float z) {
    const float radius = layout.straightX;
    const float half = layout.straightEndZ;
    if (std::fabs(z) <= half) {
        return std::fabs(x) - radius;
    }
    return std::hypot(x, std::fabs(z) - half) - radius;
}

class DemoDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path demo(VARONDA_DEMO_DIR);
        fs::copy_file(demo / "RuvoGT.ini", fs::path(dir_.Path()) / "RuvoGT.ini");
        fs::copy(demo / "SeasonData", fs::path(dir_.Path()) / "SeasonData", fs::copy_options::recursive);
        setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        for (int i = 0; i < static_cast<int>(std::size(kDriven)); ++i) {
            const Control& control = gHWInput.controls[kDriven[i]];
            saved_[i] = {control.kind, control.active, control.value};
        }
        gGame = Game();
        ResetRaceControl();
        gGame.version = Game::kVersion;
        gGameDatabase.Clear();
        ResetMenus();
        gSession.netMode = NetComm::kModeOffline;
        gConfig.SetDefaults();
        gConfig.Load(nullptr);
        gConfig.SetVideoGuid(MachineAdapterIdentity().c_str());
        gTraceLog.ParseCommandLine("trace=1", gConfig.LogFolder());
        gOptions.ParseCommandLine("skipoptions");
    }

    void TearDown() override {
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
        for (int i = 0; i < static_cast<int>(std::size(kDriven)); ++i) {
            Control& control = gHWInput.controls[kDriven[i]];
            control.kind = saved_[i].kind;
            control.active = saved_[i].active;
            control.value = saved_[i].value;
        }
        gTraceLog.Close();
        cwd_.reset();
        gConfig.SetDefaults();
        ResetMenus();
        gGame = Game();
        ResetRaceControl();
    }

    // The session up to its first frame: the demo circuit, its collision world and the player's car.
    // With straightToTheLights the race has no reconnaissance, grid walk or formation lap (whose TV
    // presentation runs in real time): it starts at its lights, on the session clock alone.
    void StartSession(bool straightToTheLights = false) {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_EQ(gGame.Setup(), 0);
        // A fixed fair day (20 degrees, dry): the random forecast may wet the road or heat the air, and these
        // drives are timed on a dry road.
        gPlayerFile.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        if (straightToTheLights) {
            gPlayerFile.reconnaissance[0].value = 0;
            gPlayerFile.gridWalkthrough[0].value = 0;
            gPlayerFile.formationLap[0].value = 0;
        }
        ASSERT_EQ(gGame.Restart(), 0);
        ASSERT_NE(gDynMan.player, nullptr);
        ASSERT_EQ(gDynMan.player->vehicle.control, kControlLocal);
        ASSERT_TRUE(gHDVehicle.Ready());
        ASSERT_GT(gLooseObjectMan.Count(LooseObject::kKindStatic), 0) << "the walls";
        ASSERT_GT(gLooseObjectMan.Count(LooseObject::kKindCone), 0);
    }

    // One frame of the session's loop as the game runs it, without a display, the network or the input
    // devices (the test sets the controls).
    static void Frame() {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gDynMan.Update();
        gQueue2.Flush();
        gVidMan.AdvanceClock(kFrame);
        gWeather.Update();
    }

    static void SetAxis(ControlId id, float value) {
        Control& control = gHWInput.controls[id];
        control.kind = Control::kKindAxis;
        control.value = value;
        control.active = value > 0.5f ? 1 : 0;
    }

    static void SetControls(float throttle, float brake, float steering) {
        SetAxis(kControlAccelerate, throttle);
        SetAxis(kControlBrake, brake);
        SetAxis(kControlSteerLeft, steering < 0.0f ? -steering : 0.0f);
        SetAxis(kControlSteerRight, steering > 0.0f ? steering : 0.0f);
    }

    // A driver after the path: out of the garage onto the pit lane, along it and onto the track, steering
    // for the racing point some way ahead, at most 20 m/s in the pit lane and elsewhere three quarters of
    // the path's speed profile, braking early enough for it.
    void Drive(const Vehicle& car) {
        const auto distanceSquared = [&](const Waypoint* w) {
            const float dx = w->racingPoint[0] - car.position[0];
            const float dz = w->racingPoint[2] - car.position[2];
            return dx * dx + dz * dz;
        };
        if (along_ == nullptr) {
            along_ = gAIDatabase.FindNearestOnBranch(car.position, gAIDatabase.firstPitLaneBranch);
            ASSERT_NE(along_, nullptr);
        }
        while (along_->next != nullptr && distanceSquared(along_->next) < distanceSquared(along_)) {
            along_ = along_->next;
        }
        const float speed = std::hypot(car.velocity[0], car.velocity[2]);
        const float look = std::max(8.0f, speed * 0.6f);
        const Waypoint* target = along_;
        for (int i = 0; i < 50 && target->next != nullptr && distanceSquared(target) < look * look; ++i) {
            target = target->next;
        }
        // The nose is along (-sin yaw, -cos yaw), the car's right along (-cos yaw, sin yaw).
        const float yaw = car.angles.yaw;
        const float dx = target->racingPoint[0] - car.position[0];
        const float dz = target->racingPoint[2] - car.position[2];
        const float bearing =
            std::atan2(-dx * std::cos(yaw) + dz * std::sin(yaw), -dx * std::sin(yaw) - dz * std::cos(yaw));
        float wanted = 1e9f;
        float ahead = std::sqrt(distanceSquared(along_));
        const Waypoint* w = along_;
        for (int i = 0; i < 100 && w != nullptr && ahead < 300.0f; ++i, w = w->next) {
            float v = w->reachableSpeed > 0.0f ? 0.75f * w->reachableSpeed : 60.0f;
            if (w->branchId == gAIDatabase.firstPitLaneBranch) {
                v = std::min(v, 20.0f);
            }
            wanted = std::min(wanted, std::sqrt(v * v + 2.0f * 8.0f * ahead));
            if (w->next != nullptr) {
                ahead += std::hypot(w->next->racingPoint[0] - w->racingPoint[0],
                                    w->next->racingPoint[2] - w->racingPoint[2]);
            }
        }
        SetControls(std::clamp((wanted - speed) * 0.5f, 0.0f, 1.0f),
                    std::clamp((speed - wanted) * 0.3f, 0.0f, 1.0f), std::clamp(bearing * 3.0f, -1.0f, 1.0f));
    }

    struct Saved {
        int32_t kind;
        int32_t active;
        float value;
    };

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    Saved saved_[std::size(kDriven)] = {};
    bool entered_ = false;
    bool started_ = false;
    const Waypoint* along_ = nullptr;
    const tools::TrackLayout layout_ = tools::BuildTrack(tools::TrackOptions{}).layout;
};

// What the end-to-end test does with the keyboard: the car stands two seconds on its garage spot, then the
// throttle alone is held for six. It goes ahead along the main straight the way it faced, on the ground and
// upright, the automatic pit lane of a new profile taking it onto the pit lane's line 3.7 m to its side;
// where it runs wide to its left the wall beside the garage row holds it.
TEST_F(DemoDriveTest, TheThrottleAloneTakesTheCarFromItsGarageAlongTheStraightOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    const Vehicle& car = gDynMan.player->vehicle;
    const float start[3] = {car.position[0], car.position[1], car.position[2]};
    const float facing[2] = {-car.orientation.m[0][2], -car.orientation.m[2][2]};
    float lowest = start[1];
    float highest = start[1];
    float leastUp = 1.0f;
    float nearestWall = 1e9f;
    int offTheGround = 0;
    for (int frame = 0; frame < 8 * 60; ++frame) {
        SetControls(frame >= 2 * 60 ? 1.0f : 0.0f, 0.0f, 0.0f);
        Frame();
        lowest = std::min(lowest, car.position[1]);
        highest = std::max(highest, car.position[1]);
        leastUp = std::min(leastUp, car.orientation.m[1][1]);
        nearestWall =
            std::min(nearestWall, layout_.wallOffset -
                                      std::fabs(AcrossCentreline(layout_, car.position[0], car.position[2])));
        // (The tyres find the ground at the model's first step.)
        for (const HDWheel& wheel : gHDVehicle.wheels) {
            offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
        }
    }
    const float dx = car.position[0] - start[0];
    const float dz = car.position[2] - start[2];
    EXPECT_GT(dx * facing[0] + dz * facing[1], 40.0f);
    EXPECT_LT(std::fabs(dx * facing[1] - dz * facing[0]), 5.0f);
    EXPECT_GT(lowest, start[1] - 0.1f);
    EXPECT_LT(highest, start[1] + 0.2f);
    EXPECT_GT(leastUp, 0.95f);
    EXPECT_EQ(offTheGround, 0);
    // Its centre stays more than its half width (0.9 m) inside the wall.
    EXPECT_GT(nearestWall, 0.8f);
}

// A lap as a person drives it: out of the garage, down the pit lane onto the track at the far turn, round
// it, down the back straight past the cones, round the near turn and back over the line. The car stays on
// the mapped ground, upright and on its wheels, within the walls and moving, and leaves the cones standing.
// Meanwhile the race starts at its lights, and race control times the lap at the scene's lines.
TEST_F(DemoDriveTest, ADriverTakesTheCarFromItsGarageRoundALap) {
    ASSERT_NO_FATAL_FAILURE(StartSession(true));
    // The frame loop runs, as Game::Run has it: race control times the cars.
    gGame.state = kStateRunning;
    ASSERT_NE(gSteward.startBoard.light, nullptr) << "the circuit's start-light gantry";
    ASSERT_NE(gSteward.startBoard.glow, nullptr);
    int mostLights = 0;
    const Vehicle& car = gDynMan.player->vehicle;
    const float startY = car.position[1];
    float lowest = startY;
    float highest = startY;
    float leastUp = 1.0f;
    float nearestWall = 1e9f;
    float slowest = 1e9f;
    int offTheGround = 0;
    // The stretches of the lap in order: the far turn, the back straight, the near turn, the line.
    long allocations = 0;
    int stage = 0;
    int frame = 0;
    for (; frame < 90 * 60 && stage < 4; ++frame) {
        const double t = frame * kFrame;
        if (t < 2.0) {
            SetControls(0.0f, 0.0f, 0.0f);
        } else {
            Drive(car);
        }
        // After the first seconds (the grid and the lists have their sizes), a frame allocates nothing.
        const bool counted = t >= 3.0 && AllocationCounter::Available();
        if (counted) {
            AllocationCounter::Arm();
        }
        Frame();
        if (counted) {
            allocations += AllocationCounter::Disarm();
        }
        const float x = car.position[0];
        const float z = car.position[2];
        switch (stage) {
        case 0:
            stage += z > layout_.straightEndZ + 0.8f * layout_.straightX ? 1 : 0;
            break;
        case 1:
            stage += x < -0.8f * layout_.straightX && std::fabs(z) < 50.0f ? 1 : 0;
            break;
        case 2:
            stage += z < layout_.straightStartZ - 0.8f * layout_.straightX ? 1 : 0;
            break;
        default:
            stage += x > 0.8f * layout_.straightX && z > layout_.startLineZ ? 1 : 0;
            break;
        }
        mostLights = std::max(mostLights, gSteward.startBoard.state);
        lowest = std::min(lowest, car.position[1]);
        highest = std::max(highest, car.position[1]);
        leastUp = std::min(leastUp, car.orientation.m[1][1]);
        nearestWall = std::min(nearestWall, layout_.wallOffset - std::fabs(AcrossCentreline(layout_, x, z)));
        if (t > 8.0) {
            slowest = std::min(slowest, std::hypot(car.velocity[0], car.velocity[2]));
        }
        // (The tyres find the ground at the model's first step.)
        for (const HDWheel& wheel : gHDVehicle.wheels) {
            offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(stage, 4) << "stuck at stretch " << stage << " at (" << car.position[0] << ", "
                        << car.position[2] << ")";
    EXPECT_LT(frame * kFrame, 75.0) << "s for the lap from the garage";
    EXPECT_GT(lowest, startY - 0.1f);
    EXPECT_LT(highest, startY + 0.2f);
    EXPECT_GT(leastUp, 0.95f);
    EXPECT_EQ(offTheGround, 0);
    EXPECT_GT(nearestWall, 0.8f);
    EXPECT_EQ(allocations, 0) << "heap allocations in the frames of the lap";
    EXPECT_GT(slowest, 5.0f) << "m/s: never held by a wall";
    // Race control timed it at the scene's lines: out of the pit lane, past both sector lines in order and
    // over the finish line, which counts the lap.
    const VehicleScoring& scoring = gDynMan.player->scoring;
    // The five red lights came on one by one and went out at the green light.
    EXPECT_EQ(mostLights, 5);
    EXPECT_EQ(gSteward.startBoard.state, 0);
    EXPECT_EQ(gSession.racePhase, kPhaseRacing);
    EXPECT_EQ(scoring.laps, 1);
    EXPECT_GT(scoring.best[1], 0.0f) << "s from the green light to the first sector line";
    EXPECT_GT(scoring.best[2], scoring.best[1]);
    EXPECT_EQ(scoring.currentSector, 0);
    EXPECT_EQ(gDynMan.player->vehicle.pit.inPitLane, 0);
    for (int i = 0; i < gLooseObjectMan.Count(LooseObject::kKindCone); ++i) {
        EXPECT_LT(gLooseObjectMan.Record(LooseObject::kKindCone, i).activeIndex, 0) << "cone " << i;
    }
}

// A car driven the wrong way down the main straight beside its outer wall, throttle alone, meets the wall
// where the near turn begins at some 25 m/s and slides round it. Its wheels stay on the ground behind the
// wall's foot, so it stays on them: no wheel drops off the ground's edge, the car is not thrown up or over,
// and the wall holds it.
TEST_F(DemoDriveTest, ACarSlidingRoundAWallStaysOnItsWheels) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    Vehicle& car = gDynMan.player->vehicle;
    // None of the path-following aids (steering and braking help, spin recovery, the automatic pit lane):
    // they would turn a car driven the wrong way round or take it back along the pit lane.
    for (const int aid : {7, 8, 9, 10}) {
        gHDVehicle.aids[aid] = 0;
    }
    for (const float startZ : {-100.0f, -60.0f}) {
        SCOPED_TRACE(startZ);
        float reference[3];
        EulerAngles pose;
        car.GetPose(reference, pose);
        reference[0] = layout_.straightX + 12.0f;
        reference[2] = startZ;
        // Heading 0: the nose along -z.
        car.SetPose(reference, EulerAngles{0.0f, 0.0f, 0.0f});
        car.StopMotion();
        const float startY = car.position[1];
        float highest = startY;
        float leastUp = 1.0f;
        float nearestWall = 1e9f;
        int offTheGround = 0;
        for (int frame = 0; frame < 12 * 60; ++frame) {
            SetControls(frame >= 60 ? 1.0f : 0.0f, 0.0f, 0.0f);
            Frame();
            highest = std::max(highest, car.position[1]);
            leastUp = std::min(leastUp, car.orientation.m[1][1]);
            nearestWall = std::min(
                nearestWall,
                layout_.wallOffset - std::fabs(AcrossCentreline(layout_, car.position[0], car.position[2])));
            for (const HDWheel& wheel : gHDVehicle.wheels) {
                offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
            }
        }
        EXPECT_LT(car.position[2], layout_.straightStartZ) << "it reached the turn";
        EXPECT_EQ(offTheGround, 0);
        EXPECT_LT(highest, startY + 0.3f);
        EXPECT_GT(leastUp, 0.9f);
        EXPECT_GT(nearestWall, 0.3f);
    }
}

// The wheels locked from speed: the ground behind the tyres takes skid marks and the tyres smoke. The cars'
// effects steps and their frame presentation allocate nothing while they do it.
TEST_F(DemoDriveTest, LockingTheWheelsLaysSkidMarksAndSmoke) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    Vehicle& car = gDynMan.player->vehicle;
    // The demo surfaces show no marks or smoke of their own: each gets a skid, a soft-skid and a
    // white-smoke reaction for the test, at the highest detail.
    SurfaceReaction skid;
    skid.kind = kReactionSkid;
    SurfaceReaction soft;
    soft.kind = kReactionSoftSkid;
    SurfaceReaction smoke;
    smoke.kind = kReactionWhiteSmoke;
    const int32_t savedLevel = gPlayerFile.specialFX.value;
    gPlayerFile.specialFX.value = 4;
    for (SurfaceReaction* reaction : {&skid, &soft, &smoke}) {
        reaction->capacity = 256;
        reaction->marks.Allocate(reaction->kind == kReactionWhiteSmoke ? 0 : reaction->ScaledCapacity());
    }
    const int materials = gSpecialFX.MaterialCount();
    int32_t savedCounts[8] = {};
    ASSERT_LE(materials, 8);
    for (int m = 0; m < materials; ++m) {
        SurfaceMaterial& surface = *gSpecialFX.MaterialIndex(m);
        ASSERT_LE(surface.reactionCount + 3, SurfaceMaterial::kMaxReactions);
        savedCounts[m] = surface.reactionCount;
        for (SurfaceReaction* reaction : {&skid, &soft, &smoke}) {
            surface.reactions[surface.reactionCount++] = reaction;
        }
    }
    gSpecialFX.reactionRequests.Clear();
    // No anti-lock brakes, and none of the path-following aids: the automatic pit lane would hold the car
    // at its own speed.
    for (const int aid : {1, 7, 8, 9, 10}) {
        gHDVehicle.aids[aid] = 0;
    }

    long allocations = 0;
    float braking = 0.0f; // m/s when the brakes went on
    for (int frame = 0; frame < 10 * 60; ++frame) {
        const double t = frame * kFrame;
        if (braking == 0.0f && t >= 5.5) {
            braking = std::hypot(car.velocity[0], car.velocity[2]);
        }
        SetControls(t >= 1.0 && t < 5.5 ? 1.0f : 0.0f, t >= 5.5 ? 1.0f : 0.0f, 0.0f);
        Frame();
        if (t >= 5.5 && AllocationCounter::Available()) {
            // Once more for every car, counted: the effects step and the frame's presentation.
            AllocationCounter::Arm();
            for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                Vehicle& each = gDynMan.slotList[i]->vehicle;
                each.UpdateEffects();
                each.UpdatePresentation(static_cast<float>(gClock.sessionTime));
                each.LayWheelMarks();
            }
            allocations += AllocationCounter::Disarm();
        }
    }
    int puffs = 0;
    for (int i = 0; i < gSpecialFX.reactionRequests.Count(); ++i) {
        const ReactionRequest& r = gSpecialFX.reactionRequests.At(i);
        puffs += r.reaction == &smoke && r.shape == ReactionRequest::kPuff ? 1 : 0;
    }
    const float speed = std::hypot(car.velocity[0], car.velocity[2]);
    for (int m = 0; m < materials; ++m) {
        gSpecialFX.MaterialIndex(m)->reactionCount = savedCounts[m];
    }
    gSpecialFX.reactionRequests.Clear();
    gPlayerFile.specialFX.value = savedLevel;

    EXPECT_GT(braking, 15.0f) << "m/s";
    EXPECT_LT(speed, 0.5f * braking) << "m/s: the car braked";
    EXPECT_GT(soft.marks.Count(), 8) << "the locked tyres marked the ground";
    EXPECT_GT(skid.marks.Count(), 8);
    EXPECT_GT(puffs, 4) << "and smoked";
    EXPECT_EQ(allocations, 0);

    // A spark emitter goes out at the next effects step once the undertray no longer scrapes.
    car.SetEmitter(2, 15, 10, {0.0f, 3.0f, 0.0f});
    car.UpdateEffects();
    for (const SparkEmitter& emitter : car.sparkEmitters) {
        EXPECT_EQ(emitter.kind, 0);
    }

    // The driver's horn sounds while its control is held; the headlight key switches the headlight.
    Control& horn = gHWInput.controls[kControlHorn];
    Control& lights = gHWInput.controls[kControlHeadlights];
    const int32_t saved[2] = {horn.active, lights.active};
    const uint8_t headlight = car.graphics.headlight;
    horn.active = 1;
    lights.active = 1;
    car.presentationCounter = 0; // not a frame of the headlight rule
    car.UpdatePresentation(static_cast<float>(gClock.sessionTime));
    EXPECT_GT(car.sounds.SlotVolume(VehicleSoundSet::kSlotHorn), 0.0f);
    EXPECT_EQ(car.horn, 1);
    EXPECT_NE(car.graphics.headlight, headlight);
    horn.active = saved[0];
    lights.active = saved[1];
}

} // namespace
