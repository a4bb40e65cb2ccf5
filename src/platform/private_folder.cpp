/*
 * Creates one scratch folder for the process at the first request, returns the same path with a
 * trailing slash afterwards, and deletes the folder with its contents at normal exit.
 */
#include "platform/private_folder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// Guards gScratchFolder, so that two first requests cannot each make a folder.
std::mutex gScratchLock;
std::string gScratchFolder;

void RemoveScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratchFolder, ignored);
}

} // namespace

std::string PrivateScratchFolder() {
    std::lock_guard<std::mutex> lock(gScratchLock);
    if (!gScratchFolder.empty()) {
        return gScratchFolder + "/";
    }
    std::vector<std::string> parents;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        parents.emplace_back(runtimeDir);
    }
    parents.emplace_back("/tmp");
    for (const std::string& parent : parents) {
        std::string pattern = parent + "/varonda-XXXXXX";
        // mkdtemp replaces the X's in place and creates the folder with access for its owner only.
        if (mkdtemp(pattern.data()) != nullptr) {
            static const bool registered = std::atexit(RemoveScratchFolder) == 0;
            (void)registered;
            gScratchFolder = pattern;
            return gScratchFolder + "/";
        }
    }
    // Nothing is stored on failure, so the next call tries again.
    return "";
}

} // namespace platform
