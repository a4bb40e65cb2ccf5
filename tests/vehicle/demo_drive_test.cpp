// The player's demo car driven through the real session on the demo circuit, headless: the game's phases
// load the track, its collision world and the car onto its garage spot, and the frame loop's managers run
// with the session clock moved by the test. A driver works the controls as a controller's axes would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/demo_game_scope.h"
#include "game_support/demo_lap_driver.h"
#include "lib/track_builder.h"
#include "physics/hd/hdvehicle.h"
#include "presentation/specialfx.h"
#include "presentation/vehicle_effects.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/loose_objects.h"
#include "vehicle/scoring.h"

namespace demo_drive_test {

namespace {

constexpr double kFrame = 1.0 / 60.0; // s

// The controls the driver works, and what they were before.
constexpr ControlId kDriven[] = {kControlAccelerate, kControlBrake, kControlSteerLeft, kControlSteerRight};

// How far (m) a point lies inside the nearest barrier of the demo circuit: the wall or tyre wall beyond the
// run-off, and beside the pit lane the pit wall on one side and the garages' front on the other. The point's
// lap distance and its offset from the centreline (positive right) come with it.
float WallClearance(const tools::TrackGeometry& g, float x, float z, double* sOut = nullptr,
                    double* lateralOut = nullptr) {
    double s = 0.0;
    double lateral = 0.0;
    g.Line().Nearest(x, z, s, lateral);
    if (sOut != nullptr) {
        *sOut = s;
    }
    if (lateralOut != nullptr) {
        *lateralOut = lateral;
    }
    const int side = lateral < 0.0 ? tools::kSideLeft : tools::kSideRight;
    const double across = std::fabs(lateral);
    const tools::CrossSection section = g.At(s);
    double clearance = section.sides[side].barrierOffset - across;
    const tools::PitLayout& pits = g.Pits();
    if (pits.present && side == pits.side && g.Within(s, pits.wallStart, pits.wallEnd)) {
        clearance =
            std::min(clearance, across < pits.wallOffset ? pits.wallOffset - across
                                                         : across - pits.wallOffset - pits.wallThickness);
    }
    return static_cast<float>(clearance);
}

// How far (m) the car's reference point lies above the ground's surface under it.
float AboveGround(const tools::TrackGeometry& g, const Vehicle& car) {
    double s = 0.0;
    double lateral = 0.0;
    g.Line().Nearest(car.position[0], car.position[2], s, lateral);
    return car.position[1] - static_cast<float>(g.GroundY(s, lateral));
}

class DemoDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_ = std::make_unique<DemoGameScope>(1);
        for (int i = 0; i < static_cast<int>(std::size(kDriven)); ++i) {
            const Control& control = gHWInput.controls[kDriven[i]];
            saved_[i] = {control.kind, control.active, control.value};
        }
        savedDriving_ = gHWInput.driving;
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
        // The pedals and the wheel as the driver left them at the end go too.
        gHWInput.driving = savedDriving_;
        scope_.reset();
    }

    // The session up to its first frame: the demo circuit, its collision world and the player's car.
    // With straightToTheLights the race has no reconnaissance, grid walk or formation lap (whose TV
    // presentation runs in real time): it starts at its lights, on the session clock alone.
    // In a test day the car starts in its garage, in a race on the grid.
    void StartSession(bool straightToTheLights = false, GameMode mode = GameMode::QuickRace) {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_EQ(gGame.Setup(), 0);
        // A fixed fair day (20 degrees, dry): the random forecast may wet the road or heat the air, and these
        // drives are timed on a dry road.
        gPlayerFile.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        // The session's kind, whatever an earlier suite left in the profile: it decides where the car starts.
        gPlayerFile.settingsType.value = static_cast<int32_t>(mode);
        // No flag rules, whatever an earlier suite left: the test's driver sets off before the green light,
        // a jump start the rules would punish, and these drives are about the car and its timing.
        gPlayerFile.flagRules[0].value = 0;
        // The player's car alone: these drives are about the car, the circuit and race control's timing, and
        // the demo field would share the road with the test's simple driver.
        gDynMan.vehicleCount = 1;
        gDynMan.BuildVehicleList();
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

    struct Saved {
        int32_t kind;
        int32_t active;
        float value;
    };

    std::unique_ptr<DemoGameScope> scope_;
    Saved saved_[std::size(kDriven)] = {};
    DrivingInputs savedDriving_;
    bool entered_ = false;
    bool started_ = false;
    DemoLapDriver driver_;
    const tools::TrackGeometry geometry_ = tools::BuildTrack(tools::TrackOptions{}).geometry;
};

// What the end-to-end test does with the keyboard, on a test day: the car stands two seconds on its garage
// spot, then the throttle alone is held for six. It goes ahead along the pit lane the way it faced, on the
// ground and upright, the automatic pit lane of a new profile taking it onto the pit lane's line beside the
// garages' working lane; the pit wall on one side and the garages on the other never touch it.
TEST_F(DemoDriveTest, TheThrottleAloneTakesTheCarFromItsGarageAlongThePitLaneOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(StartSession(false, GameMode::TestDay));
    const Vehicle& car = gDynMan.player->vehicle;
    const float start[3] = {car.position[0], car.position[1], car.position[2]};
    const float facing[2] = {-car.orientation.m[0][2], -car.orientation.m[2][2]};
    const float startAbove = AboveGround(geometry_, car);
    float lowest = 0.0f;
    float highest = 0.0f;
    float leastUp = 1.0f;
    float nearestWall = 1e9f;
    int offTheGround = 0;
    for (int frame = 0; frame < 8 * 60; ++frame) {
        DemoLapDriver::SetControls(frame >= 2 * 60 ? 1.0f : 0.0f, 0.0f, 0.0f);
        Frame();
        lowest = std::min(lowest, AboveGround(geometry_, car) - startAbove);
        highest = std::max(highest, AboveGround(geometry_, car) - startAbove);
        leastUp = std::min(leastUp, car.orientation.m[1][1]);
        nearestWall = std::min(nearestWall, WallClearance(geometry_, car.position[0], car.position[2]));
        // (The tyres find the ground at the model's first step.)
        for (const HDWheel& wheel : gHDVehicle.wheels) {
            offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
        }
    }
    const float dx = car.position[0] - start[0];
    const float dz = car.position[2] - start[2];
    EXPECT_GT(dx * facing[0] + dz * facing[1], 40.0f);
    // Sideways by the gap between the working lane and the pit lane's line.
    const tools::PitLayout& pits = geometry_.Pits();
    EXPECT_NEAR(std::fabs(dx * facing[1] - dz * facing[0]), std::fabs(pits.spotOffset - pits.laneOffset),
                1.0f);
    EXPECT_GT(lowest, -0.1f);
    EXPECT_LT(highest, 0.2f);
    EXPECT_GT(leastUp, 0.95f);
    EXPECT_EQ(offTheGround, 0);
    // Its centre stays more than its half width (0.9 m) inside the walls.
    EXPECT_GT(nearestWall, 0.8f);
}

// A race's first lap as a person drives it: from the grid at the lights, through the hairpin, the chicane,
// the sweeper, turns 7 and 8 and the final corner, and back over the line. The car stays on the mapped
// ground, upright and on its wheels, within the walls and moving, and leaves the cones standing. Meanwhile
// the race starts at its lights, and race control times the lap at the scene's lines.
TEST_F(DemoDriveTest, ADriverTakesTheCarFromTheGridRoundALap) {
    ASSERT_NO_FATAL_FAILURE(StartSession(true));
    // The frame loop runs, as Game::Run has it: race control times the cars.
    gGame.state = kStateRunning;
    ASSERT_NE(gSteward.startBoard.light, nullptr) << "the circuit's start-light gantry";
    ASSERT_NE(gSteward.startBoard.glow, nullptr);
    int mostLights = 0;
    const Vehicle& car = gDynMan.player->vehicle;
    const float startAbove = AboveGround(geometry_, car);
    float lowest = 0.0f;
    float highest = 0.0f;
    float leastUp = 1.0f;
    float nearestWall = 1e9f;
    float slowest = 1e9f;
    double slowestAt[2] = {}; // lap distance (m) and time (s) of the slowest moment
    int offTheGround = 0;
    // The stretches of the lap in order, by the lap distance (m) of a point each passes on the track: past
    // the hairpin, the chicane, the sweeper, turn 7, turn 8, the final corner, then over the line.
    const tools::CircuitDescription& d = geometry_.Description();
    std::vector<double> marks;
    for (const char* corner : {"Hairpin", "Chicane", "Sweeper", "Turn 7", "Turn 8", "Final corner"}) {
        int last = -1;
        for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
            last = d.elements[static_cast<size_t>(e)].name == corner ? e : last;
        }
        ASSERT_GE(last, 0) << corner;
        marks.push_back(geometry_.Line().ElementEnd(last) + 20.0);
    }
    long allocations = 0;
    int stage = 0;
    int frame = 0;
    const int stages = static_cast<int>(marks.size()) + 1;
    for (; frame < 200 * 60 && stage < stages; ++frame) {
        const double t = frame * kFrame;
        if (t < 2.0) {
            DemoLapDriver::SetControls(0.0f, 0.0f, 0.0f);
        } else {
            ASSERT_TRUE(driver_.Drive(car));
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
        double s = 0.0;
        double lateral = 0.0;
        nearestWall =
            std::min(nearestWall, WallClearance(geometry_, car.position[0], car.position[2], &s, &lateral));
        const bool onTrack = std::fabs(lateral) < 12.0;
        if (stage < static_cast<int>(marks.size())) {
            stage +=
                onTrack && std::fabs(geometry_.Signed(s - marks[static_cast<size_t>(stage)])) < 15.0 ? 1 : 0;
        } else {
            stage += onTrack && s > 0.0 && s < 30.0 ? 1 : 0;
        }
        mostLights = std::max(mostLights, gSteward.startBoard.state);
        lowest = std::min(lowest, AboveGround(geometry_, car) - startAbove);
        highest = std::max(highest, AboveGround(geometry_, car) - startAbove);
        leastUp = std::min(leastUp, car.orientation.m[1][1]);
        if (t > 8.0 && std::hypot(car.velocity[0], car.velocity[2]) < slowest) {
            slowest = std::hypot(car.velocity[0], car.velocity[2]);
            slowestAt[0] = s;
            slowestAt[1] = t;
        }
        // (The tyres find the ground at the model's first step.)
        for (const HDWheel& wheel : gHDVehicle.wheels) {
            offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(stage, stages) << "stuck at stretch " << stage << " at (" << car.position[0] << ", "
                             << car.position[2] << ") with the engine's life at " << gHDVehicle.engineLife
                             << " s, its oil at " << gHDVehicle.oilTemperature << " K";
    EXPECT_LT(frame * kFrame, 170.0) << "s for the lap from the garage";
    EXPECT_GT(lowest, -0.15f);
    EXPECT_LT(highest, 0.25f);
    EXPECT_GT(leastUp, 0.95f);
    EXPECT_EQ(offTheGround, 0);
    EXPECT_GT(nearestWall, 0.8f);
    EXPECT_EQ(allocations, 0) << "heap allocations in the frames of the lap";
    EXPECT_GT(slowest, 5.0f) << "m/s: never held by a wall (slowest at " << slowestAt[0] << " m, "
                             << slowestAt[1] << " s)";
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
// where the final corner begins at some 25 m/s and slides round it. Its wheels stay on the ground behind the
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
    // The main straight runs along +z from the end of the final corner, its start line the origin.
    const double straightStart = -geometry_.Description().startDistance;
    for (const double before : {50.0, 90.0}) {
        SCOPED_TRACE(before);
        const double s = straightStart + before;
        const double lateral = geometry_.At(s).sides[tools::kSideRight].barrierOffset - 3.0;
        float reference[3];
        EulerAngles pose;
        car.GetPose(reference, pose);
        reference[0] = static_cast<float>(lateral);
        // As high above the ground there as it stands above its garage spot.
        reference[1] = static_cast<float>(geometry_.GroundY(s, lateral)) + AboveGround(geometry_, car);
        reference[2] = static_cast<float>(s);
        // Heading 0: the nose along -z.
        car.SetPose(reference, EulerAngles{0.0f, 0.0f, 0.0f});
        car.StopMotion();
        const float startAbove = AboveGround(geometry_, car);
        float highest = 0.0f;
        float leastUp = 1.0f;
        float nearestWall = 1e9f;
        int offTheGround = 0;
        double reached = s;
        for (int frame = 0; frame < 12 * 60; ++frame) {
            DemoLapDriver::SetControls(frame >= 60 ? 1.0f : 0.0f, 0.0f, 0.0f);
            Frame();
            highest = std::max(highest, AboveGround(geometry_, car) - startAbove);
            leastUp = std::min(leastUp, car.orientation.m[1][1]);
            double at = 0.0;
            nearestWall =
                std::min(nearestWall, WallClearance(geometry_, car.position[0], car.position[2], &at));
            reached = std::min(reached, geometry_.Signed(at));
            for (const HDWheel& wheel : gHDVehicle.wheels) {
                offTheGround += frame > 0 && wheel.patchIndex < 0 ? 1 : 0;
            }
        }
        EXPECT_LT(reached, straightStart) << "it reached the turn";
        EXPECT_EQ(offTheGround, 0);
        EXPECT_LT(highest, 0.3f);
        EXPECT_GT(leastUp, 0.9f);
        EXPECT_GT(nearestWall, 0.3f);
    }
}

// The wheels locked from speed: the ground behind the tyres takes skid marks and the tyres smoke. The cars'
// effects steps and their frame presentation allocate nothing while they do it.
TEST_F(DemoDriveTest, LockingTheWheelsLaysSkidMarksAndSmoke) {
    ASSERT_NO_FATAL_FAILURE(StartSession(false, GameMode::TestDay));
    Vehicle& car = gDynMan.player->vehicle;
    // The demo surfaces' own reactions, the road's skid marks and tyre smoke, at the highest detail.
    SurfaceReaction* const skid = gSpecialFX.FirstReaction(kReactionSkid);
    SurfaceReaction* const smoke = gSpecialFX.FirstReaction(kReactionWhiteSmoke);
    ASSERT_NE(skid, nullptr);
    ASSERT_NE(smoke, nullptr);
    const int32_t savedLevel = gPlayerFile.specialFX.value;
    gPlayerFile.specialFX.value = 4;
    skid->marks.Allocate(skid->ScaledCapacity());
    gSpecialFX.reactionRequests.Clear();
    // No anti-lock brakes, and none of the path-following aids: the automatic pit lane would hold the car
    // at its own speed.
    for (const int aid : {1, 7, 8, 9, 10}) {
        gHDVehicle.aids[aid] = 0;
    }
    // The car leaves its garage with the pit-lane limiter on; without the automatic pit lane to release it,
    // the driver switches it off to reach a speed worth braking from.
    gHDVehicle.SetRpmLimiter(false, true);

    long allocations = 0;
    float braking = 0.0f; // m/s when the brakes went on
    for (int frame = 0; frame < 10 * 60; ++frame) {
        const double t = frame * kFrame;
        if (braking == 0.0f && t >= 5.5) {
            braking = std::hypot(car.velocity[0], car.velocity[2]);
        }
        DemoLapDriver::SetControls(t >= 1.0 && t < 5.5 ? 1.0f : 0.0f, t >= 5.5 ? 1.0f : 0.0f, 0.0f);
        Frame();
        if (t >= 5.5 && AllocationCounter::Available()) {
            // Once more for every car, counted: the effects step and the frame's presentation.
            AllocationCounter::Arm();
            for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                Vehicle& each = gDynMan.slotList[i]->vehicle;
                VehicleEffects::UpdateEffects(each);
                each.UpdatePresentation(static_cast<float>(gClock.sessionTime));
                VehicleEffects::LayWheelMarks(each);
            }
            allocations += AllocationCounter::Disarm();
        }
    }
    int puffs = 0;
    for (int i = 0; i < gSpecialFX.reactionRequests.Count(); ++i) {
        const ReactionRequest& r = gSpecialFX.reactionRequests.At(i);
        puffs += r.reaction == smoke && r.shape == ReactionRequest::kPuff ? 1 : 0;
    }
    const float speed = std::hypot(car.velocity[0], car.velocity[2]);
    gSpecialFX.reactionRequests.Clear();
    gPlayerFile.specialFX.value = savedLevel;

    EXPECT_GT(braking, 15.0f) << "m/s";
    EXPECT_LT(speed, 0.5f * braking) << "m/s: the car braked";
    EXPECT_GT(skid->marks.Count(), 8) << "the locked tyres marked the road";
    EXPECT_GT(puffs, 4) << "and smoked";
    EXPECT_EQ(allocations, 0);

    // A spark emitter goes out at the next effects step once the undertray no longer scrapes.
    car.SetEmitter(2, 15, 10, {0.0f, 3.0f, 0.0f});
    VehicleEffects::UpdateEffects(car);
    for (const SparkEmitter& emitter : car.sparkEmitters) {
        EXPECT_EQ(emitter.kind, 0);
    }

    // The driver's horn sounds while its control is held; the headlight key switches the headlight.
    Control& horn = gHWInput.controls[kControlHorn];
    Control& lights = gHWInput.controls[kControlHeadlights];
    const int32_t saved[2] = {horn.active, lights.active};
    const uint8_t headlight = car.geometry.headlight;
    horn.active = 1;
    lights.active = 1;
    car.presentationCounter = 0; // not a frame of the headlight rule
    car.UpdatePresentation(static_cast<float>(gClock.sessionTime));
    EXPECT_GT(car.sounds.SlotVolume(VehicleSoundState::kSlotHorn), 0.0f);
    EXPECT_EQ(car.horn, 1);
    EXPECT_NE(car.geometry.headlight, headlight);
    horn.active = saved[0];
    lights.active = saved[1];
}

} // namespace

} // namespace demo_drive_test
