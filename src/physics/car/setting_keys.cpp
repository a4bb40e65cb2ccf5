/*
 * Holds the constant tables that tie each adjustable car setting to the text keys, file section
 * and unit scale it has in a vehicle physics file. There is one table for settings the car has
 * once and one for settings repeated at each wheel. Nothing here runs: code that reads or writes
 * the car's files indexes a table by setting number and takes the row's strings and scale from it.
 */
#include "physics/car/setting_keys.h"

namespace car_detail {

namespace {
// Short names keep each table row on one line, and the unnamed namespace keeps them local to this
// source file.
constexpr HdvSection G = HdvSection::General;
constexpr HdvSection S = HdvSection::Suspension;
constexpr HdvSection C = HdvSection::Controls;
constexpr HdvSection D = HdvSection::Driveline;
constexpr HdvSection E = HdvSection::Engine;
// One row serves all four wheels, so it cannot name FrontLeft or RearRight itself; code using the
// row has to supply the section.
constexpr HdvSection W = HdvSection::None; // the wheel's own section
} // namespace

// Position alone links a row to its GeneralSetting index, so insert or move rows together with the
// enum. A row too many fails to compile, but one too few leaves the last entry with null keys and
// a scale of 0. Check the range key for null before using it, as the compound, final drive,
// reverse and gear rows have none. The scale turns file units into internal ones: a rev limit base
// of 6000 rpm becomes about 628.3 rad/s.
const SettingKeys kGeneralKeys[GeneralSetting::Count] = {
    {nullptr, "TireCompoundSetting", G, 1.0},
    {"CGRightRange", "CGRightSetting", G, 1.0},
    {"CGRearRange", "CGRearSetting", G, 1.0},
    {"WedgeRange", "WedgeSetting", G, 1.0},
    {"FuelRange", "FuelSetting", G, 1.0},
    {"FrontAntiSwayRange", "FrontAntiSwaySetting", S, 1.0},
    {"RearAntiSwayRange", "RearAntiSwaySetting", S, 1.0},
    {"FrontToeInRange", "FrontToeInSetting", S, kDegToRad},
    {"RearToeInRange", "RearToeInSetting", S, kDegToRad},
    {"LeftFenderFlareRange", "LeftFenderFlareSetting", S, 1.0},
    {"RightFenderFlareRange", "RightFenderFlareSetting", S, 1.0},
    {"LeftCasterRange", "LeftCasterSetting", S, kDegToRad},
    {"RightCasterRange", "RightCasterSetting", S, kDegToRad},
    {"LeftTrackBarRange", "LeftTrackBarSetting", S, 1.0},
    {"RightTrackBarRange", "RightTrackBarSetting", S, 1.0},
    {"Front3rdPackerRange", "Front3rdPackerSetting", S, 1.0},
    {"Front3rdSpringRange", "Front3rdSpringSetting", S, 1.0},
    {"Front3rdSlowBumpRange", "Front3rdSlowBumpSetting", S, 1.0},
    {"Front3rdFastBumpRange", "Front3rdFastBumpSetting", S, 1.0},
    {"Front3rdSlowReboundRange", "Front3rdSlowReboundSetting", S, 1.0},
    {"Front3rdFastReboundRange", "Front3rdFastReboundSetting", S, 1.0},
    {"Rear3rdPackerRange", "Rear3rdPackerSetting", S, 1.0},
    {"Rear3rdSpringRange", "Rear3rdSpringSetting", S, 1.0},
    {"Rear3rdSlowBumpRange", "Rear3rdSlowBumpSetting", S, 1.0},
    {"Rear3rdFastBumpRange", "Rear3rdFastBumpSetting", S, 1.0},
    {"Rear3rdSlowReboundRange", "Rear3rdSlowReboundSetting", S, 1.0},
    {"Rear3rdFastReboundRange", "Rear3rdFastReboundSetting", S, 1.0},
    {"FWRange", "FWSetting", HdvSection::FrontWing, 1.0},
    {"RWRange", "RWSetting", HdvSection::RearWing, 1.0},
    {"RadiatorRange", "RadiatorSetting", HdvSection::BodyAero, 1.0},
    {"BrakeDuctRange", "BrakeDuctSetting", HdvSection::BodyAero, 1.0},
    {"RearBrakeRange", "RearBrakeSetting", C, 1.0},
    {"BrakePressureRange", "BrakePressureSetting", C, 1.0},
    {"HandbrakePressRange", "HandbrakePressSetting", C, 1.0},
    {"SteerLockRange", "SteerLockSetting", C, kDegToRad},
    {"DiffPumpRange", "DiffPumpSetting", D, 1.0},
    {"DiffPowerRange", "DiffPowerSetting", D, 1.0},
    {"DiffCoastRange", "DiffCoastSetting", D, 1.0},
    {"DiffPreloadRange", "DiffPreloadSetting", D, 1.0},
    {"RevLimitRange", "RevLimitSetting", E, kRpmToRadPerSec},
    {"EngineMapRange", "EngineMapSetting", E, 1.0},
    {"EngineBrakingMapRange", "EngineBrakingMapSetting", E, 1.0},
    {nullptr, "FinalDriveSetting", D, 1.0},
    {nullptr, "ReverseSetting", D, 1.0},
    {nullptr, "Gear1Setting", D, 1.0},
    {nullptr, "Gear2Setting", D, 1.0},
    {nullptr, "Gear3Setting", D, 1.0},
    {nullptr, "Gear4Setting", D, 1.0},
    {nullptr, "Gear5Setting", D, 1.0},
    {nullptr, "Gear6Setting", D, 1.0},
    {nullptr, "Gear7Setting", D, 1.0},
    {"NumPitstopsRange", "NumPitstopsSetting", G, 1.0},
    {"Pitstop1Range", "Pitstop1Setting", G, 1.0},
    {"Pitstop2Range", "Pitstop2Setting", G, 1.0},
    {"Pitstop3Range", "Pitstop3Setting", G, 1.0},
};

// Indexed by WheelSetting, reading left to right and then down: pressure is 1, ride height 2. Only
// camber is converted, so a step of 0.1 degrees becomes about 0.001745 rad.
const SettingKeys kWheelKeys[WheelSetting::Count] = {
    {"CamberRange", "CamberSetting", W, kDegToRad},     {"PressureRange", "PressureSetting", W, 1.0},
    {"RideHeightRange", "RideHeightSetting", W, 1.0},   {"PackerRange", "PackerSetting", W, 1.0},
    {"SpringRange", "SpringSetting", W, 1.0},           {"SlowBumpRange", "SlowBumpSetting", W, 1.0},
    {"FastBumpRange", "FastBumpSetting", W, 1.0},       {"SlowReboundRange", "SlowReboundSetting", W, 1.0},
    {"FastReboundRange", "FastReboundSetting", W, 1.0}, {"BrakeDiscRange", "BrakeDiscSetting", W, 1.0},
    {"BrakePadRange", "BrakePadSetting", W, 1.0},
};

} // namespace car_detail
