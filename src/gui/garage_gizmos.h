#pragma once

#include <cstdint>
#include <string>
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

// The folders of the player's settings tree (43): "." (the tree's root), then each sub-folder.
class SetupFolderList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 43;

    SetupFolderList() : AppCatalogued(kIndex) {}
    void OnPageEnter() override;
    int OnClicked() override;
    void Refill();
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
    void Refill();

    int scanCount = -1;
};

// The garage's buttons: back to the monitor, the car's default setup, load, save (with the overwrite
// question), delete and make default.
class GarageButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kExit = 90;
    static constexpr int kLoadDefault = 91;
    static constexpr int kLoadSetup = 92;
    static constexpr int kSaveSetup = 93;
    static constexpr int kSaveConfirmation = 94;
    static constexpr int kDeleteSetup = 96;
    static constexpr int kSetAsDefault = 97;
    static constexpr int kNavigateToMonitor = 98;
    static constexpr const char* kOverwritePage = "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION";
    static constexpr float kSplashSeconds = 2.0f;

    explicit GarageButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index);

    int OnReleased() override;
    int OnSync() override;
};

// The path of a named setup in the browser's current folder: one path component, ".svm", escaped; "" when
// the name is empty.
std::string SetupPathOfName(const char* name);

// The garage's classes for the catalogue's garage indices; null for any other index.
Gizmo* BuildGarageGizmo(int index);

// The garage notepad (37): a small editor of the garage setup's notes, which the setup file keeps, so that
// each saved setup (one folder per track) carries its own. It wraps words to its width, keeps the cursor's
// line in view, takes a selection made with the mouse, and takes the keys while it has the keyboard focus.
// The line break inside the text is the byte 255. Every edit marks the setup as changed.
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
    void OnPageEnter() override { Refresh(); }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override;
    int SyncWithData() override { return 0; }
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

    int cursor = 0;
    int anchor = 0;
    int firstLine = 0;
    int visibleLines = 1;
    int lineHeight = 1;
    int textWidth = 1;
    int pressMode = 0; // 0 none, 1 selecting text
    float blinkClock = 0.0f;
};
