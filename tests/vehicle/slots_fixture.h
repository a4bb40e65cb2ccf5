#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math_helpers.h"
#include "engine/instance.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game_support/reset_race_control.h"
#include "net/NetComm.h"
#include "presentation/camera.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

// The vehicle slots and every global they read, empty before each test and put back after it: no car, no
// AI path or spot, an offline running session at time 0, no keys, and the player-file values these tests
// change at their defaults.
class SlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_.halfRate = gPlayerFile.halfRate.value;
        saved_.vehiclesPerTeam = gPlayerFile.vehiclesPerTeam.value;
        saved_.messageCenterDetail = gPlayerFile.messageCenterDetail.value;
        saved_.settingsType = gPlayerFile.settingsType.value;
        saved_.multiAllowedAids = gPlayerFile.multiAllowedAids.value;
        saved_.failureRate = gPlayerFile.failureRate[0].value;
        // No profile: a session started here makes no setup folders or working copy.
        saved_.profilePath = gPlayerFile.GetProfilePath();
        gPlayerFile.SetProfilePath("");
        Clean();
    }

    void TearDown() override {
        Clean();
        gPlayerFile.halfRate.value = saved_.halfRate;
        gPlayerFile.vehiclesPerTeam.value = saved_.vehiclesPerTeam;
        gPlayerFile.messageCenterDetail.value = saved_.messageCenterDetail;
        gPlayerFile.settingsType.value = saved_.settingsType;
        gPlayerFile.multiAllowedAids.value = saved_.multiAllowedAids;
        gPlayerFile.failureRate[0].value = saved_.failureRate;
        gPlayerFile.SetProfilePath(saved_.profilePath.c_str());
    }

    static void Clean() {
        gDynMan.ResetAllSlots();
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.ClearIdentity();
            slot.scoring.Reset();
            slot.remoteState.Reset();
            slot.vehicle.ReleasePhysics();
            slot.vehicle.geometry.Unload();
            slot.vehicle.pit.Reset();
            slot.vehicle.position[0] = slot.vehicle.position[1] = slot.vehicle.position[2] = 0.0f;
            // At rest, nose along -z: a car an earlier test drove keeps its heading and speed otherwise.
            for (int k = 0; k < 3; ++k) {
                slot.vehicle.velocity[k] = slot.vehicle.localVelocity[k] = slot.vehicle.angularVelocity[k] =
                    0.0f;
            }
            slot.vehicle.angles = EulerAngles();
            slot.vehicle.orientation = EulerToMatrix(slot.vehicle.angles);
            slot.vehicle.lastUpdateTime = 0.0f;
            slot.vehicle.presentationCounter = 0;
            slot.ai = AIDriver();
            slot.ai.SetOwner(&slot);
        }
        gDynMan.player = nullptr;
        gDynMan.viewed = nullptr;
        gDynMan.vehicleCount = 0;
        gDynMan.aiDrivesPlayer = 0;
        gDynMan.doneTicks = 0;
        gDynMan.tickNumber = 0;
        gDynMan.BuildVehicleList();
        gLooseObjectMan.Build();
        gAIDatabase = AIDatabase();
        gSessionRules.ForgetPitOrder();
        gGame = Game();
        ResetRaceControl();
        gGame.state = kStateRunning;
        gClock.sessionTime = 0.0;
        gClock.frameTime = 0.0;
        gSession.netMode = NetComm::kModeOffline;
        gReplayController.state = ReplayController::kOff;
        gSession.overlayShown = false;
        gHWInput.keyboard.eventCount = 0;
        for (Control& control : gHWInput.controls) {
            control.active = 0;
        }
        gHWInput.driving = DrivingInputs();
        gHWInput.forceFeedback.created = 0;
        gMessageCenter.Clear();
        gQueue2.Reset();
        gPlayerFile.halfRate.value = 0;
        gPlayerFile.vehiclesPerTeam.value = 2;
        gPlayerFile.messageCenterDetail.value = gPlayerFile.messageCenterDetail.maximum;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        gPlayerFile.multiAllowedAids.value = -1;
        gPlayerFile.failureRate[0].value = 1;
    }

    // Puts a car of that control kind into the slot and lists every occupied slot. The test works its
    // controls: the slot's computer driver is taken off the car until Clean puts it back.
    static VehicleSlot& AddCar(int slot, int32_t control) {
        VehicleSlot& car = gDynMan.slots[slot];
        car.vehicle.SetControl(control, false);
        car.ai.SetOwner(nullptr);
        gDynMan.vehicleCount = gDynMan.BuildVehicleList();
        return car;
    }

    // Gives the car a body with one instance per part, all attached, so that its parts can come off and go
    // back on as they do on a loaded car. The instances live until the end of the test.
    void GiveParts(VehicleSlot& car) {
        VehicleGeometry& geometry = car.vehicle.geometry;
        Instance* body = parts_.emplace_back(std::make_unique<Instance>()).get();
        geometry.body.instance = body;
        geometry.body.attached = 1;
        for (int p = 0; p < VehicleGeometry::kPartCount; ++p) {
            Instance* part = parts_.emplace_back(std::make_unique<Instance>()).get();
            body->AttachChild(part, 0);
            geometry.parts[p].instance = part;
            geometry.parts[p].attached = 1;
            geometry.parts[p].relative = 1;
        }
    }

private:
    // Destroyed after TearDown has unloaded the cars that use them.
    std::vector<std::unique_ptr<Instance>> parts_;
    struct Saved {
        int32_t halfRate = 0;
        int32_t vehiclesPerTeam = 0;
        int32_t messageCenterDetail = 0;
        int32_t settingsType = 0;
        int32_t multiAllowedAids = 0;
        int32_t failureRate = 0;
        std::string profilePath;
    };
    Saved saved_;
};
