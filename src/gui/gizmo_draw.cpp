/*
 * Keeps three square bitmaps with a polygon over each, and offers the menus their drawing, font,
 * surface and archive calls. SBUF is a staging area: DrawScaled copies a piece of a picture into
 * it and draws it stretched. BBUF and ABUF each fill the screen with one polygon, which can be
 * drawn and presented as a frame. Init must have succeeded before these polygons show anything,
 * and Exit takes them down again. Text, fonts and surfaces go through the engine held by gVidMan
 * and do nothing useful while there is none.
 */
#include "gui/gizmo_draw.h"

#include <algorithm>

#include "core/dict.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/polygon2d.h"
#include "engine/texture.h"
#include "presentation/vidman.h"

GizmoDraw gGizmoDraw;

namespace {

// Polygon creation values: SBUF's is drawn blended through its texture's alpha, the screen quads opaque.
constexpr uint32_t kSBufStyle = 48;
constexpr uint32_t kScreenStyle = 16;
constexpr uint32_t kPolygonStyle2 = 64;
constexpr uint32_t kWhite = 0xFFFFFF;

// The device's pixel centres lie on whole coordinates: a quad whose corners are drawn half a pixel up and
// left puts each texel's centre on a pixel's centre, so that the menu picture shows texel for pixel at 800 x
// 600 instead of each pixel mixing four texels.
constexpr float kPixelCentre = -0.5f;

// A 4-vertex polygon over the bitmap covering the screen, whose top-left u by v of the texture fills it.
int MakeScreenPolygon(Polygon2D** out, Bitmap2D* bitmap) {
    // A successful result with no polygon counts as a failure too, since the vertices are set
    // through the pointer right after.
    if (Polygon2D::Create(out, 2, bitmap, kScreenStyle, kPolygonStyle2) != kEngineOk || *out == nullptr) {
        return kEngineError;
    }
    const float x0 = kPixelCentre;
    const float y0 = kPixelCentre;
    // The corners are computed once from the screen size at creation, so another screen size needs
    // Init again. At a width of 800 the quad runs from -0.5 to 799.5.
    const float x1 = static_cast<float>(gGfxDevice.screenWidth) + kPixelCentre;
    const float y1 = static_cast<float>(gGfxDevice.screenHeight) + kPixelCentre;
    Polygon2D* p = *out;
    p->SetVertex(0, x0, y0, 0.0f, 0.0f, 0.0f, kWhite);
    p->SetVertex(1, x0, y1, 0.0f, 0.0f, GizmoDraw::kScreenV, kWhite);
    p->SetVertex(2, x1, y1, 0.0f, GizmoDraw::kScreenU, GizmoDraw::kScreenV, kWhite);
    p->SetVertex(3, x1, y0, 0.0f, GizmoDraw::kScreenU, 0.0f, kWhite);
    return kEngineOk;
}

} // namespace

GizmoDraw::~GizmoDraw() {
    Exit();
}

// Read from gVidMan on every call instead of being kept, so the callers test it for null each
// time.
Engine* GizmoDraw::EngineObject() const {
    return gVidMan.engine.engine;
}

int GizmoDraw::Init() {
    // Starting from Exit lets Init be called again: the old polygons and bitmaps go before new
    // ones are made.
    Exit();
    struct Buffer {
        Bitmap2D* bitmap;
        const char* name;
        int32_t side;
    };
    // The bitmaps come first because each polygon is created over one of them. Any failure runs
    // Exit, so a failed Init leaves no half-built set behind.
    for (const Buffer& b : {Buffer{&sbuf_, "SBUF", kSBufSide}, Buffer{&bbuf_, "BBUF", kBBufSide},
                            Buffer{&abuf_, "ABUF", kABufSide}}) {
        if (b.bitmap->Create(b.name, b.side, b.side, kFormat, Texture::kKindSystem) != kEngineOk) {
            Exit();
            return kEngineError;
        }
    }
    if (Polygon2D::Create(&sbufPolygon_, 2, &sbuf_, kSBufStyle, kPolygonStyle2) != kEngineOk ||
        MakeScreenPolygon(&bbufPolygon_, &bbuf_) != kEngineOk ||
        MakeScreenPolygon(&abufPolygon_, &abuf_) != kEngineOk) {
        Exit();
        return kEngineError;
    }
    return kEngineOk;
}

// Takes down what Init built, in reverse: the polygons go before the bitmaps they were created
// over. The fonts are not touched; FreeFonts gives those back.
void GizmoDraw::Exit() {
    for (Polygon2D** polygon : {&sbufPolygon_, &bbufPolygon_, &abufPolygon_}) {
        Polygon2D::Destroy(*polygon);
        *polygon = nullptr;
    }
    for (Bitmap2D* bitmap : {&sbuf_, &bbuf_, &abuf_}) {
        // A bitmap without a texture was not created or is already unloaded. The device drops its
        // binding first, while the texture still exists.
        if (bitmap->texture != nullptr) {
            gGfxDevice.UnbindTexture(bitmap);
            bitmap->Unload();
        }
    }
}

Texture* GizmoDraw::GetScreenTarget() const {
    return gGfxDevice.backBufferTexture;
}

// Gives 0 by 0 while the device has no back-buffer texture.
void GizmoDraw::GetScreenTargetSize(int32_t& width, int32_t& height) const {
    const Texture* target = GetScreenTarget();
    width = target != nullptr ? target->width : 0;
    height = target != nullptr ? target->height : 0;
}

// The path to the target for all three polygons. The null test matters because GetScreenTarget may
// itself be null, and two nulls would otherwise compare equal and pass for the screen.
int GizmoDraw::DrawPolygon(Polygon2D* polygon, Texture* target) {
    if (target != nullptr && target == GetScreenTarget()) {
        // A 3D box of the menus (the car on its display, a replay) leaves the device's viewport on its own
        // rectangle, and the screen's polygons would be cut to it: the menu picture would change inside the
        // box and nowhere else. Setting the screen as the target again gives the viewport all of it.
        gGfxDevice.SetRenderTarget(nullptr, 1);
    }
    return polygon->Draw(target);
}

// Draws the polygon over the back buffer and presents it at once. Without a polygon, before Init
// or after Exit, nothing is presented either.
void GizmoDraw::ShowFrame(Polygon2D* polygon) {
    if (polygon == nullptr) {
        return;
    }
    DrawPolygon(polygon, GetScreenTarget());
    gVidMan.PresentFrame(0);
}

void GizmoDraw::ShowBBufFrame() {
    ShowFrame(bbufPolygon_);
}

// Like ShowBBufFrame but without presenting, so more can be drawn over the picture in the same
// frame.
void GizmoDraw::DrawBBufPolygon() {
    if (bbufPolygon_ != nullptr) {
        DrawPolygon(bbufPolygon_, GetScreenTarget());
    }
}

void GizmoDraw::ShowABufFrame() {
    ShowFrame(abufPolygon_);
}

// Drops the device's binding but does not unload the bitmap, as Exit does; the polygon stays as
// well.
void GizmoDraw::ReleaseABufTexture() {
    if (abuf_.texture != nullptr) {
        gGfxDevice.UnbindTexture(&abuf_);
    }
}

void GizmoDraw::ReleaseBBufTexture() {
    if (bbuf_.texture != nullptr) {
        gGfxDevice.UnbindTexture(&bbuf_);
    }
}

int GizmoDraw::Blit(Texture* source, int32_t sx, int32_t sy, Texture* dest, int32_t dx, int32_t dy,
                    int32_t width, int32_t height) {
    // A null source is an error here, whereas DrawScaled treats it as nothing to draw.
    if (source == nullptr) {
        return kEngineError;
    }
    BlitRect rect;
    rect.sourceX = sx;
    rect.sourceY = sy;
    rect.dest = dest;
    rect.destX = dx;
    rect.destY = dy;
    rect.width = width;
    rect.height = height;
    rect.key = 0;
    rect.unused = 0;
    return source->BlitFrom(rect);
}

// Works in two steps: the source piece is copied into SBUF, then SBUF's polygon is stretched over
// the destination rectangle. Each call overwrites SBUF and the polygon's vertices, so the draw
// must follow its own copy before the next call.
int GizmoDraw::DrawScaled(Texture* source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                          Texture* dest, int32_t x, int32_t y, int32_t drawnWidth, int32_t drawnHeight,
                          const uint32_t colours[4]) {
    // The source piece cannot exceed SBUF. A larger one is cut at kSBufSide while the drawn size
    // stays as asked, so the remaining part is stretched over the whole rectangle. A zero or
    // negative side ends as 0 and counts as success.
    width = std::clamp(width, 0, kSBufSide);
    height = std::clamp(height, 0, kSBufSide);
    if (width == 0 || height == 0 || source == nullptr || sbuf_.texture == nullptr ||
        sbufPolygon_ == nullptr) {
        return kEngineOk;
    }
    // Every pixel goes across, the transparent ones too: SBUF is drawn through its alpha.
    BlitRect copy;
    copy.sourceX = sx;
    copy.sourceY = sy;
    copy.dest = sbuf_.texture;
    copy.width = width;
    copy.height = height;
    copy.key = -1;
    if (source->BlitFrom(copy) != kEngineOk) {
        return kEngineError;
    }
    // The piece fills part of SBUF, so the texture coordinates stop at its edge: a width of half
    // kSBufSide gives u = 0.5. Going to 1 would show leftovers of earlier copies.
    const float u = static_cast<float>(width) / kSBufSide;
    const float v = static_cast<float>(height) / kSBufSide;
    const float x0 = static_cast<float>(x) + kPixelCentre;
    const float y0 = static_cast<float>(y) + kPixelCentre;
    const float x1 = static_cast<float>(x + drawnWidth) + kPixelCentre;
    const float y1 = static_cast<float>(y + drawnHeight) + kPixelCentre;
    // The colours go top-left, bottom-left, bottom-right, top-right, the order in which
    // Gizmo::GetCornerColors fills them. With x = 100 and drawnWidth = 50 the quad runs from 99.5
    // to 149.5.
    sbufPolygon_->SetVertex(0, x0, y0, 0.0f, 0.0f, 0.0f, colours[0]);
    sbufPolygon_->SetVertex(1, x0, y1, 0.0f, 0.0f, v, colours[1]);
    sbufPolygon_->SetVertex(2, x1, y1, 0.0f, u, v, colours[2]);
    sbufPolygon_->SetVertex(3, x1, y0, 0.0f, u, 0.0f, colours[3]);
    return DrawPolygon(sbufPolygon_, dest);
}

int GizmoDraw::FillRect(Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour) {
    if (texture == nullptr) {
        return kEngineError;
    }
    // The leading :: picks the global rectangle type, which this method's own name hides inside
    // the class.
    return texture->FillRect(::FillRect{x, y, width, height, colour});
}

void GizmoDraw::DrawLine(float x1, float y1, float x2, float y2, uint32_t colour, Texture* texture) {
    LinePoints segment{x1, y1, 0.0f, x2, y2, 0.0f};
    // ClipLine answers false for a null texture, so the call below has one.
    if (ClipLine(texture, segment)) {
        texture->DrawLine(segment, colour);
    }
}

// Clips the segment in place, one end at a time and x before y. An end beyond a border slides
// along the line onto it, and the second end is then worked out against the first one's new
// position. False means there is nothing to draw.
bool GizmoDraw::ClipLine(const Texture* texture, LinePoints& segment) {
    if (texture == nullptr) {
        return false;
    }
    // The last pixel column and row, not the size: a texture 800 wide has the limit 799.
    const float limits[2] = {static_cast<float>(texture->width - 1), static_cast<float>(texture->height - 1)};
    float* points[2][2] = {{&segment.x0, &segment.y0}, {&segment.x1, &segment.y1}};
    for (int end = 0; end < 2; ++end) {
        float* const* point = points[end];
        float* const* partner = points[1 - end];
        for (int axis = 0; axis < 2; ++axis) {
            const int other = 1 - axis;
            float& a = *point[axis];
            float& b = *point[other];
            const float pa = *partner[axis];
            const float pb = *partner[other];
            float target = 0.0f;
            if (a < 0.0f) {
                // With both ends beyond the same border no part of the line can show. Passing this
                // test also means a and pa differ, so the division below cannot be by zero.
                if (pa < 0.0f) {
                    return false;
                }
                target = 0.0f;
            } else if (a > limits[axis]) {
                // A partner exactly on the far border is refused too, as the line would do no more
                // than touch it there.
                if (pa >= limits[axis]) {
                    return false;
                }
                target = limits[axis];
            } else {
                continue;
            }
            // Moves the other coordinate by the same share of the way to the partner. From (-10,
            // 0) to (10, 20), x goes to 0 and y becomes 0 + 10 * 20 / 20 = 10. It has to come
            // before a is overwritten, since it needs the old value.
            b += (target - a) * (pb - b) / (pa - a);
            a = target;
        }
    }
    // A segment shrunk to one point, or given as one, is not drawn.
    return segment.x0 != segment.x1 || segment.y0 != segment.y1;
}

// Loads in the same kFormat as the three bitmaps. The output is cleared before the engine is
// looked up, so an early failure leaves null there. The caller gives the surface back through
// FreeSurface.
int GizmoDraw::LoadSurface(Texture** out, const char* file, uint32_t flags) {
    if (out == nullptr) {
        return kEngineError;
    }
    *out = nullptr;
    Engine* engine = EngineObject();
    if (engine == nullptr || file == nullptr) {
        return kEngineError;
    }
    return engine->LoadTexture(out, file, kFormat, flags);
}

void GizmoDraw::FreeSurface(Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    // Release comes before the object itself is deleted; the caller's pointer is dead afterwards.
    texture->Release();
    delete texture;
}

int GizmoDraw::LoadFont(const char* file) {
    Engine* engine = EngineObject();
    if (engine == nullptr) {
        return kEngineError;
    }
    Font* font = nullptr;
    const int result = engine->LoadFont(&font, file, kFontFlags);
    if (result != kEngineOk || font == nullptr) {
        // The engine's own error code is passed on; success without a font becomes kEngineError.
        return result != kEngineOk ? result : kEngineError;
    }
    // The engine may hand back a font already in the list. It is entered once, so that FreeFonts
    // does not free it twice.
    if (std::find(fonts_, fonts_ + fontCount_, font) == fonts_ + fontCount_ && fontCount_ < kMaxFonts) {
        fonts_[fontCount_++] = font;
    }
    return kEngineOk;
}

// Without an engine the fonts are merely forgotten. The count returns to 0, so a second call has
// nothing to free.
void GizmoDraw::FreeFonts() {
    Engine* engine = EngineObject();
    for (int i = 0; i < fontCount_; ++i) {
        if (engine != nullptr) {
            engine->FreeFont(fonts_[i]);
        }
        fonts_[i] = nullptr;
    }
    fontCount_ = 0;
}

// Both sizes stay 0 when the engine, font name or text is missing, and either output may be null.
// The text is measured as given, so text drawn with translation must be translated before it is
// measured.
void GizmoDraw::MeasureText(const char* fontName, const char* text, int32_t* width, int32_t* height) const {
    int32_t w = 0;
    int32_t h = 0;
    Engine* engine = EngineObject();
    if (engine != nullptr && fontName != nullptr && text != nullptr) {
        engine->MeasureFontText(fontName, text, &w, &h);
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

void GizmoDraw::DrawText(const char* fontName, const char* text, int32_t x, int32_t y, Texture* target,
                         bool translate) const {
    Engine* engine = EngineObject();
    if (engine == nullptr || fontName == nullptr || target == nullptr) {
        return;
    }
    // Declared outside the branch because text may point into it until the engine has drawn the
    // string.
    char translated[Dictionary::kOutputSize];
    if (text == nullptr) {
        // A null text is drawn as an empty string and skips the dictionary.
        text = "";
    } else if (translate) {
        gDictionary.Translate(text, translated, sizeof translated);
        text = translated;
    }
    engine->DrawFontText(fontName, text, x, y, target);
}

int GizmoDraw::OpenMas(const char* file, MasArchive** out) {
    if (out == nullptr) {
        return kEngineError;
    }
    *out = nullptr;
    // Static, so archives open without an engine object. The output is cleared again on failure,
    // so the caller never sees a partly opened archive.
    const int result = Engine::OpenMasFile(out, file);
    if (result != kEngineOk) {
        *out = nullptr;
    }
    return result;
}

void GizmoDraw::CloseMas(MasArchive* archive) {
    if (archive != nullptr) {
        Engine::CloseMasFile(archive);
    }
}
