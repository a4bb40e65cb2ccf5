#include <algorithm>
#include <vector>

#include "lib/font_glyph_rows.h"

namespace tools {
namespace {

constexpr int kBaseLine = 6;
constexpr int kDescender = 7;

enum class Mark { kDiaeresis, kAcute, kGrave, kCircumflex, kTilde, kRing, kCedilla, kSlash };

struct Accent {
    std::vector<uint8_t> rows; // top to bottom, set right above the letter
    int restsOnLetter = 0;     // bottom rows that may share the letter's top row
};

Accent AccentOf(Mark mark) {
    switch (mark) {
    case Mark::kDiaeresis:
        return {{0x0A, 0x00}, 0};
    case Mark::kAcute:
        return {{0x02, 0x04}, 0};
    case Mark::kGrave:
        return {{0x08, 0x04}, 0};
    case Mark::kCircumflex:
        return {{0x04, 0x0A}, 0};
    case Mark::kTilde:
        return {{0x0D, 0x16}, 0};
    case Mark::kRing:
        return {{0x04, 0x0A, 0x04}, 1};
    default:
        return {};
    }
}

int TopRow(const GlyphRows& rows) {
    int top = 0;
    while (top < kBaseLine && rows[static_cast<size_t>(top)] == 0) {
        ++top;
    }
    return top;
}

// Drops the highest of two equal neighbouring rows between top and the base line, moving the rows above it
// down one: the letter loses a row where that least changes its shape and keeps its base line. False when
// no two neighbouring rows are equal.
bool DropRepeatedRow(GlyphRows& rows, int& top) {
    for (int r = top; r < kBaseLine; ++r) {
        if (rows[static_cast<size_t>(r)] == rows[static_cast<size_t>(r + 1)]) {
            for (int k = r; k > top; --k) {
                rows[static_cast<size_t>(k)] = rows[static_cast<size_t>(k - 1)];
            }
            rows[static_cast<size_t>(top)] = 0;
            ++top;
            return true;
        }
    }
    return false;
}

// An accent above the letter. A capital fills the rows above the base line, so it gives up repeated rows
// until the accent fits in the glyph's rows: the line spacing stays what the font's cell gives.
GlyphRows PutAbove(GlyphRows rows, const Accent& accent) {
    const int height = static_cast<int>(accent.rows.size());
    int top = TopRow(rows);
    while (top < height - accent.restsOnLetter && DropRepeatedRow(rows, top)) {
    }
    const int start = std::max(0, top - height + accent.restsOnLetter);
    for (int i = 0; i < height && start + i <= kBaseLine; ++i) {
        rows[static_cast<size_t>(start + i)] |= accent.rows[static_cast<size_t>(i)];
    }
    return rows;
}

// A stroke from the bottom left to the top right across the letter's rows.
GlyphRows PutSlash(GlyphRows rows) {
    const int top = TopRow(rows);
    const int span = kBaseLine - top;
    for (int r = top; r <= kBaseLine; ++r) {
        const int column = span == 0 ? 2 : ((kBaseLine - r) * 4 + span / 2) / span;
        rows[static_cast<size_t>(r)] |= static_cast<uint8_t>(0x10 >> column);
    }
    return rows;
}

GlyphRows Compose(char base, Mark mark) {
    GlyphRows rows = AsciiGlyphRows(base);
    if (base == 'i') {
        rows[0] = 0; // the accent takes the dot's place
    }
    if (mark == Mark::kCedilla) {
        rows[kDescender] |= 0x04;
        return rows;
    }
    if (mark == Mark::kSlash) {
        return PutSlash(rows);
    }
    return PutAbove(rows, AccentOf(mark));
}

// Turned half a turn within the rows of a capital: the Spanish opening marks from ? and !.
GlyphRows Turned(char base) {
    const GlyphRows rows = AsciiGlyphRows(base);
    GlyphRows turned{};
    for (int r = 0; r <= kBaseLine; ++r) {
        uint8_t mirrored = 0;
        for (int bit = 0; bit < 5; ++bit) {
            if ((rows[static_cast<size_t>(r)] & (1 << bit)) != 0) {
                mirrored |= static_cast<uint8_t>(0x10 >> bit);
            }
        }
        turned[static_cast<size_t>(kBaseLine - r)] = mirrored;
    }
    return turned;
}

struct Composed {
    uint8_t code;
    char base;
    Mark mark;
};

// The accented letters of code page 850 by code.
constexpr Composed kComposed[] = {
    {0x80, 'C', Mark::kCedilla},    {0x81, 'u', Mark::kDiaeresis},  {0x82, 'e', Mark::kAcute},
    {0x83, 'a', Mark::kCircumflex}, {0x84, 'a', Mark::kDiaeresis},  {0x85, 'a', Mark::kGrave},
    {0x86, 'a', Mark::kRing},       {0x87, 'c', Mark::kCedilla},    {0x88, 'e', Mark::kCircumflex},
    {0x89, 'e', Mark::kDiaeresis},  {0x8A, 'e', Mark::kGrave},      {0x8B, 'i', Mark::kDiaeresis},
    {0x8C, 'i', Mark::kCircumflex}, {0x8D, 'i', Mark::kGrave},      {0x8E, 'A', Mark::kDiaeresis},
    {0x8F, 'A', Mark::kRing},       {0x90, 'E', Mark::kAcute},      {0x93, 'o', Mark::kCircumflex},
    {0x94, 'o', Mark::kDiaeresis},  {0x95, 'o', Mark::kGrave},      {0x96, 'u', Mark::kCircumflex},
    {0x97, 'u', Mark::kGrave},      {0x98, 'y', Mark::kDiaeresis},  {0x99, 'O', Mark::kDiaeresis},
    {0x9A, 'U', Mark::kDiaeresis},  {0x9B, 'o', Mark::kSlash},      {0x9D, 'O', Mark::kSlash},
    {0xA0, 'a', Mark::kAcute},      {0xA1, 'i', Mark::kAcute},      {0xA2, 'o', Mark::kAcute},
    {0xA3, 'u', Mark::kAcute},      {0xA4, 'n', Mark::kTilde},      {0xA5, 'N', Mark::kTilde},
    {0xB5, 'A', Mark::kAcute},      {0xB6, 'A', Mark::kCircumflex}, {0xB7, 'A', Mark::kGrave},
    {0xC6, 'a', Mark::kTilde},      {0xC7, 'A', Mark::kTilde},      {0xD2, 'E', Mark::kCircumflex},
    {0xD3, 'E', Mark::kDiaeresis},  {0xD4, 'E', Mark::kGrave},      {0xD6, 'I', Mark::kAcute},
    {0xD7, 'I', Mark::kCircumflex}, {0xD8, 'I', Mark::kDiaeresis},  {0xDE, 'I', Mark::kGrave},
    {0xE0, 'O', Mark::kAcute},      {0xE2, 'O', Mark::kCircumflex}, {0xE3, 'O', Mark::kGrave},
    {0xE4, 'o', Mark::kTilde},      {0xE5, 'O', Mark::kTilde},      {0xE9, 'U', Mark::kAcute},
    {0xEA, 'U', Mark::kCircumflex}, {0xEB, 'U', Mark::kGrave},      {0xEC, 'y', Mark::kAcute},
    {0xED, 'Y', Mark::kAcute},
};

struct Drawn {
    uint8_t code;
    GlyphRows rows;
};

// Letters with no base letter to compose from, and the no-break space (blank like a space).
constexpr Drawn kDrawn[] = {
    {0x91, {0x00, 0x00, 0x1A, 0x05, 0x0F, 0x14, 0x0B, 0x00}}, // ae
    {0x92, {0x0F, 0x14, 0x14, 0x1E, 0x14, 0x14, 0x17, 0x00}}, // AE
    {0xE1, {0x0C, 0x12, 0x12, 0x1C, 0x12, 0x11, 0x16, 0x00}}, // sharp s
    {0xFF, {}},                                               // no-break space
};

} // namespace

std::optional<GlyphRows> ExtendedGlyphRows(int code) {
    for (const Composed& c : kComposed) {
        if (c.code == code) {
            return Compose(c.base, c.mark);
        }
    }
    for (const Drawn& d : kDrawn) {
        if (d.code == code) {
            return d.rows;
        }
    }
    if (code == 0xA8) {
        return Turned('?');
    }
    if (code == 0xAD) {
        return Turned('!');
    }
    return std::nullopt;
}

} // namespace tools
