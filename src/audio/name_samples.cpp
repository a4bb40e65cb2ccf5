/*
 * Finds the sounds that say the names of drivers, teams and scenes. For each form of a name it
 * looks for a sound file first and falls back to a numbered entry in a speaker's stitch bank,
 * which it reaches by matching the name against built-in tables. The vehicle and scene catalogues
 * must be filled before the lists are built from them. Later, IndexOf can still append a driver
 * that has sound files of its own, so an index stays good when the list grows, while a pointer
 * into it may not.
 */
#include "audio/name_samples.h"

#include "audio/commentary.h"

#include <string>
#include <utility>

#include <strings.h>

#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/files.h"

NameSampleList gNameSamples;

namespace {

// Paths are cut to this many characters before the extension is appended.
constexpr size_t kPathLimit = 250;
constexpr int kNameSize = 64;

// The position is the speaker number used below: 0 takes entries from the pit wall's bank, 1 from
// the TV bank.
constexpr const char* kSpeakers[] = {"pws", "tv"};
// Same order as the forms 0..3 of BuiltInDriverEntry; changing it here alone would pair files with
// the wrong bank words.
constexpr const char* kDriverForms[] = {"FB", "FE", "SB", "SE"};

// A null on either side matches nothing, not even another null, and keeps strcasecmp from being
// handed one.
bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The catalogue index of a vehicle file (letter case ignored), -1 when it has none. The catalogue's
// selection is left alone.
int CatalogueIndexOf(const char* vehicleFile) {
    // The first entry wins when two share a vehicle file; a null file name matches none and gives
    // -1.
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        if (SameText(gVehicleList.Entry(i)->vehicleFile.Text(), vehicleFile)) {
            return i;
        }
    }
    return -1;
}

// The demo field's drivers first, then the other drivers the speech knows; a first name and the first
// letter of the surname tells two drivers of one first name apart.
constexpr const char* kDriverFragments[NameSampleList::kBuiltInDrivers] = {
    "Demo Driver", "Ilsa M",    "Tomas O",  "Rui S",    "Kaito B",   "Lena Q",  "Matteo A", "Yusuf T",
    "Pia L",       "Dario F",   "Sven A",   "Noor C",   "Felix O",   "Aiko D",  "Bram V",   "Chiara V",
    "Emil R",      "Hana O",    "Jonas P",  "Mira K",   "Orsolya F", "Kenji W", "Anouk B",  "Teodor M",
    "Lucia R",     "Ivo N",     "Saskia T", "Ruben H",  "Elin G",    "Marek Z", "Nadia S",  "Oskar L",
    "Talia V",     "Benedek K", "Freya M",  "Gustav E", "Inez P",    "Levan D", "Zora A",
};

// Fills the empty forms of a catalogue driver from the built-in names.
void LoadBuiltInForms(DriverSamples& driver) {
    const VehicleEntry* entry = gVehicleList.Entry(driver.catalogueIndex);
    if (entry == nullptr) {
        return;
    }
    // A driver outside the built-in table keeps its empty forms and stays silent in them.
    const int row = NameSampleList::BuiltInDriverRow(entry->driver);
    if (row < 0) {
        return;
    }
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        NameForm& out = driver.forms[form];
        // A form that has its own file keeps it, so one recorded form can stand beside seven from
        // the banks.
        if (!out.Empty()) {
            continue;
        }
        // Forms 0..3 are the pit wall's and 4..7 the TV's: form 6 gives speaker 1 and bank form 2,
        // which is SB.
        const int speaker = form / 4;
        out.entry = NameSampleList::BuiltInDriverEntry(speaker, row, form % 4);
        out.bank = speaker == 0 ? Commentary::kPitStitchBank : Commentary::kTvStitchBank;
    }
}

// One form from its file: the path cut to the limit, then ".wav"; true when the file exists.
bool LoadFormFile(std::string path, NameForm& out) {
    // Cutting before the extension goes on keeps the ending whole: a path of 300 characters
    // becomes 250, then 254 with ".wav".
    if (path.size() > kPathLimit) {
        path.resize(kPathLimit);
    }
    path += ".wav";
    // Reset before the test, so that a missing file leaves the form empty for the bank fallback
    // and no older file or entry lingers.
    out = NameForm();
    if (platform::FileExists(path.c_str()) && !platform::IsDirectory(path.c_str())) {
        out.file.Assign(path.c_str());
        return true;
    }
    return false;
}

// Fills the forms that have a file; true when any has.
bool LoadFormFiles(DriverSamples& driver) {
    bool any = false;
    int form = 0;
    for (const char* speaker : kSpeakers) {
        for (const char* suffix : kDriverForms) {
            const std::string prefix = std::string(gConfig.CommentaryFolder()) + speaker + driver.name.Text();
            // The call stands left of the "||" so that it runs for all eight forms; the other way
            // round, the first file found would stop the search and the form counter.
            any = LoadFormFile(prefix + "_" + suffix, driver.forms[form++]) || any;
        }
    }
    return any;
}

// The forms of a team: its files beside the team's cars ("<team>\pws<team>_TB" ...), else the built-in
// words of the catalogue entry's team.
void LoadTeamForms(TeamSamples& team) {
    static constexpr const char* kTeamForms[] = {"TB", "TE", "TDB", "TDE"};
    const std::string folder =
        std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder() + team.name.Text() + "\\";
    // The words are chosen by the team text of the catalogue entry, so catalogueIndex must be set
    // before this runs.
    const VehicleEntry* entry = gVehicleList.Entry(team.catalogueIndex);
    const int row = entry != nullptr ? NameSampleList::BuiltInTeamRow(entry->team) : -1;
    int form = 0;
    for (int speaker = 0; speaker < 2; ++speaker) {
        for (int f = 0; f < 4; ++f) {
            NameForm& out = team.forms[form++];
            // The file test has to come first because it also clears the form; the bank entry is
            // then written only where no file was found and the team has a row.
            if (!LoadFormFile(folder + kSpeakers[speaker] + team.name.Text() + "_" + kTeamForms[f], out) &&
                row >= 0) {
                out.entry = NameSampleList::BuiltInTeamEntry(speaker, row, f);
                out.bank = speaker == 0 ? Commentary::kPitStitchBank : Commentary::kTvStitchBank;
            }
        }
    }
}

// The country and circuit forms of a scene: its files in the scene's folder ("<scene>\tv<scene>_CountryB"
// ...), else the built-in words of the circuit its name holds.
void LoadSceneForms(SceneSamples& scene) {
    static constexpr const char* kSceneForms[] = {"CountryB", "CountryE", "CircuitB", "CircuitE"};
    // The scene's name appears twice, as folder and in the file name: scene "abc" looks for
    // "abc\tvabc_CountryB.wav" under the tracks folder.
    const std::string prefix = std::string(gConfig.SeasonDataFolder()) + gConfig.TracksFolder() +
                               scene.name.Text() + "\\tv" + scene.name.Text() + "_";
    const int row = NameSampleList::BuiltInSceneRow(scene.name.Text());
    for (int f = 0; f < SceneSamples::kForms; ++f) {
        NameForm& out = scene.forms[f];
        if (!LoadFormFile(prefix + kSceneForms[f], out) && row >= 0) {
            out.entry = NameSampleList::BuiltInSceneEntry(row, f);
            out.bank = Commentary::kTvStitchBank;
        }
    }
}

// The built-in teams: the demo field's in its order, then three more.
constexpr const char* kTeamNames[NameSampleList::kBuiltInTeams] = {
    "Demo Team", "Aldera Racing", "Vessen", "Moravia GP",    "Tressa",      "Kestrel",        "Halvorsen",
    "Pellin",    "Ostra",         "Varek",  "Corvane Works", "Brightwater", "Sundquist Team",
};

} // namespace

int NameSampleList::LoadDrivers() {
    // Cleared before the catalogue is tested, so an empty catalogue also leaves the driver list
    // empty.
    drivers_.clear();
    if (gVehicleList.Count() == 0) {
        return 1;
    }
    drivers_.reserve(static_cast<size_t>(gVehicleList.Count()));
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        DriverSamples driver;
        driver.name.Assign(gVehicleList.Entry(i)->driver);
        // Set before LoadBuiltInForms, which finds the driver's catalogue entry through it. The
        // files come first in turn, since looking for them resets each form.
        driver.catalogueIndex = i;
        LoadFormFiles(driver);
        LoadBuiltInForms(driver);
        drivers_.push_back(std::move(driver));
    }
    return 0;
}

int NameSampleList::Load() {
    // Counts attempts, so it goes up even when the load then fails.
    ++loadCount_;
    if (LoadDrivers() != 0) {
        return 1;
    }
    LoadTeams();
    LoadScenes();
    return gSceneList.Count() == 0 ? 1 : 0;
}

void NameSampleList::LoadTeams() {
    teams_.clear();
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const char* name = gVehicleList.Entry(i)->team;
        if (name[0] == '\0') {
            continue;
        }
        // Compares with the teams kept so far, so a team with two cars is added once and keeps the
        // index of its first car.
        bool known = false;
        for (const TeamSamples& team : teams_) {
            known = known || SameText(team.name.Text(), name);
        }
        if (known) {
            continue;
        }
        TeamSamples team;
        team.name.Assign(name);
        team.catalogueIndex = i;
        LoadTeamForms(team);
        teams_.push_back(std::move(team));
    }
}

void NameSampleList::LoadScenes() {
    scenes_.clear();
    for (int i = 0; i < gSceneList.Count(); ++i) {
        SceneSamples scene;
        scene.name.Assign(gSceneList.Entry(i)->name);
        scene.sceneIndex = i;
        LoadSceneForms(scene);
        scenes_.push_back(std::move(scene));
    }
}

int NameSampleList::FindByName(const char* text) const {
    // Every name holds the empty text: a car without a team would take the first team's name.
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    // The list's name must contain the text, not the reverse: "Aldera" finds "Aldera Racing", but
    // the longer text would not find a team named "Aldera".
    for (size_t i = 0; i < teams_.size(); ++i) {
        if (FindNoCase(teams_[i].name.Text(), text) != nullptr) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int NameSampleList::FindScene(const char* name) const {
    for (size_t i = 0; i < scenes_.size(); ++i) {
        if (SameText(scenes_[i].name.Text(), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The pointer leads into the vector, so LoadTeams and Free make it invalid.
TeamSamples* NameSampleList::GetTeam(int i) {
    return i >= 0 && i < TeamCount() ? &teams_[static_cast<size_t>(i)] : nullptr;
}

SceneSamples* NameSampleList::GetScene(int i) {
    return i >= 0 && i < SceneCount() ? &scenes_[static_cast<size_t>(i)] : nullptr;
}

// The load count is kept; only the lists are emptied.
void NameSampleList::Free() {
    drivers_.clear();
    teams_.clear();
    scenes_.clear();
}

int NameSampleList::IndexOf(const char* name, const char* vehicleFile) {
    if (name == nullptr) {
        return -1;
    }
    std::string wanted = name;
    char playerName[kNameSize];
    // The swap needs the player's vehicle to be in the catalogue; otherwise the player's own name
    // is searched for as it stands.
    if (gPlayerFile.GetPlayerName(playerName, sizeof playerName) == 0 && SameText(name, playerName)) {
        const int player = CatalogueIndexOf(gPlayerFile.vehicleFile.value.Text());
        if (player >= 0) {
            wanted = gVehicleList.Entry(player)->driver;
        }
    }
    // Name and vehicle must both fit, because one driver name can belong to several catalogue
    // entries.
    for (size_t i = 0; i < drivers_.size(); ++i) {
        const DriverSamples& driver = drivers_[i];
        if (!SameText(driver.name.Text(), wanted.c_str())) {
            continue;
        }
        // A driver added by name has no vehicle; it stands for that name whatever the car, so that loading
        // the same car again finds it instead of adding it once more.
        const VehicleEntry* entry = gVehicleList.Entry(driver.catalogueIndex);
        if (driver.catalogueIndex < 0 ||
            (entry != nullptr && SameText(entry->vehicleFile.Text(), vehicleFile))) {
            return static_cast<int>(i);
        }
    }
    // Keeps catalogueIndex at -1, which marks it as added by name. Only files can fill its forms,
    // as the bank lookup starts from a catalogue entry.
    DriverSamples added;
    added.name.Assign(wanted.c_str());
    if (!LoadFormFiles(added)) {
        return -1;
    }
    drivers_.push_back(std::move(added));
    // The new driver is last: added to a list of 20, it gets index 20.
    return static_cast<int>(drivers_.size()) - 1;
}

// Clears the flags before looking the vehicle up, so an unknown file leaves no driver in use
// rather than the previous one.
DriverSamples* NameSampleList::SelectDriverOfVehicle(const char* vehicleFile) {
    for (DriverSamples& driver : drivers_) {
        driver.inUse = 0;
    }
    const VehicleEntry* entry = gVehicleList.Entry(CatalogueIndexOf(vehicleFile));
    if (entry == nullptr) {
        return nullptr;
    }
    // The pointer is taken after IndexOf returns, since that call may append a driver and move the
    // whole list.
    DriverSamples* driver = GetDriver(IndexOf(entry->driver, vehicleFile));
    if (driver != nullptr) {
        driver->inUse = 1;
    }
    return driver;
}

DriverSamples* NameSampleList::GetDriver(int i) {
    return i >= 0 && i < DriverCount() ? &drivers_[static_cast<size_t>(i)] : nullptr;
}

const char* NameSampleList::BuiltInDriverFragment(int row) {
    return row >= 0 && row < kBuiltInDrivers ? kDriverFragments[row] : nullptr;
}

// Here the driver's name must contain the table's fragment: a name with "Ilsa M" in it gives row
// 1. A fragment that also fits names of a later row would hide that row.
int NameSampleList::BuiltInDriverRow(const char* driverName) {
    if (driverName == nullptr) {
        return -1;
    }
    for (int row = 0; row < kBuiltInDrivers; ++row) {
        if (FindNoCase(driverName, kDriverFragments[row]) != nullptr) {
            return row;
        }
    }
    return -1;
}

// Each row takes four consecutive entries. Row 2, form 3 is 362 + 8 + 3 = 373 for the pit wall and
// 401 + 8 + 3 = 412 for TV. Test the row before storing the result: NameForm::Empty counts the 0
// returned for bad arguments as a filled form.
int32_t NameSampleList::BuiltInDriverEntry(int speaker, int row, int form) {
    if (speaker < 0 || speaker > 1 || row < 0 || row >= kBuiltInDrivers || form < 0 || form > 3) {
        return 0;
    }
    return (speaker == 0 ? kPitDriverBase : kTvDriverBase) + row * 4 + form;
}

const char* NameSampleList::BuiltInTeamName(int row) {
    return row >= 0 && row < kBuiltInTeams ? kTeamNames[row] : nullptr;
}

// The whole table name must occur in the team's name, so "Aldera" alone does not reach the row of
// "Aldera Racing".
int NameSampleList::BuiltInTeamRow(const char* teamName) {
    if (teamName == nullptr) {
        return -1;
    }
    for (int row = 0; row < kBuiltInTeams; ++row) {
        if (FindNoCase(teamName, kTeamNames[row]) != nullptr) {
            return row;
        }
    }
    return -1;
}

// The teams start right after the 39 * 4 = 156 driver entries, at 518 for the pit wall and 557 for
// TV. TV, row 1, form 2 is 557 + 4 + 2 = 563.
int32_t NameSampleList::BuiltInTeamEntry(int speaker, int row, int form) {
    if (speaker < 0 || speaker > 1 || row < 0 || row >= kBuiltInTeams || form < 0 || form > 3) {
        return 0;
    }
    return (speaker == 0 ? kPitTeamBase : kTvTeamBase) + row * 4 + form;
}

// FindCircuit decides which circuit the scene belongs to; the loop only turns that circuit into
// its row, from which the bank entry is counted.
int NameSampleList::BuiltInSceneRow(const char* sceneName) {
    const CommentaryCircuit* circuit = Commentary::FindCircuit(sceneName);
    if (circuit == nullptr) {
        return -1;
    }
    for (int row = 0; row < Commentary::CircuitCount(); ++row) {
        if (Commentary::CircuitName(row) == circuit->name) {
            return row;
        }
    }
    return -1;
}

// Follows the 13 * 4 = 52 team entries, so the base is 609 and row 2, form 1 is 609 + 8 + 1 = 618.
// The order of the commentary's circuit table must therefore match the order of the words in the
// bank.
int32_t NameSampleList::BuiltInSceneEntry(int row, int form) {
    if (row < 0 || row >= Commentary::CircuitCount() || form < 0 || form >= SceneSamples::kForms) {
        return 0;
    }
    return kTvSceneBase + row * 4 + form;
}
