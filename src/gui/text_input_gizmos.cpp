#include "gui/text_input_gizmos.h"

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/lobby_gizmos.h"

TextInputBuffers gTextInputs;

namespace {

// The texts by which a field measures its visible width: typing stops where the text would be wider.
constexpr const char* kWideName = "WWWWWWWWWWWWWWWWW";
constexpr const char* kWideGameName = "WWWWWWWWWWWWWWW";

int ModeOf(int index) {
    switch (index) {
    case TextInputGizmo::kHostAddress:
        return InputBoxGizmo::kModeAddress;
    default:
        return InputBoxGizmo::kModeAny;
    }
}

} // namespace

TextInputGizmo::TextInputGizmo(int index)
    : InputBoxGizmo(nullptr, nullptr, 0, false, ModeOf(index), index == kChatInput), AppCatalogued(index) {
    editing = 1;
}

int TextInputGizmo::Refresh() {
    switch (typeIndex) {
    case kNewProfileName:
        gTextInputs.newProfileName[0] = '\0';
        SetBuffer(gTextInputs.newProfileName, sizeof gTextInputs.newProfileName);
        widthTemplate = kWideName;
        break;
    case kMultiGameName:
        gTextInputs.gameName[0] = '\0';
        SetBuffer(gTextInputs.gameName, sizeof gTextInputs.gameName);
        widthTemplate = kWideGameName;
        break;
    case kMultiGamePassword:
        gTextInputs.gamePassword[0] = '\0';
        SetBuffer(gTextInputs.gamePassword, sizeof gTextInputs.gamePassword);
        break;
    case kHostAddress:
        // The address typed once stays for the next visit to the lobby.
        SetBuffer(gTextInputs.hostAddress, sizeof gTextInputs.hostAddress);
        break;
    case kChatInput:
        SetMaxLength(kChatMaxLength);
        keepEditing = 1;
        break;
    case kGarageSaveFile:
        SetBuffer(gTextInputs.setupSaveName, sizeof gTextInputs.setupSaveName);
        widthTemplate = kWideName;
        break;
    case kRenameReplay:
        gTextInputs.replayRename[0] = '\0';
        SetBuffer(gTextInputs.replayRename, sizeof gTextInputs.replayRename);
        break;
    default:
        break;
    }
    return 0;
}

void TextInputGizmo::OnPageEnter() {
    Refresh();
    if (typeIndex != kChatInput || !gSession.IsMultiplayer()) {
        return;
    }
    // The name and the line together keep to the line's 159 characters.
    char player[kChatMaxLength];
    gPlayerFile.GetPlayerName(player, sizeof player);
    char prefix[kChatMaxLength];
    MessageCenter::FormatName(player, prefix, sizeof prefix);
    SetMaxLength(kChatMaxLength - 1 - static_cast<int>(std::strlen(prefix)));
}

void TextInputGizmo::ResetText(bool reset) {
    // The buffers that outlive a visit keep their text; the cursor goes to its end.
    if (typeIndex == kRenameReplay || typeIndex == kHostAddress || typeIndex == kGarageSaveFile) {
        InputBoxGizmo::ResetText(false);
        return;
    }
    InputBoxGizmo::ResetText(reset);
}

void TextInputGizmo::OnEditEnd() {
    // The chat line goes to the other players (at most 159 characters of it) when the player ended it with
    // Enter or Escape (not when the field lost the keyboard to a click elsewhere), and starts empty for the
    // next one; the other fields edit their buffers in place.
    if (typeIndex == kChatInput) {
        const char* line = GetText();
        const bool focused = manager == nullptr || manager->GetKeyboardFocus() == this;
        if (focused && line != nullptr && line[0] != '\0' && gLobbyLinks.sendChat != nullptr) {
            char sent[kChatMaxLength];
            std::snprintf(sent, sizeof sent, "%s", line);
            gLobbyLinks.sendChat(sent);
        }
        InputBoxGizmo::ResetText(true);
    }
}
