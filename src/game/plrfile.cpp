#include "game/plrfile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/player_notices.h"

namespace {

// The configuration's grid size before its file is read. The global profile is built before the
// configuration object may be touched, so it takes this value for its "Opponents" defaults.
constexpr int kBuiltInGridSize = 22;

constexpr int kMaxVehicles = 104;

// Escaped names are built in buffers of this size (as the file class does).
constexpr int kEscapedSize = 1024;

const char* const kModePrefixes[PlayerFile::kModeCopies] = {"CURNT ", "PRACT ", "QUICK ", "GPRIX ",
                                                            "CHAMP ", "MULTI ", "RPLAY "};

// Copies text into buffer (size bytes) when it fits with its terminator; false otherwise.
bool CopyIfFits(char* buffer, int size, const char* text) {
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(size) <= length) {
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}

// The name with everything from its last "." on removed, unless that "." is its first character.
void CutExtension(char* name) {
    char* dot = std::strrchr(name, '.');
    if (dot != nullptr && dot != name) {
        *dot = '\0';
    }
}

} // namespace

const char PlayerFile::kBanner[] = "//*****************************************************************\n"
                                   "//*                                                               *\n"
                                   "//*  Player File                                                  *\n"
                                   "//*                                                               *\n"
                                   "//*  Edit at your own risk!                                       *\n"
                                   "//*                                                               *\n"
                                   "//*  Values outside an entry's range are clamped when it is read; *\n"
                                   "//*  lines the game does not know are ignored.                    *\n"
                                   "//*                                                               *\n"
                                   "//*****************************************************************\n";

static_assert(sizeof PlayerFile::kBanner == PlayerFile::kBannerLength + 1, "ten lines of 67 characters");

PlayerFileLinks PlayerFile::links;

PlayerFile gPlayerFile(kBuiltInGridSize);

bool FormatModeKey(int index, const char* baseKey, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return false;
    }
    buffer[0] = '\0';
    if (index < 0 || index >= PlayerFile::kModeCopies || baseKey == nullptr) {
        return false;
    }
    const int length =
        std::snprintf(buffer, static_cast<size_t>(size), "%s%s", kModePrefixes[index], baseKey);
    if (length < 0 || length >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

PlayerFile::PlayerFile() : PlayerFile(gConfig.GetGridSize()) {}

PlayerFile::PlayerFile(int gridSize) {
    DefineEntries(gridSize);
}

void PlayerFile::DefineEntries(int gridSize) {
    entryList.SetRegistering(true);
    DefineSceneToGraphicsEntries();
    DefineGameAndMultiplayerEntries(gridSize);
    DefineControlEntries();
    entryList.SetRegistering(false);
}

void PlayerFile::SetProfilePath(const char* path) {
    profilePath[0] = '\0';
    if (path != nullptr) {
        std::snprintf(profilePath, sizeof profilePath, "%s", path);
    }
}

int PlayerFile::SessionVehicleCount(bool hasLocalDriver) const {
    const int mode = settingsType.value;
    if (mode == static_cast<int>(GameMode::Multiplayer)) {
        return 0;
    }
    const int copy = (mode >= 0 && mode < kModeCopies) ? mode : 0;
    int64_t count = static_cast<int64_t>(opponents[copy].value) + (hasLocalDriver ? 1 : 0);
    if (count < 1) {
        count = 1;
    } else if (count > kMaxVehicles) {
        count = kMaxVehicles;
    }
    return static_cast<int>(count);
}

int PlayerFile::RefuseDamaged(const char* why) {
    profileUnread_ = true;
    char text[GameSession::kRefusalSize];
    std::snprintf(text, sizeof text,
                  "The profile %s is damaged (%s): it is kept as it is and not saved over; mend or remove it",
                  FileSystemPath(profilePath).c_str(), why);
    gSession.Refuse("%s", text);
    // The menus run on defaults over it: the player is told there too, or nothing would say that what is
    // played now is not kept.
    gPlayerNotices.Add(text);
    return -1;
}

int PlayerFile::Load() {
    profileUnread_ = false;
    TextFile file;
    if (!file.OpenRead(profilePath, 1)) {
        return FileNameExists(profilePath) ? RefuseDamaged("it cannot be opened") : -1;
    }
    // A damaged profile (a compressed one cut short) counts as one that cannot be read: nothing changes.
    if (!file.ReadsWhole()) {
        return RefuseDamaged("it cannot be read to its end");
    }
    char unescaped[kPathSize];
    if (UnescapeFileName(profilePath, unescaped, kPathSize)) {
        std::memcpy(profilePath, unescaped, sizeof profilePath);
    }

    const bool controllerPresent = links.isControllerPresent != nullptr && links.isControllerPresent(0);
    SetBasicControls(controllerPresent ? 2 : 1);

    // Every save writes all the entries: a file that gives none (emptied, garbage) is no profile, and
    // taken as one it would run the session on defaults that name no track or car.
    if (entryList.ReadAll(file) == 0) {
        return RefuseDamaged("it holds no setting of the game");
    }

    fidelityUnilateralNeutralizer.value = fidelityUnilateralNeutralizer.value > 0 ? 1 : 0;
    if (vfx3DHeadTracking.value != 0 && optionsNumControls.value < 34) {
        optionsNumControls.value = 34;
    }
    if (gearSelectButtonHold.value != 0 && optionsNumControls.value < 33) {
        optionsNumControls.value = 33;
    }
    if (links.selectSceneByFile != nullptr) {
        links.selectSceneByFile(sceneFile.value.Text());
    }
    const bool hasLocalDriver = links.hasLocalDriver != nullptr ? links.hasLocalDriver() : noLocalDriver == 0;
    if (links.setVehicleCount != nullptr) {
        links.setVehicleCount(SessionVehicleCount(hasLocalDriver));
    }
    LoadCareer();
    SetSettingsType(settingsType.value);
    if (links.loadAutoLoadList != nullptr) {
        links.loadAutoLoadList();
    }
    if (links.selectDriverOfVehicle != nullptr) {
        links.selectDriverOfVehicle(vehicleFile.value.Text());
    }
    file.Close();
    return 0;
}

int PlayerFile::Save() {
    if (profilePath[0] == '\0') {
        TRACE(1, "No profile file to save to");
        return 0;
    }
    if (profileUnread_) {
        TRACE(1, "The damaged profile %s is kept: not saved over", FileSystemPath(profilePath).c_str());
        return 0;
    }
    char tempName[kPathSize + 8];
    std::snprintf(tempName, sizeof tempName, "%s", profilePath);
    CutExtension(tempName);
    std::strcat(tempName, ".TMP");

    MakeFileWritable(profilePath);
    MakeFileWritable(tempName);
    TRACE(2, "Attempting to save to %s", FileSystemPath(tempName).c_str());

    // The old profile stays untouched until the new one is completely on disk; only then does the rename
    // replace it in one step.
    bool written = false;
    TextFile file;
    if (file.OpenWrite(tempName, 0, 1, true)) {
        const bool allWritten = entryList.WriteAll(file, kBanner);
        written = file.Close() && allWritten;
    }

    // The profile goes in place first and the career only after it: a save cut short between the two (a
    // failed profile, a killed process) leaves the career no further on than the profile it belongs to.
    bool saved = false;
    char escapedProfile[kEscapedSize];
    // Named as the file system has them: the system names' folders may differ in case from those on disk.
    const std::string profileFile = FileSystemPath(profilePath);
    const std::string temporaryFile = FileSystemPath(tempName);
    if (!EscapeFileName(profilePath, escapedProfile, kEscapedSize)) {
        TRACE(1, "Could not save the profile %s", profileFile.c_str());
    } else if (!written) {
        TRACE(1, "Could not write %s; the profile %s was not changed", temporaryFile.c_str(),
              profileFile.c_str());
        if (!IsFolderName(tempName)) {
            RemoveFile(tempName);
        }
    } else {
        // Written out to the disk before and after the rename, so a crash leaves the old or the new profile.
        saved = ReplaceFile(tempName, profilePath);
        TRACE(2, "Retcode: %d for renaming to %s", saved ? 0 : -1, profileFile.c_str());
        if (!saved) {
            TRACE(1, "Could not rename %s to %s; the profile was not changed", temporaryFile.c_str(),
                  profileFile.c_str());
        }
    }
    if (saved) {
        SaveCareer();
    } else {
        TRACE(1, "The career was not saved either, to stay with its profile");
    }
    if (links.saveAutoLoadList != nullptr) {
        links.saveAutoLoadList(*this);
    }
    return 0;
}

int PlayerFile::GetCareerFileName(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    buffer[0] = '\0';
    TextBuffer name;
    const char* slash = std::strrchr(profilePath, '\\');
    if (slash != nullptr) {
        const std::string folder(profilePath, static_cast<size_t>(slash - profilePath + 1));
        name.Assign(folder.c_str());
    }
    TextBuffer base;
    base.Assign(gdb.value.Text());
    const char* gdbText = base.Text();
    const char* dot = std::strrchr(gdbText, '.');
    if (dot != nullptr && dot != gdbText) {
        base.Erase(static_cast<int>(dot - gdbText), base.Length());
    }
    name.Append(base.Text());
    name.Append(".bch");
    if (size - name.Length() < 2) {
        return -1;
    }
    CopyIfFits(buffer, size, name.Text());
    return 0;
}

void PlayerFile::LoadCareer() {
    career.Reset();
    StoreChampionshipSettings();
    char name[kPathSize * 2];
    careerKept_ = false;
    if (GetCareerFileName(name, sizeof name) == 0 && !career.Load(name) && !career.Damage().empty()) {
        careerKept_ = true;
        gSession.WarnPlayer(
            "The career file %s is damaged (%s): it is kept as it is, and a new career is not saved "
            "over it; mend or remove it",
            FileSystemPath(name).c_str(), career.Damage().c_str());
    }
    RestoreChampionshipSettings();
}

void PlayerFile::SaveCareer() {
    StoreChampionshipSettings();
    char name[kPathSize * 2];
    if (GetCareerFileName(name, sizeof name) != 0) {
        TRACE(1, "No career file name for the profile %s", FileSystemPath(profilePath).c_str());
        return;
    }
    if (careerKept_) {
        TRACE(1, "The damaged career file %s is kept: the career is not saved", FileSystemPath(name).c_str());
        return;
    }
    MakeFileWritable(name);
    if (!career.Save(name)) {
        TRACE(1, "Could not write the career file %s", FileSystemPath(name).c_str());
    }
}
