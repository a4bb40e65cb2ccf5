#pragma once

#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_context.h"

#include <memory>

// The layer's internal operations that reach into the objects' private state.
namespace platform::gfx::detail {

struct Impl {
    static const SurfaceDesc& Desc(const Surface* s) { return s->desc_; }
    // Copies a rectangle of pixels (in the surface's format, rows at pitch bytes) out of or into a surface,
    // whatever holds its pixels. Depth surfaces cannot be read or written.
    static Result ReadSurface(Surface* s, const Rect& rect, uint8_t* out, uint32_t pitch);
    static Result WriteSurface(Surface* s, const Rect& rect, const uint8_t* in, uint32_t pitch);
    // Copies pixels a surface still keeps in another texture (restoreFrom_) into its own; the context must
    // be current. Changes the read and draw framebuffers, the scissor test and the colour mask.
    static void RestoreContents(Surface* s);
    // A changed rectangle of a level (null: all of it) marks its texture for the next upload or
    // UpdateTexture; a level other than 0 makes the whole texture dirty.
    static void MarkDirty(Surface* s, const Rect* rect);
    static void AddDirtyRegion(Texture* t, const Rect* rect);
    static void ClearDirty(Texture* t);
    // Vertex and index buffer locks: memory is handed out; the changed range goes to OpenGL at the last
    // unlock.
    template <typename Buffer>
    static Result LockBuffer(Buffer* b, uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
    template <typename Buffer> static Result UnlockBuffer(Buffer* b, GLenum target);
    // The smallest and largest index of count indices from start (which lie inside the buffer), remembered
    // until the buffer is locked again.
    static void IndexRange(IndexBuffer* b, uint32_t start, uint32_t count, uint32_t* lo, uint32_t* hi);
    static void ForgetIndexRanges(IndexBuffer* b);
    // Uploads a managed texture's memory into its GL texture when it changed.
    static void UploadIfDirty(Texture* t);
    // A render-target surface of its own (back buffer, CreateRenderTarget).
    static Surface* NewColorSurface(const std::shared_ptr<GlContext>& gl, Format format, uint32_t width,
                                    uint32_t height, bool lockable, Result* result);
    static Result ResizeColorSurface(Surface* s, Format format, uint32_t width, uint32_t height,
                                     bool lockable);
    static Surface* NewDepthSurface(const std::shared_ptr<GlContext>& gl, Format format, uint32_t width,
                                    uint32_t height, Result* result);

    // Device internals (device.cpp).
    static Result ValidateParameters(const AdapterProbe& probe, int display, SDL_Window* window,
                                     PresentParameters* params);
    static Result ApplyWindowMode(Device::State& s);
    static Result CreateFramebufferSurfaces(Device::State& s);
    static void InitGl(Device::State& s);
    static void ResetStates(Device::State& s);
    static void ApplySampler(Device::State& s, uint32_t stage);
    static void BindDrawTarget(Device::State& s);
    static void PrepareDraw(Device::State& s, bool pretransformed);
    static void ApplyStages(Device::State& s);
    static void SetupArrays(Device::State& s, const uint8_t* base, size_t offset);
    static bool CheckLoss(Device::State& s);
};

} // namespace platform::gfx::detail
