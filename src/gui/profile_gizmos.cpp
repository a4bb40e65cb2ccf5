#include "gui/profile_gizmos.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/dict.h"
#include "core/dir_listing.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/player_notices.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/career_stats.h"
#include "gui/game_flag_lists.h"
#include "gui/selection_lists.h"
#include "gui/text_input_gizmos.h"
#include "platform/files.h"

namespace {

constexpr const char* kProfileGizmoPattern = "*.PLR";
constexpr int kProfileGizmoNameSize = 512;
constexpr const char* kIconName = "ProfileIcon.bmp";
constexpr const char* kDefaultIcon = "ProfileIcon_DFT.bmp";
// The team choice waits until a new profile has chosen its flag.
constexpr int kTeamSelectNav = 45;

// A profile folder's icon picture, as the dictionary names it.
std::string IconOf(const std::string& folder) {
    char name[kProfileGizmoNameSize];
    gDictionary.Translate(kIconName, name, sizeof name);
    return folder + name;
}

// The career rows show the profile in use.
void RefreshCareer() {
    if (gAppGizmoMan == nullptr) {
        return;
    }
    if (Gizmo* career = gAppGizmoMan->GetUniqueGizmo(CareerStatsDisplay::kIndex); career != nullptr) {
        career->Refresh();
    }
}

void DisableTeamChoice() {
    if (gAppGizmoMan == nullptr) {
        return;
    }
    if (Gizmo* nav = gAppGizmoMan->GetUniqueGizmo(kTeamSelectNav); nav != nullptr) {
        nav->SetDisabled(true);
    }
}

ProfileSpinBox* TheSpinBox() {
    if (gAppGizmoMan == nullptr) {
        return nullptr;
    }
    return dynamic_cast<ProfileSpinBox*>(gAppGizmoMan->GetUniqueGizmo(ProfileSpinBox::kIndex));
}

void ShowProfilePage(const char* page) {
    if (gAppGizmoMan != nullptr) {
        gAppGizmoMan->DoPage(page, GizmoMan::kTransitionNone);
    }
}

void Popup(const char* text, const char* page) {
    if (gAppGizmoMan != nullptr) {
        gAppGizmoMan->SetPopupText(text);
    }
    ShowProfilePage(page);
}

// A new season database of the loaded profile replaces the old one in the game database.
void SwitchSeasonDatabase(const std::string& before) {
    const char* now = gPlayerFile.gdb.value.Text();
    if (strcasecmp(before.c_str(), now) == 0) {
        return;
    }
    const std::string folder = gConfig.SeasonDataFolder();
    gGameDatabase.RemoveFile((folder + before).c_str());
    gGameDatabase.LoadFile((folder + now).c_str(), nullptr);
}

} // namespace

int ProfileSpinBox::Refresh() {
    RebuildList();
    SetVisible(false);
    return 0;
}

int ProfileSpinBox::OnSync() {
    const std::string chosen = NameOf(cursor);
    if (chosen != loadedName && chosen != damagedName) {
        LoadSelected();
        Invalidate(true);
    }
    return 0;
}

void ProfileSpinBox::Step(bool forward) {
    const int count = Count();
    if (count == 0) {
        return;
    }
    const int next = cursor < 0 ? 0 : (forward ? (cursor + 1) % count : (cursor + count - 1) % count);
    OnIndexChanged(forward, next);
}

void ProfileSpinBox::OnIndexChanged(bool /*forward*/, int index) {
    Choose(index);
}

void ProfileSpinBox::Choose(int index) {
    if (Count() > 0) {
        gPlayerFile.Save();
    }
    cursor = index >= 0 && index < Count() ? index : -1;
    selected = cursor < 0 ? 0 : cursor;
    // The player chose it: what is wrong with its files is told again, however often it was before.
    gPlayerNotices.ForgetShown();
    LoadSelected();
}

void ProfileSpinBox::RebuildList() {
    Clear();
    paths.clear();
    const char* saveFolder = gConfig.SaveFolder();
    DirListing listing;
    listing.Scan(kProfileGizmoPattern, true, saveFolder, true);
    listing.Sort(kDirSortNewestFirst);
    for (bool more = listing.First(); more; more = listing.Next()) {
        if (const char* relative = listing.CurrentPath(); relative != nullptr && relative[0] != '\0') {
            paths.push_back(std::string(saveFolder) + relative);
        }
    }
    // One icon per profile, its own picture or the default one.
    if (manager != nullptr) {
        for (int i = 0; i < Count(); ++i) {
            PictureEntry* icon = manager->LoadSurface(IconOf(FolderOf(i)).c_str(), false);
            AddPicture(icon != nullptr ? icon : manager->LoadSurface(kDefaultIcon, false));
        }
    }
    cursor = paths.empty() ? -1 : 0;
    selected = 0;
    // The profile in use stays chosen when it is listed; otherwise the newest is loaded.
    char current[kProfileGizmoNameSize];
    gPlayerFile.GetPlayerName(current, sizeof current);
    char listed[kProfileGizmoNameSize];
    for (int i = 0; i < Count(); ++i) {
        // The list holds the names on disk, the profile the names they stand for.
        UnescapeFileName(paths[static_cast<size_t>(i)].c_str(), listed, sizeof listed);
        if (strcasecmp(NameOf(i).c_str(), current) == 0 &&
            strcasecmp(listed, gPlayerFile.GetProfilePath()) == 0) {
            cursor = i;
            selected = i;
            loadedName = NameOf(i);
            return;
        }
    }
    LoadSelected();
}

void ProfileSpinBox::LoadSelected() {
    const std::string chosen = NameOf(cursor);
    if (chosen.empty()) {
        return;
    }
    loadedName = chosen;
    const std::string database = gPlayerFile.gdb.value.Text();
    if (gPlayerFile.LoadFromPath(paths[static_cast<size_t>(cursor)].c_str()) != 0) {
        // Reported once; the list stays usable and another profile can be chosen, made or this one deleted.
        damagedName = chosen;
        TRACE(1, "The profile \"%s\" is damaged and was not loaded", chosen.c_str());
        if (gAppGizmoMan != nullptr) {
            gAppGizmoMan->SetPopupText("This profile is damaged");
        }
        // The notice opens from the chooser's next frame: a page may be entering now.
        reportDamage = true;
        return;
    }
    damagedName.clear();
    SwitchSeasonDatabase(database);
    RefreshCareer();
}

bool ProfileSpinBox::IsNameFree(const char* candidate) const {
    if (candidate == nullptr || candidate[0] == '\0') {
        return false;
    }
    // The player the game made for itself gives way to the first one the player names, even of its name.
    if (gPlayerFile.defaultProfileCleanup != 0) {
        // The profile's own name (its file's), not the name a network game may give the player.
        std::string current = gPlayerFile.GetProfilePath() != nullptr ? gPlayerFile.GetProfilePath() : "";
        current = current.substr(current.find_last_of('\\') + 1);
        current = current.substr(0, current.find_last_of('.'));
        if (strcasecmp(current.c_str(), candidate) == 0) {
            return true;
        }
    }
    for (int i = 0; i < Count(); ++i) {
        if (strcasecmp(NameOf(i).c_str(), candidate) == 0) {
            return false;
        }
    }
    return true;
}

std::string ProfileSpinBox::NameOf(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    const std::string& path = paths[static_cast<size_t>(index)];
    const size_t slash = path.find_last_of('\\');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = file.find_last_of('.'); dot != std::string::npos) {
        file.resize(dot);
    }
    char plain[kProfileGizmoNameSize];
    UnescapeFileName(file.c_str(), plain, sizeof plain);
    return plain;
}

std::string ProfileSpinBox::FolderOf(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    const std::string& path = paths[static_cast<size_t>(index)];
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int ProfileDropDown::OnRefresh() {
    Rebuild();
    return 0;
}

void ProfileDropDown::Rebuild() {
    items.clear();
    ProfileSpinBox* box = TheSpinBox();
    if (box == nullptr) {
        return;
    }
    for (int i = 0; i < box->Count(); ++i) {
        AddItem(box->NameOf(i).c_str());
    }
    selected = box->cursor < 0 ? 0 : box->cursor;
    Invalidate(true);
}

int ProfileDropDown::OnSync() {
    ProfileSpinBox* box = TheSpinBox();
    if (box == nullptr) {
        return 0;
    }
    if (box->reportDamage) {
        box->reportDamage = false;
        ShowProfilePage(ProfileButton::kDamagedPage);
        return 0;
    }
    // The chooser is stepped with its halves; its menu does not stay open.
    if (IsOpen()) {
        SetState(kClosed);
    }
    const bool stale =
        ItemCount() != box->Count() ||
        (ItemCount() > 0 && box->cursor >= 0 &&
         std::strcmp(items[static_cast<size_t>(selected)].Text(), box->NameOf(box->cursor).c_str()) != 0);
    if (stale) {
        Rebuild();
    }
    // The profile's volumes hold on the pages that show the chooser, whatever a fade or a movie left.
    gCommentary.SetVolume(gPlayerFile.announcerVolume.value);
    gSound.SetMusicVolume(gPlayerFile.musicVolume.value);
    return 0;
}

void ProfileDropDown::OnChanged(bool /*forward*/) {
    ProfileSpinBox* box = TheSpinBox();
    if (box == nullptr || selected == box->cursor) {
        return;
    }
    box->Choose(selected);
    FollowProfile();
}

int ProfileDropDown::OnClicked() {
    // A row taken from the open menu (a step has already chosen its profile).
    OnChanged(true);
    return 0;
}

void ProfileDropDown::OnPageEnter() {
    DropDownMenuSpinBoxGizmo::OnPageEnter();
    FollowProfile();
}

void ProfileDropDown::FollowProfile() {
    if (manager == nullptr) {
        return;
    }
    if (auto* games = dynamic_cast<GameSelectBox*>(manager->GetUniqueGizmo(GameSelectBox::kIndex))) {
        games->SelectCurrent();
    }
    if (auto* teams = dynamic_cast<TeamSelectBox*>(manager->GetUniqueGizmo(TeamSelectBox::kSingle))) {
        teams->SelectPlayerTeam();
    }
    if (auto* drivers = dynamic_cast<DriverSelectBox*>(manager->GetUniqueGizmo(DriverSelectBox::kSingle))) {
        drivers->Reselect();
    }
}

int ProfileButton::OnSync() {
    if (typeIndex == kAddProfile) {
        const bool empty = gTextInputs.newProfileName[0] == '\0';
        if (empty != (disabled != 0)) {
            SetDisabled(empty);
        }
    }
    return 0;
}

int ProfileButton::OnReleased() {
    return typeIndex == kAddProfile ? AddProfile(gTextInputs.newProfileName) : DeleteSelectedProfile();
}

std::string DriverDisplay::IconName(const char* file) {
    std::string name = file != nullptr ? file : "";
    if (name.size() > kMaxFileName) {
        name.resize(kMaxFileName);
    }
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (const size_t dot = lower.rfind(".veh"); dot != std::string::npos) {
        name.replace(dot, 4, "Icon.bmp");
    }
    return name;
}

int DriverDisplay::Refresh() {
    if (manager == nullptr) {
        return 0;
    }
    if (Gizmo* drivers = manager->GetUniqueGizmo(kDriverSelectBox); drivers != nullptr) {
        drivers->Refresh();
    }
    PictureEntry* icon = nullptr;
    if (const VehicleEntry* current = gVehicleList.GetCurrent(); current != nullptr) {
        icon = manager->LoadSurface(IconName(current->vehicleFile.Text()).c_str(), false);
        if (icon == nullptr) {
            icon = manager->LoadSurface("DFCarIcon.bmp", false);
        }
    }
    frame.InitFromPicture(icon);
    // The profile's texts are remembered even without a car, so that an empty catalogue is not refreshed
    // every frame.
    gdb = gPlayerFile.gdb.value.Text();
    vehicleFile = gPlayerFile.vehicleFile.value.Text();
    driverName = gPlayerFile.driverName.value.Text();
    Invalidate(true);
    return 0;
}

int DriverDisplay::OnPictureChanged() {
    if (gdb != gPlayerFile.gdb.value.Text() || vehicleFile != gPlayerFile.vehicleFile.value.Text() ||
        driverName != gPlayerFile.driverName.value.Text()) {
        Refresh();
    }
    return 0;
}

bool AmericanOnlyButton::LocaleIsAmerican() {
    char locale[64];
    gDictionary.Translate(Dictionary::kLocaleKey, locale, sizeof locale);
    return strcasecmp(locale, "American") == 0;
}

int AmericanOnlyButton::Refresh() {
    return OnSync();
}

int AmericanOnlyButton::OnSync() {
    if (!LocaleIsAmerican()) {
        SetDisabled(true);
        SetVisible(false);
    }
    return 0;
}

int AddProfile(const char* typedName) {
    ProfileSpinBox* box = TheSpinBox();
    if (box == nullptr) {
        return -1;
    }
    // Blanks around a name are not part of it, and a name of blanks alone is no name: it would make a folder
    // that looks empty in the list.
    std::string_view typed = typedName != nullptr ? typedName : "";
    const size_t first = typed.find_first_not_of(" \t");
    typed = first == std::string_view::npos ? std::string_view() : typed.substr(first);
    typed = typed.substr(0, typed.find_last_not_of(" \t") + 1);
    char name[sizeof gTextInputs.newProfileName];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(typed.size()), typed.data());
    // One path component: separators and dots cannot leave the save folder or hide the file.
    FlattenFileName(name);
    // A folder name with ":" reads as a drive path, and the profile listing passes such folders over.
    for (char& c : name) {
        c = c == ':' ? '_' : c;
    }
    if (!box->IsNameFree(name)) {
        Popup("Profile already exists", ProfileButton::kExistsPage);
        box->Refresh();
        DisableTeamChoice();
        return -1;
    }
    bool saveCurrent = box->Count() > 0;
    if (gPlayerFile.defaultProfileCleanup != 0) {
        // The player the game made for itself goes once the player has named one.
        gPlayerFile.defaultProfileCleanup = 0;
        char folder[PlayerFile::kPathSize];
        gPlayerFile.GetSafeProfileName(folder, sizeof folder);
        if (folder[0] != '\0' && std::strlen(folder) > std::strlen(gConfig.SaveFolder())) {
            DeleteFolderTree(FileSystemPath(folder).c_str());
            saveCurrent = false;
        }
    }
    if (saveCurrent) {
        gPlayerFile.Save();
    }
    std::string createdPath;
    {
        PlayerFile created;
        // Loaded by the name it has on disk: a typed "*" or "?" would be taken as a wildcard otherwise.
        char escaped[kProfileGizmoNameSize];
        if (created.CreatePlayer(name) == 0 &&
            EscapeFileName(created.GetProfilePath(), escaped, kProfileGizmoNameSize)) {
            createdPath = escaped;
        }
    }
    if (createdPath.empty() || gPlayerFile.LoadFromPath(createdPath.c_str()) != 0) {
        gPlayerFile.LoadFirstProfile();
    }
    TRACE(2, "Profile \"%s\" created", name);
    box->Refresh();
    RefreshCareer();
    DisableTeamChoice();
    return 0;
}

int DeleteSelectedProfile() {
    ProfileSpinBox* box = TheSpinBox();
    if (box == nullptr || box->cursor < 0) {
        return -1;
    }
    const std::string folder = box->FolderOf(box->cursor);
    const std::string name = box->NameOf(box->cursor);
    // Only a profile in a folder of its own below the save folder takes its folder with it.
    const size_t saveLength = std::strlen(gConfig.SaveFolder());
    if (name.empty() || folder.size() <= saveLength) {
        return -1;
    }
    // The cached icon would outlive its file.
    const std::string icon = IconOf(folder);
    if (box->manager != nullptr) {
        box->manager->ReleaseSurface(icon.c_str());
    }
    if (!DeleteFolderTree(FileSystemPath(folder.c_str()).c_str())) {
        TRACE(1, "Could not delete the profile folder %s", FileSystemPath(folder.c_str()).c_str());
    }
    TRACE(2, "Profile \"%s\" deleted", name.c_str());
    box->loadedName.clear();
    box->damagedName.clear();
    const bool last = box->Count() <= 1;
    // The newest profile left, or a new default player when none is: then the player names one at once.
    gPlayerFile.LoadFirstProfile();
    if (box->manager != nullptr) {
        box->manager->ReleaseSurface(icon.c_str());
    }
    box->Refresh();
    // The career rows showed the deleted profile's: they show the one now in use.
    RefreshCareer();
    if (last) {
        gPlayerFile.newProfilePrompt = 0;
        // The player made for the page that asks for a name is a stand-in, whatever it is called: it gives
        // way to the profile named there.
        gPlayerFile.defaultProfileCleanup = 1;
        ShowProfilePage(ProfileButton::kForcedPage);
        return -1;
    }
    return 0;
}

int ProfileFlagButton::OnReleased() {
    // The game chosen beside the flag becomes the profile's season database (nothing when it is the same).
    gPlayerFile.SwitchGameDatabase(database.c_str());
    char folder[PlayerFile::kPathSize] = {};
    gPlayerFile.GetSafeProfileName(folder, sizeof folder);
    const std::string icon = std::string(folder) + "ProfileIcon.bmp";
    if (manager != nullptr) {
        manager->ReleaseSurface(icon.c_str());
    }
    const std::string& flag = gSelectedFlagPicture;
    if (folder[0] != '\0' && manager != nullptr && manager->LoadSurface(flag.c_str(), false) != nullptr) {
        const size_t slash = flag.find_last_of("\\/");
        std::string flagName = slash == std::string::npos ? flag : flag.substr(slash + 1);
        if (const size_t dot = flagName.find_last_of('.'); dot != std::string::npos) {
            flagName.resize(dot);
        }
        gPlayerFile.nationality.Set(flagName.c_str());
        // The icon keeps its own name on disk ("Icon" is no device name to escape): the picture loader
        // finds it by that name. The old icon stays until the new one is whole beside it.
        std::string native = FileSystemPath(folder);
        if (!native.empty() && native.back() != '/') {
            native += '/';
        }
        native += "ProfileIcon.bmp";
        const std::string written = native + ".tmp";
        if (!platform::CopyFile(FileSystemPath(flag.c_str()).c_str(), written.c_str(), false) ||
            !platform::RenameFileDurably(written.c_str(), native.c_str())) {
            platform::RemoveFile(written.c_str());
            TRACE(1, "The flag %s could not be copied to the profile", flag.c_str());
        }
        manager->ReleaseSurface(icon.c_str());
    }
    if (manager != nullptr) {
        if (Gizmo* drivers = manager->GetUniqueGizmo(DriverDisplay::kDriverSelectBox)) {
            drivers->Refresh();
        }
    }
    gPlayerFile.profileVehicleFile.Set(gPlayerFile.vehicleFile.value.Text());
    gPlayerFile.Save();
    if (manager != nullptr) {
        if (Gizmo* next = manager->GetUniqueGizmo(kTeamSelectNav)) {
            next->SetDisabled(false);
        }
    }
    TRACE(2, "The profile takes the flag \"%s\"", gPlayerFile.nationality.value.Text());
    return 0;
}
