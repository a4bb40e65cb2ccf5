/*
 * Turns a filter expression into lists of catalogue indices, one for vehicles and one for scenes.
 * Apply splits the text into AND, OR and NOT groups, adds the entries that match all AND words,
 * then those that match an OR word, and finally strikes out the NOT matches. Vehicles keep that
 * order, while scenes are sorted afterwards. The lists refer to gVehicleList and gSceneList by
 * index, so Apply has to run again once either catalogue is rebuilt or reordered.
 */
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/name_tree.h"
#include "core/text_buffer.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game/setup_internal.h"

using setup_detail::CompareNoCase;
using setup_detail::EqualNoCase;

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

// A filter expression is honoured unless the player's profile asks for every vehicle and scene; a
// multiplayer session always honours it, since the host's choice binds every machine.
bool ExpressionInForce() {
    return gPlayerFile.fidelityUnilateralNeutralizer.value == 0 ||
           gPlayerFile.settingsType.Get() == GameMode::Multiplayer;
}

// The position of the race in "SceneOrder"; the largest int when it is not listed.
int SceneOrderPosition(const NameTreeNode* sceneOrder, const char* name) {
    // Without a "SceneOrder" node all scenes share the largest position, which leaves their order
    // to the name comparison.
    if (sceneOrder == nullptr) {
        return INT_MAX;
    }
    int position = 0;
    // Positions count from 0 and the first match wins, so a name listed twice keeps its earlier
    // place.
    for (const NameTreeNode* child = sceneOrder->Child(0); child != nullptr; child = child->NextSibling()) {
        if (EqualNoCase(child->GetName(), name)) {
            return position;
        }
        ++position;
    }
    return INT_MAX;
}

// An empty group gives false, so a missing OR: part adds nothing and a missing NOT: part removes
// nothing.
bool AnyOccurs(const std::vector<std::string>& words, const char* text) {
    for (const std::string& word : words) {
        if (FindNoCase(text, word.c_str()) != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace

void FilterExpression::Parse(const char* expression) {
    andWords.clear();
    orWords.clear();
    notWords.clear();
    if (expression == nullptr) {
        return;
    }
    // A group stays open until the next keyword, and a keyword may come back to add more words to
    // its group. "GT OR: Red Blue NOT: Old" gives AND {GT}, OR {Red, Blue} and NOT {Old}.
    std::vector<std::string>* group = &andWords;
    const char* cursor = expression;
    for (;;) {
        while (IsSeparator(*cursor)) {
            ++cursor;
        }
        // Tested after the separators are skipped, so trailing blanks end the parse without
        // producing an empty word.
        if (*cursor == '\0') {
            return;
        }
        const char* start = cursor;
        while (*cursor != '\0' && !IsSeparator(*cursor)) {
            ++cursor;
        }
        const std::string word(start, static_cast<size_t>(cursor - start));
        // The colon is part of the keyword and must touch it: "AND" alone, or "AND :", is stored
        // as ordinary words.
        if (EqualNoCase(word.c_str(), "AND:")) {
            group = &andWords;
        } else if (EqualNoCase(word.c_str(), "OR:")) {
            group = &orWords;
        } else if (EqualNoCase(word.c_str(), "NOT:")) {
            group = &notWords;
        } else if (group->size() < static_cast<size_t>(kMaxWords)) {
            // Words beyond the group's limit are dropped without notice, but scanning goes on, so
            // a later keyword can still fill another group.
            group->push_back(word);
        }
    }
}

bool FilterExpression::MatchesAll(const char* text) const {
    // Without this test an expression made only of OR or NOT words would match every entry, since
    // the loop below would find no missing word.
    if (andWords.empty()) {
        return false;
    }
    for (const std::string& word : andWords) {
        if (FindNoCase(text, word.c_str()) == nullptr) {
            return false;
        }
    }
    return true;
}

bool FilterExpression::MatchesAnyOr(const char* text) const {
    return AnyOccurs(orWords, text);
}

bool FilterExpression::MatchesAnyNot(const char* text) const {
    return AnyOccurs(notWords, text);
}

int VehicleFilter::Apply(const char* expression) {
    Clear();
    const int count = gVehicleList.Count();
    if (expression != nullptr && expression[0] != '\0' && ExpressionInForce()) {
        expression_.Assign(expression);
        FilterExpression groups;
        groups.Parse(expression);
        // Marks the vehicles taken by the AND pass so that the OR pass cannot list them a second
        // time.
        std::vector<char> listed(static_cast<size_t>(count), 0);
        // With classes "GT Red", "GT Blue" and "Red" at indices 0 to 2, the expression "GT OR: Red
        // NOT: Blue" takes 0 and 1 here, adds 2 in the OR pass and loses 1 in the NOT pass,
        // leaving 0, 2.
        for (int i = 0; i < count; ++i) {
            if (groups.MatchesAll(gVehicleList.Entry(i)->classes)) {
                indices_.push_back(i);
                listed[static_cast<size_t>(i)] = 1;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (listed[static_cast<size_t>(i)] == 0 && groups.MatchesAnyOr(gVehicleList.Entry(i)->classes)) {
                indices_.push_back(i);
            }
        }
        // Exclusion runs last so that it overrides both earlier passes. It can only remove, so an
        // expression of NOT words alone lists nothing.
        indices_.erase(
            std::remove_if(indices_.begin(), indices_.end(),
                           [&](int i) { return groups.MatchesAnyNot(gVehicleList.Entry(i)->classes); }),
            indices_.end());
    } else {
        expression_.Assign("");
        for (int i = 0; i < count; ++i) {
            indices_.push_back(i);
        }
    }
    cursor_ = 0;
    selected_ = 0;
    return Count();
}

VehicleEntry* VehicleFilter::GetEntry(int n) {
    // The cursor takes n even when n is outside the list and the result is null.
    cursor_ = n;
    return (n >= 0 && n < Count()) ? gVehicleList.Entry(indices_[static_cast<size_t>(n)]) : nullptr;
}

int VehicleFilter::GetIndex(int n) const {
    // 0 is also a real catalogue index, so a caller that must tell the two apart has to check n
    // against Count first.
    return (n >= 0 && n < Count()) ? indices_[static_cast<size_t>(n)] : 0;
}

void VehicleFilter::SelectByFile(const char* file) {
    selected_ = 0;
    if (file == nullptr) {
        return;
    }
    for (int n = 0; n < Count(); ++n) {
        const VehicleEntry* entry = gVehicleList.Entry(indices_[static_cast<size_t>(n)]);
        if (entry != nullptr && EqualNoCase(entry->vehicleFile.Text(), file)) {
            selected_ = n;
            return;
        }
    }
}

int VehicleFilter::GetSelectedIndex() const {
    if (selected_ >= 0 && selected_ < Count()) {
        return indices_[static_cast<size_t>(selected_)];
    }
    // With an empty list the result is 0 whether or not the catalogue has an entry there.
    return indices_.empty() ? 0 : indices_.front();
}

void VehicleFilter::Clear() {
    expression_.Reset();
    indices_.clear();
    cursor_ = 0;
    selected_ = 0;
}

int SceneFilter::Apply(const char* expression) {
    Clear();
    const int count = gSceneList.Count();
    const NameTreeNode* sceneOrder = gGameDatabase.Find("SceneOrder");

    // Each scene's "Filter Properties", and whether its race has them at all.
    std::vector<std::string> properties(static_cast<size_t>(count));
    std::vector<char> hasProperties(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const NameTreeNode* race = SeasonRaces::Find(gSceneList.Entry(i)->name);
        const NameTreeNode* node = race != nullptr ? race->FindChild("Filter Properties") : nullptr;
        if (node != nullptr) {
            properties[static_cast<size_t>(i)] = node->GetValue();
            hasProperties[static_cast<size_t>(i)] = 1;
        }
    }
    // Copies the properties text and looks up the place in "SceneOrder" once per listed scene, so
    // that the sort below compares stored numbers instead of walking the tree for each comparison.
    auto add = [&](int i) {
        items_.push_back(Item{i, properties[static_cast<size_t>(i)],
                              SceneOrderPosition(sceneOrder, gSceneList.Entry(i)->name)});
    };

    if (expression != nullptr && expression[0] != '\0' && ExpressionInForce()) {
        expression_.Assign(expression);
        FilterExpression groups;
        groups.Parse(expression);
        std::vector<char> listed(static_cast<size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            if (hasProperties[static_cast<size_t>(i)] != 0 &&
                groups.MatchesAll(properties[static_cast<size_t>(i)].c_str())) {
                add(i);
                listed[static_cast<size_t>(i)] = 1;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (hasProperties[static_cast<size_t>(i)] != 0 && listed[static_cast<size_t>(i)] == 0 &&
                groups.MatchesAnyOr(properties[static_cast<size_t>(i)].c_str())) {
                add(i);
            }
        }
        items_.erase(
            std::remove_if(items_.begin(), items_.end(),
                           [&](const Item& item) { return groups.MatchesAnyNot(item.properties.c_str()); }),
            items_.end());
    } else {
        expression_.Assign("");
        for (int i = 0; i < count; ++i) {
            add(i);
        }
    }

    // Sorting discards the AND-before-OR sequence of the passes. Scenes missing from "SceneOrder"
    // carry INT_MAX and come after the ordered ones: "Zeta" at position 1 precedes an unlisted
    // "Alpha". Items equal in all three keys stay in the sequence in which they were added.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        if (a.order != b.order) {
            return a.order < b.order;
        }
        const int byName =
            CompareNoCase(gSceneList.Entry(a.sceneIndex)->name, gSceneList.Entry(b.sceneIndex)->name);
        if (byName != 0) {
            return byName < 0;
        }
        return CompareNoCase(a.properties.c_str(), b.properties.c_str()) < 0;
    });
    cursor_ = 0;
    selected_ = 0;
    return Count();
}

SceneEntry* SceneFilter::GetScene(int n) {
    cursor_ = n;
    return (n >= 0 && n < Count()) ? gSceneList.Entry(items_[static_cast<size_t>(n)].sceneIndex) : nullptr;
}

const SceneFilter::Item* SceneFilter::GetItem(int n) const {
    // The pointer leads into items_, so it is valid only until the next Apply or Clear.
    return (n >= 0 && n < Count()) ? &items_[static_cast<size_t>(n)] : nullptr;
}

void SceneFilter::Clear() {
    expression_.Reset();
    items_.clear();
    cursor_ = 0;
    selected_ = 0;
}
