#include "lib/menu_content_notices.h"

#include <cstdio>

#include "lib/images.h"
#include "lib/mas_packer.h"

namespace tools {

namespace {

// The page's place on the 800 x 600 screen: the game centres a page on its picture.
constexpr int kNoticePageLeft = (800 - kNoticeSize[0]) / 2;
constexpr int kNoticePageTop = (600 - kNoticeSize[1]) / 2;
// On the page: the title's band, the text box below the red line under it, the OK below the box.
constexpr int kNoticeTitleTop = 12;
constexpr int kNoticeTitleHeight = 40;
constexpr int kNoticeLineTop = 58;
constexpr int kNoticeBox[4] = {20, 74, kNoticeSize[0] - 40, 330};
constexpr int kNoticeOkLeft = (kNoticeSize[0] - kMenuButtonWidth) / 2;
// High enough for its tip to show below it on the pop-up.
constexpr int kNoticeOkTop = kNoticeSize[1] - kMenuButtonHeight - 60;
constexpr uint32_t kNoticeEdge = 0xFFA0B8E0;
constexpr uint32_t kNoticeFill = 0xFF141C30;
constexpr uint32_t kNoticeLine = 0xFFC02018;

// A dark box with a light edge, and the red line under the title the pages have.
Image NoticeBackground() {
    Image image(kNoticeSize[0], kNoticeSize[1], kNoticeEdge);
    image.Fill(3, 3, kNoticeSize[0] - 6, kNoticeSize[1] - 6, kNoticeFill);
    image.Fill(3, kNoticeLineTop, kNoticeSize[0] - 6, 4, kNoticeLine);
    return image;
}

} // namespace

NoticeBoxRect MenuNoticeBox() {
    return {kNoticePageLeft + kNoticeBox[0], kNoticePageTop + kNoticeBox[1], kNoticeBox[2], kNoticeBox[3]};
}

MenuPoint MenuNoticeOkButton() {
    return {kNoticePageLeft + kNoticeOkLeft + kMenuButtonWidth / 2,
            kNoticePageTop + kNoticeOkTop + kMenuButtonHeight / 2};
}

bool AddNoticePictures(MasPacker& packer) {
    return packer.Add("NOTICEBACK.BMP", EncodeBmp(NoticeBackground(), BmpFormat::k24), true);
}

std::string BuildNoticeLayer() {
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "LAYER=\"MODAL\"\n{\nNAME=\"NOTICES\"\n"
        // The page is as large as its picture, centred as the picture is: the page under it shows around it.
        "PAGE=\"FILE NOTICE\"\n{\nNAME=\"FILE NOTICE\"\nSURFACE=\"NOTICEBACK.BMP\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ESCTARGET=\"FILE NOTICE OK\"\nENTERTARGET=\"FILE NOTICE OK\"\n"
        "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"FILE NOTICE TITLE\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"Your files\"\n}\n"
        "GIZMO=\"APP_Text_PlayerNotice\"\n{\nNAME=\"FILE NOTICE TEXT\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"MENUTEXT\"\n}\n"
        // OK takes the pop-up down and shows the page it came up over again, which the game names in the
        // symbol.
        "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"FILE NOTICE OK\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"OK\"\nTOOLTIP=\"Back to the menus\"\n"
        "ACTIONS=\"RELEASE\"\n{\nDROP_POPUPS=\"1\"\nDO_PAGE=\"NOTICE_RETURN\"\n}\n}\n"
        "}\n"
        "GIZMO=\"Generic_ToolTipGizmo\"\n{\nNAME=\"NOTICES TOOL TIP\"\nPOS-W-H=(0,0,0,0)\n}\n"
        "}\n\n",
        kNoticePageLeft, kNoticePageTop, kNoticeSize[0], kNoticeSize[1], (kNoticeSize[0] - 600) / 2,
        kNoticeTitleTop, 600, kNoticeTitleHeight, kNoticeBox[0], kNoticeBox[1], kNoticeBox[2], kNoticeBox[3],
        kNoticeOkLeft, kNoticeOkTop, kMenuButtonWidth, kMenuButtonHeight);
    return text;
}

} // namespace tools
