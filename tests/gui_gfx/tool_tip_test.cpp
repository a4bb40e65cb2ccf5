#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "gui/app_gizmo_man.h"
#include "gui/media_gizmo.h"
#include "lib/images.h"
#include "lib/menu_content.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

// The demo's menus read from the demo options folder and run frame by frame as the front end runs them: the
// pointer held still over a gizmo with a tool tip, then moved away, the screen read back each time.
class ToolTipTest : public DemoScriptTest {
protected:
    // Front-end frames of the given length with the pointer still at the point and the left button as given;
    // BBUF after the last.
    Picture Frames(int x, int y, int count, double seconds, bool down = false) {
        for (int i = 0; i < count; ++i) {
            Frame(x, y, seconds, down);
        }
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    }
    void Frame(int x, int y, double seconds, bool down = false) {
        SetPointer(x, y, down);
        gClock.frameTime = seconds;
        app_->Update();
        EXPECT_EQ(app_->Draw(false), 0);
    }
};

// Where a tip box is drawn in a band under a gizmo: its fill's pixels, their bounds, and the white text
// pixels within those bounds with the columns they span.
struct TipBox {
    int fill = 0;
    int left = kWidth;
    int right = 0;
    int top = kHeight;
    int bottom = 0;
    int text = 0;
    int textLeft = kWidth;
    int textRight = 0;
};

TipBox FindTipBox(const Picture& picture, int bandTop, int bandBottom) {
    TipBox box;
    for (int y = std::max(bandTop, 0); y < std::min(bandBottom, kHeight); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (At(picture, x, y) == tools::kToolTipFill) {
                ++box.fill;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            if (At(picture, x, y) == 0xFFFFFFu) {
                ++box.text;
                box.textLeft = std::min(box.textLeft, x);
                box.textRight = std::max(box.textRight, x + 1);
            }
        }
    }
    return box;
}

// On the main menu, an options page, the session monitor (the other layer) and a client's grid page, the
// pointer held over a gizmo brings its tip after the delay: the text in white in a dark box just under the
// gizmo, around the pointer, box and text wholly on the screen; nothing before the delay, and nothing left of
// it once the pointer has moved to bare page. The grid's Drive has a tip wider than the screen; its Leave, by
// the right edge, one that would run off the screen if it stood centred on a pointer at the button's end.
TEST_F(ToolTipTest, TheHoveredGizmosTipShowsUnderItAfterTheDelayAndGoesWhenThePointerLeaves) {
    struct Case {
        const char* page;
        const char* gizmo;
        bool atRightEnd = false; // the pointer near the gizmo's right end rather than its left
    };
    const Case cases[] = {
        {"MAIN MENU", "Quick Race"},
        {"OPTIONS", "OPTIONS Game"},
        {"MONITORPAGE", "DRIVE"},
        {"MPCLIENTGRID", "MPCLIENTGRID DRIVE"},
        {"MPCLIENTGRID", "MP CLIENT GRID LEAVE", true},
    };
    constexpr double kFrame = 0.05;
    const int beforeDelay = static_cast<int>(app_->ToolTipDelay() / kFrame) - 2;
    const int grown = static_cast<int>((app_->ToolTipDelay() + app_->ToolTipGrowTime()) / kFrame) + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gizmo);
        ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        Gizmo* gizmo = app_->FindGizmo(c.gizmo);
        ASSERT_NE(gizmo, nullptr);
        ASSERT_FALSE(gizmo->toolTip.Empty());
        app_->SetFullRedraw(true);
        // Bare page left of the page's buttons and lists.
        Frames(20, 300, 3, kFrame);

        const int x = c.atRightEnd ? gizmo->right - 10 : gizmo->left + 30;
        const int y = (gizmo->top + gizmo->bottom) / 2;
        const int bandTop = gizmo->bottom + 1;
        const int bandBottom = gizmo->bottom + 60;
        Picture picture = Frames(x, y, beforeDelay, kFrame);
        EXPECT_EQ(FindTipBox(picture, bandTop, bandBottom).fill, 0) << "before the delay";

        picture = Frames(x, y, grown, kFrame);
        const TipBox box = FindTipBox(picture, bandTop, bandBottom);
        EXPECT_GT(box.fill, 300) << "the box";
        EXPECT_GT(box.text, 40) << "the tip's text in it";
        EXPECT_GE(box.top, gizmo->bottom) << "under the gizmo";
        EXPECT_LE(box.top, gizmo->bottom + 10) << "just under it";
        if (const char* dump = std::getenv("VARONDA_TOOL_TIP_PNG")) {
            tools::Image image(kWidth, kHeight);
            for (int32_t yy = 0; yy < kHeight; ++yy) {
                for (int32_t xx = 0; xx < kWidth; ++xx) {
                    image.At(xx, yy) = 0xFF000000u | At(picture, xx, yy);
                }
            }
            ASSERT_TRUE(tools::WriteFileBytes(std::string(dump) + c.gizmo + ".png", tools::EncodePng(image)));
        }
        EXPECT_LT(box.left, x);
        EXPECT_GT(box.right, x);
        EXPECT_GT(box.right - box.left, 40);
        EXPECT_GT(box.left, 0) << "the box's left edge on the screen";
        EXPECT_LT(box.right, kWidth) << "its right edge on the screen";
        EXPECT_LT(box.bottom, kHeight) << "its bottom edge on the screen";
        EXPECT_GT(box.textLeft, box.left) << "the text's first character in the box";
        EXPECT_LT(box.textRight, box.right) << "its last character in the box";

        picture = Frames(20, 300, 3, kFrame);
        EXPECT_EQ(FindTipBox(picture, bandTop, bandBottom).fill, 0) << "gone with the pointer";
    }
}

// A click on a gizmo whose tip shows leads to another page: the tip goes with the page it belongs to, read
// back in the frame of the click's release. Resting on the new page brings no tip back but that of the new
// page's gizmo under the pointer, if it has one.
TEST_F(ToolTipTest, ATipGoesWithItsPageWhenAClickLeadsToAnother) {
    struct Case {
        const char* page;
        const char* gizmo;
        const char* next;       // the page the click leads to
        const char* nextTipped; // the gizmo of that page under the pointer with a tip, or null
    };
    const Case cases[] = {
        {"MAIN MENU", "Quick Race", "SELECTCIRCUITPAGE", nullptr},
        {"OPTIONS", "OPTIONS Game", "GAME OPTIONS", "GAME OPTIONS RECORD HOTLAPS"},
    };
    constexpr double kFrame = 0.05;
    const int grown = static_cast<int>((app_->ToolTipDelay() + app_->ToolTipGrowTime()) / kFrame) + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        Gizmo* gizmo = app_->FindGizmo(c.gizmo);
        ASSERT_NE(gizmo, nullptr);
        app_->SetFullRedraw(true);
        Frames(20, 300, 3, kFrame);
        const int x = gizmo->left + 30;
        const int y = (gizmo->top + gizmo->bottom) / 2;
        Picture picture = Frames(x, y, grown, kFrame);
        ASSERT_GT(FindTipBox(picture, gizmo->bottom + 1, gizmo->bottom + 60).fill, 300) << "the tip shows";

        Frames(x, y, 1, kFrame, true);
        picture = Frames(x, y, 1, kFrame);
        ASSERT_STREQ(app_->GetCurrentPageName(), c.next) << "the click leads to another page";
        EXPECT_EQ(FindTipBox(picture, 0, kHeight).fill, 0) << "in the frame of the click";

        picture = Frames(x, y, grown, kFrame);
        if (c.nextTipped == nullptr) {
            EXPECT_EQ(FindTipBox(picture, 0, kHeight).fill, 0) << "resting on the new page, after the delay";
            EXPECT_EQ(app_->GetToolTipTarget(), nullptr);
        } else {
            EXPECT_EQ(app_->GetToolTipTarget(), app_->FindGizmo(c.nextTipped))
                << "its own tip, after the delay";
        }
    }
}

// The monitor's Finish Session has a tip; the help line above it and the page's title have none. Once the
// tip shows whole, the pointer goes from the button to the help line, to the title and back to the button, a
// move each frame or two: in every frame the tip is drawn whole, its text in it, where it was. A change of
// gizmo takes time off the hover time, but does not make a tip that has grown grow again from a smaller box.
TEST_F(ToolTipTest, AWholeTipKeepsItsTextWhileThePointerMovesOverGizmosWithoutATip) {
    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    const Gizmo* finish = app_->FindGizmo("FINISH SESSION");
    const Gizmo* help = app_->FindGizmo("MONITOR HELP");
    const Gizmo* title = app_->FindGizmo("MONITORPAGE TITLE");
    ASSERT_NE(finish, nullptr);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(title, nullptr);
    ASSERT_FALSE(finish->toolTip.Empty());
    ASSERT_TRUE(help->toolTip.Empty());
    ASSERT_TRUE(title->toolTip.Empty());
    constexpr double kFrame = 1.0 / 60.0;
    const int grown = static_cast<int>((app_->ToolTipDelay() + app_->ToolTipGrowTime()) / kFrame) + 2;
    app_->SetFullRedraw(true);
    Frames(20, 300, 3, kFrame);
    const int x = (finish->left + finish->right) / 2;
    const TipBox whole = FindTipBox(Frames(x, (finish->top + finish->bottom) / 2, grown, kFrame), 0, kHeight);
    ASSERT_GT(whole.fill, 300);
    ASSERT_GT(whole.text, 40);

    const Gizmo* path[] = {help, title, help, finish};
    for (const Gizmo* over : path) {
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(std::string(over->name.Text()) + ", frame " + std::to_string(frame));
            const TipBox box =
                FindTipBox(Frames(x + frame, (over->top + over->bottom) / 2, 1, kFrame), 0, kHeight);
            EXPECT_EQ(app_->GetToolTipTarget(), finish);
            EXPECT_EQ(box.fill, whole.fill);
            EXPECT_EQ(box.text, whole.text);
            EXPECT_EQ(box.left, whole.left);
            EXPECT_EQ(box.top, whole.top);
        }
    }
}

// The tip as drawn in BBUF around the layer's tip gizmo, a few pixels beyond its rectangle on each side: the
// box's fill, and the white text pixels inside it with the columns and rows they span. Only these pixels are
// read: the whole picture, read for each of hundreds of tips, would take most of the test's time.
struct DrawnTip {
    int fill = 0;
    int left = kWidth;
    int right = 0;
    int top = kHeight;
    int bottom = 0;
    int text = 0;
    int textLeft = kWidth;
    int textRight = 0;
    int textTop = kHeight;
    int textBottom = 0;
};

DrawnTip ReadDrawnTip(const Gizmo& tip) {
    constexpr int kMargin = 3;
    const int x0 = std::max(tip.left - kMargin, 0);
    const int x1 = std::min(tip.right + kMargin, kWidth);
    const int y0 = std::max(tip.top - kMargin, 0);
    const int y1 = std::min(tip.bottom + kMargin, kHeight);
    DrawnTip drawn;
    Texture* bbuf = gGizmoDraw.GetBBufTexture();
    gfx::LockedRect locked;
    EXPECT_EQ(bbuf->systemTexture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    const auto pixel = [&locked](int x, int y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                              static_cast<size_t>(y) * static_cast<size_t>(locked.pitch));
        return row[x] & 0xFFFFFFu;
    };
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (pixel(x, y) == tools::kToolTipFill) {
                ++drawn.fill;
                drawn.left = std::min(drawn.left, x);
                drawn.right = std::max(drawn.right, x + 1);
                drawn.top = std::min(drawn.top, y);
                drawn.bottom = std::max(drawn.bottom, y + 1);
            }
        }
    }
    for (int y = drawn.top; y < drawn.bottom; ++y) {
        for (int x = drawn.left; x < drawn.right; ++x) {
            if (pixel(x, y) == 0xFFFFFFu) {
                ++drawn.text;
                drawn.textLeft = std::min(drawn.textLeft, x);
                drawn.textRight = std::max(drawn.textRight, x + 1);
                drawn.textTop = std::min(drawn.textTop, y);
                drawn.textBottom = std::max(drawn.textBottom, y + 1);
            }
        }
    }
    bbuf->systemTexture->UnlockRect(0);
    return drawn;
}

// A point of the gizmo as drawn where the pointer reaches it rather than a gizmo laid over it, its middle
// when that will do; false when there is none.
bool PointOn(AppGizmoMan& menus, const Gizmo& gizmo, int& x, int& y) {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    gizmo.GetExtent(top, bottom, left, right);
    x = (left + right) / 2;
    y = (top + bottom) / 2;
    SetPointer(x, y, false);
    menus.ReadPointer();
    if (menus.HitTest() == &gizmo) {
        return true;
    }
    for (y = std::max(gizmo.top, 0); y <= std::min(gizmo.bottom, kHeight - 1); y += 2) {
        for (x = std::max(gizmo.left, 0); x <= std::min(gizmo.right, kWidth - 1); x += 2) {
            SetPointer(x, y, false);
            menus.ReadPointer();
            if (menus.HitTest() == &gizmo) {
                return true;
            }
        }
    }
    return false;
}

// Every gizmo with a tip on every page of the demo's menus, pointed at until its tip has grown, shows its own
// tip whole: the box near the gizmo and on the screen, and in it the text in white at the width it measures
// in the tip font, a text wider than the screen on two lines or more. Hidden gizmos (rows a settings box has
// scrolled out of view, the season preview without a season) cannot be pointed at and are left out.
TEST_F(ToolTipTest, EveryGizmoShownWithATipShowsItsWholeTextInItsBox) {
    const double grown = app_->ToolTipDelay() + app_->ToolTipGrowTime();
    constexpr double kMove = 0.001;
    const int lineWidth = GizmoMan::kScreenWidth - ToolTipGizmo::kPadX;
    int pointed = 0;
    for (int i = 0; i < app_->LayerCount(); ++i) {
        GizmoLayer* layer = app_->LayerAt(i);
        const ToolTipGizmo* tip = nullptr;
        for (const Gizmo* gizmo = layer->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
            if (const auto* found = dynamic_cast<const ToolTipGizmo*>(gizmo); found != nullptr) {
                tip = found;
            }
        }
        ASSERT_NE(tip, nullptr) << layer->Name();
        for (GizmoPage* page = layer->firstPage; page != nullptr; page = page->nextPage) {
            ASSERT_EQ(app_->DoPage(page->Name(), GizmoMan::kTransitionNone), 1);
            app_->SetFullRedraw(true);
            // Drawn once, as the player first sees it: what a gizmo draws is where the pointer finds it. The
            // frames that only move the pointer are short, so that the hover time runs on from gizmo to gizmo
            // as a player's pointer keeps it, and each tip after the first shows in two frames.
            Frame(0, 0, kMove);
            for (Gizmo* gizmo = page->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
                if (gizmo->toolTip.Empty() || !gizmo->IsVisible()) {
                    continue;
                }
                SCOPED_TRACE(std::string(page->Name()) + " / " + gizmo->name.Text());
                int x = 0;
                int y = 0;
                if (!PointOn(*app_, *gizmo, x, y)) {
                    ADD_FAILURE() << "no point of the gizmo reaches it";
                    continue;
                }
                ++pointed;
                Frame(x, y, kMove);
                for (int frame = 0; frame < 3 && !(tip->source == gizmo && tip->whole); ++frame) {
                    Frame(x, y, grown);
                }
                EXPECT_EQ(app_->GetToolTipTarget(), gizmo);
                const DrawnTip drawn = ReadDrawnTip(*tip);
                if (drawn.fill == 0 || drawn.text == 0) {
                    ADD_FAILURE() << "a box of " << drawn.fill << " pixels with " << drawn.text
                                  << " pixels of text for \"" << gizmo->toolTip.Text() << "\"";
                    continue;
                }
                app_->LoadFont(app_->ToolTipFont());
                app_->SetCurrentFont(app_->ToolTipFont());
                int width = 0;
                int lineHeight = 0;
                app_->MeasureText(gizmo->toolTip.Text(), &width, &lineHeight, true);
                EXPECT_GE(drawn.top, std::min(gizmo->top, kHeight - (drawn.bottom - drawn.top)))
                    << "near the gizmo";
                EXPECT_LE(drawn.top, gizmo->bottom + 10) << "near the gizmo";
                EXPECT_GE(drawn.left, 0);
                EXPECT_LE(drawn.right, kWidth);
                EXPECT_LE(drawn.bottom, kHeight);
                EXPECT_GT(drawn.textLeft, drawn.left);
                EXPECT_LT(drawn.textRight, drawn.right);
                EXPECT_GT(drawn.textTop, drawn.top);
                EXPECT_LT(drawn.textBottom, drawn.bottom);
                const int span = drawn.textRight - drawn.textLeft;
                if (width <= lineWidth) {
                    // The glyph cells' outer columns are blank.
                    EXPECT_NEAR(span, width, 2) << "the whole text: " << gizmo->toolTip.Text();
                    EXPECT_LE(drawn.textBottom - drawn.textTop, lineHeight) << "on one line";
                } else {
                    EXPECT_GT(span, lineWidth / 2) << gizmo->toolTip.Text();
                    EXPECT_GT(drawn.textBottom - drawn.textTop, lineHeight) << "on more than one line";
                }
            }
        }
    }
    EXPECT_GT(pointed, 0);
}

} // namespace
} // namespace guigfx
