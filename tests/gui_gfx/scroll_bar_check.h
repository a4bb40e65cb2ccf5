// A scrolled list of the demo's menus as a player without a mouse wheel uses it: the bar drawn down the
// list's right edge, clicks on its track paging to the first and to the last row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gui/select_box.h"
#include "gui_fixture.h"
#include "lib/menu_content_weekend.h"

namespace guigfx {

constexpr uint32_t kBarThumbColour = 0xE0E8FF;
constexpr uint32_t kBarTrackColour = 0x304060;

// The list has more rows than it shows and a scroll bar down its right edge, left of which its rows keep;
// clicks on the track above the thumb page up to the first row, and under it down until the last row shows.
// draw runs a frame and reads the screen back; click presses and lets go the left button at a point.
inline void ExpectScrollBarReachesLastRow(SelectBoxGizmo* box, const std::function<Picture()>& draw,
                                          const std::function<void(int, int)>& click) {
    ASSERT_NE(box, nullptr);
    draw();
    ASSERT_GT(box->visibleRows, 0);
    ASSERT_LT(box->visibleRows, box->RowCount()) << "the box shows every row: nothing to scroll";

    // The bar: its track down the box's right edge.
    int barX = 0;
    int barTop = 0;
    int barEndX = 0;
    int barBottom = 0;
    ASSERT_TRUE(box->GetPoint(0, barX, barTop) && box->GetPoint(1, barEndX, barBottom)) << "no scroll bar";
    const int middle = barX + tools::kGridBarWidth / 2;
    EXPECT_LE(barX + tools::kGridBarWidth, box->right);
    // A list that shows its newest rows at the bottom pages up to its first.
    for (int n = 0; n < box->RowCount() && box->firstRow > 0; ++n) {
        click(middle, barTop + 2);
    }
    ASSERT_EQ(box->firstRow, 0);
    // The thumb at the track's top.
    Picture drawn = draw();
    EXPECT_EQ(At(drawn, middle, barTop + 4), kBarThumbColour) << std::hex << At(drawn, middle, barTop + 4);
    EXPECT_EQ(At(drawn, middle, barBottom - 4), kBarTrackColour)
        << std::hex << At(drawn, middle, barBottom - 4);
    // The rows keep left of it.
    ASSERT_NE(box->Row(0), nullptr);
    EXPECT_LE(box->Row(0)->right, barX);

    // Clicks on the track under the thumb page down until the last row shows, drawn inside the box.
    const int last = box->RowCount() - 1;
    for (int n = 0; n < box->RowCount() && box->firstRow + box->visibleRows <= last; ++n) {
        click(middle, barBottom - 2);
    }
    EXPECT_EQ(box->firstRow + box->visibleRows - 1, last);
    drawn = draw();
    ASSERT_NE(box->Row(last), nullptr);
    EXPECT_GE(box->Row(last)->top, box->top);
    EXPECT_LE(box->Row(last)->bottom, box->bottom);
    // The thumb has gone down to the track's end.
    EXPECT_EQ(At(drawn, middle, barBottom - 4), kBarThumbColour)
        << std::hex << At(drawn, middle, barBottom - 4);
}

} // namespace guigfx
