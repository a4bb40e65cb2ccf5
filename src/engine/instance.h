#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/actor_manager.h"
#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/height_points.h"
#include "engine/probe.h"

struct ParticleSystem;
class Scene;
struct AnimationRegistration;
struct Animation;
struct AnimationTrack;
struct Material;
struct MaterialStage;
struct MeshBone;
struct MeshSurface;
struct ShadowCaster;
struct View;

// One placed object of a scene: a named node with a position and orientation in its parent's frame, its
// mesh surfaces (one per MTS file) and child instances, and the parts other code attaches (probes, trigger
// data, a shadow caster, an instance-level animation). The scene owns its instances; game code keeps
// pointers to them but never frees one. Main thread only.
struct Instance {
    // Flag bits.
    static constexpr uint32_t kFlagHidden = 0x2;    // the traversal skips a hidden top-level instance's tree
    static constexpr uint32_t kFlagDisabled = 0x4;  // the instance's own surfaces are not drawn
    static constexpr uint32_t kFlagMoveable = 0x10; // vertices stay in mesh coordinates
    static constexpr uint32_t kFlagWorldMatrixValid = 0x40;
    static constexpr uint32_t kFlagStamp = 0x100;          // turns to face the view fully
    static constexpr uint32_t kFlagSpecial1 = 0x800;       // special1 holds a value
    static constexpr uint32_t kFlagSpecial2 = 0x1000;      // special2 holds a value
    static constexpr uint32_t kFlagBillboard = 0x2000;     // turns about its y axis to face the view
    static constexpr uint32_t kFlagMadeByProgram = 0x8000; // made by Scene::CreateInstanceNamed, not read
    static constexpr uint32_t kFlagHeightPoints = 0x10000; // its height points are updated
    static constexpr uint32_t kFlagHeightVertexMethod = 0x80000;
    static constexpr uint32_t kFlagHeightPlaneMethod = 0x100000;
    static constexpr uint32_t kFlagPickable = 0x200000; // Scene::PickInstance may pick it
    // What SCN STAMP and BILLBOARD set: both are moveable.
    static constexpr uint32_t kStampFlags = kFlagStamp | kFlagMoveable;
    static constexpr uint32_t kBillboardFlags = kFlagBillboard | kFlagMoveable;

    static constexpr size_t kNameSize = 32; // with the terminating NUL
    static constexpr int32_t kDefaultPlaneCount = 6;

    // Every field zero, the plane count 6, the matrices zero; clears the last-error text.
    Instance() { ClearEngineErrorText(); }
    // Destroy.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Allocates an instance with the flags and loads the named mesh into it (LoadNamedMesh). 0 with the
    // instance in out (not yet in a scene); -1 with out untouched and the instance freed.
    static int Load(Instance** out, const char* instanceName, const char* meshFileName,
                    uint32_t instanceFlags);

    // Pose. Every setter invalidates the world matrix of this instance and of all its descendants. Angles
    // are radians about x (pitch), y (yaw) and z (roll), each stored reduced modulo kAngleTurn (fmod: the
    // sign is kept). Out pointers may be null.
    void SetPosition(float x, float y, float z);
    void MoveBy(float dx, float dy, float dz);
    void GetPosition(float* x, float* y, float* z) const;
    void SetOrientation(float ax, float ay, float az);
    void SetPositionAndOrientation(float x, float y, float z, float ax, float ay, float az);
    void GetPositionAndOrientation(float* x, float* y, float* z, float* ax, float* ay, float* az) const;
    // The number of vertex chunks of the first surface (0 without one).
    int32_t GetChunkCount() const;
    // The first bone of exactly that name in the bone tables of the instance's surfaces, or null.
    const MeshBone* FindBone(const char* name) const;
    // Sets (nonzero) or clears kFlagMoveable: a moveable instance's vertices stay in mesh coordinates and
    // its world matrix places them.
    void SetMoveable(int32_t on) { flags = on != 0 ? (flags | kFlagMoveable) : (flags & ~kFlagMoveable); }

    // Additions of the configuration tool's engine (instance_queries.cpp).
    // A second set of three angles, kept with the instance (each reduced modulo kAngleTurn); setting it
    // invalidates the world matrices as a pose change does. The world matrix is made from the first set
    // only. Out pointers may be null.
    void SetSecondOrientation(float a, float b, float c);
    void GetSecondOrientation(float* a, float* b, float* c) const;
    // Takes a child out of its parent's children to the end of the current scene's ungrouped list
    // (DetachChild); a top-level instance stays where it is.
    void Detach();
    // Widens lo and hi by the eight box corners of each surface of this instance and, recursively, of its
    // children (each with its following siblings). A moveable instance's own corners, in mesh coordinates,
    // are left out; its children still count.
    void GetBoundingBox(Vector3& lo, Vector3& hi) const;
    // Whether a surface of this instance is inside this frame's planes of the view (View::UpdateWorldPlanes):
    // its bounding sphere (centred on its world centre for a moveable instance, cached with
    // MeshSurface::kFlagWorldCenter), then, when the sphere crosses a plane, its eight box corners: 0 when
    // all lie outside one plane. 1 visible, 0 not; 0 for a null surface or one of another instance.
    int32_t IsSurfaceVisible(const View& view, MeshSurface* surface);
    // Frame-animated material stages start again. With a stage: the scene's material library restarts the
    // stage's frame timing (MaterialLib::RestartStage) and every chunk of this instance whose material has
    // the stage goes back before its first frame (-1). Without: every chunk whose material has a stage of
    // more than one frame does. A null scene is the engine's current scene.
    void ResetStageFrames(Scene* scene, const MaterialStage* stage);

    // Debug drawing (debug_drawing.cpp). SetDebugFlag applies one selector to the surfaces of this instance,
    // its children and its following siblings, each with their trees: kDebugEdges, kDebugBox and
    // kDebugBones set (value nonzero) or clear their surface bit, kDebugNormals takes the value as the
    // normals mode of Scene::ShowNormals. 0, or -1 for another selector. DrawAxes draws the instance's origin
    // and unit axes (x red, y green, z blue) when it has a surface; DrawProbes draws each probe segment as of
    // its last test (ProbeEntry::type 1 red, 2 black, 4 grey, any other green) and clears the types. Both
    // through the view's transforms into its target, depth-tested; nothing without a device or a view.
    static constexpr uint32_t kDebugNormals = 0x400;
    static constexpr uint32_t kDebugEdges = 0x800;
    static constexpr uint32_t kDebugBox = 0x1000;
    static constexpr uint32_t kDebugBones = 0x40000000;
    int32_t SetDebugFlag(uint32_t selector, int32_t value);
    void DrawAxes(View* view);
    void DrawProbes(View* view);

    // Rebuilds the world matrix when it is invalid, and always for a stamp or billboard (which first turn
    // toward view when one is given): roll, then pitch, then yaw, then the translation; a child's pose is
    // its local matrix and its world matrix is local x the parent's current world matrix (which is not
    // rebuilt here). The given surface loses its world corners, lighting and world centre. 1 when rebuilt,
    // 0 when the matrix was valid.
    int UpdateWorldMatrix(const View* view, MeshSurface* surface);
    // Loads the world matrix as the device's world transform.
    void ApplyWorldMatrix();
    // The world position of the first surface's box centre, cached on the surface until the matrix changes.
    // Without a surface the outs are left untouched. Out pointers may be null.
    void GetWorldCenter(float* x, float* y, float* z);
    // The same for any surface of the instance.
    Vector3 SurfaceWorldCenter(MeshSurface& surface);

    // Visibility and tags. shown: 1 shows (clears hidden), 0 hides (sets hidden and disabled); active: 1
    // clears disabled, 0 sets it; other values leave the bit. With recurse 1 the first child's tree gets
    // the same call first; with siblings nonzero the following siblings too.
    void SetEnabled(int32_t shown, int32_t active, int32_t recurse, int32_t siblings);
    void Enable();
    void Disable();
    // shown = not hidden, active = not disabled; null outs are skipped.
    void GetEnabled(int32_t* shown, int32_t* active) const;
    // Enables (on nonzero) or disables the instance's shadow caster; with children nonzero first the child
    // tree's casters, and with both nonzero also the following siblings' (defined with the shadows).
    void SetShadowActive(int32_t on, int32_t children, int32_t siblings);
    // 1 when the mask is 0, or when mask & the view's mask & the engine's visibility mask equals the mask.
    int32_t IsVisibleInView(const View* view) const;
    // Selector kFlagSpecial1 stores special1, otherwise kFlagSpecial2 stores special2; the flag is set.
    void SetSpecialValue(int32_t value, uint32_t selector);
    // Writes the tag the selector names when its flag is set; otherwise out is left untouched.
    void GetSpecialValue(int32_t* out, uint32_t selector) const;
    // Copies the name (cut to size - 1 characters); nothing for a null buffer or size 0.
    void GetName(char* buffer, size_t size = kNameSize) const;
    // ORs (clears) instanceBits into this instance and surfaceBits into each of its surfaces, then into the
    // child tree; with siblings nonzero also into every following sibling and its tree.
    void SetFlags(uint32_t instanceBits, uint32_t surfaceBits, int32_t siblings);
    void ClearFlags(uint32_t instanceBits, uint32_t surfaceBits, int32_t siblings);

    // Meshes. LoadMesh finds the file (as given, under the search paths, in the open MAS archives) and
    // appends its surface: 0, or -1 with "Illegal mesh file name %s" (empty, or without "MTS" once
    // upper-cased), "Could not locate mesh file %s", or the reader's text followed by " for file " and the
    // name. LoadNamedMesh first stores the upper-cased instance name (-1 "Instance name too long %s" for
    // one of kNameSize characters or more).
    int LoadMesh(const char* fileName);
    int LoadNamedMesh(const char* instanceName, const char* fileName);
    int32_t GetSurfaceCount() const;
    // Surface n from 0; null past the end.
    MeshSurface* GetSurface(int32_t n) const;
    // Appends a surface (its owner becomes this instance; the instance takes ownership); RemoveSurface
    // unlinks one of this instance's surfaces and hands ownership back to the caller.
    void AppendSurface(MeshSurface* surface);
    void RemoveSurface(MeshSurface* surface);

    // Structure. FindByName searches the child tree first, then the following siblings (each with its
    // tree), and only then compares this instance's own name (exactly); the first match in that order.
    // Stores null when none matches; returns the match too.
    Instance* FindByName(const char* instanceName, Instance** out = nullptr);
    // Makes child the last child of this instance: unlinks it from its sibling list (and from the head of
    // the current scene's ungrouped list or of its old parent's children); count nonzero registers it
    // with the scene's statistics. A null child, this instance or one of its ancestors is ignored.
    void AttachChild(Instance* child, int32_t count);
    // Unlinks a child of this instance and appends it at the end of the current scene's ungrouped list;
    // its parent becomes null. An instance that is not a child of this one is ignored.
    void DetachChild(Instance* child);
    // Releases and frees every surface, frees the probe table, the response bindings and the instance-level
    // animation tracks. Safe to repeat.
    void Destroy();

    // Instance-level animation (defined with the animation tracks, animation_track.cpp). AddAnimationTrack
    // appends a track, reset, with one bone record per animation channel (record i follows channel i); 0, or
    // -1 for a null animation. AddAnimation does the same and, when the instance has no particle system yet
    // and the engine has a current scene, asks that scene for one (a box per channel) that shows the
    // channels' positions; since that prepares the whole scene again, a scene being read uses
    // AddAnimationTrack. -1 when the track or the system cannot be made. UpdateAnimationTracks advances the
    // tracks (per frame, from Render) and puts each particle of the instance's system, while the scene still
    // lists it, at the world position of the first track's bone of its number; it allocates nothing.
    int AddAnimationTrack(Animation* animation);
    int AddAnimation(Animation* animation);
    void UpdateAnimationTracks(Scene* scene);

    char name[kNameSize] = {};
    Vector3 position;            // in the parent's frame (the world for a top-level instance)
    Vector3 orientation;         // x pitch, y yaw, z roll, radians
    Vector3 secondOrientation;   // radians; kept, not part of the world matrix
    uint32_t visibilityMask = 0; // 0: shown in every view
    uint32_t flags = 0;
    Instance* parent = nullptr;
    Instance* firstChild = nullptr;
    Instance* previousSibling = nullptr; // the child list (or a top-level list) is linked both ways
    Instance* nextSibling = nullptr;
    int32_t planeCount = kDefaultPlaneCount;
    Matrix4 localMatrix; // a child's pose relative to its parent
    // The matrix the device draws the instance with and the probes use.
    Matrix4 worldMatrix;
    // Kept with the world matrix: turns world directions into mesh coordinates for vertex lighting.
    Matrix4 transposedWorldMatrix;
    MeshSurface* firstSurface = nullptr; // owned, linked through MeshSurface::next / previous
    // Instance-level animation tracks (owned) and the particle system that shows them.
    AnimationTrack* animationTracks = nullptr;
    ParticleSystem* particleSystem = nullptr; // the scene's
    ShadowCaster* shadowCaster = nullptr;     // the scene's; null unless the instance casts a shadow
    int32_t special1 = 0;
    int32_t special2 = 0;

    // Probes and triggers. The probe table is null until CreateProbes; it and the binding nodes are freed
    // with the instance.
    std::unique_ptr<ProbeTable> probeTable;
    InstanceTrigger trigger;
    std::unique_ptr<HeightPointTable> heightPoints; // null until CreateHeightPoints

    // Replaces the probe table with count probes taken from segments (count <= 0 gives an empty table) and
    // computes its radius around the first surface's centre (the instance origin without a surface). 0.
    int32_t CreateProbes(const ProbeSegment* segments, int32_t count);
    // Copies the segment's end points into probe i; nothing without a table or for i out of range.
    void SetProbe(const ProbeSegment& segment, int32_t i);
    // Moves the probes into the world and, with ProbeTable::kTestFaces in flags, raises a CollisionEvent for
    // every probe that crosses a face of target's first surface from its front to its back. Nothing when
    // target is this instance or null, or without a table. Allocates nothing.
    void TestProbes(Instance* target, uint32_t flags);
    // Whether TestProbes against target would go on to its faces: false when it would stop before them
    // (target null or this, no table, target hidden, no probes, no target surface or one not marked as a
    // collision target, or the probes' sphere apart from the surface's). Builds the two world matrices as
    // TestProbes does, with the same outcome to the bit, but leaves the probes where they are: a caller
    // that would only move them afresh before its next test need not move them for a pair that meets no face.
    bool ProbesMayReach(Instance* target);
    // 1 and the event of probe i copied to out (when not null) while its hit is set; else 0.
    int32_t GetProbeHit(int32_t i, CollisionEvent* out) const;
    // How many probes hold a hit; 0 without a table.
    int32_t ProbeHitCount() const;
    // Clears probe i's hit, or every probe's with ProbeTable::kAllProbes.
    void ClearProbeHits(int32_t i);
    // Sets or clears the collision-target flag of the first surface; 0 or 1. Nothing without a surface.
    void SetCollisionTarget(int32_t on);
    int32_t IsCollisionTarget() const;
    // Hands the event to the engine's actor manager (nothing when the engine has none).
    void RaiseCollisionEvent(CollisionEvent& event);
    // Additions of the configuration tool's engine. Only probes marked active (ProbeEntry::kStateActive,
    // SetProbeActive) take part in the two searches below. Each moves the probes into the world, counts the
    // active probes that hold a hit already (resolved) into the engine's hit count and, while some active
    // probe has none, tests those against the faces of every surface whose flags include all of targetFlags
    // (0: every surface) of other instances that are not hidden, as TestProbes tests a first surface, adding
    // the hits to the count; the count then says how many active probes are resolved. AgainstCandidates tests
    // the engine's probe candidates (Engine::AddProbeCandidate); AgainstScene the instances of the current
    // scene's groups that are not storage and whose sphere reaches the probes, then its ungrouped instances,
    // each with its children, and stops after the first instance that gave a hit. Nothing without a probe
    // table (or, for the scene, without a current scene).
    void TestProbesAgainstCandidates(uint32_t targetFlags);
    void TestProbesAgainstScene(uint32_t targetFlags);
    // Sets (nonzero) or clears ProbeEntry::kStateActive of probe i; nothing for i out of range.
    void SetProbeActive(int32_t i, int32_t on);

    // Ground-height points (height_points.cpp): points of the instance dropped onto the surfaces marked
    // MeshSurface::kFlagHeightTarget of the other instances (Scene::UpdateHeightPoints).
    // CreateHeightPoints replaces any table with count points at the local positions, both values
    // HeightPointTable::kStartValue, no hit, and selects the vertex method: 0, or -1 (nothing changed) for a
    // count below 0 or above HeightPointTable::kMaxPoints or null positions with a count. FreeHeightPoints
    // frees the table. SetHeightMethod: nonzero the vertex method (kFlagHeightVertexMethod), zero the plane
    // method (kFlagHeightPlaneMethod). EnableHeightPoints sets or clears kFlagHeightPoints, which
    // HeightPointsEnabled reads (0 or 1).
    int32_t CreateHeightPoints(int32_t count, const Vector3* positions);
    void FreeHeightPoints();
    void SetHeightMethod(int32_t vertex);
    void EnableHeightPoints(int32_t on);
    int32_t HeightPointsEnabled() const;
    // 0, or -1 without a table, for i out of range or a null position.
    int32_t SetHeightPointLocal(int32_t i, const Vector3* local);
    int32_t GetHeightPointWorld(int32_t i, Vector3* world) const;
    // The vertex-method distance of point i, the face normal copied (when normal is not null) when the
    // state is a vertex-method one; 0 without a table or for i out of range.
    float GetHeightDistance(int32_t i, Vector3* normal) const;
    // When the state is a plane-method one: the normal copied (when not null) and the plane-method value;
    // otherwise 0.
    float GetHeightPlaneValue(int32_t i, Vector3* normal) const;
    // With a table: the distance of point i (in range), or both values of every point, and the state
    // cleared.
    void SetHeightDistance(int32_t i, float value);
    void SetAllHeightDistances(float value);
    // Every point loses its hit instance and its state.
    void ClearHeightHits();
    // The single face test: point i against face `face` of a surface of candidate (a moveable candidate's
    // face is moved into the world), by the methods the instance's flags select, as Scene::UpdateHeightPoints
    // tests a face, except that an equal value also replaces the stored one and the states are the single
    // test's. 1 when the point's state is set afterwards, else 0 (also for bad arguments).
    int32_t TestHeightPointFace(int32_t i, Instance* candidate, MeshSurface* surface, int32_t face);

    // Render traversal (defined with it, render_traversal.cpp). The scene is the one being drawn: its
    // render records receive the queued chunks. RenderTree walks this instance, its child tree and, for a
    // child, its later siblings, stopping at the first that the view's masks exclude; Render culls, lights
    // and queues this instance's surfaces; RelightTree relights every chunk of the tree (later siblings of
    // a child included) with the view given.
    void RenderTree(Scene* scene, View* view);
    void Render(Scene* scene, View* view);
    void RenderSurface(Scene* scene, View* view, MeshSurface* surface);
    // A surface with animation tracks: advances them, deforms the surface (in top-level views only), culls
    // it by its world centre and queues it when visible.
    void RenderAnimatedSurface(Scene* scene, View* view, MeshSurface* surface);
    void RelightTree(const View* view);

    // Texture frames (texture_frames.cpp). Materials are compared by address with the chunks' scene
    // materials; a stage index outside the material's stages, or a stage of one frame, changes nothing.
    // AdvanceTextureFrames steps the frame of every chunk of this instance's animated surfaces for each of
    // its material's stages whose frame is due (a run of a once-and-hide stage that ends hides the
    // instance); per frame, allocates nothing. SetTextureFrame gives frame to the chunks that use the
    // material (without a material: the chunks whose material's first stage is animated) when frame is
    // below the stage's frame-list length. UseFirstFrameSet and UseSecondFrameSet move the frames of the
    // material's chunks into the first (0 .. length - 1) or second (length .. 2 x length - 1) frame set.
    void AdvanceTextureFrames();
    void SetTextureFrame(int32_t frame, const Material* material, int32_t stage);
    void UseFirstFrameSet(const Material* material, int32_t stage);
    void UseSecondFrameSet(const Material* material, int32_t stage);

    // Chunk flags (chunk_flags.cpp). SetChunkFlags sets every chunk's flags of this instance to set | (flags
    // & ~mask); set with MeshChunk::kFlagFalseColor paints each chunk's device colours with the colour of
    // its number from the scene's colour-code counter (a null scene: the engine's current scene; with none
    // at all the chunks are numbered from 0); mask with it and set without it relights each chunk for the
    // scene's first view. SetChunkFlagsTree applies it to this instance, its child tree and its following
    // siblings with their trees.
    void SetChunkFlags(uint32_t set, uint32_t mask, Scene* scene = nullptr);
    void SetChunkFlagsTree(uint32_t set, uint32_t mask, Scene* scene = nullptr);
    // Adds du, dv to the first pair (pair 0) or the work pair (pair 1) of every vertex of the chunks that use
    // the material, on surfaces without bones, and marks those chunks for sending the first pair at their
    // next relight (MeshChunk::kBufferCoordsChanged). Other pairs change nothing.
    void ScrollTextureCoords(const Material* material, int32_t pair, float du, float dv);
    // Puts this instance, its child tree and its following siblings with their trees, each that has a
    // surface with MeshSurface::kFlagStageFrames, into the first free animation slot of the scene (an
    // instance already in a slot, or a full table, adds nothing).
    void RegisterAnimatedTree(Scene& scene);
    // The same for a scene's several lists in turn (scene.h): what the table held is read once, on the
    // first call.
    void RegisterAnimatedTree(Scene& scene, AnimationRegistration& registration);

private:
    void InvalidateWorldMatrices();
    // The probes' world end points from a fresh world matrix; returns the probes' centre in the world.
    Vector3 PrepareProbes();
    // The probes' centre in the world from a fresh world matrix.
    Vector3 ProbeCentre();
    // TestProbes' tests of target before its faces, against the probes' centre (the table has probes, and
    // target is neither null nor this): true when the faces of its first surface are to be tested.
    bool SphereReaches(Instance& target, const Vector3& center);
    // Tests the probes (searching: only the active ones without a hit) against the faces of one surface of
    // target (whose world matrix is current) and raises an event for each probe that crossed one. The
    // number of events raised, or -1 when a callback replaced the probe table.
    int32_t TestProbeFaces(Instance* target, MeshSurface& surface, const Vector3& center, bool searching);
    // TestProbeFaces over every surface of target (not hidden, not this) whose flags include targetFlags and
    // whose sphere reaches the probes; the events raised, or -1 as above.
    int32_t TestProbesAgainstInstance(Instance* target, const Vector3& center, uint32_t targetFlags);
};
