// The profiles page's chooser over two profiles of different cars and volumes, read from the demo menus and
// the demo catalogue, stepped with synthesized pointer input: the lists of the circuit page, the volumes and
// the profile's record follow the profile chosen.
#include <gtest/gtest.h>

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/career_stats.h"
#include "gui/profile_gizmos.h"
#include "gui/selection_lists.h"
#include "gui/vehicle_display.h"
#include "lib/menu_content.h"
#include "lib/menu_content_options.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

struct ProfileCar {
    const char* name;
    int vehicle; // catalogue index
    float music;
    float announcer;
};

class ProfileChooserTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        catalogue_.emplace();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        savedDriver_ = gPlayerFile.driverName.value.Text();
        savedVolumes_[0] = gPlayerFile.musicVolume.value;
        savedVolumes_[1] = gPlayerFile.announcerVolume.value;
        ASSERT_GE(gVehicleList.Scan(), 20);
        ASSERT_GE(gSceneList.Scan(), 1);
        // Cars of two different teams: the catalogue lists a team's two cars side by side.
        for (const ProfileCar& car : kProfiles) {
            PlayerFile profile;
            ASSERT_EQ(profile.CreatePlayer(car.name), 0);
            const VehicleEntry* entry = gVehicleList.Entry(car.vehicle);
            ASSERT_NE(entry, nullptr);
            profile.vehicleFile.Set(entry->vehicleFile.Text());
            profile.driverName.Set(entry->driver);
            profile.musicVolume.Set(car.music);
            profile.announcerVolume.Set(car.announcer);
            ASSERT_EQ(profile.Save(), 0);
        }
        ASSERT_NE(strcasecmp(gVehicleList.Entry(kProfiles[0].vehicle)->team,
                             gVehicleList.Entry(kProfiles[1].vehicle)->team),
                  0);
        session_.emplace();
        SoundSystem::Instance().SetLoopbackOutput(true);
        ASSERT_EQ(gSound.Enter(), 0);
        ASSERT_NE(gSound.system, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_));
        gSound.StartMusic();
        ASSERT_NE(gSound.MusicStream(), nullptr);
        ASSERT_NE(gCommentary.stream, nullptr);
    }
    void TearDown() override {
        EndProgramMenus(app_);
        gSound.Exit();
        const SoundHooks hooks = gSound.hooks;
        gSound = Sound();
        gSound.hooks = hooks;
        SoundSystem::Instance().SetLoopbackOutput(false);
        session_.reset();
        catalogue_.reset();
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
        gPlayerFile.driverName.Set(savedDriver_.c_str());
        gPlayerFile.musicVolume.Set(savedVolumes_[0]);
        gPlayerFile.announcerVolume.Set(savedVolumes_[1]);
        ResetMouse();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // One frame of the manager with the pointer at the point and the left button as given, drawn so that
    // the gizmos take the pointer where they drew.
    void Frame(tools::MenuPoint at, bool down) {
        SetPointer(at, down);
        app_->Update();
        EXPECT_EQ(app_->Draw(false), 0);
    }
    void Click(tools::MenuPoint at) {
        Frame(at, false);
        Frame(at, true);
        Frame(at, false);
    }
    // Pixels of the record's white font inside a gizmo, drawn now.
    int Written(const char* name) {
        const Gizmo* gizmo = app_->FindGizmo(name);
        EXPECT_NE(gizmo, nullptr) << name;
        if (gizmo == nullptr) {
            return 0;
        }
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        const Picture drawn = ReadBackBuffer();
        int written = 0;
        for (int y = gizmo->top; y < gizmo->bottom; ++y) {
            for (int x = gizmo->left; x < gizmo->right; ++x) {
                written += At(drawn, x, y) == 0xFFFFFFu ? 1 : 0;
            }
        }
        return written;
    }
    static std::string PlayerName() {
        char name[64] = {};
        gPlayerFile.GetPlayerName(name, sizeof name);
        return name;
    }
    static const ProfileCar& InUse() {
        return PlayerName() == kProfiles[0].name ? kProfiles[0] : kProfiles[1];
    }

    static constexpr ProfileCar kProfiles[] = {{"Alpha", 0, 0.25f, 0.75f}, {"Beta", 2, 0.6f, 0.3f}};
    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<DemoCatalogueScope> catalogue_;
    std::optional<MenusSessionScope> session_;
    std::string savedVehicle_;
    std::string savedDriver_;
    float savedVolumes_[2] = {};
};

// Entering the page and each step of the chooser put the circuit page's team and driver lists on the
// profile's car, apply the profile's music and announcer volumes from the next frame on, and show the
// profile's record beside the chooser.
TEST_F(ProfileChooserTest, TheListsVolumesAndRecordFollowTheProfileChosen) {
    auto* teams = dynamic_cast<TeamSelectBox*>(app_->GetUniqueGizmo(TeamSelectBox::kSingle));
    auto* drivers = dynamic_cast<DriverSelectBox*>(app_->GetUniqueGizmo(DriverSelectBox::kSingle));
    auto* record = dynamic_cast<CareerStatsDisplay*>(app_->GetUniqueGizmo(CareerStatsDisplay::kIndex));
    ASSERT_NE(teams, nullptr);
    ASSERT_NE(drivers, nullptr);
    ASSERT_NE(record, nullptr) << "the profiles page shows the profile's record";
    auto expectFollows = [&](const char* when) {
        const ProfileCar& car = InUse();
        const VehicleEntry* entry = gVehicleList.Entry(car.vehicle);
        ASSERT_NE(teams->CurrentTeam(), nullptr) << when;
        EXPECT_STRCASEEQ(teams->CurrentTeam()->name.Text(), entry->team) << when << ": " << car.name;
        ASSERT_NE(drivers->CurrentDriver(), nullptr) << when;
        EXPECT_STREQ(drivers->CurrentDriver()->entry->vehicleFile.Text(), entry->vehicleFile.Text())
            << when << ": " << car.name;
        EXPECT_FLOAT_EQ(gSound.MusicStream()->Volume(), car.music) << when << ": " << car.name;
        EXPECT_FLOAT_EQ(gCommentary.stream->Volume(), car.announcer) << when << ": " << car.name;
        EXPECT_STREQ(record->profilePath.c_str(), gPlayerFile.GetProfilePath()) << when;
    };

    // Lists left on another team, volumes left elsewhere (a fade, a movie).
    teams->selectedItem = teams->ItemCount() - 1;
    gSound.MusicStream()->SetVolume(0.05f);
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    const tools::ProfilePagePoints points = tools::ProfilePage();
    Click(points.profilesEntry);
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES");
    expectFollows("on entering the page");

    EXPECT_EQ(record->RowCount(), 11) << "ten career rows and a closing row";
    const Gizmo* shown = app_->FindGizmo("PROFILE RECORD");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->IsVisible());
    // Its rows are written: the labels and values in the record's white font.
    EXPECT_GT(Written("PROFILE RECORD"), 500) << "ten rows of a label and a value";

    const std::string first = PlayerName();
    Click(points.chooserForward);
    const std::string second = PlayerName();
    EXPECT_NE(first, second);
    expectFollows("after a step forward");
    Click(points.chooserBack);
    EXPECT_EQ(PlayerName(), first);
    expectFollows("after a step back");

    // A menu opened with the right button is closed at the next frame: the chooser is stepped.
    auto* chooser = dynamic_cast<ProfileDropDown*>(app_->FindGizmo("PROFILE CHOOSER"));
    ASSERT_NE(chooser, nullptr);
    chooser->SetState(DropDownMenuSpinBoxGizmo::kOpen);
    Frame(points.nameField, false);
    EXPECT_FALSE(chooser->IsOpen());
}

// The championship's pages write their records: the season's summary on the championship page, the
// career's summary and the circuits driven on the statistics page reached from it.
TEST_F(ProfileChooserTest, TheChampionshipPagesWriteTheSeasonAndTheCareer) {
    ASSERT_EQ(app_->DoPage("CHAMPIONSHIP MAIN", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    EXPECT_GT(Written("SEASON SUMMARY"), 200) << "four rows, \"-\" without a season";
    app_->SimulateClick("CAREER STATISTICS");
    ASSERT_STREQ(app_->GetCurrentPageName(), "CAREER STATS");
    app_->SyncFrame();
    EXPECT_GT(Written("CAREER SUMMARY"), 500) << "nine rows of a label and a value";
    EXPECT_GT(Written("TRACK STATISTICS"), 150) << "one block of \"-\" without a circuit driven";
}

// Back on the main page after the profiles page chose a profile of another car, the car display draws that
// car from the page's first frame on: the box never stands empty while the profile has a car.
TEST_F(ProfileChooserTest, TheMainPageDrawsTheCarOfTheProfileChosen) {
    struct RestoreClock {
        double saved = gClock.frameTime;
        ~RestoreClock() { gClock.frameTime = saved; }
    } restoreClock;
    gClock.frameTime = 0.05;
    auto* car = dynamic_cast<MainPageVehicleDisplay*>(app_->FindGizmo("MAIN CAR"));
    ASSERT_NE(car, nullptr);
    const tools::MenuEntry& options = tools::MenuMainEntries(nullptr)[6];
    const tools::ProfilePagePoints points = tools::ProfilePage();
    const tools::MenuPoint away{4, 596};
    // A click, then the frames of the page it opened, up to its first frame past any transition.
    const auto go = [&](tools::MenuPoint at, const char* page) {
        Click(at);
        for (int i = 0; i < 200 && app_->IsTransitionRunning(); ++i) {
            Frame(away, false);
        }
        ASSERT_STREQ(app_->GetCurrentPageName(), page);
    };
    // A frame of the page, its car's scene drawn: the showroom's backdrop and the car in front of it, both
    // inside the box.
    const auto expectCarDrawn = [&](const char* when) {
        app_->Update();
        const VehicleEntry* entry = gVehicleList.Entry(car->shownIndex);
        ASSERT_NE(entry, nullptr) << when;
        EXPECT_STRCASEEQ(entry->vehicleFile.Text(), gVehicleList.Entry(InUse().vehicle)->vehicleFile.Text())
            << when << ": " << InUse().name;
        EXPECT_TRUE(car->IsVisible()) << when;
        EXPECT_NE(car->scene, nullptr) << when;
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        const Picture screen = ReadBackBuffer();
        int backdrop = 0;
        int other = 0;
        for (int y = car->top; y < car->bottom; ++y) {
            for (int x = car->left; x < car->right; ++x) {
                (Near(At(screen, x, y), 0x181C24, 6) ? backdrop : other) += 1;
            }
        }
        const int area = (car->bottom - car->top) * (car->right - car->left);
        EXPECT_GT(backdrop, area / 10) << when << ": the showroom's backdrop";
        EXPECT_GT(other, area / 20) << when << ": the car in front of it";
    };

    ASSERT_EQ(app_->DoPage("MAIN MENU", GizmoMan::kTransitionNone), 1);
    ASSERT_NO_FATAL_FAILURE(expectCarDrawn("the first visit"));
    const std::string first = PlayerName();

    go({options.x, options.y}, "OPTIONS");
    go(points.profilesEntry, "PROFILES");
    Click(points.chooserForward);
    ASSERT_NE(PlayerName(), first);
    ASSERT_NE(InUse().vehicle, kProfiles[first == kProfiles[0].name ? 0 : 1].vehicle);
    go(points.backButton, "OPTIONS");
    go(points.backButton, "MAIN MENU");
    ASSERT_NO_FATAL_FAILURE(expectCarDrawn("back on the main page"));
}

} // namespace
} // namespace guigfx
