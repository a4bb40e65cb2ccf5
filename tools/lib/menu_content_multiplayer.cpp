/*
 * Writes the script text of the two pages of found games and of the page for a failed join, and
 * gives the screen points of their controls. BuildMultiplayerPages runs one page builder twice,
 * with different page names, list types and name prefixes, then adds the failure page and the
 * pages of BuildLobbyPages. The helpers all append to one string, and BeginPage leaves its page's
 * block open, so the gizmos must follow it and the caller writes the closing brace. The click
 * points are computed from the same layout constants as the script, so changing a constant moves
 * both together.
 */
#include "lib/menu_content_multiplayer.h"

#include <cstdio>

#include "lib/menu_content_lobby.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

// Left edges of the three button columns. The choice where to look starts at the first and is 480
// wide, so it ends at 500 and leaves the third column, at 540, free for its Show button.
constexpr int kColumns[3] = {20, 280, 540};
constexpr int kFirstButtonRow = 400;
constexpr int kSecondButtonRow = 455;
constexpr int kBackRow = 520;
// The row of the choice where to look for games, between the list's status lines and the buttons.
constexpr int kConnectionRow = 350;
constexpr int kMenuSpinWidth = 480;
constexpr int kMenuSpinHeight = 28;

// The column is an index into kColumns, while top is already a pixel position. The name is stored
// without a prefix; AppendGameListPage adds the page's own.
struct PageButton {
    const char* type;
    const char* name;
    int column;
    int top;
    const char* caption;
    const char* toolTip;
};
// These buttons go to no page through the script: the loop that writes them passes a null page.
// Back and Host share the bottom row with Stop but name a page, so they are written separately.
constexpr PageButton kLobbyButtons[] = {
    {"APP_Button_Multiplayer_Sort_By_Name", "MP SORT NAME", 0, kFirstButtonRow, "By Name",
     "Sort the games by name; again to reverse"},
    {"APP_Button_Multiplayer_Sort_By_Circuit", "MP SORT CIRCUIT", 1, kFirstButtonRow, "By Track",
     "Sort the games by track; again to reverse"},
    {"APP_Button_Multiplayer_Sort_By_Players", "MP SORT PLAYERS", 2, kFirstButtonRow, "By Players",
     "Sort the games by players; again to reverse"},
    {"APP_Button_Multiplayer_Sort_By_Ping", "MP SORT PING", 0, kSecondButtonRow, "By Ping",
     "Sort the games by ping; again to reverse"},
    {"APP_Button_Multiplayer_RefreshGameList", "MP REFRESH", 1, kSecondButtonRow, "Refresh",
     "Search the network for games again"},
    {"APP_Button_Multiplayer_Join", "MP JOIN", 2, kSecondButtonRow, "Join",
     "Join the game chosen in the list"},
    {"APP_Button_Multiplayer_RefreshGameListStop", "MP STOP", 0, kBackRow, "Stop", "Stop the search"},
};

// Writes one whole gizmo block, its closing brace included. With a null page the block has no
// ACTIONS, and what the button does rests on its type alone.
void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip, const char* page) {
    // snprintf cuts what does not fit, and the cut would take the end of the block with it, so a
    // much longer caption or tool tip needs a larger buffer.
    char text[800];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n",
                  type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
    if (page != nullptr) {
        script += std::string("ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"") + page + "\"\n}\n";
    }
    script += "}\n";
}

// Writes a complete block, like AppendButton, but with a fixed height of 26.
void AppendText(std::string& script, const char* type, const char* name, int left, int top, int width,
                const char* set, const char* caption) {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,26)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n}\n",
        type, name, left, top, width, set, caption);
    script += text;
}

// A page that names an enter target has Enter click it: the one button that confirms what was typed.
void BeginPage(std::string& script, const char* name, const char* escTarget, const char* title,
               const char* enterTarget = nullptr) {
    script += std::string("PAGE=\"") + name + "\"\n{\nNAME=\"" + name + "\"\nSURFACE=\"MAINBACK.BMP\"\n";
    script += std::string("ESCTARGET=\"") + escTarget + "\"\n";
    if (enterTarget != nullptr) {
        script += std::string("ENTERTARGET=\"") + enterTarget + "\"\n";
    }
    AppendText(script, "Generic_Text_Align_Center", (std::string(name) + " TITLE").c_str(), 100, 70, 600,
               "MENUTITLE", title);
}

// A page with one line (or a display) and a button back to another page.
void AppendSmallPage(std::string& script, const char* name, const char* title, const char* lineType,
                     const char* line, const char* backPage) {
    // The same name goes to ESCTARGET and to the button, which is what lets Escape click Back; the
    // two must stay equal.
    const std::string back = std::string(name) + " BACK";
    BeginPage(script, name, back.c_str(), title);
    AppendText(script, lineType, (std::string(name) + " TEXT").c_str(), 100, 250, 600, "MENUTEXT", line);
    AppendButton(script, "Generic_Button_Normal", back.c_str(), kColumns[1], kBackRow, "Back", "Back",
                 backPage);
    script += "}\n";
}

} // namespace

// With the box at 60, 212 this gives 160, 220: right of the left edge and 8 pixels below the top,
// so it stays in the first row as long as a row is taller than that.
MenuPoint MenuGameListFirstRow() {
    return {kMenuGameListBox[0] + 100, kMenuGameListBox[1] + 8};
}

// Repeats the column and row that the Join entry has in kLobbyButtons. Moving the button in the
// table does not move this point, so change both; the same holds for Refresh below.
MenuPoint MenuGameListJoinButton() {
    return {kColumns[2] + kMenuButtonWidth / 2, kSecondButtonRow + kMenuButtonHeight / 2};
}

MenuPoint MenuGameListRefreshButton() {
    return {kColumns[1] + kMenuButtonWidth / 2, kSecondButtonRow + kMenuButtonHeight / 2};
}

MenuPoint MenuGameListBackButton() {
    return {kColumns[1] + kMenuButtonWidth / 2, kBackRow + kMenuButtonHeight / 2};
}

namespace {

// A page of games found: the local network's (MPLOBBY, with the unique list) or the list server's
// (MPINTERNET, with its own). Names on the second page carry its prefix.
void AppendGameListPage(std::string& script, const char* page, const char* listType, const char* title,
                        const char* prefix) {
    // Makes a gizmo name for this page: "MP JOIN" stays as it is under the empty prefix and
    // becomes "MPINTERNET MP JOIN" under the other. The string is a temporary, but it lives until
    // the call that uses its c_str() has returned.
    const auto named = [&](const char* name) { return std::string(prefix) + name; };
    // Enter adds the game at the address typed.
    BeginPage(script, page, named("MPLOBBY BACK").c_str(), title, named("MP ADD SERVER").c_str());
    // The columns' headings over the list, at the list's tab stops.
    constexpr const char* kHeadings[4] = {"Game", "Track", "Players", "Ping"};
    // Offsets from the box's left edge, used for the headings and again in the list's CAPTION2, so
    // that both line up. The Track heading, for example, stands at 60 + 290 = 350.
    constexpr int kStops[4] = {5, 290, 490, 600};
    for (int c = 0; c < 4; ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "MP HEADING %d", c);
        AppendText(script, "Generic_Text_Align_Left", named(name).c_str(), kMenuGameListBox[0] + kStops[c],
                   kMenuGameListBox[1] - 28, 110, "MENUTEXT", kHeadings[c]);
    }
    // More games than the box shows scroll.
    char text[400];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\n"
                  "POS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION2=\"%d %d %d %d\"\n"
                  "TOOLTIP=\"The games found: click one, then Join\"\n}\n",
                  listType, named("MP GAME LIST").c_str(), kMenuGameListBox[0], kMenuGameListBox[1],
                  kMenuGameListBox[2], kMenuGameListBox[3],
                  ScrolledGridSet(kMenuGameListBox[2], kMenuGameListBox[3]).c_str(), kStops[0], kStops[1],
                  kStops[2], kStops[3]);
    script += text;
    AppendAddServer(script, prefix);
    // Six pixels under the box: 212 + 103 + 6 = 321. The lines are 26 high and end at 347, just
    // above the choice's row at 350.
    const int statusTop = kMenuGameListBox[1] + kMenuGameListBox[3] + 6;
    AppendText(script, "APP_TextValue_MP_Enum_Status", named("MP SEARCH STATUS").c_str(), kMenuGameListBox[0],
               statusTop, 330, "MENUTEXT", "");
    AppendText(script, "APP_TextValue_MP_Join_Status", named("MP JOIN STATUS").c_str(),
               kMenuGameListBox[0] + 350, statusTop, 330, "MENUTEXT", "");
    // Where to look for games: the choice, and the button that shows that page.
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_SpinBox_MultiGameEnumerationType\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUSPIN\"\nCAPTION1=\"Look on\"\nCAPTION2=\"r\"\n"
                  "TOOLTIP=\"Where to look for games: the local network or the list server\"\n}\n",
                  named("MP LOOK ON").c_str(), kColumns[0], kConnectionRow + 6, kMenuSpinWidth,
                  kMenuSpinHeight);
    script += text;
    AppendButton(script, "APP_Button_Multiplayer_ConnectionTypeSelect", named("MP LOOK").c_str(), kColumns[2],
                 kConnectionRow, "Show", "Show the games where the choice says", nullptr);
    for (const PageButton& button : kLobbyButtons) {
        AppendButton(script, button.type, named(button.name).c_str(), kColumns[button.column], button.top,
                     button.caption, button.toolTip, nullptr);
    }
    AppendButton(script, "Generic_Button_Normal", named("MPLOBBY BACK").c_str(), kColumns[1], kBackRow,
                 "Back", "Back to the main menu", "MAIN MENU");
    AppendButton(script, "APP_Button_Multiplayer_Host", named("MP HOST").c_str(), kColumns[2], kBackRow,
                 "Host", "Open a game of your own for others to join", "MULTIPLAYER_CREATEGAME");
    script += "}\n";
}

} // namespace

// Three quarters along the spin box, 20 + 360 = 380, and half its height down, 356 + 14 = 370. The
// 6 is the same offset that the page gives the box to set it lower than the Show button beside it.
MenuPoint MenuGameListLookOn() {
    // On the value: the next choice.
    return {kColumns[0] + kMenuSpinWidth * 3 / 4, kConnectionRow + 6 + kMenuSpinHeight / 2};
}

MenuPoint MenuGameListShowButton() {
    return {kColumns[2] + kMenuButtonWidth / 2, kConnectionRow + kMenuButtonHeight / 2};
}

std::string BuildMultiplayerPages() {
    std::string script;
    AppendGameListPage(script, "MPLOBBY", "APP_Unique_Selbox_Multiplayer_GameList", "Multiplayer", "");
    AppendGameListPage(script, "MPINTERNET", "APP_Selbox_Multiplayer_InternetGameList",
                       "Multiplayer on the Internet", "MPINTERNET ");

    // Back leads to MPLOBBY, whichever of the two lists the join was started from.
    AppendSmallPage(script, "Join Failure Page", "The game could not be joined",
                    "APP_TextValue_MP_Join_Failure_Message", "", "MPLOBBY");
    script += BuildLobbyPages();
    return script;
}

} // namespace tools
