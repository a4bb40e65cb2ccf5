/*
 * Draws solid-colour lines straight into pixel memory and fills the lookup tables for 16-bit
 * channel tinting. Each loop is a template over the pixel type, instantiated once per pixel size
 * into two routine sets, and LineSpansFor picks the set. The tables share nothing with the loops
 * and hold zeros until BuildBlendTables has run, so that call must precede any lookup.
 */
#include "engine/line_spans.h"

#include <cstddef>

namespace {

template <typename Pixel> void HorizontalSpan(void* base, int32_t start, int32_t count, uint32_t colour) {
    Pixel* p = static_cast<Pixel*>(base) + start;
    for (int32_t i = 0; i < count; ++i) {
        p[i] = static_cast<Pixel>(colour);
    }
}

template <typename Pixel>
void VerticalSpan(void* base, int32_t start, int32_t count, uint32_t colour, int32_t pitch) {
    Pixel* p = static_cast<Pixel*>(base) + start;
    for (int32_t i = 0; i < count; ++i, p += pitch) {
        *p = static_cast<Pixel>(colour);
    }
}

template <typename Pixel>
void XMajorLine(void* base, int32_t error, int32_t count, int32_t stepBelow, int32_t stepAtOrAbove,
                int32_t rowStep, int32_t start, uint32_t colour) {
    Pixel* p = static_cast<Pixel*>(base) + start;
    for (int32_t i = 0; i < count; ++i) {
        *p = static_cast<Pixel>(colour);
        ++p;
        // The sign of the error before this update decides the move. With error -2, steps 2 and -6
        // and count 4, the error runs -2, 0, -6, -4, so two pixels land on the first row and two
        // on the next.
        if (error >= 0) {
            error += stepAtOrAbove;
            p += rowStep;
        } else {
            error += stepBelow;
        }
    }
}

template <typename Pixel>
void YMajorLine(void* base, int32_t error, int32_t count, int32_t stepBelow, int32_t stepAtOrAbove,
                int32_t columnStep, int32_t start, uint32_t colour, int32_t pitch) {
    Pixel* p = static_cast<Pixel*>(base) + start;
    for (int32_t i = 0; i < count; ++i) {
        *p = static_cast<Pixel>(colour);
        // The column step comes on top of this row advance, so a step of 1 or -1 moves diagonally.
        p += pitch;
        if (error >= 0) {
            error += stepAtOrAbove;
            p += columnStep;
        } else {
            error += stepBelow;
        }
    }
}

} // namespace

const LineSpanRoutines kLineSpans16 = {HorizontalSpan<uint16_t>, VerticalSpan<uint16_t>, XMajorLine<uint16_t>,
                                       YMajorLine<uint16_t>};
const LineSpanRoutines kLineSpans32 = {HorizontalSpan<uint32_t>, VerticalSpan<uint32_t>, XMajorLine<uint32_t>,
                                       YMajorLine<uint32_t>};

const LineSpanRoutines& LineSpansFor(int32_t bytesPerPixel) {
    return bytesPerPixel == 2 ? kLineSpans16 : kLineSpans32;
}

BlendTables gBlendTables;

void BuildBlendTables() {
    for (uint32_t level = 0; level < 256; ++level) {
        for (uint32_t value = 0; value < 64; ++value) {
            // The 5-bit table has only 32 columns, so larger values must skip it.
            if (value < 32) {
                gBlendTables.scale5[level][value] = static_cast<uint8_t>((value * level) >> 8);
            }
            // The shift divides by 256, so level 255 turns 63 into 62.
            gBlendTables.scale6[level][value] = static_cast<uint8_t>((value * level) >> 8);
        }
    }
    for (uint32_t x = 0; x < 64; ++x) {
        for (uint32_t y = 0; y < 64; ++y) {
            if (x < 32 && y < 32) {
                // Clamping keeps a sum inside its channel: 20 + 15 gives 31.
                gBlendTables.add5[x][y] = static_cast<uint8_t>(x + y < 31 ? x + y : 31);
            }
            gBlendTables.add6[x][y] = static_cast<uint8_t>(x + y < 63 ? x + y : 63);
        }
    }
}
