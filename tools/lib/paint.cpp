/*
 * Draws procedural noise, colours, text and discs into images with plain arithmetic, so equal
 * arguments give equal pixels. TileNoise blends values from Lattice, which seeds a fresh Rng for
 * each lattice point. DrawText both paints and measures: TextWidth runs it on an empty image, and
 * DrawTextFitted uses that width to choose a scale and centre the text. Painting overwrites pixels
 * without blending and skips whatever falls outside the image.
 */
#include "lib/paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/font_page.h"

namespace tools {

uint64_t Rng::Next() {
    // The state moves by a fixed odd step, so it passes through all 2^64 values before repeating;
    // the mixing below changes only the output.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::Uniform() {
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // can be 0 but never 1.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

uint32_t Rng::Below(uint32_t n) {
    // Zero returns early to avoid a modulo by zero, and does not advance the state.
    return n == 0 ? 0 : static_cast<uint32_t>(Next() % n);
}

namespace {

// A lattice value in [0, 1] from the cell's coordinates (wrapped to the period) and the seed.
double Lattice(int x, int y, int period, uint32_t seed) {
    // The second modulo brings negative cells into range: with period 4, -1 becomes 3. A period of
    // zero or less means no wrapping.
    const auto wrap = [period](int v) { return period > 0 ? ((v % period) + period) % period : v; };
    uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(wrap(x))) * 0x9E3779B1u ^
                 static_cast<uint64_t>(static_cast<uint32_t>(wrap(y))) * 0x85EBCA77u ^
                 static_cast<uint64_t>(seed) * 0xC2B2AE3Du;
    // A generator made from the hash alone makes a lattice point's value independent of the order
    // in which points are asked for.
    Rng rng(h);
    return rng.Uniform();
}

double Fade(double t) {
    // The slope is zero at 0 and 1, which hides the seams between cells; 0.25 gives 0.15625.
    return t * t * (3.0 - 2.0 * t);
}

int Clamp255(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

} // namespace

// Sums octaves of halving amplitude and divides by their total, so the result stays within 0 to 1;
// three octaves weigh 1 + 0.5 + 0.25 = 1.75. No octaves give 0.
double TileNoise(double x, double y, int period, int octaves, uint32_t seed) {
    double sum = 0.0;
    double weight = 0.0;
    double amplitude = 1.0;
    int p = period;
    for (int o = 0; o < octaves; ++o) {
        // floor rather than a plain cast, which would round towards zero: -0.3 belongs to cell -1
        // with fraction 0.7.
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = Fade(x - x0);
        const double fy = Fade(y - y0);
        const uint32_t s = seed + static_cast<uint32_t>(o) * 7919u;
        const double a = Lattice(x0, y0, p, s);
        const double b = Lattice(x0 + 1, y0, p, s);
        const double c = Lattice(x0, y0 + 1, p, s);
        const double d = Lattice(x0 + 1, y0 + 1, p, s);
        sum += amplitude * ((a + (b - a) * fx) * (1.0 - fy) + (c + (d - c) * fx) * fy);
        weight += amplitude;
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
        // The period must double along with the coordinates, or the finer octaves would not repeat
        // over the original period.
        p *= 2;
    }
    return weight > 0.0 ? sum / weight : 0.0;
}

uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
           static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255));
}

uint32_t Mix(uint32_t a, uint32_t b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // The alpha comes from the first colour alone; only the three lower channels are mixed.
    uint32_t out = a & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = static_cast<double>((a >> shift) & 0xFF);
        const double cb = static_cast<double>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(Clamp255(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

uint32_t Scale(uint32_t colour, double factor) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Factors above 1 saturate: 200 at 1.5 is 300 and is stored as 255.
        out |= static_cast<uint32_t>(Clamp255(static_cast<double>((colour >> shift) & 0xFF) * factor))
               << shift;
    }
    return out;
}

int DrawText(Image& image, int x, int y, const std::string& text, int scale, uint32_t colour, bool bold) {
    const std::vector<FontGlyph> glyphs = BuiltInFontGlyphs(scale, colour);
    int pen = x;
    for (char ch : text) {
        const int code = static_cast<unsigned char>(ch);
        // Glyphs are indexed from the space character. Bytes outside printable ASCII are skipped
        // without moving the pen, so they add no width.
        if (code < 32 || code > 126) {
            continue;
        }
        const FontGlyph& glyph = glyphs[static_cast<size_t>(code - 32)];
        for (int gy = 0; gy < glyph.image.height; ++gy) {
            for (int gx = 0; gx < glyph.image.width; ++gx) {
                if ((glyph.image.At(gx, gy) >> 24) == 0) {
                    continue;
                }
                // Bold smears each pixel to the right: scale 4 paints three columns instead of
                // one. The pen advance below grows by the same two pixels, which keeps the letter
                // spacing.
                for (int extra = 0; extra <= (bold ? std::max(1, scale / 2) : 0); ++extra) {
                    const int px = pen + gx + extra;
                    const int py = y + gy;
                    if (px >= 0 && py >= 0 && px < image.width && py < image.height) {
                        image.At(px, py) = colour;
                    }
                }
            }
        }
        pen += glyph.width + (bold ? std::max(1, scale / 2) : 0);
    }
    return pen - x;
}

int TextWidth(const std::string& text, int scale, bool bold) {
    Image none;
    // Relies on a default image having no pixels, so the clipping test rejects every write and
    // only the advance remains.
    return DrawText(none, 0, 0, text, scale, 0, bold);
}

void DrawTextFitted(Image& image, int x, int y, int w, int h, const std::string& text, uint32_t colour,
                    int maxScale, bool bold) {
    int scale = maxScale;
    // Letters count as 7 * scale high: with h = 20, scale 3 needs 21 and drops to 2. Scale 1 is
    // used even if it does not fit, and the centred text then overhangs the box.
    while (scale > 1 && (TextWidth(text, scale, bold) > w || 7 * scale > h)) {
        --scale;
    }
    const int width = TextWidth(text, scale, bold);
    DrawText(image, x + (w - width) / 2, y + (h - 7 * scale) / 2, text, scale, colour, bold);
}

void FillDisc(Image& image, double cx, double cy, double radius, uint32_t colour) {
    // Clipping the bounding box to the image keeps At in range and leaves the loops empty for a
    // disc wholly outside.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - radius)));
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(cx + radius)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(cy + radius)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Tests pixel centres: a disc of radius 1 at (2, 2) covers the four pixels whose
            // centres are at 1.5 and 2.5.
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) {
                image.At(x, y) = colour;
            }
        }
    }
}

} // namespace tools
