#pragma once

#include <cstdint>

#include "core/text_buffer.h"

struct Bitmap2D;
struct Font;
struct Polygon2D;
struct Texture;
struct View;
struct Vector3;

// Where a box of size (w, h) placed at (x, y) has its top-left corner, by anchor: 0 (x, y), 1 (x - w, y),
// 2 (x - w/2, y), 3 (x, y - h), 4 (x - w, y - h), 5 (x - w/2, y - h), 6 (x, y - h/2), 7 (x - w, y - h/2),
// 8 (x - w/2, y - h/2), halves in whole pixels. False, with the corner untouched, for any other anchor.
bool AnchorOffset(int32_t anchor, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* left, int32_t* top);

// The registered font of that name (the engine keeps them upper-cased), or null.
Font* FindScreenFont(const char* name);

// The size in screen pixels of a text drawn with the named font at its scale times (sx, sy); 0 and 0 when
// the font is not registered. A font drawn by copying glyphs (blit mode) cannot be scaled: it measures and
// draws at its own size.
void MeasureFontText(const char* font, const char* text, float sx, float sy, int32_t* width, int32_t* height);

// Draws the text with the named font, its scale times (sx, sy) and the colour for this call only (the
// font's scale and colour are restored), its box placed by the anchor at (x, y) screen pixels, on the
// target (the frame's screen when null). Nothing when the font is not registered.
void DrawFontText(const char* font, const char* text, int32_t x, int32_t y, uint32_t colour, int32_t anchor,
                  float sx, float sy, Texture* target);

// The world point seen from the view: false when it lies farther than range (m) from the view's eye or
// behind it; else its screen point (pixels, y down from the top, not held to the viewport) and its
// distance from the eye (m).
bool ProjectToScreen(const View* view, const Vector3& point, int32_t* screenX, int32_t* screenY,
                     float* distance, float range);

// A 2D box on the screen: four screen vertices drawn as a fan, translucent in the panel's colour or
// textured with the panel's own bitmap, and text placed and cut to fit inside it with a font of the panel's
// own. Positions are screen pixels (relative forms take fractions of the screen). Main thread only.
class ScreenPanel {
public:
    // Text copied for drawing: at most this many characters.
    static constexpr int kMaxTextLength = 127;

    ScreenPanel() = default;
    ~ScreenPanel();
    ScreenPanel(const ScreenPanel&) = delete;
    ScreenPanel& operator=(const ScreenPanel&) = delete;

    // Frees the panel, then with a bitmap file loads it at full resolution (from the MAS archive, opened
    // for the load, when one is named), makes the polygon over it, stores size and colour and places the
    // panel by the anchor. 0, or 1 when the bitmap or the polygon cannot be made (the panel is then
    // free).
    int Create(uint32_t colour, const char* bitmapFile, float x, float y, int32_t depth, int32_t width,
               int32_t height, int32_t anchor, const char* masFile);
    // Create with position and size as fractions of the screen.
    int CreateRelative(uint32_t colour, const char* bitmapFile, float x, float y, int32_t depth, float width,
                       float height, int32_t anchor, const char* masFile);
    // CreateRelative with the panel's text font named first.
    int CreateWithFont(const char* font, uint32_t colour, const char* bitmapFile, float x, float y,
                       int32_t depth, float width, float height, int32_t anchor, const char* masFile);

    void SetSize(int32_t w, int32_t h);
    void SetSizeRelative(float w, float h);
    // The panel's top-left corner by the anchor from (x, y); an unknown anchor keeps the corner.
    void SetPosition(float x, float y, int32_t depth, int32_t anchor);
    void SetPositionRelative(float x, float y, int32_t depth, int32_t anchor);
    void SetColour(uint32_t colour);
    void SetTextScale(float x, float y);

    // Draws the box on the target (the frame's screen when null); 0, or -1 when it has no polygon or the
    // device refused.
    int Draw(Texture* target);
    // Draws the text with its box placed by the anchor at (x + dx, y + dy) of the panel, in the colour.
    // Scales above 0 replace the panel's text scale; a null font takes the panel's. A text that does not fit
    // loses characters from the end (or, when it starts left of the panel, from the front) until it fits;
    // it is not drawn when its box lies above or below the panel, or when nothing of it would fit.
    void DrawText(const char* text, int32_t dx, int32_t dy, uint32_t colour, int32_t anchor, float sx,
                  float sy, const char* font);
    // The text's size with the font (null: the panel's) at the text scale times (sx, sy) where those are
    // above 0: pixels, and fractions of the screen's width and height (each output may be null).
    void MeasureText(const char* text, float sx, float sy, const char* font, int32_t* width, int32_t* height,
                     float* widthFraction, float* heightFraction) const;
    // Frees the bitmap and the polygon and resets every field.
    void Free();

    float X() const { return x_; }
    float Y() const { return y_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Depth() const { return depth_; }
    uint32_t Colour() const { return colour_; }
    const char* FontName() const { return font_.Text(); }
    float TextScaleX() const { return textScaleX_; }
    float TextScaleY() const { return textScaleY_; }
    const Polygon2D* Polygon() const { return polygon_; }

private:
    // Writes the four vertices from the fields.
    void UpdateVertices();
    const char* FontOrOwn(const char* font) const;

    Polygon2D* polygon_ = nullptr; // owned (Polygon2D::Destroy)
    Bitmap2D* bitmap_ = nullptr;   // owned
    float x_ = 0.0f;               // top-left corner, pixels
    float y_ = 0.0f;
    int32_t depth_ = 0;
    int32_t width_ = 0; // pixels
    int32_t height_ = 0;
    uint32_t colour_ = 0; // 0xAARRGGBB
    float u_ = 1.0f;      // texture extent
    float v_ = 1.0f;
    TextBuffer font_;
    float textScaleX_ = 1.0f;
    float textScaleY_ = 1.0f;
};
