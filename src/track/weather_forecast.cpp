// The weather's evolution: the forecast of a race weekend, its file, the choice of a session's block, the
// one-second step of the state, the lightning plan, and the names and categories of the weather files.
#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "core/name_tree.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "track/ai_db.h"
#include "track/weather.h"

namespace {

constexpr float kForecastDay = 86400.0f;
// 1/86400: a full wetness dries in a day at the base rate; each car on the line and each degree of the
// track add to it.
constexpr float kDryRate = 1.1574074e-5f;
constexpr float kDryRatePerDegree = 1.1574074e-6f;
// The forecast's node spacing: every 400 s (up to 280 s either way) from 08:00 to 16:00, every 1200 s (up
// to 900 s either way) otherwise.
constexpr float kDayFrom = 28800.0f;
constexpr float kDayTo = 57600.0f;
// The file's forecast reaches this far past each session's start (s).
constexpr float kFileHorizon = 9000.0f;
// The one circuit whose practice days come a day earlier, found anywhere in the profile's "Scene File".
constexpr const char* kEarlyCircuit = "Vallmora";

bool EqualForecastNames(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

bool ContainsNoCase(const char* text, const char* pattern) {
    const size_t n = std::strlen(pattern);
    for (const char* p = text; *p != '\0'; ++p) {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               std::tolower(static_cast<unsigned char>(p[i])) ==
                   std::tolower(static_cast<unsigned char>(pattern[i]))) {
            ++i;
        }
        if (i == n) {
            return true;
        }
    }
    return false;
}

// A number of the weather files: text that is no finite number reads 0.
float ReadForecastNumber(const char* text) {
    if (text == nullptr) {
        return 0.0f;
    }
    const float value = std::strtof(text, nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

struct NamedValue {
    const char* name;
    float value;
};

float ParseNamed(const char* text, const NamedValue* names, size_t count, float numberScale, bool clamp) {
    if (text == nullptr) {
        return 0.0f;
    }
    for (size_t i = 0; i < count; ++i) {
        if (EqualForecastNames(text, names[i].name)) {
            return names[i].value;
        }
    }
    const float value = ReadForecastNumber(text) * numberScale;
    return clamp ? std::clamp(value, 0.0f, 1.0f) : value;
}

float Clamp(float value, float low, float high) {
    return std::clamp(value, low, high);
}

// The fallback percentage of a session entry: its value as an integer, 100 when not positive.
int EntryPercentage(const NameTreeNode& entry) {
    const long value = std::strtol(entry.GetValue(), nullptr, 10);
    return value > 0 && value <= INT32_MAX ? static_cast<int>(value) : 100;
}

float ForecastLapsScale() {
    const float scale = Weather::links.lapsScale != nullptr ? Weather::links.lapsScale() : 1.0f;
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

} // namespace

float WeatherGaussian() {
    return Weather::links.gaussian != nullptr ? Weather::links.gaussian() : gRandomTable.Gaussian();
}

double GetDefaultSessionStart(int sessionType, int currentSession, const char* sceneFile) {
    // Day and hour of each session, test day to race.
    static constexpr double kStarts[8][2] = {{1, 12.0},  {2, 11.0}, {2, 13.0}, {3, 9.0},
                                             {3, 10.25}, {3, 13.0}, {4, 9.5},  {4, 14.0}};
    if (sessionType < 0 || sessionType > 7) {
        return 0.0;
    }
    double day = kStarts[sessionType][0];
    const bool practice = currentSession == kSessionPractice1 || currentSession == kSessionPractice2;
    if (practice && sceneFile != nullptr && ContainsNoCase(sceneFile, kEarlyCircuit)) {
        day -= 1.0;
    }
    return day * 86400.0 + kStarts[sessionType][1] * 3600.0;
}

double GetDefaultSessionStart(int sessionType) {
    return GetDefaultSessionStart(sessionType, gSession.sessionType, gPlayerFile.sceneFile.value.Text());
}

int GetWeatherCategory(float value) {
    if (value < 0.6165f) {
        return 2;
    }
    if (value < 0.7f) {
        return 3;
    }
    return value < 0.88f ? 4 : 5;
}

namespace {

constexpr NamedValue kConditionNames[] = {{"Best", 0.03f},     {"Nice", 0.3f},     {"Clear", 0.6f},
                                          {"Overcast", 0.65f}, {"Drizzle", 0.73f}, {"Rain", 0.85f},
                                          {"Monsoon", 0.97f}};
constexpr NamedValue kWetnessNames[] = {
    {"Dry", 0.0f}, {"Damp", 0.25f}, {"Wet", 0.5f}, {"Soaked", 0.75f}, {"Monsoon", 1.0f}};
constexpr NamedValue kTemperatureNames[] = {
    {"Hot", 32.5f}, {"Warm", 26.25f}, {"Medium", 20.0f}, {"Cool", 13.75f}, {"Cold", 7.5f}};

// Whether a value of the weather files says something: one of the names, or a finite number and nothing
// else. Anything other reads as 0 (the best weather, a dry track, 0 degrees) and is damage.
bool SaysSomething(const char* text, const NamedValue* names, size_t count) {
    if (text == nullptr) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (EqualForecastNames(text, names[i].name)) {
            return true;
        }
    }
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || !std::isfinite(value)) {
        return false;
    }
    while (std::isspace(static_cast<unsigned char>(*end))) {
        ++end;
    }
    return *end == '\0';
}

// The key of a weather block when its value says something; otherwise null, and the damage is told with the
// source, the key and the value.
template <size_t N>
const NameTreeNode* UsableKey(const NameTreeNode& block, const char* key, const NamedValue (&names)[N],
                              const char* source) {
    const NameTreeNode* found = block.FindChild(key);
    if (found == nullptr || SaysSomething(found->GetValue(), names, N)) {
        return found;
    }
    gSession.Warn("The weather of %s: %s=%s in %s is no weather value, and is skipped", source, key,
                  found->GetValue(), block.GetName());
    return nullptr;
}

} // namespace

float ParseConditions(const char* text) {
    return ParseNamed(text, kConditionNames, std::size(kConditionNames), 0.01f, true);
}

float ParseWetness(const char* text) {
    return ParseNamed(text, kWetnessNames, std::size(kWetnessNames), 0.01f, true);
}

float ParseTemperature(const char* text) {
    return ParseNamed(text, kTemperatureNames, std::size(kTemperatureNames), 1.0f, false);
}

void Weather::SetConditions(float value) {
    if (!(value > 0.6f)) {
        cloudCover = 0.0f;
        rain = 0.0f;
    } else if (value <= 0.65f) {
        rain = 0.0f;
        cloudCover = std::min((value - 0.6f) * 20.00002f, 1.0f);
    } else {
        cloudCover = 1.0f;
        if (value <= 0.7f) {
            rain = 0.0f;
        } else {
            rain = value < 1.0f ? std::min((value - 0.7f) * 3.3333333f, 1.0f) : 1.0f;
        }
    }
}

int Weather::CurrentCategory() const {
    if (cloudCover == 0.0f) {
        return 2;
    }
    if (rain == 0.0f) {
        return 3;
    }
    return rain < 0.6f ? 4 : 5;
}

void Weather::BuildWetnessProfile() {
    // The share of the off-path wetness at each quarter metre from the line: least 0.75 m off it, where the
    // cars' wheels run.
    static constexpr float kShare[kLineWetnessPoints] = {0.05f, 0.03f, 0.01f, 0.0f, 0.01f, 0.06f,
                                                         0.14f, 0.25f, 0.37f, 0.5f, 0.63f, 0.75f,
                                                         0.86f, 0.94f, 0.99f, 1.0f};
    const float difference = wetnessOffPath - wetnessOnPath;
    for (int k = 0; k < kLineWetnessPoints; ++k) {
        lineWetness[k] = wetnessOnPath + difference * kShare[k];
    }
}

void Weather::ForecastAt(float t, float& temperature, float& value) {
    if (forecast.empty()) {
        forecastCursor = -1;
        temperature = airTemperature;
        value = ForecastNode().value;
        return;
    }
    const int32_t last = static_cast<int32_t>(forecast.size()) - 1;
    forecastCursor = std::clamp(forecastCursor, 0, last);
    while (forecastCursor < last && forecast[static_cast<size_t>(forecastCursor) + 1].time <= t) {
        ++forecastCursor;
    }
    const ForecastNode& node = forecast[static_cast<size_t>(forecastCursor)];
    temperature = node.temperature;
    value = node.value;
    if (forecastCursor == last) {
        return;
    }
    const ForecastNode& next = forecast[static_cast<size_t>(forecastCursor) + 1];
    const float span = next.time - node.time;
    const float f = span > 0.0f ? Clamp((t - node.time) / span, 0.0f, 1.0f) : 0.0f;
    temperature += (next.temperature - node.temperature) * f;
    value += (next.value - node.value) * f;
}

void Weather::Step(float dt, float t, int n) {
    float temperature = 0.0f;
    float value = 0.0f;
    ForecastAt(t, temperature, value);
    SetConditions(value);
    airTemperature = temperature;

    const float warmth = std::max(trackTemperature, 0.0f) * kDryRatePerDegree;
    if (wetnessOnPath < rain) {
        wetnessOnPath = rain;
    } else if (wetnessOnPath > 0.0f) {
        const float rate = static_cast<float>(n) * kDryRate + warmth + kDryRate;
        wetnessOnPath = std::max(wetnessOnPath - dt * rate, rain);
    }
    if (wetnessOffPath < rain) {
        wetnessOffPath = rain;
    } else if (wetnessOffPath > 0.0f) {
        wetnessOffPath = std::max(wetnessOffPath - dt * (warmth + kDryRate), rain);
    }
    BuildWetnessProfile();

    // Wet asphalt is cooler, clouds keep the sun off it, cars warm it.
    const float target = (wetnessOnPath + wetnessOffPath) * 0.5f * -3.0f + 2.0f + (1.0f - value) * 7.0f +
                         0.1f * static_cast<float>(n) + airTemperature;
    if (dt < 500.0f) {
        trackTemperature += (target - trackTemperature) * dt * 0.002f;
    } else {
        trackTemperature = target;
    }
}

void Weather::BuildForecast(float startTimeOfDay, float length) {
    forecast.clear();
    forecastCursor = -1;
    // The spacing offset e drifts: a quarter of the drift formed from a Gaussian x 500, the previous drift
    // and -0.25 e is added at each node, which keeps e's spread near its first draw's (360 s).
    float e = Clamp(360.0f * WeatherGaussian(), -900.0f, 900.0f);
    float drift = 0.0f;
    // The weather walk m with its velocity t, the air temperature walk v with its velocity w.
    float m = Clamp(0.4f * WeatherGaussian(), -1.0f, 1.0f);
    float t = Clamp(0.005625f * m, -0.1f, 0.1f);
    float v = Clamp(5.0f * WeatherGaussian(), -12.5f, 12.5f);
    float w = Clamp(0.0025f * v, -2.0f, 2.0f);
    float previous = Clamp(m + 0.3f, 0.0f, 1.0f);
    float time = 0.0f;
    for (;;) {
        const float s = std::fmod(startTimeOfDay + time, kForecastDay);
        w = Clamp(0.9f * (0.19f * WeatherGaussian() + w - 0.0025f * v), -2.0f, 2.0f);
        v = Clamp(v + w, -12.5f, 12.5f);
        t = Clamp(0.85f * (0.013f * WeatherGaussian() + t - 0.005625f * m), -0.1f, 0.1f);
        m = Clamp(m + t, -1.0f, 1.0f);
        ForecastNode node;
        node.time = time;
        node.temperature = std::sin(s * std::numbers::pi_v<float> / kForecastDay) * 10.0f + 15.0f -
                           (previous - 0.5f) * 5.0f + v;
        node.value = Clamp(m + 0.3f, 0.0f, 1.0f);
        previous = node.value;
        // Between 0.6 and 0.65 the cloud builds within a few hundredths: the forecast stays off that edge.
        if (node.value > 0.6f && node.value < 0.65f) {
            node.value = node.value >= 0.625f ? 0.65f : 0.6f;
        }
        forecast.push_back(node);
        if (time > length) {
            break;
        }
        const bool day = s > kDayFrom && s < kDayTo;
        const float base = day ? 400.0f : 1200.0f;
        const float limit = day ? 280.0f : 900.0f;
        drift = Clamp(0.25f * (500.0f * WeatherGaussian() + drift - 0.25f * e), -900.0f, 900.0f);
        e = Clamp(e + drift, -900.0f, 900.0f);
        time = time + base + Clamp(e, -limit, limit);
    }
    forecastCursor = 0;
}

bool Weather::WriteSessionBlock(TextFile& file, int sessionType) {
    const float start = static_cast<float>(GetDefaultSessionStart(sessionType));
    forecastCursor = 0;
    // The weekend runs from day 0 to the session's start in steps of 10 s without cars; the wetness and the
    // temperatures go on from where the previous session's run left them.
    for (int k = 0;; ++k) {
        const float t = 10.0f * static_cast<float>(k);
        if (!(t + 10.0f < start)) {
            break;
        }
        Step(10.0f, t, 0);
    }
    float temperature = 0.0f;
    float value = 0.0f;
    ForecastAt(start, temperature, value);
    file.Printf(" %s\n {\n", GetSessionName(sessionType, false));
    file.Printf("  Conditions=%.2f\n", static_cast<double>(value * 100.0f));
    file.Printf("  OnPathWetness=%.2f\n", static_cast<double>(wetnessOnPath * 100.0f));
    file.Printf("  OffPathWetness=%.2f\n", static_cast<double>(wetnessOffPath * 100.0f));
    file.Printf("  AmbientTemp=%.2f\n", static_cast<double>(airTemperature));
    file.Printf("  TrackTemp=%.2f\n", static_cast<double>(trackTemperature));
    for (size_t j = static_cast<size_t>(forecastCursor) + 1; j < forecast.size(); ++j) {
        const ForecastNode& node = forecast[j];
        if (node.time - start > kFileHorizon) {
            break;
        }
        file.Printf("  Minute=%.2f\n  {\n", static_cast<double>((node.time - start) / 60.0f));
        file.Printf("   Conditions=%.2f\n", static_cast<double>(node.value * 100.0f));
        file.Printf("   AmbientTemp=%.2f\n  }\n", static_cast<double>(node.temperature));
    }
    file.Printf(" }\n");
    return true;
}

bool Weather::WriteFile(const char* path) {
    if (path == nullptr || forecast.empty()) {
        return false;
    }
    // The previous file stays whole until the new one is complete: written beside it, then put in place.
    const std::string temporary = std::string(path) + ".tmp";
    MakeFileWritable(temporary.c_str());
    TextFile file;
    if (!file.OpenWrite(temporary.c_str(), 0, 0, true)) {
        TRACE(1, "Could not write to file %s", path);
        return false;
    }
    file.Printf("Weather\n{\n");
    for (int type = kSessionTestDay; type <= kSessionRace; ++type) {
        WriteSessionBlock(file, type);
    }
    file.Printf("}\n");
    const bool written = !file.Failed();
    if (!file.Close() || !written || !ReplaceFile(temporary.c_str(), path)) {
        RemoveFile(temporary.c_str());
        TRACE(1, "Could not write to file %s", path);
        return false;
    }
    return true;
}

bool Weather::ReadFile(const char* path) {
    NameTree tree;
    if (path == nullptr || !tree.LoadFile(path, nullptr)) {
        return false;
    }
    const NameTreeNode* weather = tree.Find("Weather");
    return weather != nullptr && ChooseForSession(*weather, path);
}

bool Weather::ChooseForSession(const NameTreeNode& weatherNode, const char* source) {
    // The session's own block, then the blocks of related sessions, finally the race's.
    static constexpr int kRelated[8][2] = {{-1, -1},
                                           {kSessionQualify, -1},
                                           {kSessionPractice1, kSessionQualify},
                                           {kSessionQualify, kSessionPractice1},
                                           {kSessionQualify, kSessionPractice1},
                                           {kSessionPractice1, -1},
                                           {kSessionRace, kSessionQualify},
                                           {kSessionQualify, -1}};
    const int session = std::clamp(gSession.sessionType, 0, 7);
    const int candidates[4] = {session, kRelated[session][0], kRelated[session][1], kSessionRace};
    const NameTreeNode* first = nullptr;
    for (const int candidate : candidates) {
        if (candidate >= 0) {
            first = weatherNode.FindChild(GetSessionName(candidate, false));
            if (first != nullptr) {
                break;
            }
        }
    }
    if (first == nullptr) {
        return false;
    }
    // A session block may come in versions for shorter sessions: "Race=50" for a half-length race. The
    // block whose percentage is the nearest at or above the session's own is taken, the first when none is.
    const double target = std::round(100.0 / static_cast<double>(ForecastLapsScale()));
    const NameTreeNode* block = first;
    int fallback = EntryPercentage(*first);
    for (const NameTreeNode* entry = first->NextSameName(); entry != nullptr; entry = entry->NextSameName()) {
        const int d = EntryPercentage(*entry);
        if (target <= static_cast<double>(d) && d < fallback) {
            block = entry;
            fallback = d;
        }
    }

    static_cast<WeatherState&>(*this) = WeatherState{0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 22.0f};
    float value = ForecastNode().value;
    // A value that says nothing is skipped, with a message, rather than read as 0: the best weather, a dry
    // track or 0 degrees.
    const char* from = source != nullptr ? source : "the season";
    if (const NameTreeNode* key = UsableKey(*block, "Conditions", kConditionNames, from)) {
        value = ParseConditions(key->GetValue());
        SetConditions(value);
    }
    if (const NameTreeNode* key = UsableKey(*block, "TrackWetness", kWetnessNames, from)) {
        wetnessOnPath = wetnessOffPath = ParseWetness(key->GetValue());
    }
    if (const NameTreeNode* key = UsableKey(*block, "OnPathWetness", kWetnessNames, from)) {
        wetnessOnPath = ParseWetness(key->GetValue());
    }
    if (const NameTreeNode* key = UsableKey(*block, "OffPathWetness", kWetnessNames, from)) {
        wetnessOffPath = ParseWetness(key->GetValue());
    }
    // Away from the line the track is never drier than on it.
    wetnessOffPath = std::max(wetnessOffPath, wetnessOnPath);
    if (const NameTreeNode* key = UsableKey(*block, "AmbientTemp", kTemperatureNames, from)) {
        airTemperature = ParseTemperature(key->GetValue());
        trackTemperature = airTemperature + 2.0f;
    }
    if (const NameTreeNode* key = UsableKey(*block, "TrackTemp", kTemperatureNames, from)) {
        trackTemperature = ParseTemperature(key->GetValue());
    }

    forecast.clear();
    ForecastNode node;
    node.time = 0.0f;
    node.temperature = airTemperature;
    node.value = value;
    forecast.push_back(node);
    // The time line in minutes, or else in laps of the track's estimated lap time.
    const NameTreeNode* entry = block->FindChild("Minute");
    float unit = 60.0f;
    if (entry == nullptr) {
        entry = block->FindChild("Lap");
        const float lap = gAIDatabase.estimatedLapTime;
        unit = lap >= 16.0f && lap <= 1024.0f ? lap : 92.0f;
    }
    for (; entry != nullptr; entry = entry->NextSameName()) {
        if (!SaysSomething(entry->GetValue(), nullptr, 0)) {
            gSession.Warn("The weather of %s: %s=%s in %s is no time, and its forecast point is skipped",
                          from, entry->GetName(), entry->GetValue(), block->GetName());
            continue;
        }
        node.time = ReadForecastNumber(entry->GetValue()) * unit;
        if (const NameTreeNode* key = UsableKey(*entry, "Conditions", kConditionNames, from)) {
            node.value = ParseConditions(key->GetValue());
        }
        if (const NameTreeNode* key = UsableKey(*entry, "AmbientTemp", kTemperatureNames, from)) {
            node.temperature = ParseTemperature(key->GetValue());
        }
        forecast.push_back(node);
    }
    // The cursor walks forward in time: a file's nodes out of order are put in order.
    std::stable_sort(forecast.begin(), forecast.end(),
                     [](const ForecastNode& a, const ForecastNode& b) { return a.time < b.time; });
    forecastCursor = 0;
    return true;
}

void Weather::UseFixedWeather(int option) {
    float value = ForecastNode().value;
    if (option == 3) {
        value = 0.65f;
    } else if (option == 4) {
        value = 0.82f;
    } else if (option == 5) {
        value = 0.94f;
    }
    forecast.assign(1, ForecastNode{0.0f, 20.0f, value});
    forecastCursor = 0;
    SetConditions(value);
    wetnessOnPath = wetnessOffPath = rain;
    airTemperature = trackTemperature = 20.0f;
}

void Weather::PlanLightning(int cars) {
    events.clear();
    eventCursor = 0;
    if (forecast.empty()) {
        return;
    }
    SetConditions(forecast.front().value);
    forecastCursor = 0;
    stepCountdown = 0.0f;
    // How far the rain lies above the threshold of lightning over the next two hours, every 10 s.
    const float threshold = gRandomTable.Signed() * 0.125f + 0.375f;
    std::array<float, kLightningSteps> above{};
    bool any = false;
    for (int i = 0; i < kLightningSteps; ++i) {
        above[static_cast<size_t>(i)] = rain - threshold;
        any = any || above[static_cast<size_t>(i)] > 0.0f;
        Step(10.0f * timeScale, static_cast<float>(10 * i + 10) * timeScale, cars);
    }
    if (!any) {
        return;
    }
    const float lightning = gPlayerFile.lightningProbability.value;
    const float thunder = gPlayerFile.thunderProbability.value;
    for (float x = 0.0f; x < 7200.0f; x += 2.0f + 2.0f * gRandomTable.Uniform()) {
        float rate = 0.0f;
        float nearest = FLT_MAX;
        for (int i = 0; i < kLightningSteps; ++i) {
            const float r = above[static_cast<size_t>(i)];
            if (!(r > 0.0f)) {
                continue;
            }
            const float f = std::fabs(x - 10.0f * static_cast<float>(i));
            rate = std::max(rate, f == 0.0f ? 0.005f : Clamp(r / f, 0.0f, 0.005f));
            nearest = std::min(nearest, f);
        }
        if (!(rate > 0.0f) || !(nearest < 300.0f)) {
            continue;
        }
        const float a = nearest / 300.0f;
        if (!(gRandomTable.Uniform() < 0.12f - 0.06f * a)) {
            continue;
        }
        float h = 50.0f * rate + 0.8f - 0.3f * a - 0.35f * gRandomTable.Uniform();
        if (!(h > 0.0f)) {
            continue;
        }
        h = std::min(h, 1.0f);
        if (gRandomTable.Uniform() < lightning - a * 0.5f) {
            events.push_back(WeatherEvent{x, WeatherEvent::kFlash, h});
        }
        if (gRandomTable.Uniform() < thunder - a * 0.5f) {
            // Thunder follows the flash, later the farther the storm.
            const float delay = gRandomTable.Uniform() * (a + 1.0f) + 6.0f * a;
            events.push_back(WeatherEvent{x + delay, WeatherEvent::kThunder, h});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const WeatherEvent& p, const WeatherEvent& q) { return p.time < q.time; });
}

int Weather::ForecastCategoryNow() const {
    if (forecastCursor < 0 || forecastCursor >= static_cast<int32_t>(forecast.size())) {
        return CurrentCategory();
    }
    const float t = static_cast<float>(gClock.sessionTime);
    const size_t i = static_cast<size_t>(forecastCursor);
    const ForecastNode& node = forecast[i];
    float value = node.value;
    if (t > node.time && i + 1 < forecast.size()) {
        const ForecastNode& next = forecast[i + 1];
        if (t >= next.time) {
            value = next.value;
        } else {
            value += (next.value - node.value) * (t - node.time) / (next.time - node.time);
        }
    }
    return GetWeatherCategory(value);
}

int Weather::ForecastCategoryAhead() const {
    if (forecastCursor < 0 || forecastCursor >= static_cast<int32_t>(forecast.size())) {
        return CurrentCategory();
    }
    const float t = static_cast<float>(gClock.sessionTime);
    const float horizon = t + (gSession.sessionType == kSessionRace ? 5400.0f : 3000.0f);
    float high = -FLT_MAX;
    float low = FLT_MAX;
    for (size_t j = static_cast<size_t>(forecastCursor); j < forecast.size(); ++j) {
        high = std::max(high, forecast[j].value);
        low = std::min(low, forecast[j].value);
        if (forecast[j].time > horizon) {
            break;
        }
    }
    return GetWeatherCategory(Clamp((high + low) * 0.5f + forecastBias, 0.0f, 1.0f));
}
