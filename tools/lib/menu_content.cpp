#include "lib/menu_content.h"

#include <cstdio>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kFontScale = 2;
constexpr int kFirstButtonTop = 170;
constexpr int kButtonPitch = 56;

constexpr MenuSessionButton kButtons[kMenuSessionButtons] = {
    {"Test Day", 0}, {"Practice", 1}, {"Qualifying", 5}, {"Warm-up", 6}, {"Race", 7},
};

// Fill and edge colours of the button frames, one pair per state.
constexpr uint32_t kButtonColours[kMenuButtonStates][2] = {
    {0xFF20304A, 0xFF6080B0}, // normal
    {0xFF102038, 0xFFA0C0F0}, // pressed
    {0xFF30507A, 0xFFE0E8FF}, // highlighted
    {0xFF183050, 0xFFFFFFFF}, // pressed and highlighted
    {0xFF303030, 0xFF606060}, // disabled
};

Image Background() {
    Image image(kScreenWidth, kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y) {
        // A dark blue gradient, lighter towards the bottom, with a red stripe under the title.
        const uint32_t blue = 0x30 + static_cast<uint32_t>(y * 0x50 / kScreenHeight);
        const uint32_t green = 0x10 + static_cast<uint32_t>(y * 0x20 / kScreenHeight);
        image.Fill(0, y, kScreenWidth, 1, 0xFF000000 | (0x08u << 16) | (green << 8) | blue);
    }
    image.Fill(0, 128, kScreenWidth, 6, 0xFFC02018);
    return image;
}

Image Buttons() {
    Image image(kMenuButtonWidth, kMenuButtonHeight * kMenuButtonStates);
    for (int s = 0; s < kMenuButtonStates; ++s) {
        const int top = s * kMenuButtonHeight;
        image.Fill(0, top, kMenuButtonWidth, kMenuButtonHeight, kButtonColours[s][1]);
        image.Fill(2, top + 2, kMenuButtonWidth - 4, kMenuButtonHeight - 4, kButtonColours[s][0]);
    }
    return image;
}

void AppendButton(std::string& script, const char* name, int top, const char* caption, const char* toolTip) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n",
                  name, (kScreenWidth - kMenuButtonWidth) / 2, top, kMenuButtonWidth, kMenuButtonHeight,
                  caption, toolTip);
    script += text;
}

} // namespace

const MenuSessionButton* MenuSessionButtons() {
    return kButtons;
}

std::string BuildMenuScript() {
    std::string script =
        "// The demo menus, as tools/makemenus writes them (\"makemenus data/demo/OPTIONS\").\n"
        "SOURCE_MAS=\"MENUS.MAS\"\n"
        "SYSTEMFONT=\"MENUFONT\"\n"
        "TOOLTIPFONT=\"MENUFONT\"\n"
        "\n"
        "ATTRIBUTESET=\"MENUBUTTON\"\n{\n"
        "SIZE=(240,40)\n"
        "FONT1=\"MENUFONT.BMP\"\n"
        "FONT2=\"MENUFONTHI.BMP\"\n";
    for (int s = 0; s < kMenuButtonStates; ++s) {
        char frame[160];
        std::snprintf(frame, sizeof frame,
                      "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"BUTTONS.BMP\"\n}\n", s,
                      s * kMenuButtonHeight, (s + 1) * kMenuButtonHeight, kMenuButtonWidth);
        script += frame;
    }
    script += "}\n\nATTRIBUTESET=\"MENUTITLE\"\n{\nFONT1=\"MENUFONTHI.BMP\"\n}\n\n";
    script += "LAYER=\"NORMAL\"\n{\nNAME=\"MAIN\"\nPAGE=\"MAIN MENU\"\n{\nNAME=\"MAIN MENU\"\n"
              "SURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"EXIT\"\n";
    script += "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"TITLE\"\nPOS-W-H=(200,70,400,40)\n"
              "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"Varonda\"\n}\n";
    for (int i = 0; i < kMenuSessionButtons; ++i) {
        const MenuSessionButton& button = kButtons[i];
        char toolTip[96];
        std::snprintf(toolTip, sizeof toolTip, "Start a %s session", button.caption);
        AppendButton(script, button.caption, kFirstButtonTop + i * kButtonPitch, button.caption, toolTip);
        char action[96];
        std::snprintf(action, sizeof action, "ACTIONS=\"RELEASE\"\n{\nSET_SYMBOL=\"SESSION:%d\"\n}\n}\n",
                      button.sessionType);
        script += action;
    }
    AppendButton(script, "EXIT", kFirstButtonTop + kMenuSessionButtons * kButtonPitch + 16, "Exit",
                 "Leave the game");
    script += "ACTIONS=\"RELEASE\"\n{\nEXIT_GAME=\"1\"\n}\n}\n";
    script += "}\n}\n\nDOPAGE=\"MAIN MENU\"\n";
    return script;
}

std::vector<uint8_t> BuildMenuArchive() {
    Image white;
    Image yellow;
    if (!BuildFontPage(BuiltInFontLayout(kFontScale), BuiltInFontGlyphs(kFontScale, 0xFFFFFFFF), white) ||
        !BuildFontPage(BuiltInFontLayout(kFontScale), BuiltInFontGlyphs(kFontScale, 0xFFFFD040), yellow)) {
        return {};
    }
    MasPacker packer;
    if (!packer.Add("MAINBACK.BMP", EncodeBmp(Background(), BmpFormat::k24), true) ||
        !packer.Add("BUTTONS.BMP", EncodeBmp(Buttons(), BmpFormat::k24), true) ||
        !packer.Add("MENUFONT.BMP", EncodeBmp(white, BmpFormat::k24), true) ||
        !packer.Add("MENUFONTHI.BMP", EncodeBmp(yellow, BmpFormat::k24), true)) {
        return {};
    }
    return packer.Build();
}

std::string BuildLargeMenuScript(int gizmoCount) {
    std::string script = "ATTRIBUTESET=\"SET\"\n{\nSIZE=(100,20)\nOFFSET_PAIR=(2,2)\nOFFSET_PAIR=(98,18)\n"
                         "OFFSET_PAIR=(0,0)\nSOUND_CLICK=\"click.wav\"\n}\n";
    constexpr int kPerPage = 50;
    constexpr const char* kTypes[] = {"Generic_Button_Normal", "Generic_Text_Align_Left", "Generic_SelectBox",
                                      "Generic_CheckBox", "Generic_Static_Picture"};
    char text[512];
    for (int i = 0; i < gizmoCount; ++i) {
        if (i % kPerPage == 0) {
            if (i > 0) {
                script += "}\n}\n";
            }
            std::snprintf(text, sizeof text,
                          "LAYER=\"NORMAL\"\n{\nNAME=\"LAYER %d\"\nPAGE=\"P\"\n{\nNAME=\"PAGE %d\"\n"
                          "LOCATION=(0,599,0,799)\n",
                          i / kPerPage, i / kPerPage);
            script += text;
        }
        std::snprintf(text, sizeof text,
                      "GIZMO=\"%s\"\n{\nNAME=\"GIZMO %d\"\nPOS-W-H=(%d,%d,100,20)\nATTRIBUTESET=\"SET\"\n"
                      "CAPTION1=\"Caption %d\"\nTOOLTIP=\"Tool tip %d\"\nVARIABLE=\"SYMBOL%d\"\n"
                      "ACTIONS=\"CLICK\"\n{\nDO_PAGE=\"PAGE %d\"\nSET_SYMBOL=\"LAST:%d\"\n}\n}\n",
                      kTypes[i % 5], i, (i % 7) * 110, (i % 25) * 22, i, i, i % 26, (i + 1) % 40, i);
        script += text;
    }
    if (gizmoCount > 0) {
        script += "}\n}\n";
    }
    return script;
}

} // namespace tools
