#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_championship.h"
#include "lib/menu_content_track_page.h"
#include "lib/menu_content_weekend.h"

namespace weekend_e2e_test {

namespace {

using driven::LineAfter;

std::string Click(const tools::MenuPoint& point) {
    return driven::Click(point, 0);
}

// A click once the program has drawn a few frames of what the script last waited for: the page is up and its
// frames come before the press and the release.
std::string DrawnClick(const tools::MenuPoint& point) {
    return driven::DrawnClick(point);
}

// The pieces of a trace line's list, split at the separator.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(separator, at), text.size());
        pieces.push_back(text.substr(at, end - at));
        at = end + separator.size();
    }
    return pieces;
}

// A race's results ("1 <driver>, 2 <driver>, ...") as each driver's place; a name two drivers share is left
// out, as it cannot tell them apart.
std::map<std::string, int> PlacesByDriver(const std::string& results) {
    std::map<std::string, int> places;
    std::map<std::string, int> seen;
    for (const std::string& entry : Split(results, ", ")) {
        const size_t blank = entry.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        const std::string name = entry.substr(blank + 1);
        places[name] = std::atoi(entry.c_str());
        ++seen[name];
    }
    for (const auto& [name, count] : seen) {
        if (count > 1) {
            places.erase(name);
        }
    }
    return places;
}

// The drivers' standings ("<driver>\t<team>\t<points>; ...") as each driver's points.
std::map<std::string, int> PointsByDriver(const std::string& standings) {
    std::map<std::string, int> points;
    for (const std::string& row : Split(standings, "; ")) {
        const size_t tab = row.find('\t');
        if (tab != std::string::npos) {
            points[row.substr(0, tab)] = std::atoi(row.substr(row.rfind('\t') + 1).c_str());
        }
    }
    return points;
}

// The season's points for a place: the first six score.
int PointsFor(int place) {
    constexpr int kPoints[6] = {10, 6, 4, 3, 2, 1};
    return place >= 1 && place <= 6 ? kPoints[place - 1] : 0;
}

// The season's points shared out so far, from the drivers' standings and the field as a race's results list
// it. The standings show drivers of one name, team and points as a single row (a row is added only when no
// row of its text exists), so a name's only row stands for every driver of that name.
int PointsShared(const std::string& standings, const std::string& results) {
    std::map<std::string, int> drivers;
    for (const std::string& entry : Split(results, ", ")) {
        if (const size_t blank = entry.find(' '); blank != std::string::npos) {
            ++drivers[entry.substr(blank + 1)];
        }
    }
    const std::vector<std::string> rows = Split(standings, "; ");
    std::map<std::string, int> rowsOfName;
    for (const std::string& row : rows) {
        ++rowsOfName[row.substr(0, row.find('\t'))];
    }
    int total = 0;
    for (const std::string& row : rows) {
        const std::string name = row.substr(0, row.find('\t'));
        const int points = std::atoi(row.substr(row.rfind('\t') + 1).c_str());
        total += points * (rowsOfName[name] == 1 ? std::max(drivers[name], 1) : 1);
    }
    return total;
}

// The real program played by its driver thread on a scratch install of the demo content.
using WeekendEndToEndTest = driven::DrivenProgramTest;

// A practice weekend chosen from the lists and run to its race grid by the session buttons: the player
// steps through the circuits on the track page, then picks the track, a team and its second driver on the
// circuit page, switches practices 2 to 4 and the
// warm-up off on the sessions page, starts the weekend, finishes the first practice by simulation and moves
// on: the sessions switched off are passed by at once, and the qualifying left by Next Session is completed
// by the simulator, whose order becomes the race's grid; the race is left after its start and run to its
// results by the simulator. Then, in the same run, a championship of the demo's two rounds from the menus: a
// new season, its first race weekend through its sessions to the race, the race left after its start and
// finished by the simulator, the standings with the race's points, and the second round's weekend on the
// season's next circuit run the same way, its points added to the first's, though the game is quit in its
// warm-up and started again: the race after the restart starts from the qualifying's places and times.
TEST_F(WeekendEndToEndTest, APracticeWeekendFromTheListsThenAChampionshipOfTwoRounds) {
    const tools::MenuEntry& weekend = tools::MenuMainEntries(nullptr)[2];
    ASSERT_STREQ(weekend.caption, "Practice Weekend");
    std::string script =
        "page MAIN MENU\n"
        "click " +
        std::to_string(weekend.x) + " " + std::to_string(weekend.y) + "\n" + "page SELECTCIRCUITPAGE\n" +
        // The track page first: its strip steps to the next circuit, whose information picture shows.
        Click(tools::MenuTrackPageEntry()) + "page TRACK INFO\nwait Info.jpg shows\n" +
        Click(tools::MenuTrackSpinForward()) + "wait The track spin box chooses\nwait Info.jpg shows\n" +
        Click(tools::MenuTrackPageBack()) + "page SELECTCIRCUITPAGE\n" +
        DrawnClick(tools::MenuListRow(0, 0)) + "wait The player chooses the track\n" +
        Click(tools::MenuListRow(1, 1)) + DrawnClick(tools::MenuListRow(2, 1)) +
        "wait The player chooses the car\n" + Click(tools::MenuSessionsEntry()) + "page WEEKEND SESSIONS\n" +
        Click(tools::MenuSessionRow(2)) + Click(tools::MenuSessionRow(3)) + Click(tools::MenuSessionRow(4)) +
        Click(tools::MenuSessionRow(6)) + Click(tools::MenuSessionsBackButton()) +
        "page SELECTCIRCUITPAGE\n" + Click(tools::MenuStartButton()) +
        "page MONITORPAGE\n"
        "wait Entered PlayerFile::Restart()\n" +
        Click(tools::MenuFinishSessionButton()) + "wait The rest of session 1 was simulated\n";
    // Practice 2 to 4 pass by after practice 1, the warm-up after the qualifying.
    for (int next : {5, 7}) {
        script += DrawnClick(tools::MenuNextSessionButton()) + "wait The weekend moves on to session " +
                  std::to_string(next) + "\n";
    }
    // The race: the player drives off the grid (Space cuts the grid walk short, as a player impatient to
    // race does) and, once it is under way, leaves it: the race is retired from, the simulator finishes it
    // behind its results page, and the results page's way on leads back to the main menu.
    const std::string raceToResults = "wait Entered PlayerFile::Restart()\n" +
                                      DrawnClick(tools::MenuDriveButton()) +
                                      "wait The player drives\npress-until 57 The race starts\n"
                                      "escape-until The in-race menu opens\npage POST RACE MONITOR\n"
                                      "wait The rest of session 7 was simulated\n" +
                                      DrawnClick(tools::MenuPostRaceNavigationButton());
    script += raceToResults + "page MAIN MENU\nwait Entered Options::Setup()\n";

    // The championship. Each wait follows the trace's order: a step's line comes before the page it opens.
    const tools::MenuEntry& championship = tools::MenuMainEntries(nullptr)[3];
    ASSERT_STREQ(championship.caption, "Championship");
    const std::string next = DrawnClick(tools::MenuSeasonContinueButton());
    script += DrawnClick({championship.x, championship.y}) + "page CHAMPIONSHIP MAIN\n" +
              DrawnClick(tools::MenuNewSeasonButton()) + "page CH NEW SEASON\n" +
              DrawnClick(tools::MenuStartSeasonButton()) + "wait A new season begins\npage CH_RESUME\n";
    // The season's race weekend: its intro, the standings before it, then its sessions.
    const std::string weekendStart = next + "wait The drivers' standings\npage CH_PRERACEDRIVERSTANDINGS\n" +
                                     next + "page CH_PRERACECONSTRUCTORSTANDINGS\n" + next;
    script += weekendStart + "wait The season's race 1 begins at session 1\npage MONITORPAGE\nwait Entered "
                             "PlayerFile::Restart()\n";
    for (int session = 2; session <= 7; ++session) {
        script += DrawnClick(tools::MenuNextSessionButton()) + "wait The weekend moves on to session " +
                  std::to_string(session) + "\n";
    }
    // The race is left after its start, as above; the simulator finishes it and the season scores it.
    script += raceToResults +
              "wait The season's race 1 is scored\npage CH_POSTRACEDRIVERSTANDINGS\n"
              "wait Entered Options::Setup()\n" +
              next + "page CH_POSTRACECONSTRUCTORSTANDINGS\n" + next + "page CH_RESUME\n";
    // The second round, on the season's next circuit, goes the same way, but the player quits the game in
    // its warm-up, after the qualifying the simulator finished, and the next start resumes the season there:
    // the race still starts from that qualifying. Its points are added to the first race's, and the season
    // is over.
    script += weekendStart + "wait The season's race 2 begins at session 1\npage MONITORPAGE\nwait Entered "
                             "PlayerFile::Restart()\n";
    for (int session = 2; session <= 6; ++session) {
        script += DrawnClick(tools::MenuNextSessionButton()) + "wait The weekend moves on to session " +
                  std::to_string(session) + "\n";
    }
    script += "wait Entered PlayerFile::Restart()\n" + DrawnClick(tools::MenuSessionQuitButton());
    ASSERT_EQ(Play(script), 0) << Output();
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    std::string trace = Trace();
    ASSERT_FALSE(trace.empty()) << Output();
    script = "page MAIN MENU\n" + DrawnClick({championship.x, championship.y}) + "page CHAMPIONSHIP MAIN\n" +
             DrawnClick(tools::MenuResumeSeasonButton()) + "page CH_RESUME\n" + weekendStart +
             "wait The season's race 2 begins at session 6\npage MONITORPAGE\nwait Entered "
             "PlayerFile::Restart()\n" +
             DrawnClick(tools::MenuNextSessionButton()) + "wait The weekend moves on to session 7\n" +
             raceToResults +
             "wait The season's race 2 is scored\npage CH_POSTRACEDRIVERSTANDINGS\n"
             "wait Entered Options::Setup()\n" +
             next + "page CH_POSTRACECONSTRUCTORSTANDINGS\n" + next + "wait The season is over\n" +
             "page CHAMPIONSHIP MAIN\n";
    // The player leaves for the main menu and quits.
    script +=
        DrawnClick(tools::MenuSeasonBackButton()) + "page MAIN MENU\n" + DrawnClick(tools::MenuQuitButton());
    ASSERT_EQ(Play(script), 0) << Output();
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    // The two starts' accounts, one after the other.
    const size_t secondStart = trace.size();
    trace += Trace();
    // Every failure below shows the weekend's own account: its grids, results and standings.
    std::string account;
    for (const char* mark : {"The race grid: ", "The race's results: ", "The season's race ",
                             "The drivers' standings: ", "The constructors' standings: "}) {
        for (const std::string& line : driven::LinesAfter(trace, mark)) {
            account += "\n" + std::string(mark) + line;
        }
    }
    SCOPED_TRACE(account);

    // The track page showed both circuits' information pictures, the second chosen by its strip; the track
    // list then chose the demo circuit again.
    const size_t stepped = trace.find("The track spin box chooses ");
    ASSERT_NE(stepped, std::string::npos) << Output();
    EXPECT_NE(trace.find("Info.jpg shows"), std::string::npos) << Output();
    EXPECT_LT(trace.find("Info.jpg shows"), stepped);
    const std::string firstInfo = LineAfter(trace, "The track picture ");
    const std::string secondInfo = LineAfter(trace, "The track picture ", stepped);
    EXPECT_NE(firstInfo, secondInfo);
    for (const char* info : {"DemoInfo.jpg", "KestInfo.jpg"}) {
        EXPECT_TRUE(firstInfo.find(info) != std::string::npos || secondInfo.find(info) != std::string::npos)
            << info << ": " << firstInfo << " / " << secondInfo;
    }

    // The choices went into the profile and the session: the second driver of the second team.
    const std::string car = LineAfter(trace, "The player chooses the car ");
    EXPECT_NE(car.find("CAR04.VEH"), std::string::npos) << car;
    EXPECT_NE(car.find("Rui Sandoval"), std::string::npos) << car;
    EXPECT_NE(trace.find("The player chooses the track \"Demo\""), std::string::npos);

    // Practice 1 was simulated, then each session followed; the qualifying by the simulator too. The
    // sessions switched off were passed by without being simulated.
    for (int session : {2, 3, 4, 6}) {
        EXPECT_NE(trace.find("The weekend moves on to session " + std::to_string(session)), std::string::npos)
            << session;
        EXPECT_EQ(trace.find("The rest of session " + std::to_string(session) + " was simulated"),
                  std::string::npos)
            << session;
    }
    const size_t practice = trace.find("The rest of session 1 was simulated");
    const size_t qualifying = trace.find("The rest of session 5 was simulated");
    const size_t race = trace.find("The weekend moves on to session 7");
    ASSERT_NE(practice, std::string::npos) << Output();
    ASSERT_NE(qualifying, std::string::npos) << Output();
    ASSERT_NE(race, std::string::npos) << Output();
    EXPECT_LT(practice, qualifying);
    EXPECT_LT(qualifying, race);
    // The race, left on its first lap before anyone set a time, was finished at the pace the circuit's race
    // node gives (about a minute a lap), not at the ten minutes a lap the simulator takes without it.
    const std::string simulatedRace = LineAfter(trace, "The rest of session 7 was simulated to ");
    EXPECT_GT(std::atof(simulatedRace.c_str()), 60.0) << simulatedRace;
    EXPECT_LT(std::atof(simulatedRace.c_str()), 900.0) << simulatedRace;

    // The race grid: every car of the field in grid order. The player races the chosen car under the
    // profile's name, so its catalogue driver is not on the grid, and the demo car is an opponent's.
    const std::string grid = LineAfter(trace, "The race grid: ");
    EXPECT_EQ(grid.rfind("1 ", 0), 0u) << grid;
    EXPECT_NE(grid.find(", 20 "), std::string::npos) << grid;
    EXPECT_NE(grid.find(" Tester"), std::string::npos) << grid;
    EXPECT_EQ(grid.find("Rui Sandoval"), std::string::npos) << grid;
    EXPECT_NE(grid.find("Demo Driver"), std::string::npos) << grid;

    // The season: the demo's field against the player, its first round on the demo circuit.
    const std::string begins = LineAfter(trace, "A new season begins with ");
    const int opponents = std::atoi(begins.c_str());
    EXPECT_GE(opponents, 19) << begins;
    EXPECT_NE(begins.find(" opponents at Demo"), std::string::npos) << begins;

    // After the first race the drivers' standings hold every driver once, the winner's ten points first; the
    // player, who retired, scored none. The constructors' standings list each team once.
    const size_t scored = trace.find("The season's race 1 is scored: ");
    ASSERT_NE(scored, std::string::npos) << Output();
    EXPECT_EQ(LineAfter(trace, "The season's race 1 is scored: "),
              "0 points for the player, race 2 of 2 next");
    const std::string drivers = LineAfter(trace, "The drivers' standings: ", scored);
    const std::string constructors = LineAfter(trace, "The constructors' standings: ", scored);
    std::vector<std::string> rows;
    for (size_t at = 0; at <= drivers.size();) {
        const size_t end = std::min(drivers.find("; ", at), drivers.size());
        rows.push_back(drivers.substr(at, end - at));
        at = end + 2;
    }
    // Each driver once; drivers sharing a name, a team and their points show as one row.
    ASSERT_GE(rows.size(), 19u) << drivers;
    ASSERT_LE(rows.size(), static_cast<size_t>(opponents + 1)) << drivers;
    EXPECT_EQ(rows.front().substr(rows.front().rfind('\t') + 1), "10") << drivers;
    EXPECT_EQ(
        PointsShared(drivers, LineAfter(trace, "The race's results: ", trace.find("A new season begins"))),
        10 + 6 + 4 + 3 + 2 + 1)
        << drivers;
    EXPECT_NE(drivers.find(" Tester\t"), std::string::npos) << drivers;
    EXPECT_EQ(std::count(constructors.begin(), constructors.end(), ';'), 9) << "ten teams: " << constructors;

    // The single race was run to its results: every car of the field placed, before the season began.
    const size_t seasonBegins = trace.find("A new season begins with ");
    const size_t singleResults = trace.find("The race's results: ");
    EXPECT_LT(singleResults, seasonBegins) << Output();
    const std::string single = LineAfter(trace, "The race's results: ");
    EXPECT_EQ(single.rfind("1 ", 0), 0u) << single;
    EXPECT_NE(single.find(", 20 "), std::string::npos) << single;
    EXPECT_NE(single.find(" Tester"), std::string::npos) << single;

    // Each round's points go by its race's results, and the second round's are added to the first's: every
    // driver's points after it are the first race's plus the second's.
    const size_t secondBegins = trace.find("The season's race 2 begins");
    const size_t secondScored = trace.find("The season's race 2 is scored: ");
    ASSERT_NE(secondScored, std::string::npos) << Output();
    const std::map<std::string, int> firstPlaces =
        PlacesByDriver(LineAfter(trace, "The race's results: ", seasonBegins));
    const std::map<std::string, int> secondPlaces =
        PlacesByDriver(LineAfter(trace, "The race's results: ", secondBegins));
    const std::map<std::string, int> afterFirst = PointsByDriver(drivers);
    const std::string secondStandings = LineAfter(trace, "The drivers' standings: ", secondScored);
    const std::map<std::string, int> afterSecond = PointsByDriver(secondStandings);
    for (const auto& [name, place] : secondPlaces) {
        const auto firstPlace = firstPlaces.find(name);
        const auto before = afterFirst.find(name);
        const auto after = afterSecond.find(name);
        // The same field raced both rounds: a driver with a name of his own is in both results and standings.
        ASSERT_TRUE(firstPlace != firstPlaces.end() && before != afterFirst.end() &&
                    after != afterSecond.end())
            << name;
        EXPECT_EQ(before->second, PointsFor(firstPlace->second)) << name;
        EXPECT_EQ(after->second, before->second + PointsFor(place)) << name;
    }
    // The season's field has names two drivers share (it has more opponents than the demo has drivers); every
    // other driver is checked above, and the points of all by their total.
    const std::string secondResults = LineAfter(trace, "The race's results: ", secondBegins);
    EXPECT_GE(secondPlaces.size(), 17u) << secondResults;
    // Two drivers of one name whose points came out equal show as one row that counts for both.
    EXPECT_EQ(PointsShared(secondStandings, secondResults), 2 * (10 + 6 + 4 + 3 + 2 + 1)) << secondStandings;
    // The second round is the season's next circuit.
    EXPECT_EQ(LineAfter(trace, "The season's next race is ", scored), "race 2 at Kestrel") << Output();
    // The next race's page shows its circuit's picture: the demo circuit's first, then Kestrel Ridge's.
    const size_t demoPicture = trace.find("Demothmb.bmp shows");
    EXPECT_LT(demoPicture, scored) << Output();
    EXPECT_NE(trace.find("Kestthmb.bmp shows", scored), std::string::npos) << Output();

    // The second round's race, run after the restart, started from its qualifying's places and times: its
    // results give every car the place of the race's grid and, but for the player's car, which the
    // simulator did not drive, the time it qualified with, the quicker the higher its place.
    ASSERT_NE(trace.find("The season's race 2 begins at session 6", secondStart), std::string::npos)
        << Output();
    const std::map<std::string, int> gridPlaces =
        PlacesByDriver(LineAfter(trace, "The race grid: ", secondStart));
    const std::string results = ReadAll(driven::FindBelow(home_, "raceresults.txt").string());
    std::map<int, std::string> timesByPlace;
    std::string differences;
    for (size_t at = results.find("[Slot"); at != std::string::npos; at = results.find("[Slot", at + 1)) {
        const std::string block = results.substr(at, results.find("[Slot", at + 1) - at);
        const std::string driver = LineAfter(block, "\nDriver=");
        const int place = std::atoi(LineAfter(block, "\nQualPlace=").c_str());
        const std::string time = LineAfter(block, "\nQualTime=");
        const auto onGrid = gridPlaces.find(driver);
        if (onGrid != gridPlaces.end() && onGrid->second != place) {
            differences += driver + " qualified " + std::to_string(place) + ", on the grid " +
                           std::to_string(onGrid->second) + "\n";
        }
        if (driver != "Tester") {
            timesByPlace[place] = time;
        }
    }
    EXPECT_EQ(differences, "") << results;
    ASSERT_GE(timesByPlace.size(), 17u) << results;
    for (auto entry = timesByPlace.begin(); entry != timesByPlace.end(); ++entry) {
        EXPECT_NE(entry->second, "-:--.---") << "place " << entry->first << "\n" << results;
        if (const auto behind = std::next(entry); behind != timesByPlace.end()) {
            EXPECT_LE(entry->second, behind->second) << "places " << entry->first << " and " << behind->first;
        }
    }
}

} // namespace

} // namespace weekend_e2e_test
