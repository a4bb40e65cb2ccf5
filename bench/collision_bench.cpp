#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "core/config.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "game/setup.h"
#include "session/game.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"
#include "vehicle/searchgrid.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_contact.h"

// The collision pass of the all-car tick, headless, on one core: the demo circuit (its walls, timing line,
// cones and tyre stack) loaded without a device, and up to 104 demo cars with their graphics and probes in
// it. What is timed is the pass of every car (the search grid's queries for cars, loose objects and walls,
// the probe tests and the contacts), after the collision world's tick has filed the cars in the grid; the
// cars' own models are not stepped. Every car is taken as moving, so every one tests the walls.
//
// BM_Packed/N: N cars packed on the main straight in rows of four, 3 m apart across and 6.5 m along, as
// close as cars stand on a grid without touching: every car has neighbours on all sides. BM_StrungOut/N:
// N cars spread evenly along the lap's centreline. The counter "per car" is the time of one car's pass;
// when neighbours come from the grid it stays flat as N grows (all pairs would grow it linearly with N).
namespace {

namespace fs = std::filesystem;

constexpr int kMaxCars = DynMan::kSlotCount;
constexpr float kHalfStraight = 150.0f; // the demo circuit's, m
constexpr float kTurnRadius = 60.0f;
constexpr float kLap = 4.0f * kHalfStraight + 2.0f * std::numbers::pi_v<float> * kTurnRadius;

// The demo content, its circuit and 104 cars in one headless session, built once.
class Session {
public:
    Session() {
        const fs::path log = fs::temp_directory_path() / "varonda_collision_bench";
        fs::create_directories(log);
        fs::current_path(VARONDA_DEMO_DIR);
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        gConfig.SetFolder(ConfigFolder::Log, (log.string() + "/").c_str());
        LoadTireBrands();
        gVehicleList.Scan();
        const int entry =
            gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        gGame.state = kStateRunning;
        gWeather.airTemperature = 20.0f;

        scene_.settings |= Scene::kSettingNoDevice;
        gEngineRecords.sceneListHead = &scene_;
        const char* circuit = "SEASONDATA\\CIRCUITS\\DEMO\\";
        gEngineRecords.searchPaths.Add(circuit);
        SceneReader reader(scene_, nullptr);
        loaded_ = reader.LoadScene("DEMO.SCN") == kEngineOk && entry >= 0;
        gEngineRecords.searchPaths.Remove(circuit);
        gSearchGrid.Init(&scene_);
        gLooseObjectMan.Build(&scene_);

        gDynMan.ResetAllSlots();
        for (int i = 0; i < kMaxCars; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.vehicle.SetControl(kControlAI, false);
            slot.SetEntry(entry);
        }
        gDynMan.vehicleCount = gDynMan.BuildVehicleList();
        for (int i = 0; i < kMaxCars; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.LoadVehicle(true);
            slot.vehicle.LoadPhysics();
            // Filed and posed by the collision world's tick, not moved by it.
            slot.flags &= ~VehicleSlot::kFlagStepped;
        }
    }
    ~Session() {
        for (int i = 0; i < kMaxCars; ++i) {
            gDynMan.slots[i].UnloadVehicle();
        }
        gLooseObjectMan.Free();
        gEngineRecords.sceneListHead = nullptr;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Loaded() const { return loaded_; }

    // The first n cars where the arrangement puts them, the others out of the world.
    void Arrange(int n, bool packed) {
        for (int i = 0; i < kMaxCars; ++i) {
            if (i >= n) {
                gLooseObjectMan.RemoveVehicle(i);
                continue;
            }
            float at[3] = {};
            float heading = 0.0f;
            if (packed) {
                at[0] = kTurnRadius - 4.5f + 3.0f * static_cast<float>(i % 4);
                at[2] = -kHalfStraight + 10.0f + 6.5f * static_cast<float>(i / 4);
                heading = std::numbers::pi_v<float>; // along +z, the way the straight is driven
            } else {
                OnCentreline(kLap * static_cast<float>(i) / static_cast<float>(n), at, heading);
            }
            Vehicle& car = gDynMan.slots[i].vehicle;
            car.SetPose(at, EulerAngles{0.0f, heading, 0.0f});
            gLooseObjectMan.AddVehicle(i);
            gLooseObjectMan.UpdateVehicleBounds(i);
        }
    }

    // One all-car tick's collision work for the first n cars; returns the contacts found.
    int Pass(int n, float t) {
        gLooseObjectMan.Tick(t);
        int contacts = 0;
        for (int i = 0; i < n; ++i) {
            Vehicle& car = gDynMan.slots[i].vehicle;
            // Taken as moving: the static geometry is tested.
            car.lastStaticTest[0] = car.position[0] + 1.0f;
            car.CollisionPass();
            contacts += gContacts.Count();
        }
        return contacts;
    }

private:
    // The point at distance s along the lap's centreline from the start of the main straight, and the
    // heading (rad about y; 0 drives along -z) along it.
    static void OnCentreline(float s, float (&p)[3], float& heading) {
        const float straight = 2.0f * kHalfStraight;
        const float turn = std::numbers::pi_v<float> * kTurnRadius;
        float hx = 0.0f;
        float hz = 1.0f;
        if (s < straight) {
            p[0] = kTurnRadius;
            p[2] = -kHalfStraight + s;
        } else if (s < straight + turn) {
            const float a = (s - straight) / kTurnRadius;
            p[0] = kTurnRadius * std::cos(a);
            p[2] = kHalfStraight + kTurnRadius * std::sin(a);
            hx = -std::sin(a);
            hz = std::cos(a);
        } else if (s < 2.0f * straight + turn) {
            p[0] = -kTurnRadius;
            p[2] = kHalfStraight - (s - straight - turn);
            hz = -1.0f;
        } else {
            const float a = std::numbers::pi_v<float> + (s - 2.0f * straight - turn) / kTurnRadius;
            p[0] = kTurnRadius * std::cos(a);
            p[2] = -kHalfStraight + kTurnRadius * std::sin(a);
            hx = -std::sin(a);
            hz = std::cos(a);
        }
        p[1] = 0.0f;
        heading = std::atan2(-hx, -hz);
    }

    Scene scene_;
    bool loaded_ = false;
};

std::unique_ptr<Session> gBenchSession;

Session& TheSession() {
    if (!gBenchSession) {
        gBenchSession = std::make_unique<Session>();
    }
    return *gBenchSession;
}

void RunPasses(benchmark::State& state, bool packed) {
    Session& session = TheSession();
    if (!session.Loaded()) {
        state.SkipWithError("the demo content did not load");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    session.Arrange(n, packed);
    float t = 0.0f;
    int64_t contacts = 0;
    for (auto _ : state) {
        t += 0.025f;
        contacts += session.Pass(n, t);
    }
    state.counters["per car"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["contacts"] =
        benchmark::Counter(static_cast<double>(contacts) / static_cast<double>(state.iterations()));
}

void BM_Packed(benchmark::State& state) {
    RunPasses(state, true);
}
BENCHMARK(BM_Packed)->Arg(13)->Arg(26)->Arg(52)->Arg(78)->Arg(104)->Unit(benchmark::kMicrosecond);

void BM_StrungOut(benchmark::State& state) {
    RunPasses(state, false);
}
BENCHMARK(BM_StrungOut)->Arg(13)->Arg(26)->Arg(52)->Arg(78)->Arg(104)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    gBenchSession.reset();
    benchmark::Shutdown();
    return 0;
}
