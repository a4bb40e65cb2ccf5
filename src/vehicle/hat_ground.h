#pragma once

#include "physics/ground/hat_tree.h"

class HatMesh;
class Scene;
class TerrainMaterials;

// The track's height tree and the collection of its ground from the engine's scene. The tree answers
// every ground query of the session; SpecialFX builds or loads it after reading terrain.ini and clears it
// at the session's end.
extern HatTree gHatTree;

// The ground faces of the scene: every face of every surface marked HATTARGET whose surface material (by
// the face's render material name) has dry grip and whose normal points up, split to edges of at most 150.
void CollectGround(Scene& scene, const TerrainMaterials& fx, HatMesh& collected);
// The final ground mesh of the scene (nothing without a scene): collected, smoothed, refined, overlaps
// marked.
void BuildGroundMesh(Scene* scene, const TerrainMaterials& fx, HatMesh& final);

// Where the ground of a track comes from.
struct GroundSources {
    Scene* scene = nullptr;
    const char* sceneFile = "";   // the scene's file as the profile names it
    const char* logFolder = "";   // the cache goes to <log folder>HAT\<scene name>.hat
    const char* terrainPath = ""; // the surface file
    bool alwaysRebuild = false;
};

// Builds or loads the tree of a track over the surface materials of fx (the terrain table).
HatOutcome BuildOrLoadGround(HatTree& tree, const TerrainMaterials& fx, const GroundSources& sources);
// The largest drop of grip from dry to wet over the session's surface materials (gTerrainMaterials'; 0 or
// more).
double SessionWetGripDrop();
