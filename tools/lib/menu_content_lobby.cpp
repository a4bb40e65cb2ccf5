/*
 * Writes the menu script for the pages of a network game and gives the screen points at which
 * controls are clicked. BuildLobbyPages assembles one string page by page: BeginPage opens a page,
 * the Append helpers add gizmo blocks inside it, and BuildLobbyPages writes the page's closing
 * brace, so the order of the calls is the nesting of the script. The points are computed from the
 * position constants that also place the gizmos, so a moved row or box takes its click point
 * along. The helpers share no state except the script string handed to them.
 */
#include "lib/menu_content_lobby.h"

#include <cstdio>

#include "lib/menu_content_track_page.h"
#include "lib/menu_content_values.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

// Boxes are left, top, width, height. The players end at 60 + 320 = 380, the chat runs from 400 to
// 740, and the grid below ends at 60 + 680 = 740 too. Headings are placed 28 above their box, so
// they follow a changed top.
constexpr int kPlayersBox[4] = {60, 164, 320, 106};
constexpr int kChatBox[4] = {400, 164, 340, 106};
// The chat box ends at 164 + 106 = 270, 8 above this line. The grid's heading stands at 350 - 28 =
// 322, which leaves 44 for the height of the field.
constexpr int kChatFieldTop = 278;
// The grid of the session the game runs, under the players and the chat.
constexpr int kGridBox[4] = {60, 350, 680, 96};
// The track, the session and its time, under the title.
constexpr int kSessionLineTop = 100;
// The pages share two button rows and three columns. The grid ends at 350 + 96 = 446, 9 above the
// first row, so a taller grid would run into the buttons.
constexpr int kButtonRow = 455;
constexpr int kBackRow = 520;
constexpr int kLeft = 20;
constexpr int kMiddle = 280;
constexpr int kRight = 540;
// The input fields end at 230 + 270 = 500, and so does the spin box, which starts at kLabelLeft -
// 20 = 20 and is 480 wide. The track list starts at 530, so there are 30 to spare before they
// overlap.
constexpr int kFieldLeft = 230;
constexpr int kFieldWidth = 270;
constexpr int kLabelLeft = 40;
// The host page's choice of the most players, and its list of tracks at the right.
constexpr int kMaxPlayersTop = 276;
constexpr int kSpinWidth = 480;
constexpr int kSpinHeight = 28;
constexpr int kTrackListLeft = 530;
// The host page's strip of the circuits' icons (the track page's attribute set and size), under the most
// players: another way to the track list's choice.
constexpr int kTrackStrip[4] = {60, 330, kTrackSpinBox[2], kTrackSpinBox[3]}; // left, top, width, height
constexpr int kNameTop = 150;
constexpr int kPasswordTop = 210;
constexpr int kJoinPasswordTop = 250;
// The game list page's address field (left, top, width), above the list's headings.
constexpr int kAddressField[3] = {60, 142, 400};

// Formats one piece and adds it to the end of the script. The values go through C varargs, so they
// must match the format's conversions and strings must be passed as char pointers. One call adds
// at most 799 characters; snprintf cuts off the rest, closing braces included, so long text
// belongs in several calls or in a plain +=.
void Append(std::string& script, const char* format, auto... values) {
    char text[800];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// The players list's attribute set, with its scroll bar.
std::string PlayersSet() {
    // The set is built for the box's size, so the lobby pages and the joined player's first page
    // get the same one from here, and a resized box needs no second change.
    return ScrolledGridSet(kPlayersBox[2], kPlayersBox[3]);
}

// Leaves the gizmo's block open, so that the caller can add lines such as CAPTION2 or ACTIONS.
// Each caller must then write the closing brace itself, or the next gizmo would end up nested in
// this one.
void AppendGizmo(std::string& script, const char* type, const char* name, int left, int top, int width,
                 int height, const char* set, const char* caption, const char* toolTip) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n"
           "TOOLTIP=\"%s\"\n",
           type, name, left, top, width, height, set, caption, toolTip);
}

// A complete button, closing brace included, in the common button size. Nothing can be added to it
// after the call.
void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip, const char* page) {
    AppendGizmo(script, type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, "MENUBUTTON", caption,
                toolTip);
    // With a page the button gets an action that opens it on release. With null no action is
    // written, and what the button does rests on its type alone.
    if (page != nullptr) {
        script += std::string("ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"") + page + "\"\n}\n";
    }
    script += "}\n";
}

void AppendLabel(std::string& script, const char* name, int left, int top, int width, const char* caption) {
    AppendGizmo(script, "Generic_Text_Align_Left", name, left, top, width, 26, "MENUTEXT", caption, "");
    script += "}\n";
}

// A page that names an enter target has Enter click it: the one button that confirms what was typed.
void BeginPage(std::string& script, const char* name, const char* escTarget, const char* title,
               const char* enterTarget = nullptr) {
    // The page's name is written both as its key and as its NAME. Buttons elsewhere open the page
    // by this text, and the escape and enter targets name gizmos, so a renamed page or button must
    // be changed in those places as well.
    script += std::string("PAGE=\"") + name + "\"\n{\nNAME=\"" + name + "\"\nSURFACE=\"MAINBACK.BMP\"\n";
    script += std::string("ESCTARGET=\"") + escTarget + "\"\n";
    if (enterTarget != nullptr) {
        script += std::string("ENTERTARGET=\"") + enterTarget + "\"\n";
    }
    // The title spans 100 to 700 and is centred at 400. Only the title's block is closed below;
    // the page stays open for the gizmos that follow.
    AppendGizmo(script, "Generic_Text_Align_Center", (std::string(name) + " TITLE").c_str(), 100, 70, 600, 26,
                "MENUTITLE", title, "");
    script += "}\n";
}

// The players, the chat and the chat line of a lobby; the chat box is the host's or the joined player's.
void AppendLobby(std::string& script, const char* page, const char* chatBox) {
    // Names start with the page's name because the host's and the joined player's pages both hold
    // this lobby in one script: MPHOSTGRID CHAT and MPCLIENTGRID CHAT stay distinct.
    const std::string prefix = page;
    AppendLabel(script, (prefix + " PLAYERS HEADING").c_str(), kPlayersBox[0] + 5, kPlayersBox[1] - 28, 300,
                "Players");
    // More players than the box shows, and the chat's older lines, scroll.
    AppendGizmo(script, "APP_Selbox_Multiplayer_Players", (prefix + " PLAYERS").c_str(), kPlayersBox[0],
                kPlayersBox[1], kPlayersBox[2], kPlayersBox[3], PlayersSet().c_str(), "",
                "The players of the game and whether each is ready");
    script += "CAPTION2=\"5 200\"\n}\n";
    AppendLabel(script, (prefix + " CHAT HEADING").c_str(), kChatBox[0] + 5, kChatBox[1] - 28, 300, "Chat");
    // The strings made for the name and the set live until the end of this statement, which is
    // long enough, since AppendGizmo copies their text into the script before it returns.
    AppendGizmo(script, chatBox, (prefix + " CHAT").c_str(), kChatBox[0], kChatBox[1], kChatBox[2],
                kChatBox[3], ScrolledGridSet(kChatBox[2], kChatBox[3]).c_str(), "", "What the players said");
    script += "}\n";
    AppendGizmo(script, "Zorv_TextInput_Multi_ChatInput", (prefix + " CHAT LINE").c_str(), kChatBox[0],
                kChatFieldTop, kChatBox[2], kMenuButtonHeight, "MENUFIELD", "",
                "Click, type and press Enter to tell the others");
    script += "}\n";
}

// What a grid page shows of the session: the track, the session and its time, and the grid (the host's or the
// joined player's).
void AppendSessionView(std::string& script, const char* page, const char* grid) {
    const std::string prefix = page;
    // The three texts share one line without overlapping: 65 to 365, 380 to 560 and 580 to 740.
    // The line runs from 100 to 122, between the title's end at 96 and the list headings at 136.
    const struct {
        const char* type;
        const char* name;
        int left;
        int width;
    } lines[] = {{"APP_TextValue_CurrentTrack", " TRACK", kPlayersBox[0] + 5, 300},
                 {"APP_TextValue_CurrentSession", " SESSION", 380, 180},
                 {"APP_TextValue_CurrentSessionTime", " SESSION TIME", 580, 160}};
    for (const auto& line : lines) {
        AppendGizmo(script, line.type, (prefix + line.name).c_str(), line.left, kSessionLineTop, line.width,
                    22, "GRIDTEXT", "", "");
        script += "}\n";
    }
    AppendLabel(script, (prefix + " GRID HEADING").c_str(), kGridBox[0] + 5, kGridBox[1] - 28, 300, "Grid");
    // A few rows of the field under the lobby's lists: the grid scrolls.
    AppendGizmo(script, grid, (prefix + " GRID").c_str(), kGridBox[0], kGridBox[1], kGridBox[2], kGridBox[3],
                ScrolledGridSet(kGridBox[2], kGridBox[3]).c_str(), "",
                "The cars of the session in their order");
    script += "CAPTION2=\"5 40 220 400 480 580\"\n}\n";
    // Takes the middle of the first button row on both grid pages, so those pages may only put
    // their own buttons in the other places. The name made here, such as MPHOSTGRID DRIVE, is the
    // one their BeginPage calls give as escape target.
    AppendButton(script, "APP_Button_ToRealtime", (prefix + " DRIVE").c_str(), kMiddle, kButtonRow, "Drive",
                 "Drive on the track once the session runs; Escape on track brings you back here", nullptr);
}

} // namespace

MenuPoint MenuLobbyDriveButton() {
    return {kMiddle + kMenuButtonWidth / 2, kButtonRow + kMenuButtonHeight / 2};
}

// The same point as the Drive button, but on the page a joined player sees first. Which of the two
// is hit depends on the page that is open.
MenuPoint MenuLobbyContinueButton() {
    return {kMiddle + kMenuButtonWidth / 2, kButtonRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyTrackButton() {
    return {kMiddle + kMenuButtonWidth / 2, kBackRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyNextSessionButton() {
    return {kLeft + kMenuButtonWidth / 2, kBackRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyAddressField() {
    return {kAddressField[0] + kAddressField[2] / 2, kAddressField[1] + kMenuButtonHeight / 2};
}

// The button starts 20 right of the field, at 60 + 400 + 20 = 480, as AppendAddServer places it;
// the two sums must stay alike.
MenuPoint MenuLobbyAddButton() {
    return {kAddressField[0] + kAddressField[2] + 20 + kMenuButtonWidth / 2,
            kAddressField[1] + kMenuButtonHeight / 2};
}

// Adds two finished gizmos to a page the caller has already opened. The prefix is joined without a
// space, so it must bring its own separator; an empty one gives plain MP ADDRESS.
void AppendAddServer(std::string& script, const char* prefix) {
    AppendGizmo(script, "Zorv_TextInput_Multi_Host_IP_Address", (std::string(prefix) + "MP ADDRESS").c_str(),
                kAddressField[0], kAddressField[1], kAddressField[2], kMenuButtonHeight, "MENUFIELD", "",
                "Click and type a game's address (a.b.c.d or a.b.c.d:port) to add it to the list");
    script += "}\n";
    AppendButton(script, "APP_Button_Multiplayer_AddServer", (std::string(prefix) + "MP ADD SERVER").c_str(),
                 kAddressField[0] + kAddressField[2] + 20, kAddressField[1], "Add",
                 "Add the game at the address to the list", nullptr);
}

MenuPoint MenuLobbyHostButton() {
    return {kRight + kMenuButtonWidth / 2, kBackRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyGameNameField() {
    return {kFieldLeft + kFieldWidth / 2, kNameTop + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyHostOKButton() {
    return {kRight + kMenuButtonWidth / 2, kButtonRow + kMenuButtonHeight / 2};
}

// Counted inwards from the strip's right edge by half of kTrackSpinStep, at half its height. The
// strip takes its size from kTrackSpinBox, so the point follows a change there.
MenuPoint MenuLobbyTrackStripForward() {
    return {kTrackStrip[0] + kTrackStrip[2] - kTrackSpinStep / 2, kTrackStrip[1] + kTrackStrip[3] / 2};
}

// Three quarters along the spin box lies in its right half: 20 + 480 * 3 / 4 = 380, and 276 + 28 /
// 2 = 290 down. A point on the name at the left would lower the number instead.
MenuPoint MenuLobbyMaxPlayers() {
    // On the value: one more.
    return {kLabelLeft - 20 + kSpinWidth * 3 / 4, kMaxPlayersTop + kSpinHeight / 2};
}

MenuPoint MenuLobbyStartButton() {
    return {kRight + kMenuButtonWidth / 2, kButtonRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyChatField() {
    return {kChatBox[0] + kChatBox[2] / 2, kChatFieldTop + kMenuButtonHeight / 2};
}

// Near the top of the list, at 60 + 100 = 160 and 164 + 8 = 172, to land on the first row.
MenuPoint MenuLobbyFirstPlayer() {
    return {kPlayersBox[0] + 100, kPlayersBox[1] + 8};
}

// Kick on the host's page and Ready on the joined player's stand in the same place, so one point
// serves both.
MenuPoint MenuLobbyKickOrReady() {
    return {kLeft + kMenuButtonWidth / 2, kButtonRow + kMenuButtonHeight / 2};
}

MenuPoint MenuLobbyLeaveButton() {
    return {kRight + kMenuButtonWidth / 2, kBackRow + kMenuButtonHeight / 2};
}

std::string BuildLobbyPages() {
    std::string script;
    // Enter confirms with the Host button and Escape goes to Back; both names must match the
    // buttons added further down on this page.
    BeginPage(script, "MULTIPLAYER_CREATEGAME", "MP CREATE BACK", "Host a Game", "MP CREATE OK");
    AppendLabel(script, "MP CREATE NAME HEADING", kLabelLeft, kNameTop + 8, 180, "Game name");
    AppendGizmo(script, "Zorv_TextInput_MultiGameName", "MP CREATE NAME", kFieldLeft, kNameTop, kFieldWidth,
                kMenuButtonHeight, "MENUFIELD", "", "Click and type the name the others see; empty: yours");
    script += "}\n";
    AppendLabel(script, "MP CREATE PASSWORD HEADING", kLabelLeft, kPasswordTop + 8, 180, "Password");
    AppendGizmo(script, "Zorv_TextInput_MultiGamePassword", "MP CREATE PASSWORD", kFieldLeft, kPasswordTop,
                kFieldWidth, kMenuButtonHeight, "MENUFIELD", "",
                "A password the others must give; empty: none");
    script += "}\n";
    Append(script,
           "GIZMO=\"APP_SpinBox_Multiplayer_MaxPlayers\"\n{\nNAME=\"MP CREATE MAX PLAYERS\"\n"
           "POS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUSPIN\"\nCAPTION1=\"Most players\"\nCAPTION2=\"r\"\n"
           "TOOLTIP=\"Click the number for more players, the name for fewer\"\n}\n",
           kLabelLeft - 20, kMaxPlayersTop, kSpinWidth, kSpinHeight);
    Append(
        script,
        "GIZMO=\"APP_SpinBox_MultiTrackSelect\"\n{\nNAME=\"MP CREATE TRACK ICONS\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"TRACKSPIN\"\nTOOLTIP=\"The arrows step through the circuits\"\n}\n",
        kTrackStrip[0], kTrackStrip[1], kTrackStrip[2], kTrackStrip[3]);
    // The track every player loads when the host starts.
    AppendLabel(script, "MP CREATE TRACK HEADING", kTrackListLeft + 5, kMenuListTop - 28, 200, "Track");
    Append(
        script,
        "GIZMO=\"APP_Unique_ScrollBox_MP_TrackSelect\"\n{\nNAME=\"MP CREATE TRACK\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"LISTBOX\"\nCAPTION2=\"%d 0 C\"\nTOOLTIP=\"The track of the game\"\n}\n",
        kTrackListLeft, kMenuListTop, kMenuListWidth, kMenuListHeight, kMenuListRowGap);
    AppendButton(script, "APP_Button_Multiplayer_SettingsOKButton", "MP CREATE OK", kRight, kButtonRow,
                 "Host", "Open the game for others to join", nullptr);
    // Back to the game list; during a session back to the host's grid page.
    AppendButton(script, "APP_Button_BasicControlNav", "MP CREATE BACK", kLeft, kBackRow, "Back",
                 "Back to the game list, or to your game while it runs", "MPLOBBY");
    // Must come before the page's closing brace, so that what it adds belongs to this page.
    AppendHostAidsEntry(script);
    script += "}\n";

    // The host's page: the lobby before the start and the session monitor after it.
    BeginPage(script, "MPHOSTGRID", "MPHOSTGRID DRIVE", "Your Game");
    AppendLobby(script, "MPHOSTGRID", "APP_Unique_Selbox_Multiplayer_ChatOutput_Host");
    AppendSessionView(script, "MPHOSTGRID", "APP_Unique_SelBox_HostRaceGrid");
    AppendButton(script, "APP_Button_Multiplayer_Kick", "MP HOST KICK", kLeft, kButtonRow, "Kick",
                 "Remove the chosen player from the game", nullptr);
    AppendButton(script, "APP_Button_Multiplayer_StartSession", "MP HOST START", kRight, kButtonRow, "Start",
                 "Start the weekend: every player comes along", nullptr);
    AppendButton(script, "APP_Button_NextSession", "MP HOST NEXT SESSION", kLeft, kBackRow, "Next Session",
                 "On to the next session of the weekend, every player with you", nullptr);
    // Opens the same page on which the game was set up, so that page serves both for creating a
    // game and for choosing a track later.
    AppendButton(script, "Generic_Button_Normal", "MP HOST TRACK", kMiddle, kBackRow, "Track",
                 "Choose the track: before the start the game's, during a session the next one",
                 "MULTIPLAYER_CREATEGAME");
    AppendButton(script, "APP_Button_BackToMain", "MP HOST LEAVE", kRight, kBackRow, "Leave",
                 "Close the game and go back to the main menu", nullptr);
    script += "}\n";

    // A joined player's first look at the game: its players, rules and aids; Continue waits for the start.
    BeginPage(script, "Client Team Select", "MP CLIENT LEAVE", "Joined");
    // Written out here rather than through AppendLobby, because this page shows the players
    // without the chat and its input line.
    AppendLabel(script, "Client Team Select PLAYERS HEADING", kPlayersBox[0] + 5, kPlayersBox[1] - 28, 300,
                "Players");
    AppendGizmo(script, "APP_Selbox_Multiplayer_Players", "Client Team Select PLAYERS", kPlayersBox[0],
                kPlayersBox[1], kPlayersBox[2], kPlayersBox[3], PlayersSet().c_str(), "",
                "The players of the game and whether each is ready");
    script += "CAPTION2=\"5 200\"\n}\n";
    AppendButton(script, "Generic_Button_Normal", "MP CLIENT CONTINUE", kMiddle, kButtonRow, "Continue",
                 "To the game's grid: chat, say you are ready and wait for the start", "MPCLIENTGRID");
    AppendButton(script, "APP_Button_BackToMain", "MP CLIENT LEAVE", kRight, kBackRow, "Leave",
                 "Leave the game and go back to the main menu", nullptr);
    AppendClientSettingsEntries(script);
    script += "}\n";

    // The joined player's page: the lobby until the host starts, then the session monitor.
    BeginPage(script, "MPCLIENTGRID", "MPCLIENTGRID DRIVE", "The Game");
    AppendLobby(script, "MPCLIENTGRID", "APP_Unique_Selbox_Multiplayer_ChatOutput_Client");
    AppendSessionView(script, "MPCLIENTGRID", "APP_Unique_SelBox_ClientRaceGrid");
    AppendButton(script, "APP_Button_Multiplayer_Ready", "MP CLIENT READY", kLeft, kButtonRow, "Ready",
                 "Tell the others you are ready, or no longer", nullptr);
    AppendButton(script, "APP_Button_BackToMain", "MP CLIENT GRID LEAVE", kRight, kBackRow, "Leave",
                 "Leave the game and go back to the main menu", nullptr);
    script += "}\n";

    BeginPage(script, "Multi Client Password Entry", "MP PASSWORD BACK", "Password", "MP PASSWORD JOIN");
    AppendLabel(script, "MP PASSWORD TEXT", 100, kJoinPasswordTop - 60, 600,
                "This game asks for a password.");
    // The same field type as the password on the host's page, under another gizmo name, since both
    // stand in one script.
    AppendGizmo(script, "Zorv_TextInput_MultiGamePassword", "Client Password Entry", kFieldLeft,
                kJoinPasswordTop, kFieldWidth, kMenuButtonHeight, "MENUFIELD", "",
                "Type the game's password");
    script += "}\n";
    AppendButton(script, "APP_Button_Multiplayer_Join", "MP PASSWORD JOIN", kRight, kButtonRow, "Join",
                 "Join the game with the password", nullptr);
    AppendButton(script, "Generic_Button_Normal", "MP PASSWORD BACK", kLeft, kBackRow, "Back",
                 "Back to the game list", "MPLOBBY");
    script += "}\n";
    // These pages come after the last closing brace, because they are pages of their own and must
    // not be nested in the password page.
    script += BuildMultiplayerSettingsPages();
    return script;
}

} // namespace tools
