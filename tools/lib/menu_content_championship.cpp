/*
 * Writes the championship's pages: the season's main page, statistics, the new season and its
 * warning, the next race, and the standings before and after a race. AppendChampionshipPages only
 * appends text and opens no layer, so it must be called while the caller's layer is open, as
 * BuildMenuScript does. Each page runs from Begin to End, with helpers between them that write
 * finished gizmos. Pages are linked by the names given as DO_PAGE, and Escape by the name of a
 * button on the same page. The click points use the same row constants as the buttons.
 */
#include "lib/menu_content_championship.h"

#include <cstdio>

#include "lib/menu_content_track_page.h"
#include "lib/team_pictures.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kCentreLeft = (kScreenWidth - kMenuButtonWidth) / 2;
// The four button rows are 50 pixels apart, which leaves 10 between the 40-pixel buttons.
constexpr int kNewSeasonTop = 370;
constexpr int kResumeSeasonTop = 420;
constexpr int kContinueTop = 470;
constexpr int kBackTop = 520;
// The summary and the standings: a box over the middle of the page.
constexpr int kListLeft = 150;
// Just under the stripe of the background, which ends at 128 + 6 = 134. The boxes must also end
// above the buttons: the summary at 140 + 220 = 360, before the row at 370, and the standings at
// 140 + 320 = 460, before the row at 470.
constexpr int kListTop = 140;
constexpr int kListWidth = 500;
constexpr int kSummaryHeight = 220;
constexpr int kStandingsHeight = 320;
constexpr int kStatsWidth = 350;
// The next race's page: a shorter summary above the circuit's picture.
constexpr int kIntroSummaryHeight = 150;
constexpr int kTrackPictureWidth = 200;
constexpr int kTrackPictureHeight = 150;

// Opens a page and writes its title; End must follow. Unlike BeginPage in menu_content.cpp it
// always writes ESCTARGET, so escTarget must not be null. It has to be the name of a gizmo written
// later on the same page.
void Begin(std::string& script, const char* name, const char* escTarget, const char* title) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"%s\"\n"
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
                  "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"%s\"\n}\n",
                  name, name, escTarget, name, title);
    script += text;
}

void Picture(std::string& script, const char* type, const char* name, int left, int top, int width,
             int height, const char* caption2) {
    char text[512];
    std::snprintf(text, sizeof text, "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n", type, name,
                  left, top, width, height);
    script += text;
    // Null leaves CAPTION2 out.
    if (caption2 != nullptr) {
        script += std::string("CAPTION2=\"") + caption2 + "\"\n";
    }
    script += "}\n";
}

void Line(std::string& script, const char* name, int top, const char* caption) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(100,%d,600,26)\n"
                  "ATTRIBUTESET=\"MENUTEXT\"\nCAPTION1=\"%s\"\n}\n",
                  name, top, caption);
    script += text;
}

// A centred button; the page it opens on release, none when null.
void Button(std::string& script, const char* type, const char* name, int top, const char* caption,
            const char* toolTip, const char* page) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n",
                  type, name, kCentreLeft, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
    // Without a page the block has no actions, and the step to take is left to the gizmo's type.
    // Either way the block is closed here, unlike with AppendButton in menu_content.cpp.
    if (page != nullptr) {
        script += std::string("ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"") + page + "\"\n}\n";
    }
    script += "}\n";
}

// A list box of the grid's font; its columns start at the tab stops.
void List(std::string& script, const char* type, const char* name, int height, const char* tabs,
          const char* driversTitle) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"GRIDTEXT\"\n"
                  "CAPTION2=\"%s\"\n",
                  type, name, kListLeft, kListTop, kListWidth, height, tabs);
    script += text;
    // The title is written only when one is given, after the tab stops in CAPTION2.
    if (driversTitle != nullptr) {
        script += std::string("CAPTION1=\"") + driversTitle + "\"\n";
    }
    script += "}\n";
}

// A list box of the grid's font at a place of its own, as high as the standings.
void Box(std::string& script, const char* type, const char* name, int left, int width, const char* tabs) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"GRIDTEXT\"\n"
                  "CAPTION2=\"%s\"\n}\n",
                  type, name, left, kListTop, width, kStandingsHeight, tabs);
    script += text;
}

void End(std::string& script) {
    script += "}\n";
}

// A standings page: the list and the Continue button, whose type carries the page's step.
void StandingsPage(std::string& script, const char* name, const char* title, const char* listType,
                   bool drivers, const char* buttonType, const char* caption, const char* next) {
    // Escape is tied to the Continue button, as a standings page has no Back: both ways lead on
    // through the season. The button's name is made from the page's name in both calls, so they
    // cannot drift apart.
    Begin(script, name, (std::string(name) + " CONTINUE").c_str(), title);
    // Drivers get three columns, constructors two; the last starts at 420 in both, so the figures
    // stay in place from one page to the next.
    List(script, listType, (std::string(name) + " LIST").c_str(), kStandingsHeight,
         drivers ? "5 200 420" : "5 420", nullptr);
    Button(script, buttonType, (std::string(name) + " CONTINUE").c_str(), kContinueTop, caption,
           "On with the season", next);
    End(script);
}

} // namespace

// The centre is (400, 370 + 20 = 390), taken from the constant that also places the button, so
// moving the row moves both.
MenuPoint MenuNewSeasonButton() {
    return {kScreenWidth / 2, kNewSeasonTop + kMenuButtonHeight / 2};
}

MenuPoint MenuResumeSeasonButton() {
    return {kScreenWidth / 2, kResumeSeasonTop + kMenuButtonHeight / 2};
}

MenuPoint MenuStartSeasonButton() {
    return {kScreenWidth / 2, kContinueTop + kMenuButtonHeight / 2};
}

// The same point as MenuStartSeasonButton, (400, 490): Start Season, the next race's Continue and
// the buttons of the standings pages all lie in the row at 470.
MenuPoint MenuSeasonContinueButton() {
    return {kScreenWidth / 2, kContinueTop + kMenuButtonHeight / 2};
}

MenuPoint MenuSeasonBackButton() {
    return {kScreenWidth / 2, kBackTop + kMenuButtonHeight / 2};
}

MenuPoint MenuPostRaceNavigationButton() {
    // The centre, (530, 490), of POST RACE MAIN MENU, which BuildMenuScript places at left 410 and
    // top 470. These numbers are written out in both places and have to be changed together.
    return {kScreenWidth / 2 + 130, 470 + kMenuButtonHeight / 2};
}

void AppendChampionshipPages(std::string& script) {
    Begin(script, "CHAMPIONSHIP MAIN", "CHAMPIONSHIP MAIN BACK", "Championship");
    Picture(script, "APP_Picture_TeamThemeMainBackground", "CHAMPIONSHIP THEME", 20, 106, kThemeStripWidth,
            kThemeStripHeight, nullptr);
    List(script, "APP_Selbox_ChampPlayerSeasonSummary", "SEASON SUMMARY", kSummaryHeight, "5 260", nullptr);
    Button(script, "APP_Button_CH_NewSeason", "NEW SEASON", kNewSeasonTop, "New Season",
           "A new season from its first race", "CH NEW SEASON");
    Button(script, "APP_Button_CH_ResumeSeason", "RESUME SEASON", kResumeSeasonTop, "Resume Season",
           "On to the season's next race", "CH_RESUME");
    Button(script, "Generic_Button_Normal", "CAREER STATISTICS", kContinueTop, "Statistics",
           "Your career and your circuits", "CAREER STATS");
    Button(script, "Generic_Button_Normal", "CHAMPIONSHIP MAIN BACK", kBackTop, "Back",
           "Back to the main menu", "MAIN MENU");
    AppendChampionshipMovieButtons(script);
    End(script);

    // The career's totals beside the circuits driven.
    Begin(script, "CAREER STATS", "CAREER STATS BACK", "Statistics");
    // Two boxes of 350 pixels side by side: the first spans 40 to 390, the second 410 to 760,
    // which leaves 20 between them and 40 at either edge.
    Box(script, "APP_Unique_SelBox_DisplayCareerStats", "CAREER SUMMARY", 40, kStatsWidth, "5 250");
    Box(script, "APP_Unique_Display_TrackStats", "TRACK STATISTICS", 60 + kStatsWidth, kStatsWidth, "5 190");
    Button(script, "Generic_Button_Normal", "CAREER STATS BACK", kBackTop, "Back", "Back to the championship",
           "CHAMPIONSHIP MAIN");
    End(script);

    // Escape is tied to KEEP SEASON, so leaving the page by the key does not give up the season
    // under way. Only Abandon It goes on to CH NEW SEASON.
    Begin(script, "CHAMPIONSHIP START NEW SEASON WANING", "KEEP SEASON", "New Season");
    Line(script, "ABANDON SEASON TEXT", 250, "A season is under way: a new one abandons it.");
    Button(script, "Generic_Button_Normal", "ABANDON SEASON", kContinueTop, "Abandon It",
           "Give up the season under way", "CH NEW SEASON");
    Button(script, "Generic_Button_Normal", "KEEP SEASON", kBackTop, "Keep It", "Back to the season",
           "CHAMPIONSHIP MAIN");
    End(script);

    Begin(script, "CH NEW SEASON", "CH NEW SEASON BACK", "New Season");
    Line(script, "NEW SEASON TEXT", 250, "Your profile's driver and car race every round of the season.");
    // The profile's driver and team as the circuit page shows them, the season's card under them, and the
    // profile's own picture when it has one.
    Picture(script, "APP_Picture_DriverSelectIconDisplay", "NEW SEASON DRIVER",
            kScreenWidth / 2 - kTeamIconWidth - 20, 300, kTeamIconWidth, kTeamIconHeight, nullptr);
    Picture(script, "APP_Picture_TeamSelectIconDisplay", "NEW SEASON TEAM", kScreenWidth / 2 + 20, 300,
            kTeamIconWidth, kTeamIconHeight, nullptr);
    Picture(script, "APP_Picture_GameIconDisplay", "NEW SEASON GAME", (kScreenWidth - kTeamIconWidth) / 2,
            360, kTeamIconWidth, kTeamIconHeight, nullptr);
    Picture(script, "APP_Picture_ProfileIconDisplay", "NEW SEASON PROFILE", kScreenWidth / 2 - 32, 180, 64,
            48, nullptr);
    // Given no page, so only the type APP_Button_TeamDriver carries the step to the first race.
    Button(script, "APP_Button_TeamDriver", "START SEASON", kContinueTop, "Start Season",
           "The first race of the season", nullptr);
    Button(script, "Generic_Button_Normal", "CH NEW SEASON BACK", kBackTop, "Back",
           "Back to the championship", "CHAMPIONSHIP MAIN");
    End(script);

    Begin(script, "CH_RESUME", "CH_RESUME BACK", "Next Race");
    List(script, "APP_Selbox_ChampPlayerSeasonSummary", "NEXT RACE SUMMARY", kIntroSummaryHeight, "5 260",
         nullptr);
    char picture[256];
    // Centred at left (800 - 200) / 2 = 300 and 10 pixels below the summary, at 140 + 150 + 10 =
    // 300. It ends at 450, which leaves 20 pixels above the Continue button.
    std::snprintf(
        picture, sizeof picture,
        "GIZMO=\"APP_Picture_TrackDisplay\"\n{\nNAME=\"NEXT RACE TRACK\"\nPOS-W-H=(%d,%d,%d,%d)\n}\n",
        (kScreenWidth - kTrackPictureWidth) / 2, kListTop + kIntroSummaryHeight + 10, kTrackPictureWidth,
        kTrackPictureHeight);
    script += picture;
    Button(script, "APP_Button_CH_AdvanceTrackIntro", "CH_RESUME CONTINUE", kContinueTop, "Continue",
           "The standings before the race", "CH_PRERACEDRIVERSTANDINGS");
    Button(script, "Generic_Button_Normal", "CH_RESUME BACK", kBackTop, "Back", "Back to the championship",
           "CHAMPIONSHIP MAIN");
    AppendStopCommentaryButton(script);
    End(script);

    // The pages form two chains. Before a race the drivers' standings lead to the constructors',
    // whose button names no page and leaves the step into the weekend to its type. After a race
    // the same pair ends at CH_RESUME, the page of the next race, which closes the circle.
    StandingsPage(script, "CH_PRERACEDRIVERSTANDINGS", "Drivers' Standings",
                  "APP_Unique_Selbox_CH_PreraceDriverStandings", true,
                  "APP_Button_CH_AdvancePreRaceDriverStandings", "Continue",
                  "CH_PRERACECONSTRUCTORSTANDINGS");
    StandingsPage(script, "CH_PRERACECONSTRUCTORSTANDINGS", "Constructors' Standings",
                  "APP_Unique_Selbox_CH_PreraceConstructorStandings", false,
                  "APP_Button_CH_AdvancePreRaceConstructorStandings", "Race Weekend", nullptr);
    StandingsPage(script, "CH_POSTRACEDRIVERSTANDINGS", "Drivers' Standings",
                  "APP_Unique_Selbox_CH_PostraceDriverStandings", true,
                  "APP_Button_CH_AdvancePostRaceDriverStandings", "Continue",
                  "CH_POSTRACECONSTRUCTORSTANDINGS");
    StandingsPage(script, "CH_POSTRACECONSTRUCTORSTANDINGS", "Constructors' Standings",
                  "APP_Unique_Selbox_CH_PostraceConstructorStandings", false,
                  "APP_Button_CH_AdvancePostRaceConstructorStandings", "Continue", "CH_RESUME");
}

} // namespace tools
