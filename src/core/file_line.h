#pragma once

#include <cmath>

// Result of FileLine::ProcessStr.
enum FileLineKind : int {
    kLineNormal = 0,   // something remains to be read
    kLineEmpty = 1,    // nothing remains, or the last character is a blank: ends a section
    kLineBlockEnd = 2, // the normalised line ends in "}"
    kLineComment = 3,  // the line held only a comment
    kLineNothing = 4,  // nothing readable remains
};

class TextFile;

// Reader of the keyed text formats (KEY=value pairs, several per line, tuples in parentheses). The caller
// fills `line` with one raw line, calls ProcessStr, then asks the typed readers for the keys it expects.
// Every reader copies `line` into `work` again, so any number of readers may ask about the same line. The
// record keeps its own tokenising cursor, so records on different threads do not disturb each other.
struct FileLine {
    static constexpr int kSize = 384;

    char work[kSize] = {};
    // Value text of the last key lookup; points into work, null when none.
    const char* value = nullptr;
    // The raw line (at most 383 characters and a terminator), normalised in place by ProcessStr.
    char line[kSize] = {};
    // Set by a number reader that found its key with a figure that is no usable number of its type (not a
    // number, infinite, or beyond the type's range): the figure is refused as if it were absent, and the
    // first such pair ("KEY=value", cut to fit) is kept for the reader to name it. Kept across lines until
    // the reader clears it.
    bool refused = false;
    char refusedPair[96] = {};
    // The largest magnitude a figure may have; beyond it a figure is refused as absurd (a reader whose
    // values have a known scale sets it).
    double largest = HUGE_VAL;

    // Drops line feeds and carriage returns (also inside quotes) and comments ("//" outside quotes), removes
    // blanks inside parentheses, upper-cases everything outside double quotes and trims trailing blanks.
    // Never reads past line[kSize - 1].
    FileLineKind ProcessStr();
    // Reads the file's next line into `line`, the rest of a line longer than the record skipped, and
    // normalises it (kind: what ProcessStr says). False at the end of the file.
    bool ReadNext(TextFile& file, FileLineKind& kind);

    // Searches the blank-separated KEY=value pairs of the line for key (letter case ignored); on success
    // value points at the text after "=" up to the next blank.
    bool FindKey(const char* key);

    // 1 when the first pair's key is key: the value (leading double quotes skipped, up to the next double
    // quote or the end of the line) is copied into out, cut to outSize - 1 characters. 0 otherwise.
    int GetString(const char* key, char* out, int outSize);

    // 1 when key is found: the value is split at commas; the first item goes into first and, when a
    // comma is present, the second into second, both upper-cased and cut to their sizes. Null outputs are
    // skipped; an absent second item leaves second unchanged.
    int GetWords(const char* key, char* first, int firstSize, char* second, int secondSize);

    // The number of values requested is fixed by the last non-null output. True when the key was found
    // and the value held every requested value, as a tuple "(a,b,...)" or, for one value, also bare.
    // Values read before a mismatch or a refused figure are still written. False when every output is
    // null.
    bool GetInts(const char* key, int* a, int* b = nullptr, int* c = nullptr, int* d = nullptr);
    // Read as integers, stored as value != 0.
    bool GetBools(const char* key, bool* a, bool* b = nullptr, bool* c = nullptr, bool* d = nullptr);
    bool GetFloats(const char* key, float* a, float* b = nullptr, float* c = nullptr, float* d = nullptr,
                   float* e = nullptr, float* f = nullptr, float* g = nullptr, float* h = nullptr);
    bool GetDoubles(const char* key, double* a, double* b = nullptr, double* c = nullptr,
                    double* d = nullptr);
    // Marks the current value of key as refused (the first one is kept).
    void Refuse(const char* key);
};
