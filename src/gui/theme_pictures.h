#pragma once

#include <string>

#include "gui/app_gizmo_catalogue.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"
#include "gui/media_gizmo.h"

// Pictures that follow the player's choices: the profile's icon, the chosen game's and team's icons, and
// the team-themed backgrounds. Each builds a file name from the profile and the catalogues, loads it through
// the manager's cache and falls back to a fixed picture; the name is built again only when what it depends
// on changed.
class ThemePicture : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kProfileIcon = 136;
    static constexpr int kGameIcon = 143;
    static constexpr int kTeamIcon = 144;
    static constexpr int kTeamBackground = 145;
    static constexpr int kTeamMainBackground = 146;

    explicit ThemePicture(int index) : AppCatalogued(index) {}
    static bool Handles(int index) {
        return index == kProfileIcon || (index >= kGameIcon && index <= kTeamMainBackground);
    }

    int Refresh() override;
    void OnPageEnter() override { Refresh(); }
    AttributeFrame* GetPicture() override;
    int OnPictureChanged() override;

    // The picture that should show now, by the profile and the catalogues; "" when there is none to try.
    std::string WantedName();
    // The fixed picture shown when the wanted one does not load.
    const char* Fallback() const;

    std::string pictureName;
    AttributeFrame frame;
    // What the name was built from: a profile entry (or list position) for each kind.
    std::string builtFrom;
};

// The team-themed movie (type 147): the chosen team's manufacturer's movie, named by the folder of the team's
// physics file, the manufacturer and caption 2; opened again when the profile's car changes.
class ThemeMovie : public BinkAnimationGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 147;

    ThemeMovie() : AppCatalogued(kIndex) {}

    int Refresh() override;
    void OnPageEnter() override { Refresh(); }
    int SyncWithData() override;

    // The movie the team list's chosen team (else the profile's car) stands for; "" when neither is known.
    std::string WantedName();

    std::string vehicleFile;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildThemePictureGizmo(int index);
