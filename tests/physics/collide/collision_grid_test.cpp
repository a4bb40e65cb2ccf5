#include "physics/collide/collision_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A grid over x 0..80 and z 0..80: cells of 10 m.
class CollisionGridTest : public ::testing::Test {
protected:
    void SetUp() override { grid_.SetExtent(0.0f, 80.0f, 0.0f, 80.0f); }

    static GridRecord At(float x, float y, float z, float radius) {
        GridRecord record;
        record.centre[0] = x;
        record.centre[1] = y;
        record.centre[2] = z;
        record.radius = radius;
        return record;
    }

    // The records a query of the moving and resting lists visits, in order.
    std::vector<const GridRecord*> Near(float x, float y, float z, float radius,
                                        const GridRecord* skip = nullptr) {
        std::vector<const GridRecord*> found;
        const float centre[3] = {x, y, z};
        grid_.Query(centre, radius, CollisionGrid::kMoving, CollisionGrid::kResting, skip,
                    [&found](GridRecord* record) { found.push_back(record); });
        return found;
    }

    // The cells (0..63, 64 outside) whose list holds the record.
    std::vector<int> CellsOf(const GridRecord& record, CollisionGrid::List list) const {
        std::vector<int> cells;
        for (int cell = 0; cell <= CollisionGrid::kCellCount; ++cell) {
            for (int32_t i = 0; i < grid_.CountIn(cell, list); ++i) {
                if (grid_.RecordIn(cell, list, i) == &record) {
                    cells.push_back(cell);
                }
            }
        }
        return cells;
    }

    CollisionGrid grid_;
};

TEST_F(CollisionGridTest, ARecordAcrossTwoCellsIsInBothAndVisitedOnce) {
    GridRecord record = At(20.0f, 0.0f, 35.0f, 1.0f); // x 19..21: cells x 1 and 2, z 3
    grid_.Add(CollisionGrid::kResting, &record);
    EXPECT_EQ(CellsOf(record, CollisionGrid::kResting), (std::vector<int>{1 * 8 + 3, 2 * 8 + 3}));
    // A query over both cells calls it once.
    EXPECT_EQ(Near(20.0f, 0.0f, 35.0f, 15.0f), (std::vector<const GridRecord*>{&record}));
}

TEST_F(CollisionGridTest, ARecordBeyondTheGridIsInTheEdgeCellsAndOutside) {
    GridRecord record = At(81.0f, 0.0f, 45.0f, 0.5f);
    grid_.Add(CollisionGrid::kMoving, &record);
    EXPECT_EQ(CellsOf(record, CollisionGrid::kMoving),
              (std::vector<int>{7 * 8 + 4, CollisionGrid::kCellCount}));
    EXPECT_EQ(Near(81.0f, 0.0f, 45.0f, 0.1f).size(), 1u);
    // Far away and even non-finite places land in the nearest edge cell and the outside cell.
    GridRecord far = At(1e30f, 0.0f, -1e30f, 1.0f);
    GridRecord lost = At(std::numeric_limits<float>::quiet_NaN(), 0.0f, 5.0f, 1.0f);
    grid_.Add(CollisionGrid::kResting, &far);
    grid_.Add(CollisionGrid::kResting, &lost);
    EXPECT_EQ(CellsOf(far, CollisionGrid::kResting),
              (std::vector<int>{7 * 8 + 0, CollisionGrid::kCellCount}));
    EXPECT_EQ(CellsOf(lost, CollisionGrid::kResting), (std::vector<int>{0, CollisionGrid::kCellCount}));
}

TEST_F(CollisionGridTest, NearnessIsTheSpheresTouching) {
    GridRecord record = At(40.0f, 2.0f, 40.0f, 1.0f);
    grid_.Add(CollisionGrid::kResting, &record);
    struct Case {
        float x;
        float y;
        float radius;
        bool visited;
    };
    // Exactly touching counts; the height counts too.
    for (const Case& c : {Case{43.0f, 2.0f, 2.0f, true}, Case{43.0f, 2.0f, 1.99f, false},
                          Case{40.0f, 6.0f, 2.5f, false}, Case{40.0f, 5.0f, 2.0f, true}}) {
        SCOPED_TRACE(c.x + c.y);
        EXPECT_EQ(Near(c.x, c.y, 40.0f, c.radius).size(), c.visited ? 1u : 0u);
    }
}

TEST_F(CollisionGridTest, TheSkippedRecordAndOtherListsAreNotVisited) {
    GridRecord self = At(10.0f, 0.0f, 10.0f, 2.0f);
    GridRecord other = At(12.0f, 0.0f, 10.0f, 2.0f);
    GridRecord wall = At(11.0f, 0.0f, 10.0f, 5.0f);
    grid_.Add(CollisionGrid::kMoving, &self);
    grid_.Add(CollisionGrid::kResting, &other);
    grid_.Add(CollisionGrid::kStatic, &wall);
    EXPECT_EQ(Near(10.0f, 0.0f, 10.0f, 3.0f, &self), (std::vector<const GridRecord*>{&other}));
    std::vector<const GridRecord*> statics;
    const float centre[3] = {10.0f, 0.0f, 10.0f};
    grid_.Query(centre, 3.0f, CollisionGrid::kStatic, CollisionGrid::kStatic, nullptr,
                [&statics](GridRecord* record) { statics.push_back(record); });
    EXPECT_EQ(statics, (std::vector<const GridRecord*>{&wall}));
}

TEST_F(CollisionGridTest, RemovingAndResettingLeaveTheRest) {
    GridRecord a = At(5.0f, 0.0f, 5.0f, 1.0f);
    GridRecord b = At(6.0f, 0.0f, 5.0f, 1.0f);
    GridRecord absent = At(5.0f, 0.0f, 5.0f, 1.0f);
    grid_.Add(CollisionGrid::kMoving, &a);
    grid_.Add(CollisionGrid::kResting, &b);
    grid_.Remove(CollisionGrid::kMoving, &absent);
    EXPECT_EQ(grid_.CountIn(0, CollisionGrid::kMoving), 1);
    EXPECT_EQ(grid_.CountIn(0, CollisionGrid::kResting), 1);
    grid_.Remove(CollisionGrid::kResting, &b);
    EXPECT_EQ(grid_.CountIn(0, CollisionGrid::kResting), 0);
    // Many records grow a list past its first storage; the moving lists then empty at once.
    std::vector<GridRecord> crowd(40, At(5.0f, 0.0f, 5.0f, 0.5f));
    for (GridRecord& record : crowd) {
        grid_.Add(CollisionGrid::kMoving, &record);
    }
    EXPECT_EQ(grid_.CountIn(0, CollisionGrid::kMoving), 41);
    EXPECT_EQ(Near(5.0f, 0.0f, 5.0f, 1.0f).size(), 41u);
    grid_.ResetMoving();
    EXPECT_EQ(grid_.CountIn(0, CollisionGrid::kMoving), 0);
    EXPECT_TRUE(Near(5.0f, 0.0f, 5.0f, 1.0f).empty());
}

// The query stamp counts on through the top of its range and back from 0 without ever taking the value a
// record that no query has visited carries, so that every query still visits every near record once.
TEST_F(CollisionGridTest, TheStampWrapsAsAnUnsignedCount) {
    GridRecord record = At(5.0f, 0.0f, 5.0f, 1.0f);
    grid_.Add(CollisionGrid::kResting, &record);
    for (uint32_t start : {GridRecord::kNeverVisited - 1u, std::numeric_limits<uint32_t>::max() - 1u}) {
        grid_.stamp = start;
        for (int query = 0; query < 4; ++query) {
            SCOPED_TRACE(grid_.stamp);
            EXPECT_NE(grid_.stamp, GridRecord::kNeverVisited);
            EXPECT_EQ(Near(5.0f, 0.0f, 5.0f, 1.0f).size(), 1u);
        }
        // A record built now is visited at once.
        GridRecord fresh = At(5.5f, 0.0f, 5.0f, 1.0f);
        grid_.Add(CollisionGrid::kResting, &fresh);
        EXPECT_EQ(Near(5.0f, 0.0f, 5.0f, 1.0f).size(), 2u);
        grid_.Remove(CollisionGrid::kResting, &fresh);
    }
    grid_.stamp = std::numeric_limits<uint32_t>::max();
    Near(5.0f, 0.0f, 5.0f, 1.0f);
    EXPECT_EQ(grid_.stamp, 0u);
}

TEST_F(CollisionGridTest, WithoutAnExtentEveryRecordSharesTheFirstCell) {
    CollisionGrid flat;
    flat.SetExtent(3.0f, 3.0f, 0.0f, 0.0f);
    GridRecord a = At(-500.0f, 0.0f, 900.0f, 1.0f);
    GridRecord b = At(700.0f, 0.0f, -20.0f, 1.0f);
    flat.Add(CollisionGrid::kResting, &a);
    flat.Add(CollisionGrid::kResting, &b);
    EXPECT_EQ(flat.CountIn(0, CollisionGrid::kResting), 2);
    EXPECT_EQ(flat.CountIn(CollisionGrid::kCellCount, CollisionGrid::kResting), 0);
}

} // namespace
