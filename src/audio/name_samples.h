#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"

// One spoken form of a name: a sound file, or an entry of a speaker's stitch bank. Empty when it has
// neither (the name is then not said in that form).
struct NameForm {
    TextBuffer file;    // the ".wav" file; empty when the form comes from a bank
    int32_t entry = -1; // stitch-bank entry, -1 none
    int32_t bank = -1;  // stitch-bank id, -1 none
    uint8_t flag = 0;

    bool Empty() const { return file.Empty() && entry < 0; }
};

// The spoken forms of one driver's name: pit wall FB, FE, SB, SE, then TV FB, FE, SB, SE (B begins a
// sentence, E ends one; F and S are two variants).
struct DriverSamples {
    static constexpr int kForms = 8;

    TextBuffer name;
    int32_t catalogueIndex = -1; // the vehicle catalogue entry it came from; -1 when added by name
    uint8_t inUse = 0;           // the driver of the local player's chosen vehicle
    NameForm forms[kForms];
};

// The spoken forms of one team's name: pit wall TB, TE, TDB, TDE, then TV TB, TE, TDB, TDE. TB and TE name
// the team; TDB and TDE stand in for the name of one of its drivers ("the Aldera driver").
struct TeamSamples {
    static constexpr int kForms = 8;

    TextBuffer name;
    int32_t catalogueIndex = -1; // the first vehicle catalogue entry of the team
    NameForm forms[kForms];
};

// The spoken forms of a scene's country and circuit, TV only: CountryB, CountryE, CircuitB, CircuitE.
struct SceneSamples {
    static constexpr int kForms = 4;

    TextBuffer name;
    int32_t sceneIndex = -1; // in the scene catalogue
    NameForm forms[kForms];
};

// The commentary's names: the spoken forms of every driver and team known to the vehicle catalogue and of
// every scene, found as sound files ("pws<name>_FB.wav" ... for the pit wall, "tv<name>_FB.wav" ... for TV
// in the commentary folder for drivers, beside the team's cars and in the scene's folder for teams and
// scenes), or else as words of the speakers' stitch banks through the built-in name tables. Cars and the
// commentary refer to a name by its index in its list. One global object, main thread only.
class NameSampleList {
public:
    // Rebuilds the drivers, then the teams, then the scenes. 1 when the vehicle catalogue is empty (the
    // teams and scenes are then left as they were) or the scene catalogue is empty, else 0. Every form file
    // is looked for again: done once, when the commentary starts.
    int Load();
    // How many times Load ran.
    int32_t LoadCount() const { return loadCount_; }
    // Rebuilds the drivers: one per vehicle catalogue entry in catalogue order, named after its driver, with
    // every form whose file exists (kept even when none does). 1 when the catalogue is empty, else 0.
    int LoadDrivers();
    // The driver index for a car. The local player's name (letter case ignored) stands for the driver of
    // the player's vehicle. The first driver of that name (letter case ignored) from the catalogue entry of
    // the vehicle file, or added by name before, is returned; otherwise a driver of that name is added when
    // at least one of its form files exists. -1 when none is found or added, and for a null name.
    int IndexOf(const char* name, const char* vehicleFile);
    // Clears every driver's in-use flag, then marks the driver of the vehicle file's catalogue entry; that
    // driver, or null when the file or its driver is unknown.
    DriverSamples* SelectDriverOfVehicle(const char* vehicleFile);
    // Null outside the list.
    DriverSamples* GetDriver(int i);
    int DriverCount() const { return static_cast<int>(drivers_.size()); }
    // Rebuilds the teams: the distinct non-empty team names of the vehicle catalogue (letter case ignored)
    // in order of first appearance.
    void LoadTeams();
    // Rebuilds the scenes: one per scene of the scene catalogue.
    void LoadScenes();
    // The first team whose name contains the text (letter case ignored); -1 for none, a null or an empty
    // text.
    int FindByName(const char* text) const;
    // The scene whose name equals the name (letter case ignored); -1 for none.
    int FindScene(const char* name) const;
    TeamSamples* GetTeam(int i);
    SceneSamples* GetScene(int i);
    int TeamCount() const { return static_cast<int>(teams_.size()); }
    int SceneCount() const { return static_cast<int>(scenes_.size()); }
    void Free();

    // The built-in driver names, for forms without a file: each row a part of a catalogue driver's name
    // (letter case ignored; the first row found in order wins) and its words in the speakers' stitch banks.
    static constexpr int kBuiltInDrivers = 39;
    static const char* BuiltInDriverFragment(int row);
    // The row a driver name matches, -1 for none.
    static int BuiltInDriverRow(const char* driverName);
    // The 1-based stitch-bank entry of a row's form (0..3: FB, FE, SB, SE) for a speaker; 0 outside.
    static int32_t BuiltInDriverEntry(int speaker, int row, int form);
    // The first stitch-bank entry of the driver names per speaker: the names follow the number words.
    static constexpr int32_t kPitDriverBase = 362;
    static constexpr int32_t kTvDriverBase = 401;

    // The built-in team names, tested against a catalogue entry's team the same way; each row has the words
    // of the team (TB, TE) and of a driver of the team (TDB, TDE) in both stitch banks, after the drivers.
    static constexpr int kBuiltInTeams = 13;
    static const char* BuiltInTeamName(int row);
    static int BuiltInTeamRow(const char* teamName);
    // The 1-based entry of a row's form (0..3: TB, TE, TDB, TDE) for a speaker; 0 outside.
    static int32_t BuiltInTeamEntry(int speaker, int row, int form);
    static constexpr int32_t kPitTeamBase = kPitDriverBase + 4 * kBuiltInDrivers;
    static constexpr int32_t kTvTeamBase = kTvDriverBase + 4 * kBuiltInDrivers;

    // The built-in circuits (the commentary's circuit table, tested against the scene name): the country and
    // circuit words of each in the TV stitch bank, after the teams.
    static int BuiltInSceneRow(const char* sceneName);
    // The 1-based TV entry of a row's form (0..3: CountryB, CountryE, CircuitB, CircuitE); 0 outside.
    static int32_t BuiltInSceneEntry(int row, int form);
    static constexpr int32_t kTvSceneBase = kTvTeamBase + 4 * kBuiltInTeams;

private:
    std::vector<DriverSamples> drivers_;
    std::vector<TeamSamples> teams_;
    std::vector<SceneSamples> scenes_;
    int32_t loadCount_ = 0;
};

extern NameSampleList gNameSamples;
