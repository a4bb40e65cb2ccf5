#pragma once

#include <cstdint>
#include <vector>

struct Instance;
struct MeshSurface;
struct MeshVertex;

// A trackside tree (a moveable instance named LPTREE...) that bends to and fro in the wind by moving the
// vertices of its first mesh surface, more strongly in rain. SpecialFX builds one per such instance of the
// track scene and sways them every frame. The instance is the scene's and must outlive the record. Main
// thread only.
struct SwayingTree {
    struct Vertex {
        MeshVertex* vertex = nullptr;
        float rest[3] = {};         // mesh coordinates (m)
        float heightSquared = 0.0f; // above the tree's lowest point (m^2)
    };

    static constexpr float kAmplitudeScale = 0.00094f;

    // Lists the vertices above the lowest point with draws from the shared random table for the tree's own
    // amplitude, frequency and directions. Nothing without a surface; a tree whose box has no height
    // never moves (no vertices are listed).
    void Build(Instance* tree);
    void Free();
    // Advances the phase by dt (s) and bends the tree, unless the camera (m, world) is farther from it than
    // the visibility radius (m) plus its own radius. rain is the weather's rain amount 0..1.
    void Sway(float dt, const float (&camera)[3], float visibility, float rain);

    Instance* instance = nullptr;
    MeshSurface* surface = nullptr;
    float centre[3] = {}; // world (m)
    float radius = 0.0f;  // half the box's diagonal (m)
    float phase = 0.0f;   // s
    float amplitudeFactor = 1.0f;
    float amplitudeScale = kAmplitudeScale;
    float angularFrequency = 0.0f; // rad/s
    float primary[2] = {};         // x, z
    float secondary[2] = {};
    std::vector<Vertex> vertices;
};

// The moveable instances whose names begin with LPTREE (over six characters), in scene order: the track's
// swaying trees.
bool IsSwayingTree(const Instance& instance);
