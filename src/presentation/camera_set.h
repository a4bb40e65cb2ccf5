#pragma once

class CamMan;
class CameraDef;
struct View;

// A set of cameras that can drive the main view: the vehicle cameras (LocalCameraSet) and the two
// trackside sets. The camera manager owns the three and makes one active at a time. Main thread only.
class CameraSet {
public:
    explicit CameraSet(CamMan* owner) : camMan(owner) {}
    virtual ~CameraSet() = default;
    CameraSet(const CameraSet&) = delete;
    CameraSet& operator=(const CameraSet&) = delete;

    // Reads the set's camera file: 0, or nonzero on failure.
    virtual int Load(const char* /*path*/) { return 0; }
    // Writes the set's cameras (create: a new file, else appended): 0 when at least one was written.
    virtual int Save(const char* /*path*/, bool /*create*/) { return 1; }
    // The active set's frame: it places the main view.
    virtual int Update() { return 0; }
    // The current camera snaps to its target (or resets).
    virtual void Activate() {}
    virtual void HandleInput() {}
    virtual CameraDef* CurrentCamera() { return nullptr; }
    // By name, letter case ignored; null for a null name.
    virtual CameraDef* FindCamera(const char* name) = 0;
    bool HasCamera(const char* name) { return FindCamera(name) != nullptr; }
    // The pointer is one of the set's cameras.
    virtual bool Contains(const CameraDef* camera) const = 0;

    // The scene's main view ("MAINVIEW"), null without one; owned by the scene.
    View* view = nullptr;

protected:
    // The manager that owns the set.
    CamMan* camMan;
};
