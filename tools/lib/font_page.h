#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/images.h"

// Font pages as the engine's bitmap fonts read them: a grid of character cells with marker colours.
//
// Layout of a page of `columns` x `rows` cells of cellWidth x cellHeight pixels (grid line included):
// - grid lines in gridColor on every column x = k * cellWidth and every row y = k * cellHeight, so row 0 and
//   column 0 are grid lines and the first grid pixel of row 1 (and of column 1) lies at the cell size;
// - the page is columns * cellWidth + 1 wide (a closing grid column) and rows * cellHeight + 2 high: the
//   closing grid row at rows * cellHeight carries the three markers, read from row height - 2: gridColor at
//   column width - 1, the background (key) colour at width - 2, the end-of-glyph marker at width - 3; the
//   last row is background;
// - cell j (row-major) holds character 32 + j; its first row (the width row) is background with one
//   end-marker pixel right after the glyph's width (none for a glyph of cellWidth - 1), and the
//   cellWidth - 1 by cellHeight - 2 pixels below it hold the glyph, drawn from their top-left corner.
namespace tools {

struct FontGlyph {
    int32_t width = 0; // the advance in pixels, 0 .. cellWidth - 1
    Image image;       // drawn at the top-left of the glyph area; pixels with alpha 0 stay background
};

struct FontPageLayout {
    int32_t cellWidth = 7; // pixels, grid line included
    int32_t cellHeight = 10;
    int32_t columns = 16;
    int32_t rows = 6; // 16 x 6 cells hold characters 32 to 127
    // Distinct at 16-bit precision, so that the markers survive a 16-bit page; none is magenta, which the
    // texture loader turns transparent.
    uint32_t gridColor = 0xFF0000FF;
    uint32_t backgroundColor = 0xFF000000;
    uint32_t endMarkerColor = 0xFFFF0000;
};

// Builds the page; glyphs[i] is character 32 + i (missing entries are empty cells of width 0). False, with
// the reason in error when given, when the cells are smaller than 2 x 3 pixels, there are more than 256
// cells or none, the three marker colours are not distinct, a glyph is wider than its cell allows or a
// glyph pixel has one of the marker colours.
bool BuildFontPage(const FontPageLayout& pageLayout, const std::vector<FontGlyph>& glyphs, Image& page,
                   std::string* error = nullptr);

// The built-in proportional font for characters 32 to 255 of code page 850, the character set typed text is
// kept in (5 x 8 pixels, scaled by `scale`), in `colour`: ASCII, the accented Latin letters and a few other
// letters and signs; the other characters (127, box drawing, symbols) are empty cells of width 0. Each
// glyph's width is its ink plus one spacing column (a space is 3 columns), times the scale.
std::vector<FontGlyph> BuiltInFontGlyphs(int scale = 1, uint32_t colour = 0xFFFFFFFF);
// A page pageLayout whose cells fit the built-in font at `scale`: cells (6 * scale + 1) x (8 * scale + 2), 16
// x 14.
FontPageLayout BuiltInFontLayout(int scale = 1);

// The glyphs with `above` and `below` empty rows added: the engine spaces the lines of a font by its glyph
// area's height, so rows of text in the padded font keep that much space between them. The page's cells must
// grow by above + below too.
std::vector<FontGlyph> LeadedGlyphs(std::vector<FontGlyph> glyphs, int above, int below);

} // namespace tools
