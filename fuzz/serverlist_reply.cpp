// A server's answer to a browser's query as the list client stores it: key/values into a server, then read
// back through every reader; also the same bytes as the "other" field of a list row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/serverlist/server_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = size > 1499 ? 1499 : static_cast<int>(size);
    const char* text = reinterpret_cast<const char*>(data);
    serverlist::StringPool keys(true);
    serverlist::StringPool values(false);
    serverlist::ServerInfo server(&keys, &values, 0x7F000001u, 34297, 5);
    server.ParseKeyValues(text, length);
    for (const char* key :
         {"hostname", "mapname", "numplayers", "ping", "hostaddr", "queryid", "final", ""}) {
        const char* value = server.GetStringValue(key, "");
        if (value == nullptr || std::strlen(value) > static_cast<size_t>(length) + 16) {
            std::abort();
        }
        server.GetIntValue(key, 0);
        server.GetFloatValue(key, 0.0);
    }
    if (server.GetStringValue("queryid", nullptr) != nullptr ||
        server.GetStringValue("final", nullptr) != nullptr) {
        std::abort();
    }
    const serverlist::ListField fields[] = {
        {"ip", text, length}, {"other", text, length}, {"name", text, length}};
    serverlist::ServerInfo row(&keys, &values, 0, 0, 6);
    row.FromRow(fields, 3, 6);
    row.GetAddressText();
    return 0;
}
