#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text_buffer.h"
#include "gui/attribute_set.h"
#include "gui/gizmo_layer.h"
#include "gui/symbol_table.h"

class Gizmo;
class MasArchive;
struct Texture;

// The front end's answer to the game (FrontEndStep): 5 a front-end frame in progress, 0 stay in the menus,
// -1 quit, 1 go to the session, 2 drive, 3 leave the session, 4 restart it. -2 before the first frame.
extern int gFrontEndState;
constexpr int kFrontEndFrameInProgress = 5;
constexpr int kFrontEndQuitState = -1;
// Draws left in which the menus repaint the whole screen (set to 2 whenever the menus are entered).
extern int gFullRepaintCountdown;
// The volume the menus play their sounds at, kept equal to the profile's "SoundFX Volume".
extern float gGuiVolume;

// A sample as the menus hold it (the sound system's SoundSample behind it).
struct GuiSample;

// The menus' way to their sounds: the game's sound system (gSound.system) as these start, or what a test
// puts in their place. While the sound system has not started nothing loads, so nothing plays; a null
// member does nothing.
struct GuiSoundLinks {
    // The sample of the file found in the folder, loaded and usable; null otherwise.
    GuiSample* (*createSample)(const char* folder, const char* fileName);
    // Plays it once at the volume (0..1), pitch 1.0, at rest at the listener.
    void (*playSample)(GuiSample* sample, float volume);
    void (*destroySample)(GuiSample* sample);
};
extern GuiSoundLinks gGuiSoundLinks;
// The links to the sound system, which gGuiSoundLinks holds from the start.
GuiSoundLinks SoundSystemLinks();

// An entry of the manager's picture cache: a picture loaded by name. Gizmos and attribute frames point at
// entries, which live as long as the manager; a released picture keeps its entry and is loaded again the
// next time it is asked for.
struct PictureEntry {
    bool owned = true;
    TextBuffer name;
    Texture* surface = nullptr; // null while released
    int Width() const;
    int Height() const;
};

// The text record of the manager's text drawing: a box (top, bottom, left, right) and its text.
struct GuiTextBox {
    const char* text = nullptr;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool translate = false;
};

// Walks every top-level gizmo: the global list, then for each layer in load order its layer gizmos and then
// each of its pages' gizmos. Children are not visited.
class GizmoIterator {
public:
    explicit GizmoIterator(const GizmoMan& manager);
    Gizmo* Next();

private:
    const GizmoMan& manager_;
    size_t layerIndex_ = 0;
    GizmoPage* page_ = nullptr;
    Gizmo* next_ = nullptr;
    int phase_ = 0; // 0 global gizmos, 1 layer gizmos, 2 page gizmos, 3 done
};

// The screen manager of the menu front end. It owns what a screen script makes (layers with their pages,
// global gizmos, attribute sets, symbols) and the pictures, fonts, sounds and archives they use. It shows
// pages (with an optional animated transition), keeps a stack of visible layers with modal pop-ups on top,
// draws the stacked layers into the GUI screen bitmap (BBUF) repainting only the dirty areas, presents the
// result, and draws its own overlays: a message box, a frame-rate counter, the drag icon, the tool-tip area,
// a splash message and the loading page. Once per front-end frame Update turns the mouse and keyboard into
// gizmo events (gizmo_man_input.cpp) and Draw paints (gizmo_man_draw.cpp). All coordinates are in the
// 800 x 600 menu screen. Abstract: the game's manager gives slots 1 to 9. Main thread only.
class GizmoMan {
public:
    static constexpr int kScreenWidth = 800;
    static constexpr int kScreenHeight = 600;
    static constexpr int kMaxPendingLayers = 8;
    static constexpr int kMaxKeyEvents = 256;
    static constexpr int kMessageSlots = 4;
    static constexpr int kMaxFonts = 64;
    static constexpr int kFontNameSize = 80;  // table entries, with the terminating NUL
    static constexpr int kSoundNameSize = 80; // sound-cache names, likewise
    static constexpr int kShortNameSize = 32; // tool-tip and system font names
    static constexpr int kCurrentFontSize = 64;
    // Stages: 1 after loading, 2 while updating (gizmos mark dirty areas only then); draw stages: 1 during
    // a draw, 2 after it.
    static constexpr int kStageLoaded = 1;
    static constexpr int kStageUpdating = 2;
    static constexpr int kDrawing = 1;
    static constexpr int kDrawn = 2;
    // Page transitions.
    static constexpr int kTransitionNone = -1;
    static constexpr int kTransitionSlide = 0;
    static constexpr int kTransitionShred = 1;
    static constexpr int kTransitionIrisOpen = 2;
    static constexpr int kTransitionIrisClose = 3;
    static constexpr int kTransitionAttribute = 4;
    static constexpr float kTransitionTime = 0.01f; // s
    static constexpr int kShredStrips = 80;
    // Pointer event codes.
    enum EventCode : int {
        kLeftPressed = 1,
        kLeftDoubleClick = 2,
        kLeftReleased = 3,
        kNoButton = 4,
        kLeftHeld = 5,
        kRightPressed = 6,
        kRightReleased = 7,
        kRightHeld = 8,
        kMiddlePressed = 9,
        kMiddleReleased = 10,
        kMiddleHeld = 11,
        kWheelForward = 12,
        kWheelBack = 13,
    };
    static constexpr float kDoubleClickTime = 0.55f;    // s between presses
    static constexpr float kDoubleClickBlocked = 0.65f; // the timer after a double click
    static constexpr float kDropDragTime = 0.2f;        // a drag must be held longer to drop
    // Key codes of the manager: Escape and Enter without modifiers, and Ctrl with scan code 0x21, which
    // toggles the frame-rate counter.
    static constexpr uint16_t kKeyEscape = 1;
    static constexpr uint16_t kKeyEnter = 28;
    static constexpr uint16_t kKeyFrameRate = 0x1021;
    // Colours (0xRRGGBB; alpha 0 unless given).
    static constexpr uint32_t kEmptyScreenColour = 0x0A0402;
    static constexpr uint32_t kMessageEdgeColour = 0xAAFF4444;
    static constexpr uint32_t kMessageFillColour = 0x222222;
    static constexpr uint32_t kMissingFrameFill = 0x0F0F0F;
    static constexpr uint32_t kMissingFrameEdge = 0xAAFFAA;

    // The pointer as one update read it.
    struct PointerState {
        int cursor = 0;
        int x = 0;
        int y = 0;
        int leftButton = 0;
        int middleButton = 0;
        int rightButton = 0;
        int wheel = 0;
        int eventCode = 0;
    };

    // Reset.
    GizmoMan();
    // Cleanup.
    virtual ~GizmoMan();
    GizmoMan(const GizmoMan&) = delete;
    GizmoMan& operator=(const GizmoMan&) = delete;

    // Slots 1 to 9: the game's manager gives them.
    virtual void SetPopupText(const char* text) = 0;
    virtual const char* GetPopupText() = 0;
    virtual const char* GetScriptPath() = 0;
    virtual const char* GetDictionaryPath() = 0;
    virtual const char* GetArchivePath() = 0;
    virtual Gizmo* CreateGizmo(const char* typeName) = 0;
    virtual Gizmo* GetUniqueGizmo(int index) = 0;
    virtual void OnKeys(int count, const uint16_t* codes, bool consumed) = 0;
    virtual void SetupKeyRepeat() = 0;

    // Pages and layers.
    // Counts the layer, takes it (the manager owns it), sets its manager and shown flag, appends it.
    void AddLayer(GizmoLayer* layer);
    // The gizmo (owned by the manager) gets the manager, no layer and page, the name (upper case), and goes
    // last in the global list.
    void AddGlobalGizmo(Gizmo* gizmo, const char* gizmoName);
    // The gizmo joins the layer's (or the page's) gizmos, moved with its children by the container's left
    // and top.
    void AttachToLayer(Gizmo* gizmo, GizmoLayer* layer);
    void AttachToPage(Gizmo* gizmo, GizmoLayer* layer, GizmoPage* page);
    GizmoLayer* FindLayer(const char* layerName) const;
    // Over every layer in load order and every page: the last page of that name; null for none.
    GizmoPage* FindPage(const char* pageName) const;
    // The first gizmo of that name in GizmoIterator order, or null.
    Gizmo* FindGizmo(const char* gizmoName) const;
    // ShowPage of FindPage; 0 for a null name or no such page.
    int DoPage(const char* pageName, int transition);
    // Leave events to the old screen, the page's layer pushed on top and the page made current (with the
    // transition started), enter events to the new screen. True when the page was found in a layer.
    bool ShowPage(GizmoPage* page, int transition);
    // The top layer's current page's name, or null.
    const char* GetCurrentPageName() const;
    // Every layer in load order that is this one is shown with its first page; then a full redraw.
    void ActivateLayer(GizmoLayer* layer);
    // Pops the top layer while it is modal (the last layer stays).
    void DropPopups();
    void SetLoadingPage(GizmoPage* page);
    GizmoLayer* TopLayer() const { return stackTop_; }
    GizmoLayer* BottomLayer() const { return stackBottom_; }
    int LayerCount() const { return static_cast<int>(layers_.size()); }
    GizmoLayer* LayerAt(int i) const { return layers_[static_cast<size_t>(i)].get(); }
    Gizmo* FirstGlobalGizmo() const { return globalGizmos_; }
    // Layers stacked, bottom to top.
    int StackDepth() const;

    // Frame (gizmo_man_draw.cpp). Draw: 0, or -1 when nothing was drawn; the present flag governs only the
    // frame end of a transition step and of the empty screen.
    int Draw(bool present);
    // With present: BBUF to the screen, the top-draw and post-draw gizmos over it, the frame presented. In
    // every case the dirty-rectangle pool steps to the next frame.
    void EndFrame(bool present);
    void SetFullRedraw(bool on) { fullRedraw_ = on; }
    bool GetFullRedraw() const { return fullRedraw_; }
    bool IsTransitionRunning() const { return transitionTimer_ > 0.0f; }
    // Gizmos drawn after the menu picture is presented (once, then the list is emptied; owned entries are
    // deleted). skipLayersOnce makes the next draw only present.
    void AddTopDraw(Gizmo* gizmo, bool skipLayersOnce, bool owned = false);
    void AddPostDraw(Gizmo* gizmo, bool owned = false);
    void AddTick(Gizmo* gizmo);
    void RunTicks();
    // Refresh on every gizmo of every layer's pages and on every layer gizmo, children first.
    void RefreshAll();
    // Once per front-end frame: SyncWithData on the global gizmos; the top layer's pointer hook; the symbols
    // CURRENT_PAGE and CURRENT_LAYER; the top layer's per-frame sync.
    void SyncFrame();
    void MarkLoaded() { stage_ = kStageLoaded; }
    int Stage() const { return stage_; }
    int DrawStage() const { return drawStage_; }
    // Seconds of the frame the last update read.
    float FrameTime() const { return frameTime_; }
    void SetFrameTime(float seconds) { frameTime_ = seconds; }

    // Page transitions (gizmo_man_draw.cpp).
    void StartTransition(GizmoPage* page, int kind);
    // The ease of progress p (0..1) through the table; exponent 0 or more raises both table values to it.
    float Ease(float p, float exponent) const;
    static constexpr float kNoExponent = -1.0f;
    float TransitionTimer() const { return transitionTimer_; }
    int TransitionKind() const { return transitionKind_; }
    void SetTransitionAttributeSet(AttributeSet* set) { transitionAttributeSet_ = set; }
    AttributeSet* TransitionAttributeSet() const { return transitionAttributeSet_; }

    // Resources.
    // The archive OPTIONSDIR + file opened and listed; false when it cannot be opened.
    bool AddMas(const char* file);
    // The picture-cache entry of that name (without regard to case), loaded again when released; else a new
    // entry loaded now. A failure is fatal with the flag (the program ends), else null.
    PictureEntry* LoadSurface(const char* pictureName, bool fatal);
    // An existing entry (loaded again when released), or null.
    PictureEntry* FindSurface(const char* pictureName);
    // Frees the picture of that name (its entry stays, to be loaded again when asked for); true when there
    // was one.
    bool ReleaseSurface(const char* pictureName);
    // The entry's picture, loaded again when it was released; null when it cannot be.
    Texture* SurfaceOf(PictureEntry* entry);
    // True when the sound is cached or was loaded from OPTIONSSOUNDS now.
    bool LoadSound(const char* soundName);
    GuiSample* FindSound(const char* soundName) const;
    // Plays at the profile's "SoundFX Volume" (clamped to 0..1, kept in gGuiVolume). Null plays nothing.
    void PlaySound(GuiSample* sample);
    // FindSound and PlaySound for a name; nothing for a null or empty one.
    void PlaySoundNamed(const char* soundName);
    // Off, the menus play no sound (a simulation drawing the menus while it runs keeps them quiet).
    void SetSoundsOn(bool on) { soundsOn_ = on; }
    bool SoundsOn() const { return soundsOn_; }
    // 0 when loaded now; -1 when empty, already listed or not loadable. The name (upper case, ".BMP" added
    // when missing) is loaded as a font and listed without ".BMP".
    int LoadFont(const char* fontName);
    bool HasFont(const char* fontName) const;
    void SetSystemFont(const char* fontName);
    void SetCurrentFont(const char* fontName);
    void SelectSystemFont();
    void SetToolTipFont(const char* fontName);
    const char* CurrentFont() const { return currentFont_; }
    const char* SystemFont() const { return systemFont_; }
    const char* ToolTipFont() const { return toolTipFont_; }
    int FontCount() const { return fontCount_; }
    void SetToolTipColours(uint32_t fill, uint32_t edge) {
        toolTipFill_ = fill;
        toolTipEdge_ = edge;
    }
    uint32_t ToolTipFill() const { return toolTipFill_; }
    uint32_t ToolTipEdge() const { return toolTipEdge_; }

    // Text in the current font. MeasureText: 0 (0, 0 without a current font), -1 for a null text.
    int MeasureText(const char* text, int* width, int* height, bool translate) const;
    // Drops characters from the end of the text until it measures at most maxWidth.
    void FitText(int maxWidth, char* text, bool translate) const;
    // Drawn into BBUF, vertically centred when lower than the box, and centred, at the left edge or ending at
    // the right edge. The centred one marks the text's area dirty from the box's left edge, so that a
    // shorter text drawn later leaves nothing of a longer one.
    void DrawTextCentred(const GuiTextBox& box);
    void DrawTextLeft(const GuiTextBox& box);
    void DrawTextRight(const GuiTextBox& box);
    // Fills the box and draws one bevel (top and right edges in the edge colour, bottom and left in its
    // inverse, both with the fill's alpha), then marks the box drawn.
    void DrawBevelBox(int boxTop, int boxBottom, int boxLeft, int boxRight, uint32_t fill, uint32_t edge);
    void SetCursor(int id);

    // Overlays (gizmo_man_draw.cpp).
    // Ignores a null text and one already shown; a new text stays kMessageLifetime seconds.
    void AddMessage(const char* text);
    const char* MessageText(int slot) const { return messages_[slot].text.Text(); }
    void SetPendingSplash(const char* text, float seconds);
    // Draws the text at once: over the picture "savingreplay0000.bmp" when it loads, else in a box that
    // grows from the screen's centre.
    void ShowSplash(const char* text);
    // Stores the progress and draws the loading page into BBUF (the video manager presents it).
    void DrawLoadingPage(int progress);
    // Stores the progress only: the loading screen is drawn in BBUF itself and is not to be painted over.
    void FollowLoad(int progress) { loadingProgress_ = progress; }
    int LoadingProgress() const { return loadingProgress_; }
    bool FrameRateShown() const { return frameRateShown_; }
    int FrameRateValue() const { return frameRateValue_; }

    // Input (gizmo_man_input.cpp). Update: one front-end frame of pointer and key events; 0.
    int Update();
    // The pointer from the mouse: its normalised position times 400 and 300, buttons and the wheel taken.
    void ReadPointer();
    // Classifies this update's buttons and wheel (and steps the double-click timer).
    int MouseEventCode();
    // The last gizmo hit in the top layer's gizmos, else the last one hit of its current page; null without
    // a top layer.
    Gizmo* HitTest() const;
    // The gizmo the wheel scrolls: the topmost visible list whose rectangle holds the pointer, in the gizmos
    // HitTest looks through (a row laid over a list is hit before the list), else the hovered gizmo.
    Gizmo* WheelTarget() const;
    void SetKeyboardFocus(Gizmo* gizmo) { focusGizmo_ = gizmo; }
    Gizmo* GetKeyboardFocus() const { return focusGizmo_; }
    void ClearKeyboardFocus() { focusGizmo_ = nullptr; }
    // The gizmo of that name gets OnClick, the keyboard focus, the pointer at its left and top, and
    // OnRelease; nothing for an empty name or while the top layer has no current page.
    void SimulateClick(const char* gizmoName);
    void GetPointer(int& x, int& y) const {
        x = pointer_.x;
        y = pointer_.y;
    }
    const PointerState& Pointer() const { return pointer_; }
    const PointerState& PreviousPointer() const { return previousPointer_; }
    float GetDragTime() const { return dragTime_; }
    // Stored only for a non-empty type.
    void SetDragData(const char* type, void* data, int value, PictureEntry* icon);
    void ClearDragData();
    const char* DragType() const { return dragType_.Text(); }
    Gizmo* GetToolTipTarget() const { return toolTipTarget_; }
    // The tool tip's part of a front-end frame, for the menus drawn again while a gizmo's long work holds up
    // the front end (the button that started it is in the middle of its release, so no input is read): the
    // hover time runs on by the seconds given while a gizmo stays under the pointer, and the top layer's
    // tool-tip gizmos follow it, so that a tip still growing does not stay half grown and empty of text.
    void StepToolTip(float seconds);
    void GetToolTipPosition(int& x, int& y) const {
        x = toolTipX_;
        y = toolTipY_;
    }
    Gizmo* HoveredGizmo() const { return hovered_; }
    float ToolTipHoverTime() const { return toolTipHoverTime_; }
    float ToolTipDelay() const { return toolTipDelay_; }
    // The player's wait before a tip shows; no wait (0) switches the tips off.
    void SetToolTipDelay(float seconds) {
        toolTipsEnabled = seconds > 0.0f;
        if (toolTipsEnabled) {
            toolTipDelay_ = seconds;
        }
    }
    float ToolTipGrowTime() const { return toolTipGrowTime_; }
    int KeyEventCount() const { return keyCount_; }

    // Fatal: a message box titled "Options Error" with the text cut to 127 characters, then the program ends
    // with exit code 1.
    [[noreturn]] static void FatalError(const char* text);

    // Lifetime: the set-up values (the constructor runs it), and the release of everything loaded.
    void Reset();
    virtual void Cleanup();

    SymbolTable symbols;
    AttributeSetList attributeSets;
    bool transitionsEnabled = true;
    bool toolTipsEnabled = true;

    static constexpr float kToolTipDelay = 0.5f;
    static constexpr float kToolTipGrowTime = 0.25f;
    static constexpr float kMessageLifetime = 2.5f;

private:
    friend class GizmoIterator;

    struct Archive {
        TextBuffer name;
        MasArchive* archive = nullptr;
    };
    struct SoundEntry {
        char name[kSoundNameSize] = {};
        GuiSample* sample = nullptr;
    };
    struct Message {
        TextBuffer text;
        float remaining = 0.0f;
    };
    struct DrawEntry {
        Gizmo* gizmo = nullptr;
        bool owned = false;
    };

    // The layer stack.
    void PushLayer(GizmoLayer* layer);
    void UnlinkLayer(GizmoLayer* layer);
    bool PopLayer();
    void SendPageEvent(bool enter);

    // Drawing steps (gizmo_man_draw.cpp).
    void TransitionStep(bool present);
    void DrawTransitionFrame(float progress);
    void CopyPagePiece(GizmoPage* page, int x, int y);
    void BuildEaseTable();
    void DrawLayers();
    void DrawMessages();
    void DrawDragIcon();
    void UpdateToolTipArea();
    // The hover time after a frame of the seconds given: it grows while the same gizmo stays under the
    // pointer, and falls twice as fast otherwise.
    void StepHoverTime(bool sameGizmo, float seconds);
    // The gizmo is visible on the top layer: one of the layer's own or of its current page.
    bool IsShown(const Gizmo& gizmo) const;
    void DrawFrameRate();
    void ToggleFrameRate();
    void DrawTextAligned(const GuiTextBox& box, int alignment);

    std::vector<std::unique_ptr<GizmoLayer>> layers_;
    GizmoLayer* stackBottom_ = nullptr;
    GizmoLayer* stackTop_ = nullptr;
    Gizmo* globalGizmos_ = nullptr;
    Gizmo* focusGizmo_ = nullptr;

    bool fullRedraw_ = false;
    bool soundsOn_ = true;
    bool skipLayersOnce_ = false;
    int stage_ = kStageLoaded;
    int drawStage_ = 0;
    GizmoPage* loadingPage_ = nullptr;
    int loadingProgress_ = 0;
    TextBuffer splashText_;
    float splashTime_ = 0.0f;

    PointerState pointer_;
    PointerState previousPointer_;
    float frameTime_ = 0.0f;
    float dragTime_ = 0.0f;
    float doubleClickTimer_ = kDoubleClickBlocked;
    float toolTipHoverTime_ = 0.0f;
    float toolTipDelay_ = kToolTipDelay;
    float toolTipGrowTime_ = kToolTipGrowTime;
    float messageLifetime_ = kMessageLifetime;
    float transitionTimer_ = 0.0f;
    uint32_t toolTipFill_ = 0xDDDDDD;
    uint32_t toolTipEdge_ = 0xAAAAAA;

    bool frameRateShown_ = false;
    int frameRateValue_ = 0;
    int frameRateFrames_ = 0;
    float frameRateTime_ = 0.0f;

    std::vector<Archive> archives_;
    std::vector<std::unique_ptr<PictureEntry>> pictures_;
    std::vector<SoundEntry> sounds_;
    char fontTable_[kMaxFonts][kFontNameSize] = {};
    int fontCount_ = 0;
    char currentFont_[kCurrentFontSize] = {};
    char toolTipFont_[kShortNameSize] = {};
    char systemFont_[kShortNameSize] = {};

    TextBuffer dragType_;
    void* dragData_ = nullptr;
    int dragValue_ = 0;
    PictureEntry* dragIcon_ = nullptr;

    Gizmo* hovered_ = nullptr;
    Gizmo* toolTipTarget_ = nullptr;
    int toolTipX_ = 0;
    int toolTipY_ = 0;

    int transitionKind_ = kTransitionNone;
    GizmoPage* transitionPage_ = nullptr;
    int transitionStartX_ = 0;
    int transitionStartY_ = 0;

    int keyCount_ = 0;
    uint16_t keyCodes_[kMaxKeyEvents] = {};

    Message messages_[kMessageSlots];
    float easeTable_[16] = {};
    AttributeSet* transitionAttributeSet_ = nullptr;

    std::vector<DrawEntry> topDraw_;
    std::vector<DrawEntry> postDraw_;
    std::vector<Gizmo*> ticks_;
};
