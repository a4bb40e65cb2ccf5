/*
 * Writes the script text of the replay pages (list, rename, overwrite and delete questions,
 * viewer), the attribute sets for their small buttons and sliders, and the slider pictures. Each
 * builder starts an empty string, passes it through the small append helpers and returns it, so
 * nothing is shared but the layout constants. ReplayPage computes its points from those same
 * constants, so a moved button moves its click point too. The pieces meet by name only: pages name
 * attribute sets, sets name pictures, and pages name the buttons that Escape and Enter press.
 */
#include "lib/menu_content_replays.h"

#include <cstdio>
#include <iterator>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_weekend.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kLeftColumn = 150;
constexpr int kRightColumn = 410;
constexpr int kButtonTop = 400;
constexpr int kBackTop = 520;
constexpr int kRenameTop = 460;
constexpr int kNameFieldTop = 300;
// The list: name, track, date and length columns.
constexpr int kListLeft = 100;
// The headings start 28 above this and are 26 high, so they end two pixels over the list. The list
// itself ends at 170 + 220 = 390, ten above the buttons at 400.
constexpr int kListTop = 170;
constexpr int kListWidth = 600;
constexpr int kListHeight = 220;
// The viewer.
constexpr int kStatusTop = 140;
constexpr int kSliderLeft = 100;
constexpr int kSliderTop = 180;
constexpr int kSliderWidth = 600;
constexpr int kSliderHeight = 24;
constexpr int kSmallWidth = 100;
// Ten pixels of gap between buttons 100 wide. Six of them from 70 end at 70 + 5 * 110 + 100 = 720,
// inside the 800 wide screen.
constexpr int kSmallPitch = 110;
constexpr int kBarLeft = 70;
constexpr int kBarTop = 230;
constexpr int kMarksTop = 280;
// Below the bars three columns: the standings, the replay's picture (4:3 like the screen, so the cameras'
// angles suit it) and the sound.
constexpr int kColumnsTop = 330;
constexpr int kStandingsLeft = 20;
constexpr int kStandingsWidth = 250;
// The whole field does not fit above the page's buttons: the standings scroll.
constexpr int kStandingsHeight = 140;
constexpr int kDisplayLeft = 285;
constexpr int kDisplayWidth = 240;
// The picture ends at 330 + 180 = 510, ten above the buttons at kBackTop; a taller one would run
// into them.
constexpr int kDisplayHeight = 180;
constexpr int kSoundLeft = 540;
// Leaves room for the captions, which end ten pixels left of the slider, at 620. The value text to
// its right reaches 630 + 120 + 48 = 798, so there is no room to widen or move the sliders right.
constexpr int kVolumeLeft = 630;
constexpr int kVolumeWidth = 120;
constexpr int kVolumeHeight = 20;
// Used for the knob's picture, for the inset of the track in AppendSliderSet and for the slider
// ends in ReplayPage, so all three change together.
constexpr int kKnobWidth = 10;

// The caption is also part of the gizmo's name ("REPLAY " and the caption, as in "REPLAY Start"):
// changing a caption renames the gizmo, and two equal captions would give two gizmos one name.
struct BarButton {
    const char* type;
    const char* caption;
    const char* toolTip;
};
// The order is the order on screen from left to right, and ReplayPage's bar array relies on it:
// entry i here is the button whose centre is stored through bar[i].
constexpr BarButton kPlayBar[] = {
    {"APP_Button_ReplayToBeginning", "Start", "To the start of the replay"},
    {"APP_Button_ReplayRewind", "Rewind", "Backwards; again for faster"},
    {"APP_Button_ReplayStop", "Pause", "Hold the replay"},
    {"APP_Button_ReplayPlay", "Play", "Play at normal speed"},
    {"APP_Button_ReplayFastForward", "Fast", "Forwards faster; again for fastest"},
    {"APP_Button_ReplayToEnd", "End", "To the end of the replay"},
};
constexpr BarButton kMarkBar[] = {
    {"APP_Button_ReplayDropBookmark", "Mark", "Mark this moment"},
    {"APP_Button_ReplayRemoveBookmark", "Unmark", "Remove the marks near this moment"},
    {"APP_Button_ReplayGotoPrevBookmark", "Prev", "To the previous mark"},
    {"APP_Button_ReplayGotoNextBookmark", "Next", "To the next mark"},
    {"APP_Button_ReplayChangeVehicle", "Car", "Watch the next car"},
};
struct Volume {
    const char* type;
    const char* caption;
};
constexpr Volume kVolumes[] = {
    {"APP_Slider_Sound_AnnouncerVolume", "Announcer"},
    {"APP_Slider_Sound_EngineVolume", "Engines"},
    {"APP_Slider_Sound_MusicVolume", "Music"},
    {"APP_Slider_Sound_SoundFXVolume", "Effects"},
};

// The values go through C varargs, so strings must be passed as const char* (c_str()), and each
// must match its format specifier. One call may produce at most 767 characters: snprintf cuts the
// rest without notice, and the block would lose its end.
void Append(std::string& script, const char* format, auto... values) {
    char text[768];
    std::snprintf(text, sizeof text, format, values...);
    script += text;
}

// Only the width can be chosen; the height is taken to be a menu button's, so this does not suit
// sliders or lists. For the first small button, Centre(70, 230, 100) gives x = 70 + 50 = 120.
MenuPoint Centre(int left, int top, int width = kMenuButtonWidth) {
    return {left + width / 2, top + kMenuButtonHeight / 2};
}

// A gizmo's block up to its actions (the caller closes it).
void AppendGizmo(std::string& script, const char* type, const char* name, int left, int top, int width,
                 int height, const char* set, const char* caption, const char* toolTip) {
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n"
           "TOOLTIP=\"%s\"\n",
           type, name, left, top, width, height, set, caption, toolTip);
}

void AppendPageButton(std::string& script, const char* type, const char* name, int left, int top,
                      const char* caption, const char* page, const char* toolTip) {
    AppendGizmo(script, type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, "MENUBUTTON", caption,
                toolTip);
    // Without a page the button gets no ACTIONS block, and what it does rests on its gizmo type
    // alone, as with Play, Watch and Main Menu.
    if (page != nullptr) {
        Append(script, "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n", page);
    }
    script += "}\n";
}

// Writes a complete block, closing brace included, unlike AppendGizmo. The height is fixed at 26.
void AppendText(std::string& script, const char* type, const char* name, int left, int top, int width,
                const char* caption) {
    // The last "%" and the "s" on the next line are one %s: the compiler joins neighbouring
    // literals before snprintf sees them.
    Append(script,
           "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,26)\nATTRIBUTESET=\"MENUTEXT\"\nCAPTION1=\"%"
           "s\"\n}\n",
           type, name, left, top, width, caption);
}

// A page that names an enter target has Enter click it: the one button that confirms what was typed.
void BeginPage(std::string& script, const char* name, const char* surface, const char* escTarget,
               const char* title, const char* enterTarget = nullptr) {
    // The page's block stays open so that gizmos can follow; the caller must end it with "}\n".
    // The Escape and Enter targets are names of buttons on this page, not names of pages.
    Append(script, "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"%s\"\nESCTARGET=\"%s\"\n", name, name, surface,
           escTarget);
    if (enterTarget != nullptr) {
        Append(script, "ENTERTARGET=\"%s\"\n", enterTarget);
    }
    // In the titles' colour and box, as on every other page.
    Append(script,
           "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
           "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"%s\"\n}\n",
           name, title);
}

// A slider's set: the track, its fill and the knob; points 0 and 1 bound the track, 2 and 5 place the label
// (5: right-aligned, ending left of the track), 3 and 4 the value text to the right of it. The track keeps
// half a knob from either end of the gizmo: the knob centred on an end stays inside the gizmo, which is what
// a move redraws, and a click on the gizmo's first pixels is the track's start.
void AppendSliderSet(std::string& script, const char* name, int width, int height) {
    // The pairs are written in the order of their point numbers, so none may be left out or moved.
    // For the volume sliders (120 x 20) they are (5,0), (115,20), (0,5), (128,5), (168,15) and
    // (-10,5).
    Append(script,
           "ATTRIBUTESET=\"%s\"\n{\nSIZE=(%d,%d)\nFONT1=\"GRIDFONT.BMP\"\nFONT2=\"GRIDFONTHI.BMP\"\n"
           "OFFSET_PAIR=(%d,0)\nOFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(0,%d)\nOFFSET_PAIR=(%d,%d)\n"
           "OFFSET_PAIR=(%d,%d)\nOFFSET_PAIR=(-10,%d)\n",
           name, width, height, kKnobWidth / 2, width - kKnobWidth / 2, height, height / 4, width + 8,
           height / 4, width + 48, 3 * height / 4, height / 4);
    const char* pictures[] = {"SLIDERTRACK.BMP", "SLIDERFILL.BMP", "SLIDERKNOB.BMP"};
    // The state number picks the picture: 0 the track, 1 the fill, 2 the knob. LOCATION is top,
    // bottom, left, right, so the volume sliders use just the top left 120 x 20 of pictures drawn
    // for the 600 x 24 position slider.
    for (int s = 0; s < 3; ++s) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"%s\"\n}\n", s, height,
               s == 2 ? kKnobWidth : width, pictures[s]);
    }
    script += "}\n\n";
}

} // namespace

// Points of different pages may coincide: playButton, confirmDelete and confirmRename are one
// spot, and so are deleteButton and keepButton. A point therefore means its button only while that
// button's page is showing.
ReplayPagePoints ReplayPage() {
    // The first row's point comes to (400, 181): 100 + 600 / 2 across, and 170 + 220 / 40 + 2 + 4
    // down.
    ReplayPagePoints points{};
    // The list's margins are a fortieth of its size and two pixels: a little below them is the first row.
    points.firstRow = {kListLeft + kListWidth / 2, kListTop + kListHeight / 40 + 2 + 4};
    points.playButton = Centre(kLeftColumn, kButtonTop);
    points.deleteButton = Centre(kRightColumn, kButtonTop);
    points.confirmDelete = Centre(kLeftColumn, kButtonTop);
    points.keepButton = Centre(kRightColumn, kButtonTop);
    points.backButton = Centre((kScreenWidth - kMenuButtonWidth) / 2, kBackTop);
    points.renameButton = Centre((kScreenWidth - kMenuButtonWidth) / 2, kRenameTop);
    points.nameField = Centre((kScreenWidth - kMenuButtonWidth) / 2, kNameFieldTop);
    points.confirmRename = Centre(kLeftColumn, kButtonTop);
    // Must keep the order of kPlayBar, since the loop below gives the i-th pointer the i-th
    // button's place.
    MenuPoint* bar[] = {&points.toStart, &points.rewind,      &points.pause,
                        &points.play,    &points.fastForward, &points.toEnd};
    for (size_t i = 0; i < std::size(bar); ++i) {
        *bar[i] = Centre(kBarLeft + static_cast<int>(i) * kSmallPitch, kBarTop, kSmallWidth);
    }
    points.watch = Centre(kLeftColumn, kBackTop);
    points.mainMenu = Centre(kRightColumn, kBackTop);
    // The ends of the track, not of the gizmo: 105 and 695, the same half knob inset as points 0
    // and 1 of the slider's set.
    points.sliderLeft = kSliderLeft + kKnobWidth / 2;
    points.sliderRight = kSliderLeft + kSliderWidth - kKnobWidth / 2;
    points.sliderY = kSliderTop + kSliderHeight / 2;
    points.display = {kDisplayLeft, kColumnsTop, kDisplayWidth, kDisplayHeight};
    return points;
}

// Defines SMALLBUTTON, REPLAYSLIDER and VOLUMESLIDER, which the viewer page refers to by name. The
// other sets the pages name, such as MENUBUTTON, MENUTEXT and GARAGESPIN, are not written here and
// must be in the script as well.
std::string BuildReplayAttributeSets() {
    std::string script;
    Append(
        script,
        "ATTRIBUTESET=\"SMALLBUTTON\"\n{\nSIZE=(%d,%d)\nFONT1=\"MENUFONT.BMP\"\nFONT2=\"MENUFONTHI.BMP\"\n",
        kSmallWidth, kMenuButtonHeight);
    // The states lie one below another in BUTTONS.BMP, each kMenuButtonHeight high: state 2 starts
    // two heights down. Only the left 100 columns are taken.
    for (int s = 0; s < kMenuButtonStates; ++s) {
        Append(script, "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"BUTTONS.BMP\"\n}\n", s,
               s * kMenuButtonHeight, (s + 1) * kMenuButtonHeight, kSmallWidth);
    }
    script += "}\n\n";
    AppendSliderSet(script, "REPLAYSLIDER", kSliderWidth, kSliderHeight);
    AppendSliderSet(script, "VOLUMESLIDER", kVolumeWidth, kVolumeHeight);
    return script;
}

std::string BuildReplayPages() {
    std::string script;
    BeginPage(script, "REPLAYS", "MAINBACK.BMP", "REPLAYS BACK", "Replays");
    // Each column's heading over it, at the list's tab stops, below the title's stripe.
    constexpr const char* kHeadings[4] = {"Replay", "Track", "Saved", "Length"};
    // Offsets from the list's left edge, used for the headings and again in the list's CAPTION2,
    // which keeps the two aligned: "Track" stands at 100 + 220 = 320. The narrowest gap, 130,
    // still holds a heading 110 wide.
    constexpr int kStops[4] = {5, 220, 350, 500};
    for (int c = 0; c < 4; ++c) {
        const std::string name = "REPLAYS HEADING " + std::to_string(c);
        AppendText(script, "Generic_Text_Align_Left", name.c_str(), kListLeft + kStops[c], kListTop - 28, 110,
                   kHeadings[c]);
    }
    // More replays than the box shows scroll.
    Append(script,
           "GIZMO=\"APP_Unique_Selbox_ReplayFileList\"\n{\nNAME=\"REPLAY LIST\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"%s\"\nCAPTION2=\"%d %d %d %d\"\nTOOLTIP=\"The saved replays\"\n}\n",
           kListLeft, kListTop, kListWidth, kListHeight, ScrolledGridSet(kListWidth, kListHeight).c_str(),
           kStops[0], kStops[1], kStops[2], kStops[3]);
    AppendPageButton(script, "APP_Button_PlayReplay", "PLAY REPLAY", kLeftColumn, kButtonTop, "Play", nullptr,
                     "Watch the selected replay");
    // This only opens the question; the gizmo type that deletes is on the REPLAY DELETE CONFIRM
    // page.
    AppendPageButton(script, "APP_Button_ToDeleteReplay", "TO DELETE REPLAY", kRightColumn, kButtonTop,
                     "Delete", "REPLAY DELETE CONFIRM", "Delete the selected replay");
    AppendPageButton(script, "APP_Button_ReplayRenameSelect", "TO RENAME REPLAY",
                     (kScreenWidth - kMenuButtonWidth) / 2, kRenameTop, "Rename", "REPLAY RENAME",
                     "Give the selected replay another name");
    AppendPageButton(script, "Generic_Button_Normal", "REPLAYS BACK", (kScreenWidth - kMenuButtonWidth) / 2,
                     kBackTop, "Back", "MAIN MENU", "Back to the main menu");
    // Closes the page that BeginPage opened; the next page must not start before this.
    script += "}\n";

    // The rename page: the field starts with the replay's name; the question when the name is taken.
    BeginPage(script, "REPLAY RENAME", "MAINBACK.BMP", "KEEP REPLAY NAME", "Rename the replay",
              "RENAME REPLAY");
    AppendText(script, "Generic_Text_Align_Center", "REPLAY RENAME TEXT", 100, kNameFieldTop - 40, 600,
               "The new name:");
    // Written out here because AppendGizmo would add a CAPTION1 line, which this field does not
    // have.
    Append(script,
           "GIZMO=\"Zorv_TextInput_RenameReplay\"\n{\nNAME=\"REPLAY NEW NAME\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"MENUFIELD\"\nTOOLTIP=\"Click and type the replay's new name\"\n}\n",
           (kScreenWidth - kMenuButtonWidth) / 2, kNameFieldTop, kMenuButtonWidth, kMenuButtonHeight);
    AppendPageButton(script, "APP_Button_ReplayRenameConfirm", "RENAME REPLAY", kLeftColumn, kButtonTop,
                     "Rename", "REPLAYS", "Rename the replay");
    // Also the page's Escape target: Escape and Cancel both go back to the list by a plain button
    // that does no renaming.
    AppendPageButton(script, "Generic_Button_Normal", "KEEP REPLAY NAME", kRightColumn, kButtonTop, "Cancel",
                     "REPLAYS", "Keep the name");
    script += "}\n";
    // No Enter target is given, here or on the delete page, so Enter is not tied to the button
    // that destroys a file. Escape is tied to the one that keeps it.
    BeginPage(script, "REPLAY OVERWRITE CONFIRM", "MAINBACK.BMP", "KEEP OTHER REPLAY", "Replace the replay?");
    AppendText(script, "Generic_Text_Align_Center", "REPLAY OVERWRITE TEXT", 100, 250, 600,
               "Another replay has that name: it goes for good.");
    // The same gizmo type as RENAME REPLAY on the page before; only the name, the caption and the
    // tooltip tell the two apart in the script.
    AppendPageButton(script, "APP_Button_ReplayRenameConfirm", "REPLACE REPLAY", kLeftColumn, kButtonTop,
                     "Replace", "REPLAYS", "Rename over the other replay");
    AppendPageButton(script, "Generic_Button_Normal", "KEEP OTHER REPLAY", kRightColumn, kButtonTop, "Keep",
                     "REPLAYS", "Keep both replays as they are");
    script += "}\n";

    BeginPage(script, "REPLAY DELETE CONFIRM", "MAINBACK.BMP", "KEEP REPLAY", "Delete the replay?");
    AppendText(script, "Generic_Text_Align_Center", "REPLAY DELETE TEXT", 100, 250, 600,
               "The replay file goes for good.");
    AppendPageButton(script, "APP_Button_DeleteReplay", "DELETE REPLAY", kLeftColumn, kButtonTop, "Delete",
                     "REPLAYS", "Delete the replay");
    AppendPageButton(script, "Generic_Button_Normal", "KEEP REPLAY", kRightColumn, kButtonTop, "Keep",
                     "REPLAYS", "Keep the replay");
    script += "}\n";
    return script;
}

// The Escape target is the Watch button, so Escape on this page goes to the whole screen picture
// and does not leave the replay; that takes the Main Menu button.
std::string BuildReplayViewerPage() {
    std::string script;
    BeginPage(script, "REPLAY VIEWER", "SESSIONBACK.BMP", "REPLAY WATCH", "Replay");
    // The captions of these four are empty because their gizmo types supply the text. The row ends
    // at 140 + 26 = 166, above the slider at 180.
    AppendText(script, "APP_TextValue_ReplayMode", "REPLAY MODE", 60, kStatusTop, 200, "");
    AppendText(script, "APP_TextValue_ReplayCurrentPosition", "REPLAY POSITION", 270, kStatusTop, 120, "");
    AppendText(script, "APP_TextValue_ReplayLength", "REPLAY LENGTH", 400, kStatusTop, 120, "");
    AppendText(script, "APP_TextValue_ReplayCurrentDriver", "REPLAY DRIVER", 530, kStatusTop, 240, "");
    AppendGizmo(script, "APP_Slider_Replay_Position", "REPLAY POSITION SLIDER", kSliderLeft, kSliderTop,
                kSliderWidth, kSliderHeight, "REPLAYSLIDER", "", "Click or drag to move the replay");
    script += "}\n";
    for (size_t i = 0; i < std::size(kPlayBar); ++i) {
        // The temporary string holding the name lives until the call's full expression ends, so
        // its c_str() stays valid while AppendGizmo copies it into the script.
        AppendGizmo(script, kPlayBar[i].type, (std::string("REPLAY ") + kPlayBar[i].caption).c_str(),
                    kBarLeft + static_cast<int>(i) * kSmallPitch, kBarTop, kSmallWidth, kMenuButtonHeight,
                    "SMALLBUTTON", kPlayBar[i].caption, kPlayBar[i].toolTip);
        script += "}\n";
    }
    // The same left edge and pitch as the bar above, so the five buttons stand exactly under its
    // first five.
    for (size_t i = 0; i < std::size(kMarkBar); ++i) {
        AppendGizmo(script, kMarkBar[i].type, (std::string("REPLAY ") + kMarkBar[i].caption).c_str(),
                    kBarLeft + static_cast<int>(i) * kSmallPitch, kMarksTop, kSmallWidth, kMenuButtonHeight,
                    "SMALLBUTTON", kMarkBar[i].caption, kMarkBar[i].toolTip);
        script += "}\n";
    }
    AppendText(script, "Generic_Text_Align_Left", "REPLAY STANDINGS HEADING", kStandingsLeft, kColumnsTop,
               kStandingsWidth, "Standings");
    // The box starts 30 below the column's top to clear the heading and ends at 500.
    // ScrolledGridSet gets the same width and height as the box, so change both together.
    Append(script,
           "GIZMO=\"APP_Selbox_MiniGrid\"\n{\nNAME=\"REPLAY STANDINGS\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "ATTRIBUTESET=\"%s\"\nCAPTION2=\"5 28 160\"\n}\n",
           kStandingsLeft, kColumnsTop + 30, kStandingsWidth, kStandingsHeight,
           ScrolledGridSet(kStandingsWidth, kStandingsHeight).c_str());
    // This rectangle is the one ReplayPage returns as display.
    Append(script,
           "GIZMO=\"APP_Picture_ReplayDisplay\"\n{\nNAME=\"REPLAY PICTURE\"\nPOS-W-H=(%d,%d,%d,%d)\n"
           "TOOLTIP=\"The replay; Watch gives it the whole screen\"\n}\n",
           kDisplayLeft, kColumnsTop, kDisplayWidth, kDisplayHeight);
    AppendText(script, "Generic_Text_Align_Left", "REPLAY SOUND HEADING", kSoundLeft, kColumnsTop, 240,
               "Sound");
    // The sliders are 32 apart from 365 on: 365, 397, 429 and 461. The last ends at 481, nine
    // above the channels box at 490; a fifth one would overlap it.
    for (size_t i = 0; i < std::size(kVolumes); ++i) {
        AppendGizmo(script, kVolumes[i].type, (std::string("REPLAY VOLUME ") + kVolumes[i].caption).c_str(),
                    kVolumeLeft, kColumnsTop + 35 + static_cast<int>(i) * 32, kVolumeWidth, kVolumeHeight,
                    "VOLUMESLIDER", kVolumes[i].caption, "Sound level");
        script += "}\n";
    }
    // The garage's spin box look: the label left, the value right (click it for more, the label for fewer).
    Append(script,
           "GIZMO=\"APP_SpinBox_Sound_Channels\"\n{\nNAME=\"REPLAY SOUND CHANNELS\"\nPOS-W-H=(%d,%d,240,22)\n"
           "ATTRIBUTESET=\"GARAGESPIN\"\nCAPTION1=\"Channels\"\nCAPTION2=\"r\"\n"
           "TOOLTIP=\"Sounds played at once: click the value for more, the name for fewer\"\n}\n",
           kSoundLeft, kColumnsTop + 160);
    AppendPageButton(script, "APP_Button_ReplayMinimize", "REPLAY WATCH", kLeftColumn, kBackTop, "Watch",
                     nullptr, "The replay on the whole screen; Escape brings this page back");
    AppendPageButton(script, "APP_Button_BackToMain", "REPLAY MAIN MENU", kRightColumn, kBackTop, "Main Menu",
                     nullptr, "Leave the replay");
    script += "}\n";
    return script;
}

// The names must match those in AppendSliderSet. The track and fill have the size of the larger
// slider, since the volume sliders cut their part from the same pictures.
bool AddReplayPictures(MasPacker& packer) {
    Image track(kSliderWidth, kSliderHeight, 0xFF6080B0);
    // Leaves a frame one pixel wide in the first colour around the track.
    track.Fill(1, 1, kSliderWidth - 2, kSliderHeight - 2, 0xFF102038);
    Image fill(kSliderWidth, kSliderHeight, 0xFF30507A);
    Image knob(kKnobWidth, kSliderHeight, 0xFFFFD040);
    // Stops at the first picture that cannot be added and returns false; those added before it are
    // not taken out again.
    return packer.Add("SLIDERTRACK.BMP", EncodeBmp(track, BmpFormat::k24), true) &&
           packer.Add("SLIDERFILL.BMP", EncodeBmp(fill, BmpFormat::k24), true) &&
           packer.Add("SLIDERKNOB.BMP", EncodeBmp(knob, BmpFormat::k24), true);
}

} // namespace tools
