#pragma once

#include <memory>
#include <vector>

#include "core/text_buffer.h"

// One named text value of the screen scripts.
struct SymbolEntry {
    TextBuffer name; // upper case
    TextBuffer value;
    TextBuffer spare; // nothing fills it
};

// The script symbols of the gizmo manager: named text values that scripts set (SET_SYMBOL), gizmos bind to
// (VARIABLE), the manager publishes the current page and layer in, and actions resolve page and layer
// names through. One chain per first letter A to Z of the upper-cased name; a name that does not start with
// a letter cannot be stored. Entries live until the table is cleared. Main thread only.
class SymbolTable {
public:
    static constexpr int kChains = 26;
    static constexpr int kMaxNameLength = 255;

    SymbolTable() = default;
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // The entry of that name (without regard to case), or null.
    SymbolEntry* Find(const char* name) const;
    // The chain index of the new entry; -1 when the name exists already or cannot be stored.
    int Add(const char* name, const char* value);
    // The value, or null when there is no such symbol.
    const char* GetValue(const char* name) const;
    // An existing entry takes the value, otherwise one is added. 0.
    int Set(const char* name, const char* value);
    // 1 when it exists, 0 when not, -1 when the name cannot be stored.
    int Exists(const char* name) const;
    void Clear();

private:
    // The chain of the name's first letter, -1 for a name that cannot be stored.
    static int ChainOf(const char* name);

    std::vector<std::unique_ptr<SymbolEntry>> chains_[kChains];
};
