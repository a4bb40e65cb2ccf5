/*
 * Checks how a lap is cut at its two timing lines into sectors numbered 1, 2 and 0 in order of
 * travel, and how distances and flag segments are assigned to them. The fixture supplies the lap
 * and line distances. Tests that ask about a distance or a segment call Build first, and build
 * again after changing a length.
 */
#include "track/track_sectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "track/ai_db.h"

namespace {

// A 5,000 m lap whose sector lines lie at 1,500 m and 3,200 m.
class TrackSectorsTest : public ::testing::Test {
protected:
    // Both sector values are distances from the start of the lap, so the sectors are 1,500 m,
    // 1,700 m and 1,800 m long.
    void SetUp() override {
        path_.lapLength = 5000.0f;
        path_.sector1Length = 1500.0f;
        path_.sector2Length = 3200.0f;
    }

    // n segments of equal length over the lap.
    static std::vector<FlagSegment> Segments(int n, float lap) {
        std::vector<FlagSegment> segments(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Multiplying before dividing makes the last segment end exactly on the lap length: 26
            // * 5000 / 26 = 5000.
            segments[static_cast<size_t>(i)].endDistance =
                static_cast<float>(i + 1) * lap / static_cast<float>(n);
        }
        return segments;
    }

    AIDatabase path_;
    TrackSectors sectors_;
};

TEST_F(TrackSectorsTest, SectorsFollowTheTimingLinesWithBoundariesInTheEarlierSector) {
    sectors_.Build(path_, nullptr, 0);
    struct Case {
        float d;
        int sector;
    };
    // Distances outside the lap wrap: -100 becomes 4,900, in sector 0. The lap length itself stays
    // in sector 0, yet 1.0e7, exactly 2,000 laps, wraps to 0 and so to sector 1.
    const std::vector<Case> cases = {
        {0.0f, 1},    {1500.0f, 1}, {1500.1f, 2},  {3200.0f, 2},  {3200.1f, 0}, {5000.0f, 0},
        {-100.0f, 0}, {5100.0f, 1}, {10001.0f, 1}, {-4900.0f, 1}, {1.0e7f, 1},  {-1.0e7f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sectors_.SectorAt(c.d), c.sector) << c.d;
    }
    EXPECT_EQ(sectors_.SectorAt(std::numeric_limits<float>::infinity()), 0) << "no endless wrapping";
    EXPECT_EQ(sectors_.SectorAt(std::numeric_limits<float>::quiet_NaN()), 2);
}

TEST_F(TrackSectorsTest, NextSectorGoesRoundTheLap) {
    EXPECT_EQ(TrackSectors::NextSector(0), 1);
    EXPECT_EQ(TrackSectors::NextSector(1), 2);
    EXPECT_EQ(TrackSectors::NextSector(2), 0);
    // Numbers outside 0 to 2 give -1 and do not wrap.
    EXPECT_EQ(TrackSectors::NextSector(3), -1);
    EXPECT_EQ(TrackSectors::NextSector(-1), -1);
}

TEST_F(TrackSectorsTest, FractionInSectorMeasuresFromTheSectorsStart) {
    sectors_.Build(path_, nullptr, 0);
    int sector = -1;
    // (4100 - 3200) / (5000 - 3200) = 0.5.
    EXPECT_FLOAT_EQ(sectors_.FractionInSector(4100.0f, &sector), 0.5f);
    EXPECT_EQ(sector, 0);
    EXPECT_FLOAT_EQ(sectors_.FractionInSector(750.0f, &sector), 0.5f);
    EXPECT_EQ(sector, 1);
    // The sector output is optional; here (2350 - 1500) / 1700 = 0.5.
    EXPECT_FLOAT_EQ(sectors_.FractionInSector(2350.0f, nullptr), 0.5f);
    EXPECT_FLOAT_EQ(sectors_.FractionInSector(-900.0f, &sector), 0.5f) << "4,100 m after wrapping";
    EXPECT_EQ(sector, 0);
    // A sector of no length gives 0, never a division by zero.
    path_.sector1Length = 0.0f;
    sectors_.Build(path_, nullptr, 0);
    EXPECT_EQ(sectors_.FractionInSector(0.0f, &sector), 0.0f);
    EXPECT_EQ(sector, 1);
}

TEST_F(TrackSectorsTest, EachSectorCoversTheSegmentsEndingInsideIt) {
    // 26 segments of 192.3 m, as race control cuts a 5,000 m lap.
    const std::vector<FlagSegment> segments = Segments(26, 5000.0f);
    sectors_.Build(path_, segments.data(), static_cast<int>(segments.size()));
    EXPECT_EQ(sectors_.FirstSegment(1), 0);
    EXPECT_EQ(sectors_.LastSegment(1), 6); // ends at 1,346 m; the next at 1,538 m
    // Segment 7 straddles the line at 1,500 m and belongs to the sector its end lies in.
    EXPECT_EQ(sectors_.FirstSegment(2), 7);
    EXPECT_EQ(sectors_.LastSegment(2), 15); // ends at 3,077 m
    EXPECT_EQ(sectors_.FirstSegment(0), 16);
    EXPECT_EQ(sectors_.LastSegment(0), 25);
    EXPECT_EQ(sectors_.FirstSegment(3), -1);
    EXPECT_EQ(sectors_.LastSegment(-1), -1);
}

TEST_F(TrackSectorsTest, ASectorShorterThanASegmentMayHaveNone) {
    path_.sector1Length = 100.0f;
    path_.sector2Length = 150.0f;
    const std::vector<FlagSegment> segments = Segments(26, 5000.0f);
    sectors_.Build(path_, segments.data(), static_cast<int>(segments.size()));
    // The first segment ends at 192.3 m, beyond both lines, so sectors 1 and 2 get none and sector
    // 0 starts at segment 0.
    EXPECT_EQ(sectors_.FirstSegment(1), -1);
    EXPECT_EQ(sectors_.LastSegment(1), -1);
    EXPECT_EQ(sectors_.FirstSegment(2), -1);
    EXPECT_EQ(sectors_.FirstSegment(0), 0);
}

} // namespace
