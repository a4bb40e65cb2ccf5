/*
 * Turns the standings of a championship season, or the order of a race, into numbered commentary
 * phrases and queues them on gCommentary. The Say methods first check that commentary is on, and
 * those about the championship also need a current season. They then take facts from SeasonFacts
 * and the season, choose a phrase by a chain of tests, and pass it to SeasonSay, with name indices
 * or numbers as its operands. GetCurrentRace() is used as the count of races run: 0 leads to the
 * opening phrases, and r - 1 is the zero-based index of the latest race. Nothing is stored here
 * between calls.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/commentary.h"
#include "audio/name_samples.h"
#include "audio/season_facts.h"
#include "game/career.h"
#include "game/commentary_stats.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"
#include "vehicle/vehicle_slot.h"

namespace {

// Either setting at zero silences the season phrases. SeasonSay does not ask this itself, so a new
// Say method must check it before queueing.
bool SeasonCommentaryOn() {
    return gPlayerFile.commentaryDetail.value != 0 && gPlayerFile.announcerVolume.value != 0.0f;
}

// An operand left at -1 is unused by the caller. What a and b hold depends on the phrase: a name
// index, a driver phrase, a place or a count, so 397 with b = 2 speaks of second place.
bool SeasonSay(int32_t phrase, int32_t a = -1, int32_t b = -1, int32_t value = -1) {
    CommentaryEvent event;
    event.Set(phrase, a, b, value);
    return gCommentary.Queue(event);
}

// The championship's season, or null outside a championship.
CareerSeason* Championship() {
    return gPlayerFile.settingsType.Get() == GameMode::Championship ? gPlayerFile.career.CurrentSeason()
                                                                    : nullptr;
}

// The year that picks the season's own phrases, taken from the text of the gdb setting. Years 1999
// to 2002 have phrases. The two win methods treat 0 as no such season and otherwise subtract 1999
// to index a table of four, so a further year would need an entry in both tables.
int Database() {
    return Commentary::SeasonDatabaseYear(gPlayerFile.gdb.value.Text());
}

// The lookup takes the vehicle file as well as the name. A null driver gives -1, the same value as
// an unused operand.
int32_t DriverIndex(const SeasonDriver* driver) {
    return driver != nullptr ? gNameSamples.IndexOf(driver->name.Text(), driver->vehicleFile.Text()) : -1;
}

int32_t TeamIndex(int constructor) {
    return gNameSamples.FindByName(SeasonFacts::ConstructorName(constructor));
}

// The current scene's index among the names, and whether there is a current scene at all.
int32_t CurrentScene(bool& known) {
    // The flag says whether a scene is loaded, not whether its name was found, so callers test it
    // rather than the index before choosing a phrase that names the scene.
    const SceneEntry* scene = gSceneList.GetCurrent();
    known = scene != nullptr;
    return known ? gNameSamples.FindScene(scene->name) : -1;
}

// The drivers best first (by points, the season's order kept on equal points).
std::vector<SeasonDriver*> Standings(CareerSeason* season) {
    std::vector<SeasonDriver*> drivers = SeasonFacts::Drivers(season);
    // Drivers on equal points still get different positions in this list, so a caller has to ask
    // PointsShared before naming a place. With 30, 20 and 20 points the last two sit at indices 1
    // and 2, though neither is alone in second.
    std::stable_sort(drivers.begin(), drivers.end(), [](const SeasonDriver* a, const SeasonDriver* b) {
        return a->seasonPoints > b->seasonPoints;
    });
    return drivers;
}

// The constructors taking part, best first, at the points after the first races (-1 the season).
std::vector<int> ConstructorStandings(CareerSeason* season, int races) {
    std::vector<int> teams = SeasonFacts::Constructors(season);
    // The comparison is strict, so constructors level on points keep the order
    // SeasonFacts::Constructors gave them. The tie-break in SayConstructorsWin relies on tied ones
    // standing next to each other.
    std::stable_sort(teams.begin(), teams.end(), [season, races](int a, int b) {
        return SeasonFacts::TeamPoints(season, a, races) > SeasonFacts::TeamPoints(season, b, races);
    });
    return teams;
}

// Whether any driver whose name holds the fragment takes part.
bool DriverTakesPart(CareerSeason* season, const char* fragment) {
    for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
        if (FindNoCase(driver->name.Text(), fragment) != nullptr) {
            return true;
        }
    }
    return false;
}

bool ConstructorTakesPart(CareerSeason* season, const char* name) {
    // Constructors are found through their drivers: one driver whose team name contains the given
    // name is enough. Drivers without a team name are passed over.
    for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
        const char* team = driver->GetTeamNamePtr();
        if (team != nullptr && FindNoCase(team, name) != nullptr) {
            return true;
        }
    }
    return false;
}

// The season teams: a season year, a blank and a team name, matched in a vehicle entry's description.
constexpr const char* kSeasonTeamNames[11] = {"Demo Team", "Aldera Racing", "Vessen",       "Moravia GP",
                                              "Tressa",    "Kestrel",       "Halvorsen",    "Pellin",
                                              "Ostra",     "Varek",         "Corvane Works"};
// Four seasons, 1999 to 2002, of eleven teams each. SeasonTeamPhrase splits a row into year and
// team by dividing by 11, so this count and the name table must change together.
constexpr int kSeasonTeamRows = 44;

// Of the drivers' standings: the better of two on equal points positions has more first places, then more
// second places, and so on down the places.
bool RanksAbove(const SeasonDriver& a, const SeasonDriver& b) {
    if (a.pointsPosition != b.pointsPosition) {
        return a.pointsPosition < b.pointsPosition;
    }
    // Goes down the places until the counts differ. Two wins and one second against two wins and
    // three seconds are level at place 1, and the second driver is put ahead at place 2.
    for (int place = 1; place <= VehicleSlot::kSlotCount; ++place) {
        const auto count = [place](const SeasonDriver& d) {
            return std::count(std::begin(d.finishPosition), std::end(d.finishPosition), place);
        };
        if (count(a) != count(b)) {
            return count(a) > count(b);
        }
    }
    // Level on every place, so neither ranks above the other. The sort needs false here for both
    // orders of the pair, and being stable it then keeps their original order.
    return false;
}

// The lead of a driver over the best other driver after the first races (-1 the season).
int32_t LeadOf(CareerSeason* season, const SeasonDriver& leader, int races) {
    // The true accepts a driver who shares the best remaining points, so the lead can be measured
    // even when second place is tied. A driver with no rival gets a lead of 0.
    const SeasonDriver* other = SeasonFacts::Leader(season, &leader, true, races);
    return other != nullptr ? SeasonFacts::Points(leader, races) - SeasonFacts::Points(*other, races) : 0;
}

// Wins and poles of a constructor's opponent drivers (the player not counted).
int32_t OpponentWins(CareerSeason* season, int constructor) {
    int32_t wins = 0;
    for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
        if (driver != season->GetPlayer() && SeasonFacts::IsOfConstructor(*driver, constructor)) {
            wins += static_cast<int32_t>(
                std::count(std::begin(driver->finishPosition), std::end(driver->finishPosition), 1));
        }
    }
    return wins;
}

int32_t OpponentPoles(CareerSeason* season, int constructor) {
    int32_t poles = 0;
    for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
        if (driver != season->GetPlayer() && SeasonFacts::IsOfConstructor(*driver, constructor)) {
            poles += driver->polesTaken;
        }
    }
    return poles;
}

// The latest races won in a row by the constructor's drivers, counted back from race r - 1.
int WinsInARow(CareerSeason* season, int constructor, int r) {
    int row = 0;
    // Starts at the latest race and stops at the first one not won. With r = 4 and wins in races 3
    // and 2 but not in 1, the result is 2; an older win in race 0 no longer counts.
    for (int race = r - 1; race >= 0; --race) {
        bool won = false;
        for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
            // The bound is tested before finishPosition is read, so a race index past the array
            // counts as not won and ends the run.
            won = won || (SeasonFacts::IsOfConstructor(*driver, constructor) &&
                          race < SeasonDriver::kMaxRaces && driver->finishPosition[race] == 1);
        }
        if (!won) {
            break;
        }
        ++row;
    }
    return row;
}

// Whether one of the constructor's drivers finished race `race` in that place.
bool ConstructorPlaced(CareerSeason* season, int constructor, int race, int place) {
    // Race indices start at 0. One outside the results array simply gives false, so callers can
    // pass r - 1 without checking it.
    if (race < 0 || race >= SeasonDriver::kMaxRaces) {
        return false;
    }
    for (const SeasonDriver* driver : SeasonFacts::Drivers(season)) {
        if (SeasonFacts::IsOfConstructor(*driver, constructor) && driver->finishPosition[race] == place) {
            return true;
        }
    }
    return false;
}

// Whether one of the constructor's drivers won one of the races 0..r-1.
bool ConstructorWon(CareerSeason* season, int constructor, int r) {
    for (int race = 0; race < r; ++race) {
        if (ConstructorPlaced(season, constructor, race, 1)) {
            return true;
        }
    }
    return false;
}

// The occupied car running in the place, null when none does.
VehicleSlot* SeasonCarInPlace(int place) {
    for (VehicleSlot& car : gDynMan.slots) {
        if (car.IsOccupied() && car.scoring.place == place) {
            return &car;
        }
    }
    return nullptr;
}

} // namespace

// Tries each year and team pair in turn, and the first one contained in the description decides.
// Row 25 is year 1999 + 2 = 2001 and name 3, so "2001 Moravia GP" gives 293 + 25 = 318. The order
// of the names is therefore tied to the phrase numbers. A null description or no match gives -1.
int32_t Commentary::SeasonTeamPhrase(const char* description) {
    if (description == nullptr) {
        return -1;
    }
    for (int row = 0; row < kSeasonTeamRows; ++row) {
        char text[64];
        std::snprintf(text, sizeof text, "%d %s", 1999 + row / 11, kSeasonTeamNames[row % 11]);
        if (FindNoCase(description, text) != nullptr) {
            return 293 + row;
        }
    }
    return -1;
}

// Needs no championship, unlike the facts methods below: the team comes from the vehicle entry's
// description alone.
void Commentary::SaySeasonTeam(const VehicleEntry* entry) {
    if (SeasonCommentaryOn() && entry != nullptr) {
        SeasonSay(SeasonTeamPhrase(entry->description));
    }
}

// Once a race has been run, says one phrase about a sole leader and then names second and third;
// before that, uses the opening phrases of the database's year.
void Commentary::SayDriverFacts() {
    CareerSeason* season = Championship();
    if (!SeasonCommentaryOn() || season == nullptr) {
        return;
    }
    if (season->GetRaceSession() < 5) {
        SeasonSay(373);
    }
    const int r = season->GetCurrentRace();
    if (r >= 1) {
        // With a tie for the lead nothing is said of the leader; a unique second or third still is.
        SeasonDriver* leader = SeasonFacts::Leader(season, nullptr, false);
        if (leader != nullptr) {
            const int32_t a = DriverIndex(leader);
            bool known = false;
            const int32_t scene = CurrentScene(known);
            const int32_t last = SeasonFacts::LastResult(*leader, r);
            // The first test that holds decides, so the order is part of the meaning. A runaway
            // lead outranks the leader's results, and the run of three wins is asked before the
            // run of two.
            if (SeasonFacts::RunawayLeader(season, *leader)) {
                SeasonSay(386, a);
            } else if (!SeasonFacts::HasWin(*leader, r)) {
                SeasonSay(387, a, -1);
            } else if (SeasonFacts::WonLastThree(*leader, r)) {
                SeasonSay(391, a);
            } else if (SeasonFacts::WonLastTwo(*leader, r) &&
                       (r <= 2 || !SeasonFacts::WonRace(*leader, r - 3)) && known) {
                SeasonSay(392, a, scene);
            } else if (last == 1 && known) {
                SeasonSay(393, a, scene);
            } else if (last >= 2 && last <= 4) {
                // Last results of 2, 3 and 4 give phrases 394, 395 and 396.
                SeasonSay(394 + last - 2, a, scene);
            } else {
                // Takes what is left, such as a last result of fifth or worse, or a last win with
                // no current scene to name. It just states first place.
                SeasonSay(397, a, 1);
            }
        }
        const std::vector<SeasonDriver*> standings = Standings(season);
        // The index is one less than the place spoken, so indices 1 and 2 are second and third.
        // With 40, 40 and 25 points, index 1 is shared and skipped, and the third driver is still
        // named.
        for (size_t place = 1; place < 3 && place < standings.size(); ++place) {
            if (!SeasonFacts::PointsShared(season, *standings[place])) {
                SeasonSay(397, DriverIndex(standings[place]), static_cast<int32_t>(place) + 1);
            }
        }
        return;
    }
    // No race has been run, so there are no standings to speak of. Other years add nothing.
    switch (Database()) {
    case 1999:
        SeasonSay(374), SeasonSay(376), SeasonSay(375);
        break;
    case 2000:
        SeasonSay(377), SeasonSay(379), SeasonSay(378);
        break;
    case 2001:
        SeasonSay(380), SeasonSay(382), SeasonSay(381);
        break;
    case 2002:
        // For 2002 the phrases depend on who takes part. Phrase 385 needs fragments 0 to 3
        // together, as it is nested under 383, while 384 depends on fragments 4 to 6 alone.
        if (DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(0))) {
            SeasonSay(383);
            if (DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(1)) &&
                DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(2)) &&
                DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(3))) {
                SeasonSay(385);
            }
        }
        if (DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(4)) &&
            DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(5)) &&
            DriverTakesPart(season, SeasonFacts::OpeningDriverFragment(6))) {
            SeasonSay(384);
        }
        break;
    default:
        break;
    }
}

// Follows the same plan as SayDriverFacts, with constructors in place of drivers: standings once a
// race has been run, opening phrases by year before that.
void Commentary::SayTeamFacts() {
    CareerSeason* season = Championship();
    if (!SeasonCommentaryOn() || season == nullptr) {
        return;
    }
    SeasonSay(401);
    const int r = season->GetCurrentRace();
    if (r >= 1) {
        // The last argument says whether a tie is accepted. With false a shared lead gives a
        // negative result, which sends control to the tie phrase further down.
        const int leader = SeasonFacts::LeadingConstructor(season, -1, false);
        if (leader >= 0) {
            const int32_t a = TeamIndex(leader);
            bool known = false;
            const int32_t scene = CurrentScene(known);
            const int second = SeasonFacts::LeadingConstructor(season, leader, true);
            const bool wonLast = ConstructorPlaced(season, leader, r - 1, 1);
            // First and second in the latest race both went to the leading constructor. This is
            // asked first, so it outranks even a large points lead.
            if (wonLast && ConstructorPlaced(season, leader, r - 1, 2)) {
                // With no second constructor, or a lead of more than 15 points, 415 is said. A
                // score of 48 to 32 is 16 and qualifies; 47 to 32 is exactly 15 and goes on to the
                // next test.
                SeasonSay(414, a);
            } else if (second < 0 || SeasonFacts::TeamPoints(season, leader, -1) -
                                             SeasonFacts::TeamPoints(season, second, -1) >
                                         15) {
                SeasonSay(415, a);
            } else if (!ConstructorWon(season, leader, r)) {
                // Leads without having won a race so far, going by its drivers' results in races 0
                // to r - 1.
                SeasonSay(416, a);
            } else if (WinsInARow(season, leader, r) == 2) {
                SeasonSay(420, a, scene);
            } else if (wonLast && known) {
                SeasonSay(421, a, scene);
            } else {
                SeasonSay(422, a);
            }
        } else {
            // The lead is shared. Accepting ties now yields one of the tied constructors, and
            // leaving that one out yields the next. Just two are named, even when more are level.
            const int first = SeasonFacts::LeadingConstructor(season, -1, true);
            const int tied = SeasonFacts::LeadingConstructor(season, first, true);
            SeasonSay(427, TeamIndex(first), TeamIndex(tied));
        }
        const std::vector<int> standings = ConstructorStandings(season, -1);
        // A shared place is skipped, but a later one may still be named: with 40, 40 and 25
        // points, index 1 says nothing and index 2 gives 424.
        for (size_t place = 1; place < 3 && place < standings.size(); ++place) {
            if (!SeasonFacts::TeamPointsShared(season, standings[place])) {
                SeasonSay(place == 1 ? 423 : 424, TeamIndex(standings[place]));
            }
        }
        return;
    }
    switch (Database()) {
    case 1999:
        SeasonSay(402), SeasonSay(404), SeasonSay(403);
        break;
    case 2000:
        SeasonSay(405), SeasonSay(407), SeasonSay(406);
        break;
    case 2001:
        SeasonSay(408), SeasonSay(410), SeasonSay(409);
        break;
    case 2002:
        // The first constructor is the gate for the other two: if it does not take part, neither
        // 413 nor 412 is considered.
        if (ConstructorTakesPart(season, SeasonFacts::OpeningConstructor(0))) {
            SeasonSay(411, gNameSamples.FindByName(SeasonFacts::OpeningConstructor(0)));
            if (ConstructorTakesPart(season, SeasonFacts::OpeningConstructor(1))) {
                SeasonSay(413, gNameSamples.FindByName(SeasonFacts::OpeningConstructor(1)));
            }
            if (ConstructorTakesPart(season, SeasonFacts::OpeningConstructor(2))) {
                SeasonSay(412, gNameSamples.FindByName(SeasonFacts::OpeningConstructor(2)));
            }
        }
        break;
    default:
        break;
    }
}

// Walks the finishing order once, queueing results while counting retirements and finding the best
// lap, then closes with a phrase on those two. It reads the cars themselves, so it works outside a
// championship too.
void Commentary::SayRaceSummary() {
    if (!SeasonCommentaryOn()) {
        return;
    }
    SeasonSay(SummaryOpening());
    int cars = 0;
    for (const VehicleSlot& car : gDynMan.slots) {
        cars += car.IsOccupied() ? 1 : 0;
    }
    int retirements = 0;
    const VehicleSlot* retired = nullptr;
    const VehicleSlot* fastest = nullptr;
    // Going by place rather than by slot queues the results from the winner down. The number of
    // occupied cars is the last place looked for, and a place nobody holds is skipped.
    for (int place = 1; place <= cars; ++place) {
        const VehicleSlot* car = SeasonCarInPlace(place);
        if (car == nullptr) {
            continue;
        }
        const bool player = car->index == gCommentaryStats.playerSlot;
        // Tested before the place, so a retired car is counted but never announced with a
        // position, even when it is the player's.
        if (car->scoring.status == VehicleScoring::kStatusRetired) {
            ++retirements;
            retired = car;
            continue;
        }
        // Beyond sixth place only the player's car is announced.
        if (place >= 7 && !player) {
            continue;
        }
        // Place 22 is past the first six, so 465 can only be said of the player finishing last in
        // a full field of 22.
        SeasonSay(cars == 22 && place == cars ? 465 : 397, car->commentaryDriverPhrase, place);
        const float best = car->scoring.best[0];
        // A best of -1 means no lap time. Only cars that got this far are compared: not retired,
        // and either in the first six or the player's. On equal times the better placed car is
        // kept.
        if (best != -1.0f && (fastest == nullptr || best < fastest->scoring.best[0])) {
            fastest = car;
        }
        if (!player) {
            continue;
        }
        // The win total must not yet include this race when the summary is made, or it could not
        // be 0 for a winner.
        if (place == 1 && gPlayerFile.career.totalWins == 0) {
            SeasonSay(474);
        }
        // The grid place the player started from against the finish (nothing without one); the number is
        // the said word.
        const int32_t q = car->scoring.gridPosition;
        if (q < 1) {
            continue;
        }
        // Grid 3 to finish 5 lost places and gives 459. Grid 12 to finish 9 gained, but ended
        // outside the first six, and gives 460, as does an unchanged place there. Grid 6 to finish
        // 2 gives 461, and grid 2 to finish 2 gives 397.
        if (q < place) {
            SeasonSay(459, -1, q);
        } else if (place >= 7) {
            SeasonSay(460, -1, q);
        } else if (place < q) {
            SeasonSay(461, -1, q);
        } else {
            SeasonSay(397, -1, q);
        }
    }
    // With no lap time to report, the closing phrase is dropped altogether, retirements included,
    // because each of its forms names the fastest driver.
    if (fastest == nullptr) {
        return;
    }
    if (retirements >= 2) {
        SeasonSay(454, retirements, fastest->commentaryDriverPhrase);
    } else if (retirements == 1) {
        // The count is one, so the pointer holds that single car. With two or more it would hold
        // just the last one found, which is why 454 takes the number instead.
        SeasonSay(456, retired->commentaryDriverPhrase, fastest->commentaryDriverPhrase);
    } else {
        SeasonSay(476, fastest->commentaryDriverPhrase);
    }
}

// Says who leads after a race. The first race and a finished season have their own phrases; in
// between, the leader now is compared with the leader one race ago.
void Commentary::SayChampionshipWin() {
    CareerSeason* season = Championship();
    if (!SeasonCommentaryOn() || season == nullptr) {
        return;
    }
    SeasonSay(478);
    const int r = season->GetCurrentRace();
    SeasonDriver* leader = SeasonFacts::Leader(season, nullptr, false);
    if (r == 1) {
        if (leader != nullptr) {
            SeasonSay(479, DriverIndex(leader));
        }
        return;
    }
    if (season->seasonStatus == CareerSeason::kStatusFinished) {
        static constexpr int32_t kBase[] = {490, 494, 498, 502};
        const int database = Database();
        if (database == 0) {
            return;
        }
        // Years 1999 to 2002 give 490, 494, 498 and 502. The base itself names a sole champion and
        // base + 1 a title decided between two drivers level on points.
        const int32_t base = kBase[database - 1999];
        if (leader != nullptr) {
            SeasonSay(base, DriverIndex(leader));
            return;
        }
        std::vector<SeasonDriver*> drivers = SeasonFacts::Drivers(season);
        // No sole leader at the end of the season, so the tie is settled by finishing places. The
        // first name is the one ranked above, the second the driver just beaten.
        std::stable_sort(drivers.begin(), drivers.end(),
                         [](const SeasonDriver* a, const SeasonDriver* b) { return RanksAbove(*a, *b); });
        if (drivers.size() >= 2) {
            SeasonSay(base + 1, DriverIndex(drivers[0]), DriverIndex(drivers[1]));
        }
        return;
    }
    if (leader == nullptr) {
        return;
    }
    const int before = r - 1;
    // The standings as they were after all races but the latest. If the lead was shared then, one
    // of the tied drivers stands in as the previous leader.
    const SeasonDriver* previous = SeasonFacts::Leader(season, nullptr, false, before);
    if (previous == nullptr) {
        previous = SeasonFacts::Leader(season, nullptr, true, before);
    }
    const int32_t a = DriverIndex(leader);
    if (previous == nullptr) {
        SeasonSay(479, a);
    } else if (previous == leader) {
        // Same leader as before: the lead itself is compared. From 26 against 20 to 36 against 26
        // it grows from 6 to 10 and gives 481. A lead that stayed equal or shrank just gets first
        // place stated.
        if (LeadOf(season, *leader, -1) > LeadOf(season, *leader, before)) {
            SeasonSay(481, a);
        } else {
            SeasonSay(397, a, 1);
        }
    } else {
        SeasonSay(SeasonFacts::LedBeforeLastRace(season, *leader, r) ? 480 : 479, a);
    }
}

// The constructors' counterpart of SayChampionshipWin, split the same way by first race, finished
// season and the races between. It queues no opening phrase of its own.
void Commentary::SayConstructorsWin() {
    CareerSeason* season = Championship();
    if (!SeasonCommentaryOn() || season == nullptr) {
        return;
    }
    const int r = season->GetCurrentRace();
    const int leader = SeasonFacts::LeadingConstructor(season, -1, false);
    if (r == 1) {
        if (leader >= 0) {
            SeasonSay(483, TeamIndex(leader));
        }
        return;
    }
    if (season->seasonStatus == CareerSeason::kStatusFinished) {
        static constexpr int32_t kPhrase[] = {492, 496, 500, 504};
        const int database = Database();
        if (database == 0) {
            return;
        }
        int champion = leader;
        if (champion < 0) {
            // Among those tied on the most points: more wins of the opponent drivers, then more poles.
            const std::vector<int> standings = ConstructorStandings(season, -1);
            // The list is sorted by points, so those tied for the title stand at the front and the
            // first with fewer points ends the search. At 4 wins each, 5 poles beat 2. When wins
            // and poles are both equal, the earlier one in the list stays champion.
            for (int c : standings) {
                if (SeasonFacts::TeamPoints(season, c, -1) !=
                    SeasonFacts::TeamPoints(season, standings[0], -1)) {
                    break;
                }
                if (champion < 0 || OpponentWins(season, c) > OpponentWins(season, champion) ||
                    (OpponentWins(season, c) == OpponentWins(season, champion) &&
                     OpponentPoles(season, c) > OpponentPoles(season, champion))) {
                    champion = c;
                }
            }
        }
        if (champion >= 0) {
            SeasonSay(kPhrase[database - 1999], TeamIndex(champion));
        }
        return;
    }
    const int before = r - 1;
    if (leader < 0) {
        const int first = SeasonFacts::LeadingConstructor(season, -1, true);
        if (first < 0) {
            return;
        }
        SeasonSay(427, TeamIndex(first), TeamIndex(SeasonFacts::LeadingConstructor(season, first, true)));
        const std::vector<int> standings = ConstructorStandings(season, -1);
        if (standings.size() >= 3 && !SeasonFacts::TeamPointsShared(season, standings[1]) &&
            !SeasonFacts::TeamPointsShared(season, standings[2])) {
            SeasonSay(488, TeamIndex(standings[1]), TeamIndex(standings[2]));
        }
        return;
    }
    int previous = SeasonFacts::LeadingConstructor(season, -1, false, before);
    // A lead shared one race ago is represented by one of the tied constructors. If that is not
    // the present leader, the lead counts as having changed hands.
    if (previous < 0) {
        previous = SeasonFacts::LeadingConstructor(season, -1, true, before);
    }
    const int32_t a = TeamIndex(leader);
    if (previous != leader) {
        SeasonSay(SeasonFacts::ConstructorLedBeforeLastRace(season, leader, r) ? 484 : 483, a);
        return;
    }
    // The rival is looked up separately for each moment, so the two leads may be measured against
    // different constructors. Without a rival in either, there is nothing to compare and the
    // neutral 486 is said.
    const int secondNow = SeasonFacts::LeadingConstructor(season, leader, true);
    const int secondBefore = SeasonFacts::LeadingConstructor(season, leader, true, before);
    if (secondNow < 0 || secondBefore < 0) {
        SeasonSay(486, a);
        return;
    }
    const int32_t leadNow =
        SeasonFacts::TeamPoints(season, leader, -1) - SeasonFacts::TeamPoints(season, secondNow, -1);
    const int32_t leadBefore = SeasonFacts::TeamPoints(season, leader, before) -
                               SeasonFacts::TeamPoints(season, secondBefore, before);
    // A lead going from 12 to 18 gives 485, one staying at 12 gives 486, and one falling from 12
    // to 7 gives 487.
    SeasonSay(leadNow > leadBefore ? 485 : leadNow == leadBefore ? 486 : 487, a);
}
