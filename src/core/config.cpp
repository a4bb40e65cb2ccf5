#include "core/config.h"

#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/auto_launch_settings.h"
#include "core/dir_listing.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"

Config gConfig;

namespace {

constexpr const char* kIniName = "RuvoGT.ini";
constexpr const char* kPerUserName = "Varonda\\";

// The configuration file is read in lines of at most 255 characters.
constexpr int kLineRead = 256;
// A value can never be longer than the line it came from.
constexpr int kValueSize = kLineRead;

struct FolderKey {
    const char* key;
    ConfigFolder folder;
    const char* defaultText;
    bool perUser; // moved under the per-user folder by the redirect
};

// A folder's name compared without regard to letter case or to which slash divides it.
std::string FolderKeyText(const std::string& folder) {
    std::string text = folder;
    for (char& c : text) {
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (text.empty() || text.back() != '\\') {
        text += '\\';
    }
    return text;
}

// Whether a per-user key's value names the private folder (the per-user folder's name, then the key's
// default) of another documents folder than the one that now holds privateFolder.
bool IsPrivateFolderElsewhere(const char* value, const char* defaultText, const std::string& privateFolder) {
    const std::string read = FolderKeyText(value);
    const std::string tail = FolderKeyText(std::string(kPerUserName) + defaultText);
    if (read == FolderKeyText(privateFolder) || read.size() <= tail.size() ||
        read.compare(read.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return read[read.size() - tail.size() - 1] == '\\';
}

// In the order the file is written.
constexpr FolderKey kFolderKeys[kConfigFolderCount] = {
    {"SEASONDIR", ConfigFolder::SeasonData, "SeasonData\\", false},
    {"SOUNDDIR", ConfigFolder::Sound, "Audio\\", false},
    {"VEHICLESOUND", ConfigFolder::VehicleSound, "Audio\\Vehicle\\", false},
    {"OPTIONSANIM", ConfigFolder::OptionsAnim, "Options\\Anim\\", false},
    {"OPTIONSFLAGS", ConfigFolder::OptionsFlags, "Options\\Flags\\", false},
    {"OPTIONSSOUNDS", ConfigFolder::OptionsSounds, "Audio\\Options\\", false},
    {"OPTIONSDIR", ConfigFolder::Options, "Options\\", false},
    {"REPLAYDIR", ConfigFolder::Replay, "Replays\\", true},
    {"MOVIEDIR", ConfigFolder::Movie, "Movies\\", false},
    {"TRACKSDIR", ConfigFolder::Tracks, "Circuits\\", false},
    {"VEHICLESDIR", ConfigFolder::Vehicles, "Vehicles\\", false},
    {"DRIVERSDIR", ConfigFolder::Drivers, "Drivers\\", false},
    {"LOGDIR", ConfigFolder::Log, "Log\\", true},
    {"SAVEDIR", ConfigFolder::Save, "Save\\", true},
    {"MUSICDIR", ConfigFolder::Music, "Audio\\Music\\", false},
    {"CAMERAEDITORRESOURCEDIR", ConfigFolder::CameraEditor, "DevFiles\\CamEd\\", false},
};

// The systems on which a user without administrator rights gets private folders.
constexpr const char* kRedirectSystems[] = {"Windows XP", "Windows NT", "Windows 2000", "Linux"};

void AddTrailingBackslash(std::string& text) {
    if (!text.empty() && text.back() != '\\') {
        text += '\\';
    }
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The length of a folder's path as the game's paths hold it: escaped as the names it makes are.
int EscapedLength(const std::string& folder) {
    std::string escaped(folder.size() * 4 + 1, '\0');
    EscapeFileName(folder.c_str(), escaped.data(), static_cast<int>(escaped.size()));
    return static_cast<int>(std::strlen(escaped.c_str()));
}

// Whether "KEY=value" fits a line of the file as it is read back.
bool FitsLine(const char* key, const char* value) {
    return std::strlen(key) + 1 + std::strlen(value) <= static_cast<size_t>(kLineRead - 1);
}

// The configuration file's lines, whatever their ends: "\n", "\r\n" or a lone "\r" (files saved by old
// editors). A line holds at most 255 characters; a longer one is marked cut (its value would be a cut path,
// so the reader refuses it) and the rest of it is skipped, so the tail is never taken for a line of its own.
class IniLines {
public:
    IniLines(TextFile& file, const char* path) : file_(file), path_(path) {}

    // The next line, without its end, into line.line; false at the end of the file.
    bool Next(FileLine& line) {
        int length = 0;
        bool any = false;
        bool cut = false;
        for (int c = Get(); c >= 0; c = Get()) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (c == '\r') {
                if (Peek() == '\n') {
                    Get();
                }
                break;
            }
            if (length < kLineRead - 1) {
                line.line[length++] = static_cast<char>(c);
            } else {
                cut = true;
            }
        }
        line.line[length] = '\0';
        cut_ = cut;
        if (cut) {
            TRACE(1, "Line longer than %d characters refused in \"%s\": \"%.40s...\"", kLineRead - 1, path_,
                  line.line);
        }
        return any;
    }
    // Whether the line Next gave was longer than a line may be.
    bool Cut() const { return cut_; }

private:
    int Peek() {
        if (at_ == size_) {
            size_ = file_.Read(block_, static_cast<int>(sizeof block_));
            at_ = 0;
            if (size_ <= 0) {
                size_ = 0;
                return -1;
            }
        }
        return static_cast<unsigned char>(block_[at_]);
    }
    int Get() {
        const int c = Peek();
        if (c >= 0) {
            ++at_;
        }
        return c;
    }

    TextFile& file_;
    const char* path_;
    char block_[4096];
    int size_ = 0;
    bool cut_ = false;
    int at_ = 0;
};

// A decimal number as the runtime's atof reads it; false when nothing reads.
bool ReadDecimal(const char* text, float& out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text) {
        return false;
    }
    out = static_cast<float>(value);
    return true;
}

int TruncateSeconds(float seconds) {
    if (!std::isfinite(seconds)) {
        return 0;
    }
    if (seconds >= 2147483647.0f) {
        return 2147483647;
    }
    if (seconds <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return static_cast<int>(seconds);
}

} // namespace

ConfigEnvironment ConfigEnvironment::FromSystem() {
    ConfigEnvironment environment;
    environment.osName = [] {
        TextBuffer name;
        Config::GetOSName(name);
        return std::string(name.Text());
    };
    // The game's writable files (configuration, profiles, logs, replays) live in the user's data folder,
    // seeded from the install folder's defaults, which stay as shipped; only a user who asks for the install
    // folder, and may write it, keeps them there.
    environment.isAdministrator = [] { return platform::InstallFolderRequested() && IsUserAdministrator(); };
    environment.documentsFolder = [] { return platform::DataHomeFolder(); };
    return environment;
}

Config::Config() : environment_(ConfigEnvironment::FromSystem()) {
    SetDefaults();
}

void Config::SetDefaults() {
    iniPath_.Assign(kIniName);
    for (const FolderKey& key : kFolderKeys) {
        FolderField(key.folder).Assign(key.defaultText);
    }
    installSource_.Assign("");
    installTarget_.Assign("");
    commentaryFolder_.Assign("Audio\\Commentary\\");
    perUserFolder_.Assign("");
    videoGuid_.Assign("");
    videoDriver_ = 0;
    videoMode_ = 0;
    refreshRate_ = 0;
    gridSize_ = 22;
    cpuRating_ = 1;
    systemRam_ = 0;
    videoRam_ = 0;
    windowed_ = 0;
    runBenchmarks_ = 1;
    vsync_ = 0;
    objectDetail_ = 1;
    textureDetail_ = 1;
    fsaa_ = 0;
    vbStrategy_ = 1;
    version_ = -1.0f;
}

TextBuffer& Config::FolderField(ConfigFolder which) {
    const int index = static_cast<int>(which);
    assert(index >= 0 && index < kConfigFolderCount);
    if (which == ConfigFolder::CameraEditor) {
        return cameraEditorFolder_;
    }
    return folders_[index];
}

const char* Config::Folder(ConfigFolder which) const {
    return const_cast<Config*>(this)->FolderField(which).Text();
}

void Config::SetFolder(ConfigFolder which, const char* text) {
    if (text == nullptr) {
        return;
    }
    std::string folder(text);
    AddTrailingBackslash(folder);
    FolderField(which).Assign(folder.c_str());
}

void Config::SetGridSize(int value) {
    gridSize_ = value < 0 ? 0 : (value > kGridLimit ? kGridLimit : value);
}

void Config::ParseCommandLine(const char* commandLine) {
    if (commandLine == nullptr) {
        return;
    }
    const char* option = std::strstr(commandLine, "config=");
    if (option == nullptr) {
        return;
    }
    // The word after "config=" as "%s" reads it: leading white space skipped, up to the next white space.
    const char* word = option + std::strlen("config=");
    while (*word == ' ' || *word == '\t' || *word == '\n' || *word == '\r' || *word == '\v' ||
           *word == '\f') {
        ++word;
    }
    size_t length = 0;
    while (word[length] != '\0' && std::strchr(" \t\n\r\v\f", word[length]) == nullptr) {
        ++length;
    }
    if (length == 0) {
        return;
    }
    if (length > static_cast<size_t>(kMaxConfigName)) {
        TRACE(1, "Configuration file name longer than %d characters ignored", kMaxConfigName);
        return;
    }
    iniPath_.Assign(std::string(word, length).c_str());
}

bool Config::PerUserRedirect(std::string& perUserFolder) {
    const std::string osName = environment_.osName ? environment_.osName() : std::string("Unknown");
    bool redirectSystem = false;
    for (const char* name : kRedirectSystems) {
        if (osName == name) {
            redirectSystem = true;
        }
    }
    if (!redirectSystem || !environment_.isAdministrator || environment_.isAdministrator()) {
        return false;
    }
    const std::string documents =
        environment_.documentsFolder ? environment_.documentsFolder() : std::string();
    // Without a folder of the user's own the files would go to the install folder, which another user may
    // share or a package manager own: the game does not start rather than write there unasked.
    if (documents.empty()) {
        refusal_ = "No folder was found for the game's files of this user: HOME is not set and the user "
                   "database names no home folder. Set HOME or XDG_DATA_HOME to a folder of yours (or "
                   "VARONDA_INSTALL_FOLDER=1 to keep the files in the install folder). Nothing was written";
        return false;
    }
    // Every path the game makes below the folder must fit its paths whole: a path cut short would name a
    // folder outside it, and the game's files would be written there.
    if (const int length = EscapedLength(documents); length > kLongestDataFolder) {
        refusal_ =
            "The user data folder \"" + documents + "\" is " + std::to_string(length) +
            " characters long as the game's paths hold it (a byte outside plain ASCII counts as 4), and "
            "the game's files below it take a folder of at most " +
            std::to_string(kLongestDataFolder) +
            " characters: set XDG_DATA_HOME to a shorter folder. Nothing was written";
        return false;
    }
    perUserFolder = documents + "\\" + kPerUserName;
    const std::string iniPath = documents + "\\" + kPerUserName + kIniName;
    if (!IsFolderName(perUserFolder.c_str())) {
        MakeDirectories(perUserFolder.c_str());
        // The last folder made is this one: the system's reason is why it is not there.
        const int error = errno;
        if (!IsFolderName(perUserFolder.c_str())) {
            refusal_ = "The game keeps this user's files in \"" + FileSystemPath(perUserFolder.c_str()) +
                       "\", which cannot be made a folder (" +
                       (error == EEXIST ? std::string("a file has that name") : std::strerror(error)) +
                       "): remove or rename what is in the way, or set XDG_DATA_HOME to a folder of yours. "
                       "Nothing was written";
            return false;
        }
    }
    perUserFolder_.Assign(perUserFolder.c_str());
    iniPath_.Assign(iniPath.c_str());
    // A private folder without the file (the game stopped before copying it, or the user removed it) gets the
    // game's file too, or the game would start from the built-in defaults and lose the shipped settings. An
    // existing private copy is never overwritten.
    if (!FileNameExists(iniPath.c_str())) {
        platform::CopyFile(FileSystemPath(kIniName).c_str(), FileSystemPath(iniPath.c_str()).c_str(), true);
    }
    return true;
}

bool Config::Load(const char* path) {
    std::string perUserFolder;
    refusal_.clear();
    writeProblem_.clear();
    const bool redirect = PerUserRedirect(perUserFolder);
    if (!refusal_.empty()) {
        TRACE(1, "%s", refusal_.c_str());
        return false;
    }
    const std::string filePath(path != nullptr ? path : iniPath_.Text());

    TextFile file;
    if (!file.OpenRead(filePath.c_str(), 1)) {
        if (!Write(filePath.c_str())) {
            TRACE(1, "Could not create config file \"%s\"", FileSystemPath(filePath.c_str()).c_str());
            if (redirect) {
                // The user's own folder holds no settings and takes none: nothing the game did would stay.
                const std::string problem = platform::FolderWriteProblem(perUserFolder.c_str());
                refusal_ = "The configuration file \"" + FileSystemPath(filePath.c_str()) +
                           "\" can neither be read nor made (" +
                           (problem.empty() ? std::string("it cannot be written") : problem) +
                           "): make the folder writable, or set XDG_DATA_HOME to a folder of yours";
            }
            return false;
        }
        if (!file.OpenRead(filePath.c_str(), 1)) {
            TRACE(1, "Successfully created, but could not subsequently load \"%s\"",
                  FileSystemPath(filePath.c_str()).c_str());
            return false;
        }
    }

    damage_.clear();
    keptAutoLaunch_.clear();
    // A damaged file (a compressed one cut short) is refused before any value of it is taken.
    if (!file.ReadsWhole()) {
        TRACE(1, "Could not read config file \"%s\"", FileSystemPath(filePath.c_str()).c_str());
        damage_ = "it cannot be read to its end";
        return false;
    }

    enum class Section { Components, Install, AutoLaunch, Version };
    bool components = false;
    bool version = false;
    std::string longLine;
    std::array<bool, kConfigFolderCount> foldersRead{};
    FileLine line;
    IniLines lines(file, filePath.c_str());
    while (lines.Next(line)) {
        if (lines.Cut() || line.ProcessStr() != kLineNormal) {
            continue;
        }
        Section section;
        if (std::strstr(line.line, "[COMPONENTS]") != nullptr) {
            section = Section::Components;
        } else if (std::strstr(line.line, "[INSTALL]") != nullptr) {
            section = Section::Install;
        } else if (std::strstr(line.line, "[AUTOLAUNCH]") != nullptr) {
            section = Section::AutoLaunch;
        } else if (std::strstr(line.line, "[VERSION]") != nullptr) {
            section = Section::Version;
        } else {
            continue;
        }
        // A section runs to its first empty line (or the end of the file); a header met before that is
        // just another line of it.
        while (lines.Next(line)) {
            // Without an attract mode (the configuration tool) its section is carried through as it was
            // written, so that running the tool does not lose the game's attract-mode settings.
            if (lines.Cut()) {
                // A value cut short (a folder above all) would be taken for another one: it is refused, and
                // the file is not written back without it.
                if (longLine.empty()) {
                    longLine.assign(line.line, 40);
                }
                continue;
            }
            const std::string raw = section == Section::AutoLaunch ? line.line : "";
            const FileLineKind kind = line.ProcessStr();
            if (kind == kLineEmpty) {
                break;
            }
            if (kind != kLineNormal) {
                continue;
            }
            switch (section) {
            case Section::Components:
                components = true;
                ReadComponents(line, redirect ? perUserFolder.c_str() : nullptr, foldersRead);
                break;
            case Section::Install:
                ReadInstall(line);
                break;
            case Section::AutoLaunch:
                // The attract mode writes its mode and launch time back from what it holds; its other lines
                // (the replays, the server's address) go back as they were written.
                if (autoLaunch_ == nullptr || !ReadAutoLaunch(line)) {
                    keptAutoLaunch_.push_back(raw);
                }
                break;
            case Section::Version: {
                char value[kValueSize];
                version = version || line.GetString("VERSION", value, kValueSize) != 0;
                ReadVersion(line);
                break;
            }
            }
        }
    }
    file.Close();
    // Every write gives the folders first and the version last: without either the file was emptied,
    // overwritten or cut short, and a folder read from it may be cut too.
    if (!components) {
        damage_ = "it has no [COMPONENTS] section";
    } else if (!version) {
        damage_ = "it is cut short: no VERSION= line in [VERSION]";
    } else if (!longLine.empty()) {
        damage_ = "the line starting \"" + longLine + "\" is longer than " + std::to_string(kLineRead - 1) +
                  " characters, and its value was refused";
    }
    if (!damage_.empty()) {
        TRACE(1, "The configuration file \"%s\" is damaged: %s", FileSystemPath(filePath.c_str()).c_str(),
              damage_.c_str());
    }
    if (redirect) {
        // A folder the file does not name (emptied, cut short, an older file) keeps its default, which is
        // relative to the install folder: it is this user's private one as on a first run, or the game
        // would write its profiles and logs into the install folder.
        for (const FolderKey& key : kFolderKeys) {
            if (key.perUser && !foldersRead[static_cast<int>(key.folder)]) {
                const std::string value = FolderField(key.folder).Text();
                ReadPerUserFolder(key.folder, key.key, value.c_str(), perUserFolder.c_str());
            }
        }
        writeProblem_ = UnwritableFolder(perUserFolder);
    }

    if (redirect && damage_.empty()) {
        // The private copy must hold the private folders from now on; a damaged one is left for its owner
        // to mend, never written back with what was cut from it.
        Write(filePath.c_str());
    }
    return true;
}

void Config::ReadPerUserFolder(ConfigFolder folder, const char* keyName, const char* value,
                               const char* perUserFolder) {
    // The private folder is named after the value this key had before the line (its default on a first
    // run); when it does not exist yet it is made from the old folder and the value read is dropped, else
    // the value read (the private folder written last time) stands.
    TextBuffer& field = FolderField(folder);
    const std::string privateFolder = std::string(perUserFolder) + field.Text();
    if (!IsFolderName(privateFolder.c_str())) {
        MakeDirectories(privateFolder.c_str());
        CopyFolderFiles(field.Text(), privateFolder.c_str());
        SetFolder(folder, privateFolder.c_str());
        return;
    }
    // The file names the game's own shared folder where the private one already exists: the game's file
    // copied anew beside private folders (the private file removed by hand). The player's files are in the
    // private folder; reading the shared one would hide them and write into the game's.
    if (FolderKeyText(value) == FolderKeyText(field.Text())) {
        SetFolder(folder, privateFolder.c_str());
        return;
    }
    // A private folder written under another documents folder (the user's data folder moved, was renamed
    // or copied) names this folder here: the files are read and written where this file now lives, never
    // in the old place, which may be gone or another user's.
    if (IsPrivateFolderElsewhere(value, field.Text(), privateFolder)) {
        TRACE(1,
              "The configuration's %s \"%s\" is a private folder of another documents folder: using \"%s\"",
              keyName, value, privateFolder.c_str());
        SetFolder(folder, privateFolder.c_str());
        return;
    }
    SetFolder(folder, value);
}

std::string Config::UnwritableFolder(const std::string& perUserFolder) {
    std::vector<std::string> folders{perUserFolder};
    for (const FolderKey& key : kFolderKeys) {
        if (key.perUser) {
            folders.emplace_back(Folder(key.folder));
        }
    }
    for (const std::string& folder : folders) {
        const std::string problem = platform::FolderWriteProblem(folder.c_str());
        if (!problem.empty()) {
            return "The folder \"" + FileSystemPath(folder.c_str()) + "\" cannot be written (" + problem +
                   "): nothing will be saved (settings, profiles, results, replays and the trace log are "
                   "lost when the game ends); make the folder writable";
        }
    }
    return "";
}

void Config::ReadComponents(FileLine& line, const char* perUserFolder,
                            std::array<bool, kConfigFolderCount>& foldersRead) {
    char value[kValueSize];
    for (const FolderKey& key : kFolderKeys) {
        if (line.GetString(key.key, value, kValueSize) == 0) {
            continue;
        }
        foldersRead[static_cast<int>(key.folder)] = true;
        if (perUserFolder != nullptr && key.perUser) {
            ReadPerUserFolder(key.folder, key.key, value, perUserFolder);
            continue;
        }
        SetFolder(key.folder, value);
    }

    struct IntKey {
        const char* key;
        int* field;
    };
    const IntKey intKeys[] = {
        {"CPURATING", &cpuRating_},    {"SYSTEMRAM", &systemRam_},      {"VIDEORAM", &videoRam_},
        {"OBJDETAIL", &objectDetail_}, {"TEXDETAIL", &textureDetail_},  {"VIDEODRIVER", &videoDriver_},
        {"VIDEOMODE", &videoMode_},    {"VIDEOREFRESH", &refreshRate_}, {"FSAA", &fsaa_},
        {"VBSTRATEGY", &vbStrategy_},
    };
    int gridSize = 0;
    if (line.GetInts("GRIDSIZE", &gridSize)) {
        SetGridSize(gridSize);
    }
    for (const IntKey& key : intKeys) {
        int number = 0;
        if (line.GetInts(key.key, &number)) {
            *key.field = number;
        }
    }

    struct ByteKey {
        const char* key;
        uint8_t* field;
    };
    const ByteKey byteKeys[] = {
        {"WINDOWEDMODE", &windowed_},
        {"RUNBENCHMARKS", &runBenchmarks_},
        {"VSYNC", &vsync_},
    };
    for (const ByteKey& key : byteKeys) {
        int number = 0;
        if (line.GetInts(key.key, &number)) {
            *key.field = number != 0 ? 1 : 0;
        }
    }

    if (line.GetWords("VIDEOGUID", value, kValueSize, nullptr, 0) != 0) {
        videoGuid_.Assign(value);
    }
}

void Config::ReadInstall(FileLine& line) {
    char value[kValueSize];
    if (line.GetString("INSTALLFROM", value, kValueSize) != 0) {
        installSource_.Assign(value);
    }
    if (line.GetString("INSTALLTO", value, kValueSize) != 0) {
        installTarget_.Assign(value);
    }
}

bool Config::ReadAutoLaunch(FileLine& line) {
    char value[kValueSize];
    int number = 0;
    if (line.GetString("MODE", value, kValueSize) != 0) {
        autoLaunch_->SetMode(autoLaunch_->ModeFromName(value));
        return true;
    }
    if (line.GetInts("LAUNCHTIME", &number)) {
        autoLaunch_->SetLaunchTime(static_cast<float>(number));
        return true;
    }
    if (line.GetInts("VCRCYCLE", &number)) {
        autoLaunch_->SetVcrCycle(number != 0);
    }
    if (line.GetString("VCRFILE", value, kValueSize) != 0) {
        autoLaunch_->AddVcrFile(value);
    }
    if (line.GetString("IPADDRESS", value, kValueSize) != 0) {
        autoLaunch_->SetIpAddress(value);
    }
    return false;
}

void Config::ReadVersion(FileLine& line) {
    char value[kValueSize];
    if (line.GetWords("VERSION", value, kValueSize, nullptr, 0) != 0) {
        ReadDecimal(value, version_);
    }
}

bool Config::Write(const char* path) {
    const std::string filePath(path != nullptr ? path : iniPath_.Text());
    // Written beside the file and put in its place once complete: a crash or a full disk during the write
    // leaves the last good file.
    const std::string temporary = filePath + ".tmp";
    // A value that would not fit its line could only be read back cut: the file is not written at all.
    for (const FolderKey& key : kFolderKeys) {
        if (!FitsLine(key.key, Folder(key.folder))) {
            TRACE(1, "Not writing \"%s\": %s=\"%s\" is longer than a line of %d characters", filePath.c_str(),
                  key.key, Folder(key.folder), kLineRead - 1);
            return false;
        }
    }
    if (!FitsLine("VIDEOGUID", videoGuid_.Text()) || !FitsLine("INSTALLFROM", installSource_.Text()) ||
        !FitsLine("INSTALLTO", installTarget_.Text())) {
        TRACE(1, "Not writing \"%s\": a value of it is longer than a line of %d characters", filePath.c_str(),
              kLineRead - 1);
        return false;
    }
    MakeFileWritable(filePath.c_str());
    MakeFileWritable(temporary.c_str());
    TextFile file;
    if (!file.OpenWrite(temporary.c_str(), 0, 1, false)) {
        return false;
    }
    file.Printf("[COMPONENTS]\n");
    for (const FolderKey& key : kFolderKeys) {
        file.Printf("%s=%s\n", key.key, Folder(key.folder));
    }
    file.Printf("GRIDSIZE=%d\n", gridSize_);
    file.Printf("CPURATING=%d\n", cpuRating_);
    file.Printf("SYSTEMRAM=%d\n", systemRam_);
    file.Printf("VIDEORAM=%d\n", videoRam_);
    file.Printf("OBJDETAIL=%d\n", objectDetail_);
    file.Printf("TEXDETAIL=%d\n", textureDetail_);
    file.Printf("VIDEOGUID=%s\n", videoGuid_.Text());
    file.Printf("VIDEODRIVER=%d\n", videoDriver_);
    file.Printf("VIDEOMODE=%d\n", videoMode_);
    file.Printf("VIDEOREFRESH=%d\n", refreshRate_);
    file.Printf("WINDOWEDMODE=%d\n", windowed_ != 0 ? 1 : 0);
    file.Printf("RUNBENCHMARKS=%d\n", runBenchmarks_ != 0 ? 1 : 0);
    file.Printf("FSAA=%d\n", fsaa_);
    file.Printf("VSYNC=%d\n", vsync_ != 0 ? 1 : 0);
    file.Printf("VBSTRATEGY=%d\n", vbStrategy_);
    file.Printf("\n[INSTALL]\n");
    file.Printf("INSTALLFROM=%s\n", installSource_.Text());
    file.Printf("INSTALLTO=%s\n", installTarget_.Text());
    if (autoLaunch_ != nullptr) {
        const char* modeName = autoLaunch_->ModeName(autoLaunch_->GetMode());
        file.Printf("\n[AUTOLAUNCH]\n");
        file.Printf("MODE=%s\n", modeName != nullptr ? modeName : "");
        file.Printf("LAUNCHTIME=%d\n", TruncateSeconds(autoLaunch_->GetLaunchTime()));
        for (const std::string& kept : keptAutoLaunch_) {
            file.Printf("%s\n", kept.c_str());
        }
    } else if (!keptAutoLaunch_.empty()) {
        file.Printf("\n[AUTOLAUNCH]\n");
        for (const std::string& kept : keptAutoLaunch_) {
            file.Printf("%s\n", kept.c_str());
        }
    }
    file.Printf("\n[VERSION]\n");
    file.Printf("VERSION=%f", static_cast<double>(version_));
    const bool written = !file.Failed();
    if (!file.Close() || !written || !ReplaceFile(temporary.c_str(), filePath.c_str())) {
        RemoveFile(temporary.c_str());
        return false;
    }
    return true;
}

bool Config::PrependInstallSource(char* buffer, int bufferSize) const {
    if (buffer == nullptr || installSource_.Empty()) {
        return false;
    }
    const size_t sourceLength = static_cast<size_t>(installSource_.Length());
    const size_t textLength = strnlen(buffer, bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0);
    if (bufferSize <= 0 || textLength >= static_cast<size_t>(bufferSize) ||
        sourceLength + textLength + 1 > static_cast<size_t>(bufferSize)) {
        TRACE(1, "Install source does not fit before \"%.*s\"", static_cast<int>(textLength), buffer);
        return false;
    }
    std::memmove(buffer + sourceLength, buffer, textLength + 1);
    std::memcpy(buffer, installSource_.Text(), sourceLength);
    return true;
}

const char* Config::OsNameFromVersion(bool known, const platform::OsVersion& version) {
    if (!known) {
        return "Unknown";
    }
    switch (version.family) {
    case platform::OsFamily::Win32s:
        return "Microsoft Win32s";
    case platform::OsFamily::Windows9x:
        if (version.major < 4 || (version.major == 4 && version.minor == 0)) {
            return "Windows 95";
        }
        if (version.minor >= 90) {
            return "Windows ME";
        }
        return "Windows 98";
    case platform::OsFamily::WindowsNT:
        if (version.major <= 4) {
            return "Windows NT";
        }
        return version.minor == 0 ? "Windows 2000" : "Windows XP";
    case platform::OsFamily::Linux:
        return "Linux";
    case platform::OsFamily::Unknown:
        break;
    }
    return "Unknown";
}

void Config::GetOSName(TextBuffer& out) {
    platform::OsVersion version;
    const bool known = platform::GetOsVersion(version);
    out.Assign(OsNameFromVersion(known, version));
}

void Config::CopyFolderFiles(const char* source, const char* target) {
    if (source == nullptr || target == nullptr || source[0] == '\0' || target[0] == '\0') {
        return;
    }
    DirListing listing;
    listing.Scan("*.*", false, source, true);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const platform::FindData* data = listing.CurrentFindData();
        if (data == nullptr || (data->attributes & platform::kAttrDirectory) != 0 ||
            std::strcmp(data->name, ".") == 0 || std::strcmp(data->name, "..") == 0) {
            continue;
        }
        const char* name = data->name;
        const std::string from = std::string(source) + name;
        const std::string to = std::string(target) + name;
        std::FILE* in = platform::OpenFile(FileSystemPath(from.c_str()).c_str(), "rb");
        if (in == nullptr) {
            continue;
        }
        std::FILE* out = platform::OpenFile(FileSystemPath(to.c_str()).c_str(), "wb");
        if (out == nullptr) {
            std::fclose(in);
            continue;
        }
        char block[512];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
            std::fwrite(block, 1, got, out);
        }
        std::fclose(out);
        std::fclose(in);
    }
}

bool IsUserAdministrator() {
    return platform::MayWriteInstallFolder(platform::GetCurrentDirectory().c_str());
}

void MakeDirectories(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    // Backslashes separate the system's own folders; a native prefix (the documents folder) holds slashes.
    const size_t limit = strnlen(path, 1024);
    // Each level is made where the file functions will look for it: a folder that exists keeps its name,
    // a new one gets the escaped name.
    for (size_t i = 0; i < limit; ++i) {
        if (IsSeparator(path[i]) && i > 0 && !IsSeparator(path[i - 1])) {
            platform::CreateDirectory(FileSystemPath(std::string(path, i).c_str()).c_str());
        }
    }
    platform::CreateDirectory(FileSystemPath(path).c_str());
}
