/*
 * Gives each car its engine, tyre, gear and collision sounds. Load reads the file names and engine
 * bands from the shared .sfx file and the car's own, then creates one sample per named slot for
 * the inside view and one for the outside view. Update turns the car's state into sound: it mixes
 * the engine bands by engine speed, then plays or releases the other slots by the requests raised
 * since the last Update. The shared names, falloff and engine weights are kept once for all cars
 * until ResetShared.
 */
#include "audio/vehicle_sound_set.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The sound files told as damaged or missing since the shared set was last reset.
std::set<std::string>& Told() {
    static std::set<std::string> told;
    return told;
}

// A damaged or missing sound file is told once, not once for each of the field's cars.
void TellOnce(const std::string& file, const char* what) {
    // The insert tests and records in one step: its second value is true only for a name not yet
    // in the set.
    if (Told().insert(file).second) {
        gSession.Warn("The sound file %s %s", file.c_str(), what);
    }
}

// A sound file read but naming no sound, or with lines the reader skipped, is told once.
void TellSkipped(const std::string& file, const VehicleSoundSet::SfxReport& report, const char* fallback) {
    // A file without names gets the stronger message alone. The line break added to the key below
    // keeps the skipped-lines report apart from TellOnce's entry for the same file, so that
    // neither silences the other.
    if (report.names == 0) {
        TellOnce(file, (std::string("names no sound (emptied or damaged): ") + fallback).c_str());
    } else if (report.skipped > 0 && Told().insert(file + "\n").second) {
        gSession.Warn("The sound file %s: \"%s\" is no sound key or slot: skipped (%d such line%s)",
                      file.c_str(), report.firstSkipped.c_str(), report.skipped,
                      report.skipped == 1 ? "" : "s");
    }
}

// Slot names as the .sfx files give them, in slot order.
constexpr const char* kSlotNames[VehicleSoundSet::kSlotCount] = {
    "ENGINE_1",
    "ENGINE_2",
    "ENGINE_3",
    "ENGINE_4",
    "ENGINE_5",
    "WIND_NOISE",
    "ROADNOISE_DRY",
    "ROADNOISE_WET",
    "ROADNOISE_GRASS",
    "ROADNOISE_DIRT",
    "ROADNOISE_GRAVEL",
    "ROADNOISE_RUMBLESTRIP",
    "SHIFT_UP_1",
    "SHIFT_UP_2",
    "SHIFT_UP_3",
    "SHIFT_DOWN_1",
    "SHIFT_DOWN_2",
    "SHIFT_DOWN_3",
    "BACKFIRE_1",
    "BACKFIRE_2",
    "BACKFIRE_3",
    "SKID_DRY",
    "SKID_WET",
    "SKID_GRASS",
    "SKID_DIRT",
    "SKID_GRAVEL",
    "SCRAPING",
    "HIT_WALL_1",
    "HIT_WALL_2",
    "HIT_WALL_3",
    "HIT_WALL_4",
    "HIT_WALL_5",
    "HIT_OTHERCAR_1",
    "HIT_OTHERCAR_2",
    "HIT_OTHERCAR_3",
    "HIT_OTHERCAR_4",
    "HIT_OTHERCAR_5",
    "HIT_CONE",
    "ENGINE_STARTER",
    "ENGINE_STARTING",
    "SPEED_LIMITER_TOGGLE",
    "LAUNCH_CONTROL_TOGGLE",
    "ON_FIRE",
    "HORN",
    "TRACTION_CONTROL",
};

// The shared .sfx file's names, read once a run (the flag is set only when the file could be opened).
struct SharedFile {
    VehicleSoundSet::NameTable inside;
    VehicleSoundSet::NameTable outside;
    bool read = false;
};

SharedFile& Cache() {
    static SharedFile cache;
    return cache;
}

// Case counts here, unlike in EqualSoundSetNames.
bool SoundSetStartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EqualSoundSetNames(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Cuts after the last separator of either kind: "cars\gt/one.veh" gives "one.veh". A path without
// one comes back whole, and one ending in a separator gives an empty text.
const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    return name;
}

// "NAME=file": when the text starts with a slot's name directly followed by "=", that slot's name in the
// table becomes the file (blanks after "=" skipped, up to the first blank; a quoted name up to its quote).
// True when the text names a slot (whose file name it then takes).
bool AssignSlotName(const char* text, VehicleSoundSet::NameTable& names) {
    for (int slot = 0; slot < VehicleSoundSet::kSlotCount; ++slot) {
        const size_t length = std::strlen(kSlotNames[slot]);
        // The "=" has to follow directly, so "HIT_WALL_12=" does not pass for HIT_WALL_1.
        if (std::strncmp(text, kSlotNames[slot], length) != 0 || text[length] != '=') {
            continue;
        }
        const char* file = text + length + 1;
        while (*file == ' ') {
            ++file;
        }
        const char stop = *file == '"' ? '"' : ' ';
        if (*file == '"') {
            ++file;
        }
        // HORN=low.wav loud gives "low.wav", and HORN="low horn.wav" gives "low horn.wav". Without
        // the stop character the rest of the line is the name.
        const char* end = std::strchr(file, stop);
        const std::string name = end != nullptr ? std::string(file, end) : std::string(file);
        // The name may be empty. That clears what an earlier file gave the slot, and BuildSamples
        // then makes no sample for it.
        names[static_cast<size_t>(slot)] = StreamItem(name.c_str(), -1, -1, 0);
        return true;
    }
    return false;
}

// An engine band's block after "EngineRPMSound...=n": its lines up to one ending in "}". Speeds are given
// in rpm and kept in rad/s. A band outside 0..4 reads nothing.
void ReadRpmBlock(TextFile& file, int band, EngineSoundBank& bank) {
    // Returns without consuming the block, so its lines go on to the loop of ParseSfx.
    if (band < 0 || band >= EngineSoundBank::kBandCount) {
        return;
    }
    EngineSoundBank::Band& b = bank.bands[band];
    FileLine line;
    FileLineKind kind = kLineNormal;
    // Ends at the block's last line or at the end of the file. A key that is absent or not finite
    // leaves the band's earlier value, so a file may change a single limit.
    while (line.ReadNext(file, kind)) {
        if (kind == kLineBlockEnd) {
            return;
        }
        if (kind != kLineNormal) {
            continue;
        }
        float rpm = 0.0f;
        if (line.GetFloats("MinimumRPM", &rpm) && std::isfinite(rpm)) {
            b.minimum = static_cast<float>(rpm * VehicleSoundState::kRpmToRadians);
        }
        if (line.GetFloats("MaximumRPM", &rpm) && std::isfinite(rpm)) {
            b.maximum = static_cast<float>(rpm * VehicleSoundState::kRpmToRadians);
        }
        if (line.GetFloats("NaturalRPM", &rpm) && std::isfinite(rpm)) {
            // Kept as a reciprocal so that Mix gets the playing rate by one multiplication. 3000
            // rpm is about 314.2 rad/s and gives about 0.00318; zero or a negative value gives 0
            // instead of a division by zero.
            b.inverseNatural =
                rpm > 0.0f ? static_cast<float>(1.0 / (rpm * VehicleSoundState::kRpmToRadians)) : 0.0f;
        }
    }
}

} // namespace

// --- engine bank ----------------------------------------------------------------------------------------

void EngineSoundBank::CountSamples() {
    // Counts up to the first empty engine slot. With ENGINE_1, ENGINE_2 and ENGINE_4 named the
    // count is 2, and Mix does not reach the fourth.
    count = 0;
    while (samples != nullptr && count < kBandCount && samples[count] != nullptr) {
        ++count;
    }
}

// Plays the one or two bands that hold the speed and releases the voices of the others. It expects
// the bands in rising order and count to be up to date from CountSamples.
void EngineSoundBank::Mix(float speed, const float position[3], const float velocity[3], float volume) const {
    if (samples == nullptr) {
        return;
    }
    // A speed that is not a number lies in no band: the engine falls silent rather than play at no rate.
    const bool finite = std::isfinite(speed);
    int i = 0;
    // Releases the bands passed on the way to the first one that holds the speed. When none does,
    // all have been released by the end and the engine is silent.
    while (i < count && (!finite || speed > bands[i].maximum || speed < bands[i].minimum)) {
        samples[i]->ReleaseVoice();
        ++i;
    }
    if (i >= count) {
        return;
    }
    constexpr int kPriority = VehicleSoundState::kEnginePriority;
    const Band& band = bands[i];
    // Band i plays alone when it is the last or the next one has not begun yet. At 1.5 times its
    // natural speed it plays at rate 1.5.
    if (i == count - 1 || speed < bands[i + 1].minimum) {
        samples[i]->Play(kPriority, position, velocity, volume, speed * band.inverseNatural, 0);
        for (int k = i + 1; k < count; ++k) {
            samples[k]->ReleaseVoice();
        }
        return;
    }
    // The overlap of bands i and i + 1. Where band i ends exactly where band i + 1 begins and the speed is
    // that value, the fraction would be 0 / 0: band i plays alone there, as at the start of any overlap.
    const Band& next = bands[i + 1];
    const float span = band.maximum - next.minimum;
    // For band i ending at 300 and the next beginning at 200, a speed of 225 gives f = 0.25. The
    // volumes are then multiplied by sqrt(0.75) = 0.87 and sqrt(0.25) = 0.5, whose squares add up
    // to 1, so the power stays even across the overlap.
    const float f = span > 0.0f ? std::clamp((speed - next.minimum) / span, 0.0f, 1.0f) : 0.0f;
    samples[i]->Play(kPriority, position, velocity, volume * std::sqrt(1.0f - f), speed * band.inverseNatural,
                     0);
    samples[i + 1]->Play(kPriority, position, velocity, volume * std::sqrt(f), speed * next.inverseNatural,
                         0);
    for (int k = i + 2; k < count; ++k) {
        samples[k]->ReleaseVoice();
    }
}

// --- slots and shared parameters ------------------------------------------------------------------------

const char* VehicleSoundSet::SlotName(int slot) {
    return slot >= 0 && slot < kSlotCount ? kSlotNames[slot] : nullptr;
}

// 1 is a loop, 0 a one-shot. The one-shots are the gear shifts and backfires (12 to 20), the hits
// (27 to 37), and ENGINE_STARTING with the two toggles (39 to 41). These numbers follow the order
// of kSlotNames and must change with it.
int VehicleSoundSet::SlotMode(int slot) {
    const bool oneShot =
        (slot >= 12 && slot <= 20) || (slot >= 27 && slot <= 37) || (slot >= 39 && slot <= 41);
    return oneShot ? 0 : 1;
}

// Picks the falloff a slot's samples are built with. ENGINE_STARTER (38) counts with the shifts
// although SlotMode makes it a loop, and the horn counts with the engine.
VehicleSoundSet::Group VehicleSoundSet::SlotGroup(int slot) {
    if ((slot >= 0 && slot < kEngineSlots) || slot == VehicleSoundState::kSlotHorn) {
        return kGroupEngine;
    }
    if ((slot >= 12 && slot <= 20) || (slot >= 38 && slot <= 41) ||
        slot == VehicleSoundState::kSlotTraction) {
        return kGroupShift;
    }
    return kGroupOther;
}

VehicleSoundSet::SharedParameters& VehicleSoundSet::Shared() {
    static SharedParameters shared;
    return shared;
}

// Makes the next BuildSamples read the shared file again and lets its problems be told anew. Sets
// already built keep their samples.
void VehicleSoundSet::ResetShared() {
    Shared() = SharedParameters();
    SharedFile& cache = Cache();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        cache.inside[static_cast<size_t>(slot)].Clear();
        cache.outside[static_cast<size_t>(slot)].Clear();
    }
    cache.read = false;
    Told().clear();
}

// Adds one file's settings to what the tables and banks already hold, so reading a car's file
// after the shared one overrides just what it names. Returns 1 with these untouched when the file
// cannot be opened, otherwise 0.
int VehicleSoundSet::ParseSfx(const char* path, NameTable& inside, NameTable& outside,
                              EngineSoundBank& insideBank, EngineSoundBank& outsideBank, SfxReport* report) {
    SfxReport ignored;
    SfxReport& told = report != nullptr ? *report : ignored;
    told = SfxReport();
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return 1;
    }
    SharedParameters& shared = Shared();
    // The falloff keys count at once; the engine weights of this file start at 0 and count only as whole
    // sets (below).
    const struct {
        const char* key;
        float* value;
    } falloffKeys[] = {
        {"EngineRange", &shared.falloff[kGroupEngine].range},
        {"EngineShape", &shared.falloff[kGroupEngine].shape},
        {"EngineAmbient", &shared.falloff[kGroupEngine].ambient},
        {"ShiftRange", &shared.falloff[kGroupShift].range},
        {"ShiftShape", &shared.falloff[kGroupShift].shape},
        {"ShiftAmbient", &shared.falloff[kGroupShift].ambient},
        {"OtherRange", &shared.falloff[kGroupOther].range},
        {"OtherShape", &shared.falloff[kGroupOther].shape},
        {"OtherAmbient", &shared.falloff[kGroupOther].ambient},
    };
    // Starting at 0, the weights of a file that gives none add up to 0, fail the test at the end
    // and leave the shared ones alone.
    EngineWeights player{0.0f, 0.0f, 0.0f};
    EngineWeights other{0.0f, 0.0f, 0.0f};
    const struct {
        const char* key;
        float* value;
    } weightKeys[] = {
        {"playerEngineVolumeMinimum", &player.minimum},
        {"playerEngineVolumeThrottleFraction", &player.throttle},
        {"playerEngineVolumeRevFraction", &player.rev},
        {"non-playerEngineVolumeMinimum", &other.minimum},
        {"non-playerEngineVolumeThrottleFraction", &other.throttle},
        {"non-playerEngineVolumeRevFraction", &other.rev},
    };

    FileLine line;
    FileLineKind kind = kLineNormal;
    const auto skipped = [&] {
        // Keeps the text of the first such line only, as the example shown in the warning.
        if (told.skipped++ == 0) {
            told.firstSkipped = line.line;
        }
    };
    while (line.ReadNext(file, kind)) {
        if (kind != kLineNormal) {
            continue;
        }
        if (SoundSetStartsWith(line.line, "VS_INSIDE_") || SoundSetStartsWith(line.line, "VS_OUTSIDE_")) {
            const bool in = SoundSetStartsWith(line.line, "VS_INSIDE_");
            if (AssignSlotName(line.line + std::strlen(in ? "VS_INSIDE_" : "VS_OUTSIDE_"),
                               in ? inside : outside)) {
                ++told.names;
            } else {
                skipped();
            }
            continue;
        }
        int band = 0;
        if (line.GetInts("EngineRPMSound", &band)) {
            // One block serves both views: it is read into the inside bank, then the file goes
            // back to the block's start to read it into the outside bank.
            const long after = file.Tell();
            ReadRpmBlock(file, band, insideBank);
            file.Seek(after);
            ReadRpmBlock(file, band, outsideBank);
            continue;
        }
        if (line.GetInts("EngineRPMSoundInside", &band)) {
            ReadRpmBlock(file, band, insideBank);
            continue;
        }
        if (line.GetInts("EngineRPMSoundOutside", &band)) {
            ReadRpmBlock(file, band, outsideBank);
            continue;
        }
        float value = 0.0f;
        bool known = false;
        for (const auto& k : falloffKeys) {
            // A value that is not finite leaves the line unknown, so it is reported as skipped.
            if (line.GetFloats(k.key, &value) && std::isfinite(value)) {
                *k.value = value;
                known = true;
            }
        }
        for (const auto& k : weightKeys) {
            if (line.GetFloats(k.key, &value) && std::isfinite(value)) {
                *k.value = value;
                known = true;
            }
        }
        if (!known) {
            skipped();
        }
    }
    // Weights of 0.3, 0.5 and 0.2 make a whole set; 0.3 and 0.5 with the third missing add up to
    // 0.8 and are dropped. The small tolerance is for decimals that floats cannot hold exactly.
    const auto whole = [](const EngineWeights& w) {
        const double sum = static_cast<double>(w.minimum) + w.throttle + w.rev;
        return std::fabs(sum - 1.0) < 0.00001;
    };
    if (whole(player)) {
        shared.player = player;
    }
    if (whole(other)) {
        shared.other = other;
    }
    return 0;
}

// --- the set --------------------------------------------------------------------------------------------

VehicleSoundSet::VehicleSoundSet() = default;

VehicleSoundSet::~VehicleSoundSet() {
    ReleaseSamples();
}

// The sample tables live on the heap, so the bank pointers copied here still point into them after
// the move. This set's own samples are released first, since the moves below would free just the
// tables that hold them.
VehicleSoundSet& VehicleSoundSet::operator=(VehicleSoundSet&& other) noexcept {
    if (&other == this) {
        return *this;
    }
    ReleaseSamples();
    loaded = other.loaded;
    inCarMode = other.inCarMode;
    owner_ = other.owner_;
    insideBank = other.insideBank;
    outsideBank = other.outsideBank;
    insideTable_ = std::move(other.insideTable_);
    outsideTable_ = std::move(other.outsideTable_);
    // The source keeps its banks, so they must let go of tables that are no longer its own; Mix
    // returns at once on a null pointer.
    other.insideBank.samples = nullptr;
    other.outsideBank.samples = nullptr;
    other.insideBank.count = 0;
    other.outsideBank.count = 0;
    other.loaded = 0;
    return *this;
}

// The samples are counted after BuildSamples, which fills the tables the banks point into. The set
// counts as loaded even when no sample could be made.
int VehicleSoundSet::Load(const VehicleSlot* car) {
    ReleaseSamples();
    owner_ = car;
    BuildSamples();
    insideBank.CountSamples();
    outsideBank.CountSamples();
    loaded = 1;
    return 0;
}

// Gives back each sample's voice and data before deleting it. The banks are cleared as well,
// because they point into the tables just freed. Calling it on an empty set does no harm.
void VehicleSoundSet::ReleaseSamples() {
    for (std::unique_ptr<SampleTable>* table : {&insideTable_, &outsideTable_}) {
        if (*table == nullptr) {
            continue;
        }
        for (SoundSample*& sample : **table) {
            if (sample != nullptr) {
                sample->ReleaseVoice();
                sample->Unload();
                delete sample;
                sample = nullptr;
            }
        }
        table->reset();
    }
    insideBank.samples = nullptr;
    outsideBank.samples = nullptr;
    insideBank.count = 0;
    outsideBank.count = 0;
    loaded = 0;
}

// Null when there is no car, no match or no sound file in the matching entry. The text belongs to
// the catalogue entry. Folders and case are ignored in the match, and the first match decides.
const char* VehicleSoundSet::CarSoundFile() const {
    const VehicleSlot* owner = owner_;
    if (owner == nullptr || owner->vehicleFile[0] == '\0') {
        return nullptr;
    }
    // The catalogue entry of the car's vehicle file; looked up without moving the catalogue's selection.
    const char* name = FileNamePart(owner->vehicleFile);
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && EqualSoundSetNames(FileNamePart(entry->vehicleFile.Text()), name)) {
            return entry->soundFile.Empty() ? nullptr : entry->soundFile.Text();
        }
    }
    return nullptr;
}

// Returns 1 without a change when the tables exist already, so ReleaseSamples has to come first,
// as in Load.
int VehicleSoundSet::BuildSamples() {
    if (insideTable_ != nullptr || outsideTable_ != nullptr) {
        return 1;
    }
    insideTable_ = std::make_unique<SampleTable>();
    outsideTable_ = std::make_unique<SampleTable>();
    insideTable_->fill(nullptr);
    outsideTable_->fill(nullptr);
    // The engine slots are the first in the table, so its start serves as the bank's array of band
    // samples.
    insideBank.samples = insideTable_->data();
    outsideBank.samples = outsideTable_->data();

    SharedFile& cache = Cache();
    const std::string sharedFile =
        std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder() + "zorvsounds.sfx";
    // The flag stays false while the file cannot be opened, so the next car tries again; TellOnce
    // keeps the message from repeating.
    if (!cache.read) {
        SfxReport report;
        cache.read =
            ParseSfx(sharedFile.c_str(), cache.inside, cache.outside, insideBank, outsideBank, &report) == 0;
        if (cache.read) {
            TellSkipped(sharedFile, report,
                        "the cars' engines, gears and tyres are silent unless their own "
                        "sound files name them");
        }
    }
    NameTable inside;
    NameTable outside;
    // Works on copies, so that the names in this car's own file do not spread to the other cars
    // through the cache.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        inside[static_cast<size_t>(slot)].Assign(cache.inside[static_cast<size_t>(slot)]);
        outside[static_cast<size_t>(slot)].Assign(cache.outside[static_cast<size_t>(slot)]);
    }
    if (!cache.read) {
        TellOnce(sharedFile, "cannot be read: the cars' engines, gears and tyres are silent");
    }
    if (const char* own = CarSoundFile()) {
        SfxReport report;
        if (ParseSfx(own, inside, outside, insideBank, outsideBank, &report) != 0) {
            TellOnce(own, "cannot be read: the car sounds as the shared set says");
        } else {
            TellSkipped(own, report, "the car sounds as the shared set says");
        }
    }

    // Without a sound system the tables stay filled with nulls, which the other methods accept as
    // slots without a sound.
    SoundSystem* system = gSound.system;
    if (system == nullptr) {
        return 0;
    }
    system->AddSearchFolder(gConfig.VehicleSoundFolder());
    const SharedParameters& shared = Shared();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const Falloff& falloff = shared.falloff[SlotGroup(slot)];
        // A range of 0 or less gives a scale of 1 instead of a division by zero.
        const float inverseRange = falloff.range > 0.0f ? 1.0f / falloff.range : 1.0f;
        for (const bool inCar : {true, false}) {
            const StreamItem& name = (inCar ? inside : outside)[static_cast<size_t>(slot)];
            if (name.name.Empty()) {
                continue;
            }
            // Made for both views even when they name the same file, so each can play and be
            // released on its own; the loaded data is shared.
            SoundSample* sample = system->CreateSample(&name, SlotMode(slot), 0);
            if (sample == nullptr) {
                continue;
            }
            // Without an audio device nothing loads, and no file is to blame.
            if (sample->Load() != 0 && system->Device() != nullptr) {
                TellOnce(name.name.Text(), "cannot be played (missing or damaged): that sound of the cars is "
                                           "silent");
            }
            sample->distanceScale = inverseRange;
            // A range of 50 with an ambient of 10 gives a scale of 0.02 and an offset of 1 - 10 *
            // 0.02 = 0.8. The values are copied into the sample, so a falloff read later does not
            // reach it.
            sample->distanceOffset = 1.0f - falloff.ambient * inverseRange;
            sample->curveShape = falloff.shape;
            (inCar ? *insideTable_ : *outsideTable_)[static_cast<size_t>(slot)] = sample;
        }
    }
    return 0;
}

// Null for a slot outside the table, for one without a sample and before the set is loaded.
SoundSample* VehicleSoundSet::Sample(int slot, bool inside) const {
    const std::unique_ptr<SampleTable>& table = inside ? insideTable_ : outsideTable_;
    if (table == nullptr || slot < 0 || slot >= kSlotCount) {
        return nullptr;
    }
    return (*table)[static_cast<size_t>(slot)];
}

// Silences the view being left, so inCarMode must still hold the old value when the table is
// chosen. The new view's loops begin at the next requests.
void VehicleSoundSet::SetInsideView(bool inside) {
    const std::unique_ptr<SampleTable>& table = inCarMode != 0 ? insideTable_ : outsideTable_;
    if (table != nullptr) {
        for (SoundSample* sample : *table) {
            if (sample != nullptr) {
                sample->ReleaseVoice();
            }
        }
    }
    inCarMode = inside ? 1 : 0;
}

// Takes one step for the car: view change, engine, then the other slots. It uses up the car's
// requests, so a loop that should go on has to be requested again before the next call.
void VehicleSoundSet::Update(VehicleSoundState& car) {
    if (car.inCarMode != inCarMode) {
        SetInsideView(car.inCarMode != 0);
    }
    float at[3];
    car.ToWorld(car.offset, at);
    // Requested anew at each Update while the intensity is not zero, because the slot loop below
    // clears the request.
    if (car.scrapeIntensity != 0.0f) {
        car.TriggerAt(VehicleSoundState::kSlotScraping, 1, car.scrapeIntensity, car.scrapePitch,
                      car.scrapePosition);
    }
    // A car out of the world keeps its requests until it is back.
    const VehicleSlot* owner = car.owner;
    if (owner != nullptr && (owner->flags & VehicleSlot::kFlagInWorld) == 0) {
        return;
    }
    const bool inside = inCarMode != 0;
    const EngineSoundBank& bank = inside ? insideBank : outsideBank;
    const std::unique_ptr<SampleTable>& table = inside ? insideTable_ : outsideTable_;

    float engineVolume = 0.0f;
    if (car.engineSpeed > 0.0f) {
        // Engine speed as a fraction of its range, held to 0..1, so that a speed below the range
        // adds nothing to the volume.
        const float rev = std::clamp((car.engineSpeed - car.engineSpeedRange[0]) * car.rpmScale, 0.0f, 1.0f);
        const SharedParameters& shared = Shared();
        if (owner != nullptr && owner->IsPlayer()) {
            const EngineWeights& w = shared.player;
            // The player's throttle counts squared, that of other cars plainly. With weights 0.3,
            // 0.5 and 0.2, half throttle and rev 0.5, the player gets 0.3 + 0.125 + 0.1 = 0.525
            // and another car 0.3 + 0.25 + 0.1 = 0.65, before the volume settings.
            engineVolume = (w.minimum + w.throttle * car.throttle * car.throttle + w.rev * rev) *
                           gPlayerFile.engineVolume.value * gPlayerFile.playerVolumeRatio.value;
        } else {
            const EngineWeights& w = shared.other;
            engineVolume = (w.minimum + w.throttle * car.throttle + w.rev * rev) *
                           gPlayerFile.otherVolumeRatio.value * gPlayerFile.engineVolume.value;
        }
        engineVolume = std::clamp(engineVolume, 0.0f, 1.0f);
    }
    // Called for a stopped engine too, since this is what releases the voices of bands that no
    // longer hold the speed.
    bank.Mix(car.engineSpeed, at, car.velocity, engineVolume);

    const float effects = gPlayerFile.soundFXVolume.value;
    for (int slot = kEngineSlots; slot < kSlotCount; ++slot) {
        VehicleSoundState::Request& request = car.requests[slot];
        SoundSample* sample = table != nullptr ? (*table)[static_cast<size_t>(slot)] : nullptr;
        if (request.pending == 0) {
            // A loop without a request stops now, whereas a one-shot is left to play to its end.
            if (sample != nullptr && sample->Mode() == 1) {
                sample->ReleaseVoice();
            }
            continue;
        }
        // Cleared even when the slot has no sample, so that an old request does not linger.
        request.pending = 0;
        if (sample == nullptr) {
            continue;
        }
        float volume = request.volume;
        if (slot == VehicleSoundState::kSlotTraction) {
            // Follows the engine's volume, which therefore has to be worked out before this loop:
            // with the engine off it is silent.
            volume = std::clamp(volume * gPlayerFile.tractionControl.value * engineVolume, 0.0f, 1.0f);
        }
        float from[3];
        // A request with a place of its own gives it in the car's frame; the others sound from the
        // same point as the engine.
        if (request.positional != 0) {
            car.ToWorld(request.position, from);
        } else {
            std::copy(std::begin(at), std::end(at), from);
        }
        sample->Play(request.priority, from, car.velocity, effects * volume, request.rate, 0);
    }
}
