/*
 * Draws a page of gizmos through man_ and checks both copies of the result: BBUF's picture in
 * system memory and the back buffer it reaches on the screen. MenuPageTest generates the pictures,
 * loads them, builds the page and asks for one full redraw; a test then calls Draw, or Settle when
 * it needs small repaints afterwards. Expected pixels come from a golden file and from
 * ButtonPixel, which works them out from the same source images. Pictures read back are 800 x 600
 * words without alpha, so colours that carry alpha are masked before an exact comparison.
 */
#include "gui_fixture.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/hwinput.h"
#include "gui/gizmo_layer.h"

namespace guigfx {
namespace {

constexpr uint32_t kMagenta = 0xFFFF00FF;
constexpr uint32_t kMarker = 0xFF123456;
constexpr uint32_t kFill = 0xFF30A050;
// The button: 64 x 40 frames side by side, frames 0 and 1 blue, frame 2 (highlighted) yellow, each with a
// magenta hole that the picture's colour key makes transparent.
constexpr int32_t kButtonX = 100;
constexpr int32_t kButtonY = 100;
constexpr int32_t kFrameWidth = 64;
constexpr int32_t kFrameHeight = 40;
const uint32_t kFrameColours[3] = {0xFF2040C0, 0xFF2040C0, 0xFFE0C020};

// The background: blocks of 50 pixels in steps of colour.
tools::Image Background() {
    tools::Image image(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // x / 50 reaches 15 and y / 50 reaches 11, so red stops at 240 and green at 220 and
            // neither spills into the next channel. Blue stays 0x40, so no block matches the
            // marker, the box's fill or white text.
            image.At(x, y) = 0xFF000000u | static_cast<uint32_t>((x / 50) * 16) << 16 |
                             static_cast<uint32_t>((y / 50) * 20) << 8 | 0x40u;
        }
    }
    return image;
}

tools::Image ButtonSheet() {
    tools::Image image(3 * kFrameWidth, kFrameHeight);
    for (int frame = 0; frame < 3; ++frame) {
        image.Fill(frame * kFrameWidth, 0, kFrameWidth, kFrameHeight, kFrameColours[frame]);
        // The hole moves 8 pixels right with each frame, to columns 8, 16 and 24, so frames 0 and
        // 1 can be told apart although their colour is the same.
        image.Fill(frame * kFrameWidth + 8 + frame * 8, 8, 16, 16, kMagenta);
    }
    return image;
}

// What the button shows in the frame over the background at a pixel of the screen.
uint32_t ButtonPixel(const tools::Image& sheet, const tools::Image& back, int frame, int32_t x, int32_t y) {
    // The point must lie inside the button, or the lookup leaves the frame. Example for frame 2 at
    // (130, 110): sheet pixel (158, 10) is in the hole, so the result is the background's
    // 0x202840.
    const uint32_t own = sheet.At(frame * kFrameWidth + x - kButtonX, y - kButtonY);
    return (own == kMagenta ? back.At(x, y) : own) & 0xFFFFFF;
}

bool InButton(int32_t x, int32_t y) {
    return x >= kButtonX && x < kButtonX + kFrameWidth && y >= kButtonY && y < kButtonY + kFrameHeight;
}

// The golden pictures are gzip-compressed binary PPM files kept beside this suite; VARONDA_UPDATE_GOLDEN=1
// writes them from what is drawn.
std::string GoldenPath(const char* name) {
    return std::string(VARONDA_GUI_GOLDEN_DIR) + "/" + name;
}

void WritePpm(const std::string& path, const Picture& picture) {
    gzFile file = gzopen(path.c_str(), "wb9");
    ASSERT_NE(file, nullptr) << path;
    std::string bytes = "P6\n800 600\n255\n";
    for (uint32_t pixel : picture) {
        bytes += static_cast<char>((pixel >> 16) & 0xFF);
        bytes += static_cast<char>((pixel >> 8) & 0xFF);
        bytes += static_cast<char>(pixel & 0xFF);
    }
    // gzwrite returns the number of uncompressed bytes taken, or 0 on an error, so a full write
    // gives 15 + 3 * 480000 = 1440015.
    EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    gzclose(file);
}

Picture ReadPpm(const std::string& path) {
    const std::string bytes = ReadGzip(path);
    const std::string header = "P6\n800 600\n255\n";
    // A size or header that does not fit gives an empty picture, which ExpectGolden turns into a
    // failure by its size check. The exact size also keeps the loop below inside the bytes.
    if (bytes.size() != header.size() + 3u * kWidth * kHeight ||
        bytes.compare(0, header.size(), header) != 0) {
        return {};
    }
    Picture picture(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < picture.size(); ++i) {
        // Read as unsigned bytes: a plain char may be negative from 0x80 up, and its sign bits
        // would then spill over the other channels.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + header.size() + 3 * i);
        picture[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return picture;
}

// Compares with the golden picture; a picture that differs is written beside the test's working folder
// for a look.
void ExpectGolden(const char* name, const Picture& actual) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("VARONDA_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        WritePpm(path, actual);
    }
    const Picture golden = ReadPpm(path);
    // Has to stop here on a mismatch, since the loops below index golden by the full screen size.
    ASSERT_EQ(golden.size(), actual.size())
        << "no golden picture " << path << " (VARONDA_UPDATE_GOLDEN=1 writes it)";
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // The count goes up only when the pixels differ, because && skips its right side
            // otherwise; the test against the old value keeps the first position in row order.
            if (At(golden, x, y) != At(actual, x, y) && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    if (differing != 0) {
        WritePpm(std::string("actual_") + name, actual);
    }
    EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY << "; the drawn picture is in actual_"
                            << name;
}

// A page of four gizmos: a picture button, a caption in the built-in font, a filled box and a gizmo whose
// frame is missing and fills a bevelled box instead.
class MenuPageTest : public GuiDrawTest {
protected:
    class MissingFrameGizmo : public TestGizmo {
    public:
        using TestGizmo::TestGizmo;
        int DrawContents(int& t, int& b, int& l, int& r) override {
            DrawStateFrame(5, true, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate);
            t = top;
            b = bottom;
            l = left;
            r = right;
            return 0;
        }
    };

    void SetUp() override {
        // Comes first because man_ and the search path to the scratch folder, both used below, are
        // set up there.
        GuiDrawTest::SetUp();
        back_ = Background();
        sheet_ = ButtonSheet();
        WriteBmp("BACK.BMP", back_);
        WriteBmp("BUTTONS.BMP", sheet_);
        WriteFont();

        buttons_ = new AttributeSet(man_.get());
        buttons_->SetName("BUTTONS");
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_NE(buttons_->AddFrame(0, kFrameHeight, frame * kFrameWidth, (frame + 1) * kFrameWidth,
                                         "BUTTONS.BMP", false, true, nullptr),
                      nullptr);
        }
        man_->attributeSets.Append(buttons_);
        // WriteFont must have run by now, as the font's page is the GUIFONT.BMP it writes; the set
        // below refers to the font by name.
        ASSERT_EQ(man_->LoadFont("GUIFONT"), 0);
        text_ = new AttributeSet(man_.get());
        text_->SetName("TEXT");
        text_->SetFont(1, "GUIFONT");
        text_->SetFont(2, "GUIFONT");
        man_->attributeSets.Append(text_);

        layer_ = new GizmoLayer(false);
        layer_->SetName("BASE");
        man_->AddLayer(layer_);
        page_ = new GizmoPage();
        page_->SetName("MAIN");
        layer_->AddPage(page_);
        page_->background = man_->LoadSurface("BACK.BMP", true);
        ASSERT_NE(page_->background, nullptr);

        button_ = new TestGizmo(kButtonX, kButtonY, kFrameWidth, kFrameHeight);
        button_->attributeSet = buttons_;
        man_->AttachToPage(button_, layer_, page_);
        caption_ = new TestGizmo(300, 250, 200, 40);
        caption_->attributeSet = text_;
        caption_->caption1.Assign("Start Race");
        caption_->captionContents = true;
        man_->AttachToPage(caption_, layer_, page_);
        box_ = new TestGizmo(500, 400, 60, 30);
        box_->fillColour = kFill;
        man_->AttachToPage(box_, layer_, page_);
        auto* missing = new MissingFrameGizmo(620, 60, 120, 50);
        man_->AttachToPage(missing, layer_, page_);

        man_->ShowPage(page_, GizmoMan::kTransitionNone);
        // The base fixture leaves no full repaint pending, so one is asked for here; the first
        // Draw then paints the whole screen area of BBUF, which the golden comparison needs.
        man_->SetFullRedraw(true);
    }

    // Frames until the full repaint has aged out of the pool.
    void Settle() {
        // Needed before checking a small repaint: while the full one is still in the pool, a later
        // Draw would cover more than the changed gizmo.
        for (int i = 0; i < 5; ++i) {
            man_->Draw(false);
        }
    }

    tools::Image back_;
    tools::Image sheet_;
    AttributeSet* buttons_ = nullptr;
    AttributeSet* text_ = nullptr;
    GizmoLayer* layer_ = nullptr;
    GizmoPage* page_ = nullptr;
    TestGizmo* button_ = nullptr;
    TestGizmo* caption_ = nullptr;
    TestGizmo* box_ = nullptr;
};

TEST_F(MenuPageTest, APageOfGizmosDrawsIntoBBufAsTheGoldenPicture) {
    ASSERT_EQ(man_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    ExpectGolden("menu_page.ppm.gz", drawn);

    // Independently of the golden picture: the button's frame over the background with its hole, the box,
    // the caption's white glyphs inside its rectangle, the background elsewhere.
    for (int32_t y = kButtonY; y < kButtonY + kFrameHeight; y += 3) {
        // Steps of 3 give 22 x 14 samples, 25 of them in the 16 x 16 hole, so both the frame's
        // colour and the background behind it are covered.
        for (int32_t x = kButtonX; x < kButtonX + kFrameWidth; x += 3) {
            ASSERT_EQ(At(drawn, x, y), ButtonPixel(sheet_, back_, 0, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(At(drawn, 510, 410), kFill & 0xFFFFFF);
    EXPECT_EQ(At(drawn, 20, 580), back_.At(20, 580) & 0xFFFFFF);
    int white = 0;
    for (int32_t y = 250; y < 290; ++y) {
        for (int32_t x = 300; x < 500; ++x) {
            white += At(drawn, x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    EXPECT_GT(white, 100) << "the caption's glyphs";
    EXPECT_TRUE(caption_->HasExtent()) << "the caption reports where it drew";
    EXPECT_LT(caption_->extent.width, 200);

    // The screen shows the same picture through BBUF's quad.
    const Picture screen = ReadBackBuffer();
    int onScreen = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        onScreen += Near(screen[i], drawn[i]) ? 1 : 0;
    }
    EXPECT_EQ(onScreen, kWidth * kHeight) << "texel for pixel";
}

TEST_F(MenuPageTest, OneChangedGizmoRepaintsAndUploadsOnlyItsArea) {
    Settle();
    const Picture before = ReadBackBuffer();
    // Every pixel of BBUF's picture is overwritten without the upload knowing.
    PaintBehindTheBack(gGizmoDraw.GetBBufTexture(), kMarker);
    // Puts the pointer in the corner, outside the button at (100, 100), so that hovering plays no
    // part in the state set below.
    gHWInput.mouse.scaledX = 0.0f;
    gHWInput.mouse.scaledY = 0.0f;
    man_->Update();
    const int captionDraws = caption_->contentsDrawn;
    const int boxDraws = box_->contentsDrawn;
    button_->SetState(Gizmo::kStateHighlighted);
    ASSERT_EQ(man_->Draw(false), 0);

    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    const Picture screen = ReadBackBuffer();
    int repainted = 0;
    int uploaded = 0;
    int untouched = 0;
    int keptOnScreen = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (InButton(x, y)) {
                repainted += At(drawn, x, y) == ButtonPixel(sheet_, back_, 2, x, y) ? 1 : 0;
                uploaded += Near(At(screen, x, y), At(drawn, x, y)) ? 1 : 0;
            } else {
                // Outside the button the marker must survive in BBUF while the screen keeps its
                // old pixels: a repaint too large would erase the marker, and an upload too large
                // would bring it to the screen.
                untouched += At(drawn, x, y) == (kMarker & 0xFFFFFF) ? 1 : 0;
                keptOnScreen += Near(At(screen, x, y), At(before, x, y)) ? 1 : 0;
            }
        }
    }
    const int area = kFrameWidth * kFrameHeight;
    EXPECT_EQ(repainted, area) << "the button's area shows its highlighted frame";
    EXPECT_EQ(uploaded, area) << "and went to the screen";
    EXPECT_EQ(untouched, kWidth * kHeight - area) << "nothing else is repainted";
    EXPECT_EQ(keptOnScreen, kWidth * kHeight - area) << "nor uploaded: the screen keeps the old picture";
    EXPECT_EQ(caption_->contentsDrawn, captionDraws);
    EXPECT_EQ(box_->contentsDrawn, boxDraws);
}

TEST_F(MenuPageTest, AShorterCentredTextLeavesNothingOfALongerOne) {
    // A text wider than its box spills out on both sides; the box's left edge is where its dirty area starts.
    class CentredText : public TestGizmo {
    public:
        using TestGizmo::TestGizmo;
        int DrawContents(int& t, int& b, int& l, int& r) override {
            manager->SetCurrentFont("GUIFONT");
            GuiTextBox box;
            box.text = text.c_str();
            box.top = top;
            box.bottom = bottom;
            box.left = left;
            box.right = right;
            manager->DrawTextCentred(box);
            // Reports just the box, columns 350 to 449, even when the text is wider; the pixels
            // beyond it are what the test watches.
            t = top;
            b = bottom;
            l = left;
            r = right;
            return 0;
        }
        std::string text = "WIDE WIDE WIDE WIDE";
    };
    auto* label = new CentredText(350, 500, 100, 30);
    man_->AttachToPage(label, layer_, page_);
    man_->Update();
    label->Invalidate(true);
    // The whole screen's first repaint ages out; the long text keeps being drawn.
    Settle();
    int w = 0;
    man_->SetCurrentFont("GUIFONT");
    man_->MeasureText(label->text.c_str(), &w, nullptr, false);
    ASSERT_GT(w, 150) << "the long text spills out of its box";
    // The box is 100 wide from 350, so its centre is 400. With w = 151 the text starts at 400 - 75
    // = 325, which leaves at least 25 columns to check left of the box.
    const int32_t spillLeft = 400 - w / 2;
    Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    int inkLeft = 0;
    for (int32_t y = 500; y < 530; ++y) {
        for (int32_t x = spillLeft; x < 350; ++x) {
            inkLeft += At(drawn, x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    // Without ink here first, the later count of stale pixels would be 0 even if nothing had ever
    // spilled.
    ASSERT_GT(inkLeft, 0) << "glyphs left of the box";

    label->text = "OK";
    man_->Update();
    // Assigning to text marks nothing by itself; Invalidate is what asks for the repaint.
    label->Invalidate(true);
    Settle();
    drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    int stale = 0;
    for (int32_t y = 500; y < 530; ++y) {
        for (int32_t x = spillLeft; x < 350; ++x) {
            // Compares with the exact background rather than looking for white, so a leftover of
            // any other colour counts too.
            stale += At(drawn, x, y) != (back_.At(x, y) & 0xFFFFFF) ? 1 : 0;
        }
    }
    EXPECT_EQ(stale, 0) << "pixels of the longer text left of the box";
}

} // namespace
} // namespace guigfx
