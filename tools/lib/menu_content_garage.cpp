/*
 * Writes the menu script for setting up the car: the adjustments page, the setups page, the
 * readings page and two notices, with the pictures and attribute sets they use. The pages come
 * from tables and layout constants, and the functions that return points and boxes reckon from the
 * same ones, so a click lands where the script put the gizmo. Pages reach one another through
 * DO_PAGE and the names of their buttons, which have to match letter for letter. The script
 * helpers differ in what they leave open: a page and a plain button wait for the caller's closing
 * brace, while texts and page buttons are complete.
 */
#include "lib/menu_content_garage.h"

#include <cstdio>
#include <cstring>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_values.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kSpinWidth = 250;
constexpr int kSpinHeight = 22;
// Equal to the height, so the rows touch: fourteen of them from 138 end at 446, just where the
// estimates begin.
constexpr int kSpinPitch = 22;
constexpr int kSpinTop = 138;
// Where the label ends and the value begins; a click left of it steps back, right of it forward.
constexpr int kSpinSplit = 132;
// Columns of kSpinWidth with 5 between them: 20 to 270, 275 to 525 and 530 to 780.
constexpr int kColumnLefts[kGarageColumns] = {20, 275, 530};
constexpr int kEstimateTop = 446;
constexpr int kButtonTop = 500;
// The setups page: the two lists where the circuit page has its first two, the field and buttons right.
constexpr int kSideLeft = kMenuListLefts[2];
constexpr int kNameTop = kMenuListTop;
constexpr int kLoadTop = kNameTop + 60;
// The buttons from Load down to Bin are this far apart, which puts Bin at kNameTop + 60 + 5 * 46 =
// kNameTop + 290. The column has to end above kButtonTop, where the Readings button stands under
// it.
constexpr int kSidePitch = 46;
constexpr int kSaveTop = kLoadTop + kSidePitch;
constexpr int kDeleteTop = kSaveTop + kSidePitch;
constexpr int kDefaultTop = kDeleteTop + kSidePitch;
constexpr int kAutoLoadTop = kDefaultTop + kSidePitch;
constexpr int kBinTop = kAutoLoadTop + kSidePitch;
// The setup lists' icons: a page and a folder, plain and chosen.
constexpr int kIconSize = 16;
// The notepad's scroll bar: a column at its right, the arrows' boxes above and below the track.
constexpr int kNotesBarWidth = 16;
// Taken off the notepad's 86 rows at both ends, this leaves a track 58 high.
constexpr int kNotesArrowHeight = 14;
// The player's car on the main page, right of the menu's buttons.
constexpr int kMainCarBox[4] = {548, 260, 232, 130};
// The row of buttons on both notices, under the line of text that ends at 280.
constexpr int kNoticeTop = 400;
// The notepad under the lists.
constexpr int kNotesBox[4] = {20, 404, 505, 86};
// The readings page: the engine at the top, a block per wheel placed as the wheels sit on the car.
constexpr int kReadingsEngine[2] = {330, 140};
// Each block is 260 wide, so the left pair ends at 320 and the right pair at 740, with 60 free at
// both sides of the screen. The order is that of kWheelNames, as one index reads both.
constexpr int kReadingsWheels[4][2] = {{60, 200}, {480, 200}, {60, 340}, {480, 340}};
// The code goes into gizmo types and names, the full name into the heading on the page.
constexpr const char* kWheelNames[4][2] = {
    {"FL", "Front Left"}, {"FR", "Front Right"}, {"RL", "Rear Left"}, {"RR", "Rear Right"}};
// The car on its turntable, under the middle column between the Setups and Back buttons.
constexpr int kCarBox[4] = {kColumnLefts[1], 472, kSpinWidth, 124};
// Half the button's width is taken off here and put back by Centre, so the button's middle is at x
// 270 whatever its width.
constexpr int kMonitorGarageLeft = kScreenWidth / 2 - 130 - kMenuButtonWidth / 2;
constexpr int kMonitorGarageTop = 520;

struct SettingRow {
    // Also the key that GarageSettingPoint searches for, and part of the gizmo's NAME.
    const char* type; // after "APP_SpinBox_Garage_"
    const char* caption;
};

// Aerodynamics, chassis and brakes; the drive train; the wheels (front left and rear left: a symmetric
// setup gives the right side the same).
constexpr SettingRow kChassisRows[] = {
    {"FrontWing", "Front Wing"},      {"RearWing", "Rear Wing"},           {"Radiator", "Radiator"},
    {"BrakeDucts", "Brake Ducts"},    {"TireCompound", "Tyres"},           {"FuelLevel", "Fuel"},
    {"WeightDistrib", "Weight Rear"}, {"FrontAntisway", "Front Antiroll"}, {"RearAntiSway", "Rear Antiroll"},
    {"FrontToeIn", "Front Toe In"},   {"RearToeIn", "Rear Toe In"},        {"SteerLock", "Steer Lock"},
    {"BrakeBalance", "Brake Bias"},   {"BrakePressure", "Brake Press."},
};
// The order within a table is the order down the column. A row's index gives its y, so moving a
// row moves both its gizmo and its click point.
constexpr SettingRow kDriveRows[] = {
    {"GearFinal", "Final Drive"},    {"GearOne", "1st Gear"},      {"GearTwo", "2nd Gear"},
    {"GearThree", "3rd Gear"},       {"GearFour", "4th Gear"},     {"GearFive", "5th Gear"},
    {"GearSix", "6th Gear"},         {"GearSeven", "7th Gear"},    {"RevLimiter", "Rev Limit"},
    {"EngineMap", "Engine Map"},     {"DiffPower", "Diff Power"},  {"DiffCoast", "Diff Coast"},
    {"DiffPreload", "Diff Preload"}, {"NumPitstops", "Pit Stops"},
};
constexpr SettingRow kWheelRows[] = {
    {"FLCamber", "Front Camber"},   {"RLCamber", "Rear Camber"},      {"FLPressure", "Front Press."},
    {"RLPressure", "Rear Press."},  {"FLRideHeight", "Front Height"}, {"RLRideHeight", "Rear Height"},
    {"FLSpring", "Front Spring"},   {"RLSpring", "Rear Spring"},      {"FLSlowBump", "Front Bump"},
    {"RLSlowBump", "Rear Bump"},    {"FLSlowRebound", "Front Reb."},  {"RLSlowRebound", "Rear Reb."},
    {"FLPackers", "Front Packers"}, {"RLPackers", "Rear Packers"},
};
// One column's table with its length, so that the loops can walk tables of different types of
// settings alike.
struct Column {
    const SettingRow* rows;
    int count;
};
// Indexed by column, as kColumnLefts and kEstimateTypes are. The counts follow the tables, so a
// row added is both written and found, but each column already holds fourteen rows and a fifteenth
// would lie over the estimates.
constexpr Column kColumns[kGarageColumns] = {
    {kChassisRows, static_cast<int>(sizeof kChassisRows / sizeof kChassisRows[0])},
    {kDriveRows, static_cast<int>(sizeof kDriveRows / sizeof kDriveRows[0])},
    {kWheelRows, static_cast<int>(sizeof kWheelRows / sizeof kWheelRows[0])},
};

// The estimates: heading and figure, one pair per column.
constexpr const char* kEstimateTypes[kGarageColumns][2] = {
    {"APP_TextValue_GarageAccelHeader", "APP_TextValue_GarageAcceleration"},
    {"APP_TextValue_GarageTopSpeedHeader", "APP_TextValue_GarageTopSpeed"},
    {"APP_TextValue_GarageCorneringHeader", "APP_TextValue_GarageCornering"},
};

// Takes the left and top of a box of the menu button's size. Boxes of other sizes need their own
// reckoning.
MenuPoint Centre(int left, int top) {
    return {left + kMenuButtonWidth / 2, top + kMenuButtonHeight / 2};
}

// The values go straight into snprintf's variable arguments, so pass numbers and C strings, and a
// std::string by c_str(). The format is read even when no values follow, so a percent sign in it
// has to be doubled. Text beyond 767 characters is cut.
void Append(std::string& script, const char* format, auto... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// A button's block up to its actions (the caller closes it).
void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip) {
    Append(
        script,
        "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\n"
        "TOOLTIP=\"%s\"\n",
        type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
}

// Finishes the block AppendButton leaves open: of the last two braces the first ends the actions
// and the second the gizmo. The caller adds none.
void AppendPageButton(std::string& script, const char* type, const char* name, int left, int top,
                      const char* caption, const char* page, const char* toolTip) {
    AppendButton(script, type, name, left, top, caption, toolTip);
    Append(script, "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n", page);
}

// Writes a complete block, unlike AppendButton, so nothing is left to close.
void AppendText(std::string& script, const char* type, const char* name, int left, int top, int width,
                int height, const char* set, const char* caption) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n}\n",
           type, name, left, top, width, height, set, caption);
}

// A page that names an enter target has Enter click it: the one button that confirms what was typed.
void BeginPage(std::string& script, const char* name, const char* escTarget, const char* title,
               const char* enterTarget = nullptr) {
    // The page's block stays open for its gizmos, and the caller ends it with a brace. The title
    // takes its name from the page, which keeps the titles of different pages apart.
    Append(script, "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"SESSIONBACK.BMP\"\nESCTARGET=\"%s\"\n", name, name,
           escTarget);
    if (enterTarget != nullptr) {
        Append(script, "ENTERTARGET=\"%s\"\n", enterTarget);
    }
    AppendText(script, "Generic_Text_Align_Center", (std::string(name) + " TITLE").c_str(), 100, 70, 600, 40,
               "MENUTITLE", title);
}

// A question or notice over the setups page: a line and its buttons.
void AppendNotice(std::string& script, const char* page, const char* escTarget, const char* line) {
    // The page stays open here as well: the caller adds the buttons, one of them named as
    // escTarget, and then the closing brace.
    BeginPage(script, page, escTarget, "Garage");
    AppendText(script, "Generic_Text_Align_Center", (std::string(page) + " TEXT").c_str(), 100, 250, 600, 30,
               "MENUTEXT", line);
}

} // namespace

MenuPoint MenuGarageButton() {
    return Centre(kMonitorGarageLeft, kMonitorGarageTop);
}

// Finds the setting's column and row and returns the middle of the half asked for: 66 from the
// column's left to step back, (132 + 250) / 2 = 191 to step forward. For "GearTwo", column 1 and
// row 2, forward gives x 275 + 191 = 466 and y 138 + 44 + 11 = 193.
MenuPoint GarageSettingPoint(const char* type, bool forward) {
    for (int c = 0; c < kGarageColumns; ++c) {
        for (int r = 0; r < kColumns[c].count; ++r) {
            // The comparison minds upper and lower case, and the table holds both "FrontAntisway"
            // and "RearAntiSway", so copy the type from the table.
            if (std::strcmp(kColumns[c].rows[r].type, type) == 0) {
                const int left = kColumnLefts[c];
                const int x = forward ? left + (kSpinSplit + kSpinWidth) / 2 : left + kSpinSplit / 2;
                return {x, kSpinTop + r * kSpinPitch + kSpinHeight / 2};
            }
        }
    }
    // An unknown type gives the screen's corner. No setting lies there, as the smallest x is 20 +
    // 66 = 86, so a caller can tell it apart.
    return {0, 0};
}

// The same point as GarageAdjustButton on the setups page, so two clicks there go to the setups
// and come back.
MenuPoint GarageSetupsButton() {
    return Centre(kColumnLefts[0], kButtonTop);
}

MenuPoint GarageAutoLoadButton() {
    return Centre(kSideLeft, kAutoLoadTop);
}

MenuPoint GarageBinButton() {
    return Centre(kSideLeft, kBinTop);
}

MenuPoint GarageTelemetryButton() {
    return Centre(kColumnLefts[1], kButtonTop);
}

GarageBox GarageNotepadBox() {
    return {kNotesBox[0], kNotesBox[1], kNotesBox[2], kNotesBox[3]};
}

GarageBox MainPageCarDisplay() {
    return {kMainCarBox[0], kMainCarBox[1], kMainCarBox[2], kMainCarBox[3]};
}

// Appends a complete gizmo without a page around it, so the caller needs to have the main page's
// block open.
void AppendMainPageCar(std::string& script) {
    Append(script,
           "GIZMO=\"APP_Picture_MainPageVehicleDisplay\"\n{\nNAME=\"MAIN CAR\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "TOOLTIP=\"Your car: drag sideways to turn it, up and down to tilt the view\"\n}\n",
           kMainCarBox[0], kMainCarBox[1], kMainCarBox[2], kMainCarBox[3]);
}

namespace {

// A sheet with a folded corner; the chosen one lit.
Image FileIcon(bool chosen) {
    // The sheet is two pieces: columns 3 to 10 from row 1, and columns 11 to 13 only from row 5.
    // The ground left above the second piece is the missing corner, and two thin lines along it
    // draw the fold.
    Image image(kIconSize, kIconSize, 0xFF000000);
    const uint32_t paper = chosen ? 0xFFFFD040 : 0xFFE0E8FF;
    image.Fill(3, 1, 8, 14, paper);
    image.Fill(11, 5, 3, 10, paper);
    image.Fill(11, 1, 1, 4, 0xFF6080B0);
    image.Fill(11, 4, 3, 1, 0xFF6080B0);
    // Lines of writing at rows 6, 8, 10 and 12, below the fold.
    for (int line = 0; line < 4; ++line) {
        image.Fill(5, 6 + 2 * line, 7, 1, 0xFF6080B0);
    }
    return image;
}

// A folder with its tab; the chosen one open and lit.
Image FolderIcon(bool chosen) {
    Image image(kIconSize, kIconSize, 0xFF000000);
    const uint32_t body = chosen ? 0xFFFFD040 : 0xFFC8A050;
    // The tab sits on rows 3 and 4 over the left part of the body, which starts at row 5 with a
    // darker seam.
    image.Fill(1, 3, 6, 2, body);
    image.Fill(1, 5, 14, 9, body);
    image.Fill(1, 5, 14, 1, 0xFF806020);
    if (chosen) {
        // A second seam that starts two columns in from the body's left edge sets the front apart,
        // as on an open folder.
        image.Fill(3, 8, 12, 1, 0xFF806020);
    }
    return image;
}

// The notepad's panel: the lists' frame and ground.
Image NotesPanel() {
    // Exactly the notepad's size, as the GARAGENOTES set gives its STATE0 frame the same width and
    // height. A border 2 thick is left around the ground.
    Image image(kNotesBox[2], kNotesBox[3], 0xFF6080B0);
    image.Fill(2, 2, kNotesBox[2] - 4, kNotesBox[3] - 4, 0xFF101A2C);
    return image;
}

} // namespace

// The icons go in pairs, 0000 plain and 0100 chosen. The first picture that fails ends the chain
// and gives false, with the pictures before it already added.
bool AddGaragePictures(MasPacker& packer) {
    return packer.Add("NOTESPANEL.BMP", EncodeBmp(NotesPanel(), BmpFormat::k24), true) &&
           packer.Add("G_File0000.bmp", EncodeBmp(FileIcon(false), BmpFormat::k24), true) &&
           packer.Add("G_File0100.bmp", EncodeBmp(FileIcon(true), BmpFormat::k24), true) &&
           packer.Add("G_Folder0000.bmp", EncodeBmp(FolderIcon(false), BmpFormat::k24), true) &&
           packer.Add("G_Folder0100.bmp", EncodeBmp(FolderIcon(true), BmpFormat::k24), true);
}

MenuPoint GarageDefaultButton() {
    return Centre(kSideLeft, kDefaultTop);
}

// The box as left, top, width and height, for callers that drag inside it and need more than a
// middle point.
GarageBox GarageCarDisplay() {
    return {kCarBox[0], kCarBox[1], kCarBox[2], kCarBox[3]};
}

MenuPoint GarageBackButton() {
    return Centre(kColumnLefts[2], kButtonTop);
}

MenuPoint GarageNameField() {
    return Centre(kSideLeft, kNameTop);
}

MenuPoint GarageLoadButton() {
    return Centre(kSideLeft, kLoadTop);
}

MenuPoint GarageSaveButton() {
    return Centre(kSideLeft, kSaveTop);
}

MenuPoint GarageDeleteButton() {
    return Centre(kSideLeft, kDeleteTop);
}

MenuPoint GarageReadingsButton() {
    return Centre(kSideLeft, kButtonTop);
}

MenuPoint GarageAdjustButton() {
    return Centre(kColumnLefts[0], kButtonTop);
}

// The middle is at x 270, and that of GarageOverwriteNo at 530. AppendGaragePages takes its
// buttons' left edges from these two functions, so moving a point here moves the button too.
MenuPoint GarageOverwriteYes() {
    return Centre(kScreenWidth / 2 - 130 - kMenuButtonWidth / 2, kNoticeTop);
}

MenuPoint GarageOverwriteNo() {
    return Centre(kScreenWidth / 2 + 130 - kMenuButtonWidth / 2, kNoticeTop);
}

MenuPoint GarageNoticeOk() {
    return Centre((kScreenWidth - kMenuButtonWidth) / 2, kNoticeTop);
}

// Sets that the garage pages refer to by name. In GARAGESPIN the value's box runs from 140 to 246
// and the label's from 4 to 124, so the split at 132 falls in the middle of the gap between them.
// In GARAGENOTES the track runs from (489, 14) to (505, 72). The frame's LOCATION takes the height
// before the width, the other way round from SIZE.
void AppendGarageAttributeSets(std::string& script) {
    // A setting: its label right-aligned on the left (FONT2), its value on the right (FONT1).
    Append(script,
           "ATTRIBUTESET=\"GARAGESPIN\"\n{\nSIZE=(%d,%d)\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n"
           "OFFSET_PAIR=(%d,3)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(4,3)\nOFFSET_PAIR=(%d,%d)\n}\n\n",
           kSpinWidth, kSpinHeight, kSpinSplit + 8, kSpinWidth - 4, kSpinHeight, kSpinSplit - 8, kSpinHeight);
    // The notepad: its text, the selection in the second font; points 0 and 1 bound the scroll bar's track,
    // point 3 gives it a thumb; frame 0 the panel it is written on, so that it shows while empty.
    Append(script,
           "ATTRIBUTESET=\"GARAGENOTES\"\n{\nSIZE=(%d,%d)\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"MENUFONTHI."
           "BMP\"\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(%d,%d)\n"
           "FRAME=STATE0\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"NOTESPANEL.BMP\"\n}\n}\n\n",
           kNotesBox[2], kNotesBox[3], kNotesBox[2] - kNotesBarWidth, kNotesArrowHeight, kNotesBox[2],
           kNotesBox[3] - kNotesArrowHeight, kNotesBox[2] - kNotesBarWidth, kNotesArrowHeight, kNotesBox[3],
           kNotesBox[2]);
}

// (40, 416), inside the panel's border and well left of the scroll bar, so a click there lands in
// the text.
MenuPoint GarageNotepadPoint() {
    return {kNotesBox[0] + 20, kNotesBox[1] + 12};
}

// A complete button for the session monitor's page, which the caller has open. It leads to the
// page "GARAGE", so the script also needs AppendGaragePages.
void AppendGarageEntry(std::string& script) {
    AppendPageButton(script, "Generic_Button_Normal", "MONITOR GARAGE", kMonitorGarageLeft, kMonitorGarageTop,
                     "Garage", "GARAGE", "Set up the car");
}

// Appends five complete pages one after another. Each starts with BeginPage or AppendNotice and
// ends with a brace of its own, so a gizmo added after that brace would fall outside its page.
void AppendGaragePages(std::string& script) {
    BeginPage(script, "GARAGE", "GARAGE BACK", "Garage");
    for (int c = 0; c < kGarageColumns; ++c) {
        for (int r = 0; r < kColumns[c].count; ++r) {
            const SettingRow& row = kColumns[c].rows[r];
            // The type is used twice, for the gizmo's type and for its name: "GearOne" gives
            // APP_SpinBox_Garage_GearOne named "GARAGE GearOne".
            Append(script,
                   "GIZMO=\"APP_SpinBox_Garage_%s\"\n{\nNAME=\"GARAGE %s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                   "ATTRIBUTESET=\"GARAGESPIN\"\nCAPTION1=\"%s\"\nCAPTION2=\"r\"\n"
                   "TOOLTIP=\"Click the value for the next, the name for the previous\"\n}\n",
                   row.type, row.type, kColumnLefts[c], kSpinTop + r * kSpinPitch, kSpinWidth, kSpinHeight,
                   row.caption);
        }
        // The heading takes the first 132 pixels of the column, and the figure starts at 140 and
        // is 250 - 132 - 8 = 110 wide, which ends it flush with the spin boxes above.
        for (int k = 0; k < 2; ++k) {
            Append(script,
                   "GIZMO=\"%s\"\n{\nNAME=\"GARAGE ESTIMATE %d %d\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                   "ATTRIBUTESET=\"GRIDTEXT\"\n}\n",
                   kEstimateTypes[c][k], c, k, kColumnLefts[c] + k * (kSpinSplit + 8), kEstimateTop,
                   k == 0 ? kSpinSplit : kSpinWidth - kSpinSplit - 8, kSpinHeight);
        }
    }
    // Under the wheels' estimates: whether the right wheels follow the left ones.
    Append(script,
           "GIZMO=\"APP_SpinBox_Garage_Symmetric\"\n{\nNAME=\"GARAGE Symmetric\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"GARAGESPIN\"\nCAPTION1=\"Symmetric\"\nCAPTION2=\"r\"\n"
           "TOOLTIP=\"Yes: the right wheels take the left wheels' settings\"\n}\n",
           kColumnLefts[2], kEstimateTop + kSpinPitch + 3, kSpinWidth, kSpinHeight);
    // Called while the GARAGE page is still open, so that what it appends becomes part of this
    // page.
    AppendGarageValues(script);
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE SETUPS ENTRY", kColumnLefts[0], kButtonTop,
                     "Setups", "GARAGE SETUPS", "Load, save and delete setups");
    Append(
        script,
        "GIZMO=\"APP_Picture_VehicleDisplay\"\n{\nNAME=\"GARAGE CAR\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "TOOLTIP=\"Drag sideways to turn the car, up and down to tilt the view; right button to zoom\"\n}\n",
        kCarBox[0], kCarBox[1], kCarBox[2], kCarBox[3]);
    // This button gets no DO_PAGE, unlike the page buttons: where it leads is left to its gizmo
    // type. Its name is the page's escape target.
    AppendButton(script, "APP_Button_Garage_Exit", "GARAGE BACK", kColumnLefts[2], kButtonTop, "Back",
                 "Back to the session monitor");
    // Two braces: the first closes the Back button that AppendButton left open, the second the
    // page.
    script += "}\n}\n";

    // Escape goes to the Adjust button and Enter to Save, so a name typed into the field can be
    // confirmed from the keyboard. Both targets are names of buttons further down on this page.
    BeginPage(script, "GARAGE SETUPS", "GARAGE ADJUST", "Setups", "GARAGE SAVE");
    // For each list its gizmo type, its name and the heading shown. The heading's own name is the
    // list's name with " HEADING" after it.
    const char* lists[2][3] = {
        {"APP_Unique_Selbox_GarageSettingsFolderList", "GARAGE FOLDERS", "Folders"},
        {"APP_Unique_Selbox_GarageSettingsFolderContentDisplay", "GARAGE FILES", "Setups"},
    };
    // The lists take the first two of the shared list places. The third, kSideLeft, holds the name
    // field and the buttons.
    for (int k = 0; k < 2; ++k) {
        AppendText(script, "Generic_Text_Align_Center", (std::string(lists[k][1]) + " HEADING").c_str(),
                   kMenuListLefts[k], kMenuListTop - 28, kMenuListWidth, 24, "MENUTEXT", lists[k][2]);
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"TEXTLISTBOX\"\n}\n",
               lists[k][0], lists[k][1], kMenuListLefts[k], kMenuListTop, kMenuListWidth, kMenuListHeight);
    }
    AppendText(script, "Generic_Text_Align_Center", "GARAGE NAME HEADING", kSideLeft, kNameTop - 28,
               kMenuButtonWidth, 24, "MENUTEXT", "Name");
    Append(script,
           "GIZMO=\"Zorv_TextInput_Garage_SaveFile\"\n{\nNAME=\"GARAGE NAME\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUFIELD\"\nTOOLTIP=\"Click and type the name to save under\"\n}\n",
           kSideLeft, kNameTop, kMenuButtonWidth, kMenuButtonHeight);
    // From here each button is closed by hand and has no ACTIONS block, so what a click does rests
    // on its gizmo type alone.
    AppendButton(script, "APP_Button_Garage_LoadSetup", "GARAGE LOAD", kSideLeft, kLoadTop, "Load",
                 "Load the chosen setup");
    script += "}\n";
    AppendButton(script, "APP_Button_Garage_SaveSetup", "GARAGE SAVE", kSideLeft, kSaveTop, "Save",
                 "Save the setup under the name");
    script += "}\n";
    AppendButton(script, "APP_Button_Garage_DeleteSetup", "GARAGE DELETE", kSideLeft, kDeleteTop, "Delete",
                 "Delete the chosen setup");
    script += "}\n";
    AppendButton(script, "APP_Button_Garage_LoadDefault", "GARAGE DEFAULT", kSideLeft, kDefaultTop, "Default",
                 "Back to the car's default setup");
    script += "}\n";
    AppendButton(script, "APP_Button_Garage_SetSetupAsDefault", "GARAGE AUTOLOAD", kSideLeft, kAutoLoadTop,
                 "Use On Track", "The chosen setup (or one dragged here) loads whenever this track starts");
    script += "}\n";
    // This one leaves the side column for the bottom row, in the middle between Adjust and
    // Readings.
    AppendButton(script, "APP_Button_Garage_TelemetryToggle", "GARAGE TELEMETRY", kColumnLefts[1], kButtonTop,
                 "Telemetry", "Open the telemetry viewer on the last run's log");
    script += "}\n";
    // A setup dragged by its icon onto the bin is deleted; onto Load or Use On Track, loaded or made the
    // track's own; onto a folder, copied there.
    AppendButton(script, "APP_Button_Garage_ToDeleteSetup", "GARAGE BIN", kSideLeft, kBinTop, "Bin",
                 "Drag a setup here by its icon to delete it");
    script += "}\n";
    Append(script,
           "GIZMO=\"APP_Unique_Garage_Notepad\"\n{\nNAME=\"GARAGE NOTES\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"GARAGENOTES\"\nTOOLTIP=\"Notes kept with the setup: click and type\"\n}\n",
           kNotesBox[0], kNotesBox[1], kNotesBox[2], kNotesBox[3]);
    // Stands where "Setups" stands on the adjustments page, so the pointer can stay in place to go
    // back and forth.
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE ADJUST", kColumnLefts[0], kButtonTop, "Adjust",
                     "GARAGE", "Back to the adjustments");
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE READINGS ENTRY", kSideLeft, kButtonTop,
                     "Readings", "GARAGE READINGS", "The temperatures and wear of the last run");
    script += "}\n";

    // Reached from the setups page and leading back to it, not to the adjustments.
    BeginPage(script, "GARAGE READINGS", "GARAGE READINGS BACK", "Readings");
    AppendText(script, "Generic_Text_Align_Center", "GARAGE ENGINE HEADING", kReadingsEngine[0],
               kReadingsEngine[1], 140, 24, "MENUTEXT", "Engine");
    // The heading is 140 wide from 330 and so centred on the screen's middle at 400. The figure
    // starts 50 further right, at (380, 166).
    Append(script,
           "GIZMO=\"APP_TextValue_EngineTemp\"\n{\nNAME=\"GARAGE ENGINE\"\nPOS-W-H=(%d,%d,140,24)\n"
           "ATTRIBUTESET=\"GRIDTEXT\"\n}\n",
           kReadingsEngine[0] + 50, kReadingsEngine[1] + 26);
    // For the rear right wheel, with its block at (480, 340), the tyre's label is at (480, 368)
    // and its figure at 530. The brake's label is at (620, 368) and its figure at 670, and the
    // disc's line follows at y 396.
    for (int w = 0; w < 4; ++w) {
        const int x = kReadingsWheels[w][0];
        const int y = kReadingsWheels[w][1];
        const char* code = kWheelNames[w][0];
        AppendText(script, "Generic_Text_Align_Center", (std::string("GARAGE HEADING ") + code).c_str(), x, y,
                   260, 24, "MENUTEXT", kWheelNames[w][1]);
        const char* labels[3] = {"Tyre", "Brake", "Disc"};
        const char* types[3] = {"TireTemps", "BrakeTemp", "BrakeWear"};
        // The tyre's figure is the tall one: it ends at y + 112, which for the front wheels is
        // 312, clear of the rear blocks at 340.
        const int heights[3] = {84, 24, 24};
        const int tops[3] = {y + 28, y + 28, y + 56};
        for (int k = 0; k < 3; ++k) {
            // The tyre takes the left half and the two brake figures the right half. With a label
            // of 50 and a figure of 70, the right half ends at x + 260, the heading's width.
            const int left = k == 0 ? x : x + 140;
            AppendText(script, "Generic_Text_Align_Left",
                       (std::string("GARAGE LABEL ") + code + " " + labels[k]).c_str(), left, tops[k], 50, 24,
                       "GRIDTEXT", labels[k]);
            // Wheel code and figure make up the type, so "FL" and "TireTemps" give
            // APP_TextValue_GarageFLTireTemps. A change to either table changes which gizmo is
            // asked for.
            Append(script,
                   "GIZMO=\"APP_TextValue_Garage%s%s\"\n{\nNAME=\"GARAGE %s %s\"\nPOS-W-H=(%d,%d,70,%d)\n"
                   "ATTRIBUTESET=\"GRIDTEXT\"\n}\n",
                   code, types[k], code, types[k], left + 50, tops[k], heights[k]);
        }
    }
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE READINGS BACK", kColumnLefts[0], kButtonTop,
                     "Setups", "GARAGE SETUPS", "Back to the setups");
    script += "}\n";

    // None of the buttons appended here leads to this page by DO_PAGE. Escape goes to Cancel, so
    // leaving in doubt does not save.
    AppendNotice(script, "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION", "GARAGE OVERWRITE NO",
                 "A setup of that name exists: save over it?");
    // The point is the button's middle, so half the width comes off again to give its left edge.
    // Both answers go on to the setups page, but this one has the confirming gizmo type.
    AppendPageButton(script, "APP_Button_Garage_SaveSetupConfirmation", "GARAGE OVERWRITE YES",
                     GarageOverwriteYes().x - kMenuButtonWidth / 2, kNoticeTop, "Save", "GARAGE SETUPS",
                     "Save over it");
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE OVERWRITE NO",
                     GarageOverwriteNo().x - kMenuButtonWidth / 2, kNoticeTop, "Cancel", "GARAGE SETUPS",
                     "Keep the setup saved before");
    script += "}\n";

    // The notice has a single button, which is also its escape target, so both ways lead back to
    // the setups page.
    AppendNotice(script, "GARAGE SETUP DAMAGED PAGE", "GARAGE DAMAGED OK",
                 "That setup file is damaged: the garage keeps its setup.");
    AppendPageButton(script, "Generic_Button_Normal", "GARAGE DAMAGED OK",
                     GarageNoticeOk().x - kMenuButtonWidth / 2, kNoticeTop, "OK", "GARAGE SETUPS",
                     "Back to the setups");
    script += "}\n";
}

} // namespace tools
