#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math_helpers.h"
#include "core/text_buffer.h"
#include "physics/ground/ground_material.h"
#include "presentation/reaction_particles.h"
#include "presentation/surface_effects.h"
#include "presentation/swaying_tree.h"
#include "track/surface_material.h"
#include "track/terrain_materials.h"

class HatTree;
class Scene;
struct VehicleSmokeState;

// Track surfaces and surface effects. One global object, main thread only; Frame runs also while the
// in-race menu is up.
//
// At every session start Init reads terrain.ini: the surface materials (one per applying [FEEDBACK]
// section, in file order; a material's index is its place among them and is stored in the height-tree
// cache), the reactions, the binding of the track scene's render materials to surfaces, the height tree of
// the track and the AI's grip. Post releases all of it; the AI grips keep their values.
class SpecialFX {
public:
    // Weights of the terrain file's checksum.
    static constexpr uint8_t kChecksumPeriod = 94;
    static constexpr uint8_t kChecksumSeed = 181;

    // A table of its own (a scratch reader), or the one given (the session's gSpecialFX fills
    // gTerrainMaterials, which the cars read).
    SpecialFX() : terrain(ownTerrain_) {}
    explicit SpecialFX(TerrainMaterials& table) : terrain(table) {}
    SpecialFX(const SpecialFX&) = delete;
    SpecialFX& operator=(const SpecialFX&) = delete;

    int Enter();
    int Setup();
    int Init();
    int Restart();
    void Frame();
    int Post();
    int Exit();

    // Reads the surface file for the track of that name (INCLUDETRACKS / EXCLUDETRACKS and the race's
    // values of track variables); waypointCount stands for MAX=NUMWAYPOINTS, and lowColourDepth shortens
    // SPRAY envelopes. The previous surfaces are released first. False when the file cannot be opened
    // (nothing is read).
    bool ReadTerrain(const char* path, const char* trackName, int32_t waypointCount, bool lowColourDepth);

    // The surface materials as the terrain table holds them (see TerrainMaterials).
    int FindMaterial(const char* name) const { return terrain.FindMaterial(name); }
    SurfaceMaterial* MaterialIndex(int index) { return terrain.MaterialIndex(index); }
    const SurfaceMaterial* MaterialIndex(int index) const { return terrain.MaterialIndex(index); }
    int MaterialCount() const { return terrain.MaterialCount(); }
    GroundMaterials Ground() const { return terrain.Ground(); }
    int ReactionCount() const { return static_cast<int>(reactions_.size()); }
    const SurfaceReaction* Reaction(int index) const { return reactions_[static_cast<size_t>(index)].get(); }

    // Links every render material of the scene to its surface material (link 0x1000; null when none).
    void BindSceneMaterials(Scene* scene) const;
    // The AI grips from the ground under a point (the first grid slot, 10 m of rise allowed): the surface's
    // dry grip and its wet grip; then the race's "AIDryGrip" and "AIWetGrip" when it has them. Without a
    // point or ground there the grips keep their values.
    void SetAIGrip(const HatTree& tree, const float* gridPosition, const char* raceName);
    // The alpha (0..1) of the first reaction of a mark kind: 0 removes its quads; otherwise, when it has room
    // and no quads, the AI database's groove is laid on the session's ground first, then every quad turns
    // white at that alpha. The weather sets the wet line (kind 10) with it.
    void SetMarkAlpha(int32_t kind, float alpha);
    // Frees materials and reactions and forgets the vehicle-effect reactions, the grid material and the
    // queued requests.
    void ReleaseSurfaces();

    // The first reaction of that kind in index order, or null.
    SurfaceReaction* FirstReaction(int32_t kind);
    // Asks for a car's engine smoke and flames at a world point (m) moving at velocity (m/s): white and
    // black smoke at most once per 0.15 s or 1 m each, flames once per 0.06 s or 0.4 m (surface_effects.cpp).
    void EmitVehicleSmoke(VehicleSmokeState& smoke, float time, const float (&position)[3],
                          const float (&velocity)[3], int32_t slot);

    // Particles (specialfx_frame.cpp). Creates every reaction's particle system in the scene: the marks
    // first, then flames, particles, sparks and rain, then the rest; each at its "Special FX" capacity (the
    // groove unscaled). A system that cannot be created leaves its reaction without particles.
    void CreateParticles(Scene* scene);
    void ReleaseParticles();
    // The particles of a reaction; null when it has none (no capacity, or its system failed).
    ReactionParticles* Particles(const SurfaceReaction& reaction);
    // Every particle of every reaction killed and every mark ring emptied, grooves included: after the
    // display device was lost and made again, whose buffers held them. The groove is laid again after.
    void ClearAllMarks();
    // After a camera cut: every raindrop moves by the camera's jump (m), plus a little.
    void RecentreRain(const float (&from)[3], const float (&to)[3]);
    // The swaying trees of the scene's moveable LPTREE instances, in scene order.
    void BuildTrees(Scene* scene);
    void FreeTrees();
    int TreeCount() const { return static_cast<int>(trees_.size()); }
    SwayingTree& Tree(int i) { return trees_[static_cast<size_t>(i)]; }

    // The surface materials of the terrain file; the height tree and the cars read them.
    TerrainMaterials& terrain;
    // The emissions asked for since the last frame, for the particle systems.
    ReactionQueue reactionRequests;
    // The next of the rain's horizontal offsets.
    int32_t rainCursor = 0;

    // The vehicle-effect reactions: the last reaction of each kind in index order, or null.
    SurfaceReaction* sparkReaction = nullptr;
    SurfaceReaction* rainReaction = nullptr;
    SurfaceReaction* whiteSmokeReaction = nullptr;
    SurfaceReaction* blackSmokeReaction = nullptr;
    SurfaceReaction* flamesReaction = nullptr;
    // The surface under the first grid slot, or null.
    const SurfaceMaterial* gridMaterial = nullptr;
    // Grip factors of the computer-driven cars' model; kept across sessions.
    float aiDryGrip = 1.0f;
    float aiWetGrip = 0.8f;
    // Checksum of the terrain file (0 when it cannot be read, -1 before the first session).
    int32_t terrainChecksum = -1;
    // [LOOSE] SEARCHPATH and MASFILE: where the reactions' particle files are found.
    TextBuffer searchPath;
    TextBuffer masFile;

private:
    class Reader;

    // The table of a SpecialFX made without one.
    TerrainMaterials ownTerrain_;
    static constexpr int kRainClasses = 16;
    static constexpr int kRainOffsets = 128;
    // A velocity class of raindrops: a random unit direction, the fall speed (m/s, negative) and this
    // frame's streak and half-width vectors (m).
    struct RainClass {
        float direction[3] = {0.0f, 1.0f, 0.0f};
        float fallSpeed = -24.0f;
        float trail[3] = {};
        float halfWidth[3] = {};
    };
    // A car as the flow sees it this frame: its slot, world pose and box (m, car frame), and its sort key
    // x + z.
    struct FlowCar {
        float key = 0.0f;
        int32_t slot = -1;
        float position[3] = {};
        Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        float boxMin[3] = {};
        float boxMax[3] = {};
    };

    float EffectTime() const;
    void FillRainTables();
    void SortCars();
    // The cars of the sorted list whose key lies within halfWidth of x + z (and one before them).
    void CarsNear(float x, float z, float halfWidth, int32_t& first, int32_t& end) const;
    const FlowCar* FollowedCar() const;
    void PushOutOfSphere(const FlowCar& car, const float (&normal)[3], float halfHeight,
                         float (&position)[3]) const;
    void PushOutOfBox(const FlowCar& car, const float (&from)[3], float (&to)[3]) const;
    void EmitRequest(const ReactionRequest& request, float now, float dt);
    void StreakHalfWidth(const SurfaceReaction& r, const ParticleRecord& p, const float (&trail)[3],
                         float (&w)[3]) const;
    void EmitRain(const float (&centre)[3], float amount, float now, float dt,
                  const float (&cameraVelocity)[3]);
    void UpdateReaction(const SurfaceReaction& r, float now, float dt);
    void UpdateMarks(SurfaceReaction& r, float now);
    void DrawMarks(const SurfaceReaction& r);

    // Sizes the mark rings of the mark reactions for the session.
    void SizeMarks();

    std::vector<std::unique_ptr<SurfaceReaction>> reactions_;
    // Beside the reaction of the same index.
    std::vector<ReactionParticles> particles_;
    // The ring's change count each mark reaction's system was last written at.
    std::vector<uint32_t> drawnMarkChanges_;
    RainClass rainClasses_[kRainClasses];
    float rainOffsets_[kRainOffsets][2] = {};
    FlowCar cars_[104];
    int32_t carCount_ = 0;
    float lastReplayTime_ = 0.0f;
    std::vector<SwayingTree> trees_;
};

extern SpecialFX gSpecialFX;
