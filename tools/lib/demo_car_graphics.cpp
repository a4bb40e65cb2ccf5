// The demo car's look: its meshes, textures, team skins and scene template, built from the same shape as
// its physics files (demo_car_geometry.h), so that the wheels the player sees turn where the model's wheels
// are.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"

namespace tools {

namespace {

namespace geo = demo_car;

constexpr double kPi = 3.141592653589793;
// Side of the solid-colour bitmaps, pixels.
constexpr int32_t kBitmapSide = 16;
// Segments around a tyre or hub.
constexpr int kRoundSegments = 16;

struct Vec {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec At(const double (&p)[3]) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// One material of the car: its name, its texture, the colours of its frames (one for a still texture) and its
// material flags.
struct CarMaterial {
    const char* name;
    const char* texture;
    std::vector<uint32_t> frames; // 0xRRGGBB per frame
    uint32_t flags;
};

enum MaterialId {
    kMatBody,
    kMatWing,
    kMatHelmet,
    kMatTyre,
    kMatRim,
    kMatSuspension,
    kMatDash,
    kMatRainLight,
    kMaterialCount
};

const CarMaterial& MaterialOf(MaterialId id) {
    static const CarMaterial kMaterials[kMaterialCount] = {
        // The skins: every mesh of one car shares each skin material, which the game renames after the
        // livery it lays on, so that the next car loaded brings fresh ones for its own livery.
        {"WCCARBODY", "WCCARBODY.BMP", {DemoCarColors::kBlankSkin}, 0},
        {"WCWING", "WCWING.BMP", {DemoCarColors::kBlankSkin}, 0},
        {"WCHELMET", "WCHELMET.BMP", {DemoCarColors::kBlankSkin}, 0},
        // The tyre's three frames: standing or slow, blurred, fast.
        {"DEMOTYRE", "DEMOTYRE.BMP", {0x1C1C1C, 0x2C2C2C, 0x3C3C3C}, 0},
        {"DEMORIM", "DEMORIM.BMP", {0xB4B4BE}, 0},
        {"DEMOSUSP", "DEMOSUSP.BMP", {0x141414}, 0},
        {"DEMODASH", "DEMODASH.BMP", {0x303030}, 0},
        // Off and lit.
        {"DEMORAINLIGHT", "DEMORAINLIGHT.BMP", {0x500A0A, 0xFF2828}, 0},
    };
    return kMaterials[id];
}

// Collects the triangles of one mesh by material and writes it as MTS 4.10.
class CarMesh {
public:
    // A triangle whose drawn side faces `normal`: wound so that (b - a) x (c - a) points away from it, as
    // the engine draws and probes faces.
    void AddTriangle(MaterialId material, Vec a, Vec b, Vec c, Vec normal) {
        if (Dot(Cross(b - a, c - a), normal) > 0.0f) {
            std::swap(b, c);
        }
        MtsChunk& chunk = ChunkFor(material);
        const uint16_t base = static_cast<uint16_t>(chunk.vertices.size());
        const Vec corners[3] = {a, b, c};
        const float us[3] = {0.0f, 1.0f, 1.0f};
        const float vs[3] = {0.0f, 0.0f, 1.0f};
        MtsFace face;
        for (int i = 0; i < 3; ++i) {
            MtsVertex v;
            v.position[0] = corners[i].x;
            v.position[1] = corners[i].y;
            v.position[2] = corners[i].z;
            v.normal[0] = normal.x;
            v.normal[1] = normal.y;
            v.normal[2] = normal.z;
            v.u = us[i];
            v.v = vs[i];
            chunk.vertices.push_back(v);
            chunk.indices.push_back(static_cast<uint16_t>(base + i));
            face.vertices[i] = static_cast<uint16_t>(base + i);
        }
        face.chunk = static_cast<int32_t>(&chunk - mesh_.chunks.data());
        face.normal = static_cast<int32_t>(mesh_.normals.size());
        MtsNormal n;
        n.n[0] = normal.x;
        n.n[1] = normal.y;
        n.n[2] = normal.z;
        mesh_.normals.push_back(n);
        mesh_.faces.push_back(face);
    }

    void AddQuad(MaterialId material, Vec p0, Vec p1, Vec p2, Vec p3, Vec normal) {
        AddTriangle(material, p0, p1, p2, normal);
        AddTriangle(material, p0, p2, p3, normal);
    }

    // An axis-aligned box from lo to hi with its six sides drawn outward.
    void AddBox(MaterialId material, Vec lo, Vec hi) {
        auto p = [&](int x, int y, int z) {
            return Vec{x != 0 ? hi.x : lo.x, y != 0 ? hi.y : lo.y, z != 0 ? hi.z : lo.z};
        };
        AddQuad(material, p(0, 1, 0), p(1, 1, 0), p(1, 1, 1), p(0, 1, 1), {0, 1, 0});
        AddQuad(material, p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1), {0, -1, 0});
        AddQuad(material, p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0), {0, 0, -1});
        AddQuad(material, p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1), {0, 0, 1});
        AddQuad(material, p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0), {-1, 0, 0});
        AddQuad(material, p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0), {1, 0, 0});
    }

    // A box of the size centred on a point.
    void AddBoxAt(MaterialId material, Vec centre, Vec size) {
        const Vec half{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
        AddBox(material, centre - half, centre + half);
    }

    // A round body turning about the x axis (a tyre or hub): tread and both sides; one vertex of each side
    // lies straight below the centre, so the lowest point is exactly centre y - radius.
    void AddWheel(MaterialId material, Vec centre, float radius, float width) {
        const float half = width * 0.5f;
        auto rim = [&](int i, float side) {
            const double a = 2.0 * kPi * i / kRoundSegments;
            return Vec{centre.x + side, centre.y - radius * static_cast<float>(std::cos(a)),
                       centre.z + radius * static_cast<float>(std::sin(a))};
        };
        for (int i = 0; i < kRoundSegments; ++i) {
            const double mid = 2.0 * kPi * (i + 0.5) / kRoundSegments;
            const Vec out{0.0f, -static_cast<float>(std::cos(mid)), static_cast<float>(std::sin(mid))};
            AddQuad(material, rim(i, -half), rim(i + 1, -half), rim(i + 1, half), rim(i, half), out);
            for (float side : {-half, half}) {
                AddTriangle(material, Vec{centre.x + side, centre.y, centre.z}, rim(i, side),
                            rim(i + 1, side), Vec{side > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f});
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
        library.flags = m.flags;
        MtsStage stage;
        stage.texture = m.texture;
        stage.frameCount = static_cast<int32_t>(m.frames.size());
        if (stage.frameCount > 1) {
            for (int32_t f = 0; f < stage.frameCount; ++f) {
                stage.frameList.push_back(f);
            }
            // The game chooses the frame; nothing steps it.
            stage.playbackMode = 0;
        }
        library.stages.push_back(stage);
        MtsChunk chunk;
        chunk.material = static_cast<uint32_t>(mesh_.materials.size());
        mesh_.materials.push_back(library);
        mesh_.chunks.push_back(chunk);
        chunkOf_[material] = static_cast<int32_t>(mesh_.chunks.size() - 1);
        return mesh_.chunks.back();
    }

    MtsMesh mesh_;
    std::map<MaterialId, int32_t> chunkOf_;
};

// The monocoque, sidepods, engine cover and floor, inside the body's box of the geometry.
std::vector<uint8_t> BodyMesh() {
    CarMesh mesh;
    const double* lo = geo::kBodyMin;
    const double* hi = geo::kBodyMax;
    const float floorY = static_cast<float>(lo[1]);
    mesh.AddBox(kMatBody, {static_cast<float>(lo[0]), floorY, -0.9f},
                {static_cast<float>(hi[0]), 0.06f, 1.5f});
    mesh.AddBox(kMatBody, {-0.15f, 0.12f, static_cast<float>(lo[2])}, {0.15f, 0.40f, -1.30f});
    mesh.AddBox(kMatBody, {-0.40f, 0.06f, -1.30f}, {0.40f, 0.72f, 0.40f});
    mesh.AddBox(kMatBody, {static_cast<float>(lo[0]), 0.06f, -0.60f},
                {static_cast<float>(hi[0]), 0.55f, 0.90f});
    mesh.AddBox(kMatBody, {-0.28f, 0.06f, 0.40f}, {0.28f, static_cast<float>(hi[1]), 1.40f});
    mesh.AddBox(kMatBody, {-0.20f, 0.10f, 1.40f}, {0.20f, 0.45f, static_cast<float>(hi[2])});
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

std::vector<uint8_t> WingMesh(const double (&centre)[3], const double (&size)[3]) {
    CarMesh mesh;
    mesh.AddBoxAt(kMatWing, At(centre), At(size));
    return mesh.Write();
}

// Debris part i: a small panel at its place on the car (the geometry gives it from the centre of gravity).
std::vector<uint8_t> DebrisMesh(int i) {
    static const Vec kSizes[8] = {{0.02f, 0.20f, 0.30f}, {0.02f, 0.20f, 0.30f}, {0.10f, 0.05f, 0.20f},
                                  {0.10f, 0.05f, 0.20f}, {0.10f, 0.05f, 0.06f}, {0.10f, 0.05f, 0.06f},
                                  {0.20f, 0.20f, 0.15f}, {0.02f, 0.10f, 0.60f}};
    const geo::DebrisPart& part = geo::kDebris[i];
    Vec centre = At(part.position);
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
        const Vec c = At(geo::kWheelCentre[w]);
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

std::vector<uint8_t> SimpleMesh(MaterialId material, Vec centre, Vec size) {
    CarMesh mesh;
    mesh.AddBoxAt(material, centre, size);
    return mesh.Write();
}

std::vector<uint8_t> Bitmap(uint32_t rgb) {
    return EncodeBmp(Image(kBitmapSide, kBitmapSide, 0xFF000000u | rgb), BmpFormat::k24);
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

std::string Block(const std::string& name, const std::string& lines) {
    return "  INSTANCE=" + name + "\n  {\n    MOVEABLE=TRUE\n" + lines + "  }\n";
}

std::string TemplateText() {
    std::string t =
        "// The demo car's scene, written for each car by the game. Generated by tools/makecar; do not "
        "edit.\n";
    t += "MASFILE=<TEAMDIR>" + std::string(kDemoCarArchive) + "\n";
    // The body is race control's "VEHICLE" actor: its probes raise the timing lines' responses.
    t += "INSTANCE=SLOT<ID>\n{\n  MOVEABLE=TRUE\n  ACTOR=VEHICLE\n  MESHFILE=DEMOBODY.MTS\n";
    for (int w = 0; w < 4; ++w) {
        t += Block(kTyreNames[w], std::string("    MESHFILE=DEMO") + kTyreNames[w] + ".MTS\n");
        t += Block(kSpindleNames[w], std::string("    MESHFILE=DEMO") + kSpindleNames[w] + ".MTS\n");
    }
    t += Block("FWING", "    MESHFILE=DEMOFWING.MTS\n");
    t += Block("RWING", "    MESHFILE=DEMORWING.MTS\n");
    for (int i = 0; i < 8; ++i) {
        const std::string name = "DEBRIS" + std::to_string(i);
        t += Block(name, "    MESHFILE=DEMO" + name + ".MTS\n");
    }
    t += Block("SUSPENSION", "    MESHFILE=DEMOSUSPENSION.MTS\n");
    t += Block("HELMET", "    MESHFILE=DEMOHELMET.MTS\n");
    t += Block("RAINLIGHT", "    MESHFILE=DEMORAINLIGHT.MTS\n");
    // The dashboard and steering wheel only in the car the player drives; other cars never show them.
    t += Block("COCKPIT", "    <DASHHIGH>MESHFILE=DEMOCOCKPIT.MTS\n");
    t += Block("WHEEL", "    <DASHHIGH>MESHFILE=DEMOSTEERING.MTS\n");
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
    files.push_back({"DEMOFWING.MTS", WingMesh(geo::kFrontWingCentre, geo::kFrontWingSize)});
    files.push_back({"DEMORWING.MTS", WingMesh(geo::kRearWingCentre, geo::kRearWingSize)});
    for (int i = 0; i < 8; ++i) {
        files.push_back({"DEMODEBRIS" + std::to_string(i) + ".MTS", DebrisMesh(i)});
    }
    files.push_back({"DEMOSUSPENSION.MTS", SuspensionMesh()});
    const Vec helmet{0.0f, static_cast<float>(geo::kEyePoint[1]),
                     static_cast<float>(geo::kEyePoint[2]) + 0.05f};
    files.push_back({"DEMOHELMET.MTS", SimpleMesh(kMatHelmet, helmet, {0.24f, 0.26f, 0.28f})});
    files.push_back({"DEMORAINLIGHT.MTS",
                     SimpleMesh(kMatRainLight, {0.0f, 0.30f, static_cast<float>(geo::kBodyMax[2]) + 0.01f},
                                {0.12f, 0.06f, 0.02f})});
    files.push_back({"DEMOCOCKPIT.MTS", SimpleMesh(kMatDash, {0.0f, 0.60f, -0.72f}, {0.60f, 0.10f, 0.05f})});
    files.push_back({"DEMOSTEERING.MTS", SimpleMesh(kMatDash, {0.0f, 0.58f, -0.62f}, {0.26f, 0.12f, 0.02f})});
    for (int id = 0; id < kMaterialCount; ++id) {
        const CarMaterial& m = MaterialOf(static_cast<MaterialId>(id));
        const int count = static_cast<int>(m.frames.size());
        for (int f = 0; f < count; ++f) {
            files.push_back({FrameName(m.texture, f, count), Bitmap(m.frames[static_cast<size_t>(f)])});
        }
    }
    return files;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string Archive(const std::vector<NamedFile>& files) {
    MasPacker packer;
    for (const NamedFile& file : files) {
        packer.Add(file.name, file.bytes, false);
    }
    return Bytes(packer.Build());
}

} // namespace

std::vector<NamedFile> DemoCarArchivedFiles() {
    return ArchivedFiles();
}

std::vector<NamedFile> DemoCarSkinFiles() {
    // The livery's files: the default livery's name without extension, the skin's suffix, ".bmp".
    return {
        {"DEMO.BMP", Bitmap(DemoCarColors::kBody)},
        {"DEMOWING.BMP", Bitmap(DemoCarColors::kWing)},
        {"DEMOHELMET.BMP", Bitmap(DemoCarColors::kHelmet)},
    };
}

std::vector<DemoCarFile> BuildDemoCarGraphics() {
    return {
        {kDemoCarTemplate, TemplateText()},
        {kDemoCarArchive, Archive(ArchivedFiles())},
        {"TEAM.MAS", Archive(DemoCarSkinFiles())},
    };
}

} // namespace tools
