/*
 * Draws the demo's flags and writes the menu script around them: the page where a profile picks
 * its flag and season, the button that leads there, and the career displays of the main and
 * profiles pages. One table of flags feeds the picture files, the nations' names and the corner
 * colours, so an index means the same flag in each. The layout constants feed both the script and
 * FlagPage, which works out the points to click, so a box moved by its constant moves in both. The
 * page refers to FLAGBOX by name, and FLAGBOX to the frame pictures.
 */
#include "lib/menu_content_flags.h"

#include <cstdarg>
#include <cstdio>

#include "lib/images.h"
#include "lib/mas_packer.h"

namespace tools {

namespace {

// The lists run from y 164 to 394, with the icons below them at 420 and the buttons at 520. Side
// by side they take 130 to 380 and 420 to 670.
constexpr int kListTop = 164;
constexpr int kListWidth = 250;
constexpr int kListHeight = 230;
constexpr int kGameListLeft = 130;
constexpr int kFlagListLeft = 420;
// The view inside a list, as on the circuit page: the rows start 2 across and 10 down.
constexpr int kViewLeft = 2;
constexpr int kViewTop = 10;
// The view ends at 242 of the list's 250, which leaves the last 8 pixels for the scroll bar.
constexpr int kViewWidth = 240;
constexpr int kGameRowWidth = 224;
constexpr int kGameRowHeight = 34;
// Flags three to a row: each with its frame's room (8 each side across, 5 up and down).
constexpr int kFlagColumnGap = 16;
constexpr int kFlagRowGap = 10;
// The flag plus half a gap on each side, 80 x 50, so that the frames of neighbouring flags touch
// but do not overlap.
constexpr int kFrameWidth = kFlagWidth + 16;
constexpr int kFrameHeight = kFlagHeight + 10;
constexpr int kIconTop = 420;
constexpr int kButtonTop = 520;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 40;
// The two buttons are centred 130 either side of the screen's middle: 150 to 390 and 410 to 650,
// with 20 between them.
constexpr int kUseLeft = 800 / 2 - 130 - kButtonWidth / 2;
constexpr int kBackLeft = 800 / 2 + 130 - kButtonWidth / 2;
// The profiles page's way here: under its Delete button.
constexpr int kEntryLeft = (800 - kButtonWidth) / 2;
constexpr int kEntryTop = 460;
// The main menu's right column, where the car shows.
constexpr int kNameBox[4] = {540, 160, 250, 30};
constexpr int kRecordBox[4] = {540, 200, 250, 330};
// Left of the profiles page's chooser and buttons.
constexpr int kProfileRecordBox[4] = {20, 170, 250, 280};

// A made-up flag of plain bands and shapes, each drawn from its colours.
struct FlagDesign {
    const char* name;
    int kind; // 0 three bands across, 1 two bands upright, 2 a cross, 3 a disc, 4 five stripes, 5 a corner
    // The first is the ground that the others are drawn on. Only kind 0 reads the third, so the
    // other designs leave it 0.
    uint32_t colours[3];
};
// The order here is the flag index that FlagCornerColour takes. A name also becomes part of a file
// name.
constexpr FlagDesign kFlags[] = {
    {"Arvenia", 0, {0xFF1E7A3C, 0xFFF4F4F4, 0xFF1C3F94}}, {"Belmora", 1, {0xFFC8202C, 0xFFF2C230, 0}},
    {"Corvania", 2, {0xFF2456A8, 0xFFF4F4F4, 0}},         {"Dravia", 5, {0xFF181818, 0xFFE07820, 0}},
    {"Estmoor", 3, {0xFFF4F4F4, 0xFFC02030, 0}},          {"Fennland", 4, {0xFF3070C0, 0xFFF4F4F4, 0}},
};

// Fills the flag with its first colour, lays the shapes over that and draws the edge last, so that
// no shape covers the edge.
Image DrawFlag(const FlagDesign& flag) {
    Image image(kFlagWidth, kFlagHeight, flag.colours[0]);
    switch (flag.kind) {
    case 0:
        // 40 rows do not divide by three: the bands start at rows 0, 13 and 27, which makes them
        // 13, 14 and 13 high.
        image.Fill(0, kFlagHeight / 3, kFlagWidth, kFlagHeight / 3 + 1, flag.colours[1]);
        image.Fill(0, 2 * kFlagHeight / 3 + 1, kFlagWidth, kFlagHeight, flag.colours[2]);
        break;
    case 1:
        image.Fill(kFlagWidth / 2, 0, kFlagWidth / 2, kFlagHeight, flag.colours[1]);
        break;
    case 2:
        // The upright bar takes columns 20 to 27, left of the middle at 32, while the level one is
        // centred on rows 16 to 23.
        image.Fill(20, 0, 8, kFlagHeight, flag.colours[1]);
        image.Fill(0, 16, kFlagWidth, 8, flag.colours[1]);
        break;
    case 3:
        for (int y = 0; y < kFlagHeight; ++y) {
            for (int x = 0; x < kFlagWidth; ++x) {
                const int dx = x - kFlagWidth / 2;
                const int dy = y - kFlagHeight / 2;
                // Strictly less than the radius of 12: along an axis the last pixel is 11 from the
                // centre (32, 20), so the disc is 23 across.
                if (dx * dx + dy * dy < 12 * 12) {
                    image.Fill(x, y, 1, 1, flag.colours[1]);
                }
            }
        }
        break;
    case 4:
        // Only stripes 1 and 3 are drawn, at rows 8 to 15 and 24 to 31. The ground left between
        // and around them makes the other three.
        for (int s = 1; s < 5; s += 2) {
            image.Fill(0, s * kFlagHeight / 5, kFlagWidth, kFlagHeight / 5, flag.colours[1]);
        }
        break;
    default:
        // A slanted band from the lower left to the upper right, the corner left plain.
        for (int y = 0; y < kFlagHeight; ++y) {
            // The start moves left as y grows: 64 at row 0, a width of nothing, 32 at row 20 and 1
            // at row 39. The upper left keeps the ground.
            const int from = (kFlagHeight - y) * kFlagWidth / kFlagHeight;
            image.Fill(from, y, kFlagWidth - from, 1, flag.colours[1]);
        }
        break;
    }
    // A thin dark edge, so that a light flag stands out from a light page.
    image.Fill(0, 0, kFlagWidth, 1, 0xFF202020);
    image.Fill(0, kFlagHeight - 1, kFlagWidth, 1, 0xFF202020);
    image.Fill(0, 0, 1, kFlagHeight, 0xFF202020);
    image.Fill(kFlagWidth - 1, 0, 1, kFlagHeight, 0xFF202020);
    return image;
}

// The icon of a profile without a flag: a grey sheet with a question of a flag on it.
Image DefaultIcon() {
    // The size of a flag, as the page's profile icon box is that size too. The mark's 8 columns
    // from 28 are centred on 32.
    Image image(kFlagWidth, kFlagHeight, 0xFF808890);
    image.Fill(4, 4, kFlagWidth - 8, kFlagHeight - 8, 0xFFB0B8C0);
    image.Fill(28, 10, 8, 14, 0xFF404850);
    image.Fill(28, 28, 8, 4, 0xFF404850);
    return image;
}

// The border is 3 thick. Around a 64 x 40 flag centred on the frame, 5 pixels of ground show at
// each side and 2 above and below.
Image FlagFrame(uint32_t colour) {
    Image image(kFrameWidth, kFrameHeight, colour);
    image.Fill(3, 3, kFrameWidth - 6, kFrameHeight - 6, 0xFF101A2C);
    return image;
}

// The attribute has the compiler check the values (from argument 3) against the format (argument
// 2). It stands on a declaration of its own because GCC does not take it after the parameters of a
// definition.
void Append(std::string& script, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& script, const char* format, ...) {
    // vsnprintf cuts a piece at 1023 characters and the result is not looked at, so long scripts
    // are appended gizmo by gizmo.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    script += text;
}

// Both starts in LOCATION are 0, so bottom and right are also the frame's height and width, in
// that order.
void Frame(std::string& script, const char* label, int bottom, int right, const char* surface) {
    Append(script, "FRAME=%s\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"%s\"\n}\n", label, bottom, right, surface);
}

void Heading(std::string& script, const char* name, int left, int top, const char* caption) {
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,26)\n"
           "ATTRIBUTESET=\"MENUTEXT\"\nCAPTION1=\"%s\"\n}\n",
           name, left, top, kListWidth, caption);
}

MenuPoint Centre(int left, int top, int width, int height) {
    return {left + width / 2, top + height / 2};
}

} // namespace

std::vector<NamedFile> FlagPictureFiles() {
    std::vector<NamedFile> files;
    for (const FlagDesign& flag : kFlags) {
        files.push_back(
            {std::string("FLAGS/") + flag.name + ".bmp", EncodeBmp(DrawFlag(flag), BmpFormat::k24)});
    }
    return files;
}

// The pointers lead to the table's string literals, which last as long as the program, so the
// caller frees nothing.
std::vector<const char*> FlagNations() {
    std::vector<const char*> names;
    for (const FlagDesign& flag : kFlags) {
        names.push_back(flag.name);
    }
    return names;
}

// The ground colour holds for each kind because none of the shapes reaches pixel (1, 1). An index
// out of range gives 0, which no flag's ground is, as they are all opaque.
uint32_t FlagCornerColour(int flag) {
    if (flag < 0 || flag >= static_cast<int>(sizeof kFlags / sizeof kFlags[0])) {
        return 0;
    }
    // The edge takes the corner pixel itself: the colour is read one pixel in.
    return kFlags[flag].colours[0];
}

std::string BuildFlagAttributeSets() {
    std::string script;
    // The last four pairs are two boxes by their corners: the rows' view from (2, 10) to (242,
    // 220), and the scroll bar's column from (243, 10) to (249, 220), 6 wide like the THUMB frame
    // below.
    Append(script,
           "ATTRIBUTESET=\"FLAGBOX\"\n{\nSIZE=(%d,%d)\n"
           "OFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(0,0)\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n",
           kListWidth, kListHeight, kViewLeft, kViewTop, kViewLeft + kViewWidth, kListHeight - kViewTop,
           kViewLeft + kViewWidth + 1, kViewTop, kViewLeft + kViewWidth + 7, kListHeight - kViewTop);
    // The five states share one panel, so the list looks the same in each of them.
    for (int s = 0; s < 5; ++s) {
        char label[16];
        std::snprintf(label, sizeof label, "STATE%d", s);
        Frame(script, label, kListHeight, kListWidth, "LISTPANEL.BMP");
    }
    Frame(script, "THUMB", 24, 6, "LISTTHUMB.BMP");
    Frame(script, "SELECTION", kFrameHeight, kFrameWidth, "FLAGSELECT.BMP");
    Frame(script, "HOVER", kFrameHeight, kFrameWidth, "FLAGHOVER.BMP");
    script += "}\n\n";
    return script;
}

bool AddFlagPictures(MasPacker& packer) {
    // The first picture that fails ends the chain: those after it are not tried, while those
    // before it have already been added.
    return packer.Add("FLAGSELECT.BMP", EncodeBmp(FlagFrame(0xFFFFD040), BmpFormat::k24), true) &&
           packer.Add("FLAGHOVER.BMP", EncodeBmp(FlagFrame(0xFF6080B0), BmpFormat::k24), true) &&
           packer.Add("ProfileIcon_DFT.bmp", EncodeBmp(DefaultIcon(), BmpFormat::k24), true);
}

// Opens the page's block, appends each gizmo as a closed block and ends the page with the last
// brace, so the result can be put into a layer whole.
std::string BuildFlagPage() {
    std::string script;
    Append(script, "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"%s BACK\"\n",
           kFlagPage, kFlagPage, kFlagPage);
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
           "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"Flag and Game\"\n}\n",
           kFlagPage);
    Heading(script, "PROFILE GAME HEADING", kGameListLeft, kListTop - 28, "Game");
    Append(script,
           "GIZMO=\"APP_Unique_ScrollBox_GameSelect\"\n{\nNAME=\"PROFILE GAME LIST\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"LISTBOX\"\nCAPTION2=\"4 0 C\"\nTOOLTIP=\"The season the profile plays\"\n}\n",
           kGameListLeft, kListTop, kListWidth, kListHeight);
    Heading(script, "PROFILE FLAG HEADING", kFlagListLeft, kListTop - 28, "Flag");
    // CAPTION2 becomes "10 16 C", the gap between rows first and then the one between columns.
    // FlagPage reckons with the same column gap, so change the constant and not the text.
    Append(script,
           "GIZMO=\"APP_Unique_ScrollBox_FlagSelect\"\n{\nNAME=\"PROFILE FLAG LIST\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"FLAGBOX\"\nCAPTION2=\"%d %d C\"\nTOOLTIP=\"The flag you race under\"\n}\n",
           kFlagListLeft, kListTop, kListWidth, kListHeight, kFlagRowGap, kFlagColumnGap);
    // The rows chosen under their lists, and the profile's flag as it is now between them.
    Append(script,
           "GIZMO=\"APP_Picture_GameSelectIconDisplay\"\n{\nNAME=\"PROFILE GAME ICON\"\n"
           "POS-W-H=(%d,%d,%d,%d)\n}\n",
           kGameListLeft + (kListWidth - kGameRowWidth) / 2, kIconTop, kGameRowWidth, kGameRowHeight);
    Append(script,
           "GIZMO=\"APP_Picture_FlagSelectIconDisplay\"\n{\nNAME=\"PROFILE FLAG ICON\"\n"
           "POS-W-H=(%d,%d,%d,%d)\n}\n",
           kFlagListLeft + (kListWidth - kFlagWidth) / 2, kIconTop, kFlagWidth, kFlagHeight);
    // The icons share one line: the season from 143 to 367, this one from 368 to 432, the chosen
    // flag from 513 to 577. The season's picture therefore has no room to grow to the right.
    Append(script,
           "GIZMO=\"APP_Picture_ProfileIconDisplay\"\n{\nNAME=\"PROFILE FLAG NOW\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "TOOLTIP=\"The profile's flag\"\n}\n",
           (800 - kFlagWidth) / 2, kIconTop, kFlagWidth, kFlagHeight);
    Append(script,
           "GIZMO=\"APP_Unique_Button_AddProfileFlag\"\n{\nNAME=\"PROFILE USE FLAG\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"Use Flag\"\n"
           "TOOLTIP=\"The profile takes the flag and the game chosen\"\n}\n",
           kUseLeft, kButtonTop, kButtonWidth, kButtonHeight);
    // The name comes from kFlagPage, as ESCTARGET does at the top of the page, so the two stay
    // equal when the page is renamed.
    Append(script,
           "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"%s BACK\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"Back\"\nTOOLTIP=\"Back to the profiles\"\n"
           "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"PROFILES\"\n}\n}\n",
           kFlagPage, kBackLeft, kButtonTop, kButtonWidth, kButtonHeight);
    script += "}\n";
    return script;
}

std::string BuildFlagPageEntry() {
    std::string script;
    Append(script,
           "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"PROFILES FLAG\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"Flag and Game\"\n"
           "TOOLTIP=\"The profile's flag and season\"\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n",
           kEntryLeft, kEntryTop, kButtonWidth, kButtonHeight, kFlagPage);
    return script;
}

// The record's box, 540 to 790 across and 200 to 530 down, covers the whole of the garage's
// MainPageCarDisplay box, since the two take turns in that place.
std::string BuildMainPageCareer() {
    std::string script;
    Append(script,
           "GIZMO=\"APP_TextValue_ProfileName\"\n{\nNAME=\"MAIN PLAYER\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUTEXT\"\nTOOLTIP=\"Middle click: your record or your car\"\n}\n",
           kNameBox[0], kNameBox[1], kNameBox[2], kNameBox[3]);
    Append(script,
           "GIZMO=\"APP_TextValue_CareerStats\"\n{\nNAME=\"MAIN RECORD\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"GRIDTEXT\"\nCAPTION2=\"5 190\"\n}\n",
           kRecordBox[0], kRecordBox[1], kRecordBox[2], kRecordBox[3]);
    return script;
}

// The box ends at 270 across, 10 short of the "Flag and Game" button at 280.
std::string BuildProfilePageCareer() {
    std::string script;
    Append(script,
           "GIZMO=\"APP_Unique_Display_CareerStats\"\n{\nNAME=\"PROFILE RECORD\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"GRIDTEXT\"\nCAPTION2=\"5 190\"\nTOOLTIP=\"The record of this profile\"\n}\n",
           kProfileRecordBox[0], kProfileRecordBox[1], kProfileRecordBox[2], kProfileRecordBox[3]);
    return script;
}

FlagPagePoints FlagPage() {
    FlagPagePoints points{};
    points.entry = Centre(kEntryLeft, kEntryTop, kButtonWidth, kButtonHeight);
    // 130 + 2 + (240 - 224) / 2 = 140, so the first season's centre is (252, 191).
    const int gameLeft = kGameListLeft + kViewLeft + (kViewWidth - kGameRowWidth) / 2;
    points.gameRow = Centre(gameLeft, kListTop + kViewTop, kGameRowWidth, kGameRowHeight);
    // 240 / (64 + 16) gives 3 columns, and flagLeft below becomes 420 + 2 + (240 - 240 + 16) / 2 =
    // 430.
    const int columns = kViewWidth / (kFlagWidth + kFlagColumnGap);
    // The columns are centred in the view, without the gap after the last.
    const int flagLeft = kFlagListLeft + kViewLeft +
                         (kViewWidth - columns * (kFlagWidth + kFlagColumnGap) + kFlagColumnGap) / 2;
    // The centres are (462, 194) and (542, 194). Both flags are taken to lie in the top row, which
    // holds while there are at least two columns.
    for (int i = 0; i < 2; ++i) {
        points.flagRow[i] = Centre(flagLeft + i * (kFlagWidth + kFlagColumnGap), kListTop + kViewTop,
                                   kFlagWidth, kFlagHeight);
    }
    points.useFlag = Centre(kUseLeft, kButtonTop, kButtonWidth, kButtonHeight);
    points.back = Centre(kBackLeft, kButtonTop, kButtonWidth, kButtonHeight);
    points.playerName = Centre(kNameBox[0], kNameBox[1], kNameBox[2], kNameBox[3]);
    return points;
}

} // namespace tools
