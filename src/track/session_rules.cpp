/*
 * Keeps the one global rules object and gives it its day name and the teams' pit order. The order
 * is read from the game database on first request and held until ForgetPitOrder drops it.
 */
#include "track/session_rules.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/name_tree.h"
#include "game/game.h"
#include "game/setup.h"

SessionRules gSessionRules;

namespace {

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

void SessionRules::SetDay(const char* name) {
    const char* text = name != nullptr ? name : "";
    const size_t length = strnlen(text, kDaySize - 1);
    std::memcpy(day, text, length);
    day[length] = '\0';
}

// The text belongs to pitOrder_, so the pointer is good only until ForgetPitOrder or the next
// read.
const char* SessionRules::GetPitOrderTeam(int n) {
    if (!pitOrderRead_) {
        ReadPitOrder();
    }
    if (n < 0 || n >= static_cast<int>(pitOrder_.size())) {
        return nullptr;
    }
    return pitOrder_[static_cast<size_t>(n)].c_str();
}

void SessionRules::ForgetPitOrder() {
    pitOrderRead_ = false;
    pitOrder_.clear();
}

void SessionRules::ReadPitOrder() {
    // Set before the lookup, so a database without the list is searched once and not on every
    // call.
    pitOrderRead_ = true;
    pitOrder_.clear();
    const NameTreeNode* list = gGameDatabase.Find("PITORDER");
    if (list == nullptr) {
        return;
    }
    for (const NameTreeNode* team = list->FindChild("TEAM"); team != nullptr; team = team->NextSameName()) {
        pitOrder_.emplace_back(team->GetValue());
    }
    char reverse[16];
    const bool found = SeasonRaces::GetString(reverse, sizeof(reverse), "ReversePitOrder", nullptr) == 0;
    // The test ignores case, so "FALSE" keeps the order too; a missing entry also keeps it.
    if (found && !EqualsIgnoringCase(reverse, "False")) {
        std::reverse(pitOrder_.begin(), pitOrder_.end());
    }
}
