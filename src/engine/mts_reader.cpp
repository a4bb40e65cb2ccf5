/*
 * Turns the bytes of a mesh file into a MeshSurface bound to the scene's materials. The ReadMts
 * functions lead to ParseOpenImage, which works on the image held by the global gImageReader, so
 * two reads cannot overlap. It reads the material block twice, into a library for this mesh and
 * into the scene's, then copies what follows into a body buffer. BodyParser checks and unpacks a
 * body in the 4.10 layout; a 4.01 body is first given a 4.10 header. BindChunks then resolves file
 * material numbers through names to scene materials and links faces to chunks. After a failure the
 * caller's surface pointer is empty.
 */
#include "engine/mts_reader.h"

#include <cstring>
#include <utility>

#include "core/byte_io.h"
#include "engine/engine_error.h"
#include "engine/image_reader.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/material.h"
#include "engine/material_lib.h"

namespace {

// The 4.10 mesh header.
namespace h410 {
constexpr size_t kFlags = 0x014;
constexpr size_t kRadius = 0x018;
constexpr size_t kCorners = 0x01C;
// The eight corners end at 0x07C; the 96 bytes from there to here are the world corners, which the
// parser leaves unread.
constexpr size_t kCenter = 0x0DC;
constexpr size_t kLodIn = 0x0F4;
constexpr size_t kLodOut = 0x0F8;
constexpr size_t kPlaneCount = 0x0FC;
constexpr size_t kPose = 0x100;   // position, then angles
// Pair k starts at 0x118 + 8 * k: the face count (k = 1) is at 0x120 and its offset at 0x124.
constexpr size_t kCounts = 0x118; // chunk, face, normal and bone count, each followed by its offset
} // namespace h410

// The 4.01 header: the same fields from the centre on lie 96 bytes lower (no world corners).
namespace h401 {
// Exactly where the corners end; flag word, radius and corners lie before it at the same places as
// in 4.10, so their h410 offsets serve both versions.
constexpr size_t kCenter = 0x07C;
constexpr size_t kLodIn = 0x094;
constexpr size_t kLodOut = 0x098;
constexpr size_t kPlaneCount = 0x09C;
constexpr size_t kPose = 0x0A0;
constexpr size_t kCounts = 0x0B8;
} // namespace h401

// Eight corners of three floats.
constexpr size_t kCornerBytes = 96;
// Two vectors, position and angles.
constexpr size_t kPoseBytes = 24;
// Four pairs of a 4-byte count and a 4-byte offset.
constexpr size_t kCountBytes = 32;
// The magic texts are compared with their terminating NUL.
constexpr size_t kMagicCompared = 14;
// Where the 4.01 body's arrays move to when it takes the 4.10 header.
constexpr size_t kShift401 = MeshSurface::kHeaderSize - MeshSurface::kHeaderSize401;

Vector3 VectorAt(ByteReader& bytes, size_t position) {
    return Vector3{bytes.F32At(position), bytes.F32At(position + 4), bytes.F32At(position + 8)};
}

// Reads x, y, z in file order from the current position, for records that are taken one after
// another; VectorAt is for fixed places.
Vector3 ReadVector(ByteReader& bytes) {
    const float x = bytes.F32();
    const float y = bytes.F32();
    return Vector3{x, y, bytes.F32()};
}

// The size is tested first, so that a short buffer is never compared past its end.
bool HasMagic(const uint8_t* bytes, size_t size, const char* magic) {
    return size >= kMagicCompared && std::memcmp(bytes, magic, kMagicCompared) == 0;
}

// Lets a caller record the text and return the error code in one statement.
int32_t Fail(const char* text) {
    SetEngineErrorText(text);
    return kEngineError;
}

// A mesh body in the 4.10 layout; the header's offsets count from base (the body's start plus the shift of
// a converted 4.01 body). Every array must lie after the header and inside the body.
class BodyParser {
public:
    // shift is 0 for a 4.10 body and 96 for a converted 4.01 body, whose stored offsets still
    // count from the start of the shorter header's body.
    BodyParser(const std::vector<uint8_t>& body, size_t shift)
        : body_(body.data(), body.size()), shift_(shift) {}

    int32_t Parse(MeshSurface& surface) {
        ByteReader& header = body_;
        surface.flags = header.U32At(h410::kFlags);
        surface.radius = header.F32At(h410::kRadius);
        for (int i = 0; i < 8; ++i) {
            surface.corners[i] = VectorAt(header, h410::kCorners + 12 * static_cast<size_t>(i));
        }
        surface.center = VectorAt(header, h410::kCenter);
        surface.lodIn = header.F32At(h410::kLodIn);
        surface.lodOut = header.F32At(h410::kLodOut);
        surface.planeCount = header.I32At(h410::kPlaneCount);
        surface.posePosition = VectorAt(header, h410::kPose);
        surface.poseAngles = VectorAt(header, h410::kPose + 12);

        int32_t counts[4];
        uint32_t offsets[4];
        for (size_t k = 0; k < 4; ++k) {
            counts[k] = header.I32At(h410::kCounts + 8 * k);
            offsets[k] = header.U32At(h410::kCounts + 8 * k + 4);
        }
        // One check covers all header reads, before any count or offset is used.
        if (!header.Ok()) {
            return Fail(kMtsErrorReading);
        }
        const int32_t chunkCount = counts[0];
        const int32_t faceCount = counts[1];
        const int32_t normalCount = counts[2];
        const int32_t boneCount = counts[3];
        // The bone count alone decides the vertex layout, for all chunks of the body.
        const size_t vertexSize = boneCount > 0 ? mts::kBoneVertexSize : mts::kVertexSize;
        ByteReader chunkArray;
        ByteReader faceArray;
        ByteReader normalArray;
        ByteReader boneArray;
        // Each count is matched against the body's size before anything is resized, so a huge or
        // negative count is refused here and never reaches an allocation.
        if (!Array(offsets[0], chunkCount, mts::kChunkSize, chunkArray) ||
            !Array(offsets[1], faceCount, mts::kFaceSize, faceArray) ||
            !Array(offsets[2], normalCount, mts::kNormalSize, normalArray) ||
            !Array(offsets[3], boneCount, mts::kBoneSize, boneArray)) {
            return Fail(kMtsErrorLayout);
        }

        surface.bones.resize(static_cast<size_t>(boneCount));
        for (MeshBone& bone : surface.bones) {
            bone.channel = boneArray.U32();
            for (size_t i = 0; i < 16; ++i) {
                // Row by row: value 13 goes to m[3][1], the y translation.
                bone.matrix.m[i / 4][i % 4] = boneArray.F32();
            }
            // A name must have its NUL inside the field, at most 67 characters, because it is used
            // as a C string afterwards.
            if (!boneArray.Bytes(bone.name, MeshBone::kNameSize) ||
                std::memchr(bone.name, '\0', MeshBone::kNameSize) == nullptr) {
                return Fail(kMtsErrorReading);
            }
        }

        surface.normals.resize(static_cast<size_t>(normalCount));
        for (MeshNormal& normal : surface.normals) {
            normal.n = ReadVector(normalArray);
            normal.w = normalArray.F32();
        }

        // Chunks come before faces, since the face checks below need each chunk's vertex count.
        surface.chunks.resize(static_cast<size_t>(chunkCount));
        for (size_t c = 0; c < surface.chunks.size(); ++c) {
            // A reader of its own per record keeps the records kChunkSize apart, whatever number
            // of their bytes is read; here it is the first 24.
            ByteReader at = chunkArray.Sub(c * mts::kChunkSize, mts::kChunkSize);
            MeshChunk& chunk = surface.chunks[c];
            chunk.flags = at.U32();
            chunk.fileMaterial = at.U32();
            const int32_t vertexCount = at.I32();
            const uint32_t vertexOffset = at.U32();
            const int32_t indexCount = at.I32();
            const uint32_t indexOffset = at.U32();
            ByteReader vertices;
            ByteReader indices;
            if (!Array(vertexOffset, vertexCount, vertexSize, vertices) ||
                !Array(indexOffset, indexCount, sizeof(uint16_t), indices)) {
                return Fail(kMtsErrorLayout);
            }
            chunk.vertices.resize(static_cast<size_t>(vertexCount));
            for (size_t i = 0; i < chunk.vertices.size(); ++i) {
                ByteReader vertex = vertices.Sub(i * vertexSize, vertexSize);
                if (!ReadVertex(vertex, boneCount, chunk.vertices[i])) {
                    return Fail(kMtsErrorIndex);
                }
            }
            chunk.indices.resize(static_cast<size_t>(indexCount));
            for (uint16_t& index : chunk.indices) {
                index = indices.U16();
                // Indices count within the chunk: with 4 vertices 0 to 3 pass and 4 fails, and a
                // chunk without vertices can have no indices.
                if (index >= chunk.vertices.size()) {
                    return Fail(kMtsErrorIndex);
                }
            }
        }

        surface.faces.resize(static_cast<size_t>(faceCount));
        // Face records are read straight through, 36 bytes each: four 16-bit words, two 32-bit
        // numbers and five floats. A change to these reads must keep step with mts::kFaceSize.
        for (MeshFace& face : surface.faces) {
            for (uint16_t& vertex : face.vertices) {
                vertex = faceArray.U16();
            }
            face.axisCode = faceArray.U16();
            face.chunkIndex = faceArray.I32();
            face.normalIndex = faceArray.I32();
            face.centroid = ReadVector(faceArray);
            face.radius = faceArray.F32();
            face.planeDistance = faceArray.F32();
            // Both numbers must name existing entries, so a mesh without normals cannot have
            // faces. The chunk is looked up only after this test.
            if (face.chunkIndex < 0 || face.chunkIndex >= chunkCount || face.normalIndex < 0 ||
                face.normalIndex >= normalCount) {
                return Fail(kMtsErrorIndex);
            }
            const MeshChunk& chunk = surface.chunks[static_cast<size_t>(face.chunkIndex)];
            for (const uint16_t v : face.vertices) {
                if (v >= chunk.vertices.size()) {
                    return Fail(kMtsErrorIndex);
                }
            }
        }
        // Every record was checked to lie inside its array; a read past one would be a layout error.
        if (!boneArray.Ok() || !normalArray.Ok() || !chunkArray.Ok() || !faceArray.Ok()) {
            return Fail(kMtsErrorLayout);
        }
        return kEngineOk;
    }

private:
    // The array of count records of size bytes at offset: after the header and inside the body. An empty
    // array may have any offset.
    bool Array(uint32_t offset, int32_t count, size_t size, ByteReader& out) {
        out = ByteReader();
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        // Computed in 64 bits, so that neither the sum nor the product below can wrap. A 4.01
        // array directly behind its 232-byte header has offset 232 and starts at 96 + 232 = 328,
        // the first position allowed.
        const uint64_t start = static_cast<uint64_t>(shift_) + offset;
        const uint64_t bytes = static_cast<uint64_t>(count) * size;
        // The start is compared with the size before the subtraction, which would otherwise wrap
        // to a huge remainder.
        if (start < MeshSurface::kHeaderSize || start > body_.Size() || bytes > body_.Size() - start) {
            return false;
        }
        out = body_.Sub(static_cast<size_t>(start), static_cast<size_t>(bytes));
        return true;
    }

    // One vertex record; with bones the normal and what follows it lie 16 bytes further on, behind the
    // bone word.
    static bool ReadVertex(ByteReader& at, int32_t boneCount, MeshVertex& v) {
        v.position = VectorAt(at, 0);
        size_t rest = 12;
        if (boneCount > 0) {
            v.boneWord = at.U32At(24);
            // Only the low byte counts: a bone word of 0x0103 names bone 3 and needs at least 4
            // bones.
            if (static_cast<int32_t>(v.Bone()) >= boneCount) {
                return false;
            }
            // The normal then starts at 28 and the record ends at 64 bytes; without bones it
            // starts at 12 and the record ends at 48.
            rest += 16;
        }
        v.normal = VectorAt(at, rest);
        v.color = at.U32At(rest + 12);
        // The word at rest + 16, between colour and texture coordinates, is skipped.
        v.u = at.F32At(rest + 20);
        v.v = at.F32At(rest + 24);
        v.workU = at.F32At(rest + 28);
        v.workV = at.F32At(rest + 32);
        return at.Ok();
    }

    ByteReader body_;
    size_t shift_;
};

// Parses the image open in the reader. Nothing of the surface survives a failure.
int32_t ParseOpenImage(Instance* instance, MaterialLib& sceneLibrary, std::unique_ptr<MeshSurface>& out) {
    ImageReader& reader = gImageReader;
    const bool v410 =
        reader.Size() >= mts::kMagicSize && HasMagic(reader.Data(), reader.Size(), mts::kMagic410);
    MaterialLib meshLibrary;
    std::vector<uint8_t> body;
    size_t shift = 0;
    if (v410) {
        // The magic is followed by the material block; the second seek returns to it, so that both
        // libraries read the same materials. The position after the second read is where the body
        // begins.
        reader.Seek(mts::kMagicSize);
        if (meshLibrary.ReadBlock410(instance, reader) != kEngineOk) {
            return Fail(kMtsErrorLocalMatlib);
        }
        reader.Seek(mts::kMagicSize);
        if (sceneLibrary.ReadBlock410(instance, reader) != kEngineOk) {
            return Fail(kMtsErrorSceneMatlib);
        }
        if (reader.Remaining() < MeshSurface::kHeaderSize) {
            return Fail(kMtsErrorReading);
        }
        body.assign(reader.Data() + reader.Tell(), reader.Data() + reader.Size());
    } else {
        // A 4.01 image starts with the material block and has its magic only behind it. An image
        // of any other kind therefore also comes this way, and may fail in the material block
        // before the version test is reached.
        reader.Seek(0);
        if (meshLibrary.ReadBlock401(instance, reader) != kEngineOk) {
            return Fail(kMtsErrorLocalMatlib);
        }
        reader.Seek(0);
        if (sceneLibrary.ReadBlock401(instance, reader) != kEngineOk) {
            return Fail(kMtsErrorSceneMatlib);
        }
        const uint8_t* old = reader.Data() + reader.Tell();
        const size_t e = reader.Remaining();
        if (!HasMagic(old, e, mts::kMagic401)) {
            return Fail(kMtsErrorVersion);
        }
        if (e < MeshSurface::kHeaderSize401) {
            return Fail(kMtsErrorReading);
        }
        // The 4.10 header is 96 bytes longer. With e at least 232 the buffer holds at least the
        // 328 bytes that InitHeader writes.
        body.resize(e + kShift401);
        MeshSurface::InitHeader(body.data());
        std::memcpy(body.data() + MeshSurface::kHeaderSize, old + MeshSurface::kHeaderSize401,
                    e - MeshSurface::kHeaderSize401);
        // Must follow InitHeader, because the conversion writes only the fields a 4.01 header has
        // and would leave the others as they were.
        MeshSurface::ConvertHeader401(old, body.data());
        shift = kShift401;
    }

    auto surface = std::make_unique<MeshSurface>();
    // The parser has already set the error text that fits, so only the code is passed on; the same
    // holds for BindChunks.
    if (BodyParser(body, shift).Parse(*surface) != kEngineOk) {
        return kEngineError;
    }
    if (surface->BindChunks(meshLibrary, sceneLibrary) != kEngineOk) {
        return kEngineError;
    }
    if (instance != nullptr) {
        // A new surface makes the instance's cached world matrix and the lighting of its present
        // surfaces out of date.
        instance->flags &= ~Instance::kFlagWorldMatrixValid;
        for (MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
            s->flags &= ~MeshSurface::kFlagLit;
        }
    }
    // Cleared separately, since the new surface is not in the instance's list yet and its flag
    // word came straight from the file.
    surface->flags &= ~MeshSurface::kFlagLit;
    out = std::move(surface);
    return kEngineOk;
}

// Closes the reader's image however the parse ends.
struct ImageCloser {
    ~ImageCloser() { gImageReader.Close(); }
};

} // namespace

void MeshSurface::InitHeader(uint8_t* header) {
    ByteWriter out(header, kHeaderSize);
    out.Bytes(mts::kMagic410, sizeof mts::kMagic410);
    out.PadTo(h410::kRadius);
    out.F32(1.0f);
    out.PadTo(h410::kLodOut);
    out.F32(kDefaultLodOut);
    // Needs no padding: the LOD-out value at 0x0F8 takes 4 bytes, which leads to 0x0FC, the plane
    // count's place.
    out.U32(6); // plane count
    out.PadTo(kHeaderSize);
}

void MeshSurface::InitHeader401(uint8_t* header) {
    ByteWriter out(header, kHeaderSize401);
    out.Bytes(mts::kMagic401, sizeof mts::kMagic401);
    // The h410 offset is right here too, as the radius lies before the fields that differ.
    out.PadTo(h410::kRadius);
    out.F32(1.0f);
    out.PadTo(h401::kLodOut);
    out.F32(kDefaultLodOut);
    out.U32(6); // plane count
    out.PadTo(kHeaderSize401);
}

void MeshSurface::ConvertHeader401(const uint8_t* oldHeader, uint8_t* newHeader) {
    std::memcpy(newHeader + h410::kFlags, oldHeader + h410::kFlags, 8); // flag word and radius
    std::memcpy(newHeader + h410::kCorners, oldHeader + h410::kCorners, kCornerBytes);
    std::memcpy(newHeader + h410::kCenter, oldHeader + h401::kCenter, 12);
    std::memcpy(newHeader + h410::kLodIn, oldHeader + h401::kLodIn, 4);
    std::memcpy(newHeader + h410::kLodOut, oldHeader + h401::kLodOut, 4);
    std::memcpy(newHeader + h410::kPlaneCount, oldHeader + h401::kPlaneCount, 4);
    std::memcpy(newHeader + h410::kPose, oldHeader + h401::kPose, kPoseBytes);
    // The array offsets are copied unchanged and still count from the old layout; whoever parses
    // the result must add the 96-byte shift.
    std::memcpy(newHeader + h410::kCounts, oldHeader + h401::kCounts, kCountBytes);
    std::memset(newHeader, 0, mts::kMagicSize);
    std::memcpy(newHeader, mts::kMagic410, sizeof mts::kMagic410);
}

// The surface flags are only ever added here, so binding to other materials does not take back a
// bit set earlier. On an error the chunks before the failing one stay bound; the reader then
// discards the whole surface.
int32_t MeshSurface::BindChunks(const MaterialLib& meshLibrary, const MaterialLib& sceneLibrary) {
    for (MeshChunk& chunk : chunks) {
        chunk.surface = this;
        // Numbers are valid only in the mesh's own library, as the scene's library holds materials
        // of other meshes too; the name is what connects the two.
        const Material* local = meshLibrary.GetMaterial(chunk.fileMaterial);
        if (local == nullptr) {
            return Fail(kMtsErrorIndex);
        }
        Material* material = sceneLibrary.LookupMaterial(local->name);
        if (material == nullptr) {
            return Fail(kMtsErrorMismatch);
        }
        chunk.material = material;
        for (const MaterialStage& stage : material->stages) {
            if (stage.frameCount > 1) {
                flags |= kFlagStageFrames;
            }
            if ((material->flags & Material::kFlagSpecular) != 0 ||
                (stage.type & MaterialStage::kTypeSurfaceBit) != 0) {
                flags |= kFlagNeedsHalfVector;
            }
        }
        // A chunk leaves binding without device buffers; CreateDeviceBuffers makes them later.
        chunk.buffers.vertexBuffer = nullptr;
        chunk.buffers.indexBuffer = nullptr;
    }
    if (!bones.empty()) {
        flags |= kFlagBones;
    }
    for (MeshFace& face : faces) {
        if (face.chunkIndex < 0 || face.chunkIndex >= static_cast<int32_t>(chunks.size())) {
            return Fail(kMtsErrorIndex);
        }
        // Points into the chunks vector, so chunks must not be added or removed afterwards without
        // binding again.
        face.chunk = &chunks[static_cast<size_t>(face.chunkIndex)];
    }
    return kEngineOk;
}

int32_t ReadMtsImage(Instance* instance, std::vector<uint8_t> image, MaterialLib& sceneLibrary,
                     std::unique_ptr<MeshSurface>& out) {
    out.reset();
    // Declared before the image is opened, so that every way out of the function closes the
    // reader, though only after ParseOpenImage has finished with its bytes.
    ImageCloser closer;
    gImageReader.Open(std::move(image));
    return ParseOpenImage(instance, sceneLibrary, out);
}

int32_t ReadMtsCompressed(Instance* instance, std::vector<uint8_t> stored, size_t size,
                          MaterialLib& sceneLibrary, std::unique_ptr<MeshSurface>& out) {
    out.reset();
    ImageCloser closer;
    gImageReader.CompressedBuffer() = std::move(stored);
    // Whatever the reason inflating failed, the caller sees the general reading error.
    if (gImageReader.Inflate(size) != kEngineOk) {
        return Fail(kMtsErrorReading);
    }
    return ParseOpenImage(instance, sceneLibrary, out);
}

int32_t ReadMtsEntry(Instance* instance, MasArchive& archive, MaterialLib& sceneLibrary,
                     std::unique_ptr<MeshSurface>& out) {
    out.reset();
    std::vector<uint8_t> image;
    // Reads the archive's current entry, so the caller must have selected it first. The error text
    // is not set here.
    if (archive.ReadEntry(archive.CurrentEntry(), image) != kEngineOk) {
        return kEngineError;
    }
    return ReadMtsImage(instance, std::move(image), sceneLibrary, out);
}
