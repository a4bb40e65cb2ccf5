#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct Texture;

// The MAS archive format: a 24-byte header, a directory of 256-byte entries and the data area behind it.
// All integers are little-endian u32.
namespace mas {
constexpr size_t kMagicSize = 12; // the 11 characters and their NUL
constexpr char kMagic410[kMagicSize] = "DRAVMAS4.10";
// Older versions: MasArchive::Open reads them, Engine::OpenMasFile refuses them.
constexpr char kMagic400[kMagicSize] = "DRAVMAS4.00";
constexpr char kMagic401[kMagicSize] = "DRAVMAS4.01";
constexpr size_t kHeaderSize = 24; // magic, flags, entry count, reserved word
constexpr size_t kEntrySize = 256;
constexpr size_t kEntryNameOffset = 20;
constexpr size_t kEntryNameSize = 236;      // the name and its NUL
constexpr uint32_t kEntryCompressed = 0x10; // the entry's bytes are a zlib stream
constexpr uint32_t kArchiveTemporary = 0x8; // in-memory only: closed by Engine::CloseTemporaryMasFiles
} // namespace mas

// One directory entry, read from the directory bytes.
struct MasEntry {
    uint32_t flags = 0;
    uint32_t offset = 0;     // from the start of the data area
    uint32_t size = 0;       // bytes after inflation; the stored bytes when not compressed
    uint32_t storedSize = 0; // bytes in the archive when compressed
    const char* name = "";   // upper case, terminated (checked when the archive opened)
};

struct Instance;
struct MeshSurface;

// An open MAS archive: its file stays open and its directory in memory until Close. Every count, offset and
// size in the directory was checked against the file's size when it opened, so reading an entry never runs
// past the file; a compressed entry must inflate to exactly its recorded size.
class MasArchive {
public:
    static constexpr size_t kNameSize = 256; // the archive's own name with its NUL

    // Magic "DRAVMAS4.10", everything else zero; clears the engine's last-error text.
    MasArchive();
    ~MasArchive();
    MasArchive(const MasArchive&) = delete;
    MasArchive& operator=(const MasArchive&) = delete;

    // Opens the archive by name, upper-cased, as given or as "%s\\%s" under each engine search path. 0; -2
    // "Error opening MAS file %s" when no file opens; -1 "Incorrect MAS file version" for a magic other than
    // the three known ones; -1 "Corrupt MAS file %s" for a header or directory that does not fit the file
    // (truncated, counts, offsets or sizes past its end, unterminated names); -1 "Unable to allocate for MAS
    // header"; -1 "MAS file name too long %s" for a name of kNameSize characters or more. An archive open
    // before is closed first; after a failure the archive is closed.
    int32_t Open(const char* name);
    // Closes the file and frees the directory.
    void Close();

    // The index of the entry named by the part of name after its last backslash, upper-cased; -1 when no
    // entry has that name (an entry stored with lower-case letters is never found).
    int32_t FindEntry(const char* name) const;
    // FindEntry; on a match the entry becomes the current one and the file is positioned at its data: 0.
    // -2 (no text) when no entry has that name.
    int32_t Seek(const char* name);

    // The entry's bytes, inflated when stored compressed, replacing out. 0; -1 "Error reading MAS entry %s"
    // for an index out of range, a short read or a stream that does not inflate to the recorded size.
    int32_t ReadEntry(int32_t index, std::vector<uint8_t>& out);

    // Bitmap entries: Seek, read (inflating) and hand the bytes to the device's image reader, the first for
    // the picture's size and format code only (null outs are skipped), the second to decode it into the
    // texture (GfxDevice::LoadImageFromMemory with the kind and level). 0; -2 "Could not locate bitmap file
    // %s" (the name) when the entry is missing; -1 "Error loading bit map %s" (the entry's name) for a short
    // read, a failed inflation or an undecodable picture.
    int32_t ReadImageInfo(const char* name, int32_t* width, int32_t* height, int32_t* formatCode);
    int32_t LoadImage(const char* name, Texture* texture, uint32_t kind, int32_t level);

    // Reads the mesh of the named entry into out for the instance, merging its materials into the current
    // scene's library (mas_mesh.cpp). 0; -2 when no entry has the name; -1 "Error loading bit map %s" (the
    // entry's name) when the stored bytes cannot be read, "Error decompressing - %s" (the name asked for)
    // when they do not inflate to the entry's size, or the mesh reader's text. A compressed entry is inflated
    // in memory: no temporary file is made.
    int32_t LoadMeshViaTempFile(Instance* instance, const char* name, std::unique_ptr<MeshSurface>& out);

    bool IsOpen() const { return file_ != nullptr; }
    const char* Magic() const { return magic_; }
    const char* Name() const { return name_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    int32_t Count() const { return count_; }
    int32_t DataOffset() const { return dataOffset_; }
    uint32_t Reserved() const { return reserved_; }
    // The entry found by the last successful Seek (0 before any).
    int32_t CurrentEntry() const { return current_; }
    // index must lie in 0 .. Count() - 1.
    MasEntry Entry(int32_t index) const;

    MasArchive* Previous() const { return previous_; }
    MasArchive* Next() const { return next_; }

private:
    friend class MasArchiveList;

    // Reads the entry into out without touching the error text; false on any failure.
    bool ReadEntryBytes(int32_t index, std::vector<uint8_t>& out);
    // Inflates a compressed entry's stored bytes into out, which must come to exactly size bytes; false
    // (out empty) when the stream is damaged, ends short or holds more.
    static bool Inflate(const std::vector<uint8_t>& stored, uint32_t size, std::vector<uint8_t>& out);
    // Reads the bitmap entry for the two image readers; returns the entry index or a negative result code.
    int32_t ReadBitmapEntry(const char* name, std::vector<uint8_t>& out);
    int32_t FailOpen(int32_t result);

    char magic_[mas::kMagicSize];
    std::FILE* file_ = nullptr;
    char name_[kNameSize] = {};
    uint32_t flags_ = 0;
    int32_t count_ = 0;
    int32_t dataOffset_ = 0;
    uint32_t reserved_ = 0;
    int32_t current_ = 0;
    std::unique_ptr<uint8_t[]> directory_; // count x 256 bytes
    uint64_t fileSize_ = 0;                // bytes, measured when the archive opened
    MasArchive* previous_ = nullptr;
    MasArchive* next_ = nullptr;
};

// The engine's open archives in the order they were opened, which is the order they are searched in. The
// list owns its archives: closing one through the list closes and frees it.
class MasArchiveList {
public:
    MasArchiveList() = default;
    ~MasArchiveList() { CloseAll(); }
    MasArchiveList(const MasArchiveList&) = delete;
    MasArchiveList& operator=(const MasArchiveList&) = delete;

    MasArchive* Head() const { return head_; }
    int32_t Count() const { return count_; }
    bool Contains(const MasArchive* archive) const;

    // Takes ownership and links the archive at the tail.
    void Append(MasArchive* archive);
    // When the archive is in the list: unlinks, closes and frees it. Others are left alone.
    void Close(MasArchive* archive);
    // Closes every archive whose flags have any of the bits.
    void CloseFlagged(uint32_t bits);
    // Closes every archive: count 0, list empty.
    void CloseAll();

private:
    MasArchive* head_ = nullptr;
    int32_t count_ = 0;
};
