// The pictures of the chosen team and driver follow the lists the player chooses from: the host's lists on
// a joined machine, the game's own otherwise.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/selection_lists.h"

namespace {

TEST(SelectionIconsTest, TheTeamAndDriverPicturesFollowTheHostsListsOnAJoinedMachine) {
    DirtyRectPoolScope pool;
    AppGizmoMan man;
    const int32_t savedMode = gSession.netMode;
    Gizmo* teams = man.CreateGizmo("APP_Unique_ScrollBox_TeamSelect");
    Gizmo* hostTeams = man.CreateGizmo("APP_Unique_ScrollBox_MP_TeamSelect");
    Gizmo* drivers = man.CreateGizmo("APP_Unique_ScrollBox_DriverSelect");
    Gizmo* hostDrivers = man.CreateGizmo("APP_Unique_ScrollBox_MP_DriverSelect");
    auto* team = dynamic_cast<SelectionIconGizmo*>(man.CreateGizmo("APP_Picture_TeamSelectIconDisplay"));
    auto* driver = dynamic_cast<SelectionIconGizmo*>(man.CreateGizmo("APP_Picture_DriverSelectIconDisplay"));
    ASSERT_NE(team, nullptr);
    ASSERT_NE(driver, nullptr);
    team->manager = &man;
    driver->manager = &man;
    struct Case {
        int32_t mode;
        Gizmo* team;
        Gizmo* driver;
    };
    for (const Case& c : {Case{kNetOffline, teams, drivers}, Case{kNetClient, hostTeams, hostDrivers},
                          Case{kNetHost, teams, drivers}}) {
        gSession.netMode = c.mode;
        team->OnSync();
        driver->OnSync();
        EXPECT_EQ(team->source, c.team) << "mode " << c.mode;
        EXPECT_EQ(driver->source, c.driver) << "mode " << c.mode;
    }
    gSession.netMode = savedMode;
    // The lists are the manager's; the pictures are the test's.
    delete team;
    delete driver;
}

} // namespace
