/*
 * Keeps the session's weather and shows its effect on sky, sun, fog, groove marks and surface
 * sounds. Init takes the track's own fog and light as the base, Restart chooses the weather of a
 * session, Update runs every frame and Post lets everything go. The machine that decides the
 * weather steps it about once a second and posts packed states and lightning; a machine that
 * follows takes its state from those messages instead. Both then run the same display code on the
 * shared WeatherState base and the smoothed cloud cover. Init has to come before Restart, because
 * the random forecast passes between them through a file.
 */
#include "track/weather.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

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
#include "game/setup.h"

Weather gWeather;
// Function pointers into the rest of the game. Each use here checks for null first, so an unset
// link means a default value or a skipped effect.
WeatherLinks Weather::links;

namespace {

constexpr float kWeatherDay = 86400.0f;
// The light of day: the night level before 04:00, up to full light by 06:00, down again from 18:00 to
// 20:00; the night lights burn before 05:30 and after 18:30.
constexpr float kDawnStart = 14400.0f;
constexpr float kDawnEnd = 21600.0f;
constexpr float kDuskStart = 64800.0f;
constexpr float kDuskEnd = 72000.0f;
// The ramp is linear over two hours: at 05:00 it gives (18000 - 14400) / 7200 = 0.5, at 19:30
// (72000 - 70200) / 7200 = 0.25.
constexpr float kRampRate = 0.00013888889f; // 1 / 7200 s
constexpr float kLightsOffAfter = 19800.0f;
constexpr float kLightsOnAfter = 66600.0f;
// Changes of the sun's light smaller than this are not applied: each change relights the whole scene.
constexpr float kLightStep = 0.018f;
constexpr float kGrooveStep = 0.003f;
constexpr float kSoundStep = 0.01f;
constexpr float kWetSounds = 0.03f;
// A message 2/4 at least this often (s of session time), and at once when the packed state changed.
constexpr double kMessageInterval = 2.5;
constexpr int kWeatherNoCar = 255;
constexpr int kWetGrooveMarks = 10;
constexpr const char* kNightLightPrefix = "NIGHTLIGHT";

// The scale multiplies the weather's time, so a missing, zero, negative or non-finite value
// becomes 1 and time still runs forward.
float WeatherLapsScale() {
    const float scale = Weather::links.lapsScale != nullptr ? Weather::links.lapsScale() : 1.0f;
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

const char* DayName() {
    const char* day = Weather::links.dayName != nullptr ? Weather::links.dayName() : nullptr;
    return day != nullptr ? day : "Wednesday";
}

// Seconds since midnight; the fallback 32400 is 09:00.
float StartTimeOfDay() {
    const float start = Weather::links.startTimeOfDay != nullptr ? Weather::links.startTimeOfDay() : 32400.0f;
    return std::isfinite(start) ? start : 32400.0f;
}

int VehicleCount() {
    return Weather::links.vehicleCount != nullptr ? std::max(Weather::links.vehicleCount(), 0) : 0;
}

// The weather is decided on this machine: it has the session's authority and plays no replay.
bool DecidesHere() {
    return (gSession.authority & 1) != 0 && !gReplayStatus.IsPlayingBack();
}

// A message of the weather's from elsewhere is applied: on a machine without the authority, and in the
// playback of a loaded replay (not in the in-race viewer, which replays what this machine decided).
bool FollowsMessages() {
    // Not the exact opposite of DecidesHere: with the authority and the in-race viewer playing,
    // both are false, so the state is neither stepped nor overwritten until the viewer ends.
    return (gSession.authority & 1) == 0 ||
           (gReplayStatus.IsPlayingBack() && !gReplayStatus.IsViewerActive());
}

int WeatherPayloadLength(const GameMessage& message) {
    // Limits the length the message claims to the size of the payload array, so that the unpacking
    // does not read past it.
    return std::min(message.Length(), GameMessage::kPayloadSize);
}

void SwitchNightLights(Scene& scene, bool on) {
    int32_t directional = 0;
    int32_t staticOmni = 0;
    int32_t movingOmni = 0;
    scene.GetLightCounts(&directional, &staticOmni, &movingOmni);
    const size_t prefix = std::strlen(kNightLightPrefix);
    auto each = [&](Light* light) {
        // Only the first characters are compared, so any omni light whose name begins with the
        // prefix is switched, whatever follows it.
        if (light != nullptr && std::strncmp(light->name, kNightLightPrefix, prefix) == 0) {
            light->SetActive(on ? 1 : 0);
        }
    };
    for (int32_t i = 0; i < staticOmni; ++i) {
        each(scene.GetStaticOmniLight(i));
    }
    for (int32_t i = 0; i < movingOmni; ++i) {
        each(scene.GetMovingOmniLight(i));
    }
}

float Lerp(float a, float b, float k) {
    return a + (b - a) * k;
}

} // namespace

int Weather::Init(Scene* scene) {
    TRACE(2, "Entered Weather::Init()");
    scene_ = scene;
    forecast.clear();
    forecastCursor = -1;
    events.clear();
    eventCursor = 0;
    if (static_cast<int>(gPlayerFile.weather[0].value) == kWeatherRandom) {
        // The weekend's stepping starts from a mild dry track, whatever the previous track left.
        static_cast<WeatherState&>(*this) = WeatherState{0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 22.0f};
        // Restart clears this forecast and reads it back from weather.txt, so every restart after
        // this Init begins from the same forecast. The folder has to exist before the file is
        // written.
        BuildForecast(0.0f, kForecastLength);
        MakeDirectories(gConfig.LogFolder());
        WriteFile((std::string(gConfig.LogFolder()) + "weather.txt").c_str());
    }
    // Values outside the normal range, so that the first Update finds a difference and applies the
    // groove opacity, the surface sounds and the night lights once. Brightness starts at 1
    // instead: the sun is left alone until the light moves away from full.
    lastGrooveAlpha = -1.0f;
    lastSurfaceWetness = -1.0f;
    brightness = 1.0f;
    nightLights = -1;

    fog = WeatherFog();
    if (scene != nullptr) {
        int32_t rgb[3] = {};
        scene->GetFogColor(&rgb[0], &rgb[1], &rgb[2]);
        for (int i = 0; i < 3; ++i) {
            // The scene gives colours as 0 to 255, the blending works in 0 to 1. Without a scene
            // the defaults of WeatherFog stay.
            fog.baseColour[i] = static_cast<float>(rgb[i]) / 255.0f;
        }
        scene->GetFogRange(&fog.baseStart, &fog.baseEnd);
        scene->GetFogDensity(&fog.baseDensity);
    }
    // Needs the base density read just above. With a base of 0.002 and a level of 0.5 it gives
    // 0.002 + 0.008 * 0.5 = 0.006.
    fog.intermediateDensity = fog.baseDensity + (0.01f - fog.baseDensity) * fog.intermediateLevel;
    SetRainyDarkness(0.5f, 0.0f);
    // Makes the comparison in UpdateFog fail the first time, so the fog is set at least once.
    std::fill(std::begin(appliedFog_), std::end(appliedFog_), -1.0f);
    sky.Load(scene);
    // An empty name makes the next Restart on a deciding machine load the cloud textures for the
    // day.
    loadedDay[0] = '\0';
    return 0;
}

int Weather::Restart() {
    TRACE(2, "Entered Weather::Restart()");
    forecast.clear();
    forecastCursor = -1;
    events.clear();
    eventCursor = 0;
    lightningFlash = 0.0f;
    if (!DecidesHere()) {
        // A client and a replay follow the messages.
        if (scene_ != nullptr) {
            scene_->SetFogMode(Scene::kFogLinear);
        }
        trackWasWet = 0;
        return 0;
    }
    timeScale = gPlayerFile.timeScaledWeather[0].value != 0 ? WeatherLapsScale() : 1.0f;

    const int option = static_cast<int>(gPlayerFile.weather[0].value);
    bool read = false;
    if (option == kWeatherRandom) {
        read = ReadFile((std::string(gConfig.LogFolder()) + "weather.txt").c_str());
    } else if (option == kWeatherSeason) {
        const NameTreeNode* race = SeasonRaces::Find(nullptr);
        const NameTreeNode* node = race != nullptr ? race->FindChild("Weather") : nullptr;
        read = node != nullptr && ChooseForSession(*node, "the season database's race");
    }
    // Also the way out when the forecast file or the season's race gives nothing, so a session has
    // weather whatever the option.
    if (!read) {
        UseFixedWeather(option);
    }

    // Copies only the WeatherState part. Whatever the lightning planning does to the state is
    // undone below, so the session starts from the chosen weather.
    const WeatherState start = *this;
    PlanLightning(VehicleCount());
    static_cast<WeatherState&>(*this) = start;

    smoothedCloudCover = cloudCover;
    forecastCursor = forecast.empty() ? -1 : 0;
    skyMessagePending = 1;
    // Together with the sentinel state below this forces a state message at the first step,
    // whatever the session clock shows.
    lastMessageTime = -FLT_MAX;
    stepCountdown = 0.0f;
    std::memcpy(lastPackedState, kSentinelState, sizeof lastPackedState);
    if (scene_ != nullptr) {
        scene_->SetFogMode(Scene::kFogLinear);
    }
    // Update only ever raises this flag, so it stays set for the session even after the track has
    // dried.
    trackWasWet = wetnessOffPath > 0.0f ? 1 : 0;
    TRACE(2, "The session's weather: option %d, rain %.2f, cloud %.2f, wetness %.2f on the line, %.2f off it",
          option, static_cast<double>(rain), static_cast<double>(cloudCover),
          static_cast<double>(wetnessOnPath), static_cast<double>(wetnessOffPath));
    forecastBias = gRandomTable.Signed() * 0.05f;
    BuildWetnessProfile();

    const char* day = DayName();
    // Compares no more characters than the buffer can hold, so a longer name still matches its own
    // shortened copy and the textures are not loaded again.
    if (std::strncmp(day, loadedDay, sizeof loadedDay - 1) != 0) {
        std::strncpy(loadedDay, day, sizeof loadedDay - 1);
        loadedDay[sizeof loadedDay - 1] = '\0';
        sky.LoadCloudTextures(true);
    }
    return 0;
}

void Weather::Update() {
    const float dt = static_cast<float>(gClock.scaledFrameTime);
    const double now = gClock.sessionTime;
    stepCountdown -= dt;
    if (DecidesHere()) {
        if (stepCountdown < 0.0f) {
            if (skyMessagePending != 0) {
                sky.PostSkyMessage();
                skyMessagePending = 0;
                lastMessageTime = -FLT_MAX;
            }
            // The countdown starts at 1 and has passed below zero by the overshoot, so 1 -
            // countdown is the time since the last step: at -0.02 it is 1.02 s. Both times are
            // scaled alike.
            Step((1.0f - stepCountdown) * timeScale, timeScale * static_cast<float>(now), VehicleCount());
            stepCountdown = 1.0f;
            uint8_t packed[kWeatherStateSize];
            PackWeatherState(*this, packed);
            // The packed bytes are compared, not the floats, so a change too small to alter the
            // packing waits for the interval.
            if (now - static_cast<double>(lastMessageTime) > kMessageInterval ||
                std::memcmp(packed, lastPackedState, sizeof packed) != 0) {
                GameMessage* message =
                    gQueue2.Post(kMessageVehicleEvent, kWeatherSubtypeState, kWeatherStateSize, kWeatherNoCar,
                                 static_cast<float>(now), 0, gSession.sessionType);
                if (message != nullptr) {
                    std::memcpy(message->payload, packed, sizeof packed);
                }
                std::memcpy(lastPackedState, packed, sizeof packed);
                lastMessageTime = static_cast<float>(now);
            }
        }
        // At most one flash or clap of thunder a frame.
        if (eventCursor >= 0 && eventCursor < static_cast<int32_t>(events.size()) &&
            static_cast<double>(events[static_cast<size_t>(eventCursor)].time) < now) {
            const WeatherEvent& event = events[static_cast<size_t>(eventCursor)];
            // Both go to the other machines: a client plans no lightning of its own, so it sees the flashes
            // and hears the thunder only through these.
            const bool flash = event.kind == WeatherEvent::kFlash;
            GameMessage* message =
                gQueue2.Post(flash ? kMessageVehicleEvent : kMessageSound,
                             flash ? kWeatherSubtypeFlash : kWeatherSubtypeThunder, 1, kWeatherNoCar,
                             static_cast<float>(now), 0, gSession.sessionType);
            if (message != nullptr) {
                message->payload[0] = PackWeatherIntensity(event.intensity);
            }
            ++eventCursor;
        }
    }

    // The sky follows the weather's cloud cover over the rest of the step.
    if (stepCountdown <= 0.0f) {
        smoothedCloudCover = cloudCover;
    } else {
        // The share of the remaining gap that makes the approach linear. With frames of 0.25 s and
        // 1 s to go, k is 0.25, 1/3, then 1/2, covering a quarter of the way each time, and the
        // last frame lands on the target.
        const float k = dt / (stepCountdown + dt);
        smoothedCloudCover = (1.0f - k) * smoothedCloudCover + k * cloudCover;
    }
    UpdateLight();

    // The groove shows when the line is drier than the rest: a difference of 0.1 gives 0.4, 0.25
    // or more gives 1, and a line as wet as the rest gives 0.
    const float groove = std::clamp((wetnessOffPath - wetnessOnPath) * 4.0f, 0.0f, 1.0f);
    if (std::fabs(groove - lastGrooveAlpha) > kGrooveStep) {
        lastGrooveAlpha = groove;
        if (links.setMarkAlpha != nullptr) {
            links.setMarkAlpha(kWetGrooveMarks, groove);
        }
    }
    UpdateFog();
    if (wetnessOffPath > 0.0f) {
        trackWasWet = 1;
    }
    if (std::fabs(wetnessOnPath - lastSurfaceWetness) > kSoundStep) {
        lastSurfaceWetness = wetnessOnPath;
        if (links.setSurfaceSoundsWet != nullptr) {
            links.setSurfaceSoundsWet(wetnessOnPath > kWetSounds);
        }
    }
}

void Weather::UpdateLight() {
    const float c = smoothedCloudCover;
    // Rain darkens only under full cloud. With the darknesses 0.5 and 1 set by Init, cloud 0.4
    // leaves 0.8 of the light, and full cloud with rain 0.6 leaves 0.5 - 0.5 * 0.6 = 0.2.
    float light = c < 1.0f ? 1.0f - c * fog.cloudDarkness
                           : 1.0f - fog.cloudDarkness - (fog.rainDarkness - fog.cloudDarkness) * rain;
    const float night = gPlayerFile.nightLighting.value;
    // A setting of 1 or more skips the time of day altogether, and neither sky brightness nor
    // night lights are touched.
    if (night < 1.0f) {
        const double seconds = gClock.sessionTime * static_cast<double>(timeScale) + StartTimeOfDay();
        // Wraps past midnight: a start at 23:00 plus two hours is 90000 s, which becomes 3600, or
        // 01:00.
        const float s = static_cast<float>(std::fmod(seconds, static_cast<double>(kWeatherDay)));
        float dayLight = night;
        if (s >= kDawnStart && s < kDawnEnd) {
            dayLight = (s - kDawnStart) * kRampRate;
        } else if (s >= kDawnEnd && s < kDuskStart) {
            dayLight = 1.0f;
        } else if (s >= kDuskStart && s < kDuskEnd) {
            dayLight = (kDuskEnd - s) * kRampRate;
        }
        light *= dayLight;
        sky.SetBrightness(dayLight);
        const int32_t lights = s < kLightsOffAfter || s > kLightsOnAfter ? 1 : 0;
        if (lights != nightLights) {
            nightLights = lights;
            if (scene_ != nullptr) {
                SwitchNightLights(*scene_, lights != 0);
            }
        }
    }
    if (lightningFlash > 0.0f) {
        if (gPlayerFile.specialFX.value > 1) {
            // Moves the light towards full by the flash's share: 0.4 with a flash of 0.5 becomes
            // 0.7.
            light += lightningFlash * (1.0f - light);
        }
        // A flash lasts one call. It is cleared even when the effects setting hides it, so it
        // cannot show up later.
        lightningFlash = 0.0f;
    }
    // Measured against the last applied value, so a slow drift adds up: from 0.80, 0.79 is skipped
    // but 0.78 is applied.
    if (std::fabs(light - brightness) > kLightStep) {
        brightness = std::clamp(light, 0.0f, 1.0f);
        Light* sun = scene_ != nullptr ? scene_->GetDirectionalLight(0) : nullptr;
        if (sun != nullptr) {
            sun->SetIntensity(Light::kDiffuse, brightness);
        }
    }
}

void Weather::UpdateFog() {
    // The weights add up to 1. Wetness 0.4 and 0.6, rain 0.2 and full cloud give 0.225 + 0.095 +
    // 0.075 = 0.395.
    const float gloom = std::clamp((wetnessOnPath + wetnessOffPath) * 0.5f * 0.45f + rain * 0.475f +
                                       smoothedCloudCover * 0.075f,
                                   0.0f, 1.0f);
    // Below the intermediate level from the track's own fog to the intermediate one, above it on to rain's.
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
    float colour[3] = {};
    if (gloom < fog.intermediateLevel) {
        const float k = gloom * fog.inverseLevel;
        start = Lerp(fog.baseStart, fog.intermediateStart, k);
        end = Lerp(fog.baseEnd, fog.intermediateEnd, k);
        density = Lerp(fog.baseDensity, fog.intermediateDensity, k);
        for (int i = 0; i < 3; ++i) {
            colour[i] = Lerp(fog.baseColour[i], fog.intermediateColour[i], k);
        }
    } else {
        // Runs from 0 at the intermediate level to 1 at full gloom. Both branches give the
        // intermediate fog at the level itself, so the fog does not jump there.
        const float k = (gloom - fog.intermediateLevel) * fog.inverseRemainder;
        start = Lerp(fog.intermediateStart, fog.rainyStart, k);
        end = Lerp(fog.intermediateEnd, fog.rainyEnd, k);
        density = Lerp(fog.intermediateDensity, fog.rainyDensity, k);
        for (int i = 0; i < 3; ++i) {
            colour[i] = Lerp(fog.intermediateColour[i], fog.rainyColour[i], k);
        }
    }
    const float applied[6] = {start, end, density, colour[0], colour[1], colour[2]};
    if (scene_ == nullptr || std::memcmp(applied, appliedFog_, sizeof applied) == 0) {
        return;
    }
    std::memcpy(appliedFog_, applied, sizeof applied);
    scene_->SetFogRange(start, end);
    scene_->SetFogDensity(density);
    int32_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = static_cast<int32_t>(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f);
    }
    scene_->SetFogColor(rgb[0], rgb[1], rgb[2]);
}

int Weather::Post() {
    TRACE(2, "Entered Weather::Post()");
    sky.Clear();
    // Swapping with an empty vector also gives the memory back, which clear() would not do.
    std::vector<ForecastNode>().swap(forecast);
    forecastCursor = -1;
    std::vector<WeatherEvent>().swap(events);
    eventCursor = 0;
    scene_ = nullptr;
    return 0;
}

void Weather::ApplyWeatherMessage(const GameMessage& message) {
    if (!FollowsMessages()) {
        return;
    }
    WeatherState state;
    if (!UnpackWeatherState(message.payload, WeatherPayloadLength(message), state)) {
        return;
    }
    static_cast<WeatherState&>(*this) = state;
    // A large jump in cloud, say 0.1 to 0.8, is shown at the next Update; a smaller one is spread
    // over 2 s.
    stepCountdown = std::fabs(smoothedCloudCover - cloudCover) > 0.5f ? 0.0f : 2.0f;
    BuildWetnessProfile();
}

void Weather::ApplyLightningMessage(const GameMessage& message) {
    if (WeatherPayloadLength(message) >= 1) {
        // Update only posts a flash; this sets the value UpdateLight uses. It does not ask
        // FollowsMessages, so a deciding machine can take its flash here too.
        lightningFlash = UnpackWeatherIntensity(message.payload[0]);
    }
}

void Weather::SetIntermediateFogLevel(float level) {
    fog.intermediateLevel =
        std::isnan(level) ? WeatherFog().intermediateLevel : std::clamp(level, 0.01f, 0.99f);
    fog.inverseLevel = 1.0f / fog.intermediateLevel;
    fog.inverseRemainder = 1.0f / (1.0f - fog.intermediateLevel);
}

void Weather::SetRainyDarkness(float cloudShare, float rainShare) {
    // The shares are the light that remains, the stored values the light taken away. Rain is held
    // to at least the cloud's darkness, so more rain cannot brighten the scene.
    fog.cloudDarkness = std::clamp(1.0f - cloudShare, 0.0f, 1.0f);
    fog.rainDarkness = std::clamp(1.0f - rainShare, fog.cloudDarkness, 1.0f);
}

float Weather::WetnessAtLineOffset(float distance) const {
    constexpr int kLast = kLineWetnessPoints - 1;
    const float x = distance * 4.0f; // points every 0.25 m
    // Written as a negation so that NaN also ends here, before the conversion to int. Past both
    // checks i + 1 is at most kLast.
    if (!(x < static_cast<float>(kLast))) {
        return lineWetness[kLast];
    }
    if (!(x > 0.0f)) {
        return lineWetness[0];
    }
    const int i = static_cast<int>(x);
    // For 0.6 m x is 2.4, so the result lies 40 % of the way from point 2 to point 3.
    return lineWetness[i] + (lineWetness[i + 1] - lineWetness[i]) * (x - static_cast<float>(i));
}
