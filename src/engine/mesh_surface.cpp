/*
 * Turns loaded mesh chunks into something the engine can draw, cull and probe. Build bakes the
 * pose into the vertices and derives bounds, principal box, face planes and face runs;
 * CreateDeviceBuffers then copies the result to the device and lights it, and the release methods
 * undo that. The CPU vertices in the chunks are the source for all of this, and bits in flags
 * record which stages are done, so a repeated Build or CreateDeviceBuffers returns at once. The
 * cull tests share one group of those flag bits and rely on the centre, radius and plane count
 * held by the surface. Face spheres come in two forms, the ordinary ones made with the face planes
 * and tighter ones made on demand from the current vertices.
 */
#include "engine/mesh_surface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

float Distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The result is a true distance when the plane normal has unit length, which the comparisons with
// radius in CullAgainstView depend on. Negative values are treated as outside by both frustum
// tests.
float PlaneValue(const Plane& plane, const Vector3& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

// The eight box corners from per-axis minima and maxima, in the engine's order: (max, min, min),
// (max, min, max), (min, min, max), (min, min, min), then the same four at the maximum of the second axis.
template <typename T> void BoxCorners(const T (&lo)[3], const T (&hi)[3], T (&out)[8][3]) {
    const T first[4] = {hi[0], hi[0], lo[0], lo[0]};
    const T third[4] = {lo[2], hi[2], hi[2], lo[2]};
    for (int i = 0; i < 8; ++i) {
        out[i][0] = first[i % 4];
        out[i][1] = i < 4 ? lo[1] : hi[1];
        out[i][2] = third[i % 4];
    }
}

// The view a chunk is lit for when its buffers are made: the current scene's first view (none without a
// scene; the lighting then takes the current scene's lights without a camera).
const View* CurrentView() {
    const Scene* scene = gEngineRecords.sceneListHead;
    return scene != nullptr ? scene->firstView : nullptr;
}

// A surface without an owner counts as not moveable, so Build places its vertices by the pose.
bool OwnerMoveable(const Instance* owner) {
    return owner != nullptr && (owner->flags & Instance::kFlagMoveable) != 0;
}

// A 0..1 alpha as a byte, truncated; values outside the range (or not a number) are clamped.
uint32_t AlphaByte(float alpha) {
    const float scaled = alpha * 255.0f;
    // The negated comparison also catches a value that is not a number; written as scaled <= 0 it
    // would let that value through to the integer cast. An alpha of 0.5 scales to 127.5 and gives
    // 127.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

// Bounds the loops over a view's worldPlanes: a negative count tests no plane, and a count above
// six is cut to six.
int32_t PlanesToTest(int32_t planeCount) {
    constexpr int32_t kViewPlanes = 6;
    if (planeCount < 0) {
        return 0;
    }
    return planeCount < kViewPlanes ? planeCount : kViewPlanes;
}

// The texture sets of a material's stages: a stage whose offset (first pair) and scale (second pair) equal
// those of an earlier stage shares its set, any other takes the next number. The numbers are stored in the
// stages; the result is the number of sets.
int32_t AssignTextureSets(Material& material) {
    int32_t sets = 0;
    for (size_t k = 0; k < material.stages.size(); ++k) {
        MaterialStage& stage = material.stages[k];
        // Offsets and scales are compared exactly, so nearly equal stages get separate sets. Three
        // stages with pairs A, B, A get sets 0, 1, 0, and the result is 2.
        int32_t set = -1;
        for (size_t j = 0; j < k && set < 0; ++j) {
            const MaterialStage& earlier = material.stages[j];
            if (earlier.pair1[0] == stage.pair1[0] && earlier.pair1[1] == stage.pair1[1] &&
                earlier.pair2[0] == stage.pair2[0] && earlier.pair2[1] == stage.pair2[1]) {
                set = earlier.texCoordSet;
            }
        }
        stage.texCoordSet = set >= 0 ? set : sets++;
    }
    return sets;
}

} // namespace

MeshSurface::~MeshSurface() {
    // Material references are the scene's business (Release); the destructor frees only what the surface
    // owns, so a surface may outlive its scene's library.
    ReleaseDeviceBuffers();
    FreeAnimationState();
    delete[] lightSlots;
}

// Runs once per surface, guarded by kFlagBuilt. The vertices must be placed first, because the
// bounds, the axes and the face planes below are all computed from the positions as they then
// stand.
void MeshSurface::Build(int32_t markMaterials) {
    if ((flags & kFlagBuilt) != 0) {
        return;
    }
    Transform pose;
    pose.SetOrientation(poseAngles.x, poseAngles.y, poseAngles.z);
    pose.SetPosition(posePosition.x, posePosition.y, posePosition.z);
    // The vertices of a moveable owner keep their own coordinates; for any other surface position
    // and normal are replaced by the posed ones.
    const bool place = !OwnerMoveable(owner);
    for (MeshChunk& chunk : chunks) {
        for (MeshVertex& v : chunk.vertices) {
            const Vector3 position = TransformPointPlain(v.position, pose.matrix);
            const Vector3 normal = TransformDirectionPlain(v.normal, pose.matrix);
            if (place) {
                v.position = position;
                v.normal = normal;
            }
            // Keeps the source coordinates apart, because CreateDeviceBuffers overwrites u and v
            // with transformed ones. Starting again from workU and workV stops a second creation
            // from applying scale and offset twice.
            v.workU = v.u;
            v.workV = v.v;
        }
    }
    if (!bones.empty() && owner != nullptr) {
        owner->position = Vector3{};
        owner->orientation = Vector3{};
    }
    for (MeshChunk& chunk : chunks) {
        chunk.currentFrame = -1;
        // The buffers are released before the record is replaced by an empty one; the other way
        // round, the record needed to release them would be gone.
        gGfxDevice.ReleaseBuffers(&chunk.buffers);
        chunk.buffers = BufferPair{};
        if (markMaterials != 0 && chunk.material != nullptr) {
            chunk.material->flags |= Material::kFlagKeepUnused;
        }
    }
    // The order matters: ComputeBounds and ComputePrincipalAxes both write corners, so the
    // principal box is what remains when there are vertices, while centre, radius and kFlagSolid
    // stay as ComputeBounds left them.
    ComputeBounds(1);
    ComputePrincipalAxes();
    ComputeFacePlanes();
    MarkMaterialsUsed();
    posePosition = Vector3{};
    poseAngles = Vector3{};
    halfVector = Vector3{};
    lightSlotCount = 0;
    delete[] lightSlots;
    lightSlots = new LightSlot[kLightSlots];
    flags |= kFlagBuilt;
}

// Fills one buffer pair per chunk from the CPU vertices and indices, and leaves the surface flags
// unset unless every chunk succeeds. It also changes the CPU side: vertex colours gain the
// material's alpha, and u and v become the coordinates of texture set 0.
int32_t MeshSurface::CreateDeviceBuffers() {
    if ((flags & kFlagDeviceBuffers) != 0) {
        return kEngineOk;
    }
    const uint32_t bufferFlags = OwnerMoveable(owner) && gGfxDevice.dynamicBuffers != 0 ? 0x22u : 0x12u;
    for (MeshChunk& chunk : chunks) {
        chunk.buffers.bufferFlags = bufferFlags;
        chunk.buffers.vertexCount = chunk.VertexCount();
        chunk.buffers.indexCount = chunk.IndexCount();
        if (gGfxDevice.AllocateBuffers(&chunk.buffers) != kEngineOk) {
            return kEngineError;
        }
        LockBuffers(chunk, kLockBoth);
        // A null pointer is a failure just when there is something to copy, so a chunk without
        // vertices or indices passes. On failure the chunk is unlocked before its buffers are
        // released.
        if ((chunk.VertexCount() > 0 && chunk.buffers.vertices == nullptr) ||
            (chunk.IndexCount() > 0 && chunk.buffers.indices == nullptr)) {
            UnlockBuffers(chunk, kLockBoth);
            gGfxDevice.ReleaseBuffers(&chunk.buffers);
            return kEngineError;
        }
        Material* material = chunk.material;
        uint32_t alpha = 0;
        int32_t sets = 0;
        if (material != nullptr) {
            // The alpha goes into the top byte of the colour: a diffuse alpha of 0.5 becomes 127,
            // or 0x7F000000 after the shift. A chunk without a material adds nothing.
            alpha = AlphaByte(material->diffuse[3]) << 24;
            sets = AssignTextureSets(*material);
        }
        auto* device = static_cast<uint8_t*>(chunk.buffers.vertices);
        for (size_t i = 0; i < chunk.vertices.size(); ++i) {
            MeshVertex& v = chunk.vertices[i];
            // The bits are ORed into the stored colour, so they add to what the top byte already
            // holds and do not replace it.
            v.color |= alpha;
            DeviceVertex out;
            out.x = v.position.x;
            out.y = v.position.y;
            out.z = v.position.z;
            out.nx = v.normal.x;
            out.ny = v.normal.y;
            out.nz = v.normal.z;
            out.diffuse = v.color;
            out.specular = 0;
            if (material != nullptr) {
                for (const MaterialStage& stage : material->stages) {
                    const int32_t set = stage.texCoordSet;
                    // Stages numbered outside 0 to 3 are skipped to keep the write inside out.tex.
                    if (set < 0 || set >= 4) {
                        continue;
                    }
                    // Scale first, then offset: a workU of 0.5 with scale 2 and offset 1 gives
                    // 2.0. Stages that share a set have equal pairs and therefore write the same
                    // values again.
                    out.tex[set][0] = v.workU * stage.pair2[0] + static_cast<float>(stage.pair1[0]);
                    out.tex[set][1] = v.workV * stage.pair2[1] + static_cast<float>(stage.pair1[1]);
                }
                // Without a set nothing was written to out.tex[0], so u and v then keep their
                // values.
                if (sets > 0) {
                    v.u = out.tex[0][0];
                    v.v = out.tex[0][1];
                }
            }
            std::memcpy(device + i * sizeof(DeviceVertex), &out, sizeof out);
        }
        if (!chunk.indices.empty()) {
            std::memcpy(chunk.buffers.indices, chunk.indices.data(), chunk.indices.size() * sizeof(uint16_t));
        }
        // Lighting comes after the vertex copy and before the unlock, and kBufferFilled is set
        // once both are done.
        chunk.LightVertices(CurrentView(), 0);
        UnlockBuffers(chunk, kLockBoth);
        chunk.buffers.bufferFlags |= MeshChunk::kBufferFilled;
    }
    flags |= kFlagDeviceBuffers | kFlagVerticesPlaced | kFlagLit;
    return kEngineOk;
}

// Clearing kFlagDeviceBuffers is what lets a later CreateDeviceBuffers run again; the CPU vertices
// and the materials are not touched.
void MeshSurface::ReleaseDeviceBuffers() {
    for (MeshChunk& chunk : chunks) {
        gGfxDevice.ReleaseBuffers(&chunk.buffers);
        chunk.buffers.bufferFlags = 0;
    }
    flags &= ~(kFlagDeviceBuffers | kFlagVerticesPlaced);
}

// Goes further than ReleaseResources by freeing the light slots too. Setting the pointer to null
// keeps the destructor's own delete[] harmless afterwards.
void MeshSurface::Release() {
    ReleaseResources();
    delete[] lightSlots;
    lightSlots = nullptr;
    lightSlotCount = 0;
}

// Textures are released once for each chunk that refers to a material, so a material shared by two
// chunks gets two calls. Dropping the pointer keeps a repeated call from releasing them again.
int32_t MeshSurface::ReleaseResources() {
    for (MeshChunk& chunk : chunks) {
        if (chunk.material != nullptr) {
            chunk.material->ReleaseTextures();
            chunk.material = nullptr;
        }
    }
    ReleaseDeviceBuffers();
    FreeAnimationState();
    return kEngineOk;
}

void MeshSurface::LockBuffers(MeshChunk& chunk, uint32_t which) {
    gGfxDevice.LockBuffers(&chunk.buffers, which);
}

void MeshSurface::UnlockBuffers(MeshChunk& chunk, uint32_t which) {
    gGfxDevice.UnlockBuffers(&chunk.buffers, which);
}

void MeshSurface::ComputeBounds(int32_t withCenter) {
    float lo[3] = {kBoundsStart, kBoundsStart, kBoundsStart};
    float hi[3] = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
    for (const MeshChunk& chunk : chunks) {
        for (const MeshVertex& v : chunk.vertices) {
            const float p[3] = {v.position.x, v.position.y, v.position.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = p[k] < lo[k] ? p[k] : lo[k];
                hi[k] = p[k] > hi[k] ? p[k] : hi[k];
            }
        }
    }
    // Solid means that the box has some extent on all three axes. A floor with every y at 0 has
    // lo[1] equal to hi[1] and is not solid, which sends CullAgainstView down its branch without
    // plane tests.
    if (lo[0] != hi[0] && lo[1] != hi[1] && lo[2] != hi[2]) {
        flags |= kFlagSolid;
    } else {
        flags &= ~kFlagSolid;
    }
    SetBox(lo, hi, withCenter);
}

// With withCenter at zero the corners and radius change but the old centre stays. The radius is
// half the box diagonal: a box of 2 by 4 by 4 has a diagonal of 6 and a radius of 3.
void MeshSurface::SetBox(const float (&lo)[3], const float (&hi)[3], int32_t withCenter) {
    float box[8][3];
    BoxCorners(lo, hi, box);
    for (int i = 0; i < 8; ++i) {
        corners[i] = Vector3{box[i][0], box[i][1], box[i][2]};
    }
    if (withCenter != 0) {
        center = Vector3{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    }
    const float dx = hi[0] - lo[0];
    const float dy = hi[1] - lo[1];
    const float dz = hi[2] - lo[2];
    radius = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5f;
}

// Fits a box along the directions in which the vertices spread. One pass gathers sums and products
// for the covariance, Jacobi yields its eigenvectors, a second pass finds the extent of the
// vertices along each of them, and the eight corners are turned back into the mesh's coordinates.
void MeshSurface::ComputePrincipalAxes() {
    double n = 0.0;
    double sum[3] = {};
    double products[3][3] = {};
    for (const MeshChunk& chunk : chunks) {
        for (const MeshVertex& v : chunk.vertices) {
            const double p[3] = {v.position.x, v.position.y, v.position.z};
            n += 1.0;
            for (int i = 0; i < 3; ++i) {
                sum[i] += p[i];
                // The matrix is symmetric, so just the upper triangle is summed here and mirrored
                // when the covariance is formed.
                for (int j = i; j < 3; ++j) {
                    products[i][j] += p[i] * p[j];
                }
            }
        }
    }
    // Without vertices the corners stay as they were, and the divisions by n below are avoided.
    if (n == 0.0) {
        return;
    }
    double covariance[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            // Mean of the products minus product of the means. For two vertices with x at 1 and 3
            // that is 10 / 2 - 2 * 2 = 1.
            covariance[i][j] = products[i][j] / n - (sum[i] / n) * (sum[j] / n);
            covariance[j][i] = covariance[i][j];
        }
    }
    // The routines are the engine's once it has started; a surface built without an engine (tools, tests)
    // makes its own.
    std::unique_ptr<TransformRoutines> own;
    const TransformRoutines* routines = gEngineRecords.transformRoutines;
    if (routines == nullptr) {
        TransformRoutines* made = nullptr;
        TransformRoutines::Install(made, own);
        routines = made;
    }
    double values[3] = {};
    double axes[3][3] = {};
    routines->Jacobi(covariance, values, axes);

    double lo[3] = {1.0e300, 1.0e300, 1.0e300};
    double hi[3] = {-1.0e300, -1.0e300, -1.0e300};
    for (const MeshChunk& chunk : chunks) {
        for (const MeshVertex& v : chunk.vertices) {
            const double p[3] = {v.position.x, v.position.y, v.position.z};
            for (int k = 0; k < 3; ++k) {
                // Column k of axes is the k-th direction. The mean is not subtracted, so the
                // extents are measured from the origin and no translation has to be added when the
                // corners are turned back.
                const double along = p[0] * axes[0][k] + p[1] * axes[1][k] + p[2] * axes[2][k];
                lo[k] = along < lo[k] ? along : lo[k];
                hi[k] = along > hi[k] ? along : hi[k];
            }
        }
    }
    double box[8][3];
    BoxCorners(lo, hi, box);
    for (int i = 0; i < 8; ++i) {
        double p[3] = {};
        for (int row = 0; row < 3; ++row) {
            // The same matrix used by rows undoes the projection, which holds because eigenvectors
            // of a symmetric matrix from Jacobi are orthonormal.
            p[row] = axes[row][0] * box[i][0] + axes[row][1] * box[i][1] + axes[row][2] * box[i][2];
        }
        corners[i] = Vector3{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
}

// Derives centroid, plane distance, axis code and radius for each face from the current positions.
// A face without a chunk, or with a normal or vertex index out of range, keeps the values it had.
// The face runs are rebuilt last, since they copy the centroids and radii set here.
void MeshSurface::ComputeFacePlanes() {
    const bool boneLayout = (flags & kFlagBones) != 0;
    for (MeshFace& face : faces) {
        const MeshChunk* chunk = face.chunk;
        if (chunk == nullptr || face.normalIndex < 0 ||
            face.normalIndex >= static_cast<int32_t>(normals.size())) {
            continue;
        }
        Vector3 p[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            if (face.vertices[k] >= chunk->vertices.size()) {
                inside = false;
                break;
            }
            p[k] = chunk->vertices[face.vertices[k]].position;
        }
        if (!inside) {
            continue;
        }
        face.centroid = Vector3{(p[0].x + p[1].x + p[2].x) / 3.0f, (p[0].y + p[1].y + p[2].y) / 3.0f,
                                (p[0].z + p[1].z + p[2].z) / 3.0f};
        const Vector3& normal = normals[static_cast<size_t>(face.normalIndex)].n;
        // A point q lies on the face's plane when Dot(q, normal) equals this value. A normal of
        // (0, 1, 0) and a first vertex at (5, 3, 2) give 3.
        face.planeDistance = Dot(p[0], normal);
        const float ax = std::fabs(normal.x);
        const float ay = std::fabs(normal.y);
        const float az = std::fabs(normal.z);
        // The code names the dominant axis and its sign: (0, -1, 0) gives 3. Ties go to the later
        // axis, so equal x and y above z count as y, and a normal with all components equal counts
        // as z.
        if (ax > ay && ax > az) {
            face.axisCode = normal.x > 0.0f ? 0 : 1;
        } else if (ay > az) {
            face.axisCode = normal.y > 0.0f ? 2 : 3;
        } else {
            face.axisCode = normal.z > 0.0f ? 4 : 5;
        }
        if (boneLayout) {
            float largest = 0.0f;
            for (const Vector3& corner : p) {
                const float d = Distance(face.centroid, corner);
                largest = d > largest ? d : largest;
            }
            // Distance from the centroid to the farthest corner. For (0,0,0), (3,0,0), (0,4,0) it
            // is about 2.85, where the other branch gives 5.
            face.radius = largest;
        } else {
            const float dx =
                std::fmax(std::fmax(p[0].x, p[1].x), p[2].x) - std::fmin(std::fmin(p[0].x, p[1].x), p[2].x);
            const float dy =
                std::fmax(std::fmax(p[0].y, p[1].y), p[2].y) - std::fmin(std::fmin(p[0].y, p[1].y), p[2].y);
            const float dz =
                std::fmax(std::fmax(p[0].z, p[1].z), p[2].z) - std::fmin(std::fmin(p[0].z, p[1].z), p[2].z);
            // The whole diagonal of the triangle's box, which no distance from the centroid to a
            // corner can exceed, so the sphere holds the triangle with room to spare.
            face.radius = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    ComputeFaceRuns();
}

namespace {

// The run spheres and box of faceRuns and faceBoxLo/Hi, from face spheres as given: each run's sphere holds
// every sphere of its run grown by the per-face cull's allowance for the face's distance from the origin,
// and the box holds them all grown the same way. A run with a sphere that is not usable keeps reach -1; the
// box is unusable when any sphere is.
void MakeRunSpheres(const MeshSurface::FaceSphere* spheres, size_t count, MeshSurface::FaceRun* runs,
                    size_t runCount, Vector3& boxLoOut, Vector3& boxHiOut, bool& boxUsable) {
    double boxLo[3] = {1e300, 1e300, 1e300};
    double boxHi[3] = {-1e300, -1e300, -1e300};
    // With no faces at all the box is unusable from the start.
    boxUsable = count > 0;
    for (size_t i = 0; i < count; ++i) {
        const double c[3] = {spheres[i].centre.x, spheres[i].centre.y, spheres[i].centre.z};
        const double r = spheres[i].radius;
        boxUsable = boxUsable && std::isfinite(r) && r >= 0.0 && std::isfinite(c[0]) && std::isfinite(c[1]) &&
                    std::isfinite(c[2]);
        // Grown by the per-face cull's allowance for the face's distance from the origin, as the runs are.
        const double grown = r + 1e-3 * (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]));
        for (int k = 0; k < 3; ++k) {
            boxLo[k] = std::min(boxLo[k], c[k] - grown);
            boxHi[k] = std::max(boxHi[k], c[k] + grown);
        }
    }
    // Widened by far more than the rounding to float, so that the float box holds the double one.
    const auto outward = [](double x, double away) {
        // The constant term keeps the widening above zero when x is 0. An upper bound of 100 moves
        // out by 0.0101 to 100.0101.
        return static_cast<float>(x + away * (1e-4 * std::fabs(x) + 1e-4));
    };
    boxLoOut = boxUsable ? Vector3{outward(boxLo[0], -1.0), outward(boxLo[1], -1.0), outward(boxLo[2], -1.0)}
                         : Vector3{};
    boxHiOut = boxUsable ? Vector3{outward(boxHi[0], 1.0), outward(boxHi[1], 1.0), outward(boxHi[2], 1.0)}
                         : Vector3{};
    // Checked again after the conversion, because a finite double can become infinite as a float.
    boxUsable = boxUsable && std::isfinite(boxLoOut.x) && std::isfinite(boxLoOut.y) &&
                std::isfinite(boxLoOut.z) && std::isfinite(boxHiOut.x) && std::isfinite(boxHiOut.y) &&
                std::isfinite(boxHiOut.z);
    for (size_t run = 0; run < runCount; ++run) {
        runs[run] = MeshSurface::FaceRun{};
        const size_t first = run * MeshSurface::kFaceRunLength;
        // The last run may be shorter than kFaceRunLength.
        const size_t end = std::min(first + MeshSurface::kFaceRunLength, count);
        double lo[3] = {1e300, 1e300, 1e300};
        double hi[3] = {-1e300, -1e300, -1e300};
        bool usable = true;
        for (size_t i = first; i < end; ++i) {
            const MeshSurface::FaceSphere& face = spheres[i];
            const double c[3] = {face.centre.x, face.centre.y, face.centre.z};
            usable = usable && std::isfinite(face.radius) && face.radius >= 0.0f && std::isfinite(c[0]) &&
                     std::isfinite(c[1]) && std::isfinite(c[2]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        if (!usable) {
            continue;
        }
        MeshSurface::FaceRun& out = runs[run];
        out.centre =
            Vector3{static_cast<float>((lo[0] + hi[0]) * 0.5), static_cast<float>((lo[1] + hi[1]) * 0.5),
                    static_cast<float>((lo[2] + hi[2]) * 0.5)};
        // The distances are taken from the centre as rounded to float, the one that is stored, so
        // that rounding cannot leave a face outside the reach.
        const double centre[3] = {out.centre.x, out.centre.y, out.centre.z};
        double reach = 0.0;
        for (size_t i = first; i < end; ++i) {
            const MeshSurface::FaceSphere& face = spheres[i];
            const double c[3] = {face.centre.x, face.centre.y, face.centre.z};
            const double apart =
                std::sqrt((c[0] - centre[0]) * (c[0] - centre[0]) + (c[1] - centre[1]) * (c[1] - centre[1]) +
                          (c[2] - centre[2]) * (c[2] - centre[2]));
            // The per-face cull's own allowance for the face's distance from the origin.
            const double allowance = 1e-3 * (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]));
            // A face 1.0 from the run's centre with radius 0.5 and coordinates whose absolute
            // values add up to 10 needs 1.0 + 0.5 + 0.01 = 1.51.
            reach = std::max(reach, apart + static_cast<double>(face.radius) + allowance);
        }
        // Rounded up, so that float arithmetic on either side never culls a run a face of which the
        // per-face test would keep.
        out.reach = static_cast<float>(reach * (1.0 + 1e-4) + 1e-4);
    }
}

} // namespace

// The run count is rounded up, so one face beyond a full run starts another. The tight arrays are
// only sized here and marked stale; UpdateTightBounds fills them when they are asked for.
void MeshSurface::ComputeFaceRuns() {
    const size_t runCount = (faces.size() + kFaceRunLength - 1) / kFaceRunLength;
    faceRuns.resize(runCount);
    faceSpheres.resize(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        faceSpheres[i] = FaceSphere{faces[i].centroid, faces[i].radius};
    }
    MakeRunSpheres(faceSpheres.data(), faceSpheres.size(), faceRuns.data(), faceRuns.size(), faceBoxLo,
                   faceBoxHi, faceBoxUsable);
    tightSpheres.resize(faces.size());
    tightRuns.resize(runCount);
    tightStale = true;
}

// Returns false when the arrays do not match the number of faces, which means ComputeFaceRuns must
// run first. Otherwise it returns true, with the tight spheres, runs and box rebuilt if they were
// stale.
bool MeshSurface::UpdateTightBounds() {
    if (tightSpheres.size() != faces.size() || tightRuns.size() != faceRuns.size() ||
        faceRuns.size() != (faces.size() + kFaceRunLength - 1) / kFaceRunLength) {
        return false;
    }
    if (!tightStale) {
        return true;
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        const MeshFace& face = faces[i];
        FaceSphere& out = tightSpheres[i];
        // Radius -1 marks the sphere as unusable. A face that fails the checks keeps it, and
        // MakeRunSpheres then leaves that face's run at reach -1 and the whole box unusable.
        out = FaceSphere{Vector3{}, -1.0f};
        const MeshChunk* chunk = face.chunk;
        if (chunk == nullptr || face.vertices[0] >= chunk->vertices.size() ||
            face.vertices[1] >= chunk->vertices.size() || face.vertices[2] >= chunk->vertices.size() ||
            face.normalIndex < 0 || static_cast<size_t>(face.normalIndex) >= normals.size()) {
            continue;
        }
        double p[3][3];
        double lo[3] = {1e300, 1e300, 1e300};
        double hi[3] = {-1e300, -1e300, -1e300};
        for (int k = 0; k < 3; ++k) {
            const Vector3& v = chunk->vertices[face.vertices[k]].position;
            p[k][0] = v.x;
            p[k][1] = v.y;
            p[k][2] = v.z;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[k][a]);
                hi[a] = std::max(hi[a], p[k][a]);
            }
        }
        // The middle of the triangle's box, not its centroid, often gives a smaller sphere:
        // (0,0,0), (3,0,0), (0,4,0) has its centre at (1.5, 2, 0) and needs a radius of 2.5.
        const Vector3 centre{static_cast<float>((lo[0] + hi[0]) * 0.5),
                             static_cast<float>((lo[1] + hi[1]) * 0.5),
                             static_cast<float>((lo[2] + hi[2]) * 0.5)};
        // From the float centre, in double (exact but for the last place of a double), then rounded up by
        // far more than the rounding to float: the sphere holds the three vertices as they are.
        double farthest = 0.0;
        for (const double(&v)[3] : p) {
            const double d[3] = {v[0] - centre.x, v[1] - centre.y, v[2] - centre.z};
            // Squared distances are compared, and the root is taken once when the reach is formed.
            farthest = std::max(farthest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
        // The probe test crosses the plane of the face's stored normal through its first vertex, and takes
        // the crossing when it lies within the triangle seen along the normal's largest axis: a point Q of
        // the triangle, moved along that axis by n.(v0 - Q) / n_axis, no more than sqrt(3) times the
        // triangle's thickness along the unit normal. That is nothing while the normal is the triangle's,
        // but a dent tilts the triangle and leaves the normal: the sphere grows by it.
        const Vector3& stored = normals[static_cast<size_t>(face.normalIndex)].n;
        const double n[3] = {stored.x, stored.y, stored.z};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double thickness = 0.0;
        for (const double(&v)[3] : p) {
            const double along =
                (n[0] * (v[0] - p[0][0]) + n[1] * (v[1] - p[0][1]) + n[2] * (v[2] - p[0][2]));
            thickness = std::max(thickness, std::fabs(along) / length);
        }
        // The largest component of a unit vector is at least 1 / sqrt(3), which is where the
        // factor comes from. A thickness of 0.1 adds about 0.173 to the radius.
        const float reach =
            static_cast<float>((std::sqrt(farthest) + 1.7320508075688772 * thickness) * (1.0 + 1e-6) + 1e-7);
        // A stored normal of zero length makes the division above meaningless; testing length here
        // leaves such a face unusable.
        if (length > 0.0 && std::isfinite(reach) && std::isfinite(centre.x) && std::isfinite(centre.y) &&
            std::isfinite(centre.z)) {
            out = FaceSphere{centre, reach};
        }
    }
    MakeRunSpheres(tightSpheres.data(), tightSpheres.size(), tightRuns.data(), tightRuns.size(), tightBoxLo,
                   tightBoxHi, tightBoxUsable);
    tightStale = false;
    return true;
}

// Passing exactly -1 for either value leaves that limit as it is.
void MeshSurface::SetLodRange(float in, float out) {
    if (in != -1.0f) {
        lodIn = in;
    }
    if (out != -1.0f) {
        lodOut = out;
    }
}

// Sorts the surface by its bounding sphere into culled, partly inside or in view, and stores the
// answer in flags as well as returning it. The view's position is added to the centre, so d is the
// distance from the centre to the negated view.position.
uint32_t MeshSurface::CullAgainstView(const View& view, const Vector3& centerToTest) {
    const Vector3 offset{view.position[0] + centerToTest.x, view.position[1] + centerToTest.y,
                         view.position[2] + centerToTest.z};
    const float d = std::sqrt(Dot(offset, offset));
    uint32_t result = 0;
    if ((flags & kFlagSolid) != 0) {
        const float s = view.lodScale;
        // Compares the nearest point of the sphere with the far clip distance: with d at 120,
        // radius 10 and farClip 100, 110 is beyond it and the surface is culled.
        if (planeCount > 4 && d - radius > view.farClip) {
            result = kFlagCulled;
        } else if (lodOut * s < d || !(lodIn * s < d)) {
            result = kFlagCulled;
        } else {
            result = kFlagInView;
            const int32_t planes = PlanesToTest(planeCount);
            for (int32_t i = 0; i < planes; ++i) {
                const float g = PlaneValue(view.worldPlanes[i], centerToTest);
                if (g < -radius) {
                    result = kFlagCulled;
                    break;
                }
                // The first plane that the sphere crosses ends the loop, so kFlagPartlyInside says
                // nothing about the planes after it. kFlagInView does mean that every tested plane
                // was passed.
                if (g < radius) {
                    result = kFlagPartlyInside;
                    break;
                }
            }
        }
    } else if (!(d < lodOut) || !(d > lodIn)) {
        result = kFlagCulled;
    } else {
        result = kFlagPartlyInside;
    }
    // The old answer is cleared first so that one cull state is set at a time; TestFrustum
    // overwrites the same bits.
    flags = (flags & ~kFlagCullMask) | result;
    return result;
}

// The same question as in CullAgainstView, asked of eight box corners and without the distance
// limits. A corner exactly on a plane counts as inside.
uint32_t MeshSurface::TestFrustum(const View& view, const Vector3 (&cornersToTest)[8]) {
    uint32_t result = kFlagInView;
    const int32_t planes = PlanesToTest(planeCount);
    for (int32_t i = 0; i < planes; ++i) {
        int32_t outside = 0;
        for (const Vector3& corner : cornersToTest) {
            if (PlaneValue(view.worldPlanes[i], corner) < 0.0f) {
                ++outside;
            }
        }
        // All eight corners behind one plane means culled, one to seven means partly inside. The
        // loop ends at the first plane with any corner outside, so later planes are not consulted.
        if (outside > 0) {
            result = outside == 8 ? kFlagCulled : kFlagPartlyInside;
            break;
        }
    }
    flags = (flags & ~kFlagCullMask) | result;
    return result;
}

// Goes by faces and not by chunks, so a chunk's material is marked only if some face refers to
// that chunk. Materials without kFlagNotLoaded are left alone.
void MeshSurface::MarkMaterialsUsed() {
    for (const MeshFace& face : faces) {
        Material* material = face.chunk != nullptr ? face.chunk->material : nullptr;
        if (material != nullptr && (material->flags & Material::kFlagNotLoaded) != 0) {
            material->flags |= Material::kFlagInUse;
        }
    }
}

int32_t MeshSurface::GetVertexCount() const {
    int32_t count = 0;
    for (const MeshChunk& chunk : chunks) {
        count += chunk.VertexCount();
    }
    return count;
}

// Numbers the vertices through all chunks in order: with chunks of 3 and 5 vertices, index 4 is
// vertex 1 of the second chunk. The pointer leads into the chunk's own vector and is lost if that
// vector reallocates.
MeshVertex* MeshSurface::GetVertex(int32_t i) {
    if (i < 0) {
        return nullptr;
    }
    for (MeshChunk& chunk : chunks) {
        if (i < chunk.VertexCount()) {
            return &chunk.vertices[static_cast<size_t>(i)];
        }
        i -= chunk.VertexCount();
    }
    return nullptr;
}

// Any of the outputs may be null. An output is left unchanged when the face, its chunk or the
// vertex index is not valid, so callers should set defaults beforehand.
void MeshSurface::GetFaceVertices(int32_t i, Vector3* a, Vector3* b, Vector3* c) const {
    if (i < 0 || i >= GetFaceCount()) {
        return;
    }
    const MeshFace& face = faces[static_cast<size_t>(i)];
    if (face.chunk == nullptr) {
        return;
    }
    Vector3* outs[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        if (outs[k] != nullptr && face.vertices[k] < face.chunk->vertices.size()) {
            *outs[k] = face.chunk->vertices[face.vertices[k]].position;
        }
    }
}

Material* MeshSurface::GetFaceMaterial(int32_t i) const {
    if (i < 0 || i >= GetFaceCount()) {
        return nullptr;
    }
    const MeshChunk* chunk = faces[static_cast<size_t>(i)].chunk;
    return chunk != nullptr ? chunk->material : nullptr;
}

// Uses the same numbering as GetVertex and replaces the whole vertex, workU and workV included.
// The change is recorded by the relight flag and MarkVerticesMoved; bounds and face planes are not
// recomputed here.
int32_t MeshSurface::SetVertex(int32_t i, const MeshVertex& vertex) {
    if (i < 0) {
        return kEngineError;
    }
    for (MeshChunk& chunk : chunks) {
        if (i < chunk.VertexCount()) {
            chunk.vertices[static_cast<size_t>(i)] = vertex;
            chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
            MarkVerticesMoved();
            return kEngineOk;
        }
        i -= chunk.VertexCount();
    }
    return kEngineError;
}

// The caller's array needs room for three indices. They count within the face's own chunk, so they
// cannot be passed to GetVertex, which counts through all chunks.
int32_t MeshSurface::GetFace(int32_t i, uint16_t* vertices, uint16_t* axisCode) const {
    if (i < 0 || i >= GetFaceCount()) {
        return kEngineError;
    }
    const MeshFace& face = faces[static_cast<size_t>(i)];
    if (vertices != nullptr) {
        for (int k = 0; k < 3; ++k) {
            vertices[k] = face.vertices[k];
        }
    }
    if (axisCode != nullptr) {
        *axisCode = face.axisCode;
    }
    return kEngineOk;
}

// Stores the name in upper case, cut to kNameSize - 1 characters so that the terminator fits; a
// null name becomes an empty one. The cast to unsigned char is needed because toupper is undefined
// for negative char values.
MeshBone::MeshBone(const char* boneName) : channel(0xFFFFFFFF), matrix(IdentityMatrix()) {
    const char* source = boneName != nullptr ? boneName : "";
    size_t k = 0;
    for (; k + 1 < kNameSize && source[k] != '\0'; ++k) {
        name[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(source[k])));
    }
    name[k] = '\0';
}

// The translation sits in the fourth row of the matrix, and the rotation is left untouched.
void MeshBone::SetPosition(float x, float y, float z) {
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
}

// The step is added along the axes of the space the matrix maps into, without being turned by the
// bone's own orientation.
void MeshBone::Move(float dx, float dy, float dz) {
    matrix.m[3][0] += dx;
    matrix.m[3][1] += dy;
    matrix.m[3][2] += dz;
}

// Copies just the upper 3 by 3 part, so the position survives and the two setters can be called in
// either order.
void MeshBone::SetOrientation(float a, float b, float c) {
    Transform pose;
    pose.SetOrientation(a, b, c);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            matrix.m[row][col] = pose.matrix.m[row][col];
        }
    }
}
