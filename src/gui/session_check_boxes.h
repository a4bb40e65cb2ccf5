#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/slider_gizmo.h"

class BoolEntry;

// Which sessions of a race weekend run (factory 125 to 130: the four practices, the qualifying and the
// warm-up): each box shows and flips the profile's flag of its session. Only a race weekend, offline or
// hosted, has sessions to choose; in any other game mode the box shows its third, empty state and changes
// nothing. The box's own text ("Yes", "No" or nothing) is drawn at its point 4.
class SessionCheckBox : public CheckBoxGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 125;
    static constexpr int kLast = 130;

    explicit SessionCheckBox(int index) : AppCatalogued(index) {}
    static bool Handles(int index) { return index >= kFirst && index <= kLast; }

    int Refresh() override;
    void OnPageEnter() override;
    int OnClicked() override;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The profile's flag of this box's session.
    BoolEntry* Flag() const;
    // Value, state and text from the game mode and the flag.
    void Show();
    // The text shown: "Yes", "No" or "".
    const char* ShownText() const { return GetText(textIndex); }

    int textIndex = 2;
};
