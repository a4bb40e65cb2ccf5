#pragma once

#include <string>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/text_gizmo.h"

class GizmoMan;

// The text of the menus' notice about the player's own files (game/player_notices.h), broken into lines no
// wider than width in the manager's current font: between words, and a word wider than a line (a long
// path) after its last "/" that fits, else after its last character that fits, so that all of it shows. A
// line feed starts a new line; no line ends or starts with the blank it was broken at.
std::vector<std::string> WrapNoticeText(const GizmoMan& manager, const std::string& text, int width);

// The box of the notice pop-up (APP_Text_PlayerNotice): the notices the player has not yet dismissed, one
// paragraph each, wrapped to the box in its FONT1 and drawn from the top; a text taller than the box scrolls
// with the mouse wheel or by dragging. Each line is written to the trace log the first time it is drawn.
class PlayerNoticeBox : public TextBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 514;
    // The pop-up's page, and the symbol its OK goes back through: the page it was put up over.
    static constexpr const char* kPage = "FILE NOTICE";
    static constexpr const char* kReturnSymbol = "NOTICE_RETURN";

    PlayerNoticeBox() : AppCatalogued(kIndex) {}

    // The notices wrapped anew to the box (there is no file to read), from their first line.
    int Refresh() override;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    bool ScrollsOnWheel() const override { return overflow != 0; }
    int OnWheelForward() override { return Scroll(-1); }
    int OnWheelBack() override { return Scroll(1); }

    // The texts join those shown, and the box shows them all.
    void Add(const std::vector<std::string>& texts);
    void Clear();
    bool Empty() const { return notices.empty(); }
    const std::vector<std::string>& Notices() const { return notices; }

    // Set once the pop-up is put up for the notices held.
    bool shown = false;

    // Where the text goes: the attribute set's inner corners, else the whole rectangle.
    struct Inner {
        int top;
        int bottom;
        int left;
        int right;
    };
    Inner InnerRect() const;

private:
    int Scroll(int lines);

    std::vector<std::string> notices;
    std::vector<bool> traced;
};

Gizmo* BuildPlayerNoticeGizmo(int index);

// Once a front-end frame, before the manager's update: the notices that wait (gPlayerNotices) go to the
// pop-up's box, and the pop-up is put up over whatever page is shown, until the player's OK has dropped it;
// a page that came over it (the attract race's return, another page put up by the game) does not hide it.
// Nothing without the pop-up in the screen script (the terminal and the trace still tell) or while a page
// transition runs.
void ShowPlayerNotices(GizmoMan& manager);
