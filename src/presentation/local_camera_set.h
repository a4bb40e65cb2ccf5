#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "presentation/camera_def.h"
#include "presentation/camera_set.h"

struct Texture;

// The cameras that ride with the car in focus: the player's four (NOSECAM, COCKPIT, TVCOCKPIT, SWINGMAN)
// and up to 32 extras from the camera file, and four built in (2SEATER, 3SEATER, LEFT_OF_PITS,
// RIGHT_OF_PITS). While active it places the main view at its current camera each frame: the car's attach
// pose, the player's look-around (keys or head tracker), the camera's orbit smoothing. It owns the rear-view
// mirror. Main thread only.
class LocalCameraSet : public CameraSet {
public:
    enum Kind : int32_t {
        kNone = -1,
        kNosecam = 0,
        kCockpit = 1,
        kTVCockpit = 2,
        kSwingman = 3,
        kExtra = 4,
        kTwoSeater = 5,
        kThreeSeater = 6,
        kLeftOfPits = 7,
        kRightOfPits = 8,
        kKindCount = 9,
    };
    static constexpr int kMaxExtras = 32;
    // The car view modes of VehicleGeometry::SetViewMode.
    static constexpr int kViewOutside = 0;
    static constexpr int kViewCockpit = 1;
    static constexpr int kViewTVCockpit = 2;
    static constexpr int kViewNose = 3;
    // The mirror texture's colour while the mirror shows nothing (red 104, green 107, blue 117, alpha 0).
    static constexpr uint32_t kMirrorOffColour = 0x00686B75;
    // Scan codes the set reads: the mirror toggle ("1") and the numeric keypad's SWINGMAN keys.
    static constexpr int kKeyMirror = 2;
    static constexpr int kKeyRadiusOut = 71;
    static constexpr int kKeyPitchDown = 72;
    static constexpr int kKeyRadiusIn = 73;
    static constexpr int kKeyYawLeft = 75;
    static constexpr int kKeyReset = 76;
    static constexpr int kKeyYawRight = 77;
    static constexpr int kKeyPitchUp = 80;

    explicit LocalCameraSet(CamMan* owner);
    ~LocalCameraSet() override;

    // 1 when the scene has no "MAINVIEW"; otherwise the main view is activated, the SWINGMAN keys report
    // every frame while held, and the file is read (ReadFile's result).
    int Load(const char* path) override;
    // NOSECAM, COCKPIT, TVCOCKPIT, SWINGMAN and the extras, in that order.
    int Save(const char* path, bool create) override;
    int Update() override;
    void Activate() override;
    void HandleInput() override;
    CameraDef* CurrentCamera() override;
    CameraDef* FindCamera(const char* name) override;
    bool Contains(const CameraDef* camera) const override;

    // Reads the camera file: 1 when it cannot be opened (nothing changes), else 0 with the four named
    // cameras (missing ones at their defaults) and the extras replaced and the built-in ones rebuilt.
    int ReadFile(const char* path);
    // Every missing named camera at its defaults with a turn rate of 360; the built-in ones.
    void CreateDefaults();
    // The four built-in cameras, at their fixed values.
    void BuildFixedCameras();
    // Switches the current camera. kind 0..8; step: a user's step through the onboard cameras (+1, -1) or
    // a re-press (nonzero) of SWINGMAN or the extras; explicitChoice sets an onboard kind exactly. A kind
    // above 8 only re-applies the current field of view.
    void SetKind(int kind, int step, bool explicitChoice);
    // Makes the camera current, by its kind; false when the set does not hold it. activate: snap it.
    bool SelectCameraObject(CameraDef* camera, bool activate);
    // Finds the mirror texture "MIRROR.BMP" and the rear view "REARVIEW" of the scene and sets them up.
    void SetupMirror();
    void SetMirrorActive(bool on);

    // The camera of a kind (the current extra for kExtra); null when the set has none.
    LocalCam* Camera(int kind);
    int CurrentKind() const { return currentKind; }
    int ExtraCount() const { return static_cast<int>(extras.size()); }

    View* rearView = nullptr;                      // owned by the scene
    Texture* mirrorTexture = nullptr;              // owned by the scene's material library
    std::unique_ptr<LocalCam> cameras[kKindCount]; // by kind; kExtra unused
    std::vector<std::unique_ptr<LocalCam>> extras;
    int32_t currentExtra = 0;
    int32_t currentKind = kNone;
    // The onboard camera (0..2) a user's key press resumes.
    int32_t lastOnboardKind = kTVCockpit;
    bool lookBehind = false;
    // Pitch, yaw, roll (rad), moved toward their targets each frame.
    float lookAngles[3] = {};
    // LEFT_OF_PITS and RIGHT_OF_PITS swing in on their second frame: 0 chosen, 1 first frame done, 2 swung.
    int32_t pitSwingState = 2;

private:
    void ApplyFieldOfView();
    void FillMirror();
    // View mode of an onboard kind 0..2.
    static int OnboardViewMode(int kind);
    // The look-around targets of this frame (rad).
    void LookTargets(float (&targets)[3]);
    // The SWINGMAN and mirror keys of this frame.
    void HandleKeys();
};
