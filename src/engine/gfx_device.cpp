/*
 * Brings the Direct3D object and its device up and down and keeps the engine's record of device
 * state in step with them. CreateDirect3D has to succeed before CreateDevice, which picks formats,
 * multisampling and vertex processing from the adapter's flags and ends in CreateResources;
 * ReleaseDevice takes it all down again. The kCapResources bit in capabilityFlags tells whether
 * the resources exist, and both resource methods walk the polygon and font lists so that
 * registered objects gain and lose their device buffers with the device. Small helpers send
 * render, stage and texture states, store the outcome in lastResult and count the calls.
 */
#include "engine/gfx_device.h"

#include <cstdio>
#include <cstring>

#include "core/check.h"
#include "engine/adapter_list.h"
#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/font.h"
#include "engine/gfx_device_internal.h"
#include "engine/pixel_formats.h"
#include "engine/polygon2d.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

using namespace platform::gfx;

GfxDevice gGfxDevice;

namespace gfxdevice {

// The cast to unsigned makes a negative result print as its eight hex digits, for example "text -
// 0x8876086C"; upperHex changes only the case of the digits. Text longer than the message buffer
// is cut off.
void SetResultError(const char* text, Result result, bool upperHex) {
    char message[EngineErrorRecord::kTextSize];
    std::snprintf(message, sizeof message, upperHex ? "%s - 0x%X" : "%s - 0x%x", text,
                  static_cast<uint32_t>(result));
    SetEngineErrorText(message);
}

// Copies the elements as they lie in memory, without transposing, so both matrix types must keep
// the same element order and size.
Matrix ToDeviceMatrix(const Matrix4& m) {
    Matrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

Matrix4 FromDeviceMatrix(const Matrix& m) {
    Matrix4 out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

// Gives one level even when several flags are set: with the flags for 3 and 16 samples the result
// is kMultiSample3. No flag gives kMultiSampleNone.
MultiSampleType SamplesOfFlags(uint32_t flags) {
    // The order in which the levels are asked for: the first one present wins.
    static constexpr struct {
        uint32_t flag;
        MultiSampleType samples;
    } kLevels[] = {
        {GfxDevice::kDeviceMultisample2, kMultiSample2},   {GfxDevice::kDeviceMultisample3, kMultiSample3},
        {GfxDevice::kDeviceMultisample4, kMultiSample4},   {GfxDevice::kDeviceMultisample6, kMultiSample6},
        {GfxDevice::kDeviceMultisample16, kMultiSample16},
    };
    for (const auto& level : kLevels) {
        if ((flags & level.flag) != 0) {
            return level.samples;
        }
    }
    return kMultiSampleNone;
}

uint32_t FlagsOfSamples(MultiSampleType samples) {
    switch (samples) {
    case kMultiSample2:
        return GfxDevice::kDeviceMultisample2;
    case kMultiSample3:
        return GfxDevice::kDeviceMultisample3;
    case kMultiSample4:
        return GfxDevice::kDeviceMultisample4;
    case kMultiSample16:
        return GfxDevice::kDeviceMultisample16;
    default:
        return 0;
    }
}

} // namespace gfxdevice

using gfxdevice::SetResultError;

namespace {

// The texture factor a new or reset device starts with: a light grey.
constexpr uint32_t kInitialTextureFactor = 0xAFAFAF;

int32_t CodeOf(Format format) {
    int32_t code = 0;
    FormatToCode(format, nullptr, &code);
    return code;
}

} // namespace

// Each stage cache keeps a plain pointer to this object, so the object has to stay at its address
// for as long as the caches are used.
GfxDevice::GfxDevice() {
    ClearEngineErrorText();
    for (int32_t i = 0; i < kStageCacheCount; ++i) {
        stageCaches[i].device = this;
        stageCaches[i].stage = i;
    }
}

// The device goes before the Direct3D object it was created from.
GfxDevice::~GfxDevice() {
    if (device != nullptr) {
        ReleaseDevice();
    }
    ReleaseDirect3D();
}

// Sends the value without comparing it with an earlier one; the cached values are kept by the
// callers. The range is tested again after the assertion because the state also indexes the
// counter array. The counter rises even when the device refuses the value, and lastResult tells
// the outcome.
void GfxDevice::SendRenderState(RenderState state, uint32_t value) {
    VARONDA_ASSERT(state < kRenderStateCount, "unknown render state");
    if (device == nullptr || state >= kRenderStateCount) {
        return;
    }
    lastResult = device->SetRenderState(state, value);
    ++renderStateSends[state];
}

void GfxDevice::SendStageState(int32_t stage, TextureStageState type, uint32_t value) {
    VARONDA_ASSERT(stage >= 0 && stage < kStageCacheCount, "texture stage out of range");
    VARONDA_ASSERT(type < kTextureStageStateCount, "unknown texture-stage state");
    if (device == nullptr || stage < 0 || stage >= kStageCacheCount || type >= kTextureStageStateCount) {
        return;
    }
    lastResult = device->SetTextureStageState(static_cast<uint32_t>(stage), type, value);
    ++stageStateSends[stage][type];
}

// A null texture is passed on and empties the stage, as Direct3D defines it.
void GfxDevice::SendTexture(int32_t stage, platform::gfx::Texture* texture) {
    VARONDA_ASSERT(stage >= 0 && stage < kStageCacheCount, "texture stage out of range");
    if (device == nullptr || stage < 0 || stage >= kStageCacheCount) {
        return;
    }
    lastResult = device->SetTexture(static_cast<uint32_t>(stage), texture);
    ++textureSends;
}

// The counters hold calls made since the last reset, whether or not they succeeded.
void GfxDevice::ResetSendCounters() {
    std::memset(renderStateSends, 0, sizeof renderStateSends);
    std::memset(stageStateSends, 0, sizeof stageStateSends);
    textureSends = 0;
    streamSends = 0;
    shaderSends = 0;
    drawCalls = 0;
}

// Starts over from nothing: an existing device and Direct3D object are released first, and the
// adapter choice, formats and object lists go back to their empty values. After a failure d3d is
// null, which CreateDevice then refuses.
int GfxDevice::CreateDirect3D() {
    if (d3d != nullptr) {
        if (device != nullptr) {
            ReleaseDevice();
            presentParams = PresentParameters{};
        }
        d3d->Release();
        d3d = nullptr;
    }
    adapterCount = 0;
    selectedAdapter = 0;
    vertexProcessingMode = 0;
    // The full name is needed because this method hides the platform function of the same name.
    d3d = platform::gfx::CreateDirect3D(kSdkVersion);
    if (d3d == nullptr) {
        SetEngineErrorText("Error creating DirectDraw primary device");
        return kEngineError;
    }
    sharedBufferSwitch = bufferStrategy != 0 ? 1 : 0;
    ReleaseSharedPools();
    fogOn = 0;
    backBufferFormat = kFmtUnknown;
    renderTargetFormat16 = kFmtUnknown;
    renderTargetFormat32 = kFmtUnknown;
    textureFormat32 = kFmtUnknown;
    textureFormat32Alpha = kFmtUnknown;
    textureFormat565 = kFmtUnknown;
    textureFormat555 = kFmtUnknown;
    renderTargetFormatCode = 0;
    // The lists are dropped without touching the links of their members, so polygons and fonts
    // registered before this call are no longer reached by CreateResources or ReleaseResources.
    polygonList = nullptr;
    fontList = nullptr;
    return kEngineOk;
}

// Nulling the pointer lets this run again, as when the destructor follows an explicit call.
int GfxDevice::ReleaseDirect3D() {
    ReleaseSharedPools();
    if (d3d != nullptr) {
        d3d->Release();
        d3d = nullptr;
    }
    return kEngineOk;
}

// Answers for the selected adapter, and gives false without asking Direct3D when there is no
// Direct3D object or the format is unknown.
bool GfxDevice::CheckRenderTargetFormat(Format adapterFormat, Format format, ResourceType type) const {
    return d3d != nullptr && format != kFmtUnknown &&
           Succeeded(d3d->CheckDeviceFormat(static_cast<uint32_t>(selectedAdapter), kDevTypeHal,
                                            adapterFormat, kUsageRenderTarget, type, format));
}

// The old device is released before the parameters are checked, so a refused call still ends it.
// When the depth surface or the resources fail later on, the method returns kEngineError with the
// new device still held, and the next ReleaseDevice frees it.
int GfxDevice::CreateDevice(AdapterInfo* adapter, WindowHandle window, int32_t width, int32_t height,
                            int32_t formatCode, uint32_t flags, int32_t refreshRate) {
    ReleaseDevice();
    if (d3d == nullptr || adapter == nullptr || width <= 0 || height <= 0) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    EnumerateAdapters();
    // ReleaseDevice above deleted the previous three records, so nothing is overwritten here. If a
    // later step fails they stay allocated until the next ReleaseDevice.
    spareTexture = new ::Texture();
    backBufferTexture = new ::Texture();
    depthTexture = new ::Texture();

    presentParams = PresentParameters{};
    const uint32_t index = static_cast<uint32_t>(adapter->adapterIndex);
    Format requested = kFmtUnknown;
    // The format code is turned into a format and that into its bit depth, which selects the
    // 16-bit or the 24/32-bit branch further down. The requested format itself remains the back
    // buffer format only if none of the adapter's flags matches there.
    CodeToFormat(&requested, formatCode, 0);
    int32_t bits = 0;
    FormatToCode(requested, &bits, nullptr);
    presentParams.backBufferFormat = requested;

    // Asks about textures under a given display format, not the current one, so the 16- and 32-bit
    // choices below can both be made whatever mode was requested.
    auto supported = [&](Format display, uint32_t usage, Format format) {
        return Succeeded(d3d->CheckDeviceFormat(index, kDevTypeHal, display, usage, kRTypeTexture, format));
    };
    renderTargetFormat16 = kFmtUnknown;
    // The format with an alpha bit is preferred, then the one without. 5-6-5 comes last and is
    // accepted under either 16-bit display format, so an adapter that knows only 5-6-5 still gets
    // a target.
    if (supported(kFmtX1R5G5B5, kUsageRenderTarget, kFmtA1R5G5B5)) {
        renderTargetFormat16 = kFmtA1R5G5B5;
    } else if (supported(kFmtX1R5G5B5, kUsageRenderTarget, kFmtX1R5G5B5)) {
        renderTargetFormat16 = kFmtX1R5G5B5;
    } else if (supported(kFmtX1R5G5B5, kUsageRenderTarget, kFmtR5G6B5) ||
               supported(kFmtR5G6B5, kUsageRenderTarget, kFmtR5G6B5)) {
        renderTargetFormat16 = kFmtR5G6B5;
    }
    renderTargetFormat32 = kFmtUnknown;
    // The first supported entry wins; 5-6-5 at the end lets a 32-bit display fall back to 16-bit
    // targets.
    for (Format f : {kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtR5G6B5}) {
        if (supported(kFmtX8R8G8B8, kUsageRenderTarget, f)) {
            renderTargetFormat32 = f;
            break;
        }
    }
    textureFormat565 = supported(kFmtR5G6B5, 0, kFmtR5G6B5) ? kFmtR5G6B5 : kFmtUnknown;
    // For plain textures the order is the reverse of the render targets': the variant without
    // alpha is tried first.
    textureFormat555 = supported(kFmtR5G6B5, 0, kFmtX1R5G5B5)   ? kFmtX1R5G5B5
                       : supported(kFmtR5G6B5, 0, kFmtA1R5G5B5) ? kFmtA1R5G5B5
                                                                : kFmtUnknown;
    textureFormat32Alpha = supported(kFmtX8R8G8B8, 0, kFmtA8R8G8B8) ? kFmtA8R8G8B8 : kFmtUnknown;
    textureFormat32 = supported(kFmtX8R8G8B8, 0, kFmtX8R8G8B8) ? kFmtX8R8G8B8 : kFmtUnknown;

    const uint32_t af = adapter->flags;
    // The first matching flag wins, so an adapter with both 5-6-5 and 5-5-5 gets 5-6-5. The render
    // target code follows the depth of the mode; for a depth other than 16, 24 or 32 it keeps its
    // earlier value.
    if (bits == 16) {
        if (af & AdapterInfo::kFlag565) {
            presentParams.backBufferFormat = kFmtR5G6B5;
        } else if (af & AdapterInfo::kFlag555) {
            presentParams.backBufferFormat = kFmtX1R5G5B5;
        } else if (af & AdapterInfo::kFlag555Alpha) {
            presentParams.backBufferFormat = kFmtA1R5G5B5;
        }
        renderTargetFormatCode = CodeOf(renderTargetFormat16);
    } else if (bits == 24 || bits == 32) {
        if (af & AdapterInfo::kFlag888) {
            presentParams.backBufferFormat = kFmtR8G8B8;
        } else if (af & AdapterInfo::kFlagX888) {
            presentParams.backBufferFormat = kFmtX8R8G8B8;
        } else if (af & AdapterInfo::kFlagX888Alpha) {
            presentParams.backBufferFormat = kFmtA8R8G8B8;
        }
        renderTargetFormatCode = CodeOf(renderTargetFormat32);
    }
    backBufferFormat = presentParams.backBufferFormat;
    backBufferBits = bits;

    MultiSampleType samples = kMultiSampleNone;
    if ((flags & (kDeviceMultisample2 | kDeviceMultisample3 | kDeviceMultisample4 | kDeviceMultisample6 |
                  kDeviceMultisample16)) != 0 &&
        (af & AdapterInfo::kMultiSampleFlags) != 0) {
        // Only the first level asked for is tried.
        MultiSampleType asked = gfxdevice::SamplesOfFlags(flags);
        if (Succeeded(d3d->CheckDeviceMultiSampleType(index, kDevTypeHal, backBufferFormat, false, asked))) {
            samples = asked;
        }
    }
    // Waiting for the vertical blank needs both the request and an adapter that reports the
    // interval; otherwise the request is dropped without an error.
    const bool vsync = (flags & kDeviceVSync) != 0 && (af & AdapterInfo::kFlagIntervalOne) != 0;
    if ((flags & kDeviceFullScreen) != 0) {
        presentParams.windowed = 0;
        // Direct3D accepts a multisampled back buffer only with the discard swap effect, so
        // flipping is kept for the case without samples.
        presentParams.swapEffect = samples != kMultiSampleNone ? kSwapDiscard : kSwapFlip;
        presentParams.multiSampleType = samples;
        presentParams.fullScreenPresentationInterval =
            vsync ? kPresentIntervalOne : kPresentIntervalImmediate;
        presentParams.fullScreenRefreshRateInHz = static_cast<uint32_t>(refreshRate);
    } else {
        presentParams.windowed = 1;
        // A windowed device takes no presentation interval, so here the wait is chosen through the
        // swap effect; the interval field keeps the default from the reset above. The refresh rate
        // must be 0 in a window.
        presentParams.swapEffect = samples != kMultiSampleNone ? kSwapDiscard
                                   : vsync                     ? kSwapCopyVsync
                                                               : kSwapCopy;
        presentParams.multiSampleType = kMultiSampleNone;
        presentParams.fullScreenRefreshRateInHz = 0;
    }
    presentParams.backBufferWidth = static_cast<uint32_t>(width);
    presentParams.backBufferHeight = static_cast<uint32_t>(height);
    presentParams.deviceWindow = window;
    presentParams.backBufferCount = 1;
    // Direct3D makes no depth buffer of its own: CreateDepthSurface makes one after the device
    // exists and SetRenderTarget attaches it. The format on the next line has no effect while this
    // is 0.
    presentParams.enableAutoDepthStencil = 0;
    presentParams.autoDepthStencilFormat = kFmtD16;

    // vertexProcessingMode records the choice: 0 software, 1 mixed, 2 hardware. Hardware alone is
    // used only with buffer strategy 2 and the vertex shader switch off; any other setup on an
    // adapter that transforms in hardware gets mixed processing.
    uint32_t behaviour = kCreateSoftwareVertexProcessing;
    vertexProcessingMode = 0;
    if ((af & AdapterInfo::kFlagHwTransformLight) != 0) {
        if (bufferStrategy == 2 && vertexShaderSwitch == 0) {
            behaviour = kCreateHardwareVertexProcessing;
            vertexProcessingMode = 2;
        } else {
            behaviour = kCreateMixedVertexProcessing;
            vertexProcessingMode = 1;
        }
    }
    lightingSwitch = 0;
    lastResult = d3d->CreateDevice(index, kDevTypeHal, window, behaviour, &presentParams, &device);
    if (Failed(lastResult)) {
        // The other methods test device against null before using it, so a failed creation must
        // leave null here.
        device = nullptr;
        SetResultError("Could not set display mode", lastResult, true);
        return kEngineError;
    }
    deviceAdapter = adapter;
    selectedAdapter = adapter->adapterIndex;

    Surface* back = nullptr;
    lastResult = device->GetBackBuffer(0, kBackBufferMono, &back);
    if (back != nullptr) {
        // The device keeps its back buffer; the record only names it.
        back->Release();
    }
    backBufferTexture->renderTargetSurface = back;
    backBufferTexture->width = width;
    backBufferTexture->height = height;
    backBufferTexture->flags = ::Texture::kFlagRenderTarget | ::Texture::kKindRenderTarget;
    backBufferTexture->format = static_cast<uint32_t>(GetSurfaceFormatCode(backBufferTexture));

    // Without hardware rasterization no depth surface is made, and depthTexture stays a record
    // without a surface.
    if ((af & AdapterInfo::kFlagHwRasterization) != 0) {
        SendRenderState(kRsMultiSampleAntialias, samples != kMultiSampleNone ? 1 : 0);
        // The depth surface takes the multisampling the back buffer got, not what was asked for.
        if (CreateDepthSurface(adapter, backBufferTexture, depthTexture,
                               gfxdevice::FlagsOfSamples(samples)) != kEngineOk) {
            return kEngineError;
        }
        // In Direct3D 8 a null colour surface keeps the current one, so this attaches the depth
        // surface to the back buffer.
        lastResult = device->SetRenderTarget(nullptr, depthTexture->renderTargetSurface);
        if (Failed(lastResult)) {
            SetEngineErrorText(kInvalidParameters);
            return kEngineError;
        }
    }
    adapter->textureMemory = device->GetAvailableTextureMem();

    Caps caps;
    // If the query fails, the stage count, capability flags and depth-buffer setting keep their
    // earlier values and creation goes on.
    lastResult = device->GetDeviceCaps(&caps);
    if (Succeeded(lastResult)) {
        // The stage caches cover eight stages; a device with more gets eight.
        textureStageCount = static_cast<int32_t>(caps.maxSimultaneousTextures < kStageCacheCount
                                                     ? caps.maxSimultaneousTextures
                                                     : kStageCacheCount);
        uint32_t cf = 0;
        if (caps.textureFilterCaps & kPtFilterCapsMipfLinear) {
            cf |= kCapMipLinear;
        }
        if (caps.devCaps & kDevCapsSeparateTextureMemories) {
            cf |= kCapSeparateTextureMemories;
        }
        if (caps.devCaps & kDevCapsTextureNonLocalVidMem) {
            cf |= kCapTextureNonLocalVidMem;
        }
        if (caps.textureOpCaps & kTexOpCapsDotProduct3) {
            cf |= kCapDotProduct3;
        }
        // One of the three operations is enough to set the flag.
        if (caps.textureOpCaps & (kTexOpCapsSelectArg1 | kTexOpCapsSelectArg2 | kTexOpCapsModulate2x)) {
            cf |= kCapSelectModulate;
        }
        if (caps.rasterCaps & kRasterCapsZBias) {
            cf |= kCapZBias;
        }
        if (caps.rasterCaps & kRasterCapsFogTable) {
            cf |= kCapFogTable;
        }
        if (caps.rasterCaps & kRasterCapsFogVertex) {
            cf |= kCapFogVertex;
        }
        constexpr struct {
            Format format;
            uint32_t flag;
        } kDxt[] = {{kFmtDxt1, kCapDxt1},
                    {kFmtDxt2, kCapDxt2},
                    {kFmtDxt3, kCapDxt3},
                    {kFmtDxt4, kCapDxt4},
                    {kFmtDxt5, kCapDxt5}};
        // Each compressed format is asked about separately, since an adapter may support some of
        // them and not others.
        for (const auto& dxt : kDxt) {
            if (Succeeded(d3d->CheckDeviceFormat(index, kDevTypeHal, backBufferFormat, 0, kRTypeTexture,
                                                 dxt.format))) {
                cf |= dxt.flag;
            }
        }
        AdapterIdentifier identifier;
        // The defaults are set before the identifier is read, so a failed read counts as an
        // ordinary adapter with 512-pixel square targets.
        tileRenderer = 0;
        squareTargetSide = 512;
        if (Succeeded(d3d->GetAdapterIdentifier(index, kEnumNoWhqlLevel, &identifier)) &&
            identifier.vendorId == kTileRendererVendor) {
            cf |= kCapTileRenderer;
            tileRenderer = 1;
            squareTargetSide = 256;
        }
        // Replaces the flags as a whole so that nothing from an earlier adapter lingers; only the
        // resource bit is carried over, because it describes the engine's own state and not the
        // adapter.
        capabilityFlags = cf | (capabilityFlags & kCapResources);
        zEnableValue = 1;
    }
    return CreateResources(nullptr) == kEngineOk ? kEngineOk : kEngineError;
}

// ReleaseDepthSurface reports a missing surface as an error, hence the test before the call. The
// depth surface is owned by its record and must be released before the record is deleted.
void GfxDevice::ReleaseOffscreenTextures() {
    if (depthTexture != nullptr) {
        if (depthTexture->renderTargetSurface != nullptr) {
            ReleaseDepthSurface(depthTexture);
        }
        delete depthTexture;
        depthTexture = nullptr;
    }
    delete spareTexture;
    spareTexture = nullptr;
    // The back buffer belongs to the device; the record held no reference.
    delete backBufferTexture;
    backBufferTexture = nullptr;
}

// Also works with no device, as on the first CreateDevice. The device itself goes last, after the
// objects made from it. The null scene means that a scene's own resources are not released here.
void GfxDevice::ReleaseDevice(int32_t /*ignored*/) {
    ReleaseResources(nullptr);
    ReleaseOffscreenTextures();
    // Buffers of a released device must not be handed out to the next one.
    ReleaseDoubleBuffer();
    ReleaseSharedPools();
    // From here to the end of the block the records of what is bound are cleared, because they
    // would otherwise name textures and buffers of the released device.
    for (RenderStateCache& cache : stageCaches) {
        cache.ForgetTexture();
    }
    boundStream = nullptr;
    boundStreamBuffer = nullptr;
    currentInstance = nullptr;
    if (device != nullptr) {
        device->Release();
        device = nullptr;
    }
    deviceAdapter = nullptr;
}

// Makes a depth surface of the colour texture's size and stores it in depth, which then owns it. A
// null adapter means adapter 0, no multisampling and the colour format in place of the display
// format.
int GfxDevice::CreateDepthSurface(AdapterInfo* adapter, ::Texture* colour, ::Texture* depth,
                                  uint32_t multisampleFlag) {
    if (device == nullptr || d3d == nullptr || colour == nullptr || depth == nullptr || colour->width <= 0 ||
        colour->height <= 0) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    MultiSampleType samples = gfxdevice::SamplesOfFlags(multisampleFlag);
    Format target = kFmtUnknown;
    CodeToFormat(&target, static_cast<int32_t>(colour->format), 0);
    // The compatibility checks below are made with the format of the same layout without alpha.
    if (target == kFmtA8R8G8B8) {
        target = kFmtX8R8G8B8;
    } else if (target == kFmtA1R5G5B5) {
        target = kFmtX1R5G5B5;
    }
    uint32_t index = 0;
    Format adapterFormat = target;
    if (adapter != nullptr) {
        index = static_cast<uint32_t>(adapter->adapterIndex);
        platform::gfx::DisplayMode mode;
        if (Succeeded(d3d->GetAdapterDisplayMode(index, &mode))) {
            adapterFormat = mode.format;
        }
    } else {
        samples = kMultiSampleNone;
    }
    // Deepest format first. A candidate must be usable as a depth surface under the display format
    // and also fit the colour target; if the creation itself fails, the next one is tried, so 16
    // bits is the last resort.
    for (Format f : {kFmtD32, kFmtD24X8, kFmtD16}) {
        if (Failed(d3d->CheckDeviceFormat(index, kDevTypeHal, adapterFormat, kUsageDepthStencil,
                                          kRTypeSurface, f)) ||
            Failed(d3d->CheckDepthStencilMatch(index, kDevTypeHal, adapterFormat, target, f))) {
            continue;
        }
        Surface* surface = nullptr;
        lastResult =
            device->CreateDepthStencilSurface(static_cast<uint32_t>(colour->width),
                                              static_cast<uint32_t>(colour->height), f, samples, &surface);
        if (Succeeded(lastResult)) {
            // The old surface is released only once the new one exists, so a failed call leaves
            // depth as it was.
            if (depth->renderTargetSurface != nullptr) {
                depth->renderTargetSurface->Release();
            }
            depth->renderTargetSurface = surface;
            depth->flags |= ::Texture::kKindRenderTarget;
            depth->width = colour->width;
            depth->height = colour->height;
            return kEngineOk;
        }
    }
    SetEngineErrorText(kInvalidParameters);
    return kEngineError;
}

// Leaves the record itself and its size alone; only the surface and the kind bit set by
// CreateDepthSurface go. A second call on the same record returns an error.
int GfxDevice::ReleaseDepthSurface(::Texture* depth) {
    if (depth == nullptr || depth->renderTargetSurface == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    depth->renderTargetSurface->Release();
    depth->renderTargetSurface = nullptr;
    depth->flags &= ~::Texture::kKindRenderTarget;
    return kEngineOk;
}

// Makes the shared quad, line and box-edge buffers. On failure it returns with whatever was
// allocated so far, and CreateResources then calls ReleaseDeviceBuffers to free it.
int GfxDevice::CreateDeviceBuffers() {
    quadBuffer = new ::VertexBuffer();
    quadBuffer->flags = ::VertexBuffer::kFlagWriteOnly | ::VertexBuffer::kFlagDynamic;
    quadBuffer->vertexFormat = kFvfScreen;
    quadBuffer->stride = 28;
    quadBuffer->capacity = 8;
    lineBuffer = new ::VertexBuffer();
    lineBuffer->flags = ::VertexBuffer::kFlagWriteOnly | ::VertexBuffer::kFlagDynamic;
    lineBuffer->vertexFormat = kFvfLine;
    lineBuffer->stride = 24;
    lineBuffer->capacity = 128;
    boxEdgeIndices = new ::IndexBuffer();
    boxEdgeIndices->flags = ::VertexBuffer::kFlagWriteOnly | ::VertexBuffer::kFlagWriteOnly2;
    boxEdgeIndices->capacity = 24;
    if (CreateVertexBuffer(quadBuffer) != kEngineOk || CreateVertexBuffer(lineBuffer) != kEngineOk ||
        CreateIndexBuffer(boxEdgeIndices) != kEngineOk) {
        return kEngineError;
    }
    auto* quad = static_cast<uint8_t*>(LockVertexBuffer(quadBuffer, kLockAskDiscard, 0, 8));
    if (quad != nullptr) {
        std::memset(quad, 0, 8 * 28);
        const float one = 1.0f;
        // The third and fourth floats of the first four vertices become 1.0: for vertex 2 these
        // are bytes 2 x 28 + 8 = 64 and 68. All other bytes stay zero.
        for (int i = 0; i < 4; ++i) {
            std::memcpy(quad + i * 28 + 8, &one, sizeof one);
            std::memcpy(quad + i * 28 + 12, &one, sizeof one);
        }
        UnlockVertexBuffer(quadBuffer);
    }
    // Twelve lines of two indices each: the loop through corners 0 to 3, the loop through 4 to 7,
    // then the edges joining corner i to i + 4. Vertices drawn with this buffer must number a
    // box's corners in that way.
    static constexpr uint16_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                               6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    uint16_t* edges = LockIndexBuffer(boxEdgeIndices, 0, 24);
    if (edges == nullptr) {
        return kEngineError;
    }
    std::memcpy(edges, kBoxEdges, sizeof kBoxEdges);
    UnlockIndexBuffer(boxEdgeIndices);
    return kEngineOk;
}

void GfxDevice::ReleaseDeviceBuffers() {
    // The loop goes over the addresses of the members so that the members themselves are nulled.
    // Null entries are skipped, which allows a call after a partly failed CreateDeviceBuffers.
    for (::VertexBuffer** vb : {&quadBuffer, &lineBuffer}) {
        if (*vb != nullptr) {
            ReleaseVertexBuffer(*vb);
            delete *vb;
            *vb = nullptr;
        }
    }
    if (boxEdgeIndices != nullptr) {
        ReleaseIndexBuffer(boxEdgeIndices);
        delete boxEdgeIndices;
        boxEdgeIndices = nullptr;
    }
}

// Puts the device into the engine's starting state and makes the resources that depend on it. When
// the resource bit is already set it returns at once, even if a scene is given; after a call
// without a scene, ReleaseResources has to run before a scene's resources can be made here.
int GfxDevice::CreateResources(Scene* scene) {
    if ((capabilityFlags & kCapResources) != 0) {
        return kEngineOk;
    }
    if (device == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // The new device's states need not match the engine's caches, so each state is sent outright
    // and the matching cache is set beside it. A value changed here must be changed in its cache
    // as well, or the two disagree.
    SendRenderState(kRsCullMode, cullMode);
    SendRenderState(kRsDitherEnable, 1);
    SendRenderState(kRsFogEnable, 0);
    SendRenderState(kRsClipping, 1);
    SendRenderState(kRsZEnable, zEnableValue);
    SendRenderState(kRsZFunc, kCmpLess);
    SendRenderState(kRsTextureFactor, kInitialTextureFactor);
    textureFactorCache = kInitialTextureFactor;
    SendRenderState(kRsAlphaFunc, kCmpGreater);
    SendRenderState(kRsAlphaRef, alphaReference);
    alphaRefCache = alphaReference;
    SendRenderState(kRsSpecularEnable, 0);
    SendRenderState(kRsAlphaBlendEnable, 0);
    SendRenderState(kRsSrcBlend, kBlendOne);
    SendRenderState(kRsDestBlend, kBlendZero);
    SendRenderState(kRsShadeMode, kShadeGouraud);
    SendRenderState(kRsAlphaTestEnable, 0);
    SendRenderState(kRsColorVertex, 0);
    SendRenderState(kRsDiffuseMaterialSource, kMcsColor1);
    SendRenderState(kRsAmbientMaterialSource, kMcsMaterial);
    SendRenderState(kRsSpecularMaterialSource, kMcsMaterial);
    SendRenderState(kRsEmissiveMaterialSource, kMcsMaterial);
    SendRenderState(kRsLighting, 0);
    SetZWrite(1);
    // Both caches describe what was just sent: blending off with source one and destination zero,
    // and Gouraud shading.
    blendCache = kBlendOpaque;
    renderFlagsCache = RenderRecord::kFlagGouraud;
    // Filters go only to the stages the device has, while all eight caches are initialised below,
    // so that no cache keeps values from an earlier device.
    for (int32_t i = 0; i < textureStageCount; ++i) {
        SendStageState(i, kTssMinFilter, kTexfLinear);
        SendStageState(i, kTssMagFilter, kTexfLinear);
    }
    for (int32_t i = 0; i < kStageCacheCount; ++i) {
        stageCaches[i].Init(i);
        if (tileRenderer != 0) {
            // A negative bias makes Direct3D pick larger, sharper mip levels.
            stageCaches[i].SetLodBias(-2.0f);
        }
    }

    lastResult = device->SetStreamSource(0, nullptr, 0);
    ++streamSends;
    boundStream = nullptr;
    boundStreamBuffer = nullptr;
    // In Direct3D 8 a vertex format code passed here selects the fixed-function pipeline for
    // vertices of that format.
    lastResult = device->SetVertexShader(kFvfMesh);
    ++shaderSends;
    boundVertexShader = kFvfMesh;
    currentInstance = nullptr;
    platform::gfx::Material material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    material.specular = {0.0f, 0.0f, 0.0f, 1.0f};
    lastResult = device->SetMaterial(&material);

    CreateVertexShaders();
    if (CreateDeviceBuffers() != kEngineOk) {
        // The resource bit is not set yet, so a later ReleaseResources would return at once; the
        // buffers have to be freed here.
        ReleaseDeviceBuffers();
        return kEngineError;
    }

    if (scene != nullptr) {
        // The reference writes into the member array. A target whose surfaces cannot be made is
        // left null and does not stop the others, so a reader of squareTargets has to expect null
        // entries.
        for (::Texture*& target : squareTargets) {
            target = new ::Texture();
            int32_t bits = 0;
            Format format = kFmtUnknown;
            CodeToFormat(&format, renderTargetFormatCode, 0);
            FormatToCode(format, &bits, nullptr);
            target->format = static_cast<uint32_t>(renderTargetFormatCode);
            target->bitsPerPixel = static_cast<uint32_t>(bits);
            target->width = squareTargetSide;
            target->height = squareTargetSide;
            target->flags = ::Texture::kFlagRenderTarget | ::Texture::kKindDevice;
            if (CreateSurfaces(target, 1) != kEngineOk) {
                ReleaseSurfaces(target);
                delete target;
                target = nullptr;
            }
        }
        if (scene->CreateDeviceResources() != kEngineOk) {
            return kEngineError;
        }
        RestoreRenderTargetStages(&scene->materialLib);
        scene->settings = (scene->settings | Scene::kSettingRenderMode2) & ~Scene::kSettingRenderMode1;
    }

    for (Polygon2D* polygon = polygonList; polygon != nullptr; polygon = polygon->next) {
        if (polygon->vertexBuffer != nullptr && polygon->vertexBuffer->buffer == nullptr) {
            // The vertices go to the new buffer at the polygon's next draw.
            CreateVertexBuffer(polygon->vertexBuffer);
            polygon->flags |= Polygon2D::kFlagChanged;
        }
    }
    // The result is not looked at: a font without its buffer does not make the device creation
    // fail.
    for (Font* font = fontList; font != nullptr; font = font->next) {
        font->CreateVertexBuffer();
    }
    // Set last, so that the error returns above leave the bit clear and a later call runs the
    // whole sequence again.
    capabilityFlags |= kCapResources;
    return kEngineOk;
}

// Releases what CreateResources made, and does nothing when the resource bit is clear. Polygons
// and fonts stay registered, so the next CreateResources can give them new buffers.
void GfxDevice::ReleaseResources(Scene* scene) {
    if ((capabilityFlags & kCapResources) == 0) {
        return;
    }
    ReleaseDeviceBuffers();
    zWriteCache = 1;
    fogCacheValid = 0;
    fogOn = 0;
    for (Polygon2D* polygon = polygonList; polygon != nullptr; polygon = polygon->next) {
        if (polygon->vertexBuffer != nullptr) {
            ReleaseVertexBuffer(polygon->vertexBuffer);
        }
        if (polygon->bitmap != nullptr) {
            UnbindTexture(polygon->bitmap);
        }
    }
    for (Font* font = fontList; font != nullptr; font = font->next) {
        font->ReleaseVertexBuffer();
        font->UnbindTexture();
    }
    // The square targets are made again by the next CreateResources with a scene.
    for (::Texture*& target : squareTargets) {
        if (target != nullptr) {
            ReleaseSurfaces(target);
            delete target;
            target = nullptr;
        }
    }
    // A scene's resources are released only when that scene is passed. The bit is cleared below
    // either way, so a later call with the scene would return early; it has to be passed before
    // ReleaseDevice runs.
    if (scene != nullptr) {
        scene->ReleaseDeviceResources();
        UnbindSceneTextures(scene);
        ReleaseRenderTargetStages(&scene->materialLib);
        scene->settings |= Scene::kSettingFogChanged;
    }
    capabilityFlags &= ~kCapResources;
}

// A negative argument leaves that limit as it is: (640, 480, -1, -1) changes only the minimum.
// Zero is stored like any other value.
void GfxDevice::SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
    if (minWidth >= 0) {
        minModeWidth = minWidth;
    }
    if (minHeight >= 0) {
        minModeHeight = minHeight;
    }
    if (maxWidth >= 0) {
        maxModeWidth = maxWidth;
    }
    if (maxHeight >= 0) {
        maxModeHeight = maxHeight;
    }
}

void GfxDevice::SetMipLodBias(float bias) {
    if (device == nullptr) {
        return;
    }
    // The bias is remembered only when a device exists; without one the call changes nothing.
    mipLodBias = bias;
    for (int32_t i = 0; i < textureStageCount; ++i) {
        stageCaches[i].SetLodBias(bias);
    }
}

// The kinds are 1 for world, 2 for view and 4 for projection. Any other value, 3 included, is
// ignored and leaves lastResult unchanged.
void GfxDevice::SetTransform(int32_t kind, const Matrix4& matrix) {
    TransformState state;
    switch (kind) {
    case 1:
        state = kTsWorld;
        break;
    case 2:
        state = kTsView;
        break;
    case 4:
        state = kTsProjection;
        break;
    default:
        return;
    }
    if (device == nullptr) {
        return;
    }
    Matrix m = gfxdevice::ToDeviceMatrix(matrix);
    lastResult = device->SetTransform(state, &m);
}

// There is one slot for each value, so a second save overwrites the first and pairs cannot be
// nested. The world transform is not part of the saved set.
void GfxDevice::SaveTransforms() {
    if (device == nullptr) {
        return;
    }
    Matrix m;
    device->GetTransform(kTsView, &m);
    savedView = gfxdevice::FromDeviceMatrix(m);
    device->GetTransform(kTsProjection, &m);
    savedProjection = gfxdevice::FromDeviceMatrix(m);
    lastResult = device->GetViewport(&savedViewport);
}

// Puts back the values of the latest SaveTransforms; the saved copies stay, so it may be called
// repeatedly.
void GfxDevice::RestoreTransforms() {
    if (device == nullptr) {
        return;
    }
    Matrix m = gfxdevice::ToDeviceMatrix(savedView);
    device->SetTransform(kTsView, &m);
    m = gfxdevice::ToDeviceMatrix(savedProjection);
    device->SetTransform(kTsProjection, &m);
    lastResult = device->SetViewport(&savedViewport);
}

void GfxDevice::SetView(View* view) {
    if (device == nullptr || view == nullptr) {
        return;
    }
    // The target comes first because Direct3D resets the viewport to the whole surface when the
    // render target changes; the other order would lose the viewport set below.
    SetRenderTarget(view->renderTarget, 0);
    Viewport viewport;
    // A negative value would turn into a huge unsigned one, -1 into 4294967295, so it becomes 0.
    // The size is not reduced to match: x -10 with width 100 gives x 0 and still width 100.
    viewport.x = static_cast<uint32_t>(view->viewportX < 0 ? 0 : view->viewportX);
    viewport.y = static_cast<uint32_t>(view->viewportY < 0 ? 0 : view->viewportY);
    viewport.width = static_cast<uint32_t>(view->viewportWidth < 0 ? 0 : view->viewportWidth);
    viewport.height = static_cast<uint32_t>(view->viewportHeight < 0 ? 0 : view->viewportHeight);
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    lastResult = device->SetViewport(&viewport);
    // Mirroring reverses the winding of triangles, so the side to cull changes with it. The state
    // is sent only on a change, and cullMode outlives the device: CreateResources sends it to the
    // next one.
    const uint32_t cull = (view->flags & View::kFlagMirrored) != 0 ? kCullCcw : kCullCw;
    if (cull != cullMode) {
        SendRenderState(kRsCullMode, cull);
        cullMode = cull;
        // Culling has just been switched on in the device, so the cached flags must no longer say
        // that it is off.
        renderFlagsCache &= ~RenderRecord::kFlagNoCull;
    }
}

int32_t GfxDevice::GetRenderTargetFormat16() const {
    return CodeOf(renderTargetFormat16);
}

int32_t GfxDevice::GetRenderTargetFormat32() const {
    return CodeOf(renderTargetFormat32);
}

int32_t GfxDevice::GetRenderTargetFormatFor(uint32_t textureFlags) const {
    // An exact comparison, not a bit test: the flag combined with any other bit gives -1 too.
    if (textureFlags != ::Texture::kFlagNoDepthSurface) {
        return -1;
    }
    // Any back buffer depth other than 16, 24 bits included, uses the 32-bit choice.
    return backBufferBits == 16 ? GetRenderTargetFormat16() : GetRenderTargetFormat32();
}

// This and the next three calls report success without sending anything to the device;
// CreateResources turns Direct3D's lighting off.
int GfxDevice::CreateLight(Light* /*light*/) {
    return kEngineOk;
}

int GfxDevice::SetLight(Light* /*light*/) {
    return kEngineOk;
}

int GfxDevice::EnableLights(int32_t /*count*/) {
    return kEngineOk;
}

int GfxDevice::SetAmbient(uint32_t /*colour*/) {
    return kEngineOk;
}

// Appends at the end, so the list keeps the order of registration. The links are overwritten
// first, so a polygon that is already listed must be unregistered before it is passed again. The
// list does not own its members.
Polygon2D* GfxDevice::RegisterPolygon2D(Polygon2D* polygon) {
    if (polygon == nullptr) {
        return nullptr;
    }
    polygon->next = nullptr;
    polygon->previous = nullptr;
    if (polygonList == nullptr) {
        polygonList = polygon;
        return polygon;
    }
    Polygon2D* last = polygonList;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = polygon;
    polygon->previous = last;
    return polygon;
}

// Taking B out of A, B, C makes A's next C and C's previous A. A polygon with no predecessor that
// is not the head is not in the list and is left alone.
void GfxDevice::UnregisterPolygon2D(Polygon2D* polygon) {
    if (polygon == nullptr) {
        return;
    }
    if (polygon->previous != nullptr) {
        polygon->previous->next = polygon->next;
    } else if (polygonList == polygon) {
        polygonList = polygon->next;
    } else {
        return;
    }
    if (polygon->next != nullptr) {
        polygon->next->previous = polygon->previous;
    }
    // Cleared links make a second call for the same polygon end at the return above.
    polygon->previous = nullptr;
    polygon->next = nullptr;
}
