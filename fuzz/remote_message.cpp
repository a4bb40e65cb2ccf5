// Game messages for cars shown from elsewhere: every slot holds a car driven from another machine (even
// slots) or by a replay (odd slots), so that states, loose-object states, parts states and impacts reach the
// cars they name. The input is a run of messages in their wire form, each followed by one byte of time that
// passes before the next (in 1/400 s): after each the car the message named is ticked and presented at the
// new time, so that a remote car predicts from what it received and is placed there.
#include <cstdint>

#include "game/game_clock.h"
#include "game/game_message.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDynMan.ResetAllSlots();
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        gDynMan.slots[i].vehicle.control = i % 2 == 0 ? kControlRemote : kControlReplay;
    }
    gDynMan.BuildVehicleList();
    gClock.sessionTime = 10.0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (VehicleSlot& slot : gDynMan.slots) {
        slot.remoteState.Reset();
        slot.vehicle.stopped = 0;
    }
    double t = 10.0;
    gClock.sessionTime = t;
    GameMessage message;
    while (message.ReadFrom(data, size)) {
        const size_t used = message.WireSize();
        data += used;
        size -= used;
        message.Dispatch();
        if (size == 0) {
            break;
        }
        t += 0.0025 * data[0];
        ++data;
        --size;
        gClock.sessionTime = t;
        VehicleSlot* car = gDynMan.Slot(message.Slot());
        if (car != nullptr) {
            car->vehicle.Update(static_cast<float>(t));
            car->vehicle.UpdatePresentation(static_cast<float>(t));
        }
    }
    return 0;
}
