#pragma once

#include "core/text_buffer.h"
#include "gui/named_rect.h"

class Gizmo;
class GizmoMan;
class GizmoPage;
struct PictureEntry;

// A layer of the menu screen: a stack entry covering the whole screen (0, 0 to 799, 599) that holds pages,
// one of them current, and gizmos drawn on every page of the layer. MODAL layers are the pop-ups. Owned by
// the manager; it owns its pages and gizmos.
class GizmoLayer : public NamedRect {
public:
    static constexpr int kSoundNameSize = 40; // with the terminating NUL

    explicit GizmoLayer(bool isModal);
    // Deletes the pages and the layer gizmos.
    ~GizmoLayer() override;

    // The current page's NamedRect extent, or four zeros without a current page.
    void GetExtent(int& outTop, int& outBottom, int& outLeft, int& outRight) const override;
    // With mark set and the manager in its update (stage 2): the layer's rectangle is marked dirty.
    void Invalidate(bool mark) override;
    // Inside the rectangle and inside the current page's background picture.
    virtual bool HitTest(int x, int y) const;
    // Nothing while not shown; a layer that wants a full redraw marks itself dirty; the current page draws,
    // then every layer gizmo.
    virtual int Draw();
    // Pointer hooks of the top layer (the pointer came onto it, or left it for another); they answer 0.
    virtual int OnPointer(int /*x*/, int /*y*/) { return 0; }
    virtual int OnPointerLeave(int /*x*/, int /*y*/) { return 0; }
    // Per frame: SyncWithData on every gizmo of the current page, then on every layer gizmo.
    virtual void SyncFrame();

    // The page takes the layer's rectangle (the script may move it after) and goes last; the first page
    // becomes the current one.
    void AddPage(GizmoPage* newPage);
    // The gizmo goes last in the layer's gizmo chain (the layer owns it).
    void AppendGizmo(Gizmo* gizmo);
    // The page becomes current; the layer is invalidated.
    void SetCurrentPage(GizmoPage* newPage);
    // Marks a rectangle dirty while the manager runs its update.
    void MarkDirty(int x, int y, int width, int height) const;
    void SetFocusSound(const char* sound);
    void SetLostFocusSound(const char* sound);

    bool modal;
    bool shown = true;
    GizmoPage* firstPage = nullptr;
    Gizmo* firstGizmo = nullptr; // layer gizmos, drawn on every page
    GizmoPage* currentPage = nullptr;
    GizmoMan* manager = nullptr;
    int pageCount = 0;
    int gizmoCount = 0;
    // The manager's layer stack (bottom to top); both null while the layer is not stacked.
    GizmoLayer* stackNext = nullptr;
    GizmoLayer* stackPrevious = nullptr;
    char focusSound[kSoundNameSize] = {};
    char lostFocusSound[kSoundNameSize] = {};
};

// A page of a layer: a background picture with gizmos. Owned by its layer; it owns its gizmos.
class GizmoPage : public NamedRect {
public:
    GizmoPage() = default;
    // Deletes the page's gizmos.
    ~GizmoPage() override;

    // With mark set the owning layer marks the page's rectangle dirty.
    void Invalidate(bool mark) override;
    // -1 without a background picture. Copies, for every rectangle of the pool's draw list, its overlap with
    // the background (the page's left and top plus the layer's, the picture's size) from the picture into
    // the back buffer; then every page gizmo draws.
    virtual int Draw();
    // The gizmo goes last in the page's gizmo chain (the page owns it).
    void AppendGizmo(Gizmo* gizmo);
    // The background's rectangle on the screen; false without a picture.
    bool BackgroundRect(int& x, int& y, int& width, int& height) const;

    Gizmo* firstGizmo = nullptr;
    int gizmoCount = 0;
    GizmoPage* nextPage = nullptr;
    PictureEntry* background = nullptr; // the manager's picture cache owns it
    GizmoLayer* layer = nullptr;
    TextBuffer enterTarget; // the gizmo Enter clicks
    TextBuffer escTarget;   // the gizmo Escape clicks
};
