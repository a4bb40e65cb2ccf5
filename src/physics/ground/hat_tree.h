#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"

class HatRecordWriter;
class HatRecordReader;

// The height-above-track tree: how high the drivable ground is at a horizontal position (x, z), near a
// given reference height, and which way it faces. One smooth quadratic patch per ground triangle; the
// patches sit in the leaves of a binary tree that splits the ground by projections on 14 horizontal
// directions, and a 32 x 32 grid over the ground's extent gives each query its entry node. World axes: x and
// z horizontal, y up; lengths in metres. Built once per track and kept in a cache file (hat_file.cpp);
// queries are read-only, so any number of callers may ask once it is built.

// The six nodes a patch is fitted to: corners A, B, C (plan position and height) and the heights of the
// nodes on the middle of the edges A-B, B-C and C-A.
struct HatFitInput {
    double x[3] = {};
    double z[3] = {};
    double height[3] = {};
    double mid[3] = {};
};

// One caller's question, kept by the caller (one per wheel, say) so that the patch found answers the next
// question first.
struct HatQuery {
    double x = 0.0;
    double y = 0.0; // reference height: normally the height of the point the ground must carry
    double z = 0.0;
    double riseLimit = 0.0;  // a patch more than this above y is ignored
    double tolerance = 1e37; // in: the largest |height - y| accepted; out: the best one found
    double height = 0.0;     // out: the ground height of the patch found
    // In: the previous answer as a hint (-1 none); out: the patch found or -1. A hint is only ever tested,
    // never trusted, so one that is out of range or left from an earlier tree is harmless.
    int32_t patch = -1;
};

// 96 bytes on a 32-byte boundary: a patch lies on two cache lines, never three (the wheels of a large field
// read patches all over the track every step).
struct alignas(32) HatPoly {
    // h(x, z) = c0 x^2 + c1 z^2 + c2 x z + c3 x + c4 z + c5
    double c[6] = {};
    // Plan edge lines (a, b, c): a point is inside when a x + b z >= c holds for all three; the longest edge
    // first.
    float edge[3][3] = {};
    int16_t materialIndex = -1;
    uint8_t overlap = 1;                      // 0: no other ground triangle overlaps this one in plan
    const GroundMaterial* material = nullptr; // null only for patches fitted without a material

    // Fits the patch to the six nodes (quadratic, or a plane when the quadratic misses a corner by more than
    // 1 mm); with subtractSink the material's sink lowers it. False when the plane could not be fitted
    // either (the quadratic's coefficients stay).
    bool Fit(const HatFitInput& input, const GroundMaterial* groundMaterial, int16_t index,
             uint8_t overlapMark, bool subtractSink);
    double HeightAt(double x, double z) const {
        return c[0] * x * x + c[1] * z * z + c[2] * x * z + c[3] * x + c[4] * z + c[5];
    }
    // True when the query's point lies inside and the height is nearer the reference height than the
    // query's tolerance and not above its rise limit; the query then holds this patch.
    [[gnu::always_inline]] bool Test(HatQuery& query, int32_t self) const {
        const float x = static_cast<float>(query.x);
        const float z = static_cast<float>(query.z);
        for (const float(&line)[3] : edge) {
            if (line[0] * x + line[1] * z < line[2]) {
                return false;
            }
        }
        const double h = HeightAt(query.x, query.z);
        const double d = h - query.y;
        if (d > query.riseLimit || !(std::fabs(d) < query.tolerance)) {
            return false;
        }
        query.tolerance = std::fabs(d);
        query.height = h;
        query.patch = self;
        return true;
    }
    // The unit ground normal at (x, z).
    void NormalAt(double x, double z, float normal[3]) const {
        const double gx = 2.0 * c[0] * x + c[2] * z + c[3];
        const double gz = 2.0 * c[1] * z + c[2] * x + c[4];
        const double e = 1.0 / std::sqrt(gx * gx + gz * gz + 1.0);
        normal[0] = static_cast<float>(-gx * e);
        normal[1] = static_cast<float>(e);
        normal[2] = static_cast<float>(-gz * e);
    }
};

static_assert(sizeof(HatPoly) == 96, "a patch is a line and a half");

struct HatNode {
    static constexpr int16_t kLeafOne = -1;
    static constexpr int16_t kLeafTwo = -2;

    float lo = 0.0f; // the interval the triangles below cover along the parent's split direction
    float hi = 0.0f;
    int16_t kind = kLeafOne; // -1, -2: leaf with one or two patches; 0, 1: inner node, the mirror flag
    int16_t direction = -1;  // 0..7 for an inner node
    int32_t link = 0;        // leaf: its first patch; inner node: its first child (the second follows)
};

// Where the tree of a track comes from: the cache file and the files it is built from.
struct HatCacheFiles {
    std::string cache;   // "" builds without a cache
    std::string scene;   // the scene file (its archive is the same path with ".MAS" for ".SCN")
    std::string terrain; // the surface file whose material order the cache depends on
    bool alwaysRebuild = false;
};

enum class HatOutcome {
    kLoaded,        // read from a fresh cache
    kBuilt,         // built, and the cache written
    kBuiltUncached, // built; the cache could not be written
};

class HatTree {
public:
    static constexpr int kGridSize = 32;
    static constexpr int kDirections = 14;
    // The cache format stores vertex indices in 21 bits.
    static constexpr int32_t kMaxFileVertices = 1 << 21;
    // A cache claiming more patches than this is refused (more than any track's ground).
    static constexpr int32_t kMaxFilePatches = 1 << 24;
    static constexpr char kFileHeader[] = "Ver 0.06 This file is automatically generated";
    static constexpr int kFileHeaderSize = 46; // with its zero byte
    // Deepest tree a walk follows: a built tree over kMaxFilePatches patches is 25 levels deep, and the
    // reader refuses deeper ones.
    static constexpr int kMaxWalkDepth = 64;

    HatTree();

    // The patch under (x, z) whose height is nearest y within the query's limits, or null; the height is in
    // the query. A hint patch that no other patch overlaps answers alone when it holds the point; when it
    // does not, an unoverlapped patch across one of its edges may answer alone the same way (the point has
    // most often only crossed that edge since the hint was found).
    //
    // The hint's own test is inline: most queries (a wheel's, say, sub-step after sub-step) end there, and
    // the rest of the search is a call.
    [[gnu::always_inline]] const HatPoly* GetHeight(HatQuery& query) const {
        const int32_t hint = query.patch;
        if (hint >= 0 && hint < PatchCount()) {
            const HatPoly& patch = patches_[static_cast<size_t>(hint)];
            if (patch.overlap == 0 && patch.Test(query, hint)) {
                return &patch;
            }
        }
        return SearchPastHint(query);
    }
    // As GetHeight; with a patch found, the unit ground normal at (x, z) goes to normal (else untouched).
    [[gnu::always_inline]] const HatPoly* GetHeightAndNormal(HatQuery& query, float normal[3]) const {
        const HatPoly* patch = GetHeight(query);
        if (patch != nullptr) {
            patch->NormalAt(query.x, query.z, normal);
        }
        return patch;
    }

    // Frees patches and nodes and empties the entry grid.
    void Clear();

    // Loads the cache when it is newer than every file it was built from; otherwise has buildMesh fill the
    // final ground mesh, writes a new cache and builds the tree in the same pass. The tree is cleared first
    // and answers queries afterwards.
    HatOutcome BuildOrLoad(const HatCacheFiles& files, GroundMaterials materials,
                           const std::function<void(HatMesh&)>& buildMesh);
    // Builds the tree from a final mesh: grid extent, tree, entry grid (no file).
    void Build(HatMesh& mesh, GroundMaterials materials);
    // Builds the tree from the final mesh while writing the cache (through a temporary file that replaces
    // the old cache only once complete). A mesh of more than kMaxFileVertices corners is not written. True
    // when the cache was written; the tree is built either way. The entry grid is left to the caller.
    bool WriteFile(const char* path, HatMesh& mesh, GroundMaterials materials);
    // Reads the cache: 0, or -1 for any failure (the tree is then cleared). The file does not hold the
    // overlap marks; they are found again from the patches' corners. The entry grid is left to the caller.
    int ReadFile(const char* path, GroundMaterials materials);

    // Grid extent over the corners of a mesh; entry nodes of the grid from the tree.
    void ComputeGridBounds(const HatMesh& mesh);
    void FillGrid();

    // The grid cell of a coordinate: (v - origin) x inverse width rounded to the nearest integer, halves to
    // even; -1 outside 0..31.
    static int CellOf(double v, double origin, double inverseWidth);
    // The exact node count of a tree over n patches.
    static int64_t CountNodes(int64_t n);
    // The projection of a plan point on direction index k with mirror flag f, in float as the tree uses it.
    float Project(int k, int f, float x, float z) const { return dirX_[f][k] * x + dirZ_[f][k] * z; }

    int32_t PatchCount() const { return static_cast<int32_t>(patches_.size()); }
    // The patch across edge j (A-B, B-C, C-A) of a patch, -1 for none.
    int32_t Neighbour(int32_t patch, int edge) const {
        return neighbours_[static_cast<size_t>(patch) * 3 + static_cast<size_t>(edge)];
    }
    int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
    const HatPoly& Patch(int32_t i) const { return patches_[static_cast<size_t>(i)]; }
    const HatNode& Node(int32_t i) const { return nodes_[static_cast<size_t>(i)]; }
    // The entry node of cell (ix, iz), -1 for none.
    int32_t GridEntry(int ix, int iz) const { return grid_[ix * kGridSize + iz]; }
    double OriginX() const { return originX_; }
    double OriginZ() const { return originZ_; }
    double InverseWidthX() const { return inverseWidthX_; }
    double InverseWidthZ() const { return inverseWidthZ_; }

private:
    struct SplitEntry;
    struct BuildState;

    void FillDirections();
    // GetHeight after the hint's own test failed (or there was no hint to test): the hint's unoverlapped
    // neighbours, then the walk from the entry grid.
    const HatPoly* SearchPastHint(HatQuery& query) const;
    void Walk(int32_t node, HatQuery& query, float x, float z) const;
    int32_t FindBoxNode(const float (&cornerX)[4], const float (&cornerZ)[4]) const;
    void BuildTree(HatMesh& mesh, GroundMaterials materials, HatRecordWriter* writer);
    void BuildNode(BuildState& state, int32_t node, uint32_t begin, uint32_t end);
    float FindSplit(BuildState& state, int direction, uint32_t begin, uint32_t end, uint32_t* leftCount,
                    float (&ranges)[4]);
    bool ReadNode(HatRecordReader& reader, int32_t node, int depth, const std::vector<HatPoint>& vertices,
                  GroundMaterials materials);
    bool ReadPatch(HatRecordReader& reader, int32_t patch, const std::vector<HatPoint>& vertices,
                   GroundMaterials materials);

    // While a file is read: every patch's corners in plan, for its overlap marks.
    std::vector<HatPlanTriangle> readPlan_;

    // Fills the edge neighbours of every patch from its corners' identities in plan.
    void FindNeighbours(const std::vector<HatPlanTriangle>& corners);

    std::vector<HatPoly> patches_;
    std::vector<int32_t> neighbours_; // three per patch
    std::vector<HatNode> nodes_;
    double originX_ = 0.0;
    double inverseWidthX_ = 0.0;
    double originZ_ = 0.0;
    double inverseWidthZ_ = 0.0;
    int32_t grid_[kGridSize * kGridSize];
    // While a file is read: the patch and node counts its header promises.
    int64_t readPatchLimit_ = 0;
    int64_t readNodeLimit_ = 0;
    // Projection factors by mirror flag and direction index: S[k] and +-S[7 - k], S[k] = sin(k pi / 14).
    float dirX_[2][8] = {};
    float dirZ_[2][8] = {};
};

// The cache path of a scene: the log folder, "HAT\", the scene file's name (after its last separator)
// without its extension, and ".hat". Only the file name loses its extension, never a folder.
std::string HatCachePath(const char* logFolder, const char* sceneFile);
// True when the cache exists and is newer than the scene, its archive and the terrain file (a missing source
// counts as old; a scene path without ".SCN" never has a fresh cache).
bool HatCacheIsFresh(const HatCacheFiles& files);
