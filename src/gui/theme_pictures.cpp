#include "gui/theme_pictures.h"

#include <strings.h>

#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/game_flag_lists.h"
#include "gui/gizmo_man.h"
#include "gui/selection_lists.h"

namespace {

constexpr int kProfileNameSize = 128;

// The folder of a path, its last separator included; "" without one.
std::string FolderOf(const char* path) {
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// The catalogue's entry of the profile's car; null when it is not listed.
const VehicleEntry* ProfileVehicle() {
    const char* file = gPlayerFile.vehicleFile.value.Text();
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && strcasecmp(entry->vehicleFile.Text(), file) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// A team's theme file: the team list's chosen team when the page has the list, else the profile's car's
// team; its physics file's folder, its manufacturer and the suffix. "" without a team.
std::string TeamThemeFile(GizmoMan* manager, const char* suffix) {
    if (auto* teams = manager != nullptr
                          ? dynamic_cast<TeamSelectBox*>(manager->GetUniqueGizmo(TeamSelectBox::kSingle))
                          : nullptr) {
        // The list keeps its row on the profile's team itself; rebuilding it here would drop the player's
        // pick.
        const TeamRowItem* team = teams->CurrentTeam();
        if (team == nullptr || team->physicsFile == nullptr) {
            return "";
        }
        return FolderOf(team->physicsFile->Text()) + team->manufacturer + suffix;
    }
    const VehicleEntry* car = ProfileVehicle();
    return car != nullptr ? FolderOf(car->hdvFile.Text()) + car->manufacturer + suffix : "";
}

} // namespace

const char* ThemePicture::Fallback() const {
    switch (typeIndex) {
    case kProfileIcon:
        return "ProfileIcon_DFT.bmp";
    case kTeamBackground:
        return "dfoptionsbk.jpg";
    case kTeamMainBackground:
        return "DFMainBk.jpg";
    default:
        return "DFCarIcon.bmp";
    }
}

std::string ThemePicture::WantedName() {
    switch (typeIndex) {
    case kProfileIcon: {
        char folder[kProfileNameSize] = {};
        gPlayerFile.GetSafeProfileName(folder, sizeof folder);
        return std::string(folder) + "ProfileIcon.bmp";
    }
    case kGameIcon: {
        const std::string gdb = gPlayerFile.gdb.value.Text();
        if (gdb.empty()) {
            return "";
        }
        return std::string(gConfig.SeasonDataFolder()) + gdb.substr(0, gdb.find_last_of('.')) + "Icon.bmp";
    }
    case kTeamIcon: {
        const VehicleEntry* car = ProfileVehicle();
        return car != nullptr ? FolderOf(car->hdvFile.Text()) + car->team + "Icon.bmp" : "";
    }
    case kTeamBackground:
        return TeamThemeFile(manager, caption2.Text());
    default: {
        const VehicleEntry* car = ProfileVehicle();
        return car != nullptr ? FolderOf(car->hdvFile.Text()) + car->manufacturer + "MainBK.jpg" : "";
    }
    }
}

int ThemePicture::Refresh() {
    pictureName = WantedName();
    PictureEntry* entry = nullptr;
    if (manager != nullptr) {
        if (!pictureName.empty()) {
            entry = manager->LoadSurface(pictureName.c_str(), false);
        }
        if (entry == nullptr) {
            entry = manager->LoadSurface(Fallback(), false);
        }
    }
    frame.InitFromPicture(entry);
    Invalidate(true);
    return 0;
}

AttributeFrame* ThemePicture::GetPicture() {
    const bool shown = frame.picture != nullptr;
    // The profile icon and the backgrounds hide without a picture; the game and team icons draw nothing.
    if (typeIndex == kProfileIcon || typeIndex == kTeamBackground || typeIndex == kTeamMainBackground) {
        if (shown != IsVisible()) {
            SetVisible(shown);
        }
    }
    return shown ? &frame : nullptr;
}

int ThemePicture::OnPictureChanged() {
    std::string now;
    switch (typeIndex) {
    case kProfileIcon: {
        // Another profile, another flag chosen, or a flag made the profile's icon.
        now = gPlayerFile.GetProfilePath() != nullptr ? gPlayerFile.GetProfilePath() : "";
        const auto* flags =
            manager != nullptr ? dynamic_cast<ScrollBoxGizmo*>(manager->GetUniqueGizmo(FlagSelectBox::kIndex))
                               : nullptr;
        now += "\n" + std::to_string(flags != nullptr ? flags->selectedItem : -1);
        // The flag button names the profile's nationality after the flag it makes the icon.
        now += std::string("\n") + gPlayerFile.nationality.value.Text();
        break;
    }
    case kGameIcon:
        now = gPlayerFile.gdb.value.Text();
        break;
    case kTeamIcon:
        now = gPlayerFile.driverName.value.Text();
        break;
    default:
        now = std::string(gPlayerFile.gdb.value.Text()) + "\n" + gPlayerFile.vehicleFile.value.Text() + "\n" +
              gPlayerFile.driverName.value.Text();
        break;
    }
    if (now != builtFrom) {
        builtFrom = now;
        Refresh();
    }
    return 0;
}

std::string ThemeMovie::WantedName() {
    return TeamThemeFile(manager, caption2.Text());
}

int ThemeMovie::Refresh() {
    vehicleFile = gPlayerFile.vehicleFile.value.Text();
    // Without a team the movie the page names plays.
    if (const std::string wanted = WantedName(); !wanted.empty()) {
        caption1.Assign(wanted.c_str());
    }
    return BinkAnimationGizmo::Refresh();
}

int ThemeMovie::SyncWithData() {
    if (vehicleFile != gPlayerFile.vehicleFile.value.Text()) {
        Refresh();
    }
    return 0;
}

Gizmo* BuildThemePictureGizmo(int index) {
    if (index == ThemeMovie::kIndex) {
        return new ThemeMovie();
    }
    return ThemePicture::Handles(index) ? new ThemePicture(index) : nullptr;
}
