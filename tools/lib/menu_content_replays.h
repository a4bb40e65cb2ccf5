#pragma once

#include <string>

#include "lib/menu_content.h"

// The demo menus' replay pages: the list of saved replays with play, delete (and its confirmation) and
// rename (its page and the question before replacing another replay), and the viewer's page over a replay
// being played.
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
    MenuPoint renameButton;  // to the rename page
    MenuPoint nameField;     // on the rename page: the new name
    MenuPoint confirmRename; // on the rename page and the overwrite question: rename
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
    // The replay's picture: left, top, width and height.
    struct {
        int left;
        int top;
        int width;
        int height;
    } display;
};
ReplayPagePoints ReplayPage();

// The attribute sets of the pages (before the layers).
std::string BuildReplayAttributeSets();
// "REPLAYS", "REPLAY DELETE CONFIRM", "REPLAY RENAME" and "REPLAY OVERWRITE CONFIRM", of the main layer.
std::string BuildReplayPages();
// "REPLAY VIEWER", of the session layer.
std::string BuildReplayViewerPage();
// The sliders' track, fill and knob.
bool AddReplayPictures(MasPacker& packer);

} // namespace tools
