#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_math.h"
#include "engine/gfx_device.h"

class Scene;
struct Animation;
struct AnimationTrack;
struct Instance;
struct LightSlot;
struct Material;
struct MaterialLib;
struct MeshSurface;
struct View;

// One source vertex of a mesh, the in-memory form of both file layouts (12 floats without bones, 16 with).
// GetVertex and the geometry accessors hand these out.
struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    uint32_t color = 0;    // 0xAARRGGBB
    uint32_t boneWord = 0; // meshes with bones: the low byte names the bone that moves the vertex
    float u = 0.0f;
    float v = 0.0f;
    // Work pair: the untransformed u, v from build time on (the first pair then holds texture set 0).
    float workU = 0.0f;
    float workV = 0.0f;

    uint32_t Bone() const { return boneWord & 0xFF; }
};

// The 64-byte vertex of the device buffers (format GfxDevice::kFvfMesh).
struct DeviceVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    float tex[4][2] = {};
};
static_assert(sizeof(DeviceVertex) == 64, "the device's mesh vertex is 64 bytes");

// A run of triangles of one surface that share a material, with its device geometry.
struct MeshChunk {
    // Buffer flags (in buffers.bufferFlags).
    static constexpr uint32_t kBufferStatic = 0x10;
    static constexpr uint32_t kBufferDynamic = 0x20;
    static constexpr uint32_t kBufferLit = 0x100;           // lit for the current frame
    static constexpr uint32_t kBufferFilled = 0x200;        // device vertices filled
    static constexpr uint32_t kBufferRelight = 0x400;       // must be relit
    static constexpr uint32_t kBufferCoordsChanged = 0x800; // the first pair goes to the device at relight
    // Flags word.
    static constexpr uint32_t kFlagLightingMask = 0x3; // chooses the lighting routine
    static constexpr uint32_t kFlagLines = 0x10;       // particle chunks: drawn as a line list
    static constexpr uint32_t kFlagFalseColor = 0x20;  // device colours painted with the chunk's code
    static constexpr uint32_t kFlagSceneLights = 0x100;

    BufferPair buffers;
    Material* material = nullptr; // the scene library's, not owned
    uint32_t flags = 0;
    int32_t currentFrame = -1; // texture-animation frame of the chunk's material stages
    // The material number the file gives (index in the mesh's own library, low 16 bits); kept after binding.
    uint32_t fileMaterial = 0;
    MeshSurface* surface = nullptr; // owner
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices; // three per triangle, vertex numbers within this chunk

    int32_t VertexCount() const { return static_cast<int32_t>(vertices.size()); }
    int32_t IndexCount() const { return static_cast<int32_t>(indices.size()); }

    // Vertex lighting (defined with the lights, light.cpp). Relight does nothing while the chunk is lit for
    // this frame and not marked for relighting; otherwise it copies the positions (and a changed first
    // texture pair) into the device vertices and runs LightVertices. lock nonzero locks and unlocks the
    // device vertices around it; otherwise they must be locked. LightVertices runs the chunk's lighting
    // routine into the locked device vertices, taking positions and normals from the source vertices, or
    // from the device vertices when deformed is nonzero (the deformation wrote them).
    void Relight(const View* view, int32_t lock);
    void LightVertices(const View* view, int32_t deformed);
};

// One triangle of a surface for collision tests.
struct MeshFace {
    uint16_t vertices[3] = {};  // vertex numbers within the face's chunk
    uint16_t axisCode = 0;      // dominant axis of the normal: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z
    int32_t chunkIndex = 0;     // as the file gives it
    MeshChunk* chunk = nullptr; // the surface's chunk of that number
    int32_t normalIndex = 0;    // into the surface's normal table
    Vector3 centroid;
    float radius = 0.0f;
    float planeDistance = 0.0f; // first vertex . normal
};

// A unit face normal; the fourth word is kept but not read.
struct MeshNormal {
    Vector3 n;
    float w = 0.0f;
};

// A bone: the named transform its vertices are moved by (136 bytes in the file).
struct MeshBone {
    static constexpr size_t kNameSize = 68; // the file's field, NUL-terminated
    static constexpr uint32_t kNoChannel = 0xFF;

    MeshBone() = default;
    // A new bone (the configuration tool's engine): no channel (all ones), the identity matrix and the name
    // upper-cased, cut to kNameSize - 1 characters (null: empty).
    explicit MeshBone(const char* boneName);

    // The translation: the matrix's fourth row (its fourth value stays 1 in a bone made here).
    void SetPosition(float x, float y, float z);
    void Move(float dx, float dy, float dz);
    // Rebuilds the rotation part (the upper 3 x 3) from three angles in radians about x, y and z, each
    // reduced modulo kAngleTurn, as a pose is built (Transform::SetOrientation); the translation stays.
    void SetOrientation(float a, float b, float c);

    uint32_t channel = 0; // run time; low byte 255: the bone follows no animation channel
    Matrix4 matrix;       // moves the bone's vertices
    char name[kNameSize] = {};
};

// A morph of a surface toward another surface of the same layout (its morph target, normally a surface of
// the same instance marked MORPHTARGET): the blend factor time / duration moves each vertex toward the
// target's vertex of the same chunk and number. Owned by the surface (MeshSurface::morph).
struct MorphState {
    // Modes, at the end of a forward run.
    static constexpr int32_t kModeRewind = 1; // back to time 0 and stop
    static constexpr int32_t kModeHold = 2;   // stay at the duration
    // Any other mode turns round at the end and stops back at time 0.

    MeshSurface* target = nullptr; // not owned
    float time = 0.0f;             // s
    float duration = 0.0f;         // s, above 0
    int32_t mode = 0;
};

// One mesh body of an instance: the header values of its MTS file, the chunks with their vertices and
// indices, the collision faces, face normals and bones. Created by the MTS reader, owned by its instance
// (linked through previous/next), built once when the scene is prepared.
struct MeshSurface {
    // Flag word.
    static constexpr uint32_t kFlagInView = 0x1;
    static constexpr uint32_t kFlagCulled = 0x2;
    static constexpr uint32_t kFlagPartlyInside = 0x4;
    static constexpr uint32_t kFlagCullMask = 0x7;
    static constexpr uint32_t kFlagWorldCorners = 0x8;
    static constexpr uint32_t kFlagSolid = 0x10;
    static constexpr uint32_t kFlagLit = 0x20;
    static constexpr uint32_t kFlagCollisionTarget = 0x40;
    static constexpr uint32_t kFlagSphereTarget = 0x80;
    static constexpr uint32_t kFlagHeightTarget = 0x100;
    // Debug overlays (drawn by GfxDevice::DrawSurfaceOverlays): face normals, vertex normals, edges (the
    // wireframe bit: such a surface is also drawn as lines), the box, and the bones of a boned surface.
    static constexpr uint32_t kFlagFaceNormals = 0x200;
    static constexpr uint32_t kFlagVertexNormals = 0x400;
    static constexpr uint32_t kFlagWireframe = 0x800;
    static constexpr uint32_t kFlagShowBox = 0x1000;
    static constexpr uint32_t kFlagShowBones = 0x40000000;
    static constexpr uint32_t kOverlayFlags = 0x40001E00;
    static constexpr uint32_t kFlagNoDepth = 0x2000;
    static constexpr uint32_t kFlagShadowReceiver = 0x4000;
    static constexpr uint32_t kFlagTriangleList = 0x8000; // else a triangle strip
    static constexpr uint32_t kFlagMorphForward = 0x10000;
    static constexpr uint32_t kFlagReflector = 0x20000;
    static constexpr uint32_t kFlagHalfVectorDone = 0x40000;
    static constexpr uint32_t kFlagStageFrames = 0x80000;
    static constexpr uint32_t kFlagNeedsHalfVector = 0x100000;
    static constexpr uint32_t kFlagMorphTarget = 0x200000;
    static constexpr uint32_t kFlagExtraLighting = 0x400000;
    static constexpr uint32_t kFlagBones = 0x800000;
    static constexpr uint32_t kFlagVerticesPlaced = 0x1000000;
    static constexpr uint32_t kFlagShadowObject = 0x2000000;
    static constexpr uint32_t kFlagBuilt = 0x4000000;
    static constexpr uint32_t kFlagDeviceBuffers = 0x8000000;
    static constexpr uint32_t kFlagRelight = 0x10000000;
    static constexpr uint32_t kFlagWorldCenter = 0x20000000;
    static constexpr uint32_t kFlagMorphBackward = 0x80000000;

    static constexpr int32_t kLightSlots = 8;
    static constexpr float kDefaultLodOut = 10000.0f;
    // Start values of the bounds search.
    static constexpr float kBoundsStart = 1.0e12f;

    // LockBuffers selectors.
    static constexpr uint32_t kLockVertices = 0x4;
    static constexpr uint32_t kLockIndices = 0x8;
    static constexpr uint32_t kLockBoth = 0xC;

    MeshSurface() = default;
    ~MeshSurface();
    MeshSurface(const MeshSurface&) = delete;
    MeshSurface& operator=(const MeshSurface&) = delete;

    // Raw MTS mesh headers (328 bytes in 4.10, 232 in 4.01): the defaults (magic of the version, radius
    // 1.0, LOD-out 10000.0, plane count 6, everything else zero), and the copy of a 4.01 header's fields to
    // their 4.10 places (world corners, world centre and run-time words keep the defaults).
    static constexpr size_t kHeaderSize = 328;
    static constexpr size_t kHeaderSize401 = 232;
    static void InitHeader(uint8_t* header);
    static void InitHeader401(uint8_t* header);
    static void ConvertHeader401(const uint8_t* oldHeader, uint8_t* newHeader);

    // Binds the chunks after loading: each chunk's file material number is looked up in the mesh's own
    // library and replaced by the scene library's material of the same name; sets the surface flags that
    // the materials and bones imply (0x80000, 0x100000, 0x800000). 0, or -1 "Surface / mat lib mismatch".
    int32_t BindChunks(const MaterialLib& meshLibrary, const MaterialLib& sceneLibrary);

    // Once per surface when its scene is prepared: places a static mesh in the world by its pose, copies
    // u, v into the work pair, computes bounds, oriented box and face data, marks the materials used and
    // makes the light slots. A nonzero mark gives every chunk material flag 0x8000.
    void Build(int32_t markMaterials);
    // Creates, fills and lights the chunks' device buffers (skipped when they exist). 0, or -1 when the
    // device cannot create a chunk's buffers (the chunks done before keep theirs).
    int32_t CreateDeviceBuffers();
    void ReleaseDeviceBuffers();
    // Releases the chunks' scene material references and device buffers, then frees the animation tracks,
    // the light slots and the morph state.
    void Release();
    // Release without the light slots: each chunk's material gives back its textures and its device
    // buffers go, then the animation tracks and the morph state are freed. The surface can be built and
    // drawn again after its materials are bound anew. 0.
    int32_t ReleaseResources();
    // which: kLockVertices, kLockIndices or kLockBoth.
    static void LockBuffers(MeshChunk& chunk, uint32_t which);
    static void UnlockBuffers(MeshChunk& chunk, uint32_t which);

    // Axis-aligned box over all vertices: corners, flag 0x10 (extent on all three axes), radius (the
    // half-diagonal) and, with withCenter nonzero, the centre (the box's midpoint).
    void ComputeBounds(int32_t withCenter);
    // The corners, radius and (withCenter nonzero) centre of the box from lo to hi; flag 0x10 is left.
    void SetBox(const float (&lo)[3], const float (&hi)[3], int32_t withCenter);
    // Replaces the corners by the box along the principal axes of the vertices; centre and radius stay.
    void ComputePrincipalAxes();
    // Per face: centroid, radius, plane distance and dominant-axis code.
    void ComputeFacePlanes();
    // The face runs' spheres from the faces as they are (ComputeFacePlanes ends with it); sizes the tight
    // bounds and marks them stale.
    void ComputeFaceRuns();
    // A value of exactly -1.0 leaves that distance unchanged.
    void SetLodRange(float in, float out);
    // Decides from the LOD range, the far distance and the view's world planes whether the surface is
    // drawn; center is the world centre for a moveable owner, the stored centre otherwise. Replaces bits
    // 0x1, 0x2, 0x4 and returns them.
    uint32_t CullAgainstView(const View& view, const Vector3& center);
    // The eight corners against the view's world planes; replaces bits 0x1, 0x2, 0x4 and returns them.
    uint32_t TestFrustum(const View& view, const Vector3 (&cornersToTest)[8]);
    // Every face's chunk material with material flag 2 also gets flag 1.
    void MarkMaterialsUsed();
    // The half vector of the first active directional light and the view, for specular stages (defined with
    // the lights, light.cpp); nothing without a view.
    void ComputeHalfVector(const View* view);
    // Unless the surface is shadow-only: appends each chunk to the render record of its material in the
    // scene's lists (a full queue drops the chunk for this view), then marks the surface queued and lit
    // (defined with the render traversal, render_traversal.cpp).
    void Queue(Scene* scene, Instance* instance);

    // Animation (defined with the animation tracks, animation_track.cpp). AddAnimationTrack appends a track
    // of the animation, reset: with bones one record per bone, bound to the channel of the same name (none
    // when the animation has no such channel); without bones one record on channel 0 that moves the whole
    // mesh. 0, or -1 for a null animation. FindAnimationTrack: the first track whose animation has exactly
    // that (upper-case) name, or null. StartAnimation makes every such track loop and resumes it.
    // ResetAnimationTrack stops the track; ApplyAnimation poses it at seconds; both ignore null.
    // UpdateAnimations advances every track that has an animation.
    int32_t AddAnimationTrack(Animation* animation);
    AnimationTrack* FindAnimationTrack(const char* name) const;
    void StartAnimation(const char* name);
    void ResetAnimationTrack(AnimationTrack* track);
    void ApplyAnimation(AnimationTrack* track, float seconds);
    void UpdateAnimations();
    // Per frame for a surface with tracks (defined in mesh_deformation.cpp): steps a running morph by the
    // scene's frame time and, when a track was posed or a morph runs, writes every vertex (first blended
    // toward the morph target's vertex of the same chunk and number, in mesh coordinates) moved by its bone's
    // matrix of the last posed track (a vertex naming a bone the track lacks stays unmoved) into the device
    // vertices, relights the chunks for the view and recomputes corners, centre and radius from the new
    // positions. Nothing before the engine has installed its transform routines. Allocates nothing.
    void UpdateDeformation(const View* view = nullptr);
    // Starts morphing toward target over duration seconds (> 0), forward or backward from the current morph
    // time (0 for the first morph); the mode says what happens at the end. 0, or -1 (nothing changed) for a
    // null target, the surface itself or a duration that is not a positive finite number.
    int32_t StartMorph(MeshSurface* target, float duration, int32_t mode, bool forward);
    // Frees the tracks and the morph state.
    void FreeAnimationState();

    // Geometry accessors. Vertices are numbered surface-wide, chunks in order.
    int32_t GetVertexCount() const;
    MeshVertex* GetVertex(int32_t i);
    int32_t GetFaceCount() const { return static_cast<int32_t>(faces.size()); }
    // Copies the three positions of face i; null outs are skipped; nothing for i out of range.
    void GetFaceVertices(int32_t i, Vector3* a, Vector3* b, Vector3* c) const;
    Material* GetFaceMaterial(int32_t i) const;
    // Additions of the configuration tool's engine. SetVertex copies a vertex to number i, counted across
    // the chunks in order, and marks its chunk for relighting so that the device vertices follow; bounds
    // are not recomputed. GetFace gives face i's three vertex numbers (within its chunk) and its
    // dominant-axis code; null outs are skipped. Both 0, or -1 for i out of range. SetVertex marks the tight
    // bounds stale.
    int32_t SetVertex(int32_t i, const MeshVertex& vertex);
    int32_t GetFace(int32_t i, uint16_t* vertices, uint16_t* axisCode) const;

    uint32_t flags = 0;
    float radius = 1.0f;
    Vector3 corners[8];      // mesh coordinates (world coordinates for a built static surface)
    Vector3 worldCorners[8]; // current while flag 0x8 is set
    Vector3 center;
    Vector3 worldCenter; // current while flag 0x20000000 is set
    float lodIn = 0.0f;
    float lodOut = kDefaultLodOut;
    // Planes of the view tested by culling; small surfaces (4 or fewer) draw with wide clip planes.
    int32_t planeCount = 6;
    // The mesh's pose until the surface is built; zero afterwards.
    Vector3 posePosition;
    Vector3 poseAngles; // radians about x, y, z
    // Lighting state from build time on.
    Vector3 halfVector;
    int32_t lightSlotCount = 0;
    LightSlot* lightSlots = nullptr; // kLightSlots, owned (new[] by Build, freed by Release)

    std::vector<MeshChunk> chunks;
    std::vector<MeshFace> faces;
    // The faces in runs of kFaceRunLength, in their order, each run with a sphere (mesh frame) holding every
    // face's own sphere grown by the allowance the probe test's per-face cull gives a face far from the
    // origin: a probe test passes over a run out of its reach without looking at its faces. Made with the
    // face planes; a reach below 0 (a face without a usable sphere) keeps the run always looked at.
    static constexpr size_t kFaceRunLength = 16;
    struct FaceRun {
        Vector3 centre;
        float reach = -1.0f;
    };
    std::vector<FaceRun> faceRuns;
    // Every face's sphere (centroid and radius) as the runs were made from it, packed four to a cache line:
    // the probe test reads a kept run's spheres in one short block and a face itself only once its sphere
    // is within reach.
    struct FaceSphere {
        Vector3 centre;
        float radius = 0.0f;
    };
    std::vector<FaceSphere> faceSpheres;
    // The box (mesh frame) holding every face's sphere grown as the runs grow it, made with the runs: a
    // probe whose segment keeps clear of it crosses no face. Unusable when a face has no usable sphere.
    Vector3 faceBoxLo;
    Vector3 faceBoxHi;
    bool faceBoxUsable = false;
    // Tight bounds of the faces as their vertices are now (mesh frame), beside the spheres above: those are
    // made once (a file's face radius reaches round the whole body) and stay when damage moves vertices, so
    // the probe test passes over a face when either says it is out of reach, and these never make it look
    // at a face the spheres above pass over. Per face the sphere round the middle of its vertices' box that
    // holds all three, grown by how far the test's crossing of the stored normal's plane can lie from the
    // triangle once a dent has tilted it (radius below 0: the face names vertices or a normal that are not
    // there), per run the sphere holding those as faceRuns holds the face spheres, and the box of them all
    // as faceBoxLo/Hi. Whoever moves a vertex marks them stale (MarkVerticesMoved); the probe test makes them
    // again before it reads them (UpdateTightBounds). Sized with the runs, so that making them again
    // allocates nothing: when the faces or runs have changed since, they are not used.
    std::vector<FaceSphere> tightSpheres;
    std::vector<FaceRun> tightRuns;
    Vector3 tightBoxLo;
    Vector3 tightBoxHi;
    bool tightBoxUsable = false;
    bool tightStale = true;
    void MarkVerticesMoved() { tightStale = true; }
    // Makes the tight bounds again from the vertices when they are stale; true when they are usable.
    bool UpdateTightBounds();
    std::vector<MeshNormal> normals;
    std::vector<MeshBone> bones;

    AnimationTrack* firstTrack = nullptr; // owned, linked through AnimationTrack::next
    MorphState* morph = nullptr;          // owned; null until the first StartMorph

    Instance* owner = nullptr;
    MeshSurface* next = nullptr; // the instance's surface list
    MeshSurface* previous = nullptr;
};
