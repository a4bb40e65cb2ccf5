/*
 * Finds files by name and reads them, looking among loose files, under the engine's search paths
 * and in the open MAS archives. LoadEngineFile and VisitEngineFiles upper-case the name with
 * PrepareName and then share WalkPlaces, which fills one EngineFile per hit and lets a handler
 * decide whether to stop. FindEngineFilePath and OpenEngineBinaryFile do their own shorter walk
 * over loose files only. The search paths and archives come from gEngineRecords, so a result
 * depends on what is registered at the time of the call. Apart from OpenEngineBinaryFile, failing
 * searches set the last-error text.
 */
#include "engine/engine_files.h"

#include <cstring>

#include "core/text_file.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/mas_archive.h"
#include "platform/files.h"

namespace {

constexpr const char* kFileReadError = "Error reading file %s";
constexpr const char* kFileEntryReadError = "Error reading MAS entry %s";
constexpr const char* kFileNameTooLong = "File name too long %s";
// Loose files are read in blocks of this size.
constexpr int kReadBlock = 65536;

enum class LooseRead { kNotThere, kRead, kFailed };

// A folder of the name is no file of it.
bool IsFolder(const char* path) {
    return IsFolderName(path);
}

bool IsLooseFile(const char* path) {
    return FileNameExists(path) && !IsFolderName(path);
}

// Tells a path that holds no file (kNotThere, the search may go on) from a file that opened but
// could not be read whole (kFailed). After a read error out may still hold the blocks read so far,
// so its bytes count only with kRead.
LooseRead ReadLooseFile(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    // Most places a name is looked for do not hold it: the open that fails is the one look-up of the path
    // then, and only a name that opens is asked whether it is a folder.
    TextFile file;
    if (!file.OpenRead(path, 0) || IsFolder(path)) {
        return LooseRead::kNotThere;
    }
    std::vector<uint8_t> block(kReadBlock);
    for (;;) {
        const int got = file.Read(block.data(), kReadBlock);
        if (got < 0) {
            return LooseRead::kFailed;
        }
        // Zero bytes mean the end of the file, so an empty file is a successful read with no
        // bytes.
        if (got == 0) {
            return LooseRead::kRead;
        }
        // Checked before the block is added, so out never grows past the limit; a file of exactly
        // kMaxEngineFileSize bytes still passes.
        if (out.size() + static_cast<size_t>(got) > kMaxEngineFileSize) {
            out.clear();
            return LooseRead::kFailed;
        }
        out.insert(out.end(), block.begin(), block.begin() + got);
    }
}

// "%s\\%s" of a search path and a name; false when it does not fit.
bool JoinSearchPath(const char* folder, const char* name, char (&out)[kEngineFileNameSize]) {
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // The backslash and the NUL need room too: a folder of 1000 characters takes a name of up to
    // 22 (1000 + 1 + 22 = 1023), while one of 23 gives 1024 and is refused.
    if (folderLength + 1 + nameLength >= sizeof out) {
        return false;
    }
    std::memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    std::memcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}

void CopyPath(const char* path, char (&out)[kEngineFileNameSize]) {
    const size_t length = std::strlen(path);
    const size_t kept = length < sizeof out ? length : sizeof out - 1;
    std::memcpy(out, path, kept);
    out[kept] = '\0';
}

// What a walk over the places reports for each place that holds the file: whether its bytes could be read.
// The handler returns true to end the walk there.
using PlaceHandler = std::function<bool(EngineFile& file, bool read)>;

// Walks the places in the finding order with the upper-cased name. True when a handler ended the walk.
bool WalkPlaces(const char* upper, uint32_t places, EngineFile& file, const PlaceHandler& handle) {
    if ((places & kFindAsGiven) != 0) {
        const LooseRead read = ReadLooseFile(upper, file.bytes);
        if (read != LooseRead::kNotThere) {
            file.place = kFindAsGiven;
            file.searchPath = -1;
            file.archive = nullptr;
            file.entry = -1;
            CopyPath(upper, file.path);
            if (handle(file, read == LooseRead::kRead)) {
                return true;
            }
        }
    }
    if ((places & kFindSearchPaths) != 0) {
        const SearchPathTable& table = gEngineRecords.searchPaths;
        for (int32_t i = 0; i < table.Count(); ++i) {
            char joined[kEngineFileNameSize];
            // A joined path that is too long only rules out this search path; the walk goes on
            // with the next one.
            if (!JoinSearchPath(table.Entry(i).path, upper, joined)) {
                continue;
            }
            const LooseRead read = ReadLooseFile(joined, file.bytes);
            if (read == LooseRead::kNotThere) {
                continue;
            }
            file.place = kFindSearchPaths;
            file.searchPath = i;
            file.archive = nullptr;
            file.entry = -1;
            CopyPath(joined, file.path);
            if (handle(file, read == LooseRead::kRead)) {
                return true;
            }
        }
    }
    // A search-path hit that the handler declined leaves its index behind; it is cleared so that
    // an archive hit does not carry it.
    file.searchPath = -1;
    if ((places & kFindArchives) != 0) {
        for (MasArchive* archive = gEngineRecords.masArchives.Head(); archive != nullptr;
             archive = archive->Next()) {
            const int32_t entry = archive->FindEntry(upper);
            if (entry < 0) {
                continue;
            }
            file.place = kFindArchives;
            file.archive = archive;
            file.entry = entry;
            // The entry's name is stored before the read, so a failed read can still be reported
            // by name.
            CopyPath(archive->Entry(entry).name, file.path);
            const bool read = archive->ReadEntry(entry, file.bytes) == kEngineOk;
            if (handle(file, read)) {
                return true;
            }
        }
    }
    return false;
}

void ResetFile(EngineFile& file) {
    file.bytes.clear();
    file.place = 0;
    file.searchPath = -1;
    file.archive = nullptr;
    file.entry = -1;
    file.path[0] = '\0';
}

// The upper-cased name; -2 for a missing name, -1 for one too long (texts set), else 0.
int32_t PrepareName(const char* name, char (&upper)[kEngineFileNameSize], const char* notFoundFormat) {
    if (name == nullptr || name[0] == '\0') {
        SetEngineErrorName(notFoundFormat != nullptr ? notFoundFormat : kEngineFileNotFound, "");
        return kEngineNotFound;
    }
    if (!CopyUpperCased(name, upper, sizeof upper)) {
        SetEngineErrorName(kFileNameTooLong, name);
        return kEngineError;
    }
    return kEngineOk;
}

} // namespace

int32_t LoadEngineFile(const char* name, EngineFile& out, const char* notFoundFormat, uint32_t places) {
    ResetFile(out);
    char upper[kEngineFileNameSize];
    const int32_t prepared = PrepareName(name, upper, notFoundFormat);
    if (prepared != kEngineOk) {
        return prepared;
    }
    bool read = false;
    // Returns true whether or not the read worked, so the walk ends at the first holder and readOk
    // alone separates success from a read error.
    const bool found = WalkPlaces(upper, places, out, [&read](EngineFile&, bool readOk) {
        read = readOk;
        return true;
    });
    if (!found) {
        ResetFile(out);
        SetEngineErrorName(notFoundFormat != nullptr ? notFoundFormat : kEngineFileNotFound, upper);
        return kEngineNotFound;
    }
    if (!read) {
        // The message must be built before the reset, which clears both the place and the path it
        // uses.
        SetEngineErrorName(out.place == kFindArchives ? kFileEntryReadError : kFileReadError, out.path);
        ResetFile(out);
        return kEngineError;
    }
    return kEngineOk;
}

int32_t VisitEngineFiles(const char* name, const std::function<bool(EngineFile&)>& accept,
                         const char* notFoundFormat, uint32_t places) {
    char upper[kEngineFileNameSize];
    const int32_t prepared = PrepareName(name, upper, notFoundFormat);
    if (prepared != kEngineOk) {
        return prepared;
    }
    EngineFile file;
    bool held = false;
    const bool accepted = WalkPlaces(upper, places, file, [&](EngineFile& found, bool readOk) {
        // Set before readOk is tested, so a place whose file cannot be read still turns the final
        // result from kEngineNotFound into kEngineError.
        held = true;
        return readOk && accept(found);
    });
    if (accepted) {
        return kEngineOk;
    }
    // This replaces any text that accept or a failed read left behind, so the caller sees one
    // message for the whole search.
    SetEngineErrorName(notFoundFormat != nullptr ? notFoundFormat : kEngineFileNotFound, upper);
    return held ? kEngineError : kEngineNotFound;
}

int32_t FindEngineFilePath(const char* name, char* out, size_t size, const char* notFoundFormat) {
    char upper[kEngineFileNameSize];
    const int32_t prepared = PrepareName(name, upper, notFoundFormat);
    if (prepared != kEngineOk) {
        return prepared;
    }
    const char* found = nullptr;
    // Declared outside the loop because found may point into it until the final copy. The loop
    // stops at the first hit, before another pass could overwrite it.
    char joined[kEngineFileNameSize];
    if (IsLooseFile(upper)) {
        found = upper;
    } else {
        const SearchPathTable& table = gEngineRecords.searchPaths;
        for (int32_t i = 0; i < table.Count() && found == nullptr; ++i) {
            if (JoinSearchPath(table.Entry(i).path, upper, joined) && IsLooseFile(joined)) {
                found = joined;
            }
        }
    }
    if (found == nullptr) {
        SetEngineErrorName(notFoundFormat != nullptr ? notFoundFormat : kEngineFileNotFound, upper);
        return kEngineNotFound;
    }
    const size_t length = std::strlen(found);
    // The NUL must fit as well: a path of 12 characters needs a size of at least 13. A null out is
    // refused with the same text.
    if (out == nullptr || length >= size) {
        SetEngineErrorName(kFileNameTooLong, found);
        return kEngineError;
    }
    std::memcpy(out, found, length + 1);
    return kEngineOk;
}

std::string EngineNativePath(const char* systemPath) {
    return FileSystemPath(systemPath);
}

std::FILE* OpenEngineBinaryFile(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    // A directory counts as no file, so the search moves on to the next place instead of ending on
    // it.
    auto open = [](const char* path) -> std::FILE* {
        const std::string native = FileSystemPath(path);
        if (native.empty() || platform::IsDirectory(native.c_str())) {
            return nullptr;
        }
        return platform::OpenFile(native.c_str(), "rb");
    };
    // The name is used in the case it was passed, with no upper-casing here, and no error text is
    // set on failure; both are left to the caller.
    if (std::FILE* file = open(name)) {
        return file;
    }
    const SearchPathTable& table = gEngineRecords.searchPaths;
    for (int32_t i = 0; i < table.Count(); ++i) {
        char joined[kEngineFileNameSize];
        if (!JoinSearchPath(table.Entry(i).path, name, joined)) {
            continue;
        }
        if (std::FILE* file = open(joined)) {
            return file;
        }
    }
    return nullptr;
}

bool CopyUpperCased(const char* source, char* dest, size_t size) {
    if (dest == nullptr || size == 0) {
        return false;
    }
    dest[0] = '\0';
    if (source == nullptr) {
        return false;
    }
    size_t i = 0;
    for (; source[i] != '\0'; ++i) {
        // Keeps a byte for the NUL: with size 4, "abc" fits, while "abcd" is refused at its fourth
        // character and dest is emptied rather than left cut.
        if (i + 1 >= size) {
            dest[0] = '\0';
            return false;
        }
        const char c = source[i];
        dest[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    dest[i] = '\0';
    return true;
}

void SetEngineErrorName(const char* format, const char* name) {
    // Built in a local buffer first, so name may point at the current error text without being
    // overwritten while it is read.
    char text[EngineErrorRecord::kTextSize];
    const size_t limit = sizeof text - 1;
    size_t length = 0;
    bool substituted = false;
    auto append = [&](char c) {
        if (length < limit) {
            text[length++] = c;
        }
    };
    for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p) {
        // Only the format is scanned, never the inserted name: "Error reading file %s" with
        // "A%s.TGA" gives "Error reading file A%s.TGA".
        if (!substituted && p[0] == '%' && p[1] == 's') {
            for (const char* n = name != nullptr ? name : ""; *n != '\0'; ++n) {
                append(*n);
            }
            substituted = true;
            ++p;
            continue;
        }
        append(*p);
    }
    text[length] = '\0';
    SetEngineErrorText(text);
}
