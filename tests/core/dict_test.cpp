/*
 * Checks an English-to-translation dictionary, from single lines of text up to whole files. Load
 * splits a file's lines into pairs, refuses the useless ones and leaves the table sorted;
 * Translate then looks a text up and writes either its translation or, on a miss, the text itself.
 * The tests mostly write small files to a temporary folder, load them and compare counts, order
 * and lookups. From Translate, 0 is a hit and -1 a miss, while Load returns the number of pairs it
 * added, or -1 when the file is missing or damaged.
 */
#include "core/dict.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <initializer_list>
#include <string>

#include "temp_dir.h"

namespace {

// On a miss, result is -1 and out repeats in, because untranslated text passes through unchanged.
struct Translation {
    const char* in;
    int result;
    const char* out;
};

void ExpectTranslations(const Dictionary& dictionary, std::initializer_list<Translation> cases) {
    for (const Translation& c : cases) {
        // Left uninitialised, so the string comparison also relies on Translate ending its output
        // on a miss.
        char out[Dictionary::kOutputSize];
        EXPECT_EQ(dictionary.Translate(c.in, out, sizeof out), c.result) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

// Restores the "C" character-type locale however the test ends.
struct CLocaleGuard {
    // The locale belongs to the whole process, so a test that changed it and stopped early would
    // otherwise affect the tests run after it.
    ~CLocaleGuard() { std::setlocale(LC_CTYPE, "C"); }
};

} // namespace

TEST(Dictionary, ParseLineRules) {
    struct Case {
        const char* line;
        int result;
        const char* english;
        const char* translation;
    };
    // A result of -1 means nothing is left once the comment and line end are cut off. A result of
    // 0 means the line had text, even if it was no valid pair; both outputs are then empty, so
    // callers must look at the texts and not only at the result.
    const Case cases[] = {
        {"\"Yes\"=\"Oui\" // a comment\n", 0, "Yes", "Oui"},
        {"\"Hi there\"  =  \"Salut\"\r\n", 0, "Hi there", "Salut"},
        {"  \"Pit\" = \"Box\" trailing", 0, "Pit", "Box"},
        {"\"Open=\"Ouvert\"", 0, "Open", "Ouvert"}, // the English text ends at the equals sign
        {"\"Yes\"=\"Yes\"", 0, "Yes", "Yes"},       // parsed; Add refuses it
        {"Yes=\"Oui\"", 0, "", ""},                 // English text not quoted
        {"\"A\" \"B\"", 0, "", ""},                 // no equals sign
        {"\"A\"=B", 0, "", ""},                     // no quote after the equals sign
        {"\"A\"=\"B", 0, "", ""},                   // translation never closed
        {"\"A\"=B\"", 0, "", ""},                   // translation never opened: its one quote opens it
        {"\"A\"=\"x//y\"", 0, "", ""},              // the comment cut leaves the translation open
        {"\"Line\"=\"Ligne\"\r\"junk\"", 0, "Line", "Ligne"},
        {"", -1, "", ""},
        {"// only a comment\n", -1, "", ""},
        {"\r\n", -1, "", ""},
        {"\n\"A\"=\"B\"", -1, "", ""}, // cut at the first line feed
    };
    for (const Case& c : cases) {
        char line[256];
        std::strncpy(line, c.line, sizeof line - 1);
        // strncpy adds no terminator when the source fills the given length, so the last byte is
        // set by hand.
        line[sizeof line - 1] = '\0';
        // The filler shows that ParseLine itself empties the outputs for a faulty line, rather
        // than leaving what was there before.
        char english[256] = "stale";
        char translation[256] = "stale";
        EXPECT_EQ(Dictionary::ParseLine(line, english, sizeof english, translation, sizeof translation),
                  c.result)
            << c.line;
        EXPECT_STREQ(english, c.english) << c.line;
        EXPECT_STREQ(translation, c.translation) << c.line;
    }
}

TEST(Dictionary, MissingClosingQuoteNeverReadsPastTheLine) {
    // What lies behind the terminator is left over from an earlier, longer line; it must not be used.
    char line[] = "\"B\"=\"Bee\0tail\" more\"";
    char english[16];
    char translation[16];
    EXPECT_EQ(Dictionary::ParseLine(line, english, sizeof english, translation, sizeof translation), 0);
    EXPECT_STREQ(english, "");
    EXPECT_STREQ(translation, "");

    // The same through a file: a long line fills the read buffer, the short faulty one follows it.
    TempDir dir;
    // In a read buffer used for both lines, the first one leaves a quote at offset 207, far behind
    // the 8 characters of the faulty line. A search running on past the terminator would find it
    // and make a pair of B. Only Aaa and C count, hence 2.
    const std::string text =
        "\"Aaa\"=\"" + std::string(200, 'a') + "\" \"next\"\n\"B\"=\"Bee\n\"C\"=\"Cee\"\n";
    Dictionary dictionary;
    EXPECT_EQ(dictionary.Load(nullptr, dir.Write("quote.dic", text).c_str()), 2);
    ExpectTranslations(dictionary, {{"B", -1, "B"}, {"C", 0, "Cee"}});
}

TEST(Dictionary, ParseLineCutsToTheOutputSizes) {
    char line[] = "\"English\"=\"Translation\"";
    // The sizes include the terminator: 4 bytes hold "Eng" and 6 hold "Trans". Cutting a text is
    // not an error, so the result stays 0.
    char english[4];
    char translation[6];
    EXPECT_EQ(Dictionary::ParseLine(line, english, sizeof english, translation, sizeof translation), 0);
    EXPECT_STREQ(english, "Eng");
    EXPECT_STREQ(translation, "Trans");
}

TEST(Dictionary, LoadsPairsAndTranslates) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    // With no file name given, Load looks for this one in the folder. Three pairs survive: Yes,
    // Race and Back, the last without a line feed at its end. The two self-translations, the
    // unquoted Quit and the empty translation are dropped without failing the load.
    dir.Write("GAME.DIC", "// menu texts\n"
                          "\"Yes\"=\"Oui\" // a comment\n"
                          "\"Same\"=\"Same\"\n"
                          "\"Yes\"=\"Yes\"\n"
                          "Quit=\"Quitter\"\n"
                          "\n"
                          "\"Race\"=\"Course\"\r\n"
                          "\"Empty\"=\"\"\n"
                          "\"Back\"=\"Retour\"");
    Dictionary dictionary;
    EXPECT_STREQ(dictionary.Output(), "");
    EXPECT_EQ(dictionary.Load(folder.c_str(), nullptr), 3);
    EXPECT_EQ(dictionary.EntriesUsed(), 3);
    ExpectTranslations(dictionary, {
                                       {"Yes", 0, "Oui"},
                                       {"Race", 0, "Course"},
                                       {"Back", 0, "Retour"},
                                       {"No", -1, "No"},
                                       {"yes", -1, "yes"}, // lookups are case-sensitive
                                       {"Same", -1, "Same"},
                                       {"Quit", -1, "Quit"},
                                       {"Empty", -1, "Empty"},
                                       {"", -1, ""},
                                       {nullptr, -1, ""},
                                   });
    // Entries come in sorted order, not file order: Back, Race, Yes. An index past the last entry
    // gives a null pointer.
    EXPECT_STREQ(dictionary.Entry(0)->english.Text(), "Back");
    EXPECT_STREQ(dictionary.Entry(2)->english.Text(), "Yes");
    EXPECT_EQ(dictionary.Entry(3), nullptr);

    // Translating into the shared output text, as callers do.
    EXPECT_EQ(dictionary.Translate("Race", dictionary.Output(), Dictionary::kOutputSize), 0);
    EXPECT_STREQ(dictionary.Output(), "Course");
    // Input and output are the same buffer here, so the lookup must be finished before the output
    // is written.
    std::strcpy(dictionary.Output(), "Yes");
    EXPECT_EQ(dictionary.Translate(dictionary.Output(), dictionary.Output(), Dictionary::kOutputSize), 0);
    EXPECT_STREQ(dictionary.Output(), "Oui");
}

TEST(Dictionary, LoadPathsAndMissingFiles) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    dir.Write("other.dic", "\"One\"=\"Un\"\n");
    Dictionary dictionary;
    // A file that cannot be found gives -1, which keeps it apart from a count of pairs.
    EXPECT_EQ(dictionary.Load(folder.c_str(), nullptr), -1);
    EXPECT_EQ(dictionary.Load(folder.c_str(), "missing.dic"), -1);
    EXPECT_EQ(dictionary.EntriesUsed(), 0);
    ExpectTranslations(dictionary, {{"One", -1, "One"}});

    EXPECT_EQ(dictionary.Load(folder.c_str(), "other.dic"), 1);
    {
        // Without a folder, the file name is resolved against the current directory.
        ScopedCurrentDir inside(dir.Path());
        Dictionary relative;
        EXPECT_EQ(relative.Load(nullptr, "other.dic"), 1);
        ExpectTranslations(relative, {{"One", 0, "Un"}});
    }

    // A second load appends and sorts again; a gzip-compressed file reads the same.
    dir.WriteGzip("packed.dic", "\"Two\"=\"Deux\"\n\"Apple\"=\"Pomme\"\n");
    // The result counts only the pairs of this load, 2, while the table now holds 3.
    EXPECT_EQ(dictionary.Load(folder.c_str(), "packed.dic"), 2);
    EXPECT_EQ(dictionary.EntriesUsed(), 3);
    EXPECT_STREQ(dictionary.Entry(0)->english.Text(), "Apple");
    ExpectTranslations(dictionary, {{"One", 0, "Un"}, {"Two", 0, "Deux"}, {"Apple", 0, "Pomme"}});

    // A compressed file cut short adds none of the pairs before the damage.
    std::string pairs;
    for (int i = 0; i < 300; ++i) {
        pairs += "\"Word" + std::to_string(i) + "\"=\"Mot" + std::to_string(i) + "\"\n";
    }
    const std::string packed = ReadAll(dir.WriteGzip("whole.dic", pairs));
    dir.Write("cut.dic", packed.substr(0, packed.size() / 2));
    // The table still holds 3 entries and even Word0, from the very first line, is unknown. Pairs
    // must therefore not stay in the table unless the file could be read to its end.
    EXPECT_EQ(dictionary.Load(folder.c_str(), "cut.dic"), -1);
    EXPECT_EQ(dictionary.EntriesUsed(), 3);
    ExpectTranslations(dictionary, {{"Word0", -1, "Word0"}});

    dictionary.Clear();
    EXPECT_EQ(dictionary.EntriesUsed(), 0);
    // Clear gives back the storage too, not just the entries.
    EXPECT_EQ(dictionary.EntriesAllocated(), 0);
    ExpectTranslations(dictionary, {{"One", -1, "One"}});
}

TEST(Dictionary, AddRefusesEmptyAndSelfTranslations) {
    struct Case {
        const char* english;
        const char* translation;
        int result;
    };
    const Case cases[] = {
        {"Yes", "Oui", 0}, {nullptr, "x", -1}, {"x", nullptr, -1},
        {"", "x", -1},     {"x", "", -1},      {"Yes", "Yes", -1},
    };
    Dictionary dictionary;
    for (const Case& c : cases) {
        EXPECT_EQ(dictionary.Add(c.english, c.translation), c.result);
    }
    EXPECT_EQ(dictionary.EntriesUsed(), 1);
    // The first accepted pair allocates a whole block of kGrowth entries; the refused ones leave
    // the used count at 1.
    EXPECT_EQ(dictionary.EntriesAllocated(), Dictionary::kGrowth);
}

TEST(Dictionary, GrowsBy128AndSortsByUnsignedBytes) {
    std::string text;
    // Written in descending order, so the lookups below depend on the sort.
    for (int i = 299; i >= 0; --i) {
        text += "\"Key" + std::to_string(i) + "\"=\"Value" + std::to_string(i) + "\"\n";
    }
    // The letter t ends the hex escape because it is no hex digit; a letter from a to f in its
    // place would be read as part of the escape.
    text += "\"\xE9t\xE9\"=\"summer\"\n\"zebra\"=\"Zebre\"\n";
    TempDir dir;
    Dictionary dictionary;
    EXPECT_EQ(dictionary.Load(nullptr, dir.Write("many.dic", text).c_str()), 302);
    EXPECT_EQ(dictionary.EntriesUsed(), 302);
    // 302 entries do not fit in two blocks of 128 (256), so a third brings the storage to 384.
    EXPECT_EQ(dictionary.EntriesAllocated(), 384);
    for (int i = 0; i < 300; ++i) {
        char out[32];
        const std::string key = "Key" + std::to_string(i);
        ASSERT_EQ(dictionary.Translate(key.c_str(), out, sizeof out), 0) << key;
        EXPECT_EQ(std::string(out), "Value" + std::to_string(i));
    }
    // A byte above 127 sorts after every ASCII text.
    EXPECT_STREQ(dictionary.Entry(300)->english.Text(), "zebra");
    // Compared as signed characters, 0xE9 would be negative and this entry would come first
    // instead of last.
    EXPECT_STREQ(dictionary.Entry(301)->english.Text(), "\xE9t\xE9");
    ExpectTranslations(dictionary, {{"\xE9t\xE9", 0, "summer"}, {"zebra", 0, "Zebre"}});
    for (int i = 1; i < dictionary.EntriesUsed(); ++i) {
        // Strictly less than zero: neighbours must be in order and also differ.
        EXPECT_LT(Dictionary::ComparePairs(*dictionary.Entry(i - 1), *dictionary.Entry(i)), 0);
    }
}

TEST(Dictionary, LinesLongerThan255CharactersAreReadInParts) {
    // Each part of 255 characters is a line of its own: the pair in the second part is found, and a
    // translation running past the first part is dropped rather than stored cut short.
    const std::string split = "\"Hello\"=\"Bonjour\"" + std::string(250, ' ') + "\"World\"=\"Monde\"\n";
    // The first part ends after 247 of the x characters with the quote still open, and the rest
    // does not begin with a quote, so neither part yields a pair.
    const std::string overlong = "\"Long\"=\"" + std::string(300, 'x') + "\"\n";
    const std::string fits = "\"Fits\"=\"" + std::string(240, 'y') + "\"\n";
    TempDir dir;
    Dictionary dictionary;
    EXPECT_EQ(dictionary.Load(nullptr, dir.Write("long.dic", split + overlong + fits).c_str()), 3);
    ExpectTranslations(dictionary, {{"Hello", 0, "Bonjour"}, {"World", 0, "Monde"}, {"Long", -1, "Long"}});
    char out[Dictionary::kOutputSize];
    EXPECT_EQ(dictionary.Translate("Fits", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(240, 'y'));
}

TEST(Dictionary, TranslateIsBoundedByTheOutputSize) {
    Dictionary dictionary;
    dictionary.Add("Hello", "Bonjour");
    // Load leaves the pairs sorted; after a bare Add the test calls Sort itself before looking
    // anything up.
    dictionary.Sort();
    struct Case {
        const char* in;
        int outSize;
        int result;
        const char* out;
    };
    // The result tells whether a translation exists, not whether it fitted: size 4 leaves room for
    // "Bon" and still gives 0, and size 1 holds just the terminator.
    const Case cases[] = {
        {"Hello", 4, 0, "Bon"},
        {"Hello", 8, 0, "Bonjour"},
        {"Untranslated text", 6, -1, "Untra"},
        {"Hello", 1, 0, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        // The byte at index outSize is the first one Translate must not touch. The largest size is
        // 8, so that index stays inside the array.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(dictionary.Translate(c.in, out, c.outSize), c.result) << c.in << " " << c.outSize;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(out[c.outSize], '#') << "wrote past the output";
    }
    // With no output at all, the call only answers whether the text has a translation.
    EXPECT_EQ(dictionary.Translate("Hello", nullptr, 0), 0);
    EXPECT_EQ(dictionary.Translate("Other", nullptr, 0), -1);

    const std::string huge(3000, 'h');
    EXPECT_EQ(dictionary.Translate(huge.c_str(), dictionary.Output(), Dictionary::kOutputSize), -1);
    EXPECT_EQ(std::strlen(dictionary.Output()), static_cast<size_t>(Dictionary::kOutputSize - 1));
}

TEST(Dictionary, LocalePairSwitchesTheCharacterTypeLocale) {
    CLocaleGuard restore;
    // Starting from a known locale shows that the change seen below comes from Load. The system
    // must provide C.UTF-8, since setlocale leaves the locale as it was when the name is unknown.
    std::setlocale(LC_CTYPE, "C");
    TempDir dir;
    Dictionary dictionary;
    EXPECT_EQ(
        dictionary.Load(nullptr, dir.Write("locale.dic", "\"__OSC_LOCALE_STRING\"=\"C.UTF-8\"\n").c_str()),
        1);
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current, "C.UTF-8");
    // Number formatting must stay as it is, because another LC_NUMERIC could change the decimal
    // point for printf and strtod.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    ExpectTranslations(dictionary, {{"Yes", -1, "Yes"}, {"C.UTF-8", -1, "C.UTF-8"}});
}

// The tests above fill dictionaries of their own. One that loaded pairs into gDictionary without
// clearing it could make this test depend on the order of the run.
TEST(Dictionary, GlobalDictionaryStartsEmpty) {
    EXPECT_EQ(gDictionary.EntriesUsed(), 0);
    EXPECT_STREQ(gDictionary.Output(), "");
    char out[8];
    EXPECT_EQ(gDictionary.Translate("Yes", out, sizeof out), -1);
    EXPECT_STREQ(out, "Yes");
}
