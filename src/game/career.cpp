/*
 * Keeps a player's career: running totals, statistics per track, championship settings and a
 * season with the player and up to 103 opponents. NewSeason builds a season, StartCurrentRace
 * hands its drivers and scene to the game, ScoreRace takes in the results, and NextRace moves on
 * once a race is scored; AdvanceSession drives the last two when the race session ends. The career
 * totals follow a separate path, through RecordRaceStart and then RecordSession. Load and Save
 * turn all this into a text file of headed blocks of key=value lines and back. The code leans on
 * shared globals (gPlayerFile, gGameDatabase and the selection in gSceneList) and on hooks in the
 * links structures, which are tested for null before each call.
 */
#include "game/career.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <strings.h>

#include "core/file_line.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"

namespace {

// Index of the championship's own copy in gPlayerFile.opponents, also passed to GetOpponentFilter.
// RecordRaceStart reads copy 0 instead.
constexpr int kChampionshipCopy = 4;
// Escaped names are built in buffers of this size (as the file class does).
// A race counts for points from this share of the lap limit on.
constexpr double kClassifiedShare = 0.9;

// The closing bracket matters: with it, a search for "[CAREER]" does not match the
// "[CAREERSEASON]" line, and "[PLAYER]" does not match "[PLAYERTRACKSTAT]".
constexpr char kCareerHeader[] = "[CAREER]";
constexpr char kSeasonHeader[] = "[CAREERSEASON]";
constexpr char kTrackStatHeader[] = "[PLAYERTRACKSTAT]";
constexpr char kPlayerHeader[] = "[PLAYER]";
// Left open on purpose: the opponent's number and the closing bracket follow, as in
// "[OPPONENT07]".
constexpr char kOpponentHeader[] = "[OPPONENT";
constexpr char kChampionshipComment[] =
    "// Championship Settings (these are per-GDB settings which override the plr file values when a new game "
    "GDB (\"season\") is seleted:";

// Adds in 64 bits and clamps to the 32-bit range, so a counter read from a file at 2147483647
// stays there when 1 is added instead of overflowing, which is undefined for signed integers.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A line "<key><nn>=<value>" (the key as the normalised line holds it): the number nn and the value.
bool ReadIndexed(const FileLine& line, const char* key, int& index, int32_t& value) {
    // "FINISHPOSITION07=3" gives index 7 and value 3. At most three digits are taken, so a fourth
    // digit fails the test for '=' and the line is refused. On failure index and value stay as
    // they were; the range of the index is left to the caller to check.
    const char* at = std::strstr(line.line, key);
    if (at == nullptr) {
        return false;
    }
    const char* p = at + std::strlen(key);
    int n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) {
        n = n * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0 || *p != '=') {
        return false;
    }
    index = n;
    value = TextToInt(p + 1);
    return true;
}

// The text of a quoted (or bare) value, when the line's first key is key.
void ReadText(FileLine& line, const char* key, TextBuffer& out) {
    // Without the key, out keeps its text, so a caller can offer the same line to several fields
    // in turn.
    char value[FileLine::kSize];
    if (line.GetString(key, value, sizeof value) == 1) {
        out.Assign(value);
    }
}

// Writes formatted text; keeps the first failure in ok.
void Put(TextFile& file, bool& ok, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats twice: the first pass only measures the length, the second fills a string of that size,
// so a long name cannot be cut off.
void Put(TextFile& file, bool& ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the original stays fresh
    // for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        ok = false;
        return;
    }
    // One character more than the measured length, for the terminating zero that vsnprintf writes;
    // it is trimmed off again below.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(length));
    // PutString stands left of the && so that later lines are still attempted after a failure,
    // while ok, once false, stays false.
    ok = file.PutString(text.c_str()) && ok;
}

// The points the game database's "SeasonScoringInfo" gives a place (1 for the winner): the value of its
// child place - 1; 0 without one.
int32_t PointsForPlace(int32_t place) {
    // The order of the children is the scoring table: place 1 reads child 0 and place 3 reads
    // child 2. A place below 1 or past the end of the table scores 0.
    const NameTreeNode* table = gGameDatabase.Find("SeasonScoringInfo");
    if (table == nullptr || place < 1) {
        return 0;
    }
    const NameTreeNode* entry = table->Child(place - 1);
    return entry != nullptr ? TextToInt(entry->GetValue()) : 0;
}

// The file's name after its last folder separator.
// What makes a career file unusable, found before any of it is read: "" when nothing does. Every save
// writes the "[CAREER]" line first and ends each line, so a file without that line (emptied, zeroed,
// garbage) or whose last line is not ended (cut short) is not one to read, nor to save over.
std::string CareerFileDamage(TextFile& file) {
    if (!file.ReadsWhole()) {
        return "it cannot be read to its end";
    }
    char raw[FileLine::kSize];
    bool header = false;
    bool ended = true;
    while (file.GetLineSkippingRest(raw, sizeof raw) != nullptr) {
        // The header may stand on any line, while ended is overwritten per line and so ends up
        // describing the last one.
        header = header || strcasestr(raw, kCareerHeader) != nullptr;
        ended = std::strchr(raw, '\n') != nullptr;
    }
    // Load goes on to read this same open file, so it has to stand at its start again.
    if (!file.Rewind()) {
        return "it cannot be read again from its start";
    }
    if (!header) {
        return std::string("it has no ") + kCareerHeader + " line";
    }
    if (!ended) {
        return "it is cut short: its last line is not ended";
    }
    return "";
}

// Accepts both kinds of separator, even mixed: "a\b/c.gdb" gives "c.gdb". The result points into
// path and lives as long as it does; a path ending in a separator gives an empty string.
const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            name = p + 1;
        }
    }
    return name;
}

// A driver block of the career file after its header line, up to its empty line.
void ReadDriver(SeasonDriver& driver, TextFile& file, FileLine& line) {
    // Offers each normal line to the readers below in turn; a reader whose key is not on the line
    // changes nothing. A field whose key is missing from the block therefore keeps the value the
    // driver came with.
    FileLineKind kind = kLineNothing;
    while (line.ReadNext(file, kind)) {
        if (kind == kLineEmpty) {
            break;
        }
        if (kind != kLineNormal) {
            continue;
        }
        ReadText(line, "NAME", driver.name);
        ReadText(line, "VEHFILE", driver.vehicleFile);
        ReadText(line, "RCDFILE", driver.rcdFile);
        int index = 0;
        int32_t value = 0;
        // The race number comes from the file, so it is checked against the array before it is
        // used as an index; results for races beyond it are dropped.
        if (ReadIndexed(line, "FINISHPOSITION", index, value) && index < SeasonDriver::kMaxRaces) {
            driver.finishPosition[index] = value;
        }
        if (ReadIndexed(line, "FINISHPOINTS", index, value) && index < SeasonDriver::kMaxRaces) {
            driver.finishPoints[index] = value;
        }
        line.GetInts("SEASONPOINTS", &driver.seasonPoints);
        line.GetInts("POINTSPOSITION", &driver.pointsPosition);
        line.GetInts("POLESTAKEN", &driver.polesTaken);
        line.GetInts("ORIGINALGRIDPOSITION", &driver.originalGridPosition);
        if (line.GetInts("CURRENTGRIDPOSITION", &driver.currentGridPosition)) {
            // A grid place names one of the 104 places of a race.
            driver.currentGridPosition = std::clamp(driver.currentGridPosition, 0, CareerSeason::kOpponents);
        }
        float qualifyingTime = 0.0f;
        if (line.GetFloats("QUALIFYINGTIME", &qualifyingTime)) {
            // Zero and negative times all become -1, the one mark for "no time" that Reset also
            // sets.
            driver.qualifyingTime = qualifyingTime > 0.0f ? qualifyingTime : -1.0f;
        }
        line.GetInts("CONTROLTYPE", &driver.controlType);
        int active = 0;
        if (line.GetInts("ACTIVE", &active)) {
            driver.active = active != 0 ? 1 : 0;
        }
    }
}

void WriteDriver(const SeasonDriver& driver, const char* header, TextFile& file, bool& ok) {
    Put(file, ok, "%s\n", header);
    Put(file, ok, "Name=\"%s\"\n", driver.name.Text());
    Put(file, ok, "VehFile=\"%s\"\n", driver.vehicleFile.Text());
    Put(file, ok, "RCDFile=\"%s\"\n", driver.rcdFile.Text());
    // Results are written as one unbroken run from race 0; the first race still at -1 ends it. The
    // two-digit numbering turns race 7 into "FinishPosition07", the form ReadIndexed takes apart.
    for (int i = 0; i < SeasonDriver::kMaxRaces && driver.finishPosition[i] >= 0; ++i) {
        Put(file, ok, "FinishPosition%2.2d=%d\n", i, driver.finishPosition[i]);
        Put(file, ok, "FinishPoints%2.2d=%d\n", i, driver.finishPoints[i]);
    }
    Put(file, ok, "SeasonPoints=%d\n", driver.seasonPoints);
    Put(file, ok, "PointsPosition=%d\n", driver.pointsPosition);
    Put(file, ok, "PolesTaken=%d\n", driver.polesTaken);
    Put(file, ok, "OriginalGridPosition=%d\n", driver.originalGridPosition);
    Put(file, ok, "CurrentGridPosition=%d\n", driver.currentGridPosition);
    // Only a qualified driver has a time: a file of a season before its qualifying reads as it always did.
    if (driver.qualifyingTime > 0.0f) {
        Put(file, ok, "QualifyingTime=%f\n", static_cast<double>(driver.qualifyingTime));
    }
    Put(file, ok, "ControlType=%d\n", driver.controlType);
    Put(file, ok, "Active=%d\n", driver.active);
    // This empty line ends the block for ReadDriver. Without it the next block's lines would be
    // read as this driver's.
    Put(file, ok, "\n");
}

// Ties a key in the file to a member of Career. ReadCareerKey and WriteAll walk the same tables,
// so a total added as one row is both loaded and saved.
struct IntKey {
    const char* name;
    int32_t Career::*field;
};
struct FloatKey {
    const char* name;
    float Career::*field;
};
// One row sets exactly one of the three member pointers. Readers and writers test the integer and
// byte pointers and take the float one as given, so a row with none set would go through a null
// member pointer.
struct SettingKey {
    const char* name;
    int32_t ChampionshipSettings::*intField;
    uint8_t ChampionshipSettings::*byteField;
    float ChampionshipSettings::*floatField;
};

// The rows are written in this order. The names are the file format: after a rename, values saved
// under the old name are no longer found.
constexpr IntKey kIntKeys[] = {
    {"AbortedSeasons", &Career::abortedSeasons},
    {"TotalLaps", &Career::totalLaps},
    {"TotalRaces", &Career::totalRaces},
    {"TotalRacesWithAI", &Career::totalRacesWithAI},
    {"TotalPointsScored", &Career::totalPointsScored},
    {"TotalChampionships", &Career::totalChampionships},
    {"TotalWins", &Career::totalWins},
    {"TotalPoles", &Career::totalPoles},
    {"TotalLapRecords", &Career::totalLapRecords},
};
constexpr FloatKey kFloatKeys[] = {
    {"AvgStartPosition", &Career::avgStartPosition},
    {"AvgFinishPosition", &Career::avgFinishPosition},
    {"AvgRaceDistance", &Career::avgRaceDistance},
    {"AvgOpponentStrength", &Career::avgOpponentStrength},
};
constexpr SettingKey kSettingKeys[] = {
    {"MECHFAIL_rate", &ChampionshipSettings::failureRate, nullptr, nullptr},
    {"RACECOND_reconnaissance", &ChampionshipSettings::reconnaissance, nullptr, nullptr},
    {"RACECOND_walkthrough", &ChampionshipSettings::gridWalkthrough, nullptr, nullptr},
    {"RACECOND_formation", &ChampionshipSettings::formationLap, nullptr, nullptr},
    {"RACECOND_flag_rules", &ChampionshipSettings::flagRules, nullptr, nullptr},
    {"RACECOND_weather", &ChampionshipSettings::weather, nullptr, nullptr},
    {"RACECOND_timescaled_weather", nullptr, &ChampionshipSettings::timeScaledWeather, nullptr},
    {"GAMEOPT_qualify_laps", &ChampionshipSettings::qualifyLaps, nullptr, nullptr},
    {"GAMEOPT_race_laps", &ChampionshipSettings::raceLaps, nullptr, nullptr},
    {"GAMEOPT_race_time", &ChampionshipSettings::raceTime, nullptr, nullptr},
    {"GAMEOPT_race_length", nullptr, nullptr, &ChampionshipSettings::raceLength},
    {"GAMEOPT_opponents", &ChampionshipSettings::opponents, nullptr, nullptr},
    {"GAMEOPT_fuel_mult", &ChampionshipSettings::fuelConsumptionMultiplier, nullptr, nullptr},
    {"GAMEOPT_tire_mult", &ChampionshipSettings::tireWearMultiplier, nullptr, nullptr},
    {"GAMEOPT_speed_comp", &ChampionshipSettings::speedCompensation, nullptr, nullptr},
};

} // namespace

// Hooks into the running game. Career and its season test each one before calling it, and do
// without it when it is not set.
CareerLinks Career::links;

// ---- SeasonDriver ----

void SeasonDriver::Reset() {
    // A position of -1 marks a race not yet run; WriteDriver stops at it. Names, files and the
    // original grid position are not touched here: InitNew fills those in for the drivers it
    // enters.
    std::fill(std::begin(finishPosition), std::end(finishPosition), -1);
    std::fill(std::begin(finishPoints), std::end(finishPoints), -1);
    seasonPoints = 0;
    pointsPosition = 0;
    polesTaken = 0;
    currentGridPosition = 0;
    qualifyingTime = -1.0f;
    controlType = -1;
    active = 0;
}

// Fetches this driver's result by his original grid position and books it according to the session
// set in gPlayerFile. Sessions other than qualifying and the race change nothing. Calling it twice
// for one race would add the points twice; ScoreRace guards against that with raceOver.
void SeasonDriver::RecordResult(int raceIndex) {
    if (raceIndex < 0 || raceIndex >= kMaxRaces) {
        return;
    }
    SeasonResult scoring;
    if (PlayerFile::links.seasonResult == nullptr ||
        !PlayerFile::links.seasonResult(originalGridPosition, scoring)) {
        return;
    }
    const int session = gPlayerFile.raceSession.value;
    if (session == kSessionQualify) {
        // Places count from 1 and grid positions from 0, so a driver who qualified fifth starts
        // from position 4.
        currentGridPosition = SaturatingAdd(scoring.place, -1);
        qualifyingTime = scoring.bestLap > 0.0f ? scoring.bestLap : -1.0f;
        if (scoring.place == 1) {
            polesTaken = SaturatingAdd(polesTaken, 1);
        }
    } else if (session == kSessionRace) {
        finishPosition[raceIndex] = scoring.place;
        // The share is rounded down: with a limit of 25 laps, 0.9 of it is 22.5, so 22 laps are
        // enough for points. The finishing place is recorded whether or not points are given.
        const auto needed = static_cast<int64_t>(std::floor(kClassifiedShare * scoring.lapLimit));
        int32_t points = 0;
        if (!scoring.disqualified && scoring.laps >= needed) {
            points = PointsForPlace(scoring.place);
        }
        finishPoints[raceIndex] = points;
        seasonPoints = SaturatingAdd(seasonPoints, points);
        // The grid returns to its original order and the qualifying time is cleared, so that the
        // next race starts without traces of this one's qualifying.
        currentGridPosition = originalGridPosition;
        qualifyingTime = -1.0f;
    }
}

// The name belongs to the vehicle list, not to the caller. It is null for a car the list has no
// entry for, and the team tables pass over such a driver.
const char* SeasonDriver::GetTeamNamePtr() const {
    // The standings ask this of every driver: a selecting lookup would leave the player's chosen car behind.
    const int index = gVehicleList.IndexOfFile(vehicleFile.Text());
    const VehicleEntry* entry = gVehicleList.Entry(index);
    return entry != nullptr ? entry->team : nullptr;
}

// An unentered driver is skipped, so StartRace can call this for every place in the array.
void SeasonDriver::ApplyToSlot() const {
    if (active != 0 && Career::links.applyDriverToSlot != nullptr) {
        Career::links.applyDriverToSlot(*this);
    }
}

// ---- CareerSeason ----

void CareerSeason::InitNew() {
    // The opponents and the player share the 104 vehicle slots.
    const int wanted = std::clamp(gPlayerFile.opponents[kChampionshipCopy].value, 0, kOpponents);
    // A fresh season stands at race 0 in its first session, with raceOver at 0 because nothing has
    // been scored.
    seasonStatus = kStatusInProgress;
    currentRace = 0;
    raceSession = 1;
    raceOver = 0;
    for (SeasonDriver& driver : drivers_) {
        driver.Reset();
    }
    const char* playerFile = gPlayerFile.vehicleFile.value.Text();
    char filter[512];
    gPlayerFile.GetOpponentFilter(kChampionshipCopy, filter, sizeof filter);
    std::vector<SeasonOpponent> picked;
    int count = 0;
    // With no opponents wanted, or no hook to choose them, the count stays 0 and the player enters
    // the season alone.
    if (wanted > 0 && Career::links.pickOpponents != nullptr) {
        count = Career::links.pickOpponents(wanted, playerFile, filter, picked);
    }
    // Only the opponents actually chosen are filled; the player drives in the slot after them. Asked for
    // more opponents than there are cars, the choice walks the cars again: a season enters each car once,
    // or two drivers of one name would score apart in its standings.
    const int chosen = std::clamp(count, 0, std::min(wanted, static_cast<int>(picked.size())));
    // From here count is the number of cars entered, not chosen. If the choice is cars A, B, C, A,
    // B, the two repeats are skipped, the opponents take places 0 to 2, and the player gets grid
    // position 3.
    count = 0;
    for (int i = 0; i < chosen; ++i) {
        const SeasonOpponent& opponent = picked[static_cast<size_t>(i)];
        bool entered = false;
        for (int k = 0; k < count && !entered; ++k) {
            // Cars are compared by file name without regard to case.
            entered = strcasecmp(drivers_[k].vehicleFile.Text(), opponent.vehicleFile.c_str()) == 0;
        }
        if (entered) {
            continue;
        }
        SeasonDriver& driver = drivers_[count];
        driver.name.Assign(opponent.driver.c_str());
        driver.vehicleFile.Assign(opponent.vehicleFile.c_str());
        driver.rcdFile.Assign("");
        driver.originalGridPosition = count;
        driver.currentGridPosition = count;
        driver.controlType = 1;
        driver.active = 1;
        ++count;
    }
    SeasonDriver& player = *GetPlayer();
    char name[32];
    gPlayerFile.GetPlayerName(name, sizeof name);
    player.name.Assign(name);
    player.vehicleFile.Assign(playerFile);
    // The grid position follows the last entered opponent, although the player's record itself
    // sits at a fixed place in the array, behind room for all 103 opponents.
    player.originalGridPosition = count;
    player.currentGridPosition = count;
    player.controlType = 0;
    player.active = 1;
}

// Goes from the nth child of "SceneOrder" to the race of that name and fills raceInfo from it. On
// failure raceInfo keeps its old contents. A successful call also moves the selection in
// gSceneList, which other code shares.
bool CareerSeason::GetRaceInfo(int n) {
    const NameTreeNode* order = gGameDatabase.Find("SceneOrder");
    const NameTreeNode* entry = order != nullptr && n >= 0 ? order->Child(n) : nullptr;
    const NameTreeNode* race = entry != nullptr ? SeasonRaces::Find(entry->GetName()) : nullptr;
    if (race == nullptr) {
        return false;
    }
    gSceneList.SelectByFile(race->GetName());
    const SceneEntry* scene = gSceneList.GetCurrent();
    raceInfo.sceneName.Assign(scene != nullptr ? scene->name : "");
    raceInfo.scenePath.Assign(scene != nullptr ? scene->path : "");
    // A key the race does not have becomes -1, which sets it apart from a key given as 0.
    const auto key = [race](const char* name) {
        const NameTreeNode* child = race->FindChild(name);
        return child != nullptr ? TextToInt(child->GetValue()) : -1;
    };
    raceInfo.qualifyLaps = key("QualifyLaps");
    raceInfo.qualifyTime = key("QualifyTime");
    raceInfo.raceLaps = key("RaceLaps");
    raceInfo.raceTime = key("RaceTime");
    // Only races before the current one have a finishing place to show: with currentRace at 2,
    // races 0 and 1 give the player's place and later ones give -1.
    raceInfo.playerFinish =
        n < currentRace && n < SeasonDriver::kMaxRaces ? GetPlayer()->finishPosition[n] : -1;
    return true;
}

// Puts the current race into the game: scene, drivers, session and the player's car. GetRaceInfo
// has to come first, since the scene path used below is the one it has just stored; when it fails,
// nothing has been handed over yet.
bool CareerSeason::StartRace() {
    if (!GetRaceInfo(currentRace)) {
        return false;
    }
    gSceneList.SelectByFile(raceInfo.scenePath.Text());
    gSceneList.ApplyCurrent(&gPlayerFile);
    SeasonDriver& player = *GetPlayer();
    // Control types may have come from a file, so they are set anew: 0 for the player, 1 for the
    // opponents.
    player.controlType = 0;
    for (int i = 0; i < kOpponents; ++i) {
        drivers_[i].controlType = 1;
    }
    player.ApplyToSlot();
    for (int i = 0; i < kOpponents; ++i) {
        drivers_[i].ApplyToSlot();
    }
    // Everything behind the player's slot is emptied. With three opponents at 0 to 2 and the
    // player at 3, clearing starts at slot 4.
    if (Career::links.emptySlotsFrom != nullptr) {
        Career::links.emptySlotsFrom(std::clamp(player.originalGridPosition, 0, kOpponents) + 1);
    }
    gPlayerFile.ApplyRaceLengthRules(gPlayerFile.raceLength[0].value);
    // RecordResult reads this setting to tell qualifying from the race, so it has to match the
    // season's own session before any result is taken.
    gPlayerFile.raceSession.Set(raceSession);
    gPlayerFile.driverName.Set(player.name.Text());
    gPlayerFile.vehicleFile.Set(player.vehicleFile.Text());
    if (PlayerFile::links.selectDriverOfVehicle != nullptr) {
        PlayerFile::links.selectDriverOfVehicle(player.vehicleFile.Text());
    }
    return true;
}

// Sums the season points of the drivers whose team name contains the given text, ignoring case. A
// null team has no points.
int CareerSeason::GetTeamPoints(const char* team) {
    if (team == nullptr) {
        return 0;
    }
    int32_t points = 0;
    const auto add = [&](const SeasonDriver& driver) {
        const char* name = driver.GetTeamNamePtr();
        if (name != nullptr && strcasestr(name, team) != nullptr) {
            points = SaturatingAdd(points, driver.seasonPoints);
        }
    };
    add(*GetPlayer());
    // The count also serves as the loop's bound, which relies on the entered opponents filling the
    // array from index 0 without gaps, as InitNew leaves them.
    const int opponents = CountOpponents();
    for (int i = 0; i < opponents; ++i) {
        add(drivers_[i]);
    }
    return points;
}

// The position is one more than the number of other teams with more points. Teams with 30, 20 and
// 20 points come first, second and second. A null team gives -1.
int CareerSeason::GetTeamPosition(const char* team) {
    if (team == nullptr) {
        return -1;
    }
    const int points = GetTeamPoints(team);
    std::vector<std::string> seen;
    int ahead = 0;
    const auto count = [&](const SeasonDriver& driver) {
        const char* name = driver.GetTeamNamePtr();
        if (name == nullptr || strcasecmp(name, team) == 0) {
            return;
        }
        // A team with several drivers comes up several times here but may count only once as being
        // ahead, so names already handled are skipped.
        for (const std::string& other : seen) {
            if (strcasecmp(other.c_str(), name) == 0) {
                return;
            }
        }
        seen.emplace_back(name);
        if (GetTeamPoints(seen.back().c_str()) > points) {
            ++ahead;
        }
    };
    count(*GetPlayer());
    const int opponents = CountOpponents();
    for (int i = 0; i < opponents; ++i) {
        count(drivers_[i]);
    }
    return 1 + ahead;
}

// The player is not included: his record lies at index kOpponents, just past this loop.
int CareerSeason::CountOpponents() const {
    int count = 0;
    for (int i = 0; i < kOpponents; ++i) {
        count += drivers_[i].active != 0 ? 1 : 0;
    }
    return count;
}

// Without "SceneOrder" the count is 0, so the next NextRace finishes the season whatever race it
// is at.
int CareerSeason::GetRaceCount() {
    const NameTreeNode* order = gGameDatabase.Find("SceneOrder");
    return order != nullptr ? order->ChildCount() : 0;
}

// Before the race session this only steps on, without scoring the session being left; that takes a
// call to ScoreRace beforehand. From the race session on it scores and then moves to the next
// race, in that order, because NextRace does nothing until raceOver is set. Scoring again is
// harmless if it was already done.
void CareerSeason::AdvanceSession() {
    if (raceSession >= kRaceSession) {
        ScoreRace();
        NextRace();
    } else {
        raceSession = std::max(raceSession, 0) + 1;
    }
    // Opens the new session for scoring; left at 1, it would make the next ScoreRace return at
    // once.
    raceOver = 0;
}

// Books the current session's result for the player and every entered opponent, once. raceOver is
// the latch: it stays set until NextRace or AdvanceSession clears it, so repeated calls do not add
// points again.
void CareerSeason::ScoreRace() {
    if (raceOver != 0) {
        return;
    }
    GetPlayer()->RecordResult(currentRace);
    for (int i = 0; i < kOpponents; ++i) {
        if (drivers_[i].active != 0) {
            drivers_[i].RecordResult(currentRace);
        }
    }
    // Positions are worked out after all drivers have their new points, as each is compared with
    // the others.
    if (raceSession == kRaceSession) {
        // Equal points share a position. Once per race over at most 104 drivers.
        for (SeasonDriver& driver : drivers_) {
            if (driver.active == 0) {
                continue;
            }
            // The position is the number of drivers with more points, counted from 0, unlike
            // GetTeamPosition. Points of 40, 30, 30 and 10 give 0, 1, 1 and 3.
            int ahead = 0;
            for (const SeasonDriver& other : drivers_) {
                if (&other != &driver && other.active != 0 && other.seasonPoints > driver.seasonPoints) {
                    ++ahead;
                }
            }
            driver.pointsPosition = ahead;
        }
    }
    raceOver = 1;
}

void CareerSeason::NextRace() {
    if (raceOver == 0) {
        return;
    }
    currentRace = SaturatingAdd(currentRace, 1);
    // In a season of three races, leaving race 2 makes currentRace 3, which equals the count, and
    // the season is finished.
    if (currentRace >= GetRaceCount()) {
        seasonStatus = kStatusFinished;
    }
    raceSession = 1;
    raceOver = 0;
}

// Reads a season whose header line the caller has already consumed, up to the empty line that ends
// it. The driver blocks inside it consume their own empty lines. Returns false when the block held
// no normal line, and Load then discards the season.
bool CareerSeason::Read(TextFile& file, FileLine& line) {
    bool any = false;
    FileLineKind kind = kLineNothing;
    while (line.ReadNext(file, kind)) {
        if (kind == kLineEmpty) {
            break;
        }
        if (kind != kLineNormal) {
            continue;
        }
        any = true;
        if (const char* opponent = std::strstr(line.line, kOpponentHeader); opponent != nullptr) {
            const char* digits = opponent + std::strlen(kOpponentHeader);
            // A header without a digit after it leaves n at -1, so its block is dropped like one
            // with a number out of range.
            int n = -1;
            if (*digits >= '0' && *digits <= '9') {
                n = TextToInt(digits);
            }
            // A block of an opponent number outside 0..102 is read and dropped, so that its lines are not
            // taken for the season's.
            SeasonDriver dropped;
            SeasonDriver* driver = GetOpponent(n);
            ReadDriver(driver != nullptr ? *driver : dropped, file, line);
        } else if (std::strstr(line.line, kPlayerHeader) != nullptr) {
            ReadDriver(*GetPlayer(), file, line);
        } else {
            line.GetInts("SEASONSTATUS", &seasonStatus);
            if (line.GetInts("RACESESSION", &raceSession)) {
                raceSession = std::clamp(raceSession, 1, kRaceSession);
            }
            int over = 0;
            if (line.GetInts("RACEOVER", &over)) {
                raceOver = over != 0 ? 1 : 0;
            }
            if (line.GetInts("CURRENTRACE", &currentRace)) {
                // Keeps a value from the file within what the other methods expect: -1 means no
                // race, and the upper end is one past the last race a driver can hold.
                currentRace = std::clamp(currentRace, -1, SeasonDriver::kMaxRaces);
            }
        }
    }
    return any;
}

bool CareerSeason::Write(TextFile& file) const {
    bool ok = true;
    Put(file, ok, "%s\n", kSeasonHeader);
    Put(file, ok, "SeasonStatus=%d\n", seasonStatus);
    Put(file, ok, "RaceSession=%d\n", raceSession);
    Put(file, ok, "RaceOver=%d\n", raceOver);
    Put(file, ok, "CurrentRace=%d\n", currentRace);
    // The player's record is the last in the array and is written first, under its own header.
    WriteDriver(drivers_[kOpponents], kPlayerHeader, file, ok);
    for (int i = 0; i < kOpponents; ++i) {
        if (drivers_[i].active != 0) {
            char header[32];
            // Two digits are a minimum, so the headers run from "[OPPONENT00]" to "[OPPONENT102]".
            // The number is the index in the array, which puts the driver back in the same place
            // on reading.
            std::snprintf(header, sizeof header, "%s%2.2d]", kOpponentHeader, i);
            WriteDriver(drivers_[i], header, file, ok);
        }
    }
    // The last driver block has already ended with its own empty line; this second one ends the
    // season. Without it, Read would go on and swallow the track statistics behind it.
    Put(file, ok, "\n");
    return ok;
}

// ---- Career ----

void Career::Reset() {
    // Destroys the seasons and track statistics, so pointers from CurrentSeason, GetTrackStat or
    // TrackStat are dead after this.
    seasons_.clear();
    trackStats_.clear();
    abortedSeasons = 0;
    totalLaps = 0;
    totalRaces = 0;
    totalRacesWithAI = 0;
    totalPointsScored = 0;
    totalChampionships = 0;
    totalWins = 0;
    totalPoles = 0;
    totalLapRecords = 0;
    avgStartPosition = 0.0f;
    avgFinishPosition = 0.0f;
    avgRaceDistance = 0.0f;
    avgOpponentStrength = 0.0f;
    championship = ChampionshipSettings();
    championship.timeScaledWeather = 1;
    // Takes the player file's default number of opponents, not the number set at the moment.
    championship.opponents = gPlayerFile.opponents[kChampionshipCopy].defaultValue;
}

// The current season is the last in the list, or null when there is none. The career owns it; the
// pointer ends with RemoveCurrentSeason, Reset, or a NewSeason or Load that replaces it.
CareerSeason* Career::CurrentSeason() {
    return seasons_.empty() ? nullptr : seasons_.back().get();
}

int Career::GetSeasonStatus() const {
    return seasons_.empty() ? 0 : seasons_.back()->seasonStatus;
}

// -1 says that there is no season, as 0 is the first race.
int Career::GetCurrentRace() const {
    return seasons_.empty() ? -1 : seasons_.back()->currentRace;
}

bool Career::RemoveCurrentSeason() {
    if (seasons_.empty()) {
        return false;
    }
    seasons_.pop_back();
    return true;
}

void Career::ScoreCurrentRace() {
    if (CareerSeason* season = CurrentSeason(); season != nullptr) {
        season->ScoreRace();
    }
}

// A season still in progress is thrown away and counted as aborted; one with another status stays
// in the list behind the new one, though Save writes only the last.
void Career::NewSeason() {
    if (GetSeasonStatus() == CareerSeason::kStatusInProgress) {
        RemoveCurrentSeason();
        // The player's record keeps the count of seasons given up.
        abortedSeasons = SaturatingAdd(abortedSeasons, 1);
    }
    auto season = std::make_unique<CareerSeason>();
    season->InitNew();
    seasons_.push_back(std::move(season));
}

bool Career::StartCurrentRace() {
    CareerSeason* season = CurrentSeason();
    return season != nullptr && season->StartRace();
}

namespace {

// A place of 1 or more as it is; none (not yet set) counts as the last of the field; 0 when the field is not
// known either, which leaves the average alone.
int32_t PlaceOrLast(int32_t place, int32_t fieldSize) {
    // For example, a place of 0 in a field of 20 counts as 20.
    return place >= 1 ? place : std::max(fieldSize, 0);
}

// The running average of places over n races, with this one's place (when it has one) taken in.
float AveragePlace(float average, int32_t place, float n) {
    if (place < 1) {
        return average;
    }
    // The old average stands for the n - 1 races before: 4.0 after three races and then an eighth
    // place give (8 + 3 * 4) / 4 = 5. For the first race the old average has no weight. The result
    // is held between 1 and 22.
    return std::clamp((static_cast<float>(place) + (n - 1.0f) * average) / n, 1.0f, 22.0f);
}

} // namespace

// Books the start of a race in the career totals; practice and qualifying are ignored. Nothing
// here detects a repeated call, so it belongs to one moment per race. It also has to come before
// RecordSession, which divides by the totalRaces raised here.
void Career::RecordRaceStart() {
    PlayerSessionResult player;
    if (gSession.sessionType != kSessionRace || links.playerResult == nullptr ||
        !links.playerResult(player)) {
        return;
    }
    totalRaces = SaturatingAdd(totalRaces, 1);
    const float n = static_cast<float>(totalRaces);
    avgStartPosition = AveragePlace(avgStartPosition, PlaceOrLast(player.gridPosition, player.fieldSize), n);
    if (gPlayerFile.opponents[0].value > 0) {
        // Opponent strength has its own race count, because races without opponents must not thin
        // out its average. A strength of 100 after one race at 80 gives (100 + 80) / 2 = 90.
        totalRacesWithAI = SaturatingAdd(totalRacesWithAI, 1);
        const float m = static_cast<float>(totalRacesWithAI);
        const float strength = static_cast<float>(gPlayerFile.aiDriverStrength.value);
        avgOpponentStrength = std::clamp((strength + (m - 1.0f) * avgOpponentStrength) / m, 70.0f, 120.0f);
    }
    // The setting is a fraction and the average a percentage: 0.5 counts as 50.
    const float distance = gPlayerFile.raceLength[0].value * 100.0f;
    avgRaceDistance = std::clamp((distance + (n - 1.0f) * avgRaceDistance) / n, 5.0f, 100.0f);
    const int mode = gPlayerFile.settingsType.value;
    if ((mode == static_cast<int>(GameMode::Race) || mode == static_cast<int>(GameMode::Championship)) &&
        player.gridPosition == 1) {
        totalPoles = SaturatingAdd(totalPoles, 1);
    }
}

// Adds a session's result to the career. Laps and the best lap count for any session; finishing
// place, win and points only for a race. Like RecordRaceStart it has no latch, so a second call
// for the same session would count it twice.
void Career::RecordSession() {
    PlayerSessionResult player;
    if (links.playerResult == nullptr || !links.playerResult(player)) {
        return;
    }
    PlayerTrackStat* stat = GetTrackStat(gPlayerFile.sceneFile.value.Text());
    if (stat != nullptr) {
        stat->totalNumLaps = SaturatingAdd(stat->totalNumLaps, player.laps);
        // Times of zero or less mean no lap, so the first real time is taken as it is and later
        // ones only when faster.
        if (player.bestLap > 0.0f && (stat->bestLapTime <= 0.0f || player.bestLap < stat->bestLapTime)) {
            stat->bestLapTime = player.bestLap;
        }
    }
    totalLaps = SaturatingAdd(totalLaps, player.laps);
    if (gSession.sessionType != kSessionRace) {
        return;
    }
    // A race whose start was not recorded still counts as one for the average.
    const float n = static_cast<float>(std::max(totalRaces, 1));
    const int32_t place = PlaceOrLast(player.place, player.fieldSize);
    avgFinishPosition = AveragePlace(avgFinishPosition, place, n);
    // Only a race the player finished first is won: one left at the start, before a lap was done, may
    // still show the player first in the running order.
    if (player.place == 1 && player.finished) {
        totalWins = SaturatingAdd(totalWins, 1);
    }
    const int mode = gPlayerFile.settingsType.value;
    if (mode == static_cast<int>(GameMode::Race) || mode == static_cast<int>(GameMode::Championship)) {
        // The same rule as in SeasonDriver::RecordResult, applied to the career's own total, which
        // also grows in single races outside a season.
        const auto needed = static_cast<int64_t>(std::floor(kClassifiedShare * player.lapLimit));
        if (!player.disqualified && player.laps >= needed) {
            totalPointsScored = SaturatingAdd(totalPointsScored, PointsForPlace(place));
        }
    }
}

// Finds the statistic of a track or creates one, so apart from an empty or null name it gives a
// valid pointer. Creating one also moves the selection in gSceneList to look up the track's name.
PlayerTrackStat* Career::GetTrackStat(const char* trackFile) {
    if (trackFile == nullptr || trackFile[0] == '\0') {
        return nullptr;
    }
    if (PlayerTrackStat* found = FindTrackStat(trackFile); found != nullptr) {
        return found;
    }
    auto stat = std::make_unique<PlayerTrackStat>();
    gSceneList.SelectByFile(trackFile);
    const SceneEntry* scene = gSceneList.GetCurrent();
    // The selected scene lends its name only when the file's own name starts with it, so a
    // selection that is some other track is not taken for this one.
    if (scene != nullptr && scene->name[0] != '\0' &&
        strncasecmp(scene->name, BaseName(trackFile), std::strlen(scene->name)) == 0) {
        stat->trackName.Assign(scene->name);
    } else {
        // Otherwise the name comes from the file, less its last extension: "hill.v2.gdb" becomes
        // "hill.v2". A dot in first place is kept, as cutting there would leave no name.
        std::string name = BaseName(trackFile);
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
            name.resize(dot);
        }
        stat->trackName.Assign(name.c_str());
    }
    stat->trackFile.Assign(trackFile);
    // The list holds owning pointers, so growing it moves only those; statistics handed out
    // earlier stay where they are.
    trackStats_.push_back(std::move(stat));
    return trackStats_.back().get();
}

PlayerTrackStat* Career::FindTrackStat(const char* trackFile) {
    if (trackFile == nullptr) {
        return nullptr;
    }
    for (const std::unique_ptr<PlayerTrackStat>& stat : trackStats_) {
        // The file name, without regard to case, is what identifies a track; its display name is
        // not compared.
        if (strcasecmp(stat->trackFile.Text(), trackFile) == 0) {
            return stat.get();
        }
    }
    return nullptr;
}

PlayerTrackStat* Career::TrackStat(int i) {
    return i >= 0 && i < TrackStatCount() ? trackStats_[static_cast<size_t>(i)].get() : nullptr;
}

// Tries the line against the tables until one key fits, and stores the value straight into the
// matching member. A line that fits none returns false and changes nothing.
bool Career::ReadCareerKey(FileLine& line) {
    for (const IntKey& key : kIntKeys) {
        if (line.GetInts(key.name, &(this->*key.field))) {
            return true;
        }
    }
    for (const FloatKey& key : kFloatKeys) {
        if (line.GetFloats(key.name, &(this->*key.field))) {
            return true;
        }
    }
    for (const SettingKey& key : kSettingKeys) {
        if (key.intField != nullptr) {
            if (line.GetInts(key.name, &(championship.*key.intField))) {
                return true;
            }
        } else if (key.byteField != nullptr) {
            // The member is a single byte while GetInts fills an int, so the value goes through a
            // local one and is reduced to 0 or 1.
            int value = 0;
            if (line.GetInts(key.name, &value)) {
                championship.*key.byteField = value != 0 ? 1 : 0;
                return true;
            }
        } else if (line.GetFloats(key.name, &(championship.*key.floatField))) {
            return true;
        }
    }
    return false;
}

// Reads one track's block up to an empty line, the next block's header or the end of the file. A
// true result means that line still holds an unhandled header, which the caller must process
// before reading on.
bool Career::ReadTrackStat(TextFile& file, FileLine& line) {
    auto stat = std::make_unique<PlayerTrackStat>();
    bool headerLeft = false;
    FileLineKind kind = kLineNothing;
    while (line.ReadNext(file, kind)) {
        if (kind == kLineEmpty) {
            break;
        }
        if (kind != kLineNormal) {
            continue;
        }
        // The next block ends this one; the caller reads it, so that any number of statistics in a row is
        // read in file order without nesting.
        if (std::strstr(line.line, kTrackStatHeader) != nullptr ||
            std::strstr(line.line, kSeasonHeader) != nullptr) {
            headerLeft = true;
            break;
        }
        ReadText(line, "TRACKNAME", stat->trackName);
        ReadText(line, "TRACKFILE", stat->trackFile);
        line.GetInts("TOTALNUMLAPS", &stat->totalNumLaps);
        line.GetFloats("BESTLAPTIME", &stat->bestLapTime);
        // A career total or setting that stands among the track's lines is still taken in.
        ReadCareerKey(line);
    }
    // The first statistic for a track file wins; a later one for the same file is dropped.
    if (FindTrackStat(stat->trackFile.Text()) == nullptr) {
        trackStats_.push_back(std::move(stat));
    }
    return headerLeft;
}

bool Career::Load(const char* fileName) {
    // Cleared before anything can fail, so a file that could not be opened leaves no damage text,
    // and only a file refused as damaged does.
    damage_.clear();
    TextFile file;
    if (fileName == nullptr || !file.OpenRead(fileName, 1)) {
        return false;
    }
    // A damaged file is refused before it changes anything.
    damage_ = CareerFileDamage(file);
    if (!damage_.empty()) {
        TRACE(1, "The career file %s is damaged and was not read: %s", FileSystemPath(fileName).c_str(),
              damage_.c_str());
        return false;
    }
    // The file is laid over the present career without a Reset: keys it lacks keep their values,
    // and tracks already known keep their statistics.
    FileLine line;
    FileLineKind kind = kLineNothing;
    bool headerLeft = false;
    // headerLeft is tested first, so that a header left over by ReadTrackStat is handled before
    // ReadNext replaces the line.
    while (headerLeft || line.ReadNext(file, kind)) {
        headerLeft = false;
        if (kind != kLineNormal) {
            continue;
        }
        if (std::strstr(line.line, kSeasonHeader) != nullptr) {
            auto season = std::make_unique<CareerSeason>();
            // A season block without any lines is ignored and does not displace a season already
            // held.
            if (season->Read(file, line)) {
                // Only the current season is ever saved; one read before it in the same file is replaced.
                if (!seasons_.empty()) {
                    seasons_.pop_back();
                }
                seasons_.push_back(std::move(season));
            }
        } else if (std::strstr(line.line, kTrackStatHeader) != nullptr) {
            headerLeft = ReadTrackStat(file, line);
            kind = kLineNormal;
        } else {
            ReadCareerKey(line);
        }
    }
    file.Close();
    return true;
}

bool Career::WriteAll(TextFile& file) const {
    bool ok = true;
    // Comes first because CareerFileDamage refuses a file without this line.
    Put(file, ok, "%s\n", kCareerHeader);
    for (const IntKey& key : kIntKeys) {
        Put(file, ok, "%s=%d\n", key.name, this->*key.field);
    }
    for (const FloatKey& key : kFloatKeys) {
        Put(file, ok, "%s=%f\n", key.name, static_cast<double>(this->*key.field));
    }
    Put(file, ok, "%s\n", kChampionshipComment);
    for (const SettingKey& key : kSettingKeys) {
        if (key.intField != nullptr) {
            Put(file, ok, "%s=%d\n", key.name, championship.*key.intField);
        } else if (key.byteField != nullptr) {
            Put(file, ok, "%s=%d\n", key.name, championship.*key.byteField);
        } else {
            Put(file, ok, "%s=%f\n", key.name, static_cast<double>(championship.*key.floatField));
        }
    }
    if (!seasons_.empty()) {
        // Write stands left of the && so that the season is attempted even after an earlier
        // failure.
        ok = seasons_.back()->Write(file) && ok;
    }
    for (const std::unique_ptr<PlayerTrackStat>& stat : trackStats_) {
        // No empty line separates the statistics: the next header ends the block before it, and
        // the empty line at the very end closes the last.
        Put(file, ok, "%s\n", kTrackStatHeader);
        Put(file, ok, "TrackName=%s\n", stat->trackName.Text());
        Put(file, ok, "TrackFile=%s\n", stat->trackFile.Text());
        Put(file, ok, "TotalNumLaps=%d\n", stat->totalNumLaps);
        Put(file, ok, "BestLapTime=%f\n", static_cast<double>(stat->bestLapTime));
    }
    Put(file, ok, "\n");
    return ok;
}

bool Career::Save(const char* fileName) const {
    if (fileName == nullptr || fileName[0] == '\0') {
        return false;
    }
    // The old file stays whole until the new one is on the disk: written beside it, then put in its place.
    const std::string tempName = std::string(fileName) + ".tmp";
    // A temporary file left from an earlier attempt may be write-protected, which would keep it
    // from being opened for writing.
    MakeFileWritable(tempName.c_str());
    TextFile file;
    if (!file.OpenWrite(tempName.c_str(), 0, 1, true)) {
        return false;
    }
    const bool written = WriteAll(file);
    // The order matters: the file is closed whatever happened, since it must be shut before it is
    // renamed or removed and the last data may fail only then. The old career file is replaced
    // only when both writing and closing succeeded; otherwise the temporary file is removed.
    if (!file.Close() || !written || !ReplaceFile(tempName.c_str(), fileName)) {
        RemoveFile(tempName.c_str());
        return false;
    }
    return true;
}
