#include "gui/menu_frame_pacer.h"

#include <algorithm>
#include <thread>

namespace {

MenuFramePacer gMenuPacer;

} // namespace

MenuFramePacer::Clock::duration MenuFramePacer::Wait(Clock::time_point now) {
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000 / kFrameRate));
    // The next frame is due a period after this one was; after a long frame (or a pause), a period from now.
    due_ = started_ ? std::max(due_ + period, now) : now;
    started_ = true;
    return due_ - now;
}

void PaceMenuFrame() {
    const auto now = MenuFramePacer::Clock::now();
    const auto wait = gMenuPacer.Wait(now);
    if (wait > MenuFramePacer::Clock::duration::zero()) {
        std::this_thread::sleep_until(now + wait);
    }
}
