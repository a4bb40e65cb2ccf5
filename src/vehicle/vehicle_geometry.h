#pragma once

#include <cstdint>

#include "core/math_helpers.h"
#include "vehicle/wheel_fx_state.h"

struct Instance;
struct VehicleSlot;

// One separable piece of a car: its engine instance and where it sits on the car when attached.
struct VehiclePart {
    // The scene's instance; null when the car's scene has none. With the attached flag next to it: whether
    // the part is on the car is read every frame, and reads one line.
    Instance* instance = nullptr;
    uint8_t attached = 0;
    // The instance was neither hidden nor disabled when the scene was loaded.
    uint8_t enabledAtLoad = 0;
    // The part hangs under the body and its coordinates are relative to it.
    uint8_t relative = 0;
    // Rest pose relative to the parent (the body): position (m) and angles (rad about x, y, z), and the
    // angles as a matrix.
    float restPosition[3] = {};
    float restAngles[3] = {};
    Matrix3 restOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

    // Empties the record: no instance, identity rest pose, both flags and everything after them zero.
    void Clear();
};

// A spark emitter on a car part: sparks from scraping bodywork, filled by the vehicle model.
struct PartEmitter {
    uint8_t count = 0; // sparks per emission; 0 = off
    uint8_t spread = 0;
    float offset[3] = {};   // m, car frame
    float velocity[3] = {}; // m/s, world
};

// One car's shape in the track scene and the state its look is drawn from: the body and its separable parts
// as scene instances (the body's mesh is what the collision probes hit, a part knocked off flies as a loose
// object), the box and wheel centres the vehicle models are built on, which parts are on the car, and what
// the simulation asks to be shown — lights, steering, the driver's lean, wheel poses, the view mode, the
// effects of wheels, engine and parts, and the packed visual state other machines receive. It lives inside
// the car's Vehicle. What exists only to draw the car (fixtures, materials, deformation, skins, detail) is
// the presentation's render binding of the slot, told of every change here through the slot links. Main
// thread only.
//
// Frames: the graphics frame is the frame of the car's meshes (+x left, +y up, +z rear, origin on the
// ground under the car). The car frame has the same axes with the origin at the car's position;
// `graphicsOffset` is where the graphics origin lies in the car frame. Wheel poses are given in the car
// frame.
class VehicleGeometry {
public:
    // The packed parts record that message 2/2 carries, and its short form.
    static constexpr int kPartsStateSize = 18;
    static constexpr int kPartsStateShortSize = 6;
    // Parts 0-3 the tyres (front left, front right, rear left, rear right), 4 the front and 5 the rear wing,
    // 6-13 the debris parts DEBRIS0 to DEBRIS7.
    static constexpr int kPartCount = 14;
    static constexpr int kWheelCount = 4;
    static constexpr int kFrontWing = 4;
    static constexpr int kRearWing = 5;
    static constexpr int kFirstDebris = 6;
    static constexpr int kDebrisCount = 8;
    static constexpr int kPartEmitterCount = 17;
    // View modes: from outside; cockpit; onboard with the front wheels and suspension (the TV cockpit); nose
    // camera, body only.
    static constexpr int kViewOutside = 0;
    static constexpr int kViewCockpit = 1;
    static constexpr int kViewOnboard = 2;
    static constexpr int kViewHidden = 3;

    VehicleGeometry() = default;
    VehicleGeometry(const VehicleGeometry&) = delete;
    VehicleGeometry& operator=(const VehicleGeometry&) = delete;
    VehicleGeometry(VehicleGeometry&&) = default;
    VehicleGeometry& operator=(VehicleGeometry&&) = default;

    // The slot whose car this is; set once when the slot is built.
    void SetOwner(VehicleSlot* slot) { owner = slot; }

    // Loading (vehicle_geometry.cpp).
    // Reads the car's written scene file into the current scene, binds the body, wheels and parts and
    // measures the box; with setupScene the scene is prepared. Then the slot's render binding is made
    // (SlotLinks::bindGraphics). False when the file cannot be read, the scene not prepared or the body not
    // found (traced).
    bool Load(const char* path, bool setupScene);
    // When the car is (re)attached for a session: every part back on, lights and effects off, the view mode
    // shown again; then the render binding's reset (clearHistory: the deformation back to rest at once).
    void Reset(bool clearHistory);
    // When the car leaves: the render binding dropped, every part back on, the body deleted from the scene
    // with its tree, every field back to its constructed state (the owner stays).
    void Unload();

    // Parts. Part numbers as above; numbers outside 0..13 are ignored.
    void SetPartAttached(int part, bool detached);
    // A wheel counts as detached when it has no tyre or its tyre is not attached; a wing or debris piece when
    // it exists and is not attached.
    bool IsPartDetached(int part) const;
    bool IsPartAttached(int part) const { return !IsPartDetached(part); }
    void SavePartStates();
    void RestorePartStates();
    void AttachPart(int part);
    void DetachPart(int part);
    void AttachWheel(int wheel);
    void DetachWheel(int wheel);
    // The detail the car is drawn with, as a multiple of the normal level-of-detail distances.
    void SetScale(float scale) { detailScale = scale; }
    // The driver's sideways lean (-0.3..0.3).
    void LowerPart(float newLean) { lean = newLean; }
    // Gives the part's instance the pose held in its record.
    void SetPartPose(int part);
    // 0 outside, 1 cockpit, 2 onboard, 3 nose; always 3 while the car is not in the world. The render
    // binding shows it (SlotLinks::showViewMode).
    void SetViewMode(int mode);
    // World points of the car's attach points: the camera target and the mirror (with the car's velocity,
    // m/s), and the eye with the head offset (and the eye's orientation). False without an owner.
    bool GetCameraTarget(float (&position)[3], float (&velocity)[3]) const;
    bool GetEyePose(float (&position)[3], Matrix3& orientation) const;
    bool GetMirrorPoint(float (&position)[3], float (&velocity)[3]) const;
    // The world pose of the graphics origin.
    void BodyWorldPose(float (&position)[3]) const;

    // Poses and visual state (vehicle_geometry_pose.cpp).
    // The car's pose for drawing: world position (m) of the car, its Euler angles and the orientation.
    void PlaceAttachPoint(const float (&position)[3], const EulerAngles& angles, const Matrix3& orientation);
    // Wheel 0..3, car frame: the centre's height (m), spin angle and steering angle (rad). Headless the
    // wheel's turns are worked out only when something reads them (SettleWheelTurns).
    void SetWheelPose(int wheel, float height, float rotation, float steer);
    // Wheel 0..3: its orientation, spindle orientation and steering turn brought up to the last pose given.
    void SettleWheelTurns(int wheel);
    // Wheel 0..3: its centre (m, car frame), toe and camber (rad); spin and steering to 0.
    void InitWheel(int wheel, const float (&centre)[3], float toe, float camber);
    // Wheel 0..3: its centre (m, car frame) and the orientations of wheel and spindle relative to the car.
    void SetWheelFromMatrices(int wheel, const float (&centre)[3], const Matrix3& wheelOrientation,
                              const Matrix3& spindleOrientation);
    // Wheel 0..3: the spin rate (rad/s) that chooses the blurred tyre drawn.
    void SetWheelBlur(int wheel, float spinRate);
    // Wheel 0..3: its tyre's (and own spindle's) instance placed under the body at the wheel's pose, as the
    // frame draws it; nothing for a wheel off the car or without a tyre.
    void PlaceWheelInstances(int wheel);
    // The Euler angles an instance is turned by for an orientation relative to its parent.
    static EulerAngles InstanceAngles(const Matrix3& orientation);
    // The poses just given are to be drawn (SlotLinks::poseGraphics); AnimateWheels is the vehicle model's
    // name for it. Headless (GameSession::headless) nothing is drawn, and nothing is posed.
    void UpdateFrame();
    void AnimateWheels() { UpdateFrame(); }
    // Fills partsState from the wheel effects, brake glows, smoke state and part emitters; returns it.
    const uint8_t* PackState();
    // The payload length message 2/2 takes for the packed state: 6 without engine effects and emitters.
    int PackedStateLength() const;
    // The backfire flame starts now.
    void StartBackfire();

    VehicleSlot* owner = nullptr;

    // The body (the instance "SLOT%03d" of the slot) and its box in the graphics frame, grown by the wheels
    // and wings (m).
    VehiclePart body;
    float boxMin[3] = {};
    float boxMax[3] = {};
    // Where the graphics origin lies in the car frame, relative to the car's position (m); the vehicle
    // model's set-up sets it.
    float graphicsOffset[3] = {};
    // The wheel centres in the graphics frame (m), from the tyre meshes.
    float wheelCentre[kWheelCount][3] = {};

    // Every frame reads whether the tyres are on the car: their parts' heads lie on one line each.
    // Parts 0..13 as numbered above.
    alignas(64) VehiclePart parts[kPartCount];
    // What a frame and the effects of a tick write of a wheel (its height, and its effect intensities) lead
    // its record, in one cache line.
    struct alignas(64) Wheel {
        // The pose: centre in the car frame (m), fixed toe and camber, orientations relative to the car.
        float centre[3] = {};
        bool fromMatrices = false;
        // The turns below are behind the spin and steering angles last given (headless only).
        bool turnsBehind = false;
        float glow = 0.0f; // brake disc 0..1
        WheelFXState fx;
        // The spindle (a copy of the tyre's part when the scene has no spindle).
        VehiclePart spindle;
        bool ownSpindle = false;
        // Where the last tyre mark found the ground: the marks' own hint, so that drawing them never moves
        // the physics' search under the wheel (-1 none yet).
        int32_t markPatch = -1;
        // 0.3675 x the tyre's extent along x (m).
        float radiusFigure = 0.0f;
        float toe = 0.0f;
        float camber = 0.0f;
        Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        Matrix3 spindleOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        // The steering turn, rebuilt only when the steering angle changes.
        float steerMatrixAngle = 0.0f;
        Matrix3 steerMatrix = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    };
    Wheel wheels[kWheelCount];
    // The spray thrown from under the car: only its spray value is used.
    WheelFXState bodySpray;

    // Attach points from the catalogue entry, graphics frame (m).
    float cameraTarget[3] = {};
    float eyepoint[3] = {};
    float headOffset[3] = {};
    float headRotation[3] = {}; // rad about x, y, z
    float mirrorPos[3] = {};
    float mirrorNorm[3] = {};
    float steeringWheelAxis[3] = {0.0f, 0.0f, 1.0f};

    // What the frame's presentation and the tick's graphics sync and effects read and write of the car's
    // look, in four cache lines: in a large field a car's lines are gone from the first-level cache by
    // those passes. The car's pose for drawing, as last placed.
    alignas(64) float placedPosition[3] = {};
    EulerAngles placedAngles = {0.0f, 0.0f, 0.0f};
    Matrix3 placedOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    // The lowest point of the graphics (the box's minimum y, m): the ground under a car at rest.
    float heightReference = 0.0f;
    // The car's reference point: its offset in the car frame and its world position (m).
    float referenceOffset[3] = {};
    float referencePoint[3] = {};
    // Wheel heights as given relative to heightReference (m, car frame), spin and steering angles (rad),
    // and the spin rate (rad/s) last given for the blur.
    float wheelHeight[kWheelCount] = {};
    float wheelSpinAngle[kWheelCount] = {};
    // Steering input shown (-1..1).
    float steering = 0.0f;
    // The driver's lean (-0.3..0.3).
    float lean = 0.0f;
    float wheelSteer[kWheelCount] = {};
    float wheelBlurRate[kWheelCount] = {};
    // The level-of-detail multiple asked for (near its garage a car not followed is drawn with less).
    float detailScale = 1.0f;
    // The rain light's wetness threshold, drawn at each reset (0.01..0.15), which the vehicle model's
    // headlight rule reads as the headlight's sensitivity.
    float rainLightThreshold = 0.0f;
    // The front wheels' steering angle at full lock (rad).
    float maxSteerAngle = 0.0f;
    // The z (m, car frame) of the car's reference point.
    float referenceZ = 0.0f;
    // The engine's smoke and fire, written by every tick's effects; with the part emitters' flag and the
    // lights, one line.
    alignas(64) VehicleSmokeState smoke;
    uint8_t partEmitterFlag = 0;
    // Lights: the rain light's force switch, the brake light and the headlight, as the vehicle model sets
    // them.
    uint8_t rearLight = 0;
    uint8_t brakeLight = 0;
    uint8_t headlight = 0;
    // When the backfire flame started (s).
    float backfireStart = -3.4e38f;

    // 0 outside, 1 cockpit, 2 onboard, 3 nose. Show flags: wheels and driver.
    int32_t viewMode = 0;
    uint8_t wheelsShown = 1;
    uint8_t driverPresent = 1;

    // The packed visual state (message 2/2) and the session time (s) it was last sent.
    uint8_t partsState[kPartsStateSize] = {};
    float partsStateTime = 0.0f;
    PartEmitter partEmitters[kPartEmitterCount];
    // The 14 answers of IsPartDetached that SavePartStates stored.
    uint8_t savedPartStates[kPartCount] = {};

private:
    // Binding steps of Load.
    void BindWheels();
    void BindParts();
    void GrowBox();
    // A point of the graphics frame in the world.
    void GraphicsToWorld(const float (&point)[3], float (&world)[3]) const;
};
