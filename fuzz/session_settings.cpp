// A host's settings record as a joined machine reads it from the session description: when the record
// passes, it is written back (the same bytes but the reserved ones) and taken over as the profile's
// settings.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/session_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = size > 1000 ? 1000 : static_cast<int>(size);
    SessionSettings settings;
    if (!settings.Read(data, length)) {
        return 0;
    }
    uint8_t again[SessionSettings::kBytes];
    settings.Write(again);
    SessionSettings reread;
    if (!reread.Read(again, SessionSettings::kBytes)) {
        std::abort();
    }
    uint8_t third[SessionSettings::kBytes];
    reread.Write(third);
    if (std::memcmp(again, third, sizeof third) != 0) {
        std::abort();
    }
    settings.Apply();
    return 0;
}
