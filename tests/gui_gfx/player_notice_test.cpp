// The demo menus' notice about the player's own files: its text wrapped to the box in the menus' font and
// drawn whole over the page it comes up on, and the way it goes: up until the player's OK, back to the page
// under it, not again for a text already read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "game/player_notices.h"
#include "gui/app_gizmo_man.h"
#include "gui/gizmo_layer.h"
#include "gui/player_notice.h"
#include "lib/menu_content_notices.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

constexpr const char* kCareer =
    "The career file /home/a-player-with-a-long-login/.local/share/Varonda/Save/A Player With A Long "
    "Name/Zorv_2002.bch is damaged (it is cut short: its last line is not ended): it is kept as it is, and a "
    "new career is not saved over it; mend or remove it";
constexpr const char* kProfile =
    "The profile /home/a-player-with-a-long-login/.local/share/Varonda/Save/A Player With A Long Name/A "
    "Player "
    "With A Long Name.PLR is damaged (it holds no setting of the game): it is kept as it is and not saved "
    "over; mend or remove it";

std::string Squeezed(const std::string& text) {
    std::string squeezed;
    std::copy_if(text.begin(), text.end(), std::back_inserter(squeezed),
                 [](unsigned char c) { return std::isspace(c) == 0; });
    return squeezed;
}

bool IsText(uint32_t pixel) {
    return pixel == 0xFFFFFFu;
}

class PlayerNoticeTest : public DemoProfileMenusTest {
protected:
    void SetUp() override {
        gPlayerNotices.Clear();
        DemoProfileMenusTest::SetUp();
    }
    void TearDown() override {
        gPlayerNotices.Clear();
        DemoProfileMenusTest::TearDown();
    }

    PlayerNoticeBox* Box() const {
        GizmoPage* page = app_->FindPage(PlayerNoticeBox::kPage);
        for (Gizmo* gizmo = page != nullptr ? page->firstGizmo : nullptr; gizmo != nullptr;
             gizmo = gizmo->GetNextSibling()) {
            if (auto* box = dynamic_cast<PlayerNoticeBox*>(gizmo); box != nullptr) {
                return box;
            }
        }
        return nullptr;
    }
    std::string Shown() const {
        const char* page = app_->GetCurrentPageName();
        return page != nullptr ? page : "";
    }
    int Width(const std::string& text) const {
        int width = 0;
        app_->MeasureText(text.c_str(), &width, nullptr, false);
        return width;
    }
};

// Texts broken into lines of the menus' font: each line fits, nothing is lost but the blanks broken at, a
// path longer than a line is broken after one of its folders, a word without one where it must be, and a line
// feed starts a line.
TEST_F(PlayerNoticeTest, ATextIsBrokenIntoLinesThatFitWithNothingLost) {
    app_->SetCurrentFont("MENUFONT");
    // Longer than a line, of folders shorter than one.
    const std::string longPath = "/home/" + std::string(20, 'p') + "/.local/share/Varonda/Save/" +
                                 std::string(20, 'q') + "/Zorv_2002.bch";
    const std::string longWord(120, 'w');
    struct Case {
        std::string text;
        int width;
    };
    const Case cases[] = {
        {"Short.", 600}, {kCareer, 600},          {kCareer, 240}, {"See " + longPath + " now", 400},
        {longWord, 300}, {"One\nTwo three", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        ASSERT_LT(Width("w"), c.width);
        const std::vector<std::string> lines = WrapNoticeText(*app_, c.text, c.width);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(Width(line), c.width) << line;
            EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ') << "\"" << line << "\"";
            joined += line;
        }
        EXPECT_EQ(Squeezed(joined), Squeezed(c.text));
        EXPECT_EQ(lines.size() > 1, Width(c.text) > c.width || c.text.find('\n') != std::string::npos);
    }
    // The path goes on from where its line is, and breaks only after its folders.
    const std::vector<std::string> lines = WrapNoticeText(*app_, "See " + longPath + " now", 400);
    ASSERT_GT(Width(longPath), 400);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("See /home/", 0), 0u) << lines[0];
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].back(), '/') << lines[i];
    }
    EXPECT_EQ(WrapNoticeText(*app_, "One\nTwo three", 600), (std::vector<std::string>{"One", "Two three"}));
}

// Two notices come up over the main menu in the pop-up, each whole in the box: every line is drawn inside
// it, in the menus' white, none past its right edge. OK takes the pop-up down and shows the main menu again;
// the same texts given again (the profile read once more) do not bring it back.
TEST_F(PlayerNoticeTest, NoticesShowWholeOverThePageUntilTheyAreRead) {
    ASSERT_EQ(Shown(), "MAIN MENU");
    PlayerNoticeBox* box = Box();
    ASSERT_NE(box, nullptr);
    ShowPlayerNotices(*app_);
    EXPECT_EQ(Shown(), "MAIN MENU") << "nothing to tell";

    gPlayerNotices.Add(kCareer);
    gPlayerNotices.Add(kProfile);
    ShowPlayerNotices(*app_);
    ASSERT_EQ(Shown(), PlayerNoticeBox::kPage);
    EXPECT_EQ(app_->StackDepth(), 2) << "over the main menu";
    EXPECT_EQ(box->Notices(), (std::vector<std::string>{kCareer, kProfile}));

    const tools::NoticeBoxRect rect = tools::MenuNoticeBox();
    EXPECT_EQ(box->left, rect.left);
    EXPECT_EQ(box->top, rect.top);
    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture picture = ReadBackBuffer();
    app_->SetCurrentFont(box->FontName(1));
    int lineHeight = 0;
    app_->MeasureText("Ag", nullptr, &lineHeight, false);
    ASSERT_GT(lineHeight, 0);
    std::string drawn;
    int row = 0;
    for (const TextBuffer& line : box->lines) {
        const int y = rect.top + row * lineHeight;
        ++row;
        drawn += line.Text();
        if (line.Empty()) {
            continue;
        }
        SCOPED_TRACE(line.Text());
        ASSERT_LE(y + lineHeight, rect.top + rect.height) << "the whole text fits the box";
        int inside = 0;
        int beyond = 0;
        for (int py = y; py < y + lineHeight; ++py) {
            for (int px = rect.left; px < rect.left + rect.width; ++px) {
                inside += IsText(At(picture, px, py)) ? 1 : 0;
            }
            for (int px = rect.left + rect.width; px < rect.left + rect.width + 17; ++px) {
                beyond += IsText(At(picture, px, py)) ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(beyond, 0);
    }
    EXPECT_EQ(Squeezed(drawn), Squeezed(std::string(kCareer) + kProfile));

    ASSERT_NE(app_->FindGizmo("FILE NOTICE OK"), nullptr);
    app_->SimulateClick("FILE NOTICE OK");
    EXPECT_EQ(Shown(), "MAIN MENU");
    EXPECT_EQ(app_->StackDepth(), 1);
    ShowPlayerNotices(*app_);
    EXPECT_TRUE(box->Empty()) << "read";
    gPlayerNotices.Add(kCareer);
    ShowPlayerNotices(*app_);
    EXPECT_EQ(Shown(), "MAIN MENU");
}

// A page the game puts up over the notice before it is read does not hide it: it comes back over that page,
// and its OK goes back there. A profile chosen anew tells its warnings again.
TEST_F(PlayerNoticeTest, ANoticeCoveredBeforeItIsReadComesBack) {
    gPlayerNotices.Add(kCareer);
    ShowPlayerNotices(*app_);
    ASSERT_EQ(Shown(), PlayerNoticeBox::kPage);
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    ASSERT_EQ(Shown(), "OPTIONS");
    ShowPlayerNotices(*app_);
    EXPECT_EQ(Shown(), PlayerNoticeBox::kPage);
    EXPECT_EQ(Box()->Notices(), std::vector<std::string>{kCareer});
    app_->SimulateClick("FILE NOTICE OK");
    EXPECT_EQ(Shown(), "OPTIONS");
    ShowPlayerNotices(*app_);
    EXPECT_EQ(Shown(), "OPTIONS");

    gPlayerNotices.ForgetShown();
    gPlayerNotices.Add(kCareer);
    ShowPlayerNotices(*app_);
    EXPECT_EQ(Shown(), PlayerNoticeBox::kPage);
}

} // namespace
} // namespace guigfx
