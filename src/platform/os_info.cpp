/*
 * Finds out about the machine and the user: the program's own path, the home, documents and data
 * folders, the login name, write access and the kernel version. The lookups go by environment
 * variables first and then by a settings file, the user database or a customary default. An empty
 * string means that a folder or name was not found, but in FolderWriteProblem it means that
 * nothing is wrong. DocumentsFolder and DataHomeFolder also create the folder they name.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a quoted "$HOME/..." or absolute path, with
// backslash escapes. Empty when the file or the line is missing or malformed.
std::string ReadDocumentsSetting(const std::string& file, const std::string& home) {
    // A file that cannot be opened makes the first getline fail, so the result is then empty
    // without a separate test.
    std::ifstream in(file);
    std::string line;
    std::string value;
    // The loop runs to the end of the file, so the last usable line wins over earlier ones.
    while (std::getline(in, line)) {
        size_t pos = line.find_first_not_of(" \t");
        // 18 is the length of the key with its equals sign. A line that starts with # does not
        // match and is passed over.
        if (pos == std::string::npos || line.compare(pos, 18, "XDG_DOCUMENTS_DIR=") != 0) {
            continue;
        }
        pos += 18;
        if (pos >= line.size() || line[pos] != '"') {
            continue;
        }
        std::string text;
        bool closed = false;
        for (++pos; pos < line.size(); ++pos) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the value.
            if (line[pos] == '\\' && pos + 1 < line.size()) {
                text.push_back(line[++pos]);
            } else if (line[pos] == '"') {
                closed = true;
                break;
            } else {
                text.push_back(line[pos]);
            }
        }
        if (!closed) {
            continue;
        }
        // The name must end there or be followed by a slash: with home "/home/u", "$HOME/Docs"
        // becomes "/home/u/Docs", while "$HOMEWORK/x" is ignored. Other relative paths are ignored
        // too.
        if (text.compare(0, 5, "$HOME") == 0 && (text.size() == 5 || text[5] == '/')) {
            value = home + text.substr(5);
        } else if (!text.empty() && text[0] == '/') {
            value = text;
        }
    }
    return value;
}

} // namespace

// On Linux this link leads to the running executable, whatever the working directory or argv[0]
// may be.
std::string ModuleFileName() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// Relies on HOME alone and, unlike HomeFolder, does not ask the user database.
std::string DocumentsFolder() {
    const char* homeVariable = std::getenv("HOME");
    if (homeVariable == nullptr || homeVariable[0] == '\0') {
        return "";
    }
    const std::string home = homeVariable;
    const char* configVariable = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        (configVariable != nullptr && configVariable[0] == '/') ? configVariable : home + "/.config";

    std::string folder = ReadDocumentsSetting(config + "/user-dirs.dirs", home);
    if (folder.empty()) {
        folder = home + "/Documents";
    }
    // The size test keeps the root folder "/" from being stripped to nothing.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::error_code error;
    // The error is not looked at here, because the next line decides: only a real directory is
    // returned, and a plain file of that name gives an empty string.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? folder : std::string();
}

std::string HomeFolder() {
    const char* homeVariable = std::getenv("HOME");
    if (homeVariable != nullptr && homeVariable[0] != '\0') {
        return homeVariable;
    }
    // Started without HOME (a service, "env -i", a cron job): the user's home is the one the user database
    // names, as for any other program of the user's.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    // getpwuid_r returns 0 even when the user has no record, so found is tested too. The strings
    // lie in buffer, and the return copies them before it goes away. A record too large for the
    // buffer counts as not found.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    return "";
}

std::string DataHomeFolder() {
    const char* dataVariable = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // A relative value is ignored, as the XDG base directory rules demand.
    if (dataVariable != nullptr && dataVariable[0] == '/') {
        folder = dataVariable;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return "";
        }
        folder = home + "/.local/share";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // A folder that cannot be made is still named: whoever makes the game's folder in it says why it cannot.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::string LoginName() {
    // USER wins over LOGNAME, and the user database is asked only when both are unset or empty.
    for (const char* variable : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return "";
}

// Any value other than an empty one or exactly "0" counts as yes, even "no" or "00".
bool InstallFolderRequested() {
    const char* value = std::getenv("VARONDA_INSTALL_FOLDER");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// access judges by the real user ID, and the answer holds only for the moment of the call.
bool MayWriteInstallFolder(const char* folder) {
    if (folder == nullptr || *folder == '\0') {
        return false;
    }
    return access(NativePath(folder).c_str(), W_OK) == 0;
}

std::string FolderWriteProblem(const char* folder) {
    if (folder == nullptr || *folder == '\0') {
        return std::strerror(ENOENT);
    }
    // errno is read within the same expression, before the temporary path is destroyed and could
    // disturb it.
    return access(NativePath(folder).c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
}

// When uname fails, out keeps its old content.
bool GetOsVersion(OsVersion& out) {
    utsname name;
    if (uname(&name) != 0) {
        return false;
    }
    out = OsVersion{};
    out.family = OsFamily::Linux;
    char* end = nullptr;
    // Parsing stops at the first character that is not a digit: "6.8.0-45-generic" gives major 6,
    // then minor 8 from the text after the dot.
    out.major = static_cast<int>(std::strtol(name.release, &end, 10));
    if (end != nullptr && *end == '.') {
        out.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    }
    return true;
}

} // namespace platform
