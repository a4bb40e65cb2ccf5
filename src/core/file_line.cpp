#include "core/file_line.h"

#include "core/text_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// White space of the C locale, spelled out so that a changed locale cannot change how files read.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const char* a, const char* b) {
    while (*a != '\0' && UpperAscii(*a) == UpperAscii(*b)) {
        ++a;
        ++b;
    }
    return UpperAscii(*a) == UpperAscii(*b);
}

// Copies the line into the work buffer; a line that arrives unterminated is cut at kSize - 1.
void CopyLine(char* work, const char* line) {
    const void* end = std::memchr(line, '\0', FileLine::kSize - 1);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - line)
                                         : static_cast<size_t>(FileLine::kSize - 1);
    std::memcpy(work, line, length);
    work[length] = '\0';
}

// Copies at most size - 1 characters and terminates; nothing when there is no room at all.
void CopyBounded(char* out, int size, const char* source, bool upper) {
    if (out == nullptr || size <= 0) {
        return;
    }
    int i = 0;
    for (; i < size - 1 && source[i] != '\0'; ++i) {
        out[i] = upper ? UpperAscii(source[i]) : source[i];
    }
    out[i] = '\0';
}

template <typename T, size_t N> int LastNonNull(T* const (&outputs)[N]) {
    int count = 0;
    for (size_t i = 0; i < N; ++i) {
        if (outputs[i] != nullptr) {
            count = static_cast<int>(i) + 1;
        }
    }
    return count;
}

// One number at text, as sscanf's %d, %f or %lf reads it (white space skipped, then the longest number of
// the C library's own form), into value; text is moved past it. False when nothing converts. A conversion
// that is no usable number of the type (not a number, infinite, an integer or a float beyond the type's
// range) converts nothing either, and sets refused: such a figure is refused where it enters.
template <typename V> bool ScanNumber(const char*& text, V& value, double largest, bool& refused) {
    const char* start = text;
    while (IsSpace(*start)) {
        ++start;
    }
    char* end = nullptr;
    errno = 0;
    bool usable = true;
    if constexpr (std::is_same_v<V, int>) {
        const long read = std::strtol(start, &end, 10);
        usable = errno != ERANGE && read >= INT_MIN && read <= INT_MAX;
        value = usable ? static_cast<int>(read) : 0;
    } else if constexpr (std::is_same_v<V, float>) {
        value = std::strtof(start, &end);
        usable = std::isfinite(value);
    } else {
        value = std::strtod(start, &end);
        usable = std::isfinite(value);
    }
    if (end == start) {
        return false;
    }
    if (!usable || !(std::fabs(static_cast<double>(value)) <= largest)) {
        refused = true;
        return false;
    }
    text = end;
    return true;
}

// Reads `count` values: as a tuple "(a,b,...)" of exactly that count (the closing parenthesis is not
// needed), or, for one value, also bare. Returns how many leading values were converted, the values before
// a mismatch or a refused figure included.
template <typename T, size_t N>
int ScanValues(const char* text, int count, T (&values)[N], double largest, bool& refused) {
    const char* cursor = text;
    int got = 0;
    if (*cursor == '(') {
        ++cursor;
        while (got < count && ScanNumber(cursor, values[got], largest, refused)) {
            ++got;
            if (got < count && *cursor++ != ',') {
                break;
            }
        }
        if (got > 0 || count != 1 || refused) {
            return got;
        }
    }
    if (count == 1) {
        cursor = text;
        return ScanNumber(cursor, values[0], largest, refused) ? 1 : 0;
    }
    return got;
}

// Reads the values of key as V into the non-null outputs of type T; shared by every number reader.
template <typename V, typename T, size_t N>
bool ReadValues(FileLine& record, const char* key, T* const (&outputs)[N]) {
    const int count = LastNonNull(outputs);
    if (count == 0 || !record.FindKey(key)) {
        return false;
    }
    V values[N] = {};
    bool refused = false;
    const int got = ScanValues(record.value, count, values, record.largest, refused);
    if (refused) {
        record.Refuse(key);
    }
    for (int i = 0; i < got; ++i) {
        if (outputs[i] != nullptr) {
            if constexpr (std::is_same_v<T, bool>) {
                *outputs[i] = values[i] != 0;
            } else {
                *outputs[i] = values[i];
            }
        }
    }
    return got == count;
}

} // namespace

FileLineKind FileLine::ProcessStr() {
    line[kSize - 1] = '\0';

    char copy[kSize];
    int length = 0;
    const char* source = line;
    while (IsSpace(*source)) {
        ++source;
    }

    bool quoted = false;
    bool afterSlash = false;
    bool comment = false;
    int depth = 0;
    for (; *source != '\0'; ++source) {
        const char c = *source;
        // Line ends are dropped even inside quotes: an unclosed quote must not carry them into a value,
        // which would come out as a line break wherever the value is written again.
        if (c == '\n' || c == '\r') {
            afterSlash = false;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        }
        if (quoted) {
            copy[length++] = c;
            continue;
        }
        if (c != '/') {
            afterSlash = false;
        }
        if (c == '(' || c == ')') {
            depth += (c == '(') ? 1 : -1;
            copy[length++] = c;
        } else if (c == '/') {
            if (afterSlash) {
                // The slash state is set only by a slash copied just before, so there is one to take back.
                if (length > 0) {
                    --length;
                }
                comment = true;
                break;
            }
            afterSlash = true;
            copy[length++] = c;
        } else if (depth != 0 && IsSpace(c)) {
            continue;
        } else {
            copy[length++] = UpperAscii(c);
        }
    }
    copy[length] = '\0';
    std::memcpy(line, copy, static_cast<size_t>(length) + 1);

    while (length > 1 && line[length - 1] == ' ') {
        line[--length] = '\0';
    }

    if (comment) {
        return length > 0 ? kLineNormal : kLineComment;
    }
    if (length == 0 || line[length - 1] == ' ') {
        return kLineEmpty;
    }
    if (line[length - 1] == '}') {
        return kLineBlockEnd;
    }
    for (int i = 0; i < length; ++i) {
        if (!IsSpace(line[i])) {
            return kLineNormal;
        }
    }
    return kLineNothing;
}

bool FileLine::FindKey(const char* key) {
    value = nullptr;
    if (key == nullptr) {
        return false;
    }
    CopyLine(work, line);
    char* cursor = work;
    for (;;) {
        while (*cursor == ' ') {
            ++cursor;
        }
        char* equals = std::strchr(cursor, '=');
        if (equals == nullptr) {
            return false;
        }
        *equals = '\0';
        char* text = equals + 1;
        char* end = std::strchr(text, ' ');
        if (end != nullptr) {
            *end = '\0';
        }
        if (EqualNoCase(cursor, key)) {
            value = text;
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        cursor = end + 1;
    }
}

int FileLine::GetString(const char* key, char* out, int outSize) {
    value = nullptr;
    if (key == nullptr) {
        return 0;
    }
    CopyLine(work, line);
    char* equals = std::strchr(work, '=');
    if (equals == nullptr) {
        return 0;
    }
    *equals = '\0';
    if (!EqualNoCase(work, key)) {
        return 0;
    }
    char* text = equals + 1;
    while (*text == '"') {
        ++text;
    }
    char* end = std::strchr(text, '"');
    if (end != nullptr) {
        *end = '\0';
    }
    value = text;
    CopyBounded(out, outSize, text, false);
    return 1;
}

int FileLine::GetWords(const char* key, char* first, int firstSize, char* second, int secondSize) {
    if (!FindKey(key)) {
        return 0;
    }
    char* item = work + (value - work);
    char* comma = std::strchr(item, ',');
    if (comma != nullptr) {
        *comma = '\0';
    }
    CopyBounded(first, firstSize, item, true);
    if (comma != nullptr) {
        item = comma + 1;
        comma = std::strchr(item, ',');
        if (comma != nullptr) {
            *comma = '\0';
        }
        CopyBounded(second, secondSize, item, true);
    }
    return 1;
}

bool FileLine::GetInts(const char* key, int* a, int* b, int* c, int* d) {
    int* const outputs[] = {a, b, c, d};
    return ReadValues<int>(*this, key, outputs);
}

bool FileLine::GetBools(const char* key, bool* a, bool* b, bool* c, bool* d) {
    bool* const outputs[] = {a, b, c, d};
    return ReadValues<int>(*this, key, outputs);
}

bool FileLine::GetFloats(const char* key, float* a, float* b, float* c, float* d, float* e, float* f,
                         float* g, float* h) {
    float* const outputs[] = {a, b, c, d, e, f, g, h};
    return ReadValues<float>(*this, key, outputs);
}

bool FileLine::GetDoubles(const char* key, double* a, double* b, double* c, double* d) {
    double* const outputs[] = {a, b, c, d};
    return ReadValues<double>(*this, key, outputs);
}

void FileLine::Refuse(const char* key) {
    if (refused) {
        return;
    }
    refused = true;
    std::snprintf(refusedPair, sizeof refusedPair, "%s=%s", key, value != nullptr ? value : "");
}

bool FileLine::ReadNext(TextFile& file, FileLineKind& kind) {
    if (file.GetLineSkippingRest(line, kSize) == nullptr) {
        return false;
    }
    kind = ProcessStr();
    return true;
}
