#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"

struct View;

// The running replay's picture inside a page of the menus (APP_Picture_ReplayDisplay): the track scene, as
// the replay's cameras see it, drawn into the gizmo's own rectangle after the menu picture of the frame. The
// session draws nothing itself while its menus are shown, so this is the only moving picture of the replay's
// viewer page.
class ReplayDisplayGizmo : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 152;
    // The menu screen the rectangle is given on.
    static constexpr double kMenuWidth = 800.0;
    static constexpr double kMenuHeight = 600.0;

    ReplayDisplayGizmo() : AppCatalogued(kIndex) {}

    // The player's controls and camera choice as the replay's cameras read them.
    void OnPageEnter() override;
    // Joins the frame's top-draw list: the picture goes over the menu picture once that is drawn.
    int OnPictureChanged() override;
    // Only after the menu picture is drawn, while a replay plays over a loaded track with a main view: the
    // cockpit's instruments, the cameras and the sky moved on, the scene drawn into the gizmo's rectangle,
    // the view's viewport and angles given back; F12 writes a screenshot.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // No picture of its own: the rectangle is the replay's.
    AttributeFrame* GetPicture() override { return nullptr; }

    // Frames drawn into the rectangle since the page was entered.
    int framesDrawn = 0;

private:
    void RenderInto(View& view);
};
