#include "lib/track_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "lib/anm_writer.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "lib/track_aiw.h"
#include "lib/track_loose.h"

namespace tools {
namespace {

constexpr float kPi = 3.14159265358979f;
// A chunk's vertices are numbered with 16 bits; whole quads of four vertices fit below this.
constexpr size_t kMaxChunkVertices = 65532;
// Side of the solid-colour bitmaps, pixels.
constexpr int32_t kBitmapSide = 16;
// Surface heights: the road and kerbs lie a little above the ground so that the depth test keeps them apart.
constexpr float kGroundY = 0.0f;
constexpr float kRoadY = 0.03f;
constexpr float kKerbY = 0.05f;
// The run-off grass between each kerb and its wall: the drivable grass, laid over the ground tiles (which
// only show the land around and under the circuit and are no ground of the height tree, so that no
// driven surface lies over another).
constexpr float kRunoffY = 0.02f;
// The run-off grass goes on under and behind each wall this far (m): a wheel that a hit pushes past the
// wall's foot still stands on ground, instead of dropping and being thrown up when it comes back.
constexpr float kGroundBeyondWall = 3.0f;
// The main camera: height above the road, distance behind the start line.
constexpr float kCameraHeight = 1.5f;
constexpr float kCameraBehindStart = 40.0f;
constexpr float kTriggerHeight = 4.0f;
// The high camera beyond the far turn.
constexpr float kTvHeight = 40.0f;
// Buildings stand behind the main camera, at least this far from it.
constexpr float kObjectClearance = 45.0f;
// The turning sign beside the pit building: a pole and a board that turns about it once in kSignTurnKeys - 1
// keys of kSignKeysPerSecond.
constexpr float kSignPoleHeight = 5.0f;
constexpr float kSignBoardWidth = 4.0f;
constexpr float kSignBoardHeight = 1.5f;
constexpr int kSignTurnKeys = 9;
constexpr float kSignKeysPerSecond = 2.0f;
// Limits of the counts a caller asks for: instance names stay short and the scene stays of a size the
// engine loads in reasonable time.
constexpr int kMaxRoadStrips = 256;
constexpr int kMaxInstancesOfAKind = 1000;
constexpr int kMaxGroundTiles = 16;
constexpr int kMaxGroundCells = 64;
constexpr int kMaxCarSegments = 64;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One material of the track: a name and the solid colour of its bitmap; a light's material has one
// bitmap per state instead (frames above 1), drawn by LightFrame.
struct TrackMaterial {
    const char* name;
    uint32_t color;
    int frames = 1;
};

enum MaterialId {
    kMatGrass,
    kMatRoad,
    kMatKerbRed,
    kMatKerbWhite,
    kMatWall,
    kMatPitBuilding,
    kMatGrandstand,
    kMatMarshalPost,
    kMatCar,
    kMatTrigger,
    kMatSign,
    kMatStartLight,
    kMatStartGlow,
    kMatPitLight,
    kMatPitGlow,
    kMaterialCount
};

constexpr TrackMaterial kMaterials[kMaterialCount] = {
    {"TRK_GRASS", TrackColors::kGrass},
    {"TRK_ROAD", TrackColors::kRoad},
    {"TRK_KERBRED", TrackColors::kKerbRed},
    {"TRK_KERBWHITE", TrackColors::kKerbWhite},
    {"TRK_WALL", TrackColors::kWall},
    {"TRK_PITS", TrackColors::kPitBuilding},
    {"TRK_STAND", TrackColors::kGrandstand},
    {"TRK_MARSHAL", TrackColors::kMarshalPost},
    {"TRK_CAR", TrackColors::kCar},
    {"TRK_TRIGGER", TrackColors::kTrigger},
    {"TRK_SIGN", TrackColors::kSign},
    {"TRK_STLITE", 0, 6},
    {"TRK_STGLOW", 0, 6},
    {"TRK_PTLIT", 0, 5},
    {"TRK_PTGLOW", 0, 5},
};

// The lights' frames never step by themselves: race control sets the frame of each light's instances.
constexpr float kLightFrameTime = 1.0e6f; // s
// The start-light gantry over the start line: its lamp box (m), and the pit lights' boxes beside the pit
// lane's ends.
constexpr float kStartLightWidth = 6.0f;
constexpr float kStartLightHeight = 1.2f;
constexpr float kStartLightDepth = 0.3f;
constexpr float kStartLightY = 6.5f; // bottom of the box above the ground
constexpr float kPitLightWidth = 0.4f;
constexpr float kPitLightHeight = 0.8f;
constexpr float kPitLightY = 1.6f;

// Frame `frame` of a light material's bitmap. The gantry's lamp shows that many of its five lamps red
// (the rest dark grey) on black; its glow is a dark red halo that grows brighter with the lamps. A pit
// light is green in frame 1, red in frame 2, dark otherwise; its glow is the same colour, paler.
Image LightFrame(MaterialId id, int frame) {
    constexpr int kSide = 64;
    if (id == kMatStartLight || id == kMatStartGlow) {
        const uint32_t back =
            id == kMatStartLight ? 0xFF101010u : 0xFF000000u | (0x30u + 0x20u * frame) << 16;
        Image image(kSide, kSide, back);
        if (id == kMatStartLight) {
            for (int lamp = 0; lamp < 5; ++lamp) {
                image.Fill(lamp * 12 + 4, 24, 8, 16, lamp < frame ? 0xFFFF1010u : 0xFF404040u);
            }
        }
        return image;
    }
    uint32_t colour = 0xFF202020u;
    if (frame == 1) {
        colour = id == kMatPitLight ? 0xFF10E010u : 0xFF80F080u;
    } else if (frame == 2) {
        colour = id == kMatPitLight ? 0xFFE01010u : 0xFFF08080u;
    }
    return Image(kSide, kSide, colour);
}

// The surface of terrain.ini that covers a material; -1 for materials that are no track surface.
int32_t SurfaceOf(MaterialId id) {
    switch (id) {
    case kMatRoad:
        return kSurfaceRoad;
    case kMatKerbRed:
    case kMatKerbWhite:
        return kSurfaceKerb;
    case kMatGrass:
        return kSurfaceGrass;
    case kMatWall:
        return kSurfaceWall;
    default:
        return -1;
    }
}

// The surfaces: grip falls from road to kerb to grass, the grass rolls heavily and sinks, the walls give no
// grip (they are no ground) but spark and scrape.
constexpr TrackSurface kSurfaces[kTrackSurfaceCount] = {
    {"TRK_ROAD", 1.00f, 0.78f, 0.0f, 0.004f, 14.0f, 0.0f, 0.50f, 0, 0, true, "DRY"},
    {"TRK_KERB", 0.95f, 0.65f, 0.0f, 0.020f, 3.0f, 0.0f, 0.50f, 0, 0, true, "RUMBLE"},
    {"TRK_GRASS", 0.60f, 0.40f, 3000.0f, 0.040f, 4.0f, 0.02f, 0.70f, 0, 0, false, "GRASS"},
    {"TRK_WALL", 0.00f, 0.00f, 0.0f, 0.000f, 3.0f, 0.0f, 0.35f, 1, 1, false, "SOLIDWALL"},
};

std::string BitmapName(MaterialId id) {
    return std::string(kMaterials[id].name) + ".BMP";
}

// Collects the triangles of one mesh by material and writes it as MTS 4.10. Every quad gets its own four
// vertices; the chunks of a material continue in a new chunk when the 16-bit vertex numbers run out.
class MeshBuilder {
public:
    // A quad p0 p1 p2 p3 (around its edge) whose drawn side faces `normal`. The engine draws the faces that
    // appear counter-clockwise on screen and takes (c - a) x (b - a) of a face a, b, c as the side its probes
    // enter from, so each triangle is wound with (b - a) x (c - a) pointing away from the normal.
    void AddQuad(MaterialId material, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, Vec3 normal, float uScale = 1.0f,
                 float vScale = 1.0f) {
        if (Dot(Cross(p1 - p0, p2 - p0), normal) > 0.0f) {
            std::swap(p1, p3);
        }
        MtsChunk& chunk = ChunkFor(material);
        const uint16_t base = static_cast<uint16_t>(chunk.vertices.size());
        const Vec3 corners[4] = {p0, p1, p2, p3};
        if (ground_ != nullptr && material != kMatWall && SurfaceOf(material) >= 0) {
            constexpr int kFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& face : kFaces) {
                GroundFace g;
                for (int k = 0; k < 3; ++k) {
                    g.p[k][0] = corners[face[k]].x;
                    g.p[k][1] = corners[face[k]].y;
                    g.p[k][2] = corners[face[k]].z;
                }
                g.surface = SurfaceOf(material);
                ground_->push_back(g);
            }
        }
        const float us[4] = {0.0f, uScale, uScale, 0.0f};
        const float vs[4] = {0.0f, 0.0f, vScale, vScale};
        for (int i = 0; i < 4; ++i) {
            MtsVertex v;
            v.position[0] = corners[i].x;
            v.position[1] = corners[i].y;
            v.position[2] = corners[i].z;
            v.normal[0] = normal.x;
            v.normal[1] = normal.y;
            v.normal[2] = normal.z;
            v.u = us[i];
            v.v = vs[i];
            v.bone = bone_;
            chunk.vertices.push_back(v);
        }
        const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
        const int32_t chunkIndex = static_cast<int32_t>(&chunk - mesh_.chunks.data());
        for (int t = 0; t < 2; ++t) {
            MtsFace face;
            for (int k = 0; k < 3; ++k) {
                const uint16_t index = static_cast<uint16_t>(base + triangles[3 * t + k]);
                chunk.indices.push_back(index);
                face.vertices[k] = index;
            }
            face.chunk = chunkIndex;
            face.normal = static_cast<int32_t>(mesh_.normals.size());
            MtsNormal n;
            n.n[0] = normal.x;
            n.n[1] = normal.y;
            n.n[2] = normal.z;
            mesh_.normals.push_back(n);
            mesh_.faces.push_back(face);
        }
    }

    // A box standing on y = base with its four sides and top drawn outward; size along x, y, z.
    void AddBox(MaterialId material, Vec3 centre, Vec3 size) {
        const float hx = size.x * 0.5f;
        const float hz = size.z * 0.5f;
        const float y0 = centre.y;
        const float y1 = centre.y + size.y;
        auto at = [&](float sx, float y, float sz) {
            return Vec3{centre.x + sx * hx, y, centre.z + sz * hz};
        };
        AddQuad(material, at(-1, y1, -1), at(1, y1, -1), at(1, y1, 1), at(-1, y1, 1), {0, 1, 0});
        AddQuad(material, at(-1, y0, -1), at(1, y0, -1), at(1, y1, -1), at(-1, y1, -1), {0, 0, -1});
        AddQuad(material, at(-1, y0, 1), at(1, y0, 1), at(1, y1, 1), at(-1, y1, 1), {0, 0, 1});
        AddQuad(material, at(-1, y0, -1), at(-1, y0, 1), at(-1, y1, 1), at(-1, y1, -1), {-1, 0, 0});
        AddQuad(material, at(1, y0, -1), at(1, y0, 1), at(1, y1, 1), at(1, y1, -1), {1, 0, 0});
    }

    // Adds a bone; the vertices of the quads added from now on follow it (their positions are relative to
    // the bone's matrix, which the animation sets).
    void AddBone(const std::string& name) {
        MtsBone bone;
        bone.name = name;
        bone_ = static_cast<uint32_t>(mesh_.bones.size());
        mesh_.bones.push_back(bone);
    }

    int32_t FaceCount() const { return static_cast<int32_t>(mesh_.faces.size()); }

    // The ground faces of the quads added from now on go to out (walls excluded).
    void RecordGround(std::vector<GroundFace>* out) { ground_ = out; }

    std::vector<uint8_t> Write() {
        ComputeBox(mesh_);
        return WriteMts410(mesh_);
    }

    // The library holds only the materials the mesh uses, in the order of first use.
private:
    MtsChunk& ChunkFor(MaterialId material) {
        auto found = chunkOf_.find(material);
        if (found != chunkOf_.end() &&
            mesh_.chunks[static_cast<size_t>(found->second)].vertices.size() + 4 <= kMaxChunkVertices) {
            return mesh_.chunks[static_cast<size_t>(found->second)];
        }
        uint32_t libraryIndex = 0;
        auto listed = libraryIndexOf_.find(material);
        if (listed == libraryIndexOf_.end()) {
            libraryIndex = static_cast<uint32_t>(mesh_.materials.size());
            libraryIndexOf_[material] = libraryIndex;
            mesh_.materials.push_back(MakeMaterial(material));
        } else {
            libraryIndex = listed->second;
        }
        MtsChunk chunk;
        chunk.material = libraryIndex;
        mesh_.chunks.push_back(chunk);
        chunkOf_[material] = static_cast<int32_t>(mesh_.chunks.size() - 1);
        return mesh_.chunks.back();
    }

    static MtsMaterial MakeMaterial(MaterialId id) {
        MtsMaterial material;
        material.name = kMaterials[id].name;
        MtsStage stage;
        stage.texture = BitmapName(id);
        if (kMaterials[id].frames > 1) {
            stage.frameCount = kMaterials[id].frames;
            for (int f = 0; f < stage.frameCount; ++f) {
                stage.frameList.push_back(f);
            }
            stage.playbackMode = 2;
            stage.frameTime = kLightFrameTime;
        }
        material.stages.push_back(stage);
        return material;
    }

    MtsMesh mesh_;
    uint32_t bone_ = 0;
    std::vector<GroundFace>* ground_ = nullptr;
    std::map<MaterialId, int32_t> chunkOf_;
    std::map<MaterialId, uint32_t> libraryIndexOf_;
};

// A point of the centreline with the unit heading of travel and the unit vector towards the outside of the
// circuit (both horizontal).
struct CentrePoint {
    Vec3 position;
    Vec3 heading;
    Vec3 outward;
};

struct Dimensions {
    float straight;
    float radius;
    float roadHalf;
    float kerb;
    float wallOffset;
    float wallHeight;
};

CentrePoint MakePoint(float x, float z, float hx, float hz) {
    CentrePoint p;
    p.position = {x, 0.0f, z};
    p.heading = {hx, 0.0f, hz};
    // Driven counter-clockwise seen from above, the outside is on the right of the heading.
    p.outward = {hz, 0.0f, -hx};
    return p;
}

// The closed centreline: main straight (+z at x = r), far turn, back straight (-z at x = -r), near turn.
// The last point equals the first.
std::vector<CentrePoint> Centreline(const Dimensions& d, float segmentLength) {
    const int straightSegments = std::max(1, static_cast<int>(std::ceil(d.straight / segmentLength)));
    const int turnSegments = std::max(2, static_cast<int>(std::ceil(kPi * d.radius / segmentLength)));
    std::vector<CentrePoint> points;
    const float half = d.straight * 0.5f;
    for (int i = 0; i < straightSegments; ++i) {
        points.push_back(MakePoint(
            d.radius, -half + d.straight * static_cast<float>(i) / static_cast<float>(straightSegments), 0.0f,
            1.0f));
    }
    for (int i = 0; i < turnSegments; ++i) {
        const float a = kPi * static_cast<float>(i) / static_cast<float>(turnSegments);
        points.push_back(
            MakePoint(d.radius * std::cos(a), half + d.radius * std::sin(a), -std::sin(a), std::cos(a)));
    }
    for (int i = 0; i < straightSegments; ++i) {
        points.push_back(MakePoint(
            -d.radius, half - d.straight * static_cast<float>(i) / static_cast<float>(straightSegments), 0.0f,
            -1.0f));
    }
    for (int i = 0; i < turnSegments; ++i) {
        const float a = kPi + kPi * static_cast<float>(i) / static_cast<float>(turnSegments);
        points.push_back(
            MakePoint(d.radius * std::cos(a), -half + d.radius * std::sin(a), -std::sin(a), std::cos(a)));
    }
    points.push_back(points.front());
    return points;
}

// The centreline's point at lap distance s (m) from the start line, along the way of travel.
CentrePoint PointAtLapDistance(const Dimensions& d, float s) {
    const float half = d.straight * 0.5f;
    const float turn = kPi * d.radius;
    if (s < half) {
        return MakePoint(d.radius, s, 0.0f, 1.0f);
    }
    s -= half;
    if (s < turn) {
        const float a = s / d.radius;
        return MakePoint(d.radius * std::cos(a), half + d.radius * std::sin(a), -std::sin(a), std::cos(a));
    }
    s -= turn;
    if (s < d.straight) {
        return MakePoint(-d.radius, half - s, 0.0f, -1.0f);
    }
    s -= d.straight;
    if (s < turn) {
        const float a = kPi + s / d.radius;
        return MakePoint(d.radius * std::cos(a), -half + d.radius * std::sin(a), -std::sin(a), std::cos(a));
    }
    return MakePoint(d.radius, -half + (s - turn), 0.0f, 1.0f);
}

Vec3 Lateral(const CentrePoint& p, float offset, float y) {
    Vec3 v = p.position + p.outward * offset;
    v.y = y;
    return v;
}

// The road and kerbs (into mesh) and walls (into walls) of the segments from `first` to `last` (exclusive)
// of the centreline.
void AddSegments(MeshBuilder& mesh, MeshBuilder& walls, const std::vector<CentrePoint>& line, size_t first,
                 size_t last, const Dimensions& d, int roadStrips) {
    const Vec3 up{0.0f, 1.0f, 0.0f};
    for (size_t i = first; i < last; ++i) {
        const CentrePoint& a = line[i];
        const CentrePoint& b = line[i + 1];
        for (int s = 0; s < roadStrips; ++s) {
            const float u0 =
                -d.roadHalf + 2.0f * d.roadHalf * static_cast<float>(s) / static_cast<float>(roadStrips);
            const float u1 =
                -d.roadHalf + 2.0f * d.roadHalf * static_cast<float>(s + 1) / static_cast<float>(roadStrips);
            mesh.AddQuad(kMatRoad, Lateral(a, u0, kRoadY), Lateral(a, u1, kRoadY), Lateral(b, u1, kRoadY),
                         Lateral(b, u0, kRoadY), up);
        }
        // Kerbs alternate red and white from segment to segment.
        const MaterialId kerb = i % 2 == 0 ? kMatKerbRed : kMatKerbWhite;
        for (float side : {-1.0f, 1.0f}) {
            const float inner = side * d.roadHalf;
            const float outer = side * (d.roadHalf + d.kerb);
            mesh.AddQuad(kerb, Lateral(a, inner, kKerbY), Lateral(a, outer, kKerbY),
                         Lateral(b, outer, kKerbY), Lateral(b, inner, kKerbY), up);
            const float end = side * (d.wallOffset + kGroundBeyondWall);
            mesh.AddQuad(kMatGrass, Lateral(a, outer, kRunoffY), Lateral(a, end, kRunoffY),
                         Lateral(b, end, kRunoffY), Lateral(b, outer, kRunoffY), up);
            // Each wall faces the road.
            const float w = side * d.wallOffset;
            const Vec3 facing = a.outward * -side;
            walls.AddQuad(kMatWall, Lateral(a, w, kGroundY), Lateral(b, w, kGroundY),
                          Lateral(b, w, d.wallHeight), Lateral(a, w, d.wallHeight), facing);
        }
    }
}

float Clamped(float value, float low, float high) {
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

std::string Format(const char* format, double a = 0, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string NumberedName(const char* stem, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.2d", stem, n);
    return text;
}

// The ambient sound an instance carries as its SPECIAL2 value: the grandstand's crowd (1), air horns from
// the marshal post beside it (2), the announcer at the pit building (6).
std::string AmbientMark(const std::string& name) {
    const int kind = name == "GRANDSTAND" ? 1 : name == "MARSHALPOST" ? 2 : name == "PITBUILDING" ? 6 : 0;
    return kind != 0 ? "  SPECIAL2=(" + std::to_string(kind) + ")\n" : "";
}

// One INSTANCE block of a static mesh.
std::string InstanceBlock(const std::string& name, const std::string& meshFile, const std::string& extra) {
    return "INSTANCE=" + name + "\n{\n  MESHFILE=" + meshFile + "\n" + extra + "}\n";
}

} // namespace

TrackScene BuildTrack(const TrackOptions& requested) {
    TrackOptions o = requested;
    o.straightLength = Clamped(o.straightLength, 1.0f, 5000.0f);
    o.turnRadius = Clamped(o.turnRadius, 1.0f, 2000.0f);
    o.roadWidth = Clamped(o.roadWidth, 0.1f, 100.0f);
    o.kerbWidth = Clamped(o.kerbWidth, 0.05f, 10.0f);
    o.runoffWidth = Clamped(o.runoffWidth, 0.05f, 100.0f);
    o.wallHeight = Clamped(o.wallHeight, 0.05f, 50.0f);
    o.segmentLength = Clamped(o.segmentLength, 0.05f, 1000.0f);
    o.roadStrips = std::clamp(o.roadStrips, 1, kMaxRoadStrips);
    o.sections = std::clamp(o.sections, 1, kMaxInstancesOfAKind);
    o.groundTiles = std::clamp(o.groundTiles, 1, kMaxGroundTiles);
    o.groundCells = std::clamp(o.groundCells, 1, kMaxGroundCells);
    o.cars = std::clamp(o.cars, 0, kMaxInstancesOfAKind);
    o.carSegments = std::clamp(o.carSegments, 1, kMaxCarSegments);

    Dimensions d;
    d.straight = o.straightLength;
    d.radius = o.turnRadius;
    d.roadHalf = o.roadWidth * 0.5f;
    d.kerb = o.kerbWidth;
    d.wallOffset = d.roadHalf + d.kerb + o.runoffWidth;
    d.wallHeight = o.wallHeight;

    TrackScene scene;
    scene.scnName = o.name + ".scn";
    scene.masName = o.name + ".mas";
    TrackLayout& layout = scene.layout;
    layout.straightX = d.radius;
    layout.straightStartZ = -d.straight * 0.5f;
    layout.straightEndZ = d.straight * 0.5f;
    layout.roadY = kRoadY;
    layout.kerbY = kKerbY;
    layout.groundY = kGroundY;
    layout.runoffY = kRunoffY;
    layout.roadHalfWidth = d.roadHalf;
    layout.kerbOuterOffset = d.roadHalf + d.kerb;
    layout.wallOffset = d.wallOffset;
    layout.groundBeyondWall = kGroundBeyondWall;
    layout.wallHeight = d.wallHeight;
    layout.startLineZ = 0.0f;
    layout.triggerHeight = kTriggerHeight;
    layout.cameraPosition[0] = d.radius;
    layout.cameraPosition[1] = kRoadY + kCameraHeight;
    layout.cameraPosition[2] = layout.startLineZ - kCameraBehindStart;
    layout.objectClearance = kObjectClearance;

    std::string blocks;
    auto addMesh = [&](const std::string& file, MeshBuilder& mesh, bool drawn) {
        if (drawn) {
            scene.faceCount += mesh.FaceCount();
        }
        scene.archived.push_back({file, mesh.Write()});
    };

    // Track sections: the segments shared out evenly, in driving order.
    const std::vector<CentrePoint> line = Centreline(d, o.segmentLength);
    const size_t segments = line.size() - 1;
    const size_t sections = std::min(static_cast<size_t>(o.sections), segments);
    for (size_t s = 0; s < sections; ++s) {
        MeshBuilder mesh;
        MeshBuilder walls;
        mesh.RecordGround(&scene.groundFaces);
        AddSegments(mesh, walls, line, segments * s / sections, segments * (s + 1) / sections, d,
                    o.roadStrips);
        const std::string name = NumberedName("TRACK", static_cast<int>(s));
        addMesh(name + ".MTS", mesh, true);
        blocks += InstanceBlock(name, name + ".MTS", "  HATTARGET=TRUE\n  SHADOWRECEIVER=TRUE\n");
        const std::string wallName = NumberedName("WALL", static_cast<int>(s));
        addMesh(wallName + ".MTS", walls, true);
        blocks += InstanceBlock(wallName, wallName + ".MTS", "  COLLTARGET=TRUE\n  SHADOWRECEIVER=TRUE\n");
        scene.instanceCount += 2;
    }

    // The ground: grass tiles over the whole circuit and a margin around it.
    const float margin = d.wallOffset + 60.0f;
    const float minX = -d.radius - margin;
    const float maxX = d.radius + margin;
    const float minZ = -d.straight * 0.5f - d.radius - margin;
    const float maxZ = d.straight * 0.5f + d.radius + margin;
    for (int tx = 0; tx < o.groundTiles; ++tx) {
        for (int tz = 0; tz < o.groundTiles; ++tz) {
            MeshBuilder mesh;
            for (int cx = 0; cx < o.groundCells; ++cx) {
                for (int cz = 0; cz < o.groundCells; ++cz) {
                    const int n = o.groundTiles * o.groundCells;
                    const int gx = tx * o.groundCells + cx;
                    const int gz = tz * o.groundCells + cz;
                    const float x0 = minX + (maxX - minX) * static_cast<float>(gx) / static_cast<float>(n);
                    const float x1 =
                        minX + (maxX - minX) * static_cast<float>(gx + 1) / static_cast<float>(n);
                    const float z0 = minZ + (maxZ - minZ) * static_cast<float>(gz) / static_cast<float>(n);
                    const float z1 =
                        minZ + (maxZ - minZ) * static_cast<float>(gz + 1) / static_cast<float>(n);
                    mesh.AddQuad(kMatGrass, {x0, kGroundY, z0}, {x1, kGroundY, z0}, {x1, kGroundY, z1},
                                 {x0, kGroundY, z1}, {0, 1, 0});
                }
            }
            const std::string name = NumberedName("GROUND", tx * o.groundTiles + tz);
            addMesh(name + ".MTS", mesh, true);
            blocks += InstanceBlock(name, name + ".MTS", "  SHADOWRECEIVER=TRUE\n");
            ++scene.instanceCount;
        }
    }

    // The timing trigger: wall to wall across the start line, never drawn; its front faces the cars.
    {
        MeshBuilder mesh;
        const float x = d.radius;
        const float z = layout.startLineZ;
        mesh.AddQuad(kMatTrigger, {x - d.wallOffset, kGroundY, z}, {x + d.wallOffset, kGroundY, z},
                     {x + d.wallOffset, kTriggerHeight, z}, {x - d.wallOffset, kTriggerHeight, z},
                     {0, 0, -1});
        addMesh("TIMING.MTS", mesh, false);
        blocks += InstanceBlock(kFinishLineName, "TIMING.MTS",
                                "  COLLTARGET=TRUE\n  RENDER=FALSE\n  RESPONSE=VEHICLE,TIMING\n");
        ++scene.instanceCount;
    }
    // The sector lines at a third and two thirds of the lap, wall to wall like the finish line; the pit
    // lane's entry and exit lines across the lane only, where it runs at its full offset.
    {
        const float lap = 2.0f * d.straight + 2.0f * kPi * d.radius;
        auto across = [&](const char* name, const char* file, const CentrePoint& p, float from, float to,
                          const char* response) {
            MeshBuilder mesh;
            const Vec3 a = Lateral(p, from, kGroundY);
            const Vec3 b = Lateral(p, to, kGroundY);
            mesh.AddQuad(kMatTrigger, a, b, {b.x, kTriggerHeight, b.z}, {a.x, kTriggerHeight, a.z},
                         p.heading * -1.0f);
            addMesh(file, mesh, false);
            blocks += InstanceBlock(name, file,
                                    std::string("  COLLTARGET=TRUE\n  RENDER=FALSE\n  RESPONSE=VEHICLE,") +
                                        response + "\n");
            ++scene.instanceCount;
        };
        across(kSector1LineName, "SECTOR1.MTS", PointAtLapDistance(d, lap / 3.0f), -d.wallOffset,
               d.wallOffset, "TIMING");
        across(kSector2LineName, "SECTOR2.MTS", PointAtLapDistance(d, 2.0f * lap / 3.0f), -d.wallOffset,
               d.wallOffset, "TIMING");
        const TrackAIWLayout pits = AIWLayoutOf(layout);
        const float laneFrom = pits.pitLaneOffset - pits.pitLaneHalfWidth;
        const float laneTo = pits.pitLaneOffset + pits.pitLaneHalfWidth;
        across(kPitInLineName, "PITIN.MTS", MakePoint(d.radius, pits.pitLaneFirstZ, 0.0f, 1.0f), laneFrom,
               laneTo, "PITSTOP");
        across(kPitOutLineName, "PITOUT.MTS", MakePoint(d.radius, pits.pitLaneLastZ, 0.0f, 1.0f), laneFrom,
               laneTo, "PITSTOP");

        // The lights: the gantry over the start line facing the grid, the pit-exit light (01) and the
        // pit-entry light (02) beside the lane's ends on the pit-wall side. Each lamp and glow has a mesh
        // of its own, so that each instance shows its own frame.
        const float startX = d.radius;
        const float startZ = layout.startLineZ + 1.0f;
        layout.startLightPosition[0] = startX;
        layout.startLightPosition[1] = kStartLightY + kStartLightHeight * 0.5f;
        layout.startLightPosition[2] = startZ;
        auto light = [&](const char* name, MaterialId material, Vec3 centre, Vec3 size) {
            MeshBuilder mesh;
            mesh.AddBox(material, centre, size);
            addMesh(std::string(name) + ".MTS", mesh, true);
            blocks += InstanceBlock(name, std::string(name) + ".MTS", "  MOVEABLE=TRUE\n");
            ++scene.instanceCount;
        };
        light(kLightNames[0], kMatStartLight, {startX, kStartLightY, startZ},
              {kStartLightWidth, kStartLightHeight, kStartLightDepth});
        light(kLightNames[1], kMatStartGlow, {startX, kStartLightY - 0.2f, startZ + kStartLightDepth},
              {kStartLightWidth + 0.4f, kStartLightHeight + 0.4f, kStartLightDepth});
        const float pitX = d.radius + pits.pitLaneOffset - pits.pitLaneHalfWidth - 0.5f;
        const Vec3 lamp{kPitLightWidth, kPitLightHeight, kPitLightWidth};
        const Vec3 glow{kPitLightWidth + 0.2f, kPitLightHeight + 0.2f, kPitLightWidth * 0.5f};
        light(kLightNames[2], kMatPitLight, {pitX, kPitLightY, pits.pitLaneLastZ}, lamp);
        light(kLightNames[3], kMatPitGlow, {pitX, kPitLightY - 0.1f, pits.pitLaneLastZ + kPitLightWidth},
              glow);
        light(kLightNames[4], kMatPitLight, {pitX, kPitLightY, pits.pitLaneFirstZ}, lamp);
        light(kLightNames[5], kMatPitGlow, {pitX, kPitLightY - 0.1f, pits.pitLaneFirstZ + kPitLightWidth},
              glow);
    }
    AddLooseObjects({-d.radius, d.roadHalf + d.kerb, d.wallOffset, d.straight * 0.5f, kGroundY}, scene,
                    blocks);

    // Buildings, each a mesh around its own origin placed by POS and ORIENT, all behind the main camera.
    struct Building {
        const char* name;
        MaterialId material;
        Vec3 size;
        Vec3 position;
        float yaw;
    };
    const float behind = layout.cameraPosition[2] - kObjectClearance;
    const Building buildings[] = {
        {"PITBUILDING",
         kMatPitBuilding,
         {10.0f, 6.0f, 40.0f},
         {d.radius - d.wallOffset - 12.0f, 0, behind - 30},
         0},
        {"GRANDSTAND",
         kMatGrandstand,
         {12.0f, 9.0f, 50.0f},
         {d.radius + d.wallOffset + 14.0f, 0, behind - 40},
         0},
        {"MARSHALPOST",
         kMatMarshalPost,
         {2.5f, 3.0f, 2.5f},
         {d.radius + d.wallOffset + 4.0f, 0, behind},
         0.6f},
    };
    std::string paddock;
    for (const Building& b : buildings) {
        MeshBuilder mesh;
        mesh.AddBox(b.material, {0, 0, 0}, b.size);
        addMesh(std::string(b.name) + ".MTS", mesh, true);
        layout.maxObjectHeight = std::max(layout.maxObjectHeight, b.size.y);
        blocks += InstanceBlock(b.name, std::string(b.name) + ".MTS",
                                Format("  POS=(%.2f,%.2f,%.2f)\n", b.position.x, b.position.y, b.position.z) +
                                    Format("  ORIENT=(0,%.4f,0)\n", b.yaw) + AmbientMark(b.name));
        paddock += std::string("  INSTANCE=") + b.name + "\n";
        ++scene.instanceCount;
    }

    // The turning sign: a mesh with two bones whose animation places them in the world (a mesh with bones
    // is drawn where its bones are), started by the scene and looping.
    {
        const Vec3 at{d.radius - d.wallOffset - 4.0f, 0.0f, behind};
        MeshBuilder mesh;
        mesh.AddBone("POLE");
        mesh.AddBox(kMatSign, {0, 0, 0}, {0.3f, kSignPoleHeight, 0.3f});
        mesh.AddBone("BOARD");
        mesh.AddBox(kMatSign, {0, -kSignBoardHeight * 0.5f, 0}, {kSignBoardWidth, kSignBoardHeight, 0.2f});
        addMesh("SIGN.MTS", mesh, true);
        AnmAnimation turn;
        turn.name = "SIGN";
        turn.keysPerSecond = kSignKeysPerSecond;
        AnmChannel pole{"POLE", 0, {AnmKey{}}};
        pole.keys[0].position[0] = at.x;
        pole.keys[0].position[2] = at.z;
        AnmChannel board{"BOARD", 1, {}};
        for (int k = 0; k < kSignTurnKeys; ++k) {
            AnmKey key = AnmRotation(
                0.0f, 1.0f, 0.0f, 2.0f * kPi * static_cast<float>(k) / static_cast<float>(kSignTurnKeys - 1));
            key.position[0] = at.x;
            key.position[1] = kSignPoleHeight + kSignBoardHeight * 0.5f;
            key.position[2] = at.z;
            board.keys.push_back(key);
        }
        turn.channels = {pole, board};
        scene.archived.push_back({"SIGN.ANM", WriteAnm(turn)});
        layout.maxObjectHeight = std::max(layout.maxObjectHeight, kSignPoleHeight + kSignBoardHeight);
        blocks += InstanceBlock("SIGN", "SIGN.MTS",
                                "  MOVEABLE=TRUE\n  SHADOWCASTER=TRUE\n  ANIMFILE=SIGN.ANM AUTOSTART=TRUE\n");
        ++scene.instanceCount;
    }

    // Parked cars for benchmarks: moveable boxes spread along the centreline, facing the way of travel.
    if (o.cars > 0) {
        MeshBuilder mesh;
        const int n = o.carSegments;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const float x0 = -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(n);
                const float x1 = -0.9f + 1.8f * static_cast<float>(i + 1) / static_cast<float>(n);
                const float z0 = -2.2f + 4.4f * static_cast<float>(j) / static_cast<float>(n);
                const float z1 = -2.2f + 4.4f * static_cast<float>(j + 1) / static_cast<float>(n);
                mesh.AddQuad(kMatCar, {x0, 1.02f, z0}, {x1, 1.02f, z0}, {x1, 1.02f, z1}, {x0, 1.02f, z1},
                             {0, 1, 0});
            }
        }
        mesh.AddBox(kMatCar, {0, 0.1f, 0}, {1.8f, 0.9f, 4.4f});
        const int faces = mesh.FaceCount();
        addMesh("CAR.MTS", mesh, false);
        for (int c = 0; c < o.cars; ++c) {
            const CentrePoint& p = line[segments * static_cast<size_t>(c) / static_cast<size_t>(o.cars)];
            const float yaw = std::atan2(p.heading.x, p.heading.z);
            blocks +=
                InstanceBlock(NumberedName("CAR", c), "CAR.MTS",
                              "  MOVEABLE=TRUE\n" + std::string(o.carShadows ? "  SHADOWCASTER=TRUE\n" : "") +
                                  Format("  POS=(%.2f,%.2f,%.2f)\n", p.position.x, kRoadY, p.position.z) +
                                  Format("  ORIENT=(0,%.4f,0)\n", yaw));
            scene.carFaceCount += faces;
            ++scene.instanceCount;
        }
        layout.maxObjectHeight = std::max(layout.maxObjectHeight, 1.0f);
    }

    // The main view looks from the camera along +z, level; a view stores the negated camera position, which
    // is how the angles form of an SCN view gives it.
    const float* cam = layout.cameraPosition;
    const int sky[3] = {static_cast<int>(TrackColors::kSky >> 16 & 0xFF),
                        static_cast<int>(TrackColors::kSky >> 8 & 0xFF),
                        static_cast<int>(TrackColors::kSky & 0xFF)};
    const std::string viewCommon = Format("  COLOR=(%.0f,%.0f,%.0f) CLEAR=TRUE\n", sky[0], sky[1], sky[2]) +
                                   "  SIZE=(1.0,1.0) CENTER=(0.5,0.5)\n" +
                                   Format("  CLIPPLANES=(%.1f,%.1f)\n", layout.nearClip, layout.farClip);
    std::string views;
    views += "VIEW=MAINVIEW\n{\n" + Format("  POS=(%.3f,%.3f,%.3f)\n", -cam[0], -cam[1], -cam[2]) +
             "  ORIENT=(0,0,0)\n" + Format("  FOV=(%.1f,0)\n", layout.cameraFovDegrees) + viewCommon + "}\n";
    // A high camera outside the far turn, aimed at the start line on the main straight's centreline.
    const float tvZ = d.straight * 0.5f + d.radius + d.wallOffset + 15.0f;
    views += "VIEW=TV1\n{\n" + Format("  POS=(%.3f,%.3f,%.3f)\n", 0.0, kTvHeight, tvZ) +
             Format("  DIR=(%.3f,%.3f,%.3f)\n", d.radius, kRoadY - kTvHeight, layout.startLineZ - tvZ) +
             "  FOV=(50,0)\n" + viewCommon + "}\n";

    std::string lights;
    lights += "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  DIR=(0.3,-1.0,0.4)\n  COLOR=(255,250,235)\n  "
              "INTENSITY=(1.0)\n}\n";
    lights += "LIGHT=PITLAMP\n{\n  TYPE=STATICOMNI\n" +
              Format("  POS=(%.2f,8.0,%.2f)\n", buildings[0].position.x, buildings[0].position.z) +
              "  COLOR=(255,220,160)\n  RANGE=(0,40)\n  INTENSITY=(1.0)\n}\n";

    scene.scn = "// Generated by maketrack with its archive; rebuild both with it, do not edit.\n";
    scene.scn += "MASFILE=" + scene.masName + "\n";
    scene.scn += "GROUPMETHOD=DYNAMIC\n";
    // Full white ambient light keeps every surface at the colour of its bitmap.
    scene.scn += "AMBIENTCOLOR=(255,255,255)\n";
    scene.scn += views + lights + blocks;
    scene.scn += "GROUP=PADDOCK\n{\n" + paddock + "}\n";

    for (int id = 0; id < kMaterialCount; ++id) {
        const MaterialId material = static_cast<MaterialId>(id);
        if (kMaterials[id].frames > 1) {
            for (int f = 0; f < kMaterials[id].frames; ++f) {
                scene.archived.push_back({NumberedName(kMaterials[id].name, f) + ".BMP",
                                          EncodeBmp(LightFrame(material, f), BmpFormat::k24)});
            }
            continue;
        }
        const Image image(kBitmapSide, kBitmapSide, 0xFF000000 | kMaterials[id].color);
        scene.archived.push_back({BitmapName(material), EncodeBmp(image, BmpFormat::k24)});
    }
    return scene;
}

std::vector<uint8_t> BuildTrackArchive(const TrackScene& scene, bool compress) {
    MasPacker packer;
    for (const TrackFile& file : scene.archived) {
        if (!packer.Add(file.name, file.bytes, compress)) {
            return {};
        }
    }
    return packer.Build();
}

const TrackSurface* TrackSurfaces() {
    return kSurfaces;
}

std::string TerrainIni() {
    std::string text =
        "// Surfaces of the generated circuits, written by maketrack; do not edit. One [FEEDBACK] section\n"
        "// per surface, in the order the height-tree caches index them.\n";
    for (const TrackSurface& t : kSurfaces) {
        char section[512];
        std::snprintf(section, sizeof section,
                      "\n[FEEDBACK]\n"
                      "MATERIALS=\"%s\"\n"
                      "DRY=%.3f WET=%.3f RESISTANCE=%.1f\n"
                      "BUMPAMP=%.3f BUMPWAVELEN=%.1f SINK=%.3f\n"
                      "COLLFRICT=%.2f SPARKS=%d SCRAPING=%d\n"
                      "LEGAL=%s SOUND=%s\n",
                      t.materials, t.dry, t.wet, t.resistance, t.bumpAmplitude, t.bumpWavelength, t.sink,
                      t.collisionFriction, t.sparks, t.scraping, t.legal ? "TRUE" : "FALSE", t.sound);
        text += section;
    }
    return text;
}

bool WriteTerrainIni(const std::string& path, std::string* error) {
    const std::string text = TerrainIni();
    return WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

bool WriteTrack(const TrackScene& scene, const std::string& folder, bool compress, std::string* error) {
    const std::vector<uint8_t> archive = BuildTrackArchive(scene, compress);
    if (archive.empty()) {
        if (error != nullptr) {
            *error = "the archive could not be built";
        }
        return false;
    }
    if (!folder.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        if (failed) {
            if (error != nullptr) {
                *error = "cannot create the folder " + folder + ": " + failed.message();
            }
            return false;
        }
    }
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::vector<uint8_t> scn(scene.scn.begin(), scene.scn.end());
    return WriteFileBytes(base + scene.scnName, scn, error) &&
           WriteFileBytes(base + scene.masName, archive, error);
}

} // namespace tools
