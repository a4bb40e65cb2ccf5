/*
 * Draws a rectangular panel on the screen, optionally textured with a bitmap, and text cut to fit
 * inside it. The free functions place a box by anchor, look up fonts by name, measure and draw
 * text, and project world points to pixels; the panel builds on the first three. Creation releases
 * earlier resources, loads the bitmap, makes the polygon and then places it. Size, position and
 * colour are kept in pixel-based fields, and their setters rewrite the polygon's four vertices
 * from them. Fonts are shared through the device's list, so drawing changes a font's scale and
 * colour just for the call.
 */
#include "engine/screen_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/polygon2d.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

// Bitmap and polygon words of a panel: full resolution, load flags 2052, styles 32 and 192.
constexpr uint32_t kBitmapLoadFlags = 2052;
constexpr uint32_t kPolygonStyle1 = 32;
constexpr uint32_t kPolygonStyle2 = 192;
constexpr int32_t kPolygonFormat = 2;
// Below this a view-space depth counts as behind the eye.
constexpr float kPanelMinDepth = 0.0f;

// Width of one character for cutting a text: "AbCd" measured in the same font and scale, a quarter.
constexpr char kWidthSample[] = "AbCd";
constexpr int32_t kMaxCharWidth = 1000;
constexpr int32_t kMaxDropped = 1000;

// For a batched font the caller applies the font's scale to measured sizes and to draw positions;
// other fonts are used with plain pixel values.
bool Batched(const Font& font) {
    return (font.flags & Font::kFlagBatched) != 0;
}

float ScreenWidth() {
    return static_cast<float>(gGfxDevice.screenWidth);
}

float ScreenHeight() {
    return static_cast<float>(gGfxDevice.screenHeight);
}

} // namespace

// Turns an anchor point into the top-left corner of a w by h box. The tables count halves, so 2
// takes off the full extent and 1 half of it, rounded toward zero. Anchor 8 with x=100, y=50,
// w=41, h=20 takes off 20 and 10, giving 80, 40. An anchor outside 0 to 8 returns false and leaves
// the outputs untouched, so callers set their fallback first.
bool AnchorOffset(int32_t anchor, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* left, int32_t* top) {
    static constexpr int32_t kAcross[9] = {0, 2, 1, 0, 2, 1, 0, 2, 1}; // halves of w taken off x
    static constexpr int32_t kDown[9] = {0, 0, 0, 2, 2, 2, 1, 1, 1};   // halves of h taken off y
    if (anchor < 0 || anchor > 8) {
        return false;
    }
    const int32_t across = kAcross[anchor] == 2 ? w : (kAcross[anchor] == 1 ? w / 2 : 0);
    const int32_t down = kDown[anchor] == 2 ? h : (kDown[anchor] == 1 ? h / 2 : 0);
    *left = x - across;
    *top = y - down;
    return true;
}

// The comparison is case-sensitive and the first match in the list wins. The returned font belongs
// to the list, not to the caller.
Font* FindScreenFont(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (Font* font = gGfxDevice.fontList; font != nullptr; font = font->next) {
        if (std::strcmp(font->name, name) == 0) {
            return font;
        }
    }
    return nullptr;
}

// An unknown font or a null text measures 0 by 0. Batched sizes are multiplied by both the font's
// own scale and the given one, then truncated: width 50 with font scale 0.5 and sx 3 gives 75. For
// other fonts sx and sy have no effect.
void MeasureFontText(const char* font, const char* text, float sx, float sy, int32_t* width,
                     int32_t* height) {
    int32_t w = 0;
    int32_t h = 0;
    const Font* f = FindScreenFont(font);
    if (f != nullptr && text != nullptr) {
        f->MeasureText(text, &w, &h, 0);
        if (Batched(*f)) {
            w = static_cast<int32_t>(static_cast<float>(w) * f->xScale * sx);
            h = static_cast<int32_t>(static_cast<float>(h) * f->yScale * sy);
        }
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

void DrawFontText(const char* font, const char* text, int32_t x, int32_t y, uint32_t colour, int32_t anchor,
                  float sx, float sy, Texture* target) {
    Font* f = FindScreenFont(font);
    if (f == nullptr || text == nullptr) {
        return;
    }
    // The font object is shared with its other users, so its scale and colour are put back after
    // drawing.
    const float savedX = f->xScale;
    const float savedY = f->yScale;
    const uint32_t savedColour = f->colour;
    int32_t w = 0;
    int32_t h = 0;
    // Measuring must come before SetScale below: it already multiplies the font's current scale by
    // sx and sy, so a later call would count them twice.
    MeasureFontText(font, text, sx, sy, &w, &h);
    int32_t left = x;
    int32_t top = y;
    // With an invalid anchor the text keeps x, y as its top-left corner.
    AnchorOffset(anchor, x, y, w, h, &left, &top);
    f->SetColor(colour);
    if (Batched(*f)) {
        // The batched font multiplies its positions by its scale: the corner is given in its units.
        f->SetScale(savedX * sx, savedY * sy);
        // With a combined scale of 2, a left edge at pixel 100 is passed as 50. A zero scale would
        // divide by zero, so it gives position 0.
        const float ux = f->xScale != 0.0f ? static_cast<float>(left) / f->xScale : 0.0f;
        const float uy = f->yScale != 0.0f ? static_cast<float>(top) / f->yScale : 0.0f;
        f->DrawText(text, static_cast<int32_t>(ux), static_cast<int32_t>(uy), target);
    } else {
        f->DrawText(text, left, top, target);
    }
    f->SetScale(savedX, savedY);
    f->SetColor(savedColour);
}

// Gives the pixel position of a world point and its straight-line distance from the eye. It
// returns false, with the outputs untouched, for a null view, a point beyond range or one not in
// front of the eye. True does not mean the pixel lies on the screen, as no bounds are tested. Null
// outputs are skipped.
bool ProjectToScreen(const View* view, const Vector3& point, int32_t* screenX, int32_t* screenY,
                     float* distance, float range) {
    if (view == nullptr) {
        return false;
    }
    // Views keep the negated position of their eye.
    const float dx = point.x + view->position[0];
    const float dy = point.y + view->position[1];
    const float dz = point.z + view->position[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a NaN distance is rejected too; the depth test below
    // works the same way.
    if (!(d <= range)) {
        return false;
    }
    const Vector3 q = TransformEnginePoint(point, view->viewMatrix);
    if (!(q.z > kPanelMinDepth)) {
        return false;
    }
    // Perspective division: q.x=2, scale 400, depth 4 and centre 320 give 2*400/4+320 = 520. A
    // tiny depth can overflow to infinity, hence the finite test; the clamp below then keeps the
    // conversion within the 32-bit range.
    const float x = q.x * view->pixelScale[0] / q.z + view->centre[0];
    const float y = q.y * view->pixelScale[1] / q.z + view->centre[1];
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    if (screenX != nullptr) {
        *screenX = static_cast<int32_t>(std::clamp(x, -1.0e9f, 1.0e9f));
    }
    if (screenY != nullptr) {
        *screenY = static_cast<int32_t>(std::clamp(y, -1.0e9f, 1.0e9f));
    }
    if (distance != nullptr) {
        *distance = d;
    }
    return true;
}

ScreenPanel::~ScreenPanel() {
    Free();
}

// Can be called again on a live panel, replacing its contents. Returns 0, or 1 when the bitmap or
// polygon cannot be made; the panel is then empty, with its font name and text scales reset as
// well.
int ScreenPanel::Create(uint32_t colour, const char* bitmapFile, float x, float y, int32_t depth,
                        int32_t width, int32_t height, int32_t anchor, const char* masFile) {
    // Free resets the font name and text scales, so they are carried across it in locals. This is
    // what lets a font be chosen before creation.
    TextBuffer font;
    font.Assign(font_.Text());
    const float scaleX = textScaleX_;
    const float scaleY = textScaleY_;
    Free();
    font_.Assign(font.Text());
    textScaleX_ = scaleX;
    textScaleY_ = scaleY;
    if (bitmapFile != nullptr && bitmapFile[0] != '\0') {
        MasArchive* archive = nullptr;
        if (masFile != nullptr && masFile[0] != '\0') {
            Engine::OpenMasFile(&archive, masFile);
        }
        bitmap_ = new Bitmap2D;
        bitmap_->flags |= Bitmap2D::kFlagFullResolution;
        const int loaded = bitmap_->Load(bitmapFile, 0, kBitmapLoadFlags);
        // The archive is open just for the load and is closed before the result is tested, so the
        // failure path closes it too.
        if (archive != nullptr) {
            Engine::CloseMasFile(archive);
        }
        if (loaded != kEngineOk) {
            Free();
            return 1;
        }
    }
    Polygon2D::Create(&polygon_, kPolygonFormat, bitmap_, kPolygonStyle1, kPolygonStyle2);
    if (polygon_ == nullptr) {
        Free();
        return 1;
    }
    // The size must be stored before SetPosition, which uses it to resolve the anchor and then
    // writes the vertices.
    width_ = width;
    height_ = height;
    colour_ = colour;
    SetPosition(x, y, depth, anchor);
    return 0;
}

// Fractions become pixels at the moment of the call: a width of 0.25 on an 800 pixel screen is
// stored as 200. A later change of screen size does not move or resize the panel.
int ScreenPanel::CreateRelative(uint32_t colour, const char* bitmapFile, float x, float y, int32_t depth,
                                float width, float height, int32_t anchor, const char* masFile) {
    return Create(colour, bitmapFile, x * ScreenWidth(), y * ScreenHeight(), depth,
                  static_cast<int32_t>(width * ScreenWidth()), static_cast<int32_t>(height * ScreenHeight()),
                  anchor, masFile);
}

int ScreenPanel::CreateWithFont(const char* font, uint32_t colour, const char* bitmapFile, float x, float y,
                                int32_t depth, float width, float height, int32_t anchor,
                                const char* masFile) {
    // Set first because Create preserves the current font name; null clears it.
    font_.Assign(font != nullptr ? font : "");
    return CreateRelative(colour, bitmapFile, x, y, depth, width, height, anchor, masFile);
}

// The stored top-left corner stays put, so a panel placed by another anchor grows to the right and
// down until SetPosition is called again.
void ScreenPanel::SetSize(int32_t w, int32_t h) {
    width_ = w;
    height_ = h;
    UpdateVertices();
}

void ScreenPanel::SetSizeRelative(float w, float h) {
    SetSize(static_cast<int32_t>(w * ScreenWidth()), static_cast<int32_t>(h * ScreenHeight()));
}

// The anchor is resolved once with the current size and is not kept. An invalid anchor leaves the
// old corner in place, but the depth still changes.
void ScreenPanel::SetPosition(float x, float y, int32_t depth, int32_t anchor) {
    int32_t left = 0;
    int32_t top = 0;
    if (AnchorOffset(anchor, static_cast<int32_t>(x), static_cast<int32_t>(y), width_, height_, &left,
                     &top)) {
        x_ = static_cast<float>(left);
        y_ = static_cast<float>(top);
    }
    depth_ = depth;
    UpdateVertices();
}

void ScreenPanel::SetPositionRelative(float x, float y, int32_t depth, int32_t anchor) {
    SetPosition(x * ScreenWidth(), y * ScreenHeight(), depth, anchor);
}

void ScreenPanel::SetColour(uint32_t colour) {
    colour_ = colour;
    UpdateVertices();
}

void ScreenPanel::SetTextScale(float x, float y) {
    textScaleX_ = x;
    textScaleY_ = y;
}

// Rebuilds all four corners from the fields, running top left, bottom left, bottom right, top
// right. Without a polygon it does nothing, so setters on an empty panel just store their values.
void ScreenPanel::UpdateVertices() {
    if (polygon_ == nullptr) {
        return;
    }
    const auto z = static_cast<float>(depth_);
    const float right = x_ + static_cast<float>(width_);
    const float bottom = y_ + static_cast<float>(height_);
    polygon_->SetVertex(0, x_, y_, z, 0.0f, 0.0f, colour_);
    polygon_->SetVertex(1, x_, bottom, z, 0.0f, v_, colour_);
    polygon_->SetVertex(2, right, bottom, z, u_, v_, colour_);
    polygon_->SetVertex(3, right, y_, z, u_, 0.0f, colour_);
}

int ScreenPanel::Draw(Texture* target) {
    if (polygon_ == nullptr) {
        return -1;
    }
    return polygon_->Draw(target) == kEngineOk ? 0 : -1;
}

// Null selects the panel's own font; an empty name is passed on as given and finds no font.
const char* ScreenPanel::FontOrOwn(const char* font) const {
    return font != nullptr ? font : font_.Text();
}

// A scale that is not positive falls back to the panel's stored one, which this call leaves
// unchanged. The fractions are relative to the screen, not the panel, and are 0 when the screen
// size is 0.
void ScreenPanel::MeasureText(const char* text, float sx, float sy, const char* font, int32_t* width,
                              int32_t* height, float* widthFraction, float* heightFraction) const {
    int32_t w = 0;
    int32_t h = 0;
    MeasureFontText(FontOrOwn(font), text, sx > 0.0f ? sx : textScaleX_, sy > 0.0f ? sy : textScaleY_, &w,
                    &h);
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    if (widthFraction != nullptr) {
        *widthFraction = gGfxDevice.screenWidth > 0 ? static_cast<float>(w) / ScreenWidth() : 0.0f;
    }
    if (heightFraction != nullptr) {
        *heightFraction = gGfxDevice.screenHeight > 0 ? static_cast<float>(h) / ScreenHeight() : 0.0f;
    }
}

// Draws the text at an anchor offset from the panel's top-left corner, dropping characters until
// it fits. Positive scales are stored and stay in force for later calls.
void ScreenPanel::DrawText(const char* text, int32_t dx, int32_t dy, uint32_t colour, int32_t anchor,
                           float sx, float sy, const char* font) {
    if (text == nullptr) {
        return;
    }
    if (sx > 0.0f) {
        textScaleX_ = sx;
    }
    if (sy > 0.0f) {
        textScaleY_ = sy;
    }
    const char* name = FontOrOwn(font);
    char line[kMaxTextLength + 1];
    // Cutting works on a local copy, leaving the caller's text intact. strncpy writes no
    // terminator when the text fills the limit, so one is added.
    std::strncpy(line, text, kMaxTextLength);
    line[kMaxTextLength] = '\0';
    char* start = line;
    const auto panelLeft = static_cast<int32_t>(x_);
    const auto panelTop = static_cast<int32_t>(y_);
    const int32_t panelRight = panelLeft + width_;
    const int32_t panelBottom = panelTop + height_;
    // Each pass measures and anchors the remaining text afresh, since a shorter text moves unless
    // it is left-anchored. Every pass that continues removes at least one character, so the loop
    // ends.
    for (;;) {
        int32_t w = 0;
        int32_t h = 0;
        MeasureFontText(name, start, textScaleX_, textScaleY_, &w, &h);
        int32_t left = panelLeft + dx;
        int32_t top = panelTop + dy;
        AnchorOffset(anchor, panelLeft + dx, panelTop + dy, w, h, &left, &top);
        if (left >= panelLeft && top >= panelTop && left + w <= panelRight && top + h <= panelBottom) {
            // The corner is already resolved, so anchor 0 is passed to avoid applying the offset
            // twice.
            DrawFontText(name, start, left, top, colour, 0, textScaleX_, textScaleY_, nullptr);
            return;
        }
        // Dropping characters cannot cure a vertical overflow, so nothing is drawn. A zero width
        // covers an unknown font and an empty text.
        if (top < panelTop || top + h > panelBottom || w <= 0) {
            return;
        }
        int32_t sample = 0;
        MeasureFontText(name, kWidthSample, textScaleX_, textScaleY_, &sample, nullptr);
        // An estimate that decides how many characters to drop at once; the lower bound of 1
        // prevents division by zero.
        const int32_t charWidth = std::clamp(sample / 4, 1, kMaxCharWidth);
        const auto length = static_cast<int32_t>(std::strlen(start));
        // Overflow on the left drops leading characters, so right-anchored text keeps its end.
        // With the panel at 100, text at 75 and a character width of 10, two go and the next pass
        // measures again.
        if (left < panelLeft) {
            const int32_t drop = std::clamp((panelLeft - left) / charWidth, 1, kMaxDropped);
            if (drop >= length) {
                return;
            }
            start += drop;
        } else {
            // Overflow on the right cuts the tail: 30 pixels too many at 10 per character removes
            // three.
            const int32_t drop = std::clamp((left + w - panelRight) / charWidth, 1, kMaxDropped);
            if (drop >= length) {
                return;
            }
            start[length - drop] = '\0';
        }
    }
}

// Returns the panel to its empty state and may be called repeatedly. The polygon goes first
// because it was created with the bitmap's pointer.
void ScreenPanel::Free() {
    if (polygon_ != nullptr) {
        Polygon2D::Destroy(polygon_);
        polygon_ = nullptr;
    }
    if (bitmap_ != nullptr) {
        bitmap_->Unload();
        delete bitmap_;
        bitmap_ = nullptr;
    }
    x_ = 0.0f;
    y_ = 0.0f;
    depth_ = 0;
    width_ = 0;
    height_ = 0;
    colour_ = 0;
    u_ = 1.0f;
    v_ = 1.0f;
    font_.Reset();
    textScaleX_ = 1.0f;
    textScaleY_ = 1.0f;
}
