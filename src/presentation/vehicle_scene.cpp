/*
 * Turns a car's scene template into a finished scene file and, as a separate step, puts the team's
 * textures on a scene's materials. Generate looks up the catalogue entry, fills the tag values
 * from the slot's control kind and the player's detail settings, and hands them to Write, which
 * copies the template line by line while TagText replaces the tags. ApplyTeamSkins builds
 * candidate file names for the skin materials from the liveries and lets the engine choose among
 * them. The two paths share the catalogue entry and the rule that a path's folder ends at its last
 * backslash.
 */
#include "presentation/vehicle_scene.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/config.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "vehicle/dynman.h"

namespace {

// Traces a file that cannot be opened, except while the race loop runs.
void TraceCannotOpen(const char* path) {
    if (gSession.state != kStateRunning) {
        TRACE(1, "Could not open %s", path);
    }
}

// What a tag (upper-case, between "<" and ">") writes.
std::string TagText(const std::string& tag, const VehicleScene::Tags& tags) {
    // A switch tag that holds writes nothing, so the line stays live. With detail 2, "<HIGH>x"
    // becomes "x" and "<MAX>x" becomes "//x".
    const char* const kOff = "//";
    if (tag == "ID") {
        char text[16];
        // Slot 7 gives "007"; the padding is a minimum width, and 16 bytes hold any 32-bit number.
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(tags.slot));
        return text;
    }
    if (tag == "VEHDIR") {
        return tags.vehiclesFolder != nullptr ? tags.vehiclesFolder : "";
    }
    if (tag == "TEAMDIR") {
        return tags.teamFolder != nullptr ? tags.teamFolder : "";
    }
    if (tag == "NOTSPIN") {
        return tags.showroom ? kOff : "";
    }
    if (tag == "SPIN") {
        return tags.showroom ? "" : kOff;
    }
    static const char* const kDetailTags[4] = {"LOW", "MED", "HIGH", "MAX"};
    // At most one level matches. The showroom's -1 matches none, so all four kinds of line are
    // switched off.
    for (int level = 0; level < 4; ++level) {
        if (tag == kDetailTags[level]) {
            return tags.detail == level ? "" : kOff;
        }
    }
    // DASHLOW and DASHHIGH are opposites: whichever car is written, one of the two is live.
    if (tag == "DASHLOW") {
        return tags.localCar ? kOff : "";
    }
    if (tag == "DASHHIGH") {
        return tags.localCar ? "" : kOff;
    }
    // Templates use only the tags above; any other writes nothing.
    return "";
}

// The folder part of a path with its trailing backslash; "" without one.
std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    // The + 1 keeps the backslash, so a file name can be appended directly: "A\B\car.veh" gives
    // "A\B\". A forward slash does not count as a separator here.
    return slash != nullptr ? std::string(path, static_cast<size_t>(slash - path) + 1) : std::string();
}

// A template cut short ends inside its blocks: the car is drawn with what was read, and that is told once a
// template, not once for each car made from it.
void TellCutShort(const char* templateName, int unclosed) {
    // Lives as long as the program, and insert reports true just for a name not yet in the set.
    // There is no lock, which relies on the main-thread rule.
    static std::set<std::string> told;
    if (told.insert(templateName).second) {
        gSession.Warn(
            "The car graphics file %s is cut short (%d block%s not closed at its end): the cars are "
            "drawn with what was read of it",
            templateName, unclosed, unclosed == 1 ? "" : "s");
    }
}

} // namespace

bool VehicleScene::Write(const char* templatePath, const char* outputPath, const Tags& tags,
                         const char* includePath) {
    const char* templateName = templatePath != nullptr ? templatePath : "";
    TextFile input;
    // The template is opened first, so a missing one returns before the output file is touched.
    if (!input.OpenRead(templateName, 1)) {
        TraceCannotOpen(templateName);
        return false;
    }
    TextFile output;
    if (outputPath == nullptr || !output.OpenWrite(outputPath, 0, 1, true)) {
        TraceCannotOpen(outputPath != nullptr ? outputPath : "");
        input.Close();
        return false;
    }

    FileLine line;
    if (includePath != nullptr) {
        TextFile include;
        if (include.OpenRead(includePath, 1)) {
            // Included lines are copied without tag replacement, so a tag in them reaches the
            // output as it stands. An include that cannot be opened is traced and the template is
            // still written.
            while (include.GetLineSkippingRest(line.line, FileLine::kSize) != nullptr) {
                if (line.ProcessStr() != kLineComment) {
                    output.PutString(line.line);
                    output.PutString("\n");
                }
            }
            include.Close();
        } else {
            TraceCannotOpen(includePath);
        }
    }

    // Counts blocks by the first non-blank character of a line: a brace after other text or after
    // a tag is not seen, nor is one in a comment line. A surplus "}" is ignored, so the count
    // cannot go below zero.
    int unclosed = 0;
    while (input.GetLineSkippingRest(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() == kLineComment) {
            continue;
        }
        const char* rest = line.line;
        const char* first = rest + std::strspn(rest, " \t");
        if (*first == '{') {
            ++unclosed;
        } else if (*first == '}' && unclosed > 0) {
            --unclosed;
        }
        // Each turn writes the text before the tag, then the tag's replacement, and goes on behind
        // the ">". Replacements are not scanned again. With slot 7, "Car<ID>.x" is written as
        // "Car", "007" and, after the loop, ".x".
        for (const char* open = std::strchr(rest, '<'); open != nullptr; open = std::strchr(rest, '<')) {
            output.PutString(std::string(rest, static_cast<size_t>(open - rest)).c_str());
            const char* close = std::strchr(open + 1, '>');
            if (close == nullptr) {
                // Without the tag's end the rest of the line cannot be read; it is left out.
                if (gSession.state != kStateRunning) {
                    TRACE(1, "< does not have matching > in %s", templateName);
                }
                rest = "";
                break;
            }
            output.PutString(
                TagText(std::string(open + 1, static_cast<size_t>(close - open - 1)), tags).c_str());
            rest = close + 1;
        }
        output.PutString(rest);
        output.PutString("\n");
    }
    output.PutString("\n");
    output.Close();
    input.Close();
    // A cut-short template is no failure: the output is complete as far as it goes, and the result
    // is still true.
    if (unclosed > 0) {
        TellCutShort(templateName, unclosed);
    }
    return true;
}

bool VehicleScene::Generate(const char* outputPath, int catalogueIndex, int slot, const char* includePath) {
    const VehicleEntry* entry = gVehicleList.Entry(catalogueIndex);
    if (entry == nullptr) {
        TraceCannotOpen("");
        return false;
    }
    // The tags hold bare pointers into these two strings, so both must live until Write returns.
    const std::string vehicles = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
    const std::string team = FolderOf(entry->vehicleFile.Text());
    Tags tags;
    tags.slot = slot;
    tags.vehiclesFolder = vehicles.c_str();
    tags.teamFolder = team.c_str();
    if (includePath != nullptr) {
        tags.showroom = true;
        tags.detail = -1;
        tags.localCar = false;
    } else {
        const VehicleSlot* car = gDynMan.Slot(slot);
        // The control kind is read from the slot now, so it must be set before the scene is
        // generated. A slot without a car counts as not local and takes the opponents' detail.
        const int32_t control = car != nullptr ? car->vehicle.control : kControlNone;
        tags.localCar = control == kControlLocal;
        // A replayed car gets the player's detail, yet its dashboard switches follow localCar,
        // which is false for it.
        const bool playerDetail = control == kControlLocal || control == kControlReplay;
        const int32_t detail =
            playerDetail ? gPlayerFile.playerDetail.value : gPlayerFile.opponentDetail.value;
        // A level outside 0..3 would match no detail tag and switch off all four; 5 becomes 3 and
        // -2 becomes 0.
        tags.detail = detail < 0 ? 0 : (detail > 3 ? 3 : detail);
    }
    return Write(entry->graphicsFile.Text(), outputPath, tags, includePath);
}

void VehicleScene::ApplyTeamSkins(const VehicleEntry& entry, const char* livery, char* bodyFile,
                                  int bodyFileSize, Scene* scene) {
    struct Skin {
        const char* material;
        const char* suffix;
        bool pitCrew;
    };
    static const Skin kSkins[9] = {
        {"wccarbody", "", false},           {"wcdriver", "driver", false},
        {"wcarms", "arms", false},          {"wcwing", "wing", false},
        {"wchelmet", "helmet", false},      {"wcpitbody", "pitbody", true},
        {"wcpithelmet", "pithelmet", true}, {"wclollipop", "lollipop", true},
        {"wcrefueler", "refueler", true},
    };

    const std::string folder = FolderOf(entry.vehicleFile.Text());
    MasArchive* archive = nullptr;
    // Opened before the skins are applied and kept open until the loop is done, so that its files
    // can be found. The pointer stays null when there is no archive to close.
    Engine::OpenMasFile(&archive, (folder + "TEAM.MAS").c_str());

    char track[VehicleEntry::kLineSize] = {};
    SeasonRaces::GetString(track, sizeof track, "TrackName", nullptr);
    const char* trackLivery = entry.FindTrackLivery(track);

    for (const Skin& skin : kSkins) {
        // In order of preference. Three places are available and empty candidates take none, so a
        // pit crew skin reaches the default livery only if an earlier one is missing.
        const char* liveries[4] = {livery, trackLivery, skin.pitCrew ? entry.pitcrewLivery.Text() : nullptr,
                                   entry.defaultLivery.Text()};
        std::string files[3];
        int count = 0;
        for (const char* candidate : liveries) {
            if (count == 3) {
                break;
            }
            if (candidate == nullptr || candidate[0] == '\0') {
                continue;
            }
            std::string base(candidate);
            std::string extension = ".bmp";
            const size_t dot = base.rfind('.');
            const size_t slash = base.find_last_of("\\/");
            // A dot before the last slash belongs to a folder name, not to an extension. For the
            // driver, "red.tga" becomes "reddriver.tga", while "v1.2\red" keeps its name whole and
            // gets ".bmp".
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
                extension = base.substr(dot);
                base.erase(dot);
            }
            files[count++] = folder + base + skin.suffix + extension;
        }
        // Unused places get the material's own name without a folder, such as "wcdriver.bmp", so
        // three usable names are always passed.
        for (int i = count; i < 3; ++i) {
            files[i] = std::string(skin.material) + ".bmp";
        }
        // Each car's skin materials take the skin's own name, so that the next car loaded finds its own.
        const int applied = ApplyMaterialTextures(skin.material, 1, files[0].c_str(), files[1].c_str(),
                                                  files[2].c_str(), 1, scene);
        // The result is used as the index of the chosen file; a negative one leaves bodyFile as
        // the caller set it. A name too long for the buffer is cut but still terminated.
        if (applied >= 0 && bodyFile != nullptr && bodyFileSize > 0 &&
            std::strcmp(skin.material, "wccarbody") == 0) {
            const std::string& chosen = files[applied];
            const size_t slash = chosen.find_last_of('\\');
            std::snprintf(bodyFile, static_cast<size_t>(bodyFileSize), "%s",
                          chosen.c_str() + (slash == std::string::npos ? 0 : slash + 1));
        }
    }
    if (archive != nullptr) {
        Engine::CloseMasFile(archive);
    }
}

void VehicleScene::ApplyTeamSkins(int catalogueIndex, const char* livery, char* bodyFile, int bodyFileSize,
                                  Scene* scene) {
    if (const VehicleEntry* entry = gVehicleList.Entry(catalogueIndex)) {
        ApplyTeamSkins(*entry, livery, bodyFile, bodyFileSize, scene);
    }
}
