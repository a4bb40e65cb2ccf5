#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The ground mesh the height tree is built from: six-node triangles (three corners and a node on the middle
// of every edge) whose node heights are smoothed where the slope changes gently, then refined into quarters
// and merged back wherever fewer, larger quadratic patches describe the same surface. World axes: x and z
// horizontal, y (the height) up; lengths in metres. Meshes live only while the tree and its cache are
// rebuilt.

// A reference to a vertex of a mesh: an index into the corner set, or into the mid set with kHatMidRef set.
using HatVertexRef = uint32_t;
constexpr HatVertexRef kHatMidRef = 0x80000000u;
constexpr uint32_t kHatNone = 0xFFFFFFFFu;

struct HatVertex {
    static constexpr int kMaxTriangles = 11;

    float x = 0.0f;
    double height = 0.0; // y
    float z = 0.0f;
    double smoothed = 0.0; // equals height when the vertex is made
    // Triangles that use the vertex; only the first kMaxTriangles are kept, the count goes on.
    uint32_t triangleCount = 0;
    uint32_t triangles[kMaxTriangles] = {};
    int32_t fileIndex = -1; // numbered by the cache writer
};

// A point handed to the mesh: x and z are stored as floats, the height as a double.
struct HatPoint {
    float x = 0.0f;
    double height = 0.0;
    float z = 0.0f;
};

// Vertices shared by exact coordinates: a point with the x, z and height of a vertex already in the set is
// that vertex. Vertices are kept in the order they were made, which is also the order every pass over the
// set takes; the lookup table only finds them.
class HatVertexSet {
public:
    // The index of the vertex at exactly that point, made when there is none.
    uint32_t FindOrInsert(const HatPoint& point);
    uint32_t Size() const { return static_cast<uint32_t>(vertices.size()); }
    // Makes room for this many vertices without growing the lookup table again.
    void Reserve(size_t count);
    void Clear();

    std::vector<HatVertex> vertices;

private:
    void Rehash(size_t size);
    static uint64_t Hash(const HatPoint& point);

    // Open addressing: per slot the vertex index in the low half and the high half of the point's hash
    // above it (to pass over most other points without reading their vertices); kEmpty is empty.
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    std::vector<uint64_t> slots_;
};

struct HatTriangle {
    // Slot order: corner A, mid node A-B, corner B, mid node B-C, corner C, mid node C-A.
    HatVertexRef v[6] = {};
    uint8_t overlap = 1;      // 1 when another triangle of the mesh overlaps this one in plan
    uint8_t materialByte = 0; // 255: the material index names the material
    int16_t material = -1;    // surface material index, -1 for none
    uint32_t link = kHatNone; // list link of the tree builder
};

class HatMesh {
public:
    // Faces that would split into too many pieces (an edge this long, m) or hold non-finite coordinates
    // are refused by AddGroundTriangle.
    static constexpr double kMaxGroundEdge = 10000.0;
    // Edges longer than this (squared 22500) are split before a triangle is added.
    static constexpr double kMaxEdgeSquared = 22500.0;

    size_t TriangleCount() const { return triangles.size(); }
    HatVertex& Vertex(HatVertexRef ref) {
        return (ref & kHatMidRef) != 0 ? mids.vertices[ref & ~kHatMidRef] : corners.vertices[ref];
    }
    const HatVertex& Vertex(HatVertexRef ref) const {
        return (ref & kHatMidRef) != 0 ? mids.vertices[ref & ~kHatMidRef] : corners.vertices[ref];
    }

    // Appends the triangle A, B, C: its corners and mid nodes are found or made (a mid node is shared with
    // a triangle already in the mesh that has both corners of the edge), each of the six counts it, and the
    // given mid heights (A-B, B-C, C-A; null for none) become the mid nodes' smoothed heights.
    void AddTriangle(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint8_t materialByte,
                     int16_t material, const double* midHeights);
    // The same for corners already in the corner set (by index).
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint8_t materialByte, int16_t material,
                     const double* midHeights);
    // A ground face of the scene: split at the middle of its longest edge until no edge is longer than 150,
    // then added with material byte 255. False (nothing added) for a face with a non-finite coordinate or
    // an edge longer than kMaxGroundEdge.
    bool AddGroundTriangle(const HatPoint& p0, const HatPoint& p1, const HatPoint& p2, int16_t material);

    // The smoothed height of one vertex from the unchanged heights around it: 2 to 11 triangles; others keep
    // theirs.
    void SmoothHeight(HatVertexRef ref);
    // Smooths every vertex, then sets the mid nodes from their corners.
    void Smooth();
    // Marks every triangle that another one overlaps in plan (sharing an edge or touching within 0.001 is
    // no overlap) and clears the mark of the others.
    void MarkOverlaps();
    // Chains all triangles in array order through their links; the first, or kHatNone for none.
    uint32_t LinkTriangles();
    void Free();

    std::vector<HatTriangle> triangles;
    HatVertexSet corners;
    HatVertexSet mids;

private:
    // Does the triangle take part in its vertices' smoothing rings (its normal at most about 45 degrees
    // from up)?
    bool RingsAround(const HatTriangle& t) const;
    void SmoothHeight(HatVertexRef ref, const std::vector<uint8_t>* rings);
    void AddSplit(const HatPoint& p0, const HatPoint& p1, const HatPoint& p2, int16_t material);
    // The mid node between two corners that an earlier triangle already holds, or kHatNone.
    HatVertexRef SharedMid(HatVertexRef first, HatVertexRef second) const;
    void CountTriangle(HatVertexRef ref, uint32_t triangle);
};

// A triangle in plan for the overlap test: its corners' identities (the same corner has the same number)
// and their plan positions.
struct HatPlanTriangle {
    uint32_t corner[3];
    float x[3];
    float z[3];
};

// marks[i] := 1 when another triangle overlaps triangle i in plan (a corner of one lies inside the other by
// more than 0.001, their edges cross away from their ends, or the centroid of one lies inside the other),
// else 0. Triangles that share an edge or touch within 0.001 do not overlap.
void MarkPlanOverlaps(const std::vector<HatPlanTriangle>& triangles, std::vector<uint8_t>& marks);

// The final ground mesh from the collected one: the collected mesh is smoothed and refined into quarters
// that merge back where they agree (see hat_refine.cpp); it is emptied. Overlaps of the result are marked.
void BuildFinalGroundMesh(HatMesh& collected, HatMesh& final);
