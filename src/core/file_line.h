#pragma once

// Result of FileLine::ProcessStr.
enum FileLineKind : int {
    kLineNormal = 0,  // something remains to be read
    kLineEmpty = 1,   // nothing remains, or the last character is a blank: ends a section
    kLineBlockEnd = 2, // the normalised line ends in "}"
    kLineComment = 3, // the line held only a comment
    kLineNothing = 4, // nothing readable remains
};

// Reader of the keyed text formats (KEY=value pairs, several per line, tuples in parentheses). The caller
// fills `line` with one raw line, calls ProcessStr, then asks the typed readers for the keys it expects.
struct FileLine {
    static constexpr int kSize = 384;

    char work[kSize] = {};
    const char* value = nullptr;
    char line[kSize] = {};

    FileLineKind ProcessStr();
    bool FindKey(const char* key);
    int GetString(const char* key, char* out, int outSize);
    int GetWords(const char* key, char* first, int firstSize, char* second, int secondSize);
    bool GetInts(const char* key, int* a, int* b = nullptr, int* c = nullptr, int* d = nullptr);
    bool GetBools(const char* key, bool* a, bool* b = nullptr, bool* c = nullptr, bool* d = nullptr);
    bool GetFloats(const char* key, float* a, float* b = nullptr, float* c = nullptr, float* d = nullptr,
                   float* e = nullptr, float* f = nullptr, float* g = nullptr, float* h = nullptr);
    bool GetDoubles(const char* key, double* a, double* b = nullptr, double* c = nullptr, double* d = nullptr);
};
