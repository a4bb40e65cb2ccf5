#pragma once

#include <string>

#include "lib/menu_content.h"

// The weekend's part of the demo menus: the track, team and driver lists of the circuit page with the
// pictures of the rows chosen, and the session monitor's running order with its Finish Session and Next
// Session buttons.
namespace tools {

class MasPacker;

// The lists' geometry on the circuit page: three lists side by side (track, team, driver), rows from the top.
constexpr int kMenuListTop = 164;
constexpr int kMenuListWidth = 250;
constexpr int kMenuListHeight = 230;
constexpr int kMenuListRowWidth = 224;
constexpr int kMenuListRowHeight = 34;
constexpr int kMenuListRowGap = 4;
// The lists' left edges: track, team, driver.
constexpr int kMenuListLefts[3] = {20, 275, 530};
// Where the pictures of the chosen rows show, under their lists.
constexpr int kMenuListIconTop = 446;

// The centre of row n (from 0) of list k (0 track, 1 team, 2 driver) while the list is not scrolled.
MenuPoint MenuListRow(int list, int row);
// The session monitor's Finish Session and Next Session buttons.
MenuPoint MenuFinishSessionButton();
MenuPoint MenuNextSessionButton();
// The running order's box on the session monitor: left, top, width, height.
constexpr int kMenuGridBox[4] = {100, 140, 600, 245};
// The post-race results' box: left, top, width, height.
constexpr int kMenuResultsBox[4] = {129, 160, 542, 280};

// The lists of the grid's font that can hold more rows than their box shows (last year's grid and results,
// the replay's standings, the lobby's grid, players and chat, the saved replays, the running order and its
// lap list, the results, the games found): each size has an attribute set of its own with a scroll bar down
// the box's right edge, whose track shows always and whose thumb shows while rows lie out of sight.
struct GridListSize {
    int width;
    int height;
};
constexpr GridListSize kScrolledGridLists[] = {{370, 170},
                                               {250, 140},
                                               {680, 96},
                                               {600, 220},
                                               {kMenuGridBox[2], kMenuGridBox[3]},
                                               {kMenuResultsBox[2], kMenuResultsBox[3]},
                                               {680, 103},
                                               {320, 106},
                                               {340, 106}};
// The name of the scrolled set of that size (one of kScrolledGridLists).
std::string ScrolledGridSet(int width, int height);
// The scroll bar of such a list: its left edge and width, from the box's left.
constexpr int kGridBarInset = 8;
constexpr int kGridBarWidth = 6;

// The attribute sets of the lists and the grid.
void AppendWeekendAttributeSets(std::string& script);
// The circuit page's lists and pictures.
void AppendSelectionLists(std::string& script);
// The session monitor's running order and session buttons.
void AppendMonitorWeekend(std::string& script);
// The controller test's four pictures (steering, throttle, brake, clutch) in a row from that height, for the
// input test's page.
void AppendInputTestPictures(std::string& script, int top);
// The session pages reached from the monitor: the gear chart and the qualifying order.
void AppendWeekendSessionPages(std::string& script);
// The monitor's Gear Chart and Grid Order buttons, a row of a qualifying-order pane (0 left, 1 right) and
// the Enact button.
MenuPoint MenuGearChartButton();
MenuPoint MenuQualOrderButton();
MenuPoint MenuQualOrderRow(int pane, int row);
MenuPoint MenuEnactQualOrderButton();
// The sessions page, reached from the circuit page: a box per session of a race weekend (practice 1 to 4,
// qualifying, warm-up) that runs it or leaves it to the simulator.
constexpr const char* kSessionPage = "WEEKEND SESSIONS";
constexpr const char* kSessionCheckTypes[6] = {"APP_CheckBox_RunPractice1", "APP_CheckBox_RunPractice2",
                                               "APP_CheckBox_RunPractice3", "APP_CheckBox_RunPractice4",
                                               "APP_CheckBox_RunQualify",   "APP_CheckBox_RunWarmup"};
// With it the track page (menu_content_track_page.h), the circuit page's other page.
std::string BuildSessionChoicePage();
// The circuit page's Sessions button; the box of session 1 (practice 1) to 6 (warm-up).
MenuPoint MenuSessionsEntry();
MenuPoint MenuSessionRow(int session);
MenuPoint MenuSessionsBackButton();
// The lists' pictures and the grid's fonts into the archive; false when one does not pack.
bool AddWeekendPictures(MasPacker& packer);

} // namespace tools
