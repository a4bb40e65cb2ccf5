#pragma once

#include <string>

#include "lib/menu_content.h"

namespace tools {
class MasPacker;
}

// The garage's part of the demo menus, reached from the session monitor's Garage button: the adjusters page
// ("GARAGE": three columns of setting spin boxes, the estimates, the car turning on its display, and the
// buttons to the setups page and back to the monitor), the setups page ("GARAGE SETUPS": the folder and
// setup lists, the name field, load, save, delete and the car's default setup, the notepad), the readings
// page ("GARAGE READINGS": the last run's temperatures and disc wear) and the overwrite question and
// damaged-file notice.
namespace tools {

constexpr int kGarageColumns = 3;

// The session monitor's Garage button.
MenuPoint MenuGarageButton();
// A point on the spin box of that catalogue type on the adjusters page: on its value (the next value) or on
// its label (the previous one); {0, 0} for a type the page does not show.
MenuPoint GarageSettingPoint(const char* type, bool forward);
// The adjusters page's buttons: to the setups page and back to the monitor.
MenuPoint GarageSetupsButton();
MenuPoint GarageBackButton();
// The car display under the middle column of the adjusters page.
struct GarageBox {
    int left;
    int top;
    int width;
    int height;
};
GarageBox GarageCarDisplay();
// The notepad's box on the setups page (its scroll bar at its right edge).
GarageBox GarageNotepadBox();
// The player's car on the main page, right of its buttons.
GarageBox MainPageCarDisplay();
// The setups page: the name field, load, save, delete, back to the adjusters; the folder and setup lists
// stand where the circuit page has its first two lists (kMenuListLefts 0 and 1), their rows lines of text.
MenuPoint GarageNameField();
MenuPoint GarageLoadButton();
MenuPoint GarageSaveButton();
MenuPoint GarageDeleteButton();
// The car's default setup, under Delete; under it the button that makes a setup the track's own, the bin a
// setup is dragged to for deleting, and (at the bottom, middle) the telemetry viewer's button.
MenuPoint GarageDefaultButton();
MenuPoint GarageAutoLoadButton();
MenuPoint GarageBinButton();
MenuPoint GarageTelemetryButton();
MenuPoint GarageAdjustButton();
// The setups page's way to the readings page (the engine's, tyres' and brakes' temperatures and the discs'
// wear), whose own button back is where the setups page has Adjust.
MenuPoint GarageReadingsButton();
// A point on the notepad of the setups page, on its first line.
MenuPoint GarageNotepadPoint();
// The overwrite question's Yes and No, and the damaged-file notice's OK.
MenuPoint GarageOverwriteYes();
MenuPoint GarageOverwriteNo();
MenuPoint GarageNoticeOk();

// The attribute set of the setting spin boxes (before the layers).
void AppendGarageAttributeSets(std::string& script);
// The Garage button of the session monitor.
void AppendGarageEntry(std::string& script);
// The garage pages of the session layer.
void AppendGaragePages(std::string& script);
// The player's car turning on the main page.
void AppendMainPageCar(std::string& script);
// The setup lists' file and folder icons.
bool AddGaragePictures(MasPacker& packer);

} // namespace tools
