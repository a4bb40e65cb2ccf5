#pragma once

#include <string>

#include "lib/menu_content.h"

// The demo menus' controls page: the list of controls and their bindings, and the prompt page a click on a
// row opens.
namespace tools {

class MasPacker;

// The list's box on the 800 x 600 menu screen, the options menu's entry to the page and its Back button.
struct ControlsPagePoints {
    MenuPoint entry; // on the options menu
    int listLeft;
    int listTop;
    int listWidth;
    int listHeight;
    MenuPoint backButton;
};
ControlsPagePoints ControlsPage();
// The settings page: its entry on the options menu, and a point on row i's slider track at a fraction of it
// (0 its left end, 1 its right end).
MenuPoint ControlSettingsEntry();
MenuPoint ControlSettingsTrack(int row, float fraction);
int ControlSettingsRowCount();
// The name of the slider on row i.
std::string ControlSettingsRowName(int row);
// A point inside the first row of the list (the first control, Accelerate) as the list starts.
MenuPoint ControlsFirstRow();

bool AddControlsPictures(MasPacker& packer);
std::string BuildControlsAttributeSets();
// The options menu's entries (buttons from the top given down, the pitch apart), the pages "CONTROLS
// OPTIONS", "POPUP_CONTROL_SET" and "CONTROL SETTINGS" (the keyboard rates, and the sensitivity and dead zone
// of the first controller's axes, as sliders).
std::string BuildControlsEntries(int top, int pitch);
std::string BuildControlsPages();

} // namespace tools
