#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"

// The buttons that move the player between the menus and a session: quit, back to the main menu, the main
// menu's game modes, the circuit's start, driving off the monitor, and the results page's way back. The
// rest of each button's effect is its screen-script actions.
class SessionFlowButton : public ButtonGizmo, public AppCatalogued {
public:
    // The catalogue indices of the buttons this class gives their behaviour.
    static constexpr int kToRealtime = 54;
    static constexpr int kExitGame = 55;
    static constexpr int kBackToMain = 56;
    static constexpr int kMainPageNav = 66;
    static constexpr int kCircuitSelect = 68;
    static constexpr int kPostRaceNavigation = 120;
    // The script symbol through which the main menu's entries choose the game mode ("Settings Type") before
    // their page opens: a CLICK action sets it, the release applies it.
    static constexpr const char* kGameModeSymbol = "GAMEMODE";

    explicit SessionFlowButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index);

    // 0 lets the button's RELEASE actions run, -1 keeps them back.
    int OnReleased() override;
    int OnSync() override;
};
