// A real race on one core, headless: the game's phases load the circuit and a field of computer-driven demo
// cars onto the grid, and the frame loop's managers run it from the start lights to the flag: race control
// with its timing and scoring, the AI drivers, and the vehicle manager's 400 Hz tick with the collision pass
// and the cars' effects. No window (SDL's offscreen driver, the session headless), no sound, a fixed seed:
// the same race every run.
//
//   race_bench [--track FOLDER] [--cars N] [--laps N] [--seed N] [--wet]
//
// Without --cars the fields of 10, 26, 52 and 104 cars race in turn. --track races on a circuit that
// tools/maketrack wrote into FOLDER (named Demo, as maketrack names it without --name) in place of the demo
// circuit. Each race ends with a digest of its finishing order and lap times: two runs of one seed print the
// same digest. The race runs on a fixed sunny day, or with --wet in the fixed monsoon (the profile's weather
// set before the session restarts), the track as wet as it rains: the drivers' corner speeds fall with the
// road's wet grip, and the laps with them.
// It prints simulated seconds per wall second, microseconds per car and all-car tick (one car's 0.025-s
// step, the drivers and the models together), the same by the thread's processor time (steadier on a loaded
// machine), the time from the session's start to its first tick (content and cars loaded), and the race's
// figures: finishers, retirements, best and mean
// lap, the track's estimated lap time, car contacts, the most time a car spent per lap with a wheel off the
// road, the spread of the best laps against the estimate, and the places gained by passing on track; then
// the pit stops served, the spins, and each retired car with its reason. --laps sets the race's length on
// any circuit: the race node's time limit is lifted to ten minutes a lap.
// Under callgrind with --instr-atstart=no only the race from the first tick to the flag is counted, not the
// loading: instructions per car-step by function, repeatable where the timings are not, and the loading
// runs at the instrumentation-free speed.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 0.05; // s of session time per frame: twenty ticks

struct BenchOptions {
    std::string track;
    std::vector<int> fields = {10, 26, 52, 104};
    int laps = 3;
    unsigned seed = 20021;
    bool wet = false;
};

struct CarResult {
    int slot = 0;
    int status = 0;
    int laps = 0;
    float finish = -1.0f;
    float best = -1.0f;
    std::vector<float> lapTimes;
    float offRoad = 0.0f; // s with a wheel off the road
    int reason = 0;       // retirement reason
    int stops = 0;        // pit stops served in the box
    int spins = 0;        // times the driver lost the car and braked to a stop
    bool failurePlanned = false;
    char driver[64] = {};
};

struct RaceResult {
    double simulated = 0.0;
    double wall = 0.0;
    double cpu = 0.0;
    double loadWall = 0.0; // from the session's start to the first tick: the content loaded, the cars placed
    double loadCpu = 0.0;
    long carTicks = 0;
    int contacts = 0;
    int passes = 0;
    float estimatedLap = 0.0f;
    float rain = 0.0f;
    float wetness = 0.0f; // on the racing line
    std::vector<CarResult> cars;
};

// The processor time this thread has used (s): on a loaded machine the race's own work, where the wall
// clock counts the other programs' turns too.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const std::string& AdapterIdentity() {
    static const std::string identity = [] {
        EngineHandle handle;
        if (EngineHandle::Create(handle, 0, 0, 0, 0) != 0) {
            return std::string(VidMan::kNoDevice);
        }
        std::string text = VidMan::AdapterIdentity(handle.engine, 0);
        EngineHandle::Destroy(handle);
        return text;
    }();
    return identity;
}

// A wheel of the car lies beyond the road's edge at its nearest waypoint (the car taken 1 m wide each side
// of its centre).
bool WheelOffRoad(Vehicle& car) {
    const Waypoint* w = car.GetCurrentWaypoint();
    if (w == nullptr || w->branchId != 0) {
        return false;
    }
    const float across = (car.position[0] - w->position[0]) * w->lateral[0] +
                         (car.position[2] - w->position[2]) * w->lateral[2];
    return across + 1.0f > w->widths[1] || across - 1.0f < -w->widths[0];
}

// Places gained on the track in the race, counted lap by lap (so that two cars side by side trading the
// lead of the running order count once): at each lap a car completes outside the pit lane, the places it
// rose since its previous lap past cars that are running and outside the pit lane.
void CountPasses(int count, std::vector<int>& lastPlace, std::vector<int>& lastLaps, int& passes) {
    if (gSession.racePhase != kPhaseRacing) {
        return;
    }
    std::vector<const VehicleSlot*> byPlace(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        if (slot.scoring.place >= 1 && slot.scoring.place <= count) {
            byPlace[static_cast<size_t>(slot.scoring.place)] = &slot;
        }
    }
    for (int i = 0; i < count; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        const size_t k = static_cast<size_t>(i);
        if (slot.scoring.laps == lastLaps[k] && lastPlace[k] >= 1) {
            continue;
        }
        const int place = slot.scoring.place;
        const int before = lastPlace[k];
        lastPlace[k] = place;
        lastLaps[k] = slot.scoring.laps;
        if (before < 1 || place < 1 || place >= before || slot.vehicle.pit.inPitLane != 0 ||
            slot.scoring.status != VehicleScoring::kStatusRunning) {
            continue;
        }
        for (int p = place + 1; p <= before && p <= count; ++p) {
            const VehicleSlot* passed = byPlace[static_cast<size_t>(p)];
            if (passed != nullptr && passed->vehicle.pit.inPitLane == 0 &&
                passed->scoring.status == VehicleScoring::kStatusRunning) {
                ++passes;
            }
        }
    }
}

// Sets the "RaceTime" (minutes) of the race node file; false when the file has no such line.
bool SetRaceTime(const fs::path& node, int minutes) {
    std::FILE* in = std::fopen(node.c_str(), "r");
    if (in == nullptr) {
        return false;
    }
    std::string text;
    char buffer[512];
    bool found = false;
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        std::string line = buffer;
        const size_t key = line.find("RaceTime");
        if (key != std::string::npos && line.find_first_not_of(" \t") == key) {
            line = line.substr(0, key) + "RaceTime = " + std::to_string(minutes) + "\n";
            found = true;
        }
        text += line;
    }
    std::fclose(in);
    std::FILE* out = std::fopen(node.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fputs(text.c_str(), out) >= 0;
    return std::fclose(out) == 0 && written && found;
}

// The retirement reasons' names.
const char* ReasonName(int reason) {
    switch (reason) {
    case VehicleScoring::kRetiredEngine:
        return "engine";
    case 3:
    case 7:
    case 8:
        return "no start";
    case VehicleScoring::kRetiredSuspension:
        return "suspension";
    case VehicleScoring::kRetiredBrakes:
        return "brakes";
    case VehicleScoring::kRetiredAccident:
        return "stranded";
    case VehicleScoring::kRetiredFuel:
        return "out of fuel";
    default:
        return "parked (no reason)";
    }
}

bool RunRace(const BenchOptions& options, int cars, const fs::path& work, RaceResult& result) {
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path demo(VARONDA_DEMO_DIR);
    fs::copy_file(demo / "RuvoGT.ini", work / "RuvoGT.ini");
    fs::copy(demo / "SeasonData", work / "SeasonData", fs::copy_options::recursive);
    const fs::path circuit = work / "SeasonData" / "Circuits" / "Demo";
    if (!options.track.empty()) {
        for (const char* ext : {".scn", ".mas", ".cam", ".aiw"}) {
            const fs::path from = fs::path(options.track) / (std::string("Demo") + ext);
            if (!fs::exists(from)) {
                std::fprintf(stderr, "race_bench: %s has no Demo%s (a folder tools/maketrack wrote)\n",
                             options.track.c_str(), ext);
                return false;
            }
            fs::copy_file(from, circuit / (std::string("Demo") + ext), fs::copy_options::overwrite_existing);
        }
        // The circuit's own race node, when maketrack wrote one.
        if (fs::exists(fs::path(options.track) / "Demo.gdb")) {
            fs::copy_file(fs::path(options.track) / "Demo.gdb", circuit / "Demo.gdb",
                          fs::copy_options::overwrite_existing);
        }
    }
    // The race node's time limit would cut a long race short: the race runs its laps, given ten minutes
    // a lap at most.
    if (!SetRaceTime(circuit / "Demo.gdb", options.laps * 10)) {
        std::fprintf(stderr, "race_bench: no race node to set the race time in\n");
        return false;
    }
    fs::current_path(work);
    // The content was copied a moment ago. Folder listings are kept for case-blind look-ups only once a
    // folder has been left alone for over a second (its change times come from a coarse clock); an
    // installed game's folders have been, and its loading is what is timed, not a scan of every folder at
    // every look-up that only a fresh copy makes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    gGame = Game();
    gClock = GameClock();
    gCommentaryStats.Reset();
    gSteward = Steward();
    gSessionRules = SessionRules();
    gTrackSectors = TrackSectors();
    AIDriver::startFlag = 0;
    gGame.version = Game::kVersion;
    gGameDatabase.Clear();
    // The menus as a program that has not shown them yet has them.
    gOptions = ::Options();
    gSession.overlayShown = false;
    gSession.raceMenuRequest = 0;
    gSession.quitRequest = false;
    // Nothing draws the race: the cars' parts are not posed for frames nobody sees.
    gSession.headless = true;
    gSession.netMode = NetComm::kModeOffline;
    gConfig.SetDefaults();
    gConfig.Load(nullptr);
    gConfig.SetVideoGuid(AdapterIdentity().c_str());
    gOptions.ParseCommandLine("skipoptions");

    if (gGame.Enter() != 0 || gGame.Setup() != 0) {
        std::fprintf(stderr, "race_bench: the game did not start\n");
        return false;
    }
    PlayerFile& p = gPlayerFile;
    p.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
    p.reconnaissance[0].value = 0;
    p.gridWalkthrough[0].value = 0;
    p.formationLap[0].value = 0;
    p.raceLaps[0].value = options.laps;
    // Full strength: the drivers' pace is their talents' alone.
    p.aiDriverStrength.value = 100;
    for (StringEntry& allowed : p.allowedVehicles) {
        allowed.Set("");
    }
    gDynMan.aiDrivesPlayer = 1;
    gDynMan.vehicleCount = cars;
    // The game seeded its random source from the clock: from the seed on, the race is the same every run.
    gRandomTable.SeedWith(options.seed, options.seed * 7u + 1u);
    gGame.sessionType = kSessionRace;
    const auto loadStart = std::chrono::steady_clock::now();
    const double loadCpuStart = ThreadSeconds();
    if (gGame.Init() != 0) {
        std::fprintf(stderr, "race_bench: the session did not load\n");
        return false;
    }
    // A refused session loads no cars: its figures would be of an empty grid.
    if (gSession.Refused()) {
        std::fprintf(stderr, "race_bench: the session was refused: %s\n", gSession.refusal);
        return false;
    }
    gGame.sessionType = kSessionRace;
    // The "Weather" option's fixed settings: 2 a fair day (0.3), 5 the monsoon (0.94).
    constexpr int32_t kFixedMonsoon = 5;
    p.weather[0].value = options.wet ? kFixedMonsoon : static_cast<int32_t>(WeatherSetting::Sunny);
    gGame.Restart();
    gGame.state = kStateRunning;
    result.rain = gWeather.rain;
    result.wetness = gWeather.wetnessOnPath;
    result.estimatedLap = gAIDatabase.estimatedLapTime;

    const int count = gDynMan.vehicleCount;
    std::vector<float> lastContact(static_cast<size_t>(count), -1e30f);
    std::vector<float> offRoad(static_cast<size_t>(count), 0.0f);
    std::vector<int> lastPlace(static_cast<size_t>(count), -1);
    std::vector<int> lastLaps(static_cast<size_t>(count), -1);
    std::vector<int> spins(static_cast<size_t>(count), 0);
    std::vector<int> stops(static_cast<size_t>(count), 0);
    std::vector<int> lastMode(static_cast<size_t>(count), AIDriver::kModeDriving);
    std::vector<int> lastRequest(static_cast<size_t>(count), 0);
    const double limit = 60.0 + options.laps * std::max(4.0 * result.estimatedLap, 60.0);
    const double start = gClock.sessionTime;
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    result.loadWall = std::chrono::duration<double>(wallStart - loadStart).count();
    result.loadCpu = cpuStart - loadCpuStart;
    CALLGRIND_START_INSTRUMENTATION;
    while (gClock.sessionTime - start < limit &&
           !(gSession.racePhase >= kPhaseRacing && gSteward.AllFinished())) {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gDynMan.Update();
        gQueue2.Flush();
        gVidMan.AdvanceClock(kFrame);
        gWeather.Update();
        for (int i = 0; i < count; ++i) {
            VehicleSlot& slot = *gDynMan.slotList[i];
            const auto& stats = gCommentaryStats.cars[slot.index];
            if (stats.lastContactTime != lastContact[static_cast<size_t>(i)]) {
                lastContact[static_cast<size_t>(i)] = stats.lastContactTime;
                ++result.contacts;
            }
            if (slot.scoring.status == VehicleScoring::kStatusRunning && gSession.racePhase == kPhaseRacing &&
                WheelOffRoad(slot.vehicle)) {
                offRoad[static_cast<size_t>(i)] += static_cast<float>(kFrame);
            }
            const size_t k = static_cast<size_t>(i);
            if (slot.ai.mode == AIDriver::kModeSpin && lastMode[k] != AIDriver::kModeSpin) {
                ++spins[k];
            }
            lastMode[k] = slot.ai.mode;
            const int request = slot.vehicle.pit.requestState;
            if (request == VehiclePitState::kRequestInGarage &&
                lastRequest[k] == VehiclePitState::kRequestInBox && gSession.racePhase >= kPhaseRacing) {
                ++stops[k];
            }
            lastRequest[k] = request;
        }
        CountPasses(count, lastPlace, lastLaps, result.passes);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const auto wallEnd = std::chrono::steady_clock::now();
    result.cpu = ThreadSeconds() - cpuStart;
    result.wall = std::chrono::duration<double>(wallEnd - wallStart).count();
    result.simulated = gClock.sessionTime - start;
    result.carTicks = static_cast<long>(result.simulated / 0.025) * count;
    // Each contact is counted by both cars.
    result.contacts /= 2;
    for (int i = 0; i < count; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        CarResult car;
        car.slot = slot.index;
        car.status = slot.scoring.status;
        car.laps = slot.scoring.laps;
        car.finish = slot.scoring.finishTime;
        car.best = slot.scoring.best[0];
        for (int lap = 0; lap < slot.scoring.laps && lap < static_cast<int>(slot.scoring.lapTimes.size());
             ++lap) {
            car.lapTimes.push_back(slot.scoring.lapTimes[static_cast<size_t>(lap)]);
        }
        car.offRoad = offRoad[static_cast<size_t>(i)];
        car.reason = slot.scoring.retirementReason;
        car.stops = stops[static_cast<size_t>(i)];
        car.spins = spins[static_cast<size_t>(i)];
        for (const AIFailureEvent& f : slot.ai.failures) {
            car.failurePlanned = car.failurePlanned || (f.lap >= 0 && f.lap < options.laps);
        }
        std::snprintf(car.driver, sizeof car.driver, "%s", slot.driverName);
        result.cars.push_back(car);
    }
    gGame.Post();
    gGame.Exit();
    gDynMan.aiDrivesPlayer = 0;
    fs::current_path(work.parent_path());
    return true;
}

// A digest of the finishing order and every lap time (FNV-1a over their bits): two runs of one seed print
// the same digest when their races are the same.
uint32_t Digest(const RaceResult& r) {
    uint32_t h = 2166136261u;
    const auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 16777619u;
        }
    };
    for (const CarResult& c : r.cars) {
        mix(static_cast<uint32_t>(c.slot));
        mix(static_cast<uint32_t>(c.status));
        mix(static_cast<uint32_t>(c.laps));
        mix(std::bit_cast<uint32_t>(c.finish));
        for (const float t : c.lapTimes) {
            mix(std::bit_cast<uint32_t>(t));
        }
    }
    return h;
}

void Report(int cars, const RaceResult& r) {
    int finished = 0;
    int retired = 0;
    float best = 1e30f;
    float worstBest = 0.0f;
    double sum = 0.0;
    int counted = 0;
    float worstOffRoad = 0.0f;
    for (const CarResult& c : r.cars) {
        finished += c.status == VehicleScoring::kStatusFinished ? 1 : 0;
        retired += c.status == VehicleScoring::kStatusRetired ? 1 : 0;
        if (c.best > 0.0f) {
            best = std::min(best, c.best);
            worstBest = std::max(worstBest, c.best);
        }
        // The first lap starts from the grid: the mean is of the flying laps, or of the first lap in a race
        // of one.
        for (size_t i = c.lapTimes.size() > 1 ? 1 : 0; i < c.lapTimes.size(); ++i) {
            if (c.lapTimes[i] > 0.0f) {
                sum += c.lapTimes[i];
                ++counted;
            }
        }
        if (c.laps > 0) {
            worstOffRoad = std::max(worstOffRoad, c.offRoad / static_cast<float>(c.laps));
        }
    }
    const double rate = r.wall > 0.0 ? r.simulated / r.wall : 0.0;
    const double perCar = r.carTicks > 0 ? r.wall * 1e6 / static_cast<double>(r.carTicks) : 0.0;
    std::printf("%5d %9.1f %9.1f %9.2f %6d/%-4d %5d %8.2f %8.2f %8.2f %8d %9.2f %+6.1f%% %+6.1f%%\n", cars,
                r.simulated, rate, perCar, finished, cars, retired, best < 1e29f ? best : 0.0f,
                counted > 0 ? sum / counted : 0.0, r.estimatedLap, r.contacts, worstOffRoad,
                best < 1e29f ? (best / r.estimatedLap - 1.0f) * 100.0f : 0.0f,
                worstBest > 0.0f ? (worstBest / r.estimatedLap - 1.0f) * 100.0f : 0.0f);
    const double cpuRate = r.cpu > 0.0 ? r.simulated / r.cpu : 0.0;
    const double cpuPerCar = r.carTicks > 0 ? r.cpu * 1e6 / static_cast<double>(r.carTicks) : 0.0;
    std::printf("      processor time: %.1f sim/cpu, %.2f us/car-tick; loading to the first tick %.2f s "
                "(%.2f s cpu)\n",
                cpuRate, cpuPerCar, r.loadWall, r.loadCpu);
    std::printf("      weather: rain %.2f, racing line wetness %.2f\n", r.rain, r.wetness);
    std::printf("      passes on track %d, car contacts %d\n", r.passes, r.contacts);
    int stops = 0;
    int stopped = 0;
    int spins = 0;
    int spun = 0;
    int mostSpins = 0;
    for (const CarResult& c : r.cars) {
        stops += c.stops;
        stopped += c.stops > 0 ? 1 : 0;
        spins += c.spins;
        spun += c.spins > 0 ? 1 : 0;
        mostSpins = std::max(mostSpins, c.spins);
    }
    std::printf("      pit stops %d (by %d cars), spins %d (%d cars spun, at most %d by one car)\n", stops,
                stopped, spins, spun, mostSpins);
    for (const CarResult& c : r.cars) {
        if (c.status == VehicleScoring::kStatusRetired) {
            std::printf("      retired: slot %d (%s) after %d laps: %s%s\n", c.slot, c.driver, c.laps,
                        ReasonName(c.reason), c.failurePlanned ? ", a drawn failure" : "");
        }
    }
    std::printf("      race digest %08x (finishing order and every lap time)\n", Digest(r));
    std::fflush(stdout);
}

bool ParseArguments(int argc, char** argv, BenchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        char* end = nullptr;
        if (std::strcmp(a, "--track") == 0 && hasValue) {
            options.track = argv[++i];
        } else if (std::strcmp(a, "--cars") == 0 && hasValue) {
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > DynMan::kSlotCount) {
                std::fprintf(stderr, "race_bench: --cars takes 1 to 104\n");
                return false;
            }
            options.fields = {static_cast<int>(n)};
        } else if (std::strcmp(a, "--laps") == 0 && hasValue) {
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 200) {
                std::fprintf(stderr, "race_bench: --laps takes 1 to 200\n");
                return false;
            }
            options.laps = static_cast<int>(n);
        } else if (std::strcmp(a, "--seed") == 0 && hasValue) {
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0') {
                std::fprintf(stderr, "race_bench: --seed takes a whole number\n");
                return false;
            }
            options.seed = static_cast<unsigned>(n);
        } else if (std::strcmp(a, "--wet") == 0) {
            options.wet = true;
        } else {
            std::fprintf(stderr,
                         "usage: race_bench [--track FOLDER] [--cars N] [--laps N] [--seed N] [--wet]\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    if (!ParseArguments(argc, argv, options)) {
        return 2;
    }
    if (!options.track.empty()) {
        options.track = fs::absolute(options.track).string();
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // No sound output, and Mesa's software renderer on this thread alone: the race runs on one core.
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    const fs::path base = fs::temp_directory_path() / ("race_bench." + std::to_string(getpid()));
    fs::create_directories(base);
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    // The game's writable files (profile, logs, weather forecast) in the run's own folder: two benches at
    // once must not read each other's, nor the user's own profile.
    setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    std::printf("race of %d laps, seed %u, %s, %s\n", options.laps, options.seed,
                options.track.empty() ? "the demo circuit" : options.track.c_str(),
                options.wet ? "wet (the fixed monsoon)" : "dry (a fixed sunny day)");
    std::printf(
        " cars   sim (s)  sim/wall  us/car-tick finished retired  best (s) mean (s)  est (s) contacts "
        "off s/lap  best%%  slowest best%%\n");
    int status = 0;
    for (const int cars : options.fields) {
        RaceResult first;
        if (!RunRace(options, cars, base / "run", first)) {
            status = 1;
            break;
        }
        Report(cars, first);
    }
    fs::remove_all(base);
    return status;
}
