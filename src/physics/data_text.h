#pragma once

#include <cstddef>

// Small text helpers of the car and tyre file readers; for the physics library's own sources only.
namespace physics_detail {

char UpperAscii(char c);
// Letters a-z compared without regard to case; null reads as "".
bool EqualNoCase(const char* a, const char* b);
// Copies at most size - 1 characters of text (null: "") and terminates; nothing when size <= 0.
void CopyBounded(char* out, size_t size, const char* text);
// The part of path after its last backslash or slash.
const char* FileNamePart(const char* path);
// Rounds to the nearest integer, halves to even, and saturates at +-1e9; NaN gives 0. Indices and counts
// read from files go through it, so that no value outside the int range is ever converted.
int RoundToInt(double value);
// Truncates toward zero with the same limits.
int TruncateToInt(double value);

} // namespace physics_detail
