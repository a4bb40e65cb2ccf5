/*
 * Fills two scroll boxes from folder listings, one row per season database and one per loadable
 * flag picture, and builds these gizmos from their catalogue index. Clicking a game hands its file
 * name to the profile's flag button and its "Game Filter" to the team list, then refreshes the
 * team list and after it the driver list. Refreshing the game list ends by selecting the row of
 * the profile's database and running that same click path, so entering the page also updates the
 * lists that depend on the game. The gizmos reach each other through the manager by unique index,
 * and a lookup that yields nothing ends the chain early.
 */
#include "gui/game_flag_lists.h"

#include <strings.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/dir_listing.h"
#include "core/name_tree.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/profile_gizmos.h"

std::string gSelectedFlagPicture = kDefaultProfileIcon;

namespace {

// The names of the files of a folder matching the pattern, sorted by name.
std::vector<std::string> SortedFileNames(const char* pattern, const char* folder) {
    std::vector<std::string> names;
    DirListing listing;
    listing.Scan(pattern, false, folder, true);
    listing.Sort(kDirSortByName);
    for (bool more = listing.First(); more; more = listing.Next()) {
        if (const char* relative = listing.CurrentPath(); relative != nullptr && relative[0] != '\0') {
            names.emplace_back(relative);
        }
    }
    return names;
}

// A dot starts an extension only when it comes after the last separator: "Cup.GDB" gives "Cup",
// while "v1.2\Cup" has its dot in the folder part and is returned whole.
std::string NameWithoutExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("\\/");
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name
                                                                                   : name.substr(0, dot);
}

} // namespace

// Games.

int GameSelectBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    ClearItems();
    const std::string folder = gConfig.SeasonDataFolder();
    for (const std::string& file : SortedFileNames("*.GDB", folder.c_str())) {
        auto* row = new GameRowItem();
        row->manager = manager;
        row->font.Assign(attributeSet != nullptr ? attributeSet->fonts[0].Text() : "");
        // The folder is joined without adding a separator, so it has to end in one. "Cup.GDB"
        // looks for "CupIcon.bmp" there, and the default icon stands in when that picture does not
        // load.
        row->pictureName.Assign((folder + NameWithoutExtension(file) + "Icon.bmp").c_str());
        PictureEntry* picture =
            manager != nullptr ? manager->LoadSurface(row->pictureName.Text(), false) : nullptr;
        if (picture == nullptr && manager != nullptr) {
            picture = manager->LoadSurface(kDefaultProfileIcon, false);
        }
        row->SetPicture(picture);
        NameTree tree;
        const char* gameName = nullptr;
        if (tree.LoadFile((folder + file).c_str(), nullptr)) {
            gameName = tree.GetValue("Game Name");
        }
        // The file name stands in for a missing or empty "Game Name", so a database that cannot be
        // read still gets a row that can be told apart.
        row->name.Assign(gameName != nullptr && gameName[0] != '\0' ? gameName : file.c_str());
        row->fileName = file;
        AddItem(row, true);
    }
    ComputeGrid();
    SelectCurrent();
    return 0;
}

GameRowItem* GameSelectBox::CurrentGame() const {
    return static_cast<GameRowItem*>(GetSelectedItem());
}

// File names are compared without regard to case, and row 0 stays selected when none matches.
void GameSelectBox::SelectCurrent() {
    selectedItem = 0;
    for (int i = 0; i < ItemCount(); ++i) {
        if (strcasecmp(static_cast<GameRowItem*>(Item(i))->fileName.c_str(), gPlayerFile.gdb.value.Text()) ==
            0) {
            selectedItem = i;
            break;
        }
    }
    Invalidate(true);
    OnClicked();
}

int GameSelectBox::OnClicked() {
    const GameRowItem* game = CurrentGame();
    auto* flagButton =
        manager != nullptr
            ? dynamic_cast<ProfileFlagButton*>(manager->GetUniqueGizmo(ProfileFlagButton::kUnique))
            : nullptr;
    if (game == nullptr || flagButton == nullptr) {
        return 0;
    }
    // Set ahead of the checks below: the button takes the new database even when there is no team
    // list or the file cannot be read.
    flagButton->database = game->fileName;
    auto* teams = dynamic_cast<TeamSelectBox*>(manager->GetUniqueGizmo(TeamSelectBox::kSingle));
    if (teams == nullptr) {
        return 0;
    }
    const std::string path = std::string(gConfig.SeasonDataFolder()) + game->fileName;
    if (path.size() > kMaxPath) {
        return 0;
    }
    NameTree tree;
    // A database that does not read leaves the teams as they are.
    if (!tree.LoadFile(path.c_str(), nullptr)) {
        return 0;
    }
    const char* filter = tree.GetValue("Game Filter");
    // A database without the entry sets an empty filter, so the filter of the game chosen before
    // does not linger. It has to be set before the refresh that follows.
    teams->SetGameFilter(filter != nullptr ? filter : "");
    teams->Refresh();
    if (Gizmo* drivers = manager->GetUniqueGizmo(DriverSelectBox::kSingle)) {
        drivers->Refresh();
    }
    return 0;
}

// Flags.

int FlagSelectBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    ClearItems();
    // Refilling the list drops the earlier choice: the shared picture goes back to the default
    // until a flag is chosen again.
    gSelectedFlagPicture = kDefaultProfileIcon;
    const std::string folder = gConfig.OptionsFlagsFolder();
    for (const std::string& file : SortedFileNames("*.BMP", folder.c_str())) {
        const std::string path = folder + file;
        PictureEntry* picture = manager != nullptr ? manager->LoadSurface(path.c_str(), false) : nullptr;
        // A flag that does not load is not offered.
        if (picture == nullptr) {
            continue;
        }
        auto* row = new FlagRowItem();
        row->manager = manager;
        row->name.Assign(NameWithoutExtension(file).c_str());
        row->path = path;
        row->pictureName.Assign(path.c_str());
        row->SetPicture(picture);
        AddItem(row, true);
    }
    ComputeGrid();
    return 0;
}

std::string FlagSelectBox::CurrentPath() const {
    const auto* row = static_cast<const FlagRowItem*>(GetSelectedItem());
    return row != nullptr ? row->path : std::string();
}

// The flag button is listed under two indices and is told which of them it was built for.
Gizmo* BuildGameFlagGizmo(int index) {
    switch (index) {
    case GameSelectBox::kIndex:
        return new GameSelectBox();
    case FlagSelectBox::kIndex:
        return new FlagSelectBox();
    case ProfileFlagButton::kUnique:
    case ProfileFlagButton::kFactory:
        return new ProfileFlagButton(index);
    default:
        return nullptr;
    }
}
