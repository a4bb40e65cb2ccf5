#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/dir_listing.h"
#include "core/name_tree.h"
#include "core/text_buffer.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/files.h"

namespace {

// The name of the first profile when the login name cannot name one.
constexpr const char* kFallbackPlayerName = "Player";
// The longest login name a first profile takes.
constexpr size_t kMaxDefaultNameLength = 24;
constexpr const char* kProfileFilePattern = "*.PLR";
constexpr const char* kProfileExtension = ".PLR";
constexpr const char* kQuickChatFile = "quickChatText.txt";
constexpr const char* kNoPlayerSwitch = "noPlayer";

// Escaped profile paths are built in a work buffer of this size.
constexpr int kEscapeWorkSize = 512;
// The escaped player folder in front of "quickChatText.txt" keeps at most this many characters.
constexpr int kQuickChatFolderLength = 237;
// Longest season database path (season folder + file name).
constexpr int kMaxDatabasePath = 255;

// The first profile is named after the user (the login name) until the profile pages let the player type a
// name; a login name that cannot name a profile folder gives "Player".
std::string DefaultPlayerName() {
    const std::string login = platform::LoginName();
    if (login.empty() || login.size() > kMaxDefaultNameLength) {
        return kFallbackPlayerName;
    }
    for (char c : login) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain) {
            return kFallbackPlayerName;
        }
    }
    return login[0] == '.' ? kFallbackPlayerName : login;
}

char LowerProfileChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualProfileNames(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerProfileChar(*a) != LowerProfileChar(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// Copies at most size - 1 characters of text and terminates; nothing for a null buffer or size.
void CopyProfileText(char* buffer, int size, const char* text) {
    if (buffer != nullptr && size > 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
    }
}

bool ProfileControllerPresent(int controller) {
    return PlayerFile::links.isControllerPresent != nullptr &&
           PlayerFile::links.isControllerPresent(controller);
}

// Season folder + file name into path; false when the text would be longer than kMaxDatabasePath.
bool FormatDatabasePath(const char* fileName, char (&path)[kMaxDatabasePath + 1]) {
    const int length = std::snprintf(path, sizeof path, "%s%s", gConfig.SeasonDataFolder(), fileName);
    return length >= 0 && length <= kMaxDatabasePath;
}

// Loads the profile written last under the save folder (any depth). Found is false when there is none; the
// result is then -1.
int LoadNewestProfile(PlayerFile& profile, bool& found) {
    const char* saveFolder = gConfig.SaveFolder();
    DirListing listing;
    listing.Scan(kProfileFilePattern, true, saveFolder, true);
    listing.Sort(kDirSortNewestFirst);
    found = false;
    if (!listing.First()) {
        return -1;
    }
    const char* relative = listing.CurrentPath();
    if (relative == nullptr) {
        return -1;
    }
    found = true;
    const std::string path = std::string(saveFolder) + relative;
    return profile.LoadFromPath(path.c_str());
}

} // namespace

int PlayerFile::FormatPlayerFolder(const char* name, char* buffer, int size) const {
    if (name == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s%s\\", gConfig.SaveFolder(), name);
    return 0;
}

int PlayerFile::FormatProfilePath(const char* name, char* buffer, int size) const {
    if (name == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s%s\\%s%s", gConfig.SaveFolder(), name, name,
                  kProfileExtension);
    return 0;
}

int PlayerFile::GetSafeProfileName(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    char escaped[kEscapeWorkSize];
    if (!EscapeFileName(profilePath, escaped, kEscapeWorkSize)) {
        escaped[0] = '\0';
    }
    char* slash = std::strrchr(escaped, '\\');
    if (slash == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    slash[1] = '\0';
    CopyProfileText(buffer, size, escaped);
    return 0;
}

int PlayerFile::GetPlayerName(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    const char* networkName = links.networkName != nullptr ? links.networkName() : nullptr;
    if (networkName != nullptr && networkName[0] != '\0') {
        CopyProfileText(buffer, size, networkName);
        return 0;
    }
    const char* slash = std::strrchr(profilePath, '\\');
    CopyProfileText(buffer, size, slash != nullptr ? slash + 1 : profilePath);
    if (const char* extension = FindNoCase(buffer, kProfileExtension)) {
        buffer[extension - buffer] = '\0';
    }
    return 0;
}

bool PlayerFile::GetVehicleFileName(char* buffer, int size) const {
    const char* file = vehicleFile.value.Text();
    const char* slash = std::strrchr(file, '\\');
    CopyProfileText(buffer, size, slash != nullptr ? slash + 1 : file);
    return true;
}

int PlayerFile::LoadFirstProfile() {
    bool found = false;
    const int result = LoadNewestProfile(*this, found);
    if (found) {
        return result;
    }
    const std::string name = DefaultPlayerName();
    CreatePlayer(name.c_str());
    // Only once: when the default player could not be written, there is still no profile to load, and
    // listing again would never end.
    const int created = LoadNewestProfile(*this, found);
    if (!found) {
        TRACE(1, "Could not create the default player in %s", FileSystemPath(gConfig.SaveFolder()).c_str());
    }
    // A player named after the login plays at once; one the game could only call "Player" (or none at all)
    // is asked for a name first.
    newProfilePrompt = !found || name == kFallbackPlayerName ? 1 : 0;
    // Only a stand-in the player is asked to replace goes when the first named profile is added: one named
    // after the login is played at once, and its settings and career are the player's own.
    defaultProfileCleanup = newProfilePrompt;
    return created;
}

int PlayerFile::LoadFromPath(const char* pathOrName) {
    if (pathOrName == nullptr) {
        return -1;
    }
    // The text may be this profile's own path, so it is copied before the path is rewritten.
    const std::string text(pathOrName);
    SetProfilePath(text.c_str());
    if (FindNoCase(text.c_str(), gConfig.SaveFolder()) == nullptr) {
        FormatProfilePath(text.c_str(), profilePath, kPathSize);
    }
    return Load();
}

int PlayerFile::CreatePlayer(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    const std::string player(name);
    // A new player: the file made now is this profile's own, whatever lay there before.
    profileUnread_ = false;
    FormatPlayerFolder(player.c_str(), profilePath, kPathSize);
    // Made where the file class will look for it: the folders that exist by their names, the player's
    // own folder escaped.
    MakeDirectories(profilePath);
    FormatProfilePath(player.c_str(), profilePath, kPathSize);

    SetBasicControls(ProfileControllerPresent(0) ? 2 : 1);
    if (gSceneList.Count() > 0) {
        gSceneList.ApplyCurrent(this);
    }
    if (gVehicleList.Count() > 0) {
        if (const VehicleEntry* vehicle = gVehicleList.GetCurrent()) {
            vehicleFile.Set(vehicle->vehicleFile.Text());
            driverName.Set(vehicle->driver);
        }
        if (links.selectDriverOfVehicle != nullptr) {
            links.selectDriverOfVehicle(vehicleFile.value.Text());
        }
    }
    CopyQuickChatText();
    ApplyPresets(true);
    if (links.clearAutoLoadList != nullptr) {
        links.clearAutoLoadList();
    }
    Save();
    return 0;
}

void PlayerFile::CopyQuickChatText() {
    char folder[kQuickChatFolderLength + 1];
    GetSafeProfileName(folder, sizeof folder);
    const std::string target = std::string(folder) + kQuickChatFile;
    const std::string source = std::string(gConfig.SaveFolder()) + kQuickChatFile;
    platform::CopyFile(FileSystemPath(source.c_str()).c_str(), FileSystemPath(target.c_str()).c_str(), false);
}

bool PlayerFile::SwitchGameDatabase(const char* fileName) {
    if (fileName == nullptr || EqualProfileNames(fileName, gdb.value.Text())) {
        return false;
    }
    char path[kMaxDatabasePath + 1];
    if (!FormatDatabasePath(gdb.value.Text(), path)) {
        return false;
    }
    gGameDatabase.RemoveFile(path);
    if (!FormatDatabasePath(fileName, path) || !gGameDatabase.LoadFile(path, nullptr)) {
        return false;
    }
    // The caller may pass a text that lives in one of this profile's entries; the copy outlives their
    // changes below.
    const std::string name(fileName);
    SaveCareer();
    gdb.Set(name.c_str());
    LoadCareer();
    return true;
}

void PlayerFile::SavePreviousSelection() {
    previousGameDatabase.Set(gdb.value.Text());
    previousVehicleFile.Set(vehicleFile.value.Text());
}

void PlayerFile::RestorePreviousSelection() {
    if (!previousGameDatabase.value.Empty()) {
        const std::string database(previousGameDatabase.value.Text());
        SwitchGameDatabase(database.c_str());
        previousGameDatabase.Set("");
    }
    if (!previousVehicleFile.value.Empty()) {
        vehicleFile.Set(previousVehicleFile.value.Text());
        previousVehicleFile.Set("");
    }
}

void PlayerFile::ParseCommandLine(const char* commandLine) {
    if (FindNoCase(commandLine, kNoPlayerSwitch) != nullptr) {
        noLocalDriver = 1;
    }
}

int PlayerFile::Enter() {
    TRACE(2, "Entered PlayerFile::Enter()");
    return LoadFirstProfile();
}

int PlayerFile::Setup() {
    TRACE(2, "Entered PlayerFile::Setup()");
    Save();
    return Load() != 0 ? 1 : 0;
}

int PlayerFile::Restart() {
    TRACE(2, "Entered PlayerFile::Restart()");
    return 0;
}

int PlayerFile::Post() {
    TRACE(2, "Entered PlayerFile::Post()");
    Save();
    return 0;
}
