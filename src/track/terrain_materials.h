#pragma once

#include <memory>
#include <vector>

#include "physics/ground/ground_material.h"
#include "track/surface_material.h"

// The surface materials of the session's terrain.ini, by index: one per applying [FEEDBACK] section in
// file order. A material's index is stored in the height tree's cache, so the ground and the cars find
// their surface by it. SpecialFX fills the table when it reads the terrain file and releases it at the
// session's end; the height tree and the cars only read it. Main thread only.
class TerrainMaterials {
public:
    // Replaces the table by count default materials to be filled; none are counted until SetCount.
    SurfaceMaterial* Allocate(int count);
    // The number of materials filled (at most the number allocated); the ground list follows them.
    void SetCount(int count);
    // Frees every material.
    void Release();

    // The index of the first material one of whose names is a prefix of the upper-cased name, or -1.
    int FindMaterial(const char* name) const;
    // The material of that index; null when the index is negative or not below the count.
    SurfaceMaterial* MaterialIndex(int index);
    const SurfaceMaterial* MaterialIndex(int index) const;
    int MaterialCount() const { return count_; }
    // The ground values of every material by index, for the height tree and the cars.
    GroundMaterials Ground() const { return GroundMaterials(ground_.data(), ground_.size()); }

private:
    std::unique_ptr<SurfaceMaterial[]> materials_;
    int allocated_ = 0;
    int count_ = 0;
    std::vector<const GroundMaterial*> ground_;
};

// The session's table, which gSpecialFX reads the terrain file into.
extern TerrainMaterials gTerrainMaterials;
