#include "lib/menu_content_weekend.h"

#include <cstdio>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_track_page.h"
#include "lib/paint.h"
#include "lib/team_pictures.h"

namespace tools {

namespace {

// The pictures of a list: the panel behind it, the selection and hover frames around a row and the scroll
// bar's thumb, which runs down the list's right edge inside the panel's border (a pixel clear of it and of
// the highlight).
constexpr int kListBorder = 2;
constexpr int kHighlightWidth = kMenuListRowWidth + 14;
constexpr int kHighlightHeight = kMenuListRowHeight + 10;
constexpr int kThumbWidth = 6;
constexpr int kThumbHeight = 24;
// The view inside a list: wide enough for the highlight's sides, the rows centred in it.
constexpr int kViewInsetX = 2;
constexpr int kViewInsetY = 10;
constexpr int kThumbLeft = kViewInsetX + kHighlightWidth + 1;
static_assert(kThumbLeft + kThumbWidth + 1 <= kMenuListWidth - kListBorder, "the thumb inside the panel");

constexpr int kMonitorButtonTop = 420;
// The monitor's ways to the gear chart and the qualifying order, above the running order's corners.
constexpr int kMonitorExtraTop = 78;
constexpr int kMonitorExtraLeft = 20;
constexpr int kMonitorExtraRight = 800 - 20 - kMenuButtonWidth;
// The gear chart: its picture, the origin (no speed, no revolutions) and the mark of 100 across and 10000 rpm
// up, from the picture's corner.
constexpr int kChartWidth = 400;
constexpr int kChartHeight = 240;
constexpr int kChartOrigin[2] = {30, 220};
constexpr int kChartMark[2] = {30 + 100, 220 - 100};
constexpr int kChartLeft = (800 - kChartWidth) / 2;
constexpr int kChartTop = 140;
// The qualifying order's panes: the cars to place, the new order.
constexpr int kPaneTop = 168;
constexpr int kPaneWidth = 300;
constexpr int kPaneHeight = 260;
constexpr int kPaneLefts[2] = {80, 420};
// The controller test's pictures: the steering's bar and the three pedals' columns beside it.
constexpr int kInputWide[2] = {240, 40};
constexpr int kInputTall[2] = {40, 120};
constexpr int kMonitorLeftColumn = 800 / 2 - 130 - kMenuButtonWidth / 2;
constexpr int kMonitorRightColumn = 800 / 2 + 130 - kMenuButtonWidth / 2;
// The team's theme strip on the circuit page: below the title's text and two pixels above the stripe under
// it (there is no room below the stripe: the lists' headings start just under it).
constexpr int kThemeStripTop = kTitleLineTop - 2 - kThemeStripHeight;
// The team's theme movie on the circuit page: left of the Back button.
constexpr int kTeamMovieBox[2] = {60, 530};
// The player's record at the chosen circuit: right of the Back button.
constexpr int kTrackRecordBox[4] = {540, 486, 250, 70};

// The scrolled grid lists' panel: as wide and high as the largest of them, dark as the lists' panels inside
// their border, with the scroll bar's track at its right edge; a list's frame is the panel's top right corner
// of the list's size, so the track lands at the list's own right edge.
constexpr int kGridPanelWidth = 680;
constexpr int kGridPanelHeight = 280;
constexpr uint32_t kGridTrackColour = 0xFF304060;
constexpr bool PanelCoversGridLists() {
    for (const GridListSize& size : kScrolledGridLists) {
        if (size.width > kGridPanelWidth || size.height > kGridPanelHeight) {
            return false;
        }
    }
    return true;
}
static_assert(PanelCoversGridLists(), "every scrolled grid list is cut from the panel");
static_assert(kGridBarWidth == kThumbWidth, "the thumb fills the track's width");

// The weekend's sessions page: a row per session with its box, its name and "Yes" or "No".
constexpr int kSessionRowWidth = 320;
constexpr int kSessionRowHeight = 28;
constexpr int kSessionRowPitch = 36;
constexpr int kSessionRowLeft = (800 - kSessionRowWidth) / 2;
constexpr int kSessionRowTop = 170;
constexpr int kSessionAnswerLeft = 250;
constexpr int kSessionStates = 3;
constexpr const char* kSessionNames[6] = {"Practice 1", "Practice 2", "Practice 3",
                                          "Practice 4", "Qualifying", "Warm-up"};
// The circuit page's way to it: under the track list, left of Start.
constexpr int kSessionsEntry[2] = {25, 401};

struct ListPage {
    const char* type;
    const char* name;
    const char* heading;
    const char* iconType;
    const char* toolTip;
};
constexpr ListPage kLists[3] = {
    {"APP_Unique_ScrollBox_TrackSelect", "TRACK LIST", "Track", "APP_Picture_TrackSelectIconDisplay",
     "The circuit of the weekend"},
    {"APP_Unique_ScrollBox_TeamSelect", "TEAM LIST", "Team", "APP_Picture_TeamSelectIconDisplay",
     "The team you drive for"},
    {"APP_Unique_ScrollBox_DriverSelect", "DRIVER LIST", "Driver", "APP_Picture_DriverSelectIconDisplay",
     "The driver, and so the car, you race"},
};

Image ListPanel() {
    Image image(kMenuListWidth, kMenuListHeight, 0xFF6080B0);
    image.Fill(kListBorder, kListBorder, kMenuListWidth - 2 * kListBorder, kMenuListHeight - 2 * kListBorder,
               0xFF101A2C);
    return image;
}

// A frame around a row: bright for the selection, dim for the row under the pointer.
Image RowFrame(uint32_t colour) {
    Image image(kHighlightWidth, kHighlightHeight, colour);
    image.Fill(4, 3, kHighlightWidth - 8, kHighlightHeight - 6, 0xFF101A2C);
    return image;
}

// A row card: a blue gradient with a chequered flag at its right end; the game writes the row's name on it.
Image RowCard() {
    Image image(kMenuListRowWidth, kMenuListRowHeight);
    for (int y = 0; y < kMenuListRowHeight; ++y) {
        const uint32_t blue = 0x50 + static_cast<uint32_t>(y * 0x40 / kMenuListRowHeight);
        image.Fill(0, y, kMenuListRowWidth, 1, 0xFF000000 | (0x20u << 16) | (0x30u << 8) | blue);
    }
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const bool dark = (x + y) % 2 == 0;
            image.Fill(kMenuListRowWidth - 30 + x * 6, 5 + y * 6, 6, 6, dark ? 0xFF101010 : 0xFFF0F0F0);
        }
    }
    return image;
}

void AppendFrame(std::string& script, const char* label, int bottom, int right, const char* surface) {
    char text[200];
    std::snprintf(text, sizeof text, "FRAME=%s\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"%s\"\n}\n", label, bottom,
                  right, surface);
    script += text;
}

void AppendHeading(std::string& script, const char* name, int left, int top, int width, const char* caption) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,26)\n"
                  "ATTRIBUTESET=\"MENUTEXT\"\nCAPTION1=\"%s\"\n}\n",
                  name, left, top, width, caption);
    script += text;
}

// A page's title, in the titles' colour and box as on every other page.
void AppendTitle(std::string& script, const char* name, const char* caption) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(100,70,600,40)\n"
                  "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"%s\"\n}\n",
                  name, caption);
    script += text;
}

void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n}\n",
                  type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
}

void AppendPageButton(std::string& script, const char* type, const char* name, int left, int top,
                      const char* caption, const char* toolTip, const char* page) {
    AppendButton(script, type, name, left, top, caption, toolTip);
    script.pop_back();
    script.pop_back();
    script += std::string("\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"") + page + "\"\n}\n}\n";
}

// A session row's three looks stacked: ticked, empty, and greyed where the game mode has no sessions to
// choose.
Image SessionRows() {
    Image image(kSessionRowWidth, kSessionStates * kSessionRowHeight, 0xFF304060);
    for (int state = 0; state < kSessionStates; ++state) {
        const int top = state * kSessionRowHeight;
        image.Fill(1, top + 1, kSessionRowWidth - 2, kSessionRowHeight - 2, 0xFF101A2C);
        image.Fill(8, top + 4, 20, 20, state == 2 ? 0xFF505860 : 0xFFE0E8FF);
        image.Fill(10, top + 6, 16, 16, 0xFF101A2C);
        if (state == 0) {
            image.Fill(13, top + 9, 10, 10, 0xFFFFD040);
        }
    }
    return image;
}

// The gear chart's paper: a light panel ruled every 50 across (in speed) and every 2500 rpm up.
Image ChartPaper() {
    Image image(kChartWidth, kChartHeight, 0xFFE8ECF4);
    for (int x = kChartOrigin[0]; x < kChartWidth; x += (kChartMark[0] - kChartOrigin[0]) / 2) {
        image.Fill(x, 0, 1, kChartHeight, 0xFFB0B8C8);
    }
    for (int y = kChartOrigin[1]; y >= 0; y -= (kChartOrigin[1] - kChartMark[1]) / 4) {
        image.Fill(0, y, kChartWidth, 1, 0xFFB0B8C8);
    }
    image.Fill(kChartOrigin[0], 0, 2, kChartHeight, 0xFF202020);
    image.Fill(0, kChartOrigin[1], kChartWidth, 2, 0xFF202020);
    return image;
}

Image GridListPanel() {
    Image image(kGridPanelWidth, kGridPanelHeight, 0xFF101A2C);
    image.Fill(kGridPanelWidth - kGridBarInset, 0, kGridBarWidth, kGridPanelHeight, kGridTrackColour);
    return image;
}

// The picture a dragged driver shows: a small grid slot.
Image DragSlot() {
    Image image(32, 20, 0xFFFFD040);
    image.Fill(2, 2, 28, 16, 0xFF101A2C);
    return image;
}

} // namespace

std::string ScrolledGridSet(int width, int height) {
    return "GRIDLIST" + std::to_string(width) + "X" + std::to_string(height);
}

MenuPoint MenuListRow(int list, int row) {
    const int left = kMenuListLefts[list] + kViewInsetX + (kHighlightWidth - kMenuListRowWidth) / 2;
    return {left + kMenuListRowWidth / 2, kMenuListTop + kViewInsetY +
                                              row * (kMenuListRowHeight + kMenuListRowGap) +
                                              kMenuListRowHeight / 2};
}

MenuPoint MenuFinishSessionButton() {
    return {kMonitorLeftColumn + kMenuButtonWidth / 2, kMonitorButtonTop + kMenuButtonHeight / 2};
}

MenuPoint MenuNextSessionButton() {
    return {kMonitorRightColumn + kMenuButtonWidth / 2, kMonitorButtonTop + kMenuButtonHeight / 2};
}

void AppendWeekendAttributeSets(std::string& script) {
    char text[400];
    // Points 0 to 3 (the scroll buttons) are left at the corner: the lists scroll with the wheel and the
    // thumb; points 4 and 5 bound the rows' view, 6 and 7 the thumb's track.
    std::snprintf(text, sizeof text,
                  "ATTRIBUTESET=\"LISTBOX\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\n"
                  "OFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\n"
                  "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n",
                  kMenuListWidth, kMenuListHeight, kViewInsetX, kViewInsetY, kViewInsetX + kHighlightWidth,
                  kMenuListHeight - kViewInsetY, kThumbLeft, kViewInsetY, kThumbLeft + kThumbWidth,
                  kMenuListHeight - kViewInsetY);
    script += text;
    for (int s = 0; s < 5; ++s) {
        char label[16];
        std::snprintf(label, sizeof label, "STATE%d", s);
        AppendFrame(script, label, kMenuListHeight, kMenuListWidth, "LISTPANEL.BMP");
    }
    AppendFrame(script, "THUMB", kThumbHeight, kThumbWidth, "LISTTHUMB.BMP");
    AppendFrame(script, "SELECTION", kHighlightHeight, kHighlightWidth, "LISTSELECT.BMP");
    AppendFrame(script, "HOVER", kHighlightHeight, kHighlightWidth, "LISTHOVER.BMP");
    script += "}\n\n";
    // The same panel for a list of text rows (a select box, which reads its points otherwise): point 0 puts
    // the scroll bar where the lists above run their thumb and tops its track (the rows lie left of it),
    // point 1 ends the track; frames 0 to 2 the panel (normal, up and down held), 3 the thumb. The menu font
    // keeps the rows as tall as the garage's icons beside the names.
    std::snprintf(text, sizeof text,
                  "ATTRIBUTESET=\"TEXTLISTBOX\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\n"
                  "FONT2=\"MENUFONTHI.BMP\"\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n",
                  kMenuListWidth, kMenuListHeight, kThumbLeft, kViewInsetY, kThumbLeft,
                  kMenuListHeight - kViewInsetY);
    script += text;
    for (int s = 0; s < 3; ++s) {
        char label[16];
        std::snprintf(label, sizeof label, "STATE%d", s);
        AppendFrame(script, label, kMenuListHeight, kMenuListWidth, "LISTPANEL.BMP");
    }
    AppendFrame(script, "STATE3", kThumbHeight, kThumbWidth, "LISTTHUMB.BMP");
    script += "}\n\n";
    std::snprintf(text, sizeof text,
                  "ATTRIBUTESET=\"GEARCHART\"\n{\nSIZE=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n",
                  kChartWidth, kChartHeight, kChartOrigin[0], kChartOrigin[1], kChartMark[0], kChartMark[1]);
    script += text;
    AppendFrame(script, "STATE0", kChartHeight, kChartWidth, "GEARCHART.BMP");
    script += "}\n\n";
    // The controller test's pictures: the steering across, the pedals upright; points 0 and 1 are the frame's
    // corners.
    std::snprintf(
        text, sizeof text,
        "ATTRIBUTESET=\"INPUTTESTWIDE\"\n{\nSIZE=(%d,%d)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(%d,%d)\n}\n\n"
        "ATTRIBUTESET=\"INPUTTESTTALL\"\n{\nSIZE=(%d,%d)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(%d,%d)\n}\n\n",
        kInputWide[0], kInputWide[1], kInputWide[0] - 1, kInputWide[1] - 1, kInputTall[0], kInputTall[1],
        kInputTall[0] - 1, kInputTall[1] - 1);
    script += text;
    // A list's rows; the running order's lists head their columns in the third font.
    script += "ATTRIBUTESET=\"GRIDTEXT\"\n{\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n"
              "FONT3=\"GRIDFONTHI.BMP\"\n}\n\n";
    // The same with a scroll bar (a select box's): point 0 places the bar at the box's right edge and tops
    // its track, point 1 ends it at the box's foot; frames 0 to 2 the panel's corner of the box's size (a
    // dark box, the rows' light font legible on it whatever the page behind), 3 the thumb.
    for (const GridListSize& size : kScrolledGridLists) {
        const int barLeft = size.width - kGridBarInset;
        std::snprintf(
            text, sizeof text,
            "ATTRIBUTESET=\"%s\"\n{\nSIZE=(%d,%d)\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n"
            "FONT3=\"GRIDFONTHI.BMP\"\nOFFSET_PAIR=(%d,0)\nOFFSET_PAIR=(%d,%d)\n",
            ScrolledGridSet(size.width, size.height).c_str(), size.width, size.height, barLeft, barLeft,
            size.height);
        script += text;
        for (int s = 0; s < 3; ++s) {
            std::snprintf(text, sizeof text,
                          "FRAME=STATE%d\n{\nLOCATION=(0,%d,%d,%d)\nSURFACE=\"GRIDLISTPANEL.BMP\"\n}\n", s,
                          size.height, kGridPanelWidth - size.width, kGridPanelWidth);
            script += text;
        }
        AppendFrame(script, "STATE3", kThumbHeight, kThumbWidth, "LISTTHUMB.BMP");
        script += "}\n\n";
    }
    // A session's row: points 0 and 1 the box, 2 and 3 the session's name, 4 its answer; frame 0 ticked,
    // 1 empty, 2 greyed.
    std::snprintf(text, sizeof text,
                  "ATTRIBUTESET=\"SESSIONCHECK\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\n"
                  "FONT2=\"MENUFONTHI.BMP\"\nOFFSET_PAIR=(8,4)\nOFFSET_PAIR=(28,24)\nOFFSET_PAIR=(40,4)\n"
                  "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,4)\n",
                  kSessionRowWidth, kSessionRowHeight, kSessionAnswerLeft - 10, kSessionRowHeight - 4,
                  kSessionAnswerLeft);
    script += text;
    for (int state = 0; state < kSessionStates; ++state) {
        std::snprintf(text, sizeof text,
                      "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"SESSIONROWS.BMP\"\n}\n", state,
                      state * kSessionRowHeight, (state + 1) * kSessionRowHeight, kSessionRowWidth);
        script += text;
    }
    script += "}\n\n";
    AppendTrackPageAttributeSets(script);
}

void AppendSelectionLists(std::string& script) {
    char text[640];
    // The chosen team's themed strip under the title.
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Picture_TeamThemeBackground\"\n{\nNAME=\"TEAM THEME\"\nPOS-W-H=(20,%d,%d,%d)\n"
                  "CAPTION2=\"%s\"\n}\n",
                  kThemeStripTop, kThemeStripWidth, kThemeStripHeight, kTeamThemeCaption);
    script += text;
    // The chosen team's theme movie in the lower left corner.
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Picture_TeamThemeMainBink\"\n{\nNAME=\"TEAM MOVIE\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "CAPTION2=\"%s\"\n}\n",
                  kTeamMovieBox[0], kTeamMovieBox[1], kThemeMovieWidth, kThemeMovieHeight,
                  kTeamThemeMovieCaption);
    script += text;
    // The player's laps and best lap at the chosen circuit, right of the Back button.
    std::snprintf(
        text, sizeof text,
        "GIZMO=\"APP_TextValue_PlayerTrackStats\"\n{\nNAME=\"TRACK RECORD\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"GRIDTEXT\"\nCAPTION2=\"5 150\"\n}\n",
        kTrackRecordBox[0], kTrackRecordBox[1], kTrackRecordBox[2], kTrackRecordBox[3]);
    script += text;
    AppendPageButton(script, "Generic_Button_Normal", "SELECTCIRCUITPAGE SESSIONS", kSessionsEntry[0],
                     kSessionsEntry[1], "Sessions", "The sessions of a race weekend", kSessionPage);
    AppendTrackPageEntry(script);
    for (int k = 0; k < 3; ++k) {
        const ListPage& list = kLists[k];
        const int left = kMenuListLefts[k];
        AppendHeading(script, (std::string(list.name) + " HEADING").c_str(), left, kMenuListTop - 28,
                      kMenuListWidth, list.heading);
        std::snprintf(text, sizeof text,
                      "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"LISTBOX\"\n"
                      "CAPTION2=\"%d 0 C\"\nTOOLTIP=\"%s\"\n}\n",
                      list.type, list.name, left, kMenuListTop, kMenuListWidth, kMenuListHeight,
                      kMenuListRowGap, list.toolTip);
        script += text;
        std::snprintf(text, sizeof text, "GIZMO=\"%s\"\n{\nNAME=\"%s ICON\"\nPOS-W-H=(%d,%d,%d,%d)\n}\n",
                      list.iconType, list.name, left + (kMenuListWidth - kMenuListRowWidth) / 2,
                      kMenuListIconTop, kMenuListRowWidth, kMenuListRowHeight);
        script += text;
    }
}

std::string BuildSessionChoicePage() {
    std::string script;
    char text[640];
    std::snprintf(text, sizeof text,
                  "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"%s BACK\"\n",
                  kSessionPage, kSessionPage, kSessionPage);
    script += text;
    AppendTitle(script, "SESSIONS TITLE", "Sessions");
    AppendHeading(script, "SESSIONS HELP", 100, 138, 600, "The sessions of a race weekend that you drive");
    for (int i = 0; i < 6; ++i) {
        std::snprintf(text, sizeof text,
                      "GIZMO=\"%s\"\n{\nNAME=\"SESSION %d\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                      "ATTRIBUTESET=\"SESSIONCHECK\"\nCAPTION1=\"%s\"\nCAPTION2=\"l\"\n"
                      "TOOLTIP=\"Run this session, or have it simulated\"\n}\n",
                      kSessionCheckTypes[i], i + 1, kSessionRowLeft, kSessionRowTop + i * kSessionRowPitch,
                      kSessionRowWidth, kSessionRowHeight, kSessionNames[i]);
        script += text;
    }
    AppendPageButton(script, "Generic_Button_Normal", (std::string(kSessionPage) + " BACK").c_str(),
                     800 / 2 - kMenuButtonWidth / 2, 520, "Back", "Back to the circuit", "SELECTCIRCUITPAGE");
    script += "}\n";
    // The circuit page's other page of its own.
    script += BuildTrackPage();
    return script;
}

MenuPoint MenuSessionsEntry() {
    return {kSessionsEntry[0] + kMenuButtonWidth / 2, kSessionsEntry[1] + kMenuButtonHeight / 2};
}

MenuPoint MenuSessionRow(int session) {
    return {kSessionRowLeft + 18, kSessionRowTop + (session - 1) * kSessionRowPitch + kSessionRowHeight / 2};
}

MenuPoint MenuSessionsBackButton() {
    return {800 / 2, 520 + kMenuButtonHeight / 2};
}

void AppendMonitorWeekend(std::string& script) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Unique_SelBox_RaceGrid\"\n{\nNAME=\"RACE GRID\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"%s\"\nCAPTION2=\"5 35 190 350 415 505\"\n}\n",
                  kMenuGridBox[0], kMenuGridBox[1], kMenuGridBox[2], kMenuGridBox[3],
                  ScrolledGridSet(kMenuGridBox[2], kMenuGridBox[3]).c_str());
    script += text;
    AppendButton(script, "APP_Button_FinishSession", "FINISH SESSION", kMonitorLeftColumn, kMonitorButtonTop,
                 "Finish Session", "The rest of the session is simulated");
    AppendButton(script, "APP_Button_NextSession", "NEXT SESSION", kMonitorRightColumn, kMonitorButtonTop,
                 "Next Session", "On to the next session of the weekend");
    AppendPageButton(script, "Generic_Button_Normal", "MONITOR GEARS", kMonitorExtraLeft, kMonitorExtraTop,
                     "Gear Chart", "The car's revolutions over its speed through the gears", "GEAR CHART");
    AppendPageButton(script, "APP_Button_GotoMultiplayerEnactQualPositions", "MONITOR QUAL ORDER",
                     kMonitorExtraRight, kMonitorExtraTop, "Grid Order",
                     "In the warm-up: arrange the race's grid by hand", "QUAL ORDER");
}

MenuPoint MenuGearChartButton() {
    return {kMonitorExtraLeft + kMenuButtonWidth / 2, kMonitorExtraTop + kMenuButtonHeight / 2};
}

MenuPoint MenuQualOrderButton() {
    return {kMonitorExtraRight + kMenuButtonWidth / 2, kMonitorExtraTop + kMenuButtonHeight / 2};
}

MenuPoint MenuQualOrderRow(int pane, int row) {
    return {kPaneLefts[pane] + kPaneWidth / 2, kPaneTop + 12 + row * 20};
}

MenuPoint MenuEnactQualOrderButton() {
    return {800 / 2 + 130, 470 + kMenuButtonHeight / 2};
}

void AppendInputTestPictures(std::string& script, int top) {
    char text[400];
    const int left = (800 - kInputWide[0] - 3 * (kInputTall[0] + 20)) / 2;
    std::snprintf(
        text, sizeof text,
        "GIZMO=\"APP_Picture_TestSteering\"\n{\nNAME=\"INPUT TEST STEERING\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"INPUTTESTWIDE\"\n}\n",
        left, top + (kInputTall[1] - kInputWide[1]) / 2, kInputWide[0], kInputWide[1]);
    script += text;
    const char* pedals[3] = {"Throttle", "Brake", "Clutch"};
    for (int k = 0; k < 3; ++k) {
        std::snprintf(text, sizeof text,
                      "GIZMO=\"APP_Picture_Test%s\"\n{\nNAME=\"INPUT TEST %s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                      "ATTRIBUTESET=\"INPUTTESTTALL\"\n}\n",
                      pedals[k], pedals[k], left + kInputWide[0] + 20 + k * (kInputTall[0] + 20), top,
                      kInputTall[0], kInputTall[1]);
        script += text;
    }
}

void AppendWeekendSessionPages(std::string& script) {
    char text[900];
    std::snprintf(text, sizeof text,
                  "PAGE=\"GEAR CHART\"\n{\nNAME=\"GEAR CHART\"\nSURFACE=\"SESSIONBACK.BMP\"\n"
                  "ESCTARGET=\"GEAR CHART BACK\"\n");
    script += text;
    AppendTitle(script, "GEAR CHART TITLE", "Gear Chart");
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Picture_GearRatios\"\n{\nNAME=\"GEAR CHART PICTURE\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"GEARCHART\"\nTOOLTIP=\"Engine speed over road speed at the rev limit, "
                  "gear by gear\"\n}\n",
                  kChartLeft, kChartTop, kChartWidth, kChartHeight);
    script += text;
    AppendPageButton(script, "Generic_Button_Normal", "GEAR CHART BACK", 800 / 2 - kMenuButtonWidth / 2, 470,
                     "Back", "Back to the session monitor", "MONITORPAGE");
    script += "}\n";

    std::snprintf(text, sizeof text,
                  "PAGE=\"QUAL ORDER\"\n{\nNAME=\"QUAL ORDER\"\nSURFACE=\"SESSIONBACK.BMP\"\n"
                  "ESCTARGET=\"QUAL ORDER BACK\"\n");
    script += text;
    AppendTitle(script, "QUAL ORDER TITLE", "Grid Order");
    AppendHeading(script, "QUAL ORDER LEFT HEADING", kPaneLefts[0], kPaneTop - 28, kPaneWidth, "To place");
    AppendHeading(script, "QUAL ORDER RIGHT HEADING", kPaneLefts[1], kPaneTop - 28, kPaneWidth, "Grid");
    const char* panes[2] = {"APP_Selbox_Multiplayer_QualOrder_LeftPane",
                            "APP_Selbox_Multiplayer_QualOrder_RightPane"};
    for (int k = 0; k < 2; ++k) {
        std::snprintf(text, sizeof text,
                      "GIZMO=\"%s\"\n{\nNAME=\"QUAL ORDER PANE %d\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                      "ATTRIBUTESET=\"GRIDTEXT\"\nCAPTION2=\"5\"\nTOOLTIP=\"Drag a driver to his place, or "
                      "double-click to move him to the other list\"\n}\n",
                      panes[k], k, kPaneLefts[k], kPaneTop, kPaneWidth, kPaneHeight);
        script += text;
    }
    AppendButton(script, "APP_Button_MultiplayerEnactQualPositions", "QUAL ORDER ENACT",
                 800 / 2 + 130 - kMenuButtonWidth / 2, 470, "Enact",
                 "The grid takes this order once every driver is placed");
    AppendPageButton(script, "Generic_Button_Normal", "QUAL ORDER BACK", 800 / 2 - 130 - kMenuButtonWidth / 2,
                     470, "Back", "Back to the session monitor", "MONITORPAGE");
    script += "}\n";
}

bool AddWeekendPictures(MasPacker& packer) {
    // The lists' font keeps a pixel above and below its glyphs: without, one row's descenders met the next
    // row's capitals, and the outlined fonts of the standings' and the grid's marked rows, a pixel larger
    // all round, overlapped the rows beside them.
    FontPageLayout layout = BuiltInFontLayout(1);
    layout.cellHeight += 2;
    Image white;
    Image yellow;
    if (!BuildFontPage(layout, LeadedGlyphs(BuiltInFontGlyphs(1, 0xFFFFFFFF), 1, 1), white) ||
        !BuildFontPage(layout, LeadedGlyphs(BuiltInFontGlyphs(1, 0xFFFFD040), 1, 1), yellow)) {
        return false;
    }
    return packer.Add("LISTPANEL.BMP", EncodeBmp(ListPanel(), BmpFormat::k24), true) &&
           packer.Add("LISTSELECT.BMP", EncodeBmp(RowFrame(0xFFFFD040), BmpFormat::k24), true) &&
           packer.Add("LISTHOVER.BMP", EncodeBmp(RowFrame(0xFF6080B0), BmpFormat::k24), true) &&
           packer.Add("LISTTHUMB.BMP",
                      EncodeBmp(Image(kThumbWidth, kThumbHeight, 0xFFE0E8FF), BmpFormat::k24), true) &&
           packer.Add("GRIDLISTPANEL.BMP", EncodeBmp(GridListPanel(), BmpFormat::k24), true) &&
           packer.Add("DFCARICON.BMP", EncodeBmp(RowCard(), BmpFormat::k24), true) &&
           packer.Add("GEARCHART.BMP", EncodeBmp(ChartPaper(), BmpFormat::k24), true) &&
           packer.Add("Q_ORDER0000.BMP", EncodeBmp(DragSlot(), BmpFormat::k24), true) &&
           packer.Add("GRIDFONT.BMP", EncodeBmp(white, BmpFormat::k24), true) &&
           packer.Add("GRIDFONTHI.BMP", EncodeBmp(yellow, BmpFormat::k24), true) &&
           packer.Add("SESSIONROWS.BMP", EncodeBmp(SessionRows(), BmpFormat::k24), true) &&
           AddTrackPagePictures(packer);
}

} // namespace tools
