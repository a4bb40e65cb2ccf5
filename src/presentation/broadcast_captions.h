#pragma once

#include <cstdint>
#include <memory>

class BroadcastDisplay;

// The displays of the broadcast overlay, by kind: the captions 0 starting grid, 1 driver, 2 venue, 6 pit
// stop, 13 gap, 17 winner and 19 classification (null for other kinds), the banners 0 instant replay,
// 1 demo mode and 2 pit-stop time, the HUD strip and the pit-menu box.
std::unique_ptr<BroadcastDisplay> MakeCaption(int32_t kind);
std::unique_ptr<BroadcastDisplay> MakeBanner(int32_t index);
std::unique_ptr<BroadcastDisplay> MakeHudDisplay();
std::unique_ptr<BroadcastDisplay> MakePitMenuDisplay();
