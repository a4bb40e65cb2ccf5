/*
 * Paints the loading screen's two pictures and its logo, turns a picture into JPEG bytes and packs
 * a set of font pages into one archive. The pictures are built back to front: each pixel first
 * becomes sky or ground, then solid rectangles are laid over it, so the order of drawing decides
 * what hides what. Colours pass through one clamping helper, and the grain comes from a hash of
 * the pixel's position rather than a random source. The archive is made by walking the font table
 * and then adding one glyph page; both encoders report failure as an empty result.
 */
#include "lib/screen_content.h"

#include "lib/display_content.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "lib/font_page.h"
#include "lib/mas_packer.h"

namespace tools {

namespace {

// Clamping comes before the shifts because a channel below 0 or above 255 would spill into its
// neighbours' bits.
uint32_t ScreenRgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
           static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// t is clamped, so the result stays between a and b; b may be the smaller, as in Mix(140, 120,
// 0.5) = 130.
int Mix(int a, int b, double t) {
    return static_cast<int>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0)));
}

// A small fixed-seed hash for texture noise: the same value for the same pixel on every run.
uint32_t Hash(uint32_t x, uint32_t y) {
    // Unsigned arithmetic wraps by definition, which keeps the value the same on every platform.
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The picture's horizon row; the road's vanishing point lies on it.
constexpr int kHorizon = 300;
constexpr double kVanishX = 400.0;

} // namespace

Image LoadingPicture(bool second) {
    Image image(kLoadingWidth, kLoadingHeight);
    for (int y = 0; y < kLoadingHeight; ++y) {
        for (int x = 0; x < kLoadingWidth; ++x) {
            // The cast comes before the subtraction so that the result is signed, -8 to 8.
            const int noise =
                static_cast<int>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) % 17) - 8;
            if (y < kHorizon) {
                // Sky: deep blue overhead to a pale horizon (warmer for the second picture).
                const double t = static_cast<double>(y) / kHorizon;
                image.At(x, y) = second ? ScreenRgb(Mix(40, 250, t), Mix(60, 180, t), Mix(140, 120, t))
                                        : ScreenRgb(Mix(30, 170, t), Mix(80, 200, t), Mix(170, 230, t));
                continue;
            }
            // Ground: the road narrowing to the vanishing point, kerbs of red and white, grass beside.
            const double depth = static_cast<double>(y - kHorizon) / (kLoadingHeight - kHorizon);
            const double half = 30.0 + 420.0 * depth;
            const double across = (x - kVanishX) / half;
            // The inverse of depth makes evenly spaced marks crowd together towards the horizon.
            // Adding 0.02 avoids a division by zero on the horizon row, where distance is 50; at
            // the bottom it is about 0.98.
            const double distance = 1.0 / (depth + 0.02);
            if (std::fabs(across) < 1.0) {
                int grey = 70 + noise;
                // The start line and the painted grid boxes.
                const double line = std::fmod(distance * 2.0, 6.0);
                if (line < 0.35 && std::fabs(across) < 0.95) {
                    grey = 225;
                }
                // Tested after the cross line, so where both match the box marking's grey wins.
                if (std::fabs(std::fabs(across) - 0.45) < 0.03 && std::fmod(distance, 3.0) < 1.2) {
                    grey = 200;
                }
                image.At(x, y) = ScreenRgb(grey, grey, grey + 4);
            } else if (std::fabs(across) < 1.12) {
                const bool red = static_cast<int>(std::floor(distance * 1.5)) % 2 == 0;
                image.At(x, y) = red ? ScreenRgb(200, 30, 30) : ScreenRgb(235, 235, 235);
            } else {
                const bool stripe = static_cast<int>(std::floor(distance * 0.8)) % 2 == 0;
                image.At(x, y) =
                    stripe ? ScreenRgb(40 + noise, 120 + noise, 45) : ScreenRgb(55 + noise, 140 + noise, 55);
            }
        }
    }
    // A gantry over the start line with its five lights: red in the first picture, out (dark) in the second.
    const int top = 200;
    // The beam spans x 170 to 630 and the right post starts at 616, so its outer edge is flush
    // with the beam's end. Both posts stop at the horizon row.
    image.Fill(170, top, 460, 24, ScreenRgb(45, 45, 50));
    image.Fill(170, top + 24, 14, kHorizon - top - 24, ScreenRgb(60, 60, 66));
    image.Fill(616, top + 24, 14, kHorizon - top - 24, ScreenRgb(60, 60, 66));
    for (int i = 0; i < 5; ++i) {
        const int cx = 260 + i * 70;
        const uint32_t colour = second ? ScreenRgb(40, 20, 20) : ScreenRgb(240, 30, 20);
        image.Fill(cx - 10, top + 2, 20, 20, colour);
    }
    if (second) {
        // The grid filled: the cars' boxes in pairs, nearer ones larger.
        for (int row = 0; row < 6; ++row) {
            // Rows run from far to near, so a nearer car covers the one behind it. The same
            // half-width formula as the road's keeps them in perspective: row 0 has half 80.4 and
            // a box 22 x 11, row 5 has half 374.4 and a box 104 x 52.
            const double depth = 0.12 + 0.14 * row;
            const int y = kHorizon + static_cast<int>(depth * (kLoadingHeight - kHorizon));
            const double half = 30.0 + 420.0 * depth;
            const int w = static_cast<int>(half * 0.28);
            const int h = static_cast<int>(half * 0.14);
            for (const double side : {-0.45, 0.45}) {
                const int cx = static_cast<int>(kVanishX + side * half);
                const uint32_t colour = row % 2 == 0 ? ScreenRgb(200, 40, 30) : ScreenRgb(30, 70, 190);
                image.Fill(cx - w / 2, y - h, w, h, colour);
                image.Fill(cx - w / 2, y - h / 3, w, h / 3, ScreenRgb(20, 20, 22));
            }
        }
    }
    return image;
}

Image LoadingLogo() {
    constexpr int kWidth = 180;
    constexpr int kHeight = 96;
    Image logo(kWidth, kHeight, 0xFF000000);
    // A chevron "V" in amber with a white outline, then a red stripe: pure black is the transparent key, so
    // every colour drawn stays above it.
    for (int y = 8; y < 88; ++y) {
        const double t = (y - 8) / 80.0;
        const int centre = 60;
        // Each arm's distance from the centre shrinks from 44 at the top to 1 on the last row,
        // where the two strokes merge.
        const int arm = static_cast<int>(std::lround(44.0 * (1.0 - t)));
        for (const int side : {-1, 1}) {
            const int x0 = centre + side * arm;
            for (int dx = -9; dx <= 9; ++dx) {
                const int x = x0 + dx;
                if (x >= 0 && x < kWidth) {
                    // The stroke is 19 pixels wide, the outer two on each side forming the
                    // outline.
                    logo.At(x, y) = std::abs(dx) >= 8 ? ScreenRgb(250, 250, 250) : ScreenRgb(250, 175, 30);
                }
            }
        }
    }
    logo.Fill(110, 60, 62, 10, ScreenRgb(210, 30, 30));
    logo.Fill(110, 74, 46, 6, ScreenRgb(250, 250, 250));
    return logo;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality) {
    std::vector<uint8_t> bytes;
    // The encoder reads width x height pixels whatever the vector holds, so a shorter vector is
    // refused. The product is taken in size_t to keep it from overflowing int.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        return bytes;
    }
    std::vector<uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (const uint32_t p : image.pixels) {
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    // stb delivers the file in pieces, so each call appends; the lambda captures nothing because
    // it must convert to a plain function pointer, and the target arrives through context.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* begin = static_cast<const uint8_t*>(data);
        out->insert(out->end(), begin, begin + size);
    };
    if (stbi_write_jpg_to_func(append, &bytes, image.width, image.height, 3, rgb.data(),
                               std::clamp(quality, 1, 100)) == 0) {
        // Drops whatever was written before the failure, so callers need only test for empty.
        bytes.clear();
    }
    return bytes;
}

const std::vector<ScreenFont>& ScreenFonts() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<ScreenFont> fonts = {
        {"FTIM28WHT.BMP", 3}, {"FTIM18WHT.BMP", 2}, {"FTFRAMERATE.BMP", 2}, {"FTFU30WH.BMP", 3},
        {"FTIM16WHT.BMP", 2}, {"FTim24hud.BMP", 3}, {"FTim24wh.BMP", 3},
    };
    return fonts;
}

std::vector<uint8_t> BuildFontArchive(std::string* error) {
    MasPacker packer;
    for (const ScreenFont& font : ScreenFonts()) {
        Image page;
        // The page is encoded only if it was built. A reason already in error is kept and the
        // general message fills in only when it is empty, so callers should pass an empty string.
        if (!BuildFontPage(BuiltInFontLayout(font.scale), BuiltInFontGlyphs(font.scale), page, error) ||
            !packer.Add(font.file, EncodeBmp(page, BmpFormat::k24), true)) {
            if (error != nullptr && error->empty()) {
                *error = std::string("cannot add ") + font.file;
            }
            // One failed font abandons the whole archive; a partial one is never returned.
            return {};
        }
    }
    Image glyphPage;
    if (!BuildFontPage(GlyphFontLayout(), GlyphFontGlyphs(), glyphPage, error) ||
        !packer.Add("FTingame01.BMP", EncodeBmp(glyphPage, BmpFormat::k24), true)) {
        if (error != nullptr && error->empty()) {
            *error = "cannot add FTingame01.BMP";
        }
        return {};
    }
    return packer.Build();
}

} // namespace tools
