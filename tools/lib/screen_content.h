#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/images.h"

// The pictures and fonts of the game's own screens, made from code: the loading screen's two pictures and
// its logo, and the font archive of the options folder with the fonts the loading screen, the frame-rate
// counter, the message centre and the configuration tool's benchmark draw with. The same bytes on every run.
namespace tools {

// The loading screen's page size.
constexpr int32_t kLoadingWidth = 800;
constexpr int32_t kLoadingHeight = 600;

// The track picture a load starts with (second false: the start line under a morning sky), or the one shown
// when the load is over (second true: the same place, the lights out and the grid filled).
Image LoadingPicture(bool second);
// The logo drawn over the loading bar: a mark and a stripe on black, which the screen leaves out.
Image LoadingLogo();

// A baseline JPEG of the picture at quality 1 to 100; empty for an empty picture.
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality);

// One font of the archive: its file name and the built-in font's scale.
struct ScreenFont {
    const char* file;
    int scale;
};
// "FTIM28WHT.BMP" and "FTIM18WHT.BMP" (the loading screen's title and "loading..."), "FTFRAMERATE.BMP" (the
// frame-rate counter), "FTFU30WH.BMP" (the message centre and the broadcast captions), "FTIM16WHT.BMP" (the
// status texts of the configuration tool's benchmark), "FTim24hud.BMP" and "FTim24wh.BMP" (the broadcast
// HUD's values and labels), white on a black key.
const std::vector<ScreenFont>& ScreenFonts();
// "FONT.MAS" with every font of ScreenFonts as a 24-bit page and the broadcast glyph font "FTingame01.BMP"
// (display_content.h), stored compressed; empty on failure.
std::vector<uint8_t> BuildFontArchive(std::string* error = nullptr);

} // namespace tools
