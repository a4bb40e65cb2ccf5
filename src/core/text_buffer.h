#pragma once

// The growable string of the whole system: every name, folder, caption and value that outlives a call.
// A plain two-word record {text, capacity}; storage is sized exactly to the text (no doubling), except that
// Insert grows by at least its step. A buffer that never held anything reads as "".
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;

    // All operations return 0 for success and -1 for refusal.
    int Assign(const char* source);
    int Append(const char* source);
    int Insert(int index, const char* source, int step);
    int Erase(int first, int end);

    // The text, or a shared "" while the buffer holds nothing.
    const char* Text() const;
    // Characters the storage holds without the terminator; -1 while the buffer has no storage.
    int Capacity() const { return capacity_; }
    int Length() const;
    bool Empty() const { return text_ == nullptr || text_[0] == '\0'; }

    // Frees the storage and returns to the empty state.
    void Reset();

private:
    char* text_ = nullptr;
    int capacity_ = -1;
};

// Pointer to the first place in text where pattern occurs, letters a-z compared without regard to case;
// null when either is null, pattern is empty or there is no match.
const char* FindNoCase(const char* text, const char* pattern);
