#pragma once

#include "game/game.h"
#include "gui/options.h"

// The menu glue and the session's menu flags (overlay, race-menu and quit requests) as a program that has
// not shown its menus yet has them.
inline void ResetMenus() {
    gOptions = Options();
    gSession.overlayShown = false;
    gSession.raceMenuRequest = 0;
    gSession.quitRequest = false;
}
