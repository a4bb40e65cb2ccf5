/*
 * Serves the audio device's file callbacks from three sources: entries inside sound banks, plain
 * files owned by streams, and ordinary files. A bank file holds a count, a table of offsets and
 * the entries, each a header followed by its data. SelectEntry chooses an entry, VirtualName makes
 * a name that carries the bank's descriptor, and FileOpenCallback turns that name back into the
 * descriptor, by which later reads and seeks find the bank. PCM entries appear as complete wave
 * files with a header built in memory, MPEG entries as their bare data. The find helpers take no
 * lock themselves; their callers hold fileLock_.
 */
#include "audio/sound_bank.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "core/byte_io.h"
#include "platform/file_descriptor.h"

namespace {

// Bits of byte 27 in an entry's header.
constexpr uint8_t kFlagStereo = 0x01;
constexpr uint8_t kFlagAlternativeSize = 0x04;
constexpr uint8_t kFlagMpeg = 0x20;

// The casts are needed because tolower is undefined for negative char values.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // The loop stops at the end of the shorter text, so this is true only when both end together:
    // "abc" and "ABCD" differ.
    return *a == *b;
}

// Reads exactly count bytes at an absolute offset of the descriptor.
bool ReadAt(int32_t descriptor, int64_t offset, void* out, size_t count) {
    // A short read counts as failure. The descriptor is left behind the bytes read, which
    // ReadBankIndex relies on.
    return platform::SeekDescriptor(descriptor, offset, 0) == offset &&
           platform::ReadDescriptor(descriptor, out, count) == count;
}

} // namespace

SoundBank::~SoundBank() {
    Close();
}

// Emptying the offsets also lets an index be read again, as ReadBankIndex refuses a bank whose
// table is filled.
void SoundBank::Close() {
    CloseEntry();
    platform::CloseDescriptor(descriptor);
    descriptor = -1;
    offsets.clear();
    entryCount = 0;
}

// The size stands at byte 4, or at byte 32 when the MPEG and alternative-size flags are both set:
// flags 0x24 read byte 32, while 0x20 or 0x04 alone read byte 4.
uint32_t SoundBank::DataSize(const uint8_t header[kEntryHeaderSize]) {
    const uint8_t flags = header[27];
    const bool alternative = (flags & kFlagMpeg) != 0 && (flags & kFlagAlternativeSize) != 0;
    return LoadU32LE(header + (alternative ? 32 : 4));
}

// Writes the standard 44-byte header of a PCM wave file from the entry's rate, bits and stereo
// flag. SelectEntry builds it for MPEG entries too, but Read does not deliver it for them.
void SoundBank::BuildWaveHeader(const uint8_t entryHeader[kEntryHeaderSize], uint8_t out[kWaveHeaderSize]) {
    const uint32_t dataSize = DataSize(entryHeader);
    const uint32_t rate = LoadU16LE(entryHeader + 24);
    const uint32_t bits = entryHeader[26];
    const uint32_t channels = (entryHeader[27] & kFlagStereo) != 0 ? 2 : 1;
    // Bytes per sample frame: 16 bits in stereo give 16 * 2 / 8 = 4, which at a rate of 22050
    // makes 88200 bytes per second below.
    const uint32_t blockAlign = bits * channels / 8;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36: 1000
    // bytes of data give 1036.
    StoreU32LE(out + 4, dataSize + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    StoreU32LE(out + 16, 16);
    StoreU16LE(out + 20, 1);
    StoreU16LE(out + 22, static_cast<uint16_t>(channels));
    StoreU32LE(out + 24, rate);
    StoreU32LE(out + 28, rate * blockAlign);
    StoreU16LE(out + 32, static_cast<uint16_t>(blockAlign));
    StoreU16LE(out + 34, static_cast<uint16_t>(bits));
    std::memcpy(out + 36, "data", 4);
    StoreU32LE(out + 40, dataSize);
}

// Returns 0 when the entry is selected and 1 when it is refused: no open file, an index out of
// range, an unreadable header or data beyond the file.
int SoundBank::SelectEntry(int index) {
    if (descriptor < 0 || index < 0 || static_cast<uint32_t>(index) >= entryCount) {
        return 1;
    }
    uint8_t header[kEntryHeaderSize];
    const uint32_t offset = offsets[static_cast<size_t>(index)];
    if (!ReadAt(descriptor, offset, header, sizeof header)) {
        return 1;
    }
    const uint32_t size = DataSize(header);
    // Widened to 64 bits so that a damaged offset or size cannot wrap round and pass the test
    // against the file size.
    const int64_t start = static_cast<int64_t>(offset) + kEntryHeaderSize;
    // An entry whose data runs past the end of the file is damage; refusing it also keeps the virtual
    // length (size + 44) within 32 bits.
    if (start + size > fileSize) {
        return 1;
    }
    kind = SoundSystem::EntryKind(header);
    BuildWaveHeader(header, waveHeader);
    currentEntry = index;
    readPosition = 0;
    dataStart = static_cast<uint32_t>(start);
    positioned = 0;
    // Read takes an MPEG entry's position from the descriptor, so it must stand at the data now. A
    // PCM entry keeps its own position and seeks at its first data read. For 1000 bytes of data
    // the lengths are 1000 and 1044.
    if (kind == kKindMpeg) {
        virtualLength = size;
        platform::SeekDescriptor(descriptor, dataStart, 0);
    } else {
        virtualLength = size + kWaveHeaderSize;
    }
    return 0;
}

// The bank's file stays open for the next entry. With currentEntry at -1, FileReadCallback no
// longer goes through Read.
void SoundBank::CloseEntry() {
    currentEntry = -1;
    readPosition = 0;
    virtualLength = 0;
    dataStart = 0;
    kind = kKindPcm;
    std::memset(waveHeader, 0, sizeof waveHeader);
    positioned = 0;
}

// For descriptor 7 the prefix is followed by "7", or by "7,5000.mp3" for an MPEG entry of 5000
// bytes. FileOpenCallback's number parsing stops at the comma, so both forms lead to the same
// bank.
void SoundBank::VirtualName(char* out, size_t size) const {
    if (kind == kKindMpeg) {
        std::snprintf(out, size, "%s%d,%u.mp3", kVirtualPrefix, descriptor, virtualLength);
    } else {
        std::snprintf(out, size, "%s%d", kVirtualPrefix, descriptor);
    }
}

// Returns the bytes really delivered and fills the rest of the buffer with zeros, so the caller
// never sees stale memory.
uint32_t SoundBank::Read(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    if (kind == kKindMpeg) {
        // The entry ends where its data does: the next entry's header and data are not part of it.
        const int64_t at = platform::SeekDescriptor(descriptor, 0, 1) - dataStart;
        // A failed position query also comes out negative and leaves nothing to read. With 1000
        // bytes of data and the position at 900, a request for 400 reads 100.
        const int64_t left = at < 0 ? 0 : std::max<int64_t>(0, virtualLength - at);
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count, left));
        delivered = static_cast<uint32_t>(platform::ReadDescriptor(descriptor, out, want));
    } else {
        uint32_t rest = count;
        // One request may span header and data: 100 bytes from position 0 are 44 of header and 56
        // of data.
        if (readPosition < kWaveHeaderSize) {
            const uint32_t n = std::min(rest, kWaveHeaderSize - readPosition);
            std::memcpy(out, waveHeader + readPosition, n);
            readPosition += n;
            delivered = n;
            rest -= n;
        }
        // The inner min keeps the unsigned subtraction from wrapping when the position lies beyond
        // the end.
        rest = std::min(rest, virtualLength - std::min(virtualLength, readPosition));
        if (rest > 0) {
            if (positioned == 0) {
                // The read position counts the 44 header bytes, which do not exist in the file, so
                // they are taken off again: position 144 is data byte 100.
                const int64_t target = static_cast<int64_t>(dataStart) + readPosition - kWaveHeaderSize;
                if (platform::SeekDescriptor(descriptor, 0, 1) != target) {
                    platform::SeekDescriptor(descriptor, target, 0);
                }
                positioned = 1;
            }
            const uint32_t got =
                static_cast<uint32_t>(platform::ReadDescriptor(descriptor, out + delivered, rest));
            delivered += got;
            // Advances by the amount asked for, even after a short read, because the missing bytes
            // are handed over as zeros.
            readPosition += rest;
            // After a short read the descriptor no longer stands at the read position.
            if (got < rest) {
                positioned = 0;
            }
        }
    }
    if (delivered < count) {
        std::memset(out + delivered, 0, count - delivered);
    }
    return delivered;
}

// Takes whence as in C's fseek and returns the new position counted from the entry's start, or -1
// on failure. From the end only offset 0 is carried out; another offset returns 0 and moves
// nothing.
int32_t SoundBank::Seek(int32_t offset, int32_t whence) {
    if (kind == kKindMpeg) {
        int64_t target = 0;
        if (whence == 0) {
            target = static_cast<int64_t>(dataStart) + offset;
        } else if (whence == 1) {
            const int64_t at = platform::SeekDescriptor(descriptor, 0, 1);
            if (at < 0) {
                return -1;
            }
            target = at + offset;
        } else if (offset == 0) {
            target = static_cast<int64_t>(dataStart) + virtualLength;
        } else {
            return 0;
        }
        const int64_t at = target < 0 ? -1 : platform::SeekDescriptor(descriptor, target, 0);
        return at < 0 ? -1 : static_cast<int32_t>(at - dataStart);
    }
    // A PCM entry has one position, the read position over header and data: a seek moves it, and the next
    // read places the descriptor to match.
    int64_t target = 0;
    if (whence == 0) {
        target = offset;
    } else if (whence == 1) {
        target = static_cast<int64_t>(readPosition) + offset;
    } else if (offset == 0) {
        target = virtualLength;
    } else {
        return 0;
    }
    // The end itself is a valid position, from which Read delivers nothing.
    if (target < 0 || target > virtualLength) {
        return -1;
    }
    readPosition = static_cast<uint32_t>(target);
    positioned = 0;
    return static_cast<int32_t>(target);
}

// Moves flag 0x20 down to the value 2 and masks the others out: flags 0x21 give 2, flags 0x05 give
// 0.
int SoundSystem::EntryKind(const uint8_t header[40]) {
    return (header[27] >> 4) & 2;
}

SoundBank* SoundSystem::FindBank(int id) {
    for (auto* node = banks_.Head(); node != nullptr; node = node->next) {
        if (node->item->id == id) {
            return node->item;
        }
    }
    return nullptr;
}

// The path counts only when the descriptor is -1; with any other descriptor it is ignored.
SoundBank* SoundSystem::FindBankByDescriptor(int32_t descriptor, const char* path) {
    for (auto* node = banks_.Head(); node != nullptr; node = node->next) {
        SoundBank* bank = node->item;
        if (descriptor != -1 ? bank->descriptor == descriptor
                             : path != nullptr && EqualNoCase(bank->path.Text(), path)) {
            return bank;
        }
    }
    return nullptr;
}

// Fills fileSize, offsets and entryCount from the start of the file. A count of 0 is accepted and
// gives a bank from which no entry can be selected.
bool SoundSystem::ReadBankIndex(SoundBank& bank) {
    if (!bank.offsets.empty() || bank.descriptor < 0) {
        return false;
    }
    bank.fileSize = platform::SeekDescriptor(bank.descriptor, 0, 2);
    uint8_t countBytes[4];
    // The size test also catches a failed seek, whose result is negative.
    if (bank.fileSize < 4 || !ReadAt(bank.descriptor, 0, countBytes, sizeof countBytes)) {
        return false;
    }
    const uint32_t count = LoadU32LE(countBytes);
    // The count sizes the table: more offsets than the file could hold is damage, not an allocation.
    if (count > static_cast<uint64_t>(bank.fileSize - 4) / 4) {
        return false;
    }
    std::vector<uint8_t> table(static_cast<size_t>(count) * 4);
    // Reads on from byte 4, where the read of the count left the descriptor. A file of 44 bytes
    // has room for (44 - 4) / 4 = 10 offsets at most.
    if (platform::ReadDescriptor(bank.descriptor, table.data(), table.size()) != table.size()) {
        return false;
    }
    bank.offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        bank.offsets[i] = LoadU32LE(table.data() + 4 * static_cast<size_t>(i));
    }
    bank.entryCount = count;
    return true;
}

// Returns 1 only when a bank was newly opened; an empty path, an id already in use and an
// unreadable file all return 0.
int SoundSystem::OpenBank(const SoundBankLocation& location, int id) {
    std::string path = location.folder.Text();
    path += location.file.Text();
    {
        std::lock_guard<std::mutex> lock(fileLock_);
        if (path.empty() || FindBank(id) != nullptr) {
            return 0;
        }
    }
    // Opened and indexed outside the lock: no callback can find the bank before it is appended,
    // and the mixer thread need not wait for the disk.
    auto* bank = new SoundBank();
    bank->descriptor = platform::OpenReadDescriptor(path.c_str());
    if (bank->descriptor < 0 || !ReadBankIndex(*bank)) {
        // The destructor closes the descriptor, so a bank with a bad index leaves no file open.
        delete bank;
        return 0;
    }
    bank->id = id;
    bank->path.Assign(path.c_str());
    std::lock_guard<std::mutex> lock(fileLock_);
    banks_.Append(bank, true);
    return 1;
}

// Applies the same header and size tests as SelectEntry, so it counts the entries that would be
// refused there; -1 means no bank has this id.
int SoundSystem::CountUnplayableEntries(int id) {
    std::lock_guard<std::mutex> lock(fileLock_);
    SoundBank* bank = FindBank(id);
    if (bank == nullptr) {
        return -1;
    }
    int unplayable = 0;
    for (uint32_t i = 0; i < bank->entryCount; ++i) {
        uint8_t header[SoundBank::kEntryHeaderSize];
        const int64_t offset = bank->offsets[i];
        if (!ReadAt(bank->descriptor, offset, header, sizeof header) ||
            offset + SoundBank::kEntryHeaderSize + SoundBank::DataSize(header) > bank->fileSize) {
            ++unplayable;
        }
    }
    // The descriptor moved: the current entry, if any, places it again before its next read.
    bank->positioned = 0;
    return unplayable;
}

void SoundSystem::CloseBank(int id) {
    std::lock_guard<std::mutex> lock(fileLock_);
    if (SoundBank* bank = FindBank(id)) {
        banks_.Remove(bank, true);
    }
}

// Compares with the name of the stream's first item, and only for streams that have a plain file
// open.
int32_t SoundSystem::FindStreamFileByName(const char* name) {
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        const SoundStream* stream = node->item;
        if (stream->PlainFile() >= 0 && EqualNoCase(stream->Item(0).name.Text(), name)) {
            return stream->PlainFile();
        }
    }
    return -1;
}

bool SoundSystem::IsStreamFile(int32_t descriptor) {
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        if (node->item->PlainFile() == descriptor) {
            return true;
        }
    }
    return false;
}

void SoundSystem::CloseStreamFile(int32_t descriptor) {
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        if (node->item->PlainFile() == descriptor) {
            node->item->ClosePlainFile();
            return;
        }
    }
}

// For a plain file the first item's entry and bank fields hold the start and length of its sound
// data. Both outputs stay untouched when no stream owns the descriptor.
bool SoundSystem::GetStreamFileWindow(int32_t descriptor, int64_t& start, int64_t& length) {
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        const SoundStream* stream = node->item;
        if (stream->PlainFile() == descriptor) {
            start = stream->Item(0).entry;
            length = stream->Item(0).bank;
            return true;
        }
    }
    return false;
}

// The file callbacks. The device calls them from the main thread (opening streams, reading sample files)
// and from the mixer thread (reading streams), so each takes fileLock_ for its whole work.

bool SoundSystem::FileOpenCallback(const char* name, int32_t* handle) {
    if (name == nullptr || handle == nullptr) {
        return false;
    }
    SoundSystem& system = Instance();
    {
        std::lock_guard<std::mutex> lock(system.fileLock_);
        // A file that a stream already has open is handed out by its existing descriptor instead
        // of being opened twice.
        const int32_t plain = system.FindStreamFileByName(name);
        if (plain >= 0) {
            *handle = plain;
            return true;
        }
        // The number begins at the fifth character, so a shorter name has none to read.
        if (std::strlen(name) >= 5 && std::strstr(name, SoundBank::kVirtualPrefix) != nullptr) {
            const long descriptor = std::strtol(name + 4, nullptr, 10);
            // The number must also belong to an open bank; otherwise the name is tried as an
            // ordinary file.
            if (descriptor >= 0 && descriptor <= INT32_MAX &&
                system.FindBankByDescriptor(static_cast<int32_t>(descriptor), nullptr) != nullptr) {
                *handle = static_cast<int32_t>(descriptor);
                return true;
            }
        }
    }
    const int32_t descriptor = platform::OpenReadDescriptor(name);
    if (descriptor < 0) {
        return false;
    }
    *handle = descriptor;
    return true;
}

void SoundSystem::FileCloseCallback(int32_t handle) {
    SoundSystem& system = Instance();
    std::lock_guard<std::mutex> lock(system.fileLock_);
    if (system.IsStreamFile(handle)) {
        system.CloseStreamFile(handle);
    } else if (SoundBank* bank = system.FindBankByDescriptor(handle, nullptr)) {
        // Ends the entry alone, since the bank owns the descriptor and needs it for later entries.
        bank->CloseEntry();
    } else {
        platform::CloseDescriptor(handle);
    }
}

int32_t SoundSystem::FileSeekCallback(int32_t handle, int32_t offset, int32_t whence) {
    SoundSystem& system = Instance();
    std::lock_guard<std::mutex> lock(system.fileLock_);
    if (SoundBank* bank = system.FindBankByDescriptor(handle, nullptr)) {
        return bank->Seek(offset, whence);
    }
    int64_t start = 0;
    int64_t length = 0;
    if (!system.GetStreamFileWindow(handle, start, length)) {
        const int64_t at = platform::SeekDescriptor(handle, offset, whence);
        // The callback answers in 32 bits, so a position beyond INT32_MAX is reported as a
        // failure.
        return at < 0 || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
    }
    int64_t target = 0;
    if (whence == 0) {
        // The device sees the sound data as the whole file: with a start of 44, offset 100 goes to
        // byte 144 and is reported as 100.
        target = start + offset;
    } else if (whence == 1) {
        const int64_t at = platform::SeekDescriptor(handle, 0, 1);
        if (at < 0) {
            return -1;
        }
        target = at + offset;
    } else if (offset == 0) {
        // The end is that of the data, not of the file, so anything stored after it stays hidden.
        target = start + length;
    } else {
        return 0;
    }
    const int64_t at = target < 0 ? -1 : platform::SeekDescriptor(handle, target, 0);
    return at < 0 ? -1 : static_cast<int32_t>(at - start);
}

uint32_t SoundSystem::FileReadCallback(int32_t handle, void* buffer, uint32_t count) {
    SoundSystem& system = Instance();
    std::lock_guard<std::mutex> lock(system.fileLock_);
    SoundBank* bank = system.FindBankByDescriptor(handle, nullptr);
    // A bank with no entry selected falls through to a direct read of its file.
    if (bank != nullptr && bank->currentEntry >= 0) {
        return bank->Read(buffer, count);
    }
    uint32_t want = count;
    int64_t start = 0;
    int64_t length = 0;
    if (system.GetStreamFileWindow(handle, start, length)) {
        // A plain file's item ends where its data does.
        const int64_t at = platform::SeekDescriptor(handle, 0, 1) - start;
        // With a length of 1000 and the position at 900, a request for 400 is cut to 100; past the
        // end the clamp gives 0.
        want = static_cast<uint32_t>(std::clamp<int64_t>(length - at, 0, count));
    }
    const uint32_t got = static_cast<uint32_t>(platform::ReadDescriptor(handle, buffer, want));
    // Zero-fills what is missing, as Read does for bank entries, while the return value still
    // tells the true count.
    if (got < count) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
    }
    return got;
}
