/*
 * Checks how the global device hands out, locks, draws from and releases vertex and index buffers.
 * A test picks a buffer strategy, asks for buffer pairs or single buffers, and then compares the
 * records, the pool lists and the last lock flags with expected values. Strategy 0 gives a pair
 * its own buffers, while 1 and 2 carve slices out of shared pools, so the tests follow the first
 * vertex and first index of a pair closely. The drawing tests go one step further: they fill a
 * buffer, draw inside a scene and read pixels back after the scene has ended.
 */
#include "gfx_device_fixture.h"

#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"

namespace gfxdevicetest {
namespace {

// A screen vertex of the device's quad format 0x144.
struct ScreenVertex {
    // Four floats, one colour and two floats make 16 + 4 + 8 = 28 bytes, the stride RectBuffer
    // gives its buffer. The array is copied in as raw bytes, so order and size must stay in step
    // with the format.
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Keeps the pairs a test allocates so that they are released even when an assertion ends the test
// early. Buffers from RectBuffer and pairs built by hand are outside this list, and the test that
// makes them has to free them.
class GfxDeviceBufferTest : public GfxDeviceTest {
protected:
    // The pairs go back through the device, so this runs before the base fixture tears down. A
    // pair that a test has already released comes through here a second time with null buffer
    // pointers.
    void TearDown() override {
        for (BufferPair& pair : pairs_) {
            gGfxDevice.ReleaseBuffers(&pair);
        }
        GfxDeviceTest::TearDown();
    }

    // Returns a reference into pairs_, which stays valid because the constructor reserves room and
    // the vector does not move below that size. The default flags 0x10 ask for a static pair;
    // tests pass 0x20 for a dynamic one.
    BufferPair& Allocate(int32_t vertices, int32_t indices, uint32_t flags = 0x10) {
        pairs_.emplace_back();
        BufferPair& pair = pairs_.back();
        pair.vertexCount = vertices;
        pair.indexCount = indices;
        pair.bufferFlags = flags;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_EQ(gGfxDevice.AllocateBuffers(&pair), kEngineOk) << ErrorText();
        return pair;
    }

    // Asks the device buffer itself, not the record, for its size, pool and usage. The record must
    // already hold a created buffer.
    static gfx::VertexBufferDesc Desc(const VertexBuffer& buffer) {
        gfx::VertexBufferDesc desc;
        buffer.buffer->GetDesc(&desc);
        return desc;
    }

    // Walks the next links of a pool; a null head counts as 0.
    static int32_t PoolLength(const VertexBuffer* head) {
        int32_t n = 0;
        for (; head != nullptr; head = head->next) {
            ++n;
        }
        return n;
    }

    // A screen rectangle as a triangle fan in a buffer of the quad format, wound counter-clockwise on the
    // screen so that the device's clockwise culling keeps it.
    VertexBuffer* RectBuffer(float x0, float y0, float x1, float y1, uint32_t colour) {
        // The caller owns the record and hands it to Free. Flags 0x2 make the buffer write-only
        // without making it dynamic.
        auto* buffer = new VertexBuffer();
        buffer->capacity = 4;
        buffer->stride = 28;
        buffer->vertexFormat = GfxDevice::kFvfScreen;
        buffer->flags = 0x2;
        EXPECT_EQ(gGfxDevice.CreateVertexBuffer(buffer), kEngineOk);
        // The corners run top left, bottom left, bottom right, top right. As a fan they give the
        // triangles 0-1-2 and 0-2-3, which share the diagonal from the first corner; another order
        // would flip the winding or leave part of the rectangle uncovered.
        const ScreenVertex v[4] = {{x0, y0, 0.5f, 1.0f, colour, 0.0f, 0.0f},
                                   {x0, y1, 0.5f, 1.0f, colour, 0.0f, 1.0f},
                                   {x1, y1, 0.5f, 1.0f, colour, 1.0f, 1.0f},
                                   {x1, y0, 0.5f, 1.0f, colour, 1.0f, 0.0f}};
        // The arguments after the buffer are the lock flags, the first vertex and the vertex
        // count.
        void* p = gGfxDevice.LockVertexBuffer(buffer, 0, 0, 4);
        EXPECT_NE(p, nullptr);
        std::memcpy(p, v, sizeof v);
        gGfxDevice.UnlockVertexBuffer(buffer);
        return buffer;
    }

    static void Free(VertexBuffer* buffer) {
        // The device buffer is released while the record still holds its pointer; deleting the
        // record first would leave nothing to release it through.
        gGfxDevice.ReleaseVertexBuffer(buffer);
        delete buffer;
    }

    std::vector<BufferPair> pairs_;

public:
    // Room for 16 pairs up front keeps the references from Allocate valid. A test that needs more
    // must raise this number, or a reallocation leaves its earlier references dangling.
    GfxDeviceBufferTest() { pairs_.reserve(16); }
};

TEST_F(GfxDeviceBufferTest, StrategyZeroGivesEveryPairItsOwnBuffersAndDynamicOnesInSystemMemory) {
    gGfxDevice.SetVertexBufferStrategy(0);
    BufferPair& a = Allocate(100, 300);
    // Flag 0x20 makes this pair dynamic. With separate buffers both pairs start at vertex 0, and
    // the different placement shows in the memory pool and usage read back below.
    BufferPair& b = Allocate(50, 60, 0x20);
    EXPECT_NE(a.vertexBuffer->buffer, b.vertexBuffer->buffer);
    EXPECT_EQ(a.firstVertex, 0);
    EXPECT_EQ(b.firstVertex, 0);
    EXPECT_EQ(a.vertexBuffer->stride, 64);
    EXPECT_EQ(a.vertexBuffer->vertexFormat, GfxDevice::kFvfMesh);
    EXPECT_EQ(Desc(*a.vertexBuffer).size, 100u * 64);
    EXPECT_EQ(Desc(*a.vertexBuffer).pool, gfx::kPoolDefault);
    EXPECT_EQ(Desc(*b.vertexBuffer).pool, gfx::kPoolSystemMem);
    EXPECT_NE(Desc(*b.vertexBuffer).usage & gfx::kUsageDynamic, 0u);
    // The index buffer of a dynamic pair is write-only and not dynamic.
    EXPECT_EQ(b.indexBuffer->flags, 0x2u);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0], nullptr);

    // Locking stores the mapped address in the pair, and unlocking clears it again. With strategy
    // 0 the dynamic buffer belongs to one pair, so its old contents can be discarded without
    // harming another.
    gGfxDevice.LockBuffers(&b, GfxDevice::kLockVertices);
    ASSERT_NE(b.vertices, nullptr);
    EXPECT_EQ(gGfxDevice.lastLockFlags, static_cast<uint32_t>(gfx::kLockNoSysLock | gfx::kLockDiscard));
    gGfxDevice.UnlockBuffers(&b, GfxDevice::kLockVertices);
    EXPECT_EQ(b.vertices, nullptr);
}

TEST_F(GfxDeviceBufferTest, SharedStrategyFillsABufferBeforeOpeningTheNext) {
    gGfxDevice.SetVertexBufferStrategy(2);
    BufferPair& a = Allocate(100, 300);
    BufferPair& b = Allocate(8000, 300);
    // The first two pairs take 100 + 8000 = 8100 of 8192 vertices. Only 92 are left, so this pair
    // of 100 opens a second buffer and starts at 0 there.
    BufferPair& c = Allocate(100, 300);
    // The oldest buffer stays at the head of the pool and the newer one is linked behind it.
    const VertexBuffer* first = gGfxDevice.sharedVertexPools[0];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->capacity, 8192);
    EXPECT_EQ(first->handedOut, 8100);
    EXPECT_EQ(a.vertexBuffer->buffer, first->buffer);
    EXPECT_EQ(b.vertexBuffer->buffer, first->buffer);
    EXPECT_EQ(a.firstVertex, 0);
    EXPECT_EQ(b.firstVertex, 100);
    EXPECT_EQ(c.vertexBuffer->buffer, first->next->buffer);
    EXPECT_EQ(c.firstVertex, 0);
    // The indices of all three fit the first 32768-index buffer.
    ASSERT_NE(gGfxDevice.sharedIndexPools[0], nullptr);
    EXPECT_EQ(gGfxDevice.sharedIndexPools[0]->capacity, 32768);
    // Indices are handed out in order of allocation: 300 for the first pair and 300 for the second
    // put the third at 600, although its vertices live in another buffer.
    EXPECT_EQ(c.firstIndex, 600);
    EXPECT_EQ(c.indexBuffer->buffer, gGfxDevice.sharedIndexPools[0]->buffer);
}

TEST_F(GfxDeviceBufferTest, APairLargerThanThePoolMinimumGetsABufferOfItsSize) {
    gGfxDevice.SetVertexBufferStrategy(1);
    // Both counts exceed the usual pool sizes of 8192 vertices and 32768 indices, so the new
    // buffers take the requested sizes exactly.
    Allocate(10000, 40000);
    ASSERT_NE(gGfxDevice.sharedVertexPools[0], nullptr);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0]->capacity, 10000);
    EXPECT_EQ(gGfxDevice.sharedIndexPools[0]->capacity, 40000);
    // Dynamic vertices go to pool 1 and static ones to pool 0. The large buffer above therefore
    // has no influence on this one, which gets the minimum size.
    Allocate(10, 10, 0x20);
    ASSERT_NE(gGfxDevice.sharedVertexPools[1], nullptr);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[1]->capacity, 8192);
    EXPECT_NE(Desc(*gGfxDevice.sharedVertexPools[1]).usage & gfx::kUsageDynamic, 0u);
}

TEST_F(GfxDeviceBufferTest, DynamicBufferOptionsSizeTheBuffersMadeAfterThem) {
    gGfxDevice.SetVertexBufferStrategy(1);
    // The arguments are the dynamic switch, the static vertex minimum, the dynamic vertex minimum,
    // the index minimum and the shadow buffer size. The switch is stored as 0 or 1, so 5 reads
    // back as 1.
    gGfxDevice.SetDynamicBufferOptions(5, 20000, 300, 50000, 4096);
    EXPECT_EQ(gGfxDevice.dynamicBuffers, 1);
    EXPECT_EQ(gGfxDevice.shadowBufferVertices, 4096);
    Allocate(10, 10);
    ASSERT_NE(gGfxDevice.sharedVertexPools[0], nullptr);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0]->capacity, 20000);
    EXPECT_EQ(gGfxDevice.sharedIndexPools[0]->capacity, 50000);
    Allocate(10, 10, 0x20);
    ASSERT_NE(gGfxDevice.sharedVertexPools[1], nullptr);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[1]->capacity, 300);
    // A larger pair still gets a buffer of its size.
    Allocate(400, 10, 0x20);
    EXPECT_EQ(PoolLength(gGfxDevice.sharedVertexPools[1]), 2);

    // Sizes of 0 or below keep what was set; the flag is only on or off.
    gGfxDevice.SetDynamicBufferOptions(0, 0, -1, 0, -7);
    EXPECT_EQ(gGfxDevice.dynamicBuffers, 0);
    EXPECT_EQ(gGfxDevice.sharedVertexMinimum[0], 20000);
    EXPECT_EQ(gGfxDevice.sharedVertexMinimum[1], 300);
    EXPECT_EQ(gGfxDevice.sharedIndexMinimum, 50000);
    EXPECT_EQ(gGfxDevice.shadowBufferVertices, 4096);
}

TEST_F(GfxDeviceBufferTest, ReleasingASharedPairKeepsItsSpaceHandedOut) {
    gGfxDevice.SetVertexBufferStrategy(2);
    BufferPair& a = Allocate(100, 30);
    // Release clears the pair's pointers but does not lower the pool's counters. Space in a shared
    // buffer is handed out from the front and not reused, so the next pair starts at vertex 100
    // instead of 0.
    gGfxDevice.ReleaseBuffers(&a);
    EXPECT_EQ(a.vertexBuffer, nullptr);
    EXPECT_EQ(a.indexBuffer, nullptr);
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0]->handedOut, 100);
    EXPECT_EQ(gGfxDevice.sharedIndexPools[0]->handedOut, 30);
    BufferPair& b = Allocate(10, 3);
    EXPECT_EQ(b.firstVertex, 100);
}

TEST_F(GfxDeviceBufferTest, APairStillWorksAfterThePoolsAreFreed) {
    gGfxDevice.SetVertexBufferStrategy(2);
    BufferPair& a = Allocate(100, 30);
    // The pools drop their own hold on the buffers while the pair still has its own. Locking and
    // writing afterwards shows that the device buffer outlives the pool lists.
    gGfxDevice.ReleaseSharedPools();
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0], nullptr);
    EXPECT_EQ(gGfxDevice.sharedIndexPools[0], nullptr);
    gGfxDevice.LockBuffers(&a, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
    ASSERT_NE(a.vertices, nullptr);
    ASSERT_NE(a.indices, nullptr);
    std::memset(a.vertices, 0, 100 * 64);
    // Index 29 is the last of the pair's 30 and 99 the last of its 100 vertices, so the writes
    // reach the end of both slices.
    a.indices[29] = 99;
    gGfxDevice.UnlockBuffers(&a, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
}

TEST_F(GfxDeviceBufferTest, PoolsOfAnEarlierStrategyAreFreed) {
    gGfxDevice.SetVertexBufferStrategy(2);
    Allocate(100, 30);
    // Going back to strategy 0 turns sharing off, yet ReleaseSharedPools must still empty the
    // pools opened under strategy 2. It cannot depend on the current strategy.
    gGfxDevice.SetVertexBufferStrategy(0);
    EXPECT_EQ(gGfxDevice.sharedBufferSwitch, 0);
    gGfxDevice.ReleaseSharedPools();
    EXPECT_EQ(gGfxDevice.sharedVertexPools[0], nullptr);
    gGfxDevice.SetVertexBufferStrategy(5);
    EXPECT_EQ(gGfxDevice.bufferStrategy, 0);
}

// One row of the lock table. The buffer flags belong to the buffer record and the lock flags to
// the call; expected is the complete value sent to the device, not a mask.
struct LockCase {
    const char* name;
    int32_t strategy;
    uint32_t bufferFlags;
    uint32_t lockFlags;
    uint32_t expected;
};

TEST_F(GfxDeviceBufferTest, LockFlagsFollowTheStrategyAndTheBuffer) {
    constexpr uint32_t kNoSys = gfx::kLockNoSysLock;
    // Buffer flag 0x20 marks a dynamic buffer and lock flag 0x40 asks for a discard, which a
    // static buffer ignores. Strategy 0 discards a dynamic buffer without being asked. The shared
    // strategies default to no-overwrite, because a discard would also throw away the slices of
    // other pairs in the same buffer.
    const LockCase cases[] = {
        {"static", 0, 0x10, 0, kNoSys},
        {"static asking for a discard", 2, 0x10, 0x40, kNoSys},
        {"read lock", 0, 0x1, 0, kNoSys | gfx::kLockReadOnly},
        {"dynamic, strategy 0", 0, 0x22, 0, kNoSys | gfx::kLockDiscard},
        {"dynamic, strategy 1", 1, 0x22, 0, kNoSys | gfx::kLockNoOverwrite},
        {"dynamic, strategy 1, discard", 1, 0x22, 0x40, kNoSys | gfx::kLockDiscard},
        {"dynamic, strategy 2", 2, 0x22, 0, kNoSys | gfx::kLockNoOverwrite},
        {"dynamic, strategy 2, discard", 2, 0x22, 0x40, kNoSys | gfx::kLockDiscard},
    };
    for (const LockCase& c : cases) {
        gGfxDevice.SetVertexBufferStrategy(c.strategy);
        VertexBuffer buffer;
        buffer.capacity = 8;
        buffer.stride = 24;
        buffer.vertexFormat = GfxDevice::kFvfLine;
        buffer.flags = c.bufferFlags;
        ASSERT_EQ(gGfxDevice.CreateVertexBuffer(&buffer), kEngineOk) << c.name;
        ASSERT_NE(gGfxDevice.LockVertexBuffer(&buffer, c.lockFlags, 2, 4), nullptr) << c.name;
        EXPECT_EQ(gGfxDevice.lastLockFlags, c.expected) << c.name;
        EXPECT_EQ(buffer.mLockCount, 1) << c.name;
        // The buffer is released with its lock still open, so each row also covers releasing a
        // locked buffer.
        gGfxDevice.ReleaseVertexBuffer(&buffer);
        EXPECT_EQ(buffer.buffer, nullptr) << c.name;
    }
}

TEST_F(GfxDeviceBufferTest, LockCountsOpenLocksAndReleaseUnlocksThemAll) {
    VertexBuffer buffer;
    buffer.capacity = 8;
    buffer.stride = 24;
    buffer.vertexFormat = GfxDevice::kFvfLine;
    ASSERT_EQ(gGfxDevice.CreateVertexBuffer(&buffer), kEngineOk);
    ASSERT_NE(gGfxDevice.LockVertexBuffer(&buffer, 0, 0, 8), nullptr);
    // A second lock inside the first one's range is accepted and counted on its own, so each lock
    // needs its own unlock.
    ASSERT_NE(gGfxDevice.LockVertexBuffer(&buffer, 0, 4, 2), nullptr);
    EXPECT_EQ(buffer.mLockCount, 2);
    // A range past the end is refused and counts nothing.
    EXPECT_EQ(gGfxDevice.LockVertexBuffer(&buffer, 0, 6, 4), nullptr);
    EXPECT_EQ(gGfxDevice.LockVertexBuffer(&buffer, 0, -1, 2), nullptr);
    EXPECT_EQ(buffer.mLockCount, 2);
    EXPECT_EQ(gGfxDevice.UnlockVertexBuffer(&buffer), gfx::kOk);
    EXPECT_EQ(buffer.mLockCount, 1);
    // One lock is still open here. Release closes it before the buffer goes and leaves the count
    // at 0; an unlock after that has no buffer and reports a failure.
    gGfxDevice.ReleaseVertexBuffer(&buffer);
    EXPECT_EQ(buffer.mLockCount, 0);
    EXPECT_EQ(buffer.buffer, nullptr);
    EXPECT_NE(gGfxDevice.UnlockVertexBuffer(&buffer), gfx::kOk);

    IndexBuffer indices;
    indices.capacity = 6;
    indices.flags = 0x12;
    ASSERT_EQ(gGfxDevice.CreateIndexBuffer(&indices), kEngineOk);
    ASSERT_NE(gGfxDevice.LockIndexBuffer(&indices, 0, 6), nullptr);
    EXPECT_EQ(indices.lockCount, 1);
    // Index locks follow the same range rule: 4 + 3 = 7 is past the 6 indices.
    EXPECT_EQ(gGfxDevice.LockIndexBuffer(&indices, 4, 3), nullptr);
    gGfxDevice.ReleaseIndexBuffer(&indices);
    EXPECT_EQ(indices.lockCount, 0);
}

TEST_F(GfxDeviceBufferTest, BufferCreationFailuresSayWhy) {
    EXPECT_EQ(gGfxDevice.CreateVertexBuffer(nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Invalid parameters");
    VertexBuffer empty;
    empty.stride = 64;
    EXPECT_EQ(gGfxDevice.CreateVertexBuffer(&empty), kEngineError);
    EXPECT_EQ(ErrorText(), "Error creating vertex buffer");
    VertexBuffer huge;
    huge.stride = 64;
    // At 64 bytes a vertex this is far beyond 32 bits: the product 0x1FFFFFFFC0 would be cut to
    // 0xFFFFFFC0. The call has to fail and not create a buffer of a wrong size.
    huge.capacity = 0x7FFFFFFF;
    EXPECT_EQ(gGfxDevice.CreateVertexBuffer(&huge), kEngineError);
    IndexBuffer none;
    EXPECT_EQ(gGfxDevice.CreateIndexBuffer(&none), kEngineError);
    EXPECT_EQ(ErrorText(), "Error creating index buffer");
    BufferPair negative;
    negative.vertexCount = -1;
    EXPECT_EQ(gGfxDevice.AllocateBuffers(&negative), kEngineError);
    EXPECT_EQ(negative.vertexBuffer, nullptr);
    // The index count is left unset, so the allocation fails as a whole and the pair must not keep
    // a vertex buffer from it.
    BufferPair noIndices;
    noIndices.vertexCount = 4;
    EXPECT_EQ(gGfxDevice.AllocateBuffers(&noIndices), kEngineError);
    EXPECT_EQ(ErrorText(), "Error creating vertex buffer");
    EXPECT_EQ(noIndices.vertexBuffer, nullptr);
}

TEST_F(GfxDeviceBufferTest, DoubleBufferAlternatesAndLocksWithADiscard) {
    EXPECT_EQ(gGfxDevice.LockDoubleBuffer(), nullptr);
    // Under strategy 2 a plain lock of a dynamic buffer is no-overwrite. The discard seen below
    // therefore comes from LockDoubleBuffer asking for it.
    gGfxDevice.SetVertexBufferStrategy(2);
    ASSERT_EQ(gGfxDevice.CreateDoubleBuffer(32), kEngineOk);
    // Made again, the first pair of buffers is released (the leak check would see it otherwise).
    ASSERT_EQ(gGfxDevice.CreateDoubleBuffer(64), kEngineOk);
    EXPECT_EQ(gGfxDevice.doubleBuffer[0].capacity, 64);
    EXPECT_EQ(gGfxDevice.doubleBuffer[0].flags, 0x22u);
    EXPECT_EQ(gGfxDevice.doubleBuffer[1].vertexFormat, GfxDevice::kFvfLine);
    // The index is read rather than taken to be 0. Locking works on the current buffer, and only a
    // swap moves on to the other, so two swaps return to the start.
    const int32_t start = gGfxDevice.doubleBufferIndex;
    ASSERT_NE(gGfxDevice.LockDoubleBuffer(), nullptr);
    EXPECT_NE(gGfxDevice.lastLockFlags & gfx::kLockDiscard, 0u);
    EXPECT_EQ(gGfxDevice.doubleBuffer[start].mLockCount, 1);
    gGfxDevice.UnlockDoubleBuffer();
    EXPECT_EQ(gGfxDevice.doubleBuffer[start].mLockCount, 0);
    gGfxDevice.SwapDoubleBuffer();
    EXPECT_NE(gGfxDevice.doubleBufferIndex, start);
    gGfxDevice.SwapDoubleBuffer();
    EXPECT_EQ(gGfxDevice.doubleBufferIndex, start);
    gGfxDevice.ReleaseDoubleBuffer();
    EXPECT_EQ(gGfxDevice.doubleBuffer, nullptr);
}

TEST_F(GfxDeviceBufferTest, DrawVerticesDrawsUntexturedAndTexturedFans) {
    VertexBuffer* left = RectBuffer(0, 0, 32, 64, 0xFFFF0000);
    VertexBuffer* right = RectBuffer(32, 0, 64, 64, 0xFFFFFFFF);
    HeldTexture green = Hold(SolidTexture(4, 4, 0xFF00FF00));
    Scene scene;
    ASSERT_EQ(gGfxDevice.BeginScene(), gfx::kOk);
    gGfxDevice.device->Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    EXPECT_EQ(gGfxDevice.DrawVertices(&scene, left, 0, 4, nullptr, 0, 0, 0, 2), gfx::kOk);
    // White times green is green, so this half shows the texture's colour. The left half shows its
    // own red, since it is drawn without a texture.
    EXPECT_EQ(gGfxDevice.DrawVertices(&scene, right, 0, 4, green.get(), 0, 0, 0, 2), gfx::kOk);
    ASSERT_EQ(gGfxDevice.EndScene(), gfx::kOk);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Untextured the stage is off and the vertex colour shows; textured it modulates the white vertices.
    EXPECT_EQ(At(pixels, 10, 30), 0xFF0000u);
    EXPECT_EQ(At(pixels, 50, 30), 0x00FF00u);
    EXPECT_NE(green->flags & Texture::kFlagResident, 0u);
    EXPECT_EQ(RenderState(gfx::kRsZEnable), gGfxDevice.zEnableValue);
    EXPECT_EQ(gGfxDevice.drawCalls, 2u);
    // Nothing to draw from a record without its buffer.
    VertexBuffer empty;
    EXPECT_EQ(gGfxDevice.DrawVertices(&scene, &empty, 0, 3, nullptr, 0, 0, 0, 0), gfx::kOk);
    EXPECT_EQ(gGfxDevice.DrawVertices(&scene, nullptr, 0, 3, nullptr, 0, 0, 0, 0), gfx::kOk);
    EXPECT_EQ(gGfxDevice.drawCalls, 2u);
    // These buffers are not in pairs_, so TearDown would not release them.
    Free(left);
    Free(right);
}

TEST_F(GfxDeviceBufferTest, DrawVerticesSetsBlendingAndAddressingFromItsFlags) {
    VertexBuffer* quad = RectBuffer(0, 0, 64, 64, 0x80FFFFFF);
    HeldTexture texture = Hold(SolidTexture(4, 4, 0xFF0000FF));
    Scene scene;
    gGfxDevice.BeginScene();
    gGfxDevice.device->Clear(0, nullptr, gfx::kClearTarget, 0xFFFF0000, 1.0f, 0);
    // The vertex alpha 0x80 times the opaque texture gives alpha 128, which is above the reference
    // of 10, so the alpha test lets the quad through.
    gGfxDevice.DrawVertices(&scene, quad, 0, 4, texture.get(), 0x20 | 0x40, 0x400 | 0x2000 | 0x80, 10, 2);
    gGfxDevice.EndScene();
    EXPECT_EQ(gGfxDevice.renderFlagsCache, 256u | 0x400 | 0x800 | 0x1);
    EXPECT_EQ(gGfxDevice.blendCache, 0x60005u);
    EXPECT_EQ(RenderState(gfx::kRsAlphaRef), 10u);
    EXPECT_EQ(StageState(0, gfx::kTssAddressU), gfx::kTaddressClamp);
    EXPECT_EQ(StageState(0, gfx::kTssAddressV), gfx::kTaddressMirror);
    EXPECT_EQ(StageState(0, gfx::kTssColorOp), gfx::kTopModulate);
    EXPECT_EQ(StageState(0, gfx::kTssAlphaOp), gfx::kTopModulate);
    EXPECT_EQ(StageState(1, gfx::kTssColorOp), gfx::kTopDisable);
    // Half the blue texture over the red background.
    const uint32_t pixel = At(ReadBackBuffer(), 32, 32);
    // The alpha is 128/255, about 0.502. Red keeps 255 x 0.498 = 127 (0x7F) and blue gets 255 x
    // 0.502 = 128 (0x80); the tolerance of 2 allows for the device's rounding.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x7F, 2);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x80, 2);
    Free(quad);
}

TEST_F(GfxDeviceBufferTest, ParticlesDrawFromTheirSliceOfASharedBuffer) {
    gGfxDevice.SetVertexBufferStrategy(2);
    // Takes the first 30 indices of the shared pool so that the chunk's indices start at 30. A
    // draw that ignored firstIndex would read the wrong ones. The chunk is dynamic and uses the
    // other vertex pool, so its vertices still start at 0.
    Allocate(100, 30);
    Material material;
    material.flags = 0x1;
    material.stages.resize(1);
    material.stages[0].type = MaterialStage::kTypeUntextured;
    MeshChunk chunk;
    chunk.material = &material;
    chunk.buffers.vertexCount = 4;
    chunk.buffers.indexCount = 6;
    chunk.buffers.bufferFlags = 0x20;
    ASSERT_EQ(gGfxDevice.AllocateBuffers(&chunk.buffers), kEngineOk);
    EXPECT_EQ(chunk.buffers.firstVertex, 0);
    EXPECT_EQ(chunk.buffers.firstIndex, 30);
    // Matches the mesh stride: six floats, two colours and eight texture coordinates are 24 + 8 +
    // 32 = 64 bytes.
    struct MeshVertex {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse, specular;
        float uv[8];
    };
    gGfxDevice.LockBuffers(&chunk.buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
    ASSERT_NE(chunk.buffers.vertices, nullptr);
    ASSERT_NE(chunk.buffers.indices, nullptr);
    // A square over the right half of clip space (identity matrices), in yellow.
    const float corners[4][2] = {{0.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    auto* v = static_cast<MeshVertex*>(chunk.buffers.vertices);
    for (int i = 0; i < 4; ++i) {
        v[i] = MeshVertex{corners[i][0], corners[i][1], 0.5f, 0, 0, 1, 0xFFFFFF00, 0, {}};
    }
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(chunk.buffers.indices, quad, sizeof quad);
    gGfxDevice.UnlockBuffers(&chunk.buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);

    // With culling off, the winding of the square cannot hide it.
    gGfxDevice.SendRenderState(gfx::kRsCullMode, gfx::kCullNone);
    gGfxDevice.BeginScene();
    gGfxDevice.device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);
    EXPECT_EQ(gGfxDevice.DrawParticles(nullptr, &chunk, 4, 6), gfx::kOk);
    gGfxDevice.EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 48, 32), 0xFFFF00u);
    // Clip x from 0 to 1 is the right half of the target, so x 48 is covered while x 16 keeps the
    // clear colour.
    EXPECT_EQ(At(pixels, 16, 32), 0x000000u);
    EXPECT_EQ(gGfxDevice.zWriteCache, 1u);
    // The chunk's buffers were allocated directly and are not in pairs_, so they are released by
    // hand.
    gGfxDevice.ReleaseBuffers(&chunk.buffers);
}

} // namespace
} // namespace gfxdevicetest
