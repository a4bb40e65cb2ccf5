#pragma once

#include <cstdint>
#include <vector>

class CareerSeason;
struct SeasonDriver;

// What the championship commentary asks of a season's standings: points of drivers and constructors over
// the whole season or the first races only, leaders, and the runs of results behind the facts. Every query
// takes the season (null: nothing, 0 or -1) and counts the player and the active opponents. Points of the
// first n races are the sums of their finishing points; n = -1 takes the season points. A race index r is
// the season's current race, that is the number of races already run.
class SeasonFacts {
public:
    // The built-in constructors whose points the commentary adds up: each takes every driver whose team
    // name holds it (letter case ignored).
    static constexpr int kConstructors = 14;
    static const char* ConstructorName(int i);
    // The last season's three constructors and seven driver-name fragments of its opening facts.
    static const char* OpeningConstructor(int i);
    static const char* OpeningDriverFragment(int i);

    // The player, then the active opponents in their order.
    static std::vector<SeasonDriver*> Drivers(CareerSeason* season);
    static int32_t Points(const SeasonDriver& driver, int races);
    static int32_t PlayerPoints(CareerSeason* season);
    // The first active opponent of that name (letter case ignored); 0 without one.
    static int32_t PointsOf(CareerSeason* season, const char* name);
    // The driver with the most points other than the excluded one: with allowTies the first of those tied
    // on the most points, otherwise only a driver alone on them (null on a tie).
    static SeasonDriver* Leader(CareerSeason* season, const SeasonDriver* exclude, bool allowTies,
                                int races = -1);
    // Whether another driver of the season has exactly these points.
    static bool PointsShared(CareerSeason* season, const SeasonDriver& driver, int races = -1);
    // The leader's points above every active opponent other than itself by more than 9.
    static bool RunawayLeader(CareerSeason* season, const SeasonDriver& leader);
    static bool HasWin(const SeasonDriver& driver, int races);
    // Finishing points of a win in that race (none outside the season's races).
    static bool WonRace(const SeasonDriver& driver, int race);
    static bool WonLastThree(const SeasonDriver& driver, int r);
    static bool WonLastTwo(const SeasonDriver& driver, int r);
    // The finishing place of race r - 1; -1 when no race has been run.
    static int32_t LastResult(const SeasonDriver& driver, int r);
    // Whether the driver was the leader, alone or jointly, after one of the races 0..r-2.
    static bool LedBeforeLastRace(CareerSeason* season, const SeasonDriver& driver, int r);

    // Constructors (indices into the built-in list) taking part: at least one driver's team holds the name.
    static std::vector<int> Constructors(CareerSeason* season);
    static bool IsOfConstructor(const SeasonDriver& driver, int constructor);
    static int32_t TeamPoints(CareerSeason* season, int constructor, int races);
    // The constructor with the most points, excluding one (-1 none); ties as Leader. -1 when none.
    static int LeadingConstructor(CareerSeason* season, int exclude, bool allowTies, int races = -1);
    static bool TeamPointsShared(CareerSeason* season, int constructor, int races = -1);
    static bool ConstructorLedBeforeLastRace(CareerSeason* season, int constructor, int r);
};
