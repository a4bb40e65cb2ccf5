#pragma once

#include <cstddef>
#include <cstdint>

// The impact message (class 2, subtype 7) that tells the graphics of a car where it was hit, 10 payload
// bytes, little-endian: the impact point in the car frame as three i8 of +-2 m, +-1.5 m and +-3.5 m full
// scale; the impulse's direction scaled by the square root of the blow's vertical factor (0..1) as three i8
// of +-1; the car's simulation time (f32, s). Each i8 is the share of full scale x 127 rounded, +-127 beyond.
constexpr int kImpactSubtype = 7;
constexpr int kImpactPayloadSize = 10;

struct ImpactPayload {
    float point[3] = {};     // m, car frame
    float direction[3] = {}; // the impulse's unit direction x sqrt(vertical factor)
    float time = 0.0f;       // s
};

// Encodes the point (m) and the impulse (N s, car frame; only its direction is sent) with the factor
// (0..1); false, writing nothing, when out holds fewer than 10 bytes.
bool WriteImpactPayload(const float (&point)[3], const float (&impulse)[3], float verticalFactor, float time,
                        uint8_t* out, size_t size);
// False when fewer than 10 bytes are given.
bool ReadImpactPayload(const uint8_t* in, size_t size, ImpactPayload& payload);
