#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_math.h"
#include "engine/render_state_cache.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_types.h"

class AdapterInfo;
struct Bitmap2D;
struct Font;
struct Instance;
struct Light;
struct Material;
struct MaterialLib;
struct MeshChunk;
struct MeshSurface;
struct Polygon2D;
struct RenderEntry;
struct RenderRecord;
class Scene;
struct ShadowCaster;
struct Texture;
struct View;

// A blend word of GfxDevice::SetRenderFlags and of materials: the source factor in the low 16 bits, the
// destination factor in the high 16.
constexpr uint32_t MakeBlendWord(platform::gfx::Blend source, platform::gfx::Blend destination) {
    return static_cast<uint32_t>(destination) << 16 | static_cast<uint32_t>(source);
}

// A device vertex buffer with its pool links. The record is the caller's; the device fills in the buffer.
struct VertexBuffer {
    static constexpr uint32_t kFlagReadLock = 0x1;  // locks add read-only
    static constexpr uint32_t kFlagWriteOnly = 0x2; // 0x2 or 0x10: write-only usage
    static constexpr uint32_t kFlagWriteOnly2 = 0x10;
    static constexpr uint32_t kFlagDynamic = 0x20;

    uint32_t flags = 0;
    uint32_t vertexFormat = 0; // flexible vertex format code
    int32_t stride = 0;        // bytes
    int32_t capacity = 0;      // vertices
    int32_t handedOut = 0;     // vertices given to buffer pairs (shared buffers)
    int32_t mLockCount = 0;    // open locks
    VertexBuffer* previous = nullptr;
    VertexBuffer* next = nullptr;
    platform::gfx::VertexBuffer* buffer = nullptr; // one reference, held while created
};

// A device buffer of 16-bit indices with its pool links.
struct IndexBuffer {
    uint32_t flags = 0;
    int32_t capacity = 0; // indices
    int32_t handedOut = 0;
    int32_t lockCount = 0;
    IndexBuffer* previous = nullptr;
    IndexBuffer* next = nullptr;
    platform::gfx::IndexBuffer* buffer = nullptr;
};

// The geometry fields of a mesh chunk: its own buffers, or a slice of the shared ones. The two records
// are allocated by GfxDevice::AllocateBuffers and freed by GfxDevice::ReleaseBuffers.
struct BufferPair {
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    VertexBuffer* vertexBuffer = nullptr;
    void* vertices = nullptr; // while locked
    IndexBuffer* indexBuffer = nullptr;
    uint16_t* indices = nullptr; // while locked
    int32_t firstVertex = 0;
    int32_t firstIndex = 0;
    uint32_t bufferFlags = 0; // VertexBuffer flags for both records; 0x20 also picks the second pool
};

// One usable display adapter as the device lists it.
struct DeviceAdapter {
    uint32_t formatBits = 0; // the six display/back-buffer bits of the AdapterInfo flags
    int32_t adapterIndex = 0;
    platform::gfx::Guid guid;
    char description[256] = {};
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
};

// The engine's one graphics device (the global gGfxDevice): the Direct3D object and device, the formats and
// creation parameters, the device-owned resources every frame uses, buffers and texture surfaces, and the
// caches through which every render and texture-stage state is sent only when it changes. Main thread only.
//
// Fields are public because other engine records read and set them in place (the adapter list sets the
// screen mode, the engine start sets the multi-screen span).
class GfxDevice {
public:
    static constexpr int32_t kMaxAdapters = 4;
    static constexpr int32_t kStageCacheCount = 8;

    // Capability flags.
    static constexpr uint32_t kCapMipLinear = 0x1;
    static constexpr uint32_t kCapSeparateTextureMemories = 0x2;
    static constexpr uint32_t kCapTextureNonLocalVidMem = 0x4;
    static constexpr uint32_t kCapDotProduct3 = 0x20;
    static constexpr uint32_t kCapSelectModulate = 0x40;
    static constexpr uint32_t kCapZBias = 0x100;
    static constexpr uint32_t kCapDxt1 = 0x1000;
    static constexpr uint32_t kCapTileRenderer = 0x2000;
    static constexpr uint32_t kCapFogTable = 0x4000;
    static constexpr uint32_t kCapFogVertex = 0x8000;
    static constexpr uint32_t kCapDxt2 = 0x10000;
    static constexpr uint32_t kCapDxt3 = 0x20000;
    static constexpr uint32_t kCapDxt4 = 0x40000;
    static constexpr uint32_t kCapDxt5 = 0x80000;
    static constexpr uint32_t kCapResources = 0x10000000;
    static constexpr uint32_t kDxtMask = 0xF1000;

    // PCI vendor of the tile-rendering adapters.
    static constexpr uint32_t kTileRendererVendor = 0x104A;

    // Device flags of CreateDevice.
    static constexpr uint32_t kDeviceWindowed = 0x1;
    static constexpr uint32_t kDeviceFullScreen = 0x2;
    static constexpr uint32_t kDeviceMultisample2 = 0x20;
    static constexpr uint32_t kDeviceMultisample4 = 0x40;
    static constexpr uint32_t kDeviceVSync = 0x80;
    static constexpr uint32_t kDeviceMultisample3 = 0x100;
    static constexpr uint32_t kDeviceMultisample6 = 0x400;
    static constexpr uint32_t kDeviceMultisample16 = 0x100000;

    // Vertex formats of the device's own buffers.
    static constexpr uint32_t kFvfMesh = 0x4D2;   // 64 bytes: position, normal, diffuse, specular, 4 pairs
    static constexpr uint32_t kFvfScreen = 0x144; // 28 bytes: x, y, z, rhw, diffuse, u, v
    static constexpr uint32_t kFvfLine = 0x142;   // 24 bytes: x, y, z, diffuse, u, v

    // Blend words (MakeBlendWord).
    static constexpr uint32_t kBlendOpaque =
        MakeBlendWord(platform::gfx::kBlendOne, platform::gfx::kBlendZero);
    static constexpr uint32_t kBlendAdditive =
        MakeBlendWord(platform::gfx::kBlendOne, platform::gfx::kBlendOne);
    static constexpr uint32_t kBlendAlpha =
        MakeBlendWord(platform::gfx::kBlendSrcAlpha, platform::gfx::kBlendInvSrcAlpha);
    static constexpr uint32_t kBlendInverseAlpha =
        MakeBlendWord(platform::gfx::kBlendInvSrcAlpha, platform::gfx::kBlendSrcAlpha);
    static constexpr uint32_t kBlendModulate =
        MakeBlendWord(platform::gfx::kBlendDestColor, platform::gfx::kBlendZero);

    // Draw flags of DrawVertices (its texture flags are MaterialStage flags: keyed, clamp and mirror).
    static constexpr uint32_t kDrawBlended = 0x20; // blended through the texture's alpha
    static constexpr uint32_t kDrawSpecular = 0x40;

    // A vertex buffer whose vertex format is this sets no vertex shader when bound.
    static constexpr uint32_t kNoVertexFormat = 0xFFFFFFFF;

    // Lock-flag bit of LockVertexBuffer asking for a discard; LockBuffers selectors.
    static constexpr uint32_t kLockAskDiscard = 0x40;
    static constexpr uint32_t kLockVertices = 0x4;
    static constexpr uint32_t kLockIndices = 0x8;

    // The defaults of the dynamic-buffer options (SetDynamicBufferOptions).
    static constexpr int32_t kSharedVertexMinimum = 8192;
    static constexpr int32_t kSharedIndexMinimum = 32768;
    static constexpr int32_t kShadowBufferVertices = 2048;

    GfxDevice();
    ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    int CreateDirect3D();
    int ReleaseDirect3D();
    // Every call makes a new device; 0 or -1 with the last-error text set. window is the SDL window of the
    // engine's render window (platform::NativeWindowHandle gives it for a platform window).
    int CreateDevice(AdapterInfo* adapter, platform::gfx::WindowHandle window, int32_t width, int32_t height,
                     int32_t formatCode, uint32_t flags, int32_t refreshRate);
    void ReleaseDevice(int32_t ignored = 0);
    int CreateResources(Scene* scene);
    void ReleaseResources(Scene* scene);
    int CreateDepthSurface(AdapterInfo* adapter, Texture* colour, Texture* depth, uint32_t multisampleFlag);
    int ReleaseDepthSurface(Texture* depth);
    // A negative argument leaves its limit unchanged.
    void SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
    void SetMipLodBias(float bias);
    // Kind 1 world, 2 view, 4 projection; other kinds do nothing.
    void SetTransform(int32_t kind, const Matrix4& matrix);
    void SaveTransforms();
    void RestoreTransforms();
    void SetView(View* view);
    int32_t GetRenderTargetFormat16() const;
    int32_t GetRenderTargetFormat32() const;
    int32_t GetRenderTargetFormatFor(uint32_t textureFlags) const;
    uint32_t GetDxtSupport() const { return capabilityFlags & kDxtMask; }
    int32_t IsTileRenderer() const { return tileRenderer; }
    int32_t GetTextureStageCount() const { return textureStageCount; }
    int32_t GetLightingSwitch() const { return lightingSwitch; }
    // Device lights are never used (the lighting switch stays off): these return 0 without effect.
    int CreateLight(Light* light);
    int SetLight(Light* light);
    int EnableLights(int32_t count);
    int SetAmbient(uint32_t colour);
    Polygon2D* RegisterPolygon2D(Polygon2D* polygon);
    void UnregisterPolygon2D(Polygon2D* polygon);

    void EnumerateAdapters(int32_t ignored = 0);
    int32_t GetAdapterCount() const { return adapterCount; }
    // Null when i is not below the count.
    const DeviceAdapter* GetAdapter(int32_t i) const;
    // Copies the record unless four are held.
    void AddAdapter(const DeviceAdapter& record);
    int FillAdapterInfo(AdapterInfo* info);
    // Each pointer may be null; 0 or -1 "Could not get current display mode".
    int GetDesktopMode(int32_t* width, int32_t* height, int32_t* formatCode);

    int SetVertexBufferStrategy(int32_t strategy);
    // The dynamic-buffer flag (nonzero gives 1: chunks of moveable instances get dynamic buffers, which the
    // second shared pool serves; 0: they get static ones like every other chunk) and each of the four sizes
    // that is above 0: the least vertices of a buffer of the static pool, of the dynamic pool, the least
    // indices of a buffer of the index pool, and the vertices of each shadow buffer. Buffers made before
    // keep their sizes; the next ones take the new.
    void SetDynamicBufferOptions(int32_t dynamic, int32_t staticPoolVertices, int32_t dynamicPoolVertices,
                                 int32_t poolIndices, int32_t shadowVertices);
    int CreateVertexBuffer(VertexBuffer* buffer);
    void ReleaseVertexBuffer(VertexBuffer* buffer);
    void* LockVertexBuffer(VertexBuffer* buffer, uint32_t lockFlags, int32_t first, int32_t count);
    platform::gfx::Result UnlockVertexBuffer(VertexBuffer* buffer);
    int CreateIndexBuffer(IndexBuffer* buffer);
    void ReleaseIndexBuffer(IndexBuffer* buffer);
    uint16_t* LockIndexBuffer(IndexBuffer* buffer, int32_t first, int32_t count);
    platform::gfx::Result UnlockIndexBuffer(IndexBuffer* buffer);
    int AllocateBuffers(BufferPair* pair);
    int ReleaseBuffers(BufferPair* pair);
    void LockBuffers(BufferPair* pair, uint32_t flags);
    void UnlockBuffers(BufferPair* pair, uint32_t flags);
    int ReleaseSharedPools();
    // The shadow receivers' two vertex buffers, used a frame each: vertexCount is what one caster may write
    // in a frame. ReserveDoubleBuffer makes both hold at least vertexCount (a frame's casters together),
    // made again larger when they are smaller; kEngineError (both gone) when they cannot be made.
    int CreateDoubleBuffer(int32_t vertexCount);
    int ReserveDoubleBuffer(int32_t vertexCount);
    void ReleaseDoubleBuffer();
    void* LockDoubleBuffer();
    void UnlockDoubleBuffer();
    void SwapDoubleBuffer();
    platform::gfx::Result DrawVertices(Scene* scene, VertexBuffer* buffer, int32_t first, int32_t count,
                                       Texture* texture, uint32_t drawFlags, uint32_t textureFlags,
                                       uint32_t alphaRef, int32_t fanCount);
    platform::gfx::Result DrawParticles(Scene* scene, MeshChunk* chunk, int32_t vertexCount,
                                        int32_t indexCount);
    // Shadows (gfx_device_shadows.cpp). DrawShadowCaster clears the caster's picture to the view's colour
    // (a tile renderer: the caster's view rectangle, not for a joined caster, which draws into its host's
    // picture; otherwise the whole atlas, once a frame, when its first caster draws) and, unless drawFlags
    // has ShadowCaster::kDrawClearOnly, draws the caster's surface in the texture factor's colour without
    // depth. RenderShadowTextures (before the view is cleared) lets every enabled caster render its picture
    // and then gives the device back to the view. DrawShadowPass (after the view's materials) draws each
    // enabled caster's receivers darkened through its picture, depth-biased, or with the far clip plane
    // moved out by 15 % on a device without depth bias. Both do nothing with shadows switched off (scene
    // setting 0x8000); without casters or receivers nothing is rendered or drawn.
    void DrawShadowCaster(ShadowCaster* caster, uint32_t drawFlags);
    // Debug drawing (debug_drawing.cpp), in world coordinates through the view transforms last loaded,
    // depth-tested with less-or-equal, in 0xRRGGBB colours. DrawLine3D first loads the view (when not null)
    // and draws into target (a render-target texture; null or another texture: the back buffer).
    // DrawBox3D draws the twelve edges of a box from its corners (0-3 around one face, i + 4 opposite i)
    // with the box-edge indices. Both bracket the drawing with a scene of their own when none is open (not
    // on a tile renderer). kErrInvalidCall without a device or a null argument.
    platform::gfx::Result DrawLine3D(View* view, Texture* target, const Vector3& from, const Vector3& to,
                                     uint32_t colour);
    platform::gfx::Result DrawBox3D(const Vector3* corners, uint32_t colour);
    // The overlays a surface's flags ask for (MeshSurface::kOverlayFlags), drawn while a view of the scene
    // draws: edges, vertex normals, face normals (white, at the scene's normal length), the bone markers
    // placed at the bones (a boned surface, while the scene has markers) and the box in a colour of the
    // surface's own. Moveable instances' surfaces are moved into the world first.
    void DrawSurfaceOverlays(Scene* scene, Instance* instance, MeshSurface* surface);
    // DrawSurfaceOverlays for every surface the view queued (View::Render calls it after the materials).
    void DrawViewOverlays(Scene* scene, View* view);
    void RenderShadowTextures(Scene* scene, View* view);
    void DrawShadowPass(Scene* scene, View* view);

    int CreateSurfaces(Texture* texture, int32_t levels);
    int ReleaseSurfaces(Texture* texture);
    int CopySurface(Texture* source, Texture* dest, int32_t level);
    int CopyIntoTexture(Texture* source, uint32_t sourceKind, Texture* dest, uint32_t destKind,
                        uint32_t flags);
    int LoadImageFromMemory(const void* data, size_t size, Texture* texture, uint32_t kind, int32_t level);
    int GetImageInfoFromMemory(const void* data, size_t size, int32_t* width, int32_t* height,
                               int32_t* formatCode);
    // Kind 0 takes the texture's own flags; kind bit 0x100 locks read-only. Stores the pitch in the texture.
    void* LockSurface(Texture* texture, int32_t level, uint32_t kind);
    platform::gfx::Result UnlockSurface(Texture* texture, int32_t level, uint32_t kind);
    int Blit(Texture* source, int32_t sx, int32_t sy, Texture* dest, int32_t dx, int32_t dy, int32_t width,
             int32_t height, int32_t key);
    // colour 0xRRGGBB (32-bit formats: the whole word).
    int FillTextureRect(Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour);
    platform::gfx::Result DrawLineOnTarget(Texture* unused, float x0, float y0, float x1, float y1,
                                           uint32_t colour);
    platform::gfx::Result SetRenderTarget(Texture* texture, int32_t setViewport);
    // 255 when the surface description cannot be read.
    int32_t GetSurfaceFormatCode(Texture* texture);

    // 1 when the bitmap's device texture may be bound, 0 when it cannot be made resident this frame.
    int MakeResident(Scene* scene, Bitmap2D* bitmap);
    // 0; -1 when the device texture cannot be made; -2 when it exists already.
    int CreateDeviceTexture(Bitmap2D* bitmap);
    void UnbindTexture(Bitmap2D* bitmap);
    void UnbindSceneTextures(Scene* scene);
    void ReleaseRenderTargetStages(MaterialLib* library);
    void RestoreRenderTargetStages(MaterialLib* library);
    // The texture of the scene's bitmap list whose device copy the texture may take over when no new one
    // can be made: not a render target, resident, idle for more than 0 seconds, and of the same MIP count,
    // format and size. Null when there is none.
    Texture* FindResidentVictim(Scene* scene, const Texture* texture) const;

    int CreateVertexShaders();
    // Rectangle copies between locked pixels, row by row (pitches in bytes, width in pixels). A skipped
    // pixel leaves the destination's. 16-bit: the key's low 16 bits, 0xFFFF meaning no key. 24-bit: the low
    // 24 bits, 0xFFFFFF meaning no key. 32-bit: -1 means no key; otherwise a pixel is skipped when its whole
    // 32-bit value equals the key's low 24 bits.
    static void CopyRect16(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key);
    static void CopyRect24(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key);
    static void CopyRect32(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key);

    void SetVertexBuffer(VertexBuffer* buffer);
    void SetRenderFlags(uint32_t flags, uint32_t blend, uint32_t alphaRef);
    void SetZWrite(int32_t on);
    void ClearView(View* view, int32_t depthOnly);
    void ApplyFog(Scene* scene);
    platform::gfx::Result BeginScene();
    platform::gfx::Result EndScene();
    int DrawViewMaterials(Scene* scene, View* view);
    // 0; -1 after a failed reset (last-error text set); -2 after a successful reset.
    int RecoverLostDevice(Scene* scene);

    // Every state the engine sends passes here, so the counters show what went out.
    void SendRenderState(platform::gfx::RenderState state, uint32_t value);
    void SendStageState(int32_t stage, platform::gfx::TextureStageState type, uint32_t value);
    void SendTexture(int32_t stage, platform::gfx::Texture* texture);
    // Zeroes the send counters.
    void ResetSendCounters();

    platform::gfx::Result lastResult = platform::gfx::kOk;
    int32_t selectedAdapter = 0;
    int32_t adapterCount = 0;
    DeviceAdapter adapters[kMaxAdapters];
    platform::gfx::Direct3D* d3d = nullptr;
    platform::gfx::Device* device = nullptr;
    platform::gfx::PresentParameters presentParams;
    int32_t vertexProcessingMode = 0;     // 0 software, 1 mixed, 2 hardware
    AdapterInfo* deviceAdapter = nullptr; // the adapter the device was made on; the adapter list owns it

    VertexBuffer* quadBuffer = nullptr; // 8 screen vertices; owned
    VertexBuffer* lineBuffer = nullptr; // 128 line vertices; owned
    IndexBuffer* boxEdgeIndices = nullptr;
    VertexBuffer* doubleBuffer = nullptr; // block of two; owned
    int32_t doubleBufferIndex = 0;
    int32_t doubleBufferRoom = 0; // vertices each caster may write in a frame (the size it was made with)
    VertexBuffer* sharedVertexPools[2] = {}; // list heads; the second pool serves dynamic pairs
    IndexBuffer* sharedIndexPools[2] = {};   // only the first hands out; both are freed

    RenderStateCache stageCaches[kStageCacheCount];
    VertexBuffer* boundStream = nullptr;
    platform::gfx::VertexBuffer* boundStreamBuffer = nullptr; // what stream 0 really holds
    uint32_t boundVertexShader = 0;
    uint32_t cullMode = platform::gfx::kCullCw;
    uint32_t capabilityFlags = 0;
    int32_t textureStageCount = 0;
    uint32_t zEnableValue = 0;
    uint32_t alphaReference = 63;
    uint32_t textureFactor = 0xAFAFAF;
    int32_t vertexShaderSwitch = 0;
    int32_t lightingSwitch = 0;
    int32_t sharedBufferSwitch = 0;
    int32_t bufferStrategy = 0;
    int32_t dynamicBuffers = 1;
    int32_t sharedVertexMinimum[2] = {kSharedVertexMinimum, kSharedVertexMinimum}; // static, dynamic pool
    int32_t sharedIndexMinimum = kSharedIndexMinimum;
    int32_t shadowBufferVertices = kShadowBufferVertices;
    // Low bit selects a linear (odd) or point (even) MIP filter for stages whose MIP filter mode is 1.
    int32_t mipFilterSetting = 1;
    // Materials with more stages than the device are drawn in extra passes.
    int32_t multiPassSwitch = 1;
    float mipLodBias = 0.0f;

    platform::gfx::Format backBufferFormat = platform::gfx::kFmtUnknown;
    platform::gfx::Format renderTargetFormat16 = platform::gfx::kFmtUnknown;
    platform::gfx::Format renderTargetFormat32 = platform::gfx::kFmtUnknown;
    platform::gfx::Format textureFormat32 = platform::gfx::kFmtUnknown;      // X8R8G8B8 when supported
    platform::gfx::Format textureFormat32Alpha = platform::gfx::kFmtUnknown; // A8R8G8B8
    platform::gfx::Format textureFormat565 = platform::gfx::kFmtUnknown;
    platform::gfx::Format textureFormat555 = platform::gfx::kFmtUnknown;
    int32_t backBufferBits = 0;

    Matrix4 identityMatrix = IdentityMatrix();
    Matrix4 savedView = IdentityMatrix();
    Matrix4 savedProjection = IdentityMatrix();
    platform::gfx::Viewport savedViewport;

    int32_t screenCount = 1;
    float xOffset2D = 0.0f; // fractions of the screen width
    float xScale2D = 1.0f;
    int32_t minModeWidth = 640;
    int32_t minModeHeight = 480;
    int32_t maxModeWidth = 3072;
    int32_t maxModeHeight = 1200;
    Polygon2D* polygonList = nullptr; // registered, not owned
    Font* fontList = nullptr;         // the engine's loaded fonts (Engine::LoadFont owns them)

    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t screenFormatCode = 0;
    int32_t windowed = 0;

    Texture* spareTexture = nullptr; // owned, like the two below
    Texture* backBufferTexture = nullptr;
    Texture* depthTexture = nullptr;
    Texture* squareTargets[2] = {};
    int32_t tileRenderer = 0;
    int32_t squareTargetSide = 512;
    int32_t shadowAtlasCleared = 0; // the shadow atlas was cleared this frame
    int32_t renderTargetFormatCode = 0;

    // Vertex-shader handles: the screen vertex is the fixed format 0x144 while the switch is off.
    uint32_t screenVertexShader = 0;
    uint32_t fixedColorShader = 0;
    uint32_t directionalLightShader = 0;

    // Single-state caches.
    uint32_t renderFlagsCache = 0;
    uint32_t blendCache = 0;
    uint32_t alphaRefCache = 0;
    uint32_t zWriteCache = 0;
    uint32_t clippingCache = 0;
    uint32_t textureFactorCache = 0;
    int32_t fogOn = 0;
    int32_t fogCacheValid = 0; // 0: the fog caches hold nothing, the next ApplyFog sends every fog state
    uint32_t fogColorCache = 0;
    float fogStartCache = 0.0f;
    float fogEndCache = 0.0f;
    float fogDensityCache = 0.0f;
    uint32_t fogModeCache = 0;
    const void* currentInstance = nullptr; // whose world matrix is loaded; null: the identity

    // What went to the device since the last ResetSendCounters.
    uint32_t renderStateSends[platform::gfx::kRenderStateCount] = {};
    uint32_t stageStateSends[kStageCacheCount][platform::gfx::kTextureStageStateCount] = {};
    uint32_t textureSends = 0;
    uint32_t streamSends = 0;
    uint32_t shaderSends = 0;
    uint32_t drawCalls = 0;
    uint32_t lastLockFlags = 0; // flags of the most recent buffer lock

private:
    void ReleaseOffscreenTextures();
    int CreateDeviceBuffers();
    void ReleaseDeviceBuffers();
    bool CheckRenderTargetFormat(platform::gfx::Format adapterFormat, platform::gfx::Format format,
                                 platform::gfx::ResourceType type) const;
    void DrawMaterialRecord(Scene* scene, View* view, RenderRecord* record);
    // True when the entry's chunk was drawn (it has its buffers and a triangle).
    bool DrawEntry(View* view, const RenderEntry& entry, uint32_t zFunc);
    void DrawShadowReceivers(Scene* scene);
    int MakeDoubleBuffer(int32_t vertexCount);
    void ApplyMaterialStages(Scene* scene, const RenderRecord& record, const Material& material,
                             int32_t firstStage, int32_t frame);
    int MakeTextureResident(Scene* scene, Texture* texture, int32_t mipCount);
    int CreateDeviceTextureFor(Texture* texture, int32_t mipCount);
    void UnbindDeviceTexture(Texture* texture);
};

// The engine's device, a program global.
extern GfxDevice gGfxDevice;
