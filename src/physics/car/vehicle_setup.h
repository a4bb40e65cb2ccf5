#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text_buffer.h"

class Dictionary;
class TireManager;
class VehicleParams;
struct FileLine;

// The adjustable settings of a car: 99 discrete ranges with a chosen index each (11 per wheel, 55 general),
// the gear-ratio table of its gear file, values copied from its vehicle physics file, the four basic setup
// sliders, the notes and the readouts the last run left. Ranges and default choices come from the vehicle
// physics file, choices from a setup file (VehicleParams::ReadFile); WriteFile saves the choices.

// One adjustable setting: value = base + step x index.
struct SetupSetting {
    static constexpr int kTextSize = 34;

    double base = 0.0;
    double step = 0.0;
    int32_t count = 0;        // number of choices; 0 = no range
    int32_t index = 0;        // kept in [0, count - 1]; 0 when count <= 0 (SetFromSlider may leave -1)
    int32_t defaultIndex = 0; // the car file's choice, the pivot of the basic sliders
    uint8_t enabled = 1;      // only the gears switch it off
    char text[kTextSize] = {};

    void Init();
    double Value() const { return base + step * index; }
    // Index limited to [0, count - 1] (0 when there is no range).
    int32_t Clamped(int32_t value) const;
    void ClampIndex() { index = Clamped(index); }
    // Reads the range key (base, step, count; base and step times scale, count truncated; null key: no
    // range) and the setting key (an index, clamped) from the line. True when either was read.
    bool Read(FileLine& line, const char* rangeKey, const char* settingKey, double scale);
    // Moves the index by a slider fraction f, pivoting on the default index: 0 gives index 0, 0.5 the
    // default, 1 the last; a setting without range ends at -1.
    void SetFromSlider(double f);
};

// Index k of a wheel's settings.
struct WheelSetting {
    enum : int {
        Camber,
        Pressure,
        RideHeight,
        Packer,
        Spring,
        SlowBump,
        FastBump,
        SlowRebound,
        FastRebound,
        BrakeDisc,
        BrakePad,
        Count
    };
};

// Index i of the general settings.
struct GeneralSetting {
    enum : int {
        TireCompound,
        CGRight,
        CGRear,
        Wedge,
        Fuel,
        FrontAntiSway,
        RearAntiSway,
        FrontToeIn,
        RearToeIn,
        LeftFenderFlare,
        RightFenderFlare,
        LeftCaster,
        RightCaster,
        LeftTrackBar,
        RightTrackBar,
        Front3rdPacker,
        Front3rdSpring,
        Front3rdSlowBump,
        Front3rdFastBump,
        Front3rdSlowRebound,
        Front3rdFastRebound,
        Rear3rdPacker,
        Rear3rdSpring,
        Rear3rdSlowBump,
        Rear3rdFastBump,
        Rear3rdSlowRebound,
        Rear3rdFastRebound,
        FW,
        RW,
        Radiator,
        BrakeDuct,
        RearBrake,
        BrakePressure,
        HandbrakePress,
        SteerLock,
        DiffPump,
        DiffPower,
        DiffCoast,
        DiffPreload,
        RevLimit,
        EngineMap,
        EngineBrakingMap,
        FinalDrive,
        Reverse,
        Gear1,
        Gear2,
        Gear3,
        Gear4,
        Gear5,
        Gear6,
        Gear7,
        NumPitstops,
        Pitstop1,
        Pitstop2,
        Pitstop3,
        Count
    };
};

// Groups of the setters and of NormaliseSettings: 0..3 a wheel (front left, front right, rear left, rear
// right), 4 the general settings, -1 all.
constexpr int kSetupGroupGeneral = 4;
constexpr int kSetupAll = -1;
constexpr int kForwardGearSlots = 7;

// One pair of tooth counts; its ratio is b / a.
struct GearPair {
    int32_t a = 0;
    int32_t b = 0;
};

// The gear file: the gear pairs every gear (reverse included) chooses from, the final-drive pairs and the
// bevel pair. Pairs are sorted by ratio, largest (shortest gear) first.
class GearRatioTable {
public:
    // Reads a plain-text gear file (not through the gzip layer). A missing file leaves both lists empty and
    // the bevel pair as it was; returns -1 then, else 0.
    int Load(const char* path);
    void Clear();

    int GearCount() const { return static_cast<int>(gears_.size()); }
    int FinalCount() const { return static_cast<int>(finals_.size()); }
    const GearPair& Gear(int i) const { return gears_[static_cast<size_t>(i)]; }
    const GearPair& Final(int i) const { return finals_[static_cast<size_t>(i)]; }
    // First (which 0) or second (which 1) tooth count of a pair; 0 out of range.
    int32_t GetGearTeeth(int i, int which) const;
    int32_t GetFinalTeeth(int i, int which) const;
    // Gear g through final drive f and the bevel; 0 when g or f is out of range or a driving tooth count
    // is not positive.
    double OverallRatio(int g, int f) const;
    double FinalRatio(int f) const;

    GearPair bevel = {30, 42};
    // The first figure of the last file read that was no usable tooth count ("KEY=value"), or a pair with
    // a count that is not positive; empty when every pair was whole.
    std::string fault;

private:
    std::vector<GearPair> gears_;
    std::vector<GearPair> finals_;
};

// What the consistency rules need to know of the current race; filled by the game before a car's files are
// read and before the garage changes a setting.
struct SetupRaceRules {
    bool hasRearSpoilerAngle = false; // the race sets "RearSpoilerAngle"
    double rearSpoilerAngle = 0.0;
    bool testDay = true;     // the session is the test day
    bool roadCourse = false; // the race's "Track Type" is "Road Course"
};

// What the garage's value texts and performance estimates read besides the setup itself.
struct SetupDisplayContext {
    // The car's parameters, read together with the setup; null: every estimate is 0.
    const VehicleParams* params = nullptr;
    // The game's tyre brands; null: the car's brand is unknown.
    const TireManager* tires = nullptr;
    // The player's language; null: the English words.
    const Dictionary* words = nullptr;
    // Speeds in km/h (the player's "Speed Units" 1), else in mph.
    bool kph = true;
};

class VehicleSetup {
public:
    static constexpr int kUnitLabelSize = 16;
    static constexpr int kUnitLabels = 6; // pressure, length, angle, spring rate, damper rate, volume
    static constexpr int kTireBrandNameSize = 64;
    static constexpr int kEstimateSize = 128;
    static constexpr int kSliders = 4; // Downforce, Balance, Ride, Gearing
    // Indices of unitLabels.
    enum UnitLabel : int {
        kPressureLabel,
        kLengthLabel,
        kAngleLabel,
        kSpringLabel,
        kDamperLabel,
        kVolumeLabel
    };
    // Indices of estimateLabels and estimateValues.
    enum Estimate : int { kAccelerationEstimate, kTopSpeedEstimate, kCorneringEstimate };
    // Readout values after a reset (kelvin, metres).
    static constexpr float kRoomTemperature = 293.16f;
    static constexpr float kColdTyreTemperature = 359.86f;
    // Rear ride height the rules demand (m).
    static constexpr double kMinRearRideHeight = 0.1523746;

    VehicleSetup();
    VehicleSetup(const VehicleSetup&) = delete;
    VehicleSetup& operator=(const VehicleSetup&) = delete;

    // The setting of (group, index): a wheel 0..3 with k, or group 4 with i; null for anything else.
    SetupSetting* Setting(int group, int index);
    SetupSetting& Wheel(int wheel, int k);
    const SetupSetting& Wheel(int wheel, int k) const;
    SetupSetting& General(int i);
    const SetupSetting& General(int i) const;

    // The garage's setters: clamp, keep the pair consistent, mark custom and dirty on a change.
    void SetWheelSetting(int wheel, int k, int value);
    void SetGeneralSetting(int i, int value);
    // Consistency rules after a change of (group, index), or after reading a file with (-1, -1).
    void NormaliseSettings(int group, int index);

    void StoreDefaults();
    void ResetToDefaults();
    // Forgets the car read before, for a record that is read again for another car: every setting back to
    // no range, no gear pairs (bevel 30/42), no tyre brand, no values copied from the car's files, the
    // sliders in the middle. The unit system and labels, the estimates and the readouts stay.
    void ClearCar();

    // The gear file into the gear table; the final drive takes the final-drive pairs as its choices, reverse
    // and the seven gears the gear pairs. Returns GearRatioTable::Load's result.
    int LoadGearFile(const char* path);
    // Overall ratio of setting 43..50 (reverse negative); 0 when there is none.
    double GetGearRatio(int settingIndex) const;
    double GetFinalDriveRatio() const;
    // Enabled gears counted from Gear1 up to the first disabled one.
    int CountForwardGears() const;
    void SetTireBrandName(const char* name);

    void SetCarTemperatureReadout(float kelvin);
    void SetWheelTemperatureReadout(int wheel, float kelvin);
    void SetWheelLengthReadout(int wheel, float metres);
    void SetTireTemperatureReadout(int wheel, int zone, float kelvin);
    void ResetReadouts();

    // The setup file (.svm): only when force is set or the setup is dirty (otherwise 0 at once). Written
    // to a temporary file and renamed over the old one, so a failed save leaves the old file. 0 after
    // writing (dirty cleared); -1 when it cannot be written, with a trace line (dirty stays).
    int WriteFile(const char* path, bool force);
    // A basic slider (0 Downforce, 1 Balance, 2 Ride, 3 Gearing) moved by the player.
    void SetBasicSetting(int slider, float value);
    // Reads key as one float into slider n; true when read.
    bool ReadBasicSlider(FileLine& line, int slider, const char* key);
    // Re-derives the detailed settings the sliders govern from the default choices.
    void DeriveFromSliders();

    // Value texts for the garage screens (setup_texts.cpp), in the unit system and the player's words. Every
    // text is cut to the space it has.
    // The six unit labels of the unit system, each word looked up (null words: English).
    void SetUnitLabels(const Dictionary* words);
    // The value text of one setting into that setting's text.
    void FormatWheelSetting(int wheel, int k);
    void FormatGeneralSetting(int i, const SetupDisplayContext& context);
    // Readouts: " C." or " F." (looked up), a temperature (K) as whole degrees with its unit, a wheel's
    // disc thickness, and a wheel's three tread temperatures (which 3) or one of them (which 0..2); the last
    // clears the wheel's tyre-temperature changed flag.
    void FormatTemperatureUnit(char* out, int size, const Dictionary* words) const;
    void FormatTemperature(float kelvin, char* out, int size) const;
    void FormatWheelLength(int wheel, char* out, int size) const;
    void FormatTireTemperatures(int wheel, int which, char* out, int size);

    // Performance estimates of the garage car (setup_estimates.cpp), from its parameters and this setup.
    // Road speed (m/s) at the rev limit in forward gear g (0..6); 0 without a ratio, a tyre or a radius.
    double GetGearSpeed(int gear, const SetupDisplayContext& context) const;
    // Drag and lift coefficients (N per (m/s)^2; negative lift presses the car down) of the aerodynamic
    // parts at the current settings, 0.025 m above the ground.
    void EstimateAero(const VehicleParams& params, float* drag, float* lift) const;
    // Straight-line acceleration and cornering acceleration (m/s^2) at speed v (m/s).
    double EstimateAcceleration(double v, const SetupDisplayContext& context) const;
    double EstimateCornering(double v, const SetupDisplayContext& context) const;
    // The three estimate labels and texts: time from rest to 150 km/h (or 100 mph), top speed, cornering.
    void UpdateEstimates(const SetupDisplayContext& context);

    uint8_t dirty = 0;
    int32_t unitSystem = 0; // 0 metric, 1 imperial
    char unitLabels[kUnitLabels][kUnitLabelSize] = {};
    TextBuffer notes;
    char tireBrandName[kTireBrandNameSize] = {};
    SetupSetting wheels[4][WheelSetting::Count];
    SetupSetting general[GeneralSetting::Count];
    GearRatioTable gearTable;
    uint8_t applySlowToFastDampers = 0;
    uint8_t springBasedAntiSway = 0;
    int32_t garageDisplayFlags = 0;
    int32_t rules = 0;
    double fuelFactor = 0.0; // laps per unit of fuel
    double wedgePushrod = 0.0;
    uint8_t custom = 1;
    uint8_t symmetric = 1;
    char estimateLabels[3][kEstimateSize] = {};
    char estimateValues[3][kEstimateSize] = {};
    // Whether the estimates were last written in kilometres per hour.
    uint8_t estimatesInKph = 0;
    float sliders[kSliders] = {0.5f, 0.5f, 0.5f, 0.5f};
    float carTemperatureReadout = kRoomTemperature;
    uint8_t carTemperatureChanged = 0;
    float wheelTemperatureReadout[4] = {};
    uint8_t wheelTemperatureChanged[4] = {};
    float wheelLengthReadout[4] = {};
    uint8_t wheelLengthChanged[4] = {};
    float tireTemperatureReadout[4][3] = {};
    uint8_t tireTemperatureChanged[4] = {};

    // The current race as the rules see it; not part of the record's files.
    SetupRaceRules raceRules;

private:
    // Copies from's index into to when both have the same count and the indices differ.
    void MirrorSetting(SetupSetting& from, SetupSetting& to);
    void OrderDamperPair(SetupSetting& slow, SetupSetting& fast, bool slowChanged);
    void NormaliseGears(bool all, int index);
    void ApplyRules(int group, int index, bool all);
    std::string FileText();
    // Value-text helpers: a length (m) with the wedge offset factor, a spring rate (N/m), a damper rate
    // (N s/m), and a fuel amount (l) with the laps it lasts.
    void FormatLength(SetupSetting& setting, double offset);
    void FormatSpringRate(SetupSetting& setting);
    void FormatDamperRate(SetupSetting& setting);
    void FormatFuel(SetupSetting& setting, const Dictionary* words);
};
