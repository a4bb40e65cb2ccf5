#pragma once

#include <cstdint>

#include "core/math_helpers.h"

class Vehicle;
class VehicleGeometry;

// What is seen of the cars on the track besides their bodies: the particle and mark requests a car's wheels,
// engine and scraping parts make of the track's surfaces. A pass that reads the cars (their wheels, engine
// levels, part emitters and packed state) and writes only their shown effect levels and the requests it
// queues; the car's simulation never calls it. Main thread only.
class VehicleEffects {
public:
    // On every all-car tick (and each 1/40 s of replay playback): the wheels' smoke, skid and spray, the
    // engine's smoke and fire and the parts' sparks asked of the track's surfaces, and the spray under the
    // car: the local car's from its high-detail model, an AI car's from its light-model wheels, a remote or
    // replayed car's from the packed state it last received. Nothing for an empty slot's car.
    static void UpdateEffects(Vehicle& car);
    // Once per frame after the car's presentation: the tyre marks under the four wheels as drawn.
    static void LayWheelMarks(Vehicle& car);
    // Sparks from every part emitter of the car that is on, at orientation x its offset + position (m,
    // world), from the track's spark reaction; nothing when the track has none.
    static void EmitPartSparks(const VehicleGeometry& geometry, const Matrix3& orientation,
                               const float (&position)[3], int32_t patch);

private:
    // Where and how the spray under the car is thrown: the world point (m), the time (s) and velocity (m/s).
    struct SprayContext {
        bool on = false;
        float point[3] = {};
        float time = 0.0f;
        float velocity[3] = {};
    };
    static void LocalCarEffects(Vehicle& car, SprayContext& spray);
    static void AIEffects(Vehicle& car, float wetness, SprayContext& spray);
    static void DecodeEffects(Vehicle& car, float wetness, SprayContext& spray);
    static void SprayUnderCar(Vehicle& car, float wetness, const SprayContext& spray);
};
