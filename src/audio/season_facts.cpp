/*
 * Works out standings and winning runs of a career season for drivers and constructors. Nothing is
 * stored: each question is answered afresh from the season's drivers, most often through the list
 * that Drivers builds. Constructors exist only as names looked for inside a driver's team name,
 * and their points are the sums of their drivers' points. Where a function adds up points, a
 * negative race count means the running season total, and any other count means the first that
 * many races.
 */
#include "audio/season_facts.h"

#include <strings.h>

#include <algorithm>

#include "core/text_buffer.h"
#include "game/career.h"

namespace {

// The demo field's teams first, then four constructors of no demo car.
constexpr const char* kConstructorNames[SeasonFacts::kConstructors] = {
    "Demo Team", "Aldera", "Vessen", "Moravia", "Tressa",      "Kestrel",   "Halvorsen",
    "Pellin",    "Ostra",  "Varek",  "Corvane", "Brightwater", "Sundquist", "Maravel",
};
// The lengths 3 and 7 are repeated as bounds in the two getters below and must change with them.
constexpr const char* kOpeningConstructors[3] = {"Aldera", "Vessen", "Kestrel"};
constexpr const char* kOpeningDrivers[7] = {"Ilsa M", "Tomas O",  "Rui S",  "Kaito B",
                                            "Lena Q", "Matteo A", "Yusuf T"};

// Finishing points of one race; a race not run (-1) gives none.
int32_t RacePoints(const SeasonDriver& driver, int race) {
    if (race < 0 || race >= SeasonDriver::kMaxRaces) {
        return 0;
    }
    // Without the floor at 0, each race not run would take a point off the sum.
    return std::max(driver.finishPoints[race], 0);
}

int32_t RacePlace(const SeasonDriver& driver, int race) {
    return race >= 0 && race < SeasonDriver::kMaxRaces ? driver.finishPosition[race] : -1;
}

} // namespace

const char* SeasonFacts::ConstructorName(int i) {
    return i >= 0 && i < kConstructors ? kConstructorNames[i] : nullptr;
}

const char* SeasonFacts::OpeningConstructor(int i) {
    return i >= 0 && i < 3 ? kOpeningConstructors[i] : nullptr;
}

const char* SeasonFacts::OpeningDriverFragment(int i) {
    return i >= 0 && i < 7 ? kOpeningDrivers[i] : nullptr;
}

// The player always comes first and needs no active flag, while opponents do. This order decides
// who is returned when leaders are tied. A null season gives an empty list.
std::vector<SeasonDriver*> SeasonFacts::Drivers(CareerSeason* season) {
    std::vector<SeasonDriver*> out;
    if (season == nullptr) {
        return out;
    }
    out.push_back(season->GetPlayer());
    for (int i = 0; i < CareerSeason::kOpponents; ++i) {
        SeasonDriver* opponent = season->GetOpponent(i);
        if (opponent->active != 0) {
            out.push_back(opponent);
        }
    }
    return out;
}

// A count of 3 adds races 0, 1 and 2; a count beyond the season's length is cut to it, and 0 gives
// 0 points.
int32_t SeasonFacts::Points(const SeasonDriver& driver, int races) {
    if (races < 0) {
        return driver.seasonPoints;
    }
    int32_t sum = 0;
    for (int race = 0; race < std::min(races, SeasonDriver::kMaxRaces); ++race) {
        sum += RacePoints(driver, race);
    }
    return sum;
}

int32_t SeasonFacts::PlayerPoints(CareerSeason* season) {
    return season != nullptr ? season->GetPlayer()->seasonPoints : 0;
}

// Searches active opponents only, not the player. A result of 0 can mean no points as well as no
// such driver.
int32_t SeasonFacts::PointsOf(CareerSeason* season, const char* name) {
    if (season == nullptr || name == nullptr) {
        return 0;
    }
    for (int i = 0; i < CareerSeason::kOpponents; ++i) {
        const SeasonDriver* opponent = season->GetOpponent(i);
        if (opponent->active != 0 && strcasecmp(opponent->name.Text(), name) == 0) {
            return opponent->seasonPoints;
        }
    }
    return 0;
}

// Only a strictly higher score replaces the best, so the first in the list stays among equals.
// With 20, 26 and 26 points the second driver is best but tied, and null comes back unless ties
// are allowed.
SeasonDriver* SeasonFacts::Leader(CareerSeason* season, const SeasonDriver* exclude, bool allowTies,
                                  int races) {
    SeasonDriver* best = nullptr;
    bool tied = false;
    for (SeasonDriver* driver : Drivers(season)) {
        if (driver == exclude) {
            continue;
        }
        if (best == nullptr || Points(*driver, races) > Points(*best, races)) {
            best = driver;
            // An earlier tie was for a lower score and no longer matters: 20, 20, 26 has a clear
            // leader.
            tied = false;
        } else if (Points(*driver, races) == Points(*best, races)) {
            tied = true;
        }
    }
    return tied && !allowTies ? nullptr : best;
}

// The driver is left out by address, so pass the season's own object; a copy would be found level
// with itself.
bool SeasonFacts::PointsShared(CareerSeason* season, const SeasonDriver& driver, int races) {
    for (const SeasonDriver* other : Drivers(season)) {
        if (other != &driver && Points(*other, races) == Points(driver, races)) {
            return true;
        }
    }
    return false;
}

// The lead over each active opponent must be at least 10: 20 against 10 passes, 19 against 10 does
// not. With no active opponent it is true.
bool SeasonFacts::RunawayLeader(CareerSeason* season, const SeasonDriver& leader) {
    if (season == nullptr) {
        return false;
    }
    for (int i = 0; i < CareerSeason::kOpponents; ++i) {
        const SeasonDriver* opponent = season->GetOpponent(i);
        if (opponent->active != 0 && opponent != &leader &&
            leader.seasonPoints - opponent->seasonPoints <= 9) {
            return false;
        }
    }
    return true;
}

// Ten points mark a win. Unlike Points, a negative count looks at no race and gives false.
bool SeasonFacts::HasWin(const SeasonDriver& driver, int races) {
    for (int race = 0; race < std::min(races, SeasonDriver::kMaxRaces); ++race) {
        if (driver.finishPoints[race] == 10) {
            return true;
        }
    }
    return false;
}

bool SeasonFacts::WonRace(const SeasonDriver& driver, int race) {
    return RacePoints(driver, race) == 10;
}

bool SeasonFacts::WonLastThree(const SeasonDriver& driver, int r) {
    // The three races run last: r - 1, r - 2 and r - 3 (race r is not run yet).
    return r > 2 && RacePoints(driver, r - 1) == 10 && RacePoints(driver, r - 2) == 10 &&
           RacePoints(driver, r - 3) == 10;
}

// Judges by finishing place, not by points as WonLastThree does. With r = 2 it reads races 1 and
// 0.
bool SeasonFacts::WonLastTwo(const SeasonDriver& driver, int r) {
    return r > 1 && RacePlace(driver, r - 1) == 1 && RacePlace(driver, r - 2) == 1;
}

int32_t SeasonFacts::LastResult(const SeasonDriver& driver, int r) {
    return r > 0 ? RacePlace(driver, r - 1) : -1;
}

// Goes through the standings after 1, 2, up to r - 1 races: for r = 4, after 1, 2 and 3. Below r =
// 2 there is nothing to check and the answer is false.
bool SeasonFacts::LedBeforeLastRace(CareerSeason* season, const SeasonDriver& driver, int r) {
    // The race index comes from the career file: no more races than a season holds are looked at.
    for (int races = 1; races <= std::min(r - 1, SeasonDriver::kMaxRaces); ++races) {
        const SeasonDriver* leader = Leader(season, nullptr, true, races);
        // Compares points rather than the driver itself, so a shared lead counts for everyone who
        // shares it.
        if (leader != nullptr && Points(driver, races) == Points(*leader, races)) {
            return true;
        }
    }
    return false;
}

// The table holds short names so that a longer team name still fits: "Aldera Racing" counts as
// "Aldera". An index outside the table fits no driver.
bool SeasonFacts::IsOfConstructor(const SeasonDriver& driver, int constructor) {
    const char* team = driver.GetTeamNamePtr();
    const char* name = ConstructorName(constructor);
    return team != nullptr && name != nullptr && FindNoCase(team, name) != nullptr;
}

// Lists, in table order, the constructors that have at least one driver in the season.
std::vector<int> SeasonFacts::Constructors(CareerSeason* season) {
    std::vector<int> out;
    const std::vector<SeasonDriver*> drivers = Drivers(season);
    for (int c = 0; c < kConstructors; ++c) {
        if (std::any_of(drivers.begin(), drivers.end(),
                        [c](const SeasonDriver* d) { return IsOfConstructor(*d, c); })) {
            out.push_back(c);
        }
    }
    return out;
}

int32_t SeasonFacts::TeamPoints(CareerSeason* season, int constructor, int races) {
    int32_t sum = 0;
    for (const SeasonDriver* driver : Drivers(season)) {
        if (IsOfConstructor(*driver, constructor)) {
            sum += Points(*driver, races);
        }
    }
    return sum;
}

// An exclude of -1 leaves nobody out. Testing best < 0 lets the first constructor lead even with 0
// points; ties are handled as in Leader, with -1 in place of null.
int SeasonFacts::LeadingConstructor(CareerSeason* season, int exclude, bool allowTies, int races) {
    int best = -1;
    int32_t bestPoints = 0;
    bool tied = false;
    for (int c : Constructors(season)) {
        if (c == exclude) {
            continue;
        }
        const int32_t points = TeamPoints(season, c, races);
        if (best < 0 || points > bestPoints) {
            best = c;
            bestPoints = points;
            tied = false;
        } else if (points == bestPoints) {
            tied = true;
        }
    }
    return tied && !allowTies ? -1 : best;
}

// Compares by table index, so a constructor is not measured against itself.
bool SeasonFacts::TeamPointsShared(CareerSeason* season, int constructor, int races) {
    const int32_t points = TeamPoints(season, constructor, races);
    for (int c : Constructors(season)) {
        if (c != constructor && TeamPoints(season, c, races) == points) {
            return true;
        }
    }
    return false;
}

// The constructors' counterpart of LedBeforeLastRace: a shared lead counts, and r = 3 checks the
// standings after 1 and 2 races. The leader is -1 when no driver belongs to a listed constructor.
bool SeasonFacts::ConstructorLedBeforeLastRace(CareerSeason* season, int constructor, int r) {
    for (int races = 1; races <= std::min(r - 1, SeasonDriver::kMaxRaces); ++races) {
        const int leader = LeadingConstructor(season, -1, true, races);
        if (leader >= 0 && TeamPoints(season, constructor, races) == TeamPoints(season, leader, races)) {
            return true;
        }
    }
    return false;
}
