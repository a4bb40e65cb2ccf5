// What is seen and heard of a car itself: lights, steering and wheel animation, the driver's lean and the
// car's sounds; and the packed effect state other machines show the car with.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "physics/ground/hat_tree.h"
#include "track/ai_db.h"
#include "track/terrain_materials.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/hd_car_handover.h"
#include "vehicle/vehicle.h"

namespace {

float Length(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The surface of a height-tree patch, or null (no patch, no tree, or ground without a surface).
const SurfaceMaterial* MaterialUnder(int32_t patch) {
    if (patch < 0 || patch >= gHatTree.PatchCount()) {
        return nullptr;
    }
    return gTerrainMaterials.MaterialIndex(gHatTree.Patch(patch).materialIndex);
}

} // namespace

float Vehicle::WetnessAtCar() {
    const float onPath = gWeather.wetnessOnPath;
    if (onPath == gWeather.wetnessOffPath) {
        return onPath;
    }
    // Off the racing line the track dries slower (or later): the wetness follows the distance from it. On a
    // track without a path the car counts as on the line.
    const Waypoint* point = GetCurrentWaypoint();
    if (point == nullptr) {
        return onPath;
    }
    float across = 0.0f;
    for (int k = 0; k < 3; ++k) {
        across += (position[k] - point->position[k]) * point->lateral[k];
    }
    return gWeather.WetnessAtLineOffset(std::fabs(across - point->wetOffset));
}

// --- the packed state -----------------------------------------------------------------------------------

void Vehicle::SendPartsState() {
    const float now = static_cast<float>(gClock.sessionTime);
    const float elapsed = now - geometry.partsStateTime;
    if (elapsed < 0.125f) {
        return;
    }
    uint8_t previous[VehicleGeometry::kPartsStateSize];
    std::memcpy(previous, geometry.partsState, sizeof previous);
    const uint8_t* packed = geometry.PackState();
    // An unchanged look is sent again only after 4 s.
    if (elapsed <= 4.0f && std::memcmp(previous, packed, sizeof previous) == 0) {
        return;
    }
    geometry.partsStateTime = now;
    const int slot = owner != nullptr ? owner->slotNumber : slotIndex;
    GameMessage* message = gQueue2.Post(kMessageVehicleEvent, 2, geometry.PackedStateLength(), slot, now, 0,
                                        gSession.sessionType);
    if (message != nullptr) {
        std::memcpy(message->payload, packed, VehicleGeometry::kPartsStateSize);
    }
}

// --- the frame ------------------------------------------------------------------------------------------

void Vehicle::UpdatePresentation(float t) {
    pit.SetCrewAnimation(static_cast<float>(gClock.frameTime), t);
    // Headless nobody sees or hears the car: what of its presentation the network and the replay carry (the
    // pose at the message's time, the wheels' heights, the lights) is made when its state is sent.
    if (gSession.headless && control != kControlReplay) {
        return;
    }
    Present(t);
}

void Vehicle::Present(float t) {
    const bool moving = control == kControlLocal || control == kControlAI || control == kControlRemote;
    const bool viewed = owner != nullptr && gDynMan.viewed == owner;
    if (moving) {
        // The pose at the frame's time: the last tick's pose carried on by the motion.
        const float dt = t - lastUpdateTime;
        float drawn[3];
        for (int k = 0; k < 3; ++k) {
            drawn[k] = position[k] + velocity[k] * dt;
        }
        Matrix3 turned = orientation;
        const EulerAngles drawnAngles =
            turned.RotateAxis(angularVelocity[0] * dt, angularVelocity[1] * dt, angularVelocity[2] * dt);
        geometry.PlaceAttachPoint(drawn, drawnAngles, turned);
        for (int k = 0; k < 3; ++k) {
            sounds.position[k] = drawn[k];
            sounds.velocity[k] = velocity[k];
        }
        sounds.orientation = turned;
    }
    if (control == kControlLocal) {
        PresentLocalControls();
    } else if (control == kControlAI || control == kControlRemote) {
        PresentOtherControls(viewed);
    } else if (control == kControlReplay && owner != nullptr) {
        // Without a recorded state at the replay time the car keeps its last pose.
        GameMessage state;
        if (gReplayStatus.GetVehicleState(owner->slotNumber, state)) {
            owner->ApplyStateMessage(state, gReplayStatus.GetCurrentTime());
            PlayHornAndTraction();
        }
    }
    if (control == kControlLocal) {
        UpdateSounds(viewed);
    }
    UpdateDriverLean();
    if (control >= kControlLocal && control <= kControlReplay) {
        ++presentationCounter;
        if ((presentationCounter & 15) == 0) {
            UpdateGarageFade();
            UpdateHeadlight();
        }
        // Drawn with this frame's detail and lights.
        geometry.AnimateWheels();
    }
}

void Vehicle::PresentLocalControls() {
    const bool ours = gHDVehicle.Ready() && gHDVehicle.owner == owner;
    sounds.engineSpeed = fuel > 0.0f ? engineSpeed : 0.0f;
    sounds.throttle = throttle;
    horn = gHWInput.controls[kControlHorn].active != 0 ? 1 : 0;
    tractionLevel = ours ? std::min(4.0f * static_cast<float>(gHDVehicle.tractionControlCut), 1.0f) : 0.0f;
    PlayHornAndTraction();
    geometry.rearLight = ours ? gHDVehicle.rpmLimiter : 0;
    geometry.brakeLight = brake > 0.01f ? 1 : 0;
    if (gHWInput.controls[kControlHeadlights].active != 0) {
        geometry.headlight = geometry.headlight != 0 ? 0 : 1;
    }
    geometry.steering = std::clamp(ours ? static_cast<float>(gHDVehicle.steering) : steering, -1.0f, 1.0f);
    PresentLocalCar(*this);
    for (int w = 0; w < kWheelCount; ++w) {
        if (geometry.IsPartAttached(w)) {
            std::memcpy(sounds.wheelPositions[w], geometry.wheels[w].centre, sizeof sounds.wheelPositions[w]);
        }
    }
    if (ours) {
        // The undertray's largest scrape of the frame is heard as a contact's scrape is, louder the harder
        // and faster, higher the faster it slides (its spark size grew by 0.01 per m/s); the next frame
        // gathers afresh.
        const HDScrape scrape = gHDVehicle.TakeScrape();
        if (scrape.intensity > static_cast<double>(sounds.scrapeIntensity)) {
            sounds.scrapeIntensity = static_cast<float>(scrape.intensity);
            sounds.scrapePitch = static_cast<float>((scrape.size - 0.5) * 100.0 / 256.0 + 0.875);
            sounds.scrapePosition[0] = static_cast<float>(scrape.point.x);
            sounds.scrapePosition[1] = static_cast<float>(scrape.point.y);
            sounds.scrapePosition[2] = static_cast<float>(scrape.point.z);
        }
    }
}

void Vehicle::PresentOtherControls(bool viewed) {
    if (control == kControlAI) {
        geometry.rearLight = IsPitLimiterOn() ? 1 : 0;
        geometry.brakeLight = brake > 0.01f ? 1 : 0;
    }
    geometry.steering = std::clamp(steering, -1.0f, 1.0f);
    sounds.engineSpeed = engineSpeed;
    sounds.throttle = throttle;
    // A remote car's state messages set the horn and the traction level.
    PlayHornAndTraction();
    if (control == kControlRemote) {
        const float step = static_cast<float>(gClock.scaledFrameTime);
        for (int w = 0; w < kWheelCount; ++w) {
            LightWheel& wheel = wheels[w];
            if (w < 2) {
                wheel.steerAngle = steerLock * steering;
            }
            wheel.rotation += step * wheel.spinRate;
            if (std::fabs(wheel.rotation) > 50.265484f) {
                wheel.rotation = std::fmod(wheel.rotation, 2.0f * std::numbers::pi_v<float>);
            }
        }
    }
    for (int w = 0; w < kWheelCount; ++w) {
        const LightWheel& wheel = wheels[w];
        // Until the light model is set up its wheels have no size and no place on the car.
        if (geometry.IsPartAttached(w) && wheel.radius > 0.0f) {
            geometry.SetWheelPose(w, wheel.centre[1], wheel.rotation, wheel.steerAngle);
            geometry.SetWheelBlur(w, wheel.spinRate);
            std::memcpy(sounds.wheelPositions[w], wheel.centre, sizeof sounds.wheelPositions[w]);
        }
    }
    UpdateSounds(viewed);
}

void Vehicle::PlayHornAndTraction() {
    if (horn != 0) {
        sounds.Trigger(VehicleSoundState::kSlotHorn, 1, 1.0f, 1.0f);
    }
    if (tractionLevel != 0.0f) {
        sounds.Trigger(VehicleSoundState::kSlotTraction, 1, tractionLevel, 1.0f);
    }
}

void Vehicle::UpdateHeadlight() {
    // The headlight comes on in the dark or the wet; each car's sensitivity makes them differ a little.
    const float sensitivity = geometry.rainLightThreshold;
    const float threshold = 0.94f - 0.9f * sensitivity;
    const float light = gWeather.brightness;
    const float wet = (gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f;
    if (light < threshold || sensitivity < wet) {
        geometry.headlight = 1;
    } else if (light > threshold + 0.03f && wet == 0.0f) {
        geometry.headlight = 0;
    }
}

void Vehicle::UpdateDriverLean() {
    const float s = geometry.lean;
    const float target = -0.5f * localAcceleration[0];
    float c = 0.0f;
    if (!gSession.IsPaused() || gReplayStatus.IsPlayingBack()) {
        const float fraction = Length(velocity) * 2.2369363f * 0.005f; // miles per hour / 200
        c = fraction * fraction;
    }
    const float sign = gEffectsRandom.Rand() % 2 == 0 ? 1.0f : -1.0f;
    const float step = static_cast<float>(gClock.scaledFrameTime);
    geometry.LowerPart(std::clamp(s + (target + 0.3f * c * sign - s) * step, -0.3f, 0.3f));
}

void Vehicle::UpdateGarageFade() {
    if (owner == nullptr) {
        return;
    }
    // Near its garage a car that the camera does not follow is drawn with less detail.
    float multiplier = 1.0f;
    const bool viewed = gDynMan.viewed == owner;
    if (!viewed && owner->pitIndex >= 0) {
        float garage[3];
        EulerAngles garageAngles;
        owner->GetGaragePosition(garage, garageAngles);
        float reference[3];
        EulerAngles pose;
        GetPose(reference, pose);
        float distanceSquared = 0.0f;
        for (int k = 0; k < 3; ++k) {
            distanceSquared += (garage[k] - reference[k]) * (garage[k] - reference[k]);
        }
        if (distanceSquared < 4.0f) {
            multiplier = gPlayerFile.garageDetail.value;
        }
    }
    geometry.SetScale(multiplier);
}

// --- sounds ---------------------------------------------------------------------------------------------

void Vehicle::UpdateSounds(bool viewed) {
    if (viewed) {
        // One skid and one road sound per kind of surface under the wheels.
        int32_t skids[kWheelCount];
        int32_t roads[kWheelCount];
        int skidCount = 0;
        int roadCount = 0;
        for (const LightWheel& wheel : wheels) {
            const SurfaceMaterial* material = MaterialUnder(wheel.patch);
            if (material == nullptr) {
                continue;
            }
            if (std::find(skids, skids + skidCount, material->sounds[0]) == skids + skidCount) {
                skids[skidCount++] = material->sounds[0];
            }
            if (std::find(roads, roads + roadCount, material->sounds[1]) == roads + roadCount) {
                roads[roadCount++] = material->sounds[1];
            }
        }
        const float speed = Length(velocity);
        for (int i = 0; i < skidCount; ++i) {
            PlaySkidSound(skids[i]);
        }
        for (int i = 0; i < roadCount; ++i) {
            PlayRoadSound(roads[i], speed);
        }
        // The wind over the car grows with its speed through the air.
        const float air[3] = {wakeWind[0] - velocity[0], wakeWind[1] - velocity[1],
                              wakeWind[2] - velocity[2]};
        const float a = (Length(air) - 2.0f) * 0.010204081f;
        if (a > 0.0f) {
            sounds.Trigger(VehicleSoundState::kSlotWind, 1, a > 1.0f ? 1.0f : a * a,
                           speed * 0.00390625f + 0.9f);
        }
    }
    const float fire = geometry.smoke.sources[VehicleSmokeState::kFlames].intensity;
    if (fire > 0.0f) {
        sounds.Trigger(VehicleSoundState::kSlotFire, 2, fire, 1.0f);
    } else {
        sounds.ClearRequest(VehicleSoundState::kSlotFire);
    }
    bool cranking = false;
    if (control == kControlLocal) {
        cranking = gHDVehicle.Ready() && gHDVehicle.owner == owner &&
                   gHDVehicle.starterTimer > gHDVehicle.starterTiming[2];
    } else if (control == kControlAI) {
        cranking = starterTimer > starterTiming[2];
    }
    if (cranking) {
        sounds.Trigger(VehicleSoundState::kSlotCranking, 2, 1.0f, 1.0f);
    }
}

void Vehicle::PlaySkidSound(int n) {
    // The locally driven car's tyres squeal a little before they slide.
    const float q = control == kControlLocal ? 0.86f : 0.5f;
    float loudest = 0.0f;
    float weight = 0.0f;
    float at[3] = {};
    float rate = 0.0f;
    for (const LightWheel& wheel : wheels) {
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        if (material == nullptr || material->sounds[0] != n) {
            continue;
        }
        const float g = (q - wheel.frictionUsage) * wheel.frictionLimit * 0.0001220703125f;
        loudest = std::max(loudest, g);
        if (g > 0.0f) {
            weight += g;
            for (int k = 0; k < 3; ++k) {
                at[k] += g * wheel.centre[k];
            }
            rate += g * (1.1f - 0.5f * wheel.frictionUsage + wheel.slipSpeed * 0.00390625f);
        }
    }
    if (loudest <= 0.001f) {
        return;
    }
    for (float& v : at) {
        v /= weight;
    }
    sounds.TriggerAt(n, 2, std::min(loudest, 1.0f), rate / weight, at);
}

void Vehicle::PlayRoadSound(int n, float speed) {
    float loudest = 0.0f;
    float weight = 0.0f;
    float at[3] = {};
    float rate = 0.0f;
    // The rolling noise stops growing at 32 m/s; its pitch does not.
    const float pitch = speed * 0.00390625f + 0.8f;
    for (const LightWheel& wheel : wheels) {
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        if (material == nullptr || material->sounds[1] != n) {
            continue;
        }
        const float c = wheel.frictionLimit * std::min(speed, 32.0f) * 0.000003814697265625f;
        loudest = std::max(loudest, c);
        weight += c;
        for (int k = 0; k < 3; ++k) {
            at[k] += c * wheel.centre[k];
        }
        rate += c * pitch;
    }
    if (loudest <= 0.001f) {
        return;
    }
    for (float& v : at) {
        v /= weight;
    }
    sounds.TriggerAt(n, 1, std::min(loudest, 1.0f), rate / weight, at);
}
