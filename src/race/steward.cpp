/*
 * Guides a session from loading to its results. Init finds the track's lights and timing lines,
 * Restart builds the rules from the database and the player's settings and sets the first phase,
 * Update runs the clock and the phases, and Post records the session before it clears the cars'
 * records. After Restart, UpdatePhase posts phase changes as messages, and ApplyPhaseMessage and
 * ApplyStartMessage carry them out. SetSession closes a running session before its type changes;
 * sessionLeft then keeps EndSession from closing it twice.
 */
#include "race/steward.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "race/race_results.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"

Steward gSteward;
StewardLinks Steward::links;

namespace {

// Calls fn on every occupied vehicle slot of DynMan's slot list.
template <typename Fn> void ForEachCar(Fn fn) {
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied()) {
            fn(*slot);
        }
    }
}

float Now() {
    return static_cast<float>(gClock.sessionTime);
}

// Durations (s) of the timed sessions 1 to 6 when the database gives none.
float DefaultDuration(int session) {
    switch (session) {
    case kSessionPractice3:
    case kSessionPractice4:
        return 2700.0f;
    case kSessionWarmup:
        return 1800.0f;
    default:
        return 3600.0f;
    }
}

// The value of a key of a database node; null when the node or the key is missing.
const char* KeyValue(const NameTreeNode* node, const char* key) {
    // A missing node gives null just as a missing key does, so callers can chain lookups without
    // checks.
    const NameTreeNode* child = node != nullptr ? node->FindChild(key) : nullptr;
    return child != nullptr ? child->GetValue() : nullptr;
}

// A finite number at the start of the text; false for a missing text, no number, nan or infinity.
bool ParseFloat(const char* text, float& out) {
    float value = 0.0f;
    // The scan itself accepts "nan" and "inf", hence the extra test. On failure out keeps its
    // value, and Restart relies on this to let defaults stand.
    if (text == nullptr || std::sscanf(text, "%f", &value) != 1 || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// Reads into a wider type so that the range can be checked before narrowing. As with ParseFloat,
// out is untouched on failure.
bool ParseInt(const char* text, int32_t& out) {
    long long value = 0;
    if (text == nullptr || std::sscanf(text, "%lld", &value) != 1 || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// "%d:%d:%f" as seconds since midnight; at least hours and minutes must parse.
bool ParseTimeOfDay(const char* text, float& out) {
    int hours = 0;
    int minutes = 0;
    float seconds = 0.0f;
    // "14:30" parses two parts and leaves the seconds at 0, which gives 52200.
    if (text == nullptr || std::sscanf(text, "%d:%d:%f", &hours, &minutes, &seconds) < 2 ||
        !std::isfinite(seconds)) {
        return false;
    }
    out = static_cast<float>(hours) * 3600.0f + static_cast<float>(minutes) * 60.0f + seconds;
    return std::isfinite(out);
}

// The session's key: its name followed by the suffix ("RaceLaps", "Practice1Duration").
void SessionKey(char (&key)[48], int session, const char* suffix) {
    std::snprintf(key, sizeof key, "%s%s", GetSessionName(session, false), suffix);
}

bool GridWalkOn() {
    return gPlayerFile.gridWalkthrough[0].value != 0;
}

bool FormationLapOn() {
    return gPlayerFile.formationLap[0].value != 0;
}

// At the session's end, on the deciding machine: every car's place from the order the cars left it in (the
// last running order may be up to 0.25 s old). A network race's places are the host's.
void SettleFinalOrder(uint8_t (&runningOrder)[Steward::kSlotCount]) {
    // Without the deciding bit this machine keeps the places it already has.
    if ((gSession.authority & 1) == 0) {
        return;
    }
    uint8_t order[Steward::kSlotCount];
    const int count = Steward::SortOccupiedSlots(order);
    for (int i = 0; i < count; ++i) {
        VehicleScoring& scoring = gDynMan.slots[order[i]].scoring;
        scoring.SetPlace(i + 1);
        // The neighbours are slot numbers, not places: in the order 5, 2, 9 the car in slot 2 has
        // 5 ahead and 9 behind, slot 5 has nobody ahead and slot 9 nobody behind.
        scoring.carAhead = i > 0 ? order[i - 1] : VehicleScoring::kNoCar;
        scoring.carBehind = i + 1 < count ? order[i + 1] : VehicleScoring::kNoCar;
        runningOrder[i] = order[i];
    }
    // Clears the tail, so that positions beyond the last car do not point at cars of an earlier
    // order.
    for (int i = count; i < Steward::kSlotCount; ++i) {
        runningOrder[i] = Steward::kNoCar;
    }
}

} // namespace

// The state is kept even when the track has neither lamp nor glow, and both show the same texture
// frame number.
void TrackLight::Set(int newState) {
    state = newState;
    for (Instance* instance : {light, glow}) {
        if (instance != nullptr) {
            instance->SetTextureFrame(newState, nullptr, 0);
        }
    }
}

Steward::Steward() {
    // Each entry is one byte, so memset can write kNoCar into all of them.
    std::memset(runningOrder, kNoCar, sizeof(runningOrder));
}

int Steward::Setup(Engine* engine) {
    TRACE(2, "Entered Steward::Setup()");
    if (engine != nullptr) {
        // The scene binds the cars' actor to the lines' responses; each name is registered once per scene.
        engine->AddActor("VEHICLE", nullptr, 0);
        engine->AddResponse("TIMING", &Steward::OnTimingTrigger, 0);
        engine->AddResponse("PITSTOP", &Steward::OnPitTrigger, 0);
    }
    return 0;
}

// FindLights has to run before the pit exit distance is worked out, since that distance is taken
// from the exit light it finds.
int Steward::Init(Scene* trackScene) {
    TRACE(2, "Entered Steward::Init()");
    scene = trackScene;
    gSessionRules.ForgetPitOrder();
    FindLights(trackScene);
    pitExitDistance = 0.0f;
    // The pit exit's place on the lap is the lap distance of the waypoint on branch 0 nearest to
    // the light's centre. Without a light or a waypoint it stays 0.
    if (Instance* exitLight = pitExitLight.light) {
        float centre[3];
        exitLight->GetWorldCenter(&centre[0], &centre[1], &centre[2]);
        if (const Waypoint* waypoint = gAIDatabase.FindNearestOnBranch(centre, 0)) {
            pitExitDistance = waypoint->lapDistance;
        }
    }
    BuildFlagSegments(gAIDatabase.lapLength);
    FindTimingLines(trackScene);
    // Only these modes choose a first session here; in others, the championship among them, the
    // session type stays as it was set before.
    switch (static_cast<GameMode>(gPlayerFile.settingsType.value)) {
    case GameMode::TestDay:
        SetSession(kSessionTestDay);
        break;
    case GameMode::QuickRace:
        SetSession(kSessionRace);
        break;
    case GameMode::Race:
    case GameMode::Multiplayer:
        SetSession(kSessionPractice1);
        break;
    default:
        break;
    }
    if (trackScene != nullptr && trackScene->FindInstance("HELICOPTER", nullptr) != nullptr &&
        links.bindHelicopter != nullptr) {
        links.bindHelicopter(trackScene);
    }
    return 0;
}

void Steward::FindLights(Scene* trackScene) {
    struct Named {
        TrackLight* light;
        const char* lamp;
        const char* glow;
    };
    const Named lights[] = {{&startBoard, "STLITE", "STGLOW"},
                            {&pitEntryLight, "PTLIT02", "PTGLOW02"},
                            {&pitExitLight, "PTLIT01", "PTGLOW01"}};
    for (const Named& named : lights) {
        // With a null scene the pointers are set to null, which is how Post lets go of instances
        // of a scene that is going away.
        named.light->light = trackScene != nullptr ? trackScene->FindInstance(named.lamp, nullptr) : nullptr;
        named.light->glow = trackScene != nullptr ? trackScene->FindInstance(named.glow, nullptr) : nullptr;
        // Without a scene the lights are only forgotten (at the session's end): nothing is missing.
        if (trackScene == nullptr) {
            continue;
        }
        if (named.light->light == nullptr) {
            TRACE(1, "Could not find light \"%s\"", named.lamp);
        }
        if (named.light->glow == nullptr) {
            TRACE(1, "Could not find glow \"%s\"", named.glow);
        }
    }
}

void Steward::FindTimingLines(Scene* trackScene) {
    struct Line {
        int number;
        const char* missing;
    };
    // In the order of SessionRules::kTimingLineNames.
    static constexpr Line kLines[SessionRules::kTimingLineCount] = {
        {kLinePitIn, "No pit-in poly found"}, {kLinePitOut, "No pit-out poly found"},
        {0, "No finish poly found"},          {1, "No sector 1 poly found"},
        {2, "No sector 2 poly found"},
    };
    for (int i = 0; i < SessionRules::kTimingLineCount; ++i) {
        Instance* line = nullptr;
        if (trackScene != nullptr) {
            line = trackScene->FindInstance(SessionRules::kTimingLineNames[i], nullptr);
            if (line != nullptr) {
                line->SetSpecialValue(kLines[i].number, Instance::kFlagSpecial1);
            } else {
                TRACE(1, "%s", kLines[i].missing);
            }
        }
        // Stored even when null, so that a line missing from this track, or a call without a
        // scene, leaves no pointer from an earlier one.
        gSessionRules.timingLines[i] = line;
    }
}

// Expects SetSession to have set the session type, because the database keys are built from its
// name. It works in layers: fixed defaults, the season's node, the race's node, then the phase and
// limits that the type and the player's settings call for.
int Steward::Restart() {
    TRACE(2, "Entered Steward::Restart()");
    SessionRules& rules = gSessionRules;
    rules.halfFlag = 0;
    rules.lapsScale = 1.0f;
    orderTimer = 0.0f;
    orderCounter = 0;
    startBoard.Set(0);
    pitEntryLight.Set(TrackLight::kGreen);
    pitExitLight.Set(TrackLight::kRed);
    pitExitTraffic = 0;
    lastFlagSend = -1.0e9f;
    for (FlagSegment& segment : segments) {
        segment.state = 0;
    }
    std::fill(lastSent.begin(), lastSent.end(), 0);
    // FLT_MAX stands for a start not yet scheduled; UpdatePhase compares with it to decide whether
    // to post the start lights.
    lightsOn = FLT_MAX;
    startKey = 0;
    phaseEntered = 0;
    speedCompensation = 0;
    sessionLeft = false;

    const int session = gSession.sessionType;
    char dayKey[48];
    char startKeyName[48];
    char durationKey[48];
    char lapsKey[48];
    SessionKey(dayKey, session, "Day");
    SessionKey(startKeyName, session, "Start");
    SessionKey(durationKey, session, "Duration");
    SessionKey(lapsKey, session, "Laps");
    const bool racePitSpeed =
        session == kSessionTestDay || session == kSessionWarmup || session == kSessionRace;
    const char* pitKey = racePitSpeed ? "RacePitKPH" : "NormalPitKPH";

    // Written before any key is read, since a missing or unreadable key leaves the value as it is.
    rules.pitSpeedLimit = SessionRules::kDefaultPitSpeedLimit;
    rules.SetDay(SessionRules::kDefaultDay);
    rules.startTimeOfDay = SessionRules::kDefaultStartTimeOfDay;
    // The season's defaults, then the race's own keys over them.
    const NameTreeNode* nodes[2] = {gGameDatabase.Find("DefaultScoring"), SeasonRaces::Find(nullptr)};
    // The order of the nodes matters: the second overwrites what the first gave, key by key, and
    // either may be null.
    for (const NameTreeNode* node : nodes) {
        if (node == nullptr) {
            continue;
        }
        float value = 0.0f;
        if (ParseFloat(KeyValue(node, pitKey), value) && value > 0.0f) {
            // From km/h to m/s: 80 becomes about 22.2.
            rules.pitSpeedLimit = value / 3.6f;
        }
        if (const char* day = KeyValue(node, dayKey)) {
            rules.SetDay(day);
        }
        if (ParseTimeOfDay(KeyValue(node, startKeyName), value)) {
            rules.startTimeOfDay = value;
        }
        if (ParseFloat(KeyValue(node, "RaceTime"), value)) {
            raceTime = value * 60.0f;
        }
        // Within one node this overrides "RaceTime": 120 minutes with a race length of 0.5 give
        // 3600 s.
        if (ParseFloat(KeyValue(node, "RaceTimeScaled"), value)) {
            raceTime = gPlayerFile.raceLength[0].value * value * 60.0f;
        }
    }

    // A test day has no start procedure and no end: it is racing from time 0, with the pit exit
    // open at once.
    if (session == kSessionTestDay) {
        SetRacePhase(kPhaseRacing);
        rules.lapLimit = INT32_MAX;
        rules.phaseStart = 0.0f;
        rules.sessionEnd = FLT_MAX;
        pitExitLight.Set(TrackLight::kGreen);
    } else if (session != kSessionRace) {
        SetRacePhase(kPhaseBeforeStart);
        // A timed session begins 30 s after the clock does, and its end is counted from there: 60
        // minutes end at 3630 s.
        rules.phaseStart = 30.0f;
        pitExitLight.Set(TrackLight::kRed);
        rules.lapLimit = session == kSessionQualify ? gPlayerFile.qualifyLaps[0].value : INT32_MAX;
        float duration = DefaultDuration(session);
        for (const NameTreeNode* node : nodes) {
            float minutes = 0.0f;
            int32_t laps = 0;
            if (ParseFloat(KeyValue(node, durationKey), minutes)) {
                duration = minutes * 60.0f;
            }
            // A laps key in the database takes precedence over the limit from the player's
            // settings, again with the race's node last.
            if (ParseInt(KeyValue(node, lapsKey), laps)) {
                rules.lapLimit = laps;
            }
        }
        rules.sessionEnd = rules.phaseStart + duration;
    } else {
        if (links.resetPresentation != nullptr) {
            links.resetPresentation();
        }
        if (links.startPreRacePresentation != nullptr) {
            links.startPreRacePresentation();
        }
        // Stays -1 when neither node has a laps key, and then the scale remains 1.
        int32_t databaseLaps = -1;
        for (const NameTreeNode* node : nodes) {
            ParseInt(KeyValue(node, lapsKey), databaseLaps);
        }
        rules.lapLimit = gPlayerFile.raceLaps[0].value;
        speedCompensation = gPlayerFile.speedCompensation[0].value;
        // A race of no laps keeps the full scale: there is nothing to divide by.
        if (databaseLaps != -1 && rules.lapLimit > 0) {
            // 60 database laps run as 15 give 4, by which the session simulator divides the chance
            // of breakdowns.
            rules.lapsScale = static_cast<float>(databaseLaps) / static_cast<float>(rules.lapLimit);
        }
        // The first option switched on decides where the race begins: reconnaissance, then the
        // grid walk, then the formation lap, and with none of them the start lights. The later
        // stages are reached through UpdatePhase.
        if (gPlayerFile.reconnaissance[0].value != 0) {
            SetRacePhase(kPhaseBeforeStart);
            rules.phaseStart = 30.0f;
            rules.sessionEnd =
                static_cast<float>(gPlayerFile.reconPitOpen.value + gPlayerFile.reconPitClosed.value) + 30.0f;
            pitExitLight.Set(TrackLight::kRed);
            LoadGridScenery();
        } else if (GridWalkOn()) {
            SetRacePhase(kPhaseGridWalk);
            rules.phaseStart = 0.0f;
            rules.sessionEnd = 300.0f;
            pitExitLight.Set(TrackLight::kRed);
            LoadGridScenery();
        } else if (FormationLapOn()) {
            SetRacePhase(kPhaseFormationLap);
            rules.phaseStart = 0.0f;
            rules.sessionEnd = 0.0f;
            pitExitLight.Set(TrackLight::kRed);
        } else {
            phaseEntered = 0;
            SetRacePhase(kPhaseStartLights);
            lightsOn = FLT_MAX;
            // Green is not known yet. These values hold until ApplyStartMessage brings the real
            // times.
            rules.phaseStart = FLT_MAX;
            rules.sessionEnd = FLT_MAX;
            pitExitLight.Set(TrackLight::kRed);
        }
    }
    std::memset(runningOrder, kNoCar, sizeof(runningOrder));
    for (uint8_t& holder : rules.sectorBest) {
        holder = kNoCar;
    }
    // A replay or an unattended session must not count as a race start in the player's career.
    if (!RecordsNothing()) {
        gPlayerFile.career.RecordRaceStart();
    }
    if (links.randomizeHelicopter != nullptr) {
        links.randomizeHelicopter();
    }
    return 0;
}

// Grid scenery and helicopter are updated before the pause test and so also while paused; the
// clock and the phases stand still. In a replay the helicopter follows the replay's time rather
// than the session clock.
void Steward::Update() {
    AnimateGridScenery(static_cast<float>(gClock.frameTime));
    if (links.updateHelicopter != nullptr) {
        links.updateHelicopter(gReplayStatus.IsPlayingBack() ? gReplayStatus.GetCurrentTime()
                                                             : gClock.sessionTime);
    }
    if (gSession.IsPaused()) {
        return;
    }
    UpdateClock();
    // Each machine runs its own clock, but only the deciding one moves the phases on.
    if ((gSession.authority & 1) != 0) {
        UpdatePhase();
    }
}

int Steward::Post() {
    TRACE(2, "Entered Steward::Post()");
    if (links.releaseHelicopter != nullptr) {
        links.releaseHelicopter();
    }
    FreeGridScenery();
    // Must come before the cars' records are cleared below, because the results and the career are
    // taken from them.
    RecordSessionEnd();
    if (links.resetPresentation != nullptr) {
        links.resetPresentation();
    }
    segments.clear();
    lastSent.clear();
    segmentsPerMetre = 0.0f;
    // Goes through all the slots rather than the occupied ones, so that no record reaches the next
    // session.
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.scoring.Clear();
    }
    gSessionRules.ForgetPitOrder();
    FindTimingLines(nullptr);
    FindLights(nullptr);
    FindPitBoxInstances(nullptr);
    scene = nullptr;
    // Reset only now: RecordSessionEnd above still needs it to see whether the session was already
    // closed.
    sessionLeft = false;
    return 0;
}

bool Steward::RecordsNothing() {
    return (links.unattended != nullptr && links.unattended()) || gReplayStatus.IsPlayingBack();
}

void Steward::EndSession() {
    // A session left for another has ended already, with its own type: the restart or the Post that follows
    // would take its cars for the next session's.
    if (sessionLeft) {
        return;
    }
    // The running order was last sorted up to a quarter of a second before the end: the results and the
    // career take the order of the cars as the session left them.
    SettleFinalOrder(runningOrder);
    // The order is settled even when nothing is recorded; only the results file is held back.
    if (!RecordsNothing()) {
        WriteResults();
    }
}

void Steward::RecordSessionEnd() {
    EndSession();
    // A championship's sessions are recorded by its season.
    if (!RecordsNothing() && gPlayerFile.settingsType.value != static_cast<int32_t>(GameMode::Championship)) {
        gPlayerFile.career.RecordSession();
    }
}

bool Steward::WriteResults() {
    // Stays empty when the session has no file to write. That tells a session without results from
    // a failed write, and only the failure warns the player.
    std::string failed;
    const bool written = RaceResultsFile::Write(RaceResultsFile::Now(), &failed);
    if (written) {
        TRACE(2, "The session's results file is written");
    } else if (!failed.empty()) {
        // A full disk or a folder that refuses the file: the player, who reads the results there, learns
        // that this session's are not kept, rather than finding the old ones.
        gSession.WarnPlayer("The results file %s could not be written: this session's results are not kept",
                            failed.c_str());
    }
    return written;
}

// Besides changing the type, this carries places from session to session: qualifying's places are
// saved as the grid and brought back for the race, whatever order the warm-up left.
void Steward::SetSession(int newType) {
    const int old = gSession.sessionType;
    // A running session left for another (the weekend moving on, a network session following its host)
    // ends here, before the next session's places are set and its type replaces this one's: a race writes
    // its results as it ended, a qualifying none.
    if (gSession.state == kStateRunning && newType != old) {
        EndSession();
        sessionLeft = true;
    }
    if (!gSession.IsMultiplayer()) {
        // Offline, practice 2 to 4 start in car-number order, and so does qualifying when it
        // follows practice 4; places from the session before are not carried over.
        if ((newType >= kSessionPractice2 && newType <= kSessionPractice4) ||
            (old == kSessionPractice4 && newType == kSessionQualify)) {
            AssignPlacesByCarNumber(newType);
        } else if (old == kSessionQualify && newType == kSessionWarmup) {
            const bool championship =
                gPlayerFile.settingsType.value == static_cast<int32_t>(GameMode::Championship);
            // When qualifying was neither run nor part of a championship, its places say nothing,
            // and the grid positions stay as they were.
            if (gPlayerFile.runQualify.value != 0 || championship) {
                ForEachCar([](VehicleSlot& slot) { slot.scoring.SetGridFromPlace(); });
                if (championship) {
                    gPlayerFile.career.ScoreCurrentRace();
                }
            }
        } else if (old == kSessionWarmup && newType == kSessionRace) {
            ForEachCar([](VehicleSlot& slot) { slot.scoring.RestorePlaceFromGrid(); });
        }
    } else {
        // Only the server turns the qualifying places into grid positions in a network session.
        if (gSession.IsServer() && old == kSessionQualify) {
            ForEachCar([](VehicleSlot& slot) { slot.scoring.SetGridFromPlace(); });
        }
        if (newType == kSessionRace) {
            if (gSession.state != kStateRunning) {
                TRACE(2, "Multiplayer mode: setting vehicle places for RACE");
            }
            if (links.orderNetworkPlaces != nullptr) {
                links.orderNetworkPlaces();
            }
            // Runs after the hook above, so the place a car ends with is its grid position.
            ForEachCar([](VehicleSlot& slot) {
                slot.scoring.RestorePlaceFromGrid();
                slot.AssignPitSpot();
            });
        }
    }
    // Changed last: the branches above compare the old type with the new one, and EndSession has
    // to see the type of the session it closes.
    gSession.sessionType = newType;
    gPlayerFile.raceSession.Set(newType);
}

// Asking for the current phase does nothing, so a repeated message neither places the cars again
// nor repeats the announcement.
void Steward::SetRacePhase(int phase) {
    if (phase == gSession.racePhase) {
        return;
    }
    gSession.racePhase = phase;
    if (phase == kPhaseRacing) {
        TRACE(2, "The race starts");
    }
    // The grid scenery is only kept for the phases in which the cars may still stand on the grid
    // before the formation lap.
    if (phase != kPhaseBeforeStart && phase != kPhaseReconnaissance && phase != kPhaseGridWalk) {
        FreeGridScenery();
    }
    // While the session is not yet running, as during loading, the phase is only noted; the
    // announcement and the placing of cars below are left out.
    if (gSession.state != kStateRunning) {
        return;
    }
    if (phase == kPhaseFormationLap && gPlayerFile.reconTimer.value != 0) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("Begin Formation Lap", text, sizeof(text));
        gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
    }
    // Each of these phases begins with the cars at their start positions; going over to racing
    // leaves them where they are.
    if (phase == kPhaseBeforeStart || phase == kPhaseGridWalk || phase == kPhaseFormationLap ||
        phase == kPhaseStartLights) {
        ForEachCar([](VehicleSlot& slot) { slot.PlaceAtStart(false); });
    }
}

// Called on the deciding machine only. It posts the next phase and does not set it, so the change
// takes effect when the message is applied.
void Steward::UpdatePhase() {
    const float now = Now();
    const SessionRules& rules = gSessionRules;
    const int session = gSession.sessionType;
    if (session != kSessionRace) {
        // Halfway between start and end: from 30 to 3630 s, this is 1830 s.
        if (now >= (rules.phaseStart + rules.sessionEnd) * 0.5f) {
            gSessionRules.halfFlag = 1;
        }
        UpdateRunningOrder();
        return;
    }
    // The press is held in startKey until a phase or start message is applied, so a press too
    // early in the grid walk still counts a moment later.
    if (gHWInput.keyboard.IsKeyTriggered(kStartKey) && !gSession.overlayShown) {
        startKey = 1;
    }
    switch (gSession.racePhase) {
    case kPhaseBeforeStart:
    case kPhaseReconnaissance:
        if (startKey != 0) {
            gHWInput.keyboard.ClearKey(kStartKey, 1.0f);
            gMessageCenter.Remove("00:01", 0);
            if (GridWalkOn()) {
                // The second value becomes sessionEnd when the message is applied, which gives the
                // grid walk 300 s.
                PostPhaseMessage(kPhaseGridWalk, now + 300.0f);
            } else {
                PostPhaseAfterGrid();
            }
        }
        break;
    case kPhaseGridWalk: {
        const bool running = links.presentationState != nullptr && links.presentationState() != 0;
        const float scriptTime = links.presentationTime != nullptr ? links.presentationTime() : 0.0f;
        // As sessionEnd lies 300 s after the walk began, the second condition means 1.5 s into it:
        // a walk begun at 100 s moves on after 101.5 s if no presentation is running. With one
        // running, the start key ends it, but only after 1.5 s of its script.
        if ((startKey != 0 && scriptTime > 1.5f) || (!running && now > rules.sessionEnd - 300.0f + 1.5f)) {
            gHWInput.keyboard.ClearKey(kStartKey, 1.0f);
            if (links.finishPresentation != nullptr) {
                links.finishPresentation();
            }
            PostPhaseAfterGrid();
        }
        break;
    }
    case kPhaseFormationLap:
        if (AllLinedUp()) {
            PostStartLights();
        }
        break;
    case kPhaseStartLights:
        // Once the start message is applied, lightsOn holds a real time and no further start is
        // posted.
        if (lightsOn == FLT_MAX) {
            PostStartLights();
        }
        break;
    default:
        if (now >= (rules.phaseStart + rules.sessionEnd) * 0.5f) {
            gSessionRules.halfFlag = 1;
        }
        // A restart by control is for offline play only, and a replay must not set it off from a
        // recorded or live press.
        if (gSession.netMode == kNetOffline && !gReplayStatus.IsPlayingBack() &&
            gHWInput.controls[kControlRestartRace].active != 0 && links.requestRestart != nullptr) {
            links.requestRestart();
        }
        UpdateRunningOrder();
        break;
    }
}

// Shared by both ways off the grid, after the reconnaissance and after the grid walk, so that the
// formation lap is skipped in one place.
void Steward::PostPhaseAfterGrid() {
    if (FormationLapOn()) {
        PostPhaseMessage(kPhaseFormationLap, Now());
    } else {
        PostStartLights();
    }
}

void Steward::PostPhaseMessage(int phase, float time) {
    PostRacePhase(Now(), RacePhasePayload{phase, time});
}

// The phase starts at this machine's time of applying the message, while its end comes from the
// sender. An unreadable message changes nothing, and the held start key remains.
void Steward::ApplyPhaseMessage(const GameMessage& message) {
    RacePhasePayload payload;
    if (!ReadRacePhase(message, payload)) {
        return;
    }
    startKey = 0;
    gSessionRules.phaseStart = Now();
    gSessionRules.sessionEnd = payload.time;
    SetRacePhase(payload.phase);
}

// Fixes the whole timetable from the green light: with green at 20 s and a race time of 7200 s,
// the race ends at 7220 s. The cars get the same green time as their start time.
void Steward::ApplyStartMessage(const GameMessage& message) {
    StartLightsPayload payload;
    if (!ReadStartLights(message, payload)) {
        return;
    }
    startKey = 0;
    lightsOn = payload.lightsOn;
    gSessionRules.phaseStart = payload.green;
    phaseEntered = 0;
    gSessionRules.sessionEnd = payload.green + raceTime;
    SetRacePhase(kPhaseStartLights);
    ForEachCar([&](VehicleSlot& slot) { slot.scoring.SetStartTime(payload.green); });
}

bool Steward::RaceHasStarted() const {
    // Depends on the numeric order of the phases: those from racing to over must lie next to each
    // other.
    return gSession.racePhase >= kPhaseRacing && gSession.racePhase <= kPhaseOver;
}

VehicleSlot* Steward::SlotAtPosition(int n) const {
    if (n >= 0 && n < kSlotCount && runningOrder[n] != kNoCar) {
        VehicleSlot* car = gDynMan.Slot(runningOrder[n]);
        if (car != nullptr && car->IsOccupied()) {
            return car;
        }
        for (VehicleSlot* slot : gDynMan.slotList) {
            if (slot->IsOccupied() && slot->scoring.place == n + 2) {
                return slot;
            }
        }
    }
    // The last resort, also for a position out of range or not filled: the first car of the slot
    // list. Callers must still expect null when that slot is empty.
    VehicleSlot* first = gDynMan.slotList[0];
    return first != nullptr && first->IsOccupied() ? first : nullptr;
}

// Retired and disqualified cars do not hold up the end, and a session without cars counts as
// finished.
bool Steward::AllFinished() const {
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() && slot->scoring.status == VehicleScoring::kStatusRunning) {
            return false;
        }
    }
    return true;
}

// Finishes one car per call, the first still running in slot-list order and not in race order.
// Null tells the caller that none is left.
VehicleScoring* Steward::FinishNextRunning() {
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() && slot->scoring.status == VehicleScoring::kStatusRunning) {
            slot->scoring.status = VehicleScoring::kStatusFinished;
            return &slot->scoring;
        }
    }
    return nullptr;
}

// Works in two passes. Which cars stand at their garage spot is noted before their spot numbers
// are cleared, and the numbers of all the cars are cleared before the first new position is asked
// for.
void Steward::ResetPitSpots() {
    bool inGarage[kSlotCount] = {};
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (!slot->IsOccupied()) {
            continue;
        }
        inGarage[slot->index] = slot->vehicle.IsAtGarageSpot();
        slot->pitIndex = -1;
        slot->garageIndex = -1;
    }
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (!slot->IsOccupied()) {
            continue;
        }
        float position[3];
        EulerAngles angles;
        slot->GetGaragePosition(position, angles);
        // Only cars that stood in their garage are moved to the new position; moving the others
        // would take them off the track or out of the pit lane.
        if (inGarage[slot->index]) {
            slot->vehicle.SetPose(position, angles);
        }
    }
    ShowOccupiedPitBoxes();
}
