/*
 * Writes the menu script and the bitmaps for the page that steps through the circuits, and a few
 * buttons that sit on other pages. The Append functions add blocks to a script the caller owns,
 * BuildTrackPage returns a complete page block, and the point functions derive click positions
 * from the same constants as the layout. The weekend pages' code calls in the attribute set, the
 * page and the pictures next to its own. Script and pictures are tied by name: the strip's gizmo
 * names the set TRACKSPIN, whose frames name TRACKSPIN.BMP.
 */
#include "lib/menu_content_track_page.h"

#include <cstdio>
#include <vector>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/paint.h"

namespace tools {

namespace {

constexpr int kTrackPageScreenWidth = 800;
constexpr int kTrackPageEntry[2] = {535, 401};
constexpr int kTrackPageBackTop = 520;
constexpr int kMovieButtonLeft = 20;
// Mirrors the left button: the right edge falls at 780, 20 short of the screen's edge, whatever
// the button width is.
constexpr int kMovieButtonRight = kTrackPageScreenWidth - 20 - kMenuButtonWidth;
constexpr uint32_t kSpinFrameClear = 0xFFFF00FF; // the texture loader's key colour
constexpr int kTrackSpinStates = 5;

// Writes one gizmo block in the common button size. A null page leaves out the ACTIONS part, as
// for the Quiet button; the other strings go straight into %s and must not be null. They are
// written unescaped, so they should hold no double quotes.
void AppendTrackPageButton(std::string& script, const char* type, const char* name, int left, int top,
                           const char* caption, const char* toolTip, const char* page) {
    char text[700];
    // At most 699 characters survive here, so names and texts have to fit the buffer together.
    std::snprintf(text, sizeof text,
                  "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUBUTTON\"\n"
                  "CAPTION1=\"%s\"\nTOOLTIP=\"%s\"\n",
                  type, name, left, top, kMenuButtonWidth, kMenuButtonHeight, caption, toolTip);
    script += text;
    if (page != nullptr) {
        script += std::string("ACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"") + page + "\"\n}\n";
    }
    // The gizmo's brace is closed last, so that an ACTIONS part lies inside the block.
    script += "}\n";
}

// The built-in font in a colour, each glyph ringed by an outline of another one pixel wide, so that the rows
// read on any background.
bool OutlinedFontPage(uint32_t colour, uint32_t outline, Image& page) {
    const std::vector<FontGlyph> plain = BuiltInFontGlyphs(1, colour);
    std::vector<FontGlyph> outlined;
    outlined.reserve(plain.size());
    for (const FontGlyph& glyph : plain) {
        FontGlyph ringed;
        // A width of 0 stays 0 instead of growing to 2; the image gets its margin in either case.
        ringed.width = glyph.width == 0 ? 0 : glyph.width + 2;
        ringed.image = Image(glyph.image.width + 2, glyph.image.height + 2, 0x00000000);
        for (int y = 0; y < glyph.image.height; ++y) {
            for (int x = 0; x < glyph.image.width; ++x) {
                if ((glyph.image.At(x, y) >> 24) == 0) {
                    continue;
                }
                // The new image is shifted by one pixel, so the block from (x, y) to (x + 2, y +
                // 2) surrounds the glyph's pixel. For a pixel at (0, 0) it covers 0 to 2 both
                // ways, and the pixel itself belongs at (1, 1).
                for (int dy = 0; dy <= 2; ++dy) {
                    for (int dx = 0; dx <= 2; ++dx) {
                        uint32_t& p = ringed.image.At(x + dx, y + dy);
                        if ((p >> 24) == 0) {
                            p = outline;
                        }
                    }
                }
            }
        }
        // The glyph goes over the ring, which has also filled the glyph's own pixels; what stays
        // in the outline colour is the edge around it.
        for (int y = 0; y < glyph.image.height; ++y) {
            for (int x = 0; x < glyph.image.width; ++x) {
                if ((glyph.image.At(x, y) >> 24) != 0) {
                    ringed.image.At(x + 1, y + 1) = glyph.image.At(x, y);
                }
            }
        }
        outlined.push_back(std::move(ringed));
    }
    FontPageLayout layout = BuiltInFontLayout(1);
    // The cells grow by the same 2 pixels as the glyph images.
    layout.cellWidth += 2;
    layout.cellHeight += 2;
    return BuildFontPage(layout, outlined, page);
}

// The icon strip's frame: arrows in the step areas at both ends, the middle left clear for the icons.
Image TrackSpinFrame() {
    const int width = kTrackSpinBox[2];
    const int height = kTrackSpinBox[3];
    Image image(width, height, 0xFF6080B0);
    // With the strip at 400 x 90 and steps of 40, the key colour covers x 40 to 359 and y 2 to 87.
    // The pictures are stored with 24 bits and so without alpha, which is why a colour has to mark
    // the clear part.
    image.Fill(kTrackSpinStep, 2, width - 2 * kTrackSpinStep, height - 4, kSpinFrameClear);
    for (int side = 0; side < 2; ++side) {
        const int left = side == 0 ? 2 : width - kTrackSpinStep;
        image.Fill(left, 2, kTrackSpinStep - 2, height - 4, 0xFF101A2C);
        // A triangle pointing out of the strip.
        for (int row = 0; row < 24; ++row) {
            // Over the 24 rows half runs from 0 to 11 and back to 0. The left arrow keeps its
            // right edge at x 28 and reaches out to 17; the right one starts at x 370 and reaches
            // 381.
            const int half = row < 12 ? row : 23 - row;
            const int x = side == 0 ? left + 26 - half : left + 10;
            image.Fill(x, height / 2 - 12 + row, half + 1, 1, 0xFFFFD040);
        }
    }
    return image;
}

// A circuit without an icon of its own: a plain card with a chequered band.
Image FallbackTrackIcon() {
    Image image(100, 75, Rgb(0x10, 0x1A, 0x2C));
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 2; ++y) {
            image.Fill(x * 10, 30 + y * 8, 10, 8, (x + y) % 2 == 0 ? 0xFF101010 : 0xFFF0F0F0);
        }
    }
    return image;
}

} // namespace

void AppendTrackPageEntry(std::string& script) {
    AppendTrackPageButton(script, "Generic_Button_Normal", "SELECTCIRCUITPAGE TRACK", kTrackPageEntry[0],
                          kTrackPageEntry[1], "Track", "The circuits and the chosen one's map and facts",
                          kTrackPage);
}

// The centre of the button AppendTrackPageEntry writes, from the same corner, so both move
// together.
MenuPoint MenuTrackPageEntry() {
    return {kTrackPageEntry[0] + kMenuButtonWidth / 2, kTrackPageEntry[1] + kMenuButtonHeight / 2};
}

// ESCTARGET names the Back button, so the name built for that button below must stay the page's
// name followed by BACK.
std::string BuildTrackPage() {
    std::string script;
    char text[700];
    std::snprintf(text, sizeof text,
                  "PAGE=\"%s\"\n{\nNAME=\"%s\"\nSURFACE=\"MAINBACK.BMP\"\nESCTARGET=\"%s BACK\"\n"
                  "GIZMO=\"Generic_Text_Align_Center\"\n{\nNAME=\"%s TITLE\"\nPOS-W-H=(100,70,600,40)\n"
                  "ATTRIBUTESET=\"MENUTITLE\"\nCAPTION1=\"Track\"\n}\n",
                  kTrackPage, kTrackPage, kTrackPage, kTrackPage);
    script += text;
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_SpinBox_TrackSelect\"\n{\nNAME=\"TRACK ICONS\"\nPOS-W-H=(%d,%d,%d,%d)\n"
                  "ATTRIBUTESET=\"TRACKSPIN\"\nTOOLTIP=\"The arrows step through the circuits\"\n}\n",
                  kTrackSpinBox[0], kTrackSpinBox[1], kTrackSpinBox[2], kTrackSpinBox[3]);
    script += text;
    std::snprintf(text, sizeof text,
                  "GIZMO=\"APP_Picture_TrackInfoDisplay\"\n{\nNAME=\"TRACK INFO PICTURE\"\n"
                  "POS-W-H=(%d,%d,%d,%d)\nTOOLTIP=\"The circuit's map and facts\"\n}\n",
                  kTrackInfoBox[0], kTrackInfoBox[1], kTrackInfoBox[2], kTrackInfoBox[3]);
    script += text;
    // The temporary name string lives until the call returns, and by then its text is in the
    // script.
    AppendTrackPageButton(script, "APP_Button_TrackPageBack", (std::string(kTrackPage) + " BACK").c_str(),
                          (kTrackPageScreenWidth - kMenuButtonWidth) / 2, kTrackPageBackTop, "Back",
                          "Back to the circuit page", "SELECTCIRCUITPAGE");
    // Closes the page's brace, opened in the first block, after its last gizmo.
    script += "}\n";
    return script;
}

// The middle of the left step area: 200 + 20 and 145 + 45, so (220, 190).
MenuPoint MenuTrackSpinBack() {
    return {kTrackSpinBox[0] + kTrackSpinStep / 2, kTrackSpinBox[1] + kTrackSpinBox[3] / 2};
}

// Measured from the strip's right end: 200 + 400 - 20, so (580, 190).
MenuPoint MenuTrackSpinForward() {
    return {kTrackSpinBox[0] + kTrackSpinBox[2] - kTrackSpinStep / 2,
            kTrackSpinBox[1] + kTrackSpinBox[3] / 2};
}

MenuPoint MenuTrackPageBack() {
    return {kTrackPageScreenWidth / 2, kTrackPageBackTop + kMenuButtonHeight / 2};
}

void AppendChampionshipMovieButtons(std::string& script) {
    // The movie buttons read their label from caption 1 and their movie's file from caption 2.
    const struct {
        const char* type;
        const char* name;
        int left;
        const char* label;
        const char* movie;
        const char* toolTip;
    } buttons[] = {{"APP_Button_FullScreenBink", "CHAMPIONSHIP OPENING MOVIE", kMovieButtonLeft,
                    "Opening Movie", "Intro.bik", "The game's opening movie"},
                   {"APP_Button_SeasonPreview", "CHAMPIONSHIP SEASON PREVIEW", kMovieButtonRight,
                    "Season Preview", "IntroShort.bik", "The season's preview"}};
    for (const auto& button : buttons) {
        char text[700];
        std::snprintf(text, sizeof text,
                      "GIZMO=\"%s\"\n{\nNAME=\"%s\"\nPOS-W-H=(%d,%d,%d,%d)\nATTRIBUTESET=\"MENUBUTTON\"\n"
                      "CAPTION1=\"%s\"\nCAPTION2=\"%s\"\nTOOLTIP=\"%s\"\n}\n",
                      button.type, button.name, button.left, kTrackPageBackTop, kMenuButtonWidth,
                      kMenuButtonHeight, button.label, button.movie, button.toolTip);
        script += text;
    }
}

// No page is passed, so the block carries no DO_PAGE action and the gizmo's type alone sets it
// apart.
void AppendStopCommentaryButton(std::string& script) {
    AppendTrackPageButton(script, "APP_Button_StopCommentary", "CH_RESUME QUIET", kMovieButtonLeft,
                          kTrackPageBackTop, "Quiet", "The commentator stops talking", nullptr);
}

// With the present strip the points are (40, 2) and (360, 88), the same bounds as the clear middle
// in TrackSpinFrame; both come from kTrackSpinStep and must stay in line.
void AppendTrackPageAttributeSets(std::string& script) {
    char text[400];
    // Points 0 and 1 bound the icons; left of point 0 steps back, right of point 1 forward.
    std::snprintf(text, sizeof text,
                  "ATTRIBUTESET=\"TRACKSPIN\"\n{\nSIZE=(%d,%d)\nOFFSET_PAIR=(%d,2)\nOFFSET_PAIR=(%d,%d)\n",
                  kTrackSpinBox[2], kTrackSpinBox[3], kTrackSpinStep, kTrackSpinBox[2] - kTrackSpinStep,
                  kTrackSpinBox[3] - 2);
    script += text;
    // LOCATION is top, bottom, left, right. The states share the whole picture, so the strip looks
    // the same in each.
    for (int s = 0; s < kTrackSpinStates; ++s) {
        std::snprintf(text, sizeof text,
                      "FRAME=STATE%d\n{\nLOCATION=(0,%d,0,%d)\nSURFACE=\"TRACKSPIN.BMP\"\n}\n", s,
                      kTrackSpinBox[3], kTrackSpinBox[2]);
        script += text;
    }
    script += "}\n\n";
}

// Stops at the first picture that cannot be built or packed and returns false; pictures added
// before that stay in the packer.
bool AddTrackPagePictures(MasPacker& packer) {
    // Glyph and outline colours; the black is kept off the page's black background (at 16 bits), which the
    // font reader takes for empty.
    constexpr uint32_t kColours[kOutlinedFontCount][2] = {{0xFFFF5050, 0xFF202020},
                                                          {0xFF60E060, 0xFF202020},
                                                          {0xFFA0A4AC, 0xFF202020},
                                                          {0xFF181818, 0xFFE8E8E8}};
    // Colours and file names are paired by index, so a new font needs an entry in both arrays at
    // the same place. The black glyphs use 0x18, which still leaves 3 when cut to five bits.
    for (int i = 0; i < kOutlinedFontCount; ++i) {
        Image page;
        if (!OutlinedFontPage(kColours[i][0], kColours[i][1], page) ||
            !packer.Add(kOutlinedFonts[i], EncodeBmp(page, BmpFormat::k24), true)) {
            return false;
        }
    }
    return packer.Add("TRACKSPIN.BMP", EncodeBmp(TrackSpinFrame(), BmpFormat::k24), true) &&
           packer.Add("_TSBICON.BMP", EncodeBmp(FallbackTrackIcon(), BmpFormat::k24), true);
}

} // namespace tools
