#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/light.h"
#include "engine/material_lib.h"
#include "engine/reflection_mapper.h"
#include "engine/render_record.h"
#include "engine/shadow_receiver_grid.h"

class Engine;
struct Animation;
struct Bitmap2D;
struct Instance;
struct MeshSurface;
struct ParticleSystem;
struct ParticleSystemDesc;
struct ShadowCaster;
struct View;
struct VisGroup;

// The rectangle Scene::PickInstance looks in and what it found.
struct PickRecord {
    // Pixels, edges included.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    Instance* instance = nullptr; // the last instance picked (the scene's), or null
    float distance = 0.0f;        // pixels between the centres of the rectangle and the instance's box
    int32_t pickCount = 0;        // picks made with the record
};

// Everything the engine draws for one track: views, visibility groups, instances, lights, the scene-global
// material library with its render records, fog and ambient light. Made from one SCN file by
// Engine::LoadScene, prepared once, drawn every frame by Scene::Render and freed by Engine::DestroyScene.
// The scene owns everything its lists hold; other code keeps pointers to its views, instances and lights
// but never frees them. Engine thread only.
//
// Where the methods live: scene.cpp (lifecycle, views, instances, lights, fog, chunk flags),
// shadow_caster.cpp (shadow casters and shadow textures),
// scn_reader.cpp (the file), vis_group.cpp (groups: AddGroup, FindGroup, DeleteGroup, SetGroupMethod,
// FindCameraGroup), render_traversal.cpp (Render, ResetRenderQueues, RelightAll,
// AdvanceTextureAnimations), light.cpp (CollectSurfaceLights).
// A pass of Instance::RegisterAnimatedTree over a scene's lists: the first free animation slot and the
// instances in a slot, read from the table once.
struct AnimationRegistration {
    bool started = false;
    size_t firstFree = 0;
    std::unordered_set<const Instance*> listed;
};

class Scene {
public:
    // Settings bits.
    static constexpr uint32_t kSettingNoDevice = 0x4;  // no render targets, materials, shadows, tables
    static constexpr uint32_t kSettingRebuild = 0x800; // the next Render recomputes per-instance state
    static constexpr uint32_t kSettingLinkSingle = 0x1000;
    static constexpr uint32_t kSettingDynamic = 0x2000; // the default group method
    static constexpr uint32_t kGroupMethodMask = 0x3000;
    static constexpr uint32_t kSettingShadowsOff = 0x8000;
    // Fog changed; also set when the device released the scene's device resources.
    static constexpr uint32_t kSettingFogChanged = 0x10000;
    static constexpr uint32_t kSettingShadowTextures = 0x100000;
    static constexpr uint32_t kSettingRenderMode1 = 0x200000; // every rebuild relights every instance
    static constexpr uint32_t kSettingRenderMode2 = 0x400000; // the next rebuild relights every instance

    // Fog modes.
    static constexpr uint32_t kFogLinear = 0x20000;
    static constexpr uint32_t kFogExponential = 0x40000;
    static constexpr uint32_t kFogSquared = 0x80000;

    // Light types as the scene lists them.
    static constexpr uint32_t kLightDirectional = 1;
    static constexpr uint32_t kLightMovingOmni = 2;
    static constexpr uint32_t kLightStaticOmni = 4;

    // Settings 0x2000, the fog and ambient defaults and an empty material library; clears the last-error
    // text.
    Scene();
    // Frees whatever Release left (a scene that failed to load still holds what it read).
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Lifecycle. LoadFile reads the SCN file into the scene (a null name reads nothing and gives 0);
    // Prepare builds surfaces, textures, device buffers, receiver tables and render records; Release
    // frees the contents (the particle systems are their owners'). Each 0 or -1 with the last-error text.
    int LoadFile(const char* name);
    int Prepare();
    int Release();
    // Empties the material library; 0.
    int FreeMaterialLib();
    // The device resources of the scene's instances and particle systems; the device calls these when it
    // must rebuild its resources. 0 or -1.
    int CreateDeviceResources();
    int ReleaseDeviceResources();
    // Tables of the instances with a surface marked shadow receiver (0x4000) or reflector (0x20000).
    void BuildShadowReceiverTable();
    void BuildReflectorTable();

    // Ambient light and fog; every setter takes effect on the next frame. Colour bytes 0..255.
    void SetAmbientColor(int32_t r, int32_t g, int32_t b);
    void SetFogColor(int32_t r, int32_t g, int32_t b);
    void SetFogRange(float start, float end);
    void SetFogDensity(float density);
    void SetFogMode(uint32_t mode);
    // Each out pointer may be null.
    void GetFogColor(int32_t* r, int32_t* g, int32_t* b) const;
    void GetFogRange(float* start, float* end) const;
    void GetFogDensity(float* density) const;

    // Render mode 0, 1 or 2 (other values change nothing).
    void SetRenderMode(int32_t mode);
    // Instance::SetChunkFlags over every instance, with the material and record side effects of bits 0x20,
    // 0x800 and 0x1000.
    void SetAllChunkFlags(uint32_t setBits, uint32_t clearBits);
    void MarkInstancesForRelight();

    // Views. CreateView allocates an unlinked view owned by the scene (0, or -1 "Error creating view", or
    // -1 with the view's own text for a name it refuses). DeleteView deletes the view's first child (with
    // its later siblings and their trees), the view's own later siblings when it is a child, its background
    // map, and the view.
    int CreateView(View** out, const char* name);
    void AddView(View* view);
    void RemoveView(View* view);
    void DeleteView(View* view);
    // Each top-level view and its first child, in list order; exact comparison.
    View* FindView(const char* name) const;
    View* GetFirstView() const { return firstView; }

    // Instances. DeleteInstance deletes the instance with its child tree (and, for a child, its later
    // siblings), clearing the animation slots and tables that name them; 0.
    void AddInstance(Instance* instance);
    void RegisterInstance(Instance* instance);
    void RemoveInstance(Instance* instance);
    int DeleteInstance(Instance* instance);
    // Additions of the configuration tool's engine (scene.cpp). CreateInstanceNamed makes an instance to
    // fill by hand, not yet in the scene (add it with AddInstance): the name upper-cased, the flags without
    // bit 0x1 and with Instance::kFlagMadeByProgram; flag 0x1 asks for one empty surface. 0 with it in out;
    // -1 for a null out, or with out null and "Instance name too long %s".
    static constexpr uint32_t kCreateWithSurface = 0x1;
    int CreateInstanceNamed(Instance** out, const char* name, uint32_t flags);
    // Walks the ungrouped top-level instances flagged Instance::kFlagPickable and not hidden; the first whose
    // surfaces seen in the last frame (MeshSurface::kFlagInView or kFlagPartlyInside) project through the
    // first view onto a screen box (its eight corners each, View::ProjectPoint) that meets the record's
    // rectangle is picked: the record gets it and the distance between the two centres, and counts the pick.
    // 1 when one was picked, else 0 (the record unchanged); 0 without a view.
    int32_t PickInstance(PickRecord& record) const;

    // Frees an instance that never joined the scene (a block the reader dropped or failed) with its child
    // tree, after the casters AddShadow listed for them.
    void FreeUnplacedInstance(Instance* instance);
    // Top-level instances of every group, then the ungrouped ones; children are not counted.
    int32_t GetInstanceCount() const;
    // The instances, in groups not flagged storage and ungrouped, that have a surface marked shadow
    // receiver (0x4000); an instance counts once however many of its surfaces receive.
    int32_t CountShadowReceivers() const;
    Instance* GetInstance(int32_t index) const;
    Instance* FindInstance(const char* name, Instance* subtree) const;
    // The surfaces of the instance, its children and (for children) their siblings; 0 or -1.
    int BuildInstanceSurfaces(Instance* instance);

    // Lights: types 1 directional, 2 moving omni, 4 static omni. CreateLight refuses any other type with
    // "Could not create light", since no list could hold the light.
    int CreateLight(Light** out, const char* name, uint32_t type);
    void AddLight(Light* light, uint32_t type);
    void RemoveLight(Light* light);
    void DeleteLight(Light* light);
    Light* FindLight(const char* name) const;
    void GetLightCounts(int32_t* directional, int32_t* staticOmni, int32_t* movingOmni) const;
    Light* GetDirectionalLight(int32_t index) const;
    Light* GetStaticOmniLight(int32_t index) const;
    Light* GetMovingOmniLight(int32_t index) const;
    // Chooses a moveable surface's omni lights (defined with the lights).
    void CollectSurfaceLights(Instance* instance, MeshSurface* surface, const Matrix4* matrix);

    // Shadows. AddShadow makes a caster for the surface (numbered by the caster count, which it raises) in
    // the scene's list, or in the child list of the parent instance's caster: 0, or -1 "Invalid parameters"
    // for a null surface or one whose instance casts already. RemoveShadow takes a caster out of the scene's
    // list (it stays the scene's). UpdateShadowCasters makes the shadow textures again when casters were
    // added since they were made (only where the device resources exist), creates every caster's view, timer
    // and face list and joins children to their parents' casters.
    int AddShadow(MeshSurface* surface, Instance* parent);
    void RemoveShadow(ShadowCaster* caster);
    // Deletes a caster of this scene with the casters joined below it and, with siblings nonzero, the
    // casters following it in its list, each with its own: each is taken out of its list, destructed and
    // freed, its instance loses the pointer and the caster count drops by one. 0; -1 for null or a caster
    // of another scene (nothing is deleted).
    int DeleteShadowChain(ShadowCaster* caster, int32_t siblings);
    void UpdateShadowCasters();

    // Drops the instance's height points onto the surfaces marked MeshSurface::kFlagHeightTarget of the
    // other instances near it (height_points.cpp): for each point within a face seen from above, the
    // nearest such surface below or above it by the methods the instance's flags select. Nothing without
    // points, or while they are not enabled (Instance::EnableHeightPoints).
    void UpdateHeightPoints(Instance* instance);

    // Particle systems (defined with the particle systems). AddParticleSystem builds a system from the
    // descriptor into out, appends it to the list and prepares the whole scene again: 0, or -1 (out null
    // when the build failed). DeleteParticleSystem unlinks, releases and frees a system of this scene's
    // list; a system that is not listed (another scene's, or one deleted already) is left alone. 0.
    int AddParticleSystem(ParticleSystem** out, const ParticleSystemDesc& desc);
    int DeleteParticleSystem(ParticleSystem* system);

    // Groups (defined with the visibility groups). CreateVisGroup makes an empty group of the name and type
    // owned by the scene (appended to its groups): 0 with it in out; -1 for a null out, or with out null and
    // the group's refusal of the name.
    int CreateVisGroup(VisGroup** out, const char* name, uint32_t type);
    void AddGroup(VisGroup* group);
    VisGroup* FindGroup(const char* name) const;
    int DeleteGroup(VisGroup* group);
    void SetGroupMethod(uint32_t method);
    VisGroup* FindCameraGroup(View* view);

    // One frame (defined with the render traversal). Render clears the render counters first and counts
    // what it draws into them.
    void Render();
    void ResetRenderQueues();
    void RelightAll();
    void AdvanceTextureAnimations(float seconds);
    // Texture frames (defined with them): every frame-animated stage of the library's animated materials
    // whose timer has reached its frame time is marked due (MaterialStage::kFlagFrameDue) and keeps the
    // remainder; the others lose the mark and add the frame's seconds. Allocates nothing.
    void AdvanceMaterialAnimations(float seconds);

    MaterialLib* GetMaterialLib() { return &materialLib; }

    // The render counters of the last frame: chunks drawn (kStatChunks), triangles drawn (kStatTriangles: a
    // list chunk its index count / 3, a strip its index count - 2) and vertices drawn (kStatVertices). The
    // other words are kept for the counters' order and stay 0. Each out that is not null gets its word.
    static constexpr int32_t kRenderStatCount = 10;
    static constexpr int32_t kStatChunks = 6;
    static constexpr int32_t kStatTriangles = 8;
    static constexpr int32_t kStatVertices = 9;
    void GetRenderStats(uint32_t* const (&outs)[kRenderStatCount]) const;
    // Counts one chunk drawn with its index and vertex counts (the device's draw).
    void CountDrawnChunk(bool triangleList, int32_t indexCount, int32_t vertexCount);

    // Animations (defined with them, animation.cpp). LoadAnimation reads the ANM file into a new animation
    // appended to the list: 0 with it in out; -1 with out null and the reader's text; unless loadFlags has
    // 0x1, -2 with the listed animation of the same name in out (the new one freed). FreeAnimation unlinks
    // a listed animation, takes it from the tracks of the scene's instances that play it and frees it; an
    // animation the list does not hold is left alone.
    int LoadAnimation(Animation** out, const char* fileName, uint32_t loadFlags);
    void FreeAnimation(Animation* animation);

    // Debug overlays (debug_drawing.cpp), on every surface of every instance, in every group and ungrouped,
    // children included. ShowEdges sets or clears MeshSurface::kFlagWireframe, ShowBoxes kFlagShowBox.
    // ShowNormals: mode 2 face normals, 1 vertex normals, else neither; a finite length becomes the length
    // the normals are drawn at. ShowBones on makes the bone markers unless they exist (a particle system
    // of kBoneMarkers boxes textured with "DRAV.BMP", which must be found: -1 and no markers otherwise) and
    // then sets kFlagShowBones; off deletes the markers and leaves the bits. 0 or -1.
    static constexpr int32_t kBoneMarkers = 256;
    void ShowEdges(int32_t on);
    void ShowNormals(int32_t mode, float length);
    void ShowBoxes(int32_t on);
    int ShowBones(int32_t on);

    // Appends a reflection mapper for the material's dynamic reflection stage and sets it up (mode 2): 0,
    // or -1 when the set-up failed (the mapper stays listed but is not counted). RenderReflectionMappers
    // renders every mapper of the list; the scene's render calls it first, once per frame.
    int AddReflectionMapper(int32_t mode, Material* material);
    void RenderReflectionMappers();

    uint32_t renderStats[kRenderStatCount] = {};
    int32_t surfaceCount = 0;
    int32_t faceCount = 0;
    int32_t staticVertexCount = 0;
    int32_t moveableVertexCount = 0;
    int32_t recordCounts[4] = {}; // the library's four material counts at prepare time
    int32_t omniLightCount = 0;   // static plus moving
    int32_t instanceCount = 0;    // registered, children included
    uint32_t settings = kSettingDynamic;
    float frameTime = 0.0f;            // seconds of the last frame
    View* firstView = nullptr;         // top-level views in file order
    VisGroup* firstGroup = nullptr;    // groups in file order
    Instance* firstInstance = nullptr; // ungrouped top-level instances, linked as siblings
    MaterialLib materialLib;
    Animation* firstAnimation = nullptr; // owned, linked through Animation::next
    int32_t directionalCount = 0;
    Light* directionalLights = nullptr;
    int32_t staticOmniCount = 0;
    Light* staticOmniLights = nullptr;
    int32_t movingOmniCount = 0;
    Light* movingOmniLights = nullptr;
    // One slot record per omni light, rebuilt on every light insertion.
    std::vector<LightSlot> omniSlots;
    // Surfaces marked SHADOWRECEIVER while loading; the table holds each receiving top-level instance once.
    int32_t shadowReceiverCount = 0;
    std::vector<Instance*> shadowReceivers;
    // Their faces by place, for the casters' search; built with the table, stale once a receiver goes.
    ShadowReceiverGrid shadowReceiverGrid;
    ParticleSystem* firstParticleSystem = nullptr; // owned by the game's effects, not freed by Release
    int32_t particleSystemCount = 0;
    // One slot per registered instance; Prepare fills the first ones with the instances whose surfaces
    // have animated material stages, the rest stay null. Render advances each filled slot.
    std::vector<Instance*> animationSlots;
    int32_t shadowCasterCount = 0;
    ShadowCaster* firstShadowCaster = nullptr;
    int32_t shadowTextureCount = 0;
    Bitmap2D* shadowTextures = nullptr; // an array the material library's bitmap list owns
    // Where the casters draw. A tile renderer gives each caster a texture of its own: one tile, the texture's
    // side. Other devices share one texture (the atlas) out in square tiles, shadowTileColumns to a row and
    // row after row, a caster's number being its tile's; shadowTileCount tiles fit (0 without textures).
    int32_t shadowTileSide = 0;
    int32_t shadowTileColumns = 0;
    int32_t shadowTileCount = 0;
    ReflectionMapperList reflectionMappers;
    // Surfaces marked REFLECTOR while loading; the table holds each reflecting top-level instance once.
    int32_t reflectorCount = 0;
    std::vector<Instance*> reflectors;
    float ambient[3] = {1.0f, 1.0f, 1.0f}; // 0..1
    int16_t fogColor[3] = {160, 160, 180};
    float fogDensity = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 1000.0f;
    uint32_t fogMode = 0;
    VisGroup* cameraGroup = nullptr; // the group that last held the camera
    int32_t colourCodeCounter = 0;
    // Render records in the four lists: 0 background (0x100), 1 plain, 2 blended background, 3 blended.
    std::vector<RenderRecord> renderLists[4];
    // Debug overlays: the length normals are drawn at, the bone markers (one of the particle systems above,
    // the scene's own, null while bones are off) and the next marker to place in the current view.
    float normalLength = 1.0f;
    ParticleSystem* boneMarkers = nullptr;
    int32_t boneMarkerCursor = 0;
    // The engine that loaded the scene (for its fonts, textures and actors); not owned, may be null.
    Engine* engine = nullptr;
    Scene* previous = nullptr;
    Scene* next = nullptr;

private:
    // The shadow-texture steps of the device resources (they need the shadow casters).
    void CreateShadowTextures();
    void ReleaseShadowTextures();
    // Frees the instance's caster (its joined children go to the scene's list) and, when the instance
    // belongs to a receiver, makes every caster forget its receiver faces. Before the instance is freed.
    void DeleteInstanceShadow(Instance* instance);
    // Frees every caster still listed (their instances, which must still exist, lose the pointer).
    void ReleaseShadowCasters();
    // Deletes the instance with its child tree.
    void DeleteInstanceTree(Instance* instance);
};
