/*
 * Builds the list of selectable scenes from the *.scn files under the season's tracks folder and
 * answers questions about the selected one. A scan turns readable files into entries, loads the
 * .gdb beside each into the game database under one common node, and sorts the entries by the
 * order of that node's children. The selection is an index into the sorted list, and three cached
 * texts follow it, so code that changes the index or the entries must refresh them. Race texts are
 * looked up under the same node by scene name, once a scan has loaded it.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/dir_listing.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game/setup_internal.h"

using setup_detail::CopyBounded;
using setup_detail::EqualNoCase;

namespace {

constexpr const char* kSeasonRaces = "SeasonRaces";
// The weights of the .gdb checksum that the network file check compares between machines.
constexpr uint8_t kGdbChecksumPeriod = 115;
constexpr uint8_t kGdbChecksumSeed = 211;

// The position of the first child of parent named like name, or the child count when there is none.
int ChildPosition(const NameTreeNode* parent, const char* name) {
    int position = 0;
    for (const NameTreeNode* child = parent->Child(0); child != nullptr; child = child->NextSibling()) {
        if (EqualNoCase(child->GetName(), name)) {
            return position;
        }
        ++position;
    }
    // One past the last position, so a scene without a node sorts behind those that have one.
    return position;
}

} // namespace

// The index current_ outlives a scan while the entries are rebuilt, so the texts are refilled
// after sorting from whatever entry then stands at that index.
int SceneList::Scan() {
    ClearCurrentTexts();
    const std::string folder = std::string(gConfig.SeasonDataFolder()) + gConfig.TracksFolder();
    DirListing listing;
    setup_detail::ListFiles(listing, "*.scn", folder);

    entries_.clear();
    entries_.reserve(static_cast<size_t>(listing.Count()));
    count_ = 0;
    if (listing.Count() == 0) {
        TRACE(1, "Could not find any scene files.  Possible problems:");
        TRACE(1, "  1) Incorrect season or tracks directory specified in RuvoGT.ini");
        TRACE(1, "  2) We do not have read permission for those directories");
        TRACE(1, "  3) There are no scene files!");
    }
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* relative = listing.CurrentPath();
        if (relative != nullptr) {
            AddSceneFile((folder + relative).c_str());
        }
    }
    SortBySeasonOrder();
    UpdateCurrentTexts();
    return count_;
}

// Returns false, adding nothing, for a null path, a file that cannot be opened or a path too long
// to store. A name already listed, in whatever letter case, keeps its entry, which takes over the
// later file's path and checksum.
bool SceneList::AddSceneFile(const char* path) {
    if (path == nullptr) {
        return false;
    }
    {
        TextFile file;
        if (!file.OpenRead(path, 1)) {
            return false;
        }
    }
    const char* fileName = setup_detail::FileNamePart(path);
    // The dot is sought in the file name alone, so a dot in a folder name does no harm:
    // TRACKS\V1.2\RING.SCN gives the stem TRACKS\V1.2\RING.
    const char* dot = std::strrchr(fileName, '.');
    const std::string stem = dot != nullptr ? std::string(path, static_cast<size_t>(dot - path)) : path;
    if (stem.size() >= static_cast<size_t>(SceneEntry::kPathSize)) {
        // A cut path would name another file; the scene cannot be offered.
        TRACE(1, "Scene path too long: %s", path);
        return false;
    }
    char name[SceneEntry::kNameSize];
    // Cut to its stored length before the search, so that a long name is compared in the form the
    // entries hold.
    CopyBounded(name, SceneEntry::kNameSize, setup_detail::BaseName(path).c_str());

    SceneEntry* entry = nullptr;
    for (int i = 0; i < count_ && entry == nullptr; ++i) {
        if (EqualNoCase(entries_[static_cast<size_t>(i)].name, name)) {
            entry = &entries_[static_cast<size_t>(i)];
        }
    }
    if (entry == nullptr) {
        entry = &entries_.emplace_back();
        ++count_;
        CopyBounded(entry->name, SceneEntry::kNameSize, name);
    }
    CopyBounded(entry->path, SceneEntry::kPathSize, stem.c_str());

    const std::string database = stem + ".gdb";
    NameTreeNode* races = gGameDatabase.Find(kSeasonRaces);
    if (races == nullptr) {
        races = gGameDatabase.Add(kSeasonRaces, nullptr, nullptr, nullptr);
    }
    gGameDatabase.LoadFile(database.c_str(), races);
    uint32_t sum = 0;
    // -1 marks a database that gave no checksum; the scene stays in the list all the same.
    entry->checksum = FileChecksum(database.c_str(), kGdbChecksumPeriod, kGdbChecksumSeed, &sum)
                          ? static_cast<int>(sum)
                          : -1;
    return true;
}

void SceneList::SortBySeasonOrder() {
    const NameTreeNode* races = gGameDatabase.Find(kSeasonRaces);
    if (races == nullptr) {
        return;
    }
    std::vector<int> keys(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        keys[static_cast<size_t>(i)] = ChildPosition(races, entries_[static_cast<size_t>(i)].name);
    }
    // Selection sort, as the vehicle catalogue: each position takes the first smallest key left.
    for (int i = 0; i + 1 < count_; ++i) {
        int best = i;
        for (int j = i + 1; j < count_; ++j) {
            if (keys[static_cast<size_t>(j)] < keys[static_cast<size_t>(best)]) {
                best = j;
            }
        }
        if (best != i) {
            // Keys move together with their entries; otherwise the next pass would compare the
            // positions of other scenes.
            std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(best)]);
            std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(best)]);
        }
    }
}

void SceneList::SelectByName(const char* name) {
    if (name == nullptr) {
        return;
    }
    for (int i = 0; i < count_; ++i) {
        if (EqualNoCase(entries_[static_cast<size_t>(i)].name, name)) {
            SetCurrentIndex(i);
            return;
        }
    }
}

void SceneList::SelectByFile(const char* path) {
    if (const int found = FindByFile(path); found >= 0) {
        SetCurrentIndex(found);
    }
}

// Matches when the file's base name begins with an entry's name, so RING_WET.SCN finds the scene
// Ring; the first such entry in list order wins. An empty name would be a prefix of anything and
// is skipped.
int SceneList::FindByFile(const char* path) const {
    if (path == nullptr) {
        return -1;
    }
    const std::string base = setup_detail::BaseName(path);
    for (int i = 0; i < count_; ++i) {
        const char* name = entries_[static_cast<size_t>(i)].name;
        if (name[0] != '\0' && setup_detail::StartsWithNoCase(base.c_str(), name)) {
            return i;
        }
    }
    return -1;
}

// Takes the index unchecked: one outside the list selects nothing, since Entry then gives null and
// the texts are cleared.
void SceneList::SetCurrentIndex(int index) {
    current_ = index;
    UpdateCurrentTexts();
}

// Writes the selection into profile, or into gPlayerFile when that is null; without a valid
// selection the profile stays as it is. A stored path TRACKS\RING becomes TRACKS\RING.SCN and
// TRACKS\RING.AIW.
void SceneList::ApplyCurrent(PlayerFile* profile) {
    const SceneEntry* entry = Entry(current_);
    if (entry == nullptr) {
        return;
    }
    if (profile == nullptr) {
        profile = &gPlayerFile;
    }
    const std::string path = entry->path;
    profile->sceneFile.Set((path + ".SCN").c_str());
    profile->sceneDescription.Set(entry->name);
    profile->aiDatabaseFile.Set((path + ".AIW").c_str());
}

SceneEntry* SceneList::Entry(int index) {
    return (index >= 0 && index < count_) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

const SceneEntry* SceneList::Entry(int index) const {
    return (index >= 0 && index < count_) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

void SceneList::UpdateCurrentTexts() {
    const SceneEntry* entry = Entry(current_);
    if (entry == nullptr) {
        ClearCurrentTexts();
        return;
    }
    const std::string path = entry->path;
    currentName_.Assign(entry->name);
    currentSceneFile_.Assign((path + ".SCN").c_str());
    currentAIFile_.Assign((path + ".AIW").c_str());
}

void SceneList::ClearCurrentTexts() {
    currentName_.Reset();
    currentSceneFile_.Reset();
    currentAIFile_.Reset();
}

// Null asks for the selected scene; an empty name, a missing season node or an unknown race gives
// null.
NameTreeNode* SeasonRaces::Find(const char* raceName) {
    const char* name = raceName != nullptr ? raceName : gSceneList.CurrentName();
    if (name[0] == '\0') {
        return nullptr;
    }
    const NameTreeNode* races = gGameDatabase.Find(kSeasonRaces);
    return races != nullptr ? races->FindChild(name) : nullptr;
}

// Returns 0 on success and 1 on failure. The buffer is emptied before the lookup, so a failed one
// leaves "" rather than old text; a value that is too long is cut to size - 1 characters.
int SeasonRaces::GetString(char* buffer, int size, const char* key, const char* raceName) {
    if (buffer == nullptr || size <= 0) {
        return 1;
    }
    buffer[0] = '\0';
    const NameTreeNode* race = Find(raceName);
    const NameTreeNode* value = race != nullptr ? race->FindChild(key) : nullptr;
    if (value == nullptr) {
        return 1;
    }
    CopyBounded(buffer, size, value->GetValue());
    return 0;
}

int SeasonRaces::GetTrackName(char* buffer, int size) {
    return GetString(buffer, size, "TrackName", nullptr);
}

int SeasonRaces::GetEventName(char* buffer, int size) {
    return GetString(buffer, size, "EventName", nullptr);
}
