/*
 * Keeps the garage's setup in step with the player's car and gives the session's cars their setup
 * files. ApplyForCars writes a file name into a car's slot; for the local car it also refills a
 * working copy from the auto-load choice, which LoadSetup then reads into gGarageSetup and the
 * parameter record. Later edits go back through SaveTempSetup, which ApplyToPlayerCar runs before
 * the car reloads its physics. The methods share gGarageSetup, that record, and the list's texts
 * currentFile, chosenFile and workingCopyPath.
 */
#include "vehicle/garage_setup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/dict.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/car_files.h"
#include "vehicle/dynman.h"
#include "vehicle/garage_browser.h"
#include "vehicle/tire_manager.h"

VehicleSetup gGarageSetup;

namespace {

constexpr char kWorkingCopyName[] = "tempGarage.svm";

// Made at first use and replaced whole by LoadSetup, so a reference or pointer got from
// GarageParams ends at the next load and must not be kept across one.
std::unique_ptr<VehicleParams>& GarageParamsRecord() {
    static std::unique_ptr<VehicleParams> record = std::make_unique<VehicleParams>();
    return record;
}

// Cuts the text to the buffer and ends it: with size 8 and a text of 10 characters, 7 are copied
// and out[7] is the terminator. The text must not be null.
void CopyCut(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) {
        return;
    }
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The profile file's folder, up to and including its last backslash; "" without a profile.
std::string ProfileFolder() {
    const std::string path = gPlayerFile.GetProfilePath();
    const size_t slash = path.rfind('\\');
    // The last backslash is kept, so a file name can be appended directly. A path with no
    // backslash gives "" as well, which the callers take as having no profile.
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The working copy of the garage setup in the profile folder; "" without a profile.
std::string WorkingCopyPath() {
    const std::string folder = ProfileFolder();
    return folder.empty() ? "" : folder + kWorkingCopyName;
}

// Both paths go through FileSystemPath first, so two spellings that it turns into one path count
// as the same file.
bool SameFile(const char* a, const char* b) {
    return FileSystemPath(a) == FileSystemPath(b);
}

// A file that exists but cannot be opened counts as missing here, which is what the callers need
// before they choose or read it.
bool CanOpen(const std::string& path) {
    TextFile file;
    return file.OpenRead(path.c_str(), 1);
}

} // namespace

const VehicleParams& GarageParams() {
    return *GarageParamsRecord();
}

// Holds a pointer to the current parameter record, so it is made anew for each use; one kept from
// before a LoadSetup would point at a destroyed record.
SetupDisplayContext GarageDisplayContext() {
    SetupDisplayContext context;
    context.params = &GarageParams();
    context.tires = &gTireManager;
    context.words = &gDictionary;
    context.kph = gPlayerFile.speedUnits.value != 0;
    return context;
}

void FollowPlayerUnits() {
    const int32_t units = gPlayerFile.measurementUnits.value;
    const SetupDisplayContext context = GarageDisplayContext();
    // Measurement units and speed units are separate options, so a change of either one is enough
    // to redo the texts.
    if (gGarageSetup.unitSystem == units && (gGarageSetup.estimatesInKph != 0) == context.kph) {
        return;
    }
    gGarageSetup.unitSystem = units;
    gGarageSetup.SetUnitLabels(&gDictionary);
    gGarageSetup.UpdateEstimates(context);
    // The readings have the same values as before, but their texts are in the old units, so they
    // are flagged as changed by hand.
    gGarageSetup.carTemperatureChanged = 1;
    for (int wheel = 0; wheel < 4; ++wheel) {
        gGarageSetup.wheelTemperatureChanged[wheel] = 1;
        gGarageSetup.wheelLengthChanged[wheel] = 1;
        gGarageSetup.tireTemperatureChanged[wheel] = 1;
    }
}

// An index inside the list handles that car alone, and any other value handles the whole list:
// with 20 cars, 5 means the sixth entry, while -1 or 20 means entries 0 to 19.
void AutoLoadList::ApplyForCars(int listIndex) {
    const int count = std::clamp(static_cast<int>(gDynMan.vehicleCount), 0, DynMan::kSlotCount);
    int first = 0;
    int end = count;
    if (listIndex >= 0 && listIndex < count) {
        first = listIndex;
        end = listIndex + 1;
    }
    char aiDefault[VehicleSlot::kSetupFileSize];
    // The result can be ignored: on failure the buffer holds "", and that is what the cars not
    // driven locally then get as their setup file.
    GetAISettingsPath(aiDefault, sizeof aiDefault);
    for (int i = first; i < end; ++i) {
        VehicleSlot* slot = gDynMan.slotList[i];
        if (slot == nullptr) {
            continue;
        }
        if (slot->vehicle.control != kControlLocal) {
            CopyCut(slot->setupFile, sizeof slot->setupFile, aiDefault);
            continue;
        }
        const std::string working = WorkingCopyPath();
        // Stored even when empty, so that the text does not keep a path from a profile used
        // before.
        workingCopyPath.Assign(working.c_str());
        if (working.empty()) {
            // Without a profile there is no working copy: the car reads its defaults.
            slot->setupFile[0] = '\0';
            continue;
        }
        ::RemoveFile(working.c_str());
        // The old working copy is gone by now, so when no choice is found, no earlier setup can be
        // read in its place.
        char found[VehicleSlot::kSetupFileSize];
        if (FindAutoLoadFile(found, sizeof found) == 0) {
            chosenFile.Assign(found);
            // A choice that cannot be copied is dropped from chosenFile too, so currentFile
            // becomes empty below and the garage does not show a name it did not load.
            if (!CopyFileData(found, working.c_str())) {
                RemoveFile(found);
                chosenFile.Reset();
            }
        } else {
            chosenFile.Reset();
        }
        // Set here because the load below runs with remember off: currentFile should name the file
        // that was chosen, not the working copy made from it.
        currentFile.Assign(chosenFile.Text());
        CopyCut(slot->setupFile, sizeof slot->setupFile, working.c_str());
        LoadSetup(working.c_str(), false);
    }
}

// Turns a slot number into its position in slotList, which is what ApplyForCars expects. A slot
// that is not listed must end here, since an index out of range would apply to the whole list.
void AutoLoadList::ApplyForSlot(int slot) {
    const VehicleSlot* target = gDynMan.Slot(slot);
    const int count = std::clamp(static_cast<int>(gDynMan.vehicleCount), 0, DynMan::kSlotCount);
    for (int i = 0; target != nullptr && i < count; ++i) {
        if (gDynMan.slotList[i] == target) {
            ApplyForCars(i);
            return;
        }
    }
}

// Returns 0 with the path in out, else 1; out is "" on failure whenever there is a buffer to write
// to.
int AutoLoadList::GetAISettingsPath(char* out, int size) const {
    if (out == nullptr || size <= 0) {
        return 1;
    }
    out[0] = '\0';
    const NameTreeNode* race = SeasonRaces::Find(nullptr);
    if (race == nullptr) {
        return 1;
    }
    const NameTreeNode* value = race->FindChild("SettingsCopy");
    // The later finds win: with all three values present, qualifying takes "SettingsAIQual" and
    // other sessions "SettingsAI"; with "SettingsCopy" alone, both take that.
    if (const NameTreeNode* ai = race->FindChild("SettingsAI")) {
        value = ai;
    }
    if (GetSessionGroup(gSession.SessionType()) == AutoLoadEntry::kGroupQualifying) {
        if (const NameTreeNode* qualifying = race->FindChild("SettingsAIQual")) {
            value = qualifying;
        }
    }
    // An entry that is present but empty has already replaced the more general one, so it ends in
    // failure and not in a fallback.
    if (value == nullptr || value->GetValue()[0] == '\0') {
        return 1;
    }
    CopyCut(out, static_cast<size_t>(size), (std::string(gConfig.SaveFolder()) + value->GetValue()).c_str());
    return 0;
}

void AutoLoadList::ChooseAISetups() {
    char aiDefault[VehicleSlot::kSetupFileSize];
    GetAISettingsPath(aiDefault, sizeof aiDefault);
    const bool ownSetups = gPlayerFile.vehicleSpecificAISetups.value != 0;
    const std::string track = CurrentTrackFolderName();
    const char* session =
        GetSessionGroup(gSession.SessionType()) == AutoLoadEntry::kGroupQualifying ? ".qual" : ".race";
    const int count = std::clamp(static_cast<int>(gDynMan.vehicleCount), 0, DynMan::kSlotCount);
    for (int i = 0; i < count; ++i) {
        VehicleSlot* slot = gDynMan.slotList[i];
        // The local car is skipped because ApplyForCars has pointed its slot at the working copy.
        if (slot == nullptr || !slot->IsOccupied() || slot->vehicle.control == kControlLocal) {
            continue;
        }
        const char* chosen = aiDefault;
        // Declared outside the search because chosen points into it until the copy below; the
        // names in the list are gone once the loop ends.
        std::string candidate;
        if (ownSetups) {
            // The car's own setups lie beside its vehicle file.
            std::string folder = slot->vehicleFile;
            const size_t slash = folder.rfind('\\');
            folder.resize(slash == std::string::npos ? 0 : slash + 1);
            // The first name that opens wins. For the track folder "Demo" in a race these are
            // "Demo.race.svm", "Demo.svm" and "ai.svm"; if none opens, the default from the race
            // stays.
            for (const std::string& name :
                 {folder + track + session + ".svm", folder + track + ".svm", folder + "ai.svm"}) {
                if (CanOpen(name)) {
                    candidate = name;
                    chosen = candidate.c_str();
                    break;
                }
            }
        }
        CopyCut(slot->setupFile, sizeof slot->setupFile, chosen);
    }
}

// Reads the car's physics file first and the setup over it. Returns 0 when the setup was read; 1
// can mean a refusal before the old data is dropped, or a car loaded with its defaults because the
// setup was missing.
int AutoLoadList::LoadSetup(const char* path, bool remember) {
    const VehicleEntry* car = PlayerVehicleEntry();
    if (!gDynMan.HasLocalDriver() || car == nullptr) {
        return 1;
    }
    // The path may be one of this object's own texts, which change below.
    const std::string file = path != nullptr ? path : "";
    gGarageSetup.unitSystem = gPlayerFile.measurementUnits.value;
    gGarageSetup.SetUnitLabels(&gDictionary);
    // A car that cannot be read leaves the garage as it was.
    if (!CanOpen(car->hdvFile.Text())) {
        return 1;
    }
    const VehicleFileContext context = GameVehicleFileContext();
    // A damaged setup file is found before the garage forgets what it holds (a missing one leaves the car's
    // own choices).
    if (CanOpen(file)) {
        VehicleFileContext quiet = context;
        // Quiet is set on a copy, so the real reads below still use the game's own context; the
        // probe's results are thrown away.
        quiet.quiet = true;
        auto probe = std::make_unique<VehicleSetup>();
        if (VehicleParams().ReadFile(file.c_str(), *probe, VehicleParams::kModeSetupFile, quiet) != 0) {
            TRACE(1, "%s cannot be read as a setup", FileSystemPath(file.c_str()).c_str());
            return 1;
        }
    }
    // From here on the former car's data is gone, which is why the checks that can refuse the load
    // stand above.
    GarageParamsRecord() = std::make_unique<VehicleParams>();
    gGarageSetup.ClearCar();
    if (GarageParamsRecord()->ReadFile(car->hdvFile.Text(), gGarageSetup, 0, context) != 0) {
        return 1;
    }
    // Must come between the two reads: the defaults are the car's own values, and stored after the
    // setup they would make ResetCurrent return to that setup.
    gGarageSetup.StoreDefaults();
    int result = 1;
    if (GarageParamsRecord()->ReadFile(file.c_str(), gGarageSetup, VehicleParams::kModeSetupFile, context) ==
        0) {
        gGarageSetup.dirty = 0;
        result = 0;
        if (remember) {
            currentFile.Assign(file.c_str());
            // Copying the working copy onto itself would empty it.
            const std::string working = WorkingCopyPath();
            if (!working.empty() && !SameFile(file.c_str(), working.c_str())) {
                CopyFileData(file.c_str(), working.c_str());
            }
        }
    }
    // Runs whether or not the setup was read, with a context made now because the parameter record
    // was replaced above.
    gGarageSetup.UpdateEstimates(GarageDisplayContext());
    return result;
}

// Returns 0 on success. The name is remembered after the write has succeeded, so a failed save
// leaves currentFile as it was.
int AutoLoadList::SaveSetup(const char* path, bool remember) {
    const std::string file = path != nullptr ? path : "";
    if (file.empty() || gGarageSetup.WriteFile(file.c_str(), true) != 0) {
        return 1;
    }
    if (remember) {
        currentFile.Assign(file.c_str());
    }
    return 0;
}

void AutoLoadList::SaveTempSetup() {
    const std::string working = WorkingCopyPath();
    if (working.empty()) {
        return;
    }
    workingCopyPath.Assign(working.c_str());
    // Put back after the write: the working copy is not the player's own file, so edits must still
    // count as unsaved in GetCurrentDisplayName.
    const uint8_t dirty = gGarageSetup.dirty;
    gGarageSetup.WriteFile(working.c_str(), true);
    gGarageSetup.dirty = dirty;
}

bool AutoLoadList::ApplyToPlayerCar() {
    VehicleSlot* player = gDynMan.player;
    if (!gDynMan.HasLocalDriver() || player == nullptr || player->vehicle.control != kControlLocal) {
        return false;
    }
    const std::string working = WorkingCopyPath();
    // A car whose slot names another file would not read the working copy, so the edits could not
    // reach it this way.
    if (working.empty() || !SameFile(player->setupFile, working.c_str())) {
        return false;
    }
    // The file is written before LoadPhysics because the car takes its setup by file name; the
    // pose is read before the reload and set after it, so the car stays where it stood.
    SaveTempSetup();
    Vehicle& car = player->vehicle;
    float reference[3];
    EulerAngles pose;
    car.GetPose(reference, pose);
    car.LoadPhysics();
    car.SetPose(reference, pose);
    TRACE(2, "The player's car takes the garage setup from %s", FileSystemPath(working.c_str()).c_str());
    return true;
}

void AutoLoadList::ResetCurrent() {
    gGarageSetup.ResetToDefaults();
    currentFile.Reset();
}

void AutoLoadList::GetCurrentDisplayName(char* out, int size, int* modified) const {
    if (out == nullptr || size <= 0) {
        return;
    }
    gSetupBrowser.GetDisplayName(currentFile.Text(), out, size);
    const bool changed = gGarageSetup.dirty != 0;
    const size_t length = std::strlen(out);
    // The star needs room for itself and the terminator: with size 8, a name of 6 characters gets
    // it and one of 7 does not. The modified flag reports the change either way.
    if (changed && length + 1 < static_cast<size_t>(size)) {
        out[length] = '*';
        out[length + 1] = '\0';
    }
    if (modified != nullptr) {
        *modified = changed ? 1 : 0;
    }
}
