#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes MAS archives in the layout the engine reads: the 12-byte magic, archive flags, entry count and a
// reserved word, a directory of 256-byte entries (flags, data offset from the start of the data area, size,
// stored size, reserved word, NUL-terminated name of at most 235 characters), then the entries' bytes in the
// order they were added. All integers are little-endian u32.
namespace tools {

class MasPacker {
public:
    static constexpr size_t kMagicSize = 12;
    static constexpr char kMagic410[kMagicSize] = "DRAVMAS4.10";
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kEntrySize = 256;
    static constexpr size_t kMaxNameLength = 235;
    static constexpr uint32_t kEntryCompressed = 0x10; // the bytes are a zlib (RFC 1950) stream

    // Adds an entry named by the part of name after its last '\\' or '/', upper-cased. With compress the
    // bytes are stored as a zlib stream (entry flag 0x10, stored size the stream's length); without, stored
    // as given (stored size equal to the size). False, adding nothing, for an empty name, a name longer than
    // kMaxNameLength, data too large for the format or a zlib failure.
    bool Add(const std::string& name, const void* data, size_t size, bool compress);
    bool Add(const std::string& name, const std::vector<uint8_t>& bytes, bool compress) {
        return Add(name, bytes.data(), bytes.size(), compress);
    }
    // As Add, but the name is stored exactly as given (no folder stripping, no upper-casing): for archives
    // that must hold names the engine never finds.
    bool AddVerbatim(const std::string& storedName, const void* data, size_t size, bool compress);
    bool AddVerbatim(const std::string& storedName, const std::vector<uint8_t>& bytes, bool compress) {
        return AddVerbatim(storedName, bytes.data(), bytes.size(), compress);
    }
    // Adds a native file under its file name; false when it cannot be read or added.
    bool AddFile(const std::string& path, bool compress, std::string* error = nullptr);

    void SetArchiveFlags(uint32_t flags) { archiveFlags_ = flags; }
    size_t Count() const { return entries_.size(); }

    // The whole archive. magic is the 12 bytes written first (the current version by default; the older
    // "DRAVMAS4.00" and "DRAVMAS4.01" for test archives). Empty when the archive would pass 4 GiB.
    std::vector<uint8_t> Build(const char (&magic)[kMagicSize] = kMagic410) const;
    // Build, written to a native path; false (with the reason in error when given) on failure.
    bool Write(const std::string& path, std::string* error = nullptr) const;

private:
    struct Entry {
        std::string name;
        uint32_t flags = 0;
        uint32_t size = 0;
        std::vector<uint8_t> stored;
    };
    bool AddEntry(std::string storedName, const void* data, size_t size, bool compress);

    std::vector<Entry> entries_;
    uint32_t archiveFlags_ = 0;
};

} // namespace tools
