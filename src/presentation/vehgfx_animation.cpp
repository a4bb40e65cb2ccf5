// The per-frame side of a car's graphics: the body, wheels, suspension, steering wheel and driver drawn at
// the poses the car's geometry holds, and the lights and the backfire flame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/check.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/camera.h"
#include "presentation/specialfx.h"
#include "presentation/vehgfx.h"
#include "presentation/vidman.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace {

constexpr Matrix3 kIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
// The steering wheel turns two thirds of a turn each way at full input (rad).
constexpr float kSteeringWheelTurn = 2.0943952f;
// The rain light is lit for this part of its blink period (s).
constexpr float kRainLightOnTime = 0.335f;
// Suspension is animated only while the camera is this close (m, squared).
constexpr float kSuspensionRangeSquared = 2500.0f;

// A turn by |axis| x angle about the axis (Rodrigues); the identity for a zero axis.
Matrix3 TurnAbout(const float (&axis)[3], float angle) {
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // A zero or NaN length ends here, before the divisions below.
    if (!(length > 0.0f)) {
        return kIdentity;
    }
    const float x = axis[0] / length;
    const float y = axis[1] / length;
    const float z = axis[2] / length;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // For axis (0, 0, 2) and a quarter turn, z is 1, c is 0 and s and t are 1, so the rows become
    // (0, -1, 0), (1, 0, 0), (0, 0, 1), which takes the x axis to the y axis. The axis length has
    // no influence on the angle.
    const float t = 1.0f - c;
    return Matrix3{{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

void SetInstanceOrientation(Instance* instance, const Matrix3& orientation) {
    // Instances take angles and not a matrix, so the turn is converted before it is set.
    const EulerAngles angles = VehicleGeometry::InstanceAngles(orientation);
    instance->SetOrientation(angles.pitch, angles.yaw, angles.roll);
}

// The time effects run on.
float EffectTime() {
    return static_cast<float>(gClock.sessionTime);
}

// The camera's world position: the negated position of the first active view of the session's scene.
bool CameraPosition(float (&position)[3]) {
    // Without a scene or an active view the position is left unwritten, so the result must be
    // tested before it is used.
    const Scene* scene = gVidMan.scene;
    for (const View* view = scene != nullptr ? scene->GetFirstView() : nullptr; view != nullptr;
         view = view->next) {
        if ((view->flags & View::kFlagActive) != 0) {
            for (int k = 0; k < 3; ++k) {
                position[k] = -view->position[k];
            }
            return true;
        }
    }
    return false;
}

} // namespace

void VehicleGraphics::ShowWheelBlur(int wheel) {
    const VehicleGeometry& geometry = Geometry();
    // The sign is dropped so that a wheel turning backwards blurs as well: a rate of -20 counts as
    // 20 and gives level 1.
    const float speed = std::fabs(geometry.wheelBlurRate[wheel]);
    const int32_t level = speed >= 64.0f ? 2 : speed >= 16.0f ? 1 : 0;
    Wheel& w = wheels[wheel];
    // Textures are touched only when the level changes, which spares the work on most frames of a
    // steady speed.
    if (level == w.blurLevel) {
        return;
    }
    w.blurLevel = level;
    if (Instance* tyre = geometry.parts[wheel].instance) {
        // The blur level goes on without naming a material and the tread materials are set after
        // it. The order matters: the tread has to end on the compound's frame, not on the blur
        // level.
        tyre->SetTextureFrame(level, nullptr, 0);
        for (const Material* tread : treadMaterials) {
            if (tread != nullptr) {
                tyre->SetTextureFrame(treadKind, tread, 0);
            }
        }
    }
}

void VehicleGraphics::SetTreadKind(int compoundCode) {
    treadKind = compoundCode == 4 ? 1 : compoundCode == 5 ? 2 : compoundCode == 6 ? 3 : 0;
    for (Wheel& w : wheels) {
        // -1 matches no tread kind, as those run from 0 to 3, so PlaceWheel sets the tread
        // materials again on its next run even if the kind is the same.
        w.treadIndex = -1;
    }
}

void VehicleGraphics::PlaceWheel(int wheel) {
    const VehicleGeometry& geometry = Geometry();
    const VehicleGeometry::Wheel& pose = geometry.wheels[wheel];
    Wheel& w = wheels[wheel];
    const VehiclePart& tyre = geometry.parts[wheel];
    // A wheel that is off the car is not placed from here, and its blur, tread and disc glow stay
    // as they were.
    if (tyre.instance == nullptr || tyre.attached == 0) {
        return;
    }
    ShowWheelBlur(wheel);
    // This comes before the extra tyres and the suspension in UpdateFrame, since both read the
    // tyre instance's position.
    Geometry().PlaceWheelInstances(wheel);
    if (w.treadIndex != treadKind) {
        for (const Material* tread : treadMaterials) {
            if (tread != nullptr) {
                tyre.instance->SetTextureFrame(treadKind, tread, 0);
            }
        }
        w.treadIndex = treadKind;
    }
    // The glow becomes the alpha of a white vertex colour. A glow of 0.5 gives 127.5, cut to 127,
    // so the colour is 0x7FFFFFFF; a glow of 1 gives 254, the highest value used.
    const uint32_t alpha =
        static_cast<uint32_t>(static_cast<int>(std::clamp(pose.glow, 0.0f, 1.0f) * 254.0f + 0.5f));
    const uint32_t colour = alpha << 24 | 0xFFFFFFu;
    for (MeshSurface* glow : w.discGlow) {
        if (glow == nullptr) {
            continue;
        }
        bool changed = false;
        for (MeshChunk& chunk : glow->chunks) {
            for (MeshVertex& v : chunk.vertices) {
                // The old colour has to be compared before it is overwritten. Relighting then runs
                // only for a surface whose colour really changed.
                changed |= v.color != colour;
                v.color = colour;
            }
        }
        if (changed) {
            RelightSurface(*glow);
        }
    }
}

void VehicleGraphics::UpdateFrame() {
    if (owner == nullptr) {
        return;
    }
    const VehicleGeometry& geometry = Geometry();
    Instance* carBody = geometry.body.instance;
    if (carBody == nullptr) {
        return;
    }
    // Called each frame, but it returns early while the scale is unchanged, so the surface tree is
    // walked only on a change.
    SetLodScale(geometry.detailScale);
    float origin[3];
    geometry.BodyWorldPose(origin);
    const EulerAngles& angles = geometry.placedAngles;
    carBody->SetPositionAndOrientation(origin[0], origin[1], origin[2], angles.pitch, angles.yaw,
                                       angles.roll);
    // The wheels are placed before the extra tyres and the suspension, which follow the tyre
    // instances.
    for (int w = 0; w < kWheelCount; ++w) {
        PlaceWheel(w);
    }

    for (int i = 0; i < extraTyreCount; ++i) {
        ExtraTyre& extra = extraTyres[i];
        const VehiclePart& tyre = geometry.parts[extra.wheel];
        if (extra.instance == nullptr || tyre.instance == nullptr) {
            continue;
        }
        // The offset is added as it stands, without being turned by the wheel's orientation: an
        // extra tyre 0.1 m away along x stays 0.1 m away along x while the wheel steers.
        extra.instance->SetPosition(tyre.instance->position.x + extra.offset[0],
                                    tyre.instance->position.y + extra.offset[1],
                                    tyre.instance->position.z + extra.offset[2]);
        extra.instance->SetOrientation(tyre.instance->orientation.x, tyre.instance->orientation.y,
                                       tyre.instance->orientation.z);
        int32_t shown = 0;
        int32_t active = 0;
        // Copying the tyre's own state each frame lets the extra tyres follow whatever
        // ShowViewMode chose for that wheel.
        tyre.instance->GetEnabled(&shown, &active);
        // A wheel that is off the car takes its extra tyres with it out of sight.
        if (tyre.attached == 0) {
            shown = active = 0;
        }
        extra.instance->SetEnabled(shown, active, 0, 0);
        // The extra tyre takes the blur level of its wheel first and the tread frame second, the
        // same order as in ShowWheelBlur.
        extra.instance->SetTextureFrame(wheels[extra.wheel].blurLevel, nullptr, 0);
        for (const Material* tread : treadMaterials) {
            if (tread != nullptr) {
                extra.instance->SetTextureFrame(treadKind, tread, 0);
            }
        }
    }

    const bool viewed =
        owner != nullptr && gDynMan.viewed != nullptr && gDynMan.viewed->slotNumber == owner->slotNumber;
    const int cameraMode = gCamMan.GetMode();
    const bool cockpitCamera = cameraMode == CamMan::kModeCockpit;
    if (suspension != nullptr && !(gPlayerFile.wheelsVisibleInCockpit.value == 0 && cockpitCamera)) {
        float camera[3];
        // This start value lies beyond the range, so without an active view the suspension is not
        // animated.
        float distanceSquared = 3.4e38f;
        if (CameraPosition(camera)) {
            distanceSquared = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = camera[k] - origin[k];
                distanceSquared += d * d;
            }
        }
        // Outside a replay only the viewed car qualifies, and only with the player detail setting
        // above 0; during playback every car within range does.
        const bool detailed = (viewed && gPlayerFile.playerDetail.value > 0) || gReplayStatus.IsPlayingBack();
        // The limit is exclusive and equals 50 m: a camera 30 m and 40 m away along two axes gives
        // 900 + 1600 = 2500, which is just out of range.
        if (distanceSquared < kSuspensionRangeSquared && detailed) {
            // The count covers wheels from index 0 upwards, so 2 means the front pair. The hidden
            // mode keeps 0, and vertices that are not animated hold their last shape.
            int count = 0;
            if (geometry.viewMode == VehicleGeometry::kViewOutside) {
                count = 4;
            } else if (geometry.viewMode == VehicleGeometry::kViewCockpit) {
                count = 2;
            } else if (geometry.viewMode == VehicleGeometry::kViewOnboard) {
                count = gPlayerFile.shadowsInTVCockpit.value == 0 ? 2 : 4;
            }
            for (int w = 0; w < count; ++w) {
                AnimateSuspension(w);
            }
        }
    }

    if (steeringWheel != nullptr) {
        // Steering of 0.5 turns the wheel by about 1.047 rad, or 60 degrees. The orientation is
        // built anew from the axis each frame, so no error builds up.
        SetInstanceOrientation(steeringWheel,
                               TurnAbout(geometry.steeringWheelAxis, geometry.steering * kSteeringWheelTurn));
    }
    // The driver leans into the corner: the helmet moves along its x axis by -0.2 x lean (m).
    if (helmet != nullptr) {
        // Working from the stored rest position keeps the shift from adding up over frames; a lean
        // of 0.5 puts the helmet 0.1 m below its rest x.
        helmet->SetPosition(helmetRest[0] - 0.2f * geometry.lean, helmetRest[1], helmetRest[2]);
    }

    // This runs each frame and so overrides what ShowViewMode set for the arms: they are drawn on
    // the viewed car only. Without a driver nothing is done here, and they stay as ShowViewMode
    // left them.
    if (arms != nullptr && geometry.driverPresent != 0) {
        if (viewed) {
            arms->SetEnabled(1, 1, 1, 0);
            for (int i = 0; i < armSurfaceCount; ++i) {
                MeshSurface* surface = armSurfaces[i];
                AnimationTrack* track = surface->FindAnimationTrack("CATSTEER");
                if (track != nullptr && track->animation != nullptr) {
                    // Steering is mapped to a position in the animation: 0 gives 0.975 frames and
                    // 1 gives 1.975, just short of frame 2. Multiplying by the frame time turns
                    // this into seconds on the track.
                    const float frame = geometry.steering + 1.0f - 0.025f;
                    surface->ApplyAnimation(track, frame * track->animation->frameTime);
                }
            }
        } else {
            arms->SetEnabled(0, 0, 1, 0);
        }
    }

    UpdateLights(EffectTime());
}

void VehicleGraphics::UpdateLights(float now) {
    const VehicleGeometry& geometry = Geometry();
    const float wetness = (gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f;
    bool rain = geometry.rearLight != 0 || wetness > geometry.rainLightThreshold;
    // A period of zero or less skips the blinking and leaves the light steady; fmod with zero
    // would give NaN, and the light would stay dark.
    if (rain && rainLightPeriod > 0.0f) {
        // With a period of 0.67 s, time 9.5 leaves 0.12 and the light is on, while time 10.0
        // leaves 0.62 and it is off.
        rain = std::fmod(now, rainLightPeriod) < kRainLightOnTime;
    }
    // The remembered state is updated even when the car has no such instance, so the comparison
    // stays true to the light's logical state.
    if ((rain ? 1 : 0) != rainLightShown) {
        rainLightShown = rain ? 1 : 0;
        if (rainLightInstance != nullptr) {
            rainLightInstance->SetTextureFrame(rainLightShown, nullptr, 0);
        }
    }
    if (geometry.brakeLight != brakeLightShown) {
        brakeLightShown = geometry.brakeLight != 0 ? 1 : 0;
        if (brakeLightInstance != nullptr) {
            brakeLightInstance->SetTextureFrame(brakeLightShown, nullptr, 0);
        }
    }
    if (geometry.headlight != headlightShown) {
        headlightShown = geometry.headlight != 0 ? 1 : 0;
        if (headlightInstance != nullptr) {
            headlightInstance->SetTextureFrame(headlightShown, nullptr, 0);
        }
    }

    // The start time must be on the same session clock as now. A start that lies in the future
    // gives a negative value and shows frame 0, as does a flame that has burnt out.
    const float elapsed = now - geometry.backfireStart;
    int32_t frame = 0;
    if (elapsed > 0.0f && elapsed < backfireDuration) {
        // Adding 0.5 rounds to the nearest frame: at speed 16, 0.53 s gives 8.48 + 0.5, cut to
        // frame 8.
        frame = static_cast<int32_t>(gPlayerFile.backfireAnimSpeed.value * elapsed + 0.5f);
    }
    if (frame != backfireFrame) {
        backfireFrame = frame;
        if (backfireInstance != nullptr) {
            backfireInstance->SetTextureFrame(0, nullptr, 0);
            backfireInstance->SetTextureFrame(frame, nullptr, 0);
        }
    }
}

void VehicleGraphics::BuildSuspension() {
    // Clearing comes before any early return, so a car without a usable suspension ends with empty
    // lists and AnimateSuspension does nothing for it.
    for (Wheel& w : wheels) {
        w.suspension.clear();
    }
    MeshSurface* surface = nullptr;
    if (suspension != nullptr) {
        for (MeshSurface* s = suspension->firstSurface; s != nullptr; s = s->next) {
            // Only the surface whose distance range begins at 0, the one for close views, is
            // animated. AnimateSuspension finds it again by the same test.
            if (s->lodIn == 0.0f) {
                surface = s;
                break;
            }
        }
    }
    if (surface == nullptr || owner == nullptr) {
        return;
    }
    const VehicleGeometry& geometry = Geometry();
    const float(&wheelCentre)[kWheelCount][3] = geometry.wheelCentre;
    // Vertices are stored relative to the suspension instance; adding its position puts them in
    // the frame of the wheel centres. Only the position is added, so a rotation of the instance is
    // not taken into account.
    const float base[3] = {suspension->position.x, suspension->position.y, suspension->position.z};
    float smallestX[kWheelCount];
    for (float& x : smallestX) {
        x = 3.4e38f;
    }
    // Two passes are needed: a vertex's weight depends on the smallest |x| in its wheel's group,
    // which is known only after all vertices have been assigned.
    std::vector<int> nearest;
    for (MeshChunk& chunk : surface->chunks) {
        for (MeshVertex& v : chunk.vertices) {
            const float p[3] = {v.position.x + base[0], v.position.y + base[1], v.position.z + base[2]};
            int best = -1;
            float bestDistance = 3.4e38f;
            for (int w = 0; w < kWheelCount; ++w) {
                if (geometry.parts[w].instance == nullptr) {
                    continue;
                }
                float d = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    d += (p[k] - wheelCentre[w][k]) * (p[k] - wheelCentre[w][k]);
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    best = w;
                }
            }
            // An entry is stored for every vertex, even -1 when no wheel has an instance, because
            // the second pass reads this list in step with the same loops.
            nearest.push_back(best);
            if (best >= 0) {
                smallestX[best] = std::min(smallestX[best], std::fabs(p[0]));
            }
        }
    }
    size_t i = 0;
    for (MeshChunk& chunk : surface->chunks) {
        for (MeshVertex& v : chunk.vertices) {
            const int w = nearest[i++];
            if (w < 0) {
                continue;
            }
            SuspensionVertex record;
            // The pointer leads into the chunk's own vertex storage, so the suspension has to be
            // built again if that storage is ever replaced.
            record.vertex = &v;
            const float p[3] = {v.position.x + base[0], v.position.y + base[1], v.position.z + base[2]};
            float relative[3];
            record.rest[0] = v.position.x;
            record.rest[1] = v.position.y;
            record.rest[2] = v.position.z;
            for (int k = 0; k < 3; ++k) {
                relative[k] = p[k] - wheelCentre[w][k];
            }
            // Taking out the wheel's orientation at binding lets AnimateSuspension turn the same
            // vector by the current orientation later.
            RotateBack(geometry.wheels[w].orientation, relative, record.inWheelFrame);
            // The weight rises linearly with |x|, from 0 at the group's innermost vertex to 1 at
            // 0.09 m short of the wheel centre. With a centre at 0.8 and an innermost vertex at
            // 0.21 the divisor is 0.5, so a vertex at 0.46 gets 0.5. A divisor of zero or less
            // gives weight 0, and the vertex stays at rest.
            const float divisor = std::fabs(wheelCentre[w][0]) - smallestX[w] - 0.09f;
            record.weight = divisor > 0.0f ? (std::fabs(p[0]) - smallestX[w]) / divisor : 0.0f;
            wheels[w].suspension.push_back(record);
        }
    }
}

void VehicleGraphics::AnimateSuspension(int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    if (owner == nullptr) {
        return;
    }
    const VehicleGeometry& geometry = Geometry();
    const VehiclePart& tyre = geometry.parts[wheel];
    const VehicleGeometry::Wheel& pose = geometry.wheels[wheel];
    Wheel& w = wheels[wheel];
    if (tyre.instance == nullptr || tyre.attached == 0 || suspension == nullptr || w.suspension.empty()) {
        return;
    }
    const float base[3] = {suspension->position.x, suspension->position.y, suspension->position.z};
    // The wheel centre is brought into the suspension instance's own frame, the one in which the
    // rest positions are stored.
    const float centre[3] = {tyre.instance->position.x - base[0], tyre.instance->position.y - base[1],
                             tyre.instance->position.z - base[2]};
    const Matrix3 frame = pose.fromMatrices ? pose.spindleOrientation : pose.steerMatrix;
    for (SuspensionVertex& record : w.suspension) {
        float turned[3];
        Rotate(frame, record.inWheelFrame, turned);
        const float target[3] = {centre[0] + turned[0], centre[1] + turned[1], centre[2] + turned[2]};
        // Each vertex is blended from its rest position, not from its last one, so no drift builds
        // up. With weight 0.5, rest 0.30 and target 0.34, it lands on 0.32.
        record.vertex->position.x = record.rest[0] + record.weight * (target[0] - record.rest[0]);
        record.vertex->position.y = record.rest[1] + record.weight * (target[1] - record.rest[1]);
        record.vertex->position.z = record.rest[2] + record.weight * (target[2] - record.rest[2]);
    }
    for (MeshSurface* s = suspension->firstSurface; s != nullptr; s = s->next) {
        if (s->lodIn == 0.0f) {
            // The moved vertices' collision bounds are made again before a probe test next reads them.
            s->MarkVerticesMoved();
            // The new positions are written to the surface's vertices above and uploaded here;
            // without this step the drawn mesh would keep its old shape.
            UploadVertexPositions(*s);
            break;
        }
    }
}
