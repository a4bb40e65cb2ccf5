#pragma once

#include <string>
#include <vector>

#include "lib/track_builder.h"

// The loose trackside objects of the generated circuits: a row of traffic cones and a tyre stack on the
// run-off outside the back straight, behind the main camera, where a car that runs wide meets them. They are
// movable instances that the game's collision world makes loose bodies of by their names ("CONE" a cone,
// "WHEEL" a wheel, standing on its end). Under them lies a floor of their own, a collision target drawn in
// the grass's colour a few centimetres below the drivable surfaces: what a hit object lands on, deep enough
// that a car's low probes reach it only when the car bottoms out.
namespace tools {

// Where the objects go, in the builder's dimensions (m): the back straight's centreline x, the offset of the
// kerbs' outer edge and of the walls from the centreline, half the straight's length and the ground's height.
struct LooseObjectsArea {
    float centreX;
    float kerbOffset;
    float wallOffset;
    float halfStraight;
    float groundY;
};

// One object: its instance name and where its base stands (m).
struct LooseObjectPlace {
    std::string name;
    float position[3];
};

// The objects of an area, cones first.
std::vector<LooseObjectPlace> LooseObjectPlaces(const LooseObjectsArea& area);
// The floor's height (m) under an area.
float LooseObjectsFloorY(const LooseObjectsArea& area);

// Adds the objects and their floor to the scene: their meshes to its archive, their INSTANCE blocks to the
// SCN blocks, and their instances and drawn faces to its counts.
void AddLooseObjects(const LooseObjectsArea& area, TrackScene& scene, std::string& blocks);

} // namespace tools
