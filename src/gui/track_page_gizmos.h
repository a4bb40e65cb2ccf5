#pragma once

#include <string>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/spin_box.h"

// The circuits as a strip of icons, one per scene of the scene list, that steps through them: the chosen
// one becomes the profile's scene. It follows the profile's scene when that is changed elsewhere.
class TrackSelectSpinBox : public PictureSpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kTrackSelect = 5;
    static constexpr int kMultiTrackSelect = 6;
    // Shown for a scene without its own icon.
    static constexpr const char* kFallbackIcon = "_TSBIcon.bmp";

    explicit TrackSelectSpinBox(int index) : AppCatalogued(index) {}

    // A scene's icon: the scene file's folder and the first four characters of its base name, "ICON.bmp".
    static std::string IconName(const char* scenePath);

    int Refresh() override;
    // The scene list may have changed since the strip was made.
    void OnPageEnter() override { Refresh(); }
    int OnSync() override;
    void OnIndexChanged(bool forward, int index) override;
};

// The menu buttons around the commentary and the movies: quieting the commentator, a movie of the
// animation folder named by the button's caption 2, and the season's preview movie of the movie folder
// (likewise named), offered only where the dictionary's locale is "American". Caption 1 is the label a
// player reads; a script that gives no caption 2 names the movie by caption 1.
class MenuMovieButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kFullScreenBink = 65;
    static constexpr int kStopCommentary = 118;
    static constexpr int kSeasonPreview = 119;
    // The animation folder the full-screen movies play from.
    static constexpr const char* kAnimationFolder = "Anim//";

    explicit MenuMovieButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index) {
        return index == kFullScreenBink || index == kStopCommentary || index == kSeasonPreview;
    }

    // The movie's file name: caption 2, else caption 1.
    const char* MovieFile() const;
    // The movie a click plays: the animation folder's or the movie folder's file of that name; "" for the
    // commentary button.
    std::string MoviePath() const;

    int Refresh() override;
    int OnClicked() override;
    int OnReleased() override;
    int OnSync() override;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildTrackPageGizmo(int index);
