// The worker's timing: laps clamped, maintenance when enough time has gathered.
#include "net/transport/zeduvuvid_core.h"

#include <gtest/gtest.h>

namespace {

using ZedUvuvid::WorkerSchedule;

TEST(WorkerScheduleTest, ALapIsClampedToZeroToTenSeconds) {
    EXPECT_EQ(WorkerSchedule::ClampLap(12.0), 10.0);
    EXPECT_EQ(WorkerSchedule::ClampLap(-0.5), 0.0);
    EXPECT_EQ(WorkerSchedule::ClampLap(0.01), 0.01);
}

TEST(WorkerScheduleTest, MaintenanceRunsOnceWithTheWholeGatheredTime) {
    WorkerSchedule schedule;
    double elapsed = -1.0;
    EXPECT_FALSE(schedule.Advance(0.2, &elapsed));
    EXPECT_EQ(elapsed, -1.0);
    EXPECT_TRUE(schedule.Advance(0.2, &elapsed));
    EXPECT_DOUBLE_EQ(elapsed, 0.4);
    EXPECT_EQ(schedule.Accumulated(), 0.0);
    // A paused machine's 12 s lap counts as 10.
    EXPECT_TRUE(schedule.Advance(12.0, &elapsed));
    EXPECT_DOUBLE_EQ(elapsed, 10.0);
    // Exactly 0.333 s is not above it.
    EXPECT_FALSE(schedule.Advance(0.333, &elapsed));
}

} // namespace
