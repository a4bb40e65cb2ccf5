/*
 * Makes the parts of the credits, namely the roll's text, its logo picture and the menu script
 * that shows them, each handed to the caller to place. They are joined by name alone: the text
 * asks for CREDITSLOGO.BMP, which AddCreditsPictures packs, and the page's roll asks for the
 * attribute set CREDITSROLL, which BuildCreditsAttributeSets writes. A name changed on one side
 * has to change on the other.
 */
#include "lib/menu_content_credits.h"

#include <cstdio>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content.h"

namespace tools {

namespace {

constexpr int kLogoWidth = 160;
constexpr int kLogoHeight = 60;

// A chequered flag over a red bar.
Image CreditsLogo() {
    Image image(kLogoWidth, kLogoHeight, 0xFF101A2C);
    // Eight squares of 20 fill the width of 160 and four rows of 10 end at y 40, so the bar at
    // rows 46 to 53 has 6 rows of ground above it and 6 below.
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            image.Fill(x * 20, y * 10, 20, 10, (x + y) % 2 == 0 ? 0xFF101010 : 0xFFF0F0F0);
        }
    }
    image.Fill(0, 46, kLogoWidth, 8, 0xFFC02018);
    return image;
}

} // namespace

bool AddCreditsPictures(MasPacker& packer) {
    return packer.Add("CREDITSLOGO.BMP", EncodeBmp(CreditsLogo(), BmpFormat::k24), true);
}

std::string BuildCreditsText() {
    return "<LOGO>\n"
           "CREDITSLOGO.BMP\n"
           "\n"
           "<HEADER>\n"
           "Varonda\n"
           "Motor racing for Linux\n"
           "\n"
           "<HEADER>\n"
           "Game and tools\n"
           "The Varonda developers\n"
           "\n"
           "<HEADER>\n"
           "Circuits, cars and drivers\n"
           "Made up by the game's own tools\n"
           "\n"
           "<HEADER>\n"
           "Pictures, fonts and sounds\n"
           "Drawn and played from code\n"
           "\n"
           "<HEADER>\n"
           "Thank you for playing\n";
}

std::string BuildCreditsAttributeSets() {
    return "ATTRIBUTESET=\"CREDITSROLL\"\n{\nFONT1=\"MENUFONT.BMP\"\nFONT2=\"MENUFONTHI.BMP\"\n"
           "FONT3=\"GRIDFONTHI.BMP\"\n}\n\n";
}

std::string BuildCreditsPage() {
    char text[1024];
    // The roll ends at 130 + 370 = 500, 20 above the Back button, and ESCTARGET has to match that
    // button's NAME. snprintf would cut a page longer than the buffer, losing its closing braces
    // first.
    std::snprintf(
        text, sizeof text,
        "PAGE=\"CREDITS\"\n{\nNAME=\"CREDITS\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"CREDITS BACK\"\n"
        "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"CREDITS TITLE\"\nPOS-W-H=(100,70,600,40)\n"
        "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"Credits\"\n}\n"
        "GIZMO=\"APP_Animation_Credits\"\n{\nNAME=\"CREDITS ROLL\"\nPOS-W-H=(%d,%d,%d,%d)\n"
        "ATTRIBUTESET=\"CREDITSROLL\"\nTOOLTIP=\"Hold the button to speed it up, drag to move it\"\n}\n"
        "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"CREDITS BACK\"\nPOS-W-H=(%d,520,%d,%d)\n"
        "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"Back\"\nTOOLTIP=\"Back to the main menu\"\n"
        "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"MAIN MENU\"\n}\n}\n}\n",
        kCreditsRoll[0], kCreditsRoll[1], kCreditsRoll[2], kCreditsRoll[3], (800 - kMenuButtonWidth) / 2,
        kMenuButtonWidth, kMenuButtonHeight);
    return text;
}

} // namespace tools
