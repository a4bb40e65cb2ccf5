#pragma once

#include <cstdint>

#include "net/serverlist/containers.h"

// A server the list client knows: its address, ping and the key/values of its answers, with the pools of
// texts they point into.
namespace serverlist {

// Owns pooled copies of texts: each distinct text is stored once and its copy's address stands for it.
// A case-blind pool gives "Ping" and "ping" the same copy (the pool of keys); an exact one keeps values
// that differ only in case apart.
class StringPool {
public:
    explicit StringPool(bool ignoreCase);
    // The pooled copy of text[0 .. length).
    const char* Intern(const char* text, int length);
    // The pooled copy of a terminated text, or nullptr when it was never pooled.
    const char* Find(const char* text) const;

private:
    HashTable table_;
};

constexpr uint16_t kNoPing = 9999;

// One field of a list row: its pooled name and its value's bytes.
struct ListField {
    const char* name;
    const char* value;
    int valueLength;
};

class ServerInfo {
public:
    // ip in host byte order. The pools outlive the server (the list owns both).
    ServerInfo(StringPool* keys, StringPool* values, uint32_t ip, uint16_t port, int queryType);
    ServerInfo(const ServerInfo&) = delete;
    ServerInfo& operator=(const ServerInfo&) = delete;

    // Adds the "\key\value" pairs of an answer; "queryid" and "final" are not stored, a key without a value
    // is dropped.
    void ParseKeyValues(const char* data, int length);
    // Fills a server from a list row: "ip" gives address and port ("a.b.c.d:port"); with the groups list
    // "other" holds further key/values whose byte 1 stands for a backslash; every other field is stored.
    void FromRow(const ListField* fields, int count, int listType);

    int GetPing() const { return ping_; }
    void SetPing(uint16_t ping) { ping_ = ping; }
    // The dotted address; the text lives as long as the server.
    const char* GetAddressText() const;
    uint16_t GetPort() const { return port_; }
    uint32_t GetAddress() const { return ip_; }
    int QueryType() const { return queryType_; }
    void SetQueryType(int queryType) { queryType_ = queryType; }
    // "hostaddr" gives the dotted address; a missing key the default.
    const char* GetStringValue(const char* key, const char* defaultValue) const;
    // "ping" gives the ping.
    int GetIntValue(const char* key, int defaultValue) const;
    double GetFloatValue(const char* key, double defaultValue) const;
    int ValueCount() const;

private:
    void Store(const char* key, int keyLength, const char* value, int valueLength);
    const char* Value(const char* key) const;

    StringPool* keys_;
    StringPool* values_;
    uint32_t ip_;
    uint16_t port_;
    uint16_t ping_ = kNoPing;
    int queryType_;
    mutable char addressText_[16] = {};
    HashTable table_;
};

} // namespace serverlist
