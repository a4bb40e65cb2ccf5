#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../vehicle/slots_fixture.h"
#include "core/config.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "presentation/camera.h"
#include "presentation/local_camera_set.h"
#include "presentation/trackside_cameras.h"
#include "presentation/vidman.h"
#include "temp_dir.h"

// The cameras' world: the vehicle slots (empty, see SlotsTest) with the player's car in slot 0 standing at
// the origin, a scene of our own with its main view "MAINVIEW" as the session's track scene, a scratch
// folder as the current folder holding the player's camera file, and the camera settings at their
// defaults. Each test has its own camera manager.
class CameraTest : public SlotsTest {
protected:
    // The driver's eye and the mirror in the car frame (m): +x left, +y up, +z rear.
    static constexpr float kEye[3] = {0.0f, 0.7f, -0.4f};
    static constexpr float kMirror[3] = {0.3f, 0.6f, -0.9f};

    void SetUp() override {
        SlotsTest::SetUp();
        ResetSettings();
        ASSERT_EQ(scene_.CreateView(&main_, "MAINVIEW"), kEngineOk);
        scene_.AddView(main_);
        main_->SetViewport(0.0f, 0.0f, 640.0f, 480.0f, 1);
        main_->SetClipPlanes(1.0f, 1200.0f);
        std::copy(gHWInput.keyboard.keyModes, gHWInput.keyboard.keyModes + Keyboard::kKeyCount,
                  savedKeyModes_);
        savedScene_ = gVidMan.scene;
        gVidMan.scene = &scene_;
        savedSave_ = gConfig.SaveFolder();
        gConfig.SetFolder(ConfigFolder::Save, "nosuchfolder\\");
        // Without a profile the player's camera file is "cams.cfg" in the current folder.
        savedProfile_ = gPlayerFile.profilePath;
        gPlayerFile.profilePath[0] = '\0';
        WriteCameraFile();

        StillCars();
        VehicleSlot& car = AddCar(0, kControlLocal);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
        VehicleGeometry& geometry = car.vehicle.geometry;
        std::copy(kEye, kEye + 3, geometry.eyepoint);
        std::copy(kEye, kEye + 3, geometry.cameraTarget);
        std::copy(kMirror, kMirror + 3, geometry.mirrorPos);
        car.vehicle.SyncGraphics();
    }

    void TearDown() override {
        cams_.Post();
        gVidMan.scene = savedScene_;
        gConfig.SetFolder(ConfigFolder::Save, savedSave_.c_str());
        std::snprintf(gPlayerFile.profilePath, sizeof gPlayerFile.profilePath, "%s", savedProfile_.c_str());
        ResetSettings();
        for (Control& control : gHWInput.controls) {
            control.active = 0;
            control.value = 0.0f;
        }
        gHWInput.keyboard.eventCount = 0;
        std::copy(savedKeyModes_, savedKeyModes_ + Keyboard::kKeyCount, gHWInput.keyboard.keyModes);
        gClock.frameTime = 0.0;
        gClock.scaledFrameTime = 0.0;
        StillCars();
        SlotsTest::TearDown();
    }

    // Every car level, at rest at the origin (the slots keep their pose from one test to the next).
    static void StillCars() {
        for (VehicleSlot& slot : gDynMan.slots) {
            Vehicle& car = slot.vehicle;
            car.angles = EulerAngles{0.0f, 0.0f, 0.0f};
            car.orientation = EulerToMatrix(car.angles);
            for (int i = 0; i < 3; ++i) {
                car.position[i] = 0.0f;
                car.velocity[i] = 0.0f;
            }
            car.steering = 0.0f;
        }
    }

    static void ResetSettings() {
        PlayerFile& p = gPlayerFile;
        p.startingView.Reset();
        p.shadowsInTVCockpit.Reset();
        p.allowSwingmanInPitlane.Reset();
        p.lockedPitCam.Reset();
        p.rearview.Reset();
        p.rearviewWidth.Reset();
        p.rearviewHeight.Reset();
        p.rearviewParticles.Reset();
        p.mipmapLODBias.Reset();
        p.mipmapLODSpeed.Reset();
        p.glanceRate.Reset();
        p.lookUpDownAngle.Reset();
        p.glanceAngle.Reset();
        p.lookaheadAngle.Reset();
        p.leanaheadAngle.Reset();
        p.lookRollAngle.Reset();
        p.alternateRearlookActivation.Reset();
        p.vfx3DHeadTracking.Reset();
        p.hmdPitchExponent.Reset();
        p.hmdYawExponent.Reset();
        p.hmdRollExponent.Reset();
        p.fidelityUnilateralNeutralizer.Reset();
    }

    // The player's camera file: the four named cameras (each with its own field of view, so that the view
    // tells which is shown) and two extras.
    void WriteCameraFile() {
        std::string text;
        const struct {
            const char* name;
            float fov;
            const char* keys;
        } cameras[] = {
            {"NOSECAM", 50.0f, "  PositionOffset=(0, -0.3, 1.5)\n"},
            {"COCKPIT", 70.0f, ""},
            {"TVCOCKPIT", 65.0f, "  PositionOffset=(0, 0.4, -0.6)\n"},
            {"SWINGMAN", 60.0f,
             "  OrientationRate=(4, 4, 0)\n  RadiusLimits=(2, 10)\n  Radius=(6)\n"
             "  OrientationOffset=(-0.2, 0, 0)\n"},
            {"EXTRA1", 80.0f, ""},
            {"EXTRA2", 85.0f, ""},
        };
        for (const auto& c : cameras) {
            text += std::string("LocalCam=") + c.name + "\n{\n  Fov=(" + std::to_string(c.fov) + ", 45)\n" +
                    "  ClipPlanes=(0.1, 500)\n  MipmapLODBias=(0.5)\n" +
                    (std::string(c.keys).find("OrientationRate") == std::string::npos
                         ? "  OrientationRate=(360, 360, 360)\n"
                         : "") +
                    c.keys + "}\n";
        }
        dir_.Write("cams.cfg", text);
    }

    // The field of view (degrees) the main view shows.
    float ShownFov() const { return main_->fovHorizontal / View::kDegreesToRadians; }

    // One frame of t seconds with these key events.
    void Frame(float t, std::initializer_list<uint16_t> keys = {}) {
        Keyboard& keyboard = gHWInput.keyboard;
        keyboard.eventCount = 0;
        for (uint16_t key : keys) {
            keyboard.AddEvent(key);
        }
        gClock.frameTime = t;
        gClock.scaledFrameTime = t;
        cams_.Update();
        keyboard.eventCount = 0;
    }

    VehicleSlot& Player() { return gDynMan.slots[0]; }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    Scene scene_;
    View* main_ = nullptr;
    Scene* savedScene_ = nullptr;
    std::string savedSave_;
    std::string savedProfile_;
    uint8_t savedKeyModes_[Keyboard::kKeyCount] = {};
    CamMan cams_;
};
