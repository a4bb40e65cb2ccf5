/*
 * Manages the per-mode rule settings of a player profile, held as arrays with the working values
 * in copy 0 and each mode's own values at that mode's number. Choosing a mode copies its values
 * into copy 0 and then works out the session lengths from the season data. The championship values
 * can also be moved to and from the career record; reloading them leaves copy 0 alone until the
 * mode is chosen again. The rest answers questions that depend on the mode or session, and starts
 * championship scoring.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/name_tree.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"

namespace {

constexpr int kLiveCopy = 0;
// The mode number doubles as the array index, so renumbering GameMode also moves where these
// settings live.
constexpr int kChampionshipCopy = static_cast<int>(GameMode::Championship);

// Before the season data is consulted, the live race distance starts from these.
constexpr int32_t kBaseQualifyLaps = 12;
constexpr int32_t kBaseRaceLaps = 5;
constexpr int32_t kBaseRaceTime = 15; // minutes
constexpr float kShortestRaceFraction = 0.05f;
constexpr int32_t kFewestRaceLaps = 3;

constexpr int32_t kTestDaySession = 1;
constexpr int32_t kQuickRaceSession = 7;

// Compared with gSession.sessionType, whereas the two constants above are stored in raceSession.
constexpr int kQualifySession = 5;
constexpr int kRaceSession = 7;

// Truncation toward zero that saturates instead of overflowing, for products of season data and a
// fraction that may come from outside.
int32_t TruncateToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is the first float past the int32_t range, because 2147483647 has no exact float form.
    // Casting a value outside the range would be undefined behaviour.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

} // namespace

// A mode outside 1 to 6 is refused before anything changes; 0 is refused too, since copy 0 is the
// target.
bool PlayerFile::SetSettingsType(int mode) {
    if (mode < 1 || mode > 6) {
        return false;
    }
    settingsType.Set(mode);

    failureRate[kLiveCopy].Set(failureRate[mode].value);
    reconnaissance[kLiveCopy].Set(reconnaissance[mode].value);
    gridWalkthrough[kLiveCopy].Set(gridWalkthrough[mode].value);
    formationLap[kLiveCopy].Set(formationLap[mode].value);
    flagRules[kLiveCopy].Set(flagRules[mode].value);
    weather[kLiveCopy].Set(weather[mode].value);
    timeScaledWeather[kLiveCopy].Set(timeScaledWeather[mode].value);
    qualifyLaps[kLiveCopy].Set(qualifyLaps[mode].value);
    raceLaps[kLiveCopy].Set(raceLaps[mode].value);
    raceTime[kLiveCopy].Set(raceTime[mode].value);
    raceLength[kLiveCopy].Set(raceLength[mode].value);
    opponents[kLiveCopy].Set(opponents[mode].value);
    fuelConsumptionMultiplier[kLiveCopy].Set(fuelConsumptionMultiplier[mode].value);
    tireWearMultiplier[kLiveCopy].Set(tireWearMultiplier[mode].value);
    speedCompensation[kLiveCopy].Set(speedCompensation[mode].value);

    if (mode == static_cast<int>(GameMode::TestDay)) {
        raceSession.Set(kTestDaySession);
    } else if (mode == static_cast<int>(GameMode::QuickRace)) {
        raceSession.Set(kQuickRaceSession);
    }

    // The negative fraction selects the raceLength copied above, so this call has to follow that
    // copy.
    ApplyRaceLengthRules(-1.0f);
    return true;
}

// Starts from the base lengths, then replaces each one the season data names. Qualifying laps are
// taken as they stand; race laps and race time are scaled by the fraction.
void PlayerFile::ApplyRaceLengthRules(float fraction) {
    qualifyLaps[kLiveCopy].Set(kBaseQualifyLaps);
    raceLaps[kLiveCopy].Set(kBaseRaceLaps);
    raceTime[kLiveCopy].Set(kBaseRaceTime);

    // The negated comparisons here and below also catch NaN, which fails every ordering test.
    if (!(fraction > 0.0f)) {
        fraction = raceLength[kLiveCopy].value;
    }
    if (!(fraction >= kShortestRaceFraction)) {
        fraction = kShortestRaceFraction;
    }

    // Without a season entry for the scene, the base values of 12 laps, 5 laps and 15 minutes
    // stand.
    const NameTreeNode* race = SeasonRaces::Find(sceneDescription.value.Text());
    if (race == nullptr) {
        return;
    }
    if (const NameTreeNode* laps = race->FindChild("QualifyLaps")) {
        qualifyLaps[kLiveCopy].Set(TextToInt(laps->GetValue()));
    }
    if (const NameTreeNode* laps = race->FindChild("RaceLaps")) {
        IntEntry& live = raceLaps[kLiveCopy];
        live.Set(TextToInt(laps->GetValue()));
        // Truncates, then applies the minimum: 50 laps at 0.5 give 25, while 50 at 0.05 give 2,
        // raised to 3.
        live.Set(std::max(TruncateToInt(static_cast<float>(live.value) * fraction), kFewestRaceLaps));
    }
    if (const NameTreeNode* time = race->FindChild("RaceTime")) {
        IntEntry& live = raceTime[kLiveCopy];
        live.Set(TextToInt(time->GetValue()));
        // Adding 0.5 rounds to the nearest minute: 25 at 0.5 is 12.5, which becomes 13.
        live.Set(TruncateToInt(static_cast<float>(live.value) * fraction + 0.5f));
    }
}

// Reads the championship copy, not the working one. RestoreChampionshipSettings mirrors it entry
// by entry, so a new setting belongs in both.
bool PlayerFile::StoreChampionshipSettings() {
    ChampionshipSettings& record = career.championship;
    const int c = kChampionshipCopy;
    record.failureRate = failureRate[c].value;
    record.reconnaissance = reconnaissance[c].value;
    record.gridWalkthrough = gridWalkthrough[c].value;
    record.formationLap = formationLap[c].value;
    record.flagRules = flagRules[c].value;
    record.weather = weather[c].value;
    record.timeScaledWeather = timeScaledWeather[c].value;
    record.qualifyLaps = qualifyLaps[c].value;
    record.raceLaps = raceLaps[c].value;
    record.raceTime = raceTime[c].value;
    record.raceLength = raceLength[c].value;
    record.opponents = opponents[c].value;
    record.fuelConsumptionMultiplier = fuelConsumptionMultiplier[c].value;
    record.tireWearMultiplier = tireWearMultiplier[c].value;
    record.speedCompensation = speedCompensation[c].value;
    return true;
}

bool PlayerFile::RestoreChampionshipSettings() {
    const ChampionshipSettings& record = career.championship;
    const int c = kChampionshipCopy;
    failureRate[c].Set(record.failureRate);
    reconnaissance[c].Set(record.reconnaissance);
    gridWalkthrough[c].Set(record.gridWalkthrough);
    formationLap[c].Set(record.formationLap);
    flagRules[c].Set(record.flagRules);
    weather[c].Set(record.weather);
    timeScaledWeather[c].Set(record.timeScaledWeather);
    qualifyLaps[c].Set(record.qualifyLaps);
    raceLaps[c].Set(record.raceLaps);
    raceTime[c].Set(record.raceTime);
    raceLength[c].Set(record.raceLength);
    opponents[c].Set(record.opponents);
    fuelConsumptionMultiplier[c].Set(record.fuelConsumptionMultiplier);
    tireWearMultiplier[c].Set(record.tireWearMultiplier);
    speedCompensation[c].Set(record.speedCompensation);
    return true;
}

// The mask limits aids in multiplayer only. There, a bit outside 0 to 31 counts as not allowed,
// which also keeps the shift defined.
bool PlayerFile::IsAidAllowed(int aidBit) const {
    if (settingsType.value != static_cast<int32_t>(GameMode::Multiplayer)) {
        return true;
    }
    if (aidBit < 0 || aidBit > 31) {
        return false;
    }
    // A mask of 5 (binary 101) allows bits 0 and 2 and refuses bit 1.
    return ((static_cast<uint32_t>(multiAllowedAids.value) >> aidBit) & 1u) != 0;
}

int32_t PlayerFile::GetInactiveSleepTime() const {
    const int32_t sleepTime = inactiveSleepTime.value;
    // A host keeps serving its clients while in the background.
    if (gSession.IsServer()) {
        // A stored 50 becomes 1 and a stored -5 becomes -1.
        return std::clamp(sleepTime, -1, 1);
    }
    return sleepTime;
}

// Joins the copy's vehicle filter and the database's "Game Filter" with a space. A bad copy index
// yields an empty text.
void PlayerFile::GetOpponentFilter(int copyIndex, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (copyIndex < 0 || copyIndex >= kModeCopies) {
        return;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", allowedVehicles[copyIndex].value.Text());
    const char* gameFilter = gGameDatabase.GetValue("Game Filter");
    if (gameFilter == nullptr || gameFilter[0] == '\0') {
        return;
    }
    const size_t length = std::strlen(buffer);
    const size_t filterLength = std::strlen(gameFilter);
    // The filter is added whole or not at all. With size 16, 8 characters plus a filter of 6 need
    // exactly 16 bytes with space and terminator; a filter of 7 is dropped.
    if (length + filterLength + 1 < static_cast<size_t>(size)) {
        buffer[length] = ' ';
        std::memcpy(buffer + length + 1, gameFilter, filterLength + 1);
    }
}

void PlayerFile::ScoreChampionshipRace() {
    const int session = gSession.sessionType;
    // The link is tested for null before it is called, and it is asked only when session and mode
    // already match.
    if ((session == kQualifySession || session == kRaceSession) &&
        settingsType.value == static_cast<int32_t>(GameMode::Championship) &&
        links.sessionHalfRun != nullptr && links.sessionHalfRun()) {
        career.ScoreCurrentRace();
    }
}
