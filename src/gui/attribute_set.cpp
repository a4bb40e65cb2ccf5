/*
 * Keeps the linked lists behind the look that gizmos share: sets chained in an AttributeSetList,
 * top-level frames chained by next inside a set, and sub-frames chained by nextSub under a
 * top-level frame. AddFrame puts frames into these chains, with pictures from the manager's cache,
 * and keeps the counts in step. Ownership runs downwards: clearing the list deletes the sets,
 * which delete their frames, which free their bitmap and polygon.
 */
#include "gui/attribute_set.h"

#include <cstdio>
#include <strings.h>

#include "engine/bitmap2d.h"
#include "engine/polygon2d.h"
#include "gui/gizmo_man.h"
#include "platform/window/window.h"

// Leaves next and nextSub alone: deleting a frame does not delete the frames linked to it, which
// is why ~AttributeSet walks both chains.
AttributeFrame::~AttributeFrame() {
    Polygon2D::Destroy(polygon);
    if (bitmap != nullptr) {
        bitmap->Unload();
        delete bitmap;
    }
}

// A null entry gives an empty 0 by 0 rectangle. The delay becomes 0 here, not kDefaultDelay, and
// bitmap and polygon keep their values.
void AttributeFrame::InitFromPicture(PictureEntry* entry) {
    left = 0;
    top = 0;
    right = entry != nullptr ? entry->Width() : 0;
    bottom = entry != nullptr ? entry->Height() : 0;
    picture = entry;
    subFrameCount = 0;
    spare = 0;
    delay = 0.0f;
    rule = 0;
    next = nullptr;
    nextSub = nullptr;
}

bool AttributeFrame::Equals(const AttributeFrame& other) const {
    return left == other.left && right == other.right && top == other.top && bottom == other.bottom &&
           rule == other.rule && picture == other.picture;
}

void AttributeFrame::CopyTo(AttributeFrame& other) const {
    other.left = left;
    other.right = right;
    other.top = top;
    other.bottom = bottom;
    other.subFrameCount = subFrameCount;
    other.spare = spare;
    other.delay = delay;
    other.rule = rule;
    other.picture = picture;
    other.next = next;
    other.nextSub = nextSub;
    other.bitmap = bitmap;
    other.polygon = polygon;
}

AttributeSet::~AttributeSet() {
    for (AttributeFrame* frame = frames; frame != nullptr;) {
        // Each link is read before its frame is deleted, since it lives in the frame.
        AttributeFrame* nextFrame = frame->next;
        for (AttributeFrame* sub = frame->nextSub; sub != nullptr;) {
            AttributeFrame* nextSub = sub->nextSub;
            delete sub;
            sub = nextSub;
        }
        delete frame;
        frame = nextFrame;
    }
}

void AttributeSet::SetFont(int index, const char* text) {
    if (index >= 1 && index <= 3) {
        fonts[index - 1].Assign(text);
    }
}

void AttributeSet::SetSize(int newWidth, int newHeight) {
    width = newWidth > 0 ? newWidth : 0;
    height = newHeight > 0 ? newHeight : 0;
}

void AttributeSet::GetSize(int& outWidth, int& outHeight) const {
    outWidth = width;
    outHeight = height;
}

void AttributeSet::GetSecondaryOffsets(int& x1, int& y1, int& x2, int& y2) const {
    if (offsets.Count() > 2) {
        offsets.GetAt(0, x1, y1);
        offsets.GetAt(1, x2, y2);
    }
}

// Compares addresses only and does not read through the argument, so null or another set's frame
// simply gives false.
bool AttributeSet::IsTopLevel(const AttributeFrame* frame) const {
    for (const AttributeFrame* f = frames; f != nullptr; f = f->next) {
        if (f == frame) {
            return true;
        }
    }
    return false;
}

AttributeFrame* AttributeSet::AddFrame(int frameTop, int frameBottom, int frameLeft, int frameRight,
                                       const char* pictureName, bool wholePicture, bool report,
                                       AttributeFrame* parent) {
    // Loading comes first, so a failure leaves both the chains and the counts untouched. A set
    // without a manager takes the same failure path.
    PictureEntry* entry = manager != nullptr ? manager->LoadSurface(pictureName, false) : nullptr;
    if (entry == nullptr) {
        if (report) {
            char text[512];
            std::snprintf(text, sizeof text, "Could not load \"%s\"",
                          pictureName != nullptr ? pictureName : "");
            platform::MessageBox(nullptr, text, "Options Frame Add Error", platform::MB_OK);
        }
        return nullptr;
    }
    auto* frame = new AttributeFrame();
    frame->picture = entry;
    if (wholePicture) {
        frame->left = 0;
        frame->top = 0;
        frame->right = entry->Width();
        frame->bottom = entry->Height();
    } else {
        frame->left = frameLeft;
        frame->right = frameRight;
        frame->top = frameTop;
        frame->bottom = frameBottom;
    }
    if (parent != nullptr && IsTopLevel(parent)) {
        frame->delay = parent->delay;
        ++parent->subFrameCount;
        AttributeFrame* last = parent;
        while (last->nextSub != nullptr) {
            last = last->nextSub;
        }
        last->nextSub = frame;
        return frame;
    }
    // link points at the pointer to fill, first frames and then each next, so an empty set needs
    // no separate case.
    AttributeFrame** link = &frames;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = frame;
    ++frameCount;
    return frame;
}

AttributeFrame* AttributeSet::GetFrame(int n) const {
    if (n < 0) {
        return nullptr;
    }
    // Stops early at the chain's end: with two frames, n = 2 steps twice and returns null.
    AttributeFrame* frame = frames;
    for (int i = 0; i < n && frame != nullptr; ++i) {
        frame = frame->next;
    }
    return frame;
}

int AttributeSet::CountSubFrames(int n) const {
    const AttributeFrame* frame = GetFrame(n);
    return frame != nullptr ? frame->subFrameCount : 0;
}

AttributeSet* AttributeSetList::Find(const char* setName) const {
    if (setName == nullptr) {
        return nullptr;
    }
    // Append accepts duplicate names, and a later set of the same name is hidden by the earlier
    // one.
    for (AttributeSet* set = first_; set != nullptr; set = set->nextSet) {
        if (strcasecmp(set->name.Text(), setName) == 0) {
            return set;
        }
    }
    return nullptr;
}

int AttributeSetList::Append(AttributeSet* set) {
    if (set == nullptr) {
        return -1;
    }
    // Cuts whatever followed the set, so it must not already be in a list.
    set->nextSet = nullptr;
    if (last_ == nullptr) {
        first_ = set;
    } else {
        last_->nextSet = set;
    }
    last_ = set;
    return 0;
}

void AttributeSetList::Clear() {
    for (AttributeSet* set = first_; set != nullptr;) {
        AttributeSet* next = set->nextSet;
        delete set;
        set = next;
    }
    // Both ends are reset so that the next Append starts a new list instead of writing to a
    // deleted set.
    first_ = nullptr;
    last_ = nullptr;
}
