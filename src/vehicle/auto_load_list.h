#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/text_buffer.h"

class PlayerFile;

// One remembered setup choice: the setup file to load automatically on a track (its settings folder name)
// for a car class (empty: any car) in a session group (5 practice 3, practice 4 and qualifying, 7 every
// other session).
struct AutoLoadEntry {
    static constexpr int32_t kGroupQualifying = 5;
    static constexpr int32_t kGroupOther = 7;

    TextBuffer track;
    TextBuffer classes;
    int32_t session = kGroupOther;
    TextBuffer file;
};

// The auto-load list of the player's saved setups: which setup file to load automatically for a track and
// car class. Kept beside the profile in its list file (the profile path with the extension ".gal"), read
// when a profile is loaded, written when one is saved and cleared when a new player is made. One global
// object; main thread only.
//
// The list file, one block per entry in list order:
//   AutoLoadEntry
//   {
//     Track="<track>"
//     Classes="<classes>"
//     Session=<group>
//     File="<setup file>"
//   }
//   (an empty line)
class AutoLoadList {
public:
    // List file names of this many characters or more are neither read nor written.
    static constexpr int kPathLimit = 256;

    // The profile's list file: its profile path without the extension of its file name, then ".gal". False
    // (out empty) when that is kPathLimit characters or more, or out is too small.
    static bool ListFileName(const PlayerFile& profile, char* out, int size);

    // Empties the list and reads the global profile's list file; a missing or unreadable file leaves the
    // list empty. Afterwards the list counts as loaded.
    void Load();
    // Writes every entry to the profile's list file (made writable first) through a temporary file that
    // replaces the old list only once it is complete. False when it could not be written.
    bool Save(const PlayerFile& profile) const;
    // Texts empty, not loaded, no entries.
    void Clear();

    // Appends an entry (the garage registers setups through this).
    void Append(AutoLoadEntry entry) { entries_.push_back(std::move(entry)); }
    int Count() const { return static_cast<int>(entries_.size()); }
    // Null outside the list.
    const AutoLoadEntry* Entry(int i) const;

    TextBuffer workingCopyPath; // "tempGarage.svm" in the profile folder
    TextBuffer currentFile;     // the setup file the garage shows as loaded; empty: none
    TextBuffer chosenFile;      // the auto-load file last chosen or registered
    uint8_t loaded = 0;         // the list file was read

private:
    std::vector<AutoLoadEntry> entries_;
};

extern AutoLoadList gAutoLoadList;
