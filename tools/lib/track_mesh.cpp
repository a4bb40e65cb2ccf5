/*
 * Holds the palette of materials the generated scenes are drawn with and turns simple shapes into
 * an engine mesh. Every shape ends in Triangle, which winds the face, picks a chunk through
 * ChunkFor, merges equal vertices and, for drivable materials, also records the face as ground. A
 * material is known by its name throughout, so that name decides which chunk and which library
 * entry a face gets. Bone affects only the faces added after it. Write comes last, when all the
 * shapes are in.
 */
#include "lib/track_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "lib/image_sets.h"
#include "lib/track_textures.h"

namespace tools {

V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
// The result is perpendicular to both inputs and as long as twice the area of the triangle they
// span; Triangle uses the first fact for winding and the second for dropping empty faces. (1,0,0)
// with (0,1,0) gives (0,0,1).
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector comes back as straight up instead of dividing by zero, so a corner without a
// normal still gets a valid one.
V3 Unit(V3 v) {
    const double length = std::sqrt(Dot(v, v));
    return length > 0.0 ? v * (1.0 / length) : V3{0.0, 1.0, 0.0};
}

namespace {

// A chunk's vertices are numbered with 16 bits; whole triangles fit below this.
constexpr size_t kMaxChunkVertices = 65532;
// Engine material flags.
constexpr uint32_t kMaterialBlended = 0x20;
constexpr uint32_t kMaterialBackground = 0x100;
constexpr uint32_t kMaterialNoCull = 0x800;
// Engine stage flags and types.
constexpr uint32_t kMeshStageMipGenerated = 0x8;
constexpr uint32_t kStageClampU = 0x400;
constexpr uint32_t kStageClampV = 0x800;
constexpr uint32_t kStageAlphaImage = 0x400000;
// Blend factors.
constexpr uint16_t kBlendOne = 2;
constexpr uint16_t kBlendSrcAlpha = 5;
constexpr uint16_t kBlendInvSrcAlpha = 6;
// Chunk flag: lit per vertex from the vertex normals.
constexpr uint32_t kMeshChunkPerVertex = 0x2;

// The default surface of -1 means the material is never recorded as ground: Triangle asks for a
// surface of 0 or more. Settings without a parameter here, such as doubleSided or the clamps, are
// set by the caller on the returned copy.
TrackMaterial Make(const char* name, const char* texture, int32_t surface = -1,
                   Shading shading = Shading::kLit, bool mipmaps = true) {
    TrackMaterial m;
    m.name = name;
    m.texture = texture;
    m.surface = surface;
    m.shading = shading;
    m.mipmaps = mipmaps;
    return m;
}

// For pictures with several frames, of which one shows at a time. They carry no surface and get no
// mipmaps.
TrackMaterial FramesMaterial(const char* name, const char* texture, int frames, Shading shading) {
    TrackMaterial m = Make(name, texture, -1, shading, false);
    m.frames = frames;
    return m;
}

} // namespace

namespace mat {
// The render materials of the drivable surfaces and barriers carry the prefixes of terrain.ini's surfaces.
const TrackMaterial& Road() {
    static const TrackMaterial m = Make("TRK_ROAD", "ROAD.BMP", kSurfaceRoad);
    return m;
}
const TrackMaterial& Verge() {
    static const TrackMaterial m = Make("TRK_ROADVERGE", "ROADRUNOFF.BMP", kSurfaceRoad);
    return m;
}
// Shares its picture with Verge but not its name, so the two go into separate chunks and library
// entries.
const TrackMaterial& RunoffAsphalt() {
    static const TrackMaterial m = Make("TRK_ROADRUNOFF", "ROADRUNOFF.BMP", kSurfaceRoad);
    return m;
}
const TrackMaterial& PitApron() {
    static const TrackMaterial m = Make("TRK_ROADPIT", "ROADPIT.BMP", kSurfaceRoad);
    return m;
}
const TrackMaterial& Kerb() {
    static const TrackMaterial m = Make("TRK_KERB", "KERB.BMP", kSurfaceKerb);
    return m;
}
const TrackMaterial& Grass() {
    static const TrackMaterial m = Make("TRK_GRASS", "GRASS.BMP", kSurfaceGrass);
    return m;
}
const TrackMaterial& Gravel() {
    static const TrackMaterial m = Make("TRK_GRAVEL", "GRAVEL.BMP", kSurfaceGravel);
    return m;
}
// Even numbers give the first set of boards and odd ones the second, so a running panel index
// alternates them. A negative odd number also gives the second, as its remainder is -1, not 0.
const TrackMaterial& WallAds(int which) {
    static const TrackMaterial a = Make("TRK_WALLADSA", "WALLADSA.BMP", kSurfaceWall);
    static const TrackMaterial b = Make("TRK_WALLADSB", "WALLADSB.BMP", kSurfaceWall);
    return which % 2 == 0 ? a : b;
}
// Borrows the pit apron's picture but carries the wall surface, which keeps its faces out of the
// recorded ground.
const TrackMaterial& Concrete() {
    static const TrackMaterial m = Make("TRK_WALLCONCRETE", "ROADPIT.BMP", kSurfaceWall);
    return m;
}
const TrackMaterial& TyreWall() {
    static const TrackMaterial m = Make("TRK_TYREWALL", "TYRES.BMP", kSurfaceTyreWall);
    return m;
}
const TrackMaterial& PitWall() {
    static const TrackMaterial m = Make("TRK_WALLPIT", "PITWALL.BMP", kSurfaceWall);
    return m;
}
const TrackMaterial& Field() {
    static const TrackMaterial m = Make("TRK_FIELD", "FIELD.BMP");
    return m;
}
const TrackMaterial& Marking() {
    static const TrackMaterial m = Make("TRK_MARKING", "LINE.BMP");
    return m;
}
const TrackMaterial& Chequer() {
    static const TrackMaterial m = Make("TRK_CHEQUER", "CHEQUER.BMP");
    return m;
}
const TrackMaterial& PitFacade() {
    static const TrackMaterial m = Make("TRK_PITS", "PITS.BMP");
    return m;
}
const TrackMaterial& Garage() {
    static const TrackMaterial m = Make("TRK_GARAGE", "GARAGE.BMP");
    return m;
}
const TrackMaterial& Roof() {
    static const TrackMaterial m = Make("TRK_ROOF", "ROOF.BMP");
    return m;
}
const TrackMaterial& Door() {
    static const TrackMaterial m = Make("TRK_PDOOR", "PDOOR.BMP");
    return m;
}
// Drawn from both sides, so a single sheet of cloth can be seen from below as well as from above.
const TrackMaterial& Tent() {
    static const TrackMaterial m = [] {
        TrackMaterial t = Make("TRK_PTENT", "PTENT.BMP");
        t.doubleSided = true;
        return t;
    }();
    return m;
}
// One material for each pit box, all made on the first call. The list is never changed afterwards,
// so references into it stay valid.
const TrackMaterial& PitBox(int n) {
    static const std::vector<TrackMaterial> boxes = [] {
        std::vector<TrackMaterial> all;
        for (int i = 0; i < kMaxPitBoxes; ++i) {
            char name[16];
            char texture[16];
            std::snprintf(name, sizeof name, "PBOX%02d", i);
            std::snprintf(texture, sizeof texture, "PBOX%02d.BMP", i);
            all.push_back(Make(name, texture, -1, Shading::kLit, false));
        }
        return all;
    }();
    // A number out of range gives the nearest box: -1 gives PBOX00.
    return boxes[static_cast<size_t>(std::clamp(n, 0, kMaxPitBoxes - 1))];
}
const TrackMaterial& Crowd() {
    static const TrackMaterial m = Make("TRK_STAND", "CROWD.BMP");
    return m;
}
const TrackMaterial& Steel() {
    static const TrackMaterial m = Make("TRK_STEEL", "STEEL.BMP");
    return m;
}
const TrackMaterial& Marshal() {
    static const TrackMaterial m = Make("TRK_MARSHAL", "MARSHAL.BMP");
    return m;
}
const TrackMaterial& Bridge() {
    static const TrackMaterial m = Make("TRK_BRIDGE", "BRIDGE.BMP");
    return m;
}
const TrackMaterial& Gantry() {
    static const TrackMaterial m = Make("TRK_GANTRY", "GANTRY.BMP");
    return m;
}
const TrackMaterial& Sign() {
    static const TrackMaterial m = Make("TRK_SIGN", "SIGN.BMP");
    return m;
}
const TrackMaterial& Rotor() {
    static const TrackMaterial m = [] {
        TrackMaterial t = FramesMaterial("HELI", "HELI.TGA", 2, Shading::kAlpha);
        t.doubleSided = true;
        return t;
    }();
    return m;
}
const TrackMaterial& Lamps() {
    static const TrackMaterial m = Make("TRK_LAMPS", "LAMPS.BMP", -1, Shading::kFullBright);
    return m;
}
const TrackMaterial& StartLights() {
    static const TrackMaterial m =
        FramesMaterial("STLITE", "STLITE.BMP", kStartLightFrames, Shading::kFullBright);
    return m;
}
// Has as many frames as StartLights, so a frame number valid for one is valid for the other. The
// blending is additive: black parts of the picture leave what is behind them unchanged.
const TrackMaterial& StartGlow() {
    static const TrackMaterial m =
        FramesMaterial("STGLOW", "STGLOW.BMP", kStartLightFrames, Shading::kAdditive);
    return m;
}
const TrackMaterial& PitLight() {
    static const TrackMaterial m =
        FramesMaterial("PTLIT", "PTLIT.BMP", kPitLightFrames, Shading::kFullBright);
    return m;
}
// Pairs with PitLight as StartGlow does with StartLights: the same frame count, drawn additively.
const TrackMaterial& PitGlow() {
    static const TrackMaterial m =
        FramesMaterial("PTGLOW", "PTGLOW.BMP", kPitLightFrames, Shading::kAdditive);
    return m;
}
const TrackMaterial& Sky() {
    static const TrackMaterial m = [] {
        TrackMaterial t = Make("TRK_SKY", "SKY.BMP", -1, Shading::kFullBright, false);
        t.background = true;
        // Clamped in v only, so filtering at the top row does not pick up colour from the bottom
        // row.
        t.clampV = true;
        return t;
    }();
    return m;
}
// Picks one of eight layers: four tiles for dry weather, then four for rain. A tile outside 0 to 3
// gives the nearest one.
const TrackMaterial& Cloud(bool rain, int tile) {
    static const std::vector<TrackMaterial> layers = [] {
        std::vector<TrackMaterial> all;
        // The order of these loops must match the index in the return below: false first, then
        // true, four tiles each. Cloud(true, 2) reads entry 4 + 2 = 6, which is WCCLOUDRC with
        // CLOUDRC.TGA.
        for (const bool r : {false, true}) {
            for (int t = 0; t < 4; ++t) {
                const char letter = static_cast<char>('A' + t);
                TrackMaterial m;
                m.name = std::string(r ? "WCCLOUDR" : "WCCLOUDS") + letter;
                m.texture = std::string(r ? "CLOUDR" : "CLOUDS") + letter + ".TGA";
                m.shading = Shading::kAlpha;
                m.background = true;
                // The tiles meet edge to edge: no wrapping round to a tile's own opposite edge.
                m.clampU = true;
                m.clampV = true;
                all.push_back(m);
            }
        }
        return all;
    }();
    return layers[static_cast<size_t>((rain ? 4 : 0) + std::clamp(tile, 0, 3))];
}
const TrackMaterial& Leaves() {
    static const TrackMaterial m = Make("TRK_LEAVES", "LEAVES.BMP");
    return m;
}
const TrackMaterial& Pine() {
    static const TrackMaterial m = Make("TRK_PINE", "PINE.BMP");
    return m;
}
const TrackMaterial& Bark() {
    static const TrackMaterial m = Make("TRK_BARK", "BARK.BMP");
    return m;
}
const TrackMaterial& Cone() {
    static const TrackMaterial m = Make("TRK_CONE", "CONE.BMP", -1, Shading::kLit, false);
    return m;
}
// Uses the tyre wall's picture but has no surface, since the stack is a loose object and not part
// of the track's barriers.
const TrackMaterial& TyreStack() {
    static const TrackMaterial m = Make("TRK_TYRESTACK", "TYRES.BMP");
    return m;
}
const TrackMaterial& Car() {
    static const TrackMaterial m = Make("TRK_CAR", "CAR.BMP", -1, Shading::kLit, false);
    return m;
}
const TrackMaterial& Trigger() {
    static const TrackMaterial m = Make("TRK_TRIGGER", "TRIGGER.BMP", -1, Shading::kFullBright, false);
    return m;
}
} // namespace mat

// Translates the palette's description into the engine's material with a single texture stage.
// Shading decides the blending and the glow, while the remaining switches each add a flag of their
// own.
MtsMaterial ToMtsMaterial(const TrackMaterial& material) {
    MtsMaterial out;
    out.name = material.name;
    MtsStage stage;
    stage.texture = material.texture;
    // Only materials with more than one frame get a frame list; it runs from 0 in order, so the
    // rotor's two frames give 0, 1.
    if (material.frames > 1) {
        stage.frameCount = material.frames;
        for (int f = 0; f < material.frames; ++f) {
            stage.frameList.push_back(f);
        }
        // The game chooses the frame; nothing steps it.
        stage.playbackMode = 0;
    }
    if (material.mipmaps) {
        // The whole chain, made by the engine when it loads the picture.
        stage.flags |= kMeshStageMipGenerated;
        stage.mipLevelsMinusOne = 0;
    }
    if (material.clampU) {
        stage.flags |= kStageClampU;
    }
    if (material.clampV) {
        stage.flags |= kStageClampV;
    }
    switch (material.shading) {
    case Shading::kLit:
        break;
    case Shading::kFullBright:
        // Full emission makes the picture show at its own brightness whatever the scene's light.
        for (float& c : out.emissive) {
            c = 1.0f;
        }
        break;
    case Shading::kAdditive:
        out.flags |= kMaterialBlended;
        // Source and background are added in full, so the result can only get brighter.
        out.sourceBlend = kBlendOne;
        out.destBlend = kBlendOne;
        break;
    case Shading::kAlpha:
        out.flags |= kMaterialBlended;
        // The usual mix by the picture's alpha: at 0.25, a quarter of the picture over three
        // quarters of the background. The stage type is changed as well, so that the picture is
        // taken as one with alpha.
        out.sourceBlend = kBlendSrcAlpha;
        out.destBlend = kBlendInvSrcAlpha;
        stage.type = kStageAlphaImage;
        break;
    }
    if (material.background) {
        out.flags |= kMaterialBackground;
    }
    if (material.doubleSided) {
        out.flags |= kMaterialNoCull;
    }
    // The stage is copied into the material here, so all changes to it must come before this line.
    out.stages.push_back(stage);
    return out;
}

// Adds one face. The corners may come in either order round the triangle, because facing alone
// decides which side is the front; it need not have unit length, but should point clearly to one
// side of the face.
void TrackMesh::Triangle(const TrackMaterial& material, Corner a, Corner b, Corner c, V3 facing,
                         uint32_t colour) {
    // A face of no area (where a strip narrows to nothing) is neither drawn nor ground.
    const V3 area = Cross(b.p - a.p, c.p - a.p);
    // The squared length of the cross product is compared, so the limit is a length of 1e-6, or
    // half that in area. A right triangle with legs of 0.5 mm gives 2.5e-7, squared 6.25e-14, and
    // is dropped.
    if (Dot(area, area) < 1e-12) {
        return;
    }
    // The stored order is the one whose cross product points away from facing. With a (0,0,0), b
    // (0,0,1), c (1,0,0) the product is (0,1,0); for a face looking up that agrees with facing, so
    // b and c change places.
    if (Dot(area, facing) > 0.0) {
        std::swap(b, c);
    }
    // ChunkFor may grow the chunk list and move it in memory, so this reference holds only until
    // the next call. The index beside it is what can be kept.
    MtsChunk& chunk = ChunkFor(material);
    const size_t chunkIndex = static_cast<size_t>(&chunk - mesh_.chunks.data());
    // The lookup tables run parallel to the chunks, one each. The resize must come before the
    // reference below is taken, since it can move the tables.
    if (sharedVertices_.size() <= chunkIndex) {
        sharedVertices_.resize(chunkIndex + 1);
    }
    std::map<std::array<uint32_t, 10>, uint16_t>& shared = sharedVertices_[chunkIndex];
    const Corner corners[3] = {a, b, c};
    // Ground is recorded only if a list was attached and the material can be driven on: walls and
    // tyre walls have a surface but are left out, and scenery has -1.
    if (ground_ != nullptr && material.surface >= 0 && material.surface != kSurfaceWall &&
        material.surface != kSurfaceTyreWall) {
        GroundFace g;
        for (int k = 0; k < 3; ++k) {
            g.p[k][0] = static_cast<float>(corners[k].p.x);
            g.p[k][1] = static_cast<float>(corners[k].p.y);
            g.p[k][2] = static_cast<float>(corners[k].p.z);
        }
        g.surface = material.surface;
        ground_->push_back(g);
    }
    MtsFace face;
    for (int k = 0; k < 3; ++k) {
        MtsVertex v;
        v.position[0] = static_cast<float>(corners[k].p.x);
        v.position[1] = static_cast<float>(corners[k].p.y);
        v.position[2] = static_cast<float>(corners[k].p.z);
        const V3 n = Unit(corners[k].n);
        v.normal[0] = static_cast<float>(n.x);
        v.normal[1] = static_cast<float>(n.y);
        v.normal[2] = static_cast<float>(n.z);
        v.u = static_cast<float>(corners[k].u);
        v.v = static_cast<float>(corners[k].v);
        v.color = colour;
        v.bone = bone_;
        // Two corners become one vertex only if all ten values match bit for bit: position,
        // normal, u, v, colour and bone. A corner with another normal or texture position stays
        // separate, which keeps hard edges and texture seams intact.
        std::array<uint32_t, 10> key{};
        std::memcpy(key.data(), v.position, 12);
        std::memcpy(key.data() + 3, v.normal, 12);
        std::memcpy(key.data() + 6, &v.u, 4);
        std::memcpy(key.data() + 7, &v.v, 4);
        key[8] = v.color;
        key[9] = v.bone;
        // The chunk's vertex count is the number a new vertex would get. If the key is already
        // there, emplace changes nothing and at->second is the earlier number, so indices always
        // gets three entries but vertices may get none.
        const auto [at, added] = shared.emplace(key, static_cast<uint16_t>(chunk.vertices.size()));
        if (added) {
            chunk.vertices.push_back(v);
        }
        chunk.indices.push_back(at->second);
        face.vertices[k] = at->second;
    }
    face.chunk = static_cast<int32_t>(&chunk - mesh_.chunks.data());
    face.normal = static_cast<int32_t>(mesh_.normals.size());
    MtsNormal normal;
    // The face keeps the given facing as its normal, not one worked out from the corners, and each
    // face adds its own entry.
    const V3 n = Unit(facing);
    normal.n[0] = static_cast<float>(n.x);
    normal.n[1] = static_cast<float>(n.y);
    normal.n[2] = static_cast<float>(n.z);
    mesh_.normals.push_back(normal);
    mesh_.faces.push_back(face);
}

// Corners go round the outline, and the cut runs from a to c. The halves share those two corners,
// so a quad normally costs four vertices and six indices. Where one edge shrinks to a point,
// Triangle drops the empty half and the other still closes the shape.
void TrackMesh::Quad(const TrackMaterial& material, const Corner& a, const Corner& b, const Corner& c,
                     const Corner& d, V3 facing, uint32_t colour) {
    Triangle(material, a, b, c, facing, colour);
    Triangle(material, a, c, d, facing, colour);
}

// A flat quad with one normal. The picture starts at p0 and runs u times along p0 to p1 and v
// times from p1 to p2, so for upright panels p0 and p1 should be the top edge.
void TrackMesh::Panel(const TrackMaterial& material, V3 p0, V3 p1, V3 p2, V3 p3, V3 normal, double u,
                      double v) {
    Quad(material, {p0, 0.0, 0.0, normal}, {p1, u, 0.0, normal}, {p2, u, v, normal}, {p3, 0.0, v, normal},
         normal);
}

// base is the centre of the underside, not of the box. Only the top and the four sides are made; a
// box that can be seen from below needs a panel of its own there, as LooseCone adds.
void TrackMesh::Box(const TrackMaterial& material, V3 base, V3 size, double yaw, double repeat) {
    const double c = std::cos(yaw);
    const double s = std::sin(yaw);
    // The box's own axes: x across, z along, turned by yaw about y (x towards (cos, -sin), z towards (sin,
    // cos)).
    const V3 ax{c, 0.0, -s};
    const V3 az{s, 0.0, c};
    const V3 up{0.0, 1.0, 0.0};
    // Takes x and z from -1 to 1 across the box and y from 0 to 1 up it. With size (0.4, 0.03,
    // 0.4) and no yaw, at(-1, 1, -1) lies at base + (-0.2, 0.03, -0.2).
    auto at = [&](double x, double y, double z) {
        return base + ax * (x * 0.5 * size.x) + az * (z * 0.5 * size.z) + up * (y * size.y);
    };
    // How often the picture repeats along an edge: 10 m with a repeat of 2.5 gives 4. A repeat of
    // 0 stretches it once over each face.
    auto tiles = [&](double length) { return repeat > 0.0 ? length / repeat : 1.0; };
    Panel(material, at(-1, 1, -1), at(1, 1, -1), at(1, 1, 1), at(-1, 1, 1), up, tiles(size.x), tiles(size.z));
    // The sides from their top edge down: a picture's first row (v 0) is its top.
    Panel(material, at(-1, 1, -1), at(1, 1, -1), at(1, 0, -1), at(-1, 0, -1), az * -1.0, tiles(size.x),
          tiles(size.y));
    Panel(material, at(1, 1, 1), at(-1, 1, 1), at(-1, 0, 1), at(1, 0, 1), az, tiles(size.x), tiles(size.y));
    Panel(material, at(-1, 1, 1), at(-1, 1, -1), at(-1, 0, -1), at(-1, 0, 1), ax * -1.0, tiles(size.z),
          tiles(size.y));
    Panel(material, at(1, 1, -1), at(1, 1, 1), at(1, 0, 1), at(1, 0, -1), ax, tiles(size.z), tiles(size.y));
}

// Stands on base and becomes a cone when topRadius is 0. There is no bottom face, and cap counts
// only when the top has a radius.
void TrackMesh::Cylinder(const TrackMaterial& material, V3 base, double bottomRadius, double topRadius,
                         double height, int sides, bool cap) {
    // The normals lean up by this much so that they stand square to a tapering side. The traffic
    // cone's 0.14 m over 0.67 m gives about 0.21; a straight cylinder gives 0. The lower limit on
    // height prevents a division by zero.
    const double slope = (bottomRadius - topRadius) / std::max(height, 1e-6);
    for (int i = 0; i < sides; ++i) {
        const double a0 = 2.0 * std::numbers::pi * i / sides;
        const double a1 = 2.0 * std::numbers::pi * (i + 1) / sides;
        const V3 d0{std::cos(a0), 0.0, std::sin(a0)};
        const V3 d1{std::cos(a1), 0.0, std::sin(a1)};
        // Normals belong to the edges between sides, so neighbouring sides agree on them and the
        // surface is shaded as round. The side's middle direction serves only as its facing.
        const V3 n0 = Unit(V3{d0.x, slope, d0.z});
        const V3 n1 = Unit(V3{d1.x, slope, d1.z});
        const V3 mid = Unit(n0 + n1);
        const double u0 = static_cast<double>(i) / sides;
        const double u1 = static_cast<double>(i + 1) / sides;
        const Corner b0{base + d0 * bottomRadius, u0, 1.0, n0};
        const Corner b1{base + d1 * bottomRadius, u1, 1.0, n1};
        const Corner t0{base + d0 * topRadius + V3{0.0, height, 0.0}, u0, 0.0, n0};
        const Corner t1{base + d1 * topRadius + V3{0.0, height, 0.0}, u1, 0.0, n1};
        if (topRadius > 0.0) {
            Quad(material, b0, b1, t1, t0, mid);
            if (cap) {
                const V3 top = base + V3{0.0, height, 0.0};
                // The cap is a fan with one triangle per side. Its corners get upward normals
                // instead of the side's, which keeps the rim a sharp edge.
                Triangle(material, {top, 0.5, 0.5, {0, 1, 0}}, {t0.p, u0, 0.0, {0, 1, 0}},
                         {t1.p, u1, 0.0, {0, 1, 0}}, {0.0, 1.0, 0.0});
            }
        } else {
            // At the tip all the sides meet in one point, so each side brings its own tip vertex
            // with its middle normal and middle u.
            Triangle(material, b0, b1, {base + V3{0.0, height, 0.0}, 0.5 * (u0 + u1), 0.0, mid}, mid);
        }
    }
}

// An ellipsoid in rings from the top pole down. It needs at least two rings: with one, the
// triangles would run from pole to pole, have no area and be dropped.
void TrackMesh::Blob(const TrackMaterial& material, V3 centre, V3 radii, int rings, int sides) {
    auto point = [&](int ring, int side, V3& normal) {
        const double polar = std::numbers::pi * ring / rings;
        const double azimuth = 2.0 * std::numbers::pi * side / sides;
        const V3 d{std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)};
        normal = d;
        return centre + V3{d.x * radii.x, d.y * radii.y, d.z * radii.z};
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sides; ++s) {
            V3 n[4];
            const V3 p0 = point(r, s, n[0]);
            const V3 p1 = point(r, s + 1, n[1]);
            const V3 p2 = point(r + 1, s + 1, n[2]);
            const V3 p3 = point(r + 1, s, n[3]);
            // The picture goes round twice, u from 0 to 2, and once from top to bottom.
            const double u0 = 2.0 * s / sides;
            const double u1 = 2.0 * (s + 1) / sides;
            const double v0 = static_cast<double>(r) / rings;
            const double v1 = static_cast<double>(r + 1) / rings;
            const V3 facing = Unit(n[0] + n[1] + n[2] + n[3]);
            // In the first ring p0 and p1 are both the top pole, and in the last one p2 and p3 are
            // both the bottom pole, so one triangle fills each of those fields.
            if (r == 0) {
                Triangle(material, {p0, u0, v0, n[0]}, {p2, u1, v1, n[2]}, {p3, u0, v1, n[3]}, facing);
            } else if (r == rings - 1) {
                Triangle(material, {p0, u0, v0, n[0]}, {p1, u1, v0, n[1]}, {p3, u0, v1, n[3]}, facing);
            } else {
                Quad(material, {p0, u0, v0, n[0]}, {p1, u1, v0, n[1]}, {p2, u1, v1, n[2]}, {p3, u0, v1, n[3]},
                     facing);
            }
        }
    }
}

// Starts a new bone and binds every vertex added from now on to it, so call it before the shapes
// that are to move with it. Vertices already added keep their bone.
void TrackMesh::Bone(const std::string& name) {
    MtsBone bone;
    bone.name = name;
    bone_ = static_cast<uint32_t>(mesh_.bones.size());
    mesh_.bones.push_back(bone);
}

std::vector<uint8_t> TrackMesh::Write() {
    // The box is worked out here from the finished mesh, because Triangle does not keep it up to
    // date while adding vertices.
    ComputeBox(mesh_);
    return WriteMts410(mesh_);
}

// Finds the chunk that now takes faces of this material, or opens one. Materials are matched by
// name only, so two different ones with the same name would both be drawn with the first one's
// settings.
MtsChunk& TrackMesh::ChunkFor(const TrackMaterial& material) {
    auto found = chunkOf_.find(material.name);
    // Room is asked for three new vertices, the most one triangle can add. A chunk with 65529
    // vertices still takes one, one with 65530 does not, and so no triangle is split between
    // chunks.
    if (found != chunkOf_.end() &&
        mesh_.chunks[static_cast<size_t>(found->second)].vertices.size() + 3 <= kMaxChunkVertices) {
        return mesh_.chunks[static_cast<size_t>(found->second)];
    }
    uint32_t libraryIndex = 0;
    // The library entry outlives a full chunk: a second chunk of the same material points to the
    // same entry instead of adding another.
    auto listed = libraryIndexOf_.find(material.name);
    if (listed == libraryIndexOf_.end()) {
        libraryIndex = static_cast<uint32_t>(mesh_.materials.size());
        libraryIndexOf_[material.name] = libraryIndex;
        mesh_.materials.push_back(ToMtsMaterial(material));
    } else {
        libraryIndex = listed->second;
    }
    MtsChunk chunk;
    chunk.material = libraryIndex;
    // Only lit materials ask for lighting from the vertex normals; glowing and blended ones go
    // without.
    chunk.flags = material.shading == Shading::kLit ? kMeshChunkPerVertex : 0;
    mesh_.chunks.push_back(chunk);
    // From here on the name leads to the new chunk. A full one is not filled any further, and its
    // vertices are not shared with the new one.
    chunkOf_[material.name] = static_cast<int32_t>(mesh_.chunks.size() - 1);
    return mesh_.chunks.back();
}

} // namespace tools
