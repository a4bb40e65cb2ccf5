/*
 * Opens archives, looks entries up by name and hands their bytes on, inflated where needed, with
 * MasArchiveList owning a chain of archives. Open checks header and directory once and keeps the
 * directory in memory; FindEntry, Entry and the readers rely on those checks and do not repeat
 * them. A bitmap request runs through Seek, ReadEntryBytes and, for a compressed entry, Inflate,
 * and ends at the graphics device. All reads share one file handle, so a read must follow its own
 * positioning with nothing in between. ReadEntryBytes and Inflate set no error text, which leaves
 * the wording to their callers.
 */
#include "engine/mas_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "core/byte_io.h"
#include "core/check.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/gfx_device.h"

namespace {

constexpr const char* kOpenError = "Error opening MAS file %s";
constexpr const char* kVersionError = "Incorrect MAS file version";
constexpr const char* kCorrupt = "Corrupt MAS file %s";
constexpr const char* kArchiveNameTooLong = "MAS file name too long %s";
constexpr const char* kNoMemory = "Unable to allocate for MAS header";
constexpr const char* kArchiveEntryReadError = "Error reading MAS entry %s";
constexpr const char* kBitmapMissing = "Could not locate bitmap file %s";
constexpr const char* kBitmapBad = "Error loading bit map %s";
// Deflate cannot shrink data by more than this factor, so a compressed entry that claims more is corrupt
// (and would make a reader allocate for bytes that cannot be there).
constexpr uint64_t kMaxInflateRatio = 1032;

// The numbers of one 256-byte directory entry, which start it.
MasEntry ReadEntryFields(ByteReader entry) {
    MasEntry fields;
    fields.flags = entry.U32();
    fields.offset = entry.U32();
    fields.size = entry.U32();
    fields.storedSize = entry.U32();
    return fields;
}

bool KnownMagic(const uint8_t* magic) {
    return std::memcmp(magic, mas::kMagic410, mas::kMagicSize) == 0 ||
           std::memcmp(magic, mas::kMagic400, mas::kMagicSize) == 0 ||
           std::memcmp(magic, mas::kMagic401, mas::kMagicSize) == 0;
}

// Every entry's bytes lie inside the data area, its name is terminated, and a compressed entry's size is
// one its stored bytes can inflate to.
bool DirectoryFits(const uint8_t* directory, uint32_t count, uint64_t dataBytes) {
    // Open has already held the directory's end below INT32_MAX, so this product cannot overflow.
    ByteReader entries(directory, static_cast<size_t>(count) * mas::kEntrySize);
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader entry = entries.Sub(static_cast<size_t>(i) * mas::kEntrySize, mas::kEntrySize);
        const MasEntry fields = ReadEntryFields(entry);
        const uint64_t offset = fields.offset;
        const uint64_t size = fields.size;
        const uint64_t storedSize = fields.storedSize;
        const bool compressed = (fields.flags & mas::kEntryCompressed) != 0;
        // An uncompressed entry is measured by size alone; its storedSize is ignored here and when
        // it is read.
        const uint64_t stored = compressed ? storedSize : size;
        // The offset is tested first so that the subtraction cannot wrap. With 100 data bytes,
        // offset 90 leaves room for 10: 11 stored bytes fail, and an empty entry at offset 100
        // passes.
        if (offset > dataBytes || stored > dataBytes - offset) {
            return false;
        }
        // Ten stored bytes may claim at most 10320. The product is 64-bit, so a large storedSize
        // cannot wrap it into a small limit.
        if (compressed && size > storedSize * kMaxInflateRatio) {
            return false;
        }
        // FindEntry runs strcmp straight on these bytes, so a name without a NUL would let it read
        // past the entry.
        if (std::memchr(entry.Data() + mas::kEntryNameOffset, '\0', mas::kEntryNameSize) == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

MasArchive::MasArchive() {
    ClearEngineErrorText();
    std::memcpy(magic_, mas::kMagic410, mas::kMagicSize);
}

MasArchive::~MasArchive() {
    Close();
}

// Close leaves the flags and the reserved word alone, so they are cleared here; the name and magic
// stay as the failed attempt left them.
int32_t MasArchive::FailOpen(int32_t result) {
    Close();
    flags_ = 0;
    reserved_ = 0;
    return result;
}

int32_t MasArchive::Open(const char* name) {
    // Closing first keeps a second Open from leaking the file handle of the first.
    Close();
    if (name == nullptr || name[0] == '\0') {
        SetEngineErrorName(kOpenError, "");
        return kEngineError;
    }
    if (!CopyUpperCased(name, name_, sizeof name_)) {
        // The message takes the caller's text because the upper-cased copy did not fit into name_.
        SetEngineErrorName(kArchiveNameTooLong, name);
        return kEngineError;
    }
    file_ = OpenEngineBinaryFile(name_);
    if (file_ == nullptr) {
        SetEngineErrorName(kOpenError, name_);
        return kEngineNotFound;
    }

    uint8_t header[mas::kHeaderSize];
    const size_t got = std::fread(header, 1, sizeof header, file_);
    // The length is tested first so that KnownMagic never compares bytes fread did not fill. A
    // file under 12 bytes therefore counts as a wrong version, one of 12 to 23 bytes with a known
    // magic as corrupt.
    if (got < mas::kMagicSize || !KnownMagic(header)) {
        SetEngineErrorText(kVersionError);
        return FailOpen(kEngineError);
    }
    std::memcpy(magic_, header, mas::kMagicSize);
    if (got < sizeof header || std::fseek(file_, 0, SEEK_END) != 0) {
        SetEngineErrorName(kCorrupt, name_);
        return FailOpen(kEngineError);
    }
    const long end = std::ftell(file_);
    ByteReader fields(header, sizeof header);
    const uint32_t count = fields.U32At(16);
    // Computed in 64 bits, since a count near the u32 limit times 256 would wrap in 32. Two
    // entries give 24 + 512 = 536.
    const uint64_t directoryEnd = mas::kHeaderSize + uint64_t{count} * mas::kEntrySize;
    // A negative ftell result must be caught before the cast turns it into a huge size. The
    // INT32_MAX limit lets dataOffset_ hold the sum and keeps count_ positive or zero.
    if (end < 0 || directoryEnd > static_cast<uint64_t>(end) || directoryEnd > INT32_MAX) {
        SetEngineErrorName(kCorrupt, name_);
        return FailOpen(kEngineError);
    }
    fileSize_ = static_cast<uint64_t>(end);
    // The temporary bit belongs to the engine: a file that carries it must not be closed as temporary.
    flags_ = fields.U32At(12) & ~mas::kArchiveTemporary;
    reserved_ = fields.U32At(20);

    const size_t directoryBytes = static_cast<size_t>(count) * mas::kEntrySize;
    // The nothrow form turns a failed allocation into a null that can be reported. A count of 0
    // still yields a non-null pointer, so an empty archive opens normally.
    directory_.reset(new (std::nothrow) uint8_t[directoryBytes]);
    if (directory_ == nullptr) {
        SetEngineErrorText(kNoMemory);
        return FailOpen(kEngineError);
    }
    // The order matters: the directory is checked only once it has been read in full. Its last
    // argument, the data area's length, cannot wrap because directoryEnd was found to be within
    // the file.
    if (std::fseek(file_, static_cast<long>(mas::kHeaderSize), SEEK_SET) != 0 ||
        std::fread(directory_.get(), 1, directoryBytes, file_) != directoryBytes ||
        !DirectoryFits(directory_.get(), count, fileSize_ - directoryEnd)) {
        SetEngineErrorName(kCorrupt, name_);
        return FailOpen(kEngineError);
    }
    // Set only after every check has passed; until then Close has left the count at 0, so no
    // lookup reaches unchecked entries.
    count_ = static_cast<int32_t>(count);
    dataOffset_ = static_cast<int32_t>(directoryEnd);
    current_ = 0;
    return kEngineOk;
}

// May be called repeatedly, and the destructor, Open and FailOpen all do. Names handed out by
// Entry point into the directory and dangle from here on.
void MasArchive::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    directory_.reset();
    count_ = 0;
    dataOffset_ = 0;
    current_ = 0;
    fileSize_ = 0;
}

MasEntry MasArchive::Entry(int32_t index) const {
    VARONDA_ASSERT(index >= 0 && index < count_, "archive entry out of range");
    // Repeats the assertion's test so that a bad index yields an empty entry even where assertions
    // are compiled out.
    if (index < 0 || index >= count_ || directory_ == nullptr) {
        return MasEntry{};
    }
    const uint8_t* p = directory_.get() + static_cast<size_t>(index) * mas::kEntrySize;
    MasEntry entry = ReadEntryFields(ByteReader(p, mas::kEntrySize));
    // The name is not copied: it points into directory_ and lives only until Close.
    entry.name = reinterpret_cast<const char*>(p + mas::kEntryNameOffset);
    return entry;
}

int32_t MasArchive::FindEntry(const char* name) const {
    if (name == nullptr || directory_ == nullptr) {
        return -1;
    }
    // Only a backslash separates folders: "ART\wall.bmp" is sought as "WALL.BMP", while
    // "ART/wall.bmp" keeps its slash.
    const char* bare = std::strrchr(name, '\\');
    bare = bare != nullptr ? bare + 1 : name;
    char upper[mas::kEntryNameSize];
    // A name too long for an entry is in no entry.
    if (!CopyUpperCased(bare, upper, sizeof upper)) {
        return -1;
    }
    // A linear search in directory order, so the first of several equal names wins.
    for (int32_t i = 0; i < count_; ++i) {
        if (std::strcmp(Entry(i).name, upper) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t MasArchive::Seek(const char* name) {
    const int32_t index = FindEntry(name);
    if (index < 0) {
        return kEngineNotFound;
    }
    current_ = index;
    // FindEntry gives -1 without a directory, so a closed archive never reaches this call with a
    // null file.
    if (std::fseek(file_, static_cast<long>(dataOffset_) + static_cast<long>(Entry(index).offset),
                   SEEK_SET) != 0) {
        SetEngineErrorName(kArchiveEntryReadError, Entry(index).name);
        return kEngineError;
    }
    return kEngineOk;
}

bool MasArchive::ReadEntryBytes(int32_t index, std::vector<uint8_t>& out) {
    out.clear();
    if (file_ == nullptr || index < 0 || index >= count_) {
        return false;
    }
    const MasEntry entry = Entry(index);
    // Positions the file itself, so callers need no Seek before it and a moved file position does
    // no harm.
    if (std::fseek(file_, static_cast<long>(dataOffset_) + static_cast<long>(entry.offset), SEEK_SET) != 0) {
        return false;
    }
    if ((entry.flags & mas::kEntryCompressed) == 0) {
        // DirectoryFits has tied this size to the file's length, so a damaged directory cannot
        // force a larger allocation.
        out.resize(entry.size);
        if (std::fread(out.data(), 1, entry.size, file_) != entry.size) {
            out.clear();
            return false;
        }
        return true;
    }
    std::vector<uint8_t> stored(entry.storedSize);
    if (std::fread(stored.data(), 1, stored.size(), file_) != stored.size()) {
        return false;
    }
    return Inflate(stored, entry.size, out);
}

bool MasArchive::Inflate(const std::vector<uint8_t>& stored, uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    // zlib wants valid pointers even for empty buffers.
    uint8_t none = 0;
    stream.next_in = stored.empty() ? &none : const_cast<uint8_t*>(stored.data());
    stream.avail_in = static_cast<uInt>(stored.size());
    // The buffer grows with what the stream gives, up to the size the directory claims: a damaged entry
    // that claims up to a thousand times its stored bytes costs only what it really inflates to.
    constexpr size_t kFirstBlock = size_t{1} << 16;
    size_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size()) {
            // An entry of size 0 comes here on the first pass, as the empty buffer is already
            // full.
            if (out.size() == size) {
                // Full: the stream must end here, with no byte more.
                uint8_t extra = 0;
                // With the output complete, the stream's end marker and checksum may still be
                // unread, so inflate needs another call. The one spare byte shows whether more
                // data follows: if it gets filled, the entry is longer than recorded.
                stream.next_out = &extra;
                stream.avail_out = 1;
                result = inflate(&stream, Z_NO_FLUSH);
                if (stream.avail_out == 0) {
                    result = Z_DATA_ERROR;
                }
                break;
            }
            // For a size of 200000 the buffer grows to 65536, then 131072, then 200000.
            out.resize(std::min<size_t>(size, std::max(kFirstBlock, 2 * out.size())));
        }
        // Set again on each pass because resize may have moved the buffer.
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        // When the input runs out early, inflate makes no progress and returns Z_BUF_ERROR, which
        // ends the loop instead of repeating it forever.
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    // A stream can end properly yet fall short of the recorded size, so both tests are needed.
    // When both pass, out holds exactly size bytes.
    if (result != Z_STREAM_END || produced != size) {
        out.clear();
        return false;
    }
    return true;
}

int32_t MasArchive::ReadEntry(int32_t index, std::vector<uint8_t>& out) {
    if (ReadEntryBytes(index, out)) {
        return kEngineOk;
    }
    // An index out of range has no entry name, so the archive's own name is reported.
    SetEngineErrorName(kArchiveEntryReadError, index >= 0 && index < count_ ? Entry(index).name : name_);
    return kEngineError;
}

int32_t MasArchive::ReadBitmapEntry(const char* name, std::vector<uint8_t>& out) {
    const int32_t sought = Seek(name);
    if (sought != kEngineOk) {
        // Replaces any text Seek has set; a failed positioning is reported as a missing bitmap
        // too.
        SetEngineErrorName(kBitmapMissing, name);
        return kEngineNotFound;
    }
    if (!ReadEntryBytes(current_, out)) {
        SetEngineErrorName(kBitmapBad, Entry(current_).name);
        return kEngineError;
    }
    // An index is 0 or more and the result codes are negative, so callers tell them apart by sign.
    return current_;
}

int32_t MasArchive::ReadImageInfo(const char* name, int32_t* width, int32_t* height, int32_t* formatCode) {
    std::vector<uint8_t> bytes;
    const int32_t index = ReadBitmapEntry(name, bytes);
    if (index < 0) {
        return index;
    }
    if (gGfxDevice.GetImageInfoFromMemory(bytes.data(), bytes.size(), width, height, formatCode) !=
        kEngineOk) {
        SetEngineErrorName(kBitmapBad, Entry(index).name);
        return kEngineError;
    }
    return kEngineOk;
}

int32_t MasArchive::LoadImage(const char* name, Texture* texture, uint32_t kind, int32_t level) {
    std::vector<uint8_t> bytes;
    const int32_t index = ReadBitmapEntry(name, bytes);
    if (index < 0) {
        return index;
    }
    if (gGfxDevice.LoadImageFromMemory(bytes.data(), bytes.size(), texture, kind, level) != kEngineOk) {
        SetEngineErrorName(kBitmapBad, Entry(index).name);
        return kEngineError;
    }
    return kEngineOk;
}

bool MasArchiveList::Contains(const MasArchive* archive) const {
    // Compares addresses only and never reads through the argument, so a pointer to an archive
    // already freed can be asked about.
    for (const MasArchive* a = head_; a != nullptr; a = a->next_) {
        if (a == archive) {
            return true;
        }
    }
    return false;
}

void MasArchiveList::Append(MasArchive* archive) {
    // Linking an archive twice would cut off those behind it, so a repeated Append does nothing.
    if (archive == nullptr || Contains(archive)) {
        return;
    }
    archive->next_ = nullptr;
    archive->previous_ = nullptr;
    if (head_ == nullptr) {
        head_ = archive;
    } else {
        MasArchive* last = head_;
        while (last->next_ != nullptr) {
            last = last->next_;
        }
        last->next_ = archive;
        archive->previous_ = last;
    }
    ++count_;
}

void MasArchiveList::Close(MasArchive* archive) {
    if (archive == nullptr || !Contains(archive)) {
        return;
    }
    // Without a previous archive this one is the head. In A, B, C, closing A makes B the head and
    // clears B's back link; closing B joins A and C.
    if (archive->previous_ != nullptr) {
        archive->previous_->next_ = archive->next_;
    } else {
        head_ = archive->next_;
    }
    if (archive->next_ != nullptr) {
        archive->next_->previous_ = archive->previous_;
    }
    archive->Close();
    delete archive;
    --count_;
}

void MasArchiveList::CloseFlagged(uint32_t bits) {
    MasArchive* archive = head_;
    while (archive != nullptr) {
        // Fetched before Close, which frees the archive and its links with it.
        MasArchive* next = archive->next_;
        if ((archive->Flags() & bits) != 0) {
            Close(archive);
        }
        archive = next;
    }
}

void MasArchiveList::CloseAll() {
    // Each pass removes the head and moves head_ on, so the loop ends with an empty list.
    while (head_ != nullptr) {
        Close(head_);
    }
}
