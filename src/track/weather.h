#pragma once

#include <cstdint>
#include <vector>

#include "track/sky.h"
#include "track/weather_message.h"

class NameTreeNode;
class Scene;
class TextFile;
struct GameMessage;

// The fog of fair, intermediate and rainy weather, and the darkness of clouds and rain. The base fog is the
// track scene's own; the others have defaults that the track's AI file may change. Colours 0..1, fog planes
// in m.
struct WeatherFog {
    // The share of gloom at which the fog is the intermediate weather's, and its two reciprocals.
    float intermediateLevel = 0.125f;
    float inverseLevel = 8.0f;           // 1 / level
    float inverseRemainder = 1.1428571f; // 1 / (1 - level)
    float baseColour[3] = {};
    float intermediateColour[3] = {0.75f, 0.75f, 0.75f};
    float rainyColour[3] = {0.5f, 0.5f, 0.5f};
    float baseStart = 0.0f;
    float baseEnd = 0.0f;
    float baseDensity = 0.0f;
    float intermediateStart = 175.0f;
    float intermediateEnd = 675.0f;
    float intermediateDensity = 0.00125f; // a clear base fog's share of 0.01
    float rainyStart = 0.0f;
    float rainyEnd = 150.0f;
    float rainyDensity = 0.01f;
    float cloudDarkness = 0.5f;
    float rainDarkness = 1.0f;
};

// One point of the forecast: seconds since the start of its time line, air temperature (degrees Celsius) and
// the weather value (0 a perfect day, about 0.6 the edge of cloud, 1 the heaviest rain).
struct ForecastNode {
    float time = 0.0f;
    float temperature = 20.0f;
    float value = 0.3f;
};

// A planned flash of lightning or clap of thunder, at a session time (s).
struct WeatherEvent {
    static constexpr int32_t kThunder = 0;
    static constexpr int32_t kFlash = 1;
    float time = 0.0f;
    int32_t kind = kFlash;
    float intensity = 0.0f; // 0..1
};

// What the weather asks of the layers above it. Filled by the program, each skipped (or its default taken)
// when null.
struct WeatherLinks {
    // Race control's rules of the session: the laps scale (database laps over the player's; null 1), the
    // day's name (null "Wednesday") and the session's start time of day (s after midnight; null 32400).
    float (*lapsScale)() = nullptr;
    const char* (*dayName)() = nullptr;
    float (*startTimeOfDay)() = nullptr;
    // The cars of the session (the vehicle manager's active list); null none.
    int (*vehicleCount)() = nullptr;
    // The alpha (0..1) of the track's surface marks of a kind: the wet line is kind 10.
    void (*setMarkAlpha)(int kind, float alpha) = nullptr;
    // Every track surface's road and skid sounds to their wet (true) or their dry numbers.
    void (*setSurfaceSoundsWet)(bool wet) = nullptr;
    // The eye of the active camera (world, m); false when there is none.
    bool (*cameraPosition)(float (&out)[3]) = nullptr;
    // The near-Gaussian draws of the forecast; null RandomTable::Gaussian, which mixes in the clocks. A run
    // that must be repeatable puts a seeded source here.
    float (*gaussian)() = nullptr;
};

// The Gaussian draw the forecast takes: the link's, else the random table's.
float WeatherGaussian();

// The start of each session type (0 test day .. 7 race) on the forecast's time line: s since day 0, 00:00.
// Practice 1 and 2 at the one circuit that races a day earlier start a day earlier while the current
// session is practice 1 or 2. Undefined types give 0.
double GetDefaultSessionStart(int sessionType, int currentSession, const char* sceneFile);
// The same for the current session and the profile's "Scene File".
double GetDefaultSessionStart(int sessionType);

// The category of a weather value: 2 below 0.6165, 3 below 0.7, 4 below 0.88, else 5 (the fixed settings of
// the "Weather" option).
int GetWeatherCategory(float value);
// Names or numbers of the weather files: "Best" 0.03 ... "Monsoon" 0.97, else a percentage clamped to 0..1;
// "Dry" 0 ... "Monsoon" 1, else a percentage; "Hot" 32.5 ... "Cold" 7.5, else degrees Celsius. Names are
// compared without regard to case; text that is no number reads 0.
float ParseConditions(const char* text);
float ParseWetness(const char* text);
float ParseTemperature(const char* text);

// The session's weather: the forecast of a race weekend, the cloud and rain it gives, the track's wetness
// on and off the racing line, the air and track temperatures, lightning and thunder, and from these the
// sun's light, the fog and the sky. One global object; main thread only.
//
// Where the session state's authority has bit 0 (single player, host) the weather is decided here, stepped
// once a second of weather time and sent as message 2/4 when it changed or 2.5 s after the last; elsewhere,
// and in a replay, it follows the messages. The live state is the WeatherState this object is; the cars
// read it in place.
class Weather : public WeatherState {
public:
    // The wetness across the track by distance from the racing line, every 0.25 m from 0 to 3.75 m.
    static constexpr int kLineWetnessPoints = 16;
    // The forecast Init builds: five days.
    static constexpr float kForecastLength = 432000.0f;
    // The lightning plan's steps of 10 s: two hours.
    static constexpr int kLightningSteps = 720;
    // The 12 bytes after Restart: halfwords no real state packs to in that combination.
    static constexpr uint8_t kSentinelState[kWeatherStateSize] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                  0, 0, 0xFF, 0x7F, 0,    0x80};
    // The "Weather" option: 0 the random forecast of weather.txt, 1 the season's race entry, 2..5 fixed.
    static constexpr int kWeatherRandom = 0;
    static constexpr int kWeatherSeason = 1;

    // Per track, after the scene is loaded (null: no scene): with the random option the weekend's forecast
    // and its file LOGDIR "weather.txt"; the fog from the scene and its defaults; the sky's objects.
    int Init(Scene* scene);
    // Per session: the session's weather from its source (the file, the season, a fixed setting), its
    // lightning, the smoothed sky and the wetness profile; a new race day's cloud pictures.
    int Restart();
    // Per frame, after the game clock.
    void Update();
    // The sky cleared, the forecast and the events freed, the scene forgotten.
    int Post();

    // Message 2/4: ignored where the weather is decided here, except in replay playback outside the in-race
    // viewer. The state is taken; the sky jumps to a cloud cover more than 0.5 from what it shows, else
    // follows over 2 s.
    void ApplyWeatherMessage(const GameMessage& message);
    // Message 2/6: the brightness of a flash of lightning (0..1) for the next update.
    void ApplyLightningMessage(const GameMessage& message);

    // The intermediate fog level, limited to 0.01..0.99, with its two reciprocals.
    void SetIntermediateFogLevel(float level);
    // Cloud darkness := 1 - clouds (0..1); rain darkness := 1 - rain, at least the cloud darkness and at
    // most 1.
    void SetRainyDarkness(float cloudShare, float rainShare);
    // The wetness (0..1) at a distance (m) from the racing line: linear between the points of lineWetness,
    // the last point's value from 3.75 m on.
    float WetnessAtLineOffset(float distance) const;

    // The category (2..5) of the forecast now (session time) and over the next 90 min of a race or 50 min
    // of another session, with the session's bias; the live state's without a forecast.
    int ForecastCategoryNow() const;
    int ForecastCategoryAhead() const;
    // 2 without cloud, 3 without rain, 4 with rain below 0.6, else 5.
    int CurrentCategory() const;

    // The parts of the weather's evolution, in the order the lifecycle runs them.
    // Cloud cover and rain of a weather value.
    void SetConditions(float value);
    // lineWetness from the two wetness values: the on-path value 0.75 m from the line, the off-path value
    // from 3.75 m.
    void BuildWetnessProfile();
    // dt seconds of weather up to weather time t with n cars: the forecast at t, the rain, the wetness
    // drying on the line (faster with cars) and off it, the track temperature.
    void Step(float dt, float t, int n);
    // The forecast: a random walk of weather value and air temperature from a time of day (s after
    // midnight of day 0) over length seconds.
    void BuildForecast(float startTimeOfDay, float length);
    // The weekend's file: each session's state at its start and the forecast's next 150 min, from the
    // forecast stepped without cars. False (after the trace line "Could not write to file %s") when it
    // cannot be written; an earlier file stays whole.
    bool WriteFile(const char* path);
    // LOGDIR "weather.txt", or any file of that form: its top-level "Weather" node for this session.
    bool ReadFile(const char* path);
    // The session's block of a "Weather" node: the state and the forecast it gives. A value that is no
    // weather value is skipped and told, naming the source (a file, or null: the season database).
    bool ChooseForSession(const NameTreeNode& weatherNode, const char* source = nullptr);
    // No source, or the source failed: one forecast point of the "Weather" option's value (0.65, 0.82 or
    // 0.94 for options 3 to 5, else 0.3) at 20 degrees, the track as wet as it rains.
    void UseFixedWeather(int option);
    // The flashes and thunder of the next two hours of weather time from the rain of the forecast.
    void PlanLightning(int cars);
    // The air temperature and weather value at weather time t, from the forecast cursor on (the cursor moves
    // forward to t).
    void ForecastAt(float t, float& temperature, float& value);

    // Weather time per session second: race control's laps scale with "TimeScaledWeather", else 1.
    float timeScale = 1.0f;
    // Seconds until the next step.
    float stepCountdown = 0.0f;
    // The cloud cover the sky and the light show, following the state's.
    float smoothedCloudCover = 0.0f;
    // The sun's light last applied (0..1): what the cars' headlights read.
    float brightness = 1.0f;
    // -1 not yet set, 0 off, 1 on.
    int32_t nightLights = -1;
    // Set once the off-path wetness was above 0 in this session.
    int32_t trackWasWet = 0;
    // The on-path wetness the surface sounds were last switched for; -1 none.
    float lastSurfaceWetness = -1.0f;
    // A flash of lightning (0..1) from message 2/6, used by the next update.
    float lightningFlash = 0.0f;
    // The track's grip, dry and fully wet, as a factor on the computer-driven cars' tyres: the surface under
    // the first grid slot (the track's effects set them when they read the surfaces).
    float trackGripDry = 1.0f;
    float trackGripWet = 1.0f;
    // The forecast in time order and the node the weather time has reached (-1 none).
    std::vector<ForecastNode> forecast;
    int32_t forecastCursor = -1;
    // The sky's names go out on the session's first step.
    uint8_t skyMessagePending = 0;
    // Session time (s) and bytes of the last message 2/4.
    float lastMessageTime = -3.4028235e38f;
    uint8_t lastPackedState[kWeatherStateSize] = {};
    // Lightning and thunder in time order, and the next one to send.
    std::vector<WeatherEvent> events;
    int32_t eventCursor = 0;
    float lineWetness[kLineWetnessPoints] = {};
    // The wet line's mark alpha last set; -1 none.
    float lastGrooveAlpha = -1.0f;
    // Back to its defaults at every track's Init, before the AI database reads the track's file.
    WeatherFog fog;
    // Added to the forecast ahead: -0.05..0.05, drawn per session.
    float forecastBias = 0.0f;
    Sky sky;
    // The race day whose cloud pictures are loaded.
    char loadedDay[12] = {};

    // Process-wide links to the layers above (see WeatherLinks).
    static WeatherLinks links;

private:
    // The steps of Update after the weather step: light, night lights, fog, wet line, sounds.
    void UpdateLight();
    void UpdateFog();
    // The state at the session's start written as a block of the file.
    bool WriteSessionBlock(TextFile& file, int sessionType);

    Scene* scene_ = nullptr;
    // The fog last given to the scene, so that an unchanged fog is not given again.
    float appliedFog_[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};

extern Weather gWeather;
