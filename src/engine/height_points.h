#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_math.h"

struct Instance;
struct MeshSurface;

// One ground-height point of an instance: where it is, and the surface found nearest below or above it.
struct HeightPoint {
    // States: found by a scene update (Scene::UpdateHeightPoints) with the vertex or the plane method, or
    // by the single face test (Instance::TestHeightPointFace), after which scene updates leave the point.
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateVertexUpdate = 1;
    static constexpr int32_t kStateVertexSingle = 2;
    static constexpr int32_t kStatePlaneUpdate = 4;
    static constexpr int32_t kStatePlaneSingle = 8;

    Vector3 local;                     // instance coordinates
    Vector3 world;                     // as of the last update
    Instance* hitInstance = nullptr;   // not owned; only recorded
    MeshSurface* hitSurface = nullptr; // not owned; only recorded
    int32_t hitFace = -1;
    int32_t state = kStateNone;
    // Vertical distances to the surface found, positive when it lies above the point: by the vertex method
    // (from the face's first vertex) and by the plane method (from the face's plane).
    float distance = 0.0f;
    float planeValue = 0.0f;
    Vector3 normal; // of the face found, in the world
};

// The height points of one instance (Instance::CreateHeightPoints), owned by the instance.
struct HeightPointTable {
    // Both values of a new point: only a surface nearer than this is taken until other values are set.
    static constexpr float kStartValue = -100.0f;
    static constexpr int32_t kMaxPoints = 65536;

    int32_t count = 0;
    std::unique_ptr<HeightPoint[]> points;
    // For one point its distance from the instance origin, else half the diagonal of the points' box.
    float radius = 0.0f;
};
