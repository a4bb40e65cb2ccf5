/*
 * Checks that the engine sends a state only when it differs from what its caches hold, and that
 * views drawn from material lists give the right pixels. The first tests call the setters
 * directly, then compare the send counters with values read back from the device. The later ones
 * use a fixture that queues quads in a scene's render lists and draws them with DrawViewMaterials
 * between BeginScene and EndScene. Counters add up until ResetSendCounters is called, so the
 * expected numbers depend on where the last reset was. The last tests lose the device and bring it
 * back through RecoverLostDevice.
 */
#include "gfx_device_fixture.h"

#include <array>
#include <utility>

#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace gfxdevicetest {
namespace {

using Sends = std::vector<std::pair<gfx::RenderState, uint32_t>>;

// The render states sent since the counters were reset, as (state, count) for every state sent.
Sends RenderStatesSent() {
    // The list comes out in ascending state number. Expected lists are compared element by
    // element, so they have to be written in that order too.
    Sends sent;
    for (uint32_t s = 0; s < gfx::kRenderStateCount; ++s) {
        if (gGfxDevice.renderStateSends[s] != 0) {
            sent.emplace_back(static_cast<gfx::RenderState>(s), gGfxDevice.renderStateSends[s]);
        }
    }
    return sent;
}

// The arguments of one SetRenderFlags call. The blend word holds the source factor in its low half
// and the destination factor in its high half: 0x60005 is source 5, destination 6.
struct FlagStep {
    uint32_t flags;
    uint32_t blend;
    uint32_t alphaRef;
};

// The expected list holds what the step sends, while deviceValues holds what the device must
// report afterwards. The two differ when a value was already in place and needed no send.
struct FlagCase {
    const char* name;
    std::vector<FlagStep> before; // sent first, counters reset afterwards
    FlagStep step;
    Sends expected;
    std::vector<std::pair<gfx::RenderState, uint32_t>> deviceValues;
};

TEST_F(GfxDeviceTest, RenderFlagsSendOnlyWhatChanges) {
    using namespace platform::gfx;
    // Going from 0x60005 to 0x60002 changes only the source factor, so one send is enough. With
    // blending off the step's own blend word is not used: the factors return to 2 and 1 (ONE,
    // ZERO), and if they are already there only the enable state goes out. Additive blending needs
    // ONE, ONE, and as the source factor is ONE from the start, only the destination factor and
    // the enable state are sent.
    const FlagCase cases[] = {
        {"same flags, another blend word",
         {{0x900, 0x60005, 0}},
         {0x900, 0x60002, 0},
         {{kRsSrcBlend, 1}},
         {{kRsSrcBlend, 2}, {kRsDestBlend, 6}}},
        {"same flags, both factors new",
         {{0x900, 0x60005, 0}},
         {0x900, 0x10009, 0},
         {{kRsSrcBlend, 1}, {kRsDestBlend, 1}},
         {{kRsSrcBlend, 9}, {kRsDestBlend, 1}}},
        {"blending off with ONE, ZERO cached",
         {{0x900, 0x10002, 0}},
         {0x100, 0x60005, 0},
         {{kRsAlphaBlendEnable, 1}},
         {{kRsAlphaBlendEnable, 0}}},
        {"blending off restores ONE, ZERO",
         {{0x900, 0x60005, 0}},
         {0x100, 0, 0},
         {{kRsSrcBlend, 1}, {kRsDestBlend, 1}, {kRsAlphaBlendEnable, 1}},
         {{kRsAlphaBlendEnable, 0}, {kRsSrcBlend, 2}, {kRsDestBlend, 1}}},
        {"flat after Gouraud", {{0x100, 0, 0}}, {0x110, 0, 0}, {{kRsShadeMode, 1}}, {{kRsShadeMode, 1}}},
        {"clearing flat sends nothing", {{0x110, 0, 0}}, {0x100, 0, 0}, {}, {{kRsShadeMode, 1}}},
        {"alpha test with its reference",
         {},
         {0x101, 0, 40},
         {{kRsAlphaTestEnable, 1}, {kRsAlphaRef, 1}},
         {{kRsAlphaTestEnable, 1}, {kRsAlphaRef, 40}}},
        {"alpha reference alone", {{0x101, 0, 40}}, {0x101, 0, 41}, {{kRsAlphaRef, 1}}, {{kRsAlphaRef, 41}}},
        {"nothing new", {{0x101, 0, 40}}, {0x101, 0, 40}, {}, {}},
        {"no culling and back", {{0x104, 0, 0}}, {0x100, 0, 0}, {{kRsCullMode, 1}}, {{kRsCullMode, 2}}},
        {"specular", {}, {0x500, 0, 0}, {{kRsSpecularEnable, 1}}, {{kRsSpecularEnable, 1}}},
        {"additive blending",
         {},
         {0x1100, 0, 0},
         {{kRsDestBlend, 1}, {kRsAlphaBlendEnable, 1}},
         {{kRsAlphaBlendEnable, 1}, {kRsSrcBlend, 2}, {kRsDestBlend, 2}}},
        {"additive blending ends with its flag",
         {{0x1100, 0, 0}},
         {0x100, 0, 0},
         {{kRsDestBlend, 1}, {kRsAlphaBlendEnable, 1}},
         {{kRsAlphaBlendEnable, 0}, {kRsSrcBlend, 2}, {kRsDestBlend, 1}}},
    };
    for (const FlagCase& c : cases) {
        // A new device for each case puts device and caches back to their initial values, so no
        // case depends on the one before it.
        ASSERT_EQ(CreateDevice(), kEngineOk);
        for (const FlagStep& s : c.before) {
            gGfxDevice.SetRenderFlags(s.flags, s.blend, s.alphaRef);
        }
        gGfxDevice.ResetSendCounters();
        gGfxDevice.SetRenderFlags(c.step.flags, c.step.blend, c.step.alphaRef);
        EXPECT_EQ(RenderStatesSent(), c.expected) << c.name;
        for (const auto& [state, value] : c.deviceValues) {
            EXPECT_EQ(RenderState(state), value) << c.name << " state " << state;
        }
        // The cache takes the new flags even when nothing was sent. After "clearing flat sends
        // nothing" it holds 0x100 while the device still reports shade mode 1.
        EXPECT_EQ(gGfxDevice.renderFlagsCache, c.step.flags) << c.name;
    }
}

TEST_F(GfxDeviceTest, ColourModeThreeOnlyCachesAndALaterModeSendsWhatDiffers) {
    RenderStateCache& cache = gGfxDevice.stageCaches[0];
    // Mode 3 is remembered as the sent mode although the device hears nothing of it, so the device
    // keeps its earlier operation until another mode arrives.
    cache.SetColorMode(3);
    EXPECT_EQ(cache.sent.colorMode, 3);
    EXPECT_EQ(TotalStageStateSends(), 0u);
    cache.SetColorMode(4);
    // After the initialisation only COLOROP differs (TEXTURE and CURRENT are already the arguments).
    EXPECT_EQ(TotalStageStateSends(), 1u);
    EXPECT_EQ(gGfxDevice.stageStateSends[0][gfx::kTssColorOp], 1u);
    EXPECT_EQ(StageState(0, gfx::kTssColorOp), gfx::kTopModulate);
    cache.SetColorMode(4);
    // Neither a repeated mode nor -1 sends anything.
    cache.SetColorMode(-1);
    EXPECT_EQ(TotalStageStateSends(), 1u);
    // Mode 6 replaces only the second argument with TFACTOR; the first is still right and is not
    // sent again.
    cache.SetColorMode(6);
    EXPECT_EQ(gGfxDevice.stageStateSends[0][gfx::kTssColorArg2], 1u);
    EXPECT_EQ(gGfxDevice.stageStateSends[0][gfx::kTssColorArg1], 0u);
    EXPECT_EQ(StageState(0, gfx::kTssColorArg2), gfx::kTaTFactor);
    // Mode 5 selects the first argument alone. The second plays no part in that operation and
    // still reads TFACTOR, as after mode 6.
    cache.SetColorMode(5);
    EXPECT_EQ(StageState(0, gfx::kTssColorOp), gfx::kTopSelectArg1);
    EXPECT_EQ(StageState(0, gfx::kTssColorArg1), gfx::kTaTFactor);
    EXPECT_EQ(StageState(0, gfx::kTssColorArg2), gfx::kTaTFactor);
}

TEST_F(GfxDeviceTest, StageSettersCacheTheirModes) {
    RenderStateCache& cache = gGfxDevice.stageCaches[1];
    // One setter call with the total sends of its state so far, not the sends of that call alone.
    // The steps build on each other, so their order matters.
    struct Step {
        void (RenderStateCache::*set)(int32_t);
        int32_t value;
        gfx::TextureStageState state;
        uint32_t sends;
        uint32_t deviceValue;
    };
    // A repeated value leaves the total as it was. Address mode 7 sends nothing, and the device
    // stays at MIRROR. Address V mode 0 needs no send because WRAP is already set. For the
    // coordinate index, -1 leaves the device's value alone.
    const Step steps[] = {
        {&RenderStateCache::SetAddressU, 1, gfx::kTssAddressU, 1, gfx::kTaddressClamp},
        {&RenderStateCache::SetAddressU, 1, gfx::kTssAddressU, 1, gfx::kTaddressClamp},
        {&RenderStateCache::SetAddressU, 2, gfx::kTssAddressU, 2, gfx::kTaddressMirror},
        {&RenderStateCache::SetAddressU, 7, gfx::kTssAddressU, 2, gfx::kTaddressMirror},
        {&RenderStateCache::SetAddressV, 0, gfx::kTssAddressV, 0, gfx::kTaddressWrap},
        {&RenderStateCache::SetAddressV, 1, gfx::kTssAddressV, 1, gfx::kTaddressClamp},
        {&RenderStateCache::SetMipFilter, 1, gfx::kTssMipFilter, 1, gfx::kTexfLinear},
        {&RenderStateCache::SetMipFilter, 1, gfx::kTssMipFilter, 1, gfx::kTexfLinear},
        {&RenderStateCache::SetTexCoordIndex, 1, gfx::kTssTexCoordIndex, 1, 1},
        {&RenderStateCache::SetTexCoordIndex, -1, gfx::kTssTexCoordIndex, 1, 1},
        {&RenderStateCache::SetAlphaMode, 4, gfx::kTssAlphaArg1, 1, gfx::kTaTFactor},
        {&RenderStateCache::SetAlphaMode, 2, gfx::kTssAlphaArg1, 2, gfx::kTaTexture},
    };
    for (const Step& s : steps) {
        (cache.*s.set)(s.value);
        EXPECT_EQ(gGfxDevice.stageStateSends[1][s.state], s.sends) << s.state << " " << s.value;
        EXPECT_EQ(StageState(1, s.state), s.deviceValue) << s.state << " " << s.value;
    }
    // The rejected mode 7 is cached all the same, so the cache can differ from the device after an
    // unknown mode.
    EXPECT_EQ(cache.sent.addressU, 7);
    gGfxDevice.mipFilterSetting = 0;
    // Mode 0 comes first so that mode 1 is a change again; a direct repeat would be stopped by the
    // cache and the new setting would not show. With mipFilterSetting at 0, mode 1 gives POINT
    // where it gave LINEAR before.
    cache.SetMipFilter(0);
    cache.SetMipFilter(1);
    EXPECT_EQ(StageState(1, gfx::kTssMipFilter), gfx::kTexfPoint);
    // TearDown does not put this setting back, so the test does.
    gGfxDevice.mipFilterSetting = 1;
    // The return value tells whether the value was new: 1 for a change, 0 for a repeat and 0 for a
    // selector the function does not know.
    EXPECT_EQ(cache.SetStageOp(RenderStateCache::kSelSpare1, 5), 1);
    EXPECT_EQ(cache.SetStageOp(RenderStateCache::kSelSpare1, 5), 0);
    EXPECT_EQ(cache.SetStageOp(99, 5), 0);
    cache.SetLodBias(0.25f);
    cache.SetLodBias(0.25f);
    EXPECT_EQ(gGfxDevice.stageStateSends[1][gfx::kTssMipMapLodBias], 1u);
}

TEST_F(GfxDeviceTest, InitSendsTheDefaultsWhateverTheCacheHolds) {
    RenderStateCache& cache = gGfxDevice.stageCaches[2];
    // Device creation already filled this cache, and still each of the 11 stage states and the
    // texture go out once. Init cannot rely on the cache, because after a reset the device no
    // longer has what the cache says.
    cache.Init(2);
    for (gfx::TextureStageState state :
         {gfx::kTssColorOp, gfx::kTssColorArg1, gfx::kTssColorArg2, gfx::kTssAlphaOp, gfx::kTssAlphaArg1,
          gfx::kTssAlphaArg2, gfx::kTssTexCoordIndex, gfx::kTssMipFilter, gfx::kTssAddressU,
          gfx::kTssAddressV, gfx::kTssMipMapLodBias}) {
        EXPECT_EQ(gGfxDevice.stageStateSends[2][state], 1u) << state;
    }
    EXPECT_EQ(gGfxDevice.textureSends, 1u);
    // Reset adds no sends to the totals, neither stage states nor a texture.
    cache.Reset(2);
    EXPECT_EQ(TotalStageStateSends(), 11u);
    EXPECT_EQ(gGfxDevice.textureSends, 1u);
}

TEST_F(GfxDeviceTest, TexturesAreBoundOnceAndAgainWhenTheDeviceCopyChanges) {
    HeldTexture texture = Hold(SolidTexture(4, 4, 0xFFFFFFFF));
    Bitmap2D bitmap;
    bitmap.texture = texture.get();
    // The device copy must exist before binding; SolidTexture fills only the system-memory one.
    ASSERT_EQ(gGfxDevice.MakeResident(nullptr, &bitmap), 1);
    RenderStateCache& cache = gGfxDevice.stageCaches[0];
    cache.SetTexture(&bitmap);
    cache.SetTexture(&bitmap);
    EXPECT_EQ(gGfxDevice.textureSends, 1u);
    // The device copy goes and comes back: the same bitmap must be bound again.
    gGfxDevice.UnbindTexture(&bitmap);
    EXPECT_EQ(texture->deviceTexture, nullptr);
    EXPECT_EQ(texture->idleTime, -1.0f);
    ASSERT_EQ(gGfxDevice.MakeResident(nullptr, &bitmap), 1);
    cache.SetTexture(&bitmap);
    EXPECT_EQ(gGfxDevice.textureSends, 2u);
    gfx::Texture* bound = nullptr;
    Device()->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture->deviceTexture);
    // GetTexture adds a reference, which has to be given back or the texture would outlive its
    // release.
    bound->Release();
    // Binding no texture is a change as well and counts as the third send.
    cache.SetTexture(nullptr);
    EXPECT_EQ(gGfxDevice.textureSends, 3u);
}

TEST_F(GfxDeviceTest, VertexBuffersAndFormatsAreBoundWhenTheyChange) {
    // The strategy has to be set before the pairs are allocated, as it decides that they share a
    // pool buffer.
    gGfxDevice.SetVertexBufferStrategy(2);
    BufferPair a;
    a.vertexCount = 4;
    a.indexCount = 6;
    // Copied while both are still unallocated, so the two pairs do not refer to the same slice.
    BufferPair b = a;
    ASSERT_EQ(gGfxDevice.AllocateBuffers(&a), kEngineOk);
    ASSERT_EQ(gGfxDevice.AllocateBuffers(&b), kEngineOk);
    gGfxDevice.SetVertexBuffer(a.vertexBuffer);
    gGfxDevice.SetVertexBuffer(a.vertexBuffer);
    // Both pairs are slices of one pool buffer: one binding serves both.
    gGfxDevice.SetVertexBuffer(b.vertexBuffer);
    EXPECT_EQ(gGfxDevice.streamSends, 1u);
    EXPECT_EQ(gGfxDevice.shaderSends, 0u);
    // The quad buffer is another buffer with another vertex format, so both the stream and the
    // shader are sent.
    gGfxDevice.SetVertexBuffer(gGfxDevice.quadBuffer);
    EXPECT_EQ(gGfxDevice.streamSends, 2u);
    EXPECT_EQ(gGfxDevice.shaderSends, 1u);
    // Unbinding is cached like any other buffer: the second call sends nothing.
    gGfxDevice.SetVertexBuffer(nullptr);
    gGfxDevice.SetVertexBuffer(nullptr);
    EXPECT_EQ(gGfxDevice.streamSends, 3u);
    gGfxDevice.ReleaseBuffers(&a);
    gGfxDevice.ReleaseBuffers(&b);
}

TEST_F(GfxDeviceTest, DepthWritesAreSentWhenTheyChange) {
    // Depth writes are already on after creation, so asking for them sends nothing.
    gGfxDevice.SetZWrite(1);
    EXPECT_EQ(TotalRenderStateSends(), 0u);
    gGfxDevice.SetZWrite(0);
    gGfxDevice.SetZWrite(0);
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsZWriteEnable], 1u);
    EXPECT_EQ(RenderState(gfx::kRsZWriteEnable), 0u);
}

TEST_F(GfxDeviceTest, FogIsSentOnceAndSwitchedOffWithoutAMode) {
    Scene scene;
    scene.fogMode = Scene::kFogLinear;
    scene.fogStart = 10.0f;
    scene.fogEnd = 200.0f;
    gGfxDevice.ApplyFog(&scene);
    EXPECT_EQ(gGfxDevice.fogOn, 1);
    EXPECT_EQ(RenderState(gfx::kRsFogTableMode), gfx::kFogLinear);
    // The test never sets a fog colour, so this is the one a new Scene starts with.
    EXPECT_EQ(RenderState(gfx::kRsFogColor), 0xA0A0B4u);
    // Render states are 32-bit words, so float values travel as their bit pattern and are compared
    // that way.
    EXPECT_EQ(RenderState(gfx::kRsFogStart), gfx::FloatBits(10.0f));
    EXPECT_EQ(RenderState(gfx::kRsFogEnd), gfx::FloatBits(200.0f));
    EXPECT_EQ(RenderState(gfx::kRsFogDensity), gfx::FloatBits(0.0f));
    gGfxDevice.ResetSendCounters();
    gGfxDevice.ApplyFog(&scene);
    EXPECT_EQ(TotalRenderStateSends(), 0u);
    scene.fogMode = Scene::kFogSquared;
    scene.fogEnd = 300.0f;
    gGfxDevice.ApplyFog(&scene);
    // Only the mode and the end distance changed; start, density and colour stay cached.
    EXPECT_EQ(RenderStatesSent(), (Sends{{gfx::kRsFogTableMode, 1}, {gfx::kRsFogEnd, 1}}));
    EXPECT_EQ(RenderState(gfx::kRsFogTableMode), gfx::kFogExp2);
    // Mode 1 is not one ApplyFog turns into a table mode, so it switches fog off on the device and
    // in fogOn.
    scene.fogMode = 1;
    gGfxDevice.ApplyFog(&scene);
    EXPECT_EQ(gGfxDevice.fogOn, 0);
    EXPECT_EQ(RenderState(gfx::kRsFogEnable), 0u);
    // Without table or vertex fog the device cannot fog.
    gGfxDevice.capabilityFlags &= ~(GfxDevice::kCapFogTable | GfxDevice::kCapFogVertex);
    scene.fogMode = Scene::kFogExponential;
    // Fog is already off here. The check is that a valid mode does not switch it on again.
    gGfxDevice.ApplyFog(&scene);
    EXPECT_EQ(gGfxDevice.fogOn, 0);
}

TEST_F(GfxDeviceTest, ScenesBracketTheirDrawing) {
    EXPECT_EQ(gGfxDevice.BeginScene(), gfx::kOk);
    // A nested begin is refused and does not open a second level: one EndScene closes the scene,
    // and the next one fails.
    EXPECT_NE(gGfxDevice.BeginScene(), gfx::kOk);
    EXPECT_EQ(gGfxDevice.lastResult, gfx::kErrInvalidCall);
    EXPECT_EQ(gGfxDevice.EndScene(), gfx::kOk);
    EXPECT_NE(gGfxDevice.EndScene(), gfx::kOk);
}

// A mesh vertex of the 64-byte format 0x4D2.
struct MeshVertex {
    // Three position floats, three normal floats, two colours and eight texture floats make 12 +
    // 12 + 8 + 32 = 64 bytes. AddMaterial writes locked buffer memory through this layout, so a
    // changed field would shift every vertex after the first.
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float uv[8];
};

// A scene drawn through the device's material lists: quads facing a perspective view of the whole back
// buffer (tangents 1, clip distances 1 and 100), one material and one render record per quad.
class GfxDeviceMaterialTest : public GfxDeviceTest {
protected:
    // The base fixture creates its device before the strategy is chosen, so the device is created
    // a second time with strategy 2 in force.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        gGfxDevice.SetVertexBufferStrategy(2);
        ASSERT_EQ(CreateDevice(), kEngineOk);
        // A first pair puts the quads behind the start of the shared buffer, so every draw needs its base
        // vertex.
        filler_.vertexCount = 100;
        filler_.indexCount = 6;
        ASSERT_EQ(gGfxDevice.AllocateBuffers(&filler_), kEngineOk);
        view_.scene = &scene_;
        view_.viewportWidth = kWidth;
        view_.viewportHeight = kHeight;
        view_.tanHalf[0] = 1.0f;
        view_.tanHalf[1] = 1.0f;
        view_.farClip = 100.0f;
        view_.flags = View::kFlagActive | View::kFlagClear;
        view_.clearColor = 0x000000;
        // Has to follow the fields above, since the projection is worked out from them. A test
        // that changes a clip distance must call it again.
        view_.UpdateProjection(View::kProjection | View::kViewMatrix | View::kDeviceView);
        // Keeps the shadow pass and its depth-bias sends out of the counts; one test turns it back
        // on.
        scene_.settings |= Scene::kSettingShadowsOff;
        instance_.UpdateWorldMatrix(nullptr, nullptr); // at the origin, unturned
        gGfxDevice.ResetSendCounters();
    }

    // Buffers and textures are given back while the device still exists. Left to the member
    // destructors, the textures would be released only after the base TearDown had destroyed it.
    void TearDown() override {
        for (auto& chunk : chunks_) {
            gGfxDevice.ReleaseBuffers(&chunk->buffers);
        }
        gGfxDevice.ReleaseBuffers(&filler_);
        textures_.clear();
        GfxDeviceTest::TearDown();
    }

    // The texture and the bitmap are each held through a pointer, so the returned address stays
    // valid when the vectors grow. The caller does not own it.
    Bitmap2D* SolidBitmap(uint32_t argb) {
        textures_.push_back(Hold(SolidTexture(4, 4, argb)));
        bitmaps_.push_back(std::make_unique<Bitmap2D>());
        bitmaps_.back()->texture = textures_.back().get();
        return bitmaps_.back().get();
    }

    // A material whose stages bind the bitmaps with the given colour modes, in list `list`.
    Material* AddMaterial(int list, const std::vector<std::pair<Bitmap2D*, int32_t>>& stages, float z,
                          uint32_t diffuse = 0xFFFFFFFF) {
        materials_.push_back(std::make_unique<Material>());
        Material* material = materials_.back().get();
        material->flags = 0x1;
        material->stages.resize(stages.size());
        // One record holds the state for one material: its stages repeat the material's stages
        // with the colour mode for each. The record has a fixed number of stages, so the list
        // passed in must not be longer.
        RenderRecord record;
        record.flags = RenderRecord::kFlagGouraud | RenderRecord::kFlagNoCull;
        for (size_t k = 0; k < stages.size(); ++k) {
            material->stages[k].bitmaps = stages[k].first;
            record.stages[k].colorMode = stages[k].second;
            record.stages[k].alphaMode = 0;
        }
        chunks_.push_back(std::make_unique<MeshChunk>());
        MeshChunk* chunk = chunks_.back().get();
        chunk->material = material;
        chunk->buffers.vertexCount = 4;
        chunk->buffers.indexCount = 6;
        chunk->buffers.bufferFlags = 0x10;
        EXPECT_EQ(gGfxDevice.AllocateBuffers(&chunk->buffers), kEngineOk);
        gGfxDevice.LockBuffers(&chunk->buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
        auto* v = static_cast<MeshVertex*>(chunk->buffers.vertices);
        // With tangents of 1 the view reaches from -z to z at depth z. Corners at twice that, for
        // example 20 at depth 10, cover the whole back buffer, so a test may probe any pixel.
        const float s = 2.0f * z;
        const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int i = 0; i < 4; ++i) {
            // The texture coordinates are all 0, so every pixel samples the same spot. That is
            // enough because the textures are of one colour.
            v[i] = MeshVertex{corners[i][0], corners[i][1], z, 0, 0, -1, diffuse, 0, {}};
        }
        // Two triangles that share the diagonal from corner 0 to corner 2. Indices count from the
        // chunk's own first vertex, not from the start of the shared buffer.
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(chunk->buffers.indices, quad, sizeof quad);
        gGfxDevice.UnlockBuffers(&chunk->buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
        // Every chunk uses this one surface, so a flag a test sets on it applies to all quads.
        surface_.flags = MeshSurface::kFlagTriangleList;
        record.queueCapacity = 1;
        record.queue.resize(1);
        // The entry only points at its parts; the fixture owns them and must outlive the draw.
        record.queue[0] = RenderEntry{&instance_, &surface_, chunk, material};
        record.queuedCount = 1;
        scene_.renderLists[list].push_back(std::move(record));
        return material;
    }

    // Drawing is valid only inside a scene, so the call is bracketed here. The result is that of
    // DrawViewMaterials, while the scene calls are checked on the spot.
    int Draw() {
        EXPECT_EQ(gGfxDevice.BeginScene(), gfx::kOk);
        const int result = gGfxDevice.DrawViewMaterials(&scene_, &view_);
        EXPECT_EQ(gGfxDevice.EndScene(), gfx::kOk);
        return result;
    }

    Scene scene_;
    View view_;
    Instance instance_;
    MeshSurface surface_;
    BufferPair filler_;
    std::vector<HeldTexture> textures_;
    std::vector<std::unique_ptr<Bitmap2D>> bitmaps_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::unique_ptr<MeshChunk>> chunks_;
};

TEST_F(GfxDeviceMaterialTest, DrawsAQueuedMaterialWithItsTexture) {
    AddMaterial(1, {{SolidBitmap(0xFF2040C0), 1}}, 10.0f);
    EXPECT_EQ(Draw(), kEngineOk);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Colour mode 1 shows the texture's colour unchanged. The second probe lies near a corner, to
    // show that the quad fills the view.
    EXPECT_EQ(At(pixels, 32, 32), 0x2040C0u);
    EXPECT_EQ(At(pixels, 2, 60), 0x2040C0u);
    EXPECT_EQ(gGfxDevice.drawCalls, 1u);
    EXPECT_EQ(gGfxDevice.currentInstance, &instance_);
    EXPECT_EQ(RenderState(gfx::kRsTextureFactor), 0u);
    EXPECT_EQ(RenderState(gfx::kRsClipping), 1u);
}

TEST_F(GfxDeviceMaterialTest, TextureFactorIsTheInverseOfTheAmbientColour) {
    scene_.ambient[0] = 0.5f;
    scene_.ambient[1] = 0.25f;
    scene_.ambient[2] = 0.0f;
    Draw();
    // Each channel is cut to an integer and taken from 255: 0.5 gives 127, 0.25 gives 63 and 0
    // gives 0, so the factor is 0x80C0FF.
    EXPECT_EQ(RenderState(gfx::kRsTextureFactor), 0xFFFFFFu - 127u * 0x10000u - 63u * 0x100u);
    gGfxDevice.ResetSendCounters();
    Draw();
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsTextureFactor], 0u);
}

TEST_F(GfxDeviceMaterialTest, ASecondDrawOfTheSameFrameSendsNoStageStates) {
    AddMaterial(1, {{SolidBitmap(0xFFFFFFFF), 4}}, 10.0f);
    Draw();
    // The first draw filled the caches; what is counted from here is the cost of an unchanged
    // frame.
    gGfxDevice.ResetSendCounters();
    Draw();
    EXPECT_EQ(TotalStageStateSends(), 0u);
    EXPECT_EQ(gGfxDevice.textureSends, 0u);
    EXPECT_EQ(gGfxDevice.streamSends, 2u); // unbound at the start of every view, bound again for the chunk
    EXPECT_EQ(gGfxDevice.drawCalls, 1u);
}

TEST_F(GfxDeviceMaterialTest, AMaterialWithMoreStagesThanTheDeviceIsDrawnInPasses) {
    // Two stages fit in one pass, so the third stage of the material needs a second draw call.
    gGfxDevice.textureStageCount = 2;
    Bitmap2D* red = SolidBitmap(0xFFFF0000);
    Bitmap2D* white = SolidBitmap(0xFFFFFFFF);
    Bitmap2D* grey = SolidBitmap(0xFF808080);
    AddMaterial(1, {{red, 1}, {white, 4}, {grey, 4}}, 10.0f);
    Draw();
    EXPECT_EQ(gGfxDevice.drawCalls, 2u);
    // The third stage multiplies the first pass by its grey (DESTCOLOR, ZERO).
    const uint32_t pixel = At(ReadBackBuffer(), 32, 32);
    // White times red leaves 0xFF0000, and the grey pass scales that to about 0x80. The tolerance
    // allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(pixel >> 16), 0x80, 2);
    EXPECT_EQ(pixel & 0xFFFF, 0u);
    EXPECT_EQ(gGfxDevice.blendCache, 0x10009u);
    // The depth compare must read LESS when the draw ends, whatever a later pass needed.
    EXPECT_EQ(RenderState(gfx::kRsZFunc), gfx::kCmpLess);

    // With the switch off only the first pass is drawn and the remaining stage is left out.
    gGfxDevice.multiPassSwitch = 0;
    gGfxDevice.ResetSendCounters();
    Draw();
    EXPECT_EQ(gGfxDevice.drawCalls, 1u);
}

TEST_F(GfxDeviceMaterialTest, AnAddedStagePassAddsWithOneOne) {
    gGfxDevice.textureStageCount = 1;
    // Black vertices: the added stage adds its texture to nothing but the pass's colour.
    AddMaterial(1, {{SolidBitmap(0xFF400000), 1}, {SolidBitmap(0xFF004000), 2}}, 10.0f, 0xFF000000);
    Draw();
    // Source ONE, destination ONE: 0x400000 from the first pass plus 0x004000 from the second
    // gives 0x404000.
    EXPECT_EQ(gGfxDevice.blendCache, 0x20002u);
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x404000u);
}

TEST_F(GfxDeviceMaterialTest, BackgroundMaterialsAreCoveredByEverythingDrawnAfterThem) {
    AddMaterial(0, {{SolidBitmap(0xFFFF0000), 1}}, 5.0f);  // near, but a background
    AddMaterial(1, {{SolidBitmap(0xFF00FF00), 1}}, 50.0f); // far, drawn after the depth clear
    Draw();
    // The red quad is nearer, at depth 5 against 50. Green can win only if list 0 leaves no depth
    // behind that list 1 is tested against.
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x00FF00u);
    EXPECT_EQ(gGfxDevice.zWriteCache, 0u);
}

TEST_F(GfxDeviceMaterialTest, AnimatedMaterialsBindTheFrameOfEachChunk) {
    // The stage points at the first element and frame-list entries index from there, so the frames
    // must lie next to each other in one array.
    Bitmap2D frames[2];
    textures_.push_back(Hold(SolidTexture(4, 4, 0xFF0000FF)));
    frames[0].texture = textures_.back().get();
    frames[0].frameCount = 2;
    textures_.push_back(Hold(SolidTexture(4, 4, 0xFFFFFF00)));
    frames[1].texture = textures_.back().get();
    Material* material = AddMaterial(1, {{&frames[0], 1}}, 10.0f);
    material->flags |= Material::kFlagAnimated;
    material->stages[0].frameCount = 2;
    material->stages[0].frameList = {0, 1};
    // The frame belongs to the chunk, not the material. Frame 1 goes through the list to
    // frames[1], which is yellow.
    chunks_.back()->currentFrame = 1;
    Draw();
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0xFFFF00u);
    // A negative frame falls back to the first bitmap, which is blue.
    chunks_.back()->currentFrame = -1;
    Draw();
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x0000FFu);
}

TEST_F(GfxDeviceMaterialTest, WireframeSurfacesRestoreSolidFilling) {
    AddMaterial(1, {{SolidBitmap(0xFFFFFFFF), 1}}, 10.0f);
    surface_.flags |= MeshSurface::kFlagWireframe;
    Draw();
    // One send switches to wireframe and one switches back, so the next surface is filled again.
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsFillMode], 2u);
    EXPECT_EQ(RenderState(gfx::kRsFillMode), gfx::kFillSolid);
    EXPECT_EQ(RenderState(gfx::kRsZFunc), gfx::kCmpLess);
}

TEST_F(GfxDeviceMaterialTest, SmallSurfacesDrawWithWideClipPlanes) {
    view_.farClip = 20.0f;
    view_.UpdateProjection(View::kProjection);
    AddMaterial(1, {{SolidBitmap(0xFF00FF00), 1}}, 50.0f); // beyond the far plane
    Draw();
    // The quad at depth 50 lies behind the far plane at 20, so only the clear colour is left.
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x000000u);
    // With planeCount at 4 the surface is drawn with the wider planes. They apply to that draw
    // alone: the view's own clip distances must be unchanged afterwards.
    surface_.planeCount = 4;
    Draw();
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x00FF00u);
    EXPECT_EQ(view_.farClip, 20.0f);
    EXPECT_EQ(view_.nearClip, 1.0f);
}

TEST_F(GfxDeviceMaterialTest, BrokenRecordsAreSkipped) {
    Material* material = AddMaterial(1, {{SolidBitmap(0xFFFFFFFF), 1}}, 10.0f);
    // Changed after allocation, so the buffers are real and only the count makes the chunk unfit
    // to draw.
    chunks_.back()->buffers.indexCount = 2; // fewer than a triangle
    material->stages.resize(10);            // more stages than a record holds
    material->stages[0].frameCount = 3;
    material->stages[0].frameList = {7, -4, 1};
    material->flags |= Material::kFlagAnimated;
    chunks_.back()->currentFrame = 1;
    RenderRecord empty;
    // Breaks the rule that queuedCount does not exceed the size of the queue, which AddMaterial
    // keeps.
    empty.queuedCount = 1; // queued without a queue
    scene_.renderLists[3].push_back(empty);
    // Skipping is not an error: the draw reports success with no draw call made.
    EXPECT_EQ(Draw(), kEngineOk);
    EXPECT_EQ(gGfxDevice.drawCalls, 0u);
    // A frame-list entry outside the array falls back to the first bitmap.
    EXPECT_EQ(material->GetStageBitmap(1, 0), material->stages[0].bitmaps);
    // Frame 5 is past the three entries of the list and gets the same fallback.
    EXPECT_EQ(material->GetStageBitmap(5, 0), material->stages[0].bitmaps);
    // Ten stages are numbered 0 to 9, so stage 10 has no bitmap at all.
    EXPECT_EQ(material->GetStageBitmap(0, 10), nullptr);
}

TEST_F(GfxDeviceMaterialTest, FogIsAppliedWhenTheSceneChangedIt) {
    scene_.fogMode = Scene::kFogLinear;
    scene_.settings |= Scene::kSettingFogChanged;
    Draw();
    // The draw clears the flag once the fog is applied, so a later change to the fog fields has to
    // set it again.
    EXPECT_EQ(scene_.settings & Scene::kSettingFogChanged, 0u);
    EXPECT_EQ(RenderState(gfx::kRsFogTableMode), gfx::kFogLinear);
    // Fog is switched on for the draw and off again at its end, which makes two sends and leaves
    // the state at 0.
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsFogEnable], 2u);
    EXPECT_EQ(RenderState(gfx::kRsFogEnable), 0u);
}

TEST_F(GfxDeviceMaterialTest, TheShadowPassBiasesDepthUnlessShadowsAreOff) {
    Draw();
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsZBias], 0u);
    scene_.settings &= ~Scene::kSettingShadowsOff;
    Draw();
    // The first draw sent none, so both belong to this one: the bias is set for the shadow pass
    // and put back to 0.
    EXPECT_EQ(gGfxDevice.renderStateSends[gfx::kRsZBias], 2u);
    EXPECT_EQ(RenderState(gfx::kRsZBias), 0u);
    gGfxDevice.capabilityFlags &= ~GfxDevice::kCapZBias;
    Draw();
    // Without the depth-bias capability the shadow pass must still leave the view's near distance
    // as it was.
    EXPECT_EQ(view_.nearClip, 1.0f);
}

TEST_F(GfxDeviceMaterialTest, ClearViewFillsTheViewOrOnlyItsDepth) {
    gGfxDevice.BeginScene();
    // Red is put there directly through the device, so that a ClearView which leaves the colour
    // alone can be recognised.
    Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFFFF0000, 1.0f, 0);
    view_.clearColor = 0x112233;
    view_.flags &= ~View::kFlagClear;
    gGfxDevice.ClearView(&view_, 0);
    EXPECT_EQ(At(ReadBackBuffer(), 5, 5), 0xFF0000u);
    view_.flags |= View::kFlagClear;
    gGfxDevice.ClearView(&view_, 0);
    EXPECT_EQ(At(ReadBackBuffer(), 5, 5), 0x112233u);

    // A background texture is copied in at the view's corner; the rest keeps its colour.
    HeldTexture background = Hold(SolidTexture(16, 16, 0xFF0000FF));
    view_.backgroundTexture = background.get();
    view_.viewportX = 8;
    view_.viewportY = 8;
    gfx::Viewport whole{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    gGfxDevice.ClearView(&view_, 0);
    Device()->SetViewport(&whole);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // The 16 x 16 texture placed at (8, 8) covers pixels 8 to 23 in both directions, so 23 is the
    // last one inside and 24 the first outside.
    EXPECT_EQ(At(pixels, 10, 10), 0x0000FFu);
    EXPECT_EQ(At(pixels, 23, 23), 0x0000FFu);
    EXPECT_EQ(At(pixels, 24, 24), 0x112233u);
    // This pixel lies outside the view and still has the colour of the clear before.
    EXPECT_EQ(At(pixels, 4, 4), 0x112233u);
    gGfxDevice.EndScene();
}

TEST_F(GfxDeviceMaterialTest, ALostDeviceIsResetAndDrawsAgain) {
    Bitmap2D* target = SolidBitmap(0xFFFFFFFF);
    Texture renderTarget;
    renderTarget.width = 32;
    renderTarget.height = 32;
    renderTarget.format = 8;
    renderTarget.bitsPerPixel = 32;
    renderTarget.flags = 0x40008;
    ASSERT_EQ(gGfxDevice.CreateSurfaces(&renderTarget, 1), kEngineOk);
    // The bitmap now points at the render target, while its white texture stays owned by the
    // fixture's list.
    target->texture = &renderTarget;
    AddMaterial(1, {{SolidBitmap(0xFF30C060), 1}}, 10.0f);
    // A material of the library whose stage renders into a target, as a reflection does.
    auto* reflecting = new Material; // the library owns it
    reflecting->stages.resize(1);
    reflecting->stages[0].flags = MaterialStage::kFlagRenderTarget;
    reflecting->stages[0].bitmaps = target;
    scene_.materialLib.Append(reflecting);

    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineOk);
    Device()->SimulateDeviceLoss();
    // Success here does not mean that drawing is possible. The device is still lost, and only
    // lastResult says so.
    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineOk);
    EXPECT_EQ(gGfxDevice.lastResult, gfx::kErrDeviceLost);
    Device()->SimulateFocusReturn();
    // kEngineNotFound is the answer of the call that did the reset; the next call finds nothing to
    // do and returns kEngineOk.
    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineNotFound);
    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineOk);

    // The caches were filled again: what they hold is what the device has.
    EXPECT_EQ(RenderState(gfx::kRsTextureFactor), gGfxDevice.textureFactorCache);
    EXPECT_EQ(RenderState(gfx::kRsAlphaRef), gGfxDevice.alphaRefCache);
    EXPECT_EQ(StageState(0, gfx::kTssColorOp), gfx::kTopDisable);
    EXPECT_NE(gGfxDevice.capabilityFlags & GfxDevice::kCapResources, 0u);
    EXPECT_NE(scene_.settings & Scene::kSettingRenderMode2, 0u);
    // A reset needs device-memory surfaces to be released first, so a target found through the
    // material library must have been created again.
    EXPECT_NE(renderTarget.deviceTexture, nullptr);
    EXPECT_NE(renderTarget.depthSurface, nullptr);
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), gfx::kOk);
    EXPECT_EQ(depth, gGfxDevice.depthTexture->renderTargetSurface);
    // The query added a reference, and a leftover one on a device surface would stand in the way
    // of another reset.
    depth->Release();

    // The reset also clears the device's transforms, so they are sent again before drawing.
    view_.UpdateProjection(View::kProjection | View::kViewMatrix | View::kDeviceView);
    Draw();
    EXPECT_EQ(At(ReadBackBuffer(), 32, 32), 0x30C060u);
    // A plain local without the releasing deleter, so its surfaces are given back by hand while
    // the device exists.
    gGfxDevice.ReleaseSurfaces(&renderTarget);
}

TEST_F(GfxDeviceMaterialTest, AFailedResetIsReportedAndTriedAgain) {
    Device()->SimulateDeviceLoss();
    Device()->SimulateFocusReturn();
    const gfx::PresentParameters kept = gGfxDevice.presentParams;
    // A depth format cannot be used for a back buffer, so the reset is bound to fail.
    gGfxDevice.presentParams.backBufferFormat = gfx::kFmtD16;
    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineError);
    // Searching backwards from position 0 finds the text only at the very start, so this checks
    // the prefix and leaves the error number open.
    EXPECT_EQ(ErrorText().rfind("Could not set display mode - 0x", 0), 0u) << ErrorText();
    gGfxDevice.presentParams = kept;
    // The failed attempt left the device waiting for its reset, so with valid parameters the same
    // call succeeds and the engine's own quad buffer exists again.
    EXPECT_EQ(gGfxDevice.RecoverLostDevice(&scene_), kEngineNotFound);
    EXPECT_NE(gGfxDevice.quadBuffer, nullptr);
}

} // namespace
} // namespace gfxdevicetest
