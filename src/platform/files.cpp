#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/files_internal.h"

namespace platform {
namespace detail {

std::string NormalizeSeparators(const char* path) {
    std::string out;
    for (const char* p = path; *p != '\0'; ++p) {
        const char c = (*p == '\\') ? '/' : *p;
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

unsigned long long FileTimeFromUnix(long long seconds, long nanoseconds) {
    constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
    if (seconds < -kSecondsFrom1601To1970) {
        return 0;
    }
    return static_cast<unsigned long long>(seconds + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<unsigned long long>(nanoseconds / 100);
}

} // namespace detail

namespace {

bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    names.clear();
    while (const dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

// The names of the folders read lately, so that loading a large field (every car looking for the same files
// in the same search folders) does not read a folder once per file. A listing is used again only while the
// folder (the same inode) keeps its change times, and only once those lie a second in the past: the times
// come from a coarse clock, and a folder changed again within the same tick would keep them.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    std::vector<std::string> names;
};

struct FolderListings {
    static constexpr size_t kCapacity = 64;
    std::mutex lock;
    std::vector<FolderListing> listings;
    size_t next = 0; // the one replaced when all are in use
};

FolderListings& Listings() {
    static FolderListings listings;
    return listings;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SettledSince(const timespec& t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - t.tv_sec > 1;
}

// Calls use with the folder's names, from a listing kept or the folder itself; false when it cannot be read.
template <typename Use> bool WithFolderNames(const std::string& folder, const Use& use) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !SettledSince(info.st_mtim) ||
        !SettledSince(info.st_ctim)) {
        std::vector<std::string> names;
        if (!ReadFolderNames(folder, names)) {
            return false;
        }
        use(names);
        return true;
    }
    FolderListings& all = Listings();
    std::lock_guard<std::mutex> guard(all.lock);
    for (FolderListing& listing : all.listings) {
        if (listing.device == info.st_dev && listing.inode == info.st_ino) {
            if (!SameTime(listing.modified, info.st_mtim) || !SameTime(listing.changed, info.st_ctim)) {
                if (!ReadFolderNames(folder, listing.names)) {
                    listing.inode = 0;
                    listing.device = 0;
                    return false;
                }
                listing.modified = info.st_mtim;
                listing.changed = info.st_ctim;
            }
            use(listing.names);
            return true;
        }
    }
    FolderListing fresh;
    if (!ReadFolderNames(folder, fresh.names)) {
        return false;
    }
    fresh.device = info.st_dev;
    fresh.inode = info.st_ino;
    fresh.modified = info.st_mtim;
    fresh.changed = info.st_ctim;
    use(fresh.names);
    if (all.listings.size() < FolderListings::kCapacity) {
        all.listings.push_back(std::move(fresh));
    } else {
        all.listings[all.next] = std::move(fresh);
        all.next = (all.next + 1) % FolderListings::kCapacity;
    }
    return true;
}

// The entry of a folder whose name equals the component without regard to case. Of several such entries
// the smallest in byte order is taken, so the answer does not depend on the order the folder is read in.
bool FindEntryNoCase(const std::string& folder, const std::string& component, std::string& found) {
    bool any = false;
    WithFolderNames(folder, [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (detail::EqualNoCase(name.c_str(), component.c_str()) && (!any || found.compare(name) > 0)) {
                found = name;
                any = true;
            }
        }
    });
    return any;
}

// True when the component names an entry of the folder `out` (a native prefix ending in '/', or empty for
// the current folder): exactly, or without regard to case, in which case component becomes the entry's name.
bool FindComponent(const std::string& out, std::string& component) {
    struct stat info;
    if (lstat((out + component).c_str(), &info) == 0) {
        return true;
    }
    std::string found;
    if (!FindEntryNoCase(out.empty() ? "." : out, component, found)) {
        return false;
    }
    component = found;
    return true;
}

std::string ResolveComponents(const std::string& normal, ComponentNames namer) {
    const bool absolute = normal[0] == '/';
    std::string out = absolute ? "/" : "";
    size_t pos = absolute ? 1 : 0;
    // A folder that is there as written holds every component before the last as written: only the last
    // is looked for (a file looked for in one search folder after another is mostly not there).
    if (const size_t last = normal.rfind('/'); last != std::string::npos && last > pos) {
        struct stat info;
        if (stat(normal.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            out = normal.substr(0, last + 1);
            pos = last + 1;
        }
    }
    // Once a component is missing, nothing below it can exist: the rest only takes its made names.
    bool missing = false;
    while (pos < normal.size()) {
        size_t end = normal.find('/', pos);
        if (end == std::string::npos) {
            end = normal.size();
        }
        std::string component = normal.substr(pos, end - pos);
        if (component != "." && component != ".." && !component.empty() &&
            (missing || !FindComponent(out, component))) {
            std::vector<std::string> names;
            if (namer != nullptr) {
                names = namer(component);
            }
            bool found = false;
            for (size_t i = 0; i < names.size() && !missing && !found; ++i) {
                std::string name = names[i];
                if (name != component && FindComponent(out, name)) {
                    component = name;
                    found = true;
                }
            }
            if (!found) {
                missing = true;
                if (!names.empty()) {
                    component = names[0];
                }
            }
        }
        out += component;
        if (end < normal.size()) {
            out += '/';
        }
        pos = end + 1;
    }
    return out;
}

bool StatPath(const char* path, struct stat& info) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    return stat(NativePath(path).c_str(), &info) == 0;
}

} // namespace

std::string NativePath(const char* path) {
    return NativePath(path, nullptr);
}

std::string NativePath(const char* path, ComponentNames namer) {
    if (path == nullptr || *path == '\0') {
        return "";
    }
    std::string normal = detail::NormalizeSeparators(path);
    struct stat info;
    if (stat(normal.c_str(), &info) == 0) {
        return normal;
    }
    return ResolveComponents(normal, namer);
}

std::FILE* OpenFile(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0' || mode == nullptr) {
        return nullptr;
    }
    return std::fopen(NativePath(path).c_str(), mode);
}

bool FileExists(const char* path) {
    struct stat info;
    return StatPath(path, info);
}

bool IsDirectory(const char* path) {
    struct stat info;
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool MakeWritable(const char* path) {
    struct stat info;
    if (!StatPath(path, info)) {
        return false;
    }
    const std::string native = NativePath(path);
    if (chmod(native.c_str(), info.st_mode | S_IRUSR | S_IWUSR) != 0) {
        return false;
    }
    return access(native.c_str(), W_OK) == 0;
}

bool CanReadWrite(const char* path) {
    struct stat info;
    return StatPath(path, info) && access(NativePath(path).c_str(), R_OK | W_OK) == 0;
}

bool CopyFile(const char* source, const char* target, bool failIfExists) {
    if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0') {
        return false;
    }
    const int in = open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        return false;
    }
    const std::string native = NativePath(target);
    struct stat existing;
    if (stat(native.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
        existing.st_ino == info.st_ino) {
        // Copying a file onto itself would truncate it before reading it.
        close(in);
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    const int out = open(native.c_str(), flags, info.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> block(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) {
            break;
        }
    }
    // A copy keeps the source's time of last change, as the system's copies do.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out, times);
    if (close(out) != 0) {
        ok = false;
    }
    close(in);
    return ok;
}

bool TruncateStream(std::FILE* file, long size) {
    if (file == nullptr || size < 0) {
        return false;
    }
    // The bytes still in the stream's buffer belong after the cut: dropped, not written.
    __fpurge(file);
    std::clearerr(file);
    if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
        return false;
    }
    return std::fseek(file, size, SEEK_SET) == 0;
}

bool RemoveFile(const char* path) {
    return path != nullptr && *path != '\0' && unlink(NativePath(path).c_str()) == 0;
}

bool GetFileWriteTime(const char* path, uint64_t& out) {
    struct stat info;
    if (!StatPath(path, info)) {
        return false;
    }
    out = detail::FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

bool GetFileChangeTime(const char* path, uint64_t& out) {
    struct stat info;
    if (!StatPath(path, info)) {
        return false;
    }
    const uint64_t modified = detail::FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    const uint64_t changed = detail::FileTimeFromUnix(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    out = modified > changed ? modified : changed;
    return true;
}

bool RenameFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
        return false;
    }
    return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool RenameFileAsWritten(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
        return false;
    }
    const std::string normal = detail::NormalizeSeparators(to);
    const size_t slash = normal.rfind('/');
    const std::string written = slash == std::string::npos
                                    ? normal
                                    : NativePath(normal.substr(0, slash).c_str()) + normal.substr(slash);
    const std::string found = NativePath(to);
    if (rename(NativePath(from).c_str(), written.c_str()) != 0) {
        return false;
    }
    struct stat moved;
    struct stat other;
    if (found != written && stat(written.c_str(), &moved) == 0 && stat(found.c_str(), &other) == 0 &&
        (moved.st_dev != other.st_dev || moved.st_ino != other.st_ino)) {
        unlink(found.c_str());
    }
    return true;
}

bool SyncFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // Any descriptor of a file syncs all its data; a folder opens read-only as well.
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

bool RenameFileDurably(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
        return false;
    }
    if (!SyncFile(from)) {
        return false;
    }
    const std::string target = NativePath(to);
    if (rename(NativePath(from).c_str(), target.c_str()) != 0) {
        return false;
    }
    // The rename itself lives in the folder: until that is written out, a crash may bring the old name back.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    SyncFile(folder.c_str());
    return true;
}

bool CreateDirectory(const char* path) {
    return path != nullptr && *path != '\0' && mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool RemoveDirectory(const char* path) {
    return path != nullptr && *path != '\0' && rmdir(NativePath(path).c_str()) == 0;
}

std::string GetCurrentDirectory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "";
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string path = buffer.data();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool SetCurrentDirectory(const char* path) {
    return path != nullptr && *path != '\0' && chdir(NativePath(path).c_str()) == 0;
}

} // namespace platform
