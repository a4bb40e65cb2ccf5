/*
 * Small text and number helpers that give a defined result for null strings, huge numbers and NaN,
 * and keep no state between calls.
 */
#include "physics/data_text.h"

#include <cmath>
#include <cstring>

namespace physics_detail {

namespace {

// Well inside the range of a 32-bit int, so the casts below cannot overflow: 3e9 becomes
// 1000000000.
constexpr double kIntLimit = 1e9;

double Saturate(double value) {
    if (value > kIntLimit) {
        return kIntLimit;
    }
    if (value < -kIntLimit) {
        return -kIntLimit;
    }
    return value;
}

} // namespace

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const char* a, const char* b) {
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    // Only a's end needs testing, since b's terminator mismatches any other character.
    while (*a != '\0' && UpperAscii(*a) == UpperAscii(*b)) {
        ++a;
        ++b;
    }
    return UpperAscii(*a) == UpperAscii(*b);
}

void CopyBounded(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) {
        return;
    }
    text = text != nullptr ? text : "";
    size_t i = 0;
    // Leaves room for the terminator: size 4 turns "abcdef" into "abc".
    for (; i + 1 < size && text[i] != '\0'; ++i) {
        out[i] = text[i];
    }
    out[i] = '\0';
}

const char* FileNamePart(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    return name;
}

int RoundToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // In the default rounding mode ties go to even: 2.5 gives 2, 3.5 gives 4.
    return static_cast<int>(std::nearbyint(Saturate(value)));
}

int TruncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(Saturate(value));
}

} // namespace physics_detail
