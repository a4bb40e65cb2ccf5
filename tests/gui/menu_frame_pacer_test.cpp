#include "gui/menu_frame_pacer.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = MenuFramePacer::Clock;

constexpr auto kPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(16'666'666));

// Menu frames drawn in 4 ms each sleep out the rest of a sixtieth of a second and keep that beat; a long
// frame (a page loading its pictures) is followed by a whole frame, not by a burst of short ones that makes
// up for it; nor does the first frame after a pause (a race between two menu visits) wait.
TEST(MenuFramePacerTest, MenuFramesKeepSixtyASecondWithoutBursts) {
    MenuFramePacer pacer;
    const Clock::time_point t0{std::chrono::seconds(100)};
    EXPECT_EQ(pacer.Wait(t0), Clock::duration::zero()) << "the first frame";
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(4)), kPeriod - milliseconds(4));
    // Woken a little late: the beat is kept from when the frame was due, not from when it woke.
    EXPECT_EQ(pacer.Wait(t0 + kPeriod + milliseconds(5)), kPeriod - milliseconds(5));
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(200)), Clock::duration::zero()) << "a long frame";
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(204)), kPeriod - milliseconds(4)) << "after the long frame";
    EXPECT_EQ(pacer.Wait(t0 + std::chrono::seconds(60)), Clock::duration::zero()) << "after a pause";
    EXPECT_EQ(pacer.Wait(t0 + std::chrono::seconds(60) + microseconds(1)), kPeriod - microseconds(1));
}

// Menu frames that take no time end sixty times a second, one every sixtieth after the frame before.
TEST(MenuFramePacerTest, FramesThatTakeNoTimeComeSixtyASecond) {
    MenuFramePacer pacer;
    Clock::time_point now{std::chrono::seconds(5)};
    now += pacer.Wait(now);
    const Clock::time_point start = now;
    int frames = 0;
    for (now += pacer.Wait(now); now <= start + std::chrono::seconds(1); now += pacer.Wait(now)) {
        ++frames;
    }
    EXPECT_EQ(frames, MenuFramePacer::kFrameRate);
}

} // namespace
