#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class BroadcastDisplay;
struct VehicleSlot;

// The displays of the broadcast overlay, by kind: the captions 0 starting grid, 1 driver, 2 venue, 6 pit
// stop, 13 gap, 17 winner and 19 classification (null for other kinds), the banners 0 instant replay,
// 1 demo mode and 2 pit-stop time, the HUD strip and the pit-menu box.
std::unique_ptr<BroadcastDisplay> MakeCaption(int32_t kind);
std::unique_ptr<BroadcastDisplay> MakeBanner(int32_t index);
std::unique_ptr<BroadcastDisplay> MakeHudDisplay();
std::unique_ptr<BroadcastDisplay> MakePitMenuDisplay();

// The winner caption's race time ("%d:%06.3f", with hours "%d:%.2d:%06.3f") and average speed over the race's
// distance, in the profile's speed units, of a car that finished; false (texts untouched) while its race time
// is not positive.
bool WinnerCaptionTexts(const VehicleSlot& car, char* time, size_t timeSize, char* speed, size_t speedSize);
