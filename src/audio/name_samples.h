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

// The commentary's names: the spoken forms of every driver known to the vehicle catalogue, found as sound
// files in the commentary folder ("pws<name>_FB.wav" ... for the pit wall, "tv<name>_FB.wav" ... for TV).
// Cars and the commentary refer to a driver by its index in this list. One global object, main thread
// only.
//
// The teams, the circuits and the stitch-bank words for names without files come with the commentary's
// speech; this part keeps the drivers, which the profile marks.
class NameSampleList {
public:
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
    void Free() { drivers_.clear(); }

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

private:
    std::vector<DriverSamples> drivers_;
};

extern NameSampleList gNameSamples;
