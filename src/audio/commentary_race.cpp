/*
 * Turns what happens on track into phrase requests for the global commentary queue. Links hands
 * out the event hooks as function pointers; a hook checks that commentary is on, that the slot
 * holds a car and that the session fits, then picks a phrase by whose car it is. gCommentaryStats
 * is the memory between calls: the last place announced per car, the yellow state per sector and
 * each car's relation to the player. ClassifyCars must therefore run before SayGridOrder, which
 * reads those relations. Where a newer message makes an older one stale, the older one is
 * withdrawn first.
 */
#include "audio/commentary_race.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/commentary.h"
#include "audio/season_facts.h"
#include "game/career.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "vehicle/dynman.h"
#include "vehicle/pit_state.h"
#include "vehicle/scoring.h"
#include "vehicle/vehicle_slot.h"

namespace {

bool RaceCommentaryOn() {
    return gPlayerFile.commentaryDetail.value != 0 && gPlayerFile.announcerVolume.value != 0.0f;
}

bool RaceSay(int32_t phrase, int32_t a = -1, int32_t b = -1, int32_t value = -1) {
    CommentaryEvent event;
    event.Set(phrase, a, b, value);
    return gCommentary.Queue(event);
}

void Cancel(int32_t phrase) {
    gCommentary.Cancel(phrase);
}

void Drop(int32_t phrase) {
    gCommentary.RemoveQueued(phrase);
}

bool RaceOver() {
    return gSession.racePhase == kPhaseOver;
}

bool InRace() {
    return gSession.sessionType == kSessionRace;
}

bool InQualifying() {
    return gSession.sessionType == kSessionQualify;
}

bool Multiplayer() {
    return gPlayerFile.settingsType.Get() == GameMode::Multiplayer;
}

// The occupied car of a slot, null otherwise.
VehicleSlot* CarAt(int slot) {
    VehicleSlot* car = gDynMan.Slot(slot);
    return car != nullptr && car->IsOccupied() ? car : nullptr;
}

// The local player's car: null on a dedicated host, in attract mode or without a local driver.
VehicleSlot* PlayerCar() {
    return CarAt(gCommentaryStats.playerSlot);
}

// The first test matters when there is no local car: with playerSlot -1, a hook called with slot
// -1 would otherwise pass as the player's.
bool IsPlayer(int slot) {
    return gCommentaryStats.playerSlot >= 0 && slot == gCommentaryStats.playerSlot;
}

int32_t DriverOf(const VehicleSlot& car) {
    return car.commentaryDriverPhrase;
}

int32_t RaceTeamOf(const VehicleSlot& car) {
    return car.commentaryTeamPhrase;
}

// The car in the running position of that place (1 the leader); null when no car holds it.
VehicleSlot* RaceCarInPlace(int place) {
    if (place < 1 || place > VehicleScoring::kNoCar) {
        return nullptr;
    }
    VehicleSlot* car = gSteward.SlotAtPosition(place - 1);
    // The running order and the places stored in the cars can disagree while a new order is being
    // applied, so the car must also report the place asked for.
    return car != nullptr && car->IsOccupied() && car->scoring.place == place ? car : nullptr;
}

float RaceDistanceSquared(const VehicleSlot& a, const VehicleSlot& b) {
    float pa[3];
    float pb[3];
    EulerAngles angles;
    a.vehicle.GetPose(pa, angles);
    b.vehicle.GetPose(pb, angles);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sum += (pa[i] - pb[i]) * (pa[i] - pb[i]);
    }
    return sum;
}

// The lap counts whose remainder is announced (with the laps to go).
bool AnnouncedLapsLeft(int laps) {
    return (laps >= 2 && laps <= 12) || laps == 15 || laps == 20 || laps == 25 || laps == 30 || laps == 35 ||
           laps == 40 || laps == 50;
}

// Per flag sector (0 the last, 1 the first, 2 the second): its yellow warning, its all-clear and the warning
// of the sector before it, which a new yellow here supersedes.
struct SectorPhrases {
    int32_t warning;
    int32_t clear;
    int32_t previousWarning;
};
constexpr SectorPhrases kSectorPhrases[3] = {{138, 137, 134}, {134, 133, 136}, {136, 135, 138}};

} // namespace

// The hooks are static, so the pointers need no object. SayPitThisLap, SayGridOrder, ClassifyCars
// and OnQualifyPlaceChange are not in the table and are called by name; a new event hook cannot be
// reached through the table until it is assigned here.
CommentaryRaceLinks CommentaryRaceHooks::Links() {
    CommentaryRaceLinks links;
    links.onPositionChange = &OnPositionChange;
    links.onSplitTime = &OnSplitTime;
    links.onLapEvent = &OnLapEvent;
    links.onPlayerLapCompleted = &OnPlayerLapCompleted;
    links.onVehicleFinish = &OnVehicleFinish;
    links.onDisqualified = &OnDisqualified;
    links.onPenalty = &OnPenalty;
    links.onFlag = &OnFlag;
    links.onRetirement = &OnRetirement;
    links.onPlayerPitRequest = &OnPlayerPitRequest;
    links.onPitEntry = &OnPitEntry;
    links.onPitExit = &OnPitExit;
    links.onSectorFlag = &OnSectorFlag;
    links.onRetired = &OnRetired;
    links.mentionVehicle = &MentionVehicle;
    links.onContact = &OnContact;
    links.onIncident = &OnIncident;
    return links;
}

// A place is remembered only once the queue has taken its phrase, so a refused or unannounced
// change can still be told later. An opponent is announced just for taking the lead after at least
// one completed lap; the player for taking the lead and, partly by chance, for other gains.
void CommentaryRaceHooks::OnPositionChange(int slot, int oldPlace, int newPlace) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || !InRace() || newPlace == oldPlace) {
        return;
    }
    CommentaryStats::CarStats& stats = gCommentaryStats.cars[slot];
    if (newPlace == stats.lastAnnouncedPlace) {
        return;
    }
    bool queued = false;
    if (IsPlayer(slot)) {
        if (newPlace == 1) {
            // Both older messages are withdrawn, since they tell of a place or a pass that the new
            // lead has overtaken.
            Drop(259);
            Drop(120);
            queued = RaceSay(120, newPlace);
        } else if (oldPlace > 0 && newPlace > 0 && newPlace < oldPlace) {
            // The pass is named only when the overtaken car is right there and the player did not just
            // bump it out of the way.
            // The order is being applied: the car now behind may not have its new place yet.
            VehicleSlot* passed = gSteward.SlotAtPosition(newPlace);
            // SlotAtPosition counts from 0, so index newPlace is the car one place behind: after a
            // move from 5 to 4, index 4 is the fifth car. If the order still shows the player's
            // own car there, nobody is taken as passed.
            if (passed == car || (passed != nullptr && !passed->IsOccupied())) {
                passed = nullptr;
            }
            const float now = static_cast<float>(gClock.sessionTime);
            // The random draw stands last, so it is made only when the pass itself qualifies. With
            // draws spread evenly over 0 to 1, three passes in four are spoken, and a quarter of
            // those name the driver (259) instead of the place (120).
            if (passed != nullptr && passed->vehicle.pit.inPitLane == 0 &&
                passed->scoring.status == VehicleScoring::kStatusRunning && car->scoring.laps >= 1 &&
                RaceDistanceSquared(*car, *passed) <= kPassDistanceSquared &&
                now - stats.lastContactTime > kPassContactQuiet && gEffectsRandom.Uniform() < 0.75f) {
                Drop(259);
                Drop(120);
                queued = gEffectsRandom.Uniform() < 0.25f ? RaceSay(259, DriverOf(*passed))
                                                          : RaceSay(120, newPlace);
            }
        }
    } else if (newPlace == 1 && car->scoring.laps >= 1) {
        queued = RaceSay(198, DriverOf(*car));
    }
    if (queued) {
        stats.lastAnnouncedPlace = newPlace;
    }
}

void CommentaryRaceHooks::OnSplitTime(int slot, int line) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || !IsPlayer(slot) || (line != 1 && line != 2)) {
        return;
    }
    if (InQualifying()) {
        const VehicleSlot* leader = gSteward.SlotAtPosition(0);
        if (leader != nullptr && leader->IsOccupied()) {
            const float best = leader->scoring.bestLapLines[line];
            const float mine = car->scoring.lineTimes[line];
            if (best > 0.0f) {
                const bool slower = best < mine;
                RaceSay(line == 1 ? (slower ? 13 : 19) : (slower ? 14 : 20));
            }
        }
    }
    if (line == 2 && car->vehicle.pit.requestState == VehiclePitState::kRequestAsked) {
        SayPitThisLap(slot);
    }
}

void CommentaryRaceHooks::SayPitThisLap(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr) {
        return;
    }
    if (IsPlayer(slot)) {
        RaceSay(52, RaceTeamOf(*car));
    } else if (InRace()) {
        RaceSay(196, RaceTeamOf(*car));
    }
}

void CommentaryRaceHooks::OnLapEvent(int point, int slot, int previousHolder) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver()) {
        return;
    }
    const int32_t driver = DriverOf(*car);
    if (InQualifying()) {
        if (point == 0) {
            // Place 1 is recorded here so that OnQualifyPlaceChange finds it unchanged and does
            // not announce it a second time.
            gCommentaryStats.cars[slot].lastAnnouncedPlace = 1;
            const bool held = previousHolder == slot;
            if (IsPlayer(slot) || !Multiplayer()) {
                for (int32_t phrase : {10, 16, 3, 33}) {
                    Cancel(phrase);
                }
            }
            if (IsPlayer(slot)) {
                RaceSay(held ? 10 : 16, driver);
            } else if (!Multiplayer()) {
                RaceSay(held ? 3 : 33, driver);
            }
        } else if ((point == 1 || point == 2) && !IsPlayer(slot) && car->scoring.laps >= 1 &&
                   !Multiplayer()) {
            const int32_t phrase = point == 1 ? 4 : 5;
            Cancel(phrase);
            RaceSay(phrase, driver);
        }
    } else if (InRace() && point == 0 && car->scoring.laps >= 2 &&
               car->scoring.laps < gSessionRules.lapLimit - 1) {
        // Reached from the second completed lap up to two before the limit: with a limit of 50,
        // laps 2 to 48. Both phrases are cancelled because a newer event by either side makes the
        // older one stale.
        Cancel(72);
        Cancel(262);
        RaceSay(IsPlayer(slot) ? 72 : 262, driver);
    }
}

namespace {

// When the car ended lap n: the player's car is told of its lap before scoring notes the lap's end, which
// is now.
float LapEnd(const VehicleSlot& car, int n) {
    const float stored = car.scoring.GetLapEndTime(n);
    if (stored < 0.0f && IsPlayer(car.index) && n == car.scoring.laps) {
        return static_cast<float>(gClock.sessionTime);
    }
    return stored;
}

} // namespace

// Whole seconds between the two cars at the last lap the car behind has completed; -1 when a
// needed time is unknown, 9999 for a lap or more. If the car ahead ended lap 10 at 900.0 and the
// one behind at 903.7, the result is 3; had the car ahead also ended lap 11 by 903.7, it would be
// 9999. A negative difference becomes 0.
int32_t CommentaryRaceHooks::GapBetween(const VehicleSlot& ahead, const VehicleSlot& behind) {
    const int common = behind.scoring.laps;
    const float behindAt = LapEnd(behind, common);
    const float aheadAt = LapEnd(ahead, common);
    if (common < 1 || behindAt < 0.0f || aheadAt < 0.0f) {
        return -1;
    }
    // The car ahead crossed the line once more before the car behind reached it: a lap or more apart.
    if (ahead.scoring.laps > common) {
        const float aheadNext = LapEnd(ahead, common + 1);
        if (aheadNext >= 0.0f && aheadNext <= behindAt) {
            return 9999;
        }
    }
    return static_cast<int32_t>(std::max(0.0f, behindAt - aheadAt));
}

// Queues the player's place, then the gaps to the cars ahead and behind, then the laps to go. For
// the leader, place - 1 is 0 and RaceCarInPlace returns null, so the lead needs no special case.
void CommentaryRaceHooks::OnPlayerLapCompleted(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || !InRace() || !IsPlayer(slot)) {
        return;
    }
    const int place = car->scoring.place;
    RaceSay(41, place);
    if (VehicleSlot* ahead = RaceCarInPlace(place - 1)) {
        const int32_t gap = GapBetween(*ahead, *car);
        if (gap >= 0) {
            RaceSay(1, DriverOf(*ahead), ahead->scoring.place, gap);
        }
    }
    if (VehicleSlot* behind = RaceCarInPlace(place + 1);
        behind != nullptr && behind->scoring.status != VehicleScoring::kStatusRetired) {
        const int32_t gap = GapBetween(*car, *behind);
        if (gap >= 0) {
            RaceSay(2, DriverOf(*behind), behind->scoring.place, gap);
        }
    }
    const VehicleSlot* viewed = gDynMan.viewed != nullptr ? gDynMan.viewed : car;
    // INT32_MAX stands for a race without a lap limit, where there are no laps left to count.
    if (gSessionRules.lapLimit == INT32_MAX) {
        return;
    }
    const int left = gSessionRules.lapLimit - viewed->scoring.laps;
    if (left == 1) {
        RaceSay(273);
    } else if (AnnouncedLapsLeft(left)) {
        RaceSay(272, left);
    }
}

void CommentaryRaceHooks::OnVehicleFinish(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || car->scoring.status != VehicleScoring::kStatusFinished ||
        car->scoring.penaltyCount != 0) {
        return;
    }
    const int place = car->scoring.place;
    if (IsPlayer(slot)) {
        const GameMode mode = gPlayerFile.settingsType.Get();
        if (place == 1) {
            const bool known = mode >= GameMode::QuickRace && mode <= GameMode::Multiplayer;
            RaceSay(known ? Commentary::WinnerPhrase() : Commentary::kDefaultWinnerPhrase, place);
        } else {
            RaceSay(mode == GameMode::Championship && place > 6 ? 157 : 158, place);
        }
        // The title within reach: more points ahead of every opponent than the races left can bring them.
        CareerSeason* season = mode == GameMode::Championship ? gPlayerFile.career.CurrentSeason() : nullptr;
        if (season != nullptr) {
            // GetCurrentRace counts from 0, so this leaves the races after the present one. With 3
            // left and the best opponent on 40 points the player needs more than 70: 71 says
            // phrase 159 and 70 does not. With one race or none left, nothing is said.
            const int left = CareerSeason::GetRaceCount() - season->GetCurrentRace() - 1;
            const SeasonDriver* best = SeasonFacts::Leader(season, season->GetPlayer(), true);
            const int32_t bestPoints = best != nullptr ? best->seasonPoints : 0;
            if (left > 1 && SeasonFacts::PlayerPoints(season) > bestPoints + 10 * left) {
                RaceSay(159, left);
            }
        }
    } else if (place == 1) {
        RaceSay(261, DriverOf(*car));
    } else if (place >= 2 && place <= 5) {
        RaceSay(260, DriverOf(*car), place);
    }
}

void CommentaryRaceHooks::OnDisqualified(int slot, const char* text) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || text == nullptr ||
        std::strcmp(text, "Ignored Stop/Go Penalty") != 0) {
        return;
    }
    RaceSay(IsPlayer(slot) ? 149 : 243, DriverOf(*car));
}

void CommentaryRaceHooks::OnPenalty(int slot, const char* text) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || text == nullptr || IsPlayer(slot) || RaceOver()) {
        return;
    }
    static constexpr struct {
        const char* text;
        int32_t phrase;
    } kPenalties[] = {
        {"Speeding In Pitlane", 256}, {"Cut Track", 253}, {"Jumped start", 254}, {"Ignored Blue Flags", 252}};
    // Penalties are recognised by their exact text, letter case included, so a reworded or
    // unlisted one is passed over in silence.
    for (const auto& penalty : kPenalties) {
        if (std::strcmp(text, penalty.text) == 0) {
            RaceSay(penalty.phrase, DriverOf(*car));
            return;
        }
    }
}

void CommentaryRaceHooks::OnRetirement(int slot, int32_t kind) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || !InRace() || RaceOver() || IsPlayer(slot) ||
        car->scoring.status != VehicleScoring::kStatusRunning) {
        return;
    }
    int32_t phrase = -1;
    if (kind == 0) {
        phrase = 208;
    } else if (kind == 2) {
        const int gear = car->vehicle.gear;
        // Gears 2 to 6 map to 213 to 217, gears 0 and 1 share 212, and any other value, such as
        // -1, gives 211.
        phrase = gear >= 2 && gear <= 6 ? 211 + gear : (gear == 0 || gear == 1 ? 212 : 211);
    } else if (kind == 3) {
        phrase = 220;
    }
    if (phrase >= 0) {
        RaceSay(phrase, DriverOf(*car));
    }
}

// sectorFlags remembers which sectors the player was warned of: a yellow (kind 2) sets its entry
// to 2, and an all-clear (kind 0) is considered just for an entry holding 2, so a warning never
// given is not taken back. OnSectorFlag shares this state. Kind 5 counts only for the player's car
// and steps through levels 1 to 3, where a higher level cancels the phrases of the lower ones.
void CommentaryRaceHooks::OnFlag(int kind, int /*previousKind*/, float distance, int slot, int level) {
    VehicleSlot* player = PlayerCar();
    if (!RaceCommentaryOn() || player == nullptr || player->vehicle.pit.inPitLane != 0 || RaceOver() ||
        !std::isfinite(distance)) {
        return;
    }
    const float lapLength = gTrackSectors.LapLength();
    const float flagDistance = lapLength > 0.0f ? std::clamp(distance, 0.0f, lapLength) : distance;
    const int flagSector = gTrackSectors.SectorAt(flagDistance);
    const float playerDistance = player->scoring.lapDistance;
    int playerSector = -1;
    const float fraction = gTrackSectors.FractionInSector(playerDistance, &playerSector);
    int32_t* state = flagSector >= 0 && flagSector <= 2 ? &gCommentaryStats.sectorFlags[flagSector] : nullptr;

    switch (kind) {
    case 2: {
        // A warning is given when the flag lies more than kYellowAhead in front within the
        // player's own sector, or in the next sector once the player has covered 90% of this one.
        const bool aheadHere = flagSector == playerSector && flagDistance > playerDistance + kYellowAhead;
        const bool nextSector = flagSector == TrackSectors::NextSector(playerSector) && fraction >= 0.9f;
        if (state == nullptr || !(aheadHere || nextSector)) {
            return;
        }
        const SectorPhrases& phrases = kSectorPhrases[flagSector];
        Cancel(phrases.clear);
        Cancel(phrases.previousWarning);
        Drop(phrases.warning);
        RaceSay(phrases.warning);
        *state = 2;
        break;
    }
    case 0: {
        if (state == nullptr || *state != 2 || gSteward.GetSectorFlag(flagSector) != 0) {
            return;
        }
        *state = 0;
        // The all-clear is not said for the sector the player is about to enter.
        if (!InRace() || gSession.racePhase == kPhaseRacing ||
            playerSector == TrackSectors::NextSector(flagSector)) {
            return;
        }
        const SectorPhrases& phrases = kSectorPhrases[flagSector];
        // A warning being spoken is cut off. One still waiting is removed, and nothing more needs
        // saying. One already spoken is answered by 126 when the player is in that sector,
        // otherwise by the sector's all-clear.
        if (gCommentary.currentPhrase == phrases.warning) {
            gCommentary.StopIfSpeaking(phrases.warning);
            Drop(phrases.warning);
        } else if (!gCommentary.RemoveQueued(phrases.warning)) {
            RaceSay(playerSector == flagSector ? 126 : phrases.clear);
        }
        break;
    }
    case 3:
        RaceSay(131);
        break;
    case 5:
        if (!IsPlayer(slot)) {
            return;
        }
        if (level == 1) {
            RaceSay(123);
        } else if (level == 2) {
            Cancel(123);
            RaceSay(124);
        } else if (level == 3) {
            Cancel(123);
            Cancel(124);
            RaceSay(125);
        }
        break;
    default:
        break;
    }
}

void CommentaryRaceHooks::OnPlayerPitRequest(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || !IsPlayer(slot)) {
        return;
    }
    if (car->vehicle.pit.requestState == VehiclePitState::kRequestAsked) {
        const int sector = car->scoring.currentSector;
        RaceSay(sector == 2 || sector == -1 ? 52 : 42, RaceTeamOf(*car));
    } else {
        Cancel(42);
    }
}

void CommentaryRaceHooks::OnPitEntry(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver()) {
        return;
    }
    if (!IsPlayer(slot)) {
        // The lap the car comes in on, as the pit board shows it: one byte.
        const int32_t lap = static_cast<uint8_t>(car->scoring.laps + 1);
        const int32_t driver = DriverOf(*car);
        if (InQualifying()) {
            // A car with 255 laps wraps to 0 in one byte, and 0 is not a lap to be said. From lap
            // 12 on phrase 22 is used, before it 21.
            if (lap != 0) {
                RaceSay(lap >= 12 ? 22 : 21, driver, lap);
            }
        } else if (gSession.sessionType == kSessionWarmup || InRace()) {
            RaceSay(car->scoring.place == 1 ? 179 : 178, driver, lap);
        }
    }
    if (InQualifying()) {
        OnQualifyPlaceChange(slot);
    }
}

void CommentaryRaceHooks::OnPitExit(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || IsPlayer(slot)) {
        return;
    }
    // The comparison relies on the order of the session types: everything up to and including the
    // warmup gets the plain phrase 6, as does a multiplayer race.
    if (gSession.sessionType <= kSessionWarmup || (InRace() && Multiplayer())) {
        RaceSay(6, DriverOf(*car));
        return;
    }
    if (!InRace()) {
        return;
    }
    // Other races tell the stop by its number in the car's plan: the first planned stop within a lap of
    // the car's laps is its first, second or third.
    const VehiclePitState& pit = car->vehicle.pit;
    // Phrases 180 to 182 cover three stops, hence the cap. With stops planned on laps 12 and 24, a
    // car leaving with 25 laps matches n = 1 and gets 181; a car that matches no planned stop is
    // not mentioned.
    const int32_t planned = std::min(pit.plannedStopCount, 3);
    for (int32_t n = 0; n < planned; ++n) {
        if (std::abs(pit.plannedStops[n].lap - car->scoring.laps) <= 1) {
            RaceSay(180 + n, DriverOf(*car));
            return;
        }
    }
}

void CommentaryRaceHooks::OnQualifyPlaceChange(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || !InQualifying()) {
        return;
    }
    CommentaryStats::CarStats& stats = gCommentaryStats.cars[slot];
    const int place = car->scoring.place;
    if (place == stats.lastAnnouncedPlace) {
        return;
    }
    const bool better = place > 0 && place < stats.lastAnnouncedPlace;
    // Stored before the first-lap return, so the place after one lap silently becomes the basis
    // for judging the next change.
    stats.lastAnnouncedPlace = place;
    const int laps = car->scoring.laps;
    if (laps == 1) {
        return;
    }
    if (IsPlayer(slot)) {
        if (better) {
            RaceSay(17, place);
        } else if (place != 1) {
            RaceSay(18, place);
        }
    } else if (place != 1) {
        // With two laps done, 7 is used whichever way the place moved; otherwise 8 tells a gain
        // and 9 the opposite. An opponent's first place is left to OnLapEvent.
        RaceSay(laps == 2 ? 7 : (better ? 8 : 9), DriverOf(*car), place);
    }
}

namespace {

// The season points of the driver of a car (its season slot), -1 when it has none.
int32_t SeasonPointsOf(CareerSeason& season, int slot) {
    for (int i = 0; i < CareerSeason::kOpponents; ++i) {
        const SeasonDriver* driver = season.GetOpponent(i);
        // A season driver is tied to a car by originalGridPosition, which is compared with the
        // slot number.
        if (driver->active != 0 && driver->originalGridPosition == slot) {
            return driver->seasonPoints;
        }
    }
    return -1;
}

// Keeps the difference closest to zero from below; while none at or below zero was seen, the smallest.
struct NearestBelow {
    bool any = false;
    bool belowSeen = false;
    int64_t best = 0;
    int slot = -1;

    // Offered 5, 3, -4, 2 and -1 in turn, best goes to 5, 3 and -4, stays there at 2 and ends at
    // -1. Ties keep the candidate offered first, because both comparisons are strict.
    void Offer(int64_t d, int candidate) {
        if (d <= 0) {
            if (!belowSeen || d > best) {
                best = d;
                slot = candidate;
            }
            belowSeen = true;
        } else if (!belowSeen && (!any || d < best)) {
            best = d;
            slot = candidate;
        }
        any = true;
    }
};

// From the fourth race on, opponents within 10% of the player's points compete by car number: 40
// points admit 36 to 44, and the nearest number at or below the player's is preferred. Earlier, or
// when none qualifies, points decide: with the player on 20 and others on 26, 21 and 18, the
// differences are -6, -1 and 2, so the one on 21 is chosen. Returns -1 without a season, a player
// car or a candidate.
int ChooseRival(int playerSlot) {
    CareerSeason* season = gPlayerFile.career.CurrentSeason();
    const VehicleSlot* player = CarAt(playerSlot);
    if (season == nullptr || player == nullptr) {
        return -1;
    }
    const int32_t playerPoints = season->GetPlayer()->seasonPoints;
    NearestBelow nearest;
    if (season->GetCurrentRace() >= 3) {
        for (int i = 0; i < CommentaryStats::kSlotCount; ++i) {
            const int32_t points = i == playerSlot || CarAt(i) == nullptr ? -1 : SeasonPointsOf(*season, i);
            if (points >= 0 && points >= 0.9 * playerPoints && points <= 1.1 * playerPoints) {
                nearest.Offer(static_cast<int64_t>(CarAt(i)->carNumber) - player->carNumber, i);
            }
        }
    }
    if (!nearest.any) {
        for (int i = 0; i < CommentaryStats::kSlotCount; ++i) {
            const int32_t points = i == playerSlot || CarAt(i) == nullptr ? -1 : SeasonPointsOf(*season, i);
            if (points > 0) {
                nearest.Offer(static_cast<int64_t>(playerPoints) - points, i);
            }
        }
    }
    return nearest.slot;
}

} // namespace

// Relations are -1 for an empty slot, 0 for nothing special, 1 the player, 2 a team-mate and 3 the
// championship rival. The rival is set last and so replaces a team-mate's 2. Team phrases below 0
// are not compared, since two cars without one would otherwise pass as team-mates.
void CommentaryRaceHooks::ClassifyCars() {
    const GameMode mode = gPlayerFile.settingsType.Get();
    const VehicleSlot* player = PlayerCar();
    for (int i = 0; i < CommentaryStats::kSlotCount; ++i) {
        int32_t& relation = gCommentaryStats.cars[i].relation;
        relation = 0;
        if (mode == GameMode::QuickRace) {
            continue;
        }
        const VehicleSlot* car = CarAt(i);
        if (car == nullptr) {
            relation = -1;
        } else if (car == player) {
            relation = 1;
        } else if (player != nullptr && RaceTeamOf(*car) >= 0 && RaceTeamOf(*car) == RaceTeamOf(*player)) {
            relation = 2;
        }
    }
    if (mode == GameMode::Championship) {
        const int rival = ChooseRival(gCommentaryStats.playerSlot);
        if (rival >= 0) {
            gCommentaryStats.cars[rival].relation = 3;
        }
    }
}

void CommentaryRaceHooks::SayGridOrder(int gridIndex) {
    if (!RaceCommentaryOn()) {
        return;
    }
    const int n = gridIndex + 1;
    VehicleSlot* car = nullptr;
    int cars = 0;
    // The loop goes on after the car is found, because the thresholds for the player's own place
    // need the full number of cars.
    for (int i = 0; i < CommentaryStats::kSlotCount; ++i) {
        VehicleSlot* slot = CarAt(i);
        if (slot != nullptr) {
            ++cars;
            if (car == nullptr && slot->scoring.place == n) {
                car = slot;
            }
        }
    }
    if (car == nullptr) {
        return;
    }
    const GameMode mode = gPlayerFile.settingsType.Get();
    int32_t relation = gCommentaryStats.cars[car->index].relation;
    if (mode == GameMode::QuickRace || (relation == 3 && mode != GameMode::Championship)) {
        relation = 0;
    }
    const VehicleSlot* player = PlayerCar();
    // The team-mate and rival branches compare with the player's place, and the exchanged rival
    // phrases dereference player, so both need a player car.
    if (player == nullptr && relation >= 2) {
        relation = 0;
    }
    const int p = player != nullptr ? player->scoring.place : -1;
    int32_t b = n;
    int32_t phrase = 397;
    if (relation == 1) {
        // With 20 cars, places 2 to 6 give 517 and 7 to 13 give 518, since 13 is below 13.33. With
        // 10 cars, places 2 to 4 give 517 and the later ones keep 397.
        if (n == 1) {
            phrase = 516;
        } else if (static_cast<float>(n) / static_cast<float>(cars) < 0.5f && n <= 6) {
            phrase = 517;
        } else if (static_cast<float>(n) < 2.0f * static_cast<float>(cars) / 3.0f && cars > 11) {
            phrase = 518;
        }
    } else if (relation == 2) {
        // Grid rows are places 1-2, 3-4 and so on.
        if (n < p) {
            // With the player 8th, 7th shares the row (523), 4th to 6th are near (521) and 3rd or
            // better is far (522). The 9th car is next in order but starts a new row, so it gives
            // 524 and not 523.
            phrase = n == p - 1 && n % 2 == 1 ? 523 : (p - n - 1 <= 3 ? 521 : 522);
        } else if (n > p) {
            phrase = n == p + 1 && n % 2 == 0 ? 523 : (n - p - 1 <= 3 ? 524 : 525);
        }
    } else if (relation == 3) {
        if (n < p) {
            phrase = n == p - 1 && n % 2 == 1 ? 531 : (n + 3 <= p ? 535 : 534);
        } else if (n > p) {
            phrase = n == p + 1 && n % 2 == 0 ? 531 : (n >= p + 3 ? 529 : 528);
        }
        // On an odd draw the phrase is exchanged for a counterpart that takes the player's driver
        // phrase as second subject instead of the grid place. 397 has no counterpart and stays.
        if (gEffectsRandom.Rand() % 2 == 1) {
            static constexpr int32_t kFrom[] = {528, 529, 531, 534, 535};
            static constexpr int32_t kTo[] = {526, 527, 530, 532, 533};
            for (int i = 0; i < 5; ++i) {
                if (phrase == kFrom[i]) {
                    phrase = kTo[i];
                    b = DriverOf(*player);
                    break;
                }
            }
        }
    }
    RaceSay(phrase, DriverOf(*car), b);
}

// Warns the player of a yellow in the sector ahead unless OnFlag or an earlier call has already
// marked it. Setting the sector to 2 both prevents a repeat and lets OnFlag deal with the
// all-clear later.
void CommentaryRaceHooks::OnSectorFlag(int slot, int sector) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || !IsPlayer(slot)) {
        return;
    }
    if (sector == -1) {
        sector = gTrackSectors.SectorAt(car->scoring.lapDistance);
    }
    const int ahead = TrackSectors::NextSector(sector);
    if (ahead < 0 || gSteward.GetSectorFlag(ahead) != 2 || gCommentaryStats.sectorFlags[ahead] == 2) {
        return;
    }
    if (ahead == 1 && RaceOver()) {
        return;
    }
    const SectorPhrases& phrases = kSectorPhrases[ahead];
    Cancel(phrases.clear);
    RaceSay(phrases.warning);
    gCommentaryStats.sectorFlags[ahead] = 2;
}

void CommentaryRaceHooks::OnRetired(int slot) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || !InRace() || RaceOver() || Multiplayer()) {
        return;
    }
    // Reasons without a phrase of their own fall to a shared one: 117 for the player, 237 for an
    // opponent.
    const int reason = car->scoring.retirementReason;
    if (IsPlayer(slot)) {
        RaceSay(reason == 1 ? 119 : (reason == 7 ? 118 : 117));
        return;
    }
    // The sector is said 1, 2 or 3: the last sector, numbered 0, and a distance not yet on the lap are 3.
    const float d = car->scoring.lapDistance;
    const int sector = d > 0.0f ? gTrackSectors.SectorAt(d) : 0;
    const int32_t phrase = reason == 1 ? 235 : (reason == 4 ? 238 : (reason == 9 ? 236 : 237));
    RaceSay(phrase, DriverOf(*car), sector == 1 || sector == 2 ? sector : 3);
}

// The older mention is cancelled first, so it cannot be heard after the new one; an empty slot or
// the player's car ends it without a replacement.
void CommentaryRaceHooks::MentionVehicle(int slot) {
    if (!RaceCommentaryOn()) {
        return;
    }
    Cancel(264);
    VehicleSlot* car = CarAt(slot);
    if (car != nullptr && !IsPlayer(slot)) {
        RaceSay(264, DriverOf(*car));
    }
}

// Who is in front is judged by lap distance alone. The player is told about the other car, with
// 114 when ahead and 115 when behind. Two opponents get one of two phrases by the sign of a random
// number: 225 names the car behind first, 226 the one in front.
void CommentaryRaceHooks::OnContact(int slot, int otherSlot) {
    VehicleSlot* first = CarAt(slot);
    VehicleSlot* second = CarAt(otherSlot);
    if (!RaceCommentaryOn() || first == nullptr || second == nullptr || RaceOver()) {
        return;
    }
    const float d1 = first->scoring.lapDistance;
    const float d2 = second->scoring.lapDistance;
    if (IsPlayer(slot) || IsPlayer(otherSlot)) {
        const bool playerFirst = IsPlayer(slot);
        const VehicleSlot& other = playerFirst ? *second : *first;
        const float mine = playerFirst ? d1 : d2;
        const float theirs = playerFirst ? d2 : d1;
        const bool ahead = mine > theirs || (mine == theirs && !playerFirst);
        RaceSay(ahead ? 114 : 115, DriverOf(other));
        return;
    }
    const bool firstAhead = d1 >= d2;
    const VehicleSlot& inFront = firstAhead ? *first : *second;
    const VehicleSlot& behind = firstAhead ? *second : *first;
    if (gEffectsRandom.Signed() > 0.0f) {
        RaceSay(225, DriverOf(behind), DriverOf(inFront));
    } else {
        RaceSay(226, DriverOf(inFront), DriverOf(behind));
    }
}

// Parts 0 to 3 share phrase 221, while 4 and 5 have their own; other numbers are refused.
void CommentaryRaceHooks::OnIncident(int slot, int part) {
    VehicleSlot* car = CarAt(slot);
    if (!RaceCommentaryOn() || car == nullptr || RaceOver() || IsPlayer(slot) || part < 0 || part > 5) {
        return;
    }
    RaceSay(part == 4 ? 222 : (part == 5 ? 223 : 221), DriverOf(*car));
}
