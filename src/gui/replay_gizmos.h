#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "gui/text_gizmo.h"

// The saved replays in the replay folder: a row per ".Vcr" file with its name, track, date and length, or
// "unreadable" for a file that does not read as a replay. Rebuilt on the first frame its page shows and then
// every few seconds, the selected replay staying selected. Unique: the play and delete buttons find it.
class ReplayFileList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 38;
    static constexpr float kRefreshPeriod = 3.5f; // s
    static constexpr int kNameSize = 64;

    ReplayFileList();
    ~ReplayFileList() override;

    int SyncWithData() override;
    // The selected replay's name becomes the rename buffer's text.
    void OnPageLeave() override;

    // Lists the folder again now.
    void Rebuild();
    // The selected replay's name (the file name without ".Vcr"); null without a selection.
    const char* SelectedName() const;
    bool SelectedReadable() const;
    // The replay file of a name in the replay folder.
    static std::string PathOf(const char* name);

    // The list of the menus, while one exists.
    static ReplayFileList* current;

    float countdown = 0.0f;

private:
    struct Entry {
        std::string name;
        bool readable = false;
    };
    // What a file showed the last time it was read, kept while its time and size stay the same.
    struct Cached {
        uint64_t writeTime = 0;
        uint64_t size = 0;
        std::string columns;
        bool readable = false;
    };
    std::vector<Entry> entries_;
    std::map<std::string, Cached> cache_;
    std::string shown_;
};

// The replay page's buttons: play and delete the selected replay (and the button to the delete
// confirmation), each disabled while no replay is selected, play also while the selected one is unreadable.
class ReplayListButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kPlay = 70;
    static constexpr int kToDelete = 71;
    static constexpr int kDelete = 72;

    explicit ReplayListButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}

    int OnReleased() override;
    int OnSync() override;
};

// The replay page's rename: the select button (115) opens the rename page (from the page script) and forgets
// an earlier overwrite answer; the confirm button (116) renames the selected replay to the rename buffer's
// text (made one path component). A name taken by another replay is asked about once: the first press shows
// the overwrite question, a press from there replaces that replay. A new name that differs only in letter
// case renames nothing. Both are disabled without a selection, the confirm button also without a name.
class ReplayRenameButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kSelect = 115;
    static constexpr int kConfirm = 116;
    static constexpr const char* kOverwritePage = "REPLAY OVERWRITE CONFIRM";

    explicit ReplayRenameButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}

    int OnReleased() override;
    int OnSync() override;

    // Set by the first press onto a taken name; cleared by the select button.
    static bool overwriteConfirmed;
};

// The viewer's bar: each button sends its command to the replay controller; the minimise button hides the
// page to watch the replay on the whole screen (Escape brings the page back).
class ReplayControlButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 100;
    static constexpr int kMinimize = 100;
    static constexpr int kChangeVehicle = 101;
    static constexpr int kChangeCamera = 102;
    static constexpr int kToBeginning = 103;
    static constexpr int kRewind = 104;
    static constexpr int kStop = 105;
    static constexpr int kPlay = 106;
    static constexpr int kFastForward = 107;
    static constexpr int kToEnd = 108;
    static constexpr int kLast = 114;

    explicit ReplayControlButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}

    // The bar fades in over its first 0.88 s on the page: the corners' alphas grow with the square of the
    // time to 170 (left) and 68 (right), white.
    static constexpr float kFadeTime = 0.88f;
    static constexpr uint32_t kLeftAlpha = 170;
    static constexpr uint32_t kRightAlpha = 68;

    void OnPageEnter() override { fadeTimer = 0.0f; }
    int OnSync() override;
    void GetCornerColors(uint32_t colours[4]) override;
    // 0 for the minimise button (its actions run), -1 for the others.
    int OnReleased() override;

    float fadeTimer = 0.0f;
};

// The number of sound channels (229): the profile's "Maximum Effects", stepped one at a time between 8 and
// 32 (within the entry's own range). Any step chooses custom audio. Above 16 channels the value shows in the
// third font, a warning that slower machines may stutter.
class SoundChannelsSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 229;
    static constexpr int kFewest = 8;
    static constexpr int kMost = 32;
    static constexpr int kPlenty = 16;

    SoundChannelsSpinBox() : SpinBoxGizmo(1), AppCatalogued(kIndex) {}

    void OnPageEnter() override { ShowValue(); }
    int Refresh() override;
    void Step(bool forward) override;
    void ShowValue();
};

// The player profile's sound levels (0 to 1): announcer, engine, music and effects; the announcer's and
// the music's take effect at once, the others through the profile. Moving one chooses custom audio.
class VolumeSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kAnnouncer = 230;
    static constexpr int kEngine = 231;
    static constexpr int kMusic = 232;
    static constexpr int kSoundFx = 233;

    explicit VolumeSlider(int index) : ValueSliderGizmo(0.0f, 1.0f), AppCatalogued(index) {}

    void* GetValuePointer() override;
    int UpdateValueText() override;
    int OnClicked() override;
};

// The replay's play position as a fraction of its window; a click or a drag moves the replay there. The
// marks show as ticks on the track.
class ReplayPositionSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 234;

    ReplayPositionSlider() : ValueSliderGizmo(0.0f, 1.0f), AppCatalogued(kIndex) {}

    void* GetValuePointer() override { return &fraction; }
    int UpdateValueText() override;
    int OnClicked() override;
    int OnValueChanged() override;
    void DrawOverlay() override;
    // Moves the replay to the knob's place.
    void Seek();

    float fraction = 0.0f;
};

// The replay's state as text: its play mode, the position and length in seconds, and the viewed car's
// driver with its place.
class ReplayStatusText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kMode = 480;
    static constexpr int kPosition = 481;
    static constexpr int kLength = 482;
    static constexpr int kDriver = 483;

    explicit ReplayStatusText(int index) : TextGizmo(kAlignLeft, -1, true), AppCatalogued(index) {}

    int SyncWithData() override;
    // The text for the current state of the replay.
    std::string Format() const;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildReplayGizmo(int index);
