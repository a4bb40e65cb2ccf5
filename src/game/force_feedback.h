#pragma once

#include <cstdint>
#include <memory>

#include "platform/input/haptic.h"

class HWInput;

// What ForceFeedback::Update reads of the cars each frame: the car the cameras follow (the "viewed" car)
// and the high-detail model of the locally driven one. DynMan fills it from its cars.
struct ForceFeedbackCar {
    // Wheel order of every array: front left, front right, rear left, rear right.
    static constexpr int kWheels = 4;
    // The surface kinds (the SOUND kind of the terrain material under a wheel) the effects know.
    static constexpr int32_t kNoSurface = -1;
    static constexpr int32_t kSurfaceDry = 6;
    static constexpr int32_t kSurfaceWet = 7;
    static constexpr int32_t kSurfaceGrass = 8;
    static constexpr int32_t kSurfaceDirt = 9;
    static constexpr int32_t kSurfaceGravel = 10;
    static constexpr int32_t kSurfaceRumble = 11;

    // The viewed car is the player's car.
    bool viewedIsPlayer = false;
    // The viewed car's control kind (the car's, kLocalControl when locally driven) and automatic-pit state
    // (set while it is driven through the pit lane automatically).
    static constexpr int32_t kLocalControl = 0;
    int32_t controlType = -1;
    uint8_t autoPitState = 0;
    // As the driver (player model or AI) last wrote them: steering -1 left .. 1 right, brake 0..1.
    float steeringInput = 0.0f;
    float brakeInput = 0.0f;
    // rad/s.
    float engineSpeed = 0.0f;
    float wheelRotationRate[kWheels] = {};
    // kNoSurface for a wheel without a surface material under it.
    int32_t wheelSurface[kWheels] = {kNoSurface, kNoSurface, kNoSurface, kNoSurface};
    // The front wheel's graphics instance exists and is attached.
    uint8_t frontWheelPresent[2] = {};
    // The player car's high-detail model: the steering-rack force (the sum of the two front tyres' steering
    // torques; "FFB steer force input max" is its full scale), the front tyres' grip and the chassis
    // orientation (row-major, rows are the chassis axes in world coordinates).
    double steeringRackForce = 0.0;
    double frontTireGrip[2] = {};
    double chassisOrientation[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
};

// The force-feedback effects of the game controllers: a steering force that follows the player's car (or
// pulls the wheel towards the AI's steering when the computer drives), steering friction and damping, the
// controllers' springs, engine and brake vibrations, jolts from impacts and a rumble-strip rumble. Created
// by HWInput::Restart from the player file's force-feedback entries (read in place at each use), updated
// once per frame by DynMan::Update after the physics ticks, released by HWInput::Post. Lives inside
// HWInput; main thread only.
class ForceFeedback {
public:
    static constexpr int kSlotCount = 10;
    static constexpr int kMaxActuators = 8;
    static constexpr int kControllers = 2;
    enum Slot : int32_t {
        kSlotSteering = 0,
        kSlotFriction = 1,
        kSlotDamper = 2,
        kSlotSprings1 = 3,
        kSlotSprings2 = 4,
        kSlotEngine = 5,
        kSlotBrake = 6,
        kSlotJolt = 7,
        kSlotRumble = 8,
    };
    // The controller axes that carry effects: the steering's, the throttle's, the brake's.
    enum Role : int32_t { kRoleSteering = 0, kRoleThrottle = 1, kRoleBrake = 2 };
    enum PeriodConstant : int32_t {
        kPeriodSteering = 0,
        kPeriodThrottle = 1,
        kPeriodBrake = 2,
        kPeriodRumble = 3
    };
    // 2 pi x 10^6: a rotation rate in rad/s divided into it gives one period in microseconds.
    static constexpr float kTwoPiMillion = 6283185.5f;

    struct EffectSlot {
        uint8_t active = 0;
        platform::input::HapticEffectKind kind = platform::input::HapticEffectKind::Sine;
        // The description; its type-specific part holds the parameters last sent.
        platform::input::DIEFFECT description;
        std::unique_ptr<platform::input::HapticEffect> effect;
        // The controller (0 or 1) the effect plays on; -1 none.
        int32_t controller = -1;
    };

    explicit ForceFeedback(HWInput* owner);
    ~ForceFeedback();
    ForceFeedback(const ForceFeedback&) = delete;
    ForceFeedback& operator=(const ForceFeedback&) = delete;

    // Finds the steering, throttle and brake axes from the control bindings and creates the effects the
    // "FFB Effects Level" asks for. Effects of an earlier call are released first.
    void CreateEffects();
    // Once per frame while created is 1, with the viewed car's readings (DynMan::ReadForceFeedbackCar).
    void Update(const ForceFeedbackCar& car);
    // An external force (N, world frame) on the player's chassis and its torque about the chassis position.
    void AddForces(const double force[3], const double torque[3]);
    // created := 0; every effect is unloaded and released.
    void ReleaseEffects();
    // ReleaseEffects, then the controllers' force-feedback devices. Before the controllers' input devices
    // are released.
    void ReleaseDevices();
    // Lists the object type of an axis with a motor; reference is the ActuatorList being filled.
    static int EnumActuatorCallback(const platform::input::HapticObjectInfo* object, void* reference);

    // The backend CreateEffects opens the controllers with; null: SDL's. Releases the devices of the old one.
    // The backend must outlive its use here.
    void SetBackend(platform::input::HapticBackend* backend);
    // The force-feedback device of controller 0 or 1 while the effects exist; null when none.
    platform::input::HapticDevice* Device(int controller) const;

    struct ActuatorList {
        int32_t* count;
        uint32_t* types;
    };

    // Fields, in the order the system keeps them.
    HWInput* owner;
    EffectSlot slots[kSlotCount];
    // 1 once an effect was started (or the jolt downloaded); DynMan updates only then.
    int32_t created = 0;
    // The effects are paused with the game.
    uint8_t paused = 0;
    // Microseconds x rad/s, from the four freq-mult entries; 0 where the multiplier is 0.
    float periodConstants[4] = {};
    int32_t rumbleFlag = 0;
    int32_t lastRumbleFlag = 0;
    int32_t offRoadFlag = 0;
    int32_t lastOffRoadFlag = 0;
    // Sum of the four wheels' surface kinds.
    int32_t surfaceSum = 0;
    int32_t lastSurfaceSum = 0;
    // Per role: the controller (0 or 1; -1 none), the direction (+1, -1; 0 while no axis is assigned) and
    // the axis's data offset (0 X, 4 Y, 8 Z, 12 RX, 16 RY, 20 RZ).
    int32_t axisControllers[3] = {-1, -1, -1};
    int32_t axisDirections[3] = {};
    int32_t axisOffsets[3] = {};
    // Axes with a motor found on controller 1 and 2, as the axis enumeration reports their object types.
    int32_t actuatorCounts[kControllers] = {};
    uint32_t actuatorLists[kControllers][kMaxActuators] = {};
    // N, world frame, since the last update.
    double forceSum[3] = {};
    // N m; summed, never cleared, not used by the effects.
    double torqueSum[3] = {};
    // The smoothed steering force, -1..1 after clamping; kept for the life of the process.
    float smoothedSteeringForce = 0.0f;

private:
    // What one frame's rules share.
    struct Frame {
        float frontSpeed;
        float rearSpeed;
        float pull;
        float gripWeight;
        bool driven;
        bool mimic;
    };

    platform::input::HapticBackend* Backend();
    bool HasForceFeedback(int controller) const;
    bool IsActuator(int controller, int32_t offset) const;
    bool IsAssigned(int role) const { return axisControllers[role] >= 0 && axisDirections[role] != 0; }
    void FindAxes();
    // The slot's description and kind by the table; the controller it plays on, or -1 when the slot stays
    // empty.
    int32_t DescribeSlot(int slot, int32_t level);
    void SendCommandToRoles(uint32_t command);
    void SendPeriodic(EffectSlot& slot, int32_t magnitude, int32_t offset, int32_t period, uint32_t flags);
    void UpdateSteering(const ForceFeedbackCar& car, const Frame& frame);
    void UpdateEngine(const ForceFeedbackCar& car, const Frame& frame);
    void UpdateBrake(const ForceFeedbackCar& car, const Frame& frame);
    void UpdateJolt(const ForceFeedbackCar& car, const Frame& frame);
    void UpdateRumble(const Frame& frame);
    // The send rule of the vibration slots: on a zero threshold or while paused, on a period change above
    // the threshold, or when the magnitude falls to 0.
    bool VibrationDue(const EffectSlot& slot, float threshold, int32_t magnitude, int32_t period) const;

    platform::input::SdlHapticBackend sdlBackend_;
    platform::input::HapticBackend* backend_ = nullptr;
    std::unique_ptr<platform::input::HapticDevice> devices_[kControllers];
};
