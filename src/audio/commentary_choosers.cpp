/*
 * Chooses which phrases the commentator is given for the current scene: greeting, welcome, track
 * information, weather and crowd, plus the circuit's winner and summary phrases. Circuit phrases
 * come from a fixed table searched by scene name, while weather phrases come from comparing the
 * present forecast category with the coming one. A chosen phrase is packed into a CommentaryEvent
 * and handed to the queue, so nothing is spoken here. The Say methods first test the player's
 * commentary settings and leave the queue alone when either is zero.
 */
#include <strings.h>

#include <cstring>

#include "audio/commentary.h"
#include "core/text_buffer.h"
#include "game/career.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "track/weather.h"

namespace {

// Tested before queuing, because events accepted while the announcer cannot speak would wait in
// the queue until it can.
bool CommentaryOn() {
    return gPlayerFile.commentaryDetail.value != 0 && gPlayerFile.announcerVolume.value != 0.0f;
}

bool Say(int32_t phrase, int32_t a = -1, int32_t b = -1, int32_t value = -1) {
    CommentaryEvent event;
    event.Set(phrase, a, b, value);
    return gCommentary.Queue(event);
}

// The first circuit has a second layout in the last season, announced by its own track-information phrase.
constexpr CommentaryCircuit kCircuits[] = {
    {"Demo", 338, 356, 160, 447},     {"Karsholm", 339, 357, 161, 448}, {"Velmora", 340, 358, 162, 449},
    {"Ostrevik", 341, 359, 163, 450}, {"Branlow", 342, 360, 164, 451},  {"Quessa", 343, 361, 165, 452},
    {"Tarnheim", 344, 362, 166, 453}, {"Lindoro", 345, 363, 168, 457},  {"Sarvenne", 346, 364, 169, 458},
    {"Zentrava", 347, 365, 170, 462}, {"Pelloria", 348, 366, 171, 463}, {"Drumacca", 349, 367, 172, 464},
    {"Ivenhalt", 350, 368, 173, 466}, {"Corvesta", 351, 369, 174, 467}, {"Ulmira", 352, 370, 175, 471},
    {"Feyndor", 353, 371, 176, 472},  {"Nossabel", 354, 372, 177, 473},
};
constexpr int32_t kSecondLayoutTrackInfo = 355;
constexpr int kSecondLayoutSeason = 2002;

const CommentaryCircuit* CurrentCircuit() {
    const SceneEntry* scene = gSceneList.GetCurrent();
    return scene != nullptr ? Commentary::FindCircuit(scene->name) : nullptr;
}

// True also guarantees a current season, so callers may dereference CurrentSeason() without their
// own null test.
bool InChampionship() {
    return gPlayerFile.settingsType.Get() == GameMode::Championship &&
           gPlayerFile.career.CurrentSeason() != nullptr;
}

} // namespace

int Commentary::CircuitCount() {
    return static_cast<int>(sizeof kCircuits / sizeof kCircuits[0]);
}

const char* Commentary::CircuitName(int row) {
    return row >= 0 && row < CircuitCount() ? kCircuits[row].name : nullptr;
}

// The row belongs to the static table, so callers may keep the pointer and compare it by address,
// as SayTrackInfo does. A scene called "Old Velmora" gives the row with welcome 340.
const CommentaryCircuit* Commentary::FindCircuit(const char* sceneName) {
    if (sceneName == nullptr) {
        return nullptr;
    }
    for (const CommentaryCircuit& row : kCircuits) {
        if (FindNoCase(sceneName, row.name) != nullptr) {
            return &row;
        }
    }
    return nullptr;
}

int32_t Commentary::WinnerPhrase() {
    const CommentaryCircuit* circuit = CurrentCircuit();
    return circuit != nullptr ? circuit->winner : kDefaultWinnerPhrase;
}

int32_t Commentary::SummaryOpening() {
    const CommentaryCircuit* circuit = CurrentCircuit();
    return circuit != nullptr ? circuit->summary : kDefaultSummaryOpening;
}

void Commentary::SayGreeting() {
    if (CommentaryOn()) {
        Say(337);
    }
}

// Reset has to come first; run after the greeting, it would discard it.
void Commentary::InitEvent() {
    Reset();
    SayGreeting();
}

void Commentary::SayWelcomeToCountry() {
    const CommentaryCircuit* circuit = CurrentCircuit();
    if (!CommentaryOn() || circuit == nullptr) {
        return;
    }
    // GetCurrentRace counts from 0, so the first race is passed as 1; -1 means there is no race
    // number to say.
    const int32_t race = InChampionship() ? gPlayerFile.career.CurrentSeason()->GetCurrentRace() + 1 : -1;
    Say(circuit->welcome, race);
}

void Commentary::SayTrackInfo(bool now) {
    const CommentaryCircuit* circuit = CurrentCircuit();
    if (!CommentaryOn() || circuit == nullptr) {
        return;
    }
    int32_t phrase = circuit->trackInfo;
    // The test relies on the circuit with two layouts staying in row 0; moving it would give
    // phrase 355 to another circuit.
    if (circuit == &kCircuits[0] && seasonDatabase == kSecondLayoutSeason) {
        phrase = kSecondLayoutTrackInfo;
    }
    const int32_t race = InChampionship() ? gPlayerFile.career.CurrentSeason()->GetCurrentRace() + 2 : -1;
    CommentaryEvent event;
    if (now) {
        event.Set(phrase, race, -1, -1, -1, 0.0f, -1.0f);
    } else {
        event.Set(phrase, race, -1, -1);
    }
    Queue(event);
}

void Commentary::SayWeather() {
    if (!CommentaryOn()) {
        return;
    }
    // 512 is said when the coming category leaves the present one's group: 4 and 5 form one group,
    // and 3 followed by 2 still counts as unchanged. So 2 now with 3 ahead says 512, while 4 with
    // 5 ahead says 510.
    const int now = gWeather.ForecastCategoryNow();
    const int ahead = gWeather.ForecastCategoryAhead();
    // 0.9 on the path and 0.6 off it average 0.75 and count as wet.
    const bool wet = (gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f > 0.7f;
    switch (now) {
    case 2:
        if (ahead == 2) {
            Say(506);
            if (gWeather.airTemperature > 30.0f) {
                Say(507);
            }
        } else {
            Say(512);
        }
        break;
    case 3:
        Say(ahead == 3 || ahead == 2 ? 509 : 512);
        break;
    case 4:
    case 5:
        if (ahead == 4 || ahead == 5) {
            Say(now == 4 ? 510 : 511);
            if (wet) {
                Say(513);
            }
        } else {
            Say(512);
        }
        break;
    default:
        break;
    }
}

void Commentary::SayCrowd() {
    if (CommentaryOn()) {
        Say(514);
    }
}

int Commentary::SeasonDatabaseYear(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    static constexpr struct {
        const char* file;
        int year;
    } kSeasons[] = {
        {"Zorv_1999.gdb", 1999}, {"Zorv_2000.gdb", 2000}, {"Zorv_2001.gdb", 2001}, {"Zorv_2002.gdb", 2002}};
    for (const auto& season : kSeasons) {
        if (strcasecmp(name, season.file) == 0) {
            return season.year;
        }
    }
    return 0;
}
