#pragma once

#include <cstddef>
#include <cstdint>

// The payloads of the weather's game messages: the weather state (class 2 subtype 4), the sky's two cloud
// picture names (2/5) and the one-byte intensity of a lightning flash (2/6) or a clap of thunder (3/6). The
// dispatcher, the network relay and the replay carry them unchanged; these functions are their only readers
// and writers.

// The live weather, and the payload of message 2/4.
struct WeatherState {
    float cloudCover = 0.0f;       // 0..1
    float rain = 0.0f;             // 0..1
    float wetnessOnPath = 0.0f;    // 0..1, the wetness of the racing line
    float wetnessOffPath = 0.0f;   // 0..1, away from the line
    float airTemperature = 0.0f;   // degrees Celsius, the ambient
    float trackTemperature = 0.0f; // degrees Celsius
};

constexpr int kWeatherSubtypeState = 4;
constexpr int kWeatherSubtypeSky = 5;
constexpr int kWeatherSubtypeFlash = 6;   // class 2
constexpr int kWeatherSubtypeThunder = 6; // class 3

// Message 2/4: cloud cover, rain and the two wetness values as unsigned 16-bit value x 65535 truncated, then
// the two temperatures as signed 16-bit degrees x 128 rounded; little-endian.
constexpr int kWeatherStateSize = 12;
// A value outside 0..1 (or no number) is packed as the nearest end (0 for no number); a temperature beyond
// the 16-bit range as its end.
void PackWeatherState(const WeatherState& state, uint8_t (&out)[kWeatherStateSize]);
// False (out untouched) when the payload is shorter than the state.
bool UnpackWeatherState(const uint8_t* payload, int length, WeatherState& out);

// Message 2/5: the fair-weather and the rain cloud picture names, each with its terminating zero, one after
// the other. A name keeps at most kCloudNameSize - 1 characters.
constexpr int kCloudNameSize = 32;
// The payload's length (both names' lengths + 2), or -1 when it does not fit the capacity.
int PackSkyNames(const char* fair, const char* rain, uint8_t* out, int capacity);
// False (outs untouched) unless both names end within the length; a longer name is cut to 31 characters.
bool UnpackSkyNames(const uint8_t* payload, int length, char (&fair)[kCloudNameSize],
                    char (&rain)[kCloudNameSize]);

// Messages 2/6 and 3/6: intensity x 255 truncated (0..1, no number 0); back as byte / 255.
uint8_t PackWeatherIntensity(float intensity);
float UnpackWeatherIntensity(uint8_t byte);
