#pragma once

#include <cstdint>

// The rules of a hosted network game: the 128-byte record (little-endian) a host publishes as the payload of
// its session description, which every joined machine reads and takes over as its own settings. It also
// fills the rows of the game list (the ping, the port and the password flag there).
struct SessionSettings {
    static constexpr int kBytes = 128;
    static constexpr int kTextSize = 32;

    // Flag bits (byte 110).
    static constexpr int kFlagDedicated = 0;
    static constexpr int kFlagDamageDynamics = 1;
    static constexpr int kFlagPassword = 2;

    // Rule bits (bytes 118-119): bits 0-4 make the host's value of one setting binding.
    static constexpr uint16_t kForceAutoLift = 1;
    static constexpr uint16_t kForceAutoBlip = 2;
    static constexpr uint16_t kForceHalfRate = 4;
    static constexpr uint16_t kForceLaunchControl = 8;
    static constexpr uint16_t kForceCollisionThreshold = 16;
    static constexpr uint16_t kForceMask = 0x3F;
    static constexpr uint16_t kRuleAutoLift = 1u << 6;
    static constexpr uint16_t kRuleAutoBlip = 1u << 7;
    static constexpr uint16_t kRuleHalfRate = 1u << 8;
    static constexpr uint16_t kRuleLaunchControl = 1u << 9;
    static constexpr uint16_t kRuleReconnaissance = 1u << 10;
    static constexpr uint16_t kRuleGridWalkthrough = 1u << 11;
    static constexpr uint16_t kRuleFormationLap = 1u << 12;
    static constexpr uint16_t kRuleMask = 0x1FFF;

    char name[kTextSize] = {};
    // The scene file's base name without extension.
    char track[kTextSize] = {};
    // The season database's file name without folder.
    char database[kTextSize] = {};
    float raceLength = 0.0f;
    int8_t opponents = 0;
    // The players listed at the host minus one (filled when read).
    uint8_t otherPlayers = 0;
    uint8_t maxPlayers = 16;
    int8_t fuelConsumption = 1;
    int8_t tireWear = 1;
    // 0..200: kept as an unsigned byte (a signed one cannot carry the upper half of the setting's range).
    uint8_t damageMultiplier = 100;
    int8_t failureRate = 1;
    uint8_t dataRate = 0;
    int8_t weather = 0;
    int8_t flagRules = 0;
    uint8_t flags = 0;
    uint16_t ping = 0;
    uint16_t hostPort = 0;
    int16_t allowedAids = 0;
    uint16_t rules = 0;
    int16_t reconPitOpen = 0;
    int16_t reconPitClosed = 0;
    uint16_t collisionThresholdMs = 200;

    // Clear: texts empty, the values marked above, all else 0.
    void Init();
    bool HasFlag(int n) const { return n >= 0 && n < 8 && (flags & (1u << n)) != 0; }
    void SetFlag(int n, bool on);

    void Write(uint8_t out[kBytes]) const;
    // False, leaving *this untouched, unless size is exactly kBytes, every text ends within its field and
    // holds no control character (the track and the database no path separator either: they name local
    // files), the race length is a number in 0..1 and every other value lies in its setting's range.
    bool Read(const uint8_t* in, int size);

    // The host: fills everything but the name from the profile's multiplayer settings (the name stays).
    void FromOptions();
    // A joined machine: the host's track (when this machine has it), season database (when it has that
    // file) and rules become the profile's, and the profile runs its multiplayer settings. False when the
    // track is not among this machine's scenes (everything else is applied).
    bool Apply() const;
};

// The data rate (in the profile's "Net Data Rate" steps) that a "Net Connection Type" starts from.
int NetDataRateOfConnection(int connectionType);
