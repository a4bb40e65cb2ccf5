// The weather: its values and names, the wetness across the track and its drying, the weekend's forecast and
// its file, the choice of a session's block, the step and its messages, lightning, the light of clouds, rain
// and night, and the fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/light.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/replay_status.h"
#include "temp_dir.h"
#include "track/weather.h"

namespace {

// The forecast's Gaussian draws from the seeded random table alone (no clocks), so that a run repeats.
float SeededGaussian() {
    return gRandomTable.Gaussian(gRandomTable.RandomBits(0u, 0u));
}

struct Sent {
    int messageClass;
    int subtype;
    int length;
    bool global;
    bool localOnly;
    float time;
    std::vector<uint8_t> payload;
};

std::vector<Sent> gSent;

void Record(GameMessage& message) {
    Sent sent{message.Class(),
              message.Subtype(),
              message.Length(),
              message.IsGlobal(),
              message.IsLocalOnly(),
              message.time,
              std::vector<uint8_t>(message.payload, message.payload + message.Length())};
    gSent.push_back(sent);
}

int CountSent(int messageClass, int subtype) {
    return static_cast<int>(std::count_if(gSent.begin(), gSent.end(), [&](const Sent& s) {
        return s.messageClass == messageClass && s.subtype == subtype;
    }));
}

// Every test works on a fresh weather with the profile's weather options at their defaults, in a scratch
// folder whose "LOG\" takes weather.txt; the session decides its own weather, and the messages posted are
// recorded as they are dispatched.
class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::make_unique<Saved>(
            Saved{gWeather, Weather::links, gSession, gClock, gRandomTable, gReplayStatus,
                  gPlayerFile.weather[0].value, gPlayerFile.timeScaledWeather[0].value,
                  gPlayerFile.nightLighting.value, gPlayerFile.specialFX.value,
                  gPlayerFile.lightningProbability.value, gPlayerFile.thunderProbability.value,
                  gPlayerFile.sceneFile.value.Text()});
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        logFolder_ = gConfig.LogFolder();
        gConfig.SetFolder(ConfigFolder::Log, "LOG\\");
        gWeather = Weather();
        Weather::links = WeatherLinks();
        Weather::links.gaussian = SeededGaussian;
        gSession.authority = 3;
        gSession.sessionType = kSessionPractice1;
        gClock = GameClock();
        gRandomTable.SeedWith(23234u, 5678u);
        gReplayStatus = ReplayStatus();
        gPlayerFile.weather[0].value = 0;
        gPlayerFile.timeScaledWeather[0].value = 1;
        gPlayerFile.nightLighting.value = 1.0f;
        gPlayerFile.specialFX.value = 1;
        gPlayerFile.lightningProbability.value = 1.0f;
        gPlayerFile.thunderProbability.value = 1.5f;
        gPlayerFile.sceneFile.Set("Demo\\Demo.scn");
        gQueue2.Reset();
        gQueue2.SetDispatcher(Record);
        gSent.clear();
    }

    void TearDown() override {
        gQueue2.Reset();
        gQueue2.SetDispatcher(&DispatchGameMessage);
        gWeather = saved_->weather;
        Weather::links = saved_->links;
        gSession = saved_->session;
        gClock = saved_->clock;
        gRandomTable = saved_->random;
        gReplayStatus = saved_->replay;
        gPlayerFile.weather[0].value = saved_->option;
        gPlayerFile.timeScaledWeather[0].value = saved_->timeScaled;
        gPlayerFile.nightLighting.value = saved_->nightLighting;
        gPlayerFile.specialFX.value = saved_->specialFX;
        gPlayerFile.lightningProbability.value = saved_->lightning;
        gPlayerFile.thunderProbability.value = saved_->thunder;
        gPlayerFile.sceneFile.Set(saved_->sceneFile.c_str());
        gConfig.SetFolder(ConfigFolder::Log, logFolder_.c_str());
        cwd_.reset();
    }

    // One frame of the game clock (scaled frame time dt), then the weather's update, then the queue.
    static void Frame(float dt) {
        gClock.scaledFrameTime = dt;
        gClock.sessionTime += dt;
        gWeather.Update();
        gQueue2.Flush();
    }

    static std::string LogFile() { return "LOG\\weather.txt"; }

    struct Saved {
        Weather weather;
        WeatherLinks links;
        GameSession session;
        GameClock clock;
        RandomTable random;
        ReplayStatus replay;
        int32_t option;
        uint8_t timeScaled;
        float nightLighting;
        int32_t specialFX;
        float lightning;
        float thunder;
        std::string sceneFile;
    };
    std::unique_ptr<Saved> saved_;
    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    std::string logFolder_;
};

TEST_F(WeatherTest, AWeatherValueGivesCloudAndRain) {
    const struct {
        float value;
        float cloud;
        float rain;
    } cases[] = {{0.0f, 0.0f, 0.0f},  {0.6f, 0.0f, 0.0f}, {0.625f, 0.5f, 0.0f},
                 {0.65f, 1.0f, 0.0f}, {0.7f, 1.0f, 0.0f}, {0.85f, 1.0f, 0.5f},
                 {1.0f, 1.0f, 1.0f},  {1.3f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        gWeather.SetConditions(c.value);
        EXPECT_NEAR(gWeather.cloudCover, c.cloud, 1e-5f) << c.value;
        EXPECT_NEAR(gWeather.rain, c.rain, 1e-5f) << c.value;
    }
}

TEST_F(WeatherTest, CategoriesOfValuesAndOfTheLiveState) {
    const struct {
        float value;
        int category;
    } values[] = {{0.0f, 2}, {0.6164f, 2}, {0.6165f, 3}, {0.69f, 3},
                  {0.7f, 4}, {0.879f, 4},  {0.88f, 5},   {1.0f, 5}};
    for (const auto& c : values) {
        EXPECT_EQ(GetWeatherCategory(c.value), c.category) << c.value;
    }
    // The live state: 2 without cloud, 3 without rain, 4 with rain below 0.6, else 5.
    const struct {
        float value;
        int category;
    } states[] = {{0.3f, 2}, {0.65f, 3}, {0.82f, 4}, {0.9f, 5}};
    for (const auto& c : states) {
        gWeather.SetConditions(c.value);
        EXPECT_EQ(gWeather.CurrentCategory(), c.category) << c.value;
    }
}

TEST_F(WeatherTest, NamesAndNumbersOfTheWeatherFiles) {
    EXPECT_FLOAT_EQ(ParseConditions("best"), 0.03f);
    EXPECT_FLOAT_EQ(ParseConditions("OVERCAST"), 0.65f);
    EXPECT_FLOAT_EQ(ParseConditions("Monsoon"), 0.97f);
    EXPECT_FLOAT_EQ(ParseConditions("85"), 0.85f);
    EXPECT_FLOAT_EQ(ParseConditions("250"), 1.0f);
    EXPECT_FLOAT_EQ(ParseConditions("-20"), 0.0f);
    EXPECT_FLOAT_EQ(ParseWetness("soaked"), 0.75f);
    EXPECT_FLOAT_EQ(ParseWetness("Monsoon"), 1.0f);
    EXPECT_FLOAT_EQ(ParseWetness("40"), 0.4f);
    EXPECT_FLOAT_EQ(ParseTemperature("Cool"), 13.75f);
    EXPECT_FLOAT_EQ(ParseTemperature("-4.5"), -4.5f);
    EXPECT_FLOAT_EQ(ParseTemperature("55"), 55.0f);
    // Text that is no number, and numbers that are no finite value, read 0.
    for (const char* text : {"", "Drizzly", "nan", "inf", "1e999"}) {
        EXPECT_EQ(ParseConditions(text), 0.0f) << text;
        EXPECT_EQ(ParseWetness(text), 0.0f) << text;
        EXPECT_EQ(ParseTemperature(text), 0.0f) << text;
    }
}

TEST_F(WeatherTest, SessionStartsOfTheWeekend) {
    const double expected[8] = {129600.0, 212400.0, 219600.0, 291600.0,
                                296100.0, 306000.0, 379800.0, 396000.0};
    for (int type = 0; type < 8; ++type) {
        EXPECT_EQ(GetDefaultSessionStart(type, kSessionQualify, "Demo\\Demo.scn"), expected[type]) << type;
        // The circuit that races a day earlier, only while the session is practice 1 or 2.
        EXPECT_EQ(GetDefaultSessionStart(type, kSessionPractice2, "SeasonData\\VALLMORA\\vallmora.scn"),
                  expected[type] - 86400.0)
            << type;
        EXPECT_EQ(GetDefaultSessionStart(type, kSessionRace, "Vallmora.scn"), expected[type]) << type;
    }
    EXPECT_EQ(GetDefaultSessionStart(8, kSessionRace, ""), 0.0);
    EXPECT_EQ(GetDefaultSessionStart(-1, kSessionRace, ""), 0.0);
}

TEST_F(WeatherTest, TheWetnessAcrossTheTrackIsTheLinesThreeQuartersOfAMetreFromIt) {
    gWeather.wetnessOnPath = 0.2f;
    gWeather.wetnessOffPath = 0.8f;
    gWeather.BuildWetnessProfile();
    const struct {
        float distance;
        float wetness;
    } cases[] = {{0.0f, 0.23f}, {0.75f, 0.2f}, {1.125f, 0.221f}, {2.25f, 0.5f},
                 {3.75f, 0.8f}, {9.0f, 0.8f},  {-1.0f, 0.23f},   {NAN, 0.8f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(gWeather.WetnessAtLineOffset(c.distance), c.wetness, 1e-5f) << c.distance;
    }
}

// Seconds of weather time until the on-path (or the off-path) wetness reaches 0, stepping 10 s at a time
// with the track held at 20 degrees.
float DryingTime(Weather& w, int cars, bool onPath) {
    for (int k = 1; k <= 20000; ++k) {
        w.Step(10.0f, 10.0f * static_cast<float>(k), cars);
        w.trackTemperature = 20.0f;
        if ((onPath ? w.wetnessOnPath : w.wetnessOffPath) <= 0.0f) {
            return 10.0f * static_cast<float>(k);
        }
    }
    return -1.0f;
}

TEST_F(WeatherTest, DryingFigures) {
    Weather& w = gWeather;
    const struct {
        int cars;
        bool onPath;
        float seconds;
    } cases[] = {
        // A soaked track at 20 degrees without cars dries in 8 hours, on the line and off it.
        {0, true, 28800.0f},
        {0, false, 28800.0f},
        // Twenty cars dry the line alone, 23/3 times as fast.
        {20, true, 28800.0f * 3.0f / 23.0f},
        {20, false, 28800.0f},
    };
    for (const auto& c : cases) {
        w.forecast.assign(1, ForecastNode{0.0f, 20.0f, 0.3f});
        w.forecastCursor = 0;
        w.wetnessOnPath = w.wetnessOffPath = 1.0f;
        w.trackTemperature = 20.0f;
        EXPECT_NEAR(DryingTime(w, c.cars, c.onPath), c.seconds, 10.0f) << c.cars << " " << c.onPath;
    }

    // Rain keeps the track at least as wet as it rains, and it dries from there once the rain stops.
    w.forecast = {ForecastNode{0.0f, 20.0f, 0.85f}, ForecastNode{100.0f, 20.0f, 0.85f},
                  ForecastNode{110.0f, 20.0f, 0.3f}};
    w.forecastCursor = 0;
    w.wetnessOnPath = w.wetnessOffPath = 0.0f;
    w.Step(10.0f, 10.0f, 0);
    EXPECT_FLOAT_EQ(w.rain, 0.5f);
    EXPECT_FLOAT_EQ(w.wetnessOnPath, 0.5f);
    EXPECT_FLOAT_EQ(w.wetnessOffPath, 0.5f);
    w.Step(10.0f, 100.0f, 10);
    EXPECT_FLOAT_EQ(w.wetnessOnPath, 0.5f);
    w.trackTemperature = 20.0f;
    w.Step(10.0f, 120.0f, 10);
    EXPECT_EQ(w.rain, 0.0f);
    EXPECT_NEAR(w.wetnessOnPath, 0.5f - 10.0f * 13.0f * 1.1574074e-5f, 1e-6f);
    EXPECT_NEAR(w.wetnessOffPath, 0.5f - 10.0f * 3.0f * 1.1574074e-5f, 1e-6f);
    EXPECT_GT(w.wetnessOffPath - w.wetnessOnPath, 0.0f);

    // The track's temperature: at once for a step of 500 s or more, else 0.2 % of the way a second. Full rain
    // keeps the track soaked.
    const struct {
        float value;
        int cars;
        float target;
    } temperatures[] = {{0.3f, 0, 26.9f}, {1.0f, 0, 19.0f}, {0.3f, 10, 27.9f}};
    for (const auto& c : temperatures) {
        w.forecast.assign(1, ForecastNode{0.0f, 20.0f, c.value});
        w.forecastCursor = 0;
        w.wetnessOnPath = w.wetnessOffPath = 0.0f;
        w.Step(600.0f, 0.0f, c.cars);
        EXPECT_NEAR(w.trackTemperature, c.target, 1e-4f) << c.value << " " << c.cars;
    }
    w.wetnessOnPath = w.wetnessOffPath = 0.0f;
    w.trackTemperature = 16.9f;
    w.Step(10.0f, 0.0f, 0);
    EXPECT_NEAR(w.trackTemperature, 16.9f + 10.0f * 0.02f, 1e-4f);
}

// The recorded weather file of the seeded forecast. To record it again after a change that is meant to alter
// the forecast: run with VARONDA_RECORD_WEATHER_GOLDEN=1, which writes the new file over it.
const std::string kGoldenFile = std::string(VARONDA_TRACK_DATA) + "/weather_golden.txt";

TEST_F(WeatherTest, ASeededForecastGivesTheGoldenWeatherFile) {
    ASSERT_EQ(gWeather.Init(nullptr), 0);
    const std::string written = ReadAll(dir_.File("LOG/weather.txt"));
    ASSERT_FALSE(written.empty());
    if (std::getenv("VARONDA_RECORD_WEATHER_GOLDEN") != nullptr) {
        std::ofstream(kGoldenFile, std::ios::binary) << written;
    }
    EXPECT_EQ(written, ReadAll(kGoldenFile));
    // Five days of nodes: every 400 s +-280 from 08:00 to 16:00, every 1200 s +-900 otherwise.
    ASSERT_GT(gWeather.forecast.size(), 400u);
    EXPECT_GT(gWeather.forecast.back().time, Weather::kForecastLength);
    for (size_t i = 1; i < gWeather.forecast.size(); ++i) {
        const float gap = gWeather.forecast[i].time - gWeather.forecast[i - 1].time;
        EXPECT_GE(gap, 119.9f);
        EXPECT_LE(gap, 2100.1f);
    }

    // The file's layout: eight session blocks of five lines each with the forecast's next 150 minutes, and no
    // forecast value on the edge of cloud (strictly between 60 and 65).
    std::istringstream lines(written);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Weather");
    std::getline(lines, line);
    EXPECT_EQ(line, "{");
    int sessions = 0;
    int minutes = 0;
    std::string last;
    while (std::getline(lines, line)) {
        last = line;
        if (line.rfind(" ", 0) == 0 && line.size() > 1 && line[1] != ' ' && line[1] != '{' &&
            line[1] != '}') {
            EXPECT_EQ(line, std::string(" ") + GetSessionName(sessions, false));
            ++sessions;
        }
        if (line.rfind("  Minute=", 0) == 0) {
            const float minute = std::strtof(line.c_str() + 9, nullptr);
            EXPECT_GT(minute, 0.0f);
            EXPECT_LE(minute, 150.0f);
            ++minutes;
        }
        if (line.rfind("   Conditions=", 0) == 0) {
            const float value = std::strtof(line.c_str() + 14, nullptr);
            EXPECT_FALSE(value > 60.0f && value < 65.0f) << line;
        }
    }
    EXPECT_EQ(sessions, 8);
    EXPECT_GT(minutes, 8 * 5);
    EXPECT_EQ(last, "}");
}

TEST_F(WeatherTest, EachSessionReadsItsBlockOfTheWrittenFile) {
    ASSERT_EQ(gWeather.Init(nullptr), 0);
    std::istringstream lines(ReadAll(dir_.File("LOG/weather.txt")));
    for (int session = kSessionTestDay; session <= kSessionRace; ++session) {
        gSession.sessionType = session;
        ASSERT_EQ(gWeather.Restart(), 0);
        // The block's first lines, as the file has them.
        std::string line;
        while (std::getline(lines, line) && line != std::string(" ") + GetSessionName(session, false)) {
        }
        std::getline(lines, line);
        float values[5] = {};
        for (float& value : values) {
            std::getline(lines, line);
            value = std::strtof(line.c_str() + line.find('=') + 1, nullptr);
        }
        EXPECT_NEAR(gWeather.forecast.front().value, values[0] * 0.01f, 1e-4f) << session;
        EXPECT_NEAR(gWeather.wetnessOnPath, values[1] * 0.01f, 1e-4f) << session;
        EXPECT_NEAR(gWeather.wetnessOffPath, std::max(values[1], values[2]) * 0.01f, 1e-4f) << session;
        EXPECT_NEAR(gWeather.airTemperature, values[3], 1e-3f) << session;
        EXPECT_NEAR(gWeather.trackTemperature, values[4], 1e-3f) << session;
        EXPECT_GE(gWeather.forecast.size(), 2u) << session;
        EXPECT_EQ(gWeather.forecastCursor, 0);
    }
}

constexpr const char* kWeatherFile = "Weather\n"
                                     "{\n"
                                     " Qualify\n"
                                     " {\n"
                                     "  Conditions=Overcast\n"
                                     "  TrackWetness=Damp\n"
                                     "  OnPathWetness=10\n"
                                     "  AmbientTemp=Warm\n"
                                     "  Minute=30\n"
                                     "  {\n"
                                     "   Conditions=80\n"
                                     "  }\n"
                                     "  Minute=10\n"
                                     "  {\n"
                                     "   AmbientTemp=15\n"
                                     "  }\n"
                                     " }\n"
                                     " Race\n"
                                     " {\n"
                                     "  Conditions=Rain\n"
                                     "  Lap=5\n"
                                     "  {\n"
                                     "   Conditions=Best\n"
                                     "  }\n"
                                     " }\n"
                                     " Race=50\n"
                                     " {\n"
                                     "  Conditions=Nice\n"
                                     "  OffPathWetness=Dry\n"
                                     "  TrackTemp=Hot\n"
                                     " }\n"
                                     "}\n";

float gLapsScale = 1.0f;

TEST_F(WeatherTest, ASessionTakesItsOwnBlockARelatedOneOrTheRacesByItsLength) {
    dir_.Write("LOG/weather.txt", kWeatherFile);
    Weather::links.lapsScale = [] { return gLapsScale; };
    const struct {
        int session;
        float scale;
        float value;
        float onPath;
        float offPath;
        float air;
        float track;
        std::vector<ForecastNode> forecast;
    } cases[] = {
        // Practice 1 has no block of its own: the qualifying's, with its minutes put in order.
        {kSessionPractice1,
         1.0f,
         0.65f,
         0.1f,
         0.25f,
         26.25f,
         28.25f,
         {{0.0f, 26.25f, 0.65f}, {600.0f, 15.0f, 0.8f}, {1800.0f, 26.25f, 0.8f}}},
        // The race at full length takes the first block (its laps of 92 s without a lap time), at half
        // length the one for 50 %.
        {kSessionRace, 1.0f, 0.85f, 0.0f, 0.0f, 20.0f, 22.0f, {{0.0f, 20.0f, 0.85f}, {460.0f, 20.0f, 0.03f}}},
        {kSessionRace, 2.0f, 0.3f, 0.0f, 0.0f, 20.0f, 32.5f, {{0.0f, 20.0f, 0.3f}}},
        {kSessionRace, 3.0f, 0.3f, 0.0f, 0.0f, 20.0f, 32.5f, {{0.0f, 20.0f, 0.3f}}},
        {kSessionRace, 1.6f, 0.85f, 0.0f, 0.0f, 20.0f, 22.0f, {{0.0f, 20.0f, 0.85f}, {460.0f, 20.0f, 0.03f}}},
        {kSessionWarmup,
         1.0f,
         0.85f,
         0.0f,
         0.0f,
         20.0f,
         22.0f,
         {{0.0f, 20.0f, 0.85f}, {460.0f, 20.0f, 0.03f}}},
        {kSessionTestDay,
         1.0f,
         0.85f,
         0.0f,
         0.0f,
         20.0f,
         22.0f,
         {{0.0f, 20.0f, 0.85f}, {460.0f, 20.0f, 0.03f}}},
    };
    for (const auto& c : cases) {
        gSession.sessionType = c.session;
        gLapsScale = c.scale;
        ASSERT_EQ(gWeather.Restart(), 0);
        EXPECT_NEAR(gWeather.timeScale, c.scale, 1e-6f) << c.session;
        EXPECT_NEAR(gWeather.forecast.front().value, c.value, 1e-6f) << c.session << " " << c.scale;
        EXPECT_NEAR(gWeather.wetnessOnPath, c.onPath, 1e-6f) << c.session;
        EXPECT_NEAR(gWeather.wetnessOffPath, c.offPath, 1e-6f) << c.session;
        EXPECT_NEAR(gWeather.airTemperature, c.air, 1e-6f) << c.session;
        EXPECT_NEAR(gWeather.trackTemperature, c.track, 1e-6f) << c.session;
        ASSERT_EQ(gWeather.forecast.size(), c.forecast.size()) << c.session;
        for (size_t i = 0; i < c.forecast.size(); ++i) {
            EXPECT_NEAR(gWeather.forecast[i].time, c.forecast[i].time, 1e-3f) << c.session << " " << i;
            EXPECT_NEAR(gWeather.forecast[i].temperature, c.forecast[i].temperature, 1e-5f);
            EXPECT_NEAR(gWeather.forecast[i].value, c.forecast[i].value, 1e-6f);
        }
    }
    // Weather time runs at 1 without "TimeScaledWeather".
    gPlayerFile.timeScaledWeather[0].value = 0;
    gLapsScale = 2.0f;
    gWeather.Restart();
    EXPECT_EQ(gWeather.timeScale, 1.0f);
}

// A value of a weather block that is no name and no number (garbage, a word mistyped, nothing) would read
// as 0: the best weather, a dry track at 0 degrees. It is skipped and told, naming the file and the key.
TEST_F(WeatherTest, DamagedValuesOfABlockAreSkippedAndTold) {
    dir_.Write("LOG/weather.txt", "Weather\n{\n Practice1\n {\n  Conditions=\x01\x7f\n  AmbientTemp=warmish\n"
                                  "  TrackWetness=5x\n  Minute=soon\n  {\n   Conditions=Rain\n  }\n"
                                  "  Minute=10\n  {\n   AmbientTemp=\n  }\n }\n}\n");
    gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    ASSERT_EQ(gWeather.Restart(), 0);
    gTraceLog.Close();
    const std::string trace = ReadAll(dir_.File("trace.txt"));
    EXPECT_FLOAT_EQ(gWeather.airTemperature, 20.0f);
    EXPECT_FLOAT_EQ(gWeather.trackTemperature, 22.0f);
    EXPECT_FLOAT_EQ(gWeather.wetnessOnPath, 0.0f);
    ASSERT_EQ(gWeather.forecast.size(), 2u);
    EXPECT_FLOAT_EQ(gWeather.forecast[0].value, ForecastNode().value);
    EXPECT_FLOAT_EQ(gWeather.forecast[1].time, 600.0f);
    EXPECT_FLOAT_EQ(gWeather.forecast[1].temperature, 20.0f);
    for (const char* said : {"LOG\\weather.txt: AmbientTemp=warmish", "TrackWetness=5x", "Minute=soon",
                             "AmbientTemp= in Minute", "Conditions="}) {
        EXPECT_NE(trace.find(said), std::string::npos) << said << "\n" << trace;
    }
}

TEST_F(WeatherTest, WithoutASourceTheFixedWeatherOfTheOption) {
    const struct {
        int option;
        float cloud;
        float rain;
        int category;
    } cases[] = {{0, 0.0f, 0.0f, 2}, {1, 0.0f, 0.0f, 2}, {2, 0.0f, 0.0f, 2},
                 {3, 1.0f, 0.0f, 3}, {4, 1.0f, 0.4f, 4}, {5, 1.0f, 0.8f, 5}};
    // No weather.txt, no season database, and for 2 to 5 none is read.
    for (const auto& c : cases) {
        gPlayerFile.weather[0].value = c.option;
        ASSERT_EQ(gWeather.Restart(), 0);
        EXPECT_NEAR(gWeather.cloudCover, c.cloud, 1e-5f) << c.option;
        EXPECT_NEAR(gWeather.rain, c.rain, 1e-5f) << c.option;
        EXPECT_NEAR(gWeather.wetnessOnPath, c.rain, 1e-5f) << c.option;
        EXPECT_NEAR(gWeather.wetnessOffPath, c.rain, 1e-5f) << c.option;
        EXPECT_EQ(gWeather.airTemperature, 20.0f);
        EXPECT_EQ(gWeather.trackTemperature, 20.0f);
        EXPECT_EQ(gWeather.CurrentCategory(), c.category) << c.option;
        EXPECT_EQ(gWeather.smoothedCloudCover, gWeather.cloudCover);
        EXPECT_EQ(gWeather.trackWasWet, c.rain > 0.0f ? 1 : 0);
        EXPECT_EQ(std::memcmp(gWeather.lastPackedState, Weather::kSentinelState, kWeatherStateSize), 0);
        EXPECT_LE(std::fabs(gWeather.forecastBias), 0.05f);
    }
    // A file without a block for the session, or without its "Weather" node, is no source either.
    gPlayerFile.weather[0].value = 0;
    for (const char* text :
         {"Weather\n{\n Practice3\n {\n  Conditions=Monsoon\n }\n}\n", "Rain\n{\n}\n", ""}) {
        dir_.Write("LOG/weather.txt", text);
        gWeather.Restart();
        EXPECT_EQ(gWeather.forecast.size(), 1u) << text;
        EXPECT_FLOAT_EQ(gWeather.forecast.front().value, 0.3f) << text;
    }
}

TEST_F(WeatherTest, TheStepRunsOnceASecondAndTheStateGoesOutOnChangeOrAfter2_5s) {
    gPlayerFile.weather[0].value = 2;
    ASSERT_EQ(gWeather.Restart(), 0);
    // The track already at the temperature this weather gives it: nothing changes from step to step.
    gWeather.trackTemperature = 26.9f;
    std::vector<float> times;
    for (int frame = 0; frame < 100; ++frame) {
        Frame(0.1f);
    }
    // The sky's names go out on the first step, global.
    ASSERT_EQ(CountSent(kMessageVehicleEvent, kWeatherSubtypeSky), 1);
    for (const Sent& s : gSent) {
        if (s.messageClass == kMessageVehicleEvent && s.subtype == kWeatherSubtypeState) {
            EXPECT_EQ(s.length, kWeatherStateSize);
            EXPECT_FALSE(s.global);
            times.push_back(s.time);
        }
        if (s.subtype == kWeatherSubtypeSky) {
            EXPECT_TRUE(s.global);
        }
    }
    ASSERT_GE(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.1f, 1e-4f);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 2.5f);
        EXPECT_LT(times[i] - times[i - 1], 3.6f);
    }
    WeatherState sent;
    ASSERT_TRUE(UnpackWeatherState(gSent.back().payload.data(), kWeatherStateSize, sent));
    EXPECT_NEAR(sent.trackTemperature, 26.9f, 1.0f / 128.0f);

    // A change goes out with the next step.
    gSent.clear();
    gWeather.forecast.front().value = 0.9f;
    const double changed = gClock.sessionTime;
    for (int frame = 0; frame < 12; ++frame) {
        Frame(0.1f);
    }
    ASSERT_GE(CountSent(kMessageVehicleEvent, kWeatherSubtypeState), 1);
    ASSERT_TRUE(UnpackWeatherState(gSent.front().payload.data(), kWeatherStateSize, sent));
    EXPECT_LE(gSent.front().time - changed, 1.1);
    EXPECT_FLOAT_EQ(sent.cloudCover, 1.0f);
    EXPECT_NEAR(sent.rain, 2.0f / 3.0f, 1.0f / 65535.0f);

    // Paused, no time passes and nothing steps.
    gSent.clear();
    for (int frame = 0; frame < 50; ++frame) {
        Frame(0.0f);
    }
    EXPECT_TRUE(gSent.empty());
}

TEST_F(WeatherTest, FlashesAndThunderGoOutOneAFrameAtTheirTimes) {
    gPlayerFile.weather[0].value = 2;
    ASSERT_EQ(gWeather.Restart(), 0);
    gWeather.events = {WeatherEvent{0.5f, WeatherEvent::kFlash, 0.5f},
                       WeatherEvent{0.55f, WeatherEvent::kThunder, 1.0f},
                       WeatherEvent{5.0f, WeatherEvent::kFlash, 1.0f}};
    gWeather.eventCursor = 0;
    gClock.sessionTime = 0.55;
    Frame(0.1f);
    ASSERT_EQ(CountSent(kMessageVehicleEvent, kWeatherSubtypeFlash), 1);
    EXPECT_EQ(CountSent(kMessageSound, kWeatherSubtypeThunder), 0);
    Frame(0.1f);
    ASSERT_EQ(CountSent(kMessageSound, kWeatherSubtypeThunder), 1);
    for (const Sent& s : gSent) {
        if (s.subtype == kWeatherSubtypeFlash && s.messageClass == kMessageVehicleEvent) {
            ASSERT_EQ(s.length, 1);
            EXPECT_EQ(s.payload[0], 127);
        }
        if (s.messageClass == kMessageSound) {
            ASSERT_EQ(s.length, 1);
            EXPECT_EQ(s.payload[0], 255);
            // Thunder is heard on the other machines too: they plan none of their own.
            EXPECT_FALSE(s.localOnly);
        }
    }
    Frame(0.1f);
    EXPECT_EQ(CountSent(kMessageVehicleEvent, kWeatherSubtypeFlash), 1);
    EXPECT_EQ(gWeather.eventCursor, 2);
}

TEST_F(WeatherTest, LightningIsPlannedWhereTheRainIsHeavy) {
    gPlayerFile.weather[0].value = 5;
    ASSERT_EQ(gWeather.Restart(), 0);
    // The plan ran on a copy of the weather: the session starts with the state it chose.
    EXPECT_NEAR(gWeather.rain, 0.8f, 1e-5f);
    EXPECT_EQ(gWeather.forecastCursor, 0);
    const std::vector<WeatherEvent> storm = gWeather.events;
    ASSERT_FALSE(storm.empty());
    int flashes = 0;
    for (size_t i = 0; i < storm.size(); ++i) {
        const WeatherEvent& e = storm[i];
        if (i > 0) {
            EXPECT_GE(e.time, storm[i - 1].time);
        }
        EXPECT_GT(e.intensity, 0.0f);
        EXPECT_LE(e.intensity, 1.0f);
        EXPECT_GE(e.time, 0.0f);
        EXPECT_LT(e.time, 7200.0f + 8.0f);
        flashes += e.kind == WeatherEvent::kFlash ? 1 : 0;
    }
    EXPECT_GT(flashes, 0);
    EXPECT_EQ(gWeather.eventCursor, 0);

    // None without the probabilities, none in fair weather.
    gPlayerFile.lightningProbability.value = 0.0f;
    gPlayerFile.thunderProbability.value = 0.0f;
    gWeather.Restart();
    EXPECT_TRUE(gWeather.events.empty());
    gPlayerFile.lightningProbability.value = 1.5f;
    gPlayerFile.thunderProbability.value = 1.5f;
    gPlayerFile.weather[0].value = 2;
    gWeather.Restart();
    EXPECT_TRUE(gWeather.events.empty());
}

// A scene with the sun, night lights on the trackside and in a moving object, and a pit lamp.
class WeatherSceneTest : public WeatherTest {
protected:
    void SetUp() override {
        WeatherTest::SetUp();
        for (const auto& [name, type] :
             {std::pair{"SUN", Scene::kLightDirectional}, std::pair{"NIGHTLIGHT01", Scene::kLightStaticOmni},
              std::pair{"NIGHTLIGHTCAR", Scene::kLightMovingOmni},
              std::pair{"PITLAMP", Scene::kLightStaticOmni}}) {
            Light* light = nullptr;
            ASSERT_EQ(scene_.CreateLight(&light, name, type), 0);
        }
        scene_.SetFogColor(200, 210, 220);
        scene_.SetFogRange(300.0f, 2000.0f);
        scene_.SetFogDensity(0.0f);
        gPlayerFile.weather[0].value = 2;
        ASSERT_EQ(gWeather.Init(&scene_), 0);
        ASSERT_EQ(gWeather.Restart(), 0);
    }
    void TearDown() override {
        gWeather.Post();
        WeatherTest::TearDown();
    }

    float SunLight() const {
        float intensity = -1.0f;
        scene_.GetDirectionalLight(0)->GetIntensity(Light::kDiffuse, &intensity);
        return intensity;
    }
    bool Active(const char* name) const { return scene_.FindLight(name)->IsActive(); }

    Scene scene_;
};

float gStartOfDay = 32400.0f;

TEST_F(WeatherSceneTest, DaylightAndTheNightLightsFollowTheTimeOfDay) {
    gPlayerFile.nightLighting.value = 0.3f;
    Weather::links.startTimeOfDay = [] { return gStartOfDay; };
    const struct {
        float time;
        float light;
        bool lightsOn;
    } cases[] = {{14340.0f, 0.3f, true},    {14400.0f, 0.0f, true},     {18000.0f, 0.5f, true},
                 {19799.0f, 0.7498f, true}, {19801.0f, 0.7502f, false}, {21600.0f, 1.0f, false},
                 {43200.0f, 1.0f, false},   {66599.0f, 0.7501f, false}, {66601.0f, 0.7499f, true},
                 {68400.0f, 0.5f, true},    {72000.0f, 0.3f, true},     {86399.0f, 0.3f, true}};
    for (const auto& c : cases) {
        gStartOfDay = c.time;
        gWeather.brightness = -1.0f;
        Frame(0.0f);
        EXPECT_NEAR(gWeather.brightness, c.light, 1e-3f) << c.time;
        EXPECT_NEAR(SunLight(), c.light, 1e-3f) << c.time;
        const int32_t grey = static_cast<int32_t>(std::rint(c.light * 255.0f));
        EXPECT_EQ(gWeather.sky.lastGrey, grey << 16 | grey << 8 | grey) << c.time;
        EXPECT_EQ(Active("NIGHTLIGHT01"), c.lightsOn) << c.time;
        EXPECT_EQ(Active("NIGHTLIGHTCAR"), c.lightsOn) << c.time;
        EXPECT_TRUE(Active("PITLAMP"));
    }
    // The session's time moves the day on at the weather's time scale.
    gStartOfDay = 14400.0f;
    gWeather.timeScale = 2.0f;
    gClock.sessionTime = 1800.0;
    gWeather.brightness = -1.0f;
    Frame(0.0f);
    EXPECT_NEAR(gWeather.brightness, 0.5f, 1e-3f);
}

TEST_F(WeatherSceneTest, CloudRainAndLightningSetTheSunsLight) {
    const struct {
        float cloud;
        float rain;
        float flash;
        int specialFX;
        float light;
    } cases[] = {{0.0f, 0.0f, 0.0f, 1, 1.0f},  {0.5f, 0.0f, 0.0f, 1, 0.75f}, {1.0f, 0.0f, 0.0f, 1, 0.5f},
                 {1.0f, 0.5f, 0.0f, 1, 0.25f}, {1.0f, 1.0f, 0.0f, 1, 0.0f},  {1.0f, 0.0f, 0.5f, 2, 0.75f},
                 {1.0f, 0.0f, 0.5f, 1, 0.5f}};
    for (const auto& c : cases) {
        gWeather.cloudCover = c.cloud;
        gWeather.rain = c.rain;
        gWeather.lightningFlash = c.flash;
        gPlayerFile.specialFX.value = c.specialFX;
        gWeather.brightness = -1.0f;
        Frame(0.0f);
        EXPECT_NEAR(gWeather.brightness, c.light, 1e-5f) << c.cloud << " " << c.rain << " " << c.flash;
        EXPECT_NEAR(SunLight(), c.light, 1e-5f);
        EXPECT_EQ(gWeather.lightningFlash, 0.0f);
    }
    // Small changes are not applied: each one relights the scene.
    gWeather.cloudCover = 0.0f;
    gWeather.rain = 0.0f;
    gWeather.brightness = 0.99f;
    Frame(0.0f);
    EXPECT_EQ(gWeather.brightness, 0.99f);
}

TEST_F(WeatherSceneTest, TheFogFollowsTheGloomFromTheTracksOwnToTheRains) {
    EXPECT_EQ(scene_.fogMode, Scene::kFogLinear);
    auto check = [&](const char* what, const std::vector<float>& expected) {
        float start = 0.0f;
        float end = 0.0f;
        float density = 0.0f;
        int32_t rgb[3] = {};
        scene_.GetFogRange(&start, &end);
        scene_.GetFogDensity(&density);
        scene_.GetFogColor(&rgb[0], &rgb[1], &rgb[2]);
        EXPECT_NEAR(start, expected[0], 1e-3f) << what;
        EXPECT_NEAR(end, expected[1], 1e-3f) << what;
        EXPECT_NEAR(density, expected[2], 1e-8f) << what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(static_cast<float>(rgb[i]), expected[3 + static_cast<size_t>(i)]) << what << " " << i;
        }
    };
    auto set = [](float cloud, float rain, float wetness) {
        gWeather.cloudCover = cloud;
        gWeather.rain = rain;
        gWeather.wetnessOnPath = gWeather.wetnessOffPath = wetness;
        Frame(0.0f);
    };
    // The track's own colours come back as the scene gave them, through 0..1 and truncation.
    auto own = [](int byte) {
        return static_cast<float>(static_cast<int>(static_cast<float>(byte) / 255.0f * 255.0f));
    };
    set(0.0f, 0.0f, 0.0f);
    check("clear", {300.0f, 2000.0f, 0.0f, own(200), own(210), own(220)});
    // Half way to the intermediate level: half way to the intermediate fog.
    gWeather.SetIntermediateFogLevel(0.075f);
    set(0.5f, 0.0f, 0.0f);
    check("half cloud", {237.5f, 1337.5f, 0.000625f, 195.0f, 200.0f, 205.0f});
    // Full cloud alone is the intermediate level: the intermediate fog, whose density Init made 1/8 of the
    // way from the track's to 0.01.
    set(1.0f, 0.0f, 0.0f);
    check("cloud", {175.0f, 675.0f, 0.00125f, 191.0f, 191.0f, 191.0f});
    // Full rain on a soaked track: the rain's fog.
    set(1.0f, 1.0f, 1.0f);
    check("rain", {0.0f, 150.0f, 0.01f, 127.0f, 127.0f, 127.0f});
}

std::vector<std::pair<int, float>> gMarks;
std::vector<bool> gSounds;

TEST_F(WeatherTest, TheWetLineShowsAndTheSurfacesSoundWet) {
    Weather::links.setMarkAlpha = [](int kind, float alpha) { gMarks.emplace_back(kind, alpha); };
    Weather::links.setSurfaceSoundsWet = [](bool wet) { gSounds.push_back(wet); };
    gMarks.clear();
    gSounds.clear();
    const struct {
        float onPath;
        float offPath;
        std::vector<std::pair<int, float>> marks;
        std::vector<bool> sounds;
    } cases[] = {{0.0f, 0.0f, {{10, 0.0f}}, {false}},
                 {0.1f, 0.3f, {{10, 0.8f}}, {true}},
                 // Changes of the wet line below 0.003 and of the line's wetness below 0.01 wait.
                 {0.1005f, 0.3f, {}, {}},
                 {0.035f, 0.3f, {{10, 1.0f}}, {true}},
                 {0.03f, 0.3f, {}, {}},
                 {0.02f, 0.3f, {}, {false}},
                 {0.5f, 0.5f, {{10, 0.0f}}, {true}}};
    for (const auto& c : cases) {
        gMarks.clear();
        gSounds.clear();
        gWeather.wetnessOnPath = c.onPath;
        gWeather.wetnessOffPath = c.offPath;
        gWeather.Update();
        EXPECT_EQ(gMarks.size(), c.marks.size()) << c.onPath;
        for (size_t i = 0; i < std::min(gMarks.size(), c.marks.size()); ++i) {
            EXPECT_EQ(gMarks[i].first, c.marks[i].first);
            EXPECT_NEAR(gMarks[i].second, c.marks[i].second, 1e-5f) << c.onPath;
        }
        EXPECT_EQ(gSounds, c.sounds) << c.onPath;
    }
    EXPECT_EQ(gWeather.trackWasWet, 1);
}

TEST_F(WeatherTest, ForecastCategoriesNowAndAhead) {
    // Without a forecast, the live state's.
    gWeather.SetConditions(0.9f);
    EXPECT_EQ(gWeather.ForecastCategoryNow(), 5);
    EXPECT_EQ(gWeather.ForecastCategoryAhead(), 5);

    gWeather.forecast = {ForecastNode{0.0f, 20.0f, 0.3f}, ForecastNode{600.0f, 20.0f, 0.9f},
                         ForecastNode{4000.0f, 20.0f, 0.65f}, ForecastNode{9000.0f, 20.0f, 0.1f}};
    gWeather.forecastCursor = 0;
    gWeather.forecastBias = 0.0f;
    const struct {
        double time;
        int now;
    } nows[] = {{0.0, 2}, {300.0, 2}, {400.0, 4}, {600.0, 5}, {900.0, 5}};
    for (const auto& c : nows) {
        gClock.sessionTime = c.time;
        EXPECT_EQ(gWeather.ForecastCategoryNow(), c.now) << c.time;
    }
    // Ahead: the middle of the highest and lowest value up to the first point past 50 min (90 in a race),
    // with the session's bias.
    gClock.sessionTime = 0.0;
    gSession.sessionType = kSessionQualify;
    EXPECT_EQ(gWeather.ForecastCategoryAhead(), 2); // (0.9 + 0.3) / 2
    gWeather.forecastBias = 0.05f;
    EXPECT_EQ(gWeather.ForecastCategoryAhead(), 3);
    // A race looks on to the point at 9000 s.
    gSession.sessionType = kSessionRace;
    EXPECT_EQ(gWeather.ForecastCategoryAhead(), 2); // (0.9 + 0.1) / 2 + 0.05
}

} // namespace
