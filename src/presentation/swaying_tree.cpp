/*
 * Bends a tree in the wind by rewriting the positions of its mesh vertices. Build stores a rest
 * position and a weight for the vertices above the tree's base and draws the tree's own motion.
 * Sway then works out one horizontal offset per call and adds it to those rest positions, so
 * errors do not build up from frame to frame. Build has to come first, because Sway does nothing
 * while the vertex list is empty.
 */
#include "presentation/swaying_tree.h"

#include <cmath>
#include <cstring>

#include "engine/draw_utils.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "game/effects_random.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

} // namespace

bool IsSwayingTree(const Instance& instance) {
    return (instance.flags & Instance::kFlagMoveable) != 0 && std::strncmp(instance.name, "LPTREE", 6) == 0;
}

void SwayingTree::Build(Instance* tree) {
    Free();
    if (tree == nullptr || tree->firstSurface == nullptr) {
        return;
    }
    instance = tree;
    surface = tree->firstSurface;
    float lo[3];
    float hi[3];
    InstanceBoundingBox(tree, lo, hi);
    const float position[3] = {tree->position.x, tree->position.y, tree->position.z};
    float diagonal = 0.0f;
    for (int k = 0; k < 3; ++k) {
        centre[k] = position[k] + (lo[k] + hi[k]) * 0.5f;
        diagonal += (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    radius = std::sqrt(diagonal) * 0.5f;
    const float height = hi[1] - lo[1];
    if (!(height > 0.0f)) {
        return;
    }
    const float r = gEffectsRandom.Signed();
    amplitudeFactor = 1.0f + 0.15f * r;
    amplitudeScale = kAmplitudeScale;
    // Taller trees swing more slowly: with r = 0 and a height of 7 m this is 2.8 x 2 pi / 10,
    // about 1.76 rad/s or 3.6 s per swing.
    angularFrequency = (0.4f * r + 2.8f) * kTwoPi / (height + 3.0f);
    const float a = 0.5f * r + 0.7f;
    primary[0] = std::cos(a);
    primary[1] = std::sin(a);
    const float r2 = gEffectsRandom.Signed();
    const float v = 0.2f * gEffectsRandom.Signed() + 0.5f;
    // Either way the secondary direction is at right angles to the primary one and v times as
    // long; the sign decides which way round the treetop circles.
    if (r2 < 0.2f) {
        secondary[0] = std::sin(a) * v;
        secondary[1] = -std::cos(a) * v;
    } else {
        secondary[0] = -std::sin(a) * v;
        secondary[1] = std::cos(a) * v;
    }
    for (MeshChunk& chunk : surface->chunks) {
        for (MeshVertex& vertex : chunk.vertices) {
            const float above = vertex.position.y - lo[1];
            if (above > 0.0f) {
                // The list points into the chunk's own vertex array, so that array must not be
                // resized while this record is in use.
                vertices.push_back(
                    {&vertex, {vertex.position.x, vertex.position.y, vertex.position.z}, above * above});
            }
        }
    }
}

void SwayingTree::Free() {
    *this = SwayingTree();
}

void SwayingTree::Sway(float dt, const float (&camera)[3], float visibility, float rain) {
    if (vertices.empty()) {
        return;
    }
    const float d[3] = {camera[0] - centre[0], camera[1] - centre[1], camera[2] - centre[2]};
    const float reach = visibility + radius;
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach * reach) {
        return;
    }
    // The phase advances only past the distance test, so a tree out of range resumes where it
    // stopped.
    phase += dt;
    const float angle = phase * angularFrequency;
    const float amplitude = (3.4f * rain + amplitudeFactor) * amplitudeScale;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = amplitude * (c * secondary[0] + s * primary[0]);
    const float dz = amplitude * (c * secondary[1] + s * primary[1]);
    for (Vertex& v : vertices) {
        // The squared height keeps the foot still and bends the top most.
        v.vertex->position.x = v.rest[0] + dx * v.heightSquared;
        v.vertex->position.y = v.rest[1];
        v.vertex->position.z = v.rest[2] + dz * v.heightSquared;
    }
    // The moved vertices' collision bounds are made again before a probe test next reads them.
    surface->MarkVerticesMoved();
    UploadVertexPositions(*surface);
}
