/*
 * Ties one car's loaded scene instances to the state that draws them, and decides which of them
 * are drawn in each view mode. Bind lays on the skins, finds the fixtures by name and then
 * prepares the suspension, deformable meshes and extra tyres; Unbind forgets all of it except the
 * owner. Reset, SetLodScale and ShowViewMode work through the pointers Bind stored and the owner's
 * geometry record, so the car must be bound first for them to have their full effect. A piece the
 * car lacks stays null and is skipped.
 */
#include "presentation/vehgfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/check.h"
#include "core/trace_log.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "presentation/camera.h"
#include "presentation/specialfx.h"
#include "presentation/vehicle_scene.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle.h"

namespace {

// The instance of that name in the body's tree, or null.
Instance* FindUnder(Instance* body, const char* name) {
    // The search starts at the first child, so the body instance itself is not where matching
    // begins; this matters for a name such as BODY.
    if (body == nullptr || body->firstChild == nullptr) {
        return nullptr;
    }
    return body->firstChild->FindByName(name);
}

// Shown: visible and enabled, with the instance's own children; hidden: neither.
void Show(Instance* instance, bool shown) {
    if (instance != nullptr) {
        instance->SetEnabled(shown ? 1 : 0, shown ? 1 : 0, 1, 0);
    }
}

// The surfaces of the instance's tree (children and their later siblings).
template <typename Visit> void ForEachSurfaceOfTree(Instance* instance, Visit visit) {
    // The instance's own surfaces come first, then each child's tree in turn. Siblings of the
    // instance passed in are not visited, so a call on the car's body stays within that car.
    for (MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        visit(*s);
    }
    for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        ForEachSurfaceOfTree(child, visit);
    }
}

// The first two surfaces of the instance with a chunk of the material DISCGLOW.
void CollectDiscGlow(Instance* instance, MeshSurface* (&found)[2], int& count) {
    if (instance == nullptr) {
        return;
    }
    // The count carries over between calls, so the tyre and its spindle share the two places and
    // the tyre's surfaces get them first.
    for (MeshSurface* s = instance->firstSurface; s != nullptr && count < 2; s = s->next) {
        for (const MeshChunk& chunk : s->chunks) {
            // Only the first eight characters are compared, so a name with a suffix matches too.
            // The break enters a surface once even when several of its chunks match.
            if (chunk.material != nullptr && std::strncmp(chunk.material->name, "DISCGLOW", 8) == 0) {
                found[count++] = s;
                break;
            }
        }
    }
}

// Cars are matched by slot number, not by address; without an owner or a viewed car the answer is
// false.
bool IsViewedCar(const VehicleSlot* owner) {
    return owner != nullptr && gDynMan.viewed != nullptr && gDynMan.viewed->slotNumber == owner->slotNumber;
}

// The sound set's in-car switch; the menus over the race keep the sounds as they are, except in the
// driving school.
void SwitchSound(VehicleSlot* owner, bool interior) {
    if (owner == nullptr) {
        return;
    }
    if (gSession.overlayShown &&
        gPlayerFile.settingsType.value != static_cast<int>(GameMode::DrivingSchool)) {
        return;
    }
    owner->vehicle.sounds.inCarMode = interior ? 1 : 0;
}

} // namespace

// The method is const but hands out the owner's record for writing, as the record belongs to the
// slot and not to this object. Callers test owner before they come here.
VehicleGeometry& VehicleGraphics::Geometry() const {
    VARONDA_ASSERT(owner != nullptr, "a bound car's graphics have an owner");
    return owner->vehicle.geometry;
}

void VehicleGraphics::Bind(bool setupScene) {
    if (owner == nullptr) {
        return;
    }
    VehicleGeometry& geometry = Geometry();
    Instance* bodyInstance = geometry.body.instance;
    if (bodyInstance == nullptr) {
        return;
    }
    // The first scene in the engine's list is taken as the car's scene; without one, the skins,
    // surfaces and tread materials are passed over and the rest is still bound.
    Scene* scene = gEngineRecords.sceneListHead;
    // The skins go on the materials this car's meshes brought; without a device, or headless, nothing is
    // drawn, so no texture is loaded.
    if (setupScene && scene != nullptr && (scene->settings & Scene::kSettingNoDevice) == 0 &&
        !gSession.headless) {
        ApplyOwnSkins();
    }
    // The materials the car brought get their surfaces, so that what touches the car finds one.
    if (setupScene && scene != nullptr) {
        gSpecialFX.BindSceneMaterials(scene);
    }

    // The fixtures must be found first, because BuildSuspension reads the suspension pointer set
    // here.
    BindFixtures();
    BuildSuspension();
    BuildDeformables();

    // Frame 0 is the still tyre and agrees with the blurLevel of 0 that Unbind leaves, so
    // ShowWheelBlur, which acts only on a change, starts from what is drawn.
    for (int w = 0; w < kWheelCount; ++w) {
        if (Instance* tyre = geometry.parts[w].instance) {
            tyre->SetTextureFrame(0, nullptr, 0);
        }
    }
    if (helmet != nullptr) {
        helmet->SetPosition(helmetRest[0], helmetRest[1], helmetRest[2]);
    }
    if (scene != nullptr) {
        // A material that is absent leaves null here, and each loop over the three tests for that.
        treadMaterials[0] = scene->GetMaterialLib()->FindMaterial("TREAD");
        treadMaterials[1] = scene->GetMaterialLib()->FindMaterial("TREADMED");
        treadMaterials[2] = scene->GetMaterialLib()->FindMaterial("TREADLOW");
    }
    // A small random spread gives each car its own blink period, so that rain lights drift out of
    // step. A random value of 1 gives 0.67 x 1.03125, about 0.691 s.
    rainLightPeriod = 0.67f * (1.0f + gEffectsRandom.Signed() / 32.0f);
    // The meshes are taken to hold their unscaled distances at this point; SetLodScale works out
    // its factor relative to this 1.
    lodScale = 1.0f;

    // Extra tyres: children of the body named with AUX and TIRE, each following one wheel.
    extraTyreCount = 0;
    for (Instance* child = bodyInstance->firstChild; child != nullptr && extraTyreCount < kMaxExtraTyres;
         child = child->nextSibling) {
        if (std::strstr(child->name, "AUX") == nullptr || std::strstr(child->name, "TIRE") == nullptr) {
            continue;
        }
        ExtraTyre& extra = extraTyres[extraTyreCount++];
        extra.instance = child;
        // Wheels 1, 2 and 3 are recognised by name; any other extra tyre follows wheel 0.
        extra.wheel = std::strstr(child->name, "RFTIRE") != nullptr   ? 1
                      : std::strstr(child->name, "LRTIRE") != nullptr ? 2
                      : std::strstr(child->name, "RRTIRE") != nullptr ? 3
                                                                      : 0;
        // The offset is measured from the wheel's centre in the geometry record, and UpdateFrame
        // adds it to the tyre's position. An extra tyre at x 0.9 beside a wheel centred at x 0.8
        // keeps an offset of 0.1.
        const float childPosition[3] = {child->position.x, child->position.y, child->position.z};
        for (int k = 0; k < 3; ++k) {
            extra.offset[k] = childPosition[k] - geometry.wheelCentre[extra.wheel][k];
        }
    }
}

void VehicleGraphics::BindFixtures() {
    const VehicleGeometry& geometry = Geometry();
    Instance* bodyInstance = geometry.body.instance;
    for (int w = 0; w < kWheelCount; ++w) {
        const VehicleGeometry::Wheel& wheel = geometry.wheels[w];
        int found = 0;
        // Both places are emptied first, so a car without glow surfaces does not keep pointers
        // from an earlier binding.
        wheels[w].discGlow[0] = wheels[w].discGlow[1] = nullptr;
        CollectDiscGlow(geometry.parts[w].instance, wheels[w].discGlow, found);
        // A wheel without its own spindle passes null, which the collector ignores.
        CollectDiscGlow(wheel.ownSpindle ? wheel.spindle.instance : nullptr, wheels[w].discGlow, found);
    }
    cockpit = FindUnder(bodyInstance, "COCKPIT");
    suspension = FindUnder(bodyInstance, "SUSPENSION");
    helmet = FindUnder(bodyInstance, "HELMET");
    arms = FindUnder(bodyInstance, "ARMS");
    driverBody = FindUnder(bodyInstance, "BODY");
    steeringWheel = FindUnder(bodyInstance, "WHEEL");
    rainLightInstance = FindUnder(bodyInstance, "RAINLIGHT");
    brakeLightInstance = FindUnder(bodyInstance, "BRAKELIGHT");
    headlightInstance = FindUnder(bodyInstance, "HEADLIGHT");
    backfireInstance = FindUnder(bodyInstance, "BACKFIRE");
    // UpdateFrame moves the helmet relative to this position, so it has to be read while the
    // helmet is at rest; a reading taken in mid-lean would shift every later pose.
    if (helmet != nullptr) {
        helmetRest[0] = helmet->position.x;
        helmetRest[1] = helmet->position.y;
        helmetRest[2] = helmet->position.z;
    }
    armSurfaceCount = 0;
    if (arms != nullptr) {
        for (MeshSurface* s = arms->firstSurface; s != nullptr && armSurfaceCount < 2; s = s->next) {
            armSurfaces[armSurfaceCount++] = s;
        }
    }
}

void VehicleGraphics::Reset(bool clearHistory) {
    if (rainLightInstance != nullptr) {
        rainLightInstance->SetTextureFrame(0, nullptr, 0);
    }
    // The remembered state is cleared together with the texture, because UpdateLights changes the
    // texture only when the two states differ.
    rainLightShown = 0;
    if (clearHistory) {
        // This path clears the dents at once and posts nothing; the other posts a message, and
        // only for a car under local or AI control.
        ClearDeformation();
    } else if (owner != nullptr &&
               (owner->vehicle.control == kControlLocal || owner->vehicle.control == kControlAI)) {
        // Every machine returns this car's dents to rest.
        const float now = static_cast<float>(gClock.sessionTime);
        // Post can give null, in which case no time is written. The payload carries the session
        // time as a raw float.
        if (GameMessage* message =
                gQueue2.Post(kMessageVehicleEvent, 8, 4, owner->slotNumber, now, 0, gSession.sessionType)) {
            std::memcpy(message->payload, &now, sizeof now);
        }
    }
    SetLodScale(1.0f);
    // -1 differs from the idle frame 0, so the next UpdateLights sets the flame's texture even if
    // no backfire is running.
    backfireFrame = -1;
    // A speed of 16 gives 2 s. Speeds below 1 count as 1, which rules out a division by zero and
    // limits the duration to 32 s.
    backfireDuration = kBackfireFrames / std::max(1.0f, gPlayerFile.backfireAnimSpeed.value);
    for (int i = 0; i < armSurfaceCount; ++i) {
        MeshSurface* surface = armSurfaces[i];
        AnimationTrack* track = surface->FindAnimationTrack("CATSTEER");
        if (track != nullptr && track->animation != nullptr) {
            // One frame time into the track is close to the straight-ahead pose: UpdateFrame uses
            // 0.975 frames at zero steering.
            surface->ApplyAnimation(track, 1.0f * track->animation->frameTime);
        }
    }
}

void VehicleGraphics::Unbind() {
    VehicleSlot* keptOwner = owner;
    *this = VehicleGraphics();
    owner = keptOwner;
}

void VehicleGraphics::SetLodScale(float scale) {
    // A scale of 0 would lose the distances for good: every later scale multiplies what is left.
    constexpr float kSmallestScale = 0.001f;
    // Written as a negated comparison so that a NaN is replaced by the smallest scale as well.
    if (!(scale >= kSmallestScale)) {
        scale = kSmallestScale;
    }
    if (scale == lodScale) {
        return;
    }
    // The surfaces already carry the old scale, so only the ratio is applied. Going from 1 to 2
    // multiplies by 2, and from 2 to 0.5 by 0.25, which leaves half the original distances.
    const float factor = scale / lodScale;
    lodScale = scale;
    Instance* bodyInstance = owner != nullptr ? Geometry().body.instance : nullptr;
    if (bodyInstance == nullptr) {
        return;
    }
    ForEachSurfaceOfTree(bodyInstance, [factor](MeshSurface& surface) {
        // A lodIn of 0 stays 0 under any factor, and the suspension code relies on that to
        // recognise its surface.
        surface.lodIn *= factor;
        surface.lodOut *= factor;
    });
}

void VehicleGraphics::ShowViewMode() {
    if (owner == nullptr) {
        return;
    }
    const VehicleGeometry& geometry = Geometry();
    Instance* carBody = geometry.body.instance;
    if (carBody == nullptr) {
        return;
    }
    const int mode = geometry.viewMode;
    const VehiclePart(&parts)[kPartCount] = geometry.parts;
    const bool viewed = IsViewedCar(owner);
    const int shadows = gPlayerFile.shadows.value;
    // The viewed car casts its body shadow from setting 2 upwards, other cars only from 3.
    const bool bodyShadow = viewed ? shadows > 1 : shadows > 2;
    const bool selfInRearview = gPlayerFile.selfInRearview.value;
    const bool wheelsInCockpit = gPlayerFile.wheelsVisibleInCockpit.value != 0;
    auto attached = [&parts](int part) {
        return parts[part].instance != nullptr && parts[part].attached != 0;
    };

    if (mode == VehicleGeometry::kViewOutside) {
        // The whole tree is switched on first and the exceptions are then taken away, so every
        // hiding step below must come after this line.
        Show(carBody, true);
        Show(cockpit, false);
        carBody->SetShadowActive(bodyShadow ? 1 : 0, 1, 0);
        if (geometry.wheelsShown == 0) {
            for (int w = 0; w < kWheelCount; ++w) {
                Show(parts[w].instance, false);
            }
        }
        if (viewed) {
            const int cameraMode = gCamMan.GetMode();
            const bool interior = cameraMode == 2 || cameraMode == 4 || cameraMode == 7 || cameraMode == 8;
            SwitchSound(owner, interior);
            // The TV cockpit sees the car's own rear wing and wheels only through the mirrors.
            if (cameraMode == CamMan::kModeTVCockpit && !selfInRearview) {
                if (attached(kRearWing)) {
                    Show(parts[kRearWing].instance, false);
                }
                Show(parts[2].instance, false);
                Show(parts[3].instance, false);
            }
        } else {
            SwitchSound(owner, false);
        }
        if (geometry.driverPresent == 0) {
            Show(helmet, false);
            Show(driverBody, false);
            Show(arms, false);
        }
        // Showing the tree also turned on debris pieces that were off at load; they are switched
        // off again here.
        for (int p = kFirstDebris; p < kPartCount; ++p) {
            if (attached(p) && parts[p].enabledAtLoad == 0) {
                Show(parts[p].instance, false);
            }
        }
        return;
    }

    // Onboard modes: the body's own meshes are not drawn, but its tree is traversed.
    Show(carBody, false);
    carBody->SetEnabled(1, 0, 0, 0);
    carBody->SetShadowActive(0, 1, 0);
    // Set before the hidden mode returns, so that mode has the in-car sounds too.
    SwitchSound(owner, true);
    if (mode == VehicleGeometry::kViewHidden) {
        return;
    }
    if (attached(kFrontWing)) {
        Show(parts[kFrontWing].instance, true);
    }
    // From here pieces are added one by one to a car that is wholly hidden. The rear wing and rear
    // wheels appear only when the player wants to see the car in the mirrors.
    if (selfInRearview) {
        if (attached(kRearWing)) {
            Show(parts[kRearWing].instance, true);
        }
        for (int w = 2; w < kWheelCount; ++w) {
            if (attached(w) && geometry.wheelsShown != 0) {
                Show(parts[w].instance, true);
            }
        }
    }
    // The onboard view always gets the front wheels and suspension, the cockpit view only with the
    // player's setting. A detached wheel stays hidden, but its spindle is tested separately and
    // can still show.
    if (mode == VehicleGeometry::kViewOnboard || wheelsInCockpit) {
        for (int w = 0; w < 2; ++w) {
            if (attached(w) && geometry.wheelsShown != 0) {
                Show(parts[w].instance, true);
                if (mode == VehicleGeometry::kViewOnboard) {
                    parts[w].instance->SetShadowActive(bodyShadow ? 1 : 0, 1, 0);
                }
            }
            const VehicleGeometry::Wheel& wheel = geometry.wheels[w];
            if (wheel.ownSpindle && wheel.spindle.attached != 0) {
                Show(wheel.spindle.instance, true);
            }
        }
        Show(suspension, true);
    }
    if (geometry.driverPresent != 0) {
        Show(arms, true);
    }
    Show(steeringWheel, true);
    Show(cockpit, true);
    if (mode == VehicleGeometry::kViewOnboard) {
        for (int p = kFirstDebris; p < kPartCount; ++p) {
            if (attached(p) && parts[p].enabledAtLoad != 0) {
                Show(parts[p].instance, true);
            }
        }
    }
}

void VehicleGraphics::ApplyOwnSkins() {
    if (owner == nullptr) {
        return;
    }
    const char* chosen = nullptr;
    if (owner->vehicle.control == kControlLocal) {
        chosen = gPlayerFile.playerLivery.value.Text();
    }
    // The graphics' own livery wins over the player's setting. With neither, null goes to
    // ApplyTeamSkins.
    if (livery.Text()[0] != '\0') {
        chosen = livery.Text();
    }
    char bodyFile[VehicleEntry::kLineSize] = {};
    VehicleScene::ApplyTeamSkins(owner->entryIndex, chosen, bodyFile, sizeof bodyFile, nullptr);
    if (bodyFile[0] != '\0') {
        // Since the result is stored in livery, a later call starts from this file and no longer
        // from the player's setting, until livery is changed or Unbind clears it.
        livery.Assign(bodyFile);
    }
}
