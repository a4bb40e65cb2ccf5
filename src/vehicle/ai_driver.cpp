/*
 * Prepares a computer driver for a session or a placement and turns the strength option and the
 * driver's talents into the factors used while driving. Init and ResetForStart both go through
 * ResetCommon; a new session also runs LoadTalents, finds the team mate and pit box, and plans the
 * stops. LoadTalents starts from defaults, overrides them from the driver's database node, derives
 * pace, rain, passing and start factors, and in a race plans failures. Separately, IndexPlaces
 * fills a table shared by all drivers that CarAtPlace reads, so it must run before places are
 * asked for.
 */
#include "vehicle/ai_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

AIDriverLinks AIDriver::links;
uint8_t AIDriver::startFlag = 0;

namespace {

// The cars by running place (index place - 1), rebuilt once per all-car tick.
VehicleSlot* gPlaceIndex[VehicleSlot::kSlotCount] = {};

int Strength() {
    return gPlayerFile.aiDriverStrength.value;
}

// A computer driver without talents in the season's driver files (emptied, damaged or missing) races with
// the defaults; that is told once a driver, not at each session.
void TellDefaultTalents(const char* driverName) {
    static std::set<std::string> told;
    // The set lives as long as the program, and insert reports false for a name it already holds,
    // so later sessions stay silent.
    if (told.insert(driverName).second) {
        gSession.Warn("The driver %s has no talents in the season's driver files (.rcd): the default talents "
                      "are used",
                      driverName);
    }
}

// A whole string's value as a number; false when the text is not one.
bool ReadNumber(const char* text, float& value) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // When end equals text, no number was read. Infinity and NaN are refused too, and on false
    // value keeps what it had.
    if (end == text || !std::isfinite(v)) {
        return false;
    }
    value = static_cast<float>(v);
    return true;
}

int32_t FailureKindOf(const char* value) {
    struct Kind {
        const char* name;
        int32_t kind;
    };
    static constexpr Kind kKinds[] = {
        {"Stall", AIDriver::kFailStall},    {"Stall - DNS", AIDriver::kFailNoStart},
        {"DNS", AIDriver::kFailNoStart},    {"Suspension", AIDriver::kFailSuspension},
        {"Brakes", AIDriver::kFailBrakes},  {"Engine", AIDriver::kFailEngine},
        {"Gearbox", AIDriver::kFailGearbox}};
    for (const Kind& k : kKinds) {
        // The match is exact, including case. Unknown text gives -1, which LoadTalents stores as
        // an event without a lap.
        if (std::strcmp(value, k.name) == 0) {
            return k.kind;
        }
    }
    return -1;
}

} // namespace

float GetAIStrengthFactor() {
    const int s = Strength();
    // Strength 80 gives 0.85 and 94 gives 0.99. There is no lower limit, so a strength under 70
    // goes below 0.75.
    return s < 95 ? 0.75f + 0.01f * static_cast<float>(s - 70) : 1.0f;
}

// Two straight lines that meet at strength 100, where the result is midAdjust. Strength 85 gives b
// = 0.5, halfway between worstAdjust and midAdjust; 110 gives b = 0.5 between midAdjust and
// bestAdjust, which is reached at 120.
float GetAIStrengthAdjust() {
    const float s = static_cast<float>(Strength());
    const AIDatabase& db = gAIDatabase;
    if (s > 100.0f) {
        const float b = (s - 100.0f) * 0.05f;
        return (1.0f - b) * db.midAdjust + b * db.bestAdjust;
    }
    const float b = (s - 70.0f) / 30.0f;
    return (1.0f - b) * db.worstAdjust + b * db.midAdjust;
}

void AIDriver::RollStartDelay() {
    // A stronger driver reacts sooner: with strength 100 and a draw of 0.5 the delay is 0.15 +
    // 0.075 - 0.1 = 0.125 s.
    reactionTimer = 0.15f + 0.15f * gRandomTable.Uniform() - static_cast<float>(Strength()) * 0.001f;
}

void AIDriver::StartDriving() {
    // Init clears parked, but ResetCommon does not, so a parked car is not released by the common
    // reset alone.
    if (parked == 0) {
        forcedLateral = 0.0f;
        driving = 1;
    }
}

void AIDriver::ClearLookahead() {
    for (Waypoint*& w : look) {
        w = nullptr;
    }
}

void AIDriver::CapSpeed(float v) {
    // Calls can lower the cap but not lift it above 5 again: from 30, a request for 20 gives 20
    // and a later 25 changes nothing. ResetCommon sets it back to kNoCap.
    speedCap = std::max(std::min(speedCap, v), 5.0f);
}

void AIDriver::IndexPlaces(VehicleSlot* const* list, int count) {
    // Emptying the table first keeps a car that is no longer listed from staying behind as an old
    // pointer. If two cars report the same place, the later one in the list is kept.
    std::fill(std::begin(gPlaceIndex), std::end(gPlaceIndex), nullptr);
    for (int i = 0; i < count; ++i) {
        const int place = list[i]->scoring.place;
        if (place >= 1 && place <= VehicleSlot::kSlotCount) {
            gPlaceIndex[place - 1] = list[i];
        }
    }
}

VehicleSlot* AIDriver::CarAtPlace(int place) {
    return place >= 1 && place <= VehicleSlot::kSlotCount ? gPlaceIndex[place - 1] : nullptr;
}

// The state that a session start and a placement have in common. It empties the look-ahead and
// clears driving, so a caller that needs waypoints must rebuild them afterwards.
void AIDriver::ResetCommon() {
    approachingStop = 0;
    stopDistance = 0.0f;
    garageLeaveTime = -1.0f;
    rearGripMix = 1.0f;
    ClearLookahead();
    lapCount = -1;
    lastEvent = -1;
    steering = 0.0f;
    speedCap = kNoCap;
    speedLimit = kNoCap;
    // Spreads the cars 7 m apart by slot index: index 3 starts at -21.
    pathDistance = -7.0f * static_cast<float>(owner != nullptr ? owner->index : 0);
    racing = 1;
    holdLine = 0;
    targetBranch = 0;
    branch = 0;
    speedScale = 1.0f;
    mode = kModeDriving;
    slideLimit = 50;
    blipTime = 0.0f;
    blipNext = 0.0f;
    blipToggle = 0;
    decisionTime = -1.0f;
    slideCounter = 0;
    brakeWaypoint = nullptr;
    driving = 0;
    pitBoxDistance = 999999.0f;
}

void AIDriver::Init(bool newSession) {
    parked = 0;
    boundsDirty = 0;
    stuckCheckTime = 0.0f;
    trafficCounter = 0.0f;
    rivalAbility = 0.0f;
    preferredLateral = 0.0f;
    stallRestartTime = kLargest;
    for (RivalState& r : rivals) {
        r = RivalState();
    }
    resetPatience = 1;
    ResetCommon();
    actedPhase = 0;
    steeringLock = owner != nullptr ? owner->vehicle.steerLock : 0.0f;
    // These neutral values must be set before LoadTalents, which replaces pace, aggression and
    // passingFactor in a new session.
    pace = 1.0f;
    aggression = 1.0f;
    passingFactor = 1.0f;
    passTarget = nullptr;
    trafficCount = 0;
    eventCount = 0;
    if (newSession) {
        garageWaitTime = 0.0f;
        // LoadTalents writes only the events it plans, so the last session's events have to be
        // cleared first.
        for (AIFailureEvent& f : failures) {
            f = AIFailureEvent();
        }
        LoadTalents();
        eventCount = 0;
        OnTrackEvent(0, 0);
        // Set again after the reset event, so that both hold these values whatever its handling
        // did.
        actedPhase = 0;
        lastEvent = -1;
        teamMate = nullptr;
        if (owner != nullptr) {
            for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                VehicleSlot* other = gDynMan.slotList[i];
                // Cars with an empty team name are not matched with each other. If several cars
                // share the team, the last in the slot list becomes the team mate.
                if (other != owner && other->IsOccupied() && other->teamName[0] != '\0' &&
                    std::strcmp(other->teamName, owner->teamName) == 0) {
                    teamMate = other;
                }
            }
            // Pit boxes have consecutive branches: pit index 3 with a first branch of 2 gives
            // branch 5. The stop waypoint is then searched on that branch.
            pitBoxBranch = owner->pitIndex + gAIDatabase.firstPitBoxBranch;
            if (owner->pitIndex >= 0 && gAIDatabase.WaypointCount() > 0) {
                const SpotPose box = gAIDatabase.GetSpotPose(owner->pitIndex);
                stopWaypoint = gAIDatabase.FindNearestFrom(box.position, nullptr, pitBoxBranch, false);
            } else {
                stopWaypoint = nullptr;
            }
        }
        PlanPitStops();
    }
    // The pit menu's compounds are the tyre brand's own codes, in their order.
    for (int i = 0; i < kCompoundCodes; ++i) {
        compoundCodes[i] = i;
    }
    // No session time reaches kLargest, so the lap check stays unscheduled until a real time is
    // stored.
    lapCheckTime = kLargest;
    if (owner != nullptr && owner->vehicle.control == kControlAI && owner->vehicle.fuelCapacity > 0.0f) {
        float p = GetAIStrengthAdjust();
        const int type = gSession.sessionType;
        // Sessions from kSessionPractice3 through kSessionQualify use the strength adjustment as
        // it is; the others multiply it by raceQualRatio.
        if (type < kSessionPractice3 || type > kSessionQualify) {
            p *= gAIDatabase.raceQualRatio;
        }
        owner->vehicle.SetAIPerformance(p);
    }
}

void AIDriver::ResetForStart() {
    lapCheckTime = kLargest;
    stuckPosition[0] = 0.0f;
    stuckPosition[1] = 999.0f;
    stuckPosition[2] = 0.0f;
    ResetCommon();
    for (RivalState& r : rivals) {
        // Unlike Init, which replaces the whole rival record, this only marks it unused and keeps
        // its other fields.
        r.used = 0;
    }
    OnTrackEvent(0, 0);
    actedPhase = 0;
    RollStartDelay();
    // Must follow ResetCommon, which has just emptied the look-ahead.
    UpdateLookahead();
    lastStint = 0;
}

void AIDriver::LoadTalents() {
    // Every talent gets a default first, so a missing node, a missing key or an unreadable number
    // leaves a usable value. The local ones serve only to derive factors further down.
    float startsDry = 0.0f;
    float startsWet = 0.0f;
    startStalls = 2.0f;
    qualifyingFactor = 0.5f;
    float raceAbility = 3.0f;
    float rainAbility = 3.0f;
    float passingTalent = 50.0f;
    crash = 10.0f;
    completedLaps = 60.0f;
    std::strcpy(script, "default.scp");
    basePace = 1.0f;
    float trackAggression = 1.0f;
    corneringAdd = 1.5f;
    corneringMult = 0.965f;
    startLane = gRandomTable.Rand() % 3;

    const NameTreeNode* node =
        owner != nullptr && owner->driverName[0] != '\0' ? gGameDatabase.Find(owner->driverName) : nullptr;
    if (node != nullptr) {
        const struct {
            const char* key;
            float* value;
        } keys[] = {{"StartsDry", &startsDry},
                    {"StartsWet", &startsWet},
                    {"StartStalls", &startStalls},
                    {"QualifyingAbility", &qualifyingFactor},
                    {"TrackAggression", &trackAggression},
                    {"RainAbility", &rainAbility},
                    {"RaceAbility", &raceAbility},
                    {"Passing", &passingTalent},
                    {"CorneringAdd", &corneringAdd},
                    {"CorneringMult", &corneringMult},
                    {"Crash", &crash},
                    {"CompletedLaps%", &completedLaps}};
        for (const auto& k : keys) {
            const NameTreeNode* child = node->FindChild(k.key);
            float v = 0.0f;
            // QualifyingAbility is turned into a factor in which a smaller number is better: 5.5
            // gives (22 - 5.5) / 22 = 0.75, and 11 gives the default 0.5.
            if (child != nullptr && ReadNumber(child->GetValue(), v)) {
                *k.value = k.value == &qualifyingFactor ? (22.0f - v) / 22.0f : v;
            }
        }
        if (const NameTreeNode* child = node->FindChild("Script"); child != nullptr) {
            // snprintf cuts the name to 19 characters and always terminates it.
            std::snprintf(script, sizeof script, "%s", child->GetValue());
        }
    } else if (owner != nullptr && owner->driverName[0] != '\0' && owner->vehicle.control == kControlAI) {
        TellDefaultTalents(owner->driverName);
    }

    const float adjust = GetAIStrengthAdjust();
    const float wetness = gWeather.wetnessOnPath;
    // The floor keeps aggression above zero even when realism or the talent is 0.
    aggression = std::max(gPlayerFile.aiRealism.value * trackAggression, 0.01f);
    rainSensitivity = rainAbility * 0.01f * adjust;
    // On a fully wet line, a rainAbility of 3 with an adjust of 1 gives a sensitivity of 0.03 and
    // a factor of 0.97; on a dry line the factor is 1.
    rainFactor = 1.0f - wetness * rainSensitivity;
    // A raceAbility of 3 with an adjust of 1 gives a base pace of 0.97 and a bonus of 0.03 x 0.67
    // = 0.0201.
    basePace = (1.0f - raceAbility * 0.01f) * adjust;
    paceBonus = (1.0f - basePace) * 0.67f;
    raceFactorB = (22.0f - raceAbility * 0.67f) / 22.0f;
    raceFactor = (22.0f - raceAbility) / 22.0f;
    const int s = Strength();
    if (s < 100) {
        const float f = static_cast<float>(s) * 0.01f;
        // Below strength 100 the factor falls with the square: a raceAbility of 3 gives 19 / 22 =
        // 0.864, and strength 80 reduces that to about 0.553.
        raceFactor *= f * f;
    }
    // Must come after basePace is final, since SetPace multiplies by it; 100 percent makes pace
    // equal to basePace.
    SetPace(100.0f);
    // A talent of 50 gives 0.95, and from 100 on the factor stays at 1.
    passingFactor = std::min(passingTalent * 0.001f + 0.9f, 1.0f);
    // Blends the dry and wet start talents by wetness and adds luck. With 1 dry, -1 wet, wetness
    // 0.25 and a draw of 100, x is 0.5 + 1 = 1.5 and startSkill 1.15. The clamp keeps startSkill
    // within 0.6 to 1.4.
    float x = (1.0f - wetness) * startsDry + wetness * startsWet +
              static_cast<float>(gRandomTable.Rand() % 200) * 0.01f;
    x = std::clamp(x, -4.0f, 4.0f);
    startSkill = 1.0f + 0.1f * x;
    throttleCap = GetAIStrengthFactor();

    if (gSession.sessionType != kSessionRace) {
        return;
    }
    const int32_t rate = gPlayerFile.failureRate[0].value;
    if (rate == 1 || rate == 2) {
        // startStalls is a percentage: 2 means 200 of the 10000 draws. One in ten of these
        // failures is a plain stall, the others a stall with no start.
        if (static_cast<float>(gRandomTable.Rand() % 10000) < startStalls * 100.0f) {
            failures[0].lap = 0;
            failures[0].kind = gRandomTable.Rand() % 10 == 0 ? kFailStall : kFailNoStart;
        }
    } else if (rate == 3 && owner != nullptr) {
        const NameTreeNode* race = SeasonRaces::Find(nullptr);
        const NameTreeNode* raceEvents = race != nullptr ? race->FindChild("RaceEvents") : nullptr;
        const NameTreeNode* mine = raceEvents != nullptr ? raceEvents->FindChild(owner->driverName) : nullptr;
        int n = 0;
        // The table has five places; later entries of the node are not planned.
        for (int i = 0; mine != nullptr; ++i) {
            const NameTreeNode* child = mine->Child(i);
            if (child == nullptr) {
                break;
            }
            // Tested before the write below, so n never runs past the end of failures.
            if (n == kFailureEvents) {
                TRACE(1, "RaceEvents of %s: more than %d events, \"%s\" and later ones ignored",
                      owner->driverName, kFailureEvents, child->GetName());
                break;
            }
            const int32_t kind = FailureKindOf(child->GetValue());
            // The place is taken before the kind is checked, so an entry with an unknown failure
            // text still uses up one of the five.
            AIFailureEvent& event = failures[n++];
            if (kind < 0) {
                event.lap = -1;
                continue;
            }
            const float scale = gSessionRules.lapsScale > 0.0f ? gSessionRules.lapsScale : 1.0f;
            event.kind = kind;
            // Laps are shortened with the race: lap 30 with a lapsScale of 2 becomes 15, and lap 5
            // becomes 2 by truncation. A scale that is not positive counts as 1, which avoids
            // dividing by zero.
            event.lap = static_cast<int32_t>(static_cast<float>(std::atoi(child->GetName())) / scale);
        }
    }
}
