/*
 * Holds the menu side of a car's pit data: which values each menu line offers, which one is
 * chosen, how it reads on screen, and on which laps stops are planned. InitFromVehicle fills it in
 * a fixed order: the ranges from the setup, the compound lock, the tyre list that depends on that
 * lock, then the stop plan that depends on the fuel value. After that, stepping a line moves only
 * its value index. The stop code reads the choices back through FuelTarget, TyreSetCompound,
 * RepairWanted and StopGoWanted once the car stands in its box.
 */
#include "vehicle/pit_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/dict.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "physics/car/vehicle_setup.h"
#include "physics/tire/tire_manager.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/pitcrew.h"
#include "vehicle/vehicle_slot.h"

PitStateLinks VehiclePitState::links;

namespace {

// Litres to US gallons.
constexpr double kGallonsPerLitre = 0.26417203728418465;
// Laps of the planned stops when the car's fuel use is unknown.
constexpr int32_t kUnknownStopLaps[VehiclePitState::kMaxPlannedStops] = {1024, 2048, 3072};

void Translated(const char* word, char* out, int size) {
    gDictionary.Translate(word, out, size);
}

// The text is passed as an argument, so a percent sign in a translation prints as it stands.
// Anything beyond 33 characters is cut to leave room for the closing null.
void SetText(PitMenuItem& item, const char* text) {
    std::snprintf(item.text, sizeof item.text, "%s", text);
}

// Sessions in which a wet compound is always offered.
bool WetAlwaysOffered(int session) {
    return session == kSessionTestDay || session == kSessionWarmup || session == kSessionRace;
}

// Sessions from which the dry compound in use is fixed.
bool LocksCompound(int session) {
    return session == kSessionQualify || session == kSessionWarmup || session == kSessionRace;
}

// The setup's index goes through Clamped, so a bad index in the setup does not select a value
// outside the list. Wrapping is turned off: one step up from full fuel stays at full instead of
// jumping to the minimum.
void TakeSetting(PitMenuItem& item, const SetupSetting& setting) {
    item.minimum = setting.base;
    item.step = setting.step;
    item.count = setting.count;
    item.valueIndex = setting.Clamped(setting.index);
    item.enabled = setting.enabled;
    item.wraps = 0;
}

} // namespace

int32_t ParseTyreCompound(const char* name) {
    if (name == nullptr) {
        return 1;
    }
    static constexpr struct {
        const char* name;
        int32_t value;
    } kCompounds[] = {{"Hard Compound", 2},
                      {"Soft Compound", 3},
                      {"Intermediate Compound", 4},
                      {"Wet Compound", 5},
                      {"Monsoon Compound", 6}};
    for (const auto& c : kCompounds) {
        if (strcasecmp(name, c.name) == 0) {
            return c.value;
        }
    }
    return 1;
}

const char* GetPitMenuItemName(int i) {
    // The order must match kItemStopGo to kItemDamage, because the line number is the index.
    static constexpr const char* kNames[VehiclePitState::kItemCount] = {
        "STOP/GO:", "FUEL:", "TYRES:", "WING:", "DAMAGE:"};
    return i >= 0 && i < VehiclePitState::kItemCount ? kNames[i] : "ERROR";
}

VehiclePitState::VehiclePitState() {
    Reset();
}

// Defined here and not in the header, because the unique_ptr members need PitCrew and PitDirector
// as complete types to delete them.
VehiclePitState::~VehiclePitState() = default;

void VehiclePitState::Reset() {
    for (PitMenuItem& item : menu) {
        item = PitMenuItem();
    }
    tyreBrand = nullptr;
    std::fill(std::begin(tyreSets), std::end(tyreSets), 0);
    lockedCompound = -1;
    currentCompound = 0;
    currentWing = 0;
    plannedStopCount = -1;
    std::fill(std::begin(plannedStops), std::end(plannedStops), PlannedStop());
    lapsPerLitre = 0.0f;
    inPitLane = 0;
    reachedPitLane = 0;
    requestState = kRequestNone;
    requestMessageTime = requestTime = 0.0f;
    stopped = 0;
    stopStart = stopEnd = stopDuration = 0.0f;
    pitCamera = 0;
    fuelInCar = fuelStartTime = fuelTarget = 0.0f;
    std::fill(std::begin(service), std::end(service), 0);
    tyreStart = tyreEnd = 0.0f;
    pitVisits = 0;
    autoPitState = 0;
    directorState = kDirectorHidden;
    // currentCrew only borrows one of the two crews, so it is cleared before they are destroyed.
    // The director is released first, while the object still exists, and deleted after that.
    currentCrew = nullptr;
    normalCrew.reset();
    stopGoCrew.reset();
    if (director != nullptr) {
        director->Release();
    }
    director.reset();
    // A fresh item has a count of 0. These calls give STOP/GO and DAMAGE their single "N/A" value,
    // while FUEL and WING stay at 0 until InitFromVehicle; StepMenuValue and SetFuelAmount leave
    // an item with no values alone.
    SetStopGoItem(false);
    SetDamageRepair(false);
}

void VehiclePitState::InitFromVehicle(const VehicleSetup& setup, const TireBrand* brand, int32_t compound) {
    TakeSetting(menu[kItemFuel], setup.General(GeneralSetting::Fuel));
    TakeSetting(menu[kItemWing], setup.General(GeneralSetting::RW));
    currentWing = menu[kItemWing].valueIndex;
    tyreBrand = brand;
    currentCompound = compound;
    const int session = gSession.SessionType();
    // Only the first dry compound locks; later calls keep it until Reset. A car on wets leaves the
    // lock open, so a later call can still set it. This has to come before RefreshTyreSets, which
    // filters the list by the lock.
    if (LocksCompound(session) && lockedCompound < 0 && brand != nullptr && compound >= 0 &&
        compound < brand->CompoundCount() && brand->Compound(compound).wetWeather == 0) {
        lockedCompound = compound;
    }
    RefreshTyreSets();
    // Value 0 means no change, so set n is stored at n - 1. With sets {0, 2, 3} and compound 2 the
    // loop settles on value 2. A compound that is not on offer leaves value 1, and the limit after
    // the loop brings that down to 0 when the list is empty.
    menu[kItemTyres].valueIndex = 1;
    for (int n = 1; n < menu[kItemTyres].count; ++n) {
        if (tyreSets[n - 1] == compound) {
            menu[kItemTyres].valueIndex = n;
            break;
        }
    }
    menu[kItemTyres].valueIndex = std::min(menu[kItemTyres].valueIndex, menu[kItemTyres].count - 1);
    SetStopGoItem(false);
    SetDamageRepair(false);
    lapsPerLitre = static_cast<float>(setup.fuelFactor);
    // The plan reads the FUEL line's current value and lapsPerLitre, so both must be set by now.
    PlanStops(setup);
    requestState = kRequestNone;
    requestMessageTime = requestTime = 0.0f;
    stopStart = stopEnd = 0.0f;
    // The crews stay loaded and are only stopped. The normal one becomes current because STOP/GO
    // has just been turned off.
    if (normalCrew != nullptr) {
        normalCrew->Stop();
    }
    if (stopGoCrew != nullptr) {
        stopGoCrew->Stop();
    }
    currentCrew = normalCrew.get();
}

void VehiclePitState::RefreshTyreSets() {
    PitMenuItem& item = menu[kItemTyres];
    int n = 0;
    if (tyreBrand != nullptr) {
        const bool wetOffered = WetAlwaysOffered(gSession.SessionType()) || gWeather.rain > 0.0f;
        for (int c = 0; c < tyreBrand->CompoundCount() && n < kMaxTyreSets; ++c) {
            const bool wet = tyreBrand->Compound(c).wetWeather != 0;
            // The lock applies to dry compounds alone. In a race with compounds 0 and 1 dry, 2 wet
            // and 1 locked, the list becomes {1, 2} and the count 3, the extra value being "No
            // Change".
            if (wet ? wetOffered : (lockedCompound < 0 || lockedCompound == c)) {
                tyreSets[n++] = c;
            }
        }
    }
    item.minimum = 0.0;
    item.step = 1.0;
    item.count = n + 1;
    item.enabled = 1;
    item.valueIndex = std::clamp(item.valueIndex, 0, item.count - 1);
}

int32_t VehiclePitState::TyreSetCompound(int n) const {
    // The brand is checked as well as the range, so callers may use tyreBrand whenever the result
    // is not negative. Value 0, "No Change", gives -1.
    if (tyreBrand == nullptr || n < 1 || n >= menu[kItemTyres].count || n > kMaxTyreSets) {
        return -1;
    }
    return tyreSets[n - 1];
}

int32_t VehiclePitState::TyreCompoundOf(int n) const {
    const int32_t c = TyreSetCompound(n);
    return c < 0 ? 0 : ParseTyreCompound(tyreBrand->Compound(c).name.Text());
}

void VehiclePitState::StepMenuValue(int i, int by) {
    if (i < 0 || i >= kItemCount) {
        return;
    }
    // Rain may have started or stopped since the list was built, so it is rebuilt before its count
    // serves as the limit.
    if (i == kItemTyres) {
        RefreshTyreSets();
    }
    PitMenuItem& item = menu[i];
    if (item.count <= 0) {
        return;
    }
    int32_t v = item.valueIndex + by;
    if (v >= item.count) {
        v = item.wraps != 0 ? 0 : item.count - 1;
    } else if (v < 0) {
        v = item.wraps != 0 ? item.count - 1 : 0;
    }
    item.valueIndex = v;
    // A change made while a crew is already out must swap crews now, not at the next request.
    if (i == kItemStopGo) {
        SelectCrewFor();
    }
}

void VehiclePitState::NextMenuValue(int i) {
    StepMenuValue(i, 1);
}

void VehiclePitState::PrevMenuValue(int i) {
    StepMenuValue(i, -1);
}

int VehiclePitState::NextMenuLine(int from, bool down) const {
    // One pass over the other lines at most: a menu where no line has two values keeps its cursor.
    int line = std::clamp(from, 0, kItemCount - 1);
    for (int k = 1; k < kItemCount; ++k) {
        line = (line + (down ? 1 : kItemCount - 1)) % kItemCount;
        if (menu[line].count > 1) {
            return line;
        }
    }
    return from;
}

// Turning it on also chooses "Yes". The crew is not changed here; that follows with the next
// request or STOP/GO step.
void VehiclePitState::SetStopGoItem(bool on) {
    PitMenuItem& item = menu[kItemStopGo];
    item.count = on ? 2 : 1;
    item.valueIndex = on ? 1 : 0;
    item.enabled = on ? 1 : 0;
    item.wraps = 1;
}

void VehiclePitState::SetDamageRepair(bool on) {
    PitMenuItem& item = menu[kItemDamage];
    item.count = on ? 2 : 1;
    item.valueIndex = on ? 1 : 0;
    item.enabled = on ? 1 : 0;
    item.wraps = 1;
}

void VehiclePitState::SetFuelAmount(float litres) {
    PitMenuItem& item = menu[kItemFuel];
    if (item.count <= 0 || !(item.step != 0.0) || !std::isfinite(litres)) {
        return;
    }
    // Rounded and clamped as a double before the cast, so a huge amount cannot overflow the
    // integer. With a minimum of 5, a step of 1 and 100 values, 42.4 litres gives index 37, which
    // FuelTarget turns back into 42, and 500 litres gives 99.
    const double index = std::round((litres - item.minimum) / item.step);
    item.valueIndex = static_cast<int32_t>(std::clamp(index, 0.0, static_cast<double>(item.count - 1)));
}

float VehiclePitState::FuelTarget() const {
    const PitMenuItem& item = menu[kItemFuel];
    return static_cast<float>(item.valueIndex * item.step + item.minimum);
}

void VehiclePitState::FormatMenuValues() {
    char word[64];
    char other[80];
    {
        PitMenuItem& item = menu[kItemFuel];
        const double litres = item.valueIndex * item.step + item.minimum;
        char laps[24] = "";
        // Laps are cut down, not rounded, so the menu does not promise a lap the fuel cannot
        // finish. With 50 litres at 0.5 laps per litre the text is "50/25", or "13.2/25" in
        // gallons.
        if (lapsPerLitre > 0.0f) {
            std::snprintf(laps, sizeof laps, "/%d", static_cast<int>(litres * lapsPerLitre));
        }
        if (gPlayerFile.measurementUnits.value == 1) {
            std::snprintf(item.text, sizeof item.text, "%4.1f%s", litres * kGallonsPerLitre, laps);
        } else {
            std::snprintf(item.text, sizeof item.text, "%d%s", static_cast<int>(std::lround(litres)), laps);
        }
    }
    {
        PitMenuItem& item = menu[kItemTyres];
        const int32_t c = TyreSetCompound(item.valueIndex);
        Translated(c < 0 ? "No Change" : tyreBrand->Compound(c).name.Text(), word, sizeof word);
        SetText(item, word);
    }
    {
        PitMenuItem& item = menu[kItemWing];
        // The change is shown against the wing on the car: index 4 with index 2 fitted reads "5
        // (+2)". The minus sign is part of the format, hence the absolute value.
        const int d = item.valueIndex - currentWing;
        if (d == 0) {
            std::snprintf(item.text, sizeof item.text, "%d", item.valueIndex + 1);
        } else {
            std::snprintf(item.text, sizeof item.text, d > 0 ? "%d (+%d)" : "%d (-%d)", item.valueIndex + 1,
                          std::abs(d));
        }
    }
    {
        PitMenuItem& item = menu[kItemDamage];
        Translated(item.count <= 1        ? "N/A"
                   : item.valueIndex == 1 ? "Repair"
                                          : "Do Not Repair",
                   word, sizeof word);
        SetText(item, word);
    }
    {
        PitMenuItem& item = menu[kItemStopGo];
        if (item.count <= 1) {
            Translated("N/A", word, sizeof word);
            SetText(item, word);
        } else {
            Translated(item.valueIndex == 1 ? "Yes" : "No", word, sizeof word);
            const int left = owner != nullptr && owner->scoring.penaltyCount > 0
                                 ? owner->scoring.penalties[0].crossingsLeft
                                 : 0;
            std::snprintf(other, sizeof other, "%s/%d", word, left);
            SetText(item, other);
        }
    }
}

void VehiclePitState::PlanStops(const VehicleSetup& setup) {
    const PitMenuItem& fuel = menu[kItemFuel];
    plannedStopCount = std::clamp(setup.General(GeneralSetting::NumPitstops).index, 0, kMaxPlannedStops);
    const double d = lapsPerLitre;
    const int32_t offset = gPlayerFile.raceStintOffset.value;
    int32_t lap = 0;
    int32_t fuelIndex = fuel.valueIndex;
    // All three entries are filled whatever plannedStopCount says; readers limit themselves by the
    // count. Each stint burns the fuel chosen at the stop before it. At 0.5 laps per litre with an
    // offset of 1, starting on 60 litres gives lap 30 - 1 = 29, and 40 litres taken there gives 29
    // + 20 - 1 = 48.
    for (int n = 0; n < kMaxPlannedStops; ++n) {
        const int32_t nextFuel = setup.General(GeneralSetting::Pitstop1 + n).index;
        if (d > 0.0) {
            const double stint = std::trunc(d * (fuelIndex * fuel.step + fuel.minimum));
            // Within the int range: a car file's fuel figures are not trusted to keep it there.
            const double next = std::clamp(static_cast<double>(lap) + stint - offset, -1.0e9, 1.0e9);
            lap = static_cast<int32_t>(next);
        } else {
            lap = kUnknownStopLaps[n];
        }
        plannedStops[n] = PlannedStop{lap, nextFuel};
        fuelIndex = nextFuel;
    }
}

int32_t VehiclePitState::NextPlannedStopLap() const {
    if (owner == nullptr) {
        return -1;
    }
    // A count of -1, as Reset leaves it, skips the loop and gives -1.
    const int32_t count = std::min(plannedStopCount, kMaxPlannedStops);
    for (int n = 0; n < count; ++n) {
        const int32_t lap = plannedStops[n].lap;
        if (lap > owner->scoring.laps && lap < gSessionRules.lapLimit) {
            return lap;
        }
    }
    return -1;
}

int32_t VehiclePitState::TeamMateRequestState() const {
    if (owner == nullptr || owner->pitIndex < 0) {
        return 0;
    }
    // The first other occupied slot with the same pit index answers, even when its state is 0.
    for (const VehicleSlot& other : gDynMan.slots) {
        if (&other != owner && other.IsOccupied() && other.pitIndex == owner->pitIndex) {
            return other.vehicle.pit.requestState;
        }
    }
    return 0;
}
