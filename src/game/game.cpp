#include "game/game.h"

#include "core/dict.h"
#include "game/message_center.h"

GameDatabase gGameDatabase;

namespace {

struct SessionName {
    const char* display;
    const char* key;
};

constexpr SessionName kSessionNames[] = {
    {"Test Day", "TestDay"},     {"Practice 1", "Practice1"},
    {"Practice 2", "Practice2"}, {"Practice 3", "Practice3"},
    {"Practice 4", "Practice4"}, {"Qualify", "Qualify"},
    {"Warmup", "Warmup"},        {"Race", "Race"},
};

} // namespace

int EmptyMethod() {
    return 0;
}

const char* GetSessionName(int sessionType, bool displayForm) {
    if (sessionType < kSessionTestDay || sessionType > kSessionRace) {
        return "Unknown";
    }
    const SessionName& name = kSessionNames[sessionType];
    return displayForm ? name.display : name.key;
}

void GameSession::SetPaused(bool flag) {
    paused = flag ? 1 : 0;
    if (!flag) {
        char text[Dictionary::kOutputSize];
        gDictionary.Translate("PAUSED", text, sizeof(text));
        gMessageCenter.Remove(text, 0);
    }
}
