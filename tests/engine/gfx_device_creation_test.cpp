/*
 * Checks how the global device is created, set up and torn down. The fixture supplies a windowed
 * device and an adapter record; the tests change flags on that record or fields of the device,
 * create the device or its resources again, and compare the stored parameters and caches with what
 * the device reports. Order matters in many of them: the strategy and adapter flags are set before
 * creation, and resources are released before they are made again. The rest covers the records
 * around the device, such as the polygon list, mode limits, adapter table and saved transforms.
 */
#include "gfx_device_fixture.h"

#include "engine/gfx_device_internal.h"
#include "engine/pixel_formats.h"
#include "engine/polygon2d.h"
#include "engine/scene.h"

namespace gfxdevicetest {
namespace {

TEST_F(GfxDeviceTest, CreatesAWindowedDeviceWithItsFormatsBackBufferAndDepthSurface) {
    EXPECT_NE(Device(), nullptr);
    EXPECT_EQ(gGfxDevice.presentParams.windowed, 1);
    EXPECT_EQ(gGfxDevice.presentParams.swapEffect, gfx::kSwapCopy);
    EXPECT_EQ(gGfxDevice.presentParams.backBufferFormat, gfx::kFmtX8R8G8B8);
    EXPECT_EQ(gGfxDevice.presentParams.backBufferCount, 1u);
    // Direct3D is not asked for an automatic depth buffer. The device makes its own surface, kept
    // in depthTexture and bound as the depth target, as the comparison further down shows.
    EXPECT_EQ(gGfxDevice.presentParams.enableAutoDepthStencil, 0);
    EXPECT_EQ(gGfxDevice.presentParams.autoDepthStencilFormat, gfx::kFmtD16);
    EXPECT_EQ(gGfxDevice.renderTargetFormat32, gfx::kFmtA8R8G8B8);
    EXPECT_EQ(gGfxDevice.renderTargetFormat16, gfx::kFmtA1R5G5B5);
    EXPECT_EQ(gGfxDevice.textureFormat565, gfx::kFmtR5G6B5);
    EXPECT_EQ(gGfxDevice.textureFormat555, gfx::kFmtX1R5G5B5);
    EXPECT_EQ(gGfxDevice.textureFormat32, gfx::kFmtX8R8G8B8);
    EXPECT_EQ(gGfxDevice.textureFormat32Alpha, gfx::kFmtA8R8G8B8);
    EXPECT_EQ(gGfxDevice.renderTargetFormatCode, kPixelArgb);
    EXPECT_EQ(gGfxDevice.GetRenderTargetFormatFor(0x200000), kPixelArgb);
    // One additional low bit turns a known request into an unknown one, which is answered with -1.
    EXPECT_EQ(gGfxDevice.GetRenderTargetFormatFor(0x200001), -1);

    ASSERT_NE(gGfxDevice.backBufferTexture, nullptr);
    EXPECT_EQ(gGfxDevice.backBufferTexture->flags, 0x40002u);
    EXPECT_EQ(gGfxDevice.backBufferTexture->format, 8u);
    EXPECT_EQ(gGfxDevice.backBufferTexture->width, kWidth);
    ASSERT_NE(gGfxDevice.depthTexture, nullptr);
    ASSERT_NE(gGfxDevice.depthTexture->renderTargetSurface, nullptr);
    EXPECT_EQ(gGfxDevice.depthTexture->flags & Texture::kKindRenderTarget, Texture::kKindRenderTarget);
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), gfx::kOk);
    EXPECT_EQ(depth, gGfxDevice.depthTexture->renderTargetSurface);
    // GetDepthStencilSurface adds a reference to the surface it returns, so the test gives that
    // reference back or the surface would outlive the device's own release.
    depth->Release();

    EXPECT_GE(gGfxDevice.GetTextureStageCount(), 2);
    // The stage caches are an array with this many entries, so a larger stage count would index
    // past its end.
    EXPECT_LE(gGfxDevice.GetTextureStageCount(), GfxDevice::kStageCacheCount);
    EXPECT_NE(gGfxDevice.capabilityFlags & GfxDevice::kCapResources, 0u);
    EXPECT_NE(gGfxDevice.capabilityFlags & GfxDevice::kCapZBias, 0u);
    EXPECT_NE(gGfxDevice.capabilityFlags & GfxDevice::kCapFogTable, 0u);
    EXPECT_EQ(gGfxDevice.GetDxtSupport() & GfxDevice::kCapDxt1, GfxDevice::kCapDxt1);
    EXPECT_EQ(gGfxDevice.GetDxtSupport() & ~GfxDevice::kDxtMask, 0u);
    EXPECT_EQ(gGfxDevice.zEnableValue, 1u);
    EXPECT_EQ(gGfxDevice.IsTileRenderer(), 0);
    EXPECT_EQ(gGfxDevice.squareTargetSide, 512);
    EXPECT_GT(adapter_->textureMemory, 0u);
    EXPECT_EQ(gGfxDevice.GetLightingSwitch(), 0);
}

// Compares the device's states with the caches beside them. The two must agree, because a value
// that matches its cache is not sent again, and a wrong cache would suppress a change that is
// needed.
TEST_F(GfxDeviceTest, DefaultStatesAreSetAndCachedAfterCreation) {
    EXPECT_EQ(RenderState(gfx::kRsCullMode), gfx::kCullCw);
    EXPECT_EQ(RenderState(gfx::kRsZFunc), gfx::kCmpLess);
    EXPECT_EQ(RenderState(gfx::kRsTextureFactor), 0xAFAFAFu);
    EXPECT_EQ(RenderState(gfx::kRsAlphaFunc), gfx::kCmpGreater);
    EXPECT_EQ(RenderState(gfx::kRsAlphaRef), 63u);
    EXPECT_EQ(RenderState(gfx::kRsLighting), 0u);
    EXPECT_EQ(RenderState(gfx::kRsColorVertex), 0u);
    EXPECT_EQ(RenderState(gfx::kRsZWriteEnable), 1u);
    EXPECT_EQ(gGfxDevice.renderFlagsCache, 256u);
    EXPECT_EQ(gGfxDevice.blendCache, 0x10002u);
    EXPECT_EQ(gGfxDevice.alphaRefCache, 63u);
    EXPECT_EQ(gGfxDevice.textureFactorCache, 0xAFAFAFu);
    for (uint32_t stage = 0; stage < GfxDevice::kStageCacheCount; ++stage) {
        EXPECT_EQ(StageState(stage, gfx::kTssColorOp), gfx::kTopDisable) << stage;
        EXPECT_EQ(StageState(stage, gfx::kTssAlphaOp), gfx::kTopDisable) << stage;
        EXPECT_EQ(StageState(stage, gfx::kTssTexCoordIndex), 0u) << stage;
        EXPECT_EQ(gGfxDevice.stageCaches[stage].sent.colorMode, 0) << stage;
    }
    EXPECT_EQ(StageState(0, gfx::kTssMinFilter), gfx::kTexfLinear);
    uint32_t fvf = 0;
    // With fixed-function processing, Direct3D 8 returns the vertex format code through the vertex
    // shader call, so the mesh format is what comes back here.
    Device()->GetVertexShader(&fvf);
    EXPECT_EQ(fvf, GfxDevice::kFvfMesh);
    EXPECT_EQ(gGfxDevice.screenVertexShader, GfxDevice::kFvfScreen);
    ASSERT_NE(gGfxDevice.boxEdgeIndices, nullptr);
    uint16_t* edges = gGfxDevice.LockIndexBuffer(gGfxDevice.boxEdgeIndices, 0, 24);
    ASSERT_NE(edges, nullptr);
    // A box has 12 edges of two indices each, 24 in all: four around corners 0 to 3, four around
    // corners 4 to 7, and four joining each corner n to n + 4.
    const std::vector<uint16_t> expected = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                            6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    EXPECT_EQ(std::vector<uint16_t>(edges, edges + 24), expected);
    gGfxDevice.UnlockIndexBuffer(gGfxDevice.boxEdgeIndices);
}

// adapterFlagsOff names the bits removed from the adapter record for this row; 0 leaves the record
// as it was found.
struct SwapCase {
    const char* name;
    uint32_t deviceFlags;
    uint32_t adapterFlagsOff;
    gfx::SwapEffect expected;
};

TEST_F(GfxDeviceTest, WindowedSwapEffectFollowsVerticalSyncAndTheAdaptersIntervals) {
    const SwapCase cases[] = {
        {"no vertical sync", GfxDevice::kDeviceWindowed, 0, gfx::kSwapCopy},
        {"vertical sync with interval one", GfxDevice::kDeviceWindowed | GfxDevice::kDeviceVSync, 0,
         gfx::kSwapCopyVsync},
        {"vertical sync without interval one", GfxDevice::kDeviceWindowed | GfxDevice::kDeviceVSync,
         AdapterInfo::kFlagIntervalOne, gfx::kSwapCopy},
    };
    // The last row removes this flag. If the adapter lacked it from the start, the two vertical
    // sync rows would test the same thing.
    ASSERT_NE(adapter_->flags & AdapterInfo::kFlagIntervalOne, 0u);
    const uint32_t original = adapter_->flags;
    for (const SwapCase& c : cases) {
        // Each row starts from the saved flags, so a bit removed for one row does not carry over
        // into the next.
        adapter_->flags = original & ~c.adapterFlagsOff;
        ASSERT_EQ(CreateDevice(c.deviceFlags), kEngineOk) << c.name << ": " << ErrorText();
        EXPECT_EQ(gGfxDevice.presentParams.swapEffect, c.expected) << c.name;
        EXPECT_EQ(gGfxDevice.presentParams.multiSampleType, gfx::kMultiSampleNone) << c.name;
        EXPECT_EQ(gGfxDevice.presentParams.fullScreenRefreshRateInHz, 0u) << c.name;
    }
}

struct ProcessingCase {
    const char* name;
    bool hardwareTransform;
    int32_t strategy;
    int32_t expectedMode;
    bool softwareUsage;
};

// Without transform hardware the mode is 0 whatever the strategy. With it, strategy 2 gives mode 2
// and strategies 0 and 1 give mode 1.
TEST_F(GfxDeviceTest, VertexProcessingFollowsTransformHardwareAndStrategy) {
    const ProcessingCase cases[] = {
        {"no hardware transform and lighting", false, 2, 0, true},
        {"hardware transform, strategy 2", true, 2, 2, false},
        {"hardware transform, strategy 1", true, 1, 1, false},
        {"hardware transform, strategy 0", true, 0, 1, false},
    };
    const uint32_t original = adapter_->flags;
    for (const ProcessingCase& c : cases) {
        adapter_->flags = c.hardwareTransform ? original : (original & ~AdapterInfo::kFlagHwTransformLight);
        // The strategy is set before the device is created, because creation is where the
        // processing mode is chosen.
        gGfxDevice.SetVertexBufferStrategy(c.strategy);
        ASSERT_EQ(CreateDevice(), kEngineOk) << c.name;
        EXPECT_EQ(gGfxDevice.vertexProcessingMode, c.expectedMode) << c.name;
        VertexBuffer buffer;
        buffer.capacity = 4;
        buffer.stride = 24;
        buffer.vertexFormat = GfxDevice::kFvfLine;
        buffer.flags = 0x2;
        ASSERT_EQ(gGfxDevice.CreateVertexBuffer(&buffer), kEngineOk) << c.name;
        gfx::VertexBufferDesc desc;
        buffer.buffer->GetDesc(&desc);
        // A buffer made under mode 0 must carry the software processing usage, and under the
        // hardware modes it must not. Creating a real buffer shows that the mode reaches buffer
        // creation as well.
        EXPECT_EQ((desc.usage & gfx::kUsageSoftwareProcessing) != 0, c.softwareUsage) << c.name;
        EXPECT_NE(desc.usage & gfx::kUsageWriteOnly, 0u) << c.name;
        gGfxDevice.ReleaseVertexBuffer(&buffer);
    }
}

// Uses no fixture, since the flags are turned into a sample type without a device.
TEST(GfxDeviceMultisampleTest, OnlyTheFirstLevelAskedForIsTried) {
    struct Case {
        uint32_t flags;
        gfx::MultiSampleType expected;
    };
    // When two levels are asked for, the one with fewer samples wins, whatever the value of its
    // bit: 0x40 | 0x100 gives 3 samples, although 0x40 alone gives 4. Flags that name no level
    // give none.
    const Case cases[] = {
        {0x20 | 0x40, gfx::kMultiSample2}, {0x40 | 0x100, gfx::kMultiSample3},
        {0x40, gfx::kMultiSample4},        {0x400 | 0x100000, gfx::kMultiSample6},
        {0x100000, gfx::kMultiSample16},   {0x80 | 0x2, gfx::kMultiSampleNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfxdevice::SamplesOfFlags(c.flags), c.expected) << std::hex << c.flags;
    }
}

TEST_F(GfxDeviceTest, MultisamplingTheAdapterCannotDoIsLeftOff) {
    // The levels are switched on by hand in the adapter record. Creation must still succeed, with
    // multisampling off both in the parameters and in the render state.
    adapter_->flags |= AdapterInfo::kFlagMultiSample2 | AdapterInfo::kFlagMultiSample4;
    ASSERT_EQ(CreateDevice(GfxDevice::kDeviceWindowed | 0x20 | 0x40), kEngineOk);
    EXPECT_EQ(gGfxDevice.presentParams.multiSampleType, gfx::kMultiSampleNone);
    EXPECT_EQ(gGfxDevice.presentParams.swapEffect, gfx::kSwapCopy);
    EXPECT_EQ(RenderState(gfx::kRsMultiSampleAntialias), 0u);
}

TEST_F(GfxDeviceTest, ASecondCreationReleasesTheFirstDeviceAndListsTheAdaptersAgain) {
    gfx::Device* first = Device();
    VertexBuffer* firstQuad = gGfxDevice.quadBuffer;
    ASSERT_NE(firstQuad, nullptr);
    // Emptying the table makes the second creation list the adapters again; the count is checked
    // to be at least 1 afterwards.
    gGfxDevice.adapterCount = 0;
    gGfxDevice.SetVertexBufferStrategy(2);
    BufferPair pair;
    pair.vertexCount = 10;
    pair.indexCount = 12;
    // This pair is still held while the device is replaced. It is released only at the end, so a
    // pair from the earlier device must still be releasable then.
    ASSERT_EQ(gGfxDevice.AllocateBuffers(&pair), kEngineOk);

    ASSERT_EQ(CreateDevice(), kEngineOk);
    EXPECT_NE(Device(), nullptr);
    EXPECT_GE(gGfxDevice.GetAdapterCount(), 1);
    EXPECT_NE(gGfxDevice.capabilityFlags & GfxDevice::kCapResources, 0u);
    ASSERT_NE(gGfxDevice.quadBuffer, nullptr);
    // The pools of the first device were freed with it; a new pair opens a new pool buffer.
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0], nullptr);
    BufferPair second;
    second.vertexCount = 10;
    second.indexCount = 12;
    ASSERT_EQ(gGfxDevice.AllocateBuffers(&second), kEngineOk);
    // The new pool starts empty. Had the earlier pool survived, its 10 handed-out vertices would
    // have put this pair at 10.
    EXPECT_EQ(second.firstVertex, 0);
    gGfxDevice.ReleaseBuffers(&second);
    gGfxDevice.ReleaseBuffers(&pair);
    (void)first;
}

TEST_F(GfxDeviceTest, CreationRefusesAMissingAdapter) {
    EXPECT_EQ(gGfxDevice.CreateDevice(nullptr, nullptr, kWidth, kHeight, 8, GfxDevice::kDeviceWindowed, 0),
              kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");
    // The fixture had a device before this call. A refused creation leaves none, so a caller
    // cannot go on using the earlier one.
    EXPECT_EQ(Device(), nullptr);
}

TEST_F(GfxDeviceTest, DepthSurfacesNeedTheirRecords) {
    Texture depth;
    // The refusal comes from the missing texture record, not from the null first argument, which
    // the successful call below passes too.
    EXPECT_EQ(gGfxDevice.CreateDepthSurface(nullptr, nullptr, &depth, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");
    // The next failure has the same message, so the text is cleared first; otherwise the check
    // could pass on the earlier one.
    ClearEngineErrorText();
    // A record that holds no surface cannot be released and is reported as an error.
    EXPECT_EQ(gGfxDevice.ReleaseDepthSurface(&depth), kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");

    EXPECT_EQ(gGfxDevice.CreateDepthSurface(nullptr, gGfxDevice.backBufferTexture, &depth, 0), kEngineOk);
    ASSERT_NE(depth.renderTargetSurface, nullptr);
    gfx::SurfaceDesc desc;
    depth.renderTargetSurface->GetDesc(&desc);
    EXPECT_EQ(desc.format, gfx::kFmtD32);
    // The depth surface takes its size from the texture record it is made for, here the back
    // buffer.
    EXPECT_EQ(desc.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(gGfxDevice.ReleaseDepthSurface(&depth), kEngineOk);
    EXPECT_EQ(depth.renderTargetSurface, nullptr);
    EXPECT_EQ(depth.flags & Texture::kKindRenderTarget, 0u);
}

TEST_F(GfxDeviceTest, SquareTargetsTakeTheSideOfTheAdapterKind) {
    struct Case {
        int32_t tile;
        int32_t side;
    };
    for (const Case c : {Case{0, 512}, Case{1, 256}}) {
        Scene scene;
        // CreateResources does nothing while the resources exist, so they are released before the
        // tile setting and the side are changed.
        gGfxDevice.ReleaseResources(nullptr);
        gGfxDevice.tileRenderer = c.tile;
        gGfxDevice.squareTargetSide = c.side;
        ASSERT_EQ(gGfxDevice.CreateResources(&scene), kEngineOk);
        for (Texture* target : gGfxDevice.squareTargets) {
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->width, c.side);
            EXPECT_EQ(target->height, c.side);
            EXPECT_EQ(target->flags & 0x80408u, 0x80408u);
            EXPECT_NE(target->deviceTexture, nullptr);
        }
        // A tile renderer starts with a mip bias of -2 on the first stage, other adapters with 0.
        EXPECT_EQ(gGfxDevice.stageCaches[0].sent.lodBias, c.tile != 0 ? -2.0f : 0.0f);
        // Of the two bits in the mask, only 0x400000 may be set once the resources are made.
        EXPECT_EQ(scene.settings & 0x600000u, 0x400000u);
        gGfxDevice.ReleaseResources(&scene);
        EXPECT_EQ(gGfxDevice.squareTargets[0], nullptr);
        // Releasing marks the scene that is passed in, so that its settings show the resources are
        // gone.
        EXPECT_NE(scene.settings & 0x10000u, 0u);
    }
}

TEST_F(GfxDeviceTest, ResourcesAreMadeOnceUntilReleased) {
    VertexBuffer* quad = gGfxDevice.quadBuffer;
    // A second call reports success but keeps the same quad buffer and sends no render states.
    EXPECT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk);
    EXPECT_EQ(gGfxDevice.quadBuffer, quad);
    EXPECT_EQ(TotalRenderStateSends(), 0u);
    gGfxDevice.ReleaseResources(nullptr);
    EXPECT_EQ(gGfxDevice.quadBuffer, nullptr);
    EXPECT_EQ(gGfxDevice.lineBuffer, nullptr);
    EXPECT_EQ(gGfxDevice.boxEdgeIndices, nullptr);
    EXPECT_EQ(gGfxDevice.capabilityFlags & GfxDevice::kCapResources, 0u);
    EXPECT_EQ(gGfxDevice.zWriteCache, 1u);
    EXPECT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk);
    EXPECT_NE(gGfxDevice.quadBuffer, nullptr);
}

TEST_F(GfxDeviceTest, PolygonListKeepsOrderAndTheirBuffersFollowTheResources) {
    Polygon2D a;
    Polygon2D b;
    Polygon2D c;
    // New polygons go to the end of the doubly linked list, giving a, b, c. Removing the head
    // moves polygonList to b, and removing the tail clears b's next link.
    EXPECT_EQ(gGfxDevice.RegisterPolygon2D(&a), &a);
    gGfxDevice.RegisterPolygon2D(&b);
    gGfxDevice.RegisterPolygon2D(&c);
    EXPECT_EQ(gGfxDevice.polygonList, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(c.previous, &b);
    gGfxDevice.UnregisterPolygon2D(&a);
    EXPECT_EQ(gGfxDevice.polygonList, &b);
    EXPECT_EQ(b.previous, nullptr);
    gGfxDevice.UnregisterPolygon2D(&c);
    EXPECT_EQ(b.next, nullptr);

    VertexBuffer buffer;
    buffer.capacity = 16;
    buffer.stride = 28;
    buffer.vertexFormat = GfxDevice::kFvfScreen;
    buffer.flags = 0x22;
    ASSERT_EQ(gGfxDevice.CreateVertexBuffer(&buffer), kEngineOk);
    // The polygon only points to this record. Since b is registered, releasing the resources
    // reaches the buffer through the list and frees it.
    b.vertexBuffer = &buffer;
    gGfxDevice.ReleaseResources(nullptr);
    EXPECT_EQ(buffer.buffer, nullptr);
    // The record kept its capacity, stride, format and flags, so the buffer can be made again from
    // them. Its contents are lost, which is why the polygon is marked as changed and has to be
    // filled again.
    ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk);
    EXPECT_NE(buffer.buffer, nullptr);
    EXPECT_NE(b.flags & Polygon2D::kFlagChanged, 0u);
    // The polygons live on the stack, so the last one leaves the list before it goes out of scope;
    // the global device would otherwise keep a dangling pointer.
    gGfxDevice.UnregisterPolygon2D(&b);
    gGfxDevice.ReleaseVertexBuffer(&buffer);
    EXPECT_EQ(gGfxDevice.polygonList, nullptr);
}

TEST_F(GfxDeviceTest, ModeLimitsKeepWhatANegativeArgumentNames) {
    // The order is minimum width, minimum height, maximum width, maximum height. Only the third is
    // given, so the other three keep 640, 480 and 1200.
    gGfxDevice.SetModeLimits(-1, -1, 800, -1);
    EXPECT_EQ(gGfxDevice.minModeWidth, 640);
    EXPECT_EQ(gGfxDevice.minModeHeight, 480);
    EXPECT_EQ(gGfxDevice.maxModeWidth, 800);
    EXPECT_EQ(gGfxDevice.maxModeHeight, 1200);
}

TEST_F(GfxDeviceTest, AdapterInformationListsOnlyModesWithinTheLimits) {
    EXPECT_NE(adapter_->flags & AdapterInfo::kFlagX888, 0u);
    EXPECT_NE(adapter_->flags & AdapterInfo::kFlagHwTransformLight, 0u);
    EXPECT_NE(adapter_->flags & AdapterInfo::kFlagHwRasterization, 0u);
    EXPECT_NE(adapter_->flags & AdapterInfo::kFlagCanRenderWindowed, 0u);
    EXPECT_EQ(adapter_->flags & AdapterInfo::kMultiSampleFlags, 0u);
    int32_t width = 0;
    int32_t height = 0;
    int32_t code = 0;
    ASSERT_EQ(gGfxDevice.GetDesktopMode(&width, &height, &code), kEngineOk);
    EXPECT_EQ(code, kPixelArgb);
    EXPECT_GT(adapter_->modeCount, 0);
    for (DisplayMode* mode = adapter_->modes; mode != nullptr; mode = mode->next) {
        EXPECT_TRUE(mode->format == kPixel565 || mode->format == kPixelArgb);
        EXPECT_GE(mode->width, 640);
        EXPECT_LE(mode->height, 1200);
    }
    // Limits that exclude the desktop's size leave no mode of it.
    gGfxDevice.SetModeLimits(-1, -1, width - 1, -1);
    AdapterInfo narrow(0);
    ASSERT_EQ(gGfxDevice.FillAdapterInfo(&narrow), kEngineOk);
    for (DisplayMode* mode = narrow.modes; mode != nullptr; mode = mode->next) {
        EXPECT_LT(mode->width, width);
    }
    // The output pointers are optional; a caller may pass null for the values it does not want.
    EXPECT_EQ(gGfxDevice.GetDesktopMode(nullptr, nullptr, nullptr), kEngineOk);
}

TEST_F(GfxDeviceTest, AdapterTableHoldsAtMostFourRecords) {
    gGfxDevice.EnumerateAdapters();
    const int32_t count = gGfxDevice.GetAdapterCount();
    ASSERT_GE(count, 1);
    const DeviceAdapter* first = gGfxDevice.GetAdapter(0);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->maxTextureWidth, 512);
    EXPECT_NE(first->formatBits & AdapterInfo::kFlagX888, 0u);
    EXPECT_STRNE(first->description, "");
    // Valid indices run from 0 to count - 1. The count itself and negative values give null rather
    // than a neighbouring record.
    EXPECT_EQ(gGfxDevice.GetAdapter(count), nullptr);
    EXPECT_EQ(gGfxDevice.GetAdapter(-1), nullptr);
    DeviceAdapter extra;
    extra.adapterIndex = 7;
    // At least one adapter is already listed, so five more go past the limit. The surplus is
    // dropped and the count stays at the maximum.
    for (int i = 0; i < 5; ++i) {
        gGfxDevice.AddAdapter(extra);
    }
    EXPECT_EQ(gGfxDevice.GetAdapterCount(), GfxDevice::kMaxAdapters);
}

TEST_F(GfxDeviceTest, MipLodBiasGoesToEachStageOnceAndNotWithoutADevice) {
    gGfxDevice.SetMipLodBias(-0.5f);
    for (int32_t stage = 0; stage < gGfxDevice.GetTextureStageCount(); ++stage) {
        EXPECT_EQ(gGfxDevice.stageStateSends[stage][gfx::kTssMipMapLodBias], 1u) << stage;
        // The state is a 32-bit integer that carries the bits of the float, so -0.5 is compared as
        // 0xBF000000 and not as a converted number.
        EXPECT_EQ(StageState(static_cast<uint32_t>(stage), gfx::kTssMipMapLodBias), gfx::FloatBits(-0.5f));
    }
    // With the counters back at 0, sending the same bias again must add nothing, which shows that
    // the cached value is compared first.
    gGfxDevice.ResetSendCounters();
    gGfxDevice.SetMipLodBias(-0.5f);
    EXPECT_EQ(TotalStageStateSends(), 0u);
    EXPECT_EQ(gGfxDevice.mipLodBias, -0.5f);

    gGfxDevice.ReleaseDevice();
    // Without a device the call changes nothing, not even the stored bias, which stays at -0.5.
    gGfxDevice.SetMipLodBias(1.0f);
    EXPECT_EQ(gGfxDevice.mipLodBias, -0.5f);
}

TEST_F(GfxDeviceTest, TransformsAreSavedAndRestoredWithTheViewport) {
    Matrix4 view = IdentityMatrix();
    view.m[3][0] = 5.0f;
    Matrix4 projection = IdentityMatrix();
    projection.m[2][3] = 1.0f;
    // Number 2 is read back below as the view matrix and number 4 as the projection. Each has one
    // unusual element, so a mix-up between the two would show.
    gGfxDevice.SetTransform(2, view);
    gGfxDevice.SetTransform(4, projection);
    gGfxDevice.SetTransform(3, IdentityMatrix());
    // Saving comes before the matrices and viewport are overwritten; saved later, the identity
    // matrices would be what is restored.
    gGfxDevice.SaveTransforms();
    gGfxDevice.SetTransform(2, IdentityMatrix());
    gGfxDevice.SetTransform(4, IdentityMatrix());
    gfx::Viewport small{1, 2, 10, 20, 0.0f, 1.0f};
    Device()->SetViewport(&small);
    gGfxDevice.RestoreTransforms();
    gfx::Matrix m;
    Device()->GetTransform(gfx::kTsView, &m);
    EXPECT_EQ(m.m[3][0], 5.0f);
    Device()->GetTransform(gfx::kTsProjection, &m);
    EXPECT_EQ(m.m[2][3], 1.0f);
    gfx::Viewport viewport;
    Device()->GetViewport(&viewport);
    // The viewport was narrowed to 10 pixels after the save, so the full width can only come from
    // the restore.
    EXPECT_EQ(viewport.width, static_cast<uint32_t>(kWidth));
}

TEST_F(GfxDeviceTest, LightsStayUnusedAndVertexShadersAreTheFixedFormat) {
    // The light calls report success, accept null and send no render states, so callers need not
    // check whether lights are supported.
    EXPECT_EQ(gGfxDevice.CreateLight(nullptr), kEngineOk);
    EXPECT_EQ(gGfxDevice.SetLight(nullptr), kEngineOk);
    EXPECT_EQ(gGfxDevice.EnableLights(3), kEngineOk);
    EXPECT_EQ(gGfxDevice.SetAmbient(0xFFFFFF), kEngineOk);
    EXPECT_EQ(TotalRenderStateSends(), 0u);
    EXPECT_EQ(gGfxDevice.CreateVertexShaders(), kEngineOk);
    EXPECT_EQ(gGfxDevice.screenVertexShader, GfxDevice::kFvfScreen);
    EXPECT_EQ(gGfxDevice.fixedColorShader, 0u);
    EXPECT_EQ(gGfxDevice.directionalLightShader, 0u);
    // With the switch on, creating the shaders fails, and the failing result is kept in lastResult
    // for the caller to inspect.
    gGfxDevice.vertexShaderSwitch = 1;
    EXPECT_EQ(gGfxDevice.CreateVertexShaders(), kEngineError);
    EXPECT_TRUE(gfx::Failed(gGfxDevice.lastResult));
}

// Runs without the fixture, so there is neither a Direct3D object nor a device. Both releases must
// cope with that, while asking for the desktop mode is an error with its own message.
TEST(GfxDeviceDirect3DTest, ReleasingWithoutAnObjectIsHarmless) {
    EXPECT_EQ(gGfxDevice.ReleaseDirect3D(), kEngineOk);
    gGfxDevice.ReleaseDevice();
    EXPECT_EQ(gGfxDevice.device, nullptr);
    int32_t width = 0;
    EXPECT_EQ(gGfxDevice.GetDesktopMode(&width, nullptr, nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not get current display mode");
}

} // namespace
} // namespace gfxdevicetest
