#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class MasArchive;

// The one order in which the engine finds a file by name (images, meshes, material libraries, animations,
// scenes): the name as given, then "%s\\%s" under each engine search path from entry 0 (the most recently
// added first), then each open MAS archive in the order they were opened. Names are upper-cased first; an
// archive is asked for the part of the name after its last backslash. Loose files are read through the gzip
// interface, so they may be stored compressed; archive entries stored compressed are inflated.

// Places, as bits: a caller may leave some out (the scene pre-scan reads no archives).
constexpr uint32_t kFindAsGiven = 0x1;
constexpr uint32_t kFindSearchPaths = 0x2;
constexpr uint32_t kFindArchives = 0x4;
constexpr uint32_t kFindEverywhere = kFindAsGiven | kFindSearchPaths | kFindArchives;

// A name, or a search path joined with a name, with its NUL. Longer names are refused.
constexpr size_t kEngineFileNameSize = 1024;
// Loose files larger than this are refused rather than read.
constexpr size_t kMaxEngineFileSize = size_t{1} << 30;

// The text set when a file is in no place, unless the caller gives its own ("Could not locate mesh file %s"
// ...). A caller's format takes exactly one %s, the upper-cased name.
inline constexpr const char* kEngineFileNotFound = "Could not locate file %s";

// One found file.
struct EngineFile {
    std::vector<uint8_t> bytes;    // the whole file (an archive entry inflated)
    uint32_t place = 0;            // kFindAsGiven, kFindSearchPaths or kFindArchives
    int32_t searchPath = -1;       // the search-path entry it was found under
    MasArchive* archive = nullptr; // the archive holding it (not owned), and its entry
    int32_t entry = -1;
    // The system path that opened a loose file (upper case, backslashes as given), or the entry's name.
    char path[kEngineFileNameSize] = {};
};

// Reads the file from the first place that holds it. 0; -2 with the not-found text (notFoundFormat, or
// kEngineFileNotFound when null) when no place holds it, also for a null or empty name; -1 "Error reading
// file %s" (a loose file that opens but cannot be read whole) or "Error reading MAS entry %s" (the first
// place that holds it fails: the search does not go on); -1 "File name too long %s". out is reset first.
int32_t LoadEngineFile(const char* name, EngineFile& out, const char* notFoundFormat = nullptr,
                       uint32_t places = kFindEverywhere);

// Calls accept with every place that holds the file, in the finding order, until accept returns true (a
// place whose file cannot be read is skipped). 0 when a place was accepted; otherwise the not-found text and
// -2 when no place held the file, -1 when places held it but none was accepted or readable. The bitmap
// loaders use it: a picture that does not decode counts as not found there and the search goes on.
int32_t VisitEngineFiles(const char* name, const std::function<bool(EngineFile&)>& accept,
                         const char* notFoundFormat = nullptr, uint32_t places = kFindEverywhere);

// For callers that must open the file themselves (movies): the first loose file by the name, as given or
// under a search path (archives hold no paths). 0 with the system path in out; -1 "File name too long %s"
// when the path does not fit in size bytes; -2 with the not-found text.
int32_t FindEngineFilePath(const char* name, char* out, size_t size, const char* notFoundFormat = nullptr);

// The native path of a system path as the file class opens it (FileSystemPath: backslashes mapped, each
// component matched without regard to case, escaped only when it exists under its escaped name).
std::string EngineNativePath(const char* systemPath);

// Opens the first loose file by the name for binary reading, plain (archives are read at offsets, not
// through the gzip interface): as given, then "%s\\%s" under each search path. Null when none opens. The
// caller closes it.
std::FILE* OpenEngineBinaryFile(const char* name);

// Copies source upper-cased (ASCII letters) into dest of size bytes. False when source is null or does not
// fit with its NUL; dest is then empty.
bool CopyUpperCased(const char* source, char* dest, size_t size);

// Sets the last-error text to format with name in place of its first %s (the rest copied as written, so a
// stray conversion in the format is harmless). A null name counts as empty.
void SetEngineErrorName(const char* format, const char* name);
