#pragma once

#include <chrono>

// The menus draw at most kFrameRate frames a second and sleep out the rest of each frame. A page that is
// read or waited on changes little from one frame to the next; unpaced, the menus drew it again as fast as
// the graphics could, a whole core (and the fans) busy with pictures no display shows. A frame that ran long
// is not made up by a burst of short ones, and the first menu frame after a pause (a race) waits for nothing.
class MenuFramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // A display's common rate: the pointer and the menus' animations move as smoothly as the display shows.
    static constexpr int kFrameRate = 60;

    // How long to sleep at the end of a menu frame that ends at now.
    Clock::duration Wait(Clock::time_point now);

private:
    Clock::time_point due_{};
    bool started_ = false;
};

// Sleeps at the end of a frame that drew the menus, as the menus' pacer asks.
void PaceMenuFrame();
