#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"

struct PictureEntry;

// The menus' credits roll: the lines of "credits.txt" in the options folder scroll up through the gizmo's
// rectangle, a pixel every hundredth of a second. Holding the button still pushes the roll faster; dragging
// moves it. "<HEADER>" and "<HEADER2>" draw the next line in the second and third fonts, "<LOGO>" draws the
// picture the next line names. The roll starts again from the bottom when its last line has passed the top.
class CreditsAnimation : public AnimationGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 0;
    static constexpr const char* kFileName = "credits.txt";
    static constexpr int kLineSize = 256;
    static constexpr float kStepTime = 0.01f; // s a pixel
    static constexpr float kDragPause = 2.0f; // s the automatic scroll waits after a drag
    static constexpr int kHeldSpeedUp = 10;   // pixels a frame while held still
    static constexpr int kScreenBottom = 600;

    CreditsAnimation() : AppCatalogued(kIndex) {}

    // Reads the file's lines (in place of those held), puts the roll's start in the middle of the rectangle
    // and preloads the picture caption 2 names.
    int Refresh() override;
    int OnClick() override;
    int OnRelease() override;
    int SyncWithData() override { return 0; }
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The attribute set's font n (1 to 3) as the current font, when there is one.
    void SetFont(int n);
    // Appends the lines of the text (as the file holds them) to the roll.
    void AppendLines(const char* text);

    float scrollTimer = 0.0f;
    int lastPointerY = 0;
    int scrollPosition = 0;
    uint8_t held = 0;
    uint8_t dragged = 0;
    std::vector<std::string> lines;
    PictureEntry* logo = nullptr;
};

Gizmo* BuildCreditsGizmo(int index);
