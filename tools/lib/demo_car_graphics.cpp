// The demo car's look: its meshes, textures, team skins and scene template, built from the same shape as
// its physics files (demo_car_geometry.h), so that the wheels the player sees turn where the model's wheels
// are. The body is shaped like a single-seater of its era (a raised, tapering nose, sidepods, an airbox over
// the driver's head, an engine cover sloping to the gearbox) inside the body's box of the geometry, and
// mapped so that a livery picture reads on both sides and from above.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "lib/display_content.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "lib/paint.h"

namespace tools {

namespace {

namespace geo = demo_car;

// Segments around a tyre or hub.
constexpr int kRoundSegments = 16;
// The livery picture: left side in rows 0-95, right side in rows 96-191, the car seen from above in rows
// 192-255, nose first; front, back and underside faces take the body's plain colour at one spot.
constexpr int kLiverySize = 256;
constexpr double kSideRows = 96.0;
constexpr double kTopRow = 192.0;
constexpr double kLiveryFront = -2.5; // z of the livery's left edge (the nose)
constexpr double kLiveryLength = 4.4;
constexpr double kLiveryLow = 0.03;
constexpr double kLiveryHigh = 0.95;
constexpr double kLiveryHalfWidth = 0.72;
constexpr double kPlainU = 0.02;
constexpr double kPlainV = 0.45;
// The number's roundel: a light grey that, even blended with its neighbours, never takes the wings' white.
constexpr uint32_t kRoundel = 0xFFE0E0E0;
// Chunk flag: lit per vertex from the vertex normals.
constexpr uint32_t kCarChunkPerVertex = 0x2;
// Stage flags: loaded at full size whatever the profile's texture detail; MIP levels made by the engine.
constexpr uint32_t kStageFullResolution = 0x1;
// Stage flag: the texture is a surface the game draws into (the gauges' dials and needles).
constexpr uint32_t kStageRenderTarget = 0x2;
constexpr uint32_t kCarStageMipGenerated = 0x8;

struct CarVec {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

CarVec operator+(CarVec a, CarVec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CarVec operator-(CarVec a, CarVec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
CarVec operator*(CarVec a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
CarVec Cross(CarVec a, CarVec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float CarDot(CarVec a, CarVec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
CarVec Unit(CarVec v) {
    const float length = std::sqrt(CarDot(v, v));
    return length > 0.0f ? v * (1.0f / length) : CarVec{0.0f, 1.0f, 0.0f};
}
CarVec At(const double (&p)[3]) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// How a material's texture coordinates come from a vertex.
enum class Mapping {
    kLivery, // the livery picture's layout
    kBox,    // planar along the face's main axis, a repeat a metre
    kWing,   // across the span and along the chord
    kHelmet, // round the helmet
    kTyre,   // round the tread; the sidewalls from the middle
    kPanel,  // once over the face, for dashboards and displays
};

// One material of the car: its name, its texture, the colours of its frames (one for a still texture), its
// mapping and whether the engine makes its MIP levels.
struct CarMaterial {
    const char* name;
    const char* texture;
    int frames;
    Mapping mapping;
    bool mipmaps;
};

enum MaterialId {
    kMatBody,
    kMatWing,
    kMatHelmet,
    kMatTyre,
    kMatRim,
    kMatSuspension,
    kMatCarbon,
    kMatDash,
    kMatSteering,
    kMatRainLight,
    kMatReadout,
    kMatLcd,
    // The dashboard's LEDs, in the order of kLedNames.
    kMatLedFirst,
    // The five needle gauges, in the order of tools::kGaugeDialFiles.
    kMatGaugeFirst = kMatLedFirst + 11,
    kMaterialCount = kMatGaugeFirst + kGaugeKinds
};

// The cockpit's LEDs: the names the cockpit display looks the materials up by (the shift lights by the
// engine speed each lights at, oil, pit requested and entering, low fuel, the red, yellow and blue flags),
// and their colours off and lit.
struct DashLed {
    const char* name;
    const char* texture;
    uint32_t off;
    uint32_t lit;
};
constexpr DashLed kDashLeds[11] = {
    {"LED165", "LED165.BMP", 0x0C2410, 0x20FF40}, {"LED170", "LED170.BMP", 0x0C2410, 0x20FF40},
    {"LED175", "LED175.BMP", 0x2A2208, 0xFFD020}, {"LED182", "LED182.BMP", 0x2A0A0A, 0xFF2020},
    {"LEDSL", "LEDSL.BMP", 0x2A1A08, 0xFF9010},   {"LEDPSY", "LEDPSY.BMP", 0x2A2208, 0xFFD020},
    {"LEDPSR", "LEDPSR.BMP", 0x2A0A0A, 0xFF2020}, {"LEDLF", "LEDLF.BMP", 0x2A1A08, 0xFF9010},
    {"LEDFR", "LEDFR.BMP", 0x2A0A0A, 0xFF2020},   {"LEDFY", "LEDFY.BMP", 0x2A2208, 0xFFD020},
    {"LEDFB", "LEDFB.BMP", 0x0A122A, 0x2060FF},
};
// The readout's and the LCD's pictures, the sizes the cockpit display draws them at.
constexpr int kReadoutWidth = 128;
constexpr int kReadoutHeight = 64;

const CarMaterial& MaterialOf(MaterialId id) {
    static const CarMaterial kMaterials[kMaterialCount] = {
        // The skins: every mesh of one car shares each skin material, which the game renames after the
        // livery it lays on, so that the next car loaded brings fresh ones for its own livery.
        {"WCCARBODY", "WCCARBODY.BMP", 1, Mapping::kLivery, true},
        {"WCWING", "WCWING.BMP", 1, Mapping::kWing, true},
        // The helmet is small: its picture unfiltered keeps its colours when seen from afar.
        {"WCHELMET", "WCHELMET.BMP", 1, Mapping::kHelmet, false},
        // The tyre's three frames: standing or slow, blurred, fast.
        {"DEMOTYRE", "DEMOTYRE.BMP", 3, Mapping::kTyre, false},
        {"DEMORIM", "DEMORIM.BMP", 1, Mapping::kTyre, false},
        {"DEMOSUSP", "DEMOSUSP.BMP", 1, Mapping::kBox, false},
        {"DEMOCARBON", "DEMOCARBON.BMP", 1, Mapping::kBox, true},
        {"DEMODASH", "DEMODASH.BMP", 1, Mapping::kPanel, false},
        {"DEMOSTEERING", "DEMOSTEERING.BMP", 1, Mapping::kPanel, false},
        // Off and lit.
        {"DEMORAINLIGHT", "DEMORAINLIGHT.BMP", 2, Mapping::kBox, false},
        // The instruments the cockpit display writes into each frame: one level, never filtered down.
        {"DEMOREADOUT", "READOUT.BMP", 1, Mapping::kPanel, false},
        {"DEMOLCD", "LCD00.BMP", 1, Mapping::kPanel, false},
        // Off and lit; the display chooses the frame.
        {kDashLeds[0].name, kDashLeds[0].texture, 2, Mapping::kPanel, false},
        {kDashLeds[1].name, kDashLeds[1].texture, 2, Mapping::kPanel, false},
        {kDashLeds[2].name, kDashLeds[2].texture, 2, Mapping::kPanel, false},
        {kDashLeds[3].name, kDashLeds[3].texture, 2, Mapping::kPanel, false},
        {kDashLeds[4].name, kDashLeds[4].texture, 2, Mapping::kPanel, false},
        {kDashLeds[5].name, kDashLeds[5].texture, 2, Mapping::kPanel, false},
        {kDashLeds[6].name, kDashLeds[6].texture, 2, Mapping::kPanel, false},
        {kDashLeds[7].name, kDashLeds[7].texture, 2, Mapping::kPanel, false},
        {kDashLeds[8].name, kDashLeds[8].texture, 2, Mapping::kPanel, false},
        {kDashLeds[9].name, kDashLeds[9].texture, 2, Mapping::kPanel, false},
        {kDashLeds[10].name, kDashLeds[10].texture, 2, Mapping::kPanel, false},
        // The gauges' dials, which the cockpit display draws with their needles each frame.
        {"DEMOGAUGEREVS", kGaugeDialFiles[0], 1, Mapping::kPanel, false},
        {"DEMOGAUGEWATER", kGaugeDialFiles[1], 1, Mapping::kPanel, false},
        {"DEMOGAUGEOIL", kGaugeDialFiles[2], 1, Mapping::kPanel, false},
        {"DEMOGAUGEOILPRESS", kGaugeDialFiles[3], 1, Mapping::kPanel, false},
        {"DEMOGAUGEFUEL", kGaugeDialFiles[4], 1, Mapping::kPanel, false},
    };
    return kMaterials[id];
}

// The texture coordinates of a vertex at p on a face of normal n, by the material's mapping.
void MapVertex(Mapping mapping, CarVec p, CarVec n, CarVec centre, float& u, float& v) {
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    switch (mapping) {
    case Mapping::kLivery: {
        const double along = (p.z - kLiveryFront) / kLiveryLength;
        if (ax >= ay && ax >= az) {
            // Read from outside: the left side (+x) nose first, the right side tail first.
            const double row = (kLiveryHigh - p.y) / (kLiveryHigh - kLiveryLow) * kSideRows;
            u = static_cast<float>(n.x > 0.0f ? along : 1.0 - along);
            v = static_cast<float>((n.x > 0.0f ? row : kSideRows + row) / kLiverySize);
        } else if (n.y > 0.0f && ay >= az) {
            u = static_cast<float>(along);
            v = static_cast<float>((kTopRow + (kLiveryHalfWidth - p.x) / (2.0 * kLiveryHalfWidth) * 64.0) /
                                   kLiverySize);
        } else {
            u = static_cast<float>(kPlainU);
            v = static_cast<float>(kPlainV);
        }
        break;
    }
    case Mapping::kWing:
        // The planes' tops and undersides across the span and along the chord; edges and endplates plain.
        if (ay >= ax && ay >= az) {
            u = p.x / 1.6f + 0.5f;
            v = (p.z - centre.z) * 2.0f + 0.5f;
        } else {
            u = 0.05f;
            v = 0.05f;
        }
        break;
    case Mapping::kHelmet: {
        const CarVec d = p - centre;
        u = static_cast<float>(std::atan2(d.x, -d.z) / (2.0 * std::numbers::pi) + 0.5);
        v = std::clamp(0.5f - d.y * 3.6f, 0.0f, 1.0f);
        break;
    }
    case Mapping::kTyre: {
        const CarVec d = p - centre;
        if (ax > 0.9f) {
            u = 0.5f + d.z * 1.2f;
            v = 0.5f + d.y * 1.2f;
        } else {
            u = static_cast<float>(std::atan2(d.z, -d.y) / (2.0 * std::numbers::pi) + 0.5) * 4.0f;
            v = 0.5f + d.x * 2.0f;
        }
        break;
    }
    case Mapping::kPanel:
        u = 0.0f;
        v = 0.0f;
        break;
    case Mapping::kBox:
        if (ax >= ay && ax >= az) {
            u = p.z;
            v = -p.y;
        } else if (ay >= az) {
            u = p.x;
            v = p.z;
        } else {
            u = p.x;
            v = -p.y;
        }
        break;
    }
}

// Collects the triangles of one mesh by material and writes it as MTS 4.10.
class CarMesh {
public:
    // The centre the round mappings (helmet, tyre) measure from.
    void SetCentre(CarVec centre) { centre_ = centre; }

    // A triangle whose drawn side faces `normal`: wound so that (b - a) x (c - a) points away from it, as
    // the engine draws and probes faces. Texture coordinates from the material's mapping, or as given.
    void AddTriangle(MaterialId material, CarVec a, CarVec b, CarVec c, CarVec normal,
                     const float (*uv)[2] = nullptr, const CarVec* normals = nullptr) {
        CarVec corners[3] = {a, b, c};
        float uvs[3][2] = {};
        CarVec ns[3] = {normal, normal, normal};
        for (int i = 0; i < 3; ++i) {
            if (uv != nullptr) {
                uvs[i][0] = uv[i][0];
                uvs[i][1] = uv[i][1];
            } else {
                MapVertex(MaterialOf(material).mapping, corners[i], normal, centre_, uvs[i][0], uvs[i][1]);
            }
            if (normals != nullptr) {
                ns[i] = normals[i];
            }
        }
        if (CarDot(Cross(b - a, c - a), normal) > 0.0f) {
            std::swap(corners[1], corners[2]);
            std::swap(uvs[1], uvs[2]);
            std::swap(ns[1], ns[2]);
        }
        MtsChunk& chunk = ChunkFor(material);
        const uint16_t base = static_cast<uint16_t>(chunk.vertices.size());
        MtsFace face;
        for (int i = 0; i < 3; ++i) {
            MtsVertex v;
            v.position[0] = corners[i].x;
            v.position[1] = corners[i].y;
            v.position[2] = corners[i].z;
            const CarVec n = Unit(ns[i]);
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            v.u = uvs[i][0];
            v.v = uvs[i][1];
            chunk.vertices.push_back(v);
            chunk.indices.push_back(static_cast<uint16_t>(base + i));
            face.vertices[i] = static_cast<uint16_t>(base + i);
        }
        face.chunk = static_cast<int32_t>(&chunk - mesh_.chunks.data());
        face.normal = static_cast<int32_t>(mesh_.normals.size());
        MtsNormal n;
        const CarVec unit = Unit(normal);
        n.n[0] = unit.x;
        n.n[1] = unit.y;
        n.n[2] = unit.z;
        mesh_.normals.push_back(n);
        mesh_.faces.push_back(face);
    }

    void AddQuad(MaterialId material, CarVec p0, CarVec p1, CarVec p2, CarVec p3, CarVec normal) {
        AddTriangle(material, p0, p1, p2, normal);
        AddTriangle(material, p0, p2, p3, normal);
    }

    // A quad mapped once over its corners in order: (0,0) (1,0) (1,1) (0,1).
    void AddPanel(MaterialId material, CarVec p0, CarVec p1, CarVec p2, CarVec p3, CarVec normal) {
        const float first[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
        const float second[3][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        AddTriangle(material, p0, p1, p2, normal, first);
        AddTriangle(material, p0, p2, p3, normal, second);
    }

    // An axis-aligned box from lo to hi with its six sides drawn outward.
    void AddBox(MaterialId material, CarVec lo, CarVec hi) {
        auto p = [&](int x, int y, int z) {
            return CarVec{x != 0 ? hi.x : lo.x, y != 0 ? hi.y : lo.y, z != 0 ? hi.z : lo.z};
        };
        AddQuad(material, p(0, 1, 0), p(1, 1, 0), p(1, 1, 1), p(0, 1, 1), {0, 1, 0});
        AddQuad(material, p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1), {0, -1, 0});
        AddQuad(material, p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0), {0, 0, -1});
        AddQuad(material, p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1), {0, 0, 1});
        AddQuad(material, p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0), {-1, 0, 0});
        AddQuad(material, p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0), {1, 0, 0});
    }

    // A box of the size centred on a point.
    void AddBoxAt(MaterialId material, CarVec centre, CarVec size) {
        const CarVec half{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
        AddBox(material, centre - half, centre + half);
    }

    // A body of rectangular sections along z, symmetric about x = 0: between consecutive sections its top,
    // bottom and sides; the first and last sections closed. Section: z, half width at the bottom and at the
    // top, bottom and top height.
    struct Section {
        float z;
        float bottomHalf;
        float topHalf;
        float bottom;
        float top;
    };
    void AddLoft(MaterialId material, const std::vector<Section>& sections, bool capFront = true,
                 bool capBack = true, MaterialId capMaterial = kMatBody) {
        auto corner = [](const Section& s, int side, bool top) {
            return CarVec{static_cast<float>(side) * (top ? s.topHalf : s.bottomHalf), top ? s.top : s.bottom,
                          s.z};
        };
        for (size_t i = 0; i + 1 < sections.size(); ++i) {
            const Section& a = sections[i];
            const Section& b = sections[i + 1];
            for (const int side : {-1, 1}) {
                const CarVec p0 = corner(a, side, false);
                const CarVec p1 = corner(b, side, false);
                const CarVec p2 = corner(b, side, true);
                const CarVec p3 = corner(a, side, true);
                const CarVec n = Unit(Cross(p1 - p0, p3 - p0));
                AddQuad(material, p0, p1, p2, p3,
                        CarDot(n, CarVec{static_cast<float>(side), 0, 0}) > 0 ? n : n * -1.0f);
            }
            const CarVec t0 = corner(a, -1, true);
            const CarVec t1 = corner(a, 1, true);
            const CarVec t2 = corner(b, 1, true);
            const CarVec t3 = corner(b, -1, true);
            CarVec up = Unit(Cross(t2 - t1, t0 - t1));
            if (up.y < 0.0f) {
                up = up * -1.0f;
            }
            AddQuad(material, t0, t1, t2, t3, up);
            AddQuad(material, corner(a, -1, false), corner(a, 1, false), corner(b, 1, false),
                    corner(b, -1, false), {0, -1, 0});
        }
        auto cap = [&](const Section& s, float facing) {
            AddQuad(capMaterial, corner(s, -1, false), corner(s, 1, false), corner(s, 1, true),
                    corner(s, -1, true), {0, 0, facing});
        };
        if (capFront) {
            cap(sections.front(), -1.0f);
        }
        if (capBack) {
            cap(sections.back(), 1.0f);
        }
    }

    // A round body turning about the x axis (a tyre or hub): tread and both sides; one vertex of each side
    // lies straight below the centre, so the lowest point is exactly centre y - radius.
    void AddWheel(MaterialId material, CarVec centre, float radius, float width) {
        SetCentre(centre);
        const float half = width * 0.5f;
        auto rim = [&](int i, float side) {
            const double a = 2.0 * std::numbers::pi * i / kRoundSegments;
            return CarVec{centre.x + side, centre.y - radius * static_cast<float>(std::cos(a)),
                          centre.z + radius * static_cast<float>(std::sin(a))};
        };
        for (int i = 0; i < kRoundSegments; ++i) {
            const double mid = 2.0 * std::numbers::pi * (i + 0.5) / kRoundSegments;
            const CarVec out{0.0f, -static_cast<float>(std::cos(mid)), static_cast<float>(std::sin(mid))};
            AddQuad(material, rim(i, -half), rim(i + 1, -half), rim(i + 1, half), rim(i, half), out);
            for (float side : {-half, half}) {
                AddTriangle(material, CarVec{centre.x + side, centre.y, centre.z}, rim(i, side),
                            rim(i + 1, side), CarVec{side > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f});
            }
        }
    }

    // An ellipsoid (the helmet) about its centre.
    void AddBlob(MaterialId material, CarVec centre, CarVec radii, int rings, int sides) {
        SetCentre(centre);
        auto point = [&](int ring, int side, CarVec& normal) {
            const double polar = std::numbers::pi * ring / rings;
            const double azimuth = 2.0 * std::numbers::pi * side / sides;
            normal = CarVec{static_cast<float>(std::sin(polar) * std::cos(azimuth)),
                            static_cast<float>(std::cos(polar)),
                            static_cast<float>(std::sin(polar) * std::sin(azimuth))};
            return centre + CarVec{normal.x * radii.x, normal.y * radii.y, normal.z * radii.z};
        };
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < sides; ++s) {
                CarVec n[4];
                const CarVec p0 = point(r, s, n[0]);
                const CarVec p1 = point(r, s + 1, n[1]);
                const CarVec p2 = point(r + 1, s + 1, n[2]);
                const CarVec p3 = point(r + 1, s, n[3]);
                const CarVec facing = Unit(n[0] + n[1] + n[2] + n[3]);
                if (r != rings - 1) {
                    const CarVec normals[3] = {n[0], n[2], n[3]};
                    AddTriangle(material, p0, p2, p3, facing, nullptr, normals);
                }
                if (r != 0) {
                    const CarVec normals[3] = {n[0], n[1], n[2]};
                    AddTriangle(material, p0, p1, p2, facing, nullptr, normals);
                }
            }
        }
    }

    std::vector<uint8_t> Write() {
        ComputeBox(mesh_);
        return WriteMts410(mesh_);
    }

private:
    MtsChunk& ChunkFor(MaterialId material) {
        auto found = chunkOf_.find(material);
        if (found != chunkOf_.end()) {
            return mesh_.chunks[static_cast<size_t>(found->second)];
        }
        MtsMaterial library;
        const CarMaterial& m = MaterialOf(material);
        library.name = m.name;
        MtsStage stage;
        stage.texture = m.texture;
        stage.frameCount = m.frames;
        if (m.frames > 1) {
            for (int32_t f = 0; f < m.frames; ++f) {
                stage.frameList.push_back(f);
            }
            // The game chooses the frame; nothing steps it.
            stage.playbackMode = 0;
        }
        // The cockpit display writes its texts at fixed pixels of these: a reduced picture would lose them.
        if (material == kMatReadout || material == kMatLcd) {
            stage.flags |= kStageFullResolution;
        }
        if (material >= kMatGaugeFirst && material < kMaterialCount) {
            stage.flags |= kStageRenderTarget;
        }
        if (m.mipmaps) {
            stage.flags |= kCarStageMipGenerated;
            stage.mipLevelsMinusOne = 0;
        }
        library.stages.push_back(stage);
        MtsChunk chunk;
        chunk.material = static_cast<uint32_t>(mesh_.materials.size());
        chunk.flags = kCarChunkPerVertex;
        mesh_.materials.push_back(library);
        mesh_.chunks.push_back(chunk);
        chunkOf_[material] = static_cast<int32_t>(mesh_.chunks.size() - 1);
        return mesh_.chunks.back();
    }

    MtsMesh mesh_;
    CarVec centre_;
    std::map<MaterialId, int32_t> chunkOf_;
};

// The body: floor, a raised nose tapering to its tip, the monocoque round the cockpit, sidepods with their
// radiator inlets, the airbox over the driver's head and the engine cover sloping down to the gearbox; all
// inside the body's box of the geometry, its top the airbox and its bottom the floor. The mirrors are a mesh
// of their own: the collision probes are placed at the body's outermost points, and a mirror on its stalk
// would draw the top probes out to the side and forward, off the cockpit's structure.
void AddBodywork(CarMesh& mesh) {
    const float floorY = static_cast<float>(geo::kBodyMin[1]);
    const float topY = static_cast<float>(geo::kBodyMax[1]);
    const float noseTip = static_cast<float>(geo::kBodyMin[2]);
    const float tail = static_cast<float>(geo::kBodyMax[2]);
    const float wide = static_cast<float>(geo::kBodyMax[0]);
    // Floor.
    mesh.AddBox(kMatCarbon, {-wide, floorY, -0.9f}, {wide, 0.06f, 1.5f});
    // Nose, from its tip to the cockpit's front bulkhead.
    mesh.AddLoft(kMatBody,
                 {{noseTip, 0.09f, 0.07f, 0.14f, 0.27f},
                  {-2.0f, 0.13f, 0.11f, 0.16f, 0.40f},
                  {-1.30f, 0.22f, 0.18f, 0.18f, 0.58f}},
                 true, false);
    // Monocoque: the cockpit's sides up to the driver's shoulders, the opening dark.
    mesh.AddLoft(kMatBody,
                 {{-1.30f, 0.30f, 0.22f, 0.06f, 0.62f},
                  {-0.95f, 0.40f, 0.32f, 0.06f, 0.70f},
                  {0.0f, 0.40f, 0.32f, 0.06f, 0.70f},
                  {0.40f, 0.36f, 0.26f, 0.06f, 0.66f}},
                 true, false);
    mesh.AddQuad(kMatCarbon, {-0.24f, 0.705f, -0.92f}, {0.24f, 0.705f, -0.92f}, {0.24f, 0.705f, -0.05f},
                 {-0.24f, 0.705f, -0.05f}, {0, 1, 0});
    // Sidepods either side, their inlets facing forward.
    for (const float side : {-1.0f, 1.0f}) {
        std::vector<CarMesh::Section> pod = {{-0.60f, 0.0f, 0.0f, 0.08f, 0.48f},
                                             {0.20f, 0.0f, 0.0f, 0.08f, 0.45f},
                                             {0.90f, 0.0f, 0.0f, 0.08f, 0.30f}};
        // One side of the car: sections from x = 0.38 outward, as a loft centred on the pod.
        const float inner = 0.38f;
        const float outer[3] = {wide, wide - 0.02f, 0.52f};
        for (int i = 0; i < 2; ++i) {
            const float z0 = pod[static_cast<size_t>(i)].z;
            const float z1 = pod[static_cast<size_t>(i + 1)].z;
            const float t0 = pod[static_cast<size_t>(i)].top;
            const float t1 = pod[static_cast<size_t>(i + 1)].top;
            const float b = pod[0].bottom;
            const CarVec o0{side * outer[i], 0.0f, z0};
            const CarVec o1{side * outer[i + 1], 0.0f, z1};
            const CarVec i0{side * inner, 0.0f, z0};
            const CarVec i1{side * inner, 0.0f, z1};
            auto at = [](CarVec p, float y) { return CarVec{p.x, y, p.z}; };
            CarVec outward = Unit(Cross(at(o1, b) - at(o0, b), at(o0, t0) - at(o0, b)));
            if (outward.x * side < 0.0f) {
                outward = outward * -1.0f;
            }
            mesh.AddQuad(kMatBody, at(o0, b), at(o1, b), at(o1, t1), at(o0, t0), outward);
            CarVec up = Unit(Cross(at(o1, t1) - at(o0, t0), at(i0, t0) - at(o0, t0)));
            if (up.y < 0.0f) {
                up = up * -1.0f;
            }
            mesh.AddQuad(kMatBody, at(o0, t0), at(o1, t1), at(i1, t1), at(i0, t0), up);
            mesh.AddQuad(kMatCarbon, at(o0, b), at(o1, b), at(i1, b), at(i0, b), {0, -1, 0});
        }
        // The inlet, and the back of the pod.
        const CarVec front0{side * inner, 0.0f, -0.60f};
        const CarVec front1{side * wide, 0.0f, -0.60f};
        mesh.AddQuad(kMatCarbon, {front0.x, 0.08f, -0.60f}, {front1.x, 0.08f, -0.60f},
                     {front1.x, 0.48f, -0.60f}, {front0.x, 0.48f, -0.60f}, {0, 0, -1});
        mesh.AddQuad(kMatBody, {side * inner, 0.08f, 0.90f}, {side * 0.52f, 0.08f, 0.90f},
                     {side * 0.52f, 0.30f, 0.90f}, {side * inner, 0.30f, 0.90f}, {0, 0, 1});
    }
    // The airbox over the driver's head, then the engine cover sloping down to the gearbox.
    mesh.AddLoft(kMatBody,
                 {{0.0f, 0.18f, 0.10f, 0.62f, 0.90f},
                  {0.30f, 0.26f, 0.12f, 0.60f, topY},
                  {0.60f, 0.28f, 0.12f, 0.06f, topY - 0.02f},
                  {1.40f, 0.18f, 0.08f, 0.10f, 0.52f}},
                 false, true);
    mesh.AddQuad(kMatCarbon, {-0.09f, 0.78f, 0.005f}, {0.09f, 0.78f, 0.005f}, {0.09f, 0.88f, 0.005f},
                 {-0.09f, 0.88f, 0.005f}, {0, 0, -1});
    // Gearbox.
    mesh.AddBox(kMatCarbon, {-0.20f, 0.10f, 1.40f}, {0.20f, 0.45f, tail});
}

std::vector<uint8_t> BodyMesh() {
    CarMesh mesh;
    AddBodywork(mesh);
    return mesh.Write();
}

// The mirrors on their stalks either side of the cockpit.
std::vector<uint8_t> MirrorsMesh() {
    CarMesh mesh;
    for (const float side : {-1.0f, 1.0f}) {
        mesh.AddBoxAt(kMatBody, {side * 0.50f, 0.70f, -0.70f}, {0.14f, 0.06f, 0.03f});
        mesh.AddBoxAt(kMatCarbon, {side * 0.43f, 0.67f, -0.70f}, {0.10f, 0.015f, 0.015f});
    }
    return mesh.Write();
}

double TyreWidth(int wheel) {
    return wheel < 2 ? geo::kFrontTyreWidth : geo::kRearTyreWidth;
}

// A tyre in the car's coordinates at its wheel centre; the game turns it about its box centre. It is drawn
// as it stands under the car's weight, its radius the wheel centre's height, so that its lowest point (and
// the lowest point of the car: the graphics' height reference) is the ground.
std::vector<uint8_t> TyreMesh(int wheel) {
    CarMesh mesh;
    mesh.AddWheel(kMatTyre, At(geo::kWheelCentre[wheel]), static_cast<float>(geo::kWheelCentreY),
                  static_cast<float>(TyreWidth(wheel)));
    return mesh.Write();
}

// The hub and rim, a little wider than the tyre so that its faces show on both sides; it steers but does not
// spin.
std::vector<uint8_t> SpindleMesh(int wheel) {
    CarMesh mesh;
    mesh.AddWheel(kMatRim, At(geo::kWheelCentre[wheel]), 0.2f, static_cast<float>(TyreWidth(wheel)) + 0.01f);
    return mesh.Write();
}

// A wing: its main plane and a flap behind it, with endplates at both tips, all inside the wing's box.
std::vector<uint8_t> WingMesh(const double (&centre)[3], const double (&size)[3], bool rear) {
    CarMesh mesh;
    const CarVec c = At(centre);
    const CarVec s = At(size);
    mesh.SetCentre(c);
    const float plate = 0.02f;
    const float halfSpan = 0.5f * s.x;
    const float y0 = c.y - 0.5f * s.y;
    const float y1 = c.y + 0.5f * s.y;
    const float z0 = c.z - 0.5f * s.z;
    const float z1 = c.z + 0.5f * s.z;
    // Main plane low at the front, the flap higher behind it.
    const float planeTop = rear ? y0 + 0.35f * s.y : y0 + 0.45f * s.y;
    mesh.AddBox(kMatWing, {-halfSpan + plate, y0 + 0.1f * s.y, z0},
                {halfSpan - plate, planeTop, z0 + 0.55f * s.z});
    mesh.AddBox(kMatWing, {-halfSpan + plate, planeTop, z0 + 0.55f * s.z},
                {halfSpan - plate, y1 - 0.15f * s.y, z1});
    for (const float side : {-1.0f, 1.0f}) {
        const float x = side * (halfSpan - 0.5f * plate);
        mesh.AddBoxAt(kMatWing, {x, c.y, c.z}, {plate, s.y, s.z});
    }
    return mesh.Write();
}

// Debris part i: a small panel at its place on the car (the geometry gives it from the centre of gravity).
std::vector<uint8_t> DebrisMesh(int i) {
    static const CarVec kSizes[8] = {{0.02f, 0.20f, 0.30f}, {0.02f, 0.20f, 0.30f}, {0.10f, 0.05f, 0.20f},
                                     {0.10f, 0.05f, 0.20f}, {0.10f, 0.05f, 0.06f}, {0.10f, 0.05f, 0.06f},
                                     {0.20f, 0.20f, 0.15f}, {0.02f, 0.10f, 0.60f}};
    const geo::DebrisPart& part = geo::kDebris[i];
    CarVec centre = At(part.position);
    centre.y += static_cast<float>(geo::kCGHeight);
    // The fin stands on the engine cover.
    if (i == 7) {
        centre.y = static_cast<float>(geo::kBodyMax[1]) + kSizes[i].y * 0.5f;
    }
    CarMesh mesh;
    mesh.AddBoxAt(kMatBody, centre, kSizes[i]);
    return mesh.Write();
}

// Upper and lower wishbones from the chassis to each wheel's hub, in one mesh.
std::vector<uint8_t> SuspensionMesh() {
    CarMesh mesh;
    for (int w = 0; w < 4; ++w) {
        const CarVec c = At(geo::kWheelCentre[w]);
        const float side = c.x > 0.0f ? 1.0f : -1.0f;
        const float inner = w < 2 ? 0.30f : 0.25f;
        const float outer = std::fabs(c.x) - 0.10f;
        for (float dy : {-0.10f, 0.10f}) {
            const float x0 = side * inner;
            const float x1 = side * outer;
            mesh.AddBox(kMatSuspension, {std::fmin(x0, x1), c.y + dy - 0.015f, c.z - 0.04f},
                        {std::fmax(x0, x1), c.y + dy + 0.015f, c.z + 0.04f});
        }
    }
    return mesh.Write();
}

// The driver's helmet, round, its visor towards the front, sitting above the cockpit's sides.
std::vector<uint8_t> HelmetMesh() {
    CarMesh mesh;
    const CarVec centre{0.0f, static_cast<float>(geo::kEyePoint[1]) + 0.02f,
                        static_cast<float>(geo::kEyePoint[2]) + 0.06f};
    mesh.AddBlob(kMatHelmet, centre, {0.13f, 0.135f, 0.15f}, 8, 12);
    return mesh.Write();
}

// What the driver sees of the car from the cockpit (the body itself is not drawn then): the cockpit's sides,
// the nose ahead in the livery, the dashboard across the front of the cockpit with its instruments: a row of
// LEDs across the top, the readout (gear, speed, place, lap) on the left, the LCD's pages on the right and
// the needle gauges (the rev counter between them, four small dials below).
// The LEDs are in this mesh because the display switches their frames on the cockpit's own instance.
std::vector<uint8_t> CockpitMesh() {
    CarMesh mesh;
    mesh.AddLoft(kMatBody,
                 {{static_cast<float>(geo::kBodyMin[2]), 0.09f, 0.07f, 0.14f, 0.27f},
                  {-2.0f, 0.13f, 0.11f, 0.16f, 0.40f},
                  {-1.30f, 0.22f, 0.18f, 0.18f, 0.58f}},
                 true, false);
    // The cockpit's rim: the sides' inner walls and tops, carbon inside.
    for (const float side : {-1.0f, 1.0f}) {
        mesh.AddQuad(kMatCarbon, {side * 0.25f, 0.40f, -1.25f}, {side * 0.25f, 0.40f, -0.05f},
                     {side * 0.25f, 0.70f, -0.05f}, {side * 0.25f, 0.66f, -1.25f}, {-side, 0.0f, 0.0f});
        mesh.AddQuad(kMatBody, {side * 0.25f, 0.66f, -1.25f}, {side * 0.25f, 0.70f, -0.05f},
                     {side * 0.40f, 0.70f, -0.05f}, {side * 0.36f, 0.64f, -1.25f}, {0.0f, 1.0f, 0.0f});
        mesh.AddBoxAt(kMatBody, {side * 0.50f, 0.70f, -0.70f}, {0.14f, 0.06f, 0.03f});
    }
    // The dashboard: a carbon cowl with its display panel facing the driver.
    mesh.AddQuad(kMatCarbon, {-0.25f, 0.66f, -1.25f}, {0.25f, 0.66f, -1.25f}, {0.25f, 0.66f, -0.80f},
                 {-0.25f, 0.66f, -0.80f}, {0, 1, 0});
    const CarVec facing = Unit({0.0f, 0.45f, 1.0f});
    mesh.AddPanel(kMatDash, {0.22f, 0.66f, -0.80f}, {-0.22f, 0.66f, -0.80f}, {-0.22f, 0.54f, -0.74f},
                  {0.22f, 0.54f, -0.74f}, facing);
    // A point of the panel: s across from its left edge (as the driver sees it, +x), t down from its top, a
    // few millimetres proud of it so that the instruments never fight the panel's depth.
    const auto at = [&facing](float s, float t) {
        return CarVec{0.22f - 0.44f * s, 0.66f - 0.12f * t, -0.80f + 0.06f * t} + facing * 0.003f;
    };
    const auto panel = [&](MaterialId material, float s0, float t0, float s1, float t1) {
        mesh.AddPanel(material, at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1), facing);
    };
    // The panel is 0.44 m across and 0.134 m down its slope: the displays are 2:1, like their pictures, and
    // the dials square. The rev counter sits between the readout and the LCD; the water and oil temperature
    // gauges under the readout, the oil and fuel pressure gauges under the LCD.
    panel(kMatReadout, 0.02f, 0.20f, 0.36f, 0.758f);
    panel(kMatLcd, 0.64f, 0.20f, 0.98f, 0.758f);
    panel(kMatGaugeFirst, 0.385f, 0.20f, 0.615f, 0.955f);
    constexpr float kSmallDials[4] = {0.07f, 0.246f, 0.69f, 0.866f};
    for (int i = 0; i < 4; ++i) {
        panel(static_cast<MaterialId>(kMatGaugeFirst + 1 + i), kSmallDials[i], 0.775f,
              kSmallDials[i] + 0.0639f, 0.985f);
    }
    for (int i = 0; i < 11; ++i) {
        const float s = 0.09f + 0.075f * static_cast<float>(i);
        panel(static_cast<MaterialId>(kMatLedFirst + i), s, 0.05f, s + 0.045f, 0.16f);
    }
    return mesh.Write();
}

// The steering wheel: its rim and grips about a display with the rev lights and the gear.
std::vector<uint8_t> SteeringMesh() {
    CarMesh mesh;
    mesh.AddPanel(kMatSteering, {0.15f, 0.60f, -0.63f}, {-0.15f, 0.60f, -0.63f}, {-0.15f, 0.46f, -0.61f},
                  {0.15f, 0.46f, -0.61f}, Unit({0.0f, 0.15f, 1.0f}));
    for (const float side : {-1.0f, 1.0f}) {
        mesh.AddBoxAt(kMatCarbon, {side * 0.16f, 0.52f, -0.625f}, {0.035f, 0.13f, 0.035f});
    }
    return mesh.Write();
}

std::vector<uint8_t> SimpleMesh(MaterialId material, CarVec centre, CarVec size) {
    CarMesh mesh;
    mesh.AddBoxAt(material, centre, size);
    return mesh.Write();
}

// Pictures of the meshes' own materials.
Image Solid(int size, uint32_t rgb) {
    return Image(size, size, 0xFF000000u | rgb);
}

Image TyrePicture(uint32_t base, int frame) {
    // The tread round the tyre (four times across the picture) with its four grooves; blurred frames show
    // them less.
    Image image(64, 32, 0xFF000000u | base);
    if (frame == 0) {
        for (int x = 0; x < 64; ++x) {
            for (const int groove : {6, 12, 19, 25}) {
                image.At(x, groove) = 0xFF101010;
            }
        }
    }
    return image;
}

Image RimPicture() {
    Image image(64, 64, 0xFFB4B4BE);
    FillDisc(image, 32.0, 32.0, 10.0, 0xFF505058);
    FillDisc(image, 32.0, 32.0, 4.0, 0xFFB4B4BE);
    return image;
}

Image CarbonPicture() {
    Image image(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            image.At(x, y) = ((x / 4 + y / 4) % 2 == 0) ? 0xFF303036 : 0xFF3A3A40;
        }
    }
    return image;
}

// The dashboard's housing round its instruments: dark, with a lighter bezel.
Image DashPicture() {
    Image image(128, 64, 0xFF141416);
    image.Fill(0, 0, 128, 1, 0xFF3A3A40);
    image.Fill(0, 63, 128, 1, 0xFF3A3A40);
    return image;
}

Image SteeringPicture() {
    // The wheel's face with its buttons; the instruments are on the dashboard.
    Image image(64, 32, 0xFF1A1A1C);
    for (const int x : {22, 36}) {
        FillDisc(image, x + 3.0, 8.0, 2.5, 0xFF4060C0);
    }
    for (const int x : {6, 52}) {
        FillDisc(image, x + 3.0, 18.0, 3.0, 0xFFC02020);
    }
    return image;
}

// A livery: the team's colours, its sponsors on the sidepods, nose and engine cover, the car's number in a
// white roundel on both sides and on the nose. The right side's band lies tail first (its mapping reads it
// from outside): its shapes stand mirrored while its writing still runs left to right.
Image LiveryPicture(const DemoTeam& team, int number) {
    const uint32_t base = 0xFF000000u | team.base;
    const uint32_t second = 0xFF000000u | team.second;
    const uint32_t accent = 0xFF000000u | team.accent;
    Image image(kLiverySize, kLiverySize, base);
    auto column = [](double z) { return static_cast<int>((z - kLiveryFront) / kLiveryLength * kLiverySize); };
    auto row = [](double y) {
        return static_cast<int>((kLiveryHigh - y) / (kLiveryHigh - kLiveryLow) * kSideRows);
    };
    char numberText[8];
    std::snprintf(numberText, sizeof numberText, "%d", number);
    for (int side = 0; side < 2; ++side) {
        const int top = side * static_cast<int>(kSideRows);
        // The picture's columns of a stretch of z on this side: x and width.
        auto span = [&](double z0, double z1, int& x, int& w) {
            const int a = column(z0);
            const int b = column(z1);
            x = side == 0 ? a : kLiverySize - b;
            w = b - a;
        };
        auto at = [&](double z) { return side == 0 ? column(z) : kLiverySize - 1 - column(z); };
        // The lower stripe along the car and a sweep rising from the nose to the cockpit's side.
        image.Fill(0, top + row(0.30), kLiverySize, row(0.06) - row(0.30), second);
        for (int c = 0; c < column(-1.1); ++c) {
            const int height = static_cast<int>(2 + c * 0.12);
            image.Fill(side == 0 ? c : kLiverySize - 1 - c, top + row(0.30) - height, 1, height, second);
        }
        image.Fill(0, top + row(0.31), kLiverySize, 2, accent);
        // The sponsors: the main one on the sidepod, one on the nose, one on the engine cover.
        int x = 0;
        int w = 0;
        span(-0.55, 0.85, x, w);
        DrawTextFitted(image, x, top + row(0.29), w, row(0.09) - row(0.29), team.sponsors[0], base, 4);
        span(-2.3, -1.4, x, w);
        DrawTextFitted(image, x, top + row(0.36), w, row(0.20) - row(0.36), team.sponsors[1], accent, 2);
        span(0.45, 1.25, x, w);
        DrawTextFitted(image, x, top + row(0.92), w, row(0.66) - row(0.92), team.sponsors[2], second, 2);
        // The number in its roundel on the cockpit's side.
        const double cx = at(-1.05);
        const double cy = top + row(0.47);
        FillDisc(image, cx, cy, 11.0, kRoundel);
        DrawTextFitted(image, static_cast<int>(cx) - 9, static_cast<int>(cy) - 8, 18, 16, numberText,
                       0xFF141414, 3);
    }
    // Seen from above: a thin stripe down the middle, the number on the nose, the main sponsor on the engine
    // cover.
    const int top = static_cast<int>(kTopRow);
    image.Fill(0, top + 30, kLiverySize, 4, second);
    image.Fill(column(-2.2), top + 24, column(-1.75) - column(-2.2), 16, kRoundel);
    DrawTextFitted(image, column(-2.2), top + 24, column(-1.75) - column(-2.2), 16, numberText, 0xFF141414,
                   2);
    DrawTextFitted(image, column(0.75), top + 26, column(1.35) - column(0.75), 12, team.sponsors[0], second,
                   1);
    return image;
}

// A wing's picture: its colour with a stripe of the team's colour along the trailing edge.
Image WingPicture(const DemoTeam& team) {
    Image image(128, 64, 0xFF000000u | team.wing);
    image.Fill(0, 52, 128, 6, 0xFF000000u | team.base);
    return image;
}

// A helmet: its colour, a stripe over the top, the visor across the front.
Image HelmetPicture(const DemoCarEntry& car) {
    const uint32_t base = 0xFF000000u | car.helmet[0];
    const uint32_t stripe = 0xFF000000u | car.helmet[1];
    Image image(64, 64, base);
    // Column 32 is the front of the helmet, 0 and 63 its back; row 32 its middle height: a band round the
    // helmet below the visor, the visor itself dark.
    image.Fill(0, 42, 64, 6, stripe);
    image.Fill(20, 30, 24, 9, 0xFF101418);
    image.Fill(20, 30, 24, 2, 0xFF405060);
    return image;
}

// "DEMOTYRE.BMP" with 3 frames is DEMOTYRE00.BMP to DEMOTYRE02.BMP.
std::string FrameName(const std::string& texture, int frame, int count) {
    if (count <= 1) {
        return texture;
    }
    const size_t dot = texture.rfind('.');
    char number[12];
    std::snprintf(number, sizeof number, "%02d", frame);
    return texture.substr(0, dot) + number + texture.substr(dot);
}

const char* const kTyreNames[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
const char* const kSpindleNames[4] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};

std::string CarBlock(const std::string& name, const std::string& lines) {
    return "  INSTANCE=" + name + "\n  {\n    MOVEABLE=TRUE\n" + lines + "  }\n";
}

std::string TemplateText() {
    std::string t =
        "// The demo car's scene, written for each car by the game. Generated by tools/makecar; do not "
        "edit.\n";
    t += "MASFILE=<TEAMDIR>" + std::string(kDemoCarArchive) + "\n";
    // The body casts the car's shadow on the track, and is race control's "VEHICLE" actor: its probes raise
    // the timing lines' responses.
    t += "INSTANCE=SLOT<ID>\n{\n  MOVEABLE=TRUE\n  ACTOR=VEHICLE\n  MESHFILE=DEMOBODY.MTS\n  "
         "SHADOWCASTER=TRUE\n";
    for (int w = 0; w < 4; ++w) {
        t += CarBlock(kTyreNames[w], std::string("    MESHFILE=DEMO") + kTyreNames[w] + ".MTS\n");
        t += CarBlock(kSpindleNames[w], std::string("    MESHFILE=DEMO") + kSpindleNames[w] + ".MTS\n");
    }
    t += CarBlock("FWING", "    MESHFILE=DEMOFWING.MTS\n");
    t += CarBlock("RWING", "    MESHFILE=DEMORWING.MTS\n");
    for (int i = 0; i < 8; ++i) {
        const std::string name = "DEBRIS" + std::to_string(i);
        t += CarBlock(name, "    MESHFILE=DEMO" + name + ".MTS\n");
    }
    t += CarBlock("SUSPENSION", "    MESHFILE=DEMOSUSPENSION.MTS\n");
    t += CarBlock("HELMET", "    MESHFILE=DEMOHELMET.MTS\n");
    t += CarBlock("MIRRORS", "    MESHFILE=DEMOMIRRORS.MTS\n");
    t += CarBlock("RAINLIGHT", "    MESHFILE=DEMORAINLIGHT.MTS\n");
    // The dashboard and steering wheel only in the car the player drives; other cars never show them.
    t += CarBlock("COCKPIT", "    <DASHHIGH>MESHFILE=DEMOCOCKPIT.MTS\n");
    t += CarBlock("WHEEL", "    <DASHHIGH>MESHFILE=DEMOSTEERING.MTS\n");
    t += "}\n";
    return t;
}

std::vector<NamedFile> ArchivedFiles() {
    std::vector<NamedFile> files;
    files.push_back({"DEMOBODY.MTS", BodyMesh()});
    for (int w = 0; w < 4; ++w) {
        files.push_back({std::string("DEMO") + kTyreNames[w] + ".MTS", TyreMesh(w)});
        files.push_back({std::string("DEMO") + kSpindleNames[w] + ".MTS", SpindleMesh(w)});
    }
    files.push_back({"DEMOFWING.MTS", WingMesh(geo::kFrontWingCentre, geo::kFrontWingSize, false)});
    files.push_back({"DEMORWING.MTS", WingMesh(geo::kRearWingCentre, geo::kRearWingSize, true)});
    for (int i = 0; i < 8; ++i) {
        files.push_back({"DEMODEBRIS" + std::to_string(i) + ".MTS", DebrisMesh(i)});
    }
    files.push_back({"DEMOSUSPENSION.MTS", SuspensionMesh()});
    files.push_back({"DEMOHELMET.MTS", HelmetMesh()});
    files.push_back({"DEMOMIRRORS.MTS", MirrorsMesh()});
    files.push_back({"DEMORAINLIGHT.MTS",
                     SimpleMesh(kMatRainLight, {0.0f, 0.30f, static_cast<float>(geo::kBodyMax[2]) + 0.01f},
                                {0.12f, 0.06f, 0.02f})});
    files.push_back({"DEMOCOCKPIT.MTS", CockpitMesh()});
    files.push_back({"DEMOSTEERING.MTS", SteeringMesh()});
    // The skin materials' own pictures, which the liveries replace.
    for (const char* skin : {"WCCARBODY.BMP", "WCWING.BMP", "WCHELMET.BMP"}) {
        files.push_back({skin, EncodeBmp(Solid(16, DemoCarColors::kBlankSkin), BmpFormat::k24)});
    }
    const uint32_t tyres[3] = {0x1C1C1C, 0x2C2C2C, 0x3C3C3C};
    for (int f = 0; f < 3; ++f) {
        files.push_back(
            {FrameName("DEMOTYRE.BMP", f, 3), EncodeBmp(TyrePicture(tyres[f], f), BmpFormat::k24)});
    }
    files.push_back({"DEMORIM.BMP", EncodeBmp(RimPicture(), BmpFormat::k24)});
    files.push_back({"DEMOSUSP.BMP", EncodeBmp(Solid(16, 0x141414), BmpFormat::k24)});
    files.push_back({"DEMOCARBON.BMP", EncodeBmp(CarbonPicture(), BmpFormat::k24)});
    files.push_back({"DEMODASH.BMP", EncodeBmp(DashPicture(), BmpFormat::k24)});
    files.push_back({"DEMOSTEERING.BMP", EncodeBmp(SteeringPicture(), BmpFormat::k24)});
    // The instruments' pictures as they stand before the display first writes them: the readout dark, the
    // LCD its background.
    files.push_back(
        {"READOUT.BMP", EncodeBmp(Image(kReadoutWidth, kReadoutHeight, 0xFF000000u), BmpFormat::k24)});
    files.push_back({"LCD00.BMP", EncodeBmp(LcdBackground(false), BmpFormat::k24)});
    for (int kind = 0; kind < kGaugeKinds; ++kind) {
        files.push_back({kGaugeDialFiles[kind], EncodeTga(GaugeDial(kind), 24)});
    }
    for (const DashLed& led : kDashLeds) {
        const uint32_t colours[2] = {led.off, led.lit};
        for (int f = 0; f < 2; ++f) {
            files.push_back({FrameName(led.texture, f, 2), EncodeBmp(Solid(16, colours[f]), BmpFormat::k24)});
        }
    }
    const uint32_t rainLight[2] = {0x500A0A, 0xFF2828};
    for (int f = 0; f < 2; ++f) {
        files.push_back(
            {FrameName("DEMORAINLIGHT.BMP", f, 2), EncodeBmp(Solid(16, rainLight[f]), BmpFormat::k24)});
    }
    return files;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string Archive(const std::vector<NamedFile>& files, bool compress) {
    MasPacker packer;
    for (const NamedFile& file : files) {
        packer.Add(file.name, file.bytes, compress);
    }
    return Bytes(packer.Build());
}

} // namespace

std::vector<NamedFile> DemoCarArchivedFiles() {
    return ArchivedFiles();
}

std::vector<NamedFile> DemoCarSkinFiles() {
    // Every car's livery: its name without extension and the skin's suffix, ".bmp".
    std::vector<NamedFile> files;
    for (const DemoCarEntry& car : DemoCarEntries()) {
        const DemoTeam& team = DemoTeams()[static_cast<size_t>(car.team)];
        const std::string stem = car.file;
        files.push_back({stem + ".BMP", EncodeBmp(LiveryPicture(team, car.number), BmpFormat::k24)});
        files.push_back({stem + "WING.BMP", EncodeBmp(WingPicture(team), BmpFormat::k24)});
        files.push_back({stem + "HELMET.BMP", EncodeBmp(HelmetPicture(car), BmpFormat::k24)});
    }
    return files;
}

std::vector<DemoCarFile> BuildDemoCarGraphics() {
    std::vector<DemoCarFile> files = {
        {kDemoCarTemplate, TemplateText()},
        {kDemoCarArchive, Archive(ArchivedFiles(), true)},
        {"TEAM.MAS", Archive(DemoCarSkinFiles(), true)},
    };
    // The field's other cars (the first is the demo car's own vehicle file) and the drivers of all.
    const std::vector<DemoCarEntry>& cars = DemoCarEntries();
    for (size_t i = 1; i < cars.size(); ++i) {
        files.push_back({std::string(cars[i].file) + ".veh", DemoTeamVehText(cars[i])});
    }
    files.push_back({kDemoFieldDrivers, DemoFieldDriversText()});
    return files;
}

} // namespace tools
