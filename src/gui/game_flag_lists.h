#pragma once

#include <string>

#include "core/text_buffer.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/selection_lists.h"

// The lists that set up a profile's game and flag: the season databases in the season folder and the flag
// pictures in the flags folder. The flag chosen is what the profile's flag button adopts.

// The flag picture chosen last (its full path), read by the profile's flag button; "ProfileIcon_DFT.bmp"
// until a flag is chosen.
extern std::string gSelectedFlagPicture;
constexpr const char* kDefaultProfileIcon = "ProfileIcon_DFT.bmp";

// A season database: its file name (without folder); the item name is its "Game Name".
class GameRowItem : public CaptionedRowItem {
public:
    std::string fileName;
};

// A flag: the item name is the file name without extension; the picture's full path.
class FlagRowItem : public ScrollBoxPictureItem {
public:
    std::string path;
};

// The game list (unique gizmo 20): every "*.GDB" of the season folder, by name.
class GameSelectBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 20;
    static constexpr size_t kMaxPath = 255;

    GameSelectBox() : AppCatalogued(kIndex) {}

    int Refresh() override;
    void OnPageEnter() override { Refresh(); }
    // The profile's flag button takes the database; the team list takes its "Game Filter".
    int OnClicked() override;
    // The row of the profile's "GDB" (else row 0) becomes current and its click hook runs.
    void SelectCurrent();
    GameRowItem* CurrentGame() const;
};

// The flag list (unique gizmo 18): every picture "*.BMP" of the flags folder that loads, by name.
class FlagSelectBox : public ScrollBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 18;

    FlagSelectBox() : AppCatalogued(kIndex) {}

    int Refresh() override;
    void OnPageEnter() override { Refresh(); }
    // The picture path of the current row; "" without one.
    std::string CurrentPath() const;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildGameFlagGizmo(int index);
