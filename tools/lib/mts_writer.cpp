/*
 * Turns an MtsMesh held in memory into the bytes of a mesh file, in either version. Both file
 * writers build the material block first and then append the body from WriteBody, which lays its
 * arrays behind a reserved header, notes their offsets in MtsLayout and fills in chunk records and
 * header last. AddFacesFromChunks and ComputeBox derive faces, normals and bounds. The writers
 * take the mesh as const and never derive these themselves, so a caller that needs them runs both
 * helpers after its last change to the chunks and before writing.
 */
#include "lib/mts_writer.h"

#include <cmath>
#include <cstring>

#include "core/byte_io.h"

namespace tools {
namespace {

constexpr size_t kNameField = 32;
constexpr size_t kBoneNameField = 68;
constexpr size_t kMagicField = 16;
constexpr char kMagic410[] = "DRAV_MTS_4.10";
constexpr char kMagic401[] = "DRAV_MTS_4.01";
constexpr size_t kHeader410 = 328;
constexpr size_t kHeader401 = 232;
constexpr size_t kChunkSize = 64;

void Floats(ByteWriter& out, const float* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.F32(values[i]);
    }
}

// Rounds the position up to a multiple of four: 6 becomes 8, and 8 stays 8.
void PadTo4(ByteWriter& out) {
    out.PadTo((out.Position() + 3) / 4 * 4);
}

// Pairs a flag bit as MtsMaterial or MtsStage holds it with its place in the 4.01 word.
struct FlagBit {
    uint32_t engineBit;
    uint32_t oldBit;
};
// The old bits of this table and of kStageBits must stay disjoint, because WriteMaterial401 ORs
// both results into one word.
constexpr FlagBit kMaterialBits[] = {{0x20, 0x8}, {0x40, 0x10}, {0x80, 0x20}, {0x100, 0x800}};
constexpr FlagBit kStageBits[] = {{0x1, 0x1000}, {0x2, 0x4000},   {0x4, 0x80},    {0x8, 0x100},
                                  {0x80, 0x400}, {0x100, 0x2000}, {0x200, 0x8000}};

// Rebuilds the word bit by bit; a bit without a table entry is dropped. With kMaterialBits, 0x60
// gives 0x8 | 0x10 = 0x18.
template <size_t N> uint32_t ToOld(uint32_t bits, const FlagBit (&table)[N]) {
    uint32_t old = 0;
    for (const FlagBit& bit : table) {
        if ((bits & bit.engineBit) != 0) {
            old |= bit.oldBit;
        }
    }
    return old;
}

uint32_t BlendWord(const MtsMaterial& material) {
    // The cast comes before the shift because a uint16_t would be promoted to a signed int, which
    // a large destBlend could overflow. The defaults (source 2, destination 1) give 0x00010002.
    return static_cast<uint32_t>(material.destBlend) << 16 | material.sourceBlend;
}

uint32_t ColorWord(const MtsStage& stage) {
    // Masking keeps stray high bits of the colour out of the alpha byte: colour 0xFF112233 with
    // level 0x80 gives 0x80112233.
    return (stage.color & 0xFFFFFF) | (stage.alphaLevelCode & 0xFF) << 24;
}

void WriteStage410(ByteWriter& out, const MtsStage& stage) {
    out.Text(stage.texture, kNameField);
    out.U32(stage.flags);
    out.I32(stage.mipLevelsMinusOne);
    out.I32(stage.frameCount);
    // The record's length depends on this test, so a reader has to use frameCount to know whether
    // the block follows. A still stage takes 80 bytes; a list of three frames adds 4 + 12 + 8 =
    // 24. The list's own length is written separately and is not compared with frameCount.
    if (stage.frameCount > 1) {
        out.I32(static_cast<int32_t>(stage.frameList.size()));
        for (const int32_t frame : stage.frameList) {
            out.I32(frame);
        }
        out.U32(stage.playbackMode);
        out.F32(stage.frameTime);
    }
    out.U32(stage.type);
    out.I32(stage.colorOp);
    out.I32(stage.factorPercent);
    out.I32(stage.texCoordSet);
    out.I32(stage.pair1[0]);
    out.I32(stage.pair1[1]);
    out.F32(stage.pair2[0]);
    out.F32(stage.pair2[1]);
    out.U32(ColorWord(stage));
}

void WriteMaterial401(ByteWriter& out, const MtsMaterial& material) {
    // Stands in for stage 0 when the material has no stages, so the record keeps all its fields,
    // filled from the MtsStage defaults. It is static because stage0 is a reference to it.
    static const MtsStage kNoStage;
    const MtsStage& stage0 = material.stages.empty() ? kNoStage : material.stages[0];
    const MtsStage* reflection = nullptr;
    // Starts at 1 because stage 0 is the base texture. The first match wins and later reflection
    // stages are not written.
    for (size_t k = 1; k < material.stages.size() && reflection == nullptr; ++k) {
        if (material.stages[k].type == kMtsStageReflection) {
            reflection = &material.stages[k];
        }
    }
    const bool video = stage0.type == kMtsStageVideo;
    // Video takes precedence: a video stage with a frame count above 1 is still written as a
    // video.
    const bool animated = !video && stage0.frameCount > 1;

    out.Text(material.name, kNameField);
    // A video's name goes into the sequence part below, not the texture list. The count must match
    // the names that follow: a plain texture with two extras gives 3, a video without extras gives
    // 0.
    const bool first = !video && !stage0.texture.empty();
    out.U32(static_cast<uint32_t>((first ? 1 : 0) + material.extraTextures401.size()));
    if (first) {
        out.Text(stage0.texture, kNameField);
    }
    for (const std::string& name : material.extraTextures401) {
        out.Text(name, kNameField);
    }
    if (video || animated) {
        out.U32(1);
        // The sequence name only has to be present; the frame base name is the texture (empty for a video).
        out.Text(stage0.texture, kNameField);
        out.Text(video ? std::string() : stage0.texture, kNameField);
        out.I32(video ? 0 : stage0.frameCount);
        out.I32(static_cast<int32_t>(stage0.frameList.size()));
        for (const int32_t frame : stage0.frameList) {
            out.I32(frame);
        }
        out.U32(stage0.playbackMode);
        // This version stores a rate where the stage holds a duration: 0.1 seconds per frame
        // becomes 10. Zero or negative durations give 0 instead of a division by zero.
        out.F32(stage0.frameTime > 0.0f ? 1.0f / stage0.frameTime : 0.0f);
    } else {
        out.U32(0);
    }
    if (reflection != nullptr) {
        out.U32(1);
        out.Text(reflection->texture, kNameField);
    } else {
        out.U32(0);
    }
    out.U32(ToOld(material.flags, kMaterialBits) | ToOld(stage0.flags, kStageBits));
    Floats(out, material.ambient, 4);
    Floats(out, material.diffuse, 4);
    Floats(out, material.specular, 4);
    Floats(out, material.emissive, 4);
    out.F32(material.power);
    out.I32(stage0.pair1[0]);
    out.I32(stage0.pair1[1]);
    out.F32(stage0.pair2[0]);
    out.F32(stage0.pair2[1]);
    out.U32(BlendWord(material));
    out.U32(ColorWord(stage0));
    out.I32(stage0.mipLevelsMinusOne);
}

// The mesh body. Offsets in the header count from the body's start; the header's layout differs between
// the versions only in the 96 bytes of world corners that 4.01 lacks.
std::vector<uint8_t> WriteBody(const MtsMesh& mesh, bool v410, MtsLayout& layout) {
    const size_t headerSize = v410 ? kHeader410 : kHeader401;
    const bool withBones = !mesh.bones.empty();
    layout.headerSize = headerSize;
    // Without bones a vertex is 12 + 12 + 4 + 4 + 8 + 8 = 48 bytes; the 12 zeros and the bone word
    // add 16. The value is only reported, so it must be kept in step with the vertex loop below.
    layout.vertexStride = withBones ? 64 : 48;

    // The header's room is taken up front so that positions read from the writer already count
    // from the body's start.
    std::vector<uint8_t> body(headerSize, 0);
    ByteWriter out(body);
    layout.chunkOffset = out.Position();
    // Chunk records precede the data they point to, so they are reserved as zeros and patched once
    // the offsets are known.
    out.Zeros(kChunkSize * mesh.chunks.size());
    // A caller may pass a layout used before; old entries would shift the per-chunk lookup in the
    // patch loop.
    layout.vertexOffsets.clear();
    layout.indexOffsets.clear();
    for (const MtsChunk& chunk : mesh.chunks) {
        layout.vertexOffsets.push_back(out.Position());
        for (const MtsVertex& v : chunk.vertices) {
            Floats(out, v.position, 3);
            if (withBones) {
                out.Zeros(12);
                out.U32(v.bone);
            }
            Floats(out, v.normal, 3);
            out.U32(v.color);
            out.U32(0);
            out.F32(v.u);
            out.F32(v.v);
            out.Zeros(8);
        }
        layout.indexOffsets.push_back(out.Position());
        for (const uint16_t index : chunk.indices) {
            out.U16(index);
        }
        // Indices are two bytes each, so an odd count leaves the position off a four-byte
        // boundary: three indices take 6 bytes and are padded to 8. The padding is not part of the
        // index count.
        PadTo4(out);
    }
    layout.faceOffset = out.Position();
    for (const MtsFace& face : mesh.faces) {
        out.U16(face.vertices[0]);
        out.U16(face.vertices[1]);
        out.U16(face.vertices[2]);
        out.U16(0);
        out.I32(face.chunk);
        out.I32(face.normal);
        out.Zeros(20);
    }
    layout.normalOffset = out.Position();
    for (const MtsNormal& normal : mesh.normals) {
        Floats(out, normal.n, 3);
        out.F32(normal.w);
    }
    layout.boneOffset = out.Position();
    for (const MtsBone& bone : mesh.bones) {
        out.U32(bone.channel);
        Floats(out, bone.matrix, 16);
        out.Text(bone.name, kBoneNameField);
    }
    layout.bodySize = out.Position();

    // Only the first 24 bytes of each 64-byte record are set; the other 40 stay zero.
    for (size_t c = 0; c < mesh.chunks.size(); ++c) {
        const MtsChunk& chunk = mesh.chunks[c];
        const size_t at = layout.chunkOffset + c * kChunkSize;
        out.PatchU32(at + 0x00, chunk.flags);
        out.PatchU32(at + 0x04, chunk.material);
        out.PatchU32(at + 0x08, static_cast<uint32_t>(chunk.vertices.size()));
        out.PatchU32(at + 0x0C, static_cast<uint32_t>(layout.vertexOffsets[c]));
        out.PatchU32(at + 0x10, static_cast<uint32_t>(chunk.indices.size()));
        out.PatchU32(at + 0x14, static_cast<uint32_t>(layout.indexOffsets[c]));
    }

    // The header is built last because it stores counts and offsets of everything above. Its
    // fields must add up to exactly headerSize, since that many bytes are copied over the reserved
    // room: a field added here needs the constants changed too.
    std::vector<uint8_t> header;
    ByteWriter h(header);
    h.Text(v410 ? kMagic410 : kMagic401, kMagicField);
    h.U32(0);
    h.U32(mesh.surfaceFlags);
    h.F32(mesh.radius);
    for (const auto& corner : mesh.corners) {
        Floats(h, corner, 3);
    }
    // This block moves every later field: the centre lies at byte 220 in 4.10 and at 124 in 4.01.
    if (v410) {
        h.Zeros(96);
    }
    Floats(h, mesh.center, 3);
    h.Zeros(12);
    h.F32(mesh.lodIn);
    h.F32(mesh.lodOut);
    h.I32(mesh.planeCount);
    Floats(h, mesh.posePosition, 3);
    Floats(h, mesh.poseAngles, 3);
    h.U32(static_cast<uint32_t>(mesh.chunks.size()));
    h.U32(static_cast<uint32_t>(layout.chunkOffset));
    h.U32(static_cast<uint32_t>(mesh.faces.size()));
    h.U32(static_cast<uint32_t>(layout.faceOffset));
    h.U32(static_cast<uint32_t>(mesh.normals.size()));
    h.U32(static_cast<uint32_t>(layout.normalOffset));
    h.U32(static_cast<uint32_t>(mesh.bones.size()));
    h.U32(static_cast<uint32_t>(layout.boneOffset));
    h.Zeros(16);
    std::memcpy(body.data(), header.data(), headerSize);
    return body;
}

// Takes the first part by value so that callers can move their buffer in rather than copy it.
std::vector<uint8_t> Concatenate(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

// Appends without clearing, so a second call on the same mesh doubles its faces and normals.
void AddFacesFromChunks(MtsMesh& mesh) {
    for (size_t c = 0; c < mesh.chunks.size(); ++c) {
        const MtsChunk& chunk = mesh.chunks[c];
        // Written as i + 2 < size so that an empty list cannot underflow. One or two leftover
        // indices are ignored: seven give two faces.
        for (size_t i = 0; i + 2 < chunk.indices.size(); i += 3) {
            MtsFace face;
            face.chunk = static_cast<int32_t>(c);
            // The index of the normal pushed at the end of this pass, correct even when the mesh
            // already had normals.
            face.normal = static_cast<int32_t>(mesh.normals.size());
            float p[3][3] = {};
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                face.vertices[k] = chunk.indices[i + static_cast<size_t>(k)];
                // An index past the chunk's vertices is not read through. The face is still added
                // with that index, and its normal stays at the default.
                if (face.vertices[k] >= chunk.vertices.size()) {
                    inside = false;
                    continue;
                }
                std::memcpy(p[k], chunk.vertices[face.vertices[k]].position, sizeof p[k]);
            }
            const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            // For a = (0,0,0), b = (0,0,1), c = (1,0,0) the edges are (0,0,1) and (1,0,0), and the
            // product is (0,1,0).
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                          e1[0] * e2[1] - e1[1] * e2[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            MtsNormal normal;
            if (inside && length > 0.0f) {
                for (int k = 0; k < 3; ++k) {
                    normal.n[k] = n[k] / length;
                }
            }
            mesh.normals.push_back(normal);
            mesh.faces.push_back(face);
        }
    }
}

void ComputeBox(MtsMesh& mesh) {
    float lo[3] = {1.0e12f, 1.0e12f, 1.0e12f};
    float hi[3] = {-1.0e12f, -1.0e12f, -1.0e12f};
    bool any = false;
    for (const MtsChunk& chunk : mesh.chunks) {
        for (const MtsVertex& v : chunk.vertices) {
            any = true;
            for (int k = 0; k < 3; ++k) {
                // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does
                // not spread into the box.
                lo[k] = std::fmin(lo[k], v.position[k]);
                hi[k] = std::fmax(hi[k], v.position[k]);
            }
        }
    }
    // Without vertices the bounds are left as they were; otherwise the inverted start values would
    // be stored.
    if (!any) {
        return;
    }
    // (maxx, miny, minz), (maxx, miny, maxz), (minx, miny, maxz), (minx, miny, minz), then the same at maxy.
    const float xs[4] = {hi[0], hi[0], lo[0], lo[0]};
    const float zs[4] = {lo[2], hi[2], hi[2], lo[2]};
    // The low two bits of i walk round the rectangle and the half picks y: corner 5 is (maxx,
    // maxy, maxz).
    for (int i = 0; i < 8; ++i) {
        mesh.corners[i][0] = xs[i % 4];
        mesh.corners[i][1] = i < 4 ? lo[1] : hi[1];
        mesh.corners[i][2] = zs[i % 4];
    }
    float diagonal = 0.0f;
    for (int k = 0; k < 3; ++k) {
        mesh.center[k] = (lo[k] + hi[k]) * 0.5f;
        diagonal += (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    // Half the box's diagonal, measured from center and not from the origin: a 2 x 4 x 4 box has
    // diagonal 6 and radius 3.
    mesh.radius = std::sqrt(diagonal) * 0.5f;
}

// The count comes first, so an empty library is still four bytes. Here the blend word precedes the
// power; the 4.01 record has them the other way round, with the pairs between.
std::vector<uint8_t> WriteMaterialBlock410(const std::vector<MtsMaterial>& materials) {
    std::vector<uint8_t> block;
    ByteWriter out(block);
    out.U32(static_cast<uint32_t>(materials.size()));
    for (const MtsMaterial& material : materials) {
        out.Text(material.name, kNameField);
        out.U32(material.flags);
        Floats(out, material.ambient, 4);
        Floats(out, material.diffuse, 4);
        Floats(out, material.specular, 4);
        Floats(out, material.emissive, 4);
        out.U32(BlendWord(material));
        out.F32(material.power);
        out.U32(static_cast<uint32_t>(material.stages.size()));
        for (const MtsStage& stage : material.stages) {
            WriteStage410(out, stage);
        }
    }
    return block;
}

std::vector<uint8_t> WriteMaterialBlock401(const std::vector<MtsMaterial>& materials) {
    std::vector<uint8_t> block;
    ByteWriter out(block);
    out.U32(static_cast<uint32_t>(materials.size()));
    for (const MtsMaterial& material : materials) {
        WriteMaterial401(out, material);
    }
    return block;
}

std::vector<uint8_t> WriteMts410(const MtsMesh& mesh, MtsLayout* layout) {
    MtsLayout local;
    MtsLayout& where = layout != nullptr ? *layout : local;
    std::vector<uint8_t> file;
    // The magic appears twice in this version: here at the file's start and again in the body's
    // header.
    ByteWriter(file).Text(kMagic410, kMagicField);
    file = Concatenate(std::move(file), WriteMaterialBlock410(mesh.materials));
    where.bodyOffset = file.size();
    // The body's offset has to be taken before this call, because the buffer is moved away in it.
    return Concatenate(std::move(file), WriteBody(mesh, true, where));
}

std::vector<uint8_t> WriteMts401(const MtsMesh& mesh, MtsLayout* layout) {
    MtsLayout local;
    MtsLayout& where = layout != nullptr ? *layout : local;
    // No magic goes in front here, so the file begins with the material count.
    std::vector<uint8_t> file = WriteMaterialBlock401(mesh.materials);
    where.bodyOffset = file.size();
    return Concatenate(std::move(file), WriteBody(mesh, false, where));
}

} // namespace tools
