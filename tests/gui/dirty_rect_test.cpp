/*
 * Checks the rectangle arithmetic of DirtyRect and the bookkeeping of the shared DirtyRectPool
 * against plain boxes. Rectangles enter through AddDirty(), AddDrawn() and AddPending();
 * BuildDrawList() gathers the first two kinds less what the pending ones cover, and FrameStep()
 * ends the frame, ageing the buffer's rectangles and emptying the drawn and draw lists. The pool
 * is a singleton whose store outlasts a test, so the fixture empties it before and after each one.
 * Records a test obtains from Subtract() or Alloc() have to go back to the pool, and expected
 * lists are compared in order.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "gui/dirty_rect.h"

namespace {

using Box = std::tuple<int, int, int, int>; // x, y, width, height

// Leaves out the age and the link to the next record, so comparisons look at position and size
// alone.
Box BoxOf(const DirtyRect& r) {
    return {r.x, r.y, r.width, r.height};
}

std::vector<Box> Boxes(const DirtyRectPool::List& list) {
    std::vector<Box> boxes;
    for (const DirtyRect* r : list) {
        boxes.push_back(BoxOf(*r));
    }
    return boxes;
}

// The pieces of a subtraction, in order; the records go back to the pool.
std::vector<Box> Pieces(const DirtyRect& a, int x, int y, int w, int h) {
    std::vector<Box> boxes;
    DirtyRect* chain = a.Subtract(x, y, w, h);
    // When nothing is left the chain is null: the loop adds no box and FreeChain() receives the
    // null pointer.
    for (const DirtyRect* r = chain; r != nullptr; r = r->next) {
        boxes.push_back(BoxOf(*r));
    }
    // The boxes are copied before this, since the records belong to the pool again afterwards.
    DirtyRectPool::Instance().FreeChain(chain);
    return boxes;
}

DirtyRect Make(int x, int y, int w, int h) {
    DirtyRect r;
    r.Set(x, y, w, h);
    return r;
}

bool Windowed() {
    return false;
}

// The pool empty before and after each test, windowed (one buffer list either way).
class DirtyRectPoolTest : public testing::Test {
protected:
    void SetUp() override { Empty(); }
    void TearDown() override { Empty(); }
    static void Empty() {
        DirtyRectPool& pool = DirtyRectPool::Instance();
        // The query is installed only while the pool is emptied; tests run without one unless they
        // set their own.
        pool.SetFullScreenQuery(Windowed);
        pool.ClearAll();
        pool.FrameStep();
        pool.SetFullScreenQuery(nullptr);
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
};

TEST_F(DirtyRectPoolTest, SubtractionCutsTheRectangleIntoRowStrips) {
    const DirtyRect a = Make(0, 0, 30, 30);
    struct Case {
        const char* what;
        Box cut;
        std::vector<Box> pieces;
    };
    // The strips above and below a cut take the full width, those beside it only the cut's height,
    // so pieces never overlap. For the hole, the areas are 300 + 100 + 300 + 100 = 800, which is
    // 900 less the hole's 100. A cut may stick out: the "left half" spans x from -10 to 15 and
    // leaves the columns from 15 to 30.
    const std::vector<Case> cases = {
        {"covering all of it", {-5, -5, 40, 40}, {}},
        {"the same rectangle", {0, 0, 30, 30}, {}},
        {"not touching it", {40, 40, 5, 5}, {{0, 0, 30, 30}}},
        {"a hole in the middle: above, left, below, right",
         {10, 10, 10, 10},
         {{0, 0, 30, 10}, {0, 10, 10, 10}, {0, 20, 30, 10}, {20, 10, 10, 10}}},
        {"its left half", {-10, -10, 25, 50}, {{15, 0, 15, 30}}},
        {"a bite from the top right corner", {20, -5, 20, 15}, {{0, 0, 20, 10}, {0, 10, 30, 20}}},
        {"a band across the middle", {-1, 12, 40, 6}, {{0, 0, 30, 12}, {0, 18, 30, 12}}},
    };
    for (const Case& c : cases) {
        const auto [x, y, w, h] = c.cut;
        EXPECT_EQ(Pieces(a, x, y, w, h), c.pieces) << c.what;
    }
    DirtyRect aged = Make(0, 0, 10, 10);
    aged.age = 2;
    DirtyRect* pieces = aged.Subtract(5, 0, 10, 10);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->age, 2) << "pieces keep the age of what they were cut from";
    pool.FreeChain(pieces);
}

TEST_F(DirtyRectPoolTest, RectangleTestsTreatSharedEdgesAsApart) {
    // Covers columns and rows 10 to 19; 20 is the first one outside. A box starting at 19,19
    // therefore shares exactly one pixel with it, while one starting at x 20 shares none.
    const DirtyRect a = Make(10, 10, 10, 10);
    EXPECT_FALSE(a.Intersects(20, 10, 5, 5)) << "sharing the right edge";
    EXPECT_FALSE(a.Intersects(10, 0, 10, 10)) << "sharing the top edge";
    EXPECT_TRUE(a.Intersects(19, 19, 5, 5));
    // IsInside() asks whether this rectangle lies within the given box, and equal bounds count.
    // Starting the box at 11 loses column 10, and a width of 9 loses column 19.
    EXPECT_TRUE(a.IsInside(10, 10, 10, 10));
    EXPECT_TRUE(a.IsInside(0, 0, 30, 30));
    EXPECT_FALSE(a.IsInside(11, 10, 10, 10));
    EXPECT_FALSE(a.IsInside(10, 10, 9, 10));

    DirtyRect clipped = Make(-5, -10, 30, 40);
    clipped.ClipTo(0, 0, 20, 20);
    EXPECT_EQ(BoxOf(clipped), Box(0, 0, 20, 20));
    DirtyRect outside = Make(50, 50, 10, 10);
    outside.ClipTo(0, 0, 20, 20);
    // Only the sign is checked: a width of zero or less means empty, whatever its exact value.
    EXPECT_LE(outside.width, 0) << "nothing is left of a rectangle outside the clip area";
}

TEST_F(DirtyRectPoolTest, AddingCutsOlderRectanglesAroundTheNewOne) {
    EXPECT_TRUE(pool.AddDirty(0, 0, 30, 30));
    EXPECT_TRUE(pool.AddDirty(0, 0, 30, 30));
    EXPECT_EQ(Boxes(pool.BufferList(0)), std::vector<Box>{Box(0, 0, 30, 30)}) << "the same rectangle twice";

    // The old rectangle is replaced by its four pieces and the new one goes to the end of the
    // list.
    EXPECT_TRUE(pool.AddDirty(10, 10, 10, 10));
    EXPECT_EQ(Boxes(pool.BufferList(0)),
              (std::vector<Box>{
                  {0, 0, 30, 10}, {0, 10, 10, 10}, {0, 20, 30, 10}, {20, 10, 10, 10}, {10, 10, 10, 10}}))
        << "the new one stays whole, the old one is cut around it";
    // Covers all five rectangles, so each is cut away to nothing and one remains.
    EXPECT_TRUE(pool.AddDirty(-10, -10, 100, 100));
    EXPECT_EQ(Boxes(pool.BufferList(0)), std::vector<Box>{Box(-10, -10, 100, 100)});

    EXPECT_FALSE(pool.AddDirty(5, 5, 0, 10));
    EXPECT_FALSE(pool.AddDirty(5, 5, 10, -1));
    EXPECT_FALSE(pool.AddDrawn(5, 5, 10, 0));
    EXPECT_EQ(pool.BufferList(0).size(), 1u) << "empty rectangles never enter a list";
}

TEST_F(DirtyRectPoolTest, ABufferRectangleIsDrawnInFourFramesThenGoes) {
    pool.AddDirty(100, 100, 20, 20);
    for (int frame = 0; frame < 6; ++frame) {
        // The draw list has to be built before FrameStep(), which empties it. The rectangle is
        // drawn in the frame that adds it and the three after, so frames 4 and 5 find nothing at
        // the probed pixel.
        pool.BuildDrawList();
        const bool drawn = pool.IntersectsDrawList(105, 105, 1, 1);
        EXPECT_EQ(drawn, frame <= 3) << "frame k + " << frame;
        pool.FrameStep();
    }
    EXPECT_TRUE(pool.BufferList(0).empty());
}

TEST_F(DirtyRectPoolTest, TheDrawListLeavesOutWhatHigherLayersCover) {
    pool.AddDirty(0, 0, 100, 100);
    pool.AddDrawn(200, 200, 10, 10);
    ASSERT_TRUE(pool.AddPending(0, 0, 50, 100));
    pool.BuildDrawList();
    // The drawn rectangle comes first and lies clear of the pending one. The dirty one loses
    // columns 0 to 49 to it, leaving a box 50 wide from x 50.
    EXPECT_EQ(Boxes(pool.DrawList()), (std::vector<Box>{{200, 200, 10, 10}, {50, 0, 50, 100}}));
    std::vector<Box> walked;
    // The pool itself holds the position of this walk: NextDrawRect() continues from where
    // FirstDrawRect() began.
    for (const DirtyRect* r = pool.FirstDrawRect(); r != nullptr; r = pool.NextDrawRect()) {
        walked.push_back(BoxOf(*r));
    }
    EXPECT_EQ(walked, Boxes(pool.DrawList()));
    EXPECT_TRUE(pool.RemoveLastPending());
    EXPECT_FALSE(pool.RemoveLastPending());
    pool.BuildDrawList();
    // Still two: a rebuild replaces the old list rather than adding to it.
    EXPECT_EQ(pool.DrawList().size(), 2u);
    pool.FrameStep();
    EXPECT_TRUE(pool.DrawnList().empty());
    EXPECT_TRUE(pool.DrawList().empty());
}

TEST_F(DirtyRectPoolTest, CoverageAsksTheUnionOfThePendingRectangles) {
    struct Case {
        const char* what;
        std::vector<Box> pending;
        bool covered;
    };
    // The area asked about spans 10 to 30 both ways. No single half or quarter covers it, so the
    // answer has to come from the rectangles together; the one "beside it" starts at x 30, just
    // past the area.
    const std::vector<Case> cases = {
        {"one rectangle equal to it", {{10, 10, 20, 20}}, true},
        {"its two halves", {{10, 10, 10, 20}, {20, 10, 10, 20}}, true},
        {"one half", {{10, 10, 10, 20}}, false},
        {"four quarters in any order",
         {{20, 20, 10, 10}, {10, 10, 10, 10}, {10, 20, 10, 10}, {20, 10, 10, 10}},
         true},
        {"three quarters", {{20, 20, 10, 10}, {10, 10, 10, 10}, {10, 20, 10, 10}}, false},
        {"nothing", {}, false},
        {"a rectangle beside it", {{30, 10, 20, 20}}, false},
    };
    for (const Case& c : cases) {
        pool.ClearPending();
        for (const auto& [x, y, w, h] : c.pending) {
            pool.AddPending(x, y, w, h);
        }
        // The query borrows records for its pieces, and an unchanged free count shows that none
        // were kept.
        const int freeBefore = pool.FreeCount();
        EXPECT_EQ(pool.IsCovered(10, 10, 20, 20), c.covered) << c.what;
        EXPECT_EQ(pool.FreeCount(), freeBefore) << c.what << ": the pieces go back to the store";
    }
    pool.ClearPending();
}

TEST_F(DirtyRectPoolTest, ASteadyMenuReusesItsRecords) {
    const int storeBefore = pool.StoreSize();
    for (int frame = 0; frame < 50; ++frame) {
        // The x runs through 0, 10, up to 60 and starts again. At 30 wide, neighbouring rectangles
        // overlap, so cutting keeps taking and returning records.
        pool.AddDirty(frame % 7 * 10, 0, 30, 30);
        pool.AddPending(0, 0, 15, 15);
        pool.BuildDrawList();
        pool.AddDrawn(300, 300, 20, 20);
        // Takes back the one pending rectangle added in this frame, so that list does not grow
        // from frame to frame.
        pool.RemoveLastPending();
        pool.FrameStep();
    }
    // After 50 frames the store has met the pattern's full demand; 200 more of the same frames
    // must not enlarge it.
    const int storeAfterWarmUp = pool.StoreSize();
    for (int frame = 0; frame < 200; ++frame) {
        pool.AddDirty(frame % 7 * 10, 0, 30, 30);
        pool.AddPending(0, 0, 15, 15);
        pool.BuildDrawList();
        pool.AddDrawn(300, 300, 20, 20);
        pool.RemoveLastPending();
        pool.FrameStep();
    }
    EXPECT_EQ(pool.StoreSize(), storeAfterWarmUp);
    EXPECT_GE(storeAfterWarmUp, storeBefore);
    // Earlier tests may already have enlarged the shared store, so growth is checked in whole
    // blocks and not against a fixed size.
    EXPECT_EQ((pool.StoreSize() - DirtyRectPool::kFirstBlock) % DirtyRectPool::kGrowBlock, 0)
        << "the store grows by four records at a time";
}

TEST_F(DirtyRectPoolTest, FreedRecordsAreResetAndHandedOutFirst) {
    DirtyRect* a = pool.Alloc(1, 2, 3, 4);
    ASSERT_NE(a, nullptr);
    a->age = 5;
    pool.Free(a);
    // The record can still be read after Free(), because the pool keeps its memory for reuse.
    EXPECT_EQ(BoxOf(*a), Box(0, 0, 0, 0));
    EXPECT_EQ(a->age, 0);
    DirtyRect* b = pool.Alloc(7, 8, 9, 10);
    // The same address comes back: the record freed last is the next one handed out.
    EXPECT_EQ(b, a);
    EXPECT_EQ(BoxOf(*b), Box(7, 8, 9, 10));
    pool.Free(b);
}

TEST_F(DirtyRectPoolTest, FullScreenAddsToEveryBufferAndSteps) {
    pool.SetFullScreenQuery([] { return true; });
    pool.AddDirty(0, 0, 10, 10);
    EXPECT_EQ(pool.BufferList(0).size(), 1u);
    pool.FrameStep();
    EXPECT_EQ(pool.CurrentBuffer(), 0) << "one buffer list: the next one is the same";
    pool.SetFullScreenQuery(Windowed);
}

} // namespace
