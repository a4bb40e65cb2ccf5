#pragma once

#include <cstdint>

#include "net/transport/byte_buffer.h"

namespace ZedUvuvid {

struct StreamConnection;

// The record of one node: its player data (opaque bytes of the layer above), kind (1 client, 2 host), id,
// position in the host's node list and a change mark counting the changes not yet sent on.
//
// Wire form (message type 8): u16 total length L, L - 11 bytes of player data, i32 kind, i32 id, u8 index.
class NetDataRecord {
public:
    static constexpr int kFixedBytes = 11;
    // The largest record a receiver takes (message type 8), and so the most player data that can travel.
    static constexpr int kMaxWireBytes = 768;
    static constexpr int kMaxDataBytes = kMaxWireBytes - kFixedBytes;

    NetDataRecord() = default;
    NetDataRecord(int nodeId, int position, int nodeKind)
        : kind(nodeKind), id(nodeId), index(static_cast<uint8_t>(position)) {}
    virtual ~NetDataRecord() = default;

    // No data, id -1, kind 0, index 0, mark 0.
    void Reset();
    // Data, kind, id, index and mark.
    void CopyFrom(const NetDataRecord& other);

    // 0, or 1 when the bytes cannot be stored (a negative length, or more than can travel).
    int SetData(const void* bytes, int n);
    // 0 with the data copied and *length set when size holds all of it; 1 with nothing copied otherwise.
    int GetData(void* buffer, int size, int* length) const;
    int DataLength() const { return data.Length(); }

    // The mark counts changes: raising adds one (it stops at 255), lowering takes one off while above 0.
    void RaiseMark();
    void LowerMark();

    // The wire form into buffer: L, or 0 when size is below L.
    int Serialise(uint8_t* buffer, int size) const;
    // Reads a record from size bytes. False (the record unchanged) when L is below 11 or more than size.
    bool Deserialise(const uint8_t* bytes, int size);

    ByteBuffer data;
    int32_t kind = 0;
    int32_t id = -1;
    uint8_t index = 0;
    uint8_t mark = 0;
};

// A node of the transport's list: its record and the stream connection it talks through (none for the
// local node and, on a client, for every node but the host's). Guarded by the transport's node lock.
struct NodeEntry : NetDataRecord {
    using NetDataRecord::NetDataRecord;
    StreamConnection* connection = nullptr;
};

} // namespace ZedUvuvid
