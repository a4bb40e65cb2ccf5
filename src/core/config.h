#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/text_buffer.h"
#include "platform/files.h"

class AutoLaunchSettings;
struct FileLine;

// The folder keys of [COMPONENTS], in the order the file is written.
enum class ConfigFolder : int {
    SeasonData,    // SEASONDIR
    Sound,         // SOUNDDIR
    VehicleSound,  // VEHICLESOUND
    OptionsAnim,   // OPTIONSANIM
    OptionsFlags,  // OPTIONSFLAGS
    OptionsSounds, // OPTIONSSOUNDS
    Options,       // OPTIONSDIR
    Replay,        // REPLAYDIR
    Movie,         // MOVIEDIR
    Tracks,        // TRACKSDIR
    Vehicles,      // VEHICLESDIR
    Drivers,       // DRIVERSDIR
    Log,           // LOGDIR
    Save,          // SAVEDIR
    Music,         // MUSICDIR
    CameraEditor,  // CAMERAEDITORRESOURCEDIR
};
constexpr int kConfigFolderCount = 16;

// What Config::Load asks of the running system to decide the per-user redirect. Filled from the platform by
// default; tests put their own answers in. Each is asked only when needed.
struct ConfigEnvironment {
    std::function<std::string()> osName;
    std::function<bool()> isAdministrator;
    // The user's documents folder as a native path without a trailing separator; "" when there is none.
    std::function<std::string()> documentsFolder;

    static ConfigEnvironment FromSystem();
};

// What the installation decides rather than the player: data folders, video adapter and mode, measured
// ratings, install folders, the attract-mode settings and the file's version. Read from "RuvoGT.ini" once
// at start-up and written back when the game ends. Folders end in a backslash; a relative folder is
// relative to the game folder (the current directory).
class Config {
public:
    static constexpr int kMaxConfigName = 79; // longest name "config=" accepts
    static constexpr int kGridLimit = 104;
    // The longest user data folder the game can keep its files in, counted as the game's paths hold it (a
    // byte that EscapeFileName escapes counts as its four characters): below it come "/Varonda\" and, the
    // longest path the game makes there, "Save\<profile name>\<profile name>.PLR" with a name of 25
    // characters, and the game's paths are at most 255 characters long.
    static constexpr int kLongestDataFolder = 255 - 9 - 60;

    Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    void SetDefaults();

    // "config=<name>" anywhere in the command line names the file. A name longer than 79 characters is
    // refused (trace line at level 1) and the current name kept.
    void ParseCommandLine(const char* commandLine);
    // Null path: the ini path (after the per-user redirect). False only when the file can be neither
    // created nor read; the values read so far stay. A file without its [COMPONENTS] section or its closing
    // VERSION line (emptied, garbage, cut short) is read for what it holds, and Damage() says why.
    bool Load(const char* path = nullptr);
    // Why the file the last Load read is damaged; "" when it is not. The game does not write such a file
    // back, so that a folder cut short is never saved as if good.
    const std::string& Damage() const { return damage_; }
    // Why the game cannot keep its files in the user's data folder (there is no home folder, the path is
    // too long, its folder cannot be made, or the configuration file there can neither be read nor made),
    // naming the folder or file; "" when it can. Load then returns false, and the game must not start.
    const std::string& Refusal() const { return refusal_; }
    // Why the game cannot save into this user's folders (one of them is read-only), naming the folder;
    // "" when it can or the game keeps its files in the install folder. The game runs, but keeps nothing.
    const std::string& WriteProblem() const { return writeProblem_; }
    bool Write(const char* path = nullptr);

    // Appends a backslash when the text is not empty and does not end in one, then assigns.
    void SetFolder(ConfigFolder which, const char* text);
    const char* Folder(ConfigFolder which) const;
    const char* SeasonDataFolder() const { return Folder(ConfigFolder::SeasonData); }
    const char* SoundFolder() const { return Folder(ConfigFolder::Sound); }
    const char* VehicleSoundFolder() const { return Folder(ConfigFolder::VehicleSound); }
    const char* OptionsAnimFolder() const { return Folder(ConfigFolder::OptionsAnim); }
    const char* OptionsFlagsFolder() const { return Folder(ConfigFolder::OptionsFlags); }
    const char* OptionsSoundsFolder() const { return Folder(ConfigFolder::OptionsSounds); }
    const char* OptionsFolder() const { return Folder(ConfigFolder::Options); }
    const char* ReplayFolder() const { return Folder(ConfigFolder::Replay); }
    const char* MovieFolder() const { return Folder(ConfigFolder::Movie); }
    const char* TracksFolder() const { return Folder(ConfigFolder::Tracks); }
    const char* VehiclesFolder() const { return Folder(ConfigFolder::Vehicles); }
    const char* DriversFolder() const { return Folder(ConfigFolder::Drivers); }
    const char* LogFolder() const { return Folder(ConfigFolder::Log); }
    const char* SaveFolder() const { return Folder(ConfigFolder::Save); }
    const char* MusicFolder() const { return Folder(ConfigFolder::Music); }
    const char* CameraEditorFolder() const { return Folder(ConfigFolder::CameraEditor); }

    const char* IniPath() const { return iniPath_.Text(); }
    const char* InstallSource() const { return installSource_.Text(); }
    const char* InstallTarget() const { return installTarget_.Text(); }
    const char* CommentaryFolder() const { return commentaryFolder_.Text(); }
    // The private folder of a user without administrator rights (screenshots go there); "" otherwise.
    const char* PerUserFolder() const { return perUserFolder_.Text(); }
    const char* VideoGuid() const { return videoGuid_.Text(); }
    void SetInstallSource(const char* text) { installSource_.Assign(text); }
    void SetInstallTarget(const char* text) { installTarget_.Assign(text); }
    void SetVideoGuid(const char* text) { videoGuid_.Assign(text); }

    int VideoDriver() const { return videoDriver_; }
    int VideoMode() const { return videoMode_; }
    int RefreshRate() const { return refreshRate_; }
    int GetGridSize() const { return gridSize_; }
    int CpuRating() const { return cpuRating_; }
    int SystemRam() const { return systemRam_; }
    int VideoRam() const { return videoRam_; }
    bool Windowed() const { return windowed_ != 0; }
    bool RunBenchmarks() const { return runBenchmarks_ != 0; }
    bool VSync() const { return vsync_ != 0; }
    int ObjectDetail() const { return objectDetail_; }
    int TextureDetail() const { return textureDetail_; }
    int Fsaa() const { return fsaa_; }
    int VbStrategy() const { return vbStrategy_; }
    float Version() const { return version_; }
    void SetVideoDriver(int value) { videoDriver_ = value; }
    void SetVideoMode(int value) { videoMode_ = value; }
    void SetRefreshRate(int value) { refreshRate_ = value; }
    void SetGridSize(int value);
    void SetCpuRating(int value) { cpuRating_ = value; }
    void SetSystemRam(int value) { systemRam_ = value; }
    void SetVideoRam(int value) { videoRam_ = value; }
    void SetWindowed(bool on) { windowed_ = on ? 1 : 0; }
    void SetRunBenchmarks(bool on) { runBenchmarks_ = on ? 1 : 0; }
    void SetVSync(bool on) { vsync_ = on ? 1 : 0; }
    void SetObjectDetail(int value) { objectDetail_ = value; }
    void SetTextureDetail(int value) { textureDetail_ = value; }
    void SetFsaa(int value) { fsaa_ = value; }
    void SetVbStrategy(int value) { vbStrategy_ = value; }
    void SetVersion(float value) { version_ = value; }

    // When the install source is not empty, the buffer's text becomes install source followed by the old
    // text. False when the install source is empty, the buffer is null, or the joined text would not fit
    // bufferSize bytes (then the buffer is left as it was).
    bool PrependInstallSource(char* buffer, int bufferSize) const;

    // The running system's name: "Windows 95" ... "Windows XP", "Linux", or "Unknown".
    static void GetOSName(TextBuffer& out);
    // The name table; known false means the system refused to tell its version.
    static const char* OsNameFromVersion(bool known, const platform::OsVersion& version);

    // Copies every file (not sub-folders) of source into target in 512-byte blocks; existing files in the
    // target are replaced. Both folder texts end in a separator.
    static void CopyFolderFiles(const char* source, const char* target);

    // The attract-mode object that [AUTOLAUNCH] reads into and writes from; not owned, must outlive its
    // use by Load and Write. Null (the configuration tool): the section is ignored and not written.
    void SetAutoLaunch(AutoLaunchSettings* settings) { autoLaunch_ = settings; }
    AutoLaunchSettings* GetAutoLaunch() const { return autoLaunch_; }

    void SetEnvironment(ConfigEnvironment environment) { environment_ = std::move(environment); }

private:
    TextBuffer& FolderField(ConfigFolder which);
    bool PerUserRedirect(std::string& perUserFolder);
    // foldersRead marks each folder key the line holds.
    void ReadComponents(FileLine& line, const char* perUserFolder,
                        std::array<bool, kConfigFolderCount>& foldersRead);
    // Sets a folder moved under the per-user folder from the value read for it (or its default).
    void ReadPerUserFolder(ConfigFolder folder, const char* keyName, const char* value,
                           const char* perUserFolder);
    // The write problem of the per-user folder or of the first private folder that has one; "" for none.
    std::string UnwritableFolder(const std::string& perUserFolder);
    void ReadInstall(FileLine& line);
    // True for a line of the values the attract mode writes back itself (its mode and launch time).
    bool ReadAutoLaunch(FileLine& line);
    void ReadVersion(FileLine& line);

    TextBuffer iniPath_;
    std::string damage_;
    std::string refusal_;
    std::string writeProblem_;
    // SEASONDIR to MUSICDIR.
    TextBuffer folders_[static_cast<int>(ConfigFolder::CameraEditor)];
    TextBuffer installSource_;
    TextBuffer installTarget_;
    TextBuffer cameraEditorFolder_;
    TextBuffer commentaryFolder_;
    TextBuffer perUserFolder_;
    TextBuffer videoGuid_;
    int videoDriver_ = 0;
    int videoMode_ = 0;
    int refreshRate_ = 0;
    int gridSize_ = 22;
    int cpuRating_ = 1;
    int systemRam_ = 0;
    int videoRam_ = 0;
    uint8_t windowed_ = 0;
    uint8_t runBenchmarks_ = 1;
    uint8_t vsync_ = 0;
    int objectDetail_ = 1;
    int textureDetail_ = 1;
    int fsaa_ = 0;
    int vbStrategy_ = 1;
    float version_ = -1.0f;

    AutoLaunchSettings* autoLaunch_ = nullptr;
    // The [AUTOLAUNCH] lines as read, kept for writing back: all of them when there is no attract mode to
    // hold them, else those besides its mode and launch time.
    std::vector<std::string> keptAutoLaunch_;
    ConfigEnvironment environment_;
};

extern Config gConfig;

// True when the user counts as an administrator: here, when the process may write the game folder.
bool IsUserAdministrator();

// Creates every folder along path: the text before each separator in its first 1024 characters, then the
// whole path, each where the file functions look for it (FileSystemPath: a folder that exists keeps its
// name, a new one gets its escaped name). Errors (folders that exist) are ignored.
void MakeDirectories(const char* path);
