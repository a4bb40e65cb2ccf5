#include "lib/menu_content_weekend.h"

#include <cstdio>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/paint.h"

namespace tools {

namespace {

// The pictures of a list: the panel behind it, the selection and hover frames around a row and the scroll
// bar's thumb, which runs down the list's right edge.
constexpr int kHighlightWidth = kMenuListRowWidth + 16;
constexpr int kHighlightHeight = kMenuListRowHeight + 10;
constexpr int kThumbWidth = 6;
constexpr int kThumbHeight = 24;
// The view inside a list: wide enough for the highlight's sides, the rows centred in it.
constexpr int kViewInsetX = 2;
constexpr int kViewInsetY = 10;
constexpr int kThumbLeft = kViewInsetX + kHighlightWidth + 1;

constexpr int kMonitorButtonTop = 420;
constexpr int kMonitorLeftColumn = 800 / 2 - 130 - kMenuButtonWidth / 2;
constexpr int kMonitorRightColumn = 800 / 2 + 130 - kMenuButtonWidth / 2;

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
    image.Fill(2, 2, kMenuListWidth - 4, kMenuListHeight - 4, 0xFF101A2C);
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

void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n}\n",
                  type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
}

} // namespace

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
    script += "ATTRIBUTESET=\"GRIDTEXT\"\n{\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n}\n\n";
}

void AppendSelectionLists(std::string& script) {
    char text[640];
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

void AppendMonitorWeekend(std::string& script) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Unique_SelBox_RaceGrid\"\n{\nNAME=\"RACE GRID\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"GRIDTEXT\"\nCAPTION2=\"5 35 190 350 415 505\"\n}\n",
                  kMenuGridBox[0], kMenuGridBox[1], kMenuGridBox[2], kMenuGridBox[3]);
    script += text;
    AppendButton(script, "APP_Button_FinishSession", "FINISH SESSION", kMonitorLeftColumn, kMonitorButtonTop,
                 "Finish Session", "The rest of the session is simulated");
    AppendButton(script, "APP_Button_NextSession", "NEXT SESSION", kMonitorRightColumn, kMonitorButtonTop,
                 "Next Session", "On to the next session of the weekend");
}

bool AddWeekendPictures(MasPacker& packer) {
    Image white;
    Image yellow;
    if (!BuildFontPage(BuiltInFontLayout(1), BuiltInFontGlyphs(1, 0xFFFFFFFF), white) ||
        !BuildFontPage(BuiltInFontLayout(1), BuiltInFontGlyphs(1, 0xFFFFD040), yellow)) {
        return false;
    }
    return packer.Add("LISTPANEL.BMP", EncodeBmp(ListPanel(), BmpFormat::k24), true) &&
           packer.Add("LISTSELECT.BMP", EncodeBmp(RowFrame(0xFFFFD040), BmpFormat::k24), true) &&
           packer.Add("LISTHOVER.BMP", EncodeBmp(RowFrame(0xFF6080B0), BmpFormat::k24), true) &&
           packer.Add("LISTTHUMB.BMP",
                      EncodeBmp(Image(kThumbWidth, kThumbHeight, 0xFFE0E8FF), BmpFormat::k24), true) &&
           packer.Add("DFCARICON.BMP", EncodeBmp(RowCard(), BmpFormat::k24), true) &&
           packer.Add("GRIDFONT.BMP", EncodeBmp(white, BmpFormat::k24), true) &&
           packer.Add("GRIDFONTHI.BMP", EncodeBmp(yellow, BmpFormat::k24), true);
}

} // namespace tools
