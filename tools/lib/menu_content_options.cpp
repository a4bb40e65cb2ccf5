/*
 * Writes the script text for the options menu, the profile pages and the option pages, with the
 * attribute sets and pictures they use, and gives the screen points of their controls. One table,
 * kOptionPages, drives the option pages: BuildOptionsPages turns its entries into menu buttons,
 * pages of spin boxes and side buttons, while OptionPage, OptionRowName and OptionRowPoint work
 * out names and positions from the same table and constants. The controls, sound, flag and career
 * parts come from functions declared elsewhere and are joined in at fixed places. The pages refer
 * to attribute sets and pictures by name, so those names must agree between the three builders.
 */
#include "lib/menu_content_options.h"

#include <cstdio>
#include <string>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_controls.h"
#include "lib/menu_content_flags.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
// Centres a button on the 800 wide screen. Nearly everything on the menu and profile pages shares
// this left edge, so the points need only a top.
constexpr int kFieldLeft = (kScreenWidth - kMenuButtonWidth) / 2;
constexpr int kChooserTop = 170;
constexpr int kNameTop = 270;
constexpr int kAddTop = 330;
constexpr int kDeleteTop = 400;
constexpr int kBackTop = 520;
constexpr int kEntryTop = 170;
constexpr int kNoticeTop = 400;
constexpr int kProfileCarWidth = 200;
constexpr int kProfileCarHeight = 100;

// The option pages: each a column of spin boxes, label on the left half, value on the right.
constexpr int kSpinWidth = 480;
constexpr int kSpinHeight = 28;
constexpr int kSpinLeft = (kScreenWidth - kSpinWidth) / 2;
// Row n starts at 150 + 30n, and the box is 28 high, which leaves a gap of 2. The longest pages
// have 12 rows: the last starts at 480 and ends at 508, above Back at 520. A thirteenth would run
// from 510 to 538 and overlap it.
constexpr int kSpinTop = 150;
constexpr int kSpinPitch = 30;
// Where the label ends and the value begins; a click left of it steps back, right of it forward.
constexpr int kSpinSplit = 250;
// A spin box's row picture, one per state stacked (normal, released, pointer over, back pressed, forward
// pressed, disabled). A gizmo that has drawn is hit where it drew: without a picture of the whole row only
// its texts would take clicks, and a click beside a short label would miss.
constexpr int kSpinStates = 6;
constexpr uint32_t kSpinFill = 0xFF101A2C;
// Indexed by state, in the order given above: the first two look alike, and so do the two pressed
// ones, which SpinRows tells apart by lighting one half.
constexpr uint32_t kSpinEdges[kSpinStates] = {0xFF304060, 0xFF304060, 0xFF6080B0,
                                              0xFFA0C0F0, 0xFFA0C0F0, 0xFF303030};

// The caption is more than the text shown: together with the page's name it forms the gizmo's
// name, so it must be unique within its page, and changing it changes what OptionRowName returns.
struct OptionRow {
    const char* type;
    const char* caption;
};
// The title is also the tool tip of the button that opens the page. Only pages with a non-null
// from use entryLeft; the menu's own buttons all stand at kFieldLeft.
struct OptionPageLayout {
    const char* name;
    const char* entry; // the caption of the button that opens it
    const char* title;
    const OptionRow* rows;
    int rowCount;
    const char* from; // the page whose side button opens it; null: the options menu's column
    int entryLeft;    // that button's left, beside the page's Back
};

constexpr OptionRow kGameRows[] = {
    {"APP_SpinBox_Options_PageTransitions", "Page Transitions"},
    {"APP_SpinBox_Replay_ReplayFidelity", "Replay Fidelity"},
    {"APP_SpinBox_Replay_RecordHotLaps", "Record Hotlaps"},
    {"APP_SpinBox_GameOpt_ForceFeedback", "Force Feedback"},
    {"APP_SpinBox_MultPlay_ConnectionType", "Connection"},
    {"APP_SpinBox_GameOpt_Difficulty", "Difficulty Preset"},
    {"APP_SpinBox_GameOpt_BasicAudio", "Audio Preset"},
    {"APP_SpinBox_GameOpt_Units", "Units"},
    {"APP_SpinBox_GameOpt_KPH_or_MPH", "Speed Units"},
    {"APP_SpinBox_Options_ToolTipDelay", "Tool Tip Delay"},
};
constexpr OptionRow kDisplayRows[] = {
    {"APP_SpinBox_GameOpt_HUD", "HUD"},
    {"App_SpinBox_GameOpt_MessageCenterDetail", "Messages"},
    {"APP_SpinBox_GameOpt_PlayMovies", "Movies"},
    {"APP_SpinBox_GraphOpt_PlacementMap", "Automap"},
    {"APP_SpinBox_GraphOpt_Rearveiw", "Rearview"},
    {"APP_SpinBox_GraphOpt_Shadows", "Shadows"},
    {"APP_SpinBox_GraphOpt_Lighting", "Lighting"},
    {"APP_SpinBox_GraphOpt_CockPit", "In Car Dash"},
    {"APP_SpinBox_GraphOpt_StartingView", "Starting View"},
    {"APP_SpinBox_GameOpt_BasicDisplay", "Display Preset"},
    {"APP_SpinBox_GraphOpt_SkyBoxDetail", "Sky"},
    {"APP_SpinBox_GraphOpt_VisibleVehicles", "Visible Cars"},
};
constexpr OptionRow kDifficultyRows[] = {
    {"APP_SpinBox_DrivingAid_SteeringHelp", "Steering Help"},
    {"APP_SpinBox_DrivingAid_ThrottleControl", "Throttle Control"},
    {"APP_SpinBox_DrivingAid_BrakingPoint", "Braking Help"},
    {"APP_SpinBox_DrivingAid_AntilockBrakes", "Antilock Brakes"},
    {"APP_SpinBox_DrivingAid_DrivingAssist", "Stability"},
    {"APP_SpinBox_DrivingAid_SpinRecovery", "Spin Recovery"},
    {"APP_SpinBox_DrivingAid_OppositeLock", "Opposite Lock"},
    {"APP_SpinBox_DrivingAid_ShiftMode", "Auto Shifting"},
    {"APP_SpinBox_DrivingAid_AutoClutch", "Auto Clutch"},
    {"APP_SpinBox_DrivingAid_AutoReverse", "Auto Reverse"},
    {"APP_SpinBox_DrivingAid_AutoPit", "Auto Pit"},
    {"APP_SpinBox_DrivingAid_Invulnerability", "Invulnerable"},
};
// The championship's and the race's settings share this page, so the race's captions begin with
// "Race". Without that, two rows would both be "Fuel Usage" and their gizmos would have the same
// name.
constexpr OptionRow kRulesRows[] = {
    {"APP_SpinBox_RaceCond_CH_FlagRules", "Flag Rules"},
    {"APP_SpinBox_GameOpt_CH_FuelUsage", "Fuel Usage"},
    {"APP_SpinBox_GameOpt_CH_TireWear", "Tyre Wear"},
    {"APP_SpinBox_CH_MechFail_MechFailure", "Failures"},
    {"APP_SpinBox_GameOpt_BasicRules", "Race Preset"},
    {"APP_SpinBox_GameOpt_Opponents", "Race Opponents"},
    {"APP_SpinBox_GameOpt_QRStartPos", "Race Start Position"},
    {"APP_SpinBox_GameOpt_FuelUsage", "Race Fuel Usage"},
    {"APP_SpinBox_GameOpt_TireWear", "Race Tyre Wear"},
    {"APP_SpinBox_MechFail_MechFailure", "Race Failures"},
    {"APP_SpinBox_RaceCond_FlagRules", "Race Flag Rules"},
};
// Reached from the game options.
constexpr OptionRow kMoreRows[] = {
    {"APP_SpinBox_GameOpt_SpeechContent", "Commentary"},
    {"APP_SpinBox_Replay_InstantReplay_Length", "Instant Replay"},
    {"APP_ToggleButton_Replay", "Record Replays"},
    {"APP_SpinBox_GraphOpt_EnvironmentalMapping", "Reflections"},
    {"APP_SpinBox_GraphOpt_Groove", "Groove"},
    {"APP_SpinBox_GraphOpt_MovingSWheel", "Steering Wheel"},
};
constexpr OptionRow kFeedbackRows[] = {
    {"APP_SpinBox_ForceFB_ControlType", "Device"},
    {"APP_SpinBox_ForceFB_DetailLevel", "Effects Level"},
    {"APP_SpinBox_Control_ForceFeedbackFX", "Effects Preset"},
    {"APP_SpinBox_ForceFB_SteeringVibeType", "Steer Wave"},
    {"APP_SpinBox_ForceFB_RumbleStripVibeType", "Kerb Wave"},
    {"APP_SpinBox_ForceFB_BrakeVibrationType", "Brake Wave"},
    {"APP_SpinBox_ForceFB_BrakingFXAxis", "Brake Effect On"},
    {"APP_SpinBox_ForceFB_ThrottleVibeType", "Throttle Wave"},
    {"APP_SpinBox_ForceFB_ThrottleFXAxis", "Throttle Effect On"},
};
// Reached from the rules: the rules of the game mode chosen on the first row, and the season's and the
// online races' own.
constexpr OptionRow kConditionRows[] = {
    {"APP_SpinBox_GameOpt_GameModeSelect", "Rules Of"},
    {"APP_SpinBox_RaceCond_FormationLap", "Formation Lap"},
    {"APP_SpinBox_RaceCond_Weather", "Weather"},
    {"APP_SpinBox_CH_NumOpponents", "Season Opponents"},
    {"APP_SpinBox_GameOpt_MP_FuelUsage", "Online Fuel Usage"},
    {"APP_SpinBox_GameOpt_MP_TireWear", "Online Tyre Wear"},
    {"APP_Spinbox_MP_MechFail_MechFailure", "Online Failures"},
    {"APP_SpinBox_RaceCond_MP_FlagRules", "Online Flag Rules"},
};
// The side buttons beside a page's Back.
constexpr int kLeftSide = 20;
// Mirrors the left side: the button ends 20 pixels before the right edge of the screen.
constexpr int kRightSide = kScreenWidth - 20 - kMenuButtonWidth;
// Expands to two initialisers, the array and its length, for the fields rows and rowCount. It
// needs the array itself, since sizeof on a pointer would give a wrong count.
#define ROWS(list) list, static_cast<int>(sizeof list / sizeof list[0])
// The order counts. A page's index is the number that OptionPage and OptionRowName take, and for
// the first four it also sets the place of the button on the options menu.
constexpr OptionPageLayout kOptionPages[] = {
    {"GAME OPTIONS", "Game", "Game options", ROWS(kGameRows), nullptr, 0},
    {"DISPLAY OPTIONS", "Display", "Display", ROWS(kDisplayRows), nullptr, 0},
    {"DIFFICULTY OPTIONS", "Difficulty", "Driving aids", ROWS(kDifficultyRows), nullptr, 0},
    {"RULES OPTIONS", "Rules", "Championship and race rules", ROWS(kRulesRows), nullptr, 0},
    {"MORE OPTIONS", "More", "Commentary, replays and details", ROWS(kMoreRows), "GAME OPTIONS", kLeftSide},
    {"FORCE FEEDBACK DEVICE", "Feedback", "Force feedback", ROWS(kFeedbackRows), "GAME OPTIONS", kRightSide},
    {"RACE CONDITIONS", "Conditions", "Race conditions", ROWS(kConditionRows), "RULES OPTIONS", kRightSide},
};
#undef ROWS
constexpr int kOptionPageCount = static_cast<int>(sizeof kOptionPages / sizeof kOptionPages[0]);
// The pages with an entry on the options menu come first.
constexpr int kMenuPageCount = 4;
// Stops the build if a side page stands among the first four or a menu page after them. Menu
// buttons are placed by table index and Sound and Controls by kMenuPageCount, so a wrong order
// would leave a gap or put two entries in one place. Adding a menu page means raising
// kMenuPageCount too.
static_assert([] {
    for (int i = 0; i < kOptionPageCount; ++i) {
        if ((kOptionPages[i].from == nullptr) != (i < kMenuPageCount)) {
            return false;
        }
    }
    return true;
}());
// The options menu: Profiles, then the option pages, one button each, Sound, Controls and Sensitivity, all
// above Back.
constexpr int kEntryPitch = 44;

MenuPoint Centre(int left, int top) {
    return {left + kMenuButtonWidth / 2, top + kMenuButtonHeight / 2};
}

// The values go through snprintf's variable arguments, so pass numbers and C strings, never a
// std::string. Each call can add at most 767 characters; longer text is cut without notice, which
// is why long blocks are written in several calls.
void Append(std::string& script, const char* format, auto... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// A gizmo's block up to its actions (the caller closes it).
void AppendGizmo(std::string& script, const char* type, const char* name, int left, int top, const char* set,
                 const char* caption, const char* toolTip) {
    // Ends after the tool tip with the block still open. A caller without actions adds one closing
    // brace, and one with actions adds the ACTIONS block first.
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n"
           "TOOLTIP=\"%s\"\n",
           type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, set, caption, toolTip);
}

void AppendPageButton(std::string& script, const char* name, int top, const char* caption, const char* page,
                      const char* toolTip) {
    AppendGizmo(script, "Generic_Button_Normal", name, kFieldLeft, top, "MENUBUTTON", caption, toolTip);
    // Of the two closing braces the first ends ACTIONS and the second the gizmo that AppendGizmo
    // left open.
    Append(script, "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n", page);
}

void AppendLabel(std::string& script, const char* name, int top, const char* caption) {
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(100,%d,600,30)\n"
           "ATTRIBUTESET=\"MENUTEXT\"\nCAPTION1=\"%s\"\n}\n",
           name, top, caption);
}

// A page that names an enter target has Enter click it: the one button that confirms what was typed.
void BeginPage(std::string& script, const char* name, const char* escTarget, const char* title,
               const char* enterTarget = nullptr) {
    // Leaves the page's block open after the title, so each caller must add the closing brace once
    // its gizmos are written.
    Append(script, "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"%s\"\n", name, name,
           escTarget);
    if (enterTarget != nullptr) {
        Append(script, "ENTERTARGET=\"%s\"\n", enterTarget);
    }
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
           "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"%s\"\n}\n",
           name, title);
}

// A notice over the profile page: a line and the way back to it.
void AppendNotice(std::string& script, const char* page, const char* line) {
    // Used as the page's Escape target and as the button's name, so that Escape does the same as a
    // click on OK.
    const std::string ok = std::string(page) + " OK";
    BeginPage(script, page, ok.c_str(), "Profiles");
    AppendLabel(script, (std::string(page) + " TEXT").c_str(), 250, line);
    AppendPageButton(script, ok.c_str(), kNoticeTop, "OK", "PROFILES", "Back to the profiles");
    script += "}\n";
}

Image SpinRows() {
    // One picture with the six states stacked, 480 by 168. State n starts at 28n, the same sum
    // that BuildOptionsAttributeSets uses to cut out its frames, so the forward pressed state, 4,
    // lies from 112 to 140 in both.
    Image image(kSpinWidth, kSpinHeight * kSpinStates);
    for (int state = 0; state < kSpinStates; ++state) {
        const int top = state * kSpinHeight;
        // The edge colour fills the whole row and the next fill covers all but one pixel on each
        // side, which leaves a frame.
        image.Fill(0, top, kSpinWidth, kSpinHeight, kSpinEdges[state]);
        image.Fill(1, top + 1, kSpinWidth - 2, kSpinHeight - 2, kSpinFill);
        // The pressed half lights up.
        if (state == 3) {
            // Lights x 1 to 249 and leaves the frame visible. The other half is lit from 250 to
            // 478, so the two meet at kSpinSplit.
            image.Fill(1, top + 1, kSpinSplit - 1, kSpinHeight - 2, 0xFF20304A);
        } else if (state == 4) {
            image.Fill(kSpinSplit, top + 1, kSpinWidth - kSpinSplit - 1, kSpinHeight - 2, 0xFF20304A);
        }
    }
    return image;
}

// The car picture of a profile whose car has no icon: a low body on two wheels.
Image DefaultCarIcon() {
    Image image(kProfileCarWidth, kProfileCarHeight, 0xFF101A2C);
    // Later fills cover earlier ones, so the order matters: the window must come after the upper
    // body, and the wheels come last because their tops, from 62, overlap the body, which reaches
    // down to 67.
    image.Fill(30, 45, 140, 22, 0xFF6080B0);
    image.Fill(80, 32, 50, 14, 0xFF6080B0);
    image.Fill(90, 35, 24, 9, 0xFF203050);
    image.Fill(45, 62, 24, 18, 0xFF202020);
    image.Fill(130, 62, 24, 18, 0xFF202020);
    return image;
}

} // namespace

// The chooser has two points because each half of it acts differently: a quarter and three
// quarters of the width fall in the middle of the halves that MENUCHOOSER splits at half the
// width. Delete and the notices' OK share a top but are on different pages.
ProfilePagePoints ProfilePage() {
    ProfilePagePoints points{};
    points.profilesEntry = Centre(kFieldLeft, kEntryTop);
    points.chooserBack = {kFieldLeft + kMenuButtonWidth / 4, kChooserTop + kMenuButtonHeight / 2};
    points.chooserForward = {kFieldLeft + 3 * kMenuButtonWidth / 4, kChooserTop + kMenuButtonHeight / 2};
    points.nameField = Centre(kFieldLeft, kNameTop);
    points.addButton = Centre(kFieldLeft, kAddTop);
    points.deleteButton = Centre(kFieldLeft, kDeleteTop);
    points.backButton = Centre(kFieldLeft, kBackTop);
    points.noticeButton = Centre(kFieldLeft, kNoticeTop);
    return points;
}

int OptionPageCount() {
    return kOptionPageCount;
}

// An index outside the table gives value-initialised points, not an error, so a caller can tell a
// bad index by the row count of 0.
OptionPagePoints OptionPage(int page) {
    OptionPagePoints points{};
    if (page < 0 || page >= kOptionPageCount) {
        return points;
    }
    const OptionPageLayout& layout = kOptionPages[page];
    points.name = layout.name;
    points.from = layout.from != nullptr ? layout.from : "OPTIONS";
    points.caption = layout.entry;
    // A side page's button stands in the Back row of the page that opens it. A menu page's button
    // stands in the column, one place further down than its index because Profiles comes first:
    // page 1, Display, is at 170 + 2 * 44 = 258.
    points.entry = layout.from != nullptr ? Centre(layout.entryLeft, kBackTop)
                                          : Centre(kFieldLeft, kEntryTop + (page + 1) * kEntryPitch);
    points.rowCount = layout.rowCount;
    points.backButton = Centre(kFieldLeft, kBackTop);
    return points;
}

// Gives the name under which BuildOptionsPages writes the row's gizmo, such as "GAME OPTIONS
// Units". Both join page name and caption with one space and must stay alike. An index out of
// range gives an empty string.
std::string OptionRowName(int page, int row) {
    if (page < 0 || page >= kOptionPageCount || row < 0 || row >= kOptionPages[page].rowCount) {
        return {};
    }
    return std::string(kOptionPages[page].name) + " " + kOptionPages[page].rows[row].caption;
}

// Aims at the middle of the half that is meant: x is 160 + 365 = 525 forward and 160 + 125 = 285
// back. For row 2 y is 150 + 60 + 14 = 224. The row is not checked against any page's count.
MenuPoint OptionRowPoint(int row, bool forward) {
    const int x = forward ? kSpinLeft + (kSpinSplit + kSpinWidth) / 2 : kSpinLeft + kSpinSplit / 2;
    return {x, kSpinTop + row * kSpinPitch + kSpinHeight / 2};
}

std::string BuildOptionsAttributeSets() {
    std::string script;
    // A text field: the normal button frame, the text inset.
    Append(script,
           "ATTRIBUTESET=\"MENUFIELD\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\nOFFSET_PAIR=(12,10)\n"
           "OFFSET_PAIR=(%d,%d)\n",
           kMenuButtonWidth, kMenuButtonHeight, kMenuButtonWidth - 12, kMenuButtonHeight - 6);
    // LOCATION takes top, bottom, left and right within the picture, unlike the POS-W-H order of
    // the gizmos. The last two braces close the frame and the set.
    Append(script, "FRAME=STATE0\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"BUTTONS.BMP\"\n}\n}\n\n",
           kMenuButtonHeight, kMenuButtonWidth);
    // The chooser: point 0 splits the back and forward halves, 1 and 2 bound it, 3 places the text, the
    // points after them are the rows of its menu (right button).
    Append(script,
           "ATTRIBUTESET=\"MENUCHOOSER\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\nFONT2=\"MENUFONTHI.BMP\"\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(0,0)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(16,10)\n",
           kMenuButtonWidth, kMenuButtonHeight, kMenuButtonWidth / 2, kMenuButtonHeight / 2, kMenuButtonWidth,
           kMenuButtonHeight);
    // Four menu rows, 24 apart, the first starting 6 pixels below the button's lower edge.
    for (int row = 0; row < 4; ++row) {
        Append(script, "OFFSET_PAIR=(16,%d)\n", kMenuButtonHeight + 6 + row * 24);
    }
    // Ten states but only two different frames: states 1 and 2 use the second button picture in
    // BUTTONS.BMP, and the others use the first.
    for (int state = 0; state < 10; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"BUTTONS.BMP\"\n}\n", state,
               state == 1 || state == 2 ? kMenuButtonHeight : 0,
               state == 1 || state == 2 ? 2 * kMenuButtonHeight : kMenuButtonHeight, kMenuButtonWidth);
    }
    script += "}\n\n";
    // An option spin box: its label right-aligned on the left, its value on the right (FONT2, FONT1; FONT3
    // for a value the machine may be too slow for), over its row picture.
    Append(script,
           "ATTRIBUTESET=\"MENUSPIN\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\nFONT2=\"MENUFONTHI.BMP\"\n"
           "FONT3=\"MENUFONTHI.BMP\"\n"
           "OFFSET_PAIR=(%d,4)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(10,4)\nOFFSET_PAIR=(%d,%d)\n",
           kSpinWidth, kSpinHeight, kSpinSplit + 10, kSpinWidth - 10, kSpinHeight, kSpinSplit - 10,
           kSpinHeight);
    for (int state = 0; state < kSpinStates; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"SPINROW.BMP\"\n}\n", state,
               state * kSpinHeight, (state + 1) * kSpinHeight, kSpinWidth);
    }
    script += "}\n\n";
    return script + BuildControlsAttributeSets();
}

bool AddOptionsPictures(MasPacker& packer) {
    // The first picture that cannot be added ends the chain, so the later ones are not tried and
    // the result is false. SPINROW.BMP must keep the name that the MENUSPIN frames refer to.
    return packer.Add("SPINROW.BMP", EncodeBmp(SpinRows(), BmpFormat::k24), true) &&
           packer.Add("DFCarIcon.bmp", EncodeBmp(DefaultCarIcon(), BmpFormat::k24), true) &&
           AddControlsPictures(packer);
}

std::string BuildOptionsPages() {
    std::string script;
    BeginPage(script, "OPTIONS", "OPTIONS BACK", "Options");
    AppendPageButton(script, "OPTIONS PROFILES", kEntryTop, "Profiles", "PROFILES",
                     "Create, choose and delete");
    // The index runs over the whole table, side pages included, and is the same one that
    // OptionPage uses for its entry point. Skipping leaves no gaps because the side pages come
    // last.
    for (int i = 0; i < kOptionPageCount; ++i) {
        const OptionPageLayout& page = kOptionPages[i];
        if (page.from != nullptr) {
            continue;
        }
        AppendPageButton(script, (std::string("OPTIONS ") + page.entry).c_str(),
                         kEntryTop + (i + 1) * kEntryPitch, page.entry, page.name, page.title);
    }
    // With four menu pages Sound comes to 170 + 5 * 44 = 390 and the controls' entries start at
    // 434. One more at the same pitch starts at 478, and the next would be at 522, on top of Back.
    script += BuildSoundEntry(kEntryTop + (kMenuPageCount + 1) * kEntryPitch);
    script += BuildControlsEntries(kEntryTop + (kMenuPageCount + 2) * kEntryPitch, kEntryPitch);
    AppendPageButton(script, "OPTIONS BACK", kBackTop, "Back", "MAIN MENU", "Back to the main menu");
    script += "}\n";

    // Enter clicks ADD PROFILE here, so a typed name can be confirmed from the keyboard.
    BeginPage(script, "PROFILES", "PROFILES BACK", "Profiles", "ADD PROFILE");
    // The list itself, hidden: the chooser shows it.
    Append(script,
           "GIZMO=\"APP_Unique_SpinBox_ProfileWithHelmet\"\n{\nNAME=\"PROFILE LIST\"\n"
           "POS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUFIELD\"\n}\n",
           kFieldLeft, kChooserTop, kMenuButtonWidth, kMenuButtonHeight);
    AppendLabel(script, "PROFILE CHOOSER LABEL", kChooserTop - 34, "Profile in use");
    // Stands in exactly the same rectangle as the hidden list above. The caption is left empty
    // because the script has no text of its own to show there.
    AppendGizmo(script, "APP_DropDownSpinbox_PlayerProfile", "PROFILE CHOOSER", kFieldLeft, kChooserTop,
                "MENUCHOOSER", "", "Left half: previous profile; right half: next");
    script += "}\n";
    AppendLabel(script, "PROFILE NAME LABEL", kNameTop - 34, "New profile name");
    AppendGizmo(script, "Zorv_TextInput_NewProfileName", "PROFILE NAME", kFieldLeft, kNameTop, "MENUFIELD",
                "", "Click and type a name");
    script += "}\n";
    AppendGizmo(script, "APP_Button_AddProfile", "ADD PROFILE", kFieldLeft, kAddTop, "MENUBUTTON",
                "Add Profile", "Make a profile of the name typed above");
    script += "}\n";
    AppendGizmo(script, "APP_Button_DeleteProfile", "DELETE PROFILE", kFieldLeft, kDeleteTop, "MENUBUTTON",
                "Delete Profile", "Delete the profile in use");
    script += "}\n";
    // The car of the profile in use, right of the chooser.
    Append(script,
           "GIZMO=\"APP_Picture_DriverDisplay\"\n{\nNAME=\"PROFILE CAR\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "TOOLTIP=\"The car of this profile\"\n}\n",
           kFieldLeft + kMenuButtonWidth + 30, kChooserTop, kProfileCarWidth, kProfileCarHeight);
    script += BuildFlagPageEntry();
    script += BuildProfilePageCareer();
    AppendPageButton(script, "PROFILES BACK", kBackTop, "Back", "OPTIONS", "Back to the options");
    script += "}\n";

    for (const OptionPageLayout& page : kOptionPages) {
        const std::string back = std::string(page.name) + " BACK";
        BeginPage(script, page.name, back.c_str(), page.title);
        for (int row = 0; row < page.rowCount; ++row) {
            Append(
                script,
                "GIZMO=\"%s\"\n{\nNAME=\"%s %s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUSPIN\"\n"
                "CAPTION1=\"%s\"\nCAPTION2=\"r\"\nTOOLTIP=\"Click the value for the next, the name for the "
                "previous\"\n}\n",
                page.rows[row].type, page.name, page.rows[row].caption, kSpinLeft,
                kSpinTop + row * kSpinPitch, kSpinWidth, kSpinHeight, page.rows[row].caption);
        }
        script += BuildAdvancedEntry(page.name);
        // Goes through the whole table again for the pages that name this one as their opener.
        // GAME OPTIONS gets More on the left and Feedback on the right, RULES OPTIONS gets
        // Conditions, and the others get none.
        for (const OptionPageLayout& side : kOptionPages) {
            // Converted to std::string to compare the text; two char pointers would only compare
            // addresses.
            if (side.from != nullptr && std::string(side.from) == page.name) {
                // The button's name has the same form as a row's, such as "GAME OPTIONS More", so
                // the entry caption must differ from every row caption on that page.
                AppendGizmo(script, "Generic_Button_Normal",
                            (std::string(page.name) + " " + side.entry).c_str(), side.entryLeft, kBackTop,
                            "MENUBUTTON", side.entry, side.title);
                Append(script, "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n", side.name);
            }
        }
        // Returns to the page that opened this one, so a side page goes back to its option page
        // and not straight to the options menu.
        AppendPageButton(script, back.c_str(), kBackTop, "Back", page.from != nullptr ? page.from : "OPTIONS",
                         "Back");
        script += "}\n";
    }

    script += BuildControlsPages();
    // A player without a profile of their own names one here before anything else: no way back, and the
    // field takes the keys as the page opens.
    BeginPage(script, "POPUP_ADDPROFILE_FORCED", "", "Welcome", "ADD PROFILE FORCED OK");
    AppendLabel(script, "ADD PROFILE FORCED LABEL", kNameTop - 34, "Type your name for your profile");
    AppendGizmo(script, "Zorv_TextInput_NewProfileName", "ADD PROFILE FORCED", kFieldLeft, kNameTop,
                "MENUFIELD", "", "Type a name");
    script += "}\n";
    AppendGizmo(script, "APP_Button_AddProfile", "ADD PROFILE FORCED OK", kFieldLeft, kAddTop, "MENUBUTTON",
                "Add Profile", "Make your profile and go on");
    // Unlike ADD PROFILE on the profile page, this button also names a page to go to. The first
    // brace ends ACTIONS, the second the gizmo, and the line after closes the page.
    script += "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"MAIN MENU\"\n}\n}\n";
    script += "}\n";
    // No button written here leads to these two notices, so their names are what others must use
    // to show them; keep the names when changing the texts.
    AppendNotice(script, "PROFILE EXISTS PAGE", "A profile of that name exists.");
    AppendNotice(script, "PROFILE DAMAGED PAGE", "This profile is damaged: choose, add or delete one.");
    return script;
}

} // namespace tools
