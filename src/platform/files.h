#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The file side of the platform layer. The system names files the way its data does: backslashes between
// components and any letter case. On Linux every such path is mapped to the real file: '\\' becomes '/' and
// each component that exists is matched without regard to case. Components that do not exist yet (a file
// about to be written) keep the case they were written in.
namespace platform {

// The native path for a system path (see above). An empty or null path gives "". Doubled separators
// collapse to one; "." and ".." pass through; a relative path stays relative to the current directory.
// Once a component does not exist, it and everything after it are kept as written.
std::string NativePath(const char* path);

// The names under which the caller may hold a path component that does not exist as written, in the order
// to look for them; the first is also the name a missing component is made under (the core services escape
// names the file system might refuse, and find names that were handed out escaped).
using ComponentNames = std::vector<std::string> (*)(const std::string& component);

// NativePath, but each component that does not exist as written (in any case) is looked for under the
// names namer gives; a component found under none, and every one after it, is taken in its first such name.
// So a file that exists is found by the name it has, and a new one is made under the first name, where a
// later lookup of the same path finds it again. A null namer, or an empty list, keeps the name as written.
std::string NativePath(const char* path, ComponentNames namer);

// fopen of NativePath(path).
std::FILE* OpenFile(const char* path, const char* mode);

bool FileExists(const char* path);
bool IsDirectory(const char* path);

// File attribute bits as the system's find data carries them.
enum FileAttribute : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
};

constexpr int kMaxPath = 260;

// One found file. Times are file times: 100-nanosecond units since 1601-01-01 UTC; the creation time is
// the time of the last status change, the nearest the file system keeps. The short name stays empty.
struct FindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    char name[kMaxPath] = {};
    char shortName[14] = {};
};

// Find-first/next over one folder. The pattern is a system path whose last component may hold the
// wildcards '*' and '?' (matched without regard to case; "*.*" matches every name, also names without a
// dot). "." and ".." are reported like the system does. Matches come in a fixed order: "." and "..", then by
// name without regard to case. Names that do not fit FindData::name, or that hold a backslash (no system path
// can name them), are not reported. The folder is read once by First, so a search is not disturbed by
// changes of the current directory while it runs.
class FileFinder {
public:
    FileFinder() = default;
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Starts a search; false when the folder cannot be read or nothing matches.
    bool First(const char* pattern, FindData& out);
    // The next match; false at the end.
    bool Next(FindData& out);
    void Close();

private:
    struct State;
    State* state_ = nullptr;
};

// Gives the owner read and write permission; false when the file is missing or stays unwritable.
bool MakeWritable(const char* path);
// True when the file exists and may be read and written by this process.
bool CanReadWrite(const char* path);
// Copies a file; with failIfExists an existing target is left alone and the call fails.
bool CopyFile(const char* source, const char* target, bool failIfExists);
bool RemoveFile(const char* path);
// The time of the file's last modification, a file time (see FindData); false when it cannot be read.
bool GetFileWriteTime(const char* path, uint64_t& out);
// The later of the file's last modification and its last status change (a file time): when its content
// last changed, even through a copy that kept an older modification time. False when it cannot be read.
bool GetFileChangeTime(const char* path, uint64_t& out);
// Renames, replacing an existing target.
bool RenameFile(const char* from, const char* to);
// Renames to the target's last component as written, its folder found as usual: a file the lookup finds
// under that name in other letters is replaced too (removed once the move has succeeded, so that a failed
// move leaves both files), unless it is the moved file itself, as in a folder that ignores case.
bool RenameFileAsWritten(const char* from, const char* to);
// Writes what the system holds of the file (or folder) out to the disk (fsync); false when it cannot.
bool SyncFile(const char* path);
// Renames, replacing an existing target, so that a crash or power loss leaves either the old target or the
// whole new file: the file is synced first and the folder after the rename.
bool RenameFileDurably(const char* from, const char* to);
// Cuts an open stream's file back to size bytes and puts the stream there, its buffered writes and its
// error state dropped: what was written after that point is gone as if never written. False when the file
// cannot be cut (the stream is then left at an unknown place).
bool TruncateStream(std::FILE* file, long size);
// Creates one folder; false when it could not be created (also when it exists).
bool CreateDirectory(const char* path);
bool RemoveDirectory(const char* path);

// The process's current directory as a native path, without a trailing separator.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const char* path);

// The full native path of the running program.
std::string ModuleFileName();

// The user's documents folder, without a trailing separator: XDG_DOCUMENTS_DIR of the user-dirs.dirs file
// in $XDG_CONFIG_HOME (else ~/.config), else ~/Documents; created when missing. Empty when there is no home
// folder or the folder cannot be created.
std::string DocumentsFolder();

// The user's home folder: $HOME, else the user database's entry; "" when neither names one.
std::string HomeFolder();
// The user's data folder, without a trailing separator: $XDG_DATA_HOME when it is an absolute path, else
// .local/share in the home folder (HomeFolder); made when missing, and named even when it cannot be made.
// Empty when there is no home folder.
std::string DataHomeFolder();
// The user asked to keep the game's writable files in its install folder (VARONDA_INSTALL_FOLDER set to
// anything but "" or "0") instead of the per-user folder.
bool InstallFolderRequested();
// The user's login name: $USER, else $LOGNAME, else the password database's entry; "" when none is known.
std::string LoginName();

// The "administrator" test of a multi-user system: may this process write the install folder?
bool MayWriteInstallFolder(const char* folder);
// Why this process may not write into the folder (the system's words, e.g. "Permission denied"); "" when it
// may.
std::string FolderWriteProblem(const char* folder);

// The running system, for the configuration's name table.
enum class OsFamily { Unknown, Win32s, Windows9x, WindowsNT, Linux };
struct OsVersion {
    OsFamily family = OsFamily::Unknown;
    int major = 0;
    int minor = 0;
};
// Linux with the major and minor number of the kernel release. False when the system refuses to say.
bool GetOsVersion(OsVersion& out);

} // namespace platform
