#pragma once

#include <string>

// The demo menus' credits: the page with its roll, the roll's text (credits.txt in the options folder) and
// its logo picture.
namespace tools {

class MasPacker;

// The roll's rectangle on the 800 x 600 menu screen: left, top, width, height.
constexpr int kCreditsRoll[4] = {100, 130, 600, 370};

bool AddCreditsPictures(MasPacker& packer);
std::string BuildCreditsText();
// The roll's fonts (before the layers).
std::string BuildCreditsAttributeSets();
// The page "CREDITS" of the main layer, with its way back to the main menu.
std::string BuildCreditsPage();

} // namespace tools
