#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"
#include "core/text_buffer.h"

class TextFile;
struct FileLine;

// The camera definitions of the race: LocalCam rides with the car in focus, StaticCam stands at the
// trackside, TrackingCam stands there and turns after the car, optionally travelling along a MovementPath.
// All share one text block format ("LocalCam=NAME", "{", key lines, "}") that the camera files hold.
//
// Positions are in the engine's view convention: the negated world coordinates of the point (m). Angles are
// radians (pitch, yaw, roll) as the engine's views take them. Fields of view are degrees. Main thread only.
class CameraDef {
public:
    enum Type : int32_t {
        kTypeVehicle = 0,
        kTypeStatic = 1,
        kTypeTracking = 2,
    };

    CameraDef() = default;
    virtual ~CameraDef() = default;
    CameraDef(const CameraDef&) = delete;
    CameraDef& operator=(const CameraDef&) = delete;

    // Reads the block body that follows the header line (from its "{" to its "}") and names the camera.
    // 0, or 1 when the block is cut short (an unreadable line or the end of the file): the camera is then
    // left exactly as it was.
    virtual int Read(TextFile& file, const char* blockName) = 0;
    // Writes the whole block, every line preceded by indent blanks. 0, or 1 when a line failed.
    virtual int Write(TextFile& file, int indent) const = 0;
    // The orbit nudges of the vehicle cameras (fast picks the quick rate; dt in s, negative to turn the other
    // way); trackside cameras ignore them.
    virtual void NudgePitch(bool /*fast*/, float /*dt*/) {}
    virtual void NudgeYaw(bool /*fast*/, float /*dt*/) {}
    virtual void NudgeRoll(bool /*fast*/, float /*dt*/) {}
    // This frame's pose from the followed point (world, m), its orientation and velocity (m/s); dt is the
    // real frame time and cameraDt the camera's own (replay or scaled game time), s. 0.
    virtual int Update(const float (&point)[3], const EulerAngles& attachAngles,
                       const float (&pointVelocity)[3], float dt, float cameraDt) = 0;
    // Snaps the camera to its target on the next update, or resets it.
    virtual void Snap() {}

    // The squared activation radius of the trackside cameras; nothing for others.
    virtual void UpdateDerived() {}

    // The world position of the eye (the negated position).
    void GetEye(float (&eye)[3]) const;
    // The camera's name is text, letter case ignored; an empty text names no camera.
    bool HasName(const char* text) const;

    TextBuffer name;
    float position[3] = {};
    float orientation[3] = {};
    // World units per second; the sound listener's velocity.
    float velocity[3] = {};
    float fileFov[2] = {60.0f, 45.0f};
    float fov[2] = {60.0f, 45.0f};
    float nearClip = 0.5f;
    float farClip = 500.0f;
    float lodMultiplier = 1.0f;
    // Viewport size and centre as fractions of the screen (kept, not applied to the main view).
    float size[2] = {1.0f, 1.0f};
    float centre[2] = {0.5f, 0.5f};
    // Added to the engine's mip-map bias while the camera is shown.
    float mipmapLodBias = 0.0f;
    bool clear = false;
    int32_t colour[3] = {};
    int32_t type = kTypeVehicle;
    // CameraFlags1 bits; flags2 is only kept.
    int32_t flags1 = 0;
    int32_t flags2 = 0;

protected:
    // Copies the fields above.
    void CopyBase(const CameraDef& other);
};

// FLAGS1 bits of the trackside cameras.
enum CameraFlags1 : int32_t {
    kCameraZoomWithDistance = 1, // tracking cameras
    kCameraMoveWithCar = 2,      // tracking cameras move along their path at the car's speed
    kCameraShake = 4,            // static cameras shake when a fast car passes close
};

// The orbit camera attached to the car in focus: it turns toward the car's orientation plus its own offset
// at its own rate and sits RADIUS metres out along its current direction, shifted by its position offset.
class LocalCam : public CameraDef {
public:
    // The quick and slow nudge rates: rad/s for the angles, m/s for the radius.
    static constexpr float kFastRate = 2.0f;
    static constexpr float kSlowPitchRate = 0.5f;
    static constexpr float kSlowTurnRate = 0.2f;
    static constexpr float kFastRadiusRate = 6.0f;
    static constexpr float kSlowRadiusRate = 0.4f;

    LocalCam() = default;

    int Read(TextFile& file, const char* blockName) override;
    int Write(TextFile& file, int indent) const override;
    void NudgePitch(bool fast, float dt) override;
    void NudgeYaw(bool fast, float dt) override;
    void NudgeRoll(bool fast, float dt) override;
    void NudgeRadius(bool fast, float dt);
    int Update(const float (&point)[3], const EulerAngles& attachAngles, const float (&pointVelocity)[3],
               float dt, float cameraDt) override;
    void Snap() override { snap = true; }

    // The radius kept within radiusLimits.
    void SetRadius(float value);
    void CopyFrom(const LocalCam& other);

    bool snap = false;
    float radiusLimits[2] = {};    // m
    float orientationRate[3] = {}; // per second
    float positionOffset[3] = {};  // m
    float orientationOffset[3] = {};
    float radius = 0.0f; // m
    float current[3] = {};
};

// A fixed trackside camera, current while the car is inside its activation sphere.
class StaticCam : public CameraDef {
public:
    StaticCam() {
        type = kTypeStatic;
        UpdateDerived();
    }

    int Read(TextFile& file, const char* blockName) override;
    int Write(TextFile& file, int indent) const override;
    // A static camera keeps its pose; only a shake moves it.
    int Update(const float (&)[3], const EulerAngles&, const float (&)[3], float, float) override {
        return 0;
    }
    void UpdateDerived() override { activationRadiusSquared = activationRadius * activationRadius; }

    // Shakes the camera about its rest orientation (intensity 0..1, dt in s); draw gives random integers,
    // whose parity picks each angle's direction.
    void Shake(float intensity, float dt, int (*draw)());
    // On: the current orientation becomes the rest orientation (once). Off: back to rest.
    void HoldShake(bool on);
    void CopyFrom(const StaticCam& other);

    float activationLocation[3] = {}; // view convention
    float activationRadius = 25.0f;   // m
    float activationRadiusSquared = 0.0f;
    float fileOrientation[3] = {};
    bool shaking = false;

protected:
    // The block reader shared with TrackingCam.
    int ReadBlock(TextFile& file, const char* blockName, bool tracking);
    int WriteBlock(TextFile& file, int indent, bool tracking) const;
};

// A movement path's control point: its position (view convention) and its distance along the path (m).
struct ControlPoint {
    float position[3] = {};
    float length = 0.0f;
};

// A Catmull-Rom path through control points. The curve runs from point 1 (distance 0) to point count - 2
// (the total length); the first and last points only shape its ends. A path has no points or at least
// kMinPoints.
class MovementPath {
public:
    static constexpr int kMinPoints = 4;
    static constexpr int kMaxReadPoints = 20;

    // Takes the points (view convention) and computes the lengths; fewer than kMinPoints leave the path
    // unchanged and give false.
    bool SetPoints(const float (*points)[3], int count);
    void Clear();
    // Point i's length: the chord lengths summed up to it; the total is the length of point count - 3.
    void ComputeLengths();
    // The point at distance d along the path (clamped to its ends), which also becomes the current
    // distance. False with out untouched when the path has no points.
    bool Evaluate(float d, float (&out)[3]);
    // Evaluate, and the path counts as started.
    bool EvaluateAndStart(float d, float (&out)[3]);
    int Count() const { return static_cast<int>(points.size()); }
    // Reads the sub-block after its "MOVEMENTPATH" line up to its "}": at most kMaxReadPoints CONTROLPOINT
    // lines count. 0 with the points taken; 1 when fewer than kMinPoints were read (the path unchanged);
    // -1 when the block is cut short.
    int Read(TextFile& file);
    // Nothing for a path of fewer than kMinPoints.
    void Write(TextFile& file, int indent) const;

    std::vector<ControlPoint> points;
    float totalLength = 0.0f;
    float currentDistance = 0.0f;
    float lastPoint[3] = {};
    bool started = false;
};

// A trackside camera that turns toward the car (at TRACKINGRATE, or at once), may zoom with distance and may
// travel along its path.
class TrackingCam : public StaticCam {
public:
    TrackingCam() { type = kTypeTracking; }

    int Read(TextFile& file, const char* blockName) override;
    int Write(TextFile& file, int indent) const override;
    int Update(const float (&point)[3], const EulerAngles& attachAngles, const float (&pointVelocity)[3],
               float dt, float cameraDt) override;
    void Snap() override { Reset(); }

    // Velocity 0, path back to its start, direction +1, the file orientation, snap set.
    void Reset();
    // Angles from from toward to by the fraction TRACKINGRATE x dt of the remaining turn.
    EulerAngles TurnToward(const EulerAngles& to, const EulerAngles& from, float dt) const;
    // Moves the camera along its path (point and pointVelocity of the car, world; dt in s).
    void MoveAlongPath(const float (&point)[3], const float (&pointVelocity)[3], float dt);
    void CopyFrom(const TrackingCam& other);

    bool snap = false;
    float trackingRate = 0.0f;  // fraction of the remaining turn per second
    float movementRate = 0.0f;  // m/s, or a factor of the car's speed with kCameraMoveWithCar
    float pathDirection = 1.0f; // +1 or -1
    MovementPath path;
};

// Degrees to radians as the game converts camera angles (not pi / 180).
constexpr float kCameraDegreesToRadians = 0.01745433f;
// x brought into [-pi, pi] by one step of 2 pi.
float WrapAngle(float x);
