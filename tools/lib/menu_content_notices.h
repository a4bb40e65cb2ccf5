#pragma once

#include <string>

#include "lib/menu_content.h"

// The demo menus' notice pop-up: the modal layer "NOTICES" with the page "FILE NOTICE", which the game puts
// up over whatever page is shown to tell the player what is wrong with their own files (a damaged profile,
// career file or configuration), and its picture.
namespace tools {

class MasPacker;

// The pop-up's picture, centred on the 800 x 600 menu screen: width and height.
constexpr int kNoticeSize[2] = {760, 520};

// The notice's text box on the menu screen: left, top, width, height.
struct NoticeBoxRect {
    int left;
    int top;
    int width;
    int height;
};
NoticeBoxRect MenuNoticeBox();
// The centre of the pop-up's OK, which takes it down and goes back to the page under it.
MenuPoint MenuNoticeOkButton();

bool AddNoticePictures(MasPacker& packer);
// The layer, after the others: its page, title, text box, OK (also Enter's and Escape's) and tool tip.
std::string BuildNoticeLayer();

} // namespace tools
