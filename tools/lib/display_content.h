#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/font_page.h"
#include "lib/images.h"

// The pictures and fonts of the in-race displays, made from code, the same bytes on every run:
// - the broadcast overlay's glyph font "FTingame01.BMP" (place badges from "!", shift lights "E", flags,
//   warnings, the two logos and the trophy), which the options folder's font archive carries with the
//   broadcast text fonts (see BuildFontArchive);
// - the season folder's "ingame.mas": the name-tag box and the three network icons;
// - the vehicles folder's "CMAPS.MAS": the cockpit's readout, LCD and driving-aid fonts and the LCD's two
//   backgrounds; and the HUD strip's picture "HUD 512 64.TGA".
namespace tools {

// The glyph font page's layout and glyphs (characters 32 to 159).
FontPageLayout GlyphFontLayout();
std::vector<FontGlyph> GlyphFontGlyphs();

// "ingame.mas" with "VehicleDisplay.bmp", "NetProblem.bmp", "NextTrack.bmp" and "NextSession.bmp", 32 x 32,
// and the cockpit gauges' pictures: the five dials and "NEEDLE_01.tga".
std::vector<uint8_t> BuildInGameArchive(std::string* error = nullptr);
// The cockpit gauges' dial pictures by kind: the rev counter, water and oil temperature, oil and fuel
// pressure. The cockpit's dial surfaces carry them as their own pictures too.
constexpr int kGaugeKinds = 5;
extern const char* const kGaugeDialFiles[kGaugeKinds];
// A dial, face on: the rev counter 128 x 128, its scale from 0 at 302 degrees round clockwise to 10 (thousand
// rpm) at 85 degrees; the others 64 x 64 from 210 degrees clockwise to 330 (angles counter-clockwise from
// the right). White marks on a dark face, with the gauge's name.
Image GaugeDial(int kind);
// The needle, 16 x 128: upright, its pivot at the centre and its tip at the top, light blue with a dark hub,
// on magenta (keyed out).
Image GaugeNeedle();
// The driving-aids font "FONTAIDS.BMP": for each aid, the glyphs of its settings 0 .. levels - 1 from the
// character base on (the cockpit's aids page draws character base + setting), each the aid's two letters
// over levels - 1 boxes, as many filled as the setting; no other character has a glyph.
struct AidGlyphSet {
    const char* label;
    int32_t base;
    int32_t levels;
};
constexpr int kAidGlyphSetCount = 11;
extern const AidGlyphSet kAidGlyphSets[kAidGlyphSetCount];
FontPageLayout AidsFontLayout();
std::vector<FontGlyph> AidsFontGlyphs();
// "CMAPS.MAS" with "FONTREAD.BMP", "FONTLCD.BMP", "FONTAIDS.BMP", "LCD00.BMP" and "LCD01.BMP".
std::vector<uint8_t> BuildCockpitArchive(std::string* error = nullptr);
// The LCD's background, 256 x 128: "LCD00.BMP", or with the car seen from above "LCD01.BMP" (the status
// page's). The demo car's cockpit carries the first as its LCD surface's own picture.
Image LcdBackground(bool status);
// The HUD strip, 512 x 64: a dark band fading to the sides.
Image HudPicture();

} // namespace tools
