#pragma once

#include <string>

#include "lib/menu_content.h"

// The lines and tables that show a value of the game: the session and weather on the session monitor, the
// current setup on the garage page, the player's name on the main page, the chosen driver's, team's and
// track's facts and last year's race on a page of the circuit page, and the network game's settings on the
// host's aids page and the joined player's settings pages.
namespace tools {

// The session monitor's corners: the session, its time and the weather left, the track, its laps, the speed
// unit and the current setup right.
void AppendMonitorValues(std::string& script);
// The garage page's current setup and the track's favourite.
void AppendGarageValues(std::string& script);
// The player's name over the main page's car.
// The circuit page's link to the facts page, and that page.
void AppendSelectionStatsEntry(std::string& script);
std::string BuildSelectionStatsPage();
// The attribute set of a network setting's row.
std::string BuildValuesAttributeSets();

// The host page's link to its allowed aids, the joined player's links to the game's aids and rules, and
// those pages.
void AppendHostAidsEntry(std::string& script);
void AppendClientSettingsEntries(std::string& script);
std::string BuildMultiplayerSettingsPages();

// What the tests click and read.
MenuPoint MenuHostAidsButton();       // the host page's Aids
MenuPoint MenuClientAidsButton();     // the joined player's Aids
MenuPoint MenuClientRulesButton();    // the joined player's Rules
MenuPoint MenuSelectionStatsButton(); // the circuit page's Facts
int MenuHostAidRowCount();            // rows "MP HOST AIDS <caption>"
int MenuClientSettingRowCount(bool rules);
std::string MenuClientSettingRowName(bool rules, int row);

} // namespace tools
