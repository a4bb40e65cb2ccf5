#pragma once

#include <forward_list>
#include <string>
#include <vector>

#include "core/text_buffer.h"

class NameTreeNode;
class PlayerFile;

// The catalogue of what can be raced: every vehicle definition (.veh) under the vehicles folder and every
// track scene (.scn) under the tracks folder, both built once at start-up and addressed by index everywhere.
// Main thread only.

// One livery of a vehicle for one track ("TrackLivery" lines of the .veh file).
struct TrackLivery {
    TextBuffer track;
    TextBuffer livery;
};

// One .veh file. The fixed-size texts hold at most their size - 1 characters; a longer value is cut.
struct VehicleEntry {
    static constexpr int kGenStringSize = 16;
    static constexpr int kNumberSize = 8;
    static constexpr int kNameSize = 64;
    static constexpr int kClassesSize = 256;
    static constexpr int kFullTeamNameSize = 128;
    static constexpr int kTeamCountSize = 16;
    static constexpr int kOwnLiverySize = 64;
    // Size of the buffers the four data-file names are read into before they are resolved.
    static constexpr int kDataFileNameSize = 64;
    static constexpr int kLineSize = 384;

    TextBuffer vehicleFile;     // full path of the .veh file, upper-cased
    TextBuffer hdvFile;         // vehicle physics, resolved
    TextBuffer headPhysicsFile; // head physics (.ini), resolved
    TextBuffer soundFile;       // vehicle sound set (.sfx), resolved
    TextBuffer graphicsFile;    // vehicle graphics template (.gen), resolved
    char genString[kGenStringSize] = {};
    float eyepoint[3] = {0.0f, 0.0f, 0.0f}; // metres in the car frame
    float cameraTarget[3] = {0.0f, 0.0f, 0.0f};
    float mirrorPos[3] = {0.0f, 0.0f, 0.0f};
    float mirrorNorm[3] = {0.0f, 0.0f, 0.0f};
    float steeringWheelAxis[3] = {0.0f, 0.0f, 1.0f};
    char number[kNumberSize] = {};
    char team[kNameSize] = {};
    char driver[kNameSize] = {};
    char description[kNameSize] = {};
    char engine[kNameSize] = {};
    char manufacturer[kNameSize] = {};
    char classes[kClassesSize] = {};
    char fullTeamName[kFullTeamNameSize] = {};
    char teamFounded[kTeamCountSize] = {};
    char teamHeadquarters[kNameSize] = {};
    char teamStarts[kTeamCountSize] = {};
    char teamPoles[kTeamCountSize] = {};
    char teamWins[kTeamCountSize] = {};
    char teamWorldChampionships[kTeamCountSize] = {};
    TextBuffer defaultLivery;
    std::forward_list<TrackLivery> trackLiveries; // newest first
    TextBuffer pitcrewLivery;
    char ownLivery[kOwnLiverySize] = {}; // the .veh base name without extension, then ".tga"
    int liveryCount = 0;

    // Reads the .veh file at path (which becomes vehicleFile) into this entry, counts the liveries, fills
    // the default description and resolves the four data files. Vector values that are not finite numbers
    // are ignored. False, with a trace line, when the file does not open.
    bool Read(const char* path);
    // Sets ownLivery and counts the "*.tga" pictures in the .veh folder and its sub-folders whose name
    // without extension equals the name of the folder that holds them. Returns the count.
    int CountLiveries();
    // The livery of the first track livery whose track equals trackName (letter case ignored), or null.
    const char* FindTrackLivery(const char* trackName) const;
};

// Looks for a data file named by a .veh file: name (with defaultExtension appended when it has no "."),
// first in vehicleFolder (the .veh file's folder, ending in a separator), then in SEASONDIR + VEHICLESDIR,
// then in SEASONDIR + "common\". The first candidate that opens becomes path. 0 when found; -1 when none
// opens, with path left as it was.
int FindVehicleDataFile(const char* name, const char* defaultExtension, const char* vehicleFolder,
                        TextBuffer& path);

// The integer value of a car-number text: leading blanks, an optional sign and decimal digits; anything
// else counts as 0. Saturates at the int range.
int CarNumberValue(const char* number);

class VehicleList {
public:
    VehicleList() = default;
    VehicleList(const VehicleList&) = delete;
    VehicleList& operator=(const VehicleList&) = delete;

    // Reads every "*.veh" under SEASONDIR + VEHICLESDIR (sub-folders included) into a new catalogue sorted
    // by car number. Returns the number of files read.
    int Scan();

    // The first entry whose vehicle file path equals file (letter case ignored) becomes current; otherwise
    // the selection stays.
    void SelectByFile(const char* file);
    // The first entry whose file name (after the last backslash) begins with prefix (letter case ignored)
    // becomes current; index 0 when none does.
    void SelectByPrefix(const char* prefix);
    // The current entry; null when the index is outside the catalogue.
    VehicleEntry* GetCurrent();
    // SelectByFile, then the current entry. Null only for a null file.
    VehicleEntry* FindByFile(const char* file);

    int Count() const { return count_; }
    // Null outside the catalogue.
    VehicleEntry* Entry(int index);
    const VehicleEntry* Entry(int index) const;
    int CurrentIndex() const { return current_; }
    void SetCurrentIndex(int index) { current_ = index; }
    // The catalogue index of an entry of this list, -1 for anything else.
    int IndexOf(const VehicleEntry* entry) const;
    // Lookups that leave the selection alone: the current entry is the player's chosen car, so loading other
    // cars (a replay's, a season's field) must not move it. The index of the first entry whose vehicle file
    // path equals file (letter case ignored), -1 when none does or file is null.
    int IndexOfFile(const char* file) const;
    // The first entry whose file name begins with prefix (letter case ignored), -1 when none does.
    int IndexOfPrefix(const char* prefix) const;

private:
    void SortByCarNumber();

    std::vector<VehicleEntry> entries_;
    int count_ = 0;
    int current_ = 0;
};

// One track scene.
struct SceneEntry {
    static constexpr int kPathSize = 256;
    static constexpr int kNameSize = 132;

    char path[kPathSize] = {}; // the scene file's path without extension
    char name[kNameSize] = {}; // its base name without extension: the name of its race node
    int checksum = -1;         // of the scene's .gdb file; -1 when it cannot be read
};

class SceneList {
public:
    SceneList() = default;
    SceneList(const SceneList&) = delete;
    SceneList& operator=(const SceneList&) = delete;

    // Lists every "*.scn" under SEASONDIR + TRACKSDIR (sub-folders included), adds each that opens (one
    // entry per scene name, the later file's path winning), merges each scene's .gdb file into the game
    // database under "SeasonRaces" and orders the scenes as the races of "SeasonRaces". Returns the count.
    int Scan();
    // Adds or updates the entry of one scene file (path with its extension); false when the file does not
    // open or its path does not fit an entry.
    bool AddSceneFile(const char* path);

    // The first entry whose name equals name (letter case ignored) becomes current; otherwise the selection
    // stays.
    void SelectByName(const char* name);
    // The first entry whose non-empty name is a prefix (letter case ignored) of the base name of path
    // (without folder and extension) becomes current; otherwise the selection stays.
    void SelectByFile(const char* path);
    // The entry SelectByFile would make current; -1 when none (the scene is not installed).
    int FindByFile(const char* path) const;
    void SetCurrentIndex(int index);
    // Writes the current scene into the profile (null: the global player file): "Scene File" = path +
    // ".SCN", "Scene Description" = name, "AI Database File" = path + ".AIW". Nothing without a current
    // scene.
    void ApplyCurrent(PlayerFile* profile);

    int Count() const { return count_; }
    SceneEntry* Entry(int index);
    const SceneEntry* Entry(int index) const;
    // Null when the current index is outside the catalogue.
    SceneEntry* GetCurrent() { return Entry(current_); }
    int CurrentIndex() const { return current_; }

    // The texts of the current scene: its name, "%s.SCN" and "%s.AIW" of its path ("" without one).
    const char* CurrentName() const { return currentName_.Text(); }
    const char* CurrentSceneFile() const { return currentSceneFile_.Text(); }
    const char* CurrentAIFile() const { return currentAIFile_.Text(); }

private:
    void UpdateCurrentTexts();
    void ClearCurrentTexts();
    void SortBySeasonOrder();

    std::vector<SceneEntry> entries_;
    int count_ = 0;
    int current_ = 0;
    TextBuffer currentName_;
    TextBuffer currentSceneFile_;
    TextBuffer currentAIFile_;
};

// The races of the season database: the children of its top-level node "SeasonRaces", named like the
// scenes.
class SeasonRaces {
public:
    // The race node of that name; null name: the current scene's. Null when there is none.
    static NameTreeNode* Find(const char* raceName);
    // Copies at most size - 1 characters of the race's key value and terminates. 0 when found, 1 when the
    // race or the key is missing (buffer then "").
    static int GetString(char* buffer, int size, const char* key, const char* raceName);
    // "TrackName" and "EventName" of the current race; 0 found, 1 missing.
    static int GetTrackName(char* buffer, int size);
    static int GetEventName(char* buffer, int size);
};

// A filter expression split into its groups: words separated by blanks, commas, tabs or line breaks;
// "AND:", "OR:" and "NOT:" (letter case ignored) switch the group of the words that follow, which start in
// the AND group. Each group keeps at most kMaxWords words.
struct FilterExpression {
    static constexpr int kMaxWords = 49;

    std::vector<std::string> andWords;
    std::vector<std::string> orWords;
    std::vector<std::string> notWords;

    void Parse(const char* expression);
    // All AND words occur in text; false for an empty AND group.
    bool MatchesAll(const char* text) const;
    bool MatchesAnyOr(const char* text) const;
    bool MatchesAnyNot(const char* text) const;
};

// A class-word filter over the vehicle catalogue: the catalogue indices of the vehicles whose Classes hold
// every AND word, then of those holding any OR word, each part in catalogue order, less those holding any
// NOT word; with a cursor and a selected position. The expression is honoured only while the profile's
// "Fidelity Unilateral Neutralizer" is 0 or the game mode is multiplayer; otherwise, as without an
// expression, every vehicle is listed and the stored expression is empty.
class VehicleFilter {
public:
    VehicleFilter() = default;
    VehicleFilter(const VehicleFilter&) = delete;
    VehicleFilter& operator=(const VehicleFilter&) = delete;

    // Rebuilds the list from the expression (null reads as empty) and returns its count.
    int Apply(const char* expression);
    int Count() const { return static_cast<int>(indices_.size()); }
    // The vehicle at position n, or null; the cursor moves to n.
    VehicleEntry* GetEntry(int n);
    // The catalogue index at position n; 0 outside the list.
    int GetIndex(int n) const;
    // The position of the vehicle with that file (letter case ignored) becomes the selected position; 0 when
    // it is not listed.
    void SelectByFile(const char* file);
    // The catalogue index at the selected position, else of the first element, else 0.
    int GetSelectedIndex() const;
    void Clear();

    const char* Expression() const { return expression_.Text(); }
    int Cursor() const { return cursor_; }
    int SelectedPosition() const { return selected_; }

private:
    TextBuffer expression_;
    std::vector<int> indices_;
    int cursor_ = 0;
    int selected_ = 0;
};

// The same over the scene catalogue, matched against each race's "Filter Properties" (a race without them
// is listed only when every scene is) and ordered by the race's place in "SceneOrder", then by scene name,
// then by properties text.
class SceneFilter {
public:
    struct Item {
        int sceneIndex = 0;
        std::string properties; // the race's "Filter Properties"; "" when missing
        int order = 0;          // position in "SceneOrder"; the largest int when absent
    };

    SceneFilter() = default;
    SceneFilter(const SceneFilter&) = delete;
    SceneFilter& operator=(const SceneFilter&) = delete;

    int Apply(const char* expression);
    int Count() const { return static_cast<int>(items_.size()); }
    // The scene at position n, or null; the cursor moves to n.
    SceneEntry* GetScene(int n);
    const Item* GetItem(int n) const;
    void SetCursor(int n) { cursor_ = n; }
    void Clear();

    const char* Expression() const { return expression_.Text(); }
    int Cursor() const { return cursor_; }
    int SelectedPosition() const { return selected_; }

private:
    TextBuffer expression_;
    std::vector<Item> items_;
    int cursor_ = 0;
    int selected_ = 0;
};

extern VehicleList gVehicleList;
extern SceneList gSceneList;
// The filter that chooses the opponents.
extern VehicleFilter gVehicleFilter;
