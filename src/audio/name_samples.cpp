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

constexpr const char* kSpeakers[] = {"pws", "tv"};
constexpr const char* kDriverForms[] = {"FB", "FE", "SB", "SE"};

bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The catalogue index of a vehicle file (letter case ignored), -1 when it has none. The catalogue's
// selection is left alone.
int CatalogueIndexOf(const char* vehicleFile) {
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
    const int row = NameSampleList::BuiltInDriverRow(entry->driver);
    if (row < 0) {
        return;
    }
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        NameForm& out = driver.forms[form];
        if (!out.Empty()) {
            continue;
        }
        const int speaker = form / 4;
        out.entry = NameSampleList::BuiltInDriverEntry(speaker, row, form % 4);
        out.bank = speaker == 0 ? Commentary::kPitStitchBank : Commentary::kTvStitchBank;
    }
}

// Fills the forms that have a file; true when any has.
bool LoadFormFiles(DriverSamples& driver) {
    bool any = false;
    int form = 0;
    for (const char* speaker : kSpeakers) {
        for (const char* suffix : kDriverForms) {
            std::string path =
                std::string(gConfig.CommentaryFolder()) + speaker + driver.name.Text() + "_" + suffix;
            if (path.size() > kPathLimit) {
                path.resize(kPathLimit);
            }
            path += ".wav";
            NameForm& out = driver.forms[form++];
            out = NameForm();
            if (platform::FileExists(path.c_str()) && !platform::IsDirectory(path.c_str())) {
                out.file.Assign(path.c_str());
                any = true;
            }
        }
    }
    return any;
}

} // namespace

int NameSampleList::LoadDrivers() {
    drivers_.clear();
    if (gVehicleList.Count() == 0) {
        return 1;
    }
    drivers_.reserve(static_cast<size_t>(gVehicleList.Count()));
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        DriverSamples driver;
        driver.name.Assign(gVehicleList.Entry(i)->driver);
        driver.catalogueIndex = i;
        LoadFormFiles(driver);
        LoadBuiltInForms(driver);
        drivers_.push_back(std::move(driver));
    }
    return 0;
}

int NameSampleList::IndexOf(const char* name, const char* vehicleFile) {
    if (name == nullptr) {
        return -1;
    }
    std::string wanted = name;
    char playerName[kNameSize];
    if (gPlayerFile.GetPlayerName(playerName, sizeof playerName) == 0 && SameText(name, playerName)) {
        const int player = CatalogueIndexOf(gPlayerFile.vehicleFile.value.Text());
        if (player >= 0) {
            wanted = gVehicleList.Entry(player)->driver;
        }
    }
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
    DriverSamples added;
    added.name.Assign(wanted.c_str());
    if (!LoadFormFiles(added)) {
        return -1;
    }
    drivers_.push_back(std::move(added));
    return static_cast<int>(drivers_.size()) - 1;
}

DriverSamples* NameSampleList::SelectDriverOfVehicle(const char* vehicleFile) {
    for (DriverSamples& driver : drivers_) {
        driver.inUse = 0;
    }
    const VehicleEntry* entry = gVehicleList.Entry(CatalogueIndexOf(vehicleFile));
    if (entry == nullptr) {
        return nullptr;
    }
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

int32_t NameSampleList::BuiltInDriverEntry(int speaker, int row, int form) {
    if (speaker < 0 || speaker > 1 || row < 0 || row >= kBuiltInDrivers || form < 0 || form > 3) {
        return 0;
    }
    return (speaker == 0 ? kPitDriverBase : kTvDriverBase) + row * 4 + form;
}
