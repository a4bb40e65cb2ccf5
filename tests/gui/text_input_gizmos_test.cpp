#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/game.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/text_input_gizmos.h"

namespace {

// In a network game the others see the chat line after the player's name ("Ann: "): the field takes only
// as many characters as fit with it in 159 (its length counts the end of the text); offline it takes 159.
TEST(TextInputGizmoTest, TheChatLineLeavesRoomForTheNameTheOthersSee) {
    DirtyRectPoolScope pool;
    const PlayerFileLinks savedLinks = PlayerFile::links;
    const int savedMode = gSession.netMode;
    PlayerFile::links.networkName = [] { return "Ann"; };
    const std::string longLine(200, 'x');
    struct Case {
        int mode;
        size_t taken;
    };
    for (const Case c : {Case{kNetHost, 159 - std::strlen("Ann: ") - 1}, Case{kNetOffline, 159}}) {
        gSession.netMode = c.mode;
        TextInputGizmo field(TextInputGizmo::kChatInput);
        field.OnPageEnter();
        field.SetText(longLine.c_str());
        EXPECT_EQ(std::strlen(field.GetText()), c.taken) << "mode " << c.mode;
    }
    gSession.netMode = savedMode;
    PlayerFile::links = savedLinks;
}

} // namespace
