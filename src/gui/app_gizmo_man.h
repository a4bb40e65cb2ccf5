#pragma once

#include <cstdint>

#include "core/text_buffer.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/gizmo_man.h"

// The game's gizmo manager: the file paths of the menus, the pop-up text, the catalogue's factory, the
// registry of unique gizmos and the menus' key repeat. One exists while the menus are in use (gAppGizmoMan,
// null otherwise; every user tests it first). Main thread only.
class AppGizmoMan : public GizmoMan {
public:
    static constexpr int kPopupSize = 128; // with the terminator
    static constexpr const char* kScriptName = "zorv2k2.osc";
    static constexpr const char* kDictionaryName = "options.dic";
    static constexpr const char* kArchiveName = "options.mas";

    AppGizmoMan();
    ~AppGizmoMan() override;
    // The unique gizmos no page holds are deleted first (the rest go with their pages), then everything the
    // manager loaded.
    void Cleanup() override;

    // Copies at most 127 characters.
    void SetPopupText(const char* text) override;
    const char* GetPopupText() override { return popupText_; }
    // OPTIONSDIR followed by the file's name, rebuilt on each request.
    const char* GetScriptPath() override;
    const char* GetDictionaryPath() override;
    const char* GetArchivePath() override;
    Gizmo* CreateGizmo(const char* typeName) override;
    // The table entry for 1 to 508, else null.
    Gizmo* GetUniqueGizmo(int index) override;
    void OnKeys(int /*count*/, const uint16_t* /*codes*/, bool /*consumed*/) override {}
    // The keyboard's repeat times by "Key Repeat Rate"; every key stepping except the modifiers (held) and
    // Escape and Enter (one-shot).
    void SetupKeyRepeat() override;

    // The unique gizmo of the index, made now and kept in the table; null outside 1 to 436, for an index
    // that is not a unique one, or when it exists already.
    Gizmo* CreateUniqueGizmo(int index);

private:
    Gizmo* unique_[kAppUniqueLast] = {};
    char popupText_[kPopupSize] = {};
    TextBuffer scriptPath_;
    TextBuffer dictionaryPath_;
    TextBuffer archivePath_;
};

extern AppGizmoMan* gAppGizmoMan;

// What a front-end frame calls of the layers beside and above the menus (music, career statistics, the
// network's automatic join and host, the race overlay and the session's start). The program fills it;
// a null member is skipped.
struct FrontEndLinks {
    void (*startMusic)();
    void (*updateMusic)(float seconds);
    void (*refreshCareerStats)();
    void (*autoJoin)();
    void (*autoHost)();
    void (*openRaceOverlay)();
    void (*resumeMenus)();
    void (*startSessionMonitor)();
    void (*startDriving)();
};
extern FrontEndLinks gFrontEndLinks;

// One front-end frame: on the first call the manager is made and the screen script read; frame index 0
// starts a new visit to the menus. Returns the front-end state (gFrontEndState).
int FrontEndStep(int frameIndex, bool quitRequest);
// Tears the manager down and saves the profile.
void FrontEndExit();
// The repeat delay and interval (s) the menus give the keyboard for a "Key Repeat Rate" value.
void KeyRepeatTimes(int rate, float& delay, float& interval);

// Before a session: every slot in use whose vehicle file no catalogue entry has loses its identity (nothing
// without a catalogue); the current scene is cleared when no catalogue scene's path begins the profile's
// "Scene File".
void DropUncataloguedVehicles();
void DropUncataloguedScene();

// Removes the folder and everything in it, depth first; false for a null or empty name, a path of 1024
// characters or more, or at the first file or folder that cannot be removed (the rest is left).
bool DeleteFolderTree(const char* folder);
