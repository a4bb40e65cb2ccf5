/*
 * Puts an animated figure with a sign beside the grid slots of the session's cars, and dresses
 * them with the car's number and flag pictures. Loading first frees the earlier set, opens the
 * archives the meshes and pictures come from, then builds one entry of the shared gridScenery list
 * per car and poses them all once. The per-frame step advances the entries near the camera.
 * Freeing deletes the instances through the scene, so it has to run while that scene still exists.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "race/steward.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"

namespace {

// Figures stand still beyond this distance (m) from the camera.
constexpr float kAnimateRange = 32.0f;
// The figure stands this much (m) lower than the ground under it minus its mesh's lowest point; its sign
// this much higher.
constexpr float kFigureDrop = 1.02f;
constexpr float kSignLift = 0.2f;

const char* const kFigureMeshes[3] = {"GRIDGIRLA.MTS", "GRIDGIRLB.MTS", "GRIDGIRLC.MTS"};
const char* const kAnimations[2] = {"GIRLA.ANM", "GIRLB.ANM"};

// The archives the grid scenery reads, closed when the loading ends however it ends.
class OpenArchives {
public:
    OpenArchives() = default;
    // A copy would close the same archives a second time in its destructor.
    OpenArchives(const OpenArchives&) = delete;
    OpenArchives& operator=(const OpenArchives&) = delete;
    ~OpenArchives() {
        for (MasArchive* archive : archives_) {
            if (archive != nullptr) {
                Engine::CloseMasFile(archive);
            }
        }
    }
    bool Open(const std::string& name) {
        MasArchive* archive = nullptr;
        if (Engine::OpenMasFile(&archive, name.c_str()) != 0 || archive == nullptr) {
            return false;
        }
        if (count_ < kMaxArchives) {
            archives_[count_++] = archive;
        }
        return true;
    }

private:
    // Room for the two scene archives and the two vehicle archives that one load opens.
    static constexpr int kMaxArchives = 4;
    MasArchive* archives_[kMaxArchives] = {};
    int count_ = 0;
};

// The first surface of an instance that has an animation track, or null.
AnimationTrack* FirstTrack(Instance* figure, MeshSurface** surface) {
    // A null figure ends the loop at once and gives null; the surface output is written only when
    // a track is found.
    for (int32_t i = 0; figure != nullptr && i < figure->GetSurfaceCount(); ++i) {
        MeshSurface* candidate = figure->GetSurface(i);
        if (candidate != nullptr && candidate->firstTrack != nullptr) {
            *surface = candidate;
            return candidate->firstTrack;
        }
    }
    return nullptr;
}

// Applies the entry's current time to the first animated surface; a figure without a track is left
// as it is.
void Pose(GridCharacter& character) {
    MeshSurface* surface = nullptr;
    if (AnimationTrack* track = FirstTrack(character.figure, &surface)) {
        surface->ApplyAnimation(track, character.time);
    }
}

// The ground height (m) under (x, z) near height y; y itself where the height tree has no ground.
float GroundHeight(float x, float y, float z) {
    HatQuery query;
    query.x = x;
    query.y = y;
    query.z = z;
    query.riseLimit = 1e30;
    return gHatTree.GetHeight(query) != nullptr ? static_cast<float>(query.height) : y;
}

// The nationality's picture: at most 31 characters, upper-cased, ".BMP" appended when shorter than 27.
std::string FlagPicture(const char* nationality) {
    std::string name(nationality, strnlen(nationality, 31));
    for (char& c : name) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which accented letters can give where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A 26-character name grows to 30 with the extension; one of 27 to 31 characters is used as it
    // stands.
    if (name.size() < 27) {
        name += ".BMP";
    }
    return name;
}

} // namespace

void Steward::LoadGridScenery() {
    // Freed before the scene test, so the list ends up empty even when there is no scene to load
    // into.
    FreeGridScenery();
    if (scene == nullptr) {
        return;
    }
    OpenArchives archives;
    const std::string sceneFile = gPlayerFile.sceneFile.value.Text();
    // The name is cut at its first dot: a scene file "X.SCN" gives "X.MAS" and "XMAP.MAS"; a name
    // without a dot is taken whole.
    const std::string base = sceneFile.substr(0, sceneFile.find('.'));
    for (const std::string& name : {base + ".MAS", base + "MAP.MAS"}) {
        // A scene archive that does not open is no reason to stop, and it is traced only outside
        // the running state. The vehicle archives below are required: without either one no
        // scenery is made.
        if (!archives.Open(name) && gSession.state != kStateRunning) {
            TRACE(1, "Could not load %s", name.c_str());
        }
    }
    const std::string vehicles = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
    for (const char* name : {"CDB.MAS", "CMAPS.MAS"}) {
        if (!archives.Open(vehicles + name)) {
            TRACE(1, "Could not load %s", name);
            return;
        }
    }

    // The lower bound keeps a negative count from turning into a huge size in reserve, the upper
    // one limits the slots visited to kSlotCount.
    const int count = std::clamp(gDynMan.vehicleCount, 0, kSlotCount);
    gridScenery.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        VehicleSlot& car = *gDynMan.slotList[i];
        GridCharacter character;
        char name[Instance::kNameSize];
        std::snprintf(name, sizeof name, "GridModel%02d", i);
        const char* mesh = kFigureMeshes[gEffectsRandom.Rand() % 3];
        Instance* figure = nullptr;
        if (Instance::Load(&figure, name, mesh, Instance::kFlagMoveable) != 0) {
            char error[256];
            Engine::GetErrorText(error, sizeof error);
            TRACE(1, "Unable to setup scene after initializing grid character %d: %s", i, error);
            // A car whose figure fails to load gets no entry, so an index into gridScenery need
            // not match the car's index in slotList.
            continue;
        }
        scene->AddInstance(figure);
        character.figure = figure;
        // Grid positions 1, 4, 7 and so on show no figure, 2, 3, 5 and 6 do, and the player's car
        // never does. The hidden ones are still loaded and kept in the list, only disabled.
        const bool shown = (car.scoring.gridPosition - 1) % 3 != 0 && !car.IsPlayer();
        figure->SetEnabled(shown ? 1 : 0, shown ? 1 : 0, 1, 0);

        // Beside the car's grid slot, a little in front of it, looking nearly its way.
        float slot[3];
        EulerAngles angles;
        car.GetGridPosition(slot, angles);
        const Matrix3 axes = EulerToMatrix(angles);
        const float across = 0.25f * gEffectsRandom.Signed();
        const float along = 0.25f * gEffectsRandom.Signed() - 1.25f;
        float at[3];
        for (int k = 0; k < 3; ++k) {
            // The offsets run along the slot's own axes, columns 0 and 2 of its matrix, so they
            // turn with the slot and follow its slope; at[1] then serves as the starting height of
            // the ground query.
            at[k] = slot[k] + across * axes.m[k][0] + along * axes.m[k][2];
        }
        float low[3];
        float high[3];
        const float lowest = InstanceBoundingBox(figure, low, high) > 0 ? low[1] : 0.0f;
        // Subtracting the mesh's lowest point puts that point on the ground before the drop. With
        // ground at 10.0 and a lowest point of -1.0 this gives 11.0, so the figure is placed at
        // 9.98 and its sign at 10.18.
        const float ground = GroundHeight(at[0], at[1], at[2]) - lowest;
        const float heading = angles.yaw + 0.1f * gEffectsRandom.Signed();
        figure->SetPositionAndOrientation(at[0], ground - kFigureDrop, at[2], 0.0f, heading, 0.0f);

        const char* animationName = kAnimations[gEffectsRandom.Rand() & 1];
        Animation* animation = nullptr;
        if (scene->LoadAnimation(&animation, animationName, 0) == 0 && animation != nullptr) {
            for (int32_t s = 0; s < figure->GetSurfaceCount(); ++s) {
                if (MeshSurface* surface = figure->GetSurface(s)) {
                    surface->AddAnimationTrack(animation);
                }
            }
            // The random span and starting time keep figures that share an animation from moving
            // in step. When no animation loads, the span stays at its initial value.
            character.span = (1.0f + 0.2f * gEffectsRandom.Signed()) * animation->length;
            character.time = gEffectsRandom.Uniform() * character.span;
        }

        std::snprintf(name, sizeof name, "GridSign%02d", i);
        Instance* sign = nullptr;
        // The sign is optional: when it fails to load, the figure stands without one and the entry
        // is still kept.
        if (Instance::Load(&sign, name, "GGIRLSIGN.MTS", Instance::kFlagMoveable) == 0) {
            scene->AddInstance(sign);
            sign->SetPositionAndOrientation(at[0], ground - kFigureDrop + kSignLift, at[2], 0.0f, heading,
                                            0.0f);
            sign->SetEnabled(shown ? 1 : 0, shown ? 1 : 0, 1, 0);
            character.sign = sign;
        }
        // Prepared once both instances are in the scene; a failure is traced and the car's entry
        // is still completed.
        if (scene->Prepare() != 0) {
            char error[256];
            Engine::GetErrorText(error, sizeof error);
            TRACE(1, "Unable to setup scene after initializing grid character %d: %s", i, error);
        }
        const std::string number = std::string(car.numberText) + ".BMP";
        ApplyMaterialTextures("WCNUMBER", 1, number.c_str(), "WCNUMBER.BMP", nullptr, 0, scene);
        const std::string flag = FlagPicture(car.nationality);
        ApplyMaterialTextures("WCFLAG", 1, flag.c_str(), "WCFLAG.BMP", nullptr, 0, scene);
        gridScenery.push_back(character);
    }
    // Every figure gets a pose here because AnimateGridScenery skips those out of range, which
    // would otherwise stand unposed until the camera came near.
    for (GridCharacter& character : gridScenery) {
        Pose(character);
    }
}

void Steward::FreeGridScenery() {
    for (GridCharacter& character : gridScenery) {
        for (Instance* instance : {character.figure, character.sign}) {
            if (instance != nullptr && scene != nullptr) {
                scene->DeleteInstance(instance);
            }
        }
    }
    // The entries hold pointers to instances just deleted, so the list must not outlive this call.
    gridScenery.clear();
}

void Steward::AnimateGridScenery(float dt) {
    if (gridScenery.empty()) {
        return;
    }
    float camera[3];
    // Without a camera position no range can be judged, and all figures keep their last pose.
    if (links.cameraPosition == nullptr || !links.cameraPosition(camera)) {
        return;
    }
    for (GridCharacter& character : gridScenery) {
        // Written as a negated comparison so that a NaN span is skipped along with zero; either
        // would make fmod return NaN.
        if (character.figure == nullptr || !(character.span > 0.0f)) {
            continue;
        }
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        character.figure->GetPosition(&x, &y, &z);
        const float dx = x - camera[0];
        const float dy = y - camera[1];
        const float dz = z - camera[2];
        // Squared distances are compared, 1024 for the 32 m range, which saves the root. A skipped
        // figure's time stands still too, so it resumes from the pose it stopped in.
        if (dx * dx + dy * dy + dz * dz > kAnimateRange * kAnimateRange) {
            continue;
        }
        // The remainder carries over at the wrap: time 3.9 plus a step of 0.3 in a span of 4.0
        // continues at 0.2, and a step longer than the span still lands inside it.
        character.time = std::fmod(character.time + dt, character.span);
        Pose(character);
    }
}
