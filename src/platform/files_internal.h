#pragma once

#include <string>

// Helpers shared by the file sources of the platform layer; nothing outside src/platform includes this.
namespace platform::detail {

// Letters A-Z folded to a-z; every other byte (also above 127) is left as it is.
inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualNoCase(const char* a, const char* b) {
    while (*a != '\0' && LowerAscii(*a) == LowerAscii(*b)) {
        ++a;
        ++b;
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

// '\\' becomes '/' and runs of separators collapse to one.
std::string NormalizeSeparators(const char* path);

// 100-nanosecond units since 1601-01-01 UTC for a POSIX time; 0 for times before 1601.
unsigned long long FileTimeFromUnix(long long seconds, long nanoseconds);

} // namespace platform::detail
