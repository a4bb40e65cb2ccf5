/*
 * Checks the conversions between pixel formats and the engine's integer codes, the filter on
 * display modes, the linked mode list inside an adapter record, and the list of adapters built
 * over Direct3D. Most tests fill a record by hand and need no device. The fixture
 * AdapterListDeviceTest creates the Direct3D object first, lets Build fill the list from the
 * global gGfxDevice, and then has SelectMode open a device on it. Tests that change gGfxDevice put
 * the old values back, since it outlives each of them. The last tests cover object creation and
 * activation through Engine.
 */
#include "engine/adapter_list.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/mas_archive.h"
#include "engine/pixel_formats.h"
#include "engine/texture.h"

namespace adapter_list_test {

namespace {

using namespace platform::gfx;
// The engine's mode record, not the graphics layer's.
using ::DisplayMode;

TEST(PixelFormats, FormatToCodeGivesBitsAndCode) {
    struct Case {
        Format format;
        int32_t bits;
        int32_t code;
    };
    // The bit count cannot be derived from the code alone: code 7 stands for 24 bits with
    // kFmtR8G8B8 but 32 with kFmtX8R8G8B8. The block-compressed formats report 1 bit, and formats
    // without a code report 0 for both values.
    const Case cases[] = {
        {kFmtP8, 8, 4},      {kFmtA8P8, 8, 4},     {kFmtX1R5G5B5, 16, 5}, {kFmtA1R5G5B5, 16, 5},
        {kFmtR5G6B5, 16, 6}, {kFmtR8G8B8, 24, 7},  {kFmtX8R8G8B8, 32, 7}, {kFmtA8R8G8B8, 32, 8},
        {kFmtDxt1, 1, 9},    {kFmtDxt2, 1, 10},    {kFmtDxt3, 1, 11},     {kFmtDxt4, 1, 12},
        {kFmtDxt5, 1, 13},   {kFmtA4R4G4B4, 0, 0}, {kFmtD16, 0, 0},       {kFmtUnknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Starting at -1 shows that the zeros for a format without a code are really written, not
        // left over.
        int32_t bits = -1;
        int32_t code = -1;
        FormatToCode(c.format, &bits, &code);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(code, c.code);
        // Either output may be null; the other one must still hold the right value afterwards.
        FormatToCode(c.format, nullptr, &code);
        EXPECT_EQ(code, c.code);
        FormatToCode(c.format, &bits, nullptr);
        EXPECT_EQ(bits, c.bits);
    }
}

// FormatToCode reads kFmtX8R8G8B8 as code 7, but for a display mode it becomes 8. That matters
// because CodeBits turns a mode's code back into a depth: 7 would give 24 for a 32-bit mode, 8
// gives 32.
TEST(PixelFormats, DisplayFormatsReadX8R8G8B8AsCodeEight) {
    int32_t bits = 0;
    int32_t code = 0;
    DisplayFormatToCode(kFmtX8R8G8B8, &bits, &code);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(code, kPixelArgb);
    DisplayFormatToCode(kFmtR5G6B5, &bits, &code);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(code, kPixel565);
    DisplayFormatToCode(kFmtX1R5G5B5, &bits, &code);
    EXPECT_EQ(code, kPixel555);
}

TEST(PixelFormats, CodeToFormatWritesOnlyWhenTheCodeFitsTheDepth) {
    struct Case {
        int32_t code;
        int32_t depth;
        bool fits;
        Format format;
    };
    // Depth 0 accepts a code at whatever depth it has; another depth must match exactly, so 7 fits
    // 24 but not 32. Where two formats share a code, one of them is chosen: 4 gives kFmtP8, never
    // kFmtA8P8, and 5 gives kFmtA1R5G5B5. A format converted to a code and back can therefore come
    // out different.
    const Case cases[] = {
        {4, 8, true, kFmtP8},         {4, 0, true, kFmtP8},          {4, 16, false, kFmtUnknown},
        {5, 16, true, kFmtA1R5G5B5},  {5, 0, true, kFmtA1R5G5B5},    {5, 32, false, kFmtUnknown},
        {6, 16, true, kFmtR5G6B5},    {6, 24, false, kFmtUnknown},   {7, 24, true, kFmtR8G8B8},
        {7, 32, false, kFmtUnknown},  {7, 0, true, kFmtR8G8B8},      {8, 32, true, kFmtA8R8G8B8},
        {8, 24, false, kFmtUnknown},  {9, 0, true, kFmtDxt1},        {13, 0, true, kFmtDxt5},
        {11, 16, false, kFmtUnknown}, {0, 0, false, kFmtUnknown},    {1, 0, false, kFmtUnknown},
        {14, 0, false, kFmtUnknown},  {255, 32, false, kFmtUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " depth " << c.depth);
        Format format = kFmtD16; // a value no code maps to, so an untouched output shows
        EXPECT_EQ(CodeToFormat(&format, c.code, c.depth), c.fits);
        EXPECT_EQ(format, c.fits ? c.format : kFmtD16);
    }
    // A null output is refused with false, even though code 6 at depth 16 is a valid pair.
    EXPECT_FALSE(CodeToFormat(nullptr, 6, 16));
}

TEST(PixelFormats, EveryCodeMapsBackToAFormatOfTheSameCode) {
    for (const PixelFormatEntry& entry : kPixelFormatTable) {
        SCOPED_TRACE(entry.code);
        // Comparing addresses, not contents, also proves the codes unique: with a duplicate code,
        // the lookup could not return both entries.
        EXPECT_EQ(FindPixelFormat(entry.code), &entry);
        int32_t bits = 0;
        int32_t code = 0;
        FormatToCode(entry.format, &bits, &code);
        EXPECT_EQ(code, entry.code);
        EXPECT_EQ(bits, entry.bits);
    }
    // Code 0 is what FormatToCode reports for a format it does not know, so it must not lead to an
    // entry.
    EXPECT_EQ(FindPixelFormat(0), nullptr);
}

TEST(PixelFormats, ModeBitsFollowTheCode) {
    // Only codes 5 to 8 have a mode depth. Code 4 gives 0 here although FormatToCode reports 8
    // bits for it, and code 9 gives 0 although it reports 1.
    const std::pair<int32_t, int32_t> cases[] = {{5, 16}, {6, 16}, {7, 24}, {8, 32}, {4, 0}, {9, 0}, {0, 0}};
    for (const auto& [code, bits] : cases) {
        EXPECT_EQ(CodeBits(code), bits) << "code " << code;
    }
}

// Colours are read as 0xRRGGBB, and each channel drops its low bits without rounding. Green 0x34
// is 52, which gives 52 / 4 = 13 in six bits and 52 / 8 = 6 in five. The 5-5-5 layout leaves the
// top bit clear, so white is 0x7FFF. Codes other than 5 and 6 have no 16-bit pixel and give 0.
TEST(PixelFormats, PackColourGivesSixteenBitPixels) {
    struct Case {
        int32_t code;
        uint32_t colour;
        uint16_t pixel;
    };
    const Case cases[] = {
        // r 0xFF, g 0x80, b 0x40: 5-6-5 31<<11 | 32<<5 | 8; 5-5-5 31<<10 | 16<<5 | 8.
        {6, 0xFF8040, 0xFC08},
        {5, 0xFF8040, 0x7E08},
        // r 0x12, g 0x34, b 0x56: 5-6-5 2<<11 | 13<<5 | 10; 5-5-5 2<<10 | 6<<5 | 10.
        {6, 0x123456, 0x11AA},
        {5, 0x123456, 0x08CA},
        {6, 0xFFFFFF, 0xFFFF},
        {5, 0xFFFFFF, 0x7FFF},
        {6, 0x070307, 0x0000}, // below one step of every channel
        {5, 0x000000, 0x0000},
        {6, 0xFFFF8040, 0xFC08}, // the top byte is not read
        {7, 0xFF8040, 0},
        {8, 0xFF8040, 0},
        {0, 0xFF8040, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " colour 0x" << std::hex << c.colour);
        EXPECT_EQ(PackColour(c.code, c.colour), c.pixel);
    }
}

TEST(DisplayModeFilter, OffersOnlyModesWithinTheLimits) {
    // By the cases below, the default limits run from 640x480 to 3072x1200, both ends included.
    const DisplayModeLimits defaults;
    const DisplayModeLimits tile{640, 480, 1024, 768};
    const DisplayModeLimits span{640, 480, 16000, 12000};
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t bits;
        // A reference, so the three limit objects must be declared before the table and live as
        // long as it does.
        const DisplayModeLimits& limits;
        bool offered;
    };
    // A mode has to pass three separate checks: size within the limits, a depth of 16, 24 or 32,
    // and not a television size. The television sizes are matched on exact width and height and
    // are refused whatever the limits, so 1280x720 fails under span too, while 720x576 passes.
    const Case cases[] = {
        {"1280x1024", 1280, 1024, 32, defaults, true},
        {"1280x720 television", 1280, 720, 32, defaults, false},
        {"720x480 television", 720, 480, 16, defaults, false},
        {"704x480 television", 704, 480, 16, defaults, false},
        {"856x480 television", 856, 480, 32, defaults, false},
        {"960x720 television", 960, 720, 32, defaults, false},
        {"720x576 is no television size", 720, 576, 16, defaults, true},
        {"1920x1440 taller than 1200", 1920, 1440, 32, defaults, false},
        {"smallest", 640, 480, 16, defaults, true},
        {"narrower than the minimum", 639, 480, 16, defaults, false},
        {"lower than the minimum", 640, 479, 16, defaults, false},
        {"largest", 3072, 1200, 32, defaults, true},
        {"wider than the maximum", 3073, 1200, 32, defaults, false},
        {"8 bits", 1024, 768, 8, defaults, false},
        {"15 bits", 1024, 768, 15, defaults, false},
        {"24 bits", 1024, 768, 24, defaults, true},
        {"tile renderer 1024x768", 1024, 768, 16, tile, true},
        {"tile renderer 1280x1024", 1280, 1024, 16, tile, false},
        {"span 1920x1440", 1920, 1440, 32, span, true},
        {"span 1280x720 television", 1280, 720, 32, span, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsModeOffered(c.width, c.height, c.bits, c.limits), c.offered);
    }
}

// The arguments of AddMode in its order. All four together identify a mode; a difference in one of
// them makes it a new entry.
struct ModeSpec {
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t refresh;
};

TEST(AdapterInfoModes, AModeListedTwiceIsKeptOnce) {
    struct Case {
        const char* name;
        ModeSpec mode;
        int32_t result;
    };
    // The rows run in order against one adapter, so each result depends on the rows before it.
    // Moving a row can turn kEngineOk into kEngineModeListed or the reverse.
    const Case cases[] = {
        {"first", {800, 600, 6, 60}, kEngineOk},
        {"same size, code and refresh", {800, 600, 6, 60}, kEngineModeListed},
        {"another refresh", {800, 600, 6, 75}, kEngineOk},
        {"another code", {800, 600, 8, 60}, kEngineOk},
        {"another width", {1024, 600, 6, 60}, kEngineOk},
        {"another height", {800, 768, 6, 60}, kEngineOk},
        {"the second again", {800, 600, 6, 75}, kEngineModeListed},
        {"the last again", {800, 768, 6, 60}, kEngineModeListed},
        {"refresh 0", {800, 600, 7, 0}, kEngineOk},
    };
    AdapterInfo adapter(0);
    // Mirrors what the adapter should hold: only accepted modes, in the order they were added.
    std::vector<ModeSpec> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adapter.AddMode(c.mode.width, c.mode.height, c.mode.format, c.mode.refresh), c.result);
        if (c.result == kEngineOk) {
            kept.push_back(c.mode);
        }
    }
    ASSERT_EQ(adapter.modeCount, static_cast<int32_t>(kept.size()));
    const DisplayMode* previous = nullptr;
    int32_t position = 0;
    for (const DisplayMode* mode = adapter.modes; mode != nullptr; mode = mode->next, ++position) {
        SCOPED_TRACE(position);
        // Must stop the test, not just record a failure: with a chain longer than the count, or
        // one that loops, kept would be read past its end.
        ASSERT_LT(position, adapter.modeCount);
        EXPECT_EQ(mode->position, position);
        EXPECT_EQ(mode->word, 0);
        EXPECT_EQ(mode->width, kept[position].width);
        EXPECT_EQ(mode->height, kept[position].height);
        EXPECT_EQ(mode->format, kept[position].format);
        EXPECT_EQ(mode->refresh, kept[position].refresh);
        EXPECT_EQ(mode->bits, CodeBits(mode->format));
        EXPECT_EQ(mode->previous, previous);
        // Looking up by index must reach the same node as following the links.
        EXPECT_EQ(adapter.GetMode(position), mode);
        previous = mode;
    }
    EXPECT_EQ(position, adapter.modeCount);
}

TEST(AdapterInfoModes, GetModeCountsFromTheFirstAndStopsAtTheCount) {
    AdapterInfo adapter(0);
    EXPECT_EQ(adapter.GetMode(0), nullptr);
    EXPECT_EQ(adapter.GetMode(-1), nullptr);
    adapter.AddMode(640, 480, 6, 0);
    adapter.AddMode(800, 600, 6, 0);
    EXPECT_EQ(adapter.GetMode(0), adapter.modes);
    // A negative index is treated as 0, so it gives the first mode, or null when the list is empty
    // as above. An index at or past the count gives null.
    EXPECT_EQ(adapter.GetMode(-5), adapter.modes);
    EXPECT_EQ(adapter.GetMode(1), adapter.modes->next);
    EXPECT_EQ(adapter.GetMode(2), nullptr);
    EXPECT_EQ(adapter.GetMode(100), nullptr);

    adapter.FreeModes();
    EXPECT_EQ(adapter.modes, nullptr);
}

TEST(AdapterInfoModes, ClearEmptiesEveryField) {
    // Constructing a record clears the engine's error text. The old text is set beforehand, and
    // the buffer starts as "x", so that an empty result can only come from that clearing.
    SetEngineErrorText("old");
    AdapterInfo adapter(3);
    char text[8] = "x";
    Engine::GetErrorText(text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(adapter.adapterIndex, 3);

    adapter.flags = AdapterInfo::kFlag565;
    adapter.SetDescription("Renderer");
    adapter.word = 4;
    adapter.textureMemory = 1 << 20;
    adapter.currentMode = 1;
    adapter.AddMode(640, 480, 6, 0);
    adapter.AddMode(800, 600, 6, 0);
    EXPECT_EQ(adapter.Clear(), kEngineOk);
    EXPECT_EQ(adapter.flags, 0u);
    EXPECT_STREQ(adapter.description, "");
    // Clear does not go back to the index given to the constructor, which was 3; it sets 0.
    EXPECT_EQ(adapter.adapterIndex, 0);
    EXPECT_EQ(adapter.word, 0);
    EXPECT_EQ(adapter.textureMemory, 0u);
    EXPECT_EQ(adapter.currentMode, 0);
    EXPECT_EQ(adapter.modeCount, 0);
    EXPECT_EQ(adapter.modes, nullptr);
    // The same mode was listed before Clear. Accepting it again shows that no trace of the old
    // list is left to compare against.
    EXPECT_EQ(adapter.AddMode(640, 480, 6, 0), kEngineOk);
}

TEST(AdapterInfoDescription, CopiesAreBoundedByTheirBuffers) {
    AdapterInfo adapter(0);
    const std::string longName(400, 'r');
    adapter.SetDescription(longName.c_str());
    // A name that is too long is cut, with the last place kept for the terminator.
    EXPECT_EQ(std::string(adapter.description), std::string(AdapterInfo::kDescriptionSize - 1, 'r'));

    adapter.SetDescription("Mesa llvmpipe");
    adapter.word = 0;
    adapter.textureMemory = 0x4000000;
    char small[5];
    // Filled with a visible character so that a missing terminator would show. Five bytes hold
    // "Mesa" and its end.
    std::memset(small, '#', sizeof small);
    int32_t word = -1;
    uint32_t memory = 0;
    adapter.GetDescription(small, sizeof small, &word, &memory);
    EXPECT_STREQ(small, "Mesa");
    EXPECT_EQ(word, 0);
    EXPECT_EQ(memory, 0x4000000u);

    char whole[AdapterInfo::kDescriptionSize];
    adapter.GetDescription(whole, sizeof whole, nullptr, nullptr);
    EXPECT_STREQ(whole, "Mesa llvmpipe");
    // A null buffer of size 0 and a null memory output are both accepted, so a caller can ask for
    // a single value.
    adapter.GetDescription(nullptr, 0, &word, nullptr);

    adapter.SetDescription(nullptr);
    EXPECT_STREQ(adapter.description, "");
}

TEST(AdapterGuid, IsPrintedInUpperCaseHexadecimal) {
    Guid guid;
    guid.data1 = 0x0123ABCD;
    guid.data2 = 0x89AB;
    guid.data3 = 0x00EF;
    // The first two bytes form the fourth group of the text and the other six the fifth. The zero
    // byte in front and 0x00EF above check that leading zeros are printed.
    const uint8_t tail[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF};
    std::memcpy(guid.data4, tail, sizeof tail);
    char text[64];
    FormatGuid(guid, text, sizeof text);
    EXPECT_STREQ(text, "0123ABCD-89AB-00EF-0011-2233445566FF");

    // Exactly the full length: 32 digits, 4 hyphens and the terminator.
    char zero[37];
    FormatGuid(Guid{}, zero, sizeof zero);
    EXPECT_STREQ(zero, "00000000-0000-0000-0000-000000000000");

    // Room for the first eight digits and the terminator; the text is cut there, not written past
    // the end.
    char small[9];
    FormatGuid(guid, small, sizeof small);
    EXPECT_STREQ(small, "0123ABCD");
    FormatGuid(guid, nullptr, 0);
}

TEST(AdapterListRecord, IndexesOutsideTheListGiveNull) {
    AdapterList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAdapter(0), nullptr);
    EXPECT_EQ(list.GetAdapter(-1), nullptr);
    EXPECT_EQ(list.GetAdapter(AdapterList::kSlots), nullptr);
    // The list takes over the record: nothing here deletes it, and Clear must empty the slot.
    list.adapters[0] = new AdapterInfo(0);
    list.adapterCount = 1;
    EXPECT_EQ(list.GetAdapter(0), list.adapters[0]);
    EXPECT_EQ(list.GetAdapter(1), nullptr);
    EXPECT_EQ(list.Clear(), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.adapters[0], nullptr);
}

// The adapter list built over the offscreen display's Direct3D object. Selecting a mode makes the device and
// takes its size as the screen's; the screen size is put back.
class AdapterListDeviceTest : public testing::Test {
protected:
    // If this fails, the test body is skipped but TearDown still runs, so the calls there have to
    // work without a device or a Direct3D object.
    void SetUp() override { ASSERT_EQ(gGfxDevice.CreateDirect3D(), kEngineOk); }
    void TearDown() override {
        // Taken down in reverse order: the records first, then the device, then the Direct3D
        // object that made it.
        list_.Clear();
        gGfxDevice.ReleaseDevice();
        gGfxDevice.ReleaseDirect3D();
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
    }

    AdapterList list_;
    // Read when the fixture is constructed, before SetUp and before a SelectMode call can change
    // the size.
    const int32_t savedScreen_[2] = {gGfxDevice.screenWidth, gGfxDevice.screenHeight};
};

TEST_F(AdapterListDeviceTest, BuildListsEveryUsableAdapterWithOfferedModesOnly) {
    ASSERT_GE(list_.Build(0, 0), 1);
    EXPECT_EQ(list_.GetCount(), gGfxDevice.GetAdapterCount());
    // One past the last index means that no adapter is selected yet; SelectMode sets a real index.
    EXPECT_EQ(list_.selectedAdapter, list_.GetCount());
    const DisplayModeLimits limits{gGfxDevice.minModeWidth, gGfxDevice.minModeHeight, gGfxDevice.maxModeWidth,
                                   gGfxDevice.maxModeHeight};
    for (int32_t i = 0; i < list_.GetCount(); ++i) {
        SCOPED_TRACE(i);
        const AdapterInfo* adapter = list_.GetAdapter(i);
        ASSERT_NE(adapter, nullptr);
        const DeviceAdapter* record = gGfxDevice.GetAdapter(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(adapter->adapterIndex, record->adapterIndex);
        EXPECT_STREQ(adapter->description, record->description);
        EXPECT_NE(adapter->flags & AdapterInfo::kFormatFlags, 0u);
        // Stays 0 until a device exists. SelectMode fills it, as the next test checks.
        EXPECT_EQ(adapter->textureMemory, 0u);
        ASSERT_GT(adapter->modeCount, 0);
        // Holds the same four values AddMode compares; insert reports false on a repeat.
        std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;
        for (const DisplayMode* mode = adapter->modes; mode != nullptr; mode = mode->next) {
            EXPECT_TRUE(IsModeOffered(mode->width, mode->height, mode->bits, limits))
                << mode->width << "x" << mode->height << "x" << mode->bits;
            EXPECT_TRUE(mode->format == kPixel565 || mode->format == kPixel555 ||
                        mode->format == kPixelArgb || mode->format == kPixelRgb)
                << mode->format;
            EXPECT_EQ(mode->bits, CodeBits(mode->format));
            EXPECT_TRUE(seen.insert({mode->width, mode->height, mode->format, mode->refresh}).second);
        }
    }

    // A second build replaces the first.
    const int32_t count = list_.GetCount();
    // Building again must not append to the old records, which would raise the count.
    EXPECT_EQ(list_.Build(0, 0), count);
}

TEST_F(AdapterListDeviceTest, ARefreshOfZeroFindsTheFirstModeOfThatSizeAndCode) {
    ASSERT_GE(list_.Build(0, 0), 1);
    AdapterInfo* adapter = list_.GetAdapter(0);
    const DisplayMode* listed = adapter->GetMode(0);
    ASSERT_NE(listed, nullptr);
    // Copied out first because listed points into the chain that FreeModes is about to release.
    // Size and code come from a mode the adapter really offers, so that a device can be made from
    // them.
    const int32_t width = listed->width;
    const int32_t height = listed->height;
    const int32_t code = listed->format;
    adapter->FreeModes();
    // Set to 0 along with the emptied chain, so that the three modes below stand at indexes 0, 1
    // and 2.
    adapter->modeCount = 0;
    // A decoy of the same size but another code. A search that ignored the code would stop here at
    // index 0.
    ASSERT_EQ(adapter->AddMode(width, height, code == kPixelArgb ? kPixel565 : kPixelArgb, 60), kEngineOk);
    ASSERT_EQ(adapter->AddMode(width, height, code, 75), kEngineOk);
    ASSERT_EQ(adapter->AddMode(width, height, code, 60), kEngineOk);

    struct Case {
        int32_t refresh;
        int32_t current;
    };
    // Refresh 0 matches any rate, so the search stops at the first entry of that size and code:
    // index 1, at 75 Hz, not the lower rate at index 2. Asking for 60 passes over index 1 and
    // finds index 2.
    const Case cases[] = {{0, 1}, {60, 2}, {75, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refresh);
        // No index is -1, so the value checked below must have been written by this SelectMode
        // call and not by the previous case.
        adapter->currentMode = -1;
        ASSERT_EQ(list_.SelectMode(0, width, height, code, GfxDevice::kDeviceWindowed, c.refresh), kEngineOk);
        EXPECT_EQ(adapter->GetCurrentModeIndex(), c.current);
        EXPECT_EQ(list_.selectedAdapter, 0);
        EXPECT_NE(gGfxDevice.device, nullptr);
        EXPECT_GT(adapter->textureMemory, 0u);
        // Each case has to start without a device, since SelectMode opens a new one.
        list_.CloseDevice();
        EXPECT_EQ(gGfxDevice.device, nullptr);
    }
}

} // namespace

namespace {

// An adapter with a hand-made mode list: 640x480 16-bit at 60 and 75 Hz, 800x600 16-bit at 60, 640x480
// 32-bit at 60, in that order.
std::unique_ptr<AdapterInfo> AdapterWithModes() {
    auto adapter = std::make_unique<AdapterInfo>(0);
    adapter->AddMode(640, 480, 6, 60);
    adapter->AddMode(640, 480, 6, 75);
    adapter->AddMode(800, 600, 6, 60);
    adapter->AddMode(640, 480, 8, 60);
    return adapter;
}

TEST(AdapterInfoQueries, ModeDetailsIndicesAndRefreshRates) {
    std::unique_ptr<AdapterInfo> adapter = AdapterWithModes();
    int32_t width = -1;
    int32_t height = -1;
    int32_t format = -1;
    // Indexes count from 0, so 2 is the third mode added. Outputs that are not wanted may be null.
    ASSERT_EQ(adapter->GetModeDetails(2, &width, &height, &format, nullptr), 0);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(format, 6);
    // The count itself is past the end: nothing is written.
    width = -1;
    EXPECT_EQ(adapter->GetModeDetails(4, &width, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(adapter->FindModeIndex(640, 480, 6, 75), 1);
    EXPECT_EQ(adapter->FindModeIndex(640, 480, 8, 60), 3);
    // Not found cannot be told from the first mode.
    EXPECT_EQ(adapter->FindModeIndex(1024, 768, 8, 60), 0);
    // GetRefreshRates is given no length, so the array must have the full kMaxRefreshRates places.
    int32_t rates[AdapterInfo::kMaxRefreshRates] = {};
    // The rates come in list order. The 32-bit 640x480 mode is left out because its code is 8,
    // which is why there are two rates and not three.
    ASSERT_EQ(adapter->GetRefreshRates(640, 480, 6, rates), 2);
    EXPECT_EQ(rates[0], 60);
    EXPECT_EQ(rates[1], 75);
    // No match gives -1 and not a count of 0, the same result as a null array.
    EXPECT_EQ(adapter->GetRefreshRates(1024, 768, 6, rates), -1);
    EXPECT_EQ(adapter->GetRefreshRates(640, 480, 6, nullptr), -1);
    const DisplayMode* mode = adapter->GetMode(1);
    EXPECT_EQ(mode->GetWidth(), 640);
    EXPECT_EQ(mode->GetHeight(), 480);
    EXPECT_EQ(mode->GetFormat(), 6);
    EXPECT_EQ(mode->GetRefresh(), 75);
}

TEST(AdapterInfoQueries, RemovingAModeRenumbersTheRest) {
    std::unique_ptr<AdapterInfo> adapter = AdapterWithModes();
    // No refresh is passed, and only the first match goes: the 60 Hz entry is removed, the 75 Hz
    // one stays, and the count falls from 4 to 3.
    ASSERT_EQ(adapter->RemoveMode(640, 480, 6), 0);
    EXPECT_EQ(adapter->GetModeCount(), 3);
    EXPECT_EQ(adapter->modes->refresh, 75); // the next became the head
    EXPECT_EQ(adapter->modes->previous, nullptr);
    for (int32_t i = 0; i < adapter->GetModeCount(); ++i) {
        // The stored positions must close up after a removal so that they keep agreeing with the
        // index.
        EXPECT_EQ(adapter->GetMode(i)->position, i);
    }
    ASSERT_EQ(adapter->RemoveMode(640, 480, 8), 0); // the last
    EXPECT_EQ(adapter->GetModeCount(), 2);
    // The new last node must end the chain and not point at the removed one.
    EXPECT_EQ(adapter->GetMode(1)->next, nullptr);
    // Removing a mode that is not listed also returns 0; only the count shows that nothing was
    // removed.
    EXPECT_EQ(adapter->RemoveMode(1, 1, 6), 0);
    EXPECT_EQ(adapter->GetModeCount(), 2);
}

TEST(AdapterInfoQueries, CapabilityBits) {
    AdapterInfo adapter(0);
    adapter.flags = AdapterInfo::kFlagMultiSample4 | AdapterInfo::kFlagMultiSample16 | AdapterInfo::kFlag565;
    // The 5-6-5 flag is masked out, leaving just the multisample bits, still in their flag
    // positions.
    EXPECT_EQ(adapter.GetMultisampleCaps(), AdapterInfo::kFlagMultiSample4 | AdapterInfo::kFlagMultiSample16);
    EXPECT_EQ(adapter.CanSyncToRefresh(), 0);
    adapter.flags |= AdapterInfo::kFlagIntervalOne;
    EXPECT_EQ(adapter.CanSyncToRefresh(), 1);
}

TEST(EngineObjects, CreatesTexturesAndArchiveRecords) {
    std::unique_ptr<MasArchive> archive;
    ASSERT_EQ(Engine::CreateMasArchive(archive), 0);
    ASSERT_NE(archive, nullptr);
    // Creating the record opens no archive, yet its magic text can already be read.
    EXPECT_FALSE(archive->IsOpen());
    EXPECT_STREQ(archive->Magic(), "DRAVMAS4.10");
    Engine engine;
    ::Texture* texture = nullptr;
    // Without a device no surface can be made; the texture stays with the caller.
    EXPECT_EQ(engine.CreateTexture(&texture, 8, 8, 8, ::Texture::kKindImage), -1);
    // The pointer is set even though the call returned -1, so the caller has to destroy the
    // texture after a failure as well.
    ASSERT_NE(texture, nullptr);
    engine.DestroyTexture(texture);
    // A texture of no kind needs no surface.
    EXPECT_EQ(engine.CreateTexture(&texture, 8, 8, 8, 0), 0);
    EXPECT_EQ(texture->width, 8);
    engine.DestroyTexture(texture);
}

TEST(EngineObjects, ActivationTakesEffectOnlyOnAChange) {
    Engine engine;
    // Checked before gGfxDevice is touched, so a failure here leaves nothing to restore.
    ASSERT_EQ(gEngineRecords.active, 1);
    const int32_t windowed = gGfxDevice.windowed;
    gGfxDevice.windowed = 1;
    // Active already: regaining changes nothing.
    engine.HandleActivation(0);
    EXPECT_EQ(gEngineRecords.active, 1);
    // Argument 1 deactivates and 0 activates. Repeating 1 changes nothing, and 2 does not wake an
    // inactive engine.
    engine.HandleActivation(1);
    EXPECT_EQ(gEngineRecords.active, 0);
    engine.HandleActivation(1);
    EXPECT_EQ(gEngineRecords.active, 0);
    engine.HandleActivation(2);
    EXPECT_EQ(gEngineRecords.active, 0);
    engine.HandleActivation(0);
    EXPECT_EQ(gEngineRecords.active, 1);
    // gGfxDevice is shared with the other tests, so the saved value goes back.
    gGfxDevice.windowed = windowed;
}

} // namespace

} // namespace adapter_list_test
