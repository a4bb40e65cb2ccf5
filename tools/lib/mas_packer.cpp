/*
 * Collects named blobs, deflated on request, and lays them out as one archive: a header, a
 * directory with one record per entry, then the stored bytes. The adding methods end in AddEntry,
 * which checks the input and compresses at once, so entries_ holds data ready to copy. Build can
 * therefore work out its total and offsets before writing anything, and Write sends its result to
 * a file.
 */
#include "lib/mas_packer.h"

#include <zlib.h>

#include "core/byte_io.h"
#include "lib/images.h"

namespace tools {
namespace {

constexpr size_t kEntryNameSize = 236;

std::string BareUpperName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : bare) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return bare;
}

} // namespace

bool MasPacker::Add(const std::string& name, const void* data, size_t size, bool compress) {
    return AddEntry(BareUpperName(name), data, size, compress);
}

bool MasPacker::AddVerbatim(const std::string& storedName, const void* data, size_t size, bool compress) {
    return AddEntry(storedName, data, size, compress);
}

bool MasPacker::AddFile(const std::string& path, bool compress, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        if (error != nullptr) {
            *error = "cannot read " + path;
        }
        return false;
    }
    if (!Add(path, bytes, compress)) {
        if (error != nullptr) {
            *error = "cannot add " + path + " (name empty or longer than 235 characters, or too large)";
        }
        return false;
    }
    return true;
}

bool MasPacker::AddEntry(std::string storedName, const void* data, size_t size, bool compress) {
    // A zero byte inside the name is refused, and null data is accepted only together with a size
    // of 0.
    if (storedName.empty() || storedName.size() > kMaxNameLength ||
        storedName.find('\0') != std::string::npos || size > 0xFFFFFFFFu || (data == nullptr && size != 0)) {
        return false;
    }
    Entry entry;
    entry.name = std::move(storedName);
    entry.size = static_cast<uint32_t>(size);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (compress) {
        // This is the worst-case length; compress2 replaces it with the real one, and the buffer
        // is cut to that below.
        uLongf length = compressBound(static_cast<uLong>(size));
        entry.stored.resize(length);
        // zlib wants a valid source pointer even for no bytes.
        const uint8_t empty = 0;
        if (compress2(entry.stored.data(), &length, size != 0 ? bytes : &empty, static_cast<uLong>(size),
                      Z_BEST_COMPRESSION) != Z_OK) {
            return false;
        }
        entry.stored.resize(length);
        entry.flags = kEntryCompressed;
    } else if (size != 0) {
        entry.stored.assign(bytes, bytes + size);
    }
    // The entry is added last, so a refused or failed one leaves the archive as it was. Names
    // already present are not looked for.
    entries_.push_back(std::move(entry));
    return true;
}

std::vector<uint8_t> MasPacker::Build(const char (&magic)[kMagicSize]) const {
    const size_t directoryEnd = kHeaderSize + kEntrySize * entries_.size();
    size_t total = directoryEnd;
    for (const Entry& entry : entries_) {
        total += entry.stored.size();
    }
    // Offsets and sizes are u32 words.
    if (total > 0xFFFFFFFFu) {
        return {};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(total);
    ByteWriter out(bytes);
    out.Bytes(magic, kMagicSize);
    out.U32(archiveFlags_);
    out.U32(static_cast<uint32_t>(entries_.size()));
    out.U32(0);
    // Offsets count from the first stored byte after the directory, not from the start of the
    // archive: entries storing 100 and 50 bytes get 0 and 100.
    uint32_t offset = 0;
    for (const Entry& entry : entries_) {
        out.U32(entry.flags);
        out.U32(offset);
        out.U32(entry.size);
        out.U32(static_cast<uint32_t>(entry.stored.size()));
        out.U32(0);
        out.Text(entry.name, kEntryNameSize);
        offset += static_cast<uint32_t>(entry.stored.size());
    }
    // The data must follow in the same order as the directory, since the offsets were summed that
    // way.
    for (const Entry& entry : entries_) {
        out.Bytes(entry.stored.data(), entry.stored.size());
    }
    return bytes;
}

bool MasPacker::Write(const std::string& path, std::string* error) const {
    const std::vector<uint8_t> bytes = Build();
    // Even an archive without entries has a header, so an empty result can only mean that it was
    // too large.
    if (bytes.empty()) {
        if (error != nullptr) {
            *error = "archive larger than the format allows";
        }
        return false;
    }
    return WriteFileBytes(path, bytes, error);
}

} // namespace tools
