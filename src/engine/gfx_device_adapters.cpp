/*
 * Lists the display adapters the engine can run on, and answers questions about one of them.
 * EnumerateAdapters asks the platform about each adapter in turn, drops those without a usable
 * full-screen format or with textures too small, and hands the rest to AddAdapter; GetAdapter then
 * reads that list. FillAdapterInfo works from a platform adapter index in the caller's record, not
 * from the list, and adds capability flags and the offered display modes. Both paths test formats
 * through FormatBitsOf, and the methods that query the platform need d3d to be set first.
 */
#include "engine/gfx_device.h"

#include <cstdio>
#include <cstring>

#include "engine/adapter_list.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/pixel_formats.h"

using namespace platform::gfx;

namespace {

// Texture limits of an adapter kept although its capabilities could not be read: the size every adapter
// of the device's class takes.
constexpr int32_t kUnknownTextureLimit = 1024;

// The six full-screen display / back-buffer pairs and the adapter flag each one gives.
constexpr struct {
    Format display;
    Format backBuffer;
    uint32_t flag;
} kFormatPairs[] = {
    {kFmtR5G6B5, kFmtR5G6B5, AdapterInfo::kFlag565},
    {kFmtX1R5G5B5, kFmtA1R5G5B5, AdapterInfo::kFlag555Alpha},
    {kFmtX1R5G5B5, kFmtX1R5G5B5, AdapterInfo::kFlag555},
    {kFmtR8G8B8, kFmtR8G8B8, AdapterInfo::kFlag888},
    {kFmtX8R8G8B8, kFmtX8R8G8B8, AdapterInfo::kFlagX888},
    {kFmtX8R8G8B8, kFmtA8R8G8B8, AdapterInfo::kFlagX888Alpha},
};

// ORs together the flags of the pairs the hardware device accepts in full-screen mode. An adapter
// that takes just the 565 pair and the plain X888 pair gives kFlag565 | kFlagX888; zero means that
// no pair works, and EnumerateAdapters then leaves the adapter out.
uint32_t FormatBitsOf(const Direct3D& d3d, uint32_t adapter) {
    uint32_t bits = 0;
    for (const auto& pair : kFormatPairs) {
        if (Succeeded(d3d.CheckDeviceType(adapter, kDevTypeHal, pair.display, pair.backBuffer, false))) {
            bits |= pair.flag;
        }
    }
    return bits;
}

} // namespace

void GfxDevice::EnumerateAdapters(int32_t /*ignored*/) {
    // Old records are cleared before the null check, so a call without d3d leaves an empty list
    // rather than the previous one.
    for (DeviceAdapter& record : adapters) {
        record = DeviceAdapter{};
    }
    adapterCount = 0;
    if (d3d == nullptr) {
        return;
    }
    const uint32_t count = d3d->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        DeviceAdapter record;
        record.formatBits = FormatBitsOf(*d3d, i);
        if (record.formatBits == 0) {
            continue;
        }
        Caps caps;
        if (Succeeded(d3d->GetDeviceCaps(i, kDevTypeHal, &caps))) {
            // Both sides must exceed 512, so a 2048 by 512 limit drops the adapter and 1024 by
            // 1024 keeps it.
            if (caps.maxTextureWidth <= 512 || caps.maxTextureHeight <= 512) {
                continue;
            }
            record.maxTextureWidth = static_cast<int32_t>(caps.maxTextureWidth);
            record.maxTextureHeight = static_cast<int32_t>(caps.maxTextureHeight);
        } else {
            // Nothing says what such an adapter takes; every adapter kept otherwise takes more than 512.
            record.maxTextureWidth = kUnknownTextureLimit;
            record.maxTextureHeight = kUnknownTextureLimit;
        }
        AdapterIdentifier identifier;
        if (Succeeded(d3d->GetAdapterIdentifier(i, kEnumNoWhqlLevel, &identifier))) {
            record.guid = identifier.deviceIdentifier;
            // The identifier's text is cut to the record's 255 characters.
            const size_t limit = sizeof record.description - 1;
            // The search covers 255 characters at most; without a terminator among them, length
            // becomes 255 and the zero lands in the last byte of the record.
            const auto* end = static_cast<const char*>(std::memchr(identifier.description, '\0', limit));
            const size_t length = end != nullptr ? static_cast<size_t>(end - identifier.description) : limit;
            std::memcpy(record.description, identifier.description, length);
            record.description[length] = '\0';
        }
        // Skipped adapters leave no gap in the list, so slot and platform index can differ: if
        // adapter 0 of two is dropped, slot 0 holds adapterIndex 1.
        record.adapterIndex = static_cast<int32_t>(i);
        AddAdapter(record);
    }
}

const DeviceAdapter* GfxDevice::GetAdapter(int32_t i) const {
    if (i < 0 || i >= adapterCount) {
        return nullptr;
    }
    return &adapters[i];
}

void GfxDevice::AddAdapter(const DeviceAdapter& record) {
    // Once kMaxAdapters slots are taken, further adapters are dropped without an error.
    if (adapterCount >= kMaxAdapters) {
        return;
    }
    adapters[adapterCount] = record;
    ++adapterCount;
}

// Expects the platform index in info->adapterIndex and writes the record in place step by step, so
// an error return can leave it partly filled.
int GfxDevice::FillAdapterInfo(AdapterInfo* info) {
    if (d3d == nullptr || info == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const uint32_t index = static_cast<uint32_t>(info->adapterIndex);
    AdapterIdentifier identifier;
    // The smaller limit for this vendor goes into the members before they are copied to limits, so
    // the mode loop below already filters with it.
    if (Succeeded(d3d->GetAdapterIdentifier(index, kEnumNoWhqlLevel, &identifier)) &&
        identifier.vendorId == kTileRendererVendor) {
        maxModeWidth = 1024;
        maxModeHeight = 768;
    }
    info->flags |= FormatBitsOf(*d3d, index);
    Caps caps;
    if (Failed(d3d->GetDeviceCaps(index, kDevTypeHal, &caps))) {
        return kEngineError;
    }
    // Clears as well as sets, so a capability bit left in a reused record does not outlive a
    // device that lacks it.
    auto setFlag = [&](uint32_t flag, bool on) {
        info->flags = on ? (info->flags | flag) : (info->flags & ~flag);
    };
    setFlag(AdapterInfo::kFlagHwTransformLight, (caps.devCaps & kDevCapsHwTransformAndLight) != 0);
    setFlag(AdapterInfo::kFlagPureDevice, (caps.devCaps & kDevCapsPureDevice) != 0);
    setFlag(AdapterInfo::kFlagHwRasterization, (caps.devCaps & kDevCapsHwRasterization) != 0);
    setFlag(AdapterInfo::kFlagCanRenderWindowed, (caps.caps2 & kCaps2CanRenderWindowed) != 0);
    setFlag(AdapterInfo::kFlagIntervalOne, (caps.presentationIntervals & kPresentIntervalOne) != 0);
    constexpr struct {
        MultiSampleType samples;
        uint32_t flag;
    } kLevels[] = {{kMultiSample2, AdapterInfo::kFlagMultiSample2},
                   {kMultiSample3, AdapterInfo::kFlagMultiSample3},
                   {kMultiSample4, AdapterInfo::kFlagMultiSample4},
                   {kMultiSample6, AdapterInfo::kFlagMultiSample6},
                   {kMultiSample16, AdapterInfo::kFlagMultiSample16}};
    // A level counts as present when either the 16-bit or the 32-bit format supports it
    // full-screen, so the flag alone does not say which.
    for (const auto& level : kLevels) {
        if (Succeeded(
                d3d->CheckDeviceMultiSampleType(index, kDevTypeHal, kFmtR5G6B5, false, level.samples)) ||
            Succeeded(
                d3d->CheckDeviceMultiSampleType(index, kDevTypeHal, kFmtX8R8G8B8, false, level.samples))) {
            info->flags |= level.flag;
        }
    }
    info->word = 0;
    info->textureMemory = 0;
    platform::gfx::DisplayMode current;
    if (Failed(d3d->GetAdapterDisplayMode(index, &current))) {
        SetEngineErrorText("Could not get current display mode");
        return kEngineError;
    }
    const uint32_t modeCount = d3d->GetAdapterModeCount(index);
    if (modeCount == 0) {
        SetEngineErrorText("Error enum display modes");
        return kEngineError;
    }
    DisplayModeLimits limits;
    limits.minWidth = minModeWidth;
    limits.minHeight = minModeHeight;
    limits.maxWidth = maxModeWidth;
    limits.maxHeight = maxModeHeight;
    for (uint32_t m = 0; m < modeCount; ++m) {
        platform::gfx::DisplayMode mode;
        if (Failed(d3d->EnumAdapterModes(index, m, &mode))) {
            continue;
        }
        int32_t bits = 0;
        int32_t code = 0;
        DisplayFormatToCode(mode.format, &bits, &code);
        const auto width = static_cast<int32_t>(mode.width);
        const auto height = static_cast<int32_t>(mode.height);
        if (!IsModeOffered(width, height, bits, limits)) {
            continue;
        }
        info->AddMode(width, height, code, static_cast<int32_t>(mode.refreshRate));
    }
    return kEngineOk;
}

// Reads the current mode of selectedAdapter. Each output may be null and is then left out; on
// failure none is written.
int GfxDevice::GetDesktopMode(int32_t* width, int32_t* height, int32_t* formatCode) {
    platform::gfx::DisplayMode mode;
    if (d3d == nullptr || Failed(d3d->GetAdapterDisplayMode(static_cast<uint32_t>(selectedAdapter), &mode))) {
        SetEngineErrorText("Could not get current display mode");
        return kEngineError;
    }
    if (width != nullptr) {
        *width = static_cast<int32_t>(mode.width);
    }
    if (height != nullptr) {
        *height = static_cast<int32_t>(mode.height);
    }
    if (formatCode != nullptr) {
        DisplayFormatToCode(mode.format, nullptr, formatCode);
    }
    return kEngineOk;
}
