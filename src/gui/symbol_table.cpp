/*
 * Keeps named texts in 26 chains, one for each first letter. Lookups, additions and existence
 * tests go through ChainOf, so a null name, or one that does not begin with a letter, is turned
 * away before a chain is touched. Names are stored in upper case and compared without regard to
 * case.
 */
#include "gui/symbol_table.h"

#include <cctype>
#include <string>
#include <strings.h>

namespace {

std::string Upper(const char* name, size_t limit) {
    std::string upper(name);
    if (upper.size() > limit) {
        upper.resize(limit);
    }
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

} // namespace

int SymbolTable::ChainOf(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can have.
    const int first = std::toupper(static_cast<unsigned char>(name[0]));
    return first >= 'A' && first <= 'Z' ? first - 'A' : -1;
}

SymbolEntry* SymbolTable::Find(const char* name) const {
    const int chain = ChainOf(name);
    if (chain < 0) {
        return nullptr;
    }
    for (const auto& entry : chains_[chain]) {
        if (strcasecmp(entry->name.Text(), name) == 0) {
            return entry.get();
        }
    }
    return nullptr;
}

int SymbolTable::Add(const char* name, const char* value) {
    const int chain = ChainOf(name);
    if (chain < 0 || Find(name) != nullptr) {
        return -1;
    }
    // The entry is allocated separately, so pointers from Find stay valid when the chain's vector
    // grows.
    auto entry = std::make_unique<SymbolEntry>();
    entry->name.Assign(Upper(name, kMaxNameLength).c_str());
    entry->value.Assign(value != nullptr ? value : "");
    chains_[chain].push_back(std::move(entry));
    return chain;
}

const char* SymbolTable::GetValue(const char* name) const {
    const SymbolEntry* entry = Find(name);
    return entry != nullptr ? entry->value.Text() : nullptr;
}

int SymbolTable::Set(const char* name, const char* value) {
    if (name == nullptr) {
        return 0;
    }
    // Shortened before the search, so a name over 255 characters finds the entry an earlier Set
    // stored under its first 255.
    const std::string upper = Upper(name, kMaxNameLength);
    if (SymbolEntry* entry = Find(upper.c_str()); entry != nullptr) {
        entry->value.Assign(value != nullptr ? value : "");
        return 0;
    }
    Add(upper.c_str(), value);
    return 0;
}

int SymbolTable::Exists(const char* name) const {
    if (ChainOf(name) < 0) {
        return -1;
    }
    return Find(name) != nullptr ? 1 : 0;
}

void SymbolTable::Clear() {
    for (auto& chain : chains_) {
        chain.clear();
    }
}
