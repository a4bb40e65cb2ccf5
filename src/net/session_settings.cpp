/*
 * Turns the rules of a multiplayer game into a fixed 128-byte record and back, and moves them
 * between that record and the global player profile. On the host, FromOptions gathers profile
 * values into the object and Write lays them out as bytes. On a joined machine, Read checks such
 * bytes and fills the object, then Apply copies it into the profile. Apply does no range checks of
 * its own, so Read must have returned true first. Write and Read share one set of byte offsets,
 * and a field moved in one has to move in the other.
 */
#include "net/session_settings.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "net/net_wire.h"
#include "platform/files.h"

namespace {

// Index of the multiplayer entry in the profile's per-mode arrays, and the settings type that
// Apply selects at its end.
constexpr int kMultiplayer = static_cast<int>(GameMode::Multiplayer);
// Bits 0 to 2, the three flags declared in the header (1 + 2 + 4 = 7). Read refuses a record with
// any other bit set, so a new flag needs its bit added here.
constexpr uint8_t kKnownFlags = 0x07;

// A text field: it ends within its bytes and holds no control character; a file name holds no separator.
bool ReadText(const uint8_t* field, char* out, bool fileName) {
    int n = 0;
    while (n < SessionSettings::kTextSize && field[n] != 0) {
        const uint8_t c = field[n];
        // The byte is unsigned, so values from 0x80 up are not taken for control characters and
        // pass.
        if (c < 0x20 || c == 0x7F || (fileName && (c == '/' || c == '\\' || c == ':'))) {
            return false;
        }
        ++n;
    }
    // All 32 bytes were used without a terminator. Accepting that would leave out without an end,
    // so the longest text is 31 characters.
    if (n == SessionSettings::kTextSize) {
        return false;
    }
    std::memcpy(out, field, static_cast<size_t>(n));
    // Clearing the tail ends the text and drops whatever the sender had after its terminator.
    std::memset(out + n, 0, static_cast<size_t>(SessionSettings::kTextSize - n));
    // A file name of dots alone would name a folder.
    return !fileName || std::strspn(out, ".") != static_cast<size_t>(n) || n == 0;
}

// Cuts a longer text to 31 bytes, so the field keeps the zero at its end that ReadText demands.
void WriteText(uint8_t* field, const char* text) {
    std::memset(field, 0, SessionSettings::kTextSize);
    const size_t n = strnlen(text, SessionSettings::kTextSize - 1);
    std::memcpy(field, text, n);
}

// The part of a path after its last separator.
const char* SettingsBaseName(const char* path) {
    // The result points into path itself and lives only as long as it. "a/b.gdb" gives "b.gdb"; a
    // path ending in a separator gives an empty text.
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

void SetText(char* field, const char* text) {
    std::snprintf(field, SessionSettings::kTextSize, "%s", text);
}

int16_t GetI16(const uint8_t* in) {
    return static_cast<int16_t>(GetU16(in));
}

void PutI16(uint8_t* out, int16_t value) {
    PutU16(out, static_cast<uint16_t>(value));
}

// Both ends count as inside. The int parameters let signed and unsigned bytes be compared by their
// real values.
bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

} // namespace

void SessionSettings::Init() {
    *this = SessionSettings{};
}

void SessionSettings::SetFlag(int n, bool on) {
    if (n < 0 || n >= 8) {
        return;
    }
    // n = 2 gives 4. A number outside 0..7 has no bit in the byte and was ignored above.
    const auto bit = static_cast<uint8_t>(1u << n);
    flags = on ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
}

void SessionSettings::Write(uint8_t out[kBytes]) const {
    // Bytes 111, 126 and 127 belong to no field and go out as zero. Values are written unchecked:
    // maxPlayers = 1 would be stored here, yet refused by Read.
    std::memset(out, 0, kBytes);
    WriteText(out, name);
    WriteText(out + 32, track);
    WriteText(out + 64, database);
    PutF32(out + 96, raceLength);
    out[100] = static_cast<uint8_t>(opponents);
    out[101] = otherPlayers;
    out[102] = maxPlayers;
    out[103] = static_cast<uint8_t>(fuelConsumption);
    out[104] = static_cast<uint8_t>(tireWear);
    out[105] = damageMultiplier;
    out[106] = static_cast<uint8_t>(failureRate);
    out[107] = dataRate;
    out[108] = static_cast<uint8_t>(weather);
    out[109] = static_cast<uint8_t>(flagRules);
    out[110] = flags;
    PutU16(out + 112, ping);
    PutU16(out + 114, hostPort);
    PutI16(out + 116, allowedAids);
    PutU16(out + 118, rules);
    PutI16(out + 120, reconPitOpen);
    PutI16(out + 122, reconPitClosed);
    PutU16(out + 124, collisionThresholdMs);
}

bool SessionSettings::Read(const uint8_t* in, int size) {
    if (in == nullptr || size != kBytes) {
        return false;
    }
    // Everything is decoded into a local copy, so a refusal at any later step leaves the caller's
    // object as it was.
    SessionSettings s;
    if (!ReadText(in, s.name, false) || !ReadText(in + 32, s.track, true) ||
        !ReadText(in + 64, s.database, true)) {
        return false;
    }
    s.raceLength = GetF32(in + 96);
    // Taken as signed: a byte of 200 becomes -56 and fails the lower bound below.
    s.opponents = static_cast<int8_t>(in[100]);
    s.otherPlayers = in[101];
    s.maxPlayers = in[102];
    s.fuelConsumption = static_cast<int8_t>(in[103]);
    s.tireWear = static_cast<int8_t>(in[104]);
    s.damageMultiplier = in[105];
    s.failureRate = static_cast<int8_t>(in[106]);
    s.dataRate = in[107];
    s.weather = static_cast<int8_t>(in[108]);
    s.flagRules = static_cast<int8_t>(in[109]);
    s.flags = in[110];
    s.ping = GetU16(in + 112);
    s.hostPort = GetU16(in + 114);
    s.allowedAids = GetI16(in + 116);
    s.rules = GetU16(in + 118);
    s.reconPitOpen = GetI16(in + 120);
    s.reconPitClosed = GetI16(in + 122);
    s.collisionThresholdMs = GetU16(in + 124);
    // Each value within what its setting can hold (the ranges of the profile's entries; 0 where a cleared
    // record leaves it).
    const bool valid =
        std::isfinite(s.raceLength) && s.raceLength >= 0.0f && s.raceLength <= 1.0f &&
        InRange(s.opponents, 0, kNetSlotCount - 1) && InRange(s.otherPlayers, 0, kNetSlotCount - 1) &&
        InRange(s.maxPlayers, 2, kNetSlotCount) && InRange(s.fuelConsumption, 0, 7) &&
        InRange(s.tireWear, 0, 7) && InRange(s.damageMultiplier, 0, 200) && InRange(s.failureRate, 0, 3) &&
        InRange(s.dataRate, 0, 32) && InRange(s.weather, 0, 5) && InRange(s.flagRules, 0, 1) &&
        (s.flags & ~kKnownFlags) == 0 && (s.rules & ~kRuleMask) == 0 && InRange(s.reconPitOpen, 0, 900) &&
        InRange(s.reconPitClosed, 0, 900);
    // A block of 128 zero bytes ends here, because maxPlayers must be at least 2. The ping, port,
    // allowed aids and collision threshold have no bounds and take any 16-bit value.
    if (!valid) {
        return false;
    }
    *this = s;
    return true;
}

void SessionSettings::FromOptions() {
    PlayerFile& p = gPlayerFile;
    // The scene file's own base name: the scene list matches names by prefix, which could name another
    // track that begins with this one's name.
    uint8_t bytes[kBytes] = {};
    // The helper works on a whole record, so it gets a scratch one, and the track is picked up at
    // offset 32, where Write also puts it.
    WriteSettingsTrack(bytes, p.sceneFile.value.Text());
    std::memcpy(track, bytes + 32, kTextSize);
    track[kTextSize - 1] = '\0';
    SetText(database, SettingsBaseName(p.gdb.value.Text()));
    raceLength = std::clamp(p.raceLength[kMultiplayer].value, 0.0f, 1.0f);
    // The clamp turns infinities into 0 or 1 but lets a NaN through, since its comparisons are all
    // false. Read would refuse the record for it.
    if (!std::isfinite(raceLength)) {
        raceLength = 0.0f;
    }
    opponents = static_cast<int8_t>(std::clamp(p.opponents[kMultiplayer].value, 0, kNetSlotCount - 1));
    maxPlayers = static_cast<uint8_t>(std::clamp(p.maxMPPlayers.value, 2, kNetSlotCount));
    fuelConsumption = static_cast<int8_t>(std::clamp(p.fuelConsumptionMultiplier[kMultiplayer].value, 0, 7));
    tireWear = static_cast<int8_t>(std::clamp(p.tireWearMultiplier[kMultiplayer].value, 0, 7));
    damageMultiplier = static_cast<uint8_t>(std::clamp(p.damageMultiplier.value, 0, 200));
    failureRate = static_cast<int8_t>(std::clamp(p.failureRate[kMultiplayer].value, 0, 3));
    // The host's rate, from its line as a session's start makes it.
    p.netDataRate.Set(NetDataRateOfConnection(p.netConnectionType.value));
    // Read back from the profile entry just set, so FromOptions also changes the host's profile.
    dataRate = static_cast<uint8_t>(std::clamp(p.netDataRate.value, 0, 32));
    weather = static_cast<int8_t>(std::clamp(p.weather[kMultiplayer].value, 0, 5));
    flagRules = static_cast<int8_t>(std::clamp(p.flagRules[kMultiplayer].value, 0, 1));
    // The password flag is not touched, nor are otherPlayers, ping and hostPort; they keep what
    // the object already held.
    SetFlag(kFlagDedicated, false);
    SetFlag(kFlagDamageDynamics, p.damageDynamics.value != 0);
    allowedAids =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(p.multiAllowedAids.value)));
    const auto bit = [](bool on, uint16_t value) { return on ? value : uint16_t{0}; };
    // The low bits say which settings are forced, the higher ones carry the values, sent even when
    // not forced. With forcePhysics 1 and only autoLift on, the result is 1 + 64 = 65.
    rules = static_cast<uint16_t>(
        (static_cast<uint16_t>(p.forcePhysics.value) & kForceMask) |
        bit(p.autoLift.value != 0, kRuleAutoLift) | bit(p.autoBlip.value != 0, kRuleAutoBlip) |
        bit(p.halfRate.value != 0, kRuleHalfRate) | bit(p.launchControl.value != 0, kRuleLaunchControl) |
        bit((p.reconnaissance[kMultiplayer].value & 1) != 0, kRuleReconnaissance) |
        bit(p.gridWalkthrough[kMultiplayer].value != 0, kRuleGridWalkthrough) |
        bit(p.formationLap[kMultiplayer].value != 0, kRuleFormationLap));
    reconPitOpen = static_cast<int16_t>(std::clamp(p.reconPitOpen.value, 0, 900));
    reconPitClosed = static_cast<int16_t>(std::clamp(p.reconPitClosed.value, 0, 900));
    // Seconds to whole milliseconds: 0.2 becomes 200. Apply multiplies by 0.001 to get back.
    const float ms = p.collisionThreshold.value * 1000.0f;
    collisionThresholdMs =
        static_cast<uint16_t>(std::isfinite(ms) ? std::clamp(std::lround(ms), 0L, 65535L) : 0L);
}

bool SessionSettings::Apply() const {
    PlayerFile& p = gPlayerFile;
    // The track by its whole name (a prefix could name another): a track this machine lacks leaves its own.
    bool trackFound = false;
    // An empty track name skips the search, and the first match ends it.
    for (int i = 0; track[0] != '\0' && i < gSceneList.Count() && !trackFound; ++i) {
        const SceneEntry* entry = gSceneList.Entry(i);
        if (entry != nullptr && strcasecmp(entry->name, track) == 0) {
            // ApplyCurrent is given no index, so the scene has to be selected before it.
            gSceneList.SetCurrentIndex(i);
            gSceneList.ApplyCurrent(nullptr);
            trackFound = true;
        }
    }
    if (!trackFound) {
        TRACE(1, "The host's track \"%s\" is not among this machine's; the profile's is kept", track);
    }
    // The season database, when this machine has that file (switching to one it lacks would drop its own).
    if (database[0] != '\0' && strcasecmp(database, p.gdb.value.Text()) != 0) {
        // The folder and the name are joined as they are, so the folder text must bring its own
        // trailing separator.
        const std::string path = std::string(gConfig.SeasonDataFolder()) + database;
        if (platform::FileExists(path.c_str())) {
            p.SwitchGameDatabase(database);
        } else {
            TRACE(1, "The host's season database \"%s\" is not among this machine's", database);
        }
    }
    // The host's rules; each entry keeps its own range.
    p.opponents[kMultiplayer].Set(opponents);
    p.fuelConsumptionMultiplier[kMultiplayer].Set(fuelConsumption);
    p.tireWearMultiplier[kMultiplayer].Set(tireWear);
    p.failureRate[kMultiplayer].Set(failureRate);
    p.weather[kMultiplayer].Set(weather);
    p.flagRules[kMultiplayer].Set(flagRules);
    p.raceLength[kMultiplayer].Set(raceLength);
    p.maxMPPlayers.Set(maxPlayers);
    p.damageMultiplier.Set(damageMultiplier);
    // The host's rate goes into the maximum entry, not into this machine's own netDataRate.
    p.netDataRateMax.Set(dataRate);
    p.multiAllowedAids.Set(allowedAids);
    // A setting the host forces takes the host's value; the others stay this player's.
    if ((rules & kForceAutoLift) != 0) {
        p.autoLift.Set(static_cast<uint8_t>((rules & kRuleAutoLift) != 0 ? 1 : 0));
    }
    if ((rules & kForceAutoBlip) != 0) {
        p.autoBlip.Set(static_cast<uint8_t>((rules & kRuleAutoBlip) != 0 ? 1 : 0));
    }
    if ((rules & kForceHalfRate) != 0) {
        p.halfRate.Set((rules & kRuleHalfRate) != 0 ? 1 : 0);
    }
    if ((rules & kForceLaunchControl) != 0) {
        p.launchControl.Set(static_cast<uint8_t>((rules & kRuleLaunchControl) != 0 ? 1 : 0));
    }
    if ((rules & kForceCollisionThreshold) != 0) {
        p.collisionThreshold.Set(static_cast<float>(collisionThresholdMs) * 0.001f);
    }
    // These session rules have no force bit and are taken over in every case.
    p.reconnaissance[kMultiplayer].Set((rules & kRuleReconnaissance) != 0 ? 1 : 0);
    p.gridWalkthrough[kMultiplayer].Set((rules & kRuleGridWalkthrough) != 0 ? 1 : 0);
    p.formationLap[kMultiplayer].Set((rules & kRuleFormationLap) != 0 ? 1 : 0);
    p.reconPitOpen.Set(reconPitOpen);
    p.reconPitClosed.Set(reconPitClosed);
    p.damageDynamics.Set(HasFlag(kFlagDamageDynamics) ? 1 : 0);
    p.SetSettingsType(kMultiplayer);
    TRACE(1, "The host's settings applied: track \"%s\", database \"%s\", race length %.3f", track, database,
          static_cast<double>(raceLength));
    // Reports the track alone; a missing database shows only in the trace.
    return trackFound;
}

int NetDataRateOfConnection(int connectionType) {
    switch (connectionType) {
    case 1:
        return 8;
    case 2:
        return 12;
    case 3:
        return 14;
    case 4:
        return 32;
    // Any other connection type, 0 and negative ones included, gets the lowest rate. All the
    // results lie within the 0..32 that Read accepts.
    default:
        return 6;
    }
}
