#pragma once

#include <string>

#include "lib/menu_content.h"

// The championship's part of the demo menus: its main page with the season's summary, the new season's
// start, and the pages a race weekend of the season passes through: the next race, the drivers' and the
// constructors' standings before the weekend and after its race.
namespace tools {

// The championship main page's New Season and Resume Season buttons, the new-season page's Start Season,
// and the Continue button every page of a season's race has at the same place.
MenuPoint MenuNewSeasonButton();
MenuPoint MenuResumeSeasonButton();
MenuPoint MenuStartSeasonButton();
MenuPoint MenuSeasonContinueButton();
// The Back button of the championship's pages (the main page's leads to the main menu).
MenuPoint MenuSeasonBackButton();
// The results page's way on (its Main Menu button, which in a championship goes on to the standings).
MenuPoint MenuPostRaceNavigationButton();

// The championship main page with the way to the career statistics page, the warning before a season under
// way is abandoned, the new season's page and the pages of a season's race.
void AppendChampionshipPages(std::string& script);

} // namespace tools
