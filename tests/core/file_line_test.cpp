/*
 * Pins down how a FileLine turns one line of text into Key=Value pairs and typed values. The line
 * arrives in a fixed buffer; ProcessStr normalises it in place and classifies it, after which
 * FindKey and the Get readers look keys up in the result. FindKey leaves a pointer to the found
 * text in value, while the readers write to the caller's outputs and leave an output untouched
 * when there is nothing for it. A number that is unusable for the reader's type also sets refused
 * and keeps the pair's text in refusedPair until the caller clears the flag.
 */
#include "core/file_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record holding the raw text as a caller's line reader would leave it.
FileLine Raw(const std::string& text) {
    FileLine record;
    // strncpy fills the rest of the first kSize - 1 bytes with zeros and cuts longer text there;
    // the last byte stays as the constructor left it.
    std::strncpy(record.line, text.c_str(), FileLine::kSize - 1);
    return record;
}

// Drops the line kind, since the reader tests need only the normalised text: keys in upper case
// and no unquoted blanks inside parentheses.
FileLine Processed(const std::string& text) {
    FileLine record = Raw(text);
    record.ProcessStr();
    return record;
}

struct NormaliseCase {
    const char* raw;
    const char* normalised;
    FileLineKind kind;
};

TEST(FileLineProcessStr, NormalisesAndClassifiesLines) {
    // Blanks go while the parenthesis depth is nonzero, so "( 1.5, 2 , 3 )" shrinks to "(1.5,2,3)"
    // while "key = value" keeps its blanks. A "}" makes a block end when it is the last character
    // left after trimming, as in "word }"; a lone "{" is an ordinary line.
    const std::vector<NormaliseCase> cases = {
        {"   \t \n", "", kLineEmpty},
        {"", "", kLineEmpty},
        {"\r\n", "", kLineEmpty},
        {"// a comment only", "", kLineComment},
        {"   // indented comment", "", kLineComment},
        {"Key=1 // trailing comment", "KEY=1", kLineNormal},
        {"Key=1// no blank before it", "KEY=1", kLineNormal},
        {"Name=\"Some // Mixed Case\"", "NAME=\"Some // Mixed Case\"", kLineNormal},
        {"Name=\"a b\" // c", "NAME=\"a b\"", kLineNormal},
        {"Pos=( 1.5, 2 , 3 )", "POS=(1.5,2,3)", kLineNormal},
        {"Pos=(\t1 ,\t2)\r\n", "POS=(1,2)", kLineNormal},
        {"}", "}", kLineBlockEnd},
        {"word }", "WORD }", kLineBlockEnd},
        {"  }  \r\n", "}", kLineBlockEnd},
        {"{", "{", kLineNormal},
        {"key = value", "KEY = VALUE", kLineNormal},
        {"a / b", "A / B", kLineNormal},
        {"path=a/b", "PATH=A/B", kLineNormal},
        {"x=1   \r\n", "X=1", kLineNormal},
        {"\tindented=2", "INDENTED=2", kLineNormal},
        // A quote that is never closed keeps everything after it as written.
        {"Name=\"open // Still", "NAME=\"open // Still", kLineNormal},
        // Its line end is dropped all the same, so no value carries a line break.
        {"Name=\"open\r\n", "NAME=\"open", kLineNormal},
        {"Name=\"open\n", "NAME=\"open", kLineNormal},
        // A closing parenthesis without an opening one leaves the depth nonzero: blanks after it vanish.
        {"a) b c", "A)BC", kLineNormal},
        // Blanks inside quotes survive even inside parentheses.
        {"t=(\"a b\", c)", "T=(\"a b\",C)", kLineNormal},
    };
    for (const auto& c : cases) {
        FileLine record = Raw(c.raw);
        EXPECT_EQ(record.ProcessStr(), c.kind) << c.raw;
        EXPECT_STREQ(record.line, c.normalised) << c.raw;
    }
}

TEST(FileLineProcessStr, ForcesTheTerminatorOfAnUnterminatedLine) {
    FileLine record;
    // Neither buffer holds a zero, so ProcessStr has to end the text itself in the last byte of
    // line: 383 characters remain.
    std::memset(record.line, 'x', sizeof record.line);
    std::memset(record.work, 'y', sizeof record.work);
    EXPECT_EQ(record.ProcessStr(), kLineNormal);
    EXPECT_EQ(std::strlen(record.line), static_cast<size_t>(FileLine::kSize - 1));
    EXPECT_EQ(record.line[0], 'X');
}

TEST(FileLineProcessStr, HostileFullLinesStayInBounds) {
    // Each text is 383 characters long, such as 2 + 381 or 1 + 382, which fills the buffer and
    // leaves only the last byte for the terminator.
    const std::vector<std::string> hostile = {
        std::string(383, '('),        std::string(383, ')'),        std::string(383, '"'),
        std::string(383, '/'),        std::string(383, '='),        std::string(383, ','),
        "K=" + std::string(381, '('), "\"" + std::string(382, 'a'), std::string(382, '/') + "x",
    };
    for (const auto& text : hostile) {
        FileLine record;
        std::memcpy(record.line, text.data(), text.size());
        record.line[383] = '\0';
        record.ProcessStr();
        EXPECT_LT(std::strlen(record.line), static_cast<size_t>(FileLine::kSize));
        int i = 0;
        bool b = false;
        float f = 0;
        double d = 0;
        char word[8];
        char second[8];
        // Starts empty because GetString leaves out alone when K is not the first key, and strlen
        // reads it next. The results of the other readers are ignored: they run for their memory
        // accesses alone.
        char out[8] = "";
        record.FindKey("K");
        record.GetString("K", out, sizeof out);
        EXPECT_LT(std::strlen(out), sizeof out);
        record.GetWords("K", word, sizeof word, second, sizeof second);
        record.GetInts("K", &i, &i, &i, &i);
        record.GetBools("K", &b);
        record.GetFloats("K", &f, &f, &f, &f, &f, &f, &f, &f);
        record.GetDoubles("K", &d, &d);
    }
}

TEST(FileLineFindKey, FindsEveryPairButGetStringOnlyTheFirst) {
    FileLine record = Processed("A=1 B=(2,3)");
    ASSERT_TRUE(record.FindKey("A"));
    EXPECT_STREQ(record.value, "1");
    ASSERT_TRUE(record.FindKey("b"));
    EXPECT_STREQ(record.value, "(2,3)");
    EXPECT_FALSE(record.FindKey("C"));
    EXPECT_EQ(record.value, nullptr);

    // GetString takes everything after the first "=" as the value, so A gives "1 B=(2,3)" where
    // FindKey stops at the blank. B is not the first key, so that call returns 0 and out keeps its
    // text.
    char out[16] = "unchanged";
    EXPECT_EQ(record.GetString("A", out, sizeof out), 1);
    EXPECT_STREQ(out, "1 B=(2,3)");
    std::strcpy(out, "unchanged");
    EXPECT_EQ(record.GetString("B", out, sizeof out), 0);
    EXPECT_STREQ(out, "unchanged");
}

TEST(FileLineFindKey, KeysMatchWholeTokensOnly) {
    // The blank before "=" separates Key from its value, so KEY is not a key here, and it must not
    // be found as the tail of LONGKEY either.
    FileLine record = Processed("Key =5 LONGKEY=6");
    EXPECT_FALSE(record.FindKey("KEY"));
    ASSERT_TRUE(record.FindKey("LongKey"));
    EXPECT_STREQ(record.value, "6");

    record = Processed("AB=1 B=2");
    ASSERT_TRUE(record.FindKey("B"));
    EXPECT_STREQ(record.value, "2");
    EXPECT_FALSE(record.FindKey("A"));
}

TEST(FileLineFindKey, ExtraBlanksBetweenPairsAndEmptyValues) {
    FileLine record = Processed("A=1    B=2");
    ASSERT_TRUE(record.FindKey("B"));
    EXPECT_STREQ(record.value, "2");

    record = Processed("A= B=2");
    ASSERT_TRUE(record.FindKey("A"));
    EXPECT_STREQ(record.value, "");
    ASSERT_TRUE(record.FindKey("B"));
    EXPECT_STREQ(record.value, "2");

    // Finding the key is not enough for GetInts: with no digits it returns false and keeps the 42.
    int value = 42;
    record = Processed("A=");
    EXPECT_FALSE(record.GetInts("A", &value));
    EXPECT_EQ(value, 42);
}

TEST(FileLineFindKey, ReadersDoNotDisturbEachOther) {
    // Each record tokenises in its own buffer, so interleaved lookups on two records stay correct.
    FileLine first = Processed("X=1 Y=2");
    FileLine second = Processed("Y=3 X=4");
    int a = 0;
    int b = 0;
    ASSERT_TRUE(first.FindKey("X"));
    ASSERT_TRUE(second.GetInts("X", &b));
    EXPECT_STREQ(first.value, "1");
    ASSERT_TRUE(first.GetInts("Y", &a));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
}

TEST(FileLineGetString, QuotedValuesKeepCaseAndBlanks) {
    struct Case {
        const char* raw;
        const char* expected;
    };
    // A value is cut at the next quote after any leading ones, so ab"cd gives AB. In the
    // doubled-quote case the second quote already closes the first, so ProcessStr sees the words
    // as unquoted and upper-cases them.
    const std::vector<Case> cases = {
        {"Name=\"Mixed Case // text\"", "Mixed Case // text"},
        {"Name=plain words", "PLAIN WORDS"},
        {"Name=\"\"quoted twice\"\" tail", "QUOTED TWICE"},
        {"Name=ab\"cd", "AB"},
        {"Name=", ""},
        {"Name=\"\"", ""},
        {"name=\"x\" Other=1", "x"},
    };
    for (const auto& c : cases) {
        FileLine record = Processed(c.raw);
        char out[64] = "stale";
        EXPECT_EQ(record.GetString("NAME", out, sizeof out), 1) << c.raw;
        EXPECT_STREQ(out, c.expected) << c.raw;
    }
    FileLine record = Processed("Other=\"x\" Name=\"y\"");
    char out[8] = "stale";
    EXPECT_EQ(record.GetString("Name", out, sizeof out), 0);
    EXPECT_STREQ(out, "stale");
    record = Processed("no pair here");
    EXPECT_EQ(record.GetString("NO", out, sizeof out), 0);
}

TEST(FileLineGetString, CutsLongValuesToTheOutputSize) {
    FileLine record = Processed("Name=\"abcdefghijklmnop\"");
    char out[8];
    std::memset(out, '#', sizeof out);
    // Size 5 leaves room for four characters and the terminator in out[4], so out[5] must still be
    // '#'.
    EXPECT_EQ(record.GetString("NAME", out, 5), 1);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(out[5], '#');
    EXPECT_EQ(record.GetString("NAME", out, 1), 1);
    EXPECT_STREQ(out, "");
    out[0] = '#';
    // With size 0 not even a terminator may be written, yet the return value still reports that
    // the key is there.
    EXPECT_EQ(record.GetString("NAME", out, 0), 1);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(record.GetString("NAME", nullptr, 0), 1);
}

TEST(FileLineGetWords, SplitsAtCommasAndUpperCases) {
    FileLine record = Processed("Names=abc,def");
    char first[16] = "";
    char second[16] = "";
    EXPECT_EQ(record.GetWords("NAMES", first, sizeof first, second, sizeof second), 1);
    EXPECT_STREQ(first, "ABC");
    EXPECT_STREQ(second, "DEF");

    // ProcessStr left abc in lower case because it is quoted; GetWords upper-cases it regardless
    // and keeps the quotes as part of the word. The third word has no output and is ignored.
    record = Processed("Names=\"abc\",\"x\",y");
    EXPECT_EQ(record.GetWords("NAMES", first, sizeof first, second, sizeof second), 1);
    EXPECT_STREQ(first, "\"ABC\"");
    EXPECT_STREQ(second, "\"X\"");

    std::strcpy(second, "keep");
    record = Processed("Names=single");
    EXPECT_EQ(record.GetWords("NAMES", first, sizeof first, second, sizeof second), 1);
    EXPECT_STREQ(first, "SINGLE");
    EXPECT_STREQ(second, "keep");

    EXPECT_EQ(record.GetWords("NAMES", nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(record.GetWords("OTHER", first, sizeof first, second, sizeof second), 0);

    record = Processed("Names=abcdefgh,ijklmnop");
    char small[4];
    char smallSecond[3];
    EXPECT_EQ(record.GetWords("NAMES", small, sizeof small, smallSecond, sizeof smallSecond), 1);
    EXPECT_STREQ(small, "ABC");
    EXPECT_STREQ(smallSecond, "IJ");
}

TEST(FileLineGetInts, BareAndParenthesisedSingleValues) {
    int value = 0;
    FileLine record = Processed("Level=7");
    EXPECT_TRUE(record.GetInts("LEVEL", &value));
    EXPECT_EQ(value, 7);
    value = 0;
    record = Processed("Level=(7)");
    EXPECT_TRUE(record.GetInts("LEVEL", &value));
    EXPECT_EQ(value, 7);
    value = 0;
    record = Processed("Level=( -12 )");
    EXPECT_TRUE(record.GetInts("LEVEL", &value));
    EXPECT_EQ(value, -12);
}

TEST(FileLineGetInts, TupleCountIsFixedByTheLastOutput) {
    FileLine record = Processed("T=(1,2,3,4)");
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(record.GetInts("T", &a, &b, &c, &d));
    // Weights each value by its place, so the sum 1 + 20 + 300 + 4000 also shows a swapped pair of
    // outputs.
    EXPECT_EQ(a + b * 10 + c * 100 + d * 1000, 4321);

    // Two outputs read the two-value form; the extra values are not looked at.
    a = b = 0;
    EXPECT_TRUE(record.GetInts("T", &a, &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    // A null in the middle still counts: the fourth value is wanted, the second is skipped.
    a = b = c = d = 0;
    EXPECT_TRUE(record.GetInts("T", &a, nullptr, nullptr, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(d, 4);

    // With no output at all there is no count to read, so the call fails although T exists.
    EXPECT_FALSE(record.GetInts("T", nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(record.GetInts("MISSING", &a));
}

TEST(FileLineGetInts, ValuesReadBeforeAMismatchAreWritten) {
    FileLine record = Processed("T=(1,2)");
    int a = 0, b = 0, c = -1, d = -1;
    // The fourth output asks for four values and the tuple has two, so the call fails only after a
    // and b are written. A caller that needs all or nothing must check the result before using its
    // outputs.
    EXPECT_FALSE(record.GetInts("T", &a, &b, &c, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, -1);

    // A bare value does not make a tuple.
    record = Processed("T=5");
    a = b = 0;
    EXPECT_FALSE(record.GetInts("T", &a, &b));
    EXPECT_EQ(a, 0);

    record = Processed("T=(1,x,3)");
    a = 0;
    b = 9;
    c = 9;
    EXPECT_FALSE(record.GetInts("T", &a, &b, &c));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 9);
}

TEST(FileLineGetBools, NonzeroIsTrue) {
    FileLine record = Processed("Flags=(0,1,-3,0)");
    // Each variable starts as the opposite of what is expected, so an output that was never
    // written shows up.
    bool a = true, b = false, c = false, d = true;
    EXPECT_TRUE(record.GetBools("FLAGS", &a, &b, &c, &d));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
    EXPECT_FALSE(d);

    record = Processed("On=1");
    a = false;
    EXPECT_TRUE(record.GetBools("ON", &a));
    EXPECT_TRUE(a);

    record = Processed("Flags=(1,0)");
    a = false;
    b = true;
    c = true;
    EXPECT_FALSE(record.GetBools("FLAGS", &a, &b, &c));
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_FALSE(record.GetBools("FLAGS", nullptr));
}

TEST(FileLineGetFloats, ReadsTuplesUpToEightValues) {
    FileLine record = Processed("Pos=( 1.5, 2 , 3 )");
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(record.GetFloats("POS", &x, &y, &z));
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    EXPECT_FLOAT_EQ(z, 3.0f);

    record = Processed("M=(1,2,3,4,5,6,7,8)");
    float v[8] = {};
    EXPECT_TRUE(record.GetFloats("M", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i], static_cast<float>(i + 1));
    }

    // ProcessStr turns the exponent into E1 before the number is read; -2.5 times 10 gives -25.
    record = Processed("Scale=-2.5e1");
    EXPECT_TRUE(record.GetFloats("SCALE", &x));
    EXPECT_FLOAT_EQ(x, -25.0f);

    record = Processed("M=(1,2,3)");
    float w[5] = {-1, -1, -1, -1, -1};
    EXPECT_FALSE(record.GetFloats("M", &w[0], &w[1], &w[2], &w[3], &w[4]));
    EXPECT_FLOAT_EQ(w[2], 3.0f);
    EXPECT_FLOAT_EQ(w[3], -1.0f);
}

TEST(FileLineGetDoubles, ReadsDoublePrecision) {
    // Thirteen decimals are more than a float can hold, and the 1e-300 below would become zero in
    // one, so both checks fail if a value passes through float.
    FileLine record = Processed("D=(0.1234567890123,2)");
    double a = 0, b = 0;
    EXPECT_TRUE(record.GetDoubles("D", &a, &b));
    EXPECT_DOUBLE_EQ(a, 0.1234567890123);
    EXPECT_DOUBLE_EQ(b, 2.0);

    record = Processed("D=1e-300");
    EXPECT_TRUE(record.GetDoubles("D", &a));
    EXPECT_DOUBLE_EQ(a, 1e-300);

    record = Processed("D=(1,2,3)");
    double c = 0, d = -1;
    EXPECT_FALSE(record.GetDoubles("D", &a, &b, &c, &d));
    EXPECT_DOUBLE_EQ(c, 3.0);
    EXPECT_DOUBLE_EQ(d, -1.0);
    EXPECT_FALSE(record.GetDoubles("D", nullptr, nullptr));
}

TEST(FileLineReaders, WorkOnAnUnprocessedUnterminatedLine) {
    // ProcessStr is not called here, so the reader has to end the text itself. Of the 384 bytes,
    // two hold "K=" and one the terminator, which leaves 381 characters.
    FileLine record;
    std::memset(record.line, '1', sizeof record.line);
    std::memcpy(record.line, "K=", 2);
    char out[400];
    EXPECT_EQ(record.GetString("K", out, sizeof out), 1);
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(FileLine::kSize - 1 - 2));
    // 381 ones are no integer: refused, not wrapped round.
    int value = 0;
    EXPECT_FALSE(record.GetInts("K", &value));
    EXPECT_TRUE(record.refused);
    EXPECT_EQ(std::strlen(record.refusedPair), sizeof record.refusedPair - 1);
}

// Figures that are no usable number of the reader's type are refused where they enter, as if the key were
// absent: nothing is written from them and the first such pair is kept for the reader's message.
TEST(FileLineNumbers, NonFiniteAndOverflowingFiguresAreRefused) {
    // 1E39 lies above the largest float, about 3.4e38, but fits a double; 1E999 fits neither.
    // -2147483648 is the lowest 32-bit int and is still accepted. A figure too small for the type,
    // like 1E-50 as a float, reads as zero and is not refused. 0X1P3 is hexadecimal: 1 times 2 to
    // the third power.
    const struct {
        const char* text;
        char type; // i int, f float, d double
        bool read;
        double value;
    } cases[] = {
        {"NAN", 'f', false, 0.0},
        {"-NAN", 'd', false, 0.0},
        {"INF", 'f', false, 0.0},
        {"-INFINITY", 'd', false, 0.0},
        {"1E39", 'f', false, 0.0},
        {"1E39", 'd', true, 1e39},
        {"1E999", 'd', false, 0.0},
        {"99999999999", 'i', false, 0.0},
        {"-2147483648", 'i', true, -2147483648.0},
        {"1E-50", 'f', true, 0.0},
        {"0X1P3", 'd', true, 8.0},
        {"(2.5)", 'f', true, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The pair A=1 in front shows that refusedPair holds only the refused pair and not the
        // whole line.
        FileLine record = Processed((std::string("A=1 K=") + c.text).c_str());
        bool read = false;
        double got = -7.0;
        if (c.type == 'i') {
            int v = -7;
            read = record.GetInts("K", &v);
            got = v;
        } else if (c.type == 'f') {
            float v = -7.0f;
            read = record.GetFloats("K", &v);
            got = v;
        } else {
            read = record.GetDoubles("K", &got);
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(record.refused, !c.read);
        if (c.read) {
            EXPECT_NEAR(got, c.value, 1e-12 * std::fabs(c.value));
        } else {
            EXPECT_EQ(got, -7.0) << "nothing written";
            EXPECT_EQ(std::string(record.refusedPair), std::string("K=") + c.text);
        }
    }
    // In a tuple the values before the refused one are written; the first refusal is kept until cleared.
    FileLine record = Processed("T=(1.5,NAN,3) U=(INF)");
    double a = 0.0;
    double b = -1.0;
    double c = -1.0;
    EXPECT_FALSE(record.GetDoubles("T", &a, &b, &c));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -1.0);
    EXPECT_EQ(c, -1.0);
    // INF is refused as well, but the stored text still names T, because the flag was already set.
    EXPECT_FALSE(record.GetDoubles("U", &a));
    EXPECT_STREQ(record.refusedPair, "T=(1.5,NAN,3)");
    record.refused = false;
    // One output asks for one value, so 1.5 is read and the NAN after it is not looked at.
    EXPECT_TRUE(record.GetDoubles("T", &a));
    EXPECT_FALSE(record.refused);
}

} // namespace
