#pragma once

#include <cstdint>

#include "engine/bitmap2d.h"

class Engine;
class MasArchive;
struct Font;
struct LinePoints;
struct Polygon2D;
struct Texture;

// The thin drawing layer between the menus and the 3D engine. The menus compose the 800 x 600 menu picture
// in a 1024 x 1024 scratch bitmap ("BBUF") and show it as one textured screen quad; a 256 x 256 bitmap
// ("SBUF") carries pieces drawn scaled with corner colours; a 512 x 512 bitmap ("ABUF") is a second full
// screen picture the video manager shows its loading screens with. It also wraps the engine's picture, font,
// text and archive calls and keeps the list of fonts it loaded. One global object, main thread only; the
// bitmaps live while the display device does (Init after the device is made, Exit before it goes).
//
// The bitmaps are 32-bit system-memory textures whose device copies the engine makes on demand; the
// platform layer records the rectangles each blit and fill changes, so a frame's upload of BBUF sends only
// the parts of the menu picture that were repainted.
class GizmoDraw {
public:
    static constexpr int32_t kSBufSide = 256;
    static constexpr int32_t kBBufSide = 1024;
    static constexpr int32_t kABufSide = 512;
    // The menu screen inside BBUF (and the fractions of BBUF and ABUF it takes).
    static constexpr int32_t kScreenWidth = 800;
    static constexpr int32_t kScreenHeight = 600;
    static constexpr float kScreenU = 0.78125f;
    static constexpr float kScreenV = 0.5859375f;
    // Engine pixel-format code of the bitmaps and the pictures: 32-bit with alpha.
    static constexpr uint32_t kFormat = 8;
    // Flags of the engine's font load: blit mode with the colour key.
    static constexpr uint32_t kFontFlags = 0x10801;

    GizmoDraw() = default;
    ~GizmoDraw();
    GizmoDraw(const GizmoDraw&) = delete;
    GizmoDraw& operator=(const GizmoDraw&) = delete;

    // Creates SBUF, BBUF and ABUF and their polygons (BBUF's and ABUF's covering the screen the device
    // has now). 0, or the engine's error with nothing kept.
    int Init();
    // Frees the polygons and bitmaps.
    void Exit();
    bool IsReady() const { return bbuf_.texture != nullptr; }

    // BBUF drawn onto the screen and presented: one whole frame of the menu picture.
    void ShowBBufFrame();
    // The same without presenting (the caller draws more on top first).
    void DrawBBufPolygon();
    void ShowABufFrame();
    // Release the bitmaps' device copies before a session starts; nothing before Init.
    void ReleaseABufTexture();
    void ReleaseBBufTexture();
    Texture* GetBBufTexture() const { return bbuf_.texture; }
    Texture* GetABufTexture() const { return abuf_.texture; }
    // The engine's back buffer, which the texture-drawing mode of the gizmos draws into, and its size.
    Texture* GetScreenTarget() const;
    void GetScreenTargetSize(int32_t& width, int32_t& height) const;

    // A plain rectangle copy: source pixels that the colour key made transparent (0x00000000) are left out.
    int Blit(Texture* source, int32_t sx, int32_t sy, Texture* dest, int32_t dx, int32_t dy, int32_t width,
             int32_t height);
    // The source rectangle (width and height held to 0..256; nothing for 0) copied into SBUF and drawn
    // through SBUF's polygon onto dest at (x, y, drawn width, drawn height) with the four corner colours
    // (top-left, bottom-left, bottom-right, top-right).
    int DrawScaled(Texture* source, int32_t sx, int32_t sy, int32_t width, int32_t height, Texture* dest,
                   int32_t x, int32_t y, int32_t drawnWidth, int32_t drawnHeight, const uint32_t colours[4]);
    int FillRect(Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    // The segment clipped to the texture, then drawn when something is left.
    void DrawLine(float x1, float y1, float x2, float y2, uint32_t colour, Texture* texture);
    // Clips the segment in place to the texture's pixels 0..W-1 and 0..H-1; false when nothing of non-zero
    // length remains (or there is no texture).
    static bool ClipLine(const Texture* texture, LinePoints& segment);

    // Pictures: the engine's texture load of the file at 32 bits with the texture flags; 0 with the texture
    // in out, else the engine's error and out null.
    int LoadSurface(Texture** out, const char* file, uint32_t flags);
    void FreeSurface(Texture* texture);
    // Fonts: the engine's font load (blit mode, colour key); a font it gives is listed. 0 or the error.
    int LoadFont(const char* file);
    // Every listed font released through the engine; the list emptied.
    void FreeFonts();
    int FontCount() const { return fontCount_; }
    // Width and height of the text in the named font; 0, 0 when there is no such font.
    void MeasureText(const char* fontName, const char* text, int32_t* width, int32_t* height) const;
    // The text (translated through the dictionary when asked; a null text draws nothing) in the named font
    // at (x, y) of the target.
    void DrawText(const char* fontName, const char* text, int32_t x, int32_t y, Texture* target,
                  bool translate) const;
    // Archives through the engine: 0 with the archive, else the engine's error and a null archive.
    int OpenMas(const char* file, MasArchive** out);
    void CloseMas(MasArchive* archive);

private:
    static constexpr int kMaxFonts = 64;

    Engine* EngineObject() const;
    // One complete frame of a bitmap's screen polygon.
    void ShowFrame(Polygon2D* polygon);
    // Draws a polygon onto a target; on the screen, over the whole of it.
    int DrawPolygon(Polygon2D* polygon, Texture* target);

    Bitmap2D sbuf_;
    Bitmap2D bbuf_;
    Bitmap2D abuf_;
    Polygon2D* sbufPolygon_ = nullptr;
    Polygon2D* bbufPolygon_ = nullptr;
    Polygon2D* abufPolygon_ = nullptr;
    // Fonts this layer loaded, in load order; the engine's font list owns them.
    Font* fonts_[kMaxFonts] = {};
    int fontCount_ = 0;
};

extern GizmoDraw gGizmoDraw;
