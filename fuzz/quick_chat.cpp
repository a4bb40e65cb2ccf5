// The profile's quick chat texts ("quickChatText.txt"): loaded by the network session, then each of the ten
// lines the Ctrl+digit keys send read back. A line keeps at most 255 characters, the most a text holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/NetComm.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("quickChatText.txt", data, size);
    if (!gNetComm.LoadQuickChat("quickChatText.txt")) {
        std::abort();
    }
    const int count = gNetComm.QuickChatCount();
    if (count < 0 || count > NetComm::kQuickChatCount) {
        std::abort();
    }
    for (int i = 0; i < NetComm::kQuickChatCount; ++i) {
        if (std::strlen(gNetComm.QuickChat(i)) > 255) {
            std::abort();
        }
    }
    return 0;
}
