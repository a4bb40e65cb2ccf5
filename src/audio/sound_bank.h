#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/text_buffer.h"

// One open sound bank (.sdt): a file of many sounds, served one entry at a time through the file callbacks
// under virtual names. A PCM entry reads as a whole WAVE file whose 44-byte header is made in memory in front
// of the entry's data; an MPEG entry reads as its bare data.
//
// File layout (little-endian): u32 entry count n, n u32 absolute entry offsets, and at each offset a 40-byte
// entry header followed by the entry's data. Of the header: u32 data size at 4, u16 sample rate at 24, u8
// bits per sample at 26, u8 flags at 27 (bit 0 stereo, bit 5 MPEG data, bit 2 with bit 5: the data size is
// the u32 at 32).
//
// Owned by the sound system's bank list; its entry state is guarded by the system's fileLock_.
class SoundBank {
public:
    static constexpr int kEntryHeaderSize = 40;
    static constexpr int kWaveHeaderSize = 44;
    static constexpr int kKindPcm = 0;
    static constexpr int kKindMpeg = 2;
    // The prefix of every virtual name: four backslashes.
    static constexpr const char* kVirtualPrefix = "\\\\\\\\";

    SoundBank() = default;
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // Makes the entry current: 0 when ready, 1 when the bank is not open, the index is out of range, its
    // header cannot be read or its data runs past the end of the file.
    int SelectEntry(int index);
    void CloseEntry();
    // The current entry's virtual name: "\\\\<descriptor>" for PCM, "\\\\<descriptor>,<length>.mp3" for MPEG.
    void VirtualName(char* out, size_t size) const;
    // The data size an entry header gives (the alternative field for flagged MPEG entries).
    static uint32_t DataSize(const uint8_t header[kEntryHeaderSize]);
    static void BuildWaveHeader(const uint8_t entryHeader[kEntryHeaderSize], uint8_t out[kWaveHeaderSize]);
    // Serves a read of the current entry (the read callback): the header from memory, then the data.
    uint32_t Read(void* buffer, uint32_t count);
    // Serves a seek of the current entry (the seek callback); the new position in the entry, -1 when it
    // cannot move there.
    int32_t Seek(int32_t offset, int32_t whence);
    void Close();

    int32_t id = -1;
    TextBuffer path;
    int32_t descriptor = -1;
    int64_t fileSize = 0;
    uint32_t entryCount = 0;
    std::vector<uint32_t> offsets;
    int32_t currentEntry = -1;
    // Position in the current virtual file (the WAVE header counts for a PCM entry).
    uint32_t readPosition = 0;
    uint32_t virtualLength = 0;
    uint32_t dataStart = 0;
    int32_t kind = kKindPcm;
    uint8_t waveHeader[kWaveHeaderSize] = {};
    // The descriptor is at dataStart + readPosition - 44 (PCM) since the last read.
    uint8_t positioned = 0;
};
