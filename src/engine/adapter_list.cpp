/*
 * Builds the list of display adapters with their modes from what the graphics device reports, and
 * answers queries on it. Build makes one AdapterInfo per device adapter and lets the device fill
 * in its modes; SelectMode then looks a mode up through FindMode, which creates the device for it.
 * Modes form a doubly linked list in which a mode's stored position equals its place in the list,
 * so AddMode and RemoveMode must keep positions and count in step. The device itself is the global
 * gGfxDevice, shared by selection, presenting and closing.
 */
#include "engine/adapter_list.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/pixel_formats.h"
#include "platform/window/window.h"

namespace {

// Sizes the television standards use; no game picture is offered in them.
struct ModeSize {
    int32_t width;
    int32_t height;
};
constexpr ModeSize kTelevisionSizes[] = {{704, 480}, {720, 480}, {856, 480}, {960, 720}, {1280, 720}};

} // namespace

// Both limits are inclusive. With the default limits 640x480 and 1600x1200 pass, 2048x1536 fails
// on its height, and 1280x720 fails on the size table although it lies within the limits.
bool IsModeOffered(int32_t width, int32_t height, int32_t bits, const DisplayModeLimits& limits) {
    if (bits < 16) {
        return false;
    }
    for (const ModeSize& size : kTelevisionSizes) {
        if (width == size.width && height == size.height) {
            return false;
        }
    }
    return width >= limits.minWidth && height >= limits.minHeight && width <= limits.maxWidth &&
           height <= limits.maxHeight;
}

AdapterInfo::AdapterInfo(int32_t index) : adapterIndex(index) {
    ClearEngineErrorText();
}

AdapterInfo::~AdapterInfo() {
    FreeModes();
}

int32_t AdapterInfo::Clear() {
    // Modes a previous build listed are freed, not dropped.
    FreeModes();
    flags = 0;
    std::memset(description, 0, sizeof description);
    adapterIndex = 0;
    word = 0;
    textureMemory = 0;
    currentMode = 0;
    modeCount = 0;
    return kEngineOk;
}

// Counts at most 255 characters, which leaves room for the NUL. A null text keeps the length at 0,
// so the last line empties the description.
void AdapterInfo::SetDescription(const char* text) {
    size_t length = 0;
    if (text != nullptr) {
        while (length < kDescriptionSize - 1 && text[length] != '\0') {
            ++length;
        }
        std::memcpy(description, text, length);
    }
    description[length] = '\0';
}

// The walk looks for an equal mode and remembers the tail, so the new node can be linked without a
// second pass. The same size and format at 60 and 75 Hz count as two modes.
int32_t AdapterInfo::AddMode(int32_t width, int32_t height, int32_t format, int32_t refresh) {
    DisplayMode* last = nullptr;
    for (DisplayMode* mode = modes; mode != nullptr; mode = mode->next) {
        if (mode->width == width && mode->height == height && mode->format == format &&
            mode->refresh == refresh) {
            return kEngineModeListed;
        }
        last = mode;
    }
    DisplayMode* mode = new (std::nothrow) DisplayMode;
    if (mode == nullptr) {
        return kEngineError;
    }
    // The count before the increment is the new mode's index: the first mode gets 0, the second 1.
    mode->position = modeCount;
    mode->width = width;
    mode->height = height;
    mode->bits = CodeBits(format);
    mode->format = format;
    mode->refresh = refresh;
    mode->previous = last;
    if (last == nullptr) {
        modes = mode;
    } else {
        last->next = mode;
    }
    ++modeCount;
    return kEngineOk;
}

int32_t AdapterInfo::FindMode(int32_t width, int32_t height, int32_t format, uint32_t deviceFlags,
                              int32_t refresh) {
    // Stops at the first match in list order, so with a refresh of 0 the earliest listed rate is
    // the one made current.
    DisplayMode* mode = modes;
    while (mode != nullptr && (mode->width != width || mode->height != height || mode->format != format ||
                               (refresh != 0 && mode->refresh != refresh))) {
        mode = mode->next;
    }
    if (mode == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    // The mode and the device's screen fields are stored before the device is created, and a
    // failed creation does not restore them.
    currentMode = mode->position;
    gGfxDevice.screenWidth = mode->width;
    gGfxDevice.screenHeight = mode->height;
    gGfxDevice.screenFormatCode = mode->format;
    // Only bit 0 of the flags decides this: 0x5 gives 1 and 0x4 gives 0.
    gGfxDevice.windowed = static_cast<int32_t>(deviceFlags & 1);
    // Without a render window the device makes a window of its own.
    auto* window =
        static_cast<platform::gfx::WindowHandle>(platform::NativeWindowHandle(gEngineRecords.renderWindow));
    // The caller's refresh is passed on as given, so a 0 reaches the device as 0 and not as the
    // found mode's rate.
    if (gGfxDevice.CreateDevice(this, window, width, height, format, deviceFlags, refresh) != 0) {
        return kEngineError;
    }
    return kEngineOk;
}

DisplayMode* AdapterInfo::GetMode(int32_t n) const {
    if (n >= modeCount) {
        return nullptr;
    }
    DisplayMode* mode = modes;
    // A negative n skips the loop and yields the head, which is null for an empty list.
    for (int32_t i = 0; i < n && mode != nullptr; ++i) {
        mode = mode->next;
    }
    return mode;
}

void AdapterInfo::GetDescription(char* text, size_t size, int32_t* wordOut,
                                 uint32_t* textureMemoryOut) const {
    if (text != nullptr && size > 0) {
        size_t length = 0;
        // The copy ends at the shortest of the buffer, the description array and the text itself:
        // with size 8, "Standard VGA" becomes "Standar".
        while (length < size - 1 && length < kDescriptionSize - 1 && description[length] != '\0') {
            ++length;
        }
        std::memcpy(text, description, length);
        text[length] = '\0';
    }
    if (wordOut != nullptr) {
        *wordOut = word;
    }
    if (textureMemoryOut != nullptr) {
        *textureMemoryOut = textureMemory;
    }
}

int32_t AdapterInfo::GetModeDetails(int32_t index, int32_t* outWidth, int32_t* outHeight, int32_t* outFormat,
                                    int32_t* outWord) const {
    if (index < 0 || index >= modeCount) {
        return kEngineError;
    }
    const DisplayMode* mode = modes;
    for (int32_t i = 0; i < index && mode != nullptr; ++i) {
        mode = mode->next;
    }
    if (mode == nullptr) {
        return kEngineError;
    }
    if (outWidth != nullptr) {
        *outWidth = mode->width;
    }
    if (outHeight != nullptr) {
        *outHeight = mode->height;
    }
    if (outFormat != nullptr) {
        *outFormat = mode->format;
    }
    if (outWord != nullptr) {
        *outWord = mode->word;
    }
    return kEngineOk;
}

// A result of 0 means either the first mode or no match; a caller that must tell them apart has to
// check the first mode's values.
int32_t AdapterInfo::FindModeIndex(int32_t width, int32_t height, int32_t format, int32_t refresh) const {
    int32_t index = 0;
    for (const DisplayMode* mode = modes; mode != nullptr; mode = mode->next, ++index) {
        if (mode->width == width && mode->height == height && mode->format == format &&
            mode->refresh == refresh) {
            return index;
        }
    }
    return 0;
}

// The array's size is not passed in, so the caller must provide room for kMaxRefreshRates values.
// Since AddMode refuses equal modes, the rates it lists for one size and format are distinct.
int32_t AdapterInfo::GetRefreshRates(int32_t width, int32_t height, int32_t format, int32_t* rates) const {
    if (rates == nullptr) {
        return kEngineError;
    }
    int32_t count = 0;
    for (const DisplayMode* mode = modes; mode != nullptr && count < kMaxRefreshRates; mode = mode->next) {
        if (mode->width == width && mode->height == height && mode->format == format) {
            rates[count++] = mode->refresh;
        }
    }
    return count > 0 ? count : kEngineError;
}

// The refresh rate plays no part: of two modes differing only in rate, one call removes the one
// listed first.
int32_t AdapterInfo::RemoveMode(int32_t width, int32_t height, int32_t format) {
    DisplayMode* mode = modes;
    while (mode != nullptr && (mode->width != width || mode->height != height || mode->format != format)) {
        mode = mode->next;
    }
    if (mode == nullptr) {
        return kEngineOk;
    }
    // Removing position 1 from 0, 1, 2, 3 turns the later 2 and 3 into 1 and 2, so positions match
    // list indices again.
    for (DisplayMode* later = mode->next; later != nullptr; later = later->next) {
        --later->position;
    }
    // A mode without a predecessor is the head, so the list itself must move on to the next one.
    if (mode->previous != nullptr) {
        mode->previous->next = mode->next;
    } else {
        modes = mode->next;
    }
    if (mode->next != nullptr) {
        mode->next->previous = mode->previous;
    }
    delete mode;
    --modeCount;
    // The current mode keeps naming the same record where it can.
    if (currentMode >= modeCount && currentMode > 0) {
        currentMode = modeCount - 1;
    }
    return kEngineOk;
}

// Resets only the list head; Clear zeroes the count and the current mode itself.
void AdapterInfo::FreeModes() {
    DisplayMode* mode = modes;
    while (mode != nullptr) {
        DisplayMode* next = mode->next;
        delete mode;
        mode = next;
    }
    modes = nullptr;
}

AdapterList::~AdapterList() {
    Clear();
}

int32_t AdapterList::Build(int32_t /*word*/, int32_t /*flags*/) {
    // A second build replaces the records of the first instead of losing them.
    Clear();
    selectedAdapter = 0;
    adapterCount = 0;
    // The device has to enumerate first, as the count and the records read below come from it.
    gGfxDevice.EnumerateAdapters();
    const int32_t deviceAdapters = gGfxDevice.GetAdapterCount();
    for (int32_t i = 0; i < deviceAdapters && adapterCount < kSlots; ++i) {
        const DeviceAdapter* record = gGfxDevice.GetAdapter(i);
        if (record == nullptr) {
            break;
        }
        auto* info = new (std::nothrow) AdapterInfo(i);
        if (info == nullptr) {
            break;
        }
        // This also zeroes the index given to the constructor, so the adapter index must be stored
        // after it. That index comes from the device's record and need not equal the position in
        // this list.
        info->Clear();
        info->SetDescription(record->description);
        info->adapterIndex = record->adapterIndex;
        // A failure leaves the adapter listed with the modes added so far.
        gGfxDevice.FillAdapterInfo(info);
        adapters[adapterCount] = info;
        ++adapterCount;
        // Rises together with the count: after three adapters it is 3, one past the last valid
        // index, for which GetAdapter returns null.
        ++selectedAdapter;
    }
    return adapterCount;
}

int32_t AdapterList::Clear() {
    const int32_t count = adapterCount;
    // Goes through all ten slots whatever the count; unused ones are null, and deleting null does
    // nothing.
    for (AdapterInfo*& info : adapters) {
        delete info;
        info = nullptr;
    }
    adapterCount = 0;
    return count;
}

AdapterInfo* AdapterList::GetAdapter(int32_t i) const {
    // The count is a public field, so the slot limit is tested as well to keep the index inside
    // the array.
    if (i < 0 || i >= adapterCount || i >= kSlots) {
        return nullptr;
    }
    return adapters[i];
}

int32_t AdapterList::SelectMode(int32_t adapter, int32_t width, int32_t height, int32_t format,
                                uint32_t deviceFlags, int32_t refresh) {
    AdapterInfo* info = GetAdapter(adapter);
    if (info == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    if (info->FindMode(width, height, format, deviceFlags, refresh) != kEngineOk) {
        return kEngineError;
    }
    // Reached only once the device exists, so a failed attempt leaves the previous selection in
    // place.
    selectedAdapter = adapter;
    return kEngineOk;
}

int32_t AdapterList::Present(int32_t /*word*/) {
    return gGfxDevice.RecoverLostDevice(gEngineRecords.sceneListHead);
}

int32_t AdapterList::PresentFrame(int32_t word) {
    // Any result other than kEngineError becomes 0, which hides the kEngineNotFound that Present
    // gives after a successful reset.
    return Present(word) == kEngineError ? kEngineError : kEngineOk;
}

void AdapterList::CloseDevice() {
    gGfxDevice.ReleaseDevice();
}

void FormatGuid(const platform::gfx::Guid& guid, char* text, size_t size) {
    if (text == nullptr || size == 0) {
        return;
    }
    // The first two bytes of data4 form the fourth group and the other six the last: 32 digits and
    // 4 hyphens, so a buffer of 37 holds the whole text with its NUL. A smaller one gets it cut.
    std::snprintf(text, size, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                  guid.data4[5], guid.data4[6], guid.data4[7]);
}
