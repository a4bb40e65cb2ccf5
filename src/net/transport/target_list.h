#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/socket.h"

namespace ZedUvuvid {

using NetAddress = platform::SocketAddress;

// Where a message goes: every node, or the listed node ids and addresses. Pooled with its message; its
// lists keep their storage from one use to the next, so a reused list does not allocate.
class TargetList {
public:
    // Flag cleared, both lists emptied.
    void Clear();
    // Removes the first entry holding the id (nothing when there is none); returns 1.
    int RemoveId(int id);
    // 1 when the id is already there; otherwise appends it and returns 0.
    int AddId(int id);
    // True for every id while the all-nodes flag is set.
    bool ContainsId(int id) const;
    int IdCount() const { return static_cast<int>(ids_.size()); }
    // -1 out of range.
    int IdAt(int index) const;

    // Appends a copy and clears the all-nodes flag.
    void AddAddress(NetAddress address);
    // Removes the entry at the index (nothing out of range).
    void RemoveAddressAt(int index);
    int AddressCount() const { return static_cast<int>(addresses_.size()); }
    // Null out of range.
    const NetAddress* AddressAt(int index) const;
    bool ContainsAddress(NetAddress address) const;

    // Copies the flag and both lists of the other.
    void Assign(const TargetList& other);

    bool AllNodes() const { return allNodes_; }
    void SetAllNodes(bool all) { allNodes_ = all; }

private:
    bool allNodes_ = false;
    std::vector<NetAddress> addresses_;
    std::vector<int32_t> ids_;
};

} // namespace ZedUvuvid
