#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/hwinput.h"
#include "game/plrfile.h"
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
