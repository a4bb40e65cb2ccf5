#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_math.h"

class PerfTimer;
class Scene;
struct Bitmap2D;
struct Instance;
struct MeshFace;
struct MeshSurface;
struct View;
class ShadowReceiverGrid;

// The shadow atlas of a device that is not a tile renderer: one render-target texture, power-of-two sides,
// shared out in square tiles of tileSide pixels, one per caster, filled row by row.
struct ShadowAtlasLayout {
    int32_t tileSide = 0;
    int32_t width = 0;
    int32_t height = 0;

    int32_t Columns() const { return tileSide > 0 ? width / tileSide : 0; }
    int32_t Capacity() const { return tileSide > 0 ? (width / tileSide) * (height / tileSide) : 0; }
};

// The atlas for a number of casters: the largest tile (a power of two, at most largestTile, at least
// kMinTile) at which all of them fit within largestSide on both sides; the sides are the powers of two that
// hold the tiles. When not even the smallest tile lets all fit, the atlas is largestSide square and the
// casters beyond its capacity draw nothing. No casters: an empty layout.
ShadowAtlasLayout PlanShadowAtlas(int32_t casters, int32_t largestTile, int32_t largestSide);

// The casters the scene being loaded is about to have (0: none announced). While more are announced than
// a scene has, its atlas is planned for that many, so that casters added one by one, each followed by a
// Prepare (a field of cars loading), do not make it again each time their count outgrows it. Main thread.
void ExpectShadowCasters(int32_t count);
// How many times shadow textures have been made (the loading's cost that tests watch).
int32_t ShadowTextureBuilds();

// One vertex of the shadow pass, as the device's shadow buffers hold it (format 0x142, 24 bytes).
struct ShadowVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0; // 0xAARRGGBB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(ShadowVertex) == 24, "the device's shadow vertex is 24 bytes");

// The projected shadow of one casting surface: a private view that looks at the caster from far along the
// sun's direction and renders its silhouette into a shadow texture, and the list of receiver faces near the
// caster that are drawn once more with that texture projected onto them.
//
// The scene owns its casters (Scene::AddShadow allocates them, Scene::DeleteInstance frees them with their
// instance); a caster sits either in the scene's list or in the child list of its parent instance's caster
// (joined: it draws into that caster's view and shares its texture). The surface and its owner instance are
// the scene's; the owner keeps a pointer back to the caster. Main thread only.
struct ShadowCaster {
    static constexpr uint32_t kFlagCreated = 0x1; // view, timer and face list exist
    static constexpr uint32_t kFlagEnabled = 0x2;
    static constexpr uint32_t kFlagJoined = 0x4;   // draws into the parent caster's view
    static constexpr uint32_t kFlagRendered = 0x8; // its texture holds this frame's silhouette

    // Draw flag of GfxDevice::DrawShadowCaster: clear the view only.
    static constexpr uint32_t kDrawClearOnly = 0x10;
    // Render result when nothing of the caster itself was drawn (hidden, out of view, disabled).
    static constexpr int kNothingDrawn = 254;

    static constexpr float kViewDistance = 10000.0f; // from the caster to the shadow view's eye
    static constexpr float kFieldScale = 1.2f;       // half the field covers 1.2 radii at the caster
    static constexpr float kClipScale = 2.0f;        // clip planes 2 radii before and behind the caster
    static constexpr float kNormalOffset = 0.05f;    // receiver vertices lifted along their normals
    static constexpr float kSearchScale = 10.0f;     // receiver search radius in caster radii
    static constexpr float kRefreshSeconds = 0.2f;
    static constexpr int32_t kFaceRoom = 1024;
    static constexpr int32_t kMaxFaces = 1023;    // a face is taken while the list holds fewer
    static constexpr int32_t kMaxVertices = 2045; // ... and fewer vertices than this were emitted
    // Each of the device's two shadow vertex buffers, unless the dynamic-buffer options give another size.
    static constexpr int32_t kBufferVertices = 2048;
    // The atlas: the smallest tile, and the largest side (the oldest adapters' texture limit).
    static constexpr int32_t kMinTile = 32;
    static constexpr int32_t kAtlasSide = 2048;
    // A face clipped to the tile becomes a polygon of at most 7 corners, drawn as a fan of 5 triangles.
    static constexpr int32_t kMaxClippedCorners = 7;

    // Refresh 0.2 s, enabled, nothing created; the surface's owner instance (when there is one) gets the
    // caster pointer.
    ShadowCaster(MeshSurface* castingSurface, int32_t casterIndex);
    ~ShadowCaster();
    ShadowCaster(const ShadowCaster&) = delete;
    ShadowCaster& operator=(const ShadowCaster&) = delete;

    // For this caster, its children and (siblings nonzero) its following siblings: a caster whose owner's
    // parent instance has a caster is joined to it; one not yet created gets its view "SHADOWVIEW%.3d"
    // (oriented along the scene's first directional light), its refresh timer and its face list. 0, or -1
    // when a view could not be made (the last-error text says why).
    int CreateResources(Scene* owningScene, int32_t siblings);
    void Enable();
    void Disable();
    // AddChild moves caster out of whatever list holds it into this caster's children and joins it; a
    // caster that is this one or one of its parents is refused. RemoveChild moves a child of this caster
    // to the end of the scene's list and unjoins it. UnlinkChild only takes a child out of the list.
    void AddChild(ShadowCaster* caster);
    void RemoveChild(ShadowCaster* caster);
    void UnlinkChild(ShadowCaster* caster);
    // Flags become exactly kFlagEnabled; the scene calls it before freeing the caster.
    void MarkDeleted();
    // Frees the view, the timer and the face list (flag 1 goes); safe to repeat.
    void Destruct();

    // Renders this caster's silhouette into its shadow texture, then its children and (siblings nonzero)
    // its following siblings. Returns this caster's result: 0 drawn; kNothingDrawn when nothing of its own
    // was drawn; -2 when it has no usable render-target texture (no texture of its number, a texture that
    // is not a render target, or no view yet) - then nothing of it or its children is drawn this frame.
    int Render(int32_t siblings);
    // Writes this frame's receiver triangles at writeCursor (at most writeRoom vertices), counting them in
    // vertexCount. Searches the scene's receivers when the refresh interval has run (or a search is due),
    // otherwise re-emits the faces found last time. A search takes the faces nearest the caster across the
    // light first (their distance from the line through the caster's centre along the light, less their
    // radius), so that on a ground mesh with more faces in reach than the list holds, the ones under the
    // caster are kept rather than the first ones of the mesh; the scene's receiver grid hands them over cell
    // by cell, nearest first, and the search stops at the first cell that cannot hold a nearer face than the
    // full list's farthest. Only the listed faces near enough across the light to reach this frame's
    // picture are projected (the list is sorted by that distance). Receivers are static
    // track surfaces: their built vertices are taken as world coordinates. Each face is cut to the part that
    // falls on the caster's own square of the shadow texture (half a texel in from its edges), so that a
    // receiver never shows another caster's tile and no pixel outside the shadow is blended. A face that
    // misses the part of the square the picture of the caster and its joined children can cover (the boxes
    // of their vertices, measured at each search, and a texel and a half round them for filtering) writes
    // nothing, since the black rest of the square would leave the receivers as they are; so does a face
    // that misses the square. A face is written whole or not at all. Allocates nothing.
    void BuildReceiverGeometry();
    // Empties the face list and makes the next BuildReceiverGeometry search at once (receivers went away).
    void ForgetReceiverFaces();

    // The caster whose view and texture this one draws into: the caster it is joined to (through any
    // number of joins), else itself.
    ShadowCaster* Host();
    Instance* Owner() const;
    // The shadow texture this caster uses: number index (a joined caster its host's) on a tile renderer,
    // the atlas (number 0) otherwise; null when the scene has no texture of that number, or no atlas tile.
    Bitmap2D* ChooseBitmap();
    // The square of the texture the host's picture takes, pixels: the whole texture on a tile renderer,
    // tile number Host()->index of the atlas otherwise. False when the scene has none for it.
    bool TileRect(int32_t& x, int32_t& y, int32_t& side);

    float refreshInterval = kRefreshSeconds; // seconds between receiver searches
    int32_t vertexCount = 0;                 // emitted by the last BuildReceiverGeometry
    ShadowVertex* writeCursor = nullptr;     // next vertex of the locked shadow buffer; null: none
    int32_t writeRoom = 0;                   // vertices left after writeCursor
    std::unique_ptr<View> view;
    Bitmap2D* bitmap = nullptr;       // the shadow texture used this frame (the scene's)
    MeshSurface* surface = nullptr;   // the casting surface (its instance's)
    std::unique_ptr<PerfTimer> timer; // refresh timer, performance counter
    int32_t faceCount = 0;
    std::unique_ptr<const MeshFace*[]> faces; // kFaceRoom receiver faces of the scene's surfaces
    uint32_t flags = kFlagEnabled;
    int32_t index = 0; // the scene's caster count when it was made
    ShadowCaster* firstChild = nullptr;
    ShadowCaster* previous = nullptr;
    ShadowCaster* next = nullptr;
    ShadowCaster* parentCaster = nullptr; // whose child list holds this one; null: the scene's list or none
    Scene* scene = nullptr;               // the owner
    bool searchDue = true;                // the next build searches whatever the timer says
    Vector3 lightDirection;               // the direction the view is oriented to (unit)

private:
    int RenderOwn();
    void FitView();
    void SetUpView();
    void SearchReceivers(ShadowReceiverGrid& grid, const Vector3& centre, float radius, const Vector3& eye);
    float EmitReach() const;
    void MeasureVertices();
    bool SilhouetteBounds(float& u0, float& v0, float& u1, float& v1) const;
    bool AddSilhouette(const ShadowCaster& caster, float (&bounds)[4]) const;
    void EmitFace(const MeshFace& face);

    // A receiver face in reach, with its distance across the light; the search keeps the kMaxFaces nearest
    // as a heap with the farthest on top.
    struct Candidate {
        float distance = 0.0f;
        int32_t order = 0; // found as the order-th face of the search: equal distances keep the first found
        const MeshFace* face = nullptr;
    };
    struct Nearer {
        bool operator()(const Candidate& a, const Candidate& b) const {
            return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
        }
    };
    float AcrossDistance(const Vector3& centroid, float radius, const Vector3& centre) const;
    void ConsiderFace(const MeshSurface& receiver, const MeshFace& face, Candidate found,
                      const Vector3& centre, float radius, const Vector3& eye);
    // kMaxFaces, made with the face list. After a search its first faceCount hold the listed faces with
    // their distances, nearest first.
    std::unique_ptr<Candidate[]> candidates_;
    int32_t candidateCount_ = 0;

    // What the last search measured the listed faces' distances from, so that between searches the faces
    // too far across the light to reach this frame's square are passed over without being projected: the
    // caster's centre, the light's direction and the search radius then, and the largest radius of a
    // listed face.
    Vector3 searchCentre_;
    Vector3 searchLight_;
    float searchRadius_ = 0.0f;
    float listedRadius_ = 0.0f;
    // The point the view aims at this frame (the middle of the caster's square), set with the view.
    Vector3 aim_;
    // The box of the casting surface's vertices in its mesh coordinates, measured at its host's last search
    // (its box from the file is not kept up to date when the game dents the mesh); not known for a surface
    // whose vertices move as they are drawn (animation tracks, morphs, bones) or before a search.
    Vector3 vertexLow_;
    Vector3 vertexHigh_;
    bool verticesMeasured_ = false;

    // The texture square of this frame's receivers, in texture coordinates (set by BuildReceiverGeometry).
    float clipU0_ = 0.0f;
    float clipV0_ = 0.0f;
    float clipU1_ = 1.0f;
    float clipV1_ = 1.0f;
    // The part of the square the caster's picture can cover: a face wholly beyond it would only blend black.
    float pictureU0_ = 0.0f;
    float pictureV0_ = 0.0f;
    float pictureU1_ = 1.0f;
    float pictureV1_ = 1.0f;
    // The shadow texture's size, pixels.
    float textureWidth_ = 1.0f;
    float textureHeight_ = 1.0f;
};
