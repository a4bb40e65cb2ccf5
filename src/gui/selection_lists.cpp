/*
 * Builds the selection lists for teams, drivers and tracks, plus the icon gizmos that show a
 * list's chosen row on another page. The team list groups the filtered vehicles into team rows,
 * and each team row owns its driver rows; the driver list only borrows those of the current team.
 * Because a team refresh destroys the borrowed rows, the team list counts its generations and the
 * driver list compares that count and the team row before it uses its items. Clicks write the
 * chosen car or track into the global player profile, and refreshing a list reads the selection
 * back from there. The vehicle list, vehicle filter and scene list are globals too, and filling a
 * list changes their current state.
 */
#include "gui/selection_lists.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/commentary.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "gui/attribute_set.h"
#include "gui/game_flag_lists.h"
#include "gui/gizmo_man.h"

namespace {

constexpr const char* kFallbackIcon = "DFCarIcon.bmp";

// The folder part of a path, its last separator included ("" without one).
std::string ListFolderOf(const char* path) {
    // Both separators count, whichever comes last: "Cars\Red/one.veh" gives "Cars\Red/". A null
    // path is treated like one without a folder.
    const std::string text = path != nullptr ? path : "";
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

// The picture by name, else the fallback; null when neither loads.
PictureEntry* LoadListPicture(GizmoMan* manager, const std::string& name, const char* fallback) {
    if (manager == nullptr) {
        return nullptr;
    }
    if (PictureEntry* entry = manager->LoadSurface(name.c_str(), false)) {
        return entry;
    }
    return fallback != nullptr ? manager->LoadSurface(fallback, false) : nullptr;
}

// The font is the first one of the box's attribute set; without a set it stays empty, and DrawAt
// then takes the system font. The picture name keeps the name asked for even when the fallback
// picture is the one shown.
void SetRowPicture(CaptionedRowItem& item, const Gizmo& box, const std::string& name, const char* fallback) {
    GizmoMan* manager = box.manager;
    item.manager = manager;
    item.font.Assign(box.attributeSet != nullptr ? box.attributeSet->fonts[0].Text() : "");
    item.pictureName.Assign(name.c_str());
    item.SetPicture(LoadListPicture(manager, name, fallback));
}

// Null without a manager, which the dynamic_cast of the callers passes on as null.
Gizmo* Unique(const Gizmo& gizmo, int index) {
    return gizmo.manager != nullptr ? gizmo.manager->GetUniqueGizmo(index) : nullptr;
}

void StopListCommentary() {
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

// A missing database value becomes an empty text, because the result goes straight into strcmp and
// into the scene filter.
const char* GameFilterValue() {
    const char* value = gGameDatabase.GetValue("Game Filter");
    return value != nullptr ? value : "";
}

} // namespace

// Draws the picture first, so that the caption lies on top of it.
void CaptionedRowItem::DrawAt(int atX, int atY) {
    ScrollBoxPictureItem::DrawAt(atX, atY);
    // Only a row wholly inside the view gets its caption: the text is not cut to the clip rectangle.
    if (manager == nullptr || atY < clip[0] || atY + height > clip[1] || atX < clip[2] ||
        atX + width > clip[3]) {
        return;
    }
    // A local copy, because the caption is handed on as a writable buffer. Captions longer than 79
    // characters are cut here.
    char text[80];
    std::snprintf(text, sizeof text, "%s", Caption());
    if (font.Empty()) {
        manager->SelectSystemFont();
    } else {
        manager->SetCurrentFont(font.Text());
    }
    // The 16 pixels are the two side margins of 8 set below: a row 200 wide at x 100 has its text
    // between 108 and 292, which is 184 wide.
    manager->FitText(width - 16, text, false);
    GuiTextBox box;
    box.text = text;
    box.top = atY;
    box.bottom = atY + height;
    box.left = atX + 8;
    box.right = atX + width - 8;
    manager->DrawTextLeft(box);
}

// Team list.

void TeamSelectBox::SetGameFilter(const char* text) {
    // The game filter is dropped when the neutralizer setting is on, except in multiplayer, where
    // the given text is kept. The new text takes effect at the next Refresh, which builds the
    // whole filter from it.
    const bool neutral = gPlayerFile.fidelityUnilateralNeutralizer.value != 0 &&
                         gPlayerFile.settingsType.value != static_cast<int32_t>(GameMode::Multiplayer);
    gameFilter.Assign(neutral || text == nullptr ? "" : text);
}

// Joins the profile's opponent filter of the given set and the game filter with a space. The
// buffer must hold at least one character, otherwise it is left untouched.
void TeamSelectBox::BuildFilter(int set, char* out, int size) const {
    if (out == nullptr || size <= 0) {
        return;
    }
    gPlayerFile.GetOpponentFilter(set, out, size);
    const size_t length = std::strlen(out);
    const size_t filterLength = static_cast<size_t>(gameFilter.Length());
    // The 1 is the space, and the strict comparison leaves room for the terminator: with a size of
    // 10, texts of 4 and 4 fill it exactly (4 + 1 + 4 + 1). A game filter that does not fit is
    // left out whole, not cut.
    if (length + filterLength + 1 < static_cast<size_t>(size)) {
        std::strcat(out, " ");
        std::strcat(out, gameFilter.Text());
    }
}

// Rebuilds the team rows from the filtered vehicles in one pass. A team appears where its first
// vehicle does, and later vehicles of the same team only add a driver to that row.
int TeamSelectBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    char filterText[kFilterSize] = {};
    BuildFilter(1, filterText, kFilterSize);
    gVehicleFilter.Apply(filterText);
    ClearItems();
    // ClearItems has just destroyed the team rows and with them their driver rows. The new number
    // tells a driver list that its pointers are stale, even if the selected team index ends up the
    // same.
    ++generation;
    std::string playerTeam;
    for (int n = 0; n < gVehicleFilter.Count(); ++n) {
        VehicleEntry* entry = gVehicleFilter.GetEntry(n);
        if (entry == nullptr) {
            continue;
        }
        gVehicleList.SetCurrentIndex(gVehicleList.IndexOf(entry));
        if (strcasecmp(entry->vehicleFile.Text(), gPlayerFile.vehicleFile.value.Text()) == 0) {
            // Stays empty when the filter leaves out the profile's car; the loop at the end then
            // selects nothing.
            playerTeam = entry->team;
        }
        TeamRowItem* team = nullptr;
        for (const ItemEntry& existing : items) {
            // Team names are compared with their case, so "Red" and "RED" become two rows.
            if (std::strcmp(existing.item->name.Text(), entry->team) == 0) {
                team = static_cast<TeamRowItem*>(existing.item);
                break;
            }
        }
        if (team == nullptr) {
            auto* row = new TeamRowItem();
            row->name.Assign(entry->team);
            row->manufacturer = entry->manufacturer;
            // A pointer into the vehicle entry, not a copy: the entry has to outlive the row.
            row->physicsFile = &entry->hdvFile;
            SetRowPicture(*row, *this, ListFolderOf(entry->vehicleFile.Text()) + entry->team + "Icon.bmp",
                          kFallbackIcon);
            // The box owns the team row from here on, and the search above finds it for the next
            // vehicle of the team.
            AddItem(row, true);
            team = row;
        }
        auto driver = std::make_unique<DriverRowItem>();
        driver->name.Assign(entry->driver);
        driver->entry = entry;
        std::string picture = entry->vehicleFile.Text();
        // A vehicle file ending in ".veh", in either case, gives its icon's name: "one.VEH"
        // becomes "oneIcon.bmp". The length test keeps the subtraction from wrapping on names
        // shorter than four characters. A name with another ending is tried as a picture
        // unchanged.
        const size_t dot = picture.size() >= 4 ? picture.size() - 4 : std::string::npos;
        if (dot != std::string::npos && strcasecmp(picture.c_str() + dot, ".veh") == 0) {
            picture = picture.substr(0, dot) + "Icon.bmp";
        }
        SetRowPicture(*driver, *this, picture, kFallbackIcon);
        team->drivers.push_back(std::move(driver));
    }
    ComputeGrid();
    for (int i = 0; i < ItemCount(); ++i) {
        if (!playerTeam.empty() && playerTeam == Item(i)->name.Text()) {
            selectedItem = i;
            break;
        }
    }
    return 0;
}

// Without an entry for the profile's car, or with one that names no manufacturer, the selection
// made by Refresh stands.
void TeamSelectBox::OnPageEnter() {
    ScrollBoxGizmo::OnPageEnter();
    ComputeGrid();
    Refresh();
    const VehicleEntry* own = gVehicleList.FindByFile(gPlayerFile.vehicleFile.value.Text());
    if (own == nullptr || own->manufacturer[0] == '\0') {
        return;
    }
    // The page shows the car the profile drives: its own team, when the filter kept it, stays highlighted.
    // Only a team the filter left out gives way to the first team of the same maker.
    if (const TeamRowItem* team = CurrentTeam();
        team != nullptr && std::strcmp(team->name.Text(), own->team) == 0) {
        return;
    }
    // The first row stays selected when no team of that maker is listed.
    selectedItem = 0;
    for (int i = 0; i < ItemCount(); ++i) {
        if (strcasecmp(static_cast<TeamRowItem*>(Item(i))->manufacturer.c_str(), own->manufacturer) == 0) {
            selectedItem = i;
            break;
        }
    }
}

// Looks the profile's car up in the whole vehicle list, not in the filtered one, so its team is
// still found when the filter hides the car itself but keeps a team mate. Without a match the
// selection from Refresh stays.
void TeamSelectBox::SelectPlayerTeam() {
    Refresh();
    const char* file = gPlayerFile.vehicleFile.value.Text();
    const VehicleEntry* own = nullptr;
    for (int i = 0; i < gVehicleList.Count() && own == nullptr; ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && strcasecmp(entry->vehicleFile.Text(), file) == 0) {
            own = entry;
        }
    }
    if (own == nullptr) {
        return;
    }
    for (int i = 0; i < ItemCount(); ++i) {
        if (strcasecmp(Item(i)->name.Text(), own->team) == 0) {
            selectedItem = i;
            return;
        }
    }
}

TeamRowItem* TeamSelectBox::CurrentTeam() const {
    return static_cast<TeamRowItem*>(GetSelectedItem());
}

int TeamSelectBox::OnClicked() {
    StopListCommentary();
    const TeamRowItem* team = CurrentTeam();
    // ChooseTeamCar reads the first driver's entry without a test of its own, so both conditions
    // have to hold before it is called.
    if (team != nullptr && !team->drivers.empty() && team->drivers.front()->entry != nullptr) {
        StopListCommentary();
        gCommentary.SaySeasonTeam(team->drivers.front()->entry);
        ChooseTeamCar(*team);
    }
    return 0;
}

// Writes the vehicle file and the driver name together, so that the profile names one car. The
// profile stays as it is when its car already belongs to the team. The team needs at least one
// driver, and the first must have an entry.
void TeamSelectBox::ChooseTeamCar(const TeamRowItem& team) {
    // The page shows the chosen team: the session must start in it, in the profile's own car when that is
    // one of the team's, else in the team's first.
    const char* own = gPlayerFile.vehicleFile.value.Text();
    for (const auto& driver : team.drivers) {
        if (driver->entry != nullptr && strcasecmp(driver->entry->vehicleFile.Text(), own) == 0) {
            return;
        }
    }
    const VehicleEntry* first = team.drivers.front()->entry;
    gPlayerFile.vehicleFile.Set(first->vehicleFile.Text());
    gPlayerFile.driverName.Set(first->driver);
    TRACE(2, "The player chooses the team \"%s\" and its car \"%s\" of %s", team.name.Text(), first->driver,
          first->vehicleFile.Text());
}

// Driver list.

TeamSelectBox* DriverSelectBox::GetTeamBox() const {
    // Each driver list is paired with the team list of its own mode. The result is null when that
    // gizmo does not exist or is of another type.
    const int team = typeIndex == kMultiplayer ? TeamSelectBox::kMultiplayer : TeamSelectBox::kSingle;
    return dynamic_cast<TeamSelectBox*>(Unique(*this, team));
}

DriverRowItem* DriverSelectBox::CurrentDriver() const {
    return static_cast<DriverRowItem*>(GetSelectedItem());
}

// Borrows the rows of the current team and selects the profile's driver. Without a team box or a
// current team the list ends up empty.
int DriverSelectBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    // The team box owns the rows.
    items.clear();
    hoveredItem = -1;
    const TeamSelectBox* teamBox = GetTeamBox();
    const TeamRowItem* team = teamBox != nullptr ? teamBox->CurrentTeam() : nullptr;
    // Recorded here, not in FollowTeamBox, so that a direct call counts as well and does not cause
    // a second rebuild for the same generation.
    lastTeamGeneration = teamBox != nullptr ? teamBox->generation : -1;
    if (team != nullptr) {
        for (const auto& driver : team->drivers) {
            // Rows without an entry are left out; the loops over the items here and in Reselect
            // read the entry without testing it.
            if (driver->entry != nullptr) {
                AddItem(driver.get(), false);
            }
        }
    }
    const VehicleEntry* own = nullptr;
    const char* file = gPlayerFile.vehicleFile.value.Text();
    for (int i = 0; i < gVehicleList.Count() && own == nullptr; ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && strcasecmp(entry->vehicleFile.Text(), file) == 0) {
            own = entry;
        }
    }
    for (int i = 0; own != nullptr && i < ItemCount(); ++i) {
        // Matches by driver name, so the first of two rows with the same driver wins. Reselect
        // goes over the rows again by vehicle file.
        if (std::strcmp(static_cast<DriverRowItem*>(Item(i))->entry->driver, own->driver) == 0) {
            selectedItem = i;
            break;
        }
    }
    ComputeGrid();
    Invalidate(true);
    if (const DriverRowItem* shown = CurrentDriver(); shown != nullptr && team != nullptr) {
        TRACE(2, "The driver list highlights \"%s\" of \"%s\" (%s)", shown->entry->driver, team->name.Text(),
              shown->entry->vehicleFile.Text());
    }
    return 0;
}

void DriverSelectBox::OnPageEnter() {
    // The team box may have rebuilt its rows since the last visit, so the old pointers are dropped
    // before the base class can use them.
    items.clear();
    ScrollBoxGizmo::OnPageEnter();
    Refresh();
}

// Like the click, wheel and draw handlers below, this follows the team box first: the base class
// works on the items, which may point to rows already destroyed.
int DriverSelectBox::SyncWithData() {
    FollowTeamBox();
    return ScrollBoxGizmo::SyncWithData();
}

int DriverSelectBox::OnClick() {
    FollowTeamBox();
    return ScrollBoxGizmo::OnClick();
}

int DriverSelectBox::OnWheelForward() {
    FollowTeamBox();
    return ScrollBoxGizmo::OnWheelForward();
}

int DriverSelectBox::OnWheelBack() {
    FollowTeamBox();
    return ScrollBoxGizmo::OnWheelBack();
}

int DriverSelectBox::OnSync() {
    FollowTeamBox();
    return 0;
}

int DriverSelectBox::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    FollowTeamBox();
    return ScrollBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
}

// Rebuilds the rows when the selected team or the generation has changed. The index alone is not
// enough: with team 2 selected before and after a team refresh, only the generation going from 5
// to 6 shows that the old rows are gone. When both are unchanged it costs only the comparison, so
// it can run on each draw.
void DriverSelectBox::FollowTeamBox() {
    const TeamSelectBox* teamBox = GetTeamBox();
    const int row = teamBox != nullptr ? teamBox->selectedItem : -1;
    const int generation = teamBox != nullptr ? teamBox->generation : -1;
    if (row != lastTeamRow || generation != lastTeamGeneration) {
        lastTeamRow = row;
        Refresh();
    }
}

int DriverSelectBox::OnClicked() {
    lastClicked = selectedItem;
    // Nothing else on the pages carries the choice into the profile: the click does.
    ApplySelection();
    TRACE(2, "The player chooses the car \"%s\" of %s", gPlayerFile.driverName.value.Text(),
          gPlayerFile.vehicleFile.value.Text());
    return 0;
}

// The file and the driver name come from the same entry. Without a selected row the profile keeps
// its car.
void DriverSelectBox::ApplySelection() {
    const DriverRowItem* driver = CurrentDriver();
    if (driver == nullptr || driver->entry == nullptr) {
        return;
    }
    gPlayerFile.vehicleFile.Set(driver->entry->vehicleFile.Text());
    gPlayerFile.driverName.Set(driver->entry->driver);
}

void DriverSelectBox::ApplySelectionFiltered() {
    const DriverRowItem* driver = CurrentDriver();
    if (driver == nullptr || driver->entry == nullptr) {
        return;
    }
    char filterText[TeamSelectBox::kFilterSize] = {};
    // Only the profile's own opponent filter is used here, without the game filter that
    // BuildFilter adds. It replaces whatever the shared vehicle filter held before.
    gPlayerFile.GetOpponentFilter(1, filterText, sizeof filterText);
    gVehicleFilter.Apply(filterText);
    gVehicleFilter.SelectByFile(driver->entry->vehicleFile.Text());
    gVehicleList.SetCurrentIndex(gVehicleFilter.GetSelectedIndex());
    if (const VehicleEntry* chosen = gVehicleList.GetCurrent()) {
        gPlayerFile.vehicleFile.Set(chosen->vehicleFile.Text());
        gPlayerFile.driverName.Set(chosen->driver);
    }
}

// Goes from the outside in, as each list depends on the one before: the game list, the team list,
// then the driver rows. A different order would pick the driver from rows that the next step
// destroys.
void DriverSelectBox::Reselect() {
    // The game list sets the team list's filter: the profile's own game first.
    if (manager != nullptr) {
        if (auto* games = dynamic_cast<GameSelectBox*>(manager->GetUniqueGizmo(GameSelectBox::kIndex))) {
            games->SelectCurrent();
        }
    }
    if (TeamSelectBox* teamBox = GetTeamBox()) {
        teamBox->SelectPlayerTeam();
        // Noted before the rebuild, which itself records the generation, so that the next
        // FollowTeamBox finds nothing changed and keeps the selection made below.
        lastTeamRow = teamBox->selectedItem;
        Refresh();
    }
    // The vehicle file decides over the driver name that Refresh went by, so the profile's exact
    // car is highlighted when its row is present.
    for (int i = 0; i < ItemCount(); ++i) {
        if (std::strcmp(static_cast<DriverRowItem*>(Item(i))->entry->vehicleFile.Text(),
                        gPlayerFile.vehicleFile.value.Text()) == 0) {
            selectedItem = i;
            break;
        }
    }
    ComputeGrid();
}

// Track list.

int TrackSelectBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    ClearItems();
    filter.Clear();
    filter.Apply(GameFilterValue());
    for (int n = 0; n < filter.Count(); ++n) {
        SceneEntry* scene = filter.GetScene(n);
        if (scene == nullptr) {
            continue;
        }
        auto* row = new TrackRowItem();
        row->scene = scene;
        row->name.Assign(scene->name);
        SetRowPicture(*row, *this, ListFolderOf(scene->path) + scene->name + "Track.bmp", kFallbackIcon);
        // GetTrackName is given no scene, so the scene has to be made current first.
        // SelectPlayerTrack sets the current scene again after the loop.
        gSceneList.SelectByName(scene->name);
        char trackName[64] = {};
        SeasonRaces::GetTrackName(trackName, sizeof trackName);
        // The scene's own name stands in when no track name is found. The row's name stays the
        // scene name in both cases, since it is the key compared with the profile and used to
        // select the scene.
        row->displayName.Assign(trackName[0] != '\0' ? trackName : scene->name);
        AddItem(row, true);
    }
    SelectPlayerTrack();
    ComputeGrid();
    return 0;
}

// Selecting also writes: when the profile's track is not among the rows, the first row is applied
// to the profile instead. An empty list leaves both the profile and the current scene alone.
void TrackSelectBox::SelectPlayerTrack() {
    if (ItemCount() == 0) {
        return;
    }
    selectedItem = 0;
    for (int i = 0; i < ItemCount(); ++i) {
        if (std::strcmp(Item(i)->name.Text(), gPlayerFile.sceneDescription.value.Text()) == 0) {
            selectedItem = i;
            break;
        }
    }
    gSceneList.SelectByName(Item(selectedItem)->name.Text());
    gSceneList.ApplyCurrent(&gPlayerFile);
    Invalidate(true);
}

int TrackSelectBox::OnClicked() {
    if (const ScrollBoxItem* row = GetSelectedItem()) {
        gSceneList.SelectByName(row->name.Text());
        gSceneList.ApplyCurrent(&gPlayerFile);
        TRACE(2, "The player chooses the track \"%s\"", gPlayerFile.sceneDescription.value.Text());
    }
    return 0;
}

// Catches two outside changes: another game filter, which needs new rows, and another track in the
// profile, which only moves the selection.
int TrackSelectBox::OnSync() {
    if (std::strcmp(GameFilterValue(), filter.Expression()) != 0) {
        Refresh();
    }
    const ScrollBoxItem* row = GetSelectedItem();
    if (row != nullptr && std::strcmp(row->name.Text(), gPlayerFile.sceneDescription.value.Text()) != 0) {
        SelectPlayerTrack();
    }
    return 0;
}

// Pictures of the chosen rows.

int SelectionIconGizmo::SourceIndex() const {
    switch (typeIndex) {
    case 137:
        return 20;
    case 138:
        // A joined player chooses from the host's lists.
        return gSession.netMode == kNetClient ? TeamSelectBox::kMultiplayer : TeamSelectBox::kSingle;
    case 139:
        return gSession.netMode == kNetClient ? DriverSelectBox::kMultiplayer : DriverSelectBox::kSingle;
    case 140:
        return TrackSelectBox::kSingle;
    case 141:
        return TrackSelectBox::kMultiplayer;
    default:
        return 18;
    }
}

int SelectionIconGizmo::Refresh() {
    source = dynamic_cast<ScrollBoxGizmo*>(Unique(*this, SourceIndex()));
    CopyChosenFlag();
    return 0;
}

// Remembers the row even when its path is empty, so OnSync does not repeat the copy until the row
// changes. In that case the flag picture chosen earlier stays.
void SelectionIconGizmo::CopyChosenFlag() {
    if (typeIndex != kFlag) {
        return;
    }
    if (const auto* flags = dynamic_cast<FlagSelectBox*>(source)) {
        if (const std::string path = flags->CurrentPath(); !path.empty()) {
            gSelectedFlagPicture = path;
        }
        keptFlagRow = flags->selectedItem;
    }
}

// Keeps a team or driver icon right when its list is on another page. A list on the icon's own
// page is left alone, so the player's browsing there is not overridden.
void SelectionIconGizmo::FollowProfileCar() {
    if ((typeIndex != kTeam && typeIndex != kDriver) || source == nullptr || source->page == page) {
        return;
    }
    const char* car = gPlayerFile.vehicleFile.value.Text();
    if (followedCar == car) {
        return;
    }
    // Stored before the reselection, so the lists are rebuilt once per change of car and not at
    // each sync.
    followedCar = car;
    // The driver list selects the team first and then its own rows from the team's: a team list refreshed
    // alone would leave the driver list with rows it no longer owns.
    const int list = SourceIndex();
    // SourceIndex gives a team list or a driver list, depending on the icon; both lead to the
    // driver list of the same mode.
    const bool multiplayer = list == TeamSelectBox::kMultiplayer || list == DriverSelectBox::kMultiplayer;
    if (auto* drivers = dynamic_cast<DriverSelectBox*>(
            Unique(*this, multiplayer ? DriverSelectBox::kMultiplayer : DriverSelectBox::kSingle))) {
        drivers->Reselect();
    }
    lastSelected = -1;
    Invalidate(true);
}

int SelectionIconGizmo::OnSync() {
    if (typeIndex == kFlag) {
        // The flag's picture follows the list's current row into the name the profile's flag button reads.
        auto* flags = dynamic_cast<FlagSelectBox*>(Unique(*this, SourceIndex()));
        if (flags != nullptr && (flags != source || flags->selectedItem != keptFlagRow)) {
            source = flags;
            CopyChosenFlag();
            Invalidate(true);
        }
        return 0;
    }
    if (source == nullptr) {
        Refresh();
    } else if (auto* now = dynamic_cast<ScrollBoxGizmo*>(Unique(*this, SourceIndex()));
               now != nullptr && now != source) {
        source = now;
        lastSelected = -1;
        Invalidate(true);
    }
    FollowProfileCar();
    return 0;
}

void SelectionIconGizmo::OnPageEnter() {
    Refresh();
    // Forgetting the car makes the next call select the lists' rows again even if the profile's
    // car is the same as on the last visit.
    followedCar.clear();
    FollowProfileCar();
    // The track list chooses the profile's track again before its picture shows.
    if (auto* tracks = dynamic_cast<TrackSelectBox*>(source)) {
        tracks->OnSync();
    }
    lastSelected = -1;
    Invalidate(true);
}

int SelectionIconGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // The base class draws the driver list's selected row, which the team box owns. Following the
    // team box first replaces rows that a team refresh has destroyed.
    if (auto* drivers = dynamic_cast<DriverSelectBox*>(source)) {
        drivers->FollowTeamBox();
    }
    return ScrollBoxSelectionGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
}

// Creates the gizmo that belongs to an index; the caller takes over the new object. Null means
// that the index is none of the lists or icons built here.
Gizmo* BuildSelectionGizmo(int index) {
    switch (index) {
    case TeamSelectBox::kSingle:
    case TeamSelectBox::kMultiplayer:
        return new TeamSelectBox(index);
    case DriverSelectBox::kSingle:
    case DriverSelectBox::kMultiplayer:
        return new DriverSelectBox(index);
    case TrackSelectBox::kSingle:
    case TrackSelectBox::kMultiplayer:
        return new TrackSelectBox(index);
    default:
        break;
    }
    if (index >= SelectionIconGizmo::kFirst && index <= SelectionIconGizmo::kLast) {
        return new SelectionIconGizmo(index);
    }
    return nullptr;
}
