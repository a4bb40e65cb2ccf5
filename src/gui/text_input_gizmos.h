#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/text_gizmo.h"

// The texts the menus' one-line fields edit; the buttons of the profile, multiplayer, replay and garage pages
// read them. Each is written only through its field.
struct TextInputBuffers {
    char newProfileName[26] = {};
    char gameName[26] = {};
    char gamePassword[15] = {};
    char hostAddress[32] = {};
    char replayRename[32] = {};
    char setupSaveName[26] = {};
};
extern TextInputBuffers gTextInputs;

// The game's text fields (catalogue indices 431 to 437): each edits its buffer above, or (the chat line) a
// text of its own that is emptied for the next line when Enter ends it.
class TextInputGizmo : public InputBoxGizmo, public AppCatalogued {
public:
    static constexpr int kNewProfileName = 431;
    static constexpr int kMultiGameName = 432;
    static constexpr int kMultiGamePassword = 433;
    static constexpr int kHostAddress = 434;
    static constexpr int kChatInput = 435;
    static constexpr int kGarageSaveFile = 436;
    static constexpr int kRenameReplay = 437;
    static constexpr int kChatMaxLength = 160;

    explicit TextInputGizmo(int index);
    static bool Handles(int index) { return index >= kNewProfileName && index <= kRenameReplay; }

    int Refresh() override;
    // Each visit starts with the field as its refresh leaves it; in a network game the chat line leaves room
    // for the player's name the others see in front of it.
    void OnPageEnter() override;
    void ResetText(bool reset) override;
    void OnEditEnd() override;
};
