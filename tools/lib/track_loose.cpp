#include "lib/track_loose.h"

#include <cmath>
#include <cstdio>

#include "lib/mts_writer.h"

namespace tools {
namespace {

constexpr float kPi = 3.14159265358979f;
// The floor under the objects lies this far (m) below the ground: below the run-off grass's and the road's
// drivable surfaces by more than the 1.5 cm a car's low probes reach under its wheels.
constexpr float kFloorDepth = 0.05f;
// The cones: six in a row 4 m apart, 2 m outside the kerb. A cone is 0.7 m high on a 0.4-m square base.
constexpr int kConeCount = 6;
constexpr float kConeSpacing = 4.0f;
constexpr float kConeFromKerb = 2.0f;
constexpr float kConeHeight = 0.7f;
constexpr float kConeRadius = 0.14f;
constexpr float kBaseHalf = 0.2f;
constexpr float kBaseHeight = 0.03f;
// The tyre stack: three tyres of 0.32 m radius, 0.25 m wide each, 1.5 m inside the wall.
constexpr float kStackRadius = 0.32f;
constexpr float kStackLength = 0.75f;
constexpr float kStackFromWall = 1.5f;
constexpr int kRoundSides = 8;

struct Point {
    float x;
    float y;
    float z;
};

Point Minus(Point a, Point b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point Cross(Point a, Point b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point Unit(Point v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Point{v.x / length, v.y / length, v.z / length} : Point{0.0f, 1.0f, 0.0f};
}

// A mesh of flat-shaded triangles, one chunk per material, each face facing the side its normal names (the
// side it is drawn from and that probes enter from), wound as the track's other meshes.
class LooseMesh {
public:
    void Triangle(const char* material, Point a, Point b, Point c, Point outward) {
        const Point turn = Cross(Minus(b, a), Minus(c, a));
        if (turn.x * outward.x + turn.y * outward.y + turn.z * outward.z > 0.0f) {
            std::swap(b, c);
        }
        const Point n = Unit(outward);
        MtsChunk& chunk = ChunkFor(material);
        const auto base = static_cast<uint16_t>(chunk.vertices.size());
        MtsFace face;
        for (int k = 0; k < 3; ++k) {
            const Point& p = k == 0 ? a : (k == 1 ? b : c);
            MtsVertex v;
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            chunk.vertices.push_back(v);
            const auto index = static_cast<uint16_t>(base + k);
            chunk.indices.push_back(index);
            face.vertices[k] = index;
        }
        face.chunk = static_cast<int32_t>(&chunk - mesh_.chunks.data());
        face.normal = static_cast<int32_t>(mesh_.normals.size());
        MtsNormal normal;
        normal.n[0] = n.x;
        normal.n[1] = n.y;
        normal.n[2] = n.z;
        mesh_.normals.push_back(normal);
        mesh_.faces.push_back(face);
    }

    // A quad p0 p1 p2 p3 (around its edge).
    void Quad(const char* material, Point p0, Point p1, Point p2, Point p3, Point outward) {
        Triangle(material, p0, p1, p2, outward);
        Triangle(material, p0, p2, p3, outward);
    }

    int32_t FaceCount() const { return static_cast<int32_t>(mesh_.faces.size()); }

    std::vector<uint8_t> Write() {
        ComputeBox(mesh_);
        return WriteMts410(mesh_);
    }

private:
    MtsChunk& ChunkFor(const char* material) {
        for (size_t i = 0; i < mesh_.materials.size(); ++i) {
            if (mesh_.materials[i].name == material) {
                return mesh_.chunks[i];
            }
        }
        MtsMaterial entry;
        entry.name = material;
        MtsStage stage;
        stage.texture = std::string(material) + ".BMP";
        entry.stages.push_back(stage);
        mesh_.materials.push_back(entry);
        MtsChunk chunk;
        chunk.material = static_cast<uint32_t>(mesh_.materials.size() - 1);
        mesh_.chunks.push_back(chunk);
        return mesh_.chunks.back();
    }

    MtsMesh mesh_;
};

// A traffic cone around its base's centre: a white square base plate and a red eight-sided cone on it.
LooseMesh Cone() {
    LooseMesh mesh;
    const float h = kBaseHalf;
    const float t = kBaseHeight;
    mesh.Quad("TRK_KERBWHITE", {-h, t, -h}, {h, t, -h}, {h, t, h}, {-h, t, h}, {0.0f, 1.0f, 0.0f});
    mesh.Quad("TRK_KERBWHITE", {-h, 0.0f, -h}, {h, 0.0f, -h}, {h, 0.0f, h}, {-h, 0.0f, h},
              {0.0f, -1.0f, 0.0f});
    const Point sides[4] = {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}};
    for (const Point& s : sides) {
        // The side's two corners: along the side's normal, then either way across it.
        const Point across{-s.z, 0.0f, s.x};
        const Point a{h * (s.x + across.x), 0.0f, h * (s.z + across.z)};
        const Point b{h * (s.x - across.x), 0.0f, h * (s.z - across.z)};
        mesh.Quad("TRK_KERBWHITE", a, b, {b.x, t, b.z}, {a.x, t, a.z}, s);
    }
    const Point tip{0.0f, kConeHeight, 0.0f};
    for (int i = 0; i < kRoundSides; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / kRoundSides;
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / kRoundSides;
        const float am = (a0 + a1) * 0.5f;
        const Point p0{kConeRadius * std::cos(a0), t, kConeRadius * std::sin(a0)};
        const Point p1{kConeRadius * std::cos(a1), t, kConeRadius * std::sin(a1)};
        const float slope = kConeRadius / (kConeHeight - t);
        mesh.Triangle("TRK_KERBRED", p0, p1, tip, {std::cos(am), slope, std::sin(am)});
    }
    return mesh;
}

// Three tyres stacked into one drum along the mesh's x axis (the wheel's axle), centred on the origin.
LooseMesh TyreStack() {
    LooseMesh mesh;
    const float half = kStackLength * 0.5f;
    for (int i = 0; i < kRoundSides; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / kRoundSides;
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / kRoundSides;
        const float am = (a0 + a1) * 0.5f;
        const float y0 = kStackRadius * std::cos(a0);
        const float z0 = kStackRadius * std::sin(a0);
        const float y1 = kStackRadius * std::cos(a1);
        const float z1 = kStackRadius * std::sin(a1);
        mesh.Quad("TRK_ROAD", {-half, y0, z0}, {half, y0, z0}, {half, y1, z1}, {-half, y1, z1},
                  {0.0f, std::cos(am), std::sin(am)});
        mesh.Triangle("TRK_ROAD", {half, 0.0f, 0.0f}, {half, y0, z0}, {half, y1, z1}, {1.0f, 0.0f, 0.0f});
        mesh.Triangle("TRK_ROAD", {-half, 0.0f, 0.0f}, {-half, y0, z0}, {-half, y1, z1}, {-1.0f, 0.0f, 0.0f});
    }
    return mesh;
}

std::string Block(const std::string& name, const std::string& mesh, const std::string& extra) {
    return "INSTANCE=" + name + "\n{\n  MESHFILE=" + mesh + "\n" + extra + "}\n";
}

std::string Pose(const float (&p)[3], float roll) {
    char text[128];
    std::snprintf(text, sizeof text, "  POS=(%.2f,%.3f,%.2f)\n  ORIENT=(0,0,%.4f)\n",
                  static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
                  static_cast<double>(roll));
    return text;
}

// The outside of the back straight: towards -x from its centreline at x = centreX (< 0).
float Outside(const LooseObjectsArea& area, float offset) {
    return area.centreX - offset;
}

} // namespace

float LooseObjectsFloorY(const LooseObjectsArea& area) {
    return area.groundY - kFloorDepth;
}

std::vector<LooseObjectPlace> LooseObjectPlaces(const LooseObjectsArea& area) {
    std::vector<LooseObjectPlace> places;
    const float y = LooseObjectsFloorY(area);
    const float firstZ = -0.4f * area.halfStraight;
    for (int i = 0; i < kConeCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CONE%02d", i + 1);
        places.push_back({name,
                          {Outside(area, area.kerbOffset + kConeFromKerb), y,
                           firstZ - kConeSpacing * static_cast<float>(i)}});
    }
    places.push_back(
        {"WHEELSTACK01", {Outside(area, area.wallOffset - kStackFromWall), y, -0.65f * area.halfStraight}});
    return places;
}

void AddLooseObjects(const LooseObjectsArea& area, TrackScene& scene, std::string& blocks) {
    LooseMesh cone = Cone();
    LooseMesh stack = TyreStack();
    const std::vector<LooseObjectPlace> places = LooseObjectPlaces(area);
    for (const LooseObjectPlace& place : places) {
        const bool isCone = place.name.compare(0, 4, "CONE") == 0;
        float at[3] = {place.position[0], place.position[1], place.position[2]};
        // The stack stands on its end: its axle, the mesh's x, turned to point up.
        float roll = 0.0f;
        if (!isCone) {
            at[1] += kStackLength * 0.5f;
            roll = 0.5f * kPi;
        }
        blocks +=
            Block(place.name, isCone ? "CONE.MTS" : "TYRESTACK.MTS", "  MOVEABLE=TRUE\n" + Pose(at, roll));
        scene.faceCount += isCone ? cone.FaceCount() : stack.FaceCount();
        ++scene.instanceCount;
    }
    scene.archived.push_back({"CONE.MTS", cone.Write()});
    scene.archived.push_back({"TYRESTACK.MTS", stack.Write()});

    // The floor: wall to wall across the back straight, from before the first object to past the last.
    LooseMesh floor;
    const float y = LooseObjectsFloorY(area);
    const float x0 = Outside(area, area.wallOffset);
    const float x1 = Outside(area, -area.wallOffset);
    const float z0 = -0.85f * area.halfStraight;
    const float z1 = -0.3f * area.halfStraight;
    floor.Quad("TRK_GRASS", {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0.0f, 1.0f, 0.0f});
    blocks += Block("LOOSEFLOOR", "LOOSEFLOOR.MTS", "  COLLTARGET=TRUE\n");
    scene.faceCount += floor.FaceCount();
    ++scene.instanceCount;
    scene.archived.push_back({"LOOSEFLOOR.MTS", floor.Write()});
}

} // namespace tools
