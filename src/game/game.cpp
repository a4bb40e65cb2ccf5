/*
 * Turns session types into names and reports session trouble to the trace log, stderr and the
 * message centre. Warnings leave the session running; those for the player take the same path and
 * are then kept as notices. A refusal stays in the session record, blocks later ones until it is
 * cleared, and sets the race menu request.
 */
#include "game/game.h"

#include <cstdarg>
#include <cstdio>

#include "core/dict.h"
#include "core/trace_log.h"
#include "game/message_center.h"
#include "game/player_notices.h"

GameDatabase gGameDatabase;

namespace {

struct SessionName {
    const char* display;
    const char* key;
};

// Indexed directly by SessionType, so the rows must keep the enum's order: 5 gives Qualify.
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

void GameSession::Warn(const char* format, ...) {
    char text[kRefusalSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TRACE(1, "%s", text);
    std::fprintf(stderr, "varonda: %s\n", text);
    std::fflush(stderr);
    gMessageCenter.Post(text, 1, MessageCenter::kLevelColour);
}

void GameSession::WarnPlayer(const char* format, ...) {
    char text[kRefusalSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
    // read as a conversion.
    Warn("%s", text);
    gPlayerNotices.Add(text);
}

void GameSession::Refuse(const char* format, ...) {
    if (Refused()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(refusal, sizeof refusal, format, args);
    va_end(args);
    // Refused() looks only at the first character, so an empty text would not count as a refusal
    // and a later call could overwrite it.
    if (refusal[0] == '\0') {
        std::snprintf(refusal, sizeof refusal, "%s", "The session cannot run");
    }
    TRACE(1, "%s", refusal);
    std::fprintf(stderr, "varonda: %s\n", refusal);
    std::fflush(stderr);
    gMessageCenter.Post(refusal, 1, MessageCenter::kLevelColour);
    // The running session ends at its next frame, as from the race menu.
    raceMenuRequest = 1;
}
