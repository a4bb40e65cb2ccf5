#pragma once

#include <cstddef>

class Dictionary;

// Text helpers of the garage's value texts and estimates; for the setup sources only.
namespace car_detail {

// A word of the garage screens in the player's language: the dictionary's translation of the English text,
// or the text itself without a dictionary or a translation; cut to kSize - 1 characters.
class Word {
public:
    static constexpr int kSize = 128;

    Word(const Dictionary* words, const char* english);
    const char* Text() const { return text_; }

private:
    char text_[kSize];
};

// snprintf into out: at most size - 1 characters and the terminator; nothing when size is 0.
void Print(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace car_detail
