#pragma once

#include <cstdint>

#include "engine/screen_panel.h"

// The one way every subsystem shows a short status line during a session (race control, scoring, the
// game, the physics, networking and chat, the replay, the displays, the render pass, the video manager):
// at most eight lines, each for five seconds of real time while it is shown, at most four of them shown at
// the top centre of the screen in a half-transparent box with a grey outline that grows and shrinks
// smoothly. Lines whose level is above the player's "Message Center Detail" are dropped. One global object
// for the whole run, main thread only; fixed storage, nothing allocated per line.
class MessageCenter {
public:
    static constexpr int kSlots = 8;
    // A line holds at most 79 characters; longer texts are split.
    static constexpr int kLineSize = 80;
    // Lines shown (and measured, and timed) at once.
    static constexpr int kShownLines = 4;
    static constexpr float kLineSeconds = 5.0f;
    // The colour word that asks for the colour of the line's level.
    static constexpr uint32_t kLevelColour = 0x01020304;
    static constexpr uint32_t kRed = 0xFFFF0000;
    static constexpr uint32_t kYellow = 0xFFFFFF00;
    static constexpr uint32_t kWhite = 0xFFFFFFFF;
    static constexpr uint32_t kOutline = 0xFF999999;
    // Box: line height and the room beside the widest line, fractions of the screen.
    static constexpr float kLineHeight = 0.035f;
    static constexpr float kBoxMargin = 0.05f;
    // Each frame the box's size moves this share of the way to its target, and takes the target within
    // kBoxSnap.
    static constexpr float kBoxEase = 0.4f;
    static constexpr float kBoxSnap = 0.001f;
    static constexpr const char* kFont = "FTFU30WH";

    struct Line {
        char text[kLineSize] = {};
        uint32_t colour = kWhite; // 0xAARRGGBB
        float seconds = -1.0f;    // left on screen; <= 0: the slot is free
        int level = 3;            // 1 red, 2 yellow, 3 and others white
    };

    // Red for level 1, yellow for 2, white for every other level.
    static uint32_t ColourByLevel(int level);

    // Posts a line with its level and colour (kLevelColour: the level's), split into pieces of at most 79
    // characters, at a blank where one lies among characters 41 to 78. Dropped (false) when the level is
    // above the detail setting. The result is the last piece's insertion: false when it found no slot. A
    // text posted again while its line is kept only restarts that line's five seconds.
    bool Post(const char* text, int level, uint32_t colour);
    // contains 0: frees the slots whose text equals the text exactly; 1: those whose text contains it,
    // without regard to case. An empty or null text does nothing.
    void Remove(const char* text, uint8_t contains);
    // Every slot cleared, the ring back to slot 0.
    void Clear();

    // The panel (font "FTFU30WH", black at half opacity, a seventh of the screen high at the top centre,
    // text at 0.7) and every slot cleared; once per session.
    void Init();
    // The panel freed with the session (its polygon is the device's); the lines are kept.
    void FreePanel() { panel_.Free(); }
    // Once per frame: the box eases towards the size of the (at most four) lines shown and is drawn with
    // its outline, the lines are drawn oldest first from the ring index, and each drawn line's time runs
    // down by the frame's real time (so lines run out while the game is paused too); a line that runs out
    // frees its slot. Lines beyond the fourth wait.
    void Draw();
    // The box's top as a fraction of the screen height (0, the screen's top, at first): the displays keep it
    // below what it would cover.
    void SetTop(float fraction) { top_ = fraction; }
    float Top() const { return top_; }
    // A line's height as a fraction of the screen height: 0.035, or where the panel's font at its text scale
    // is taller on a small screen, the font's height and two rows above and below it (scaled glyphs reach a
    // row past their measured height).
    float LineHeight() const;
    // max(lines on screen, n) x LineHeight(): the box's height as a fraction of the screen height.
    float BoxHeight(int n) const;
    // "%s: " of the name (null reads as empty), cut to the length and always terminated.
    static bool FormatName(const char* name, char* buffer, int length);
    // The name prefix and the text joined (in 512 bytes), cut to length - 1 characters; an empty or null text
    // gives an empty buffer and false.
    static bool FormatChatLine(const char* name, const char* text, char* buffer, int length);

    // The busy slots in drawing order from the ring index: Count() of them, index 0 the oldest.
    int Count() const;
    const Line* GetLine(int index) const;
    const Line& Slot(int i) const { return lines_[i]; }
    int RingIndex() const { return ring_; }
    float BoxWidthFraction() const { return boxWidth_; }
    float BoxHeightFraction() const { return boxHeight_; }
    bool Visible() const { return visible_ != 0; }
    const ScreenPanel& Panel() const { return panel_; }

private:
    bool Insert(const char* text, int length, int level, uint32_t colour);
    void ClearSlot(int i);

    ScreenPanel panel_;
    Line lines_[kSlots];
    int ring_ = 0; // the oldest slot: drawing starts here, and the search for a free slot
    uint8_t visible_ = 0;
    float boxWidth_ = 0.0f;  // fraction of the screen width
    float boxHeight_ = 0.0f; // fraction of the screen height
    float top_ = 0.0f;       // fraction of the screen height
};

extern MessageCenter gMessageCenter;
