// fontpage: writes a font page of the built-in font as a BMP file.
//
//   fontpage PAGE.BMP [SCALE [BITS]]
//
// SCALE (1 to 8, default 1) enlarges the 5 x 8 glyphs; BITS is 16 (r5g6b5), 24 (default) or 32.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/font_page.h"
#include "lib/images.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s PAGE.BMP [SCALE [BITS]]\n", argv[0]);
        return 2;
    }
    const int scale = argc > 2 ? std::atoi(argv[2]) : 1;
    const int bits = argc > 3 ? std::atoi(argv[3]) : 24;
    if (scale < 1 || scale > 8 || (bits != 16 && bits != 24 && bits != 32)) {
        std::fprintf(stderr, "fontpage: SCALE must be 1 to 8 and BITS 16, 24 or 32\n");
        return 2;
    }
    tools::Image page;
    std::string error;
    if (!tools::BuildFontPage(tools::BuiltInFontLayout(scale), tools::BuiltInFontGlyphs(scale), page, &error)) {
        std::fprintf(stderr, "fontpage: %s\n", error.c_str());
        return 1;
    }
    const tools::BmpFormat format = bits == 16   ? tools::BmpFormat::k16R565
                                    : bits == 32 ? tools::BmpFormat::k32
                                                 : tools::BmpFormat::k24;
    if (!tools::WriteFileBytes(argv[1], tools::EncodeBmp(page, format), &error)) {
        std::fprintf(stderr, "fontpage: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[1], page.width, page.height);
    return 0;
}
