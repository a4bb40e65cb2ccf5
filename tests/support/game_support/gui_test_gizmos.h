/*
 * Test doubles for the menu widgets, with two scope objects that control shared GUI state around a
 * test. A test sets the widget's public answer fields, sends it events through the Gizmo
 * interface, then reads the public counters and last-seen arguments. The pool scope and the sound
 * recorder change process-wide state (the DirtyRectPool instance and gGuiSoundLinks), so they must
 * outlive the code that relies on them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

// A gizmo manager with the game's slots left plain: no factory, no unique gizmos; it counts the key calls.
class TestGizmoMan : public GizmoMan {
public:
    // Null is stored as empty text, so GetPopupText can return a C string in every case; that
    // pointer holds only until the text is next changed.
    void SetPopupText(const char* text) override { popup = text != nullptr ? text : ""; }
    const char* GetPopupText() override { return popup.c_str(); }
    const char* GetScriptPath() override { return "test.osc"; }
    const char* GetDictionaryPath() override { return "test.dic"; }
    const char* GetArchivePath() override { return "test.mas"; }
    Gizmo* CreateGizmo(const char*) override { return nullptr; }
    Gizmo* GetUniqueGizmo(int) override { return nullptr; }
    // The codes themselves are not kept, only the count and consumed flag of the latest call.
    void OnKeys(int count, const uint16_t*, bool consumed) override {
        ++keyCalls;
        lastKeyCount = count;
        lastConsumed = consumed;
    }
    void SetupKeyRepeat() override {}

    std::string popup;
    int keyCalls = 0;
    int lastKeyCount = 0;
    bool lastConsumed = false;
};

// A gizmo that counts its events and answers as a test tells it. Its contents are a box of one colour over
// its rectangle (when a colour is given), drawn into BBUF.
class TestGizmo : public Gizmo {
public:
    TestGizmo() = default;
    // SetRect takes top, bottom, left, right, unlike this constructor: TestGizmo(10, 20, 100, 30)
    // calls SetRect(20, 50, 10, 110).
    TestGizmo(int x, int y, int width, int height) { SetRect(y, y + height, x, x + width); }

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override {
        ++contentsDrawn;
        // Colour 0 means no fill. Without a fill the four outputs are not written here and keep
        // what the caller put in them.
        if (fillColour != 0 && gGizmoDraw.GetBBufTexture() != nullptr) {
            gGizmoDraw.FillRect(gGizmoDraw.GetBBufTexture(), left, top, right - left, bottom - top,
                                fillColour);
            outTop = top;
            outBottom = bottom;
            outLeft = left;
            outRight = right;
        }
        // Runs after the fill, so the caption lands on top of the box, and DrawCaption receives
        // the same output references and decides the result.
        if (captionContents) {
            return DrawCaption(outTop, outBottom, outLeft, outRight);
        }
        return 0;
    }
    int OnMouseEnter() override {
        ++enters;
        return enterAnswer;
    }
    int OnMouseLeave() override {
        ++leaves;
        return 0;
    }
    void OnDragStart() override { ++dragStarts; }
    bool OnKeys(const uint16_t* codes, int count) override {
        // Copies the codes, replacing those of the previous call, so a test can read them after
        // the caller's array is gone.
        keys.assign(codes, codes + count);
        return consumeKeys;
    }
    int OnDoubleClick() override {
        ++doubleClicks;
        return 1;
    }
    int OnRightClick() override {
        ++rightClicks;
        return rightAnswer;
    }
    int OnRightRelease() override {
        ++rightReleases;
        return rightAnswer;
    }
    bool Tick() override {
        ++ticks;
        return true;
    }
    void OnPageEnter() override { ++pageEnters; }
    void OnPageLeave() override { ++pageLeaves; }
    int OnWheelForward() override {
        ++wheelForward;
        return 0;
    }
    int OnWheelBack() override {
        ++wheelBack;
        return 0;
    }
    // Matches one type exactly, case included; null is turned into text first because a
    // std::string cannot be compared with a null pointer.
    bool CanDrop(const char* type) override {
        ++canDropCalls;
        return acceptedType == (type != nullptr ? type : "");
    }
    // Records the drop without consulting acceptedType, so a direct call succeeds for any type.
    bool Drop(const char* type, void* data, int value) override {
        ++drops;
        droppedType = type != nullptr ? type : "";
        droppedData = data;
        droppedValue = value;
        return true;
    }
    int OnClick() override {
        ++clicks;
        // Only an answer of 0 runs the click actions; any other value is returned with the actions
        // skipped. OnRelease follows the same rule with releaseAnswer.
        if (clickAnswer == 0) {
            RunClickActions();
        }
        return clickAnswer;
    }
    int OnRelease() override {
        ++releases;
        if (releaseAnswer == 0) {
            RunReleaseActions();
        }
        return releaseAnswer;
    }
    int OnDrag() override {
        ++drags;
        return 0;
    }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override {
        ++refreshes;
        return 0;
    }
    int SyncWithData() override {
        ++syncs;
        return 0;
    }

    int clicks = 0;
    int releases = 0;
    int enters = 0;
    int leaves = 0;
    int dragStarts = 0;
    int drags = 0;
    int doubleClicks = 0;
    int rightClicks = 0;
    int rightReleases = 0;
    int wheelForward = 0;
    int wheelBack = 0;
    int canDropCalls = 0;
    int drops = 0;
    int pageEnters = 0;
    int pageLeaves = 0;
    int refreshes = 0;
    int syncs = 0;
    int ticks = 0;
    int contentsDrawn = 0;
    int clickAnswer = 0;
    int releaseAnswer = 0;
    int enterAnswer = 0;
    int rightAnswer = 0;
    bool consumeKeys = false;
    bool captionContents = false;
    uint32_t fillColour = 0;
    std::string acceptedType;
    std::string droppedType;
    // Borrowed from the last Drop call and not freed here.
    void* droppedData = nullptr;
    int droppedValue = 0;
    std::vector<uint16_t> keys;
};

// The dirty-rectangle pool emptied (windowed) when made and when it goes, so that each test starts from
// and leaves a pool with nothing to repaint.
class DirtyRectPoolScope {
public:
    DirtyRectPoolScope() { Empty(); }
    ~DirtyRectPoolScope() { Empty(); }
    DirtyRectPoolScope(const DirtyRectPoolScope&) = delete;
    DirtyRectPoolScope& operator=(const DirtyRectPoolScope&) = delete;

    static void Empty() {
        DirtyRectPool& pool = DirtyRectPool::Instance();
        pool.SetFullScreenQuery(+[] { return false; });
        pool.ClearAll();
        pool.FrameStep();
    }
};

// The menu sounds through a recorder instead of the sound system: every name the menus load is usable, and
// the plays are listed by name. The links to the sound system come back afterwards.
class GuiSoundRecorder {
public:
    // The links are copied in the initializer, before the body replaces three of them, so the
    // destructor can put the originals back.
    GuiSoundRecorder() : saved_(gGuiSoundLinks) {
        Current() = this;
        gGuiSoundLinks.createSample = [](const char*, const char* name) {
            // A heap string holding the name poses as the sample, which lets playSample recover
            // the name from the handle alone.
            auto* recorded = new std::string(name);
            return reinterpret_cast<GuiSample*>(recorded);
        };
        gGuiSoundLinks.playSample = [](GuiSample* sample, float) {
            if (Current() != nullptr) {
                Current()->played.push_back(*reinterpret_cast<std::string*>(sample));
            }
        };
        // Frees the string made by createSample. Samples created under the recorder must be
        // destroyed before it goes, since the restored links would treat the pointer as a real
        // sample; likewise, samples made earlier must not be played or destroyed here.
        gGuiSoundLinks.destroySample = [](GuiSample* sample) {
            delete reinterpret_cast<std::string*>(sample);
        };
    }
    ~GuiSoundRecorder() {
        Current() = nullptr;
        gGuiSoundLinks = saved_;
    }
    GuiSoundRecorder(const GuiSoundRecorder&) = delete;
    GuiSoundRecorder& operator=(const GuiSoundRecorder&) = delete;

    std::vector<std::string> played;

private:
    GuiSoundLinks saved_;

    // The link lambdas capture nothing, so they find the recorder through this one shared pointer.
    // Use one recorder at a time: a nested one would leave it null when destroyed, and the outer
    // one would stop recording.
    static GuiSoundRecorder*& Current() {
        static GuiSoundRecorder* current = nullptr;
        return current;
    }
};
