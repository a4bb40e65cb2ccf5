#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game_message.h"

// The multiplayer session's wire records: the player record every machine publishes through the transport,
// the session messages (class 4) NetComm sends and consumes itself, and the check every received game
// message passes before anything uses it. Everything read from the network goes through a reader here, which
// refuses what is short, long, out of range or not a number; nothing is trusted on the sender's word.

constexpr int kNetSlotCount = 104;
// The header slot a host gives a message from a node that drives no car.
constexpr int kNetNoDriverSlot = 63;

// Class-4 subtypes of the session protocol.
enum NetSessionSubtype : int {
    kNetNextSession = 2,
    kNetReadyRequest = 3,
    kNetReadyReply = 4,
    kNetNextTrack = 5,
    kNetChat = 6,
    kNetKick = 32,
    kNetFileCheckSeeds = 35,
    kNetFileCheckResult = 36,
    kNetTrackClosed = 37,
    kNetTrackOpened = 38,
    // Vehicle uniqueness: a joining client names its car; the host answers free or taken.
    kNetVehicleQuery = 39,
    kNetVehicleFree = 40,
    kNetVehicleTaken = 41,
    kNetClockOffset = 42,
};

// Whether a class-4 subtype is one of the session protocol's (consumed or acted on by NetComm).
bool IsNetSessionSubtype(int subtype);

// The 140-byte record of one player (little-endian on the wire).
struct NetPlayerRecord {
    static constexpr int kBytes = 140;
    static constexpr int kNameSize = 32;
    static constexpr int kNationalitySize = 24;
    static constexpr int kFileSize = 32;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr int kBuilt = 2;
    static constexpr uint8_t kFlagHost = 1;
    static constexpr uint8_t kFlagReady = 2;
    static constexpr uint8_t kFlagLeaving = 4;
    // The host's record only: its session is under way, so a player who joins now goes straight into it.
    static constexpr uint8_t kFlagUnderWay = 8;
    static constexpr int kMaxConnectionType = 4;

    int32_t state = 0;
    char name[kNameSize] = {};
    char nationality[kNationalitySize] = {};
    char vehicleFile[kFileSize] = {};
    char livery[kFileSize] = {};
    uint8_t slot = kNoSlot;
    uint8_t connectionType = 0;
    uint8_t reserved126 = 255;
    uint8_t reserved127 = 0;
    int16_t score = 0;
    int16_t reserved130 = 0;
    int16_t reserved132 = 0;
    int16_t ping = 0;
    uint8_t flags = 0;
    uint8_t reserved137[3] = {};

    // Zeroes the state, every text, the score, the ping, the reserved words and the flags; slot and byte
    // 126 become 255.
    void Reset();
    bool IsReady() const { return (flags & kFlagReady) != 0; }
    bool IsHost() const { return (flags & kFlagHost) != 0; }
    bool IsLeaving() const { return (flags & kFlagLeaving) != 0; }
    // Ready and not leaving: the player takes part in the current session.
    bool IsActive() const { return IsReady() && !IsLeaving(); }
    bool HasSlot() const { return slot < kNetSlotCount; }
    // Copies text into a field of size bytes, cut to size - 1 characters.
    static void SetText(char* field, int size, const char* text);

    void Write(uint8_t out[kBytes]) const;
    // False, leaving *this untouched, unless size is exactly kBytes, every text ends within its field and
    // holds no control character, the slot is 0..103 or 255 and the connection type 0..4.
    bool Read(const uint8_t* in, int size);
};

// The header slot of a chat line the host passes on already named ("name: text"): its sender drives no car,
// so the other machines could not name it by its slot. Only a host sends it (a host rewrites the slot of
// whatever a client sends).
constexpr int kNetNamedChatSlot = NetPlayerRecord::kNoSlot;

// The track a host's settings record names (the scene file's base name, bytes 32 to 63): false, with out
// empty, unless the record has those bytes and the name is not empty, ends within its field and holds no
// control character or path separator.
bool ReadSettingsTrack(const uint8_t* settings, int size, char* out, int outSize);
// Writes the track's base name (folder and extension dropped, at most 31 characters) into a 128-byte
// settings record.
void WriteSettingsTrack(uint8_t* settings, const char* scenePath);

// Checks a received game message in wire form and reads it: the length must be exactly the header's, the
// class one of the game's, the time a number; a vehicle state (class 1, subtype 0 or 7) must have its kind's
// length, a slot below 104 and a position of numbers; a session message its subtype's length. False, with
// *out untouched, otherwise. The origin is set to sender.
bool ReadNetMessage(const uint8_t* data, size_t size, int sender, GameMessage* out);

// The ready reply: the slot given (-1 none) and every slot's best lap (-1 where no car).
struct NetReadyReply {
    static constexpr int kBytes = 4 + 4 * kNetSlotCount;
    int32_t slot = -1;
    float bestLap[kNetSlotCount] = {};

    void Write(uint8_t* out) const;
    // False unless size is kBytes, the slot is -1..103 and every lap a number.
    bool Read(const uint8_t* in, int size);
};

// The place table a race's next-session message carries: the session type before the change and the node
// ids in qualifying order.
struct NetPlaceTable {
    uint8_t previousSession = 0;
    uint8_t count = 0;
    int32_t nodes[kNetSlotCount] = {};

    // Bytes written: 1 outside a race, else 2 + 4 x count.
    int Write(uint8_t* out, bool race) const;
    // False unless the size is 1, or 2 + 4 x count with count 0..104; the session type below 8.
    bool Read(const uint8_t* in, int size);
};

// The file check's seeds and the result record a client returns.
struct NetFileCheckResult {
    static constexpr int kBytes = 20;
    uint16_t programCode = 0;
    uint16_t noise = 0;
    int32_t vehicle = 0;
    int32_t terrain = 0;
    int32_t trackDatabase = 0;
    int32_t seasonDatabase = 0;

    void Write(uint8_t* out) const;
    bool Read(const uint8_t* in, int size);
};

// Chat: the text of a payload, cut at its first NUL and at size - 1 characters, control characters
// replaced by blanks. Returns the characters written.
int ReadChatText(const uint8_t* payload, int length, char* out, int size);

// The car a vehicle query names: a file name without folder, 1 to 127 characters, no control character and
// no path separator. False, with out empty, otherwise.
bool ReadVehicleQuery(const uint8_t* payload, int length, char* out, int size);
constexpr int kNetVehicleNameMax = 127;

// Little-endian helpers.
void PutU16(uint8_t* out, uint16_t value);
void PutI32(uint8_t* out, int32_t value);
void PutF32(uint8_t* out, float value);
uint16_t GetU16(const uint8_t* in);
int32_t GetI32(const uint8_t* in);
float GetF32(const uint8_t* in);
