/*
 * Draws the demo menus' pictures, packs them with both font pages into one archive, and writes the
 * script that places gizmos over them. The script grows in one string: attribute sets first, then
 * the two layers with their pages, then the notices and the start page. Some helpers append a
 * finished block, others leave it open for the caller's actions, so the order of calls decides
 * where a closing brace falls. Script and archive are built apart and meet through picture names
 * such as BUTTONS.BMP, which must agree. The click points repeat the script's layout sums and must
 * change with them.
 */
#include "lib/menu_content.h"

#include <cstdio>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/menu_content_championship.h"
#include "lib/menu_content_credits.h"
#include "lib/menu_content_flags.h"
#include "lib/menu_content_garage.h"
#include "lib/menu_content_multiplayer.h"
#include "lib/menu_content_notices.h"
#include "lib/menu_content_options.h"
#include "lib/menu_content_replays.h"
#include "lib/menu_content_values.h"
#include "lib/menu_content_weekend.h"
#include "lib/paint.h"

namespace tools {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kFontScale = 2;

// The main menu's entries, top to bottom: caption, catalogue type, the game mode its CLICK chooses (0: none)
// and the page its RELEASE opens ("" none).
struct MainEntry {
    // Also the gizmo's NAME in the script, so two entries with the same caption would share a
    // name.
    const char* caption;
    const char* type;
    int gameMode;
    // Must not be null: BuildMenuScript reads its first character to decide whether to write a
    // RELEASE action.
    const char* page;
    const char* toolTip;
};
constexpr MainEntry kMainEntries[] = {
    {"Quick Race", "APP_Button_MainPageNav", 2, "", "A race against the computer on the demo circuit"},
    {"Test Day", "APP_Button_MainPageNav", 1, "", "The circuit to yourself"},
    {"Practice Weekend", "APP_Button_MainPageNav", 3, "", "Practice, qualifying, warm-up and race"},
    {"Championship", "APP_Button_MainPageNav", 4, "", "A season of races"},
    {"Replays", "Generic_Button_Normal", 0, "REPLAYS", "Watch a saved race again"},
    {"Multiplayer", "APP_Button_MainPageNav", 5, "", "Race others on the network"},
    {"Options", "Generic_Button_Normal", 0, "OPTIONS", "Controls, display, sound and rules"},
    {"Credits", "Generic_Button_Normal", 0, "CREDITS", "Who made the game"},
};
constexpr int kMainEntryCount = static_cast<int>(sizeof kMainEntries / sizeof kMainEntries[0]);
constexpr int kFirstEntryTop = 150;
// Leaves 6 pixels between the 40-pixel buttons. With eight entries the last starts at 150 + 7 * 46
// = 472 and Quit at 150 + 8 * 46 + 8 = 526, ending at 566. A ninth entry would move Quit to 572
// and its end to 612, past the 600-pixel screen.
constexpr int kEntryPitch = 46;

// Fill and edge colours of the button frames, one pair per state.
constexpr uint32_t kButtonColours[kMenuButtonStates][2] = {
    {0xFF20304A, 0xFF6080B0}, // normal
    {0xFF102038, 0xFFA0C0F0}, // pressed
    {0xFF30507A, 0xFFE0E8FF}, // highlighted
    {0xFF183050, 0xFFFFFFFF}, // pressed and highlighted
    {0xFF303030, 0xFF606060}, // disabled
};

// A dark blue gradient, lighter towards the bottom, with a red stripe under the title.
Image Background() {
    Image image(kScreenWidth, kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y) {
        // Multiplied before dividing, since y / 600 in integers would be 0 for every row. Blue
        // runs from 48 to 48 + 599 * 80 / 600 = 127 and green from 16 to 47, so neither spills
        // into its neighbour in the packed colour.
        const uint32_t blue = 0x30 + static_cast<uint32_t>(y * 0x50 / kScreenHeight);
        const uint32_t green = 0x10 + static_cast<uint32_t>(y * 0x20 / kScreenHeight);
        image.Fill(0, y, kScreenWidth, 1, 0xFF000000 | (0x08u << 16) | (green << 8) | blue);
    }
    image.Fill(0, kTitleLineTop, kScreenWidth, kTitleLineHeight, 0xFFC02018);
    return image;
}

// The pages over a running session: a dark grey gradient with a band for the title.
Image SessionBackground() {
    Image image(kScreenWidth, kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y) {
        // Runs from 24 to 24 + 599 * 40 / 600 = 63. With the 8 added for a bluish tint the lowest
        // channel reaches 71 at most and stays within its byte.
        const uint32_t grey = 0x18 + static_cast<uint32_t>(y * 0x28 / kScreenHeight);
        image.Fill(0, y, kScreenWidth, 1, 0xFF000000 | (grey << 16) | (grey << 8) | (grey + 8));
    }
    image.Fill(0, kTitleLineTop, kScreenWidth, kTitleLineHeight, 0xFF20A040);
    return image;
}

// The title picture: the name large over the menus' gradient, with a chequered band.
Image TitlePicture() {
    Image image = Background();
    for (int x = 0; x < kScreenWidth; x += 20) {
        for (int row = 0; row < 2; ++row) {
            // The parity of column plus row alternates in both directions: at x = 20 the upper
            // square is light (1 + 0) and the lower one dark (1 + 1).
            const bool dark = ((x / 20) + row) % 2 == 0;
            image.Fill(x, 360 + row * 20, 20, 20, dark ? 0xFF101010 : 0xFFF0F0F0);
        }
    }
    DrawTextFitted(image, 0, 180, kScreenWidth, 140, "VARONDA", 0xFFFFD040, 12);
    DrawTextFitted(image, 0, 430, kScreenWidth, 40, "Motor racing for Linux", 0xFFFFFFFF, 3, false);
    return image;
}

// The legal notice shown before the menus on the first start.
Image LegalPicture() {
    Image image(kScreenWidth, kScreenHeight);
    image.Fill(0, 0, kScreenWidth, kScreenHeight, 0xFF000000);
    const char* lines[] = {"Varonda",
                           "",
                           "A work of fiction: every circuit, car, team and driver",
                           "is made up by the game's own tools.",
                           "",
                           "Free software. No warranty."};
    int y = 200;
    for (const char* line : lines) {
        DrawTextFitted(image, 0, y, kScreenWidth, 28, line, 0xFFE0E0E0, 2, false);
        // 4 pixels more than the 28-pixel box of a line. The six strings take the rows from 200 to
        // 200 + 5 * 32 + 28 = 388.
        y += 32;
    }
    return image;
}

// Stacks the frames of the states from top to bottom. Each frame is first filled with its edge
// colour, then with its fill colour 2 pixels further in, which leaves a 2-pixel border. Frame s
// starts at row s * 40; the LOCATION values in BuildMenuScript cut the picture by the same rule,
// so order and height must stay the same in both.
Image Buttons() {
    Image image(kMenuButtonWidth, kMenuButtonHeight * kMenuButtonStates);
    for (int s = 0; s < kMenuButtonStates; ++s) {
        const int top = s * kMenuButtonHeight;
        image.Fill(0, top, kMenuButtonWidth, kMenuButtonHeight, kButtonColours[s][1]);
        image.Fill(2, top + 2, kMenuButtonWidth - 4, kMenuButtonHeight - 4, kButtonColours[s][0]);
    }
    return image;
}

// A button gizmo's block up to its actions (the caller closes it).
void AppendButton(std::string& script, const char* type, const char* name, int left, int top,
                  const char* caption, const char* toolTip) {
    char text[640];
    // Text that does not fit the buffer is cut, not written past it, and a cut block would lose
    // its last lines, so names, captions and tips have to stay short. They go in unescaped: a
    // quote or a line break in a caption would end up in the script as it is.
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"MENUBUTTON\"\nCAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n",
                  type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
}

// As AppendButton, with the left edge at (800 - 240) / 2 = 280. The block is left open here too,
// so the caller still owes the closing brace.
void AppendCentredButton(std::string& script, const char* type, const char* name, int top,
                         const char* caption, const char* toolTip) {
    AppendButton(script, type, name, (kScreenWidth - kMenuButtonWidth) / 2, top, caption, toolTip);
}

// Writes a whole gizmo with its closing brace, so unlike after AppendButton the caller must not
// add actions or a brace.
void AppendText(std::string& script, const char* name, int left, int top, int width, int height,
                const char* set, const char* caption) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"%s\"\nCAPTION1=\"%s\"\n}\n",
                  name, left, top, width, height, set, caption);
    script += text;
}

// A page's opening: its name, background, Escape target and title.
void BeginPage(std::string& script, const char* name, const char* surface, const char* escTarget,
               const char* title) {
    script += std::string("PAGE=\"") + name + "\"\n{\nNAME=\"" + name + "\"\nSURFACE=\"" + surface + "\"\n";
    // The target is the name of a gizmo on the page, not of another page: the circuit page passes
    // "SELECTCIRCUITPAGE BACK", the name AppendBackButton makes. Null leaves the line out, as for
    // the loading page, which has no button to name.
    if (escTarget != nullptr) {
        script += std::string("ESCTARGET=\"") + escTarget + "\"\n";
    }
    AppendText(script, (std::string(name) + " TITLE").c_str(), 100, 70, 600, 40, "MENUTITLE", title);
}

void EndPage(std::string& script) {
    script += "}\n";
}

// The "Back" button to the main menu at the bottom of a page.
void AppendBackButton(std::string& script, const char* page) {
    AppendCentredButton(script, "Generic_Button_Normal", (std::string(page) + " BACK").c_str(), 520, "Back",
                        "Back to the main menu");
    // The first brace closes the actions, the second the gizmo that AppendCentredButton left open;
    // the page itself stays open until EndPage.
    script += "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"MAIN MENU\"\n}\n}\n";
}

// The layer's tool-tip gizmo: it moves to the tip it shows, so it starts with no rectangle.
void AppendToolTip(std::string& script, const char* layer) {
    script += std::string("GIZMO=\"Generic_ToolTipGizmo\"\n{\nNAME=\"") + layer +
              " TOOL TIP\"\nPOS-W-H=(0,0,0,0)\n}\n";
}

void AppendQuitButton(std::string& script, const char* name, int left, int top) {
    AppendButton(script, "APP_Button_ExitGame", name, left, top, "Quit", "Leave the game");
    // Closed without an ACTIONS block: the gizmo's type alone stands for leaving the game.
    script += "}\n";
}

} // namespace

// Fills one static array again on every call and returns it, so the caller never frees it and the
// pointer stays valid. The centres follow the sums of the script's loop: the first entry is at
// (400, 170), the last at (400, 492). A null count is accepted.
const MenuEntry* MenuMainEntries(int* count) {
    static MenuEntry entries[kMainEntryCount];
    for (int i = 0; i < kMainEntryCount; ++i) {
        entries[i] = {kMainEntries[i].caption, kMainEntries[i].gameMode,
                      (kScreenWidth - kMenuButtonWidth) / 2 + kMenuButtonWidth / 2,
                      kFirstEntryTop + i * kEntryPitch + kMenuButtonHeight / 2};
    }
    if (count != nullptr) {
        *count = kMainEntryCount;
    }
    return entries;
}

MenuPoint MenuQuitButton() {
    // The centre of the quit button that BuildMenuScript puts under the last entry, at (400, 526 +
    // 20 = 546). It moves down by itself when an entry is added.
    return {kScreenWidth / 2, kFirstEntryTop + kMainEntryCount * kEntryPitch + 8 + kMenuButtonHeight / 2};
}

MenuPoint MenuStartButton() {
    // The 400 in y is the top BuildMenuScript gives START on the circuit page, so the centre is
    // (400, 420).
    return {kScreenWidth / 2, 400 + kMenuButtonHeight / 2};
}

MenuPoint MenuDriveButton() {
    // The centres of the paired buttons lie 130 pixels to either side of the middle: the left one
    // spans 150 to 390, the right one 410 to 650, with 20 pixels between them. This one is (270,
    // 490).
    return {kScreenWidth / 2 - 130, 470 + kMenuButtonHeight / 2};
}

MenuPoint MenuMainMenuButton() {
    return {kScreenWidth / 2 + 130, 470 + kMenuButtonHeight / 2};
}

MenuPoint MenuRestartButton() {
    return {kScreenWidth / 2 - 130, 470 + kMenuButtonHeight / 2};
}

MenuPoint MenuSessionQuitButton() {
    // At (530, 540). The monitor and the results page both put their Quit here, so one point
    // serves either page.
    return {kScreenWidth / 2 + 130, 520 + kMenuButtonHeight / 2};
}

std::string BuildMenuScript() {
    std::string script =
        "// The demo menus, as tools/makemenus writes them (\"makemenus data/demo/OPTIONS\").\n"
        "SOURCE_MAS=\"MENUS.MAS\"\n"
        "SYSTEMFONT=\"MENUFONT\"\n"
        "TOOLTIPFONT=\"MENUFONT\"\n";
    // The white menu font reads on a dark box; the light edge sets it off from the dark pages.
    char colours[96];
    // The colours are written as decimal numbers: 0x141C30 becomes 1317936.
    std::snprintf(colours, sizeof colours, "TOOLTIP_COLOR_FILL=%u\nTOOLTIP_COLOR_EDGE=%u\n\n", kToolTipFill,
                  kToolTipEdge);
    script += colours;
    // SIZE repeats kMenuButtonWidth and kMenuButtonHeight as plain text, so it has to be edited
    // when they change. The set stays open until the frames have been added below.
    script += "ATTRIBUTESET=\"MENUBUTTON\"\n{\n"
              "SIZE=(240,40)\n"
              "FONT1=\"MENUFONT.BMP\"\n"
              "FONT2=\"MENUFONTHI.BMP\"\n";
    for (int s = 0; s < kMenuButtonStates; ++s) {
        char frame[160];
        // LOCATION is written as top, bottom, left, right within BUTTONS.BMP. State 2 gets
        // (80,120,0,240), its bottom being the top of the next frame.
        std::snprintf(frame, sizeof frame,
                      "FRAME=STATE%d\n{\nLOCATION=(%d,%d,0,%d)\nSURFACE=\"BUTTONS.BMP\"\n}\n", s,
                      s * kMenuButtonHeight, (s + 1) * kMenuButtonHeight, kMenuButtonWidth);
        script += frame;
    }
    script += "}\n\nATTRIBUTESET=\"MENUTITLE\"\n{\nFONT1=\"MENUFONTHI.BMP\"\n}\n\n";
    script += "ATTRIBUTESET=\"MENUTEXT\"\n{\nFONT1=\"MENUFONT.BMP\"\n}\n\n";
    // These sets stand at the script's top level, so they have to be appended before the first
    // layer is opened.
    AppendWeekendAttributeSets(script);
    script += BuildOptionsAttributeSets();
    script += BuildReplayAttributeSets();
    AppendGarageAttributeSets(script);
    script += BuildCreditsAttributeSets();
    script += BuildFlagAttributeSets();
    script += BuildValuesAttributeSets();

    // The menus between sessions.
    script += "LAYER=\"NORMAL\"\n{\nNAME=\"MAIN\"\n";
    // EXIT is the name of the quit button appended after the entries; renaming one without the
    // other would leave Escape with no gizmo to act on.
    BeginPage(script, "MAIN MENU", "MAINBACK.BMP", "EXIT", "Varonda");
    for (int i = 0; i < kMainEntryCount; ++i) {
        const MainEntry& entry = kMainEntries[i];
        AppendCentredButton(script, entry.type, entry.caption, kFirstEntryTop + i * kEntryPitch,
                            entry.caption, entry.toolTip);
        char actions[160];
        // The mode goes out on CLICK and the page on RELEASE, as separate blocks, so an entry with
        // both would set the mode before its page opens. Quick Race writes GAMEMODE:2; mode 0
        // writes no CLICK block.
        if (entry.gameMode != 0) {
            std::snprintf(actions, sizeof actions, "ACTIONS=\"CLICK\"\n{\nSET_SYMBOL=\"GAMEMODE:%d\"\n}\n",
                          entry.gameMode);
            script += actions;
        }
        if (entry.page[0] != '\0') {
            std::snprintf(actions, sizeof actions, "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"%s\"\n}\n", entry.page);
            script += actions;
        }
        script += "}\n";
    }
    AppendQuitButton(script, "EXIT", (kScreenWidth - kMenuButtonWidth) / 2,
                     kFirstEntryTop + kMainEntryCount * kEntryPitch + 8);
    AppendMainPageCar(script);
    script += BuildMainPageCareer();
    EndPage(script);

    BeginPage(script, "SELECTCIRCUITPAGE", "MAINBACK.BMP", "SELECTCIRCUITPAGE BACK", "Circuit");
    AppendSelectionLists(script);
    // The top of 400 is repeated in MenuStartButton. No actions are added, so the brace on the
    // next line closes the block at once.
    AppendCentredButton(script, "APP_Button_CircuitSelect", "START", 400, "Start", "Go to the track");
    script += "}\n";
    AppendBackButton(script, "SELECTCIRCUITPAGE");
    AppendSelectionStatsEntry(script);
    EndPage(script);
    script += BuildSelectionStatsPage();
    script += BuildSessionChoicePage();

    AppendChampionshipPages(script);
    script += BuildReplayPages();
    script += BuildMultiplayerPages();
    script += BuildOptionsPages();
    script += BuildCreditsPage();
    script += BuildFlagPage();

    BeginPage(script, "LOADING", "SESSIONBACK.BMP", nullptr, "Loading the session");
    EndPage(script);
    // Appended after the last page is closed and before the layer's own brace, so that the gizmo
    // belongs to the layer; inside a page it would belong to that page.
    AppendToolTip(script, "MAIN");
    script += "}\n\n";

    // The pages over a running session: the monitor (the in-race menu) and the results.
    script += "LAYER=\"NORMAL\"\n{\nNAME=\"SESSION\"\n";
    BeginPage(script, "MONITORPAGE", "SESSIONBACK.BMP", "DRIVE", "Session monitor");
    AppendMonitorWeekend(script);
    AppendMonitorValues(script);
    AppendText(script, "MONITOR HELP", 100, 390, 600, 26, "MENUTEXT",
               // Escape on track is no way back once a race has started: it retires the player there.
               "Escape on track brings you back here; in a race under way it retires you.");
    // Left edge 400 - 130 - 120 = 150, top 470: MenuDriveButton gives the centre of this
    // rectangle, and the name DRIVE is the page's Escape target.
    AppendButton(script, "APP_Button_ToRealtime", "DRIVE", kScreenWidth / 2 - 130 - kMenuButtonWidth / 2, 470,
                 "Drive", "Drive on the track");
    script += "}\n";
    AppendButton(script, "APP_Button_BackToMain", "MONITOR MAIN MENU",
                 kScreenWidth / 2 + 130 - kMenuButtonWidth / 2, 470, "Main Menu", "Leave the session");
    script += "}\n";
    AppendQuitButton(script, "MONITOR QUIT", kScreenWidth / 2 + 130 - kMenuButtonWidth / 2, 520);
    AppendGarageEntry(script);
    EndPage(script);
    AppendGaragePages(script);
    AppendWeekendSessionPages(script);

    BeginPage(script, "POST RACE MONITOR", "SESSIONBACK.BMP", "POST RACE MAIN MENU", "Results");
    // A retired car's row is greyed in the wider outlined font: the gap column has room for the longest
    // reason ("Electronics"), the driver and team columns for the field's longest names with a clear space
    // before the next column; the list grows by as much about the page's middle. A field larger than the box
    // shows scrolls.
    {
        char text[300];
        // CAPTION2 lists where the six columns start, in pixels. The set's name is worked out from
        // the same width and height as the rectangle, so a resized box gets a matching set without
        // further edits.
        std::snprintf(text, sizeof text,
                      "GIZMO=\"APP_Unique_SelBox_PostRaceGrid\"\n{\nNAME=\"POST RACE GRID\"\n"
                      "POS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"%s\"\nCAPTION2=\"5 30 180 316 371 462\"\n}\n",
                      kMenuResultsBox[0], kMenuResultsBox[1], kMenuResultsBox[2], kMenuResultsBox[3],
                      ScrolledGridSet(kMenuResultsBox[2], kMenuResultsBox[3]).c_str());
        script += text;
    }
    AppendButton(script, "APP_Button_PostRaceNavigation", "POST RACE MAIN MENU",
                 kScreenWidth / 2 + 130 - kMenuButtonWidth / 2, 470, "Main Menu", "Back to the main menu");
    script += "}\n";
    // The race again from its grid, back at the monitor to drive.
    AppendButton(script, "Generic_Button_Normal", "POST RACE RESTART",
                 kScreenWidth / 2 - 130 - kMenuButtonWidth / 2, 470, "Restart", "Start the race again");
    // MONITORPAGE is in this same layer. The page change and the restart share one RELEASE block,
    // so a single press does both.
    script += "ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"MONITORPAGE\"\nRESTART_SESSION=\"1\"\n}\n}\n";
    AppendQuitButton(script, "POST RACE QUIT", kScreenWidth / 2 + 130 - kMenuButtonWidth / 2, 520);
    EndPage(script);
    script += BuildReplayViewerPage();
    AppendToolTip(script, "SESSION");
    script += "}\n\n";
    // The pop-up the game puts up over either layer.
    script += BuildNoticeLayer();
    // Both values are names of pages written above, LOADING and MAIN MENU, and must follow them
    // when they are renamed.
    script += "LOADINGSCREENPAGE=\"LOADING\"\nDOPAGE=\"MAIN MENU\"\n";
    return script;
}

std::vector<uint8_t> BuildMenuArchive() {
    Image white;
    Image yellow;
    // Both pages use the same layout and scale and differ only in colour, so a button's caption
    // can change font without changing its shape. If either page fails, the result is empty.
    if (!BuildFontPage(BuiltInFontLayout(kFontScale), BuiltInFontGlyphs(kFontScale, 0xFFFFFFFF), white) ||
        !BuildFontPage(BuiltInFontLayout(kFontScale), BuiltInFontGlyphs(kFontScale, 0xFFFFD040), yellow)) {
        return {};
    }
    MasPacker packer;
    // The chain stops at the first failure, and the entries packed so far are dropped with the
    // local packer. Build also returns an empty vector when it fails, so callers have a single
    // test: an empty result means no archive.
    if (!packer.Add("MAINBACK.BMP", EncodeBmp(Background(), BmpFormat::k24), true) ||
        !packer.Add("SESSIONBACK.BMP", EncodeBmp(SessionBackground(), BmpFormat::k24), true) ||
        !packer.Add("GAMETITLE.BMP", EncodeBmp(TitlePicture(), BmpFormat::k24), true) ||
        !packer.Add("LEGAL.BMP", EncodeBmp(LegalPicture(), BmpFormat::k24), true) ||
        !packer.Add("BUTTONS.BMP", EncodeBmp(Buttons(), BmpFormat::k24), true) ||
        !packer.Add("MENUFONT.BMP", EncodeBmp(white, BmpFormat::k24), true) ||
        !packer.Add("MENUFONTHI.BMP", EncodeBmp(yellow, BmpFormat::k24), true) ||
        !AddWeekendPictures(packer) || !AddReplayPictures(packer) || !AddOptionsPictures(packer) ||
        !AddCreditsPictures(packer) || !AddGaragePictures(packer) || !AddFlagPictures(packer) ||
        !AddNoticePictures(packer)) {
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
        // Every 50 gizmos a new layer with one page begins, after the page and layer before it are
        // closed. For 120 gizmos this happens at 0, 50 and 100; the last pair is closed after the
        // loop. A count of 0 or less writes the attribute set alone.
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
        // The remainders spread the gizmos without leaving the screen: the largest left is 6 * 110
        // = 660 and the largest top 24 * 22 = 528. As 7 and 25 share no factor, a position comes
        // back only after 175 gizmos, so none repeats within a page. Gizmo 7 is a select box at
        // (0,154) with SYMBOL7 and PAGE 8.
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
