// What the drawn effects cost, headless (particle systems of a scene without a device, so the figures are
// the effects' own work, not the drawing): one impact on a car body of 10,000 vertices (100 x 100 panel,
// its history kept full as in a long race), and one frame of the particles at "Special FX" 4 with rain
// falling and 104 cars spraying from all four wheels, spray flowing over every car. Targets: an impact
// under 1 ms, the particle frame under 2 ms. Run with the run_effects_bench target in the release build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "presentation/deformable_mesh.h"
#include "presentation/specialfx.h"
#include "presentation/vehgfx.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/wheel_fx_state.h"

namespace {

constexpr int kSide = 100;
constexpr int kCars = DynMan::kSlotCount;

// A curved panel of kSide x kSide vertices, 4 cm apart, bulging away from the origin, in one surface.
void BuildBody(Instance& body) {
    auto* surface = new MeshSurface();
    MeshChunk& chunk = surface->chunks.emplace_back();
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            const float x = static_cast<float>(i - kSide / 2) * 0.04f;
            const float z = static_cast<float>(j - kSide / 2) * 0.04f;
            MeshVertex v;
            v.position = {x, 1.0f - 0.05f * (x * x + z * z), z};
            v.normal = {0.0f, 1.0f, 0.0f};
            chunk.vertices.push_back(v);
        }
    }
    for (int j = 0; j + 1 < kSide; ++j) {
        for (int i = 0; i + 1 < kSide; ++i) {
            const auto at = [](int a, int b) { return static_cast<uint16_t>(b * kSide + a); };
            MeshFace f;
            f.chunk = &surface->chunks[0];
            f.vertices[0] = at(i, j);
            f.vertices[1] = at(i + 1, j);
            f.vertices[2] = at(i, j + 1);
            surface->faces.push_back(f);
            f.vertices[0] = at(i + 1, j);
            f.vertices[1] = at(i + 1, j + 1);
            surface->faces.push_back(f);
        }
    }
    body.AppendSurface(surface);
}

void BM_ImpactOnTenThousandVertexBody(benchmark::State& state) {
    Instance instance;
    BuildBody(instance);
    VehiclePart part;
    part.instance = &instance;
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &part);
    float time = 0.0f;
    int n = 0;
    for (auto _ : state) {
        time += 0.5f;
        const float x = static_cast<float>(n % 7 - 3) * 0.4f;
        const float z = static_cast<float>(n % 5 - 2) * 0.4f;
        ++n;
        // Hits of 5 to 25 cm; after the first twenty the weakest gives way each time.
        mesh.AddImpact(time, {x, 1.0f, z}, {0.0f, -0.05f - 0.04f * static_cast<float>(n % 6), 0.0f});
    }
    state.counters["vertices"] = static_cast<double>(mesh.VertexCount());
    state.counters["events"] = static_cast<double>(mesh.EventCount());
}
BENCHMARK(BM_ImpactOnTenThousandVertexBody)->Unit(benchmark::kMicrosecond);

void BM_ParticleFrameFullFieldSprayingInRain(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("effects_bench_" + std::to_string(::getpid()) + "_terrain.ini"))
                                 .string();
    std::ofstream(path) << "[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1.0 WET=0.8\n"
                           "REACTION=SPRAY MAX=4096 ASDENVELOPE=(0.1,0.4,0.6) GROWTH=(2,1,2)\n"
                           "REACTION=WETSKID MAX=2048\n\n"
                           "[LOOSE]\nREACTION=RAIN MAX=2048\nREACTION=SPARK MAX=1024\n";
    gPlayerFile.specialFX.value = 4;
    gPlayerFile.rainsprayFlow.value = 3;
    gPlayerFile.raindropFlow.value = 3;
    gSpecialFX.ReadTerrain(path.c_str(), "Bench", 0, false);
    std::filesystem::remove(path);
    Scene scene;
    scene.settings |= Scene::kSettingNoDevice;
    gEngineRecords.sceneListHead = &scene;
    gSpecialFX.CreateParticles(&scene);

    // 104 cars nose to tail two abreast, 8 m apart, at 60 m/s.
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& slot = gDynMan.slots[i];
        slot.SetSlotIndex(i);
        slot.flags |= VehicleSlot::kFlagInWorld;
        VehicleGeometry& g = slot.vehicle.geometry;
        g.placedPosition[0] = static_cast<float>(i % 2) * 3.0f;
        g.placedPosition[2] = static_cast<float>(i / 2) * 8.0f;
        g.boxMin[0] = -0.9f;
        g.boxMax[0] = 0.9f;
        g.boxMin[1] = 0.0f;
        g.boxMax[1] = 1.0f;
        g.boxMin[2] = -2.5f;
        g.boxMax[2] = 2.0f;
        gDynMan.slotList[i] = &slot;
    }
    gDynMan.vehicleCount = kCars;
    gDynMan.viewed = &gDynMan.slots[0];
    gWeather.rain = 0.8f;
    gSession.paused = 0;
    gClock.sessionTime = 100.0;
    gClock.scaledFrameTime = 1.0 / 60.0;

    const SurfaceMaterial& road = *gSpecialFX.MaterialIndex(0);
    WheelFXState fx[kCars][4];
    for (auto& car : fx) {
        for (WheelFXState& w : car) {
            w.spray = 1.0f;
        }
    }
    for (auto _ : state) {
        gClock.sessionTime += 1.0 / 60.0;
        const float now = static_cast<float>(gClock.sessionTime);
        // Each wheel of each car sprays once a frame.
        for (int i = 0; i < kCars; ++i) {
            const float* p = gDynMan.slots[i].vehicle.geometry.placedPosition;
            for (int w = 0; w < 4; ++w) {
                const float at[3] = {p[0] + (w % 2 == 0 ? -0.7f : 0.7f), 0.0f, p[2] + (w < 2 ? -1.5f : 1.5f)};
                road.EmitReactions(fx[i][w], now, at, {0.0f, 0.0f, -60.0f}, -1, i);
            }
        }
        gSpecialFX.Frame();
    }
    state.counters["spray"] =
        static_cast<double>(gSpecialFX.Particles(*gSpecialFX.FirstReaction(kReactionSpray))->ActiveCount());
    state.counters["drops"] =
        static_cast<double>(gSpecialFX.Particles(*gSpecialFX.rainReaction)->ActiveCount());
    gSpecialFX.ReleaseSurfaces();
    gEngineRecords.sceneListHead = nullptr;
    gDynMan.vehicleCount = 0;
    gDynMan.viewed = nullptr;
}
BENCHMARK(BM_ParticleFrameFullFieldSprayingInRain)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
