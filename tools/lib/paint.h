#pragma once

#include <cstdint>
#include <string>

#include "lib/images.h"

// Painting procedural pictures for the content tools: a seeded random source, tileable value noise, colour
// mixing and text in the built-in font. Everything is deterministic: the same calls make the same pixels on
// every machine (integer arithmetic where it decides a pixel, doubles rounded the same way elsewhere).
namespace tools {

// splitmix64: small, fast and the same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // [0, 1)
    double Uniform();
    // [low, high)
    double Range(double low, double high) { return low + (high - low) * Uniform(); }
    // 0 .. n - 1 (0 when n is 0)
    uint32_t Below(uint32_t n);

private:
    uint64_t state_;
};

// Fractal value noise in [0, 1] at (x, y), tiling with the period (in lattice cells of the first octave) so
// that a texture made of it repeats without a seam; octaves halve the cell size and the amplitude.
double TileNoise(double x, double y, int period, int octaves, uint32_t seed);

// 0xAARRGGBB helpers.
uint32_t Rgb(int r, int g, int b);
// a + (b - a) * t per channel, t in [0, 1]; alpha taken from a.
uint32_t Mix(uint32_t a, uint32_t b, double t);
// Each colour channel times factor, clamped.
uint32_t Scale(uint32_t colour, double factor);

// Draws text in the built-in 5 x 8 font, each font pixel a scale x scale block, with its top-left corner at
// (x, y); clipped to the picture. Returns the width drawn. bold draws each pixel one column wider.
int DrawText(Image& image, int x, int y, const std::string& text, int scale, uint32_t colour,
             bool bold = false);
// The width DrawText would draw.
int TextWidth(const std::string& text, int scale, bool bold = false);
// Text centred in a box, as large as fits (up to maxScale).
void DrawTextFitted(Image& image, int x, int y, int w, int h, const std::string& text, uint32_t colour,
                    int maxScale, bool bold = true);

// Fills a disc (pixel centres within the radius).
void FillDisc(Image& image, double cx, double cy, double radius, uint32_t colour);

} // namespace tools
