/*
 * Checks a growing text buffer and a search that ignores letter case. The editing calls return 0
 * on success and -1 when they refuse, and a refused call leaves the text as it was. Capacity
 * counts characters without the terminator and is -1 while nothing has been allocated, though Text
 * still gives a readable empty string then.
 */
#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(TextBuffer, NeverAssignedReadsEmptyAndAppendAllocatesExactly) {
    TextBuffer buffer;
    EXPECT_STREQ(buffer.Text(), "");
    EXPECT_EQ(buffer.Capacity(), -1);
    EXPECT_EQ(buffer.Append("abc"), 0);
    EXPECT_STREQ(buffer.Text(), "abc");
    EXPECT_EQ(buffer.Capacity(), 3);
}

TEST(TextBuffer, NullSourcesKeepTheText) {
    TextBuffer buffer;
    buffer.Assign("keep");
    EXPECT_EQ(buffer.Assign(nullptr), -1);
    // A null source counts as nothing to add here and succeeds, whereas Assign reports it with -1.
    EXPECT_EQ(buffer.Append(nullptr), 0);
    EXPECT_STREQ(buffer.Text(), "keep");
}

TEST(TextBuffer, AssignReusesStorageUntilTheTextDoesNotFit) {
    TextBuffer buffer;
    buffer.Assign("sixsix");
    const char* storage = buffer.Text();
    buffer.Assign("ab");
    EXPECT_EQ(buffer.Capacity(), 6);
    // Comparing the pointers, not the text, shows that the shorter text went into the same
    // storage.
    EXPECT_EQ(buffer.Text(), storage);
    EXPECT_STREQ(buffer.Text(), "ab");
    buffer.Assign("tenletters");
    EXPECT_EQ(buffer.Capacity(), 10);
    EXPECT_STREQ(buffer.Text(), "tenletters");
}

TEST(TextBuffer, AppendGrowsToTheCombinedLength) {
    TextBuffer buffer;
    buffer.Assign("Audio");
    buffer.Append("\\Music\\");
    EXPECT_STREQ(buffer.Text(), "Audio\\Music\\");
    // The five characters of "Audio" and the seven appended ones make 12, with no room to spare.
    EXPECT_EQ(buffer.Capacity(), 12);
}

TEST(TextBuffer, InsertAtEachPosition) {
    struct Case {
        int index;
        int result;
        const char* text;
    };
    // Index 3 equals the length and so inserts at the end. One past that, or a negative index, is
    // refused.
    const Case cases[] = {
        {1, 0, "aXYbc"}, {3, 0, "abcXY"}, {0, 0, "XYabc"}, {4, -1, "abc"}, {-1, -1, "abc"},
    };
    for (const Case& c : cases) {
        TextBuffer buffer;
        buffer.Assign("abc");
        EXPECT_EQ(buffer.Insert(c.index, "XY", 16), c.result) << c.index;
        EXPECT_STREQ(buffer.Text(), c.text) << c.index;
    }
}

TEST(TextBuffer, InsertGrowsByTheStep) {
    TextBuffer empty;
    // Inserting empty text still allocates a full step of 16.
    EXPECT_EQ(empty.Insert(0, "", 16), 0);
    EXPECT_EQ(empty.Capacity(), 16);
    EXPECT_STREQ(empty.Text(), "");

    TextBuffer roomy;
    roomy.Insert(0, "abc", 16);
    const char* storage = roomy.Text();
    roomy.Insert(3, "XY", 16);
    EXPECT_EQ(roomy.Text(), storage);
    EXPECT_EQ(roomy.Capacity(), 16);

    TextBuffer tight;
    tight.Assign("abc");
    tight.Insert(1, "XY", 16);
    // Five characters do not fit in a capacity of 3, so the step is added to the old capacity,
    // giving 19 rather than the 5 needed.
    EXPECT_EQ(tight.Capacity(), 3 + 16);
    EXPECT_STREQ(tight.Text(), "aXYbc");
}

TEST(TextBuffer, EraseRanges) {
    struct Case {
        int first;
        int end;
        int result;
        const char* text;
    };
    // The range is half open: 1 to 3 removes b and c. Equal bounds remove nothing, and an end past
    // the length of 6 or before the start is refused.
    const Case cases[] = {
        {1, 3, 0, "adef"}, {2, 2, 0, "abcdef"}, {0, 7, -1, "abcdef"}, {-1, 2, -1, "abcdef"},
        {4, 3, -1, "abcdef"}, {0, 6, 0, ""},
    };
    for (const Case& c : cases) {
        TextBuffer buffer;
        buffer.Assign("abcdef");
        EXPECT_EQ(buffer.Erase(c.first, c.end), c.result) << c.first << ".." << c.end;
        EXPECT_STREQ(buffer.Text(), c.text) << c.first << ".." << c.end;
    }
    TextBuffer empty;
    EXPECT_EQ(empty.Erase(0, 0), 0);
    EXPECT_EQ(empty.Erase(0, 1), -1);
}

TEST(TextBuffer, MoveLeavesTheSourceEmpty) {
    TextBuffer a;
    a.Assign("moved");
    TextBuffer b(std::move(a));
    EXPECT_STREQ(b.Text(), "moved");
    EXPECT_STREQ(a.Text(), "");
    EXPECT_EQ(a.Capacity(), -1);
}

TEST(FindNoCase, Matches) {
    const char* hello = "hellolinE";
    EXPECT_EQ(FindNoCase(hello, "LiN"), hello + 5);
    const char* aaab = "aaab";
    // The attempt at position 0 fails on its third character, so the search must go on from
    // position 1 and not from where it failed.
    EXPECT_EQ(FindNoCase(aaab, "aab"), aaab + 1);
    // An empty search text finds nothing here, unlike strstr, which would return the start.
    EXPECT_EQ(FindNoCase("abc", ""), nullptr);
    EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindNoCase("abc", nullptr), nullptr);
    EXPECT_EQ(FindNoCase("abc", "abcd"), nullptr);
    // Only a-z pair with A-Z: other bytes match themselves alone.
    const char* accented = "x\xe9y";
    // These two bytes are the upper and lower case of one letter in Latin-1, yet they must not
    // match.
    EXPECT_EQ(FindNoCase(accented, "\xc9"), nullptr);
}
