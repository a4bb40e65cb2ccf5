#pragma once

#include <cstdint>

#include "engine/engine_error.h"
#include "engine/engine_math.h"

class Scene;
struct Texture;

// A plane n . p + d = 0. Which side is inside is the user's rule: a view's world planes put a point outside
// when n . p + d < 0, a group's box planes put it inside when n . p + d >= 0.
struct Plane {
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    float d = 0.0f;
};

// Called before a view draws, with the user data given to View::SetRenderCallback.
using ViewRenderCallback = void (*)(void* userData);

// A camera of a scene with the screen rectangle it draws into. The scene owns its views (Scene::CreateView);
// views form a tree through parent / firstChild, and a child's siblings through previous / next. The
// position is the negated camera point: a camera at world point P has position -P. Main thread only.
//
// The tangents, pixel scales and planes are valid once SetFieldOfView (or SetClipPlanes) and SetViewport
// have run.
struct View {
    static constexpr uint32_t kFlagClear = 0x2;
    static constexpr uint32_t kFlagActive = 0x8;
    // Mirrored: the horizontal pixel scale and the projection's first element are negated, and the device
    // culls the other winding.
    static constexpr uint32_t kFlagMirrored = 0x10;
    static constexpr uint32_t kFlagParticles = 0x20;
    // Draws every visibility group whatever its culling result (group method DYNAMIC only).
    static constexpr uint32_t kFlagAllGroups = 0x800;
    static constexpr uint32_t kConstructedFlags = kFlagClear | kFlagParticles;

    // UpdateProjection parts; kOrthographic modifies kProjection.
    static constexpr uint32_t kViewMatrix = 0x2;
    static constexpr uint32_t kProjection = 0x4;
    static constexpr uint32_t kDeviceView = 0x8;
    static constexpr uint32_t kOrthographic = 0x10;
    // The render traversal's call: projection, view matrix and device view.
    static constexpr uint32_t kAllParts = kViewMatrix | kProjection | kDeviceView;

    static constexpr int32_t kNameSize = 16; // with the terminating NUL
    // The game converts degrees to radians with this factor.
    static constexpr float kDegreesToRadians = 0.01745433f;

    // Clears the flags, the render target and the links (and the last-error text); the other fields hold
    // their construction values, which Init sets again.
    View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Every field to its construction value (flags 0x22, inactive), position and angles zero through
    // SetPositionAndOrientation, and the name copied. The owner and the links are kept.
    // 0; -1 "View name too long %s" for a name of kNameSize characters or more (nothing is changed); a null
    // name stores an empty name.
    int Init(const char* viewName);

    void SetActive(int32_t on);
    void SetDrawParticles(int32_t on);
    // The negated camera point; rebuilds the translation row from the current rotation.
    void SetPosition(float x, float y, float z);
    // Angles in radians, each reduced modulo kAngleTurn with the sign of the angle; rebuilds the rotation
    // rows and the translation row.
    void SetOrientation(float a, float b, float c);
    void SetPositionAndOrientation(float x, float y, float z, float a, float b, float c);
    // Turns the view toward the point t given in the same negated convention; t equal to the position
    // changes nothing. The look-at offset is subtracted from the position.
    void LookAt(float tx, float ty, float tz);
    // Radians. With useVertical 0 the vertical angle is derived from h and the display's aspect.
    void SetFieldOfView(float horizontal, float vertical, int32_t useVertical);
    // Stores both distances and recomputes what SetFieldOfView derives, with the stored angles.
    void SetClipPlanes(float nearDistance, float farDistance);
    // inPixels nonzero: pixels. Zero: x, y, w, h of at most 1.0 are fractions of the display size, larger
    // values pixels, and the size is clamped to the display.
    void SetViewport(float x, float y, float w, float h, int32_t inPixels);
    // Bytes 0..255.
    void SetColor(uint32_t r, uint32_t g, uint32_t b);
    // Stored only when scale > 0.
    void SetLodScale(float scale);
    void SetRenderCallback(ViewRenderCallback callback, void* userData);
    // A non-null texture (not owned) becomes the target and the current viewport is re-applied in pixels;
    // null changes nothing.
    void SetRenderTarget(Texture* texture);
    // Unlinks the view from the scene's top-level list, appends it to this view's children and makes this
    // view its parent.
    void AddChild(View* view);

    // Every out pointer may be null.
    void GetPosition(float* x, float* y, float* z) const;
    void GetOrientation(float* a, float* b, float* c) const;
    void GetPositionAndOrientation(float* x, float* y, float* z, float* a, float* b, float* c) const;
    void GetMatrix(float* out16) const;
    void GetFieldOfView(float* h, float* v) const;
    void GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
    void GetClipPlanes(float* nearDistance, float* farDistance) const;

    // The camera planes in world space, for this frame's culling.
    void UpdateWorldPlanes();
    // Loads the parts named by what into the device: kProjection the projection built from the clip
    // distances and tangents (orthographic with kOrthographic), kViewMatrix the view matrix, kDeviceView
    // the view itself (render target, viewport, cull mode).
    void UpdateProjection(uint32_t what);
    // Screen pixel of a world point, clamped to the viewport. A point at or behind the eye (view-space
    // depth <= 0) is taken as lying just in front of it, so it lands on the viewport's border in the
    // direction it lies in (the centre when it is straight behind).
    void ProjectPoint(const Vector3& point, int32_t* screenX, int32_t* screenY) const;
    // Draws this view (when active) and its first child (render traversal).
    void Render(Scene* drawnScene);

    // True when the world point lies outside one of the world planes.
    bool IsOutside(const Vector3& point) const;

    // Additions of the configuration tool's engine (view_queries.cpp). ContainsPoint: 1 when the world
    // point lies on the inner side of the four side planes of this frame's world planes, else 0.
    int32_t ContainsPoint(float x, float y, float z) const;
    // Sets (nonzero) or clears kFlagMirrored and recomputes the pixel scales (the horizontal one negated
    // while mirrored).
    void SetMirrored(int32_t on);
    // The viewport's top and left edges and its size as fractions of the screen's height and width; each out
    // may be null. Without a screen size the pixels are given as they are.
    void GetViewportFractions(float* top, float* left, float* width, float* height) const;
    // World plane i (0 to 5: left, right, top, bottom, near, far) as four floats: 0, or -1 for another index
    // or a null out.
    int32_t GetFrustumPlane(int32_t i, float* out) const;
    // Draws this view's frustum as seen through target (its transforms, into the back buffer), depth-tested:
    // the lines from the eye to the four corners of the far rectangle and the rectangle, in the colour, then
    // the view's axes from the eye, x red of length 1, y green of 2, z blue of 3 (debug_drawing.cpp).
    // Nothing without a device or a target.
    void DrawFrustum(View* target, uint32_t colour);
    // Takes the view out of its parent's child list and clears its parent; a view without a parent stays.
    // The scene no longer reaches an unlinked view: the caller adds it again (Scene::AddView, AddChild) or
    // deletes it.
    void Unlink();

    Scene* scene = nullptr; // the owner
    float nearClip = 1.0f;
    float farClip = 1000.0f;
    // (viewport width / 2) / tan(h / 2) and (viewport height / 2) / tan(v / 2); x negated when mirrored.
    float pixelScale[2] = {};
    float centre[2] = {};  // the viewport centre in pixels
    float tanHalf[2] = {}; // tan(horizontal / 2), tan(vertical / 2)
    float position[3] = {};
    float angles[3] = {}; // radians
    float lookAtOffset[3] = {};
    int32_t viewportWidth = 0; // pixels
    int32_t viewportHeight = 0;
    int32_t viewportCentre[2] = {};
    int32_t viewportY = 0;
    int32_t viewportX = 0;
    // Radians once SetFieldOfView has run; the construction values are not used as angles.
    float fovHorizontal = 90.0f;
    float fovVertical = 75.0f;
    float aspect = 1.0f; // viewport width / height
    float farRadius = 0.0f;
    uint32_t clearColor = 0x484848; // 0xRRGGBB
    uint32_t flags = 0;
    uint32_t visibilityMask = 0xFFFFFFFF; // compared with instance masks
    float lodScale = 1.0f;                // multiplies surface LOD distances
    char name[kNameSize] = {};
    // Order: left, right, top, bottom, near, far.
    Plane cameraPlanes[6];
    Plane worldPlanes[6]; // rebuilt each frame
    Matrix4 viewMatrix = IdentityMatrix();
    Texture* renderTarget = nullptr;      // not owned
    Texture* backgroundTexture = nullptr; // not owned (SCN BGMAP)
    ViewRenderCallback renderCallback = nullptr;
    void* userData = nullptr;
    View* parent = nullptr;
    View* firstChild = nullptr;
    View* previous = nullptr;
    View* next = nullptr;

private:
    void RebuildTranslation();
    void UpdatePixelScales();
};
