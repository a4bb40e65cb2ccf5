/*
 * Writes the script for lines, tables and settings pages that display values the game supplies,
 * with the buttons leading to them. A caller appends the entry buttons and value lines to pages it
 * is building, while the Build functions return complete pages or an attribute set to be joined to
 * the script. Buttons reach their pages by the name in DO_PAGE, and gizmos reach their looks by
 * the name in ATTRIBUTESET, so a renamed page or set has to be changed at both ends. The menu
 * point, count and row name functions read the same constants and row arrays as the writers, which
 * keeps them in step with the layout.
 */
#include "lib/menu_content_values.h"

#include <cstdio>
#include <vector>

#include "lib/menu_content_controls.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

// The height of a text line on the monitor and in the garage; the monitor's nine rows, 0 to 8, run
// from 420 to 546.
constexpr int kLineHeight = 14;
// The session monitor's corners, beside its buttons.
constexpr int kMonitorLeft = 6;
// The right column ends at 656 + 140 = 796, inside the 800 wide screen.
constexpr int kMonitorRight = 656;
constexpr int kMonitorTop = 420;
constexpr int kMonitorWidth = 140;
// The garage: under the first column's estimates, over its Setups button.
constexpr int kGarageLine[3] = {20, 470, 250};
// Buttons: the circuit page's right corner; the host page's left of OK; the joined player's right.
constexpr int kCornerLeft = 20;
constexpr int kCornerRight = 540;
constexpr int kCornerTop = 520;
constexpr int kLobbyButtonRow = 455;
// The facts page: three tables side by side, last year's two under them.
constexpr int kTableTop = 140;
constexpr int kTableHeight = 150;
// Three tables of 250 leave gaps of 5 and end at 780, which matches the left margin of 20.
constexpr int kTableLefts[3] = {20, 275, 530};
constexpr int kTableWidth = 250;
// The tables above end at 290. The headings take 306 to 328, and the lists 330 to 500, clear of
// the Back button at 520.
constexpr int kYearTop = 330;
constexpr int kYearHeight = 170;
constexpr int kYearLefts[2] = {20, 410};
// Width and height also choose the attribute set, GRIDLIST370X170. AppendWeekendAttributeSets
// writes such sets from kScrolledGridLists, so a new size here needs its entry there.
constexpr int kYearWidth = 370;

// A gizmo type with a text. In the settings arrays and last year's lists the text is shown on the
// page; in the facts page's three tables it serves as the gizmo's NAME.
struct Row {
    const char* type;
    const char* caption;
};

// Spin boxes, with which the host sets the aids. Their order is the order of the rows handed to
// the page.
constexpr Row kHostAids[] = {
    {"APP_SpinBox_MultiAllowedAid_Throttle", "Throttle Control"},
    {"APP_SpinBox_MultiAllowedAid_Antilock", "Antilock Brakes"},
    {"APP_SpinBox_MultiAllowedAid_Stability", "Stability"},
    {"APP_SpinBox_MultiAllowedAid_AutoShift", "Auto Shifting"},
    {"APP_SpinBox_MultiAllowedAid_AutoClutch", "Auto Clutch"},
    {"APP_SpinBox_MultiAllowedAid_Invulnerable", "Invulnerable"},
    {"APP_SpinBox_MultiAllowedAid_Opposite", "Opposite Lock"},
    {"APP_SpinBox_MultiAllowedAid_Steering", "Steering Help"},
    {"APP_SpinBox_MultiAllowedAid_Braking", "Braking Help"},
    {"APP_SpinBox_MultiAllowedAid_SpinRecovery", "Spin Recovery"},
    {"APP_SpinBox_MultiAllowedAid_AutoPit", "Auto Pit"},
};

// The first eleven captions repeat the host's in the same order, followed by two AI rows; the
// types here show a value instead of offering a choice. Captions are also part of the names
// MenuClientSettingRowName returns.
constexpr Row kClientAids[] = {
    {"APP_TextValue_MPSetting_ThrottleAssist", "Throttle Control"},
    {"APP_TextValue_MPSetting_AntilockAssist", "Antilock Brakes"},
    {"APP_TextValue_MPSetting_StabilityAssist", "Stability"},
    {"APP_TextValue_MPSetting_ShiftingAssist", "Auto Shifting"},
    {"APP_TextValue_MPSetting_ClutchAssist", "Auto Clutch"},
    {"APP_TextValue_MPSetting_Invulnerability", "Invulnerable"},
    {"APP_TextValue_MPSetting_OppositeLockAssist", "Opposite Lock"},
    {"APP_TextValue_MPSetting_SteeringAssist", "Steering Help"},
    {"APP_TextValue_MPSetting_BrakingPointAssist", "Braking Help"},
    {"APP_TextValue_MPSetting_SpinAssist", "Spin Recovery"},
    {"APP_TextValue_MPSetting_PitlaneAssist", "Auto Pit"},
    {"APP_TextValue_MPSetting_AIDriverStrength", "AI strength"},
    {"APP_TextValue_MPSetting_AIDriverAggression", "AI aggression"},
};

constexpr Row kClientRules[] = {
    {"APP_TextValue_MPSetting_DamageMultiplier", "Damage"},
    {"APP_TextValue_MPSetting_FlagRules", "Flag Rules"},
    {"APP_TextValue_MPSetting_FuelUsage", "Fuel Usage"},
    {"APP_TextValue_MPSetting_TyreWear", "Tyre Wear"},
    {"APP_TextValue_MPSetting_MechanicalFailures", "Failures"},
    {"APP_TextValue_MPSetting_DataRate", "Data rate"},
    {"APP_TextValue_MPSetting_Num_AI", "AI drivers"},
    {"APP_TextValue_MPSetting_WeatherCondition", "Weather"},
    {"APP_TextValue_MPSetting_RaceLength", "Race length"},
};

// Takes the array by reference, so the length comes from its type; a plain pointer does not
// compile.
template <size_t N> constexpr int Count(const Row (&)[N]) {
    return static_cast<int>(N);
}

// Formats one piece and adds it to the script. The values pass through C variable arguments, so
// give it ints and char pointers, and a std::string by c_str(). Even without values the text is
// read as a format, so a percent sign in it would have to be doubled.
void Append(std::string& script, const char* format, auto... values) {
    char text[800];
    // Output is cut at 799 characters, which would lose the closing brace at the end of a longer
    // block.
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// The gizmos that show a game value get an empty CAPTION1 from their callers; the fixed headings
// beside them put their text there.
void AppendValue(std::string& script, const char* type, const char* name, int left, int top, int width,
                 int height, const char* set, const char* caption, const char* toolTip) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n"
           "TOOLTIP=\"%s\"\n}\n",
           type, name, left, top, width, height, set, caption, toolTip);
}

// Turns a row number into a height on the monitor page: row 3 lies at 420 + 3 * 14 = 462. Rows may
// be skipped to leave a blank line.
void AppendLine(std::string& script, const char* type, const char* name, int left, int row, int width) {
    AppendValue(script, type, name, left, kMonitorTop + row * kLineHeight, width, kLineHeight, "GRIDTEXT", "",
                "");
}

void AppendButton(std::string& script, const char* name, int left, int top, const char* caption,
                  const char* page, const char* toolTip) {
    // The script wants the tooltip before the page, the reverse of the parameters. Both are char
    // pointers, so the compiler would not notice a swap.
    Append(script,
           "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET="
           "\"MENUBUTTON\"\n"
           "CAPTION1=\"%s\"\nTOOLTIP=\"%s\"\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n",
           name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip, page);
}

// Takes the left and top given to AppendButton and returns the middle of that button.
MenuPoint Centre(int left, int top) {
    return {left + kMenuButtonWidth / 2, top + kMenuButtonHeight / 2};
}

// Gives the rows one common attribute set and keeps their order; the count must not exceed the
// array's length.
std::vector<SettingsBoxRow> BoxRows(const Row* rows, int count, const char* set) {
    std::vector<SettingsBoxRow> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({rows[i].type, rows[i].caption, set});
    }
    return list;
}

} // namespace

void AppendMonitorValues(std::string& script) {
    // Rows 2 on the left and 3 on the right stay empty to set the groups apart.
    AppendLine(script, "APP_TextValue_CurrentSession", "MONITOR SESSION", kMonitorLeft, 0, kMonitorWidth);
    AppendLine(script, "APP_TextValue_CurrentSessionTime", "MONITOR SESSION TIME", kMonitorLeft, 1,
               kMonitorWidth);
    AppendLine(script, "APP_TextValue_WeatherAmbientHeader", "MONITOR AIR HEADING", kMonitorLeft, 3,
               kMonitorWidth);
    AppendLine(script, "APP_TextValue_WeatherAmbientTemp", "MONITOR AIR", kMonitorLeft, 4, kMonitorWidth);
    AppendLine(script, "APP_TextValue_WeatherTrackHeader", "MONITOR TRACK TEMPERATURE HEADING", kMonitorLeft,
               5, kMonitorWidth);
    AppendLine(script, "APP_TextValue_WeatherTrackTemp", "MONITOR TRACK TEMPERATURE", kMonitorLeft, 6,
               kMonitorWidth);
    // A fixed heading shares its row with a value: the heading is 60 wide, the value starts 64 in
    // and gets the remaining 76, so it still ends at the column's edge, 146.
    AppendValue(script, "Generic_Text_Align_Left", "MONITOR SKY HEADING", kMonitorLeft,
                kMonitorTop + 7 * kLineHeight, 60, kLineHeight, "GRIDTEXT", "Sky now:", "");
    AppendLine(script, "APP_TextValue_WeatherCurrent", "MONITOR SKY", kMonitorLeft + 64, 7,
               kMonitorWidth - 64);
    AppendValue(script, "Generic_Text_Align_Left", "MONITOR FORECAST HEADING", kMonitorLeft,
                kMonitorTop + 8 * kLineHeight, 60, kLineHeight, "GRIDTEXT", "Later:", "");
    AppendLine(script, "APP_TextValue_WeatherProjected", "MONITOR FORECAST", kMonitorLeft + 64, 8,
               kMonitorWidth - 64);
    AppendLine(script, "APP_TextValue_CurrentTrack", "MONITOR TRACK", kMonitorRight, 0, kMonitorWidth);
    // The laps of the race at its full distance; the session's own count (shortened by the race length)
    // is the left column's.
    AppendValue(script, "Generic_Text_Align_Left", "MONITOR LAPS HEADING", kMonitorRight,
                kMonitorTop + kLineHeight, 100, kLineHeight, "GRIDTEXT", "Full distance:", "");
    // The same split in the right column: 656 + 104 = 760, with 36 left for the number up to 796.
    AppendLine(script, "APP_TextValue_TrackNumLaps", "MONITOR LAPS", kMonitorRight + 104, 1,
               kMonitorWidth - 104);
    AppendValue(script, "Generic_Text_Align_Left", "MONITOR SPEED UNIT HEADING", kMonitorRight,
                kMonitorTop + 2 * kLineHeight, 70, kLineHeight, "GRIDTEXT", "Speeds in:", "");
    AppendLine(script, "APP_TextValue_GarageKphOrMph", "MONITOR SPEED UNIT", kMonitorRight + 74, 2,
               kMonitorWidth - 74);
    AppendLine(script, "APP_TextValue_CurrentVehicleSetup", "MONITOR SETUP", kMonitorRight, 4, kMonitorWidth);
}

void AppendGarageValues(std::string& script) {
    AppendValue(script, "APP_TextValue_CurrentVehicleSetup", "GARAGE CURRENT SETUP", kGarageLine[0],
                kGarageLine[1], kGarageLine[2], kLineHeight, "GRIDTEXT", "", "The setup the car has now");
    // The second line, at 484, is split at 64: the heading covers 20 to 84 and the favourite's
    // name the 186 from there to 270.
    AppendValue(script, "Generic_Text_Align_Left", "GARAGE FAVOURITE HEADING", kGarageLine[0],
                kGarageLine[1] + kLineHeight, 64, kLineHeight, "GRIDTEXT", "On track:", "");
    AppendValue(script, "APP_TextValue_FavoriteGarageSetup", "GARAGE FAVOURITE", kGarageLine[0] + 64,
                kGarageLine[1] + kLineHeight, kGarageLine[2] - 64, kLineHeight, "GRIDTEXT", "",
                "The setup loaded by itself at this track");
}

// The page name passed here must match the PAGE name in BuildSelectionStatsPage.
void AppendSelectionStatsEntry(std::string& script) {
    AppendButton(script, "SELECTCIRCUITPAGE FACTS", kCornerRight, kCornerTop, "Facts", "SELECTION FACTS",
                 "The chosen team's, driver's and track's facts, and last year's race");
}

std::string BuildSelectionStatsPage() {
    std::string script;
    // ESCTARGET names the Back button written at the end of this function. The page's brace stays
    // open until then, so further gizmos belong in between.
    Append(script, "PAGE=\"SELECTION FACTS\"\n{\nNAME=\"SELECTION FACTS\"\nSURFACE=\"MAINBACK.BMP\"\n"
                   "ESCTARGET=\"SELECTION FACTS BACK\"\nGIZMO=\"Generic_Text_Align_Center\"\n{\n"
                   "NAME=\"SELECTION FACTS TITLE\"\nPOS-W-H=(100,70,600,40)\nATTRIBUTESET=\"MENUTITLE\"\n"
                   "CAPTION1=\"Facts\"\n}\n");
    const Row tables[3] = {{"APP_TextValue_TeamStats", "SELECTION FACTS TEAM"},
                           {"APP_TextValue_DriverStats", "SELECTION FACTS DRIVER"},
                           {"APP_TextValue_TrackStats", "SELECTION FACTS TRACK"}};
    for (int i = 0; i < 3; ++i) {
        // The caption field fills NAME here, so it never shows on the page.
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"GRIDTEXT\"\n"
               "CAPTION2=\"4 158\"\n}\n",
               tables[i].type, tables[i].caption, kTableLefts[i], kTableTop, kTableWidth, kTableHeight);
    }
    const Row years[2] = {{"APP_TextValue_LastYearGridPos", "Last year's grid"},
                          {"APP_TextValue_LastYearResults", "Last year's results"}};
    for (int i = 0; i < 2; ++i) {
        // The heading starts 24 above its list and is 22 high, which leaves two pixels between
        // them.
        AppendValue(script, "Generic_Text_Align_Left",
                    i == 0 ? "SELECTION FACTS GRID HEADING" : "SELECTION FACTS RESULTS HEADING",
                    kYearLefts[i], kYearTop - 24, kYearWidth, 22, "MENUTEXT", years[i].caption, "");
        // The whole field does not fit above the Back button: the lists scroll.
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\n"
               "CAPTION2=\"4 200\"\n}\n",
               years[i].type, i == 0 ? "SELECTION FACTS GRID" : "SELECTION FACTS RESULTS", kYearLefts[i],
               kYearTop, kYearWidth, kYearHeight, ScrolledGridSet(kYearWidth, kYearHeight).c_str());
    }
    // The three closing braces at the end close the action, the button and the page, so nothing
    // may be added to this page after it.
    Append(script,
           "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"SELECTION FACTS BACK\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"Back\"\nTOOLTIP=\"Back to the circuit page\"\n"
           "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"SELECTCIRCUITPAGE\"\n}\n}\n}\n",
           (800 - kMenuButtonWidth) / 2, kCornerTop, kMenuButtonWidth, kMenuButtonHeight);
    return script;
}

// The client's rows in BuildMultiplayerSettingsPages use this set; the host's spin boxes use
// MENUSPIN instead.
std::string BuildValuesAttributeSets() {
    // A network setting's row: the caption from point 0 to 1 in FONT1, the value from point 2 to 3 in FONT2.
    return "ATTRIBUTESET=\"MPSETTING\"\n{\nSIZE=(480,28)\nFONT1=\"MENUFONT.BMP\"\nFONT2=\"MENUFONTHI.BMP\"\n"
           "OFFSET_PAIR=(10,6)\nOFFSET_PAIR=(260,26)\nOFFSET_PAIR=(270,6)\nOFFSET_PAIR=(470,26)\n}\n\n";
}

// Button and page have different names: MP CREATE AIDS opens MP HOST AIDS.
void AppendHostAidsEntry(std::string& script) {
    AppendButton(script, "MP CREATE AIDS", kCornerLeft, kLobbyButtonRow, "Aids", "MP HOST AIDS",
                 "The driving aids the players may use");
}

// The two buttons stand in opposite places, Rules at (540, 455) and Aids at (20, 520).
// MenuClientRulesButton and MenuClientAidsButton repeat these pairs and must change with them.
void AppendClientSettingsEntries(std::string& script) {
    AppendButton(script, "MP CLIENT RULES", kCornerRight, kLobbyButtonRow, "Rules", "MP CLIENT RULES",
                 "The rules of the game");
    AppendButton(script, "MP CLIENT AIDS", kCornerLeft, kCornerTop, "Aids", "MP CLIENT AIDS",
                 "The driving aids the game allows");
}

// Joins three pages into one script. The first argument of each is the page name that the entry
// buttons open, so it must match their DO_PAGE.
std::string BuildMultiplayerSettingsPages() {
    return BuildSettingsBoxPage("MP HOST AIDS", "Allowed aids", "APP_Unique_ScrollBox_MP_Difficulty",
                                BoxRows(kHostAids, Count(kHostAids), "MENUSPIN"), "MULTIPLAYER_CREATEGAME") +
           BuildSettingsBoxPage("MP CLIENT AIDS", "The game's aids",
                                "APP_Unique_ScrollBox_MP_ClientDifficulty",
                                BoxRows(kClientAids, Count(kClientAids), "MPSETTING"), "Client Team Select") +
           BuildSettingsBoxPage("MP CLIENT RULES", "The game's rules", "APP_Unique_ScrollBox_MP_ClientRules",
                                BoxRows(kClientRules, Count(kClientRules), "MPSETTING"),
                                "Client Team Select");
}

// Has to use the same corner as AppendHostAidsEntry, or the point misses the button.
MenuPoint MenuHostAidsButton() {
    return Centre(kCornerLeft, kLobbyButtonRow);
}

MenuPoint MenuClientAidsButton() {
    return Centre(kCornerLeft, kCornerTop);
}

MenuPoint MenuClientRulesButton() {
    return Centre(kCornerRight, kLobbyButtonRow);
}

MenuPoint MenuSelectionStatsButton() {
    return Centre(kCornerRight, kCornerTop);
}

int MenuHostAidRowCount() {
    return Count(kHostAids);
}

// There are 9 rules and 13 aids, so a row number valid for one list may be outside the other.
int MenuClientSettingRowCount(bool rules) {
    return rules ? Count(kClientRules) : Count(kClientAids);
}

// Builds a name from the page's name, a space and the row's caption, so rule 0 gives "MP CLIENT
// RULES Damage". The prefixes repeat the page names used in BuildMultiplayerSettingsPages.
std::string MenuClientSettingRowName(bool rules, int row) {
    // Checked before the arrays are indexed: a negative row, or row 9 of the rules, gives an empty
    // string.
    if (row < 0 || row >= MenuClientSettingRowCount(rules)) {
        return {};
    }
    return std::string(rules ? "MP CLIENT RULES " : "MP CLIENT AIDS ") +
           (rules ? kClientRules[row].caption : kClientAids[row].caption);
}

} // namespace tools
