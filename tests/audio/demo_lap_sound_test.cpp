// The demo heard: the real session on the demo circuit with the demo content's sounds, headless, its mix
// rendered through the loopback device frame by frame while a driver takes the player's car round a lap and
// the listener rides with the car (as the cockpit camera places it). What is measured is the mix itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/ambient_sounds.h"
#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/plrfile_entries.h"
#include "game_support/demo_game_scope.h"
#include "game_support/demo_lap_driver.h"
#include "physics/hd/hdvehicle.h"
#include "platform/audio/audio_device.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "sound_fixtures.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle_slot.h"

namespace demo_lap_sound_test {

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int32_t kRate = 44100;
constexpr int32_t kMixPerFrame = kRate / 60; // 735 frames of mix per frame of the game
constexpr double kRpmPerRadian = 1.0 / VehicleSoundState::kRpmToRadians;
// The demo car's ten cylinders fire five times a turn: rpm x 10 / 120 Hz.
constexpr double kFiringPerRpm = 10.0 / 120.0;

// The driving aids: automatic shifting (3: up and down) and the automatic clutch.
constexpr int kShiftModeAid = 3;
constexpr int kClutchAid = 4;
constexpr int kAutoPitAid = 10;

constexpr ControlId kDriven[] = {kControlAccelerate, kControlBrake, kControlSteerLeft, kControlSteerRight};

class DemoLapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_ = std::make_unique<DemoGameScope>(1);
        const fs::path demo(VARONDA_DEMO_DIR);
        const fs::path copy(scope_->Dir().Path());
        fs::copy(demo / "Audio", copy / "Audio", fs::copy_options::recursive);
        // Thunder the session's weather may bring is a notice at its own loudness, heard everywhere alike
        // and not what these tests measure: without its files it is silent.
        for (int i = 1; i <= 3; ++i) {
            fs::remove(copy / "Audio" / "Ambient" / ("thunder_" + std::to_string(i) + ".wav"));
        }
        // The TV helicopter's rotor and turbine, overhead somewhere on its loop, would sound under the
        // engine these tests measure: without its file it is silent.
        fs::remove(copy / "Audio" / "Ambient" / "helicopter.wav");
        // The announcer's banks are there once the demo has been played (it speaks them into the demo's
        // folder), and what he says would sound over the lap and through the silent options: without them
        // he says nothing, as on a machine that has not played it.
        fs::remove_all(copy / "Audio" / "Commentary");
        for (int i = 0; i < static_cast<int>(std::size(kDriven)); ++i) {
            const Control& control = gHWInput.controls[kDriven[i]];
            saved_[i] = {control.kind, control.active, control.value};
        }
        SoundSystem::Instance().SetLoopbackOutput(true);
        VehicleSoundSet::ResetShared();
        driving_ = gHWInput.driving;
        savedVolumes_[0] = gPlayerFile.soundFXVolume.value;
        savedVolumes_[1] = gPlayerFile.engineVolume.value;
        savedCrowdGain_ = gSound.ambient.crowdGain;
    }

    void TearDown() override {
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
        if (weatherSet_) {
            gPlayerFile.weather[0].value = savedWeather_;
            gPlayerFile.settingsType.value = savedMode_;
        }
        for (int i = 0; i < static_cast<int>(std::size(kDriven)); ++i) {
            Control& control = gHWInput.controls[kDriven[i]];
            control.kind = saved_[i].kind;
            control.active = saved_[i].active;
            control.value = saved_[i].value;
        }
        // The driver's pedals and steering as the lap left them would drive a later test's car.
        gHWInput.driving = driving_;
        SoundSystem::Instance().SetLoopbackOutput(false);
        VehicleSoundSet::ResetShared();
        gPlayerFile.soundFXVolume.value = savedVolumes_[0];
        gPlayerFile.engineVolume.value = savedVolumes_[1];
        gSound.ambient.crowdGain = savedCrowdGain_;
        scope_.reset();
    }

    // The session up to its first frame, its sound system on the loopback device.
    void StartSession() {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_NE(gSound.system, nullptr);
        ASSERT_TRUE(gSound.system->Device()->IsLoopback());
        ASSERT_EQ(gGame.Setup(), 0);
        // The player's car alone: the demo field's engines would sound under the one these tests measure.
        gDynMan.vehicleCount = 1;
        gDynMan.BuildVehicleList();
        // A fixed fair day: the random forecast may wet the road, where the lap's driven tyres slide, the
        // gearbox holds first gear and the revs never climb.
        savedWeather_ = gPlayerFile.weather[0].value;
        gPlayerFile.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        weatherSet_ = true;
        // A quick race: a test day left by an earlier test would bring a field of computer cars, whose
        // starters, engines and tyres would sound under the player's.
        savedMode_ = gPlayerFile.settingsType.value;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        ASSERT_EQ(gGame.Restart(), 0);
        ASSERT_NE(gDynMan.player, nullptr);
        ASSERT_TRUE(gHDVehicle.Ready());
        ASSERT_TRUE(gSound.vehicleSets[gDynMan.player->slotNumber].IsLoaded());
    }

    // One frame of the session's loop as the game runs it (the sound step after the frame's drawing), the
    // listener riding with the player's car, and its frame of mix appended.
    void Frame() {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gDynMan.Update();
        gQueue2.Flush();
        if (listenerOnCar_) {
            const VehicleSoundState& sounds = gDynMan.player->vehicle.sounds;
            const float orientation[3] = {0.0f, gDynMan.player->vehicle.angles.yaw, 0.0f};
            gSound.PlaceListener(sounds.position, orientation, sounds.velocity, false);
        }
        const VehicleSoundState& requested = gDynMan.player->vehicle.sounds;
        float shift = 0.0f;
        for (int slot = VehicleSoundState::kSlotShiftUp; slot < VehicleSoundState::kSlotShiftUp + 6; ++slot) {
            shift = std::max(shift, requested.SlotVolume(slot));
        }
        shifts_.push_back(shift);
        traction_.push_back(requested.SlotVolume(VehicleSoundState::kSlotTraction));
        gSound.Update();
        gVidMan.AdvanceClock(kFrameSeconds);
        gWeather.Update();
        const size_t at = mix_.size();
        mix_.resize(at + 2 * kMixPerFrame);
        gSound.system->Device()->Render(mix_.data() + at, kMixPerFrame);
        const Vehicle& car = gDynMan.player->vehicle;
        rpm_.push_back(car.sounds.engineSpeed * kRpmPerRadian);
        gears_.push_back(gHDVehicle.gear);
    }

    struct Saved {
        int32_t kind;
        int32_t active;
        float value;
    };

    std::unique_ptr<DemoGameScope> scope_;
    Saved saved_[std::size(kDriven)] = {};
    DrivingInputs driving_;
    bool entered_ = false;
    bool started_ = false;
    bool weatherSet_ = false;
    int32_t savedWeather_ = 0;
    int32_t savedMode_ = 0;
    bool listenerOnCar_ = true;
    float savedVolumes_[2] = {};
    float savedCrowdGain_ = 0.0f;
    std::vector<float> mix_;
    std::vector<double> rpm_;
    std::vector<int> gears_;
    // The volume of the gear change's sound the car asked its sound set for in each frame (0: none).
    std::vector<float> shifts_;
    // The volume of the traction control's sound the car asked for in each frame (0: none).
    std::vector<float> traction_;
};

// Round a lap: in every stretch of steady revs the mix's strongest frequency is the engine's firing
// frequency (rpm x 10 / 120) within 3 %, across the five samples and the crossfades between them; every
// upshift is heard as a burst of its clack above the engine; nothing in the mix is not a number.
TEST_F(DemoLapSoundTest, TheEnginesPitchFollowsItsSpeedRoundALapAndTheGearChangesAreHeard) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // Automatic gear changes up and down, and the clutch with them; no automatic pit lane (its limiter would
    // hold the car to the pit lane's speed where race control does not yet say the pit lane ends).
    gHDVehicle.aids[kShiftModeAid] = 3;
    gHDVehicle.aids[kClutchAid] = 1;
    gHDVehicle.aids[kAutoPitAid] = 0;
    gHDVehicle.SetRpmLimiter(false, true);
    const Vehicle& car = gDynMan.player->vehicle;
    DemoLapDriver driver;
    for (int frame = 0; frame < 75 * 60; ++frame) {
        if (frame < 120) {
            DemoLapDriver::SetControls(0.0f, 0.0f, 0.0f);
        } else {
            ASSERT_TRUE(driver.Drive(car));
        }
        Frame();
    }
    ASSERT_TRUE(AllFinite(mix_));

    // Windows of 2048 frames of mix (46 ms) over which the revs hold within 1 %.
    constexpr size_t kWindow = 2048;
    int steady = 0;
    int tracked = 0;
    double lowest = 1e9;
    double highest = 0.0;
    double worst = 0.0;
    const size_t frames = mix_.size() / 2;
    for (size_t first = 0; first + kWindow <= frames; first += kWindow) {
        const size_t a = first / kMixPerFrame;
        const size_t b = (first + kWindow - 1) / kMixPerFrame;
        double least = 1e9;
        double most = 0.0;
        for (size_t f = a; f <= b && f < rpm_.size(); ++f) {
            least = std::min(least, rpm_[f]);
            most = std::max(most, rpm_[f]);
        }
        if (least < 1000.0 || (most - least) > 0.01 * least) {
            continue;
        }
        ++steady;
        const double rpm = 0.5 * (least + most);
        const double expected = rpm * kFiringPerRpm;
        const double heard = DominantFrequency(mix_, first, first + kWindow, kRate, 100.0, 4000.0);
        const double error = std::fabs(heard - expected) / expected;
        worst = std::max(worst, error);
        tracked += error < 0.03 ? 1 : 0;
        lowest = std::min(lowest, rpm);
        highest = std::max(highest, rpm);
    }
    ASSERT_GT(steady, 200) << "steady windows";
    EXPECT_LT(lowest, 5000.0) << "the lap takes in idle and low revs";
    EXPECT_GT(highest, 15000.0) << "and high revs";
    EXPECT_GE(tracked, steady * 95 / 100)
        << tracked << " of " << steady << " steady windows within 3 %, worst " << worst * 100.0 << " %";

    // Each upshift: the mix's top octave (a first difference) over the 60 ms after the change against
    // the 100 ms before it.
    auto edge = [&](size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = std::max<size_t>(from, 1); i < to && i < frames; ++i) {
            const double d = (mix_[2 * i] + mix_[2 * i + 1]) - (mix_[2 * i - 2] + mix_[2 * i - 1]);
            sum += d * d;
        }
        return to > from ? sum / static_cast<double>(to - from) : 0.0;
    };
    int upshifts = 0;
    int lastGear = 0;
    for (size_t f = 1; f < gears_.size(); ++f) {
        // The gearbox passes through neutral while it changes.
        upshifts += gears_[f] > lastGear && lastGear >= 1 ? 1 : 0;
        lastGear = gears_[f] != 0 ? gears_[f] : lastGear;
    }
    // A change's sound asked for at a volume of 0.3 or more (all upshifts; downshifts from speed; a slow
    // downshift's is meant to be faint) adds half as much again to the engine's top octave. Judged where
    // the engine ran (at its idle speed or above) through the 100 ms before: the first gear is taken as
    // the engine reaches its idle speed, right after the burst of its start.
    // Out of the pit lane and out of the slow corners the car leaves in first gear with its driven tyres
    // sliding: the traction control's sound, as loud as a change's and in its falloff group, buzzes until
    // the change lifts the throttle. Over it the change is heard against the buzz, not the engine: its
    // top octave rises still, where without the change's sound it would fall as the buzz stops.
    const double idleRpm = gHDVehicle.idleSpeed[0] * kRpmPerRadian;
    int requested = 0;
    int loud = 0;
    int judged = 0;
    int heard = 0;
    int overTraction = 0;
    int heardOverTraction = 0;
    // The changes not heard: when, what was asked, and the top octave after against before.
    std::string missed;
    for (size_t f = 6; f < shifts_.size() && f < rpm_.size(); ++f) {
        if (shifts_[f] > 0.0f) {
            ++requested;
            if (shifts_[f] >= 0.3f) {
                ++loud;
                const auto from = static_cast<std::ptrdiff_t>(f - 6);
                const auto to = static_cast<std::ptrdiff_t>(f);
                if (*std::min_element(rpm_.begin() + from, rpm_.begin() + to) < idleRpm) {
                    continue;
                }
                const size_t at = f * kMixPerFrame;
                const double after = edge(at, at + kRate * 6 / 100);
                const double before = edge(at - kRate / 10, at);
                const float traction = *std::max_element(traction_.begin() + from, traction_.begin() + to);
                const bool overBuzz = traction >= 0.3f;
                const bool rose = overBuzz ? after > before : after > 1.5 * before;
                if (!rose) {
                    missed += "\n  at " + std::to_string(static_cast<double>(f) * kFrameSeconds) + " s, " +
                              std::to_string(rpm_[f]) + " rpm, volume " + std::to_string(shifts_[f]) +
                              ", traction " + std::to_string(traction) + ": " +
                              std::to_string(after / before) + " x";
                }
                if (overBuzz) {
                    ++overTraction;
                    heardOverTraction += rose ? 1 : 0;
                    continue;
                }
                ++judged;
                heard += rose ? 1 : 0;
            }
        }
    }
    EXPECT_GE(upshifts, 4);
    EXPECT_GE(requested, upshifts) << "every change up (and down) asks for its sound";
    EXPECT_GE(loud, upshifts);
    EXPECT_GE(judged, upshifts);
    EXPECT_EQ(heard, judged) << missed;
    EXPECT_EQ(heardOverTraction, overTraction) << "changes over the traction control's sound" << missed;
}

// A computer-driven car: its engine sound's speed range comes from its set-up, its starter is heard once
// at the starter's moment, and its gear changes are heard. The listener stands beside it with every
// engine turned down.
TEST_F(DemoLapSoundTest, AComputerDrivenCarsStarterAndGearChangesAreHeard) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // The session holds the player's car alone: a second of it joins, driven by the computer, as the
    // opponents' assignment would load it. The field's count grows with it, as the assignment's does: the
    // per-car loops (the sound manager's frame step among them) visit only the counted cars.
    VehicleSlot& ai = gDynMan.slots[1];
    ASSERT_FALSE(ai.IsOccupied());
    ai.vehicle.SetControl(kControlAI, false);
    ai.SetEntry(gDynMan.player->entryIndex);
    ai.SetSlotIndex(1);
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    ASSERT_EQ(gDynMan.vehicleCount, 2);
    ai.LoadVehicle(true);
    ai.Restart(true);
    Vehicle& car = ai.vehicle;
    VehicleSoundState& sounds = car.sounds;
    const VehicleSoundSet& samples = gSound.vehicleSets[ai.slotNumber];
    ASSERT_TRUE(samples.IsLoaded());
    EXPECT_FLOAT_EQ(sounds.engineSpeedRange[1], car.revLimit * 1.02f);
    EXPECT_GT(sounds.engineSpeedRange[0], 0.5f * car.idleSpeed);
    EXPECT_LT(sounds.engineSpeedRange[0], car.idleSpeed);
    EXPECT_FLOAT_EQ(sounds.rpmScale, 1.0f / (sounds.engineSpeedRange[1] - sounds.engineSpeedRange[0]));

    gPlayerFile.engineVolume.value = 0.0f;
    listenerOnCar_ = false;
    const float orientation[3] = {};
    const float still[3] = {};
    const float beside[3] = {car.position[0] + 2.0f, car.position[1], car.position[2]};
    gSound.PlaceListener(beside, orientation, still, true);
    const bool inside = sounds.inCarMode != 0;
    auto loudness = [&](int frames) {
        mix_.clear();
        for (int frame = 0; frame < frames; ++frame) {
            DemoLapDriver::SetControls(0.0f, 0.0f, 0.0f);
            Frame();
        }
        return ChannelRms(mix_, 0, 0, mix_.size() / 2);
    };
    // The grandstand's crowd by the grid and the player's car settling on the grass beside it would drown
    // what is measured here.
    gSound.ambient.Release();
    gSound.vehicleSets[gDynMan.player->slotNumber].ReleaseSamples();
    // The computer's car settles on its grid spot; then only its idling engine (turned down) is left.
    loudness(150);
    const double quiet = loudness(30);

    // The starter: its sound comes once, at the starter's moment of the car's ticks.
    car.StopEngine();
    car.StartEngine(false);
    SoundSample* starting = samples.Sample(VehicleSoundState::kSlotStarter, inside);
    ASSERT_NE(starting, nullptr);
    int frames = 0;
    for (; frames < 4 * 60 && starting->Voice() == nullptr; ++frames) {
        loudness(1);
    }
    ASSERT_NE(starting->Voice(), nullptr) << "the starter's sound within 4 s";
    EXPECT_GT(loudness(20), 3.0 * quiet + 0.002);

    // Into first, back to neutral, up into second and down into first: each change plays its sound.
    for (const int gear : {1, 0, 2, 1}) {
        loudness(90);
        const double before = loudness(20);
        const int from = car.gear;
        car.ShiftGear(gear);
        if (gear == 0) {
            continue;
        }
        const int first = gear > from ? VehicleSoundState::kSlotShiftUp : VehicleSoundState::kSlotShiftDown;
        int pending = 0;
        for (int slot = first; slot < first + 3; ++slot) {
            pending += sounds.requests[slot].pending;
        }
        EXPECT_EQ(pending, 1) << "gear " << gear;
        const double after = loudness(6);
        EXPECT_GT(after, 2.0 * before + 0.002) << "gear " << gear;
    }
}

// The crowd of the grandstand nearest the start line, heard 10 m in front of it and 300 m away with the
// cars' engines turned down.
TEST_F(DemoLapSoundTest, TheCrowdIsLouderNearItsGrandstand) {
    // The air horns beside the grandstand blow by chance, on the shared random table's draws that every
    // earlier test moves on: a blast while the listener stood far away was as loud as the crowd beside it.
    // Without their files they are silent.
    for (int i = 1; i <= 3; ++i) {
        fs::remove(fs::path(scope_->Dir().Path()) / "Audio" / "Ambient" /
                   ("air_horns_" + std::to_string(i) + ".wav"));
    }
    ASSERT_NO_FATAL_FAILURE(StartSession());
    gPlayerFile.engineVolume.value = 0.0f;
    // The player's car settling on the grass by the grid is not what is measured either.
    gSound.vehicleSets[gDynMan.player->slotNumber].ReleaseSamples();
    const AmbientEmitter* stand = nullptr;
    for (int i = 0; i < gSound.ambient.EmitterCount(); ++i) {
        const AmbientEmitter* e = gSound.ambient.Emitter(i);
        if (e->Kind() == AmbientEmitter::kCrowd &&
            (stand == nullptr || std::fabs(e->Position()[2]) < std::fabs(stand->Position()[2]))) {
            stand = e;
        }
    }
    ASSERT_NE(stand, nullptr) << "the demo circuit's grandstands carry the crowd";
    // The crowd as it is once the session runs: at the session's loudness (the sound manager keeps the last
    // session's, and steps from it only every 0.4 s) and every grandstand's loop started. Left alone, a
    // grandstand starts at its first countdown, 1 to 2.5 s into the session by the random table: the near
    // measure would then hear the crowd's start, not its distance.
    gSound.ambient.crowdGain = AmbientSounds::CrowdTarget(AmbientSounds::CurrentCrowdState());
    for (int i = 0; i < gSound.ambient.EmitterCount(); ++i) {
        if (gSound.ambient.Emitter(i)->Kind() == AmbientEmitter::kCrowd) {
            gSound.ambient.Emitter(i)->SetCountdown(0.0f);
        }
    }
    listenerOnCar_ = false;
    const float orientation[3] = {};
    auto rmsAt = [&](float dx) {
        const float at[3] = {stand->Position()[0] + dx, stand->Position()[1], stand->Position()[2]};
        const float still[3] = {};
        gSound.PlaceListener(at, orientation, still, true);
        mix_.clear();
        for (int frame = 0; frame < 3 * 60; ++frame) {
            DemoLapDriver::SetControls(0.0f, 0.0f, 0.0f);
            Frame();
        }
        EXPECT_TRUE(AllFinite(mix_));
        return ChannelRms(mix_, 0, mix_.size() / 4, mix_.size() / 2) +
               ChannelRms(mix_, 1, mix_.size() / 4, mix_.size() / 2);
    };
    const double near = rmsAt(10.0f);
    const double far = rmsAt(300.0f);
    const double nearAgain = rmsAt(-10.0f);
    EXPECT_GT(gSound.ambient.crowdGain, 0.0f);
    EXPECT_GT(near, 0.005);
    EXPECT_GT(near, 3.0 * far) << near << " against " << far;
    EXPECT_GT(nearAgain, 3.0 * far);
}

// With "SoundFX Volume" and "Engine Volume" at 0 a lap's start is silence: every value of the mix is 0, from
// the engine's start until it revs past 8000 rpm.
TEST_F(DemoLapSoundTest, TheSilentOptionsGiveSilence) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    gPlayerFile.soundFXVolume.value = 0.0f;
    gPlayerFile.engineVolume.value = 0.0f;
    const Vehicle& car = gDynMan.player->vehicle;
    DemoLapDriver driver;
    // A second standing, then driven until the engine has run up past 8000 rpm, for at most 12 s in all.
    for (int frame = 0; frame < 12 * 60 && (frame <= 60 || rpm_.back() <= 8000.0); ++frame) {
        if (frame < 60) {
            DemoLapDriver::SetControls(0.0f, 0.0f, 0.0f);
        } else {
            ASSERT_TRUE(driver.Drive(car));
        }
        Frame();
    }
    EXPECT_GT(*std::max_element(rpm_.begin(), rpm_.end()), 8000.0) << "the engine ran";
    size_t loud = 0;
    for (float v : mix_) {
        loud += v != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(loud, 0u);
}

} // namespace

} // namespace demo_lap_sound_test
