#pragma once

#include "physics_support/ground_fixtures.h"
#include "vehicle/hat_ground.h"

// Flat ground at y = 0, a kilometre across around the origin, in the session's height tree for the life of
// the object.
class FlatSessionGround {
public:
    FlatSessionGround() {
        HatMesh mesh;
        ground_test::AddStripX(mesh, -500.0, 500.0, -500.0, 500.0, 0.0, 50.0);
        ground_test::BuildTree(gHatTree, mesh, GroundMaterials());
    }
    ~FlatSessionGround() { gHatTree.Clear(); }
    FlatSessionGround(const FlatSessionGround&) = delete;
    FlatSessionGround& operator=(const FlatSessionGround&) = delete;
};
