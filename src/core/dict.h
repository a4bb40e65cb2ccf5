#pragma once

#include "core/text_buffer.h"

// One pair of the dictionary: the English text and its translation.
struct DictionaryEntry {
    TextBuffer english;
    TextBuffer translation;
};

// The translation dictionary: every text shown to the user is looked up here, by its English form, at the
// moment it is shown. Pairs come from "GAME.DIC" lines of the form "English"="Translation"; a text without
// a pair is shown unchanged.
class Dictionary {
public:
    // Size of the shared output text, terminator included; longer results are cut.
    static constexpr int kOutputSize = 1024;
    // Pair slots are added this many at a time.
    static constexpr int kGrowth = 128;
    // Characters taken by one read of the file; a longer line is parsed in parts of this size.
    static constexpr int kLineLength = 255;
    // The English text of the pair whose translation names the LC_CTYPE locale to switch to.
    static constexpr const char* kLocaleKey = "__OSC_LOCALE_STRING";

    Dictionary() = default;
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Reads folder + fileName, or folder + "GAME.DIC" when fileName is null (a null folder reads the name
    // alone), plain or gzip. Appends the pairs, sorts them and applies the locale pair. Returns the number
    // of pairs added, -1 (nothing added) when the file cannot be opened or is damaged.
    int Load(const char* folder, const char* fileName);
    // Binary search for in. Found: the translation goes to out and the result is 0; otherwise in itself
    // goes to out and the result is -1. out holds outSize bytes and is always terminated (the text cut to
    // fit); in and out may be the same text.
    int Translate(const char* in, char* out, int outSize) const;
    // Appends a pair unsorted; -1 (nothing stored) when either text is null or empty or both are equal.
    // Translate finds appended pairs once Sort (which Load calls) has run.
    int Add(const char* english, const char* translation);
    // Splits one line (changed in place) into its English text and translation, each cut to its buffer's
    // size. -1 for a line that is empty once comment and line end are cut; otherwise 0, with both outputs
    // empty when the line holds no pair.
    static int ParseLine(char* line, char* english, int englishSize, char* translation, int translationSize);
    // Byte order of the English texts (bytes taken as unsigned): <0, 0 or >0.
    static int ComparePairs(const DictionaryEntry& a, const DictionaryEntry& b);

    // Orders the pairs by ComparePairs; which of two equal English texts comes first is not defined.
    void Sort();
    // Frees every pair; the output text is kept.
    void Clear();

    // The shared output text callers translate into (kOutputSize bytes).
    char* Output() { return output; }
    int EntriesUsed() const { return mEntriesUsed; }
    int EntriesAllocated() const { return mEntriesAllocated; }
    // Pair number index in storage order (sorted after a load), or null.
    const DictionaryEntry* Entry(int index) const;

private:
    const DictionaryEntry* Find(const char* english) const;

    int mEntriesAllocated = 0;
    int mEntriesUsed = 0;
    DictionaryEntry* mEntry = nullptr;
    char output[kOutputSize] = {};
};

// The game program's dictionary, loaded once at start-up.
extern Dictionary gDictionary;
