/*
 * Keeps a camera's placement, lens and viewport, and derives from them the view matrix,
 * projection, pixel scales and clipping planes. The stored position is the negated eye point, so
 * adding it to a world point gives the offset from the eye. Placement setters rebuild the matrix
 * at once, whereas the world-space planes change only in UpdateWorldPlanes, which must run after a
 * camera change and before IsOutside. SetFieldOfView and SetViewport each supply half of what
 * ProjectPoint needs. Views also form a tree of siblings and parents through AddChild.
 */
#include "engine/view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"

namespace {

constexpr char kViewNameTooLong[] = "View name too long %s";
constexpr float kQuarterTurn = 1.5707964f;
// The vertical angle derived from a horizontal one is scaled for a 4:3 picture.
constexpr float kDerivedVerticalScale = 1.33334f * 0.8038585f;
// A point at or behind the eye is projected as if it lay this far in front of it.
constexpr float kMinProjectionDepth = 1.0e-6f;
// Pixel coordinates are kept well inside the int32 range, so sums of two of them cannot overflow.
constexpr float kPixelLimit = 16777216.0f;

// Float to int32 by truncation, saturating at +-kPixelLimit; NaN gives 0.
int32_t TruncatePixels(float value) {
    // NaN has to be caught first because it fails both range tests below, and converting it to an
    // integer is undefined. Ordinary values lose their fraction toward zero, so -2.7 gives -2.
    if (std::isnan(value)) {
        return 0;
    }
    if (value > kPixelLimit) {
        return static_cast<int32_t>(kPixelLimit);
    }
    if (value < -kPixelLimit) {
        return -static_cast<int32_t>(kPixelLimit);
    }
    return static_cast<int32_t>(value);
}

// Rotates a direction without translating it, through the installed routines or, when there are
// none, by the same product written out here.
void TransformVector(const Vector3& v, Vector3& out, const Matrix4& m) {
    if (const TransformRoutines* routines = gEngineRecords.transformRoutines) {
        routines->TransformVector(v, out, m);
        return;
    }
    // Copied so that v and out may be the same vector.
    const Vector3 s = v;
    out.x = s.x * m.m[0][0] + s.y * m.m[1][0] + s.z * m.m[2][0];
    out.y = s.x * m.m[0][1] + s.y * m.m[1][1] + s.z * m.m[2][1];
    out.z = s.x * m.m[0][2] + s.y * m.m[1][2] + s.z * m.m[2][2];
}

// The display the viewport fractions refer to.
void DisplaySize(float& width, float& height) {
    width = static_cast<float>(gGfxDevice.screenWidth);
    height = static_cast<float>(gGfxDevice.screenHeight);
}

} // namespace

View::View() {
    ClearEngineErrorText();
}

int View::Init(const char* viewName) {
    if (viewName == nullptr) {
        viewName = "";
    }
    // A name of exactly kNameSize characters is refused too, because the terminator needs a byte.
    // The test precedes the assignments, so a refused name leaves the view's fields unchanged.
    if (std::strlen(viewName) >= static_cast<size_t>(kNameSize)) {
        char text[EngineErrorRecord::kTextSize];
        std::snprintf(text, sizeof text, kViewNameTooLong, viewName);
        SetEngineErrorText(text);
        return kEngineError;
    }
    nearClip = 1.0f;
    farClip = 1000.0f;
    pixelScale[0] = pixelScale[1] = 0.0f;
    centre[0] = centre[1] = 0.0f;
    // The tangents stay zero until SetFieldOfView runs, and with them the pixel scales.
    // ProjectPoint puts everything at the centre until then.
    tanHalf[0] = tanHalf[1] = 0.0f;
    for (int i = 0; i < 3; ++i) {
        lookAtOffset[i] = 0.0f;
    }
    viewportWidth = viewportHeight = 0;
    viewportCentre[0] = viewportCentre[1] = 0;
    viewportY = viewportX = 0;
    fovHorizontal = 90.0f;
    fovVertical = 75.0f;
    aspect = 1.0f;
    farRadius = 0.0f;
    clearColor = 0x484848;
    flags = kConstructedFlags;
    visibilityMask = 0xFFFFFFFF;
    lodScale = 1.0f;
    for (int i = 0; i < 6; ++i) {
        cameraPlanes[i] = Plane{};
        worldPlanes[i] = Plane{};
    }
    viewMatrix = IdentityMatrix();
    renderTarget = nullptr;
    backgroundTexture = nullptr;
    renderCallback = nullptr;
    userData = nullptr;
    // Sets the position and angles, which are not assigned above, and fills the rotation and
    // translation of the matrix from them.
    SetPositionAndOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // Clearing the whole array first supplies the terminator, as only the characters themselves
    // are copied.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, viewName, std::strlen(viewName));
    return kEngineOk;
}

void View::SetActive(int32_t on) {
    flags = on != 0 ? (flags | kFlagActive) : (flags & ~kFlagActive);
}

void View::SetDrawParticles(int32_t on) {
    flags = on != 0 ? (flags | kFlagParticles) : (flags & ~kFlagParticles);
}

// Row 3 becomes the position multiplied by the rotation, so a point p maps to (p + position) times
// the rotation. With zero angles and a position z of 10, the eye is at z = -10 and a point at z =
// 5 gets depth 15. This has to be repeated whenever the position or the rotation changes.
void View::RebuildTranslation() {
    const float x = position[0];
    const float y = position[1];
    const float z = position[2];
    float(&m)[4][4] = viewMatrix.m;
    m[3][0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
    m[3][1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
    m[3][2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
    m[3][3] = 1.0f;
}

void View::SetPosition(float x, float y, float z) {
    position[0] = x;
    position[1] = y;
    position[2] = z;
    RebuildTranslation();
}

void View::SetOrientation(float a, float b, float c) {
    // The remainder keeps the sign of its argument, so negative angles stay negative.
    angles[0] = std::fmod(a, kAngleTurn);
    angles[1] = std::fmod(b, kAngleTurn);
    angles[2] = std::fmod(c, kAngleTurn);
    const float sa = std::sin(angles[0]);
    const float ca = std::cos(angles[0]);
    const float sb = std::sin(angles[1]);
    const float cb = std::cos(angles[1]);
    const float sc = std::sin(angles[2]);
    const float cc = std::cos(angles[2]);
    float(&m)[4][4] = viewMatrix.m;
    // For row vectors this turns about y by the second angle, then about x by the first, then
    // about z by the third. The three rows are orthonormal, which is why UpdateWorldPlanes can use
    // the transpose as the inverse.
    m[0][0] = cc * cb - sc * sb * sa;
    m[0][1] = cb * sc + cc * sb * sa;
    m[0][2] = -sb * ca;
    m[0][3] = 0.0f;
    m[1][0] = -sc * ca;
    m[1][1] = cc * ca;
    m[1][2] = sa;
    m[1][3] = 0.0f;
    m[2][0] = cc * sb + cb * sc * sa;
    m[2][1] = sc * sb - cc * cb * sa;
    m[2][2] = cb * ca;
    m[2][3] = 0.0f;
    RebuildTranslation();
}

void View::SetPositionAndOrientation(float x, float y, float z, float a, float b, float c) {
    // The translation rebuilt inside SetOrientation still uses the old position; the SetPosition
    // call that follows puts it right.
    SetOrientation(a, b, c);
    SetPosition(x, y, z);
}

void View::LookAt(float tx, float ty, float tz) {
    // Both points are negated, so t - position is the camera point minus the target: the angles below turn
    // the view's +z axis (its forward axis) toward the target along it.
    const float dx = tx - position[0];
    const float dy = ty - position[1];
    const float dz = tz - position[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negation so that a NaN length is rejected as well. A target at the eye gives no
    // direction, so the view is left unchanged.
    if (!(length > 0.0f)) {
        return;
    }
    const float ux = dx / length;
    // Rounding may carry the unit vector's y a hair past 1.
    const float uy = std::fmax(-1.0f, std::fmin(1.0f, dy / length));
    const float uz = dz / length;
    // For an eye at the origin and a target at (0, 0, 10), the caller passes (0, 0, -10). The unit
    // vector is (0, 0, -1), so a is 0 and b is -pi/2 + pi/2 = 0: the view looks straight along +z.
    const float a = -std::asin(uy);
    const float b = std::atan2(uz, ux) + kQuarterTurn;
    const float c = -angles[2];
    // The angles were computed from the position before the offset is applied. Since the position
    // is negated, subtracting the offset moves the eye by plus the offset.
    SetPositionAndOrientation(position[0] - lookAtOffset[0], position[1] - lookAtOffset[1],
                              position[2] - lookAtOffset[2], a, b, c);
}

void View::UpdatePixelScales() {
    // Gives the pixels per unit of x / depth. A 640-pixel width and a half-angle tangent of 1 give
    // 320. It depends on both the lens and the viewport, so the setters of both call this. A zero
    // tangent gives 0 instead of dividing by zero.
    pixelScale[0] = tanHalf[0] != 0.0f ? (static_cast<float>(viewportWidth) * 0.5f) / tanHalf[0] : 0.0f;
    pixelScale[1] = tanHalf[1] != 0.0f ? (static_cast<float>(viewportHeight) * 0.5f) / tanHalf[1] : 0.0f;
    // Only the horizontal scale changes sign, matching the mirrored projection in
    // UpdateProjection.
    if ((flags & kFlagMirrored) != 0) {
        pixelScale[0] = -pixelScale[0];
    }
}

void View::SetFieldOfView(float horizontal, float vertical, int32_t useVertical) {
    fovHorizontal = horizontal;
    // Angles are in radians. At 800 x 600, a horizontal angle of 1.5708 gives a vertical one of
    // about 1.26; the vertical argument passed in is then ignored.
    if (useVertical == 0) {
        float width = 0.0f;
        float height = 0.0f;
        DisplaySize(width, height);
        // Without a display mode the picture is taken as 4:3.
        const float ratio = width > 0.0f && height > 0.0f ? height / width : 0.75f;
        vertical = horizontal * ratio * kDerivedVerticalScale;
    }
    fovVertical = vertical;
    tanHalf[0] = std::tan(horizontal * 0.5f);
    tanHalf[1] = std::tan(vertical * 0.5f);
    const float sh = std::sin(horizontal * 0.5f);
    const float ch = std::cos(horizontal * 0.5f);
    const float sv = std::sin(vertical * 0.5f);
    const float cv = std::cos(vertical * 0.5f);
    // The side planes pass through the eye with normals pointing inward. The first one keeps
    // points where -x*ch + z*sh is at least 0, which means x / z is at most the tangent of the
    // half angle.
    cameraPlanes[0] = Plane{-ch, 0.0f, sh, 0.0f};
    cameraPlanes[1] = Plane{ch, 0.0f, sh, 0.0f};
    cameraPlanes[2] = Plane{0.0f, cv, sv, 0.0f};
    cameraPlanes[3] = Plane{0.0f, -cv, sv, 0.0f};
    cameraPlanes[4] = Plane{0.0f, 0.0f, 1.0f, nearClip};
    cameraPlanes[5] = Plane{0.0f, 0.0f, -1.0f, -farClip};
    // Half the width and height of the picture at the far distance; farRadius is then the distance
    // from the view axis to its corner. Tangents 0.8 and 0.6 with a far distance of 1000 give 800,
    // 600 and a radius of 1000.
    const float x = tanHalf[0] * farClip;
    const float y = tanHalf[1] * farClip;
    farRadius = std::sqrt(x * x + y * y);
    UpdatePixelScales();
}

void View::SetClipPlanes(float nearDistance, float farDistance) {
    nearClip = nearDistance;
    farClip = farDistance;
    // The planes and farRadius contain the distances, so they are recomputed from the stored
    // angles. Passing 1 keeps the vertical angle instead of deriving it again, so SetFieldOfView
    // should have set both angles earlier.
    SetFieldOfView(fovHorizontal, fovVertical, 1);
}

void View::SetViewport(float x, float y, float w, float h, int32_t inPixels) {
    float displayWidth = 0.0f;
    float displayHeight = 0.0f;
    DisplaySize(displayWidth, displayHeight);
    const float scaleX = inPixels != 0 ? 1.0f : displayWidth;
    const float scaleY = inPixels != 0 ? 1.0f : displayHeight;
    if (inPixels == 0) {
        // Outside pixel mode, a size up to 1 is a fraction of the display and a larger one is
        // already in pixels. On a 640-pixel display, 0.5 gives 320 and 200 stays 200.
        if (w <= 1.0f) {
            w *= displayWidth;
        }
        if (h <= 1.0f) {
            h *= displayHeight;
        }
    }
    if (w < 0.0f) {
        viewportWidth = 0;
    } else if (inPixels == 0 && w > displayWidth) {
        viewportWidth = TruncatePixels(displayWidth);
    } else {
        viewportWidth = TruncatePixels(w);
    }
    if (h < 0.0f) {
        viewportHeight = 0;
    } else if (inPixels == 0 && h > displayHeight) {
        viewportHeight = TruncatePixels(displayHeight);
    } else {
        viewportHeight = TruncatePixels(h);
    }
    // The origin follows the same rule of fractions up to 1. In pixel mode the scale is 1, so
    // small values pass through unchanged.
    if (x <= 1.0f) {
        x *= scaleX;
    }
    if (y <= 1.0f) {
        y *= scaleY;
    }
    viewportX = TruncatePixels(x);
    viewportY = TruncatePixels(y);
    // Half sizes are rounded down to whole pixels: a width of 641 puts the centre 320 pixels from
    // the left edge.
    viewportCentre[0] = viewportX + (viewportWidth >> 1);
    viewportCentre[1] = viewportY + (viewportHeight >> 1);
    centre[0] = static_cast<float>(viewportCentre[0]);
    centre[1] = static_cast<float>(viewportCentre[1]);
    // A zero height keeps the last aspect rather than dividing by zero.
    if (viewportHeight > 0) {
        aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    }
    UpdatePixelScales();
}

void View::SetColor(uint32_t r, uint32_t g, uint32_t b) {
    // Packs the channels as 0xRRGGBB. They are not masked, so each should be at most 255: a green
    // of 256 would add 1 to red.
    clearColor = (r * 256 + g) * 256 + b;
}

void View::SetLodScale(float scale) {
    // Zero, negative and NaN scales are ignored and the previous one is kept.
    if (scale > 0.0f) {
        lodScale = scale;
    }
}

void View::SetRenderCallback(ViewRenderCallback callback, void* data) {
    renderCallback = callback;
    userData = data;
}

void View::SetRenderTarget(Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    renderTarget = texture;
    // Applies the current rectangle again in pixels, refreshing the centre, aspect and scales. The
    // stored values lie within 2^24, where a float holds integers exactly, so the round trip does
    // not change them.
    SetViewport(static_cast<float>(viewportX), static_cast<float>(viewportY),
                static_cast<float>(viewportWidth), static_cast<float>(viewportHeight), 1);
}

void View::AddChild(View* view) {
    if (view == nullptr) {
        return;
    }
    // Adding this view or one of its ancestors would close a loop in the tree.
    for (const View* v = this; v != nullptr; v = v->parent) {
        if (v == view) {
            return;
        }
    }
    if (view->parent != nullptr) {
        // Unlinks the view from its old siblings, moving the parent's head pointer on if the view
        // was first. If the old parent is this view, the child simply moves to the end of the
        // list.
        View* oldParent = view->parent;
        if (oldParent->firstChild == view) {
            oldParent->firstChild = view->next;
        }
        if (view->previous != nullptr) {
            view->previous->next = view->next;
        }
        if (view->next != nullptr) {
            view->next->previous = view->previous;
        }
    } else {
        // A view without a parent is removed from a scene instead: its own if it has one, else
        // this view's, else the first in the engine's list.
        Scene* owner = view->scene != nullptr ? view->scene : scene;
        if (owner == nullptr) {
            owner = gEngineRecords.sceneListHead;
        }
        if (owner != nullptr) {
            owner->RemoveView(view);
        }
    }
    // Both links must be cleared before appending, or the old siblings would be pulled into the
    // new list.
    view->previous = nullptr;
    view->next = nullptr;
    if (firstChild == nullptr) {
        firstChild = view;
    } else {
        // Appending at the tail keeps children in the order they were added.
        View* last = firstChild;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = view;
        view->previous = last;
    }
    view->parent = this;
}

void View::GetPosition(float* x, float* y, float* z) const {
    // Each output may be null when the caller does not want it. The values are the stored, negated
    // position rather than the eye point.
    if (x != nullptr) {
        *x = position[0];
    }
    if (y != nullptr) {
        *y = position[1];
    }
    if (z != nullptr) {
        *z = position[2];
    }
}

void View::GetOrientation(float* a, float* b, float* c) const {
    if (a != nullptr) {
        *a = angles[0];
    }
    if (b != nullptr) {
        *b = angles[1];
    }
    if (c != nullptr) {
        *c = angles[2];
    }
}

void View::GetPositionAndOrientation(float* x, float* y, float* z, float* a, float* b, float* c) const {
    GetPosition(x, y, z);
    GetOrientation(a, b, c);
}

void View::GetMatrix(float* out16) const {
    if (out16 != nullptr) {
        // Copies the matrix row by row, so the translation lands in elements 12 to 14.
        std::memcpy(out16, &viewMatrix.m[0][0], sizeof viewMatrix.m);
    }
}

void View::GetFieldOfView(float* h, float* v) const {
    if (h != nullptr) {
        *h = fovHorizontal;
    }
    if (v != nullptr) {
        *v = fovVertical;
    }
}

void View::GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    if (x != nullptr) {
        *x = viewportX;
    }
    if (y != nullptr) {
        *y = viewportY;
    }
    if (width != nullptr) {
        *width = viewportWidth;
    }
    if (height != nullptr) {
        *height = viewportHeight;
    }
}

void View::GetClipPlanes(float* nearDistance, float* farDistance) const {
    if (nearDistance != nullptr) {
        *nearDistance = nearClip;
    }
    if (farDistance != nullptr) {
        *farDistance = farClip;
    }
}

void View::UpdateWorldPlanes() {
    Matrix4 transposed;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The transpose undoes the rotation and so takes camera directions to world space. The
            // view matrix's fourth column holds zeros above its last element, so the transpose has
            // no translation in row 3.
            transposed.m[i][j] = viewMatrix.m[j][i];
        }
    }
    const Vector3 cameraPosition{position[0], position[1], position[2]};
    for (int i = 0; i < 6; ++i) {
        const Plane& plane = cameraPlanes[i];
        Vector3 normal;
        TransformVector(Vector3{plane.nx, plane.ny, plane.nz}, normal, transposed);
        float d = 0.0f;
        if (i < 4) {
            // A side plane contains the eye, so its test is normal . (p - eye). With the negated
            // position this is normal . p + normal . position, hence the plus sign.
            d = Dot(normal, cameraPosition);
        } else {
            Vector3 point;
            // Here d is a depth along the view axis, turned into a world-space point. For zero
            // angles and position and a far distance of 1000, the far plane gets the point (0, 0,
            // -1000), the normal (0, 0, -1) and a final d of 1000, so z = 1001 is outside.
            point = TransformEnginePoint(Vector3{0.0f, 0.0f, plane.d}, transposed);
            point.x += cameraPosition.x;
            point.y += cameraPosition.y;
            point.z += cameraPosition.z;
            d = Dot(normal, point);
        }
        worldPlanes[i] = Plane{normal.x, normal.y, normal.z, d};
    }
}

bool View::IsOutside(const Vector3& point) const {
    for (const Plane& plane : worldPlanes) {
        // Normals point inward, so a negative result on one plane is enough to reject the point.
        // Points exactly on a plane count as inside, and so does a NaN result.
        if (plane.nx * point.x + plane.ny * point.y + plane.nz * point.z + plane.d < 0.0f) {
            return true;
        }
    }
    return false;
}

void View::UpdateProjection(uint32_t what) {
    if ((what & kProjection) != 0) {
        // Single precision applies to the projection arithmetic only. The closing call sets 53
        // bits whatever the precision was on entry.
        TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision24Bits, 0);
        Matrix4 projection;
        const float depth = farClip - nearClip;
        if ((what & kOrthographic) != 0) {
            projection.m[0][0] = 0.2f;
            projection.m[1][1] = 0.2f;
            projection.m[2][2] = 1.0f / depth;
            projection.m[3][2] = nearClip / depth;
            projection.m[3][3] = 1.0f;
        } else {
            // Divides by the half-angle tangents, so SetFieldOfView must have run with nonzero
            // angles.
            projection.m[0][0] = 1.0f / tanHalf[0];
            if ((flags & kFlagMirrored) != 0) {
                projection.m[0][0] = -projection.m[0][0];
            }
            projection.m[1][1] = 1.0f / tanHalf[1];
            // Together with the offset in row 3, this maps depth to 0..1 after division by w,
            // which is the depth itself. With clip distances 1 and 1000, z = 1 gives 0 and z =
            // 1000 gives 1000 / 1000 = 1.
            projection.m[2][2] = farClip / depth;
            projection.m[2][3] = 1.0f;
            projection.m[3][2] = -nearClip * farClip / depth;
        }
        TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision53Bits, 0);
        gGfxDevice.SetTransform(4, projection);
    }
    if ((what & kViewMatrix) != 0) {
        gGfxDevice.SetTransform(2, viewMatrix);
    }
    if ((what & kDeviceView) != 0) {
        gGfxDevice.SetView(this);
    }
}

void View::ProjectPoint(const Vector3& point, int32_t* screenX, int32_t* screenY) const {
    const Vector3 q = TransformEnginePoint(point, viewMatrix);
    // The lower bound avoids division by zero and keeps points behind the eye from appearing
    // mirrored; they are thrown far out and then clamped to an edge. A NaN depth takes the bound
    // too.
    const float depth = q.z > kMinProjectionDepth ? q.z : kMinProjectionDepth;
    // With a scale of 320 and a centre of 320, a camera-space x of 1 at depth 2 lands on pixel
    // 480.
    float x = q.x * pixelScale[0] / depth + centre[0];
    float y = q.y * pixelScale[1] / depth + centre[1];
    // Replaced before clamping because fmin and fmax drop a NaN operand, which would send the
    // point to an edge instead of the centre.
    if (std::isnan(x)) {
        x = centre[0];
    }
    if (std::isnan(y)) {
        y = centre[1];
    }
    // Clamped before truncation, so far-off points cannot overflow the conversion; both bounds are whole
    // numbers, so this equals truncating first and clamping after.
    const float left = static_cast<float>(viewportX);
    const float top = static_cast<float>(viewportY);
    // The far edge is inclusive: a viewport at 0 with a width of 640 can return 640.
    x = std::fmax(left, std::fmin(left + static_cast<float>(viewportWidth), x));
    y = std::fmax(top, std::fmin(top + static_cast<float>(viewportHeight), y));
    if (screenX != nullptr) {
        *screenX = TruncatePixels(x);
    }
    if (screenY != nullptr) {
        *screenY = TruncatePixels(y);
    }
}
