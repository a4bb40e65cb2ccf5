/*
 * Drives the gizmo classes through their public calls and compares the resulting geometry, text,
 * animation index, sounds and marked screen areas with fixed numbers. The first tests need only a
 * rectangle or a point list; the rest use a fixture in which a manager holds a layer and the layer
 * holds a page, so that a gizmo can be attached to all three. Redraw requests are read from the
 * shared dirty-rectangle pool. Because that pool gathers marks from every call, a test empties it
 * just before the call whose marks it counts. Marks are expected only after the manager's first
 * update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "game_support/gui_test_gizmos.h"
#include "gui/attribute_set.h"
#include "gui/gizmo.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/named_rect.h"

namespace {

using Box = std::tuple<int, int, int, int>; // x, y, width, height

// Copies the rectangles queued for buffer 0 into tuples, which gtest can compare as a whole. The
// result keeps the list's order, and anything left from earlier calls is included unless the pool
// was emptied first.
std::vector<Box> BufferBoxes() {
    std::vector<Box> boxes;
    for (const DirtyRect* r : DirtyRectPool::Instance().BufferList(0)) {
        boxes.emplace_back(r->x, r->y, r->width, r->height);
    }
    return boxes;
}

class PlainRect : public NamedRect {};

TEST(NamedRectTest, ExtentsAreInclusiveOnTheWayOut) {
    PlainRect r;
    // The arguments are top, bottom, left, right, the same order in which GetExtent hands its
    // results back.
    r.SetRect(5, 50, 7, 70);
    int t = 0;
    int b = 0;
    int l = 0;
    int rr = 0;
    r.GetExtent(t, b, l, rr);
    EXPECT_EQ(std::make_tuple(t, b, l, rr), std::make_tuple(5, 50, 7, 70)) << "no extent: the rectangle";

    // The far edges go in exclusive and come out inclusive: 0 to 10 is stored as a size of 10, and
    // GetExtent returns 0 + 10 - 1 = 9.
    r.SetExtent(0, 10, 0, 10);
    r.GetExtent(t, b, l, rr);
    EXPECT_EQ(std::make_tuple(t, b, l, rr), std::make_tuple(0, 9, 0, 9));
    // Adding its own extent back makes it one pixel narrower and lower.
    r.AddExtent(t, b, l, rr);
    r.GetExtent(t, b, l, rr);
    EXPECT_EQ(std::make_tuple(t, b, l, rr), std::make_tuple(0, 8, 0, 8));

    r.ClearExtent();
    EXPECT_FALSE(r.HasExtent());
    // Top 20, bottom 30, left 40, right 60 become x 40, y 20, width 60 - 40 = 20 and height 30 -
    // 20 = 10, with no pixel lost this time.
    r.AddExtent(20, 30, 40, 60);
    EXPECT_EQ(std::make_tuple(int{r.extent.x}, int{r.extent.y}, int{r.extent.width}, int{r.extent.height}),
              std::make_tuple(40, 20, 20, 10))
        << "added to an empty extent, the rectangle is taken as given";
}

TEST(NamedRectTest, InnerRectangleFollowsTheObjectOnlyWhenItHasOne) {
    PlainRect r;
    r.SetRect(100, 200, 100, 300);
    r.MoveTo(10, 20);
    // Without an inner rectangle the getters return -1 and not an outer edge, so a caller has to
    // treat -1 as "none".
    EXPECT_EQ(r.GetInnerLeft(), -1);
    EXPECT_EQ(r.GetInnerBottom(), -1);
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 100);
    // Here the order is left, top, right, bottom, unlike SetRect. The corners are given in
    // absolute coordinates but stored relative to the object at (10, 20): 15 - 10 = 5 and 30 - 20
    // = 10. That is why the later Offset by 100 moves the inner left edge to 110 + 5 = 115 without
    // touching the stored values.
    r.SetInnerRect(15, 30, 40, 50);
    EXPECT_EQ(r.inner[0], 5);
    EXPECT_EQ(r.inner[1], 10);
    r.Offset(100, 0);
    EXPECT_EQ(r.GetInnerLeft(), 115);
    EXPECT_EQ(r.GetInnerTop(), 30);
    EXPECT_EQ(r.GetInnerRight(), 140);
    r.SetSize(5, 6);
    EXPECT_EQ(r.right, r.left + 5);
    EXPECT_EQ(r.bottom, r.top + 6);
    r.SetName("Main Menu");
    EXPECT_STREQ(r.Name(), "MAIN MENU");
    // A null name leaves the earlier one in place; it does not clear it.
    r.SetName(nullptr);
    EXPECT_STREQ(r.Name(), "MAIN MENU");
    EXPECT_TRUE(r.Contains(r.left, r.bottom));
    EXPECT_FALSE(r.Contains(r.right + 1, r.top));
}

TEST(PointListTest, SetAtAppendsOnlyAtTheEnd) {
    PointList points;
    // The list is empty, so index 1 lies beyond the end and is refused; only an index equal to the
    // count, here 0, may append.
    EXPECT_FALSE(points.SetAt(1, 3, 4));
    EXPECT_FALSE(points.SetAt(-1, 3, 4));
    EXPECT_TRUE(points.SetAt(0, 3, 4));
    EXPECT_TRUE(points.Append(5, 6));
    EXPECT_TRUE(points.SetAt(0, 7, 8));
    EXPECT_EQ(points.Count(), 2);
    int x = -1;
    int y = -1;
    EXPECT_TRUE(points.GetAt(0, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 8));
    // A failed read still writes to the outputs: both become 0, so the values from the previous
    // call do not survive it.
    EXPECT_FALSE(points.GetAt(2, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

class GizmoTest : public testing::Test {
protected:
    void SetUp() override {
        layer_ = new GizmoLayer(false);
        layer_->SetName("L");
        man_.AddLayer(layer_);
        page_ = new GizmoPage();
        layer_->AddPage(page_);
    }

    // A gizmo on the page, owned by it.
    TestGizmo* OnPage(int x, int y, int w, int h) {
        // The gizmo is allocated here and handed to the page, so a test must not delete it or
        // attach one that lives on the stack.
        auto* gizmo = new TestGizmo(x, y, w, h);
        man_.AttachToPage(gizmo, layer_, page_);
        return gizmo;
    }

    // Declared before the manager so that it is constructed first and destroyed last; the pool
    // scope therefore spans the manager's whole life.
    DirtyRectPoolScope pool_;
    TestGizmoMan man_;
    GizmoLayer* layer_ = nullptr;
    GizmoPage* page_ = nullptr;
};

TEST_F(GizmoTest, TextsAppendReplaceOrIgnoreByIndex) {
    TestGizmo g;
    g.SetText("a", 0);
    // A negative index appends just as 0 does, which is why three texts are counted below.
    g.SetText("b", -3);
    g.SetText("c", 0);
    ASSERT_EQ(g.TextCount(), 3);
    g.SetText("d", 0);
    EXPECT_EQ(g.TextCount(), 4) << "index 0 appends";
    g.SetText("C", 2);
    EXPECT_STREQ(g.GetText(2), "C") << "index 2 replaces the third";
    g.SetText("x", 4);
    EXPECT_EQ(g.TextCount(), 4) << "an index at the count does nothing";
    EXPECT_STREQ(g.GetText(0), "a") << "entry 0 is never replaced";
    EXPECT_STREQ(g.GetText(-1), "");
    EXPECT_STREQ(g.GetText(9), "");
}

TEST_F(GizmoTest, ChildrenShareTheParentsPlaceAndUnlink) {
    TestGizmo* parent = OnPage(10, 10, 50, 50);
    auto* first = new TestGizmo();
    auto* front = new TestGizmo();
    EXPECT_EQ(parent->AddChild(first, false), 1);
    EXPECT_EQ(parent->AddChild(front, true), 2);
    EXPECT_EQ(parent->GetChild(0), front);
    EXPECT_EQ(parent->GetChild(1), first);
    EXPECT_EQ(parent->GetChild(2), nullptr);
    EXPECT_EQ(parent->GetChild(-1), nullptr);
    EXPECT_EQ(first->manager, &man_);
    EXPECT_EQ(first->layer, layer_);
    EXPECT_EQ(first->page, page_);
    TestGizmo stranger;
    EXPECT_EQ(parent->RemoveChild(&stranger), nullptr);
    EXPECT_EQ(parent->RemoveChild(front), front);
    EXPECT_EQ(front->GetNextSibling(), nullptr);
    EXPECT_EQ(parent->ChildCount(), 1);
    // RemoveChild gives the child back to the caller, who must delete it. The other child stays
    // with its parent.
    delete front;
}

TEST_F(GizmoTest, HitTestUsesTheDrawnExtentOnceThereIsOne) {
    TestGizmo* g = OnPage(100, 100, 50, 20);
    EXPECT_TRUE(g->HitTest(100, 100));
    EXPECT_TRUE(g->HitTest(150, 120)) << "edges included";
    EXPECT_FALSE(g->HitTest(151, 120));
    // The extent runs from 100 to 109 inclusive on both axes, so (109, 109) is its last pixel. The
    // rectangle alone would reach x 150 and y 120.
    g->SetExtent(100, 110, 100, 110);
    EXPECT_TRUE(g->HitTest(109, 109));
    EXPECT_FALSE(g->HitTest(140, 105)) << "outside the drawn area, inside the rectangle";
    g->SetVisible(false);
    EXPECT_FALSE(g->HitTest(105, 105));
}

TEST_F(GizmoTest, AttributeSetSizeAndOffsetsApplyAsTheReaderAsks) {
    AttributeSet set(&man_);
    set.SetSize(40, -5);
    // A negative size is clamped to 0.
    EXPECT_EQ(set.height, 0);
    set.SetSize(40, 30);
    set.offsets.Append(2, 3);
    set.offsets.Append(20, 25);
    TestGizmo g(10, 10, 100, 100);
    // The gizmo only points at the set. The set is declared earlier in the function, so it
    // outlives the gizmo.
    g.attributeSet = &set;
    g.ApplyAttributeSet(false, true);
    EXPECT_EQ(g.right, 110) << "POS-W-H came first: the script's size stays";
    EXPECT_FALSE(g.HasInnerRect()) << "two offset pairs are not enough";
    int x1 = -7;
    int y1 = -7;
    int x2 = -7;
    int y2 = -7;
    set.GetSecondaryOffsets(x1, y1, x2, y2);
    EXPECT_EQ(x1, -7) << "a set with exactly two pairs gives no secondary offsets";
    // The third pair only lifts the count above two. The inner rectangle and the secondary offsets
    // are still taken from the first two pairs, (2, 3) and (20, 25).
    set.offsets.Append(0, 0);
    g.ApplyAttributeSet(true, true);
    // With the first argument true the set's size replaces the gizmo's own: 10 + 40 = 50 across
    // and 10 + 30 = 40 down.
    EXPECT_EQ(g.right, 50);
    EXPECT_EQ(g.bottom, 40);
    EXPECT_EQ(g.inner[0], 2);
    EXPECT_EQ(g.inner[3], 25);
    set.GetSecondaryOffsets(x1, y1, x2, y2);
    EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(2, 3, 20, 25));
    // The gizmo's inner corners are points 0 and 1: its own, else the set's.
    EXPECT_EQ(g.GetInnerLeft(), 12);
    // The gizmo's own points now take precedence over the set's: left is 10 + 5 = 15 and bottom is
    // 10 + 8 = 18.
    g.points.Append(5, 6);
    g.points.Append(7, 8);
    EXPECT_EQ(g.GetInnerLeft(), 15);
    EXPECT_EQ(g.GetInnerBottom(), 18);
    g.attributeSet = nullptr;
    EXPECT_STREQ(g.ClickSound(), nullptr) << "no attribute set, no sounds";
    g.attributeSet = &set;
    EXPECT_STREQ(g.ClickSound(), "");
}

// A set whose frame 0 has three sub-frames, its frame 1 none.
class AnimatedSet : public AttributeSet {
public:
    AnimatedSet(GizmoMan* owner, int rule) : AttributeSet(owner) {
        auto* top = new AttributeFrame();
        // Rule and delay sit on the top frame and govern the whole chain of sub-frames below it.
        // The sub-frame count leaves out the top frame and has to match the length of the chain.
        top->rule = rule;
        top->delay = 0.1f;
        frames = top;
        AttributeFrame* last = top;
        for (int i = 0; i < 3; ++i) {
            last->nextSub = new AttributeFrame();
            last = last->nextSub;
            ++top->subFrameCount;
        }
        top->next = new AttributeFrame();
        frameCount = 2;
    }
};

TEST_F(GizmoTest, AnimationRulesStopOrCycleThroughTheSubFrames) {
    // Longer than the 0.1 delay, so each AdvanceFrame call passes it and takes one step.
    man_.SetFrameTime(0.15f);
    for (int rule : {0, 1, 7}) {
        AnimatedSet set(&man_, rule);
        TestGizmo g;
        g.manager = &man_;
        g.attributeSet = &set;
        std::vector<int> seen;
        for (int step = 0; step < 5; ++step) {
            // True means that the delay has run out, not that the picture changed: rule 7 returns
            // true while its index stays at 0.
            EXPECT_TRUE(g.AdvanceFrame());
            seen.push_back(g.subFrame);
        }
        // With three sub-frames, rule 0 climbs to 3 and stays there, whereas rule 1 wraps after 2
        // and never shows 3.
        const std::vector<int> expected = rule == 0   ? std::vector<int>{1, 2, 3, 3, 3}
                                          : rule == 1 ? std::vector<int>{1, 2, 0, 1, 2}
                                                      : std::vector<int>{0, 0, 0, 0, 0};
        EXPECT_EQ(seen, expected) << "rule " << rule;
        // A state without sub-frames shows the frame itself; the index is kept across a change of state.
        g.subFrame = 2;
        g.SetState(1);
        EXPECT_EQ(g.subFrame, 2);
        EXPECT_FALSE(g.AdvanceFrame());
        EXPECT_EQ(g.subFrame, 0);
        g.SetState(3);
        EXPECT_FALSE(g.AdvanceFrame()) << "no frame for that state";
    }
    AnimatedSet set(&man_, 0);
    TestGizmo g;
    g.manager = &man_;
    g.attributeSet = &set;
    // The timer reads 0.05, then 0.1, then 0.15 against a delay of 0.1, and the comparison is
    // strict, so the third call steps. The timer then restarts at zero; the 0.05 left over is not
    // carried forward.
    man_.SetFrameTime(0.05f);
    EXPECT_FALSE(g.AdvanceFrame());
    EXPECT_FALSE(g.AdvanceFrame()) << "a timer equal to the delay is not past it";
    EXPECT_TRUE(g.AdvanceFrame()) << "steps once the timer passes the delay";
    EXPECT_EQ(g.frameTimer, 0.0f);
}

TEST_F(GizmoTest, TheDelayedHoverSoundPlaysFromTheAnimation) {
    GuiSoundRecorder sounds;
    TestGizmoMan man;
    AnimatedSet set(&man, 1);
    set.SetFocusSound("hover.wav");
    ASSERT_TRUE(man.LoadSound("hover.wav"));
    TestGizmo g;
    g.manager = &man;
    g.attributeSet = &set;
    // The countdown runs in AdvanceFrame calls: the first leaves the sound waiting, the second
    // plays it, and the third must not repeat it.
    g.hoverSoundCountdown = 2;
    man.SetFrameTime(0.2f);
    g.AdvanceFrame();
    EXPECT_TRUE(sounds.played.empty());
    g.AdvanceFrame();
    EXPECT_EQ(sounds.played, std::vector<std::string>{"hover.wav"});
    g.AdvanceFrame();
    EXPECT_EQ(sounds.played.size(), 1u);
}

TEST_F(GizmoTest, InvalidationMarksOnlyDuringTheUpdateAndOnlyWhenAsked) {
    TestGizmo* g = OnPage(10, 20, 30, 40);
    man_.MarkLoaded();
    DirtyRectPoolScope::Empty();
    g->SetState(2);
    EXPECT_TRUE(BufferBoxes().empty()) << "stage 1: nothing is marked";
    man_.Update();
    // Drops whatever the update itself marked, so the checks below see only the gizmo's own
    // requests.
    DirtyRectPoolScope::Empty();
    g->Invalidate(false);
    EXPECT_TRUE(BufferBoxes().empty());
    g->SetState(2);
    EXPECT_TRUE(BufferBoxes().empty()) << "the same state changes nothing";
    g->SetState(3);
    EXPECT_EQ(BufferBoxes(), std::vector<Box>{Box(10, 20, 30, 40)});
    DirtyRectPoolScope::Empty();
    g->SetDisabled(true);
    g->SetDisabled(true);
    EXPECT_EQ(BufferBoxes().size(), 1u);
    EXPECT_TRUE(g->IsDisabled());
}

TEST_F(GizmoTest, MovingMarksBothPlacesAndCarriesTheChildren) {
    TestGizmo* g = OnPage(10, 20, 30, 40);
    auto* child = new TestGizmo(15, 25, 5, 5);
    g->AddChild(child, false);
    man_.Update();
    DirtyRectPoolScope::Empty();
    // Attaching and updating may already have refreshed the gizmo, so only the difference is
    // checked.
    const int refreshes = g->refreshes;
    g->MoveBy(10, 0);
    EXPECT_EQ(g->left, 20);
    EXPECT_EQ(child->left, 25);
    EXPECT_EQ(g->refreshes, refreshes + 1);
    // The marked rectangles do not overlap and together make up both places: 10..50 by 20..60.
    int area = 0;
    int x0 = 1000;
    int y0 = 1000;
    int x1 = -1000;
    int y1 = -1000;
    for (const auto& [x, y, w, h] : BufferBoxes()) {
        area += w * h;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + w);
        y1 = std::max(y1, y + h);
    }
    EXPECT_EQ(std::make_tuple(x0, y0, x1, y1), std::make_tuple(10, 20, 50, 60));
    // Each place covers 30 * 40 = 1200 pixels. Two whole rectangles would add up to 2400; the
    // total of 1600 shows that the shared strip from x 20 to 40 is counted once.
    EXPECT_EQ(area, 40 * 40);

    DirtyRectPoolScope::Empty();
    // The gizmo goes from x 20..50 to 30..60, so the single covering box starts at 20 and is 40
    // wide.
    g->Offset(10, 0);
    EXPECT_EQ(BufferBoxes(), std::vector<Box>{Box(20, 20, 40, 40)})
        << "one rectangle covering both positions";
}

TEST_F(GizmoTest, ActionChainsRunInScriptOrder) {
    auto* other = new GizmoPage();
    other->SetName("OTHER");
    layer_->AddPage(other);
    page_->SetName("FIRST");
    TestGizmo* g = OnPage(0, 0, 10, 10);
    // Order matters: the page action looks TARGET up when it runs, so the symbol must have been
    // set by the action before it.
    g->AddClickAction(new GizmoAction(GizmoAction::kSetSymbol, "TARGET", "OTHER"));
    g->AddClickAction(new GizmoAction(GizmoAction::kDoPage, "TARGET", nullptr));
    g->AddReleaseAction(new GizmoAction(GizmoAction::kSetSymbol, "RELEASED", "1"));
    g->AddFocusAction(new GizmoAction(GizmoAction::kExitGame, "1", nullptr));
    EXPECT_EQ(g->RunClickActions(), 0);
    EXPECT_STREQ(man_.GetCurrentPageName(), "OTHER") << "the page named through the symbol set just before";
    EXPECT_EQ(man_.symbols.GetValue("RELEASED"), nullptr);
    g->RunReleaseActions();
    // The symbol was set as RELEASED, so the lookup ignores case.
    EXPECT_STREQ(man_.symbols.GetValue("released"), "1");
    EXPECT_NE(g->FocusActions(), nullptr) << "focus actions are kept, and nothing runs them";
}

} // namespace
