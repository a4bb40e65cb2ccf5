/*
 * Turns weather values, two cloud picture names and an effect's intensity into message bytes and
 * back. Numbers are limited to their integer's range before the cast, because casting a float that
 * does not fit is undefined. The unpackers that take a length check it before they write any
 * output. Packing and unpacking must keep the same field order and scales, since the bytes carry
 * no tags.
 */
#include "track/weather_message.h"

#include <cmath>
#include <cstring>

#include "core/byte_io.h"

namespace {

uint16_t PackFraction(float value) {
    // The negated test also catches NaN, which a plain value <= 0 would let through to the cast.
    // In range, 0.5 gives 32767.5 and is stored as 32767.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 1.0f) {
        return 65535;
    }
    return static_cast<uint16_t>(value * 65535.0f);
}

int16_t PackTemperature(float degrees) {
    if (std::isnan(degrees)) {
        return 0;
    }
    // One step is 1/128 degree: 21.3 gives 2726.4, is stored as 2726 and reads back as about
    // 21.297.
    const float scaled = std::round(degrees * 128.0f);
    if (scaled <= -32768.0f) {
        return INT16_MIN;
    }
    if (scaled >= 32767.0f) {
        return INT16_MAX;
    }
    return static_cast<int16_t>(scaled);
}

// The length of a zero-terminated name that starts at from and ends before end; -1 when no zero comes.
int NameLength(const uint8_t* from, const uint8_t* end) {
    // The search stops at end, so an unterminated name is never read past the payload; an empty
    // range gives -1.
    const void* zero = std::memchr(from, 0, static_cast<size_t>(end - from));
    return zero != nullptr ? static_cast<int>(static_cast<const uint8_t*>(zero) - from) : -1;
}

void CopyName(const uint8_t* from, int length, char (&out)[kCloudNameSize]) {
    const int kept = length < kCloudNameSize - 1 ? length : kCloudNameSize - 1;
    std::memcpy(out, from, static_cast<size_t>(kept));
    out[kept] = '\0';
}

} // namespace

void PackWeatherState(const WeatherState& state, uint8_t (&out)[kWeatherStateSize]) {
    ByteWriter writer(out, sizeof out);
    writer.U16(PackFraction(state.cloudCover));
    writer.U16(PackFraction(state.rain));
    writer.U16(PackFraction(state.wetnessOnPath));
    writer.U16(PackFraction(state.wetnessOffPath));
    writer.I16(PackTemperature(state.airTemperature));
    writer.I16(PackTemperature(state.trackTemperature));
}

bool UnpackWeatherState(const uint8_t* payload, int length, WeatherState& out) {
    if (payload == nullptr || length < kWeatherStateSize) {
        return false;
    }
    ByteReader reader(payload, kWeatherStateSize);
    uint16_t fractions[4] = {};
    int16_t temperatures[2] = {};
    for (uint16_t& f : fractions) {
        reader.U16(f);
    }
    for (int16_t& t : temperatures) {
        reader.I16(t);
    }
    out.cloudCover = static_cast<float>(fractions[0]) / 65535.0f;
    out.rain = static_cast<float>(fractions[1]) / 65535.0f;
    out.wetnessOnPath = static_cast<float>(fractions[2]) / 65535.0f;
    out.wetnessOffPath = static_cast<float>(fractions[3]) / 65535.0f;
    out.airTemperature = static_cast<float>(temperatures[0]) / 128.0f;
    out.trackTemperature = static_cast<float>(temperatures[1]) / 128.0f;
    return true;
}

int PackSkyNames(const char* fair, const char* rain, uint8_t* out, int capacity) {
    const char* names[2] = {fair != nullptr ? fair : "", rain != nullptr ? rain : ""};
    int lengths[2];
    for (int i = 0; i < 2; ++i) {
        lengths[i] = static_cast<int>(strnlen(names[i], kCloudNameSize - 1));
    }
    // The 2 counts the terminating zeros: names of 5 and 4 characters need 11 bytes. The capacity
    // is tested before the first write, so a refusal leaves out untouched.
    const int total = lengths[0] + lengths[1] + 2;
    if (out == nullptr || total > capacity) {
        return -1;
    }
    int at = 0;
    for (int i = 0; i < 2; ++i) {
        std::memcpy(out + at, names[i], static_cast<size_t>(lengths[i]));
        at += lengths[i];
        out[at++] = 0;
    }
    return total;
}

bool UnpackSkyNames(const uint8_t* payload, int length, char (&fair)[kCloudNameSize],
                    char (&rain)[kCloudNameSize]) {
    if (payload == nullptr || length < 2) {
        return false;
    }
    const uint8_t* end = payload + length;
    const int first = NameLength(payload, end);
    if (first < 0) {
        return false;
    }
    // This may equal end when the first zero is the last byte; the search below then covers no
    // bytes and the payload is refused.
    const uint8_t* second = payload + first + 1;
    const int secondLength = NameLength(second, end);
    if (secondLength < 0) {
        return false;
    }
    CopyName(payload, first, fair);
    CopyName(second, secondLength, rain);
    return true;
}

uint8_t PackWeatherIntensity(float intensity) {
    if (!(intensity > 0.0f)) {
        return 0;
    }
    if (intensity >= 1.0f) {
        return 255;
    }
    // 0.5 becomes 127 and reads back as about 0.498.
    return static_cast<uint8_t>(intensity * 255.0f);
}

float UnpackWeatherIntensity(uint8_t byte) {
    return static_cast<float>(byte) / 255.0f;
}
