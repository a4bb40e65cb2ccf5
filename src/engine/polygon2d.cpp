/*
 * Draws small 2D polygons through the device, and lines straight into a texture's pixels. The
 * vertex setters write to a byte array in memory and raise kFlagChanged; Draw copies that array to
 * the device buffer while the flag is up. SetFormat has to come before the setters and Draw,
 * because it makes the array, fills the buffer record and asks for the buffer. Texture::DrawLine
 * shares none of this state: unless the texture is a render target, it clips the line to the
 * pixels inside and passes start, error and length to span routines picked by pixel size.
 */
#include "engine/polygon2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/line_spans.h"
#include "engine/texture.h"

namespace {

constexpr int32_t kStrideFormat1 = 24;
constexpr int32_t kStrideFormat2 = 28;
// 16 x 28 = 448 bytes; in format 1 the 16 vertices take up only the first 384.
constexpr size_t kArrayBytes = static_cast<size_t>(Polygon2D::kMaxVertices) * kStrideFormat2;
// Lock flags asking for a discard of the whole buffer.
constexpr uint32_t kLockDiscard = 96;

// x on the engine's 2D area: the area starts at the x offset and spans the x scale, both fractions of the
// screen width, so that a display spanning several monitors draws its 2D pictures on one of them.
float MapX(float x) {
    // The offset is a fraction and is multiplied by the screen width, while x is already in pixels
    // and is only scaled. With width 4000, offset 0.25 and scale 0.5, x = 100 gives 1000 + 50 =
    // 1050.
    return gGfxDevice.xOffset2D * static_cast<float>(gGfxDevice.screenWidth) + gGfxDevice.xScale2D * x;
}

// The head of the list has no previous polygon, so it is recognised by comparing it with the list
// pointer itself.
bool IsListedPolygon(const Polygon2D* polygon) {
    return polygon->previous != nullptr || gGfxDevice.polygonList == polygon;
}

} // namespace

Polygon2D::Polygon2D() {
    ClearEngineErrorText();
}

Polygon2D::~Polygon2D() {
    // Destroy unlinks before it deletes; this test covers a polygon that goes away by another
    // route while still linked, which would leave the device's list pointing at freed memory.
    if (IsListedPolygon(this)) {
        gGfxDevice.UnregisterPolygon2D(this);
    }
    Destruct();
}

int Polygon2D::Create(Polygon2D** out, int32_t format, Bitmap2D* bitmap, uint32_t style1, uint32_t style2) {
    auto* polygon = new Polygon2D();
    // A format other than 1 or 2 leaves the polygon without array and buffer: the setters then
    // answer "Wrong vertex format" and Draw returns early.
    polygon->SetFormat(format);
    polygon->bitmap = bitmap;
    polygon->style1 = style1;
    polygon->style2 = style2;
    gGfxDevice.RegisterPolygon2D(polygon);
    if (out != nullptr) {
        *out = polygon;
    } else {
        // With no out pointer nobody could free the polygon later, so it is unregistered and
        // deleted at once.
        Destroy(polygon);
    }
    return kEngineOk;
}

void Polygon2D::Destroy(Polygon2D* polygon) {
    if (polygon == nullptr) {
        return;
    }
    gGfxDevice.UnregisterPolygon2D(polygon);
    delete polygon;
}

// vertexCount and vertexBuffer keep their values here; it is the null array that turns the setters
// and Draw away afterwards.
void Polygon2D::Destruct() {
    vertices.reset();
    gGfxDevice.ReleaseVertexBuffer(&bufferRecord);
}

int32_t Polygon2D::Stride() const {
    return (flags & kFlagFormat1) != 0 ? kStrideFormat1 : kStrideFormat2;
}

int Polygon2D::SetFormat(int32_t format) {
    if (format != 1 && format != 2) {
        return kEngineOk;
    }
    // Exactly one format flag is set afterwards; the other bits, kFlagChanged among them, are
    // kept.
    flags = (flags & ~(kFlagFormat1 | kFlagFormat2)) | (format == 1 ? kFlagFormat1 : kFlagFormat2);
    if (vertices == nullptr) {
        vertices = std::make_unique<uint8_t[]>(kArrayBytes);
    }
    bufferRecord.flags = VertexBuffer::kFlagWriteOnly | VertexBuffer::kFlagDynamic;
    bufferRecord.vertexFormat = format == 1 ? GfxDevice::kFvfLine : GfxDevice::kFvfScreen;
    bufferRecord.stride = Stride();
    bufferRecord.capacity = kMaxVertices;
    // Set before creation is tried, so that after a failure Draw still finds the record once the
    // device has made its buffer.
    vertexBuffer = &bufferRecord;
    if (gGfxDevice.CreateVertexBuffer(&bufferRecord) != kEngineOk) {
        return kEngineError;
    }
    if (vertexCount > 0) {
        if (format == 2) {
            for (int32_t i = 0; i < vertexCount; ++i) {
                // The getter returns the stored vertex only because the format flag was already
                // switched above.
                ScreenVertex vertex = GetScreenVertex(i);
                vertex.x = MapX(vertex.x);
                std::memcpy(&vertices[static_cast<size_t>(i) * kStrideFormat2], &vertex, sizeof vertex);
            }
        }
        if (!UploadVertices()) {
            // The array stays the master copy: a failed upload is left for the next Draw to
            // repeat.
            flags |= kFlagChanged;
        }
    }
    return kEngineOk;
}

PlainVertex Polygon2D::GetPlainVertex(int32_t i) const {
    PlainVertex vertex;
    // The bound is the array's capacity, not vertexCount, so a slot below 16 that was never set is
    // read as the array holds it.
    if (vertices != nullptr && (flags & kFlagFormat1) != 0 && i >= 0 && i < kMaxVertices) {
        std::memcpy(&vertex, &vertices[static_cast<size_t>(i) * kStrideFormat1], sizeof vertex);
    }
    return vertex;
}

ScreenVertex Polygon2D::GetScreenVertex(int32_t i) const {
    ScreenVertex vertex;
    if (vertices != nullptr && (flags & kFlagFormat2) != 0 && i >= 0 && i < kMaxVertices) {
        std::memcpy(&vertex, &vertices[static_cast<size_t>(i) * kStrideFormat2], sizeof vertex);
    }
    return vertex;
}

int Polygon2D::SetVertex(int32_t i, float x, float y, float z, float u, float v, uint32_t colour) {
    // The index is tested before the format here and after it in SetVertexRaw, which decides the
    // error text when both are wrong.
    if (i < 0 || i >= kMaxVertices) {
        SetEngineErrorText("Too many vertices for polygon");
        return kEngineError;
    }
    if ((flags & kFlagFormat2) == 0 || vertices == nullptr) {
        SetEngineErrorText("Wrong vertex format");
        return kEngineError;
    }
    ScreenVertex vertex;
    vertex.x = MapX(x);
    vertex.y = y;
    vertex.z = z;
    vertex.rhw = 1.0f;
    vertex.colour = colour;
    vertex.u = u;
    vertex.v = v;
    std::memcpy(&vertices[static_cast<size_t>(i) * kStrideFormat2], &vertex, sizeof vertex);
    // The count only grows. Setting vertex 5 first makes it 6, and vertices 0 to 4 are then drawn
    // as the array holds them until they are set too.
    vertexCount = std::max(vertexCount, i + 1);
    // The upload waits for Draw, so setting several vertices costs one buffer lock.
    flags |= kFlagChanged;
    return kEngineOk;
}

int Polygon2D::SetVertexRaw(int32_t i, float x, float y, float z, uint32_t colour, float u, float v) {
    if ((flags & kFlagFormat1) == 0 || vertices == nullptr) {
        SetEngineErrorText("Wrong vertex format");
        return kEngineError;
    }
    if (i < 0 || i >= kMaxVertices) {
        SetEngineErrorText("Too many vertices for polygon");
        return kEngineError;
    }
    PlainVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.colour = colour;
    vertex.u = u;
    vertex.v = v;
    std::memcpy(&vertices[static_cast<size_t>(i) * kStrideFormat1], &vertex, sizeof vertex);
    vertexCount = std::max(vertexCount, i + 1);
    flags |= kFlagChanged;
    return kEngineOk;
}

bool Polygon2D::UploadVertices() {
    // The lock discards the old contents, so every held vertex has to be written again, not just
    // those that changed.
    void* locked = gGfxDevice.LockVertexBuffer(vertexBuffer, kLockDiscard, 0, vertexCount);
    if (locked == nullptr) {
        return false;
    }
    std::memcpy(locked, vertices.get(), static_cast<size_t>(vertexCount) * static_cast<size_t>(Stride()));
    gGfxDevice.UnlockVertexBuffer(vertexBuffer);
    return true;
}

int Polygon2D::Draw(Texture* target) {
    // A fan needs three vertices; with fewer there is nothing to draw.
    if (vertexCount < 3 || vertices == nullptr || vertexBuffer == nullptr) {
        return kEngineOk;
    }
    // The flag is cleared only after a successful upload; otherwise the next Draw tries again.
    if ((flags & kFlagChanged) != 0 && UploadVertices()) {
        flags &= ~kFlagChanged;
    }
    GfxDevice& device = gGfxDevice;
    const bool ownScene = device.IsTileRenderer() == 0;
    if (ownScene) {
        device.BeginScene();
    }
    const bool toTexture = target != nullptr && target != device.backBufferTexture;
    if (toTexture) {
        // Saved before the two SetTransform calls below and restored at the end under the same
        // condition, so the pair stays balanced.
        device.SaveTransforms();
        device.SetTransform(2, IdentityMatrix());
        Matrix4 projection;
        projection.m[0][0] = 0.6366198f;
        projection.m[1][1] = 0.6366198f;
        projection.m[2][2] = 0.11111111f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -0.011111111f;
        projection.m[3][3] = 0.0f;
        device.SetTransform(4, projection);
        device.SetRenderTarget(target, 1);
    }
    platform::gfx::Viewport previousViewport;
    const bool spanned = device.screenCount >= 2 && device.device != nullptr;
    // Read after any change of render target above, and put back before the target is reset below.
    if (spanned) {
        device.device->GetViewport(&previousViewport);
        const auto screenWidth = static_cast<float>(device.screenWidth);
        platform::gfx::Viewport area;
        // Clamped at zero before the cast, as converting a negative float to an unsigned integer
        // is undefined. Offset 0.25 and scale 0.5 of a 4000-pixel screen give x 1000 and width
        // 2000.
        area.x = static_cast<uint32_t>(std::max(0.0f, device.xOffset2D * screenWidth));
        area.width = static_cast<uint32_t>(std::max(0.0f, device.xScale2D * screenWidth));
        area.height = static_cast<uint32_t>(std::max(0, device.screenHeight));
        device.device->SetViewport(&area);
    }
    // Every vertex takes part: a fan of count - 2 triangles (the first four vertices make two).
    const platform::gfx::Result drawn = device.DrawVertices(
        gEngineRecords.sceneListHead, vertexBuffer, 0, vertexCount,
        bitmap != nullptr ? bitmap->texture : nullptr, style1 & 0xFF, style2 & 0xFFFF, 3, vertexCount - 2);
    if (spanned) {
        device.device->SetViewport(&previousViewport);
    }
    if (ownScene) {
        device.EndScene();
    }
    if (toTexture) {
        device.SetRenderTarget(nullptr, 1);
        device.RestoreTransforms();
    }
    // The result is looked at only now, so a refused draw still gets its viewport, scene, target
    // and transforms put back.
    return platform::gfx::Failed(drawn) ? kEngineError : kEngineOk;
}

namespace {

// The drawable part of a Bresenham line along its major axis a (one pixel per step k = 0..da) with the
// minor axis b moving by bStep: pixel k lies at (a0 + k, b0 + bStep x n(k)) with
// n(k) = floor((2 db k + da) / (2 da)), which is what stepping with the error 2 db - da gives. Computing n
// directly lets a line that starts far outside the texture be clipped without walking to it.
struct MajorAxisRun {
    int64_t first = 0; // step of the first pixel inside the texture
    int64_t count = 0; // pixels inside; 0 when none
    int64_t b = 0;     // minor coordinate of the first pixel
    int64_t error = 0; // the error term at the first pixel
};

int64_t Steps(int64_t k, int64_t da, int64_t db) {
    // With k not negative the division rounds down. For da = 4 and db = 2, steps 0 to 4 give n =
    // 0, 1, 1, 2, 2.
    return (2 * db * k + da) / (2 * da);
}

int64_t CeilDiv(int64_t numerator, int64_t denominator) {
    // Integer division truncates towards zero, which is already the ceiling for a negative
    // quotient: 7 / 4 gives 2 and -7 / 4 gives -1. The denominator must be positive.
    return numerator >= 0 ? (numerator + denominator - 1) / denominator : -((-numerator) / denominator);
}

// a0 <= a1 and a0 < a1; extentA and extentB are the texture's size along the two axes.
MajorAxisRun ClipMajorAxis(int64_t a0, int64_t b0, int64_t a1, int64_t b1, int64_t extentA, int64_t extentB) {
    const int64_t da = a1 - a0;
    const int64_t db = b1 >= b0 ? b1 - b0 : b0 - b1;
    const int64_t bStep = b1 >= b0 ? 1 : -1;
    // Steps before -a0 lie outside the near edge: a0 = -5 makes step 5 the first candidate.
    int64_t low = std::max<int64_t>(0, -a0);
    int64_t high = std::min<int64_t>(da, extentA - 1 - a0);
    // The steps n(k) that keep b inside: n in [nLow, nHigh].
    const int64_t nLow = bStep > 0 ? -b0 : b0 - (extentB - 1);
    // n starts at 0 and never falls, so a negative nHigh means the line starts past the edge it is
    // moving towards and cannot come back. nLow exceeds nHigh only when extentB is below 1.
    const int64_t nHigh = bStep > 0 ? extentB - 1 - b0 : b0;
    if (nHigh < 0 || nLow > nHigh) {
        return {};
    }
    if (nLow > 0) {
        // The minor coordinate never moves and starts outside; leaving here also avoids a division
        // by zero below.
        if (db == 0) {
            return {};
        }
        // n(k) reaches N once 2 db k + da >= 2 da N, so the first such step is the ceiling of (2
        // da N - da) / (2 db). With da = 4, db = 2 and nLow = 1 that is 4 / 4 = step 1.
        low = std::max(low, CeilDiv(2 * da * nLow - da, 2 * db));
    }
    if (db != 0) {
        // The last step allowed is the one before n reaches nHigh + 1. With da = 4, db = 2 and
        // nHigh = 1 that is 12 / 4 - 1 = 2, and step 3 would indeed have n = 2.
        high = std::min(high, CeilDiv(2 * da * (nHigh + 1) - da, 2 * db) - 1);
    }
    if (low > high) {
        return {};
    }
    MajorAxisRun run;
    run.first = low;
    run.count = high - low + 1;
    const int64_t n = Steps(low, da, db);
    run.b = b0 + bStep * n;
    // The error that decides the move after this pixel, as if the line had been walked from its
    // start; at step 0 it is the usual 2 db - da.
    run.error = 2 * db * (low + 1) - da - 2 * da * n;
    return run;
}

// A 16-bit pixel of the colour 0xAARRGGBB for codes 6 and 5.
uint32_t PackLineColour(uint32_t format, uint32_t c) {
    if (format == 6) {
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0x00FF8040 becomes 0xFC08.
        return ((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F);
    }
    if (format == 5) {
        // Keeps 5 bits of each colour and leaves bit 15 at 0: 0x00FF8040 becomes 0x7E08.
        return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F);
    }
    return c;
}

// End points beyond this distance from the texture are refused: the clipping arithmetic stays in 64 bits.
constexpr float kCoordinateLimit = 268435456.0f; // 2^28

} // namespace

void Texture::DrawLine(const LinePoints& points, uint32_t colour) {
    // Cleared ahead of every early return, so a line that ends up drawing nothing clears it too.
    flags &= ~kFlagResident;
    if ((flags & kFlagRenderTarget) != 0) {
        gGfxDevice.DrawLineOnTarget(this, points.x0, points.y0, points.x1, points.y1, colour);
        return;
    }
    int32_t bytes = 0;
    if (format == 5 || format == 6) {
        bytes = 2;
    } else if (format == 7 || format == 8) {
        bytes = 4; // code 7 pixels are kept in 32 bits
    } else {
        return;
    }
    const float ends[4] = {points.x0, points.y0, points.x1, points.y1};
    for (float value : ends) {
        // Written as a negated comparison so that NaN is refused as well. The limit also keeps
        // differences below 2^29, so the doubled values passed to the span routines fit in 32
        // bits.
        if (!(std::fabs(value) < kCoordinateLimit)) {
            return;
        }
    }
    // The casts drop the fraction towards zero: 3.9 becomes 3, and -0.9 becomes 0, which is inside
    // the texture.
    int64_t x0 = static_cast<int64_t>(points.x0);
    int64_t y0 = static_cast<int64_t>(points.y0);
    int64_t x1 = static_cast<int64_t>(points.x1);
    int64_t y1 = static_cast<int64_t>(points.y1);
    const uint32_t pixel = PackLineColour(format, colour);
    auto* base = static_cast<uint8_t*>(Lock(0, 0));
    if (base == nullptr) {
        return;
    }
    // The span routines step in whole pixels, so the pitch must divide evenly. From here on each
    // way out has to unlock.
    if (pitch <= 0 || pitch % bytes != 0) {
        Unlock(0, 0);
        return;
    }
    const int32_t rowPixels = pitch / bytes;
    const LineSpanRoutines& spans = LineSpansFor(bytes);
    const int64_t w = width;
    const int64_t h = height;
    // Equal x and equal y are taken first, so the sloped branches have a nonzero length on both
    // axes, as ClipMajorAxis needs for its major one. A single point lands here as a span of
    // length 1.
    if (x0 == x1) {
        if (x0 >= 0 && x0 < w) {
            const int64_t top = std::max<int64_t>(std::min(y0, y1), 0);
            const int64_t bottom = std::min<int64_t>(std::max(y0, y1), h - 1);
            if (top <= bottom) {
                spans.verticalSpan(base, static_cast<int32_t>(top * rowPixels + x0),
                                   static_cast<int32_t>(bottom - top + 1), pixel, rowPixels);
            }
        }
    } else if (y0 == y1) {
        if (y0 >= 0 && y0 < h) {
            const int64_t left = std::max<int64_t>(std::min(x0, x1), 0);
            const int64_t right = std::min<int64_t>(std::max(x0, x1), w - 1);
            if (left <= right) {
                spans.horizontalSpan(base, static_cast<int32_t>(y0 * rowPixels + left),
                                     static_cast<int32_t>(right - left + 1), pixel);
            }
        }
    } else if ((x1 > x0 ? x1 - x0 : x0 - x1) >= (y1 > y0 ? y1 - y0 : y0 - y1)) {
        // Ordering the ends by x gives ClipMajorAxis its a0 < a1, and the same pixels whichever
        // end the caller names first.
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const MajorAxisRun run = ClipMajorAxis(x0, y0, x1, y1, w, h);
        if (run.count > 0) {
            const int64_t dx = x1 - x0;
            const int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
            // From (-2, 0) to (6, 4) in a texture 5 wide and 4 high, steps 2 to 6 are kept: the
            // run starts at pixel (0, 1) with error 0 and count 5. With 8 pixels a row its index
            // is 1 x 8 - 2 + 2 = 8.
            spans.xMajorLine(base, static_cast<int32_t>(run.error), static_cast<int32_t>(run.count),
                             static_cast<int32_t>(2 * dy), static_cast<int32_t>(2 * dy - 2 * dx),
                             y1 > y0 ? rowPixels : -rowPixels,
                             static_cast<int32_t>(run.b * rowPixels + x0 + run.first), pixel);
        }
    } else {
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // The axes trade places: run.first now counts rows and run.b is a column, hence the
        // swapped extents and the different start index.
        const MajorAxisRun run = ClipMajorAxis(y0, x0, y1, x1, h, w);
        if (run.count > 0) {
            const int64_t dy = y1 - y0;
            const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
            spans.yMajorLine(base, static_cast<int32_t>(run.error), static_cast<int32_t>(run.count),
                             static_cast<int32_t>(2 * dx), static_cast<int32_t>(2 * dx - 2 * dy),
                             x1 > x0 ? 1 : -1, static_cast<int32_t>((y0 + run.first) * rowPixels + run.b),
                             pixel, rowPixels);
        }
    }
    Unlock(0, 0);
}
