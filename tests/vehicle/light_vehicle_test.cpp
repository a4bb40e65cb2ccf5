#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "lib/demo_car_geometry.h"
#include "session_ground.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "track/weather.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_state_buffer.h"
#include "vehicle/vehicle_state_message.h"

namespace light_vehicle_test {

namespace {

namespace geo = tools::demo_car;

constexpr float kFrame = 0.025f; // s: one frame of ten ticks

// The demo content's cars on flat ground: found in the catalogue, their tyres loaded, their graphics'
// wheels where the generated meshes put them. The globals it touches are put back.
class LightVehicleTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        ASSERT_EQ(LoadTireBrands(), 1);
        ASSERT_GE(gVehicleList.Scan(), 1);
        demo_ = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        ASSERT_GE(demo_, 0);
        gWeather.airTemperature = 20.0f;
        // A dry track of full grip, whatever surface an earlier session's grid stood on.
        gWeather.wetnessOnPath = 0.0f;
        gWeather.trackGripDry = 1.0f;
        gWeather.trackGripWet = 1.0f;
    }

    void TearDown() override {
        gTireManager.Clear();
        gWeather.airTemperature = air_;
        gWeather.wetnessOnPath = wetness_;
        gWeather.trackGripDry = grip_[0];
        gWeather.trackGripWet = grip_[1];
        SlotsTest::TearDown();
    }

    // A demo car of that control kind in the slot, its physics loaded, in the collision world (so the
    // all-car tick reaches it), standing at (x, z) on the ground heading along -z.
    VehicleSlot& DemoCar(int slot, int32_t control, float x = 0.0f, float z = 0.0f) {
        VehicleSlot& car = AddCar(slot, control);
        car.SetEntry(demo_);
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                car.vehicle.geometry.wheelCentre[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        car.vehicle.LoadPhysics();
        Vehicle& v = car.vehicle;
        v.position[0] = x;
        v.position[1] = v.wheels[0].radius - v.wheels[0].restHeight;
        v.position[2] = z;
        // Heading along -z, whatever an earlier test left the slot's car turned to.
        v.angles = EulerAngles{0.0f, 0.0f, 0.0f};
        v.orientation = EulerToMatrix(v.angles);
        gLooseObjectMan.AddVehicle(slot);
        return car;
    }

    int demo_ = -1;
    CatalogueScope catalogues_;
    const float air_ = gWeather.airTemperature;
    const float wetness_ = gWeather.wetnessOnPath;
    const float grip_[2] = {gWeather.trackGripDry, gWeather.trackGripWet};
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
    FlatSessionGround ground_;
};

// Every car's physics load sets its light model up from its files and builds its grip tables; the
// graphics get the aligned wheels, their offset from the car's centre of gravity and the steering lock.
TEST_F(LightVehicleTest, LoadPhysicsSetsTheLightModelUp) {
    for (int32_t control : {kControlAI, kControlRemote, kControlReplay}) {
        SCOPED_TRACE(control);
        Vehicle& car = DemoCar(control, control).vehicle;
        EXPECT_FLOAT_EQ(car.mass, 600.0f + 0.75f * 90.0f);
        EXPECT_EQ(car.torqueTable.size(), static_cast<size_t>(2 + static_cast<int>(car.revLimit / 32.0f)));
        ASSERT_NE(car.tireBrand, nullptr);
        // The tyre file's grip, times the computer drivers' strength factor (VehicleRace tests that one).
        EXPECT_FLOAT_EQ(car.wheels[2].gripAtZeroLoad, 0.97f * 2.0f * car.aiGripFactor);
        EXPECT_GT(car.gripTables.cornerSpeed[7], 10.0f);
        EXPECT_GT(car.gripTables.brakeDecelLimit, 3.0f * 9.81f);
        // The graphics' origin lies on the ground under the car: the centre of gravity's height below it.
        EXPECT_NEAR(car.geometry.graphicsOffset[1], -geo::kCGHeight, 1e-5f);
        EXPECT_FLOAT_EQ(car.geometry.maxSteerAngle, car.steerLock);
        EXPECT_FLOAT_EQ(car.geometry.wheelCentre[0][0], -car.geometry.wheelCentre[1][0]);
        EXPECT_FLOAT_EQ(car.wheels[0].centre[0] - car.wheels[1].centre[0],
                        static_cast<float>(geo::kWheelCentre[0][0] - geo::kWheelCentre[1][0]));
        // A received state is kept at least this high: the centre of gravity at rest.
        EXPECT_NEAR(car.GroundClearance(), car.position[1], 0.01f);
    }
}

// The all-car tick (every 10th) steps an AI car's light model; between them the car stands still.
TEST_F(LightVehicleTest, TheTickStepsAnAICarOnEveryTenthTick) {
    Vehicle& car = DemoCar(2, kControlAI).vehicle;
    car.StartEngine(true);
    car.ShiftGear(1);
    gClock.sessionTime = 0.0124; // ticks 0..3: tick 0 steps all cars
    gDynMan.Update();
    EXPECT_EQ(car.lastUpdateTime, 0.0025f);
    gClock.sessionTime = 0.0249; // ticks 4..9
    gDynMan.Update();
    EXPECT_EQ(car.lastUpdateTime, 0.0025f);
    gClock.sessionTime = 0.0275; // tick 10
    gDynMan.Update();
    EXPECT_EQ(car.lastUpdateTime, 0.0275f);

    // Two seconds at full throttle in first gear: away along its heading.
    for (int frame = 0; frame < 80; ++frame) {
        car.throttle = 1.0f;
        car.brake = 0.0f;
        gClock.sessionTime += kFrame;
        gDynMan.Update();
    }
    EXPECT_EQ(car.gear, 1);
    // Wheelspin from a standstill at full throttle costs the light tyre grip past its peak slip.
    EXPECT_LT(car.velocity[2], -8.0f);
    EXPECT_LT(car.position[2], -8.0f);
    EXPECT_NEAR(car.position[0], 0.0f, 0.05f);
    // The graphics follow the car on every all-car tick.
    EXPECT_EQ(car.geometry.placedPosition[2], car.position[2]);
}

// A downshift under braking at high revs posts a backfire, at most one every 4.5 s; an upshift none.
TEST_F(LightVehicleTest, DownshiftsUnderBrakingBackfire) {
    Vehicle& car = DemoCar(4, kControlAI).vehicle;
    car.gear = car.previousGear = 5;
    car.engineSpeed = 0.8f * car.revLimit;
    car.brake = 0.5f;
    gClock.sessionTime = 10.0;
    car.ShiftGear(6);
    EXPECT_EQ(gQueue2.Count(), 0);
    struct Step {
        double time;
        int posted;
    };
    for (const Step& s : {Step{10.5, 1}, Step{14.0, 1}, Step{15.1, 2}}) {
        SCOPED_TRACE(s.time);
        gClock.sessionTime = s.time;
        car.shiftTimer = 0.0f;
        car.gear = 5;
        car.ShiftGear(4);
        EXPECT_EQ(car.gear, 0);
        EXPECT_EQ(gQueue2.Count(), s.posted);
    }
    const GameMessage& event = gQueue2.At(0);
    EXPECT_EQ(event.Class(), kMessageVehicleEvent);
    EXPECT_EQ(event.Subtype(), 0);
    EXPECT_EQ(event.Length(), 0);
    EXPECT_EQ(event.Slot(), 4);
    // Without the brake, or at low revs, a downshift is quiet.
    car.brake = 0.0f;
    gClock.sessionTime = 30.0;
    car.shiftTimer = 0.0f;
    car.gear = 5;
    car.ShiftGear(4);
    EXPECT_EQ(gQueue2.Count(), 2);
}

// The next session's clock starts again from 0: a car reloaded for it has forgotten the last session's
// backfire (which would silence it for as long as that session had run) and its engine's smoke and fire.
TEST_F(LightVehicleTest, AReloadedCarKeepsNoBackfireOrSmokeOfTheLastSession) {
    Vehicle& car = DemoCar(4, kControlAI).vehicle;
    auto downshiftUnderBraking = [&car]() {
        car.shiftTimer = 0.0f;
        car.gear = car.previousGear = 5;
        car.engineSpeed = 0.8f * car.revLimit;
        car.brake = 0.5f;
        car.ShiftGear(4);
    };
    gClock.sessionTime = 3600.0;
    downshiftUnderBraking();
    ASSERT_EQ(gQueue2.Count(), 1);
    for (float& effect : car.engineEffects) {
        effect = 0.8f;
    }

    gClock.sessionTime = 2.0;
    car.LoadPhysics();
    EXPECT_EQ(car.engineEffects[0], 0.0f);
    EXPECT_EQ(car.engineEffects[1], 0.0f);
    EXPECT_EQ(car.engineEffects[2], 0.0f);
    downshiftUnderBraking();
    EXPECT_EQ(gQueue2.Count(), 2);
}

// A lap of an AI car within its grip (90 s round a 100 m circle at 25 m/s, every tyre in its linear range):
// its tyres wear by the compound's AI wear on their load, times 1 - 0.2325 x the four tyres' grip usage
// (0.07 while all four are within their grip), once a second.
TEST_F(LightVehicleTest, AnAICarsTyresWearOverALapWithinTheirGrip) {
    Vehicle& car = DemoCar(2, kControlAI, 0.0f, 0.0f).vehicle;
    car.StartEngine(true);
    // Rolling at 25 m/s in third.
    car.velocity[2] = car.localVelocity[2] = -25.0f;
    for (LightWheel& w : car.wheels) {
        w.spinRate = -25.0f / w.radius;
    }
    car.gear = car.requestedGear = 3;
    car.engineSpeed = 25.0f / car.wheels[2].radius * car.gearRatios[3];
    const float lock = 3.05f / 100.0f / car.steerLock;
    double loadSeconds = 0.0;
    float least = 1.0f;
    for (int second = 0; second < 90; ++second) {
        for (int frame = 0; frame < 40; ++frame) {
            const float speed = std::hypot(car.velocity[0], car.velocity[2]);
            car.throttle = std::clamp((25.0f - speed) * 0.3f + 0.3f, 0.0f, 1.0f);
            car.brake = 0.0f;
            car.steering = second < 2 ? 0.0f : lock;
            gClock.sessionTime += kFrame;
            gDynMan.Update();
            for (const LightWheel& w : car.wheels) {
                least = second >= 5 ? std::min(least, w.frictionUsage) : least;
            }
        }
        for (const LightWheel& w : car.wheels) {
            loadSeconds += w.load;
        }
    }
    ASSERT_EQ(least, 1.0f) << "within grip all the way";
    ASSERT_GT(std::hypot(car.velocity[0], car.velocity[2]), 20.0f);
    float worn = 0.0f;
    for (const LightWheel& w : car.wheels) {
        worn += 1.0f - w.wear;
    }
    const double expected =
        (1.0 - 0.2325 * 4.0) * loadSeconds * car.wheels[0].aiWear * gPlayerFile.tireWearMultiplier[0].value;
    EXPECT_NEAR(worn, expected, 0.25 * expected);
}

// A car whose motion stops being a number (here its tyres' grip made absurd; in a game an absurd figure of
// its files or of the track's surfaces) is stopped where it last stood with a state of numbers, never stepped
// or drawn at "not a number", and the session is refused with the car named.
TEST_F(LightVehicleTest, ACarWhoseMotionIsNoLongerANumberIsStoppedAndTheSessionRefused) {
    Vehicle& car = DemoCar(2, kControlAI, 5.0f, -20.0f).vehicle;
    car.StartEngine(true);
    car.ShiftGear(1);
    for (int frame = 0; frame < 8; ++frame) {
        car.throttle = 0.5f;
        gClock.sessionTime += kFrame;
        gDynMan.Update();
    }
    ASSERT_FALSE(gSession.Refused());
    const float stood[3] = {car.position[0], car.position[1], car.position[2]};
    for (LightWheel& w : car.wheels) {
        w.gripAtZeroLoad = 3e38f;
    }
    for (int frame = 0; frame < 4; ++frame) {
        gClock.sessionTime += kFrame;
        gDynMan.Update();
    }
    ASSERT_TRUE(gSession.Refused());
    EXPECT_NE(std::string(gSession.refusal).find("was stopped"), std::string::npos) << gSession.refusal;
    EXPECT_EQ(gSession.raceMenuRequest, 1) << "the session ends";
    EXPECT_TRUE(car.StateIsFinite());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(car.position[i], stood[i]) << i;
        EXPECT_EQ(car.velocity[i], 0.0f) << i;
        EXPECT_TRUE(std::isfinite(car.geometry.placedPosition[i])) << i;
    }
}

// The slots of a sound set with a request pending.
std::vector<int> Pending(const VehicleSoundState& sounds) {
    std::vector<int> slots;
    for (int slot = 0; slot < VehicleSoundState::kSlotCount; ++slot) {
        if (sounds.requests[slot].pending != 0) {
            slots.push_back(slot);
        }
    }
    return slots;
}

bool InRange(const std::vector<int>& slots, int first) {
    return slots.size() == 1 && slots[0] >= first && slots[0] < first + 3;
}

// What an AI car asks of its sound set: one of its shift-up or shift-down sounds at each gear change, the
// starter's sound once at the starter's moment, and the engine sound's speed range from its set-up (its
// lower idle speed x 0.94 to its rev limit x 1.02).
TEST_F(LightVehicleTest, AnAICarAsksForItsShiftStarterAndEngineSounds) {
    Vehicle& car = DemoCar(2, kControlAI).vehicle;
    VehicleSoundState& sounds = car.sounds;
    EXPECT_FLOAT_EQ(sounds.engineSpeedRange[1], car.revLimit * 1.02f);
    EXPECT_GT(sounds.engineSpeedRange[0], 0.0f);
    EXPECT_LT(sounds.engineSpeedRange[0], car.idleSpeed);
    EXPECT_FLOAT_EQ(sounds.rpmScale, 1.0f / (sounds.engineSpeedRange[1] - sounds.engineSpeedRange[0]));

    // Started by its starter: the sound comes once, at the tick the starter's moment falls in, and the
    // engine then runs at idle.
    sounds = VehicleSoundState();
    car.StartEngine(false);
    ASSERT_GT(car.starterTimer, car.starterTiming[2]);
    int heard = 0;
    float heardAt = 0.0f;
    for (int frame = 0; frame < 80 && car.engineSpeed == 0.0f; ++frame) {
        gClock.sessionTime += kFrame;
        gDynMan.Update();
        if (sounds.requests[VehicleSoundState::kSlotStarter].pending != 0) {
            ++heard;
            heardAt = car.starterTimer;
            sounds.requests[VehicleSoundState::kSlotStarter].pending = 0;
        }
    }
    EXPECT_EQ(heard, 1);
    EXPECT_LE(heardAt, car.starterTiming[2]);
    EXPECT_GT(heardAt, car.starterTiming[2] - 0.025f);
    EXPECT_EQ(car.engineSpeed, car.idleSpeed);

    for (VehicleSoundState::Request& request : sounds.requests) {
        request.pending = 0;
    }
    car.ShiftGear(1);
    EXPECT_TRUE(InRange(Pending(sounds), VehicleSoundState::kSlotShiftUp));
    for (VehicleSoundState::Request& request : sounds.requests) {
        request.pending = 0;
    }
    car.shiftTimer = 0.0f;
    car.gear = 3;
    car.ShiftGear(2);
    EXPECT_TRUE(InRange(Pending(sounds), VehicleSoundState::kSlotShiftDown));
}

// Another machine's car is heard changing gear as its states arrive: up, then down; its first state, which
// finds it in whatever gear, changes none.
TEST_F(LightVehicleTest, ARemoteCarsGearChangesAreHeard) {
    VehicleSlot& sender = DemoCar(3, kControlAI);
    gLooseObjectMan.RemoveVehicle(3);
    Vehicle& shown = DemoCar(7, kControlRemote).vehicle;
    const struct {
        int gear;
        int sound; // first slot of the three variants; -1 none
    } states[] = {
        {3, -1}, {4, VehicleSoundState::kSlotShiftUp}, {4, -1}, {2, VehicleSoundState::kSlotShiftDown}};
    int frame = 0;
    for (const auto& state : states) {
        for (VehicleSoundState::Request& request : shown.sounds.requests) {
            request.pending = 0;
        }
        sender.vehicle.gear = state.gear;
        gClock.sessionTime = ++frame * 0.1;
        GameMessage message;
        sender.WriteStateMessage(message);
        message.header = (message.header & ~0xFFu) | 7u;
        gDynMan.slots[7].ApplyStateMessage(message, static_cast<float>(gClock.sessionTime));
        EXPECT_EQ(shown.gear, state.gear);
        const std::vector<int> pending = Pending(shown.sounds);
        if (state.sound < 0) {
            EXPECT_TRUE(pending.empty()) << state.gear;
        } else {
            EXPECT_TRUE(InRange(pending, state.sound)) << state.gear;
        }
    }
}

// A change of tyre compound binds the brand's compound to every wheel and, asked to, rebuilds the grip
// tables.
TEST_F(LightVehicleTest, ATyreCompoundChangeRebuildsTheTables) {
    Vehicle& car = DemoCar(4, kControlAI).vehicle;
    const float corner = car.gripTables.cornerSpeed[7];
    car.SetTireCompound(2, false);
    // The wet compound: grip 0.97 x (1.6 + 1.55) / 2.
    for (const LightWheel& w : car.wheels) {
        EXPECT_EQ(w.compound, 2);
        EXPECT_FLOAT_EQ(w.gripAtZeroLoad, 0.97f * 1.575f * car.aiGripFactor);
    }
    EXPECT_EQ(car.gripTables.cornerSpeed[7], corner);
    car.SetTireCompound(2, true);
    EXPECT_LT(car.gripTables.cornerSpeed[7], corner);
}

// On a wet track the computer-driven car's grip falls, and the corner speeds it drives by with it.
TEST_F(LightVehicleTest, TheAICornersSlowerOnAWetTrack) {
    const WeatherState saved = gWeather;
    const float savedDry = gWeather.trackGripDry;
    const float savedWet = gWeather.trackGripWet;
    gWeather.trackGripDry = 1.0f;
    gWeather.trackGripWet = 0.8f;
    Vehicle& car = DemoCar(4, kControlAI).vehicle;
    float corner[2] = {};
    for (int wet = 0; wet < 2; ++wet) {
        gWeather.wetnessOnPath = static_cast<float>(wet);
        car.UpdateAIFuel(0.0f);
        car.BuildGripTables(false);
        corner[wet] = car.gripTables.cornerSpeed[7];
    }
    EXPECT_GT(corner[0], 0.0f);
    EXPECT_LT(corner[1], 0.9f * corner[0]);
    static_cast<WeatherState&>(gWeather) = saved;
    gWeather.trackGripDry = savedDry;
    gWeather.trackGripWet = savedWet;
}

// Slot 7 is another machine's car: the states its sender posts ten times a second reach its buffer
// through the message dispatch, and every all-car tick shows the prediction. A car in straight-line
// motion is shown exactly where it is; after a sharp turn of the sender the shown car bends smoothly onto
// its new line; it never sinks below its clearance.
TEST_F(LightVehicleTest, ARemoteCarFollowsItsSendersMessages) {
    VehicleSlot& sender = DemoCar(3, kControlAI);
    gLooseObjectMan.RemoveVehicle(3); // moved here by hand, not by its model
    Vehicle& shown = DemoCar(7, kControlRemote).vehicle;
    EXPECT_EQ(gDynMan.slots[7].RemoteVehicleState(), nullptr);
    GameMessage none;
    EXPECT_FALSE(gDynMan.slots[7].ExtrapolateRemote(0.0f, none));

    float position[3] = {0.0f, 0.2f, 100.0f};
    float velocity[3] = {0.0f, 0.0f, -30.0f};
    float previous[3] = {};
    float largestStep = 0.0f;
    for (int frame = 1; frame <= 120; ++frame) {
        if (frame == 60) {
            velocity[0] = 20.0f;
            velocity[2] = -20.0f;
        }
        for (int i = 0; i < 3; ++i) {
            position[i] += velocity[i] * kFrame;
        }
        gClock.sessionTime = frame * static_cast<double>(kFrame);
        Vehicle& s = sender.vehicle;
        for (int i = 0; i < 3; ++i) {
            s.position[i] = position[i];
            s.velocity[i] = velocity[i];
        }
        s.SyncGraphics();
        if (frame % 4 == 1) {
            GameMessage message;
            sender.WriteStateMessage(message);
            message.header = (message.header & ~0xFFu) | 7u; // the other machine numbers its car 7
            message.Dispatch();
            ASSERT_NE(gDynMan.slots[7].RemoteVehicleState(), nullptr);
        }
        gDynMan.Update();
        // The frame's all-car tick is its first: 0.0225 s before the frame's end.
        const float tick = static_cast<float>(gClock.sessionTime) - 0.0225f;
        EXPECT_NEAR(shown.lastUpdateTime, tick, 1e-5f);
        EXPECT_GE(shown.position[1], shown.GroundClearance() - 1e-4f);
        if (frame < 60) {
            EXPECT_NEAR(shown.position[0], position[0] - 0.0225f * velocity[0], 2e-3f) << frame;
            EXPECT_NEAR(shown.position[2], position[2] - 0.0225f * velocity[2], 2e-3f) << frame;
            EXPECT_FLOAT_EQ(shown.velocity[2], -30.0f);
        }
        if (frame > 1) {
            largestStep = std::fmax(
                largestStep, std::hypot(shown.position[0] - previous[0], shown.position[2] - previous[2]));
        }
        for (int i = 0; i < 3; ++i) {
            previous[i] = shown.position[i];
        }
    }
    // Never a jump: no tick moves the shown car much more than the sender's 0.75 m a frame.
    EXPECT_LT(largestStep, 1.2f * 30.0f * kFrame);
    // Settled on the new line a second and a half after the turn.
    EXPECT_NEAR(shown.position[0], position[0] - 0.0225f * velocity[0], 0.05f);
    EXPECT_NEAR(shown.position[2], position[2] - 0.0225f * velocity[2], 0.05f);
    // Blended velocities are truncated to their 0.02-m/s steps; each blend halves the older error, so it
    // stays within a couple of steps.
    EXPECT_NEAR(shown.velocity[0], 20.0f, 0.05f);
}

} // namespace

} // namespace light_vehicle_test
