#pragma once

#include "physics/car/vehicle_setup.h"

// The sections of a vehicle physics file and the keys of every adjustable setting; for the readers and the
// writer of the car's files only.
namespace car_detail {

enum class HdvSection {
    General,
    FrontWing,
    LeftFender,
    RightFender,
    RearWing,
    BodyAero,
    Diffuser,
    Suspension,
    Controls,
    Engine,
    Driveline,
    FrontLeft,
    FrontRight,
    RearLeft,
    RearRight,
    Basic,
    None,
};

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRpmToRadPerSec = 0.10471975511965977;
constexpr double kRadPerSecToRpm = 9.549296585513721;
constexpr double kCelsiusToKelvin = 273.16;

// The setting's range key (null: the range comes from elsewhere) and its setting key, the section of the
// vehicle physics file that holds them and the scale of base and step.
struct SettingKeys {
    const char* range;
    const char* setting;
    HdvSection section;
    double scale;
};

extern const SettingKeys kGeneralKeys[GeneralSetting::Count];
extern const SettingKeys kWheelKeys[WheelSetting::Count];

} // namespace car_detail
