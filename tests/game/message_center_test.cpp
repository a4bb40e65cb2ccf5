/*
 * Drives the shared gMessageCenter through posting, drawing and removing, and checks the texts,
 * colours and remaining seconds of its lines and the size of its box. Post decides whether a text
 * is kept, split, merged with an equal one or put in another line's slot; Draw takes the frame
 * time off the shown lines and eases the box. Time passes only as DrawFrames sets the game clock
 * and draws, so no test has to wait. The message centre, player file and clock are globals, so the
 * tests depend on the fixture to empty the lines, shrink the box and restore the settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/game_clock.h"
#include "game/message_center.h"
#include "game/plrfile.h"

namespace {

// The message centre with "Message Center Detail" at its most (3), cleared before and after; the game
// clock's frame time restored.
class MessageCenterTest : public ::testing::Test {
protected:
    // Clear drops the lines but leaves the box at the size it had, so frames must be drawn to
    // bring it down. They carry no time: the box eases by the number of draws, not by seconds.
    void SetUp() override {
        savedDetail_ = gPlayerFile.messageCenterDetail.value;
        savedFrameTime_ = gClock.frameTime;
        gPlayerFile.messageCenterDetail.value = 3;
        gMessageCenter.Clear();
        // The box of an earlier test shrinks away first.
        DrawFrames(40, 0.0);
    }
    void TearDown() override {
        gMessageCenter.Clear();
        gPlayerFile.messageCenterDetail.value = savedDetail_;
        gClock.frameTime = savedFrameTime_;
    }

    // The texts of the busy lines, oldest first.
    static std::vector<std::string> Lines() {
        std::vector<std::string> texts;
        for (int i = 0; i < gMessageCenter.Count(); ++i) {
            texts.emplace_back(gMessageCenter.GetLine(i)->text);
        }
        return texts;
    }

    // The frame time stays set after the loop. Draw takes it off the shown lines, so three frames
    // of 1.0 bring a new line from 5 seconds down to 2.
    static void DrawFrames(int frames, double seconds) {
        gClock.frameTime = seconds;
        for (int i = 0; i < frames; ++i) {
            gMessageCenter.Draw();
        }
    }

    int savedDetail_ = 0;
    double savedFrameTime_ = 0.0;
};

TEST_F(MessageCenterTest, ALineIsKeptOnlyUpToTheDetailLevelAndTakesTheColourOfItsLevel) {
    struct DetailCase {
        int detail;
        int level;
        bool kept;
        uint32_t colour; // when kept, asked with kLevelColour
    };
    // A line is kept when its level is not above the detail: 1 at detail 1 passes, 2 at detail 1
    // is refused, and level 0 passes even at detail 0. The colour 0 in the refused rows is not
    // read.
    for (const DetailCase& c :
         {DetailCase{3, 1, true, MessageCenter::kRed}, DetailCase{3, 2, true, MessageCenter::kYellow},
          DetailCase{3, 3, true, MessageCenter::kWhite}, DetailCase{1, 1, true, MessageCenter::kRed},
          DetailCase{1, 0, true, MessageCenter::kWhite}, DetailCase{1, 2, false, 0},
          DetailCase{0, 0, true, MessageCenter::kWhite}, DetailCase{0, 1, false, 0}}) {
        gMessageCenter.Clear();
        gPlayerFile.messageCenterDetail.value = c.detail;
        EXPECT_EQ(gMessageCenter.Post("Line", c.level, MessageCenter::kLevelColour), c.kept)
            << c.detail << "/" << c.level;
        // This must stop the test on failure, because the checks below read through GetLine(0).
        ASSERT_EQ(gMessageCenter.Count(), c.kept ? 1 : 0) << c.detail << "/" << c.level;
        if (c.kept) {
            EXPECT_EQ(gMessageCenter.GetLine(0)->colour, c.colour) << c.detail << "/" << c.level;
            EXPECT_EQ(gMessageCenter.GetLine(0)->level, c.level);
            EXPECT_FLOAT_EQ(gMessageCenter.GetLine(0)->seconds, 5.0f);
        }
    }
    // A colour of its own is kept.
    gMessageCenter.Clear();
    gPlayerFile.messageCenterDetail.value = 3;
    gMessageCenter.Post("Green", 1, 0xFF00FF00);
    EXPECT_EQ(gMessageCenter.GetLine(0)->colour, 0xFF00FF00u);
}

TEST_F(MessageCenterTest, ALongTextIsSplitAtTheLastBlankAmongCharacters41To78OrCutHardAt79) {
    struct SplitCase {
        const char* what;
        std::string text;
        std::vector<size_t> pieces; // lengths
    };
    // The positions count from 0 and a piece keeps the blank it ends in, so a blank at 60 gives a
    // first piece of 61 characters and leaves 39.
    std::string blankAt60(100, 'x');
    blankAt60[60] = ' ';
    std::string blankAt30(100, 'y');
    blankAt30[30] = ' ';
    // Position 79 is the 80th character, just out of reach of a 79-character piece, so the text is
    // cut hard and the blank opens the second piece.
    std::string blankAt79(100, 'z');
    blankAt79[79] = ' ';
    // The last blank in reach wins: 70 rather than 50, giving 71 characters. In the 129 left, the
    // blank at 140 now stands at 69, giving 70, and the remaining 59 fit in one piece.
    std::string twoBlanks(200, 'w');
    twoBlanks[50] = ' ';
    twoBlanks[70] = ' ';
    twoBlanks[140] = ' ';
    for (const SplitCase& c : {SplitCase{"blank at 60", blankAt60, {61, 39}},
                               SplitCase{"a blank only before 41", blankAt30, {79, 21}},
                               SplitCase{"a blank only at 79", blankAt79, {79, 21}},
                               SplitCase{"79 characters", std::string(79, 'a'), {79}},
                               SplitCase{"80 characters", std::string(80, 'b'), {79, 1}},
                               SplitCase{"200 with blanks", twoBlanks, {71, 70, 59}}}) {
        gMessageCenter.Clear();
        ASSERT_TRUE(gMessageCenter.Post(c.text.c_str(), 3, MessageCenter::kLevelColour)) << c.what;
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), c.pieces.size()) << c.what;
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), c.pieces[i]) << c.what << " piece " << i;
            joined += lines[i];
        }
        EXPECT_EQ(joined, c.text) << c.what << ": nothing lost, in order";
    }
    // A piece ending in its blank keeps the blank.
    gMessageCenter.Clear();
    gMessageCenter.Post(blankAt60.c_str(), 3, MessageCenter::kLevelColour);
    EXPECT_EQ(Lines()[0].back(), ' ');
    // An empty text and a null one are both refused with false rather than posted as an empty
    // line.
    EXPECT_FALSE(gMessageCenter.Post("", 3, MessageCenter::kLevelColour));
    EXPECT_FALSE(gMessageCenter.Post(nullptr, 3, MessageCenter::kLevelColour));
}

TEST_F(MessageCenterTest, PostingTheSameTextAgainOnlyRestartsItsFiveSeconds) {
    gMessageCenter.Post("PAUSED", 3, MessageCenter::kLevelColour);
    DrawFrames(3, 1.0);
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_FLOAT_EQ(gMessageCenter.GetLine(0)->seconds, 2.0f);
    // The repeat is matched by text alone: it returns true and restarts the time, while its own
    // level 1 and green colour are dropped in favour of those of the first post.
    EXPECT_TRUE(gMessageCenter.Post("PAUSED", 1, 0xFF00FF00));
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_FLOAT_EQ(gMessageCenter.GetLine(0)->seconds, 5.0f);
    EXPECT_EQ(gMessageCenter.GetLine(0)->colour, MessageCenter::kWhite) << "the first colour stays";
    EXPECT_EQ(gMessageCenter.GetLine(0)->level, 3);
    // Another case is another text.
    gMessageCenter.Post("Paused", 3, MessageCenter::kLevelColour);
    EXPECT_EQ(gMessageCenter.Count(), 2);
}

TEST_F(MessageCenterTest, WithEightBusyLinesANewLineReplacesTheLowestLevelNumberUnlessThatMattersMore) {
    struct EvictCase {
        const char* what;
        int levels[MessageCenter::kSlots];
        int newLevel;
        int replaced; // slot, -1 when the new line is refused
    };
    // The candidate is the first slot with the lowest level number, and it gives way when the new
    // level is not above its own. Among 3s with one 2, a new 3 is refused and a new 2 takes slot
    // 4; with two 1s the earlier, slot 1, goes.
    for (const EvictCase& c : {EvictCase{"all level 3: the first slot", {3, 3, 3, 3, 3, 3, 3, 3}, 3, 0},
                               EvictCase{"a level 2 among 3s", {3, 3, 3, 3, 2, 3, 3, 3}, 3, -1},
                               EvictCase{"a level 2 among 3s, new level 2", {3, 3, 3, 3, 2, 3, 3, 3}, 2, 4},
                               EvictCase{"two level 1s, new level 1", {3, 1, 3, 3, 3, 1, 3, 3}, 1, 1},
                               EvictCase{"all level 2, new level 1", {2, 2, 2, 2, 2, 2, 2, 2}, 1, 0}}) {
        gMessageCenter.Clear();
        for (int i = 0; i < MessageCenter::kSlots; ++i) {
            // The texts must differ, since an equal text would restart the line already there
            // instead of filling another slot.
            ASSERT_TRUE(gMessageCenter.Post(("line " + std::to_string(i)).c_str(), c.levels[i], 0xFFFFFFFF));
        }
        ASSERT_EQ(gMessageCenter.Count(), MessageCenter::kSlots);
        EXPECT_EQ(gMessageCenter.Post("newcomer", c.newLevel, 0xFFFFFFFF), c.replaced >= 0) << c.what;
        EXPECT_EQ(gMessageCenter.Count(), MessageCenter::kSlots) << c.what;
        for (int i = 0; i < MessageCenter::kSlots; ++i) {
            const std::string expected = i == c.replaced ? "newcomer" : "line " + std::to_string(i);
            // Slot reads by position, where GetLine goes by age, so this shows that the newcomer
            // sits exactly in the slot it took and the others did not move.
            EXPECT_EQ(std::string(gMessageCenter.Slot(i).text), expected) << c.what << " slot " << i;
        }
    }
}

TEST_F(MessageCenterTest, FourLinesAreShownOldestFirstAndOnlyTheShownOnesRunOut) {
    for (int i = 0; i < 6; ++i) {
        gMessageCenter.Post(("line " + std::to_string(i)).c_str(), 3, MessageCenter::kLevelColour);
    }
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4", "line 5"}));
    // Four of the five seconds pass for the first four lines, leaving 1. The fifth and sixth are
    // not shown yet and keep all 5.
    DrawFrames(4, 1.0);
    EXPECT_FLOAT_EQ(gMessageCenter.GetLine(0)->seconds, 1.0f);
    EXPECT_FLOAT_EQ(gMessageCenter.GetLine(4)->seconds, 5.0f) << "the fifth waits";
    EXPECT_TRUE(gMessageCenter.Visible());
    // The four shown run out together; the two that waited are shown next, with their whole time.
    DrawFrames(1, 1.0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line 4", "line 5"}));
    // Four frames of 1.25 make exactly the 5 seconds the two late lines still had, which shows
    // that waiting cost them nothing.
    DrawFrames(4, 1.25);
    EXPECT_EQ(gMessageCenter.Count(), 0);
    EXPECT_FALSE(gMessageCenter.Visible());
}

TEST_F(MessageCenterTest, TheBoxEasesToItsTargetAndShrinksAwayAfterTheLastLine) {
    // This start value is what the fixture's empty draws are for; a box left by an earlier test
    // would shift every figure below.
    ASSERT_EQ(gMessageCenter.BoxHeightFraction(), 0.0f);
    gMessageCenter.Post("line", 3, MessageCenter::kLevelColour);
    DrawFrames(1, 0.1);
    // The first draw covers 0.4 of the way from 0 to 0.035, giving 0.014.
    EXPECT_FLOAT_EQ(gMessageCenter.BoxHeightFraction(), 0.035f * 0.4f);
    DrawFrames(20, 0.1);
    EXPECT_FLOAT_EQ(gMessageCenter.BoxHeightFraction(), 0.035f) << "within 0.001 it takes the target";
    // An argument of 0 gives the same height that one line has just produced, and 4 gives four
    // times that.
    EXPECT_FLOAT_EQ(gMessageCenter.BoxHeight(0), 0.035f);
    EXPECT_FLOAT_EQ(gMessageCenter.BoxHeight(4), 0.14f);

    // These bring the total to 53 frames, or 5.3 seconds, so the line has been gone for a few
    // draws: enough for the box to have begun shrinking, too few for it to have vanished.
    DrawFrames(32, 0.1);
    ASSERT_EQ(gMessageCenter.Count(), 0);
    // The line ran out at about the 50th frame: the box is still shrinking, then it is gone.
    const float shrinking = gMessageCenter.BoxHeightFraction();
    EXPECT_GT(shrinking, 0.0f);
    EXPECT_LT(shrinking, 0.035f);
    DrawFrames(20, 0.1);
    EXPECT_EQ(gMessageCenter.BoxHeightFraction(), 0.0f);
    EXPECT_EQ(gMessageCenter.BoxWidthFraction(), 0.0f);
}

TEST_F(MessageCenterTest, RemoveTakesExactTextsOrTextsContainingItWithoutRegardToCase) {
    struct RemoveCase {
        const char* text;
        uint8_t contains;
        std::vector<std::string> left;
    };
    // With contains 0 the whole text must match, case included, so "paused" removes nothing. With
    // 1 it matches anywhere in any case and takes two lines. An empty text removes nothing,
    // although every text contains it.
    for (const RemoveCase& c : {RemoveCase{"PAUSED", 0, {"Screen Saved", "Game PAUSED"}},
                                RemoveCase{"paused", 0, {"PAUSED", "Screen Saved", "Game PAUSED"}},
                                RemoveCase{"paused", 1, {"Screen Saved"}},
                                RemoveCase{"", 1, {"PAUSED", "Screen Saved", "Game PAUSED"}}}) {
        gMessageCenter.Clear();
        for (const char* line : {"PAUSED", "Screen Saved", "Game PAUSED"}) {
            gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
        }
        gMessageCenter.Remove(c.text, c.contains);
        EXPECT_EQ(Lines(), c.left) << c.text << "/" << static_cast<int>(c.contains);
    }
    gMessageCenter.Remove(nullptr, 1);
    // All three lines are still there because the last row of the table removed none, and a null
    // text removes none either.
    EXPECT_EQ(gMessageCenter.Count(), 3);
    gMessageCenter.Clear();
    EXPECT_EQ(gMessageCenter.Count(), 0);
    EXPECT_EQ(gMessageCenter.RingIndex(), 0);
}

TEST_F(MessageCenterTest, ChatLinesArePrefixedWithTheNameAndCutToTheBuffer) {
    struct ChatCase {
        const char* name;
        const char* text;
        int length;
        bool result;
        const char* line;
    };
    // The length counts the terminator: 8 leaves room for the seven characters "Ana: he". A null
    // name still gives the separator, while an empty or null text fails and leaves an empty
    // string.
    for (const ChatCase& c :
         {ChatCase{"Ana", "hello", 64, true, "Ana: hello"}, ChatCase{nullptr, "hello", 64, true, ": hello"},
          ChatCase{"Ana", "hello", 8, true, "Ana: he"}, ChatCase{"Ana", "", 64, false, ""},
          ChatCase{"Ana", nullptr, 64, false, ""}}) {
        char buffer[64];
        // The fill holds no terminator, so the refused cases can match an empty string only if the
        // call itself ends the buffer.
        std::memset(buffer, 'q', sizeof buffer);
        EXPECT_EQ(MessageCenter::FormatChatLine(c.name, c.text, buffer, c.length), c.result) << c.line;
        EXPECT_STREQ(buffer, c.line);
    }
    // Six bytes hold five characters and the terminator, hence "Rober".
    char name[6];
    EXPECT_TRUE(MessageCenter::FormatName("Roberta", name, static_cast<int>(sizeof name)));
    EXPECT_STREQ(name, "Rober");
    // A long chat line is cut in the work buffer, never past it.
    const std::string longText(600, 'c');
    // The buffer is larger than the whole line of 603 characters, so the cut at 511 comes from
    // inside FormatChatLine: "N: " and 508 of the 600 letters.
    char line[700];
    EXPECT_TRUE(MessageCenter::FormatChatLine("N", longText.c_str(), line, static_cast<int>(sizeof line)));
    EXPECT_EQ(std::strlen(line), 511u);
}

} // namespace
