#include "vehicle/opponents.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <strings.h>

#include "core/name_tree.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "vehicle/dynman.h"

namespace {

constexpr int kDistinctTeamsUpTo = 10;
constexpr int kDistinctTeamVisits = 200;
// Only the first entries of a race's qualifying list are searched; absent drivers take the last place.
constexpr int kQualifyingEntries = 104;
// The starting-position option that orders the grid by the race's qualifying list.
constexpr int kStartFromQualifying = 23;

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// The 0-based index of the driver's entry in the current race's "Qualifying" list and the entry, or -1.
int QualifyingIndex(const char* driver, const NameTreeNode** found) {
    const NameTreeNode* race = SeasonRaces::Find(nullptr);
    const NameTreeNode* list = race != nullptr ? race->FindChild("Qualifying") : nullptr;
    if (list == nullptr || driver == nullptr) {
        return -1;
    }
    const int count = std::min(list->ChildCount(), kQualifyingEntries);
    for (int i = 0; i < count; ++i) {
        const NameTreeNode* entry = list->Child(i);
        if (entry != nullptr && SameText(entry->GetName(), driver)) {
            *found = entry;
            return i;
        }
    }
    return -1;
}

// The vehicle file's team in the whole catalogue (exact path, letter case ignored), or "".
std::string TeamOfFile(const char* file) {
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        const VehicleEntry* entry = gVehicleList.Entry(i);
        if (entry != nullptr && file != nullptr && SameText(entry->vehicleFile.Text(), file)) {
            return entry->team;
        }
    }
    return "";
}

// The filter expression the opponents are chosen by: the mode's own, never a car classed "NotAI".
std::string OpponentExpression(const char* filter) {
    return std::string(filter != nullptr ? filter : "") + " NOT: NotAI";
}

} // namespace

float GetQualifyingAbility(const char* driver) {
    if (driver == nullptr || driver[0] == '\0') {
        return 1.0f;
    }
    const NameTreeNode* node = gGameDatabase.Find(driver);
    const NameTreeNode* ability = node != nullptr ? node->FindChild("QualifyingAbility") : nullptr;
    if (ability == nullptr) {
        return 1.0f;
    }
    return static_cast<float>(std::atof(ability->GetValue())) + 0.2f * gRandomTable.Signed();
}

int GetQualifyingPlace(const char* driver) {
    const NameTreeNode* entry = nullptr;
    const int index = QualifyingIndex(driver, &entry);
    return index >= 0 ? index + 1 : kQualifyingEntries;
}

float GetQualifyingTime(const char* driver) {
    const NameTreeNode* entry = nullptr;
    if (QualifyingIndex(driver, &entry) < 0) {
        return -1.0f;
    }
    const float time = static_cast<float>(std::atof(entry->GetValue()));
    return time >= 10.0f ? time : -1.0f;
}

void OpponentList::Record(int position) {
    const int index = gVehicleFilter.GetIndex(position);
    const VehicleEntry* entry = gVehicleList.Entry(index);
    picked_.push_back({index, GetQualifyingAbility(entry != nullptr ? entry->driver : nullptr)});
}

int OpponentList::PickDistinctTeams(int n, const char* playerFile) {
    std::vector<std::string> teams = {TeamOfFile(playerFile)};
    const int m = gVehicleFilter.Count();
    int position = (2 * gRandomTable.Rand()) % m;
    for (int visit = 0; visit < kDistinctTeamVisits && Count() < n; ++visit) {
        const VehicleEntry* entry = gVehicleFilter.GetEntry(position);
        if (entry != nullptr && std::find(teams.begin(), teams.end(), entry->team) == teams.end()) {
            Record(position);
            teams.emplace_back(entry->team);
        }
        position = (position + 1 + gRandomTable.Rand() % 2) % m;
    }
    Sort();
    return Count();
}

int OpponentList::Pick(int n, const char* playerFile, const char* filter) {
    Clear();
    gVehicleFilter.Apply(OpponentExpression(filter).c_str());
    const int m = gVehicleFilter.Count();
    if (m == 0 || n <= 0) {
        return 0;
    }
    if (n <= kDistinctTeamsUpTo && PickDistinctTeams(n, playerFile) == n) {
        return n;
    }
    Clear();
    const char* player = playerFile != nullptr ? playerFile : "";
    // Every vehicle but the player's is taken, so the walk ends; the bound only guards a broken list.
    const long long visits = static_cast<long long>(n) * (m + 1) + m;
    int position = (2 * gRandomTable.Rand()) % m;
    for (long long visit = 0; visit < visits && Count() < n; ++visit, position = (position + 1) % m) {
        const VehicleEntry* entry = gVehicleFilter.GetEntry(position);
        if (entry == nullptr || (m >= 2 && SameText(entry->vehicleFile.Text(), player))) {
            continue;
        }
        Record(position);
    }
    Sort();
    return Count();
}

int CountDistinctOpponents(const char* playerFile, const char* filter) {
    // A filter of its own: the shared one holds the list the menus show.
    VehicleFilter candidates;
    candidates.Apply(OpponentExpression(filter).c_str());
    const char* player = playerFile != nullptr ? playerFile : "";
    std::set<std::string> files;
    for (int i = 0; i < candidates.Count(); ++i) {
        const VehicleEntry* entry = candidates.GetEntry(i);
        if (entry == nullptr || SameText(entry->vehicleFile.Text(), player)) {
            continue;
        }
        std::string file = entry->vehicleFile.Text();
        std::transform(file.begin(), file.end(), file.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        files.insert(std::move(file));
    }
    return static_cast<int>(files.size());
}

void OpponentList::Sort() {
    // A merge sort that, of two equal heads, takes the second half's first.
    std::vector<Chosen> work(picked_.size());
    for (size_t width = 1; width < picked_.size(); width *= 2) {
        for (size_t low = 0; low < picked_.size(); low += 2 * width) {
            const size_t mid = std::min(low + width, picked_.size());
            const size_t high = std::min(low + 2 * width, picked_.size());
            size_t a = low;
            size_t b = mid;
            for (size_t out = low; out < high; ++out) {
                if (b < high && (a >= mid || !(picked_[b].ability > picked_[a].ability))) {
                    work[out] = picked_[b++];
                } else {
                    work[out] = picked_[a++];
                }
            }
        }
        picked_.swap(work);
    }
}

VehicleEntry* OpponentList::GetEntry(int i) const {
    return i >= 0 && i < Count() ? gVehicleList.Entry(picked_[static_cast<size_t>(i)].index) : nullptr;
}

int OpponentList::GetEntryIndex(int i) const {
    return i >= 0 && i < Count() ? picked_[static_cast<size_t>(i)].index : 0;
}

void AssignOpponentsToSlots(const char* filter) {
    if (gDynMan.vehicleCount <= 0) {
        return;
    }
    const bool local = gDynMan.HasLocalDriver();
    // The player's car is in the field whoever drives it: the computer at its wheel (the attract mode, a
    // player not at the machine) races the same field as the player's own race would, the player's car in
    // slot 0 and not picked again among the opponents.
    const bool playersCar = local || gDynMan.aiDrivesPlayer != 0 || gPlayerFile.noLocalDriver != 0;
    const std::string playerFile = playersCar ? gPlayerFile.vehicleFile.value.Text() : "";
    bool alone = false;
    if (gPlayerFile.settingsType.value == static_cast<int>(GameMode::TestDay)) {
        alone = gPlayerFile.privateTestDay.value != 0;
        gDynMan.vehicleCount = alone ? 1 : static_cast<int32_t>(gRandomTable.RandomBits() % 3 + 3);
        gDynMan.BuildVehicleList();
    }
    const int count = std::min(gDynMan.vehicleCount, DynMan::kSlotCount);
    if (!alone) {
        const int first = playersCar ? 1 : 0;
        const int wanted = count - first;
        OpponentList opponents;
        if (opponents.Pick(wanted, playerFile.c_str(), filter) == wanted) {
            for (int i = 0; i < wanted; ++i) {
                VehicleSlot& slot = gDynMan.slots[i + first];
                slot.vehicle.SetControl(kControlAI, false);
                slot.SetEntry(opponents.GetEntryIndex(i));
                slot.SetSlotIndex(i + first);
            }
        }
    }
    const char* own = gPlayerFile.vehicleFile.value.Text();
    gVehicleList.SelectByFile(own);
    const VehicleEntry* chosen = gVehicleList.GetCurrent();
    if (local && chosen != nullptr && strcasecmp(chosen->vehicleFile.Text(), own) != 0) {
        // The profile's car is not in the catalogue (its file missing or unreadable): the player drives the
        // catalogue's current car instead, and is told so.
        gSession.Warn(
            "The profile's car \"%s\" (Vehicle File) is missing or cannot be read: the player drives "
            "\"%s\" instead",
            own, chosen->vehicleFile.Text());
    }
    VehicleSlot& player = gDynMan.slots[0];
    player.SetEntry(gVehicleList.CurrentIndex());
    player.SetSlotIndex(0);
    player.vehicle.SetControl(local ? kControlLocal : kControlAI, false);
    if (!local && playersCar && gPlayerFile.noLocalDriver != 0) {
        // The player is not at the machine but it is still their car: it races under their name, as it
        // would with them driving, not under the catalogue's driver of that car.
        char name[VehicleSlot::kDriverNameSize];
        gPlayerFile.GetPlayerName(name, sizeof(name));
        player.SetDriverName(name);
        std::snprintf(player.nationality, sizeof(player.nationality), "%s",
                      gPlayerFile.nationality.value.Text());
    }
}

void AssignStartingGrid() {
    const int mode = gPlayerFile.settingsType.value;
    if (mode < static_cast<int>(GameMode::TestDay) || mode > static_cast<int>(GameMode::Multiplayer)) {
        return;
    }
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    if (count == 0) {
        return;
    }
    const bool local = gDynMan.HasLocalDriver();
    if (gPlayerFile.quickRaceStartingPos.value == kStartFromQualifying) {
        struct Car {
            VehicleSlot* slot;
            int place;
            float time;
        };
        std::vector<Car> cars;
        for (int j = 0; j < count; ++j) {
            VehicleSlot& slot = gDynMan.slots[j];
            // The player's car is looked up by the profile's driver, whose car it is, also when the
            // computer drives it under the player's name.
            const bool players = j == 0 && (local || gPlayerFile.noLocalDriver != 0);
            const char* name = players ? gPlayerFile.driverName.value.Text() : slot.driverName;
            cars.push_back({&slot, GetQualifyingPlace(name), GetQualifyingTime(name)});
        }
        // Selection sort: of equal places the earlier slot goes first.
        for (size_t i = 0; i < cars.size(); ++i) {
            size_t best = i;
            for (size_t k = i + 1; k < cars.size(); ++k) {
                if (cars[k].place < cars[best].place) {
                    best = k;
                }
            }
            std::swap(cars[i], cars[best]);
            VehicleScoring& scoring = cars[i].slot->scoring;
            scoring.gridPosition = static_cast<int32_t>(i + 1);
            scoring.qualifyingTime = cars[i].time;
            scoring.SetPlace(static_cast<int>(i + 1));
        }
        return;
    }
    if (!local) {
        for (int j = 0; j < count; ++j) {
            VehicleScoring& scoring = gDynMan.slots[j].scoring;
            scoring.gridPosition = j + 1;
            scoring.qualifyingTime = -1.0f;
            scoring.SetPlace(j + 1);
        }
        return;
    }
    int position = gPlayerFile.quickRaceStartingPos.value;
    if (position == 0) {
        position = 1 + gRandomTable.Rand() % count;
    }
    position = std::clamp(position, 1, count);
    VehicleScoring& player = gDynMan.slots[0].scoring;
    player.gridPosition = position;
    player.qualifyingTime = -1.0f;
    player.SetPlace(position);
    int next = 1;
    for (int j = 1; j < count; ++j) {
        if (next == position) {
            ++next;
        }
        VehicleScoring& scoring = gDynMan.slots[j].scoring;
        scoring.gridPosition = next;
        scoring.qualifyingTime = -1.0f;
        scoring.SetPlace(next);
        ++next;
    }
}
