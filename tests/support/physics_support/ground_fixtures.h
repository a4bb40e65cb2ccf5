#pragma once

#include <cstdint>
#include <functional>

#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"

// Generated ground for the height-tree tests: grids of quads over a height function, each quad as two
// triangles wound the way the scene's upward faces come (the normal (P0 - P1) x (P2 - P1) points up).
namespace ground_test {

using HeightFunction = std::function<double(double x, double z)>;

// nx x nz quads of side cell (m) from (x0, z0).
inline void AddGrid(HatMesh& mesh, double x0, double z0, int nx, int nz, double cell, const HeightFunction& h,
                    int16_t material = 0) {
    auto at = [&](int i, int j) {
        const float x = static_cast<float>(x0 + i * cell);
        const float z = static_cast<float>(z0 + j * cell);
        return HatPoint{x, h(x, z), z};
    };
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < nz; ++j) {
            mesh.AddGroundTriangle(at(i, j), at(i + 1, j), at(i, j + 1), material);
            mesh.AddGroundTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), material);
        }
    }
}

// A strip along x from x0 to x1 between z0 and z1 at constant height, in quads of side cell.
inline void AddStripX(HatMesh& mesh, double x0, double x1, double z0, double z1, double y, double cell,
                      int16_t material = 0) {
    const int nx = static_cast<int>((x1 - x0) / cell + 0.5);
    const int nz = static_cast<int>((z1 - z0) / cell + 0.5);
    AddGrid(
        mesh, x0, z0, nx, nz, cell, [y](double, double) { return y; }, material);
}

// Smooths and refines a collected mesh and builds the tree over the result.
inline void BuildTree(HatTree& tree, HatMesh& collected, GroundMaterials materials) {
    HatMesh final;
    BuildFinalGroundMesh(collected, final);
    tree.Build(final, materials);
}

// A query with the limits the light vehicle model uses.
inline HatQuery QueryAt(double x, double y, double z, double riseLimit = 1.2) {
    HatQuery q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.riseLimit = riseLimit;
    q.tolerance = 1e37;
    return q;
}

} // namespace ground_test
