// The race conditions page of the championship, read from the demo menus over the demo's cars and clicked
// with the pointer as a player does.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/spin_box.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

constexpr int kChampionshipCopy = 4;

class SeasonConditionsPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        catalogue_.emplace();
        ASSERT_GE(gVehicleList.Scan(), 3);
        ASSERT_GE(gSceneList.Scan(), 2);
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_));
    }
    void TearDown() override {
        EndProgramMenus(app_);
        ResetMouse();
        catalogue_.reset();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // A press and release of the left button on the box: on its value to step on, on its name to step back.
    void Click(const Gizmo& box, bool onValue) {
        const int x = onValue ? box.right - 10 : box.left + 10;
        const int y = (box.top + box.bottom) / 2;
        for (bool down : {true, false}) {
            SetPointer(x, y, down);
            app_->Update();
        }
    }

    // The conditions page reached from the rules page, its rules switched to the championship's.
    void OpenSeasonConditions() {
        ASSERT_EQ(app_->DoPage("RULES OPTIONS", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
        app_->SimulateClick("RULES OPTIONS Conditions");
        ASSERT_STREQ(app_->GetCurrentPageName(), "RACE CONDITIONS");
        app_->SyncFrame();
        const auto* rulesOf = dynamic_cast<const SpinBoxGizmo*>(app_->FindGizmo("RACE CONDITIONS Rules Of"));
        ASSERT_NE(rulesOf, nullptr);
        for (int click = 0; click < 4 && std::strcmp(rulesOf->GetText(), "CHAMPIONSHIP") != 0; ++click) {
            Click(*rulesOf, true);
        }
        ASSERT_STREQ(rulesOf->GetText(), "CHAMPIONSHIP");
    }

    const SpinBoxGizmo* SeasonOpponents() {
        return dynamic_cast<const SpinBoxGizmo*>(app_->FindGizmo("RACE CONDITIONS Season Opponents"));
    }

    static int32_t Asked() { return gPlayerFile.opponents[kChampionshipCopy].value; }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<DemoCatalogueScope> catalogue_;
};

// A season enters each car once and never the player's: with the demo's cars (fewer than the profile asks
// for) the page offers as many opponents as there are other cars, steps back from there at the first press
// and forward to there again, while the profile keeps asking for more until the player chooses fewer.
TEST_F(SeasonConditionsPageTest, TheSeasonOffersNoMoreOpponentsThanItHasCars) {
    const int32_t asked = Asked();
    const int others = gVehicleList.Count() - 1;
    ASSERT_LT(others, asked) << "the demo has fewer cars than the profile asks opponents for";
    ASSERT_NO_FATAL_FAILURE(OpenSeasonConditions());
    const SpinBoxGizmo* shown = SeasonOpponents();
    ASSERT_NE(shown, nullptr);
    const SpinBoxGizmo& box = *shown;
    EXPECT_EQ(std::string(box.GetText()), std::to_string(others));

    Click(box, true);
    EXPECT_EQ(std::string(box.GetText()), std::to_string(others)) << "stepped on beyond the cars";
    EXPECT_EQ(Asked(), asked) << "a press that changes nothing keeps the profile's number";

    Click(box, false);
    EXPECT_EQ(std::string(box.GetText()), std::to_string(others - 1));
    EXPECT_EQ(Asked(), others - 1);

    Click(box, true);
    Click(box, true);
    EXPECT_EQ(std::string(box.GetText()), std::to_string(others));
    EXPECT_EQ(Asked(), others);
}

// A car marked as not for the computer never races against the player, so the season offers one fewer.
TEST_F(SeasonConditionsPageTest, ACarNotForTheComputerIsNotOffered) {
    VehicleEntry* kept = nullptr;
    for (int i = 0; i < gVehicleList.Count() && kept == nullptr; ++i) {
        VehicleEntry* entry = gVehicleList.Entry(i);
        if (strcasecmp(entry->vehicleFile.Text(), gPlayerFile.vehicleFile.value.Text()) != 0) {
            kept = entry;
        }
    }
    ASSERT_NE(kept, nullptr);
    const std::string classes = kept->classes;
    std::snprintf(kept->classes, sizeof kept->classes, "%s NotAI", classes.c_str());
    const struct Restore {
        VehicleEntry* entry;
        std::string classes;
        ~Restore() { std::snprintf(entry->classes, sizeof entry->classes, "%s", classes.c_str()); }
    } restore{kept, classes};
    ASSERT_NO_FATAL_FAILURE(OpenSeasonConditions());
    const SpinBoxGizmo* box = SeasonOpponents();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::string(box->GetText()), std::to_string(gVehicleList.Count() - 2));
}

} // namespace
} // namespace guigfx
