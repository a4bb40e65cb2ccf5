#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "gui/button_gizmo.h"
#include "gui/text_gizmo.h"

class Scene;
struct View;
class VideoTexture;

// The tool tip of the gizmo the manager shows one for (Generic_ToolTipGizmo): the text in the manager's
// tool-tip font (else its system font) in a bevelled box of the tool-tip colours, at the manager's tool-tip
// position, moved as far as needed to stay on the screen; a text wider than the screen is broken into lines.
// The box grows with the hover time as the manager's tool-tip area does, the text shows once it is whole (and
// stays while the target does), and box and text go when the manager has no target. Placed once on a layer,
// it serves every page of that layer.
class ToolTipGizmo : public TextGizmo {
public:
    // The box's room around the text, pixels.
    static constexpr int kPadX = 8;
    static constexpr int kPadY = 8;

    ToolTipGizmo();
    // A tip is read, not pointed at: the pointer reaches the gizmos under it.
    bool HitTest(int /*x*/, int /*y*/) const override { return false; }
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // Follows the manager's tool-tip target, and moves the gizmo's rectangle to the box.
    int SyncWithData() override;

    Gizmo* source = nullptr;        // not owned
    bool whole = false;             // the box has grown to its full size for this source: the text is drawn
    std::vector<std::string> lines; // the text as shown, translated and broken to fit the screen

private:
    // Selects the tool-tip font as the manager does when it measures the tip.
    void SelectFont() const;
};

// A movie (caption 1) played in a loop at the gizmo's corner (Generic_BinkAnimation); opened by its name,
// else under the OPTIONSANIM folder. A movie that opens neither way leaves the gizmo empty.
class BinkAnimationGizmo : public Gizmo {
public:
    // The folder and the name together must fit; a longer path is not tried.
    static constexpr int kPathSize = 128;

    BinkAnimationGizmo() = default;
    ~BinkAnimationGizmo() override;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    // Opens the movie.
    int Refresh() override;
    int SyncWithData() override { return 0; }

    VideoTexture* video = nullptr; // owned
    int openResult = 0;
    TextBuffer loadedName;
};

// A button that plays a movie (caption 2, under OPTIONSANIM) once per click from the screen's corner; a click
// while it plays stops it at its first frame (Generic_BinkAnimButton).
class BinkButtonGizmo : public ButtonGizmo {
public:
    BinkButtonGizmo() : ButtonGizmo(false, false) {}
    ~BinkButtonGizmo() override;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // Play, or rewind and stop.
    int OnClicked() override;
    int Refresh() override {
        Load();
        return 0;
    }
    // True on failure.
    bool Load();
    void Restart();

    VideoTexture* video = nullptr; // owned
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool playing = false;
    TextBuffer loadedName;
};

// Renders an engine scene (caption 2) through its first view into the gizmo's rectangle, after the menu
// picture (Generic_3DObjectGizmo). One scene is loaded at a time: a load releases every 3D gizmo's scene
// through the manager's tick list.
class Object3DGizmo : public Gizmo {
public:
    Object3DGizmo() = default;
    ~Object3DGizmo() override;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // Releases the scene.
    bool Tick() override;
    void OnPageEnter() override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    // Joins the manager's tick list.
    int Refresh() override;
    // Asks to be drawn after the menu picture; loads caption 2's scene when it changed.
    int SyncWithData() override;
    virtual int OnUpdate() { return 0; }
    // True on failure.
    virtual bool LoadScene();

    TextBuffer sceneName;
    Scene* scene = nullptr; // owned, through the engine
    View* view = nullptr;   // the scene's
};
