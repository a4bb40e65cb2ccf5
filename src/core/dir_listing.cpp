#include "core/dir_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ptr_list.h"
#include "core/text_buffer.h"
#include "core/text_file.h"
#include "platform/files.h"

namespace {

// Native separators become the system's backslashes, so that every path of a listing has one form and the
// starting folder can be found in paths that were built from native current directories.
std::string SystemForm(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A drive or network path, or one from the root of the file system; everything else is taken relative to the
// current directory.
bool IsAbsoluteFolder(const char* folder) {
    return folder[0] == '\\' || folder[0] == '/' || std::strchr(folder, ':') != nullptr;
}

bool IsDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

struct DirListing::DirEntry {
    State* owner;
    platform::FindData findData;
    // The folder the file was found in, ending in a backslash.
    TextBuffer folder;
    // The same folder below the folder the scan started from: empty, or ending in a backslash.
    TextBuffer relativeFolder;
};

struct DirListing::State {
    PtrList<DirEntry> entries;
    // The path CurrentPath returned last.
    std::string path;
    uint8_t relative = 0;
    int depth = 0;
    int sortMode = 0;
    // The sub-folders the running scan descended into below its starting folder, each ending in a
    // backslash. A relative listing's paths are built from it, never by searching the starting folder's name
    // in the full path, where it may also occur further up (an install folder named like the save folder).
    std::string relativeFolder;
    // Physical paths of the folders the running scan is inside, outermost first. A folder reached again
    // through a link is not scanned twice, so a link to a parent folder cannot recurse without end.
    std::vector<std::string> scanChain;
};

DirListing::DirListing() : state_(new State) {}

DirListing::~DirListing() {
    ClearEntries();
    delete state_;
}

void DirListing::ClearEntries() {
    state_->entries.ClearOwned();
}

void DirListing::Clear() {
    ClearEntries();
    state_->depth = 0;
}

void DirListing::AddEntry(const platform::FindData& data, const char* folder) {
    DirEntry* entry = new DirEntry{state_, data, {}, {}};
    entry->folder.Assign(folder);
    entry->relativeFolder.Assign(state_->relativeFolder.c_str());
    state_->entries.Append(entry, true);
}

void DirListing::Scan(const char* pattern, bool recurse, const char* folder, bool relative) {
    State& state = *state_;
    if (folder == nullptr) {
        folder = ".";
    }
    const bool absolute = IsAbsoluteFolder(folder);
    if (state.depth == 0) {
        Clear();
        state.relative = relative ? 1 : 0;
        state.relativeFolder.clear();
    }

    ++state.depth;
    const std::string remembered = platform::GetCurrentDirectory();
    bool entered = !remembered.empty() && platform::SetCurrentDirectory(FileSystemPath(folder).c_str());
    std::string here;
    if (entered) {
        here = platform::GetCurrentDirectory();
        if (here.empty() ||
            std::find(state.scanChain.begin(), state.scanChain.end(), here) != state.scanChain.end()) {
            platform::SetCurrentDirectory(remembered.c_str());
            entered = false;
        }
    }
    if (!entered) {
        if (--state.depth == 0) {
            state.entries.First();
        }
        return;
    }
    state.scanChain.push_back(here);
    const size_t relativeLength = state.relativeFolder.size();
    if (state.depth > 1) {
        state.relativeFolder += SystemForm(folder);
        state.relativeFolder += '\\';
    }

    platform::FileFinder finder;
    platform::FindData data;
    if (recurse) {
        for (bool found = finder.First("*.*", data); found; found = finder.Next(data)) {
            // A name holding ':' would read as a drive path, so no system path can name what is inside.
            if ((data.attributes & platform::kAttrDirectory) != 0 && !IsDotName(data.name) &&
                std::strchr(data.name, ':') == nullptr) {
                Scan(pattern, recurse, data.name, false);
            }
        }
    }

    std::string entryFolder;
    if (absolute) {
        entryFolder = SystemForm(folder);
    } else if (std::strcmp(folder, ".") == 0) {
        entryFolder = SystemForm(remembered);
    } else {
        entryFolder = SystemForm(remembered);
        if (entryFolder.back() != '\\') {
            entryFolder += '\\';
        }
        entryFolder += SystemForm(folder);
    }
    if (entryFolder.empty() || entryFolder.back() != '\\') {
        entryFolder += '\\';
    }
    for (bool found = finder.First(pattern, data); found; found = finder.Next(data)) {
        if ((data.attributes & platform::kAttrDirectory) == 0) {
            AddEntry(data, entryFolder.c_str());
        }
    }
    finder.Close();

    platform::SetCurrentDirectory(remembered.c_str());
    state.relativeFolder.resize(relativeLength);
    state.scanChain.pop_back();
    if (--state.depth == 0) {
        state.entries.First();
    }
}

bool DirListing::Compare(const DirEntry& a, const DirEntry& b) const {
    switch (state_->sortMode) {
    case kDirSortByNameDescending:
        return std::strcmp(a.findData.name, b.findData.name) > 0;
    case kDirSortNewestFirst:
        return a.findData.lastWriteTime > b.findData.lastWriteTime;
    case kDirSortOldestFirst:
        return a.findData.lastWriteTime < b.findData.lastWriteTime;
    default:
        return std::strcmp(a.findData.name, b.findData.name) < 0;
    }
}

void DirListing::MergeSort() {
    std::vector<DirEntry*> items;
    items.reserve(static_cast<size_t>(state_->entries.Count()));
    while (DirEntry* entry = state_->entries.PopFront()) {
        items.push_back(entry);
    }
    std::vector<DirEntry*> merged(items.size());
    // Top-down: cut after the first count / 2 entries, sort both halves, merge. The left head goes first only
    // when it compares before the right head, so equal entries come out right half first.
    auto sortRange = [&](auto& self, size_t first, size_t count) -> void {
        if (count < 2) {
            return;
        }
        const size_t leftCount = count / 2;
        self(self, first, leftCount);
        self(self, first + leftCount, count - leftCount);
        size_t left = first;
        size_t right = first + leftCount;
        const size_t leftEnd = right;
        const size_t rightEnd = first + count;
        size_t out = first;
        while (left < leftEnd && right < rightEnd) {
            merged[out++] = Compare(*items[left], *items[right]) ? items[left++] : items[right++];
        }
        while (left < leftEnd) {
            merged[out++] = items[left++];
        }
        while (right < rightEnd) {
            merged[out++] = items[right++];
        }
        std::copy(merged.begin() + static_cast<std::ptrdiff_t>(first),
                  merged.begin() + static_cast<std::ptrdiff_t>(first + count),
                  items.begin() + static_cast<std::ptrdiff_t>(first));
    };
    sortRange(sortRange, 0, items.size());
    for (DirEntry* entry : items) {
        state_->entries.Append(entry, true);
    }
}

void DirListing::Sort(int mode) {
    state_->sortMode = mode;
    MergeSort();
    state_->entries.First();
}

bool DirListing::First() {
    return state_->entries.First() != nullptr;
}

bool DirListing::Next() {
    return state_->entries.Next() != nullptr;
}

int DirListing::Count() const {
    return state_->entries.Count();
}

const platform::FindData* DirListing::CurrentFindData() const {
    const DirEntry* entry = state_->entries.Current();
    return entry != nullptr ? &entry->findData : nullptr;
}

const char* DirListing::CurrentPath() {
    State& state = *state_;
    const DirEntry* entry = state.entries.Current();
    if (entry == nullptr) {
        return nullptr;
    }
    state.path = state.relative != 0 ? entry->relativeFolder.Text() : entry->folder.Text();
    state.path += entry->findData.name;
    return state.path.c_str();
}

const char* DirListing::CurrentFileName() {
    const char* path = CurrentPath();
    if (path == nullptr) {
        return nullptr;
    }
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}
