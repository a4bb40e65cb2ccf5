// Race-control messages (class 4) and the pit request (6/1) as a machine receives them: every reader of
// their payloads, then the dispatch that applies them, over a session of cars in every slot (driven from
// elsewhere, so timing and pit requests apply) and a lap cut into flag segments.
#include <cstdint>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/race_control_message.h"
#include "race/steward.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDynMan.ResetAllSlots();
    for (int i = 0; i < DynMan::kSlotCount; ++i) {
        gDynMan.slots[i].vehicle.control = i % 2 == 0 ? kControlRemote : kControlReplay;
    }
    gDynMan.BuildVehicleList();
    gSteward.BuildFlagSegments(5000.0f);
    gSession.sessionType = kSessionRace;
    gClock.sessionTime = 10.0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMessage message;
    if (!message.ReadFrom(data, size)) {
        return 0;
    }
    RunningOrderPayload order;
    TimingLinePayload crossing;
    FlagPayload flags;
    StartLightsPayload lights;
    RacePhasePayload phase;
    int8_t value = 0;
    uint8_t state = 0;
    float time = 0.0f;
    ReadRunningOrder(message, order);
    ReadTimingLine(message, crossing);
    ReadFlags(message, flags);
    ReadStartLights(message, lights);
    ReadRacePhase(message, phase);
    ReadStopGo(message, value);
    ReadRetirement(message, value);
    ReadPitRequest(message, state);
    ReadBodyworkRepaired(message, time);
    if (message.Class() == kMessageRaceControl || message.Class() == kMessagePitStop) {
        message.Dispatch();
    }
    // A phase message changes the phase; the next input starts from the same session.
    gSession.racePhase = 0;
    return 0;
}
