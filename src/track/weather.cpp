#include "track/weather.h"

#include <algorithm>
#include <cmath>

#include "core/trace_log.h"

Weather gWeather;

int Weather::Init() {
    TRACE(2, "Entered Weather::Init()");
    fog = WeatherFog();
    return 0;
}

int Weather::Restart() {
    TRACE(2, "Entered Weather::Restart()");
    return 0;
}

void Weather::Update() {}

int Weather::Post() {
    TRACE(2, "Entered Weather::Post()");
    return 0;
}

void Weather::ApplyWeatherMessage(const GameMessage&) {}

void Weather::SetIntermediateFogLevel(float level) {
    fog.intermediateLevel =
        std::isnan(level) ? WeatherFog().intermediateLevel : std::clamp(level, 0.01f, 0.99f);
    fog.inverseLevel = 1.0f / fog.intermediateLevel;
    fog.inverseRemainder = 1.0f / (1.0f - fog.intermediateLevel);
}

void Weather::SetRainyDarkness(float clouds, float rain) {
    fog.cloudDarkness = std::clamp(1.0f - clouds, 0.0f, 1.0f);
    fog.rainDarkness = std::clamp(1.0f - rain, fog.cloudDarkness, 1.0f);
}

float Weather::WetnessAtLineOffset(float distance) const {
    constexpr int kLast = kLineWetnessPoints - 1;
    const float x = distance * 4.0f; // points every 0.25 m
    if (!(x < static_cast<float>(kLast))) {
        return lineWetness[kLast];
    }
    if (!(x > 0.0f)) {
        return lineWetness[0];
    }
    const int i = static_cast<int>(x);
    return lineWetness[i] + (lineWetness[i + 1] - lineWetness[i]) * (x - static_cast<float>(i));
}
