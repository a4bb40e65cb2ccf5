// The weather file ("weather.txt", or a season race's "Weather" node of the same form): each session's block
// read as that session and its forecast stepped, the race's lightning planned. Whatever the file says, the
// state stays within its ranges and the forecast runs forward in time.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/game.h"
#include "support.h"
#include "track/weather.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Fraction(float value) {
    return value >= 0.0f && value <= 1.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("weather.txt", data, size);
    for (int session = kSessionTestDay; session <= kSessionRace; ++session) {
        gSession.sessionType = session;
        Weather weather;
        if (!weather.ReadFile("weather.txt")) {
            continue;
        }
        Check(!weather.forecast.empty());
        for (size_t i = 1; i < weather.forecast.size(); ++i) {
            Check(weather.forecast[i - 1].time <= weather.forecast[i].time);
        }
        // The plan steps two hours of weather: once an input is enough.
        if (session == kSessionRace) {
            weather.PlanLightning(20);
        }
        for (int step = 0; step < 30; ++step) {
            weather.Step(60.0f, 60.0f * static_cast<float>(step), 20);
            Check(Fraction(weather.cloudCover) && Fraction(weather.rain) && Fraction(weather.wetnessOnPath) &&
                  Fraction(weather.wetnessOffPath));
            Check(Fraction(weather.WetnessAtLineOffset(1.3f)));
        }
        for (size_t i = 1; i < weather.events.size(); ++i) {
            Check(weather.events[i - 1].time <= weather.events[i].time);
        }
    }
    return 0;
}
