/*
 * Turns the session's structures into little-endian bytes and back, and checks what arrives before
 * it is stored. The Put and Get helpers fix the byte order, and each Write shares its offsets with
 * a Read, so a change to one needs the same change in the other. The Read methods return false on
 * refusal and leave their object as it was. ReadNetMessage checks a message as a whole (class,
 * time, payload length for the subtypes it knows), while most values inside a payload are left to
 * readers such as NetReadyReply::Read.
 */
#include "net/net_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/state_quantiser.h"

namespace {

constexpr int kWireClassObjectState = 1;
constexpr int kWireClassRaceControl = 4;
constexpr int kLastClass = 6;
constexpr int kWireSubtypeFullState = 0;
constexpr int kWireSubtypeCompactState = 7;
constexpr int kSessionTypes = 8;

// A text field: ends within the field, and holds printable characters only (an empty text is fine).
bool TextFieldOk(const uint8_t* field, int size) {
    // The terminator must lie inside the field, because the caller copies the field whole and uses
    // it as a C string afterwards. Bytes after the terminator aren't looked at, and bytes of 0x80
    // and above pass.
    for (int i = 0; i < size; ++i) {
        if (field[i] == 0) {
            return true;
        }
        if (field[i] < 0x20 || field[i] == 0x7F) {
            return false;
        }
    }
    return false;
}

} // namespace

// Low byte first whatever the host's own order: 0x1234 goes out as 34 12.
void PutU16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutI32(uint8_t* out, int32_t value) {
    // Unsigned, so that the shifts work on the plain bit pattern of a negative value too.
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(u >> (8 * i));
    }
}

void PutF32(uint8_t* out, float value) {
    uint32_t u = 0;
    // Copies the bit pattern; a cast would convert the number to an integer and lose its fraction.
    std::memcpy(&u, &value, 4);
    PutI32(out, static_cast<int32_t>(u));
}

uint16_t GetU16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

int32_t GetI32(const uint8_t* in) {
    // Each byte is widened to uint32_t before its shift: as a plain int, a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    const uint32_t u = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                       (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    return static_cast<int32_t>(u);
}

float GetF32(const uint8_t* in) {
    const auto u = static_cast<uint32_t>(GetI32(in));
    float value = 0.0f;
    std::memcpy(&value, &u, 4);
    return value;
}

bool IsNetSessionSubtype(int subtype) {
    switch (subtype) {
    case 0:
    case 1:
    case kNetNextSession:
    case kNetReadyRequest:
    case kNetReadyReply:
    case kNetNextTrack:
    case kNetKick:
    case kNetFileCheckSeeds:
    case kNetFileCheckResult:
    case kNetClockOffset:
    case kNetVehicleQuery:
    case kNetVehicleFree:
    case kNetVehicleTaken:
        return true;
    default:
        return false;
    }
}

// Texts are emptied by their first byte only, so old characters remain behind it until SetText or
// Read overwrites them. connectionType, reserved127 and reserved137 keep their values.
void NetPlayerRecord::Reset() {
    state = 0;
    name[0] = '\0';
    nationality[0] = '\0';
    vehicleFile[0] = '\0';
    livery[0] = '\0';
    slot = kNoSlot;
    reserved126 = 255;
    score = 0;
    reserved130 = 0;
    reserved132 = 0;
    ping = 0;
    flags = 0;
}

// Cuts the text to size - 1 characters and fills the rest of the field with zeros, so the result
// is terminated and holds nothing of its former content. A null text gives an empty field; size
// must be at least 1.
void NetPlayerRecord::SetText(char* field, int size, const char* text) {
    int n = 0;
    if (text != nullptr) {
        while (n < size - 1 && text[n] != '\0') {
            field[n] = text[n];
            ++n;
        }
    }
    std::memset(field + n, 0, static_cast<size_t>(size - n));
}

void NetPlayerRecord::Write(uint8_t out[kBytes]) const {
    // Clears the whole record first, so that a byte no field covers goes out as zero.
    std::memset(out, 0, kBytes);
    PutI32(out, state);
    // Only the text up to its end goes out: whatever an earlier, longer text left behind stays home.
    SetText(reinterpret_cast<char*>(out + 4), kNameSize, name);
    SetText(reinterpret_cast<char*>(out + 36), kNationalitySize, nationality);
    SetText(reinterpret_cast<char*>(out + 60), kFileSize, vehicleFile);
    SetText(reinterpret_cast<char*>(out + 92), kFileSize, livery);
    out[124] = slot;
    out[125] = connectionType;
    out[126] = reserved126;
    out[127] = reserved127;
    // The signed 16-bit fields travel as their bit pattern: -1 goes out as FF FF, and Read's cast
    // to int16_t makes it -1 again.
    PutU16(out + 128, static_cast<uint16_t>(score));
    PutU16(out + 130, static_cast<uint16_t>(reserved130));
    PutU16(out + 132, static_cast<uint16_t>(reserved132));
    PutU16(out + 134, static_cast<uint16_t>(ping));
    out[136] = flags;
    std::memcpy(out + 137, reserved137, 3);
}

bool NetPlayerRecord::Read(const uint8_t* in, int size) {
    if (in == nullptr || size != kBytes) {
        return false;
    }
    // Every check comes before the first assignment, so a refused record leaves the player's
    // present data whole.
    if (!TextFieldOk(in + 4, kNameSize) || !TextFieldOk(in + 36, kNationalitySize) ||
        !TextFieldOk(in + 60, kFileSize) || !TextFieldOk(in + 92, kFileSize)) {
        return false;
    }
    const uint8_t readSlot = in[124];
    // Either a real slot or kNoSlot, the mark of a player without one; a number in between would
    // index past tables of kNetSlotCount entries.
    if (readSlot >= kNetSlotCount && readSlot != kNoSlot) {
        return false;
    }
    if (in[125] > kMaxConnectionType) {
        return false;
    }
    state = GetI32(in);
    std::memcpy(name, in + 4, kNameSize);
    std::memcpy(nationality, in + 36, kNationalitySize);
    std::memcpy(vehicleFile, in + 60, kFileSize);
    std::memcpy(livery, in + 92, kFileSize);
    slot = readSlot;
    connectionType = in[125];
    reserved126 = in[126];
    reserved127 = in[127];
    score = static_cast<int16_t>(GetU16(in + 128));
    reserved130 = static_cast<int16_t>(GetU16(in + 130));
    reserved132 = static_cast<int16_t>(GetU16(in + 132));
    ping = static_cast<int16_t>(GetU16(in + 134));
    flags = in[136];
    std::memcpy(reserved137, in + 137, 3);
    return true;
}

bool ReadNetMessage(const uint8_t* data, size_t size, int sender, GameMessage* out) {
    GameMessage message;
    // The size must match exactly: a message followed by extra bytes is refused, just like one cut
    // short.
    if (data == nullptr || !message.ReadFrom(data, size) || message.WireSize() != size) {
        return false;
    }
    // A NaN or infinite time would spoil later arithmetic on it, such as the latency samples, and
    // a clamp doesn't repair a NaN.
    if (message.Class() < 1 || message.Class() > kLastClass || !std::isfinite(message.time)) {
        return false;
    }
    const int length = message.Length();
    const int subtype = message.Subtype();
    if (message.Class() == kWireClassObjectState &&
        (subtype == kWireSubtypeFullState || subtype == kWireSubtypeCompactState)) {
        // Each of the two state forms has one fixed size, so a payload that passes can be read in
        // full without further length checks.
        const int expected = subtype == kWireSubtypeFullState ? static_cast<int>(VehicleStateMsg::kSize)
                                                              : static_cast<int>(CompactVehicleState::kSize);
        if (length != expected || message.Slot() >= kNetSlotCount) {
            return false;
        }
        if (subtype == kWireSubtypeFullState) {
            // The first three floats of a full state must be finite; the compact form has no such
            // test here.
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(GetF32(message.payload + 4 * k))) {
                    return false;
                }
            }
        }
    }
    if (message.Class() == kWireClassRaceControl) {
        bool ok = true;
        switch (subtype) {
        case kNetNextSession:
            // The two forms NetPlaceTable::Write produces: the session byte alone, or session,
            // count and 4 bytes per entry. Three entries need a length of 2 + 4 * 3 = 14. Testing
            // length >= 2 first makes sure that the count byte belongs to this message.
            ok = length == 1 ||
                 (length >= 2 && length == 2 + 4 * message.payload[1] && message.payload[1] <= kNetSlotCount);
            break;
        case kNetReadyRequest:
        case kNetNextTrack:
        case kNetTrackClosed:
        case kNetTrackOpened:
        case kNetVehicleFree:
        case kNetVehicleTaken:
            ok = length == 0;
            break;
        case kNetVehicleQuery:
            // The name comes without a terminator, so its length is the payload's length;
            // ReadVehicleQuery checks the characters.
            ok = length >= 1 && length <= kNetVehicleNameMax;
            break;
        case kNetReadyReply:
            ok = length == NetReadyReply::kBytes;
            break;
        case kNetKick:
            ok = length == 4;
            break;
        case kNetFileCheckSeeds:
        case kNetClockOffset:
            ok = length == 2;
            break;
        case kNetFileCheckResult:
            ok = length == NetFileCheckResult::kBytes;
            break;
        // A subtype not listed passes with whatever length it has, so its handler has to check the
        // length itself.
        default:
            break;
        }
        if (!ok) {
            return false;
        }
    }
    // The origin is the sender the caller passes in, not something read from the message's data.
    // It is set on out again after the copy, so it holds whatever CopyFrom carries over.
    message.origin = sender;
    out->CopyFrom(message);
    out->origin = sender;
    return true;
}

// Writes the slot and then one lap for each of the kNetSlotCount slots, 4 + 4 * kNetSlotCount
// bytes, which out must have room for.
void NetReadyReply::Write(uint8_t* out) const {
    PutI32(out, slot);
    for (int i = 0; i < kNetSlotCount; ++i) {
        PutF32(out + 4 + 4 * i, bestLap[i]);
    }
}

bool NetReadyReply::Read(const uint8_t* in, int size) {
    if (in == nullptr || size != kBytes) {
        return false;
    }
    const int32_t readSlot = GetI32(in);
    // -1 is allowed besides the real slots, so a user of slot must test for it before indexing.
    if (readSlot < -1 || readSlot >= kNetSlotCount) {
        return false;
    }
    // Laps are gathered in a local array, so a non-finite value late in the list can't leave
    // bestLap half replaced.
    float laps[kNetSlotCount];
    for (int i = 0; i < kNetSlotCount; ++i) {
        laps[i] = GetF32(in + 4 + 4 * i);
        if (!std::isfinite(laps[i])) {
            return false;
        }
    }
    slot = readSlot;
    std::memcpy(bestLap, laps, sizeof laps);
    return true;
}

// Returns the number of bytes written: 1 outside a race, otherwise 2 + 4 * n. A race with no
// entries gives 2 bytes, session and a zero count. The buffer must hold 2 + 4 * kNetSlotCount
// bytes for a full table.
int NetPlaceTable::Write(uint8_t* out, bool race) const {
    out[0] = previousSession;
    if (!race) {
        return 1;
    }
    const int n = count <= kNetSlotCount ? count : kNetSlotCount;
    out[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        PutI32(out + 2 + 4 * i, nodes[i]);
    }
    return 2 + 4 * n;
}

bool NetPlaceTable::Read(const uint8_t* in, int size) {
    if (in == nullptr || size < 1 || in[0] >= kSessionTypes) {
        return false;
    }
    // The short form carries no table, so the count is cleared; otherwise the places of an earlier
    // session would seem to belong to this one.
    if (size == 1) {
        previousSession = in[0];
        count = 0;
        return true;
    }
    // The count must agree with the size, which keeps the loop below inside both the input and
    // nodes. Entries of nodes past count keep their old values.
    if (size < 2 || in[1] > kNetSlotCount || size != 2 + 4 * in[1]) {
        return false;
    }
    previousSession = in[0];
    count = in[1];
    for (int i = 0; i < count; ++i) {
        nodes[i] = GetI32(in + 2 + 4 * i);
    }
    return true;
}

void NetFileCheckResult::Write(uint8_t* out) const {
    PutU16(out, programCode);
    PutU16(out + 2, noise);
    PutI32(out + 4, vehicle);
    PutI32(out + 8, terrain);
    PutI32(out + 12, trackDatabase);
    PutI32(out + 16, seasonDatabase);
}

// Only the size can be wrong here, since every bit pattern is a valid integer for these fields.
bool NetFileCheckResult::Read(const uint8_t* in, int size) {
    if (in == nullptr || size != kBytes) {
        return false;
    }
    programCode = GetU16(in);
    noise = GetU16(in + 2);
    vehicle = GetI32(in + 4);
    terrain = GetI32(in + 8);
    trackDatabase = GetI32(in + 12);
    seasonDatabase = GetI32(in + 16);
    return true;
}

namespace {
constexpr int kSettingsTrackOffset = 32;
constexpr int kSettingsTrackSize = 32;
} // namespace

// Copies the track name out of the settings block. Once out is known to be usable it is emptied,
// so a later refusal leaves an empty string there.
bool ReadSettingsTrack(const uint8_t* settings, int size, char* out, int outSize) {
    if (out == nullptr || outSize <= 0) {
        return false;
    }
    out[0] = '\0';
    if (settings == nullptr || size < kSettingsTrackOffset + kSettingsTrackSize) {
        return false;
    }
    const uint8_t* field = settings + kSettingsTrackOffset;
    int n = 0;
    while (n < kSettingsTrackSize && field[n] != 0) {
        const uint8_t c = field[n];
        // Separators are refused along with control characters, so the result is a bare name and
        // can't point into another folder.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            return false;
        }
        ++n;
    }
    // Refuses an empty name, a field with no terminator (n reaches 32) and a name too long for
    // out; cutting it would name a different track.
    if (n == 0 || n == kSettingsTrackSize || n >= outSize) {
        return false;
    }
    std::memcpy(out, field, static_cast<size_t>(n));
    out[n] = '\0';
    return true;
}

// Stores the bare file name of the scene, without folders or last extension: "tracks/oval.v2.scn"
// becomes "oval.v2". A null path leaves the field empty. The settings block must hold at least 64
// bytes.
void WriteSettingsTrack(uint8_t* settings, const char* scenePath) {
    uint8_t* field = settings + kSettingsTrackOffset;
    std::memset(field, 0, kSettingsTrackSize);
    if (scenePath == nullptr) {
        return;
    }
    const char* base = scenePath;
    for (const char* c = scenePath; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            base = c + 1;
        }
    }
    // Searched from base on, so that a dot in a folder name doesn't cut the text.
    const char* dot = std::strrchr(base, '.');
    // At most 31 characters are copied, so the zeroed field keeps a terminator, which
    // ReadSettingsTrack insists on.
    const size_t length = std::min<size_t>(
        dot != nullptr ? static_cast<size_t>(dot - base) : std::strlen(base), kSettingsTrackSize - 1);
    std::memcpy(field, base, length);
}

bool ReadVehicleQuery(const uint8_t* payload, int length, char* out, int size) {
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = '\0';
    // length >= size is refused because the terminator added below needs a byte of its own.
    if (payload == nullptr || length < 1 || length > kNetVehicleNameMax || length >= size) {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        const uint8_t c = payload[i];
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    std::memcpy(out, payload, static_cast<size_t>(length));
    out[length] = '\0';
    return true;
}

// Unlike the name readers, this one repairs instead of refusing: control characters become blanks,
// and a text too long for out is cut to size - 1 characters. It ends at a zero byte or at length,
// whichever comes first, and returns the number of characters kept, 0 for a null payload.
int ReadChatText(const uint8_t* payload, int length, char* out, int size) {
    if (out == nullptr || size <= 0) {
        return 0;
    }
    int n = 0;
    if (payload != nullptr) {
        while (n < length && n < size - 1 && payload[n] != 0) {
            const uint8_t c = payload[n];
            out[n] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
            ++n;
        }
    }
    out[n] = '\0';
    return n;
}
