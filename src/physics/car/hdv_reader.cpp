/*
 * Reads a vehicle physics file or a setup file into a VehicleParams and a VehicleSetup. ReadFile
 * checks a setup file's keys first, resets a few setup fields, then runs one HdvReader over the
 * file and normalises the settings. Outside a section the reader looks for a section name; inside
 * one it gives each normal line to that section's method, which tries all its keys on it, until an
 * empty line closes the section. Some keys name other files, which are located and, for damage,
 * gears and engine, read on the spot. Missing essentials end up in the fault record.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/car/setting_keys.h"
#include "physics/car/vehicle_params.h"
#include "physics/data_text.h"
#include "physics/tire/tire_manager.h"

using namespace car_detail;
using physics_detail::EqualNoCase;

namespace {

// Section names in the order they are tested; a name anywhere in a line outside a section opens it.
constexpr struct {
    const char* name;
    HdvSection section;
} kSectionNames[] = {
    {"[GENERAL]", HdvSection::General},       {"[FRONTWING]", HdvSection::FrontWing},
    {"[LEFTFENDER]", HdvSection::LeftFender}, {"[RIGHTFENDER]", HdvSection::RightFender},
    {"[REARWING]", HdvSection::RearWing},     {"[BODYAERO]", HdvSection::BodyAero},
    {"[DIFFUSER]", HdvSection::Diffuser},     {"[SUSPENSION]", HdvSection::Suspension},
    {"[CONTROLS]", HdvSection::Controls},     {"[ENGINE]", HdvSection::Engine},
    {"[DRIVELINE]", HdvSection::Driveline},   {"[FRONTLEFT]", HdvSection::FrontLeft},
    {"[FRONTRIGHT]", HdvSection::FrontRight}, {"[REARLEFT]", HdvSection::RearLeft},
    {"[REARRIGHT]", HdvSection::RearRight},   {"[BASIC]", HdvSection::Basic},
};

// The only keys a setup file may hold besides those ending in "SETTING".
constexpr const char* kSetupFileKeys[] = {
    "NOTES=", "DOWNFORCE=", "BALANCE=", "RIDE=", "GEARING=", "CUSTOM=", "SYMMETRIC="};

// As large as a whole line, so a value cut from one line fits.
constexpr int kValueSize = FileLine::kSize;

// The comparison is case-sensitive; a text shorter than the prefix fails at its terminator.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A setup file holds only setting indices, notes, flags and sliders: any other key line makes it illegal.
bool IsLegalSetupFile(TextFile& file) {
    // Reads the file to its end or to the first illegal line, so the caller must rewind before
    // reading it for real.
    FileLine line;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        const char* equals = std::strchr(line.line, '=');
        // Lines without '=', such as section names, are legal.
        if (equals == nullptr) {
            continue;
        }
        const size_t keyLength = static_cast<size_t>(equals - line.line);
        static constexpr char kSuffix[] = "SETTING";
        constexpr size_t kSuffixLength = sizeof kSuffix - 1;
        // Compares the characters just before the '='. For "GEAR1SETTING=" the key length is 12,
        // so the comparison starts at character 5. The length test comes first because a shorter
        // key would put the start before the line.
        if (keyLength >= kSuffixLength && std::strncmp(equals - kSuffixLength, kSuffix, kSuffixLength) == 0) {
            continue;
        }
        bool known = false;
        // The listed keys include their '=', so that "RIDE=" does not let a longer key such as
        // "RIDEX=" through.
        for (const char* key : kSetupFileKeys) {
            known = known || StartsWith(line.line, key);
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

// Finds a data file named by the vehicle file in the vehicle file's own folder only.
int FindInFolder(const char* name, const char* defaultExtension, const char* folder, TextBuffer& path) {
    // A null folder or name counts as empty. The folder is put directly before the name, so it has
    // to bring its own separator.
    std::string candidate = std::string(folder != nullptr ? folder : "") + (name != nullptr ? name : "");
    // The extension is added only to a name without a dot: with ".INI", "gears" becomes
    // "gears.INI" and "gears.txt" stays. Only the name is tested, so a dot in the folder does not
    // count.
    if (std::strchr(name != nullptr ? name : "", '.') == nullptr && defaultExtension != nullptr) {
        candidate += defaultExtension;
    }
    TextFile file;
    // Opened only to see whether it is there. The path is written on success alone, so a failed
    // search leaves the caller's buffer as it was.
    if (!file.OpenRead(candidate.c_str(), 1)) {
        return -1;
    }
    path.Assign(candidate.c_str());
    return 0;
}

// One read of a vehicle physics or setup file.
class HdvReader {
public:
    // Keeps references to params, setup and context and the bare path pointer, so all of them must
    // outlive the reader. The path must not be null; ReadFile has tested that before it builds
    // one.
    HdvReader(VehicleParams& params, VehicleSetup& setup, int mode, const VehicleFileContext& context,
              const char* path)
        : p_(params), setup_(setup), mode_(mode), context_(context), path_(path) {
        const char* name = physics_detail::FileNamePart(path);
        // The part of the path before the file name, handed to the finder for every file named in
        // this one.
        folder_.assign(path, static_cast<size_t>(name - path));
        line_.largest = VehicleFileFault::kLargestFigure;
    }

    void Read(TextFile& file);

private:
    // The mode is a set of bits, so names-only and setup-file can hold at the same time.
    bool NamesOnly() const { return (mode_ & VehicleParams::kModeNamesOnly) != 0; }
    bool SetupFile() const { return (mode_ & VehicleParams::kModeSetupFile) != 0; }
    bool Quiet() const { return context_.quiet; }

    void BeginSection(HdvSection section);
    void ReadLine(HdvSection section);
    void EndSection(HdvSection section);

    void ReadGeneral();
    void ReadFrontWing();
    void ReadFender(FenderParams& fender, int flareSetting);
    void ReadRearWing();
    void ReadBodyAero();
    void ReadDiffuser();
    void ReadSuspension();
    void ReadControls();
    void ReadEngine();
    void ReadDriveline();
    void ReadWheel(int wheel);
    void ReadBasic();

    // The table's setting pairs of one section.
    void ReadSettings(HdvSection section);
    // A data file name read from the line, resolved from the vehicle file's folder; false when the line
    // does not name it or it cannot be found.
    bool ResolveFile(const char* key, const char* extension, TextBuffer& path);
    void ReadDirection(const char* key, double (&vector)[3], int axis, double sign, const char* message);
    void ReadRotation(const char* key, double (&vector)[3]);
    void ReadFlag(const char* key, uint8_t& flag);
    void ReadTireBrand();
    void ReadForwardGears();
    void SpreadGears();

    VehicleParams& p_;
    VehicleSetup& setup_;
    int mode_;
    const VehicleFileContext& context_;
    const char* path_;
    std::string folder_;
    FileLine line_;
    // Lines of the current [DRIVELINE] occurrence on which gear settings were read, once per key and line.
    int gearLines_ = 0;
};

// One pass with a single state, the open section. The line buffer is a member, so the section
// methods work on the line that was read last.
void HdvReader::Read(TextFile& file) {
    HdvSection section = HdvSection::None;
    while (file.GetLine(line_.line, FileLine::kSize) != nullptr) {
        const FileLineKind kind = line_.ProcessStr();
        if (section == HdvSection::None) {
            if (kind != kLineNormal) {
                // Keys outside a section are ignored.
                continue;
            }
            // The first name found wins. The line that opens a section is used up here and not
            // searched for keys.
            for (const auto& entry : kSectionNames) {
                if (std::strstr(line_.line, entry.name) != nullptr) {
                    section = entry.section;
                    BeginSection(section);
                    break;
                }
            }
            continue;
        }
        // Nothing else ends a section before the file does: a section name that follows without an
        // empty line between is handled as an ordinary line of the open section.
        if (kind == kLineEmpty) {
            EndSection(section);
            section = HdvSection::None;
        } else if (kind == kLineNormal) {
            ReadLine(section);
        }
    }
    // The end of the file ends the last section too.
    if (section != HdvSection::None) {
        EndSection(section);
    }
    // Placed after the last line, when line_ has gathered whatever it refused in the whole file.
    p_.fault.NoteRefused(path_, line_);
    // The checks below need the contents of the engine and gear files. A setup file does not name
    // an engine to read, and a names-only read skips those contents, so they would raise faults
    // here without cause.
    if (SetupFile() || NamesOnly()) {
        return;
    }
    // What a car cannot be driven without.
    if (p_.engine.torquePointCount < 2) {
        // A single point is refused as well as none, since the test asks for at least two.
        p_.fault.Note(path_, "has no engine torque curve: its engine file is missing or gives no RPMTorque");
    } else if (!(p_.engine.engineInertia > 0.0)) {
        // The same choice between plate and normal engine as in ReadEngine, so that the fault
        // names the file the figure came from; without such a name it falls back to this file.
        const TextBuffer& engineFile =
            context_.restrictorPlate ? p_.restrictorPlateEngineFile : p_.normalEngineFile;
        char text[96];
        std::snprintf(text, sizeof text, "EngineInertia=%g is not positive: the engine cannot turn",
                      p_.engine.engineInertia);
        p_.fault.Note(engineFile.Text()[0] != '\0' ? engineFile.Text() : path_, text);
    }
    const GearRatioTable& gears = setup_.gearTable;
    const char* gearFile = p_.gearFile.Text()[0] != '\0' ? p_.gearFile.Text() : path_;
    if (!gears.fault.empty()) {
        p_.fault.Note(gearFile, gears.fault);
    }
    // Loading sorts both lists with the highest ratio first and pairs without driving teeth last,
    // so the first gear with the first final drive stands for the best the file offers.
    // OverallRatio gives 0 when either pair or the bevel has no driving teeth.
    if (gears.GearCount() < 1 || gears.FinalCount() < 1 || !(gears.OverallRatio(0, 0) > 0.0)) {
        p_.fault.Note(gearFile,
                      "gives no usable gear ratios (Ratio pairs of [GEAR_RATIOS] and [FINAL_DRIVE])");
    }
}

void HdvReader::BeginSection(HdvSection section) {
    if (section == HdvSection::Driveline) {
        // Without this a second [DRIVELINE] section would add its lines to those of the first, and
        // SpreadGears would take them for more gears than the section lists.
        gearLines_ = 0;
    }
}

// Holds the work that needs a whole section, as its keys may come in any order. Read calls it at
// the closing empty line or at the end of the file.
void HdvReader::EndSection(HdvSection section) {
    if (section == HdvSection::Engine) {
        // The two engine figures come from the engine file, or from an earlier read when this is a
        // setup file, which loads no engine. Estimate 2, consumption 0.5, track use 4 and
        // multiplier 1 give a product of 4 and a factor of 0.25.
        const double product = p_.engine.fuelEstimate * p_.engine.fuelConsumption * context_.trackFuelUse *
                               context_.fuelConsumptionMultiplier;
        // A product that is zero, negative or NaN gives 0 instead of a division.
        setup_.fuelFactor = product > 0.0 ? 1.0 / product : 0.0;
    } else if (section == HdvSection::Driveline) {
        SpreadGears();
    }
}

void HdvReader::ReadLine(HdvSection section) {
    switch (section) {
    case HdvSection::General:
        ReadGeneral();
        break;
    case HdvSection::FrontWing:
        ReadFrontWing();
        break;
    case HdvSection::LeftFender:
        // Both fenders use the same key names, so the section alone decides which side's figures
        // and flare setting are written.
        ReadFender(p_.leftFender, GeneralSetting::LeftFenderFlare);
        break;
    case HdvSection::RightFender:
        ReadFender(p_.rightFender, GeneralSetting::RightFenderFlare);
        break;
    case HdvSection::RearWing:
        ReadRearWing();
        break;
    case HdvSection::BodyAero:
        ReadBodyAero();
        break;
    case HdvSection::Diffuser:
        ReadDiffuser();
        break;
    case HdvSection::Suspension:
        ReadSuspension();
        break;
    case HdvSection::Controls:
        ReadControls();
        break;
    case HdvSection::Engine:
        ReadEngine();
        break;
    case HdvSection::Driveline:
        ReadDriveline();
        break;
    case HdvSection::FrontLeft:
        // Wheel indices run front left, front right, rear left, rear right, in step with the
        // undertray keys of ReadGeneral.
        ReadWheel(0);
        break;
    case HdvSection::FrontRight:
        ReadWheel(1);
        break;
    case HdvSection::RearLeft:
        ReadWheel(2);
        break;
    case HdvSection::RearRight:
        ReadWheel(3);
        break;
    case HdvSection::Basic:
        ReadBasic();
        break;
    case HdvSection::None:
        break;
    }
}

// The table decides which section a setting belongs to, so moving one means editing the table, not
// this code. The index i picks both the key entry and the setting, so the two must stay in the
// same order.
void HdvReader::ReadSettings(HdvSection section) {
    for (int i = 0; i < GeneralSetting::Count; ++i) {
        const SettingKeys& keys = kGeneralKeys[i];
        if (keys.section == section) {
            setup_.general[i].Read(line_, keys.range, keys.setting, keys.scale);
        }
    }
}

bool HdvReader::ResolveFile(const char* key, const char* extension, TextBuffer& path) {
    char name[kValueSize];
    if (!line_.GetString(key, name, kValueSize)) {
        return false;
    }
    // The caller's finder takes precedence, and the search in the vehicle file's folder is only
    // the fallback. Both must return 0 for a file that was found and fill the path.
    const VehicleDataFileFinder find =
        context_.findDataFile != nullptr ? context_.findDataFile : FindInFolder;
    return find(name, extension, folder_.c_str(), path) == 0;
}

void HdvReader::ReadDirection(const char* key, double (&vector)[3], int axis, double sign,
                              const char* message) {
    // The vector is stored whatever its sign; the test only warns. For FWLeft (axis 0, sign 1) an
    // x of 0.5 gives 0.5 and warns, while -0.5 passes; for FWRight the sign -1 turns this round.
    // The read must stay first in the condition, as the rest looks at its result.
    if (line_.GetDoubles(key, &vector[0], &vector[1], &vector[2]) && vector[axis] * sign > 0.0 && !Quiet()) {
        TRACE(1, "%s", message);
    }
}

void HdvReader::ReadRotation(const char* key, double (&vector)[3]) {
    // Only the size of each figure is kept: -0.2, 0.1, -0.3 is stored as 0.2, 0.1, 0.3. The local
    // array keeps a line without this key from touching the stored vector.
    double read[3];
    if (line_.GetDoubles(key, &read[0], &read[1], &read[2])) {
        for (int i = 0; i < 3; ++i) {
            vector[i] = std::fabs(read[i]);
        }
    }
}

void HdvReader::ReadFlag(const char* key, uint8_t& flag) {
    // The flags are bytes, so the bool goes through a local and is stored as exactly 0 or 1;
    // without the key the flag keeps its value.
    bool value = false;
    if (line_.GetBools(key, &value)) {
        flag = value ? 1 : 0;
    }
}

void HdvReader::ReadGeneral() {
    int value = 0;
    if (line_.GetInts("Rules", &value)) {
        // The rules, the garage flags and the pushrod wedge live in both the parameters and the
        // setup; write the two together or they drift apart.
        p_.rulesFlags = value;
        setup_.rules = value;
    }
    if (line_.GetInts("GarageDisplayFlags", &value)) {
        p_.garageDisplayFlags = value;
        setup_.garageDisplayFlags = value;
    }
    line_.GetInts("FeelerFlags", &p_.feelerFlags);
    line_.GetDoubles("Mass", &p_.mass);
    line_.GetDoubles("Inertia", &p_.inertia[0], &p_.inertia[1], &p_.inertia[2]);
    line_.GetDoubles("CGHeight", &p_.cgHeight);
    if (line_.GetDoubles("WedgePushrod", &p_.wedgePushrod)) {
        setup_.wedgePushrod = p_.wedgePushrod;
    }
    line_.GetDoubles("GraphicalOffset", &p_.graphicalOffset[0], &p_.graphicalOffset[1],
                     &p_.graphicalOffset[2]);
    // Listed in wheel index order, because i also picks the wheel that gets the point.
    const char* undertrayKeys[4] = {"FLUndertray", "FRUndertray", "RLUndertray", "RRUndertray"};
    for (int i = 0; i < 4; ++i) {
        double(&point)[3] = p_.wheels[i].undertray;
        line_.GetDoubles(undertrayKeys[i], &point[0], &point[1], &point[2]);
    }
    ReadTireBrand();
    line_.GetDoubles("FuelTankPos", &p_.fuelTankPos[0], &p_.fuelTankPos[1], &p_.fuelTankPos[2]);
    line_.GetDoubles("FuelTankMotion", &p_.fuelTankMotion[0], &p_.fuelTankMotion[1]);
    line_.GetInts("AIMinPassesPerTick", &p_.aiMinPassesPerTick);
    line_.GetDoubles("AIRotationThreshold", &p_.aiRotationThreshold);
    line_.GetDoubles("AIEvenSuspension", &p_.aiEvenSuspension);
    line_.GetDoubles("AISpringRate", &p_.aiSpringRate);
    line_.GetDoubles("AIDamperSlow", &p_.aiDamperSlow);
    line_.GetDoubles("AIDamperFast", &p_.aiDamperFast);
    line_.GetDoubles("AIDownforceZArm", &p_.aiDownforceZArm);
    line_.GetDoubles("AIDownforceBias", &p_.aiDownforceBias);
    line_.GetDoubles("AITorqueStab", &p_.aiTorqueStab[0], &p_.aiTorqueStab[1], &p_.aiTorqueStab[2]);
    char text[kValueSize];
    if (line_.GetString("Notes", text, kValueSize)) {
        // Each Notes line adds to the text, which ReadFile has emptied before the first line.
        setup_.notes.Append(text);
    }
    if (line_.GetInts("Symmetric", &value)) {
        setup_.symmetric = value != 0 ? 1 : 0;
    }
    TextBuffer path;
    if (ResolveFile("DamageFile", ".INI", path)) {
        // Without its figures the car would break or shrug off every blow as no car does: it is refused.
        if (!NamesOnly() && p_.damage.ReadFile(path.Text()) <= 0) {
            p_.fault.Note(path.Text(), "gives no damage figures: no line in a [PHYSICAL] section (emptied or "
                                       "damaged)");
        }
        // The name is kept in every mode, even when the figures were not read or were refused.
        p_.damageFile.Assign(path.Text());
    }
    ReadSettings(HdvSection::General);
}

void HdvReader::ReadTireBrand() {
    char name[kValueSize];
    if (!line_.GetString("TireBrand", name, kValueSize)) {
        return;
    }
    // Cuts at the last dot only, so "slick.v2.tbc" is looked up as "slick.v2".
    char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        *dot = '\0';
    }
    // Both names are stored before the search, so an unknown brand is still on record, while the
    // compound count, the full brand name and the check sum keep their earlier values.
    physics_detail::CopyBounded(p_.tireBrand, sizeof p_.tireBrand, name);
    setup_.SetTireBrandName(name);
    const TireBrand* brand = context_.tires != nullptr ? context_.tires->FindBrand(name, Quiet()) : nullptr;
    if (brand == nullptr) {
        if (!Quiet()) {
            TRACE(1, "*.hdv file references unknown tire compound \"%s\"", name);
        }
        return;
    }
    SetupSetting& compound = setup_.general[GeneralSetting::TireCompound];
    // The count has to be set before the clamp: the index may come from a brand with more
    // compounds.
    compound.count = brand->CompoundCount();
    compound.ClampIndex();
    p_.tireBrandName.Assign(brand->Name());
    // Wrapping addition: the sum only has to match between machines.
    p_.tireCheck = static_cast<int32_t>(static_cast<uint32_t>(brand->Checksum()) +
                                        static_cast<uint32_t>(VehicleParams::kTireCheckOffset));
}

void HdvReader::ReadFrontWing() {
    // The drag line is what makes the wing exist. The other keys are stored with or without it,
    // and nothing in this reader clears the mark again.
    if (line_.GetDoubles("FWDragParams", &p_.fwDragParams[0], &p_.fwDragParams[1], &p_.fwDragParams[2])) {
        p_.frontWingPresent = 1;
    }
    line_.GetDoubles("FWLiftParams", &p_.fwLiftParams[0], &p_.fwLiftParams[1], &p_.fwLiftParams[2]);
    line_.GetDoubles("FWMaxHeight", &p_.fwMaxHeight);
    line_.GetDoubles("FWLiftHeight", &p_.fwLiftHeight);
    line_.GetDoubles("FWLiftSideways", &p_.fwLiftSideways);
    AeroResponse& r = p_.frontWingResponse;
    // Left is +x, up is +y and aft is +z. Air resists motion, so the force listed for a direction
    // should not point the same way; the axis and sign passed here state which way that is.
    ReadDirection("FWLeft", r.left, 0, 1.0, "+x force applied when moving in +x direction");
    ReadDirection("FWRight", r.right, 0, -1.0, "-x force applied when moving in -x direction");
    ReadDirection("FWUp", r.up, 1, 1.0, "+y force applied when moving in +y direction");
    ReadDirection("FWDown", r.down, 1, -1.0, "-y force applied when moving in -y direction");
    ReadDirection("FWAft", r.aft, 2, 1.0, "+z force applied when moving in +z direction");
    ReadDirection("FWFore", r.fore, 2, -1.0, "-z force applied when moving in -z direction");
    ReadRotation("FWRot", r.rot);
    line_.GetDoubles("FWCenter", &p_.fwCenter[0], &p_.fwCenter[1], &p_.fwCenter[2]);
    ReadSettings(HdvSection::FrontWing);
}

// The centre, not the drag, marks a fender as present, unlike the wings.
void HdvReader::ReadFender(FenderParams& fender, int flareSetting) {
    if (line_.GetDoubles("FenderCenter", &fender.center[0], &fender.center[1], &fender.center[2])) {
        fender.present = 1;
    }
    line_.GetDoubles("FenderDragParams", &fender.dragParams[0], &fender.dragParams[1], &fender.dragParams[2]);
    line_.GetDoubles("FenderLiftParams", &fender.liftParams[0], &fender.liftParams[1], &fender.liftParams[2]);
    line_.GetDoubles("FenderSideways", &fender.sideways);
    // Read directly with fixed keys rather than through ReadSettings, because the slot is the
    // caller's choice of side.
    setup_.general[flareSetting].Read(line_, "FenderFlareRange", "FenderFlareSetting", 1.0);
}

void HdvReader::ReadRearWing() {
    // Marks the rear wing as present, in the same way as the front wing's drag line.
    if (line_.GetDoubles("RWDragParams", &p_.rwDragParams[0], &p_.rwDragParams[1], &p_.rwDragParams[2])) {
        p_.rearWingPresent = 1;
    }
    line_.GetDoubles("RWLiftParams", &p_.rwLiftParams[0], &p_.rwLiftParams[1], &p_.rwLiftParams[2]);
    line_.GetDoubles("RWLiftSideways", &p_.rwLiftSideways);
    AeroResponse& r = p_.rearWingResponse;
    ReadDirection("RWLeft", r.left, 0, 1.0, "+x force applied when moving in +x direction");
    ReadDirection("RWRight", r.right, 0, -1.0, "-x force applied when moving in -x direction");
    ReadDirection("RWUp", r.up, 1, 1.0, "+y force applied when moving in +y direction");
    ReadDirection("RWDown", r.down, 1, -1.0, "-y force applied when moving in -y direction");
    ReadDirection("RWAft", r.aft, 2, 1.0, "+z force applied when moving in +z direction");
    ReadDirection("RWFore", r.fore, 2, -1.0, "-z force applied when moving in -z direction");
    ReadRotation("RWRot", r.rot);
    line_.GetDoubles("RWCenter", &p_.rwCenter[0], &p_.rwCenter[1], &p_.rwCenter[2]);
    ReadSettings(HdvSection::RearWing);
}

void HdvReader::ReadBodyAero() {
    line_.GetDoubles("BodyDragBase", &p_.bodyDragBase);
    line_.GetDoubles("BodyDragHeightAvg", &p_.bodyDragHeightAvg);
    line_.GetDoubles("BodyDragHeightDiff", &p_.bodyDragHeightDiff);
    line_.GetDoubles("BodyMaxHeight", &p_.bodyMaxHeight);
    // The body has no mark of presence: its response is filled in the same way as a wing's, but it
    // counts as there on every car.
    AeroResponse& r = p_.bodyResponse;
    ReadDirection("BodyLeft", r.left, 0, 1.0, "+x force applied when moving in +x direction");
    ReadDirection("BodyRight", r.right, 0, -1.0, "-x force applied when moving in -x direction");
    ReadDirection("BodyUp", r.up, 1, 1.0, "+y force applied when moving in +y direction");
    ReadDirection("BodyDown", r.down, 1, -1.0, "-y force applied when moving in -y direction");
    ReadDirection("BodyAft", r.aft, 2, 1.0, "+z force applied when moving in +z direction");
    ReadDirection("BodyFore", r.fore, 2, -1.0, "-z force applied when moving in -z direction");
    ReadRotation("BodyRot", r.rot);
    line_.GetDoubles("BodyCenter", &p_.bodyCenter[0], &p_.bodyCenter[1], &p_.bodyCenter[2]);
    line_.GetDoubles("RadiatorDrag", &p_.radiatorDrag);
    line_.GetDoubles("RadiatorLift", &p_.radiatorLift);
    line_.GetDoubles("BrakeDuctDrag", &p_.brakeDuctDrag);
    line_.GetDoubles("BrakeDuctLift", &p_.brakeDuctLift);
    ReadSettings(HdvSection::BodyAero);
}

void HdvReader::ReadDiffuser() {
    // The base line marks the diffuser as present.
    if (line_.GetDoubles("DiffuserBase", &p_.diffuserBase[0], &p_.diffuserBase[1], &p_.diffuserBase[2])) {
        p_.diffuserPresent = 1;
    }
    line_.GetDoubles("DiffuserFrontHeight", &p_.diffuserFrontHeight);
    line_.GetDoubles("DiffuserSideways", &p_.diffuserSideways);
    line_.GetDoubles("DiffuserCenter", &p_.diffuserCenter[0], &p_.diffuserCenter[1], &p_.diffuserCenter[2]);
}

void HdvReader::ReadSuspension() {
    TextBuffer path;
    if (ResolveFile("PhysicalModelFile", ".PM", path)) {
        // Only the path is kept, in every mode; the model's contents are not read here.
        p_.physicalModelFile.Assign(path.Text());
    }
    bool flag = false;
    if (line_.GetBools("ApplySlowToFastDampers", &flag)) {
        // The setup has its own copy of this flag and of the anti-sway one below; both must change
        // together.
        p_.applySlowToFastDampers = setup_.applySlowToFastDampers = flag ? 1 : 0;
    }
    ReadFlag("AdjustSuspRates", p_.adjustSuspRates);
    ReadFlag("AlignWheels", p_.alignWheels);
    line_.GetDoubles("FrontWheelTrack", &p_.frontWheelTrack);
    line_.GetDoubles("RearWheelTrack", &p_.rearWheelTrack);
    line_.GetDoubles("LeftWheelBase", &p_.leftWheelBase);
    line_.GetDoubles("RightWheelBase", &p_.rightWheelBase);
    if (line_.GetBools("SpringBasedAntiSway", &flag)) {
        p_.springBasedAntiSway = setup_.springBasedAntiSway = flag ? 1 : 0;
    }
    line_.GetDoubles("FrontAntiSwayBase", &p_.frontAntiSwayBase);
    line_.GetDoubles("RearAntiSwayBase", &p_.rearAntiSwayBase);
    line_.GetDoubles("FrontAntiSwayRate", &p_.frontAntiSwayRate[0], &p_.frontAntiSwayRate[1]);
    line_.GetDoubles("RearAntiSwayRate", &p_.rearAntiSwayRate[0], &p_.rearAntiSwayRate[1]);
    // The entries refer to the two units inside p_, so the loop writes straight into the
    // parameters.
    const struct {
        const char* prefix;
        ThirdSpringParams& unit;
    } thirds[] = {{"Front3rd", p_.front3rd}, {"Rear3rd", p_.rear3rd}};
    for (const auto& third : thirds) {
        const struct {
            const char* name;
            double* value;
        } keys[] = {
            {"BumpTravel", &third.unit.bumpTravel},
            {"ReboundTravel", &third.unit.reboundTravel},
            {"BumpStopSpring", &third.unit.bumpStopSpring},
            {"BumpStopRisingSpring", &third.unit.bumpStopRisingSpring},
            {"BumpStopDamper", &third.unit.bumpStopDamper},
            {"BumpStopRisingDamper", &third.unit.bumpStopRisingDamper},
            {"BumpStage2", &third.unit.bumpStage2},
            {"ReboundStage2", &third.unit.reboundStage2},
        };
        for (const auto& key : keys) {
            // Prefix and name make the key: "Rear3rd" with "BumpTravel" gives "Rear3rdBumpTravel".
            // A new figure needs one entry in the list to be read for both ends of the car.
            const std::string name = std::string(third.prefix) + key.name;
            line_.GetDoubles(name.c_str(), key.value);
        }
    }
    ReadSettings(HdvSection::Suspension);
}

void HdvReader::ReadControls() {
    line_.GetDoubles("AutoUpshiftGripThresh", &p_.autoUpshiftGripThresh);
    line_.GetDoubles("AutoDownshiftGripThresh", &p_.autoDownshiftGripThresh);
    line_.GetDoubles("TractionControlGrip", &p_.tractionControlGrip[0], &p_.tractionControlGrip[1]);
    line_.GetDoubles("TractionControlLevel", &p_.tractionControlLevel[0], &p_.tractionControlLevel[1]);
    line_.GetDoubles("ABSGrip", &p_.absGrip[0], &p_.absGrip[1]);
    line_.GetDoubles("ABSLevel", &p_.absLevel[0], &p_.absLevel[1]);
    ReadFlag("ABS4Wheel", p_.abs4Wheel);
    ReadSettings(HdvSection::Controls);
}

void HdvReader::ReadEngine() {
    // A setup file must not swap the car's engine, so the engine file keys are looked at only in a
    // vehicle file.
    if (!SetupFile()) {
        const struct {
            const char* key;
            TextBuffer& path;
            bool wanted;
        } engines[] = {
            {"RestrictorPlate", p_.restrictorPlateEngineFile, context_.restrictorPlate},
            {"Normal", p_.normalEngineFile, !context_.restrictorPlate},
        };
        // Both engine paths are recorded, but only the one that fits the race is read. Without a
        // restrictor plate the "Normal" file fills the engine figures, and the "RestrictorPlate"
        // file leaves just its name; reading both would let the later line win.
        for (const auto& engine : engines) {
            TextBuffer path;
            if (!ResolveFile(engine.key, ".INI", path)) {
                continue;
            }
            if (engine.wanted && !NamesOnly()) {
                p_.ReadEngineFile(path.Text(), setup_, Quiet());
            }
            engine.path.Assign(path.Text());
        }
    }
    // The same settings may stand in the engine file and in this section. They are applied in the
    // order met, so a line after the engine file key acts on top of what that file set.
    VehicleParams::ReadEngineSettings(line_, setup_);
}

void HdvReader::ReadForwardGears() {
    int gears = 0;
    if (!line_.GetInts("ForwardGears", &gears)) {
        return;
    }
    // The setup has seven gear settings; a count beyond them would run into the settings after them.
    const int limited = gears < 0 ? 0 : (gears > kForwardGearSlots ? kForwardGearSlots : gears);
    // For example 9 becomes 7 and -1 becomes 0, each with a message unless the read is quiet.
    if (limited != gears && !Quiet()) {
        TRACE(1, "ForwardGears=%d is outside 0..%d; using %d", gears, kForwardGearSlots, limited);
    }
    p_.forwardGears = limited;
}

void HdvReader::ReadDriveline() {
    line_.GetDoubles("ClutchInertia", &p_.clutchInertia);
    line_.GetDoubles("ClutchTorque", &p_.clutchTorque);
    line_.GetDoubles("ClutchWear", &p_.clutchWear);
    line_.GetDoubles("ClutchFriction", &p_.clutchFriction);
    line_.GetDoubles("BaulkTorque", &p_.baulkTorque);
    ReadFlag("AllowManualOverride", p_.allowManualOverride);
    ReadFlag("SemiAutomatic", p_.semiAutomatic);
    line_.GetDoubles("UpshiftDelay", &p_.upshiftDelay);
    line_.GetDoubles("UpshiftClutchTime", &p_.upshiftClutchTime);
    line_.GetDoubles("DownshiftDelay", &p_.downshiftDelay);
    line_.GetDoubles("DownshiftClutchTime", &p_.downshiftClutchTime);
    line_.GetDoubles("DiffPumpTorque", &p_.diffPumpTorque);
    char text[kValueSize];
    if (line_.GetString("WheelDrive", text, kValueSize)) {
        // Case does not matter here. Any other word leaves the drive as it was.
        if (EqualNoCase(text, "REAR")) {
            p_.wheelDrive = 0;
        } else if (EqualNoCase(text, "FOUR")) {
            p_.wheelDrive = 1;
        } else if (EqualNoCase(text, "FRONT")) {
            p_.wheelDrive = 2;
        }
    }
    TextBuffer path;
    if (ResolveFile("GearFile", ".INI", path)) {
        if (!NamesOnly()) {
            // Read at once, so the tooth table is there for the checks at the end of Read.
            setup_.LoadGearFile(path.Text());
        }
        p_.gearFile.Assign(path.Text());
    }
    ReadForwardGears();
    // The gears are read apart from the other driveline settings: they pass no range key, and each
    // line on which one is read is counted for SpreadGears.
    for (int i = GeneralSetting::Gear1; i <= GeneralSetting::Gear7; ++i) {
        if (setup_.general[i].Read(line_, nullptr, kGeneralKeys[i].setting, 1.0)) {
            ++gearLines_;
        }
    }
    // The gears are left out because the loop above has read them; taking them again here would
    // use the table's range key on them.
    for (int i = 0; i < GeneralSetting::Count; ++i) {
        const SettingKeys& keys = kGeneralKeys[i];
        if (keys.section == HdvSection::Driveline &&
            (i < GeneralSetting::Gear1 || i > GeneralSetting::Gear7)) {
            setup_.general[i].Read(line_, keys.range, keys.setting, keys.scale);
        }
    }
}

// Fits a list of gear choices to a car with a different number of forward gears by stretching or
// squeezing it along the gearbox. It takes the g gears listed to be the first g settings, so a
// list must start at first gear.
void HdvReader::SpreadGears() {
    const int n = p_.forwardGears;
    for (int i = 0; i < kForwardGearSlots; ++i) {
        // Done before any early return, so gears beyond the car's count are switched off even when
        // nothing has to be spread.
        setup_.general[GeneralSetting::Gear1 + i].enabled = i < n ? 1 : 0;
    }
    // Many lines of gear keys count beyond the seven gears there are; the list holds at most those seven.
    const int g = gearLines_ < kForwardGearSlots ? gearLines_ : kForwardGearSlots;
    // More than one gear on both sides is needed: n - 1 is a divisor below, and a single choice
    // gives nothing to interpolate between. Equal counts already match gear for gear.
    if (n <= 1 || g <= 1 || n == g) {
        return;
    }
    int chosen[kForwardGearSlots];
    for (int i = 0; i < g; ++i) {
        // Copied first, because the loop below overwrites the same settings it would otherwise
        // still read from.
        chosen[i] = setup_.general[GeneralSetting::Gear1 + i].index;
    }
    for (int i = 0; i < n; ++i) {
        // Position of gear i on the listed scale 0 to g - 1. Four choices 0, 10, 20, 30 for six
        // gears give positions 0, 0.6, 1.2, 1.8, 2.4, 3 and so the choices 0, 6, 12, 18, 24, 30.
        const float t = static_cast<float>(i) * static_cast<float>(g - 1) / static_cast<float>(n - 1);
        int value;
        // First and last gear take the listed ends exactly. This also keeps k at most g - 2 in the
        // last branch, so chosen[k + 1] stays within the list.
        if (t <= 0.0f) {
            value = chosen[0];
        } else if (t >= static_cast<float>(g - 1)) {
            value = chosen[g - 1];
        } else {
            const int k = static_cast<int>(t);
            // Straight line between the two neighbours; adding 0.5 before the cut rounds a choice
            // that is not negative to the nearest one. At position 0.6 between 0 and 10 this is
            // 6.5, cut to 6.
            value = static_cast<int>(
                static_cast<float>(chosen[k]) +
                (t - static_cast<float>(k)) * static_cast<float>(chosen[k + 1] - chosen[k]) + 0.5f);
        }
        SetupSetting& gear = setup_.general[GeneralSetting::Gear1 + i];
        // A choice the gear does not offer is dropped and the gear keeps its index. With a count
        // of 0 no value passes, so nothing changes.
        if (value >= 0 && value < gear.count) {
            gear.index = value;
        }
    }
}

void HdvReader::ReadWheel(int wheel) {
    WheelParams& w = p_.wheels[wheel];
    // The addresses belong to the wheel picked by the section, so one list serves all four wheels.
    const struct {
        const char* key;
        double* value;
    } singles[] = {
        {"BumpTravel", &w.unit.bumpTravel},
        {"ReboundTravel", &w.unit.reboundTravel},
        {"BumpStopSpring", &w.unit.bumpStopSpring},
        {"BumpStopRisingSpring", &w.unit.bumpStopRisingSpring},
        {"BumpStopDamper", &w.unit.bumpStopDamper},
        {"BumpStopRisingDamper", &w.unit.bumpStopRisingDamper},
        {"BumpStage2", &w.unit.bumpStage2},
        {"ReboundStage2", &w.unit.reboundStage2},
        {"FrictionTorque", &w.frictionTorque},
        {"BrakeTorque", &w.brakeTorque},
        {"BrakeWearRate", &w.brakeWearRate},
        {"BrakeFadeRange", &w.brakeFadeRange},
        {"BrakeDiscInertia", &w.brakeDiscInertia},
        {"BrakeHeating", &w.brakeHeating},
        {"BrakeDuctCooling", &w.brakeDuctCooling},
        {"SpinInertia", &w.spinInertia},
        {"CGOffsetX", &w.cgOffsetX},
    };
    for (const auto& single : singles) {
        line_.GetDoubles(single.key, single.value);
    }
    if (line_.GetDoubles("BrakeOptimumTemp", &w.brakeOptimumTemp)) {
        // Shifted only on the line that gives it; otherwise every later line of the section would
        // add the offset again.
        w.brakeOptimumTemp += kCelsiusToKelvin;
    }
    line_.GetDoubles("BrakeFailure", &w.brakeFailure[0], &w.brakeFailure[1]);
    line_.GetDoubles("BrakeCooling", &w.brakeCooling[0], &w.brakeCooling[1]);
    line_.GetDoubles("PushrodSpindle", &w.pushrodSpindle[0], &w.pushrodSpindle[1], &w.pushrodSpindle[2]);
    line_.GetDoubles("PushrodBody", &w.pushrodBody[0], &w.pushrodBody[1], &w.pushrodBody[2]);
    // As with the general settings, k picks both the key entry and the setting, so the two orders
    // must agree.
    for (int k = 0; k < WheelSetting::Count; ++k) {
        const SettingKeys& keys = kWheelKeys[k];
        setup_.wheels[wheel][k].Read(line_, keys.range, keys.setting, keys.scale);
    }
}

void HdvReader::ReadBasic() {
    // The second argument is the slider's fixed place in the setup; the order of the lines in the
    // file does not matter.
    setup_.ReadBasicSlider(line_, 0, "Downforce");
    setup_.ReadBasicSlider(line_, 1, "Balance");
    setup_.ReadBasicSlider(line_, 2, "Ride");
    setup_.ReadBasicSlider(line_, 3, "Gearing");
    int value = 0;
    if (line_.GetInts("Custom", &value)) {
        // Any number but 0 counts as custom; without the key the 1 set by ReadFile stays.
        setup_.custom = value != 0 ? 1 : 0;
    }
}

} // namespace

// Returns -1 when the file cannot be opened or a setup file is illegal, otherwise 0. Faults found
// in the contents do not change the result, so a caller has to look at the fault record as well.
int VehicleParams::ReadFile(const char* path, VehicleSetup& setup, int mode,
                            const VehicleFileContext& context) {
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return -1;
    }
    if ((mode & kModeSetupFile) != 0) {
        // Checked before any field is written, so a refused setup file leaves both the parameters
        // and the setup as they were.
        if (!IsLegalSetupFile(file)) {
            if (!context.quiet) {
                TRACE(1, "%s is an illegal .SVM file", path);
            }
            file.Close();
            return -1;
        }
        // The check has read to the end; without this the reader would find no lines.
        file.Rewind();
    }
    // What a file that leaves out these keys stands for: no notes, custom and symmetric. The
    // parameters are not reset, so a setup file read after the vehicle file changes only what its
    // lines name.
    setup.notes.Reset();
    setup.custom = 1;
    setup.symmetric = 1;
    setup.raceRules = context.rules;
    HdvReader reader(*this, setup, mode, context, path);
    reader.Read(file);
    // Must wait for the whole file, because a setting's range, its index and the number of tyre
    // compounds can come from different lines in any order.
    setup.NormaliseSettings(kSetupAll, kSetupAll);
    file.Close();
    return 0;
}
