/*
 * Makes a unique folder on disk, fills it with plain or gzip files on request and deletes it when
 * its object dies. Both writers create missing parent folders before opening the file. The
 * clean-up code takes error codes, so a failed removal or change of folder throws nothing from a
 * destructor.
 */
#include "temp_dir.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varonda-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the buffer must be writable.
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        std::abort();
    }
    path_ = made;
}

TempDir::~TempDir() {
    // Asked to keep what a run left (a rare failure's traces are read afterwards): the folder stays, named.
    if (const char* keep = std::getenv("VARONDA_KEEP_TEMP"); keep != nullptr && keep[0] != '\0') {
        std::fprintf(stderr, "kept the scratch folder %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each sub-folder gets its permissions before the iterator steps into it, so folders a test
    // made read-only can still be emptied.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    const std::string path = File(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path;
}

std::string TempDir::WriteGzip(const std::string& relative, const std::string& bytes) const {
    const std::string path = File(relative);
    fs::create_directories(fs::path(path).parent_path());
    gzFile file = gzopen(path.c_str(), "wb9");
    if (file == nullptr) {
        std::abort();
    }
    if (!bytes.empty()) {
        gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    gzclose(file);
    return path;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ReadGzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "";
    }
    std::string text;
    char block[4096];
    int got;
    // 10000 bytes arrive as 4096, 4096 and 1808; then 0 ends the loop, as does -1 on damaged data,
    // keeping the text already read.
    while ((got = gzread(file, block, sizeof block)) > 0) {
        text.append(block, static_cast<size_t>(got));
    }
    gzclose(file);
    return text;
}

// The old folder is saved before the change, so nested objects must end in reverse order.
ScopedCurrentDir::ScopedCurrentDir(const std::string& path) : previous_(fs::current_path().string()) {
    fs::current_path(path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}
