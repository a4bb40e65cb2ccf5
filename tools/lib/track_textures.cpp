/*
 * Paints the textures of a race track, its sky and its effects in code, and returns them as named,
 * encoded image files held in memory. Painters in the unnamed namespace each build one Image,
 * usually a base fill or noise first and details over it; those that need randomness seed it
 * themselves, so the order in which they are called does not matter. TrackPictureFiles,
 * CloudPictureFiles and EffectPictureFiles call them and collect the results. Opaque pictures go
 * out as 24-bit BMP, those whose shape lies in the alpha channel as 32-bit TGA. TrackBrands
 * supplies the names painted on walls and banners, which are picked by index.
 */
#include "lib/track_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "lib/paint.h"

namespace tools {
namespace {

// Per-pixel grain of a base colour: a random step of up to +-grain on every channel alike.
uint32_t Grain(uint32_t base, Rng& rng, int grain) {
    // Taking grain off centres the draw on zero: for grain 12, a draw of 0 to 24 becomes -12 to
    // 12. Each call uses exactly one draw, so adding or removing a call shifts the random pattern
    // of the pixels painted after it.
    const int g = static_cast<int>(rng.Below(static_cast<uint32_t>(2 * grain + 1))) - grain;
    // Only the three colour channels are passed on. An alpha value in the top byte of base would
    // be lost, so the painters that need alpha add it as their last step.
    return Rgb(static_cast<int>((base >> 16) & 0xFF) + g, static_cast<int>((base >> 8) & 0xFF) + g,
               static_cast<int>(base & 0xFF) + g);
}

// Asphalt: fine grain over broad lighter and darker patches, with light specks of aggregate.
Image Asphalt(int size, uint32_t base, int grain, uint32_t seed) {
    Image image(size, size);
    Rng rng(seed);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The coordinates run from 0 up to 4 over the image and the third argument is the same
            // 4, so that the noise repeats at the image's edges. Change the scale and that
            // argument together.
            const double patch = TileNoise(4.0 * x / size, 4.0 * y / size, 4, 3, seed);
            // A noise of 0.5 gives a factor of 0.88 + 0.12 = 1.0, so the base colour is the middle
            // of the range and patches go about 12% either way.
            uint32_t c = Grain(Scale(base, 0.88 + 0.24 * patch), rng, grain);
            // About one pixel in forty becomes a speck. It is brightened after the grain, so the
            // grain's step is scaled along with it.
            if (rng.Below(40) == 0) {
                c = Scale(c, 1.35);
            }
            image.At(x, y) = c;
        }
    }
    return image;
}

Image Road() {
    // The size of 256 is tied to the column numbers below: five columns at each side, 0 to 4 and
    // 251 to 255.
    Image image = Asphalt(256, Rgb(84, 84, 88), 12, 11);
    // The white lines along both edges; their paint wears a little.
    Rng rng(12);
    // The lines overwrite finished asphalt and have a generator of their own, so changing them
    // leaves the asphalt's pattern as it was.
    for (int y = 0; y < image.height; ++y) {
        for (int x : {0, 1, 2, 3, 4, 251, 252, 253, 254, 255}) {
            image.At(x, y) = Grain(Rgb(228, 228, 222), rng, 10);
        }
    }
    return image;
}

Image Kerb() {
    Image image(64, 128);
    Rng rng(21);
    for (int y = 0; y < image.height; ++y) {
        // One red and one white block of 64 rows each, so the pair repeats cleanly along the kerb.
        // The ridges, 16 rows apart, fit four times into each block.
        const bool red = y < 64;
        // Ridges across the kerb: a darker line at the back of each.
        const double ridge = (y % 16) < 3 ? 0.8 : 1.0;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t base = red ? Rgb(198, 32, 28) : Rgb(236, 236, 232);
            // The outer edge is in the kerb's shadow.
            const double edge = x > 52 ? 0.82 : 1.0;
            // Ridge and shadow multiply: where both apply the factor is 0.8 * 0.82 = 0.656. Grain
            // comes last, so its step is equally strong in light and shadow.
            image.At(x, y) = Grain(Scale(base, ridge * edge), rng, 6);
        }
    }
    return image;
}

// Grass is built in layers: dry patches are mixed into the base, broad light and dark patches
// scale the result, then come the optional mowing bands and the grain.
Image Grass(int size, uint32_t base, uint32_t seed, bool stripes) {
    Image image(size, size);
    Rng rng(seed);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double patch = TileNoise(6.0 * x / size, 6.0 * y / size, 6, 4, seed);
            // The shifted seed gives the dry patches a pattern of their own; with the same seed
            // they could follow the light and dark patches.
            const double dry = TileNoise(3.0 * x / size, 3.0 * y / size, 3, 2, seed + 5);
            // Noise up to 0.6 leaves the base colour alone, and above that the dry colour comes in
            // gradually: 0.8 gives a share of 0.24, and 1.0 would give 0.48, so the grass never
            // turns fully dry.
            uint32_t c = Mix(base, Rgb(128, 132, 60), std::max(0.0, dry - 0.6) * 1.2);
            c = Scale(c, 0.85 + 0.3 * patch);
            if (stripes) {
                // One lighter and one darker band, each half the image high, so that repeating the
                // texture gives alternating stripes.
                c = Scale(c, y < size / 2 ? 1.09 : 0.93);
            }
            image.At(x, y) = Grain(c, rng, 9);
        }
    }
    return image;
}

Image Gravel() {
    Image image(128, 128);
    Rng rng(31);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double n = TileNoise(16.0 * x / 128.0, 16.0 * y / 128.0, 16, 2, 32);
            uint32_t c = Scale(Rgb(196, 178, 142), 0.75 + 0.45 * n);
            // One draw decides between dark stone, light stone and neither, so a pixel cannot be
            // both. Each kind takes about one pixel in twelve.
            const uint32_t pick = rng.Below(12);
            if (pick == 0) {
                c = Scale(c, 0.6);
            } else if (pick == 1) {
                c = Scale(c, 1.2);
            }
            image.At(x, y) = Grain(c, rng, 8);
        }
    }
    return image;
}

// Colours of one advertising board. A board has no name here: WallAds pairs it with the entry of
// TrackBrands at the same index, so the two lists must keep the same order.
struct Board {
    uint32_t background;
    uint32_t ink;
    uint32_t stripe;
};

// Four boards of the brands first .. first + 3 side by side; a concrete cap along the top.
Image WallAds(int first) {
    // The static table is built once, on the first call, and shared by later ones.
    static const Board kBoards[8] = {
        {Rgb(200, 24, 32), Rgb(255, 255, 255), Rgb(250, 210, 30)},
        {Rgb(20, 40, 120), Rgb(250, 210, 40), Rgb(255, 255, 255)},
        {Rgb(240, 240, 236), Rgb(20, 20, 20), Rgb(200, 24, 32)},
        {Rgb(20, 110, 60), Rgb(255, 255, 255), Rgb(20, 20, 20)},
        {Rgb(250, 200, 20), Rgb(30, 30, 30), Rgb(200, 24, 32)},
        {Rgb(30, 30, 34), Rgb(255, 120, 20), Rgb(255, 255, 255)},
        {Rgb(0, 130, 190), Rgb(255, 255, 255), Rgb(20, 40, 120)},
        {Rgb(120, 20, 110), Rgb(255, 255, 255), Rgb(250, 210, 30)},
    };
    Image image(512, 128);
    // The seed depends on first, so the caps of the two wall pictures (seeds 41 and 45) get
    // different grain.
    Rng rng(41 + static_cast<uint64_t>(first));
    for (int b = 0; b < 4; ++b) {
        // The index wraps at 8: a first of 6 would show boards 6, 7, 0 and 1. A negative first
        // would index before the table.
        const Board& board = kBoards[(first + b) % 8];
        const int x0 = b * 128;
        image.Fill(x0, 0, 128, 128, board.background);
        image.Fill(x0, 100, 128, 8, board.stripe);
        // The text box covers rows 30 to 95, which keeps it below the concrete cap (rows 0 to 17)
        // and above the stripe that starts at row 100.
        DrawTextFitted(image, x0 + 6, 30, 116, 66, TrackBrands()[static_cast<size_t>((first + b) % 8)],
                       board.ink, 5);
        // Board edges.
        image.Fill(x0, 0, 2, 128, Rgb(60, 60, 60));
    }
    // The cap is painted after the boards because they fill their full height; it covers their top
    // 18 rows, edge lines included.
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 512; ++x) {
            image.At(x, y) = Grain(Rgb(176, 174, 168), rng, 10);
        }
    }
    return image;
}

Image Tyres() {
    Image image(128, 64, Rgb(14, 14, 14));
    // Two rows of tyres seen from the front, half a tyre apart, and the conveyor belt's bolts.
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 5; ++i) {
            // Five tyres at a pitch of 25.6 take up the full 128 pixels, and 12.8 is half that
            // pitch, which sets the second row between the tyres of the first.
            const double cx = 12.8 + 25.6 * i + (row == 1 ? 12.8 : 0.0);
            const double cy = 16.0 + 32.0 * row;
            // Discs go from large to small, since each covers the middle of the one before and
            // leaves a ring: tread, sidewall, then the dark hole. A radius of 12.5 against a half
            // pitch of 12.8 keeps neighbours just apart.
            FillDisc(image, cx, cy, 12.5, Rgb(44, 44, 46));
            FillDisc(image, cx, cy, 10.0, Rgb(32, 32, 34));
            FillDisc(image, cx, cy, 6.0, Rgb(8, 8, 8));
            if (cx > 128.0) {
                FillDisc(image, cx - 128.0, cy, 12.5, Rgb(44, 44, 46));
                FillDisc(image, cx - 128.0, cy, 10.0, Rgb(32, 32, 34));
                FillDisc(image, cx - 128.0, cy, 6.0, Rgb(8, 8, 8));
            }
        }
    }
    image.Fill(0, 0, 128, 4, Rgb(200, 30, 30));
    image.Fill(0, 60, 128, 4, Rgb(220, 220, 220));
    return image;
}

Image PitWall() {
    Image image(256, 64);
    Rng rng(51);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
            image.At(x, y) = Grain(Rgb(222, 222, 218), rng, 6);
        }
    }
    image.Fill(0, 40, 256, 12, Rgb(20, 60, 150));
    // The lettering ends at row 37, clear of the blue stripe on rows 40 to 51.
    DrawTextFitted(image, 4, 6, 248, 32, "PIT LANE", Rgb(20, 60, 150), 4);
    return image;
}

Image PitFacade() {
    Image image(256, 128, Rgb(232, 232, 228));
    Rng rng(61);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; ++x) {
            image.At(x, y) = Grain(Rgb(230, 230, 226), rng, 5);
        }
    }
    // A row of tinted windows with the sky in them, columns between.
    for (int w = 0; w < 4; ++w) {
        // Each bay is 64 wide with a window of 52, so 12 columns of wall stay between windows, 6
        // of them at each side of the picture.
        const int x0 = w * 64 + 6;
        for (int y = 24; y < 92; ++y) {
            for (int x = x0; x < x0 + 52; ++x) {
                const double t = (y - 24) / 68.0;
                // The glass darkens downwards, and three pixels in every 17 along the diagonal get
                // a further 0.1 of the dark colour, which draws slanting streaks. The share peaks
                // at about 0.89, so it stays within 0 to 1.
                image.At(x, y) =
                    Mix(Rgb(120, 160, 190), Rgb(30, 50, 70), t * 0.8 + 0.1 * ((x + y) % 17 < 3 ? 1 : 0));
            }
        }
        // The bar splits the window evenly: 25 columns of glass, 2 of bar, 25 of glass. It has to
        // follow the glass, which would otherwise paint over it.
        image.Fill(x0 + 25, 24, 2, 68, Rgb(200, 200, 200));
    }
    image.Fill(0, 104, 256, 24, Rgb(30, 50, 120));
    image.Fill(0, 0, 256, 6, Rgb(150, 150, 150));
    return image;
}

Image Garage() {
    Image image(128, 128, Rgb(190, 192, 196));
    Rng rng(71);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            image.At(x, y) = Grain(Rgb(188, 190, 194), rng, 5);
        }
    }
    // Tool cabinets along the back wall and a banner above them.
    for (int i = 0; i < 4; ++i) {
        // Cabinets 28 wide at a pitch of 31 leave gaps of 3; the last one covers columns 97 to
        // 124. The three lines below, 16 rows apart, mark the drawers.
        image.Fill(4 + i * 31, 70, 28, 50, Rgb(170, 30, 30));
        image.Fill(6 + i * 31, 76, 24, 2, Rgb(60, 60, 60));
        image.Fill(6 + i * 31, 92, 24, 2, Rgb(60, 60, 60));
        image.Fill(6 + i * 31, 108, 24, 2, Rgb(60, 60, 60));
    }
    image.Fill(8, 16, 112, 30, Rgb(30, 30, 34));
    // The text box is the banner's own rectangle, so move or resize both together.
    DrawTextFitted(image, 8, 16, 112, 30, "RACING", Rgb(240, 240, 240), 3);
    image.Fill(0, 124, 128, 4, Rgb(90, 90, 92));
    return image;
}

// The sign counts from one while n counts from zero: n = 0 reads "PIT 01", although
// TrackPictureFiles stores it as PBOX00.BMP.
Image PitBoxSign(int n) {
    Image image(128, 32, Rgb(24, 30, 60));
    char text[16];
    std::snprintf(text, sizeof text, "PIT %02d", n + 1);
    DrawTextFitted(image, 2, 2, 124, 28, text, Rgb(250, 250, 250), 3);
    // The text box reaches down to row 29, so the band is drawn afterwards and stays unbroken from
    // row 28.
    image.Fill(0, 28, 128, 4, Rgb(220, 180, 30));
    return image;
}

Image Shutter() {
    Image image(128, 128);
    Rng rng(81);
    for (int y = 0; y < 128; ++y) {
        // A dark line with a bright one right below it makes each slat look raised. The period of
        // 8 divides 128, so stacked copies show no break.
        const double rib = (y % 8) == 0 ? 0.7 : ((y % 8) == 1 ? 1.1 : 1.0);
        for (int x = 0; x < 128; ++x) {
            image.At(x, y) = Grain(Scale(Rgb(168, 170, 174), rib), rng, 4);
        }
    }
    return image;
}

Image Awning() {
    Image image(128, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Eight stripes of 16 columns, red first and white last, so copies side by side go on
            // alternating.
            const bool red = (x / 16) % 2 == 0;
            image.At(x, y) = red ? Rgb(190, 30, 30) : Rgb(236, 236, 230);
        }
    }
    return image;
}

Image Roof() {
    Image image(128, 128);
    Rng rng(91);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double rib = (x % 16) < 2 ? 0.8 : 1.0;
            image.At(x, y) = Grain(Scale(Rgb(150, 154, 160), rib), rng, 6);
        }
    }
    return image;
}

// Eight rows of seats, most of them taken: heads and shirts of every colour over blue seats and grey steps.
Image CrowdImage() {
    static const uint32_t kShirts[] = {Rgb(220, 30, 30),  Rgb(240, 240, 240), Rgb(30, 60, 160),
                                       Rgb(240, 200, 30), Rgb(30, 30, 30),    Rgb(40, 140, 60),
                                       Rgb(240, 120, 20), Rgb(130, 40, 130),  Rgb(100, 170, 220)};
    // The bounds given to rng.Below further down, 9 for kShirts and 4 for kSkin, are written out
    // by hand. Change them with the length of these tables, or entries are left out or read past
    // the end.
    static const uint32_t kSkin[] = {Rgb(236, 190, 160), Rgb(200, 150, 110), Rgb(140, 95, 65),
                                     Rgb(90, 60, 40)};
    Image image(256, 128);
    Rng rng(101);
    for (int row = 0; row < 8; ++row) {
        // A row of seats is 16 pixels high: 13 of seat back, then 3 of step. The order of painting
        // in it runs from back to front.
        const int y0 = row * 16;
        image.Fill(0, y0, 256, 16, Rgb(40, 70, 150));
        image.Fill(0, y0 + 13, 256, 3, Rgb(120, 120, 118));
        for (int seat = 0; seat < 32; ++seat) {
            const int x0 = seat * 8;
            image.Fill(x0, y0, 1, 13, Rgb(30, 50, 110));
            // Draws of 0 to 7 out of 10 fill the seat, so about four seats in five are taken.
            // Empty seats make no further draws.
            if (rng.Below(10) < 8) {
                const uint32_t shirt = kShirts[rng.Below(9)];
                image.Fill(x0 + 1, y0 + 6, 6, 7, shirt);
                // The head is drawn after the shirt and overlaps its top edge slightly.
                FillDisc(image, x0 + 4.0, y0 + 4.0, 2.6, kSkin[rng.Below(4)]);
                // About one spectator in five gets a coloured strip across the top of the head,
                // again in one of the shirt colours.
                if (rng.Below(5) == 0) {
                    image.Fill(x0 + 1, y0 + 1, 6, 2, kShirts[rng.Below(9)]);
                }
            }
        }
    }
    return image;
}

// The helicopter's rotor seen from above: turning, a faint grey blur with a darker rim where the blade tips
// pass; standing, four dark blades on clear.
Image Rotor(bool standing) {
    constexpr int kSize = 64;
    constexpr double kHalf = 0.5 * kSize;
    // Starts fully transparent, so the corners outside the circle need no painting and the loop
    // can skip them.
    Image image(kSize, kSize, 0x00000000u);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Adding 0.5 measures from the pixel's centre, which makes the picture symmetrical
            // about the point between the four middle pixels.
            const double dx = x + 0.5 - kHalf;
            const double dy = y + 0.5 - kHalf;
            const double r = std::hypot(dx, dy) / kHalf;
            if (r > 1.0) {
                continue;
            }
            int alpha = 0;
            if (standing) {
                // Four blades, each a strip 0.08 of the radius wide along an axis.
                const bool blade = std::fabs(dx) < 0.04 * kSize || std::fabs(dy) < 0.04 * kSize;
                alpha = blade ? 255 : 0;
            } else {
                alpha = r > 0.9 ? 120 : 70;
            }
            // The hub is opaque in both pictures, so this test comes after the blades and the blur
            // and overrides them.
            if (r < 0.08) {
                alpha = 255;
            }
            // The mask clears the top byte before alpha is put there; any bits left in it would be
            // merged into alpha by the OR.
            image.At(x, y) = (alpha > 0 ? Rgb(40, 42, 46) & 0xFFFFFFu : 0u) | static_cast<uint32_t>(alpha)
                                                                                  << 24;
        }
    }
    return image;
}

Image Steel() {
    Image image(64, 64);
    Rng rng(111);
    for (int y = 0; y < 64; ++y) {
        // The noise is taken once per row at a fixed x, so the brushed streaks run straight
        // across. Down the image y / 4 covers 16 units, matching the third argument.
        const double streak = 0.92 + 0.16 * TileNoise(0.5, y / 4.0, 16, 1, 112);
        for (int x = 0; x < 64; ++x) {
            image.At(x, y) = Grain(Scale(Rgb(158, 162, 168), streak), rng, 5);
        }
    }
    return image;
}

Image Marshal() {
    Image image(64, 64, Rgb(240, 120, 24));
    image.Fill(0, 32, 64, 32, Rgb(236, 236, 232));
    image.Fill(4, 10, 56, 14, Rgb(30, 40, 50));
    image.Fill(0, 30, 64, 2, Rgb(40, 40, 40));
    return image;
}

Image Banner(const std::string& text, uint32_t background, uint32_t ink, bool chequered) {
    Image image(512, 64, background);
    // The text box spans columns 64 to 447 and so stays clear of the chequered ends, columns 0 to
    // 47 and 464 to 511.
    DrawTextFitted(image, 64, 6, 384, 52, text, ink, 6);
    if (chequered) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 48; ++x) {
                const bool white = ((x / 8) + (y / 8)) % 2 == 0;
                image.At(x, y) = white ? Rgb(240, 240, 240) : Rgb(16, 16, 16);
                // The right end copies the left one in mirror image, so both outer edges look
                // alike.
                image.At(511 - x, y) = image.At(x, y);
            }
        }
    }
    return image;
}

// Frame n of the start board: two rows of five lamps, the first n columns red.
Image StartLights(int lit, bool glow) {
    Image image(128, 32, glow ? Rgb(0, 0, 0) : Rgb(18, 18, 20));
    for (int column = 0; column < 5; ++column) {
        for (int row = 0; row < 2; ++row) {
            const double cx = 14.0 + 25.0 * column;
            const double cy = 8.5 + 15.0 * row;
            const bool on = column < lit;
            if (glow) {
                if (on) {
                    // The halo is built from discs of shrinking radius and growing brightness: red
                    // is 21 at radius 12 and 255 at radius 1. Running the loop the other way would
                    // let the dim outer disc cover the rest. Multiplying before dividing keeps the
                    // integer steps from falling to zero.
                    for (int r = 12; r > 0; --r) {
                        FillDisc(image, cx, cy, r, Rgb(255 * (13 - r) / 12, 30 * (13 - r) / 12, 10));
                    }
                }
            } else {
                FillDisc(image, cx, cy, 7.0, on ? Rgb(255, 50, 36) : Rgb(56, 12, 12));
                if (on) {
                    // A small pale spot up and to the left of the centre serves as a highlight on
                    // the lit lens.
                    FillDisc(image, cx - 2.0, cy - 2.0, 2.5, Rgb(255, 190, 170));
                }
            }
        }
    }
    return image;
}

// Frame n of a pit light: red at the top, blue in the middle (flashing), green at the bottom.
Image PitLight(int state, bool glow) {
    Image image(32, 64, glow ? Rgb(0, 0, 0) : Rgb(20, 20, 22));
    // One lamp of the light: the state in which it is lit, its height in the picture, and its
    // colours when on and off.
    struct Lamp {
        int state;
        double y;
        uint32_t on;
        uint32_t off;
    };
    // The state numbers are 2 for red, 4 for blue and 1 for green. Each belongs to one lamp, so at
    // most one is lit, and any other state, such as 0 or 3, leaves all three dark.
    const Lamp lamps[3] = {{2, 12.0, Rgb(255, 40, 30), Rgb(60, 14, 12)},
                           {4, 32.0, Rgb(60, 120, 255), Rgb(14, 20, 60)},
                           {1, 52.0, Rgb(40, 255, 80), Rgb(12, 56, 20)}};
    for (const Lamp& lamp : lamps) {
        const bool on = lamp.state == state;
        if (glow) {
            if (on) {
                // Like the start lights' halo, from the wide faint disc to the small bright one:
                // the factor rises from 1/14 at radius 14 to 1 at radius 1.
                for (int r = 14; r > 0; --r) {
                    FillDisc(image, 16.0, lamp.y, r, Scale(lamp.on, (15.0 - r) / 14.0));
                }
            }
        } else {
            FillDisc(image, 16.0, lamp.y, 8.0, on ? lamp.on : lamp.off);
        }
    }
    return image;
}

// The sky dome: across, once round the horizon; down, from the zenith (row 0) to a little below the horizon.
// Fair-weather clouds, and far hills with a tree line along the horizon.
Image Sky() {
    constexpr int kWidth = 512;
    constexpr int kHeight = 256;
    constexpr int kHorizon = 216; // row of the horizon
    Image image(kWidth, kHeight);
    Rng rng(121);
    for (int y = 0; y < kHeight; ++y) {
        // Below the horizon t stays at 1, so the sky keeps its horizon colour there.
        const double t = std::min(1.0, static_cast<double>(y) / kHorizon);
        // The exponent holds the deep blue for longer: halfway down, t = 0.5 gives a share of only
        // about 0.33 of the pale colour.
        const uint32_t sky = Mix(Rgb(52, 104, 188), Rgb(182, 210, 236), std::pow(t, 1.6));
        for (int x = 0; x < kWidth; ++x) {
            // y is divided by the width as well, to give the noise the same scale both ways;
            // dividing by the height would squash the clouds.
            const double n = TileNoise(8.0 * x / kWidth, 8.0 * y / kWidth, 8, 5, 122);
            // Clouds thin out towards the zenith's stretched rows and sink into the haze at the horizon.
            const double cover = std::clamp((n - 0.55) * 4.0, 0.0, 1.0) * std::min(1.0, t * 3.0);
            image.At(x, y) = Mix(sky, Rgb(246, 246, 248), cover * (1.0 - 0.5 * t));
        }
    }
    // The far hills: a rolling outline with a ragged tree line, hazy blue-green.
    for (int x = 0; x < kWidth; ++x) {
        // One noise value per column gives the outline. Its range of 6 equals the third argument,
        // so the hills meet where the dome closes on itself.
        const double hills = TileNoise(6.0 * x / kWidth, 0.5, 6, 3, 123);
        // With hills at 0.5 the outline lies at 216 - 4 - 11 = row 201, and up to two rows higher
        // where the random step raises a tree.
        const int top = kHorizon - 4 - static_cast<int>(hills * 22.0) - static_cast<int>(rng.Below(3));
        // Painting goes on to the last row, so the ground also covers the part below the horizon.
        for (int y = std::max(0, top); y < kHeight; ++y) {
            const double depth = std::min(1.0, (y - top) / 30.0);
            image.At(x, y) = Grain(Mix(Rgb(96, 128, 120), Rgb(60, 92, 58), depth), rng, 4);
        }
    }
    return image;
}

// A cloud layer's tile: white (fair) or grey (rain) with its cover in the alpha channel; the four tiles of a
// layer join into one picture.
Image CloudTile(int tile, bool rain, uint32_t seed, double thin) {
    Image image(128, 128);
    // Tiles 0 to 3 are top left, top right, bottom left and bottom right of a joint picture of 256
    // by 256.
    const int tx = tile % 2;
    const int ty = tile / 2;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Noise is taken at the position in the joint picture, with one seed for its four
            // tiles, so clouds run on across the inner seams.
            const double n =
                TileNoise(4.0 * (x + 128 * tx) / 256.0, 4.0 * (y + 128 * ty) / 256.0, 4, 5, seed);
            // The four tiles make one picture whose cover thins out towards its outer edges, where the layer
            // ends over the far hills.
            const double fx = (x + 128.0 * tx) / 256.0;
            const double fy = (y + 128.0 * ty) / 256.0;
            // Distance to the nearest outer edge, where 0.18 of the picture, about 46 pixels,
            // counts as 1. Halfway there the fade is 0.5 and, squared below, leaves a quarter of
            // the cover.
            const double edge = std::min({fx, 1.0 - fx, fy, 1.0 - fy}) / 0.18;
            const double fade = std::clamp(edge, 0.0, 1.0);
            // The cover starts where the noise passes thin and is full a third above it, so a
            // lower thin means a more closed sky. With thin = 0.5, a noise of 0.6 gives 0.3.
            const double cover = std::clamp((n - thin) * 3.0, 0.0, 1.0) * fade * fade;
            const uint32_t colour = rain ? Mix(Rgb(150, 152, 158), Rgb(88, 90, 96), n)
                                         : Mix(Rgb(255, 255, 255), Rgb(210, 214, 222), n);
            image.At(x, y) = (colour & 0xFFFFFF) | static_cast<uint32_t>(std::lround(cover * 255.0)) << 24;
        }
    }
    return image;
}

// A round puff of smoke, dust or spray: the colour with a soft, ragged edge in the alpha channel, densest in
// the middle.
Image Puff(uint32_t colour, double density, uint32_t seed) {
    constexpr int kSide = 64;
    Image image(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double dx = (x + 0.5) / kSide * 2.0 - 1.0;
            const double dy = (y + 0.5) / kSide * 2.0 - 1.0;
            const double n = TileNoise(4.0 * x / kSide, 4.0 * y / kSide, 4, 3, seed);
            // The noise stretches or shrinks the distance from the centre, which makes the rim
            // ragged; at 0.5 the factor is 1 and the distance is unchanged.
            const double r = std::sqrt(dx * dx + dy * dy) * (0.8 + 0.4 * n);
            const double a = std::clamp(1.0 - r, 0.0, 1.0);
            const uint32_t c = Scale(colour, 0.85 + 0.3 * n);
            // Squaring makes the edge fade softly: halfway out, a = 0.5 leaves a quarter of the
            // density. Keep density between 0 and 1, as a product above 255 would no longer fit
            // the alpha byte.
            image.At(x, y) = (c & 0xFFFFFF) | static_cast<uint32_t>(std::lround(a * a * density * 255.0))
                                                  << 24;
        }
    }
    return image;
}

// A tyre's mark along v: dark rubber, streaked along the way it was laid, fading at its sides.
Image TyreMark(uint32_t colour, double density, uint32_t seed) {
    constexpr int kWidth = 32;
    constexpr int kHeight = 64;
    Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double across = std::fabs((x + 0.5) / kWidth * 2.0 - 1.0);
            // Eight units of noise across but only one along the length draw the pattern out into
            // lengthwise streaks.
            const double streak = TileNoise(8.0 * x / kWidth, 1.0 * y / kHeight, 8, 2, seed);
            // The inner two thirds of the width have full strength and the outer third fades to
            // nothing. The streaks take away at most about 40%.
            const double a = std::clamp((1.0 - across) * 3.0, 0.0, 1.0) * (0.6 + 0.4 * streak);
            image.At(x, y) = (colour & 0xFFFFFF) | static_cast<uint32_t>(std::lround(a * density * 255.0))
                                                       << 24;
        }
    }
    return image;
}

// A spark's or a raindrop's streak: bright in the middle of its length, fading to both ends and sides.
Image Streak(uint32_t core, uint32_t edge) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 32;
    Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double across = std::fabs((x + 0.5) / kWidth * 2.0 - 1.0);
            const double along = std::fabs((y + 0.5) / kHeight * 2.0 - 1.0);
            // Across the width the fade is linear, along the length it follows a parabola, so the
            // streak stays bright for longer that way: halfway to an end it still has 0.75.
            const double a = std::clamp(1.0 - across, 0.0, 1.0) * std::clamp(1.0 - along * along, 0.0, 1.0);
            image.At(x, y) = (Mix(edge, core, a) & 0xFFFFFF) | static_cast<uint32_t>(std::lround(a * 255.0))
                                                                   << 24;
        }
    }
    return image;
}

// A flame's tongue: white-yellow at its root, orange then red towards a ragged tip.
Image Flame() {
    constexpr int kSide = 64;
    Image image(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Row 0 is the top of the image, so up runs from nearly 0 at the root in the bottom
            // row to nearly 1 at the tip.
            const double up = 1.0 - (y + 0.5) / kSide;
            const double across = std::fabs((x + 0.5) / kSide * 2.0 - 1.0);
            const double n = TileNoise(4.0 * x / kSide, 4.0 * y / kSide, 4, 3, 171);
            // The tongue narrows towards the tip, and the noise varies its width. Halfway up with
            // a noise of 0.5 it is 0.5 * 0.95 = 0.475 of the half width.
            const double width = (1.0 - up) * (0.7 + 0.5 * n);
            const double a = std::clamp((width - across) * 4.0, 0.0, 1.0);
            // Both ramps have the same orange at up = 0.4, so no line shows where one takes over
            // from the other.
            const uint32_t c = up < 0.4 ? Mix(Rgb(255, 240, 170), Rgb(255, 160, 40), up / 0.4)
                                        : Mix(Rgb(255, 160, 40), Rgb(200, 40, 10), (up - 0.4) / 0.6);
            image.At(x, y) = (c & 0xFFFFFF) | static_cast<uint32_t>(std::lround(a * 255.0)) << 24;
        }
    }
    return image;
}

Image Foliage(uint32_t base, uint32_t seed) {
    Image image(128, 128);
    Rng rng(seed);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double n = TileNoise(8.0 * x / 128.0, 8.0 * y / 128.0, 8, 3, static_cast<uint32_t>(seed));
            uint32_t c = Scale(base, 0.6 + 0.7 * n);
            // About one pixel in fourteen is lightened, like a leaf catching the light.
            if (rng.Below(14) == 0) {
                c = Scale(c, 1.3);
            }
            image.At(x, y) = Grain(c, rng, 8);
        }
    }
    return image;
}

Image Bark() {
    Image image(32, 64);
    Rng rng(141);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double streak = (x % 6) < 2 ? 0.75 : 1.0;
            image.At(x, y) = Grain(Scale(Rgb(96, 72, 52), streak), rng, 8);
        }
    }
    return image;
}

Image Lamps() {
    Image image(32, 32, Rgb(40, 40, 44));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each lamp has two dark pixels to its left and above it, and the last ones touch the
            // right and bottom edges, so repeated copies keep the spacing even.
            image.Fill(2 + x * 8, 2 + y * 8, 6, 6, Rgb(255, 250, 220));
        }
    }
    return image;
}

Image ConeImage() {
    Image image(32, 32, Rgb(246, 110, 20));
    image.Fill(0, 12, 32, 8, Rgb(240, 240, 240));
    return image;
}

Image Chequer() {
    Image image(64, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) {
            image.At(x, y) = ((x / 8) + (y / 8)) % 2 == 0 ? Rgb(236, 236, 232) : Rgb(20, 20, 20);
        }
    }
    return image;
}

// A 24-bit BMP has no alpha channel, so pictures that rely on alpha must go through EncodeTga
// instead.
void AddBmp(std::vector<NamedFile>& files, const std::string& name, const Image& image) {
    files.push_back({name, EncodeBmp(image, BmpFormat::k24)});
}

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. WallAds needs all eight entries, and the bridge, gantry and sign take theirs by
// number, so reordering changes what they show.
const std::vector<std::string>& TrackBrands() {
    static const std::vector<std::string> brands = {"KOLTRA OIL",  "BREXEN TYRES", "ZENDRA",  "OLMIRA BANK",
                                                    "TAVIKO COLA", "QUERN FUEL",   "VELMARO", "DRAXEL"};
    return brands;
}

// The picture list is fixed apart from the pit box signs, one for each garage; with garages at
// zero or below there are none.
std::vector<NamedFile> TrackPictureFiles(int garages) {
    std::vector<NamedFile> files;
    AddBmp(files, "ROAD.BMP", Road());
    AddBmp(files, "ROADPIT.BMP", Asphalt(256, Rgb(104, 104, 106), 10, 13));
    AddBmp(files, "ROADRUNOFF.BMP", Asphalt(256, Rgb(70, 72, 76), 10, 14));
    AddBmp(files, "KERB.BMP", Kerb());
    AddBmp(files, "GRASS.BMP", Grass(256, Rgb(62, 128, 48), 15, true));
    AddBmp(files, "FIELD.BMP", Grass(256, Rgb(76, 118, 50), 16, false));
    AddBmp(files, "GRAVEL.BMP", Gravel());
    AddBmp(files, "WALLADSA.BMP", WallAds(0));
    AddBmp(files, "WALLADSB.BMP", WallAds(4));
    AddBmp(files, "TYRES.BMP", Tyres());
    AddBmp(files, "PITWALL.BMP", PitWall());
    AddBmp(files, "PITS.BMP", PitFacade());
    AddBmp(files, "GARAGE.BMP", Garage());
    for (int n = 0; n < garages; ++n) {
        char name[24];
        // Numbers below 100 give two digits and larger ones simply lengthen the name; the buffer
        // has room for any int that can occur here.
        std::snprintf(name, sizeof name, "PBOX%02d.BMP", n);
        AddBmp(files, name, PitBoxSign(n));
    }
    AddBmp(files, "PDOOR.BMP", Shutter());
    AddBmp(files, "PTENT.BMP", Awning());
    AddBmp(files, "ROOF.BMP", Roof());
    AddBmp(files, "CROWD.BMP", CrowdImage());
    AddBmp(files, "STEEL.BMP", Steel());
    AddBmp(files, "MARSHAL.BMP", Marshal());
    AddBmp(files, "BRIDGE.BMP", Banner(TrackBrands()[4], Rgb(20, 40, 120), Rgb(250, 250, 250), false));
    AddBmp(files, "GANTRY.BMP", Banner(TrackBrands()[0], Rgb(16, 16, 18), Rgb(250, 250, 250), true));
    AddBmp(files, "SIGN.BMP", Banner(TrackBrands()[2], Rgb(240, 240, 236), Rgb(200, 24, 32), false));
    // The frame number is also the count of lit columns, so frame 0 is the dark board. The glow
    // frames below use the same numbering, and each must match its board frame.
    for (int n = 0; n < kStartLightFrames; ++n) {
        AddBmp(files, FrameFileName("STLITE.BMP", n, kStartLightFrames), StartLights(n, false));
    }
    for (int n = 0; n < kStartLightFrames; ++n) {
        AddBmp(files, FrameFileName("STGLOW.BMP", n, kStartLightFrames), StartLights(n, true));
    }
    for (int n = 0; n < kPitLightFrames; ++n) {
        AddBmp(files, FrameFileName("PTLIT.BMP", n, kPitLightFrames), PitLight(n, false));
    }
    for (int n = 0; n < kPitLightFrames; ++n) {
        AddBmp(files, FrameFileName("PTGLOW.BMP", n, kPitLightFrames), PitLight(n, true));
    }
    for (int n = 0; n < 2; ++n) {
        // Frame 0 is the turning rotor, frame 1 the standing one.
        files.push_back({FrameFileName("HELI.TGA", n, 2), EncodeTga(Rotor(n == 1), 32)});
    }
    AddBmp(files, "SKY.BMP", Sky());
    for (int tile = 0; tile < 4; ++tile) {
        const char letter = static_cast<char>('A' + tile);
        files.push_back(
            {std::string("CLOUDS") + letter + ".TGA", EncodeTga(CloudTile(tile, false, 131, 0.5), 32)});
    }
    for (int tile = 0; tile < 4; ++tile) {
        const char letter = static_cast<char>('A' + tile);
        files.push_back(
            {std::string("CLOUDR") + letter + ".TGA", EncodeTga(CloudTile(tile, true, 132, 0.35), 32)});
    }
    AddBmp(files, "LEAVES.BMP", Foliage(Rgb(58, 104, 40), 151));
    AddBmp(files, "PINE.BMP", Foliage(Rgb(34, 78, 48), 152));
    AddBmp(files, "BARK.BMP", Bark());
    AddBmp(files, "LAMPS.BMP", Lamps());
    AddBmp(files, "CONE.BMP", ConeImage());
    AddBmp(files, "LINE.BMP", Image(8, 8, Rgb(238, 238, 232)));
    AddBmp(files, "CHEQUER.BMP", Chequer());
    AddBmp(files, "CAR.BMP", Image(16, 16, Rgb(30, 60, 220)));
    AddBmp(files, "TRIGGER.BMP", Image(16, 16, Rgb(255, 0, 250)));
    (void)std::numbers::pi;
    return files;
}

std::vector<NamedFile> CloudPictureFiles() {
    // Each picture's seed and how thin its cover is (the noise level under which the sky shows through).
    struct Layer {
        char kind;
        int number;
        uint32_t seed;
        double thin;
    };
    static constexpr Layer kLayers[] = {
        {'S', 1, 131, 0.5},  {'S', 2, 141, 0.58}, {'S', 3, 142, 0.44},
        {'R', 1, 132, 0.35}, {'R', 2, 143, 0.28},
    };
    std::vector<NamedFile> files;
    for (const Layer& layer : kLayers) {
        for (int tile = 0; tile < 4; ++tile) {
            char name[24];
            // 'A' + tile is an int, which is what %c expects. The first name is CLOUDS1A.TGA.
            std::snprintf(name, sizeof name, "CLOUD%c%d%c.TGA", layer.kind, layer.number, 'A' + tile);
            files.push_back(
                {name, EncodeTga(CloudTile(tile, layer.kind == 'R', layer.seed, layer.thin), 32)});
        }
    }
    return files;
}

std::vector<NamedFile> EffectPictureFiles() {
    std::vector<NamedFile> files;
    // Appends to files by reference, so the pictures end up in the vector in the order of the
    // calls. It uses 32 bits because the outlines of these effects exist only in alpha.
    const auto tga = [&files](const char* name, const Image& image) {
        files.push_back({name, EncodeTga(image, 32)});
    };
    tga("FXSMOKE.TGA", Puff(Rgb(236, 236, 236), 0.8, 161));
    tga("FXBSMOKE.TGA", Puff(Rgb(40, 38, 36), 0.9, 162));
    tga("FXDUST.TGA", Puff(Rgb(150, 126, 88), 0.7, 163));
    tga("FXSPRAY.TGA", Puff(Rgb(214, 220, 228), 0.5, 164));
    // The four marks share one painter and differ in colour, density and seed; the groove, at
    // 0.35, is the faintest.
    tga("FXSKID.TGA", TyreMark(Rgb(22, 22, 24), 0.85, 165));
    tga("FXSOFT.TGA", TyreMark(Rgb(70, 56, 36), 0.7, 166));
    tga("FXWET.TGA", TyreMark(Rgb(40, 42, 46), 0.6, 167));
    tga("FXGROOVE.TGA", TyreMark(Rgb(30, 30, 32), 0.35, 168));
    tga("FXSPARK.TGA", Streak(Rgb(255, 250, 200), Rgb(255, 140, 20)));
    tga("FXRAIN.TGA", Streak(Rgb(220, 226, 236), Rgb(160, 170, 190)));
    tga("FXFLAME.TGA", Flame());
    return files;
}

} // namespace tools
