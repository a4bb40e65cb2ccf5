#include "race/steward.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/dict.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "track/ai_db.h"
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

} // namespace

Steward::Steward() {
    std::memset(runningOrder, kNoCar, sizeof(runningOrder));
}

int Steward::Setup() {
    TRACE(2, "Entered Steward::Setup()");
    return 0;
}

int Steward::Init(const Scene* trackScene) {
    TRACE(2, "Entered Steward::Init()");
    ForgetPitOrder();
    FindTimingLines(trackScene);
    return 0;
}

void Steward::FindTimingLines(const Scene* scene) {
    for (int i = 0; i < kTimingLineCount; ++i) {
        timingLines[i] = scene != nullptr ? scene->FindInstance(kTimingLineNames[i], nullptr) : nullptr;
    }
}

int Steward::Restart() {
    TRACE(2, "Entered Steward::Restart()");
    return 0;
}

void Steward::Update() {}

int Steward::Post() {
    TRACE(2, "Entered Steward::Post()");
    FreeGridScenery();
    FindTimingLines(nullptr);
    return 0;
}

void Steward::FreeGridScenery() {
    gridScenery = 0;
}

void Steward::ApplyFlagMessage(const GameMessage&) {}

void Steward::ApplyPhaseMessage(const GameMessage&) {}

void Steward::ApplyStartMessage(const GameMessage&) {}

namespace {

void CopyPose(const SpotPose& pose, float (&position)[3], EulerAngles& angles) {
    for (int i = 0; i < 3; ++i) {
        position[i] = pose.position[i];
    }
    angles = pose.angles;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

void Steward::GetGridPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles) {
    CopyPose(gAIDatabase.GetGridSlot(car.scoring.gridPosition - 1), position, angles);
}

void Steward::GetPitPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles) {
    if (car.pitIndex < 0) {
        car.AssignPitSpot();
    }
    CopyPose(gAIDatabase.GetSpotPose(car.pitIndex), position, angles);
}

void Steward::GetGaragePosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles) {
    if (car.pitIndex < 0) {
        car.AssignPitSpot();
    }
    CopyPose(gAIDatabase.GetGarageSpotPose(car.pitIndex, car.garageIndex), position, angles);
}

bool Steward::GetStartPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles) {
    const int phase = gSession.racePhase;
    if (gSession.sessionType == kSessionRace && phase >= kPhaseGridWalk && phase <= kPhaseStartLights) {
        GetGridPosition(car, position, angles);
        return true;
    }
    GetGaragePosition(car, position, angles);
    return false;
}

const char* Steward::GetPitOrderTeam(int n) {
    if (!pitOrderRead_) {
        ReadPitOrder();
    }
    if (n < 0 || n >= static_cast<int>(pitOrder_.size())) {
        return nullptr;
    }
    return pitOrder_[static_cast<size_t>(n)].c_str();
}

void Steward::ForgetPitOrder() {
    pitOrderRead_ = false;
    pitOrder_.clear();
}

void Steward::ReadPitOrder() {
    pitOrderRead_ = true;
    pitOrder_.clear();
    const NameTreeNode* list = gGameDatabase.Find("PITORDER");
    if (list == nullptr) {
        return;
    }
    for (const NameTreeNode* team = list->FindChild("TEAM"); team != nullptr; team = team->NextSameName()) {
        pitOrder_.emplace_back(team->GetValue());
    }
    char reverse[16];
    const bool found = SeasonRaces::GetString(reverse, sizeof(reverse), "ReversePitOrder", nullptr) == 0;
    if (found && !EqualsIgnoringCase(reverse, "False")) {
        std::reverse(pitOrder_.begin(), pitOrder_.end());
    }
}

void Steward::SetSession(int newType) {
    const int old = gSession.sessionType;
    if (!gSession.IsMultiplayer()) {
        if ((newType >= kSessionPractice2 && newType <= kSessionPractice4) ||
            (old == kSessionPractice4 && newType == kSessionQualify)) {
            AssignPlacesByCarNumber(newType);
        } else if (old == kSessionQualify && newType == kSessionWarmup) {
            const bool championship =
                gPlayerFile.settingsType.value == static_cast<int32_t>(GameMode::Championship);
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
            ForEachCar([](VehicleSlot& slot) {
                slot.scoring.RestorePlaceFromGrid();
                slot.AssignPitSpot();
            });
        }
    }
    gSession.sessionType = newType;
    gPlayerFile.raceSession.Set(newType);
}

void Steward::SetRacePhase(int phase) {
    if (phase == gSession.racePhase) {
        return;
    }
    gSession.racePhase = phase;
    if (phase != kPhaseBeforeStart && phase != kPhaseReconnaissance && phase != kPhaseGridWalk) {
        FreeGridScenery();
    }
    if (gSession.state != kStateRunning) {
        return;
    }
    if (phase == kPhaseFormationLap && gPlayerFile.reconTimer.value != 0) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("Begin Formation Lap", text, sizeof(text));
        gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
    }
    if (phase == kPhaseBeforeStart || phase == kPhaseGridWalk || phase == kPhaseFormationLap ||
        phase == kPhaseStartLights) {
        ForEachCar([](VehicleSlot& slot) { slot.PlaceAtStart(0); });
    }
}
