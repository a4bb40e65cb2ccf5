/*
 * Ties the weekend's session boxes to the profile. A click flips one flag, and Show then works out
 * value, text row and state from the profile again, so a box keeps no choice of its own. Refresh
 * loads the texts that Show's row number picks from, which is why entering the page runs Refresh
 * before Show.
 */
#include "gui/session_check_boxes.h"

#include <algorithm>

#include "game/plrfile.h"
#include "gui/gizmo_man.h"

namespace {

// The order is what textIndex relies on: 0 for a cleared flag, 1 for a set one, 2 where there is
// nothing to choose.
constexpr const char* kShownTexts[3] = {"No", "Yes", ""};

bool SessionsChosen() {
    const auto mode = static_cast<GameMode>(gPlayerFile.settingsType.value);
    return mode == GameMode::Race || mode == GameMode::Multiplayer;
}

} // namespace

BoolEntry* SessionCheckBox::Flag() const {
    switch (typeIndex) {
    case 125:
        return &gPlayerFile.runPractice1;
    case 126:
        return &gPlayerFile.runPractice2;
    case 127:
        return &gPlayerFile.runPractice3;
    case 128:
        return &gPlayerFile.runPractice4;
    case 129:
        return &gPlayerFile.runQualify;
    case 130:
        return &gPlayerFile.runWarmup;
    default:
        return nullptr;
    }
}

int SessionCheckBox::Refresh() {
    CheckBoxGizmo::Refresh();
    texts.clear();
    for (const char* text : kShownTexts) {
        SetText(text, 0);
    }
    return 0;
}

void SessionCheckBox::OnPageEnter() {
    Refresh();
    Show();
}

int SessionCheckBox::OnClicked() {
    if (BoolEntry* flag = Flag(); flag != nullptr && SessionsChosen()) {
        flag->Set(flag->value != 0 ? 0 : 1);
    }
    // Runs even when no flag was flipped, so the box falls back to what the profile says.
    Show();
    return 0;
}

void SessionCheckBox::Show() {
    const BoolEntry* flag = Flag();
    if (!SessionsChosen() || flag == nullptr) {
        value = kThird;
        textIndex = 2;
    } else if (flag->value != 0) {
        value = kChecked;
        textIndex = 1;
    } else {
        value = kUnchecked;
        textIndex = 0;
    }
    SetState(value);
    Invalidate(true);
}

int SessionCheckBox::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    CheckBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    int x = 0;
    int y = 0;
    const char* text = ShownText();
    if (manager == nullptr || text[0] == '\0' || !GetPoint(4, x, y)) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(2));
    }
    int width = 0;
    int height = 0;
    manager->MeasureText(text, &width, &height, true);
    manager->DrawTextLeft(GuiTextBox{text, y, y + height, x, x + width, true});
    // The reported rectangle grows to take in the text: a box ending at 40 with a text 30 wide
    // starting at 50 reports a right edge of 80.
    outTop = std::min(outTop, y);
    outBottom = std::max(outBottom, y + height);
    outLeft = std::min(outLeft, x);
    outRight = std::max(outRight, x + width);
    return 0;
}
