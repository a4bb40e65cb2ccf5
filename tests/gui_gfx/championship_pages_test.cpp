// The championship's main page and its statistics page, read from the demo menus over the demo catalogue, for
// a profile whose career is saved to and read back from its career file as the game does between runs.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/career.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/championship_gizmos.h"
#include "gui/gizmo_layer.h"
#include "gui/select_box.h"
#include "gui/selection_lists.h"
#include "gui/track_page_gizmos.h"
#include "lib/movie_content.h"
#include "menu_fixture.h"
#include "platform/files.h"

namespace guigfx {
namespace {

class ChampionshipPagesTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        catalogue_.emplace();
        ASSERT_GE(gVehicleList.Scan(), 3);
        ASSERT_GE(gSceneList.Scan(), 2);
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        session_.emplace();
        savedScene_ = gSceneList.CurrentIndex();
        ASSERT_NO_FATAL_FAILURE(StartMenus());
    }
    void TearDown() override {
        EndProgramMenus(app_);
        session_.reset();
        gSceneList.SetCurrentIndex(savedScene_);
        catalogue_.reset();
        gPlayerFile.career.Reset();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // The menus as the program starts them: the screen script, the first profile with its career, then
    // every gizmo refreshed.
    void StartMenus() { ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_)); }

    std::vector<std::string> Rows(const char* name) {
        const auto* box = dynamic_cast<const SelectBoxGizmo*>(app_->FindGizmo(name));
        EXPECT_NE(box, nullptr) << name;
        std::vector<std::string> rows;
        for (int i = 0; box != nullptr && i < box->RowCount(); ++i) {
            rows.emplace_back(box->GetRowText(i));
        }
        return rows;
    }

    void OpenChampionship() {
        ASSERT_EQ(app_->DoPage("CHAMPIONSHIP MAIN", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
    }

    // The statistics page, reached from the championship page with its button: the career's summary, then
    // the circuits driven.
    std::vector<std::string> Statistics() {
        OpenChampionship();
        app_->SimulateClick("CAREER STATISTICS");
        EXPECT_STREQ(app_->GetCurrentPageName(), "CAREER STATS");
        app_->SyncFrame();
        std::vector<std::string> rows = Rows("CAREER SUMMARY");
        for (const std::string& row : Rows("TRACK STATISTICS")) {
            rows.push_back(row);
        }
        app_->SimulateClick("CAREER STATS BACK");
        EXPECT_STREQ(app_->GetCurrentPageName(), "CHAMPIONSHIP MAIN");
        return rows;
    }

    // A driver of the career file's season in the car, with its points and the drivers ahead of it.
    static std::string SeasonDriverText(const char* header, const char* name, const VehicleEntry& car,
                                        int points, int ahead, int slot, int control) {
        return std::string(header) + "\nName=\"" + name + "\"\nVehFile=\"" + car.vehicleFile.Text() +
               "\"\nRCDFile=\"\"\nFinishPosition00=1\nFinishPoints00=0\nSeasonPoints=" +
               std::to_string(points) + "\nPointsPosition=" + std::to_string(ahead) +
               "\nPolesTaken=0\nOriginalGridPosition=" + std::to_string(slot) +
               "\nCurrentGridPosition=" + std::to_string(slot) + "\nControlType=" + std::to_string(control) +
               "\nActive=1\n\n";
    }

    // A season under way at its first race, read from the career file as after a restart: the player
    // "Alpha" in the field's first car, its other cars' drivers behind the leader in the field's order.
    void StartSeasonOfTheField() {
        const int cars = gVehicleList.Count();
        std::string text = "[CAREER]\nTotalRaces=0\n[CAREERSEASON]\nSeasonStatus=" +
                           std::to_string(CareerSeason::kStatusInProgress) +
                           "\nRaceSession=0\nRaceOver=0\nCurrentRace=0\n" +
                           SeasonDriverText("[PLAYER]", "Alpha", *gVehicleList.Entry(0), 0, cars - 1, 0, 0);
        for (int i = 1; i < cars; ++i) {
            char header[32];
            std::snprintf(header, sizeof header, "[OPPONENT%02d]", i - 1);
            const VehicleEntry& car = *gVehicleList.Entry(i);
            text += SeasonDriverText(header, car.driver, car, cars - i, i - 1, i, 1);
        }
        char name[512];
        ASSERT_EQ(gPlayerFile.GetCareerFileName(name, sizeof name), 0);
        std::ofstream(platform::NativePath(name), std::ios::binary | std::ios::trunc) << text << "\n";
        ASSERT_NO_FATAL_FAILURE(StartMenus());
        ASSERT_EQ(gPlayerFile.career.GetSeasonStatus(), CareerSeason::kStatusInProgress);
    }

    // The page as drawn.
    Picture Drawn() {
        app_->SyncFrame();
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    }

    static std::vector<int> TabStops(const Gizmo& list) {
        std::istringstream tabs(list.caption2.Text());
        std::vector<int> stops;
        for (int stop = 0; tabs >> stop;) {
            stops.push_back(stop);
        }
        return stops;
    }

    static bool Has(const std::vector<std::string>& rows, const std::string& row) {
        for (const std::string& shown : rows) {
            if (shown == row) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<DemoCatalogueScope> catalogue_;
    std::optional<MenusSessionScope> session_;
    int savedScene_ = -1;
};

// A championship race changes the career after the statistics page was first seen: the page shown again
// has the race's start and places and its circuit, and after a restart, which reads the career file the
// race saved, it shows the very same rows (the circuit spelled as before).
TEST_F(ChampionshipPagesTest, TheStatisticsPageShowsTheCareerAsItStandsAndAsItIsReadAgain) {
    const std::vector<std::string> fresh = Statistics();
    EXPECT_TRUE(Has(fresh, "Starts:\t0"));
    EXPECT_TRUE(Has(fresh, "Circuit:\t-"));

    // What a race at Kestrel Ridge leaves in the career, which the championship then saves.
    gSceneList.SelectByName("Kestrel");
    gSceneList.ApplyCurrent(&gPlayerFile);
    Career& career = gPlayerFile.career;
    career.totalRaces = 1;
    career.avgStartPosition = 20.0f;
    career.avgFinishPosition = 18.0f;
    career.totalLaps = 5;
    PlayerTrackStat* kestrel = career.GetTrackStat(gPlayerFile.sceneFile.value.Text());
    ASSERT_NE(kestrel, nullptr) << gPlayerFile.sceneFile.value.Text();
    kestrel->totalNumLaps = 5;
    ASSERT_EQ(gPlayerFile.Save(), 0);

    const std::vector<std::string> afterRace = Statistics();
    for (const char* row : {"Experience (Laps):\t5", "Starts:\t1", "Avg. Starting Position:\t20.0",
                            "Avg. Finish Position:\t18.0", "Circuit:\tKestrel"}) {
        EXPECT_TRUE(Has(afterRace, row)) << row << " after the race";
    }

    ASSERT_NO_FATAL_FAILURE(StartMenus());
    EXPECT_EQ(Statistics(), afterRace) << "after a restart";
}

// The championship page after the season's last race: the player's final places and points in the
// drivers' and the constructors' standings, and no race to come; read from the career file the season
// left, as after a restart.
TEST_F(ChampionshipPagesTest, AFinishedSeasonShowsThePlayersFinalStandings) {
    // The player and a team mate of one team, the champion of another.
    const VehicleEntry* mine = gVehicleList.Entry(0);
    const VehicleEntry* mate = gVehicleList.Entry(1);
    const VehicleEntry* rival = gVehicleList.Entry(2);
    ASSERT_TRUE(mine != nullptr && mate != nullptr && rival != nullptr);
    ASSERT_EQ(strcasecmp(mine->team, mate->team), 0);
    ASSERT_NE(strcasecmp(mine->team, rival->team), 0);
    const auto driver = SeasonDriverText;
    char name[512];
    ASSERT_EQ(gPlayerFile.GetCareerFileName(name, sizeof name), 0);
    std::ofstream(platform::NativePath(name), std::ios::binary | std::ios::trunc)
        << "[CAREER]\nTotalRaces=2\n"
        << "[CAREERSEASON]\nSeasonStatus=3\nRaceSession=1\nRaceOver=0\nCurrentRace=2\n"
        << driver("[PLAYER]", "Alpha", *mine, 12, 1, 2, 0)
        << driver("[OPPONENT00]", "Ada Lane", *rival, 20, 0, 0, 1)
        << driver("[OPPONENT01]", "Bo Reed", *mate, 4, 2, 1, 1) << "\n";
    ASSERT_NO_FATAL_FAILURE(StartMenus());
    ASSERT_EQ(gPlayerFile.career.GetSeasonStatus(), CareerSeason::kStatusFinished);

    OpenChampionship();
    EXPECT_EQ(Rows("SEASON SUMMARY"),
              (std::vector<std::string>{"Selected Player:\tAlpha", "", "Drivers Position/Points:\t2/12", "",
                                        "Constructors Position/Points:\t2/16", "", "Next Race:\t-"}));
}

// The standings before and after a race head their columns in the list's first line, in the heading font,
// each heading at its column's start above the rows; below them the whole field still has its rows. The
// standings before the race are reached from the next race's page, those after it filled as a race's end
// fills them.
TEST_F(ChampionshipPagesTest, TheStandingsListsHeadTheirColumns) {
    ASSERT_NO_FATAL_FAILURE(StartSeasonOfTheField());
    const int drivers = gVehicleList.Count();
    ASSERT_GE(drivers, 20);
    const struct {
        const char* page;
        int list;
        std::vector<const char*> headings;
    } pages[] = {
        {"CH_PRERACEDRIVERSTANDINGS", StandingsList::kPreRaceDrivers, {"Driver", "Team", "Points"}},
        {"CH_PRERACECONSTRUCTORSTANDINGS", StandingsList::kPreRaceConstructors, {"Team", "Points"}},
        {"CH_POSTRACEDRIVERSTANDINGS", StandingsList::kPostRaceDrivers, {"Driver", "Team", "Points"}},
        {"CH_POSTRACECONSTRUCTORSTANDINGS", StandingsList::kPostRaceConstructors, {"Team", "Points"}},
    };
    ASSERT_EQ(app_->DoPage("CH_RESUME", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    app_->SimulateClick("CH_RESUME CONTINUE");
    FillStandings(StandingsList::kPostRaceDrivers, StandingsList::kDrivers);
    FillStandings(StandingsList::kPostRaceConstructors, StandingsList::kConstructors);
    constexpr uint32_t kHeadingYellow = 0xFFD040;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        if (page.list == StandingsList::kPreRaceConstructors) {
            app_->SimulateClick("CH_PRERACEDRIVERSTANDINGS CONTINUE");
        } else if (page.list != StandingsList::kPreRaceDrivers) {
            ASSERT_EQ(app_->DoPage(page.page, GizmoMan::kTransitionNone), 1);
        }
        ASSERT_STREQ(app_->GetCurrentPageName(), page.page);
        auto* list = dynamic_cast<StandingsList*>(app_->GetUniqueGizmo(page.list));
        ASSERT_NE(list, nullptr);
        const bool ofDrivers = page.headings.size() == 3;
        EXPECT_EQ(list->RowCount(), ofDrivers ? drivers : 10);
        EXPECT_LE(list->RowCount(), list->visibleRows) << "a row of the field below the list's end";
        const std::vector<int> stops = TabStops(*list);
        ASSERT_EQ(stops.size(), page.headings.size());
        const char* font = list->FontName(3);
        ASSERT_NE(font, nullptr);
        const Picture drawn = Drawn();
        const SelectBoxRow* first = list->Row(0);
        ASSERT_NE(first, nullptr);
        for (size_t j = 0; j < stops.size(); ++j) {
            SCOPED_TRACE(page.headings[j]);
            app_->SetCurrentFont(font);
            int width = 0;
            int height = 0;
            app_->MeasureText(page.headings[j], &width, &height, false);
            // The heading's ink: in the band above the first row, within its column.
            const int columnLeft = first->left + stops[j];
            const int columnRight = j + 1 < stops.size() ? first->left + stops[j + 1] : first->right;
            int inkLeft = -1;
            int inkRight = -1;
            for (int y = list->top; y < list->bottom; ++y) {
                for (int x = columnLeft; x < columnRight; ++x) {
                    if (Near(At(drawn, x, y), kHeadingYellow, 8)) {
                        EXPECT_LT(y, first->top) << "heading ink among the rows at " << x << "," << y;
                        inkLeft = inkLeft < 0 ? x : std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x);
                    }
                }
            }
            ASSERT_GE(inkLeft, 0) << "no heading drawn";
            EXPECT_LE(inkLeft, columnLeft + 2) << "the heading starts at its column";
            EXPECT_NEAR(inkRight - inkLeft + 1, width, 3) << "the heading is that word";
        }
    }
}

// Every driver and team of the demo's field, in each of the drivers' standings' row fonts (the leader's, a
// plain row's and the player's outlined ones), is drawn whole in its column and ends clear of the next
// column's start, with the headings above.
TEST_F(ChampionshipPagesTest, TheStandingsShowTheFieldsLongestNamesClearOfTheNextColumn) {
    ASSERT_NO_FATAL_FAILURE(StartSeasonOfTheField());
    CareerSeason* season = gPlayerFile.career.CurrentSeason();
    ASSERT_NE(season, nullptr);
    ASSERT_EQ(app_->DoPage("CH_POSTRACEDRIVERSTANDINGS", GizmoMan::kTransitionNone), 1);
    auto* list = dynamic_cast<StandingsList*>(app_->GetUniqueGizmo(StandingsList::kPostRaceDrivers));
    ASSERT_NE(list, nullptr);
    const std::vector<int> stops = TabStops(*list);
    ASSERT_EQ(stops.size(), 3u);
    // The page without rows: what a row's text changes is its ink.
    list->Clear();
    const Picture empty = Drawn();
    // Between a column's last glyph and the next column's start: more than a blank between two words, so
    // that the two columns do not read as one text.
    constexpr int kClearance = 8;
    for (int car = 0; car < gVehicleList.Count(); ++car) {
        const VehicleEntry& entry = *gVehicleList.Entry(car);
        SCOPED_TRACE(std::string(entry.driver) + ", " + entry.team);
        // Everyone in this car under its driver's name, the player last on points: the leader's row first,
        // the player's last and plain rows between.
        SeasonDriver* player = season->GetPlayer();
        player->name.Assign(entry.driver);
        player->vehicleFile.Assign(entry.vehicleFile.Text());
        player->seasonPoints = 0;
        for (int i = 0; i < 2; ++i) {
            SeasonDriver* rival = season->GetOpponent(i);
            ASSERT_NE(rival, nullptr);
            rival->name.Assign(entry.driver);
            rival->vehicleFile.Assign(entry.vehicleFile.Text());
            rival->seasonPoints = 100 - i;
        }
        FillStandings(StandingsList::kPostRaceDrivers, StandingsList::kDrivers);
        const Picture drawn = Drawn();
        const int rows[] = {0, 1, list->RowCount() - 1};
        ASSERT_STREQ(list->GetRowVariable(rows[0]), StandingsList::kLeaderFont);
        ASSERT_STREQ(list->GetRowVariable(rows[2]), StandingsList::kPlayerFont);
        for (const int index : rows) {
            const SelectBoxRow* row = list->Row(index);
            ASSERT_NE(row, nullptr);
            ASSERT_EQ(std::string(list->GetRowText(index)).rfind(std::string(entry.driver) + "\t", 0), 0u)
                << "row " << index;
            const char* variable = list->GetRowVariable(index);
            app_->SetCurrentFont(variable != nullptr && variable[0] != '\0' ? variable : list->FontName(1));
            const char* texts[2] = {entry.driver, entry.team};
            for (int column = 0; column < 2; ++column) {
                SCOPED_TRACE("row " + std::to_string(index) + ", column " + std::to_string(column));
                int width = 0;
                int height = 0;
                app_->MeasureText(texts[column], &width, &height, false);
                const int start = row->left + stops[static_cast<size_t>(column)];
                const int next = row->left + stops[static_cast<size_t>(column) + 1];
                int first = -1;
                int last = -1;
                for (int y = row->top; y < row->bottom; ++y) {
                    for (int x = start; x < next; ++x) {
                        if (At(drawn, x, y) != At(empty, x, y)) {
                            first = first < 0 ? x : std::min(first, x);
                            last = std::max(last, x);
                        }
                    }
                }
                ASSERT_GE(first, 0) << "nothing drawn";
                EXPECT_GE(last - first + 1, width - 4) << "cut short";
                EXPECT_LT(last, next - kClearance) << "runs into the next column";
            }
        }
    }
}

// The pixels of a gizmo's box after a full redraw of the page.
Picture DrawnBox(AppGizmoMan& app, const Gizmo& gizmo) {
    app.SetFullRedraw(true);
    EXPECT_EQ(app.Draw(false), 0);
    const Picture screen = ReadBackBuffer();
    Picture box;
    for (int y = gizmo.top; y < gizmo.bottom; ++y) {
        for (int x = gizmo.left; x < gizmo.right; ++x) {
            box.push_back(At(screen, x, y));
        }
    }
    return box;
}

// The captions a player reads on a page: those of its shown gizmos and their children.
void ShownCaptions(const Gizmo* gizmo, std::vector<std::string>& captions) {
    for (; gizmo != nullptr; gizmo = gizmo->nextSibling) {
        if (gizmo->IsVisible() && !gizmo->caption1.Empty()) {
            captions.emplace_back(gizmo->caption1.Text());
        }
        ShownCaptions(gizmo->firstChild, captions);
    }
}

// The new season's page, reached from the championship page as a player does, shows the profile's driver and
// team on the plates the circuit page shows them on, with their names, also when the profile's car changed
// after the lists were made. No label on the way reads as a file's name; the movie buttons still play the
// movies the demo's tool writes.
TEST_F(ChampionshipPagesTest, TheNewSeasonPageShowsTheProfilesDriverAndTeamAndNoFileNames) {
    const VehicleEntry* listed = gVehicleList.FindByFile(gPlayerFile.vehicleFile.value.Text());
    const VehicleEntry* car = nullptr;
    for (int i = 0; i < gVehicleList.Count() && car == nullptr; ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (listed == nullptr || strcasecmp(entry->team, listed->team) != 0) {
            car = entry;
        }
    }
    ASSERT_NE(car, nullptr);
    gPlayerFile.vehicleFile.Set(car->vehicleFile.Text());
    gPlayerFile.driverName.Set(car->driver);

    OpenChampionship();
    std::vector<std::string> captions;
    ShownCaptions(app_->FindPage("CHAMPIONSHIP MAIN")->firstGizmo, captions);
    app_->SimulateClick("NEW SEASON");
    ASSERT_STREQ(app_->GetCurrentPageName(), "CH NEW SEASON");
    app_->SyncFrame();
    ShownCaptions(app_->FindPage("CH NEW SEASON")->firstGizmo, captions);
    const std::regex fileName(R"(.*\.[A-Za-z0-9]{3})");
    for (const std::string& caption : captions) {
        EXPECT_FALSE(std::regex_match(caption, fileName)) << caption;
    }

    struct Plate {
        const char* newSeason;
        const char* circuit;
        std::string name;
    };
    const Plate plates[] = {{"NEW SEASON DRIVER", "DRIVER LIST ICON", car->driver},
                            {"NEW SEASON TEAM", "TEAM LIST ICON", car->team}};
    std::vector<Picture> shown;
    for (const Plate& plate : plates) {
        auto* icon = dynamic_cast<SelectionIconGizmo*>(app_->FindGizmo(plate.newSeason));
        ASSERT_NE(icon, nullptr) << plate.newSeason;
        ASSERT_NE(icon->source, nullptr) << plate.newSeason;
        const auto* row = dynamic_cast<const CaptionedRowItem*>(icon->source->GetSelectedItem());
        ASSERT_NE(row, nullptr) << plate.newSeason;
        EXPECT_EQ(row->Caption(), plate.name) << plate.newSeason;
        shown.push_back(DrawnBox(*app_, *icon));
    }
    EXPECT_NE(shown[0], shown[1]);
    ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
    app_->SyncFrame();
    for (size_t i = 0; i < std::size(plates); ++i) {
        const Gizmo* icon = app_->FindGizmo(plates[i].circuit);
        ASSERT_NE(icon, nullptr) << plates[i].circuit;
        EXPECT_EQ(DrawnBox(*app_, *icon), shown[i]) << plates[i].name;
    }

    const struct {
        const char* button;
        int movie;
    } movies[] = {{"CHAMPIONSHIP OPENING MOVIE", 0}, {"CHAMPIONSHIP SEASON PREVIEW", 1}};
    for (const auto& movie : movies) {
        const auto* button = dynamic_cast<const MenuMovieButton*>(app_->FindGizmo(movie.button));
        ASSERT_NE(button, nullptr) << movie.button;
        EXPECT_STREQ(button->MovieFile(), tools::IntroMovieName(movie.movie)) << movie.button;
    }
}

// The profile page's record, shown again after a race changed the career, has the race's start and places.
TEST_F(ChampionshipPagesTest, TheProfilePagesRecordShowsTheCareerAsItStands) {
    const auto record = [this] {
        EXPECT_EQ(app_->DoPage("PROFILES", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
        std::vector<std::string> rows = Rows("PROFILE RECORD");
        EXPECT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
        return rows;
    };
    EXPECT_TRUE(Has(record(), "Starts:\t0"));

    Career& career = gPlayerFile.career;
    career.totalRaces = 1;
    career.avgStartPosition = 20.0f;
    career.avgFinishPosition = 18.0f;
    career.totalLaps = 5;
    ASSERT_EQ(gPlayerFile.Save(), 0);

    const std::vector<std::string> afterRace = record();
    for (const char* row : {"Experience (Laps):\t5", "Starts:\t1", "Avg. Starting Position:\t20.0",
                            "Avg. Finish Position:\t18.0"}) {
        EXPECT_TRUE(Has(afterRace, row)) << row << " after the race";
    }
}

} // namespace
} // namespace guigfx
