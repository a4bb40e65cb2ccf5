#pragma once

#include <string>

#include "lib/menu_content.h"

// The demo menus' options pages: the options menu, the profile page and the notices it may show.
namespace tools {

// Centres of the profile page's parts on the 800 x 600 menu screen, and of the options menu's entry to it.
struct ProfilePagePoints {
    MenuPoint profilesEntry;  // on the options menu
    MenuPoint chooserBack;    // left half of the profile chooser: the previous profile
    MenuPoint chooserForward; // right half: the next one
    MenuPoint nameField;      // also the forced add-profile page's
    MenuPoint addButton;      // also the forced add-profile page's
    MenuPoint deleteButton;
    MenuPoint backButton;   // to the options menu
    MenuPoint noticeButton; // the OK of the exists and damaged notices
};
ProfilePagePoints ProfilePage();

// The option pages ("GAME OPTIONS", "DISPLAY OPTIONS", "DIFFICULTY OPTIONS", "RULES OPTIONS" on the options
// menu, then the pages opened from a side button of one of them): each a column of spin boxes. Page i's
// entry (on the page it opens from), its number of rows and its Back button.
struct OptionPagePoints {
    const char* name;
    const char* from;    // the page with the entry
    const char* caption; // the entry's: the entry's name is from, a blank and this
    MenuPoint entry;
    int rowCount;
    MenuPoint backButton;
};
int OptionPageCount();
OptionPagePoints OptionPage(int page);
// The name of the spin box on a row of page i; empty out of range.
std::string OptionRowName(int page, int row);
// A point on a row of an option page: on its value (the next value) or on its label (the previous one).
MenuPoint OptionRowPoint(int row, bool forward);

class MasPacker;

// The option pages' pictures (SPINROW.BMP) into the menus' archive; false when one could not be added.
bool AddOptionsPictures(MasPacker& packer);
// The attribute sets the pages use (before the layers).
std::string BuildOptionsAttributeSets();
// The pages "OPTIONS", "PROFILES", the option pages, "PROFILE EXISTS PAGE" and "PROFILE DAMAGED PAGE" of the
// main layer.
std::string BuildOptionsPages();

} // namespace tools
