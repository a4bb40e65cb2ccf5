/*
 * Runs the menu front end one frame at a time and owns the manager behind it. The first
 * FrontEndStep builds the manager, has a script reader fill it with pages and loads a profile;
 * later frames update and draw it. Everything steers through gFrontEndState: a step marks the
 * frame in progress, handlers and hooks may overwrite that value, and what is left at the end
 * picks the way out of the menus. Unique gizmos sit in a table of the manager until its cleanup,
 * which has to tell those placed on pages from those still its own.
 */
#include "gui/app_gizmo_man.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/auto_launch.h"
#include "gui/dirty_rect.h"
#include "gui/osc_reader.h"
#include "gui/player_notice.h"
#include "platform/files.h"
#include "platform/window/window.h"
#include "vehicle/dynman.h"

// Null until the first FrontEndStep and again after FrontEndExit, so a null here also tells the
// step to build the menus.
AppGizmoMan* gAppGizmoMan = nullptr;
// Zeroed, so each hook starts null and is skipped until something sets it.
FrontEndLinks gFrontEndLinks = {};

namespace {

// A folder name must be shorter than this: 1023 characters pass, 1024 are refused.
constexpr size_t kMaxFolderPath = 1024;

// Scan codes the menus give their own key modes.
constexpr int kHeldKeys[] = {29, 56, 184, 42, 54}; // left Ctrl, left Alt, right Alt, left and right Shift
constexpr int kOneShotKeys[] = {1, 28};            // Escape, Enter

// Adds the gizmo, its later siblings and all their descendants. Passing a gizmo's first child
// therefore gathers what lies below it without touching its own siblings.
void CollectTree(Gizmo* gizmo, std::unordered_set<Gizmo*>& linked) {
    for (; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        linked.insert(gizmo);
        CollectTree(gizmo->FirstChild(), linked);
    }
}

template <typename F> void Call(F* hook) {
    if (hook != nullptr) {
        hook();
    }
}

// ShowCursor returns a running count, so one call may not be enough: from -2 it takes three calls
// (-1, 0, 1) before the loop ends.
void ShowPointer() {
    while (platform::ShowCursor(true) <= 0) {
    }
}

// The reverse of ShowPointer: from a count of 1 it takes two calls (0, -1) to end below zero.
void HidePointer() {
    while (platform::ShowCursor(false) >= 0) {
    }
}

} // namespace

AppGizmoMan::AppGizmoMan() = default;

AppGizmoMan::~AppGizmoMan() {
    Cleanup();
}

void AppGizmoMan::Cleanup() {
    // A unique gizmo the reader placed on a page belongs to that page now; only the others are ours.
    std::unordered_set<Gizmo*> linked;
    // This walk needs the page trees intact, so it runs before the base class cleanup at the end.
    GizmoIterator it(*this);
    for (Gizmo* gizmo = it.Next(); gizmo != nullptr; gizmo = it.Next()) {
        linked.insert(gizmo);
        CollectTree(gizmo->FirstChild(), linked);
    }
    for (Gizmo*& gizmo : unique_) {
        if (gizmo != nullptr && linked.count(gizmo) == 0) {
            delete gizmo;
        }
        // Placed or not, the slot is emptied: a second Cleanup, such as the destructor's after
        // FrontEndExit's, finds nothing here to delete twice.
        gizmo = nullptr;
    }
    GizmoMan::Cleanup();
}

// Text too long for the buffer is cut to fit, and null becomes an empty text.
void AppGizmoMan::SetPopupText(const char* text) {
    std::snprintf(popupText_, sizeof popupText_, "%s", text != nullptr ? text : "");
}

// The path is rebuilt in a member on each call, so it follows the current options folder. The
// script, dictionary and archive paths have separate members and can be held side by side.
const char* AppGizmoMan::GetScriptPath() {
    scriptPath_.Assign(gConfig.OptionsFolder());
    scriptPath_.Append(kScriptName);
    return scriptPath_.Text();
}

const char* AppGizmoMan::GetDictionaryPath() {
    dictionaryPath_.Assign(gConfig.OptionsFolder());
    dictionaryPath_.Append(kDictionaryName);
    return dictionaryPath_.Text();
}

const char* AppGizmoMan::GetArchivePath() {
    archivePath_.Assign(gConfig.OptionsFolder());
    archivePath_.Append(kArchiveName);
    return archivePath_.Text();
}

// Indices start at 1 and slots at 0, so index 1 reads slot 0. Null also means that the gizmo has
// not been made yet.
Gizmo* AppGizmoMan::GetUniqueGizmo(int index) {
    if (index < 1 || index > kAppUniqueLast) {
        return nullptr;
    }
    return unique_[index - 1];
}

// Refuses an index whose slot is already filled, which keeps each unique gizmo single. The slot
// keeps the pointer for GetUniqueGizmo and Cleanup.
Gizmo* AppGizmoMan::CreateUniqueGizmo(int index) {
    if (index < 1 || index > kAppLastUniqueIndex || AppGizmoKindOf(index) != AppGizmoKind::kUnique ||
        unique_[index - 1] != nullptr) {
        return nullptr;
    }
    Gizmo* gizmo = BuildAppGizmo(index);
    unique_[index - 1] = gizmo;
    return gizmo;
}

// A unique name yields its gizmo only the first time; asking again returns null, and the existing
// one is reached through GetUniqueGizmo. An unknown name gives index -1 and ends as null.
Gizmo* AppGizmoMan::CreateGizmo(const char* typeName) {
    const int index = FindAppGizmoType(typeName);
    switch (AppGizmoKindOf(index)) {
    case AppGizmoKind::kNew:
        return BuildAppGizmo(index);
    case AppGizmoKind::kUnique:
        if (CreateUniqueGizmo(index) == nullptr) {
            return nullptr;
        }
        return GetUniqueGizmo(index);
    case AppGizmoKind::kNone:
        break;
    }
    return nullptr;
}

// Higher rates shorten both times: rate 2 gives a delay of 0.2 and an interval of 0.02. Rate 0 and
// anything else outside 1 to 3 gets the slowest pair, 0.4 and 0.07.
void KeyRepeatTimes(int rate, float& delay, float& interval) {
    switch (rate) {
    case 1:
        delay = 0.3f;
        interval = 0.04f;
        break;
    case 2:
        delay = 0.2f;
        interval = 0.02f;
        break;
    case 3:
        delay = 0.1f;
        interval = 0.0f;
        break;
    default:
        delay = 0.4f;
        interval = 0.07f;
        break;
    }
}

void AppGizmoMan::SetupKeyRepeat() {
    float delay = 0.0f;
    float interval = 0.0f;
    KeyRepeatTimes(gPlayerFile.keyRepeatRate.value, delay, interval);
    Keyboard& keyboard = gHWInput.keyboard;
    keyboard.SetRepeatTimes(delay, interval);
    // The general mode goes first, since it would overwrite the exceptions set below.
    keyboard.SetAllKeyModes(KeyMode::Repeat);
    for (int code : kHeldKeys) {
        keyboard.SetKeyMode(code, KeyMode::Held);
    }
    for (int code : kOneShotKeys) {
        keyboard.SetKeyMode(code, KeyMode::Once);
    }
}

void DropUncataloguedVehicles() {
    // With an empty list no vehicle could be matched, and every occupied slot would lose its
    // identity.
    if (gVehicleList.Count() == 0) {
        return;
    }
    for (VehicleSlot& slot : gDynMan.slots) {
        if (!slot.IsOccupied()) {
            continue;
        }
        bool catalogued = false;
        for (int i = 0; i < gVehicleList.Count() && !catalogued; ++i) {
            const VehicleEntry* entry = gVehicleList.Entry(i);
            catalogued = entry != nullptr && strcasecmp(entry->vehicleFile.Text(), slot.vehicleFile) == 0;
        }
        if (!catalogued) {
            slot.ClearIdentity();
        }
    }
}

// Keeps the scene selection if some listed path is a prefix of the profile's scene file, ignoring
// case; otherwise, or with an empty list, the selection becomes -1.
void DropUncataloguedScene() {
    const char* sceneFile = gPlayerFile.sceneFile.value.Text();
    for (int i = 0; i < gSceneList.Count(); ++i) {
        const SceneEntry* entry = gSceneList.Entry(i);
        const size_t length = entry != nullptr ? std::strlen(entry->path) : 0;
        // Only the entry's own length is compared, so a 10-character path looks at the first 10
        // characters of the file. A length of 0 would match any file, hence the test before it.
        if (length > 0 && strncasecmp(entry->path, sceneFile, length) == 0) {
            return;
        }
    }
    gSceneList.SetCurrentIndex(-1);
}

int FrontEndStep(int frameIndex, bool quitRequest) {
    gFrontEndState = kFrontEndFrameInProgress;
    DirtyRectPool& pool = DirtyRectPool::Instance();
    bool newVisit = frameIndex == 0;
    if (gAppGizmoMan == nullptr) {
        gAppGizmoMan = new AppGizmoMan();
        pool.SetScreenRect(0, 0, GizmoMan::kScreenWidth, GizmoMan::kScreenHeight);
        Options_OSC_Reader reader;
        reader.Load(gAppGizmoMan);
        // The menus' first page is shown by the script's own DOPAGE, near its end: a script cut short,
        // missing or naming no page it made leaves the title picture up, deaf to every key and click.
        if (gAppGizmoMan->GetCurrentPageName() == nullptr) {
            gSession.Refuse("The menus' script %s %s: the menus cannot run; put the install's script back",
                            FileSystemPath(gAppGizmoMan->GetScriptPath()).c_str(),
                            reader.LineNumber() == 0 ? "cannot be read"
                                                     : "shows no page (cut short or damaged?)");
            FrontEndExit();
            gFrontEndState = kFrontEndQuitState;
            return kFrontEndQuitState;
        }
        gAppGizmoMan->MarkLoaded();
        // The profile comes before the refresh and the volume, which both take up its values.
        gPlayerFile.LoadFirstProfile();
        gAppGizmoMan->RefreshAll();
        gGuiVolume = gPlayerFile.soundFXVolume.value;
        Call(gFrontEndLinks.startMusic);
        Call(gFrontEndLinks.refreshCareerStats);
        ShowPointer();
        Call(gFrontEndLinks.autoJoin);
        Call(gFrontEndLinks.autoHost);
        if (gFrontEndState == kFrontEndQuitState) {
            return kFrontEndQuitState;
        }
    } else if (newVisit) {
        gFullRepaintCountdown = 2;
        ShowPointer();
        if (gSession.state == kStateRunning) {
            Call(gFrontEndLinks.openRaceOverlay);
        } else {
            Call(gFrontEndLinks.resumeMenus);
        }
    }
    // Read again after the hooks: if one of them ended the front end, the manager is gone and the
    // frame stops here.
    AppGizmoMan* manager = gAppGizmoMan;
    if (manager == nullptr) {
        return gFrontEndState;
    }
    if (newVisit) {
        manager->SetupKeyRepeat();
        pool.SetScreenRect(0, 0, GizmoMan::kScreenWidth, GizmoMan::kScreenHeight);
        pool.ClearAll();
    }
    if (gPlayerFile.newProfilePrompt != 0) {
        // Cleared before the page opens, so one request brings the prompt up once.
        gPlayerFile.newProfilePrompt = 0;
        manager->DoPage("POPUP_ADDPROFILE_FORCED", GizmoMan::kTransitionNone);
        manager->SimulateClick("ADD PROFILE FORCED");
    }
    // What the player must read about their own files comes up over the menus, whatever page is shown.
    ShowPlayerNotices(*manager);
    // The profile's tool-tip delay, whichever profile is loaded and however the options page changed it.
    manager->SetToolTipDelay(gPlayerFile.toolTipDelay.value);
    manager->Update();
    // A handler run by Update may have chosen a way out, and then nothing is drawn. Draw can do
    // the same, so the state is tested again before it falls to 0, which means stay in the menus.
    if (gFrontEndState == kFrontEndFrameInProgress) {
        manager->Draw(false);
        if (gFrontEndState == kFrontEndFrameInProgress) {
            gFrontEndState = 0;
        }
    }
    if (gFrontEndLinks.updateMusic != nullptr) {
        gFrontEndLinks.updateMusic(-1.0f);
    }
    // Comes after the update so that a quit request wins over any state a handler chose in this
    // frame.
    if (quitRequest) {
        gFrontEndState = kFrontEndQuitState;
    }
    switch (gFrontEndState) {
    case kFrontEndQuitState:
        FrontEndExit();
        break;
    case 1:
        manager->RunTicks();
        HidePointer();
        DropUncataloguedVehicles();
        DropUncataloguedScene();
        Call(gFrontEndLinks.startSessionMonitor);
        break;
    case 2:
        Call(gFrontEndLinks.startDriving);
        break;
    default:
        break;
    }
    return gFrontEndState;
}

// Also works without a manager: the profile is still put back and saved.
void FrontEndExit() {
    if (gAppGizmoMan != nullptr) {
        gAppGizmoMan->Cleanup();
        delete gAppGizmoMan;
        gAppGizmoMan = nullptr;
    }
    // The program can end during an attract race: the profile is saved as the player left it.
    gAutoLaunch.PutBackProfile();
    gPlayerFile.Save();
}

// Empties the folder, then removes it, calling itself for subfolders: "save" is searched as
// "save\*.*", and a subfolder "a" is passed on as "save\a". The first failure stops everything and
// returns false, with what was already deleted staying deleted.
bool DeleteFolderTree(const char* folder) {
    if (folder == nullptr || folder[0] == '\0' || std::strlen(folder) >= kMaxFolderPath) {
        return false;
    }
    std::string base = folder;
    if (base.back() != '\\') {
        base += '\\';
    }
    platform::FindData found;
    platform::FileFinder finder;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (bool more = finder.First((base + "*.*").c_str(), found); more; more = finder.Next(found)) {
        // These two entries name the folder itself and its parent; following them would recurse
        // without end or climb out of the tree.
        if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) {
            continue;
        }
        if ((found.attributes & platform::kAttrDirectory) != 0) {
            folders.emplace_back(base + found.name);
        } else {
            files.emplace_back(base + found.name);
        }
    }
    // The listing is finished and closed before anything is deleted, so the search neither sees
    // its entries vanish nor holds the folder open when it is removed.
    finder.Close();
    for (const std::string& file : files) {
        // A read-only file would otherwise refuse deletion and fail the whole call.
        platform::MakeWritable(file.c_str());
        if (!platform::RemoveFile(file.c_str())) {
            return false;
        }
    }
    for (const std::string& sub : folders) {
        if (!DeleteFolderTree(sub.c_str())) {
            return false;
        }
    }
    return platform::RemoveDirectory(base.c_str());
}
