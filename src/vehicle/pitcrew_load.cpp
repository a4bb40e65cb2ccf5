/*
 * Loads the figures, props and animations of a car's pit crews and of the director shown to the
 * player, and places the director near the garage. VehiclePitState::LoadCrew drives it: it reads
 * the car's scene file for tyre meshes, opens the archives, loads the stop/go crew and the normal
 * crew, then the director. Both kinds of load go through LoadMesh, which fills an actor's parts,
 * and then LoadAnimation, which hangs a track on each part, so the mesh has to come first. The
 * temporary search path and the opened archives must stay in force while meshes and animations are
 * read.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "vehicle/pit_state.h"
#include "vehicle/pitcrew.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The level of detail a crew's wheel props are taken at, by "Pitcrew Detail" 0..3.
constexpr float kWheelLevels[4] = {3.0f, 2.0f, 1.0f, 0.0f};
// The position in this table is the wheel index used for the mesh lists: PitCrew::Load takes its
// props from index 1 (RFTIRE) and index 2 (LRTIRE).
constexpr const char* kTyreInstances[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};

// Returned as the profile holds it, without a limit: a caller that indexes a table with it has to
// clamp it first.
int Detail() {
    return gPlayerFile.pitcrewDetail.value;
}

// Keeps the closing separator, so a file name can be appended directly: "PITS/10SEC/PITCREW.SCR"
// gives "PITS/10SEC/". Both kinds of slash are accepted, and a bare file name gives an empty
// folder.
std::string Folder(const char* path) {
    const std::string text = path;
    const size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

// The archives a load opens, closed when it ends however it ends.
class OpenArchives {
public:
    OpenArchives() = default;
    // The destructor closes what the object holds, so a copy would close the same archives a
    // second time.
    OpenArchives(const OpenArchives&) = delete;
    OpenArchives& operator=(const OpenArchives&) = delete;
    ~OpenArchives() {
        for (int i = 0; i < count_; ++i) {
            Engine::CloseMasFile(archives_[i]);
        }
    }
    // An archive that cannot be opened, or one past the eighth, is passed over silently; the load
    // goes on and a mesh that cannot be found is reported where it is loaded.
    void Open(const std::string& name) {
        MasArchive* archive = nullptr;
        if (count_ < kMax && Engine::OpenMasFile(&archive, name.c_str()) == 0 && archive != nullptr) {
            archives_[count_++] = archive;
        }
    }

private:
    static constexpr int kMax = 8;
    MasArchive* archives_[kMax] = {};
    int count_ = 0;
};

// Returned as a string rather than a pointer because the buffer dies with the call; the callers
// use its c_str() within the statement that made it.
std::string EngineError() {
    char error[256];
    Engine::GetErrorText(error, sizeof error);
    return error;
}

// Loads the actor's mesh below the parent (or into the scene), collects its parts; false when skipped or
// failed.
bool LoadMesh(PitCrewActor& actor, const char* mesh, const char* name, Instance* parent, Scene* scene) {
    // Tested before anything is loaded, so a skipped actor costs nothing and its instance and
    // parts stay as they were. The callers can't tell this from a failed load.
    if (Detail() < actor.minimumDetail) {
        return false;
    }
    Instance* instance = nullptr;
    if (Instance::Load(&instance, name, mesh, Instance::kFlagMoveable) != 0 || instance == nullptr) {
        TRACE(1, "DRAV error loading pitcrew mesh %s: %s", mesh, EngineError().c_str());
        return false;
    }
    scene->AddInstance(instance);
    // Crew actors hang below the crew's root, which is why PitCrew::Release deletes the root
    // alone. The director has no parent and is deleted by itself.
    if (parent != nullptr) {
        parent->AttachChild(instance, 1);
    }
    actor.instance = instance;
    // The old entries point at surfaces of an earlier instance, so they go before the new ones are
    // collected. Null surfaces are left out, so a part's index need not be its surface number.
    actor.parts.clear();
    for (int32_t s = 0; s < instance->GetSurfaceCount(); ++s) {
        if (MeshSurface* surface = instance->GetSurface(s)) {
            actor.parts.push_back(surface);
        }
    }
    return true;
}

// Loads a clip's animation onto every part; the clip is dropped when the file cannot be read.
void LoadAnimation(PitCrewActor& actor, PitCrewClip& clip, const char* file, Scene* scene) {
    Animation* animation = nullptr;
    const int result = scene->LoadAnimation(&animation, file, 0);
    // A result of -2 is accepted like 0, provided an animation came back.
    if ((result != 0 && result != -2) || animation == nullptr) {
        TRACE(1, "DRAV error loading animation file %s: %s", file, EngineError().c_str());
        // The negative event is the only sign of failure. PitCrew::Load turns it into
        // kPitEventNever, while PitDirector::Load sets its clips' events afterwards itself.
        clip.event = -1;
        return;
    }
    clip.animation = animation;
    clip.lastFrame = animation->length;
    for (MeshSurface* part : actor.parts) {
        part->AddAnimationTrack(animation);
        // The last track in the part's list is taken as this clip's. A part without tracks adds a
        // null entry, so that clip.tracks[i] still belongs to actor.parts[i].
        AnimationTrack* track = part->firstTrack;
        while (track != nullptr && track->next != nullptr) {
            track = track->next;
        }
        clip.tracks.push_back(track);
    }
}

// The car's tyre meshes per wheel from its scene file, at the level for the detail, and the archives the
// file names (where its meshes are).
void CollectTyreMeshes(const char* sceneFile, std::vector<std::string> (&meshes)[4],
                       std::vector<std::string>& archives) {
    TextFile file;
    // An unreadable scene file leaves the lists empty, and PitCrew::Load then skips the actors
    // that carry a wheel.
    if (!file.OpenRead(sceneFile, 1)) {
        return;
    }
    // A higher detail asks for a lower level: detail 3 looks for the mesh covering 0.0, detail 0
    // for the one covering 3.0. The clamp keeps the index inside the table.
    const float level = kWheelLevels[std::clamp(Detail(), 0, 3)];
    FileLine record;
    FileLineKind kind = kLineNothing;
    // Holds, for each open brace, the INSTANCE name read last before it. A nested block without a
    // name of its own repeats the current name, and closing a block brings back the name of the
    // one around it.
    std::vector<std::string> stack;
    std::string pending;
    while (record.ReadNext(file, kind)) {
        // A line with a brace counts for the structure only; keys on the same line are not read.
        if (std::strchr(record.line, '{') != nullptr) {
            stack.push_back(pending);
            continue;
        }
        if (std::strchr(record.line, '}') != nullptr) {
            // A surplus closing brace is ignored instead of popping an empty stack.
            if (!stack.empty()) {
                stack.pop_back();
            }
            continue;
        }
        char text[FileLine::kSize];
        if (record.GetString("MASFILE", text, sizeof text) == 1) {
            archives.push_back(text);
            continue;
        }
        if (record.GetString("INSTANCE", text, sizeof text) == 1) {
            pending = text;
            continue;
        }
        // A mesh outside a block belongs to no instance and is passed over.
        if (stack.empty() || record.GetString("MESHFILE", text, sizeof text) != 1) {
            continue;
        }
        int wheel = -1;
        for (int w = 0; w < 4; ++w) {
            wheel = stack.back() == kTyreInstances[w] ? w : wheel;
        }
        // With these starting values the levels 0 to 3 all lie in the range, so a mesh whose line
        // sets no limits suits each detail.
        float in = 0.0f;
        float out = 1.0e30f;
        record.GetFloats("LODIN", &in);
        record.GetFloats("LODOUT", &out);
        char shadow[16] = "";
        if (record.FindKey("SHADOWOBJECT") && record.value != nullptr) {
            std::snprintf(shadow, sizeof shadow, "%s", record.value);
        }
        // The range is half open, so neighbouring ranges don't both match. With LODIN 0 and LODOUT
        // 2, detail 2 (level 1) takes the mesh and detail 1 (level 2) doesn't. Shadow meshes are
        // taken from detail 2 upwards.
        if (wheel < 0 || !(in <= level && level < out) ||
            (std::strcmp(shadow, "TRUE") == 0 && Detail() < 2)) {
            continue;
        }
        // The value runs to the line's end: the mesh's name is its first word.
        std::string mesh = text;
        // Without a blank in the text, find_first_of gives npos and substr keeps the whole of it.
        mesh = mesh.substr(0, mesh.find_first_of(" \t"));
        if (mesh.find(".MTS") == std::string::npos) {
            mesh += ".MTS";
        }
        // File order is kept, and PitCrew::Load uses the first entry of a wheel's list.
        meshes[wheel].push_back(mesh);
    }
}

} // namespace

// Fails with -1 for a null scene, a script that can't be opened or a root that can't be loaded. An
// actor that can't be loaded is just left out, and the crew still counts as loaded.
int PitCrew::Load(Scene* scene, const char* script, const std::vector<std::string> (&wheelMeshes)[4],
                  const char* name) {
    if (scene == nullptr) {
        return -1;
    }
    TextFile file;
    if (!file.OpenRead(script, 1)) {
        TRACE(1, "Could not open pitcrew script %s", script);
        return -1;
    }
    const std::string folder = Folder(script);
    // Lets bare names such as those in the script be looked up in its folder. Each return below
    // must take the path off again, or it would stay in force for later loads.
    gEngineRecords.searchPaths.AddTemporary(folder.c_str());
    OpenArchives archives;
    archives.Open(folder + "PITANIMS.MAS");
    if (Parse(file) == 0) {
        // The stops go on without the crew's figures; the player sees none and is told why.
        gSession.Warn(
            "The pit crew script %s gives no ACTOR (emptied or damaged): the %s crew is not shown at "
            "the stops",
            script, name);
    }
    char rootName[Instance::kNameSize];
    // Slot 7's normal crew gets the root name PITCREWNORMAL07RIG.
    std::snprintf(rootName, sizeof rootName, "%sRIG", name);
    if (Instance::Load(&root, rootName, "FUELRIG.MTS", Instance::kFlagMoveable) != 0 || root == nullptr) {
        TRACE(1, "DRAV error loading pitcrew mesh FUELRIG.MTS: %s", EngineError().c_str());
        root = nullptr;
        gEngineRecords.searchPaths.RemoveTemporary();
        return -1;
    }
    scene->AddInstance(root);
    scene_ = scene;
    int n = 0;
    for (auto& actor : actors) {
        char actorName[Instance::kNameSize];
        // The number advances for skipped actors too, so an actor's name follows from its position
        // in the script and not from which others were loaded.
        std::snprintf(actorName, sizeof actorName, "%s%02d", name, n++);
        if (actor->wheel >= 0) {
            // Both front props from the right-front tyre, both rear ones from the left-rear tyre.
            const int from = actor->wheel < 2 ? 1 : 2;
            if (wheelMeshes[from].empty() ||
                !LoadMesh(*actor, wheelMeshes[from][0].c_str(), actorName, root, scene)) {
                continue;
            }
        } else if (actor->mesh[0] == '\0' || !LoadMesh(*actor, actor->mesh, actorName, root, scene)) {
            continue;
        }
        // The pose is applied to the instance LoadMesh has just set, so it can't come earlier.
        actor->ApplyPose();
        for (PitCrewClip& clip : actor->clips) {
            const int32_t event = clip.event;
            const std::string anim = std::string(clip.file) + ".ANM";
            LoadAnimation(*actor, clip, anim.c_str(), scene);
            // A clip whose animation failed, or whose event was negative already, is set to
            // kPitEventNever; the others keep the event from the script.
            clip.event = clip.event < 0 ? kPitEventNever : event;
        }
    }
    gEngineRecords.searchPaths.RemoveTemporary();
    if (scene->Prepare() != 0) {
        TRACE(1, "Unable to setup after pitcrew %s", name);
    }
    // The crew starts at rest: stopped, hidden and at animation time 0.
    Stop();
    for (auto& actor : actors) {
        actor->SetVisible(false);
        actor->SetAnimTime(0.0f);
    }
    root->SetEnabled(0, 0, 1, 0);
    return 0;
}

// Cuts the ties to the scene but keeps the actors and their clips. The pointers are cleared even
// when nothing is deleted, since instances, surfaces, tracks and animations would otherwise
// outlast the scene they belong to.
void PitCrew::Release() {
    // The crew's instances belong to the scene; they go with it unless it still stands.
    if (root != nullptr && scene_ != nullptr && scene_ == gEngineRecords.sceneListHead) {
        scene_->DeleteInstance(root);
    }
    root = nullptr;
    scene_ = nullptr;
    for (auto& actor : actors) {
        actor->instance = nullptr;
        actor->parts.clear();
        for (PitCrewClip& clip : actor->clips) {
            clip.tracks.clear();
            clip.animation = nullptr;
        }
    }
}

// The director needs no script: one mesh with two fixed animations. It returns -1 when the scene
// is null or the mesh is skipped or fails, and LoadCrew then discards the object.
int PitDirector::Load(Scene* scene, const char* instanceName) {
    if (scene == nullptr) {
        return -1;
    }
    std::snprintf(name, sizeof name, "%s", instanceName);
    std::snprintf(mesh, sizeof mesh, "%s", "PITGUYC.MTS");
    const std::string folder = std::string(gConfig.SeasonDataFolder()) + "PITS/" +
                               (gAIDatabase.leftHandedPits != 0 ? "Left/" : "Normal/");
    gEngineRecords.searchPaths.AddTemporary(folder.c_str());
    OpenArchives archives;
    archives.Open(folder + "PITANIMS.MAS");
    if (!LoadMesh(*this, mesh, instanceName, nullptr, scene)) {
        gEngineRecords.searchPaths.RemoveTemporary();
        return -1;
    }
    scene_ = scene;
    // Sized before the two loads, because LoadAnimation writes into the clips by reference.
    clips.resize(2);
    LoadAnimation(*this, clips[0], "F0PEHAAA.ANM", scene);
    LoadAnimation(*this, clips[1], "F0PEWAAA.ANM", scene);
    gEngineRecords.searchPaths.RemoveTemporary();
    if (scene->Prepare() != 0) {
        TRACE(1, "Unable to setup after pitcrew %s", instanceName);
    }
    // Standing over its first clip, then waving after it.
    clips[0].event = kPitEventNever;
    // The clips are laid end to end on one time axis. If the first runs over frames 0 to 40 and
    // the second over 0 to 60, they cover 0 to 40 and 40 to 100, giving waveStart 40 and
    // waveLength 60.
    clips[0].start = 0.0f;
    clips[0].end = clips[0].lastFrame - clips[0].firstFrame;
    // A clip of no length gets 0 here instead of a division by zero.
    clips[0].inverseLength = clips[0].end > 0.0f ? 1.0f / clips[0].end : 0.0f;
    clips[1].event = kPitEventNever;
    clips[1].start = clips[0].end;
    clips[1].end = clips[1].start + clips[1].lastFrame - clips[1].firstFrame;
    clips[1].inverseLength = clips[1].end > clips[1].start ? 1.0f / (clips[1].end - clips[1].start) : 0.0f;
    waveStart = clips[0].end;
    waveLength = clips[1].end - clips[1].start;
    Hide();
    return 0;
}

// Unlike a crew, the director drops its clips altogether; Load creates them anew.
void PitDirector::Release() {
    if (instance != nullptr && scene_ != nullptr && scene_ == gEngineRecords.sceneListHead) {
        scene_->DeleteInstance(instance);
    }
    instance = nullptr;
    scene_ = nullptr;
    parts.clear();
    clips.clear();
}

// On the first pit lane branch the spot is worked out across the lane from the nearest waypoint;
// elsewhere it lies about 6 m from the garage along the car's own axis. Small random shifts vary
// place and heading.
void PitDirector::Place(const float (&garage)[3], const EulerAngles& angles) {
    const Matrix3 axes = EulerToMatrix(angles);
    float at[3];
    float heading = angles.yaw;
    const Waypoint* w = gAIDatabase.FindNearestWaypoint(garage, nullptr);
    if (w != nullptr && w->branchId == gAIDatabase.firstPitLaneBranch) {
        float lateral = 0.0f;
        float along = 0.0f;
        float direction[3] = {w->delta[0], w->delta[1], w->delta[2]};
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        for (int k = 0; k < 3; ++k) {
            // Made a unit vector so that the sum below gives a distance; a delta of no length
            // gives a zero direction.
            direction[k] = length > 0.0f ? direction[k] / length : 0.0f;
            lateral += (garage[k] - w->position[k]) * w->lateral[k];
            along += (garage[k] - w->position[k]) * direction[k];
        }
        // The director stands at three tenths of the garage's distance across from the waypoint,
        // but at least 2.75 m out on the same side: 10 gives 3.0, while -6 gives -1.8 and so
        // -2.75.
        float offset = 0.3f * lateral;
        if (std::fabs(offset) < 2.75f) {
            offset = lateral < 0.0f ? -2.75f : 2.75f;
        }
        for (int k = 0; k < 3; ++k) {
            at[k] = w->position[k] + offset * w->lateral[k] + along * direction[k];
        }
        at[0] += 0.05f * gEffectsRandom.Signed();
        at[2] += 0.05f * gEffectsRandom.Signed();
        // Half a turn is added on the negative side, so the heading depends on which side of the
        // waypoint the figure stands.
        heading = std::atan2(-direction[0], -direction[2]) + (offset < 0.0f ? 3.14159265f : 0.0f);
    } else {
        const float side = 0.1f * gEffectsRandom.Signed();
        // Negative means behind: with -6 the sum below adds 6 times the backward axis, so the
        // figure ends up behind the garage pose.
        const float ahead = 0.1f * gEffectsRandom.Signed() - 6.0f;
        for (int k = 0; k < 3; ++k) {
            // The car frame's forward axis is -z.
            at[k] = garage[k] + side * axes.m[k][0] - ahead * axes.m[k][2];
        }
    }
    heading += 0.05f * gEffectsRandom.Signed();
    std::copy(std::begin(at), std::end(at), std::begin(position));
    // The height comes from the garage in both cases and replaces the one worked out above.
    position[1] = garage[1] - 0.08f;
    orientation[1] = heading;
    ApplyPose();
}

// Reset runs before the early returns, so a car that gets no crew doesn't keep its former one.
void VehiclePitState::LoadCrew(const char* vehicleSceneFile) {
    Reset();
    if (owner == nullptr || gReplayStatus.IsPlayingBack()) {
        return;
    }
    const bool player = owner->vehicle.control == kControlLocal && owner->IsPlayer();
    // Cars other than the local player's get crews only above detail 2. The player's are loaded at
    // each detail, though an actor's own minimum can still leave it out.
    if (!player && Detail() <= 2) {
        return;
    }
    Scene* scene = gEngineRecords.sceneListHead;
    if (scene == nullptr) {
        return;
    }
    std::vector<std::string> wheels[4];
    std::vector<std::string> carArchives;
    CollectTyreMeshes(vehicleSceneFile, wheels, carArchives);
    const std::string season = gConfig.SeasonDataFolder();
    OpenArchives archives;
    // The car's own archives come first, as its tyre meshes lie there. They stay open until the
    // function returns, which covers both crews and the director.
    for (const std::string& archive : carArchives) {
        archives.Open(archive);
    }
    archives.Open(season + gConfig.VehiclesFolder() + "TEAM.MAS");
    archives.Open(season + "PITS/PITS.MAS");
    archives.Open(season + gConfig.VehiclesFolder() + "CDB.MAS");
    archives.Open(season + gConfig.VehiclesFolder() + "CMAPS.MAS");
    char name[Instance::kNameSize];
    stopGoCrew = std::make_unique<PitCrew>();
    std::snprintf(name, sizeof name, "PITCREW10SEC%02d", owner->index);
    // A crew that fails is discarded alone; the normal crew and the director are still tried.
    if (stopGoCrew->Load(scene, (season + "PITS/10SEC/PITCREW.SCR").c_str(), wheels, name) != 0) {
        stopGoCrew.reset();
    }
    normalCrew = std::make_unique<PitCrew>();
    std::snprintf(name, sizeof name, "PITCREWNORMAL%02d", owner->index);
    const char* side = gAIDatabase.leftHandedPits != 0 ? "PITS/LEFT/PITCREW.SCR" : "PITS/NORMAL/PITCREW.SCR";
    if (normalCrew->Load(scene, (season + side).c_str(), wheels, name) != 0) {
        normalCrew.reset();
    }
    // The normal crew is the one in use at the start; this is null if it could not be loaded.
    currentCrew = normalCrew.get();
    PlaceCrews();
    if (player) {
        director = std::make_unique<PitDirector>();
        std::snprintf(name, sizeof name, "PITDIRECTOR%02d", owner->index);
        if (director->Load(scene, name) != 0) {
            director.reset();
        } else {
            float garage[3];
            EulerAngles angles;
            owner->GetGaragePosition(garage, angles);
            // Placed only after a successful load, because Place ends by applying the pose to the
            // loaded figure.
            director->Place(garage, angles);
        }
    }
}
