#pragma once

#include <cstdint>
#include <string>

class ReplayData;
class TextFile;
struct GameMessage;
struct ReplayFrame;
struct ReplayStateRecord;

// The .Vcr replay file: a header describing the session (scene, player, session type, the cars that took
// part, the user's marks, the extent of the recording) followed by frames, each a time and the game
// messages that belong to it. The recorder's temporary file holds the same frames without a header. Every
// field is little-endian and read or written one by one; a reader checks every length and count against
// the limits below and the bytes the file really holds, and refuses the file rather than read past them.
namespace VcrFile {

constexpr char kMagic[4] = {'Z', 'E', 'L', 'T'};
constexpr float kVersion = 1.01f;
// Limits of the layout.
constexpr uint32_t kMaxText = 255;
constexpr uint32_t kMaxDriverName = 63;
constexpr int kVehicleFileField = 32;
constexpr int kMaxSessionType = 7;
constexpr int kSlotCount = 104;
// More vehicle records than any session makes (every slot changing car 150 times); a count above it is
// refused before anything is taken for it.
constexpr uint32_t kMaxVehicleRecords = 104 * 150;
constexpr int kMaxFrameMessages = 65535;
// A vehicle state's time after its frame in steps of this (s), 0..120 in a frame of 0.02 s.
constexpr float kOffsetStep = 0.000167f;
// The smallest record of each kind in bytes: a vehicle record with an empty name, a frame header.
constexpr uint32_t kMinVehicleRecordSize = 1 + 1 + 2 * kVehicleFileField + 4 + 4;
constexpr uint32_t kFrameHeaderSize = 6;

// Items 1 to 12 from the replay data, then, when a frame of the index lies in [start, end], the frame and
// message counts of those frames and the duration end - start. True only when all of it was written and a
// frame lies in the window.
bool WriteHeader(TextFile& file, const ReplayData& data, float start, float end);
// The magic and version first; then the header into the replay data and the frame index from the frames
// that follow, each checked. False, with the data's header items in an undefined but safe state, for a
// wrong magic or version, a length or count beyond its limit, a slot, session type, time or payload length
// out of range, or a file that ends early.
bool ReadHeader(TextFile& file, ReplayData& data);
// Rewinds; true only for "ZELT" and version 1.01 exactly.
bool CheckMagic(TextFile& file);

// What a list of replays shows of one: the scene it was recorded on, the session, the cars and the seconds
// it covers.
struct Summary {
    std::string scene;
    int sessionType = 0;
    int cars = 0;
    float length = 0.0f; // s
};
// Reads the replay file's header and frame index; false for a file that cannot be opened or does not read as
// a replay (damaged, cut short, of another kind).
bool ReadSummary(const char* path, Summary& out);

} // namespace VcrFile

// A frame header: time and message count, at the position it records into the entry.
namespace ReplayFrameIo {
bool WriteHeader(TextFile& file, ReplayFrame& frame);
bool ReadHeader(TextFile& file, ReplayFrame& frame);
} // namespace ReplayFrameIo

// A message in a frame: its header word, the time offset of a vehicle state, its payload.
namespace ReplayMessageIo {
bool Write(TextFile& file, const GameMessage& message, float frameTime);
// False, leaving message in an undefined but safe state, for a payload length above 420 or a short file.
bool Read(TextFile& file, float frameTime, GameMessage& message);
} // namespace ReplayMessageIo

namespace ReplayStateRecordIo {
bool Write(TextFile& file, const ReplayStateRecord& record);
// False for a name longer than 63, a slot of 104 or more, a time that is no number, or a short file.
bool Read(TextFile& file, ReplayStateRecord& record);
} // namespace ReplayStateRecordIo
