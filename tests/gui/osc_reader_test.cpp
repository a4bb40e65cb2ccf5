/*
 * Feeds menu scripts to Options_OSC_Reader and checks the layers, pages, gizmos, actions and error
 * reports that come out. The fixture writes the script to a temporary folder, ScriptMan tells the
 * reader where it is, and Load fills the manager, which the test then searches by name. A reported
 * error would normally end the program, so a recorder takes the place of the EndProgram hook and
 * collects the texts. The dictionary, the commentary, the profile and the reader's static members
 * are shared by the process, so they are reset or restored around the tests that use them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/commentary.h"
#include "core/dict.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_layer.h"
#include "gui/osc_reader.h"
#include "gui/text_gizmo.h"
#include "temp_dir.h"

namespace {

// A manager that reads the script a test wrote.
class ScriptMan : public TestGizmoMan {
public:
    const char* GetScriptPath() override { return path.c_str(); }
    // Has to be set before Load, which asks for the script path. The pointer handed out points
    // into this string, so it holds until the string is changed.
    std::string path;
};

// Reports that end the program are recorded instead, so that a test sees what the reader did before.
class EndRecorder {
public:
    EndRecorder() : saved_(Options_OSC_Reader::EndProgram) {
        // The list is static and outlives a recorder, so the texts of an earlier test are dropped
        // first.
        Texts().clear();
        // The replacement reaches the list through the static Texts, so it needs no recorder
        // object. Unlike the default end it returns, and the reader carries on to its own return
        // from Load.
        Options_OSC_Reader::EndProgram = [](GizmoMan*, const char* text) { Texts().emplace_back(text); };
    }
    ~EndRecorder() { Options_OSC_Reader::EndProgram = saved_; }
    // A copy would put the old hook back when it was destroyed, while the first recorder was still
    // in use.
    EndRecorder(const EndRecorder&) = delete;
    EndRecorder& operator=(const EndRecorder&) = delete;

    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }

private:
    Options_OSC_Reader::EndProgramHook saved_;
};

class OscReaderTest : public testing::Test {
protected:
    // Captions are translated through this dictionary, so a word left by another test could change
    // the texts expected here.
    void SetUp() override { gDictionary.Clear(); }
    void TearDown() override { gDictionary.Clear(); }

    // Writes the script and reads it into the manager; the reader's line count.
    int Read(const std::string& script) {
        man_.path = dir_.Write("menus.osc", script);
        Options_OSC_Reader reader;
        // Load returns 0 even when an error stopped the reading, so stopped_ is what tells the two
        // apart. A second Read in the same test adds to the same manager.
        EXPECT_EQ(reader.Load(&man_), 0);
        stopped_ = reader.Stopped();
        return reader.LineNumber();
    }
    std::vector<Gizmo*> PageGizmos(const char* pageName) const {
        std::vector<Gizmo*> found;
        const GizmoPage* page = man_.FindPage(pageName);
        // Follows the sibling chain in its stored order, which is also script order in the test
        // below. An unknown page gives an empty list.
        for (Gizmo* g = page != nullptr ? page->firstGizmo : nullptr; g != nullptr; g = g->GetNextSibling()) {
            found.push_back(g);
        }
        return found;
    }

    TempDir dir_;
    // Members are destroyed in reverse order, so the manager and its gizmos go before the pool,
    // the sound recorder and the end recorder declared above it.
    DirtyRectPoolScope pool_;
    GuiSoundRecorder sounds_;
    EndRecorder ends_;
    ScriptMan man_;
    bool stopped_ = false;
};

// Many irregular lines here are deliberate, such as the repeated set, the unknown type, the empty
// action value and the spaces around an equals sign; the test below expects a certain result for
// each. In this raw string a closing bracket followed directly by a double quote would end the
// literal.
constexpr const char* kMenuScript = R"(// The main menu.
SOURCE_MAS="menus.mas"
ATTRIBUTESET="BUTTONSET"
{
SIZE=(100,30)
OFFSET_PAIR=(5,6)
OFFSET_PAIR=(90,25)
OFFSET_PAIR=(1,1)
SOUND_CLICK="click.wav"
FONT1="Menufont.bmp"
}
ATTRIBUTESET="BUTTONSET"
{
SIZE=(7,7)
}
LAYER="Normal"
{
NAME="Main"
SOUND_FOCUS="focus.wav"
PAGE="x"
{
NAME="Main Menu"
LOCATION=(10,590,20,780)
ESCTARGET="EXIT"
GIZMO="Generic_Button_Normal"
{
NAME="Race"
POS-W-H=(100,200,50,20)
ATTRIBUTESET="BUTTONSET"
CAPTION1="Race"
CAPTION2="Race"
TOOLTIP="Start a race"
VARIABLE="MODE"
VARIABLE_VALUE="RACE"
ACTIONS="CLICK"
{
Transition_Attribute="BUTTONSET"
DO_PAGE=RACE PAGE
Do_Page_Transition_Shred="OTHER"
Transition_Attribute="BUTTONSET"
SET_SYMBOL="MODE:RACE"
SIMULATECLICK="EXIT"
DROP_POPUPS=""
EXIT_GAME="1"
}
FRIENDGIZMO="EXIT"
}
GIZMO="No_Such_Type"
{
CHILD="Generic_Button_Normal"
{
NAME="Hidden"
}
NAME="Lost"
}
GIZMO="generic_text_align_left"
{
NAME = "Blank"
POS-W-H=(1,2,3,4)
POSITION=(10,20)
WIDTH_HEIGHT=(30,40)
CAPTION1="a}b"
CAPTION2="after the close"
}
}
}
LAYER="MODAL"
{
NAME="Popups"
}
GIZMO="Generic_CheckBox"
{
NAME="Global"
}
DOPAGE="MAIN MENU"
SET_SYMBOL="PLAYER:Me"
SET_SYMBOL="HALF"
TOOLTIP_COLOR_FILL=255
)";

TEST_F(OscReaderTest, AScriptBuildsItsLayersPagesGizmosAndActions) {
    // The translation has to be in place before Read, which is when caption 1 becomes "Course".
    gDictionary.Add("Race", "Course");
    gDictionary.Sort();
    Read(kMenuScript);
    EXPECT_FALSE(stopped_);

    // Attribute sets: the second set of one name is passed over (its keys read at the top level).
    AttributeSet* set = man_.attributeSets.Find("buttonset");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->width, 100);
    EXPECT_EQ(set->offsets.Count(), 3);
    EXPECT_STREQ(set->fonts[0].Text(), "Menufont");
    EXPECT_STREQ(set->clickSound.Text(), "click.wav");
    EXPECT_EQ(set->nextSet, nullptr);

    ASSERT_EQ(man_.LayerCount(), 2);
    GizmoLayer* main = man_.FindLayer("MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->modal);
    EXPECT_STREQ(main->focusSound, "focus.wav");
    EXPECT_TRUE(man_.FindLayer("POPUPS")->modal);
    EXPECT_EQ(main->right, 799);
    EXPECT_STREQ(man_.GetCurrentPageName(), "MAIN MENU") << "DOPAGE shows the page";
    EXPECT_STREQ(man_.FindPage("MAIN MENU")->escTarget.Text(), "EXIT");

    const std::vector<Gizmo*> gizmos = PageGizmos("Main Menu");
    ASSERT_EQ(gizmos.size(), 2u) << "the unknown type is skipped with its nested child";
    EXPECT_EQ(man_.FindGizmo("HIDDEN"), nullptr);
    EXPECT_EQ(man_.FindGizmo("LOST"), nullptr);

    auto* race = dynamic_cast<ButtonGizmo*>(gizmos[0]);
    ASSERT_NE(race, nullptr);
    EXPECT_STREQ(race->Name(), "RACE");
    EXPECT_EQ(race->checkTarget, 0);
    // Its own size was set before the set, so it keeps it; the page's corner moves it.
    EXPECT_EQ(race->left, 120);
    // LOCATION lists top, bottom, left and right, so the page's corner is at left 20 and top 10.
    // With a position of 100, 200 the button lands at 120, 210. The inner left of 125 adds the 5
    // of the set's first offset pair.
    EXPECT_EQ(race->top, 210);
    EXPECT_EQ(race->right - race->left, 50);
    EXPECT_EQ(race->GetInnerLeft(), 125) << "the set's offsets became the inner rectangle";
    EXPECT_STREQ(race->caption1.Text(), "Course") << "caption 1 is translated";
    EXPECT_STREQ(race->caption2.Text(), "Race") << "caption 2 never is";
    EXPECT_STREQ(race->toolTip.Text(), "Start a race");
    EXPECT_STREQ(race->variable.Text(), "MODE");
    EXPECT_EQ(race->FriendCount(), 1);

    // One action per recognised line; an empty value does not match its key.
    std::vector<int> kinds;
    for (const GizmoAction* a = race->ClickActions(); a != nullptr; a = a->next) {
        kinds.push_back(a->kind);
    }
    // The kinds follow the script: DO_PAGE, the shred transition, SET_SYMBOL, SIMULATECLICK and
    // EXIT_GAME. The two Transition_Attribute lines add no action of their own, and neither does
    // DROP_POPUPS with its empty value.
    EXPECT_EQ(kinds, (std::vector<int>{1, 3, 9, 12, 11}));
    const GizmoAction* page = race->ClickActions();
    EXPECT_STREQ(page->target.Text(), "RACE PAGE")
        << "an unquoted value is the rest of the line, upper-cased";
    EXPECT_EQ(page->attributeSet, nullptr) << "Transition_Attribute before a transition does nothing";
    // Transition_Attribute applies to the action above it. The second one follows the shred
    // transition and gives it the set.
    EXPECT_EQ(page->next->attributeSet, set);
    // SET_SYMBOL splits its value at the colon, the name into target and the rest into argument.
    // SIMULATECLICK keeps its gizmo name in argument instead.
    EXPECT_STREQ(page->next->next->target.Text(), "MODE");
    EXPECT_STREQ(page->next->next->argument.Text(), "RACE");
    EXPECT_STREQ(page->next->next->next->argument.Text(), "EXIT");

    // NAME = "X" is no name; a "}" inside quotes ends the block, so caption 2 went to the page.
    auto* text = dynamic_cast<TextGizmo*>(gizmos[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->Name(), "");
    EXPECT_EQ(text->alignment, TextGizmo::kAlignLeft);
    // The later POSITION replaces the corner given by POS-W-H, and the page's left of 20 is added
    // to its 10.
    EXPECT_EQ(text->left, 20 + 10);
    EXPECT_EQ(text->top, 10 + 20);
    EXPECT_EQ(text->right - text->left, 30) << "WIDTH_HEIGHT after POSITION keeps the position";
    EXPECT_EQ(text->bottom - text->top, 40);
    EXPECT_STREQ(text->caption1.Text(), "");
    EXPECT_STREQ(text->caption2.Text(), "");

    // A gizmo block outside any layer goes to the manager's own list.
    ASSERT_NE(man_.FirstGlobalGizmo(), nullptr);
    EXPECT_STREQ(man_.FirstGlobalGizmo()->Name(), "GLOBAL");
    EXPECT_STREQ(man_.symbols.GetValue("PLAYER"), "Me");
    // The value has no colon, so there is nothing to assign and the symbol is not created.
    EXPECT_EQ(man_.symbols.GetValue("HALF"), nullptr);
    EXPECT_EQ(man_.ToolTipFill(), 255u);
}

TEST_F(OscReaderTest, PositionAfterASizeKeepsItAndAGizmoSizeBeatsItsSet) {
    Read(R"(ATTRIBUTESET="S"
{
SIZE=(70,80)
SECONDARYOFFSET=(1,2,3,4)
}
GIZMO="Generic_Static_Picture"
{
NAME="A"
POS-W-H=(10,20,30,40)
POSITION=(100,200)
}
GIZMO="Generic_Static_Picture"
{
NAME="B"
POSITION=(5,6)
ATTRIBUTESET="S"
POS-W-H=(2147483647,0,2147483647,1)
WIDTH_HEIGHT=(-2000000,5)
}
)");
    Gizmo* a = man_.FindGizmo("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->left, 100);
    EXPECT_EQ(a->top, 200);
    // The size of 30 by 40 survives the move to 100, 200, so the right edge is 130 and the bottom
    // 240.
    EXPECT_EQ(a->right, 130);
    EXPECT_EQ(a->bottom, 240);
    Gizmo* b = man_.FindGizmo("B");
    ASSERT_NE(b, nullptr);
    // Both size lines of B hold a number out of range and are refused as a whole. B therefore
    // counts as having no size and gets 70 by 80 from the set, while POSITION still places it at
    // 5.
    EXPECT_EQ(b->right - b->left, 70) << "without a size of its own the gizmo takes the set's";
    EXPECT_EQ(b->bottom - b->top, 80);
    EXPECT_EQ(b->left, 5) << "coordinates beyond a million pixels are refused, so no sum overflows";
}

TEST_F(OscReaderTest, LevelsZeroAndOneWriteNothing) {
    // The log is written to Log/osc.err under the current folder, so the test moves into its
    // temporary one.
    ScopedCurrentDir cwd(dir_.Path());
    Options_OSC_Reader reader;
    reader.Report(Options_OSC_Reader::kUndefinedError, "quiet");
    reader.Report(Options_OSC_Reader::kWarning, "quiet too");
    EXPECT_TRUE(EndRecorder::Texts().empty());
    EXPECT_EQ(ReadAll(dir_.File("Log/osc.err")), "");
    EXPECT_FALSE(reader.Stopped());
}

TEST_F(OscReaderTest, ErrorsAndCriticalErrorsWriteTheLogAndEndTheReading) {
    ScopedCurrentDir cwd(dir_.Path());
    struct Case {
        const char* script;
        const char* log;
    };
    const Case cases[] = {
        {"// "
         "first\n\nLAYER=\"Sideways\"\n{\nNAME=\"X\"\n}\nGIZMO=\"Generic_CheckBox\"\n{\nNAME=\"AFTER\"\n}\n",
         "OSC Critical Error on line 3 : \"undefined layer type Sideways\"\n\n"},
    };
    for (const Case& c : cases) {
        Read(c.script);
        EXPECT_TRUE(stopped_);
        EXPECT_EQ(ReadAll(dir_.File("Log/osc.err")), c.log);
        ASSERT_EQ(EndRecorder::Texts().size(), 1u);
        EXPECT_EQ(EndRecorder::Texts()[0] + "\n", c.log);
        EXPECT_EQ(man_.FindGizmo("AFTER"), nullptr) << "nothing after the error is read";
    }

    // An error of level 2 on a new reader empties the log first.
    Options_OSC_Reader reader;
    reader.Report(Options_OSC_Reader::kError, "Null gizmoName ptr passed to ::ReadGizmoObject");
    // The critical error from the first part is gone from the log. The line number is 0 because
    // this reader has not read a script.
    EXPECT_EQ(ReadAll(dir_.File("Log/osc.err")),
              "OSC Error on line 0 : \"Null gizmoName ptr passed to ::ReadGizmoObject\"\n\n");
    EXPECT_TRUE(reader.Stopped());

    // A page picture that cannot load ends the program too.
    EndRecorder::Texts().clear();
    Read("LAYER=\"NORMAL\"\n{\nPAGE=\"P\"\n{\nSURFACE=\"missing.bmp\"\n}\n}\n");
    ASSERT_EQ(EndRecorder::Texts().size(), 1u);
    // This text reaches the hook as it is, without the level and line number that Report puts in
    // front.
    EXPECT_EQ(EndRecorder::Texts()[0], "Unable to load surface \"missing.bmp\"");
}

// The first reading in the process ends with the commentary's first event, the greeting; later readings say
// nothing.
TEST_F(OscReaderTest, OnlyTheFirstReadingStartsTheCommentary) {
    const int32_t savedDetail = gPlayerFile.commentaryDetail.value;
    const float savedVolume = gPlayerFile.announcerVolume.value;
    const bool savedFirst = Options_OSC_Reader::firstReadingDone;
    // Full detail: every phrase may be said.
    gPlayerFile.commentaryDetail.value = 3;
    gPlayerFile.announcerVolume.value = 1.0f;
    // Set once, before the loop: the second round relies on the first reading having set the flag
    // again. Earlier tests may already have done a first reading, so its starting value cannot be
    // relied on.
    Options_OSC_Reader::firstReadingDone = false;
    for (const bool first : {true, false}) {
        gCommentary.Reset();
        // A phrase the loading left waiting: the first reading drops it.
        constexpr int32_t leftOver = 514;
        gCommentary.queue[0].phrase = leftOver;
        gCommentary.queue[0].due = 1000.0f;
        Read("DOPAGE=\"MAIN MENU\"\n");
        if (first) {
            // The first reading empties the queue, so the greeting is in the first place and the
            // second is free. In the second round the waiting phrase is still there, which shows
            // that the queue was not touched.
            EXPECT_EQ(gCommentary.queue[0].phrase, 337);
            EXPECT_TRUE(gCommentary.queue[1].Empty());
        } else {
            EXPECT_EQ(gCommentary.queue[0].phrase, leftOver);
        }
    }
    gCommentary.Reset();
    Options_OSC_Reader::firstReadingDone = savedFirst;
    gPlayerFile.commentaryDetail.value = savedDetail;
    gPlayerFile.announcerVolume.value = savedVolume;
}

TEST_F(OscReaderTest, AScriptThatCannotBeOpenedReadsAsEmpty) {
    man_.path = dir_.File("nothing.osc");
    Options_OSC_Reader reader;
    // A missing script is no failure: Load returns 0 and builds nothing. A null manager is one,
    // and gives -1.
    EXPECT_EQ(reader.Load(&man_), 0);
    EXPECT_EQ(man_.LayerCount(), 0);
    EXPECT_EQ(reader.Load(nullptr), -1);
}

TEST_F(OscReaderTest, LongLinesAndValuesAreCutSafely) {
    // A value longer than the 127-character field, a line longer than one read (255 characters: the rest
    // goes on as a line of its own) and a 1,000-character layer name.
    const std::string longName(200, 'N');
    // The line has 10 characters before its 300 letters and a quote after them, 311 in all. The
    // first read takes 255, and the other 56 form a line that matches no key. The caption is cut
    // again, to 127.
    const std::string longLine = "CAPTION1=\"" + std::string(300, 'c') + "\"";
    Read("GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"" + longName + "\"\n" + longLine +
         "\n}\nLAYER=\"NORMAL\"\n{\nNAME=\"" + std::string(1000, 'L') + "\"\n}\n");
    const Gizmo* button = man_.FirstGlobalGizmo();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(std::string(button->Name()), std::string(127, 'N'));
    EXPECT_EQ(button->caption1.Length(), 127);
    EXPECT_EQ(man_.LayerCount(), 1);
}

// The blocks nest 5000 deep, far beyond the limit. Skipping the excess is not an error, so the
// reading goes on to the end of the script.
TEST_F(OscReaderTest, DeeplyNestedBlocksAreSkippedBeyondTheirLimit) {
    std::string script = "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"ROOT\"\n";
    constexpr int kLevels = 5000;
    for (int i = 0; i < kLevels; ++i) {
        script += "CHILD=\"Generic_Button_Normal\"\n{\n";
    }
    for (int i = 0; i < kLevels; ++i) {
        script += "}\n";
    }
    script += "}\nGIZMO=\"Generic_CheckBox\"\n{\nNAME=\"AFTER\"\n}\n";
    Read(script);
    EXPECT_FALSE(stopped_);
    int depth = 0;
    // Follows the first child down from ROOT and counts ROOT itself, so kMaxNesting includes the
    // outermost gizmo.
    for (const Gizmo* g = man_.FindGizmo("ROOT"); g != nullptr; g = g->FirstChild()) {
        ++depth;
    }
    EXPECT_EQ(depth, Options_OSC_Reader::kMaxNesting);
}

TEST(OscReaderDeathTest, TheDefaultEndShowsTheErrorAndExitsWithOne) {
    // In this style googletest starts the test program anew for the child process instead of only
    // forking it, so the child does not inherit threads in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestGizmoMan man;
            Options_OSC_Reader::DefaultEndProgram(&man, "OSC Critical Error on line 3 : \"x\"");
        },
        testing::ExitedWithCode(1), "Options Error: OSC Critical Error on line 3");
    // Without a manager there is nothing to show the error in, and the text begins with "OSC Read
    // Error" instead of "Options Error". The exit code is 1 in both cases.
    EXPECT_EXIT(Options_OSC_Reader::DefaultEndProgram(nullptr, "OSC Error on line 1 : \"y\""),
                testing::ExitedWithCode(1), "OSC Read Error: OSC Error on line 1");
}

} // namespace
