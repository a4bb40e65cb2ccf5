/*
 * Drives a Direct3D-style device through SDL windows and OpenGL. Creation and reset share one
 * path: the parameters are checked and completed, the window mode is applied, the back buffer,
 * front texture and depth surface are built, and the states return to their defaults. Pictures are
 * kept in textures whose first row is at y 0; presenting trades the back and front textures and
 * blits the result upside down into the window. Code that changes OpenGL state directly raises
 * dirty bits, so that the next draw sends the cached state again. A loss state holds back
 * presenting, clearing and drawing until a reset succeeds.
 */
#include "platform/gfx/gfx_device.h"

#include "platform/gfx/impl.h"
#include "platform/gfx/pixel_format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace platform::gfx {

using detail::Impl;

// Device creation, reset, presentation, render targets and clearing.
namespace {

// Shared by the devices of the whole process. Present adds with release order and PresentedFrames
// loads with acquire order, so a thread that sees a new count also sees what the presenting thread
// wrote before it.
std::atomic<uint64_t> gPresentedFrames{0};

// Display modes are compared without alpha, so an A8R8G8B8 back buffer is matched against, and
// reported as, an X8R8G8B8 mode. A format not listed gives kFmtUnknown.
Format DisplayFormatForBackBuffer(Format f) {
    switch (f) {
    case kFmtR5G6B5:
        return kFmtR5G6B5;
    case kFmtX8R8G8B8:
    case kFmtA8R8G8B8:
        return kFmtX8R8G8B8;
    default:
        return kFmtUnknown;
    }
}

bool Contains(const std::vector<Format>& list, Format f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

} // namespace

uint64_t PresentedFrames() {
    return gPresentedFrames.load(std::memory_order_acquire);
}

// Checks p and completes it in place, for CreateDevice and Reset alike. Fields filled in before a
// later check fails stay changed, so a caller that must keep its struct intact on failure has to
// pass a copy, as Reset does.
Result Impl::ValidateParameters(const AdapterProbe& probe, int display, SDL_Window* window,
                                PresentParameters* p) {
    if (p->multiSampleType != kMultiSampleNone || p->backBufferCount > 3 || p->swapEffect < kSwapDiscard ||
        p->swapEffect > kSwapCopyVsync) {
        return kErrInvalidCall;
    }
    // Zero means one. Counts up to three are accepted, yet one back buffer surface is made
    // whatever the count, and GetBackBuffer answers for index 0 alone.
    if (p->backBufferCount == 0) {
        p->backBufferCount = 1;
    }
    if (p->windowed) {
        // Each zero side is taken from the window on its own: width 0 with height 480 in a window
        // of 1280x720 gives 1280x480. The drawable size is in pixels, which on high-density
        // displays can differ from the size SDL reports for the window.
        if (p->backBufferWidth == 0 || p->backBufferHeight == 0) {
            int w = 0;
            int h = 0;
            SDL_GL_GetDrawableSize(window, &w, &h);
            if (p->backBufferWidth == 0) {
                p->backBufferWidth = static_cast<uint32_t>(std::max(w, 0));
            }
            if (p->backBufferHeight == 0) {
                p->backBufferHeight = static_cast<uint32_t>(std::max(h, 0));
            }
        }
        if (p->backBufferFormat == kFmtUnknown) {
            DisplayMode desktop;
            if (Failed(DesktopMode(display, &desktop))) {
                return kErrNotAvailable;
            }
            p->backBufferFormat = desktop.format;
        }
    } else {
        // Full screen gets no defaults for size or format: both must equal those of a listed mode.
        // A refresh rate of 0 accepts a mode of any rate.
        Format displayFormat = DisplayFormatForBackBuffer(p->backBufferFormat);
        std::vector<DisplayMode> modes = ListModes(display);
        bool found = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.format == displayFormat && m.width == p->backBufferWidth &&
                   m.height == p->backBufferHeight &&
                   (p->fullScreenRefreshRateInHz == 0 || m.refreshRate == p->fullScreenRefreshRateInHz);
        });
        if (!found) {
            return kErrInvalidCall;
        }
    }
    // Has to come after the defaults are filled in: a window with an empty drawable area has just
    // put a zero side into p, and that is refused here.
    uint32_t maxSide = static_cast<uint32_t>(probe.maxTextureSize);
    if (p->backBufferWidth == 0 || p->backBufferHeight == 0 || p->backBufferWidth > maxSide ||
        p->backBufferHeight > maxSide || !IsRenderTargetFormat(probe, p->backBufferFormat)) {
        return kErrInvalidCall;
    }
    // The depth format is looked at only when the automatic surface is asked for; otherwise the
    // field may hold any value.
    if (p->enableAutoDepthStencil && !Contains(probe.depthFormats, p->autoDepthStencilFormat)) {
        return kErrInvalidCall;
    }
    return kOk;
}

// Brings the window in line with s.params, which must have passed ValidateParameters. A failure
// can leave the window already moved or its display mode already set; nothing is rolled back here.
Result Impl::ApplyWindowMode(Device::State& s) {
    SDL_Window* window = s.gl->window;
    const PresentParameters& p = s.params;
    if (!p.windowed) {
        SDL_DisplayMode want{};
        want.w = static_cast<int>(p.backBufferWidth);
        want.h = static_cast<int>(p.backBufferHeight);
        want.refresh_rate = static_cast<int>(p.fullScreenRefreshRateInHz);
        SDL_DisplayMode closest;
        if (SDL_GetClosestDisplayMode(s.display, &want, &closest) == nullptr) {
            return kErrNotAvailable;
        }
        // SDL goes full screen on the display that holds the window, so the window is moved to the
        // device's display before the mode is set.
        SDL_SetWindowPosition(window, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(s.display)),
                              static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(s.display)));
        if (SDL_SetWindowDisplayMode(window, &closest) != 0 ||
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
            return kErrNotAvailable;
        }
    } else {
        // Leaving full screen comes before the resize, because SDL_SetWindowSize does not resize a
        // window that is still full screen.
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowFullscreen(window, 0);
        }
        // A window supplied by the caller keeps its size; Present scales the picture when that
        // differs from the back buffer.
        if (s.ownsWindow) {
            SDL_SetWindowSize(window, static_cast<int>(p.backBufferWidth),
                              static_cast<int>(p.backBufferHeight));
        }
    }
    // In a window only the kSwapCopyVsync effect waits for the display. In full screen the swap
    // effect does not matter: any interval other than immediate becomes a swap interval of 1.
    bool vsync = p.windowed ? p.swapEffect == kSwapCopyVsync
                            : p.fullScreenPresentationInterval != kPresentIntervalImmediate;
    // Not every window system lets the interval be chosen; presenting works either way.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    return kOk;
}

// Builds the back buffer, the front texture and the optional depth surface from s.params. Needs a
// current context and the framebuffer names made by InitGl. After a failure some of the surfaces
// may already be new, so the caller must not go on drawing: CreateDevice drops the device and
// Reset marks it as not reset.
Result Impl::CreateFramebufferSurfaces(Device::State& s) {
    const PresentParameters& p = s.params;
    bool lockable = (p.flags & kPresentFlagLockableBackBuffer) != 0;
    Result r = kOk;
    // On a reset the existing surface object is resized instead of replaced, so pointers handed
    // out by GetBackBuffer still refer to the device's back buffer.
    if (s.backBuffer == nullptr) {
        s.backBuffer =
            NewColorSurface(s.gl, p.backBufferFormat, p.backBufferWidth, p.backBufferHeight, lockable, &r);
        if (s.backBuffer == nullptr) {
            return r;
        }
    } else {
        r = ResizeColorSurface(s.backBuffer, p.backBufferFormat, p.backBufferWidth, p.backBufferHeight,
                               lockable);
        if (Failed(r)) {
            return r;
        }
    }
    // A nonzero restoreFrom_ names the texture that still holds the back buffer's pixels. The
    // front texture is set up anew below, so a picture pending from before the reset must no
    // longer be fetched.
    s.backBuffer->restoreFrom_ = 0;
    // The front picture trades places with the back buffer at each present, so it has the back buffer's
    // format (an X8R8G8B8 back buffer reads its alpha as opaque in blending).
    r = AllocateGlTexture(p.backBufferFormat, p.backBufferWidth, p.backBufferHeight, 1, &s.frontTexture);
    if (Failed(r)) {
        return r;
    }
    // Makes the next PrepareDraw set up the texture stages again, bindings included.
    s.gl->bindingsChanged = true;
    // The new front texture is cleared to opaque black, so that GetFrontBuffer has a defined
    // picture to read before the first present. Scissor and colour mask are opened first, because
    // glClear obeys both.
    glBindFramebuffer(GL_FRAMEBUFFER, s.gl->writeFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.frontTexture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The colour mask was changed above and the back buffer may have a new texture, so the mask
    // must be sent again and the draw framebuffer attached again.
    s.dirty |= Device::State::kDirtyRaster | Device::State::kDirtyFramebuffer;
    // Drops only the reference held as autoDepth. If the old surface is also bound as
    // depthStencil, it keeps that reference until ResetStates swaps it for the new one.
    if (s.autoDepth != nullptr) {
        s.autoDepth->Release();
        s.autoDepth = nullptr;
    }
    if (p.enableAutoDepthStencil) {
        s.autoDepth =
            NewDepthSurface(s.gl, p.autoDepthStencilFormat, p.backBufferWidth, p.backBufferHeight, &r);
        if (s.autoDepth == nullptr) {
            return r;
        }
    }
    return kOk;
}

// Creates the OpenGL objects that live as long as the device and sets the context state that no
// dirty bit covers. Runs once, right after the context is made; a reset keeps the same context and
// does not repeat it.
void Impl::InitGl(Device::State& s) {
    s.textureUnits = static_cast<uint32_t>(std::max(1, s.probe.textureUnits));
    glGenFramebuffers(1, &s.drawFbo);
    glGenFramebuffers(1, &s.gl->readFbo);
    glGenFramebuffers(1, &s.gl->writeFbo);
    // One sampler object per stage stays bound for good. While bound, it overrides the filter and
    // wrap settings stored in the textures, so ApplySampler has to change nothing but the sampler.
    glGenSamplers(static_cast<GLsizei>(kMaxTextureStages), s.samplers);
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
        glBindSampler(i, s.samplers[i]);
    }
    // Bound to enabled stages without a texture so that their combiner runs; never read by them.
    const uint8_t black[4] = {0, 0, 0, 255};
    glGenTextures(1, &s.dummyTexture);
    glBindTexture(GL_TEXTURE_2D, s.dummyTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, black);
    // Rows of every copy are tightly packed.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Flat shading takes the first vertex's colour.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Keeps the specular part of lighting apart and adds it after texturing, so a dark texture
    // does not dim the highlights.
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // Fog is computed from the depth of the fragment and not from a coordinate in the vertex data,
    // which SetupArrays does not supply.
    glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    // PrepareDraw picks the face to cull on the basis of this winding; the two must be changed
    // together.
    glFrontFace(GL_CCW);
}

// Puts the device into its initial state at the end of CreateDevice and Reset. Needs a back buffer
// and a current context, since the back buffer becomes the render target and the samplers are
// written at once. Bound textures and buffers are released, so callers must bind them again after
// a reset.
void Impl::ResetStates(Device::State& s) {
    for (Texture*& t : s.textures) {
        if (t != nullptr) {
            t->Release();
            t = nullptr;
        }
    }
    if (s.stream != nullptr) {
        s.stream->Release();
        s.stream = nullptr;
    }
    if (s.indices != nullptr) {
        s.indices->Release();
        s.indices = nullptr;
    }
    s.streamStride = 0;
    s.baseVertex = 0;
    s.fvf = 0;

    uint32_t* rs = s.rs;
    std::fill(rs, rs + kRenderStateCount, 0u);
    // Depth testing starts enabled only when there is an automatic depth surface to test against.
    rs[kRsZEnable] = s.autoDepth != nullptr ? kZbTrue : kZbFalse;
    rs[kRsFillMode] = kFillSolid;
    rs[kRsShadeMode] = kShadeGouraud;
    rs[kRsZWriteEnable] = 1;
    rs[kRsLastPixel] = 1;
    rs[kRsSrcBlend] = kBlendOne;
    rs[kRsDestBlend] = kBlendZero;
    rs[kRsCullMode] = kCullCcw;
    rs[kRsZFunc] = kCmpLessEqual;
    rs[kRsAlphaFunc] = kCmpAlways;
    // Float states share the 32-bit array with the others, so their bit patterns are stored;
    // PrepareDraw turns them back with BitsFloat. Storing the plain integer 1 would read back as a
    // tiny fraction.
    rs[kRsFogStart] = FloatBits(0.0f);
    rs[kRsFogEnd] = FloatBits(1.0f);
    rs[kRsFogDensity] = FloatBits(1.0f);
    rs[kRsTextureFactor] = 0xFFFFFFFF;
    rs[kRsClipping] = 1;
    rs[kRsLighting] = 1;
    rs[kRsColorVertex] = 1;
    rs[kRsLocalViewer] = 1;
    rs[kRsDiffuseMaterialSource] = kMcsColor1;
    rs[kRsSpecularMaterialSource] = kMcsColor2;
    rs[kRsMultiSampleAntialias] = 1;
    rs[kRsColorWriteEnable] = 0xF;
    rs[kRsBlendOp] = kBlendOpAdd;

    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
        uint32_t* t = s.tss[i];
        std::fill(t, t + kTextureStageStateCount, 0u);
        // Stage 0 multiplies the texture with the current colour and takes its alpha from the
        // texture. The first disabled stage ends the chain, so the stages after it have no effect
        // until a caller enables them in turn.
        t[kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
        t[kTssColorArg1] = kTaTexture;
        t[kTssColorArg2] = kTaCurrent;
        t[kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
        t[kTssAlphaArg1] = kTaTexture;
        t[kTssAlphaArg2] = kTaCurrent;
        t[kTssTexCoordIndex] = i;
        t[kTssAddressU] = kTaddressWrap;
        t[kTssAddressV] = kTaddressWrap;
        t[kTssMagFilter] = kTexfPoint;
        t[kTssMinFilter] = kTexfPoint;
        t[kTssMipFilter] = kTexfNone;
        t[kTssMaxAnisotropy] = 1;
        // Sampler settings have no dirty bit, so the defaults just stored must be pushed to the
        // sampler here.
        ApplySampler(s, i);
        s.textureMatrices[i] = detail::IdentityMatrix();
    }
    s.world = detail::IdentityMatrix();
    s.view = detail::IdentityMatrix();
    s.projection = detail::IdentityMatrix();
    s.material = Material{};

    if (s.renderTarget != nullptr) {
        s.renderTarget->Release();
    }
    // The target holds a reference of its own beside the one in backBuffer. SetRenderTarget can
    // therefore release the target without ending the back buffer.
    s.renderTarget = s.backBuffer;
    s.renderTarget->AddRef();
    if (s.depthStencil != nullptr) {
        s.depthStencil->Release();
    }
    // May be null, which leaves the device without a depth surface. When it is set, it takes a
    // second reference, as the render target does.
    s.depthStencil = s.autoDepth;
    if (s.depthStencil != nullptr) {
        s.depthStencil->AddRef();
    }
    s.viewport = Viewport{0, 0, s.params.backBufferWidth, s.params.backBufferHeight, 0.0f, 1.0f};
    s.inScene = false;
    // Nothing cached can be relied on any more, so the next draw sends each group of state again.
    s.dirty = Device::State::kDirtyAll;
}

// Advances the loss state and tells whether the device is unusable. A minimized full-screen window
// turns kNone into kLost; once it is restored and the focus is back, kLost becomes kNotReset. The
// way back to kNone is a successful Reset, so merely restoring the window does not revive the
// device.
bool Impl::CheckLoss(Device::State& s) {
    bool minimized = !s.params.windowed && (SDL_GetWindowFlags(s.gl->window) & SDL_WINDOW_MINIMIZED) != 0;
    if (minimized && s.loss == Device::State::Loss::kNone) {
        s.loss = Device::State::Loss::kLost;
    }
    if (s.loss == Device::State::Loss::kLost && !minimized && !s.focusAway) {
        s.loss = Device::State::Loss::kNotReset;
    }
    return s.loss != Device::State::Loss::kNone;
}

// Builds a device step by step and hands it out only when each step has worked; on failure *device
// stays null once the pointer itself was accepted. The params struct is completed in place, so the
// caller can read the chosen size and format from it.
Result Direct3D::CreateDevice(uint32_t adapter, DeviceType type, WindowHandle focusWindow,
                              uint32_t /*behaviorFlags*/, PresentParameters* params, Device** device) {
    if (device == nullptr) {
        return kErrInvalidCall;
    }
    *device = nullptr;
    if (!ValidAdapter(adapter, type) || params == nullptr) {
        return kErrInvalidCall;
    }
    int display = static_cast<int>(adapter);
    // The window in the parameters wins over the focus window. With neither, one is created and
    // belongs to the device.
    SDL_Window* window = params->deviceWindow != nullptr ? params->deviceWindow : focusWindow;
    bool ownsWindow = false;
    uint32_t windowFlags = PrepareDeviceWindow();
    if (window == nullptr) {
        int w = params->backBufferWidth != 0 ? static_cast<int>(params->backBufferWidth) : 640;
        int h = params->backBufferHeight != 0 ? static_cast<int>(params->backBufferHeight) : 480;
        int pos = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        window = SDL_CreateWindow("", pos, pos, w, h, windowFlags);
        if (window == nullptr) {
            return kErrNotAvailable;
        }
        // SDL can create a context only for a window made with the OpenGL flag, so a window from
        // the caller that lacks it is refused below.
        ownsWindow = true;
    } else if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
        return kErrInvalidCall;
    }
    Result r = Impl::ValidateParameters(*probe_, display, window, params);
    if (Failed(r)) {
        // No device exists yet to own the new window, so it must be destroyed by hand. Later
        // failures leave that to the destructor through ownsWindow.
        if (ownsWindow) {
            SDL_DestroyWindow(window);
        }
        return r;
    }

    Device* d = new Device();
    Device::State& s = *d->s_;
    // SDL counts the users of a subsystem. The device takes its own count and remembers whether
    // that worked, so the destructor gives back exactly what was taken.
    s.videoInitialised = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    s.probe = *probe_;
    s.adapter = adapter;
    s.display = display;
    s.params = *params;
    s.params.deviceWindow = window;
    s.ownsWindow = ownsWindow;
    s.gl = std::make_shared<detail::GlContext>();
    s.gl->window = window;
    s.gl->context = detail::CreateContext(window);
    if (s.gl->context == nullptr) {
        // From here on Release does the cleaning up: the destructor copes with a null context,
        // null surfaces and an owned window.
        d->Release();
        return kErrNotAvailable;
    }
    s.gl->alive = true;
    Impl::InitGl(s);
    r = Impl::ApplyWindowMode(s);
    if (Succeeded(r)) {
        r = Impl::CreateFramebufferSurfaces(s);
    }
    if (Failed(r)) {
        d->Release();
        return r;
    }
    Impl::ResetStates(s);
    *device = d;
    return kOk;
}

Device::Device() : s_(std::make_unique<State>()) {}

// Takes the device apart in dependency order: surfaces and OpenGL objects while the context still
// exists, then the context, then the window, and the video subsystem last. It also runs for a
// device whose creation stopped half way, hence the null checks.
Device::~Device() {
    State& s = *s_;
    // Made current before the releases, so that a resource whose last reference goes here can
    // delete its OpenGL objects.
    bool alive = s.gl != nullptr && s.gl->MakeCurrent();
    for (Texture* t : s.textures) {
        if (t != nullptr) {
            t->Release();
        }
    }
    for (Unknown* held : {static_cast<Unknown*>(s.stream), static_cast<Unknown*>(s.indices),
                          static_cast<Unknown*>(s.renderTarget), static_cast<Unknown*>(s.depthStencil),
                          static_cast<Unknown*>(s.autoDepth), static_cast<Unknown*>(s.backBuffer)}) {
        if (held != nullptr) {
            held->Release();
        }
    }
    if (alive) {
        glDeleteFramebuffers(1, &s.drawFbo);
        glDeleteFramebuffers(1, &s.gl->readFbo);
        glDeleteFramebuffers(1, &s.gl->writeFbo);
        // OpenGL ignores the name 0 in a delete call, so a front texture that was never created
        // does no harm.
        glDeleteTextures(1, &s.frontTexture);
        glDeleteTextures(1, &s.dummyTexture);
        glDeleteSamplers(static_cast<GLsizei>(kMaxTextureStages), s.samplers);
    }
    if (s.gl != nullptr) {
        if (s.gl->context != nullptr) {
            SDL_GL_MakeCurrent(s.gl->window, nullptr);
            SDL_GL_DeleteContext(s.gl->context);
        }
        // The context record is shared, and whoever still holds it after the device is gone must
        // find it marked dead and without a context.
        s.gl->alive = false;
        s.gl->context = nullptr;
        if (s.ownsWindow) {
            // A borrowed window goes back to its owner, but not stuck in full screen.
            SDL_DestroyWindow(s.gl->window);
        } else if ((SDL_GetWindowFlags(s.gl->window) & SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowFullscreen(s.gl->window, 0);
        }
    }
    if (s.videoInitialised) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

WindowHandle Device::GetWindow() const {
    return s_->gl->window;
}

// Forces kLost and holds it there: while focusAway is set, CheckLoss cannot move on to kNotReset,
// even for a windowed device. SimulateFocusReturn lifts that hold, and the next CheckLoss makes
// the step.
void Device::SimulateDeviceLoss() {
    s_->loss = State::Loss::kLost;
    s_->focusAway = true;
}

void Device::SimulateFocusReturn() {
    s_->focusAway = false;
}

Result Device::TestCooperativeLevel() {
    Impl::CheckLoss(*s_);
    switch (s_->loss) {
    case State::Loss::kLost:
        return kErrDeviceLost;
    case State::Loss::kNotReset:
        return kErrDeviceNotReset;
    default:
        return kOk;
    }
}

void Device::SetTextureMemoryLimit(uint32_t bytes) {
    s_->gl->textureMemoryLimit = bytes;
}

// Answers from the limit set by SetTextureMemoryLimit if there is one, 0 meaning no limit;
// otherwise from the driver, and with 256 MiB when the driver cannot tell.
uint32_t Device::GetAvailableTextureMem() const {
    constexpr uint32_t kAssumed = 256u << 20;
    if (s_->gl->textureMemoryLimit != 0) {
        const uint64_t used = s_->gl->textureMemoryUsed;
        // Use may exceed the limit, for instance when the limit was lowered later; the unsigned
        // subtraction would then wrap to a huge number.
        return used >= s_->gl->textureMemoryLimit ? 0u
                                                  : static_cast<uint32_t>(s_->gl->textureMemoryLimit - used);
    }
    if (!s_->probe.memoryInfoNvx || !s_->gl->MakeCurrent()) {
        return kAssumed;
    }
    // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, in KiB.
    GLint kib = 0;
    glGetIntegerv(0x9049, &kib);
    // Converted in 64 bits and then capped: 8388608 KiB are 8589934592 bytes, which cut to 32 bits
    // would come out as 0. The cap returns 0xFFF00000 instead.
    uint64_t bytes = static_cast<uint64_t>(std::max(kib, 0)) * 1024;
    return bytes == 0 ? kAssumed : static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFF00000u));
}

Result Device::GetDeviceCaps(Caps* caps) const {
    if (caps == nullptr) {
        return kErrInvalidCall;
    }
    detail::FillCaps(s_->probe, s_->adapter, caps);
    return kOk;
}

Result Device::GetDisplayMode(DisplayMode* mode) const {
    if (mode == nullptr) {
        return kErrInvalidCall;
    }
    // In full screen the answer comes from the accepted parameters and SDL is not asked; in a
    // window the desktop's mode counts.
    const PresentParameters& p = s_->params;
    if (p.windowed) {
        return detail::DesktopMode(s_->display, mode);
    }
    mode->width = p.backBufferWidth;
    mode->height = p.backBufferHeight;
    mode->refreshRate = p.fullScreenRefreshRateInHz;
    mode->format = DisplayFormatForBackBuffer(p.backBufferFormat);
    return kOk;
}

// Rebuilds the surfaces and states for new parameters on the same context and window. It is
// refused while the device is still kLost. Any failure after that point, even a rejected
// parameter, leaves the device in kNotReset, so presenting and drawing stay off until a later
// Reset succeeds.
Result Device::Reset(PresentParameters* params) {
    State& s = *s_;
    if (params == nullptr) {
        return kErrInvalidCall;
    }
    Impl::CheckLoss(s);
    if (s.loss == State::Loss::kLost) {
        return kErrDeviceLost;
    }
    // Works on a copy, so a rejected call leaves the caller's struct as it was; the completed
    // values are written back once validation has passed and the context is current.
    PresentParameters p = *params;
    Result r = Impl::ValidateParameters(s.probe, s.display, s.gl->window, &p);
    if (Succeeded(r) && !s.gl->MakeCurrent()) {
        r = kErrNotAvailable;
    }
    if (Succeeded(r)) {
        *params = p;
        s.params = p;
        // The device stays with the window it was created for, whatever window the new parameters
        // name.
        s.params.deviceWindow = s.gl->window;
        r = Impl::ApplyWindowMode(s);
    }
    if (Succeeded(r)) {
        r = Impl::CreateFramebufferSurfaces(s);
    }
    if (Failed(r)) {
        s.loss = State::Loss::kNotReset;
        return r;
    }
    Impl::ResetStates(s);
    s.loss = State::Loss::kNone;
    return kOk;
}

// Shows the back buffer, or a part of it, in the window. Source and destination default to the
// whole back buffer and the whole drawable area. A device that needs a reset gets kErrDeviceLost
// here as well; TestCooperativeLevel tells the two cases apart.
Result Device::Present(const Rect* sourceRect, const Rect* destRect, WindowHandle destWindowOverride,
                       const void* dirtyRegion) {
    State& s = *s_;
    if (destWindowOverride != nullptr || dirtyRegion != nullptr) {
        return kErrInvalidCall;
    }
    if (Impl::CheckLoss(s)) {
        return kErrDeviceLost;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    uint32_t w = s.params.backBufferWidth;
    uint32_t h = s.params.backBufferHeight;
    Rect src{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    if (sourceRect != nullptr) {
        if (!detail::ValidRect(*sourceRect, w, h, kFmtUnknown)) {
            return kErrInvalidCall;
        }
        src = *sourceRect;
    }
    int dw = 0;
    int dh = 0;
    SDL_GL_GetDrawableSize(s.gl->window, &dw, &dh);
    Rect dst{0, 0, dw, dh};
    if (destRect != nullptr) {
        dst = *destRect;
    }
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The presented picture becomes the front picture (what GetFrontBuffer reads) by trading textures with
    // the back buffer instead of being copied: the back buffer keeps its pixels in the front texture until
    // they are read or partly overwritten, and a frame that starts by clearing the whole back buffer never
    // copies them. When nothing was drawn since the last present, the front texture already holds them.
    Surface* back = s.backBuffer;
    // restoreFrom_ is nonzero when the textures were traded at the last present and nothing has
    // touched the back buffer since. A second trade would then show the stale texture.
    if (back->restoreFrom_ == 0) {
        std::swap(back->glTexture_, s.frontTexture);
        back->restoreFrom_ = s.frontTexture;
        // The back buffer now has another texture, so the draw framebuffer must be attached again
        // before anything is drawn.
        s.dirty |= State::kDirtyFramebuffer;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.gl->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.frontTexture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    if (dst.left > 0 || dst.top > 0 || dst.right < dw || dst.bottom < dh) {
        // Cleared only when the picture leaves part of the window uncovered, so it is not filled twice.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    bool scaled =
        (src.right - src.left) != (dst.right - dst.left) || (src.bottom - src.top) != (dst.bottom - dst.top);
    // The textures have their first row at y 0 while the window has its last row there, so the
    // destination runs from top to bottom: for a window 480 high, the full picture goes from y 480
    // down to y 0. Linear filtering is used only when the sizes differ.
    glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, dh - dst.top, dst.right,
                      dh - dst.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    SDL_GL_SwapWindow(s.gl->window);
    gPresentedFrames.fetch_add(1, std::memory_order_release);
    // The colour mask was opened above for the clear and the blit, so the caller's mask has to be
    // sent again.
    s.dirty |= State::kDirtyRaster;
    return kOk;
}

Result Device::GetBackBuffer(uint32_t index, BackBufferType type, Surface** backBuffer) {
    if (backBuffer == nullptr) {
        return kErrInvalidCall;
    }
    *backBuffer = nullptr;
    if (index != 0 || type != kBackBufferMono) {
        return kErrInvalidCall;
    }
    // The caller receives a reference of its own and must release it.
    s_->backBuffer->AddRef();
    *backBuffer = s_->backBuffer;
    return kOk;
}

// Reads back the last presented picture, which Present left in the front texture. The destination
// must be A8R8G8B8 and at least as large as the back buffer; a larger one is written in its upper
// left part only.
Result Device::GetFrontBuffer(Surface* destSurface) {
    State& s = *s_;
    if (destSurface == nullptr) {
        return kErrInvalidCall;
    }
    const SurfaceDesc& desc = Impl::Desc(destSurface);
    uint32_t w = s.params.backBufferWidth;
    uint32_t h = s.params.backBufferHeight;
    if (desc.format != kFmtA8R8G8B8 || desc.width < w || desc.height < h) {
        return kErrInvalidCall;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.gl->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.frontTexture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // The alpha left over from blending means nothing in a shown picture, so each pixel is made
    // opaque. Alpha is the fourth byte of a BGRA pixel, hence the start at 3.
    for (size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = 0xFF;
    }
    Rect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return Impl::WriteSurface(destSurface, rect, pixels.data(), w * 4);
}

// A null renderTarget keeps the present one, while a null depthStencil really unbinds the depth
// surface. The depth surface must cover the target in both directions. All checks come before the
// first change, so a refused call leaves the bindings as they were.
Result Device::SetRenderTarget(Surface* renderTarget, Surface* depthStencil) {
    State& s = *s_;
    Surface* target = renderTarget != nullptr ? renderTarget : s.renderTarget;
    if (!target->renderable_) {
        return kErrInvalidCall;
    }
    if (depthStencil != nullptr &&
        (depthStencil->glRenderbuffer_ == 0 || depthStencil->desc_.width < target->desc_.width ||
         depthStencil->desc_.height < target->desc_.height)) {
        return kErrInvalidCall;
    }
    // Setting the target already bound leaves the framebuffer as it is: a software rasterizer finishes
    // everything drawn so far whenever the framebuffer's attachments are touched.
    const bool rebind = target != s.renderTarget || depthStencil != s.depthStencil;
    // The new reference is taken before the old one is dropped; with the same surface on both
    // sides, the reverse order could destroy it in between. The depth surface below follows the
    // same order.
    target->AddRef();
    s.renderTarget->Release();
    s.renderTarget = target;
    if (depthStencil != nullptr) {
        depthStencil->AddRef();
    }
    if (s.depthStencil != nullptr) {
        s.depthStencil->Release();
    }
    s.depthStencil = depthStencil;
    // The viewport is reset even when the same target is set again, so callers must set theirs
    // afterwards.
    s.viewport = Viewport{0, 0, target->desc_.width, target->desc_.height, 0.0f, 1.0f};
    s.dirty |= State::kDirtyTransform | State::kDirtyDepth;
    if (rebind) {
        s.dirty |= State::kDirtyFramebuffer;
    }
    return kOk;
}

Result Device::GetRenderTarget(Surface** renderTarget) {
    if (renderTarget == nullptr) {
        return kErrInvalidCall;
    }
    s_->renderTarget->AddRef();
    *renderTarget = s_->renderTarget;
    return kOk;
}

// Without a depth surface the result is kErrNotFound and a null pointer. Otherwise the caller owns
// the reference it gets.
Result Device::GetDepthStencilSurface(Surface** depthStencil) {
    if (depthStencil == nullptr) {
        return kErrInvalidCall;
    }
    *depthStencil = s_->depthStencil;
    if (*depthStencil == nullptr) {
        return kErrNotFound;
    }
    (*depthStencil)->AddRef();
    return kOk;
}

// Just a flag that makes BeginScene and EndScene alternate; the draw calls do not look at it.
Result Device::BeginScene() {
    if (s_->inScene) {
        return kErrInvalidCall;
    }
    s_->inScene = true;
    return kOk;
}

Result Device::EndScene() {
    if (!s_->inScene) {
        return kErrInvalidCall;
    }
    s_->inScene = false;
    return kOk;
}

// Clears the viewport, or the parts of the given rectangles inside it. Bad flags and a missing
// depth or stencil buffer are reported even on a lost device; a valid call on a lost device does
// nothing and returns kOk.
Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                     uint32_t stencil) {
    State& s = *s_;
    if (flags == 0 || (flags & ~(kClearTarget | kClearZBuffer | kClearStencil)) != 0 ||
        (count > 0 && rects == nullptr)) {
        return kErrInvalidCall;
    }
    if ((flags & (kClearZBuffer | kClearStencil)) != 0 && s.depthStencil == nullptr) {
        return kErrInvalidCall;
    }
    if ((flags & kClearStencil) != 0 && s.depthStencil->desc_.format != kFmtD24S8) {
        return kErrInvalidCall;
    }
    if (s.loss != State::Loss::kNone || !s.gl->MakeCurrent()) {
        return kOk;
    }
    const Viewport& vp = s.viewport;
    const SurfaceDesc& target = s.renderTarget->desc_;
    if ((flags & kClearTarget) != 0 && count == 0 && vp.x == 0 && vp.y == 0 && vp.width >= target.width &&
        vp.height >= target.height) {
        // Every pixel is overwritten: what the back buffer showed before the last present is not needed.
        s.renderTarget->restoreFrom_ = 0;
    }
    // Must follow the test above: with restoreFrom_ still set, binding the target first brings the
    // old pixels back, which a partial clear needs and a full one does not.
    Impl::BindDrawTarget(s);
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        bits |= GL_COLOR_BUFFER_BIT;
        float c[4];
        detail::ColorToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // glClear obeys the colour, depth and stencil write masks, so each buffer to be cleared
        // has its mask opened. Otherwise a caller who had turned depth writes off would get no
        // depth clear.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & kClearZBuffer) {
        bits |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
    }
    if (flags & kClearStencil) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
    }
    // Target rows are stored from the top down, so rectangles serve as scissor boxes without
    // flipping y.
    Rect view{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
              static_cast<int32_t>(vp.y + vp.height)};
    glEnable(GL_SCISSOR_TEST);
    // With no rectangles the loop runs once for the whole viewport. For a viewport of 640x480, the
    // rectangle from (600, 400) to (700, 500) is cut to a box of 40x80; one that falls outside is
    // skipped.
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
        Rect r = view;
        if (count > 0) {
            r.left = std::max(r.left, rects[i].left);
            r.top = std::max(r.top, rects[i].top);
            r.right = std::min(r.right, rects[i].right);
            r.bottom = std::min(r.bottom, rects[i].bottom);
        }
        if (r.right <= r.left || r.bottom <= r.top) {
            continue;
        }
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(bits);
    }
    glDisable(GL_SCISSOR_TEST);
    // Write masks were changed behind the cached state, so the raster and depth groups must be
    // sent again.
    s.dirty |= State::kDirtyRaster | State::kDirtyDepth;
    return kOk;
}

} // namespace platform::gfx
