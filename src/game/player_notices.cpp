/*
 * Queues each distinct text once, moving it from waiting to shown when it is taken.
 */
#include "game/player_notices.h"

#include <algorithm>
#include <utility>

PlayerNotices gPlayerNotices;

void PlayerNotices::Add(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const std::string notice(text);
    const auto has = [&notice](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), notice) != list.end();
    };
    // Whole texts are compared, so the same warning naming another file counts as new.
    if (!has(waiting_) && !has(shown_)) {
        waiting_.push_back(notice);
    }
}

std::vector<std::string> PlayerNotices::Take() {
    std::vector<std::string> taken = std::move(waiting_);
    waiting_.clear();
    // Copied rather than moved, because the caller still receives taken.
    shown_.insert(shown_.end(), taken.begin(), taken.end());
    return taken;
}

void PlayerNotices::Clear() {
    waiting_.clear();
    shown_.clear();
}
