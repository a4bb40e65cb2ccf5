#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/hwinput.h"
#include "game/plrfile.h"
#include "platform/input/shared_library.h"
#include "platform/window/window.h"

namespace {

// The head tracker is an optional library: when it is absent or is not a tracker, tracking stays off and
// nothing else changes.
TEST(HeadTrackerTest, AbsentOrForeignLibraryLeavesTrackingOff) {
    for (const char* library : {"/nonexistent/libvaronda_headtracker.so", "libz.so.1", ""}) {
        SCOPED_TRACE(library);
        HeadTracker tracker;
        EXPECT_EQ(tracker.Start(library), -1);
        EXPECT_EQ(tracker.handle, -1);
        EXPECT_FALSE(tracker.Read());
        tracker.Stop();
        EXPECT_EQ(tracker.handle, -1);
    }
}

// The test's hold on the fake tracker library (the same one the tracker loads): it sets the pose.
class FakeTracker {
public:
    FakeTracker() {
        library_.Open(VARONDA_FAKE_HEAD_TRACKER);
        set_ = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(library_.Symbol("FakeHeadTrackerSet"));
        zeroCalls_ = reinterpret_cast<int32_t (*)()>(library_.Symbol("FakeHeadTrackerZeroCalls"));
    }
    bool Ready() const { return set_ != nullptr && zeroCalls_ != nullptr; }
    void Set(int32_t yaw, int32_t pitch, int32_t roll) { set_(yaw, pitch, roll); }
    int32_t ZeroCalls() const { return zeroCalls_(); }

private:
    platform::input::SharedLibrary library_;
    void (*set_)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*zeroCalls_)() = nullptr;
};

// The tracker gives its angles as counts from the centre (65536 to a turn); zeroing makes the present pose
// the centre.
TEST(HeadTrackerTest, ReadsGiveCountsFromTheCentreAndZeroingMovesTheCentre) {
    FakeTracker fake;
    ASSERT_TRUE(fake.Ready());
    HeadTracker tracker;
    EXPECT_FALSE(tracker.ZeroSet()) << "not started";
    ASSERT_EQ(tracker.Start(VARONDA_FAKE_HEAD_TRACKER), 0);

    const struct {
        int32_t yaw, pitch, roll;
        int32_t expected[3];
    } cases[] = {
        {0x8000, 0x8000, 0x8000, {0, 0, 0}},
        {0x8000 + 0x4000, 0x8000 - 100, 0x8001, {0x4000, -100, 1}},
        // A driver that reports past 16 bits is taken at the nearest count.
        {-5, 0x12345, 0x8000, {-0x8000, 0x7FFF, 0}},
    };
    for (const auto& c : cases) {
        fake.Set(c.yaw, c.pitch, c.roll);
        ASSERT_TRUE(tracker.Read());
        EXPECT_EQ(tracker.yaw, c.expected[0]);
        EXPECT_EQ(tracker.pitch, c.expected[1]);
        EXPECT_EQ(tracker.roll, c.expected[2]);
    }

    fake.Set(0x9000, 0x7000, 0x8100);
    const int32_t before = fake.ZeroCalls();
    ASSERT_TRUE(tracker.ZeroSet());
    EXPECT_EQ(fake.ZeroCalls(), before + 1);
    ASSERT_TRUE(tracker.Read());
    EXPECT_EQ(tracker.yaw, 0);
    EXPECT_EQ(tracker.pitch, 0);
    EXPECT_EQ(tracker.roll, 0);

    tracker.Stop();
    EXPECT_FALSE(tracker.Read());
    EXPECT_FALSE(tracker.ZeroSet());
    EXPECT_EQ(tracker.roll, 0) << "a failed read keeps the angles";
}

TEST(HeadTrackerTest, ALibraryWithoutZeroingIsNotATracker) {
    HeadTracker tracker;
    EXPECT_EQ(tracker.Start(VARONDA_FAKE_HEAD_TRACKER_NO_ZERO), -1);
    EXPECT_EQ(tracker.handle, -1);
    EXPECT_FALSE(tracker.Read());
}

TEST(HeadTrackerTest, TheLibraryNameComesFromTheEnvironment) {
    const char* old = std::getenv(HeadTracker::kLibraryVariable);
    const std::string saved = old != nullptr ? old : "";
    setenv(HeadTracker::kLibraryVariable, "/nonexistent/libother.so", 1);
    HeadTracker tracker;
    EXPECT_EQ(tracker.Start(), -1);
    if (old != nullptr) {
        setenv(HeadTracker::kLibraryVariable, saved.c_str(), 1);
    } else {
        unsetenv(HeadTracker::kLibraryVariable);
    }
}

TEST(HeadTrackerTest, EnterAndExitStartAndStopItWhenTheOptionIsOn) {
    // Enter hides the pointer; the display count goes back to what it was afterwards.
    const int shown = platform::ShowCursor(true) - 1;
    platform::ShowCursor(false);
    for (uint8_t option : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(option));
        gPlayerFile.vfx3DHeadTracking.Set(option);
        HWInput input;
        input.headTracker.handle = 7;
        EXPECT_EQ(input.Enter(), 0);
        EXPECT_EQ(input.headTracker.handle, option == 1 ? -1 : 7) << "a failed start leaves it closed";
        input.headTracker.handle = 7;
        EXPECT_EQ(input.Exit(), 0);
        EXPECT_EQ(input.headTracker.handle, option == 1 ? -1 : 7);
        input.headTracker.handle = -1;
    }
    gPlayerFile.vfx3DHeadTracking.Reset();
    int count = platform::ShowCursor(true);
    while (count > shown) {
        count = platform::ShowCursor(false);
    }
    while (count < shown) {
        count = platform::ShowCursor(true);
    }
}

} // namespace
