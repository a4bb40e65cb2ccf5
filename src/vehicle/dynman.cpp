#include "vehicle/dynman.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/check.h"
#include "core/dict.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "game/force_feedback.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/car_files.h"
#include "vehicle/garage_browser.h"
#include "vehicle/hd_car.h"
#include "vehicle/loose_objects.h"
#include "vehicle/opponents.h"
#include "vehicle/scoring.h"
#include "vehicle/telemetry_log.h"

DynMan gDynMan;
DynManLinks DynMan::links;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr const char* kNoTime = "--:--.---";

// The aid keys: keyboard scan codes of F1 to F11 and the player-file aid each one steps.
struct AidKey {
    uint16_t scanCode;
    int aidIndex;
    IntEntry PlayerFile::*entry;
    int maximum;
    const char* label;
};

constexpr AidKey kAidKeys[] = {
    {59, 7, &PlayerFile::steeringHelp, 2, "Steering Assistance:"},
    {60, 6, &PlayerFile::oppositeLock, 1, "Opposite Lock Assistance:"},
    {61, 8, &PlayerFile::brakeHelp, 2, "Braking Point Assistance:"},
    {62, 2, &PlayerFile::stabilityControl, 2, "Stability Assistance:"},
    {63, 9, &PlayerFile::spinRecovery, 2, "Spin Recovery:"},
    {64, 5, &PlayerFile::invulnerability, 1, "Invulnerability:"},
    {65, 3, &PlayerFile::shiftMode, 3, "Auto Shifting:"},
    {66, 0, &PlayerFile::throttleControl, 2, "Traction Control:"},
    {67, 1, &PlayerFile::antilockBrakes, 2, "Anti-lock Brakes:"},
    {68, 10, &PlayerFile::autopit, 1, "Pit Lane Assistance:"},
    {87, 4, &PlayerFile::autoClutch, 1, "Clutch Assistance:"},
};

constexpr int kShiftModeAid = 3;
constexpr int kAutoPitAid = 10;

const char* AidStateWord(int aidIndex, int value, int maximum) {
    if (aidIndex == kShiftModeAid) {
        static constexpr const char* kShiftWords[] = {"Off", "Upshifts", "Downshifts"};
        return value >= 0 && value < 3 ? kShiftWords[value] : "On";
    }
    if (value == 0) {
        return "Off";
    }
    if (value == 1) {
        return maximum == 1 ? "On" : "Low";
    }
    return "High";
}

// The whole part of a value, limited to the int range; NaN gives 0.
int WholePart(float value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483520.0f) {
        return INT_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// floor(t x 400) as a tick count, limited to the int32 range; NaN gives 0.
int32_t TickCountAt(double t) {
    const double ticks = std::floor(t * DynMan::kTicksPerSecond);
    if (!(ticks == ticks)) {
        return 0;
    }
    return static_cast<int32_t>(
        std::clamp(ticks, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// One car's wake as the cars behind it feel it: a circle through the car, bent by its sideways
// acceleration, along which the wake trails for a length that grows with speed. Metres, m/s, radians.
struct WakeSource {
    float position[3];
    float length;      // L: the trail's length
    float radius;      // R: of the circle
    float centre[2];   // Q: x, z of the circle's centre
    float angle;       // A: the car's angle on the circle
    float signedSpeed; // +s or -s by the side the circle turns to
};

WakeSource MakeWakeSource(const Vehicle& car) {
    WakeSource w{};
    for (int k = 0; k < 3; ++k) {
        w.position[k] = car.position[k];
    }
    const float vx = car.velocity[0];
    const float vz = car.velocity[2];
    const float s = std::sqrt(vx * vx + vz * vz);
    w.length = std::fabs(1.1f * s);
    if (s == 0.0f) {
        return w;
    }
    const float nx = vx / s;
    const float nz = vz / s;
    const float m = (nz * car.acceleration[0] - nx * car.acceleration[2]) * 0.25f;
    w.radius = m != 0.0f ? s * s / std::fabs(m) : 1000000.0f;
    const float px = w.position[0];
    const float pz = w.position[2];
    if (m < 0.0f) {
        w.centre[0] = px - nz * w.radius;
        w.centre[1] = pz + nx * w.radius;
        w.signedSpeed = -s;
    } else {
        w.centre[0] = px + nz * w.radius;
        w.centre[1] = pz - nx * w.radius;
        w.signedSpeed = s;
    }
    w.angle = std::atan2(px - w.centre[0], pz - w.centre[1]);
    return w;
}

// Whether an offset along one axis alone puts a receiver beyond a wake of that length. The smallest offset
// taken is far above where its square would underflow to zero.
bool OutOfReach(float offset, float length) {
    constexpr float kSmallest = 1e-15f;
    const float d = std::fabs(offset);
    return d >= length && d >= kSmallest;
}

// Adds the wake of source j at receiver position p to the sums; nothing when p lies outside it.
void AddWake(const WakeSource& j, const float (&p)[3], float& sumX, float& sumZ) {
    const float dx = p[0] - j.position[0];
    const float dy = p[1] - j.position[1];
    const float dz = p[2] - j.position[2];
    if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < j.length)) {
        return;
    }
    const float a = std::atan2(p[0] - j.centre[0], p[2] - j.centre[1]);
    float d;
    if (j.signedSpeed > 0.0f) {
        d = j.angle - a;
        if (a > j.angle) {
            d += kTwoPi;
        }
    } else {
        d = a - j.angle;
        if (a < j.angle) {
            d += kTwoPi;
        }
    }
    const float l = d * j.radius;
    if (!(l < j.length)) {
        return;
    }
    const float qx = p[0] - j.centre[0];
    const float qz = p[2] - j.centre[1];
    const float f = std::fabs(j.radius - std::sqrt(qx * qx + qz * qz));
    const float w = l * 0.0625f + 1.8f;
    if (!(f < w)) {
        return;
    }
    const float fade = 1.0f - l / j.length;
    const float strength = (1.0f - f / w) * fade * fade * fade * fade * j.signedSpeed * 0.125f;
    sumX += strength * std::cos(a);
    sumZ -= strength * std::sin(a);
}

} // namespace

DynMan::DynMan() {
    for (int i = 0; i < kSlotCount; ++i) {
        slotList[i] = &slots[i];
    }
    // The cars' pit places are read through the list.
    ++PitPlaceNumber::changes;
}

int DynMan::Enter() {
    TRACE(2, "Entered DynMan::Enter()");
    ResetAllSlots();
    return 0;
}

int DynMan::Setup() {
    TRACE(2, "Entered DynMan::Setup()");
    return 0;
}

int DynMan::Init() {
    TRACE(2, "Entered DynMan::Init()");
    gLooseObjectMan.Build();

    const int gameMode = gPlayerFile.settingsType.value;
    const bool championship = gameMode == static_cast<int>(GameMode::Championship);
    VehicleSlot* local = nullptr;
    for (VehicleSlot& slot : slots) {
        if (!championship) {
            slot.scoring.startOrder = slot.index + 1;
        }
        if (slot.vehicle.control == kControlLocal) {
            local = &slot;
            break;
        }
    }
    if (local == nullptr && championship && keepVehicles != 0) {
        // Nobody at the machine: the computer drives the player's car of the season, in the slot after the
        // opponents, and that car is still the one the cameras follow and whose finish ends the session.
        if (CareerSeason* season = gPlayerFile.career.CurrentSeason(); season != nullptr) {
            VehicleSlot* own = Slot(season->GetPlayer()->originalGridPosition);
            local = own != nullptr && own->IsOccupied() ? own : nullptr;
        }
    }
    if (local == nullptr) {
        local = &slots[0];
    }
    player = local;
    viewed = local;

    if (keepVehicles != 0) {
        const int session = gSession.sessionType;
        if (championship && session >= kSessionPractice1 && session <= kSessionPractice4) {
            AssignPlacesByCarNumber(session);
        }
    } else {
        char filter[512];
        gPlayerFile.GetOpponentFilter(gameMode, filter, sizeof filter);
        AssignOpponentsToSlots(filter);
        if (gameMode == static_cast<int>(GameMode::Race) && gPlayerFile.runQualify.value != 0) {
            AssignPlacesByCarNumber(gSession.sessionType);
        } else {
            AssignStartingGrid();
        }
    }
    const int occupied = BuildVehicleList();
    // A championship's field is the cars its season put in the slots, whatever the opponents setting asks
    // now (the season entered fewer cars, or the setting changed since it began): counted from the setting,
    // the list ran on into emptied slots, whose results of an earlier race ended a simulated race after a
    // lap.
    if (keepVehicles != 0 && championship) {
        vehicleCount = occupied;
    }

    const int count = ListedCount();
    if (links.carsLoaded != nullptr) {
        links.carsLoaded(0.0f);
    }
    // Each car's scene is prepared as it comes; the first car shows how many shadow casters a car brings,
    // and the scene's shadow atlas is then planned for the whole field at once.
    Scene* scene = gEngineRecords.sceneListHead;
    int carsLeft = 0;
    for (int i = 0; i < count; ++i) {
        carsLeft += slotList[i]->IsOccupied() ? 1 : 0;
    }
    // A session refused while the game sets it up (its Init starts without a refusal) is not run: the cars'
    // physics files are read before any car's graphics, each file once, and loading stops at the first
    // refusal (the track's, too) rather than load the field for nothing. The slots left unloaded are emptied
    // as any other when the session ends.
    const bool settingUp = gSession.state == kStateInit;
    std::vector<std::string> checked;
    for (int i = 0; settingUp && i < count && !gSession.Refused(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(slotList[i]->entryIndex);
        const std::string file = entry != nullptr ? entry->hdvFile.Text() : "";
        if (slotList[i]->IsOccupied() && std::find(checked.begin(), checked.end(), file) == checked.end()) {
            checked.push_back(file);
            CheckPhysicsFile(slotList[i]->vehicle);
        }
    }
    bool announced = false;
    for (int i = 0; i < count && !(settingUp && gSession.Refused()); ++i) {
        if (slotList[i]->IsOccupied()) {
            const int32_t casters = scene != nullptr ? scene->shadowCasterCount : 0;
            slotList[i]->LoadVehicle(true);
            --carsLeft;
            if (!announced && scene != nullptr) {
                announced = true;
                const int32_t perCar = std::max(scene->shadowCasterCount - casters, 0);
                ExpectShadowCasters(scene->shadowCasterCount + perCar * carsLeft);
            }
        }
        if (links.carsLoaded != nullptr) {
            links.carsLoaded(static_cast<float>(i + 1) / static_cast<float>(count));
        }
    }
    ExpectShadowCasters(0);
    if (links.carsLoaded != nullptr) {
        links.carsLoaded(1.0f);
    }
    // The player's saved setups: the folder tree, and the setup the local car starts the session with.
    gSetupBrowser.Init();
    if (playerIndex >= 0 && playerIndex < kSlotCount &&
        slotList[playerIndex]->vehicle.control == kControlLocal) {
        gAutoLoadList.ApplyForCars(playerIndex);
    }
    return 0;
}

int DynMan::Restart() {
    TRACE(2, "Entered DynMan::Restart()");
    doneTicks = 0;
    tickNumber = 0;
    playerAwaySaid = false;
    gAutoLoadList.ChooseAISetups();
    const int count = ListedCount();
    for (int i = 0; i < count; ++i) {
        if (slotList[i]->IsOccupied()) {
            slotList[i]->Restart(true);
        }
    }
    gLooseObjectMan.Restart();
    viewed = player;
    viewedIndex = playerIndex;
    if (player != nullptr) {
        const Vehicle& car = player->vehicle;
        for (int k = 0; k < 3; ++k) {
            playerStart[k] = car.position[k];
        }
        // The nose is the car's -z axis.
        const float x = -car.orientation.m[0][2];
        const float z = -car.orientation.m[2][2];
        const float length = std::sqrt(x * x + z * z);
        if (length > 0.0f) {
            playerStartFacing[0] = x / length;
            playerStartFacing[1] = z / length;
        }
    }
    return 0;
}

void DynMan::Update() {
    if (gReplayStatus.IsPlayingBack()) {
        // No tick runs: the replayed cars take their recorded states in the frame step.
        gLooseObjectMan.Frame(static_cast<float>(gClock.sessionTime));
        return;
    }
    HandleAidKeys();
    const double sessionTime = gClock.sessionTime;
    if (!std::isnan(sessionTime)) {
        const int32_t target = TickCountAt(sessionTime);
        if (doneTicks == 0 && target > 0) {
            // Said once a session: what watches the log (the end-to-end driver) knows the cars now move.
            TRACE(2, "First tick of the session");
        }
        if (static_cast<int64_t>(target) - doneTicks > kMaxTicksPerFrame) {
            doneTicks = target - kMaxTicksPerFrame;
        }
        // The tick's time is its end time, summed in double as the clock is.
        double t = doneTicks * kTickLength;
        while (doneTicks < target) {
            t += kTickLength;
            const int n = tickNumber;
            Tick(n, static_cast<float>(t));
            tickNumber = n + 1 == kTicksPerSecond ? 0 : n + 1;
            ++doneTicks;
        }
        gLooseObjectMan.Frame(static_cast<float>(sessionTime));
        SayWhenThePlayerLeavesTheStart();
    }
    // Force feedback follows the frame, not the ticks: once, after them.
    if (gHWInput.forceFeedback.created == 1) {
        gHWInput.forceFeedback.Update(ReadForceFeedbackCar());
    }
}

void DynMan::SayWhenThePlayerLeavesTheStart() {
    // Far enough to be under way, short of any corner: what watches the log (the end-to-end driver) holds the
    // accelerator until then, however slowly a loaded machine runs the session's time.
    constexpr float kAwayDistance = 25.0f; // m
    if (playerAwaySaid || player == nullptr || player->vehicle.control != kControlLocal) {
        return;
    }
    const float dx = player->vehicle.position[0] - playerStart[0];
    const float dz = player->vehicle.position[2] - playerStart[2];
    if (dx * dx + dz * dz > kAwayDistance * kAwayDistance) {
        TRACE(2, "Player car %.0f m from its start", static_cast<double>(kAwayDistance));
        playerAwaySaid = true;
    }
}

void DynMan::Tick(int n, float t) {
    if (n % 10 != 0) {
        // Between the all-car ticks only the locally driven car moves; with "Half Rate" on every other tick.
        if (player != nullptr && player->vehicle.control == kControlLocal &&
            (player->flags & VehicleSlot::kFlagStepped) != 0 &&
            (gPlayerFile.halfRate.value == 0 || n % 2 == 0)) {
            player->vehicle.Update(t);
            player->vehicle.pit.Update(t, n);
        }
        return;
    }
    // The computer drivers set their cars' inputs first (the locally driven car's driver only keeps its
    // look-ahead), each reading the others as their own last steps left them.
    const int count = ListedCount();
    AIDriver::IndexPlaces(slotList, count);
    AIDriver::IndexPositions(slotList, count);
    ++driversStep;
    for (int i = 0; i < count; ++i) {
        slotList[i]->ai.Update();
        AIDriver::KeepPositionIndex(i);
    }
    ++driversStep;
    AIDriver::DropPositionIndex();
    // Every car, the local one included, steps here through the collision world's active list, after the
    // drivers have set their inputs and before contacts and effects are worked out.
    gLooseObjectMan.Tick(t);
    // The collision pass that follows adds its contact forces afresh; they act on every step until then.
    gHDVehicle.outsideForce = Vec3d();
    gHDVehicle.outsideTorque = Vec3d();
    for (int i = 0; i < count; ++i) {
        slotList[i]->vehicle.CollisionPass();
    }
    if (links.carEffects != nullptr) {
        for (int i = 0; i < count; ++i) {
            links.carEffects(slotList[i]->vehicle);
        }
    }
    // The rules are checked on the locally driven car only: each machine judges its own driver and posts
    // the penalties for every machine to apply.
    if (player != nullptr && player->vehicle.control == kControlLocal) {
        player->scoring.CheckRules(static_cast<float>(10 * kTickLength));
    }
    // The pit stops of the cars simulated here; remote cars follow their 6/1 messages.
    for (int i = 0; i < count; ++i) {
        Vehicle& car = slotList[i]->vehicle;
        if (car.control == kControlLocal || car.control == kControlAI) {
            car.pit.Update(t, n);
        }
    }
    if (n == 0) {
        for (int i = 0; i < count; ++i) {
            if (slotList[i]->vehicle.control == kControlAI) {
                slotList[i]->vehicle.UpdateAIFuel(1.0f);
            }
        }
    }
    if (n % 50 == 0) {
        UpdateWakes();
        for (int i = 0; i < count; ++i) {
            VehicleSlot& slot = *slotList[i];
            const int32_t kind = slot.vehicle.control;
            slot.vehicle.CheckFlipRecovery(0.125f);
            if (kind == kControlAI) {
                slot.vehicle.UpdateAIBrakeTemperatures(0.125f);
            }
        }
    }
    if (gTelemetryLog.IsOpen() && n % gTelemetryLog.TickDivider() == 0 && player != nullptr) {
        gTelemetryLog.WriteSample(player->vehicle);
        if (n == 0) {
            gTelemetryLog.WriteConditions();
        }
    }
}

int DynMan::Post() {
    TRACE(2, "Entered DynMan::Post()");
    if (player != nullptr && player->vehicle.control == kControlLocal) {
        const float(&p)[3] = player->vehicle.position;
        const float(&s)[3] = playerStart;
        const float(&f)[2] = playerStartFacing;
        TRACE(2, "Player car from (%.1f, %.1f, %.1f) facing (%.2f, %.2f) to (%.1f, %.1f, %.1f)",
              static_cast<double>(s[0]), static_cast<double>(s[1]), static_cast<double>(s[2]),
              static_cast<double>(f[0]), static_cast<double>(f[1]), static_cast<double>(p[0]),
              static_cast<double>(p[1]), static_cast<double>(p[2]));
    }
    const int count = ListedCount();
    for (int i = 0; i < count; ++i) {
        if (slotList[i]->IsOccupied()) {
            slotList[i]->UnloadVehicle();
        }
    }
    // The log belongs to the high-detail car and ends with it.
    gTelemetryLog.Close();
    ReleaseHDVehicle();
    ResetAllSlots();
    gLooseObjectMan.Free();
    return 0;
}

int DynMan::Exit() {
    TRACE(2, "Entered DynMan::Exit()");
    return 0;
}

int DynMan::BuildVehicleList() {
    int occupied = 0;
    [[maybe_unused]] int local = 0;
    for (VehicleSlot& slot : slots) {
        if (slot.IsOccupied()) {
            slotList[occupied++] = &slot;
            local += slot.vehicle.control == kControlLocal ? 1 : 0;
        }
    }
    VARONDA_ASSERT(local <= 1, "only one car may be driven locally");
    int next = occupied;
    for (VehicleSlot& slot : slots) {
        if (!slot.IsOccupied()) {
            slotList[next++] = &slot;
        }
    }
    // The cars' pit places are read through the list.
    ++PitPlaceNumber::changes;
    viewedIndex = 0;
    playerIndex = 0;
    for (int i = 0; i < occupied; ++i) {
        if (slotList[i] == viewed) {
            viewedIndex = i;
        }
        if (slotList[i] == player) {
            playerIndex = i;
        }
    }
    return occupied;
}

bool DynMan::HasLocalDriver() const {
    return aiDrivesPlayer == 0 && gPlayerFile.noLocalDriver == 0 && gSession.netMode != kNetDedicated;
}

void DynMan::SetPlayerVehicle(int slot) {
    VehicleSlot* target = Slot(slot);
    if (target == nullptr) {
        return;
    }
    player = target;
    const int found = ListIndexOf(target);
    if (found < kSlotCount) {
        playerIndex = found;
    }
}

int DynMan::SetViewedVehicle(int slot) {
    VehicleSlot* target = Slot(slot);
    if (target == nullptr) {
        return kSlotCount;
    }
    viewed = target;
    const int found = ListIndexOf(target);
    if (found < kSlotCount) {
        viewedIndex = found;
    }
    return found;
}

void DynMan::ResetAllSlots() {
    keepVehicles = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        slots[i].SetSlotIndex(i);
        slots[i].vehicle.SetControl(kControlNone, false);
    }
}

void DynMan::SetClock(double t) {
    doneTicks = TickCountAt(t);
}

int DynMan::FormatGapText(int listIndex, char* text, int size) const {
    if (listIndex < 0 || listIndex >= ListedCount() || text == nullptr || size <= 0) {
        return 0;
    }
    const size_t capacity = static_cast<size_t>(size);
    const VehicleScoring& car = slotList[listIndex]->scoring;
    const bool race = gSession.sessionType == kSessionRace;
    if (!race) {
        if (car.best[0] >= 0.0f) {
            std::snprintf(text, capacity, "%d:%06.3f", WholePart(car.best[0] * 0.016666668f),
                          static_cast<double>(std::fmod(car.best[0], 60.0f)));
        } else {
            std::snprintf(text, capacity, "%s", kNoTime);
        }
    } else {
        text[0] = '\0';
        if (car.laps >= 1 && car.status == VehicleScoring::kStatusFinished) {
            const float time = car.finishTime;
            if (car.place == 1) {
                const int hours = WholePart(time * 0.00027777778f);
                const int minutes = WholePart((time - static_cast<float>(hours) * 3600.0f) * 0.016666668f);
                std::snprintf(text, capacity, "%d:%.2d:%06.3f", hours, minutes,
                              static_cast<double>(std::fmod(time, 60.0f)));
            } else {
                const VehicleScoring* leader = nullptr;
                for (int i = 0; i < ListedCount() && leader == nullptr; ++i) {
                    if (slotList[i]->scoring.place == 1) {
                        leader = &slotList[i]->scoring;
                    }
                }
                if (leader != nullptr) {
                    const int behind = leader->laps - car.laps;
                    if (behind >= 1) {
                        char word[Dictionary::kOutputSize];
                        gDictionary.Translate(behind == 1 ? "Lap" : "Laps", word, sizeof(word));
                        std::snprintf(text, capacity, "+%d %s", behind, word);
                    } else {
                        const float gap = time - leader->finishTime;
                        std::snprintf(text, capacity, "+%d:%06.3f", WholePart(gap * 0.016666668f),
                                      static_cast<double>(std::fmod(gap, 60.0f)));
                    }
                }
            }
        }
        if (text[0] == '\0') {
            std::snprintf(text, capacity, "%s", kNoTime);
        }
    }
    if (car.status == VehicleScoring::kStatusDisqualified) {
        gDictionary.Translate("DQ", text, size);
        return kGapStatusWord;
    }
    if (race && car.status == VehicleScoring::kStatusRetired) {
        gDictionary.Translate(GetRetirementReasonName(car.retirementReason), text, size);
        return kGapStatusWord;
    }
    return 0;
}

void DynMan::HandleAidKeys() {
    if (player == nullptr || player->vehicle.control != kControlLocal || gSession.overlayShown) {
        return;
    }
    const Keyboard& keyboard = gHWInput.keyboard;
    const int events = std::clamp(keyboard.eventCount, 0, Keyboard::kMaxEvents);
    for (int e = 0; e < events; ++e) {
        // Only the bare key: a modifier makes it another key.
        const uint16_t code = keyboard.keyEvents[e];
        for (const AidKey& key : kAidKeys) {
            if (code == key.scanCode) {
                ToggleAid(key.aidIndex, gPlayerFile.*key.entry, key.maximum, key.label);
            }
        }
    }
    const Control* controls = gHWInput.controls;
    if (controls[kControlPitRequest].active != 0) {
        player->vehicle.pit.ToggleRequest();
    }
    HDVehicle& car = gHDVehicle;
    if (controls[kControlSpeedLimiter].active != 0 && car.ignition != 0 && car.aids[kAutoPitAid] == 0) {
        car.SetRpmLimiter(car.rpmLimiter == 0, false);
    }
    if (controls[kControlBiasForward].active != 0) {
        StepHDBrakeBias(-1);
    }
    if (controls[kControlBiasRearward].active != 0) {
        StepHDBrakeBias(1);
    }
    if (controls[kControlIgnition].active != 0) {
        car.ignition = car.ignition != 0 ? 0 : 1;
    }
    if (controls[kControlStarter].active != 0 && car.CanStartEngine(player->vehicle.pit.inPitLane != 0)) {
        car.StartEngine(false);
    }
    TakeHDRequests(*player);
}

void DynMan::ToggleAid(int aidIndex, IntEntry& entry, int maximum, const char* label) {
    char translatedLabel[Dictionary::kOutputSize];
    char translatedWord[Dictionary::kOutputSize];
    char line[2 * Dictionary::kOutputSize];
    gDictionary.Translate(label, translatedLabel, sizeof(translatedLabel));
    if (!gPlayerFile.IsAidAllowed(aidIndex)) {
        gDictionary.Translate("Disallowed", translatedWord, sizeof(translatedWord));
        std::snprintf(line, sizeof(line), "%s %s", translatedLabel, translatedWord);
        gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
        return;
    }
    int value = entry.value + 1;
    if (value > maximum) {
        value = 0;
    }
    entry.Set(value);
    gDictionary.Translate(AidStateWord(aidIndex, value, maximum), translatedWord, sizeof(translatedWord));
    std::snprintf(line, sizeof(line), "%s %s", translatedLabel, translatedWord);
    gMessageCenter.Clear();
    gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
    gHDVehicle.SetupAids(PlayerAidSettings());
}

void DynMan::UpdateWakes() {
    // A receiver looks only at the sources whose x lies within the longest wake of its own and whose x and
    // z lie within their own wake's length of it (farther off on x or z than its own wake is long, a source
    // is farther than the wake reaches: the distance is never below the larger offset while the squares do
    // not underflow). They are found through a grid of cells wider than any wake: the receiver's own cell
    // and the eight around. A source without a finite place or wake length stays out of the grid, and every
    // receiver looks at it. The sources that pass are summed in list order.
    constexpr int kSide = 32;
    struct Gridded {
        float x;
        float z;
        float length;
        int index;
    };
    const int count = ListedCount();
    WakeSource sources[kSlotCount];
    bool gridded[kSlotCount];
    int loose[kSlotCount];
    int looseCount = 0;
    int griddedCount = 0;
    float longest = 0.0f;
    float gridLongest = 0.0f;
    double lo[2] = {0.0, 0.0};
    double hi[2] = {0.0, 0.0};
    for (int j = 0; j < count; ++j) {
        sources[j] = MakeWakeSource(slotList[j]->vehicle);
        const WakeSource& s = sources[j];
        longest = std::max(longest, s.length);
        gridded[j] = std::isfinite(s.position[0]) && std::isfinite(s.position[2]) && std::isfinite(s.length);
        if (!gridded[j]) {
            loose[looseCount++] = j;
            continue;
        }
        const double x = s.position[0];
        const double z = s.position[2];
        if (griddedCount++ == 0) {
            lo[0] = hi[0] = x;
            lo[1] = hi[1] = z;
        }
        lo[0] = std::min(lo[0], x);
        hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], z);
        hi[1] = std::max(hi[1], z);
        gridLongest = std::max(gridLongest, s.length);
    }
    // Cells a little wider than the longest gridded wake (against the rounding of the offsets tested), at
    // most about three times the root of the car count (and kSide) along a side, as empty cells cost too;
    // in double, as places kilometres apart round in float.
    const int side = std::clamp(static_cast<int>(std::sqrt(8.0 * griddedCount)) + 1, 2, kSide);
    const double width = hi[0] - lo[0];
    const double depth = hi[1] - lo[1];
    const double size =
        std::max({static_cast<double>(gridLongest) * 1.001 + 0.01, width / (side - 1), depth / (side - 1)});
    const double inverse = 1.0 / size;
    const int columns = std::min(static_cast<int>(width * inverse) + 1, side);
    const int rows = std::min(static_cast<int>(depth * inverse) + 1, side);
    // The cell (x-major) of a gridded source; a counting sort by cell, stable: each cell's sources in list
    // order, a column's cells one after another.
    const auto along = [inverse](float v, double from, int cells) {
        return std::min(static_cast<int>((static_cast<double>(v) - from) * inverse), cells - 1);
    };
    int cellOf[kSlotCount];
    int cellStart[kSide * kSide + 1];
    std::fill(cellStart, cellStart + columns * rows + 1, 0);
    for (int j = 0; j < count; ++j) {
        if (gridded[j]) {
            cellOf[j] = along(sources[j].position[0], lo[0], columns) * rows +
                        along(sources[j].position[2], lo[1], rows);
            ++cellStart[cellOf[j] + 1];
        }
    }
    for (int c = 0; c < columns * rows; ++c) {
        cellStart[c + 1] += cellStart[c];
    }
    Gridded byCell[kSlotCount];
    {
        int next[kSide * kSide];
        std::copy(cellStart, cellStart + columns * rows, next);
        for (int j = 0; j < count; ++j) {
            if (gridded[j]) {
                const WakeSource& s = sources[j];
                byCell[next[cellOf[j]]++] = Gridded{s.position[0], s.position[2], s.length, j};
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const float(&p)[3] = sources[i].position;
        float sumX = 0.0f;
        float sumZ = 0.0f;
        // A receiver without a finite place is reached by no wake (its offsets are not finite).
        if (std::isfinite(p[0]) && std::isfinite(p[2])) {
            int near[kSlotCount];
            int nearCount = 0;
            const float low = p[0] - longest;
            const float high = p[0] + longest;
            const auto test = [&](float x, float z, float length, int j) {
                if (j != i && x >= low && x <= high && !OutOfReach(x - p[0], length) &&
                    !OutOfReach(z - p[2], length)) {
                    near[nearCount++] = j;
                }
            };
            if (griddedCount > 0) {
                // The receiver's column and row, which may lie outside the grid, as the sources' are found
                // (cells beyond the grid's neighbours taken as the next but one).
                const auto cellNear = [inverse](float v, double from, int cells) {
                    const double t = std::clamp((static_cast<double>(v) - from) * inverse, -2.0, cells + 1.0);
                    return static_cast<int>(t + 2.0) - 2;
                };
                const int column = cellNear(p[0], lo[0], columns);
                const int row = cellNear(p[2], lo[1], rows);
                const int c0 = std::max(column - 1, 0);
                const int c1 = std::min(column + 1, columns - 1);
                const int r0 = std::max(row - 1, 0);
                const int r1 = std::min(row + 1, rows - 1);
                if (r0 <= r1) {
                    for (int c = c0; c <= c1; ++c) {
                        const int end = cellStart[c * rows + r1 + 1];
                        for (int k = cellStart[c * rows + r0]; k < end; ++k) {
                            const Gridded& g = byCell[k];
                            test(g.x, g.z, g.length, g.index);
                        }
                    }
                }
            }
            for (int k = 0; k < looseCount; ++k) {
                const WakeSource& s = sources[loose[k]];
                test(s.position[0], s.position[2], s.length, loose[k]);
            }
            std::sort(near, near + nearCount);
            for (int k = 0; k < nearCount; ++k) {
                AddWake(sources[near[k]], p, sumX, sumZ);
            }
        }
        float(&wake)[3] = slotList[i]->vehicle.wakeWind;
        wake[0] = sumX;
        wake[1] = 0.0f;
        wake[2] = sumZ;
    }
}

int DynMan::ListIndexOf(const VehicleSlot* slot) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (slotList[i] == slot) {
            return i;
        }
    }
    return kSlotCount;
}

int DynMan::ListedCount() const {
    return std::clamp(vehicleCount, 0, kSlotCount);
}

static_assert(ForceFeedbackCar::kLocalControl == kControlLocal, "force feedback knows the local control");

ForceFeedbackCar DynMan::ReadForceFeedbackCar() const {
    ForceFeedbackCar car;
    car.viewedIsPlayer = viewed != nullptr && viewed == player;
    if (viewed != nullptr) {
        const Vehicle& vehicle = viewed->vehicle;
        car.controlType = vehicle.control;
        car.autoPitState = vehicle.pit.autoPitState;
        car.steeringInput = vehicle.steering;
        car.brakeInput = vehicle.brake;
        car.engineSpeed = vehicle.engineSpeed;
        // A car whose graphics are not loaded keeps its wheels.
        const bool drawn = vehicle.geometry.body.instance != nullptr;
        for (int w = 0; w < ForceFeedbackCar::kWheels; ++w) {
            const LightWheel& wheel = vehicle.wheels[w];
            car.wheelRotationRate[w] = wheel.spinRate;
            // The surfaces' sound kinds are not read yet: a wheel on the mapped ground is on the road, dry
            // or wet by the weather.
            if (wheel.patch >= 0) {
                car.wheelSurface[w] = gWeather.wetnessOnPath > 0.0f ? ForceFeedbackCar::kSurfaceWet
                                                                    : ForceFeedbackCar::kSurfaceDry;
            }
            if (w < 2) {
                car.frontWheelPresent[w] = !drawn || vehicle.geometry.IsPartAttached(w) ? 1 : 0;
            }
        }
        if (vehicle.control == kControlLocal && gHDVehicle.Ready()) {
            const HDVehicle& model = gHDVehicle;
            // The model's figure is the front tyres' lateral forces, positive to the car's right. Acting
            // behind the contact centres they turn the wheels the other way, back towards the straight
            // ahead: the torque at the rack is their sum negated, so that the steering force pulls the wheel
            // back to the centre.
            car.steeringRackForce = -model.steeringFeedbackForce;
            car.frontTireGrip[0] = model.wheels[0].slipUsage;
            car.frontTireGrip[1] = model.wheels[1].slipUsage;
            // Row i is the chassis's axis i in world coordinates.
            for (int i = 0; i < 3; ++i) {
                const Vec3d axis = model.chassis->orientation.Column(i);
                car.chassisOrientation[i][0] = axis.x;
                car.chassisOrientation[i][1] = axis.y;
                car.chassisOrientation[i][2] = axis.z;
            }
        }
    }
    return car;
}
