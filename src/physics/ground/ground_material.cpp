/*
 * Reduces a list of surface materials to one worst-case wet grip figure.
 */
#include "physics/ground/ground_material.h"

#include <algorithm>

double LargestWetGripDrop(GroundMaterials materials) {
    // A negative reduction (WET above DRY) never gets below this floor.
    double largest = 0.0;
    for (const GroundMaterial* material : materials) {
        if (material != nullptr) {
            largest = std::max(largest, static_cast<double>(material->wetGripReduction));
        }
    }
    return largest;
}
