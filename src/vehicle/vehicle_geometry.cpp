/*
 * Reads a car's model into the scene at the head of the engine's list, records the rest pose of
 * its tyres, spindles, wings and debris pieces, and later takes those pieces off the body or puts
 * them back. Load must find the body first, since the binding steps search below it, and the
 * bounding box is grown from what they bound. One parts array holds wheels, then wings, then
 * debris, so the index alone decides how SetPartAttached treats a piece. Unload reassembles the
 * car before deleting it. The last methods turn points fixed to the body into world positions for
 * cameras and mirrors.
 */
#include "vehicle/vehicle_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/check.h"
#include "core/trace_log.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/setup.h"
#include "vehicle/loose_objects.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_slot.h"

namespace {

constexpr Matrix3 kIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// Tyre and spindle instance names per wheel.
constexpr const char* kTyreNames[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
constexpr const char* kSpindleNames[4] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};
// Indexed by part number less kFirstDebris in BindParts, so a further debris part needs a further
// name here.
constexpr const char* kDebrisNames[8] = {"DEBRIS0", "DEBRIS1", "DEBRIS2", "DEBRIS3",
                                         "DEBRIS4", "DEBRIS5", "DEBRIS6", "DEBRIS7"};

// The instance of that name in the body's tree, or null.
Instance* FindUnder(Instance* body, const char* name) {
    // The search starts at the first child, so a body without children gives null just as a null
    // body does.
    if (body == nullptr || body->firstChild == nullptr) {
        return nullptr;
    }
    return body->firstChild->FindByName(name);
}

// The instance's orientation (rad about x, y, z) as the matrix of the same angles.
Matrix3 OrientationOf(const Instance& instance) {
    return EulerToMatrix(EulerAngles{instance.orientation.x, instance.orientation.y, instance.orientation.z});
}

// Binds an instance as a part at its current pose.
void BindPart(VehiclePart& part, Instance* instance, bool relative) {
    // Clearing first means that a piece missing from the model leaves a blank record, with a null
    // instance and attached at 0, and nothing from an earlier binding.
    part.Clear();
    if (instance == nullptr) {
        return;
    }
    part.instance = instance;
    part.restPosition[0] = instance->position.x;
    part.restPosition[1] = instance->position.y;
    part.restPosition[2] = instance->position.z;
    part.restAngles[0] = instance->orientation.x;
    part.restAngles[1] = instance->orientation.y;
    part.restAngles[2] = instance->orientation.z;
    part.restOrientation = OrientationOf(*instance);
    part.attached = 1;
    int32_t shown = 0;
    int32_t active = 0;
    instance->GetEnabled(&shown, &active);
    // Counts as enabled only when both flags are set; shown without active gives 0.
    part.enabledAtLoad = shown != 0 && active != 0 ? 1 : 0;
    part.relative = relative ? 1 : 0;
}

// Needs a non-null instance, which the callers check. The rest pose was read from a child of the
// body, so it fits the part only while it hangs there.
void RestorePose(const VehiclePart& part) {
    part.instance->SetPositionAndOrientation(part.restPosition[0], part.restPosition[1], part.restPosition[2],
                                             part.restAngles[0], part.restAngles[1], part.restAngles[2]);
}

// Shown: visible and enabled, with the instance's own children; hidden: neither.
void Show(Instance* instance, bool shown) {
    if (instance != nullptr) {
        instance->SetEnabled(shown ? 1 : 0, shown ? 1 : 0, 1, 0);
    }
}

// Grows the box by an instance's box placed at its rest pose under the body.
void GrowByPart(float (&min)[3], float (&max)[3], const VehiclePart& part) {
    if (part.instance == nullptr) {
        return;
    }
    float lo[3];
    float hi[3];
    // A box whose low x lies above its high x is empty and must not reach the min and max below.
    if (InstanceBoundingBox(part.instance, lo, hi) == 0 || lo[0] > hi[0]) {
        return;
    }
    // The bits of corner pick low or high per axis: corner 5 is binary 101, so it takes high x,
    // low y and high z. All eight are needed because after a rotation any of them can be the
    // outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) != 0 ? hi[0] : lo[0], (corner & 2) != 0 ? hi[1] : lo[1],
                            (corner & 4) != 0 ? hi[2] : lo[2]};
        float turned[3];
        Rotate(part.restOrientation, p, turned);
        for (int k = 0; k < 3; ++k) {
            const float v = turned[k] + part.restPosition[k];
            min[k] = std::min(min[k], v);
            max[k] = std::max(max[k], v);
        }
    }
}

} // namespace

// Only forgets the instance; nothing is detached or deleted in the scene. The orientation becomes
// the identity and not zeros, so that rotating by a blank record leaves a vector unchanged.
void VehiclePart::Clear() {
    instance = nullptr;
    for (int k = 0; k < 3; ++k) {
        restPosition[k] = 0.0f;
        restAngles[k] = 0.0f;
    }
    restOrientation = kIdentity;
    attached = 0;
    enabledAtLoad = 0;
    relative = 0;
}

// Each failure returns false before the body is bound. The setupScene flag decides whether the
// scene is prepared here and is also handed on to the bindGraphics hook.
bool VehicleGeometry::Load(const char* path, bool setupScene) {
    // A car loaded again leaves no second body behind in the scene.
    if (body.instance != nullptr) {
        Unload();
    }
    Scene* scene = gEngineRecords.sceneListHead;
    char error[EngineErrorRecord::kTextSize] = {};
    if (scene == nullptr) {
        TRACE(1, "Unable to read %s: %s", path, "no scene");
        return false;
    }
    SceneReader reader(*scene, scene->engine);
    if (reader.LoadScene(path) != kEngineOk) {
        Engine::GetErrorText(error, sizeof error);
        TRACE(1, "Unable to read %s: %s", path, error);
        return false;
    }
    if (setupScene) {
        if (scene->Prepare() != kEngineOk) {
            Engine::GetErrorText(error, sizeof error);
            TRACE(1, "Unable to setup after reading %s: %s", path, error);
            return false;
        }
    }

    // Unload keeps the owner, so the slot number is still known on a reload. Slot 7 looks for
    // "SLOT007"; without an owner the name is "SLOT000".
    const int slot = owner != nullptr ? owner->slotNumber : 0;
    char name[Instance::kNameSize];
    std::snprintf(name, sizeof name, "SLOT%03d", slot);
    Instance* bodyInstance = scene->FindInstance(name, nullptr);
    if (bodyInstance == nullptr) {
        TRACE(1, "Could not find instance \"%s\"", name);
        return false;
    }
    bodyInstance->SetEnabled(1, 1, 0, 0);
    BindPart(body, bodyInstance, false);
    bodyInstance->SetSpecialValue(slot, Instance::kFlagSpecial1);
    // Sets the box to the body's own extent, which GrowBox then widens, so this has to come first.
    InstanceBoundingBox(bodyInstance, boxMin, boxMax);
    bodyInstance->SetCollisionTarget(0);

    // Both binding steps come before GrowBox, which reads the instances and rest poses they
    // record.
    BindWheels();
    BindParts();
    GrowBox();

    // Without an owner or a list entry these points keep the values they already have.
    if (const VehicleEntry* entry = owner != nullptr ? gVehicleList.Entry(owner->entryIndex) : nullptr) {
        for (int k = 0; k < 3; ++k) {
            cameraTarget[k] = entry->cameraTarget[k];
            eyepoint[k] = entry->eyepoint[k];
            mirrorPos[k] = entry->mirrorPos[k];
            mirrorNorm[k] = entry->mirrorNorm[k];
            steeringWheelAxis[k] = entry->steeringWheelAxis[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        headOffset[k] = 0.0f;
        headRotation[k] = 0.0f;
    }

    for (int w = 0; w < kWheelCount; ++w) {
        Instance* tyre = parts[w].instance;
        if (tyre == nullptr) {
            continue;
        }
        float lo[3];
        float hi[3];
        InstanceBoundingBox(tyre, lo, hi);
        // Taken from the box's x extent: 0.4 across gives 0.147. As a half width it makes the
        // whole mark 73.5 percent of that extent. An empty box gives 0.
        wheels[w].radiusFigure = lo[0] <= hi[0] ? 0.3675f * (hi[0] - lo[0]) : 0.0f;
        // The tyre's marks are a little narrower than its tread.
        wheels[w].fx.markHalfWidth = wheels[w].radiusFigure;
        for (int k = 0; k < 3; ++k) {
            // Adding graphicsOffset carries the centre from the body's frame into the frame of
            // placedPosition, the same step that BodyWorldPose makes.
            wheels[w].centre[k] = wheelCentre[w][k] + graphicsOffset[k];
        }
    }

    lean = 0.0f;
    detailScale = 1.0f;
    wheelsShown = 1;
    driverPresent = 1;
    brakeLight = headlight = rearLight = 0;
    gLooseObjectMan.BindVehicleParts(slot, true);
    // The hook runs last, when parts, wheels and box are already filled in.
    if (owner != nullptr && VehicleSlot::links.bindGraphics != nullptr) {
        VehicleSlot::links.bindGraphics(*owner, setupScene);
    }
    return true;
}

void VehicleGeometry::BindWheels() {
    Instance* bodyInstance = body.instance;
    for (int w = 0; w < kWheelCount; ++w) {
        Wheel& wheel = wheels[w];
        Instance* tyre = FindUnder(bodyInstance, kTyreNames[w]);
        Instance* spindle = FindUnder(bodyInstance, kSpindleNames[w]);
        if (tyre != nullptr) {
            // Wheels turn about their axle: the origins of tyre and spindle move to the tyre's box centre.
            float lo[3];
            float hi[3];
            InstanceBoundingBox(tyre, lo, hi);
            // An empty box has no centre, so the pieces then keep their origins.
            if (lo[0] <= hi[0]) {
                const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f,
                                         (lo[2] + hi[2]) * 0.5f};
                const float axle[3] = {tyre->position.x + centre[0], tyre->position.y + centre[1],
                                       tyre->position.z + centre[2]};
                for (Instance* piece : {tyre, spindle}) {
                    if (piece == nullptr) {
                        continue;
                    }
                    // Measured before SetPosition overwrites the old origin. With the tyre at x
                    // 0.7 and its box from -0.1 to 0.3, the axle is at 0.8 and the tyre's shift is
                    // 0.1; a spindle starting elsewhere gets its own shift.
                    const float shift[3] = {axle[0] - piece->position.x, axle[1] - piece->position.y,
                                            axle[2] - piece->position.z};
                    piece->SetPosition(axle[0], axle[1], axle[2]);
                    ShiftInstanceVertices(piece, shift);
                }
            }
        }
        // Bound after the move, so that the rest pose and wheelCentre hold the axle position and
        // not the origin from the model.
        BindPart(parts[w], tyre, true);
        if (tyre != nullptr) {
            wheelCentre[w][0] = tyre->position.x;
            wheelCentre[w][1] = tyre->position.y;
            wheelCentre[w][2] = tyre->position.z;
        }
        wheel.ownSpindle = spindle != nullptr;
        if (spindle != nullptr) {
            BindPart(wheel.spindle, spindle, true);
        } else {
            // Without a spindle of its own the wheel carries a copy of the tyre's record. Later
            // changes to parts[w] do not reach the copy, and ownSpindle being false keeps
            // attaching, detaching and unloading from handling the tyre a second time.
            wheel.spindle = parts[w];
        }
    }
}

void VehicleGeometry::BindParts() {
    Instance* bodyInstance = body.instance;
    const char* const wingNames[2] = {"FWING", "RWING"};
    for (int p = kFrontWing; p < kPartCount; ++p) {
        // The part number less the first of its group picks the name: kRearWing gives "RWING", and
        // kFirstDebris + 2 gives "DEBRIS2".
        const char* partName = p <= kRearWing ? wingNames[p - kFrontWing] : kDebrisNames[p - kFirstDebris];
        Instance* instance = FindUnder(bodyInstance, partName);
        if (instance != nullptr) {
            // Has to precede BindPart, which stores the instance's position as the rest position.
            CentreInstanceOrigin(instance, 0);
        }
        BindPart(parts[p], instance, true);
    }
}

// Covers wheels and wings only; debris pieces do not widen the box. The lowest y becomes the
// height reference, or 0 if the box is empty.
void VehicleGeometry::GrowBox() {
    for (int p = 0; p <= kRearWing; ++p) {
        GrowByPart(boxMin, boxMax, parts[p]);
    }
    heightReference = boxMin[1] <= boxMax[1] ? boxMin[1] : 0.0f;
}

void VehicleGeometry::Reset(bool clearHistory) {
    // A draw of 0.5 gives 0.01 + 0.07 = 0.08; draws from 0 to 1 span 0.01 to 0.15.
    rainLightThreshold = 0.01f + 0.14f * gEffectsRandom.Uniform();
    for (int p = 0; p < kPartCount; ++p) {
        SetPartAttached(p, false);
    }
    for (Wheel& wheel : wheels) {
        wheel.markPatch = -1;
    }
    wheelsShown = 1;
    driverPresent = 1;
    // Passing the current mode back in checks it again against the owner's in-world flag and runs
    // the view hook.
    SetViewMode(viewMode);
    rearLight = 0;
    detailScale = 1.0f;
    std::memset(partsState, 0, sizeof partsState);
    partsStateTime = 0.0f;
    // Close to the lowest value a float can hold, so it lies before any ordinary time.
    backfireStart = -3.4e38f;
    if (partEmitterFlag != 0) {
        partEmitterFlag = 0;
        for (PartEmitter& emitter : partEmitters) {
            emitter.count = 0;
        }
    }
    if (owner != nullptr && VehicleSlot::links.resetGraphics != nullptr) {
        VehicleSlot::links.resetGraphics(*owner, clearHistory);
    }
}

// The order matters: parts go back under the body so that they are removed with it, the hook runs
// while the instances still exist, and the record is wiped last.
void VehicleGeometry::Unload() {
    const int slot = owner != nullptr ? owner->slotNumber : -1;
    if (slot >= 0 && slot < LooseObjectMan::kVehicleRecords) {
        gLooseObjectMan.BindVehicleParts(slot, false);
    }
    if (body.instance != nullptr) {
        for (int p = 0; p < kPartCount; ++p) {
            SetPartAttached(p, false);
        }
        for (Wheel& wheel : wheels) {
            // A spindle that was taken off with its tyre goes with the body.
            if (wheel.ownSpindle && wheel.spindle.instance != nullptr &&
                wheel.spindle.instance->parent == nullptr) {
                body.instance->AttachChild(wheel.spindle.instance, 0);
            }
        }
    }
    // What the presentation bound to the car's instances goes before they do.
    if (owner != nullptr && VehicleSlot::links.unbindGraphics != nullptr) {
        VehicleSlot::links.unbindGraphics(*owner);
    }
    if (body.instance != nullptr) {
        // The body is deleted only while the scene that holds it is the current one.
        Scene* scene = gEngineRecords.sceneListHead;
        if (scene != nullptr && scene->FindInstance(body.instance->name, nullptr) == body.instance) {
            scene->DeleteInstance(body.instance);
        }
    }
    // The reset below would wipe the owner too, and Load reads it straight after calling Unload.
    VehicleSlot* keptOwner = owner;
    *this = VehicleGeometry();
    owner = keptOwner;
}

// Despite the name, true takes the part off and false puts it back. A part already in the wanted
// state is left alone, so repeated calls are harmless to its pose.
void VehicleGeometry::SetPartAttached(int part, bool detached) {
    if (part < 0 || part >= kPartCount) {
        return;
    }
    if (IsPartDetached(part) == detached) {
        return;
    }
    if (part < kWheelCount) {
        detached ? DetachWheel(part) : AttachWheel(part);
    } else {
        detached ? DetachPart(part) : AttachPart(part);
    }
}

bool VehicleGeometry::IsPartDetached(int part) const {
    if (part < 0 || part >= kPartCount) {
        return false;
    }
    const VehiclePart& record = parts[part];
    if (part < kWheelCount) {
        // A missing tyre counts as detached, while a missing wing or debris piece does not. A
        // request to attach a missing tyre therefore still reaches AttachWheel, which can put back
        // its spindle.
        return record.instance == nullptr || record.attached == 0;
    }
    return record.instance != nullptr && record.attached == 0;
}

// Stores 1 for a detached part, the same sense that RestorePartStates passes to SetPartAttached,
// so only parts that changed in between are touched.
void VehicleGeometry::SavePartStates() {
    for (int p = 0; p < kPartCount; ++p) {
        savedPartStates[p] = IsPartDetached(p) ? 1 : 0;
    }
}

void VehicleGeometry::RestorePartStates() {
    for (int p = 0; p < kPartCount; ++p) {
        SetPartAttached(p, savedPartStates[p] != 0);
    }
}

void VehicleGeometry::AttachPart(int part) {
    VARONDA_ASSERT(part >= 0 && part < kPartCount, "part index 0..13");
    VehiclePart& record = parts[part];
    if (record.instance == nullptr || record.attached != 0 || body.instance == nullptr) {
        return;
    }
    // The part becomes a child again before its pose is restored, because the rest pose is
    // relative to the body.
    body.instance->AttachChild(record.instance, 0);
    RestorePose(record);
    record.attached = 1;
    SetViewMode(viewMode);
    gLooseObjectMan.ReleaseInstance(record.instance);
}

void VehicleGeometry::DetachPart(int part) {
    VARONDA_ASSERT(part >= 0 && part < kPartCount, "part index 0..13");
    VehiclePart& record = parts[part];
    if (record.instance == nullptr || record.attached == 0 || body.instance == nullptr) {
        return;
    }
    // The part stays where it was in the world until the loose-object simulation moves it. Headless no
    // frame posed a wheel: it is placed from the wheel's pose first, where the last frame would have put it.
    if (gSession.headless && part < kWheelCount) {
        PlaceWheelInstances(part);
    }
    const Instance& carBody = *body.instance;
    // The part's pose is relative to the body, so its world position is the body's rotation
    // applied to it plus the body's position. For an unrotated body at (10, 0, 5), a part at (0.7,
    // 0.3, 1.2) lands at (10.7, 0.3, 6.2). The angles come from the body's matrix times the
    // part's, in that order.
    const Matrix3 bodyOrientation = OrientationOf(carBody);
    const float local[3] = {record.instance->position.x, record.instance->position.y,
                            record.instance->position.z};
    float world[3];
    Rotate(bodyOrientation, local, world);
    const EulerAngles angles = MatrixToEuler(Multiply(bodyOrientation, OrientationOf(*record.instance)));
    body.instance->DetachChild(record.instance);
    record.instance->SetPositionAndOrientation(world[0] + carBody.position.x, world[1] + carBody.position.y,
                                               world[2] + carBody.position.z, angles.pitch, angles.yaw,
                                               angles.roll);
    record.attached = 0;
    record.instance->SetEnabled(1, 1, 1, 0);
}

void VehicleGeometry::AttachWheel(int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    // AttachPart returns quietly if the tyre is missing or already on, and the spindle is still
    // dealt with below.
    AttachPart(wheel);
    Wheel& record = wheels[wheel];
    if (!record.ownSpindle || record.spindle.instance == nullptr || body.instance == nullptr) {
        return;
    }
    if (record.spindle.attached == 0) {
        body.instance->AttachChild(record.spindle.instance, 0);
        RestorePose(record.spindle);
        record.spindle.attached = 1;
    }
    Show(record.spindle.instance, true);
}

// Tyre and spindle part ways here: the tyre gets a world pose and stays visible, while the spindle
// is only unhooked and hidden until AttachWheel restores it.
void VehicleGeometry::DetachWheel(int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index 0..3");
    DetachPart(wheel);
    Wheel& record = wheels[wheel];
    if (!record.ownSpindle || record.spindle.instance == nullptr || body.instance == nullptr) {
        return;
    }
    if (record.spindle.attached != 0) {
        body.instance->DetachChild(record.spindle.instance);
        record.spindle.attached = 0;
    }
    Show(record.spindle.instance, false);
}

void VehicleGeometry::SetPartPose(int part) {
    VARONDA_ASSERT(part >= 0 && part < kPartCount, "part index 0..13");
    if (parts[part].instance != nullptr) {
        RestorePose(parts[part]);
    }
}

void VehicleGeometry::SetViewMode(int mode) {
    const bool inWorld = owner != nullptr && (owner->flags & VehicleSlot::kFlagInWorld) != 0;
    // A mode out of range, or a car not in the world, becomes kViewHidden. The requested mode is
    // not remembered, so a car that enters the world later needs a new call.
    viewMode = inWorld && mode >= kViewOutside && mode <= kViewHidden ? mode : kViewHidden;
    if (owner != nullptr && VehicleSlot::links.showViewMode != nullptr) {
        VehicleSlot::links.showViewMode(*owner);
    }
}

// The offset is turned with the car before it is added. Unrotated at (100, 0, 50) with an offset
// of (0, 0.2, -0.1), the body's origin is at (100, 0.2, 49.9).
void VehicleGeometry::BodyWorldPose(float (&position)[3]) const {
    float turned[3];
    Rotate(placedOrientation, graphicsOffset, turned);
    for (int k = 0; k < 3; ++k) {
        position[k] = placedPosition[k] + turned[k];
    }
}

// Takes a point in the body's own frame, without graphicsOffset, since BodyWorldPose already adds
// it.
void VehicleGeometry::GraphicsToWorld(const float (&point)[3], float (&world)[3]) const {
    float origin[3];
    BodyWorldPose(origin);
    float turned[3];
    Rotate(placedOrientation, point, turned);
    for (int k = 0; k < 3; ++k) {
        world[k] = origin[k] + turned[k];
    }
}

// The velocity is the car's own, with no share from its turning at the target point. Without an
// owner it returns false and leaves both outputs untouched.
bool VehicleGeometry::GetCameraTarget(float (&position)[3], float (&velocity)[3]) const {
    if (owner == nullptr) {
        return false;
    }
    GraphicsToWorld(cameraTarget, position);
    for (int k = 0; k < 3; ++k) {
        velocity[k] = owner->vehicle.velocity[k];
    }
    return true;
}

bool VehicleGeometry::GetEyePose(float (&position)[3], Matrix3& orientation) const {
    if (owner == nullptr) {
        return false;
    }
    // The head offset is added in the body's frame, so it turns with the car.
    const float eye[3] = {eyepoint[0] + headOffset[0], eyepoint[1] + headOffset[1],
                          eyepoint[2] + headOffset[2]};
    GraphicsToWorld(eye, position);
    // The head's rotation is the right-hand factor and so is relative to the car; with zero
    // angles, as Load leaves them, the view follows the car's orientation.
    orientation = Multiply(placedOrientation,
                           EulerToMatrix(EulerAngles{headRotation[0], headRotation[1], headRotation[2]}));
    return true;
}

// Works like GetCameraTarget, including the untouched outputs on false; mirrorNorm is not returned
// here.
bool VehicleGeometry::GetMirrorPoint(float (&position)[3], float (&velocity)[3]) const {
    if (owner == nullptr) {
        return false;
    }
    GraphicsToWorld(mirrorPos, position);
    for (int k = 0; k < 3; ++k) {
        velocity[k] = owner->vehicle.velocity[k];
    }
    return true;
}
