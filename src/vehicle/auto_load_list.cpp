/*
 * Remembers which setup file goes with a track and car class, and keeps that list as text beside
 * the player's profile. Looking up or adding an entry reads the list first if that has not been
 * done yet, then compares the track and the class of the player's catalogue car. Both use the same
 * match, but only the lookup weighs the session group. Adding or replacing an entry writes the
 * list back at once, while removing one changes memory only. List order matters throughout, as the
 * first match normally wins.
 */
#include "vehicle/auto_load_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <strings.h>

#include "core/file_line.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "vehicle/garage_browser.h"

AutoLoadList gAutoLoadList;

namespace {

constexpr char kEntryName[] = "AutoLoadEntry";

// Leaves out untouched when the line does not give the key, so ReadEntry can try each key on each
// line and a text missing from the block stays at its default.
void ReadText(FileLine& line, const char* key, TextBuffer& out) {
    char value[FileLine::kSize];
    if (line.GetString(key, value, sizeof value) == 1) {
        out.Assign(value);
    }
}

// The lines of one entry after its name, up to the first empty line or the end of the file.
AutoLoadEntry ReadEntry(TextFile& file, FileLine& line) {
    AutoLoadEntry entry;
    FileLineKind kind = kLineNothing;
    // The kind is tested after the read, so the empty line that ends the entry is used up and Load
    // goes on with the line after it.
    while (line.ReadNext(file, kind) && kind != kLineEmpty) {
        if (kind != kLineNormal) {
            continue;
        }
        ReadText(line, "TRACK", entry.track);
        ReadText(line, "CLASSES", entry.classes);
        ReadText(line, "FILE", entry.file);
        line.GetInts("SESSION", &entry.session);
    }
    return entry;
}

// An entry for the track whose class is any car's, or the car is unknown, or it is the car's class.
bool Matches(const AutoLoadEntry& entry, const char* track, const VehicleEntry* car) {
    // Class texts are compared whole: an entry saved for "GT3 Pro" does not match a car whose
    // classes are "GT3".
    return strcasecmp(entry.track.Text(), track) == 0 &&
           (entry.classes.Empty() || car == nullptr || strcasecmp(entry.classes.Text(), car->classes) == 0);
}

// Needs a size of at least 1, since size - 1 would wrap to a huge limit for 0. With size 8, a text
// of 10 characters gives its first 7 and the terminator at index 7.
void CopyCut(char* out, int size, const char* text) {
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

const VehicleEntry* PlayerVehicleEntry() {
    const char* file = gPlayerFile.vehicleFile.value.Text();
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && strcasecmp(entry->vehicleFile.Text(), file) == 0) {
            return entry;
        }
    }
    return nullptr;
}

int32_t AutoLoadList::GetSessionGroup(int sessionType) {
    return sessionType == kSessionPractice3 || sessionType == kSessionPractice4 ||
                   sessionType == kSessionQualify
               ? AutoLoadEntry::kGroupQualifying
               : AutoLoadEntry::kGroupOther;
}

int AutoLoadList::AddOrUpdate(const char* file, const char* track, bool replace) {
    // The list is read first, so that saving it keeps the entries already on the disk.
    if (!loaded) {
        Load();
    }
    const std::string trackName = track != nullptr ? track : CurrentTrackFolderName();
    const char* setup = file != nullptr ? file : "";
    const VehicleEntry* car = PlayerVehicleEntry();
    const char* classes = car != nullptr ? car->classes : "";
    AutoLoadEntry* found = nullptr;
    // The session group is not compared here. An entry of group 7 is found during qualifying too,
    // and replacing its file leaves it in group 7.
    for (AutoLoadEntry& entry : entries_) {
        if (Matches(entry, trackName.c_str(), car)) {
            found = &entry;
            break;
        }
    }
    if (found != nullptr) {
        // A kept entry returns before chosenFile is set and before the save.
        if (!replace) {
            return 1;
        }
        found->file.Assign(setup);
        // The class follows the present car: an entry that was for any car narrows to this car's
        // class, and one matched while the car is unknown becomes an entry for any car.
        found->classes.Assign(classes);
    } else {
        AutoLoadEntry entry;
        entry.track.Assign(trackName.c_str());
        entry.classes.Assign(classes);
        entry.session = GetSessionGroup(gSession.SessionType());
        entry.file.Assign(setup);
        entries_.push_back(std::move(entry));
    }
    chosenFile.Assign(setup);
    Save(gPlayerFile);
    return 0;
}

void AutoLoadList::RemoveFile(const char* file) {
    const char* name = file != nullptr ? file : "";
    // The entries that stay keep their order, on which the choice of the first match depends.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [name](const AutoLoadEntry& entry) {
                                      return strcasecmp(entry.file.Text(), name) == 0;
                                  }),
                   entries_.end());
    if (strcasecmp(chosenFile.Text(), name) == 0) {
        chosenFile.Reset();
    }
}

int AutoLoadList::FindAutoLoadFile(char* out, int size) {
    if (out == nullptr || size <= 0) {
        return 1;
    }
    out[0] = '\0';
    if (!loaded) {
        Load();
    }
    const int32_t group = GetSessionGroup(gSession.SessionType());
    const std::string track = CurrentTrackFolderName();
    const VehicleEntry* car = PlayerVehicleEntry();
    const AutoLoadEntry* taken = nullptr;
    // For example, in qualifying (group 5) with matching entries of groups 7, 5 and 5, the first
    // is taken, the second replaces it and the third does not, as the taken one is already of
    // group 5. With groups 7 and 7 the first stays.
    for (const AutoLoadEntry& entry : entries_) {
        if (!Matches(entry, track.c_str(), car)) {
            continue;
        }
        // The first match, unless a later one is of this session group and the first is not.
        if (taken == nullptr || (entry.session == group && taken->session != group)) {
            taken = &entry;
        }
    }
    if (taken == nullptr) {
        return 1;
    }
    CopyCut(out, size, taken->file.Text());
    return 0;
}

bool AutoLoadList::ListFileName(const PlayerFile& profile, char* out, int size) {
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = '\0';
    std::string name = profile.GetProfilePath();
    // Only a dot of the file name starts its extension, not one of a folder.
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    // "a\player.plr" has its slash at 1 and its dot at 8, so it is cut and becomes "a\player.gal".
    // "a.b\player" has its dot at 1 before the slash at 3, so it only gains the extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.resize(dot);
    }
    name += ".gal";
    // The sizes leave out the terminator, so equality is already too long: a limit of 256 admits
    // 255 characters at most.
    if (name.size() >= static_cast<size_t>(kPathLimit) || name.size() >= static_cast<size_t>(size)) {
        return false;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

const AutoLoadEntry* AutoLoadList::Entry(int i) const {
    return i >= 0 && i < Count() ? &entries_[static_cast<size_t>(i)] : nullptr;
}

void AutoLoadList::Clear() {
    workingCopyPath.Reset();
    currentFile.Reset();
    chosenFile.Reset();
    // Makes the next lookup or added entry read the list file again.
    loaded = 0;
    entries_.clear();
}

void AutoLoadList::Load() {
    entries_.clear();
    // Set before anything can fail, so a missing or damaged file is not tried again at each
    // lookup.
    loaded = 1;
    char name[kPathLimit];
    if (!ListFileName(gPlayerFile, name, sizeof name)) {
        return;
    }
    TextFile file;
    // A damaged (compressed, cut short) list loads nothing rather than part of itself.
    if (!file.OpenRead(name, 1) || !file.ReadsWhole()) {
        return;
    }
    FileLine line;
    FileLineKind kind = kLineNothing;
    while (line.ReadNext(file, kind)) {
        if (kind == kLineNormal && strcasecmp(line.line, kEntryName) == 0) {
            // ReadEntry reads on from the same file and uses up the block's lines, so this loop
            // only sees what lies between entries.
            entries_.push_back(ReadEntry(file, line));
        }
    }
    file.Close();
}

// Load reads the global profile's list, but the entries in memory can be written here for
// whichever profile is passed.
bool AutoLoadList::Save(const PlayerFile& profile) const {
    char name[kPathLimit];
    if (!ListFileName(profile, name, sizeof name)) {
        return false;
    }
    const std::string tempName = std::string(name) + ".TMP";
    MakeFileWritable(name);
    MakeFileWritable(tempName.c_str());
    TextFile file;
    if (!file.OpenWrite(tempName.c_str(), 0, 1, true)) {
        return false;
    }
    bool ok = true;
    for (const AutoLoadEntry& entry : entries_) {
        // The empty line at the end is what stops ReadEntry; without it the next block's values
        // would be read into this entry.
        const std::string block = std::string(kEntryName) + "\n{\n  Track=\"" + entry.track.Text() +
                                  "\"\n  Classes=\"" + entry.classes.Text() +
                                  "\"\n  Session=" + std::to_string(entry.session) + "\n  File=\"" +
                                  entry.file.Text() + "\"\n}\n\n";
        // PutString stands first so that it runs for the remaining entries even after a failure,
        // while a single failure keeps ok false.
        ok = file.PutString(block.c_str()) && ok;
    }
    // The old list stays whole until the new one is on the disk.
    if (!file.Close() || !ok || !ReplaceFile(tempName.c_str(), name)) {
        ::RemoveFile(tempName.c_str());
        return false;
    }
    return true;
}
