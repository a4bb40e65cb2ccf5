#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text_buffer.h"
#include "physics/ground/ground_material.h"
#include "presentation/surface_effects.h"
#include "track/surface_material.h"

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

    // The index of the first material one of whose names is a prefix of the upper-cased name, or -1.
    int FindMaterial(const char* name) const;
    // The material of that index; null when the index is negative or not below the count.
    SurfaceMaterial* MaterialIndex(int index);
    const SurfaceMaterial* MaterialIndex(int index) const;
    int MaterialCount() const { return materialCount_; }
    // The ground values of every material by index, for the height tree and the cars.
    GroundMaterials Ground() const { return GroundMaterials(ground_.data(), ground_.size()); }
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

    // The emissions asked for since the surfaces were read, for the particle systems.
    ReactionQueue reactionRequests;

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

    // Sizes the mark rings of the mark reactions for the session.
    void SizeMarks();

    std::unique_ptr<SurfaceMaterial[]> materials_;
    int materialCount_ = 0;
    std::vector<const GroundMaterial*> ground_;
    std::vector<std::unique_ptr<SurfaceReaction>> reactions_;
};

extern SpecialFX gSpecialFX;
