#pragma once

#include <string>

#include "lib/menu_content.h"

// The lobby part of the demo menus: the page that opens a game (its name and password), the host's grid page
// and the joined player's (the players, the chat, kick, ready, leave before the start; the session's grid and
// Drive after it), the joined player's first page, and the join page's password entry.
namespace tools {

// Centres of what the lobby tests click.
MenuPoint MenuLobbyHostButton();    // the game list page's Host
MenuPoint MenuLobbyGameNameField(); // the host page's game name
MenuPoint MenuLobbyHostOKButton();  // the host page's OK
MenuPoint MenuLobbyTrackStripForward(); // the host page's track strip, its step to the next circuit
MenuPoint MenuLobbyMaxPlayers();    // the host page's most players (its value steps up)
MenuPoint MenuLobbyStartButton();   // the host's lobby's Start
MenuPoint MenuLobbyChatField();     // either lobby's chat line
MenuPoint MenuLobbyFirstPlayer();   // either lobby's first player
MenuPoint MenuLobbyKickOrReady();   // the host's Kick, the joined player's Ready
MenuPoint MenuLobbyLeaveButton();   // either lobby's Leave
MenuPoint MenuLobbyDriveButton();   // either grid page's Drive
MenuPoint MenuLobbyNextSessionButton(); // the host's Next Session
MenuPoint MenuLobbyTrackButton();       // the host's Track (the game's, or the next one during a session)
MenuPoint MenuLobbyContinueButton();    // the joined player's first page's Continue

MenuPoint MenuLobbyAddressField(); // the game list page's address to add
MenuPoint MenuLobbyAddButton();

// A game list page's address field and its Add button; their names begin with the prefix.
void AppendAddServer(std::string& script, const char* prefix);
// The pages, in the layer of the menus between sessions.
std::string BuildLobbyPages();

} // namespace tools
