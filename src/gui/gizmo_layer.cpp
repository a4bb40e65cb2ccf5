/*
 * Composes the menu picture from layers and pages, which hold their gizmos in singly linked chains
 * and delete them when they go. Drawing runs from back to front: a layer that wants a full redraw
 * adds its own area, its current page copies the background pieces covered by the dirty-rectangle
 * pool's draw list, then the page gizmos and last the layer gizmos draw on top. Invalidation
 * travels from page to layer to pool and counts only while the manager is in its update stage.
 */
#include "gui/gizmo_layer.h"

#include <algorithm>
#include <cstring>

#include "engine/texture.h"
#include "gui/gizmo.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

namespace {

void DeleteChain(Gizmo*& chain) {
    while (chain != nullptr) {
        Gizmo* next = chain->GetNextSibling();
        delete chain;
        chain = next;
    }
}

// Walks the links rather than the gizmos, so an empty chain needs no special case. The gizmo must
// not be null or already chained: its next link is cleared first, which would cut off whatever
// followed it.
void AppendToChain(Gizmo*& chain, Gizmo* gizmo) {
    gizmo->SetNextSibling(nullptr);
    Gizmo** link = &chain;
    while (*link != nullptr) {
        link = &(*link)->nextSibling;
    }
    *link = gizmo;
}

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand; a
// sound name keeps at most 39 characters. Null becomes an empty name.
void CopyName(char* destination, size_t size, const char* source) {
    std::strncpy(destination, source != nullptr ? source : "", size - 1);
    destination[size - 1] = '\0';
}

} // namespace

GizmoLayer::GizmoLayer(bool isModal) : modal(isModal) {
    SetRect(0, GizmoMan::kScreenHeight - 1, 0, GizmoMan::kScreenWidth - 1);
}

GizmoLayer::~GizmoLayer() {
    for (GizmoPage* page = firstPage; page != nullptr;) {
        GizmoPage* next = page->nextPage;
        delete page;
        page = next;
    }
    firstPage = nullptr;
    currentPage = nullptr;
    DeleteChain(firstGizmo);
}

void GizmoLayer::GetExtent(int& outTop, int& outBottom, int& outLeft, int& outRight) const {
    if (currentPage == nullptr) {
        outTop = outBottom = outLeft = outRight = 0;
        return;
    }
    currentPage->NamedRect::GetExtent(outTop, outBottom, outLeft, outRight);
}

void GizmoLayer::MarkDirty(int x, int y, int width, int height) const {
    if (manager != nullptr && manager->Stage() == GizmoMan::kStageUpdating) {
        DirtyRectPool::Instance().AddDirty(x, y, width, height);
    }
}

void GizmoLayer::Invalidate(bool mark) {
    if (mark) {
        MarkDirty(left, top, right - left, bottom - top);
    }
}

bool GizmoLayer::HitTest(int x, int y) const {
    if (!Contains(x, y) || currentPage == nullptr) {
        return false;
    }
    int bx = 0;
    int by = 0;
    int bw = 0;
    int bh = 0;
    // The far edges are exclusive: a picture at x 100 that is 50 wide is hit from 100 to 149.
    return currentPage->BackgroundRect(bx, by, bw, bh) && bx <= x && x < bx + bw && by <= y && y < by + bh;
}

int GizmoLayer::Draw() {
    if (!shown) {
        return 0;
    }
    if (WantsFullRedraw()) {
        // Goes straight to the pool, because MarkDirty drops rectangles outside the update stage.
        DirtyRectPool::Instance().AddDirty(left, top, right - left, bottom - top);
    }
    if (currentPage != nullptr) {
        currentPage->Draw();
    }
    for (Gizmo* gizmo = firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        gizmo->Draw();
    }
    return 0;
}

void GizmoLayer::SyncFrame() {
    if (currentPage != nullptr) {
        for (Gizmo* gizmo = currentPage->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
            gizmo->SyncWithData();
        }
    }
    for (Gizmo* gizmo = firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        gizmo->SyncWithData();
    }
}

void GizmoLayer::AddPage(GizmoPage* newPage) {
    if (newPage == nullptr) {
        return;
    }
    newPage->layer = this;
    newPage->nextPage = nullptr;
    newPage->SetRect(top, bottom, left, right);
    GizmoPage** link = &firstPage;
    while (*link != nullptr) {
        link = &(*link)->nextPage;
    }
    *link = newPage;
    ++pageCount;
    // Every added page makes the first page current again, which undoes an earlier SetCurrentPage.
    currentPage = firstPage;
}

void GizmoLayer::AppendGizmo(Gizmo* gizmo) {
    AppendToChain(firstGizmo, gizmo);
    ++gizmoCount;
}

void GizmoLayer::SetCurrentPage(GizmoPage* newPage) {
    currentPage = newPage;
    Invalidate(true);
}

void GizmoLayer::SetFocusSound(const char* sound) {
    CopyName(focusSound, sizeof focusSound, sound);
}

void GizmoLayer::SetLostFocusSound(const char* sound) {
    CopyName(lostFocusSound, sizeof lostFocusSound, sound);
}

GizmoPage::~GizmoPage() {
    DeleteChain(firstGizmo);
}

void GizmoPage::Invalidate(bool mark) {
    if (mark && layer != nullptr) {
        layer->MarkDirty(left, top, right - left, bottom - top);
    }
}

void GizmoPage::AppendGizmo(Gizmo* gizmo) {
    AppendToChain(firstGizmo, gizmo);
    ++gizmoCount;
}

bool GizmoPage::BackgroundRect(int& x, int& y, int& width, int& height) const {
    if (background == nullptr || background->surface == nullptr) {
        return false;
    }
    x = left + (layer != nullptr ? layer->left : 0);
    y = top + (layer != nullptr ? layer->top : 0);
    width = background->Width();
    height = background->Height();
    return true;
}

int GizmoPage::Draw() {
    GizmoMan* manager = layer != nullptr ? layer->manager : nullptr;
    // Must come before BackgroundRect: SurfaceOf may load the picture, and BackgroundRect answers
    // false while the surface is null.
    Texture* picture = manager != nullptr ? manager->SurfaceOf(background) : nullptr;
    int bx = 0;
    int by = 0;
    int bw = 0;
    int bh = 0;
    if (picture == nullptr || !BackgroundRect(bx, by, bw, bh)) {
        return -1;
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    Texture* target = gGizmoDraw.GetBBufTexture();
    for (const DirtyRect* rect = pool.FirstDrawRect(); rect != nullptr; rect = pool.NextDrawRect()) {
        // The clipping works on a copy, so the rectangle in the pool's list stays whole for
        // whoever reads it next.
        DirtyRect piece = *rect;
        piece.next = nullptr;
        piece.ClipTo(bx, by, bw, bh);
        if (piece.width <= 0 || piece.height <= 0 || target == nullptr) {
            continue;
        }
        // The background is opaque: every pixel is copied.
        BlitRect copy;
        // Screen position to picture position: with the background at x 100, a piece at x 130
        // starts at picture column 30.
        copy.sourceX = piece.x - bx;
        copy.sourceY = piece.y - by;
        copy.dest = target;
        copy.destX = piece.x;
        copy.destY = piece.y;
        copy.width = piece.width;
        copy.height = piece.height;
        copy.key = -1;
        picture->BlitFrom(copy);
    }
    for (Gizmo* gizmo = firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        gizmo->Draw();
    }
    return 0;
}
