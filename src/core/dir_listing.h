#pragma once

namespace platform {
struct FindData;
}

// Orders of DirListing::Sort. Names compare as bytes, so case matters; any other value sorts by name,
// ascending.
enum DirSortMode {
    kDirSortByName = 0,
    kDirSortByNameDescending = 1,
    kDirSortNewestFirst = 2,
    kDirSortOldestFirst = 3,
};

// The files that match a pattern in a folder, optionally in all its sub-folders, with the system's find data
// of each. Paths are handed out in the system's form (backslashes between folders), either full or relative
// to the folder the listing started from.
//
// Scan changes the process's current directory while it runs and restores it: it must not run beside other
// code that relies on the current directory.
class DirListing {
public:
    DirListing();
    ~DirListing();
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    void Clear();
    // Lists the non-directory entries matching pattern in folder (null: "."), after those of its sub-folders,
    // deepest first, when recurse is set. Replaces the listing and leaves the cursor on the first entry. A
    // folder that cannot be entered adds nothing.
    void Scan(const char* pattern, bool recurse, const char* folder, bool relative);
    void Sort(int mode);

    bool First();
    bool Next();
    int Count() const;
    // Of the entry under the cursor; null past the end. Valid until the listing changes.
    const platform::FindData* CurrentFindData() const;
    // The entry's folder and name, or for a relative listing its path below the starting folder; null past
    // the end. The text lives in the listing and changes with the next call.
    const char* CurrentPath();
    // The part of CurrentPath after its last backslash.
    const char* CurrentFileName();

private:
    struct State;
    struct DirEntry;

    void ClearEntries();
    void AddEntry(const platform::FindData& data, const char* folder);
    void MergeSort();
    bool Compare(const DirEntry& a, const DirEntry& b) const;

    State* state_;
};
