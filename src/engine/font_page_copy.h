#pragma once

#include <cstdint>

struct Texture;

// Blit-mode glyphs are copied pixel for pixel, so a target whose pixels have another layout than the font
// page's gets the glyphs from a copy of the page in the target's layout. The menus compose their picture in
// a 32-bit bitmap while a page loaded in a 16-bit display mode is 16-bit: without the copy every glyph copy
// is refused and the menus show no text.

// Whether glyphs of a page of one engine format code need a copy of the page to go into a target of the
// other: both are 16- or 32-bit layouts, and not the same code nor the two 32-bit codes, whose pixels keep
// their colour in the same bytes. Other targets take the page's pixels as before.
bool FontPageNeedsCopy(uint32_t pageCode, uint32_t targetCode);

// A parsed font page redrawn as a new image texture of another 16- or 32-bit format code: the page's key
// pixels (its keyColor value) become the copy's key value, which the copy keeps in its keyColor, and every
// other pixel keeps its colour, opaque. Null when either format is not 16- or 32-bit or the copy cannot be
// made; the caller owns the copy (Release, then delete).
Texture* CopyFontPage(Texture& page, uint32_t code);
