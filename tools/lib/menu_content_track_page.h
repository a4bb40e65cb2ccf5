#pragma once

#include <string>

#include "lib/mas_packer.h"
#include "lib/menu_content.h"

// The circuit page's track page (the circuits' icons to step through and the chosen one's information
// picture), the running order's row fonts and the championship's movie and commentary buttons.
namespace tools {

constexpr const char* kTrackPage = "TRACK INFO";
// The row fonts of the running order, the standings and the game list: red, green and grey glyphs with a
// dark outline and black ones with a light outline (a font's name fits the engine's 15 characters).
constexpr int kOutlinedFontCount = 4;
constexpr const char* kOutlinedFonts[kOutlinedFontCount] = {"FTIM14REDOUT.BMP", "FTIM14GREENOUT.BMP",
                                                            "FTIM14GREYOUT.BMP", "FTIM14BLKOUT.BMP"};
// The track icons' strip, its step areas at both ends.
constexpr int kTrackSpinBox[4] = {200, 145, 400, 90}; // left, top, width, height
constexpr int kTrackSpinStep = 40;
// The information picture: the circuit's map (where its hot spots are) and its facts beside it.
constexpr int kTrackInfoBox[4] = {200, 265, 400, 150};

// The circuit page's way to the track page, right of Start.
void AppendTrackPageEntry(std::string& script);
MenuPoint MenuTrackPageEntry();
// The track page: the icons, the information picture and the way back to the circuit page.
std::string BuildTrackPage();
// The points of the icon strip's two step areas.
MenuPoint MenuTrackSpinBack();
MenuPoint MenuTrackSpinForward();
MenuPoint MenuTrackPageBack();

// The championship's main page: the opening movie again, and the season's preview where the locale has
// one.
void AppendChampionshipMovieButtons(std::string& script);
// The next race's page: the commentator is quietened.
void AppendStopCommentaryButton(std::string& script);

// The attribute set of the icon strip.
void AppendTrackPageAttributeSets(std::string& script);
// The row fonts, the icon strip's frame and the icon of a circuit without its own.
bool AddTrackPagePictures(MasPacker& packer);

} // namespace tools
