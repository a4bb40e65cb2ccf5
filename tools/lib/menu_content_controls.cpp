#include "lib/menu_content_controls.h"

#include <cstdio>

#include "lib/images.h"
#include "lib/mas_packer.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kFieldLeft = (kScreenWidth - kMenuButtonWidth) / 2;
constexpr int kListWidth = 480;
constexpr int kListHeight = 300;
constexpr int kListLeft = (kScreenWidth - kListWidth) / 2;
constexpr int kListTop = 160;
// The scroll bar runs down the right edge: the rows lie left of it, the thumb on it.
constexpr int kBarInset = 16;
constexpr int kThumbWidth = 8;
constexpr int kThumbHeight = 24;
constexpr int kBackTop = 520;
constexpr int kEntryTop = 420;
constexpr int kSettingsEntryTop = 470;
// The settings page's slider rows: the label right-aligned left of the track, the value right of it.
constexpr int kSliderWidth = 480;
constexpr int kSliderHeight = 28;
constexpr int kSliderLeft = (kScreenWidth - kSliderWidth) / 2;
constexpr int kSliderTop = 160;
constexpr int kSliderPitch = 40;
constexpr int kTrackLeft = 260;
constexpr int kTrackRight = 420;
constexpr int kKnobWidth = 10;
constexpr int kKnobHeight = 20;
struct SliderLine {
    const char* type;
    const char* caption;
};
constexpr SliderLine kSliderRows[] = {
    {"APP_Slider_GameOpt_KeyboardSteering", "Keyboard steering"},
    {"APP_Slider_GameOpt_KeyboardThrottle", "Keyboard throttle"},
    {"APP_Slider_GameOpt_KeyboardBrake", "Keyboard brake"},
    {"APP_Slider_GameOpt_JoystickSensAllAxis", "Controller sensitivity"},
    {"APP_Slider_GameOpt_JoystickDeadAllAxis", "Controller dead zone"},
};
constexpr int kSliderRowCount = static_cast<int>(sizeof kSliderRows / sizeof kSliderRows[0]);
constexpr uint32_t kPanelEdge = 0xFF6080B0;
constexpr uint32_t kPanelFill = 0xFF101A2C;

MenuPoint Centre(int left, int top) {
    return {left + kMenuButtonWidth / 2, top + kMenuButtonHeight / 2};
}

void Append(std::string& script, const char* format, auto... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

Image ControlPanel() {
    Image image(kListWidth, kListHeight, kPanelEdge);
    image.Fill(2, 2, kListWidth - 4, kListHeight - 4, kPanelFill);
    // The scroll bar's track.
    image.Fill(kListWidth - kBarInset - 1, 8, kThumbWidth + 2, kListHeight - 16, 0xFF20304A);
    return image;
}

Image SliderRow() {
    Image image(kSliderWidth, kSliderHeight, 0xFF304060);
    image.Fill(1, 1, kSliderWidth - 2, kSliderHeight - 2, kPanelFill);
    image.Fill(kTrackLeft, kSliderHeight / 2 - 2, kTrackRight - kTrackLeft, 4, kPanelEdge);
    return image;
}

Image SliderKnob() {
    Image image(kKnobWidth, kKnobHeight, 0xFFE0E8FF);
    image.Fill(2, 2, kKnobWidth - 4, kKnobHeight - 4, 0xFFFFD040);
    return image;
}

void AppendButton(std::string& script, const char* name, int top, const char* caption, const char* page,
                  const char* toolTip) {
    Append(script,
           "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET="
           "\"MENUBUTTON\"\n"
           "CAPTION1=\"%s\"\nTOOLTIP=\"%s\"\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n}\n",
           name, kFieldLeft, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip, page);
}

void AppendLine(std::string& script, const char* type, const char* name, int top, const char* caption) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(100,%d,600,30)\nATTRIBUTESET=\"MENUTEXT\"\n"
           "CAPTION1=\"%s\"\n}\n",
           type, name, top, caption);
}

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

} // namespace

ControlsPagePoints ControlsPage() {
    return {Centre(kFieldLeft, kEntryTop), kListLeft, kListTop, kListWidth, kListHeight,
            Centre(kFieldLeft, kBackTop)};
}

MenuPoint ControlSettingsEntry() {
    return Centre(kFieldLeft, kSettingsEntryTop);
}

MenuPoint ControlSettingsTrack(int row, float fraction) {
    const float x = static_cast<float>(kTrackLeft) + fraction * static_cast<float>(kTrackRight - kTrackLeft);
    return {kSliderLeft + static_cast<int>(x + 0.5f), kSliderTop + row * kSliderPitch + kSliderHeight / 2};
}

int ControlSettingsRowCount() {
    return kSliderRowCount;
}

std::string ControlSettingsRowName(int row) {
    return row >= 0 && row < kSliderRowCount ? std::string("SETTING ") + kSliderRows[row].caption : "";
}

MenuPoint ControlsFirstRow() {
    // The list keeps a margin of a fortieth of its height (and 2 pixels) above its rows; any height inside
    // the first row's top pixels is the first row whatever the font's height.
    return {kListLeft + kListWidth / 3, kListTop + kListHeight / 40 + 4};
}

bool AddControlsPictures(MasPacker& packer) {
    return packer.Add("CONTROLPANEL.BMP", EncodeBmp(ControlPanel(), BmpFormat::k24), true) &&
           packer.Add("SLIDERROW.BMP", EncodeBmp(SliderRow(), BmpFormat::k24), true) &&
           packer.Add("SLIDERKNOB.BMP", EncodeBmp(SliderKnob(), BmpFormat::k24), true);
}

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
    Append(script, "FRAME=STATE3\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"LISTTHUMB.BMP\"\n}\n}\n\n", kThumbHeight,
           kThumbWidth);
    // A setting slider: points 0 and 1 bound the track, 2 is unused, 3 and 4 box the value, 5 ends the
    // label; frame 0 the row (so that the whole row takes the pointer), 2 the knob.
    Append(script,
           "ATTRIBUTESET=\"MENUSLIDER\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONTHI.BMP\"\nFONT2=\"MENUFONT.BMP\"\n"
           "OFFSET_PAIR=(%d,2)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(10,4)\nOFFSET_PAIR=(%d,4)\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(%d,4)\n",
           kSliderWidth, kSliderHeight, kTrackLeft, kTrackRight, kSliderHeight - 2, kTrackRight + 10,
           kSliderWidth - 4, kSliderHeight - 4, kTrackLeft - 16);
    Append(script, "FRAME=STATE0\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"SLIDERROW.BMP\"\n}\n", kSliderHeight,
           kSliderWidth);
    Append(script, "FRAME=STATE2\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"SLIDERKNOB.BMP\"\n}\n}\n\n", kKnobHeight,
           kKnobWidth);
    return script;
}

std::string BuildControlsEntries(int top, int pitch) {
    std::string script;
    AppendButton(script, "OPTIONS Controls", top, "Controls", "CONTROLS OPTIONS",
                 "The keys and controllers that drive");
    AppendButton(script, "OPTIONS Control Settings", top + pitch, "Sensitivity", "CONTROL SETTINGS",
                 "Keyboard rates, controller sensitivity and dead zone");
    return script;
}

std::string BuildControlsPages() {
    std::string script;
    BeginPage(script, "CONTROLS OPTIONS", "CONTROLS OPTIONS BACK", "Controls");
    AppendLine(script, "Generic_Text_Align_Center", "CONTROLS HINT", kListTop - 36,
               "Click a control, then press its key or move its controller");
    // Columns: the control's name, then its binding.
    Append(script,
           "GIZMO=\"APP_Unique_SelBox_ControlConfigList\"\n{\nNAME=\"CONTROL LIST\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"CONTROLLIST\"\nCAPTION2=\"10 250\"\nTOOLTIP=\"Click a control to bind it\"\n}\n",
           kListLeft, kListTop, kListWidth, kListHeight);
    AppendButton(script, "CONTROLS OPTIONS BACK", kBackTop, "Back", "OPTIONS", "Back to the options");
    script += "}\n";

    // No Escape target: Escape is a key the prompt takes (it unbinds the control).
    BeginPage(script, "POPUP_CONTROL_SET", nullptr, "Controls");
    AppendLine(script, "APP_TextValue_ControlConfigQuery", "CONTROL QUERY", 260, "");
    script += "}\n";

    BeginPage(script, "CONTROL SETTINGS", "CONTROL SETTINGS BACK", "Sensitivity");
    for (int row = 0; row < kSliderRowCount; ++row) {
        Append(script,
               "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUSLIDER\"\n"
               "CAPTION1=\"%s\"\nTOOLTIP=\"Drag the knob\"\n}\n",
               kSliderRows[row].type, ControlSettingsRowName(row).c_str(), kSliderLeft,
               kSliderTop + row * kSliderPitch, kSliderWidth, kSliderHeight, kSliderRows[row].caption);
    }
    AppendButton(script, "CONTROL SETTINGS BACK", kBackTop, "Back", "OPTIONS", "Back to the options");
    script += "}\n";
    return script;
}

} // namespace tools
