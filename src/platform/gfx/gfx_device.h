#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstdint>
#include <memory>
#include <vector>

// The graphics device of the platform layer: a Direct3D-8-shaped object model over OpenGL (compatibility
// profile) with an SDL2 window and context. Objects are reference counted like the interface the engine
// was written against: a creating call hands out one reference, AddRef adds one, Release drops one and
// frees the object at zero. A level surface of a texture counts its references on the texture.
//
// Everything renders into an offscreen framebuffer whose first row is the top of the picture, so that
// surface memory, texture coordinates and locked rows all run top-down; Present copies the back buffer
// into the window. Only one thread may use the objects (the one that created the device).
namespace platform::gfx {

class Device;
class Surface;
class Texture;

namespace detail {
struct GlContext;
struct Impl;
struct AdapterProbe;
} // namespace detail

class Unknown {
public:
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    uint32_t AddRef();
    // Drops one reference; the object is freed when none is left. Returns the references left.
    uint32_t Release();

protected:
    Unknown() = default;
    virtual ~Unknown() = default;

    // Set for objects whose lifetime is their owner's (texture levels).
    Unknown* owner_ = nullptr;

private:
    uint32_t refs_ = 1;
};

// Sets the SDL OpenGL attributes the device needs and returns the SDL window flags a window must be
// created with to take a device (SDL_WINDOW_OPENGL). Call it before SDL_CreateWindow. Before the first
// OpenGL driver loads it also chooses the software rasterizer's threads (ChooseSoftwareRasterizerThreads).
uint32_t PrepareDeviceWindow();

// The threads the software rasterizer gets: the user's LP_NUM_THREADS when set, else half the processors
// this process may use, written to that variable for the driver to read when it loads. The environment is
// changed only while the process runs a single thread (a program calls this first thing); otherwise, or
// when the processors cannot be counted, it is left alone, with the driver's own choice, and 0 returned.
unsigned ChooseSoftwareRasterizerThreads();

// The pictures presented to a window since the program started. Any thread may ask: a driver of the program
// (a test playing it) waits on it to know that the game has drawn a frame since it posted an event.
uint64_t PresentedFrames();

// The display adapters (one per SDL display), their modes and formats, and device creation.
class Direct3D : public Unknown {
public:
    uint32_t GetAdapterCount() const;
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) const;
    // Modes are listed in 16-bit (R5G6B5) and 32-bit (X8R8G8B8) formats for every size SDL offers.
    uint32_t GetAdapterModeCount(uint32_t adapter) const;
    Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* displayMode) const;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* displayMode) const;
    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) const;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType resourceType, Format checkFormat) const;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                      MultiSampleType multiSampleType) const;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthStencilFormat) const;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) const;
    // The device renders into params->deviceWindow, else focusWindow, else a window of its own. A given
    // window must have been created with the flags of PrepareDeviceWindow. A full-screen device switches
    // the window to the display mode of the parameters on the adapter's display.
    Result CreateDevice(uint32_t adapter, DeviceType type, WindowHandle focusWindow, uint32_t behaviorFlags,
                        PresentParameters* params, Device** device);

private:
    friend Direct3D* CreateDirect3D(uint32_t sdkVersion);
    friend struct detail::Impl;
    Direct3D();
    ~Direct3D() override;
    bool Init();
    bool ValidAdapter(uint32_t adapter, DeviceType type) const;

    std::unique_ptr<detail::AdapterProbe> probe_;
    WindowHandle probeWindow_ = nullptr;
    bool videoInitialised_ = false;
};

// Creates the Direct3D object; null when SDL's video or an OpenGL 3.3 compatibility context is not
// available, or when the version word is not kSdkVersion.
Direct3D* CreateDirect3D(uint32_t sdkVersion);

class Resource : public Unknown {
public:
    ResourceType GetType() const { return type_; }

protected:
    explicit Resource(ResourceType type) : type_(type) {}
    ~Resource() override;

    std::shared_ptr<detail::GlContext> gl_;

private:
    ResourceType type_;
};

class Surface : public Resource {
public:
    Result GetDesc(SurfaceDesc* desc) const;
    // Image surfaces, levels of system-memory and managed textures and lockable render targets can be
    // locked; a null rectangle locks the whole surface. DXT rectangles must lie on 4x4 blocks.
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
    Result UnlockRect();

private:
    friend class Device;
    friend class Texture;
    friend struct detail::Impl;
    Surface();
    ~Surface() override;

    SurfaceDesc desc_;
    Texture* container_ = nullptr;
    uint32_t level_ = 0;
    // Pixel memory of memory-backed surfaces, rows top-down at pitch_ bytes.
    std::vector<uint8_t> memory_;
    uint32_t pitch_ = 0;
    // GL texture and level holding the pixels of device surfaces (0 for memory-only surfaces).
    uint32_t glTexture_ = 0;
    // The back buffer after a present: its pixels are still in this texture (the device's front picture)
    // and are copied into glTexture_ only when they are read in place or partly overwritten; a write of
    // the whole surface drops them. 0 when glTexture_ holds the pixels.
    uint32_t restoreFrom_ = 0;
    uint32_t glRenderbuffer_ = 0;
    bool renderable_ = false;
    bool lockable_ = false;
    bool locked_ = false;
    Rect lockRect_;
    uint32_t lockFlags_ = 0;
    std::vector<uint8_t> lockScratch_;
};

class Texture : public Resource {
public:
    uint32_t GetLevelCount() const { return static_cast<uint32_t>(levels_.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
    // Hands out a reference (counted on the texture).
    Result GetSurfaceLevel(uint32_t level, Surface** surface);
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
    static constexpr uint32_t kMaxDirtyRects = 16;

    // Adds a rectangle of level 0 (null: the whole texture) to the region the next UpdateTexture copies.
    Result AddDirtyRect(const Rect* rect);
    // What the next UpdateTexture (or upload) copies: nothing, the whole texture, or the level-0 rectangles.
    bool IsDirty() const { return dirty_; }
    bool IsWholeDirty() const { return dirty_ && dirtyWhole_; }
    uint32_t DirtyRectCount() const { return dirty_ && !dirtyWhole_ ? dirtyRectCount_ : 0; }
    const Rect& DirtyRectAt(uint32_t i) const { return dirtyRects_[i]; }

private:
    friend class Device;
    friend class Surface;
    friend struct detail::Impl;
    Texture();
    ~Texture() override;

    std::vector<Surface*> levels_;
    Format format_ = kFmtUnknown;
    Pool pool_ = kPoolDefault;
    uint32_t usage_ = 0;
    uint32_t glTexture_ = 0;
    uint64_t videoBytes_ = 0; // counted against the device's texture memory while the texture lives
    // System-memory textures: changed since the last UpdateTexture. Managed: changed since the last upload.
    bool dirty_ = true;
    // The dirty region: the whole texture, or up to kMaxDirtyRects rectangles of level 0 (writes and locks
    // with a rectangle add theirs; when they do not fit, the two that grow least together are merged), so
    // that a picture redrawn in a few places uploads only those.
    bool dirtyWhole_ = true;
    uint32_t dirtyRectCount_ = 0;
    Rect dirtyRects_[kMaxDirtyRects];
};

class VertexBuffer : public Resource {
public:
    // size 0 locks from offset to the end. Discard and no-overwrite are honoured for dynamic buffers.
    Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
    Result Unlock();
    Result GetDesc(VertexBufferDesc* desc) const;

private:
    friend class Device;
    friend struct detail::Impl;
    VertexBuffer();
    ~VertexBuffer() override;

    VertexBufferDesc desc_;
    std::vector<uint8_t> memory_;
    uint32_t glBuffer_ = 0;
    uint32_t lockCount_ = 0;
    uint32_t dirtyBegin_ = 0;
    uint32_t dirtyEnd_ = 0;
    bool discardPending_ = false;
};

class IndexBuffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
    Result Unlock();
    Result GetDesc(IndexBufferDesc* desc) const;

private:
    friend class Device;
    friend struct detail::Impl;
    IndexBuffer();
    ~IndexBuffer() override;

    IndexBufferDesc desc_;
    std::vector<uint8_t> memory_;
    uint32_t glBuffer_ = 0;
    uint32_t lockCount_ = 0;
    uint32_t dirtyBegin_ = 0;
    uint32_t dirtyEnd_ = 0;
    bool discardPending_ = false;
    // The smallest and largest index of the runs drawn since the buffer was last locked, by first index and
    // count, so that a mesh drawn every frame is not scanned every frame (open addressing; an entry of
    // another generation is free, and every lock starts a new generation).
    struct DrawRange {
        uint32_t start = 0;
        uint32_t count = 0;
        uint32_t lo = 0;
        uint32_t hi = 0;
        uint32_t generation = 0;
    };
    std::vector<DrawRange> drawRanges_;
    uint32_t drawRangeCount_ = 0;
    uint32_t generation_ = 1;
};

class Device : public Unknown {
public:
    // kOk, kErrDeviceLost (cannot be reset yet) or kErrDeviceNotReset (Reset may be called now).
    Result TestCooperativeLevel();
    uint32_t GetAvailableTextureMem() const;
    Result GetDeviceCaps(Caps* caps) const;
    Result GetDisplayMode(DisplayMode* mode) const;
    // Re-creates the back buffer from the parameters and returns every state to its default.
    Result Reset(PresentParameters* params);
    // Shows the back buffer (the source rectangle of it into the destination rectangle of the window, both
    // whole when null). The override window and the dirty region are not supported and must be null.
    Result Present(const Rect* sourceRect, const Rect* destRect, WindowHandle destWindowOverride,
                   const void* dirtyRegion);
    Result GetBackBuffer(uint32_t index, BackBufferType type, Surface** backBuffer);
    // Copies the last presented picture into an A8R8G8B8 image surface at least as large as the back buffer.
    Result GetFrontBuffer(Surface* destSurface);

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** texture);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBuffer** buffer);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer);
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
                              bool lockable, Surface** surface);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     MultiSampleType multiSample, Surface** surface);
    Result CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface);
    // Copies rectangles between surfaces of one format without scaling; null rectangles copy the whole
    // source, null points keep each rectangle's position.
    Result CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
                     const Point* destPoints);
    // Uploads a system-memory texture changed since the last update into a default-pool texture of the same
    // format; extra top levels of the source are skipped.
    Result UpdateTexture(Texture* source, Texture* dest);

    // A null target keeps the current colour target; a null depth surface renders without depth. The
    // viewport becomes the whole target.
    Result SetRenderTarget(Surface* renderTarget, Surface* depthStencil);
    Result GetRenderTarget(Surface** renderTarget);
    Result GetDepthStencilSurface(Surface** depthStencil);

    Result BeginScene();
    Result EndScene();
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil);

    Result SetTransform(TransformState state, const Matrix* matrix);
    Result GetTransform(TransformState state, Matrix* matrix) const;
    Result SetViewport(const Viewport* viewport);
    Result GetViewport(Viewport* viewport) const;
    Result SetMaterial(const Material* material);
    Result GetMaterial(Material* material) const;

    Result SetRenderState(RenderState state, uint32_t value);
    Result GetRenderState(RenderState state, uint32_t* value) const;
    Result SetTexture(uint32_t stage, Texture* texture);
    // Hands out a reference to the bound texture (null when none).
    Result GetTexture(uint32_t stage, Texture** texture);
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value);
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) const;

    // The vertex "shader" is a flexible vertex format code.
    Result SetVertexShader(uint32_t fvf);
    Result GetVertexShader(uint32_t* fvf) const;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride);
    Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex);

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // Indices are read from the current index buffer and are relative to its base vertex index.
    Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);

    // Test hooks standing in for a full-screen application losing its display: after SimulateDeviceLoss,
    // Present and TestCooperativeLevel report kErrDeviceLost until SimulateFocusReturn, then
    // TestCooperativeLevel reports kErrDeviceNotReset until a successful Reset.
    void SimulateDeviceLoss();
    void SimulateFocusReturn();
    // Test hook standing in for a card with little video memory: default-pool textures may then take at
    // most `bytes` together (0 removes the limit); CreateTexture beyond it fails with kErrOutOfVideoMemory
    // and GetAvailableTextureMem reports what is left.
    void SetTextureMemoryLimit(uint32_t bytes);

    WindowHandle GetWindow() const;

private:
    friend class Direct3D;
    friend struct detail::Impl;
    struct State;
    Device();
    ~Device() override;

    std::unique_ptr<State> s_;
};

} // namespace platform::gfx
