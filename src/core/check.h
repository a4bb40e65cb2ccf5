#pragma once

#include <cstdio>
#include <cstdlib>

// Programmer errors: a broken promise between two parts of the program (a slot index out of range, a null
// handle where one is required), never bad input from a file, a setting or a packet, which is checked and
// reported as a value. Active in the dev and test builds; compiled out in release.
#ifdef NDEBUG
#define VARONDA_ASSERT(condition, message) static_cast<void>(0)
#else
#define VARONDA_ASSERT(condition, message)                                                                   \
    ((condition) ? static_cast<void>(0) : VarondaAssertFailed(#condition, message, __FILE__, __LINE__))

[[noreturn]] inline void VarondaAssertFailed(const char* condition, const char* message, const char* file,
                                             int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, condition, message);
    std::abort();
}
#endif
