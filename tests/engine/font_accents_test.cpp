// The built-in font's letters of code page 850 above 127: composed from their base letter's glyph and an
// accent, within the font's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/font_page.h"
#include "lib/images.h"

namespace {

constexpr int kRows = 8;     // of the unscaled glyph area
constexpr int kBaseLine = 6; // its row of the base line

struct Ink {
    int width = 0;
    std::vector<std::string> rows; // '#' for ink, one string per unscaled row
};

// A glyph read back one pixel per unscaled pixel (the top-left pixel of each scale x scale block).
Ink Read(const std::vector<tools::FontGlyph>& glyphs, int code, int scale) {
    const tools::FontGlyph& glyph = glyphs[static_cast<size_t>(code - 32)];
    Ink ink;
    ink.width = glyph.width;
    for (int y = 0; y < kRows; ++y) {
        std::string row;
        for (int x = 0; x < glyph.image.width; x += scale) {
            const bool inked = y * scale < glyph.image.height && (glyph.image.At(x, y * scale) >> 24) != 0;
            row += inked ? '#' : '.';
        }
        ink.rows.push_back(row);
    }
    return ink;
}

int CountInk(const std::string& row) {
    int count = 0;
    for (char c : row) {
        count += c == '#' ? 1 : 0;
    }
    return count;
}

TEST(BuiltInFontAccents, SmallLettersKeepTheirBaseLetterAndGainTheAccentAbove) {
    struct Case {
        int code;
        char base;
        const char* above[2]; // the two rows over the letter
    };
    const Case cases[] = {
        {0x84, 'a', {".#.#.", "....."}}, // a diaeresis
        {0x94, 'o', {".#.#.", "....."}}, // o diaeresis
        {0x81, 'u', {".#.#.", "....."}}, // u diaeresis
        {0x82, 'e', {"...#.", "..#.."}}, // e acute
        {0x8A, 'e', {".#...", "..#.."}}, // e grave
        {0x88, 'e', {"..#..", ".#.#."}}, // e circumflex
        {0xA4, 'n', {".##.#", "#.##."}}, // n tilde
        {0x86, 'a', {"..#..", ".#.#."}}, // a ring, resting on the letter
    };
    for (int scale : {1, 2}) {
        const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs(scale, 0xFFFFFFFF);
        ASSERT_EQ(glyphs.size(), 224u) << "characters 32 to 255";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code << " scale " << scale);
            const Ink letter = Read(glyphs, c.code, scale);
            const Ink base = Read(glyphs, c.base, scale);
            EXPECT_EQ(letter.width, base.width);
            EXPECT_EQ(letter.rows[0], c.above[0]);
            EXPECT_EQ(letter.rows[1], c.above[1]);
            for (int y = 2; y < kRows; ++y) {
                EXPECT_EQ(letter.rows[static_cast<size_t>(y)], base.rows[static_cast<size_t>(y)])
                    << "row " << y;
            }
        }
    }
}

// A capital fills the rows down to the base line, so it gives up rows for its accent: the accent takes
// the top row, the letter still stands on the base line, and nothing grows beyond the glyph area (the
// font's cell, and so its line spacing, stay as they were).
TEST(BuiltInFontAccents, CapitalsTakeTheirAccentInTheTopRowsOverTheirBaseLine) {
    struct Case {
        int code;
        char base;
        const char* top;
    };
    const Case cases[] = {
        {0x8E, 'A', ".#.#."}, {0x99, 'O', ".#.#."}, {0x9A, 'U', ".#.#."}, {0x90, 'E', "...#."},
        {0xD4, 'E', ".#..."}, {0xA5, 'N', ".##.#"}, {0x8F, 'A', "..#.."}, {0xD7, 'I', ".#."},
    };
    const tools::FontPageLayout layout = tools::BuiltInFontLayout(1);
    const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
        const Ink letter = Read(glyphs, c.code, 1);
        const Ink base = Read(glyphs, c.base, 1);
        EXPECT_EQ(letter.width, base.width);
        EXPECT_EQ(letter.rows[0], c.top);
        EXPECT_EQ(letter.rows[kBaseLine], base.rows[kBaseLine]);
        EXPECT_EQ(letter.rows[kRows - 1], base.rows[kRows - 1]) << "no ink below the base line";
        EXPECT_LE(glyphs[static_cast<size_t>(c.code - 32)].image.height, layout.cellHeight - 2);
    }
}

TEST(BuiltInFontAccents, CedillaHangsBelowAndSlashCrossesTheWholeLetter) {
    const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
    for (const auto& [code, base] : {std::pair{0x87, 'c'}, std::pair{0x80, 'C'}}) {
        SCOPED_TRACE(code);
        const Ink letter = Read(glyphs, code, 1);
        const Ink base_ = Read(glyphs, base, 1);
        for (int y = 0; y < kRows - 1; ++y) {
            EXPECT_EQ(letter.rows[static_cast<size_t>(y)], base_.rows[static_cast<size_t>(y)]) << "row " << y;
        }
        EXPECT_EQ(letter.rows[kRows - 1], "..#..");
    }
    for (const auto& [code, base] : {std::pair{0x9B, 'o'}, std::pair{0x9D, 'O'}}) {
        SCOPED_TRACE(code);
        const Ink letter = Read(glyphs, code, 1);
        const Ink base_ = Read(glyphs, base, 1);
        for (int y = 0; y < kRows; ++y) {
            const std::string& row = letter.rows[static_cast<size_t>(y)];
            for (size_t x = 0; x < row.size(); ++x) {
                if (base_.rows[static_cast<size_t>(y)][x] == '#') {
                    EXPECT_EQ(row[x], '#') << "the letter is kept at " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(letter.rows[kBaseLine][0], '#') << "the stroke starts at the bottom left";
        const int top = base == 'o' ? 2 : 0;
        EXPECT_EQ(letter.rows[static_cast<size_t>(top)][4], '#') << "and ends at the top right";
    }
}

// Every letter typed with an accent (Latin-1's letters, in the code page the typing stores them in) has a
// glyph; the characters the font does not draw (box drawing, symbols) stay empty cells of width 0.
TEST(BuiltInFontAccents, TypedLettersHaveGlyphsAndOtherCodesStayEmpty) {
    const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
    const int letters[] = {0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3,
                           0xDE, 0xD6, 0xD7, 0xD8, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9D, 0xEB,
                           0xE9, 0xEA, 0x9A, 0xED, 0xE1, 0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91,
                           0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0xA4, 0x95, 0xA2,
                           0x93, 0xE4, 0x94, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0x98, 0xA8, 0xAD};
    for (int code : letters) {
        const tools::FontGlyph& glyph = glyphs[static_cast<size_t>(code - 32)];
        EXPECT_GT(glyph.width, 0) << std::hex << code;
        int ink = 0;
        for (const std::string& row : Read(glyphs, code, 1).rows) {
            ink += CountInk(row);
        }
        EXPECT_GT(ink, 0) << std::hex << code;
    }
    for (int code : {127, 0xB3, 0xC5, 0xDB, 0xFE}) {
        EXPECT_EQ(glyphs[static_cast<size_t>(code - 32)].width, 0) << std::hex << code;
        EXPECT_EQ(glyphs[static_cast<size_t>(code - 32)].image.width, 0) << std::hex << code;
    }
    EXPECT_EQ(glyphs[0xFF - 32].width, glyphs[0].width) << "the no-break space is as wide as a space";
}

} // namespace
