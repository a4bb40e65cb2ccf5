#pragma once

#include <cstdint>

class Scene;
struct Instance;
struct MeshSurface;

// Routines the presentation code shares: a material's texture replaced by the first of up to three
// candidate files, and measures of an instance's meshes. No global state; main thread only.

// Finds the material by name in the scene's library (null scene: the current one) and loads the stage that
// the lowest set bit of stageMask names (stage 0 for 0) from file0, file1 or file2, the first that loads
// (null files are skipped). Each file's folder (up to its last backslash) is a search path while it loads.
// With rename the material then takes the file's base name, upper-cased, without extension. Returns the
// index of the file that loaded, or -1 (no material or library, or no file loaded; the latter is traced).
int ApplyMaterialTextures(const char* materialName, uint32_t stageMask, const char* file0, const char* file1,
                          const char* file2, uint8_t rename, Scene* scene);

// Measures over the instance's own meshes of the top level of detail (the smallest level-of-detail in
// distance among them; every mesh when they share one), in the instance's mesh coordinates (m).
// The axis-aligned box: min from +3.4e38 and max from -3.4e38 down and up; returns the number of meshes
// measured.
int InstanceBoundingBox(const Instance* instance, float (&min)[3], float (&max)[3]);
// The vertex farthest along the direction (largest positive projection); (0, 0, 0) when none is positive.
// Returns the number of meshes measured.
int InstanceExtentAlong(const Instance* instance, const float (&direction)[3], float (&point)[3]);
// The largest squared distance of a vertex from the instance's origin (m^2); a very large negative value
// without vertices.
double InstanceMaxRadiusSquared(const Instance* instance);

// After its vertex positions changed in place: the positions go into the surface's device buffers at once
// (a moving surface's buffers are otherwise filled once). Nothing for a surface without buffers (no device).
void UploadVertexPositions(MeshSurface& surface);
// After its vertex colours changed: the surface's device colours are lit again for the current scene's first
// view. Nothing without buffers.
void RelightSurface(MeshSurface& surface);
