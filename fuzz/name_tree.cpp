// The node-tree database (season databases, driver and pit files): loading, lookups, removal by file.
#include <cstdint>

#include "core/name_tree.h"
#include "support.h"

namespace {

// Visits every node below first, as the game's readers walk the tree.
void Walk(const NameTreeNode* first, int depth) {
    for (const NameTreeNode* node = first; node != nullptr && depth < 64; node = node->NextSibling()) {
        node->GetValue();
        node->FindChild("Name");
        for (const NameTreeNode* same = node->NextSameName(); same != nullptr; same = same->NextSameName()) {
            same->GetValue();
        }
        Walk(node->Child(0), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.GDB", data, size);
    NameTree tree;
    tree.LoadFile("FUZZ.GDB", nullptr);
    for (const char* name : {"SceneOrder", "SeasonRaces", "SeasonScoringInfo", "Game Filter", "DRIVER"}) {
        if (const NameTreeNode* node = tree.Find(name)) {
            Walk(node->Child(0), 0);
            node->ChildCount();
        }
        tree.GetValue(name);
    }
    tree.LoadFile("FUZZ.GDB", tree.Find("SceneOrder"));
    tree.RemoveFile("FUZZ.GDB");
    return 0;
}
