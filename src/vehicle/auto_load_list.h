#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/text_buffer.h"

class PlayerFile;
struct VehicleEntry;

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
// when a profile is loaded (or before the first lookup), written when one is saved or an entry changes, and
// cleared when a new player is made. The same object keeps the garage's working copy of the player's setup
// ("tempGarage.svm" in the profile folder), loads and saves the garage setup, and chooses before every
// session which setup file each car reads (garage_setup.cpp). One global object; main thread only.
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

    // The session group of a session type: 5 for practice 3, practice 4 and qualifying, else 7.
    static int32_t GetSessionGroup(int sessionType);
    // Registers file for a track's settings folder (null: the current track) and the player's car class in
    // the current session group. The first entry of that track and class keeps its file unless replace is
    // set (then its file and class change). 0 when the list changed (it is then saved), 1 when kept.
    int AddOrUpdate(const char* file, const char* track, bool replace);
    // Drops every entry of that file (any letter case); the list is not saved.
    void RemoveFile(const char* file);
    // The setup file for the current track and the player's car: the first matching entry, or a later one
    // of the current session group when the first is not. 0 with the file (at most size - 1 characters), 1
    // with out empty when none matches.
    int FindAutoLoadFile(char* out, int size);

    // Per-session choices (garage_setup.cpp). The listed cars (DynMan's vehicle list; all of them for an
    // index outside it): the local car reads the working copy, made afresh from its auto-load file and
    // loaded into the garage; every other car the race's AI setup.
    void ApplyForCars(int listIndex);
    // ApplyForCars for the listed car of that slot; nothing when the slot is not listed.
    void ApplyForSlot(int slot);
    // Before every session: each car not driven locally reads its own setup for the track and session
    // (with "Vehicle Specific AI Setups"), else the race's AI setup.
    void ChooseAISetups();
    // The race's AI setup: the save folder + "SettingsAIQual" (qualifying group), "SettingsAI" or
    // "SettingsCopy". 0 with the path, 1 with out empty when the race names none.
    int GetAISettingsPath(char* out, int size) const;

    // Garage file operations on gGarageSetup (garage_setup.cpp). Loading reads the player's car and the
    // setup over it: 0, or 1 without a local driver or catalogue entry, or when a file cannot be read; with
    // remember the file becomes the current one and is copied to the working copy. The estimates are made
    // afresh once the car is read. A file that is there but is no setup leaves the garage as it was.
    int LoadSetup(const char* path, bool remember);
    // Writes the garage setup to path: 0, or 1 when it cannot be written; remember makes it the current one.
    int SaveSetup(const char* path, bool remember);
    // Writes the working copy; the garage setup keeps its mark of unsaved changes.
    void SaveTempSetup();
    // The player's car takes the garage setup: the working copy written, and the car's physics read again
    // from it where the car stands. False (nothing read) without a local car that reads the working copy.
    bool ApplyToPlayerCar();
    // Back to the car's default choices, no current file.
    void ResetCurrent();
    // The current file's display name, with "*" appended while the garage setup has unsaved changes.
    void GetCurrentDisplayName(char* out, int size, int* modified) const;

    // Appends an entry as it stands (the garage registers its setups with AddOrUpdate).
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

// The vehicle catalogue's entry of the player's "Vehicle File" (any letter case); null when the catalogue
// does not hold it. The catalogue's selection stays.
const VehicleEntry* PlayerVehicleEntry();
