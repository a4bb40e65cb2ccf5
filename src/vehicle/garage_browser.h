#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text_buffer.h"

// The player's saved setups: a folder tree under the profile ("Settings" with one folder per track) that the
// garage screens browse, made and filled with the game database's default setups when the profile has none.
// Main thread only.

// The settings folder of a track: "SettingsFolder" of the scene's race in the game database, else the scene
// name itself.
std::string GetTrackSettingsFolderName(const char* sceneName);
// The settings folder of the current track (the player's "Scene Description").
std::string CurrentTrackFolderName();
// The first letter upper-case, then every letter lower-case after a letter and upper-case after anything
// else ("demo circuit" -> "Demo Circuit"); ASCII letters only.
std::string ToTitleCase(const char* text);

// One folder of the settings tree: its sub-folders and files, names unescaped and sorted in byte order.
struct SetupFolderListing {
    TextBuffer root;        // the settings root, ending in a backslash
    TextBuffer subfolder;   // below the root, each level ending in a backslash; empty: the root
    TextBuffer currentPath; // root + subfolder, built on request
    int32_t scanCount = 0;
    std::vector<TextBuffer> folders;
    std::vector<TextBuffer> files; // every file, not only setups

    // Lists folder (null: root + subfolder). False when nothing at all was found (both lists empty then).
    bool Scan(const char* folder);
};

class SetupBrowser {
public:
    static constexpr char kSettingsFolder[] = "Settings";
    // Longest escaped folder name EnterFolder appends.
    static constexpr int kFolderNameSize = 256;

    // The tree of the current profile: made and filled when new, listed, and opened at the current track's
    // folder when there is one.
    void Init();
    // Back to the root of the current profile's tree, listed.
    void ResetToSettingsFolder();
    // Makes the root and a folder per track of the scene catalogue (Title Case, translated). A new root is
    // filled with every race's "SettingsCopy" files; with "Default Player Setup" on, the current track's
    // first one is also registered in the auto-load list and copied only when that added an entry.
    void CopyDefaultSetups();
    void Rescan();
    // Into the sub-folder of that (unescaped) name, listed; GoUp goes back one level without listing.
    void EnterFolder(const char* name);
    void GoUp();

    int GetFolderCount() const { return static_cast<int>(listing_.folders.size()); }
    int GetFileCount() const { return static_cast<int>(listing_.files.size()); }
    // Null outside the lists.
    const char* GetFolderName(int i) const;
    const char* GetFileName(int i) const;
    const char* GetRootFolder() const { return listing_.root.Text(); }
    const char* GetSubfolder() const { return listing_.subfolder.Text(); }
    const char* GetCurrentPath();
    bool IsAtRoot() const { return listing_.subfolder.Empty(); }
    int GetScanCount() const { return listing_.scanCount; }

    // A setup file as the garage names it: its path below the root (else its file name), unescaped, without
    // its extension; " - " for nothing. At most size - 1 characters.
    void GetDisplayName(const char* path, char* out, int size) const;

    // The root of the current profile's tree: the escaped profile folder and "Settings\"; "" without a
    // profile.
    static std::string SettingsRoot();

private:
    SetupFolderListing listing_;
};

extern SetupBrowser gSetupBrowser;
