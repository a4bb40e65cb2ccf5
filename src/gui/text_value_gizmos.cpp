/*
 * Turns the game's live state (weather, session, season, garage and player file) into the text of
 * menu and monitor gizmos. The catalogue index given at construction decides what a gizmo shows,
 * and BuildTextValueGizmo picks the class that claims the index. Single lines and setting rows are
 * composed again at each sync and invalidated only when the text differs. Tables are cleared and
 * refilled when their page is entered, and last year's also when the chosen scene changes. The
 * driver and team tables depend on the current row of a selection list held by the same manager.
 */
#include "gui/text_value_gizmos.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "core/dict.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/selection_lists.h"
#include "gui/settings_scroll_box.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/garage_browser.h"

namespace {

constexpr int kMultiplayerCopy = static_cast<int>(GameMode::Multiplayer);
constexpr int kChampionshipMode = static_cast<int>(GameMode::Championship);

// The text is returned as a string of its own because the buffer ends with this call. A c_str()
// taken from the result is good only within the same statement, as in the snprintf calls below.
std::string Translated(const char* text) {
    char buffer[256];
    gDictionary.Translate(text, buffer, sizeof buffer);
    return buffer;
}

// A temperature as the player reads it: whole degrees Celsius, or Fahrenheit with "Measurement Units" set,
// and the unit's mark.
void FormatTemperature(float celsius, char* out, int size, const char* suffix) {
    const bool fahrenheit = gPlayerFile.measurementUnits.value != 0;
    // Both scales meet at -40, so shifting by 40 leaves a plain factor: 20 C gives 60 * 1.8 - 40 =
    // 68 F. Adding a half before the cast shows 21.6 as 22.
    const float shown = fahrenheit ? (celsius + 40.0f) * 1.8f - 40.0f : celsius;
    std::snprintf(out, static_cast<size_t>(size), "%d %s%s", static_cast<int>(shown + 0.5f),
                  Translated(fahrenheit ? "F." : "C.").c_str(), suffix);
}

// Categories 3 to 5 pick an item of their own; every other number falls back to the dry one, so
// the result is never null.
const char* WeatherItem(int category) {
    static constexpr const char* kItems[] = {"Dry", "Overcast", "Raining", "Monsoon"};
    switch (category) {
    case 3:
        return kItems[1];
    case 4:
        return kItems[2];
    case 5:
        return kItems[3];
    default:
        return kItems[0];
    }
}

// The captions are keys for the dictionary. An unlisted session type gives null, which Compose
// turns into an empty line.
const char* SessionCaption(int sessionType) {
    switch (sessionType) {
    case kSessionTestDay:
        return "TEST DAY";
    case kSessionPractice1:
        return "PRACTICE 1";
    case kSessionPractice2:
        return "PRACTICE 2";
    case kSessionPractice3:
        return "PRACTICE 3";
    case kSessionPractice4:
        return "PRACTICE 4";
    case kSessionQualify:
        return "QUALIFYING";
    case kSessionWarmup:
        return "WARMUP";
    case kSessionRace:
        return "RACE";
    default:
        return nullptr;
    }
}

// A joined player before its host has named the session: what this machine holds is its own last session.
bool AwaitingHostSession() {
    return gLobbyLinks.awaitsHostSession != nullptr && gLobbyLinks.awaitsHostSession();
}

// The clock of the session: laps in a race of laps, else the time left of a timed session.
void FormatSessionTime(char* out, int size) {
    const auto n = static_cast<size_t>(size);
    // Not begun as far as this machine knows: no clock yet.
    if (gSession.sessionType == kSessionTestDay || AwaitingHostSession()) {
        std::snprintf(out, n, "--:--");
        return;
    }
    // A race without a lap limit is run on time, and shows the time left like any other session.
    if (gSession.sessionType == kSessionRace && gSessionRules.lapLimit != INT32_MAX) {
        // This is the race's limit, not the laps left, and it is settled before the pause test, so
        // a paused lap race still shows it. A limit of 1 takes the singular.
        const int laps = gSessionRules.lapLimit;
        std::snprintf(out, n, "%d %s", laps, Translated(laps > 1 ? "laps" : "lap").c_str());
        return;
    }
    if (gSession.IsPaused()) {
        std::snprintf(out, n, "%s", Translated("Paused").c_str());
        return;
    }
    const double now = gClock.sessionTime;
    const double remaining = static_cast<double>(gSessionRules.sessionEnd) - now;
    // Only a phase already under way counts down. With an end of 3600 and a clock of 3474.5, 125.5
    // seconds remain, cut to 125 and shown as 02:05; minutes run past 59, so 5400 seconds read
    // 90:00. A phase still ahead falls through to the dashes.
    if (remaining > 0.0 && static_cast<double>(gSessionRules.phaseStart) < now) {
        const int seconds = static_cast<int>(remaining);
        std::snprintf(out, n, "%.2d:%.2d", seconds / 60, seconds % 60);
    } else if (remaining <= 0.0) {
        std::snprintf(out, n, "00:00");
    } else {
        std::snprintf(out, n, "--:--");
    }
}

std::string Upper(const char* text) {
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// A tab parts label from value. Both are joined as strings, so neither may be null.
void AddTableRow(SelectBoxGizmo& box, const char* label, const char* value) {
    const std::string row = std::string(label) + "\t" + value;
    box.AddRow(row.c_str(), nullptr, "", "", false);
}

// Every child of a node in order: entries of one name (a list's "Driver" lines) chain behind the first.
std::vector<const NameTreeNode*> Children(const NameTreeNode* node) {
    std::vector<const NameTreeNode*> list;
    for (int i = 0; i < node->ChildCount(); ++i) {
        for (const NameTreeNode* child = node->Child(i); child != nullptr; child = child->NextSameName()) {
            list.push_back(child);
        }
    }
    return list;
}

// Last year's table of the current race: one row per driver with his time, when both lists are there and of
// one length.
void FillLastYear(SelectBoxGizmo& box, const char* table) {
    // Each step down passes a null on, so a race, year, table or list that is absent ends in the
    // one test below.
    NameTreeNode* race = SeasonRaces::Find(nullptr);
    NameTreeNode* year = race != nullptr ? race->FindChild("PrevYear") : nullptr;
    NameTreeNode* node = year != nullptr ? year->FindChild(table) : nullptr;
    NameTreeNode* drivers = node != nullptr ? node->FindChild("Drivers") : nullptr;
    NameTreeNode* times = node != nullptr ? node->FindChild("Times") : nullptr;
    if (drivers == nullptr || times == nullptr) {
        return;
    }
    const std::vector<const NameTreeNode*> names = Children(drivers);
    const std::vector<const NameTreeNode*> laps = Children(times);
    // Drivers and times are paired by position alone; with unequal lists a time could stand beside
    // the wrong driver, so the table stays empty.
    if (names.size() != laps.size()) {
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        AddTableRow(box, names[i]->GetValue(), laps[i]->GetValue());
    }
}

void FillDriverStats(SelectBoxGizmo& box) {
    box.AddRow("\t", nullptr, "", "", false);
    // The driver comes from the selection list known to the same manager. dynamic_cast gives null
    // for a missing gizmo and for one of another type, so both count as no choice.
    auto* list = box.manager != nullptr
                     ? dynamic_cast<DriverSelectBox*>(box.manager->GetUniqueGizmo(DriverSelectBox::kSingle))
                     : nullptr;
    const DriverRowItem* row = list != nullptr ? list->CurrentDriver() : nullptr;
    if (row == nullptr || row->entry == nullptr) {
        return;
    }
    const char* name = row->entry->driver;
    NameTreeNode* node = gGameDatabase.Find(name);
    if (node == nullptr) {
        return;
    }
    AddTableRow(box, Translated("Driver:").c_str(), name);
    struct Fact {
        const char* child;
        const char* label;
    };
    static constexpr Fact kFacts[] = {
        {"Nationality", "Nationality:"},
        {"DateOfBirth", "Date Of Birth:"},
        {"Starts", "Starts:"},
        {"Poles", "Pole Positions:"},
        {"Wins", "Wins:"},
        {"DriversChampionships", "Drivers Championships:"},
    };
    // The loop has to go by reference: the address comparison below recognises the first fact, and
    // a copy would never match.
    for (const Fact& fact : kFacts) {
        // The database names the nationality in the player's language.
        const std::string child = &fact == &kFacts[0] ? Translated(fact.child) : std::string(fact.child);
        if (const NameTreeNode* value = node->FindChild(child.c_str()); value != nullptr) {
            AddTableRow(box, Translated(fact.label).c_str(), value->GetValue());
        }
    }
}

void FillTeamStats(SelectBoxGizmo& box) {
    auto* list = box.manager != nullptr
                     ? dynamic_cast<TeamSelectBox*>(box.manager->GetUniqueGizmo(TeamSelectBox::kSingle))
                     : nullptr;
    const TeamRowItem* team = list != nullptr ? list->CurrentTeam() : nullptr;
    // The team's facts are read from the entry of its first driver, so an empty driver list or a
    // null driver means no table.
    const VehicleEntry* entry = team != nullptr && !team->drivers.empty() && team->drivers.front() != nullptr
                                    ? team->drivers.front()->entry
                                    : nullptr;
    if (entry == nullptr) {
        return;
    }
    const char* name = entry->fullTeamName[0] != '\0' ? entry->fullTeamName : entry->team;
    AddTableRow(box, Translated("Team:").c_str(), name);
    AddTableRow(box, Translated("Founded:").c_str(), entry->teamFounded);
    AddTableRow(box, Translated("Headquarters:").c_str(), entry->teamHeadquarters);
    AddTableRow(box, Translated("Starts:").c_str(), entry->teamStarts);
    AddTableRow(box, Translated("Pole Positions:").c_str(), entry->teamPoles);
    AddTableRow(box, Translated("Wins:").c_str(), entry->teamWins);
    AddTableRow(box, Translated("Constructor Championships:").c_str(), entry->teamWorldChampionships);
    box.AddRow("\t", nullptr, "", "", false);
    // Among the methods of TextValueTable only OnPageEnter leads here, so the commentary is reset
    // and called when the page is entered, not at every sync.
    gCommentary.Reset();
    gCommentary.SaySeasonTeam(entry);
}

void FillTrackStats(SelectBoxGizmo& box) {
    struct Fact {
        const char* key;
        const char* label;
    };
    static constexpr Fact kFacts[] = {
        {"First Grand Prix", "First Grand Prix:"},
        {"Circuit Length", "Circuit Length:"},
        {"Lap Record", "Lap Record:"},
        {"RaceLaps", "Race Laps (100%):"},
    };
    for (const Fact& fact : kFacts) {
        char value[128];
        if (SeasonRaces::GetString(value, sizeof value, fact.key, nullptr) == 0) {
            AddTableRow(box, Translated(fact.label).c_str(), value);
        }
    }
    if (gPlayerFile.settingsType.value != kChampionshipMode) {
        gCommentary.Reset();
        gCommentary.SayTrackInfo(false);
    }
}

} // namespace

// Single lines.

TextValueGizmo::TextValueGizmo(int index) : TextGizmo(kAlignLeft, -1, false), AppCatalogued(index) {
    // The base is built without translation because Compose looks its words up itself. The session
    // clock shows dashes until its first sync.
    if (index == kSessionTime) {
        SetText("--:--");
    }
}

bool TextValueGizmo::Handles(int index) {
    // The ranges claim every index between their ends. One without a case in Compose gets an empty
    // line.
    return (index >= kAmbientHeader && index <= kFavouriteSetup) || index == kSpeedUnit ||
           (index >= kCurrentTrack && index <= kCurrentSetup) || index == kRaceLaps;
}

void TextValueGizmo::Compose(char* out, int size) const {
    const auto n = static_cast<size_t>(size);
    out[0] = '\0';
    switch (typeIndex) {
    case kAmbientHeader:
        std::snprintf(out, n, "%s", Translated("Ambient Temperature:").c_str());
        break;
    case kAmbientTemp:
        FormatTemperature(gWeather.airTemperature, out, size, "");
        break;
    case kWeatherNow:
    case kWeatherAhead: {
        const int category =
            typeIndex == kWeatherNow ? gWeather.ForecastCategoryNow() : gWeather.ForecastCategoryAhead();
        std::snprintf(out, n, "%s", Translated(WeatherItem(category)).c_str());
        break;
    }
    case kTrackHeader:
        std::snprintf(out, n, "%s", Translated("Track Temperature:").c_str());
        break;
    case kTrackTemp: {
        std::string suffix;
        // The mean of both wetness values decides: 0.08 and 0.04 give 0.06 and the mark, 0.06 and
        // 0.02 give 0.04 and none.
        if ((gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f > 0.05f) {
            std::string label = Translated("Wet");
            // Should the dictionary return nothing for the short word, a second entry is tried,
            // then the English word, so the brackets are never empty.
            if (label.empty()) {
                label = Translated("Wet Compound");
            }
            suffix = " (" + (label.empty() ? std::string("Wet") : label) + ")";
        }
        FormatTemperature(gWeather.trackTemperature, out, size, suffix.c_str());
        break;
    }
    case kFavouriteSetup: {
        char path[256];
        // The path is used only when the search reports success with zero; otherwise an empty name
        // goes on.
        const char* file = gAutoLoadList.FindAutoLoadFile(path, sizeof path) == 0 ? path : "";
        gSetupBrowser.GetDisplayName(file, out, size < 128 ? size : 128);
        break;
    }
    case kSpeedUnit:
        // "Speed Units" 1 is km/h, as the garage, the car's readout and the results all take it.
        std::snprintf(out, n, "%s", Translated(gPlayerFile.speedUnits.value != 0 ? "kph" : "mph").c_str());
        break;
    case kCurrentTrack: {
        char track[64];
        SeasonRaces::GetTrackName(track, sizeof track);
        std::snprintf(out, n, "%s", Translated(Upper(track).c_str()).c_str());
        break;
    }
    case kCurrentSession: {
        // While the host's session is unknown the line stays empty rather than naming this
        // machine's last one.
        const char* caption = AwaitingHostSession() ? nullptr : SessionCaption(gSession.sessionType);
        std::snprintf(out, n, "%s", caption != nullptr ? Translated(caption).c_str() : "");
        break;
    }
    case kSessionTime:
        FormatSessionTime(out, size);
        break;
    case kCurrentSetup: {
        char setup[128];
        int modified = 0;
        gAutoLoadList.GetCurrentDisplayName(setup, sizeof setup, &modified);
        std::snprintf(out, n, "%s %s", Translated("CURRENT SETUP:").c_str(), setup);
        break;
    }
    case kRaceLaps: {
        char laps[32];
        // A race without the value keeps what was shown.
        if (SeasonRaces::GetString(laps, sizeof laps, "RaceLaps", nullptr) == 0) {
            std::snprintf(out, n, "%s", laps);
        } else {
            std::snprintf(out, n, "%s", caption1.Text());
        }
        break;
    }
    default:
        break;
    }
}

int TextValueGizmo::Refresh() {
    return SyncWithData();
}

int TextValueGizmo::SyncWithData() {
    char text[kTextSize];
    Compose(text, sizeof text);
    if (typeIndex == kWeatherNow || typeIndex == kWeatherAhead) {
        // Said once a change: the monitor composes its lines every frame.
        static std::string told[2];
        // The two texts are shared by all gizmos of this class, one slot for now and one for
        // later, so a second gizmo showing the same sky adds no trace.
        std::string& last = told[typeIndex == kWeatherNow ? 0 : 1];
        if (last != text) {
            last = text;
            TRACE(2, "The session monitor's sky shows \"%s\" %s", text,
                  typeIndex == kWeatherNow ? "now" : "later");
        }
    }
    if (typeIndex == kCurrentSetup) {
        // Fitting has to come before SetText: a full line set first and a cut one after it would
        // differ at each sync and invalidate the gizmo every time.
        FitSetupLine(text, sizeof text);
    }
    SetText(text);
    return 0;
}

void TextValueGizmo::FitSetupLine(char* text, int size) {
    if (manager == nullptr) {
        return;
    }
    // The box the screen script gave: the line is fitted to it, and cut there rather than widening it.
    if (widthLimit <= 0) {
        // Taken from the rectangle once and then kept. A positive limit also makes
        // TextGizmo::DrawContents cut the text instead of growing the rectangle. While the
        // rectangle has no width the line stays unfitted and a later call tries again.
        widthLimit = right - left;
    }
    if (widthLimit <= 0) {
        return;
    }
    // The current font belongs to the manager and is shared, so it is put back at the end.
    const std::string before = manager->CurrentFont();
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    const auto fits = [&](const std::string& line) {
        int width = 0;
        manager->MeasureText(line.c_str(), &width, nullptr, false);
        return width <= widthLimit;
    };
    // This must match the caption and blank that Compose puts before the name, or the width
    // measured is not that of the line shown.
    const std::string caption = Translated("CURRENT SETUP:") + " ";
    char setup[128];
    gAutoLoadList.GetCurrentDisplayName(setup, sizeof setup, nullptr);
    std::string name = setup;
    // Too long a line first loses the setup's folder, then the last letters of its name; the mark of a
    // changed setup stays at its end, as the timing board keeps a cut driver name's colon.
    if (!fits(caption + name)) {
        if (const size_t slash = name.find_last_of('\\'); slash != std::string::npos) {
            name.erase(0, slash + 1);
        }
        // A trailing star is set aside while the name is cut: "quick lap*" becomes "quick la*",
        // then "quick l*". The loop ends at an empty stem, even if caption and star alone are too
        // wide.
        const std::string mark = !name.empty() && name.back() == '*' ? "*" : "";
        std::string stem = name.substr(0, name.size() - mark.size());
        while (!stem.empty() && !fits(caption + stem + mark)) {
            stem.pop_back();
        }
        std::snprintf(text, static_cast<size_t>(size), "%s%s%s", caption.c_str(), stem.c_str(), mark.c_str());
    }
    manager->SetCurrentFont(before.c_str());
}

int TextValueGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // The setup line is composed and fitted once more right before drawing, so a name changed
    // since the last sync is drawn at once.
    if (typeIndex == kCurrentSetup) {
        SyncWithData();
    }
    return TextGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
}

// Tables.

bool TextValueTable::Handles(int index) {
    return index == kLastYearGrid || index == kLastYearResults || index == kDriverStats ||
           index == kTeamStats || index == kTrackStats;
}

void TextValueTable::Rebuild() {
    // Old rows go first, since the fill functions only add. One that finds no data leaves the
    // table empty or with just its blank row.
    Clear();
    switch (typeIndex) {
    case kLastYearGrid:
    case kLastYearResults:
        // Remembered here so that SyncWithData can tell when another scene is chosen; without it
        // last year's tables would be rebuilt at every sync.
        description.Assign(gPlayerFile.sceneDescription.value.Text());
        FillLastYear(*this, typeIndex == kLastYearGrid ? "Grid" : "Results");
        break;
    case kDriverStats:
        FillDriverStats(*this);
        break;
    case kTeamStats:
        FillTeamStats(*this);
        break;
    case kTrackStats:
        FillTrackStats(*this);
        break;
    default:
        break;
    }
    Invalidate(true);
}

int TextValueTable::Refresh() {
    SelectBoxGizmo::Refresh();
    // The other tables are filled on page entry; rebuilding the team table here as well would call
    // the commentary a second time.
    if (typeIndex == kLastYearGrid || typeIndex == kLastYearResults) {
        Rebuild();
    }
    return 0;
}

// Every table is made afresh when its page is shown: the player may have chosen another team, driver or
// track since.
void TextValueTable::OnPageEnter() {
    SelectBoxGizmo::OnPageEnter();
    Rebuild();
}

int TextValueTable::SyncWithData() {
    if ((typeIndex == kLastYearGrid || typeIndex == kLastYearResults) &&
        std::strcmp(description.Text(), gPlayerFile.sceneDescription.value.Text()) != 0) {
        Rebuild();
    }
    return 0;
}

// The network game's settings.

void MultiplayerSettingText::ComposeValue(char* out, int size) const {
    const auto n = static_cast<size_t>(size);
    const PlayerFile& p = gPlayerFile;
    // These words stay untranslated; DrawContents looks them up when it draws the value.
    static constexpr const char* kMultipliers[] = {"Off", "Normal"};
    static constexpr const char* kFailureRates[] = {"Off", "Normal", "Time Scaled", "Selected Season"};
    static constexpr const char* kWeathers[] = {"Changing weather", "Selected Season", "Dry",
                                                "Overcast",         "Raining",         "Monsoon"};
    // The index counted from kFirstAid is the number of the aid, so the indices must follow the
    // order in which the player file numbers the aids.
    if (typeIndex >= kFirstAid && typeIndex <= kLastAid) {
        std::snprintf(out, n, "%s", p.IsAidAllowed(typeIndex - kFirstAid) ? "Allowed" : "Disallowed");
        return;
    }
    switch (typeIndex) {
    case kDamage:
        std::snprintf(out, n, "%d%%", static_cast<int>(p.damageMultiplier.value));
        return;
    case kFlagRules:
        std::snprintf(out, n, "%s", p.flagRules[kMultiplayerCopy].value == 0 ? "Off" : "On");
        return;
    case kFuel:
    case kTyreWear: {
        const int v = typeIndex == kFuel ? p.fuelConsumptionMultiplier[kMultiplayerCopy].value
                                         : p.tireWearMultiplier[kMultiplayerCopy].value;
        // Only 0 and 1 may index the names; other values are printed as factors, so 3 reads 3x.
        if (v == 0 || v == 1) {
            std::snprintf(out, n, "%s", kMultipliers[v]);
        } else {
            std::snprintf(out, n, "%dx", v);
        }
        return;
    }
    case kFailures: {
        const int v = p.failureRate[kMultiplayerCopy].value;
        std::snprintf(out, n, "%s", v >= 0 && v <= 3 ? kFailureRates[v] : "");
        return;
    }
    case kDataRate:
        std::snprintf(out, n, "%d", static_cast<int>(p.netDataRateMax.value));
        return;
    case kOpponents:
        std::snprintf(out, n, "%d", static_cast<int>(p.opponents[kMultiplayerCopy].value));
        return;
    case kWeather: {
        const int v = p.weather[kMultiplayerCopy].value;
        std::snprintf(out, n, "%s", v >= 0 && v <= 5 ? kWeathers[v] : "...");
        return;
    }
    case kRaceLength:
        // The length is stored as a fraction, so 0.25 reads 25%.
        std::snprintf(out, n, "%0.0f%%", static_cast<double>(p.raceLength[kMultiplayerCopy].value) * 100.0);
        return;
    default:
        // The computer drivers' strength and aggression are the host's own.
        std::snprintf(out, n, "---");
        return;
    }
}

int MultiplayerSettingText::Refresh() {
    // Relies on the aid indices lying below kDamage; they go to the difficulty box and the rest to
    // the rules box.
    const bool aids = typeIndex <= kDamage - 1;
    SettingsScrollBox::AttachTo(aids ? SettingsScrollBox::kClientDifficulty : SettingsScrollBox::kClientRules,
                                this);
    return SyncWithData();
}

int MultiplayerSettingText::SyncWithData() {
    char text[64];
    ComposeValue(text, sizeof text);
    if (std::strcmp(text, value.Text()) != 0) {
        value.Assign(text);
        Invalidate(true);
    }
    return 0;
}

int MultiplayerSettingText::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    // Starting values give the caption the left half and the value the right: left 100 and right
    // 300 part at 200. GetPoint may then move the corners, points 0 and 1 bounding the caption, 2
    // and 3 the value.
    int x0 = left;
    int y0 = top;
    int x1 = (left + right) / 2;
    int y1 = bottom;
    int x2 = x1;
    int y2 = top;
    int x3 = right;
    int y3 = bottom;
    GetPoint(0, x0, y0);
    GetPoint(1, x1, y1);
    GetPoint(2, x2, y2);
    GetPoint(3, x3, y3);
    char shown[kTextSize];
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    gDictionary.Translate(caption1.Text(), shown, kTextSize);
    // The text is fitted after translating, since the translation may be wider, and with the font
    // already chosen, since the width depends on it.
    manager->FitText(x1 - x0, shown, false);
    if (shown[0] != '\0') {
        GuiTextBox box{shown, y0, y1, x0, x1, false};
        manager->DrawTextLeft(box);
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(2));
    }
    gDictionary.Translate(value.Text(), shown, kTextSize);
    manager->FitText(x3 - x2, shown, false);
    if (shown[0] != '\0') {
        GuiTextBox box{shown, y2, y3, x2, x3, false};
        manager->DrawTextLeft(box);
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

// The caller owns the new gizmo; an index that none of the three classes claims gives null.
Gizmo* BuildTextValueGizmo(int index) {
    if (TextValueGizmo::Handles(index)) {
        return new TextValueGizmo(index);
    }
    if (TextValueTable::Handles(index)) {
        return new TextValueTable(index);
    }
    if (MultiplayerSettingText::Handles(index)) {
        return new MultiplayerSettingText(index);
    }
    return nullptr;
}
