#pragma once

#include <string>

#include "lib/menu_content.h"

// The demo menus' replay pages: the list of saved replays with play and delete (and its confirmation), and
// the viewer's page over a replay being played.
namespace tools {

class MasPacker;

// Centres of the replay pages' parts on the 800 x 600 menu screen.
struct ReplayPagePoints {
    MenuPoint firstRow; // the list's first row
    MenuPoint playButton;
    MenuPoint deleteButton;  // to the confirmation
    MenuPoint confirmDelete; // on the confirmation: delete
    MenuPoint keepButton;    // on the confirmation: keep the replay
    MenuPoint backButton;
    // The viewer.
    MenuPoint toStart;
    MenuPoint rewind;
    MenuPoint pause;
    MenuPoint play;
    MenuPoint fastForward;
    MenuPoint toEnd;
    MenuPoint watch;
    MenuPoint mainMenu;
    // The position slider's track: its left and right ends and its middle height.
    int sliderLeft;
    int sliderRight;
    int sliderY;
};
ReplayPagePoints ReplayPage();

// The attribute sets of the pages (before the layers).
std::string BuildReplayAttributeSets();
// "REPLAYS" and "REPLAY DELETE CONFIRM", of the main layer.
std::string BuildReplayPages();
// "REPLAY VIEWER", of the session layer.
std::string BuildReplayViewerPage();
// The sliders' track, fill and knob.
bool AddReplayPictures(MasPacker& packer);

} // namespace tools
