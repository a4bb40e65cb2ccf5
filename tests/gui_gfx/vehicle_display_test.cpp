#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>

#include "core/config.h"
#include "engine/instance.h"
#include "engine/view.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_layer.h"
#include "gui/vehicle_display.h"
#include "lib/menu_content_garage.h"
#include "menu_fixture.h"
#include "platform/private_folder.h"
#include "without_permission_override.h"

namespace guigfx {
namespace {

// The garage's car display over the demo catalogue, drawn for real in the demo page's box.
class VehicleDisplayTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        cwd_.emplace(VARONDA_DEMO_DIR);
        folders_.emplace(FolderTexts{{ConfigFolder::SeasonData, "SeasonData\\"},
                                     {ConfigFolder::Vehicles, "Vehicles\\"},
                                     {ConfigFolder::Save, dir_.Path() + "/"}});
        ASSERT_GE(gVehicleList.Scan(), 20);
        ASSERT_GE(gVehicleFilter.Apply(""), 20);

        WriteBmp("BACK.BMP", tools::Image(kWidth, kHeight, 0xFF102030));
        auto* layer = new GizmoLayer(false);
        man_->AddLayer(layer);
        auto* page = new GizmoPage();
        layer->AddPage(page);
        page->background = man_->LoadSurface("BACK.BMP", true);
        page_ = page;
        const tools::GarageBox box = tools::GarageCarDisplay();
        display_ = new VehicleDisplayGizmo();
        display_->SetRect(box.top, box.top + box.height, box.left, box.left + box.width);
        man_->AttachToPage(display_, layer, page);
        man_->ShowPage(page, GizmoMan::kTransitionNone);
        display_->Refresh();
    }
    void TearDown() override {
        gPlayerFile.displayDriverStats.value = 0;
        gVehicleFilter.Clear();
        folders_.reset();
        cwd_.reset();
        GuiDrawTest::TearDown();
    }

    // Frames of the front end, each of the given length.
    void Frames(int count, float seconds) {
        man_->SetFrameTime(seconds);
        for (int i = 0; i < count; ++i) {
            display_->SyncWithData();
        }
    }

    Picture Drawn() {
        man_->SetFullRedraw(true);
        EXPECT_EQ(man_->Draw(false), 0);
        return ReadBackBuffer();
    }

    GizmoPage* page_ = nullptr;              // the manager's
    VehicleDisplayGizmo* display_ = nullptr; // the page's
    std::optional<ScopedCurrentDir> cwd_;
    std::optional<ConfigFoldersScope> folders_;
};

// Paging from one car to the next within two seconds builds only the last one's scene, two seconds after the
// change; the car then shows in the box in front of the showroom's backdrop, turns by itself between two
// frames, and the page around the box keeps its picture. The scene file written for it is gone.
TEST_F(VehicleDisplayTest, TheChosenCarIsBuiltOnceAndTurnsInsideItsBox) {
    gVehicleFilter.SelectByFile(gVehicleFilter.GetEntry(3)->vehicleFile.Text());
    Frames(3, 0.5f);
    gVehicleFilter.SelectByFile(gVehicleFilter.GetEntry(0)->vehicleFile.Text());
    Frames(4, 0.5f);
    EXPECT_EQ(display_->scene, nullptr) << "the change started the wait again";
    Frames(1, 0.5f);
    EXPECT_EQ(display_->scene, nullptr) << "two seconds are not yet past";
    Frames(1, 0.5f);
    ASSERT_NE(display_->scene, nullptr) << gEngineError.text;
    ASSERT_NE(display_->car, nullptr);
    EXPECT_EQ(display_->shownIndex, gVehicleFilter.GetIndex(0));
    EXPECT_FALSE(std::filesystem::exists(dir_.File(VehicleDisplayGizmo::kSceneFile)));
    EXPECT_EQ(display_->view->flags & View::kFlagActive, 0u) << "the car shows in its box alone";

    const tools::GarageBox box = tools::GarageCarDisplay();
    const Picture first = Drawn();
    int car = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            car += Near(At(first, x, y), 0x181C24, 6) ? 0 : 1;
        }
    }
    EXPECT_GT(car, box.width * box.height / 20) << "the car's pixels against the backdrop";
    EXPECT_LT(car, box.width * box.height * 9 / 10) << "the backdrop around the car";
    EXPECT_TRUE(Near(At(first, box.left - 10, box.top + 10), 0x102030)) << std::hex << At(first, 10, 10);

    const float heading = display_->heading;
    Frames(1, 0.5f);
    EXPECT_NEAR(std::remainder(heading - display_->heading, 2.0f * std::numbers::pi_v<float>),
                0.5f * OrbitViewGizmo::kTurnRate, 1e-3f)
        << "half a radian a second";
    const Picture second = Drawn();
    int changed = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            changed += Near(At(first, x, y), At(second, x, y), 6) ? 0 : 1;
        }
    }
    EXPECT_GT(changed, car / 10) << "the car turned between the frames";

    // The page around the box shows what the menus draw next, not only the box the car was rendered into.
    WriteBmp("BACK2.BMP", tools::Image(kWidth, kHeight, 0xFF405060));
    page_->background = man_->LoadSurface("BACK2.BMP", true);
    Frames(1, 0.1f);
    const Picture third = Drawn();
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{box.left - 10, box.top + 10},
                               std::pair{box.left + box.width / 2, box.top - 20}}) {
        EXPECT_TRUE(Near(At(third, x, y), 0x405060)) << x << ", " << y << ": " << std::hex << At(third, x, y);
    }

    // A driver-statistics player file hides the display.
    gPlayerFile.displayDriverStats.value = 1;
    Frames(1, 0.1f);
    EXPECT_FALSE(display_->IsVisible());
    EXPECT_TRUE(display_->IsDisabled());
}

// A save folder that takes no file (a read-only per-user folder) still shows the car: its scene file is
// written into a folder of the run's own, and removed from there once read.
TEST_F(VehicleDisplayTest, AReadOnlySaveFolderStillShowsTheCar) {
    namespace fs = std::filesystem;
    const fs::path readOnly = fs::path(dir_.Path()) / "Save";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    folders_.reset();
    folders_.emplace(FolderTexts{{ConfigFolder::SeasonData, "SeasonData\\"},
                                 {ConfigFolder::Vehicles, "Vehicles\\"},
                                 {ConfigFolder::Save, readOnly.string() + "/"}});
    {
        WithoutPermissionOverride user;
        gVehicleFilter.SelectByFile(gVehicleFilter.GetEntry(0)->vehicleFile.Text());
        Frames(6, 0.5f);
    }
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_NE(display_->scene, nullptr) << gEngineError.text;
    ASSERT_NE(display_->car, nullptr);
    EXPECT_TRUE(fs::is_empty(readOnly));
    const std::string scratch = platform::PrivateScratchFolder();
    ASSERT_FALSE(scratch.empty());
    EXPECT_FALSE(fs::exists(scratch + VehicleDisplayGizmo::kSceneFile));

    const tools::GarageBox box = tools::GarageCarDisplay();
    const Picture screen = Drawn();
    int car = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            car += Near(At(screen, x, y), 0x181C24, 6) ? 0 : 1;
        }
    }
    EXPECT_GT(car, box.width * box.height / 20) << "the car's pixels against the backdrop";
}

// Without the free view the drag keeps the view between five and ten metres and within a quarter turn up or
// down, however far the pointer goes.
TEST_F(VehicleDisplayTest, TheViewStaysWithinItsLimits) {
    gVehicleFilter.SelectByFile(gVehicleFilter.GetEntry(0)->vehicleFile.Text());
    Frames(6, 0.5f);
    ASSERT_NE(display_->view, nullptr);
    struct Case {
        bool left;
        int dy;
        float distance;
        float elevation;
    };
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    const Case cases[] = {
        {false, -100000, 10.0f, 0.0f},
        {false, 100000, 5.0f, 0.0f},
        {true, -100000, 5.0f, quarter},
        {true, 100000, 5.0f, -quarter},
    };
    for (const Case& c : cases) {
        display_->elevation = 0.0f;
        display_->leftHeld = c.left;
        display_->rightHeld = !c.left;
        display_->Orbit(0, c.dy);
        EXPECT_FLOAT_EQ(display_->distance, c.distance) << c.left << " " << c.dy;
        EXPECT_FLOAT_EQ(display_->elevation, c.elevation) << c.left << " " << c.dy;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        display_->view->GetPosition(&x, &y, &z);
        EXPECT_NEAR(std::hypot(y, z), c.distance, 1e-3f);
    }
}

// The main page's display shows the profile's car: built two seconds after the page first shows and drawn in
// its box over the page's picture; another car chosen hides it and starts the wait for its scene.
TEST_F(VehicleDisplayTest, TheMainPageShowsTheProfilesCar) {
    const std::string savedVehicle = gPlayerFile.vehicleFile.value.Text();
    auto* layer = new GizmoLayer(false);
    man_->AddLayer(layer);
    auto* page = new GizmoPage();
    layer->AddPage(page);
    page->background = man_->LoadSurface("BACK.BMP", true);
    const tools::GarageBox box = tools::MainPageCarDisplay();
    auto* car = new MainPageVehicleDisplay();
    car->SetRect(box.top, box.top + box.height, box.left, box.left + box.width);
    man_->AttachToPage(car, layer, page);
    man_->ShowPage(page, GizmoMan::kTransitionNone);
    car->Refresh();

    const std::string first = gVehicleFilter.GetEntry(2)->vehicleFile.Text();
    const std::string second = gVehicleFilter.GetEntry(0)->vehicleFile.Text();
    const auto shown = [&]() -> std::string {
        const VehicleEntry* entry = gVehicleList.Entry(car->shownIndex);
        return entry != nullptr ? entry->vehicleFile.Text() : "";
    };
    const auto frames = [&](int count) {
        man_->SetFrameTime(0.5f);
        for (int i = 0; i < count; ++i) {
            car->SyncWithData();
        }
    };
    gPlayerFile.vehicleFile.Set(first.c_str());
    frames(1);
    EXPECT_FALSE(car->IsVisible()) << "hidden while its car waits to be built";
    frames(5);
    ASSERT_NE(car->scene, nullptr) << gEngineError.text;
    EXPECT_TRUE(car->IsVisible());
    EXPECT_EQ(shown(), first);

    const Picture screen = Drawn();
    int drawn = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
            drawn += Near(At(screen, x, y), 0x181C24, 6) ? 0 : 1;
        }
    }
    EXPECT_GT(drawn, box.width * box.height / 20) << "the car's pixels against the showroom's backdrop";
    EXPECT_TRUE(Near(At(screen, box.left - 10, box.top + 10), 0x102030)) << "the page's picture around it";

    gPlayerFile.vehicleFile.Set(second.c_str());
    frames(1);
    EXPECT_FALSE(car->IsVisible());
    EXPECT_EQ(shown(), second);
    EXPECT_FLOAT_EQ(car->reloadTimer, OrbitViewGizmo::kReloadDelay);
    gPlayerFile.vehicleFile.Set(savedVehicle.c_str());
}

// Both displays frame the whole car at every heading of its turn: no car pixel on the box's edge (the car
// cut off) and the middle of the car's extent near the box's middle, although the car's origin lies well
// behind its nose and its front wing.
TEST_F(VehicleDisplayTest, TheWholeCarStaysCentredInItsBoxAsItTurns) {
    gVehicleFilter.SelectByFile(gVehicleFilter.GetEntry(0)->vehicleFile.Text());
    const std::pair<const char*, tools::GarageBox> boxes[] = {
        {"garage", tools::GarageCarDisplay()},
        {"main page", tools::MainPageCarDisplay()},
    };
    for (const auto& [name, box] : boxes) {
        display_->SetRect(box.top, box.top + box.height, box.left, box.left + box.width);
        display_->shownIndex = -1;
        Frames(6, 0.5f);
        ASSERT_NE(display_->scene, nullptr) << name;
        for (int step = 0; step < 8; ++step) {
            display_->heading = static_cast<float>(step) * std::numbers::pi_v<float> / 4.0f;
            display_->spinSpeed = 0.0f;
            Frames(1, 0.0f);
            const Picture screen = Drawn();
            int low[2] = {kWidth, kHeight};
            int high[2] = {-1, -1};
            int onEdge = 0;
            for (int y = box.top; y < box.top + box.height; ++y) {
                for (int x = box.left; x < box.left + box.width; ++x) {
                    if (Near(At(screen, x, y), 0x181C24, 6)) {
                        continue;
                    }
                    low[0] = std::min(low[0], x);
                    low[1] = std::min(low[1], y);
                    high[0] = std::max(high[0], x);
                    high[1] = std::max(high[1], y);
                    const bool edge = x == box.left || y == box.top || x == box.left + box.width - 1 ||
                                      y == box.top + box.height - 1;
                    onEdge += edge ? 1 : 0;
                }
            }
            ASSERT_GE(high[0], 0) << name << " at step " << step << ": no car drawn";
            EXPECT_EQ(onEdge, 0) << name << " at step " << step << ": the car reaches the box's edge";
            EXPECT_NEAR((low[0] + high[0]) * 0.5, box.left + box.width * 0.5, box.width * 0.1)
                << name << " at step " << step;
            EXPECT_NEAR((low[1] + high[1]) * 0.5, box.top + box.height * 0.5, box.height * 0.12)
                << name << " at step " << step;
            EXPECT_GT(high[0] - low[0], box.width / 4)
                << name << " at step " << step << ": the car is lost in the box";
        }
    }
}

} // namespace
} // namespace guigfx
