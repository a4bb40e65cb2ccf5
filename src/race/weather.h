#pragma once

#include <cstdint>

struct GameMessage;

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

    int32_t condition = 0;
    float wetnessOnPath = 0.0f;
    float wetnessOffPath = 0.0f;
    // Degrees Celsius.
    float airTemperature = 0.0f;
    float trackTemperature = 0.0f;
    // 0..1; message 2/6 sets it.
    float brightness = 0.0f;
};

extern Weather gWeather;
