#include "lib/quick_chat.h"

#include <cstdio>
#include <vector>

#include "lib/images.h"

namespace tools {
namespace {

// In key order: Ctrl+1 sends the first, Ctrl+0 the tenth. Plain ASCII, well within the 159 characters a
// chat line carries.
constexpr const char* kLines[] = {
    "Hello everyone!",
    "Good luck, have a clean race.",
    "Sorry, my mistake.",
    "Thanks!",
    "Passing on your left.",
    "Passing on your right.",
    "Pitting this lap.",
    "Slow car ahead, careful!",
    "Good race!",
    "See you next time.",
};

} // namespace

std::string BuildQuickChatText() {
    std::string text;
    int number = 1;
    for (const char* line : kLines) {
        char key[32];
        std::snprintf(key, sizeof key, "autochat_%02d", number++);
        text += std::string(key) + "=\"" + line + "\"\n";
    }
    return text;
}

bool WriteQuickChatText(const std::string& folder, std::string* error) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string text = BuildQuickChatText();
    return WriteFileBytes(base + kQuickChatName, std::vector<uint8_t>(text.begin(), text.end()), error);
}

} // namespace tools
