#pragma once

#include <cstdint>
#include <memory>

class CameraDef;
class CameraSet;
class LocalCameraSet;
class StaticCameraSet;
class TrackingCameraSet;
struct View;

// The camera manager of the race: it owns the vehicle camera set and the two trackside sets, keeps the
// camera mode the player chose, turns the camera keys into mode and focus changes, runs the automatic
// camera cycle of the attract mode, holds the camera still for scripted sequences and, after the camera has
// moved, places the sound listener and sets the texture mip-map bias. One global object, main thread only;
// it runs after hardware input and physics in each frame.
//
// Camera modes: 0 NOSECAM, 1 COCKPIT, 2 TVCOCKPIT, 3 SWINGMAN, 4 the extra vehicle cameras, 5 the trackside
// TV cameras, 7 2SEATER, 8 3SEATER, 9 LEFT_OF_PITS, 10 RIGHT_OF_PITS (7 to 10 are temporary cinematic
// views; there is no mode 6).
class CamMan {
public:
    static constexpr int kModeNose = 0;
    static constexpr int kModeCockpit = 1;
    static constexpr int kModeTVCockpit = 2;
    static constexpr int kModeSwingman = 3;
    static constexpr int kModeExtra = 4;
    static constexpr int kModeTV = 5;
    static constexpr int kModeTwoSeater = 7;
    static constexpr int kModeThreeSeater = 8;
    static constexpr int kModeLeftOfPits = 9;
    static constexpr int kModeRightOfPits = 10;
    // Camera key scan codes: numeric keypad minus, plus and Enter, Home, Page Up, Page Down, Insert.
    static constexpr uint16_t kKeyPlaceBehind = 74;
    static constexpr uint16_t kKeyPlaceAhead = 78;
    static constexpr uint16_t kKeyFocusPlayer = 156;
    static constexpr uint16_t kKeyExtra = 199;
    static constexpr uint16_t kKeySwingman = 201;
    static constexpr uint16_t kKeyTV = 209;
    static constexpr uint16_t kKeyOnboard = 210;
    // The engine visibility bit that is on while the main view draws.
    static constexpr uint32_t kMainViewVisibility = 0x20;
    // Miles per hour to metres per second.
    static constexpr float kMphToMetresPerSecond = 0.44704f;

    // The pose the 3D sound listener gets each frame: the eye (world, m), the view angles (rad) and the
    // velocity (m/s). After a cut the listener jumps there without velocity.
    struct ListenerPose {
        float position[3] = {};
        float orientation[3] = {};
        float velocity[3] = {};
        bool jumped = false;
        // Counts the frames the pose was set in.
        uint32_t frames = 0;
    };

    CamMan();
    ~CamMan();
    CamMan(const CamMan&) = delete;
    CamMan& operator=(const CamMan&) = delete;

    // Phases. Init finds "MAINVIEW" in the track scene, loads the trackside and the vehicle cameras and
    // makes the vehicle set active; Restart starts a session (letterbox, focus, automatic cycle off); Post
    // destroys the sets. Each returns 0.
    int Init();
    int Restart();
    // One frame; the active set's result.
    int Update();
    int Post();

    // Queries.
    // 5 when the vehicle set is not active; else the vehicle set's kind when it is 0..4 (stored as the mode),
    // else the stored mode.
    int GetMode();
    View* ActiveView() const;
    // The camera override when set, else the active set's current camera, else null.
    CameraDef* CurrentCameraOf() const;
    // By name, letter case ignored: the vehicle set, then the static set, then the tracking set.
    CameraDef* FindCamera(const char* name) const;
    // The vehicle camera of the "Starting View" setting (1 COCKPIT, 2 NOSECAM, 3 SWINGMAN, else TVCOCKPIT).
    CameraDef* PlayerDefaultCamera() const;
    // The view mode the car in focus gets in this camera mode: the nose camera 3, the cockpit 1, the TV
    // cockpit 1 while "Shadows In TV Cockpit" is 0, everything else 0.
    int IsOnboardView() const;
    // The cockpit is what is shown: the vehicle set is active on its COCKPIT camera.
    bool IsCockpitShown() const;

    // Commands.
    // 0, or 1 for an unknown mode (nothing changes). userChoice: a key press (steps or resumes) rather than
    // a program request (sets exactly).
    int SetMode(int newMode, bool userChoice);
    // The vehicle set's kind from "Starting View" and its mode.
    void ApplyPlayerCameraChoice();
    // Makes the camera current in whichever set holds it and that set active; false when none holds it.
    bool SelectCamera(CameraDef* camera, bool activate);
    void SetActiveSet(CameraSet* set) { activeSet = set; }
    void SetFocusVehicle(int slot);
    // Focuses the car one race place behind (true) or ahead (false) of the viewed car.
    void FocusAdjacentPlace(bool behind);
    void FocusPlayer();
    // The next or previous occupied slot of the vehicle list, wrapping.
    void NextVehicle(bool forward);
    // The active set's camera snaps to its target.
    void RefreshActiveCamera();
    // Automatic cuts every minSeconds to maxSeconds (maxSeconds <= minSeconds: minSeconds + 5).
    void StartReplayCamera(int minSeconds, int maxSeconds);
    // The pit-box views 7..10 (with "Locked Pit Cam"), holding the camera and opening the letterbox.
    void StartCinematicView(int newMode);
    void EndCinematicView();
    // Back to SWINGMAN when it was given up for the pit lane.
    void RestoreCockpitMode();

    // Loading (the camera files).
    // The player's "cams.cfg", else SAVEDIR "default.cfg", else built-in cameras; then the player's choice.
    int LoadVehicleCameras();
    // The track's ".CAM" file beside its scene file.
    void LoadStaticCameras();
    // The camera file of a scene: its path with ".CAM" in place of an extension of the file name. False
    // (path empty or cut) when it does not fit size characters with the terminator.
    static bool TrackCameraPath(const char* scenePath, char* path, int size);
    void LoadTrackingCameras();

    // The steps of a frame.
    bool HandleCameraKeys();
    bool CanSelectMode(int newMode);
    // The slot of the car one place behind (direction >= 0) or ahead of the slot's place, wrapping over the
    // listed cars; 0 when no car holds that place.
    int VehicleAtPlace(int slot, int direction) const;
    bool AutoDirect();
    // s: the replay's step during playback (its size), else the scaled frame time of the game clock (0
    // while paused).
    float FrameTime() const;
    void UpdateFocusViewModes();
    void OnFocusChanged(int slot);
    void LeaveOnboardForOtherCar();
    void GuardOtherCarView();

    LocalCameraSet* VehicleSet() const { return vehicleSet.get(); }
    StaticCameraSet* StaticSet() const { return staticSet.get(); }
    TrackingCameraSet* TrackingSet() const { return trackingSet.get(); }
    CameraSet* ActiveSet() const { return activeSet; }

    View* mainView = nullptr; // the scene's, null without one
    CameraSet* activeSet = nullptr;
    int32_t mode = kModeTVCockpit;
    int32_t cinematicReturnMode = kModeTVCockpit;
    // A mode to return to (-1 none); 3 means a SWINGMAN view that became TVCOCKPIT in the pit lane.
    int32_t rememberedMode = -1;
    std::unique_ptr<LocalCameraSet> vehicleSet;
    std::unique_ptr<StaticCameraSet> staticSet;
    std::unique_ptr<TrackingCameraSet> trackingSet;
    // While set the camera keys, the automatic cycle and the TV director's choice are suspended.
    bool hold = false;
    // The next Update skips the key handling and the active set's own update (grid walk).
    bool skipSelectionOnce = false;
    // Returned by CurrentCameraOf instead of the active set's camera; cleared at each frame's selection.
    CameraDef* cameraOverride = nullptr;
    // Set by SelectCamera: the next key handling reports a cut.
    bool changedExternally = false;
    bool mirrorPrepared = false;
    bool autoCycle = false;
    int32_t cycleMinimum = 0; // s
    int32_t cycleMaximum = 0; // s
    // The slot last given the focus view modes, -1 none.
    int32_t lastFocusVehicle = -1;
    float cycleCountdown = 0.0f; // s
    ListenerPose listener;
    // The mip-map bias given to the engine in the last frame that set one.
    float mipBias = 0.0f;
};

extern CamMan gCamMan;
