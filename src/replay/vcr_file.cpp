/*
 * Reads and writes replay files: a header with texts, vehicle records, marks and counts, then the
 * frames, each a time and a message count followed by its messages. Nothing marks the end of a
 * section, so writer and reader must agree on the size and order of every field, and each reader
 * starts where the one before it stopped. WriteHeader in VcrFile ends with the counts; the frames
 * behind them are written through ReplayFrameIo and ReplayMessageIo. ReadHeader there walks all
 * the frames to build the index that ReplayData later uses to fetch single ones.
 */
#include "replay/vcr_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_io.h"
#include "core/text_file.h"
#include "game/game_message.h"
#include "replay/replay_data.h"

namespace {

// Reads exactly n bytes; false at a short file or a damaged stream.
bool ReadExact(TextFile& file, void* out, int n) {
    // Zero bytes succeed without a call to the file, so empty texts and payloads pass even at its
    // very end.
    return n == 0 || file.Read(out, n) == n;
}

bool WriteAll(TextFile& file, const std::vector<uint8_t>& bytes) {
    const int n = static_cast<int>(bytes.size());
    return n == 0 || file.Write(bytes.data(), n) == n;
}

bool ReadU8(TextFile& file, uint8_t& out) {
    return ReadExact(file, &out, 1);
}

// Numbers are put together from single bytes, so the result does not depend on the byte order of
// the machine.
bool ReadU16(TextFile& file, uint16_t& out) {
    uint8_t b[2];
    if (!ReadExact(file, b, 2)) {
        return false;
    }
    out = LoadU16LE(b);
    return true;
}

bool ReadU32(TextFile& file, uint32_t& out) {
    uint8_t b[4];
    if (!ReadExact(file, b, 4)) {
        return false;
    }
    out = LoadU32LE(b);
    return true;
}

bool ReadF32(TextFile& file, float& out) {
    uint8_t b[4];
    if (!ReadExact(file, b, 4)) {
        return false;
    }
    out = LoadF32LE(b);
    return true;
}

// A u32 length and that many characters into text; false above the limit or at a short file.
bool ReadText(TextFile& file, TextBuffer& text) {
    uint32_t length = 0;
    // The limit is tested before the read because the buffer has room for kMaxText characters and
    // the terminator, no more.
    if (!ReadU32(file, length) || length > VcrFile::kMaxText) {
        return false;
    }
    char buffer[VcrFile::kMaxText + 1];
    if (!ReadExact(file, buffer, static_cast<int>(length))) {
        return false;
    }
    buffer[length] = '\0';
    // Assign is given no length, so a zero byte inside the stored text ends it early.
    text.Assign(buffer);
    return true;
}

// Cuts the text to the longest that ReadText accepts. The length goes first and no terminator is
// stored.
void WriteText(ByteWriter& out, const char* text) {
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(VcrFile::kMaxText));
    out.U32(static_cast<uint32_t>(length));
    out.Bytes(text, length);
}

// A 32-byte field: at most 31 characters, the rest zero.
void WriteField32(ByteWriter& out, const char* text) {
    char field[VcrFile::kVehicleFileField] = {};
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field - 1));
    out.Bytes(field, sizeof field);
}

// The class sits in the top three bits and the subtype in bits 18 to 23. Write and Read both use
// this test to decide whether an offset byte follows the header; if they disagreed, everything
// after it would be read one byte out of place.
bool IsVehicleState(uint32_t header) {
    return (header >> 29) == static_cast<uint32_t>(kMessageObjectState) && ((header >> 18) & 0x3F) == 0;
}

bool IsFiniteOrOpen(float t) {
    return std::isfinite(t);
}

} // namespace

namespace ReplayFrameIo {

// Stores the header's own position in frame.offset, where ReplayData::ReadFrame later seeks. The
// offset has 32 bits, so a position beyond that is refused before anything is written.
bool WriteHeader(TextFile& file, ReplayFrame& frame) {
    const long position = file.Tell();
    if (position < 0 || static_cast<unsigned long>(position) > UINT32_MAX) {
        return false;
    }
    frame.offset = static_cast<uint32_t>(position);
    uint8_t bytes[VcrFile::kFrameHeaderSize];
    StoreF32LE(bytes, frame.time);
    StoreU16LE(bytes + 4, frame.count);
    return file.Write(bytes, sizeof bytes) == static_cast<int>(sizeof bytes);
}

// The position is taken before the reads move the file on. A time that is not finite is refused,
// since the index is searched by time.
bool ReadHeader(TextFile& file, ReplayFrame& frame) {
    const long position = file.Tell();
    if (position < 0 || static_cast<unsigned long>(position) > UINT32_MAX) {
        return false;
    }
    frame.offset = static_cast<uint32_t>(position);
    return ReadF32(file, frame.time) && ReadU16(file, frame.count) && std::isfinite(frame.time);
}

} // namespace ReplayFrameIo

namespace ReplayMessageIo {

// Stores the header, one offset byte for a vehicle state, then Length() bytes of payload. Other
// messages keep no time of their own and come back with that of their frame.
bool Write(TextFile& file, const GameMessage& message, float frameTime) {
    const int length = message.Length();
    if (length > GameMessage::kPayloadSize) {
        return false;
    }
    uint8_t bytes[4 + 1 + GameMessage::kPayloadSize];
    ByteWriter out(bytes, sizeof bytes);
    out.U32(message.header);
    if (IsVehicleState(message.header)) {
        // Rounded to the nearest step; a state cannot lie before its frame or beyond a byte's reach.
        const float steps = (message.time - frameTime) / VcrFile::kOffsetStep + 0.5f;
        const float held = std::isfinite(steps) ? std::fmin(std::fmax(steps, 0.0f), 255.0f) : 0.0f;
        // The cast drops the fraction, which together with the added 0.5 rounds: 3.6 steps become
        // 4.1 and are stored as 4, while 300 steps are held at 255.
        out.U8(static_cast<uint8_t>(held));
    }
    out.Bytes(message.payload, static_cast<size_t>(length));
    const int n = static_cast<int>(out.Position());
    return out.Ok() && file.Write(bytes, n) == n;
}

bool Read(TextFile& file, float frameTime, GameMessage& message) {
    uint32_t header = 0;
    if (!ReadU32(file, header)) {
        return false;
    }
    // Bits 8 to 17 hold the payload length. They can say up to 1023, so the value is checked
    // before that many bytes go into the payload array.
    const int length = static_cast<int>((header >> 8) & 0x3FF);
    if (length > GameMessage::kPayloadSize) {
        return false;
    }
    float time = frameTime;
    if (IsVehicleState(header)) {
        uint8_t offset = 0;
        if (!ReadU8(file, offset)) {
            return false;
        }
        // The time comes back in whole steps, so it can differ from the recorded one by about half
        // a step, or by more where Write had to clamp it.
        time = frameTime + static_cast<float>(offset) * VcrFile::kOffsetStep;
    }
    if (!ReadExact(file, message.payload, length)) {
        return false;
    }
    // Header, time and origin change only once the payload is complete. After a failed read the
    // payload may be partly overwritten, so the message must not be used.
    message.header = header;
    message.time = time;
    message.origin = -1;
    return true;
}

} // namespace ReplayMessageIo

namespace ReplayStateRecordIo {

// The driver name takes one length byte and only its own characters, while the two vehicle texts
// always fill 32 bytes each.
bool Write(TextFile& file, const ReplayStateRecord& record) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.U8(record.slotId);
    const size_t nameLength =
        std::min(std::strlen(record.driverName), static_cast<size_t>(VcrFile::kMaxDriverName));
    out.U8(static_cast<uint8_t>(nameLength));
    out.Bytes(record.driverName, nameLength);
    WriteField32(out, record.vehicleFile);
    WriteField32(out, record.vehicleText2);
    out.F32(record.firstTime);
    out.F32(record.lastTime);
    return out.Ok() && WriteAll(file, bytes);
}

bool Read(TextFile& file, ReplayStateRecord& record) {
    uint8_t slot = 0;
    uint8_t nameLength = 0;
    // The slot is checked before the name length is read, and both before the record is touched,
    // so a bad value here leaves the caller's record as it was.
    if (!ReadU8(file, slot) || slot >= VcrFile::kSlotCount || !ReadU8(file, nameLength) ||
        nameLength > VcrFile::kMaxDriverName) {
        return false;
    }
    record.Reset();
    record.slotId = slot;
    if (!ReadExact(file, record.driverName, nameLength)) {
        return false;
    }
    record.driverName[nameLength] = '\0';
    if (!ReadExact(file, record.vehicleFile, VcrFile::kVehicleFileField) ||
        !ReadExact(file, record.vehicleText2, VcrFile::kVehicleFileField)) {
        return false;
    }
    // The 32 bytes from the file may hold no zero, so the last one is overwritten to end the
    // string.
    record.vehicleFile[VcrFile::kVehicleFileField - 1] = '\0';
    record.vehicleText2[VcrFile::kVehicleFileField - 1] = '\0';
    return ReadF32(file, record.firstTime) && ReadF32(file, record.lastTime) &&
           IsFiniteOrOpen(record.firstTime) && IsFiniteOrOpen(record.lastTime);
}

} // namespace ReplayStateRecordIo

namespace VcrFile {

// Goes through the whole file, since ReadHeader visits every message, so the cost grows with the
// length of the replay. On failure out is left unchanged.
bool ReadSummary(const char* path, Summary& out) {
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 0)) {
        return false;
    }
    ReplayData data;
    if (!ReadHeader(file, data)) {
        return false;
    }
    out.scene = data.sceneText.Text();
    out.sessionType = data.sessionType;
    // Counts records, not slots; one slot can have several.
    out.cars = data.CountVehicleRecords();
    out.length = std::max(0.0f, data.windowEnd - data.windowStart);
    return true;
}

// On success the file stands just behind the version, where ReadHeader carries on. The version
// must match exactly.
bool CheckMagic(TextFile& file) {
    if (!file.Rewind()) {
        return false;
    }
    char magic[5] = {'x', 'x', 'x', 'x', '\0'};
    float version = -1.0f;
    // The results are not tested: whatever a short file fails to supply keeps its preset value,
    // and the comparison below decides.
    ReadExact(file, magic, 4);
    ReadF32(file, version);
    return std::memcmp(magic, kMagic, sizeof kMagic) == 0 && version == kVersion;
}

// Writes everything that comes before the frames. A false result can leave part of the header in
// the file, so the caller must not go on to add frames.
bool WriteHeader(TextFile& file, const ReplayData& data, float start, float end) {
    if (!file.Rewind()) {
        return false;
    }
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.Bytes(kMagic, sizeof kMagic);
    out.F32(kVersion);
    WriteText(out, data.sceneText.Text());
    WriteText(out, data.aiText.Text());
    out.U8(data.playerSlot);
    out.U8(data.sessionType);
    const uint32_t recordCount = static_cast<uint32_t>(data.CountVehicleRecords());
    out.U32(recordCount);
    if (!out.Ok() || !WriteAll(file, bytes)) {
        return false;
    }
    uint32_t written = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (const ReplayStateRecord* record : data.VehicleRecords(slot)) {
            if (!ReplayStateRecordIo::Write(file, *record)) {
                return false;
            }
            ++written;
        }
    }

    bytes.clear();
    ByteWriter marks(bytes);
    // The count is stored in one byte and must equal the number of marks that follow, so both use
    // the same limited value.
    const int markCount = std::min(data.MarkCount(), ReplayData::kMaxMarks);
    marks.U8(static_cast<uint8_t>(markCount));
    for (int i = 0; i < markCount; ++i) {
        const ReplayMark& mark = data.Mark(i);
        // The length byte can say 255 at most, which is also what the name buffer in ReadHeader
        // holds beside its terminator.
        const size_t length = std::min(std::strlen(mark.name.Text()), static_cast<size_t>(255));
        marks.F32(mark.time);
        marks.U8(static_cast<uint8_t>(length));
        marks.Bytes(mark.name.Text(), length);
    }
    if (!marks.Ok() || !WriteAll(file, bytes)) {
        return false;
    }

    uint32_t frames = 0;
    uint32_t messages = 0;
    for (const ReplayFrame& frame : data.FrameIndex()) {
        // Both ends count. For 5 to 15, frames at exactly 5 and 15 are included and the stored
        // duration is 10. The frames written afterwards must be the same ones, or the counts will
        // not fit them.
        if (frame.time >= start && frame.time <= end) {
            ++frames;
            messages += frame.count;
        }
    }
    if (frames == 0) {
        return false;
    }
    bytes.clear();
    ByteWriter counts(bytes);
    counts.U32(frames);
    counts.U32(messages);
    counts.F32(end - start);
    // The record count was stored before the records themselves, so it is compared with the number
    // really written; a difference would make the reader take record bytes for marks.
    return counts.Ok() && WriteAll(file, bytes) && written == recordCount;
}

// A wrong magic or version leaves data untouched. After that its old contents are cleared first,
// so a later failure leaves it partly filled and not fit for playback.
bool ReadHeader(TextFile& file, ReplayData& data) {
    if (!CheckMagic(file)) {
        return false;
    }
    data.ClearVehicleRecords();
    data.ClearFrameIndex();
    data.ClearMarks();
    data.windowStart = 0.0f;
    data.windowEnd = 0.0f;
    data.duration = 0.0f;
    if (!ReadText(file, data.sceneText) || !ReadText(file, data.aiText)) {
        return false;
    }
    uint8_t playerSlot = 0;
    uint8_t sessionType = 0;
    uint32_t recordCount = 0;
    // The values are checked before any is stored in data, and the limit on recordCount bounds the
    // loop below.
    if (!ReadU8(file, playerSlot) || !ReadU8(file, sessionType) || !ReadU32(file, recordCount) ||
        playerSlot >= kSlotCount || sessionType > kMaxSessionType || recordCount > kMaxVehicleRecords) {
        return false;
    }
    data.playerSlot = playerSlot;
    data.sessionType = sessionType;
    ReplayStateRecord record;
    for (uint32_t i = 0; i < recordCount; ++i) {
        if (!ReplayStateRecordIo::Read(file, record)) {
            return false;
        }
        // Each record is read completely into the scratch one first, so a damaged entry adds
        // nothing to data. The slot is passed here and needs no copy below.
        ReplayStateRecord* kept = data.NewVehicleRecord(record.slotId);
        std::memcpy(kept->driverName, record.driverName, sizeof kept->driverName);
        std::memcpy(kept->vehicleFile, record.vehicleFile, sizeof kept->vehicleFile);
        std::memcpy(kept->vehicleText2, record.vehicleText2, sizeof kept->vehicleText2);
        kept->firstTime = record.firstTime;
        kept->lastTime = record.lastTime;
    }

    uint8_t markCount = 0;
    if (!ReadU8(file, markCount)) {
        return false;
    }
    for (int i = 0; i < markCount; ++i) {
        float time = 0.0f;
        uint8_t length = 0;
        char name[256];
        if (!ReadF32(file, time) || !std::isfinite(time) || !ReadU8(file, length) ||
            !ReadExact(file, name, length)) {
            return false;
        }
        name[length] = '\0';
        data.InsertMark(time, name);
    }
    data.ForgetMarkChanges();

    uint32_t frameCount = 0;
    uint32_t messageCount = 0;
    float duration = 0.0f;
    // A negative duration would put the window's end before its start.
    if (!ReadU32(file, frameCount) || !ReadU32(file, messageCount) || !ReadF32(file, duration) ||
        !std::isfinite(duration) || duration < 0.0f) {
        return false;
    }
    data.framesWritten = frameCount;
    data.messagesWritten = messageCount;
    data.duration = duration;
    // The index comes from the frames themselves: each header is read and its messages passed over, so a
    // count that promises more than the file holds ends in a short read.
    GameMessage message;
    for (uint32_t i = 0; i < frameCount; ++i) {
        ReplayFrame frame;
        if (!ReplayFrameIo::ReadHeader(file, frame)) {
            return false;
        }
        for (int m = 0; m < frame.count; ++m) {
            if (!ReplayMessageIo::Read(file, frame.time, message)) {
                return false;
            }
        }
        // Only the frame's time, offset and count go into the index. The messages were read just
        // to find the next frame, and ReadFrame fetches them again when needed.
        data.AppendFrame(frame);
    }
    // The window begins at the first frame, not at zero, and its end comes from the stored
    // duration: a first frame at 12 and a duration of 30 give 12 to 42. Without frames both ends
    // stay 0.
    if (!data.FrameIndex().empty()) {
        data.windowStart = data.FrameIndex().front().time;
        data.windowEnd = data.windowStart + duration;
    }
    return true;
}

} // namespace VcrFile
