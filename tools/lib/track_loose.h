#pragma once

#include <string>
#include <vector>

#include "lib/track_builder_internal.h"

// The loose trackside objects of the generated circuits: a row of traffic cones and a tyre stack on the
// run-off outside the longest straight after the start straight, where a car that runs wide meets them. They
// are movable instances that the game's collision world makes loose bodies of by their names ("CONE" a cone,
// "WHEEL" a wheel, standing on its end). Under them lies a floor of their own, a collision target drawn in
// the grass's colours a few centimetres below the drivable surfaces: what a hit object lands on, deep enough
// that a car's low probes reach it only when the car bottoms out.
namespace tools {

// One object: its instance name and where its base stands (m).
struct LooseObjectPlace {
    std::string name;
    float position[3];
};

// The objects of a track, cones first.
std::vector<LooseObjectPlace> LooseObjectPlaces(const TrackGeometry& geometry);

// Adds the objects and their floor to the scene: their meshes to its archive, their instances to its blocks.
void AddLooseObjects(const TrackGeometry& geometry, SceneWriter& writer);

} // namespace tools
