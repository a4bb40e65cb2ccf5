#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"
#include "core/text_buffer.h"
#include "presentation/deformable_mesh.h"
#include "vehicle/wheel_fx_state.h"

struct Instance;
struct Material;
struct MeshSurface;
struct MeshVertex;
struct VehicleSlot;

// One separable piece of a car: its engine instance and where it sits on the car when attached.
struct VehiclePart {
    // The scene's instance; null when the car's scene has none.
    Instance* instance = nullptr;
    // Rest pose relative to the parent (the body): position (m) and angles (rad about x, y, z), and the
    // angles as a matrix.
    float restPosition[3] = {};
    float restAngles[3] = {};
    Matrix3 restOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    uint8_t attached = 0;
    // The instance was neither hidden nor disabled when the scene was loaded.
    uint8_t enabledAtLoad = 0;
    // The part hangs under the body and its coordinates are relative to it.
    uint8_t relative = 0;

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

// One vertex of the suspension mesh that follows a wheel.
struct SuspensionVertex {
    MeshVertex* vertex = nullptr; // the engine's, inside the SUSPENSION surface
    float rest[3] = {};           // position at rest (m, body frame)
    float inWheelFrame[3] = {};   // relative to the wheel centre, in the wheel's frame at rest
    float weight = 0.0f;          // 0 at the chassis .. 1 at the wheel
};

// One car's graphics: the instances of its own small scene inside the track scene (body, wheels, wings,
// debris, cockpit, driver, lights), the view mode, the level of detail, the poses the vehicle model gives
// its pieces and the packed visual state other machines receive. It lives inside the car's Vehicle; the
// instances are the scene's and are never freed here except the body, which Unload deletes with its tree.
// Main thread only.
//
// Frames: the graphics frame is the frame of the car's meshes (+x left, +y up, +z rear, origin on the
// ground under the car). The car frame has the same axes with the origin at the car's position;
// `graphicsOffset` is where the graphics origin lies in the car frame. Wheel poses are given in the car
// frame.
class VehicleGraphics {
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
    static constexpr int kMaxExtraTyres = 8;
    // View modes: from outside; cockpit; onboard with the front wheels and suspension (the TV cockpit); nose
    // camera, body only.
    static constexpr int kViewOutside = 0;
    static constexpr int kViewCockpit = 1;
    static constexpr int kViewOnboard = 2;
    static constexpr int kViewHidden = 3;
    // The backfire flame's frames last 32 / speed s.
    static constexpr float kBackfireFrames = 32.0f;

    VehicleGraphics() = default;
    VehicleGraphics(const VehicleGraphics&) = delete;
    VehicleGraphics& operator=(const VehicleGraphics&) = delete;
    VehicleGraphics(VehicleGraphics&&) = default;
    VehicleGraphics& operator=(VehicleGraphics&&) = default;

    // The slot whose car this is; set once when the slot is built.
    void SetOwner(VehicleSlot* slot) { owner = slot; }

    // Loading (vehgfx.cpp).
    // Reads the car's written scene file into the current scene and binds its instances; with setupScene the
    // scene is prepared and the car's skins laid on. False when the file cannot be read or the scene not
    // prepared (traced); a missing body is traced and leaves the graphics without instances.
    bool Load(const char* path, bool setupScene);
    // When the car is (re)attached for a session. clearHistory returns the deformation to rest at once;
    // without it a car driven here asks every machine to (message 2/8).
    void Reset(bool clearHistory);
    // When the car leaves: every part back on, the body deleted from the scene with its tree, every field
    // back to its constructed state (the owner stays).
    void Unload();

    // Parts (vehgfx.cpp). Part numbers as above; numbers outside 0..13 are ignored.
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
    // Multiplies the level-of-detail distances of the body's tree by scale / the current scale.
    void SetLodScale(float scale);
    void SetScale(float scale) { SetLodScale(scale); }
    // The driver's sideways lean (-0.3..0.3): the helmet moves along its x axis by -0.2 x lean (m).
    void LowerPart(float lean);
    // Gives the part's instance the pose held in its record.
    void SetPartPose(int part);
    // 0 outside, 1 cockpit, 2 onboard, 3 nose; always 3 while the car is not in the world.
    void SetViewMode(int mode);
    // World points of the car's attach points: the camera target and the mirror (with the car's velocity,
    // m/s), and the eye with the head offset (and the eye's orientation). False without an owner.
    bool GetCameraTarget(float (&position)[3], float (&velocity)[3]) const;
    bool GetEyePose(float (&position)[3], Matrix3& orientation) const;
    bool GetMirrorPoint(float (&position)[3], float (&velocity)[3]) const;
    // The team skins of the car's catalogue entry, with the player's livery for the locally driven car (or
    // the graphics' own livery name when set); the body texture chosen is remembered.
    void ApplyOwnSkins();

    // Animation and visual state (vehgfx_animation.cpp).
    // The car's pose for drawing: world position (m) of the car, its Euler angles and the orientation.
    void PlaceAttachPoint(const float (&position)[3], const EulerAngles& angles, const Matrix3& orientation);
    // Wheel 0..3, car frame: the centre's height (m), spin angle and steering angle (rad).
    void SetWheelPose(int wheel, float height, float rotation, float steer);
    // Wheel 0..3: its centre (m, car frame), toe and camber (rad); spin and steering to 0.
    void InitWheel(int wheel, const float (&centre)[3], float toe, float camber);
    // Wheel 0..3: its centre (m, car frame) and the orientations of wheel and spindle relative to the car.
    void SetWheelFromMatrices(int wheel, const float (&centre)[3], const Matrix3& wheelOrientation,
                              const Matrix3& spindleOrientation);
    // Wheel 0..3: the spin rate (rad/s) chooses the blurred tyre: |rate| >= 64 level 2, >= 16 level 1.
    void SetWheelBlur(int wheel, float spinRate);
    // The tyre compound's code: 4, 5 and 6 give tread kinds 1, 2 and 3, anything else 0.
    void SetTreadKind(int compoundCode);
    // The per-frame placement of every piece; AnimateWheels is the vehicle model's name for it.
    void UpdateFrame();
    void AnimateWheels() { UpdateFrame(); }
    // Fills partsState from the wheel effects, brake glows, smoke state and part emitters; returns it.
    const uint8_t* PackState();
    // The payload length message 2/2 takes for the packed state: 6 without engine effects and emitters.
    int PackedStateLength() const;
    // Sparks from every part emitter that is on, at orientation x its offset + position (m, world), from
    // the track's spark reaction; nothing when the track has none.
    void EmitPartEffects(const Matrix3& orientation, const float (&position)[3], int32_t patch) const;
    // The backfire flame starts now.
    void StartBackfire();
    void BuildSuspension();
    void AnimateSuspension(int wheel);

    // Deformation (vehgfx_deform.cpp): dents kept as a history of events per mesh, so any moment's shape is
    // rebuilt from rest. Builds the meshes from the damage file the car's physics file names (the body,
    // then each wing and debris piece that exists, is attached and was enabled at load).
    void BuildDeformables();
    void BuildDeformables(const DeformRestrictions& restrictions);
    // An impact (message 2/7) at time (s): point (m, car frame) and impulse (m), given to every mesh.
    void ApplyImpact(float time, const float (&position)[3], const float (&direction)[3]);
    // A pit repair (message 6/0) and a reset (message 2/8) at time (s), for every mesh with a history.
    void PostDeformEvent1(float time);
    void PostDeformEvent2(float time);
    // Every mesh brought to time (s): replay playback and seeking.
    void RebuildDeformation(float time);
    // Every mesh at rest, time 0, no history.
    void ClearDeformation();
    void FreeDeformables();

    VehicleSlot* owner = nullptr;

    // The body (the instance "SLOT%03d" of the slot) and its box in the graphics frame, grown by the wheels
    // and wings (m).
    VehiclePart body;
    float boxMin[3] = {};
    float boxMax[3] = {};
    // Where the graphics origin lies in the car frame, relative to the car's position (m); the vehicle
    // model's set-up sets it.
    float graphicsOffset[3] = {};
    // The lowest point of the graphics (the box's minimum y, m): the ground under a car at rest.
    float heightReference = 0.0f;
    // The wheel centres in the graphics frame (m), from the tyre meshes.
    float wheelCentre[kWheelCount][3] = {};
    // The livery file the body skin used.
    TextBuffer livery;
    VehicleSmokeState smoke;

    // Parts 0..13 as numbered above.
    VehiclePart parts[kPartCount];
    struct Wheel {
        WheelFXState fx;
        // The spindle (a copy of the tyre's part when the scene has no spindle).
        VehiclePart spindle;
        bool ownSpindle = false;
        MeshSurface* discGlow[2] = {};
        float glow = 0.0f; // brake disc 0..1
        int32_t blurLevel = 0;
        int32_t treadIndex = -1;
        // 0.3675 x the tyre's extent along x (m).
        float radiusFigure = 0.0f;
        std::vector<SuspensionVertex> suspension;
        // The pose: centre in the car frame (m), fixed toe and camber, orientations relative to the car.
        float centre[3] = {};
        float toe = 0.0f;
        float camber = 0.0f;
        bool fromMatrices = false;
        Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        Matrix3 spindleOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        // The steering turn, rebuilt only when the steering angle changes.
        float steerMatrixAngle = 0.0f;
        Matrix3 steerMatrix = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    };
    Wheel wheels[kWheelCount];
    // The spray thrown from under the car: only its spray value is used.
    WheelFXState bodySpray;

    // Further instances of the car, found by name under the body; null when absent.
    Instance* cockpit = nullptr;
    Instance* suspension = nullptr;
    Instance* helmet = nullptr;
    Instance* arms = nullptr;
    Instance* driverBody = nullptr;
    Instance* steeringWheel = nullptr;
    Instance* rainLightInstance = nullptr;
    Instance* brakeLightInstance = nullptr;
    Instance* headlightInstance = nullptr;
    Instance* backfireInstance = nullptr;
    float helmetRest[3] = {};
    MeshSurface* armSurfaces[2] = {};
    int32_t armSurfaceCount = 0;
    // The scene's tread materials TREAD, TREADMED and TREADLOW; null when absent.
    Material* treadMaterials[3] = {};
    int32_t treadKind = 0;

    // Attach points from the catalogue entry, graphics frame (m).
    float cameraTarget[3] = {};
    float eyepoint[3] = {};
    float headOffset[3] = {};
    float headRotation[3] = {}; // rad about x, y, z
    float mirrorPos[3] = {};
    float mirrorNorm[3] = {};
    float steeringWheelAxis[3] = {0.0f, 0.0f, 1.0f};

    // The car's pose for drawing, as last placed.
    float placedPosition[3] = {};
    EulerAngles placedAngles = {0.0f, 0.0f, 0.0f};
    Matrix3 placedOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    // The car's reference point: its offset in the car frame and its world position (m).
    float referenceOffset[3] = {};
    float referencePoint[3] = {};
    // The z (m, car frame) of the car's reference point.
    float referenceZ = 0.0f;
    // Wheel heights as given relative to heightReference (m, car frame), spin and steering angles (rad),
    // and the spin rate (rad/s) last given for the blur.
    float wheelHeight[kWheelCount] = {};
    float wheelSpinAngle[kWheelCount] = {};
    float wheelSteer[kWheelCount] = {};
    float wheelBlurRate[kWheelCount] = {};
    // Steering input shown (-1..1) and the front wheels' steering angle at full lock (rad).
    float steering = 0.0f;
    float maxSteerAngle = 0.0f;
    // The driver's lean (-0.3..0.3).
    float lean = 0.0f;

    // Lights: the rain light's force switch, the brake light and the headlight, as the vehicle model sets
    // them; the states last shown; the rain light's wetness threshold and blink period (s).
    uint8_t rearLight = 0;
    uint8_t brakeLight = 0;
    uint8_t headlight = 0;
    uint8_t rainLightShown = 0;
    uint8_t brakeLightShown = 0;
    uint8_t headlightShown = 0;
    // The wetness above which the rain light blinks, drawn at each reset (0.01..0.15); the vehicle model's
    // headlight rule reads it as the headlight's sensitivity.
    float rainLightThreshold = 0.0f;
    float rainLightPeriod = 0.67f;
    // The backfire: start time (s), frame shown (-1 none) and duration (s).
    float backfireStart = -3.4e38f;
    int32_t backfireFrame = -1;
    float backfireDuration = kBackfireFrames;

    // 0 outside, 1 cockpit, 2 onboard, 3 nose. Show flags: wheels and driver.
    int32_t viewMode = 0;
    uint8_t wheelsShown = 1;
    uint8_t driverPresent = 1;
    float lodScale = 1.0f;

    // The packed visual state (message 2/2) and the session time (s) it was last sent.
    uint8_t partsState[kPartsStateSize] = {};
    float partsStateTime = 0.0f;
    uint8_t partEmitterFlag = 0;
    PartEmitter partEmitters[kPartEmitterCount];
    // The 14 answers of IsPartDetached that SavePartStates stored.
    uint8_t savedPartStates[kPartCount] = {};

    // The deformable meshes: the body first, then wings and debris pieces.
    static constexpr int kMaxDeformables = 11;
    int32_t deformableCount = 0;
    DeformableMesh deformables[kMaxDeformables];

    // Extra tyre instances (children of the body named with AUX and TIRE): the wheel each follows and its
    // offset from that wheel (m, graphics frame).
    struct ExtraTyre {
        Instance* instance = nullptr;
        int32_t wheel = 0;
        float offset[3] = {};
    };
    ExtraTyre extraTyres[kMaxExtraTyres];
    int32_t extraTyreCount = 0;

private:
    // Binding steps of Load.
    void BindWheels();
    void BindPartsAndFixtures();
    void GrowBox();
    // The show and enable states of the view modes.
    void ApplyViewMode(int mode);
    // The world pose of the graphics origin.
    void BodyWorldPose(float (&position)[3]) const;
    // A point of the graphics frame in the world.
    void GraphicsToWorld(const float (&point)[3], float (&world)[3]) const;
    void PlaceWheel(int wheel);
    void UpdateLights(float now);
};
