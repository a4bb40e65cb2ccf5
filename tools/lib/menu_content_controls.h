#pragma once

#include <string>
#include <vector>

#include "lib/menu_content.h"

// The demo menus' controls page: the list of controls and their bindings, and the prompt page a click on a
// row opens.
namespace tools {

class MasPacker;

// The list's box on the 800 x 600 menu screen, the options menu's entry to the page and its Back button.
struct ControlsPagePoints {
    MenuPoint entry; // on the options menu
    int listLeft;
    int listTop;
    int listWidth;
    int listHeight;
    MenuPoint backButton;
};
ControlsPagePoints ControlsPage();
// The settings page: its entry on the options menu, and a point on row i's slider track at a fraction of it
// (0 its left end, 1 its right end).
MenuPoint ControlSettingsEntry();
// The sound page ("SOUND OPTIONS", its entry "OPTIONS Sound" on the options menu): the volumes' sliders on
// its first rows (row i's slider is named SoundRowName(i), its track as ControlSettingsTrack's row i), then
// the sound channels' spin box ("SOUND OPTIONS Channels") and Back.
struct SoundPagePoints {
    int volumeCount;
    MenuPoint channels;
    MenuPoint backButton;
};
SoundPagePoints SoundPage();
std::string SoundRowName(int row);
// The options menu's entry to the sound page, at the top given.
std::string BuildSoundEntry(int top);
MenuPoint ControlSettingsTrack(int row, float fraction);
int ControlSettingsRowCount();
// The name of the slider on row i.
std::string ControlSettingsRowName(int row);
// A point inside the first row of the list (the first control, Accelerate) as the list starts.
MenuPoint ControlsFirstRow();

// The controls page's input-test button and the two halves of its controls preset.
MenuPoint ControlsTestInputButton();
MenuPoint ControlsPresetPoint(bool forward);
// The controller pages (0 and 1): their entries on the sensitivity page, their names, and their rows (the
// sensitivity lock, the eight sensitivities, the dead-zone lock, the eight dead zones) by the gizmos' names;
// the box's down arrow and the end of its scroll bar. Under the box: the all-axes sliders ("<page> ALL
// SENSITIVITY", "<page> ALL DEAD ZONE").
MenuPoint ControllerPageEntry(int controller);
const char* ControllerPageName(int controller);
int ControllerRowCount();
std::string ControllerRowName(int controller, int row);
MenuPoint ControllerBoxDownArrow();
MenuPoint ControllerBoxBarEnd();
// The force-feedback pages: their entry on the sensitivity page, and their sliders by name and page.
MenuPoint ForceFeedbackEntry();
int ForceFeedbackRowCount();
std::string ForceFeedbackRowName(int row);
const char* ForceFeedbackPageOf(int row);

// The advanced pages: a settings box of spin boxes and sliders each (difficulty, rules, display), entered by
// the button "Advanced" of an options page; rows named "<page> <caption>", the box's rows first.
struct AdvancedPagePoints {
    const char* from;
    const char* name;
    int rowCount;    // in the box
    int belowCount;  // sliders of the page under the box
    MenuPoint entry; // on the options page
};
int AdvancedPageCount();
AdvancedPagePoints AdvancedPage(int i);
std::string AdvancedRowName(int i, int row);
// The "Advanced" button of an options page; "" for a page without one.
std::string BuildAdvancedEntry(const char* optionsPage);
// A page of a settings box (of that type) and its rows, each "<page> <caption>" in its attribute set; Back to
// the page given.
struct SettingsBoxRow {
    std::string type;
    std::string caption;
    const char* set;
};
std::string BuildSettingsBoxPage(const char* page, const char* title, const char* boxType,
                                 const std::vector<SettingsBoxRow>& rows, const char* backPage);

bool AddControlsPictures(MasPacker& packer);
std::string BuildControlsAttributeSets();
// The options menu's entries (buttons from the top given down, the pitch apart), the pages "CONTROLS
// OPTIONS" (with the controls preset and the way to "INPUT TEST"), "POPUP_CONTROL_SET", "CONTROL SETTINGS"
// (the keyboard rates and the speed-sensitive steering as sliders, the ways to the controller and
// force-feedback pages), the controller pages, the force-feedback pages and the advanced pages.
std::string BuildControlsEntries(int top, int pitch);
std::string BuildControlsPages();

} // namespace tools
