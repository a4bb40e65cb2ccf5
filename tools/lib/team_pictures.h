#pragma once

#include <cstdint>
#include <vector>

#include "lib/image_sets.h"
#include "lib/images.h"

// The pictures the menus show for the player's choices, beside the demo field's cars and its season: each
// team's icon ("<Team>Icon.bmp"), the manufacturer's themed strips ("<Manufacturer>ThemeBk.jpg" for the
// circuit page, "<Manufacturer>MainBK.jpg" for the championship's page) in the cars' folder, and the season's
// icon ("<season database>Icon.bmp") in the season folder. Names are relative to the season folder.
namespace tools {

constexpr const char* kTeamThemeCaption = "ThemeBk.jpg";
// The manufacturer's theme movie ("<Manufacturer>ThemeMovie.bik" beside the cars): one team's colours after
// another across a dark strip, a team a frame.
constexpr const char* kTeamThemeMovieCaption = "ThemeMovie.bik";
constexpr int kThemeMovieWidth = 120;
constexpr int kThemeMovieHeight = 20;
constexpr int kThemeMovieFramesPerSecond = 4;
constexpr uint32_t kThemeMovieGround = 0xFF0C1420;
// Sizes: an icon is a list row's card; a strip spans the page under its title.
constexpr int kTeamIconWidth = 224;
constexpr int kTeamIconHeight = 34;
constexpr int kThemeStripWidth = 760;
constexpr int kThemeStripHeight = 20;

std::vector<NamedFile> TeamPictureFiles();
// The theme movie's pictures: frame n shows team n's base colour in a band across the middle.
std::vector<Image> ThemeMovieFrames();

} // namespace tools
