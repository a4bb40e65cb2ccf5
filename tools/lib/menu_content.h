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
// The backgrounds' stripe under the page titles, across the whole screen: a page's boxes start below it.
constexpr int kTitleLineTop = 128;
constexpr int kTitleLineHeight = 6;
// The tool tips' box: a dark fill under the white menu font, and its bevel's light edge (0xRRGGBB).
constexpr uint32_t kToolTipFill = 0x141C30;
constexpr uint32_t kToolTipEdge = 0xA0B8E0;

// A point of the 800 x 600 menu screen (a button's centre).
struct MenuPoint {
    int x;
    int y;
};
// An entry of the main menu: its caption, the game mode it chooses (0: it only opens a page) and its centre.
struct MenuEntry {
    const char* caption;
    int gameMode;
    int x;
    int y;
};
// The main menu's entries top to bottom, their number in count.
const MenuEntry* MenuMainEntries(int* count);
// Centres of the buttons the way into a session and back takes: the main menu's Quit, the circuit page's
// Start, the session monitor's Drive, Main Menu and Quit.
MenuPoint MenuQuitButton();
MenuPoint MenuStartButton();
MenuPoint MenuDriveButton();
MenuPoint MenuMainMenuButton();
// The results page's Restart, where the monitor's Drive is.
MenuPoint MenuRestartButton();
MenuPoint MenuSessionQuitButton();

// The screen script: the layer "MAIN" with the main menu, the circuit page, the championship's pages,
// the replays, multiplayer, options and credits pages and the loading page; the layer "SESSION"
// with the session monitor (the in-race menu) and the results; the modal layer "NOTICES" with the pop-up
// about the player's own files (menu_content_notices.h). Each layer holds one tool-tip gizmo, which shows
// the tip of the gizmo under the pointer on every page of the layer.
std::string BuildMenuScript();
// MENUS.MAS: the backgrounds MAINBACK.BMP and SESSIONBACK.BMP, the title GAMETITLE.BMP and the legal notice
// LEGAL.BMP (800 x 600 each), BUTTONS.BMP (the five button frames stacked), MENUFONT.BMP (white) and
// MENUFONTHI.BMP (yellow), the notice pop-up's NOTICEBACK.BMP, and the other pages' pictures, compressed.
std::vector<uint8_t> BuildMenuArchive();

// A script of many gizmos for the reader's benchmark: pages of buttons, texts and select boxes.
std::string BuildLargeMenuScript(int gizmoCount);

} // namespace tools
