#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../vehicle/slots_fixture.h"
#include "game/game_message.h"
#include "replay/replay_data.h"
#include "temp_dir.h"
#include "vehicle/vehicle_state_message.h"

// One pose of a car: position (m), angles (rad), velocity (m/s).
struct Pose {
    float position[3] = {};
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {};
};

// A vehicle state (class 1 subtype 0) of the slot at time t with the pose and part flags.
inline GameMessage StateMessage(int slot, float t, const Pose& pose, uint16_t partFlags = 0) {
    VehicleStateFields fields;
    for (int k = 0; k < 3; ++k) {
        fields.position[k] = pose.position[k];
        fields.velocity[k] = pose.velocity[k];
    }
    fields.angles = pose.angles;
    fields.partFlags = partFlags;
    GameMessage message;
    EXPECT_TRUE(message.SetHeader(kMessageObjectState, 0, VehicleStateFields::kPayloadSize, slot, t, 0, 3));
    EXPECT_TRUE(WriteVehicleStatePayload(fields, message.payload, GameMessage::kPayloadSize));
    return message;
}

// An event message of a class and subtype with one payload byte.
inline GameMessage EventMessage(int messageClass, int subtype, int slot, float t, uint8_t tag) {
    GameMessage message;
    EXPECT_TRUE(message.SetHeader(messageClass, subtype, 1, slot, t, 0, 3));
    message.payload[0] = tag;
    return message;
}

inline VehicleStateFields Decode(const GameMessage& message) {
    VehicleStateFields fields;
    EXPECT_TRUE(ReadVehicleStatePayload(message.payload, GameMessage::kPayloadSize, fields));
    return fields;
}

// The difference of two angles folded into -pi..pi.
inline float AngleDifference(float a, float b) {
    const float twoPi = 6.2831855f;
    float d = std::fmod(a - b, twoPi);
    if (d > 3.1415927f) {
        d -= twoPi;
    } else if (d < -3.1415927f) {
        d += twoPi;
    }
    return d;
}

// The slots fixture with a scratch folder as the current directory and a store, its
// temporary file "rec.tmp" there.
class ReplayStoreTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        data_ = std::make_unique<ReplayData>();
        data_->SetTempFileName("rec.tmp");
    }
    void TearDown() override {
        data_.reset();
        cwd_.reset();
        SlotsTest::TearDown();
    }

    // A car in the slot, with a name and a vehicle file, listed.
    VehicleSlot& NamedCar(int slot, const char* driver, const char* vehicleFile) {
        VehicleSlot& car = AddCar(slot, kControlAI);
        std::snprintf(car.driverName, sizeof car.driverName, "%s", driver);
        std::snprintf(car.vehicleFile, sizeof car.vehicleFile, "%s", vehicleFile);
        return car;
    }

    // Puts the car's graphics and motion at the pose: what its state message is made of.
    static void Place(VehicleSlot& car, const Pose& pose) {
        for (int k = 0; k < 3; ++k) {
            car.vehicle.geometry.placedPosition[k] = pose.position[k];
            car.vehicle.velocity[k] = pose.velocity[k];
        }
        car.vehicle.geometry.placedAngles = pose.angles;
    }

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    std::unique_ptr<ReplayData> data_;
};
