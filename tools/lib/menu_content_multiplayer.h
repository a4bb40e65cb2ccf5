#pragma once

#include <string>

#include "lib/menu_content.h"

// The multiplayer part of the demo menus: the game list page (the games found, their search, sorting and
// joining), the join failure page, the password page and the page a joined player sees.
namespace tools {

// The game list's box: left, top, width, height.
constexpr int kMenuGameListBox[4] = {60, 212, 680, 103};

// A point inside the first row of the game list.
MenuPoint MenuGameListFirstRow();
MenuPoint MenuGameListJoinButton();
MenuPoint MenuGameListRefreshButton();
MenuPoint MenuGameListBackButton();
MenuPoint MenuGameListLookOn();     // the choice of local network or internet
MenuPoint MenuGameListShowButton(); // shows the page of that choice

// The pages, in the layer of the menus between sessions.
std::string BuildMultiplayerPages();

} // namespace tools
