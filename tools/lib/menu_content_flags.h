#pragma once

#include <string>
#include <vector>

#include "lib/image_sets.h"
#include "lib/menu_content.h"

// The profile's flag and game page of the demo menus (reached from the profiles page): the season list, the
// flag list with the pictures of the rows chosen and the profile's icon, and the button that gives the
// profile the flag chosen. Also the flags themselves (made up, drawn here) and the main menu's record of the
// player, which takes the car's place on a middle click on the player's name.
namespace tools {

class MasPacker;

constexpr int kFlagWidth = 64;
constexpr int kFlagHeight = 40;
constexpr const char* kFlagPage = "PROFILE FLAG";

// The demo's flags: "FLAGS/<name>.bmp" (relative to the options folder), by name.
std::vector<NamedFile> FlagPictureFiles();
// The nations of the demo's flags, in the order FlagPictureFiles gives them.
std::vector<const char*> FlagNations();
// The colour at the top-left of flag n (in the order FlagPictureFiles gives them).
uint32_t FlagCornerColour(int flag);

// The flag list's attribute set.
std::string BuildFlagAttributeSets();
// The flag list's frames and the default profile icon into the archive; false when one does not pack.
bool AddFlagPictures(MasPacker& packer);
// The flag and game page.
std::string BuildFlagPage();
// The profiles page's way to it: a button under the profile buttons.
std::string BuildFlagPageEntry();
// The main menu's player name and record.
std::string BuildMainPageCareer();
// The profiles page's record of the profile in use, left of the chooser.
std::string BuildProfilePageCareer();

struct FlagPagePoints {
    MenuPoint entry;      // on the profiles page
    MenuPoint gameRow;    // the first season
    MenuPoint flagRow[2]; // the first two flags
    MenuPoint useFlag;
    MenuPoint back;
    MenuPoint playerName; // on the main menu
};
FlagPagePoints FlagPage();

} // namespace tools
