#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/hwinput.h"
#include "game/plrfile.h"
#include "platform/input/shared_library.h"
#include "platform/window/window.h"

namespace {

// The head tracker is an optional library: when it is absent or is not a tracker, tracking stays off with
// its status, the counts stay at the centre and nothing else changes.
TEST(HeadTrackerTest, AnAbsentOrForeignLibraryLeavesTrackingOffWithItsStatus) {
    const struct {
        const char* library;
        int status;
    } cases[] = {
        {"/nonexistent/libVFXDrive.so", HeadTracker::kNotLoaded},
        {"", HeadTracker::kNotLoaded},
        {"libz.so.1", HeadTracker::kNoEntryPoint},
        // Only zeroing would need the missing function; the library is refused as a whole.
        {VARONDA_FAKE_HEAD_TRACKER_NO_ZERO, HeadTracker::kNoEntryPoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        HeadTracker tracker;
        EXPECT_EQ(tracker.Start(c.library), c.status);
        EXPECT_EQ(tracker.status, c.status);
        EXPECT_FALSE(tracker.Loaded());
        EXPECT_EQ(tracker.Read(), HeadTracker::kNoEntryPoint);
        EXPECT_EQ(tracker.ZeroSet(), HeadTracker::kNoEntryPoint);
        EXPECT_EQ(tracker.SetVideoMode(0), HeadTracker::kNoEntryPoint);
        EXPECT_EQ(tracker.yaw, 0);
        EXPECT_EQ(tracker.pitch, 0);
        EXPECT_EQ(tracker.roll, 0);
        EXPECT_EQ(tracker.Stop(), HeadTracker::kNotOpen);
    }
}

// The test's hold on the fake driver (the same library the tracker loads): it sets the pose and the result.
class FakeTracker {
public:
    FakeTracker() {
        library_.Open(VARONDA_FAKE_HEAD_TRACKER);
        set_ = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(library_.Symbol("FakeHeadTrackerSet"));
        setResult_ = reinterpret_cast<void (*)(int32_t)>(library_.Symbol("FakeHeadTrackerSetResult"));
        zeroCalls_ = reinterpret_cast<int32_t (*)()>(library_.Symbol("FakeHeadTrackerZeroCalls"));
        open_ = reinterpret_cast<int32_t (*)()>(library_.Symbol("FakeHeadTrackerOpen"));
        videoMode_ = reinterpret_cast<int32_t (*)()>(library_.Symbol("FakeHeadTrackerVideoMode"));
    }
    bool Ready() const {
        return set_ != nullptr && setResult_ != nullptr && zeroCalls_ != nullptr && open_ != nullptr &&
               videoMode_ != nullptr;
    }
    void Set(int32_t yaw, int32_t pitch, int32_t roll) { set_(yaw, pitch, roll); }
    void SetResult(int32_t result) { setResult_(result); }
    int32_t ZeroCalls() const { return zeroCalls_(); }
    bool Open() const { return open_() != 0; }
    int32_t VideoMode() const { return videoMode_(); }

private:
    platform::input::SharedLibrary library_;
    void (*set_)(int32_t, int32_t, int32_t) = nullptr;
    void (*setResult_)(int32_t) = nullptr;
    int32_t (*zeroCalls_)() = nullptr;
    int32_t (*open_)() = nullptr;
    int32_t (*videoMode_)() = nullptr;
};

// Started, the driver is open in video mode 0; reads give counts from the centre (65536 to a turn); the
// driver's other results keep the counts; zeroing makes the present pose the centre; stopping closes it.
TEST(HeadTrackerTest, ReadsGiveCountsFromTheCentreAndTheDriversStatusesTheirCodes) {
    FakeTracker fake;
    ASSERT_TRUE(fake.Ready());
    HeadTracker tracker;
    ASSERT_EQ(tracker.Start(VARONDA_FAKE_HEAD_TRACKER), HeadTracker::kOk);
    EXPECT_TRUE(fake.Open());
    EXPECT_EQ(fake.VideoMode(), 0);

    const struct {
        int32_t driverResult;
        int32_t yaw, pitch, roll;
        int status;
        int32_t expected[3]; // yaw, pitch, roll
    } cases[] = {
        {1, 0x8000, 0x8000, 0x8000, HeadTracker::kOk, {0, 0, 0}},
        {1, 0x8000 + 0x4000, 0x8000 - 100, 0x8001, HeadTracker::kOk, {0x4000, -100, 1}},
        // A driver that reports past 16 bits is taken at the nearest count.
        {1, -5, 0x12345, 0x8000, HeadTracker::kOk, {-0x8000, 0x7FFF, 0}},
        // Statuses 2 and 3, and any other: the counts stay.
        {2, 0x9000, 0x9000, 0x9000, HeadTracker::kDeviceStatus, {-0x8000, 0x7FFF, 0}},
        {3, 0x9000, 0x9000, 0x9000, HeadTracker::kDeviceStatus, {-0x8000, 0x7FFF, 0}},
        {0, 0x9000, 0x9000, 0x9000, HeadTracker::kUnexpectedStatus, {-0x8000, 0x7FFF, 0}},
        {-7, 0x9000, 0x9000, 0x9000, HeadTracker::kUnexpectedStatus, {-0x8000, 0x7FFF, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driverResult);
        fake.Set(c.yaw, c.pitch, c.roll);
        fake.SetResult(c.driverResult);
        EXPECT_EQ(tracker.Read(), c.status);
        EXPECT_EQ(tracker.status, c.status);
        EXPECT_EQ(tracker.yaw, c.expected[0]);
        EXPECT_EQ(tracker.pitch, c.expected[1]);
        EXPECT_EQ(tracker.roll, c.expected[2]);
    }
    fake.SetResult(1);

    fake.Set(0x9000, 0x7000, 0x8100);
    const int32_t before = fake.ZeroCalls();
    EXPECT_EQ(tracker.ZeroSet(), HeadTracker::kOk);
    EXPECT_EQ(fake.ZeroCalls(), before + 1);
    ASSERT_EQ(tracker.Read(), HeadTracker::kOk);
    EXPECT_EQ(tracker.yaw, 0);
    EXPECT_EQ(tracker.pitch, 0);
    EXPECT_EQ(tracker.roll, 0);

    EXPECT_EQ(tracker.Stop(), HeadTracker::kOk);
    EXPECT_FALSE(fake.Open());
    EXPECT_EQ(tracker.Stop(), HeadTracker::kNotOpen);
    EXPECT_EQ(tracker.Read(), HeadTracker::kNoEntryPoint);
}

TEST(HeadTrackerTest, TheLibraryNameComesFromTheEnvironment) {
    const char* old = std::getenv(HeadTracker::kLibraryVariable);
    const std::string saved = old != nullptr ? old : "";
    setenv(HeadTracker::kLibraryVariable, "/nonexistent/libother.so", 1);
    HeadTracker tracker;
    EXPECT_EQ(tracker.Start(), HeadTracker::kNotLoaded);
    setenv(HeadTracker::kLibraryVariable, VARONDA_FAKE_HEAD_TRACKER, 1);
    EXPECT_EQ(tracker.Start(), HeadTracker::kOk);
    tracker.Stop();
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
    const char* old = std::getenv(HeadTracker::kLibraryVariable);
    const std::string saved = old != nullptr ? old : "";
    const struct {
        uint8_t option;
        const char* library;
        bool loaded;
        int status;
    } cases[] = {
        {0, VARONDA_FAKE_HEAD_TRACKER, false, HeadTracker::kNotLoaded},
        {1, VARONDA_FAKE_HEAD_TRACKER, true, HeadTracker::kOk},
        // Without the library the input manager goes on, the tracker off with its status.
        {1, "/nonexistent/libVFXDrive.so", false, HeadTracker::kNotLoaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        SCOPED_TRACE(static_cast<int>(c.option));
        setenv(HeadTracker::kLibraryVariable, c.library, 1);
        gPlayerFile.vfx3DHeadTracking.Set(c.option);
        HWInput input;
        EXPECT_EQ(input.Enter(), 0);
        EXPECT_EQ(input.headTracker.Loaded(), c.loaded);
        EXPECT_EQ(input.headTracker.status, c.status);
        EXPECT_EQ(input.Exit(), 0);
        EXPECT_FALSE(input.headTracker.Loaded());
    }
    if (old != nullptr) {
        setenv(HeadTracker::kLibraryVariable, saved.c_str(), 1);
    } else {
        unsetenv(HeadTracker::kLibraryVariable);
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
