#pragma once

#include <algorithm>
#include <cmath>

#include "game/hwinput.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "vehicle/vehicle.h"

// A driver for the player's car on the demo circuit, working the controls as a controller's axes would:
// out of the garage onto the pit lane, along it and onto the track (or off the grid along the track),
// steering for the racing point some way ahead, at most 20 m/s in the pit lane and elsewhere a share of the
// path's speed profile, braking early enough for it. Drive once a frame before the frame's ticks; the
// controls it sets are the test's to put back.
class DemoLapDriver {
public:
    // pace: the share of the path's speed profile the driver aims for.
    explicit DemoLapDriver(float pace = 0.75f) : pace_(pace) {}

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

    // False when the car is nowhere near the path.
    bool Drive(const Vehicle& car) {
        const auto distanceSquared = [&](const Waypoint* w) {
            const float dx = w->racingPoint[0] - car.position[0];
            const float dz = w->racingPoint[2] - car.position[2];
            return dx * dx + dz * dz;
        };
        if (along_ == nullptr) {
            along_ = gAIDatabase.FindNearestOnBranch(
                car.position, car.pit.inPitLane != 0 ? gAIDatabase.firstPitLaneBranch : 0);
            if (along_ == nullptr) {
                return false;
            }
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
            float v = w->reachableSpeed > 0.0f ? pace_ * w->reachableSpeed : 60.0f;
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
        return true;
    }

private:
    float pace_;
    const Waypoint* along_ = nullptr;
};
