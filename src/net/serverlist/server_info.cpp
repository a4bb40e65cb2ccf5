/*
 * Turns the bytes of query answers and list rows into a server's key/values and reads them back as
 * text, integers or floats. Both inputs end in Store, which pools key and value and enters the
 * pair of pooled pointers in the server's own table. A lookup first turns the key text into its
 * pooled address, then compares only addresses in the table. A server's table therefore means
 * something only together with the pools that filled it.
 */
#include "net/serverlist/server_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "net/serverlist/protocol.h"
#include "platform/net/socket.h"

namespace serverlist {
namespace {

// Ignores case for the exact pool too: "Abc" and "abc" then share a bucket, and CompareExact still
// tells them apart there.
int HashText(const void* element, int bucketCount) {
    return StringHashNoCase(*static_cast<const char* const*>(element), bucketCount);
}

int CompareNoCase(const void* a, const void* b) {
    return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

int CompareExact(const void* a, const void* b) {
    return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

void FreeText(void* element) {
    std::free(*static_cast<char**>(element));
}

struct KeyValue {
    const char* key;
    const char* value;
};

// Hashing the text agrees with comparing by address, because one pooled address has one text and
// so one bucket.
int HashKey(const void* element, int bucketCount) {
    return StringHashNoCase(static_cast<const KeyValue*>(element)->key, bucketCount);
}

// Keys are pooled, so one key is one address.
int CompareKeyIdentity(const void* a, const void* b) {
    return static_cast<const KeyValue*>(a)->key == static_cast<const KeyValue*>(b)->key ? 0 : 1;
}

int BucketsFor(int queryType) {
    switch (queryType) {
    case 0:
        return 4;
    case 1:
        return 6;
    default:
        return 8;
    }
}

int GrowthFor(int queryType) {
    return queryType >= 0 && queryType <= 3 ? 2 : 4;
}

// The text is not terminated, so the lengths are compared first; "finals" would otherwise pass for
// "final".
bool Is(const char* text, int length, const char* word) {
    return static_cast<size_t>(length) == std::strlen(word) &&
           strncasecmp(text, word, static_cast<size_t>(length)) == 0;
}

// "a.b.c.d:port" into address and port; false for anything else.
bool ParseAddressAndPort(const char* text, int length, uint32_t* ip, uint16_t* port) {
    char buffer[32];
    if (length <= 0 || length >= static_cast<int>(sizeof buffer)) {
        return false;
    }
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
    char* colon = std::strchr(buffer, ':');
    if (colon == nullptr) {
        return false;
    }
    *colon = '\0';
    char* end = nullptr;
    const long value = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || value < 0 || value > 65535) {
        return false;
    }
    if (!platform::ParseDottedAddress(buffer, ip)) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

StringPool::StringPool(bool ignoreCase)
    : table_(sizeof(char*), 500, 4, HashText, ignoreCase ? CompareNoCase : CompareExact, FreeText) {}

// Copies before searching because the table compares terminated texts and the input is only a
// range of bytes. Running out of memory ends the program, so callers never see nullptr.
const char* StringPool::Intern(const char* text, int length) {
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (copy == nullptr) {
        std::abort();
    }
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    // The first spelling stays: in the case-blind pool, "Ping" entered first is also what a later
    // "ping" gets back.
    if (const char* const* found = static_cast<const char* const*>(table_.Find(&copy))) {
        std::free(copy);
        return *found;
    }
    table_.Enter(&copy);
    return copy;
}

const char* StringPool::Find(const char* text) const {
    const char* const* found = static_cast<const char* const*>(table_.Find(&text));
    return found != nullptr ? *found : nullptr;
}

ServerInfo::ServerInfo(StringPool* keys, StringPool* values, uint32_t ip, uint16_t port, int queryType)
    : keys_(keys), values_(values), ip_(ip), port_(port), queryType_(queryType),
      table_(sizeof(KeyValue), BucketsFor(queryType), GrowthFor(queryType), HashKey, CompareKeyIdentity,
             nullptr) {}

void ServerInfo::Store(const char* key, int keyLength, const char* value, int valueLength) {
    const KeyValue pair{keys_->Intern(key, keyLength), values_->Intern(value, valueLength)};
    table_.Enter(&pair);
}

void ServerInfo::ParseKeyValues(const char* data, int length) {
    KeyValueReader reader(data, length);
    const char* key = nullptr;
    const char* value = nullptr;
    int keyLength = 0;
    int valueLength = 0;
    while (reader.Next(&key, &keyLength, &value, &valueLength)) {
        if (Is(key, keyLength, "queryid") || Is(key, keyLength, "final")) {
            continue;
        }
        Store(key, keyLength, value, valueLength);
    }
}

void ServerInfo::FromRow(const ListField* fields, int count, int listType) {
    for (int n = 0; n < count; ++n) {
        const ListField& field = fields[n];
        // The address goes into the fields and not into the table; it is read back through
        // "hostaddr" or GetAddress.
        if (strcasecmp(field.name, "ip") == 0) {
            ParseAddressAndPort(field.value, field.valueLength, &ip_, &port_);
        } else if (listType == kListGroups && strcasecmp(field.name, "other") == 0) {
            char other[2048];
            // A field of 2048 bytes or more is dropped whole, since cutting it could leave half a
            // pair at the end.
            const int length = field.valueLength < static_cast<int>(sizeof other) ? field.valueLength : 0;
            for (int i = 0; i < length; ++i) {
                other[i] = field.value[i] == 1 ? '\\' : field.value[i];
            }
            ParseKeyValues(other, length);
        } else {
            Store(field.name, static_cast<int>(std::strlen(field.name)), field.value, field.valueLength);
        }
    }
}

const char* ServerInfo::GetAddressText() const {
    std::snprintf(addressText_, sizeof addressText_, "%u.%u.%u.%u", ip_ >> 24, (ip_ >> 16) & 0xFF,
                  (ip_ >> 8) & 0xFF, ip_ & 0xFF);
    return addressText_;
}

// A key the pool does not know cannot be in this table, so the search ends there. Otherwise the
// probe needs only the pooled address, as CompareKeyIdentity ignores the value.
const char* ServerInfo::Value(const char* key) const {
    const char* pooled = keys_->Find(key);
    if (pooled == nullptr) {
        return nullptr;
    }
    const KeyValue probe{pooled, nullptr};
    const KeyValue* found = static_cast<const KeyValue*>(table_.Find(&probe));
    return found != nullptr ? found->value : nullptr;
}

const char* ServerInfo::GetStringValue(const char* key, const char* defaultValue) const {
    // Tested before the table, so a pair of that name sent by the server is never returned.
    if (strcasecmp(key, "hostaddr") == 0) {
        return GetAddressText();
    }
    const char* value = Value(key);
    return value != nullptr ? value : defaultValue;
}

// Before a ping is measured, "ping" gives kNoPing and not the default. The default stands in only
// for a missing key: a stored "12/16" reads as 12 and "abc" as 0.
int ServerInfo::GetIntValue(const char* key, int defaultValue) const {
    if (strcasecmp(key, "ping") == 0) {
        return ping_;
    }
    const char* value = Value(key);
    return value != nullptr ? static_cast<int>(std::strtol(value, nullptr, 10)) : defaultValue;
}

double ServerInfo::GetFloatValue(const char* key, double defaultValue) const {
    const char* value = Value(key);
    return value != nullptr ? std::strtod(value, nullptr) : defaultValue;
}

int ServerInfo::ValueCount() const {
    int count = 0;
    for (int n = 0; n < table_.BucketCount(); ++n) {
        count += table_.Bucket(n).Count();
    }
    return count;
}

} // namespace serverlist
