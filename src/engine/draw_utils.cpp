/*
 * Replaces a named material's texture with the first candidate file that loads, measures an
 * instance's vertices, and pushes changed vertex data to the device. The texture path runs from
 * the scene's material library through a loader that may add a folder to the shared search paths
 * in gEngineRecords while it reads. The three measures share one walk over the instance's meshes
 * and differ only in the visitor they pass to it. The two device updates go chunk by chunk and
 * skip chunks that have no vertex buffer.
 */
#include "engine/draw_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

// The file's base name: after the last backslash (or slash), without its extension, upper-cased.
std::string BaseNameUpper(const char* file) {
    const char* name = file;
    for (const char* c = file; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    std::string base(name);
    // The folder is already cut off, so a dot in a folder name cannot shorten the result. Only the
    // last dot counts: "a.b/car.v2.dds" gives "CAR.V2".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.erase(dot);
    }
    for (char& c : base) {
        // toupper is undefined for negative values other than EOF, and a char above 127 can be
        // negative, hence the cast through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return base;
}

// True when the search paths hold the folder (they are stored upper-cased).
bool HoldsSearchPath(const std::string& folder) {
    std::string upper = folder;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const SearchPathTable& table = gEngineRecords.searchPaths;
    for (int32_t i = 0; i < table.Count(); ++i) {
        if (upper == table.Entry(i).path) {
            return true;
        }
    }
    return false;
}

// Loads one candidate: its folder is searched while the stage reads the file's own name. A folder the
// table held already stays there.
bool LoadCandidate(Material& material, uint32_t stageMask, const char* file) {
    // Only a backslash splits off a folder here; a name with forward slashes alone goes to the
    // loader whole and adds no search path.
    const char* slash = std::strrchr(file, '\\');
    if (slash == nullptr) {
        return material.LoadStageFrames(stageMask, file) == kEngineOk;
    }
    const std::string folder(file, static_cast<size_t>(slash - file));
    // Asked before Add, because Add silently ignores a path already held and Remove deletes by
    // path, whoever added it. Without this answer a folder registered elsewhere would be lost
    // after the load.
    const bool held = HoldsSearchPath(folder);
    if (!held) {
        // A new folder goes in at entry 0, ahead of the others. If the table is full or the path
        // too long, Add leaves the entries alone and the Remove below finds nothing to take out.
        gEngineRecords.searchPaths.Add(folder.c_str());
    }
    const bool loaded = material.LoadStageFrames(stageMask, slash + 1) == kEngineOk;
    // Runs after a failed load too, so the next candidate is not searched for in this folder.
    if (!held) {
        gEngineRecords.searchPaths.Remove(folder.c_str());
    }
    return loaded;
}

// Calls visit(surface) for each mesh of the instance's top level of detail; returns how many.
template <typename Visit> int ForTopLevelMeshes(const Instance* instance, Visit visit) {
    if (instance == nullptr) {
        return 0;
    }
    // The first pass finds the smallest lodIn and the second visits the meshes that have it. The
    // any flag seeds top from the first mesh; starting from 0 alone would miss a smallest distance
    // above 0.
    bool any = false;
    float top = 0.0f;
    for (const MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        if (!any || s->lodIn < top) {
            top = s->lodIn;
            any = true;
        }
    }
    int count = 0;
    for (MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        // Exact comparison works because top is a copy of one of these values. With lodIn 0, 0 and
        // 50 the first two meshes are visited and 2 is returned.
        if (s->lodIn == top) {
            visit(*s);
            ++count;
        }
    }
    return count;
}

} // namespace

int ApplyMaterialTextures(const char* materialName, uint32_t stageMask, const char* file0, const char* file1,
                          const char* file2, uint8_t rename, Scene* scene) {
    if (scene == nullptr) {
        scene = gEngineRecords.sceneListHead;
    }
    if (materialName == nullptr || scene == nullptr) {
        return -1;
    }
    Material* material = scene->GetMaterialLib()->FindMaterial(materialName);
    if (material == nullptr) {
        return -1;
    }
    const char* files[3] = {file0, file1, file2};
    for (int i = 0; i < 3; ++i) {
        if (files[i] == nullptr || !LoadCandidate(*material, stageMask, files[i])) {
            continue;
        }
        if (rename != 0) {
            material->SetName(BaseNameUpper(files[i]).c_str(), material->library);
        }
        return i;
    }
    // Null names are swapped for empty strings because %s must not receive a null pointer.
    TRACE(1, "Unable to adjust texture for material: %s, tex0=%.255s, tex1=%.255s, tex2=%.255s", materialName,
          file0 != nullptr ? file0 : "", file1 != nullptr ? file1 : "", file2 != nullptr ? file2 : "");
    return -1;
}

int InstanceBoundingBox(const Instance* instance, float (&min)[3], float (&max)[3]) {
    for (int k = 0; k < 3; ++k) {
        // The box starts inside out, so the first vertex replaces both ends. If min is still above
        // max afterwards there was no vertex, which can happen even with a nonzero mesh count.
        min[k] = 3.4028235e38f;
        max[k] = -3.4028235e38f;
    }
    return ForTopLevelMeshes(instance, [&](MeshSurface& surface) {
        for (const MeshChunk& chunk : surface.chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                const float p[3] = {v.position.x, v.position.y, v.position.z};
                for (int k = 0; k < 3; ++k) {
                    min[k] = p[k] < min[k] ? p[k] : min[k];
                    max[k] = p[k] > max[k] ? p[k] : max[k];
                }
            }
        }
    });
}

int InstanceExtentAlong(const Instance* instance, const float (&direction)[3], float (&point)[3]) {
    point[0] = point[1] = point[2] = 0.0f;
    // Starting at 0 leaves out vertices behind or square to the direction. For direction (1, 0,
    // 0), x values of -2, 3 and 5 pick the vertex at 5, while -2 alone leaves the point at the
    // origin. The direction need not be unit length, since a positive scale does not change the
    // winner.
    float best = 0.0f;
    return ForTopLevelMeshes(instance, [&](MeshSurface& surface) {
        for (const MeshChunk& chunk : surface.chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                const float along =
                    v.position.x * direction[0] + v.position.y * direction[1] + v.position.z * direction[2];
                if (along > best) {
                    best = along;
                    point[0] = v.position.x;
                    point[1] = v.position.y;
                    point[2] = v.position.z;
                }
            }
        }
    });
}

double InstanceMaxRadiusSquared(const Instance* instance) {
    // Squared distances are never negative, so the first vertex replaces this value; a vertex at
    // (3, 4, 0) gives 25.
    double largest = -1.7976931348623157e308;
    ForTopLevelMeshes(instance, [&](MeshSurface& surface) {
        for (const MeshChunk& chunk : surface.chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                const double x = v.position.x;
                const double y = v.position.y;
                const double z = v.position.z;
                const double r = x * x + y * y + z * z;
                largest = r > largest ? r : largest;
            }
        }
    });
    return largest;
}

void UploadVertexPositions(MeshSurface& surface) {
    for (MeshChunk& chunk : surface.chunks) {
        if (chunk.buffers.vertexBuffer == nullptr) {
            continue;
        }
        MeshSurface::LockBuffers(chunk, MeshSurface::kLockVertices);
        if (auto* device = static_cast<DeviceVertex*>(chunk.buffers.vertices)) {
            // A negative vertexCount becomes 0 before the cast, which would otherwise turn it into
            // a huge size. Taking the smaller count keeps both arrays in bounds: 100 vertices and
            // room for 80 copy 80.
            const size_t count =
                std::min(chunk.vertices.size(), static_cast<size_t>(std::max(chunk.buffers.vertexCount, 0)));
            for (size_t i = 0; i < count; ++i) {
                device[i].x = chunk.vertices[i].position.x;
                device[i].y = chunk.vertices[i].position.y;
                device[i].z = chunk.vertices[i].position.z;
            }
        }
        // Outside the null test, so each lock is paired with an unlock even when no pointer came
        // back.
        MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockVertices);
    }
}

void RelightSurface(MeshSurface& surface) {
    const Scene* scene = gEngineRecords.sceneListHead;
    const View* view = scene != nullptr ? scene->GetFirstView() : nullptr;
    for (MeshChunk& chunk : surface.chunks) {
        if (chunk.buffers.vertexBuffer == nullptr) {
            continue;
        }
        chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
        chunk.Relight(view, 1);
    }
}
