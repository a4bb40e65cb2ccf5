#include "vehicle/vehicle_state_buffer.h"

void VehicleStateBuffer::Reset() {
    newer.time = kEmptyNewer;
    older.time = kEmptyOlder;
}

void VehicleStateBuffer::Insert(float t, const GameMessage& message) {
    if (message.time <= t) {
        if (message.time > older.time) {
            older.CopyFrom(message);
        }
    } else if (message.time <= newer.time) {
        newer.CopyFrom(message);
    }
}
