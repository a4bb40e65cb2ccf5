/*
 * Keeps one heap-allocated, zero-terminated string per object, editing it in place while it fits
 * and moving it to a larger block when it doesn't. The length is not stored but measured up to the
 * terminator, so each edit must carry the terminator along. A null text_ goes with capacity_ -1;
 * otherwise the block has capacity_ + 1 bytes. The search at the end works on plain strings and
 * keeps no state.
 */
#include "core/text_buffer.h"

#include <cstring>
#include <utility>

namespace {
const char kEmptyText[] = "";

char* AllocateText(int capacity) {
    char* text = new char[static_cast<size_t>(capacity) + 1];
    text[0] = '\0';
    return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperTextChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

TextBuffer::~TextBuffer() { delete[] text_; }

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)), capacity_(std::exchange(other.capacity_, -1)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    // Without this test a self-move would free the text and then keep the dangling pointer.
    if (this != &other) {
        delete[] text_;
        text_ = std::exchange(other.text_, nullptr);
        capacity_ = std::exchange(other.capacity_, -1);
    }
    return *this;
}

const char* TextBuffer::Text() const { return text_ ? text_ : kEmptyText; }

int TextBuffer::Length() const { return text_ ? static_cast<int>(std::strlen(text_)) : 0; }

void TextBuffer::Reset() {
    delete[] text_;
    text_ = nullptr;
    capacity_ = -1;
}

int TextBuffer::Assign(const char* source) {
    if (source == nullptr) {
        return -1;
    }
    const int length = static_cast<int>(std::strlen(source));
    // Storage only grows here; a shorter text reuses the larger block.
    if (text_ == nullptr || capacity_ < length) {
        delete[] text_;
        text_ = AllocateText(length);
        capacity_ = length;
    }
    // The source may be part of this buffer's own text: that is never longer than capacity_, so
    // the block was not freed above, and memmove allows the overlap.
    std::memmove(text_, source, static_cast<size_t>(length) + 1);
    return 0;
}

int TextBuffer::Append(const char* source) {
    // Null appends nothing and succeeds, whereas Assign and Insert refuse it.
    if (source == nullptr) {
        return 0;
    }
    if (text_ == nullptr) {
        return Assign(source);
    }
    const int oldLength = Length();
    const int sourceLength = static_cast<int>(std::strlen(source));
    const int combined = oldLength + sourceLength;
    if (capacity_ < combined) {
        char* grown = AllocateText(combined);
        std::memcpy(grown, text_, static_cast<size_t>(oldLength) + 1);
        delete[] text_;
        text_ = grown;
        capacity_ = combined;
    }
    std::memcpy(text_ + oldLength, source, static_cast<size_t>(sourceLength) + 1);
    return 0;
}

int TextBuffer::Insert(int index, const char* source, int step) {
    if (source == nullptr) {
        return -1;
    }
    const int length = Length();
    if (index < 0 || index > length) {
        return -1;
    }
    const int sourceLength = static_cast<int>(std::strlen(source));
    const int growth = sourceLength > step ? sourceLength : step;
    if (text_ == nullptr) {
        text_ = AllocateText(growth);
        capacity_ = growth;
    } else if (capacity_ < length + sourceLength) {
        // Enough room, since capacity_ is at least length and growth at least sourceLength: a full
        // 5-character block with 2 inserted at step 16 grows to 21.
        char* grown = AllocateText(capacity_ + growth);
        std::memcpy(grown, text_, static_cast<size_t>(length) + 1);
        delete[] text_;
        text_ = grown;
        capacity_ += growth;
    }
    // Opens the gap before the source is written, terminator included: "XY" at 1 in "abc" shifts
    // "bc" from 1 to 3, giving "aXYbc".
    std::memmove(text_ + index + sourceLength, text_ + index, static_cast<size_t>(length - index) + 1);
    std::memcpy(text_ + index, source, static_cast<size_t>(sourceLength));
    return 0;
}

int TextBuffer::Erase(int first, int end) {
    if (text_ == nullptr) {
        return (first == 0 && end == 0) ? 0 : -1;
    }
    const int length = Length();
    // The range is half-open, so first == end erases nothing.
    if (first < 0 || end > length || first > end) {
        return -1;
    }
    std::memmove(text_ + first, text_ + end, static_cast<size_t>(length - end) + 1);
    return 0;
}

const char* FindNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || pattern[0] == '\0') {
        return nullptr;
    }
    int matched = 0;
    const char* patternCursor = pattern;
    const char* candidate = nullptr;
    const char* cursor = text;
    while (*cursor != '\0') {
        const char c = *cursor;
        if (c == UpperTextChar(*patternCursor) || c == LowerAscii(*patternCursor)) {
            if (matched == 0) {
                candidate = cursor;
            }
            ++patternCursor;
            if (*patternCursor == '\0') {
                return candidate;
            }
            ++matched;
            ++cursor;
        } else {
            matched = 0;
            patternCursor = pattern;
            // Restarts one past the failed candidate, not at the mismatch, so overlapping starts
            // are found: "aab" in "aaab" fails from 0 and matches from 1.
            cursor = candidate ? candidate + 1 : cursor + 1;
            candidate = nullptr;
        }
    }
    return nullptr;
}
