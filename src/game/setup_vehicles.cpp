/*
 * Builds the list of vehicles from the *.veh files under the season's vehicles folder and finds
 * the files each one needs. A scan reads each file line by line into an entry; the read fills text
 * and vector fields, counts the liveries, and looks up the physics, graphics and sound files in up
 * to three folders. The entries are then sorted by car number. The selection is a plain index into
 * that order, so a new scan can put another vehicle under the same index.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/dir_listing.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/setup.h"
#include "game/setup_internal.h"
#include "platform/files.h"

using setup_detail::CopyBounded;
using setup_detail::EqualNoCase;
using setup_detail::FileNamePart;

namespace {

// The mirror sits this far below the eye point unless the file places it (m).
constexpr float kMirrorDrop = 0.08f;

// Trims in place: moves the pointer past leading blanks and overwrites trailing ones with
// terminators, so the text must be writable and the caller's pointer changes. A text of blanks
// alone ends up empty.
void TrimBlanks(char*& text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) {
        text[--length] = '\0';
    }
}

// Reads a three-float vector key. Values that did not parse, and values that are not finite, keep what
// the vector held. True when the line holds the key at all.
bool ReadVector(FileLine& line, const char* key, float (&vector)[3]) {
    if (!line.FindKey(key)) {
        return false;
    }
    // Read into a copy so that an infinite or NaN component can be dropped while its neighbours
    // are taken: 1, NaN, 3 read over 0, 5, 0 leaves 1, 5, 3.
    float read[3] = {vector[0], vector[1], vector[2]};
    line.GetFloats(key, &read[0], &read[1], &read[2]);
    for (int i = 0; i < 3; ++i) {
        if (std::isfinite(read[i])) {
            vector[i] = read[i];
        }
    }
    return true;
}

void CopyVector(float (&to)[3], const float (&from)[3]) {
    for (int i = 0; i < 3; ++i) {
        to[i] = from[i];
    }
}

// The folder part of a path, with its trailing separator; "" when it has none.
std::string FolderOf(const char* path) {
    return std::string(path, static_cast<size_t>(FileNamePart(path) - path));
}

} // namespace

// Reads blanks, an optional sign and digits, and stops at the first other character: " 07B" gives
// 7, while null or a text without leading digits gives 0. Numbers that are too large end at the
// int limits.
int CarNumberValue(const char* number) {
    if (number == nullptr) {
        return 0;
    }
    while (*number == ' ' || *number == '\t') {
        ++number;
    }
    bool negative = false;
    if (*number == '-' || *number == '+') {
        negative = *number == '-';
        ++number;
    }
    long long value = 0;
    for (; *number >= '0' && *number <= '9'; ++number) {
        // Further digits are skipped once the value is out of int range; it reaches 21474836489 at
        // most, which long long holds.
        if (value <= 2147483648LL) {
            value = value * 10 + (*number - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > 2147483647LL) {
        return 2147483647;
    }
    if (value < -2147483647LL - 1) {
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

// Returns 0 with the found file in path, or -1 with path unchanged. The folders are tried in
// order: the vehicle's own, the season's vehicles folder, then common, so a file beside the
// vehicle wins over a shared one of the same name.
int FindVehicleDataFile(const char* name, const char* defaultExtension, const char* vehicleFolder,
                        TextBuffer& path) {
    std::string fileName = name != nullptr ? name : "";
    // A dot anywhere in the name counts as an extension: ENGINE becomes ENGINE.HDV with that
    // default, but V1.5 is searched for as it stands.
    if (fileName.find('.') == std::string::npos && defaultExtension != nullptr) {
        fileName += defaultExtension;
    }
    const std::string season = gConfig.SeasonDataFolder();
    const std::string candidates[] = {
        std::string(vehicleFolder != nullptr ? vehicleFolder : "") + fileName,
        season + gConfig.VehiclesFolder() + fileName,
        season + "common\\" + fileName,
    };
    for (const std::string& candidate : candidates) {
        // A folder would open like a file; a name that leads to one is not a data file.
        if (platform::IsDirectory(candidate.c_str())) {
            continue;
        }
        TextFile file;
        if (file.OpenRead(candidate.c_str(), 1)) {
            path.Assign(candidate.c_str());
            return 0;
        }
    }
    // Inside the frame loop a missing file is a matter for the caller, not the log.
    if (gSession.state != kStateRunning) {
        TRACE(1, "Could not find %s", fileName.c_str());
    }
    return -1;
}

// Fails when the file cannot be opened; a data file that is not found does not make the read fail.
// Fields whose keys are absent keep their contents, so VehicleList::Scan passes an entry reset to
// its defaults.
bool VehicleEntry::Read(const char* fileName) {
    // A copy, since the caller may pass this entry's own vehicleFile text.
    const std::string pathCopy = fileName != nullptr ? fileName : "";
    const char* path = pathCopy.c_str();
    TextFile file;
    if (fileName == nullptr || !file.OpenRead(path, 1)) {
        TRACE(1, "Could not open %s", path);
        return false;
    }
    vehicleFile.Assign(path);

    char hdvName[kDataFileNameSize] = {};
    char headPhysicsName[kDataFileNameSize] = {};
    char soundName[kDataFileNameSize] = {};
    char graphicsName[kDataFileNameSize] = {};
    struct TextKey {
        const char* key;
        char* field;
        int size;
    };
    const TextKey leadingKeys[] = {
        {"HDVehicle", hdvName, kDataFileNameSize}, {"HeadPhysics", headPhysicsName, kDataFileNameSize},
        {"Sounds", soundName, kDataFileNameSize},  {"Graphics", graphicsName, kDataFileNameSize},
        {"GenString", genString, kGenStringSize},
    };
    const TextKey textKeys[] = {
        {"Number", number, kNumberSize},
        {"Team", team, kNameSize},
        {"Driver", driver, kNameSize},
        {"Description", description, kNameSize},
        {"Engine", engine, kNameSize},
        {"Manufacturer", manufacturer, kNameSize},
        {"Classes", classes, kClassesSize},
        {"FullTeamName", fullTeamName, kFullTeamNameSize},
        {"TeamFounded", teamFounded, kTeamCountSize},
        {"TeamHeadquarters", teamHeadquarters, kNameSize},
        {"TeamStarts", teamStarts, kTeamCountSize},
        {"TeamPoles", teamPoles, kTeamCountSize},
        {"TeamWins", teamWins, kTeamCountSize},
        {"TeamWorldChampionships", teamWorldChampionships, kTeamCountSize},
    };

    // Eyepoint supplies the camera target and mirror position until the file gives its own. The
    // flags remember that it has, so these keys may come in either order.
    bool cameraTargetRead = false;
    bool mirrorPosRead = false;
    FileLine line;
    char value[kLineSize];
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        // The tokenizer keeps line breaks inside an unclosed quote; a value never ends in one.
        line.line[std::strcspn(line.line, "\r\n")] = '\0';
        line.ProcessStr();
        for (const TextKey& key : leadingKeys) {
            line.GetString(key.key, key.field, key.size);
        }
        if (ReadVector(line, "Eyepoint", eyepoint)) {
            if (!cameraTargetRead) {
                CopyVector(cameraTarget, eyepoint);
            }
            if (!mirrorPosRead) {
                CopyVector(mirrorPos, eyepoint);
                // An eye point of 0, 1.0, 0.5 puts the mirror at 0, 0.92, 0.5.
                mirrorPos[1] -= kMirrorDrop;
            }
        }
        cameraTargetRead |= ReadVector(line, "CameraTarget", cameraTarget);
        mirrorPosRead |= ReadVector(line, "MirrorPos", mirrorPos);
        ReadVector(line, "MirrorNorm", mirrorNorm);
        ReadVector(line, "SteeringWheelAxis", steeringWheelAxis);
        for (const TextKey& key : textKeys) {
            line.GetString(key.key, key.field, key.size);
        }
        if (line.GetString("DefaultLivery", value, kLineSize)) {
            defaultLivery.Assign(value);
        }
        if (line.GetString("PitcrewLivery", value, kLineSize)) {
            pitcrewLivery.Assign(value);
        }
        if (line.GetString("TrackLivery", value, kLineSize)) {
            // Split at the first comma, so "Ring, Red, Blue" gives the track Ring and the livery
            // "Red, Blue"; a value without a comma is logged and skipped.
            char* comma = std::strchr(value, ',');
            if (comma == nullptr) {
                TRACE(1, "Format is: TrackLivery=\"<trackname>,<liveryname>\" in file \"%s\"", path);
            } else {
                *comma = '\0';
                char* trackName = value;
                char* liveryName = comma + 1;
                TrimBlanks(trackName);
                TrimBlanks(liveryName);
                // Added at the front, so when two lines name the same track, FindTrackLivery meets
                // the later one first.
                TrackLivery& livery = trackLiveries.emplace_front();
                livery.track.Assign(trackName);
                livery.livery.Assign(liveryName);
            }
        }
    }
    file.Close();

    CountLiveries();
    // Without a description, number 12 and team Blue give "#12 Blue"; the precisions cut the
    // number to 4 characters and the team to 50.
    if (description[0] == '\0') {
        std::snprintf(description, sizeof description, "#%.4s %.50s", number, team);
    }

    // A key the file does not have names no file; looking it up would try the bare extension as a name.
    const std::string folder = FolderOf(vehicleFile.Text());
    const struct {
        const char* name;
        const char* extension;
        TextBuffer& path;
    } dataFiles[] = {
        {hdvName, ".HDV", hdvFile},
        {headPhysicsName, ".INI", headPhysicsFile},
        {graphicsName, ".GEN", graphicsFile},
        {soundName, ".SFX", soundFile},
    };
    for (const auto& dataFile : dataFiles) {
        if (dataFile.name[0] != '\0') {
            FindVehicleDataFile(dataFile.name, dataFile.extension, folder.c_str(), dataFile.path);
        }
    }
    return true;
}

// Counts the pictures named like the folder that holds them: RED\RED.TGA is a livery,
// RED\WHEEL.TGA is not. It also sets ownLivery from the vehicle file's base name, so vehicleFile
// must be set beforehand.
int VehicleEntry::CountLiveries() {
    const char* path = vehicleFile.Text();
    const std::string base = setup_detail::BaseName(path);
    CopyBounded(ownLivery, kOwnLiverySize, (base + ".tga").c_str());

    const std::string folder = FolderOf(path);
    DirListing listing;
    listing.Scan("*.tga", true, folder.empty() ? nullptr : folder.c_str(), false);
    liveryCount = 0;
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* picture = listing.CurrentPath();
        if (picture == nullptr) {
            continue;
        }
        // The holding folder's name is the path component before the file name.
        const char* fileName = FileNamePart(picture);
        const std::string holder = FolderOf(picture);
        // For CARS\RED\RED.TGA the holder is CARS\RED\; dropping the separator lets FileNamePart
        // return RED. A picture without a folder has an empty holder and does not count.
        std::string holderName = holder.empty() ? std::string() : holder.substr(0, holder.size() - 1);
        holderName = FileNamePart(holderName.c_str());
        if (!holderName.empty() &&
            EqualNoCase(setup_detail::BaseName(fileName).c_str(), holderName.c_str())) {
            ++liveryCount;
        }
    }
    return liveryCount;
}

const char* VehicleEntry::FindTrackLivery(const char* trackName) const {
    for (const TrackLivery& livery : trackLiveries) {
        if (EqualNoCase(livery.track.Text(), trackName)) {
            return livery.livery.Text();
        }
    }
    return nullptr;
}

// Returns the number of vehicles read. Entry pointers obtained earlier must not be used
// afterwards, because the entries are rebuilt and sorted; current_ is left alone.
int VehicleList::Scan() {
    const std::string folder = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
    DirListing listing;
    setup_detail::ListFiles(listing, "*.veh", folder);

    entries_.clear();
    count_ = 0;
    // One slot for each listed file keeps the references taken in the loop in range; slots left
    // over by failed files end up at the tail and are cut off afterwards.
    entries_.resize(static_cast<size_t>(listing.Count()));
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* relative = listing.CurrentPath();
        if (relative == nullptr) {
            continue;
        }
        const std::string path = setup_detail::UpperAscii(folder + relative);
        // A file that fails gives its slot to the next one.
        VehicleEntry& entry = entries_[static_cast<size_t>(count_)];
        entry = VehicleEntry();
        if (entry.Read(path.c_str())) {
            ++count_;
        } else {
            TRACE(1, "Failed reading data for %s", path.c_str());
        }
    }
    entries_.resize(static_cast<size_t>(count_));
    SortByCarNumber();
    return count_;
}

void VehicleList::SortByCarNumber() {
    // Selection sort exchanging whole entries: each position takes the first entry with the smallest
    // number among those not yet placed. The exchanges are part of the order players see (equal numbers
    // do not keep their file order), so no other sort will do.
    for (int i = 0; i + 1 < count_; ++i) {
        int best = i;
        int bestValue = CarNumberValue(entries_[static_cast<size_t>(i)].number);
        for (int j = i + 1; j < count_; ++j) {
            const int value = CarNumberValue(entries_[static_cast<size_t>(j)].number);
            if (value < bestValue) {
                best = j;
                bestValue = value;
            }
        }
        // Cars A, B and C numbered 5, 5 and 1 come out as C, B, A: moving C forward sends A behind
        // B.
        if (best != i) {
            std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(best)]);
        }
    }
}

// A file that is not listed keeps the present selection, whereas SelectByPrefix falls back to
// index 0.
void VehicleList::SelectByFile(const char* file) {
    if (const int index = IndexOfFile(file); index >= 0) {
        current_ = index;
    }
}

void VehicleList::SelectByPrefix(const char* prefix) {
    current_ = std::max(IndexOfPrefix(prefix), 0);
}

int VehicleList::IndexOfFile(const char* file) const {
    if (file == nullptr) {
        return -1;
    }
    for (int i = 0; i < count_; ++i) {
        if (EqualNoCase(entries_[static_cast<size_t>(i)].vehicleFile.Text(), file)) {
            return i;
        }
    }
    return -1;
}

int VehicleList::IndexOfPrefix(const char* prefix) const {
    for (int i = 0; i < count_; ++i) {
        if (setup_detail::StartsWithNoCase(FileNamePart(entries_[static_cast<size_t>(i)].vehicleFile.Text()),
                                           prefix)) {
            return i;
        }
    }
    return -1;
}

VehicleEntry* VehicleList::GetCurrent() {
    return Entry(current_);
}

// Looking up a file also selects it. A file that is not listed leaves the selection and returns
// the vehicle already current, so a non-null result does not prove a match; a null file returns
// null.
VehicleEntry* VehicleList::FindByFile(const char* file) {
    if (file == nullptr) {
        return nullptr;
    }
    SelectByFile(file);
    return GetCurrent();
}

VehicleEntry* VehicleList::Entry(int index) {
    return (index >= 0 && index < count_) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

const VehicleEntry* VehicleList::Entry(int index) const {
    return (index >= 0 && index < count_) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

// Compares addresses, so a copy of an entry is not found, nor is a null pointer.
int VehicleList::IndexOf(const VehicleEntry* entry) const {
    for (int i = 0; i < count_; ++i) {
        if (&entries_[static_cast<size_t>(i)] == entry) {
            return i;
        }
    }
    return -1;
}
