#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/gizmo_layer.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

// The demo's menus read by the game's manager from the demo options folder, for a profile of their own, and
// drawn for real.
class PageTitlesTest : public DemoProfileMenusTest {};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every page's title is drawn in the titles' colour, the yellow of the main menu's title, not in the white of
// the pages' other text.
TEST_F(PageTitlesTest, EveryPagesTitleIsDrawnInTheTitlesColour) {
    struct Titled {
        std::string page;
        const Gizmo* title;
    };
    std::vector<Titled> pages;
    for (int i = 0; i < app_->LayerCount(); ++i) {
        for (GizmoPage* page = app_->LayerAt(i)->firstPage; page != nullptr; page = page->nextPage) {
            for (Gizmo* gizmo = page->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
                if (EndsWith(gizmo->Name(), " TITLE")) {
                    pages.push_back({page->Name(), gizmo});
                    break;
                }
            }
        }
    }
    ASSERT_GE(pages.size(), 60u);
    for (const Titled& titled : pages) {
        ASSERT_EQ(app_->DoPage(titled.page.c_str(), GizmoMan::kTransitionNone), 1) << titled.page;
        app_->SetFullRedraw(true);
        ASSERT_EQ(app_->Draw(false), 0) << titled.page;
        const Picture picture = ReadBackBuffer();
        const Gizmo* title = titled.title;
        int yellow = 0;
        for (int y = title->top; y < title->bottom; ++y) {
            for (int x = title->left; x < title->right; ++x) {
                yellow += At(picture, x, y) == 0xFFD040u ? 1 : 0;
            }
        }
        EXPECT_GT(yellow, 20) << titled.page;
    }
}

} // namespace
} // namespace guigfx
