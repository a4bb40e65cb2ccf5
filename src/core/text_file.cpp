#include "core/text_file.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/dir_listing.h"
#include "core/trace_log.h"
#include "platform/files.h"

namespace {

// Escaped names are built in a buffer of this size; longer results are shortened by EscapeFileName.
constexpr int kNameSize = 1024;
// Compressed Printf formats into a buffer of this size first.
constexpr int kPrintSize = 2048;
// CopyFileData and FileChecksum move the data in blocks of this size.
constexpr int kBlockSize = 2048;

// The names a path component that does not exist as written may be held under: first its escaped form,
// under which a missing one is also made (never shortened: every byte escapes to at most four characters);
// then, for a component that holds escapes (a name handed out escaped, as Name() does), the name it
// stands for, unless that would be no single component of its own ("+~2f" decodes to a separator).
std::vector<std::string> StoredNames(const std::string& component) {
    std::vector<std::string> names;
    std::string escaped(component.size() * 4 + 1, '\0');
    EscapeFileName(component.c_str(), escaped.data(), static_cast<int>(escaped.size()));
    escaped.resize(std::strlen(escaped.c_str()));
    names.push_back(escaped);
    if (component.find("+~") != std::string::npos) {
        std::string plain(component.size() + 1, '\0');
        if (UnescapeFileName(component.c_str(), plain.data(), static_cast<int>(plain.size()))) {
            plain.resize(std::strlen(plain.c_str()));
            if (plain != component && !plain.empty() && plain != "." && plain != ".." &&
                plain.find_first_of("/\\") == std::string::npos) {
                names.push_back(plain);
            }
        }
    }
    return names;
}

// The escaped name an open stores and the native path it opens; false for a null name.
bool OpenNames(const char* name, char (&escaped)[kNameSize], std::string& native) {
    escaped[0] = '\0';
    if (!EscapeFileName(name, escaped, kNameSize)) {
        return false;
    }
    native = FileSystemPath(name);
    return !native.empty();
}

} // namespace

TextFile::~TextFile() {
    Close();
}

const char* TextFile::WriteMode(int compression, int text) {
    if (compression == 0) {
        return text == 1 ? "wt+" : "wb+";
    }
    // zlib ignores the "t"; on this system text and binary streams hold the same bytes anyway.
    static const char* const kText[] = {"wt1", "wt4", "wt7", "wt9"};
    static const char* const kBinary[] = {"wb1", "wb4", "wb7", "wb9"};
    const int index = (compression >= 1 && compression <= 4) ? compression - 1 : 0;
    return text == 1 ? kText[index] : kBinary[index];
}

bool TextFile::OpenRead(const char* name, int text) {
    Close();
    char escaped[kNameSize];
    std::string native;
    const bool named = OpenNames(name, escaped, native);
    compression_ = 1;
    text_ = text;
    reading_ = 1;
    if (!named) {
        return false;
    }
    handle_ = gzopen(native.c_str(), "rb");
    if (handle_ == nullptr) {
        return false;
    }
    name_.Assign(escaped);
    return true;
}

bool TextFile::OpenWrite(const char* name, int compression, int text, bool makeWritable) {
    Close();
    if (makeWritable && !MakeFileWritable(name)) {
        return false;
    }
    compression_ = compression;
    text_ = text;
    reading_ = 0;
    char escaped[kNameSize];
    std::string native;
    if (!OpenNames(name, escaped, native)) {
        return false;
    }
    const char* mode = WriteMode(compression, text);
    if (compression != 0) {
        handle_ = gzopen(native.c_str(), mode);
    } else {
        handle_ = std::fopen(native.c_str(), mode);
    }
    if (handle_ == nullptr) {
        return false;
    }
    name_.Assign(escaped);
    return true;
}

bool TextFile::OpenAppend(const char* name, int compression, int text, bool makeWritable) {
    Close();
    if (makeWritable && !MakeFileWritable(name)) {
        return false;
    }
    // The handle is always a stream, and the compression field picks the interface of every later call,
    // so a nonzero value from a caller must not be kept.
    (void)compression;
    compression_ = 0;
    text_ = text;
    reading_ = 0;
    char escaped[kNameSize];
    std::string native;
    if (!OpenNames(name, escaped, native)) {
        return false;
    }
    handle_ = std::fopen(native.c_str(), text == 1 ? "at+" : "ab+");
    if (handle_ == nullptr) {
        return false;
    }
    name_.Assign(escaped);
    return true;
}

bool TextFile::Close() {
    if (handle_ == nullptr) {
        return false;
    }
    int result;
    if (compression_ != 0) {
        result = gzclose(static_cast<gzFile>(handle_));
    } else {
        result = std::fclose(static_cast<std::FILE*>(handle_));
    }
    handle_ = nullptr;
    return result == 0;
}

int TextFile::Read(void* buffer, int count) {
    if (handle_ == nullptr || buffer == nullptr || count <= 0) {
        return 0;
    }
    if (compression_ != 0) {
        const int got = gzread(static_cast<gzFile>(handle_), buffer, static_cast<unsigned>(count));
        // zlib ends the reads of a cut-short stream as if the file ended there; only its error state tells.
        return got == 0 && Failed() ? -1 : got;
    }
    return static_cast<int>(
        std::fread(buffer, 1, static_cast<size_t>(count), static_cast<std::FILE*>(handle_)));
}

int TextFile::Write(const void* buffer, int count) {
    if (handle_ == nullptr || buffer == nullptr || count <= 0) {
        return 0;
    }
    if (compression_ != 0) {
        return gzwrite(static_cast<gzFile>(handle_), buffer, static_cast<unsigned>(count));
    }
    return static_cast<int>(
        std::fwrite(buffer, 1, static_cast<size_t>(count), static_cast<std::FILE*>(handle_)));
}

char* TextFile::GetLine(char* buffer, int size) {
    if (handle_ == nullptr || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    if (compression_ != 0) {
        return gzgets(static_cast<gzFile>(handle_), buffer, size);
    }
    return std::fgets(buffer, size, static_cast<std::FILE*>(handle_));
}

char* TextFile::GetLineSkippingRest(char* buffer, int size) {
    if (GetLine(buffer, size) == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(buffer);
    if (length + 1 == static_cast<size_t>(size) && buffer[length - 1] != '\n') {
        char rest[256];
        while (GetLine(rest, static_cast<int>(sizeof rest)) != nullptr) {
            const size_t n = std::strlen(rest);
            if (n == 0 || rest[n - 1] == '\n') {
                break;
            }
        }
    }
    return buffer;
}

bool TextFile::PutString(const char* text) {
    if (handle_ == nullptr || text == nullptr) {
        return false;
    }
    if (compression_ != 0) {
        return gzputs(static_cast<gzFile>(handle_), text) >= 0;
    }
    return std::fputs(text, static_cast<std::FILE*>(handle_)) != EOF;
}

void TextFile::Printf(const char* format, ...) {
    if (handle_ == nullptr || format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    if (compression_ == 0) {
        std::vfprintf(static_cast<std::FILE*>(handle_), format, args);
        va_end(args);
        return;
    }
    va_list again;
    va_copy(again, args);
    char text[kPrintSize];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (length >= kPrintSize) {
        // Rare long text: format it again into a buffer that fits rather than write a cut line.
        std::unique_ptr<char[]> longText(new char[static_cast<size_t>(length) + 1]);
        std::vsnprintf(longText.get(), static_cast<size_t>(length) + 1, format, again);
        gzwrite(static_cast<gzFile>(handle_), longText.get(), static_cast<unsigned>(length));
    } else if (length > 0) {
        gzwrite(static_cast<gzFile>(handle_), text, static_cast<unsigned>(length));
    }
    va_end(again);
    va_end(args);
}

bool TextFile::Rewind() {
    if (handle_ == nullptr) {
        return false;
    }
    if (compression_ != 0) {
        return gzseek(static_cast<gzFile>(handle_), 0, SEEK_SET) == 0;
    }
    return std::fseek(static_cast<std::FILE*>(handle_), 0, SEEK_SET) == 0;
}

bool TextFile::SeekEnd() {
    if (handle_ == nullptr) {
        return false;
    }
    if (compression_ != 0) {
        return gzseek(static_cast<gzFile>(handle_), 0, SEEK_END) != -1;
    }
    return std::fseek(static_cast<std::FILE*>(handle_), 0, SEEK_END) == 0;
}

long TextFile::Seek(long offset) {
    if (handle_ == nullptr) {
        return -1;
    }
    if (compression_ != 0) {
        return gzseek(static_cast<gzFile>(handle_), offset, SEEK_SET);
    }
    return std::fseek(static_cast<std::FILE*>(handle_), offset, SEEK_SET) == 0 ? offset : -1;
}

void TextFile::Skip(long count) {
    if (handle_ == nullptr) {
        return;
    }
    if (compression_ != 0) {
        gzseek(static_cast<gzFile>(handle_), count, SEEK_CUR);
    } else {
        std::fseek(static_cast<std::FILE*>(handle_), count, SEEK_CUR);
    }
}

bool TextFile::Flush() {
    if (handle_ == nullptr) {
        return false;
    }
    if (compression_ != 0) {
        return gzflush(static_cast<gzFile>(handle_), Z_SYNC_FLUSH) == Z_OK;
    }
    return std::fflush(static_cast<std::FILE*>(handle_)) == 0;
}

bool TextFile::TruncateTo(long size) {
    if (handle_ == nullptr || compression_ != 0 || reading_ != 0) {
        return false;
    }
    return platform::TruncateStream(static_cast<std::FILE*>(handle_), size);
}

long TextFile::Tell() {
    if (handle_ == nullptr) {
        return -1;
    }
    if (compression_ != 0) {
        return gztell(static_cast<gzFile>(handle_));
    }
    return std::ftell(static_cast<std::FILE*>(handle_));
}

bool TextFile::Failed() {
    if (handle_ == nullptr) {
        return false;
    }
    if (compression_ != 0) {
        int error = Z_OK;
        gzerror(static_cast<gzFile>(handle_), &error);
        return error != Z_OK;
    }
    return std::ferror(static_cast<std::FILE*>(handle_)) != 0;
}

bool TextFile::ReadsWhole() {
    if (handle_ == nullptr || reading_ == 0) {
        return false;
    }
    char block[kBlockSize];
    int got;
    while ((got = Read(block, kBlockSize)) > 0) {
    }
    const bool whole = got == 0 && !Failed();
    return Rewind() && whole;
}

std::string FileSystemPath(const char* name) {
    return platform::NativePath(name, &StoredNames);
}

bool FileNameExists(const char* name) {
    const std::string native = FileSystemPath(name);
    return !native.empty() && platform::FileExists(native.c_str());
}

bool IsFolderName(const char* name) {
    const std::string native = FileSystemPath(name);
    return !native.empty() && platform::IsDirectory(native.c_str());
}

int RemoveLeftoverTemporaries(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') {
        return 0;
    }
    DirListing listing;
    listing.Scan("*.tmp", true, folder, false);
    int removed = 0;
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* path = listing.CurrentPath();
        // Named as the file system had it, before it goes.
        const std::string native = FileSystemPath(path);
        if (path != nullptr && RemoveFile(path)) {
            TRACE(1, "Removed %s, left by a save that did not finish", native.c_str());
            ++removed;
        }
    }
    return removed;
}

bool ReplaceFile(const char* temporary, const char* target) {
    const std::string from = FileSystemPath(temporary);
    const std::string to = FileSystemPath(target);
    return !from.empty() && !to.empty() && platform::RenameFileDurably(from.c_str(), to.c_str());
}

bool MakeFileWritable(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const std::string native = FileSystemPath(name);
    if (native.empty() || !platform::FileExists(native.c_str())) {
        return true;
    }
    if (platform::CanReadWrite(native.c_str())) {
        return true;
    }
    platform::MakeWritable(native.c_str());
    return platform::CanReadWrite(native.c_str());
}

bool RemoveFile(const char* name) {
    const std::string native = FileSystemPath(name);
    if (native.empty()) {
        return false;
    }
    platform::MakeWritable(native.c_str());
    return platform::RemoveFile(native.c_str());
}

int64_t FileModTime(const char* name) {
    const std::string native = FileSystemPath(name);
    uint64_t time = 0;
    if (native.empty() || !platform::GetFileWriteTime(native.c_str(), time) ||
        time > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    return static_cast<int64_t>(time);
}

int64_t FileChangeTime(const char* name) {
    const std::string native = FileSystemPath(name);
    uint64_t time = 0;
    if (native.empty() || !platform::GetFileChangeTime(native.c_str(), time) ||
        time > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    return static_cast<int64_t>(time);
}

bool SyncFileData(const char* name) {
    const std::string native = FileSystemPath(name);
    return !native.empty() && platform::SyncFile(native.c_str());
}

bool CopyFileData(const char* source, const char* target) {
    const std::string nativeSource = FileSystemPath(source);
    const std::string nativeTarget = FileSystemPath(target);
    if (nativeSource.empty() || nativeTarget.empty()) {
        return false;
    }
    std::FILE* in = platform::OpenFile(nativeSource.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::FILE* out = platform::OpenFile(nativeTarget.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    // A short write (a full disk) is reported, so a caller never takes a cut copy for a whole one.
    bool written = true;
    char block[kBlockSize];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, got, out) != got) {
            written = false;
            break;
        }
    }
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    return written && closed && !readFailed;
}

namespace {

// The bytes' weighted sum with weights from, from + 1, ...: the plain sum times from plus each byte times its
// offset. Eight bytes are read at a time, since the checksum runs over whole program files at every start
// and a byte at a time with a test and a branch is many times slower (most of all under the sanitizers).
uint32_t WeightedSum(const unsigned char* bytes, size_t count, uint32_t from) {
    uint32_t plain = 0;
    uint32_t ramp = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= count; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, bytes + i, sizeof eight);
            // Spelled out: an inner loop is not unrolled in the sanitizers' build.
            const auto at = [eight](int k) { return static_cast<uint32_t>(eight >> (8 * k)) & 0xFF; };
            const uint32_t eightSum = at(0) + at(1) + at(2) + at(3) + at(4) + at(5) + at(6) + at(7);
            plain += eightSum;
            ramp += eightSum * static_cast<uint32_t>(i) + at(1) + 2 * at(2) + 3 * at(3) + 4 * at(4) +
                    5 * at(5) + 6 * at(6) + 7 * at(7);
        }
    }
    for (; i < count; ++i) {
        plain += bytes[i];
        ramp += bytes[i] * static_cast<uint32_t>(i);
    }
    return plain * from + ramp;
}

} // namespace

bool FileChecksum(const char* name, uint8_t period, uint8_t seed, uint32_t* sum) {
    if (sum != nullptr) {
        *sum = 0;
    }
    const std::string native = FileSystemPath(name);
    if (sum == nullptr || native.empty()) {
        return false;
    }
    std::FILE* in = platform::OpenFile(native.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    // Byte n weighs (seed + n) wrapped into [0, period): the seed itself for the first byte even when it is
    // past the period. Runs of bytes between wraps are summed at once.
    const uint32_t modulus = period == 0 ? 1 : period;
    uint32_t weight = seed;
    uint32_t total = 0;
    unsigned char block[kBlockSize];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        size_t at = 0;
        if (weight >= modulus) {
            total += block[0] * weight;
            weight = (weight + 1) % modulus;
            at = 1;
        }
        while (at < got) {
            const size_t run = std::min(got - at, static_cast<size_t>(modulus - weight));
            total += WeightedSum(block + at, run, weight);
            weight += static_cast<uint32_t>(run);
            if (weight == modulus) {
                weight = 0;
            }
            at += run;
        }
    }
    std::fclose(in);
    *sum = total;
    return true;
}
