#pragma once

#include <cstdint>

#include "net/serverlist/protocol.h"
#include "net/serverlist/server_info.h"

// The master's list stream as it arrives over TCP: the salt that keys the list cipher, then the deciphered
// list: 6-byte server records (the plain list) or a table of named fields and rows (groups, info2), until
// "\final\". Every record and row is checked before it is handed on. The table of the groups and info2
// lists: "\fieldcount\N" (the key takes 12 characters with its backslashes), N names "\ip\hostname...",
// then rows of N values "\10.0.0.1:34297\Alpha...": each item begins with a backslash, and the one that
// closes an entry is the first of the next, so an entry is complete when the backslash after it came.
namespace serverlist {

class ListStreamReader {
public:
    static constexpr int kBufferSize = 2048;
    static constexpr int kMaxFieldName = 63;

    // What the reader finds, in order.
    class Sink {
    public:
        virtual ~Sink() = default;
        // A plain-list record; ip in host byte order.
        virtual void Record(uint32_t ip, uint16_t port) = 0;
        // A row of the groups or info2 list: the field names with this row's values.
        virtual void Row(const ListField* fields, int count) = 0;
    };

    enum class Status {
        kMore,    // everything so far is read; more is awaited
        kDone,    // "\final\" ended the list
        kBadData, // a bad salt, a bad field count, or data that cannot be read in the buffer's room
    };

    // A new stream of a list type (5, 6 or 7) with the secret key that keys its cipher.
    void Start(int listType, const char* secretKey);
    // The bytes that may be received next without overflowing the buffer.
    int Space() const { return kBufferSize - 1 - fill_; }
    // Takes received bytes (at most Space()), deciphers them and hands every complete entry to the sink.
    Status Feed(const uint8_t* data, int length, Sink& sink);

private:
    // One entry of a groups or info2 list from data: > 0 bytes taken, 0 for more data, < 0 bad data.
    int ParseRow(const char* data, int length, Sink& sink);

    int listType_ = kListPlain;
    char secretKey_[33] = {};
    ListCipher cipher_;
    uint8_t buffer_[kBufferSize] = {};
    int fill_ = 0;
    int rowState_ = 0;
    int fieldCount_ = 0;
    int namesRead_ = 0;
    char names_[kMaxListFields][kMaxFieldName + 1] = {};
};

} // namespace serverlist
