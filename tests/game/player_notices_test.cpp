#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "game/player_notices.h"

namespace {

using Texts = std::vector<std::string>;

// A warning the game gives again each time the profile is read waits once, and once shown (taken for the
// menus) stays away until the player chooses a profile anew; a new warning still comes.
TEST(PlayerNoticesTest, AWarningIsShownOnceUntilTheProfileIsChosenAgain) {
    PlayerNotices notices;
    EXPECT_FALSE(notices.Waiting());
    notices.Add(nullptr);
    notices.Add("");
    EXPECT_FALSE(notices.Waiting());

    notices.Add("career damaged");
    notices.Add("profile damaged");
    notices.Add("career damaged");
    EXPECT_TRUE(notices.Waiting());
    EXPECT_EQ(notices.Take(), (Texts{"career damaged", "profile damaged"}));
    EXPECT_FALSE(notices.Waiting());

    notices.Add("career damaged");
    EXPECT_FALSE(notices.Waiting()) << "shown already";
    notices.Add("configuration damaged");
    EXPECT_EQ(notices.Take(), Texts{"configuration damaged"});

    notices.ForgetShown();
    notices.Add("career damaged");
    EXPECT_EQ(notices.Take(), Texts{"career damaged"});
    notices.Clear();
    notices.Add("career damaged");
    EXPECT_EQ(notices.Take(), Texts{"career damaged"});
}

// The session's warning about the player's own files is kept for the menus as it was said.
TEST(PlayerNoticesTest, ThePlayersOwnWarningIsKeptForTheMenus) {
    gPlayerNotices.Clear();
    gSession.WarnPlayer("The file %s is damaged (%s)", "/home/a/b.bch", "cut short");
    gSession.Warn("Another car's file is damaged");
    EXPECT_EQ(gPlayerNotices.Take(), Texts{"The file /home/a/b.bch is damaged (cut short)"});
    gPlayerNotices.Clear();
}

} // namespace
