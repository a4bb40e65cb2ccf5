/*
 * Drives the generic widgets by calling their handlers directly, with no event loop in between. A
 * test places a gizmo on the fixture's page, moves the pointer through the global mouse state,
 * calls handlers such as OnClick, OnDrag or SyncWithData and then reads the gizmo's public fields.
 * Order matters: the pointer has to be set before a handler that depends on it, and several
 * widgets show changed data only after the next sync or refresh. Small subclasses inside the tests
 * override virtual methods to count calls or to supply a value.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/hwinput.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_layer.h"
#include "gui/media_gizmo.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "gui/text_gizmo.h"

namespace {

// The generic widgets on one page of a plain manager, with the pointer where a test puts it.
class WidgetTest : public testing::Test {
protected:
    // The page is shown before a test runs, so Place attaches gizmos to a page that is already
    // current. kTransitionNone keeps a page transition from running during the checks.
    void SetUp() override {
        layer_ = new GizmoLayer(false);
        man_.AddLayer(layer_);
        page_ = new GizmoPage();
        layer_->AddPage(page_);
        man_.ShowPage(page_, GizmoMan::kTransitionNone);
    }
    // gHWInput is global and outlives the fixture, so without this reset the next test would start
    // with the pointer where this one left it.
    void TearDown() override {
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = 0.0f;
        mouse.scaledY = 0.0f;
    }
    // SetRect takes top, bottom, left, right, so the y values go first: x 100, y 100, width 50,
    // height 20 becomes 100, 120, 100, 150. The gizmo comes back in its own type so that a test
    // can reach its fields without a cast.
    template <class G> G* Place(G* gizmo, int x, int y, int width, int height) {
        gizmo->SetRect(y, y + height, x, x + width);
        man_.AttachToPage(gizmo, layer_, page_);
        return gizmo;
    }
    // Stores a scaled position and has the manager read it at once, so the next handler call works
    // with it. The added half aims at the middle of the pixel, where float rounding cannot slip to
    // a neighbour: x 100 is stored as 100.5 / 400 = 0.25125.
    void PointAt(int x, int y) {
        gHWInput.mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
        gHWInput.mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
        man_.ReadPointer();
    }

    // Declared before the manager, so it is constructed first and destroyed last and covers the
    // manager's whole life.
    DirtyRectPoolScope pool_;
    TestGizmoMan man_;
    GizmoLayer* layer_ = nullptr;
    GizmoPage* page_ = nullptr;
};

TEST_F(WidgetTest, ButtonStatesFollowPressAndHighlight) {
    auto* b = Place(new ButtonGizmo(false, false), 0, 0, 10, 10);
    struct Step {
        int from;
        bool press; // else highlight
        bool on;
        int to;
    };
    // Bit 0 is pressed and bit 1 is highlighted, and a call changes just its own bit: pressing 2
    // gives 3, dropping the highlight from 3 gives 1. State 4 carries neither bit, so a press from
    // it gives 1 and a highlight gives 2.
    const Step steps[] = {
        {0, true, true, 1},  {1, true, false, 0}, {2, true, true, 3},   {3, true, false, 2},
        {0, false, true, 2}, {1, false, true, 3}, {2, false, false, 0}, {3, false, false, 1},
        {4, true, true, 1},  {4, false, true, 2}, {4, true, false, 0},  {1, true, true, 1},
    };
    for (const Step& s : steps) {
        b->state = s.from;
        if (s.press) {
            b->SetPressed(s.on);
        } else {
            b->SetHighlight(s.on);
        }
        EXPECT_EQ(b->state, s.to) << s.from << (s.press ? " press " : " highlight ") << s.on;
    }
    // SetDisabled does more than store the 4 that the table wrote by hand: after it a press no
    // longer changes the state. Enabling gives 0, so the highlight held before is not restored.
    b->state = 2;
    b->SetDisabled(true);
    EXPECT_EQ(b->state, 4);
    b->SetPressed(true);
    EXPECT_EQ(b->state, 4) << "a disabled button stays disabled";
    b->SetDisabled(false);
    EXPECT_EQ(b->state, 0);
}

TEST_F(WidgetTest, ATargetCheckButtonShowsItsSymbolWithoutRegardToCase) {
    auto* b = Place(new ButtonGizmo(true, false), 0, 0, 10, 10);
    b->variable.Assign("MODE");
    b->variableValue.Assign("race");
    man_.symbols.Set("MODE", "RACE");
    // The button compares the symbol MODE with its variableValue at the sync, so both changes of
    // the symbol need a sync before IsPressed shows them.
    b->SyncWithData();
    EXPECT_TRUE(b->IsPressed());
    man_.symbols.Set("MODE", "PRACTICE");
    b->SyncWithData();
    EXPECT_FALSE(b->IsPressed());
}

// Click actions run at the press, release actions only if the pointer is still over the button
// when it is let go. The rectangle spans x 100 to 150 and y 100 to 120, so 110, 110 is inside and
// 300, 300 is outside.
TEST_F(WidgetTest, AButtonReleasedElsewhereRunsNoReleaseActions) {
    auto* b = Place(new ButtonGizmo(false, false), 100, 100, 50, 20);
    b->AddReleaseAction(new GizmoAction(GizmoAction::kSetSymbol, "RELEASED", "1"));
    b->AddClickAction(new GizmoAction(GizmoAction::kSetSymbol, "CLICKED", "1"));
    PointAt(110, 110);
    EXPECT_EQ(b->OnClick(), 0);
    EXPECT_STREQ(man_.symbols.GetValue("CLICKED"), "1");
    EXPECT_EQ(b->state, 1);
    PointAt(300, 300);
    EXPECT_EQ(b->OnRelease(), -1) << "no release sound";
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(man_.symbols.GetValue("RELEASED"), nullptr);

    // State 3 is pressed and highlighted. A release inside clears only the pressed bit, which
    // leaves 2, and this time the release action sets its symbol.
    b->state = 3;
    PointAt(110, 110);
    EXPECT_EQ(b->OnRelease(), 0);
    EXPECT_EQ(b->state, 2);
    EXPECT_STREQ(man_.symbols.GetValue("RELEASED"), "1");
}

TEST_F(WidgetTest, ARequireVariableButtonIgnoresClicksWhileItsSymbolIsEmpty) {
    auto* b = Place(new ButtonGizmo(false, true), 0, 0, 10, 10);
    b->variable.Assign("NAME");
    EXPECT_EQ(b->OnClick(), 0) << "without the symbol it reacts";
    // The first click was accepted, so the state is put back to 0; otherwise the later check for 0
    // could not tell a refused click from an earlier press. A symbol that is missing lets the
    // click through, while one that exists with an empty value blocks it.
    b->state = 0;
    man_.symbols.Set("NAME", "");
    EXPECT_EQ(b->OnClick(), -1);
    EXPECT_EQ(b->state, 0);
    man_.symbols.Set("NAME", "x");
    EXPECT_EQ(b->OnClick(), 0);
}

TEST_F(WidgetTest, AToggleFlipsItsValueAndShowsItInverted) {
    auto* t = Place(new ToggleButtonGizmo(), 0, 0, 10, 10);
    t->invert = 1;
    // The click changes ownValue, and the pressed look is read after a sync with that value. With
    // invert set, 0 shows pressed and 1 shows released.
    t->SyncWithValue();
    EXPECT_TRUE(t->IsPressed()) << "inverted, a value of 0 shows pressed";
    PointAt(5, 5);
    t->OnClick();
    EXPECT_EQ(t->ownValue, 1);
    t->SyncWithValue();
    EXPECT_FALSE(t->IsPressed());
    // A value other than 0 counts as on, so the flip from 7 gives 0 and not some other number.
    t->ownValue = 7;
    t->OnClick();
    EXPECT_EQ(t->ownValue, 0);
}

TEST_F(WidgetTest, APictureIsRepaintedOnlyWhenItsFrameChanges) {
    // Counts repaint requests and still passes them on to the base class. GetPicture hands out
    // whatever frame the test has set.
    struct Counted : PictureGizmo {
        void Invalidate(bool mark) override {
            ++count;
            PictureGizmo::Invalidate(mark);
        }
        AttributeFrame* GetPicture() override { return frame; }
        AttributeFrame* frame = nullptr;
        int count = 0;
    };
    auto* p = Place(new Counted(), 0, 0, 10, 10);
    // Drops the invalidations that placing the gizmo may have caused, so that the counts below
    // belong to the syncs alone.
    p->count = 0;
    AttributeFrame frame;
    frame.right = 20;
    frame.bottom = 10;
    p->frame = &frame;
    p->SyncWithData();
    EXPECT_EQ(p->count, 1) << "the first frame after none";
    p->SyncWithData();
    EXPECT_EQ(p->count, 1) << "the same frame";
    // The pointer to the frame stays the same and only its contents change, so the picture has to
    // compare the frame's values; comparing addresses would miss this repaint.
    frame.left = 5;
    p->SyncWithData();
    EXPECT_EQ(p->count, 2);
    p->frame = nullptr;
    p->SyncWithData();
    p->SyncWithData();
    EXPECT_EQ(p->count, 3) << "a frame that disappears repaints once";
}

TEST_F(WidgetTest, ABorderNeedsItsPointsAndRoom) {
    auto* border = Place(new BorderGizmo(), 0, 0, 9, 50);
    // The four values start as an empty rectangle, with top 600 past bottom 0 and left 800 past
    // right 0.
    int t = 600;
    int b = 0;
    int l = 800;
    int r = 0;
    EXPECT_EQ(border->DrawContents(t, b, l, r), -1) << "no points";
    // With two points the first test passes and the width decides. The separate codes, -1 for
    // missing points and -2 for too little room, show which check stopped the drawing.
    border->points.Append(2, 2);
    border->points.Append(6, 2);
    EXPECT_EQ(border->DrawContents(t, b, l, r), -2) << "9 pixels wide";
}

TEST_F(WidgetTest, AnInputBoxTakesWhatItsModeAllows) {
    auto* box =
        Place(new InputBoxGizmo(nullptr, nullptr, 0, false, InputBoxGizmo::kModeAny, false), 0, 0, 100, 20);
    // Text that is too long is cut, not refused: 300 characters go in and 255 stay. Setting the
    // text it already holds returns -1, which tells a caller that nothing changed.
    EXPECT_EQ(box->SetText(std::string(300, 'x').c_str()), 0);
    EXPECT_EQ(std::string(box->GetText()), std::string(255, 'x'));
    EXPECT_EQ(box->SetText(box->GetText()), -1);

    box->inputMode = InputBoxGizmo::kModeFileName;
    // The text ends at the first character the mode refuses; later ones are not picked up again.
    // That is why a leading blank leaves nothing, and why "a b.txt" becomes "a b" and not "a
    // btxt".
    box->SetText(" lead");
    EXPECT_STREQ(box->GetText(), "") << "a file name starts without a blank";
    box->SetText("a b.txt");
    EXPECT_STREQ(box->GetText(), "a b");
    box->inputMode = InputBoxGizmo::kModeAddress;
    box->SetText("10.0.0.1:80 x");
    EXPECT_STREQ(box->GetText(), "10.0.0.1:80");

    // Backspace cuts the end; Enter ends the editing (and its hook runs twice without keep editing); the
    // symbol follows every handled key.
    struct Counting : InputBoxGizmo {
        // Starts with "init" as its initial text, the text to which the later click returns. The
        // hook counter shows how often the end of editing is reported.
        Counting() : InputBoxGizmo(nullptr, "init", 0, false, kModeAny, false) {}
        void OnEditEnd() override { ++ends; }
        int ends = 0;
    };
    auto* field = Place(new Counting(), 0, 30, 100, 20);
    EXPECT_STREQ(field->GetText(), "init");
    field->variable.Assign("NAME");
    // Keyboard focus comes first and the sync then turns editing on, so both are needed before the
    // keys are sent.
    man_.SetKeyboardFocus(field);
    field->SyncWithData();
    EXPECT_EQ(field->editing, 1);
    // Both keys go in with one call and are handled in order: Backspace turns "init" into "ini",
    // then Enter ends the editing and gives up the keyboard focus.
    const uint16_t keys[] = {InputBoxGizmo::kKeyBackspace, InputBoxGizmo::kKeyEnter};
    EXPECT_TRUE(field->OnKeys(keys, 2));
    EXPECT_STREQ(field->GetText(), "ini");
    EXPECT_STREQ(man_.symbols.GetValue("NAME"), "ini");
    EXPECT_EQ(field->editing, 0);
    EXPECT_EQ(field->ends, 2);
    EXPECT_EQ(man_.GetKeyboardFocus(), nullptr);
    field->acceptsKeys = 0;
    EXPECT_FALSE(field->OnKeys(keys, 1));
    field->OnClick();
    EXPECT_STREQ(field->GetText(), "init") << "a click resets the field to its initial text";

    // The array has 8 bytes but the box is told 4, so the limit comes from the size passed in. One
    // of the 4 is the terminating zero, which leaves "abc" of "abcdef".
    char outside[8] = "old";
    field->SetBuffer(outside, 4);
    field->SetText("abcdef");
    EXPECT_STREQ(outside, "abc") << "an outside buffer of 4 holds 3 characters";
}

// Select counts rows from 1, while GetRowText, GetRowVariable and the index from FindRow count
// from 0. Select(3) therefore picks the third row, "10b", and Select(0) clears the selection and
// returns -1.
TEST_F(WidgetTest, SelectBoxRowsSelectSortAndTrim) {
    auto* box = Place(new SelectBoxGizmo(), 0, 0, 200, 100);
    box->variable.Assign("PICKED");
    for (const char* text : {"10", "9", "10b"}) {
        box->AddRow(text, nullptr, nullptr, nullptr, false);
    }
    EXPECT_EQ(box->AddRow(nullptr, nullptr, nullptr, nullptr, false), -1);
    EXPECT_EQ(box->Select(3, false), 0);
    EXPECT_STREQ(box->GetSelectedText(), "10b");
    EXPECT_EQ(box->Select(0, false), -1);
    EXPECT_EQ(box->GetSelectedIndex(), -1);
    EXPECT_EQ(box->Select(4, false), -1);

    struct Case {
        int kind;
        std::vector<std::string> order;
    };
    // By number, "10b" counts as 10 and ties with "10"; the two keep the order in which they were
    // added in both directions. By text, "9" sorts after "10b" because the first characters
    // decide.
    const Case cases[] = {
        {SelectBoxGizmo::kNumbersAscending, {"9", "10", "10b"}},
        {SelectBoxGizmo::kNumbersDescending, {"10", "10b", "9"}},
        {SelectBoxGizmo::kTextAscending, {"10", "10b", "9"}},
        {SelectBoxGizmo::kTextDescending, {"9", "10b", "10"}},
    };
    for (const Case& c : cases) {
        box->Clear();
        for (const char* text : {"10", "9", "10b"}) {
            box->AddRow(text, nullptr, nullptr, nullptr, false);
        }
        // Picks "9", the second row added. Sorting moves it to other places, and the selection has
        // to follow the row and not stay at position 2.
        box->Select(2, false);
        box->Sort(c.kind, -1);
        std::vector<std::string> order;
        for (int i = 0; i < box->RowCount(); ++i) {
            order.emplace_back(box->GetRowText(i));
        }
        EXPECT_EQ(order, c.order) << "kind " << c.kind;
        EXPECT_STREQ(box->GetSelectedText(), "9") << "the selected row stays selected";
    }

    box->Clear();
    // Tabs split a row's text into columns counted from 0: "Smith", "12", "Team". Column 3 does
    // not exist and gives null, whereas the variable of a row that does not exist gives an empty
    // string.
    box->AddRow("Smith\t12\tTeam", "10 100R", "FONTX", "driver 4", false);
    box->Select(1, false);
    EXPECT_STREQ(box->GetSelectedColumn(1), "12");
    EXPECT_STREQ(box->GetSelectedColumn(2), "Team");
    EXPECT_EQ(box->GetSelectedColumn(3), nullptr);
    EXPECT_STREQ(box->GetSelectedValue(), "driver 4");
    EXPECT_STREQ(box->GetRowVariable(0), "FONTX");
    EXPECT_STREQ(box->GetRowVariable(5), "");
    int index = -1;
    // The search ignores case and compares the whole row text, tabs included.
    EXPECT_NE(box->FindRow("SMITH\t12\tTEAM", &index), nullptr);
    EXPECT_EQ(index, 0);

    box->Clear();
    // Adding "d" to a box already holding the three rows allowed drops "a" from the front, so the
    // rows behind it move up by one.
    box->rowLimit = 3;
    for (const char* text : {"a", "b", "c", "d"}) {
        box->AddRow(text, nullptr, nullptr, nullptr, false);
    }
    EXPECT_EQ(box->RowCount(), 3);
    EXPECT_STREQ(box->GetRowText(0), "b") << "the oldest row went";
}

TEST_F(WidgetTest, AHeldStepButtonRepeatsAfterItsDelay) {
    struct Counting : SpinBoxGizmo {
        // Step is replaced so that it only records the direction, which lets the test see when a
        // step happens without any value behind it.
        Counting() : SpinBoxGizmo(0) {}
        void Step(bool forward) override { steps.push_back(forward); }
        int Activate() override {
            ++activations;
            return 0;
        }
        std::vector<bool> steps;
        int activations = 0;
    };
    auto* spin = Place(new Counting(), 100, 100, 200, 20);
    // The points are offsets from the gizmo's corner at x 100. Left of the value area a click
    // steps back, right of it a click steps forward, and inside it a click activates the editing.
    spin->points.Append(40, 0);   // value area from x 140
    spin->points.Append(160, 20); // to x 260
    PointAt(280, 110);
    EXPECT_EQ(spin->OnClick(), 0);
    EXPECT_EQ(spin->state, SpinBoxGizmo::kStateForwardPressed);
    EXPECT_EQ(spin->steps, std::vector<bool>{true});
    // The click itself made one step. At 0.1 s a frame, eight drags reach 0.8 s and the ninth 0.9
    // s, the first past 0.85 s. The bound of 20 frames ends the loop if no repeat comes.
    man_.SetFrameTime(0.1f);
    int frames = 0;
    while (spin->steps.size() == 1 && frames < 20) {
        spin->OnDrag();
        ++frames;
    }
    EXPECT_EQ(frames, 9) << "no repeat before 0.85 s";
    // One more frame of 0.1 s is enough for the third step, so after the first repeat the full
    // delay is not waited for again.
    spin->OnDrag();
    EXPECT_EQ(spin->steps.size(), 3u) << "then a step in every frame that passes 0.85 s again";
    EXPECT_EQ(spin->OnRelease(), 0);
    EXPECT_EQ(spin->state, SpinBoxGizmo::kStateReleased);

    PointAt(120, 110);
    spin->OnClick();
    EXPECT_EQ(spin->steps.back(), false);
    EXPECT_EQ(spin->state, SpinBoxGizmo::kStateBackPressed);
    PointAt(200, 110);
    spin->OnClick();
    EXPECT_EQ(spin->activations, 1);
    EXPECT_EQ(spin->editing, 1) << "a click in the value area edits";

    spin->SetDisabled(true);
    // Disabling and enabling reach the spin box's state through the sync, and the state is checked
    // only after it.
    spin->SyncWithData();
    EXPECT_EQ(spin->state, SpinBoxGizmo::kStateSpinDisabled);
    EXPECT_EQ(spin->OnClick(), -1);
    spin->SetDisabled(false);
    spin->SyncWithData();
    EXPECT_EQ(spin->state, 0);
}

TEST_F(WidgetTest, APictureSpinBoxWrapsAndScrollsForwardAcrossTheWrap) {
    PictureEntry pictures[3];
    auto* spin = Place(new PictureSpinBoxGizmo(), 0, 0, 100, 20);
    for (PictureEntry& entry : pictures) {
        spin->AddPicture(&entry);
    }
    EXPECT_EQ(spin->slotWidth, 5) << "pictures without a surface take the smallest slot";
    spin->SetSelected(2);
    // The middle of slot 2 is 2 * 5 + 2 = 12, so the scroll starts at rest on the selected
    // picture. The step forward then goes from the last picture to picture 0.
    spin->scrollPosition = 2 * 5 + 2;
    spin->Step(true);
    EXPECT_EQ(spin->GetSelected(), 0);
    man_.SetFrameTime(1.0f);
    // Taken after the step but before the sync: the step changes the selection at once, while the
    // scroll gets to its new place only in the sync. A frame of 1 s is long enough to finish the
    // scroll in one go.
    const int before = spin->scrollPosition;
    spin->SyncWithData();
    EXPECT_EQ(spin->scrollPosition, 2) << "forward across the wrap to the middle of slot 0";
    EXPECT_NE(before, spin->scrollPosition);
    spin->Clear();
    EXPECT_EQ(spin->GetSelected(), -1);
}

// Reads the knob through the base class. The small whole positions used here are exact in a
// double, so comparing the result with an int is fair.
double SliderPosition(const SliderGizmo* s) {
    return s->position;
}

TEST_F(WidgetTest, AValueSliderFollowsItsNumberAndWritesOnlyAKnobThePlayerMoves) {
    struct FloatSlider : ValueSliderGizmo {
        FloatSlider() : ValueSliderGizmo(0.0f, 1.0f) {}
        void* GetValuePointer() override { return &value; }
        float value = 0.503f;
    };
    auto* slider = Place(new FloatSlider(), 0, 0, 120, 20);
    slider->points.Append(10, 0);
    slider->points.Append(110, 20); // a 100-pixel track
    // Following the number moves only the knob: a number off the track's pixel grid or outside the range
    // stays as it is, the knob at the nearest pixel or at that end of the track.
    struct Shown {
        float value;
        int position;
    };
    for (const Shown& shown : {Shown{0.503f, 50}, Shown{1.7f, 100}, Shown{-0.4f, 0}, Shown{0.5f, 50}}) {
        slider->value = shown.value;
        // Repeated syncs would expose a rounding that is written back: 0.503 on 100 pixels shows
        // at 50, and writing that back would turn the number into 0.5.
        for (int frame = 0; frame < 3; ++frame) {
            slider->SyncWithData();
        }
        EXPECT_EQ(SliderPosition(slider), shown.position) << shown.value;
        EXPECT_EQ(slider->value, shown.value);
    }

    // Dragging moves the knob to the pointer and writes the number.
    PointAt(80, 10);
    // The track starts at x 10, so the pointer at 80 puts the knob at 70 and the number at 70 /
    // 100 = 0.7. The drag to x 500 stops at the track's end, 100.
    slider->OnClick();
    EXPECT_TRUE(slider->dragging);
    EXPECT_EQ(slider->position, 70);
    EXPECT_FLOAT_EQ(slider->value, 0.7f);
    PointAt(500, 10);
    slider->OnDrag();
    EXPECT_EQ(slider->position, 100);
    slider->OnRelease();
    EXPECT_FALSE(slider->dragging);
    // A click above the grab band starts no drag and leaves the knob.
    PointAt(30, 30);
    slider->OnClick();
    EXPECT_FALSE(slider->dragging);
    EXPECT_EQ(slider->position, 100);

    struct IntSlider : ValueSliderGizmo {
        // GetValuePointer returns an untyped pointer, so integerValue has to be set for a number
        // stored as an int32_t.
        IntSlider() : ValueSliderGizmo(0.0f, 10.0f) { integerValue = true; }
        void* GetValuePointer() override { return &value; }
        int32_t value = 4;
    };
    auto* ints = Place(new IntSlider(), 0, 50, 120, 20);
    ints->points.Append(10, 0);
    ints->points.Append(110, 20);
    ints->SyncWithData();
    EXPECT_EQ(ints->position, 40);
    // The right arrow adds 1, which on a range of 0 to 10 over 100 pixels moves the knob from 40
    // to 50. The second code in the array does not change the number.
    const uint16_t right[] = {ValueSliderGizmo::kKeyRight, 30};
    EXPECT_TRUE(ints->OnKeys(right, 2));
    EXPECT_EQ(ints->value, 5);
    EXPECT_EQ(ints->position, 50);
    ints->value = 10;
    ints->SyncWithData();
    ints->OnKeys(right, 1);
    EXPECT_EQ(ints->value, 10) << "the arrow keys keep the number inside the range";
    EXPECT_EQ(ints->position, 100);
    const uint16_t left[] = {ValueSliderGizmo::kKeyLeft};
    ints->value = 0;
    ints->OnKeys(left, 1);
    EXPECT_EQ(ints->value, 0);
    ints->value = 14;
    ints->SyncWithData();
    EXPECT_EQ(ints->value, 14) << "shown at the end, not bounded";
    EXPECT_EQ(ints->position, 100);
    // One step down from 14 is 13, still above the range, so the result is 10. Bounding first and
    // stepping afterwards would give 9.
    ints->OnKeys(left, 1);
    EXPECT_EQ(ints->value, 10) << "the player's step brings it onto the track";

    // Has neither a number to follow nor a range with any width, since both ends are 1. The sync
    // puts the knob at 0 and disables the slider.
    struct Unbound : ValueSliderGizmo {
        Unbound() : ValueSliderGizmo(1.0f, 1.0f) {}
        void* GetValuePointer() override { return nullptr; }
    };
    auto* unbound = Place(new Unbound(), 0, 80, 120, 20);
    unbound->position = 30;
    unbound->SyncWithData();
    EXPECT_EQ(unbound->position, 0);
    EXPECT_TRUE(unbound->IsDisabled());
}

TEST_F(WidgetTest, ACheckBoxTogglesInsideItsBoxAndKeepsAThirdValue) {
    auto* box = Place(new CheckBoxGizmo(), 0, 0, 100, 20);
    // The two points bound the part that reacts to clicks, 20 x 20 at the left of a gizmo 100
    // wide. The pointer at x 50 is inside the gizmo but outside that part.
    box->points.Append(0, 0);
    box->points.Append(20, 20);
    box->caption2.Assign("R");
    box->Refresh();
    EXPECT_EQ(box->state, CheckBoxGizmo::kUnchecked);
    EXPECT_EQ(box->labelAlignment, 2);
    EXPECT_FALSE(box->IsChecked());
    PointAt(10, 10);
    box->OnClick();
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(box->state, CheckBoxGizmo::kChecked);
    box->OnClick();
    EXPECT_FALSE(box->IsChecked());
    PointAt(50, 10);
    box->OnClick();
    EXPECT_FALSE(box->IsChecked()) << "a click on the label changes nothing";
    // A click updates value and picture state together, but SetChecked changes only the value, so
    // the two may differ until the next refresh.
    box->SetChecked(true);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(box->state, CheckBoxGizmo::kUnchecked) << "the picture follows at the next refresh";
    // A click does not turn the third value into checked or unchecked, even inside the box.
    box->value = CheckBoxGizmo::kThird;
    PointAt(10, 10);
    box->OnClick();
    EXPECT_EQ(box->value, CheckBoxGizmo::kThird);
}

TEST_F(WidgetTest, DropDownMenuSpinBoxStepsWrapAndTheMenuOpens) {
    auto* set = new AttributeSet(&man_);
    set->SetName("DD");
    // Point 0 at 50, 10 divides the widget: right of x 50 steps forward, left of it steps back,
    // and while the menu is open, a pointer past y 10 is over the lower part.
    for (const auto& p : {std::pair{50, 10}, std::pair{0, 0}, std::pair{100, 20}, std::pair{5, 5},
                          std::pair{0, 30}, std::pair{0, 50}}) {
        set->offsets.Append(p.first, p.second);
    }
    man_.attributeSets.Append(set);
    auto* dd = Place(new DropDownMenuSpinBoxGizmo(), 0, 0, 100, 20);
    dd->attributeSet = set;
    dd->AddItem("one");
    dd->AddItem("two");
    EXPECT_EQ(dd->MenuRows(), 2);
    int t = 600;
    int b = 0;
    int l = 800;
    int r = 0;
    dd->DrawContents(t, b, l, r); // caches the points
    // With two items both directions wrap: forward from 1 gives 0, and the later click on the left
    // goes back from 0 to 1.
    dd->selected = 1;
    PointAt(70, 10);
    dd->OnClick();
    EXPECT_EQ(dd->selected, 0) << "forward from the last item wraps";
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kRightPressed);
    dd->OnRelease();
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kOverRight);
    PointAt(20, 10);
    dd->SyncWithData();
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kOverLeft);
    dd->OnClick();
    EXPECT_EQ(dd->selected, 1);
    dd->state = 0;
    dd->OnRightClick();
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kOpen);
    PointAt(20, 15);
    dd->SyncWithData();
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kOverLower) << "below point 0 y while open";
    dd->OnRightClick();
    EXPECT_EQ(dd->state, DropDownMenuSpinBoxGizmo::kClosed);
}

TEST_F(WidgetTest, ADropDownOpensOnClickAndStaysOpenOverItsItems) {
    auto* dd = Place(new DropDownGizmo(), 0, 0, 50, 20);
    auto* item = new ScrollBoxItem();
    // The item covers y 30 to 50 and leaves a gap below the button, which ends at 20. The pointer
    // at 25, 40 is therefore over the item and not over the button.
    item->SetPosition(0, 30);
    item->width = 50;
    item->height = 20;
    dd->AddItem(item, true);
    EXPECT_EQ(item->visible, 0);
    struct Step {
        int from;
        int event; // 0 click, 1 release, 2 enter
        int to;
    };
    // Read in order, the first five steps are one round: enter, press, release to open, press
    // again, release to close. The last enters a list that is already open. The item is visible
    // exactly when the resulting state is 3 or more.
    const Step steps[] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 4}, {4, 0, 5}, {5, 1, 1}, {3, 2, 4}};
    for (const Step& s : steps) {
        dd->SetState(s.from);
        if (s.event == 0) {
            dd->OnClick();
        } else if (s.event == 1) {
            dd->OnRelease();
        } else {
            dd->OnMouseEnter();
        }
        EXPECT_EQ(dd->state, s.to) << s.from << " event " << s.event;
        EXPECT_EQ(item->visible != 0, s.to >= 3);
    }
    dd->SetState(4);
    PointAt(25, 40);
    dd->OnMouseLeave();
    EXPECT_EQ(dd->state, 4) << "left over an item it stays open";
    dd->SyncWithData();
    EXPECT_EQ(dd->state, 4);
    // The pointer is now over neither the button nor the item, and the sync, not a leave event,
    // closes the list and hides the item.
    PointAt(300, 300);
    dd->SyncWithData();
    EXPECT_EQ(dd->state, 0);
    EXPECT_EQ(item->visible, 0);
}

TEST_F(WidgetTest, MoviesAndScenesThatDoNotOpenLeaveTheirGizmosEmpty) {
    auto* movie = Place(new BinkAnimationGizmo(), 0, 0, 100, 100);
    movie->caption1.Assign("NoSuchMovie");
    movie->Refresh();
    EXPECT_NE(movie->openResult, 0);
    EXPECT_EQ(movie->video, nullptr);
    // The name is recorded even though the open failed, so loadedName does not mean that a video
    // exists; video and openResult tell that.
    EXPECT_STREQ(movie->loadedName.Text(), "NoSuchMovie");
    int t = 600;
    int b = 0;
    int l = 800;
    int r = 0;
    movie->caption1.Assign("NOSUCHMOVIE");
    // Drawing reopens the movie by itself when caption1 differs from the recorded name, without a
    // call to Refresh. A failed open still lets the drawing return 0.
    EXPECT_EQ(movie->DrawContents(t, b, l, r), 0);
    EXPECT_STREQ(movie->loadedName.Text(), "NOSUCHMOVIE") << "another case opens again";
    // A name too long for the folder's path field is not tried under the folder, and nothing overflows.
    movie->caption1.Assign(std::string(400, 'm').c_str());
    movie->Refresh();
    EXPECT_EQ(movie->video, nullptr);

    auto* button = Place(new BinkButtonGizmo(), 0, 0, 100, 100);
    button->caption2.Assign("NoSuchMovie");
    EXPECT_TRUE(button->Load());
    PointAt(10, 10);
    button->OnClick();
    EXPECT_TRUE(button->playing);
    // The second click comes while playing is already set, so it takes the rewind path.
    button->OnClick();
    EXPECT_TRUE(button->playing) << "a rewind that cannot load leaves the flag";

    auto* object = Place(new Object3DGizmo(), 0, 0, 100, 100);
    object->SyncWithData();
    EXPECT_EQ(object->scene, nullptr) << "no scene name, no load";
    object->caption2.Assign("missing.scn");
    // The scene name is recorded although the load fails, while scene and view stay null. Drawing
    // and ticking have to cope with both being null.
    object->SyncWithData();
    EXPECT_STREQ(object->sceneName.Text(), "missing.scn");
    EXPECT_EQ(object->scene, nullptr);
    EXPECT_EQ(object->view, nullptr);
    // LoadScene returns true on failure, the reverse of what its name suggests to a caller.
    EXPECT_FALSE(object->LoadScene() == false) << "a scene that does not load reports failure";
    EXPECT_EQ(object->DrawContents(t, b, l, r), 0);
    EXPECT_TRUE(object->Tick());
}

TEST_F(WidgetTest, ATextBoxWrapsAtLineFeedsAndKeepsThem) {
    auto* box = Place(new TextBoxGizmo(), 0, 0, 100, 100);
    box->Wrap("one two\nthree");
    ASSERT_EQ(box->lines.size(), 2u);
    EXPECT_STREQ(box->lines[0].Text(), "one two\n");
    EXPECT_STREQ(box->lines[1].Text(), "three");
    // Dragging scrolls only a text that overflowed, a line per move of more than 10 pixels in a frame.
    box->linesPerPage = 0;
    // The click starts the drag, and later syncs compare pointer positions. From y 50 to 30 is a
    // move of 20 pixels and scrolls one line, not two.
    box->OnClick();
    PointAt(10, 50);
    box->SyncWithData();
    PointAt(10, 30);
    box->SyncWithData();
    EXPECT_EQ(box->firstLine, 0);
    box->overflow = 1;
    // Going back to y 50 leaves the first line at 0, the top; only the move up to 30 counts, which
    // gives 1.
    PointAt(10, 50);
    box->SyncWithData();
    PointAt(10, 30);
    box->SyncWithData();
    EXPECT_EQ(box->firstLine, 1);
    box->OnRelease();
    EXPECT_EQ(box->dragging, 0);
}

// Seven items of 30 x 20 with gaps of 5 in a view of 100 x 50: two columns, four rows of which two show.
TEST_F(WidgetTest, AScrollBoxLaysItsItemsOnAGridScrollsThemAndSelectsOne) {
    auto* box = Place(new ScrollBoxGizmo(), 0, 0, 200, 100);
    // Points 4 and 5 are the view's corners in page coordinates, not offsets: the second box
    // below, placed at y 200, uses 200 and 300.
    box->pointX[4] = 10;
    box->pointY[4] = 10;
    box->pointX[5] = 110;
    box->pointY[5] = 60;
    box->columnGap = 5;
    box->rowGap = 5;
    for (int k = 0; k < 7; ++k) {
        auto* item = new ScrollBoxItem();
        item->width = 30;
        item->height = 20;
        item->name.Assign(("item" + std::to_string(k)).c_str());
        box->AddItem(item, true);
    }
    EXPECT_EQ(box->scrollState, ScrollBoxGizmo::kNoScrolling);
    box->ComputeGrid();
    // Three columns would need 3 * 30 + 2 * 5 = 100, the full width, and still only two are made.
    // Seven items in two columns take four rows.
    EXPECT_EQ(box->columns, 2);
    EXPECT_EQ(box->rows, 4);
    EXPECT_EQ(box->lastScroll, 50) << "the last two rows of 25 pixels come into view";
    EXPECT_EQ(box->scrollState, ScrollBoxGizmo::kIdle) << "taller than the view: scrolling is possible";
    using Point = std::pair<int, int>;
    const auto at = [box](int k) { return Point(box->Item(k)->x, box->Item(k)->y); };
    EXPECT_EQ(at(0), Point(10, 10));
    // Item 3 is in row 1, column 1: x is 10 + 35 = 45 and y is 10 + 25 = 35.
    EXPECT_EQ(at(3), Point(45, 35));
    EXPECT_EQ(at(6), Point(10, 85));

    // The step is 10 and the wheel moves 32, so the positions run 10, 42 and then 50, where 74 is
    // cut to lastScroll. Scrolling shifts the items themselves: item 6 goes from y 85 to 75.
    box->ScrollDown(-1);
    EXPECT_EQ(box->scroll, 10) << "a negative amount is the step";
    EXPECT_EQ(at(6), Point(10, 75));
    box->OnWheelBack();
    EXPECT_EQ(box->scroll, 42);
    box->OnWheelBack();
    EXPECT_EQ(box->scroll, 50) << "no further than the last row";
    box->ScrollUp(1000);
    EXPECT_EQ(box->scroll, 0);
    box->alignment = 1;
    box->PositionItems();
    EXPECT_EQ(at(0).first, 27) << "centred: half of the free width 100 - (30 + 5 + 30)";
    box->alignment = 2;
    box->PositionItems();
    // Item 1 ends at 105, one column gap short of the view's edge at 110, whereas centring leaves
    // the last gap out of its width.
    EXPECT_EQ(at(1).first, 75);
    box->alignment = 0;
    box->PositionItems();

    // The item under the pointer is hovered, names the box's tool tip and is selected by a click.
    PointAt(50, 40);
    box->SyncWithData();
    EXPECT_EQ(box->hoveredItem, 3);
    EXPECT_STREQ(box->toolTip.Text(), "item3");
    box->OnClick();
    box->OnRelease();
    EXPECT_EQ(box->GetSelectedItem(), box->Item(3));
    EXPECT_EQ(box->scrollState, ScrollBoxGizmo::kIdle);
    box->OnMouseLeave();
    EXPECT_EQ(box->hoveredItem, -1);

    // Drawn, the items wholly below the view are hidden; the others show.
    int t = 0;
    int b = 0;
    int l = 0;
    int r = 0;
    box->DrawContents(t, b, l, r);
    EXPECT_EQ(box->Item(0)->visible, 1);
    // Item 5 starts at y 60, exactly the view's lower edge, and still counts as showing; item 6 at
    // y 85 does not.
    EXPECT_EQ(box->Item(5)->visible, 1);
    EXPECT_EQ(box->Item(6)->visible, 0);
    // Two turns from 0 give 32 and then 50, not 64. Item 0 is then at y -40 and item 6 at y 35.
    box->OnWheelBack();
    box->OnWheelBack();
    box->DrawContents(t, b, l, r);
    EXPECT_EQ(box->Item(0)->visible, 0) << "scrolled wholly above the view";
    EXPECT_EQ(box->Item(6)->visible, 1);

    // Items that fit need no scrolling: the state stays.
    auto* small = Place(new ScrollBoxGizmo(), 0, 200, 200, 100);
    small->pointX[4] = 0;
    small->pointY[4] = 200;
    small->pointX[5] = 200;
    small->pointY[5] = 300;
    auto* one = new ScrollBoxItem();
    one->width = 30;
    one->height = 20;
    small->AddItem(one, true);
    small->ComputeGrid();
    EXPECT_EQ(small->scrollState, ScrollBoxGizmo::kNoScrolling);
    EXPECT_EQ(small->lastScroll, 0);
}

} // namespace
