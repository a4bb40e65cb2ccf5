#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/mts_writer.h"

// The meshes of the generated tracks: a material table and a mesh builder that collects faces by material
// and writes MTS 4.10 files. Shared by the track builder and its scenery.
namespace tools {

struct V3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, double s);
V3 Cross(V3 a, V3 b);
double Dot(V3 a, V3 b);
V3 Unit(V3 v);

// A triangle of the drivable ground (road, kerbs, run-off, pit apron) as the scene holds it: its corners in
// the order of the mesh's face, wound so that (p0 - p1) x (p2 - p1) points up.
struct GroundFace {
    float p[3][3];
    int32_t surface; // TrackSurfaceId
};

// The track surfaces of the generated circuits, in the order of their [FEEDBACK] sections in terrain.ini (a
// ground face's surface index is its place here).
enum TrackSurfaceId : int32_t {
    kSurfaceRoad,
    kSurfaceKerb,
    kSurfaceGrass,
    kSurfaceGravel,
    kSurfaceWall,
    kSurfaceTyreWall,
    kTrackSurfaceCount
};

// How a material is lit and drawn.
enum class Shading {
    kLit,        // per-vertex light from the sun and the ambient light
    kFullBright, // its own colours (lamps, signs that glow, the sky)
    kAdditive,   // added onto what lies behind (glows)
    kAlpha,      // blended by its picture's alpha (cloud layers)
};

// One material of the track meshes.
struct TrackMaterial {
    std::string name;     // at most 31 characters; surfaces match it by prefix
    std::string texture;  // the picture file (the first frame's name pattern for frame sets)
    int frames = 1;       // frame sets: chosen by the game, never stepped
    int32_t surface = -1; // TrackSurfaceId, -1 for none
    Shading shading = Shading::kLit;
    bool mipmaps = true;     // generated MIP levels
    bool background = false; // drawn first, behind everything (sky)
    bool clampU = false;
    bool clampV = false;
    bool doubleSided = false;
};

// The materials by their roles.
namespace mat {
const TrackMaterial& Road();
const TrackMaterial& Verge();
const TrackMaterial& RunoffAsphalt();
const TrackMaterial& PitApron();
const TrackMaterial& Kerb();
const TrackMaterial& Grass();
const TrackMaterial& Gravel();
const TrackMaterial& WallAds(int which); // two sets of boards
const TrackMaterial& Concrete();
const TrackMaterial& TyreWall();
const TrackMaterial& PitWall();
const TrackMaterial& Field();
const TrackMaterial& Marking();
const TrackMaterial& Chequer();
const TrackMaterial& PitFacade();
const TrackMaterial& Garage();
const TrackMaterial& Roof();
const TrackMaterial& Door();
const TrackMaterial& Tent();
constexpr int kMaxPitBoxes = 52;
const TrackMaterial& PitBox(int n); // "PBOX%02d", the garage's logo board, n below kMaxPitBoxes
const TrackMaterial& Crowd();
const TrackMaterial& Steel();
const TrackMaterial& Marshal();
const TrackMaterial& Bridge();
const TrackMaterial& Gantry();
const TrackMaterial& Sign();
// The TV helicopter's rotor disc "HELI": frame set 0 the blur of the turning blades, 1 the blades standing.
const TrackMaterial& Rotor();
const TrackMaterial& Lamps();
const TrackMaterial& StartLights();
const TrackMaterial& StartGlow();
const TrackMaterial& PitLight();
const TrackMaterial& PitGlow();
const TrackMaterial& Sky();
const TrackMaterial& Cloud(bool rain, int tile); // "WCCLOUDS" / "WCCLOUDR" and the tile letter A to D
const TrackMaterial& Leaves();
const TrackMaterial& Pine();
const TrackMaterial& Bark();
const TrackMaterial& Cone();
const TrackMaterial& TyreStack();
const TrackMaterial& Car();
const TrackMaterial& Trigger();
} // namespace mat

// Collects the faces of one mesh by material and writes it as MTS 4.10. Every face gets its own vertices; the
// chunks of a material continue in a new chunk when the 16-bit vertex numbers run out.
class TrackMesh {
public:
    struct Corner {
        V3 p;
        double u = 0.0;
        double v = 0.0;
        V3 n{0.0, 1.0, 0.0};
    };

    // A triangle whose drawn side faces `facing`. The engine draws the faces that appear counter-clockwise
    // on screen and takes (c - a) x (b - a) of a face a, b, c as the side its probes enter from, so each
    // triangle is wound with (b - a) x (c - a) pointing away from the side it faces.
    void Triangle(const TrackMaterial& material, Corner a, Corner b, Corner c, V3 facing,
                  uint32_t colour = 0xFFFFFFFF);
    // A quad of corners in order round its edge: two triangles.
    void Quad(const TrackMaterial& material, const Corner& a, const Corner& b, const Corner& c,
              const Corner& d, V3 facing, uint32_t colour = 0xFFFFFFFF);
    // A flat quad with one normal and texture coordinates (0,0) (u,0) (u,v) (0,v) at its corners in order.
    void Panel(const TrackMaterial& material, V3 p0, V3 p1, V3 p2, V3 p3, V3 normal, double u = 1.0,
               double v = 1.0);
    // A box on the ground: centre of its base, size along its own x (across), y (up), z (along), turned
    // by yaw (rad) about the vertical; the sides' pictures repeat every `repeat` m (0: once per face); the
    // bottom is left out.
    void Box(const TrackMaterial& material, V3 base, V3 size, double yaw, double repeat = 0.0);
    // An upright cylinder or cone: base centre, radii at bottom and top, height, sides; picture once round.
    void Cylinder(const TrackMaterial& material, V3 base, double bottomRadius, double topRadius,
                  double height, int sides, bool cap = true);
    // A rounded blob (a tree's crown): an ellipsoid of the radii about its centre, in rings and sides.
    void Blob(const TrackMaterial& material, V3 centre, V3 radii, int rings, int sides);

    // Adds a bone; the vertices added from now on follow it.
    void Bone(const std::string& name);

    // The ground faces of the faces added from now on go to out (materials of a drivable surface only).
    void RecordGround(std::vector<GroundFace>* out) { ground_ = out; }

    int32_t FaceCount() const { return static_cast<int32_t>(mesh_.faces.size()); }
    bool Empty() const { return mesh_.faces.empty(); }
    std::vector<uint8_t> Write();

private:
    MtsChunk& ChunkFor(const TrackMaterial& material);

    MtsMesh mesh_;
    uint32_t bone_ = 0;
    std::vector<GroundFace>* ground_ = nullptr;
    std::map<std::string, int32_t> chunkOf_;
    std::map<std::string, uint32_t> libraryIndexOf_;
    // Per chunk: its vertices by their bytes, so that faces that meet share them.
    std::vector<std::map<std::array<uint32_t, 10>, uint16_t>> sharedVertices_;
};

// The MTS material record of a track material.
MtsMaterial ToMtsMaterial(const TrackMaterial& material);

} // namespace tools
