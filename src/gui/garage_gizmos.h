#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "gui/text_gizmo.h"

struct SetupSetting;

// The garage pages: the adjusters over the garage setup (gGarageSetup), its performance estimates, and the
// player's saved setups with the buttons that load, save and delete them. None of these gizmos keeps a copy
// of a setting: every frame they show what the setup holds, so a setup loaded meanwhile shows at once.

// One spin box per adjustable setting: a general one (type index 279 + setting) or one of a wheel (type
// index 335 + setting kind x 4 + wheel). The arrows step the setting's index through the setup's setters,
// which keep it within the range the car's files give and mirror a symmetric setup's paired wheel.
class GarageSetupSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kFirstGeneral = 279;
    static constexpr int kSymmetric = 334;
    static constexpr int kFirstWheel = 335;
    static constexpr int kLastWheel = 378;
    static constexpr int kNoWheel = 4;

    explicit GarageSetupSpinBox(int index);
    static bool Handles(int index);

    int Refresh() override;
    int OnSync() override;
    void Step(bool forward) override;
    // The box itself, not what its texts covered when drawn: the columns of boxes lie close, and a long
    // label drawn over a neighbour must not take that neighbour's clicks.
    bool HitTest(int x, int y) const override {
        return visible != 0 && x >= left && x < right && y >= top && y < bottom;
    }

    SetupSetting& Record() const;
    // Formats the setting's value text and shows it.
    void ShowValue();

    int general; // 0 to 54; 55 for a wheel's box
    int kind;    // 0 to 10 for a wheel's box, 11 for a general one
    int wheel;   // 0 to 3; kNoWheel for a general box
};

// A slider whose value text (caption 2) is its value as a whole percentage ("50%" for 0.5); empty without a
// value.
class PercentSliderGizmo : public ValueSliderGizmo {
public:
    PercentSliderGizmo(float low, float high) : ValueSliderGizmo(low, high) {}
    int UpdateValueText() override;
};

// The four basic sliders (225 to 228: downforce, balance, ride, gearing) that move the whole setup at once
// from the car's default choices. Once a detailed setting has changed the setup is custom: the sliders show
// "Custom" without a knob until one is clicked or moved with the arrow keys, which re-derives every setting
// the sliders govern.
class BasicSetupSlider : public PercentSliderGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 225;
    static constexpr int kLast = 228;

    explicit BasicSetupSlider(int index);

    int Refresh() override;
    int UpdateValueText() override;
    int OnClick() override;
    int OnRelease() override;
    bool OnKeys(const uint16_t* codes, int count) override;
    void* GetValuePointer() override { return &value; }

    int item;
    float value = 0.5f;
    bool held = false;
};

// The garage's estimates (459 to 464): the acceleration, top speed and cornering figures and their headings,
// as the setup's last estimate left them.
class GarageEstimateText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 459;
    static constexpr int kLast = 464;

    explicit GarageEstimateText(int index);
    int SyncWithData() override;
    // A reading only: the pointer goes to the adjusters around it.
    bool HitTest(int /*x*/, int /*y*/) const override { return false; }
};

// The garage's readings after a run (446 to 458): the engine's temperature (446), each tyre's tread
// temperatures (447 to 450, front left, front right, rear left, rear right), each brake's temperature (451
// to 454) and each disc's thickness (455 to 458). A list is rebuilt when the car has reported a new reading
// for it. The tread temperatures read inside to outside on one line with the player file's "Horizontal Tire
// Temps", else one a line, the front right list headed by the unit.
class GarageReadoutList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kEngine = 446;
    static constexpr int kFirstTyres = 447;
    static constexpr int kFirstBrakes = 451;
    static constexpr int kFirstWear = 455;
    static constexpr int kLast = 458;
    static constexpr int kEngineWheel = 4;
    static constexpr int kLineSize = 64;

    explicit GarageReadoutList(int index);
    // The readings as they stand when the page opens.
    int Refresh() override;
    int SyncWithData() override;
    // The list's lines, rebuilt.
    void Rebuild();

    int wheel; // 0 to 3; kEngineWheel for the engine
};

// What a setup file dragged from the list carries: its name (no folder, no extension).
constexpr const char* kSetupDragType = "Garage Setting File";
// The pictures of the setup lists' icon column: a file and a folder, plain and chosen.
constexpr const char* kFileIcon = "G_File0000.bmp";
constexpr const char* kChosenFileIcon = "G_File0100.bmp";
constexpr const char* kFolderIcon = "G_Folder0000.bmp";
constexpr const char* kChosenFolderIcon = "G_Folder0100.bmp";
// The width of the lists' icon column; the rows' texts start right of it.
constexpr int kSetupIconColumn = 22;

// The folders of the player's settings tree (43): "." (the tree's root), then each sub-folder. A setup
// dropped on a sub-folder's row is copied into that folder.
class SetupFolderList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 43;

    SetupFolderList() : AppCatalogued(kIndex) {}
    void OnPageEnter() override;
    int OnClicked() override;
    bool CanDrop(const char* dragType) override;
    // Copies the named setup of the browser's current folder into the folder of the row under the pointer
    // (not row 0, the root itself); an older file of that name there is replaced. True when copied.
    bool Drop(const char* dragType, void* source, int value) override;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    void Refill();

    bool dropHover = false; // a setup is dragged over the list: the row under the pointer is marked
};

// The setups of the chosen folder (44), without their extension; refilled whenever the browser lists again.
class SetupFileList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 44;

    SetupFileList() : AppCatalogued(kIndex) {}
    void OnPageEnter() override;
    int SyncWithData() override;
    // The chosen setup's name (else the loaded setup's) goes to the save-name field.
    void OnPageLeave() override;
    // A press in the icon column of the chosen row picks its setup up.
    void OnDragStart() override;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    void Refill();

    int scanCount = -1;
    std::string dragged; // the name the drag carries; kept here while the drag lasts
};

// The garage's buttons: back to the monitor, the car's default setup, load, save (with the overwrite
// question), delete and make default, the telemetry viewer. Load, delete and make-default also take a setup
// dropped on them.
class GarageButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kExit = 90;
    static constexpr int kLoadDefault = 91;
    static constexpr int kLoadSetup = 92;
    static constexpr int kSaveSetup = 93;
    static constexpr int kSaveConfirmation = 94;
    static constexpr int kToDeleteSetup = 95;
    static constexpr int kDeleteSetup = 96;
    static constexpr int kSetAsDefault = 97;
    static constexpr int kNavigateToMonitor = 98;
    static constexpr int kTelemetryToggle = 99;
    static constexpr const char* kOverwritePage = "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION";
    static constexpr float kSplashSeconds = 2.0f;

    explicit GarageButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index);

    int OnReleased() override;
    int OnSync() override;
    bool CanDrop(const char* dragType) override;
    bool Drop(const char* dragType, void* source, int value) override;
    // The setup of that path loaded, deleted or made the track's default, as the button does.
    int Act(const std::string& path);
};

// Whether a phase-only gizmo of that catalogue index shows in the game's present phase.
bool PhaseGizmoShown(int index);

// A button (87, 88) or picture (134, 135) shown only in one phase of the game: the in-race garage's (the
// frame loop) or the menus' before a session (setup).
template <class Base> class PhaseOnlyGizmo : public Base, public AppCatalogued {
public:
    static constexpr int kDynButton = 87;
    static constexpr int kSetupButton = 88;
    static constexpr int kDynPicture = 134;
    static constexpr int kSetupPicture = 135;

    template <class... Args>
    explicit PhaseOnlyGizmo(int index, Args&&... args)
        : Base(std::forward<Args>(args)...), AppCatalogued(index) {}
    void OnPageEnter() override {
        Base::OnPageEnter();
        const bool shown = PhaseGizmoShown(this->typeIndex);
        this->SetVisible(shown);
        this->SetDisabled(!shown);
    }
};

// The path of a named setup in the browser's current folder: one path component, ".svm", escaped; "" when
// the name is empty.
std::string SetupPathOfName(const char* name);

// The garage's classes for the catalogue's garage indices; null for any other index.
Gizmo* BuildGarageGizmo(int index);

// The garage notepad (37): a small editor of the garage setup's notes, which the setup file keeps, so that
// each saved setup (one folder per track) carries its own. It wraps words to its width, keeps the cursor's
// line in view, takes a selection made with the mouse, and takes the keys while it has the keyboard focus.
// The line break inside the text is the byte 255. Every edit marks the setup as changed. A scroll bar right
// of the text scrolls by lines (its arrows, held, repeat), by pages (its track) or follows its thumb.
class GarageNotepad : public Gizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 37;
    static constexpr char kLineBreak = static_cast<char>(255);
    static constexpr int kMargin = 5;
    // Scan codes of the editing keys.
    enum Key : uint16_t {
        kEscape = 1,
        kBackspace = 14,
        kTab = 15,
        kEnter = 28,
        kHome = 199,
        kUp = 200,
        kPageUp = 201,
        kLeft = 203,
        kRight = 205,
        kEnd = 207,
        kDown = 208,
        kPageDown = 209,
        kInsert = 210,
        kDelete = 211,
    };

    GarageNotepad() : AppCatalogued(kIndex) {}

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    bool OnKeys(const uint16_t* codes, int count) override;
    // Enter starts a new line of the notes; it must not also press the page's button (the garage's Save).
    bool KeepsEnter() const override { return true; }
    void OnPageEnter() override { Refresh(); }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override;
    // Notes changed behind the notepad's back (a setup loaded by a button or a drop) are laid out afresh: the
    // cursor, the selection and the view go back to the start, and the gizmo is drawn again.
    int SyncWithData() override;
    // Width (pixels) of a piece of text in the gizmo's font.
    virtual int MeasureWidth(const std::string& piece) const;

    const std::string Text() const;
    // The end of the line that starts at start: just after a line break, else where the next word no longer
    // fits; start itself at the end of the text.
    int LineEnd(int start) const;
    // The starts of every line (at least one).
    std::vector<int> LineStarts() const;
    int LineOf(int position) const;
    // The character position under a point of the gizmo (screen coordinates).
    int PositionAt(int x, int y) const;
    void Insert(char c);
    void DeleteSelection();
    void KeepCursorVisible();
    void MoveLines(int lines);
    // The notes as the notepad's own edit leaves them.
    void StoreNotes(const std::string& text);

    // Scrolls the view by lines, within the text, and puts the thumb where the first line shown is.
    void ScrollLines(int lines);
    // The first line shown where the thumb is.
    void FollowThumb();
    // One frame of a held button: the selection follows the pointer and scrolls past the text's edges, the
    // arrows repeat, the thumb follows, the track pages.
    void HoldFor(float seconds, int x, int y);
    bool HasScrollBar() const { return scrollRight > scrollLeft; }

    // How a held button repeats: a line every kLineRepeat seconds, a page every kPageRepeat.
    static constexpr float kLineRepeat = 0.125f;
    static constexpr float kPageRepeat = 0.25f;
    static constexpr int kThumbHeight = 20;
    enum PressMode { kNoPress, kSelecting, kScrollUp, kScrollDown, kThumbDrag, kPaging };

    int cursor = 0;
    int anchor = 0;
    int firstLine = 0;
    int visibleLines = 1;
    int lineHeight = 1;
    int textWidth = 1;
    int pressMode = kNoPress;
    float blinkClock = 0.0f;
    float repeatTimer = 0.0f;
    // The scroll bar between points 0 and 1 of the attribute set (none without them): the arrows above and
    // below, the thumb's track between.
    int scrollLeft = 0;
    int scrollRight = 0;
    int scrollTop = 0;
    int scrollBottom = 0;
    int thumbHeight = 0;
    int trackLength = 0;
    int thumbOffset = 0;
    int thumbGrip = 0; // where in the thumb the pointer holds it
    // The notes the cursor, selection and view were last placed in.
    std::string laidOut;
};
