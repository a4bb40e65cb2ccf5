#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// True when the rest of a pattern matches an empty rest of a name: only '*', or ".*" with any number of '*',
// so that "*.*" and "name.*" also match names without a dot.
bool MatchesEmpty(const char* pattern) {
    while (*pattern == '*') {
        ++pattern;
    }
    if (*pattern == '.' && pattern[1] == '*') {
        ++pattern;
        while (*pattern == '*') {
            ++pattern;
        }
    }
    return *pattern == '\0';
}

// '*' matches any run of bytes, '?' exactly one; letters compare without regard to case.
bool WildcardMatch(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = pattern++;
            starName = name;
        } else if (*pattern != '\0' &&
                   (*pattern == '?' || detail::LowerAscii(*pattern) == detail::LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    return MatchesEmpty(pattern);
}

std::string UpperAscii(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// "." and ".." first, then by name without regard to case, ties in byte order.
bool ListedBefore(const std::string& a, const std::string& b) {
    const int rankA = a == "." ? 0 : a == ".." ? 1 : 2;
    const int rankB = b == "." ? 0 : b == ".." ? 1 : 2;
    if (rankA != rankB) {
        return rankA < rankB;
    }
    const std::string upperA = UpperAscii(a);
    const std::string upperB = UpperAscii(b);
    return upperA != upperB ? upperA < upperB : a < b;
}

bool IsDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void FillFindData(const char* name, const struct stat& info, FindData& out) {
    out = FindData{};
    if (S_ISDIR(info.st_mode)) {
        out.attributes |= kAttrDirectory;
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        out.attributes |= kAttrReadOnly;
    }
    if (name[0] == '.' && !IsDotName(name)) {
        out.attributes |= kAttrHidden;
    }
    if (out.attributes == 0) {
        out.attributes = kAttrNormal;
    }
    out.creationTime = detail::FileTimeFromUnix(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    out.lastAccessTime = detail::FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    out.lastWriteTime = detail::FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    out.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
    std::memcpy(out.name, name, std::strlen(name) + 1);
}

} // namespace

struct FileFinder::State {
    // The searched folder stays open so that the details of each match are read relative to it, whatever
    // the current directory does meanwhile.
    int folder = -1;
    std::vector<std::string> names;
    size_t next = 0;

    ~State() {
        if (folder >= 0) {
            close(folder);
        }
    }
};

FileFinder::~FileFinder() {
    Close();
}

void FileFinder::Close() {
    delete state_;
    state_ = nullptr;
}

bool FileFinder::First(const char* pattern, FindData& out) {
    Close();
    if (pattern == nullptr || *pattern == '\0') {
        return false;
    }
    const std::string normal = detail::NormalizeSeparators(pattern);
    const size_t slash = normal.rfind('/');
    const std::string namePattern = slash == std::string::npos ? normal : normal.substr(slash + 1);
    if (namePattern.empty()) {
        return false;
    }
    std::string folder = ".";
    if (slash == 0) {
        folder = "/";
    } else if (slash != std::string::npos) {
        folder = NativePath(normal.substr(0, slash).c_str());
    }

    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return false;
    }
    // fdopendir takes over the descriptor it is given, so the listing reads a duplicate.
    const int listFd = dup(folderFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            close(listFd);
        }
        close(folderFd);
        return false;
    }
    state_ = new State;
    state_->folder = folderFd;
    const bool everything = namePattern == "*" || namePattern == "*.*";
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strlen(name) >= sizeof out.name || std::strchr(name, '\\') != nullptr) {
            continue;
        }
        if (everything || WildcardMatch(namePattern.c_str(), name)) {
            state_->names.emplace_back(name);
        }
    }
    closedir(dir);
    std::sort(state_->names.begin(), state_->names.end(), ListedBefore);
    return Next(out);
}

bool FileFinder::Next(FindData& out) {
    if (state_ == nullptr) {
        return false;
    }
    while (state_->next < state_->names.size()) {
        const std::string& name = state_->names[state_->next++];
        struct stat info;
        // A match that vanished since First is passed over.
        if (fstatat(state_->folder, name.c_str(), &info, 0) == 0 ||
            fstatat(state_->folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            FillFindData(name.c_str(), info, out);
            return true;
        }
    }
    return false;
}

} // namespace platform
