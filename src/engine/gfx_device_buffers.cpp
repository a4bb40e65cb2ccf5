/*
 * Creates, locks, releases and draws from the engine's vertex and index buffers. A VertexBuffer or
 * IndexBuffer record wraps one device buffer and counts its locks, and a BufferPair ties one of
 * each to a mesh. AllocateBuffers gives a pair either device buffers of its own or a range inside
 * pooled ones, as sharedBufferSwitch says, so the strategy should be set before pairs are
 * allocated. Data is written between LockBuffers and UnlockBuffers, and DrawParticles then draws
 * the pair from its first vertex and index. A separate two-buffer set is filled one half at a time
 * and swapped by the caller.
 */
#include "engine/gfx_device.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device_internal.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"

using namespace platform::gfx;

namespace {

constexpr char kIndexBufferError[] = "Error creating index buffer";

// Bytes per mesh vertex. It has to match the layout kFvfMesh describes, as the two are set
// together on each mesh buffer.
constexpr int32_t kMeshStride = 64;

// Bytes of count elements of size bytes, or 0 when the product is not a positive 32-bit length.
uint32_t ByteLength(int32_t count, int32_t size) {
    // Multiplying in 64 bits lets an overflow show: 1000 elements of 64 bytes give 64000, while
    // 70000000 of them give 4480000000, which does not fit and becomes 0. Callers take 0 as an
    // error.
    if (count <= 0 || size <= 0) {
        return 0;
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
    return bytes > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(bytes);
}

bool WriteOnly(uint32_t flags) {
    return (flags & (::VertexBuffer::kFlagWriteOnly | ::VertexBuffer::kFlagWriteOnly2)) != 0;
}

// Index-buffer flags of a pair: a dynamic pair's indices are written once, like a static pair's.
uint32_t IndexFlagsOf(uint32_t bufferFlags) {
    if ((bufferFlags & ::VertexBuffer::kFlagDynamic) != 0) {
        return (bufferFlags & ~::VertexBuffer::kFlagDynamic) | ::VertexBuffer::kFlagWriteOnly;
    }
    return bufferFlags;
}

// Releases and deletes each record of a list and leaves head null. The release method goes first
// because it needs the record to close open locks and drop the device reference.
template <typename Buffer>
void FreeBufferList(Buffer*& head, void (GfxDevice::*release)(Buffer*), GfxDevice& dev) {
    Buffer* b = head;
    while (b != nullptr) {
        Buffer* next = b->next;
        (dev.*release)(b);
        delete b;
        b = next;
    }
    head = nullptr;
}

// Links node in at the tail, so AllocateBuffers tries older pools before newer ones.
template <typename Buffer> void AppendBuffer(Buffer*& head, Buffer* node) {
    node->next = nullptr;
    node->previous = nullptr;
    if (head == nullptr) {
        head = node;
        return;
    }
    Buffer* last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = node;
    node->previous = last;
}

} // namespace

// Strategy 0 gives each new pair its own device buffers; 1 and 2 turn on the shared pools and
// differ in the usage CreateVertexBuffer asks for. Other values change nothing and still return
// kEngineOk. Buffers that already exist are not rebuilt.
int GfxDevice::SetVertexBufferStrategy(int32_t strategy) {
    if (strategy == 0) {
        bufferStrategy = 0;
        sharedBufferSwitch = 0;
    } else if (strategy == 1 || strategy == 2) {
        bufferStrategy = strategy;
        sharedBufferSwitch = 1;
    }
    return kEngineOk;
}

// Sizes of zero or less keep the current setting, so a caller can change one size and pass 0 for
// the rest; dynamic has no such value and is overwritten on each call. The pool sizes are
// minimums: a larger pair gets a pool of its own size.
void GfxDevice::SetDynamicBufferOptions(int32_t dynamic, int32_t staticPoolVertices,
                                        int32_t dynamicPoolVertices, int32_t poolIndices,
                                        int32_t shadowVertices) {
    dynamicBuffers = dynamic != 0 ? 1 : 0;
    if (staticPoolVertices > 0) {
        sharedVertexMinimum[0] = staticPoolVertices;
    }
    if (dynamicPoolVertices > 0) {
        sharedVertexMinimum[1] = dynamicPoolVertices;
    }
    if (poolIndices > 0) {
        sharedIndexMinimum = poolIndices;
    }
    if (shadowVertices > 0) {
        shadowBufferVertices = shadowVertices;
    }
}

int GfxDevice::CreateVertexBuffer(::VertexBuffer* buffer) {
    if (buffer == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const uint32_t length = ByteLength(buffer->capacity, buffer->stride);
    if (device == nullptr || length == 0) {
        SetEngineErrorText(kVertexBufferError);
        return kEngineError;
    }
    uint32_t usage = vertexProcessingMode == 0 ? uint32_t{kUsageSoftwareProcessing} : 0u;
    if (WriteOnly(buffer->flags)) {
        usage |= kUsageWriteOnly;
    }
    // Buffers go to the default pool, except dynamic ones under strategy 0, which live in system
    // memory. Strategy 1 adds software processing to dynamic usage; strategy 2 does not add it.
    Pool pool = kPoolDefault;
    if ((buffer->flags & ::VertexBuffer::kFlagDynamic) != 0) {
        switch (bufferStrategy) {
        case 0:
            usage |= kUsageDynamic;
            pool = kPoolSystemMem;
            break;
        case 1:
            usage |= kUsageDynamic | kUsageSoftwareProcessing;
            break;
        default:
            usage |= kUsageDynamic;
            break;
        }
    }
    platform::gfx::VertexBuffer* created = nullptr;
    lastResult = device->CreateVertexBuffer(length, usage, buffer->vertexFormat, pool, &created);
    if (Failed(lastResult) || created == nullptr) {
        SetEngineErrorText(kVertexBufferError);
        return kEngineError;
    }
    // The old buffer goes only after the new one exists, so a failed call leaves the record as it
    // was. Its open locks are closed on the way, hence the count starts again at 0.
    if (buffer->buffer != nullptr) {
        ReleaseVertexBuffer(buffer);
    }
    buffer->buffer = created;
    buffer->mLockCount = 0;
    return kEngineOk;
}

// Closes open locks, then drops the record's one reference. For a pooled buffer the device object
// lives on while the pool or another pair holds a reference. The record itself is not deleted, and
// a second call does nothing.
void GfxDevice::ReleaseVertexBuffer(::VertexBuffer* buffer) {
    if (buffer == nullptr || buffer->buffer == nullptr) {
        return;
    }
    while (buffer->mLockCount > 0) {
        UnlockVertexBuffer(buffer);
        // A failed unlock leaves the count as it was, so without this reset the loop might never
        // end.
        if (buffer->mLockCount > 0 && Failed(lastResult)) {
            buffer->mLockCount = 0;
        }
    }
    if (boundStream == buffer) {
        boundStream = nullptr;
    }
    buffer->buffer->Release();
    buffer->buffer = nullptr;
}

// Returns the address of vertex first, or null on bad input or a failed lock. Each successful lock
// raises mLockCount and needs one UnlockVertexBuffer. The position counts from the start of the
// device buffer, so a pooled pair has to pass its firstVertex.
void* GfxDevice::LockVertexBuffer(::VertexBuffer* buffer, uint32_t lockFlags, int32_t first, int32_t count) {
    if (buffer == nullptr || buffer->buffer == nullptr || first < 0 || count < 0) {
        return nullptr;
    }
    uint32_t flags = kLockNoSysLock;
    if ((buffer->flags & ::VertexBuffer::kFlagReadLock) != 0) {
        flags |= kLockReadOnly;
    }
    if ((buffer->flags & ::VertexBuffer::kFlagDynamic) != 0) {
        // Strategy 0 discards on each lock of a dynamic buffer. Under the others the caller
        // chooses: kLockAskDiscard throws the old contents away, and without it the caller
        // promises not to touch vertices that a draw already uses.
        if (bufferStrategy == 0) {
            flags |= kLockDiscard;
        } else {
            flags |= (lockFlags & kLockAskDiscard) != 0 ? kLockDiscard : kLockNoOverwrite;
        }
    }
    const uint64_t offset = static_cast<uint64_t>(first) * static_cast<uint64_t>(buffer->stride);
    const uint64_t size = static_cast<uint64_t>(count) * static_cast<uint64_t>(buffer->stride);
    if (offset > std::numeric_limits<uint32_t>::max() || size > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    lastLockFlags = flags;
    uint8_t* data = nullptr;
    lastResult =
        buffer->buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), &data, flags);
    if (Failed(lastResult)) {
        return nullptr;
    }
    ++buffer->mLockCount;
    return data;
}

Result GfxDevice::UnlockVertexBuffer(::VertexBuffer* buffer) {
    if (buffer == nullptr || buffer->buffer == nullptr) {
        return kErrInvalidCall;
    }
    lastResult = buffer->buffer->Unlock();
    if (Succeeded(lastResult) && buffer->mLockCount > 0) {
        --buffer->mLockCount;
    }
    return lastResult;
}

int GfxDevice::CreateIndexBuffer(::IndexBuffer* buffer) {
    if (buffer == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const uint32_t length = ByteLength(buffer->capacity, 2);
    if (device == nullptr || length == 0) {
        SetEngineErrorText(kIndexBufferError);
        return kEngineError;
    }
    uint32_t usage = WriteOnly(buffer->flags) ? uint32_t{kUsageWriteOnly} : 0u;
    if ((buffer->flags & ::VertexBuffer::kFlagDynamic) != 0) {
        usage |= kUsageDynamic;
    }
    platform::gfx::IndexBuffer* created = nullptr;
    lastResult = device->CreateIndexBuffer(length, usage, kFmtIndex16, kPoolDefault, &created);
    if (Failed(lastResult) || created == nullptr) {
        SetEngineErrorText(kIndexBufferError);
        return kEngineError;
    }
    if (buffer->buffer != nullptr) {
        ReleaseIndexBuffer(buffer);
    }
    buffer->buffer = created;
    buffer->lockCount = 0;
    return kEngineOk;
}

void GfxDevice::ReleaseIndexBuffer(::IndexBuffer* buffer) {
    if (buffer == nullptr || buffer->buffer == nullptr) {
        return;
    }
    while (buffer->lockCount > 0) {
        UnlockIndexBuffer(buffer);
        if (buffer->lockCount > 0 && Failed(lastResult)) {
            buffer->lockCount = 0;
        }
    }
    buffer->buffer->Release();
    buffer->buffer = nullptr;
}

uint16_t* GfxDevice::LockIndexBuffer(::IndexBuffer* buffer, int32_t first, int32_t count) {
    if (buffer == nullptr || buffer->buffer == nullptr || first < 0 || count < 0) {
        return nullptr;
    }
    // Unlike the vertex lock, this one asks for neither discard nor no-overwrite, whatever the
    // strategy.
    uint32_t flags = kLockNoSysLock;
    if ((buffer->flags & ::VertexBuffer::kFlagReadLock) != 0) {
        flags |= kLockReadOnly;
    }
    lastLockFlags = flags;
    uint8_t* data = nullptr;
    lastResult = buffer->buffer->Lock(static_cast<uint32_t>(first) * 2, static_cast<uint32_t>(count) * 2,
                                      &data, flags);
    if (Failed(lastResult)) {
        return nullptr;
    }
    ++buffer->lockCount;
    return reinterpret_cast<uint16_t*>(data);
}

Result GfxDevice::UnlockIndexBuffer(::IndexBuffer* buffer) {
    if (buffer == nullptr || buffer->buffer == nullptr) {
        return kErrInvalidCall;
    }
    lastResult = buffer->buffer->Unlock();
    if (Succeeded(lastResult) && buffer->lockCount > 0) {
        --buffer->lockCount;
    }
    return lastResult;
}

// Builds new records for the pair and gives them storage. With the switch off they own whole
// device buffers; with it on they point into pooled ones, and firstVertex and firstIndex tell
// where the pair's range begins. Once the arguments pass the check, what the pair held before is
// released, so it is lost even when the call then fails.
int GfxDevice::AllocateBuffers(BufferPair* pair) {
    if (pair == nullptr || pair->vertexCount < 0 || pair->indexCount < 0) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    ReleaseBuffers(pair);
    auto* vb = new ::VertexBuffer();
    vb->flags = pair->bufferFlags;
    vb->capacity = pair->vertexCount;
    vb->stride = kMeshStride;
    vb->vertexFormat = kFvfMesh;
    auto* ib = new ::IndexBuffer();
    ib->flags = IndexFlagsOf(pair->bufferFlags);
    ib->capacity = pair->indexCount;
    pair->vertexBuffer = vb;
    pair->indexBuffer = ib;
    pair->firstVertex = 0;
    pair->firstIndex = 0;

    if (sharedBufferSwitch == 0) {
        if (CreateVertexBuffer(vb) != kEngineOk || CreateIndexBuffer(ib) != kEngineOk) {
            ReleaseBuffers(pair);
            SetEngineErrorText(kVertexBufferError);
            return kEngineError;
        }
        return kEngineOk;
    }

    // Static and dynamic vertices have separate lists, while the indices of both go to list 0.
    const int32_t poolIndex = (pair->bufferFlags & ::VertexBuffer::kFlagDynamic) != 0 ? 1 : 0;
    ::VertexBuffer*& pool = sharedVertexPools[poolIndex];
    ::VertexBuffer* shared = pool;
    // First fit: a pool with capacity 4096 and 4000 handed out has 96 left, so a pair of 100 moves
    // on to the next.
    while (shared != nullptr && shared->capacity - shared->handedOut < pair->vertexCount) {
        shared = shared->next;
    }
    if (shared == nullptr) {
        shared = new ::VertexBuffer();
        shared->capacity = std::max(pair->vertexCount, sharedVertexMinimum[poolIndex]);
        shared->flags = pair->bufferFlags;
        shared->stride = kMeshStride;
        shared->vertexFormat = kFvfMesh;
        if (CreateVertexBuffer(shared) != kEngineOk) {
            // The new pool is not in the list yet, so it is deleted here; the pair's records still
            // have no device buffer, and ReleaseBuffers just deletes them.
            delete shared;
            ReleaseBuffers(pair);
            return kEngineError;
        }
        AppendBuffer(pool, shared);
    }
    ::IndexBuffer* sharedIndices = sharedIndexPools[0];
    while (sharedIndices != nullptr &&
           sharedIndices->capacity - sharedIndices->handedOut < pair->indexCount) {
        sharedIndices = sharedIndices->next;
    }
    if (sharedIndices == nullptr) {
        sharedIndices = new ::IndexBuffer();
        sharedIndices->capacity = std::max(pair->indexCount, sharedIndexMinimum);
        sharedIndices->flags = IndexFlagsOf(pair->bufferFlags);
        if (CreateIndexBuffer(sharedIndices) != kEngineOk) {
            // A vertex pool added just above stays in its list with none of it taken by this pair,
            // for later pairs to use.
            delete sharedIndices;
            ReleaseBuffers(pair);
            return kEngineError;
        }
        AppendBuffer(sharedIndexPools[0], sharedIndices);
    }
    // The pair's records hold a reference of their own, so that freeing the pools never leaves a pair
    // with a dangling buffer.
    shared->buffer->AddRef();
    vb->buffer = shared->buffer;
    // The range starts where the last one ended: with 1000 handed out and 300 asked for,
    // firstVertex is 1000 and the next pair starts at 1300.
    pair->firstVertex = shared->handedOut;
    shared->handedOut += pair->vertexCount;
    sharedIndices->buffer->AddRef();
    ib->buffer = sharedIndices->buffer;
    pair->firstIndex = sharedIndices->handedOut;
    sharedIndices->handedOut += pair->indexCount;
    return kEngineOk;
}

int GfxDevice::ReleaseBuffers(BufferPair* pair) {
    if (pair == nullptr) {
        return kEngineOk;
    }
    // Shared space stays handed out until the pools are released; the record only drops its reference.
    if (pair->vertexBuffer != nullptr) {
        ReleaseVertexBuffer(pair->vertexBuffer);
        delete pair->vertexBuffer;
        pair->vertexBuffer = nullptr;
    }
    if (pair->indexBuffer != nullptr) {
        ReleaseIndexBuffer(pair->indexBuffer);
        delete pair->indexBuffer;
        pair->indexBuffer = nullptr;
    }
    pair->vertices = nullptr;
    pair->indices = nullptr;
    return kEngineOk;
}

// Maps the pair's own range, not the whole pooled buffer. Nothing is returned, so callers check
// the pointers: null after the call means that the lock failed.
void GfxDevice::LockBuffers(BufferPair* pair, uint32_t flags) {
    if (pair == nullptr) {
        return;
    }
    if ((flags & kLockVertices) != 0) {
        pair->vertices = LockVertexBuffer(pair->vertexBuffer, flags, pair->firstVertex, pair->vertexCount);
    }
    if ((flags & kLockIndices) != 0) {
        pair->indices = LockIndexBuffer(pair->indexBuffer, pair->firstIndex, pair->indexCount);
    }
}

void GfxDevice::UnlockBuffers(BufferPair* pair, uint32_t flags) {
    if (pair == nullptr) {
        return;
    }
    // The pointer doubles as the mark of an open lock, so a part that was never locked or failed
    // to lock is not unlocked.
    if ((flags & kLockVertices) != 0 && pair->vertices != nullptr) {
        UnlockVertexBuffer(pair->vertexBuffer);
        pair->vertices = nullptr;
    }
    if ((flags & kLockIndices) != 0 && pair->indices != nullptr) {
        UnlockIndexBuffer(pair->indexBuffer);
        pair->indices = nullptr;
    }
}

// Pairs still in use keep their device buffers through their own references, but later pairs start
// in new pools.
int GfxDevice::ReleaseSharedPools() {
    // Pools left from an earlier strategy are freed too, whatever the switch says now.
    FreeBufferList(sharedVertexPools[0], &GfxDevice::ReleaseVertexBuffer, *this);
    FreeBufferList(sharedVertexPools[1], &GfxDevice::ReleaseVertexBuffer, *this);
    FreeBufferList(sharedIndexPools[0], &GfxDevice::ReleaseIndexBuffer, *this);
    FreeBufferList(sharedIndexPools[1], &GfxDevice::ReleaseIndexBuffer, *this);
    return kEngineOk;
}

int GfxDevice::CreateDoubleBuffer(int32_t vertexCount) {
    if (MakeDoubleBuffer(vertexCount) != kEngineOk) {
        return kEngineError;
    }
    // Set after the call because MakeDoubleBuffer resets it to 0 through ReleaseDoubleBuffer.
    doubleBufferRoom = vertexCount;
    return kEngineOk;
}

int GfxDevice::ReserveDoubleBuffer(int32_t vertexCount) {
    if (doubleBuffer == nullptr) {
        return kEngineError;
    }
    if (doubleBuffer[0].capacity >= vertexCount && doubleBuffer[1].capacity >= vertexCount) {
        return kEngineOk;
    }
    // The room keeps the size first asked for: created with 1000 and reserved to 4000, the halves
    // hold 4000 while doubleBufferRoom stays 1000. It is saved here since rebuilding clears it.
    const int32_t room = doubleBufferRoom;
    if (MakeDoubleBuffer(vertexCount) != kEngineOk) {
        return kEngineError;
    }
    doubleBufferRoom = room;
    return kEngineOk;
}

// Replaces both halves, so vertices written earlier are gone afterwards. At 24 bytes a vertex,
// 1000 vertices take 24000 bytes per half. If either half fails, neither is kept.
int GfxDevice::MakeDoubleBuffer(int32_t vertexCount) {
    ReleaseDoubleBuffer();
    doubleBuffer = new ::VertexBuffer[2];
    for (int i = 0; i < 2; ++i) {
        doubleBuffer[i].flags = ::VertexBuffer::kFlagWriteOnly | ::VertexBuffer::kFlagDynamic;
        doubleBuffer[i].capacity = vertexCount;
        doubleBuffer[i].stride = 24;
        doubleBuffer[i].vertexFormat = kFvfLine;
        if (CreateVertexBuffer(&doubleBuffer[i]) != kEngineOk) {
            ReleaseDoubleBuffer();
            return kEngineError;
        }
    }
    doubleBufferIndex = 0;
    return kEngineOk;
}

void GfxDevice::ReleaseDoubleBuffer() {
    if (doubleBuffer == nullptr) {
        return;
    }
    ReleaseVertexBuffer(&doubleBuffer[0]);
    ReleaseVertexBuffer(&doubleBuffer[1]);
    delete[] doubleBuffer;
    doubleBuffer = nullptr;
    doubleBufferIndex = 0;
    doubleBufferRoom = 0;
}

// Locks the whole current half and asks for its old contents to be discarded. SwapDoubleBuffer has
// to wait until after the unlock: both calls find the half through doubleBufferIndex, so a swap in
// between would unlock the other one.
void* GfxDevice::LockDoubleBuffer() {
    if (doubleBuffer == nullptr) {
        return nullptr;
    }
    ::VertexBuffer& current = doubleBuffer[doubleBufferIndex];
    return LockVertexBuffer(&current, kLockAskDiscard, 0, current.capacity);
}

void GfxDevice::UnlockDoubleBuffer() {
    if (doubleBuffer != nullptr) {
        UnlockVertexBuffer(&doubleBuffer[doubleBufferIndex]);
    }
}

void GfxDevice::SwapDoubleBuffer() {
    doubleBufferIndex ^= 1;
}

// Draws unindexed vertices with depth testing off, then puts the depth state back. fanCount is a
// number of triangles: nonzero draws a fan and ignores count, zero draws a list of count / 3
// triangles. Bad arguments or a texture that cannot be made resident draw nothing and return kOk.
Result GfxDevice::DrawVertices(Scene* scene, ::VertexBuffer* buffer, int32_t first, int32_t count,
                               ::Texture* texture, uint32_t drawFlags, uint32_t textureFlags,
                               uint32_t alphaRef, int32_t fanCount) {
    if (buffer == nullptr || buffer->buffer == nullptr || device == nullptr || first < 0 || count < 0 ||
        fanCount < 0) {
        return kOk;
    }
    // The last instance's matrix is replaced by the identity, and currentInstance is cleared so
    // that the record matches what the device now has.
    if (currentInstance != nullptr) {
        SetTransform(1, identityMatrix);
        currentInstance = nullptr;
    }
    SendRenderState(kRsZEnable, 0);
    RenderStateCache& stage0 = stageCaches[0];
    uint32_t flags = RenderRecord::kFlagGouraud;
    uint32_t blend = kBlendOpaque;
    if (texture != nullptr) {
        if (MakeTextureResident(scene, texture, texture->mipLevels) == 0) {
            SendRenderState(kRsZEnable, zEnableValue);
            return kOk;
        }
        int32_t alphaMode = -1;
        if ((drawFlags & kDrawSpecular) != 0) {
            flags |= RenderRecord::kFlagSpecular;
        }
        if ((textureFlags & MaterialStage::kFlagKeyed) != 0) {
            flags |= RenderRecord::kFlagAlphaTest;
            alphaMode = 3;
        }
        // The order matters: with keyed and blended both set, the alpha test stays on but alpha
        // mode 2 replaces 3.
        if ((drawFlags & kDrawBlended) != 0) {
            flags |= RenderRecord::kFlagBlend;
            alphaMode = 2;
            blend = kBlendAlpha;
        }
        const uint32_t u = textureFlags & (MaterialStage::kFlagClampU | MaterialStage::kFlagMirrorU);
        const uint32_t v = textureFlags & (MaterialStage::kFlagClampV | MaterialStage::kFlagMirrorV);
        SetRenderFlags(flags, blend, alphaRef);
        stage0.stage = 0;
        stage0.SetColorMode(4);
        stage0.SetAlphaMode(alphaMode);
        stage0.SetDeviceTexture(texture->deviceTexture);
        // Addressing 1 clamps, 2 mirrors; both bits at once, or neither, wrap (0).
        stage0.SetAddressU(u == MaterialStage::kFlagClampU ? 1 : u == MaterialStage::kFlagMirrorU ? 2 : 0);
        stage0.SetAddressV(v == MaterialStage::kFlagClampV ? 1 : v == MaterialStage::kFlagMirrorV ? 2 : 0);
    } else {
        int32_t alphaMode = -1;
        if ((drawFlags & kDrawBlended) != 0) {
            flags = RenderRecord::kFlagGouraud | RenderRecord::kFlagBlend;
            alphaMode = 2;
            blend = kBlendInverseAlpha;
        }
        SetRenderFlags(flags, blend, alphaRef);
        stage0.stage = 0;
        stage0.SetColorMode(0);
        stage0.SetAlphaMode(alphaMode);
    }
    stageCaches[1].Reset(1);
    SetVertexBuffer(buffer);
    if (fanCount != 0) {
        lastResult = device->DrawPrimitive(kPtTriangleFan, static_cast<uint32_t>(first),
                                           static_cast<uint32_t>(fanCount));
    } else {
        lastResult = device->DrawPrimitive(kPtTriangleList, static_cast<uint32_t>(first),
                                           static_cast<uint32_t>(count / 3));
    }
    ++drawCalls;
    // Kept apart so that the caller gets the draw's result whatever the state change below does to
    // lastResult.
    const Result drawn = lastResult;
    SendRenderState(kRsZEnable, zEnableValue);
    return drawn;
}

// Draws an indexed chunk, repeating the geometry once per group of material stages. Missing parts,
// negative counts or a texture that cannot be made resident return kOk, and a material without
// stages draws nothing. With several passes, the result is that of the last.
Result GfxDevice::DrawParticles(Scene* scene, MeshChunk* chunk, int32_t vertexCount, int32_t indexCount) {
    if (device == nullptr || chunk == nullptr || chunk->material == nullptr || vertexCount < 0 ||
        indexCount < 0) {
        return kOk;
    }
    const ::Material& material = *chunk->material;
    BufferPair& pair = chunk->buffers;
    if (pair.vertexBuffer == nullptr || pair.indexBuffer == nullptr || pair.indexBuffer->buffer == nullptr) {
        return kOk;
    }
    if (currentInstance != nullptr) {
        SetTransform(1, identityMatrix);
        currentInstance = nullptr;
    }
    const bool fog = fogOn != 0;
    if (fog) {
        SendRenderState(kRsFogEnable, 1);
    }
    if (clippingCache != 1) {
        SendRenderState(kRsClipping, 1);
        clippingCache = 1;
    }
    // Turned on first so that an earlier blended draw does not leave depth writes off for an
    // opaque one; blended materials then turn them off.
    SetZWrite(1);
    uint32_t flags = RenderRecord::kFlagGouraud;
    if ((material.flags & ::Material::kFlagBlended) != 0) {
        SetZWrite(0);
        flags |= RenderRecord::kFlagBlend;
    }
    if ((material.flags & ::Material::kFlagSpecular) != 0) {
        flags |= RenderRecord::kFlagSpecular;
    }
    const int32_t stageCount = material.StageCount();
    if (stageCount > 0 && (material.stages[0].flags & MaterialStage::kFlagKeyed) != 0) {
        flags |= RenderRecord::kFlagAlphaTest;
    }
    SetRenderFlags(flags, material.BlendWord(),
                   stageCount > 0 ? static_cast<uint32_t>(material.stages[0].alphaLevel) : 0);
    const int32_t group = textureStageCount > 0 ? textureStageCount : 1;
    Result drawn = kOk;
    // With 5 stages and a group of 2, first runs 0, 2, 4: three draws, the last with one stage.
    for (int32_t first = 0; first < stageCount; first += group) {
        int32_t j = 0;
        for (int32_t k = first; k < stageCount && j < group && j < kStageCacheCount; ++k, ++j) {
            const MaterialStage& stage = material.stages[static_cast<size_t>(k)];
            RenderStateCache& cache = stageCaches[j];
            cache.stage = j;
            Bitmap2D* bitmap = stage.bitmaps;
            if (bitmap != nullptr && bitmap->texture != nullptr) {
                if (MakeResident(scene, bitmap) == 0) {
                    // Leaving here skips the remaining passes; fog is turned off first, as at the
                    // normal end.
                    if (fog) {
                        SendRenderState(kRsFogEnable, 0);
                    }
                    return kOk;
                }
                cache.SetColorMode(7);
                cache.SetAlphaMode((stage.flags & MaterialStage::kFlagKeyed) != 0 ? 3 : 2);
                cache.SetTexture(bitmap);
            } else {
                cache.SetColorMode(0);
            }
        }
        // The first cache past this pass's stages is reset, so a last pass with one stage does not
        // keep the second stage of the pass before.
        if (j < kStageCacheCount) {
            stageCaches[j].Reset(j);
        }
        SetVertexBuffer(pair.vertexBuffer);
        // The base vertex is added to each index, so a pair's indices count from 0 wherever its
        // range lies: index 5 with firstVertex 1000 reads vertex 1005.
        lastResult = device->SetIndices(pair.indexBuffer->buffer, static_cast<uint32_t>(pair.firstVertex));
        if ((chunk->flags & MeshChunk::kFlagLines) != 0) {
            lastResult = device->DrawIndexedPrimitive(kPtLineList, 0, static_cast<uint32_t>(vertexCount),
                                                      static_cast<uint32_t>(pair.firstIndex),
                                                      static_cast<uint32_t>(indexCount / 2));
        } else {
            lastResult = device->DrawIndexedPrimitive(kPtTriangleList, 0, static_cast<uint32_t>(vertexCount),
                                                      static_cast<uint32_t>(pair.firstIndex),
                                                      static_cast<uint32_t>(indexCount / 3));
        }
        ++drawCalls;
        drawn = lastResult;
    }
    if (fog) {
        SendRenderState(kRsFogEnable, 0);
    }
    return drawn;
}
