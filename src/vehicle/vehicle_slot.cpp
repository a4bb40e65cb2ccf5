#include "vehicle/vehicle_slot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/check.h"
#include "core/config.h"
#include "core/dict.h"
#include "core/name_tree.h"
#include "core/scratch_file.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/files.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/loose_objects.h"

SlotLinks VehicleSlot::links;

namespace {

// Copies at most N - 1 characters and terminates; null reads as empty.
template <size_t N> void CopyText(char (&target)[N], const char* source) {
    const char* text = source != nullptr ? source : "";
    const size_t length = strnlen(text, N - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// The value of a child of the driver's node in the game database, or null.
const char* DriverValue(const char* driver, const char* key) {
    if (driver == nullptr || driver[0] == '\0') {
        return nullptr;
    }
    const NameTreeNode* node = gGameDatabase.Find(driver);
    const NameTreeNode* child = node != nullptr ? node->FindChild(key) : nullptr;
    return child != nullptr ? child->GetValue() : nullptr;
}

} // namespace

VehicleSlot::VehicleSlot() {
    ClearIdentity();
    owner = this;
    vehicle.SetOwner(this);
    scoring.owner = this;
    ai.SetOwner(this);
}

void VehicleSlot::SetSlotIndex(int i) {
    VARONDA_ASSERT(i >= 0 && i < kSlotCount, "slot index 0..103");
    slotNumber = i;
    index = i;
    vehicle.SetIndex(i);
    scoring.slotIndex = i;
}

void VehicleSlot::SetDriverName(const char* name) {
    CopyText(driverName, name);
    MakeAbbreviation();
}

void VehicleSlot::MakeAbbreviation() {
    char text[Dictionary::kOutputSize];
    char formatted[kDriverNameSize];
    if (const char* stored = DriverValue(driverName, "Abbreviation")) {
        gDictionary.Translate(stored, text, sizeof(text));
        std::snprintf(formatted, sizeof(formatted), "%-.13s", text);
    } else {
        gDictionary.Translate(driverName, text, sizeof(text));
        text[kDriverNameSize - 1] = '\0';
        if (const char* blank = std::strchr(text, ' ')) {
            std::snprintf(formatted, sizeof(formatted), "%c. %-.11s", text[0], blank + 1);
        } else {
            std::snprintf(formatted, sizeof(formatted), "%-.13s", text);
        }
    }
    for (char* c = formatted; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    CopyText(abbreviation, formatted);
}

int VehicleSlot::SetNumber(const char* text) {
    CopyText(numberText, text);
    carNumber = CarNumberValue(numberText);
    return carNumber;
}

const char* VehicleSlot::GetVehicleFileName() const {
    const char* slash = std::strrchr(vehicleFile, '\\');
    return slash != nullptr ? slash + 1 : vehicleFile;
}

void VehicleSlot::SetEntry(int entry) {
    const VehicleEntry* source = gVehicleList.Entry(entry);
    if (source == nullptr) {
        return;
    }
    SetDriverName(source->driver);
    CopyText(nationality, DriverValue(driverName, "Nationality"));
    CopyText(description, source->description);
    CopyText(teamName, source->team);
    SetNumber(source->number);
    // The catalogue's paths fit; a longer one is cut rather than overrunning the field.
    CopyText(vehicleFile, source->vehicleFile.Text());
    entryIndex = entry;
}

void VehicleSlot::SetEntryByFile(const char* fileName) {
    // The catalogue's selection is the player's chosen car: a replayed or remote car must not take its place.
    const int found = gVehicleList.IndexOfPrefix(fileName);
    SetEntry(found >= 0 ? found : 0);
}

void VehicleSlot::ClearIdentity() {
    driverName[0] = '\0';
    nationality[0] = '\0';
    description[0] = '\0';
    teamName[0] = '\0';
    abbreviation[0] = '\0';
    numberText[0] = '\0';
    vehicleFile[0] = '\0';
    setupFile[0] = '\0';
    vehicleText2.Reset();
    carNumber = -1;
    entryIndex = -1;
    commentaryDriverPhrase = -1;
    commentaryTeamPhrase = -1;
    pitIndex = -1;
    garageIndex = -1;
    remoteControlState = 0;
    remoteViewedSlot = 0;
    partFlagsTime = kNeverApplied;
    sendTimer = 0.0f;
    flags = kFlagsCleared;
}

void VehicleSlot::LoadVehicle(bool firstLoad) {
    // The car's scene is written from its template, read into the track scene and then not needed.
    const std::string scenePath = ScratchFilePath(gConfig.LogFolder(), "vehgen.scn");
    if (links.generateScene != nullptr) {
        links.generateScene(scenePath.c_str(), entryIndex, slotNumber);
    }
    vehicle.geometry.Load(scenePath.c_str(), firstLoad);
    vehicle.pit.LoadCrew(scenePath.c_str());
    platform::RemoveFile(scenePath.c_str());

    scoring.ClearPending();
    pitIndex = -1;
    garageIndex = -1;
    if (vehicle.control == kControlLocal) {
        char name[kDriverNameSize];
        gPlayerFile.GetPlayerName(name, sizeof(name));
        SetDriverName(name);
        CopyText(nationality, gPlayerFile.nationality.value.Text());
    }
    gLooseObjectMan.AddVehicle(index);
    if (links.loadSounds != nullptr) {
        links.loadSounds(*this);
    }
    LookupCommentaryNames();
}

void VehicleSlot::LookupCommentaryNames() {
    commentaryDriverPhrase = -1;
    commentaryTeamPhrase = -1;
    if (links.lookupCommentaryNames != nullptr) {
        links.lookupCommentaryNames(*this);
    }
}

void GroundSpot(const HatTree& ground, float (&position)[3]) {
    if (ground.PatchCount() == 0) {
        return;
    }
    // Any ground above or below the spot.
    const auto groundAt = [&](double x, double z, double& height) {
        HatQuery query;
        query.x = x;
        query.z = z;
        query.y = position[1];
        query.riseLimit = 1e30;
        if (ground.GetHeight(query) == nullptr) {
            return false;
        }
        height = query.height;
        return true;
    };
    double height = 0.0;
    if (groundAt(position[0], position[2], height)) {
        return;
    }
    constexpr int kDirections = 16;
    constexpr double kRing = 2.5;       // m between rings
    constexpr double kFarthest = 500.0; // m
    for (double r = kRing; r <= kFarthest; r += kRing) {
        for (int k = 0; k < kDirections; ++k) {
            const double a = 6.283185307179586 * k / kDirections;
            const double x = position[0] + r * std::cos(a);
            const double z = position[2] + r * std::sin(a);
            // The whole car stands on it: ground 3 m around the point too.
            double around = 0.0;
            if (groundAt(x, z, height) && groundAt(x + 3.0, z, around) && groundAt(x - 3.0, z, around) &&
                groundAt(x, z + 3.0, around) && groundAt(x, z - 3.0, around)) {
                position[0] = static_cast<float>(x);
                position[1] = static_cast<float>(height);
                position[2] = static_cast<float>(z);
                return;
            }
        }
    }
}

void VehicleSlot::Restart(bool newSession) {
    vehicle.geometry.Reset(true);
    vehicle.LoadPhysics();
    gLooseObjectMan.UpdateVehicleBounds(index);

    // Only for their side effect: the pit and garage queries give the car its spot.
    float spot[3];
    EulerAngles spotAngles;
    GetGridPosition(spot, spotAngles);
    GetPitPosition(spot, spotAngles);
    GetGaragePosition(spot, spotAngles);

    if (newSession) {
        scoring.AllocLaps();
        GetStartPosition(spot, spotAngles);
        GroundSpot(gHatTree, spot);
        vehicle.SetPose(spot, spotAngles);
    }
    ai.Init(newSession);
    PlaceAtStart(true);
    partFlagsTime = kNeverApplied;
    // The first car restarted on a new track gives the AI path its speeds.
    if (gAIDatabase.estimatedLapTime <= 0.0f) {
        vehicle.BuildAISpeedProfile();
    }
}

void VehicleSlot::PlaceAtStart(bool force) {
    scoring.ResetForPlacement();
    float start[3];
    EulerAngles startAngles;
    const bool onGrid = GetStartPosition(start, startAngles);
    GroundSpot(gHatTree, start);
    if (force || !scoring.CheckStart(false, false)) {
        vehicle.SetPose(start, startAngles);
        vehicle.SyncGraphics();
        // The pit-lane limiter is on in the garage and off on the grid.
        vehicle.SetRpmLimiter(!onGrid);
        if (onGrid) {
            vehicle.pit.ClearStop();
        } else {
            vehicle.pit.FinishStop();
            if (IsPlayer() && links.applyPlayerCameraChoice != nullptr) {
                links.applyPlayerCameraChoice();
            }
        }
    }
    if (gSession.sessionType == kSessionRace &&
        (gSession.racePhase == kPhaseFormationLap || gSession.racePhase == kPhaseStartLights)) {
        vehicle.StartEngine(true);
    }
    ai.ResetForStart();
}

void VehicleSlot::UnloadVehicle() {
    gLooseObjectMan.RemoveVehicle(index);
    if (links.releaseSounds != nullptr) {
        links.releaseSounds(*this);
    }
    vehicle.ReleasePhysics();
    vehicle.geometry.Unload();
    vehicle.pit.Reset();
    scoring.Clear();
    // The drivers that chased this car or shared its team forget it: the slot may take another car.
    for (VehicleSlot* other : gDynMan.slotList) {
        if (other != nullptr && other != this) {
            other->ai.ClearTargetRef(this);
        }
    }
    pitIndex = -1;
    garageIndex = -1;
    ClearIdentity();
}

namespace {

void CopyPose(const SpotPose& pose, float (&position)[3], EulerAngles& angles) {
    for (int i = 0; i < 3; ++i) {
        position[i] = pose.position[i];
    }
    angles = pose.angles;
}

} // namespace

void VehicleSlot::GetGridPosition(float (&position)[3], EulerAngles& angles) const {
    // An unset grid position (-1) would ask for slot -2: the first slot stands in, as it does for a
    // position beyond the table.
    const int n = scoring.gridPosition - 1;
    const int slot = n >= 0 && n < static_cast<int>(gAIDatabase.gridSlots.size()) ? n : 0;
    CopyPose(gAIDatabase.GetGridSlot(slot), position, angles);
}

void VehicleSlot::GetPitPosition(float (&position)[3], EulerAngles& angles) {
    if (pitIndex < 0) {
        AssignPitSpot();
    }
    CopyPose(gAIDatabase.GetSpotPose(pitIndex), position, angles);
}

void VehicleSlot::GetGaragePosition(float (&position)[3], EulerAngles& angles) {
    if (pitIndex < 0) {
        AssignPitSpot();
    }
    CopyPose(gAIDatabase.GetGarageSpotPose(pitIndex, garageIndex), position, angles);
}

bool VehicleSlot::GetStartPosition(float (&position)[3], EulerAngles& angles) {
    const int phase = gSession.racePhase;
    if (gSession.sessionType == kSessionRace && phase >= kPhaseGridWalk && phase <= kPhaseStartLights) {
        GetGridPosition(position, angles);
        return true;
    }
    GetGaragePosition(position, angles);
    return false;
}

// How many listed cars (the first vehicleCount of DynMan's list) hold each pit box and garage place, made
// again when a car's place or the list changed since (PitPlaceNumber::changes) or the count differs.
struct TakenPlaces {
    static void Update() {
        const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
        if (made && changes == PitPlaceNumber::changes && listed == count) {
            return;
        }
        ++mark;
        for (auto& pit : holders) {
            std::fill(std::begin(pit), std::end(pit), uint8_t{0});
        }
        for (int i = 0; i < count; ++i) {
            VehicleSlot* car = gDynMan.slotList[i];
            if (car == nullptr) {
                continue;
            }
            if (car->takenTableMark_ != mark) {
                car->takenTableMark_ = mark;
                car->listedTimes_ = 0;
            }
            ++car->listedTimes_;
            const int pit = car->pitIndex;
            const int garage = car->garageIndex;
            if (pit >= 0 && pit < VehicleSlot::kPitCount && garage >= 0 &&
                garage < VehicleSlot::kGaragesPerPit) {
                ++holders[pit][garage];
            }
        }
        made = true;
        changes = PitPlaceNumber::changes;
        listed = count;
    }

    static inline bool made = false;
    static inline uint64_t changes = 0;
    static inline int listed = 0;
    // Starts above every slot's own mark (0).
    static inline uint64_t mark = 0;
    static inline uint8_t holders[VehicleSlot::kPitCount][VehicleSlot::kGaragesPerPit] = {};
};

bool VehicleSlot::PitSpotTaken(int pit, int garage) const {
    TakenPlaces::Update();
    int holding = TakenPlaces::holders[pit][garage];
    // This car itself, as often as the list names it, does not count.
    if (pitIndex == pit && garageIndex == garage && takenTableMark_ == TakenPlaces::mark) {
        holding -= listedTimes_;
    }
    return holding > 0;
}

void VehicleSlot::AssignPitSpot() {
    VARONDA_ASSERT(slotNumber >= 0, "the slot has a number");
    // The search keeps its candidate apart and writes the car's place once, at the end: a search that
    // finds the place the car had, or none again, changes nothing.
    int32_t pit = slotNumber % kPitCount;
    for (int i = 0; i < kPitCount; ++i) {
        const char* team = gSessionRules.GetPitOrderTeam(i);
        if (team == nullptr) {
            break;
        }
        if (EqualsIgnoringCase(team, teamName)) {
            pit = i;
            break;
        }
    }

    // Team mates fill the garage places in an order their car numbers choose.
    int order[kGaragesPerPit] = {0, 2, 1};
    if ((carNumber < 13) != (carNumber % 2 != 0)) {
        order[0] = 2;
        order[1] = 0;
    }
    // The order has three places whatever the player file allows per team.
    const int limit = std::clamp(gPlayerFile.vehiclesPerTeam.value, 1, kGaragesPerPit);

    if (PoseIsSet(gAIDatabase.GetSpotPose(pit))) {
        for (int j = 0; j < limit; ++j) {
            if (!PitSpotTaken(pit, order[j])) {
                pitIndex = pit;
                garageIndex = order[j];
                return;
            }
        }
    }
    const int passes[2][2] = {{0, limit}, {limit, kGaragesPerPit}};
    // Boxes beyond the track's own have no spot (they read as unset).
    const int pits = static_cast<int>(std::min(gAIDatabase.pitSpots.size(), static_cast<size_t>(kPitCount)));
    for (const auto& pass : passes) {
        for (int p = 0; p < pits; ++p) {
            if (!PoseIsSet(gAIDatabase.GetSpotPose(p))) {
                continue;
            }
            for (int j = pass[0]; j < pass[1]; ++j) {
                // The place handed out is the one whose pose must exist.
                if (!PoseIsSet(gAIDatabase.GetGarageSpotPose(p, order[j]))) {
                    continue;
                }
                if (!PitSpotTaken(p, order[j])) {
                    pitIndex = p;
                    garageIndex = order[j];
                    return;
                }
            }
        }
    }
    pitIndex = -1;
    garageIndex = -1;
}

void VehicleSlot::SetUpToDate(bool upToDate) {
    flags = upToDate ? (flags | kFlagUpToDate) : (flags & ~kFlagUpToDate);
}

void VehicleSlot::SetVisible(bool visible) {
    if (visible) {
        flags |= kFlagInWorld | kFlagShown;
        const bool viewed = gDynMan.viewed != nullptr && gDynMan.viewed->slotNumber == slotNumber;
        const int onboard =
            links.viewedCarViewMode != nullptr ? links.viewedCarViewMode() : VehicleGeometry::kViewOutside;
        vehicle.geometry.SetViewMode(viewed ? onboard : VehicleGeometry::kViewOutside);
    } else {
        flags &= ~(kFlagInWorld | kFlagShown);
        vehicle.geometry.SetViewMode(VehicleGeometry::kViewHidden);
    }
}

bool VehicleSlot::IsPlayer() const {
    return gDynMan.player != nullptr && gDynMan.player->slotNumber == slotNumber;
}
