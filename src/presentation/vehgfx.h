#pragma once

#include <cstdint>

#include "core/math_helpers.h"

// One car's graphics: its instances, view mode, detachable parts and deformation. It lives inside the
// car's Vehicle. The pose, wheel, part and light values here are what the car was last given; drawing
// follows them.
class VehicleGraphics {
public:
    // The packed parts record that message 2/2 carries.
    static constexpr int kPartsStateSize = 18;
    // Parts 0-3 the tyres (front left, front right, rear left, rear right), 4 the front and 5 the rear wing,
    // 6-13 the debris parts.
    static constexpr int kPartCount = 14;
    static constexpr int kWheelCount = 4;
    // View modes.
    static constexpr int kViewOutside = 0;
    static constexpr int kViewHidden = 3;

    // When the car is attached for a session: every part on again, the driver shown, the view mode
    // re-applied and the packed parts record cleared. The car's shape and pose stay.
    void Reset();
    // Stamps the graphics with the current time (replay time in playback, else session time).
    void StampTime();
    // Records an impact (position in m in the car frame, direction) in every deformable mesh and deforms it.
    void ApplyImpact(int32_t strength, const float (&position)[3], const float (&direction)[3]);
    // Adds a deformation-history event of kind 1 or 2 at a session time (s) to every deformable mesh.
    void PostDeformEvent1(float time);
    void PostDeformEvent2(float time);
    // 0 outside, 1 cockpit, 2 onboard variant, 3 nose.
    void SetViewMode(int mode) { viewMode = mode; }

    // The car's pose for drawing: world position (m), Euler angles and the matching orientation.
    void PlaceAttachPoint(const float (&position)[3], const EulerAngles& angles, const Matrix3& orientation);
    // Wheel 0..3: height in the car frame (m), spin angle (rad), steering angle (rad).
    void SetWheelPose(int wheel, float height, float rotation, float steer);
    // Wheel 0..3: the spin rate (rad/s) that picks the wheel's blurred mesh.
    void SetWheelBlur(int wheel, float spinRate);
    // A part index 0..13, as numbered above.
    void SetPartAttached(int part, bool attached);
    bool IsPartAttached(int part) const;

    // Camera attach points (vehgfx_attach.cpp). The points are in the car frame (m) and come from the car's
    // catalogue entry; the head offset (m, car frame) and turn follow the driver's head. The getters give
    // world positions at the placed pose: CameraTarget and MirrorPos with the car's angles, the eye point
    // plus the head offset with the car's turn followed by the head's.
    void SetAttachPoints(const float (&eye)[3], const float (&target)[3], const float (&mirror)[3]);
    void GetCameraTarget(float (&position)[3], EulerAngles& angles) const;
    void GetEyePose(float (&position)[3], EulerAngles& angles) const;
    void GetMirrorPoint(float (&position)[3], EulerAngles& angles) const;
    float eyepoint[3] = {};
    float cameraTarget[3] = {};
    float mirrorPos[3] = {};
    float headOffset[3] = {};
    EulerAngles headAngles = {0.0f, 0.0f, 0.0f};

    int32_t viewMode = 0;
    uint8_t partsState[kPartsStateSize] = {};
    // Session time (s) of the last StampTime.
    float stampTime = 0.0f;

    float placedPosition[3] = {};
    EulerAngles placedAngles = {0.0f, 0.0f, 0.0f};
    Matrix3 placedOrientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    // Wheel heights (m, car frame) are given relative to this height.
    float heightReference = 0.0f;
    // The z (m, car frame) of the car's reference point.
    float referenceZ = 0.0f;
    float wheelHeight[kWheelCount] = {};
    float wheelSpinAngle[kWheelCount] = {};
    float wheelSteer[kWheelCount] = {};
    float wheelBlurRate[kWheelCount] = {};
    // Steering input shown (-1..1) and the front wheels' steering angle at full lock (rad).
    float steering = 0.0f;
    float maxSteerAngle = 0.0f;
    uint8_t partAttached[kPartCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t driverPresent = 1;
    uint8_t rearLight = 0;
    uint8_t brakeLight = 0;
    uint8_t headlight = 0;
};
