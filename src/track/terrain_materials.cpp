/*
 * Owns the array of surface materials and a parallel list of pointers to their ground parts. The
 * order is Allocate, fill the returned array, then SetCount; until then the lookups find nothing,
 * as they look only at counted materials.
 */
#include "track/terrain_materials.h"

#include <algorithm>
#include <cctype>

#include "engine/material.h"

TerrainMaterials gTerrainMaterials;

SurfaceMaterial* TerrainMaterials::Allocate(int count) {
    Release();
    allocated_ = std::max(count, 0);
    materials_ = std::make_unique<SurfaceMaterial[]>(static_cast<size_t>(allocated_));
    return materials_.get();
}

void TerrainMaterials::SetCount(int count) {
    count_ = std::clamp(count, 0, allocated_);
    // The list points into materials_, so it is rebuilt here and emptied in Release together with
    // the array.
    ground_.clear();
    for (int i = 0; i < count_; ++i) {
        ground_.push_back(&materials_[static_cast<size_t>(i)].ground);
    }
}

void TerrainMaterials::Release() {
    materials_.reset();
    allocated_ = 0;
    count_ = 0;
    ground_.clear();
}

int TerrainMaterials::FindMaterial(const char* name) const {
    char upper[Material::kNameSize];
    size_t i = 0;
    // Longer names are cut to fit the buffer. A null name becomes an empty string, which no item
    // matches, giving -1.
    for (; name != nullptr && name[i] != '\0' && i + 1 < sizeof upper; ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    upper[i] = '\0';
    for (int m = 0; m < count_; ++m) {
        if (materials_[static_cast<size_t>(m)].MatchesName(upper)) {
            return m;
        }
    }
    return -1;
}

SurfaceMaterial* TerrainMaterials::MaterialIndex(int index) {
    return index >= 0 && index < count_ ? &materials_[static_cast<size_t>(index)] : nullptr;
}

const SurfaceMaterial* TerrainMaterials::MaterialIndex(int index) const {
    return index >= 0 && index < count_ ? &materials_[static_cast<size_t>(index)] : nullptr;
}
