#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

// One display mode of an adapter, a node of the adapter's mode list. Modes keep the order in which the
// Direct3D object listed them.
struct DisplayMode {
    int32_t word = 0;
    int32_t position = 0; // index in the list
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;    // 16 for codes 5 and 6, 24 for 7, 32 for 8
    int32_t format = 0;  // engine pixel-format code
    int32_t refresh = 0; // Hz
    DisplayMode* previous = nullptr;
    DisplayMode* next = nullptr;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetFormat() const { return format; }
    int32_t GetRefresh() const { return refresh; }
};

// The smallest and largest display modes offered. The defaults are the device's; an adapter with the tile
// renderer's vendor id lowers the maximum to 1024 x 768 and a multi-screen start raises it to 16000 x 12000.
struct DisplayModeLimits {
    int32_t minWidth = 640;
    int32_t minHeight = 480;
    int32_t maxWidth = 3072;
    int32_t maxHeight = 1200;
};

// Whether a mode the Direct3D object lists is offered: at least 16 bits, within the limits, and none of
// the television sizes 704x480, 720x480, 856x480, 960x720 and 1280x720.
bool IsModeOffered(int32_t width, int32_t height, int32_t bits, const DisplayModeLimits& limits);

// A display adapter of the public list, with its display modes. Owns the mode list.
class AdapterInfo {
public:
    // Full-screen display / back-buffer pairs the adapter supports.
    static constexpr uint32_t kFlag565 = 0x1000000;        // R5G6B5 / R5G6B5
    static constexpr uint32_t kFlag555Alpha = 0x2000000;   // X1R5G5B5 / A1R5G5B5
    static constexpr uint32_t kFlag555 = 0x4000000;        // X1R5G5B5 / X1R5G5B5
    static constexpr uint32_t kFlag888 = 0x8000000;        // R8G8B8 / R8G8B8
    static constexpr uint32_t kFlagX888 = 0x20000000;      // X8R8G8B8 / X8R8G8B8
    static constexpr uint32_t kFlagX888Alpha = 0x10000000; // X8R8G8B8 / A8R8G8B8
    static constexpr uint32_t kFormatFlags = 0x3F000000;
    static constexpr uint32_t kFlagHwTransformLight = 0x4;
    static constexpr uint32_t kFlagPureDevice = 0x400000;
    static constexpr uint32_t kFlagHwRasterization = 0x8;
    static constexpr uint32_t kFlagCanRenderWindowed = 0x1;
    static constexpr uint32_t kFlagIntervalOne = 0x10;
    // Full-screen multisampling with 2, 3, 4, 6 and 16 samples.
    static constexpr uint32_t kFlagMultiSample2 = 0x20;
    static constexpr uint32_t kFlagMultiSample3 = 0x80;
    static constexpr uint32_t kFlagMultiSample4 = 0x40;
    static constexpr uint32_t kFlagMultiSample6 = 0x200;
    static constexpr uint32_t kFlagMultiSample16 = 0x80000;
    static constexpr uint32_t kMultiSampleFlags = 0x802E0;

    static constexpr size_t kDescriptionSize = 256;

    // Clears the engine's last-error text, as every engine object does, and stores the index.
    explicit AdapterInfo(int32_t adapterIndex);
    ~AdapterInfo();
    AdapterInfo(const AdapterInfo&) = delete;
    AdapterInfo& operator=(const AdapterInfo&) = delete;

    // Flags, description, index, word, texture memory, current mode and count 0; frees the modes. 0.
    int32_t Clear();
    // Copies the description, cut to 255 characters; a null text empties it.
    void SetDescription(const char* text);
    // Appends a mode: 0, or kEngineModeListed when one of the same width, height, code and refresh is
    // already listed (the list is then unchanged).
    int32_t AddMode(int32_t width, int32_t height, int32_t format, int32_t refresh);
    // Finds the first mode of the width, height and code (and of the refresh unless it is 0), makes it
    // current and creates the device for it on this adapter with the engine's render window. 0, or
    // kEngineError when no mode matches or the device cannot be created.
    int32_t FindMode(int32_t width, int32_t height, int32_t format, uint32_t deviceFlags, int32_t refresh);
    // Mode n (n <= 0 gives the first); null when n is not below the count.
    DisplayMode* GetMode(int32_t n) const;
    int32_t GetCurrentModeIndex() const { return currentMode; }
    // Copies the description into text (at most size - 1 characters and a NUL; nothing with a null text
    // or size 0) and fills the word and the texture memory; each pointer may be null.
    void GetDescription(char* text, size_t size, int32_t* wordOut, uint32_t* textureMemoryOut) const;
    void FreeModes();

    int32_t GetModeCount() const { return modeCount; }
    // Mode index's width, height, format code and flag word (each out may be null): 0, or -1 without
    // writing any out when the index is negative or not below the mode count.
    int32_t GetModeDetails(int32_t index, int32_t* width, int32_t* height, int32_t* format,
                           int32_t* word) const;
    // The list index of the first mode equal in all four; 0 when none is (as for the first mode).
    int32_t FindModeIndex(int32_t width, int32_t height, int32_t format, int32_t refresh) const;
    static constexpr int32_t kMaxRefreshRates = 32;
    // The refresh rates of the modes of that size and format, in list order, at most kMaxRefreshRates into
    // rates: their count, or -1 when rates is null or no mode matches.
    int32_t GetRefreshRates(int32_t width, int32_t height, int32_t format, int32_t* rates) const;
    // Removes the first mode of that size and format; the later modes' indices drop by one. 0, also when
    // no mode matched.
    int32_t RemoveMode(int32_t width, int32_t height, int32_t format);
    // The multisampling flags of the adapter (kMultiSampleFlags).
    uint32_t GetMultisampleCaps() const { return flags & kMultiSampleFlags; }
    // 1 when the adapter can wait for the vertical refresh (kFlagIntervalOne), else 0.
    int32_t CanSyncToRefresh() const { return (flags & kFlagIntervalOne) != 0 ? 1 : 0; }

    uint32_t flags = 0;
    char description[kDescriptionSize] = {};
    int32_t adapterIndex = 0; // Direct3D adapter index
    int32_t word = 0;
    uint32_t textureMemory = 0; // bytes; set when a device is created on the adapter
    int32_t currentMode = 0;
    int32_t modeCount = 0;
    DisplayMode* modes = nullptr;
};

// The public list of display adapters: the fields of the engine object. Owns the AdapterInfo records.
class AdapterList {
public:
    static constexpr int32_t kSlots = 10; // room for ten; the device keeps at most four adapters

    AdapterList() = default;
    ~AdapterList();
    AdapterList(const AdapterList&) = delete;
    AdapterList& operator=(const AdapterList&) = delete;

    // Enumerates the device's adapters and makes one AdapterInfo with its modes for each. Both words are
    // ignored. Afterwards the selected index equals the count: no adapter is selected until SelectMode
    // succeeds. Returns the count.
    int32_t Build(int32_t word, int32_t flags);
    // Frees every AdapterInfo with its modes; returns the count they had.
    int32_t Clear();
    int32_t GetCount() const { return adapterCount; }
    // Adapter i; null when i is negative or not below the count.
    AdapterInfo* GetAdapter(int32_t i) const;
    // Creates the device for the mode on adapter i and selects the adapter: 0, or kEngineError.
    int32_t SelectMode(int32_t adapter, int32_t width, int32_t height, int32_t format, uint32_t deviceFlags,
                       int32_t refresh);
    // Presents the frame and recovers a lost device on the selected adapter with the current scene: 0,
    // kEngineError after a failed reset, kEngineNotFound after a successful reset. The word is ignored.
    int32_t Present(int32_t word);
    // Present for callers that draw no scene of their own: 0, also after a successful reset; kEngineError
    // after a failed reset, with the last-error text "Could not set display mode - 0x...".
    int32_t PresentFrame(int32_t word);
    // Releases the device with the render window.
    void CloseDevice();

    int32_t selectedAdapter = 0;
    int32_t adapterCount = 0;
    AdapterInfo* adapters[kSlots] = {};
};

// The adapter GUID as text: "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X" (36 characters). Writes
// at most size - 1 characters and a NUL; nothing with a null text or size 0.
void FormatGuid(const platform::gfx::Guid& guid, char* text, size_t size);
