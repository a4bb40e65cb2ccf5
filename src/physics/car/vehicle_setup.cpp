/*
 * Holds a car's garage settings as indices into ranges of evenly spaced values and keeps them
 * consistent with each other. Read takes ranges and indices from file lines; the setters clamp a
 * new index and pass it through NormaliseSettings, which orders the gears, then the damper pairs,
 * and applies the race rules last when rules is 1. The custom and dirty flags record that a
 * setting moved. LoadGearFile sizes the gear ranges, from which the ratio getters then work. The
 * readouts are separate: each stores a figure and raises a changed flag.
 */
#include "physics/car/vehicle_setup.h"

#include <cmath>
#include <cstring>

#include "core/check.h"
#include "core/file_line.h"
#include "physics/data_text.h"

using physics_detail::RoundToInt;
using physics_detail::TruncateToInt;

namespace {

// The damper pairs (slow, fast) of the general settings; each wheel has SlowBump/FastBump and
// SlowRebound/FastRebound besides.
constexpr int kGeneralDamperPairs[][2] = {
    {GeneralSetting::Front3rdSlowBump, GeneralSetting::Front3rdFastBump},
    {GeneralSetting::Front3rdSlowRebound, GeneralSetting::Front3rdFastRebound},
    {GeneralSetting::Rear3rdSlowBump, GeneralSetting::Rear3rdFastBump},
    {GeneralSetting::Rear3rdSlowRebound, GeneralSetting::Rear3rdFastRebound},
};
constexpr int kWheelDamperPairs[][2] = {
    {WheelSetting::SlowBump, WheelSetting::FastBump},
    {WheelSetting::SlowRebound, WheelSetting::FastRebound},
};

constexpr int kFrontLeft = 0;
constexpr int kFrontRight = 1;
constexpr int kRearLeft = 2;
constexpr int kRearRight = 3;

// The index whose value lies nearest to target, the first one on a tie; -1 without a range.
int NearestIndex(const SetupSetting& setting, double target) {
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < setting.count; ++i) {
        const double distance = std::fabs(setting.base + setting.step * i - target);
        // The first candidate is taken whatever its distance, so -1 is left only when count is
        // zero or less. A target outside the range gives the index at the nearer end.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

// A fresh setting has no choices: until a range gives it a count, Clamped turns every index into
// 0.
void SetupSetting::Init() {
    base = 0.0;
    step = 0.0;
    count = 0;
    index = 0;
    defaultIndex = 0;
    enabled = 1;
    text[0] = '\0';
}

// With a count of 5, the values -3, 2 and 9 become 0, 2 and 4. An empty range gives 0 rather than
// -1, so the result is never negative.
int32_t SetupSetting::Clamped(int32_t value) const {
    if (count <= 0 || value <= 0) {
        return 0;
    }
    return value >= count ? count - 1 : value;
}

bool SetupSetting::Read(FileLine& line, const char* rangeKey, const char* settingKey, double scale) {
    bool read = false;
    // The range is handled before the setting because the index is clamped to the count known at
    // that moment; a setting read while the count is still 0 ends up at index 0. Scale applies to
    // base and step, not to the count.
    if (rangeKey != nullptr) {
        double range[3] = {0.0, 0.0, 0.0};
        if (line.GetDoubles(rangeKey, &range[0], &range[1], &range[2])) {
            base = range[0] * scale;
            step = range[1] * scale;
            // A count from a file may be anything; beyond a million choices it is held there.
            const int32_t choices = TruncateToInt(range[2]);
            count = choices > 1000000 ? 1000000 : choices;
            ClampIndex();
            read = true;
        }
    }
    int value = 0;
    if (settingKey != nullptr && line.GetInts(settingKey, &value)) {
        index = Clamped(value);
        read = true;
    }
    return read;
}

void SetupSetting::SetFromSlider(double f) {
    const int n = count;
    const int d = defaultIndex;
    int value;
    // The two halves of the slider are stretched separately so that its middle is always the
    // default, however off-centre that lies. With 11 choices and default 4, f = 0.25 gives 2, 0.5
    // gives 4, 0.75 gives 7 and 1 gives 10.
    if (f >= 0.5) {
        value = RoundToInt(static_cast<double>(n - d - 1) * (2.0 * f - 1.0)) + d;
    } else {
        value = RoundToInt(static_cast<double>(d) * 2.0 * f);
    }
    if (value < 0) {
        value = 0;
    } else if (value > n - 1) {
        value = n - 1;
    }
    index = value;
}

VehicleSetup::VehicleSetup() {
    for (auto& wheel : wheels) {
        for (SetupSetting& setting : wheel) {
            setting.Init();
        }
    }
    for (SetupSetting& setting : general) {
        setting.Init();
    }
    SetUnitLabels(nullptr);
    ResetReadouts();
}

SetupSetting& VehicleSetup::Wheel(int wheel, int k) {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4 && k >= 0 && k < WheelSetting::Count,
                   "wheel setting out of range");
    return wheels[wheel][k];
}

const SetupSetting& VehicleSetup::Wheel(int wheel, int k) const {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4 && k >= 0 && k < WheelSetting::Count,
                   "wheel setting out of range");
    return wheels[wheel][k];
}

SetupSetting& VehicleSetup::General(int i) {
    VARONDA_ASSERT(i >= 0 && i < GeneralSetting::Count, "general setting out of range");
    return general[i];
}

const SetupSetting& VehicleSetup::General(int i) const {
    VARONDA_ASSERT(i >= 0 && i < GeneralSetting::Count, "general setting out of range");
    return general[i];
}

// Unlike Wheel and General, which assert their indices, this one answers null for a group or index
// out of range, so callers must test the result.
SetupSetting* VehicleSetup::Setting(int group, int index) {
    if (group >= 0 && group < 4 && index >= 0 && index < WheelSetting::Count) {
        return &wheels[group][index];
    }
    if (group == kSetupGroupGeneral && index >= 0 && index < GeneralSetting::Count) {
        return &general[index];
    }
    return nullptr;
}

void VehicleSetup::SetWheelSetting(int wheel, int k, int value) {
    SetupSetting& setting = Wheel(wheel, k);
    const int32_t old = setting.index;
    setting.index = setting.Clamped(value);
    if (symmetric) {
        // Settles this wheel's setting before it is mirrored, so that the partner receives the
        // final index and not the one first asked for. The second call below then brings the
        // partner's own dependent settings into line with what it was given.
        NormaliseSettings(wheel, k);
        // Front left pairs with front right, rear left with rear right.
        MirrorSetting(setting, wheels[wheel ^ 1][k]);
    }
    NormaliseSettings(wheel, k);
    // The comparison comes after normalising, so a request that is clamped or put back to the old
    // index does not count as a change here.
    if (setting.index != old) {
        custom = 1;
        dirty = 1;
    }
}

void VehicleSetup::SetGeneralSetting(int i, int value) {
    SetupSetting& setting = General(i);
    const int32_t old = setting.index;
    setting.index = setting.Clamped(value);
    NormaliseSettings(kSetupGroupGeneral, i);
    if (setting.index != old) {
        custom = 1;
        dirty = 1;
    }
}

void VehicleSetup::MirrorSetting(SetupSetting& from, SetupSetting& to) {
    // An index is copied only between ranges with the same number of choices; otherwise it could
    // point past the end of the other range or at a different choice.
    if (from.count == to.count && from.index != to.index) {
        to.index = from.index;
        custom = 1;
        dirty = 1;
    }
}

// Keeps the fast damper's value no higher than the slow one's, with a margin of 0.01 percent so
// that rounding of equal values does not trigger a move. The setting just changed stands where
// possible: with slow set to 3000, fast at 3500 and steps of 250, fast drops two steps. If slow
// was not the one changed, or fast is already at index 0, slow is raised instead.
void VehicleSetup::OrderDamperPair(SetupSetting& slow, SetupSetting& fast, bool slowChanged) {
    // Each pass moves one index towards its end, so the loop ends within the two counts.
    while (fast.Value() > slow.Value() * 1.0001) {
        if (slowChanged && fast.index > 0) {
            --fast.index;
        } else if (slow.index < slow.count - 1) {
            ++slow.index;
        } else {
            break;
        }
    }
}

// Keeps the gear indices rising by moving the gear under check and leaving its neighbours alone.
// If Gear1 is at 3, Gear3 at 7 and Gear2 is set to 9, Gear2 becomes 6. For all gears the loop runs
// upwards, so each is compared with a lower gear that is already settled.
void VehicleSetup::NormaliseGears(bool all, int index) {
    int first;
    int last;
    if (all) {
        first = GeneralSetting::Gear1;
        last = GeneralSetting::Gear7;
    } else if (index >= GeneralSetting::Gear1 && index <= GeneralSetting::Gear7) {
        first = last = index;
    } else {
        return;
    }
    for (int i = first; i <= last; ++i) {
        SetupSetting& gear = general[i];
        if (i != GeneralSetting::Gear7 && general[i + 1].enabled && gear.index >= general[i + 1].index) {
            const int32_t lower = general[i + 1].index - 1;
            gear.index = lower > 0 ? lower : 0;
        }
        // This check comes second and so wins when there is no room between the neighbours: the
        // gear goes above the lower one even if it then equals the higher one. At the top of the
        // range it stays on the last choice.
        if (i != GeneralSetting::Gear1 && gear.index <= general[i - 1].index) {
            const int32_t higher = general[i - 1].index + 1;
            gear.index = gear.Clamped(higher < gear.count - 1 ? higher : gear.count - 1);
        }
    }
}

void VehicleSetup::NormaliseSettings(int group, int index) {
    const bool all = group == kSetupAll || index == kSetupAll;
    // A wheel setting's index may have the same number as a gear, so for wheel groups -2 is
    // passed, which matches no gear.
    NormaliseGears(all, group == kSetupGroupGeneral ? index : -2);

    for (const auto& pair : kGeneralDamperPairs) {
        SetupSetting& slow = general[pair[0]];
        SetupSetting& fast = general[pair[1]];
        if (applySlowToFastDampers) {
            MirrorSetting(slow, fast);
        } else {
            // Only a change to the slow setting itself counts as slowChanged; for any other
            // change, or for all settings at once, an out-of-order pair is mended by raising slow
            // first.
            OrderDamperPair(slow, fast, group == kSetupGroupGeneral && index == pair[0]);
        }
    }
    for (int wheel = 0; wheel < 4; ++wheel) {
        for (const auto& pair : kWheelDamperPairs) {
            SetupSetting& slow = wheels[wheel][pair[0]];
            SetupSetting& fast = wheels[wheel][pair[1]];
            if (applySlowToFastDampers) {
                MirrorSetting(slow, fast);
            } else {
                OrderDamperPair(slow, fast, group == wheel && index == pair[0]);
            }
        }
    }
    if (rules == 1) {
        ApplyRules(group, index, all);
    }
}

void VehicleSetup::ApplyRules(int group, int index, bool all) {
    const bool general4 = group == kSetupGroupGeneral;
    // The angle is matched to the nearest choice the car offers, so the result may differ from the
    // prescribed one; without a range the index stays as it was.
    if ((all || (general4 && index == GeneralSetting::RW)) && raceRules.hasRearSpoilerAngle) {
        SetupSetting& rw = general[GeneralSetting::RW];
        const int nearest = NearestIndex(rw, raceRules.rearSpoilerAngle);
        if (nearest >= 0) {
            rw.index = nearest;
        }
    }
    if (all || (general4 && index == GeneralSetting::Fuel)) {
        SetupSetting& fuel = general[GeneralSetting::Fuel];
        // Outside a test day the fuel setting is forced to its last choice, whatever was asked
        // for.
        if (!raceRules.testDay && fuel.count >= 1) {
            fuel.index = fuel.count - 1;
        }
    }
    const bool road = raceRules.roadCourse;
    const bool rideHeightChange = all || (group >= 0 && group < 4 && index == WheelSetting::RideHeight);
    if (rideHeightChange) {
        SetupSetting& rearLeft = wheels[kRearLeft][WheelSetting::RideHeight];
        SetupSetting& rearRight = wheels[kRearRight][WheelSetting::RideHeight];
        SetupSetting* raise = nullptr;
        if (road) {
            // On a road course one rear corner at the minimum is enough, so nothing happens unless
            // both are below it. The corner just changed is then raised; when neither was the one
            // changed, it is the higher of the two, which has less far to go. Elsewhere only the
            // rear right is held to the minimum.
            if (rearLeft.Value() < kMinRearRideHeight && rearRight.Value() < kMinRearRideHeight) {
                if (group == kRearLeft) {
                    raise = &rearLeft;
                } else if (group == kRearRight) {
                    raise = &rearRight;
                } else {
                    raise = rearLeft.Value() > rearRight.Value() ? &rearLeft : &rearRight;
                }
            }
        } else if (rearRight.Value() < kMinRearRideHeight) {
            raise = &rearRight;
        }
        if (raise != nullptr) {
            // The index bound ends the loop when even the last choice lies below the minimum; the
            // setting then rests on that last choice.
            while (raise->Value() < kMinRearRideHeight && raise->index < raise->count - 1) {
                ++raise->index;
            }
        }
    }
    if ((all || (general4 && index == GeneralSetting::TireCompound)) && !road) {
        general[GeneralSetting::TireCompound].index = 0;
    }
    // Must follow the raising of the rear corners above, since it uses their final heights. It
    // gives the front the same right-to-left difference as the rear: with front left 0.05, rear
    // right 0.08 and rear left 0.07, front right goes to the choice nearest 0.06.
    if (rideHeightChange) {
        SetupSetting& frontRight = wheels[kFrontRight][WheelSetting::RideHeight];
        const double target = wheels[kFrontLeft][WheelSetting::RideHeight].Value() +
                              wheels[kRearRight][WheelSetting::RideHeight].Value() -
                              wheels[kRearLeft][WheelSetting::RideHeight].Value();
        const int nearest = NearestIndex(frontRight, target);
        if (nearest >= 0) {
            frontRight.index = nearest;
        }
    }
}

// Takes the present indices as the defaults, so it belongs after the ranges and settings are read.
// ResetToDefaults and the midpoint of SetFromSlider both return to what is stored here.
void VehicleSetup::StoreDefaults() {
    for (auto& wheel : wheels) {
        for (SetupSetting& setting : wheel) {
            setting.defaultIndex = setting.index;
        }
    }
    for (SetupSetting& setting : general) {
        setting.defaultIndex = setting.index;
    }
}

void VehicleSetup::ResetToDefaults() {
    for (auto& wheel : wheels) {
        for (SetupSetting& setting : wheel) {
            setting.index = setting.defaultIndex;
        }
    }
    for (SetupSetting& setting : general) {
        setting.index = setting.defaultIndex;
    }
    // A slider at 0.5 stands for the default index in SetFromSlider, so the sliders agree with the
    // indices just restored.
    for (float& slider : sliders) {
        slider = 0.5f;
    }
    dirty = 1;
}

// Prepares the record for another car: ranges, indices and defaults all go, so they must be read
// again before the settings mean anything. The readouts are left as they are.
void VehicleSetup::ClearCar() {
    for (auto& wheel : wheels) {
        for (SetupSetting& setting : wheel) {
            setting.Init();
        }
    }
    for (SetupSetting& setting : general) {
        setting.Init();
    }
    gearTable.Clear();
    // Set after Clear so that this pair stands whatever Clear leaves in the table.
    gearTable.bevel = GearPair{30, 42};
    tireBrandName[0] = '\0';
    notes.Reset();
    applySlowToFastDampers = 0;
    springBasedAntiSway = 0;
    garageDisplayFlags = 0;
    rules = 0;
    fuelFactor = 0.0;
    wedgePushrod = 0.0;
    custom = 1;
    symmetric = 1;
    for (float& slider : sliders) {
        slider = 0.5f;
    }
}

// The ranges follow whatever the table holds after the load, even when it reports a failure; the
// result is only handed back. Each count is set before ClampIndex, so that the index is checked
// against the new table and not the old one.
int VehicleSetup::LoadGearFile(const char* path) {
    const int result = gearTable.Load(path);
    general[GeneralSetting::FinalDrive].count = gearTable.FinalCount();
    general[GeneralSetting::FinalDrive].ClampIndex();
    for (int i = GeneralSetting::Reverse; i <= GeneralSetting::Gear7; ++i) {
        general[i].count = gearTable.GearCount();
        general[i].ClampIndex();
    }
    return result;
}

// Combines the chosen gear with the chosen final drive, so a change to either alters the result.
// Reverse comes back negative, and an index that is no gear gives 0. The enabled flag is not
// looked at: a gear that is switched off still has a ratio.
double VehicleSetup::GetGearRatio(int settingIndex) const {
    if (settingIndex < GeneralSetting::Reverse || settingIndex > GeneralSetting::Gear7) {
        return 0.0;
    }
    const double ratio =
        gearTable.OverallRatio(general[settingIndex].index, general[GeneralSetting::FinalDrive].index);
    return settingIndex == GeneralSetting::Reverse ? -ratio : ratio;
}

double VehicleSetup::GetFinalDriveRatio() const {
    return gearTable.FinalRatio(general[GeneralSetting::FinalDrive].index);
}

int VehicleSetup::CountForwardGears() const {
    int gears = 0;
    // Counting stops at the first disabled slot: with gears 1 to 4 and 6 enabled the answer is 4.
    // The slot limit is tested first, which keeps the lookup within the gears.
    while (gears < kForwardGearSlots && general[GeneralSetting::Gear1 + gears].enabled) {
        ++gears;
    }
    return gears;
}

void VehicleSetup::SetTireBrandName(const char* name) {
    physics_detail::CopyBounded(tireBrandName, sizeof tireBrandName, name);
}

void VehicleSetup::SetCarTemperatureReadout(float kelvin) {
    carTemperatureReadout = kelvin;
    carTemperatureChanged = 1;
}

void VehicleSetup::SetWheelTemperatureReadout(int wheel, float kelvin) {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4, "wheel out of range");
    wheelTemperatureReadout[wheel] = kelvin;
    wheelTemperatureChanged[wheel] = 1;
}

void VehicleSetup::SetWheelLengthReadout(int wheel, float metres) {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4, "wheel out of range");
    wheelLengthReadout[wheel] = metres;
    wheelLengthChanged[wheel] = 1;
}

void VehicleSetup::SetTireTemperatureReadout(int wheel, int zone, float kelvin) {
    VARONDA_ASSERT(wheel >= 0 && wheel < 4 && zone >= 0 && zone < 3, "tyre zone out of range");
    tireTemperatureReadout[wheel][zone] = kelvin;
    // One flag serves all three zones of a tyre, so a reader that sees it set has to look at each
    // of them.
    tireTemperatureChanged[wheel] = 1;
}

// Every changed flag is raised along with the resting values, so that whoever follows the flags
// picks up the reset as well. The constructor relies on this to give the readouts their first
// values.
void VehicleSetup::ResetReadouts() {
    carTemperatureReadout = kRoomTemperature;
    carTemperatureChanged = 1;
    for (int wheel = 0; wheel < 4; ++wheel) {
        wheelTemperatureReadout[wheel] = kRoomTemperature;
        wheelTemperatureChanged[wheel] = 1;
        wheelLengthReadout[wheel] = 0.0f;
        wheelLengthChanged[wheel] = 1;
        for (float& zone : tireTemperatureReadout[wheel]) {
            zone = kColdTyreTemperature;
        }
        tireTemperatureChanged[wheel] = 1;
    }
}
