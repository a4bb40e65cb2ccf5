#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/setup.h"
#include "lib/demo_car_geometry.h"
#include "lib/track_builder.h"
#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "session/game.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/searchgrid.h"
#include "vehicle/tire_manager.h"

// The full field, headless, on one core: the demo car in all 104 slots on an oval of the track generator
// (two 300 m straights, turns of 60 m radius), each following the track's centreline in a lane of its own
// with a simple scripted driver (the AI drivers do not exist yet), through the vehicle manager's 400 Hz tick
// with its collision pass and the cars' effects. Slot 0
// runs on the light model like the other 103 (the high-detail car's own cost is hd_step_bench's). No
// window, no sound, fixed inputs: every run simulates the same minute.
//
// BM_FieldMinute times one simulated minute: the field's rate (simulated seconds per wall second) and the
// median of its all-car ticks. BM_LightTick/N times one all-car tick of N light-model cars, with the median
// over 2400 ticks as a counter, for the cost at 1, 26, 52, 103 and 104 cars. Run with run_field_bench in
// the release build.
namespace {

namespace fs = std::filesystem;
namespace geo = tools::demo_car;

constexpr float kFrame = 0.025f; // s: ten ticks, one of them the all-car tick
constexpr float kGravity = 9.81f;
const float kLevel[3] = {0.0f, -kGravity, 0.0f};

// The oval's centreline: main straight along +z at x = centreX + r, far turn, back straight along -z at
// x = centreX - r, near turn; driven counter-clockwise seen from above, so the turns go left.
struct Centreline {
    float half = 150.0f;  // half a straight (m)
    float radius = 60.0f; // of the turns (m)
    float centreX = 0.0f; // the oval's middle (m); its z is 0
    float roadY = 0.0f;

    float Length() const { return 4.0f * half + 2.0f * std::numbers::pi_v<float> * radius; }

    // The point at distance s from the start of the main straight, its heading and the unit vector to the
    // outside (the right of the heading).
    void At(float s, float (&p)[3], float (&heading)[2], float (&outward)[2]) const {
        const float length = Length();
        s = std::fmod(s, length);
        if (s < 0.0f) {
            s += length;
        }
        const float straight = 2.0f * half;
        const float turn = std::numbers::pi_v<float> * radius;
        float x = 0.0f;
        float z = 0.0f;
        if (s < straight) {
            x = radius;
            z = -half + s;
            heading[0] = 0.0f;
            heading[1] = 1.0f;
        } else if (s < straight + turn) {
            const float a = (s - straight) / radius;
            x = radius * std::cos(a);
            z = half + radius * std::sin(a);
            heading[0] = -std::sin(a);
            heading[1] = std::cos(a);
        } else if (s < 2.0f * straight + turn) {
            x = -radius;
            z = half - (s - straight - turn);
            heading[0] = 0.0f;
            heading[1] = -1.0f;
        } else {
            const float a = std::numbers::pi_v<float> + (s - 2.0f * straight - turn) / radius;
            x = radius * std::cos(a);
            z = -half + radius * std::sin(a);
            heading[0] = -std::sin(a);
            heading[1] = std::cos(a);
        }
        p[0] = centreX + x;
        p[1] = roadY;
        p[2] = z;
        outward[0] = heading[1];
        outward[1] = -heading[0];
    }

    // Distance along the line of the point nearest to (x, z), and the signed offset to the outside.
    float Project(float x, float z, float& offset) const {
        x -= centreX;
        const float straight = 2.0f * half;
        const float turn = std::numbers::pi_v<float> * radius;
        if (z >= -half && z <= half) {
            if (x >= 0.0f) {
                offset = x - radius;
                return z + half;
            }
            offset = -x - radius;
            return straight + turn + (half - z);
        }
        const float cz = z > half ? half : -half;
        const float dx = x;
        const float dz = z - cz;
        offset = std::sqrt(dx * dx + dz * dz) - radius;
        float a = std::atan2(dz, dx); // 0..pi on the far turn, -pi..0 on the near one
        if (z > half) {
            return straight + a * radius;
        }
        if (a < 0.0f) {
            a += 2.0f * std::numbers::pi_v<float>;
        }
        return 2.0f * straight + turn + (a - std::numbers::pi_v<float>)*radius;
    }

    // Curvature (1/m) of a lane at distance s: the turns' radius less the lane's outward offset.
    float Curvature(float s, float lane) const {
        const float straight = 2.0f * half;
        const float turn = std::numbers::pi_v<float> * radius;
        s = std::fmod(s, Length());
        const bool inTurn = (s >= straight && s < straight + turn) || s >= 2.0f * straight + turn;
        return inTurn ? 1.0f / (radius + lane) : 0.0f;
    }
};

// The scripted driver: pure pursuit of a point ahead in its lane, the speed its own estimates allow for
// the next turn, shifts at the car's shift points.
struct ScriptedDriver {
    float lane = 0.0f; // m to the outside of the centreline
    float cornerSpeed = 0.0f;

    void Drive(Vehicle& car, const Centreline& line) const {
        float offset = 0.0f;
        const float s = line.Project(car.position[0], car.position[2], offset);
        const float speed = std::hypot(car.velocity[0], car.velocity[2]);

        // Steering towards the lane 10 m + 0.4 s ahead.
        const float ahead = 6.0f + 0.3f * speed;
        float target[3];
        float heading[2];
        float outward[2];
        line.At(s + ahead, target, heading, outward);
        target[0] += outward[0] * lane;
        target[2] += outward[1] * lane;
        const float dx = target[0] - car.position[0];
        const float dz = target[2] - car.position[2];
        // In the car frame: +x left, -z forward.
        const float left = car.orientation.m[0][0] * dx + car.orientation.m[2][0] * dz;
        const float forward = -(car.orientation.m[0][2] * dx + car.orientation.m[2][2] * dz);
        const float distance = std::fmax(std::hypot(left, forward), 1.0f);
        const float curvature = -2.0f * left / (distance * distance);
        const float wheelbase = car.wheels[2].centre[2] - car.wheels[0].centre[2];
        const float steer = std::atan(curvature * wheelbase);
        car.steering = car.steerLock > 0.0f ? std::clamp(steer / car.steerLock, -1.0f, 1.0f) : 0.0f;

        // Speed: the turn's speed, or what braking at half the estimate allows before the next turn.
        const bool inTurn = line.Curvature(s, lane) > 0.0f;
        float wanted = inTurn ? cornerSpeed : 1000.0f;
        const float braking = 0.5f * car.EstimateBrakingDecel(speed, 0.0f, kLevel, 0.0f);
        for (float d = 10.0f; d < 250.0f; d += 10.0f) {
            if (line.Curvature(s + d, lane) > 0.0f) {
                wanted = std::fmin(wanted, std::sqrt(cornerSpeed * cornerSpeed + 2.0f * braking * d));
                break;
            }
        }
        if (car.shiftTimer <= 0.0f) {
            // Traction control: the throttle backs off while the driven wheels turn faster than the road.
            const float roll = -0.5f * (car.wheels[2].spinRate * car.wheels[2].radius +
                                        car.wheels[3].spinRate * car.wheels[3].radius);
            const float slip = (roll - speed) / std::fmax(speed, 5.0f);
            const float traction = std::clamp(1.0f - (slip - 0.05f) * 10.0f, 0.0f, 1.0f);
            car.throttle = std::clamp((wanted - speed) * 0.5f, 0.0f, 1.0f) * traction;
        }
        // Braking in a turn would take the grip the turn needs: the braking is done before it.
        car.brake = inTurn ? 0.0f : std::clamp((speed - wanted) * 0.3f, 0.0f, 1.0f);

        // Shifts by the road speed (wheels that lock under braking would otherwise call for first gear).
        if (car.shiftTimer <= 0.0f && car.gear >= 1 && car.gear <= LightModel::kSetupForwardGears) {
            const float turn = speed / car.wheels[2].radius;
            if (car.gear < car.forwardGears && turn * car.gearRatios[car.gear] >= car.upshiftSpeed) {
                car.ShiftGear(car.gear + 1);
            } else if (car.gear > 1 && turn * car.gearRatios[car.gear] < car.downshiftSpeed[car.gear] &&
                       turn * car.gearRatios[car.gear - 1] < 0.9f * car.upshiftSpeed) {
                car.ShiftGear(car.gear - 1);
            }
        }
    }
};

// The oval's ground in the session's height tree, built once.
Centreline& Track() {
    static std::unique_ptr<Centreline> line;
    if (!line) {
        tools::TrackOptions options;
        options.circuit = tools::OvalCircuitText(300.0, 60.0);
        const tools::TrackScene scene = tools::BuildTrack(options);
        static GroundMaterial materials[tools::kTrackSurfaceCount];
        static const GroundMaterial* pointers[tools::kTrackSurfaceCount];
        const tools::TrackSurface* surfaces = tools::TrackSurfaces();
        for (int i = 0; i < tools::kTrackSurfaceCount; ++i) {
            materials[i].dryGrip = surfaces[i].dry;
            materials[i].wetGripReduction = surfaces[i].dry - surfaces[i].wet;
            materials[i].sink = surfaces[i].sink;
            pointers[i] = &materials[i];
        }
        HatMesh collected;
        for (const tools::GroundFace& f : scene.groundFaces) {
            collected.AddGroundTriangle({f.p[0][0], f.p[0][1], f.p[0][2]}, {f.p[1][0], f.p[1][1], f.p[1][2]},
                                        {f.p[2][0], f.p[2][1], f.p[2][2]}, static_cast<int16_t>(f.surface));
        }
        HatMesh final;
        BuildFinalGroundMesh(collected, final);
        gHatTree.Build(final, GroundMaterials(pointers, tools::kTrackSurfaceCount));
        line = std::make_unique<Centreline>();
        line->half = 150.0f;
        line->radius = 60.0f;
        // The generator's start line, in the middle of the first straight, is the origin.
        line->centreX = -line->radius;
        line->roadY = static_cast<float>(scene.geometry.GroundY(0.0, 0.0));
    }
    return *line;
}

// The game's catalogue and tyres on the demo content, loaded once.
int DemoEntry() {
    static int entry = -1;
    if (entry < 0) {
        fs::current_path(VARONDA_DEMO_DIR);
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        LoadTireBrands();
        gVehicleList.Scan();
        entry = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
    }
    return entry;
}

// A session of `cars` demo cars spread along the track, three lanes wide, engines running in first gear.
class Field {
public:
    explicit Field(int cars) : count_(cars), drivers_(static_cast<size_t>(cars)) {
        const Centreline& line = Track();
        const int entry = DemoEntry();
        gGame.state = kStateRunning;
        gWeather.airTemperature = 20.0f;
        gDynMan.ResetAllSlots();
        for (int i = 0; i < cars; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.vehicle.SetControl(kControlAI, false);
            slot.SetEntry(entry);
            for (int w = 0; w < 4; ++w) {
                for (int k = 0; k < 3; ++k) {
                    slot.vehicle.geometry.wheelCentre[w][k] = static_cast<float>(geo::kWheelCentre[w][k]);
                }
            }
        }
        gDynMan.vehicleCount = gDynMan.BuildVehicleList();
        // The field is filled here: the session keeps these cars rather than choosing opponents.
        gDynMan.keepVehicles = 1;
        gClock.sessionTime = 0.0;
        // The collision world's grid over the circuit and its run-off, as the session sizes it from the
        // scene's walls: each car then asks only the cells near it for neighbours.
        const float margin = 30.0f;
        gSearchGrid.grid.SetExtent(line.centreX - line.radius - margin, line.centreX + line.radius + margin,
                                   -line.half - line.radius - margin, line.half + line.radius + margin);
        gDynMan.Init();
        gDynMan.Restart();

        const float spacing = line.Length() / static_cast<float>(cars);
        for (int i = 0; i < cars; ++i) {
            Vehicle& car = gDynMan.slots[i].vehicle;
            ScriptedDriver& driver = drivers_[static_cast<size_t>(i)];
            driver.lane = 4.0f * static_cast<float>(i % 3 - 1);
            driver.cornerSpeed =
                0.8f * car.EstimateCornerSpeed(0.0f, kLevel, 1.0f / (line.radius + driver.lane), 16.0f);
            float p[3];
            float heading[2];
            float outward[2];
            line.At(spacing * static_cast<float>(i), p, heading, outward);
            p[0] += outward[0] * driver.lane;
            p[2] += outward[1] * driver.lane;
            car.SetPose(p, EulerAngles{0.0f, std::atan2(-heading[0], -heading[1]), 0.0f});
            car.StartEngine(true);
            car.ShiftGear(1);
            // The scripted driver works the controls: the slot's computer driver is taken off the car.
            gDynMan.slots[i].ai.SetOwner(nullptr);
        }
        // A second to settle on the springs and pull away.
        for (int frame = 0; frame < 40; ++frame) {
            Drive();
            Tick();
            NineTicks();
        }
    }
    ~Field() { gDynMan.Post(); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    void Drive() {
        const Centreline& line = Track();
        for (int i = 0; i < count_; ++i) {
            drivers_[static_cast<size_t>(i)].Drive(gDynMan.slots[i].vehicle, line);
        }
    }
    // The frame's ticks after its all-car tick (the locally driven car's, of which there is none).
    void NineTicks() {
        tick_ += 9;
        gClock.sessionTime = (static_cast<double>(tick_) + 0.5) * DynMan::kTickLength;
        gDynMan.Update();
    }
    // The all-car tick: every car's light model, and the wakes on every fifth.
    void Tick() {
        tick_ += 1;
        gClock.sessionTime = (static_cast<double>(tick_) + 0.5) * DynMan::kTickLength;
        gDynMan.Update();
    }

    // Cars on the road or its kerbs, upright.
    int OnTrack() const {
        const Centreline& line = Track();
        int on = 0;
        for (int i = 0; i < count_; ++i) {
            const Vehicle& car = gDynMan.slots[i].vehicle;
            float offset = 0.0f;
            line.Project(car.position[0], car.position[2], offset);
            const bool onRoad = std::fabs(offset) < 7.0f && std::fabs(car.position[1] - line.roadY) < 2.0f;
            on += onRoad && car.orientation.m[1][1] > 0.9f ? 1 : 0;
        }
        return on;
    }
    // The field's mean speed (km/h).
    double MeanSpeed() const {
        double sum = 0.0;
        for (int i = 0; i < count_; ++i) {
            const Vehicle& car = gDynMan.slots[i].vehicle;
            sum += std::hypot(car.velocity[0], car.velocity[2]);
        }
        return sum / count_ * 3.6;
    }

private:
    int count_;
    std::vector<ScriptedDriver> drivers_;
    int64_t tick_ = 0;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One simulated minute of the whole field.
void BM_FieldMinute(benchmark::State& state) {
    constexpr int kFrames = 2400;
    for (auto _ : state) {
        state.PauseTiming();
        Field field(DynMan::kSlotCount);
        state.ResumeTiming();
        std::vector<double> ticks;
        ticks.reserve(kFrames);
        const Clock::time_point start = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            field.Drive();
            const Clock::time_point before = Clock::now();
            field.Tick();
            ticks.push_back(Seconds(before, Clock::now()));
            field.NineTicks();
        }
        const double wall = Seconds(start, Clock::now());
        state.PauseTiming();
        state.counters["cars_on_track"] = field.OnTrack();
        state.counters["mean_kmh"] = field.MeanSpeed();
        state.counters["sim_s_per_wall_s"] = kFrames * static_cast<double>(kFrame) / wall;
        state.counters["median_tick_us"] = Median(ticks) * 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FieldMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

// One all-car tick of N cars, the driver and the other nine ticks of the frame outside the timing.
void BM_LightTick(benchmark::State& state) {
    Field field(static_cast<int>(state.range(0)));
    std::vector<double> ticks;
    ticks.reserve(2400);
    for (auto _ : state) {
        field.Drive();
        const Clock::time_point before = Clock::now();
        field.Tick();
        const double seconds = Seconds(before, Clock::now());
        field.NineTicks();
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
    }
    state.counters["median_us"] = Median(ticks) * 1e6;
    state.counters["median_us_per_car"] = Median(ticks) * 1e6 / static_cast<double>(state.range(0));
}
BENCHMARK(BM_LightTick)
    ->Arg(1)
    ->Arg(26)
    ->Arg(52)
    ->Arg(103)
    ->Arg(104)
    ->Iterations(2400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
