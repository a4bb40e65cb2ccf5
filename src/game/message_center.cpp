/*
 * Holds short status lines in eight fixed slots used as a ring and draws the first four busy ones
 * in a box. Post cuts a text into pieces, and Insert gives each a slot or restarts the time of an
 * equal line already held. Draw eases the box towards its size, draws the lines and takes the
 * frame's time off those it drew. ClearSlot frees a slot and moves the ring index on when that
 * slot was its start. Init creates the panel that Draw measures and draws with, and it also drops
 * lines posted before it.
 */
#include "game/message_center.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text_buffer.h"
#include "engine/gfx_device.h"
#include "game/game_clock.h"
#include "game/plrfile.h"

MessageCenter gMessageCenter;

namespace {

// A text of this length or more is split.
constexpr int kSplitLength = MessageCenter::kLineSize;
// One less than the slot's 80 bytes, which leaves room for the terminator that Insert writes.
constexpr int kPieceLength = MessageCenter::kLineSize - 1;
// A piece ends at the last blank among characters kLastBlank down to kFirstBlank of the rest.
constexpr int kLastBlank = 78;
constexpr int kFirstBlank = 41;
// The panel: black at half opacity, centre-top at (0.5, 0), depth 1, the whole width and 0.14 of the
// height; its text at 0.7.
constexpr uint32_t kPanelColour = 0x80000000;
constexpr int32_t kAnchorCentreTop = 2;
constexpr int32_t kAnchorCentre = 8;
constexpr int32_t kPanelDepth = 1;
constexpr float kPanelHeight = 0.14f;
constexpr float kTextScale = 0.7f;
constexpr size_t kChatWork = 512;

bool Busy(const MessageCenter::Line& line) {
    return line.seconds > 0.0f;
}

// From 0 towards 0.1 the steps give 0.04, 0.064, 0.0784 and so on. The snap makes the value land
// exactly on the target, which Draw relies on when it compares the box height with 0.
float EaseTowards(float current, float target) {
    if (std::fabs(current - target) > MessageCenter::kBoxSnap) {
        return current + (target - current) * MessageCenter::kBoxEase;
    }
    return target;
}

} // namespace

uint32_t MessageCenter::ColourByLevel(int level) {
    switch (level) {
    case 1:
        return kRed;
    case 2:
        return kYellow;
    default:
        return kWhite;
    }
}

bool MessageCenter::Post(const char* text, int level, uint32_t colour) {
    if (text == nullptr || level > gPlayerFile.messageCenterDetail.value) {
        return false;
    }
    // Settled before the split, so that all pieces of a long text share one colour.
    if (colour == kLevelColour) {
        colour = ColourByLevel(level);
    }
    const char* rest = text;
    auto length = static_cast<int>(std::strlen(rest));
    // The blank stays at the end of its piece, so the next piece starts with a word. With 100
    // characters and the last usable blank at index 70, the pieces are 71 and 29 long. Without a
    // blank in the range the cut falls after 79 characters, even inside a word. At least one
    // character is left for the final Insert.
    while (length >= kSplitLength) {
        int piece = kPieceLength;
        for (int i = kLastBlank; i >= kFirstBlank; --i) {
            if (rest[i] == ' ') {
                piece = i + 1;
                break;
            }
        }
        Insert(rest, piece, level, colour);
        rest += piece;
        length -= piece;
    }
    return Insert(rest, length, level, colour);
}

bool MessageCenter::Insert(const char* text, int length, int level, uint32_t colour) {
    if (length <= 0) {
        return false;
    }
    length = std::min(length, kPieceLength);
    for (Line& line : lines_) {
        // The piece is not terminated at its length, so the lengths are compared first and then
        // only that many characters. A match keeps the held line's level and colour, whatever the
        // new post asks for.
        if (Busy(line) && static_cast<int>(std::strlen(line.text)) == length &&
            std::strncmp(line.text, text, static_cast<size_t>(length)) == 0) {
            line.seconds = kLineSeconds;
            return true;
        }
    }
    int chosen = -1;
    // Searching from the ring index puts a new line behind the older ones: with the ring at 6 and
    // slots 6 and 7 busy, slot 0 is tried next.
    for (int k = 0; k < kSlots && chosen < 0; ++k) {
        const int i = (ring_ + k) % kSlots;
        if (!Busy(lines_[i])) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        // All eight are busy: the least important line (the lowest level number, the first on a tie) gives
        // way, unless it matters more than the new one.
        chosen = 0;
        for (int i = 1; i < kSlots; ++i) {
            if (lines_[i].level < lines_[chosen].level) {
                chosen = i;
            }
        }
        if (lines_[chosen].level < level) {
            return false;
        }
    }
    ClearSlot(chosen);
    Line& line = lines_[chosen];
    std::memcpy(line.text, text, static_cast<size_t>(length));
    line.text[length] = '\0';
    line.level = level;
    line.colour = colour;
    line.seconds = kLineSeconds;
    return true;
}

void MessageCenter::ClearSlot(int i) {
    lines_[i] = Line{};
    // The first post into an empty ring takes slot 0 and moves the index to 1; after eight posts
    // it is back at 0, on the oldest line.
    if (i == ring_) {
        ring_ = (ring_ + 1) % kSlots;
    }
}

void MessageCenter::Remove(const char* text, uint8_t contains) {
    // Free slots hold an empty text, so an exact search for "" would match them and push the ring
    // index on.
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        const char* held = lines_[i].text;
        const bool match = contains != 0 ? FindNoCase(held, text) != nullptr : std::strcmp(held, text) == 0;
        if (match) {
            ClearSlot(i);
        }
    }
}

void MessageCenter::Clear() {
    for (Line& line : lines_) {
        line = Line{};
    }
    ring_ = 0;
}

void MessageCenter::Init() {
    panel_.CreateWithFont(kFont, kPanelColour, nullptr, 0.5f, 0.0f, kPanelDepth, 1.0f, kPanelHeight,
                          kAnchorCentreTop, nullptr);
    panel_.SetTextScale(kTextScale, kTextScale);
    Clear();
}

int MessageCenter::Count() const {
    int busy = 0;
    for (const Line& line : lines_) {
        busy += Busy(line) ? 1 : 0;
    }
    return busy;
}

const MessageCenter::Line* MessageCenter::GetLine(int index) const {
    if (index < 0) {
        return nullptr;
    }
    for (int k = 0; k < kSlots; ++k) {
        const Line& line = lines_[(ring_ + k) % kSlots];
        // The index counts down on busy slots only, so index 2 gives the third busy line; an index
        // of Count() or more falls through to null.
        if (Busy(line) && index-- == 0) {
            return &line;
        }
    }
    return nullptr;
}

float MessageCenter::LineHeight() const {
    float text = 0.0f;
    panel_.MeasureText("Wg", 0.0f, 0.0f, nullptr, nullptr, nullptr, nullptr, &text);
    const auto screen = static_cast<float>(gGfxDevice.screenHeight);
    // On a screen 600 rows high, a text height of 0.03 gives 0.03 + 4/600, about 0.0367, which
    // beats 0.035. The tests for zero also keep the division from running without a screen height.
    return text > 0.0f && screen > 0.0f ? std::max(kLineHeight, text + 4.0f / screen) : kLineHeight;
}

float MessageCenter::BoxHeight(int n) const {
    // n reserves room for lines not yet posted and is not capped at four: one busy line with n = 2
    // gives two line heights.
    return static_cast<float>(std::max(std::min(Count(), kShownLines), n)) * LineHeight();
}

void MessageCenter::Draw() {
    const int count = std::min(Count(), kShownLines);
    // The box is still drawn after the last line has gone, until its height has eased to exactly
    // 0. The width is then reset below, so the next box grows from nothing.
    if (count > 0 || boxHeight_ != 0.0f) {
        float widest = 0.0f;
        int measured = 0;
        for (int i = 0; i < kSlots && measured < count; ++i) {
            if (Busy(lines_[i])) {
                float width = 0.0f;
                panel_.MeasureText(lines_[i].text, 0.0f, 0.0f, nullptr, nullptr, nullptr, &width, nullptr);
                widest = std::max(widest, width);
                ++measured;
            }
        }
        boxWidth_ = EaseTowards(boxWidth_, widest + kBoxMargin);
        boxHeight_ = EaseTowards(boxHeight_, static_cast<float>(count) * LineHeight());
        panel_.SetSizeRelative(boxWidth_, boxHeight_);
        panel_.SetPositionRelative(0.5f, top_, kPanelDepth, kAnchorCentreTop);
        if (panel_.Polygon() != nullptr) {
            panel_.Draw(nullptr);
            // Read back after the resize and the move, so the outline follows this frame's eased
            // box.
            const float left = panel_.X();
            const float top = panel_.Y();
            const float right = left + static_cast<float>(panel_.Width());
            const float bottom = top + static_cast<float>(panel_.Height());
            gGfxDevice.DrawLineOnTarget(nullptr, left, top, left, bottom, kOutline);
            gGfxDevice.DrawLineOnTarget(nullptr, left, bottom, right, bottom, kOutline);
            gGfxDevice.DrawLineOnTarget(nullptr, right, bottom, right, top, kOutline);
            gGfxDevice.DrawLineOnTarget(nullptr, right, top, left, top, kOutline);
        }
    } else {
        boxWidth_ = 0.0f;
    }

    visible_ = 0;
    // Whole pixels, rounded down: 1080 rows at 0.035 give 37, so the lines start at 0, 37, 74 and
    // 111 and the first is centred at 18.
    const auto step = static_cast<int32_t>(static_cast<float>(gGfxDevice.screenHeight) * LineHeight());
    int32_t offset = 0;
    int drawn = 0;
    const auto elapsed = static_cast<float>(gClock.frameTime);
    // A line that runs out may move the ring on; the round started where it stood.
    const int start = ring_;
    for (int k = 0; k < kSlots && drawn < kShownLines; ++k) {
        const int i = (start + k) % kSlots;
        Line& line = lines_[i];
        if (!Busy(line)) {
            continue;
        }
        // Centred in its line: at the line's top the glyphs met the box's edge (and the screen's).
        panel_.DrawText(line.text, panel_.Width() / 2, offset + step / 2, line.colour, kAnchorCentre, 0.0f,
                        0.0f, nullptr);
        // Taken off after drawing, so a line is still seen in the frame in which it runs out.
        // Waiting lines are not reached and keep their full time.
        line.seconds -= elapsed;
        if (line.seconds <= 0.0f) {
            ClearSlot(i);
        } else {
            visible_ = 1;
        }
        // Counted for a line that has just run out too, so the lines below it keep their places
        // until the next frame.
        ++drawn;
        offset += step;
    }
}

bool MessageCenter::FormatName(const char* name, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return false;
    }
    // snprintf returns the length the whole text would need, so a name that was cut still counts
    // as success.
    return std::snprintf(buffer, static_cast<size_t>(length), "%s: ", name != nullptr ? name : "") >= 0;
}

bool MessageCenter::FormatChatLine(const char* name, const char* text, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return false;
    }
    buffer[0] = '\0';
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    char work[kChatWork];
    FormatName(name, work, static_cast<int>(sizeof work));
    // The prefix is at most 511 characters long, so the room left for the text is at least one
    // byte, enough for the terminator.
    const size_t used = std::strlen(work);
    std::snprintf(work + used, sizeof work - used, "%s", text);
    std::snprintf(buffer, static_cast<size_t>(length), "%s", work);
    return true;
}
