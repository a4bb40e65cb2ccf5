/*
 * Answers questions about the display adapters: which exist, which modes they have and which
 * formats a device on them may use. Direct3D::Init starts SDL's video and has ProbeOpenGl fill an
 * AdapterProbe once; the driver facts behind the later checks come from that record, while
 * displays and modes are asked of SDL again on each call. The functions in detail hold the shared
 * rules, and the Direct3D methods validate their arguments before calling them. The rasterizer's
 * thread count has to be settled before the OpenGL driver loads, so it is chosen both in
 * PrepareDeviceWindow and at the start of Init. The reference counting that frees these objects is
 * here too.
 */
#include "platform/gfx/gfx_device.h"

#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/pixel_format.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

namespace platform::gfx {
namespace {

// The display formats modes are offered in: a 16-bit picture is rendered and shown the same way as a
// 32-bit one, only its back buffer holds fewer bits.
constexpr Format kModeFormats[] = {kFmtR5G6B5, kFmtX8R8G8B8};

Format DisplayFormatOf(uint32_t sdlFormat) {
    if (SDL_BITSPERPIXEL(sdlFormat) == 16) {
        return sdlFormat == SDL_PIXELFORMAT_RGB565 ? kFmtR5G6B5 : kFmtX1R5G5B5;
    }
    // SDL counts 24 bits for its XRGB8888 layout, so the 32-bit format is the fallback and not a
    // test for 32.
    return kFmtX8R8G8B8;
}

bool ModeListContains(const std::vector<Format>& list, Format f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Wider than kModeFormats: X1R5G5B5 is not offered as a mode, but DisplayFormatOf can report it
// for a desktop, so the format checks have to accept it.
bool IsDisplayFormat(Format f) {
    return f == kFmtX8R8G8B8 || f == kFmtR5G6B5 || f == kFmtX1R5G5B5;
}

// Mesa's software rasterizer starts a thread for every processor unless this variable says otherwise.
constexpr const char* kRasterizerThreadsVariable = "LP_NUM_THREADS";

// The processors this process may run on (its affinity), or 0 when that cannot be told.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's mask is larger than cpu_set_t; the library's count is used
    // then, which is itself 0 when unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

// Whether the process runs a single thread, so that changing the environment races no reader of it.
bool SingleThreaded() {
    std::error_code error;
    int threads = 0;
    // Linux keeps one entry per thread in this directory. The error_code overloads keep a missing
    // /proc from throwing; an error ends the loop and the answer is then false, so the environment
    // stays untouched.
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        ++threads;
    }
    return !error && threads == 1;
}

} // namespace

unsigned ChooseSoftwareRasterizerThreads() {
    // This is also the way out for every call after one that wrote the variable: the first choice
    // stands and is returned again, even if the process has started threads since. Text that is
    // not a number reads as 0.
    if (const char* set = std::getenv(kRasterizerThreadsVariable); set != nullptr) {
        return static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    }
    if (!SingleThreaded()) {
        return 0;
    }
    // With a thread on every processor the rasterizer competes with the game's own threads (simulation,
    // sound, the frame), and a frame waits for whichever rasterizer thread lost its processor: frames come
    // unevenly whenever anything else runs. Half the processors rasterize (none of their own on a single
    // one, where the frame's thread does it) and the rest stay for the game. Other drivers ignore this.
    const unsigned processors = UsableProcessors();
    if (processors == 0) {
        return 0;
    }
    const unsigned threads = processors / 2;
    // With 8 processors this writes 4, with 3 it writes 1 and with 1 it writes 0. A returned 0 can
    // therefore mean a written 0 as well as an environment left alone.
    setenv(kRasterizerThreadsVariable, std::to_string(threads).c_str(), 0);
    return threads;
}

uint32_t PrepareDeviceWindow() {
    ChooseSoftwareRasterizerThreads();
    // SDL takes these attributes only while its video subsystem is up and applies them to OpenGL
    // windows and contexts created afterwards, so a window made earlier does not get them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Depth lives in the device's own depth surfaces; the window needs none.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    return SDL_WINDOW_OPENGL;
}

// An object with an owner never touches its own count: the call goes to the owner, and the number
// returned is the owner's. Holding one level of a texture thus keeps the whole texture alive.
uint32_t Unknown::AddRef() {
    if (owner_ != nullptr) {
        return owner_->AddRef();
    }
    return ++refs_;
}

// The count is a plain integer, so calls from two threads could lose an update. An owned object is
// not deleted here on its own account; only the owner's count is lowered.
uint32_t Unknown::Release() {
    if (owner_ != nullptr) {
        return owner_->Release();
    }
    // The count is already zero while the destructor runs; a nested Release returns here, where
    // the decrement would wrap to 4294967295.
    if (refs_ == 0) {
        return 0;
    }
    // The result is kept in a local because refs_ no longer exists after the delete.
    uint32_t left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

Direct3D* CreateDirect3D(uint32_t sdkVersion) {
    if (sdkVersion != kSdkVersion) {
        return nullptr;
    }
    Direct3D* d3d = new Direct3D();
    if (!d3d->Init()) {
        // A new object starts with one reference, so this single Release destroys it, and the
        // destructor undoes however much of Init was completed.
        d3d->Release();
        return nullptr;
    }
    return d3d;
}

Direct3D::Direct3D() = default;

// Works from any point at which Init stopped, since each step is undone only if its member was
// set. The window goes first because it belongs to the video subsystem being shut down.
Direct3D::~Direct3D() {
    if (probeWindow_ != nullptr) {
        SDL_DestroyWindow(probeWindow_);
    }
    if (videoInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool Direct3D::Init() {
    // Before SDL's video starts threads of its own.
    ChooseSoftwareRasterizerThreads();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    // Set right after the successful start, so that a failure in the probe below still leads to
    // the matching SDL_QuitSubSystem. SDL counts these calls, and an unmatched one would take
    // video away from another user.
    videoInitialised_ = true;
    probe_ = std::make_unique<detail::AdapterProbe>();
    // The hidden probe window stays while this object lives: SDL unloads the OpenGL driver with its last
    // OpenGL window, and keeping one spares reloading the driver for every device made in between.
    return detail::ProbeOpenGl(probe_.get(), &probeWindow_) && SDL_GetNumVideoDisplays() > 0;
}

bool Direct3D::ValidAdapter(uint32_t adapter, DeviceType type) const {
    return adapter < GetAdapterCount() && type == kDevTypeHal;
}

uint32_t Direct3D::GetAdapterCount() const {
    int n = SDL_GetNumVideoDisplays();
    // SDL reports an error as a negative number; turning it into 0 makes every adapter index out
    // of range instead of letting the cast produce a huge count.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

Result Direct3D::GetAdapterIdentifier(uint32_t adapter, uint32_t /*flags*/,
                                      AdapterIdentifier* identifier) const {
    if (adapter >= GetAdapterCount() || identifier == nullptr) {
        return kErrInvalidCall;
    }
    *identifier = AdapterIdentifier{};
    // snprintf cuts a string that is too long for its field and still terminates it.
    std::snprintf(identifier->driver, sizeof identifier->driver, "OpenGL %s", probe_->version.c_str());
    std::snprintf(identifier->description, sizeof identifier->description, "%s", probe_->renderer.c_str());
    identifier->vendorId = probe_->vendorId;
    identifier->deviceIdentifier = probe_->identity;
    return kOk;
}

namespace detail {

// On failure the caller's mode is left as it was. A refresh rate of 0 means that SDL gave none.
Result DesktopMode(int display, DisplayMode* mode) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display, &m) != 0) {
        return kErrNotAvailable;
    }
    mode->width = static_cast<uint32_t>(m.w);
    mode->height = static_cast<uint32_t>(m.h);
    mode->refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
    mode->format = DisplayFormatOf(m.format);
    return kOk;
}

// Collects the distinct sizes first and then repeats the whole list for each format. Three sizes
// on an X8R8G8B8 desktop give six modes: 0 to 2 in X8R8G8B8, then 3 to 5 the same sizes in R5G6B5.
// Mode numbers are positions in this list, so its order matters to callers.
std::vector<DisplayMode> ListModes(int display) {
    std::vector<DisplayMode> sizes;
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0) {
            continue;
        }
        DisplayMode mode;
        mode.width = static_cast<uint32_t>(m.w);
        mode.height = static_cast<uint32_t>(m.h);
        mode.refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
        // SDL may list one size and rate several times with different pixel formats. The format is
        // ignored here because the loop at the end assigns it, and without this test those modes
        // would appear twice.
        bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const DisplayMode& d) {
            return d.width == mode.width && d.height == mode.height && d.refreshRate == mode.refreshRate;
        });
        if (!seen) {
            sizes.push_back(mode);
        }
    }
    DisplayMode desktop;
    const bool haveDesktop = Succeeded(DesktopMode(display, &desktop));
    if (sizes.empty() && haveDesktop) {
        // Some video drivers (the offscreen one among them) list no usable mode; the desktop's stands in.
        sizes.push_back(desktop);
    }
    // The desktop's format first: mode 0 is then the largest mode a window on this desktop can take.
    Format formats[std::size(kModeFormats)];
    std::copy(std::begin(kModeFormats), std::end(kModeFormats), formats);
    // R5G6B5 already stands first, so only an X8R8G8B8 desktop needs the swap.
    if (haveDesktop && formats[1] == desktop.format) {
        std::swap(formats[0], formats[1]);
    }
    std::vector<DisplayMode> modes;
    for (Format f : formats) {
        for (DisplayMode m : sizes) {
            m.format = f;
            modes.push_back(m);
        }
    }
    return modes;
}

void FillCaps(const AdapterProbe& probe, uint32_t adapter, Caps* caps) {
    *caps = Caps{};
    caps->deviceType = kDevTypeHal;
    caps->adapterOrdinal = adapter;
    caps->caps2 = kCaps2CanRenderWindowed;
    caps->presentationIntervals = kPresentIntervalImmediate | kPresentIntervalOne;
    caps->devCaps = kDevCapsHwTransformAndLight | kDevCapsHwRasterization | kDevCapsTextureVideoMemory;
    caps->rasterCaps = kRasterCapsDither | kRasterCapsZTest | kRasterCapsFogVertex | kRasterCapsFogTable |
                       kRasterCapsZBias | kRasterCapsMipMapLodBias;
    caps->textureFilterCaps = kPtFilterCapsMinfPoint | kPtFilterCapsMinfLinear | kPtFilterCapsMipfPoint |
                              kPtFilterCapsMipfLinear | kPtFilterCapsMagfPoint | kPtFilterCapsMagfLinear;
    caps->textureOpCaps = kTexOpCapsDisable | kTexOpCapsSelectArg1 | kTexOpCapsSelectArg2 |
                          kTexOpCapsModulate | kTexOpCapsModulate2x | kTexOpCapsModulate4x | kTexOpCapsAdd |
                          kTexOpCapsAddSigned | kTexOpCapsAddSigned2x | kTexOpCapsSubtract |
                          kTexOpCapsBlendDiffuseAlpha | kTexOpCapsBlendTextureAlpha |
                          kTexOpCapsBlendFactorAlpha | kTexOpCapsBlendCurrentAlpha;
    // The size and stage limits come from the probed driver, whereas the capability flags above
    // are fixed and describe what this layer offers on any adapter.
    caps->maxTextureWidth = static_cast<uint32_t>(probe.maxTextureSize);
    caps->maxTextureHeight = static_cast<uint32_t>(probe.maxTextureSize);
    caps->maxTextureBlendStages = static_cast<uint32_t>(probe.textureUnits);
    caps->maxSimultaneousTextures = static_cast<uint32_t>(probe.textureUnits);
}

bool IsRenderTargetFormat(const AdapterProbe& probe, Format f) {
    return ModeListContains(probe.renderTargetFormats, f);
}

// Compressed formats depend on the driver's S3TC support; for the others the driver is not
// consulted.
bool IsTextureFormat(const AdapterProbe& probe, Format f) {
    if (IsCompressedFormat(f)) {
        return probe.s3tc;
    }
    return IsColorFormat(f);
}

} // namespace detail

uint32_t Direct3D::GetAdapterModeCount(uint32_t adapter) const {
    if (adapter >= GetAdapterCount()) {
        return 0;
    }
    return static_cast<uint32_t>(detail::ListModes(static_cast<int>(adapter)).size());
}

Result Direct3D::EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* displayMode) const {
    if (adapter >= GetAdapterCount() || displayMode == nullptr) {
        return kErrInvalidCall;
    }
    // The list is built anew on each call, as it is in GetAdapterModeCount, so an index matches
    // the earlier count only while SDL reports the same displays and modes.
    std::vector<DisplayMode> modes = detail::ListModes(static_cast<int>(adapter));
    if (mode >= modes.size()) {
        return kErrInvalidCall;
    }
    *displayMode = modes[mode];
    return kOk;
}

Result Direct3D::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* displayMode) const {
    if (adapter >= GetAdapterCount() || displayMode == nullptr) {
        return kErrInvalidCall;
    }
    return detail::DesktopMode(static_cast<int>(adapter), displayMode);
}

Result Direct3D::CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                 Format backBufferFormat, bool windowed) const {
    if (!ValidAdapter(adapter, type)) {
        return kErrInvalidCall;
    }
    if (!detail::IsRenderTargetFormat(*probe_, backBufferFormat)) {
        return kErrNotAvailable;
    }
    // A window cannot change the desktop's format, so displayFormat must equal the current one,
    // while the back buffer may be any render target format. An R5G6B5 back buffer can thus pass
    // in a window on an X8R8G8B8 desktop, though the switch below refuses that pair for full
    // screen.
    if (windowed) {
        DisplayMode desktop;
        if (Failed(detail::DesktopMode(static_cast<int>(adapter), &desktop)) ||
            desktop.format != displayFormat) {
            return kErrNotAvailable;
        }
        return kOk;
    }
    switch (displayFormat) {
    case kFmtX8R8G8B8:
        return backBufferFormat == kFmtX8R8G8B8 || backBufferFormat == kFmtA8R8G8B8 ? kOk : kErrNotAvailable;
    case kFmtR5G6B5:
        return backBufferFormat == kFmtR5G6B5 ? kOk : kErrNotAvailable;
    default:
        return kErrNotAvailable;
    }
}

Result Direct3D::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                   ResourceType resourceType, Format checkFormat) const {
    if (!ValidAdapter(adapter, type)) {
        return kErrInvalidCall;
    }
    if (!IsDisplayFormat(adapterFormat)) {
        return kErrNotAvailable;
    }
    if (resourceType != kRTypeSurface && resourceType != kRTypeTexture) {
        return kErrNotAvailable;
    }
    // Tested before the render target flag, so a request with both is answered as a depth request.
    // Depth formats are granted for surfaces only, not for textures.
    if (usage & kUsageDepthStencil) {
        return resourceType == kRTypeSurface && ModeListContains(probe_->depthFormats, checkFormat)
                   ? kOk
                   : kErrNotAvailable;
    }
    if (usage & kUsageRenderTarget) {
        return detail::IsRenderTargetFormat(*probe_, checkFormat) ? kOk : kErrNotAvailable;
    }
    // Without either usage flag, plain surfaces are judged by the same rule as textures.
    return detail::IsTextureFormat(*probe_, checkFormat) ? kOk : kErrNotAvailable;
}

Result Direct3D::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format /*surfaceFormat*/,
                                            bool /*windowed*/, MultiSampleType multiSampleType) const {
    if (!ValidAdapter(adapter, type)) {
        return kErrInvalidCall;
    }
    // The surface format and windowed flag play no part, as no format is offered with
    // multisampling.
    return multiSampleType == kMultiSampleNone ? kOk : kErrNotAvailable;
}

Result Direct3D::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                        Format renderTargetFormat, Format depthStencilFormat) const {
    if (!ValidAdapter(adapter, type) || !IsDisplayFormat(adapterFormat)) {
        return kErrInvalidCall;
    }
    // The two formats are checked separately: any listed depth format goes with any listed render
    // target format, whatever their bit depths.
    if (!detail::IsRenderTargetFormat(*probe_, renderTargetFormat) ||
        !ModeListContains(probe_->depthFormats, depthStencilFormat)) {
        return kErrNotAvailable;
    }
    return kOk;
}

Result Direct3D::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) const {
    if (!ValidAdapter(adapter, type) || caps == nullptr) {
        return kErrInvalidCall;
    }
    detail::FillCaps(*probe_, adapter, caps);
    return kOk;
}

} // namespace platform::gfx
