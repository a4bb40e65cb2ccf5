#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "presentation/camera_def.h"
#include "presentation/camera_set.h"

// The trackside TV cameras of the track's ".CAM" file, in two linked sets: fixed StaticCams and TrackingCams
// that turn after the car. The active one of the two keeps its camera while the car in focus stays inside
// that camera's activation sphere; when the car leaves it, the camera that covers the car best across both
// sets takes over (the lower score |activation location - car|^2 - radius^2), handing over to the other set
// when that one holds it. Main thread only.
class TracksideCameraSet : public CameraSet {
public:
    static constexpr int kMaxCameras = 128;
    // FindNearest's score of an empty set.
    static constexpr float kNoScore = 3.4028235e38f;

    TracksideCameraSet(CamMan* owner, bool tracking);
    ~TracksideCameraSet() override;

    // Takes the scene's main view and reads the set's blocks (STATICCAM or TRACKINGCAM; at most 128) of the
    // file: 0 with at least one camera, else 1 (also when the file cannot be opened).
    int Load(const char* path) override;
    int Save(const char* path, bool create) override;
    CameraDef* CurrentCamera() override;
    CameraDef* FindCamera(const char* name) override;
    bool Contains(const CameraDef* camera) const override;

    // The camera with the smallest score for the world point; -1 and kNoScore when the set is empty. Ties
    // keep the earlier camera.
    int FindNearest(const float (&point)[3], float* score) const;
    // Makes the camera current (activate: reset it); false when the set does not hold it.
    bool SelectCameraObject(CameraDef* camera, bool activate);
    // Only for an index of the set: it becomes current and is activated.
    void Select(int index);
    // Keeps the current camera while the car in focus stays in its activation sphere; otherwise the nearest
    // camera of either set takes over, the other set becoming the active one when it holds it. Then the
    // active set places the view.
    int Update() override;
    // Places the view for the current camera (the set's own way of following the car).
    virtual void UpdatePose() = 0;
    // The squared distance from the camera's activation location to the world point.
    static float DistanceSquared(const StaticCam& camera, const float (&point)[3]);
    int Count() const { return static_cast<int>(cameras.size()); }
    StaticCam* CameraAt(int index) {
        return index >= 0 && index < Count() ? cameras[static_cast<size_t>(index)].get() : nullptr;
    }

    // The other trackside set (not owned).
    TracksideCameraSet* other = nullptr;
    std::vector<std::unique_ptr<StaticCam>> cameras;
    int32_t current = 0;

protected:
    // The view takes the current camera's pose, field of view, clip planes and level-of-detail scale.
    void ApplyToView(const CameraDef& camera);
    // The world position of the car in focus; false without one.
    static bool ViewedCarPosition(float (&point)[3]);

    bool tracking_;
};

class StaticCameraSet : public TracksideCameraSet {
public:
    explicit StaticCameraSet(CamMan* owner) : TracksideCameraSet(owner, false) {}

    // A static camera has nothing to reset.
    void Activate() override {}
    // Shakes the camera while a fast car passes close (CameraFlags1 kCameraShake) and places the view.
    void UpdatePose() override;
};

class TrackingCameraSet : public TracksideCameraSet {
public:
    explicit TrackingCameraSet(CamMan* owner) : TracksideCameraSet(owner, true) {}

    // The current camera resets.
    void Activate() override;
    // Turns the camera after the car's camera target and places the view.
    void UpdatePose() override;
};
