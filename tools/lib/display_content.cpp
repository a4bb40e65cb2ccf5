/*
 * Draws the in-race displays' pictures and glyphs in memory and packs two groups of them into
 * archives. Small helpers clip and paint into an Image; the glyph functions collect such images
 * into lists whose position is the character code minus 32, which has to agree with the columns
 * and rows of the matching layout. For the cockpit fonts, glyphs and layout go through
 * BuildFontPage to one page, then an encoder, then a MasPacker. Each archive builder chains its
 * steps, so the first failure skips the rest and gives an empty vector. The glyph font and the HUD
 * strip are handed to the caller unpacked.
 */
#include "lib/display_content.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "lib/mas_packer.h"
#include "lib/paint.h"

namespace tools {

namespace {

constexpr int32_t kGlyphWidth = 16; // the glyph area of a 17 x 20 cell
constexpr int32_t kGlyphHeight = 18;
// Colours hold alpha, red, green and blue from the top byte down, so this one is fully
// transparent. Zero also means "no colour" for Flag's second colour and Letter's band.
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kYellowFlag = 0xFFFFE020;
constexpr uint32_t kBlueFlag = 0xFF3070F0;
constexpr uint32_t kDark = 0xFF202020;
constexpr uint32_t kGrey = 0xFF909090;
constexpr uint32_t kAmber = 0xFFF0A020;
constexpr uint32_t kPitRed = 0xFFF04040;
constexpr uint32_t kLogoBand = 0xFF2A8A9A;
constexpr uint32_t kGold = 0xFFFFD040;

Image Blank() {
    return Image(kGlyphWidth, kGlyphHeight, kClear);
}

// Fills the half-open rectangle from (x0, y0) up to but not including (x1, y1). It is clipped to
// the image, so a rectangle partly outside is cut and one with x0 >= x1 paints nothing; Drop
// relies on that.
void Fill(Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    for (int32_t y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int32_t x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            image.At(x, y) = colour;
        }
    }
}

// The built-in font's glyph of c at the scale stamped at (x, y) in the colour (kClear cuts it out).
void Stamp(Image& image, char c, int32_t x, int32_t y, int scale, uint32_t colour) {
    // Built on the first call and kept, since a text stamps one glyph after another. Only scale 1
    // picks the small font; any other value gets the large one.
    static const std::vector<FontGlyph> small = BuiltInFontGlyphs(1);
    static const std::vector<FontGlyph> large = BuiltInFontGlyphs(2);
    const std::vector<FontGlyph>& glyphs = scale == 1 ? small : large;
    // The glyph list starts at the space, character 32. The cast keeps bytes above 127 from
    // turning negative, and a character outside the list draws nothing.
    const int index = static_cast<unsigned char>(c) - 32;
    if (index < 0 || index >= static_cast<int>(glyphs.size())) {
        return;
    }
    const Image& g = glyphs[static_cast<size_t>(index)].image;
    for (int32_t gy = 0; gy < g.height; ++gy) {
        for (int32_t gx = 0; gx < g.width; ++gx) {
            const int32_t px = x + gx;
            const int32_t py = y + gy;
            // Only the glyph's visible pixels are written, and their own colour is ignored. That
            // is what lets kClear punch a letter's shape out of a filled ground.
            if ((g.At(gx, gy) >> 24) != 0 && px >= 0 && py >= 0 && px < image.width && py < image.height) {
                image.At(px, py) = colour;
            }
        }
    }
}

// Adds up the glyphs' advance widths. Each character must be in the built-in font, from 32 on,
// because it indexes the list directly; StampText has the same precondition.
int32_t TextWidth(const char* text, int scale) {
    static const std::vector<FontGlyph> small = BuiltInFontGlyphs(1);
    static const std::vector<FontGlyph> large = BuiltInFontGlyphs(2);
    const std::vector<FontGlyph>& glyphs = scale == 1 ? small : large;
    int32_t width = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        width += glyphs[static_cast<size_t>(static_cast<unsigned char>(*c) - 32)].width;
    }
    return width;
}

void StampText(Image& image, const char* text, int32_t x, int32_t y, int scale, uint32_t colour) {
    static const std::vector<FontGlyph> small = BuiltInFontGlyphs(1);
    static const std::vector<FontGlyph> large = BuiltInFontGlyphs(2);
    const std::vector<FontGlyph>& glyphs = scale == 1 ? small : large;
    for (const char* c = text; *c != '\0'; ++c) {
        Stamp(image, *c, x, y, scale, colour);
        x += glyphs[static_cast<size_t>(static_cast<unsigned char>(*c) - 32)].width;
    }
}

// A white badge with the place number cut out of it.
Image PlaceBadge(int place) {
    Image image = Blank();
    // The two overlapping rectangles leave just the four corner pixels clear, which rounds the
    // badge.
    Fill(image, 1, 0, kGlyphWidth - 1, kGlyphHeight, kWhite);
    Fill(image, 0, 1, kGlyphWidth, kGlyphHeight - 1, kWhite);
    const std::string digits = std::to_string(place);
    const int32_t w = TextWidth(digits.c_str(), 1);
    StampText(image, digits.c_str(), (kGlyphWidth - w) / 2 + 1, 5, 1, kClear);
    return image;
}

// The centre (7.5, 8.5) falls between pixels, so the disc is symmetrical: radius 7 reaches columns
// 1 to 14 and rows 2 to 15.
Image Disc(uint32_t colour) {
    Image image = Blank();
    const float cx = (kGlyphWidth - 1) / 2.0f;
    const float cy = (kGlyphHeight - 1) / 2.0f;
    for (int32_t y = 0; y < kGlyphHeight; ++y) {
        for (int32_t x = 0; x < kGlyphWidth; ++x) {
            if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) <= 7.0f) {
                image.At(x, y) = colour;
            }
        }
    }
    return image;
}

// A flag on a pole; chequered with two colours, else one.
Image Flag(uint32_t colour, uint32_t second, bool chequered) {
    Image image = Blank();
    Fill(image, 1, 1, 3, kGlyphHeight, kGrey);
    for (int32_t y = 2; y < 12; ++y) {
        for (int32_t x = 3; x < 15; ++x) {
            // Chequered squares are 3 x 3 pixels, counted from the cloth's corner at (3, 2).
            // Otherwise the test picks the triangle above the diagonal, so a second colour splits
            // the flag from top left down; with second 0 the cloth stays plain.
            const bool alternate = chequered ? (((x - 3) / 3 + (y - 2) / 3) % 2) != 0 : (x - 3) > (y - 2);
            image.At(x, y) = alternate && second != 0 ? second : colour;
        }
    }
    return image;
}

Image Letter(char c, uint32_t band, uint32_t ink) {
    Image image = Blank();
    if (band != 0) {
        Fill(image, 0, 0, kGlyphWidth, kGlyphHeight, band);
    }
    Stamp(image, c, 3, 1, 2, ink);
    return image;
}

Image Bar(int32_t from, int32_t to) {
    Image image = Blank();
    for (int32_t x = 0; x < kGlyphWidth; ++x) {
        // Runs linearly from the first column to the last, so both end values are reached. For
        // Bar(255, 231), column 5 gives 255 - 24 * 5 / 15 = 247.
        const int32_t level = from + (to - from) * x / (kGlyphWidth - 1);
        // The clamp keeps the dark end visible at 40 and stops values above 255 from spilling into
        // the next colour byte, as with the last rising bar, which asks for 279.
        const auto v = static_cast<uint32_t>(std::clamp(level, 40, 255));
        Fill(image, x, 7, x + 1, 11, 0xFF000000u | (v << 16) | (v << 8) | v);
    }
    return image;
}

Image Drop(uint32_t colour) {
    Image image = Blank();
    for (int32_t y = 2; y < 16; ++y) {
        // Half the width of the row: 0 at rows 2 and 3, which draw nothing, then 1 at row 4 and 3
        // at row 8. The body starts at 6 in row 9 and narrows to 3 at row 15.
        const int32_t half = y < 9 ? (y - 2) / 2 : std::max(1, 6 - (y - 9) / 2);
        Fill(image, 8 - half, y, 8 + half, y + 1, colour);
    }
    return image;
}

Image Trophy() {
    Image image = Blank();
    Fill(image, 2, 1, 14, 8, kGold);
    Fill(image, 4, 8, 12, 10, kGold);
    Fill(image, 7, 10, 9, 14, kGold);
    Fill(image, 4, 14, 12, 17, kGold);
    return image;
}

// Kind 0, or any kind without a case, gives the plain background; the name-tag box is made that
// way.
Image Icon(uint32_t background, uint32_t ink, int kind) {
    Image image(32, 32, background);
    switch (kind) {
    case 1: // a warning mark
        Fill(image, 14, 6, 18, 20, ink);
        Fill(image, 14, 23, 18, 27, ink);
        break;
    case 2: // an arrow to the next track
        for (int32_t y = 6; y < 26; ++y) {
            // The head is widest on the shaft's middle: 10 pixels at row 16, none at row 6 and 1
            // at row 25.
            const int32_t reach = 10 - std::abs(y - 16);
            Fill(image, 16, y, 16 + reach, y + 1, ink);
        }
        Fill(image, 6, 13, 16, 19, ink);
        break;
    case 3: // a clock face for the next session
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const float r = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f);
                if (r > 10.0f && r < 13.0f) {
                    image.At(x, y) = ink;
                }
            }
        }
        Fill(image, 15, 8, 17, 17, ink);
        Fill(image, 15, 15, 23, 17, ink);
        break;
    default:
        break;
    }
    return image;
}

// The ink colour is put into the glyphs before the page is built. A failed Add writes no reason
// here, so BuildCockpitArchive supplies a general one.
bool AddFont(MasPacker& packer, const char* name, int scale, uint32_t colour, std::string* error) {
    Image page;
    if (!BuildFontPage(BuiltInFontLayout(scale), BuiltInFontGlyphs(scale, colour), page, error)) {
        return false;
    }
    return packer.Add(name, EncodeBmp(page, BmpFormat::k24), true);
}

// The driving aids' LCD glyphs: each aid's two letters over a row of level boxes, one glyph per setting.
constexpr int32_t kAidCellWidth = 40;
constexpr int32_t kAidCellHeight = 40;
constexpr int32_t kAidLabelHeight = 20; // the label's rows; the level boxes lie below
constexpr uint32_t kLcdInk = 0xFF203020;

Image AidGlyph(const char* label, int32_t level, int32_t levels) {
    Image image(kAidCellWidth - 1, kAidCellHeight - 2, kClear);
    StampText(image, label, 2, 2, 2, kLcdInk);
    // levels - 1 boxes: as many filled as the setting, the others outlined.
    for (int32_t box = 0; box + 1 < levels; ++box) {
        // Boxes are 6 wide and 8 apart. Five levels need four boxes, the last covering columns 26
        // to 31 of the 39; a fifth box would be cut off at the right edge.
        const int32_t x = 2 + 8 * box;
        Fill(image, x, 24, x + 6, 34, kLcdInk);
        // Clearing the inside leaves a one-pixel outline. Setting 1 of 3 thus shows one full box
        // and one hollow box.
        if (box >= level) {
            Fill(image, x + 1, 25, x + 5, 33, kClear);
        }
    }
    return image;
}

} // namespace

// Each set takes the characters base to base + levels - 1. These ranges must not overlap, or a
// later set would overwrite an earlier one's glyphs, and they must stay within 32 to 79, the
// font's range.
const AidGlyphSet kAidGlyphSets[kAidGlyphSetCount] = {
    {"ST", 33, 3}, {"OL", 36, 2}, {"BH", 39, 3}, {"SC", 42, 3}, {"SR", 45, 3}, {"IN", 48, 2},
    {"TC", 52, 3}, {"AB", 55, 3}, {"AP", 58, 2}, {"AC", 60, 2}, {"SM", 62, 5},
};

FontPageLayout AidsFontLayout() {
    FontPageLayout layout;
    layout.cellWidth = kAidCellWidth;
    layout.cellHeight = kAidCellHeight;
    layout.columns = 16;
    layout.rows = 3; // characters 32 to 79
    return layout;
}

std::vector<FontGlyph> AidsFontGlyphs() {
    // One entry per cell of AidsFontLayout, 16 x 3. "TC" at setting 2 is character 52 + 2 = 54 and
    // so entry 22.
    std::vector<FontGlyph> glyphs(48);
    glyphs[0].width = 6; // a space
    for (const AidGlyphSet& set : kAidGlyphSets) {
        for (int32_t level = 0; level < set.levels; ++level) {
            FontGlyph& g = glyphs[static_cast<size_t>(set.base + level - 32)];
            g.width = kAidCellWidth - 1;
            g.image = AidGlyph(set.label, level, set.levels);
        }
    }
    return glyphs;
}

Image LcdBackground(bool status) {
    constexpr uint32_t kLcd = 0xFF9DB08A;
    constexpr uint32_t kEdge = 0xFF6E7E60;
    Image image(256, 128, kLcd);
    Fill(image, 0, 0, 256, 2, kEdge);
    Fill(image, 0, 126, 256, 128, kEdge);
    Fill(image, 0, 0, 2, 128, kEdge);
    Fill(image, 254, 0, 256, 128, kEdge);
    if (status) {
        // The car from above: body, front and rear wings, between the four tyres.
        Fill(image, 80, 20, 150, 100, kEdge);
        Fill(image, 40, 30, 60, 75, kEdge);
        Fill(image, 190, 22, 216, 82, kEdge);
    }
    return image;
}

FontPageLayout GlyphFontLayout() {
    FontPageLayout layout;
    // The cell is one pixel wider and two higher than the drawn glyph, which leaves a gap between
    // neighbours on the page.
    layout.cellWidth = kGlyphWidth + 1;
    layout.cellHeight = kGlyphHeight + 2;
    layout.columns = 16;
    layout.rows = 8; // characters 32 to 159
    return layout;
}

std::vector<FontGlyph> GlyphFontGlyphs() {
    std::vector<FontGlyph> glyphs(128);
    // The code must lie in 32 to 159, the 128 cells of GlyphFontLayout. Setting a code twice keeps
    // the later picture.
    const auto set = [&glyphs](int code, Image image) {
        FontGlyph& g = glyphs[static_cast<size_t>(code - 32)];
        g.width = kGlyphWidth;
        g.image = std::move(image);
    };
    glyphs[0].width = 6; // a space
    // Places 1 to 25 take the characters "!" to "9" without a gap, so a place's character is "!" +
    // place - 1.
    for (int place = 1; place <= 25; ++place) {
        set('!' + place - 1, PlaceBadge(place));
    }
    set('E', Disc(kWhite));
    set('h', [] {
        Image image = Blank();
        Fill(image, 0, 0, kGlyphWidth, kGlyphHeight, kWhite);
        return image;
    }());
    set('k', Bar(255, 255));
    set('>', Flag(kYellowFlag, 0, false));
    set('A', Flag(kBlueFlag, 0, false));
    set('?', Flag(kDark, 0, false));
    set('f', Flag(kWhite, kDark, false));
    set('B', Flag(kWhite, kDark, true));
    set('D', Drop(kAmber));
    set(0x82, Drop(kPitRed));
    set(0x8C, Letter('P', 0, kYellowFlag));
    set(0x8D, Letter('P', 0, kPitRed));
    // Both texts are padded to eight characters, because the loop below reads exactly eight and
    // gives each its own glyph.
    const char* logoA = "VARONDA ";
    const char* logoB = "RACE TV ";
    // Four runs of eight codes are filled together. Each falling bar starts at the level where the
    // one before ends, as do the rising ones, so drawn side by side they form one long fade.
    for (int i = 0; i < 8; ++i) {
        set('p' + i, Letter(logoA[i], kLogoBand, kWhite));
        set(0x8E + i, Letter(logoB[i], kLogoBand, kWhite));
        set('z' + i, Bar(255 - 24 * i, 255 - 24 * (i + 1)));
        set(0x84 + i, Bar(87 + 24 * i, 87 + 24 * (i + 1)));
    }
    set('y', Trophy());
    return glyphs;
}

// Indexed by gauge kind: the order must match the names in GaugeDial, since BuildInGameArchive
// stores the dial of each kind under the file name at the same index.
const char* const kGaugeDialFiles[kGaugeKinds] = {
    "TAC_01.TGA", "WATERTEMP_COCKPIT.TGA", "OILTEMP_COCKPIT.TGA", "OILPRESS_COCKPIT.TGA", "FUEL_COCKPIT.TGA"};

Image GaugeDial(int kind) {
    constexpr uint32_t kFace = 0xFF121216;
    constexpr uint32_t kRing = 0xFF4A4A52;
    constexpr uint32_t kMark = 0xFFE8E8E8;
    constexpr uint32_t kLabel = 0xFFB0B0B8;
    const bool revs = kind == 0;
    const int size = revs ? 128 : 64;
    const double c = size * 0.5;
    Image image(size, size, 0xFF000000);
    // The half-pixel shift puts the disc's centre in the middle of an even-sized image. The second
    // disc covers all but the outer two pixels of the first, which remain as the ring.
    FillDisc(image, c - 0.5, c - 0.5, c - 0.5, kRing);
    FillDisc(image, c - 0.5, c - 0.5, c - 2.5, kFace);
    const double start = revs ? 302.0 : 210.0;
    const double sweep = revs ? 217.0 : 240.0;
    const int steps = revs ? 20 : 8;
    // A mark per step of the scale, every other one long; the point of the angle is seen with y up.
    for (int i = 0; i <= steps; ++i) {
        // Subtracting moves clockwise. On a small dial, mark 4 of 8 stands at 210 - 120 = 90
        // degrees, straight up.
        const double a = (start - sweep * i / steps) * std::numbers::pi / 180.0;
        const bool major = i % 2 == 0;
        const double outer = c - 4.0;
        const double inner = outer - (major ? size * 0.12 : size * 0.06);
        // Sine is negated because image rows grow downwards.
        const double along[2] = {std::cos(a), -std::sin(a)};
        // Walks along the mark and across it in steps well below a pixel, so that a slanted mark
        // has no holes. The offset w runs at right angles to the mark and makes it about two
        // pixels wide.
        for (double r = inner; r <= outer; r += 0.25) {
            for (double w = -0.9; w <= 0.9; w += 0.3) {
                const int x = static_cast<int>(std::floor(c + r * along[0] - w * along[1]));
                const int y = static_cast<int>(std::floor(c + r * along[1] + w * along[0]));
                if (x >= 0 && y >= 0 && x < size && y < size) {
                    image.At(x, y) = kMark;
                }
            }
        }
        if (revs && major) {
            const std::string number = std::to_string(i / 2);
            // Places the number's centre 9 pixels inside the long mark's inner end: 64 - 4 - 15.36
            // - 9 = 35.64 from the dial's centre.
            const double r = c - 4.0 - size * 0.12 - 9.0;
            const int x = static_cast<int>(std::lround(c + r * along[0])) - TextWidth(number, 1) / 2;
            const int y = static_cast<int>(std::lround(c + r * along[1])) - 4;
            DrawText(image, x, y, number, 1, kMark);
        }
    }
    static const char* const kNames[kGaugeKinds] = {"RPM", "H2O", "OIL", "OILP", "FUEL"};
    const char* name = kNames[std::clamp(kind, 0, kGaugeKinds - 1)];
    // In the gap of the scale: the rev counter's is on the right, the others' at the bottom.
    const int x = revs ? static_cast<int>(c) + 30 : static_cast<int>(c);
    const int y = revs ? static_cast<int>(c) - 4 : static_cast<int>(c) + 12;
    DrawText(image, x - TextWidth(name, 1) / 2, y, name, 1, kLabel);
    return image;
}

Image GaugeNeedle() {
    constexpr uint32_t kKey = 0xFFFF00FF;
    // Light blue: however the filtering blends it with the dial, it never takes the readout ink's orange or
    // the shift lights' green.
    constexpr uint32_t kNeedle = 0xFF2890FF;
    constexpr uint32_t kHub = 0xFF303034;
    Image image(16, 128, kKey);
    // From the tip (y 6) widening to the pivot (y 64), and a short tail behind it.
    for (int y = 6; y < 80; ++y) {
        // Widens in a straight line from 0.8 at the tip to 2.5 at the pivot. Measured from pixel
        // centres, that is two pixels at row 6 and six from row 64 on.
        const double half = y < 64 ? 0.8 + 1.7 * (y - 6) / 58.0 : 2.5;
        for (int x = 0; x < 16; ++x) {
            if (std::fabs(x + 0.5 - 8.0) <= half) {
                image.At(x, y) = kNeedle;
            }
        }
    }
    // Centred on the 16 x 128 picture, which is the pivot, and drawn last so that it covers the
    // needle there.
    FillDisc(image, 7.5, 63.5, 5.0, kHub);
    return image;
}

std::vector<uint8_t> BuildInGameArchive(std::string* error) {
    MasPacker packer;
    bool added = packer.Add("VehicleDisplay.bmp", EncodeBmp(Icon(kWhite, kWhite, 0), BmpFormat::k24), true) &&
                 packer.Add("NetProblem.bmp", EncodeBmp(Icon(kPitRed, kWhite, 1), BmpFormat::k24), true) &&
                 packer.Add("NextTrack.bmp", EncodeBmp(Icon(0xFF30A040, kWhite, 2), BmpFormat::k24), true) &&
                 packer.Add("NextSession.bmp", EncodeBmp(Icon(0xFF3060C0, kWhite, 3), BmpFormat::k24), true);
    // The added test ends the loop at the first failure, so no later picture is packed after one
    // was refused.
    for (int kind = 0; kind < kGaugeKinds && added; ++kind) {
        added = packer.Add(kGaugeDialFiles[kind], EncodeTga(GaugeDial(kind), 24), true);
    }
    added = added && packer.Add("NEEDLE_01.tga", EncodeTga(GaugeNeedle(), 24), true);
    if (!added) {
        if (error != nullptr) {
            *error = "cannot add the in-game icons and gauges";
        }
        return {};
    }
    return packer.Build();
}

namespace {

// Does what AddFont does, but with the aids' own layout and glyphs in place of the built-in
// font's.
bool AddAidsFont(MasPacker& packer, std::string* error) {
    Image page;
    if (!BuildFontPage(AidsFontLayout(), AidsFontGlyphs(), page, error)) {
        return false;
    }
    return packer.Add("FONTAIDS.BMP", EncodeBmp(page, BmpFormat::k24), true);
}

} // namespace

std::vector<uint8_t> BuildCockpitArchive(std::string* error) {
    MasPacker packer;
    const bool added = AddFont(packer, "FONTREAD.BMP", 2, 0xFFFF7030, error) &&
                       AddFont(packer, "FONTLCD.BMP", 2, 0xFF203020, error) && AddAidsFont(packer, error) &&
                       packer.Add("LCD00.BMP", EncodeBmp(LcdBackground(false), BmpFormat::k24), true) &&
                       packer.Add("LCD01.BMP", EncodeBmp(LcdBackground(true), BmpFormat::k24), true);
    if (!added) {
        // Keeps a more exact reason from BuildFontPage. The caller's string should be empty on
        // entry, or its old text would stay in place of this message.
        if (error != nullptr && error->empty()) {
            *error = "cannot add the cockpit fonts and pictures";
        }
        return {};
    }
    return packer.Build();
}

Image HudPicture() {
    Image image(512, 64, 0);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            // Distance to the nearer side over 96 columns: at x 48 it is 0.5 and alpha is 100, and
            // from x 96 to 415 alpha stays at 200, so the band is nowhere fully opaque.
            const float edge = std::min(static_cast<float>(x), static_cast<float>(511 - x)) / 96.0f;
            const auto alpha = static_cast<uint32_t>(std::clamp(edge, 0.0f, 1.0f) * 200.0f);
            // Brightens slightly downwards, from 24 in the top row to 39 in the bottom one; blue
            // lies 24 higher, at most 63, so it cannot overflow its byte.
            const auto shade = static_cast<uint32_t>(24 + y / 4);
            image.At(x, y) = (alpha << 24) | (shade << 16) | (shade << 8) | (shade + 24);
        }
    }
    return image;
}

} // namespace tools
