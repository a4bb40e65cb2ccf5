#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo content's menus: the screen script "zorv2k2.osc" and the archive "MENUS.MAS" it names, with the
// main menu's background, the button frames and the two font pages. Both lie in the game's options folder.
namespace tools {

constexpr int kMenuButtonWidth = 240; // pixels
constexpr int kMenuButtonHeight = 40;
constexpr int kMenuButtonStates = 5; // normal, pressed, highlighted, pressed and highlighted, disabled
constexpr int kMenuSessionButtons = 5;

// The session kinds of the main menu's buttons, top to bottom: the caption and the session type number the
// button writes into the script symbol "SESSION".
struct MenuSessionButton {
    const char* caption;
    int sessionType;
};
const MenuSessionButton* MenuSessionButtons();

// The screen script: one layer "MAIN" with the page "MAIN MENU" (title, a button per session kind, Exit).
std::string BuildMenuScript();
// MENUS.MAS: MAINBACK.BMP (800 x 600), BUTTONS.BMP (the five button frames stacked), MENUFONT.BMP (white)
// and MENUFONTHI.BMP (yellow), compressed.
std::vector<uint8_t> BuildMenuArchive();

// A script of many gizmos for the reader's benchmark: pages of buttons, texts and select boxes.
std::string BuildLargeMenuScript(int gizmoCount);

} // namespace tools
