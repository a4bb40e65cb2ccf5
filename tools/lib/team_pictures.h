#pragma once

#include <vector>

#include "lib/image_sets.h"

// The pictures the menus show for the player's choices, beside the demo field's cars and its season: each
// team's icon ("<Team>Icon.bmp"), the manufacturer's themed strips ("<Manufacturer>ThemeBk.jpg" for the
// circuit page, "<Manufacturer>MainBK.jpg" for the championship's page) in the cars' folder, and the season's
// icon ("<season database>Icon.bmp") in the season folder. Names are relative to the season folder.
namespace tools {

constexpr const char* kTeamThemeCaption = "ThemeBk.jpg";
// Sizes: an icon is a list row's card; a strip spans the page under its title.
constexpr int kTeamIconWidth = 224;
constexpr int kTeamIconHeight = 34;
constexpr int kThemeStripWidth = 760;
constexpr int kThemeStripHeight = 20;

std::vector<NamedFile> TeamPictureFiles();

} // namespace tools
