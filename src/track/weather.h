#pragma once

#include <cstdint>

struct GameMessage;

// The fog of intermediate weather and of rain, and the darkness of clouds and rain, at their defaults; the
// track's AI file may change them. Colours 0..1, fog planes in m.
struct WeatherFog {
    // The share of gloom at which the fog is the intermediate weather's, and its two reciprocals.
    float intermediateLevel = 0.125f;
    float inverseLevel = 8.0f;           // 1 / level
    float inverseRemainder = 1.1428571f; // 1 / (1 - level)
    float intermediateColour[3] = {0.75f, 0.75f, 0.75f};
    float rainyColour[3] = {0.5f, 0.5f, 0.5f};
    float intermediateStart = 175.0f;
    float intermediateEnd = 675.0f;
    float intermediateDensity = 0.00125f; // a clear base fog's share of 0.01
    float rainyStart = 0.0f;
    float rainyEnd = 150.0f;
    float rainyDensity = 0.01f;
    float cloudDarkness = 0.5f;
    float rainDarkness = 1.0f;
};

// The session's weather: condition, track wetness, temperatures and brightness, the forecast and the
// time-of-day lighting. One global object. Where Game's authority word has bit 0 set the weather is decided
// here; otherwise it follows the weather messages.
class Weather {
public:
    int Init();
    int Restart();
    void Update();
    int Post();

    // Copies a received weather state in; ignored where the local weather is authoritative.
    void ApplyWeatherMessage(const GameMessage& message);

    // The intermediate fog level, limited to 0.01..0.99, with its two reciprocals.
    void SetIntermediateFogLevel(float level);
    // Cloud darkness := 1 - clouds (0..1); rain darkness := 1 - rain, at least the cloud darkness and at
    // most 1.
    void SetRainyDarkness(float clouds, float rain);
    // The wetness (0..1) at a distance (m) from the racing line: linear between the points of lineWetness,
    // the last point's value from 3.75 m on.
    float WetnessAtLineOffset(float distance) const;

    int32_t condition = 0;
    float wetnessOnPath = 0.0f;
    float wetnessOffPath = 0.0f;
    // The wetness across the track by distance from the racing line, every 0.25 m from 0 to 3.75 m.
    static constexpr int kLineWetnessPoints = 16;
    float lineWetness[kLineWetnessPoints] = {};
    // Degrees Celsius.
    float airTemperature = 0.0f;
    float trackTemperature = 0.0f;
    // 0..1; message 2/6 sets it.
    float brightness = 0.0f;
    // Back to its defaults at every track's Init, before the AI database reads the track's file.
    WeatherFog fog;
};

extern Weather gWeather;
