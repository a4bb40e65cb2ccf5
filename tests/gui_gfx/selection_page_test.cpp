#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui/selection_lists.h"
#include "gui/track_page_gizmos.h"
#include "gui/track_picture.h"
#include "lib/images.h"
#include "lib/menu_content_track_page.h"
#include "lib/menu_content_weekend.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

// The demo's circuit page read from the demo options folder over the demo catalogue, drawn for real: the
// track, team and driver lists with their row cards, the chosen rows framed, and the chosen rows' pictures.
class SelectionPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        demo_.emplace();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        savedDriver_ = gPlayerFile.driverName.value.Text();
        savedScene_ = gPlayerFile.sceneDescription.value.Text();
        // A profile without a track, whatever an earlier test left in the program's profile: the page then
        // chooses the season's first.
        gPlayerFile.sceneDescription.Set("");
        ASSERT_GE(gVehicleList.Scan(), 20);
        ASSERT_GE(gSceneList.Scan(), 1);
        app_ = std::make_unique<AppGizmoMan>();
    }
    void TearDown() override {
        app_.reset();
        ResetMouse();
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
        gPlayerFile.driverName.Set(savedDriver_.c_str());
        gPlayerFile.sceneDescription.Set(savedScene_.c_str());
        demo_.reset();
        GuiDrawTest::TearDown();
    }

    // Pixels of one colour in a rectangle of the picture.
    static int Count(const Picture& picture, int left, int top, int width, int height, uint32_t colour) {
        int n = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                n += At(picture, x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<DemoFolderScope> demo_;
    std::string savedVehicle_;
    std::string savedDriver_;
    std::string savedScene_;
};

TEST_F(SelectionPageTest, TheCircuitPageDrawsTheListsWithTheChosenRowsFramedAndShown) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    gPlayerFile.vehicleFile.Set("");
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);

    auto* tracks = dynamic_cast<TrackSelectBox*>(app_->GetUniqueGizmo(TrackSelectBox::kSingle));
    auto* teams = dynamic_cast<TeamSelectBox*>(app_->GetUniqueGizmo(TeamSelectBox::kSingle));
    auto* drivers = dynamic_cast<DriverSelectBox*>(app_->GetUniqueGizmo(DriverSelectBox::kSingle));
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(teams, nullptr);
    ASSERT_NE(drivers, nullptr);
    ASSERT_EQ(tracks->ItemCount(), 2) << "the demo circuit and Kestrel Ridge";
    EXPECT_STREQ(gPlayerFile.sceneDescription.value.Text(), "Demo")
        << "the season's first track is the profile's";
    ASSERT_EQ(teams->ItemCount(), 10)
        << "twenty cars, two to a team; " << gVehicleFilter.Count() << " " << gVehicleFilter.Expression()
        << " " << teams->Item(0)->name.Text() << " " << gVehicleList.Count();

    // The second team, then its second driver, as the player's clicks choose them.
    teams->selectedItem = 1;
    teams->OnClicked();
    app_->SyncFrame();
    ASSERT_EQ(drivers->ItemCount(), 2);
    drivers->selectedItem = 1;
    drivers->OnClicked();
    EXPECT_STREQ(gPlayerFile.driverName.value.Text(), "Rui Sandoval");
    EXPECT_NE(std::strstr(gPlayerFile.vehicleFile.value.Text(), "CAR04.VEH"), nullptr)
        << gPlayerFile.vehicleFile.value.Text();

    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    if (const char* path = std::getenv("VARONDA_SELECTION_PAGE_PNG")) {
        tools::Image image(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                image.At(x, y) = 0xFF000000u | At(drawn, x, y);
            }
        }
        ASSERT_TRUE(tools::WriteFileBytes(path, tools::EncodePng(image)));
    }
    constexpr uint32_t kFrame = 0xFFD040;
    constexpr uint32_t kCaption = 0xFFFFFF;
    constexpr uint32_t kDarkSquare = 0x101010;
    for (int list = 0; list < 3; ++list) {
        const int chosen = list == 0 ? 0 : 1;
        const tools::MenuPoint row = tools::MenuListRow(list, chosen);
        const tools::MenuPoint other = tools::MenuListRow(list, 1 - chosen);
        const int left = row.x - tools::kMenuListRowWidth / 2;
        // The yellow frame shows above and below the chosen row only.
        const int above = row.y - tools::kMenuListRowHeight / 2 - 5;
        EXPECT_GT(Count(drawn, left, above, tools::kMenuListRowWidth, 3, kFrame), 100) << "list " << list;
        // The other row's far edge, away from the chosen row's frame.
        const int otherEdge = chosen == 0 ? other.y + tools::kMenuListRowHeight / 2 + 2
                                          : other.y - tools::kMenuListRowHeight / 2 - 5;
        EXPECT_EQ(Count(drawn, left, otherEdge, tools::kMenuListRowWidth, 3, kFrame), 0) << "list " << list;
        // Each row's card with its name written over it.
        const int top = row.y - tools::kMenuListRowHeight / 2;
        EXPECT_GT(Count(drawn, left, top, tools::kMenuListRowWidth - 40, tools::kMenuListRowHeight, kCaption),
                  20)
            << "list " << list;
        EXPECT_GT(Count(drawn, left + tools::kMenuListRowWidth - 30, top, 30, tools::kMenuListRowHeight,
                        kDarkSquare),
                  20)
            << "the card's flag, list " << list;
        // The chosen row's picture under the list.
        const int iconLeft =
            tools::kMenuListLefts[list] + (tools::kMenuListWidth - tools::kMenuListRowWidth) / 2;
        EXPECT_GT(Count(drawn, iconLeft, tools::kMenuListIconTop, tools::kMenuListRowWidth,
                        tools::kMenuListRowHeight, kCaption),
                  20)
            << "list " << list;
    }
}

// The team's theme strip on the circuit page is drawn and leaves the red stripe under the title whole.
TEST_F(SelectionPageTest, TheTeamStripStandsClearOfTheTitleStripe) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadBackBuffer();

    const Gizmo* strip = app_->FindGizmo("TEAM THEME");
    ASSERT_NE(strip, nullptr);
    // The teams' coloured blocks, bright over the strip's dark ground and the dark page around it.
    int bright = 0;
    for (int y = strip->top; y < strip->bottom; ++y) {
        for (int x = strip->left; x < strip->right; ++x) {
            const uint32_t p = At(drawn, x, y);
            bright += std::max({p >> 16, (p >> 8) & 0xFF, p & 0xFF}) >= 0x80 ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 2000) << "the strip drawn";
    int covered = 0;
    for (int y = tools::kTitleLineTop; y < tools::kTitleLineTop + tools::kTitleLineHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            covered += Near(At(drawn, x, y), 0xC02018) ? 0 : 1;
        }
    }
    EXPECT_EQ(covered, 0) << "pixels of the stripe covered";
}

// One click of the player's on the circuit page, as the front end takes it (the pointer onto the point, the
// button down and up), then a frame drawn the way the front end draws it.
void ClickAt(AppGizmoMan& app, const tools::MenuPoint& point) {
    Mouse& mouse = gHWInput.mouse;
    mouse.scaledX = (static_cast<float>(point.x) + 0.5f) / 400.0f;
    mouse.scaledY = (static_cast<float>(point.y) + 0.5f) / 300.0f;
    for (const int button : {0, 1, 0, 0}) {
        mouse.leftButton = button;
        mouse.pressedSinceTaken = 0;
        gClock.frameTime = 0.02;
        app.Update();
        EXPECT_EQ(app.Draw(false), 0);
    }
}

// Whether the chosen driver's picture under the driver list is that row's card as the list draws it.
bool IconShowsDriverRow(const Picture& drawn, int row) {
    const tools::MenuPoint centre = tools::MenuListRow(2, row);
    const int rowLeft = centre.x - tools::kMenuListRowWidth / 2;
    const int rowTop = centre.y - tools::kMenuListRowHeight / 2;
    const int iconLeft = tools::kMenuListLefts[2] + (tools::kMenuListWidth - tools::kMenuListRowWidth) / 2;
    int differing = 0;
    // Inside the card, clear of the frame the list draws around its chosen row.
    for (int y = 2; y < tools::kMenuListRowHeight - 2; ++y) {
        for (int x = 2; x < tools::kMenuListRowWidth - 2; ++x) {
            differing += Near(At(drawn, rowLeft + x, rowTop + y),
                              At(drawn, iconLeft + x, tools::kMenuListIconTop + y), 8)
                             ? 0
                             : 1;
        }
    }
    return differing < 20;
}

// Clicks on the circuit page: a team alone makes its first car the one the session starts in, and the
// driver list and the driver's picture under it show that car at once; a driver then clicked is the car, and
// its picture shows it in the same frame. The picture follows the chosen row even when another team's row
// stands at the same place in the list.
TEST_F(SelectionPageTest, ATeamOrDriverClickedIsTheCarTheSessionUsesAndTheSummaryShowsIt) {
    // A profile that has not chosen a car yet (another test may have left one of its own): the page starts on
    // the first team.
    gPlayerFile.vehicleFile.Set("");
    gPlayerFile.driverName.Set("");
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    auto* teams = dynamic_cast<TeamSelectBox*>(app_->GetUniqueGizmo(TeamSelectBox::kSingle));
    auto* drivers = dynamic_cast<DriverSelectBox*>(app_->GetUniqueGizmo(DriverSelectBox::kSingle));
    ASSERT_TRUE(teams != nullptr && drivers != nullptr);
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    app_->SetFullRedraw(true);
    ClickAt(*app_, {5, 590});
    ASSERT_GE(teams->ItemCount(), 3);
    ASSERT_EQ(teams->selectedItem, 0) << "the profile's car is of the first team";

    const auto carTeam = [] {
        const VehicleEntry* car = gVehicleList.FindByFile(gPlayerFile.vehicleFile.value.Text());
        return car != nullptr ? std::string(car->team) : std::string();
    };
    struct Step {
        int list;
        int row;
        int driverRow; // the driver row the car is then
    };
    // Another team alone, its second driver, then a third team whose first row stands where the second's did.
    const Step steps[] = {{1, 2, 0}, {2, 1, 1}, {1, 1, 0}, {2, 0, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "list " << step.list << " row " << step.row);
        ClickAt(*app_, tools::MenuListRow(step.list, step.row));
        const TeamRowItem* team = teams->CurrentTeam();
        ASSERT_NE(team, nullptr);
        if (step.list == 1) {
            EXPECT_EQ(teams->selectedItem, step.row);
        }
        EXPECT_EQ(carTeam(), team->name.Text()) << "the car the session starts in is of the team shown";
        ASSERT_EQ(drivers->selectedItem, step.driverRow);
        const DriverRowItem* driver = drivers->CurrentDriver();
        ASSERT_NE(driver, nullptr);
        EXPECT_STREQ(gPlayerFile.driverName.value.Text(), driver->entry->driver);
        EXPECT_STREQ(gPlayerFile.vehicleFile.value.Text(), driver->entry->vehicleFile.Text());
        EXPECT_TRUE(IconShowsDriverRow(ReadTexture(gGizmoDraw.GetBBufTexture()), step.driverRow))
            << "the driver's picture shows " << driver->entry->driver;
    }
}

// White's contrast ratio over a colour (relative luminances, 1 to 21).
double ContrastWithWhite(uint32_t rgb) {
    auto linear = [](uint32_t channel) {
        const double c = static_cast<double>(channel & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
    return 1.05 / (luminance + 0.05);
}

// Every team of the demo field, chosen in the team list, shows its card under the list with its name drawn
// whole in white on one plain ground that white reads on: the livery's slanted band lies beside the name,
// never under it.
TEST_F(SelectionPageTest, EveryTeamsNameIsDrawnWholeAndReadableBesideItsCardsBand) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    auto* teams = dynamic_cast<TeamSelectBox*>(app_->GetUniqueGizmo(TeamSelectBox::kSingle));
    ASSERT_NE(teams, nullptr);
    ASSERT_EQ(teams->ItemCount(), 10);
    const int left = tools::kMenuListLefts[1] + (tools::kMenuListWidth - tools::kMenuListRowWidth) / 2;
    const int top = tools::kMenuListIconTop;
    constexpr uint32_t kCaption = 0xFFFFFF;
    for (int i = 0; i < teams->ItemCount(); ++i) {
        const std::string name = teams->Item(i)->name.Text();
        SCOPED_TRACE(name);
        teams->selectedItem = i;
        teams->OnClicked();
        app_->SyncFrame();
        app_->SetFullRedraw(true);
        ASSERT_EQ(app_->Draw(false), 0);
        const Picture drawn = ReadBackBuffer();
        // The caption's extent: white pixels on the card between its dark edges.
        int x0 = kWidth;
        int x1 = -1;
        int y0 = kHeight;
        int y1 = -1;
        for (int y = top + 1; y < top + tools::kMenuListRowHeight - 1; ++y) {
            for (int x = left; x < left + tools::kMenuListRowWidth; ++x) {
                if (At(drawn, x, y) == kCaption) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        }
        ASSERT_GE(x1, x0) << "no caption";
        app_->SetCurrentFont(teams->attributeSet->fonts[0].Text());
        int width = 0;
        app_->MeasureText(name.c_str(), &width, nullptr, false);
        EXPECT_GE(x1 - x0 + 1, width - 4) << "the name cut short";
        // Around the letters, two pixels to each side, nothing but the ground.
        const uint32_t ground = At(drawn, x0 - 2, y0);
        int other = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0 - 2; x <= x1 + 2; ++x) {
                const uint32_t p = At(drawn, x, y);
                other += p == kCaption || p == ground ? 0 : 1;
            }
        }
        EXPECT_EQ(other, 0) << "pixels of another colour among the letters";
        EXPECT_GE(ContrastWithWhite(ground), 3.0) << std::hex << "ground " << ground;
    }
}

// The team list, longer than its view, runs its scroll bar's thumb inside the panel: the panel's border
// stays whole down its right side.
TEST_F(SelectionPageTest, TheTeamListsThumbRunsInsideItsFrame) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadBackBuffer();
    const Gizmo* teams = app_->GetUniqueGizmo(TeamSelectBox::kSingle);
    ASSERT_NE(teams, nullptr);
    ASSERT_EQ(teams->right - teams->left, tools::kMenuListWidth);
    constexpr uint32_t kThumb = 0xE0E8FF;
    constexpr uint32_t kBorder = 0x6080B0;
    EXPECT_GT(Count(drawn, teams->left, teams->top, tools::kMenuListWidth, tools::kMenuListHeight, kThumb),
              50)
        << "the thumb drawn";
    for (int x = teams->right - 2; x < teams->right; ++x) {
        EXPECT_EQ(Count(drawn, x, teams->top, 1, tools::kMenuListHeight, kBorder), tools::kMenuListHeight)
            << "border column " << x - teams->left;
    }
}

// Pixels near a colour (the information picture is a JPEG file) in a rectangle of the picture.
int CountNear(const Picture& picture, int left, int top, int width, int height, uint32_t colour) {
    int n = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const uint32_t p = At(picture, x, y);
            bool near = true;
            for (int shift : {0, 8, 16}) {
                near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                        static_cast<int>((colour >> shift) & 0xFF)) < 48;
            }
            n += near ? 1 : 0;
        }
    }
    return n;
}

// The track page drawn for real: the strip of the circuits' icons and the chosen circuit's information
// picture, its map on the left and its facts on the right; a step of the strip chooses the other circuit,
// whose picture then shows.
TEST_F(SelectionPageTest, TheTrackPageShowsTheChosenCircuitsInformationAndItsStripChoosesAnother) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    gSceneList.SelectByName("Demo");
    gSceneList.ApplyCurrent(nullptr);
    ASSERT_EQ(app_->DoPage(tools::kTrackPage, GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    auto* strip = dynamic_cast<TrackSelectSpinBox*>(app_->GetUniqueGizmo(TrackSelectSpinBox::kTrackSelect));
    auto* info = dynamic_cast<TrackPicture*>(app_->FindGizmo("TRACK INFO PICTURE"));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(static_cast<int>(strip->pictures.size()), gSceneList.Count()) << "an icon for every circuit";
    EXPECT_EQ(strip->GetSelected(), gSceneList.CurrentIndex());
    ASSERT_NE(info->GetPicture(), nullptr) << "DemoInfo.jpg";

    const auto draw = [&] {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    };
    const Picture demo = draw();
    if (const char* path = std::getenv("VARONDA_TRACK_PAGE_PNG")) {
        tools::Image image(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                image.At(x, y) = 0xFF000000u | At(demo, x, y);
            }
        }
        ASSERT_TRUE(tools::WriteFileBytes(path, tools::EncodePng(image)));
    }
    const int* box = tools::kTrackInfoBox;
    const int half = box[2] / 2;
    constexpr uint32_t kTrace = 0xE0E8FF;
    constexpr uint32_t kTitle = 0xFFD040;
    EXPECT_GT(CountNear(demo, box[0], box[1], half, box[3], kTrace), 200) << "the map";
    EXPECT_GT(CountNear(demo, box[0] + half, box[1], half, 40, kTitle), 30) << "the circuit's name";
    const int* spin = tools::kTrackSpinBox;
    EXPECT_GT(CountNear(demo, spin[0] + tools::kTrackSpinStep, spin[1], spin[2] - 2 * tools::kTrackSpinStep,
                        spin[3], kTrace),
              50)
        << "the icons";

    strip->Step(true);
    EXPECT_STRNE(gPlayerFile.sceneDescription.value.Text(), "Demo");
    app_->SyncFrame();
    const Picture other = draw();
    int changed = 0;
    for (int y = box[1]; y < box[1] + box[3]; ++y) {
        for (int x = box[0]; x < box[0] + half; ++x) {
            changed += At(demo, x, y) != At(other, x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 500) << "the other circuit's map";
}

} // namespace
} // namespace guigfx
