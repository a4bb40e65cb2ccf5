#include "gui/vehicle_display.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/config.h"
#include "core/scratch_file.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"
#include "presentation/vehicle_scene.h"
#include "presentation/vidman.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The pointer's movement to the view's: metres and radians a pixel.
constexpr float kMoveScale = 0.0075f;
constexpr float kZoomScale = 0.025f;
constexpr float kTiltScale = 0.0055f;
// A throw: the turn a pixel a second of the drag, while held and fading after.
constexpr float kHeldTurnScale = 0.0003f;
constexpr float kThrowTurnScale = 0.0002f;
constexpr float kThrowFade = 0.33333334f;
// Below this speed (pixels a second) a throw leaves only the steady turn.
constexpr float kThrowThreshold = 20.0f;
// The menu screen's pixels as fractions of the screen, for the viewport.
constexpr float kFractionX = 0.00125f;
constexpr float kFractionY = 0.0016666667f;
constexpr int kTextureStages = Material::kMaxStages;
constexpr int kFilterSize = 512;
// The framed object's distance over the nearest that fits it.
constexpr float kFrameMargin = 1.06f;
constexpr float kNoBound = 3.4e38f;

// Grows lo..hi by the bounds of the drawn meshes of the instance and its children, in the instance's own
// frame (the children's turns, such as the wheels' toe, are too small to count).
void GrowByDrawnMeshes(const Instance& instance, float (&lo)[3], float (&hi)[3]) {
    float own[2][3];
    if ((instance.flags & Instance::kFlagDisabled) == 0 &&
        InstanceBoundingBox(&instance, own[0], own[1]) > 0) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], own[0][k]);
            hi[k] = std::max(hi[k], own[1][k]);
        }
    }
    for (const Instance* child = instance.firstChild; child != nullptr; child = child->nextSibling) {
        float childLo[3] = {kNoBound, kNoBound, kNoBound};
        float childHi[3] = {-kNoBound, -kNoBound, -kNoBound};
        GrowByDrawnMeshes(*child, childLo, childHi);
        const float offset[3] = {child->position.x, child->position.y, child->position.z};
        for (int k = 0; k < 3; ++k) {
            if (childLo[k] <= childHi[k]) {
                lo[k] = std::min(lo[k], childLo[k] + offset[k]);
                hi[k] = std::max(hi[k], childHi[k] + offset[k]);
            }
        }
    }
}

bool FreeMode() {
    return gPlayerFile.fidelityUnilateralNeutralizer.value != 0;
}

} // namespace

void OrbitViewGizmo::SetPointer(int shape) {
    if (manager != nullptr) {
        manager->SetCursor(shape);
    }
}

int OrbitViewGizmo::OnMouseEnter() {
    SetPointer(kPointerOpenHand);
    return 0;
}

int OrbitViewGizmo::OnMouseLeave() {
    SetPointer(kPointerArrow);
    leftHeld = false;
    rightHeld = false;
    return 0;
}

int OrbitViewGizmo::OnClick() {
    SetPointer(kPointerClosedHand);
    leftHeld = true;
    if (manager != nullptr) {
        manager->GetPointer(lastX, lastY);
    }
    return 0;
}

int OrbitViewGizmo::OnRelease() {
    SetPointer(kPointerOpenHand);
    leftHeld = false;
    rightHeld = false;
    return 0;
}

int OrbitViewGizmo::OnRightClick() {
    SetPointer(kPointerClosedHand);
    rightHeld = true;
    if (manager != nullptr) {
        manager->GetPointer(lastX, lastY);
    }
    return 0;
}

int OrbitViewGizmo::OnRightRelease() {
    return OnRelease();
}

void OrbitViewGizmo::OnPageLeave() {
    SetPointer(kPointerArrow);
}

int OrbitViewGizmo::Refresh() {
    Object3DGizmo::Refresh();
    const float height = std::clamp(viewHeight, -distance, distance);
    sideOffset = std::sqrt(distance * distance - height * height);
    elevation = std::asin(height / distance);
    return 0;
}

void OrbitViewGizmo::Orbit(int dx, int dy) {
    const bool free = FreeMode();
    if (leftHeld && rightHeld && free) {
        if (car != nullptr) {
            car->MoveBy(static_cast<float>(dx) * kMoveScale, 0.0f, -static_cast<float>(dy) * kMoveScale);
        }
    } else if (rightHeld) {
        distance -= static_cast<float>(dy) * kZoomScale;
        const float low = free ? minDistance * 0.1f : minDistance;
        const float high = free ? maxDistance * 2.0f : maxDistance;
        distance = std::clamp(distance, low, high);
    } else if (leftHeld) {
        elevation -= static_cast<float>(dy) * kTiltScale;
        if (free) {
            if (elevation > 2.0f * kPi) {
                elevation -= 2.0f * kPi;
            } else if (elevation < -2.0f * kPi) {
                elevation += 2.0f * kPi;
            }
        } else {
            elevation = std::clamp(elevation, -kPi / 2.0f, kPi / 2.0f);
        }
    }
    PlaceView();
}

void OrbitViewGizmo::PlaceView() {
    if (view == nullptr) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    view->GetPositionAndOrientation(&x, &y, &z, &a, &b, &c);
    viewHeight = std::sin(elevation) * distance;
    view->SetPositionAndOrientation(x, viewHeight, std::cos(elevation) * distance, elevation, b, c);
}

void OrbitViewGizmo::FrameBounds(const float (&lo)[3], const float (&hi)[3]) {
    if (car == nullptr || view == nullptr || !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) {
        return;
    }
    pivotX = (lo[0] + hi[0]) * 0.5f;
    pivotY = (lo[1] + hi[1]) * 0.5f;
    pivotZ = (lo[2] + hi[2]) * 0.5f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    car->GetPosition(&x, &y, &z);
    car->SetPosition(x, -pivotY, z);
    // Turning, the bounds sweep an upright cylinder about the pivot: its rims, seen from the view's
    // elevation, must lie within the box's field both across and up and down. Each rim point needs the
    // view at least its depth towards the view plus its offset over the field's slope.
    const float wide = static_cast<float>(std::max(1, right - left));
    const float high = static_cast<float>(std::max(1, bottom - top));
    const float slopeAcross = std::tan(view->fovHorizontal * 0.5f);
    const float slopeUp = slopeAcross * high / wide;
    const float radius = std::hypot(hi[0] - lo[0], hi[2] - lo[2]) * 0.5f;
    const float halfHeight = (hi[1] - lo[1]) * 0.5f;
    const float se = std::sin(elevation);
    const float ce = std::cos(elevation);
    constexpr int kRimSteps = 72;
    float fit = 0.0f;
    for (int i = 0; i < kRimSteps; ++i) {
        const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kRimSteps);
        const float across = radius * std::cos(angle);
        const float along = radius * std::sin(angle);
        for (const float up : {-halfHeight, halfHeight}) {
            const float depth = up * se + along * ce;
            const float rise = up * ce - along * se;
            fit = std::max({fit, depth + std::fabs(across) / slopeAcross, depth + std::fabs(rise) / slopeUp});
        }
    }
    // A little room, so that the outermost pixels do not touch the box's edge.
    distance = fit * kFrameMargin;
    maxDistance = std::max(maxDistance, distance);
    PlaceView();
    Spin(0.0f, lastX);
}

void OrbitViewGizmo::Spin(float frameTime, int pointerX) {
    if (car == nullptr) {
        return;
    }
    idleTime = std::min(idleTime + frameTime, kIdleLimit);
    if (leftHeld) {
        SetPointer(kPointerClosedHand);
        idleTime = 0.0f;
        if (frameTime != 0.0f) {
            spinSpeed = static_cast<float>(pointerX - lastX) / frameTime * 0.5f;
            const float step = std::fabs(spinSpeed) * kHeldTurnScale;
            if (pointerX > lastX) {
                heading -= step;
            } else if (pointerX < lastX) {
                heading += step;
            }
        }
    } else {
        const float extra = std::fabs(spinSpeed) * kThrowTurnScale * (1.0f - idleTime * kThrowFade);
        const float base = frameTime * kTurnRate;
        if (spinSpeed > kThrowThreshold && idleTime < kIdleLimit) {
            heading -= base + extra;
        } else if (spinSpeed > 0.0f) {
            heading -= base;
        } else if (spinSpeed < -kThrowThreshold && idleTime < kIdleLimit) {
            heading += base + extra;
        } else if (spinSpeed < 0.0f) {
            heading += base;
        }
    }
    heading = std::fmod(heading, 2.0f * kPi);
    // The car turns about its pivot: the pivot, turned by the heading as the engine turns the car's
    // vertices, stays where the origin is.
    const float sb = std::sin(heading);
    const float cb = std::cos(heading);
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    car->GetPosition(&x, &y, &z);
    car->SetPositionAndOrientation(-(pivotX * cb + pivotZ * sb), y, -(pivotZ * cb - pivotX * sb), 0.0f,
                                   heading, 0.0f);
    lastX = pointerX;
}

int OrbitViewGizmo::SyncWithData() {
    if (manager == nullptr) {
        return 0;
    }
    const float frameTime = manager->FrameTime();
    if (reloadTimer >= 0.0f) {
        reloadTimer -= frameTime;
        if (reloadTimer < 0.0f) {
            SetPointer(kPointerWait);
            LoadScene();
        }
    }
    // After the reload, so that the frame that loaded the scene shows it.
    if (scene != nullptr) {
        manager->AddTopDraw(this, false);
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    if (leftHeld || rightHeld) {
        Orbit(x - lastX, y - lastY);
    }
    Spin(frameTime, x);
    lastY = y;
    lastX = x;
    Invalidate(true);
    OnUpdate();
    return 0;
}

bool OrbitViewGizmo::LoadScene() {
    reloadTimer = -1.0f;
    car = nullptr;
    const bool failed = Object3DGizmo::LoadScene();
    SetPointer(kPointerOpenHand);
    if (failed || scene == nullptr) {
        return true;
    }
    car = scene->GetInstance(0);
    PlaceView();
    Spin(0.0f, lastX);
    return false;
}

int OrbitViewGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr || manager->DrawStage() != GizmoMan::kDrawn) {
        return 0;
    }
    if (scene != nullptr && view != nullptr && visible != 0) {
        view->SetViewport(static_cast<float>(left) * kFractionX, static_cast<float>(top) * kFractionY,
                          static_cast<float>(right - left) * kFractionX,
                          static_cast<float>(bottom - top) * kFractionY, 0);
        // The box's own shape, not the screen's: the vertical angle follows the horizontal one.
        const float wide = static_cast<float>(std::max(1, right - left));
        const float high = static_cast<float>(std::max(1, bottom - top));
        const float horizontal = view->fovHorizontal;
        view->SetFieldOfView(horizontal, 2.0f * std::atan(std::tan(horizontal * 0.5f) * high / wide), 1);
        view->SetActive(1);
        gVidMan.BeginFrame();
        scene->Render();
        gVidMan.EndFrame();
        view->SetActive(0);
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

bool VehicleDisplayGizmo::Tick() {
    Object3DGizmo::Tick();
    car = nullptr;
    return true;
}

int VehicleDisplayGizmo::Refresh() {
    shownIndex = -1;
    return OrbitViewGizmo::Refresh();
}

void VehicleDisplayGizmo::OnPageEnter() {
    OrbitViewGizmo::OnPageEnter();
    // The lists of the pages before leave the filter's selection on whichever car they passed last: the
    // garage opens on the car the profile drives.
    gVehicleFilter.SelectByFile(gPlayerFile.vehicleFile.value.Text());
}

int VehicleDisplayGizmo::OnUpdate() {
    if (gPlayerFile.displayDriverStats.value != 0) {
        SetDisabled(true);
        SetVisible(false);
        SetPointer(kPointerArrow);
        return 0;
    }
    SetDisabled(false);
    SetVisible(true);
    const int selected = gVehicleFilter.Count() > 0 ? gVehicleFilter.GetSelectedIndex() : -1;
    if (selected != shownIndex) {
        shownIndex = selected;
        reloadTimer = kReloadDelay;
    }
    CentreSteering();
    return 0;
}

void VehicleDisplayGizmo::CentreSteering() {
    if (car == nullptr || car->firstChild == nullptr) {
        return;
    }
    Instance* arms = car->firstChild->FindByName("ARMS");
    if (arms == nullptr || arms->firstSurface == nullptr) {
        return;
    }
    AnimationTrack* track = arms->firstSurface->FindAnimationTrack("CATSTEER");
    if (track != nullptr && track->animation != nullptr) {
        arms->firstSurface->ApplyAnimation(track, static_cast<float>(track->animation->maxKeyCount) * 0.5f *
                                                      track->animation->frameTime);
    }
}

bool VehicleDisplayGizmo::LoadScene() {
    if (shownIndex < 0) {
        reloadTimer = -1.0f;
        return true;
    }
    const std::string sceneFile = ScratchFilePath(gConfig.SaveFolder(), kSceneFile);
    const std::string showroom =
        std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder() + kTemplateFile;
    if (!VehicleScene::Generate(sceneFile.c_str(), shownIndex, 0, showroom.c_str())) {
        TRACE(1, "The car display could not write the scene of car %d from %s", shownIndex, showroom.c_str());
        reloadTimer = -1.0f;
        SetPointer(kPointerOpenHand);
        return true;
    }
    sceneName.Assign(sceneFile.c_str());
    pivotX = 0.0f;
    pivotY = 0.0f;
    pivotZ = 0.0f;
    const bool failed = OrbitViewGizmo::LoadScene();
    if (!failed && car != nullptr) {
        VehicleScene::ApplyTeamSkins(shownIndex, gPlayerFile.playerLivery.value.Text(), nullptr, 0, scene);
        if (car->firstChild != nullptr) {
            for (const char* hidden : {"COCKPIT", "MIRROR"}) {
                if (Instance* part = car->firstChild->FindByName(hidden); part != nullptr) {
                    part->SetEnabled(0, 0, 1, 0);
                }
            }
            for (int w = 0; w < 4; ++w) {
                Instance* wheel = car->firstChild->FindByName(kWheels[w]);
                if (wheel == nullptr) {
                    continue;
                }
                // The tread's first frame on every stage: a standing wheel, not a blurred one.
                for (int stage = 0; stage < kTextureStages; ++stage) {
                    wheel->SetTextureFrame(0, nullptr, stage);
                }
                wheel->SetOrientation(0.0f, 0.0f, kWheelToe[w]);
            }
        }
        // The car's origin lies wherever its maker put it (under the centre of gravity for most): the
        // car turns about the middle of what is drawn of it, and the view stands back far enough to keep
        // all of it in the box.
        float lo[3] = {kNoBound, kNoBound, kNoBound};
        float hi[3] = {-kNoBound, -kNoBound, -kNoBound};
        GrowByDrawnMeshes(*car, lo, hi);
        FrameBounds(lo, hi);
        CentreSteering();
        const VehicleEntry* entry = gVehicleList.Entry(shownIndex);
        // The main page's display says so apart: the garage's line is what a player's walk waits for.
        TRACE(2, typeIndex == kIndex ? "The car display shows %s" : "The main page shows the car %s",
              entry != nullptr ? entry->vehicleFile.Text() : "");
    }
    RemoveFile(sceneFile.c_str());
    return failed;
}

int MainPageVehicleDisplay::ProfileCar() {
    // The pages before may have left the filter on other cars: the player's own is applied.
    char filter[kFilterSize] = {};
    gPlayerFile.GetOpponentFilter(1, filter, sizeof filter);
    gVehicleFilter.Apply(filter);
    gVehicleFilter.SelectByFile(gPlayerFile.vehicleFile.value.Text());
    return gVehicleFilter.Count() > 0 ? gVehicleFilter.GetSelectedIndex() : -1;
}

void MainPageVehicleDisplay::OnPageEnter() {
    VehicleDisplayGizmo::OnPageEnter();
    // The car changed only on other pages (another profile, team or driver): there is no paging through
    // cars here to wait out, and the page opens on the profile's car built in its first frame rather than
    // on an empty box. The old car is not drawn meanwhile: the build comes before the frame's drawing.
    const int selected = ProfileCar();
    if (selected >= 0 && (selected != shownIndex || scene == nullptr)) {
        shownIndex = selected;
        reloadTimer = 0.0f;
    }
}

int MainPageVehicleDisplay::OnUpdate() {
    if (gPlayerFile.displayDriverStats.value != 0) {
        SetDisabled(true);
        SetVisible(false);
        SetPointer(kPointerArrow);
        return 0;
    }
    if (reloadTimer < 0.0f) {
        SetDisabled(false);
        SetVisible(true);
    }
    // Every frame: the filter is shared with the lists of other pages.
    const int selected = ProfileCar();
    if (selected != shownIndex) {
        SetVisible(false);
        shownIndex = selected;
        reloadTimer = kReloadDelay;
    }
    CentreSteering();
    return 0;
}
