#pragma once

#include <cstdint>

#include "core/text_buffer.h"
#include "gui/named_rect.h"

class GizmoMan;
struct Bitmap2D;
struct PictureEntry;
struct Polygon2D;

// One picture frame of an attribute set: a rectangle of a picture, with the animation that steps through
// its sub-frames. Owned by its set; a top-level frame owns its sub-frames.
struct AttributeFrame {
    static constexpr float kDefaultDelay = 0.1f; // seconds per animation step

    AttributeFrame() = default;
    // Frees the engine objects a gizmo made for the frame.
    ~AttributeFrame();
    AttributeFrame(const AttributeFrame&) = delete;
    AttributeFrame& operator=(const AttributeFrame&) = delete;

    // The whole picture: left 0, top 0, right its width, bottom its height, the picture set, other fields 0.
    void InitFromPicture(PictureEntry* entry);
    // Rectangle, rule and picture equal.
    bool Equals(const AttributeFrame& other) const;
    // Every field (the links and the engine objects too: the copy only describes the frame).
    void CopyTo(AttributeFrame& other) const;
    int SourceWidth() const { return right - left; }
    int SourceHeight() const { return bottom - top; }

    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int subFrameCount = 0;
    int spare = 0;
    float delay = kDefaultDelay;
    int rule = 0;                      // ANIMRULE: 0 stop on the last sub-frame, 1 cycle
    PictureEntry* picture = nullptr;   // the manager's picture cache owns it
    AttributeFrame* next = nullptr;    // next top-level frame of the set
    AttributeFrame* nextSub = nullptr; // a top-level frame: its first sub-frame; a sub-frame: the next one
    Bitmap2D* bitmap = nullptr;        // owned; made by gizmos that draw the frame through the engine
    Polygon2D* polygon = nullptr;      // owned, likewise
};

// A named bundle of sounds, fonts, size, offsets and picture frames that many gizmos share. Owned by the
// manager's attribute-set list.
class AttributeSet {
public:
    explicit AttributeSet(GizmoMan* owner) : manager(owner) {}
    // Deletes the frames (each with its sub-frames) and the rest.
    virtual ~AttributeSet();
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;

    void SetName(const char* text) { name.Assign(text); }
    void SetClickSound(const char* text) { clickSound.Assign(text); }
    void SetReleaseSound(const char* text) { releaseSound.Assign(text); }
    void SetFocusSound(const char* text) { focusSound.Assign(text); }
    void SetLostFocusSound(const char* text) { lostFocusSound.Assign(text); }
    void SetDragSound(const char* text) { dragSound.Assign(text); }
    void SetFont(int index, const char* text);
    // Negative values become 0.
    void SetSize(int newWidth, int newHeight);
    void GetSize(int& outWidth, int& outHeight) const;
    // Only when the set holds three offset pairs or more are pairs 0 and 1 given; otherwise the outputs
    // stay as they are.
    void GetSecondaryOffsets(int& x1, int& y1, int& x2, int& y2) const;
    // A frame of the picture (loaded through the manager's picture cache, not fatally) with the rectangle,
    // or the whole picture. Under a top-level frame of this set it becomes that frame's last sub-frame (with
    // its delay); otherwise (no parent, or a parent that is a sub-frame) a top-level frame. Null when the
    // picture cannot load; with report, a message box says so.
    AttributeFrame* AddFrame(int frameTop, int frameBottom, int frameLeft, int frameRight,
                             const char* pictureName, bool wholePicture, bool report, AttributeFrame* parent);
    // Top-level frame n (from 0), or null.
    AttributeFrame* GetFrame(int n) const;
    // Sub-frames of top-level frame n; 0 when there is no such frame.
    int CountSubFrames(int n) const;
    bool IsTopLevel(const AttributeFrame* frame) const;

    GizmoMan* manager;
    AttributeFrame* frames = nullptr; // top-level frames in script order
    int frameCount = 0;
    TextBuffer name;
    TextBuffer clickSound;
    TextBuffer releaseSound;
    TextBuffer focusSound;
    TextBuffer lostFocusSound;
    TextBuffer dragSound;
    TextBuffer fonts[3]; // FONT1 to FONT3, without ".BMP"
    TextBuffer spare;
    int width = 0; // SIZE, never negative
    int height = 0;
    AttributeSet* nextSet = nullptr;
    PointList offsets; // SECONDARYOFFSET fills pairs 0 and 1, OFFSET_PAIR appends
};

// The manager's attribute sets in load order; the list owns them.
class AttributeSetList {
public:
    AttributeSetList() = default;
    ~AttributeSetList() { Clear(); }
    AttributeSetList(const AttributeSetList&) = delete;
    AttributeSetList& operator=(const AttributeSetList&) = delete;

    // The first set of that name (without regard to case), or null.
    AttributeSet* Find(const char* name) const;
    // 0, or -1 for a null set.
    int Append(AttributeSet* set);
    void Clear();
    AttributeSet* First() const { return first_; }

private:
    AttributeSet* first_ = nullptr;
    AttributeSet* last_ = nullptr;
};
