/*
 * Builds the menu script text, the bitmaps and the click positions for the controls, sensitivity,
 * sound, force-feedback, controller-axis and advanced option pages. Constant tables hold the rows,
 * and the Build functions walk them through the Append helpers, which add text blocks to one
 * growing string. Those blocks are tied together by name: a gizmo names its attribute set, an
 * attribute set names its bitmap, and AddControlsPictures packs bitmaps under those names. The
 * functions that return points and row names use the same tables and layout constants as the
 * script, so a caller finds a gizmo where the script placed it. No state is kept between calls, so
 * a layout change belongs in the constants and not in a single function.
 */
#include "lib/menu_content_controls.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

// Positions are pixels on a screen 800 wide, and centred items derive their left edge from it: a
// 480 wide list starts at (800 - 480) / 2 = 160.
constexpr int kScreenWidth = 800;
constexpr int kFieldLeft = (kScreenWidth - kMenuButtonWidth) / 2;
constexpr int kListWidth = 480;
constexpr int kListHeight = 300;
constexpr int kListLeft = (kScreenWidth - kListWidth) / 2;
constexpr int kListTop = 160;
// The scroll bar runs down the right edge: the rows lie left of it, the thumb on it.
constexpr int kBarInset = 16;
// The thumb's size is also its frame's size in the CONTROLLIST set, and ControlPanel draws the
// track two pixels wider than the thumb, so a change here reaches both.
constexpr int kThumbWidth = 8;
constexpr int kThumbHeight = 24;
// The row shared by the Back buttons and the side buttons. Page content has to end above it: the
// lowest force-feedback slider, for example, ends at 140 + 9 * 34 + 28 = 474.
constexpr int kBackTop = 520;
// The options menu's last entries (the options page places them: BuildControlsEntries).
constexpr int kEntryTop = 434;
// ControlSettingsEntry clicks here while BuildControlsEntries writes the button at top + pitch, so
// the two agree only for a top of 434 and a pitch of 478 - 434 = 44.
constexpr int kSettingsEntryTop = 478;
// The settings page's slider rows: the label right-aligned left of the track, the value right of it.
constexpr int kSliderWidth = 480;
constexpr int kSliderHeight = 28;
constexpr int kSliderLeft = (kScreenWidth - kSliderWidth) / 2;
// Row i of the settings and sound pages starts at 160 + 40 * i. ControlSettingsTrack computes its
// points from the same two numbers.
constexpr int kSliderTop = 160;
constexpr int kSliderPitch = 40;
// Track ends are measured from the row's left edge, not the screen's. The row picture, the
// attribute set's points and ControlSettingsTrack all use them, so the drawn track and the track
// that takes the knob stay the same 150 pixels.
constexpr int kTrackLeft = 260;
constexpr int kTrackRight = 410;
constexpr int kKnobWidth = 10;
constexpr int kKnobHeight = 20;
// The value is centred in its box, which starts 5 pixels right of where the knob reaches at the track's end
// and is 10 wider than "100%" (the widest value the knob can stand beside there): a value is always at least
// a knob's width clear of the knob.
constexpr int kValueLeft = kTrackRight + kKnobWidth / 2 + 5;
// With the left edge at 410 + 5 + 5 = 420, the value's box is 476 - 420 = 56 pixels wide. Widening
// the knob or moving the track's end narrows it.
constexpr int kValueRight = kSliderWidth - 4;
// The type is written as the gizmo's type. The caption is the visible label and also the end of
// the gizmo's name, so rewording a caption renames the gizmo, and captions within one table must
// differ.
struct SliderLine {
    const char* type;
    const char* caption;
};
// There is room for one more row: a sixth would start at 160 + 5 * 40 = 360 and end at 388, just
// above the controller buttons at 400. A seventh would start on top of them.
constexpr SliderLine kSliderRows[] = {
    {"APP_Slider_GameOpt_KeyboardSteering", "Keyboard steering"},
    {"APP_Slider_GameOpt_KeyboardThrottle", "Keyboard throttle"},
    {"APP_Slider_GameOpt_KeyboardBrake", "Keyboard brake"},
    {"APP_Slider_GameOpt_KeyboardClutch", "Keyboard clutch"},
    {"APP_Slider_DrivingAid_SpeedSensitivity", "Steering by speed"},
};
// Taken from the table's size, so the page, the name lookup and ControlSettingsRowCount follow
// when a row is added or removed.
constexpr int kSliderRowCount = static_cast<int>(sizeof kSliderRows / sizeof kSliderRows[0]);
// The sound page: the volumes as sliders, then the number of sounds played at once.
constexpr SliderLine kVolumeRows[] = {
    {"APP_Slider_Sound_AnnouncerVolume", "Announcer"},
    {"APP_Slider_Sound_EngineVolume", "Engines"},
    {"APP_Slider_Sound_MusicVolume", "Music"},
    {"APP_Slider_Sound_SoundFXVolume", "Effects"},
};
// This count also places the Channels spin box, which sits in the slot after the last volume: 160
// + 4 * 40 = 320.
constexpr int kVolumeRowCount = static_cast<int>(sizeof kVolumeRows / sizeof kVolumeRows[0]);
// The controller pages: a settings box whose rows are the lock boxes and the per-axis sliders. The box's
// panel holds the view on the left and the scroll bar with its arrows on the right.
constexpr int kBoxLeft = 140;
// The box's frame stands clear of the title's stripe.
constexpr int kBoxTop = kTitleLineTop + kTitleLineHeight + 6;
constexpr int kBoxWidth = 520;
constexpr int kBoxHeight = 340;
// A box with sliders of its own page below it.
constexpr int kShortBoxHeight = 272;
// The inset serves as the margin around the view, as the scroll bar's distance from the box's top
// and bottom, and as the gap between a short box and the sliders below it.
constexpr int kViewInset = 10;
constexpr int kRowGap = 6;
// The bar starts at 10 + 480 + 4 = 494 and ends at 514, inside the 520 wide box. The view ends at
// 492, so two pixels stay free between the view and the bar.
constexpr int kBarLeft = kViewInset + kSliderWidth + 4;
constexpr int kBarWidth = 20;
// The height of the area that takes a click on an arrow. Half of it is the number of pixel lines
// in the drawn arrow, which is smaller than the area around it.
constexpr int kArrowHeight = 20;
constexpr int kBoxThumbHeight = 24;
// Each name goes into the slider's gizmo type as well as into its name and caption, so the
// spelling is not only for display. The number of names must equal kAxisCount, which bounds the
// indexing.
constexpr const char* kAxisNames[] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};
constexpr int kAxisCount = 8;
// Per controller: the page, its box, its entry on the sensitivity page, the type names' stems.
struct ControllerPage {
    // The page's name is also the start of the name of every row on it, so ControllerRowName
    // changes along with it.
    const char* page;
    const char* box;
    const char* entryName;
    // Used twice: as the caption of the button on the sensitivity page and as the title of the
    // page that button opens.
    const char* caption;
    const char* stem; // "Joystick" or "Joystick2"
    const char* sensitivityLock;
    const char* deadZoneLock;
    const char* allSensitivity; // the sliders under the box: every axis at once
    const char* allDeadZone;
};
// The order is the controller index taken by ControllerPageEntry, ControllerPageName and
// ControllerRowName, so index 0 is the entry with the stem "Joystick".
constexpr ControllerPage kControllerPages[] = {
    {"CONTROLLER ONE AXES", "APP_Unique_ScrollBox_AdvJoystickOne", "CONTROL SETTINGS Controller 1",
     "Controller 1 axes", "Joystick", "APP_Unique_CheckBox_Controls_JoyOneSensLock",
     "APP_Unique_CheckBox_Controls_JoyOneDeadLock", "APP_Slider_GameOpt_JoystickSensAllAxis",
     "APP_Slider_GameOpt_JoystickDeadAllAxis"},
    {"CONTROLLER TWO AXES", "APP_Unique_ScrollBox_AdvJoystickTwo", "CONTROL SETTINGS Controller 2",
     "Controller 2 axes", "Joystick2", "APP_Unique_CheckBox_Controls_JoyTwoSensLock",
     "APP_Unique_CheckBox_Controls_JoyTwoDeadLock", "APP_Slider_GameOpt_Joystick2SensAllAxis",
     "APP_Slider_GameOpt_Joystick2DeadAllAxis"},
};
// Written by hand, so it has to be changed with the table above. It bounds the loops over the
// table and the range checks of the name functions.
constexpr int kControllerPageCount = 2;
// Two lock rows and two sets of eight sliders: 2 + 2 * 8 = 18. Row 0 is the sensitivity lock, 1 to
// 8 the sensitivities, 9 the dead-zone lock and 10 to 17 the dead zones.
constexpr int kAxisRowCount = 2 + 2 * kAxisCount;
// The force-feedback pages: the strength (with its direction) first, then the effects' ranges.
constexpr SliderLine kForceRows[] = {
    {"APP_Slider_ForceFeedBackStrength", "Strength"},
    {"APP_Slider_ForceFeedBackSteeringForce", "Steer force curve"},
    {"APP_Slider_ForceFeedBackSteeringForceInputMax", "Steer force input"},
    {"APP_Slider_ForceFeedBackSteeringDamper", "Steer damper"},
    {"APP_Slider_ForceFeedBackSteeringDamperSat", "Damper saturation"},
    {"APP_Slider_ForceFeedBackSteeringVibeMag", "Steer vibration"},
    {"APP_Slider_ForceFeedBackSteeringVibration", "Steer vibe freq."},
    {"APP_Slider_ForceFeedBackJoltMagnitude", "Jolts"},
    {"APP_Slider_ForceFeedBackRumbleStripMag", "Kerb rumble"},
    {"APP_Slider_ForceFeedBackRumbleStripVibe", "Kerb rumble freq."},
    {"APP_Slider_ForceFeedBackRumbleStripPullFactor", "Kerb pull"},
    {"APP_Slider_ForceFeedBackBrakeVibeMag", "Brake vibration"},
    {"APP_Slider_ForceFeedBackBrakeVibration", "Brake vibe freq."},
    {"APP_Slider_ForceFeedBackThrottleVibeMag", "Throttle vibration"},
    {"APP_Slider_ForceFeedBackThrottleVibration", "Throttle vibe freq."},
    {"APP_Slider_ForceFeedBackSpringCoefficientNeg", "Spring left 1"},
    {"APP_Slider_ForceFeedBackSpringCoefficientPos", "Spring right 1"},
    {"APP_Slider_ForceFeedBackSpringCoeffNegJoy2", "Spring left 2"},
    {"APP_Slider_ForceFeedBackSpringCoeffPosJoy2", "Spring right 2"},
};
constexpr int kForceRowCount = static_cast<int>(sizeof kForceRows / sizeof kForceRows[0]);
// Ten rows at a pitch of 34 end at 474, above the Back row at 520. The two pages hold up to 20
// rows and the table has 19, so one more fits before a third page is needed.
constexpr int kForceRowsPerPage = 10;
// The index is the row number divided by kForceRowsPerPage, so the order here must match the order
// in which the rows fill the pages.
constexpr const char* kForcePages[] = {"FORCE FEEDBACK", "FORCE FEEDBACK EFFECTS"};
constexpr int kForceTop = 140;
constexpr int kForcePitch = 34;
// The advanced pages: each a settings box of spin boxes and sliders, reached from an options page.
struct AdvancedRow {
    // The type and the slider flag have to agree, because the flag alone chooses the attribute
    // set: MENUSLIDER when true, MENUSPIN when false.
    const char* type;
    const char* caption;
    bool slider;
};
constexpr AdvancedRow kAdvancedDifficultyRows[] = {
    {"APP_SpinBox_DrivingAid_SteeringHelp", "Steering Help", false},
    {"APP_SpinBox_DrivingAid_ThrottleControl", "Throttle Control", false},
    {"APP_SpinBox_DrivingAid_BrakingPoint", "Braking Help", false},
    {"APP_SpinBox_DrivingAid_AntilockBrakes", "Antilock Brakes", false},
    {"APP_SpinBox_DrivingAid_DrivingAssist", "Stability", false},
    {"APP_SpinBox_DrivingAid_SpinRecovery", "Spin Recovery", false},
    {"APP_SpinBox_DrivingAid_OppositeLock", "Opposite Lock", false},
    {"APP_SpinBox_DrivingAid_ShiftMode", "Auto Shifting", false},
    {"APP_SpinBox_DrivingAid_AutoClutch", "Auto Clutch", false},
    {"APP_SpinBox_DrivingAid_AutoReverse", "Auto Reverse", false},
    {"APP_SpinBox_DrivingAid_AutoPit", "Auto Pit", false},
    {"APP_SpinBox_DrivingAid_Invulnerability", "Invulnerable", false},
    {"APP_Slider_GameOpt_AIDriverStrength", "AI strength", true},
    {"APP_Slider_GameOpt_AIDriverAggression", "AI realism", true},
    {"APP_Slider_GameOpt_DamageMultiplier", "Damage", true},
};
constexpr AdvancedRow kAdvancedRulesRows[] = {
    {"APP_SpinBox_GameOpt_Opponents", "Opponents", false},
    {"APP_SpinBox_GameOpt_QRStartPos", "Start Position", false},
    {"APP_SpinBox_GameOpt_FuelUsage", "Fuel Usage", false},
    {"APP_SpinBox_GameOpt_TireWear", "Tyre Wear", false},
    {"APP_SpinBox_MechFail_MechFailure", "Failures", false},
    {"APP_SpinBox_RaceCond_FlagRules", "Flag Rules", false},
    {"APP_SpinBox_GameOpt_PrivateTestDay", "Private Test Day", false},
    {"APP_Slider_GameOpt_RaceLength", "Race length", true},
};
// Rows for the space under the box. Having such rows makes the page use the short box, and their
// numbers go on after the box's rows: with 8 rows in the box, these are rows 8 and 9 for
// AdvancedRowName.
constexpr AdvancedRow kAdvancedRulesBelow[] = {
    {"APP_Slider_GameOpt_CH_RaceLength", "Season race length", true},
    {"APP_Slider_GameOpt_MP_RaceLength", "Online race length", true},
};
constexpr AdvancedRow kAdvancedDisplayRows[] = {
    {"APP_SpinBox_GameOpt_HUD", "HUD", false},
    {"App_SpinBox_GameOpt_MessageCenterDetail", "Messages", false},
    {"APP_SpinBox_GameOpt_PlayMovies", "Movies", false},
    {"APP_SpinBox_GameOpt_Units", "Units", false},
    {"APP_SpinBox_GameOpt_KPH_or_MPH", "Speed Units", false},
    {"APP_SpinBox_GraphOpt_BroadcastOverlay", "TV Overlay", false},
    {"APP_SpinBox_GraphOpt_CockPit", "In Car Dash", false},
    {"APP_SpinBox_GraphOpt_Lighting", "Lighting", false},
    {"APP_SpinBox_GraphOpt_Rearveiw", "Rearview", false},
    {"APP_SpinBox_GraphOpt_Shadows", "Shadows", false},
    {"APP_SpinBox_GraphOpt_Specular", "Specular", false},
    {"APP_SpinBox_GraphOpt_StartingView", "Starting View", false},
    {"APP_SpinBox_Video_TrackDetail", "Track Detail", false},
    {"APP_SpinBox_Video_TextureDetail", "Texture Detail", false},
    {"APP_SpinBox_GraphOpt_PlayerDetail", "Player Detail", false},
    {"APP_SpinBox_GraphOpt_OpponentDetail", "Opponent Detail", false},
    {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", "Pit Crew Detail", false},
    {"APP_SpinBox_GraphOpt_SpecialFX", "Special Effects", false},
    {"APP_SpinBox_GraphOpt_SkidDetail", "Skid Marks", false},
    {"APP_SpinBox_GraphOpt_SmokeDetail", "Smoke", false},
    {"APP_SpinBox_GraphOpt_DustDetail", "Dust", false},
    {"APP_SpinBox_GraphOpt_ParticleDetail", "Particles", false},
};
constexpr AdvancedRow kAdvancedDisplayBelow[] = {
    {"APP_Slider_GraphOpt_LookaheadAngle", "Look into turns", true},
    {"APP_Slider_GraphOpt_HeadPhysics", "Head movement", true},
};
// One entry gives a page, the button that leads to it and the way back. The from page is compared
// as text in BuildAdvancedEntry and is the Back button's target, so it must be spelled as the
// options page's own name.
struct AdvancedPageLayout {
    const char* from; // the options page with the entry
    const char* page;
    const char* title;
    const char* box;
    const AdvancedRow* rows;
    int rowCount;
    // May be null only with a belowCount of 0. The count decides whether the pointer is read, and
    // a page without such rows gets the tall box.
    const AdvancedRow* below;
    int belowCount;
};
// Fills two neighbouring fields, the pointer and its count, from one name so that they cannot
// disagree. The argument must be a real array: for a pointer, sizeof would give the pointer's
// size.
#define ROWS(list) list, static_cast<int>(sizeof list / sizeof list[0])
constexpr AdvancedPageLayout kAdvancedPages[] = {
    {"DIFFICULTY OPTIONS", "ADVANCED DIFFICULTY", "Aids and opponents",
     "APP_Unique_ScrollBox_DifficultyGizmo", ROWS(kAdvancedDifficultyRows), nullptr, 0},
    {"RULES OPTIONS", "ADVANCED RULES", "Race rules", "APP_Unique_ScrollBox_RulesGizmo",
     ROWS(kAdvancedRulesRows), ROWS(kAdvancedRulesBelow)},
    {"DISPLAY OPTIONS", "ADVANCED DISPLAY", "Display and units", "APP_Unique_ScrollBox_AdvDisplay",
     ROWS(kAdvancedDisplayRows), ROWS(kAdvancedDisplayBelow)},
};
#undef ROWS
constexpr int kAdvancedPageCount = static_cast<int>(sizeof kAdvancedPages / sizeof kAdvancedPages[0]);

// The controls page's bottom row: the controls preset over it, the input test left of Back.
constexpr int kPresetTop = 470;
// Left edge of the button beside Back: Test Input, Advanced or Effects, depending on the page.
// AdvancedPage and ControlsTestInputButton return the centre of a button at this edge.
constexpr int kSideButtonLeft = 20;
// The controller buttons stand here and the Force Feedback button 60 pixels lower, at 460, which
// leaves the row at 520 to Back.
constexpr int kSettingsLinksTop = 400;
constexpr uint32_t kPanelEdge = 0xFF6080B0;
constexpr uint32_t kPanelFill = 0xFF101A2C;

// Turns a menu button's top left corner into its middle, the point to click. It holds only for
// gizmos of the standard button size, so the sliders and spin boxes compute their points
// separately.
MenuPoint Centre(int left, int top) {
    return {left + kMenuButtonWidth / 2, top + kMenuButtonHeight / 2};
}

// Formats one block and adds it to the script. The buffer holds 767 characters and snprintf cuts
// what goes beyond, so a block has to stay shorter, or its closing brace is lost. The values pass
// through C variable arguments: a std::string must be handed over as c_str(), and the types must
// match the format, as with printf.
void Append(std::string& script, const char* format, auto... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// The track is drawn one pixel wider than the thumb on either side: it starts at 480 - 16 - 1 =
// 463 and is 10 wide, while the 8 wide thumb starts at 464. It runs from 8 to 292, the same ends
// the CONTROLLIST set gives in its points.
Image ControlPanel() {
    Image image(kListWidth, kListHeight, kPanelEdge);
    image.Fill(2, 2, kListWidth - 4, kListHeight - 4, kPanelFill);
    // The scroll bar's track.
    image.Fill(kListWidth - kBarInset - 1, 8, kThumbWidth + 2, kListHeight - 16, 0xFF20304A);
    return image;
}

// A slider's row with its track; lit, the part of the row drawn left of the knob.
Image SliderRow(bool lit) {
    Image image(kSliderWidth, kSliderHeight, 0xFF304060);
    image.Fill(1, 1, kSliderWidth - 2, kSliderHeight - 2, kPanelFill);
    image.Fill(kTrackLeft, kSliderHeight / 2 - 2, kTrackRight - kTrackLeft, 4, lit ? 0xFFFFD040 : kPanelEdge);
    return image;
}

// The settings box's panel: the view's frame, the scroll bar's track and its two arrows.
Image SettingsPanel(int height) {
    Image image(kBoxWidth, height, kPanelEdge);
    image.Fill(2, 2, kBoxWidth - 4, height - 4, kPanelFill);
    image.Fill(kBarLeft, kViewInset, kBarWidth, height - 2 * kViewInset, 0xFF20304A);
    // Each step draws one line, two pixels wider than the line before: widths 1, 3, 5 up to 19 for
    // the ten steps. The up arrow grows downwards from its tip at y = 14, the down arrow upwards
    // from its tip at height - 15. The widest line covers 495 to 513, within the track.
    for (int step = 0; step < kArrowHeight / 2; ++step) {
        // Up arrow at the track's top, down arrow at its bottom.
        image.Fill(kBarLeft + kBarWidth / 2 - step, kViewInset + 4 + step, 2 * step + 1, 1, 0xFFE0E8FF);
        image.Fill(kBarLeft + kBarWidth / 2 - step, height - kViewInset - 5 - step, 2 * step + 1, 1,
                   0xFFE0E8FF);
    }
    return image;
}

Image BoxThumb() {
    Image image(kBarWidth, kBoxThumbHeight, 0xFFE0E8FF);
    image.Fill(2, 2, kBarWidth - 4, kBoxThumbHeight - 4, 0xFF6080B0);
    return image;
}

// A lock box's row: the row's frame and the box, empty (frame 1) or ticked (frame 0), stacked.
Image CheckRows() {
    Image image(kSliderWidth, 2 * kSliderHeight, 0xFF304060);
    for (int state = 0; state < 2; ++state) {
        const int top = state * kSliderHeight;
        image.Fill(1, top + 1, kSliderWidth - 2, kSliderHeight - 2, kPanelFill);
        // The box spans (8,4) to (28,24) within its row, the same corners the MENUCHECK set gives
        // as its points 0 and 1. Moving the drawing alone would part the picture from the area
        // that is the box.
        image.Fill(8, top + 4, 20, 20, 0xFFE0E8FF);
        image.Fill(10, top + 6, 16, 16, kPanelFill);
        if (state == 0) {
            image.Fill(13, top + 9, 10, 10, 0xFFFFD040);
        }
    }
    return image;
}

Image SliderKnob() {
    Image image(kKnobWidth, kKnobHeight, 0xFFE0E8FF);
    image.Fill(2, 2, kKnobWidth - 4, kKnobHeight - 4, 0xFFFFD040);
    return image;
}

// Writes a button that opens a page when it is released. The tooltip comes last in the parameters
// but before the page in the script, and as all the texts are plain char pointers, the compiler
// does not notice two of them swapped. The name is what a page's Escape target refers to.
void AppendTypedButton(std::string& script, const char* type, const char* name, int left, int top,
                       const char* caption, const char* page, const char* toolTip) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET="
           "\"MENUBUTTON\"\n"
           "CAPTION1=\"%s\"\nTOOLTIP=\"%s\"\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n",
           type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip, page);
}

// The common case of AppendTypedButton: an ordinary button in the centred column, where only the
// height varies.
void AppendButton(std::string& script, const char* name, int top, const char* caption, const char* page,
                  const char* toolTip) {
    AppendTypedButton(script, "Generic_Button_Normal", name, kFieldLeft, top, caption, page, toolTip);
}

// Left and top are the row's corner, not the track's. The name is a std::string because callers
// build it from a page prefix and the caption, while the type and caption come straight from the
// tables.
void AppendSlider(std::string& script, const char* type, const std::string& name, int left, int top,
                  const char* caption) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUSLIDER\"\n"
           "CAPTION1=\"%s\"\nTOOLTIP=\"Drag the knob\"\n}\n",
           type, name.c_str(), left, top, kSliderWidth, kSliderHeight, caption);
}

// The row of the controller page's box at position i (before any scrolling).
int AxisRowTop(int row) {
    return kBoxTop + kViewInset + row * (kSliderHeight + kRowGap);
}

// The text box spans 100 to 700, centred on the 800 wide screen, so a type that centres its text
// shows it in the middle.
void AppendLine(std::string& script, const char* type, const char* name, int top, const char* caption) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(100,%d,600,30)\nATTRIBUTESET=\"MENUTEXT\"\n"
           "CAPTION1=\"%s\"\n}\n",
           type, name, top, caption);
}

// Opens a page with its background and title and leaves its block open: the caller adds the gizmos
// and then the closing brace. The Escape target is the name of a gizmo on the page, here the Back
// button. Null writes no target at all, which is different from an empty name.
void BeginPage(std::string& script, const char* name, const char* escTarget, const char* title) {
    Append(script, "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\n", name, name);
    if (escTarget != nullptr) {
        Append(script, "ESCTARGET=\"%s\"\n", escTarget);
    }
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
           "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"%s\"\n}\n",
           name, title);
}

// A settings box: points 0 to 3 the up and down arrows, 4 and 5 the view (two pixels wider than a row: a
// gizmo's width counts both its edges, and a row that does not fit is not shown), 6 and 7 the scroll bar;
// frames 0 to 4 its panel (whatever its scrolling state), 5 the thumb, 6 and 7 the selection and hover (not
// drawn: the rows are gizmos with looks of their own).
void AppendSettingsBoxSet(std::string& script, const char* name, const char* panel, int height) {
    Append(script,
           "ATTRIBUTESET=\"%s\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,%d)\n",
           name, kBoxWidth, height, kBarLeft, kViewInset, kBarLeft + kBarWidth, kViewInset + kArrowHeight,
           kBarLeft, height - kViewInset - kArrowHeight, kBarLeft + kBarWidth, height - kViewInset,
           kViewInset, kViewInset, kViewInset + kSliderWidth + 2, height - kViewInset, kBarLeft,
           kViewInset + kArrowHeight, kBarLeft + kBarWidth, height - kViewInset - kArrowHeight);
    // The same panel is repeated for the first five frames because a frame's number comes from its
    // position in the text. Leaving one out would move the thumb to another number.
    for (int state = 0; state < 5; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"%s\"\n}\n", state, height,
               kBoxWidth, panel);
    }
    for (int state = 5; state < 8; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"BOXTHUMB.BMP\"\n}\n", state,
               kBoxThumbHeight, kBarWidth);
    }
    script += "}\n\n";
}

// A row of a settings box's page: the gizmo's type, name, caption and attribute set.
struct BoxRow {
    // These three are owned strings because names and types are often put together at run time
    // from temporaries. The set stays a pointer, so it must point to text that lives as long as
    // the row, such as a literal, and must not be null, since it is turned into a std::string for
    // comparison.
    std::string type;
    std::string name;
    std::string caption;
    const char* set;
};

// A page whose settings box (first, so that its panel lies under the rows and the rows it shows take the
// pointer) holds the rows; sliders of the page itself below a short box; Back to the page it came from.
void AppendSettingsBoxPage(std::string& script, const char* page, const char* title, const char* boxType,
                           const std::vector<BoxRow>& rows, const std::vector<BoxRow>& below,
                           const char* backPage) {
    // One string serves as the Escape target and as the Back button's name further down, so Escape
    // and Back cannot come apart. It has to outlive both calls, as they get only its c_str().
    const std::string back = std::string(page) + " BACK";
    BeginPage(script, page, back.c_str(), title);
    // The rows below decide the box's size. Height and attribute set must be switched together,
    // because the set's points and panel are made for one height only.
    const bool shortBox = !below.empty();
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s BOX\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\n"
           "CAPTION2=\"%d 0 l\"\nTOOLTIP=\"Scroll for more\"\n}\n",
           boxType, page, kBoxLeft, kBoxTop, kBoxWidth, shortBox ? kShortBoxHeight : kBoxHeight,
           shortBox ? "SETTINGSBOXSHORT" : "SETTINGSBOX", kRowGap);
    // Places a row at the view's left edge with the size of a slider row, whatever its kind. Spin
    // boxes need an additional CAPTION2 line and a different hint, so the set's name is compared
    // as text, not by pointer: equal literals need not share an address.
    const auto appendRow = [&](const BoxRow& row, int top) {
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n%s"
               "TOOLTIP=\"%s\"\n}\n",
               row.type.c_str(), row.name.c_str(), kBoxLeft + kViewInset, top, kSliderWidth, kSliderHeight,
               row.set, row.caption.c_str(), std::string(row.set) == "MENUSPIN" ? "CAPTION2=\"r\"\n" : "",
               std::string(row.set) == "MENUSPIN" ? "Click the value for the next, the name for the previous"
                                                  : "Drag the knob");
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        appendRow(rows[i], AxisRowTop(static_cast<int>(i)));
    }
    // These rows lie outside the box and do not scroll. They start 10 pixels under it at the same
    // pitch of 34, so two of them end 272 + 10 + 34 + 28 = 344 below the box's top, about where
    // the tall box would end at 340.
    for (size_t i = 0; i < below.size(); ++i) {
        appendRow(below[i],
                  kBoxTop + kShortBoxHeight + kViewInset + static_cast<int>(i) * (kSliderHeight + kRowGap));
    }
    AppendButton(script, back.c_str(), kBackTop, "Back", backPage, "Back");
    script += "}\n";
}

} // namespace

// The first point opens the controls page from the options menu, the next four numbers are the
// list's rectangle on that page, and the last point is its Back button. The first is right only if
// BuildControlsEntries was given a top of 434.
ControlsPagePoints ControlsPage() {
    return {Centre(kFieldLeft, kEntryTop), kListLeft, kListTop, kListWidth, kListHeight,
            Centre(kFieldLeft, kBackTop)};
}

MenuPoint ControlsTestInputButton() {
    return Centre(kSideButtonLeft, kBackTop);
}

// The row starts at x = 160, so forward gives 525 and back gives 285, on either side of the split
// at 160 + 250 = 410. Both lie at y = 470 + 14 = 484.
MenuPoint ControlsPresetPoint(bool forward) {
    // The spin box's label half steps back, its value half forward (the options pages' split at 250).
    return {kSliderLeft + (forward ? 365 : 125), kPresetTop + kSliderHeight / 2};
}

// Controller 0 gets the left button, which starts at 20 + 120 = 140, and any other index the right
// one, whose right edge is as far from the screen's right side. BuildControlsPages places the
// buttons from these points, so there is no second copy of the layout to keep in step.
MenuPoint ControllerPageEntry(int controller) {
    return Centre(controller == 0 ? kSideButtonLeft + 120
                                  : kScreenWidth - kSideButtonLeft - 120 - kMenuButtonWidth,
                  kSettingsLinksTop);
}

// Gives an empty string, not null, for an index outside the table, so the result can be used as
// text without a check.
const char* ControllerPageName(int controller) {
    return controller >= 0 && controller < kControllerPageCount ? kControllerPages[controller].page : "";
}

int ControllerRowCount() {
    return kAxisRowCount;
}

// Splits the 18 rows into their four groups and is also the source of the names in the script, so
// lookup and page agree. For controller 0, row 3 is axis 3 - 1 = 2, "CONTROLLER ONE AXES
// SENSITIVITY Z", and row 12 is axis 12 - 8 - 2 = 2, "CONTROLLER ONE AXES DEAD ZONE Z". An index
// out of range gives an empty name.
std::string ControllerRowName(int controller, int row) {
    if (controller < 0 || controller >= kControllerPageCount || row < 0 || row >= kAxisRowCount) {
        return {};
    }
    const std::string page = kControllerPages[controller].page;
    if (row == 0) {
        return page + " SENSITIVITY LOCK";
    }
    if (row == kAxisCount + 1) {
        return page + " DEAD ZONE LOCK";
    }
    // The lock rows 0 and 9 must have returned before this: row 0 would give axis -1 here, and so
    // would row 9, as 9 - 8 - 2.
    const bool sensitivity = row <= kAxisCount;
    const int axis = sensitivity ? row - 1 : row - kAxisCount - 2;
    return page + (sensitivity ? " SENSITIVITY " : " DEAD ZONE ") + kAxisNames[axis];
}

// Uses the short box's height because the controller pages have sliders under their box. The point
// is x = 140 + 494 + 10 = 644, in the middle of the arrow's area and 20 pixels above the box's
// bottom.
MenuPoint ControllerBoxDownArrow() {
    return {kBoxLeft + kBarLeft + kBarWidth / 2, kBoxTop + kShortBoxHeight - kViewInset - kArrowHeight / 2};
}

// Two pixels above the down arrow's area: that area starts 242 below the box's top and this point
// is at 240, so a press here falls on the scroll bar and not on the arrow.
MenuPoint ControllerBoxBarEnd() {
    return {kBoxLeft + kBarLeft + kBarWidth / 2, kBoxTop + kShortBoxHeight - kViewInset - kArrowHeight - 2};
}

MenuPoint ForceFeedbackEntry() {
    return Centre(kFieldLeft, kSettingsLinksTop + 60);
}

int ForceFeedbackRowCount() {
    return kForceRowCount;
}

// The prefix "FFB " is followed by the caption, so names do not tell which of the two pages a row
// is on; ForceFeedbackPageOf does. An index outside the table gives an empty name.
std::string ForceFeedbackRowName(int row) {
    return row >= 0 && row < kForceRowCount ? std::string("FFB ") + kForceRows[row].caption : "";
}

// Whole division gives the page: rows 0 to 9 are on the first, rows 10 to 18 on the second. The
// row must be in the range 0 to ForceFeedbackRowCount() - 1, as the result is used directly as an
// index.
const char* ForceFeedbackPageOf(int row) {
    return kForcePages[row / kForceRowsPerPage];
}

int AdvancedPageCount() {
    return kAdvancedPageCount;
}

// The point is the Advanced button on the options page named by from, at the place
// BuildAdvancedEntry writes it. The two row counts stay separate so that a caller can tell the
// rows that scroll from those below the box. An index out of range gives an empty result.
AdvancedPagePoints AdvancedPage(int i) {
    if (i < 0 || i >= kAdvancedPageCount) {
        return {};
    }
    const AdvancedPageLayout& layout = kAdvancedPages[i];
    return {layout.from, layout.page, layout.rowCount, layout.belowCount, Centre(kSideButtonLeft, kBackTop)};
}

// Numbers the box's rows first and goes on through the rows below it. On the rules page with 8 and
// 2 rows, row 7 is "ADVANCED RULES Race length", row 8 "ADVANCED RULES Season race length", and
// row 10 gives an empty name. BuildControlsPages names its gizmos through this function.
std::string AdvancedRowName(int i, int row) {
    if (i < 0 || i >= kAdvancedPageCount || row < 0) {
        return {};
    }
    const AdvancedPageLayout& layout = kAdvancedPages[i];
    const AdvancedRow* line =
        row < layout.rowCount
            ? &layout.rows[row]
            : (row < layout.rowCount + layout.belowCount ? &layout.below[row - layout.rowCount] : nullptr);
    return line != nullptr ? std::string(layout.page) + " " + line->caption : "";
}

// Lets other menu code make a page of the same kind from its own rows. The rows are named page,
// space, caption, so captions must differ within a page. Nothing is placed below the box, so such
// a page has the tall one and needs the SETTINGSBOX set.
std::string BuildSettingsBoxPage(const char* page, const char* title, const char* boxType,
                                 const std::vector<SettingsBoxRow>& rows, const char* backPage) {
    std::vector<BoxRow> boxRows;
    for (const SettingsBoxRow& row : rows) {
        boxRows.push_back({row.type, std::string(page) + " " + row.caption, row.caption, row.set});
    }
    std::string script;
    AppendSettingsBoxPage(script, page, title, boxType, boxRows, {}, backPage);
    return script;
}

// Returns the button as text to put inside the options page's own block, or an empty string when
// no advanced page belongs to that page. Two entries with the same from page would put their
// buttons on top of each other, as the place is fixed.
std::string BuildAdvancedEntry(const char* optionsPage) {
    std::string script;
    for (const AdvancedPageLayout& layout : kAdvancedPages) {
        if (std::string(layout.from) == optionsPage) {
            AppendTypedButton(script, "Generic_Button_Normal",
                              (std::string(layout.from) + " ADVANCED").c_str(), kSideButtonLeft, kBackTop,
                              "Advanced", layout.page, layout.title);
        }
    }
    return script;
}

MenuPoint ControlSettingsEntry() {
    return Centre(kFieldLeft, kSettingsEntryTop);
}

SoundPagePoints SoundPage() {
    SoundPagePoints points{};
    points.volumeCount = kVolumeRowCount;
    // The middle of the Channels row, which follows the four volumes: (400, 160 + 4 * 40 + 14) =
    // (400, 334).
    points.channels = {kScreenWidth / 2, kSliderTop + kVolumeRowCount * kSliderPitch + kSliderHeight / 2};
    points.backButton = Centre(kFieldLeft, kBackTop);
    return points;
}

// The names start with the page's name and are used for the sliders in the script too. The
// Channels spin box is not a row here: index 4 gives an empty string.
std::string SoundRowName(int row) {
    return row >= 0 && row < kVolumeRowCount ? std::string("SOUND OPTIONS ") + kVolumeRows[row].caption
                                             : std::string();
}

// The caller chooses the height, because the entry stands in the options menu's column, and puts
// the text inside that page's block.
std::string BuildSoundEntry(int top) {
    std::string script;
    AppendButton(script, "OPTIONS Sound", top, "Sound", "SOUND OPTIONS", "Volumes and sound channels");
    return script;
}

// Gives the screen point at a fraction of a slider's track, 0 for the left end and 1 for the
// right; the fraction is not clamped. Adding 0.5 before the cast rounds to the nearest pixel. Row
// 2 at 0.5 gives x = 160 + 260 + 75 = 495 and y = 160 + 80 + 14 = 254. The sound page's volume
// rows have the same layout, so the points hold there too.
MenuPoint ControlSettingsTrack(int row, float fraction) {
    const float x = static_cast<float>(kTrackLeft) + fraction * static_cast<float>(kTrackRight - kTrackLeft);
    return {kSliderLeft + static_cast<int>(x + 0.5f), kSliderTop + row * kSliderPitch + kSliderHeight / 2};
}

int ControlSettingsRowCount() {
    return kSliderRowCount;
}

// The names have the prefix "SETTING ", not the page's name CONTROL SETTINGS that the buttons on
// the same page start with. An index outside the table gives an empty name.
std::string ControlSettingsRowName(int row) {
    return row >= 0 && row < kSliderRowCount ? std::string("SETTING ") + kSliderRows[row].caption : "";
}

MenuPoint ControlsFirstRow() {
    // The list keeps a margin of a fortieth of its height (and 2 pixels) above its rows; any height inside
    // the first row's top pixels is the first row whatever the font's height.
    return {kListLeft + kListWidth / 3, kListTop + kListHeight / 40 + 4};
}

// Packs the pictures under the names the attribute sets use as surfaces, so a name changed here
// must be changed there as well. The calls are chained with &&: the first failure ends the chain,
// the pictures after it are not added, and the result is false.
bool AddControlsPictures(MasPacker& packer) {
    return packer.Add("CONTROLPANEL.BMP", EncodeBmp(ControlPanel(), BmpFormat::k24), true) &&
           packer.Add("SETTINGSPANEL.BMP", EncodeBmp(SettingsPanel(kBoxHeight), BmpFormat::k24), true) &&
           packer.Add("SETTINGSPANELSHORT.BMP", EncodeBmp(SettingsPanel(kShortBoxHeight), BmpFormat::k24),
                      true) &&
           packer.Add("BOXTHUMB.BMP", EncodeBmp(BoxThumb(), BmpFormat::k24), true) &&
           packer.Add("CHECKROW.BMP", EncodeBmp(CheckRows(), BmpFormat::k24), true) &&
           packer.Add("SLIDERROW.BMP", EncodeBmp(SliderRow(false), BmpFormat::k24), true) &&
           packer.Add("SLIDERROWLIT.BMP", EncodeBmp(SliderRow(true), BmpFormat::k24), true) &&
           packer.Add("MENUKNOB.BMP", EncodeBmp(SliderKnob(), BmpFormat::k24), true);
}

// Defines the looks that the gizmos on these pages refer to by name. The points are written from
// the constants the pictures are drawn with, so drawing and clickable areas move together. A
// LOCATION gives top, bottom, left and right, in this order, as the cuts of the stacked lock-box
// picture show.
std::string BuildControlsAttributeSets() {
    std::string script;
    // Point 0 places the scroll bar (rows lie left of it) and tops its track, point 1 ends the track;
    // frames 0 to 2 the panel (normal, up and down pressed), 3 the thumb.
    Append(script,
           "ATTRIBUTESET=\"CONTROLLIST\"\n{\nSIZE=(%d,%d)\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n"
           "OFFSET_PAIR=(%d,8)\nOFFSET_PAIR=(%d,%d)\n",
           kListWidth, kListHeight, kListWidth - kBarInset, kListWidth - kBarInset, kListHeight - 8);
    for (int state = 0; state < 3; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"CONTROLPANEL.BMP\"\n}\n", state,
               kListHeight, kListWidth);
    }
    // This block ends with two closing braces, one for the frame and one for the attribute set, so
    // no frame can be added after it.
    Append(script, "FRAME=STATE3\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"LISTTHUMB.BMP\"\n}\n}\n\n", kThumbHeight,
           kThumbWidth);
    // A setting slider: points 0 and 1 bound the track, 2 is unused, 3 and 4 box the value, 5 ends the
    // label; frame 0 the row (so that the whole row takes the pointer), 1 the row with its track lit (drawn
    // up to the knob), 2 the knob. Frames are numbered in the order they are written.
    Append(script,
           "ATTRIBUTESET=\"MENUSLIDER\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONTHI.BMP\"\nFONT2=\"MENUFONT.BMP\"\n"
           "OFFSET_PAIR=(%d,2)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(10,4)\nOFFSET_PAIR=(%d,4)\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,4)\n",
           kSliderWidth, kSliderHeight, kTrackLeft, kTrackRight, kSliderHeight - 2, kValueLeft, kValueRight,
           kSliderHeight - 4, kTrackLeft - 16);
    Append(script, "FRAME=STATE0\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"SLIDERROW.BMP\"\n}\n", kSliderHeight,
           kSliderWidth);
    Append(script, "FRAME=STATE1\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"SLIDERROWLIT.BMP\"\n}\n", kSliderHeight,
           kSliderWidth);
    Append(script, "FRAME=STATE2\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"MENUKNOB.BMP\"\n}\n}\n\n", kKnobHeight,
           kKnobWidth);
    AppendSettingsBoxSet(script, "SETTINGSBOX", "SETTINGSPANEL.BMP", kBoxHeight);
    AppendSettingsBoxSet(script, "SETTINGSBOXSHORT", "SETTINGSPANELSHORT.BMP", kShortBoxHeight);
    // A lock box's row: points 0 and 1 the box, 2 and 3 the label; frame 0 ticked, 1 empty.
    Append(script,
           "ATTRIBUTESET=\"MENUCHECK\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONTHI.BMP\"\n"
           "OFFSET_PAIR=(8,4)\nOFFSET_PAIR=(28,24)\nOFFSET_PAIR=(40,4)\nOFFSET_PAIR=(%d,%d)\n",
           kSliderWidth, kSliderHeight, kSliderWidth - 10, kSliderHeight - 4);
    for (int state = 0; state < 2; ++state) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"CHECKROW.BMP\"\n}\n", state,
               state * kSliderHeight, (state + 1) * kSliderHeight, kSliderWidth);
    }
    script += "}\n\n";
    return script;
}

// Returns the two buttons for the options page's block, not a page. The positions come from the
// caller, but ControlsPage and ControlSettingsEntry answer with fixed ones, so the caller's top
// and pitch must give 434 and 478 for those points to hit.
std::string BuildControlsEntries(int top, int pitch) {
    std::string script;
    AppendButton(script, "OPTIONS Controls", top, "Controls", "CONTROLS OPTIONS",
                 "The keys and controllers that drive");
    AppendButton(script, "OPTIONS Control Settings", top + pitch, "Sensitivity", "CONTROL SETTINGS",
                 "Keyboard rates, controller sensitivity and dead zone");
    return script;
}

// Writes twelve whole pages one after another: controls, input test, key prompt, sensitivity,
// sound, two controller pages, three advanced pages and two for force feedback. Each BeginPage has
// to be matched by a closing brace before the next one. The settings-box pages are the exception
// here, as AppendSettingsBoxPage closes them itself.
std::string BuildControlsPages() {
    std::string script;
    BeginPage(script, "CONTROLS OPTIONS", "CONTROLS OPTIONS BACK", "Controls");
    AppendLine(script, "Generic_Text_Align_Center", "CONTROLS HINT", kListTop - 30,
               "Click a control, then press its key or move its controller");
    // Columns: the control's name, then its binding.
    Append(script,
           "GIZMO=\"APP_Unique_SelBox_ControlConfigList\"\n{\nNAME=\"CONTROL LIST\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"CONTROLLIST\"\nCAPTION2=\"10 250\"\nTOOLTIP=\"Click a control to bind it\"\n}\n",
           kListLeft, kListTop, kListWidth, kListHeight);
    Append(script,
           "GIZMO=\"APP_SpinBox_GameOpt_BasicControls\"\n{\nNAME=\"CONTROLS PRESET\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUSPIN\"\nCAPTION1=\"Controls Preset\"\nCAPTION2=\"r\"\n"
           "TOOLTIP=\"Bind every control for the keyboard or a controller at once\"\n}\n",
           kSliderLeft, kPresetTop, kSliderWidth, kSliderHeight);
    AppendTypedButton(script, "APP_Button_TestInputEnter", "CONTROLS TEST INPUT", kSideButtonLeft, kBackTop,
                      "Test Input", "INPUT TEST", "Try the controls as they drive");
    // In a race the way back goes to the session and makes the input system again from the profile.
    AppendTypedButton(script, "APP_Button_BasicControlNav", "CONTROLS OPTIONS BACK", kFieldLeft, kBackTop,
                      "Back", "OPTIONS", "Back to the options");
    script += "}\n";

    BeginPage(script, "INPUT TEST", "INPUT TEST BACK", "Input test");
    AppendLine(script, "Generic_Text_Align_Center", "INPUT TEST HINT", 250,
               "The controls now drive as in a race");
    AppendInputTestPictures(script, 320);
    AppendTypedButton(script, "APP_Button_TestInputExit", "INPUT TEST BACK", kFieldLeft, kBackTop, "Back",
                      "CONTROLS OPTIONS", "Back to the controls");
    script += "}\n";

    // No Escape target: Escape is a key the prompt takes (it unbinds the control).
    BeginPage(script, "POPUP_CONTROL_SET", nullptr, "Controls");
    AppendLine(script, "APP_TextValue_ControlConfigQuery", "CONTROL QUERY", 260, "");
    script += "}\n";

    BeginPage(script, "CONTROL SETTINGS", "CONTROL SETTINGS BACK", "Sensitivity");
    // Writes the same block as AppendSlider but spelled out, so a change to the slider's block has
    // to be made in both places. Names come from ControlSettingsRowName, which keeps lookups and
    // script in step.
    for (int row = 0; row < kSliderRowCount; ++row) {
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUSLIDER\"\n"
               "CAPTION1=\"%s\"\nTOOLTIP=\"Drag the knob\"\n}\n",
               kSliderRows[row].type, ControlSettingsRowName(row).c_str(), kSliderLeft,
               kSliderTop + row * kSliderPitch, kSliderWidth, kSliderHeight, kSliderRows[row].caption);
    }
    for (int c = 0; c < kControllerPageCount; ++c) {
        // The point is the button's middle, so half the width is taken off again to get its left
        // edge. Both sides use the same whole division, so the edge comes back exactly even for an
        // odd width.
        const MenuPoint entry = ControllerPageEntry(c);
        AppendTypedButton(script, "Generic_Button_Normal", kControllerPages[c].entryName,
                          entry.x - kMenuButtonWidth / 2, kSettingsLinksTop, kControllerPages[c].caption,
                          kControllerPages[c].page, "Sensitivity and dead zone of each axis");
    }
    AppendButton(script, "CONTROL SETTINGS Force Feedback", kSettingsLinksTop + 60, "Force Feedback",
                 kForcePages[0], "Strength, direction and effects");
    AppendButton(script, "CONTROL SETTINGS BACK", kBackTop, "Back", "OPTIONS", "Back to the options");
    script += "}\n";

    // The sound page has the settings page's sliders.
    BeginPage(script, "SOUND OPTIONS", "SOUND OPTIONS BACK", "Sound");
    for (int row = 0; row < kVolumeRowCount; ++row) {
        AppendSlider(script, kVolumeRows[row].type, SoundRowName(row), kSliderLeft,
                     kSliderTop + row * kSliderPitch, kVolumeRows[row].caption);
    }
    Append(script,
           "GIZMO=\"APP_SpinBox_Sound_Channels\"\n{\nNAME=\"SOUND OPTIONS Channels\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUSPIN\"\nCAPTION1=\"Channels\"\nCAPTION2=\"r\"\n"
           "TOOLTIP=\"Sounds played at once: click the value for more, the name for fewer\"\n}\n",
           kSliderLeft, kSliderTop + kVolumeRowCount * kSliderPitch, kSliderWidth, kSliderHeight);
    AppendButton(script, "SOUND OPTIONS BACK", kBackTop, "Back", "OPTIONS", "Back to the options");
    script += "}\n";

    for (int c = 0; c < kControllerPageCount; ++c) {
        const ControllerPage& controller = kControllerPages[c];
        std::vector<BoxRow> rows;
        for (int row = 0; row < kAxisRowCount; ++row) {
            const std::string name = ControllerRowName(c, row);
            // The locks come before the sliders they belong to, and the continue keeps them out of
            // the axis arithmetic below, which would give -1 for both.
            if (row == 0 || row == kAxisCount + 1) {
                rows.push_back({row == 0 ? controller.sensitivityLock : controller.deadZoneLock, name,
                                row == 0 ? "Same sensitivity on every axis" : "Same dead zone on every axis",
                                "MENUCHECK"});
                continue;
            }
            const bool sensitivity = row <= kAxisCount;
            const int axis = sensitivity ? row - 1 : row - kAxisCount - 2;
            // Puts the gizmo's type together from the stem, the kind and the axis. For the second
            // controller, row 12 gives "Joystick2" + "Dead" + "Z" + "Axis", that is
            // APP_Slider_GameOpt_Joystick2DeadZAxis.
            rows.push_back({std::string("APP_Slider_GameOpt_") + controller.stem +
                                (sensitivity ? "Sens" : "Dead") + kAxisNames[axis] + "Axis",
                            name, std::string(sensitivity ? "Sensitivity " : "Dead zone ") + kAxisNames[axis],
                            "MENUSLIDER"});
        }
        const std::string page = controller.page;
        // These two act on all axes at once and stay visible while the box scrolls. As the list is
        // never empty, both controller pages have the short box, which ControllerBoxDownArrow and
        // ControllerBoxBarEnd count on.
        const std::vector<BoxRow> below = {
            {controller.allSensitivity, page + " ALL SENSITIVITY", "Sensitivity, all axes", "MENUSLIDER"},
            {controller.allDeadZone, page + " ALL DEAD ZONE", "Dead zone, all axes", "MENUSLIDER"},
        };
        AppendSettingsBoxPage(script, controller.page, controller.caption, controller.box, rows, below,
                              "CONTROL SETTINGS");
    }

    for (int i = 0; i < kAdvancedPageCount; ++i) {
        const AdvancedPageLayout& layout = kAdvancedPages[i];
        std::vector<BoxRow> rows;
        std::vector<BoxRow> below;
        // Runs through both tables with one number, the one AdvancedRowName expects, and sorts
        // each row into the list for the box or the list below it. The order of the tables is
        // therefore the order on the page.
        for (int row = 0; row < layout.rowCount + layout.belowCount; ++row) {
            const AdvancedRow& line =
                row < layout.rowCount ? layout.rows[row] : layout.below[row - layout.rowCount];
            (row < layout.rowCount ? rows : below)
                .push_back({line.type, AdvancedRowName(i, row), line.caption,
                            line.slider ? "MENUSLIDER" : "MENUSPIN"});
        }
        AppendSettingsBoxPage(script, layout.page, layout.title, layout.box, rows, below, layout.from);
    }

    for (int page = 0; page < 2; ++page) {
        const std::string back = std::string(kForcePages[page]) + " BACK";
        BeginPage(script, kForcePages[page], back.c_str(),
                  page == 0 ? "Force feedback" : "Force feedback effects");
        const int first = page * kForceRowsPerPage;
        // The minimum stops the second page at the table's end: it covers rows 10 to min(19, 20) -
        // 1 = 18, nine rows. Positions count from the page's first row, so both pages start at the
        // same height.
        const int last = std::min(kForceRowCount, first + kForceRowsPerPage);
        for (int row = first; row < last; ++row) {
            AppendSlider(script, kForceRows[row].type, ForceFeedbackRowName(row), kSliderLeft,
                         kForceTop + (row - first) * kForcePitch, kForceRows[row].caption);
        }
        // Only the first page has the way on to the effects. Back leads one step at a time, from
        // the effects to the strength page and from there to the sensitivity page.
        if (page == 0) {
            AppendTypedButton(script, "Generic_Button_Normal", "FORCE FEEDBACK MORE", kSideButtonLeft,
                              kBackTop, "Effects", kForcePages[1], "The effects' ranges");
            AppendButton(script, back.c_str(), kBackTop, "Back", "CONTROL SETTINGS",
                         "Back to the sensitivity page");
        } else {
            AppendButton(script, back.c_str(), kBackTop, "Back", kForcePages[0], "Back to the strength");
        }
        script += "}\n";
    }
    return script;
}

} // namespace tools
