/*
 * Keeps the recipients of a message as a flag, a list of addresses and a list of ids, both
 * searched from the front. The flag counts only for ids: an id test succeeds while it is set,
 * whereas an address test looks at its list alone. Adding an address drops the flag, but adding an
 * id leaves it as it was.
 */
#include "net/transport/target_list.h"

#include <algorithm>

namespace ZedUvuvid {

void TargetList::Clear() {
    allNodes_ = false;
    addresses_.clear();
    ids_.clear();
}

int TargetList::RemoveId(int id) {
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) {
        ids_.erase(it);
    }
    return 1;
}

int TargetList::AddId(int id) {
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) {
        return 1;
    }
    ids_.push_back(id);
    return 0;
}

bool TargetList::ContainsId(int id) const {
    return allNodes_ || std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

int TargetList::IdAt(int index) const {
    return index >= 0 && index < IdCount() ? ids_[static_cast<size_t>(index)] : -1;
}

void TargetList::AddAddress(NetAddress address) {
    addresses_.push_back(address);
    allNodes_ = false;
}

void TargetList::RemoveAddressAt(int index) {
    if (index >= 0 && index < AddressCount()) {
        addresses_.erase(addresses_.begin() + index);
    }
}

const NetAddress* TargetList::AddressAt(int index) const {
    return index >= 0 && index < AddressCount() ? &addresses_[static_cast<size_t>(index)] : nullptr;
}

bool TargetList::ContainsAddress(NetAddress address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

void TargetList::Assign(const TargetList& other) {
    // vector::assign requires iterators from outside the vector being filled, so assigning a list
    // to itself has to stop before the copies.
    if (&other == this) {
        return;
    }
    allNodes_ = other.allNodes_;
    addresses_.assign(other.addresses_.begin(), other.addresses_.end());
    ids_.assign(other.ids_.begin(), other.ids_.end());
}

} // namespace ZedUvuvid
