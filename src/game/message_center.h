#pragma once

#include <cstdint>

// The one way every subsystem shows a status line, with a level and a colour. One global object, main
// thread only. The lines are kept in a fixed table; a new line when it is full pushes out the oldest.
class MessageCenter {
public:
    static constexpr int kMaxLines = 16;
    static constexpr int kLineSize = 128;
    // The colour word that stands for the colour of the line's level.
    static constexpr uint32_t kLevelColour = 0x01020304;

    struct Line {
        char text[kLineSize];
        int level;
        uint32_t colour;
    };

    // Shows a status line; skipped when level is above the player file's "Message Center Detail". A text
    // longer than a line is cut.
    void Post(const char* text, int level, uint32_t colour);
    // Removes the lines whose text equals the given text.
    void Remove(const char* text, int prefix);
    void Clear() { count_ = 0; }

    int Count() const { return count_; }
    // Line index 0 (the oldest) .. Count() - 1, or null.
    const Line* GetLine(int index) const;

private:
    Line lines_[kMaxLines] = {};
    int count_ = 0;
};

extern MessageCenter gMessageCenter;
