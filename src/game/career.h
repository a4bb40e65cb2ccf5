#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text_buffer.h"

class TextFile;
struct FileLine;

// A car's result in the session just run, as a season scores it.
struct SeasonResult {
    int32_t place = 0; // running place, 1 for the winner
    int32_t laps = 0;  // laps completed
    bool disqualified = false;
    int32_t lapLimit = 0;  // the session's laps (race control's lap limit)
    float bestLap = -1.0f; // s, the car's best lap of the session; not positive: none
};

// A computer opponent chosen for a season: its driver and vehicle file.
struct SeasonOpponent {
    std::string driver;
    std::string vehicleFile;
};

// The local player's car at a session's start or end, as the career records it.
struct PlayerSessionResult {
    int32_t gridPosition = 0; // qualifying place
    int32_t place = 0;        // running place
    int32_t laps = 0;
    float bestLap = -1.0f; // s; not positive: none
    bool disqualified = false;
    int32_t lapLimit = 0;
    // Took the chequered flag.
    bool finished = false;
    // The cars in the session: the place of a player who has none (the race left before its grid or order
    // was made) is the last of them.
    int32_t fieldSize = 0;
};

struct SeasonDriver;

// What the career asks of the layers above it: the opponents' choice, the vehicle slots of a race and the
// local player's car. Filled by the program; each is skipped when null.
struct CareerLinks {
    // OpponentList::Pick of at most n opponents passing the filter, best qualifier first, into out; the
    // number chosen.
    int (*pickOpponents)(int n, const char* playerFile, const char* filter,
                         std::vector<SeasonOpponent>& out) = nullptr;
    // SeasonDriver::ApplyToSlot's slot part: the driver's catalogue entry, names, places and control kind go
    // to its vehicle slot (ORIGINALGRIDPOSITION).
    void (*applyDriverToSlot)(const SeasonDriver& driver) = nullptr;
    // Empties every vehicle slot from first to the last.
    void (*emptySlotsFrom)(int first) = nullptr;
    // The locally driven car's result; false without a local driver or in replay playback.
    bool (*playerResult)(PlayerSessionResult& out) = nullptr;
};

// The race conditions of the championship mode as the career file keeps them; each field mirrors the
// CHAMP copy of the player-file setting of the same name.
struct ChampionshipSettings {
    int32_t failureRate = 0;
    int32_t reconnaissance = 0;
    int32_t gridWalkthrough = 0;
    int32_t formationLap = 0;
    int32_t flagRules = 0;
    int32_t weather = 0;
    uint8_t timeScaledWeather = 0;
    int32_t qualifyLaps = 0;
    int32_t raceLaps = 0;
    int32_t raceTime = 0;
    float raceLength = 0.0f;
    int32_t opponents = 0;
    int32_t fuelConsumptionMultiplier = 0;
    int32_t tireWearMultiplier = 0;
    int32_t speedCompensation = 0;
};

// One driver of a championship season: the player or a computer opponent, with the vehicle slot it drives
// in every race and its results race by race.
struct SeasonDriver {
    static constexpr int kMaxRaces = 48;

    SeasonDriver() { Reset(); }

    // Both result arrays to -1, points, points position, poles and current grid position to 0, no qualifying
    // time, no control, inactive. The original grid position is kept.
    void Reset();
    // Records this driver's result of race raceIndex (0..47; others are ignored) from the car in its vehicle
    // slot, by the profile's "Race Session": qualifying sets the grid place and the qualifying time for the
    // race and counts a pole; a race sets the finishing place and the points of the game database's
    // "SeasonScoringInfo" for it, none for a disqualified car or one that completed fewer than 90 % of the
    // steward's lap limit, and clears the grid for the next weekend. Other sessions record nothing.
    void RecordResult(int raceIndex);
    // The "Team" of the catalogue entry of the vehicle file, or null when the catalogue knows no entry.
    const char* GetTeamNamePtr() const;
    // Puts an active driver into its vehicle slot (through the career's links).
    void ApplyToSlot() const;

    TextBuffer name;
    TextBuffer vehicleFile;
    TextBuffer rcdFile; // the driver file; empty for opponents
    int32_t finishPosition[kMaxRaces];
    int32_t finishPoints[kMaxRaces];
    int32_t seasonPoints = 0;
    int32_t pointsPosition = 0; // drivers with more points
    int32_t polesTaken = 0;
    int32_t originalGridPosition = 0; // the vehicle slot, 0..103
    int32_t currentGridPosition = 0;  // 0-based grid place for the next race
    // s, the best lap of the qualifying that gave that place; not positive: none. Kept with the place so
    // that a race weekend resumed after its qualifying starts from the qualifying's times as well.
    float qualifyingTime = -1.0f;
    int32_t controlType = -1; // 0 player, 1 computer, -1 none
    uint8_t active = 0;
};

// One championship: the player and up to 103 opponents running through the races of the season database's
// "SceneOrder" list, each race weekend through sessions 1 to 7.
class CareerSeason {
public:
    static constexpr int kOpponents = 103;
    static constexpr int kStatusConstructed = 0;
    static constexpr int kStatusInProgress = 2;
    static constexpr int kStatusFinished = 3;
    static constexpr int kRaceSession = 7;

    CareerSeason() = default;
    CareerSeason(const CareerSeason&) = delete;
    CareerSeason& operator=(const CareerSeason&) = delete;

    SeasonDriver* GetPlayer() { return &drivers_[kOpponents]; }
    // Opponent n (0..102), or null.
    SeasonDriver* GetOpponent(int n) { return n >= 0 && n < kOpponents ? &drivers_[n] : nullptr; }
    // Opponents whose active byte is set.
    int CountOpponents() const;
    // Children of the game database's "SceneOrder"; 0 without it.
    static int GetRaceCount();
    int GetCurrentRace() const { return currentRace; }
    int GetRaceSession() const { return raceSession; }

    // A new season of the championship mode's "Opponents" (limited to 0..103) opponents chosen by its
    // filter: in progress at race 0; the opponents take vehicle slots 0.. as many as were chosen, the player
    // the slot after them.
    void InitNew();
    // The current race's weekend: its scene into the profile, the drivers into their slots, the slots after
    // the player's emptied, the race rules applied. False without the race.
    bool StartRace();
    // The SceneOrder race n: false without it.
    bool GetRaceInfo(int n);
    // The season points of the player and the active opponents whose team name holds the text (letter case
    // ignored); 1 + the number of other teams with more points; -1 for a null team.
    int GetTeamPoints(const char* team);
    int GetTeamPosition(const char* team);

    // After each session: the next session of the weekend; after the race, the race is scored and the next
    // one comes. The race-over mark is cleared either way.
    void AdvanceSession();
    // Once per race (nothing while the race-over mark is set): the player's and every active opponent's
    // result; after the race every active driver's points position; then the race-over mark.
    void ScoreRace();
    // Only once the race is scored: the next race, the season finished after the last one, session 1.
    void NextRace();

    // The season block of the career file, after its "[CAREERSEASON]" line, up to its empty line. True when
    // any line was read.
    bool Read(TextFile& file, FileLine& line);
    // False when a line could not be written.
    bool Write(TextFile& file) const;

    // The race information block of the last GetRaceInfo.
    struct RaceInfo {
        TextBuffer sceneName;
        TextBuffer scenePath;
        int32_t qualifyLaps = -1;
        int32_t qualifyTime = -1;
        int32_t raceLaps = -1;
        int32_t raceTime = -1;
        int32_t playerFinish = -1;
    } raceInfo;
    int32_t seasonStatus = kStatusConstructed;
    int32_t currentRace = -1; // index into "SceneOrder"
    int32_t raceSession = 1;  // 1..7 within the race weekend
    uint8_t raceOver = 0;     // the current race has been scored

private:
    SeasonDriver drivers_[kOpponents + 1]; // the opponents, then the player
};

// The player's record of one track.
struct PlayerTrackStat {
    TextBuffer trackName;
    TextBuffer trackFile;
    int32_t totalNumLaps = 0;
    float bestLapTime = 0.0f; // s; 0 = none
};

// The player's career across seasons, kept in the career file beside the profile (one per season
// database): totals and averages, the championship settings, the seasons (the last one is the current
// season) and per-track statistics. A member of the player profile; main thread only.
class Career {
public:
    Career() = default;
    Career(const Career&) = delete;
    Career& operator=(const Career&) = delete;

    // Frees the seasons and track statistics, zeroes every statistic and setting, then time-scaled weather
    // on and the opponents at the championship mode's default.
    void Reset();
    // Reads a career file through the file class; a missing file reads nothing. True when it was read. A
    // damaged file (no "[CAREER]" line, cut short, unreadable to its end) is not taken: the career is reset
    // and Damage() says why.
    bool Load(const char* fileName);
    // Why the last Load refused its file as damaged; "" when it did not.
    const std::string& Damage() const { return damage_; }
    // Writes the career file (the current season only) through a temporary file that replaces the old one
    // only once it is completely written; false, with the old file kept, when that fails.
    bool Save(const char* fileName) const;

    // The last season, or null.
    CareerSeason* CurrentSeason();
    // 0 without a season.
    int GetSeasonStatus() const;
    // -1 without a season.
    int GetCurrentRace() const;
    // Removes the current season; true when there was one.
    bool RemoveCurrentSeason();
    // Scores the current race of the current season once; nothing without a season.
    void ScoreCurrentRace();
    // Abandons an unfinished current season, then starts a new one (CareerSeason::InitNew).
    void NewSeason();
    // StartRace of the current season; false without one.
    bool StartCurrentRace();
    // The local player's race start (grid position, opponents, strength, distance, poles) and the end of
    // any session (laps, best lap, track statistic; in a race place, wins and points); nothing without a
    // local driver.
    void RecordRaceStart();
    void RecordSession();
    // FindTrackStat, creating the statistic (named after the file's base name) when missing.
    PlayerTrackStat* GetTrackStat(const char* trackFile);

    static CareerLinks links;
    void AddChampionship() { ++totalChampionships; }
    // The statistic of a track file (letter case ignored), or null.
    PlayerTrackStat* FindTrackStat(const char* trackFile);
    int TrackStatCount() const { return static_cast<int>(trackStats_.size()); }
    PlayerTrackStat* TrackStat(int i);
    int SeasonCount() const { return static_cast<int>(seasons_.size()); }

    int32_t abortedSeasons = 0;
    int32_t totalLaps = 0;
    int32_t totalRaces = 0;
    int32_t totalRacesWithAI = 0;
    int32_t totalPointsScored = 0;
    int32_t totalChampionships = 0;
    int32_t totalWins = 0;
    int32_t totalPoles = 0;
    int32_t totalLapRecords = 0;
    float avgStartPosition = 0.0f;
    float avgFinishPosition = 0.0f;
    float avgRaceDistance = 0.0f;
    float avgOpponentStrength = 0.0f;
    ChampionshipSettings championship;

private:
    // One line of the career block (a statistic or a championship setting); false when it held none.
    bool ReadCareerKey(FileLine& line);
    // A track-statistic block after its "[PLAYERTRACKSTAT]" line, up to its empty line or the next block's
    // header, which is left in line; true when a header was left.
    bool ReadTrackStat(TextFile& file, FileLine& line);
    bool WriteAll(TextFile& file) const;

    std::vector<std::unique_ptr<CareerSeason>> seasons_;
    std::vector<std::unique_ptr<PlayerTrackStat>> trackStats_;
    std::string damage_;
};
