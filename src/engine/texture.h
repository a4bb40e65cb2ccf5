#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/engine_error.h"

namespace platform::gfx {
class Surface;
class Texture;
} // namespace platform::gfx

struct LinePoints;
struct Texture;

// Rectangle records handed by value to the texture's fills and copies.

// Pixels; colour 0xAARRGGBB.
struct FillRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t colour = 0;
};

// Fractions of the texture's width and height.
struct FillRectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t colour = 0;
};

// Source point in the texture copied from, destination point in dest, pixels. The key selects the pixels
// left out (see Texture::BlitFrom); the ninth word is not used by the integer copy.
struct BlitRect {
    int32_t sourceX = 0;
    int32_t sourceY = 0;
    Texture* dest = nullptr; // not owned
    int32_t destX = 0;
    int32_t destY = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t key = -1;
    int32_t unused = 0;
};

// The same words as BlitRect with the six coordinates as floats. mode < 0: the coordinates are pixels;
// mode >= 0: the source point, width and height are fractions of the source texture's size and the
// destination point a fraction of the destination texture's size.
struct BlitRectF {
    float sourceX = 0.0f;
    float sourceY = 0.0f;
    Texture* dest = nullptr; // not owned
    float destX = 0.0f;
    float destY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    int32_t key = -1;
    int32_t mode = -1;
};

// The engine's picture: one image of a width, height and pixel format that owns up to four device resources
// of different kinds. The device operations that create, copy, lock and fill the resources are GfxDevice's;
// the owner frees a texture with Release and then deletes the record (Engine::DestroyTexture does both).
// The destructor releases nothing: some records (the device's back buffer) only name a resource.
struct Texture {
    // Kinds (the low four flag bits; a texture may hold several).
    static constexpr uint32_t kKindImage = 0x1;        // image surface, system memory, lockable
    static constexpr uint32_t kKindRenderTarget = 0x2; // render-target surface
    static constexpr uint32_t kKindSystem = 0x4;       // system-memory texture: the master copy
    static constexpr uint32_t kKindDevice = 0x8;       // device texture
    static constexpr uint32_t kKindMask = 0xF;
    static constexpr uint32_t kFlagNoAlpha = 0x10;
    static constexpr uint32_t kFlagReadOnly = 0x100; // lock requests only
    static constexpr uint32_t kFlagResident = 0x400;
    static constexpr uint32_t kFlagKeyColor = 0x800;
    static constexpr uint32_t kFlagMipGenerated = 0x2000;
    static constexpr uint32_t kFlagMipFiles = 0x4000;
    static constexpr uint32_t kFlagExplicitFormat = 0x8000;
    static constexpr uint32_t kFlagRenderTarget = 0x40000;
    static constexpr uint32_t kFlagRenderTargetUsage = 0x80000;
    static constexpr uint32_t kFlagNoDepthSurface = 0x200000;
    static constexpr uint32_t kFlagOwnAlpha = 0x800000;
    static constexpr uint32_t kFlagNoCopy = 0x1000000;

    static constexpr uint32_t kDefaultFormat = 6;
    static constexpr uint32_t kUndefinedFormat = 255;

    // Image names longer than this are cut to kMaxNameLength - 1 characters before the search.
    static constexpr size_t kMaxNameLength = 768;

    Texture() { ClearEngineErrorText(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Bits per pixel of an engine format code: 1, 2, 4 for codes 1 to 3, 8 for 4, 16 for 5 and 6, 24 for
    // 7, 32 for 8, 1 for the compressed codes 9 to 13; 0 for any other code.
    static uint32_t BitsOfFormat(uint32_t code);

    // Code 0 without kFlagExplicitFormat takes the device's display format; "Undefined video format" and -1
    // when there is none. An unknown code is stored as 255 with 0 bits and still gives 0.
    int SetFormat(uint32_t code, uint32_t flags);
    // SetFormat, then size and flags; the surfaces of the kind bits in flags are made with one MIP level.
    // 0 or -1.
    int Create(int32_t width, int32_t height, uint32_t code, uint32_t flags);
    // Finds the image (the name as given, under each search path, in each open archive) and reports its
    // size and format code; creates nothing. A null name gives 0 with the outputs untouched. Each output
    // may be null. 0 or -1.
    int ReadImageInfo(const char* name, int32_t* width, int32_t* height, int32_t* code);
    // Finds the image and decodes it into level `level` of the kind's surface; at level 0 the texture
    // takes the image's size and format, gains the kind and gets its surfaces. A place whose file does not
    // decode is passed over. 0, or -1 with "Could not locate bitmap file %s" (a null name: no text).
    int LoadImage(const char* name, uint32_t kind = kKindImage, int32_t level = 0);
    // Loads the named image into the kinds of flags, scaled to width x height (0: the image's own), in
    // format code (8 whenever the image is 32-bit); kFlagMipFiles reads levels 1 and down from
    // NAME_MIP01.EXT... 0 or -1; a failed load leaves the texture without surfaces.
    // While bitmap loading is off (Engine::EnableBitmapLoading) nothing is decoded: LoadImage succeeds,
    // leaving the texture as it was, when an open archive holds the picture and fails otherwise, and
    // LoadFile makes the surfaces blank at the size asked for (or the picture's own).
    int LoadFile(const char* name, int32_t width, int32_t height, uint32_t code, uint32_t flags);
    // Releases every resource and empties the record; the MIP level count is kept. 0 or -1.
    int Release();

    // The pixels of the first of image surface, render-target surface and system-texture level `level`
    // that the selector names (0: the texture's own kinds; bit 0x100 read-only); null when none can be
    // locked. Stores the pitch and remembers the address in lockedBits until Unlock.
    void* Lock(uint32_t kindSelector, int32_t level);
    // 0, or -1 when the device refused.
    int Unlock(uint32_t kindSelector, int32_t level);

    // Clips a rectangle (pixels) to the texture; the width or height becomes 0 or less when nothing is left.
    void ClipRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Fills the clipped rectangle (16-bit codes get the colour packed, code 8 the whole word, codes 7 and
    // 9 to 13 are left alone) and clears kFlagResident. 0, or -1 when the device refused.
    int FillRect(::FillRect rect);
    int FillRectRelative(FillRectF rect);
    // Copies a rectangle of this texture into rect.dest, both clipped so that the pixels keep their
    // places; clears the destination's kFlagResident. Key -2, or a compressed texture on either side, takes
    // the device copy; otherwise the software copy skips source pixels equal to the key (16-bit: the key's
    // low 16 bits, 0xFFFF copying all; code 7: the low 24 bits, 0xFFFFFF copying all; code 8: -1 copying
    // all, else the low 24 bits). 0, or -1 when the copy failed.
    int BlitFrom(BlitRect rect);
    int BlitScaled(BlitRectF rect);
    // 0xRRGGBB made transparent when an image is decoded with kFlagKeyColor (0: magenta).
    void SetKeyColor(uint32_t rgb) { keyColor = rgb; }

    // Pixel operations on the locked surfaces (texture_pixels.cpp). Formats: code 5 is 1-5-5-5 (top bit
    // alpha), 6 is 5-6-5, 7 is 24-bit (bytes blue, green, red), 8 is 32-bit with alpha in the top byte.
    //
    // Clips a rectangle in pixels given as floats: a negative x is added to the width and becomes 0, a width
    // reaching past the texture's width ends at it; the same for y and the height.
    void ClipRect(float& x, float& y, float& width, float& height) const;
    // Converts a 24-bit source into a 16-bit (code 5 or 6) or a 32-bit destination of at least its size,
    // pixel by pixel; magenta (and, for codes 5 and 8, the key value) becomes the key value, transparent, and
    // gives the destination kFlagKeyColor; other pixels are opaque. 0; -1 when the source is no 24-bit
    // texture, the destination's format or size does not fit, or either cannot be locked.
    static int ConvertRgb24To16(Texture* source, Texture* dest, uint32_t key);
    static int ConvertRgb24To32(Texture* source, Texture* dest, uint32_t key);
    // A 16-bit colour's channels at 8-bit scale by this texture's format (6: 5-6-5, 5: 1-5-5-5); 0, 0, 0
    // for any other format.
    void SplitColor16(uint32_t colour, int32_t* red, int32_t* green, int32_t* blue) const;
    // The average of the texture's pixels that are not 0, each channel at 6-bit precision times 4, as
    // 0x00RRGGBB; 0 for a texture that is not 16-bit or whose pixels are all 0.
    uint32_t GetAverageColor();
    // Reduces this texture into dest as MIP level `level` (each side divided by 2 to the level, at least 1):
    // each destination pixel averages its block of source pixels, leaving out key pixels (with
    // kFlagKeyColor, pixels equal to the key colour); a block with more key pixels than 2 to the level, or
    // none but key pixels, gives the key output (16-bit: the key colour; 24-bit: black; 32-bit: the key
    // colour with alpha 0), and any key pixel met gives dest kFlagKeyColor. With create 1 dest's surface is
    // made first in this texture's format, keeping its flags. 0; -1 "Illegal specification for MIP level"
    // for a negative level, -1 when a surface cannot be made or locked or the format is not 16, 24 or
    // 32-bit.
    int CreateMipLevel(Texture* dest, int32_t level, int32_t create);
    // The image surface when the texture holds one (kind 0x1), else its render-target surface (0x2), else
    // null.
    platform::gfx::Surface* GetSurface() const;
    // -1 "Unsupported format requested" unless the device's screen format is 16-bit (code 5 or 6); then
    // locks and unlocks the texture: 0, or -1 when it cannot be locked.
    int CheckScreenFormat16();

    // 2D drawing into the texture (defined with the 2D polygons): a line between the truncated end points,
    // both included, clipped to the texture; the colour is 0xAARRGGBB. Clears kFlagResident.
    void DrawLine(const LinePoints& points, uint32_t colour);
    // Writes the rectangle to the next free "GRAB_%.3d.BMP" (under folder, which ends with its separator,
    // when not null) as a 24-bit bitmap. 0 or -1 (defined with the screenshots).
    int SaveScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, const char* folder);

    void* lockedBits = nullptr;
    // The depth-stencil surface of a render-target texture that has its own (no 0x200000).
    std::unique_ptr<Texture> depthSurface;
    // One reference held on each resource while it exists.
    platform::gfx::Surface* imageSurface = nullptr;
    platform::gfx::Surface* renderTargetSurface = nullptr;
    platform::gfx::Texture* systemTexture = nullptr;
    platform::gfx::Texture* deviceTexture = nullptr;
    uint32_t flags = 0;
    int32_t width = 0; // pixels
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;
    int32_t pitch = 0; // bytes per row, written by every lock
    int32_t mipLevels = 1;
    uint32_t format = kDefaultFormat; // engine pixel-format code
    uint32_t keyColor = 0;            // 0xRRGGBB
    float idleTime = 0.0f; // seconds since the device copy was last bound; -1 after it was released

private:
    // LoadFile while bitmap loading is off.
    int LoadBlank(const char* name, int32_t width, int32_t height, uint32_t code, uint32_t flags);
};
