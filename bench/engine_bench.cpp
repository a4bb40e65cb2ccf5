/*
 * Measures the engine's graphics device with three Google Benchmark cases: drawing a scene of
 * materials, switching render flags and uploading textures. Each case brings the global gGfxDevice
 * up through a local Device, prepares its resources outside the timed loop, and turns the device's
 * send counters or its own tally into rates afterwards. Textures and buffers belong to that
 * device, so they have to be released before the Device goes out of scope; BenchScene gets this by
 * being declared after it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/adapter_list.h"
#include "engine/bitmap2d.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

constexpr int32_t kSide = 128;

// The engine's device on adapter 0, windowed, 128 x 128, 32-bit, shared buffers (strategy 2).
class Device {
public:
    // The steps depend on each other: && stops the chain at the first failure, so CreateDevice
    // runs only with adapter data that was filled in successfully. A failure shows only in ok(),
    // which callers must check before using the device.
    Device() {
        gGfxDevice.SetVertexBufferStrategy(2);
        ok_ = gGfxDevice.CreateDirect3D() == kEngineOk;
        adapter_ = std::make_unique<AdapterInfo>(0);
        ok_ = ok_ && gGfxDevice.FillAdapterInfo(adapter_.get()) == kEngineOk &&
              gGfxDevice.CreateDevice(adapter_.get(), nullptr, kSide, kSide, 8, GfxDevice::kDeviceWindowed,
                                      0) == kEngineOk;
    }
    ~Device() {
        gGfxDevice.ReleaseDevice();
        gGfxDevice.ReleaseDirect3D();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool ok() const { return ok_; }

private:
    // Freed after the destructor's body has run, so the adapter data outlives the device created
    // from it.
    std::unique_ptr<AdapterInfo> adapter_;
    bool ok_ = false;
};

// MakeQuad writes this struct straight into the locked vertex buffer, so field order and size are
// part of the buffer's format: 6 floats, 2 words and 8 floats make 64 bytes.
struct MeshVertex {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float uv[8];
};

// A fixed scene: `materials` materials in the plain and blended lists, each with its own texture and
// `entries` queued quads of two instances, so that the cache sees a texture, a blend and a world matrix
// change at every material and repeated states within it.
class BenchScene {
public:
    BenchScene(int32_t materials, int32_t entries) {
        view_.scene = &scene_;
        view_.viewportWidth = kSide;
        view_.viewportHeight = kSide;
        view_.tanHalf[0] = 1.0f;
        view_.tanHalf[1] = 1.0f;
        view_.farClip = 100.0f;
        view_.flags = View::kFlagActive | View::kFlagClear;
        view_.UpdateProjection(View::kProjection | View::kViewMatrix | View::kDeviceView);
        scene_.settings |= Scene::kSettingShadowsOff;
        // Sets the second instance's matrix apart from the first; entries alternate between the
        // two by e % 2.
        instances_[1].worldMatrix.m[3][0] = 0.5f;
        materials_ = std::make_unique<Material[]>(static_cast<size_t>(std::max(materials, 1)));
        // Both vectors get their full size before the loop, because material stages and queue
        // entries keep pointers to their elements and a later growth would leave those dangling.
        bitmaps_.resize(static_cast<size_t>(materials));
        chunks_.resize(static_cast<size_t>(materials) * static_cast<size_t>(entries));
        for (int32_t m = 0; m < materials; ++m) {
            auto texture = std::make_unique<Texture>();
            texture->width = 16;
            texture->height = 16;
            texture->format = 6;
            texture->bitsPerPixel = 16;
            texture->flags = Texture::kKindSystem;
            gGfxDevice.CreateSurfaces(texture.get(), 1);
            gGfxDevice.FillTextureRect(texture.get(), 0, 0, 16, 16, 0x102030u * static_cast<uint32_t>(m + 1));
            // The raw pointer is taken before the move below empties the local. It stays valid
            // when textures_ grows, since only the owning pointers move, not the textures.
            bitmaps_[static_cast<size_t>(m)].texture = texture.get();
            textures_.push_back(std::move(texture));

            Material& material = materials_[static_cast<size_t>(m)];
            material.flags = 0x1;
            // Odd materials are blended: of 8, materials 1, 3, 5 and 7 go to list 3 and the even
            // ones to list 1.
            const bool blended = (m % 2) != 0;
            if (blended) {
                material.flags |= Material::kFlagBlended;
                material.sourceBlend = 5;
                material.destBlend = 6;
            }
            material.stages.resize(1);
            material.stages[0].bitmaps = &bitmaps_[static_cast<size_t>(m)];
            RenderRecord record;
            record.flags = RenderRecord::kFlagGouraud | RenderRecord::kFlagNoCull | (blended ? 0x800u : 0u);
            // The modulo 3 choices make neighbours within a list differ: in list 1, materials 0,
            // 2, 4 and 6 get colour modes 1, 4, 4, 1 and addressU 0, 2, 1, 0.
            record.stages[0].colorMode = (m % 3) == 0 ? 1 : 4;
            record.stages[0].alphaMode = 2;
            record.stages[0].addressU = m % 3;
            record.queueCapacity = entries;
            record.queue.resize(static_cast<size_t>(entries));
            for (int32_t e = 0; e < entries; ++e) {
                // Chunks are laid out material by material: with 16 entries each, entry 3 of
                // material 2 is chunk 35.
                MeshChunk& chunk = chunks_[static_cast<size_t>(m * entries + e)];
                chunk.material = &material;
                MakeQuad(chunk, 10.0f + static_cast<float>(e));
                record.queue[static_cast<size_t>(e)] =
                    RenderEntry{&instances_[static_cast<size_t>(e % 2)], &surface_, &chunk, &material};
            }
            record.queuedCount = entries;
            scene_.renderLists[blended ? 3 : 1].push_back(std::move(record));
        }
        surface_.flags = MeshSurface::kFlagTriangleList;
    }

    ~BenchScene() {
        for (MeshChunk& chunk : chunks_) {
            gGfxDevice.ReleaseBuffers(&chunk.buffers);
        }
        for (auto& texture : textures_) {
            gGfxDevice.ReleaseSurfaces(texture.get());
        }
    }
    // Queue entries and view_.scene point at members of this object, so a copy would refer back to
    // the original's instances, surface and scene.
    BenchScene(const BenchScene&) = delete;
    BenchScene& operator=(const BenchScene&) = delete;

    void Frame() {
        gGfxDevice.BeginScene();
        gGfxDevice.DrawViewMaterials(&scene_, &view_);
        gGfxDevice.EndScene();
    }

private:
    static void MakeQuad(MeshChunk& chunk, float z) {
        chunk.buffers.vertexCount = 4;
        chunk.buffers.indexCount = 6;
        chunk.buffers.bufferFlags = 0x10;
        gGfxDevice.AllocateBuffers(&chunk.buffers);
        // The vertex and index pointers are read only after the lock and not used again once the
        // buffers are unlocked.
        gGfxDevice.LockBuffers(&chunk.buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
        auto* v = static_cast<MeshVertex*>(chunk.buffers.vertices);
        // The half-size grows with depth, 2 at z = 10 and 5 at z = 25, so the ratio of size to
        // distance stays 0.2 and far quads look as large as near ones.
        const float s = 0.2f * z;
        const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int i = 0; i < 4; ++i) {
            v[i] = MeshVertex{corners[i][0], corners[i][1], z, 0, 0, -1, 0x80FFFFFF, 0, {}};
        }
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(chunk.buffers.indices, quad, sizeof quad);
        gGfxDevice.UnlockBuffers(&chunk.buffers, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
    }

    Scene scene_;
    View view_;
    Instance instances_[2];
    MeshSurface surface_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<Bitmap2D> bitmaps_;
    std::unique_ptr<Material[]> materials_; // materials are not copyable: a fixed array
    std::vector<MeshChunk> chunks_;
};

// The total wraps modulo 2^32, and a count of 0 gives 0.
uint32_t Sum(const uint32_t* values, size_t count) {
    uint32_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += values[i];
    }
    return total;
}

// Material drawing: every draw call goes through the render-flag, stage and stream caches.
void BM_DrawViewMaterials(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so this setup can repeat, but it stays outside the timed loop.
    Device device;
    if (!device.ok()) {
        state.SkipWithError("no graphics device");
        return;
    }
    BenchScene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    // One untimed frame takes the cost of the first use of the textures and state caches; the
    // reset after it leaves only the timed frames in the counters.
    scene.Frame();
    gGfxDevice.ResetSendCounters();
    for (auto _ : state) {
        scene.Frame();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["draws/s"] =
        benchmark::Counter(static_cast<double>(gGfxDevice.drawCalls), benchmark::Counter::kIsRate);
    state.counters["draws/frame"] = static_cast<double>(gGfxDevice.drawCalls) / frames;
    state.counters["renderStates/frame"] =
        Sum(gGfxDevice.renderStateSends, std::size(gGfxDevice.renderStateSends)) / frames;
    // Treats the two-dimensional counter array as one flat run, its length being the byte size
    // divided by that of one counter.
    state.counters["stageStates/frame"] =
        Sum(&gGfxDevice.stageStateSends[0][0], sizeof gGfxDevice.stageStateSends / sizeof(uint32_t)) / frames;
    state.counters["textures/frame"] = gGfxDevice.textureSends / frames;
    state.counters["streams/frame"] = gGfxDevice.streamSends / frames;
}
// The first two cases both queue 128 quads, but over 8 and 32 materials, which shows the price of
// material changes; the last queues 64, one per material.
BENCHMARK(BM_DrawViewMaterials)->Args({8, 16})->Args({32, 4})->Args({64, 1})->Unit(benchmark::kMicrosecond);

// The render-flag cache alone, switching between a blended and an opaque material word.
void BM_SetRenderFlags(benchmark::State& state) {
    Device device;
    if (!device.ok()) {
        state.SkipWithError("no graphics device");
        return;
    }
    gGfxDevice.ResetSendCounters();
    uint32_t i = 0;
    for (auto _ : state) {
        // The post-increment makes the first call opaque and the second blended, so no two
        // consecutive calls pass the same words.
        const bool blended = (i++ & 1) != 0;
        gGfxDevice.SetRenderFlags(blended ? 0x905u : 0x101u, blended ? 0x60005u : 0x10002u, 63);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sends/call"] = Sum(gGfxDevice.renderStateSends, std::size(gGfxDevice.renderStateSends)) /
                                   static_cast<double>(state.iterations());
}
BENCHMARK(BM_SetRenderFlags);

// Texture uploads: a CPU write takes the texture out of residency and the next binding uploads the
// system-memory master into its device copy.
void BM_TextureUpload(benchmark::State& state) {
    Device device;
    if (!device.ok()) {
        state.SkipWithError("no graphics device");
        return;
    }
    const auto side = static_cast<int32_t>(state.range(0));
    auto texture = std::make_unique<Texture>();
    texture->width = side;
    texture->height = side;
    texture->format = static_cast<uint32_t>(state.range(1));
    // Format 8 counts as 4 bytes per texel and the others here as 2, so one upload at side 256 is
    // 262144 bytes in format 8 and 131072 in format 6.
    texture->bitsPerPixel = texture->format == 8 ? 32 : 16;
    texture->flags = Texture::kKindSystem;
    gGfxDevice.CreateSurfaces(texture.get(), 1);
    Bitmap2D bitmap;
    bitmap.texture = texture.get();
    uint32_t colour = 0;
    int64_t uploads = 0;
    for (auto _ : state) {
        // Writing a single texel keeps the CPU's share of the loop small, while the byte count
        // below assumes the whole texture is uploaded.
        gGfxDevice.FillTextureRect(texture.get(), 0, 0, 1, 1, colour++);
        // Adds up what MakeResident returns instead of counting iterations, so both the rate and
        // the bytes processed follow its results.
        uploads += gGfxDevice.MakeResident(nullptr, &bitmap);
    }
    state.counters["uploads/s"] =
        benchmark::Counter(static_cast<double>(uploads), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(uploads * side * side * (texture->bitsPerPixel / 8));
    // Has to come before the end of the scope, where the Device destructor releases the device.
    gGfxDevice.ReleaseSurfaces(texture.get());
}
BENCHMARK(BM_TextureUpload)->Args({64, 6})->Args({256, 6})->Args({256, 8})->Args({1024, 8});

} // namespace

int main(int argc, char** argv) {
    // Headless unless the caller chose a video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Initialize removes the flags it knows from argv; whatever remains is reported as
    // unrecognised and ends the program with code 1 before a benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
