#pragma once

#include <string>

#include "lib/menu_content.h"

// The lobby part of the demo menus: the page that opens a game (its name and password), the host's lobby and
// the joined player's lobby (the players, the chat, kick, ready, leave), and the join page's password entry.
namespace tools {

// Centres of what the lobby tests click.
MenuPoint MenuLobbyHostButton();    // the game list page's Host
MenuPoint MenuLobbyGameNameField(); // the host page's game name
MenuPoint MenuLobbyHostOKButton();  // the host page's OK
MenuPoint MenuLobbyChatField();     // either lobby's chat line
MenuPoint MenuLobbyFirstPlayer();   // either lobby's first player
MenuPoint MenuLobbyKickOrReady();   // the host's Kick, the joined player's Ready
MenuPoint MenuLobbyLeaveButton();   // either lobby's Leave

MenuPoint MenuLobbyAddressField(); // the game list page's address to add
MenuPoint MenuLobbyAddButton();

// The game list page's address field and its Add button.
void AppendAddServer(std::string& script);
// The pages, in the layer of the menus between sessions.
std::string BuildLobbyPages();

} // namespace tools
