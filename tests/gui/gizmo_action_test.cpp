/*
 * Checks the symbol table on its own and then gizmo actions run against a small manager. An action
 * is executed for a gizmo, through which it reaches the manager, and its effects are read from the
 * manager's page stack and symbols or from the globals gFrontEndState and gOptions. Names of
 * pages, layers, gizmos and symbols are matched without regard to case, and a page action looks
 * its target up as a symbol before taking it as a page name.
 */
#include <gtest/gtest.h>

#include <string>

#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/symbol_table.h"

namespace {

TEST(SymbolTableTest, NamesAreCaseBlindAndMustStartWithALetter) {
    SymbolTable table;
    // Add returns the position of the name's first letter in the alphabet, here 2 for C, and -1
    // when nothing was added.
    EXPECT_EQ(table.Add("current_page", "MAIN"), 'C' - 'A');
    EXPECT_STREQ(table.GetValue("CURRENT_PAGE"), "MAIN");
    EXPECT_STREQ(table.Find("Current_Page")->name.Text(), "CURRENT_PAGE");
    EXPECT_EQ(table.Add("CURRENT_PAGE", "OTHER"), -1) << "an existing name";
    EXPECT_STREQ(table.GetValue("current_page"), "MAIN") << "Add leaves the value";
    EXPECT_EQ(table.Set("current_page", "OTHER"), 0);
    EXPECT_STREQ(table.GetValue("CURRENT_PAGE"), "OTHER") << "Set replaces it";
    EXPECT_EQ(table.Exists("current_page"), 1);
    EXPECT_EQ(table.Exists("zebra"), 0);
    // The four names start with a digit, an underscore, nothing at all and a byte outside ASCII.
    // Set returns 0 even for these, so its result does not show whether the value was stored.
    // Exists tells an invalid name, -1, from an unknown one, 0.
    for (const char* bad : {"1st", "_x", "", "\xE9t\xE9"}) {
        EXPECT_EQ(table.Add(bad, "v"), -1) << bad;
        EXPECT_EQ(table.Set(bad, "v"), 0) << bad;
        EXPECT_EQ(table.GetValue(bad), nullptr) << bad;
        EXPECT_EQ(table.Exists(bad), -1) << bad;
    }
    EXPECT_EQ(table.Exists(nullptr), -1);
    // The name has 401 characters and is cut on storing, so a lookup with its first 255 finds the
    // value.
    const std::string longName = "A" + std::string(400, 'b');
    table.Set(longName.c_str(), "long");
    EXPECT_STREQ(table.GetValue(longName.substr(0, SymbolTable::kMaxNameLength).c_str()), "long")
        << "a name is kept to 255 characters";
    table.Clear();
    EXPECT_EQ(table.GetValue("CURRENT_PAGE"), nullptr);
}

// Two layers: NORMAL "BASE" with pages MAIN and OPTIONS, MODAL "POPUPS" with page ASK; a gizmo "BUTTON" on
// MAIN runs the actions under test.
class GizmoActionTest : public testing::Test {
protected:
    // Only MAIN is shown, so the stack starts with the base layer alone and TARGET sits on a page
    // that is not up. gFrontEndState gets a known value so that a quit request can be seen as a
    // change.
    void SetUp() override {
        base_ = AddLayer("BASE", false);
        main_ = AddPage(base_, "MAIN");
        options_ = AddPage(base_, "OPTIONS");
        popups_ = AddLayer("POPUPS", true);
        ask_ = AddPage(popups_, "ASK");
        button_ = new TestGizmo(10, 10, 20, 20);
        button_->SetName("BUTTON");
        man_.AttachToPage(button_, base_, main_);
        target_ = new TestGizmo(100, 100, 20, 20);
        target_->SetName("TARGET");
        man_.AttachToPage(target_, popups_, ask_);
        man_.ShowPage(main_, GizmoMan::kTransitionNone);
        gFrontEndState = kFrontEndFrameInProgress;
    }
    // The front end state is global, so a quit requested by one test must not be left for the
    // next.
    void TearDown() override { gFrontEndState = -2; }

    GizmoLayer* AddLayer(const char* name, bool modal) {
        auto* layer = new GizmoLayer(modal);
        layer->SetName(name);
        man_.AddLayer(layer);
        return layer;
    }
    static GizmoPage* AddPage(GizmoLayer* layer, const char* name) {
        auto* page = new GizmoPage();
        page->SetName(name);
        layer->AddPage(page);
        return page;
    }
    // Runs an action on behalf of BUTTON, which is attached to a page and so has a manager. Tests
    // that need an attribute set build the action themselves, because it is a field and not a
    // constructor argument.
    void Run(int kind, const char* target, const char* argument = nullptr) {
        GizmoAction action(kind, target, argument);
        action.Execute(button_);
    }

    DirtyRectPoolScope pool_;
    TestGizmoMan man_;
    GizmoLayer* base_ = nullptr;
    GizmoLayer* popups_ = nullptr;
    GizmoPage* main_ = nullptr;
    GizmoPage* options_ = nullptr;
    GizmoPage* ask_ = nullptr;
    TestGizmo* button_ = nullptr;
    TestGizmo* target_ = nullptr;
};

TEST_F(GizmoActionTest, PageActionsShowThePageAndPublishIt) {
    Run(GizmoAction::kDoPage, "options");
    EXPECT_STREQ(man_.GetCurrentPageName(), "OPTIONS");
    EXPECT_STREQ(man_.symbols.GetValue("CURRENT_PAGE"), "OPTIONS");
    // A symbol named like the target gives the page's name, even when a page has the target's own name.
    man_.symbols.Set("MAIN", "OPTIONS");
    // CURRENT_PAGE holds "OPTIONS" after the first action, so the page name comes from the
    // symbol's value.
    Run(GizmoAction::kDoPage, "CURRENT_PAGE");
    EXPECT_STREQ(man_.GetCurrentPageName(), "OPTIONS");
    // Goes back to MAIN without an action, so that the next check can fail: if the page of that
    // name won, MAIN would stay current.
    man_.ShowPage(main_, GizmoMan::kTransitionNone);
    Run(GizmoAction::kDoPage, "MAIN");
    EXPECT_STREQ(man_.GetCurrentPageName(), "OPTIONS") << "the symbol wins over the page of that name";
    // A page that does not exist changes nothing.
    Run(GizmoAction::kDoPage, "NOWHERE");
    EXPECT_STREQ(man_.GetCurrentPageName(), "OPTIONS");
}

TEST_F(GizmoActionTest, TransitionActionsStartTheirKindAndHandOverTheAttributeSet) {
    AttributeSet set(&man_);
    set.SetName("WIPE");
    // A frame of 1 ms is short enough that the transition is still running when it is checked. The
    // new page is already the current one by then.
    man_.SetFrameTime(0.001f);
    GizmoAction slide(GizmoAction::kDoPageIrisOpen, "OPTIONS", nullptr);
    slide.attributeSet = &set;
    slide.Execute(button_);
    EXPECT_TRUE(man_.IsTransitionRunning());
    EXPECT_EQ(man_.TransitionKind(), GizmoMan::kTransitionIrisOpen);
    EXPECT_EQ(man_.TransitionAttributeSet(), &set);
    EXPECT_STREQ(man_.GetCurrentPageName(), "OPTIONS");

    // The attribute set is handed over even when the page is missing; kind 4 runs no timer.
    man_.SetTransitionAttributeSet(nullptr);
    GizmoAction missing(GizmoAction::kDoPageAttribute, "NOWHERE", nullptr);
    missing.attributeSet = &set;
    missing.Execute(button_);
    EXPECT_EQ(man_.TransitionAttributeSet(), &set);
}

TEST_F(GizmoActionTest, LayerSymbolPopupQuitAndClickActions) {
    // ASK is on the modal layer, which is stacked on top of the base layer and gives depth 2.
    // Dropping the popups leaves only the base.
    man_.ShowPage(ask_, GizmoMan::kTransitionNone);
    ASSERT_EQ(man_.StackDepth(), 2);
    Run(GizmoAction::kDropPopups, "1");
    EXPECT_EQ(man_.StackDepth(), 1);
    EXPECT_EQ(man_.TopLayer(), base_);

    // Set by hand to the second page, so that the return to MAIN can only come from activating the
    // layer.
    base_->currentPage = options_;
    Run(GizmoAction::kDoLayer, "base");
    EXPECT_EQ(base_->currentPage, main_) << "an activated layer shows its first page";
    EXPECT_TRUE(man_.GetFullRedraw());

    // The symbol's name is case-blind, but its value keeps its case.
    Run(GizmoAction::kSetSymbol, "Choice", "Fast");
    EXPECT_STREQ(man_.symbols.GetValue("CHOICE"), "Fast");

    man_.SetKeyboardFocus(nullptr);
    int x = -1;
    int y = -1;
    man_.GetPointer(x, y);
    // This kind takes the gizmo's name from the argument and not from the target. TARGET is found
    // although its popup page was dropped above.
    Run(GizmoAction::kSimulateClick, nullptr, "target");
    EXPECT_EQ(target_->clicks, 1);
    EXPECT_EQ(target_->releases, 1);
    EXPECT_EQ(man_.GetKeyboardFocus(), target_);
    int nx = -1;
    int ny = -1;
    man_.GetPointer(nx, ny);
    EXPECT_EQ(std::make_pair(nx, ny), std::make_pair(x, y)) << "unlike SimulateClick, the pointer stays";

    Run(8, "MAIN");
    Run(GizmoAction::kExitGame, "1");
    EXPECT_EQ(gFrontEndState, kFrontEndQuitState);

    // The in-race menu's restart: the next race frame starts the session again.
    gOptions.restartRequest = false;
    Run(GizmoAction::kRestartSession, "1");
    EXPECT_TRUE(gOptions.restartRequest);
    // NextState uses the request up: it reports the restart and clears the flag, so one request
    // starts the session again once.
    EXPECT_EQ(gOptions.NextState(), Options::kNextRestart);
    EXPECT_FALSE(gOptions.restartRequest);
}

TEST_F(GizmoActionTest, AGizmoWithoutAManagerRunsNothing) {
    // Not attached to any page, so it has no manager. With it, and with no gizmo at all, even the
    // quit action leaves the state that SetUp stored.
    TestGizmo loose;
    GizmoAction action(GizmoAction::kExitGame, "1", nullptr);
    action.Execute(&loose);
    action.Execute(nullptr);
    EXPECT_EQ(gFrontEndState, kFrontEndFrameInProgress);
}

} // namespace
