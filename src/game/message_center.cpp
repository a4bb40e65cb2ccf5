#include "game/message_center.h"

#include <cstdio>
#include <cstring>

#include "game/plrfile.h"

MessageCenter gMessageCenter;

void MessageCenter::Post(const char* text, int level, uint32_t colour) {
    if (text == nullptr || level > gPlayerFile.messageCenterDetail.value) {
        return;
    }
    if (count_ == kMaxLines) {
        std::memmove(&lines_[0], &lines_[1], sizeof(Line) * (kMaxLines - 1));
        --count_;
    }
    Line& line = lines_[count_++];
    std::snprintf(line.text, sizeof(line.text), "%s", text);
    line.level = level;
    line.colour = colour;
}

void MessageCenter::Remove(const char* text, int) {
    if (text == nullptr) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (std::strcmp(lines_[i].text, text) != 0) {
            lines_[kept++] = lines_[i];
        }
    }
    count_ = kept;
}

const MessageCenter::Line* MessageCenter::GetLine(int index) const {
    return index >= 0 && index < count_ ? &lines_[index] : nullptr;
}
