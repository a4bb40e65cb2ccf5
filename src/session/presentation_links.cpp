#include "session/presentation_links.h"

#include "presentation/broadcast_displays.h"
#include "presentation/onscreen.h"
#include "presentation/render.h"
#include "presentation/timing_board.h"
#include "presentation/vehgfx.h"
#include "replay/replay.h"
#include "vehicle/pit_state.h"
#include "vehicle/vehicle_slot.h"

void LinkPresentation() {
    // The timing board's "FUEL:" and "PIT:" lines read the car's own pit plan.
    TimingBoard::links.nextPlannedStopLap = [](const VehicleSlot& car) {
        return static_cast<int>(car.vehicle.pit.NextPlannedStopLap());
    };
    TimingBoard::links.lapsPerLitre = [](const VehicleSlot& car) { return car.vehicle.pit.lapsPerLitre; };
    // The pit-stop caption and banner time the stop the car makes; the replay banner's bar follows the
    // replay (the in-race viewer's seconds, or a replay file's window).
    BroadcastDisplays::links.pitStopTime = [](const VehicleSlot& car) {
        return car.vehicle.pit.stopDuration;
    };
    BroadcastDisplays::links.pitStopStart = [](const VehicleSlot& car) {
        const VehiclePitState& pit = car.vehicle.pit;
        return pit.requestState == VehiclePitState::kRequestInBox && pit.stopped != 0 ? pit.stopStart : -1.0f;
    };
    BroadcastDisplays::links.replayLoaded = [] { return gReplayController.IsPlayingBack(); };
    BroadcastDisplays::links.replayFraction = [] { return gReplayController.GetProgress(); };
    // A stop shows its time as a banner while the car stands in its box and the pit-stop caption after it;
    // the player's stop waits while the pit menu is on the page; the crew's wheel props leave the car's
    // graphics to take their view mode again.
    VehiclePitState::links.setPersistentDisplay = [](int banner) {
        gBroadcastDisplays.SetPersistent(banner);
    };
    VehiclePitState::links.showBroadcastDisplay = [](int display) {
        gBroadcastDisplays.Show(display, false);
    };
    VehiclePitState::links.onscreenMode = [] { return static_cast<int>(gOnScreen.page); };
    VehiclePitState::links.refreshViewMode = [](VehicleSlot& car) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(car.slotNumber)) {
            graphics->ShowViewMode();
        }
    };
}
