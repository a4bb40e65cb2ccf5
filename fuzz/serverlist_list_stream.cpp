// The master's list stream as the list client reads it: the first byte picks the list kind and the size of
// the pieces the rest arrives in; the rest is the stream (salt and enciphered list, key "Zx9Tq2"). Rows
// become servers as the client makes them.
#include <cstdint>
#include <cstdlib>

#include "net/serverlist/list_stream.h"

namespace {

struct Sink : serverlist::ListStreamReader::Sink {
    serverlist::StringPool keys{true};
    serverlist::StringPool values{false};
    int listType = 5;
    void Record(uint32_t, uint16_t) override {}
    void Row(const serverlist::ListField* fields, int count) override {
        if (count < 1 || count > serverlist::kMaxListFields) {
            std::abort();
        }
        serverlist::ServerInfo server(&keys, &values, 0, 0, listType);
        server.FromRow(fields, count, listType);
        server.GetStringValue("hostname", "");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Sink sink;
    sink.listType = 5 + data[0] % 3;
    const size_t piece = data[0] / 3 % 64 + 1;
    serverlist::ListStreamReader reader;
    reader.Start(sink.listType, "Zx9Tq2");
    for (size_t at = 1; at < size; at += piece) {
        size_t n = at + piece <= size ? piece : size - at;
        if (n > static_cast<size_t>(reader.Space())) {
            n = static_cast<size_t>(reader.Space());
        }
        if (reader.Feed(data + at, static_cast<int>(n), sink) !=
            serverlist::ListStreamReader::Status::kMore) {
            break;
        }
    }
    return 0;
}
