/*
 * Holds the global weather object; its lifecycle calls trace their entry or do nothing, and leave
 * its fields untouched.
 */
#include "race/weather.h"

#include "core/trace_log.h"

Weather gWeather;

int Weather::Init() {
    TRACE(2, "Entered Weather::Init()");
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
