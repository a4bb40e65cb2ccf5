/*
 * Dresses the pit boxes of a track scene and shows which are in use. Finding the instances also
 * applies the team logos, then stores the door and tent pointers per box in pitDoors and pitTents.
 * The occupancy pass reads those pointers, so it has an effect only after a search in a scene. Box
 * number n links the team order, the PBOX, PDOOR and PTENT names and a car's pitIndex.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/name_tree.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/scene.h"
#include "game/game.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

// Both archives stay open while the textures are applied and are closed at the end. If neither
// opens, no material is touched.
void Steward::ApplyPitBoxLogos(Scene* trackScene) {
    MasArchive* archives[2] = {};
    const std::string folders[2] = {gConfig.SeasonDataFolder(), gConfig.TracksFolder()};
    for (int i = 0; i < 2; ++i) {
        const std::string path = folders[i] + "COMMON/LOGOMAP.MAS";
        if (Engine::OpenMasFile(&archives[i], path.c_str()) != 0) {
            // The closing loop skips null, so an archive that failed to open is not closed.
            archives[i] = nullptr;
        }
    }
    if (archives[0] != nullptr || archives[1] != nullptr) {
        // The game's own logos: at most four characters of its name from the fourth on.
        const char* gameName = gGameDatabase.GetValue("Game Name");
        std::string suffix;
        // A name of three characters gives an empty suffix, and "ABCDEFGHI" gives "DEFG".
        if (gameName != nullptr && std::strlen(gameName) >= 3) {
            suffix = std::string(gameName + std::min<size_t>(3, std::strlen(gameName))).substr(0, 4);
        }
        for (int n = 0; n < kPitBoxCount; ++n) {
            const char* name = gSessionRules.GetPitOrderTeam(n);
            // Null ends the whole list, while an empty name below skips just that box and keeps
            // the numbering.
            if (name == nullptr) {
                break;
            }
            if (name[0] == '\0') {
                continue;
            }
            const std::string team = std::string(name).substr(0, 4);
            char material[16];
            std::snprintf(material, sizeof material, "PBOX%02d", n);
            // For box 5, team "Falcon" and suffix "DEFG" the names are "LogoFalcDEFG.bmp",
            // "LogoFalc.bmp" and "PBOX05.bmp", from the most specific to the plainest.
            const std::string first = "Logo" + team + suffix + ".bmp";
            const std::string second = "Logo" + team + ".bmp";
            const std::string third = std::string(material) + ".bmp";
            ApplyMaterialTextures(material, 1, first.c_str(), second.c_str(), third.c_str(), 0, trackScene);
        }
    }
    for (MasArchive* archive : archives) {
        if (archive != nullptr) {
            Engine::CloseMasFile(archive);
        }
    }
}

void Steward::FindPitBoxInstances(Scene* trackScene) {
    for (int n = 0; n < kPitBoxCount; ++n) {
        // Cleared before the null check, so that without a scene no pointer from an earlier one
        // remains.
        pitDoors[n] = pitTents[n] = nullptr;
    }
    if (trackScene == nullptr) {
        return;
    }
    ApplyPitBoxLogos(trackScene);
    for (int n = 0; n < kPitBoxCount; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "PDOOR%02d", n);
        pitDoors[n] = trackScene->FindInstance(name, nullptr);
        std::snprintf(name, sizeof name, "PTENT%02d", n);
        pitTents[n] = trackScene->FindInstance(name, nullptr);
    }
}

void Steward::ShowOccupiedPitBoxes() {
    bool used[kPitBoxCount] = {};
    for (const VehicleSlot& car : gDynMan.slots) {
        // A car without a spot has pitIndex -1, and the range check keeps it from indexing outside
        // the array.
        if (car.IsOccupied() && car.pitIndex >= 0 && car.pitIndex < kPitBoxCount) {
            used[car.pitIndex] = true;
        }
    }
    // Boxes not in use are set too, so one that has been vacated gets its door back and loses its
    // tent.
    for (int n = 0; n < kPitBoxCount; ++n) {
        // A box in use has its tent up and its door open.
        if (pitTents[n] != nullptr) {
            pitTents[n]->SetEnabled(used[n] ? 1 : 0, used[n] ? 1 : 0, 1, 0);
        }
        if (pitDoors[n] != nullptr) {
            pitDoors[n]->SetEnabled(used[n] ? 0 : 1, used[n] ? 0 : 1, 1, 0);
        }
    }
}
