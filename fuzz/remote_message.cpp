// Game messages for cars shown from elsewhere: every slot holds a car driven from another machine or by a
// replay, so that states, loose-object states, parts states and impacts reach the cars they name.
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
    GameMessage message;
    if (message.ReadFrom(data, size)) {
        message.Dispatch();
    }
    return 0;
}
