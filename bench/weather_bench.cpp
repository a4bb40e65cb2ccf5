// What the weather costs a session's start, headless: Weather::Init with the random forecast (five days of
// forecast walk, then the weekend's file "weather.txt", whose eight session blocks step the weather from
// day 0 to each session's start in 10 s steps) and Weather::Restart (the session's block read back from that
// file, or a fixed monsoon, and two hours of lightning planned from its rain). The forecast's draws come from
// the seeded random table, so each run walks the same weekend. Run with the run_weather_bench target in the
// release build; a session start should not wait more than 100 ms on either.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/config.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "track/weather.h"

namespace {

namespace fs = std::filesystem;

float SeededGaussian() {
    return gRandomTable.Gaussian(gRandomTable.RandomBits(0u, 0u));
}

// A scratch folder as the current one, its "LOG\" taking weather.txt; the session is a single player's
// race at full length with the default weather options.
class Scratch {
public:
    Scratch() {
        folder_ = fs::temp_directory_path() / ("weather_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "LOG");
        fs::current_path(folder_);
        gConfig.SetFolder(ConfigFolder::Log, "LOG\\");
        Weather::links = WeatherLinks();
        Weather::links.gaussian = SeededGaussian;
        Weather::links.vehicleCount = [] { return 20; };
        gSession.authority = 1;
        gSession.sessionType = kSessionRace;
    }
    ~Scratch() {
        std::error_code error;
        fs::current_path(fs::temp_directory_path(), error);
        fs::remove_all(folder_, error);
    }

private:
    fs::path folder_;
};

void SetWeatherOption(int option) {
    gPlayerFile.weather[0].value = option;
}

void BM_WeatherInit(benchmark::State& state) {
    Scratch scratch;
    SetWeatherOption(Weather::kWeatherRandom);
    for (auto _ : state) {
        gRandomTable.SeedWith(7, 11);
        benchmark::DoNotOptimize(gWeather.Init(nullptr));
    }
    state.counters["nodes"] = static_cast<double>(gWeather.forecast.size());
    gWeather.Post();
}
BENCHMARK(BM_WeatherInit)->Unit(benchmark::kMillisecond);

// Arg 0: the race's block of the weekend file; arg 5: a fixed monsoon, whose rain plans the most lightning.
void BM_WeatherRestart(benchmark::State& state) {
    Scratch scratch;
    SetWeatherOption(Weather::kWeatherRandom);
    gRandomTable.SeedWith(7, 11);
    gWeather.Init(nullptr);
    SetWeatherOption(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(gWeather.Restart());
    }
    state.counters["events"] = static_cast<double>(gWeather.events.size());
    gWeather.Post();
}
BENCHMARK(BM_WeatherRestart)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
