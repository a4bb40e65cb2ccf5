#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The built-in font's glyphs as drawn before scaling: eight rows of five pixels each, bit 4 the leftmost
// pixel. Rows 0 to 6 hold a capital, row 6 is the base line and row 7 holds descenders; small letters start
// at row 2, which leaves two rows above them for an accent.
namespace tools {

using GlyphRows = std::array<uint8_t, 8>;

// The rows of an ASCII character, 32 to 126.
GlyphRows AsciiGlyphRows(int code);

// The rows of a code page 850 character from 128 to 255: the accented Latin letters composed from their
// base letter and a drawn accent, and a few drawn letters and signs; none for the characters the font has
// no glyph for (box drawing, symbols).
std::optional<GlyphRows> ExtendedGlyphRows(int code);

} // namespace tools
