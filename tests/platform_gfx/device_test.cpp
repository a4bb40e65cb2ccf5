/*
 * Exercises the Direct3D-style graphics interface on the driver at hand and judges most of it by
 * reading pixels back. The Direct3DTest cases query the adapter and create their own devices; the
 * others use the device_ of the DeviceTest fixture, set states, draw rectangles or vertex lists
 * and compare what ReadTarget or a locked surface returns with colours worked out by hand. Pixels
 * are compared as 0xRRGGBB, mostly with the top byte masked off. States stay set from one draw to
 * the next within a test, so the order of the calls matters.
 */
#include "gfx_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace gfxtest {
namespace {

TEST(Direct3DTest, RefusesAnotherInterfaceVersion) {
    // The caller states the version it was built for; one number lower gives no object at all.
    EXPECT_EQ(CreateDirect3D(kSdkVersion - 1), nullptr);
}

TEST(Direct3DTest, AdapterIdentityIsTheSameForEveryObject) {
    // Both objects are alive together, so equal answers must come from the adapter and not from
    // the object asked.
    Held<Direct3D> first(CreateDirect3D(kSdkVersion));
    Held<Direct3D> second(CreateDirect3D(kSdkVersion));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    ASSERT_GE(first->GetAdapterCount(), 1u);
    AdapterIdentifier a;
    AdapterIdentifier b;
    ASSERT_EQ(first->GetAdapterIdentifier(0, kEnumNoWhqlLevel, &a), kOk);
    ASSERT_EQ(second->GetAdapterIdentifier(0, kEnumNoWhqlLevel, &b), kOk);
    EXPECT_EQ(std::memcmp(&a.deviceIdentifier, &b.deviceIdentifier, sizeof(Guid)), 0);
    // Combining the fields with OR rejects an identifier that is all zero in them, which would
    // compare equal above without identifying anything.
    EXPECT_NE(a.deviceIdentifier.data1 | a.deviceIdentifier.data2 | a.deviceIdentifier.data3, 0u);
    EXPECT_STRNE(a.description, "");
    EXPECT_STREQ(a.description, b.description);
    // Adapters count from 0, so the count itself is the first index that is out of range.
    EXPECT_EQ(first->GetAdapterIdentifier(first->GetAdapterCount(), 0, &a), kErrInvalidCall);
}

// The software rasterizer's threads, as it names them (llvmpipe-0, llvmpipe-1, ...): the highest number
// plus one, 0 when there are none.
unsigned RasterizerThreads() {
    unsigned threads = 0;
    std::error_code error;
    // With the error argument a missing folder does not throw: the iterator is then at its end and
    // the result stays 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // "llvmpipe-" has nine characters, so the number starts at offset 9: a thread called
        // llvmpipe-15 makes the result at least 16. A thread may end while the folder is read; its
        // name then cannot be read and it is passed over.
        if (std::getline(comm, name) && name.rfind("llvmpipe-", 0) == 0) {
            threads =
                std::max(threads, static_cast<unsigned>(std::strtoul(name.c_str() + 9, nullptr, 10)) + 1);
        }
    }
    return threads;
}

// Whether the process was started with the variable set (its environment as it began).
bool StartedWith(const std::string& variable) {
    // The system keeps the environment here as it was when the process began, so a variable set
    // later by setenv does not show. getenv could not tell the two apart.
    std::ifstream environ("/proc/self/environ", std::ios::binary);
    std::string entry;
    // Entries end in a zero byte, not a line break.
    while (std::getline(environ, entry, '\0')) {
        // The equals sign belongs to the comparison; without it a longer name that starts the same
        // would match.
        if (entry.rfind(variable + "=", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Direct3DTest, TheSoftwareRasterizerLeavesProcessorsToTheGame) {
    Held<Direct3D> d3d(CreateDirect3D(kSdkVersion));
    ASSERT_NE(d3d.get(), nullptr);
    AdapterIdentifier id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), kOk);
    // On any other driver there are no such threads to count, so the test says why it is skipped.
    if (std::strstr(id.description, "llvmpipe") == nullptr) {
        GTEST_SKIP() << "not the software rasterizer: " << id.description;
    }
    const unsigned chosen = ChooseSoftwareRasterizerThreads();
    const char* set = std::getenv("LP_NUM_THREADS");
    ASSERT_NE(set, nullptr) << "the choice reaches the driver through its variable";
    // The returned number and the variable must agree, since the variable is what the driver
    // reads.
    EXPECT_EQ(std::to_string(chosen), set);
    const unsigned processors = std::thread::hardware_concurrency();
    // A value given from outside may be any number, and a machine with one processor has none to
    // spare. An unknown processor count, reported as 0, is left out by the same condition.
    if (processors > 1 && !StartedWith("LP_NUM_THREADS")) {
        EXPECT_LT(chosen, processors) << "a processor stays for the game";
    }
    // The driver read the variable when it loaded, on the way to the first window (the process's first
    // device or adapter list chose it before the driver loaded); it starts at most 16 threads.
    EXPECT_EQ(RasterizerThreads(), std::min(chosen, 16u));
}

TEST(Direct3DTest, ModesComeInSixteenAndThirtyTwoBitsTheDesktopsFormatFirstAndIncludeTheDesktop) {
    Held<Direct3D> d3d(CreateDirect3D(kSdkVersion));
    ASSERT_NE(d3d.get(), nullptr);
    uint32_t count = d3d->GetAdapterModeCount(0);
    ASSERT_GT(count, 0u);
    std::vector<DisplayMode> modes(count);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &modes[i]), kOk);
    }
    DisplayMode extra;
    // Modes are numbered from 0, so asking for number count is one too far.
    EXPECT_EQ(d3d->EnumAdapterModes(0, count, &extra), kErrInvalidCall);
    for (const DisplayMode& m : modes) {
        ASSERT_TRUE(m.format == kFmtR5G6B5 || m.format == kFmtX8R8G8B8);
        // Each mode must have a partner of the same size and refresh rate in the other format, and
        // exactly one: a count of 0 would mean a size offered in one depth, a count of 2 a
        // duplicate entry.
        Format twin = m.format == kFmtR5G6B5 ? kFmtX8R8G8B8 : kFmtR5G6B5;
        EXPECT_EQ(std::count_if(modes.begin(), modes.end(),
                                [&](const DisplayMode& o) {
                                    return o.format == twin && o.width == m.width && o.height == m.height &&
                                           o.refreshRate == m.refreshRate;
                                }),
                  1);
    }
    DisplayMode desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), kOk);
    EXPECT_EQ(desktop.format, kFmtX8R8G8B8);
    // A program that looks for the current desktop size in the list must find it in the 32-bit
    // format.
    EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.width == desktop.width && m.height == desktop.height && m.format == kFmtX8R8G8B8;
    }));
    // The desktop's format comes first, so that the first mode is one a window on this desktop can take.
    EXPECT_EQ(modes[0].format, desktop.format);
}

TEST(Direct3DTest, FormatChecksAnswerWhatTheDeviceCanDo) {
    struct Case {
        Format adapter;
        uint32_t usage;
        ResourceType type;
        Format format;
        Result expected;
    };
    // The first column is the display format, the fourth the format asked about. Compressed and
    // 24-bit formats cannot be rendered to, depth formats work as surfaces but not as textures,
    // A8R8G8B8 is no display format, and a vertex buffer has no pixel format. X1R5G5B5 passes here
    // as a display format, although CheckDeviceType refuses it below.
    const Case cases[] = {
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtR5G6B5, kOk},
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtX1R5G5B5, kOk},
        {kFmtR5G6B5, 0, kRTypeTexture, kFmtA1R5G5B5, kOk},
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtA4R4G4B4, kOk},
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtA8R8G8B8, kOk},
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtDxt1, kOk},
        {kFmtX8R8G8B8, 0, kRTypeTexture, kFmtDxt5, kOk},
        {kFmtX8R8G8B8, kUsageRenderTarget, kRTypeTexture, kFmtA8R8G8B8, kOk},
        {kFmtX1R5G5B5, kUsageRenderTarget, kRTypeTexture, kFmtA1R5G5B5, kOk},
        {kFmtR5G6B5, kUsageRenderTarget, kRTypeSurface, kFmtR5G6B5, kOk},
        {kFmtX8R8G8B8, kUsageRenderTarget, kRTypeTexture, kFmtR8G8B8, kErrNotAvailable},
        {kFmtX8R8G8B8, kUsageRenderTarget, kRTypeTexture, kFmtDxt1, kErrNotAvailable},
        {kFmtX8R8G8B8, kUsageDepthStencil, kRTypeSurface, kFmtD16, kOk},
        {kFmtX8R8G8B8, kUsageDepthStencil, kRTypeSurface, kFmtD24X8, kOk},
        {kFmtX8R8G8B8, kUsageDepthStencil, kRTypeTexture, kFmtD16, kErrNotAvailable},
        {kFmtA8R8G8B8, 0, kRTypeTexture, kFmtR5G6B5, kErrNotAvailable},
        {kFmtX8R8G8B8, 0, kRTypeVertexBuffer, kFmtR5G6B5, kErrNotAvailable},
    };
    Held<Direct3D> d3d(CreateDirect3D(kSdkVersion));
    ASSERT_NE(d3d.get(), nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, kDevTypeHal, c.adapter, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " usage " << c.usage;
    }
    // The same question as in the first row, but for the reference device: the device type is
    // refused as an invalid call, not as a format that is unavailable.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, kDevTypeRef, kFmtX8R8G8B8, 0, kRTypeTexture, kFmtR5G6B5),
              kErrInvalidCall);

    struct TypeCase {
        Format display;
        Format back;
        Result expected;
    };
    // The back buffer must match the display, apart from an added alpha channel. Matching is not
    // enough by itself: X1R5G5B5 and R8G8B8 are refused even when both sides agree.
    const TypeCase types[] = {
        {kFmtX8R8G8B8, kFmtX8R8G8B8, kOk},
        {kFmtX8R8G8B8, kFmtA8R8G8B8, kOk},
        {kFmtR5G6B5, kFmtR5G6B5, kOk},
        {kFmtX8R8G8B8, kFmtR5G6B5, kErrNotAvailable},
        {kFmtX1R5G5B5, kFmtX1R5G5B5, kErrNotAvailable},
        {kFmtR8G8B8, kFmtR8G8B8, kErrNotAvailable},
    };
    for (const TypeCase& t : types) {
        EXPECT_EQ(d3d->CheckDeviceType(0, kDevTypeHal, t.display, t.back, false), t.expected)
            << t.display << " / " << t.back;
    }
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, false, kMultiSampleNone), kOk);
    // The answer here is "not available", while CreateDevice turns down the same request as an
    // invalid call.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, false, kMultiSample2),
              kErrNotAvailable);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, kFmtD24X8), kOk);

    Caps caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, kDevTypeHal, &caps), kOk);
    // The limits are tested as lower bounds because they depend on the driver.
    EXPECT_GT(caps.maxTextureWidth, 512u);
    EXPECT_GT(caps.maxTextureHeight, 512u);
    EXPECT_GE(caps.maxSimultaneousTextures, 2u);
    EXPECT_NE(caps.devCaps & kDevCapsHwTransformAndLight, 0u);
    EXPECT_NE(caps.rasterCaps & kRasterCapsZBias, 0u);
    EXPECT_NE(caps.rasterCaps & kRasterCapsFogTable, 0u);
    EXPECT_NE(caps.presentationIntervals & kPresentIntervalOne, 0u);
}

TEST(Direct3DTest, CreateDeviceRefusesParametersItCannotHonour) {
    Held<Direct3D> d3d(CreateDirect3D(kSdkVersion));
    ASSERT_NE(d3d.get(), nullptr);
    struct Case {
        const char* what;
        PresentParameters params;
    };
    // Each case copies these parameters and changes just what its name says, so the refusal can be
    // put down to that one change.
    PresentParameters base;
    base.backBufferWidth = 32;
    base.backBufferHeight = 32;
    base.backBufferFormat = kFmtX8R8G8B8;
    base.swapEffect = kSwapCopy;
    base.windowed = 1;
    std::vector<Case> cases;
    cases.push_back({"multisampling", base});
    cases.back().params.multiSampleType = kMultiSample2;
    cases.push_back({"24-bit back buffer", base});
    cases.back().params.backBufferFormat = kFmtR8G8B8;
    cases.push_back({"full screen in a size the display lacks", base});
    cases.back().params.windowed = 0;
    // A window may have any size, but a full-screen picture needs a listed mode, and none is 33
    // pixels wide.
    cases.back().params.backBufferWidth = 33;
    cases.push_back({"unknown depth format", base});
    cases.back().params.enableAutoDepthStencil = 1;
    // A colour format in the place of a depth format.
    cases.back().params.autoDepthStencilFormat = kFmtR5G6B5;
    for (Case& c : cases) {
        Device* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, kDevTypeHal, nullptr, 0, &c.params, &device), kErrInvalidCall)
            << c.what;
        // A refused call must leave the caller's pointer null, so that nobody releases a device
        // that was never made.
        EXPECT_EQ(device, nullptr) << c.what;
    }
}

TEST(Direct3DTest, FullScreenDeviceTakesAListedMode) {
    Held<Direct3D> d3d(CreateDirect3D(kSdkVersion));
    ASSERT_NE(d3d.get(), nullptr);
    DisplayMode mode;
    // The first mode has the desktop's format, so display and back buffer agree in the way
    // CheckDeviceType asks for.
    ASSERT_EQ(d3d->EnumAdapterModes(0, 0, &mode), kOk);
    PresentParameters params;
    params.backBufferWidth = mode.width;
    params.backBufferHeight = mode.height;
    params.backBufferFormat = mode.format;
    params.swapEffect = kSwapFlip;
    params.fullScreenRefreshRateInHz = mode.refreshRate;
    // Immediate presentation does not wait for the display's refresh.
    params.fullScreenPresentationInterval = kPresentIntervalImmediate;
    Held<Device> device;
    ASSERT_EQ(d3d->CreateDevice(0, kDevTypeHal, nullptr, 0, &params, device.out()), kOk);
    DisplayMode current;
    // The device must report the mode that was asked for, not the desktop's earlier one.
    ASSERT_EQ(device->GetDisplayMode(&current), kOk);
    EXPECT_EQ(current.width, mode.width);
    EXPECT_EQ(current.height, mode.height);
    EXPECT_EQ(current.format, mode.format);
    EXPECT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
}

using DeviceDrawTest = DeviceTest;

TEST_F(DeviceDrawTest, ClearFillsTheViewportOrItsRectangles) {
    ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0), kOk);
    std::vector<uint32_t> p = ReadTarget();
    // Corners, edges and the inside are sampled, so a clear that stops a row or column short shows
    // up.
    for (uint32_t x : {0u, 31u, 63u}) {
        for (uint32_t y : {0u, 40u, 63u}) {
            EXPECT_EQ(At(p, x, y) & 0xFFFFFF, 0x336699u) << x << "," << y;
        }
    }
    Viewport vp{16, 16, 32, 32, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), kOk);
    // Rectangles count from the target's corner, not from the viewport's, and are cut to the
    // viewport. The overlap of 0..24 with 16..48 is 16..24: pixel 16 and pixel 23 turn red, pixel
    // 24 does not, and neither does (10, 10), though it lies in the rectangle.
    Rect rect{0, 0, 24, 24};
    ASSERT_EQ(device_->Clear(1, &rect, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
    p = ReadTarget();
    EXPECT_EQ(At(p, 20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 23, 23) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 10, 10) & 0xFFFFFF, 0x336699u) << "outside the viewport";
    EXPECT_EQ(At(p, 24, 20) & 0xFFFFFF, 0x336699u) << "outside the rectangle";
    // A count of one needs a rectangle; null goes with a count of zero, which means the whole
    // viewport.
    EXPECT_EQ(device_->Clear(1, nullptr, kClearTarget, 0, 1.0f, 0), kErrInvalidCall);
    EXPECT_EQ(device_->Clear(0, nullptr, kClearStencil, 0, 1.0f, 0), kErrInvalidCall)
        << "D24X8 has no stencil";
}

TEST_F(DeviceDrawTest, PretransformedTriangleInterpolatesVertexColours) {
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // Red, green and blue sit at the corners (0, 0), (64, 0) and (0, 64), so a pixel's weights are
    // (64 - x - y)/64, x/64 and y/64. At (62, 0) that gives green 62/64 of 255, which is 0xF7, and
    // red 2/64, which is 0x08.
    std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                                   {0, 64, 0.5f, 1, 0xFF0000FF, 0, 0}};
    Draw(kPtTriangleList, v, kScreenFvf, 1);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_TRUE(ColorNear(At(p, 0, 0), 0xFF0000, 3));
    EXPECT_TRUE(ColorNear(At(p, 62, 0), 0x08F700, 3));
    EXPECT_TRUE(ColorNear(At(p, 0, 62), 0x0800F7, 3));
    // Pixel centres lie on whole coordinates: (21, 21) has weights 22/64, 21/64, 21/64.
    EXPECT_TRUE(ColorNear(At(p, 21, 21), 0x585454, 3));
    // 40 + 40 is more than 64, so the point lies beyond the slanted edge.
    EXPECT_EQ(At(p, 40, 40) & 0xFFFFFF, 0u) << "outside the triangle";
}

TEST_F(DeviceDrawTest, RectanglesCoverPixelsWhoseCentresLieInside) {
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
    // With pixel centres on whole coordinates, 10.5 to 13.5 takes in columns 11, 12 and 13, and
    // 10.5 to 12.5 takes in rows 11 and 12. The rectangle from 0 to 4 covers 0 to 3: its left and
    // top edges belong to it, its right and bottom edges do not.
    DrawRect(10.5f, 10.5f, 13.5f, 12.5f, 0xFFFFFFFF);
    std::vector<uint32_t> p = ReadTarget();
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(At(p, i, 0) & 0xFFFFFF, 0xFFFFFFu) << i;
        EXPECT_EQ(At(p, 0, i) & 0xFFFFFF, 0xFFFFFFu) << i;
    }
    EXPECT_EQ(At(p, 4, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 0, 4) & 0xFFFFFF, 0u);
    // Both ends of the second rectangle are probed from the inside here and from one pixel outside
    // in the last three checks.
    EXPECT_EQ(At(p, 11, 11) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(p, 13, 12) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(p, 10, 11) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 14, 12) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 11, 13) & 0xFFFFFF, 0u);
}

// The parameter is the memory pool the drawn texture lives in, which decides how its texels can be
// filled.
class TexturedQuadTest : public DeviceTest, public testing::WithParamInterface<Pool> {};

TEST_P(TexturedQuadTest, QuadShowsTheLockedTexelsUpright) {
    // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
    std::vector<uint32_t> texels(16);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // Four different colours make a picture that is mirrored, flipped or turned fail at
            // least one of the corner checks.
            texels[y * 4 + x] = y < 2 ? (x < 2 ? 0xFFFF0000 : 0xFF00FF00) : (x < 2 ? 0xFF0000FF : 0xFFFFFFFF);
        }
    }
    Texture* texture = nullptr;
    // A texture in the default pool cannot be locked, so its texels go through a twin in system
    // memory and UpdateTexture. A managed one is filled directly.
    if (GetParam() == kPoolDefault) {
        Texture* system = MakeTexture(4, 4, kFmtR5G6B5, kPoolSystemMem, texels);
        ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, kFmtR5G6B5, kPoolDefault, &texture), kOk);
        ASSERT_EQ(device_->UpdateTexture(system, texture), kOk);
        // The copy has been made, so the system texture may go before the drawing.
        system->Release();
    } else {
        texture = MakeTexture(4, 4, kFmtR5G6B5, GetParam(), texels);
    }
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, texture);
    UsePointSampling(0);
    // The four texels are spread over 32 pixels, eight pixels each. Pixel 12 falls into the first
    // texel (8 to 15) and pixel 36 into the last (32 to 39).
    DrawRect(8, 8, 40, 40, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    // The device lets go of the texture first, then the test gives up its own reference.
    texture->Release();
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 12, 12) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 36, 12) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(p, 12, 36) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 36, 36) & 0xFFFFFF, 0xFFFFFFu);
    // Just right of the quad, which ends at 40.
    EXPECT_EQ(At(p, 44, 20) & 0xFFFFFF, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pools, TexturedQuadTest, testing::Values(kPoolManaged, kPoolDefault));

TEST_F(DeviceDrawTest, UpdateTextureCopiesOnlyAChangedSource) {
    // Freshly made and filled, the whole texture counts as changed, so the first update below
    // copies the red texels.
    Texture* system = MakeTexture(2, 2, kFmtA8R8G8B8, kPoolSystemMem, std::vector<uint32_t>(4, 0xFFFF0000));
    Texture* device = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolDefault, &device), kOk);
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    // A write that asks for no dirty update is not copied by the next update.
    LockedRect locked;
    ASSERT_EQ(system->LockRect(0, &locked, nullptr, kLockNoDirtyUpdate), kOk);
    std::fill_n(static_cast<uint32_t*>(locked.bits), 4, 0xFF00FF00u);
    system->UnlockRect(0);
    // The source is green by now, but it was not marked, so the device texture must stay red for
    // the first square.
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    device_->SetTexture(0, device);
    // Drawn between two updates of the same texture and read only after both: the square has to
    // keep the texels that were current when it was drawn.
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    // A null rectangle marks the whole level, so the next update brings over the green that was
    // written unmarked.
    ASSERT_EQ(system->AddDirtyRect(nullptr), kOk);
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    DrawRect(8, 0, 16, 8, 0xFFFFFFFF);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 12, 4) & 0xFFFFFF, 0x00FF00u);
    Texture* other = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, kFmtR5G6B5, kPoolDefault, &other), kOk);
    // An update copies texels as they are and converts nothing, so both formats must agree.
    EXPECT_EQ(device_->UpdateTexture(system, other), kErrInvalidCall) << "formats differ";
    // The copy runs from system memory to the default pool and not the other way.
    EXPECT_EQ(device_->UpdateTexture(device, system), kErrInvalidCall) << "pools reversed";
    device_->SetTexture(0, nullptr);
    other->Release();
    device->Release();
    system->Release();
}

// Writes the colour into the rectangle of level 0 through a lock of it (which marks it dirty unless the
// flags say not to).
void FillLocked(Texture* texture, const Rect* rect, uint32_t flags, uint32_t argb, uint32_t width) {
    LockedRect locked;
    // A failed ASSERT leaves this helper alone, not the test that called it.
    ASSERT_EQ(texture->LockRect(0, &locked, rect, flags), kOk);
    // Without a rectangle the width serves as the height too, so a whole-level fill expects a
    // square level.
    const uint32_t w = rect != nullptr ? static_cast<uint32_t>(rect->right - rect->left) : width;
    const uint32_t h = rect != nullptr ? static_cast<uint32_t>(rect->bottom - rect->top) : width;
    for (uint32_t y = 0; y < h; ++y) {
        // The locked pointer is the top left texel of the rectangle, and rows are a pitch apart,
        // which can be more than w texels. The cast to 32-bit words makes this fit for four-byte
        // formats only.
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch), w,
                    argb);
    }
    texture->UnlockRect(0);
}

TEST_F(DeviceDrawTest, UpdateTextureCopiesOnlyTheDirtyRectangles) {
    // 8 x 8 texels drawn 4 pixels each: texel (x, y) shows at pixel (4x + 2, 4y + 2).
    Texture* system = MakeTexture(8, 8, kFmtA8R8G8B8, kPoolSystemMem, std::vector<uint32_t>(64, 0xFFFF0000));
    Texture* device = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolDefault, &device), kOk);
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    // An update uses up the marks, so that the next one starts from nothing.
    EXPECT_FALSE(system->IsDirty());

    // Green everywhere without telling; blue in one locked rectangle; green made known in another.
    FillLocked(system, nullptr, kLockNoDirtyUpdate, 0xFF00FF00u, 8);
    // All texels have just been overwritten with green, and still the texture must not count as
    // changed.
    EXPECT_FALSE(system->IsDirty());
    // Right and bottom are exclusive: this covers texels 2 and 3 in both directions.
    const Rect blue{2, 2, 4, 4};
    FillLocked(system, &blue, 0, 0xFF0000FFu, 8);
    // Texels 6 and 7 of the top row. Nothing is written for them here; the mark alone makes the
    // update fetch the green already lying there.
    const Rect announced{6, 0, 8, 1};
    ASSERT_EQ(system->AddDirtyRect(&announced), kOk);
    // The two rectangles are far apart, and joining them would copy texels nobody marked, so they
    // must stay two.
    ASSERT_EQ(system->DirtyRectCount(), 2u);
    EXPECT_FALSE(system->IsWholeDirty());
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    EXPECT_FALSE(system->IsDirty());

    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, device);
    UsePointSampling(0);
    DrawRect(0, 0, 32, 32, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    std::vector<uint32_t> p = ReadTarget();
    // The sample is taken two pixels into the four-pixel block of a texel, well away from its
    // edges.
    const auto texel = [&](int x, int y) { return At(p, 4 * x + 2, 4 * y + 2) & 0xFFFFFF; };
    EXPECT_EQ(texel(2, 2), 0x0000FFu);
    EXPECT_EQ(texel(3, 3), 0x0000FFu);
    EXPECT_EQ(texel(6, 0), 0x00FF00u);
    EXPECT_EQ(texel(7, 0), 0x00FF00u);
    // These texels are green in the source and must still be red on the device. Most lie right
    // beside a marked rectangle: (1, 2) left of the blue one, (2, 4) below it, (4, 4) off its
    // corner, (5, 0) left of the announced one and (6, 1) below it. A copy one texel too large
    // would show.
    for (auto [x, y] : {std::pair{0, 0}, {4, 4}, {1, 2}, {2, 4}, {6, 1}, {5, 0}}) {
        EXPECT_EQ(texel(x, y), 0xFF0000u) << x << "," << y << " was never marked";
    }
    device->Release();
    system->Release();
}

TEST_F(DeviceDrawTest, DirtyRectanglesMergeWhereNothingIsWastedAndStayBounded) {
    Texture* system = MakeTexture(64, 64, kFmtA8R8G8B8, kPoolSystemMem, std::vector<uint32_t>(64 * 64, 0));
    Texture* device = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, 0, kFmtA8R8G8B8, kPoolDefault, &device), kOk);
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    // A run of glyph-sized neighbours in one row becomes one rectangle; one inside it adds nothing.
    for (int32_t x = 0; x < 40; x += 5) {
        // Eight rectangles, 0..5, 5..10 and so on up to 35..40, all of the same height. Neighbours
        // share a full side, so their union holds no texel that was not marked.
        const Rect glyph{x, 10, x + 5, 18};
        ASSERT_EQ(system->AddDirtyRect(&glyph), kOk);
    }
    // Starts in the first glyph and ends in the second, so it fits in the joined rectangle but in
    // no single glyph.
    const Rect inside{3, 11, 9, 12};
    ASSERT_EQ(system->AddDirtyRect(&inside), kOk);
    ASSERT_EQ(system->DirtyRectCount(), 1u);
    EXPECT_EQ(system->DirtyRectAt(0).left, 0);
    EXPECT_EQ(system->DirtyRectAt(0).right, 40);
    // Scattered ones beyond the limit are merged, and every one stays covered.
    std::vector<Rect> scattered;
    for (int32_t i = 0; i < 30; ++i) {
        // The 2 x 2 squares step by 13 across and 7 down, wrapped at 60 and 40: number 0 is at (0,
        // 20), number 5 at (5, 55). No two share a left edge, and all end at 61 or before, inside
        // the 64 texels.
        scattered.push_back(Rect{(i * 13) % 60, 20 + (i * 7) % 40, (i * 13) % 60 + 2, 20 + (i * 7) % 40 + 2});
        ASSERT_EQ(system->AddDirtyRect(&scattered.back()), kOk);
    }
    ASSERT_LE(system->DirtyRectCount(), Texture::kMaxDirtyRects);
    // Staying below the limit must not be reached by giving up and marking everything.
    EXPECT_FALSE(system->IsWholeDirty());
    for (const Rect& r : scattered) {
        bool covered = false;
        for (uint32_t i = 0; i < system->DirtyRectCount(); ++i) {
            const Rect& d = system->DirtyRectAt(i);
            // Merged rectangles may cover more than was asked for, never less, so each square has
            // to lie fully inside one of them.
            covered =
                covered || (d.left <= r.left && d.top <= r.top && r.right <= d.right && r.bottom <= d.bottom);
        }
        EXPECT_TRUE(covered) << r.left << "," << r.top;
    }
    // A read-only lock marks nothing; a lock of the whole level marks it whole.
    ASSERT_EQ(device_->UpdateTexture(system, device), kOk);
    LockedRect locked;
    // The same lock without the read-only flag marks the whole level a few lines on, so it is the
    // flag that makes the difference.
    ASSERT_EQ(system->LockRect(0, &locked, nullptr, kLockReadOnly), kOk);
    system->UnlockRect(0);
    EXPECT_FALSE(system->IsDirty());
    ASSERT_EQ(system->LockRect(0, &locked, nullptr, 0), kOk);
    system->UnlockRect(0);
    EXPECT_TRUE(system->IsWholeDirty());
    device->Release();
    system->Release();
}

TEST_F(DeviceDrawTest, StageOperationsCombineTextureDiffuseAndFactor) {
    struct Stage {
        uint32_t colorOp, arg1, arg2;
    };
    struct Case {
        const char* what;
        Stage stage0;
        Stage stage1;
        uint32_t expected;
    };
    const uint32_t texel = 0xFF804020;
    const uint32_t diffuse = 0x80808080;
    const uint32_t factor = 0xFF20C040;
    // In stage 0 "current" is the diffuse colour. Modulate multiplies fractions of 255: 0x80 by
    // 0x80 gives 0x40. Add stops at the top: 0x80 + 0x80 becomes 0xFF. The diffuse alpha 0x80
    // blends texel and factor about half and half: (0x80 + 0x20) / 2 = 0x50. The complement is 255
    // minus the texel. A disabled stage 0 also stops stage 1, so the plain diffuse colour shows.
    const Case cases[] = {
        {"modulate", {kTopModulate, kTaTexture, kTaCurrent}, {kTopDisable, 0, 0}, 0x402010},
        {"select texture", {kTopSelectArg1, kTaTexture, kTaCurrent}, {kTopDisable, 0, 0}, 0x804020},
        {"select factor", {kTopSelectArg1, kTaTFactor, kTaCurrent}, {kTopDisable, 0, 0}, 0x20C040},
        {"select second", {kTopSelectArg2, kTaTexture, kTaDiffuse}, {kTopDisable, 0, 0}, 0x808080},
        {"add", {kTopAdd, kTaTexture, kTaCurrent}, {kTopDisable, 0, 0}, 0xFFC0A0},
        {"modulate factor", {kTopModulate, kTaTexture, kTaTFactor}, {kTopDisable, 0, 0}, 0x103008},
        {"disabled", {kTopDisable, kTaTexture, kTaCurrent}, {kTopModulate, kTaTexture, kTaCurrent}, 0x808080},
        {"blend by diffuse alpha",
         {kTopBlendDiffuseAlpha, kTaTexture, kTaTFactor},
         {kTopDisable, 0, 0},
         0x508030},
        {"complement",
         {kTopSelectArg1, kTaTexture | kTaComplement, kTaCurrent},
         {kTopDisable, 0, 0},
         0x7FBFDF},
        {"two stages",
         {kTopSelectArg1, kTaTexture, kTaCurrent},
         {kTopModulate, kTaCurrent, kTaTFactor},
         0x103008},
    };
    // With a single texel, texture coordinates and filtering cannot change the colour that is
    // read.
    Texture* texture = MakeTexture(1, 1, kFmtA8R8G8B8, kPoolManaged, {texel});
    device_->SetTexture(0, texture);
    device_->SetRenderState(kRsTextureFactor, factor);
    uint32_t x = 0;
    for (const Case& c : cases) {
        // Both stages are set in full for each case, because whatever the case before left would
        // still be in force.
        device_->SetTextureStageState(0, kTssColorOp, c.stage0.colorOp);
        device_->SetTextureStageState(0, kTssColorArg1, c.stage0.arg1);
        device_->SetTextureStageState(0, kTssColorArg2, c.stage0.arg2);
        device_->SetTextureStageState(1, kTssColorOp, c.stage1.colorOp);
        device_->SetTextureStageState(1, kTssColorArg1, c.stage1.arg1);
        device_->SetTextureStageState(1, kTssColorArg2, c.stage1.arg2);
        // Stage 1 hands the alpha of stage 0 through unchanged.
        device_->SetTextureStageState(1, kTssAlphaOp, kTopSelectArg1);
        device_->SetTextureStageState(1, kTssAlphaArg1, kTaCurrent);
        // Each case gets a square of its own, four pixels further right. The ten cases end at
        // pixel 40, so a single read at the end is enough for all of them.
        DrawRect(static_cast<float>(x), 0, static_cast<float>(x + 4), 4, diffuse);
        x += 4;
    }
    device_->SetTexture(0, nullptr);
    texture->Release();
    std::vector<uint32_t> p = ReadTarget();
    x = 0;
    for (const Case& c : cases) {
        // One pixel inside the case's square. The tolerance of 2 takes up differences in rounding.
        EXPECT_TRUE(ColorNear(At(p, x + 1, 1), c.expected, 2)) << c.what;
        x += 4;
    }
}

TEST_F(DeviceDrawTest, UntexturedStageThatReadsTheTextureShowsTheVertexColour) {
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // The stage asks for the texture alone, yet none is set; the expected result is the vertex
    // colour, not black or white.
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    DrawRect(0, 0, 8, 8, 0xFF123456);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x123456u);
}

TEST_F(DeviceDrawTest, AlphaBlendingMixesWithTheTarget) {
    struct Case {
        uint32_t src, dest, clear, color, expected;
    };
    // Result = source x first factor + target x second factor. Row one: red 0xFF x 0x80/0xFF =
    // 0x80, blue 0xFF x 0x7F/0xFF = 0x7F. Row two adds: 0x40 + 0x20 = 0x60. Row three multiplies
    // the target by the source colour: 0x80 x 0x80/0xFF = 0x40. In row four kBlendBothSrcAlpha
    // sets both factors, so the given kBlendZero has no effect: red 0x40, blue 0xBF.
    const Case cases[] = {
        {kBlendSrcAlpha, kBlendInvSrcAlpha, 0xFF0000FF, 0x80FF0000, 0x80007F},
        {kBlendOne, kBlendOne, 0xFF404040, 0xFF203040, 0x607080},
        {kBlendZero, kBlendSrcColor, 0xFF808080, 0xFF80FF00, 0x408000},
        {kBlendBothSrcAlpha, kBlendZero, 0xFF0000FF, 0x40FF0000, 0x4000BF},
    };
    device_->SetRenderState(kRsAlphaBlendEnable, 1);
    for (const Case& c : cases) {
        device_->SetRenderState(kRsSrcBlend, c.src);
        device_->SetRenderState(kRsDestBlend, c.dest);
        // Every case needs its own background, since the target is one of the two inputs of the
        // blend.
        device_->Clear(0, nullptr, kClearTarget, c.clear, 1.0f, 0);
        DrawRect(0, 0, 16, 16, c.color);
        std::vector<uint32_t> p = ReadTarget();
        EXPECT_TRUE(ColorNear(At(p, 8, 8), c.expected, 2)) << c.src << "/" << c.dest;
        // Beside the quad the clear colour must be untouched.
        EXPECT_EQ(At(p, 20, 20) & 0xFFFFFF, c.clear & 0xFFFFFF);
    }
}

TEST_F(DeviceDrawTest, AlphaTestDropsPixelsFailingTheReference) {
    // Two texels, both red, that differ in alpha only: 0x20 on the left and 0xFF on the right.
    Texture* texture = MakeTexture(2, 1, kFmtA8R8G8B8, kPoolManaged, {0x20FF0000, 0xFFFF0000});
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, texture);
    UsePointSampling(0);
    device_->SetRenderState(kRsAlphaTestEnable, 1);
    device_->SetRenderState(kRsAlphaFunc, kCmpGreater);
    device_->SetRenderState(kRsAlphaRef, 0x80);
    // The vertex alpha is full, so the texel's own alpha is what is compared. Against 0x80 the
    // left half, pixels 0 to 15, is dropped and the right half stays.
    DrawRect(0, 0, 32, 8, 0xFFFFFFFF);
    // With a reference of 0x10 the alpha of 0x20 is greater as well, so the left half appears in
    // the second strip.
    device_->SetRenderState(kRsAlphaRef, 0x10);
    DrawRect(0, 8, 32, 16, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    texture->Release();
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 8, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 24, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 8, 12) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DeviceDrawTest, DepthTestKeepsTheNearerSurface) {
    struct Case {
        const char* what;
        uint32_t func;
        uint32_t write;
        uint32_t overlap;
    };
    // The green square at depth 0.2 is drawn first, the red one at 0.8 second, and they overlap
    // from 20 to 40. Less keeps green because 0.8 is not below 0.2; greater and always let red
    // replace it.
    const Case cases[] = {
        {"less", kCmpLess, 1, 0x00FF00},
        {"greater", kCmpGreater, 1, 0xFF0000},
        {"always", kCmpAlways, 1, 0xFF0000},
    };
    device_->SetRenderState(kRsZEnable, 1);
    for (const Case& c : cases) {
        // The depth buffer starts at the value that the first draw can beat: 1 for less, 0 for
        // greater. With 1 nothing could be greater, and both squares would be missing.
        device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000,
                       c.func == kCmpGreater ? 0.0f : 1.0f, 0);
        device_->SetRenderState(kRsZFunc, c.func);
        device_->SetRenderState(kRsZWriteEnable, c.write);
        DrawRect(0, 0, 40, 40, 0xFF00FF00, 0.2f);
        DrawRect(20, 20, 64, 64, 0xFFFF0000, 0.8f);
        std::vector<uint32_t> p = ReadTarget();
        EXPECT_EQ(At(p, 30, 30) & 0xFFFFFF, c.overlap) << c.what;
        // One check in each square outside the overlap, where the other square cannot matter.
        EXPECT_EQ(At(p, 10, 10) & 0xFFFFFF, 0x00FF00u) << c.what;
        EXPECT_EQ(At(p, 50, 50) & 0xFFFFFF, 0xFF0000u) << c.what;
    }
    // Without depth writes the far surface is not hidden by the near one drawn first.
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    device_->SetRenderState(kRsZFunc, kCmpLess);
    // The test stays on but leaves no trace: the buffer still holds 1.0 when the red square at 0.8
    // arrives, so it passes.
    device_->SetRenderState(kRsZWriteEnable, 0);
    DrawRect(0, 0, 40, 40, 0xFF00FF00, 0.2f);
    DrawRect(20, 20, 64, 64, 0xFFFF0000, 0.8f);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 30, 30) & 0xFFFFFF, 0xFF0000u);
    // Without a depth surface there is no depth test.
    device_->SetRenderState(kRsZWriteEnable, 1);
    // A null target keeps the colour target in use, so ReadTarget goes on reading the same
    // picture; the null depth surface takes the depth buffer away.
    ASSERT_EQ(device_->SetRenderTarget(nullptr, nullptr), kOk);
    DrawRect(0, 0, 64, 64, 0xFF0000FF, 0.9f);
    p = ReadTarget();
    EXPECT_EQ(At(p, 30, 30) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(DeviceDrawTest, DepthBiasDrawsCoplanarGeometryInFront) {
    device_->SetRenderState(kRsZEnable, 1);
    device_->SetRenderState(kRsZFunc, kCmpLess);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    // Fills the depth buffer with 0.5 everywhere, the very depth at which both following
    // rectangles are drawn.
    DrawRect(0, 0, 64, 64, 0xFFFF0000, 0.5f);
    DrawRect(0, 0, 32, 64, 0xFF00FF00, 0.5f);
    // The bias moves later draws towards the viewer by a little, so that equal depth counts as
    // nearer. The left rectangle was drawn before it was set and must lose.
    device_->SetRenderState(kRsZBias, 1);
    DrawRect(32, 0, 64, 64, 0xFF0000FF, 0.5f);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0xFF0000u) << "equal depth fails LESS";
    EXPECT_EQ(At(p, 48, 16) & 0xFFFFFF, 0x0000FFu) << "biased depth passes";
}

// The parameter chooses between vertices given in screen pixels (true) and vertices that go
// through the transforms (false).
class IndexedDrawTest : public DeviceTest, public testing::WithParamInterface<bool> {};

TEST_P(IndexedDrawTest, BaseVertexSelectsTheVertices) {
    bool pretransformed = GetParam();
    VertexBuffer* vb = nullptr;
    uint32_t fvf = pretransformed ? kScreenFvf : kColorFvf;
    if (pretransformed) {
        // Vertices 0 to 3 make a red rectangle over the left half of the target, vertices 4 to 7 a
        // green one over the right half.
        std::vector<ScreenVertex> v = {
            {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},   {32, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
            {32, 64, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 64, 0.5f, 1, 0xFFFF0000, 0, 0},
            {32, 0, 0.5f, 1, 0xFF00FF00, 0, 0},  {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
            {64, 64, 0.5f, 1, 0xFF00FF00, 0, 0}, {32, 64, 0.5f, 1, 0xFF00FF00, 0, 0}};
        vb = MakeVertexBuffer(v.data(), v.size() * sizeof(ScreenVertex), fvf);
        device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    } else {
        // The same two rectangles in the range -1 to 1 with y pointing up: x from -1 to 0 is the
        // left half, pixels 0 to 32. Both paths can then share the checks below.
        std::vector<ColorVertex> v = {{-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000},
                                      {0, -1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000},
                                      {0, 1, 0.5f, 0xFF00FF00},  {1, 1, 0.5f, 0xFF00FF00},
                                      {1, -1, 0.5f, 0xFF00FF00}, {0, -1, 0.5f, 0xFF00FF00}};
        vb = MakeVertexBuffer(v.data(), v.size() * sizeof(ColorVertex), fvf);
        device_->SetStreamSource(0, vb, sizeof(ColorVertex));
    }
    // Two triangles that split a rectangle along the line from its top left to its bottom right
    // corner.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, kUsageWriteOnly, kFmtIndex16, kPoolDefault, &ib),
              kOk);
    uint8_t* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kOk);
    device_->SetVertexShader(fvf);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // The base is added to every index: 0 to 3 read vertices 4 to 7, so the green half must appear
    // and the left half must stay black.
    device_->SetIndices(ib, 4);
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 0, 2), kOk);
    std::vector<uint32_t> pixels = ReadTarget();
    EXPECT_EQ(At(pixels, 48, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(pixels, 16, 32) & 0xFFFFFF, 0u);
    device_->SetIndices(ib, 0);
    // Starts at index 3 and draws one triangle, 0 2 3, the lower left part of the red rectangle.
    // (4, 60) is inside it, while (28, 4) would belong to the first triangle.
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 3, 1), kOk);
    pixels = ReadTarget();
    EXPECT_EQ(At(pixels, 4, 60) & 0xFFFFFF, 0xFF0000u) << "second triangle only";
    EXPECT_EQ(At(pixels, 28, 4) & 0xFFFFFF, 0u);
    // 5 + 3 = 8, and the last vertex is number 7.
    device_->SetIndices(ib, 5);
    EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 0, 2), kErrInvalidCall)
        << "indices reach past the buffer";
    // The device stops using both buffers before the test gives up its references.
    device_->SetIndices(nullptr, 0);
    device_->SetStreamSource(0, nullptr, 0);
    ib->Release();
    vb->Release();
}

INSTANTIATE_TEST_SUITE_P(Paths, IndexedDrawTest, testing::Values(true, false));

TEST_F(DeviceDrawTest, TransformsUseRowVectorsWithTranslationInTheLastRow) {
    Matrix world = IdentityMatrix();
    // A row vector times this matrix picks up row 3 as its shift, here half a unit right and half
    // a unit up.
    world.m[3][0] = 0.5f;
    world.m[3][1] = 0.5f;
    Matrix view = IdentityMatrix();
    view.m[0][0] = 2.0f;
    Matrix projection = IdentityMatrix();
    projection.m[0][0] = 0.5f;
    device_->SetTransform(kTsWorld, &world);
    device_->SetTransform(kTsView, &view);
    device_->SetTransform(kTsProjection, &projection);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // (x, y) lands at ((x + 0.5) * 2 * 0.5, y + 0.5): the quad covers x and y from 0.25 to 0.75, up and
    // right.
    std::vector<ColorVertex> v = {{-0.25f, -0.25f, 0.5f, 0xFFFFFFFF},
                                  {0.25f, -0.25f, 0.5f, 0xFFFFFFFF},
                                  {0.25f, 0.25f, 0.5f, 0xFFFFFFFF},
                                  {-0.25f, 0.25f, 0.5f, 0xFFFFFFFF}};
    Draw(kPtTriangleFan, v, kColorFvf, 2);
    std::vector<uint32_t> p = ReadTarget();
    // On a target of 64 pixels, 0.25 to 0.75 becomes columns 40 to 56 and, as y points up, rows 8
    // to 24. (41, 23) lies just inside the lower left corner. (48, 48) would be white if y were
    // upside down. With the view applied before the world, x would run from 0 to 0.5, columns 32
    // to 48, and (37, 16) would be white.
    EXPECT_EQ(At(p, 48, 16) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(p, 41, 23) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(p, 48, 48) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 37, 16) & 0xFFFFFF, 0u);
    Matrix back;
    // The matrix comes back as it was set, not multiplied with the others.
    ASSERT_EQ(device_->GetTransform(kTsView, &back), kOk);
    EXPECT_EQ(back.m[0][0], 2.0f);
}

TEST_F(DeviceDrawTest, DepthOfTransformedGeometryRunsFromZeroToOne) {
    device_->SetRenderState(kRsZEnable, 1);
    device_->SetRenderState(kRsZFunc, kCmpLess);
    std::vector<ColorVertex> v = {
        {-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}};
    // The triangle lies at depth 0.5 and must win against 0.55 and lose against 0.45, which pins
    // its stored depth between the two. Were z taken to run from -1 to 1, 0.5 would be stored as
    // 0.75 and fail both.
    for (float clearZ : {0.55f, 0.45f}) {
        device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, clearZ, 0);
        Draw(kPtTriangleList, v, kColorFvf, 1);
        std::vector<uint32_t> p = ReadTarget();
        EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, clearZ > 0.5f ? 0xFFFFFFu : 0u) << clearZ;
    }
    // The last two values are the depth range: 0.5 + 0.5 x (1.0 - 0.5) = 0.75, which is behind the
    // cleared 0.7.
    Viewport vp{0, 0, 64, 64, 0.5f, 1.0f};
    device_->SetViewport(&vp);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 0.7f, 0);
    Draw(kPtTriangleList, v, kColorFvf, 1);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, 0u) << "depth 0.5 maps to 0.75 in a 0.5..1 viewport";
}

TEST_F(DeviceDrawTest, CullModesFollowTheScreenWinding) {
    struct Case {
        uint32_t cull;
        bool drawn;
    };
    // The mode names the winding that is thrown away, so the clockwise triangles vanish under
    // kCullCw and stay under kCullCcw.
    const Case cases[] = {{kCullNone, true}, {kCullCcw, true}, {kCullCw, false}};
    // Clockwise on the screen in both paths.
    std::vector<ScreenVertex> screen = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                        {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                        {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    std::vector<ColorVertex> world = {
        {-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        device_->SetRenderState(kRsCullMode, c.cull);
        // Both kinds of vertices are tried because y points down in one and up in the other. A
        // path that flips y without also turning the winding round would cull the wrong side.
        for (bool pretransformed : {true, false}) {
            device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
            if (pretransformed) {
                Draw(kPtTriangleList, screen, kScreenFvf, 1);
            } else {
                Draw(kPtTriangleList, world, kColorFvf, 1);
            }
            std::vector<uint32_t> p = ReadTarget();
            EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u)
                << "cull " << c.cull << (pretransformed ? " screen" : " world");
        }
    }
}

TEST_F(DeviceDrawTest, LockWithDiscardLeavesEarlierDrawsIntact) {
    // Four corners in the order of a triangle fan: a strip as high as the target, from x0 to x1.
    auto quad = [](float x0, float x1, uint32_t color) {
        return std::vector<ScreenVertex>{{x0, 0, 0.5f, 1, color, 0, 0},
                                         {x1, 0, 0.5f, 1, color, 0, 0},
                                         {x1, 64, 0.5f, 1, color, 0, 0},
                                         {x0, 64, 0.5f, 1, color, 0, 0}};
    };
    VertexBuffer* vb = nullptr;
    // Room for two quads: vertices 0 to 3 and 4 to 7.
    ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(ScreenVertex), kUsageWriteOnly | kUsageDynamic,
                                          kScreenFvf, kPoolDefault, &vb),
              kOk);
    device_->SetVertexShader(kScreenFvf);
    device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    struct Step {
        float x0, x1;
        uint32_t color;
        uint32_t flags;
        uint32_t first;
    };
    // The second step throws the buffer away and writes over the same four vertices that the red
    // strip was just drawn from; the red strip must still come out red. The third step adds behind
    // them, at vertex 4, with the promise not to touch what is in use.
    const Step steps[] = {{0, 16, 0xFFFF0000, kLockDiscard, 0},
                          {16, 32, 0xFF00FF00, kLockDiscard, 0},
                          {32, 48, 0xFF0000FF, kLockNoOverwrite, 4}};
    for (const Step& s : steps) {
        std::vector<ScreenVertex> v = quad(s.x0, s.x1, s.color);
        uint8_t* p = nullptr;
        ASSERT_EQ(vb->Lock(s.first * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &p, s.flags), kOk);
        std::memcpy(p, v.data(), 4 * sizeof(ScreenVertex));
        ASSERT_EQ(vb->Unlock(), kOk);
        // The three draws are issued without reading the target in between, so earlier draws may
        // still be waiting when the next lock comes.
        ASSERT_EQ(device_->DrawPrimitive(kPtTriangleFan, s.first, 2), kOk);
    }
    // Every lock above was closed by its own unlock, so one more has nothing to close.
    EXPECT_EQ(vb->Unlock(), kErrInvalidCall) << "not locked";
    uint8_t* p = nullptr;
    EXPECT_EQ(vb->Lock(8 * sizeof(ScreenVertex), 1, &p, 0), kErrInvalidCall) << "past the end";
    // Two triangles of a fan need four vertices, here 5 to 8, and the buffer ends with 7.
    EXPECT_EQ(device_->DrawPrimitive(kPtTriangleFan, 5, 2), kErrInvalidCall) << "vertices past the end";
    device_->SetStreamSource(0, nullptr, 0);
    vb->Release();
    std::vector<uint32_t> pixels = ReadTarget();
    EXPECT_EQ(At(pixels, 8, 32) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(pixels, 24, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(pixels, 40, 32) & 0xFFFFFF, 0x0000FFu);
    // No step reaches beyond pixel 48, so this strip keeps the clear colour.
    EXPECT_EQ(At(pixels, 56, 32) & 0xFFFFFF, 0u);
}

TEST_F(DeviceDrawTest, FogBlendsTowardsTheFogColourWithDistance) {
    struct Case {
        uint32_t mode;
        float density;
        uint32_t expected;
    };
    // A white quad 5 units away; linear fog from 0 to 10, exponential fog e^(-5 density).
    const Case cases[] = {
        {kFogLinear, 1.0f, 0x8080FF}, {kFogExp, 0.1f, 0x9B9BFF}, {kFogExp2, 0.1f, 0xC7C7FF}};
    Matrix projection = IdentityMatrix();
    // Brings z = 5 to a depth of 0.5, inside the visible range of 0 to 1. The fog must still use
    // the 5 units: with 0.5 the linear case would come out almost white.
    projection.m[2][2] = 0.1f;
    device_->SetTransform(kTsProjection, &projection);
    device_->SetRenderState(kRsFogEnable, 1);
    device_->SetRenderState(kRsFogColor, 0x0000FF);
    // States are 32-bit integers, so a float is handed over by its bits; a plain conversion would
    // turn 0.1 into 0.
    device_->SetRenderState(kRsFogStart, FloatBits(0.0f));
    device_->SetRenderState(kRsFogEnd, FloatBits(10.0f));
    std::vector<ColorVertex> v = {{-1, 1, 5, 0xFFFFFFFF}, {1, 1, 5, 0xFFFFFFFF}, {-1, -1, 5, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        // One of the modes takes the distances set above and the other two the density, so both
        // are in place for every case.
        device_->SetRenderState(kRsFogTableMode, c.mode);
        device_->SetRenderState(kRsFogDensity, FloatBits(c.density));
        device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
        Draw(kPtTriangleList, v, kColorFvf, 1);
        std::vector<uint32_t> p = ReadTarget();
        EXPECT_TRUE(ColorNear(At(p, 8, 8), c.expected, 4)) << "mode " << c.mode;
    }
    // The mode stays set; switching the fog off must be enough to get plain white back.
    device_->SetRenderState(kRsFogEnable, 0);
    Draw(kPtTriangleList, v, kColorFvf, 1);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DeviceDrawTest, LightingWithoutLightsGivesAmbientAndEmissive) {
    Material material;
    // The sum is light ambient x material ambient + emissive. 0x40 is about 0.25 of full: red 0x40
    // x 1 = 0x40, green 0x40 x 0.5 = 0x20, blue 0 from the ambient part and 0.25 x 255, about
    // 0x40, from the emissive part.
    material.ambient = {1.0f, 0.5f, 0.0f, 1.0f};
    // Full diffuse reflection must add nothing, as no light is switched on.
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.emissive = {0.0f, 0.0f, 0.25f, 0.0f};
    ASSERT_EQ(device_->SetMaterial(&material), kOk);
    device_->SetRenderState(kRsLighting, 1);
    device_->SetRenderState(kRsAmbient, 0xFF404040);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // Positions alone, without normal or colour, so the result can come from nothing but the
    // material and the ambient state.
    struct Plain {
        float x, y, z;
    };
    std::vector<Plain> v = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}};
    Draw(kPtTriangleList, v, kFvfXyz, 1);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_TRUE(ColorNear(At(p, 8, 8), 0x402040, 2));
}

TEST_F(DeviceDrawTest, ColourWriteMaskKeepsMaskedChannels) {
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // Green is left out of the mask: the white rectangle sets red and blue, and green keeps the 0
    // of the clear, which gives magenta.
    device_->SetRenderState(kRsColorWriteEnable, kColorWriteRed | kColorWriteBlue);
    DrawRect(0, 0, 16, 16, 0xFFFFFFFF);
    std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(DeviceDrawTest, RenderTargetTextureIsDrawnAndSampledUpright) {
    Texture* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault, &target),
              kOk);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    // Fetched before the target is switched, because it is needed to switch back.
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, &backBuffer), kOk);
    ASSERT_EQ(device_->SetRenderTarget(level, nullptr), kOk);
    Viewport vp;
    // The viewport was not set here; changing the target has fitted it to the new surface.
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 32u);
    device_->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0);
    // Red in the top left quarter only, so that a picture stored or sampled upside down would show
    // its red at the bottom.
    DrawRect(0, 0, 16, 16, 0xFFFF0000);
    std::vector<uint32_t> rt = ReadSurface(level);
    EXPECT_EQ(At(rt, 4, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(rt, 24, 24) & 0xFFFFFF, 0x0000FFu);

    // The texture stops being the target before it is used as a source.
    ASSERT_EQ(device_->SetRenderTarget(backBuffer, depth_), kOk);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, target);
    UsePointSampling(0);
    DrawRect(0, 0, 64, 64, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    std::vector<uint32_t> p = ReadTarget();
    // The 32 texels are stretched to 64 pixels, two pixels each: (8, 8) shows texel (4, 4), which
    // is red, and (48, 8) shows texel (24, 4), which is blue.
    EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(At(p, 48, 48) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 48, 8) & 0xFFFFFF, 0x0000FFu);
    // The depth surface must be at least as large as the target: 64 x 64 serves a target of 32 x
    // 32, the 16 x 16 one below does not.
    EXPECT_EQ(device_->SetRenderTarget(level, depth_), kOk) << "a larger depth surface fits";
    Surface* small = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(16, 16, kFmtD16, kMultiSampleNone, &small), kOk);
    EXPECT_EQ(device_->SetRenderTarget(level, small), kErrInvalidCall) << "a smaller one does not";
    // The back buffer is in place again before the surfaces of the texture are released.
    device_->SetRenderTarget(backBuffer, depth_);
    small->Release();
    backBuffer->Release();
    level->Release();
    target->Release();
}

TEST_F(DeviceDrawTest, GetFrontBufferReturnsTheLastPresentedPicture) {
    Surface* copy = nullptr;
    // The front picture is handed over as A8R8G8B8 in the size of the display area; the R5G6B5
    // surface at the end is refused.
    ASSERT_EQ(device_->CreateImageSurface(kWidth, kHeight, kFmtA8R8G8B8, &copy), kOk);
    device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    // Drawn after the present and not presented yet, so the copy must still be red.
    device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(device_->GetFrontBuffer(copy), kOk);
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    // The whole word is compared, alpha included: the copy comes back opaque.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[0], 0xFFFF0000u);
    copy->UnlockRect();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ASSERT_EQ(device_->GetFrontBuffer(copy), kOk);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    // The last pixel this time, so both ends of the picture have been looked at.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[kWidth * kHeight - 1], 0xFF00FF00u);
    copy->UnlockRect();
    copy->Release();
    Surface* wrong = nullptr;
    ASSERT_EQ(device_->CreateImageSurface(kWidth, kHeight, kFmtR5G6B5, &wrong), kOk);
    EXPECT_EQ(device_->GetFrontBuffer(wrong), kErrInvalidCall);
    wrong->Release();
}

// Each present counts once among the pictures presented, which another thread may read (a driver of the
// program waits on the count to know a frame was drawn after its input); a refused present does not count.
TEST_F(DeviceDrawTest, PresentsAreCountedForAnyThreadToRead) {
    // The count goes on over the life of the process, and other tests have presented too, so only
    // the difference is compared.
    const uint64_t before = PresentedFrames();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    uint64_t seen = 0;
    // join waits for the thread to end, so seen is written before it is read below.
    std::thread([&] { seen = PresentedFrames(); }).join();
    EXPECT_EQ(seen, before + 2);
    int dirty = 0;
    // The fourth argument has to be null; anything else is refused before a picture is counted.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, &dirty), kErrInvalidCall);
    EXPECT_EQ(PresentedFrames(), before + 2);
}

// Presenting trades the back buffer's texture for the front picture's instead of copying it; the back buffer
// must still read, draw over and present as the picture it held.
TEST_F(DeviceDrawTest, BackBufferKeepsItsPictureAcrossPresents) {
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, &backBuffer), kOk);
    Surface* front = nullptr;
    ASSERT_EQ(device_->CreateImageSurface(kWidth, kHeight, kFmtA8R8G8B8, &front), kOk);
    // Reads the copy in system memory, not the display: GetFrontBuffer has to be called before it
    // whenever the front picture may have changed. Rows are taken to be exactly kWidth words
    // apart.
    auto frontAt = [&](uint32_t x, uint32_t y) {
        LockedRect locked;
        EXPECT_EQ(front->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        const uint32_t word = static_cast<const uint32_t*>(locked.bits)[y * kWidth + x];
        front->UnlockRect();
        return word & 0xFFFFFF;
    };
    device_->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
    // Blue on the left half and red on the right make a picture in which both the kept and the
    // changed parts can be recognised later.
    DrawRect(0, 0, 32, 64, 0xFF0000FF);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);

    std::vector<uint32_t> p = ReadSurface(backBuffer);
    EXPECT_EQ(At(p, 8, 8) & 0xFFFFFF, 0x0000FFu) << "read right after the present";
    EXPECT_EQ(At(p, 48, 8) & 0xFFFFFF, 0xFF0000u);

    // The first draw after a present, and a small one: everything outside the 8 x 8 square has to
    // come from the picture just presented.
    DrawRect(0, 0, 8, 8, 0xFF00FF00);
    p = ReadSurface(backBuffer);
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x00FF00u) << "drawn over after the present";
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0x0000FFu) << "the rest of the picture is kept";
    EXPECT_EQ(At(p, 48, 48) & 0xFFFFFF, 0xFF0000u);
    ASSERT_EQ(device_->GetFrontBuffer(front), kOk);
    // Drawing over the back buffer must not reach the front picture, although the two traded
    // textures at the present.
    EXPECT_EQ(frontAt(4, 4), 0x0000FFu) << "the front still shows the presented picture";

    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    // Nothing is drawn between these two presents, so the second must show the same picture again
    // and not the older one the front held before.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ASSERT_EQ(device_->GetFrontBuffer(front), kOk);
    EXPECT_EQ(frontAt(4, 4), 0x00FF00u) << "presented twice without drawing";
    EXPECT_EQ(frontAt(48, 48), 0xFF0000u);

    // A rectangle copied in (a partial write) keeps the rest; a whole-surface write needs nothing kept.
    Surface* patch = nullptr;
    ASSERT_EQ(device_->CreateImageSurface(8, 8, kFmtX8R8G8B8, &patch), kOk);
    LockedRect locked;
    ASSERT_EQ(patch->LockRect(&locked, nullptr, 0), kOk);
    for (uint32_t i = 0; i < 64; ++i) {
        static_cast<uint32_t*>(locked.bits)[i] = 0xFFFFFFFF;
    }
    patch->UnlockRect();
    // Puts the 8 x 8 patch into the lower right corner, pixels 56 to 63.
    const Point at{56, 56};
    ASSERT_EQ(device_->CopyRects(patch, nullptr, 0, backBuffer, &at), kOk);
    p = ReadSurface(backBuffer);
    EXPECT_EQ(At(p, 60, 60) & 0xFFFFFF, 0xFFFFFFu);
    // The green square and the blue area come from earlier draws and have now lived through three
    // presents.
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0x0000FFu);
    patch->Release();

    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    // Covers the entire target, so nothing of the old picture is needed, but the front must go on
    // showing it, as the two checks after GetFrontBuffer confirm.
    device_->Clear(0, nullptr, kClearTarget, 0xFF404040, 1.0f, 0);
    p = ReadSurface(backBuffer);
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x404040u) << "a whole clear after the present";
    ASSERT_EQ(device_->GetFrontBuffer(front), kOk);
    EXPECT_EQ(frontAt(60, 60), 0xFFFFFFu);
    EXPECT_EQ(frontAt(16, 16), 0x0000FFu);

    // A clear of part of the viewport keeps the rest.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    // Clears an 8 x 8 corner right after the present. (16, 16) lies outside and must keep the grey
    // of the whole clear.
    const Rect corner{0, 0, 8, 8};
    device_->Clear(1, &corner, kClearTarget, 0xFF00FFFF, 1.0f, 0);
    p = ReadSurface(backBuffer);
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(At(p, 16, 16) & 0xFFFFFF, 0x404040u);
    front->Release();
    backBuffer->Release();
}

// The vertex range of an indexed draw is remembered per run of the index buffer; an index past the vertex
// buffer is refused whether the run was seen before or not, and a rewrite of the buffer forgets every run.
TEST_F(DeviceDrawTest, IndexedDrawsRefuseIndicesPastTheVerticesAfterRewrites) {
    // Four vertices, numbers 0 to 3, so index 4 is the first one that is out of range.
    const std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {64, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    VertexBuffer* vb = MakeVertexBuffer(v.data(), v.size() * sizeof(ScreenVertex), kScreenFvf);
    device_->SetVertexShader(kScreenFvf);
    device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    // More runs than the remembered table starts with, so that it grows while drawing.
    constexpr uint32_t kTriangles = 150;
    // Both index widths run through the same steps, since the indices are read from the buffer
    // differently for each.
    for (Format format : {kFmtIndex16, kFmtIndex32}) {
        const uint32_t size = format == kFmtIndex16 ? 2 : 4;
        IndexBuffer* ib = nullptr;
        ASSERT_EQ(
            device_->CreateIndexBuffer(kTriangles * 3 * size, kUsageWriteOnly, format, kPoolDefault, &ib),
            kOk);
        // Writes count indices from offset on, which lets a part of the buffer be rewritten.
        // hostile is the number of the triangle that gets the bad index.
        auto write = [&](uint32_t hostile, uint32_t offset, uint32_t count) {
            uint8_t* p = nullptr;
            ASSERT_EQ(ib->Lock(offset * size, count * size, &p, 0), kOk);
            for (uint32_t i = offset; i < offset + count; ++i) {
                // Triangles 0 1 2 and 0 2 3 by turns; the hostile one reads vertex 4 of 4.
                const uint32_t index =
                    i / 3 == hostile && i % 3 == 1 ? 4 : (i % 3 == 0 ? 0 : i % 3 + (i / 3) % 2);
                // For a good triangle the corners are 0, then 1 or 2, then 2 or 3, depending on
                // whether its number is even or odd. A 16-bit index goes through a variable of its
                // own size, so the bytes copied are the right ones in any byte order.
                if (size == 2) {
                    const auto half = static_cast<uint16_t>(index);
                    std::memcpy(p + (i - offset) * size, &half, size);
                } else {
                    std::memcpy(p + (i - offset) * size, &index, size);
                }
            }
            ASSERT_EQ(ib->Unlock(), kOk);
        };
        // One draw per triangle makes each of the 150 a run of its own. Just the hostile one may
        // fail, so a single bad index must not spoil its neighbours.
        auto drawAll = [&](uint32_t hostile) {
            for (uint32_t t = 0; t < kTriangles; ++t) {
                EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, t * 3, 1),
                          t == hostile ? kErrInvalidCall : kOk)
                    << "triangle " << t << " of " << (size * 8) << "-bit indices";
            }
        };
        device_->SetIndices(ib, 0);
        write(7, 0, kTriangles * 3);
        // The first pass meets every run for the first time, the second one meets runs already
        // remembered; the answers have to be the same.
        drawAll(7);
        drawAll(7);
        // Only the runs' bytes change: the hostile index moves to another triangle.
        write(kTriangles - 1, 7 * 3, 3 * (kTriangles - 7));
        // The rewrite began at triangle 7, index 21, and went to the end. Triangle 7 is good now
        // and triangle 149 is bad, so an answer remembered from before the rewrite would be wrong
        // for both.
        drawAll(kTriangles - 1);
        drawAll(kTriangles - 1);
        // Triangles 0 to 148 in one draw; the next call adds the last one and must be refused for
        // it.
        EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 0, kTriangles - 1), kOk)
            << "one run over every good triangle";
        EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 0, kTriangles), kErrInvalidCall);
        // With a base of 1, triangle 0 reads vertices 1 2 3 and still fits. Triangle 1 reads 1 3 4
        // and does not, though its indices have not changed and passed before.
        device_->SetIndices(ib, 1);
        EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 0, 1), kOk);
        EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 4, 3, 1), kErrInvalidCall)
            << "a remembered run moved past the vertices by the base vertex";
        device_->SetIndices(nullptr, 0);
        ib->Release();
    }
    device_->SetStreamSource(0, nullptr, 0);
    vb->Release();
}

TEST_F(DeviceDrawTest, DeviceLossRecoversThroughReset) {
    // Made before the loss and drawn after the reset, to see whether its texels come back.
    Texture* texture = MakeTexture(1, 1, kFmtA8R8G8B8, kPoolManaged, {0xFF00FF00});
    // A value other than the default, so that the return to the default can be noticed later.
    device_->SetRenderState(kRsZFunc, kCmpAlways);
    EXPECT_EQ(device_->TestCooperativeLevel(), kOk);

    device_->SimulateDeviceLoss();
    // The states run in order: lost while the display is away, then not reset once it is back,
    // then fine after a successful Reset. Presents fail in the first two.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(device_->Reset(&params_), kErrDeviceLost) << "cannot reset while the display is away";
    // Clears and draws report success while the device is lost, so a program may finish its frame
    // and learn of the loss at the next present.
    EXPECT_EQ(device_->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0), kOk)
        << "draws are dropped quietly";
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);

    device_->SimulateFocusReturn();
    // The display is back, but the device wants a Reset first. The present still reports a lost
    // device, so this call is the one that shows that a Reset can now work.
    EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceNotReset);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    PresentParameters bad = params_;
    bad.backBufferFormat = kFmtR8G8B8;
    // A refused Reset changes nothing: the device goes on waiting, and a second try with good
    // parameters can succeed.
    EXPECT_EQ(device_->Reset(&bad), kErrInvalidCall);
    EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceNotReset);

    PresentParameters smaller = params_;
    // Another size than before shows that the back buffer is made anew and not merely revived.
    smaller.backBufferWidth = 32;
    smaller.backBufferHeight = 16;
    ASSERT_EQ(device_->Reset(&smaller), kOk);
    EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
    uint32_t value = 0;
    device_->GetRenderState(kRsZFunc, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(kCmpLessEqual)) << "states are back to their defaults";
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, &backBuffer), kOk);
    SurfaceDesc desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 16u);
    backBuffer->Release();
    Surface* depth = nullptr;
    // The reset leaves no depth surface attached, the fixture's included.
    EXPECT_EQ(device_->GetDepthStencilSurface(&depth), kErrNotFound);

    // Reset has put lighting back to its default too, and Direct3D's default is on.
    device_->SetRenderState(kRsLighting, 0);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    device_->SetTexture(0, texture);
    DrawRect(0, 0, 32, 16, 0xFFFFFFFF);
    device_->SetTexture(0, nullptr);
    texture->Release();
    std::vector<uint32_t> p = ReadTarget();
    // The sample is near the far corner of the 32 x 16 picture, so the draw must have covered the
    // new size.
    EXPECT_EQ(At(p, 30, 14) & 0xFFFFFF, 0x00FF00u) << "a managed texture survives the reset";
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
}

TEST_F(DeviceDrawTest, LocksFollowPoolAndRectangleRules) {
    Texture* device = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, kFmtA8R8G8B8, kPoolDefault, &device), kOk);
    // Zero levels asks for the full chain: 8, 4, 2 and 1 texels wide, which makes four.
    EXPECT_EQ(device->GetLevelCount(), 4u);
    LockedRect locked;
    EXPECT_EQ(device->LockRect(0, &locked, nullptr, 0), kErrInvalidCall) << "default pool";
    Texture* system = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 2, 0, kFmtR5G6B5, kPoolSystemMem, &system), kOk);
    Rect rect{2, 3, 6, 5};
    // Levels are locked one by one; the second lock of level 1 fails until it is unlocked.
    ASSERT_EQ(system->LockRect(1, &locked, nullptr, 0), kOk);
    EXPECT_EQ(system->LockRect(1, &locked, nullptr, 0), kErrInvalidCall) << "already locked";
    system->UnlockRect(1);
    ASSERT_EQ(system->LockRect(0, &locked, &rect, 0), kOk);
    // The pitch is that of the whole row, 8 texels of 2 bytes, and not of the four texels in the
    // rectangle.
    EXPECT_EQ(locked.pitch, 16);
    system->UnlockRect(0);
    // The right edge is 9 in a level that is 8 wide.
    Rect outside{6, 6, 9, 8};
    EXPECT_EQ(system->LockRect(0, &locked, &outside, 0), kErrInvalidCall);
    Texture* dxt = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, kFmtDxt1, kPoolManaged, &dxt), kOk);
    // DXT stores blocks of 4 x 4 texels, so a rectangle has to start and end on multiples of four;
    // this one begins at 2.
    Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, &locked, &unaligned, 0), kErrInvalidCall);
    Rect block{4, 4, 8, 8};
    ASSERT_EQ(dxt->LockRect(0, &locked, &block, 0), kOk);
    // A row of 8 texels holds two blocks of 8 bytes each, 16 bytes in all, and the pitch counts
    // rows of blocks.
    EXPECT_EQ(locked.pitch, 16) << "two DXT1 blocks per row of blocks";
    dxt->UnlockRect(0);
    Texture* tooDeep = nullptr;
    // An 8 x 8 texture has four levels, so a fifth would be smaller than one texel.
    EXPECT_EQ(device_->CreateTexture(8, 8, 5, 0, kFmtA8R8G8B8, kPoolManaged, &tooDeep), kErrInvalidCall)
        << "more levels than the chain has";
    dxt->Release();
    system->Release();
    device->Release();
}

TEST_F(DeviceDrawTest, OversizedResourcesAreRefused) {
    VertexBuffer* vb = nullptr;
    // Sixteen bytes short of 4 GiB, so rounding the size up or adding to it would overflow 32
    // bits. Too many bytes count as lack of memory, while dimensions beyond the limits, as in the
    // texture and surface cases, are an invalid call.
    EXPECT_EQ(device_->CreateVertexBuffer(0xFFFFFFF0u, 0, kScreenFvf, kPoolDefault, &vb),
              kErrOutOfVideoMemory);
    // The pointer stays null, so there is nothing to release after the refusal.
    EXPECT_EQ(vb, nullptr);
    IndexBuffer* ib = nullptr;
    EXPECT_EQ(device_->CreateIndexBuffer(0xFFFFFFF0u, 0, kFmtIndex16, kPoolDefault, &ib),
              kErrOutOfVideoMemory);
    Texture* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(1u << 20, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture),
              kErrInvalidCall);
    Surface* surface = nullptr;
    // 100000 x 100000 x 4 bytes is 40 billion, far beyond 32 bits; computed in 32 bits the size
    // would wrap round to a smaller and wrong number.
    EXPECT_EQ(device_->CreateImageSurface(100000, 100000, kFmtA8R8G8B8, &surface), kErrInvalidCall);
    EXPECT_EQ(device_->CreateRenderTarget(1u << 20, 4, kFmtX8R8G8B8, kMultiSampleNone, false, &surface),
              kErrInvalidCall);
}

TEST_F(DeviceDrawTest, LevelSurfacesCountTheirReferencesOnTheTexture) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 2, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
    Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), kOk);
    // The texture's own reference and the one held for the level surface make two, and this adds
    // the third. The two releases then drop to the level's reference alone.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    SurfaceDesc desc;
    ASSERT_EQ(level->GetDesc(&desc), kOk) << "the level keeps the texture alive";
    // Level 1 of a 4 x 4 texture is 2 x 2.
    EXPECT_EQ(desc.width, 2u);
    // The last reference to both goes with the level, so texture must not be used after this line.
    EXPECT_EQ(level->Release(), 0u);
}

TEST_F(DeviceDrawTest, ScenesDoNotNest) {
    // No scene is open yet, so there is none to end. The second BeginScene fails without harming
    // the scene that is open, which the last EndScene still closes.
    EXPECT_EQ(device_->EndScene(), kErrInvalidCall);
    EXPECT_EQ(device_->BeginScene(), kOk);
    EXPECT_EQ(device_->BeginScene(), kErrInvalidCall);
    EXPECT_EQ(device_->EndScene(), kOk);
}

// The same fixture with a 16-bit back buffer of 32 x 32 instead of its usual one.
class SixteenBitDeviceTest : public DeviceTest {
protected:
    void SetUp() override { CreateDevice(32, 32, kFmtR5G6B5); }
};

TEST_F(SixteenBitDeviceTest, BackBufferHoldsFiveSixFiveColours) {
    // 0x80 in 5 bits is 16, 0x40 in 6 bits is 16 and 0x20 in 5 bits is 4: 16 x 2048 + 16 x 32 + 4
    // = 0x8204. The magenta square has red and blue full and no green, which is 0xF81F.
    device_->Clear(0, nullptr, kClearTarget, 0xFF804020, 1.0f, 0);
    DrawRect(0, 0, 8, 8, 0xFFFF00FF);
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, &backBuffer), kOk);
    Surface* copy = nullptr;
    ASSERT_EQ(device_->CreateImageSurface(32, 32, kFmtR5G6B5, &copy), kOk);
    ASSERT_EQ(device_->CopyRects(backBuffer, nullptr, 0, copy, nullptr), kOk);
    Surface* mismatched = nullptr;
    ASSERT_EQ(device_->CreateImageSurface(32, 32, kFmtX8R8G8B8, &mismatched), kOk);
    // CopyRects converts nothing: the sizes agree here, the formats do not.
    EXPECT_EQ(device_->CopyRects(backBuffer, nullptr, 0, mismatched, nullptr), kErrInvalidCall);
    mismatched->Release();
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    // Pixel (20, 20), which the magenta square does not reach: 20 rows down and 20 x 2 = 40 bytes
    // in, low byte first. This goes by the pitch.
    const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + 20 * locked.pitch;
    EXPECT_EQ(row[40] | row[41] << 8, 0x8204);
    EXPECT_EQ(static_cast<const uint16_t*>(locked.bits)[0], 0xF81F);
    copy->UnlockRect();
    // After a present the back buffer is still five-six-five and still holds its picture.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    DrawRect(8, 8, 16, 16, 0xFF00FF00);
    // The copy was taken before the present, so it is made again to see the back buffer as it is
    // now.
    ASSERT_EQ(device_->CopyRects(backBuffer, nullptr, 0, copy, nullptr), kOk);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    const auto* words = static_cast<const uint16_t*>(locked.bits);
    // Magenta from before the present, green (all six middle bits, 0x07E0) from the draw after it,
    // and the clear colour where neither square lies.
    EXPECT_EQ(words[0], 0xF81F);
    EXPECT_EQ(words[10 * 32 + 10], 0x07E0);
    EXPECT_EQ(words[20 * 32 + 20], 0x8204);
    copy->UnlockRect();
    copy->Release();
    backBuffer->Release();
}

} // namespace
} // namespace gfxtest
